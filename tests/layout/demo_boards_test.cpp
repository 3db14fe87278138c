// The demo boards read by the board reader: placed again from scratch by the place stage with
// both placing engines, the placement held to the independent placement judge; and stripped
// of their copper and laid again where they stand by every copper stage, with both routing
// engines on short budgets, the run's copper held to the independent routing check against
// the rest of the board, its own edge and the copper its file's texts and drawings put on
// copper layers, and every connection it counts joined or named; with the library's rules and
// with the net classes and edge clearance of the board's own project file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "support/golden.h"
#include "support/kicad_project.h"
#include "support/placement_judge.h"
#include "support/placer_boards.h"

namespace {

AIPcbRules::Rules layerRules(int copperLayers) {
    AIPcbRules::Rules rules;
    const int layers = std::max(copperLayers, 1);
    for (int k = 0; k < layers; ++k) {
        AIPcbRules::Layer l;
        l.id = k == layers - 1 && k > 0 ? AIPcbRules::kBCu : k;
        rules.layers.push_back(l);
    }
    return rules;
}

// The rules of the board's project file beside it: its net classes, with the nets assigned
// to them, and its copper-to-edge clearance, over the layers of `layerRules`; the library's
// defaults where the file states nothing.
AIPcbRules::Rules projectRules(const std::filesystem::path& file, int copperLayers) {
    AIPcbRules::Rules rules = layerRules(copperLayers);
    const BvTest::ProjectRules project = BvTest::readKicadProject(BvTest::projectOf(file));
    for (const BvTest::ProjectClass& c : project.classes) {
        if (!(c.trackMm > 0 && c.clearanceMm > 0 && c.viaMm > c.drillMm && c.drillMm > 0)) continue;
        const AIPcbRules::NetClass added{c.name, c.trackMm, c.clearanceMm, c.viaMm, c.drillMm};
        // The class nets are not assigned to comes first.
        if (c.name == "Default")
            rules.classes.insert(rules.classes.begin(), added);
        else
            rules.classes.push_back(added);
        for (const std::string& net : c.nets) rules.assignments[net] = c.name;
    }
    if (project.edgeClearanceMm >= 0) rules.fab.edgeMm = project.edgeClearanceMm;
    return rules;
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
    const routecheck::Report report = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules, text);
    EXPECT_TRUE(report.breaches.empty()) << report.breaches.size()
                                         << " breach(es), the first: " << report.breaches.front();
    // Every connection counted is joined or named by a record.
    int named = 0;
    std::string lines;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) named += u.end.empty() ? 0 : 1;
    for (const AIPcbRouter::Result::Line& line : p.routing.unrouted) lines += line.text + "\n";
    EXPECT_EQ(p.routing.routed + named, p.routing.connections) << lines;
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
        const AIPcbRules::Rules library = layerRules(board.copperLayers);
        const AIPcbRules::Rules own = projectRules(file, board.copperLayers);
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
        const AIPcbRules::Rules rules = layerRules(board.copperLayers);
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
