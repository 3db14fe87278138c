// The via plan: thermal arrays, switch-node fields, plane fanout, stitching and the edge fence.

#include "layout/via_plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "layout/carry.h"
#include "layout/plane_plan.h"
#include "layout/via_plan_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_ipc.h"
#include "rules/pcb_rules.h"

namespace AIPcbVias {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using detail::mm;
using detail::Planner;

namespace {

// Compared with the role of a rules layer. A plane layer is matched through its list of nets, a
// signal layer through its one pour net.
constexpr int kSignal = 0;
constexpr int kPlane = 1;
// Caps on the step counts that lengths and rule values decide (host rules bypass the edit limits).
constexpr int kMaxArray = 200;
// Bounds each axis of the current and stitch grids and the distance steps of fanout; the fence
// allows ten times as many on each edge.
constexpr int kMaxSteps = 2000;

AIGeom::Bounds padBounds(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    AIGeom::Bounds b;
    AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
    return b;
}

// State of one planning run. Every pass adds its copper to `out` and to `planner` together, so
// each later clearance test sees what the earlier passes placed. The board, definition, rules and
// planes are held by reference or pointer and must outlive the object.
struct Work {
    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    const AIPcbPlanes::Plan* planes;
    Planner planner;
    Plan out;
    // "ref.pad" labels of pads that got at least one thermal via; fanout skips them, so thermal
    // has to run first.
    std::set<std::string> thermalServed;
    // Selects how stitch looks for nearby vias: a scan over all of them when set, the planner's
    // index otherwise.
    bool plainStitch = false;

    Work(const AIPcbMetrics::Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r,
         const AIPcbPlanes::Plan* p)
        : board(b), definition(d), rules(r), planes(p), planner(b, d, r, p) {}

    // Does no checking itself: callers test the spot with viaProblem first. The via goes into both
    // lists, because one known only to `out` would not block later vias and stubs. The purpose
    // text is what summarise counts by.
    void place(double x, double y, const std::string& net, double d, double drill, const char* purpose) {
        AIPcbMetrics::Board::Via v;
        v.x = x;
        v.y = y;
        v.net = net;
        v.size = d;
        v.drill = drill;
        v.fromLayer = AIPcbMetrics::kTopLayer;
        v.toLayer = AIPcbMetrics::kBottomLayer;
        v.viaText = purpose;
        v.id = -1;
        out.vias.push_back(v);
        planner.addVia(v);
    }

    // A stub from the pad centre c to the via v: straight, or axis-parallel then 45 degrees,
    // or 45 degrees first. False when no path keeps clear.
    bool tryStub(double cx, double cy, double vx, double vy, double sw, int side, const std::string& net) {
        const double dx = std::fabs(vx - cx), dy = std::fabs(vy - cy);
        std::vector<std::vector<AIGeom::Vec>> paths;
        // On an axis or an exact diagonal both bent paths would have a leg of zero length, so one
        // straight path is enough.
        if (dx < 1e-6 || dy < 1e-6 || std::fabs(dx - dy) < 1e-6) {
            paths.push_back({{cx, cy}, {vx, vy}});
        } else {
            // The shorter offset becomes the 45-degree leg. From (0,0) to (3,1), m is 1: the first
            // path bends at (2,0), the second at (1,1).
            const double m = std::min(dx, dy);
            const double sx = vx > cx ? 1 : -1, sy = vy > cy ? 1 : -1;
            paths.push_back({{cx, cy}, {vx - sx * m, vy - sy * m}, {vx, vy}});
            paths.push_back({{cx, cy}, {cx + sx * m, cy + sy * m}, {vx, vy}});
        }
        // The first path with every segment clear wins and is recorded in the plan and the
        // planner. A failed attempt leaves both unchanged, so the caller can try another via.
        for (const auto& path : paths) {
            bool clear = true;
            for (std::size_t i = 0; i + 1 < path.size() && clear; ++i)
                clear = planner.stubClear(path[i].x, path[i].y, path[i + 1].x, path[i + 1].y, sw / 2, side, net);
            if (!clear) continue;
            AIPcbMetrics::Board::Trace t;
            t.layer = side;
            t.net = net;
            t.width = sw;
            for (const auto& q : path) t.points.push_back({q.x, q.y});
            t.id = -1;
            out.stubs.push_back(t);
            planner.addStub(t);
            return true;
        }
        return false;
    }

    void thermal(const std::set<std::string>& thermalRefs);
    void current();
    void fanout(bool fanoutPours);
    std::string groundNet() const;
    void stitch(const std::string& ground);
    void fence(const std::string& ground);
    void summarise();
};

// Fills each thermal pad with a centred grid of vias, at most 25. Pads without copper of their net
// on another layer get a note instead, and pads too small for one via are passed over silently.
void Work::thermal(const std::set<std::string>& thermalRefs) {
    const auto& fab = rules.fab;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads) {
            if (!detail::isThermalPad(board, part, pad, thermalRefs)) continue;
            const std::string label = part.ref + "." + pad.name;
            bool reach = false;
            // The part's own layer does not count: the vias need a plane or pour of the same net
            // on some other layer to lead the heat to.
            for (const auto& l : rules.layers) {
                if (l.id == part.layer) continue;
                if ((l.role == kPlane && std::find(l.nets.begin(), l.nets.end(), pad.net) != l.nets.end()) ||
                    (l.role == kSignal && l.pour == pad.net))
                    reach = true;
            }
            if (!reach) {
                out.findings.push_back({Severity::Note, label,
                                        part.ref + "'s exposed pad (" + pad.net +
                                            ") has no plane or pour on another layer for thermal vias to reach",
                                        "pour " + pad.net + " on the other side",
                                        "vias: thermal pad with nowhere to go"});
                continue;
            }
            // The array via is at most 0.6 mm wide, and its drill shrinks to leave the fab's
            // annular ring. A 0.8/0.4 net via with a 0.15 mm ring becomes 0.6/0.3.
            double d = std::min(rules.viaDiameterFor(pad.net), 0.6);
            double drill = std::min(rules.viaDrillFor(pad.net), d - 2 * fab.annularMm);
            if (drill < fab.drillMm - AIGeom::kLimitSlackMm) {
                // The small array via cannot be drilled by this fab: the net's class via instead.
                d = rules.viaDiameterFor(pad.net);
                drill = rules.viaDrillFor(pad.net);
            }
            const AIGeom::Bounds box = padBounds(part, pad);
            // Room for via centres: the pad less one via diameter and 0.05 mm on each side. The
            // negated tests also skip the pad when a size is not a number.
            const double w = box.maxX - box.minX - d - 0.1, h = box.maxY - box.minY - d - 0.1;
            if (!(w >= 0) || !(h >= 0)) continue;
            // nx and ny count gaps, not vias. With d 0.6 and a pitch of 1.0, a 3.2 mm pad leaves w
            // = 2.5, so nx = 2 and three columns stand at -1, 0 and +1 mm from the centre.
            const double p = std::max(d + fab.holeGapMm + 0.1, 1.0);
            const double nx = std::min(std::floor(w / p), double(kMaxArray)), ny = std::min(std::floor(h / p), double(kMaxArray));
            // These vias are meant to stand inside this pad, so its own item is passed to
            // viaProblem as the one to ignore.
            const int ignore = planner.padItem(label);
            const double cx = (box.minX + box.maxX) / 2, cy = (box.minY + box.maxY) / 2;
            int placed = 0;
            for (int j = 0; j <= ny && placed < 25; ++j)
                for (int i = 0; i <= nx && placed < 25; ++i) {
                    // nx and ny are doubles, so the half is exact: with nx = 1 the columns stand
                    // half a pitch to either side of the centre.
                    const double x = cx + p * (i - nx / 2), y = cy + p * (j - ny / 2);
                    // An empty answer means the spot is legal. Refused spots do not count towards
                    // the 25.
                    if (!planner.viaProblem(x, y, pad.net, d, drill, ignore).empty()) continue;
                    place(x, y, pad.net, d, drill, "thermal");
                    ++placed;
                }
            // A pad where no via fitted stays out of the set, so fanout may still try to serve it.
            if (placed > 0) thermalServed.insert(label);
        }
}

// Joins the outer zones of each carried net with enough vias for its current. Sites are the grid
// points inside both a top and a bottom zone, used from the middle outwards until the needed
// number is placed; a shortfall becomes a finding.
void Work::current() {
    const auto& fab = rules.fab;
    const int top = rules.layers.empty() ? AIPcbMetrics::kTopLayer : rules.layers.front().id;
    const int bottom = rules.layers.empty() ? AIPcbMetrics::kBottomLayer : rules.layers.back().id;
    for (const auto& [net, amps0] : rules.carried) {
        std::vector<AIBoardDefinition::Ring> topZones, bottomZones;
        for (const auto& z : board.zones) {
            if (z.net != net || z.outline.size() < 3) continue;
            AIBoardDefinition::Ring ring;
            for (const auto& q : z.outline) ring.push_back({AIGeom::xOf(q), AIGeom::yOf(q)});
            if (z.layer == top) topZones.push_back(ring);
            if (z.layer == bottom) bottomZones.push_back(ring);
        }
        // Without a zone of the net on both outer layers there is no overlap to put vias in.
        if (topZones.empty() || bottomZones.empty()) continue;
        // The field is needed only when parts on the node sit on both sides. A one-pad
        // through-hole part on the net cancels it, as its drilled hole already passes through the
        // board.
        bool sides[2] = {false, false}, lead = false;
        for (const auto& part : board.parts) {
            if (AIPcbCarry::onNode(part, net)) sides[part.layer == AIPcbMetrics::kBottomLayer ? 1 : 0] = true;
            if (part.pads.size() == 1 && part.pads[0].net == net && part.pads[0].throughHole && part.pads[0].drill > 0)
                lead = true;
        }
        if (!sides[0] || !sides[1] || lead) continue;

        // The via that carries the most per board area: the net's own, then every class via.
        double d = rules.viaDiameterFor(net), drill = rules.viaDrillFor(net);
        // Current per square of pitch, at one fixed rise so that via sizes compare fairly. The
        // pitch is set by copper or by holes, whichever needs more: 0.6/0.3 with a 0.25 mm hole
        // gap gives max(0.75, 0.55) = 0.75 mm.
        auto score = [&](double dia, double dr) {
            const double pitch = std::max(dia + 0.15, dr + fab.holeGapMm);
            return AIPcbIpc::viaCurrent(dr, 0.02, 10).value / (pitch * pitch);
        };
        double best = score(d, drill);
        for (const auto& c : rules.classes) {
            // Skips class vias without a copper ring or with a drill below the fab's minimum.
            if (!(c.viaMm > c.drillMm) || c.drillMm < fab.drillMm - AIGeom::kLimitSlackMm) continue;
            const double s = score(c.viaMm, c.drillMm);
            // The small margin keeps the net's own via, or the earlier class, on a tie.
            if (s > best + 1e-9) {
                best = s;
                d = c.viaMm;
                drill = c.drillMm;
            }
        }
        const AIPcbCarry::Load load = AIPcbCarry::loadOf(rules, net, amps0);
        const double amps = load.amps, rise = load.riseC;
        const bool assumed = load.riseAssumed;
        // The count uses the load's own current and rise, not the fixed rise of the score.
        const int n = AIPcbIpc::viasForCurrent(amps, drill, 0.02, rise);

        // The top zones alone give the bounds, since a site must lie in one of them anyway.
        AIGeom::Bounds zb;
        for (const auto& ring : topZones)
            for (const auto& q : ring) zb.grow(q.x, q.y);
        const double p = std::max(d + 0.15, drill + fab.holeGapMm);
        std::vector<AIGeom::Vec> sites;
        if (p > 0 && std::isfinite(p)) {
            int rows = 0;
            // Centres start and end half a diameter inside the bounds. The tiny slack keeps a last
            // row that rounding would push just past the edge.
            for (double y = zb.minY + d / 2; y <= zb.maxY - d / 2 + 1e-9 && rows < kMaxSteps; y += p, ++rows) {
                int cols = 0;
                for (double x = zb.minX + d / 2; x <= zb.maxX - d / 2 + 1e-9 && cols < kMaxSteps; x += p, ++cols) {
                    auto in = [&](const std::vector<AIBoardDefinition::Ring>& zones) {
                        for (const auto& ring : zones)
                            if (AIBoardDefinition::ringContainsPoint(ring, {x, y})) return true;
                        return false;
                    };
                    if (in(topZones) && in(bottomZones)) sites.push_back({x, y});
                }
            }
        }
        const double mx = (zb.minX + zb.maxX) / 2, my = (zb.minY + zb.maxY) / 2;
        // Nearest the middle of the top zones' bounds first, so a partly used field stays compact.
        // The stable sort leaves equal distances in grid order, which keeps the plan repeatable.
        std::stable_sort(sites.begin(), sites.end(), [&](const AIGeom::Vec& a, const AIGeom::Vec& b) {
            return std::hypot(a.x - mx, a.y - my) < std::hypot(b.x - mx, b.y - my);
        });
        struct Lead {
            int item;
            AIGeom::Bounds box;
        };
        // Pads of parts that have exactly one pad on the net. Only these may have vias of the
        // field inside them.
        std::vector<Lead> leads;
        for (const auto& part : board.parts) {
            const AIPcbMetrics::Pad* only = nullptr;
            int on = 0;
            for (const auto& pad : part.pads)
                if (pad.net == net) {
                    ++on;
                    only = &pad;
                }
            if (on == 1) leads.push_back({planner.padItem(part.ref + "." + only->name), padBounds(part, *only)});
        }
        int placed = 0;
        for (const auto& s : sites) {
            if (placed >= n) break;
            int ignore = -1;
            // The pad is ignored only when the whole via lies within its box; a via that straddles
            // the pad's edge is still judged against it.
            for (const auto& l : leads)
                if (s.x - d / 2 >= l.box.minX && s.x + d / 2 <= l.box.maxX && s.y - d / 2 >= l.box.minY &&
                    s.y + d / 2 <= l.box.maxY)
                    ignore = l.item;
            if (!planner.viaProblem(s.x, s.y, net, d, drill, ignore).empty()) continue;
            place(s.x, s.y, net, d, drill, "current");
            ++placed;
        }
        // Below half the current is a blocker, otherwise a warning. For 20 A at 1.5 A per via, 6
        // placed vias carry 9 A and block, while 7 carry 10.5 A and warn.
        if (placed < n) {
            const double per = AIPcbIpc::viaCurrent(drill, 0.02, rise).value;
            const double carried = placed * per;
            out.findings.push_back(
                {carried < amps / 2 ? Severity::Blocker : Severity::Warning, net,
                 net + " carries the " + mm(amps, 0) + " A stated for it between its outer layers through " +
                     std::to_string(placed) + " via(s) of " + mm(drill, 2) + " mm drill: " + mm(carried, 1) +
                     " A at a " + mm(rise, 0) + " C rise" + (assumed ? " (assumed)" : "") + " (IPC-2221B 6.2); " +
                     std::to_string(n) + " are needed",
                 "room between the switches and the lead (placement gap), or the bridge's two switches on one side; "
                 "the via is the board's class via that carries the most per mm2 already",
                 "vias: current short"});
        }
    }
}

// Works in two rounds: first it collects the surface pads that need a via, then it serves each in
// board order, by sharing a planned via, sharing a board via, or placing a new one with a stub.
void Work::fanout(bool fanoutPours) {
    struct Candidate {
        const AIPcbMetrics::Part* part;
        const AIPcbMetrics::Pad* pad;
    };
    std::vector<Candidate> candidates;
    const double reachMax = rules.fanoutMaxMm;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads) {
            if (pad.throughHole || pad.net.empty()) continue;
            const int plane = rules.planeLayerFor(pad.net);
            bool wanted = plane >= 0;
            // A pour on an inner signal layer always makes the pad a candidate; one on an outer
            // layer does so only with fanoutPours.
            for (const auto& l : rules.layers)
                if (l.role == kSignal && l.pour == pad.net && (fanoutPours || (l.id != AIPcbMetrics::kTopLayer && l.id != AIPcbMetrics::kBottomLayer))) wanted = true;
            if (!wanted || thermalServed.count(part.ref + "." + pad.name)) continue;
            // With a plane plan, a pad with no island of its net in range is counted apart and
            // never becomes a candidate, so it is not reported as unserved. A 1.0 x 0.5 pad with 2
            // mm reach and a 0.6 via looks 0.5 + 2 + 0.3 = 2.8 mm around its centre.
            if (planes && plane >= 0) {
                const auto c = AIPcbMetrics::padCentre(part, pad);
                const double r = std::max(pad.width, pad.height) / 2 + reachMax + rules.viaDiameterFor(pad.net) / 2;
                if (!AIPcbPlanes::serves(*planes, plane, pad.net, AIGeom::xOf(c), AIGeom::yOf(c), r)) {
                    ++out.islandlessPads;
                    continue;
                }
            }
            candidates.push_back({&part, &pad});
        }
    out.planePads = static_cast<int>(candidates.size());
    const double k = 0.7071;
    // Number of 0.1 mm steps outwards. The slack matters because 0.3 / 0.1 comes out just under 3
    // in floating point. A negative reach gives -1, so the search below does not run at all; zero
    // still tries the closest ring.
    const int tSteps = static_cast<int>(std::clamp(std::floor((reachMax + 1e-9) / 0.1 + 1e-9), -1.0, double(kMaxSteps)));
    for (const auto& [part, pad] : candidates) {
        const auto c = AIPcbMetrics::padCentre(*part, *pad);
        const double cx = AIGeom::xOf(c), cy = AIGeom::yOf(c);
        const AIGeom::Bounds box = padBounds(*part, *pad);
        const std::string& net = pad->net;
        const double d = rules.viaDiameterFor(net), drill = rules.viaDrillFor(net);
        const double bw = box.maxX - box.minX, bh = box.maxY - box.minY;
        // The class track width, but no wider than the pad's narrow side (taken as at least 0.15
        // mm), and never below the fab's minimum track.
        const double sw =
            std::max(std::min(rules.classFor(net).trackMm, std::max(std::min(bw, bh), 0.15)), rules.fab.trackMm);
        const double halfW = bw / 2, halfH = bh / 2;
        const double reach = std::max(halfW, halfH) + reachMax + d / 2;
        const int side = part->layer;

        bool served = false;
        // Sharing comes before drilling. Vias are tried in the order placed, not by distance, and
        // the first within reach that a stub can get to is taken.
        for (std::size_t i = 0; i < out.vias.size() && !served; ++i) {
            const auto& v = out.vias[i];
            if (v.net != net || std::hypot(v.x - cx, v.y - cy) > reach) continue;
            served = tryStub(cx, cy, v.x, v.y, sw, side, net);
        }
        for (std::size_t i = 0; i < board.vias.size() && !served; ++i) {
            const auto& v = board.vias[i];
            if (v.net != net || std::hypot(v.x - cx, v.y - cy) > reach) continue;
            // Gap from the via centre to the pad box, zero inside it. A board via whose copper
            // meets the box needs no stub: 0.25 mm away with a 0.6 mm size gives 0.25 <= 0.3.
            const double gx = std::max({box.minX - v.x, v.x - box.maxX, 0.0});
            const double gy = std::max({box.minY - v.y, v.y - box.maxY, 0.0});
            served = std::hypot(gx, gy) <= v.size / 2 || tryStub(cx, cy, v.x, v.y, sw, side, net);
        }
        if (served) {
            ++out.sharingPads;
            ++out.servedPads;
            continue;
        }
        // Signs that point away from the middle of the part, so that new vias go outwards first.
        const double sx = cx >= (part->minX + part->maxX) / 2 ? 1 : -1;
        const double sy = cy >= (part->minY + part->maxY) / 2 ? 1 : -1;
        const double wide[6][2] = {{sx, 0}, {0, sy}, {0, -sy}, {k * sx, k * sy}, {k * sx, -k * sy}, {-sx, 0}};
        const double tall[6][2] = {{0, sy}, {sx, 0}, {-sx, 0}, {k * sx, k * sy}, {-k * sx, k * sy}, {0, -sy}};
        // The search leaves along the pad's longer axis first, outwards; the straight way back
        // across the part is the last choice.
        const auto& dirs = halfW >= halfH ? wide : tall;
        // Distance is the outer loop, so all six directions are tried at one distance before any
        // is tried further out, which keeps stubs short.
        for (int step = 0; step <= tSteps && !served; ++step) {
            const double t = step * 0.1;
            for (const auto& dir : dirs) {
                // Half the pad seen along the direction, plus the via radius and a 0.11 mm gap.
                // Straight out along the length of a 1.0 x 0.4 pad, a 0.6 via starts at 0.5 + 0.3
                // + 0.11 = 0.91 mm.
                const double dist = std::fabs(dir[0]) * halfW + std::fabs(dir[1]) * halfH + d / 2 + 0.11 + t;
                const double x = cx + dir[0] * dist, y = cy + dir[1] * dist;
                if (!planner.viaProblem(x, y, net, d, drill, -1).empty()) continue;
                if (!planner.stubClear(cx, cy, x, y, sw / 2, side, net)) continue;
                place(x, y, net, d, drill, "fanout");
                AIPcbMetrics::Board::Trace t2;
                t2.layer = side;
                t2.net = net;
                t2.width = sw;
                t2.points = {{cx, cy}, {x, y}};
                t2.id = -1;
                out.stubs.push_back(t2);
                planner.addStub(t2);
                ++out.servedPads;
                served = true;
                break;
            }
        }
        if (!served) out.unservedPads.push_back(part->ref + "." + pad->name + " (" + net + ")");
    }
    if (!out.unservedPads.empty()) {
        // One finding covers all unserved pads and names the first 12: with 14 it ends in "+2
        // more". The full list stays in the plan.
        std::string names;
        for (std::size_t i = 0; i < out.unservedPads.size() && i < 12; ++i) names += (i ? ", " : "") + out.unservedPads[i];
        if (out.unservedPads.size() > 12) names += " +" + std::to_string(out.unservedPads.size() - 12) + " more";
        out.findings.push_back(
            {Severity::Warning, "fanout",
             std::to_string(out.unservedPads.size()) + " pad(s) on a plane net have no legal via within " +
                 mm(reachMax, 2) + " mm: " + names,
             "give the crowded parts more room (placement gap), allow a longer fanout, or route those "
             "pins with a trace",
             "vias: unserved plane pad"});
    }
}

// The first net of kind "ground" with copper on at least two layers, since a stitching via needs
// two layers to join. An empty result makes plan() skip both stitching and the fence.
std::string Work::groundNet() const {
    for (const auto& n : board.nets) {
        if (n.kind != "ground") continue;
        int layers = 0;
        for (const auto& l : rules.layers)
            if ((l.role == kPlane && std::find(l.nets.begin(), l.nets.end(), n.name) != l.nets.end()) ||
                (l.role == kSignal && l.pour == n.name))
                ++layers;
        if (layers >= 2) return n.name;
    }
    return {};
}

// Tries a via at every point of a grid that starts half a pitch inside the planner's bounds: 50 mm
// at a 10 mm pitch gives 5, 15, 25, 35 and 45. The pitch must be positive and finite, which plan()
// checks before the call.
void Work::stitch(const std::string& g) {
    const double p = rules.stitchPitchMm;
    const double d = rules.viaDiameterFor(g), drill = rules.viaDrillFor(g);
    const double minX = planner.minX, minY = planner.minY, maxX = planner.maxX, maxY = planner.maxY;
    // Least distance between centres, which leaves 1 mm of copper-free space between two vias of
    // this size. It holds against vias of every net.
    const double apart = d + 1.0;
    int placed = 0, rows = 0;
    for (double y = minY + p / 2; y < maxY && rows < kMaxSteps; y += p, ++rows) {
        int cols = 0;
        for (double x = minX + p / 2; x < maxX && cols < kMaxSteps; x += p, ++cols) {
            if (!planner.viaProblem(x, y, g, d, drill, -1).empty()) continue;
            bool crowded = false;
            if (plainStitch) {
                for (const auto& v : out.vias) crowded = crowded || std::hypot(v.x - x, v.y - y) < apart;
                for (const auto& v : board.vias) crowded = crowded || std::hypot(v.x - x, v.y - y) < apart;
            } else {
                for (int i : planner.query(x, y, apart)) {
                    const auto& it = planner.index.items[i];
                    // The index also holds other shapes, so only circles that are not pads count
                    // as neighbours here.
                    if (it.kind == detail::Circle && !it.isPad && std::hypot(it.x0 - x, it.y0 - y) < apart) {
                        crowded = true;
                        break;
                    }
                }
            }
            if (crowded) continue;
            bool covered = false;
            for (const auto& part : board.parts) {
                // Parts without an extent are passed over. The box test, 0.3 mm wider than the
                // part, is a cheap filter before the courtyard polygon is tested. Parts on either
                // side keep the stitching via out.
                if (!(part.maxX > part.minX)) continue;
                if (!(x > part.minX - 0.3 && x < part.maxX + 0.3 && y > part.minY - 0.3 && y < part.maxY + 0.3)) continue;
                if (AIGeom::insideEvenOdd(AIPcbMetrics::courtyard(part), x, y)) {
                    covered = true;
                    break;
                }
            }
            if (covered) continue;
            place(x, y, g, d, drill, "stitch");
            ++placed;
        }
    }
    if (placed == 0)
        out.findings.push_back({Severity::Note, "stitch", "no stitching via found room on a " + mm(p, 1) + " mm grid",
                                "a finer pitch, or stitch after routing", "vias: no stitching"});
}

// Walks the board outline and sets ground vias at the fence pitch, moved inwards from the edge. A
// spot that viaProblem refuses is left empty and the others keep their places.
void Work::fence(const std::string& g) {
    const double q = rules.fencePitchMm;
    const double d = rules.viaDiameterFor(g), drill = rules.viaDrillFor(g);
    AIBoardDefinition::Ring ring;
    // The defined outline is preferred; with fewer than three points the board's bounding
    // rectangle stands in.
    if (definition.outline.size() >= 3) {
        ring = definition.outline;
    } else {
        ring = {{board.outlineMinX, board.outlineMinY},
                {board.outlineMaxX, board.outlineMinY},
                {board.outlineMaxX, board.outlineMaxY},
                {board.outlineMinX, board.outlineMaxY}};
    }
    // Sign of the ring's winding. It turns the edge normal (-uy, ux) inwards whichever way the
    // outline runs: on the rectangle above, the first edge has u = (1, 0) and the vias move
    // towards +Y, into the board.
    const double o = AIGeom::shoelaceSum(ring) > 0 ? 1 : -1;
    // Inset of the via centre: a 0.6 mm via with 0.3 mm edge clearance stands 0.3 + 0.3 + 0.2 =
    // 0.8 mm inside.
    const double e = d / 2 + rules.fab.edgeMm + 0.2;
    double carry = 0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        // Skips repeated points and non-finite edges before the division by length; the carry
        // passes on unchanged.
        if (!(length >= 1e-9) || !std::isfinite(length)) continue;
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        int count = 0;
        for (double t = carry; t < length && count < kMaxSteps * 10; t += q, ++count) {
            const double x = a.x + ux * t + o * e * -uy, y = a.y + uy * t + o * e * ux;
            if (planner.viaProblem(x, y, g, d, drill, -1).empty()) place(x, y, g, d, drill, "fence");
        }
        // Keeps the pitch running around corners. With q = 3, a 10 mm edge has vias at 0, 3, 6 and
        // 9; the next is due at 12, so the following edge starts at 2: fmod(0 + 3 - 1, 3).
        carry = std::fmod(carry + q - std::fmod(length, q), q);
    }
}

// Reads the final counts, so it must run after all passes. The map puts purposes in alphabetical
// order, as in "12 via(s) planned (8 fanout, 4 thermal)".
void Work::summarise() {
    std::map<std::string, int> byPurpose;
    for (const auto& v : out.vias) ++byPurpose[v.viaText];
    std::string s = std::to_string(out.vias.size()) + " via(s) planned";
    if (!out.vias.empty()) {
        s += " (";
        bool first = true;
        for (const auto& [purpose, count] : byPurpose) {
            s += (first ? "" : ", ") + std::to_string(count) + " " + purpose;
            first = false;
        }
        s += ")";
    }
    s += ". ";
    if (out.planePads >= 1) {
        s += std::to_string(out.servedPads) + " of " + std::to_string(out.planePads) + " plane pad(s) reach a via";
        if (out.sharingPads != 0) s += " (" + std::to_string(out.sharingPads) + " sharing one)";
        s += ".";
    } else {
        s += "No surface pad needs a via to a plane.";
    }
    if (out.islandlessPads >= 1)
        s += " " + std::to_string(out.islandlessPads) +
             " pad(s) of a split's smaller rail have no island near them: the router joins them by track.";
    out.summary = s;
}

} // namespace

namespace detail {

Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const AIPcbPlanes::Plan* planes, const AIPcbIntent::Intent& intent,
          const Options& options, bool plainStitch) {
    Work w(board, definition, rules, planes);
    w.plainStitch = plainStitch;
    std::set<std::string> thermalRefs;
    for (const auto& t : intent.thermals) thermalRefs.insert(t.ref);
    // The order sets priority for space: the required vias come first, and stitching and the fence
    // take what is left. Fanout can also share the thermal and current vias already placed.
    if (options.thermal) w.thermal(thermalRefs);
    if (options.current) w.current();
    if (options.fanout) w.fanout(options.fanoutPours);
    const std::string ground = w.groundNet();
    if (!ground.empty()) {
        // A pitch of zero, or one that is not finite, turns the pass off; the grid loops could not
        // advance properly with it.
        if (options.stitch && rules.stitchPitchMm > 0 && std::isfinite(rules.stitchPitchMm)) w.stitch(ground);
        if (options.fence && rules.fencePitchMm > 0 && std::isfinite(rules.fencePitchMm)) w.fence(ground);
    }
    w.summarise();
    // A member is not moved implicitly on return, so the explicit move avoids copying the whole
    // plan.
    return std::move(w.out);
}

} // namespace detail

Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const AIPcbPlanes::Plan* planes, const AIPcbIntent::Intent& intent,
          const Options& options) {
    return detail::plan(board, definition, rules, planes, intent, options, false);
}

// New vias and stubs go at the end, so indices into the board's own vias and traces stay valid in
// the copy.
AIPcbMetrics::Board applyPlan(const AIPcbMetrics::Board& board, const Plan& plan) {
    AIPcbMetrics::Board out = board;
    out.vias.insert(out.vias.end(), plan.vias.begin(), plan.vias.end());
    out.traces.insert(out.traces.end(), plan.stubs.begin(), plan.stubs.end());
    return out;
}

// The summary line comes first, then one indented line for each finding in the order found, with
// the fix after a dash when there is one.
std::string describe(const Plan& plan) {
    std::string out = plan.summary + "\n";
    for (const auto& f : plan.findings) {
        out += std::string("  ") +
               (f.level == Severity::Blocker   ? "BLOCKER"
                : f.level == Severity::Warning ? "WARNING"
                                               : "NOTE") +
               ": " + f.text;
        if (!f.fix.empty()) out += " — " + f.fix;
        out += "\n";
    }
    return out;
}

} // namespace AIPcbVias
