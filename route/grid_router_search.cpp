// The grid router's net search: one net's groups joined into a tree by a weighted A* over
// the layers of the grid, each found path smoothed into polylines and vias.

#include "route/grid_router_detail.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <unordered_map>

namespace AIPcbRouter::detail {

namespace {

// Length of a diagonal step in cells, with a straight step counting 1.
constexpr float kDiagonal = 1.4142135f;
// Scales the estimated rest of the way in the A* order. Above 1 it draws the search towards its
// aims, which saves expansions but gives up the promise of the cheapest path.
constexpr double kWeight = 1.2;
// How many cells ahead of its current point smoothRun looks for a shortcut; it bounds the
// clearance tests spent per point.
constexpr int kSmoothWindow = 48;
// Via cost factor of the diagonal route style.
constexpr double kDiagonalViaFactor = 1.5;
// Expansions between checks of the run's budget.
constexpr std::int64_t kPollEvery = 4096;

int sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Step factors of a layer (x moves, y moves, diagonal moves) for the route style.
void directionFactors(bool diagonalStyle, char letter, float& fx, float& fy, float& fd) {
    // On an 'h' layer of the usual style an x step costs 1, a y step 1.8 and a diagonal 1.25 times
    // its length; 'v' swaps x and y. Other letters leave the three at 1. No factor falls below 1,
    // so a step costs at least the distance it covers.
    fx = fy = fd = 1.0f;
    if (letter != 'h' && letter != 'v') return;
    const float across = diagonalStyle ? 1.15f : 1.8f;
    fd = diagonalStyle ? 1.05f : 1.25f;
    if (letter == 'h')
        fy = across;
    else
        fx = across;
}

using Heap = std::greater<std::pair<float, int>>;

} // namespace

// ---- Search

bool Router::viaFootprint(int net, int col, int row, float& extra) {
    // Tells whether a via of the net may stand on the cell and what its surroundings add to its
    // cost. The answer is cached by cell alone, so it holds for one net and one state of the use
    // counts; startRoute raises viaCacheCounter, which voids the whole cache without clearing it.
    const int cell = col + row * cols;
    if (viaCacheStamp[cell] == viaCacheCounter) {
        extra = viaExtra[cell];
        return viaAllowed[cell] != 0;
    }
    const NetRule& rule = netRules[net];
    const auto& use = useCount[rule.profile];
    // The radius is what the via reaches beyond the track's half width, plus three quarters of a
    // cell. With a via radius of 0.3, a half width of 0.1 and a pitch of 0.1 mm it is 0.275 mm,
    // and k is 3 cells.
    const double r = std::max(rule.viaRadius - rule.halfWidth, 0.0) + 0.75 * pitch;
    const int k = static_cast<int>(std::ceil(r / pitch));
    // The list of cells in the disc is rebuilt when the radius changes. Its flat offsets have cols
    // and the pitch worked into them, so they fit one grid only.
    if (r != viaDiscRadius) {
        viaDiscRadius = r;
        viaDisc.clear();
        for (int dr = -k; dr <= k; ++dr)
            for (int dc = -k; dc <= k; ++dc)
                if (std::hypot(dc * pitch, dr * pitch) <= r + 1e-9) viaDisc.push_back(dc + dr * cols);
    }
    // The square of k cells around the via must lie on the grid. Without this a flat offset could
    // run over a row's end into the next row, or out of the arrays: with k = 3, column 2 is
    // refused.
    bool allowed = col - k >= 0 && row - k >= 0 && row + k < rows && col + k < cols;
    double sum = 0;
    for (std::size_t i = 0; i < viaDisc.size() && allowed; ++i) {
        const int c = cell + viaDisc[i];
        // The disc is read on every layer, because the via passes through them all.
        for (int l = 0; l < layerCount; ++l) {
            const std::uint16_t u = use[l][c];
            // With overlap forbidden one used cell refuses the via; otherwise use is merely dear.
            // A cell with history 0.3 and two users at a presentFactor of 0.5 adds 0.3 + 2 * 0.5 =
            // 1.3.
            if (overlapForbidden && u > 0) {
                allowed = false;
                break;
            }
            sum += history[l][c] + u * presentFactor;
        }
    }
    // Refusals are cached as well, with an extra cost of 0 that the caller must not read as free.
    viaCacheStamp[cell] = viaCacheCounter;
    viaAllowed[cell] = allowed ? 1 : 0;
    viaExtra[cell] = allowed ? static_cast<float>(sum) : 0.0f;
    extra = viaExtra[cell];
    return allowed;
}

namespace {

// One layer as a search reads it: owners, use counts, history and the step factor of each move.
struct LayerView {
    // These pointers look straight into the router's grids, which must not be resized while a Walk
    // lives.
    const int* owner;
    const std::uint16_t* use;
    const float* history;
    // Indexed like kMoves: 0 and 1 along x, 2 and 3 along y, 4 to 7 diagonal.
    float step[8];
};

// One net's search: its costs, its aims in cell units, its layers' views and the expansion of
// a cell into its neighbours and through a via.
struct Walk {
    Router& r;
    const int net;
    // Marks cells as seen or closed in this search. Being new for each Walk, it makes the marks of
    // earlier searches stale without clearing searchCells.
    const int stamp;
    // The own and tree stamps are copied when the Walk is built, so it must be built after
    // startRoute or treeFromApart has raised the counters.
    const int own;
    const int tree;
    const Profile& profile;
    // A cell's index is layer * cpl + cell. The 64-bit type keeps that product from being worked
    // out in int.
    const std::int64_t cpl;
    const bool diagonalStyle;
    const float turnCost;
    float viaCost = 0;
    const float pf;
    // Positions in fractions of a cell, so that the estimate needs no conversion for each cell it
    // is asked about.
    std::vector<Point> aimCells;
    std::vector<LayerView> views;

    Walk(Router& router, int n, const std::vector<Point>& aims)
        : r(router), net(n), stamp(++router.searchStamp), own(router.ownStampCounter), tree(router.treeStampCounter),
          profile(router.profiles[router.netRules[n].profile]), cpl(router.cellsPerLayer),
          diagonalStyle(router.options.routeStyle == "diagonal"), turnCost(static_cast<float>(router.options.turnCost)),
          pf(static_cast<float>(router.presentFactor)) {
        auto viaIt = r.options.netViaCost.find(r.netNames[net]);
        // A via cost set for the net by name goes before the general one; the diagonal style then
        // scales either, so 10 becomes 15.
        double viaCostD = viaIt != r.options.netViaCost.end() ? viaIt->second : r.options.viaCost;
        if (diagonalStyle) viaCostD *= kDiagonalViaFactor;
        viaCost = static_cast<float>(viaCostD);
        aimCells.reserve(aims.size());
        // With a pitch of 0.1 mm, an aim 2.55 mm from the origin becomes 25.5, the centre of
        // column 25.
        for (const Point& a : aims) aimCells.push_back({(a.x - r.originX) / r.pitch, (a.y - r.originY) / r.pitch});
        views.resize(r.layerCount);
        for (int l = 0; l < r.layerCount; ++l) {
            LayerView& v = views[l];
            v.owner = profile.ownerGrid[l].data();
            v.use = r.useCount[r.netRules[net].profile][l].data();
            v.history = r.history[l].data();
            float fx, fy, fd;
            directionFactors(diagonalStyle, r.layerDirection[l], fx, fy, fd);
            v.step[0] = v.step[1] = fx;
            v.step[2] = v.step[3] = fy;
            // The layer's factor is multiplied by the length of the step: 1.4142 * 1.25 is about
            // 1.768 on an 'h' or 'v' layer of the usual style.
            for (int m = 4; m < 8; ++m) v.step[m] = kDiagonal * fd;
        }
    }

    // Octile distance in cells to the nearest aim.
    double heuristic(int col, int row) const {
        // Without aims each cell gets the same huge estimate, so no direction is preferred.
        if (aimCells.empty()) return 1e30;
        const double cx = col + 0.5, cy = row + 0.5;
        double best = 1e300;
        for (const Point& a : aimCells) {
            const double dx = std::fabs(a.x - cx), dy = std::fabs(a.y - cy);
            // The shorter offset is covered diagonally and the rest straight: offsets of 5 and 2
            // cells give 5 + 0.414 * 2 = 5.83.
            const double h = std::max(dx, dy) + 0.41421356 * std::min(dx, dy);
            if (h < best) best = h;
        }
        return best;
    }

    // The net's own ways out, stamped by startRoute, are open whatever the owner grid or the use
    // counts say. Elsewhere the cell must be free or the net's and, with overlap forbidden,
    // unused.
    bool open(int layer, int cell) const {
        if (r.ownStamp[layer * cpl + cell] == own) return true;
        const LayerView& v = views[layer];
        const int o = v.owner[cell];
        if (o != kFree && o != net) return false;
        return !r.overlapForbidden || v.use[cell] == 0;
    }

    // The heap holds (estimate, index) pairs. With std::greater the cheapest comes to the front,
    // and equal estimates go by the lower index, which keeps the order repeatable.
    void push(int index, float g, int col, int row) {
        r.openList.emplace_back(static_cast<float>(g + kWeight * heuristic(col, row)), index);
        std::push_heap(r.openList.begin(), r.openList.end(), Heap());
    }

    void relax(int index, int col, int row, float g, int from) {
        SearchCell& t = r.searchCells[index];
        // A stale stamp means the cost in the cell belongs to an earlier search. An equal cost is
        // refused too, so the first parent found stays.
        if (t.seen == stamp && !(g < t.cost)) return;
        t.seen = stamp;
        t.cost = g;
        t.parent = from;
        // An older, dearer entry of the cell stays in the heap, since it cannot be found there
        // cheaply; search drops it when it comes up and the cell is closed.
        push(index, g, col, row);
    }

    // The cells of the group to be joined are the sources, and the search runs from them towards
    // the tree. Parent -1 marks where tracePath ends its walk back.
    void seed(const std::vector<LayerCell>& goals) {
        for (const LayerCell& goal : goals) {
            const int index = static_cast<int>(goal.first * cpl + goal.second);
            SearchCell& s = r.searchCells[index];
            s.cost = 0;
            s.seen = stamp;
            s.parent = -1;
            push(index, 0.0f, goal.second % r.cols, goal.second / r.cols);
        }
    }

    // Offers the cell's neighbours on its layer, and the same cell on the other layers through a
    // via, each at this cell's cost plus the move. Whether an offer is taken is left to relax.
    void expand(int i) {
        const SearchCell& node = r.searchCells[i];
        const int cols = r.cols, rows = r.rows;
        const float gi = node.cost;
        const int layer = static_cast<int>(i / cpl);
        const int cell = static_cast<int>(i - layer * cpl);
        const int col = cell % cols, row = cell / cols;
        bool turns = false;
        int pcol = 0, prow = 0;
        // A turn can be measured only if the cell was reached along its own layer; a source cell
        // or one reached through a via has no incoming direction and turns for nothing.
        if (diagonalStyle && node.parent >= 0 && node.parent / cpl == layer) {
            const int pcell = static_cast<int>(node.parent - layer * cpl);
            pcol = pcell % cols;
            prow = pcell / cols;
            turns = true;
        }
        const LayerView& v = views[layer];
        const std::int64_t base = layer * cpl;
        // The straight moves' cells are also the corners of the diagonal ones.
        bool straight[4];
        // Worked out once for the four sides, since the diagonal moves below ask for the same
        // cells again.
        for (int m = 0; m < 4; ++m) {
            const int nc = col + kMoves[m][0], nr = row + kMoves[m][1];
            straight[m] = nc >= 0 && nr >= 0 && nc < cols && nr < rows && open(layer, nc + nr * cols);
        }
        for (int m = 0; m < 8; ++m) {
            const int dc = kMoves[m][0], dr = kMoves[m][1];
            const int nc = col + dc, nr = row + dr;
            if (m < 4) {
                if (!straight[m]) continue;
            } else {
                // (dc, 0) is move 0 or 1, (0, dr) move 2 or 3.
                if (!straight[dc > 0 ? 0 : 1] || !straight[dr > 0 ? 2 : 3]) continue;
                if (nc < 0 || nr < 0 || nc >= cols || nr >= rows || !open(layer, nc + nr * cols)) continue;
            }
            const int ncell = nc + nr * cols;
            float step = v.step[m];
            if (turns) {
                // The dot product of the step in and the step out grades the bend. After (1,0),
                // going (1,1) gives 1 and is free, (0,1) gives 0 and costs one turnCost, and
                // (-1,1) gives -1 and costs two.
                const int t = (col - pcol) * dc + (row - prow) * dr;
                if (t == 0)
                    step += turnCost;
                else if (t < 0)
                    step += 2 * turnCost;
            }
            // Entering a cell costs the step, the cell's history and its present users times pf.
            // Where overlap is allowed, this price is what steers tracks away from each other.
            const float gn = gi + step + (v.history[ncell] + v.use[ncell] * pf);
            relax(static_cast<int>(base + ncell), nc, nr, gn, i);
        }
        if (r.layerCount > 1) {
            // The via's centre has a stricter owner grid of its own, tested before the dearer
            // footprint.
            const int vo = profile.viaOwner[cell];
            float extra = 0;
            if ((vo == kFree || vo == net) && r.viaFootprint(net, col, row, extra)) {
                const float c = gi + viaCost + extra;
                // The via is paid for once and offers the other layers at the same cost, however
                // many it passes.
                for (int l2 = 0; l2 < r.layerCount; ++l2)
                    if (l2 != layer && open(l2, cell)) relax(static_cast<int>(l2 * cpl + cell), col, row, c, i);
            }
        }
    }
};

} // namespace

// Follows the parents from the tree cell where the search ended back to a source, then reverses
// them, so the path runs from the group to the tree. pathCopper relies on that direction.
bool Router::tracePath(int i, std::vector<LayerCell>& path) const {
    const std::int64_t cpl = cellsPerLayer;
    const std::int64_t limit = gridCells();
    for (int at = i; at >= 0; at = searchCells[at].parent) {
        // A chain longer than the grid has cells must run in a circle; it is given up with an
        // empty path instead of growing without end.
        if (static_cast<std::int64_t>(path.size()) > limit) {
            path.clear();
            return false;
        }
        path.emplace_back(static_cast<int>(at / cpl), static_cast<int>(at % cpl));
    }
    std::reverse(path.begin(), path.end());
    return true;
}

// True when an earlier search already proved that none of these goals can reach the tree, which
// spares flooding the same region again. Regions kept while overlap was forbidden count only
// within the routing of the net that found them, told by ownStampCounter.
bool Router::knownNoWay(int net, const std::vector<LayerCell>& goals) const {
    if (static_cast<std::size_t>(net) >= noWays.size()) return false;
    const int profile = netRules[net].profile;
    // A region found with overlap allowed holds every cell the search reaches with any of the
    // net's own cells open and no other net's copper in the way; a search that forbids overlap,
    // bars ways out or closes cells makes only some of those moves.
    std::vector<const NoWay*> regions;
    // Regions of another profile are passed over, because each profile has its own owner grid.
    for (const NoWay& r : noWays[net])
        if (r.profile == profile) regions.push_back(&r);
    for (const NoWay& r : routingNoWays)
        if (r.profile == profile && r.routing == ownStampCounter) regions.push_back(&r);
    if (regions.empty() || goals.empty()) return false;
    std::vector<char> used(regions.size(), 0);
    for (const LayerCell& g : goals) {
        const int index = static_cast<int>(g.first * cellsPerLayer + g.second);
        bool in = false;
        // The binary search relies on keepNoWay having sorted the cells.
        for (std::size_t k = 0; k < regions.size() && !in; ++k)
            if (std::binary_search(regions[k]->cells.begin(), regions[k]->cells.end(), index)) {
                used[k] = 1;
                in = true;
            }
        // One goal outside the known regions might still have a way, so the search has to be made.
        if (!in) return false;
    }
    // The tree may have come into a region since (a via stands on every layer): then searched.
    for (std::size_t k = 0; k < regions.size(); ++k)
        if (used[k])
            for (const int i : regions[k]->cells)
                if (treeStamp[i] == treeStampCounter) return false;
    return true;
}

// Keeps the region just flooded for knownNoWay. It may be called only after a search that ran its
// heap empty, as reachedCells would otherwise be a part of the region.
void Router::keepNoWay(int net) {
    const std::int64_t size = static_cast<std::int64_t>(reachedCells.size());
    // The kept regions together are limited to twice the grid's cells; one that would go over that
    // is not kept, which costs time later but no correctness.
    if (static_cast<std::size_t>(net) >= noWays.size() || noWayCells + size > 2 * gridCells()) return;
    noWayCells += size;
    NoWay region;
    region.profile = netRules[net].profile;
    // The value -1 stands for a region found with overlap allowed, which goes to the net's lasting
    // list; the others carry the stamp of the current routing.
    region.routing = overlapForbidden ? ownStampCounter : -1;
    region.cells = reachedCells;
    std::sort(region.cells.begin(), region.cells.end());
    (overlapForbidden ? routingNoWays : noWays[net]).push_back(std::move(region));
}

void Router::dropNoWays(std::vector<NoWay>& regions) {
    // The count must fall with the regions, or the limit in keepNoWay would fill up for good.
    for (const NoWay& r : regions) noWayCells -= static_cast<std::int64_t>(r.cells.size());
    regions.clear();
}

// Searches from the goals to any cell of the current tree. On success the path starts at a goal
// and ends on the tree; on failure it is empty and unfound tells why. Nothing is laid here. Cells
// listed in closed are not entered.
bool Router::search(int net, const std::vector<LayerCell>& goals, const std::vector<Point>& aims,
                    std::vector<LayerCell>& path, const std::vector<int>& closed) {
    path.clear();
    // Set before the first return: only a search cut short changes it, to Capped or Cut.
    unfound = Unfound::NoWay;
    // Known to find no way: not searched again, the count not spent on it.
    if (knownNoWay(net, goals)) return false;
    // Its destructor books the search on whichever return is taken. It is created after the check
    // above, so a search spared by knownNoWay does not count.
    struct Tally {
        Router& router;
        std::int64_t taken = 0;
        std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
        ~Tally() {
            ++router.searches;
            router.expansions += taken;
            router.searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        }
    } tally{*this};

    Walk walk(*this, net, aims);
    const std::int64_t budget = searchCap();
    openList.clear();
    // These cells carry the closed mark from the start and are skipped when popped. This has to
    // follow the building of the Walk, which draws the stamp.
    for (int i : closed) searchCells[i].closed = walk.stamp;
    // Every cell expanded, so that a search that reaches all it can without meeting the tree
    // leaves the region it proved has no way out; with cells closed the region is not whole.
    const bool keep = closed.empty();
    reachedCells.clear();
    walk.seed(goals);
    while (!openList.empty()) {
        std::pop_heap(openList.begin(), openList.end(), Heap());
        const int i = openList.back().second;
        openList.pop_back();
        SearchCell& node = searchCells[i];
        // A cell can lie in the heap several times; the first, cheapest entry closes it and the
        // rest end here.
        if (node.closed == walk.stamp) continue;
        node.closed = walk.stamp;
        // The tree is tested when a cell is popped, not when it is first reached, so a cheaper way
        // found in between still counts.
        if (treeStamp[i] == walk.tree) return tracePath(i, path);
        // A cell is counted once, as it is closed on the way here. A budget as large as the grid
        // is thus used up only when that many cells were searched, and then unfound stays NoWay;
        // with a smaller one the search merely stopped early.
        if (++tally.taken >= budget) {
            if (budget < gridCells()) unfound = Unfound::Capped;
            return false;
        }
        // The run's budget is looked at once in 4096 expansions, which keeps the check out of most
        // rounds.
        if (tally.taken % kPollEvery == 0 && timeUpAfter(tally.taken)) {
            unfound = Unfound::Cut;
            return false;
        }
        if (keep) reachedCells.push_back(i);
        walk.expand(i);
    }
    // Reached only with an empty heap; the returns for budget and time above leave before a
    // partial region could be kept.
    if (keep) keepNoWay(net);
    return false;
}

// ---- Joining one net

void Router::joinGroup(int net, int group) {
    // Makes a group part of the tree: its terminals' usable cells get the tree stamp, by which
    // search ends, and its centres become points to aim at. The treeMap entry tells pathCopper
    // what was met there: kind 0 is a terminal, 1 a laid piece, 2 an escape.
    joined[group] = 1;
    const std::vector<Terminal>& terms = terminals[net];
    const std::int64_t cpl = cellsPerLayer;
    for (int u = 0; u < static_cast<int>(terms.size()); ++u) {
        if (groups[net][u] != group) continue;
        const Terminal& t = terms[u];
        treePoints.push_back(t.centre);
        for (std::size_t k = 0; k < t.cells.size(); ++k) {
            // A barred way out is not stamped, so a path cannot end on it.
            if (cellBarred(u, k)) continue;
            const LayerCell& lc = t.cells[k];
            const int index = static_cast<int>(lc.first * cpl + lc.second);
            treeStamp[index] = treeStampCounter;
            treeMap[index] = {0, u};
        }
        for (int k = 0; k < static_cast<int>(t.escapes.size()); ++k) {
            if (escapeBarred(u, k)) continue;
            const Escape& e = t.escapes[k];
            const int index = static_cast<int>(e.layer * cpl + e.cell);
            treeStamp[index] = treeStampCounter;
            auto it = treeMap.find(index);
            // Terminal and escape share one number: terminal 3 and escape 5 give 53, which
            // pathCopper takes apart as 53 / 16 = 3 and 53 % 16 = 5. Escape indices must therefore
            // stay below 16. A terminal's own cell is not overwritten by an escape.
            if (it == treeMap.end() || it->second.first != 0) treeMap[index] = {2, u * 16 + k};
        }
    }
}

// A miss for each group not joined: named by its first pad, a group without one (the board's
// tracks or vias of the net) by its first terminal, after the pads.
void Router::leftoverMisses(int net) {
    const std::vector<Terminal>& terms = terminals[net];
    Route& route = routes[net];
    // Two passes over the terminals, pads first. Setting joined as soon as a group is named keeps
    // the second pass from naming it again.
    for (const bool pads : {true, false})
        for (int u = 0; u < static_cast<int>(terms.size()); ++u) {
            if (pads && terms[u].kind != Terminal::Pad) continue;
            const int g = groups[net][u];
            if (joined[g]) continue;
            joined[g] = 1;
            Route::Miss miss;
            miss.end = terms[u].name;
            miss.group = g;
            if (stopped) {
                miss.cause = Cause::Stopped;
                miss.detail = "the run was stopped before it was tried";
            } else {
                miss.cause = Cause::Time;
                miss.detail = outOf() + " ran out before it was tried";
            }
            route.misses.push_back(std::move(miss));
        }
}

std::vector<std::pair<int, int>> Router::smoothRun(int net, int layer,
                                                   const std::vector<std::pair<int, int>>& cells) const {
    // Replaces the staircase of grid steps by long straight and diagonal segments. From each kept
    // cell it takes the farthest cell within the window that a clear line, or a line with one
    // knee, can reach. The first and last cell stay, and the list must not be empty.
    const int last = static_cast<int>(cells.size()) - 1;
    std::vector<std::pair<int, int>> out{cells[0]};
    auto clear = [&](std::pair<int, int> a, std::pair<int, int> b) {
        return clearSegment(net, layer, a.first, a.second, b.first, b.second);
    };
    int a = 0;
    while (a < last) {
        const int w = std::min(a + kSmoothWindow, last);
        if (w <= a + 1) {
            out.push_back(cells[a + 1]);
            a = a + 1;
            continue;
        }
        bool accepted = false;
        // Tried from far to near, so the first hit is the longest shortcut: from cell 0 of a long
        // run, t goes from 48 down to 2.
        for (int t = w; t >= a + 2 && !accepted; --t) {
            const int dc = cells[t].first - cells[a].first, dr = cells[t].second - cells[a].second;
            // A line along a row, a column or an exact diagonal needs no knee.
            if (dc == 0 || dr == 0 || std::abs(dc) == std::abs(dr)) {
                if (clear(cells[a], cells[t])) {
                    out.push_back(cells[t]);
                    a = t;
                    accepted = true;
                }
                continue;
            }
            // The diagonal part covers the smaller offset. For 7 columns and 3 rows it is (3,3):
            // k1 lies at (3,3) with the straight part after it, k2 at (4,0) with the straight part
            // before it.
            const int m = std::min(std::abs(dc), std::abs(dr));
            const std::pair<int, int> s{sign(dc) * m, sign(dr) * m};
            const std::pair<int, int> k1{cells[a].first + s.first, cells[a].second + s.second};
            const std::pair<int, int> k2{cells[t].first - s.first, cells[t].second - s.second};
            std::pair<int, int> knee;
            if (clear(cells[a], k1) && clear(k1, cells[t]))
                knee = k1;
            else if (clear(cells[a], k2) && clear(k2, cells[t]))
                knee = k2;
            else
                continue;
            if (knee != out.back()) out.push_back(knee);
            out.push_back(cells[t]);
            a = t;
            accepted = true;
        }
        // The single step is taken without a clearance test, since the search has already gone
        // that way; it also ensures the loop moves on.
        if (!accepted) {
            out.push_back(cells[a + 1]);
            a = a + 1;
        }
    }
    // Drop repeats and fold collinear steps that go on the same way.
    std::vector<std::pair<int, int>> merged;
    for (const auto& c : out) {
        if (!merged.empty() && merged.back() == c) continue;
        if (merged.size() >= 2) {
            const auto& p = merged[merged.size() - 2];
            const auto& q = merged.back();
            const long long ux = q.first - p.first, uy = q.second - p.second;
            const long long vx = c.first - q.first, vy = c.second - q.second;
            // In whole cells the cross product is exactly 0 on a line, so no tolerance is needed.
            // A positive dot product keeps a reversal from being folded away.
            if (ux * vy - uy * vx == 0 && ux * vx + uy * vy > 0) {
                merged.back() = c;
                continue;
            }
        }
        merged.push_back(c);
    }
    return merged;
}

// Turns a path of cells into tracks and vias in board coordinates. It changes nothing in the
// router, so the result can still be thrown away; layPath is what puts it into the route. The path
// must not be empty and must run from the group to the tree.
PathCopper Router::pathCopper(int net, int group, const std::vector<LayerCell>& path) const {
    PathCopper laid;
    const Route& route = routes[net];
    const std::vector<Terminal>& terms = terminals[net];
    const std::vector<int>& gr = groups[net];
    const std::int64_t cpl = cellsPerLayer;

    int startTerminal = -1, startEscape = -1;
    // A terminal's own cells go before its escapes, which are looked at only when no terminal of
    // the group holds the first cell.
    for (int u = 0; u < static_cast<int>(terms.size()) && startTerminal < 0; ++u)
        if (gr[u] == group && std::find(terms[u].cells.begin(), terms[u].cells.end(), path.front()) != terms[u].cells.end())
            startTerminal = u;
    for (int u = 0; u < static_cast<int>(terms.size()) && startTerminal < 0; ++u) {
        if (gr[u] != group) continue;
        for (int k = 0; k < static_cast<int>(terms[u].escapes.size()); ++k)
            if (terms[u].escapes[k].layer == path.front().first && terms[u].escapes[k].cell == path.front().second) {
                startTerminal = u;
                startEscape = k;
                break;
            }
    }
    bool hasEnd = false;
    TreeEntry end{0, 0};
    {
        // Tells what the path ran into. layPath stamps the cells of vias without making an entry
        // for them, so there may be none; the track then ends at its cell's centre.
        auto it = treeMap.find(static_cast<int>(path.back().first * cpl + path.back().second));
        if (it != treeMap.end()) {
            hasEnd = true;
            end = it->second;
        }
    }

    struct Run {
        int layer;
        std::vector<std::pair<int, int>> cells;
    };
    std::vector<Run> runs;
    // A new run starts where the layer changes. A via move keeps the cell, so the last cell of one
    // run and the first of the next are the same place.
    for (const LayerCell& lc : path) {
        if (runs.empty() || runs.back().layer != lc.first) runs.push_back({lc.first, {}});
        runs.back().cells.emplace_back(lc.second % cols, lc.second / cols);
    }
    // A run of one cell arises, for instance, when a path changes layer right at its start; it has
    // nothing to smooth.
    for (Run& run : runs)
        if (run.cells.size() >= 2) run.cells = smoothRun(net, run.layer, run.cells);

    auto centreOf = [&](std::pair<int, int> c) {
        // The half cell leads to the centre: column 25 at a pitch of 0.1 mm lies 2.55 mm from the
        // origin, the reverse of the conversion in Walk.
        return Point{originX + (c.first + 0.5) * pitch, originY + (c.second + 0.5) * pitch};
    };
    std::vector<std::vector<Point>> points(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r)
        for (const auto& c : runs[r].cells) points[r].push_back(centreOf(c));
    // A path from or to a pad or via runs on to its centre (or along its escape), one from or to a
    // point of a track to that point: its cell's centre may lie farther from the point than the
    // two tracks' half widths, where the copper would not overlap.
    if (startTerminal >= 0 &&
        (terms[startTerminal].kind == Terminal::Pad || terms[startTerminal].kind == Terminal::Via ||
         terms[startTerminal].kind == Terminal::TrackPoint) &&
        (startEscape >= 0 || !terms[startTerminal].endsOffCentre(path.front()))) {
        std::vector<Point> head{terms[startTerminal].centre};
        if (startEscape >= 0) {
            const Escape& e = terms[startTerminal].escapes[startEscape];
            // From an escape the track begins at its start and runs along it to (x, y), where the
            // grid takes over.
            head = {e.start, {e.x, e.y}};
        }
        points.front().insert(points.front().begin(), head.begin(), head.end());
    }
    if (hasEnd) {
        std::vector<Point>& tail = points.back();
        if (end.first == 0) {
            const Terminal& u = terms[end.second];
            if ((u.kind == Terminal::Pad || u.kind == Terminal::Via || u.kind == Terminal::TrackPoint) &&
                !u.endsOffCentre(path.back()))
                tail.push_back(u.centre);
        } else if (end.first == 2) {
            const Terminal& u = terms[end.second / 16];
            const Escape& e = u.escapes[end.second % 16];
            // The same escape walked the other way round, as the path arrives here instead of
            // leaving.
            tail.push_back({e.x, e.y});
            tail.push_back(e.start);
        } else {
            // The path ends on a piece laid before: the piece's index and the meeting point are
            // kept as a junction.
            laid.junctions.push_back({end.second, tail.back()});
        }
    }

    // Two holes of the net closer than this would break the hole gap. With a drill of 0.3 and a
    // gap of 0.25 mm, a via wanted less than 0.55 mm from an existing one uses that one instead.
    const double viaGap = netRules[net].viaDrill + rules.fab.holeGapMm;
    for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
        const Point v = centreOf(runs[r].cells.back());
        bool snapped = false;
        Point at;
        // The cast gives both list entries the same pointer type, which the braced list needs.
        // Vias decided earlier on this same path count as well.
        for (const std::vector<Point>* list : {&route.vias, static_cast<const std::vector<Point>*>(&laid.vias)})
            for (const Point& existing : *list)
                if (!snapped && distance(existing, v) < viaGap) {
                    at = existing;
                    snapped = true;
                }
        // Next the net's own drilled copper is tried: a via wanted within its radius moves to its
        // hole and adds no new one.
        if (!snapped)
            for (const Copper& c : copper)
                if (c.kind == Copper::Disc && c.net == net && c.holeDiameter > 0 && distance(c.holeCentre, v) <= c.radius) {
                    at = c.holeCentre;
                    snapped = true;
                    break;
                }
        if (snapped) {
            // Both runs move to the same point, or the layers would no longer meet at the via.
            points[r].back() = at;
            points[r + 1].front() = at;
        } else {
            laid.vias.push_back(v);
        }
    }

    for (std::size_t r = 0; r < runs.size(); ++r) {
        Piece piece;
        piece.layer = runs[r].layer;
        // Points closer than 1e-6 are one point. A run left with a single point needs no track and
        // is dropped, as when two vias follow each other in one cell.
        for (const Point& p : points[r])
            if (piece.points.empty() || distance(piece.points.back(), p) >= 1e-6) piece.points.push_back(p);
        if (piece.points.size() >= 2) laid.pieces.push_back(std::move(piece));
    }
    return laid;
}

// Puts the copper into the route and makes it part of the tree. Pieces and vias are appended, so
// indices kept in junctions and treeMap stay right.
void Router::layPath(int net, int group, PathCopper&& laid) {
    Route& route = routes[net];
    const std::int64_t cpl = cellsPerLayer;
    // The sizes before appending separate the new copper from the old in the loops below.
    const int firstNew = static_cast<int>(route.pieces.size());
    const std::size_t firstVia = route.vias.size();
    route.junctions.insert(route.junctions.end(), laid.junctions.begin(), laid.junctions.end());
    route.vias.insert(route.vias.end(), laid.vias.begin(), laid.vias.end());
    for (Piece& piece : laid.pieces) route.pieces.push_back(std::move(piece));
    for (std::size_t pi = static_cast<std::size_t>(firstNew); pi < route.pieces.size(); ++pi)
        for (const Point& p : route.pieces[pi].points) route.box.add(p);
    for (const Point& v : laid.vias) route.box.add(v);

    std::vector<LayerCell> cells;
    for (int pi = firstNew; pi < static_cast<int>(route.pieces.size()); ++pi) {
        cells.clear();
        rasterise(route.pieces[pi], cells);
        for (const LayerCell& lc : cells) {
            const int index = static_cast<int>(lc.first * cpl + lc.second);
            // A cell that is in the tree already keeps its entry, so a pad's cell is not renamed
            // to the track that ends on it.
            if (treeStamp[index] == treeStampCounter) continue;
            treeStamp[index] = treeStampCounter;
            treeMap[index] = {1, pi};
        }
        // The new corner points become aims, so that later groups are drawn to the track and not
        // just to the pads.
        treePoints.insert(treePoints.end(), route.pieces[pi].points.begin(), route.pieces[pi].points.end());
    }
    // Its vias on every layer: those laid before it are the tree's already, or copper of the net
    // apart from it.
    for (std::size_t v = firstVia; v < route.vias.size(); ++v) {
        const int cell = colOf(route.vias[v].x) + rowOf(route.vias[v].y) * cols;
        for (int l = 0; l < layerCount; ++l) treeStamp[l * cpl + cell] = treeStampCounter;
    }
    // Called last: the group's terminals then take over the entries of cells the new track has
    // just claimed, and a later path ending there runs to the pad.
    joinGroup(net, group);
}

// ---- One net's tree, in its steps

void Router::routeNet(int net) {
    Growth grow = startRoute(net);
    seedTree(grow);
    growTree(grow);
    joinMissedGroups(grow);
    nameJoinedApart(grow);
    Route& route = routes[net];
    // One connection made is enough for the net to count as routed; what is still open stands in
    // the misses.
    route.routed = route.made > 0 || route.needed == 0;
}

// Empties the net's route except for the number of connections needed, and voids the marks of the
// net routed before by raising three counters instead of clearing the grids.
Router::Growth Router::startRoute(int net) {
    Route& route = routes[net];
    const int needed = route.needed;
    route = Route();
    route.needed = needed;

    const std::vector<Terminal>& terms = terminals[net];
    const std::vector<int>& gr = groups[net];
    // Groups are numbered from 0, so their count is the highest number plus one; a net without
    // terminals gets 0 and the later steps find nothing to do.
    Growth grow(net, terms, gr, gr.empty() ? 0 : *std::max_element(gr.begin(), gr.end()) + 1);
    const std::int64_t cpl = cellsPerLayer;

    ++viaCacheCounter;
    ++ownStampCounter;
    ++treeStampCounter;
    dropNoWays(routingNoWays);
    // The loop below reads barredBy, cellBarred and escapeBarred, so the barred ways are worked
    // out first.
    barExits(net);
    for (std::size_t u = 0; u < terms.size(); ++u) {
        const Terminal& t = terms[u];
        grow.anyBarred = grow.anyBarred || !barredBy[u].empty();
        // Only ways that are not barred get the own stamp, since Walk::open lets the net into
        // stamped cells without further test.
        for (std::size_t k = 0; k < t.cells.size(); ++k)
            if (!cellBarred(u, k)) ownStamp[t.cells[k].first * cpl + t.cells[k].second] = ownStampCounter;
        for (std::size_t k = 0; k < t.escapes.size(); ++k)
            if (!escapeBarred(u, k)) ownStamp[t.escapes[k].layer * cpl + t.escapes[k].cell] = ownStampCounter;
    }
    joined.assign(grow.groupCount, 0);
    treePoints.clear();
    treeMap.clear();
    grow.hw = netRules[net].halfWidth;
    grow.vr = netRules[net].viaRadius;
    return grow;
}

// A terminal can be left if at least one of its cells or escapes is not barred; one with neither
// gives false.
bool Router::leavable(const Growth& grow, std::size_t u) const {
    for (std::size_t k = 0; k < grow.terms[u].cells.size(); ++k)
        if (!cellBarred(u, k)) return true;
    for (std::size_t k = 0; k < grow.terms[u].escapes.size(); ++k)
        if (!escapeBarred(u, k)) return true;
    return false;
}

void Router::seedTree(Growth& grow) {
    if (grow.groupCount == 0) return;
    // The first pad a track can leave, else the first pad: a tree grown from a pad whose ways
    // out are all barred has no cell a search may reach.
    const std::vector<Terminal>& terms = grow.terms;
    int seed = -1;
    double best = 0;
    bool canLeave = false;
    for (int u = 0; u < static_cast<int>(terms.size()); ++u) {
        if (terms[u].kind != Terminal::Pad) continue;
        const bool can = leavable(grow, static_cast<std::size_t>(u));
        const double s = terms[u].centre.x + terms[u].centre.y;
        // A pad that can be left beats one that cannot. Among equals the smallest x + y wins, and
        // on a tie the earlier terminal stays, so the start does not vary between runs.
        if (seed < 0 || (can && !canLeave) || (can == canLeave && s < best)) {
            canLeave = can;
            seed = u;
            best = s;
        }
    }
    // Without a pad the tree starts at group 0.
    joinGroup(grow.net, seed >= 0 ? grow.gr[seed] : 0);
}

void Router::padCellsOf(const Growth& grow, std::size_t u, std::unordered_map<int, int>& cells) const {
    if (grow.terms[u].kind != Terminal::Pad) return;
    // If two terminals share a cell, emplace keeps the group entered first.
    for (const LayerCell& lc : grow.terms[u].cells)
        cells.emplace(static_cast<int>(lc.first * cellsPerLayer + lc.second), grow.gr[u]);
}

// Gathered on first use and then kept for the rest of the net's growth, as the pads do not move.
const std::unordered_map<int, int>& Router::allPadCells(Growth& grow) const {
    if (grow.padCells.empty())
        for (std::size_t u = 0; u < grow.terms.size(); ++u) padCellsOf(grow, u, grow.padCells);
    return grow.padCells;
}

// Cells under the copper added since the route had p0 pieces and v0 vias; vias count on every
// layer. A cell may appear more than once, so callers sort out repeats themselves.
std::vector<LayerCell> Router::cellsLaid(int net, std::size_t p0, std::size_t v0) const {
    const Route& route = routes[net];
    std::vector<LayerCell> cells;
    for (std::size_t p = p0; p < route.pieces.size(); ++p) rasterise(route.pieces[p], cells);
    for (std::size_t v = v0; v < route.vias.size(); ++v)
        for (int l = 0; l < layerCount; ++l)
            cells.emplace_back(l, colOf(route.vias[v].x) + rowOf(route.vias[v].y) * cols);
    return cells;
}

// Shared cells only suggest contact; this measures whether the copper laid since p0 and v0 really
// touches a pad of group h.
bool Router::meetsPad(Growth& grow, int h, std::size_t p0, std::size_t v0) const {
    const Route& route = routes[grow.net];
    // Built once per net: each box is matched to the pad with the same centre. The entries point
    // into copper, which must not change while grow is in use.
    if (grow.padCopper.empty()) {
        grow.padCopper.resize(static_cast<std::size_t>(grow.groupCount));
        for (const Copper& c : copper)
            if (c.kind == Copper::Box && c.net == grow.net)
                for (std::size_t u = 0; u < grow.terms.size(); ++u)
                    if (grow.terms[u].kind == Terminal::Pad &&
                        distance(Point{(c.a.x + c.b.x) / 2, (c.a.y + c.b.y) / 2}, grow.terms[u].centre) <= 1e-6) {
                        grow.padCopper[static_cast<std::size_t>(grow.gr[u])].push_back(&c);
                        break;
                    }
    }
    for (const Copper* c : grow.padCopper[static_cast<std::size_t>(h)]) {
        for (std::size_t p = p0; p < route.pieces.size(); ++p) {
            const Piece& piece = route.pieces[p];
            // Pieces number their layers by position in signalLayers, while the copper's mask uses
            // the board's layers, hence the lookup.
            if ((c->layerMask & (1u << (signalLayers[piece.layer] & 31))) == 0) continue;
            for (std::size_t i = 0; i + 1 < piece.points.size(); ++i)
                if (gapTo(*c, piece.points[i], piece.points[i + 1], grow.hw, 0) <= 1e-9) return true;
        }
        // A via is measured as a segment of no length with the via's radius. Its layer is not
        // asked for, as it stands on all of them.
        for (std::size_t v = v0; v < route.vias.size(); ++v)
            if (gapTo(*c, route.vias[v], route.vias[v], grow.vr, 0) <= 1e-9) return true;
    }
    return false;
}

// Picks, among the groups that open admits, the one with a terminal centre nearest to a point of
// the tree. The earlier terminal wins a tie. It returns -1 if no group is admitted or the tree has
// no points.
int Router::nearestGroup(const Growth& grow, const std::function<bool(int)>& open) const {
    int g = -1;
    double least = 1e30;
    for (int u = 0; u < static_cast<int>(grow.terms.size()); ++u) {
        if (!open(grow.gr[u])) continue;
        for (const Point& p : treePoints) {
            const double d = distance(grow.terms[u].centre, p);
            if (d < least) {
                least = d;
                g = grow.gr[u];
            }
        }
    }
    return g;
}

// Fills grow with what a search for group g needs: its open ways as goals, the nets that barred
// others, and the tree points to aim at. The label returned is a reference into the terminals. The
// group must have at least one terminal, as the centroid is divided by their number.
const std::string& Router::prepareGroup(Growth& grow, int g) {
    const std::vector<Terminal>& terms = grow.terms;
    grow.goals.clear();
    grow.barring.clear();
    grow.ways = false;
    Point centroid{0, 0};
    int members = 0, lastPad = -1, first = -1;
    for (int u = 0; u < static_cast<int>(terms.size()); ++u) {
        if (grow.gr[u] != g) continue;
        const Terminal& t = terms[u];
        // Set even when the way is barred, so that treeMiss can tell a group whose ways are all
        // barred from one that had none.
        grow.ways = grow.ways || !t.cells.empty() || !t.escapes.empty();
        grow.barring.insert(barredBy[u].begin(), barredBy[u].end());
        for (std::size_t k = 0; k < t.cells.size(); ++k)
            if (!cellBarred(u, k)) grow.goals.push_back(t.cells[k]);
        for (std::size_t k = 0; k < t.escapes.size(); ++k)
            if (!escapeBarred(u, k)) grow.goals.emplace_back(t.escapes[k].layer, t.escapes[k].cell);
        centroid.x += t.centre.x;
        centroid.y += t.centre.y;
        ++members;
        if (first < 0) first = u;
        if (t.kind == Terminal::Pad) lastPad = u;
    }
    centroid.x /= members;
    centroid.y /= members;

    std::vector<int> nearest(treePoints.size());
    for (std::size_t k = 0; k < nearest.size(); ++k) nearest[k] = static_cast<int>(k);
    std::vector<double> d(treePoints.size());
    for (std::size_t k = 0; k < d.size(); ++k) d[k] = distance(treePoints[k], centroid);
    // The estimate goes through the aims for each cell pushed, so just the eight tree points
    // nearest the group's centroid are used. Any cell of the tree can still end the search.
    const std::size_t keep = std::min<std::size_t>(8, nearest.size());
    // Equal distances go by the index, which keeps the choice of aims repeatable.
    std::partial_sort(nearest.begin(), nearest.begin() + keep, nearest.end(),
                      [&](int a, int b) { return d[a] != d[b] ? d[a] < d[b] : a < b; });
    grow.aims.clear();
    for (std::size_t k = 0; k < keep; ++k) grow.aims.push_back(treePoints[nearest[k]]);
    return terms[lastPad >= 0 ? lastPad : first].name;
}

// One round for each group after the first. joinCrossed may join further groups on the way;
// nearestGroup then returns -1 early and ends the loop.
void Router::growTree(Growth& grow) {
    for (int connection = 1; connection < grow.groupCount; ++connection) {
        if (stopped || timeUp()) {
            leftoverMisses(grow.net);
            break;
        }
        const int g = nearestGroup(grow, [&](int h) { return !joined[h]; });
        if (g < 0 || !connectGroup(grow, g)) break;
    }
}

// Tries to join one group and records a miss if that fails. False tells growTree that the time has
// run out, not that this group was missed.
bool Router::connectGroup(Growth& grow, int g) {
    Route& route = routes[grow.net];
    const std::string& label = prepareGroup(grow, g);
    std::set<int> nearBy;
    int held = 0;
    if (!grow.goals.empty()) {
        // Taken before the search lays anything, so that joinCrossed can tell the new copper from
        // the old.
        const std::size_t piecesBefore = route.pieces.size(), viasBefore = route.vias.size();
        held = searchHeld(grow.net, g, grow.goals, grow.aims, grow.path, nearBy);
        if (held > 0) {
            ++route.made;
            joinCrossed(grow, piecesBefore, viasBefore);
            return true;
        }
    }
    // On the clock a search its time ended is not explained, whose floods would run past the
    // end: the connection and those after it are left to the time.
    const bool timeEnded = !grow.goals.empty() && held == 0 && options.expansionLimit <= 0 && (stopped || timeUp());
    route.misses.push_back(timeEnded ? timeMiss(g, label) : treeMiss(grow, g, label, nearBy, held));
    // A group given up is marked as joined too: here the mark means it is dealt with, and it keeps
    // nearestGroup from offering the group again.
    joined[g] = 1;
    if (timeEnded) leftoverMisses(grow.net);
    return !timeEnded;
}

// Picks the explanation from the strongest evidence down: ways all barred, no ways at all, a
// negative result from searchHeld, and then the search itself. The full explanation is used only
// when no way of the group or the tree was barred.
Route::Miss Router::treeMiss(Growth& grow, int g, const std::string& label, const std::set<int>& nearBy, int held) {
    const int net = grow.net;
    const std::string profile = profileText(netRules[net].halfWidth, netRules[net].clearance);
    if (grow.goals.empty() && grow.ways)
        return barredMiss(g, label, grow.barring,
                          "each way out of its pads for a " + profile +
                              " on the grid comes too near tracks or vias laid before it, of ",
                          "");
    if (grow.goals.empty()) return wayOutMiss(net, g, label, "no way out of its pads");
    if (held < 0) return heldMiss(net, g, label, nearBy, held);
    // The nets whose copper left out ways of the group's pads or the tree's: the miss is not
    // explained as if those ways were open.
    if (grow.anyBarred)
        for (std::size_t u = 0; u < grow.terms.size(); ++u)
            if (joined[grow.gr[u]]) grow.barring.insert(barredBy[u].begin(), barredBy[u].end());
    // With nothing barred, the goals searched were all the ways there are, so the miss can be
    // explained from them.
    if (grow.barring.empty()) {
        Route::Miss miss = explainMiss(net, g, grow.goals, label);
        miss.group = g;
        return miss;
    }
    // Not every cell it could reach was searched: no way is claimed.
    if (unfound != Unfound::NoWay) return unfoundMiss(g, label);
    return barredMiss(g, label, grow.barring,
                      "no way was found on the grid for a " + profile +
                          " between the ways out of its pads and the net's that keep clear "
                          "of the tracks and vias laid before it; the others come too "
                          "near those of ",
                      "");
}

// A new track may run over pads of groups it was not meant for. This finds them by cell, confirms
// the contact by measure, and joins them without a search of their own.
void Router::joinCrossed(Growth& grow, std::size_t p0, std::size_t v0) {
    Route& route = routes[grow.net];
    const std::int64_t cpl = cellsPerLayer;
    // givenUp counts the misses whose pad cells are gathered, so each call adds only those
    // recorded since the last one.
    for (; grow.givenUp < route.misses.size(); ++grow.givenUp)
        for (std::size_t u = 0; u < grow.terms.size(); ++u)
            if (grow.gr[u] == route.misses[grow.givenUp].group) padCellsOf(grow, u, grow.givenUpCells);
    // With two groups the search has just joined the pair, and without groups given up there is
    // nobody else to meet.
    if (grow.groupCount <= 2 && grow.givenUpCells.empty()) return;
    const std::vector<LayerCell> laid = cellsLaid(grow.net, p0, v0);
    // A group not yet tried whose pad the new copper runs over is joined by it.
    if (grow.groupCount > 2) {
        const std::unordered_map<int, int>& cells = allPadCells(grow);
        std::set<int> crossed;
        for (const LayerCell& lc : laid) {
            const auto at = cells.find(static_cast<int>(lc.first * cpl + lc.second));
            // The insertion comes before the exact test, so a group is measured once even if the
            // track covers many of its cells.
            if (at == cells.end() || joined[at->second] || !crossed.insert(at->second).second ||
                !meetsPad(grow, at->second, p0, v0))
                continue;
            joinGroup(grow.net, at->second);
            ++route.made;
        }
    }
    // A group given up before whose pad the new copper runs over is joined by it.
    if (grow.givenUpCells.empty()) return;
    std::set<int> met;
    for (const LayerCell& lc : laid) {
        const auto at = grow.givenUpCells.find(static_cast<int>(lc.first * cpl + lc.second));
        if (at == grow.givenUpCells.end() || !met.insert(at->second).second) continue;
        const int h = at->second;
        const auto missed = [&](const Route::Miss& miss) { return miss.group == h; };
        // meetsPad is asked last because it costs the most; a group whose miss is gone already
        // needs no test.
        if (std::none_of(route.misses.begin(), route.misses.end(), missed) || !meetsPad(grow, h, p0, v0)) continue;
        // Its miss lies before `givenUp`, whose cells were gathered.
        const std::size_t dropped = std::erase_if(route.misses, missed);
        // The miss becomes a connection made. The list has become shorter below the cursor, so the
        // cursor goes down as well: with three gathered and one dropped it moves to 2, and the
        // next new miss is not skipped.
        route.made += static_cast<int>(dropped);
        grow.givenUp -= dropped;
    }
}

// The groups worth a second try among themselves: missed for another reason than time or a stop,
// and with at least one terminal that can be left.
std::vector<int> Router::missedApart(const Growth& grow) const {
    std::vector<int> apart;
    for (const Route::Miss& miss : routes[grow.net].misses)
        if (miss.group >= 0 && miss.cause != Cause::Time && miss.cause != Cause::Stopped)
            for (std::size_t u = 0; u < grow.terms.size(); ++u)
                if (grow.gr[u] == miss.group && leavable(grow, u)) {
                    apart.push_back(miss.group);
                    break;
                }
    return apart;
}

// Groups the tree could not reach may still reach each other. Joining them leaves fewer separate
// parts, even though none of them is tied to the tree by the search itself.
void Router::joinMissedGroups(Growth& grow) {
    std::vector<int> apart = missedApart(grow);
    if (apart.size() < 2) return;
    const Route& route = routes[grow.net];
    ApartSets sets;
    // Set -1 is the main tree and a missed group starts as a set of its own; copper laid so far
    // belongs to the tree.
    sets.setOf.assign(grow.groupCount, -1);
    for (const Route::Miss& miss : route.misses)
        if (miss.group >= 0 && miss.group < grow.groupCount) sets.setOf[miss.group] = miss.group;
    sets.pieceGroup.assign(route.pieces.size(), -1);
    sets.viaGroup.assign(route.vias.size(), -1);
    while (apart.size() >= 2 && !stopped && !timeUp()) treeFromApart(grow, sets, apart);
}

// Grows a separate tree from the first missed group and tries the others against it, nearest
// first. One group leaves the list per call, so the caller's loop comes to an end.
void Router::treeFromApart(Growth& grow, ApartSets& sets, std::vector<int>& apart) {
    const Route& route = routes[grow.net];
    const int first = apart.front();
    apart.erase(apart.begin());
    // The new stamp takes the main tree out of the searches' sight, so a path ends on this smaller
    // tree alone.
    ++treeStampCounter;
    treePoints.clear();
    treeMap.clear();
    joinGroup(grow.net, first);
    // A group that failed is not tried again against this tree, but it stays in the list and can
    // start or join a later one.
    std::set<int> tried;
    while (!stopped && !timeUp()) {
        const int g = nearestGroup(grow, [&](int h) {
            return std::find(apart.begin(), apart.end(), h) != apart.end() && tried.count(h) == 0;
        });
        if (g < 0) break;
        tried.insert(g);
        prepareGroup(grow, g);
        std::set<int> nearBy;
        const std::size_t p0 = route.pieces.size(), v0 = route.vias.size();
        if (searchHeld(grow.net, g, grow.goals, grow.aims, grow.path, nearBy) <= 0) continue;
        // The sets are joined before the contacts are looked for, so the comparisons in joinToLaid
        // already see the group as part of this tree.
        joinSets(grow.net, sets, first, g);
        joinToLaid(grow, sets, g, p0, v0);
    }
    // Only groups that still stand for a set of their own stay; the others have been taken into
    // one.
    std::erase_if(apart, [&](int h) { return sets.find(h) != h; });
}

// Unites two sets and counts one connection. The groups of b move into the miss of a: joining 4
// and 7 drops the miss of 7 and leaves that of 4 with 7 in its list.
void Router::joinSets(int net, ApartSets& sets, int a, int b) {
    Route& route = routes[net];
    a = sets.find(a);
    b = sets.find(b);
    if (a == b) return;
    // The main tree, -1, must be the set that stays, because b is used as an index below and the
    // tree has no miss to carry others.
    if (b < 0) std::swap(a, b);
    // b's miss goes: its groups are a's, or the tree's.
    std::vector<int> moved{b};
    // Groups that b had taken in earlier move with it; they must be read before b's miss is
    // erased.
    for (const Route::Miss& miss : route.misses)
        if (miss.group == b) moved.insert(moved.end(), miss.with.begin(), miss.with.end());
    std::erase_if(route.misses, [&](const Route::Miss& miss) { return miss.group == b; });
    sets.setOf[b] = a;
    ++route.made;
    for (Route::Miss& miss : route.misses)
        if (miss.group == a) miss.with.insert(miss.with.end(), moved.begin(), moved.end());
}

// Tells whether an older piece i or via j touches the copper laid since p0 and v0; -1 leaves one
// of them out. Copper touches when the centre lines are no farther apart than both radii: with hw
// 0.1 and vr 0.3 mm that is 0.2 for two tracks, 0.4 for a track and a via and 0.6 for two vias.
bool Router::meetsLaid(const Growth& grow, int i, int j, std::size_t p0, std::size_t v0) const {
    const Route& route = routes[grow.net];
    const double hw = grow.hw, vr = grow.vr;
    for (std::size_t p = p0; p < route.pieces.size(); ++p) {
        const std::vector<Point>& a = route.pieces[p].points;
        for (std::size_t k = 0; k + 1 < a.size(); ++k) {
            if (j >= 0 && pointSegment(route.vias[j], a[k], a[k + 1]) <= vr + hw + 1e-9) return true;
            // Two tracks meet only on the same layer; vias are compared without asking for one.
            if (i < 0 || route.pieces[i].layer != route.pieces[p].layer) continue;
            const std::vector<Point>& b = route.pieces[i].points;
            for (std::size_t m = 0; m + 1 < b.size(); ++m)
                if (segmentSegment(a[k].x, a[k].y, a[k + 1].x, a[k + 1].y, b[m].x, b[m].y, b[m + 1].x, b[m + 1].y) <=
                    2 * hw + 1e-9)
                    return true;
        }
    }
    for (std::size_t v = v0; v < route.vias.size(); ++v) {
        if (j >= 0 && distance(route.vias[j], route.vias[v]) <= 2 * vr + 1e-9) return true;
        if (i < 0) continue;
        const std::vector<Point>& b = route.pieces[i].points;
        for (std::size_t m = 0; m + 1 < b.size(); ++m)
            if (pointSegment(route.vias[v], b[m], b[m + 1]) <= vr + hw + 1e-9) return true;
    }
    return false;
}

// The new copper may also touch copper or pads of other sets, which are then joined too. Bounds
// are compared before the exact distances, which spares most of the segment tests.
void Router::joinToLaid(Growth& grow, ApartSets& sets, int g, std::size_t p0, std::size_t v0) {
    const Route& route = routes[grow.net];
    // The copper laid before near the new: within a track and a via of its bounds.
    Box fresh;
    for (std::size_t p = p0; p < route.pieces.size(); ++p)
        for (const Point& at : route.pieces[p].points) fresh.add(at);
    for (std::size_t v = v0; v < route.vias.size(); ++v) fresh.add(route.vias[v]);
    // Larger than each contact distance used in meetsLaid, so the comparison of bounds cannot rule
    // out a real contact.
    const double reach = 2 * (grow.hw + grow.vr) + 1e-6;
    for (std::size_t i = 0; i < p0; ++i) {
        Box old;
        for (const Point& at : route.pieces[i].points) old.add(at);
        // The sets are looked up anew for each piece, as an earlier round may just have joined
        // them and a second joining would be pointless.
        if (sets.find(sets.pieceGroup[i]) != sets.find(g) && fresh.meets(old.x0, old.y0, old.x1, old.y1, reach) &&
            meetsLaid(grow, static_cast<int>(i), -1, p0, v0))
            joinSets(grow.net, sets, sets.pieceGroup[i], g);
    }
    for (std::size_t j = 0; j < v0; ++j)
        if (sets.find(sets.viaGroup[j]) != sets.find(g) &&
            fresh.meets(route.vias[j].x, route.vias[j].y, route.vias[j].x, route.vias[j].y, reach) &&
            meetsLaid(grow, -1, static_cast<int>(j), p0, v0))
            joinSets(grow.net, sets, sets.viaGroup[j], g);
    // And the pads of groups of other sets it meets.
    const std::unordered_map<int, int>& cells = allPadCells(grow);
    std::set<int> met;
    for (const LayerCell& lc : cellsLaid(grow.net, p0, v0))
        if (const auto at = cells.find(static_cast<int>(lc.first * cellsPerLayer + lc.second));
            at != cells.end() && met.insert(at->second).second && sets.find(at->second) != sets.find(g) &&
            meetsPad(grow, at->second, p0, v0))
            joinSets(grow.net, sets, at->second, g);
    // Comes last, since the loops above read the old entries. resize gives g to the added places
    // alone and leaves the earlier owners as they are.
    sets.pieceGroup.resize(route.pieces.size(), g);
    sets.viaGroup.resize(route.vias.size(), g);
}

// A miss that stands for several groups takes the name of the first pad among them in terminal
// order, whichever group the joining happened to leave in charge.
void Router::nameJoinedApart(const Growth& grow) {
    const std::vector<Terminal>& terms = grow.terms;
    const std::vector<int>& gr = grow.gr;
    for (Route::Miss& miss : routes[grow.net].misses) {
        if (miss.with.empty()) continue;
        int named = -1;
        for (int u = 0; u < static_cast<int>(terms.size()) && named < 0; ++u)
            if (terms[u].kind == Terminal::Pad &&
                (gr[u] == miss.group || std::find(miss.with.begin(), miss.with.end(), gr[u]) != miss.with.end()))
                named = u;
        if (named < 0 || gr[named] == miss.group) continue;
        // The groups change places so that none is lost: group 5 with {2} becomes group 2 with
        // {5}.
        std::replace(miss.with.begin(), miss.with.end(), gr[named], miss.group);
        miss.group = gr[named];
        miss.end = terms[named].name;
    }
}

// Tells a search stopped at its own cell limit from one the run's budget cut off; the latter is
// reported like a group left to time.
Route::Miss Router::unfoundMiss(int group, const std::string& label) const {
    if (unfound != Unfound::Capped) return timeMiss(group, label);
    Route::Miss miss;
    miss.end = label;
    miss.group = group;
    miss.cause = Cause::Search;
    miss.detail = "its search stopped at the " + std::to_string(searchCap()) +
                  " cells one search may expand before it met the rest of the net";
    return miss;
}

Route::Miss Router::timeMiss(int group, const std::string& label) const {
    Route::Miss miss;
    miss.end = label;
    miss.group = group;
    // A stop on request goes before the time, in the cause as well as in the text.
    miss.cause = stopped ? Cause::Stopped : Cause::Time;
    miss.detail = stopped ? "the run was stopped before it was joined" : outOf() + " ran out before it was joined";
    return miss;
}

// Words a miss whose ways were barred by nets laid before. The nets come from an ordered set, so
// the text is the same from run to run.
Route::Miss Router::barredMiss(int group, const std::string& label, const std::set<int>& nets,
                               const std::string& detail, const std::string& tail) const {
    // Not "congested": the ways left out were measured against those tracks, not the way the
    // net would take; they are its blockers all the same.
    Route::Miss miss;
    miss.end = label;
    miss.cause = Cause::Search;
    miss.detail = detail;
    for (int b : nets) {
        // At most four nets are named and kept as blockers: of six, the four with the lowest
        // numbers.
        if (miss.blockers.size() == 4) break;
        if (!miss.blockers.empty()) miss.detail += ", ";
        miss.detail += netNames[b];
        miss.blockers.push_back(b);
    }
    miss.detail += tail;
    // The text's parts are kept apart from the finished detail, with the nets that were named in
    // it.
    miss.lead = detail;
    miss.tail = tail;
    miss.named = miss.blockers;
    // A repair may take those tracks up; a narrower track may pass.
    miss.noWayOut = true;
    miss.group = group;
    return miss;
}

// Explains a group with no way out, from what was measured at its terminals. An unfinished
// measurement comes first, because nothing can be claimed from it; then copper that hems the pads
// in, then tracks that crowd them, and last a plain search failure.
Route::Miss Router::wayOutMiss(int net, int group, const std::string& label, const std::string& found) const {
    const std::vector<Terminal>& terms = terminals[net];
    const std::vector<int>& gr = groups[net];
    bool unproven = false, hemmed = true, crowded = true;
    std::set<int> crowdedBy;
    for (std::size_t u = 0; u < terms.size() && u < gr.size(); ++u) {
        if (gr[u] != group) continue;
        const Terminal& t = terms[u];
        unproven = unproven || t.unproven;
        // Both flags start true and one terminal can undo them. One hemmed terminal and one
        // crowded by tracks make hemmed false and crowded true, so the group counts as congested
        // and not as enclosed.
        hemmed = hemmed && t.hemmed;
        crowded = crowded && (t.hemmed || !t.crowdedBy.empty());
        crowdedBy.insert(t.crowdedBy.begin(), t.crowdedBy.end());
    }
    Route::Miss miss;
    miss.end = label;
    const std::string profile = profileText(netRules[net].halfWidth, netRules[net].clearance);
    if (unproven) {
        miss.cause = Cause::Search;
        miss.detail = "the budget of exact tests ran out before a way out of its pads was measured for a " + profile;
    } else if (hemmed) {
        miss.cause = Cause::Enclosed;
        miss.detail = "other nets' copper stands too near its pads: no " + profile +
                      " leaves them keeping its clearance, along their centre lines or " +
                      std::to_string(2 * kLinesBeside) + " lines beside each across their ends";
    } else if (crowded && !crowdedBy.empty()) {
        // Tracks laid before it close the ways the board's own copper leaves: a repair may take
        // them up.
        miss.cause = Cause::Congested;
        miss.lead = "a way out of its pads along their axes keeps the clearance for a " + profile +
                    " on a board without the tracks laid before it; tracks of ";
        miss.tail = " took it";
        miss.detail = miss.lead;
        // As in barredMiss, four nets at most are named, though more may have closed the ways.
        for (int b : crowdedBy) {
            if (miss.blockers.size() == 4) break;
            if (!miss.blockers.empty()) miss.detail += ", ";
            miss.detail += netNames[b];
            miss.blockers.push_back(b);
        }
        miss.detail += miss.tail;
        miss.named = miss.blockers;
    } else {
        miss.cause = Cause::Search;
        miss.detail = found + " was found on the grid for a " + profile +
                      ", though not every way out along their axes was measured too near other copper";
    }
    // An enclosed group is the exception, as its pads are hemmed in with no tracks named that
    // could be taken up.
    miss.noWayOut = miss.cause != Cause::Enclosed;
    miss.group = group;
    return miss;
}

} // namespace AIPcbRouter::detail
