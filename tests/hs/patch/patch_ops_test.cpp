/*
 * Checks the patch operations end to end: how each operation is named, described, validated,
 * hashed, applied to a copy of a design and tested for copper clearance. The tests build single
 * operations through op(), wrap them with patchOf() and hand them to the library functions
 * together with small hand-made designs. Large tables pair an operation with the exact text
 * expected, so wording and problem order are part of what is tested. Quantities go in as metres,
 * seconds and volts, while the messages show millimetres and picoseconds. A last test feeds random
 * operations, valid or not, through the same chain.
 */
#include "hs/patch/patch.h"
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/emc.h"
#include "hs/json/json.h"
#include "hs/protocols.h"
#include "hs/revision.h"
#include "support/hs_builders.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using K = HS::PatchOp::Kind;
using HS::PatchOp;
using BvTest::hsClass;
using BvTest::hsNet;
using BvTest::hsSegment;
using BvTest::hsStraightNet;

// NaN stands for a figure that was not given, which is different from zero. Since NaN never equals
// itself, the tests look for it with std::isnan and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills only the six common fields. The constraint, interface and rail parts keep their defaults,
// so tests that need them set them on the returned operation. Callers pass -1, an empty string or
// kNaN for a field the kind does not use.
PatchOp op(K k, const std::string& target, int layer, const std::string& field, double value, const std::string& text) {
    return PatchOp::make(k, target, layer, field, value, text);
}

// Takes the list by value and moves it in. Id, title, base revision and state stay at their
// defaults, so a test that depends on one of them has to set it afterwards.
HS::Patch patchOf(std::vector<PatchOp> ops) {
    HS::Patch p;
    p.ops = std::move(ops);
    return p;
}

TEST(HsPatchOps, IdsStatesAndKinds) {
    EXPECT_STREQ(HS::opKindId(K::SetFabTolerance), "set_fab_tolerance");
    // The valid kinds are 0 to 15, so 16 is the first value past the end. It must give "?" and not
    // a null pointer or a read outside a table.
    EXPECT_STREQ(HS::opKindId(static_cast<K>(16)), "?");
    K k = K::TuneLength;
    // Lookup is case-sensitive, and a failed lookup must leave the output argument alone. That is
    // why k starts as TuneLength and is checked again on the next line.
    EXPECT_FALSE(HS::opKindFromId("Set_class_width", k));
    EXPECT_EQ(k, K::TuneLength);
    EXPECT_STREQ(HS::patchStateId(HS::Patch::State::RolledBack), "rolled_back");
    EXPECT_STREQ(HS::patchStateName(HS::Patch::State::RolledBack), "Rolled back");
    EXPECT_STREQ(HS::patchStateId(static_cast<HS::Patch::State>(7)), "?");
    EXPECT_STREQ(HS::patchStateName(static_cast<HS::Patch::State>(7)), "?");
    // The total of two, together with the two named checks after the loop, proves that the other
    // fourteen kinds are not geometric. A new kind means raising the loop bound, and the total too
    // if it changes copper.
    int geometric = 0;
    for (int v = 0; v < 16; ++v) {
        const PatchOp o = op(static_cast<K>(v), "", -1, "", kNaN, "");
        EXPECT_TRUE(o.electrical());
        geometric += o.geometric() ? 1 : 0;
    }
    EXPECT_EQ(geometric, 2);
    EXPECT_TRUE(op(K::SetTrackWidth, "", -1, "", kNaN, "").geometric());
    EXPECT_TRUE(op(K::TuneLength, "", -1, "", kNaN, "").geometric());

    const PatchOp made = op(K::SetTrackWidth, "CLK", -1, "", 0.2e-3, "");
    // The copy must carry the defaults of the nested parts as well. An unset rail voltage stays
    // NaN, while the lower band edge has a real default of 1e5.
    const PatchOp copy = made;
    EXPECT_EQ(copy.layer, -1);
    EXPECT_TRUE(copy.constraint.id.empty() && copy.interface.id.empty() && copy.rail.net.empty());
    EXPECT_TRUE(std::isnan(copy.rail.voltage));
    EXPECT_EQ(copy.rail.bandLow, 1e5);
    EXPECT_TRUE(std::isnan(op(K::AddPair, "A", -1, "", kNaN, "B").value));
}

TEST(HsPatchOps, Describe) {
    // Three variants of one rail show that a figure still at NaN is left out of the text. With all
    // of them unset only "Rail VDD:" remains.
    HS::PatchOp rail = op(K::SetRail, "VDD", -1, "", kNaN, "");
    rail.rail.net = "VDD";
    rail.rail.ripple = 5;
    HS::PatchOp bare = rail;
    bare.rail.ripple = kNaN;
    HS::PatchOp full = rail;
    full.rail.voltage = 1.2;
    full.rail.transient = 2;
    full.rail.dc = 0.5;
    HS::PatchOp iface = op(K::SetInterface, "u1", -1, "", kNaN, "");
    iface.interface.id = "u1";
    iface.interface.name = "USB";
    iface.interface.profile = "usb2-hs";
    // The variant is deliberately one the profile does not have. The description then falls back
    // to the name of the profile's first variant, whereas an unknown profile is printed by its raw
    // id, as in "profile zz".
    iface.interface.variant = "nothing-such";
    iface.interface.pairs = {"DP / DN"};
    const HS::Protocols::Profile* usb = HS::Protocols::profile("usb2-hs");
    ASSERT_NE(usb, nullptr);
    HS::PatchOp unknownProfile = iface;
    unknownProfile.interface.profile = "zz";
    HS::PatchOp constraint = op(K::AddConstraint, "", -1, "", kNaN, "");
    constraint.constraint = BvTest::hsConstraint(HS::ConstraintType::Length, HS::ScopeKind::Net, "CLK", "m", kNaN, 0.025);

    struct Case {
        PatchOp op;
        std::string text;
    };
    // Each row fixes the unit and the rounding for one kind or field. A width of 0.15e-3 m reads
    // "0.150 mm", and 5e-11 s reads "50 ps". Via counts round halves away from zero, so 2.5 gives
    // 3 and -2.5 gives -3, and 1e300 is clamped to 2147483647 because converting it straight to
    // int would be undefined. Layer 0 reads F.Cu, 2 reads In2.Cu, and -1 means every layer.
    const Case cases[] = {
        {op(K::SetClassWidth, "HS", 0, "", 0.15e-3, ""), "Class 'HS': track width 0.150 mm on F.Cu"},
        {op(K::SetTrackWidth, "CLK", -1, "", 0.2e-3, ""), "Routed copper of CLK: width 0.200 mm on every layer"},
        {op(K::TuneLength, "CLK", -1, "", 2.5e-3, ""), "Add 2.500 mm to CLK (meanders)"},
        {op(K::SetFabTolerance, "", -1, "er_pct", 10, ""), "Fab tolerance er: +-10.0 %"},
        {rail, "Rail VDD:, ripple 5.0 %"},
        {bare, "Rail VDD:"},
        {full, "Rail VDD: 1.20 V, ripple 5.0 %, load step 2.00 A, current 0.50 A"},
        {op(K::SetClassGap, "HS", 2, "", 0.1e-3, ""), "Class 'HS': pair gap 0.100 mm on In2.Cu"},
        {op(K::SetClassRule, "HS", -1, "z0", 50, ""), "Class 'HS': z0 = 50.0 ohm"},
        {op(K::SetClassRule, "HS", -1, "max_skew", 1e-4, ""), "Class 'HS': max_skew = 0.100 mm"},
        {op(K::SetClassRule, "HS", -1, "rise_time", 5e-11, ""), "Class 'HS': rise_time = 50 ps"},
        {op(K::SetClassRule, "HS", -1, "min_coupling", 80, ""), "Class 'HS': min_coupling = 80 %"},
        {op(K::SetClassRule, "HS", -1, "frequency", 1e9, ""), "Class 'HS': frequency = 1 GHz"},
        {op(K::SetClassRule, "HS", -1, "swing", 0.4, ""), "Class 'HS': swing = 0.40 V"},
        {op(K::SetClassRule, "HS", -1, "max_vias", 2.5, ""), "Class 'HS': max_vias = 3"},
        {op(K::SetClassRule, "HS", -1, "max_vias", -2.5, ""), "Class 'HS': max_vias = -3"},
        {op(K::SetClassRule, "HS", -1, "max_vias", 1e300, ""), "Class 'HS': max_vias = 2147483647"},
        {op(K::SetClassRule, "HS", -1, "hard", 0, ""), "Class 'HS': hard = soft"},
        {op(K::SetClassRule, "HS", -1, "other", 1.23456, ""), "Class 'HS': other = 1.235"},
        {op(K::AssignNetClass, "CLK", -1, "", kNaN, "HS"), "Net CLK into class 'HS'"},
        {op(K::AddPair, "DP", -1, "", kNaN, "DN"), "Declare DP / DN a differential pair"},
        {op(K::AddGroup, "G", -1, "time", 2e-11, "A,B"), "Length group 'G' (A,B), tolerance 20 ps (in time)"},
        {op(K::AddGroup, "G", -1, "", 1e-3, "A,B"), "Length group 'G' (A,B), tolerance 1.000 mm"},
        {op(K::SetStackupLayer, "core", -1, "er", 4.2, ""), "Stack-up layer 'core': er = 4.2000"},
        {constraint, "Add constraint: " + constraint.constraint.describe()},
        {op(K::SetConstraintState, "z0@board", -1, "", kNaN, "disabled"), "Constraint z0@board: disabled"},
        {iface, "Interface 'USB' (u1): " + usb->name + ", " + usb->variants.front().name + "; 1 pair(s), 0 net(s)"},
        {unknownProfile, "Interface 'USB' (u1): profile zz; 1 pair(s), 0 net(s)"},
        {op(K::RemoveInterface, "u1", -1, "", kNaN, ""), "Remove interface u1"},
        {op(K::SetEmcLimit, "", -1, "", kNaN, "zz"), "Emission limit: zz"},
        {op(K::SetEmcLimit, "", -1, "", 6, "cispr32-b"),
         "Emission limit: " + HS::Emc::limit("cispr32-b")->name + ", margin 6.0 dB"},
        {op(K::SetFabTolerance, "", -1, "stated", 0, ""), "Fab tolerances: typical (assumed)"},
        {op(K::SetFabTolerance, "", -1, "stated", 1, ""), "Fab tolerances: the board house's figures"},
        {op(K::SetFabTolerance, "", -1, "abc", 5, ""), "Fab tolerance abc: +-5.0 %"},
        {op(static_cast<K>(16), "", -1, "", kNaN, ""), "?"},
    };
    // EXPECT_EQ does not stop the test, so one run reports every row whose text differs.
    for (const Case& c : cases) EXPECT_EQ(c.op.describe(), c.text);
}

TEST(HsPatchOps, BookAndApprovalHash) {
    HS::PatchBook book;
    HS::Patch p;
    // The book numbers patches itself: the id given here is replaced by "P-1" on adding. Numbers
    // run per book, which is why a second book starts at P-1 again.
    p.id = "mine";
    p.base_revision = "r-1";
    EXPECT_EQ(book.add(p).id, "P-1");
    p.state = HS::Patch::State::Applied;
    book.add(p);
    p.state = HS::Patch::State::Approved;
    book.add(p);
    // The fourth patch is Approved like the third but has no base revision. That is the one
    // difference between them when outdate() runs below.
    p.base_revision.clear();
    book.add(p);
    EXPECT_EQ(book.patches.back().id, "P-4");
    HS::PatchBook other;
    EXPECT_EQ(other.add(p).id, "P-1");
    EXPECT_EQ(book.find("P-2")->state, HS::Patch::State::Applied);
    EXPECT_EQ(book.find("p-2"), nullptr);
    const HS::PatchBook& constBook = book;
    EXPECT_NE(constBook.find("P-3"), nullptr);

    // Outdating compares each patch's base revision with the current one. With "r-1" they match
    // and nothing changes. With "r-2" the Proposed and Approved patches based on r-1 become
    // Outdated, while the Applied one keeps its state because it has already been carried out.
    book.outdate("r-1");
    EXPECT_EQ(book.patches[0].state, HS::Patch::State::Proposed);
    book.outdate("r-2");
    EXPECT_EQ(book.patches[0].state, HS::Patch::State::Outdated);
    EXPECT_EQ(book.patches[1].state, HS::Patch::State::Applied);
    EXPECT_EQ(book.patches[2].state, HS::Patch::State::Outdated);
    EXPECT_EQ(book.patches[3].state, HS::Patch::State::Approved); // no base revision

    // The hash follows every operation field and the base revision.
    HS::Patch h = patchOf({op(K::SetTrackWidth, "CLK", 0, "", 2e-4, "")});
    h.base_revision = "r-1";
    const std::string first = HS::patchContentHash(h);
    // The hash is the prefix "h-" followed by sixteen characters.
    EXPECT_EQ(first.size(), 18u);
    EXPECT_EQ(first.substr(0, 2), "h-");
    // The title is not part of the hash, so renaming a patch does not alter it.
    h.title = "changed title";
    EXPECT_EQ(HS::patchContentHash(h), first);
    // nextafter gives the closest larger double, the smallest change possible. A hash built from
    // rounded text would miss it.
    h.ops[0].value = std::nextafter(2e-4, 1.0);
    EXPECT_NE(HS::patchContentHash(h), first);
    // Each field is put back before the next one is changed, so every mismatch has a single cause.
    // Setting the ripple back to NaN must also bring back the first hash, which shows that NaN is
    // hashed in a repeatable way.
    h.ops[0].value = 2e-4;
    h.ops[0].rail.ripple = 1;
    EXPECT_NE(HS::patchContentHash(h), first);
    h.ops[0].rail.ripple = kNaN;
    EXPECT_EQ(HS::patchContentHash(h), first);
    h.base_revision = "r-2";
    EXPECT_NE(HS::patchContentHash(h), first);
}

// A design with classes HS and DIFF, nets CLK, D_P, D_N, A and B, an interface and a rail.
HS::Design validationDesign() {
    HS::Design d = BvTest::hsDesign();
    d.classes = {hsClass("HS"), hsClass("DIFF")};
    // CLK, D_P and D_N have routed copper. BARE has none, so that the "no routed copper" problem
    // can be raised for a net the model does know.
    d.nets = {hsStraightNet("CLK", "HS", 0, 0.02), hsStraightNet("D_P", "DIFF", 0, 0.02),
              hsStraightNet("D_N", "DIFF", 0, 0.02, 0.0002, 0.0005), hsNet("BARE", "HS")};
    d.pairs.push_back({"D_P", "D_N", "DIFF"});
    // Interface u0 already holds the D_P / D_N pair and CLK. An operation for another interface id
    // that claims them must therefore be reported as a clash.
    HS::Interface f;
    f.id = "u0";
    f.profile = "usb2-hs";
    f.pairs = {"D_P / D_N"};
    f.nets = {"CLK"};
    d.interfaces.push_back(f);
    // The minimum width is 0.125 mm. It lies between the 0.1 mm that the table below expects to be
    // refused and the 0.2 mm used elsewhere.
    d.minWidth = 0.000125;
    return d;
}

// Validation collects every problem of an operation and does not stop at the first. The lists are
// compared as vectors, so changing the order of the checks fails this test even when the same
// problems are found.
TEST(HsPatchValidation, ProblemsInCheckOrder) {
    const HS::Design d = validationDesign();
    HS::Patch empty;
    EXPECT_EQ(HS::validatePatch(d, empty), std::vector<std::string>{"the patch has no operations"});

    HS::PatchOp ifaceOk = op(K::SetInterface, "u1", -1, "", kNaN, "");
    ifaceOk.interface.id = "u1";
    ifaceOk.interface.profile = "usb2-hs";
    // Nets X and Y are not in the design, yet this operation is valid here because the design does
    // not state which nets the board has. The same operation is refused further down, once
    // boardNets is filled.
    ifaceOk.interface.pairs = {"X / Y"};
    HS::PatchOp ifaceBad = ifaceOk;
    ifaceBad.interface.profile = "nope";
    // "X/Y" lacks the spaces around the slash and so is not read as a pair. The other entries each
    // add one more problem: a taken pair, a taken net and a role outside the accepted list.
    ifaceBad.interface.pairs = {"D_P / D_N", "X/Y"};
    ifaceBad.interface.nets = {"CLK"};
    ifaceBad.interface.roles = {{"CLK", "clock"}};
    HS::PatchOp ifaceVariant = ifaceOk;
    ifaceVariant.interface.variant = "zz";
    // The expected message lists all known profile ids. Building it from the live table keeps the
    // test valid when profiles are added.
    std::string ids;
    for (const HS::Protocols::Profile& p : HS::Protocols::profiles()) ids += (ids.empty() ? "" : ", ") + p.id;

    // A return path constraint is accepted with neither min nor max set. Changing only its type to
    // Z0, as noWindow does, makes a window compulsory.
    HS::PatchOp constraint = op(K::AddConstraint, "", -1, "", kNaN, "");
    constraint.constraint.type = HS::ConstraintType::ReturnPath;
    constraint.constraint.id = "return_path@board";
    HS::PatchOp noWindow = constraint;
    noWindow.constraint.type = HS::ConstraintType::Z0;
    HS::PatchOp badConstraint = constraint;
    badConstraint.constraint.id.clear();
    badConstraint.constraint.type = static_cast<HS::ConstraintType>(21);
    badConstraint.constraint.min = 2;
    badConstraint.constraint.max = 1;

    // Three faults in one rail: a ground net, a voltage of exactly zero, and equal band edges
    // where the low edge must be strictly below the high one. railInf shows that an infinite upper
    // edge is refused too, and railOk that an unset voltage is accepted.
    HS::PatchOp rail = op(K::SetRail, "GND", -1, "", kNaN, "");
    rail.rail.net = "GND";
    rail.rail.voltage = 0;
    rail.rail.bandLow = rail.rail.bandHigh = 1e5;
    HS::PatchOp railInf = op(K::SetRail, "VDD", -1, "", kNaN, "");
    railInf.rail.net = "VDD";
    railInf.rail.bandHigh = kInf;
    HS::PatchOp railOk = railInf;
    railOk.rail.bandHigh = 1e8;
    railOk.rail.ripple = 50;

    struct Case {
        PatchOp op;
        std::vector<std::string> problems; // after the "op 1 (kind): " prefix
    };
    // Many rows sit close to a limit or on it. Adding 0.5 m of length is allowed, but 0.9e-6 m is
    // too little. Splitting "A, ,B" leaves two names, enough for a group, while "A,," leaves one.
    // A zero tolerance is allowed for a length group and refused for a time group. A NaN z0 must
    // fail its range check, so that check cannot rely on comparisons that are merely false for
    // NaN.
    const Case cases[] = {
        {op(K::SetClassWidth, "NONE", 5, "", 0.05, ""),
         {"no net class 'NONE'", "In5.Cu is not in the stack-up", "value must be 0.02-10 mm"}},
        {op(K::SetClassGap, "HS", 40, "", 1e-4, ""), {"layer 40 is not a board layer (0-31, -1 every layer)"}},
        {op(K::SetClassGap, "HS", -1, "", 2e-5, ""), {}},
        {op(K::SetClassRule, "HS", -1, "z0", 9, ""), {"z0 out of range"}},
        {op(K::SetClassRule, "HS", -1, "z0", 200, ""), {}},
        {op(K::SetClassRule, "HS", -1, "z0", kNaN, ""), {"z0 out of range"}},
        {op(K::SetClassRule, "HS", -1, "max_vias", -1, ""), {}},
        {op(K::SetClassRule, "HS", -1, "rise_time", 0, ""), {"rise_time out of range"}},
        {op(K::SetClassRule, "HS", -1, "max_via", 1, ""), {"unknown rule 'max_via'"}},
        {op(K::AssignNetClass, "X", -1, "", kNaN, "Y"), {"no high-speed net 'X' in the model", "no net class 'Y'"}},
        {op(K::AddPair, "CLK", -1, "", kNaN, "CLK"), {"a pair needs two different nets"}},
        {op(K::AddPair, "D_P", -1, "", kNaN, ""), {"a pair needs two different nets", "a net is already in a pair"}},
        {op(K::AddGroup, "G", -1, "", 0, "A, ,B"), {}},
        {op(K::AddGroup, "", -1, "time", 0, "A,,"), {"the group needs a name", "a group needs two nets or more",
                                                     "a time tolerance must be 0-1000 ps"}},
        {op(K::AddGroup, "G", -1, "", 0.2, "A,A"), {"tolerance must be 0-100 mm"}},
        {op(K::SetTrackWidth, "CLK", 0, "", 0.1e-3, ""), {"width below the fab minimum or above 10 mm"}},
        {op(K::SetTrackWidth, "BARE", -1, "", 0.2e-3, ""), {"BARE has no routed copper"}},
        {op(K::SetTrackWidth, "X", 7, "", 0.02, ""),
         {"no high-speed net 'X'", "In7.Cu is not in the stack-up", "width below the fab minimum or above 10 mm"}},
        {op(K::TuneLength, "CLK", -1, "", 0.5, ""), {}},
        {op(K::TuneLength, "CLK", -1, "", 0.9e-6, ""), {"length to add must be 0-500 mm"}},
        {op(K::SetStackupLayer, "nothing", -1, "er", 4.2, ""), {"no stack-up layer 'nothing'"}},
        {op(K::SetStackupLayer, d.stackup.layers[1].name, -1, "Er", 4.2, ""), {"unknown field 'Er'"}},
        {op(K::SetStackupLayer, d.stackup.layers[1].name, -1, "plane", kNaN, ""), {}},
        {op(K::SetStackupLayer, d.stackup.layers[1].name, -1, "thickness", 1e-6, ""), {"thickness 5 um-5 mm"}},
        {constraint, {}},
        {noWindow, {"the constraint has no window"}},
        {badConstraint,
         {"the constraint has no id", "unknown constraint type 21", "the window's min is above its max"}},
        {op(K::SetConstraintState, "x", -1, "", kNaN, "Disabled"), {"state must be accepted, proposed or disabled"}},
        {ifaceOk, {}},
        {ifaceVariant, {"profile usb2-hs has no variant 'zz'"}},
        {ifaceBad,
         {"unknown profile 'nope' (" + ids + ")", "pair 'X/Y' is not 'P / N'", "role of CLK must be tx, rx, clk or data",
          "D_P / D_N is already in u0", "CLK is already in u0"}},
        {op(K::RemoveInterface, "u9", -1, "", kNaN, ""), {"no interface 'u9'"}},
        {rail, {"GND is a ground, not a rail", "voltage must be 0-1000 V", "the band must be fLow < fHigh"}},
        {railInf, {"the band must be fLow < fHigh"}},
        {railOk, {}},
        {op(K::SetEmcLimit, "", -1, "", 40.5, "cispr32-b"), {"margin must be 0-40 dB"}},
        {op(K::SetEmcLimit, "", -1, "", kInf, "cispr32-b"), {}},
        {op(K::SetFabTolerance, "", -1, "width_pct", -1, ""), {"a tolerance must be 0-50 %"}},
        {op(K::SetFabTolerance, "", -1, "stated", kNaN, ""), {}},
        {op(K::SetFabTolerance, "", -1, "width", 1, ""),
         {"field must be width_pct, height_pct, er_pct, thickness_pct or stated"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want;
        // Every row is a patch of one operation, so the prefix is always "op 1" with the kind's
        // id. The rows hold only the part that follows.
        for (const std::string& p : c.problems) want.push_back("op 1 (" + std::string(HS::opKindId(c.op.op)) + "): " + p);
        EXPECT_EQ(HS::validatePatch(d, patchOf({c.op})), want) << c.op.describe();
    }

    // The prefix counts from 1 over the whole list.
    const HS::Patch three = patchOf({op(K::TuneLength, "CLK", -1, "", 0.001, ""), op(K::TuneLength, "CLK", -1, "", 0.001, ""),
                                     op(K::SetClassRule, "HS", -1, "z0", 9, "")});
    EXPECT_EQ(HS::validatePatch(d, three), std::vector<std::string>{"op 3 (set_class_rule): z0 out of range"});

    // Board membership only when the board's nets are known; a NaN fab minimum counts as none.
    HS::Design known = d;
    // Filling boardNets switches on the membership check, so ifaceOk, accepted in the table above,
    // now gives one problem for X and one for Y.
    known.boardNets = {"D_P", "D_N"};
    known.minWidth = kNaN;
    EXPECT_EQ(HS::validatePatch(known, patchOf({ifaceOk})),
              (std::vector<std::string>{"op 1 (set_interface): no net 'X' on the board",
                                        "op 1 (set_interface): no net 'Y' on the board"}));
    // With no usable fab minimum a floor of 0.02 mm still applies: 2e-5 m passes and 1.9e-5 m
    // gives exactly one problem.
    EXPECT_TRUE(HS::validatePatch(known, patchOf({op(K::SetTrackWidth, "CLK", 0, "", 2e-5, "")})).empty());
    EXPECT_EQ(HS::validatePatch(known, patchOf({op(K::SetTrackWidth, "CLK", 0, "", 1.9e-5, "")})).size(), 1u);
}

TEST(HsPatchValidation, SplitList) {
    using HS::detail::splitList;
    // Only commas separate names. Spaces around a name are trimmed and empty names dropped, but
    // spaces inside a name stay, and so does a leading tab.
    EXPECT_EQ(splitList("  A ,  B  , C "), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(splitList(",,").empty());
    EXPECT_EQ(splitList("two words"), std::vector<std::string>{"two words"});
    EXPECT_EQ(splitList("A,\tB"), (std::vector<std::string>{"A", "\tB"}));
}

TEST(HsCandidate, NetsNamedAndNeighbourCopper) {
    HS::PatchOp iface = op(K::SetInterface, "u1", -1, "", kNaN, "");
    iface.interface.id = "u1";
    iface.interface.pairs = {"C / D"};
    // Nets come from both ends of a pair, the group's list and the interface's pairs. B and C are
    // each named twice here and must appear once in the result.
    const HS::Patch named = patchOf({op(K::AddPair, "A", -1, "", kNaN, "B"), op(K::AddGroup, "G", -1, "", 0, "B, C"), iface});
    EXPECT_EQ(HS::netsNamedBy(named), (std::vector<std::string>{"A", "B", "C", "D"}));

    HS::Design d = BvTest::hsDesign();
    // X exists only as neighbour copper, on two layers. Because the patch names it, both segments
    // must move into a new net X, leaving only Y among the neighbours. Copper left in both places
    // would be counted twice.
    d.neighbours = {hsSegment("X", 0, 0, 0, 0.01, 0, 2e-4), hsSegment("Y", 0, 0, 1e-3, 0.01, 1e-3, 2e-4),
                    hsSegment("X", 31, 0, 0, 0.01, 0, 2e-4)};
    std::vector<std::string> errors;
    const HS::Design c = HS::applyToCandidate(d, patchOf({op(K::AddPair, "X", -1, "", kNaN, "Z")}), &errors);
    EXPECT_TRUE(errors.empty());
    ASSERT_NE(c.net("X"), nullptr);
    EXPECT_EQ(c.net("X")->segments.size(), 2u);
    EXPECT_EQ(c.net("X")->className, "");
    // Z has no copper anywhere, so no net is made for it. The pair X / Z is declared all the same,
    // and no error is reported.
    EXPECT_EQ(c.net("Z"), nullptr);
    ASSERT_EQ(c.neighbours.size(), 1u);
    EXPECT_EQ(c.neighbours[0].net, "Y");
    ASSERT_EQ(c.pairs.size(), 1u);
    EXPECT_EQ(c.pairs[0].id(), "X / Z");
    EXPECT_EQ(d.neighbours.size(), 3u); // the design passed in is untouched
}

TEST(HsCandidate, Operations) {
    HS::Design d = validationDesign();
    // T has 10 mm on F.Cu and 10 mm on B.Cu, followed by a pad and an excluded segment, both on
    // F.Cu. A width change on layer 0 must touch the first segment only, although three of the
    // four lie on that layer.
    d.nets.push_back(hsNet("T", "", {hsSegment("", 0, 0, 0, 0.01, 0, 2e-4), hsSegment("", 31, 0.01, 0, 0.02, 0, 3e-4)}));
    d.nets.back().segments.push_back(hsSegment("T", 0, 0, 0, 0, 0, 5e-4));
    d.nets.back().segments.back().pad = true;
    HS::Segment todo = hsSegment("T", 0, 0, 0, 0, 0, 2e-4);
    todo.excluded = true;
    d.nets.back().segments.push_back(todo);
    // VDD already has a voltage and a ripple. The operation below gives only a ripple, so the
    // voltage of 1.0 must survive: an unset field means keep, not clear.
    HS::Rail r3;
    r3.net = "VDD";
    r3.voltage = 1.0;
    r3.ripple = 3;
    d.rails.push_back(r3);
    HS::ClassRules& hs = *d.cls("HS");
    hs.z0 = 50;

    HS::PatchOp ripple = op(K::SetRail, "VDD", -1, "", kNaN, "");
    ripple.rail.net = "VDD";
    ripple.rail.ripple = 5;
    // This rail is new and comes without a voltage. The result is expected to read 3.3 V from the
    // name 3V3 and to mark it as taken from the name.
    HS::PatchOp fresh = op(K::SetRail, "3V3", -1, "", kNaN, "");
    fresh.rail.net = "3V3";
    HS::PatchOp iface = op(K::SetInterface, "u0", -1, "", kNaN, "");
    iface.interface.id = "u0";
    iface.interface.profile = "pcie";
    // Reusing the id u0 replaces the existing interface and does not add a second. Of its pairs,
    // D_P / D_N is already declared, E_P / E_N is new and "bad" cannot be read as a pair, so the
    // design ends with two pairs.
    iface.interface.pairs = {"D_P / D_N", "E_P / E_N", "bad"};

    // Operations run in list order on one candidate. The second width for HS therefore replaces
    // the first, and errors come out in the order of the operations behind them. A failed
    // operation is skipped and the ones after it still run.
    const HS::Patch p = patchOf({
        op(K::SetClassWidth, "HS", 0, "", 1e-4, ""),
        op(K::SetClassWidth, "HS", 0, "", 1.5e-4, ""),
        op(K::SetClassGap, "DIFF", -1, "", 1.2e-4, ""),
        op(K::SetClassRule, "HS", -1, "max_vias", 2.5, ""),
        op(K::SetClassRule, "DIFF", -1, "max_vias", -2.5, ""),
        op(K::SetClassRule, "HS", -1, "MAX_VIAS", 1, ""),
        op(K::SetClassRule, "NONE", -1, "z0", 50, ""),
        op(K::AssignNetClass, "D_P", -1, "", kNaN, "HS"),
        op(K::SetTrackWidth, "T", 0, "", 4e-4, ""),
        op(K::SetTrackWidth, "MISSING", -1, "", 4e-4, ""),
        op(K::TuneLength, "T", -1, "", 0.002, ""),
        op(K::SetConstraintState, "z0@class:HS", -1, "", kNaN, "disabled"),
        op(K::SetConstraintState, "nowhere", -1, "", kNaN, "disabled"),
        op(K::SetStackupLayer, d.stackup.layers[1].name, -1, "er", 3.9, ""),
        iface,
        ripple,
        fresh,
        op(K::SetEmcLimit, "", -1, "", 6, "cispr32-a"),
        op(K::SetFabTolerance, "", -1, "width_pct", 12, ""),
        op(K::AddGroup, "G", -1, "time", 2e-11, "CLK, T"),
    });
    std::vector<std::string> errors;
    const HS::Design c = HS::applyToCandidate(d, p, &errors);
    EXPECT_EQ(errors, (std::vector<std::string>{"unknown rule MAX_VIAS", "no class NONE", "no net MISSING"}));
    EXPECT_EQ(c.cls("HS")->perLayerWidth.at(0), 1.5e-4);
    EXPECT_EQ(c.cls("DIFF")->gap, 1.2e-4);
    EXPECT_EQ(c.cls("HS")->maxVias, 3);
    EXPECT_EQ(c.cls("DIFF")->maxVias, -3);
    EXPECT_EQ(c.net("D_P")->className, "HS");
    // Moving D_P into HS also changes the class recorded on its pair. Otherwise the pair would
    // still name DIFF, the class its first net has left.
    EXPECT_EQ(c.pairs[0].className, "HS");
    const HS::Net& t = *c.net("T");
    EXPECT_EQ(t.segments[0].width, 4e-4);
    EXPECT_EQ(t.segments[1].width, 3e-4); // another layer
    EXPECT_EQ(t.segments[2].width, 5e-4); // a pad keeps its copper
    EXPECT_EQ(t.segments[3].width, 2e-4); // length still to draw has none
    ASSERT_EQ(t.segments.size(), 5u);
    // Added length becomes one extra segment marked excluded, so it counts as length without being
    // copper. The total is 10 + 10 + 2 = 22 mm. Its x0 of 0.005 is the middle of the F.Cu segment,
    // which runs from 0 to 0.01.
    EXPECT_EQ(t.segments[4].id, "tune:T");
    EXPECT_TRUE(t.segments[4].excluded);
    EXPECT_EQ(t.segments[4].layer, 0); // 10 mm on F.Cu and on B.Cu: the lower layer wins
    EXPECT_NEAR(t.length(), 0.022, 1e-12);
    EXPECT_EQ(t.segments[4].x0, 0.005);
    // Only the operation on z0@class:HS leaves a constraint behind. The one naming "nowhere" adds
    // nothing and, as the error list above shows, reports nothing.
    ASSERT_EQ(c.constraints.size(), 1u);
    EXPECT_EQ(c.constraints[0].id, "z0@class:HS");
    EXPECT_EQ(c.constraints[0].state, HS::Constraint::State::Disabled);
    EXPECT_EQ(c.stackup.layers[1].er, 3.9);
    ASSERT_EQ(c.interfaces.size(), 1u);
    EXPECT_EQ(c.interfaces[0].profile, "pcie");
    ASSERT_EQ(c.pairs.size(), 2u);
    EXPECT_EQ(c.pairs[1].id(), "E_P / E_N");
    EXPECT_EQ(c.rail("VDD")->ripple, 5);
    EXPECT_EQ(c.rail("VDD")->voltage, 1.0);
    ASSERT_NE(c.rail("3V3"), nullptr);
    EXPECT_DOUBLE_EQ(c.rail("3V3")->voltage, 3.3);
    EXPECT_TRUE(c.rail("3V3")->voltageFromName);
    EXPECT_EQ(c.emcLimit, "cispr32-a");
    EXPECT_EQ(c.emcMargin, 6);
    EXPECT_EQ(c.fabTolerance.width_pct, 12);
    ASSERT_EQ(c.groups.size(), 1u);
    EXPECT_EQ(c.groups[0].nets, (std::vector<std::string>{"CLK", "T"}));
    // The field "time" decides where the value goes: it fills timeTolerance and leaves the length
    // tolerance at zero.
    EXPECT_EQ(c.groups[0].timeTolerance, 2e-11);
    EXPECT_EQ(c.groups[0].tolerance, 0);

    // A null list skips quietly.
    const HS::Design quiet = HS::applyToCandidate(d, patchOf({op(K::SetTrackWidth, "MISSING", -1, "", 4e-4, "")}), nullptr);
    // Equal revisions show that the skipped operation left no trace in the candidate.
    EXPECT_EQ(HS::revisionOf(quiet), HS::revisionOf(d));
    // A huge max_vias is clamped, not overflowed.
    const HS::Design big = HS::applyToCandidate(d, patchOf({op(K::SetClassRule, "HS", -1, "max_vias", 1e30, "")}), nullptr);
    EXPECT_EQ(big.cls("HS")->maxVias, 2147483647);
}

TEST(HsClearance, ClosestCopperAgainstTheClearance) {
    HS::Design d = BvTest::hsDesign();
    d.classes = {hsClass("HS")};
    // The board minimum of 0.2 mm is larger than the class clearance of 0.15 mm, and the larger
    // one is required. The centre lines are 0.28 mm apart and each track takes 0.1 mm of that,
    // which leaves 0.08 mm.
    d.classes[0].clearance = 0.00015;
    d.minClearance = 0.0002;
    // CLK along y = 30 mm, 0.2 mm wide; GND's edge 0.08 mm from CLK's edge.
    d.nets.push_back(hsNet("CLK", "HS", {hsSegment("", 0, 0.0125, 0.030, 0.0225, 0.030, 0.0002)}));
    d.neighbours.push_back(hsSegment("GND", 0, 0.0125, 0.03028, 0.0225, 0.03028, 0.0002));
    d.neighbours.push_back(hsSegment("FAR", 31, 0.0125, 0.030, 0.0225, 0.030, 0.0002)); // another layer
    // Both operations cover CLK on F.Cu, yet one problem is expected: the same copper must not be
    // reported once per operation.
    const HS::Patch widen = patchOf({op(K::SetTrackWidth, "CLK", 0, "", 2e-4, ""), op(K::SetTrackWidth, "CLK", -1, "", 2e-4, "")});
    EXPECT_EQ(HS::clearanceProblems(d, widen),
              std::vector<std::string>{"CLK on F.Cu near (12.50, 30.00) mm: 0.080 mm to GND, needs 0.200 mm"});
    // Added length has no drawn position yet, so tuning alone gives no clearance problem even with
    // GND this close.
    EXPECT_TRUE(HS::clearanceProblems(d, patchOf({op(K::TuneLength, "CLK", -1, "", 0.001, "")})).empty());

    // Crossing copper shows 0.000 mm; nets come out in name order.
    HS::Design x = d;
    // This GND track runs along x = 15 mm and cuts straight through CLK. Its distance must come
    // out as zero, not as a negative number made by subtracting the widths.
    x.neighbours = {hsSegment("GND", 0, 0.015, 0.02, 0.015, 0.04, 0.0002)};
    x.nets.push_back(hsNet("A", "", {hsSegment("", 0, 0, 0.05, 0.01, 0.05, 0.0002)}));
    x.neighbours.push_back(hsSegment("GND", 0, 0, 0.0503, 0.01, 0.0503, 0.0002));
    // CLK is listed first in the patch, but A must come first in the result, so the order does not
    // depend on how the operations were entered.
    const auto both = HS::clearanceProblems(x, patchOf({op(K::SetTrackWidth, "CLK", 0, "", 2e-4, ""),
                                                        op(K::SetTrackWidth, "A", 0, "", 2e-4, "")}));
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].substr(0, 2), "A ");
    EXPECT_NE(both[1].find(": 0.000 mm to GND"), std::string::npos) << both[1];

    // The strict test: 1e-7 m short passes, 2e-7 m short does not.
    const auto at = [&](double gap) {
        HS::Design g = d;
        // The added 0.0002 is the two half widths, which makes gap the distance between edges. The
        // two probes lie on either side of the 1e-7 m slack and not on it, so rounding cannot
        // decide the outcome.
        g.neighbours = {hsSegment("GND", 0, 0.0125, 0.030 + 0.0002 + gap, 0.0225, 0.030 + 0.0002 + gap, 0.0002)};
        return HS::clearanceProblems(g, widen).size();
    };
    EXPECT_EQ(at(0.0002 - 0.5e-7), 0u);
    EXPECT_EQ(at(0.0002 - 2e-7), 1u);

    // Own copper and length-only copper never count.
    HS::Design own = d;
    // Both pieces added here overlap CLK, and the other neighbours are removed first. Any problem
    // reported could then only come from the net's own copper or from the excluded segment.
    own.neighbours.clear();
    own.nets[0].segments.push_back(hsSegment("CLK", 0, 0.0125, 0.0301, 0.0225, 0.0301, 0.0002));
    HS::Segment todo = hsSegment("OTHER", 0, 0.0125, 0.0301, 0.0225, 0.0301, 0.0002);
    todo.excluded = true;
    own.nets.push_back(hsNet("OTHER", "", {todo}));
    EXPECT_TRUE(HS::clearanceProblems(own, widen).empty());
}

TEST(HsClearance, PairPartnerAtTheClassGap) {
    HS::Design d = BvTest::hsDesign();
    HS::ClassRules diff = hsClass("DIFF");
    // The class clearance is twice the pair gap on purpose, so the expected text shows which of
    // the two was applied. P and N are 0.25 mm apart between centres and 0.1 mm wide, which leaves
    // 0.15 mm.
    diff.clearance = 0.0003;
    diff.gap = 0.00015;
    d.classes = {diff};
    d.minClearance = 0.0001;
    d.nets = {hsNet("P", "DIFF", {hsSegment("", 0, 0, 0, 0.01, 0, 0.0001)}),
              hsNet("N", "DIFF", {hsSegment("", 0, 0, 0.00025, 0.01, 0.00025, 0.0001)})};
    d.pairs.push_back({"P", "N", "DIFF"});
    const HS::Patch widen = patchOf({op(K::SetTrackWidth, "P", 0, "", 1e-4, "")});
    // 0.15 mm to the partner is the class gap: no problem, though the clearance is 0.3 mm.
    EXPECT_TRUE(HS::clearanceProblems(d, widen).empty());
    d.nets[1].segments[0].y0 = d.nets[1].segments[0].y1 = 0.0002; // 0.1 mm to the partner
    EXPECT_EQ(HS::clearanceProblems(d, widen),
              std::vector<std::string>{"P on F.Cu near (0.00, 0.00) mm: 0.100 mm to N, needs 0.150 mm"});
    // Another net at that distance is held to the class clearance.
    d.nets[1].segments[0].y0 = d.nets[1].segments[0].y1 = 0.00025;
    // N is back at the allowed 0.15 mm, so only X is left to report: 0.35 - 0.1 = 0.25 mm, short
    // of the 0.3 mm clearance.
    d.neighbours.push_back(hsSegment("X", 0, 0, -0.00035, 0.01, -0.00035, 0.0001));
    EXPECT_EQ(HS::clearanceProblems(d, widen),
              std::vector<std::string>{"P on F.Cu near (0.00, 0.00) mm: 0.250 mm to X, needs 0.300 mm"});
    // Without a gap the partner is floored at the fab minimum clearance.
    d.neighbours.clear();
    // A gap of zero means that none is set, not that the partners may touch. N is then 0.18 - 0.1
    // = 0.08 mm away and is measured against the 0.1 mm minimum.
    d.classes[0].gap = 0;
    d.nets[1].segments[0].y0 = d.nets[1].segments[0].y1 = 0.00018;
    EXPECT_EQ(HS::clearanceProblems(d, widen),
              std::vector<std::string>{"P on F.Cu near (0.00, 0.00) mm: 0.080 mm to N, needs 0.100 mm"});
}

// Random operation lists: every function answers, nothing crashes, JSON reads back.
TEST(HsPatchFuzz, RandomOperationLists) {
    // The fixed seed makes every run produce the same lists, so a failure can be repeated.
    BvTest::Rng rng(41);
    const HS::Design d = validationDesign();
    // Names and fields mix ones the design knows with unknown and empty ones, so operations often
    // get past the first lookup. The counts 12 and 11 are written out in the calls below and must
    // change together with these arrays.
    const char* names[] = {"", "HS", "DIFF", "CLK", "D_P", "D_N", "BARE", "X", "z0@class:HS", "u0", "VDD", "GND"};
    const char* fields[] = {"", "z0", "max_vias", "hard", "time", "thickness", "er", "plane", "width_pct", "stated", "zz"};
    const double values[] = {kNaN, kInf, -kInf, 0, -1, 1e-4, 0.5, 1e300, -1e300, 2.5, 50};
    for (int round = 0; round < 300; ++round) {
        HS::Patch p;
        const int count = rng.below(6);
        for (int i = 0; i < count; ++i) {
            // Kinds run to 17 and layers from -3 to 36, so both go past their valid ranges. The
            // casts reach the default branches that normal callers never see.
            PatchOp o = op(static_cast<K>(rng.below(18)), names[rng.below(12)], rng.below(40) - 3, fields[rng.below(11)],
                           values[rng.below(11)], names[rng.below(12)]);
            o.constraint.type = static_cast<HS::ConstraintType>(rng.below(24) - 1);
            o.constraint.id = names[rng.below(12)];
            o.constraint.min = values[rng.below(11)];
            o.interface.id = names[rng.below(12)];
            // Half of the pairs lack the spaces and so cannot be read, which exercises both
            // outcomes of parsing.
            o.interface.pairs = {std::string(names[rng.below(12)]) + (rng.chance(0.5) ? " / " : "/") + names[rng.below(12)]};
            o.rail.net = names[rng.below(12)];
            o.rail.voltage = values[rng.below(11)];
            o.rail.bandHigh = values[rng.below(11)];
            p.ops.push_back(o);
        }
        const std::vector<std::string> problems = HS::validatePatch(d, p);
        if (p.ops.empty()) {
            EXPECT_EQ(problems.size(), 1u);
        }
        std::vector<std::string> errors;
        // The patch is applied whatever validation said. Applying must cope with bad input by
        // itself and not rely on the caller having checked first.
        const HS::Design c = HS::applyToCandidate(d, p, &errors);
        // Nothing is expected of the result, since random copper may or may not clash. The call
        // only has to return.
        HS::clearanceProblems(c, p);
        for (const PatchOp& o : p.ops) {
            EXPECT_FALSE(o.describe().empty());
            // Kinds above 15 have no id of their own, only "?", so they cannot be read back from
            // JSON by kind. They are still described above.
            if (static_cast<int>(o.op) > 15) continue;
            HS::PatchOp back;
            std::string error;
            const bool read = HS::Json::fromJson(HS::Json::toJson(o), back, &error);
            // Reading may refuse an operation with senseless values. When it succeeds, the kind
            // must be the one that was written.
            if (read) {
                EXPECT_EQ(back.op, o.op);
            }
        }
    }
}

} // namespace
