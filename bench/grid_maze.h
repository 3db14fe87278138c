/*
 * Provides a simple reference to compare the grid router with. maze() expects a Router that is
 * already set up, takes its nets in r.order, and overwrites the pieces and vias of each net it
 * routes. Within a net it grows one connected tree, joining one pad group at a time by the
 * shortest search path, and then hands the finished copper to r.mark(). mstLength() needs no
 * router, only the board's pads. benchBoards() and wanted() supply the boards and the choice among
 * them.
 */
#pragma once
// The plain sequential maze router the router benchmarks measure against: breadth-first on
// the grid router's own grid after its set-up, with its owner grids and clearances, the same
// net order, each net's copper closed to the nets after it, no rip-up and no repair. Also
// the summed minimum spanning tree of each net's pads, the peak resident memory, and the
// seeded boards both router benchmarks run.

#include "route/grid_router.h"
#include "route/grid_router_detail.h"
#include "route/board_gen.h"
#include "support/timing.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace gridmaze {

using AIPcbRouter::detail::LayerCell;
using AIPcbRouter::detail::Piece;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Router;

inline double seconds(std::chrono::steady_clock::time_point t0) { return BvTest::secondsSince(t0); }

// On Linux ru_maxrss is in kilobytes, hence the division. It is a high-water mark for the whole
// process and never falls, so a small board run after a large one still shows the large one's
// peak.
inline long peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// joined counts connections, not nets: a net with three pad groups adds 2 when all of them are
// reached, since its first group only starts the tree.
struct Baseline {
    int joined = 0;
    int vias = 0;
    double trackMm = 0;
    double seconds = 0;
};

// Sequential breadth-first maze routing on the router's own grid after its set-up.
inline Baseline maze(Router& r) {
    const auto t0 = std::chrono::steady_clock::now();
    Baseline out;
    const std::int64_t cpl = r.cellsPerLayer;
    // Indexed by layer * cpl + cell. A value of -2 means not visited, -1 a start cell of the
    // search, and anything else is the cell the search came from.
    std::vector<int> parent(static_cast<std::size_t>(r.gridCells()), -2);
    std::vector<int> touched, queue;
    // These grids are allocated once for all nets and reset through the lists of changed cells,
    // which avoids clearing the full grid for each net.
    std::vector<char> inTree(static_cast<std::size_t>(r.gridCells()), 0), own(static_cast<std::size_t>(r.gridCells()), 0);
    for (int n : r.order) {
        const auto& rule = r.netRules[n];
        const auto& profile = r.profiles[rule.profile];
        const auto& use = r.useCount[rule.profile];
        const auto& terms = r.terminals[n];
        const auto& gr = r.groups[n];
        std::vector<int> treeCells;
        for (const auto& t : terms)
            for (const LayerCell& lc : t.cells) own[lc.first * cpl + lc.second] = 1;
        // The order of the tests matters. A cell in use is closed even if it is the net's own pad;
        // after that the net's pad cells are open whatever the owner grid says, and other cells
        // must be unowned (-1) or owned by this net.
        auto open = [&](int layer, int cell) {
            const std::int64_t x = layer * cpl + cell;
            if (use[layer][cell] > 0) return false;
            if (own[x]) return true;
            const int o = profile.ownerGrid[layer][cell];
            return o == -1 || o == n;
        };
        const int groupCount = gr.empty() ? 0 : *std::max_element(gr.begin(), gr.end()) + 1;
        std::vector<char> joined(groupCount, 0);
        // Adds all pad cells of a group to the tree, not just the one a path reached, so later
        // searches may end at any of them.
        auto addGroup = [&](int g) {
            joined[g] = 1;
            for (std::size_t u = 0; u < terms.size(); ++u)
                if (gr[u] == g)
                    for (const LayerCell& lc : terms[u].cells) {
                        inTree[lc.first * cpl + lc.second] = 1;
                        treeCells.push_back(static_cast<int>(lc.first * cpl + lc.second));
                    }
        };
        if (groupCount > 0) addGroup(gr[0]);
        r.routes[n].pieces.clear();
        r.routes[n].vias.clear();
        for (int g = 0; g < groupCount; ++g) {
            if (joined[g]) continue;
            queue.clear();
            // The search starts from all cells of the unjoined group at once and runs towards the
            // tree.
            for (std::size_t u = 0; u < terms.size(); ++u)
                if (gr[u] == g)
                    for (const LayerCell& lc : terms[u].cells) {
                        const int x = static_cast<int>(lc.first * cpl + lc.second);
                        // Terminals of one group may share a cell; it must enter the queue only
                        // once.
                        if (parent[x] != -2) continue;
                        parent[x] = -1;
                        touched.push_back(x);
                        queue.push_back(x);
                    }
            int hit = -1;
            // Each step costs the same, a layer change as much as a move to the next cell, so the
            // first tree cell taken from the queue is the fewest steps away. If the group already
            // overlaps the tree, the hit is a start cell and the path has no length.
            for (std::size_t h = 0; h < queue.size() && hit < 0; ++h) {
                const int x = queue[h];
                if (inTree[x]) {
                    hit = x;
                    break;
                }
                const int layer = static_cast<int>(x / cpl), cell = static_cast<int>(x % cpl);
                const int col = cell % r.cols, row = cell / r.cols;
                auto visit = [&](int l, int c) {
                    const int y = static_cast<int>(l * cpl + c);
                    if (parent[y] != -2 || !open(l, c)) return;
                    parent[y] = x;
                    touched.push_back(y);
                    queue.push_back(y);
                };
                if (col + 1 < r.cols) visit(layer, cell + 1);
                if (col > 0) visit(layer, cell - 1);
                if (row + 1 < r.rows) visit(layer, cell + r.cols);
                if (row > 0) visit(layer, cell - r.cols);
                // A via may go straight to any other layer in one step, but the via owner must
                // allow this position and visit() still requires the target cell to be open.
                if (profile.viaOwner[cell] == -1 || profile.viaOwner[cell] == n)
                    for (int l = 0; l < r.layerCount; ++l)
                        if (l != layer) visit(l, cell);
            }
            if (hit >= 0) {
                ++out.joined;
                Piece piece;
                piece.layer = static_cast<int>(hit / cpl);
                // Follows the parents from the tree back to the group, ending after the start
                // cell, whose parent is -1.
                for (int x = hit; x >= 0; x = parent[x]) {
                    const int layer = static_cast<int>(x / cpl), cell = static_cast<int>(x % cpl);
                    const Point c = r.cellCentre(cell);
                    // The cell is the same on both layers, so the old piece ends and the new one
                    // begins at the via. Two cells on layer 0 followed by two on layer 1, with the
                    // middle pair in one position, give two pieces, one via and two pitches of
                    // track.
                    if (layer != piece.layer) {
                        ++out.vias;
                        r.routes[n].vias.push_back(c);
                        if (piece.points.size() >= 2) r.routes[n].pieces.push_back(piece);
                        piece.points.clear();
                        piece.layer = layer;
                    }
                    // Skipped for the first point of a piece, so a layer change adds no track
                    // length.
                    if (!piece.points.empty()) out.trackMm += r.pitch;
                    piece.points.push_back(c);
                    // Path cells become part of the tree, which lets later groups of this net
                    // branch off the middle of a track.
                    inTree[x] = 1;
                    treeCells.push_back(x);
                }
                if (piece.points.size() >= 2) r.routes[n].pieces.push_back(piece);
                addGroup(g);
            } else {
                joined[g] = 1;
            }
            // Must happen after each group, reached or not, because the next search treats any
            // value other than -2 as visited.
            for (int x : touched) parent[x] = -2;
            touched.clear();
        }
        for (int x : treeCells) inTree[x] = 0;
        for (const auto& t : terms)
            for (const LayerCell& lc : t.cells) own[lc.first * cpl + lc.second] = 0;
        // Comes after the net's last group because open() rejects used cells without asking which
        // net uses them; the net's own tracks have to stay reachable until then.
        r.mark(n);
    }
    out.seconds = seconds(t0);
    return out;
}

// Prim's method on straight-line distances between pad centres, ignoring layers and obstacles.
// Three pads in a row at 0, 3 and 7 mm give 3 + 4 = 7; a net with one pad adds nothing.
inline double mstLength(const AIPcbMetrics::Board& board) {
    std::map<std::string, std::vector<Point>> pads;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads)
            if (!pad.net.empty()) {
                const auto c = AIPcbMetrics::padCentre(part, pad);
                pads[pad.net].push_back({c.first, c.second});
            }
    double total = 0;
    for (const auto& [net, pts] : pads) {
        const std::size_t n = pts.size();
        std::vector<double> best(n, 1e300);
        std::vector<char> in(n, 0);
        best[0] = 0;
        for (std::size_t k = 0; k < n; ++k) {
            std::size_t u = n;
            // u == n stands for nothing chosen yet. Every round still has a pad outside the tree,
            // so u is a valid index afterwards.
            for (std::size_t i = 0; i < n; ++i)
                if (!in[i] && (u == n || best[i] < best[u])) u = i;
            in[u] = 1;
            total += best[u];
            for (std::size_t i = 0; i < n; ++i)
                if (!in[i]) best[i] = std::min(best[i], std::hypot(pts[i].x - pts[u].x, pts[i].y - pts[u].y));
        }
    }
    return total;
}

// The name is a bare pointer, so it must outlive the board; the entries below use string literals.
struct NamedBoard {
    const char* name;
    boardgen::Spec spec;
    double gridMm; // the grid router's pitch; 0 automatic
};

// small: 50 x 50 mm, 2 layers, 40 nets; medium: 100 x 80 mm, 4 layers, 300 nets, four
// 0.5 mm quad packages; large: 160 x 100 mm, 6 layers, 700 nets, an area array and two quad
// packages; huge: 300 x 300 mm, 2 layers, 150 nets (the grid router at 0.05 mm); pour:
// 60 x 50 mm, 2 layers, 40 nets, a poured GND, keepouts and mounting holes.
inline std::vector<NamedBoard> benchBoards() {
    std::vector<NamedBoard> out;
    out.reserve(5); // the specs below are filled through references into it
    auto add = [&](const char* name, double w, double h, int layers, int nets, std::uint64_t seed) -> boardgen::Spec& {
        boardgen::Spec s;
        s.width = w;
        s.height = h;
        s.layers = layers;
        s.nets = nets;
        s.seed = seed;
        out.push_back({name, s, 0});
        return out.back().spec;
    };
    add("small", 50, 50, 2, 40, 101);
    boardgen::Spec& medium = add("medium", 100, 80, 4, 300, 202);
    medium.qfps = 4;
    medium.small = true;
    medium.chips = 0.8;
    boardgen::Spec& large = add("large", 160, 100, 6, 700, 303);
    large.bgas = 1;
    large.qfps = 2;
    large.chips = 0.6;
    add("huge", 300, 300, 2, 150, 404);
    // Applies to the board added last, so it has to stay between the huge and pour entries.
    out.back().gridMm = 0.05;
    boardgen::Spec& pour = add("pour", 60, 50, 2, 40, 505);
    pour.pour = true;
    pour.keepouts = true;
    pour.holes = true;
    return out;
}

// Whether the board is named on the command line (every board when none is).
inline bool wanted(int argc, char** argv, const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return true;
    // Names must match exactly, including case; an argument that fits no board selects nothing.
    return false;
}

} // namespace gridmaze
