// The crystal lines, laid before the vias with the real engines: they keep to their share of the
// route limit, however long they would take, and the route stage keeps its router's time; a
// part is a crystal by what it is, not its letters alone: a pin header or a dock's connector whose
// reference letters are X is none, and its nets are routed as the others are, and an oscillator
// in a socket is one.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

using namespace AIPcbLayout;
using AIPcbMetrics::Board;
using Clock = std::chrono::steady_clock;
using Strings = std::vector<std::string>;

// U1 at the middle of the board: pads 1-4 of `left` down its left side, 5-8 of `right` down its right.
void addIc(Board& b, const Strings& left, const Strings& right) {
    AIPcbMetrics::Part u = BvTest::part("U1", 15, 10, -2, -3, 2, 3);
    for (std::size_t i = 0; i < 4; ++i) {
        const double dy = -1.905 + 1.27 * static_cast<double>(i);
        u.pads.push_back(BvTest::pad(std::to_string(i + 1), left[i], -1.5, dy, 1.0, 0.6));
        u.pads.push_back(BvTest::pad(std::to_string(i + 5), right[i], 1.5, dy, 1.0, 0.6));
    }
    BvTest::fitBox(u);
    b.parts.push_back(u);
}

// U1 drives the crystal Y1 (XIN, XOUT) on its left, four resistors (N1..N4) on its right and
// the pin header X1 (SDA, SCL) above it.
Board crystalBoard() {
    Board b = CopperFixture::board(30, 20);
    addIc(b, {"XIN", "XOUT", "SDA", "SCL"}, {"N1", "N2", "N3", "N4"});
    AIPcbMetrics::Part& y = CopperFixture::addPart(
        b, "Y1", 8, 13, {BvTest::pad("1", "XIN", 0, -1.1, 1.2, 1.0), BvTest::pad("2", "XOUT", 0, 1.1, 1.2, 1.0)});
    y.footprint = "Crystal:Crystal_SMD_3225-2Pin_3.2x2.5mm";
    AIPcbMetrics::Part& x = CopperFixture::addPart(
        b, "X1", 8, 4, {BvTest::pad("1", "SDA", -1.27, 0, 1.7, 1.7), BvTest::pad("2", "SCL", 1.27, 0, 1.7, 1.7)});
    x.footprint = "Connector_PinHeader_2.54mm:PinHeader_1x02_P2.54mm_Vertical";
    x.value = "I2C";
    for (int i = 0; i < 4; ++i) {
        const std::string n = "N" + std::to_string(i + 1);
        CopperFixture::addPart(b, "R" + std::to_string(i + 1), 24, 4 + 4 * i,
                               {BvTest::pad("1", n, -0.8, 0, 0.8, 0.9), BvTest::pad("2", "", 0.8, 0, 0.8, 0.9)});
    }
    for (const char* net : {"XIN", "XOUT", "SDA", "SCL", "N1", "N2", "N3", "N4"})
        b.nets.push_back({net, "signal", "", 0, 0});
    BvTest::addRatsnest(b);
    return b;
}

// U1 takes its clock CLK from the oscillator X2 in a DIP-4 socket footprint on its right, and four
// debug lines from the dock's connector X301 above it, whose footprint has no connector word.
Board dockBoard() {
    Board b = CopperFixture::board(30, 20);
    const Strings debug = {"SWDIO", "SWCLK", "NRST", "SWO"};
    addIc(b, debug, {"CLK", "", "", ""});
    AIPcbMetrics::Part& x2 = CopperFixture::addPart(
        b, "X2", 24, 10,
        {BvTest::pad("1", "", -3.81, -1.27, 1.6, 1.6), BvTest::pad("2", "GND", -3.81, 1.27, 1.6, 1.6),
         BvTest::pad("3", "CLK", 3.81, 1.27, 1.6, 1.6), BvTest::pad("4", "+3V3", 3.81, -1.27, 1.6, 1.6)});
    x2.footprint = "Package_DIP:DIP-4_W7.62mm_Socket";
    x2.value = "20MHz";
    std::vector<AIPcbMetrics::Pad> dock;
    for (int i = 0; i < 5; ++i)
        dock.push_back(BvTest::pad(std::to_string(i + 1), i < 4 ? debug[static_cast<std::size_t>(i)] : "",
                                   2.54 * (i - 2), 0, 1.7, 1.7));
    CopperFixture::addPart(b, "X301", 8, 4, dock).footprint = "Pomagtor:RD90_LZH0230529-004_DJ-5PIN_PH2_54";
    for (const char* net : {"SWDIO", "SWCLK", "NRST", "SWO", "CLK"}) b.nets.push_back({net, "signal", "", 0, 0});
    b.nets.push_back({"GND", "ground", "", 0, 0});
    b.nets.push_back({"+3V3", "supply", "", 0, 0});
    BvTest::addRatsnest(b);
    return b;
}

AIPcbRules::Rules twoLayers() {
    AIPcbRules::Rules rules = CopperFixture::oneLayer();
    rules.layers.push_back(CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0));
    return rules;
}

// One router call of a run.
struct Call {
    Strings nets;
    double givenS = 0;
    Clock::time_point begun, ended;
};

// The real engines, each router call recorded; with `spendAll` the first (the crystal lines)
// routes and then spends every second it was given, as a router does that cannot join its nets
// in time (the grid router to its overrun).
detail::Engines recorded(std::vector<Call>& calls, bool spendAll) {
    detail::Engines e = detail::engines();
    const auto wrap = [&calls, spendAll](detail::RouteEngine inner, double overrun) -> detail::RouteEngine {
        return [&calls, spendAll, inner, overrun](const Board& b, const AIBoardDefinition::Definition& d,
                                                  const AIPcbRules::Rules& r, const AIPcbRouter::Options& o,
                                                  const AIPcbRouter::Progress& p) {
            const bool first = calls.empty();
            calls.push_back({o.nets, o.timeLimitS, Clock::now(), {}});
            AIPcbRouter::Result out = inner(b, d, r, o, p);
            if (first && spendAll)
                std::this_thread::sleep_until(
                    calls.back().begun +
                    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(overrun * o.timeLimitS)));
            calls.back().ended = Clock::now();
            return out;
        };
    };
    e.routing.grid = wrap(e.routing.grid, detail::kGridOverrun);
    e.routing.second = wrap(e.routing.second, 1);
    return e;
}

// The crystal board laid with the engine ("": the default) under the limit (0: none) through
// the recorded engines.
AIPcbLayout::Proposal laid(const Board& board, const char* engine, double limitS, bool spendAll,
                           std::vector<Call>& calls) {
    nlohmann::json args = {{"stages", "vias, route"}};
    if (*engine != 0) args["engine"] = engine;
    AIPcbLayout::Options o = layoutfix::parsedOptions(args);
    o.router.timeLimitS = limitS;
    return detail::runWith(board, {}, {}, twoLayers(), {}, o, {}, recorded(calls, spendAll));
}

AIPcbLayout::Proposal laid(const char* engine, double limitS, bool spendAll, std::vector<Call>& calls) {
    return laid(crystalBoard(), engine, limitS, spendAll, calls);
}

// The nets the run's circuit reading gives the role "crystal".
Strings crystalNets(const AIPcbLayout::Proposal& p) {
    Strings out;
    for (const auto& [net, role] : p.circuit.netRoles)
        if (role == "crystal") out.push_back(net);
    return out;
}

const char* const kEngines[] = {"grid", ""}; // the grid engine and the default one

// Crystal lines that spend all they are given take their share of the limit, no more: the
// route stage's router is given the rest and joins every other connection, and the route
// seconds count from the crystal lines' start.
TEST(CrystalLines, KeepToTheirShareOfTheRouteLimit) {
    const double limitS = 1.0;
    for (const char* engine : kEngines) {
        SCOPED_TRACE(*engine != 0 ? engine : "default");
        std::vector<Call> calls;
        const AIPcbLayout::Proposal p = laid(engine, limitS, true, calls);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].nets, (Strings{"XIN", "XOUT"}));
        // The stage's router, given most of the limit, not what a spent limit leaves.
        EXPECT_GT(calls[1].givenS, 0.25 * limitS);
        EXPECT_EQ(p.routing.routed, p.routing.connections) << p.routing.summary;
        const routecheck::Report check =
            layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, p.inputBoard), twoLayers());
        EXPECT_EQ(check.openTotal, 0) << check.text();
        EXPECT_TRUE(check.clean()) << check.text();
        // The crystal lines' call and the stage's router calls (the vias stage between them
        // is no routing).
        const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        EXPECT_GE(p.routeSeconds,
                  seconds(calls[0].ended - calls[0].begun) + seconds(calls.back().ended - calls[1].begun));
    }
}

// Under a limit whose tenth is below the least a router call is given (0.01 s, which the grid
// router may run past to twice over), the crystal lines would take more than their share, at
// the smallest limits all of it: the stage's router lays them first with the others. Above it
// their call is held to its share.
TEST(CrystalLines, NeverTakeMoreThanTheirShareOfASmallLimit) {
    struct Row {
        const char* engine;
        double limitS;
        bool crystalCall;
    };
    const Row rows[] = {
        {"grid", 0.02, false}, {"grid", 0.15, false}, {"grid", 0.5, true}, {"", 0.02, false}, {"", 0.15, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(*row.engine != 0 ? row.engine : "default") + " at " + std::to_string(row.limitS));
        std::vector<Call> calls;
        laid(row.engine, row.limitS, false, calls);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].nets == (Strings{"XIN", "XOUT"}), row.crystalCall);
        if (!row.crystalCall) {
            EXPECT_TRUE(calls[0].nets.empty());
            continue;
        }
        const double overrun = *row.engine != 0 ? detail::kGridOverrun : 1;
        EXPECT_LE(calls[0].givenS * overrun, 0.1 * row.limitS + 1e-12);
    }
}

// The pin header X1 carries SDA and SCL to U1, as the crystal Y1 carries XIN and XOUT: only Y1's
// nets are crystal lines; the header's are routed with the others.
TEST(CrystalLines, APinHeaderLetteredXIsNoCrystal) {
    for (const char* engine : kEngines) {
        SCOPED_TRACE(*engine != 0 ? engine : "default");
        std::vector<Call> calls;
        const AIPcbLayout::Proposal p = laid(engine, 0, false, calls);
        EXPECT_EQ(crystalNets(p), (Strings{"XIN", "XOUT"}));
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].nets, (Strings{"XIN", "XOUT"}));
        EXPECT_EQ(p.routing.routed, p.routing.connections) << p.routing.summary;
        for (const auto& c : p.circuit.constraints)
            for (const auto& net : c.nets) EXPECT_TRUE(net != "SDA" && net != "SCL") << c.id;
    }
}

// The oscillator X2, in a socket footprint, is a crystal part and its clock line is laid first; the
// dock's connector X301, lettered X as the oscillator is, carries four lines to U1, more than a
// crystal has: they are routed with the others and no crystal rule names them.
TEST(CrystalLines, AnOscillatorInASocketNotADocksConnector) {
    for (const char* engine : kEngines) {
        SCOPED_TRACE(*engine != 0 ? engine : "default");
        std::vector<Call> calls;
        const AIPcbLayout::Proposal p = laid(dockBoard(), engine, 0, false, calls);
        EXPECT_EQ(crystalNets(p), (Strings{"CLK"}));
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].nets, (Strings{"CLK"}));
        EXPECT_EQ(p.routing.routed, p.routing.connections) << p.routing.summary;
        EXPECT_EQ(p.routing.connections, 5);
        for (const auto& c : p.circuit.constraints)
            for (const auto& net : c.nets) EXPECT_EQ(net, "CLK") << c.id;
    }
}

} // namespace
