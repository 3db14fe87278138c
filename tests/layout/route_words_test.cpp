// What the route stage says of its copper and of what it left open, by the default engine and
// the grid engine: every track laid narrower than its class named in a finding, and each line
// about an open connection true of the board.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "board/geom_basic.h"
#include "layout/copper_fixture.h"
#include "layout/facing_rows.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "route/second_router.h"
#include "support/builders.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

using CopperFixture::outerLayers;

// Both outer layers for signals; a 0.25 mm class over a fab that makes 0.1 mm tracks.
AIPcbRules::Rules twoLayers(double clearance, double fabSpace) {
    AIPcbRules::Rules rules = outerLayers();
    rules.fab.trackMm = 0.1;
    rules.fab.spaceMm = fabSpace;
    rules.classes = {{"Default", 0.25, clearance, 0.6, 0.3}};
    return rules;
}

// A row of 0.3 mm round pads at 0.5 mm pitch, the first at `first` along the part.
Part roundRow(const std::string& ref, double x, double y, double rotation, double halfLength,
              const std::vector<std::string>& nets, double first) {
    Part part = BvTest::part(ref, x, y, -halfLength, -0.8, halfLength, 0.8, rotation);
    for (std::size_t k = 0; k < nets.size(); ++k)
        part.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], first + 0.5 * k, 0, 0.3, 0.3, "circle"));
    return part;
}

Part onePad(const std::string& ref, double x, double y, double rotation, const AIPcbMetrics::Pad& pad) {
    Part part = BvTest::part(ref, x, y, -1.4, -0.7, 1.4, 0.7, rotation);
    part.pads = {pad};
    return part;
}

// The parts' boxes fitted to their pads, and the ratsnest made.
void finish(Board& board) {
    for (Part& part : board.parts) BvTest::fitBox(part);
    BvTest::addRatsnest(board);
}

// The route stage alone with the engine, bounded by a count of cells expanded.
AIPcbLayout::Options routeOptions(const char* engine, int expansions = 200000) {
    std::string error;
    const AIPcbLayout::Options options = AILayoutTool::parseLayoutOptions(
        {{"stages", "route"}, {"engine", engine}, {"route_expansions", expansions}}, error);
    EXPECT_EQ(error, "");
    return options;
}

// The route stage alone with the engine, its copper held to the independent check.
AIPcbLayout::Proposal routeChecked(const Board& board, const AIPcbRules::Rules& rules, const char* engine,
                                   int expansions = 200000, const AIBoardDefinition::Definition& definition = {}) {
    const AIPcbLayout::Proposal p =
        AIPcbLayout::run(board, definition, {}, rules, {}, routeOptions(engine, expansions), {});
    const routecheck::Report check =
        layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge(definition, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    return p;
}

std::string linesOf(const AIPcbLayout::Proposal& p) {
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    return lines;
}

// Each "walled" line of the run held to its net routed alone by the grid engine on the board
// with no track: that finds no way either.
void expectWallsHold(const Board& board, const AIPcbRules::Rules& rules, const AIPcbLayout::Proposal& p) {
    for (const auto& u : p.routing.unjoined) {
        if (u.cause != AIPcbRouter::Cause::Walled) continue;
        AIPcbLayout::Options alone = routeOptions("grid");
        alone.router.nets = {u.net};
        const AIPcbLayout::Proposal q = AIPcbLayout::run(board, {}, {}, rules, {}, alone, {});
        EXPECT_LT(q.routing.routed, q.routing.connections) << u.net << " routes alone: " << linesOf(p);
    }
}

// Each line that says pads, parts, the edge or a keepout leave an end no way held to the second
// router routing the net alone at its class's width on the board with no track: it too leaves
// that end open, finding no way.
void expectBoardWallsHoldOffTheGrid(const Board& board, const AIBoardDefinition::Definition& definition,
                                    const AIPcbRules::Rules& rules, const AIPcbLayout::Proposal& p) {
    Board bare = board;
    bare.traces.clear();
    bare.vias.clear();
    for (const auto& u : p.routing.unjoined) {
        if (u.cause != AIPcbRouter::Cause::Walled || u.detail.rfind("pads, parts, the edge or a keepout", 0) != 0)
            continue;
        AIPcbRouter::Options alone;
        alone.nets = {u.net};
        alone.narrowerProfiles = false;
        alone.expansionLimit = 1000000;
        const AIPcbRouter::Result solo =
            AIRoute::route(bare, AIPcbMetrics::withBoardEdge(definition, bare), rules, alone, {});
        const bool open = std::any_of(solo.unjoined.begin(), solo.unjoined.end(), [&](const auto& v) {
            using AIPcbRouter::Cause;
            return v.end == u.end &&
                   (v.cause == Cause::Walled || v.cause == Cause::Blocked || v.cause == Cause::Enclosed);
        });
        EXPECT_TRUE(open) << u.net << ": " << u.end << " " << u.detail
                          << "\nrouted alone: " << AIPcbRouter::describe(solo);
    }
}

} // namespace

// Two turned rows of round pads wired to each other and to three chips: the default engine's
// repair lays a connection at the fab's width to leave a pin. Every track narrower than its
// class is named in a "narrowed" finding and is no narrower than the fab makes.
TEST(RouteWords, EveryNarrowedTrackIsSaid) {
    Board board = CopperFixture::board(18, 14);
    board.parts = {onePad("U3", 2.15, 11.33, 30, BvTest::pad("1", "N4", -0.5, 0, 0.5, 0.6)),
                   onePad("U4", 3.23, 6.47, 135, BvTest::pad("2", "N2", 0.75, 0, 0.8, 0.9)),
                   roundRow("U5", 14.58, 3.23, 90, 1.9, {"N5", "N7", "N1", "N6", "N4", "N3"}, -1.25),
                   roundRow("U6", 10.29, 2.96, 60, 1.65, {"N4", "N3", "N2", "N5", "N6"}, -1.0),
                   BvTest::part("U7", 5.41, 3.02, -1, -0.5, 1, 0.5, 135)};
    board.parts.back().pads = {BvTest::pad("1", "N7", -0.5, 0, 0.5, 0.6), BvTest::pad("2", "N1", 0.5, 0, 0.5, 0.6)};
    finish(board);
    const AIPcbRules::Rules rules = twoLayers(0.2, 0.127);
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeChecked(board, rules, engine);
        std::string said;
        for (const auto& f : p.routing.findings)
            if (f.code == "router: narrowed to leave a pin") said += f.text + "\n";
        int narrowed = 0;
        for (const auto& t : p.board.traces) {
            if (t.id >= 0 || t.width >= rules.classFor(t.net).trackMm - 1e-9) continue;
            ++narrowed;
            EXPECT_GE(t.width, rules.fab.trackMm - 1e-9) << t.net;
            EXPECT_NE(said.find(t.net), std::string::npos) << t.net << " at " << t.width << " mm; said:\n" << said;
        }
        if (std::string(engine) == "hybrid") {
            EXPECT_GT(narrowed, 0) << "the board no longer narrows a track";
        }
    }
}

namespace {

struct RowPad {
    const char* name;
    const char* net;
    double dx, w, h;
    const char* shape;
};

// A part turned by `rotation` whose pads lie along its own x axis.
Part padsAlong(const std::string& ref, double x, double y, double rotation, const std::vector<RowPad>& pads) {
    Part part = BvTest::part(ref, x, y, -1, -1, 1, 1, rotation);
    for (const RowPad& p : pads) part.pads.push_back(BvTest::pad(p.name, p.net, p.dx, 0, p.w, p.h, p.shape));
    return part;
}

// Whether the text names the net alone, not as a piece of a longer name.
bool namesNet(const std::string& text, const std::string& net) {
    for (std::size_t at = text.find(net); at != std::string::npos; at = text.find(net, at + 1)) {
        const std::size_t end = at + net.size();
        if ((at == 0 || text[at - 1] == ' ') &&
            (end == text.size() || std::string(",; \n").find(text[end]) != std::string::npos))
            return true;
    }
    return false;
}

} // namespace

// Narrow copper a later step took up: the second router's own rip-up laying a net again at its
// class width, a repair round doing so, the grid router's closing check taking a net back. The
// "narrowed" finding names a net only where a track of it narrower than its class is left.
TEST(RouteWords, TheNarrowedFindingNamesTheNetsWithNarrowCopperLeft) {
    struct Case {
        const char* what;
        const char* engine;
        std::map<std::string, std::string> classes;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {"the second router's rip-up",
         "hybrid",
         {{"N7", "Fine"}},
         {padsAlong("U2", 9.625177714129677, 10.946485891570804, 146.1,
                    {{"1", "N0", -0.6, 0.211, 0.981, "roundrect"},
                     {"3", "N3", 0.2, 0.211, 0.981, "roundrect"},
                     {"4", "N5", 0.6, 0.211, 0.981, "roundrect"}}),
          padsAlong("U3", 9.68, 11.54, 48,
                    {{"1", "N8", -1.75, 0.275, 0.822, "rect"},
                     {"2", "N3", -1.25, 0.275, 0.822, "rect"},
                     {"3", "N0", -0.75, 0.275, 0.822, "rect"},
                     {"6", "N7", 0.75, 0.275, 0.822, "rect"},
                     {"7", "N3", 1.25, 0.275, 0.822, "rect"},
                     {"8", "N8", 1.75, 0.275, 0.822, "rect"}}),
          padsAlong("U4", 9.93, 8.64, 135,
                    {{"1", "N7", -0.475, 0.433, 0.743, "roundrect"}, {"2", "N0", 0.475, 0.433, 0.743, "roundrect"}}),
          padsAlong("U5", 11.89, 4.11, 151.1, {{"3", "N0", 0.65, 0.738, 0.947, "rect"}})}},
        {"a repair round",
         "hybrid",
         {{"N0", "Wide"}},
         {padsAlong("U3", 14.68, 7.76, 45, {{"1", "N7", -1.425, 0.422, 0.748, "roundrect"}}),
          padsAlong("U4", 2.26, 5.64, 28.2,
                    {{"2", "N3", -3.125, 0.392, 1.166, "rect"},
                     {"5", "N7", 0.625, 0.392, 1.166, "rect"},
                     {"6", "N3", 1.875, 0.392, 1.166, "rect"},
                     {"8", "N6", 4.375, 0.392, 1.166, "rect"}}),
          padsAlong("U5", 12.73, 11.2, 90.9, {{"2", "N3", 0.625, 0.589, 0.589, "circle"}}),
          padsAlong("U6", 5.9, 4.28, 89.8,
                    {{"2", "N6", -1.875, 0.642, 0.685, "roundrect"},
                     {"5", "N3", 1.875, 0.642, 0.685, "roundrect"},
                     {"6", "N7", 3.125, 0.642, 0.685, "roundrect"}}),
          padsAlong("U7", 12.33, 7.18, 135, {{"3", "N0", -0.95, 0.309, 1.003, "rect"}})}},
        {"the grid router's take-back",
         "grid",
         {{"N2", "Fine"}},
         {padsAlong("U2", 11.59, 8.03, 113.5,
                    {{"5", "N4", 0.6, 0.212, 1.103, "rect"}, {"6", "N2", 1, 0.212, 1.103, "rect"}}),
          padsAlong("U4", 13.82, 7.64, 8.6,
                    {{"7", "N6", 3.125, 0.559, 0.559, "circle"}, {"8", "N5", 4.375, 0.559, 0.559, "circle"}}),
          padsAlong("U7", 10.91, 5.05, 270, {{"5", "N5", 1.2, 0.307, 1.174, "rect"}})}},
    };
    AIPcbRules::Rules rules = twoLayers(0.2, 0.1);
    rules.classes.push_back({"Wide", 0.3, 0.25, 0.6, 0.3});
    rules.classes.push_back({"Fine", 0.2, 0.15, 0.6, 0.3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board = CopperFixture::board(18, 14);
        board.parts = c.parts;
        finish(board);
        rules.assignments = c.classes;
        const AIPcbLayout::Proposal p = routeChecked(board, rules, c.engine);
        std::string said;
        for (const auto& f : p.routing.findings)
            if (f.code == "router: narrowed to leave a pin") said += f.text + "\n";
        std::set<std::string> nets;
        for (const Part& part : board.parts)
            for (const auto& pad : part.pads) nets.insert(pad.net);
        for (const std::string& net : nets) {
            const bool narrow = std::any_of(p.board.traces.begin(), p.board.traces.end(), [&](const Board::Trace& t) {
                return t.id < 0 && t.net == net && t.width < rules.classFor(net).trackMm - 1e-9;
            });
            EXPECT_TRUE(narrow || !namesNet(said, net)) << net << "; said:\n" << said << p.routing.summary;
        }
    }
}

namespace {

// Eight 0.228 mm round pads at 0.404 mm pitch turned with their part, each its own net to a
// connector beside it.
Board padRowToConnector(double turn) {
    Board board = CopperFixture::board(16, 12);
    Part row = BvTest::part("U1", 5, 6, -2, -0.5, 2, 0.5, turn);
    Part connector = BvTest::part("J1", 12, 6, -1, -5, 1, 5);
    for (int k = 0; k < 8; ++k) {
        const std::string net = "S" + std::to_string(k);
        row.pads.push_back(BvTest::pad(std::to_string(k + 1), net, (k - 3.5) * 0.404, 0, 0.228, 0.228, "circle"));
        connector.pads.push_back(BvTest::pad(std::to_string(k + 1), net, 0, k - 3.5, 0.6, 0.6));
    }
    board.parts = {row, connector};
    finish(board);
    return board;
}

} // namespace

// A count budget the second router spends in its first searches: the grid router's pass tries
// every connection after it, and its reasons are what the default engine says, not the spent
// budget of the router before it. A budget too small for either router is named in each line
// it leaves open.
TEST(RouteWords, AnOpenConnectionSaysTheReasonThatHeld) {
    AIPcbRules::Rules rules = twoLayers(0.25, 0.127);
    rules.fab.trackMm = 0.127;
    rules.classes[0].trackMm = 0.3;
    for (const double turn : {0.0, 21.0, 45.0, 90.0}) {
        SCOPED_TRACE(turn);
        const Board board = padRowToConnector(turn);
        for (const char* engine : {"hybrid", "grid"}) {
            SCOPED_TRACE(engine);
            const AIPcbLayout::Proposal p = routeChecked(board, rules, engine);
            EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unjoined.size()), p.routing.connections)
                << linesOf(p);
            for (const auto& u : p.routing.unjoined) EXPECT_NE(u.cause, AIPcbRouter::Cause::Time) << linesOf(p);
        }
    }
    const Board board = padRowToConnector(21);
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        AIPcbRules::Rules loose = rules;
        loose.classes[0] = {"Default", 0.1, 0.127, 0.6, 0.3};
        const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, loose, {}, routeOptions(engine, 40), {});
        ASSERT_FALSE(p.routing.unrouted.empty());
        for (const auto& line : p.routing.unrouted)
            if (line.text.find("(time") != std::string::npos) {
                EXPECT_NE(line.text.find("(time: the count budget"), std::string::npos) << line.text;
            }
    }
}

// A fine-pitch pad whose ways out the first router's tracks of its neighbours close: the
// default engine's grid pass may not call it walled "even with no other track on the board"
// (with no track the net routes alone), and the repair, given a reason it may act on, takes
// those tracks up and joins it. Every "walled" line is held to the net routed alone on the
// board with no track.
TEST(RouteWords, AWayClosedByTracksIsNotCalledWalled) {
    Board board = CopperFixture::board(16, 12);
    Part row = BvTest::part("U1", 5, 9, -2.15, -0.8, 2.15, 0.8, 60);
    for (const auto& [name, net, dx] : std::vector<std::tuple<std::string, std::string, double>>{
             {"3", "N6", -0.5}, {"4", "N4", 0}, {"5", "N2", 0.5}, {"6", "N6", 1.0}})
        row.pads.push_back(BvTest::pad(name, net, dx, 0, 0.28, 0.9, "roundrect"));
    Part chip = BvTest::part("U2", 4, 3.5, -1.6, -1.7, 1.6, 1.7, 60);
    chip.pads = {BvTest::pad("2", "N6", 0.95, 1.1, 0.6, 0.7), BvTest::pad("3", "N2", 0, -1.1, 0.6, 0.7)};
    board.parts = {row, chip, onePad("U5", 12, 5.7, 45, BvTest::pad("2", "N4", 0.5, 0, 0.5, 0.6))};
    finish(board);
    const AIPcbRules::Rules rules = twoLayers(0.2, 0.1);
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeChecked(board, rules, engine);
        EXPECT_EQ(linesOf(p).find("even with no other track"), std::string::npos) << linesOf(p);
        EXPECT_EQ(p.routing.routed, p.routing.connections) << linesOf(p);
        expectWallsHold(board, rules, p);
    }
}

// Three nets laced along one row of oval pads, one of them on to a pad beside it: the second
// router's "walled" (no way in the windows it searched) or spent budget is not what the default
// engine says when its grid pass tried the net after it. No "walled" line whose net routes
// alone on the bare board.
TEST(RouteWords, TheSecondRoutersUnfoundWayGivesWayToTheGridPass) {
    Board board = CopperFixture::board(18, 14);
    Part row = BvTest::part("U5", 3.46, 9.84, -2.15, -0.8, 2.15, 0.8);
    for (const auto& [name, net, dx] : std::vector<std::tuple<std::string, std::string, double>>{
             {"1", "N0", -1.5}, {"2", "N6", -1}, {"3", "N1", -0.5}, {"5", "N6", 0.5}, {"6", "N0", 1}, {"7", "N1", 1.5}})
        row.pads.push_back(BvTest::pad(name, net, dx, 0, 0.28, 0.9, "oval"));
    Part far = BvTest::part("U1", 10.84, 7.06, -3, -3.6, 3, 3.6, 45);
    far.pads = {BvTest::pad("8", "N1", 1.905, -2.7, 0.6, 1.5)};
    board.parts = {far, row};
    finish(board);
    const AIPcbRules::Rules rules = twoLayers(0.2, 0.127);
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeChecked(board, rules, engine);
        expectWallsHold(board, rules, p);
    }
}

// A chip's 0.3 mm pin turned 135 degrees beside its neighbour at 0.5 mm pitch, joined to a
// crystal's pad among small parts: the grid finds no way between them, while the second router,
// routing the net alone on the bare board, leaves the pin along its axis at 45 degrees and joins
// it. No line says pads, parts, the edge or a keepout close the way; one that leaves it open says
// the grid found none. The default engine on a count budget its first router spends, so that the
// grid pass's line is the one it keeps.
TEST(RouteWords, AWayOnlyTheGridMissesIsNotCalledAWallOfTheBoard) {
    struct Placed {
        const char* ref;
        double x, y, turn;
        std::vector<AIPcbMetrics::Pad> pads;
    };
    const auto rr = [](const char* name, const char* net, double dx, double dy, double w, double h) {
        return BvTest::pad(name, net, dx, dy, w, h, "roundrect");
    };
    const std::vector<Placed> bottom = {
        {"U1",
         8.294,
         5.819,
         135,
         {rr("22", "XI", 1.75, -4.1625, 0.3, 1.475), rr("23", "N14", 2.25, -4.1625, 0.3, 1.475),
          rr("24", "N15", 2.75, -4.1625, 0.3, 1.475)}},
        {"Y1",
         8.542,
         12.996,
         135,
         {rr("1", "XI", -0.85, -0.7, 1.2, 1.1), rr("2", "N12", 0.85, -0.7, 1.2, 1.1),
          rr("4", "N13", -0.85, 0.7, 1.2, 1.1)}},
        {"U2", 12.444, 12.919, 135, {rr("8", "N8", 0.625, 0.75, 0.65, 0.25)}},
        {"C28", 10.044, 14.819, 180, {rr("1", "N9", -0.45, 0, 0.4, 0.5), rr("2", "N10", 0.45, 0, 0.4, 0.5)}},
        {"C22", 11.294, 14.069, 225, {rr("2", "N11", 0.675, 0, 0.55, 0.8)}},
        {"C12", 11.094, 11.419, 90, {rr("1", "N16", -0.45, 0, 0.4, 0.5), rr("2", "N17", 0.45, 0, 0.4, 0.5)}}};
    Board board = CopperFixture::board(20, 20);
    for (const Placed& placed : bottom) {
        Part part = BvTest::part(placed.ref, placed.x, placed.y, -0.1, -0.1, 0.1, 0.1, placed.turn);
        part.layer = AIPcbRules::kBCu;
        part.pads = placed.pads;
        board.parts.push_back(part);
    }
    Part header = BvTest::part("J2", 11.394, 11.819, -0.1, -0.1, 0.1, 0.1, 270);
    header.pads = {rr("1", "N1", -1.5, -2, 0.6, 1.55), rr("3", "N3", 0.5, -2, 0.6, 1.55)};
    board.parts.push_back(header);
    finish(board);
    const AIPcbRules::Rules rules = outerLayers();
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p =
            routeChecked(board, rules, engine, std::string(engine) == "hybrid" ? 3000 : 200000);
        EXPECT_EQ(p.routing.routed + static_cast<int>(p.routing.unjoined.size()), p.routing.connections) << linesOf(p);
        expectBoardWallsHoldOffTheGrid(board, {}, rules, p);
        for (const auto& u : p.routing.unjoined)
            if (u.net == "XI") {
                EXPECT_NE(u.detail.find("on the grid"), std::string::npos) << linesOf(p);
            }
    }
}

// Two pads of a net inside a wall of keepouts, the rest of the net outside, on a board that
// holds a track far from them: each may reach the other, but no way reaches the rest of the
// net. Their lines say what was measured, and name no track, since none lies in the way.
TEST(RouteWords, APadNoWayReachesNamesNoTrackThatIsNotInTheWay) {
    Board board = CopperFixture::board(20, 14);
    CopperFixture::addPad(board, "R1", "G", 3, 7, 0.8, 0.8);
    CopperFixture::addPad(board, "R2", "G", 15.4, 7, 0.6, 0.6);
    CopperFixture::addPad(board, "R3", "G", 16.6, 7, 0.6, 0.6);
    CopperFixture::addPad(board, "R4", "H", 3, 2, 0.8, 0.8);
    CopperFixture::addPad(board, "R5", "H", 6, 2, 0.8, 0.8);
    board.traces.push_back(layoutfix::trace("H", {{3, 2}, {6, 2}}));
    BvTest::addRatsnest(board);
    AIBoardDefinition::Definition walls;
    for (const auto& [x0, y0, x1, y1] :
         std::vector<std::array<double, 4>>{{14, 5, 18, 5.4}, {14, 8.6, 18, 9}, {14, 5, 14.4, 9}, {17.6, 5, 18, 9}}) {
        AIBoardDefinition::Keepout k;
        k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        k.noCopper = true;
        walls.keepouts.push_back(k);
    }
    const AIPcbRules::Rules rules = outerLayers();
    for (const char* engine : {"hybrid", "grid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeChecked(board, rules, engine, 200000, walls);
        EXPECT_LT(p.routing.routed, p.routing.connections) << linesOf(p);
        expectBoardWallsHoldOffTheGrid(board, walls, rules, p);
        for (const auto& u : p.routing.unjoined) {
            EXPECT_EQ(u.net, "G") << linesOf(p);
            EXPECT_EQ(u.cause, AIPcbRouter::Cause::Walled) << linesOf(p);
            EXPECT_EQ(u.detail.find("tracks of"), std::string::npos) << linesOf(p);
            EXPECT_EQ(u.detail.find("tracks and vias on the board"), std::string::npos) << linesOf(p);
        }
    }
}

namespace {

// One piece of a net's copper: a track segment, or a via (a segment of no length, layer -1).
struct Copper {
    double ax, ay, bx, by, half;
    int layer;
};

std::vector<Copper> copperOf(const std::vector<Board::Trace>& traces, const std::vector<Board::Via>& vias,
                             const std::string& net) {
    std::vector<Copper> out;
    for (const Board::Trace& t : traces)
        if (t.net == net && t.id < 0)
            for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
                out.push_back({t.points[i].first, t.points[i].second, t.points[i + 1].first, t.points[i + 1].second,
                               t.width / 2, t.layer});
    for (const Board::Via& v : vias)
        if (v.net == net && v.id < 0) out.push_back({v.x, v.y, v.x, v.y, v.size / 2, -1});
    return out;
}

// The least gap, edge to edge, between two lists of copper on a shared layer.
double gapBetween(const std::vector<Copper>& a, const std::vector<Copper>& b) {
    double best = 1e300;
    for (const Copper& p : a)
        for (const Copper& q : b)
            if (p.layer < 0 || q.layer < 0 || p.layer == q.layer)
                best = std::min(best, AIGeom::segmentSegment(p.ax, p.ay, p.bx, p.by, q.ax, q.ay, q.bx, q.by) - p.half -
                                          q.half);
    return best;
}

// The nets a line names between "tracks of " and " took".
std::vector<std::string> tookTheWay(const std::string& detail) {
    std::vector<std::string> names;
    const std::size_t begin = detail.find("tracks of "), end = detail.find(" took");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return names;
    const std::string list = detail.substr(begin + 10, end - begin - 10);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(", ", at), list.size());
        names.push_back(list.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

// The nets a search line names as the copper too near its ways: after "too near those of ",
// "laid before it, of " or "other copper, those of ", to the end of the sentence.
std::vector<std::string> tooNear(const std::string& detail) {
    std::vector<std::string> names;
    for (const std::string key : {"too near those of ", "laid before it, of ", "other copper, those of "}) {
        const std::size_t begin = detail.find(key);
        if (begin == std::string::npos) continue;
        const std::size_t end = std::min(detail.find(';', begin), detail.size());
        const std::string list = detail.substr(begin + key.size(), end - begin - key.size());
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t comma = std::min(list.find(", ", at), list.size());
            names.push_back(list.substr(at, comma - at));
            at = comma + 2;
        }
        break;
    }
    return names;
}

// Each net a "congested" line names (and, with `searchLines`, a search line as the copper too
// near its ways) has copper of the run on the board; on the lines `held` ("net: end") it lies
// within a track and twice the clearance of the end's pad (its disc) or within the clearance of
// the copper the net routed alone on the board with no track takes, by either router.
void expectNamedInTheWay(const Board& board, const AIPcbRules::Rules& rules, const AIPcbLayout::Proposal& p,
                         const std::vector<std::string>& held, bool searchLines = false) {
    Board bare = board;
    bare.traces.clear();
    bare.vias.clear();
    for (const auto& u : p.routing.unjoined) {
        const bool congested = u.cause == AIPcbRouter::Cause::Congested;
        const std::vector<std::string> names =
            congested ? tookTheWay(u.detail)
                      : (searchLines && u.cause == AIPcbRouter::Cause::Search ? tooNear(u.detail)
                                                                              : std::vector<std::string>{});
        if (!congested && names.empty()) continue;
        EXPECT_FALSE(names.empty()) << u.net << ": " << u.end << " " << u.detail;
        for (const std::string& name : names)
            EXPECT_FALSE(copperOf(p.board.traces, p.board.vias, name).empty())
                << name << " has no copper: " << u.net << ": " << u.end << " " << u.detail << "\n"
                << linesOf(p);
        if (std::find(held.begin(), held.end(), u.net + ": " + u.end) == held.end()) continue;
        AIPcbRouter::Options alone;
        alone.nets = {u.net};
        alone.narrowerProfiles = false;
        alone.expansionLimit = 1000000;
        const AIBoardDefinition::Definition edge = AIPcbMetrics::withBoardEdge({}, bare);
        const AIPcbRouter::Result second = AIRoute::route(bare, edge, rules, alone, {});
        const AIPcbRouter::Result grid = AIPcbRouter::route(bare, edge, rules, alone, {});
        std::vector<Copper> ways = copperOf(second.traces, second.vias, u.net);
        for (const Copper& c : copperOf(grid.traces, grid.vias, u.net)) ways.push_back(c);
        std::vector<Copper> pad;
        for (const Part& part : board.parts)
            for (const auto& q : part.pads)
                if (part.ref + "." + q.name == u.end) {
                    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, q);
                    pad.push_back({c.first, c.second, c.first, c.second, std::hypot(q.width, q.height) / 2, -1});
                }
        for (const std::string& name : names) {
            const std::vector<Copper> copper = copperOf(p.board.traces, p.board.vias, name);
            const double gap = std::max(rules.classFor(u.net).clearanceMm, rules.classFor(name).clearanceMm);
            const double width = rules.classFor(u.net).trackMm;
            EXPECT_TRUE(gapBetween(pad, copper) <= width + 2 * gap || gapBetween(ways, copper) <= gap + 1e-6)
                << name << " is not in the way of " << u.net << ": " << u.end << " " << u.detail << "\n"
                << linesOf(p);
        }
    }
}

// A part of pads along its own x axis, its box fitted to them.
Part rowOf(const std::string& ref, double x, double y, double rotation, const std::vector<RowPad>& pads) {
    Part part = BvTest::part(ref, x, y, -0.1, -0.1, 0.1, 0.1, rotation);
    for (const RowPad& q : pads) part.pads.push_back(BvTest::pad(q.name, q.net, q.dx, 0, q.w, q.h, q.shape));
    return part;
}

} // namespace

// "congested: a way exists on an empty board; tracks of … took it" names only nets whose copper
// the run leaves lies near the pad or along the way the net takes alone: on the first board
// the grid router's closing check took N4 back, whose copper the lines of N2 named; on the
// second N4's copper ended far from N5's way; on the third the line of N0's U1.8 named N7, N10
// and N12, measured along a way of the search that N0 routed alone does not take. The nets truly
// in the way are still named.
TEST(RouteWords, ACongestedLineNamesOnlyNetsWhoseCopperIsInTheWay) {
    struct Case {
        const char* what;
        double w, h, fabSpace;
        std::vector<std::string> held; // the grid engine's lines held to the net routed alone
        std::map<std::string, std::string> classes;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {"a named net taken back",
         14.535,
         10.321,
         0.1,
         {"N2: U4.3", "N2: U4.4", "N2: U4.6"},
         {{"N0", "Wide"}, {"N3", "Fine"}, {"N5", "Wide"}, {"N7", "Fine"}},
         {rowOf("U1", 1.5597, 5.8502, 90,
                {{"1", "N7", -1.2, 0.3877, 0.8508, "rect"}, {"3", "N7", 0.4, 0.3877, 0.8508, "rect"}}),
          rowOf("U2", 3.0230, 3.4764, 180,
                {{"1", "N7", -2, 0.3257, 0.8002, "oval"},
                 {"2", "N1", -1.5, 0.3257, 0.8002, "oval"},
                 {"3", "N1", -1, 0.3257, 0.8002, "oval"},
                 {"4", "N6", -0.5, 0.3257, 0.8002, "oval"},
                 {"5", "N2", 0, 0.3257, 0.8002, "oval"},
                 {"6", "N0", 0.5, 0.3257, 0.8002, "oval"},
                 {"7", "N0", 1, 0.3257, 0.8002, "oval"},
                 {"9", "N1", 2, 0.3257, 0.8002, "oval"}}),
          rowOf("U3", 11.4214, 4.6741, 0,
                {{"1", "N6", -0.25, 0.2706, 0.2706, "circle"}, {"2", "N1", 0.25, 0.2706, 0.2706, "circle"}}),
          rowOf("U4", 8.6469, 6.0777, 97.5173,
                {{"2", "N5", -1.75, 0.2415, 0.2415, "circle"},
                 {"3", "N2", -1.25, 0.2415, 0.2415, "circle"},
                 {"4", "N2", -0.75, 0.2415, 0.2415, "circle"},
                 {"5", "N3", -0.25, 0.2415, 0.2415, "circle"},
                 {"6", "N2", 0.25, 0.2415, 0.2415, "circle"},
                 {"7", "N4", 0.75, 0.2415, 0.2415, "circle"},
                 {"8", "N1", 1.25, 0.2415, 0.2415, "circle"},
                 {"9", "N3", 1.75, 0.2415, 0.2415, "circle"}}),
          rowOf("U5", 3.3452, 6.6860, 60,
                {{"2", "N4", -1.3, 0.3775, 0.3775, "circle"},
                 {"3", "N1", -0.65, 0.3775, 0.3775, "circle"},
                 {"4", "N3", 0, 0.3775, 0.3775, "circle"},
                 {"5", "N6", 0.65, 0.3775, 0.3775, "circle"},
                 {"6", "N3", 1.3, 0.3775, 0.3775, "circle"},
                 {"7", "N1", 1.95, 0.3775, 0.3775, "circle"}}),
          rowOf("U6", 4.8754, 1.6038, 90, {{"1", "N3", 0, 0.2234, 0.9598, "roundrect"}}),
          rowOf("U7", 7.9679, 1.6184, 12.142,
                {{"3", "N7", -1, 0.2424, 0.5423, "oval"},
                 {"4", "N1", -0.5, 0.2424, 0.5423, "oval"},
                 {"5", "N5", 0, 0.2424, 0.5423, "oval"},
                 {"6", "N3", 0.5, 0.2424, 0.5423, "oval"},
                 {"7", "N2", 1, 0.2424, 0.5423, "oval"},
                 {"8", "N6", 1.5, 0.2424, 0.5423, "oval"},
                 {"9", "N6", 2, 0.2424, 0.5423, "oval"}}),
          rowOf("U8", 9.7506, 3.5515, 180,
                {{"1", "N7", -3.575, 0.2927, 0.2927, "circle"},
                 {"3", "N2", -2.275, 0.2927, 0.2927, "circle"},
                 {"5", "N3", -0.975, 0.2927, 0.2927, "circle"},
                 {"6", "N7", -0.325, 0.2927, 0.2927, "circle"},
                 {"7", "N1", 0.325, 0.2927, 0.2927, "circle"},
                 {"8", "N6", 0.975, 0.2927, 0.2927, "circle"},
                 {"9", "N4", 1.625, 0.2927, 0.2927, "circle"},
                 {"10", "N3", 2.275, 0.2927, 0.2927, "circle"},
                 {"11", "N5", 2.925, 0.2927, 0.2927, "circle"},
                 {"12", "N6", 3.575, 0.2927, 0.2927, "circle"}})}},
        {"a named net far from the way",
         10.260790451614907,
         11.649398610457405,
         0.127,
         {"N5: U3.4"},
         {{"N1", "Fine"}, {"N3", "Fine"}, {"N4", "Fine"}, {"N5", "Wide"}, {"N9", "Wide"}},
         {rowOf("U1", 6.626121745934438, 8.524640456074483, 45.0,
                {{"3", "N1", -1.625, 0.2958567503725034, 0.5998522487971931, "rect"},
                 {"4", "N9", -0.9750000000000001, 0.2958567503725034, 0.5998522487971931, "rect"},
                 {"5", "N0", -0.325, 0.2958567503725034, 0.5998522487971931, "rect"},
                 {"7", "N2", 0.9750000000000001, 0.2958567503725034, 0.5998522487971931, "rect"},
                 {"8", "N5", 1.625, 0.2958567503725034, 0.5998522487971931, "rect"},
                 {"9", "N5", 2.275, 0.2958567503725034, 0.5998522487971931, "rect"},
                 {"10", "N10", 2.9250000000000003, 0.2958567503725034, 0.5998522487971931, "rect"}}),
          rowOf("U2", 6.539891296075494, 6.41025330315206, 45.0,
                {{"1", "N1", 0.0, 0.26024668248246263, 0.26024668248246263, "circle"}}),
          rowOf("U3", 2.277367057041228, 9.051149636689694, 45.0,
                {{"1", "N9", -1.2000000000000002, 0.3816187979213461, 0.3816187979213461, "circle"},
                 {"2", "N8", -0.4, 0.3816187979213461, 0.3816187979213461, "circle"},
                 {"3", "N7", 0.4, 0.3816187979213461, 0.3816187979213461, "circle"},
                 {"4", "N5", 1.2000000000000002, 0.3816187979213461, 0.3816187979213461, "circle"}}),
          rowOf("U4", 2.722599322270944, 1.9342100862548597, 60.0,
                {{"1", "N8", 0.0, 0.3816812818581625, 0.880979137700586, "oval"}}),
          rowOf("U5", 4.397934186474828, 3.2299932863978285, 0.0,
                {{"1", "N1", -3.575, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"2", "N4", -2.9250000000000003, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"3", "N7", -2.275, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"4", "N10", -1.625, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"6", "N2", -0.325, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"7", "N10", 0.325, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"9", "N7", 1.625, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"10", "N7", 2.275, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"11", "N11", 2.9250000000000003, 0.3026850714348585, 0.3655151787831609, "oval"},
                 {"12", "N5", 3.575, 0.3026850714348585, 0.3655151787831609, "oval"}}),
          rowOf("U6", 5.03404634705713, 1.8067463003346513, 174.07571697923706,
                {{"1", "N2", -0.4, 0.3604046027574422, 0.9639629081620389, "rect"},
                 {"2", "N3", 0.4, 0.3604046027574422, 0.9639629081620389, "rect"}}),
          rowOf("U7", 5.38908907366176, 4.935280193016313, 104.45614691897894,
                {{"1", "N7", 0.0, 0.3216886067520064, 0.9996626585786264, "roundrect"}}),
          rowOf("U8", 7.975669540298515, 1.8194861039194983, 97.26998979179199,
                {{"1", "N1", -0.4, 0.19458516896081252, 0.9548263667136514, "rect"},
                 {"2", "N6", 0.0, 0.19458516896081252, 0.9548263667136514, "rect"}}),
          rowOf("U9", 3.758123141868246, 5.3342910055873265, 90.0,
                {{"1", "N4", -1.25, 0.3254102256746732, 1.161744552053777, "rect"},
                 {"5", "N9", 0.75, 0.3254102256746732, 1.161744552053777, "rect"},
                 {"6", "N7", 1.25, 0.3254102256746732, 1.161744552053777, "rect"}}),
          rowOf("U10", 1.9488181542165892, 7.1137262104944545, 90.0,
                {{"2", "N0", -1.0, 0.20125752830050747, 1.0538986950839178, "rect"},
                 {"4", "N7", -0.2, 0.20125752830050747, 1.0538986950839178, "rect"}}),
          rowOf("U11", 4.560219140300822, 8.42791359465178, 270.0,
                {{"2", "N2", -0.4, 0.20126300950644965, 0.20126300950644965, "circle"},
                 {"3", "N4", 0.0, 0.20126300950644965, 0.20126300950644965, "circle"},
                 {"4", "N3", 0.4, 0.20126300950644965, 0.20126300950644965, "circle"},
                 {"5", "N11", 0.8, 0.20126300950644965, 0.20126300950644965, "circle"}})}},
        {"a named net off the way the net takes alone",
         11.6736,
         10.4067,
         0.1,
         {"N0: U1.8"},
         {{"N12", "Wide"}, {"N13", "Wide"}, {"N6", "Fine"}},
         {rowOf("U1", 4.77441, 5.90693, 60,
                {{"1", "N12", -2.5, 0.295638, 0.472178, "oval"},
                 {"2", "N7", -2, 0.295638, 0.472178, "oval"},
                 {"3", "N12", -1.5, 0.295638, 0.472178, "oval"},
                 {"6", "N9", 0, 0.295638, 0.472178, "oval"},
                 {"7", "N9", 0.5, 0.295638, 0.472178, "oval"},
                 {"8", "N0", 1, 0.295638, 0.472178, "oval"},
                 {"9", "N5", 1.5, 0.295638, 0.472178, "oval"},
                 {"10", "N11", 2, 0.295638, 0.472178, "oval"},
                 {"11", "N8", 2.5, 0.295638, 0.472178, "oval"}}),
          rowOf("U2", 8.03337, 3.53215, 135,
                {{"2", "N4", -2.6, 0.317562, 0.317562, "circle"},
                 {"3", "N1", -1.95, 0.317562, 0.317562, "circle"},
                 {"4", "N2", -1.3, 0.317562, 0.317562, "circle"},
                 {"5", "N10", -0.65, 0.317562, 0.317562, "circle"},
                 {"7", "N1", 0.65, 0.317562, 0.317562, "circle"},
                 {"8", "N10", 1.3, 0.317562, 0.317562, "circle"},
                 {"9", "N12", 1.95, 0.317562, 0.317562, "circle"},
                 {"10", "N8", 2.6, 0.317562, 0.317562, "circle"},
                 {"11", "N11", 3.25, 0.317562, 0.317562, "circle"}}),
          rowOf("U3", 7.60141, 7.86268, 270,
                {{"1", "N12", -1.2, 0.367932, 1.015, "oval"},
                 {"2", "N2", -0.4, 0.367932, 1.015, "oval"},
                 {"3", "N12", 0.4, 0.367932, 1.015, "oval"},
                 {"4", "N0", 1.2, 0.367932, 1.015, "oval"}}),
          rowOf("U4", 4.09783, 7.86476, 30,
                {{"1", "N8", -0.8, 0.197478, 0.197478, "circle"},
                 {"2", "N8", -0.4, 0.197478, 0.197478, "circle"},
                 {"4", "N5", 0.4, 0.197478, 0.197478, "circle"},
                 {"5", "N3", 0.8, 0.197478, 0.197478, "circle"}}),
          rowOf("U5", 2.95155, 2.15548, 14.5542,
                {{"1", "N6", -1.8, 0.202766, 0.79203, "rect"},
                 {"2", "N1", -1.4, 0.202766, 0.79203, "rect"},
                 {"3", "N0", -1, 0.202766, 0.79203, "rect"},
                 {"4", "N1", -0.6, 0.202766, 0.79203, "rect"},
                 {"5", "N10", -0.2, 0.202766, 0.79203, "rect"},
                 {"6", "N11", 0.2, 0.202766, 0.79203, "rect"},
                 {"7", "N5", 0.6, 0.202766, 0.79203, "rect"},
                 {"8", "N7", 1, 0.202766, 0.79203, "rect"},
                 {"9", "N7", 1.4, 0.202766, 0.79203, "rect"},
                 {"10", "N4", 1.8, 0.202766, 0.79203, "rect"}}),
          rowOf("U6", 4.64791, 6.2, 0, {{"1", "N7", -1.2, 0.359202, 0.812696, "roundrect"}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board board = CopperFixture::board(c.w, c.h);
        board.parts = c.parts;
        finish(board);
        AIPcbRules::Rules rules = twoLayers(0.2, c.fabSpace);
        rules.classes.push_back({"Wide", 0.3, 0.25, 0.6, 0.3});
        rules.classes.push_back({"Fine", 0.2, 0.15, 0.6, 0.3});
        rules.assignments = c.classes;
        for (const char* engine : {"hybrid", "grid"}) {
            SCOPED_TRACE(engine);
            const AIPcbLayout::Proposal p = routeChecked(board, rules, engine);
            const bool grid = std::string(engine) == "grid";
            expectNamedInTheWay(board, rules, p, grid ? c.held : std::vector<std::string>{});
        }
    }
}

// A net of three pads, PA and PB joined by its copper already on the board: routed alone, the net
// joins PA to PB straight across Y's track, far from its open pad PC.1, which X's track walls off.
// The line of PC.1 names X alone: only the copper that joins that end into the rest of the net
// is measured, not the net's other joins.
TEST(RouteWords, ALineOfANetOfThreePadsNamesOnlyTheCopperInTheWayOfItsEnd) {
    Board board = CopperFixture::board(60, 30);
    CopperFixture::addPad(board, "PA", "N", 0.6, 15);
    CopperFixture::addPad(board, "PB", "N", 25, 15);
    CopperFixture::addPad(board, "PC", "N", 59.4, 15);
    CopperFixture::addPad(board, "X1", "X", 40, 0.6);
    CopperFixture::addPad(board, "X2", "X", 40, 29.4);
    CopperFixture::addPad(board, "Y1", "Y", 15, 5);
    CopperFixture::addPad(board, "Y2", "Y", 15, 24);
    Board::Trace round;
    round.net = "N";
    round.layer = 0;
    round.width = 0.25;
    round.id = -1;
    round.points = {{0.6, 15}, {10, 15}, {10, 27}, {20, 27}, {20, 15}, {25, 15}};
    board.traces.push_back(round);
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = CopperFixture::oneLayer();
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        AIPcbLayout::Options options = routeOptions(engine, 1000000);
        options.router.firstNets = {"X", "Y"};
        const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
        const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
        EXPECT_TRUE(check.breaches.empty()) << check.text();
        EXPECT_FALSE(copperOf(p.board.traces, p.board.vias, "Y").empty()) << linesOf(p);
        EXPECT_EQ(linesOf(p), "N: PC.1 not joined (congested: a way exists on an empty board; tracks of X took it)\n");
    }
}

// A search line of the grid engine that names the nets whose tracks came too near the ways out
// of its pads is said again after the closing check as the congested lines are: N12's line on
// U2.7 named N2, whose copper the run leaves far from the pad and from the way N12 takes alone.
TEST(RouteWords, ASearchLineNamesOnlyNetsWhoseCopperIsInTheWay) {
    Board board = CopperFixture::board(10.0468, 10.8233);
    board.parts = {
        rowOf("U1", 3.84747, 5.82319, 135,
              {{"1", "N0", -2.925, 0.373339, 0.373339, "circle"},
               {"3", "N4", -1.625, 0.373339, 0.373339, "circle"},
               {"4", "N4", -0.975, 0.373339, 0.373339, "circle"},
               {"5", "N11", -0.325, 0.373339, 0.373339, "circle"},
               {"7", "N10", 0.975, 0.373339, 0.373339, "circle"},
               {"8", "N2", 1.625, 0.373339, 0.373339, "circle"},
               {"9", "N1", 2.275, 0.373339, 0.373339, "circle"},
               {"10", "N0", 2.925, 0.373339, 0.373339, "circle"}}),
        rowOf("U2", 6.81585, 6.11416, 270,
              {{"1", "N3", -3.575, 0.277326, 0.277326, "circle"},
               {"2", "N4", -2.925, 0.277326, 0.277326, "circle"},
               {"3", "N11", -2.275, 0.277326, 0.277326, "circle"},
               {"4", "N4", -1.625, 0.277326, 0.277326, "circle"},
               {"5", "N1", -0.975, 0.277326, 0.277326, "circle"},
               {"7", "N12", 0.325, 0.277326, 0.277326, "circle"},
               {"8", "N1", 0.975, 0.277326, 0.277326, "circle"},
               {"9", "N3", 1.625, 0.277326, 0.277326, "circle"},
               {"12", "N5", 3.575, 0.277326, 0.277326, "circle"}}),
        rowOf("U3", 2.26219, 2.23706, 19.9564,
              {{"3", "N10", -1.25, 0.359296, 0.359296, "circle"},
               {"4", "N6", -0.75, 0.359296, 0.359296, "circle"},
               {"5", "N7", -0.25, 0.359296, 0.359296, "circle"},
               {"7", "N0", 0.75, 0.359296, 0.359296, "circle"},
               {"8", "N8", 1.25, 0.359296, 0.359296, "circle"},
               {"9", "N2", 1.75, 0.359296, 0.359296, "circle"},
               {"10", "N12", 2.25, 0.359296, 0.359296, "circle"}}),
        rowOf("U4", 5.61995, 8.05715, 82.5599,
              {{"1", "N3", -0.8, 0.260888, 0.908575, "rect"},
               {"2", "N1", -0.4, 0.260888, 0.908575, "rect"},
               {"3", "N7", 0, 0.260888, 0.908575, "rect"},
               {"5", "N3", 0.8, 0.260888, 0.908575, "rect"}}),
        rowOf("U5", 8.06973, 8.09912, 139.463,
              {{"1", "N6", -0.2, 0.190367, 0.555875, "roundrect"}, {"2", "N3", 0.2, 0.190367, 0.555875, "roundrect"}})};
    finish(board);
    AIPcbRules::Rules rules = twoLayers(0.2, 0.127);
    rules.classes.push_back({"Wide", 0.3, 0.25, 0.6, 0.3});
    rules.classes.push_back({"Fine", 0.2, 0.15, 0.6, 0.3});
    rules.assignments = {{"N11", "Fine"}, {"N5", "Fine"}, {"N9", "Fine"}};
    const AIPcbLayout::Proposal p = routeChecked(board, rules, "grid");
    const auto line = std::find_if(p.routing.unjoined.begin(), p.routing.unjoined.end(),
                                   [](const auto& u) { return u.net == "N12" && u.end == "U2.7"; });
    ASSERT_NE(line, p.routing.unjoined.end()) << linesOf(p);
    EXPECT_FALSE(tooNear(line->detail).empty()) << linesOf(p);
    expectNamedInTheWay(board, rules, p, {"N12: U2.7"}, true);
}

// The default engine's repair lays other nets again after its grid pass wrote a congested line,
// and may leave the copper that line named far from the way: the line is said again from the
// copper the run delivers, and names only nets whose copper lies near the pad or along the way
// the net takes alone. The router's unrouted finding says the line as it now reads.
TEST(RouteWords, TheDefaultEnginesCongestedLineNamesTheCopperItLeaves) {
    Board board = CopperFixture::board(18, 14);
    board.parts = {rowOf("U1", 5.477, 6.1975, 60,
                         {{"2", "N8", -1.425, 0.4978, 0.6144, "oval"},
                          {"3", "N4", -0.475, 0.4978, 0.6144, "oval"},
                          {"4", "N6", 0.475, 0.4978, 0.6144, "oval"},
                          {"5", "N10", 1.425, 0.4978, 0.6144, "oval"}}),
                   rowOf("U2", 8.153, 9.8108, 245.8,
                         {{"3", "N4", -0.975, 0.3499, 0.3499, "circle"},
                          {"4", "N5", -0.325, 0.3499, 0.3499, "circle"},
                          {"5", "N8", 0.325, 0.3499, 0.3499, "circle"},
                          {"6", "N11", 0.975, 0.3499, 0.3499, "circle"}}),
                   rowOf("U3", 10.7569, 5.0361, 329,
                         {{"1", "N9", -2.375, 0.534, 1.0749, "oval"},
                          {"2", "N1", -1.425, 0.534, 1.0749, "oval"},
                          {"3", "N1", -0.475, 0.534, 1.0749, "oval"},
                          {"4", "N0", 0.475, 0.534, 1.0749, "oval"},
                          {"5", "N11", 1.425, 0.534, 1.0749, "oval"},
                          {"6", "N2", 2.375, 0.534, 1.0749, "oval"}}),
                   rowOf("U4", 5.1676, 11.3921, 180,
                         {{"3", "N1", -0.75, 0.22, 0.22, "circle"},
                          {"4", "N3", -0.25, 0.22, 0.22, "circle"},
                          {"5", "N10", 0.25, 0.22, 0.22, "circle"},
                          {"6", "N2", 0.75, 0.22, 0.22, "circle"}}),
                   rowOf("U11", 4.4071, 2.7579, 224.5,
                         {{"2", "N4", -0.6, 0.2407, 0.2407, "circle"},
                          {"3", "N3", -0.2, 0.2407, 0.2407, "circle"},
                          {"4", "N5", 0.2, 0.2407, 0.2407, "circle"},
                          {"5", "N5", 0.6, 0.2407, 0.2407, "circle"}}),
                   rowOf("U12", 2.5522, 9.3243, 0,
                         {{"3", "N9", -0.25, 0.222, 0.222, "circle"},
                          {"4", "N0", 0.25, 0.222, 0.222, "circle"},
                          {"5", "N7", 0.75, 0.222, 0.222, "circle"}})};
    finish(board);
    AIPcbRules::Rules rules = twoLayers(0.2, 0.127);
    rules.classes.push_back({"Wide", 0.3, 0.25, 0.6, 0.3});
    rules.classes.push_back({"Fine", 0.2, 0.15, 0.6, 0.3});
    rules.assignments = {{"N9", "Fine"}};
    const AIPcbLayout::Proposal p = routeChecked(board, rules, "hybrid");
    const auto line = std::find_if(p.routing.unrouted.begin(), p.routing.unrouted.end(),
                                   [](const auto& l) { return l.text.rfind("N2: U3.6 not joined", 0) == 0; });
    ASSERT_NE(line, p.routing.unrouted.end()) << linesOf(p);
    expectNamedInTheWay(board, rules, p, {"N2: U3.6"});
    const auto finding = std::find_if(p.routing.findings.begin(), p.routing.findings.end(),
                                      [](const auto& f) { return f.code == "router: unrouted"; });
    ASSERT_NE(finding, p.routing.findings.end());
    EXPECT_NE(finding->text.find(line->text), std::string::npos) << finding->text << "\n" << linesOf(p);
}

using layoutfix::FacingRows;
using layoutfix::facingRows;

// The words of a run are those of the copper it delivers, after the closing check's take-backs
// and the dead ends taken off, by either engine: a congested line names no net whose copper
// was taken back after the router wrote it (on the first board, the grid engine's line of
// LANE0_N named LANE1_P and LANE1_N, taken back), nor one whose copper lies off the way (on
// the second, the default engine's line in the second router's words, "tracks of LANE1_P took
// the way", of LANE1_N's U2.6: LANE1_P's copper 0.25 mm from the way against a clearance of
// 0.2 mm), and the "narrowed" finding names no net whose narrower track was taken off (on the
// second, the default engine's).
TEST(RouteWords, TheWordsOfARunAreThoseOfTheCopperItDelivers) {
    const FacingRows boards[] = {
        {13,
         10.564039463241468,
         0.28448662509425005,
         0.9283352605848163,
         6.5,
         3.130396830663865,
         6.0748072162424434,
         7.4336426325776026,
         {3, 7, 5, 0, 8, 4, 1, 9, 2, 6}},
        {15.5,
         10.562953616510313,
         0.27222393580592608,
         0.95658463580494668,
         7.75,
         4.0210076507402688,
         8.7325416730599503,
         6.5419459657700445,
         {9, 4, 2, 5, 11, 3, 14, 12, 1, 0, 7, 10, 13, 8, 6}},
    };
    AIPcbRules::Rules rules = outerLayers();
    rules.layers[0].direction = 'h';
    rules.layers[1].direction = 'v';
    rules.fab.trackMm = 0.1;
    rules.fab.spaceMm = 0.1;
    rules.classes = {AIPcbRules::NetClass()};
    for (const FacingRows& f : boards)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::to_string(f.order.size()) + " pads a row, " + engine);
            const Board board = facingRows(f);
            AIBoardDefinition::Definition definition;
            definition.hasOutline = true;
            definition.outline = {{0, 0}, {f.w, 0}, {f.w, f.h}, {0, f.h}};
            const AIPcbLayout::Proposal p = routeChecked(board, rules, engine, 200000, definition);
            std::vector<std::string> all;
            for (const auto& u : p.routing.unjoined) all.push_back(u.net + ": " + u.end);
            expectNamedInTheWay(board, rules, p, all);
            for (const std::string& net : p.routing.narrowed)
                EXPECT_TRUE(std::any_of(p.board.traces.begin(), p.board.traces.end(),
                                        [&](const Board::Trace& t) {
                                            return t.id < 0 && t.net == net && t.width < rules.classFor(net).trackMm;
                                        }))
                    << net << " is named narrowed with no narrower track left";
        }
}

// A part off the board (a placer parked it) breaks no count: each connection of its pads has
// its record, by either engine, so that connections = routed + records; on the second board
// the parked part holds the only connection left to route.
TEST(RouteWords, EachPadOfAPartOffTheBoardHasItsRecord) {
    for (const bool alone : {false, true})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(alone ? "its net's only other pad on the board, " : "among others, ") + engine);
            Board board = CopperFixture::board(20, 10);
            CopperFixture::addPart(board, "J1", 3, 5,
                                   {BvTest::pad("1", "A", 0, -1, 1, 1), BvTest::pad("2", "B", 0, 1, 1, 1)});
            if (!alone)
                CopperFixture::addPart(board, "J2", 17, 5,
                                       {BvTest::pad("1", "A", 0, -1, 1, 1), BvTest::pad("2", "B", 0, 1, 1, 1)});
            CopperFixture::addPart(board, "U9", 40, 5,
                                   {BvTest::pad("1", "A", 0, -1, 1, 1), BvTest::pad("2", "B", 0, 1, 1, 1)});
            finish(board);
            const AIPcbLayout::Proposal p = routeChecked(board, outerLayers(), engine);
            std::set<std::string> ends;
            for (const auto& u : p.routing.unjoined) {
                EXPECT_FALSE(u.end.empty()) << u.net << ": " << u.detail;
                ends.insert(u.end);
            }
            EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size()))
                << linesOf(p);
            EXPECT_EQ(ends.size(), p.routing.unjoined.size()) << linesOf(p);
            EXPECT_EQ(p.routing.routed, alone ? 0 : 2) << linesOf(p);
        }
}

// A net whose other pads all lie on a part off the board (a placer parked it) is recorded as
// those ends' ("outside"), by either engine, with no search spent on it: the default engine
// spent its whole count on J1.2 and said the count ran out. Either order of the parts.
TEST(RouteWords, EndsOffTheBoardAreRecordedAsOutsideWithNoSearch) {
    const int count = 20000;
    for (const bool parkedFirst : {false, true})
        for (const char* engine : {"hybrid", "grid"}) {
            SCOPED_TRACE(std::string(parkedFirst ? "the parked part first, " : "the parked part last, ") + engine);
            Board board = CopperFixture::board(20, 10);
            const auto park = [&] {
                CopperFixture::addPart(board, "U9", 40, 5,
                                       {BvTest::pad("1", "B", 0, -1, 1, 1), BvTest::pad("2", "B", 0, 1, 1, 1)});
            };
            if (parkedFirst) park();
            CopperFixture::addPart(board, "J1", 3, 5,
                                   {BvTest::pad("1", "A", 0, -1, 1, 1), BvTest::pad("2", "B", 0, 1, 1, 1)});
            CopperFixture::addPart(board, "J2", 17, 5, {BvTest::pad("1", "A", 0, -1, 1, 1)});
            if (!parkedFirst) park();
            finish(board);
            const AIPcbLayout::Proposal p = routeChecked(board, outerLayers(), engine, count);
            EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size()))
                << linesOf(p);
            EXPECT_EQ(p.routing.routed, 1) << linesOf(p);
            EXPECT_LT(p.routing.expanded, count) << linesOf(p);
            std::set<std::string> ends;
            for (const auto& u : p.routing.unjoined) {
                EXPECT_EQ(u.net, "B");
                EXPECT_EQ(u.cause, AIPcbRouter::Cause::Outside) << u.end << ": " << u.detail;
                EXPECT_EQ(u.detail, u.end + " lies outside the board: nothing to route from");
                ends.insert(u.end);
            }
            EXPECT_EQ(ends, (std::set<std::string>{"U9.1", "U9.2"})) << linesOf(p);
        }
}
