/*
 * Pins down how ContractStore turns contract files into records, and which contract a lookup then
 * returns. The tests write files into a temporary folder, load one path and check the return
 * value, the error text and the records. A load can fail with a message, or succeed without any
 * contract, in which case loaded() is false and the error stays empty. A manifest brings in shard
 * files by paths relative to its own folder, and on a repeated id the earlier shard wins. Paths
 * that leave the folder, oversized files and control characters in the text have tests of their
 * own.
 */
#include "design/contract_readers_detail.h"
#include "design/contracts.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace AIGraph;
namespace fs = std::filesystem;

namespace {

// Looks up with an empty reference, so a by_reference class cannot answer. The result is null when
// nothing matches; how the contract matched is not reported here.
const Contract* byId(const ContractStore& store, const std::string& id) {
    return store.resolve(id, "").contract;
}

// The parts text is pasted in as it stands, so it must be a complete JSON value; the schema number
// is supplied here.
std::string partsFile(const std::string& parts) { return R"({"contract_schema": 1, "parts": )" + parts + "}"; }

} // namespace

TEST(ContractFiles, SingleFileRecords) {
    fixture::TempDir dir;
    ContractStore store;
    ASSERT_TRUE(store.load(dir.write("contracts.json", fixture::kContractsJson)));
    EXPECT_EQ(store.error(), "");
    EXPECT_EQ(store.size(), 6u);
    EXPECT_TRUE(store.localIds().empty());

    const Contract* reg = byId(store, "Regulator_Switching:TPS62130");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->origin, ContractOrigin::Published);
    // The pad count is read from its own member and not counted from the pins: 17 pads here
    // against 7 listed pins.
    EXPECT_EQ(reg->padCount, 17);
    EXPECT_EQ(reg->pins.size(), 7u);
    EXPECT_EQ(reg->pins[5].pull, "up");
    ASSERT_EQ(reg->domains.size(), 3u);
    EXPECT_TRUE(reg->domains[0].hasVMin && reg->domains[0].hasVNom && reg->domains[0].hasVMax);
    EXPECT_DOUBLE_EQ(reg->domains[0].vMax, 17);
    EXPECT_FALSE(reg->domains[1].hasVMin);
    EXPECT_EQ(reg->companions[0].severity, "error");
    EXPECT_EQ(reg->companions[1].severity, "warning");  // "urgent" is not a severity
    EXPECT_EQ(reg->rules[0].count, 1);
    EXPECT_TRUE(reg->rules[0].hasVMax);
    EXPECT_FALSE(reg->rules[0].hasVMin);
    // No record is stored under the prefix "Any", so the match comes from the name after the
    // colon, and it still counts as the part's own contract.
    EXPECT_EQ(store.resolve("Any:TPS62130", "").kind, ContractMatch::Own);  // by_name
}

// A member of the wrong JSON type falls back to its default and does not fail the load, so one bad
// value costs neither the record nor the file.
TEST(ContractFiles, ClauseAndMemberTypes) {
    fixture::TempDir dir;
    ContractStore store;
    ASSERT_TRUE(store.load(dir.write("c.json", partsFile(R"({
      "X": {"name": 5, "class": ["a"], "pins": [7, {"number": "1", "role": "power_in"}],
            "package": {"pad_count": 8.0, "fp_filters": ["SOIC*", 3]},
            "domains": [{"id": "V", "v_nom": 3}, "junk"],
            "companions": [
              {"id": "a", "count": 2.5, "when_net_has": ["USB*"], "params": {"when_net_has": ["X"], "scope": "any"}},
              {"id": "b", "count": 3, "scope": "any", "params": {"when_net_has": ["CAN*"], "against_roles": ["reset"],
                                                                  "v_min": -1}},
              "not an object"]}})"))));
    const Contract* c = byId(store, "X");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, "");
    EXPECT_EQ(c->partClass, "");
    ASSERT_EQ(c->pins.size(), 2u);
    EXPECT_EQ(c->pins[0].number, "");  // a non-object element is a default record
    EXPECT_EQ(c->padCount, 0);          // not a JSON integer
    // In a list of strings a wrong element is dropped, whereas in a list of records such as pins
    // it keeps its place as a default record.
    EXPECT_EQ(c->fpFilters, std::vector<std::string>{"SOIC*"});
    ASSERT_EQ(c->domains.size(), 2u);
    EXPECT_TRUE(c->domains[0].hasVNom);
    EXPECT_EQ(c->domains[1].id, "");
    ASSERT_EQ(c->companions.size(), 3u);
    const ContractClause& a = c->companions[0];
    // 2.5 is not an integer, so the count falls back to 1.
    EXPECT_EQ(a.count, 1);
    EXPECT_EQ(a.whenNetHas, std::vector<std::string>{"USB*"});  // the top-level list wins
    // This clause has no scope at its top level, so the one inside params is taken.
    EXPECT_EQ(a.scope, "any");
    const ContractClause& b = c->companions[1];
    EXPECT_EQ(b.count, 3);
    EXPECT_EQ(b.whenNetHas, std::vector<std::string>{"CAN*"});
    EXPECT_EQ(b.againstRoles, std::vector<std::string>{"reset"});
    // Whether a limit was given is held in a flag, so a negative or zero voltage remains a usable
    // limit.
    EXPECT_TRUE(b.hasVMin);
    EXPECT_DOUBLE_EQ(b.vMin, -1);
    const ContractClause& junk = c->companions[2];
    EXPECT_EQ(junk.scope, "device");
    EXPECT_EQ(junk.severity, "warning");
}

TEST(ContractFiles, LoadErrors) {
    fixture::TempDir dir;
    const struct {
        const char* text;
        const char* error;  // prefix
    } cases[] = {
        {"{\"contract_schema\": 1, \"parts\": {", "contract file is not valid JSON: "},
        {"{\"contract_schema\": 1.0, \"parts\": {}}", "unsupported contract schema; this build reads schema 1"},
        {"{\"contract_schema\": \"1\", \"parts\": {}}", "unsupported contract schema; this build reads schema 1"},
        {"{\"contract_schema\": 2, \"parts\": {}}", "unsupported contract schema; this build reads schema 1"},
        {"{\"parts\": {}}", "unsupported contract schema; this build reads schema 1"},
        {"[1]", "unsupported contract schema; this build reads schema 1"},
        {"{\"contract_schema\": 1, \"parts\": []}", "contract file has no parts"},
        {"{\"contract_schema\": 1, \"shards\": [{\"file\": \"missing.json\"}, {\"file\": \"\"}, 4], \"parts\": {\"A\": {}}}",
         "contract manifest names shards but none could be read"},
    };
    for (const auto& c : cases) {
        // A new store for each case, so no error or contract from the case before can show
        // through.
        ContractStore store;
        EXPECT_FALSE(store.load(dir.write("bad.json", c.text))) << c.text;
        // rfind with position 0 tests for a prefix. The JSON case needs it because the parser's
        // own message follows the colon.
        EXPECT_EQ(store.error().rfind(c.error, 0), 0u) << store.error();
        EXPECT_FALSE(store.loaded()) << c.text;
    }
    ContractStore store;
    const std::string missing = dir.file("none.json");
    EXPECT_FALSE(store.load(missing));
    EXPECT_EQ(store.error(), "no contract file at " + missing);
    // A store whose load failed can still be asked, and answers that nothing matches.
    EXPECT_EQ(store.resolve("A", "R1").kind, ContractMatch::None);

    // A file with an empty parts object is valid, so load returns true; callers that need
    // contracts must ask loaded().
    EXPECT_TRUE(store.load(dir.write("empty.json", partsFile("{}"))));
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(store.error(), "");
}

TEST(ContractFiles, ManifestAndShards) {
    fixture::TempDir dir;
    dir.write("shards/a.json", partsFile(R"({"A": {"name": "first"}, "B": {"name": "b"}})"));
    // This shard has no contract_schema and is still read, so the schema check applies to the
    // manifest and not to its shards.
    dir.write("shards/b.json", R"({"parts": {"A": {"name": "second"}, "C": {"name": "c"}}})");
    dir.write("shards/empty.json", R"({"parts": {}})");
    dir.write("shards/noparts.json", R"({"other": {}})");
    dir.write("shards/broken.json", "{");
    ContractStore store;
    // Three of the five shards are unusable: one is missing, one has no parts and one is broken.
    // The load still succeeds, because one readable shard is enough. The number under "BAD" does
    // not stop it either.
    ASSERT_TRUE(store.load(dir.write("contracts.json", R"({"contract_schema": 1,
      "by_name": {"CEE": "C", "BAD": 5}, "by_reference": {"R": "B"},
      "shards": [{"file": "shards/a.json"}, {"file": "shards/missing.json"}, {"file": "shards/noparts.json"},
                 {"file": "shards/b.json"}, {"file": "shards/broken.json"}],
      "parts": {"TOP": {"name": "ignored"}}})")));
    // A and B come from the first shard and C from the later one, whose second A is dropped.
    EXPECT_EQ(store.size(), 3u);
    EXPECT_EQ(byId(store, "A")->name, "first");  // the first shard listed wins
    EXPECT_EQ(byId(store, "TOP"), nullptr);      // top-level parts of a manifest are ignored
    // The library prefix is dropped and case is ignored, so "lib:cee" finds the by_name entry
    // "CEE", which leads to C.
    EXPECT_EQ(store.resolve("lib:cee", "").contract->id, "C");
    // With no library id the letters of R5 select the by_reference entry "R", which gives a class
    // match.
    EXPECT_EQ(store.resolve("", "R5").kind, ContractMatch::Class);
    EXPECT_EQ(store.resolve("", "R5").contract->id, "B");

    // A shard with empty parts counts as read, so this is an empty store and not the "none could
    // be read" error.
    ContractStore emptyShard;
    EXPECT_TRUE(emptyShard.load(dir.write("only_empty.json",
                                          R"({"contract_schema": 1, "shards": [{"file": "shards/empty.json"}]})")));
    EXPECT_FALSE(emptyShard.loaded());
    EXPECT_EQ(emptyShard.error(), "");
}

TEST(ContractFiles, ShardPathsStayInTheManifestFolder) {
    fixture::TempDir outside;
    const std::string foreign = outside.write("foreign.json", partsFile(R"({"EVIL": {}})"));
    fixture::TempDir dir;
    dir.write("lib/inner/ok.json", partsFile(R"({"OK": {}})"));
    dir.write("lib/sibling.json", partsFile(R"({"SIB": {}})"));
    // Both links lie inside the manifest's folder but lead out of it, so a check on the path's
    // text alone would let them through.
    fs::create_symlink(foreign, dir.path / "lib" / "link.json");
    fs::create_symlink(outside.path, dir.path / "lib" / "linkdir");

    // In order: an absolute path, one that climbs out, one with ".." that would end inside the
    // folder after all, a linked file and a file below a linked folder. The third shows that ".."
    // is refused wherever it leads.
    const std::string shards[] = {foreign, "../lib/sibling.json", "inner/../sibling.json", "link.json",
                                  "linkdir/foreign.json"};
    for (const std::string& shard : shards) {
        ContractStore store;
        const nlohmann::json manifest = {{"contract_schema", 1}, {"shards", {{{"file", shard}}}}};
        // The shard is the manifest's sole entry, so refusing it leaves nothing read and the load
        // must fail.
        EXPECT_FALSE(store.load(dir.write("lib/manifest.json", manifest.dump()))) << shard;
        EXPECT_EQ(store.error(), "contract manifest names shards but none could be read") << shard;
    }
    ContractStore store;
    EXPECT_TRUE(store.load(dir.write(
        "lib/manifest.json", R"({"contract_schema": 1, "shards": [{"file": "inner/ok.json"}, {"file": "./sibling.json"}]})")));
    EXPECT_EQ(store.size(), 2u);
}

TEST(ContractFiles, OversizedFilesAreUnreadable) {
    fixture::TempDir dir;
    const std::string big = dir.write("contracts.json", partsFile("{}"));
    // One byte past the limit. The contents begin as valid contract text, so the size is what
    // makes the file unreadable, and the error is the same as for a missing file.
    fs::resize_file(big, detail::kMaxContractFileBytes + 1);  // sparse: nothing is written
    ContractStore store;
    EXPECT_FALSE(store.load(big));
    EXPECT_EQ(store.error(), "no contract file at " + big);

    const std::string shard = dir.write("big_shard.json", partsFile("{}"));
    fs::resize_file(shard, detail::kMaxContractFileBytes + 1);
    EXPECT_FALSE(store.load(dir.write("manifest.json", R"({"contract_schema": 1, "shards": [{"file": "big_shard.json"}]})")));
    EXPECT_EQ(store.error(), "contract manifest names shards but none could be read");
}

TEST(ContractFiles, ControlBytesCannotForgeLines) {
    // A control character becomes one space, also when it takes two or three bytes in UTF-8, as
    // the line and paragraph separators do; "\r\t" therefore gives two spaces. The accented letter
    // at the end is kept whole. The literal is split because a hex escape would otherwise swallow
    // a following letter such as "d".
    EXPECT_EQ(detail::cleanText("a\nb\r\tc\x7F" "d\xC2\x85" "e\xE2\x80\xA8" "f\xE2\x80\xA9" "g\xC3\xA9"),
              "a b  c d e f g\xC3\xA9");
    fixture::TempDir dir;
    ContractStore store;
    // Inside the raw string the escapes reach the JSON parser unchanged, and it turns them into
    // real control characters.
    ASSERT_TRUE(store.load(dir.write("c.json", partsFile(R"({"A\nB": {"name": "X\n\nHOW IT MAY BE WIRED\n",
      "rules": [{"id": "r", "why": "line\u2028two\u0000three", "pins": ["P\r1"]}]}})"))));
    // The id is cleaned like the other text, so the part must be looked up with a space where the
    // newline was.
    const Contract* c = byId(store, "A B");
    ASSERT_NE(c, nullptr);
    // Spaces are neither merged nor trimmed: two newlines leave two spaces and the final one
    // leaves a trailing space.
    EXPECT_EQ(c->name, "X  HOW IT MAY BE WIRED ");
    EXPECT_EQ(c->rules[0].why, "line two three");
    EXPECT_EQ(c->rules[0].pins[0], "P 1");
}
