/*
 * Runs block recognition, and the findings drawn from it, over small designs put together in
 * memory. The contract text gives regulator pins their roles, and the part builders place those
 * pins on nets that the test names. Blocks::run builds the nets, recognizes the blocks into the
 * fixture and returns the findings, so a test can swap the component list and run again. The last
 * test goes through computeFindings instead, which leaves blocks and findings in the design
 * itself.
 */
#include "design/findings.h"

#include "checks_fixture.h"

#include <gtest/gtest.h>

using namespace checks;

namespace {

// The buck has two power_in and two switch_node pins, so a test can put a pair on one net or split
// it over two and thereby take the port away. The charge pump's archetype is a regulator too, but
// one that must not become a block.
const char* kRegulators = R"({"contract_schema": 1, "parts": {
  "Lib:BUCK": {"name": "BUCK", "archetype": "ic.regulator.switching.buck",
    "pins": [{"number": "1", "name": "VIN", "role": "power_in"}, {"number": "2", "name": "PVIN", "role": "power_in"},
             {"number": "3", "name": "GND", "role": "ground"}, {"number": "4", "name": "FB", "role": "feedback"},
             {"number": "5", "name": "SW", "role": "switch_node"}, {"number": "6", "name": "SW2", "role": "switch_node"}]},
  "Lib:LDO": {"name": "LDO", "archetype": "ic.regulator.ldo",
    "pins": [{"number": "1", "name": "IN", "role": "power_in"}, {"number": "2", "name": "OUT", "role": "power_out"},
             {"number": "3", "name": "GND", "role": "ground"}]},
  "Lib:CP": {"name": "CP", "archetype": "ic.regulator.charge_pump",
    "pins": [{"number": "1", "name": "IN", "role": "power_in"}, {"number": "2", "name": "OUT", "role": "power_out"}]}
}})";

// With the default fb the feedback pin sits on a net of its own, apart from the output; the
// divider cases put their resistors on that net.
Component buck(const std::string& ref, const std::string& in1, const std::string& in2, const std::string& sw1,
               const std::string& sw2, const std::string& fb = "FB") {
    return part(ref, "BUCK", "Lib:BUCK", "", 0,
                {{"1", "VIN", "power_in", in1}, {"2", "PVIN", "power_in", in2}, {"3", "GND", "power_in", "GND"},
                 {"4", "FB", "input", fb}, {"5", "SW", "output", sw1}, {"6", "SW2", "output", sw2}});
}

Component ldo(const std::string& ref, const std::string& in, const std::string& out) {
    return part(ref, "LDO", "Lib:LDO", "", 0,
                {{"1", "IN", "power_in", in}, {"2", "OUT", "power_out", out}, {"3", "GND", "power_in", "GND"}});
}

// Keeps the blocks of the last run beside the store, since the findings alone do not show ports or
// member parts.
struct Blocks : ::testing::Test {
    Store s{kRegulators};
    std::vector<BlockMatch> blocks;
    // Takes the design by value: the nets are built in the copy, so the caller's design gathers
    // none and a changed component list starts clean.
    std::vector<Finding> run(Design d) {
        nets(d);
        blocks = recognizeBlocks(d, s.store);
        return blockFindings(d, blocks);
    }
};

} // namespace

TEST_F(Blocks, RecognitionAndPorts) {
    Design d;
    // The order of input differs from the order expected below: U2 comes first here but last among
    // the blocks. U10 precedes U4 because anchors compare as text, where "1" sorts before "4".
    d.components = {ldo("U2", "+5V", "+3V3"), buck("U10", "VIN", "VIN", "SW", "SW"),
                    part("U3", "CP", "Lib:CP", "", 0, {{"1", "IN", "power_in", "A"}, {"2", "OUT", "power_out", "B"}}),
                    twoPin("L1", "4u7", "Device:L", "", 0, "SW", "VOUT"), buck("U4", "VIN", "VBAT", "SW4", "SW4")};
    run(d);
    ASSERT_EQ(blocks.size(), 3u);  // the charge pump is no block
    EXPECT_EQ(blocks[0].anchor, "U10");  // power.buck by anchor text, then power.ldo
    EXPECT_EQ(blocks[1].anchor, "U4");
    EXPECT_EQ(blocks[2].archetype, "power.ldo");
    const BlockMatch& b = blocks[0];
    // No buck pin is on VOUT: "out" is the net at the far end of L1, found by crossing the
    // inductor from SW. That also makes L1 a member of the block.
    EXPECT_EQ(b.ports, (std::map<std::string, std::string>{{"in", "VIN"}, {"gnd", "GND"}, {"fb", "FB"}, {"sw", "SW"},
                                                           {"out", "VOUT"}}));
    EXPECT_EQ(b.parts, (std::vector<std::string>{"U10", "L1"}));
    EXPECT_EQ(b.heuristic, 0);
    EXPECT_FALSE(blocks[1].has("in"));  // one pin on each of two nets: a tie
    EXPECT_EQ(blocks[2].port("out"), "+3V3");
    EXPECT_EQ(blocks[2].label(), "linear regulator block (U2)");

    // Without contracts no part has an archetype, so nothing can be recognized.
    ContractStore empty;
    EXPECT_TRUE(recognizeBlocks(d, empty).empty());
}

TEST_F(Blocks, FourFindings) {
    // An LDO from +3V3 to +3V3: rail order, an error of a "regulator".
    Design d;
    d.components = {ldo("U1", "+3V3", "+3V3")};
    auto fs = run(d);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "BLOCK_RAIL_ORDER");
    EXPECT_EQ(fs[0].severity, "error");
    EXPECT_EQ(fs[0].source, "block");
    EXPECT_EQ(fs[0].message, "U1 is fed from +3V3 (3.3 V) and drives +3V3 (3.3 V)");
    EXPECT_EQ(fs[0].why.substr(0, 60), "a regulator produces a lower voltage than it is given; these");
    // Neither net name tells a voltage, so there is nothing to compare and no finding.
    d.components = {ldo("U1", "VIN", "VOUT")};
    EXPECT_TRUE(run(d).empty());

    // Two switch nodes: no "sw", so no inductor finding. One with two inductors: no "out".
    d.components = {buck("U1", "+12V", "+12V", "SWA", "SWB")};
    EXPECT_TRUE(run(d).empty());
    // L1 and L2 leave SW for different nets and L3 returns to SW, so no single net is the output;
    // the finding is expected here too.
    d.components = {buck("U1", "+12V", "+12V", "SW", "SW"), twoPin("L1", "1u", "", "", 0, "SW", "A"),
                    twoPin("L2", "1u", "", "", 0, "SW", "B"), twoPin("L3", "1u", "", "", 0, "SW", "SW")};
    fs = run(d);
    ASSERT_EQ(count(fs, "BLOCK_NO_INDUCTOR"), 1);
    EXPECT_EQ(first(fs, "BLOCK_NO_INDUCTOR")->message, "U1's switch node SW does not reach an inductor");

    // Feedback on the output itself.
    d.components = {buck("U1", "+12V", "+12V", "SW", "SW", "+5V"), twoPin("L1", "1u", "", "", 0, "SW", "+5V")};
    fs = run(d);
    ASSERT_EQ(count(fs, "BLOCK_FEEDBACK_TIED"), 1);
    EXPECT_EQ(first(fs, "BLOCK_FEEDBACK_TIED")->message, "U1's feedback pin sits directly on +5V");

    // Divider ratios.
    struct Case {
        const char* out;
        const char* top;
        const char* bottom;
        bool flagged;
    } cases[] = {{"+3V3", "100k", "22k", false}, {"+5V", "10k", "10k", true}, {"+5V", "9k", "1k", false},
                 {"+5V", "1k", "9k", true}};
    for (const Case& c : cases) {
        d.components = {buck("U1", "+12V", "+12V", "SW", "SW"), twoPin("L1", "1u", "", "", 0, "SW", c.out),
                        twoPin("R7", c.top, "", "", 0, c.out, "FB"), twoPin("R8", c.bottom, "", "", 0, "FB", "GND")};
        fs = run(d);
        EXPECT_EQ(count(fs, "BLOCK_FEEDBACK_RATIO"), c.flagged ? 1 : 0) << c.out << " " << c.top;
    }
    d.components = {buck("U1", "+12V", "+12V", "SW", "SW"), twoPin("L1", "1u", "", "", 0, "SW", "+5V"),
                    twoPin("R7", "10k", "", "", 0, "+5V", "FB"), twoPin("R8", "10k", "", "", 0, "FB", "GND")};
    fs = run(d);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].severity, "warning");
    EXPECT_EQ(fs[0].message, "R7/R8 divide +5V by 2, which for a 5 V rail implies a 2.5 V reference");
    // Counted in parallel, the top would be 5k and the implied reference about 3.3 V, higher than
    // the one just flagged. No finding is expected, so a leg with two resistors is not judged.
    d.components.push_back(twoPin("R9", "10k", "", "", 0, "FB", "+5V"));  // two in parallel at the top
    EXPECT_TRUE(run(d).empty());
}

TEST_F(Blocks, CheckBlocksStoresThem) {
    Design d;
    d.components = {ldo("U1", "+3V3", "+3V3")};
    // The nets are built by hand because this test bypasses run(); here the results must land in
    // d, not in a copy.
    nets(d);
    computeFindings(d, true, &s.store);
    ASSERT_EQ(d.blocks.size(), 1u);
    EXPECT_EQ(d.findingCount("BLOCK_RAIL_ORDER"), 1);
    EXPECT_EQ(d.findings.front().code, "BLOCK_RAIL_ORDER");  // errors lead
}
