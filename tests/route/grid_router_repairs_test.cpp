// Repairs of a run: narrower profiles for a net walled in at its class, and the pour model:
// islands, tiny islands, pads joined through the pour, retargeted terminals and a whole pour run.

#include "board_gen.h"
#include "route_checker.h"
#include "router_fixture.h"

#include <gtest/gtest.h>

using namespace routertest;
using AIPcbRouter::detail::PourJob;
using AIPcbRouter::detail::PourModel;
using AIPcbRouter::detail::Terminal;

namespace {

// Net W (a 1 mm class) must pass a 0.6 mm channel between two keepouts; net N is of the
// default class (0.25 mm), whose clearance is `narrowClearance`.
AIPcbRouter::Result channelRun(double narrowClearance, std::vector<std::string>& frames) {
    Fixture f;
    f.rules = rules(1);
    f.rules.classes[0].clearanceMm = narrowClearance;
    AIPcbRules::NetClass wide;
    wide.name = "Wide";
    wide.trackMm = 1.0;
    wide.clearanceMm = 0.2;
    f.rules.classes.push_back(wide);
    f.rules.assignments["W"] = "Wide";
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "W", 0, 0, 1.2, 1.2)}));
    f.board.parts.push_back(part("R2", 17, 5, {pad("1", "W", 0, 0, 1.2, 1.2)}));
    f.board.parts.push_back(part("R3", 2, 8.5, {pad("1", "N", 0, 0)}));
    f.board.parts.push_back(part("R4", 5, 8.5, {pad("1", "N", 0, 0)}));
    f.definition.keepouts = {wall(8, 0, 12, 4.7), wall(8, 5.3, 12, 10)};
    f.options.gridMm = 0.1;
    f.progress = [&](const AIPcbRouter::Frame& fr) {
        frames.push_back(fr.text);
        return true;
    };
    AIPcbRouter::Result r = f.run();
    EXPECT_TRUE(routecheck::check(f.board, f.definition, f.rules, r).clean())
        << routecheck::check(f.board, f.definition, f.rules, r).text();
    return r;
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

TEST(GridRouterRepairs, NarrowerProfileKeepsTheClassClearance) {
    std::vector<std::string> frames;
    AIPcbRouter::Result r = channelRun(0.2, frames);
    EXPECT_EQ(r.routed, 2) << r.summary;
    EXPECT_TRUE(has(frames, "W routed narrower: its class could not leave a pin"));
    ASSERT_FALSE(r.findings.empty());
    EXPECT_EQ(r.findings[0].code, "router: narrowed to leave a pin");
    EXPECT_NE(r.findings[0].text.find("W at 0.25 mm (its class asks 1.00 mm)"), std::string::npos);

    // A narrower class that asks less clearance than W's is never taken: W leaves its pin at
    // the fab's least width with its own clearance instead.
    frames.clear();
    r = channelRun(0.1, frames);
    EXPECT_EQ(r.routed, 2) << r.summary;
    EXPECT_TRUE(has(frames, "W routed narrower: its class could not leave a pin"));
    ASSERT_FALSE(r.findings.empty());
    EXPECT_NE(r.findings[0].text.find("W at 0.13 mm (its class asks 1.00 mm)"), std::string::npos)
        << r.findings[0].text;
}

TEST(GridRouterRepairs, PourIslandsAndPadGroups) {
    Fixture f;
    f.rules.layers[1].pour = "GND";
    // Pads on the bottom: two at island one, one beside island two, one diagonal to it.
    f.board.parts.push_back(part("G1", 1.5, 1.5, {pad("1", "GND", 0, 0, 0.2, 0.2)}, 31));
    f.board.parts.push_back(part("G2", 1.5, 2.5, {pad("1", "GND", 0, 0, 0.2, 0.2)}, 31));
    f.board.parts.push_back(part("G3", 6.5, 3.1, {pad("1", "GND", 0, 0, 0.1, 0.1)}, 31));
    f.board.parts.push_back(part("G4", 15.05, 1.05, {pad("1", "GND", 0, 0, 0.1, 0.1)}, 31));
    auto zone = [&](const std::string& net, double x0, double y0, double x1, double y1, int priority = 0) {
        AIPcbMetrics::Zone z;
        z.net = net;
        z.layer = 31;
        z.priority = priority;
        z.outline = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        f.board.zones.push_back(z);
    };
    zone("GND", 1.0, 1.0, 2.0, 3.0);   // 5 x 10 cells: 2.0 mm2, an island
    zone("GND", 4.0, 1.0, 5.4, 2.4);   // 7 x 7 cells: 1.96 mm2, tiny
    zone("GND", 5.4, 2.4, 6.4, 4.4);   // touches the tiny one at a corner only
    zone("GND", 15.2, 1.2, 17.2, 3.2); // beside G4 only diagonally
    zone("GND", 10, 5, 12, 7);
    zone("OTHER", 10, 5, 11, 7);    // equal priority: no cut
    zone("OTHER", 11, 5, 12, 7, 5); // higher: cuts
    zone("GND", 3, 7, 4, 7.05);     // two points only
    f.board.zones.back().outline.resize(2);
    Router& r = f.prepared();
    const int gnd = r.netIndex.at("GND");
    ASSERT_TRUE(r.order.empty());
    PourJob job;
    job.net = gnd;
    job.pourLayers = {1};
    job.savedTerminals = r.terminals[gnd];
    job.savedGroups = r.groups[gnd];
    r.preparePour(job);
    EXPECT_DOUBLE_EQ(job.zoneClearance, 0.3);
    const PourModel model = r.buildPourModel(job);
    std::vector<std::size_t> sizes;
    for (const auto& cells : model.islandCells) sizes.push_back(cells.size());
    ASSERT_EQ(sizes.size(), 5u);
    EXPECT_EQ(sizes[0], 50u);
    EXPECT_FALSE(model.tiny[0]);
    EXPECT_EQ(sizes[1], 49u);
    EXPECT_TRUE(model.tiny[1]);
    EXPECT_EQ(sizes[2], 100u);
    EXPECT_EQ(sizes[3], 50u); // not merged with the tiny one through its corner
    EXPECT_EQ(sizes[4], 50u); // the equal-priority half kept, the higher one cut

    const std::vector<int> reps = r.padGroups(job, model, false);
    const std::size_t T = job.savedTerminals.size();
    EXPECT_EQ(reps[0], reps[1]);
    EXPECT_NE(reps[0], reps[2]);
    EXPECT_EQ(reps[2], reps[T + 3]); // G3 beside island 3
    EXPECT_NE(reps[3], reps[T + 2]); // G4 only diagonal to island 2

    EXPECT_EQ(r.retargetTerminals(job, model), 3);
    const auto& terms = r.terminals[gnd];
    ASSERT_EQ(terms.size(), 6u); // four pads, islands 0 and 2 (the others touch no pad)
    EXPECT_EQ(terms[4].kind, Terminal::PourIsland);
    EXPECT_EQ(terms[4].name, "the GND pour on " + AIPcbRules::layerName(31));
    EXPECT_EQ(r.groups[gnd], (std::vector<int>{0, 0, 1, 2, 0, 1}));
    EXPECT_EQ(r.missingJoins(job), 2);
}

TEST(GridRouterRepairs, PourNetRun) {
    boardgen::Spec spec;
    spec.width = 30;
    spec.height = 25;
    spec.nets = 8;
    spec.pour = true;
    spec.seed = 21;
    const boardgen::Generated g = boardgen::generate(spec);
    std::vector<std::string> frames;
    AIPcbRouter::Progress progress = [&](const AIPcbRouter::Frame& f) {
        frames.push_back(f.text);
        return true;
    };
    AIPcbRouter::Options options;
    const AIPcbRouter::Result r = AIPcbRouter::route(g.board, g.definition, g.rules, options, progress);
    EXPECT_TRUE(routecheck::check(g.board, g.definition, g.rules, r).clean());
    bool summary = false;
    for (const std::string& t : frames) summary = summary || t.rfind("GND: the pour left its pads in ", 0) == 0;
    EXPECT_TRUE(summary);
    // Without pour joining the pour net is not counted.
    options.joinPours = false;
    const AIPcbRouter::Result off = AIPcbRouter::route(g.board, g.definition, g.rules, options, {});
    EXPECT_LT(off.connections, r.connections);
    for (const auto& t : off.traces) EXPECT_NE(t.net, "GND");
}
