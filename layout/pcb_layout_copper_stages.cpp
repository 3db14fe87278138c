// The copper stages of a run after placement: planes, crystal lines first, fanout and vias,
// the route stage (route_stage.cpp), and stitching.

#include <algorithm>
#include <cmath>
#include <set>

#include "board/geom.h"
#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"

namespace AIPcbLayout::detail {

namespace {

using AIPcbMetrics::Board;

// A pour name's kind: its text up to and including the first "-".
std::string kindOf(const std::string& name) {
    const std::size_t dash = name.find('-');
    // A name without a dash has the empty kind, so two such names count as the same kind;
    // "rail-a-2" gives "rail-".
    return dash == std::string::npos ? std::string() : name.substr(0, dash + 1);
}

template <typename T> void prepend(std::vector<T>& to, const std::vector<T>& front) {
    to.insert(to.begin(), front.begin(), front.end());
}

template <typename T> void append(std::vector<T>& to, const std::vector<T>& back) {
    to.insert(to.end(), back.begin(), back.end());
}

// Plans pours against the board with its old zones still on it, then sorts those zones into kept
// and replaced, drops planned pours that a kept zone already covers, and lays the rest as new
// zones.
void planesStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStagePlanes;
    if (r.engines.planPlanes) p.planes = r.engines.planPlanes(p.board, r.definition, r.rules, r.options.planes);
    // True while the parts stand where they stood: the place stage has not run, or it ran and
    // moved nothing. Only then can an earlier pour drawn round the parts still fit.
    const bool keepable = (p.stagesRun & kStagePlace) == 0 || p.placement.moves.empty();

    std::vector<AIPcbMetrics::Zone> zones;
    for (const auto& z : p.board.zones) {
        // A zone with a negative id cannot be named in `keptZones`, so the id is tested before the
        // lookup.
        bool keep = !AIPcbPlanes::followsParts(z.name) || (z.id >= 0 && r.options.keptZones.count(z.id) != 0);
        if (!keep && keepable) {
            const std::string kind = kindOf(z.name);
            // The new plan must still want a pour of this layer, net and kind. Outlines are not
            // compared, so the old shape stays even where the planned one differs.
            keep = std::any_of(p.planes.pours.begin(), p.planes.pours.end(), [&](const AIPcbPlanes::Pour& pour) {
                return pour.layer == z.layer && pour.net == z.net && kindOf(pour.name) == kind;
            });
        }
        if (keep)
            zones.push_back(z);
        else
            p.replacedZones.push_back(z);
    }
    // Has to come before the planned pours are filtered: a zone just taken up must not count as
    // already there, or its replacement would be dropped.
    p.board.zones = std::move(zones);
    if (!p.replacedZones.empty())
        p.planes.summary += " " + std::to_string(p.replacedZones.size()) +
                            " pour(s) an earlier layout drew round the parts where they stood taken up and planned "
                            "again.";

    std::vector<AIPcbPlanes::Pour> pours;
    int already = 0;
    for (const auto& pour : p.planes.pours) {
        // Net and layer alone decide, whatever the kind or outline. With five pours planned and
        // two matched here, three are laid and `already` is 2.
        const bool there = std::any_of(p.board.zones.begin(), p.board.zones.end(), [&](const AIPcbMetrics::Zone& z) {
            return z.net == pour.net && z.layer == pour.layer;
        });
        if (there)
            ++already;
        else
            pours.push_back(pour);
    }
    p.planes.pours = std::move(pours);
    if (already >= 1)
        p.planes.summary += " " + std::to_string(already) + " pour(s) the board already has were left as they are.";

    for (const auto& pour : p.planes.pours) {
        AIPcbMetrics::Zone z;
        z.net = pour.net;
        z.name = pour.name;
        z.layer = pour.layer;
        z.priority = pour.priority;
        z.clearance = pour.clearance;
        z.zoneFlag = pour.zoneFlag;
        for (const auto& pt : pour.outline) z.outline.push_back({pt.x, pt.y});
        z.id = -1;
        p.board.zones.push_back(std::move(z));
    }
    Frame f = frameOf("planes", 0.4, p.planes.summary);
    f.pours = p.planes.pours;
    r.send(f);
}

void viasStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStageVias;
    AIPcbVias::Options options = r.options.vias;
    // Stitching and fence vias are left to `stitchStage`, which runs after routing and turns the
    // other three kinds off in its turn.
    options.stitch = false;
    options.fence = false;
    const bool fanout = r.options.useV2 && r.engines.fanout;
    // The board's own edge when the definition has none, so that no via is planned off it.
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(r.definition, p.board);
    if (fanout) {
        p.fanout = r.engines.fanout(p.board, edged, r.rules, AIFanout::Options{});
        AIPcbVias::Plan laid;
        laid.vias = p.fanout.vias;
        laid.stubs = p.fanout.stubs;
        // Fanout copper goes on the board first, so the via planner works from a board that
        // already holds it.
        p.board = AIPcbVias::applyPlan(p.board, laid);
    }
    // The plane plan is passed only if the planes stage ran in this run; otherwise the planner
    // gets null.
    if (r.engines.planVias)
        p.vias = r.engines.planVias(p.board, edged, r.rules, (p.stagesRun & kStagePlanes) != 0 ? &p.planes : nullptr,
                                    r.intent, options);
    // Must precede the merge below: `p.fanout` is already on the board, and applying the merged
    // plan would lay its vias and stubs a second time.
    p.board = AIPcbVias::applyPlan(p.board, p.vias);
    if (fanout) {
        // From here `p.vias` describes the whole stage, fanout pieces first: 4 fanout vias and 6
        // planned ones give a list and a frame of 10.
        prepend(p.vias.vias, p.fanout.vias);
        prepend(p.vias.stubs, p.fanout.stubs);
        append(p.vias.findings, p.fanout.findings);
        p.vias.summary = p.fanout.summary + ". " + p.vias.summary;
    }
    Frame f = frameOf("vias", 0.5, p.vias.summary);
    f.vias = p.vias.vias;
    f.traces = p.vias.stubs;
    r.send(f);
}

void stitchStage(Run& r) {
    Proposal& p = r.proposal;
    p.stagesRun |= kStageStitch;
    AIPcbVias::Options options = r.options.vias;
    options.fanout = false;
    options.thermal = false;
    options.current = false;
    // The result is kept in `p.stitching`, apart from `p.vias`, and is planned on the board as
    // routing left it.
    if (r.engines.planVias)
        p.stitching = r.engines.planVias(p.board, AIPcbMetrics::withBoardEdge(r.definition, p.board), r.rules,
                                         (p.stagesRun & kStagePlanes) != 0 ? &p.planes : nullptr, r.intent, options);
    p.board = AIPcbVias::applyPlan(p.board, p.stitching);
    Frame f = frameOf("stitch", 0.97, p.stitching.summary);
    f.vias = p.stitching.vias;
    r.send(f);
}

} // namespace

Frame frameOf(const char* stage, double fraction, std::string text) {
    Frame f;
    f.stage = stage;
    f.fraction = fraction;
    f.text = std::move(text);
    return f;
}

void copperStages(Run& r) {
    const unsigned asked = r.options.stages;
    const Engine engine = engineOf(r.options.router.engine);
    // The route limit, on the clock, bounds the copper stages and the closing checks after them.
    const AIPcbRouter::Options& router = r.options.router;
    // A positive expansion limit takes the place of the clock: 60 s with a limit of 0 sets a
    // deadline, 60 s with a limit of 5000 sets none. Planes and vias run against this deadline
    // too, although `routeSeconds` leaves their time out.
    if ((asked & kStageRoute) != 0 && router.timeLimitS > 0 && router.expansionLimit <= 0)
        r.deadline = AIPcbRouter::Deadline::in(router.timeLimitS);
    if ((asked & kStagePlanes) != 0 && !r.stopped) planesStage(r);
    AIPcbRouter::Result crystal;
    // Needs both stages asked for; otherwise `crystal` stays a default result and the route stage
    // receives that. `r.stopped` is read afresh before each stage because sending a frame can set
    // it.
    if ((asked & kStageVias) != 0 && (asked & kStageRoute) != 0 && !r.stopped) crystal = crystalLines(r, engine);
    if ((asked & kStageVias) != 0 && !r.stopped) viasStage(r);
    const Clock::time_point routeStart = Clock::now();
    if ((asked & kStageRoute) != 0 && !r.stopped) routeStage(r, engine, crystal);
    // The crystal lines' seconds, spent before the vias stage, are the route stage's own.
    r.proposal.routeSeconds = (asked & kStageRoute) != 0 ? r.crystalSpentS + r.secondsSince(routeStart) : 0;
    // `before` is tested last because it notes the stitching as undone once the deadline has
    // passed, which should be said only of a stage that was asked for in a run not stopped.
    if ((asked & kStageStitch) != 0 && !r.stopped && r.before("the stitching")) stitchStage(r);
}

} // namespace AIPcbLayout::detail
