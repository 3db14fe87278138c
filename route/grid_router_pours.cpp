// The grid router's pour joining: the copper a net's pour gets on the grid, the islands it
// falls into, which of the net's pads they already join, and the missing joins routed with
// the other nets in the way routed round them.

#include "route/grid_router_detail.h"

#include "board/geom_basic.h"
#include "board/text.h"
#include "board/union_find.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace AIPcbRouter::detail {

namespace {

// Works out which pads of a net its copper pour already joins, and routes tracks for the joins
// still missing. connectPours picks the nets and joinPourNet takes each through a PourJob: the
// area the pour may fill is settled once, while its islands are found anew after routes change.
// For the search, the net's terminals are replaced by groups of pads and islands, and the job
// keeps the originals. Nets in the way are then taken up and routed round, each trial being kept
// or undone as a whole.
constexpr double kPourHalfWidth = 0.1905;
// Islands below this area, in square millimetres, join nothing. At a pitch of 0.1, 150 cells cover
// 1.5 and are tiny, while 300 cover 3 and are not.
constexpr double kTinyArea = 2.0;
// Rounds of routing a pour net again with its blockers taken up.
constexpr int kPourCycles = 3;

// Even-odd crossing test of a closed outline.
bool insideOutline(const AIPcbMetrics::Ring& ring, double x, double y) { return AIGeom::insideEvenOdd(ring, x, y); }

// Nets a and b taken up, b's copper dropped so that it is routed from scratch.
void takeUpBoth(Router& r, int a, int b) {
    r.ripUp(a);
    r.ripUp(b);
    // buildPourModel reads pieces and vias, not marks, so ripping up alone would leave b's shape
    // cut out of the pour.
    r.routes[b].pieces.clear();
    r.routes[b].vias.clear();
    r.routes[b].junctions.clear();
}

} // namespace

// Settles what stays the same during the job: clearance, priority, owner grid and the cells the
// pour may fill. Tracks of other nets are not taken out here because they move; buildPourModel
// does that on a copy.
void Router::preparePour(PourJob& job) {
    const std::string& name = netNames[job.net];
    double zc = 0;
    int pn = 0;
    bool any = false;
    for (const AIPcbMetrics::Zone& z : board.zones) {
        if (z.net != name) continue;
        zc = any ? std::max(zc, z.clearance) : z.clearance;
        pn = std::max(pn, z.priority);
        any = true;
    }
    // The largest clearance among the net's zones holds for all of them, so 0.2 and 0.25 give
    // 0.25. A net without zones, or without a positive clearance, gets 0.3.
    if (!any || !(zc > 0)) zc = 0.3;
    job.zoneClearance = zc;
    job.priority = any ? pn : 0;

    job.profile = Profile();
    job.profile.halfWidth = kPourHalfWidth;
    job.profile.viaRadius = profiles[netRules[job.net].profile].viaRadius;
    job.profile.clearance = zc;
    job.profile.drill = 0;
    buildOwner(job.profile, true);

    const std::size_t cells = static_cast<std::size_t>(cellsPerLayer);
    // Layers without this pour keep an empty vector, which buildPourModel takes as a sign to pass
    // them over.
    job.region.assign(layerCount, {});
    for (int l : job.pourLayers) {
        std::vector<std::uint8_t>& region = job.region[l];
        region.assign(cells, 0);
        const int layerId = signalLayers[l];
        // Only another net's zone of higher priority cuts this pour; one of equal priority does
        // not. Outlines of two points or fewer enclose nothing and are left out.
        std::vector<const AIPcbMetrics::Ring*> ownZones, cutZones;
        for (const AIPcbMetrics::Zone& z : board.zones) {
            if (z.layer != layerId || z.outline.size() <= 2) continue;
            if (z.net == name)
                ownZones.push_back(&z.outline);
            else if (z.priority > job.priority)
                cutZones.push_back(&z.outline);
        }
        if (ownZones.empty()) continue;
        const std::vector<int>& owner = job.profile.ownerGrid[l];
        // The pour fills no rule area that bars pours, their cells marked once (buildOwner).
        const std::vector<std::uint8_t>& barred = rulePourBarred[l];
        for (std::size_t cell = 0; cell < cells; ++cell) {
            // A negative owner other than kClosed means that no net holds the cell, so the pour
            // may fill it like one of its own.
            const int o = owner[cell];
            if (o == kClosed || (o >= 0 && o != job.net) || (!barred.empty() && barred[cell])) continue;
            const Point c = cellCentre(static_cast<int>(cell));
            bool in = false;
            for (const auto* ring : ownZones)
                if (insideOutline(*ring, c.x, c.y)) {
                    in = true;
                    break;
                }
            if (!in) continue;
            for (const auto* ring : cutZones)
                if (insideOutline(*ring, c.x, c.y)) {
                    in = false;
                    break;
                }
            if (in) region[cell] = 1;
        }
    }
}

// Cuts the other nets' present copper out of the pour's area and splits the rest into islands,
// numbered on across the layers. It changes nothing in the router, so it can run between trial
// routes, but the model is out of date as soon as another net's route changes.
PourModel Router::buildPourModel(const PourJob& job) const {
    std::vector<std::vector<std::uint8_t>> copperAt = job.region;
    const double zc = job.zoneClearance;
    // Samples along a track lie at most half a pitch apart, so no point of the track is more than
    // a quarter pitch from one. Adding q to the reach covers that gap.
    const double q = pitch * 0.25;
    auto clearAround = [&](Point s, double r, int layer) {
        const int k = static_cast<int>(std::ceil(r / pitch)) + 1;
        const int rc = floorIndex((s.y - originY) / pitch), cc = floorIndex((s.x - originX) / pitch);
        for (int l = 0; l < layerCount; ++l) {
            if ((layer >= 0 && l != layer) || copperAt[l].empty()) continue;
            std::vector<std::uint8_t>& region = copperAt[l];
            for (int row = std::max(rc - k, 0); row <= std::min(rc + k, rows - 1); ++row)
                for (int col = std::max(cc - k, 0); col <= std::min(cc + k, cols - 1); ++col) {
                    const double dx = originX + (col + 0.5) * pitch - s.x, dy = originY + (row + 0.5) * pitch - s.y;
                    if (std::hypot(dx, dy) < r) region[static_cast<std::size_t>(row) * cols + col] = 0;
                }
        }
    };
    // Only nets in order cut the pour. A pour net joined earlier counts too, since joinPourNet
    // adds it there.
    for (int m : order) {
        if (m == job.net) continue;
        const NetRule& rule = netRules[m];
        const double cm = std::max(zc, rule.clearance);
        const Route& route = routes[m];
        // A region cell stands for the centre of pour copper, so the pour's own half-width is part
        // of the reach. With a clearance of 0.3, a track half-width of 0.1 and a pitch of 0.1 it
        // is 0.3 + 0.1 + 0.1905 + 0.025 = 0.6155.
        const double trackReach = cm + rule.halfWidth + kPourHalfWidth + q;
        for (const Piece& piece : route.pieces) {
            if (piece.points.size() < 2 || copperAt[piece.layer].empty()) continue;
            for (std::size_t i = 0; i + 1 < piece.points.size(); ++i) {
                const Point a = piece.points[i], b = piece.points[i + 1];
                // A length of 1.02 at pitch 0.1 gives 20.4, hence 21 steps and 22 points. The
                // minimum of 1 keeps a segment of no length from dividing by zero.
                const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / (pitch * 0.5))));
                for (int t = 0; t <= k; ++t)
                    clearAround({a.x + (b.x - a.x) * t / k, a.y + (b.y - a.y) * t / k}, trackReach, piece.layer);
            }
        }
        const double viaReach = cm + rule.viaRadius + kPourHalfWidth + q;
        for (const Point& v : route.vias) clearAround(v, viaReach, -1);
    }

    PourModel model;
    model.islandAt.assign(layerCount, {});
    for (int l : job.pourLayers)
        if (model.islandAt[l].empty()) model.islandAt[l].assign(static_cast<std::size_t>(cellsPerLayer), -1);
    std::vector<int> stack;
    for (int l : job.pourLayers) {
        const std::vector<std::uint8_t>& region = copperAt[l];
        std::vector<int>& at = model.islandAt[l];
        for (int cell = 0; cell < static_cast<int>(region.size()); ++cell) {
            if (!region[cell] || at[cell] >= 0) continue;
            // Island k owns entry k of islandCells, islandLayer and tiny, so the three must grow
            // together.
            const int k = static_cast<int>(model.islandCells.size());
            model.islandLayer.push_back(l);
            model.islandCells.emplace_back();
            std::vector<int>& members = model.islandCells.back();
            stack.assign(1, cell);
            at[cell] = k;
            while (!stack.empty()) {
                const int x = stack.back();
                stack.pop_back();
                members.push_back(x);
                const int col = x % cols, row = x / cols;
                for (int m = 0; m < 4; ++m) {
                    const int nc = col + kMoves[m][0], nr = row + kMoves[m][1];
                    if (nc < 0 || nr < 0 || nc >= cols || nr >= rows) continue;
                    const int n = nc + nr * cols;
                    if (!region[n] || at[n] >= 0) continue;
                    // Numbering a cell as it is pushed, not as it is popped, lets it enter the
                    // stack only once.
                    at[n] = k;
                    stack.push_back(n);
                }
            }
            model.tiny.push_back(static_cast<double>(members.size()) * pitch * pitch < kTinyArea ? 1 : 0);
        }
    }
    return model;
}

// Gives each saved terminal, and after them each island, a representative; entries with equal ones
// count as joined. With withTracks, one more set stands for the net's own route. For 4 terminals
// and 2 islands, the islands are entries 4 and 5 and the route is 6, which is not part of the
// result.
std::vector<int> Router::padGroups(const PourJob& job, const PourModel& model, bool withTracks) const {
    const int T = static_cast<int>(job.savedTerminals.size());
    const int I = static_cast<int>(model.islandCells.size());
    AIGeom::DisjointSets classes(T + I + (withTracks ? 1 : 0));
    std::map<int, int> firstOfGroup;
    for (int t = 0; t < T; ++t) {
        // Terminals of one saved group start out joined. A terminal past the end of the saved
        // groups takes its own index as its group.
        const int g = t < static_cast<int>(job.savedGroups.size()) ? job.savedGroups[t] : t;
        auto [it, fresh] = firstOfGroup.emplace(g, t);
        if (!fresh) classes.joinInto(t, it->second);
    }
    // Islands at a cell or its four side neighbours.
    auto islandsNear = [&](int layer, int cell, auto&& action) {
        const std::vector<int>& at = model.islandAt[layer];
        if (at.empty()) return;
        const int col = cell % cols, row = cell / cols;
        auto visit = [&](int c) {
            const int k = at[c];
            // Two pads that meet only in a tiny island still count as apart.
            if (k >= 0 && !model.tiny[k]) action(k);
        };
        visit(cell);
        for (int m = 0; m < 4; ++m) {
            const int nc = col + kMoves[m][0], nr = row + kMoves[m][1];
            if (nc >= 0 && nr >= 0 && nc < cols && nr < rows) visit(nc + nr * cols);
        }
    };
    for (int t = 0; t < T; ++t)
        for (const LayerCell& lc : job.savedTerminals[t].allCells())
            islandsNear(lc.first, lc.second, [&](int k) { classes.joinInto(T + k, t); });
    if (withTracks) {
        const Route& route = routes[job.net];
        std::vector<LayerCell> cells;
        for (const Piece& piece : route.pieces) rasterise(piece, cells);
        for (const Point& v : route.vias) {
            const int cell = colOf(v.x) + rowOf(v.y) * cols;
            for (int l = 0; l < layerCount; ++l) cells.emplace_back(l, cell);
        }
        // The binary search below needs sorted cells; it finds the terminals that share a cell
        // with the route.
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        const int tracks = T + I;
        for (const LayerCell& lc : cells)
            islandsNear(lc.first, lc.second, [&](int k) { classes.joinInto(T + k, tracks); });
        for (int t = 0; t < T; ++t)
            for (const LayerCell& lc : job.savedTerminals[t].allCells())
                if (std::binary_search(cells.begin(), cells.end(), lc)) {
                    classes.joinInto(t, tracks);
                    break;
                }
    }
    std::vector<int> reps(T + I);
    for (int i = 0; i < T + I; ++i) reps[i] = classes.find(i);
    return reps;
}

// Gives the search the net as the pour leaves it: pads and islands grouped by what is already
// joined, so that only gaps between groups need tracks. It overwrites the net's terminals and
// groups, so a caller that wants them back must have kept them. The result is the number of groups
// that hold a pad.
int Router::retargetTerminals(const PourJob& job, const PourModel& model) {
    const std::vector<int> reps = padGroups(job, model, false);
    const int T = static_cast<int>(job.savedTerminals.size());
    std::map<int, int> number;
    // Representatives 0, 0 and 5 get the numbers 0, 0 and 1, since emplace leaves an existing
    // entry alone. Groups without a pad get no number, and their terminals and islands drop out
    // below.
    for (int t = 0; t < T; ++t)
        if (job.savedTerminals[t].kind == Terminal::Pad) number.emplace(reps[t], static_cast<int>(number.size()));
    std::vector<Terminal> terms;
    std::vector<int> gr;
    for (int t = 0; t < T; ++t) {
        auto it = number.find(reps[t]);
        if (it == number.end()) continue;
        terms.push_back(job.savedTerminals[t]);
        gr.push_back(it->second);
    }
    for (int k = 0; k < static_cast<int>(model.islandCells.size()); ++k) {
        if (model.tiny[k]) continue;
        auto it = number.find(reps[T + k]);
        if (it == number.end()) continue;
        Terminal island;
        island.kind = Terminal::PourIsland;
        const int layer = model.islandLayer[k];
        island.name = "the " + netNames[job.net] + " pour on " + AIPcbRules::layerName(signalLayers[layer]);
        double sx = 0, sy = 0;
        for (int cell : model.islandCells[k]) {
            const Point c = cellCentre(cell);
            sx += c.x;
            sy += c.y;
            // Each cell of the island becomes part of the terminal, so a track can meet the pour
            // at any of them. The centre is only their mean and may lie outside a bent island.
            island.cells.emplace_back(layer, cell);
        }
        const double n = static_cast<double>(model.islandCells[k].size());
        island.centre = {sx / n, sy / n};
        terms.push_back(std::move(island));
        gr.push_back(it->second);
    }
    terminals[job.net] = std::move(terms);
    groups[job.net] = std::move(gr);
    return static_cast<int>(number.size());
}

// Pads that fall into 3 separate classes lack 2 joins. The count uses the job's saved terminals,
// not the regrouped ones, so results before and after a trial can be compared.
int Router::missingJoins(const PourJob& job) const {
    const PourModel model = buildPourModel(job);
    const std::vector<int> reps = padGroups(job, model, true);
    std::set<int> distinct;
    for (std::size_t t = 0; t < job.savedTerminals.size(); ++t)
        if (job.savedTerminals[t].kind == Terminal::Pad) distinct.insert(reps[t]);
    return static_cast<int>(distinct.size()) - 1;
}

// All the nets are ripped up before the first goes back, so no trial marks remain among the
// restored ones.
void Router::restoreRoutes(const std::vector<std::pair<int, Route>>& saved) {
    for (const auto& entry : saved) ripUp(entry.first);
    for (const auto& [net, route] : saved) {
        routes[net] = route;
        routes[net].marks.clear();
        mark(net);
    }
}

// Returns -1 for a net that has no place in this step: unknown, served by a plane layer, filtered
// out, already in order, or with fewer than two pads and so nothing to join.
int Router::pourNetToJoin(const std::string& name) {
    auto id = netIndex.find(name);
    if (id == netIndex.end()) return -1;
    const int n = id->second;
    if (rules.planeLayerFor(name) >= 0 || !passesFilter(name)) return -1;
    if (std::find(order.begin(), order.end(), n) != order.end()) return -1;
    if (std::count_if(terminals[n].begin(), terminals[n].end(),
                      [](const Terminal& t) { return t.kind == Terminal::Pad; }) < 2)
        return -1;
    return n;
}

// k counts the net's pads in step with its terminals. The pads skipped here must be the ones that
// got no terminal, or escapes would go to the wrong one.
void Router::escapePourPads(int n, const std::string& name) {
    std::size_t k = 0;
    for (const AIPcbMetrics::Part& part : board.parts) {
        if (partOffBoard(part)) continue;
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            double x0, y0, x1, y1;
            if (pad.net != name) continue;
            AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
            if (!finitePoint(x0, y0) || !finitePoint(x1, y1)) continue;
            if (k < terminals[n].size() && terminals[n][k].kind == Terminal::Pad && terminals[n][k].escapes.empty())
                addEscapes(n, part, pad, terminals[n][k]);
            ++k;
        }
    }
}

// Helps when b lost joins by giving way to the pour net. Each net c that now blocks b is taken up
// in turn and routed after it; the first result where neither has fewer joins than required and
// the pour still gains is kept. Without one, b stays short and now comes back unchanged, which
// makes the caller undo its trial.
int Router::aroundBlocker(const PourJob& job, int b, int bMade, const std::set<int>& first, int missing, int now) {
    const int n = job.net;
    std::set<int> around;
    for (const Route::Miss& miss : routes[b].misses)
        for (int c : miss.blockers)
            if (c >= 0 && c != n && c != b && !first.count(c)) around.insert(c);
    for (int c : around) {
        if (timeUp()) break;
        const std::vector<std::pair<int, Route>> inner{{b, routes[b]}, {c, routes[c]}};
        const int cMade = routes[c].made;
        takeUpBoth(*this, b, c);
        routeNet(b);
        mark(b);
        routeNet(c);
        mark(c);
        const int now2 = missingJoins(job);
        if (routes[b].made < bMade || routes[c].made < cMade || now2 >= missing) {
            restoreRoutes(inner);
            continue;
        }
        return now2;
    }
    return now;
}

// Lets the pour net route before one blocker. The trial stands only if b has at least its former
// joins and the pour net misses fewer than before; otherwise routes, terminals and groups go back
// together and the result is -1.
int Router::rerouteWithBlocker(const PourJob& job, int b, const std::set<int>& first, int missing) {
    const int n = job.net;
    const std::vector<std::pair<int, Route>> saved{{n, routes[n]}, {b, routes[b]}};
    const std::vector<Terminal> termsBefore = terminals[n];
    const std::vector<int> groupsBefore = groups[n];
    const int bMade = routes[b].made;
    takeUpBoth(*this, n, b);
    // The model is built while b's copper is gone, so the pour may spread into its place. Routing
    // b again can cut the pour once more, so the joins are counted only after that.
    const int g2 = retargetTerminals(job, buildPourModel(job));
    routes[n].needed = g2 < 2 ? 0 : g2 - 1;
    routeNet(n);
    mark(n);
    routeNet(b);
    mark(b);
    int now = missingJoins(job);
    // A failed try has already put c back, so the saved routes need to hold only n and b.
    if (routes[b].made < bMade && now < missing) now = aroundBlocker(job, b, bMade, first, missing, now);
    if (routes[b].made < bMade || now >= missing) {
        restoreRoutes(saved);
        terminals[n] = termsBefore;
        groups[n] = groupsBefore;
        return -1;
    }
    return now;
}

// Ranks the nets named in the misses by how often they appear, then by fewer terminals, then by
// lower number. Those in first are left out and so are not taken up for a pour.
std::vector<int> Router::pourBlockers(int n, const std::set<int>& first) const {
    std::map<int, int> counts;
    for (const Route::Miss& miss : routes[n].misses)
        for (int b : miss.blockers)
            if (b >= 0 && b != n && !first.count(b)) ++counts[b];
    std::vector<int> blockers;
    for (const auto& entry : counts) blockers.push_back(entry.first);
    std::stable_sort(blockers.begin(), blockers.end(), [&](int a, int b) {
        if (counts[a] != counts[b]) return counts[a] > counts[b];
        return terminals[a].size() < terminals[b].size();
    });
    return blockers;
}

// A kept trial ends the inner loop, because its blockers came from misses that are now out of
// date; the next cycle reads the new ones. A cycle that keeps nothing ends the search.
int Router::pourRipUps(const PourJob& job, const std::string& name, const std::set<int>& first, int missing) {
    const int n = job.net;
    bool halt = false;
    for (int cycle = 0; cycle < kPourCycles && missing >= 1 && !halt; ++cycle) {
        if (timeUp() || stopped) break;
        bool kept = false;
        for (int b : pourBlockers(n, first)) {
            if (timeUp()) {
                halt = true;
                break;
            }
            if (missing == 0) break;
            const int now = rerouteWithBlocker(job, b, first, missing);
            if (now < 0) continue;
            sendFrame("finish", 0.9,
                      name + ": " + std::to_string(missing - now) + " more of its pad group(s) joined, " + netNames[b] +
                          " routed round",
                      n, {netNames[b]});
            missing = now;
            kept = true;
            break;
        }
        if (!kept) break;
    }
    return missing;
}

// States the result for the whole job, since rerouteWithBlocker sets needed for its own trial.
// With need 3 and missing 1, made is 2; it stops at 0 if more is missing than was needed at first.
void Router::settlePourNet(const PourJob& job, const std::string& name, int need, int missing) {
    Route& route = routes[job.net];
    route.needed = need;
    route.made = std::max(0, need - missing);
    route.routed = route.made > 0;
    if (missing <= 0) {
        route.misses.clear();
        return;
    }
    const std::vector<int> reps = padGroups(job, buildPourModel(job), true);
    std::map<int, std::vector<int>> byRep; // representative -> its pad terminals, in order
    for (std::size_t t = 0; t < job.savedTerminals.size(); ++t)
        if (job.savedTerminals[t].kind == Terminal::Pad) byRep[reps[t]].push_back(static_cast<int>(t));
    // The largest pad group counts as the one already reached, the first of them on a tie. Groups
    // of 5, 2 and 1 pads therefore give two misses.
    auto largest = byRep.begin();
    for (auto it = byRep.begin(); it != byRep.end(); ++it)
        if (it->second.size() > largest->second.size()) largest = it;
    std::vector<Route::Miss> misses;
    for (auto it = byRep.begin(); it != byRep.end(); ++it) {
        if (it == largest) continue;
        Route::Miss miss;
        miss.end = job.savedTerminals[it->second.front()].name;
        miss.cause = Cause::Congested;
        miss.detail = "the " + name + " pour does not reach it, and no track to the pour was found";
        // A miss from the search that names one of the group's pads replaces the general text; if
        // several do, the last one stands.
        for (const Route::Miss& old : route.misses)
            for (int t : it->second)
                if (old.end == job.savedTerminals[t].name) {
                    miss = old;
                    break;
                }
        misses.push_back(std::move(miss));
    }
    route.misses = std::move(misses);
}

// Returns how many joins the pour left open, whether or not they were then made. Escapes are added
// before the terminals are copied into the job, so the saved copy has them too.
int Router::joinPourNet(int n, const std::string& name, const std::vector<int>& layers, const std::set<int>& first) {
    escapePourPads(n, name);
    PourJob job;
    job.net = n;
    job.pourLayers = layers;
    job.savedTerminals = terminals[n];
    job.savedGroups = groups[n];
    preparePour(job);
    const int G = retargetTerminals(job, buildPourModel(job));
    // One group means the pour already joins the pads. The net gets its own terminals back and
    // stays out of order.
    if (G <= 1) {
        terminals[n] = job.savedTerminals;
        groups[n] = job.savedGroups;
        return 0;
    }
    const int need = G - 1;
    pourJoinsNeeded += need;
    const bool wasForbidden = overlapForbidden;
    overlapForbidden = true;
    routes[n].needed = need;
    payMarks();
    routeAndMark(n);
    order.push_back(n);
    const int missing = pourRipUps(job, name, first, missingJoins(job));
    overlapForbidden = wasForbidden;
    settlePourNet(job, name, need, missing);
    const Route& route = routes[n];
    sendFrame("finish", 0.9,
              name + ": the pour left its pads in " + std::to_string(G) + " group(s); " + std::to_string(route.made) +
                  " of the " + std::to_string(route.needed) + " join(s) between them made",
              n);
    return need;
}

// Adds up the joins needed, not those made. The map gathers a net's pour layers into one job and
// makes the nets take their turns by name.
int Router::connectPours() {
    if (!options.joinPours || stopped) return 0;
    std::map<std::string, std::vector<int>> pourNets;
    for (const AIPcbRules::Layer& layer : rules.layers) {
        if (layer.role != 0 || layer.pour.empty()) continue;
        auto it = layerIndexOf.find(layer.id);
        if (it != layerIndexOf.end()) pourNets[layer.pour].push_back(it->second);
    }
    std::set<int> first;
    for (const std::string& name : options.firstNets) {
        auto it = netIndex.find(name);
        if (it != netIndex.end()) first.insert(it->second);
    }
    int total = 0;
    for (const auto& [name, layers] : pourNets) {
        if (stopped) break;
        const int n = pourNetToJoin(name);
        if (n >= 0) total += joinPourNet(n, name, layers, first);
    }
    return total;
}

} // namespace AIPcbRouter::detail
