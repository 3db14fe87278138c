#pragma once
// The road of a patch: validation against the design, the candidate design with the patch
// applied to a copy, the clearance of widened copper, preview by re-running the checks,
// approval by a person and the check before applying; and fix suggestions that turn failing
// check results into proposed patches. The design is never changed here.

#include "hs/checks.h"
#include "hs/design.h"
#include "hs/patch/patch.h"
#include "hs/rules/rules.h"

#include <functional>
#include <string>
#include <vector>

namespace HS {

// Every problem of the patch, "op N (kind): ..." in operation order; "the patch has no
// operations" alone for an empty patch; empty when valid.
std::vector<std::string> validatePatch(const Design& design, const Patch& patch);

// The net names the operations mention (assign_net_class, add_pair, add_group members,
// set_interface members), first mention first, each once.
std::vector<std::string> netsNamedBy(const Patch& patch);
// A copy of the design with the operations applied in order; nets named by the patch that
// only the neighbour copper holds become nets of the model. Operations that cannot apply are
// skipped and, when `errors` is given, reported there ("no class X", "no net X", "unknown
// rule F").
Design applyToCandidate(const Design& design, const Patch& patch, std::vector<std::string>* errors);
// Copies onto the rail what `stated` states: finite voltage, ripple, load step and current,
// and the band when it is not the default one.
void stateRail(Rail& rail, const Rail& stated);

// For each net the patch widens (set_track_width), in ascending name order, the closest
// copper of another net on the same layer when it lies nearer than the net's clearance:
// "CLK on F.Cu near (12.50, 30.00) mm: 0.080 mm to GND, needs 0.200 mm".
std::vector<std::string> clearanceProblems(const Design& candidate, const Patch& patch);

// Validates the patch, runs the checks on the design and on its candidate and records in the
// patch what changes: diffs, counts, clearance problems, a summary and the state. `before`
// (may be null) stands in for the design's run when it is complete, of the design's revision,
// made with the same solver and without an `only` filter. An empty `revision` is computed.
void preview(const Design& design, Patch& patch, const Rules::Options& options, const CheckRun* before,
             const std::string& revision);
// A person's approval of a previewed patch without errors for the current revision.
bool approve(Patch& patch, const std::string& approver, const std::string& revision, std::string* why);
// Whether an approved patch may be applied to the revision; the patch is not changed.
bool canApply(const Patch& patch, const std::string& revision, std::string* why);

// Proposed patches for the failing and warning results of the run (skew, length matching,
// length, critical length at once; z0 and zdiff as width-synthesis jobs on worker threads),
// in the order of the results. `threads` 0 or less: min(hardware, 8); never more than the
// jobs. The output does not depend on the thread count.
std::vector<Patch> suggestFixes(const Design& design, const CheckRun& run, Rules::Solver solver, int threads = 0);

// The closed-form synthesis synth(target), corrected at most twice against the solver while
// its impedance misses the target by more than 1 %; with the closed-form solver no
// impedance is asked for. A value of 0 or below: no width.
double solveWith(Rules::Solver solver, double target, const std::function<double(double)>& zClosed,
                 const std::function<double(double)>& zSolver, const std::function<double(double)>& synth);

} // namespace HS
