/*
 * Checks how a part finds its contract: first as itself, then as another package of a known
 * family, then as a class picked by its designator. The text helpers come first, because the
 * family step depends on cutting an order code to a base name and a footprint to a package key. A
 * table then drives the whole search through a loaded store. The last test fills a contract set by
 * hand to see which families get a representative.
 */
#include "design/contracts.h"
#include "design/part_identity_detail.h"

#include "fixture.h"

#include <gtest/gtest.h>

using namespace AIGraph;

namespace {

using Pins = std::vector<std::pair<std::string, std::string>>;

// Pins are pairs of number and name. An empty footprint leaves the package unstated, which doesn't
// block a family match: the row with LM358DR as its value passes none.
ContractStore::PartQuery query(const std::string& libId, const std::string& ref, const std::string& value, Pins pins,
                               const std::string& footprint = "") {
    return {libId, ref, value, std::move(pins), footprint};
}

// An op-amp family, a class contract for resistors and an LED by id.
const char* kFamilyJson = R"({"contract_schema": 1,
  "by_name": {"LM358": "Amplifier:LM358", "GHOST": "Nowhere:Ghost"},
  "by_reference": {"R": "class:resistor", "Q": "missing:id"},
  "parts": {
    "Amplifier:LM358": {"name": "LM358", "archetype": "ic.opamp.dual",
      "package": {"footprint": "Package_SO:SOIC-8_3.9x4.9mm_P1.27mm", "fp_filters": ["DIP*W7.62mm*"]},
      "pins": [{"number": "1", "name": "OUT1"}, {"number": "2", "name": "IN1-"}, {"number": "8", "name": "V+"},
               {"number": "4", "name": ""}]},
    "Amplifier:LM358B": {"name": "LM358B", "archetype": "ic.opamp.dual"},
    "Diode:SMAJ5": {"name": "SMAJ5.0A", "archetype": "protection.tvs", "package": {"footprint": "D_SMA"},
      "pins": [{"number": "1", "name": "K"}, {"number": "2", "name": "A"}]},
    "class:resistor": {"name": "Resistor", "archetype": "passive"}
  }})";

} // namespace

TEST(PartIdentity, TextRules) {
    // familyBase returns upper case without the trailing suffix, so LM358DR and lm358dr both give
    // LM358. An empty result, as for 10K or a bare R, means that there is no family to look up.
    const struct {
        const char* name;
        const char* base;
    } bases[] = {{"LM358DR", "LM358"},       {"LM358", "LM358"},         {"TPS62130RGTR", "TPS62130"},
                 {"ESP32-WROOM-32E", "ESP32-WROOM-32"}, {"STM32F103C8T6", "STM32F103C8T6"}, {"ATMEGA328P-AU", ""},
                 {"10K", ""},               {"R", ""},                  {"lm358dr", "LM358"}};
    for (const auto& b : bases) EXPECT_EQ(detail::familyBase(b.name), b.base) << b.name;

    // The library before the colon is ignored: Package_SO:SOIC-8 gives SOIC, while Package_SO:x
    // gives nothing although the library name contains SO.
    const struct {
        const char* footprint;
        const char* key;
    } keys[] = {{"SOIC-8_3.9x4.9mm_P1.27mm", "SOIC"}, {"QFN-32-1EP_5x5mm_P0.5mm", "QFN"},
                {"R_0603_1608Metric", "0603"},         {"SOT-23", "SOT"},
                {"TSSOP-20_4.4x6.5mm", "TSSOP"},       {"TO-252-2", "TO"},
                {"Package_SO:SOIC-8", "SOIC"},          {"Package_SO:x", ""},
                {"", ""},                               {"lqfp-48", "LQFP"}};
    for (const auto& k : keys) EXPECT_EQ(detail::packageKey(k.footprint), k.key) << k.footprint;

    // A null scheme means that the package tells nothing about pin numbering, which the
    // contradiction check has to treat as no evidence.
    EXPECT_STREQ(detail::numberingScheme("SOIC"), "dual");
    EXPECT_STREQ(detail::numberingScheme("WSON"), "quad");
    EXPECT_STREQ(detail::numberingScheme("CSP"), "array");
    EXPECT_EQ(detail::numberingScheme("SMA"), nullptr);
    EXPECT_EQ(detail::numberingScheme("0603"), nullptr);

    EXPECT_EQ(designatorPrefix("U12"), "U");
    EXPECT_EQ(designatorPrefix("TP3"), "TP");
    EXPECT_EQ(designatorPrefix("FID"), "FID");
    EXPECT_EQ(designatorPrefix(""), "");
}

TEST(PartIdentity, PackageContradiction) {
    // A contradiction needs a known scheme on both sides and a difference between them. Against
    // SOIC-8 (dual), QFN-16 (quad) is refused and DIP-8 (dual) passes. A package that can't be
    // classified doesn't block a match.
    Contract c;
    c.footprint = "SOIC-8";
    EXPECT_TRUE(detail::packageContradicts(c, "QFN-16"));   // dual against quad
    EXPECT_FALSE(detail::packageContradicts(c, "DIP-8"));   // another key, same scheme
    EXPECT_FALSE(detail::packageContradicts(c, "SOIC-8"));
    EXPECT_FALSE(detail::packageContradicts(c, "custom"));  // the part's package is unknown
    EXPECT_FALSE(detail::packageContradicts(c, "D_SMA"));   // no scheme for the part's package
    // The filter counts as a second package of the contract. SOIC still differs from QFN, but SMA
    // has no scheme, and that one unknown is enough to turn the answer to false.
    c.fpFilters = {"SMA*"};
    EXPECT_FALSE(detail::packageContradicts(c, "QFN-16"));  // one of the contract's packages has no scheme
    Contract sma;
    sma.footprint = "D_SMA";
    EXPECT_FALSE(detail::packageContradicts(sma, "QFN-16"));
    EXPECT_FALSE(detail::packageContradicts(Contract(), "QFN-16"));  // a local contract has no package data
}

TEST(PartIdentity, Resolution) {
    fixture::TempDir dir;
    ContractStore store;
    ASSERT_TRUE(store.load(dir.write("c.json", kFamilyJson)));
    // Pins 1 and 8 agree with the LM358 contract by name. The blank name on pin 2 doesn't count
    // against the match, nor does pin 3, which the contract doesn't list. A single agreeing pin is
    // too few, as a row below shows.
    const Pins agree = {{"1", "OUT1"}, {"8", "V+"}, {"2", ""}, {"3", "IN1+"}};
    // via holds the family base for a match through another package and is empty otherwise. In the
    // row where a pin name differs, pin 1 is IN1- against OUT1, so the family is refused and the
    // search goes on to the class for R.
    const struct {
        const char* what;
        ContractStore::PartQuery q;
        ContractMatch::Kind kind;
        const char* id;
        const char* via;
    } cases[] = {
        {"exact id", query("Amplifier:LM358", "U1", "", {}), ContractMatch::Own, "Amplifier:LM358", ""},
        {"name after the library", query("MyLib:LM358", "U1", "", {}), ContractMatch::Own, "Amplifier:LM358", ""},
        {"value in lower case", query("MyLib:opamp", "U1", "lm358", {}), ContractMatch::Own, "Amplifier:LM358", ""},
        {"another package", query("MyLib:LM358DR", "U1", "", agree, "Package_SO:SOIC-8"), ContractMatch::OtherPackage,
         "Amplifier:LM358", "LM358"},
        {"another package by value", query("MyLib:opamp", "U1", "LM358DR", agree), ContractMatch::OtherPackage,
         "Amplifier:LM358", "LM358"},
        {"same scheme, other key", query("MyLib:LM358DR", "U1", "", agree, "Package_DIP:DIP-8"),
         ContractMatch::OtherPackage, "Amplifier:LM358", "LM358"},
        {"schemes differ", query("MyLib:LM358DR", "U1", "", agree, "Package_DFN_QFN:QFN-16"), ContractMatch::None, "", ""},
        {"a pin name differs", query("MyLib:LM358DR", "R1", "", {{"1", "IN1-"}, {"8", "V+"}}), ContractMatch::Class,
         "class:resistor", ""},
        {"one agreeing pin", query("MyLib:LM358DR", "U1", "", {{"1", "OUT1"}}), ContractMatch::None, "", ""},
        {"no pins", query("MyLib:LM358DR", "U1", "", {}), ContractMatch::None, "", ""},
        {"class by designator", query("Device:R", "R12", "10k", {{"1", ""}, {"2", ""}}), ContractMatch::Class,
         "class:resistor", ""},
        {"designator is case-sensitive", query("Device:R", "r12", "10k", {}), ContractMatch::None, "", ""},
        {"class id without contract", query("Device:Q", "Q1", "", {}), ContractMatch::None, "", ""},
        {"name index to a missing id", query("X:GHOST", "", "", {}), ContractMatch::None, "", ""},
    };
    for (const auto& c : cases) {
        const ContractMatch m = store.resolve(c.q);
        EXPECT_EQ(m.kind, c.kind) << c.what;
        EXPECT_EQ(m.contract ? m.contract->id : "", c.id) << c.what;
        EXPECT_EQ(m.via, c.via) << c.what;
        EXPECT_NE(m.generation, nullptr) << c.what;
    }
    // The representative itself is its own part, not another package of it.
    const ContractMatch self = store.resolve(query("MyLib:lm358", "U1", "", agree));
    EXPECT_EQ(self.kind, ContractMatch::Own);
    // LM358B belongs to the family LM358 as well, but its exact id makes it Own and not another
    // package.
    EXPECT_EQ(store.resolve("Amplifier:LM358B", "").kind, ContractMatch::Own);
    EXPECT_EQ(store.resolve("MyLib:LM358DR", "R3").kind, ContractMatch::Class);  // no pins: never another package

    ContractStore empty;
    const ContractMatch none = empty.resolve(query("Amplifier:LM358", "R1", "", agree));
    EXPECT_EQ(none.kind, ContractMatch::None);
    EXPECT_EQ(none.contract, nullptr);
}

TEST(PartIdentity, FamiliesNeedOneArchetype) {
    ContractSet set;
    auto add = [&](const std::string& id, const std::string& name, const std::string& archetype) {
        Contract c;
        c.id = id;
        c.name = name;
        c.archetype = archetype;
        set.contracts[id] = c;
    };
    add("b:LM358", "LM358", "ic.opamp");
    add("a:LM358B", "LM358B", "ic.opamp");
    add("c:OPA1612", "OPA1612", "ic.opamp");
    add("d:OPA1612A", "OPA1612A", "ic.audio");
    add("e:TPS62130", "TPS62130", "");
    add("f:TPS62130A", "TPS62130A", "ic.regulator");
    // The index is built from the contracts present at this moment, so it comes after the last
    // add.
    set.indexFamilies();
    // b:LM358 was added first and bears the exact base name, but neither counts against the lower
    // id.
    EXPECT_EQ(set.families.at("LM358"), "a:LM358B");  // the smallest id represents the family
    EXPECT_EQ(set.families.count("OPA1612"), 0u);      // archetypes disagree
    // An empty archetype isn't a wildcard that would go along with ic.regulator from the second
    // member.
    EXPECT_EQ(set.families.count("TPS62130"), 0u);  // the first member's archetype is empty
}
