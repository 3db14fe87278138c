// The pour model and the second router's connection search against their floors.
//
//   bench_pours_search [repeats]
//
// Pour: modelPour of one 100 x 100 mm layer holding 5,000 seeded items of other nets (vias,
// pads and tracks), against a reference that grows the same items with Clipper2 and takes
// one difference from the board area.
//
// Search: connect on a 100 x 80 mm two-layer board with 1,500 seeded foreign pads, once
// across the board (found) and once from a pad walled in by keepouts (not found), against a
// plain octile A* written here on an empty grid of the same size and pitch (binary heap,
// unit and sqrt(2) steps): the time per expansion is the figure, with the router's counters.

#include "route/pour_model.h"
#include "route/pour_model_detail.h"
#include "route/second_router_detail.h"
#include "tests/route/router_fixture.h"
#include "support/builders.h"
#include "support/rng.h"

#include <clipper2/clipper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Router = AIRoute::detail::Router;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using routertest::board;

// ---- Pour -----------------------------------------------------------------------------

AIGeom::Copper pourCopper(BvTest::Rng& rng) {
    // The items are added in a fixed order from one generator, so a given seed gives the same
    // copper each run. Several draws feed one item, and adding or reordering a draw changes each
    // item after it.
    AIGeom::Copper copper(0.5);
    for (int i = 0; i < 5000; ++i) {
        AIGeom::Item it;
        it.net = "S" + std::to_string(i % 300);
        const double x = rng.uniform(2, 98), y = rng.uniform(2, 98);
        const int kind = i % 3;
        if (kind == 0) {
            it.kind = AIGeom::Item::Via;
            it.shape = AIGeom::circle({x, y}, 0.3);
        } else if (kind == 1) {
            it.kind = AIGeom::Item::Pad;
            // Within this branch i is 1, 4, 7, 10 and so on, so i % 2 alternates and the pads take
            // turns at 90 and 0 degrees.
            it.shape = AIGeom::rect({x, y}, 0.6, 0.9, 90.0 * (i % 2), 0);
        } else {
            it.kind = AIGeom::Item::Track;
            it.shape = AIGeom::capsule({x, y}, {x + rng.uniform(-2, 2), y + rng.uniform(-2, 2)}, 0.125);
        }
        copper.add(it);
    }
    return copper;
}

// Every item grown by the clearance with Clipper2 straight, one difference from the board.
double referencePour(const AIGeom::Copper& copper, double clearance, double edge) {
    using namespace Clipper2Lib;
    // Clipper2 works here on 64-bit integer points, so millimetres are scaled by 100,000 and
    // rounded: an edge of 0.3 mm becomes 30,000 units. Lengths must be divided by k and areas by k
    // squared on the way back.
    const double k = 100000;
    auto pt = [k](double x, double y) { return Point64(std::llround(x * k), std::llround(y * k)); };
    Paths64 grown;
    for (const auto& it : copper.items) {
        const auto& s = it.shape;
        // The shape's own radius and the clearance are added in one offset. A via of radius 0.3 mm
        // with a clearance of 0.20762 mm grows from its centre point by 0.50762 mm, or 50,762
        // units.
        const double d = (s.radius + clearance) * k;
        Paths64 one;
        if (s.kind == AIGeom::Shape::Circle) {
            // A path of a single point with round ends inflates to a disc. The last argument is
            // the arc tolerance, 500 units or 0.005 mm, which bounds how far the polygon strays
            // from the true arc and so how many vertices the difference must handle.
            one = InflatePaths({Path64{pt(s.a.x, s.a.y)}}, d, JoinType::Round, EndType::Round, 2.0, 500);
        } else if (s.kind == AIGeom::Shape::Capsule) {
            one = InflatePaths({Path64{pt(s.a.x, s.a.y), pt(s.b.x, s.b.y)}}, d, JoinType::Round, EndType::Round, 2.0, 500);
        } else {
            // u is the rectangle's long or short axis as stored and v is u turned by a quarter, so
            // the corners come out right for a rotated pad. They run counter-clockwise from (-l,
            // -h), and the polygon offset then rounds them by d.
            const AIGeom::Vec c = s.centre, u = s.axis, v{-u.y, u.x};
            const double l = s.half.x, h = s.half.y;
            Path64 r{pt(c.x - l * u.x - h * v.x, c.y - l * u.y - h * v.y), pt(c.x + l * u.x - h * v.x, c.y + l * u.y - h * v.y),
                     pt(c.x + l * u.x + h * v.x, c.y + l * u.y + h * v.y), pt(c.x - l * u.x + h * v.x, c.y - l * u.y + h * v.y)};
            one = InflatePaths({r}, d, JoinType::Round, EndType::Polygon, 2.0, 500);
        }
        // The grown outlines are only gathered, not united. Where they overlap, the non-zero fill
        // rule of the single difference below counts the overlap as covered once.
        grown.insert(grown.end(), one.begin(), one.end());
    }
    const Paths64 area0{Path64{pt(edge, edge), pt(100 - edge, edge), pt(100 - edge, 100 - edge), pt(edge, 100 - edge)}};
    const Paths64 left = Difference(area0, grown, FillRule::NonZero);
    double area = 0;
    // Area is signed: outer rings count positive and holes negative, so the plain sum is the net
    // copper area with the holes already taken out.
    for (const auto& p : left) area += Area(p);
    return area / (k * k);
}

// ---- Search ---------------------------------------------------------------------------

struct Astar {
    std::int64_t expanded = 0;
    bool found = false;
};

// Octile A* on an empty grid of nx x ny x layers cells; a goal off the grid floods it all.
struct Workspace {
    std::vector<float> g;
    std::vector<char> closed;
};

// The start lies on layer 0, and the goal is tested by x and y alone, so reaching it on either
// layer ends the search. The start must be on the grid, and viaCost is in cell widths like the
// step costs.
Astar plainAstar(Workspace& ws, int nx, int ny, int layers, int sx, int sy, int gx, int gy, double viaCost) {
    const size_t cells = static_cast<size_t>(nx) * ny * layers;
    // Each call resets both arrays in full, so nothing carries over from an earlier search. When
    // the caller has already sized them, assign refills the same storage and does not allocate.
    ws.g.assign(cells, 1e30f);
    ws.closed.assign(cells, 0);
    std::vector<float>& g = ws.g;
    std::vector<char>& closed = ws.closed;
    using Entry = std::pair<float, int>;
    // std::greater turns the queue into a min-heap on the estimated total cost; equal costs are
    // settled by the lower cell index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
    auto h = [&](int x, int y) {
        // With no goal to aim at, the estimate is zero and the search becomes Dijkstra's,
        // spreading by cost alone until the heap is empty.
        if (gx < 0) return 0.0f;
        const double dx = std::abs(x - gx), dy = std::abs(y - gy);
        // Diagonal steps cover the shorter distance and straight steps the rest: dx 3 and dy 1
        // give 3 + 0.414 = 3.414. Layer changes are left out, so the estimate stays a lower bound.
        return static_cast<float>(std::max(dx, dy) + 0.41421356237309515 * std::min(dx, dy));
    };
    g[static_cast<size_t>(sy) * nx + sx] = 0;
    open.push({h(sx, sy), sy * nx + sx});
    Astar out;
    const int dxs[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dys[8] = {0, 1, 1, 1, 0, -1, -1, -1};
    const int per = nx * ny;
    while (!open.empty()) {
        const auto [f, c] = open.top();
        open.pop();
        // A cell is pushed again whenever a cheaper way to it turns up, and the older entries stay
        // in the heap. Skipping closed cells here drops them, so expanded counts a cell once at
        // most.
        if (closed[c]) continue;
        closed[c] = 1;
        ++out.expanded;
        // The index is layer, then row, then column. With nx 10 and ny 5, cell 73 is layer 1 (73 /
        // 50), row 2 (23 / 10) and column 3. The column needs no layer term because a layer is a
        // whole number of rows.
        const int L = c / per, y = (c % per) / nx, x = c % nx;
        if (x == gx && y == gy) {
            out.found = true;
            break;
        }
        for (int k = 0; k < 8; ++k) {
            const int X = x + dxs[k], Y = y + dys[k];
            if (X < 0 || Y < 0 || X >= nx || Y >= ny) continue;
            const int n = L * per + Y * nx + X;
            // The direction tables alternate straight and diagonal steps, so an odd k is a
            // diagonal. Reordering either table breaks this cost.
            const float g2 = g[c] + (k % 2 ? 1.4142135f : 1.0f);
            if (g2 < g[n]) {
                g[n] = g2;
                open.push({g2 + h(X, Y), n});
            }
        }
        // A layer change keeps x and y, and goes straight to any other layer for the same price.
        for (int L2 = 0; L2 < layers; ++L2) {
            if (L2 == L) continue;
            const int n = L2 * per + y * nx + x;
            const float g2 = g[c] + static_cast<float>(viaCost);
            if (g2 < g[n]) {
                g[n] = g2;
                open.push({g2 + h(x, y), n});
            }
        }
    }
    return out;
}

AIPcbRules::Rules twoLayers() {
    AIPcbRules::Rules r;
    // The rules carry one default-constructed net class, so values not set here are the library's
    // defaults.
    r.classes.push_back(AIPcbRules::NetClass());
    for (int id : {0, 31}) {
        AIPcbRules::Layer l;
        l.id = id;
        r.layers.push_back(l);
    }
    return r;
}

// The corners are lower left to upper right, in millimetres; the ring is listed counter-clockwise
// and left open.
AIBoardDefinition::Keepout wall(double x0, double y0, double x1, double y1) {
    AIBoardDefinition::Keepout k;
    k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    k.noCopper = true;
    return k;
}

struct SearchFigure {
    int status = -1;
    double secondsTaken = 0;
    std::int64_t expanded = 0, cellEvals = 0, cellItems = 0, viaEvals = 0, pushed = 0, searches = 0;
    int nx = 0, ny = 0;
    double pitch = 0;
};

// The seed is fixed and the keepouts draw nothing from the generator, so the walled and the open
// board have the same pads, as do all repeats.
SearchFigure runSearch(bool walled) {
    BvTest::Rng rng(20261215);
    AIPcbMetrics::Board pcb = board(100, 80);
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {100, 0}, {100, 80}, {0, 80}};
    auto part = [](const std::string& ref, double x, double y, const std::string& net) {
        AIPcbMetrics::Part p;
        p.ref = ref;
        p.x = x;
        p.y = y;
        p.pads = {BvTest::pad("1", net, 0, 0, 0.6, 0.6)};
        BvTest::fitBox(p);
        return p;
    };
    pcb.parts.push_back(part("U1", 5, 40, "N"));
    pcb.parts.push_back(part("U2", 95, 40, "N"));
    // Pad centres stay within x 8 to 92, at least 3 mm from the end parts at x 5 and 95. Their
    // nets are S0 to S199, so none of them belongs to the net being connected.
    for (int i = 0; i < 1500; ++i) {
        const double x = rng.uniform(8, 92), y = rng.uniform(2, 78);
        pcb.parts.push_back(part("R" + std::to_string(i), x, y, "S" + std::to_string(i % 200)));
    }
    if (walled) {
        // Four strips, each 1 mm thick, overlap at the corners and close a ring around U1 at (5,
        // 40). The space left inside runs from x 2 to 9 and y 36 to 44.
        def.keepouts.push_back(wall(1, 35, 10, 36));
        def.keepouts.push_back(wall(1, 44, 10, 45));
        def.keepouts.push_back(wall(1, 35, 2, 45));
        def.keepouts.push_back(wall(9, 35, 10, 45));
    }
    AIPcbRules::Rules rules = twoLayers();
    AIPcbRouter::Options options;
    AIPcbRouter::Progress progress;
    Router r(pcb, def, rules, options, progress);
    r.setUp();
    // This is set after setUp so that it replaces whatever value setUp leaves there.
    r.budget = 1e9;
    std::vector<AIRoute::detail::Component> comps = r.components("N");
    int from = 0;
    for (size_t i = 0; i < comps.size(); ++i)
        if (comps[i].label == "U1.1") from = static_cast<int>(i);
    // A cold search allocates the scratch arrays; the figure is the warm one, as the router
    // runs its searches.
    r.connect("N", comps, from, 0.25, false);
    // The counters run on across calls and already hold the cold search, so their values are noted
    // here and subtracted afterwards. A counter added to the figure needs the same pair of
    // readings.
    const std::int64_t e0 = r.cellsExpanded, c0 = r.cellEvals, i0 = r.cellItems, v0 = r.viaEvals, p0 = r.nodesPushed,
                       s0 = r.searchCount;
    const auto t0 = Clock::now();
    const Router::Attempt a = r.connect("N", comps, from, 0.25, false);
    SearchFigure f;
    f.secondsTaken = seconds(t0);
    f.status = static_cast<int>(a.status);
    f.expanded = r.cellsExpanded - e0;
    f.cellEvals = r.cellEvals - c0;
    f.cellItems = r.cellItems - i0;
    f.viaEvals = r.viaEvals - v0;
    f.pushed = r.nodesPushed - p0;
    f.searches = r.searchCount - s0;
    f.nx = r.found.nx;
    f.ny = r.found.ny;
    f.pitch = r.found.pitch;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, which max raises to one repeat; without an
    // argument there are three.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    // Pour.
    BvTest::Rng rng(7);
    const AIGeom::Copper copper = pourCopper(rng);
    const AIPcbMetrics::Board pcb = board(100, 100);
    AIRoute::PourInput in;
    in.net = "GND";
    in.layers = {0};
    in.clearance = 0.2;
    in.edgeClearance = 0.3;
    // The clearance to any other net is the same 0.2 mm as the pour's own, so the reference can
    // grow all items by one distance.
    in.clearanceTo = [](const std::string&) { return 0.2; };
    double best = 1e300, bestRef = 1e300, area = 0, refArea = 0;
    int pieces = 0;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        const AIRoute::PourModel m = AIRoute::modelPour(copper, pcb, {}, in);
        // The fastest repeat is kept, as the one least disturbed by other work on the machine.
        // Model and reference alternate within a repeat, so both meet similar conditions.
        best = std::min(best, seconds(t0));
        area = m.area;
        pieces = m.pieces;
        t0 = Clock::now();
        refArea = referencePour(copper, 0.2 + 0.00762, 0.3);
        bestRef = std::min(bestRef, seconds(t0));
    }
    std::printf("pour: modelPour %.3f s (%d pieces, %.1f mm2), reference %.3f s (%.1f mm2), ratio %.2f\n", best,
                pieces, area, bestRef, refArea, best / bestRef);

    // Search.
    for (bool walled : {false, true}) {
        SearchFigure f;
        f.secondsTaken = 1e300;
        for (int i = 0; i < repeats; ++i) {
            const SearchFigure one = runSearch(walled);
            // The whole figure is replaced, not just the time, so the printed counters belong to
            // the run that was fastest.
            if (one.secondsTaken < f.secondsTaken) f = one;
        }
        // The reference on an empty grid the size of the router's first grid (about six
        // million cells over both layers at the same pitch).
        const double pitch = 0.055;
        // The extra millimetre is a margin of 0.5 mm on each side of the 100 x 80 mm board. At
        // this pitch the grid is 1838 x 1474 cells a layer.
        const int nx = static_cast<int>(std::ceil(101 / pitch)) + 1, ny = static_cast<int>(std::ceil(81 / pitch)) + 1;
        // Board positions are shifted by the 0.5 mm margin before dividing by the pitch: y 40 mm
        // becomes 40.5 / 0.055, cell 736.
        const int sx = static_cast<int>(5.5 / pitch), sy = static_cast<int>(40.5 / pitch);
        Workspace ws;
        // Sizing the arrays before the clock starts keeps their allocation out of the reference
        // time, to match the router's warm search.
        ws.g.resize(static_cast<size_t>(nx) * ny * 2);
        ws.closed.resize(ws.g.size());
        auto t0 = Clock::now();
        // The walled case passes a goal off the grid, so the reference expands all 5,418,424
        // cells. A via costs 1.5 mm of track, about 27 cells.
        const Astar ref = walled ? plainAstar(ws, nx, ny, 2, sx, sy, -1, -1, 1.5 / pitch)
                                 : plainAstar(ws, nx, ny, 2, sx, sy, static_cast<int>(95.5 / pitch), sy, 1.5 / pitch);
        const double refSeconds = seconds(t0);
        // The floor of one keeps the division defined when a search expands nothing.
        const double perRouter = f.secondsTaken / std::max<std::int64_t>(f.expanded, 1);
        const double perRef = refSeconds / std::max<std::int64_t>(ref.expanded, 1);
        std::printf("connect %s: status %d in %.3f s, %lld search(es), %lld expanded, %lld cell judgements "
                    "(%lld items), %lld via judgements, %lld pushed; %.0f ns an expansion\n",
                    walled ? "not found" : "found", f.status, f.secondsTaken, static_cast<long long>(f.searches),
                    static_cast<long long>(f.expanded), static_cast<long long>(f.cellEvals),
                    static_cast<long long>(f.cellItems), static_cast<long long>(f.viaEvals),
                    static_cast<long long>(f.pushed), 1e9 * perRouter);
        std::printf("  plain A* %dx%d x2: %lld expanded in %.3f s, %.0f ns an expansion; router / plain %.2f\n", nx, ny,
                    static_cast<long long>(ref.expanded), refSeconds, 1e9 * perRef, perRouter / perRef);
    }
    return 0;
}
