/*
 * Checks detail::deriveIpcClass, which turns the electrical requirement on a net into a class
 * named "IPC " plus the net. From the net's base class it works out clearance from voltage, track
 * and via count from current, and width or pair gap from impedance, then stores the class and
 * assigns the net to it. The reasoning goes line by line into the requirement's `basis`. An empty
 * return means success; other text names the problem. Layers, stack-up and fab steer the outcome,
 * so tests set them before the call, and repeated calls on one Rules check that a class is updated
 * in place.
 */
#include "rules/pcb_rules.h"
#include "rules/pcb_rules_detail.h"

#include <gtest/gtest.h>

using namespace AIPcbRules;
using detail::deriveIpcClass;

namespace {

Layer layer(int id, int role = 0) {
    Layer l;
    l.id = id;
    l.role = role;
    return l;
}

// Layer 2 is a plane or a signal layer; as a signal layer it makes a current's width count on
// inner copper too.
Rules baseRules(bool innerSignal = false) {
    Rules r;
    r.classes = {NetClass{}};
    r.layers = {layer(0), layer(1, 1), layer(2, innerSignal ? 0 : 1), layer(31)};
    return r;
}

// Returns the stored entry, created on first use, so callers edit the requirement in place.
Requirement& need(Rules& r, const std::string& net) {
    Requirement& q = r.requirements[net];
    q.net = net;
    return q;
}

// Sets the height alone; dielectric constant and copper weights keep their defaults.
void stateStack(Rules& r, double heightMm) {
    r.stack.stated = true;
    r.stack.outerToPlaneMm = heightMm;
}

const NetClass* find(const Rules& r, const std::string& name) {
    for (const NetClass& c : r.classes)
        if (c.name == name) return &c;
    return nullptr;
}

// Worked through: 2 / (0.048 x 10^0.44) = 15.13, and 15.13^(1/0.725) is about 42.4 square mils.
// Over 1 oz copper, roughly 1.37 mil thick, that is 31 mil or 0.788 mm.
const char* kTwoAmpsOuter =
    "track 0.788 mm on outer layers — IPC-2221B 6.2: I = 0.048 x dT^0.44 x A^0.725 (outer layer), 2.00 A at 10 C rise "
    "in 1.0 oz copper";
const char* kCopperAssumed = "copper assumed 1.0 oz outer / 0.5 oz inner: set_stackup if it is not";
// By the inner-layer formula one such barrel carries about 0.7 to 0.8 A, so 2 A needs more than
// two vias and rounds up to three.
const char* kThreeVias =
    "3 via(s) of 0.30 mm drill at every layer change — IPC-2221B 6.2 as an inner conductor of the barrel's "
    "cross-section (0.30 mm drill, 20 um plating, 10 C rise)";

} // namespace

TEST(PcbRulesDerive, VoltageOnly) {
    Rules r = baseRules();
    Requirement& q = need(r, "VBUS");
    q.hasVoltage = true;
    q.voltageV = 48;
    ASSERT_EQ(deriveIpcClass(r, "VBUS"), "");
    const NetClass* c = find(r, "IPC VBUS");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->trackMm, 0.25);
    // The table's 0.6 wins over the base class's 0.2; track, via and drill stay as in the base,
    // since no current or impedance is stated.
    EXPECT_EQ(c->clearanceMm, 0.6);
    EXPECT_EQ(c->viaMm, 0.6);
    EXPECT_EQ(c->drillMm, 0.3);
    EXPECT_EQ(r.assignments.at("VBUS"), "IPC VBUS");
    EXPECT_EQ(r.requirements.at("VBUS").basis,
              std::vector<std::string>{
                  "clearance 0.600 mm to any other net — IPC-2221B Table 6-1, column B2 (outer, uncoated, sea level to "
                  "3050 m), 48 V peak between them (against ground; two rails further apart need more, and check_board "
                  "measures it)"});
    // Coated outer layers take the B4 column.
    r.stack.coated = true;
    ASSERT_EQ(deriveIpcClass(r, "VBUS"), "");
    EXPECT_EQ(find(r, "IPC VBUS")->clearanceMm, 0.2);  // the base class's 0.2 is above B4's 0.13
    EXPECT_EQ(r.classes.size(), 2u);                    // re-derived in place, not appended
}

TEST(PcbRulesDerive, CurrentOnOuterAndInnerLayers) {
    Rules outerOnly = baseRules(false);
    need(outerOnly, "VIN").currentA = 2;
    ASSERT_EQ(deriveIpcClass(outerOnly, "VIN"), "");
    EXPECT_EQ(outerOnly.requirements.at("VIN").basis,
              (std::vector<std::string>{kTwoAmpsOuter, kCopperAssumed, kThreeVias}));
    EXPECT_NEAR(find(outerOnly, "IPC VIN")->trackMm, 0.78819, 1e-5);

    Rules inner = baseRules(true);
    need(inner, "VIN").currentA = 2;
    ASSERT_EQ(deriveIpcClass(inner, "VIN"), "");
    EXPECT_EQ(inner.requirements.at("VIN").basis,
              (std::vector<std::string>{kTwoAmpsOuter,
                                        "track 4.101 mm on inner layers — IPC-2221B 6.2: I = 0.024 x dT^0.44 x A^0.725 "
                                        "(inner layer), 2.00 A at 10 C rise in 0.5 oz copper",
                                        kCopperAssumed, kThreeVias}));
    // The class takes the wider of the two. Half the constant needs 2^(1/0.725) = 2.6 times the
    // area, in copper half as thick: 0.788 x 2.6 x 2 = 4.10 mm.
    EXPECT_NEAR(find(inner, "IPC VIN")->trackMm, 4.10088, 1e-5);

    // Out of the charts: the outer line says so.
    Rules big = baseRules();
    // Leaving the charts is a remark in the basis line, not a failure: the return is still empty.
    need(big, "VMOT").currentA = 40;
    ASSERT_EQ(deriveIpcClass(big, "VMOT"), "");
    EXPECT_NE(big.requirements.at("VMOT").basis[0].find(" (OUT OF RANGE: above 35 A, past the charts; wider than 400 "
                                                        "mil (10 mm))"),
              std::string::npos);
}

TEST(PcbRulesDerive, StatedTrackWidth) {
    struct Case {
        double stated;
        double classTrack;
        const char* line;
    };
    // The stated width replaces the formula's, but the class does not go below its base track: 0.1
    // is reported as stated while the class keeps 0.25.
    const Case cases[] = {
        {0.5, 0.5,
         "track 0.500 mm as the person stated it (IPC-2152 or their fab), instead of IPC-2221's 0.788 mm — narrower "
         "than 2221's conservative figure"},
        {0.1, 0.25,
         "track 0.100 mm as the person stated it (IPC-2152 or their fab), instead of IPC-2221's 0.788 mm — narrower "
         "than 2221's conservative figure"},
        {1.0, 1.0, "track 1.000 mm as the person stated it (IPC-2152 or their fab), instead of IPC-2221's 0.788 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stated);
        Rules r = baseRules();
        Requirement& q = need(r, "VIN");
        q.currentA = 2;
        q.trackMm = c.stated;
        ASSERT_EQ(deriveIpcClass(r, "VIN"), "");
        const auto& basis = r.requirements.at("VIN").basis;
        // Outer width, copper assumption, stated width, vias: the index 2 below depends on this
        // order.
        ASSERT_EQ(basis.size(), 4u);
        EXPECT_EQ(basis[2], c.line);
        EXPECT_EQ(find(r, "IPC VIN")->trackMm, c.classTrack);
    }
}

TEST(PcbRulesDerive, ImpedanceTargets) {
    // No stack-up: the problem, the lines written before kept, nothing installed.
    Rules r = baseRules();
    Requirement& q = need(r, "CLK");
    q.currentA = 2;
    q.impedanceOhm = 50;
    EXPECT_EQ(deriveIpcClass(r, "CLK"),
              "an impedance needs the stack-up (set_stackup: er and outer_to_plane_mm at least): the width is computed "
              "from them, never guessed");
    EXPECT_EQ(r.requirements.at("CLK").basis, (std::vector<std::string>{kTwoAmpsOuter, kCopperAssumed, kThreeVias}));
    EXPECT_EQ(find(r, "IPC CLK"), nullptr);
    EXPECT_EQ(r.assignments.count("CLK"), 0u);

    // The current's width against the impedance's.
    stateStack(r, 0.2);
    // A current sets a minimum width, an impedance an exact one: 0.335 mm is too narrow for 2 A,
    // and widening it would miss 50 ohm.
    EXPECT_EQ(deriveIpcClass(r, "CLK"),
              "its current needs 0.788 mm but 50 ohm needs 0.335 mm on this stack-up: one of the two has to give (a "
              "thinner dielectric, or a different current), and that is the person's choice");

    // Without a current the impedance width replaces the class track, narrower or not.
    Rules z = baseRules();
    // Microstrip width at er 4.3: 5.98 x 0.1 / e^(50 x sqrt(5.71) / 87) = 0.1515, less 0.035 for
    // the copper, divided by 0.8, gives about 0.146 mm.
    stateStack(z, 0.1);
    need(z, "CLK").impedanceOhm = 50;
    ASSERT_EQ(deriveIpcClass(z, "CLK"), "");
    EXPECT_NEAR(find(z, "IPC CLK")->trackMm, 0.1459, 1e-4);
    const std::string& line = z.requirements.at("CLK").basis.at(0);
    // rfind from position 0 can match at the start alone, so this pins the prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(line.rfind("track 0.146 mm for 50 ohm on outer layers — width for 50 ohm by IPC-2141A surface microstrip", 0),
              0u)
        << line;

    // The same width under a coarser fab is a problem naming the fab.
    findFab("coarse", z.fab);
    // The width is not raised to the fab's limit, as that would miss the impedance.
    EXPECT_EQ(deriveIpcClass(z, "CLK"), "it needs a 0.146 mm track, under the coarse fab's 0.200 mm");
}

TEST(PcbRulesDerive, DifferentialTargets) {
    Rules r = baseRules();
    stateStack(r, 0.2);
    Requirement& q = need(r, "USB_DP");
    // The width stays at the class's 0.25, about 59 ohm for one line. A pair tends to twice that,
    // some 118 ohm, as the gap grows, so 150 is out of reach.
    q.diffImpedanceOhm = 150;
    q.pair = "USB_DM";
    EXPECT_EQ(deriveIpcClass(r, "USB_DP"),
              "no gap gives 150 ohm differential at 0.250 mm on this stack-up: state a single-ended target too, which "
              "sets the width");

    r.requirements["USB_DP"].diffImpedanceOhm = 90;
    ASSERT_EQ(deriveIpcClass(r, "USB_DP"), "");
    // 90 / 118.5 = 1 - 0.48 x e^(-0.96 x gap / 0.2) gives a gap of about 0.144 mm, which is
    // written back to the requirement.
    EXPECT_NEAR(r.requirements.at("USB_DP").gapMm, 0.1435, 1e-4);
    EXPECT_EQ(r.requirements.at("USB_DP").basis.at(0).rfind("pair gap 0.144 mm for 90 ohm differential — gap for 90 ohm "
                                                            "differential by IPC-2141A edge-coupled microstrip",
                                                            0),
              0u);
    // The partner joins the class named after the first net, without a requirement of its own.
    EXPECT_EQ(r.assignments.at("USB_DM"), "IPC USB_DP");

    // Reached, but only outside the formula's w/h fit: the gap is stored all the same.
    Rules wide = baseRules();
    // Width over height is 0.45 / 0.2 = 2.25. One line is about 40 ohm, so 60 differential is
    // below the limit of some 81 and has a gap.
    wide.classes[0].trackMm = 0.45;
    stateStack(wide, 0.2);
    Requirement& w = need(wide, "P");
    w.diffImpedanceOhm = 60;
    w.pair = "N";
    ASSERT_EQ(deriveIpcClass(wide, "P"), "");
    EXPECT_GT(wide.requirements.at("P").gapMm, 0.02);
}

TEST(PcbRulesDerive, BaseClass) {
    // The base is the net's class before it got its own, kept for later runs.
    Rules r = baseRules();
    NetClass wide;
    wide.name = "Wide";
    wide.trackMm = 0.6;
    r.classes.push_back(wide);
    r.assignments["VBUS"] = "IPC VBUS";  // already in its own class, no base recorded
    Requirement& q = need(r, "VBUS");
    q.hasVoltage = true;
    q.voltageV = 60;
    ASSERT_EQ(deriveIpcClass(r, "VBUS"), "");
    EXPECT_EQ(r.requirements.at("VBUS").className, "Default");
    EXPECT_EQ(find(r, "IPC VBUS")->trackMm, 0.25);

    r.assignments["VM"] = "Wide";
    need(r, "VM").hasVoltage = true;
    r.requirements["VM"].voltageV = 60;
    ASSERT_EQ(deriveIpcClass(r, "VM"), "");
    ASSERT_EQ(deriveIpcClass(r, "VM"), "");  // again: the same base, one class
    // The first run recorded Wide in `className`. By the second, the assignment already reads "IPC
    // VM", so it no longer tells the base.
    EXPECT_EQ(r.requirements.at("VM").className, "Wide");
    EXPECT_EQ(find(r, "IPC VM")->trackMm, 0.6);
    EXPECT_EQ(r.classes.size(), 4u);

    // Rules without any class start from "Default".
    Rules empty;
    // The built-in Default serves as the base without being added to `classes`, so the derived
    // class is the single entry.
    Requirement& e = need(empty, "HV");
    e.hasVoltage = true;
    e.voltageV = 400;
    ASSERT_EQ(deriveIpcClass(empty, "HV"), "");
    EXPECT_EQ(empty.requirements.at("HV").className, "Default");
    ASSERT_EQ(empty.classes.size(), 1u);
    EXPECT_EQ(empty.classes[0].name, "IPC HV");
    EXPECT_EQ(empty.classes[0].clearanceMm, 2.5);
}
