/*
 * Exercises the HS::Gate functions that turn constraints into intents, judge a proposed copper
 * edit against them, apply the edit to a design and compare check runs. Tests build a small
 * design, derive its intents, then pass both with an Edit to editProblems or apply. Many findings
 * are compared by exact text, so their wording, numbering and order are pinned as well. Intents do
 * not follow later changes to the design's constraints; they have to be derived again. Coordinates
 * are in metres, while finding texts use millimetres.
 */
#include "hs/patch/gate.h"

#include "hs/json/json.h"
#include "hs/revision.h"
#include "hs/units.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using BvTest::hsClass;
using BvTest::hsConstraint;
using BvTest::hsNet;
using BvTest::hsSegment;
using BvTest::hsVia;
using HS::ConstraintType;
using HS::ScopeKind;
using HS::Gate::Edit;
using HS::Gate::Finding;
using HS::Gate::IntentKind;

// Marks a bound as not set: the pair kNaN, 2 is a maximum alone, and 0.0002, kNaN a minimum alone.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Edits remove copper by id and findings name it by id, so tests set one here. An empty id means
// new copper: findings then use the net and its position, as in seg:CLK#3, and apply makes up an
// id.
HS::Segment seg(const std::string& id, const std::string& net, int layer, double x0, double y0, double x1, double y1,
                double width = 0.0002) {
    HS::Segment s = hsSegment(net, layer, x0, y0, x1, y1, width);
    s.id = id;
    return s;
}

// Layers, drill and diameter keep the defaults of Edit::Via, which pass the sanity checks; the
// cases in ViaSanityRefusesRatherThanDrops spoil them one at a time.
Edit::Via via(const std::string& net, double x, double y) {
    Edit::Via v;
    v.net = net;
    v.x = x;
    v.y = y;
    return v;
}

// CLK (class HS) routed on F.Cu with two vias; DATA beside it; a spacing, via-count and length
// rule on CLK.
HS::Design fixture() {
    HS::Design d = BvTest::hsDesign(true);
    d.classes = {hsClass("HS")};
    HS::Net clk = hsNet("CLK", "HS", {seg("c1", "CLK", 0, 0, 0, 0.02, 0)});
    // These two vias use up what the via rule allows, so an edit that adds one more CLK via breaks
    // it.
    clk.vias = {hsVia("cv1", 0.02, 0, 0, 31, 0, 31), hsVia("cv2", 0.03, 0, 0, 31, 0, 31)};
    d.nets = {clk, hsNet("DATA", "HS", {seg("d1", "DATA", 0, 0, 0.002, 0.02, 0.002)})};
    // GPIO is known to the design through this neighbouring copper and has no entry in nets, which
    // decides where apply puts its new tracks.
    d.neighbours = {seg("n1", "GPIO", 0, 0, 0.01, 0.02, 0.01)};
    // Spacing is a minimum of 0.2 mm, vias a maximum of 2 and length a maximum of 50 mm. The
    // trailing false makes the length rule soft.
    d.constraints = {hsConstraint(ConstraintType::Spacing, ScopeKind::Net, "CLK", "m", 0.0002, kNaN),
                     hsConstraint(ConstraintType::Vias, ScopeKind::Net, "CLK", "count", kNaN, 2),
                     hsConstraint(ConstraintType::Length, ScopeKind::Net, "CLK", "m", kNaN, 0.05, false)};
    return d;
}

// Joins id, text and rule so that one vector comparison checks content and order together. Level
// and fix are left out and need their own checks.
std::vector<std::string> whats(const std::vector<Finding>& findings) {
    std::vector<std::string> out;
    for (const Finding& f : findings) out.push_back(f.id + " | " + f.what + " | " + f.rule);
    return out;
}

TEST(HsGateIntents, NoConstraintsNoIntentsAndAssumedStackup) {
    HS::Design d = BvTest::hsDesign(true);
    d.constraints = {hsConstraint(ConstraintType::Z0, ScopeKind::Net, "X", "ohm", 45, 55)};
    // A constraint that is still proposed must produce neither intents nor notes.
    d.constraints[0].state = HS::Constraint::State::Proposed;
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    EXPECT_TRUE(in.intents.empty());
    EXPECT_TRUE(in.notes.empty());
    EXPECT_TRUE(in.stackup_stated);
    EXPECT_EQ(in.revision, HS::revisionOf(d));
    EXPECT_EQ(in.find("nothing"), nullptr);
    EXPECT_TRUE(in.forNet("X").empty());
    EXPECT_STREQ(HS::Gate::intentKindId(static_cast<IntentKind>(12)), "?");

    HS::Design assumed = BvTest::hsDesign(false);
    // The source text is quoted in brackets in the note expected below.
    assumed.stackup.source = "preset";
    const HS::Gate::Intents a = HS::Gate::intentsOf(assumed);
    ASSERT_EQ(a.notes.size(), 1u);
    EXPECT_EQ(a.notes[0], "The stack-up is ASSUMED (preset): widths for an impedance are estimates until the "
                          "person confirms it.");
}

TEST(HsGateIntents, ImpedanceMidpointPairsFirstAndTexts) {
    HS::Design d = BvTest::hsDesign(true);
    d.classes = {hsClass("HS")};
    d.nets = {hsNet("CLK", "HS"), hsNet("DP", "HS"), hsNet("DN", "HS")};
    d.pairs = {{"DP", "DN", "HS"}};
    // No single value is passed, just windows: 45 to 55 has its middle at 50 ohm and 81 to 99 at
    // 90 ohm, the values the solved layers are compared with further down.
    d.constraints = {hsConstraint(ConstraintType::Z0, ScopeKind::Net, "CLK", "ohm", 45, 55),
                     hsConstraint(ConstraintType::Zdiff, ScopeKind::Pair, "DP / DN", "ohm", 81, 99),
                     hsConstraint(ConstraintType::Vias, ScopeKind::Net, "CLK", "count", kNaN, 3, false),
                     hsConstraint(ConstraintType::Emission, ScopeKind::Net, "CLK", "dB", kNaN, 0)};
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    // Pairs bring their board defaults (skew, coupling) as intents too.
    const HS::Gate::Intent* pairPtr = in.find("zdiff@pair:DP / DN|pair:DP / DN");
    // An intent id is the rule id, a bar and the subject the rule applies to.
    const HS::Gate::Intent* z0Ptr = in.find("z0@net:CLK|net:CLK");
    const HS::Gate::Intent* viasPtr = in.find("vias@net:CLK|net:CLK");
    ASSERT_TRUE(pairPtr && z0Ptr && viasPtr);
    // find returns pointers into in.intents, so comparing addresses compares positions in the
    // list: pair impedance, single-ended impedance, then vias.
    EXPECT_LT(pairPtr, z0Ptr);
    EXPECT_LT(z0Ptr, viasPtr);
    for (const HS::Gate::Intent& i : in.intents) {
        // rfind with position 0 matches at the start alone, so this says that no rule begins with
        // emission, although the design holds such a constraint.
        EXPECT_NE(i.rule.rfind("emission", 0), 0u);
        // The first intent has no predecessor; for the others &i - 1 is the element before, since
        // the list is contiguous. Equal orders may stand side by side.
        if (&i != &in.intents.front()) {
            EXPECT_GE(i.order, (&i - 1)->order);
        }
    }
    const HS::Gate::Intent& pair = *pairPtr;
    EXPECT_EQ(pair.kind, IntentKind::Impedance);
    EXPECT_EQ(pair.order, 0);
    const HS::Gate::Intent& z0 = *z0Ptr;
    EXPECT_EQ(z0.order, 2);
    // Routing layers F.Cu, In2.Cu and B.Cu; each solved for the 50 ohm midpoint.
    ASSERT_EQ(z0.layers.size(), 3u);
    for (const HS::Gate::LayerGeometry& g : z0.layers) {
        EXPECT_GT(g.width, 0) << g.layer;
        EXPECT_NEAR(g.value, 50, 0.5) << g.layer;
    }
    // The tolerance is 1 ohm around the 90 ohm midpoint, as 0.5 ohm is around 50 above.
    for (const HS::Gate::LayerGeometry& g : pair.layers) EXPECT_NEAR(g.value, 90, 1) << g.layer;
    EXPECT_EQ(z0.text.rfind("CLK: ", 0), 0u);
    EXPECT_NE(z0.text.find(" single-ended — F.Cu "), std::string::npos) << z0.text;
    EXPECT_NE(pair.text.find(" / gap "), std::string::npos) << pair.text;
    EXPECT_EQ(viasPtr->text, "CLK: at most 3 via(s)");
    EXPECT_FALSE(viasPtr->hard);
    // Asking for one half of a pair must give the pair's intent, and must not bring in the rule of
    // CLK.
    const std::vector<const HS::Gate::Intent*> dn = in.forNet("DN");
    EXPECT_NE(std::find(dn.begin(), dn.end(), pairPtr), dn.end());
    EXPECT_EQ(std::find(dn.begin(), dn.end(), z0Ptr), dn.end());
}

TEST(HsGateIntents, NoReferencePlaneAnywhere) {
    HS::Design d = BvTest::hsDesign(true);
    // The comma operator puts both changes in the one loop statement, so each layer loses its
    // plane flag and its plane net.
    for (HS::StackLayer& l : d.stackup.layers) l.plane = false, l.planeNet.clear();
    d.nets = {hsNet("DP", ""), hsNet("DN", "")};
    d.pairs = {{"DP", "DN", ""}};
    d.constraints = {hsConstraint(ConstraintType::Zdiff, ScopeKind::Pair, "DP / DN", "ohm", 81, 99)};
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    const HS::Gate::Intent* zdiff = in.find("zdiff@pair:DP / DN|pair:DP / DN");
    ASSERT_NE(zdiff, nullptr);
    const std::string& text = zdiff->text;
    // 27 is the length of the expected ending. With a shorter text the subtraction wraps round and
    // substr throws.
    EXPECT_EQ(text.substr(text.size() - 27), "no routing layer reaches it");
    ASSERT_FALSE(zdiff->layers.empty());
    // A layer that cannot be solved stays in the list and carries the reason, so callers have to
    // look at cannot before using its width.
    EXPECT_EQ(zdiff->layers[0].cannot.rfind("no reference plane: ", 0), 0u);
    EXPECT_FALSE(in.notes.empty());
}

TEST(HsGateEdits, NetsOfAndWorstLevel) {
    const HS::Design d = fixture();
    Edit e;
    // net:ZZ names a whole net and counts even though the board has no ZZ. An empty name after the
    // colon, a missing colon and an unknown id add nothing. c1 and cv2 both lead to CLK, and n1 is
    // neighbouring copper, whose net is not reported.
    e.remove = {"net:ZZ", "net:", "netc1", "c1", "cv2", "nope", "n1"};
    e.add = {seg("", "B", 0, 0, 0, 1, 0), seg("", "", 0, 0, 0, 1, 0)};
    e.vias = {via("A", 0, 0)};
    // The names come back sorted and without repeats: CLK appears once for its track and its via.
    EXPECT_EQ(HS::Gate::netsOf(d, e), (std::vector<std::string>{"A", "B", "CLK", "ZZ"}));
    // No findings gives -1, which keeps an empty list apart from a list of mere notes at level 0.
    EXPECT_EQ(HS::Gate::worstLevel({}), -1);
    Finding note, blocker;
    blocker.level = 2;
    EXPECT_EQ(HS::Gate::worstLevel({note}), 0);
    EXPECT_EQ(HS::Gate::worstLevel({note, blocker, note}), 2);
}

TEST(HsGateJudgement, OrderAndSanity) {
    HS::Design d = fixture();
    // BOARDONLY appears in this list but has no entry in nets. Its track must be accepted, while
    // NOPE, found in neither, is refused.
    d.boardNets = {"CLK", "DATA", "GPIO", "BOARDONLY"};
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    Edit e;
    // Unsorted and with a repeat: the findings list aa before zz and report zz once.
    e.remove = {"zz", "aa", "zz"};
    // Positions count from 1 over the added tracks, so the first gives seg:#1 and the second
    // seg:NOPE#2; a track with its own id is reported as seg:t4. Layer 5 has a name, In5.Cu, that
    // this board lacks, while layer 40 has none and prints as a question mark.
    e.add = {seg("", "", 0, 0, 0, 0.001, 0), seg("", "NOPE", 0, 0, 0, 0.001, 0),
             seg("", "CLK", 40, 0, 0, 0.001, 0), seg("t4", "CLK", 5, 0, 0, 0.001, 0),
             seg("", "CLK", 0, 0, 0.005, 0.001, 0.005, 0), seg("", "BOARDONLY", 31, 0.05, 0.05, 0.06, 0.05)};
    e.vias = {via("CLK", 0.04, 0)};
    const std::vector<std::string> got = whats(HS::Gate::editProblems(d, in, e, nullptr));
    const std::string vias = "vias@net:CLK|net:CLK";
    // The order is part of the contract: removals, then tracks in the order they were added, then
    // the rules that look at the net as a whole. The via total is the fixture's 2 plus 1.
    const std::vector<std::string> want = {
        "seg:aa | Nothing to remove: no copper 'aa' on the board. | edit",
        "seg:zz | Nothing to remove: no copper 'zz' on the board. | edit",
        "seg:#1 | A track with no net. | edit",
        "seg:NOPE#2 | No net 'NOPE' on the board. | edit",
        "seg:CLK#3 | ? is not a copper layer of this board. | edit",
        "seg:t4 | In5.Cu is not a copper layer of this board. | edit",
        "seg:CLK#5 | A track of CLK with no width. | edit",
        "net:CLK | CLK would have 3 via(s); at most 2 are allowed | " + vias,
    };
    EXPECT_EQ(got, want);
}

TEST(HsGateJudgement, ViaSanityRefusesRatherThanDrops) {
    HS::Design d = fixture();
    d.boardNets = {"CLK", "DATA", "GPIO"};
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    // The lambdas are called on the spot, so each case can spoil one field of a good via inside
    // the initializer.
    struct Case {
        Edit::Via v;
        std::string what;
    } cases[] = {
        {via("", 0, 0), "A via with no net."},
        {via("NOPE", 0, 0), "No net 'NOPE' on the board."},
        {[] { Edit::Via v = via("CLK", 0, 0); v.to = 7; return v; }(), "In7.Cu is not a copper layer of this board."},
        {[] { Edit::Via v = via("CLK", 0, 0); v.from = -3; return v; }(), "? is not a copper layer of this board."},
        {[] { Edit::Via v = via("CLK", 0, 0); v.drill = 0; return v; }(), "A via of CLK with no drill or no diameter."},
        {[] { Edit::Via v = via("CLK", 0, 0); v.diameter = kNaN; return v; }(),
         "A via of CLK with no drill or no diameter."},
    };
    for (const Case& c : cases) {
        Edit e;
        e.vias = {c.v};
        std::vector<Finding> findings;
        HS::Design out = d;
        // strict is false, yet apply still refuses. A malformed via stops the edit either way,
        // unlike a broken rule, which stops a strict apply alone.
        EXPECT_FALSE(HS::Gate::apply(d, in, e, out, false, &findings)) << c.what;
        // Must be fatal, because the lines below read findings[0].
        ASSERT_FALSE(findings.empty());
        EXPECT_EQ(findings[0].what, c.what);
        EXPECT_EQ(findings[0].rule, "edit");
        EXPECT_EQ(findings[0].id.rfind("via:", 0), 0u);
    }
}

TEST(HsGateTrackChecks, ShortsAndSpacing) {
    HS::Design d = fixture();
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    // Two new tracks of different nets crossing; a third net's copper over the crossing too.
    Edit cross;
    // Layer 31 is B.Cu, clear of the fixture's tracks on F.Cu. The CLK track runs along y = 50 mm
    // and is crossed by DATA at x = 5 mm and GPIO at x = 4 mm. Those two lie 1 mm apart and do not
    // touch.
    cross.add = {seg("a", "CLK", 31, 0, 0.05, 0.01, 0.05), seg("b", "DATA", 31, 0.005, 0.045, 0.005, 0.055),
                 seg("c", "GPIO", 31, 0.004, 0.045, 0.004, 0.055)};
    std::vector<Finding> f = HS::Gate::editProblems(d, in, cross, nullptr);
    std::vector<std::string> shorts;
    for (const Finding& x : f)
        if (x.rule == "short") shorts.push_back(x.id + " " + x.what);
    // One short is reported per track: CLK crosses both others but names DATA alone.
    EXPECT_EQ(shorts, (std::vector<std::string>{"seg:a CLK overlaps DATA on B.Cu (a short)",
                                                "seg:b DATA overlaps CLK on B.Cu (a short)",
                                                "seg:c GPIO overlaps CLK on B.Cu (a short)"}));

    // 0.150 mm edge to edge from DATA where CLK asks 0.200 mm.
    Edit close;
    // DATA's centre line is at y = 2.00 mm and this track's at 2.35 mm. From the 0.35 mm between
    // them go two half widths of 0.1 mm, which leaves 0.15 mm.
    close.add = {seg("s", "CLK", 0, 0.0095, 0.00235, 0.0105, 0.00235)};
    f = HS::Gate::editProblems(d, in, close, nullptr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].what, "CLK runs 0.150 mm from DATA on F.Cu; 0.200 mm is asked");
    EXPECT_EQ(f[0].fix, "Keep 0.200 mm from other signals there.");
    EXPECT_EQ(f[0].level, 2);
    // Within 2 mm of a CLK pin: exempt.
    HS::Part u;
    u.ref = "U1";
    // The pin sits on the middle of the 1 mm long track, so both ends are 0.5 mm away and the
    // whole track falls inside the exempt radius.
    u.pins = {{"1", "CLK", 0.010, 0.00235}};
    d.parts = {u};
    EXPECT_TRUE(HS::Gate::editProblems(d, in, close, nullptr).empty());
    // Removing DATA whole takes its copper off the layer.
    d.parts.clear();
    close.remove = {"net:DATA"};
    EXPECT_TRUE(HS::Gate::editProblems(d, in, close, nullptr).empty());
}

TEST(HsGateTrackChecks, ImpedanceWindowsNeverPrintNan) {
    HS::Design d = fixture();
    // A maximum without a minimum, which gives the window <= 40 ohm; the missing bound must not
    // show up as nan in a text.
    d.constraints = {hsConstraint(ConstraintType::Z0, ScopeKind::Net, "CLK", "ohm", kNaN, 40)};
    HS::Gate::Intents in = HS::Gate::intentsOf(d);
    Edit e;
    e.add = {seg("w", "CLK", 0, 0, 0.03, 0.01, 0.03, 0.0001)};
    // No target to solve a width for: the cannot-meet text names the window.
    std::vector<Finding> f = HS::Gate::editProblems(d, in, e, nullptr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].what.rfind("CLK on F.Cu cannot meet <= 40 ohm: ", 0), 0u) << f[0].what;
    // Given a width on the layer, the track is judged against the one bound.
    in.intents[0].layers[0].width = 0.0004;
    f = HS::Gate::editProblems(d, in, e, nullptr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].what.find("nan"), std::string::npos) << f[0].what;
    EXPECT_NE(f[0].what.find(" ohm, outside <= 40.0 ohm"), std::string::npos) << f[0].what;
    EXPECT_EQ(f[0].fix, "Make it 0.400 mm wide on F.Cu.");

    // A window closed on both sides has a middle to solve for. The intents are derived again
    // because the old ones still describe the 40 ohm rule.
    d.constraints = {hsConstraint(ConstraintType::Z0, ScopeKind::Net, "CLK", "ohm", 45, 55)};
    in = HS::Gate::intentsOf(d);
    f = HS::Gate::editProblems(d, in, e, nullptr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_NE(f[0].what.find(" ohm, outside 45.0-55.0 ohm"), std::string::npos) << f[0].what;
    // A layer the intent has no geometry for.
    in.intents[0].layers.erase(in.intents[0].layers.begin());
    f = HS::Gate::editProblems(d, in, e, nullptr);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].what, "CLK on F.Cu cannot meet 45 ohm");
    // The suggestion lists the layers the intent still has geometry for, in their order, and so
    // leaves out F.Cu.
    EXPECT_EQ(f[0].fix, "Route it on In2.Cu, B.Cu.");
}

TEST(HsGateApply, NewIdsAliasingAndStrict) {
    const HS::Design d = fixture();
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    Edit e;
    // c1 is CLK's one track, so the two segments found afterwards are both from this edit.
    e.remove = {"c1"};
    // One track gets a made-up id on a routed net, one on a neighbouring net, and the third keeps
    // its own id.
    e.add = {seg("", "CLK", 31, 0, 0.06, 0.01, 0.06), seg("", "GPIO", 31, 0, 0.07, 0.01, 0.07),
             seg("mine", "CLK", 31, 0.01, 0.06, 0.02, 0.06)};
    e.vias = {via("CLK", 0.05, 0.06), via("GND", 0.05, 0.07)};
    HS::Design out = d;
    // Starts with three stale entries: apply must replace the list, as a size of 1 is expected
    // afterwards.
    std::vector<Finding> findings(3);
    // The same object is input and output, so apply must not overwrite anything it still has to
    // read.
    ASSERT_TRUE(HS::Gate::apply(out, in, e, out, false, &findings));
    // Three vias on CLK where two are allowed: a blocker, which only a strict apply obeys.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].level, 2);
    const HS::Net* clk = out.net("CLK");
    ASSERT_EQ(clk->segments.size(), 2u);
    EXPECT_EQ(clk->segments[0].id, "gate1.0");
    EXPECT_NEAR(clk->segments[0].length, 0.01, 1e-12);
    EXPECT_EQ(clk->segments[1].id, "mine");
    // GPIO has no entry in nets, so its track joins the neighbours; the GND via below goes to the
    // stitching vias in the same way.
    EXPECT_EQ(out.neighbours.back().id, "gate2.0");
    ASSERT_EQ(clk->vias.size(), 3u);
    // The numbering runs on from tracks to vias, and the track named mine uses up no number:
    // gate1, gate2, then gatev3.
    EXPECT_EQ(clk->vias[2].id, "gatev3");
    ASSERT_EQ(out.stitchVias.size(), d.stitchVias.size() + 1);
    EXPECT_EQ(out.stitchVias.back().net, "GND");
    EXPECT_EQ(d.net("CLK")->segments.size(), 1u);

    HS::Design untouched = d;
    // Strict turns the blocker into a refusal, and the output must then keep its contents, which
    // comparing revisions shows. The findings pointer may be null.
    EXPECT_FALSE(HS::Gate::apply(d, in, e, untouched, true, nullptr));
    EXPECT_EQ(HS::revisionOf(untouched), HS::revisionOf(d));

    // A whole net removed: no segments and no vias left.
    Edit wipe;
    wipe.remove = {"net:CLK"};
    // out still holds the earlier edit; the result must be built from d, or the tracks gate1.0 and
    // mine would remain.
    ASSERT_TRUE(HS::Gate::apply(d, in, wipe, out, true, nullptr));
    EXPECT_TRUE(out.net("CLK")->segments.empty());
    EXPECT_TRUE(out.net("CLK")->vias.empty());
}

TEST(HsGateApply, DescribeLimits) {
    HS::Gate::Intents in;
    in.revision = "r-1";
    in.notes = {"n"};
    // The limit of 5 is not reached, so no line about further intents follows. The count in the
    // heading is that of the intents, not of the notes.
    EXPECT_EQ(HS::Gate::describe(in, 5), "High-speed intents (0, revision r-1):\n  note: n\n");
    HS::Gate::Intent a;
    a.kind = IntentKind::Vias;
    a.text = "X: at most 1 via(s)";
    a.order = 3;
    HS::Gate::Intent b = a;
    b.hard = false;
    in.intents = {a, b, a};
    // The limit cuts intents but not notes: with 0 the note is still printed and the three intents
    // are merely counted.
    EXPECT_EQ(HS::Gate::describe(in, 0), "High-speed intents (3, revision r-1):\n  note: n\n  ... 3 more\n");
    EXPECT_EQ(HS::Gate::describe(in, 2), "High-speed intents (3, revision r-1):\n  note: n\n"
                                         "  [3] vias X: at most 1 via(s)\n  [3] vias X: at most 1 via(s) (soft)\n"
                                         "  ... 1 more\n");
    // A limit equal to the number of intents leaves nothing over, so the closing line must be
    // absent.
    EXPECT_EQ(HS::Gate::describe(in, 3).find("more"), std::string::npos);
}

TEST(HsGateCheck, DeltaAgainstPreviousRuns) {
    HS::Design d = fixture();
    // DATA is 20 mm long against a maximum of 1 mm, which gives a certain failure.
    d.constraints.push_back(hsConstraint(ConstraintType::Length, ScopeKind::Net, "DATA", "m", kNaN, 0.001));
    // IDLE has a length rule but no copper to measure, so its result is Unknown; the last part of
    // this test relies on that.
    d.nets.push_back(hsNet("IDLE", ""));
    d.constraints.push_back(hsConstraint(ConstraintType::Length, ScopeKind::Net, "IDLE", "m", kNaN, 0.001));
    HS::Rules::Options options;
    options.timestamp_ms = 1;
    // Without a previous run the whole set of results counts as changed, from NotRun and a value
    // of two dashes.
    const HS::Gate::Delta first = HS::Gate::check(d, options, nullptr, {});
    ASSERT_FALSE(first.run.results.empty());
    EXPECT_TRUE(first.since.empty());
    EXPECT_EQ(first.revision, HS::revisionOf(d));
    EXPECT_EQ(first.changed.size(), first.run.results.size());
    int failing = 0;
    for (const HS::ResultDiff& c : first.changed) {
        EXPECT_EQ(c.before, HS::Status::NotRun);
        EXPECT_EQ(c.value_before, "--");
    }
    // Failures and warnings both count as problems; the comparison adds 0 or 1 per result.
    for (const HS::CheckResult& r : first.run.results)
        failing += r.status == HS::Status::Fail || r.status == HS::Status::Warning;
    ASSERT_GT(failing, 0);
    EXPECT_EQ(first.new_problems, failing);
    // Levels must not rise along the list: the worst findings come first.
    for (std::size_t i = 1; i < first.findings.size(); ++i)
        EXPECT_GE(first.findings[i - 1].level, first.findings[i].level);

    // The same design against its own run: nothing has changed, yet the standing problems are
    // still listed as findings.
    const HS::Gate::Delta same = HS::Gate::check(d, options, &first.run, {});
    EXPECT_TRUE(same.changed.empty());
    EXPECT_EQ(same.new_problems, 0);
    EXPECT_EQ(same.cleared, 0);
    EXPECT_EQ(same.still_failing, failing);
    EXPECT_EQ(same.since, first.revision);
    EXPECT_EQ(same.findings.size(), first.findings.size());

    // Failing before, unknown now (the unrouted IDLE): counted nowhere, a note. A warning that
    // becomes a pass is cleared.
    HS::CheckRun previous = same.run;
    const HS::CheckResult* unknown = nullptr;
    // The past is rewritten rather than the design: Unknown becomes Fail and Pass becomes Warning,
    // so judging the same board again produces both transitions.
    for (HS::CheckResult& r : previous.results) {
        if (r.status == HS::Status::Unknown) {
            r.status = HS::Status::Fail;
            // Points into previous.results and stays valid because the list is not resized
            // afterwards.
            unknown = &r;
        } else if (r.status == HS::Status::Pass) {
            r.status = HS::Status::Warning;
        }
    }
    ASSERT_NE(unknown, nullptr);
    const HS::Gate::Delta mixed = HS::Gate::check(d, options, &previous, {});
    EXPECT_EQ(mixed.new_problems, 0);
    EXPECT_EQ(mixed.still_failing, failing);
    int passes = 0;
    for (const HS::CheckResult& r : same.run.results) passes += r.status == HS::Status::Pass;
    EXPECT_EQ(mixed.cleared, passes);
    ASSERT_FALSE(mixed.findings.empty());
    // The note has level 0 and the worst come first, so it has to be last.
    EXPECT_EQ(mixed.findings.back().level, 0);
    EXPECT_EQ(mixed.findings.back().rule, unknown->ruleId);
    // One change for each pass that was a warning before, plus the single Unknown result of IDLE.
    EXPECT_EQ(mixed.changed.size(), static_cast<std::size_t>(passes) + 1);
}

TEST(HsGateEndToEnd, FourLayerBoardAndConcurrentCallers) {
    HS::Design d;
    // The preset is picked by id, so its place in the list does not matter.
    for (const HS::StackupPreset& p : HS::stackupPresets())
        if (p.id == "4l-1.6-7628") d.stackup = p.stackup;
    d.stackup.stated = true;
    d.classes = {hsClass("HS")};
    d.nets = {hsNet("CLK", "HS", {seg("c1", "CLK", 0, 0, 0, 0.02, 0)}),
              hsNet("DATA", "HS", {seg("d1", "DATA", 0, 0, 0.0025, 0.05, 0.0025)})};
    d.constraints = {hsConstraint(ConstraintType::Z0, ScopeKind::Class, "HS", "ohm", 45, 55),
                     hsConstraint(ConstraintType::Spacing, ScopeKind::Net, "CLK", "m", 0.0003, kNaN),
                     hsConstraint(ConstraintType::Length, ScopeKind::Net, "CLK", "m", kNaN, 0.03)};
    const HS::Gate::Intents in = HS::Gate::intentsOf(d);
    ASSERT_GE(in.intents.size(), 4u);
    const HS::Gate::Intent* z0 = in.find(in.intents[0].id);
    ASSERT_NE(z0, nullptr);
    ASSERT_FALSE(z0->layers.empty());
    const double w = z0->layers[0].width;
    Edit e;
    // The first track continues CLK for 10 mm at the solved width and must raise nothing about
    // impedance. The second is 0.1 mm wide and climbs to y = 2.1 mm, towards DATA at 2.5 mm.
    e.add = {seg("", "CLK", 0, 0.02, 0, 0.03, 0, w), seg("", "CLK", 0, 0.03, 0, 0.04, 0.0021, 0.0001)};
    const std::vector<Finding> findings = HS::Gate::editProblems(d, in, e, nullptr);
    // The narrow track misses the impedance, runs close to DATA, and the net gets too long.
    ASSERT_EQ(findings.size(), 3u) << ::testing::PrintToString(whats(findings));
    EXPECT_EQ(findings[0].id, "seg:CLK#2");
    EXPECT_NE(findings[0].what.find(" ohm, outside 45.0-55.0 ohm"), std::string::npos);
    // The centre lines are 0.4 mm apart at the far end. Half of 0.1 mm and half of 0.2 mm come
    // off, which leaves 0.25 mm.
    EXPECT_EQ(findings[1].what, "CLK runs 0.250 mm from DATA on F.Cu; 0.300 mm is asked");
    EXPECT_EQ(findings[2].id, "net:CLK");
    // 20 mm of old track and 10 mm of new reach the limit of 30 mm exactly; the slanted piece adds
    // about 10.218 mm and takes the net over it.
    EXPECT_EQ(findings[2].what, "CLK would be " + HS::fixed((0.03 + std::hypot(0.01, 0.0021)) * 1000, 3) +
                                    " mm long; <= 30.000 mm is asked");

    HS::Design out;
    // The edit breaks rules but is well formed, so the non-strict call fills out. The strict call
    // after it refuses, and the checks below use the design from the first.
    ASSERT_TRUE(HS::Gate::apply(d, in, e, out, false, nullptr));
    EXPECT_FALSE(HS::Gate::apply(d, in, e, out, true, nullptr));
    HS::Rules::Options options;
    options.timestamp_ms = 1;
    const HS::Gate::Delta before = HS::Gate::check(d, options, nullptr, {});
    const HS::Gate::Delta after = HS::Gate::check(out, options, &before.run, {});
    EXPECT_EQ(after.since, before.revision);
    EXPECT_NE(after.revision, before.revision);
    EXPECT_FALSE(after.changed.empty());
    EXPECT_GT(after.new_problems, 0);

    // Eight callers at once on shared inputs get the same findings and intents.
    const std::string want = HS::Json::toJson(in).dump() + ::testing::PrintToString(whats(findings));
    std::vector<std::string> got(8);
    std::vector<std::thread> callers;
    // got has its full size before the first thread starts and each thread writes its own element,
    // so no lock is needed. i is captured by value because the loop variable moves on.
    for (std::size_t i = 0; i < got.size(); ++i)
        callers.emplace_back([&, i] {
            // Intents and output are local to the thread; the design and the edit are shared and
            // just read.
            const HS::Gate::Intents mine = HS::Gate::intentsOf(d);
            HS::Design copy;
            HS::Gate::apply(d, mine, e, copy, false, nullptr);
            got[i] = HS::Json::toJson(mine).dump() +
                     ::testing::PrintToString(whats(HS::Gate::editProblems(d, mine, e, nullptr)));
        });
    // Joining has to come before got is read, since it makes the threads' writes visible here.
    for (std::thread& t : callers) t.join();
    for (const std::string& g : got) EXPECT_EQ(g, want);
}

} // namespace
