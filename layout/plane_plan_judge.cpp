// Judgement of filled zones: plane cuts, thin planes, dead copper and return paths.

#include <algorithm>
#include <cmath>
#include <set>

#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "layout/plane_plan.h"
#include "layout/plane_plan_detail.h"
#include "rules/pcb_rules.h"

namespace AIPcbPlanes {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using detail::mm;

namespace {

// Layers of any other role are judged by neither check, yet they still take a place in the list
// when distances between layers are counted.
constexpr int kSignal = 0;
constexpr int kPlane = 1;
// The most samples one trace segment gets, whatever its length.
constexpr double kMaxSamples = 100000;

bool inside(const AIPcbMetrics::Ring& ring, double x, double y) { return AIGeom::insideEvenOdd(ring, x, y); }

// Mean of the ring's points.
AIGeom::Vec mean(const AIPcbMetrics::Ring& ring) {
    double x = 0, y = 0;
    for (const auto& p : ring) {
        x += AIGeom::xOf(p);
        y += AIGeom::yOf(p);
    }
    // An empty ring yields (0, 0) instead of a division by zero. The mean of the corners can lie
    // outside a bent ring, so it serves only to point a reader to the spot.
    const double n = ring.empty() ? 1.0 : static_cast<double>(ring.size());
    return {x / n, y / n};
}

void planes(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, std::vector<Finding>& out) {
    for (const auto& layer : rules.layers) {
        if (layer.role != kPlane) continue;
        const std::string lname = AIPcbRules::layerName(layer.id);
        for (const auto& net : layer.nets) {
            // Summed over all zones of the net on this layer, so two zones with one island each
            // count as two pieces.
            double outline = 0, copper = 0;
            std::vector<std::pair<double, const AIPcbMetrics::Island*>> pieces;
            for (const auto& zone : board.zones) {
                if (zone.layer != layer.id || zone.net != net) continue;
                outline += AIGeom::ringArea(zone.outline);
                for (const auto& island : zone.islands) {
                    const double a = AIGeom::ringArea(island.ring);
                    copper += a;
                    // Slivers up to 0.5 mm² count as copper but not as pieces, so they cannot make
                    // a whole plane look cut.
                    if (a > 0.5) pieces.push_back({a, &island});
                }
            }
            // True for a net without a zone here, and for a NaN area; it also keeps the ratio
            // below from dividing by zero.
            if (!(outline > 0)) continue;
            const std::string subject = "plane:" + lname + ":" + net;
            // Only a layer with a single net is expected to be one piece; nets that share a layer
            // may well have separate islands.
            if (layer.nets.size() == 1 && pieces.size() >= 2) {
                // Largest first, as the message reads pieces[0] and pieces[1]. Pieces of 800, 150
                // and 50 mm² report 80% and the place of the 150 one.
                std::stable_sort(pieces.begin(), pieces.end(),
                                 [](const auto& a, const auto& b) { return a.first > b.first; });
                const AIGeom::Vec at = mean(pieces[1].second->ring);
                out.push_back({Severity::Warning, subject,
                               "the " + net + " plane on " + lname + " is cut into " + std::to_string(pieces.size()) +
                                   " pieces; the largest holds " + mm(pieces[0].first / copper * 100, 0) +
                                   "% of its copper, the next is round (" + mm(at.x, 1) + ", " + mm(at.y, 1) +
                                   "). A signal crossing the cut has no return path",
                               "look along the cut for a row of pins or vias that leaves no copper between them — "
                               "spread the row, or move its traces to another layer",
                               "planes: plane cut"});
            }
            // Checked on shared layers too. Copper of 900 mm² in an outline of 2000 gives 0.45 and
            // a warning of 45%; a zone without any fill gives 0%.
            const double ratio = copper / outline;
            if (ratio < 0.5)
                out.push_back(
                    {Severity::Warning, subject,
                     "the " + net + " pour on " + lname + " fills only " + mm(ratio * 100, 0) + "% of its outline",
                     "look for what crowds it out: a dense via field, traces on a plane layer, clearance "
                     "larger than the board needs",
                     "planes: thin plane"});
        }
    }
}

void deadCopper(const AIPcbMetrics::Board& board, std::vector<Finding>& out) {
    // Islands are counted over the whole board and reported in one finding, which gives the place
    // of the first.
    int dead = 0;
    std::string first;
    for (const auto& zone : board.zones) {
        // Copper without a net has no pad or via it ought to reach.
        if (zone.net.empty()) continue;
        for (const auto& island : zone.islands) {
            if (island.ring.size() < 3 || AIGeom::ringArea(island.ring) < 0.5) continue;
            bool alive = false;
            for (const auto& part : board.parts) {
                for (const auto& pad : part.pads) {
                    // A pad keeps an island alive when it has the zone's net, exists on the zone's
                    // layer and has its centre inside the ring; one is enough.
                    if (pad.net != zone.net || !AIPcbMetrics::padOnLayer(part, pad, zone.layer)) continue;
                    const auto c = AIPcbMetrics::padCentre(part, pad);
                    if (inside(island.ring, AIGeom::xOf(c), AIGeom::yOf(c))) {
                        alive = true;
                        break;
                    }
                }
                if (alive) break;
            }
            // Vias are searched only when no pad was found, and the search stops at the first hit.
            for (std::size_t v = 0; v < board.vias.size() && !alive; ++v)
                alive = board.vias[v].net == zone.net && inside(island.ring, board.vias[v].x, board.vias[v].y);
            if (alive) continue;
            if (dead++ == 0) {
                const AIGeom::Vec at = mean(island.ring);
                first = zone.net + " on " + AIPcbRules::layerName(zone.layer) + " round (" + mm(at.x, 1) + ", " +
                        mm(at.y, 1) + ")";
            }
        }
    }
    if (dead > 0)
        out.push_back({Severity::Warning, "dead-copper",
                       std::to_string(dead) +
                           " poured island(s) reach no pad and no via of their net — copper the board pays for that "
                           "connects nothing; the first is " +
                           first,
                       "stitch them to their net with a via, or let the filler remove islands", "planes: dead copper"});
}

// The net of the first zone on the layer one of whose islands holds the point; "" for none.
std::string cover(const AIPcbMetrics::Board& board, int layer, double x, double y) {
    // Zones are asked in the board's order, so where two overlap the earlier one answers, whatever
    // its priority. A zone without a net reads the same as no copper.
    for (const auto& zone : board.zones) {
        if (zone.layer != layer) continue;
        for (const auto& island : zone.islands)
            if (inside(island.ring, x, y)) return zone.net;
    }
    return {};
}

void returnPaths(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, std::vector<Finding>& out) {
    // Reference plane of each signal layer: the nearest plane layer in the list, only when it is
    // the direct neighbour.
    std::vector<std::pair<int, int>> reference; // signal layer id -> plane layer id
    const auto& layers = rules.layers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (layers[i].role != kSignal) continue;
        // `best` equal to the list's size means no plane found yet. Distance is counted in list
        // positions, so the rules must list layers in stack order. In signal, plane, signal,
        // signal, the first and third refer to the plane; the last is 2 away and gets no
        // reference.
        std::size_t best = layers.size(), dist = 0;
        for (std::size_t j = 0; j < layers.size(); ++j) {
            if (layers[j].role != kPlane) continue;
            const std::size_t d = i > j ? i - j : j - i;
            // The strict comparison keeps the earlier plane when a signal layer lies between two.
            if (best == layers.size() || d < dist) {
                best = j;
                dist = d;
            }
        }
        if (best != layers.size() && dist == 1) reference.push_back({layers[i].id, layers[best].id});
    }
    // Nets already reported: each net gets at most one return path warning, however many crossings
    // its traces have.
    std::set<std::string> done;
    for (const auto& trace : board.traces) {
        if (trace.points.size() < 2 || done.count(trace.net)) continue;
        int plane = -1;
        for (const auto& [signal, p] : reference)
            if (signal == trace.layer) {
                plane = p;
                break;
            }
        // No reference plane, so nothing to judge. Plane layer ids must not be negative, or they
        // would be taken for none.
        if (plane < 0) continue;
        for (std::size_t s = 0; s + 1 < trace.points.size() && !done.count(trace.net); ++s) {
            const double ax = AIGeom::xOf(trace.points[s]), ay = AIGeom::yOf(trace.points[s]);
            const double bx = AIGeom::xOf(trace.points[s + 1]), by = AIGeom::yOf(trace.points[s + 1]);
            const double length = std::hypot(bx - ax, by - ay);
            if (!std::isfinite(length)) continue;
            // About two samples per millimetre: 3.7 mm gives 7 steps, 0.3 mm gives 1, its end
            // point. The cap comes before the cast, so a huge length cannot overflow the int.
            const int m = static_cast<int>(std::max(1.0, std::min(std::floor(2 * length), kMaxSamples)));
            const std::string from = cover(board, plane, ax, ay);
            // Without copper under its start, a segment has no net to compare with and is passed
            // over.
            if (from.empty()) continue;
            // The last sample is the segment's end, where the next one starts, so a change right
            // at a corner is still noticed.
            for (int j = 1; j <= m; ++j) {
                const double x = ax + (bx - ax) * j / m, y = ay + (by - ay) * j / m;
                const std::string here = cover(board, plane, x, y);
                if (here == from) continue;
                const std::string crossing = here.empty() ? "a gap in" : "from " + from + " into " + here + " on";
                out.push_back({Severity::Warning, "return:" + trace.net,
                               trace.net + " on " + AIPcbRules::layerName(trace.layer) + " crosses " + crossing +
                                   " the plane beneath it (" + AIPcbRules::layerName(plane) + ") at (" + mm(x, 1) +
                                   ", " + mm(y, 1) + "): its return current has to detour round the gap",
                               "route it where the plane beneath is whole, or stitch a capacitor across the split "
                               "beside the crossing",
                               "planes: return path"});
                // Ends the segment loop as well, through its condition; the break alone leaves
                // only the samples.
                done.insert(trace.net);
                break;
            }
        }
    }
}

} // namespace

std::vector<Finding> judge(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    // All three checks read the islands. Without computed fills, a zone with no islands would be
    // reported as a plane filled to 0%, so a single note is returned instead.
    if (!board.fillsComputed)
        return {{Severity::Note, "fills",
                 "the zone fills were not computed for this reading, so nothing is judged about the planes — an "
                 "unfilled zone and a zone that fills nothing look identical from here",
                 "fill the zones (the board refills them after any AI layout is applied)",
                 "planes: fills not computed"}};
    std::vector<Finding> out;
    // Each check appends to the same list, so this order is the order of the findings.
    planes(board, rules, out);
    deadCopper(board, out);
    returnPaths(board, rules, out);
    return out;
}

} // namespace AIPcbPlanes
