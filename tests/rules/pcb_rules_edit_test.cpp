/*
 * Checks how edits to a PCB rule set are judged and carried out. editProblem() looks at one edit
 * against a rule set and answers with refusal text, or with an empty string when the edit is
 * acceptable. apply() takes a whole list, works through it in order so that later edits build on
 * earlier ones, and writes the result to a separate rule set. The helpers fill in only the action
 * or the net, so a field that a case does not set keeps its "not stated" default. The refusal
 * texts are compared word for word, so a change of wording has to be made here as well.
 */
#include "rules/pcb_rules.h"

#include <gtest/gtest.h>

using namespace AIPcbRules;

namespace {

// Only layers 0 and 31 exist, so an edit to layer 1 names a layer the board lacks. Fab and
// stack-up stay at their defaults, and the stack-up counts as not stated until an edit gives it.
Rules twoLayerRules() {
    Rules r;
    r.classes = {NetClass{}};
    Layer top;
    top.id = 0;
    Layer bottom;
    bottom.id = 31;
    r.layers = {top, bottom};
    return r;
}

// Leaving the other fields alone matters: a case that then sets one field is refused for that
// field and not for some other.
Edit edit(const std::string& action) {
    Edit e;
    e.action = action;
    return e;
}

Edit requirement(const std::string& net) {
    Edit e = edit("set_requirement");
    e.net = net;
    return e;
}

} // namespace

TEST(PcbRulesEdit, ActionNames) {
    // The order is part of the check, since the refusal of an unknown action lists the names in
    // this same order.
    EXPECT_EQ(actions(), (std::vector<std::string>{"set_fab", "set_class", "assign", "set_layer", "set_vias", "set_grid",
                                                   "set_stackup", "set_requirement", "set_ipc"}));
}

TEST(PcbRulesEdit, RefusalTexts) {
    Rules r = twoLayerRules();
    // A carried net follows its own path through set_requirement: it must be given a current or a
    // temperature rise.
    r.carried["VMOT"] = 12;
    // VIN starts with 3 A on record, so a track width for it already has a current to belong to.
    Requirement threeAmps;
    threeAmps.currentA = 3;
    r.requirements["VIN"] = threeAmps;

    struct Case {
        Edit e;
        std::string problem;
    };
    std::vector<Case> cases;
    // The edit is taken by value, so each case keeps a snapshot and the caller can go on changing
    // the same variable for the next case.
    auto add = [&cases](Edit e, std::string p) { cases.push_back({std::move(e), std::move(p)}); };

    add(edit("grow"), "\"grow\" is not an action; use one of set_fab, set_class, assign, set_layer, set_vias, set_grid, "
                      "set_stackup, set_requirement, set_ipc");
    Edit fab = edit("set_fab");
    fab.name = "Fine";
    add(fab, "no fab profile is called \"Fine\"; the profiles are standard, fine and coarse");
    Edit c = edit("set_class");
    c.netClass.name = "";
    add(c, "a class needs a name");
    // Starts again from a default class, so that the zero clearance is the only thing wrong with
    // it.
    c.netClass = NetClass{};
    c.netClass.name = "Thin";
    c.netClass.clearanceMm = 0;
    add(c, "class \"Thin\" needs a track width and a clearance above zero");
    c.netClass = NetClass{};
    c.netClass.name = "Thin";
    c.netClass.drillMm = -1;
    add(c, "class \"Thin\" needs a via diameter and drill above zero");
    // With a valid drill the check moves on to the ring. Via and drill are both 0.3 mm, which
    // shows that equality is refused and not just a drill larger than its via.
    c.netClass.drillMm = 0.3;
    c.netClass.viaMm = 0.3;
    add(c, "class \"Thin\": a via 0.30 mm across cannot have a 0.30 mm drill — there would be no copper ring");
    Edit a = edit("assign");
    add(a, "assign needs the net");
    // The net is checked before the class, so it has to be present before the unknown class is
    // reported.
    a.net = "SDA";
    a.name = "I2C";
    add(a, "there is no class \"I2C\" to assign SDA to; add it with set_class first");
    Edit l = edit("set_layer");
    l.layer = 1;
    add(l, "In1.Cu is not a copper layer of this board");
    // The layer now exists, and the next thing refused is the role, which is still empty.
    l.layer = 31;
    add(l, "a layer's role is \"signal\" or \"plane\", not \"\"");
    l.role = "plane";
    add(l, "a plane needs the net it carries (or the rails it is split between)");
    l.role = "signal";
    l.nets = {"GND"};
    add(l, "a signal layer carries no plane nets; name the fill as `pour` instead");
    // Clearing the nets makes the signal layer valid again, so the bad direction is what gets
    // reported.
    l.nets.clear();
    l.direction = "x";
    add(l, "direction is \"h\", \"v\" or empty");
    Edit v = edit("set_vias");
    // A set_vias edit that states nothing is refused, whereas an empty set_stackup is accepted in
    // EditsThatPass.
    add(v, "set_vias changes nothing: name via_in_pad, fanout_max_mm, stitch_pitch_mm or fence_pitch_mm");
    v.viaInPad = 2;
    add(v, "via_in_pad is 0 or 1");
    // Back to -1, which reads as not stated. Without this reset the next case would still be
    // refused for via_in_pad; the same pattern repeats below.
    v.viaInPad = -1;
    v.fanoutMaxMm = 10.5;
    add(v, "a fanout stub over 10 mm is a trace, not a fanout");
    v.fanoutMaxMm = -1;
    v.stitchPitchMm = 0.5;
    add(v, "stitching closer than 1 mm apart would crowd out everything else");
    v.stitchPitchMm = -1;
    v.fencePitchMm = 0.7;
    add(v, "a via fence closer than 0.8 mm puts drill walls on top of each other");
    Edit g = edit("set_grid");
    g.gridMm = 0.04;
    add(g, "a routing grid finer than 0.05 mm costs more than it resolves");
    // For the grid -1 is not a "not stated" marker: it gets the same refusal as 0.04, while
    // exactly 0 passes in EditsThatPass.
    g.gridMm = -1;
    add(g, "a routing grid finer than 0.05 mm costs more than it resolves");
    g.gridMm = 1.5;
    add(g, "a routing grid coarser than 1 mm cannot reach fine-pitch pads");
    Edit s = edit("set_stackup");
    s.er = 13;
    add(s, "er is between 1 and 12 (FR-4 is about 4.2-4.6)");
    s.er = -1;
    s.planeToPlaneMm = 0.02;
    add(s, "a dielectric is between 0.03 and 5 mm thick");
    s.planeToPlaneMm = -1;
    s.innerOz = 7;
    add(s, "copper is between 0.25 and 6 oz");
    Edit i = edit("set_ipc");
    i.ipcClass = 4;
    add(i, "IPC-6012 class is 1, 2 or 3");
    // Here 0 is the unstated value and -1 is refused, the reverse of the via and stack-up fields.
    // The next case relies on this when it sets 0 to get past the class check.
    i.ipcClass = -1;
    add(i, "IPC-6012 class is 1, 2 or 3");
    i.ipcClass = 0;
    i.level = 'D';
    add(i, "IPC-2221B producibility level is A, B or C");
    // A lower-case letter is accepted for the level, so the refusal moves on to the density.
    i.level = 'b';
    i.density = 'x';
    add(i, "IPC-7351B density level is M, N or L");

    add(requirement(""), "set_requirement needs a net");
    add(requirement("VMOT"), "VMOT is carried in copper area: state its current (current_a) or the rise allowed (rise_c)");
    // Naming a current of 101 A satisfies the demand for a carried net, and only then is the 100 A
    // ceiling applied.
    Edit q = requirement("VMOT");
    q.currentA = 101;
    add(q, "over 100 A is a busbar, not a track");
    q.currentA = 20;
    q.riseC = 4;
    add(q, "a temperature rise between 5 and 100 C");
    add(requirement("X"), "set_requirement needs a current, a voltage or an impedance — what the person stated");
    q = requirement("X");
    q.trackMm = 1;
    add(q, "track_mm is the width for a stated current: give current_a with it");
    q = requirement("VIN");
    q.trackMm = 1;  // VIN states 3 A already: the track passes that test, but nothing is stated
    add(q, "set_requirement needs a current, a voltage or an impedance — what the person stated");
    q = requirement("X");
    // The same ceiling holds for a net that is not carried, and fractions count: 100.5 is already
    // too much.
    q.currentA = 100.5;
    add(q, "over 100 A is a busbar, not a track");
    q.currentA = 1;
    q.riseC = 101;
    add(q, "a temperature rise between 5 and 100 C");
    q = requirement("X");
    q.hasVoltage = true;
    // The size of the voltage is judged without its sign, so -10001 V is over the 10 kV limit just
    // as +10001 V would be.
    q.voltageV = -10001;
    add(q, "over 10 kV is not a PCB clearance question");
    q = requirement("X");
    q.impedanceOhm = 19;
    add(q, "a single-ended impedance between 20 and 150 ohm");
    q = requirement("X");
    // The three checks on a differential impedance run in order: 201 fails the range, 90 passes it
    // but lacks the pair, and with the pair named the unstated stack-up is what remains.
    q.diffImpedanceOhm = 201;
    add(q, "a differential impedance between 50 and 200 ohm");
    q.diffImpedanceOhm = 90;
    add(q, "a differential impedance needs the pair's other net (pair)");
    q.pair = "Y";
    add(q, "an impedance needs the stack-up (set_stackup: er and outer_to_plane_mm at least): the width is computed "
           "from them, never guessed");

    // Every case is judged against the same rule set, so the cases do not affect each other. The
    // trace names the action and the expected text, which tells apart cases built from one
    // variable.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.e.action + " " + k.problem);
        EXPECT_EQ(editProblem(r, k.e), k.problem);
    }
}

// Mostly values that sit exactly on a limit, to show that the limits themselves are allowed.
TEST(PcbRulesEdit, EditsThatPass) {
    Rules r = twoLayerRules();
    r.carried["VMOT"] = 12;
    Requirement threeAmps;
    threeAmps.currentA = 3;
    r.requirements["VIN"] = threeAmps;
    std::vector<Edit> ok;
    Edit g = edit("set_grid");
    // 0 is accepted although 0.04 is too fine, so the lower limit applies only to grids above
    // zero. Both ends, 0.05 and 1, are included.
    g.gridMm = 0;
    ok.push_back(g);
    g.gridMm = 0.05;
    ok.push_back(g);
    g.gridMm = 1;
    ok.push_back(g);
    Edit v = edit("set_vias");
    // A fanout of 0 is a stated value, unlike -1, so the edit counts as changing something.
    v.fanoutMaxMm = 0;
    ok.push_back(v);
    ok.push_back(edit("set_stackup"));
    Edit i = edit("set_ipc");
    i.ipcClass = 3;
    i.level = 'a';
    i.density = 'l';
    ok.push_back(i);
    Edit q = requirement("VMOT");
    // For a carried net either a current or a rise is enough on its own; the next edit gives only
    // the rise, at its lower limit of 5.
    q.currentA = 20;
    ok.push_back(q);
    q = requirement("VMOT");
    q.riseC = 5;
    ok.push_back(q);
    q = requirement("X");
    q.currentA = 100;
    q.riseC = 100;
    ok.push_back(q);
    q = requirement("X");
    q.hasVoltage = true;
    q.voltageV = 10000;
    ok.push_back(q);
    q = requirement("VIN");
    // The width leans on the 3 A that VIN already has, and the voltage supplies the stated value
    // that a width alone does not count as.
    q.trackMm = 1;
    q.hasVoltage = true;
    q.voltageV = 12;
    ok.push_back(q);
    for (size_t n = 0; n < ok.size(); ++n) EXPECT_EQ(editProblem(r, ok[n]), "") << "edit " << n;

    // The same width and voltage for a net with no stated current.
    q.net = "OTHER";
    // The edit is unchanged except for its net. OTHER has no current on record, so the width has
    // nothing to belong to and the edit is refused.
    EXPECT_EQ(editProblem(r, q), "track_mm is the width for a stated current: give current_a with it");
}

TEST(PcbRulesEdit, ApplyIsAllOrNothing) {
    Rules r = twoLayerRules();
    Rules out;
    // A marker value that none of the edits would produce. If it survives the refused call, the
    // output was not written at all.
    out.gridMm = 0.77;

    Edit grid = edit("set_grid");
    grid.gridMm = 0.1;
    Edit fab = edit("set_fab");
    fab.name = "fine";
    Edit bad = edit("set_grid");
    bad.gridMm = 1.5;
    // The first two edits are fine by themselves, yet neither reaches the output. The text counts
    // edits from 1 and puts the refusal between the edit's name and the closing sentence.
    EXPECT_EQ(apply(r, {grid, fab, bad}, out, true),
              "edit 3 (set_grid): a routing grid coarser than 1 mm cannot reach fine-pitch pads. Nothing was changed.");
    EXPECT_EQ(out.gridMm, 0.77);
    EXPECT_EQ(out.fab.name, "standard");

    // Without validation every edit applies as it comes.
    EXPECT_EQ(apply(r, {grid, fab, bad}, out, false), "");
    // Both grid edits ran in list order, 0.1 and then 1.5, so the last one stands.
    EXPECT_EQ(out.gridMm, 1.5);
    EXPECT_EQ(out.fab.name, "fine");

    // An empty list still fills the output: it becomes a copy of the input and not a default rule
    // set.
    Rules copy;
    EXPECT_EQ(apply(r, {}, copy, true), "");
    EXPECT_EQ(describe(copy), describe(r));
    EXPECT_EQ(copy.layers.size(), 2u);
}

TEST(PcbRulesEdit, ClassesAssignmentsLayersAndVias) {
    Rules r = twoLayerRules();
    r.classes.push_back(NetClass{});
    r.classes[1].name = "Wide";
    // Now there are three classes, Default, Wide and Wide, to see what an edit does when a name
    // occurs twice.
    r.classes.push_back(r.classes[1]);
    r.derivedClasses = {"Wide"};
    r.derivedNets = {"SDA"};

    Edit wide = edit("set_class");
    wide.netClass.name = "Wide";
    wide.netClass.trackMm = 0.5;
    Edit i2c = edit("set_class");
    i2c.netClass.name = "I2C";
    i2c.netClass.trackMm = 0.15;
    // Two edits for one new name. The first appends I2C with 0.15 and the second must find and
    // overwrite it with 0.18, giving 3 + 1 = 4 classes.
    Edit i2cAgain = i2c;
    i2cAgain.netClass.trackMm = 0.18;
    Edit assign = edit("assign");
    assign.net = "SDA";
    assign.name = "I2C";  // defined earlier in the same list
    Edit layer = edit("set_layer");
    layer.layer = 31;
    layer.role = "plane";
    layer.nets = {"GND"};
    // A pour has no meaning on a plane, and the checks below expect it to be dropped without a
    // refusal.
    layer.pour = "ignored";
    layer.direction = "v";
    Edit top = edit("set_layer");
    top.layer = 0;
    top.role = "signal";
    top.pour = "GND";
    top.why = "poured";
    Edit vias = edit("set_vias");
    vias.viaInPad = 1;
    vias.stitchPitchMm = 5;

    Rules out;
    ASSERT_EQ(apply(r, {wide, i2c, i2cAgain, assign, layer, top, vias}, out, true), "");
    ASSERT_EQ(out.classes.size(), 4u);
    EXPECT_EQ(out.classes[1].trackMm, 0.5);
    EXPECT_EQ(out.classes[2].trackMm, 0.5);  // both classes of that name
    EXPECT_EQ(out.classes[3].name, "I2C");   // appended once, replaced in place
    EXPECT_EQ(out.classes[3].trackMm, 0.18);
    // Setting a class by hand moves its name from the derived set to the stated one. Assigning SDA
    // likewise takes that net out of the derived nets.
    EXPECT_EQ(out.derivedClasses, std::set<std::string>{});
    EXPECT_EQ(out.statedClasses, (std::set<std::string>{"I2C", "Wide"}));
    EXPECT_EQ(out.assignments.at("SDA"), "I2C");
    EXPECT_TRUE(out.derivedNets.empty());
    const Layer* b = out.layer(31);
    EXPECT_EQ(b->role, 1);
    EXPECT_EQ(b->nets, std::vector<std::string>{"GND"});
    EXPECT_EQ(b->pour, "");
    EXPECT_EQ(b->direction, 'v');
    // The edit gave no reason, so a fixed text is filled in; the top layer keeps the reason it was
    // given.
    EXPECT_EQ(b->why, "set by hand");
    EXPECT_EQ(out.layer(0)->pour, "GND");
    EXPECT_EQ(out.layer(0)->why, "poured");
    EXPECT_TRUE(out.viaInPad);
    EXPECT_EQ(out.stitchPitchMm, 5);
    // The via edit left the fanout unstated, so the earlier value stays.
    EXPECT_EQ(out.fanoutMaxMm, 1.0);

    Edit ipc = edit("set_ipc");
    ipc.level = 'c';
    ipc.density = 'm';
    // The same object is input and output, so apply() must work when the two alias. The letters
    // arrive in lower case and are stored as capitals, and the unstated class remains 2.
    ASSERT_EQ(apply(out, {ipc}, out, true), "");
    EXPECT_EQ(out.ipcClass, 2);
    EXPECT_EQ(out.ipcLevel, 'C');
    EXPECT_EQ(out.ipcDensity, 'M');
}

TEST(PcbRulesEdit, RequirementsAccumulateAndDerive) {
    Rules r = twoLayerRules();
    Edit volts = requirement("VBUS");
    volts.hasVoltage = true;
    volts.voltageV = 48;
    volts.why = "stated";
    Edit amps = requirement("VBUS");
    amps.currentA = 2;
    Rules out;
    // Two edits for one net merge into one requirement. The second states no voltage and no
    // reason, and so must not wipe what the first one recorded.
    ASSERT_EQ(apply(r, {volts, amps}, out, true), "");
    const Requirement& q = out.requirements.at("VBUS");
    EXPECT_EQ(q.net, "VBUS");
    EXPECT_TRUE(q.hasVoltage);
    EXPECT_EQ(q.currentA, 2);
    EXPECT_EQ(q.why, "stated");
    // The requirement still names Default, while the net itself is assigned to the new class
    // derived for it.
    EXPECT_EQ(q.className, "Default");
    EXPECT_EQ(out.assignments.at("VBUS"), "IPC VBUS");
    ASSERT_EQ(out.classes.size(), 2u);
    // One derived class answers both edits: the width comes from the 2 A and the clearance from
    // the 48 V. The width is computed, hence the tolerance.
    EXPECT_NEAR(out.classes[1].trackMm, 0.78819, 1e-5);
    EXPECT_EQ(out.classes[1].clearanceMm, 0.6);

    // A carried net is merged without any derivation.
    r.carried["VMOT"] = 10;
    Edit carried = requirement("VMOT");
    carried.currentA = 20;
    // The output is rebuilt from r, so the VBUS class of the previous call is gone and the count
    // below drops to the single Default class.
    ASSERT_EQ(apply(r, {carried}, out, true), "");
    EXPECT_EQ(out.requirements.at("VMOT").currentA, 20);
    EXPECT_TRUE(out.requirements.at("VMOT").basis.empty());
    EXPECT_EQ(out.classes.size(), 1u);

    // A requirement the rules cannot meet refuses the list when validating.
    Edit ohms = requirement("CLK");
    ohms.impedanceOhm = 50;
    // The voltage edit alone would pass. The impedance edit fails because no stack-up was stated,
    // and it takes the whole list down with it.
    EXPECT_EQ(apply(r, {volts, ohms}, out, true),
              "edit 2 (set_requirement): an impedance needs the stack-up (set_stackup: er and outer_to_plane_mm at "
              "least): the width is computed from them, never guessed. Nothing was changed.");
}

TEST(PcbRulesEdit, StackupEditRederivesAndKeepsProblems) {
    Rules r = twoLayerRules();
    Edit stack = edit("set_stackup");
    stack.er = 4.3;
    stack.outerToPlaneMm = 0.2;
    Edit ohms = requirement("CLK");
    ohms.impedanceOhm = 50;
    Rules out;
    // The stack-up comes first so that it is in place when the impedance is judged. With the
    // impedance leading, the list would be refused as in the test above.
    ASSERT_EQ(apply(r, {stack, ohms}, out, true), "");
    EXPECT_TRUE(out.stack.stated);
    EXPECT_NEAR(out.classes.back().trackMm, 0.3353, 1e-4);

    // A thicker dielectric asks for a wider 50 ohm track; the class follows the new stack-up.
    Edit thicker = edit("set_stackup");
    // Only the thickness is stated; er stays at the 4.3 already held in out. Doubling the height
    // from 0.2 to 0.4 mm should take the width from about 0.34 to above 0.6 mm.
    thicker.outerToPlaneMm = 0.4;
    Rules wider;
    ASSERT_EQ(apply(out, {thicker}, wider, true), "");
    EXPECT_GT(wider.classes.back().trackMm, 0.6);

    // A stack-up under which the requirement no longer holds keeps the edit and shows why.
    Edit amps = requirement("CLK");
    // This current merges into the same CLK requirement, beside the 50 ohm stated earlier.
    amps.currentA = 0.1;
    ASSERT_EQ(apply(out, {amps}, out, true), "");
    Edit thin = edit("set_stackup");
    thin.outerToPlaneMm = 0.03;  // 50 ohm then needs a track narrower than the fab's least
    Rules kept;
    // 0.03 mm is the thinnest dielectric allowed, so the edit itself is valid. Although validation
    // is on, the older requirement it breaks does not refuse it; a new requirement that cannot be
    // met would.
    ASSERT_EQ(apply(out, {thin}, kept, true), "");
    EXPECT_EQ(kept.stack.outerToPlaneMm, 0.03);
    const std::vector<std::string>& basis = kept.requirements.at("CLK").basis;
    ASSERT_FALSE(basis.empty());
    // The failure is the last line of the basis, and rfind with position 0 makes this a prefix
    // test.
    EXPECT_EQ(basis.back().rfind("NOT MET: ", 0), 0u) << basis.back();
}
