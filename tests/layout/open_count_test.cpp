// The open-connection count of the route stage's passes held to the second router's own count
// on no time (the probe it replaces), over the boards of real runs: the seeded layout boards
// and the demo boards, each laid out under a count budget.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "place/kicad_board.h"
#include "route/second_router.h"
#include "support/golden.h"
#include "support/layout_boards.h"
#include "support/placer_boards.h"

namespace {

// One laid-out board: the inputs given to the pipeline and the proposal it returned. The
// comparison reuses the same definition, rules and router options on the proposal's board, so both
// counts start from what the run delivered.
struct Laid {
    std::string name;
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules;
    AIPcbLayout::Options options;
    AIPcbLayout::Proposal proposal;
};

// The budget is a count of expansions, so the work done does not hang on the machine's speed.
AIPcbLayout::Options countedOptions(const char* stages) {
    std::string error;
    AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(
        {{"stages", stages}, {"engine", "hybrid"}, {"route_expansions", 20000}}, error);
    // An EXPECT, since gtest's ASSERT macros return without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(error, "");
    o.router.passes = 2;
    return o;
}

// Keeps the order and any repeats, so comparing two of these lists checks sequence as well as
// content.
std::vector<std::string> texts(const std::vector<AIRoute::OpenEnd>& ends) {
    std::vector<std::string> out;
    for (const auto& e : ends) out.push_back(e.net + " " + e.end);
    return out;
}

std::vector<std::string> texts(const AIPcbRouter::Result& probe) {
    std::vector<std::string> out;
    for (const auto& u : probe.unjoined) {
        EXPECT_EQ(u.cause, "time"); // the probe's own limit, nothing the board says
        EXPECT_EQ(u.detail, "");
        out.push_back(u.net + " " + u.end);
    }
    return out;
}

// A null `nets` keeps the net selection of the run's own options.
void compare(const Laid& run, const std::set<std::string>* nets, const std::string& what) {
    SCOPED_TRACE(run.name + ": " + what);
    // The probe: the second router on the nets with no nets first, a nanosecond and no count.
    AIPcbRouter::Options asked = run.options.router;
    // Set before the copy below, so the probe and the direct count are asked about the same nets.
    if (nets != nullptr) asked.nets.assign(nets->begin(), nets->end());
    AIPcbRouter::Options o = asked;
    o.firstNets.clear();
    o.engine = "v2";
    o.timeLimitS = 1e-9;
    o.expansionLimit = 0;
    const AIPcbRouter::Result probe = AIRoute::route(run.proposal.board, run.definition, run.rules, o, {});
    const std::vector<AIRoute::OpenEnd> ends = AIRoute::openEnds(run.proposal.board, run.definition, run.rules, asked);
    EXPECT_TRUE(probe.traces.empty() && probe.vias.empty());
    // The floor at zero covers a probe that reports more routed than connections.
    EXPECT_EQ(static_cast<int>(ends.size()), std::max(0, probe.connections - probe.routed));
    EXPECT_EQ(texts(ends), texts(probe));
}

void compareAll(const Laid& run) {
    compare(run, nullptr, "every net");
    std::set<std::string> open;
    for (const auto& u : run.proposal.routing.unjoined) open.insert(u.net);
    if (!open.empty()) compare(run, &open, "the nets left open");
    std::set<std::string> routed;
    for (const auto& t : run.proposal.routing.traces) routed.insert(t.net);
    std::size_t k = 0;
    // At most four nets, the first in name order since the set is sorted.
    for (auto it = routed.begin(); it != routed.end() && k < 4; ++it, ++k) {
        const std::set<std::string> one = {*it};
        compare(run, &one, "net " + *it);
    }
}

TEST(OpenCount, TheProbesCountOnRunBoards) {
    for (const auto& make : {BvTest::layoutBoardS, BvTest::layoutBoardM}) {
        const BvTest::LayoutBoard given = make();
        // The proposal starts empty and is filled by the run below, once the options are final.
        Laid run{"layout board",
                 given.board,
                 given.definition,
                 given.rules,
                 countedOptions("place, planes, vias, route, stitch"),
                 {}};
        run.options.placer.iterations = 300;
        run.proposal = AIPcbLayout::run(run.board, run.definition, given.intent, run.rules, {}, run.options, {});
        compareAll(run);
    }
    const std::vector<std::filesystem::path> files = BvTest::demoBoards();
    // The skip leaves the test here, after the seeded boards have been compared.
    if (files.empty()) GTEST_SKIP() << "no demo boards in " << BvTest::kDemoBoardFolder;
    for (const auto& file : files) {
        Laid run{file.filename().string(),
                 AIChannelReuse::readKicadBoard(BvTest::readFile(file.string())),
                 {},
                 {},
                 countedOptions("planes, vias, route, stitch"),
                 {}};
        // The file's own copper goes before the run, so the stages start from a board without
        // tracks, vias or zones.
        run.board.traces.clear();
        run.board.vias.clear();
        run.board.zones.clear();
        const int layers = std::max(run.board.copperLayers, 1);
        for (int k = 0; k < layers; ++k) {
            AIPcbRules::Layer l;
            // The last layer takes the bottom copper id: four layers give 0, 1, 2 and kBCu. A
            // single layer stays 0, which the k > 0 test ensures.
            l.id = k == layers - 1 && k > 0 ? AIPcbRules::kBCu : k;
            run.rules.layers.push_back(l);
        }
        run.proposal = AIPcbLayout::run(run.board, {}, {}, run.rules, {}, run.options, {});
        compareAll(run);
    }
}

} // namespace
