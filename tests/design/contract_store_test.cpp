/*
 * Exercises the contract store from reading JSON to looking up parts. A published file is loaded
 * first and a local overlay is merged over it: an entry for an unknown part becomes a local
 * contract, while an entry that names a published one fills gaps and adds clauses. Severities are
 * capped by how well a clause is backed. The last tests rewrite the default files in a temporary
 * cache folder and check when the store reloads; they set up the folder before the store first
 * reads its files, because the path comes from an environment variable.
 */
#include "design/contracts.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace AIGraph;
namespace fs = std::filesystem;

namespace {

// Returns the raw pointer out of a temporary match, so use it before the store is reloaded.
const Contract* byId(const ContractStore& store, const std::string& id) { return store.resolve(id, "").contract; }

// Points the library cache at a temporary folder for the life of the object.
struct CacheRoot {
    // The destructor body clears the variable before this member is destroyed, so the variable
    // does not outlive the folder it names.
    fixture::TempDir dir;
    CacheRoot() { ::setenv("BREVANT_LIBRARY_CACHE", dir.path.c_str(), 1); }
    ~CacheRoot() { ::unsetenv("BREVANT_LIBRARY_CACHE"); }
    std::string contracts(const std::string& text) const { return dir.write("contracts/contracts.json", text); }
    std::string overlay(const std::string& text) const { return dir.write("contracts/local_contracts.json", text); }
};

// The body goes in unchanged, so it must be a complete JSON value such as {"A": {}}; the brace
// added at the end closes the outer object.
std::string parts(const std::string& body) { return R"({"contract_schema": 1, "parts": )" + body + "}"; }

// The gaps matter to the overlay test: pin 1 has no domain, pin 2 names VAUX but no such domain is
// listed, VIO has a nominal voltage without limits, and EN has no max_voltage rule while VIN has
// one of 16.
const char* kPublished = R"({"contract_schema": 1, "by_name": {"X1000": "Reg:X"},
  "parts": {"Reg:X": {"name": "X1000", "class": "ic.regulator", "archetype": "ic.regulator.ldo",
    "pins": [{"number": "1", "name": "VIN", "role": "power_in"}, {"number": "2", "name": "AUX", "role": "power_in",
              "domain": "VAUX"}, {"number": "3", "name": "EN", "role": "enable"},
             {"number": "4", "name": "IO", "domain": "VIO"}],
    "domains": [{"id": "VIO", "v_nom": 3.3}],
    "rules": [{"id": "vin", "kind": "max_voltage", "pins": ["VIN"], "params": {"v_max": 16}},
              {"id": "cond", "kind": "no_floating", "pins": ["EN"], "when_net_has": ["USB*"]}]}}})";

} // namespace

TEST(ContractStore, CapSeverityTable) {
    const auto P = ContractOrigin::Published, L = ContractOrigin::Local;
    // For a local clause, a severity other than info is set to the level its backing earns: error
    // when cited and confirmed, warning with one of the two, info with neither. A plain warning
    // with both therefore rises to error. A published clause keeps info and error in both flag
    // settings tried here, and other text becomes warning.
    const struct {
        ContractOrigin origin;
        bool cited, confirmed;
        const char *info, *error, *other;
    } rows[] = {
        {P, false, false, "info", "error", "warning"}, {P, true, true, "info", "error", "warning"},
        {L, true, true, "info", "error", "error"},     {L, true, false, "info", "warning", "warning"},
        {L, false, true, "info", "warning", "warning"}, {L, false, false, "info", "info", "info"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(capSeverity(r.origin, "info", r.cited, r.confirmed), r.info);
        EXPECT_STREQ(capSeverity(r.origin, "error", r.cited, r.confirmed), r.error);
        EXPECT_STREQ(capSeverity(r.origin, "warning", r.cited, r.confirmed), r.other);
        // The comparison is case-sensitive, so "Error" is treated as unknown text; in a published
        // clause it gives warning, not error.
        EXPECT_STREQ(capSeverity(r.origin, "Error", r.cited, r.confirmed), r.other);
    }
}

TEST(ContractStore, ContractPinTakesTheFirst) {
    Contract c;
    c.pins = {{"1", "A", "", "", "", "", ""}, {"1", "B", "", "", "", "", ""}};
    ASSERT_NE(c.pin("1"), nullptr);
    EXPECT_EQ(c.pin("1")->name, "A");
    // Pin numbers are compared as text, so a leading zero makes a different pin.
    EXPECT_EQ(c.pin("01"), nullptr);
}

TEST(ContractOverlay, CreatesLocalContracts) {
    fixture::TempDir dir;
    ContractStore store;
    // A failed load leaves a store that still accepts an overlay. The error text remains
    // afterwards, even though loaded() becomes true.
    EXPECT_FALSE(store.load(dir.file("contracts.json")));
    const size_t added = store.loadLocalOverlay(dir.write("local.json", parts(R"({
      "Lib:Guess": {"name": "guess1", "authored_by": "agent",
        "companions": [{"id": "c", "kind": "pull_up", "severity": "error", "citation": "ds"}],
        "rules": [{"id": "r", "kind": "must_connect"}, {"id": "i", "kind": "must_connect", "severity": "info"}]},
      "Lib:Sure": {"name": "Sure", "confirmed_by": "reviewer", "datasheet_url": "https://example.com/s.pdf",
        "package": {"footprint": "SOIC-8"},
        "companions": [{"id": "c", "kind": "pull_up", "citation": "ds"}, {"id": "u", "kind": "pull_up"}]}})")));
    EXPECT_EQ(added, 2u);
    EXPECT_TRUE(store.loaded());
    EXPECT_EQ(store.error(), "no contract file at " + dir.file("contracts.json"));
    EXPECT_EQ(store.localIds(), (std::vector<std::string>{"Lib:Guess", "Lib:Sure"}));

    const Contract* guess = byId(store, "Lib:Guess");
    ASSERT_NE(guess, nullptr);
    EXPECT_EQ(guess->origin, ContractOrigin::Local);
    EXPECT_EQ(guess->authoredBy, "agent");
    EXPECT_EQ(guess->companions[0].severity, "warning");  // cited, unconfirmed
    EXPECT_EQ(guess->rules[0].severity, "info");          // neither cited nor confirmed
    EXPECT_EQ(guess->rules[1].severity, "info");
    const Contract* sure = byId(store, "Lib:Sure");
    // The JSON gives no severity for this clause, so the level comes from its backing alone.
    EXPECT_EQ(sure->companions[0].severity, "error");  // cited and confirmed: full strength
    // Confirmed through the contract but without a citation of its own, so it stops one level
    // lower.
    EXPECT_EQ(sure->companions[1].severity, "warning");
    EXPECT_EQ(sure->footprint, "");  // no package data in a local contract
    EXPECT_EQ(sure->datasheetUrl, "https://example.com/s.pdf");
    EXPECT_EQ(store.resolve("Other:GUESS1", "").contract, guess);  // lower-case name found upper-cased
}

TEST(ContractOverlay, SupplementsPublishedContracts) {
    fixture::TempDir dir;
    ContractStore store;
    ASSERT_TRUE(store.load(dir.write("contracts.json", kPublished)));
    const size_t changed = store.loadLocalOverlay(dir.write("local.json", parts(R"({
      "Reg:X": {"name": "renamed", "class": "other", "authored_by": "bench", "confirmed_by": "",
        "pins": [{"number": "1", "domain": "VIN", "role": "ground"}, {"number": "3", "domain": "VIO"}],
        "rules": [
          {"id": "vin2", "kind": "max_voltage", "pins": ["VIN"], "params": {"v_max": 20}},
          {"id": "en1", "kind": "max_voltage", "pins": ["EN"], "params": {"v_max": 6}, "citation": "ds"},
          {"id": "en2", "kind": "max_voltage", "pins": ["EN"], "params": {"v_max": 7}, "why": "own reason"},
          {"id": "none", "kind": "max_voltage", "params": {"v_max": 7}},
          {"id": "novolts", "kind": "max_voltage", "pins": ["AUX"]},
          {"id": "plain", "kind": "must_connect", "pins": ["EN"]},
          {"id": "cond", "kind": "no_floating", "pins": ["EN"], "when_net_has": ["USB*"]},
          {"id": "cond2", "kind": "no_floating", "pins": ["EN"], "params": {"when_net_has": ["CAN*"]}}],
        "domains": [{"id": "VIO", "v_min": 3.0, "v_max": 3.6, "v_nom": 9, "citation": "table 4"},
                    {"id": "VAUX", "v_nom": 1.8}, {"id": "UNUSED", "v_nom": 1}, {"id": "VIN"}]},
      "Elsewhere:X1000": {"companions": [{"id": "c", "kind": "cap_to_gnd", "pins": ["IO"], "when_net_has": ["*"]}]},
      "nothing-new": {"name": "x1000", "companions": [{"id": "u", "kind": "pull_up"}]}})")));
    // The count is of overlay entries that had an effect, not of contracts: Reg:X and
    // Elsewhere:X1000 both change the same one.
    EXPECT_EQ(changed, 2u);  // the third entry names the contract but adds nothing
    EXPECT_TRUE(store.localIds().empty());
    const Contract* x = byId(store, "Reg:X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->name, "X1000");
    EXPECT_EQ(x->partClass, "ic.regulator");
    // The overlay offers ground, but a role that is already set stays.
    EXPECT_EQ(x->pins[0].role, "power_in");
    EXPECT_EQ(x->pins[0].domain, "VIN");  // an empty domain is filled
    EXPECT_EQ(x->pins[2].domain, "VIO");

    std::vector<std::string> ruleIds;
    for (const ContractClause& r : x->rules) ruleIds.push_back(r.id);
    // Left out are vin2, whose pin already has a published max_voltage rule; none, which names no
    // pins; novolts, which gives no v_max; plain, which has no net condition; and cond, which
    // repeats an existing rule. Both en1 and en2 stay although they cover the same pin. The
    // condition of cond2 is accepted from inside params.
    EXPECT_EQ(ruleIds, (std::vector<std::string>{"vin", "cond", "en1", "en2", "cond2"}));
    EXPECT_EQ(x->rules[2].severity, "warning");  // cited, unconfirmed
    // A rule without its own reason gets a standard text that names the overlay's authored_by.
    EXPECT_EQ(x->rules[2].why, "Researched supply range (local, bench)");
    // There is no citation, and an empty confirmed_by counts as unconfirmed.
    EXPECT_EQ(x->rules[3].severity, "info");
    EXPECT_EQ(x->rules[3].why, "own reason");
    EXPECT_EQ(x->rules[4].severity, "info");
    // This one comes from Elsewhere:X1000, which reaches the contract by part name. It has a net
    // condition; the pull_up of the third entry has none and is not added.
    ASSERT_EQ(x->companions.size(), 1u);
    EXPECT_EQ(x->companions[0].kind, "cap_to_gnd");

    // VIO is extended and VAUX is added because pin 2 names it. UNUSED belongs to no pin, and VIN,
    // though pin 1 now names it, brings no voltages.
    ASSERT_EQ(x->domains.size(), 2u);
    const ContractDomain& vio = x->domains[0];
    EXPECT_TRUE(vio.hasVMin && vio.hasVMax);
    EXPECT_DOUBLE_EQ(vio.vNom, 3.3);  // never replaced
    EXPECT_TRUE(vio.researched);
    EXPECT_FALSE(vio.confirmed);
    EXPECT_EQ(vio.citation, "table 4");
    const ContractDomain& aux = x->domains[1];
    EXPECT_EQ(aux.id, "VAUX");
    EXPECT_EQ(aux.kind, "supply");
    EXPECT_TRUE(aux.researched);
}

TEST(ContractOverlay, NominalVoltageAloneIsNotResearch) {
    fixture::TempDir dir;
    ContractStore store;
    ASSERT_TRUE(store.load(dir.write("c.json", parts(R"({"A": {"pins": [{"number": "1", "domain": "V"}],
      "domains": [{"id": "V", "v_min": 1, "v_max": 2}]}})"))));
    // Filling in a missing nominal voltage counts as a change but does not mark an existing domain
    // as researched. VAUX in the test above is marked because the overlay created it.
    EXPECT_EQ(store.loadLocalOverlay(dir.write("o.json", parts(R"({"A": {"domains": [{"id": "V", "v_nom": 1.5}]}})"))), 1u);
    const ContractDomain& v = byId(store, "A")->domains[0];
    EXPECT_TRUE(v.hasVNom);
    EXPECT_FALSE(v.researched);
    // A citation without any new voltage changes nothing, so the entry is not counted.
    EXPECT_EQ(store.loadLocalOverlay(dir.write("o2.json", parts(R"({"A": {"domains": [{"id": "V", "citation": "x"}]}})"))),
              0u);
}

TEST(ContractOverlay, BrokenOverlaysChangeNothing) {
    fixture::TempDir dir;
    // The schema must be the integer 1: both 1.0 and the text "1" are refused. The top level and
    // parts must be objects.
    const char* overlays[] = {"{", R"({"contract_schema": 1.0, "parts": {"N": {}}})",
                              R"({"contract_schema": "1", "parts": {"N": {}}})", R"({"contract_schema": 1})",
                              R"({"contract_schema": 1, "parts": []})", R"([])"};
    for (const char* text : overlays) {
        ContractStore store;
        ASSERT_TRUE(store.load(dir.write("c.json", kPublished)));
        EXPECT_EQ(store.loadLocalOverlay(dir.write("o.json", text)), 0u) << text;
        EXPECT_EQ(store.size(), 1u);
        // A rejected overlay leaves no message here, so callers learn of it only from the count of
        // 0.
        EXPECT_EQ(store.error(), "");
    }
    ContractStore store;
    EXPECT_EQ(store.loadLocalOverlay(dir.file("missing.json")), 0u);
    EXPECT_FALSE(store.loaded());
}

TEST(ContractStore, ReloadsOnlyWhenAStampChanges) {
    CacheRoot root;
    ContractStore store;
    EXPECT_FALSE(store.loadDefault());  // nothing there yet
    // A file that is still absent counts as unchanged.
    EXPECT_FALSE(store.reloadIfStale());
    const std::string file = root.contracts(parts(R"({"AAAA": {}})"));
    EXPECT_TRUE(store.reloadIfStale());  // created
    EXPECT_NE(byId(store, "AAAA"), nullptr);
    EXPECT_FALSE(store.reloadIfStale());

    // Same size and modification time: not looked at again.
    const auto stamp = fs::last_write_time(file);
    // BBBB is as long as AAAA, so once the time is put back only the content differs, and that is
    // not enough to trigger a reload.
    root.contracts(parts(R"({"BBBB": {}})"));
    fs::last_write_time(file, stamp);
    EXPECT_FALSE(store.reloadIfStale());
    EXPECT_NE(byId(store, "AAAA"), nullptr);

    // The name is one letter longer, so the size differs even if the file system gives both writes
    // the same time.
    root.contracts(parts(R"({"CCCCC": {}})"));
    EXPECT_TRUE(store.reloadIfStale());
    EXPECT_EQ(byId(store, "AAAA"), nullptr);
    EXPECT_NE(byId(store, "CCCCC"), nullptr);

    // An overlay edit rebuilds the store once: its contracts do not pile up.
    root.overlay(parts(R"({"Local:One": {}})"));
    EXPECT_TRUE(store.reloadIfStale());
    root.overlay(parts(R"({"Local:One": {}, "Local:Two": {}})"));
    EXPECT_TRUE(store.reloadIfStale());
    EXPECT_EQ(store.localIds(), (std::vector<std::string>{"Local:One", "Local:Two"}));
    // One published contract, CCCCC, and the two local ones.
    EXPECT_EQ(store.size(), 3u);

    // A changed file that fails to parse leaves only the overlay's contracts.
    root.contracts("{ broken");
    // False does not mean that nothing happened: the published contract is gone and the size drops
    // from 3 to 2.
    EXPECT_FALSE(store.reloadIfStale());
    EXPECT_EQ(store.size(), 2u);
    // Searching backwards from position 0 tests for a prefix; what follows it is left unchecked.
    EXPECT_EQ(store.error().rfind("contract file is not valid JSON: ", 0), 0u);
}

TEST(ContractStore, SharedStoreLoadsTheDefaultFilesAndFollowsThem) {
    CacheRoot root;
    root.contracts(fixture::kContractsJson);
    // Each thread writes its own slot and both are joined before the slots are read, so the array
    // needs no lock.
    ContractStore* seen[2] = {nullptr, nullptr};
    std::thread a([&] { seen[0] = ContractStore::shared(); });
    std::thread b([&] { seen[1] = ContractStore::shared(); });
    a.join();
    b.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0]->size(), 6u);
    root.overlay(fixture::kOverlayJson);
    // No reload is called here: shared() itself notices the new overlay. Its two new parts raise
    // the size from 6 to 8.
    EXPECT_EQ(ContractStore::shared()->size(), 8u);
    EXPECT_EQ(ContractStore::shared()->localIds().size(), 2u);
}
