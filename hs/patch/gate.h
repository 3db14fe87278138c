#pragma once
// The high-speed edit gate: a design's constraints restated as intents, the judgement of a
// proposed copper edit against them (track by track, net by net and, given the copper areas,
// what the new copper passes over and beside), the edited copy of the design, a short summary
// of the intents and what a new check run changed. Pure functions of their arguments: any
// number of calls may run at once on shared const inputs.

#include "hs/copper_area.h"
#include "hs/design.h"
#include "hs/patch/patch.h"
#include "hs/rules/rules.h"

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace HS::Gate {

// The intents of one design revision, sorted by presentation rank.
Intents intentsOf(const Design& design);

// The highest level among the findings; -1 for none.
int worstLevel(const std::vector<Finding>& findings);
// The nets the edit touches, sorted by byte order, without repeats and without "".
std::vector<std::string> netsOf(const Design& design, const Edit& edit);

// What the edit's new copper of one net passes over and beside.
struct Surroundings {
    std::string net;
    double addedLength = 0; // m
    bool referenced = true;
    std::string references;
    bool returnMeasured = false;
    double overNoPlane = 0; // m
    double farX = 0, farY = 0;
    bool edgeMeasured = false;
    double edgeDistance = 0; // m
    double edgeAsked = 0;    // m
    std::string aggressor;
    double aggressorGap = 0; // m
    double aggressorRun = 0; // m
    double crosstalkPct = 0;
    bool upperBound = false;
    double crosstalkLimit = std::numeric_limits<double>::quiet_NaN(); // %
    std::vector<Finding> findings;
};

Surroundings surroundings(const Design& design, const Intents& intents, const std::vector<CopperArea>& areas,
                          const Edit& edit, const std::string& net);

// The findings the edit would cause: removals, then each added track, then each touched net,
// then (with copper areas) the surroundings of the added nets. Empty: nothing wrong.
std::vector<Finding> editProblems(const Design& design, const Intents& intents, const Edit& edit,
                                  const std::vector<CopperArea>* areas);

// Judges the edit and, unless refused, writes the edited copy of the design into `out` (which
// may be `design` itself). Refused: any "edit" finding, or with `strict` any blocker; then
// `out` is untouched. `findings`, when given, receives the judgement either way.
bool apply(const Design& design, const Intents& intents, const Edit& edit, Design& out, bool strict,
           std::vector<Finding>* findings);

// The intents as a short text, at most `max` intent lines.
std::string describe(const Intents& intents, std::size_t max);

// Runs the checks and compares them with `previous` (may be null). `only` names the checks
// when the options name none.
Delta check(const Design& design, const Rules::Options& options, const CheckRun* previous,
            const std::vector<std::string>& only);

} // namespace HS::Gate
