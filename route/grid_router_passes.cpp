// The grid router's negotiated passes (rip-up of overlapping nets under a growing present
// cost and a per-cell history), the re-route with overlap forbidden, rescue of blocked nets
// and narrower profiles for nets that cannot leave their pins.

#include "route/grid_router_detail.h"
#include "board/debug_switch.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace AIPcbRouter::detail {

// Routes nets over a grid whose use counts show how crowded each cell is, and repairs what is left
// unjoined. negotiate lets nets overlap at a growing price, routes those that do again, and
// forbids overlap at the end. rescue wins missing joins by routing a net before the ones that
// blocked it, and narrowProfiles tries thinner tracks for nets shut in at their pins. They share
// one cycle of ripping up, routing and marking: a route weighs on later searches only once it is
// marked, and it is ripped up before it changes.
void Router::routeAndMark(int net) {
    ripUp(net);
    routeNet(net);
    mark(net);
}

// Lists the routed nets that share cells with another net, judged by the use counts of the net's
// own profile. Vias are looked at only when no track has already settled the matter.
std::vector<int> Router::overlapping() {
    std::vector<int> out;
    const std::int64_t cpl = cellsPerLayer;
    std::vector<LayerCell> cells;
    for (int n : order) {
        const Route& route = routes[n];
        if (!route.routed) continue;
        // A fresh number per net makes earlier stamps stale, so the grid needs no clearing.
        // Crowding in the net's own pad and escape cells does not count against its tracks.
        const int stamp = ++terminalStampCounter;
        for (const Terminal& t : terminals[n]) {
            for (const LayerCell& lc : t.cells) terminalStamp[lc.first * cpl + lc.second] = stamp;
            for (const Escape& e : t.escapes) terminalStamp[e.layer * cpl + e.cell] = stamp;
        }
        const NetRule& rule = netRules[n];
        const auto& use = useCount[rule.profile];
        // A marked net accounts for one use of its own cells, so only a count of two or more shows
        // another net. Without marks it adds nothing, and a count of one is already foreign.
        const unsigned threshold = route.marks.empty() ? 0 : 1;
        bool overlaps = false;
        for (const Piece& piece : route.pieces) {
            cells.clear();
            rasterise(piece, cells);
            for (const LayerCell& lc : cells)
                if (terminalStamp[lc.first * cpl + lc.second] != stamp && use[lc.first][lc.second] > threshold) {
                    overlaps = true;
                    break;
                }
            if (overlaps) break;
        }
        if (!overlaps) {
            // A via reaches beyond a track by the difference between its radius and the
            // half-width, so the counts are read over a disc. With pitch 0.1, via radius 0.3 and
            // half-width 0.1, r is 0.275 and k is 4 cells each way.
            const double r = 0.75 * pitch + std::max(rule.viaRadius - rule.halfWidth, 0.0);
            for (const Point& v : route.vias) {
                const int k = static_cast<int>(std::ceil(r / pitch)) + 1;
                const int cc = floorIndex((v.x - originX) / pitch), rc = floorIndex((v.y - originY) / pitch);
                for (int row = std::max(rc - k, 0); row <= std::min(rc + k, rows - 1) && !overlaps; ++row)
                    for (int col = std::max(cc - k, 0); col <= std::min(cc + k, cols - 1) && !overlaps; ++col) {
                        const Point c = cellCentre(col + row * cols);
                        if (!(std::hypot(c.x - v.x, c.y - v.y) <= r + 1e-9)) continue;
                        for (int l = 0; l < layerCount; ++l)
                            if (use[l][col + row * cols] > threshold) {
                                overlaps = true;
                                break;
                            }
                    }
                if (overlaps) break;
            }
        }
        if (overlaps) out.push_back(n);
    }
    return out;
}

// The first pass takes the whole order, later ones only the nets found overlapping. Whatever still
// overlaps when the passes or the time run out is routed once more with overlap forbidden, where a
// net may miss a join but not share a cell.
void Router::negotiate() {
    std::vector<int> pending = order;
    const int passes = options.passes;
    for (int p = 0; p < passes; ++p) {
        if (pending.empty() || stopped) break;
        if (timeUp()) break;
        passesRun = p + 1;
        const std::string stage = p == 0 ? "route" : "negotiate";
        for (std::size_t i = 0; i < pending.size() && !stopped; ++i) {
            const int n = pending[i];
            routeAndMark(n);
            const double fraction = ((static_cast<double>(i) + 1) / pending.size() + p) * 0.85 / passes;
            sendFrame(stage, fraction, netNames[n] + (routes[n].misses.empty() ? "" : " (not all joined)"), n);
            if (timeUp()) break;
        }
        std::vector<int> over = overlapping();
        // The crowding has to be read before the overlapping nets are ripped up, since their marks
        // are what shows it. The profiles share one history, so a cell crowded in two of them
        // gains 2 in a pass.
        for (auto& perProfile : useCount)
            for (int l = 0; l < layerCount; ++l) {
                const std::vector<std::uint16_t>& use = perProfile[l];
                std::vector<float>& h = history[l];
                for (std::size_t c = 0; c < use.size(); ++c)
                    if (use[c] > 1) h[c] += 1.0f;
            }
        if (!over.empty()) {
            std::vector<std::string> names;
            for (int n : over) {
                ripUp(n);
                names.push_back(netNames[n]);
            }
            sendFrame("negotiate", (p + 1) * 0.85 / passes,
                      std::to_string(over.size()) + " net(s) overlap; routing them again", -1, names);
        }
        pending = std::move(over);
        // After three passes the factor is 8 times its start, so sharing that was cheap early on
        // becomes dear.
        presentFactor *= 2;
    }
    if (!pending.empty() && !stopped) {
        overlapForbidden = true;
        extendedTime = true;
        for (int n : pending) {
            if (timeUp() || stopped) break;
            routeAndMark(n);
            sendFrame("finish", 0.9, netNames[n] + " routed with overlap forbidden", n);
        }
        overlapForbidden = false;
        extendedTime = false;
    }
    // A net the budget kept from its turn keeps the copper of its last pass, which is output
    // unless the exact check routes it again or takes it back: the nets routed after it keep
    // clear of it, marked before the next search.
    for (int n : order)
        if (routes[n].marks.empty() && (!routes[n].pieces.empty() || !routes[n].vias.empty())) marksOwed = true;
}

// Marks copper that negotiate left unmarked. Only nets with an empty mark list are touched, so no
// net is counted twice. skip, when given, is indexed by net number.
void Router::payMarks(const std::vector<char>* skip) {
    if (!marksOwed) return;
    marksOwed = false;
    for (int n : order)
        if (routes[n].marks.empty() && (!routes[n].pieces.empty() || !routes[n].vias.empty()) &&
            (skip == nullptr || !(*skip)[n]))
            mark(n);
}

// ---- Rescue

int Router::attempt(const std::vector<int>& list, int need, int depth) {
    // Routes the listed nets afresh, in list order, and keeps the result only if their joins rise
    // by at least need in total; otherwise every route goes back and the gain is 0. depth limits
    // how far further nets may be drawn in to mend one that lost joins.
    std::vector<Route> saved;
    saved.reserve(list.size());
    int before = 0;
    for (int n : list) {
        saved.push_back(routes[n]);
        before += routes[n].made;
    }
    for (int n : list) ripUp(n);
    for (int n : list) routeAndMark(n);
    // Joins of 2 and 3 before and of 3 and 2 after give a gain of 0, which falls short of a need
    // of 1.
    int gain = -before;
    for (int n : list) gain += routes[n].made;
    if (gain >= need) return gain;

    if (depth > 0 && !stopped && !timeUp()) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            const int s = list[i];
            if (routes[s].made >= saved[i].made) continue;
            std::set<int> candidates;
            for (const Route::Miss& miss : routes[s].misses)
                for (int b : miss.blockers)
                    if (b >= 0 && std::find(list.begin(), list.end(), b) == list.end() && !protectedNets.count(b))
                        candidates.insert(b);
            for (int t : candidates) {
                if (stopped || timeUp()) break;
                // The nested call must supply the whole shortfall, or it restores its routes and
                // returns 0. A nested success therefore settles this call too, and t is never left
                // rerouted when this list is rolled back below.
                const int g = attempt({s, t}, need - gain, depth - 1);
                if (g > 0) {
                    gain += g;
                    break;
                }
            }
            if (gain >= need) return gain;
        }
    }
    for (int n : list) ripUp(n);
    for (std::size_t i = 0; i < list.size(); ++i) {
        routes[list[i]] = std::move(saved[i]);
        // The saved list describes marks that were ripped up at the start, so mark has to build a
        // new one.
        routes[list[i]].marks.clear();
        mark(list[i]);
    }
    return 0;
}

void Router::rescue() {
    if (stopped) return;
    overlapForbidden = true;
    protectedNets.clear();
    for (const std::string& name : options.firstNets) {
        auto it = netIndex.find(name);
        if (it != netIndex.end()) protectedNets.insert(it->second);
    }
    const int rounds = options.passes <= 6 ? 3 : 6;
    bool halt = false;
    for (int round = 0; round < rounds && !halt; ++round) {
        if (timeUp()) break;
        // Unmarked copper would look like free space to the searches, so it is marked before any
        // attempt.
        payMarks();
        bool rescued = false;
        for (int n : order) {
            if (timeUp() || stopped) {
                halt = true;
                break;
            }
            if (routes[n].misses.empty()) continue;
            std::map<int, int> counts;
            for (const Route::Miss& miss : routes[n].misses)
                for (int b : miss.blockers)
                    if (b >= 0 && b != n && !protectedNets.count(b)) ++counts[b];
            if (counts.empty()) continue;
            std::vector<int> blockers;
            for (const auto& [id, count] : counts) blockers.push_back(id);
            // Counts of 3, 3 and 1 with 8, 2 and 2 terminals give the second net, then the first,
            // then the third. Full ties keep the map's order of net numbers.
            std::stable_sort(blockers.begin(), blockers.end(), [&](int a, int b) {
                if (counts[a] != counts[b]) return counts[a] > counts[b];
                return terminals[a].size() < terminals[b].size();
            });
            bool helped = false;
            for (int b : blockers) {
                if (timeUp() || stopped) break;
                // One join gained over the pair is enough, so n may win 2 while b loses 1.
                if (attempt({n, b}, 1, 1) > 0) {
                    sendFrame("finish", 0.9, netNames[n] + " rescued: " + netNames[b] + " routed round it", n,
                              {netNames[b]});
                    helped = true;
                    break;
                }
            }
            // With a single blocker this would only repeat the pair just tried. Depth 0 keeps the
            // larger list from drawing in still more nets.
            if (!helped && blockers.size() >= 2 && !stopped && !timeUp()) {
                std::vector<int> list{n};
                list.insert(list.end(), blockers.begin(), blockers.end());
                if (attempt(list, 1, 0) > 0) {
                    sendFrame("finish", 0.9, netNames[n] + " rescued: its blockers routed round it", n);
                    helped = true;
                }
            }
            rescued = rescued || helped;
        }
        if (!rescued) break;
    }
    overlapForbidden = false;
}

// ---- Narrower profiles

bool Router::walled(int net) const {
    for (const Route::Miss& miss : routes[net].misses)
        if (miss.cause == Cause::Enclosed || miss.cause == Cause::Walled || miss.noWayOut) return true;
    return false;
}

// Finds or builds a profile with the fab's least track width and the net's own clearance and via
// radius. The result is -1 when the fab gives no positive width or the net is already as narrow.
int Router::fabProfileFor(int net) {
    const NetRule& rule = netRules[net];
    const double half = rules.fab.trackMm / 2;
    if (!(half > 0) || half >= rule.halfWidth - 1e-9) return -1;
    for (int p = 0; p < static_cast<int>(profiles.size()); ++p)
        if (std::fabs(profiles[p].halfWidth - half) < 1e-6 && std::fabs(profiles[p].clearance - rule.clearance) < 1e-6 &&
            std::fabs(profiles[p].viaRadius - rule.viaRadius) < 1e-6)
            return p;
    Profile fab;
    fab.halfWidth = half;
    fab.viaRadius = rule.viaRadius;
    fab.clearance = rule.clearance;
    fab.drill = profiles[rule.profile].drill;
    profiles.push_back(std::move(fab));
    buildOwner(profiles.back(), true);
    const int p = static_cast<int>(profiles.size()) - 1;
    // Profiles and use counts go by the same index, so both grow together. Copper routed earlier
    // is then added for this profile alone; without that its counts would show an empty board.
    useCount.emplace_back(layerCount, std::vector<std::uint16_t>(static_cast<std::size_t>(cellsPerLayer), 0));
    for (int m = 0; m < static_cast<int>(routes.size()); ++m)
        if (!routes[m].pieces.empty() || !routes[m].vias.empty()) markOn(m, p);
    return p;
}

void Router::narrowProfiles() {
    if (stopped || !options.narrowerProfiles) return;
    // A net walled at its class may leave its pins at the fab's least width, with its own clearance.
    std::vector<int> walledNets;
    for (int n : order)
        if (walled(n)) walledNets.push_back(n);
    if (walledNets.empty()) return;
    // Its profiles are built and marked with every net's copper only for a pass with time left.
    extendedTime = true;
    if (timeUp()) {
        extendedTime = false;
        return;
    }
    payMarks();
    for (int n : walledNets) {
        if (timeUp()) break;
        fabProfileFor(n);
    }
    if (profiles.size() < 2) {
        extendedTime = false;
        return;
    }
    overlapForbidden = true;
    const bool debug = AIDebug::on("BV_ROUTE_DEBUG");
    for (int n : order) {
        if (timeUp() || stopped) break;
        if (!walled(n)) continue;
        const double classHalf = netRules[n].halfWidth;
        const double classClearance = netRules[n].clearance;
        // Narrower, but never closer than the net's class asks.
        std::vector<int> candidates;
        for (int p = 0; p < static_cast<int>(profiles.size()); ++p)
            if (profiles[p].halfWidth < classHalf - 1e-9 && profiles[p].clearance >= classClearance - 1e-9)
                candidates.push_back(p);
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](int a, int b) { return profiles[a].halfWidth > profiles[b].halfWidth; });
        if (debug)
            std::fprintf(stderr, "[route] %s walled at its class; %zu narrower profile(s) of %zu\n",
                         netNames[n].c_str(), candidates.size(), profiles.size());
        for (int p : candidates) {
            if (timeUp() || stopped) break;
            // Route and rule are saved as a pair, because the route was made under that rule.
            // After a success, the next narrower profile is measured against the improved route.
            Route saved = routes[n];
            const NetRule savedRule = netRules[n];
            ripUp(n);
            NetRule& rule = netRules[n];
            rule.profile = p;
            rule.halfWidth = profiles[p].halfWidth;
            rule.clearance = profiles[p].clearance;
            rule.viaRadius = profiles[p].viaRadius;
            for (std::size_t m = 0; m < netRules.size(); ++m)
                if (netRules[m].profile == p) {
                    rule.viaDrill = netRules[m].viaDrill;
                    break;
                }
            refreshEscapes(n);
            routeNet(n);
            // As many joins as before are not enough, so a net is not narrowed for nothing. One
            // that is still walled goes on to the next width.
            if (routes[n].made > saved.made) {
                mark(n);
                if (!walled(n)) break;
                continue;
            }
            // The failed trial was never marked, so there is nothing to rip up. The rule goes back
            // before the escapes are refreshed and the old route is marked.
            netRules[n] = savedRule;
            refreshEscapes(n);
            routes[n] = std::move(saved);
            routes[n].marks.clear();
            mark(n);
        }
        // Rules hold half-widths, so the note doubles them: 0.075 against 0.125 reads as 0.15 mm
        // where the class asks 0.25 mm.
        if (netRules[n].halfWidth < classHalf - 1e-9 && routes[n].made > 0) {
            narrowedNotes.push_back({n, classHalf,
                                     netNames[n] + " at " + AIText::fixed(2 * netRules[n].halfWidth, 2) +
                                         " mm (its class asks " + AIText::fixed(2 * classHalf, 2) + " mm)"});
            sendFrame("finish", 0.93, netNames[n] + " routed narrower: its class could not leave a pin", n);
        }
    }
    overlapForbidden = false;
    extendedTime = false;
}

} // namespace AIPcbRouter::detail
