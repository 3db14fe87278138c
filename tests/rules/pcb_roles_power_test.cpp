/*
 * Builds small netlists of switching stages and linear regulators and checks what analyse reads
 * from each: the topology, the role of each part, the constraints and the questions left open. One
 * buck board is shared; the other tests build their own. Constraint ids are compared as ordered
 * lists, so a reordering in the reader fails here even when the content is unchanged. Coordinates
 * matter where several capacitors compete for one role.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pcb_roles_fixture.h"
#include "rules/pcb_roles.h"

namespace {

using namespace AIPcbRoles;
using RolesFixture::blockIds;
using RolesFixture::Builder;
using RolesFixture::ids;
using RolesFixture::questionIds;
using Strings = std::vector<std::string>;

// The same sentence stands in the golden reading of the flow test, so a change of wording has to
// be made in both places.
const std::string kCurrentReason =
    "it sizes the rail's copper width (IPC-2221B 6.2 \u2014 record the answer with set_layout_rules "
    "set_requirement current_a), how many vias each layer change needs, and whether L1 and U1 need a thermal "
    "pour; nothing is guessed";

// A complete buck stage in which every role has one candidate. The order of the parts is relied
// on: a later test removes C1 by its index, 2.
Builder syncBuck() {
    Builder b;
    b.net("VIN", "supply").net("+3V3", "supply").net("GND", "ground").net("SW", "signal");
    // BST and FB are never declared with net, yet the reading still gives them their bootstrap and
    // feedback roles.
    b.add("U1", {"VIN", "GND", "SW", "BST", "VIN", "FB"}, 0, 0, "SOT-23-6", "buck");
    b.add("L1", {"SW", "+3V3"}, 5, 0);
    b.add("C1", {"VIN", "GND"}, 0, 3);
    b.add("C2", {"+3V3", "GND"}, 8, 0);
    b.add("C3", {"BST", "SW"}, 0, -3);
    b.add("R1", {"+3V3", "FB"}, 3, 4);
    b.add("R2", {"FB", "GND"}, 3, 6);
    return b;
}

TEST(RolesSwitcher, SynchronousBuck) {
    const Analysis a = analyse(syncBuck().board);
    ASSERT_EQ(a.blocks.size(), 1u);
    const Block& blk = a.blocks[0];
    EXPECT_EQ(blk.id, "switcher:U1");
    EXPECT_EQ(blk.kind, "switching_regulator");
    EXPECT_EQ(blk.domain, "power");
    // Listed by role, not in board order: controller, inductor, bootstrap, input and output
    // capacitor, then the feedback resistors. That is why C3 comes before C1.
    EXPECT_EQ(blk.parts, (Strings{"U1", "L1", "C3", "C1", "C2", "R1", "R2"}));
    EXPECT_EQ(blk.nets, (Strings{"SW", "FB"}));
    EXPECT_EQ(blk.summary, "L1 joins U1's switch pin (SW) to +3V3");
    EXPECT_EQ(blk.roles, (std::map<std::string, std::string>{{"bootstrap", "C3"},
                                                             {"feedback", "FB"},
                                                             {"ic", "U1"},
                                                             {"inductor", "L1"},
                                                             {"input_cap", "C1"},
                                                             {"input_rail", "VIN"},
                                                             {"output_cap", "C2"},
                                                             {"output_rail", "+3V3"},
                                                             {"switch_node", "SW"},
                                                             {"topology", "buck"}}));
    // Only the switch node and the feedback net get a net role; the rails appear in the block's
    // roles instead.
    EXPECT_EQ(a.netRoles, (std::map<std::string, std::string>{{"FB", "feedback"}, {"SW", "switch_node"}}));
    // Fixes the order that the indexes 0, 3 and 5 below depend on.
    EXPECT_EQ(ids(a), (Strings{"switcher:U1:input-loop", "switcher:U1:switch-node", "switcher:U1:switch-no-via",
                               "switcher:U1:switch-short", "switcher:U1:output-cap", "switcher:U1:feedback-apart",
                               "switcher:U1:feedback-near:R1", "switcher:U1:feedback-near:R2"}));
    const Constraint& loop = a.constraints[0];
    EXPECT_EQ(loop.kind, "pads_close");
    EXPECT_EQ(loop.parts, (Strings{"C1", "U1"}));
    EXPECT_EQ(loop.nets, (Strings{"VIN"}));
    EXPECT_EQ(loop.limitMm, 2);
    EXPECT_EQ(loop.level, 2);
    EXPECT_EQ(loop.block, "switcher:U1");
    EXPECT_EQ(loop.text, "input capacitor C1 within 2 mm of U1's VIN pin, pad to pad, its ground return short");
    const Constraint& apart = a.constraints[5];
    EXPECT_EQ(apart.kind, "apart");
    EXPECT_EQ(apart.parts, (Strings{"L1"}));
    EXPECT_EQ(apart.nets, (Strings{"FB"}));
    EXPECT_EQ(apart.text, "feedback divider at least 3 mm from L1");
    EXPECT_EQ(a.constraints[3].kind, "max_length");
    EXPECT_EQ(a.constraints[3].limitMm, 10);
    EXPECT_EQ(a.constraints[3].text, "SW copper no longer than 10 mm in all");
    // Stops the test here if the count is wrong, so that the index below cannot run past the end.
    ASSERT_EQ(a.questions.size(), 1u);
    EXPECT_EQ(a.questions[0].id, "current:+3V3");
    EXPECT_EQ(a.questions[0].text, "What current does +3V3 carry at full load (and its input, VIN)?");
    EXPECT_EQ(a.questions[0].reason, kCurrentReason);
}

// L1 sits on the input side and D1 leads from SW to VOUT, which makes the stage a boost. The
// strict 2 mm loop then goes to the output capacitor C2, while C1 gets 3 mm, measured to L1 and
// not to the controller.
TEST(RolesSwitcher, BoostWithDiode) {
    Builder b;
    b.net("VIN", "supply").net("VOUT", "supply").net("GND", "ground");
    b.add("U1", {"SW", "GND", "FB", "EN", "VIN"}, 0, 0, "SOT-23-5", "MT3608");
    b.add("L1", {"VIN", "SW"}, 4, 0);
    b.add("D1", {"SW", "VOUT"}, 4, 3);
    b.add("C1", {"VIN", "GND"}, 6, 0);
    b.add("C2", {"VOUT", "GND"}, 6, 3);
    b.add("R1", {"VOUT", "FB"}, 0, 4);
    b.add("R2", {"FB", "GND"}, 0, 6);
    const Analysis a = analyse(b.board);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0].roles.at("topology"), "boost");
    EXPECT_EQ(a.blocks[0].roles.at("input_rail"), "VIN");
    EXPECT_EQ(a.blocks[0].roles.at("output_rail"), "VOUT");
    EXPECT_EQ(a.blocks[0].parts, (Strings{"U1", "L1", "D1", "C1", "C2", "R1", "R2"}));
    EXPECT_EQ(ids(a), (Strings{"switcher:U1:output-loop", "switcher:U1:input-cap", "switcher:U1:switch-node",
                               "switcher:U1:switch-no-via", "switcher:U1:switch-short", "switcher:U1:diode",
                               "switcher:U1:feedback-apart", "switcher:U1:feedback-near:R1",
                               "switcher:U1:feedback-near:R2"}));
    EXPECT_EQ(a.constraints[0].text, "output capacitor C2 within 2 mm of U1's VOUT pin, pad to pad, its ground return short");
    EXPECT_EQ(a.constraints[1].text, "input capacitor C1 within 3 mm of L1");
    EXPECT_EQ(a.constraints[1].parts, (Strings{"C1", "L1"}));
    // The question is keyed by the controller here, where a buck's is keyed by its output rail.
    EXPECT_EQ(questionIds(a), (Strings{"current:U1"}));
    EXPECT_EQ(a.questions[0].text, "What load current does U1's output deliver, and how much does VIN supply at full load?");
}

// Both ends of the inductor land on controller pins and neither is a supply, so the stage has two
// switch nodes and no output rail is named.
TEST(RolesSwitcher, BuckBoost) {
    Builder b;
    b.net("VIN", "supply").net("GND", "ground");
    b.add("U1", {"VIN", "GND", "SW1", "SW2", "FB"}, 0, 0);
    b.add("L1", {"SW1", "SW2"}, 4, 0);
    b.add("C1", {"VIN", "GND"}, 0, 3);
    // Both resistors run from FB to ground and none leads to a rail, so they form no divider: no
    // feedback role, no feedback constraints, and neither resistor in the block's parts.
    b.add("R1", {"FB", "GND"}, 0, 5);
    b.add("R2", {"FB", "GND"}, 0, 7);
    const Analysis a = analyse(b.board);
    ASSERT_EQ(a.blocks.size(), 1u);
    const Block& blk = a.blocks[0];
    EXPECT_EQ(blk.roles.at("topology"), "buck-boost");
    EXPECT_EQ(blk.roles.at("switch_node_2"), "SW2");
    EXPECT_EQ(blk.roles.count("output_rail"), 0u);
    EXPECT_EQ(blk.roles.count("feedback"), 0u);
    EXPECT_EQ(blk.parts, (Strings{"U1", "L1", "C1"}));
    EXPECT_EQ(a.netRoles, (std::map<std::string, std::string>{{"SW1", "switch_node"}, {"SW2", "switch_node"}}));
    // The via rule is repeated for the second switch node, but the length rule appears once.
    EXPECT_EQ(ids(a), (Strings{"switcher:U1:input-loop", "switcher:U1:switch-node", "switcher:U1:switch-no-via",
                               "switcher:U1:switch-no-via-2", "switcher:U1:switch-short",
                               "switcher:U1:switch-node-2"}));
    EXPECT_EQ(a.constraints.back().text, "inductor L1 within 3 mm of U1's second switch pin");
    EXPECT_EQ(a.questions[0].text, "What are U1's input and output currents at full load (and its peak inductor current)?");
}

TEST(RolesSwitcher, MissingInputCapacitorAndRail) {
    Builder b = syncBuck();
    // Relies on the order in syncBuck: U1, L1, then C1 at index 2.
    b.board.parts.erase(b.board.parts.begin() + 2); // C1
    Analysis a = analyse(b.board);
    // Only the input loop drops out; the other constraints keep their order. The gap is raised as
    // a question instead, ahead of the usual one about current.
    EXPECT_EQ(ids(a), (Strings{"switcher:U1:switch-node", "switcher:U1:switch-no-via", "switcher:U1:switch-short",
                               "switcher:U1:output-cap", "switcher:U1:feedback-apart", "switcher:U1:feedback-near:R1",
                               "switcher:U1:feedback-near:R2"}));
    EXPECT_EQ(questionIds(a), (Strings{"switcher:U1:no-input-cap", "current:+3V3"}));
    EXPECT_EQ(a.questions[0].text, "U1 has no capacitor from its input VIN to ground on the netlist. Is one missing?");
    EXPECT_EQ(a.questions[0].reason,
              "a switching stage without a local input capacitor cannot be laid out right however it is placed");

    // No input rail at all: "rail" stands in for its name.
    Builder c;
    c.net("+3V3", "supply").net("GND", "ground");
    // None of U1's pins is on a supply net, so there is no input to name, and the current question
    // below also leaves out its "and its input" part.
    c.add("U1", {"SW", "GND", "EN"});
    c.add("L1", {"SW", "+3V3"}, 4, 0);
    a = analyse(c.board);
    EXPECT_EQ(questionIds(a), (Strings{"switcher:U1:no-input-cap", "current:+3V3"}));
    EXPECT_EQ(a.questions[0].text, "U1 has no capacitor from its input rail to ground on the netlist. Is one missing?");
    EXPECT_EQ(a.questions[1].text, "What current does +3V3 carry at full load?");
}

// U1's only supply pin is on the same rail as the inductor's far end. The netlist cannot tell a
// boost from a wrong pin map, so the reading asks before it asks about current.
TEST(RolesSwitcher, OutputRailAsOnlyInputAsksTopology) {
    Builder b;
    b.net("+3V3", "supply").net("GND", "ground");
    b.add("U1", {"SW", "GND", "+3V3"});
    b.add("L1", {"SW", "+3V3"}, 4, 0);
    b.add("C2", {"+3V3", "GND"}, 6, 0);
    const Analysis a = analyse(b.board);
    ASSERT_EQ(a.blocks.size(), 1u);
    // C2 is listed twice because it fills two roles: with input and output on one rail, it is both
    // the input and the output capacitor.
    EXPECT_EQ(a.blocks[0].parts, (Strings{"U1", "L1", "C2", "C2"}));
    EXPECT_EQ(a.blocks[0].roles.at("input_rail"), "+3V3");
    EXPECT_EQ(questionIds(a), (Strings{"topology:U1", "current:+3V3"}));
    EXPECT_EQ(a.questions[0].text,
              "U1's pin 3 and L1's far end are both on +3V3: is U1 a boost from +3V3, or is its pin map or netlist wrong?");
    EXPECT_EQ(a.questions[1].text, "What current does +3V3 carry at full load?");
}

TEST(RolesSwitcher, DiodesAndBoostByValue) {
    // An empty diodeFar leaves the diode out, "open" adds it with its far pad on no net, and any
    // other text is the net on that pad.
    auto read = [](const std::string& diodeFar, const std::string& value, bool outputCaps) {
        Builder b;
        b.net("VIN", "supply").net("+3V3", "supply").net("VOUT", "supply").net("GND", "ground");
        b.add("U1", {"SW", "GND", "VIN", "VOUT"}, 0, 0, "", value);
        b.add("L1", {"VIN", "SW"}, 4, 0);
        if (!diodeFar.empty()) b.add("D1", {"SW", diodeFar == "open" ? "" : diodeFar}, 4, 3);
        b.add("C3", {"VIN", "GND"}, 6, 0);
        // The comma joins both calls into one statement, so the if governs C1 and C2 together.
        if (outputCaps) b.add("C1", {"VOUT", "GND"}, 9, 0), b.add("C2", {"VOUT", "GND"}, 2, 2);
        return analyse(b.board);
    };
    // A diode to ground keeps the stage a buck.
    Analysis a = read("GND", "", false);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0].roles.at("topology"), "buck");
    EXPECT_EQ(a.blocks[0].roles.at("diode"), "D1");
    // constraint returns a pointer into a, or null when the id is absent. It is tested on the spot
    // because the next assignment to a would invalidate it.
    EXPECT_TRUE(RolesFixture::constraint(a, "switcher:U1:diode"));
    // A diode whose far pad is open makes it a boost, with no output rail from that diode.
    a = read("open", "", false);
    EXPECT_EQ(a.blocks[0].roles.at("topology"), "boost");
    EXPECT_EQ(a.blocks[0].roles.count("output_rail"), 0u);
    EXPECT_FALSE(RolesFixture::constraint(a, "switcher:U1:output-loop"));
    // A boost known by its value takes the controller net with the most capacitors to ground.
    a = read("", "MT3608", true);
    EXPECT_EQ(a.blocks[0].roles.at("topology"), "boost");
    EXPECT_EQ(a.blocks[0].roles.at("output_rail"), "VOUT");
    EXPECT_EQ(a.blocks[0].roles.at("output_cap"), "C2"); // nearest the controller
    EXPECT_EQ(ids(a), (Strings{"switcher:U1:output-loop", "switcher:U1:input-cap", "switcher:U1:switch-node",
                               "switcher:U1:switch-no-via", "switcher:U1:switch-short"}));
    // Without those capacitors nothing marks an output net, so the role is left out although U1
    // still has a pin on VOUT.
    a = read("", "MT3608", false);
    EXPECT_EQ(a.blocks[0].roles.count("output_rail"), 0u);
}

// Each inductor makes its own block, but the block is named after the controller, so both are
// called switcher:U1 and their constraint ids repeat. An id alone does not identify a constraint
// on such a board.
TEST(RolesSwitcher, TwoChannelsOnOneController) {
    Builder b;
    b.net("VIN", "supply").net("+3V3", "supply").net("+1V2", "supply").net("GND", "ground");
    b.add("U1", {"VIN", "GND", "SW1", "SW2"});
    b.add("C1", {"VIN", "GND"}, 0, 3);
    b.add("L1", {"SW1", "+3V3"}, 4, 0);
    b.add("L2", {"SW2", "+1V2"}, 4, 4);
    const Analysis a = analyse(b.board);
    EXPECT_EQ(blockIds(a), (Strings{"switcher:U1", "switcher:U1"}));
    // The questions stay distinct because they are keyed by output rail, not by controller.
    EXPECT_EQ(questionIds(a), (Strings{"current:+3V3", "current:+1V2"}));
    EXPECT_EQ(ids(a).size(), 8u); // input loop, switch node, no via and short length, twice
}

TEST(RolesSwitcher, CandidatesThatAreNotRead) {
    struct Case {
        Strings inductorNets;
        std::string value;
        bool ic;
        const char* what;
    };
    // Each row spoils one condition of a stage that would otherwise be read: U1 with a pin on SW,
    // and L1 from SW to +3V3.
    const Case cases[] = {
        {{"SW", "+3V3"}, "Ferrite bead 600R", true, "ferrite"},
        {{"SW", ""}, "", true, "open pad"},
        {{"SW", "SW"}, "", true, "both pads on one net"},
        {{"SW", "GND"}, "", true, "ground pad"},
        {{"VIN", "+3V3"}, "", true, "input filter between two rails"},
        {{"SW", "+3V3"}, "", false, "no controller"},
    };
    for (const Case& c : cases) {
        Builder b;
        b.net("VIN", "supply").net("+3V3", "supply").net("GND", "ground");
        // As R9 the part keeps the same nets but is no controller. U1 itself touches one supply
        // net only, so it cannot turn up as a linear regulator and fill the block list that way.
        b.add(c.ic ? "U1" : "R9", {"VIN", "GND", "SW"});
        b.add("L1", c.inductorNets, 4, 0, "", c.value);
        EXPECT_TRUE(analyse(b.board).blocks.empty()) << c.what;
    }
}

// Covers how the input side is told from the output and which capacitor is taken when several are
// on one rail.
TEST(RolesLdo, CapacitorChoiceAndNetOrder) {
    Builder b;
    b.net("VIN_5V", "supply").net("+3V3", "supply").net("GND", "ground");
    // The output comes first in the pad order. The nets are still reported as VIN_5V then +3V3,
    // the higher voltage read from the names being the input.
    b.add("U3", {"+3V3", "GND", "VIN_5V"}, 0, 0, "SOT-223", "AMS1117");
    b.add("C1", {"VIN_5V", "GND"}, 1, 0, "", "100n");
    // Chosen over C1 although it is 5 mm away and C1 is 1 mm: a capacitor of at least a microfarad
    // goes before a nearer small one.
    b.add("C2", {"VIN_5V", "GND"}, 5, 0, "", "10u");
    b.add("C3", {"+3V3", "GND"}, 4, 0, "", "100nF");
    // Neither capacitor on +3V3 reaches a microfarad, so distance decides: C4 at 2 mm wins over C3
    // at 4 mm.
    b.add("C4", {"+3V3", "GND"}, 2, 0, "", "100nF");
    // The nearest part and large enough, but it joins the two rails and so must be passed over for
    // both.
    b.add("C5", {"+3V3", "VIN_5V"}, 0.5, 0, "", "10u"); // not to ground
    const Analysis a = analyse(b.board);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0].nets, (Strings{"VIN_5V", "+3V3"}));
    EXPECT_EQ(a.blocks[0].parts, (Strings{"U3", "C2", "C4"}));
    EXPECT_EQ(a.blocks[0].summary, "U3 (AMS1117) between VIN_5V and +3V3");
    EXPECT_EQ(ids(a), (Strings{"ldo:U3:cap:VIN_5V", "ldo:U3:cap:+3V3"}));
    EXPECT_EQ(a.constraints[0].parts, (Strings{"C2", "U3"}));
    EXPECT_EQ(a.questions[0].text, "What current does U3 supply? It drops VIN_5V to +3V3.");
}

TEST(RolesLdo, UnreadVoltagesAndRefusals) {
    Builder b;
    b.net("VDD_IN", "supply").net("VOUT", "supply").net("GND", "ground");
    b.add("U3", {"VDD_IN", "GND", "VOUT"}, 0, 0, "", "MCP1700");
    Analysis a = analyse(b.board);
    ASSERT_EQ(a.blocks.size(), 1u);
    EXPECT_EQ(a.blocks[0].nets, (Strings{"VDD_IN", "VOUT"}));
    EXPECT_TRUE(a.constraints.empty());
    // Neither name holds a voltage, so the question says "sits between" and does not claim a drop.
    EXPECT_EQ(a.questions[0].text, "What current does U3 supply? It sits between VDD_IN and VOUT.");

    // Index 1 is VOUT, by the order of the net calls above. With it a plain signal, U3 has a
    // single supply net, and a regulator needs two.
    b.board.nets[1].kind = "signal"; // one supply net only
    EXPECT_TRUE(analyse(b.board).blocks.empty());

    // Pad counts outside the range of a linear regulator. Both parts have two supply nets and a
    // fitting value, so the count is what rules them out.
    for (std::size_t pads : {2u, 9u}) {
        Builder c;
        c.net("+5V", "supply").net("+3V3", "supply");
        Strings nets(pads, "GND");
        nets[0] = "+5V";
        nets[1] = "+3V3";
        c.add("U3", nets, 0, 0, "", "LDO");
        EXPECT_TRUE(analyse(c.board).blocks.empty()) << pads;
    }

    // A controller the switching pass took is not read as a linear regulator.
    Builder d;
    d.net("+5V", "supply").net("+3V3", "supply").net("GND", "ground");
    // Two supply nets, four pads and LDO in the value would suit the linear regulator pass too;
    // the single block expected below shows that the switching pass claims the part first.
    d.add("U1", {"+5V", "GND", "SW", "+3V3"}, 0, 0, "", "LDO-like buck");
    d.add("L1", {"SW", "+3V3"}, 4, 0);
    EXPECT_EQ(blockIds(analyse(d.board)), (Strings{"switcher:U1"}));
}

} // namespace
