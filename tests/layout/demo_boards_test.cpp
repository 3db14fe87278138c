// The demo boards read by the board reader: placed again from scratch by the place stage with
// both placing engines, the placement held to the independent placement judge; and stripped
// of their copper and laid again where they stand by every copper stage, with both routing
// engines on short budgets, the run's copper held to the independent routing check against
// the rest of the board, its own edge and the copper its file's texts and drawings put on
// copper layers, and every connection it counts joined or named; with the library's rules and
// with the net classes and edge clearance of the board's own project file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "board/text.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "support/demo_rules.h"
#include "support/golden.h"
#include "support/placement_judge.h"
#include "support/placer_boards.h"

namespace {

// ---- The claims of "enclosed" and "walled" lines, tested on the run's board

// The rules with every class raised to the fab's least width and spacing, as every track is.
AIPcbRules::Rules fabRaised(AIPcbRules::Rules rules) {
    for (AIPcbRules::NetClass& c : rules.classes) {
        c.trackMm = std::max(c.trackMm, rules.fab.trackMm);
        c.clearanceMm = std::max(c.clearanceMm, rules.fab.spaceMm);
    }
    return rules;
}

bool overlaps(double x0, double y0, double x1, double y1, const std::array<double, 4>& box) {
    return x0 <= box[2] && box[0] <= x1 && y0 <= box[3] && box[1] <= y1;
}

// The parts, track segments and vias of the board that reach into `box`, nothing else: all a
// short stub inside it can come near.
AIPcbMetrics::Board copperNear(const AIPcbMetrics::Board& board, const std::array<double, 4>& box) {
    AIPcbMetrics::Board out = board;
    out.parts.clear();
    out.traces.clear();
    out.vias.clear();
    out.zones.clear();
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            double reach = std::hypot(pad.width, pad.height);
            for (const AIPcbMetrics::Ring& ring : pad.polygons)
                for (const AIPcbMetrics::Point& q : ring) reach = std::max(reach, std::hypot(q.first, q.second));
            if (overlaps(c.first - reach, c.second - reach, c.first + reach, c.second + reach, box)) {
                out.parts.push_back(part);
                break;
            }
        }
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            const auto& a = t.points[i];
            const auto& b = t.points[i + 1];
            const double r = t.width / 2;
            if (!overlaps(std::min(a.first, b.first) - r, std::min(a.second, b.second) - r,
                          std::max(a.first, b.first) + r, std::max(a.second, b.second) + r, box))
                continue;
            AIPcbMetrics::Board::Trace piece = t;
            piece.points = {a, b};
            out.traces.push_back(piece);
        }
    for (const AIPcbMetrics::Board::Via& v : board.vias)
        if (overlaps(v.x - v.size / 2, v.y - v.size / 2, v.x + v.size / 2, v.y + v.size / 2, box))
            out.vias.push_back(v);
    return out;
}

// The pads a record's end names ("U1.3"): those of that part and name on the net.
std::vector<std::pair<const AIPcbMetrics::Part*, const AIPcbMetrics::Pad*>>
padsNamed(const AIPcbMetrics::Board& board, const std::string& net, const std::string& end) {
    std::vector<std::pair<const AIPcbMetrics::Part*, const AIPcbMetrics::Pad*>> out;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net && part.ref + "." + pad.name == end) out.push_back({&part, &pad});
    return out;
}

// A straight stub of the net's track width that leaves a pad of the end along either way of
// one of the pad's own axes, on a copper layer of the pad, and keeps every clearance the
// independent check measures (other nets' copper by its real shapes and that of the board
// file's drawings, holes, the edge, keepouts); empty when there is none. A stub runs from the
// pad's centre until its end stands the clearance beyond the pad's copper.
std::string freeStub(const AIPcbMetrics::Board& board, const std::string& boardFile,
                     const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& raised,
                     const std::string& net, const std::string& end) {
    const AIPcbRules::NetClass& cls = raised.classFor(net);
    const double width = cls.trackMm, clearance = cls.clearanceMm;
    double widest = clearance;
    for (const AIPcbRules::NetClass& c : raised.classes) widest = std::max(widest, c.clearanceMm);
    routecheck::Settings settings;
    settings.secondRouter = true;
    for (const auto& [part, pad] : padsNamed(board, net, end)) {
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(*part, *pad);
        const double turn = AIGeom::radians(part->rotation + pad->rotation);
        const double co = std::cos(turn), si = std::sin(turn);
        // Along the pad's +x, -x, +y and -y: how far its copper reaches from its centre.
        const double local[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : local) {
            double extent = std::fabs(d[0]) * pad->width / 2 + std::fabs(d[1]) * pad->height / 2;
            for (const AIPcbMetrics::Ring& ring : pad->polygons)
                for (const AIPcbMetrics::Point& q : ring) extent = std::max(extent, d[0] * q.first + d[1] * q.second);
            const double length = extent + width / 2 + clearance;
            const double ux = d[0] * co - d[1] * si, uy = d[0] * si + d[1] * co;
            const std::pair<double, double> from = c, to = {c.first + ux * length, c.second + uy * length};
            const double reach = length + width + widest + 1;
            const std::array<double, 4> box = {c.first - reach, c.second - reach, c.first + reach, c.second + reach};
            const AIPcbMetrics::Board near = copperNear(board, box);
            for (const AIPcbRules::Layer& layer : raised.layers) {
                if (layer.role != 0 || !AIPcbMetrics::padOnLayer(*part, *pad, layer.id)) continue;
                AIPcbRouter::Result stub;
                AIPcbMetrics::Board::Trace t;
                t.layer = layer.id;
                t.net = net;
                t.width = width;
                t.points = {from, to};
                stub.traces.push_back(t);
                stub.trackMm = length;
                if (!routecheck::check(near, definition, raised, stub, settings).breaches.empty()) continue;
                // Held to the copper the file's texts and drawings put on copper layers too.
                routecheck::Settings drawn = settings;
                drawn.boardFile = boardFile;
                if (routecheck::check(near, definition, raised, stub, drawn).breaches.empty())
                    return AIText::fixed(width, 2) + " mm stub " + AIText::fixed(from.first, 3) + ", " +
                           AIText::fixed(from.second, 3) + " to " + AIText::fixed(to.first, 3) + ", " +
                           AIText::fixed(to.second, 3) + " on " + AIPcbRules::layerName(layer.id) +
                           " keeps every clearance";
            }
        }
    }
    return {};
}

// What refutes each "enclosed" and "walled" line of the run: for "enclosed", a free stub; for
// "walled", the net routed alone at its class's width by the grid router on the board with
// every track, via and pour of the run taken off, joining the end the line names.
std::string refutedClaims(const AIPcbLayout::Proposal& p, const std::string& boardFile,
                          const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                          const AIPcbRouter::Options& router) {
    const AIPcbRules::Rules raised = fabRaised(rules);
    AIPcbMetrics::Board bare = p.board;
    bare.traces.clear();
    bare.vias.clear();
    bare.zones.clear();
    std::string out;
    for (std::size_t i = 0; i < p.routing.unjoined.size(); ++i) {
        const AIPcbRouter::Result::Unjoined& u = p.routing.unjoined[i];
        const std::string line =
            i < p.routing.unrouted.size() ? p.routing.unrouted[i].text : u.net + ": " + u.end + " " + u.detail;
        if (u.cause == AIPcbRouter::Cause::Enclosed) {
            const std::string stub = freeStub(p.board, boardFile, definition, raised, u.net, u.end);
            if (!stub.empty()) out += line + "\n    a " + stub + "\n";
        } else if (u.cause == AIPcbRouter::Cause::Walled) {
            AIPcbRouter::Options alone = router;
            alone.nets = {u.net};
            alone.firstNets.clear();
            alone.expansionLimit = 200000;
            alone.narrowerProfiles = false; // the line speaks of the class's width
            const AIPcbRouter::Result solo = AIPcbRouter::route(bare, definition, rules, alone, {});
            const bool named =
                std::any_of(solo.unjoined.begin(), solo.unjoined.end(), [&](const auto& v) { return v.end == u.end; });
            if (solo.connections > 0 && !named) out += line + "\n    routed alone on the bare board, it is joined\n";
        }
    }
    return out;
}

// The board's copper laid again by every copper stage with the engine, on short budgets, and
// held to the independent routing check.
void expectRunCopperClear(const AIPcbMetrics::Board& board, const std::string& text, const AIPcbRules::Rules& rules,
                          const char* engine) {
    std::string error;
    // Router calls bounded by a count of cells expanded, so that no pass reads the clock.
    AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(
        {{"stages", "planes, vias, route, stitch"}, {"engine", engine}, {"route_expansions", 30000}}, error);
    ASSERT_EQ(error, "");
    o.router.passes = 2;
    const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, o, {});
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    const routecheck::Report report = layoutfix::checkRunCopper(p, edged, rules, text);
    // The definition the run's copper stages used.
    AIBoardDefinition::Definition used =
        AIBoardDefinition::withoutPartHoles(edged, AIPcbMetrics::mountingDrills(p.board));
    used.keepouts.insert(used.keepouts.end(), p.addedKeepouts.begin(), p.addedKeepouts.end());
    EXPECT_TRUE(report.breaches.empty()) << report.breaches.size()
                                         << " breach(es), the first: " << report.breaches.front();
    // Every connection counted is joined or named by a record.
    int named = 0;
    std::string lines;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) named += u.end.empty() ? 0 : 1;
    for (const AIPcbRouter::Result::Line& line : p.routing.unrouted) lines += line.text + "\n";
    EXPECT_EQ(p.routing.routed + named, p.routing.connections) << lines;
    EXPECT_EQ(refutedClaims(p, text, used, rules, o.router), "");
}

// Each board with the library's rules and with those of its own project file.
TEST(DemoBoards, RunCopperKeepsEveryClearance) {
    const std::vector<std::filesystem::path> files = BvTest::demoBoards();
    if (files.empty()) GTEST_SKIP() << "no demo boards in " << BvTest::kDemoBoardFolder;
    for (const auto& file : files) {
        const std::string text = BvTest::readFile(file.string());
        AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text);
        board.traces.clear();
        board.vias.clear();
        board.zones.clear();
        const AIPcbRules::Rules library = BvTest::layerRules(board.copperLayers);
        const AIPcbRules::Rules own = BvTest::projectRules(file, board.copperLayers);
        for (const char* engine : {"hybrid", "grid"}) {
            {
                SCOPED_TRACE(file.filename().string() + " " + engine);
                expectRunCopperClear(board, text, library, engine);
            }
            SCOPED_TRACE(file.filename().string() + " " + engine + ", its own rules");
            expectRunCopperClear(board, text, own, engine);
        }
    }
}

// Small budgets: few annealing steps, the blocks run stopped after a few refine polls.
TEST(DemoBoards, PlaceStageLegalByBothEngines) {
    const std::vector<std::filesystem::path> files = BvTest::demoBoards();
    if (files.empty()) GTEST_SKIP() << "no demo boards in " << BvTest::kDemoBoardFolder;
    for (const auto& file : files) {
        const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(file.string()));
        const AIPcbRules::Rules rules = BvTest::layerRules(board.copperLayers);
        for (const char* engine : {"anneal", "blocks"}) {
            SCOPED_TRACE(file.filename().string() + " " + engine);
            std::string error;
            AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(
                {{"stages", "place"}, {"place_engine", engine}, {"reseed", true}, {"reseed_connectors", true}}, error);
            ASSERT_EQ(error, "");
            o.placer.iterations = 300;
            int polls = 0;
            const AIPcbLayout::Proposal p =
                AIPcbLayout::run(board, {}, {}, rules, {}, o, [&](const AIPcbLayout::Frame& f) {
                    return f.stage != "place" || f.text.rfind("detailed placement", 0) != 0 || ++polls < 4;
                });
            std::string faults;
            for (const std::string& f : BvTest::placementFaults(board, p.placement)) faults += f + "\n";
            EXPECT_EQ(faults, "");
        }
    }
}

} // namespace
