// Preview of a patch by re-running the checks on its candidate, a person's approval and the
// check before applying.
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/revision.h"
#include "hs/units.h"

#include <algorithm>
#include <map>
#include <set>

namespace HS {

namespace {

// NotRun is no problem here, so a check that could not be judged is neither a problem before nor
// one after.
bool problem(Status s) { return s == Status::Fail || s == Status::Warning; }

// The earlier run may stand in for the design's own when it judged the same thing.
bool reusable(const CheckRun* before, const Design& design, const Rules::Options& options) {
    // The short circuit makes a null run plain false and leaves revisionOf for last, after the
    // field comparisons have passed. A filtered or cancelled run lacks results, which compareRuns
    // would then report as changes from NotRun.
    return before && before->complete && !before->filtered && options.only.empty() &&
           before->solver == Rules::solverId(options.solver) && before->designRevision == revisionOf(design);
}

// The map points into run.results, so the run must outlive it and its results must not be moved or
// resized meanwhile.
std::map<std::string, const CheckResult*> byId(const CheckRun& run) {
    std::map<std::string, const CheckResult*> out;
    for (const CheckResult& r : run.results) out[r.id] = &r;
    return out;
}

// Moving from Warning to Fail counts as a new problem although one was there before. A problem
// that ends as NotRun counts nowhere, because only Pass proves it cleared.
void count(Patch& p, Status b, Status a) {
    if (!problem(b) && problem(a)) ++p.new_problems;
    else if (b == Status::Warning && a == Status::Fail) ++p.new_problems;
    else if (b == Status::Fail && a == Status::Warning) ++p.improved;
    else if (problem(b) && a == Status::Pass) ++p.cleared;
}

const char* kCancelled = "the check run was cancelled";

} // namespace

namespace detail {

void compareRuns(const CheckRun& before, const CheckRun& after, Patch& p) {
    const auto b = byId(before), a = byId(after);
    // The set walks the ids in ascending order, and the stable sort below keeps that order among
    // equal entries, so the same two runs give the same list.
    std::set<std::string> ids;
    for (const auto& [id, r] : b) ids.insert(id);
    for (const auto& [id, r] : a) ids.insert(id);
    for (const std::string& id : ids) {
        const auto ib = b.find(id), ia = a.find(id);
        // Each id comes from at least one run, so at most one of the two pointers is null. The
        // absent side reads as NotRun with the value "--".
        const CheckResult* rb = ib == b.end() ? nullptr : ib->second;
        const CheckResult* ra = ia == a.end() ? nullptr : ia->second;
        ResultDiff d;
        d.result = id;
        d.title = ra ? ra->title : rb->title;
        d.before = rb ? rb->status : Status::NotRun;
        d.after = ra ? ra->status : Status::NotRun;
        d.value_before = rb ? rb->result : "--";
        d.value_after = ra ? ra->result : "--";
        // Both status and value text must match: a result that stays Pass while its value moves is
        // still listed, though count adds nothing for it.
        if (d.before == d.after && d.value_before == d.value_after) {
            ++p.unchanged;
            continue;
        }
        count(p, d.before, d.after);
        p.diff.push_back(std::move(d));
    }
    std::stable_sort(p.diff.begin(), p.diff.end(), [](const ResultDiff& x, const ResultDiff& y) {
        const bool xs = x.before != x.after, ys = y.before != y.after;
        if (xs != ys) return xs;
        return statusRank(x.after) < statusRank(y.after);
    });
}

// With cleared 2, improved 1, new_problems 0 and three diffs it reads "Clears 2 problem(s),
// improves 1 (FAIL to WARNING), creates 0; 3 result(s) change."
std::string previewSummary(const Patch& p) {
    std::string s = "Clears " + std::to_string(p.cleared) + " problem(s)";
    if (p.improved != 0) s += ", improves " + std::to_string(p.improved) + " (FAIL to WARNING)";
    s += ", creates " + std::to_string(p.new_problems) + "; " + std::to_string(p.diff.size()) + " result(s) change.";
    for (const ResultDiff& d : p.diff)
        if (d.value_before != d.value_after && d.value_after != "--") {
            s += " " + d.title + ": " + d.value_before + " -> " + d.value_after + ".";
            break;
        }
    return s;
}

} // namespace detail

// Validates, settles the revision, gets a baseline run, runs the candidate and compares the two.
// Every early return leaves a state other than Previewed, which is what approve insists on.
void preview(const Design& design, Patch& patch, const Rules::Options& options, const CheckRun* before,
             const std::string& revision) {
    patch.errors = validatePatch(design, patch);
    patch.diff.clear();
    patch.clearance_problems.clear();
    // compareRuns only adds to these counters, so a second preview of the same patch would double
    // them without the reset.
    patch.new_problems = patch.cleared = patch.improved = patch.unchanged = 0;
    const std::string current = revision.empty() ? revisionOf(design) : revision;
    // A patch without a revision is bound to the current one here, so approve and canApply have
    // something to compare with.
    if (patch.base_revision.empty()) patch.base_revision = current;
    // Tested before the validation errors: an invalid patch for another revision becomes Outdated,
    // not Proposed, and carries both kinds of message.
    if (patch.base_revision != current) {
        patch.state = Patch::State::Outdated;
        patch.errors.push_back("written for revision " + patch.base_revision + "; the board is now " + current);
        return;
    }
    if (!patch.errors.empty()) {
        patch.state = Patch::State::Proposed;
        return;
    }
    // A cancelled run judged only part of the design: nothing is compared.
    const auto cancelled = [&] {
        patch.errors.push_back(kCancelled);
        patch.state = Patch::State::Proposed;
    };
    // Declared outside the branch because `was` may point at it until the comparison is done.
    CheckRun own;
    const CheckRun* was = before;
    if (!reusable(before, design, options)) {
        own = Rules::run(design, options);
        was = &own;
    }
    if (!was->complete) return cancelled();
    std::vector<std::string> applied;
    const Design candidate = applyToCandidate(design, patch, &applied);
    // An operation that could not be applied does not stop the preview. The differences are still
    // computed, but the error keeps the state at Proposed in the end.
    patch.errors.insert(patch.errors.end(), applied.begin(), applied.end());
    const CheckRun now = Rules::run(candidate, options);
    if (!now.complete) return cancelled();
    patch.candidate_revision = now.designRevision;
    patch.clearance_problems = clearanceProblems(candidate, patch);

    detail::compareRuns(*was, now, patch);
    // Added before the summary is written, so its "creates N" includes clearance problems, while
    // its count of changed results does not.
    patch.new_problems += static_cast<int>(patch.clearance_problems.size());
    patch.expected_effect = detail::previewSummary(patch);
    patch.state = patch.errors.empty() ? Patch::State::Previewed : Patch::State::Proposed;
}

// Refusals leave the patch untouched except for a revision mismatch, which marks it Outdated and
// so forces a new preview. `why` may be null and is written only on refusal.
bool approve(Patch& patch, const std::string& approver, const std::string& revision, std::string* why) {
    const auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (approver.empty() || approver == "ai" || approver == "agent")
        return refuse("only a person can approve a patch");
    if (patch.state != Patch::State::Previewed)
        return refuse(std::string("preview the patch first (it is ") + patchStateName(patch.state) + ")");
    if (!patch.errors.empty()) return refuse("the patch has errors");
    if (patch.base_revision != revision) {
        patch.state = Patch::State::Outdated;
        return refuse("the board changed since the patch was written: preview it again");
    }
    patch.state = Patch::State::Approved;
    patch.approved_by = approver;
    patch.approved_at_ms = nowMs();
    // Taken after the approval fields have their final values; canApply computes it again and
    // refuses when it differs.
    patch.approval_hash = patchContentHash(patch);
    return true;
}

// Unlike approve, a changed revision leaves the state at Approved here, since the patch is const.
bool canApply(const Patch& patch, const std::string& revision, std::string* why) {
    const auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    if (patch.state != Patch::State::Approved)
        return refuse("patch " + patch.id + " is " + patchStateName(patch.state) +
                      ", not approved: a person must press Approve in the Rara-Vuvez Uzuvazare (Patches) first");
    if (patch.base_revision != revision)
        return refuse("the board changed since " + patch.id + " was approved (" + patch.base_revision + " -> " +
                      revision + "): preview and approve it again");
    // A patch kept without the hash (read back from an older record) is judged by revisions.
    if (!patch.approval_hash.empty() && patch.approval_hash != patchContentHash(patch))
        return refuse("the patch changed since it was approved");
    return true;
}

} // namespace HS
