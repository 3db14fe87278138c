/*
 * Checks the net side of the placer: how long a net's wiring is judged to be, what weight and
 * flags a net gets, and which capacitors are paired with which chip pins. Small boards are built
 * in memory by the helpers, handed to the placer's functions, and the results compared with
 * figures worked out by hand. Expected lists are compared in order, so the order in which parts
 * and pads are added to a board matters.
 */
#include "place/placer.h"
#include "place/placer_detail.h"

#include <gtest/gtest.h>

#include "place/place_fixture.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"

using namespace AIPcbPlacer;
using AIPcbMetrics::Part;
using placefix::boxPart;
using placefix::twoPad;

namespace {

// One single-pad part per point, all on `net`.
AIPcbMetrics::Board padsAt(const std::vector<std::pair<double, double>>& points, const std::string& net) {
    AIPcbMetrics::Board b;
    for (std::size_t i = 0; i < points.size(); ++i) {
        Part p = boxPart("P" + std::to_string(i + 1), points[i].first, points[i].second, -0.5, -0.5, 0.5, 0.5);
        // The pad sits on the part's origin, so the pin lies exactly at the given point and
        // lengths can be read off the coordinates.
        p.pads.push_back(BvTest::pad("1", net, 0, 0, 0.5, 0.5));
        b.parts.push_back(p);
    }
    return b;
}

AIPcbRules::Layer layer(int id, int role, std::vector<std::string> nets, std::string pour) {
    AIPcbRules::Layer l;
    l.id = id;
    l.role = role;
    l.nets = std::move(nets);
    l.pour = std::move(pour);
    return l;
}

// Builds the net model with default rules and no intent, then measures net 0. The board needs at
// least one net, because pins[0] is read without a check.
double lengthOf(const AIPcbMetrics::Board& b) {
    const detail::Nets nets = detail::buildNets(b, AIPcbRules::Rules{}, nullptr);
    std::vector<std::pair<double, double>> scratch;
    return detail::netLength(b, nets.pins[0], scratch);
}

} // namespace

TEST(PlacerNets, NetLength) {
    EXPECT_EQ(lengthOf(padsAt({{3, 4}}, "N")), 0);
    EXPECT_DOUBLE_EQ(lengthOf(padsAt({{0, 0}, {3, 4}}, "N")), 5);
    // The middle point comes last on purpose: joining the pins in list order would give 20 + 10 =
    // 30, while the spanning tree gives 20.
    EXPECT_DOUBLE_EQ(lengthOf(padsAt({{0, 0}, {20, 0}, {10, 0}}, "N")), 20);
    // 64 pins in a row still get the spanning tree; 65 are estimated from their mean point.
    std::vector<std::pair<double, double>> row;
    for (int i = 0; i < 65; ++i) row.emplace_back(i, 0);
    EXPECT_DOUBLE_EQ(lengthOf(padsAt(std::vector<std::pair<double, double>>(row.begin(), row.end() - 1), "N")), 63);
    double spread = 0;
    for (int i = 0; i < 65; ++i) spread += std::fabs(i - 32.0);
    // The mean of 0 to 64 is 32 and the distances from it add up to 1056, so the estimate is
    // 844.8, where a tree would give 64. The length therefore jumps when a net grows from 64 to 65
    // pins.
    EXPECT_DOUBLE_EQ(lengthOf(padsAt(row, "N")), 0.8 * spread);
}

TEST(PlacerNets, ModelWeightsAndFlags) {
    AIPcbMetrics::Board b;
    b.parts.push_back(twoPad("C1", 0, 0, "GND", "VCC"));
    b.parts.push_back(twoPad("C2", 5, 0, "GND", "VCC"));
    b.parts.push_back(twoPad("R1", 10, 0, "SIG", "V5"));
    b.parts.push_back(twoPad("R2", 15, 0, "SIG", "LONE"));
    b.parts.push_back(twoPad("R3", 20, 0, "POUR", "V5"));
    AIPcbRules::Rules rules;
    rules.layers = {layer(0, 0, {}, "POUR"), layer(1, 1, {"GND"}, ""), layer(2, 1, {"VCC", "V5"}, ""), layer(31, 0, {}, "")};
    AIPcbIntent::Intent intent;
    intent.criticalNets = {"SIG"};
    const detail::Nets nets = detail::buildNets(b, rules, &intent);
    // Nets are numbered as the pads are first met, part by part. The vectors below use the same
    // numbering, so reordering the parts above would shift them all.
    EXPECT_EQ(nets.names, (std::vector<std::string>{"GND", "VCC", "SIG", "V5", "LONE", "POUR"}));
    // GND, alone on its layer, and the poured net get 0.02. VCC and V5, which share layer 2, get
    // 0.3, the critical SIG 3.0 and the plain LONE 1.0.
    EXPECT_EQ(nets.weights, (std::vector<double>{0.02, 0.3, 3.0, 0.3, 1.0, 0.02}));
    EXPECT_EQ(nets.carried, (std::vector<bool>{true, true, false, true, false, true}));
    EXPECT_EQ(nets.routingDemand, (std::vector<bool>{false, false, true, false, true, false}));
    // Part 2 is R1: SIG has its other pin on R2 and V5 has its other pin on R3, so both nets are
    // listed.
    EXPECT_EQ(nets.partNets[2], (std::vector<int>{2, 3}));
    EXPECT_EQ(nets.partNets[3], (std::vector<int>{2})); // LONE has one pin
    EXPECT_TRUE(carriedByCopper(rules, "POUR"));
    EXPECT_TRUE(carriedByCopper(rules, "V5"));
    EXPECT_FALSE(carriedByCopper(rules, "SIG"));
    AIPcbRules::Rules unpoured;
    unpoured.layers = {layer(0, 0, {}, "")};
    EXPECT_FALSE(carriedByCopper(unpoured, "")); // no layer carries the unnamed net

    AIPcbMetrics::Board many;
    for (int i = 0; i < 33; ++i) many.parts.push_back(twoPad("R" + std::to_string(i), i * 3.0, 0, "BUS", ""));
    // BUS is on no layer of these rules, so it is its 33 pins, not copper, that take away the
    // routing demand.
    EXPECT_FALSE(detail::buildNets(many, rules, nullptr).routingDemand[0]);
}

TEST(PlacerNets, WireFromLinkEnds) {
    AIPcbMetrics::Board b;
    b.parts.push_back(boxPart("U1", 10, 10, -1, -1, 1, 1));
    b.parts.push_back(boxPart("R1", 20, 10, -1, -1, 1, 1));
    // The turn matters only for pads made from link ends, whose board positions have to be turned
    // back into the part's own frame.
    b.parts[1].rotation = 90;
    b.links.push_back({11, 10, 20, 13, "A", "U1", "R1"});
    b.links.push_back({11, 10, 14, 6, "A", "U1", "X7"}); // second end on no part: skipped
    b.links.push_back({9, 10, 20, 7, "B", "U1", "R1"});
    const double wire = routedWireMm(b, AIPcbRules::Rules{});
    // Net A runs from (11, 10) to (20, 13) and net B from (9, 10) to (20, 7). The end at (14, 6)
    // would lengthen A if it were counted.
    EXPECT_NEAR(wire, std::hypot(9, 3) + std::hypot(11, 3), 1e-9);
    EXPECT_TRUE(b.parts[0].pads.empty()); // the caller's board is not changed
    AIPcbMetrics::Board copy = b;
    detail::padsFromLinks(copy);
    ASSERT_EQ(copy.parts[0].pads.size(), 2u); // two link ends at (11, 10) on A make one pad
    EXPECT_EQ(copy.parts[0].pads[0].name, "~1");
    EXPECT_EQ(copy.parts[0].pads[1].name, "~2");
    EXPECT_NEAR(copy.parts[1].pads[0].dx, 3, 1e-12); // (0, 3) from the origin, turned back by 90 degrees
    EXPECT_NEAR(copy.parts[1].pads[0].dy, 0, 1e-12);
}

namespace {

// A chip of six pads in a row: the given nets, then unconnected pads.
Part chip(const std::string& ref, double x, double y, const std::vector<std::string>& nets) {
    Part p = BvTest::part(ref, x, y, -4, -2, 4, 2);
    // The pads stand 1 mm apart, from x = -2.5 for pad 1 to 2.5 for pad 6.
    for (std::size_t k = 0; k < 6; ++k)
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), k < nets.size() ? nets[k] : "", -2.5 + k, 1.5, 0.6, 0.6));
    return p;
}

// Declares the nets with their kinds but adds no parts. SIG, used by some tests, is not declared
// here and so has no kind.
AIPcbMetrics::Board rail() {
    AIPcbMetrics::Board b;
    for (const char* net : {"VCC", "V5", "GND"}) {
        b.nets.emplace_back();
        b.nets.back().name = net;
        b.nets.back().kind = std::string(net) == "GND" ? "ground" : "supply";
    }
    return b;
}

// Writes a pairing as capacitor pad, then served pad, such as "C3.2>U1.2", and keeps the order
// decouplingPairs returns.
std::vector<std::string> pairs(const AIPcbMetrics::Board& b, const AIPcbIntent::Intent& intent = {}) {
    std::vector<std::string> out;
    for (const Decoupling& d : decouplingPairs(b, AIPcbRules::Rules{}, intent))
        out.push_back(d.capacitor + "." + d.capacitorPad + ">" + d.served + "." + d.servedPad);
    return out;
}

} // namespace

TEST(PlacerDecoupling, WhichPartsAreDecouplingCapacitors) {
    struct Case {
        const char* ref;
        const char* footprint;
        const char* value;
        bool pairs;
    };
    // The size limit falls between 4.6u, accepted, and 4.7uF, refused. 4u7 still pairs, so it is
    // not read as 4.7. An empty value or a part number does not rule a capacitor out, but a bare
    // 100 does. The micro sign's literal is split before F because F is a hex digit and would be
    // taken into the escape.
    const Case cases[] = {
        {"C1", "", "100nF", true},        {"C1", "", "4.7\xC2\xB5" "F", false}, {"C1", "", "4.7uF", false},
        {"C1", "", "", true},             {"C1", "", "0.1 \xC2\xB5" "F", true}, {"C1", "", "GRM155R71C104", true},
        {"C1", "", "100", false},         {"C1", "", "4u7", true},             {"C1", "", "1m", false},
        {"C1", "", "4.6u", true},         {"C1", "", "1.2.3n", true},          {"CN1", "", "100nF", false},
        {"C_1", "", "100nF", true},       {"X1", "C_0402", "100nF", true},     {"X1", "CP_Radial", "100nF", true},
        {"X1", "my_capacitor", "100nF", true}, {"X1", "R_0402", "100nF", false}, {"c", "", "10p", true},
    };
    for (const Case& c : cases) {
        AIPcbMetrics::Board b = rail();
        b.parts.push_back(chip("U1", 0, 0, {"VCC"}));
        Part cap = twoPad(c.ref, 10, 0, "GND", "VCC");
        cap.footprint = c.footprint;
        cap.value = c.value;
        b.parts.push_back(cap);
        EXPECT_EQ(pairs(b).size(), c.pairs ? 1u : 0u) << c.ref << " " << c.footprint << " " << c.value;
    }
    AIPcbMetrics::Board b = rail();
    b.parts.push_back(chip("U1", 0, 0, {"VCC", "V5", "SIG"}));
    b.parts.push_back(twoPad("C1", 10, 0, "VCC", "V5"));  // between two supplies
    b.parts.push_back(twoPad("C2", 10, 5, "VCC", "SIG")); // supply and a signal
    b.parts.push_back(twoPad("C3", 10, 9, "GND", "V5"));
    // C3 has its ground on pad 1, so the pairing names its pad 2, the one on V5, and U1's V5 pin,
    // pad 2.
    EXPECT_EQ(pairs(b), (std::vector<std::string>{"C3.2>U1.2"}));
}

TEST(PlacerDecoupling, PairingSpreadsOverChipsAndPins) {
    AIPcbMetrics::Board b = rail();
    b.parts.push_back(chip("U1", 0, 0, {"VCC", "SIG", "VCC"}));
    b.parts.push_back(chip("U2", 20, 0, {"GND", "VCC", "", "VCC"}));
    // Added out of order to show that the result follows the numbers: C2 comes before C10, which a
    // plain text sort would reverse. They become parts 2 to 5.
    for (int i : {10, 2, 4, 3}) b.parts.push_back(twoPad("C" + std::to_string(i), 0, 10, "VCC", "GND"));
    // The capacitors alternate between the chips, and a chip's second one takes its next free VCC
    // pin: U1 offers pads 1 and 3, U2 pads 2 and 4.
    EXPECT_EQ(pairs(b), (std::vector<std::string>{"C2.1>U1.1", "C3.1>U2.2", "C4.1>U1.3", "C10.1>U2.4"}));

    // A capacitor of the chip's own sheet goes to it first, though the other chip is less served.
    b.parts[0].block = "MCU";
    b.parts[5].block = "MCU"; // C3
    EXPECT_EQ(pairs(b)[1], "C3.1>U1.3");

    // A rule ties C2 to U2; a tie to a chip off its rail leaves it unpaired.
    AIPcbIntent::Intent intent;
    intent.together.push_back({"t1", {"U2", "C2"}, 2.0, "", {"rule", "", false}});
    intent.together.push_back({"t2", {"U3", "C4"}, 2.0, "", {"contract", "", false}});
    intent.together.push_back({"t3", {"U1", "C10"}, 20.0, "", {"rule", "", false}}); // too far to tie
    intent.together.push_back({"t4", {"U1", "C3"}, 2.0, "", {"user", "", false}});   // not a rule
    b.parts.push_back(chip("U3", 40, 0, {"V5"}));
    // C2 follows its tie to U2 and C3 its sheet to U1. With one capacitor on each chip, C10 goes
    // to U1 and takes pad 3, as C3 holds pad 1. C4 drops out because U3 has no VCC pin.
    EXPECT_EQ(pairs(b, intent), (std::vector<std::string>{"C2.1>U2.2", "C3.1>U1.1", "C10.1>U1.3"}));
}

TEST(PlacerDecoupling, DistanceToTheNearestPinOnTheRail) {
    AIPcbMetrics::Board b = rail();
    b.parts.push_back(chip("U1", 0, 0, {"VCC", "", "", "", "", "VCC"}));
    b.parts.push_back(twoPad("C1", 6, 1.5, "VCC", "GND"));
    b.parts.push_back(twoPad("C2", 7, 1.5, "VCC", "GND"));
    const std::vector<Decoupling> d = decouplingPairs(b, AIPcbRules::Rules{}, AIPcbIntent::Intent{});
    ASSERT_EQ(d.size(), 2u);
    // Pins are handed out in turn, not by distance: C1 gets pad 1 though pad 6 is closer, which
    // leaves pad 6 for C2.
    EXPECT_EQ(d[0].servedPad, "1");
    EXPECT_EQ(d[1].servedPad, "6");
    EXPECT_EQ(d[0].net, "VCC");
    // C1's VCC pad is at x = 5.6 and pad 6 at 2.5, both at y = 1.5, so the distance is 3.1 mm; to
    // pad 1 it would be 8.1 mm.
    EXPECT_NEAR(d[0].distanceMm, 6 - 0.4 - 2.5, 1e-12); // to pad 6, nearer than the chosen pad 1
}
