// Spot assessment: the wiring figures of a set of parts, the meter that keeps them up to
// date as parts move, proposals round the pull point, trial routes and the report.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "place/blocks/place_congestion.h"
#include "place/spot/place_spot.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"
#include "place/place_fixture.h"
#include "rules/pcb_rules.h"
#include "support/rng.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPlaceSpot::Wiring;
using placefix::twoPad;

using placefix::board;

// A one-pad part: a pad of 0.4 mm at its origin on `net`.
Part dot(const std::string& ref, double x, double y, const std::string& net, double size = 0.6) {
    // The box is centred on the pad, so the wire between two dots is simply the distance between
    // their coordinates.
    Part p = BvTest::part(ref, x, y, -size / 2, -size / 2, size / 2, size / 2);
    p.pads.push_back(BvTest::pad("1", net, 0, 0, 0.4, 0.4));
    return p;
}

// A fresh measure from the board alone, used as the reference for the meter. Congestion is left
// out unless asked for and then reads 0.
Wiring measured(const Board& b, const std::set<std::string>& parts, bool congestion = false) {
    return AIPlaceSpot::measure(b, AIPcbRules::Rules{}, parts, congestion);
}

// The lengths and congestion are compared exactly too, so the meter has to add the same terms in
// the same order as a fresh measure.
void expectSame(const Wiring& a, const Wiring& b, const std::string& what) {
    EXPECT_EQ(a.wireMm, b.wireMm) << what;
    EXPECT_EQ(a.crossings, b.crossings) << what;
    EXPECT_EQ(a.linksRoundParts, b.linksRoundParts) << what;
    EXPECT_EQ(a.congestion, b.congestion) << what;
    EXPECT_EQ(a.pinsFacingAway, b.pinsFacingAway) << what;
    EXPECT_EQ(a.pinsChecked, b.pinsChecked) << what;
}

TEST(PlaceSpotMeasure, CrossingsLinksRoundPartsAndPins) {
    Board b = board(40, 40);
    // A-B of net N crosses C-D of net M; E-F, also of net N's kind but its own net K, only touches.
    b.parts = {dot("A", 0, 10, "N"), dot("B", 20, 10, "N"), dot("C", 10, 0, "M"), dot("D", 10, 20, "M")};
    // N runs along y = 10 from x = 0 to 20 and M along x = 10, so they cross at (10, 10). The wire
    // is 20 mm, as M has no pad on the part asked about.
    Wiring w = measured(b, {"A"});
    EXPECT_DOUBLE_EQ(w.wireMm, 20);
    EXPECT_EQ(w.crossings, 1);
    // The wire can be asked for by itself, and must agree exactly with the full measure.
    EXPECT_EQ(AIPlaceSpot::wireMm(b, AIPcbRules::Rules{}, {"A"}), w.wireMm);

    // A link ending on another only touches it.
    Board touching = board(40, 40);
    // The link of M now ends at (10, 10), on the link of N. Both nets are asked about, so a touch
    // counted from either side would show.
    touching.parts = {dot("A", 0, 10, "N"), dot("B", 20, 10, "N"), dot("D", 10, 20, "M"), dot("E", 10, 10, "M")};
    EXPECT_EQ(measured(touching, {"A", "D"}).crossings, 0);

    // A part standing across the link is a link round parts; the end parts' own boxes are not.
    Board across = board(40, 40);
    // A and B are 4 mm wide, so their link runs 2 mm through each of their own boxes before it
    // reaches the 3 mm box of U.
    across.parts = {dot("A", 0, 10, "N", 4), dot("B", 20, 10, "N", 4), dot("U", 10, 10, "", 3)};
    EXPECT_EQ(measured(across, {"A"}).linksRoundParts, 1);
    EXPECT_EQ(measured(across, {"U"}).linksRoundParts, 1); // the other link through the given part
    // The box is held in board coordinates and has to move with y. At y = 14 it covers 12.5 to
    // 15.5 and clears the link at y = 10.
    across.parts[2].y = 14;
    across.parts[2].minY += 4;
    across.parts[2].maxY += 4;
    EXPECT_EQ(measured(across, {"A"}).linksRoundParts, 0);

    // Pins: the pad 1 mm left of its part's origin faces away from a net that goes right; a pad
    // within 0.2 mm of the origin is not checked.
    Board pins = board(40, 40);
    Part u = BvTest::part("U1", 10, 10, -2, -2, 2, 2);
    u.pads = {BvTest::pad("1", "L", -1, 0, 0.4, 0.4), BvTest::pad("2", "R", 1, 0, 0.4, 0.4),
              BvTest::pad("3", "C", 0.1, 0, 0.2, 0.2)};
    // The three nets all lead right to x = 30, so the side of the pad alone decides. Pad 1 at x =
    // 9 faces away, pad 2 at x = 11 faces its net, and pad 3 is too near the middle to say.
    pins.parts = {u, dot("X", 30, 10, "L"), dot("Y", 30, 10, "R"), dot("Z", 30, 10, "C")};
    w = measured(pins, {"U1"});
    EXPECT_EQ(w.pinsChecked, 2);
    EXPECT_EQ(w.pinsFacingAway, 1);
}

TEST(PlaceSpotMeasure, LargeNetsAndCongestion) {
    Board b = board(60, 60);
    // 33 pads on one net are past the size at which a net is counted, so its wire and its pins
    // read 0 further down.
    for (int i = 0; i < 33; ++i) b.parts.push_back(dot("P" + std::to_string(i), 1.5 * i, 5, "BIG"));
    b.parts.push_back(dot("Q", 5, 30, "S"));
    b.parts.push_back(dot("R", 45, 50, "S"));
    const Wiring big = measured(b, {"P0"}, true);
    EXPECT_EQ(big.wireMm, 0);
    EXPECT_EQ(big.pinsChecked, 0);
    const Wiring s = measured(b, {"Q"}, true);
    EXPECT_DOUBLE_EQ(s.wireMm, std::hypot(40, 20));
    // Congestion is the overflow of the whole board, not just of the nets on Q.
    EXPECT_EQ(s.congestion, AIPlace::measure(b, AIPcbRules::Rules{}).overflow);
    EXPECT_EQ(measured(b, {"Q"}, false).congestion, 0);
}

// The meter told which parts moved gives the figures of a fresh measure, bit for bit.
TEST(PlaceSpotMeasure, MeterFollowsMovesExactly) {
    // The fixed seed makes the same draws in each run, so a failing step can be repeated.
    BvTest::Rng rng(7);
    Board b = board(80, 60);
    for (int i = 0; i < 60; ++i) {
        // With 120 pads on 25 nets the nets have several pads each, so one move can change which
        // pads are linked. The order in which these arguments draw is up to the compiler; the test
        // holds either way, as both sides measure the same board.
        Part p = twoPad("R" + std::to_string(i), rng.uniform(2, 78), rng.uniform(2, 58),
                        "N" + std::to_string(rng.below(25)), "N" + std::to_string(rng.below(25)));
        // Nine of the sixty parts are graphic, so the meter has to treat such parts as the fresh
        // measure does.
        if (i % 7 == 0) p.graphic = true;
        b.parts.push_back(p);
    }
    const AIPcbRules::Rules rules;
    // Built once and kept through the 40 steps, so an error in one update would carry on into the
    // later ones.
    AIPlaceSpot::detail::Meter meter(b, rules);
    for (int step = 0; step < 40; ++step) {
        AIPcbPlacer::Move m;
        m.ref = "R" + std::to_string(rng.below(60));
        m.x = rng.uniform(2, 78);
        m.y = rng.uniform(2, 58);
        m.rotation = 90.0 * rng.below(4);
        // About one move in five puts the part on layer 31, so changes of side are followed as
        // well.
        m.side = rng.chance(0.2) ? 31 : -1;
        b = AIPcbPlacer::applyMoves(b, {m});
        // The order matters: the board is changed first, then the meter is told, and only then is
        // it asked. A moved part left out here would leave its old wiring in the figures.
        meter.moved(b, {m.ref});
        // The second part is drawn at random and mostly did not move, so figures kept from before
        // are read too. Both draws may name the same part, which leaves a set of one.
        const std::set<std::string> parts{m.ref, "R" + std::to_string(rng.below(60))};
        expectSame(meter.measure(b, parts, true), measured(b, parts, true), "step " + std::to_string(step));
        EXPECT_EQ(meter.wireMm(b, parts), AIPlaceSpot::wireMm(b, rules, parts));
    }
}

// Hundreds of two-pad nets over one another: the meter's crossings against every pair of
// segments tried, and its overflow against the routing-demand grid's own, as parts move.
TEST(PlaceSpotMeasure, CrossingsAndOverflowOnABusyBoard) {
    BvTest::Rng rng(19);
    Board b = board(60, 50);
    // 400 nets with two pads each make 800 parts and one straight link per net, so crossings can
    // be counted by trying pairs.
    const int nets = 400;
    for (int n = 0; n < nets; ++n)
        for (const char* end : {"A", "B"})
            b.parts.push_back(dot(end + std::to_string(n), rng.uniform(1, 59), rng.uniform(1, 49), "S" + std::to_string(n), 0.2));
    const AIPcbRules::Rules rules;
    AIPlaceSpot::detail::Meter meter(b, rules);
    // The fallback is there to give the function a return on every path; the names asked for are
    // all on the board.
    const auto at = [&](const std::string& ref) -> const Part& {
        for (const Part& p : b.parts)
            if (p.ref == ref) return p;
        return b.parts.front();
    };
    // The cross product tells on which side of the line from p to q the point r lies. With p (0,
    // 0), q (10, 0) and r (3, 2) it is 10 x 2 - 0 x 3 = 20, so r is on the left; 0 means on the
    // line.
    const auto side = [](const Part& p, const Part& q, const Part& r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    // Two links cross when the ends of each lie on opposite sides of the other. A product of 0 is
    // an end on the line and is not counted, which agrees with the rule that a touch is no
    // crossing.
    const auto cross = [&](int n, int m) {
        const Part &a0 = at("A" + std::to_string(n)), &a1 = at("B" + std::to_string(n));
        const Part &b0 = at("A" + std::to_string(m)), &b1 = at("B" + std::to_string(m));
        return side(a0, a1, b0) * side(a0, a1, b1) < 0 && side(b0, b1, a0) * side(b0, b1, a1) < 0;
    };
    for (int step = 0; step < 6; ++step) {
        std::set<std::string> parts;
        // The draws may repeat, so the set can hold fewer than twelve nets.
        std::set<int> touched;
        for (int k = 0; k < 12; ++k) {
            const int n = rng.below(nets);
            parts.insert("A" + std::to_string(n));
            touched.insert(n);
        }
        int expected = 0;
        // A pair counts once. With nets 3 and 8 both touched, it is counted at n = 3, m = 8 and
        // skipped at n = 8, m = 3; a pair with an untouched net is met from one side alone.
        for (int n : touched)
            for (int m = 0; m < nets; ++m)
                if (m != n && (!touched.count(m) || m > n) && cross(n, m)) ++expected;
        const Wiring w = meter.measure(b, parts, true);
        EXPECT_EQ(w.crossings, expected) << "step " << step;
        const double grid = AIPlace::measure(b, rules).overflow;
        // Without some overflow the next comparison would hold between two zeros and prove
        // nothing.
        EXPECT_GT(grid, 0);
        // The grid adds up its overflow by itself, so a relative rounding error of 1e-9 is
        // allowed. The fresh measure on the next line has to match exactly.
        EXPECT_NEAR(w.congestion, grid, 1e-9 * grid) << "step " << step;
        expectSame(w, measured(b, parts, true), "step " + std::to_string(step));
        // Some ends move across the board.
        std::set<std::string> moved;
        // The same end may be drawn twice. Its last position stands, and the set names it once.
        for (int k = 0; k < 20; ++k) {
            AIPcbPlacer::Move m;
            m.ref = (k % 2 ? "A" : "B") + std::to_string(rng.below(nets));
            m.x = rng.uniform(1, 59);
            m.y = rng.uniform(1, 49);
            b = AIPcbPlacer::applyMoves(b, {m});
            moved.insert(m.ref);
        }
        // One call covers the whole batch, made after the last move, so the meter must cope with
        // several moved parts at once.
        meter.moved(b, moved);
    }
}

// A 60 x 40 board crowded with 4 x 2 mm parts on a 5 x 3 mm grid, one free hole of room.
struct Crowd {
    // Its size has to agree with the outline in def, as the parts are laid to fill both.
    Board board;
    AIBoardDefinition::Definition def;
};

Crowd crowd(bool hole) {
    Crowd c;
    c.board = board(60, 40);
    c.def = placefix::outline(0, 0, 60, 40);
    BvTest::Rng rng(3);
    int k = 0;
    // Twelve columns and thirteen rows reach from (2.5, 1.5) to (57.5, 37.5). Parts of 4 x 2 mm on
    // this grid leave gaps of 1 mm, too little for another part.
    for (int i = 0; i < 12; ++i)
        for (int j = 0; j < 13; ++j) {
            const double x = 2.5 + 5 * i, y = 1.5 + 3 * j;
            // Two blocks of cells are left out, 5 x 6 and 3 x 4, so 42 of the 156 places stay free
            // and spots can be found well apart.
            if (hole && ((i >= 2 && i <= 6 && j >= 3 && j <= 8) || (i >= 8 && i <= 10 && j >= 8 && j <= 11))) continue;
            c.board.parts.push_back(twoPad("R" + std::to_string(++k), x, y, "N" + std::to_string(rng.below(40)),
                                           "N" + std::to_string(rng.below(40)), 4, 2));
        }
    // The first part, in the corner at (2.5, 1.5), is renamed to become the part assessed. It is
    // outside both blocks, so it exists with and without the hole.
    c.board.parts[0].ref = "U1";
    return c;
}

TEST(PlaceSpotAssess, ProposalsAreSpacedAndLazyLegalityFindsTheSameSpots) {
    const Crowd c = crowd(true);
    AIPlaceSpot::Options o;
    o.suggest = 4;
    // The last argument chooses when legality is tested: as late as possible or for all spots
    // beforehand. The saving must not change which spots are found.
    const auto lazy = AIPlaceSpot::detail::assessWith(c.board, c.def, AIPcbRules::Rules{}, "U1", {}, o, true);
    const auto eager = AIPlaceSpot::detail::assessWith(c.board, c.def, AIPcbRules::Rules{}, "U1", {}, o, false);
    // Four suggestions and the place where the part stands make five. The size is asserted first,
    // as the loop indexes both lists.
    ASSERT_EQ(lazy.size(), 5u);
    ASSERT_EQ(eager.size(), lazy.size());
    std::set<std::string> names;
    for (std::size_t i = 0; i < lazy.size(); ++i) {
        EXPECT_EQ(lazy[i].name, eager[i].name);
        EXPECT_EQ(lazy[i].x, eager[i].x);
        EXPECT_EQ(lazy[i].y, eager[i].y);
        EXPECT_EQ(lazy[i].rotation, eager[i].rotation);
        EXPECT_TRUE(lazy[i].problem.empty()) << lazy[i].problem;
        names.insert(lazy[i].name);
        // Pairs are compared once each, the part's own place included, so no suggestion is a mere
        // nudge of another or of where it stands.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_GE(std::hypot(lazy[i].x - lazy[j].x, lazy[i].y - lazy[j].y), 2.0) << i << " " << j;
    }
    EXPECT_EQ(names, (std::set<std::string>{"where it stands", "A", "B", "C", "D"}));

    // With no room anywhere the part stays with the note.
    const Crowd full = crowd(false);
    // Four spots are asked for and none is legal, so the one entry left carries the note.
    const auto none = AIPlaceSpot::assess(full.board, full.def, AIPcbRules::Rules{}, "U1", {}, o);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].name, "where it stands");
    EXPECT_NE(none[0].note.find("no free spot on the board takes U1 at any quarter turn"), std::string::npos);
}

TEST(PlaceSpotAssess, GivenPoseAtTheOwnPlaceStandsForWhereItStands) {
    Crowd c = crowd(true);
    // A reference into the board's parts, valid as long as no part is added to the board.
    const Part& u = c.board.parts[0];
    AIPlaceSpot::Options o;
    // No suggestions, so the result holds the given pose and, unless that replaces it, the part's
    // own place.
    o.suggest = 0;
    struct Case {
        double dx, rotation;
        int side;
        bool replaces;
    };
    // 0.0005 off in x or in turn is the same place and 0.002 is not. 359.9995 is 0.0005 short of a
    // full turn, so turns have to be compared round the circle. Side -1 and side 0 both stand for
    // the side U1 is on, while 31 is a real change.
    for (const Case& k : {Case{0.0005, u.rotation + 359.9995, -1, true}, Case{0.0005, u.rotation, 0, true},
                          Case{0.002, u.rotation, -1, false}, Case{0, u.rotation + 0.002, -1, false},
                          Case{0, u.rotation, 31, false}}) {
        const auto out = AIPlaceSpot::assess(c.board, c.def, AIPcbRules::Rules{}, "U1",
                                             {{u.x + k.dx, u.y, k.rotation, k.side, "mine"}}, o);
        EXPECT_EQ(out.size(), k.replaces ? 1u : 2u) << k.dx << " " << k.rotation << " " << k.side;
        // A verdict compares poses, so it is missing when the given pose has merged with the
        // part's own place.
        EXPECT_EQ(AIPlaceSpot::describe("U1", out).find("VERDICT") == std::string::npos, k.replaces);
    }
    // An unknown part gives an empty list, and the report turns that into a sentence.
    EXPECT_TRUE(AIPlaceSpot::assess(c.board, c.def, AIPcbRules::Rules{}, "X1", {}, o).empty());
    EXPECT_EQ(AIPlaceSpot::describe("X1", {}), "X1 is not on this board.");
}

TEST(PlaceSpotAssess, TrialRouteWithTheGridRouter) {
    Board b = board(30, 20);
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 30, 20);
    b.copperLayers = 2;
    // B is the one net with two pads, so there is one connection to route; A and C have one pad
    // each.
    b.parts = {twoPad("R1", 10, 10, "A", "B"), twoPad("R2", 20, 10, "B", "C")};
    AIPlaceSpot::Options o;
    o.suggest = 0;
    o.trialRoute = true;
    o.trialSeconds = 5;
    AIPcbRules::Rules rules;
    // The trial router gets a default net class and two layers, one running across and one up and
    // down, to match the two copper layers of the board.
    rules.classes.push_back(AIPcbRules::NetClass());
    for (int id : {0, 31}) {
        AIPcbRules::Layer l;
        l.id = id;
        l.direction = id == 0 ? 'h' : 'v';
        rules.layers.push_back(l);
    }
    const auto out = AIPlaceSpot::assess(b, def, rules, "R1", {{15, 15, 0, -1, "below"}}, o);
    ASSERT_EQ(out.size(), 2u);
    // Both poses are routed, the part's own place as well as the given one, so their scores can be
    // compared.
    for (const auto& a : out) {
        EXPECT_EQ(a.total, 1) << a.name;
        EXPECT_EQ(a.routed, 1) << a.name;
    }
    // The bytes C2 B7 are a middle dot in UTF-8. The space after them ends the escape, which would
    // otherwise take in hex digits that follow.
    EXPECT_NE(AIPlaceSpot::describe("R1", out).find(" \xC2\xB7 routed 1/1 \xC2\xB7 score "), std::string::npos);
}

TEST(PlaceSpotDescribe, ReportTexts) {
    AIPlaceSpot::Assessment here, a, refused;
    here.name = "where it stands";
    here.x = 10;
    here.y = 5;
    // Filled by position, so a change in the order of Wiring's fields would change what these
    // numbers mean.
    here.wiring = {12.34, 2, 1, 0.3, 1, 4};
    here.score = 30;
    a.name = "A";
    a.x = 12.5;
    a.y = 7.25;
    a.rotation = 90;
    a.wiring = {10.0, 1, 1, 0.1, 0, 4};
    // Two of three connections are routed and the third is named in left, so the report has a
    // failure to explain.
    a.routed = 2;
    a.total = 3;
    a.left = {"N1: U1.3 (blocked)"};
    a.score = 14.5;
    // A pose with neither a name nor a legal place, so the report has to cope with both.
    refused.name = "";
    refused.x = 1;
    refused.problem = "R1 would overlap R2";
    // Three reports in one golden text: the best pose given first, the part's own place given
    // first, and nothing but refused poses.
    BvTest::expectGolden("place/golden/spot_describe.txt", AIPlaceSpot::describe("U1", {a, here, refused}) + "\n---\n" +
                                                               AIPlaceSpot::describe("U1", {here, a}) + "\n---\n" +
                                                               AIPlaceSpot::describe("U1", {refused, refused}));
    // Poses that differ by less than every threshold.
    AIPlaceSpot::Assessment b = here;
    b.name = "B";
    // The wire differs by 0.49 mm and the congestion by 0.04, both too little to be named, and the
    // other figures are copied from the first pose.
    b.wiring.wireMm += 0.49;
    b.wiring.congestion += 0.04;
    const std::string text = AIPlaceSpot::describe("U1", {here, b});
    EXPECT_NE(text.find("Against the runner-up (B): no difference worth naming."), std::string::npos);
}

} // namespace
