/*
 * Walks proposed board changes through their whole life and pins the exact refusal wording on the
 * way: suggestFixes turns failing check results into patches, preview compares a check run before
 * and after, approve binds a person's consent to the content and revision, and canApply gates the
 * final step. Helpers build small boards whose track widths are solved backwards from a wanted
 * impedance, so a net fails or passes by construction. The flow tests follow one patch as its
 * state changes, while the fix tests feed hand-written failures straight to suggestFixes. The last
 * tests cover the width correction loop and the threaded job runner on their own, with plain
 * functions in place of a board.
 */
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/impedance.h"
#include "hs/json/json.h"
#include "hs/revision.h"
#include "hs/stackup.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

using K = HS::PatchOp::Kind;
using HS::ConstraintType;
using HS::ScopeKind;
using HS::Status;
using BvTest::hsClass;
using BvTest::hsConstraint;
using BvTest::hsNet;
using BvTest::hsSegment;
using BvTest::hsStraightNet;

// Stands for an absent bound or target in a constraint; a NaN minimum leaves the window open
// below, a NaN maximum leaves it open above.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Tail of the canApply message for a patch whose state is not Approved; the tests put "patch <id>
// is <state>" in front of it.
const char* kNotApproved = ", not approved: a person must press Approve in the Rara-Vuvez Uzuvazare (Patches) first";

// Outer copper of 18 um so that the closed forms hold on F.Cu and B.Cu.
HS::Design thinDesign() {
    HS::Design d = BvTest::hsDesign();
    for (HS::StackLayer& l : d.stackup.layers)
        if (l.kind == HS::StackLayer::Kind::Copper && (l.boardLayer == 0 || l.boardLayer == 31)) l.thickness = 18e-6;
    return d;
}

// Inverts the impedance formula for one layer of the design's own stackup, so the stackup must be
// final before this is called. A failed solve is recorded as a test failure but does not stop the
// caller, which still receives the estimate's value.
double widthFor(const HS::Design& d, int layer, double ohm) {
    const HS::Estimate e = HS::solveWidth(HS::viewOf(d.stackup, layer).specFor(2e-4), ohm);
    EXPECT_TRUE(e.ok());
    return e.value;
}

// Class HS (50 ohm +-10 %) with CLK and DAT routed on F.Cu at 62 ohm.
HS::Design failingZ0() {
    // 50 ohm with 10 % gives a window of 45 to 55 ohm, so tracks solved for 62 ohm fail on both
    // nets. They share one class and one layer, which is what lets a single patch cure both.
    HS::Design d = thinDesign();
    HS::ClassRules hs = hsClass("HS");
    hs.z0 = 50;
    hs.tolerance = 10;
    hs.hard = true;
    d.classes = {hs};
    const double w62 = widthFor(d, 0, 62);
    d.nets = {hsStraightNet("CLK", "HS", 0, 0.03, w62), hsStraightNet("DAT", "HS", 0, 0.03, w62, 0.005)};
    return d;
}

// The fixed timestamp keeps the clock out of the runs, and the closed-form solver matches the one
// widthFor relies on, so expected and suggested widths can be compared to 1e-12.
HS::Rules::Options closedForm() {
    HS::Rules::Options o;
    o.solver = HS::Rules::Solver::ClosedForm;
    o.timestamp_ms = 1;
    return o;
}

// The id joins rule and object with a bar, and compareRuns matches results of two runs by that id.
// A result of rule "a" on object "1" therefore shows up in a diff as "a|1".
HS::CheckResult result(const std::string& rule, const std::string& object, Status status, const std::string& value = "") {
    HS::CheckResult r;
    r.id = rule + "|" + object;
    r.ruleId = rule;
    r.title = "T " + object;
    r.status = status;
    r.objectIds = {object};
    r.result = value;
    r.message = "m";
    return r;
}

TEST(HsPatchFlow, SuggestPreviewApproveApply) {
    HS::Design d = failingZ0();
    const std::string rev = HS::revisionOf(d);
    const HS::CheckRun run = HS::Rules::run(d, closedForm());
    const HS::CheckResult* clk = run.find("z0@class:HS|net:CLK");
    // Fatal on purpose: the following lines dereference clk, and the suggestion tested below
    // exists only because this result fails.
    ASSERT_NE(clk, nullptr);
    ASSERT_EQ(clk->status, Status::Fail) << clk->message;

    const std::vector<HS::Patch> fixes = HS::suggestFixes(d, run, HS::Rules::Solver::ClosedForm);
    ASSERT_EQ(fixes.size(), 1u); // one job for the class on F.Cu, though two nets fail there
    const HS::Patch& fix = fixes[0];
    const double w50 = widthFor(d, 0, 50);
    EXPECT_EQ(fix.title, "Class 'HS': " + HS::fixed(w50 * 1000, 3) + " mm tracks on F.Cu for 50 ohm");
    EXPECT_EQ(fix.author, "suggest");
    EXPECT_EQ(fix.base_revision, rev);
    EXPECT_EQ(fix.state, HS::Patch::State::Proposed);
    EXPECT_EQ(fix.rationale, clk->title + ": " + clk->message);
    // The class rule comes first, so that later routing follows the new width, then one width op
    // for each routed net in the order of the design's nets.
    ASSERT_EQ(fix.ops.size(), 3u);
    EXPECT_EQ(fix.ops[0].op, K::SetClassWidth);
    EXPECT_NEAR(fix.ops[0].value, w50, 1e-12);
    EXPECT_EQ(fix.ops[1].target, "CLK");
    EXPECT_EQ(fix.ops[2].target, "DAT");
    EXPECT_EQ(fix.affected, (std::vector<std::string>{"net:CLK", "net:DAT"}));

    HS::PatchBook book;
    // The reference points at the book's own copy, not at fix. The later call to outdate is seen
    // through p for that reason; with a copy here, p would stay Approved.
    HS::Patch& p = book.add(fix);
    EXPECT_EQ(p.id, "P-1");
    std::string why;
    EXPECT_FALSE(HS::approve(p, "ann", rev, &why));
    EXPECT_EQ(why, "preview the patch first (it is Proposed)");

    // Moves the patch from Proposed to Previewed, the state approve asks for. Both CLK and DAT
    // leave the failing set, hence at least two cleared problems, and the candidate revision
    // differs because the widths did change.
    HS::preview(d, p, closedForm(), &run, "");
    EXPECT_EQ(p.state, HS::Patch::State::Previewed) << (p.errors.empty() ? "" : p.errors[0]);
    EXPECT_GE(p.cleared, 2);
    EXPECT_EQ(p.new_problems, 0);
    EXPECT_FALSE(p.candidate_revision.empty());
    EXPECT_NE(p.candidate_revision, rev);
    // A find from the right that may start only at position 0 is a prefix test; the tail of the
    // sentence names measured values and is left open.
    EXPECT_EQ(p.expected_effect.rfind("Clears " + std::to_string(p.cleared) + " problem(s), creates 0; ", 0), 0u)
        << p.expected_effect;

    // A refusal on the approver's name leaves the state at Previewed, so the approval that follows
    // needs no second preview.
    EXPECT_FALSE(HS::approve(p, "ai", rev, &why));
    EXPECT_EQ(why, "only a person can approve a patch");
    EXPECT_EQ(p.state, HS::Patch::State::Previewed);
    EXPECT_TRUE(HS::approve(p, "AI", rev, nullptr)); // only the exact words are machines
    EXPECT_EQ(p.state, HS::Patch::State::Approved);
    EXPECT_EQ(p.approved_by, "AI");
    EXPECT_GT(p.approved_at_ms, 0);
    EXPECT_TRUE(HS::canApply(p, rev, &why));
    EXPECT_EQ(HS::Json::toJson(p)["approval_hash"], p.approval_hash);

    // The approval binds the content; a record without the hash is judged by revisions.
    HS::Patch edited = p;
    // The copy keeps the hash taken at approval while its content moves away from it, and p itself
    // stays intact for the checks below. With the hash cleared, only state and revision are left
    // to compare, and both still match.
    edited.ops[1].value *= 1.5;
    EXPECT_FALSE(HS::canApply(edited, rev, &why));
    EXPECT_EQ(why, "the patch changed since it was approved");
    edited.approval_hash.clear();
    EXPECT_TRUE(HS::canApply(edited, rev, nullptr));

    // An edit of the board: the approval no longer holds, and the book outdates the patch.
    d.nets[0].segments[0].width *= 0.9;
    const std::string moved = HS::revisionOf(d);
    // The patch is still Approved at this point, so the refusal comes from comparing revisions.
    // After outdate the same call answers with the state instead, which shows that the state is
    // looked at first.
    EXPECT_FALSE(HS::canApply(p, moved, &why));
    EXPECT_EQ(why, "the board changed since P-1 was approved (" + rev + " -> " + moved + "): preview and approve it again");
    book.outdate(moved);
    EXPECT_EQ(p.state, HS::Patch::State::Outdated);
    EXPECT_FALSE(HS::canApply(p, moved, &why));
    EXPECT_EQ(why, std::string("patch P-1 is Outdated") + kNotApproved);
    // Previewing cannot revive an outdated patch: the state stays, the reason is added to the
    // errors and the old diff is dropped, since it described a board that no longer exists.
    HS::preview(d, p, closedForm(), nullptr, "");
    EXPECT_EQ(p.state, HS::Patch::State::Outdated);
    EXPECT_EQ(p.errors.back(), "written for revision " + rev + "; the board is now " + moved);
    EXPECT_TRUE(p.diff.empty());
    EXPECT_FALSE(p.candidate_revision.empty()); // kept from the last full preview
}

TEST(HsPatchFlow, CompareRunsAndSummary) {
    HS::CheckRun before, after;
    // The seven ids cover one transition each: a is cured, b worsens, c improves, d fails on with
    // another value, e is identical, f disappears and g appears. Only e stays out of the diff,
    // which leaves six entries.
    before.results = {result("a", "1", Status::Fail, "62.0 ohm"), result("b", "1", Status::Warning, "x"),
                      result("c", "1", Status::Fail, "y"), result("d", "1", Status::Fail, "1"),
                      result("e", "1", Status::Pass, "same"), result("f", "1", Status::Fail, "gone")};
    after.results = {result("a", "1", Status::Pass, "50.1 ohm"), result("b", "1", Status::Fail, "x"),
                     result("c", "1", Status::Warning, "y"), result("d", "1", Status::Fail, "2"),
                     result("e", "1", Status::Pass, "same"), result("g", "1", Status::Fail, "new")};
    HS::Patch p;
    HS::detail::compareRuns(before, after, p);
    EXPECT_EQ(p.cleared, 1);
    EXPECT_EQ(p.improved, 1);
    EXPECT_EQ(p.new_problems, 2); // warning to fail, absent to fail
    EXPECT_EQ(p.unchanged, 1);
    std::vector<std::string> order;
    for (const HS::ResultDiff& r : p.diff) order.push_back(r.result);
    // Status changes (to fail, to warning, to not run, to pass), then the value-only change.
    EXPECT_EQ(order, (std::vector<std::string>{"b|1", "g|1", "c|1", "f|1", "a|1", "d|1"}));
    // Entry 1 is g, which the earlier run lacks: the absent side reads as NotRun with "--" for its
    // value. Entry 3 is f, where the later side is the absent one, so its title has to come from
    // the earlier result.
    EXPECT_EQ(p.diff[1].before, Status::NotRun);
    EXPECT_EQ(p.diff[1].value_before, "--");
    EXPECT_EQ(p.diff[3].value_after, "--");
    EXPECT_EQ(p.diff[3].title, "T 1");
    // The named change is the first whose value moved and still exists: "b" kept its value.
    EXPECT_EQ(HS::detail::previewSummary(p),
              "Clears 1 problem(s), improves 1 (FAIL to WARNING), creates 2; 6 result(s) change. T 1: -- -> new.");
    HS::CheckRun fixedBefore, fixedAfter;
    // Picks a and f, both failing before, and keeps only a afterwards. With nothing improved, the
    // "improves" clause drops out of the sentence instead of reading zero.
    fixedBefore.results = {before.results[0], before.results[5]};
    fixedAfter.results = {after.results[0]};
    HS::Patch one;
    HS::detail::compareRuns(fixedBefore, fixedAfter, one);
    EXPECT_EQ(HS::detail::previewSummary(one), "Clears 1 problem(s), creates 0; 2 result(s) change. T 1: 62.0 ohm -> 50.1 ohm.");

    HS::Patch clearance;
    // The counts are read from the patch's fields, not recounted from the diff: with an empty diff
    // two new problems are still reported, and no value change is named.
    clearance.new_problems = 2;
    EXPECT_EQ(HS::detail::previewSummary(clearance), "Clears 0 problem(s), creates 2; 0 result(s) change.");

    // Of two results with one id the later stands.
    HS::CheckRun twice = before;
    twice.results.push_back(result("a", "1", Status::Pass, "50.1 ohm"));
    HS::Patch q;
    HS::detail::compareRuns(twice, after, q);
    // The appended copy makes a pass on both sides, so it is not cleared. This also shows that f,
    // which failed and then vanished, does not count as cleared.
    EXPECT_EQ(q.cleared, 0);
}

TEST(HsPatchFlow, PreviewStatesAndTheEarlierRun) {
    const HS::Design d = failingZ0();
    const std::string rev = HS::revisionOf(d);
    HS::Patch base;
    base.ops = {HS::PatchOp::make(K::SetClassWidth, "HS", 0, "", widthFor(d, 0, 50), "")};

    // Validation problems keep the patch proposed and skip the runs.
    HS::Patch bad = base;
    // A z0 of 9 is refused by validation, and the message counts ops from 1, so index 1 is "op 2".
    // One bad op holds back the whole patch, although the first is valid; the base revision is
    // filled in all the same.
    bad.ops.push_back(HS::PatchOp::make(K::SetClassRule, "HS", -1, "z0", 9, ""));
    HS::preview(d, bad, closedForm(), nullptr, "");
    EXPECT_EQ(bad.state, HS::Patch::State::Proposed);
    EXPECT_EQ(bad.base_revision, rev);
    EXPECT_EQ(bad.errors, std::vector<std::string>{"op 2 (set_class_rule): z0 out of range"});
    EXPECT_TRUE(bad.candidate_revision.empty());

    // A cancelled run leaves the patch proposed with the reason.
    std::atomic<bool> cancel{true};
    HS::Rules::Options stop = closedForm();
    stop.cancel = &cancel;
    // The flag is already set before the run begins, so the outcome does not depend on timing.
    stop.threads = 1;
    HS::Patch cut = base;
    HS::preview(d, cut, stop, nullptr, "");
    EXPECT_EQ(cut.state, HS::Patch::State::Proposed);
    EXPECT_EQ(cut.errors, std::vector<std::string>{"the check run was cancelled"});
    EXPECT_TRUE(cut.diff.empty());

    // An earlier run stands in only when complete, of this revision, of the same solver and
    // unfiltered: a marker result in it shows whether it was taken.
    HS::CheckRun earlier = HS::Rules::run(d, closedForm());
    earlier.results.push_back(result("marker", "x", Status::Fail, "1"));
    const auto taken = [&](const HS::CheckRun& r, const HS::Rules::Options& o) {
        // Starts from a fresh copy each time because preview writes state, errors and diff into
        // the patch. The marker fails in the earlier run and no real check produces it, so it
        // enters the diff as a vanished result exactly when that run served as the "before" side.
        HS::Patch p = base;
        HS::preview(d, p, o, &r, rev);
        for (const HS::ResultDiff& x : p.diff)
            if (x.result == "marker|x") return true;
        return false;
    };
    EXPECT_TRUE(taken(earlier, closedForm()));
    // Each variant starts again from the accepted run and spoils one property, so a refusal can
    // only come from that property.
    HS::CheckRun other = earlier;
    other.designRevision = "r-000000000000";
    EXPECT_FALSE(taken(other, closedForm()));
    other = earlier;
    other.complete = false;
    EXPECT_FALSE(taken(other, closedForm()));
    other = earlier;
    other.solver = "field";
    EXPECT_FALSE(taken(other, closedForm()));
    other = earlier;
    other.filtered = true;
    EXPECT_FALSE(taken(other, closedForm()));
    HS::Rules::Options only = closedForm();
    // Here the stored run is fine and the request is the narrow one: a full "before" against a
    // filtered "after" would list every result outside the filter as vanished.
    only.only = {"CLK"};
    EXPECT_FALSE(taken(earlier, only));

    // Approval refusals.
    std::string why;
    HS::Patch p = base;
    HS::preview(d, p, closedForm(), nullptr, "");
    ASSERT_EQ(p.state, HS::Patch::State::Previewed);
    HS::Patch stale = p;
    // This refusal has a side effect: it marks the patch Outdated, so asking again with the right
    // revision would not help and a new patch state is needed.
    EXPECT_FALSE(HS::approve(stale, "ann", "r-999999999999", &why));
    EXPECT_EQ(why, "the board changed since the patch was written: preview it again");
    EXPECT_EQ(stale.state, HS::Patch::State::Outdated);
    HS::Patch erred = p;
    erred.errors = {"x"};
    EXPECT_FALSE(HS::approve(erred, "ann", rev, &why));
    EXPECT_EQ(why, "the patch has errors");
    EXPECT_FALSE(HS::approve(erred, "agent", rev, nullptr));
    HS::Patch applied = p;
    applied.id = "P-7";
    applied.state = HS::Patch::State::Applied;
    EXPECT_FALSE(HS::canApply(applied, rev, &why));
    EXPECT_EQ(why, std::string("patch P-7 is Applied") + kNotApproved);
}

// Results of one design, every constraint explicit so that its id is known.
struct Fixture {
    HS::Design d = thinDesign();
    HS::CheckRun run;

    // Overwrites whatever target the builder set, so a call without the second argument means "no
    // target". The constraint is copied; its id stays the link to the results added by fail.
    void constraint(HS::Constraint c, double target = kNaN) {
        c.target = target;
        d.constraints.push_back(c);
    }
    // Uses the constraint's id as the rule, which is how suggestFixes gets from a failing result
    // back to the limits it broke. No check is run, so a test can report a failure regardless of
    // the real geometry.
    void fail(const HS::Constraint& c, const std::string& object) { run.results.push_back(result(c.id, object, Status::Fail)); }
    std::vector<HS::Patch> fixes(int threads = 0) const {
        return HS::suggestFixes(d, run, HS::Rules::Solver::ClosedForm, threads);
    }
};

TEST(HsFixes, ImmediateFixes) {
    Fixture f;
    f.d.classes = {hsClass("C")};
    // The fourth argument is the length and the last the y offset that keeps the tracks apart. P
    // and N differ by 2 mm, E1 and E2 by nothing, and K1 and K2 share class C, while NOCLASS has
    // no class to receive a rule.
    f.d.nets = {hsStraightNet("P", "", 0, 0.010), hsStraightNet("N", "", 0, 0.012, 0.0002, 0.001),
                hsStraightNet("E1", "", 0, 0.010, 0.0002, 0.002), hsStraightNet("E2", "", 0, 0.010, 0.0002, 0.003),
                hsStraightNet("G1", "", 0, 0.030, 0.0002, 0.004), hsStraightNet("G2", "", 0, 0.0299, 0.0002, 0.005),
                hsStraightNet("G3", "", 0, 0.025, 0.0002, 0.006), hsStraightNet("L", "", 0, 0.040, 0.0002, 0.007),
                hsStraightNet("K1", "C", 0, 0.01, 0.0002, 0.008), hsStraightNet("K2", "C", 0, 0.01, 0.0002, 0.009),
                hsStraightNet("NOCLASS", "", 0, 0.01, 0.0002, 0.010)};
    f.d.pairs = {{"P", "N", ""}, {"E1", "E2", ""}};
    // The tolerance is 0.5 mm and the longest member, G1, sets 30 mm. G2 is short by 0.1 mm and is
    // left alone, G3 by 5 mm and is tuned, and MISSING names no net and is passed over.
    f.d.groups.push_back({"G", {"G1", "G2", "G3", "MISSING"}, 0.0005, 0});
    const HS::Constraint skew = hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "m", kNaN, 1e-4);
    const HS::Constraint equal = hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "E1 / E2", "m", kNaN, 1e-4);
    const HS::Constraint match = hsConstraint(ConstraintType::LengthMatch, ScopeKind::Group, "G", "m", kNaN, 0.0005);
    const HS::Constraint length = hsConstraint(ConstraintType::Length, ScopeKind::Net, "L", "m", 0.045, kNaN);
    HS::Constraint noTarget = hsConstraint(ConstraintType::Length, ScopeKind::Net, "NOCLASS", "m", 0.045, kNaN);
    const HS::Constraint critical = hsConstraint(ConstraintType::CriticalLength, ScopeKind::Board, "", "m", kNaN, 0.001);
    for (const HS::Constraint& c : {skew, equal, match, critical}) f.constraint(c);
    f.constraint(length, 0.050);
    f.constraint(noTarget);
    f.fail(skew, "pair:P / N");
    f.fail(skew, "pair:P / N"); // the key is used
    f.fail(equal, "pair:E1 / E2");
    f.fail(match, "group:G");
    f.fail(length, "net:L");
    f.fail(noTarget, "net:NOCLASS");
    f.fail(critical, "net:NOCLASS"); // no class: nothing
    f.fail(critical, "net:K1");
    f.fail(critical, "net:K2"); // the class has its patch
    f.run.results.push_back(result("gone@board", "net:L", Status::Fail)); // no constraint of that id
    HS::CheckResult passing = result(length.id, "net:L", Status::Pass);
    f.run.results.push_back(passing);

    const std::vector<HS::Patch> out = f.fixes();
    // Eleven results give five patches, in the order of the results. The equal pair adds nothing
    // because there is no length to add, and repeats for a pair or a class are merged into the
    // first.
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].title, "Pair P / N: add 2.000 mm to P");
    ASSERT_EQ(out[0].ops.size(), 1u);
    EXPECT_EQ(out[0].ops[0].op, K::TuneLength);
    // The shorter track P gets the whole difference, 12 - 10 = 2 mm, not just enough to come under
    // the 0.1 mm limit.
    EXPECT_NEAR(out[0].ops[0].value, 0.002, 1e-12);
    EXPECT_EQ(out[0].ops[0].layer, -1);
    EXPECT_EQ(out[0].affected, (std::vector<std::string>{"pair:P / N", "net:P"}));
    EXPECT_EQ(out[1].title, "Group 'G': tune up to 30.000 mm");
    ASSERT_EQ(out[1].ops.size(), 1u);
    EXPECT_EQ(out[1].ops[0].target, "G3");
    EXPECT_NEAR(out[1].ops[0].value, 0.005, 1e-12);
    EXPECT_EQ(out[2].title, "L: add 10.000 mm to reach its target");
    EXPECT_EQ(out[3].title, "NOCLASS: add 35.000 mm to reach its target"); // no target: the window's min
    EXPECT_EQ(out[4].title, "Class 'C': add a 50 ohm single-ended target");
    EXPECT_EQ(out[4].ops[0].describe(), "Class 'C': z0 = 50.0 ohm");
    EXPECT_EQ(out[4].affected, std::vector<std::string>{"class:C"});
    EXPECT_NE(out[4].rationale.find("change it before approving."), std::string::npos);
    // Every suggestion must pass the same validation that preview applies, or it could never leave
    // the Proposed state.
    for (const HS::Patch& p : out) EXPECT_TRUE(HS::validatePatch(f.d, p).empty()) << p.title;
}

TEST(HsFixes, TimeSkewAndTimeMatchingUseTheDelayOfLength) {
    Fixture f;
    // B.Cu has no plane beside it in a two-layer design: no supported layer, so eps_eff 4.
    f.d.stackup = HS::typicalStackup(2, 0.0016);
    // Without planes no layer has a reference for its impedance, which forces the fallback
    // permittivity used for the expected delay.
    for (HS::StackLayer& l : f.d.stackup.layers) l.plane = false;
    f.d.nets = {hsStraightNet("P", "", 0, 0.010), hsStraightNet("N", "", 0, 0.012, 0.0002, 0.001)};
    f.d.pairs = {{"P", "N", ""}};
    const HS::Constraint skew = hsConstraint(ConstraintType::Skew, ScopeKind::Pair, "P / N", "s", kNaN, 1e-12);
    f.constraint(skew);
    f.fail(skew, "pair:P / N");
    const std::vector<HS::Patch> out = f.fixes();
    ASSERT_EQ(out.size(), 1u);
    // Delay per metre for a permittivity of 4: sqrt(4) divided by the speed of light, about 6.67
    // ns/m. Dividing the delay difference by it turns seconds into the metres of track to add.
    const double tpd = 6.671281903963041e-9;
    const double dp = HS::Rules::delayOf(f.d, f.d.nets[0], nullptr), dn = HS::Rules::delayOf(f.d, f.d.nets[1], nullptr);
    EXPECT_NEAR(out[0].ops[0].value, (dn - dp) / tpd, 1e-12);
}

// Nets of class C routed on F.Cu (at `ohm` there) and of the other layers given.
HS::Net routedAt(const HS::Design& d, const std::string& name, const std::string& cls, double ohm0, int layer2,
                 double ohm2, double y) {
    // Two 20 mm segments laid end to end, the first on F.Cu and the second on layer2, each with a
    // width solved for its own layer. One net can thus be inside the window on one layer and
    // outside on the other.
    return hsNet(name, cls, {hsSegment("", 0, 0, y, 0.02, y, widthFor(d, 0, ohm0)),
                             hsSegment("", layer2, 0.02, y, 0.04, y, widthFor(d, layer2, ohm2))});
}

TEST(HsFixes, WidthJobs) {
    Fixture f;
    HS::ClassRules c = hsClass("C");
    f.d.classes = {c};
    // A: inside on F.Cu, outside on In2.Cu; B of the same class outside on both; X without a class.
    f.d.nets = {routedAt(f.d, "A", "C", 51, 2, 62, 0), routedAt(f.d, "B", "C", 62, 2, 62, 0.002),
                routedAt(f.d, "X", "", 62, 2, 50, 0.004), routedAt(f.d, "Y", "", 62, 2, 50, 0.006)};
    const HS::Constraint z = hsConstraint(ConstraintType::Z0, ScopeKind::Board, "", "ohm", 45, 55);
    f.constraint(z, 50);
    f.fail(z, "net:A");
    f.fail(z, "net:B");
    f.fail(z, "net:X");
    std::vector<HS::Patch> out = f.fixes();
    // Jobs are kept per class and layer. A's failure opens In2.Cu for class C and takes B's copper
    // along, so B's failure only has F.Cu left to open; X, without a class, forms a job of its
    // own.
    ASSERT_EQ(out.size(), 3u);
    // A's job is In2.Cu alone; B adds F.Cu for the class; X only its own copper.
    EXPECT_NE(out[0].title.find(" tracks on In2.Cu for 50 ohm"), std::string::npos) << out[0].title;
    EXPECT_EQ(out[0].ops.size(), 3u); // the class width, A and B
    EXPECT_NE(out[1].title.find(" tracks on F.Cu for 50 ohm"), std::string::npos) << out[1].title;
    EXPECT_EQ(out[1].ops[0].op, K::SetClassWidth);
    EXPECT_EQ(out[2].title.rfind("X: ", 0), 0u) << out[2].title;
    ASSERT_EQ(out[2].ops.size(), 1u);
    EXPECT_EQ(out[2].ops[0].op, K::SetTrackWidth);
    EXPECT_EQ(out[2].ops[0].target, "X");
    EXPECT_EQ(out[2].ops[0].layer, 0);
    EXPECT_EQ(out[2].affected, std::vector<std::string>{"net:X"});

    // A one-sided window: a net inside it gets nothing.
    Fixture one = f;
    one.d.constraints.clear();
    one.run.results.clear();
    const HS::Constraint atLeast = hsConstraint(ConstraintType::Z0, ScopeKind::Board, "", "ohm", 45, kNaN);
    one.constraint(atLeast, 50);
    one.fail(atLeast, "net:X");
    EXPECT_TRUE(one.fixes().empty()); // 62 ohm on F.Cu and 50 ohm on In2.Cu are both above 45 ohm

    // A job without a usable width leaves no place between the immediate patches.
    Fixture gap = f;
    gap.d.constraints.clear();
    gap.run.results.clear();
    gap.d.nets.push_back(hsStraightNet("L", "", 0, 0.04, 0.0002, 0.01));
    // A window of 45 to 55 ohm but no target gives the width job nothing to solve for, so it
    // yields no patch. It sits between two length failures to show that its empty slot is removed
    // and the neighbours close up.
    const HS::Constraint noTarget = hsConstraint(ConstraintType::Z0, ScopeKind::Net, "B", "ohm", 45, 55);
    const HS::Constraint l1 = hsConstraint(ConstraintType::Length, ScopeKind::Net, "L", "m", 0.045, kNaN);
    gap.constraint(noTarget);
    gap.constraint(l1, 0.05);
    gap.fail(l1, "net:L");
    gap.fail(noTarget, "net:B");
    gap.fail(l1, "net:L");
    out = gap.fixes();
    // Both patches are for L: unlike a repeated pair failure, a repeated length failure on a net
    // is not merged.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].title, out[1].title);
}

TEST(HsFixes, PairJobs) {
    Fixture f;
    HS::ClassRules diff = hsClass("DIFF");
    diff.gap = 0.00015;
    f.d.classes = {diff};
    // 0.1 mm tracks at a 0.45 mm pitch on F.Cu: far above 90 ohm.
    f.d.nets = {hsNet("P", "DIFF", {hsSegment("", 0, 0, 0, 0.03, 0, 0.0001)}),
                hsNet("N", "DIFF", {hsSegment("", 0, 0, 0.00045, 0.03, 0.00045, 0.0001)})};
    f.d.pairs = {{"P", "N", "DIFF"}};
    const HS::LayerView v = HS::viewOf(f.d.stackup, 0);
    // A pitch of 0.45 mm less a 0.1 mm track leaves a gap of 0.35 mm. The assertion after it
    // guards the setup: below 99 ohm the pair would be inside its window and no fix would be due.
    const double routed = HS::analyze(v.pairSpecFor(0.0001, 0.00035)).zdiff.value;
    ASSERT_GT(routed, 99);
    const HS::Constraint z = hsConstraint(ConstraintType::Zdiff, ScopeKind::Class, "DIFF", "ohm", 81, 99);
    f.constraint(z, 90);
    f.fail(z, "pair:P / N");
    f.fail(z, "pair:P / N");

    std::vector<HS::Patch> out = f.fixes();
    ASSERT_EQ(out.size(), 1u);
    const HS::Patch& kept = out[0];
    ASSERT_EQ(kept.ops.size(), 4u);
    EXPECT_EQ(kept.ops[0].target, "P");
    EXPECT_EQ(kept.ops[1].target, "N");
    EXPECT_EQ(kept.ops[2].op, K::SetClassWidth);
    EXPECT_EQ(kept.ops[3].op, K::SetClassGap);
    const double w = kept.ops[0].value;
    // The centrelines stay where they are, so whatever the tracks gain in width the gap loses: at
    // 0.2 mm wide, 0.25 mm would remain. Width and gap must be solved together, which the analysis
    // on the next line confirms independently.
    EXPECT_NEAR(kept.ops[3].value, 0.00045 - w, 1e-12);
    EXPECT_NEAR(HS::analyze(v.pairSpecFor(w, 0.00045 - w)).zdiff.value, 90, 0.01);
    EXPECT_EQ(kept.title, "Pair P / N: " + HS::fixed(w * 1000, 3) + " mm wide, gap " + HS::fixed((0.00045 - w) * 1000, 3) +
                              " mm on F.Cu (routed pitch kept) for 90 ohm");
    EXPECT_EQ(kept.affected, (std::vector<std::string>{"pair:P / N", "net:P", "net:N"}));

    // The gap left is below the fab minimum: the class changes and the pair is to be re-routed.
    Fixture refused = f;
    // The minimum now equals the pitch, so any track width leaves too small a gap. The routed
    // copper stays untouched, and the class gap of 0.15 mm is raised to the 0.45 mm minimum.
    refused.d.minClearance = 0.00045;
    out = refused.fixes();
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].ops.size(), 2u);
    EXPECT_EQ(out[0].ops[1].op, K::SetClassGap);
    EXPECT_NEAR(out[0].ops[1].value, 0.00045, 1e-15);
    EXPECT_NE(out[0].title.find(" wide at gap 0.450 mm on F.Cu for 90 ohm (re-route the pair)"), std::string::npos)
        << out[0].title;
    const std::string sentence = " Keeping the routed pitch would need a gap below the fab minimum";
    // Equal first and last positions mean the sentence appears once, even though the pair failed
    // twice. Both searches also agree when it is absent, so the next line is needed as well.
    EXPECT_EQ(out[0].rationale.find(sentence), out[0].rationale.rfind(sentence));
    EXPECT_NE(out[0].rationale.find(sentence), std::string::npos);

    // Inside the window on every layer: nothing to change, also not the class.
    Fixture inside = f;
    const double g90 = HS::solveGap(v.pairSpecFor(0.0001, 0.0002), 90).value;
    // Pitch is width plus gap, so N's centreline goes to 0.1 mm plus the solved gap. Both ends
    // move together to keep the tracks parallel.
    inside.d.nets[1].segments[0].y0 = inside.d.nets[1].segments[0].y1 = 0.0001 + g90;
    EXPECT_TRUE(inside.fixes().empty());

    // Without the pair's class the pitch-kept fix changes the copper only; a refused one gives nothing.
    Fixture bare = f;
    // Only the pair loses its class here; its nets still carry DIFF. The pair's own entry decides
    // whether class rules are changed, and without it a refused pitch leaves nothing to propose.
    bare.d.pairs[0].className = "";
    out = bare.fixes();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].ops.size(), 2u);
    bare.d.minClearance = 0.00045;
    EXPECT_TRUE(bare.fixes().empty());
}

TEST(HsFixes, SolveWithCorrectsAtMostTwice) {
    struct Calls {
        int closed = 0, solver = 0;
        std::vector<double> synth;
    };
    // A solver 10 % above the closed form (z = 1 / x), so each correction moves the width.
    const auto solve = [](HS::Rules::Solver s, double scale, Calls& c) {
        // The three functions are, in order, the closed form from width to impedance, the chosen
        // solver for the same, and the synthesis from impedance to width. The counters show which
        // were consulted.
        return HS::solveWith(
            s, 50, [&](double x) { ++c.closed; return 1 / x; },
            [&](double x) { ++c.solver; return scale / x; },
            [&](double z) { c.synth.push_back(z); return 1 / z; });
    };
    Calls a;
    // With the closed form as solver the synthesis is already the answer, so neither analysis
    // function is called.
    EXPECT_DOUBLE_EQ(solve(HS::Rules::Solver::ClosedForm, 1.1, a), 1.0 / 50);
    EXPECT_EQ(a.closed + a.solver, 0);
    Calls b;
    EXPECT_DOUBLE_EQ(solve(HS::Rules::Solver::Field, 1.005, b), 1.0 / 50); // within 1 %
    EXPECT_EQ(b.solver, 1);
    Calls c;
    // Traced: asking for 50 gives x = 0.02, where the solver reads 55. The request becomes 50 * 50
    // / 55 = 45.45, x becomes 0.022, and the solver reads 50, so the loop stops.
    const double x = solve(HS::Rules::Solver::Field, 1.1, c);
    ASSERT_EQ(c.synth.size(), 2u); // z = scale / x is linear in 1/x: one correction lands
    EXPECT_NEAR(c.synth[1], 50 * 50 / 55.0, 1e-9);
    EXPECT_NEAR(1.1 / x, 50, 1e-9);
    // A solver that never lands: two corrections, never a third.
    Calls d;
    int round = 0;
    HS::solveWith(
        HS::Rules::Solver::Field, 50, [&](double) { ++d.closed; return 50.0; },
        [&](double) { ++d.solver; return 60.0 + 10 * round++; }, [&](double z) { d.synth.push_back(z); return z; });
    // The solver answers 60, then 70, whatever the width. Requests go 50, 50 * 50 / 60 = 41.67,
    // then 41.67 * 50 / 70 = 29.76: each correction scales the previous request, not the original
    // target. The third width is returned without another solver call.
    ASSERT_EQ(d.synth.size(), 3u);
    EXPECT_EQ(d.solver, 2);
    EXPECT_NEAR(d.synth[1], 2500 / 60.0, 1e-9);
    EXPECT_NEAR(d.synth[2], d.synth[1] * 50 / 70.0, 1e-9);
    // No width from the synthesis: the answer says so at once.
    Calls e;
    EXPECT_EQ(HS::solveWith(
                  HS::Rules::Solver::Field, 50, [&](double) { return 1.0; }, [&](double) { ++e.solver; return 1.0; },
                  [](double) { return 0.0; }),
              0.0);
    EXPECT_EQ(e.solver, 0);
}

// Twenty width jobs (ten classes on two layers) and their patches on 1, 2 and 8 threads.
TEST(HsFixes, ThreadCountDoesNotChangeTheOutput) {
    Fixture f;
    const HS::Constraint z = hsConstraint(ConstraintType::Z0, ScopeKind::Board, "", "ohm", 45, 55);
    f.constraint(z, 50);
    for (int k = 0; k < 10; ++k) {
        const std::string cls = "C" + std::to_string(k);
        f.d.classes.push_back(hsClass(cls));
        const std::string name = "N" + std::to_string(k);
        // The impedances run from 60 to 69 ohm on F.Cu and from 40 down to 31 ohm on In2.Cu, all
        // outside 45 to 55, so each net contributes two jobs.
        f.d.nets.push_back(routedAt(f.d, name, cls, 60 + k, 2, 40 - k, 0.001 * k));
        f.fail(z, "net:" + name);
    }
    // Comparing serialised text covers order and every field that reaches the JSON, not just
    // titles.
    const auto dump = [](const std::vector<HS::Patch>& ps) {
        std::string s;
        for (const HS::Patch& p : ps) s += HS::Json::toJson(p).dump() + "\n";
        return s;
    };
    const std::vector<HS::Patch> one = f.fixes(1);
    EXPECT_EQ(one.size(), 20u);
    const std::string want = dump(one);
    for (int threads : {2, 8, 0}) EXPECT_EQ(dump(f.fixes(threads)), want) << threads;
    // Auto is compared with its own single-threaded output, because its widths need not equal
    // those of the closed form.
    EXPECT_EQ(dump(HS::suggestFixes(f.d, f.run, HS::Rules::Solver::Auto, 8)),
              dump(HS::suggestFixes(f.d, f.run, HS::Rules::Solver::Auto, 1)));
}

TEST(HsFixes, JobsThatThrowLeaveTheirSlotEmpty) {
    for (int threads : {1, 2, 8}) {
        std::vector<HS::detail::FixJob> jobs;
        // The results vector is sized beforehand: a job carries the index of its slot and writes
        // there, so the order of completion does not matter.
        std::vector<HS::Patch> out(12);
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The index is captured by value because the job runs after the loop variable is gone.
            // Slots 1, 4, 7 and 10 throw.
            jobs.push_back({i, [i]() -> HS::Patch {
                                if (i % 3 == 1) throw std::runtime_error("no");
                                HS::Patch p;
                                p.title = "job " + std::to_string(i);
                                return p;
                            }});
        }
        // An exception must not escape from a job: the failing slot keeps its default patch with
        // an empty title, and the jobs after it still run, on one thread as on eight.
        HS::detail::runFixJobs(jobs, out, threads);
        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(out[i].title, i % 3 == 1 ? "" : "job " + std::to_string(i)) << threads;
    }
    std::vector<HS::Patch> none;
    // No jobs and no slots is valid input, even when more threads are asked for than there is
    // work.
    HS::detail::runFixJobs({}, none, 4);
    EXPECT_TRUE(none.empty());
}

} // namespace
