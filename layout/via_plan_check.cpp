// The vias a board has: the check with its findings, and the list of those that may not stand.

#include <cmath>
#include <map>

#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "layout/carry.h"
#include "layout/via_plan.h"
#include "layout/via_plan_detail.h"
#include "rules/pcb_rules.h"

namespace AIPcbVias {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using detail::mm;
using detail::Planner;

namespace {

std::string position(const AIPcbMetrics::Board::Via& v) { return "(" + mm(v.x, 1) + ", " + mm(v.y, 1) + ")"; }

// Sorts the free text that viaProblem returns into one of the finding codes, so its wording and
// these tests have to change together. The two prefix tests come first because those reasons go on
// to quote a pad label, which could itself contain a word searched for further down.
std::string codeOf(const std::string& reason) {
    if (reason.rfind("drill walls", 0) == 0) return "vias: drill walls too close";
    if (reason.rfind("on pad", 0) == 0) return "vias: via in a pad";
    if (reason.find("region") != std::string::npos) return "vias: via in another rail's region";
    if (reason.find("edge") != std::string::npos || reason.find("board") != std::string::npos)
        return "vias: via off or on the edge";
    // Reasons about copper clearance, keepouts, cutouts, mounting holes and rule areas have no
    // test of their own and end here.
    return "vias: clearance";
}

// One per finding code: a board with hundreds of vias at fault gives one finding with a count and
// a single example.
struct Tally {
    int count = 0;
    std::string first;
};

// The map creates the entry with count 0 on first use, and only that first call stores its text.
// Later calls just raise the count.
void occur(std::map<std::string, Tally>& tally, const std::string& code, std::string text) {
    Tally& t = tally[code];
    if (t.count++ == 0) t.first = std::move(text);
}

// Codes are compared as whole strings, so a code renamed elsewhere but not here turns into a
// Blocker, and fixOf falls back to its general advice in the same way.
Severity levelOf(const std::string& code) {
    if (code == "vias: drill walls too close" || code == "vias: unserved plane pad" || code == "vias: via in a pad" ||
        code == "vias: via in another rail's region")
        return Severity::Warning;
    return Severity::Blocker;
}

std::string fixOf(const std::string& code) {
    if (code == "vias: unserved plane pad") return "run the via stage (propose_layout with vias), or route those pins";
    if (code == "vias: via in a pad") return "move the via off the pad, or allow vias in pads in the rules";
    if (code == "vias: via in another rail's region") return "move the via into its own rail's region, or re-plan the split";
    return "move or resize the via";
}

// Looks for surface pads on a net that has a plane layer but nothing to take them there: first a
// near via, then a trace, then a zone. All such pads share one tally entry with the total in its
// text, so check() sees a count of 1 and adds no "times" prefix.
void unservedPlanePads(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                       std::map<std::string, Tally>& tally) {
    int count = 0;
    std::string first;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads) {
            if (pad.throughHole || rules.planeLayerFor(pad.net) < 0) continue;
            // A pad on the other side from its part takes the opposite outer layer, and the trace
            // and zone tests below compare against that layer.
            const int layer = pad.otherSide ? (part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer) : part.layer;
            const auto c = AIPcbMetrics::padCentre(part, pad);
            const double cx = AIGeom::xOf(c), cy = AIGeom::yOf(c);
            // Measured from centre to centre. With a 0.6 mm via, a 1.0 by 0.5 mm pad and a fanout
            // limit of 2.0 mm the reach is 0.3 + 0.5 + 2.0 + 0.2 = 3.0 mm.
            const double reach = rules.viaDiameterFor(pad.net) / 2 + std::max(pad.width, pad.height) / 2 +
                                 rules.fanoutMaxMm + 0.2;
            bool served = false;
            for (const auto& v : board.vias)
                if (v.net == pad.net && std::hypot(v.x - cx, v.y - cy) <= reach) {
                    served = true;
                    break;
                }
            if (!served) {
                double x0, y0, x1, y1;
                AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
                for (const auto& t : board.traces) {
                    if (t.net != pad.net || t.layer != layer) continue;
                    // A trace point counts when it lies in the pad's box grown by half the trace
                    // width, so a 0.2 mm trace may end up to 0.1 mm outside the box.
                    const double g = t.width / 2 + 1e-6;
                    for (const auto& q : t.points) {
                        const double x = AIGeom::xOf(q), y = AIGeom::yOf(q);
                        if (x >= x0 - g && x <= x1 + g && y >= y0 - g && y <= y1 + g) {
                            served = true;
                            break;
                        }
                    }
                    if (served) break;
                }
            }
            // A zone serves the pad by its net and layer alone; its outline is not looked at.
            for (std::size_t z = 0; z < board.zones.size() && !served; ++z)
                served = board.zones[z].net == pad.net && board.zones[z].layer == layer;
            if (served) continue;
            if (count++ == 0) first = part.ref + "." + pad.name + " (" + pad.net + ")";
        }
    if (count > 0)
        occur(tally, "vias: unserved plane pad",
              std::to_string(count) + " surface pad(s) of a plane net have no via within reach, the first " + first);
}

AIPcbMetrics::Board withoutVias(const AIPcbMetrics::Board& board) {
    AIPcbMetrics::Board copy = board;
    copy.vias.clear();
    return copy;
}

} // namespace

namespace detail {

// Starts from the carry findings, then judges the vias one by one and adds the pads without a
// connection. The tally is a sorted map, so the findings after the carry ones come out in order of
// their code. The stop flag is passed to the carry judgement only.
std::vector<Finding> check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                           const AIPcbRules::Rules& rules, const std::atomic<bool>* stop, bool exhaustive) {
    std::vector<Finding> out = AIPcbCarry::findings(AIPcbCarry::judge(board, definition, rules, stop));

    // The planner starts without vias, or each via would be measured against itself. It keeps a
    // reference to this copy, so the copy must outlive it.
    const AIPcbMetrics::Board bare = withoutVias(board);
    Planner planner(bare, definition, rules, nullptr);
    planner.exhaustive = exhaustive;
    const std::set<std::string> thermal = detail::thermalPadLabels(board);
    const auto& fab = rules.fab;
    std::map<std::string, Tally> tally;
    for (const auto& v : board.vias) {
        const std::string pos = position(v);
        if (v.drill + AIGeom::kLimitSlackMm < fab.drillMm)
            occur(tally, "vias: drill below fab minimum",
                  v.net + " via at " + pos + " is drilled " + mm(v.drill, 2) + " mm; the fab's smallest is " +
                      mm(fab.drillMm, 2) + " mm");
        const auto& cls = rules.classFor(v.net);
        // A via of exactly its class's size is not blamed for a ring the class itself makes too
        // short. With a class of 0.5/0.3 mm and a fab ring of 0.13 mm, a 0.5/0.3 via (ring 0.1) is
        // passed over here, while a 0.45/0.3 via (ring 0.075) is counted.
        const bool classSize = std::fabs(cls.viaMm - v.size) < 0.001 && std::fabs(cls.drillMm - v.drill) < 0.001;
        const bool classRingShort = (cls.viaMm - cls.drillMm) / 2 + AIGeom::kLimitSlackMm < fab.annularMm;
        if (!(classSize && classRingShort) && (v.size - v.drill) / 2 + AIGeom::kLimitSlackMm < fab.annularMm)
            occur(tally, "vias: annular ring below fab minimum",
                  v.net + " via at " + pos + " leaves a " + mm((v.size - v.drill) / 2, 3) + " mm ring; the fab needs " +
                      mm(fab.annularMm, 3) + " mm");
        const int ignore = detail::ownPad(planner, v, thermal);
        const std::string reason = planner.viaProblem(v, ignore);
        if (!reason.empty()) occur(tally, codeOf(reason), v.net + " via at " + pos + ": " + reason);
        // Entered whether or not it had a problem, so each pair of vias is judged once, when the
        // later one comes up.
        planner.addVia(v);
    }
    unservedPlanePads(board, rules, tally);
    for (const auto& [code, t] : tally)
        out.push_back({levelOf(code), code, t.count >= 2 ? std::to_string(t.count) + " times, the first: " + t.first : t.first,
                       fixOf(code), code});
    return out;
}

// Returns indices into board.vias in rising order. Unlike check(), a via that fails is not
// entered, so it cannot condemn a later one. If A clashes with B and B with C, but A not with C,
// only B is listed, while check() counts both B and C.
std::vector<std::size_t> failing(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                 const AIPcbRules::Rules& rules, bool exhaustive) {
    const AIPcbMetrics::Board bare = withoutVias(board);
    Planner planner(bare, definition, rules, nullptr);
    planner.exhaustive = exhaustive;
    const std::set<std::string> thermal = detail::thermalPadLabels(board);
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < board.vias.size(); ++i) {
        const auto& v = board.vias[i];
        const int ignore = detail::ownPad(planner, v, thermal);
        if (!planner.viaProblem(v, ignore).empty())
            out.push_back(i);
        else
            planner.addVia(v);
    }
    return out;
}

} // namespace detail

std::vector<Finding> check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                           const AIPcbRules::Rules& rules, const std::atomic<bool>* stop) {
    return detail::check(board, definition, rules, stop, false);
}

std::vector<std::size_t> failing(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                 const AIPcbRules::Rules& rules) {
    return detail::failing(board, definition, rules, false);
}

} // namespace AIPcbVias
