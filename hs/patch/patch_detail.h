#pragma once
// Helpers shared by the patch sources: comma lists, counts from reals, and the fix jobs with
// their runner.

#include "hs/design.h"
#include "hs/patch/patch.h"
#include "hs/rules/rules.h"
#include "hs/stackup.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace HS::detail {

// The items of a comma-separated list: leading and trailing spaces dropped, empty items
// left out, inner spaces kept; only the space character counts as a space.
std::vector<std::string> splitList(const std::string& text);
// The nearest integer, halves away from zero, after clamping into the 32-bit range; -1 (no
// limit) for NaN.
int roundedCount(double v);
// The window convention: out when a set bound is crossed; a value that is not finite is out.
bool outsideWindow(const Constraint& constraint, double value);
// The board layer with the most routed length of the net, the lower one on a tie; 0 when the
// net has no copper.
int longestLayer(const Net& net);

// Adds to the patch's diffs and counts what changed from one run to the other (results by
// id, the later of two equal ids standing), sorted status changes first, then by the status
// after; unchanged results are only counted.
void compareRuns(const CheckRun& before, const CheckRun& after, Patch& patch);
// "Clears N problem(s)[, improves N (FAIL to WARNING)], creates N; N result(s) change." and
// the first changed value that still exists.
std::string previewSummary(const Patch& patch);

// One queued fix: the place its patch takes in the output and what computes it.
struct FixJob {
    std::size_t slot = 0;
    std::function<Patch()> run;
};

// Runs the jobs on min(threads, jobs) threads, the calling thread one of them (threads 0 or
// less: min(hardware, 8)), each job's patch moved into its slot. A job that throws leaves
// its slot as it was; when a thread cannot start, the others (at least the caller) run the
// rest.
void runFixJobs(const std::vector<FixJob>& jobs, std::vector<Patch>& out, int threads);

// The track width of class `className` on the board layer for the constraint's target, and
// the routed widths that follow it. An empty class name proposes the width of `net` alone.
Patch classWidthJob(const Design& design, const Patch& templ, const Constraint& constraint,
                    const std::string& className, const std::string& net, int layer, const LayerView& view,
                    const LineSpec& spec, Rules::Solver solver);
// The width (and gap) of a pair for its differential target: first with the routed pitch
// kept, else as a class change with a re-route note.
Patch pairGeometryJob(const Design& design, const Patch& templ, const Constraint& constraint, const Pair& pair,
                      const Net& p, const Net& n, const std::string& pairId, Rules::Solver solver);

} // namespace HS::detail
