/*
 * Checks the rule set that propose() suggests for a board: the role, pour, direction and reason of
 * each layer, the stitching pitch, and the requirements read from net names. Boards are assembled
 * with the fixture's builders and often changed and proposed again, so that one difference
 * explains the change in the result. table() flattens the layers to text, which lets a single
 * comparison cover every layer and its reason. Requirements and classes are derived only when the
 * last argument of propose() is true.
 */
#include "rules/pcb_rules.h"

#include <gtest/gtest.h>

#include "pcb_rules_fixture.h"

using namespace AIPcbRules;
using namespace RulesFixture;

namespace {

// A part with `pads` pads all on `net`.
Part onNet(const std::string& ref, const std::string& net, int pads, double x = 0, double y = 0) {
    std::vector<Pad> list;
    // Pads sit 2 mm apart and are 0.5 mm wide, so they do not overlap. The proposal tests vary
    // only how many there are.
    for (int i = 0; i < pads; ++i) list.push_back(pad(std::to_string(i + 1), net, i * 2.0, 0, 0.5, 0.5));
    return part(ref, x, y, list);
}

// Uses the default fab and passes no classes or assignments, so the board states nothing of its
// own. Deriving is off unless a test asks for it.
Rules proposeFor(const Board& b, bool derive = false) { return propose(b, Fab{}, {}, {}, derive); }

// One line a layer: id, role, nets or pour, direction, reason.
std::string table(const Rules& r) {
    std::string s;
    for (const Layer& l : r.layers) {
        s += std::to_string(l.id) + (l.role == 1 ? " plane [" : " signal [");
        for (size_t i = 0; i < l.nets.size(); ++i) s += (i ? "," : "") + l.nets[i];
        // A layer without a direction holds a zero character, which is printed as "-" to keep it
        // out of the string.
        s += "] pour=" + l.pour + " dir=" + (l.direction ? std::string(1, l.direction) : std::string("-")) + " — " +
             l.why + "\n";
    }
    return s;
}

} // namespace

TEST(PcbRulesPropose, EmptyBoard) {
    Rules r = proposeFor(Board{}, true);
    ASSERT_EQ(r.classes.size(), 1u);
    EXPECT_EQ(r.classes[0].name, "Default");
    EXPECT_EQ(r.classes[0].viaMm, 0.6);
    // A board with nothing in it still gets one layer, id 0. With no ground net there is no pour
    // and so no stitching, even with deriving on.
    EXPECT_EQ(table(r), "0 signal [] pour= dir=h — outer layer: routed\n");
    EXPECT_EQ(r.stitchPitchMm, 0);
    EXPECT_TRUE(r.circuits.empty());
    EXPECT_TRUE(r.requirements.empty());
}

TEST(PcbRulesPropose, OneTwoAndThreeLayers) {
    Board b;
    b.nets = {net("GND", "ground")};
    b.copperLayers = 1;
    Rules one = proposeFor(b);
    EXPECT_EQ(table(one), "0 signal [] pour=GND dir=h — outer layer: routed, with GND poured in the gaps\n");
    // Ground is poured here too, but with a single copper layer there is no second side to stitch
    // it to.
    EXPECT_EQ(one.stitchPitchMm, 0);

    // The bottom layer has id 31 however few layers there are, so the second layer is 31 and not
    // 1.
    b.copperLayers = 2;
    Rules two = proposeFor(b);
    EXPECT_EQ(table(two),
              "0 signal [] pour=GND dir=h — a two-layer board has no plane; GND poured on both sides and stitched is its "
              "return path\n"
              "31 signal [] pour=GND dir=v — a two-layer board has no plane; GND poured on both sides and stitched is "
              "its return path\n");
    EXPECT_EQ(two.stitchPitchMm, 6.0);

    // No nets at all: the inner layer cannot become a ground plane and stays a signal layer.
    // Directions then alternate h, v, h over the three.
    Board bare;
    bare.copperLayers = 3;
    EXPECT_EQ(table(proposeFor(bare)),
              "0 signal [] pour= dir=h — outer layer: routed\n"
              "1 signal [] pour= dir=v — no ground net to make a plane of\n"
              "31 signal [] pour= dir=h — outer layer: routed\n");
}

TEST(PcbRulesPropose, FourLayers) {
    Board b;
    b.copperLayers = 4;
    b.nets = {net("GND", "ground"), net("+3V3", "supply")};
    // Five pads are enough for the supply to earn a plane of its own; the second half of this test
    // shows that two are not.
    b.parts = {onNet("U1", "+3V3", 5)};
    Rules r = proposeFor(b);
    EXPECT_EQ(table(r),
              "0 signal [] pour=GND dir=h — outer layer: routed, with GND poured in the gaps\n"
              "1 plane [GND] pour= dir=- — the top layer's signals return in the plane directly beneath them\n"
              "2 plane [+3V3] pour= dir=- — power reaches every part by a via instead of a trace\n"
              "31 signal [] pour=GND dir=v — outer layer: routed, with GND poured in the gaps\n");
    EXPECT_EQ(r.stitchPitchMm, 6.0);

    // Layer 2 is now routed and takes direction v, which pushes the bottom layer from v to h.
    // Directions alternate over signal layers only, and planes are skipped.
    b.parts = {onNet("U1", "+3V3", 2)};
    EXPECT_EQ(table(proposeFor(b)),
              "0 signal [] pour=GND dir=h — outer layer: routed, with GND poured in the gaps\n"
              "1 plane [GND] pour= dir=- — the top layer's signals return in the plane directly beneath them\n"
              "2 signal [] pour= dir=v — an inner signal layer\n"
              "31 signal [] pour=GND dir=h — outer layer: routed, with GND poured in the gaps\n");

    // Six supplies on 10, 8, 8, 5, 4 and 3 pads: the first four, equal counts in board order.
    Board s;
    s.copperLayers = 4;
    s.nets = {net("GND", "ground"), net("V3", "supply"), net("V8b", "supply"), net("V5", "supply"),
              net("V8a", "supply"), net("V10", "supply"), net("V4", "supply")};
    s.parts = {onNet("A", "V10", 10), onNet("B", "V8a", 8), onNet("C", "V8b", 8),
               onNet("D", "V5", 5),   onNet("E", "V4", 4),  onNet("F", "V3", 3)};
    Rules six = proposeFor(s);
    // V8b and V8a tie at 8 pads and keep the order of the net list, not the alphabet. V4 and V3
    // are left out, although V4 has 4 pads, because the plane is split between four rails at most.
    EXPECT_EQ(six.layers[2].nets, (std::vector<std::string>{"V10", "V8b", "V8a", "V5"}));
    EXPECT_EQ(six.layers[2].why,
              "power reaches every part by a via instead of a trace; split between the rails, each over the parts it "
              "feeds");
}

TEST(PcbRulesPropose, SixLayers) {
    Board b;
    b.copperLayers = 6;
    b.nets = {net("GND", "ground")};
    // Planes take 1 and 4, so the routed layers 0, 2, 3 and 31 get h, v, h and v.
    EXPECT_EQ(table(proposeFor(b)),
              "0 signal [] pour=GND dir=h — outer layer: routed, with GND poured in the gaps\n"
              "1 plane [GND] pour= dir=- — the top layer's signals return in the plane directly beneath them\n"
              "2 signal [] pour= dir=v — an inner signal layer\n"
              "3 signal [] pour= dir=h — an inner signal layer\n"
              "4 plane [GND] pour= dir=- — a second ground plane under the bottom layer's signals\n"
              "31 signal [] pour=GND dir=v — outer layer: routed, with GND poured in the gaps\n");
    // A request for 40 layers is cut to 32, whose ids then run from 0 to 31 without the usual jump
    // to the bottom layer.
    b.copperLayers = 40;
    Rules many = proposeFor(b);
    EXPECT_EQ(many.layers.size(), 32u);
    EXPECT_EQ(many.layers[30].id, 30);
    EXPECT_EQ(many.layers[31].id, 31);
}

TEST(PcbRulesPropose, LayersThatAlreadyCarryPours) {
    Board b;
    b.copperLayers = 4;
    b.nets = {net("GND", "ground"), net("+5V", "supply")};
    b.zones = {zone(1, "GND", 0, 0, 10, 10), zone(0, "+5V", 0, 0, 1, 1)};
    // Layer 1 has three tracks, but the one on GND is the pour's own net and does not count, nor
    // does the track on layer 0. That leaves two foreign tracks, few enough for it to stay a
    // plane.
    b.traces = {trace(1, "A", {{0, 0}, {1, 0}}, 0.2), trace(1, "B", {{0, 1}, {1, 1}}, 0.2),
                trace(1, "GND", {{0, 2}, {1, 2}}, 0.2), trace(0, "C", {{0, 2}, {1, 2}}, 0.2)};
    Rules r = proposeFor(b);
    // On an outer layer the existing pour is recorded as a pour, not as a plane, and it takes the
    // place of the ground pour proposed by default.
    EXPECT_EQ(r.layers[0].pour, "+5V");
    EXPECT_EQ(r.layers[0].why, "it already carries a +5V pour");
    EXPECT_EQ(r.layers[1].role, 1);
    EXPECT_EQ(r.layers[1].nets, std::vector<std::string>{"GND"});
    EXPECT_EQ(r.layers[1].why, "it already carries a pour of GND");

    // The third foreign track tips layer 1 from plane to signal. GND moves from the layer's nets
    // to its pour, and the layer gains a direction.
    b.traces.push_back(trace(1, "D", {{0, 3}, {1, 3}}, 0.2));
    Rules routed = proposeFor(b);
    EXPECT_EQ(routed.layers[1].role, 0);
    EXPECT_EQ(routed.layers[1].pour, "GND");
    EXPECT_EQ(routed.layers[1].direction, 'v');
    EXPECT_EQ(routed.layers[1].why,
              "it already carries a GND pour round 3 track(s) of other nets: routed, the pour in its gaps");

    // Removes that third track again, so that layer 1 is back to being a plane before more zones
    // are added.
    b.traces.pop_back();
    b.zones.push_back(zone(1, "+5V", 20, 20, 25, 25));
    b.zones.push_back(zone(1, "", 30, 30, 90, 90));  // no net: ignored
    Rules split = proposeFor(b);
    EXPECT_EQ(split.layers[1].nets, (std::vector<std::string>{"GND", "+5V"}));
    // The reason names the first net only and counts the others, while the nets list holds both.
    EXPECT_EQ(split.layers[1].why, "it already carries pours of GND and 1 more");
}

TEST(PcbRulesPropose, StatedClassesAndVoltages) {
    Board b;
    b.copperLayers = 2;
    // The second +48V entry is a duplicate. The rail must show up once in the circuits line and
    // have one requirement.
    b.nets = {net("GND", "ground"), net("+48V", "supply"), net("+30V", "supply"), net("-48V", "supply"),
              net("+48V", "supply")};
    std::vector<NetClass> seven;
    for (char c = 'A'; c <= 'G'; ++c) seven.push_back(netClass(std::string(1, c), 0.2, 0.2, 0.6, 0.3));
    // Seven classes are one more than the text spells out, hence "+1 more". Only GND has a class
    // assigned, yet the rails are reported under that class, A.
    Rules r = propose(b, Fab{}, seven, {{"GND", "A"}}, true);
    ASSERT_FALSE(r.circuits.empty());
    EXPECT_EQ(r.circuits[0],
              "no class proposed: the board states its own net classes (A, B, C, D, E, F +1 more); a layout keeps them "
              "— set_class / assign change them, with the person's approval");
    // Three rails state a voltage, but only the two at 48 V get a requirement; 30 V does not lead
    // to one.
    EXPECT_EQ(r.requirements.size(), 2u);
    const Requirement& hv = r.requirements.at("+48V");
    EXPECT_TRUE(hv.hasVoltage);
    EXPECT_EQ(hv.voltageV, 48);
    EXPECT_EQ(hv.why, "its name states 48 V");
    EXPECT_EQ(hv.className, "A");  // the class the board gives its rails
    EXPECT_EQ(r.circuits.at(1), "A: +30V, +48V, -48V — the class this board already gives its supply nets");
    EXPECT_EQ(hv.basis.size(), 1u);
    EXPECT_EQ(r.requirements.at("-48V").why, "its name states -48 V");
    // The board's own classes suppress the proposed ones, but a voltage requirement still installs
    // a derived class for its net.
    EXPECT_EQ(r.assignments.at("+48V"), "IPC +48V");
    EXPECT_EQ(r.assignments.at("-48V"), "IPC -48V");

    // Two classes fit in the text, so there is no count of further ones. Only the start is
    // compared, up to the semicolon.
    Rules two = propose(b, Fab{}, {seven[0], seven[1]}, {}, true);
    EXPECT_EQ(two.circuits[0].rfind("no class proposed: the board states its own net classes (A, B);", 0), 0u);

    // With deriving off the same board yields just the Default class, even though its net names
    // still state voltages.
    Rules plain = propose(b, Fab{}, {}, {}, false);
    EXPECT_TRUE(plain.circuits.empty());
    EXPECT_TRUE(plain.requirements.empty());
    EXPECT_EQ(plain.classes.size(), 1u);
}

// A voltage the proposal cannot meet is kept, and says why under its requirement.
TEST(PcbRulesPropose, VoltageThatCannotBeMet) {
    Board b;
    // The kind is signal and not supply, so the voltage is read from the name whatever the kind of
    // net.
    b.nets = {net("HV_400V", "signal")};
    Fab tight;
    tight.trackMm = 0.3;  // above the Default class's 0.25 mm track
    Rules r = propose(b, tight, {}, {}, true);
    const Requirement& q = r.requirements.at("HV_400V");
    ASSERT_EQ(q.basis.size(), 2u);
    // The derived class would use a 0.250 mm track, which this fab's 0.300 mm minimum rules out.
    // The line is added after the usual one, giving two.
    EXPECT_EQ(q.basis[1], "NOT MET: it needs a 0.250 mm track, under the standard fab's 0.300 mm");
    EXPECT_EQ(r.assignments.count("HV_400V"), 0u);  // no IPC class installed
}
