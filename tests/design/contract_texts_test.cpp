/*
 * Checks the text reports about contracts, mostly against golden files and, for finer points of
 * layout, against literal strings. Each fixture test gets a fresh store with the published
 * contracts and the overlay, plus the sensor board whose parts are looked up by reference. The
 * reports join the two sources: the contract supplies roles, ranges and clauses, and the design
 * supplies the nets.
 */
#include "design/contract_texts.h"
#include "design/contract_texts_detail.h"

#include "fixture.h"
#include "support/golden.h"

#include <gtest/gtest.h>

using namespace AIGraph;

namespace {

struct SensorContracts : ::testing::Test {
    fixture::TempDir dir;
    ContractStore store;
    Design design = fixture::sensorBoard();
    // A fatal failure in SetUp keeps the test body from running, so a fixture that fails to load
    // is not reported as a series of golden mismatches.
    void SetUp() override {
        ASSERT_TRUE(store.load(dir.write("contracts.json", fixture::kContractsJson)));
        // The overlay must come second, because an entry can only supplement a published contract
        // that is already in the store.
        ASSERT_EQ(store.loadLocalOverlay(dir.write("local_contracts.json", fixture::kOverlayJson)), 3u);
    }
};

} // namespace

TEST_F(SensorContracts, ContractTexts) {
    BvTest::expectGolden("design/golden/contract_u1.txt", describeContract(design, store, "U1"));  // own, with a researched rating
    BvTest::expectGolden("design/golden/contract_u3.txt", describeContract(design, store, "U3"));  // another package
    BvTest::expectGolden("design/golden/contract_r1.txt", describeContract(design, store, "R1"));  // class only
    BvTest::expectGolden("design/golden/contract_u4.txt", describeContract(design, store, "U4"));  // local, unverified
    BvTest::expectGolden("design/golden/contract_d2.txt", describeContract(design, store, "D2"));  // local, confirmed
    BvTest::expectGolden("design/golden/contract_j1.txt", describeContract(design, store, "J1"));
    // Looks up by bare part name, in lower case and without a design.
    BvTest::expectGolden("design/golden/contract_for_part.txt", describeContractForPart(store, "stm32f030f4p6"));
    BvTest::expectGolden("design/golden/no_contract.txt", describeContract(design, store, "Y1"));
}

TEST_F(SensorContracts, ComponentChecks) {
    BvTest::expectGolden("design/golden/check_u1.txt", checkComponent(design, store, "U1"));
    BvTest::expectGolden("design/golden/check_u3.txt", checkComponent(design, store, "U3"));
    BvTest::expectGolden("design/golden/check_r1.txt", checkComponent(design, store, "R1"));
    BvTest::expectGolden("design/golden/check_y1.txt", checkComponent(design, store, "Y1"));
    BvTest::expectGolden("design/golden/check_zz9.txt", checkComponent(design, store, "ZZ9"));
}

TEST(ContractTexts, NothingLoaded) {
    const Design d = fixture::sensorBoard();
    ContractStore empty;
    BvTest::expectGolden("design/golden/not_loaded.txt", describeContract(d, empty, ""));
    BvTest::expectGolden("design/golden/check_not_loaded.txt", checkComponent(d, empty, "U1"));
    // An empty part name is replaced by the words "that part", so the suggested commands still
    // read properly.
    const std::string routes = detail::contractRoutes("");
    EXPECT_NE(routes.find("1. `/contract that part` — "), std::string::npos);
    EXPECT_NE(routes.find("(`/contract that part file.pdf`)"), std::string::npos);
}

TEST(ContractTexts, PinsRangesAndClauses) {
    fixture::TempDir dir;
    ContractStore store;
    ASSERT_TRUE(store.load(dir.write("c.json", R"({"contract_schema": 1, "parts": {"Lib:P": {
      "name": "P", "class": "ic", "archetype": "ic.x",
      "pins": [{"number": "5", "name": "VDD", "role": "power_in", "pull": "none"}],
      "domains": [{"id": "A", "v_nom": 3.3, "v_min": 3}, {"id": "B", "v_min": 1, "v_max": 2}],
      "rules": [{"id": "r", "kind": "no_direct_tie", "value": "10k", "roles": ["reset", "enable"],
                 "pins": ["EN*", "NRST"], "severity": "error"}]}}})")));
    Design d;
    // Two symbol pins share number 5 on different nets. The report shows the net of the later one,
    // whereas clauseTargets takes the first pin of a number.
    d.components.push_back(fixture::part("U1", "", "Lib:P", "", -1,
                                         {{"5", "VDD", "power_in", "FIRST"}, {"5", "VDD", "power_in", "LAST"}}));
    // Domain B has no nominal voltage and gets no line, and a pull of none is not printed. In a
    // clause line the value follows the kind, then come the roles after "on" and the name patterns
    // after "at".
    EXPECT_EQ(describeContract(d, store, "U1"),
              "U1  P  (Lib:P)\nclass ic  |  archetype ic.x\nmatched: this part's own contract\n"
              "\nPINS THAT CARRY A ROLE (others are ordinary I/O)\n"
              "  5  VDD  power_in (supply the part consumes)  -> LAST\n"
              "\nSUPPLY RANGES\n  A  3 .. 3.3 .. 0 V\n"
              "\nHOW IT MAY BE WIRED\n  [error] r  no_direct_tie 10k  on reset, enable  at EN*, NRST\n"
              "\nSeverity is already capped by how well each clause is established; do not raise it.\n");
    // A part name without a design: no reference in the header, no net column.
    EXPECT_EQ(describeContractForPart(store, "Lib:P").substr(0, 14), "P  (Lib:P)\ncla");
    // The line break directly after the role text proves that no net arrow follows.
    EXPECT_NE(describeContractForPart(store, "Lib:P").find("\n  5  VDD  power_in (supply the part consumes)\n"),
              std::string::npos);
}
