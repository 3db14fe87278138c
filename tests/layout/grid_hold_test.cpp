// Copper the grid router lays is held, as it is laid, to the clearance and the rule areas its
// closing check measures: through the pipeline, by both engines, no net it joined is taken back
// for copper laid too near, and the independent check finds no breach.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "support/builders.h"

namespace {

AIPcbMetrics::Part& addPart(AIPcbMetrics::Board& board, const std::string& ref, double x, double y, double rotation,
                            std::vector<AIPcbMetrics::Pad> pads) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -0.2, -0.2, 0.2, 0.2, rotation);
    part.pads = std::move(pads);
    BvTest::fitBox(part);
    board.parts.push_back(std::move(part));
    return board.parts.back();
}

// Both outer layers, 0.2 mm tracks at 0.15 mm.
AIPcbRules::Rules fineRules() {
    AIPcbRules::Rules rules;
    for (const int id : {0, AIPcbRules::kBCu}) rules.layers.push_back(CopperFixture::layer(id, 0));
    rules.classes = {{"Default", 0.2, 0.15, 0.6, 0.3}};
    return rules;
}

using layoutfix::routeStage;

struct Held {
    routecheck::Report check;
    std::string lines;
};

// The run held to the independent check: no breach, no net taken back, every connection
// counted joined or named by a record.
Held expectHeld(const AIPcbLayout::Proposal& p, const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    Held held{layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules), {}};
    for (const auto& line : p.routing.unrouted) held.lines += line.text + "\n";
    EXPECT_TRUE(held.check.breaches.empty()) << held.check.text();
    int named = 0;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) {
        EXPECT_FALSE(u.end.empty()) << u.net << " taken back\n" << held.lines;
        named += u.end.empty() ? 0 : 1;
    }
    EXPECT_EQ(p.routing.routed + named, p.routing.connections) << held.lines;
    EXPECT_EQ(held.check.openTotal, named) << held.check.text() << held.lines;
    return held;
}

// Two rows of sixteen w x h pads at 0.5 mm, unnamed, their centres at y = -dy and dy.
std::pair<std::vector<AIPcbMetrics::Pad>, std::vector<AIPcbMetrics::Pad>> facingRows(double dy, double w, double h) {
    std::vector<AIPcbMetrics::Pad> rowA, rowB;
    for (int i = 0; i < 16; ++i) {
        const double x = (i - 7.5) * 0.5;
        rowA.push_back(BvTest::pad(std::to_string(i + 1), "", x, -dy, w, h));
        rowB.push_back(BvTest::pad(std::to_string(i + 1), "", x, dy, w, h));
    }
    return {rowA, rowB};
}

// Three two-pad parts at the board's corners, turned, whose nets cross the rows' channel.
void addCrossingParts(AIPcbMetrics::Board& board) {
    addPart(board, "C1", 2.5, 2.5, 135,
            {BvTest::pad("1", "N8", -0.5, 0, 0.5, 0.6), BvTest::pad("2", "N1", 0.5, 0, 0.5, 0.6)});
    addPart(board, "C2", 15.5, 2.5, 90,
            {BvTest::pad("1", "N9", -0.5, 0, 0.5, 0.6), BvTest::pad("2", "N7", 0.5, 0, 0.5, 0.6)});
    addPart(board, "C3", 2.5, 11.5, 60,
            {BvTest::pad("1", "N13", -0.5, 0, 0.5, 0.6), BvTest::pad("2", "N1", 0.5, 0, 0.5, 0.6)});
}

// The fine rules at 0.127 mm clearance, the fab's least track 0.1 mm.
AIPcbRules::Rules channelRules() {
    AIPcbRules::Rules rules = fineRules();
    rules.classes = {{"Default", 0.2, 0.127, 0.6, 0.3}};
    rules.fab.trackMm = 0.1;
    return rules;
}

} // namespace

// The pair LANE1_P / LANE1_N laid from U1 to U2, and a pad of LANE1_N, 0.6 x 0.3 mm at 45
// degrees, just off the lane: its way to the lane passes beside LANE1_P's track, which the
// grid alone would let it come too near.
TEST(GridHold, APadBesideAPairLaneJoinsTheLane) {
    AIPcbMetrics::Board board = CopperFixture::board(16, 10);
    for (const auto& [ref, x] : {std::pair<const char*, double>{"U1", 3}, {"U2", 13}})
        addPart(board, ref, x, 5, 0,
                {BvTest::pad("1", "LANE1_P", 0, -0.4, 0.6, 0.3), BvTest::pad("2", "LANE1_N", 0, 0.4, 0.6, 0.3)});
    addPart(board, "U3", 5, 5.85, 45,
            {BvTest::pad("1", "X", -0.4, 0, 0.6, 0.3), BvTest::pad("2", "LANE1_N", 0.4, 0, 0.6, 0.3)});
    addPart(board, "J1", 8, 9, 0, {BvTest::pad("1", "X", 0, 0, 0.8, 0.8)});
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = fineRules();
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        const AIPcbLayout::Proposal p = routeStage(board, rules, engine, 200000);
        // With the grid engine the pair step lays the lane first.
        if (std::string(engine) == "grid") {
            ASSERT_FALSE(p.pairs.laid.empty());
        }
        const Held held = expectHeld(p, board, rules);
        EXPECT_EQ(p.routing.routed, p.routing.connections) << held.lines;
        EXPECT_EQ(held.check.openTotal, 0) << held.check.text();
    }
}

// Two rows of sixteen 0.25 x 0.8 mm pads at 0.5 mm facing each other across a 0.6 mm channel,
// turned 45 degrees, each pad of one row joined to the pad two along in the other, the last two
// of the first row a pair to J1; a small count budget. Every net the run joined without the
// hold stays joined, the net it took back among them.
TEST(GridHold, NetsAcrossAChannelOfFacingRowsAreKept) {
    AIPcbMetrics::Board board = CopperFixture::board(16, 12);
    auto [rowA, rowB] = facingRows(0.7, 0.25, 0.8);
    for (int i = 0; i + 2 < 16; ++i) rowA[i].net = rowB[i + 2].net = "N" + std::to_string(i + 1);
    rowA[15].net = "LANE0_P";
    rowA[14].net = "LANE0_N";
    addPart(board, "U1", 8, 6, 45, rowA);
    addPart(board, "U2", 8, 6, 45, rowB);
    addPart(board, "J1", 8, 11, 0,
            {BvTest::pad("1", "LANE0_P", -0.4, 0, 0.3, 0.6), BvTest::pad("2", "LANE0_N", 0.4, 0, 0.3, 0.6)});
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = fineRules();
    const struct {
        const char* engine;
        std::vector<std::string> kept;
    } cases[] = {
        {"grid", {"LANE0_N", "N2", "N4", "N7", "N8", "N9", "N11", "N13"}},
        {"hybrid", {"LANE0_N", "LANE0_P", "N1", "N2", "N3", "N4", "N5", "N6", "N8", "N10", "N11", "N12", "N13"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.engine);
        const Held held = expectHeld(routeStage(board, rules, c.engine, 80000), board, rules);
        for (const std::string& net : c.kept)
            EXPECT_EQ(held.check.open.count(net) != 0 ? held.check.open.at(net) : 0, 0) << net << "\n" << held.lines;
    }
}

// Two rows of sixteen 0.2575 x 0.9386 mm pads at 0.5 mm facing each other across a 0.58 mm
// channel, each pad of one row joined to the pad two along in the other, three chips at the
// corners joined to the rows; a count budget the negotiated passes spend, so that the exact
// check's reroute has only its own share. It routes again only the nets the output would take
// back, the later of two that clash: none is taken back (at 100,000 cells the tree before took
// back three, the hold without this two). At 60,000 the reroute keeps clear only of the copper
// it keeps and of copper that clashes with none: kept clear of the copper of the nets it has
// still to reach as well, N9's reroute spent the rest of the budget, and N8 and N13 were taken
// back. At 40,000 and 120,000 each net routed again has a share of what is left: with the rest
// of the budget open to each in turn, N8, N9 and N13 were taken back at 40,000, N8 and N13 at
// 120,000.
TEST(GridHold, TheRerouteReachesTheNetsTheOutputWouldTakeBack) {
    AIPcbMetrics::Board board = CopperFixture::board(18, 14);
    auto [rowA, rowB] = facingRows(0.7584, 0.2575, 0.9386);
    for (int i = 0; i + 2 < 16; ++i)
        if (i != 9) rowA[i].net = rowB[i + 2].net = "N" + std::to_string(i + 1);
    addPart(board, "U1", 9, 7, 0, rowA);
    addPart(board, "U2", 9, 7, 0, rowB);
    addCrossingParts(board);
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = channelRules();
    for (const int expansions : {100000, 60000, 40000, 120000})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(engine) + " at " + std::to_string(expansions));
            expectHeld(routeStage(board, rules, engine, expansions), board, rules);
        }
}

// The facing rows on a 30 x 20 mm board, a net G of four row pads and fifteen one-pad parts
// spread over the board, which the exact check routes again among the nets that clash: its
// share of the reroute ends while it is still joining. It goes on while it joins, so that no
// connection of G is left untried for the budget (with a share that ended there, six of G's
// connections at 150,000 cells and one at 100,000 with the grid engine, eight at 60,000 with
// the hybrid).
TEST(GridHold, ANetRoutedAgainGoesOnPastItsShareWhileItJoins) {
    const double w = 30, h = 20;
    AIPcbMetrics::Board board = CopperFixture::board(w, h);
    auto [rowA, rowB] = facingRows(0.7584, 0.2575, 0.9386);
    for (int i = 0; i + 2 < 16; ++i)
        if (i != 9) rowA[i].net = rowB[i + 2].net = "N" + std::to_string(i + 1);
    rowA[9].net = rowB[11].net = rowA[15].net = rowB[0].net = "G";
    addPart(board, "U1", w / 2, h / 2, 0, rowA);
    addPart(board, "U2", w / 2, h / 2, 0, rowB);
    addCrossingParts(board);
    for (int k = 0; k < 15; ++k)
        addPart(board, "G" + std::to_string(k), 1 + (w - 2) * (k % 5) / 4, 1 + (h - 2) * (k / 5) / 2, 0,
                {BvTest::pad("1", "G", 0, 0, 0.6, 0.6)});
    BvTest::addRatsnest(board);
    const AIPcbRules::Rules rules = channelRules();
    const struct {
        const char* engine;
        int expansions;
    } cases[] = {{"grid", 150000}, {"grid", 100000}, {"hybrid", 60000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.engine) + " at " + std::to_string(c.expansions));
        const AIPcbLayout::Proposal p = routeStage(board, rules, c.engine, c.expansions);
        const Held held = expectHeld(p, board, rules);
        std::string untried;
        for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined)
            if (u.net == "G" && u.cause == AIPcbRouter::Cause::Time) untried += " " + u.end;
        EXPECT_EQ(untried, "") << held.lines;
    }
}

namespace {

// A part turned 45 degrees at (x, y): a row of eight 0.6 x 1.5 mm pads 1.27 mm apart either
// side of it (`row`) or two 0.8 x 0.9 mm pads 1.6 mm apart, of the nets given in pad order
// ("" none).
AIPcbMetrics::Part turnedPart(const std::string& ref, double x, double y, bool row, std::vector<std::string> nets) {
    std::vector<AIPcbMetrics::Pad> pads;
    nets.resize(row ? 8 : 2);
    if (row)
        for (int k = 0; k < 8; ++k)
            pads.push_back(
                BvTest::pad(std::to_string(k + 1), nets[k], -1.905 + 1.27 * (k % 4), k < 4 ? -2.4 : 2.4, 0.6, 1.5));
    else
        pads = {BvTest::pad("1", nets[0], -0.8, 0, 0.8, 0.9), BvTest::pad("2", nets[1], 0.8, 0, 0.8, 0.9)};
    AIPcbMetrics::Part part = BvTest::part(ref, x, y, -0.1, -0.1, 0.1, 0.1, 45);
    part.pads = std::move(pads);
    BvTest::fitBox(part);
    return part;
}

// The part's own rule area over the box (x0, y0)-(x1, y1) on the top, barring tracks and vias.
AIPcbMetrics::Board::Keepout partArea(const std::string& ref, double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Board::Keepout k;
    k.layer = 0;
    k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    k.barsCopper = k.barsVias = true;
    k.part = ref;
    return k;
}

// A fiducial's clearance: a disc of radius r about (x, y) on the top, in 32 corners, barring
// tracks, vias and pours.
AIPcbMetrics::Board::Keepout fiducialArea(double x, double y, double r) {
    AIPcbMetrics::Board::Keepout k;
    k.layer = 0;
    for (int i = 0; i < 32; ++i) k.ring.push_back({x + r * std::cos(i * M_PI / 16), y + r * std::sin(i * M_PI / 16)});
    k.barsCopper = k.barsVias = k.barsPours = true;
    return k;
}

} // namespace

// A part turned 45 degrees with a rule area beside a pad of net SIG, so that the way out of the
// pad along its axis crosses the area: the part's own area, or a fiducial's clearance. The router
// holds each path to the areas as the closing check measures them: SIG is joined round the area
// and nothing is taken back (the tree before laid the way out through the area and the closing
// check took SIG back: the part's area with both engines, the fiducial's with the grid engine).
TEST(GridHold, AWayOutOfAPadBesideARuleAreaKeepsOutOfIt) {
    const struct {
        const char* name;
        AIPcbMetrics::Board::Keepout area;
        bool fiducial;
    } cases[] = {
        {"the part's own area", partArea("U1", 12.393, 21.412, 14.793, 22.212), false},
        {"a fiducial's clearance", fiducialArea(13, 22.1, 0.8), true},
    };
    const AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(AIPcbRules::kBCu, 0)});
    for (const auto& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + engine);
            AIPcbMetrics::Board board = CopperFixture::board(30, 24);
            board.parts = {turnedPart("U1", 13.5927, 18.0117, true, {"", "", "", "", "", "", "", "SIG"}),
                           turnedPart("U2", 6, 19, false, {"SIG"})};
            if (c.fiducial) CopperFixture::addPad(board, "FID1", "", 13, 22.1, 0.6, 0.6).pads[0].shape = "circle";
            board.keepouts = {c.area};
            BvTest::addRatsnest(board);
            const AIPcbLayout::Proposal p = routeStage(board, rules, engine, 200000);
            const Held held = expectHeld(p, board, rules);
            EXPECT_EQ(p.routing.routed, p.routing.connections) << held.lines;
            EXPECT_EQ(held.check.openTotal, 0) << held.check.text();
        }
}
