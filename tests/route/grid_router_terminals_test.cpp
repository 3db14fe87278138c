// Terminals, their cells and escapes, the groups the board's copper joins and the net order.

#include "route_checker.h"
#include "router_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace routertest;
using AIPcbRouter::detail::Escape;
using AIPcbRouter::detail::kClosed;
using AIPcbRouter::detail::LayerCell;
using AIPcbRouter::detail::Point;
using AIPcbRouter::detail::Terminal;

namespace {

const Terminal& terminal(const Router& r, const std::string& net, std::size_t k) {
    return r.terminals[r.netIndex.at(net)][k];
}

int cellAt(const Router& r, double x, double y) { return r.colOf(x) + r.rowOf(y) * r.cols; }

AIPcbMetrics::Board::Trace track(const std::string& net, int layer, std::vector<AIPcbMetrics::Point> points,
                                 double width = 0.25) {
    AIPcbMetrics::Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.points = std::move(points);
    t.width = width;
    return t;
}

AIPcbMetrics::Board::Via via(const std::string& net, double x, double y) {
    AIPcbMetrics::Board::Via v;
    v.net = net;
    v.x = x;
    v.y = y;
    return v;
}

// R1's track on F.Cu to a via of `front` mm there and `back` mm on B.Cu, and a track on B.Cu from
// `off` mm from its centre to a via on R2.
void viaSizedOnTheBack(AIPcbMetrics::Board& b, double front, double back, double off) {
    b.traces.push_back(track("A", 0, {{3, 5}, {9, 5}}));
    b.vias.push_back(via("A", 9, 5));
    b.vias.back().size = front;
    b.vias.back().layerSizes = {{AIPcbMetrics::kBottomLayer, back}};
    b.traces.push_back(track("A", 31, {{9 + off, 5}, {15, 5.4}}));
    b.vias.push_back(via("A", 15, 5.4));
}

} // namespace

TEST(GridRouterTerminals, CellsOfPadsViasAndTrackPoints) {
    Fixture f;
    AIPcbMetrics::Pad th = pad("2", "A", 3, 0, 0.5, 0.5);
    th.throughHole = true;
    th.drill = 0.3;
    f.board.parts.push_back(part("R1", 5, 5, {pad("1", "A", 0, 0, 0.1, 0.1), th}));
    f.board.vias.push_back(via("A", 12.1, 5.1));
    f.board.traces.push_back(track("A", 31, {{14.03, 5.03}, {15, 5}}));
    Router& r = f.prepared();
    // A pad smaller than a cell, holding no cell centre, takes the cell of its centre.
    EXPECT_EQ(terminal(r, "A", 0).cells, (std::vector<LayerCell>{{0, cellAt(r, 5, 5)}}));
    EXPECT_EQ(terminal(r, "A", 0).name, "R1.1");
    // A drilled pad is on both layers: the 2 x 2 centres its box holds, on each.
    const Terminal& t1 = terminal(r, "A", 1);
    EXPECT_EQ(t1.cells.size(), 8u);
    EXPECT_TRUE(t1.escapes.empty());
    const Terminal& v = terminal(r, "A", 2);
    EXPECT_EQ(v.kind, Terminal::Via);
    EXPECT_EQ(v.name, "via (12.1, 5.1)");
    EXPECT_EQ(v.cells.size(), 18u); // 0.6 mm across: centres 11.9, 12.1, 12.3 by three rows
    const Terminal& p = terminal(r, "A", 3);
    EXPECT_EQ(p.kind, Terminal::TrackPoint);
    EXPECT_EQ(p.name, "track");
    EXPECT_EQ(p.cells, (std::vector<LayerCell>{{1, cellAt(r, 14.03, 5.03)}}));
    EXPECT_EQ(r.terminals[0].size(), 5u);
}

TEST(GridRouterTerminals, PadOnTheOtherSideOfItsPart) {
    Fixture f;
    AIPcbMetrics::Pad back = pad("2", "A", 3, 0, 1.0, 0.5);
    back.otherSide = true;
    f.board.parts.push_back(part("J1", 5, 5, {pad("1", "A", 0, 0, 1.0, 0.5), back}));
    f.board.parts.push_back(part("J2", 12, 5, {pad("1", "A", 0, 0, 1.0, 0.5), back}, 31));
    Router& r = f.prepared();
    // Terminal cells, escapes and the copper that bars other nets are on the pad's own side.
    const int top = 0, bottom = 1;
    const std::vector<std::pair<std::size_t, int>> cases = {{0, top}, {1, bottom}, {2, bottom}, {3, top}};
    ASSERT_EQ(r.terminals[r.netIndex.at("A")].size(), cases.size());
    for (const auto& [k, layer] : cases) {
        const Terminal& t = terminal(r, "A", k);
        ASSERT_FALSE(t.cells.empty()) << t.name;
        for (const LayerCell& c : t.cells) EXPECT_EQ(c.first, layer) << t.name;
        for (const Escape& e : t.escapes) EXPECT_EQ(e.layer, layer) << t.name;
    }
    ASSERT_EQ(r.copper.size(), 4u);
    EXPECT_EQ(r.copper[1].layerMask, 1u << 31);
    EXPECT_EQ(r.copper[3].layerMask, 1u << 0);
}

TEST(GridRouterTerminals, EscapeDirections) {
    struct Case {
        const char* what;
        double w, h, dx, dy;
        std::vector<std::pair<int, int>> dirs;
    };
    const Case cases[] = {
        {"a square pad up and left of the middle", 0.5, 0.5, -1, -1, {{-1, 0}, {0, -1}}},
        {"a square pad left of the middle", 0.5, 0.5, -1, 0, {{-1, 0}, {0, 1}}},
        {"a square pad right and down", 0.5, 0.5, 1, 1, {{1, 0}, {0, 1}}},
        {"0.5 x 0.3 is long in x", 0.5, 0.3, 1, -1, {{1, 0}}},
        {"0.5 x 0.3 on the left", 0.5, 0.3, -1, -1, {{-1, 0}}},
        {"0.3 x 0.5 is long in y", 0.3, 0.5, 1, -1, {{0, -1}}},
        {"0.5 x 0.4 is nearly square", 0.5, 0.4, 1, -1, {{1, 0}, {0, -1}}},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The pad and a mirror pad across the part's middle, so that the box centre is the part's.
        f.board.parts.push_back(part("U1", 10, 5, {pad("1", "A", c.dx, c.dy, c.w, c.h),
                                                   pad("2", "B", -c.dx, -c.dy, c.w, c.h)}));
        f.board.parts.push_back(part("U2", 3, 5, {pad("1", "A", 0, 0), pad("2", "B", 0, 2)}));
        Router& r = f.prepared();
        const Terminal& t = terminal(r, "A", 0);
        ASSERT_EQ(t.escapes.size(), c.dirs.size()) << c.what;
        for (std::size_t k = 0; k < c.dirs.size(); ++k) {
            const Escape& e = t.escapes[k];
            const double ex = c.w / 2 * std::abs(c.dirs[k].first) + c.h / 2 * std::abs(c.dirs[k].second);
            // Every cell along here is open, so the first offset, 0.15 mm past the edge, holds.
            EXPECT_NEAR(e.x, t.centre.x + (ex + 0.15) * c.dirs[k].first, 1e-12) << c.what;
            EXPECT_NEAR(e.y, t.centre.y + (ex + 0.15) * c.dirs[k].second, 1e-12) << c.what;
            EXPECT_EQ(e.layer, 0);
            EXPECT_EQ(e.cell, cellAt(r, e.x, e.y));
        }
    }
}

TEST(GridRouterTerminals, EscapeOffsetsAndRefusals) {
    Fixture f;
    f.board.parts.push_back(part("U1", 4.7, 5.1, {pad("1", "B", -0.8, 0, 0.6, 0.3), pad("2", "A", 0.4, 0, 0.6, 0.3)}));
    f.board.parts.push_back(part("U2", 15, 5, {pad("1", "A", 0, 0), pad("2", "B", 0, 2)}));
    f.board.parts.push_back(part("U3", 15, 8, {pad("1", "A", 0, 0)}, 31));
    AIPcbMetrics::Pad th = pad("1", "A", 0, 0);
    th.throughHole = true;
    th.drill = 0.3;
    f.board.parts.push_back(part("U4", 10, 8, {th}));
    f.rules.layers.resize(1); // layer 31 is no signal layer now
    Router& r = f.prepared();
    const int a = r.netIndex.at("A");
    Terminal& t = r.terminals[a][0]; // U1.2 at x 5.1, its edge at 5.4, escaping to +x
    ASSERT_EQ(t.escapes.size(), 1u);
    EXPECT_NEAR(t.escapes[0].x, 5.55, 1e-12);
    EXPECT_TRUE(terminal(r, "A", 2).escapes.empty()); // on a side with no signal layer
    EXPECT_TRUE(terminal(r, "A", 2).cells.empty());
    EXPECT_TRUE(terminal(r, "A", 3).escapes.empty()); // through-hole

    // Cells at the offsets 0.15 and 0.3 closed: the escape lands 0.45 past the edge.
    r.profiles[0].ownerGrid[0][cellAt(r, 5.55, 5.1)] = kClosed;
    r.profiles[0].ownerGrid[0][cellAt(r, 5.7, 5.1)] = kClosed;
    r.refreshEscapes(a);
    ASSERT_EQ(t.escapes.size(), 1u);
    EXPECT_NEAR(t.escapes[0].x, 5.85, 1e-12);
    // A cell of another net is no way out either; nothing open within 1.0 mm: the pad escapes
    // the other way along its length, from its other end, 0.15 mm past it.
    for (int col = r.colOf(5.8); col <= r.colOf(6.3); ++col) r.profiles[0].ownerGrid[0][col + r.rowOf(5.1) * r.cols] = r.netIndex.at("B");
    r.profiles[0].ownerGrid[0][cellAt(r, 6.45, 5.1)] = kClosed;
    r.refreshEscapes(a);
    ASSERT_EQ(t.escapes.size(), 1u);
    EXPECT_NEAR(t.escapes[0].x, 4.65, 1e-12);
    EXPECT_NEAR(t.escapes[0].y, 5.1, 1e-12);
    // Closed that way too: across it, away from the part's middle first (a tie: +y).
    for (const double x : {4.65, 4.5, 4.35, 4.2, 4.0, 3.8}) r.profiles[0].ownerGrid[0][cellAt(r, x, 5.1)] = kClosed;
    r.refreshEscapes(a);
    ASSERT_EQ(t.escapes.size(), 1u);
    EXPECT_NEAR(t.escapes[0].x, 5.1, 1e-12);
    EXPECT_NEAR(t.escapes[0].y, 5.4, 1e-12);
    // No cell open on any side: no escape, and the pad is not hemmed in by copper, for every
    // way out keeps the clearance.
    for (int cell = 0; cell < r.cols * r.rows; ++cell) {
        const Point c = r.cellCentre(cell);
        if (std::hypot(c.x - 5.1, c.y - 5.1) < 1.5) r.profiles[0].ownerGrid[0][cell] = kClosed;
    }
    r.refreshEscapes(a);
    EXPECT_TRUE(t.escapes.empty());
    EXPECT_FALSE(t.hemmed);
}

TEST(GridRouterTerminals, EscapeStubKeepsItsClearance) {
    // A 0.06 mm pad: the stub is the fab's half track, at least 0.05 mm, wider than the pad.
    // A line of no net 0.26 mm above the start of the stubs lets a 0.1 mm stub pass and
    // stops a 0.127 mm one.
    for (double track : {0.08, 0.127}) {
        Fixture f;
        f.rules.fab.trackMm = track;
        f.board.parts.push_back(part("U1", 5.1, 5.1, {pad("1", "A", 0, 0, 0.06, 0.06)}));
        f.board.parts.push_back(part("U2", 15, 5, {pad("1", "A", 0, 0)}));
        AIPcbMetrics::Board::CopperShape line;
        line.ring = {{5.12, 4.84}, {5.2, 4.84}};
        line.width = 0.01;
        f.board.copperShapes.push_back(line);
        Router& r = f.prepared();
        const Terminal& t = terminal(r, "A", 0);
        if (track > 0.1) {
            // Of the centre lines only the one away from the line keeps the clearance; lines
            // beside the others, away from it, keep it too, measured from the start of the stub.
            ASSERT_FALSE(t.escapes.empty());
            for (const auto& e : t.escapes) {
                EXPECT_TRUE(std::fabs(e.start.x - 5.1) < 1e-9 || e.start.y > 5.1 + 1e-9) << e.start.x;
                const double gap = AIGeom::segmentSegment(e.start.x, e.start.y, e.x, e.y, 5.12, 4.84, 5.2, 4.84);
                EXPECT_GE(gap - 0.005 - track / 2, 0.2 - 1e-9) << e.x << ", " << e.y;
            }
            continue;
        }
        ASSERT_EQ(t.escapes.size(), 2u);
        // At 0.15 mm the full-width step from the escape point to its cell's centre still
        // comes too near the line, on both sides.
        EXPECT_NEAR(t.escapes[0].x, 5.43, 1e-9);
        EXPECT_NEAR(t.escapes[1].x, 4.77, 1e-9);
    }
}

TEST(GridRouterTerminals, GroupsFromTheBoardsCopper) {
    struct Case {
        const char* what;
        std::function<void(AIPcbMetrics::Board&)> add;
        int needed; // groups - 1 of net A, -1 when A is not routed
    };
    const Case cases[] = {
        {"two pads", [](AIPcbMetrics::Board&) {}, 1},
        {"a via 0.1 mm from a pad joins it", [](AIPcbMetrics::Board& b) { b.vias.push_back(via("A", 3.1, 5)); }, 1},
        {"a via 1 nm into the pad's edge joins it",
         [](AIPcbMetrics::Board& b) { b.vias.push_back(via("A", 3.6 - 1e-6, 5.0)); }, 1},
        {"a via that only touches the pad does not",
         [](AIPcbMetrics::Board& b) { b.vias.push_back(via("A", 3.6, 5.0)); }, 2},
        {"a pad of another part inside the pad joins it",
         [](AIPcbMetrics::Board& b) { b.parts.push_back(part("R9", 3.1, 5, {pad("1", "A", 0, 0, 0.05, 0.05)})); }, 1},
        {"a pad of another part whose edge meets the pad's joins it",
         [](AIPcbMetrics::Board& b) { b.parts.push_back(part("R9", 3.325, 5, {pad("1", "A", 0, 0, 0.05, 0.05)})); }, 1},
        {"pads 0.1 mm apart stay apart",
         [](AIPcbMetrics::Board& b) { b.parts.push_back(part("R9", 3.425, 5, {pad("1", "A", 0, 0, 0.05, 0.05)})); }, 2},
        {"a track whose ends lie in both pads",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3.2, 5}, {14.8, 5}}));
         },
         0},
        {"the same track on the other layer joins neither",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 31, {{3.2, 5}, {14.8, 5}}));
         },
         2},
        {"a track end under a pad on the other layer joins it not",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 31, {{3, 5.1}, {14.8, 5}}));
         },
         2},
        {"a track whose end overlaps a pad by 1 nm joins it",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3, 5.425 - 1e-6}, {3, 7}, {15, 7}, {15, 5}}));
         },
         0},
        {"a track whose end only touches a pad does not",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3, 5.425}, {3, 7}, {15, 7}, {15, 5}}));
         },
         1},
        {"a track passing over a via joins it",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3, 5}, {9, 5}}));
             b.vias.push_back(via("A", 6, 5.4 - 1e-6));
             b.traces.push_back(track("A", 31, {{6, 5.4 - 1e-6}, {15, 5.4}}));
             b.vias.push_back(via("A", 15, 5.4));
         },
         0},
        {"a track passing a via at a tangent does not",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3, 5}, {9, 5}}));
             b.vias.push_back(via("A", 6, 5.425));
             b.traces.push_back(track("A", 31, {{6, 5.425}, {15, 5.4}}));
             b.vias.push_back(via("A", 15, 5.4));
         },
         1},
        {"a track point inside a turned pad, on its layer",
         [](AIPcbMetrics::Board& b) {
             b.parts.push_back(part("R5", 8, 5, {pad("1", "A", 0, 0, 2.0, 0.4)}, 0));
             b.parts.back().rotation = 45;
             b.traces.push_back(track("A", 0, {{8.6, 5.6}, {15, 5}}));
         },
         1},
        {"the same point on the other layer, whose end under R2 joins R2 not either",
         [](AIPcbMetrics::Board& b) {
             b.parts.push_back(part("R5", 8, 5, {pad("1", "A", 0, 0, 2.0, 0.4)}, 0));
             b.parts.back().rotation = 45;
             b.traces.push_back(track("A", 31, {{8.6, 5.6}, {15, 5}}));
         },
         3},
        {"a track that reaches another track's segment joins it",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3, 5}, {9, 5}}));
             b.traces.push_back(track("A", 0, {{6, 5.1}, {15, 5}}));
         },
         0},
        {"a via on the track's layer span joins its point",
         [](AIPcbMetrics::Board& b) {
             b.traces.push_back(track("A", 0, {{3, 5}, {9, 5}}));
             b.vias.push_back(via("A", 9.2, 5));
             b.traces.push_back(track("A", 31, {{9.2, 5}, {12, 5}}));
             b.vias.push_back(via("A", 12, 5));
             b.traces.push_back(track("A", 0, {{12, 5}, {15, 5}}));
         },
         0},
        {"a via sized by layer joins a track with its copper on the track's layer: larger on B.Cu",
         [](AIPcbMetrics::Board& b) { viaSizedOnTheBack(b, 0.4, 1.0, 0.55); }, 0},
        {"smaller on B.Cu", [](AIPcbMetrics::Board& b) { viaSizedOnTheBack(b, 1.0, 0.4, 0.4); }, 1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0)}));
        f.board.parts.push_back(part("R2", 15, 5, {pad("1", "A", 0, 0)}));
        c.add(f.board);
        Router& r = f.prepared();
        const int a = r.netIndex.at("A");
        const bool inOrder = std::find(r.order.begin(), r.order.end(), a) != r.order.end();
        if (c.needed == 0) {
            EXPECT_FALSE(inOrder) << c.what;
        } else {
            ASSERT_TRUE(inOrder) << c.what;
            EXPECT_EQ(r.routes[a].needed, c.needed) << c.what;
        }
    }
}

TEST(GridRouterTerminals, NetsThatAreNotRouted) {
    Fixture f;
    AIPcbRules::Layer plane;
    plane.id = 1;
    plane.role = 1;
    plane.nets = {"GND", "VCC"};
    f.rules.layers.push_back(plane);
    f.rules.layers[0].pour = "POUR";
    AIPcbMetrics::Zone zone;
    zone.net = "GND";
    zone.layer = 1;
    zone.outline = {{0, 0}, {20, 0}, {20, 10}};
    f.board.zones.push_back(zone);
    double y = 2;
    for (const char* net : {"GND", "VCC", "POUR"}) {
        f.board.parts.push_back(part(std::string("R") + net, 10, y, {pad("1", net, -2, 0), pad("2", net, 2, 0)}));
        y += 3;
    }
    // Two tracks of net T that do not touch: two groups, but no pad.
    f.board.traces.push_back(track("T", 0, {{1, 1}, {2, 1}}));
    f.board.traces.push_back(track("T", 0, {{5, 1}, {6, 1}}));
    Router& r = f.prepared();
    // GND has its zone on the shared plane; VCC shares the plane without one: routed.
    EXPECT_EQ(r.order, (std::vector<int>{r.netIndex.at("VCC")}));
    EXPECT_TRUE(r.carried("GND"));
    EXPECT_TRUE(r.carried("POUR"));
    EXPECT_FALSE(r.carried("VCC"));
    // A carried net's pads get no escapes from the collection; a refresh gives them.
    const int gnd = r.netIndex.at("GND");
    EXPECT_TRUE(r.terminals[gnd][0].escapes.empty());
    r.refreshEscapes(gnd);
    EXPECT_FALSE(r.terminals[gnd][0].escapes.empty());

    f.options.routePlaneNets = true;
    Router& all = f.prepared();
    EXPECT_EQ(all.order.size(), 3u);
}

TEST(GridRouterTerminals, PartsOffTheBoard) {
    Fixture f;
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", 0, 0), pad("2", "B", 0, 2)}));
    f.board.parts.push_back(part("R2", 15, 5, {pad("1", "A", 0, 0), pad("2", "B", 0, 2)}));
    f.board.parts.push_back(part("R3", 17, 5, {pad("1", "A", 0, 0)}));
    f.board.parts.push_back(part("X1", 30, 5, {pad("1", "A", 0, 0), pad("2", "B", 1, 0), pad("3", "", 2, 0)}));
    f.board.parts.push_back(part("X2", 5, -3, {pad("1", "C", 0, 0)}));
    f.options.nets = {"A", "B"};
    Router& r = f.prepared();
    EXPECT_EQ(r.offBoardParts, (std::vector<std::string>{"X1", "X2"}));
    EXPECT_EQ(r.offBoardPads, 2); // C is filtered out, the third pad has no net
    EXPECT_EQ(r.terminals[r.netIndex.at("A")].size(), 3u);
    EXPECT_EQ(r.connectionsNeeded, 3);
    EXPECT_EQ(r.result.connections, 5);
    EXPECT_EQ(r.result.nets, 2);
}

TEST(GridRouterTerminals, NetOrder) {
    Fixture f;
    // B and C have equal spreads (routed in id order); W spreads wide; D has two connections.
    f.board.parts.push_back(part("R1", 2, 2, {pad("1", "W", 0, 0), pad("2", "C", 0, 2), pad("3", "B", 0, 4)}));
    f.board.parts.push_back(part("R2", 18, 8, {pad("1", "W", 0, 0)}));
    f.board.parts.push_back(part("R3", 4, 4, {pad("1", "C", 0, 0)}));
    f.board.parts.push_back(part("R4", 4, 6, {pad("1", "B", 0, 0)}));
    f.board.parts.push_back(part("R5", 10, 2, {pad("1", "D", 0, 0), pad("2", "D", 4, 0), pad("3", "D", 8, 0)}));
    Router& r = f.prepared();
    auto names = [&](const Router& x) {
        std::vector<std::string> out;
        for (int n : x.order) out.push_back(x.netNames[n]);
        return out;
    };
    // Keys: C and B 2, D 8 / 2, W 22.
    EXPECT_EQ(names(r), (std::vector<std::string>{"C", "B", "D", "W"}));
    f.options.firstNets = {"W", "NONE"};
    EXPECT_EQ(names(f.prepared()), (std::vector<std::string>{"W", "C", "B", "D"}));
}

// A pad's cells a track cannot reach from its centre keeping the clearance. B's pad over the
// corner of A's: the track leaves A away from its centre (from a cell on the far side, or along
// a line beside a centre line) and keeps the full clearance. A small pad hemmed in 0.05 mm round
// by other nets' pads: no cell is left, and the connection is left open with a line that says
// why.
TEST(GridRouterTerminals, PadsLeftFromACellOrLeftOpenWhereTheCentreStandsTooNear) {
    {
        Fixture f;
        f.board.parts.push_back(part("R1", 5, 5, {pad("1", "A", 0, 0, 0.8, 0.8)}));
        f.board.parts.push_back(part("R2", 5.5, 5.5, {pad("1", "B", 0, 0, 0.8, 0.8)}));
        f.board.parts.push_back(part("R3", 15, 5, {pad("1", "A", 0, 0)}));
        const Terminal& t = terminal(f.prepared(), "A", 0);
        EXPECT_FALSE(t.cells.empty());
        EXPECT_FALSE(t.offCentre.empty());
        EXPECT_LT(t.cells.size(), t.covered.size());
        const AIPcbRouter::Result r = f.run();
        EXPECT_EQ(r.routed, 1);
        EXPECT_TRUE(routecheck::check(f.board, f.definition, f.rules, r).clean())
            << routecheck::check(f.board, f.definition, f.rules, r).text();
        for (const auto& tr : r.traces)
            for (const auto& p : tr.points) EXPECT_GT(std::hypot(p.first - 5, p.second - 5), 0.2);
    }
    {
        Fixture f;
        f.board.parts.push_back(
            part("R1", 5, 5,
                 {pad("1", "A", 0, 0, 0.4, 0.4), pad("2", "B1", -0.3, 0, 0.1, 0.8), pad("3", "B2", 0.3, 0, 0.1, 0.8),
                  pad("4", "B3", 0, -0.3, 0.8, 0.1), pad("5", "B4", 0, 0.3, 0.8, 0.1)}));
        f.board.parts.push_back(part("R3", 15, 5, {pad("1", "A", 0, 0)}));
        EXPECT_TRUE(terminal(f.prepared(), "A", 0).cells.empty());
        const AIPcbRouter::Result r = f.run();
        EXPECT_EQ(r.routed, 0);
        EXPECT_TRUE(r.traces.empty());
        ASSERT_EQ(r.unrouted.size(), 1u);
        EXPECT_NE(r.unrouted[0].text.find("R1.1 not joined (enclosed: other nets' copper stands too near its pads"),
                  std::string::npos)
            << r.unrouted[0].text;
    }
    {
        // Hemmed in by a frame of a custom pad of so many corners that the budget of exact tests
        // runs out before every cell is measured: not known to be enclosed, and said so.
        Fixture f;
        AIPcbMetrics::Pad frame = pad("1", "B", 0, 0, 0.1, 0.1);
        frame.shape = "custom";
        AIPcbMetrics::Ring ring;
        const int steps = 125000;
        for (int k = 0; k < 4 * steps; ++k) {
            const int side = k / steps;
            const double t = -1 + 2.0 * (k % steps) / steps;
            ring.push_back(side == 0   ? AIPcbMetrics::Point{t, -1}
                           : side == 1 ? AIPcbMetrics::Point{1, t}
                           : side == 2 ? AIPcbMetrics::Point{-t, 1}
                                       : AIPcbMetrics::Point{-1, -t});
        }
        ring.push_back({-1, -1});
        for (const AIPcbMetrics::Point& q :
             {AIPcbMetrics::Point{-0.5, -0.5}, AIPcbMetrics::Point{-0.5, 0.5}, AIPcbMetrics::Point{0.5, 0.5},
              AIPcbMetrics::Point{0.5, -0.5}, AIPcbMetrics::Point{-0.5, -0.5}})
            ring.push_back(q);
        frame.polygons = {ring};
        f.board.parts.push_back(part("R1", 5, 5, {pad("1", "A", 0, 0, 0.8, 0.8)}));
        f.board.parts.push_back(part("R2", 5, 5, {frame}));
        f.board.parts.push_back(part("R3", 15, 5, {pad("1", "A", 0, 0)}));
        const Terminal& t = terminal(f.prepared(), "A", 0);
        EXPECT_TRUE(t.cells.empty());
        EXPECT_TRUE(t.unproven);
        const AIPcbRouter::Result r = f.run();
        EXPECT_EQ(r.routed, 0);
        ASSERT_EQ(r.unrouted.size(), 1u);
        EXPECT_NE(r.unrouted[0].text.find("R1.1 not joined (search: the budget of exact tests ran out"),
                  std::string::npos)
            << r.unrouted[0].text;
    }
}

// A pad hemmed in by pads of other nets on three sides and by a track below it, on one signal
// layer: enclosed where the track is the board's own; where an engine laid it, the track's net
// is named as having taken the way, for a repair to take it up.
TEST(GridRouterTerminals, APadWhoseLastWayOutATrackClosesNamesTheTrack) {
    for (const int id : {0, -1}) {
        SCOPED_TRACE(id);
        Fixture f;
        f.rules = rules(1);
        f.board.parts.push_back(part("U1", 5, 5,
                                     {pad("1", "A", 0, 0, 0.25, 0.25), pad("2", "N1", -0.45, 0, 0.25, 0.25),
                                      pad("3", "N2", 0.45, 0, 0.25, 0.25), pad("4", "N3", 0, -0.45, 0.25, 0.25)}));
        f.board.parts.push_back(part("U2", 15, 5, {pad("1", "A", 0, 0)}));
        AIPcbMetrics::Board::Trace x = track("X", 0, {{2, 5.45}, {8, 5.45}});
        x.id = id;
        f.board.traces.push_back(x);
        const AIPcbRouter::Result r = f.run();
        ASSERT_EQ(r.unjoined.size(), 1u);
        const AIPcbRouter::Result::Unjoined& u = r.unjoined.front();
        EXPECT_EQ(u.end, "U1.1");
        if (id == 0) {
            EXPECT_EQ(u.cause, AIPcbRouter::Cause::Enclosed) << u.detail;
        } else {
            EXPECT_EQ(u.cause, AIPcbRouter::Cause::Congested) << u.detail;
            EXPECT_NE(u.detail.find("tracks of X took it"), std::string::npos) << u.detail;
        }
    }
}
