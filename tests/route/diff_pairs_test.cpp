// The pair router: the choice of pairs, exits, the reading of a centreline from the router,
// its clean-up, the halves and their check, laying whole pairs and length tuning.

#include "route/diff_pairs_detail.h"
#include "board/debug_switch.h"
#include "route/pair_boards.h"
#include "route/route_checker.h"
#include "route/second_router.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

using namespace AIPcbPairs;
using namespace AIPcbPairs::detail;

// Builds a pair by hand, so a test can fix width and gap without going through pairsFor. The skew
// limit and spacing keep Pair's own defaults. With the default 0.25 and 0.25 the two centrelines
// run 0.5 mm apart, so each half lies 0.25 mm from the pair's centre.
Pair pairOf(const std::string& p, const std::string& n, double width = 0.25, double gap = 0.25) {
    Pair pair;
    pair.p = p;
    pair.n = n;
    pair.width = width;
    pair.gap = gap;
    pair.basis = "test";
    return pair;
}

// Codes are compared whole, so counting "pairs: skew" does not pick up "pairs: whole-net skew".
// The comparison yields 0 or 1 and is summed directly.
int countCode(const Result& r, const std::string& code) {
    int n = 0;
    for (const auto& f : r.findings) n += f.code == code;
    return n;
}

// The point goes to segSeg as a segment with both ends equal, which makes the segment distance a
// point distance. A line of fewer than two points has no segment and leaves 1e300, so it can never
// be taken for a near one.
double pointToLine(Point q, const Polyline& line) {
    double best = 1e300;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) best = std::min(best, segSeg(q, q, line[i], line[i + 1]));
    return best;
}

// The independent checker on a pair result, as if a router had laid its copper.
routecheck::Report checked(const pairboards::Boarded& b, const Result& r, double tolerance = 1e-6) {
    // The checker takes a router's result, so the pair copper is copied into one. Connections and
    // routed are both set to r.routed: a pair that was refused is not counted here as an open
    // connection, and a test that cares about refusals has to look at notLaid itself.
    AIPcbRouter::Result as;
    as.traces = r.traces;
    as.vias = r.vias;
    for (auto& v : as.vias) v.viaText = "route";
    as.connections = as.routed = r.routed;
    for (const auto& t : r.traces) as.trackMm += length(t.points);
    return routecheck::check(b.board, b.definition, b.rules, as, tolerance);
}

// ---- Choice of pairs

TEST(PairChoice, BlocksWidthGapAndSkew) {
    // Four blocks, of which two may become pairs. "pair:X" has the right kind but three nets, and
    // the regulator has two nets but the wrong kind, so both must drop out and leave the USB block
    // and "pair:L", in that order.
    AIPcbRoles::Analysis reading;
    reading.blocks.push_back({"pair:USB", "usb", "highspeed", {}, {}, {"D+", "D-"}, ""});
    reading.blocks.push_back({"pair:X", "diff_pair", "highspeed", {}, {}, {"XP", "XN", "XQ"}, ""});
    reading.blocks.push_back({"pair:L", "diff_pair", "highspeed", {}, {}, {"LP", "LN"}, ""});
    reading.blocks.push_back({"ldo:U3", "linear_regulator", "power", {}, {}, {"A", "B"}, ""});
    // Two skew limits are stated for the same block, 0.5 and then 0.75. The pair is expected to
    // carry 0.75, while the USB pair, with no limit stated, gets 2.5.
    AIPcbRoles::Constraint skew;
    skew.block = "pair:L";
    skew.kind = "pair_skew";
    skew.limitMm = 0.5;
    reading.constraints.push_back(skew);
    skew.limitMm = 0.75;
    reading.constraints.push_back(skew);

    AIPcbRules::Rules rules = pairboards::rules();
    // The class is assigned to LP and not to LN, so the pair has to take its width and clearance
    // through its P net. The requested gap of 0.12 is raised to the class clearance of 0.2, and
    // the basis still names the 100 ohm target.
    AIPcbRules::NetClass fine;
    fine.name = "Fine";
    fine.trackMm = 0.15;
    fine.clearanceMm = 0.2;
    rules.classes.push_back(fine);
    rules.assignments["LP"] = "Fine";
    rules.requirements["LP"].diffImpedanceOhm = 100;
    rules.requirements["LP"].gapMm = 0.12; // below the clearance

    const std::vector<Pair> pairs = pairsFor(reading, rules);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].p, "D+");
    EXPECT_EQ(pairs[0].n, "D-");
    EXPECT_DOUBLE_EQ(pairs[0].width, 0.25);
    EXPECT_DOUBLE_EQ(pairs[0].gap, 0.25);
    EXPECT_DOUBLE_EQ(pairs[0].skewLimit, 2.5);
    EXPECT_EQ(pairs[0].spacing, 0);
    EXPECT_EQ(pairs[0].basis, "gap one track width \xE2\x80\x94 no impedance stated, none claimed");
    EXPECT_DOUBLE_EQ(pairs[1].width, 0.15);
    EXPECT_DOUBLE_EQ(pairs[1].gap, 0.2);
    EXPECT_EQ(pairs[1].basis, "gap for 100 ohm differential (IPC-2141A)");
    EXPECT_DOUBLE_EQ(pairs[1].skewLimit, 0.75);

    // A class narrower and closer than the fab allows: the pair takes the fab's least width, and
    // its gap is at least the fab's space.
    AIPcbRules::Rules narrow = pairboards::rules();
    // These rules are fresh, with no impedance stated for LP, so both pairs fall back to a gap of
    // one track width. The width rises from 0.1 to 0.125, and a gap of 0.125 would still be under
    // the fab's 0.127, so the gap is raised separately.
    narrow.classes[0].trackMm = 0.1;
    narrow.classes[0].clearanceMm = 0.1;
    narrow.fab.trackMm = 0.125;
    narrow.fab.spaceMm = 0.127;
    const std::vector<Pair> raised = pairsFor(reading, narrow);
    ASSERT_EQ(raised.size(), 2u);
    EXPECT_DOUBLE_EQ(raised[0].width, 0.125);
    EXPECT_DOUBLE_EQ(raised[0].gap, 0.127);

    // From the board's own reading.
    const pairboards::Boarded usb = pairboards::usb();
    // This overload reads the blocks from the board itself. The order found here, USB_C first and
    // USB_D second, is relied on by the routing tests, which index pairs and laid lines by 0 and
    // 1.
    const std::vector<Pair> read = pairsFor(usb.board, usb.rules);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].p, "USB_C_P");
    EXPECT_EQ(read[1].p, "USB_D+");
    EXPECT_EQ(read[1].n, "USB_D-");
    EXPECT_DOUBLE_EQ(read[1].skewLimit, 2.5);
}

// ---- Exits

struct Bench {
    // Owns the board data and the Work built over it. Work sees later changes to this data: a test
    // below replaces the outline after make and expects exitsFor to follow it. The bench must
    // therefore outlive the reference that make returns.
    pairboards::Boarded b = pairboards::blank(20, 10);
    std::unique_ptr<Work> work;

    // Parts go on the board before this call, so that addNets and Work find their pads. A second
    // call replaces the Work and leaves an earlier returned reference dangling. A test that needs
    // another derived value, such as the via pitch, overwrites it in v afterwards.
    Work& make(const Pair& pair) {
        pairboards::addNets(b.board);
        work = std::make_unique<Work>(b.board, b.definition, b.rules, "manhattan");
        work->pair = pair;
        work->v = valuesFor(pair, b.rules);
        return *work;
    }
};

TEST(PairExits, StraightOutOfThePartOrARingSearch) {
    struct Case {
        double halfGap; // pad centres at +-halfGap
        double halfPitch;
        bool tight;
    };
    // Pads 0.6 mm apart count as tight both for a pair pitch of 0.6, which matches them, and for a
    // pitch of 0.2, which has to spread to reach them. Pads 3 mm apart are too far for a straight
    // exit and lead to the ring search.
    const Case cases[] = {{0.3, 0.3, true}, {0.3, 0.1, true}, {1.5, 0.3, false}};
    for (const Case& c : cases) {
        Bench bench;
        bench.b.board.parts.push_back(pairboards::part(
            "U1", "SOIC", 8, 5, 1.5, 1.5,
            {pairboards::pad("1", "A", 1.35, -c.halfGap, 0.3, 0.8), pairboards::pad("2", "B", 1.35, c.halfGap, 0.3, 0.8)}));
        // width + gap = 2 * halfPitch
        Work& w = bench.make(pairOf("A", "B", c.halfPitch, c.halfPitch));
        const End e = endOf(w.board, 0, 0, -1, 1);
        // The pads sit at x 9.35, right of the part's centre at 8, while the other end is given at
        // x 0, to the left. A direction of +1 therefore shows that leaving the part wins over
        // heading for the target.
        const std::vector<Exit> exits = exitsFor(w, e, {0, 5}, copperOn(w.board, 0), 0);
        ASSERT_FALSE(exits.empty());
        if (c.tight) {
            ASSERT_EQ(exits.size(), 1u);
            EXPECT_FALSE(exits[0].loose);
            EXPECT_TRUE(exits[0].proven);
            EXPECT_DOUBLE_EQ(exits[0].dir.first, 1); // out of the part, not towards the other end
            EXPECT_NEAR(dist(exits[0].at, exits[0].base), c.halfPitch, 1e-12);
        } else {
            EXPECT_LE(exits.size(), 3u);
            for (const Exit& x : exits) {
                EXPECT_TRUE(x.loose);
                EXPECT_TRUE(x.proven);
                EXPECT_NEAR(dist(x.at, x.base), c.halfPitch, 1e-12);
            }
            // The ring search offers up to three alternatives, and their bases must stand at least
            // 1.5 mm apart, so that trying the next one means a really different place and not a
            // small shift of the last.
            for (std::size_t i = 0; i < exits.size(); ++i)
                for (std::size_t k = i + 1; k < exits.size(); ++k) EXPECT_GE(dist(exits[i].base, exits[k].base), 1.5);
        }
    }
}

TEST(PairExits, CentredPadsPointTowardsTheOtherEndAndNoRoomGivesAFallback) {
    Bench bench;
    bench.b.board.parts.push_back(pairboards::part(
        "U1", "SOIC", 8, 5, 1.5, 1.5,
        {pairboards::pad("1", "A", 0, -0.3, 0.3, 0.3), pairboards::pad("2", "B", 0, 0.3, 0.3, 0.3)}));
    Work& w = bench.make(pairOf("A", "B", 0.3, 0.3));
    const End e = endOf(w.board, 0, 0, -1, 1);
    // With the pads on the part's centre line there is no outward side to choose, so the target
    // decides: seen from x 8, a target at x 0 gives -1 and one at x 20 gives +1.
    EXPECT_DOUBLE_EQ(exitsFor(w, e, {0, 5}, copperOn(w.board, 0), 0)[0].dir.first, -1);
    EXPECT_DOUBLE_EQ(exitsFor(w, e, {20, 5}, copperOn(w.board, 0), 0)[0].dir.first, 1);

    // An outline that hugs the pads: no candidate anywhere.
    bench.b.definition.outline = {{7.7, 4.5}, {8.3, 4.5}, {8.3, 5.5}, {7.7, 5.5}};
    const std::vector<Exit> none = exitsFor(w, e, {0, 5}, copperOn(w.board, 0), 0);
    // The pads reach from y 4.55 to 5.45 inside an outline from 4.5 to 5.5, so nothing fits around
    // them. The list still holds one exit, placed on the middle of the end and marked unproven,
    // which is why callers can read element 0 without testing for an empty list.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].loose);
    EXPECT_FALSE(none[0].proven);
    EXPECT_EQ(none[0].at, e.mid);
    // An outline of two points is no outline.
    bench.b.definition.outline = {{0, 0}, {1, 1}};
    EXPECT_TRUE(pointClear(w, {15, 5}, {}));
}

// ---- Reading the router's centreline

TEST(PairCentreline, FailureTexts) {
    Bench bench;
    bench.b.board.parts.push_back(pairboards::part("U1", "X", 2, 5, 1, 1, {pairboards::pad("1", "A", 0, 0, 0.5, 0.5)}));
    Work& w = bench.make(pairOf("A", "B"));
    w.layerA = 0;
    w.layerB = 0;
    w.a.part = w.b.part = 0;
    const double cw = w.v.centreWidth;
    Exit a, b;
    a.at = {2, 5};
    b.at = {12, 5};
    auto track = [&](int layer, Polyline pts, double width) {
        return AIPcbMetrics::Board::Trace{layer, "~pair~A", std::move(pts), width, -1};
    };
    // Marks the one connection as joined, so that a case gets past the test for an unrouted
    // centreline and fails on its geometry instead. An empty track list still reads as not joined,
    // even with the counts saying otherwise.
    auto joined = [&](std::vector<AIPcbMetrics::Board::Trace> traces) {
        AIPcbRouter::Result r;
        r.connections = r.routed = 1;
        r.traces = std::move(traces);
        return r;
    };
    struct Case {
        AIPcbRouter::Result result;
        bool vias;
        std::string want;
    };
    // Routed stays unset here, and the router's own text is expected inside the brackets of the
    // reason, so the user learns why the centreline failed.
    AIPcbRouter::Result unjoined;
    unjoined.connections = 1;
    unjoined.unrouted = {{"~pair~A", "~pair~A: ~U1.1 not joined (walled)"}};
    AIPcbRouter::Result viaOnOneLayer = joined({track(0, {{2, 5}, {12, 5}}, cw)});
    AIPcbMetrics::Board::Via pseudoVia;
    pseudoVia.net = "~pair~A";
    viaOnOneLayer.vias.push_back(pseudoVia);
    std::vector<Case> cases;
    cases.push_back({joined({track(0, {{2, 5}, {12, 5}}, cw - 0.01)}), true,
                     "its centreline was laid narrower than the pair"});
    cases.push_back({unjoined, true, "no way for both halves side by side (~pair~A: ~U1.1 not joined (walled))"});
    cases.push_back({joined({}), true, "no way for both halves side by side (the centreline did not join)"});
    // With layer changes forbidden, two pieces are refused although both lie on layer 0 and meet
    // at (7, 5). The next case has a single piece and a via, and is refused with the same words.
    cases.push_back({joined({track(0, {{2, 5}, {7, 5}}, cw), track(0, {{7, 5}, {12, 5}}, cw)}), false,
                     "its centreline needs a layer change"});
    cases.push_back({viaOnOneLayer, false, "its centreline needs a layer change"});
    // The first piece ends at x 7 and the second starts at x 8, so no chain can be built. The two
    // cases after it do chain, but one stops at x 9 short of the end at 12, and the other runs on
    // layer 31 while both ends are on layer 0; they share one reason.
    cases.push_back({joined({track(0, {{2, 5}, {7, 5}}, cw), track(0, {{8, 5}, {12, 5}}, cw)}), true,
                     "its centreline's pieces do not chain from end to end"});
    cases.push_back({joined({track(0, {{2, 5}, {9, 5}}, cw)}), true,
                     "its centreline does not run from end to end on its pins' layers"});
    cases.push_back({joined({track(31, {{2, 5}, {12, 5}}, cw)}), true,
                     "its centreline does not run from end to end on its pins' layers"});
    for (const Case& c : cases) {
        const Centreline line = readCentreline(w, c.result, a, b, c.vias);
        EXPECT_FALSE(line.ok);
        EXPECT_EQ(line.reason, c.want);
    }

    // Pieces out of order and reversed chain into runs, one a layer.
    const Centreline line = readCentreline(
        w, joined({track(31, {{12, 5}, {7, 5}}, cw), track(0, {{7, 6}, {7, 5}}, cw), track(0, {{2, 5}, {7, 6}}, cw)}),
        a, b, true);
    // The same three tracks were just read with both ends on layer 0 and must fail, since they
    // arrive on layer 31. Moving end B to layer 31 is the one change that makes them valid.
    w.layerB = 31;
    const Centreline onTwo = readCentreline(
        w, joined({track(31, {{12, 5}, {7, 5}}, cw), track(0, {{7, 6}, {7, 5}}, cw), track(0, {{2, 5}, {7, 6}}, cw)}),
        a, b, true);
    EXPECT_FALSE(line.ok);
    ASSERT_TRUE(onTwo.ok) << onTwo.reason;
    ASSERT_EQ(onTwo.runs.size(), 2u);
    // From (2, 5) the chain takes the third track to (7, 6), the second to (7, 5), then turns the
    // first round to reach (12, 5). The two tracks on layer 0 merge into one run, and the runs
    // share the point (7, 5) where the layer changes.
    EXPECT_EQ(onTwo.layers, (std::vector<int>{0, 31}));
    EXPECT_EQ(onTwo.runs[0], (Polyline{{2, 5}, {7, 6}, {7, 5}}));
    EXPECT_EQ(onTwo.runs[1], (Polyline{{7, 5}, {12, 5}}));
}

// ---- Clean-up

TEST(PairCleanUp, PinSpikesSimplifyAndLineUp) {
    // The last argument acts as a diameter: what lies within 0.5 of the terminal is cut away. The
    // point at 10.2 goes, and the line enters again just beyond 10.5, kept a hair outside so that
    // rounding does not put it back within the circle.
    Polyline run = {{10, 0}, {10.2, 0}, {13, 0}, {20, 0}};
    pinToTerminal(run, {10, 0}, 1);
    ASSERT_EQ(run.size(), 4u);
    EXPECT_EQ(run[0], Point(10, 0));
    EXPECT_NEAR(run[1].first, 10.5, 1e-9);
    EXPECT_GT(run[1].first, 10.5);
    EXPECT_EQ(run[2], Point(13, 0));
    // The whole line lies within 0.5 of the terminal, its far point being about 0.41 away. It
    // collapses to the terminal written twice, which keeps it a line of two points for the code
    // that walks segments.
    Polyline inside = {{10, 0}, {10.2, 0}, {10.4, 0.1}};
    pinToTerminal(inside, {10, 0}, 1);
    EXPECT_EQ(inside, (Polyline{{10, 0}, {10, 0}}));

    // The dent of 0.01 mm does not turn back on itself, so removeSpikes leaves all four points. It
    // is simplify, with a tolerance of 0.015, that flattens it.
    Polyline flat = {{0, 0}, {5, 0}, {5.01, 0.01}, {10, 0}};
    removeSpikes(flat);
    EXPECT_EQ(flat.size(), 4u);
    EXPECT_EQ(simplify(flat, 0.015), (Polyline{{0, 0}, {10, 0}}));
    // Here the line overshoots to x 5 and returns to 4.7 before turning. The tip is dropped, and
    // the line turns at 4.7 with no copper running over itself.
    Polyline back = {{0, 0}, {5, 0}, {4.7, 0}, {4.7, 3}};
    removeSpikes(back);
    EXPECT_EQ(back, (Polyline{{0, 0}, {4.7, 0}, {4.7, 3}}));

    struct Case {
        double off;
        bool moves;
    };
    // The line steps sideways by off right at the exit and then runs along the exit's direction. A
    // step of 0.1 is absorbed by shifting the whole exit, base included, to y 0.1; a step of 0.2
    // is too large, and the line still starts at the unshifted base.
    for (const Case c : {Case{0.1, true}, Case{0.2, false}}) {
        Exit x;
        x.dir = {1, 0};
        x.at = {0, 0};
        x.base = {-0.25, 0};
        x.proven = true;
        // The joined line starts at the base, 0.25 mm behind the exit point, while exit B sets
        // just its point and the line ends there.
        Centreline line;
        line.ok = true;
        line.runs = {{{0, 0}, {0, c.off}, {3, c.off}}};
        line.layers = {0};
        line.exitA = x;
        line.exitB.at = {3, c.off};
        Joined joined;
        EXPECT_EQ(cleanUp(line, 0.1, joined), "");
        if (c.moves)
            EXPECT_EQ(joined.points, (Polyline{{-0.25, 0.1}, {0, 0.1}, {3, 0.1}}));
        else
            EXPECT_EQ(joined.points.front(), Point(-0.25, 0));
    }
}

TEST(PairCleanUp, JunctionsAndPoints) {
    // Two runs meeting at a via with a back-and-forth of 0.2 mm: the junction moves.
    Centreline line;
    line.runs = {{{0, 0}, {5, 0}}, {{5, 0}, {4.8, 0}, {4.8, 5}}};
    line.layers = {0, 31};
    line.exitA.at = {0, 0};
    line.exitB.at = {4.8, 5};
    Joined joined;
    EXPECT_EQ(cleanUp(line, 0.1, joined), "");
    EXPECT_EQ(joined.points, (Polyline{{0, 0}, {4.8, 0}, {4.8, 5}}));
    // Junctions are indices into the joined points, not coordinates. The two runs are written with
    // their shared point once, so the layer change is at index 1, now (4.8, 0) instead of (5, 0).
    EXPECT_EQ(joined.junctions, (std::vector<int>{1}));

    // Two points 0.0001 mm apart leave no direction to offset the halves from. cleanUp answers
    // with a reason here and with an empty string when it succeeds.
    Centreline dot;
    dot.runs = {{{1, 1}, {1.0001, 1}}};
    dot.layers = {0};
    dot.exitA.at = dot.exitB.at = {1, 1};
    EXPECT_EQ(cleanUp(dot, 0.5, joined), "its centreline is a point");
}

// ---- Halves

struct HalvesBench : Bench {
    // Two parts face each other on y 5 with P at 4.75 and N at 5.25 on both. That 0.5 mm spacing
    // equals the default width plus gap, and P lies on the same side at both ends, so nothing
    // crosses unless a test swaps the pads.
    Work& two(const Pair& pair, double bx = 12, int layerB = 0) {
        b.board.parts.push_back(pairboards::part("U1", "X", 2, 5, 1, 1,
                                                 {pairboards::pad("1", pair.p, 0.5, -0.25, 0.3, 0.3),
                                                  pairboards::pad("2", pair.n, 0.5, 0.25, 0.3, 0.3)}));
        b.board.parts.push_back(pairboards::part("U2", "X", bx, 5, 1, 1,
                                                 {pairboards::pad("1", pair.p, -0.5, -0.25, 0.3, 0.3),
                                                  pairboards::pad("2", pair.n, -0.5, 0.25, 0.3, 0.3)},
                                                 layerB));
        Work& w = make(pair);
        w.a = endOf(w.board, 0, 0, -1, 1);
        w.b = endOf(w.board, 1, 0, -1, 1);
        w.layerA = 0;
        w.layerB = layerB;
        return w;
    }
};

TEST(PairHalves, OffsetsViaSpreadAndSides) {
    HalvesBench bench;
    Work& w = bench.two(pairOf("A", "B"));
    // A via pitch of 1.2 forces the halves from 0.25 to 0.6 mm off the centre at the via. The
    // taper of 1.05 equals three times that sideways step of 0.35.
    w.v.viaPitch = 1.2;
    Joined line;
    line.points = {{3, 5}, {7, 5}, {11, 5}};
    line.junctions = {1};
    Exit ea, eb;
    ea.dir = {1, 0};
    eb.dir = {-1, 0};
    ea.loose = eb.loose = true; // no stubs
    const Halves h = makeHalves(w, line, {0, 31}, ea, eb);
    // Spread 0.6, taper 1.05: points at 5.95 and 8.05 at the half pitch.
    ASSERT_EQ(h.pVias.size(), 1u);
    EXPECT_NEAR(dist(h.pVias[0], h.nVias[0]), 1.2, 1e-9);
    // Five points: the start, the taper's start at 7 - 1.05 = 5.95, the via, the taper's end at 7
    // + 1.05 = 8.05, and the end. Loose exits add nothing, so the count shows the via's effect
    // alone.
    EXPECT_EQ(h.p.size(), 5u);
    EXPECT_NEAR(h.p[1].first, 5.95, 1e-9);
    EXPECT_NEAR(std::fabs(h.p[1].second - 5), 0.25, 1e-9);
    EXPECT_NEAR(h.p[3].first, 8.05, 1e-9);
    // The P pad lies above (smaller y) the travel at A: P half above the centreline.
    EXPECT_LT(h.p[0].second, 5);
    EXPECT_GT(h.n[0].second, 5);

    // Both ends tight but of opposite hands: B gives way, swaps and gets neither stubs nor fan-ins.
    Exit ta = ea, tb = eb;
    ta.loose = tb.loose = false;
    ta.proven = tb.proven = true;
    // Exchanging the pad centres at B puts P on the other side there while A stays as it was. Both
    // exits are tight, so without this swap both would get stubs.
    std::swap(w.b.cp, w.b.cn);
    Joined plain;
    plain.points = {{3, 5}, {11, 5}};
    Halves s = makeHalves(w, plain, {0}, ta, tb);
    // makeHalves writes to the exit it was given: tb went in tight and comes back loose. The later
    // call to fanIns depends on that changed exit together with swapB, so the two must be called
    // in this order with the same objects.
    EXPECT_TRUE(tb.loose);
    EXPECT_TRUE(s.swapB);
    EXPECT_EQ(s.p.size(), 4u); // the stub at A only
    EXPECT_EQ(fanIns(w, s, ta, tb), "U2 (its halves swap sides there: one crosses the other through vias)");
}

TEST(PairHalves, ClearanceProblems) {
    HalvesBench bench;
    bench.b.board.copperLayers = 4;
    // X runs on layer 31, where the halves go after their vias, and Y on inner layer 1, which no
    // half uses. Y can therefore be breached by the vias alone, as they pass through all the
    // copper.
    bench.b.board.traces.push_back({31, "X", {{5, 4.95}, {9, 4.95}}, 0.2, -1});
    bench.b.board.traces.push_back({1, "Y", {{6.5, 3}, {6.5, 7}}, 0.2, -1});
    Work& w = bench.two(pairOf("A", "B"));
    Halves h;
    h.layers = {0, 31};
    h.p = {{3, 4.75}, {5, 4.75}, {6, 4.4}, {7, 4.75}, {11, 4.75}};
    h.n = {{3, 5.25}, {5, 5.25}, {6, 5.6}, {7, 5.25}, {11, 5.25}};
    h.pVias = {{6, 4.4}};
    h.nVias = {{6, 5.6}};
    // The P line passed here runs straight from end to end and no longer holds the point (6, 4.4)
    // where its via stands. The split into layers works by finding that point, so its loss is
    // reported before any clearance is measured.
    EXPECT_EQ(halvesProblem(w, {{3, 4.75}, {11, 4.75}}, h.n, h), "a half lost its layer change");
    // After the via, P climbs from (6, 4.4) to (7, 4.75), 0.2 mm from X's centreline. The half
    // widths add up to 0.125 + 0.1 = 0.225, so the copper overlaps, which is reported as 0.000 and
    // not as a negative distance. The place named is the start of the segment.
    EXPECT_EQ(halvesProblem(w, h.p, h.n, h), "A at (6.0, 4.4) comes 0.000 mm from X (needs 0.200) on layer 31");
    // Without that track the halves pass, but a via comes near the inner layer's track.
    w.board.traces.erase(w.board.traces.begin());
    // Work keeps the board's copper in a cache, so after a change to the traces the cache must be
    // emptied, or the removed track would still be found.
    w.copperCache.clear();
    // The via's centre is 0.5 mm from Y's. Taking off Y's half width of 0.1 and the via's radius
    // of 0.3 leaves the 0.100 in the text.
    EXPECT_EQ(halvesProblem(w, h.p, h.n, h), "a via: A at (6.0, 4.4) comes 0.100 mm from Y (needs 0.200)");
    w.board.traces.clear();
    w.copperCache.clear();
    EXPECT_EQ(halvesProblem(w, h.p, h.n, h), "");
}

// ---- Laying pairs

TEST(PairRouting, UsbBoardWithAndWithoutALayerChange) {
    for (bool below : {false, true}) {
        SCOPED_TRACE(below ? "chip below" : "one side");
        const pairboards::Boarded b = pairboards::usb(below);
        const std::vector<Pair> pairs = pairsFor(b.board, b.rules);
        ASSERT_EQ(pairs.size(), 2u);
        const std::size_t tracksBefore = b.board.traces.size();
        const Result r = route(b.board, b.definition, b.rules, pairs, "manhattan");
        EXPECT_EQ(b.board.traces.size(), tracksBefore);
        ASSERT_EQ(r.laid.size(), 2u) << (r.notLaid.empty() ? "" : r.notLaid[0]);
        EXPECT_TRUE(r.notLaid.empty());
        // Two connections for each of the two pairs. The copper is handed back in the result and
        // not put on the board that was passed in.
        EXPECT_EQ(r.routed, 4);
        const routecheck::Report report = checked(b, r);
        EXPECT_TRUE(report.clean()) << report.text();
        EXPECT_EQ(report.joinedTotal, 4);

        const Values v = valuesFor(pairs[0], b.rules);
        for (const Pair& pair : pairs) {
            double lp = 0, ln = 0;
            const AIPcbMetrics::Board::Trace* longest = nullptr;
            for (const auto& t : r.traces) {
                if (t.net == pair.p) {
                    lp += length(t.points);
                    if (longest == nullptr || length(t.points) > length(longest->points)) longest = &t;
                }
                if (t.net == pair.n) ln += length(t.points);
            }
            ASSERT_NE(longest, nullptr);
            // A pair may stay outside its limit, but then it has to say so in a finding. This
            // accepts either outcome and refuses a silent miss.
            EXPECT_TRUE(std::fabs(lp - ln) <= pair.skewLimit + 1e-6 || countCode(r, "pairs: skew") > 0);
            // On the longest straight run of P the N half runs at width + gap.
            std::size_t seg = 0;
            for (std::size_t i = 0; i + 1 < longest->points.size(); ++i)
                if (dist(longest->points[i], longest->points[i + 1]) >
                    dist(longest->points[seg], longest->points[seg + 1]))
                    seg = i;
            // Measured at the middle of the longest segment, away from the bends, stubs and
            // fan-ins where the halves are allowed to be at another distance. Centre to centre the
            // distance is width plus gap, 0.5 mm here, and N is searched on the same layer, since
            // a track on the other side could pass nearer.
            const Point mid = scale(add(longest->points[seg], longest->points[seg + 1]), 0.5);
            double nearest = 1e300;
            for (const auto& t : r.traces)
                if (t.net == pair.n && t.layer == longest->layer) nearest = std::min(nearest, pointToLine(mid, t.points));
            EXPECT_NEAR(nearest, pair.width + pair.gap, 1e-6);
        }
        if (below) {
            // Two vias on the whole board means one layer change of the first pair, one via for
            // each half, and none for the second pair.
            ASSERT_EQ(r.vias.size(), 2u);
            EXPECT_GE(dist({r.vias[0].x, r.vias[0].y}, {r.vias[1].x, r.vias[1].y}), v.viaPitch - 1e-9);
            EXPECT_NE(r.laid[0].find("; changes layer 1 time(s), each through two vias side by side"), std::string::npos)
                << r.laid[0];
            EXPECT_DOUBLE_EQ(r.vias[0].size, b.rules.viaDiameterFor(pairs[0].p));
        } else {
            EXPECT_TRUE(r.vias.empty());
        }
        // Finding the name at position 0 with rfind tests for a prefix. Lines in laid follow the
        // order of the pairs passed in.
        EXPECT_EQ(r.laid[1].rfind("USB_D+ / USB_D-: ", 0), 0u) << r.laid[1];
        EXPECT_NE(r.laid[1].find(" mm side by side, 0.25 mm wide, 0.25 mm gap (gap one track width"), std::string::npos);

        // Whole nets after routing: matched within a quarter of the limit, or told.
        AIPcbMetrics::Board done = b.board;
        // retune works on the whole nets, so the board copy must already hold the laid copper. The
        // same tracks stay in tuned as well, because retune changes a track in both places.
        Result tuned = r;
        done.traces.insert(done.traces.end(), r.traces.begin(), r.traces.end());
        done.vias.insert(done.vias.end(), r.vias.begin(), r.vias.end());
        retune(done, b.rules, pairs, tuned);
        for (const Pair& pair : pairs) {
            double lp = 0, ln = 0;
            for (const auto& t : done.traces) {
                if (t.net == pair.p) lp += length(t.points);
                if (t.net == pair.n) ln += length(t.points);
            }
            // The target is tighter than the limit: for 2.5 mm a quarter is 0.625. Lengths are
            // summed over all of the net's tracks, not just those of the pair.
            EXPECT_TRUE(std::fabs(lp - ln) <= pair.skewLimit / 4 + 1e-6 || countCode(tuned, "pairs: whole-net skew") > 0);
        }
    }
}

TEST(PairRouting, StopThroughTheProgressAndItsOwnBudget) {
    const pairboards::Boarded b = pairboards::usb(false);
    const std::vector<Pair> pairs = pairsFor(b.board, b.rules);
    ASSERT_EQ(pairs.size(), 2u);
    struct Case {
        int stopAfter; // frames answered true before the first false; -1 never
        double budgetS;
        bool stopped;
        std::size_t laid;
        const char* cause;
    };
    // The first case answers false on the very first frame, since 0 < 0 fails, and is marked as
    // stopped. The second runs out of its own budget, which fails the pairs but does not count as
    // a stop. In the third a budget of 0 means no limit, and both pairs are laid.
    const Case cases[] = {
        {0, 0, true, 0, "stopped"},
        {-1, 1e-9, false, 0, "ran out of time"},
        {-1, 0, false, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        int frames = 0;
        Limits limits;
        limits.budgetS = c.budgetS;
        limits.progress = [&](const AIPcbRouter::Frame& f) {
            EXPECT_EQ(f.stage, "pairs");
            return c.stopAfter < 0 || frames++ < c.stopAfter;
        };
        const Result r = route(b.board, b.definition, b.rules, pairs, "manhattan", limits);
        EXPECT_EQ(r.stopped, c.stopped);
        EXPECT_EQ(r.laid.size(), c.laid);
        // Giving up must leave no half-laid copper behind, and the pairs that were not laid each
        // get a line with the cause, including those that were never started.
        if (c.laid == 0) {
            EXPECT_TRUE(r.traces.empty() && r.vias.empty());
            ASSERT_EQ(r.notLaid.size(), pairs.size());
            for (const std::string& line : r.notLaid) EXPECT_NE(line.find(c.cause), std::string::npos) << line;
        }
    }
}

TEST(PairRouting, SkewFindingAndDebugLines) {
    const pairboards::Boarded b = pairboards::usb(true);
    Pair pair = pairOf("USB_C_P", "USB_C_N");
    pair.skewLimit = 0.001; // below what the fan-ins leave, and below what one bump gains
    setenv("BV_PAIR_DEBUG", "1", 1);
    // The switches are read once and kept, so a change to the environment has no effect until
    // reread is called.
    AIDebug::reread();
    testing::internal::CaptureStderr();
    const Result r = route(b.board, b.definition, b.rules, {pair}, "manhattan");
    const std::string err = testing::internal::GetCapturedStderr();
    // The switch is put back before the first assertion. An ASSERT leaves the test at once and
    // would otherwise leave the debug output on for the tests after it.
    unsetenv("BV_PAIR_DEBUG");
    AIDebug::reread();
    ASSERT_EQ(r.laid.size(), 1u);
    ASSERT_EQ(countCode(r, "pairs: skew"), 1);
    const std::string& text = r.findings[0].text;
    EXPECT_EQ(text.rfind("USB_C_P / USB_C_N laid as a pair, but ", 0), 0u) << text;
    // The limit of 0.001 is printed with two decimals, hence the 0.00 in the text.
    EXPECT_NE(text.find(" mm out of length (limit 0.00): no room for the bumps that would match it"),
              std::string::npos);
    EXPECT_EQ(r.findings[0].fix, "give the shorter half a straight run to tune on");
    // The skew stays what the halves had: a bump would have overshot it.
    double lp = 0, ln = 0;
    // Everything that is not P is added to N. That holds because a single pair was routed, so the
    // result has no third net.
    for (const auto& t : r.traces) (t.net == pair.p ? lp : ln) += length(t.points);
    EXPECT_LT(std::fabs(lp - ln), 0.1);
    EXPECT_NE(err.find("[pair] USB_C_P: U1 cp (30.200, 9.675) cn (30.200, 10.325) at (29.000, 10.000) -> C1 cp "
                       "(15.750, 9.000) cn (15.750, 11.000) at (17.725, 10.000)\n"),
              std::string::npos)
        << err;
    // The printed centreline starts at the exit's base, 29.250, while the line above names the
    // exit point, 29.000. The difference is half the pair's pitch, (0.25 + 0.25) / 2.
    EXPECT_NE(err.find("[pair] U1 -> C1 centre (1 via(s)): (29.250, 10.000)"), std::string::npos);
    EXPECT_NE(err.find("[pair] p: (30.200, 9.675) (29.875, 9.675)"), std::string::npos);
    EXPECT_NE(err.find("[pair] n: (30.200, 10.325)"), std::string::npos);
}

TEST(PairRouting, RefusalsAndReasons) {
    // Copper already on a net: refused with only the line.
    {
        pairboards::Boarded b = pairboards::usb();
        b.board.traces.push_back({0, "USB_D-", {{20, 2}, {22, 2}}, 0.25, -1});
        const Result r = route(b.board, b.definition, b.rules, {pairOf("USB_D+", "USB_D-")}, "manhattan");
        EXPECT_EQ(r.notLaid, (std::vector<std::string>{
                                 "USB_D+ / USB_D-: it already has copper (lay it fresh to pair it)"}));
        EXPECT_TRUE(r.findings.empty());
        EXPECT_TRUE(r.traces.empty());
    }
    // Nets meeting one part only.
    {
        // Unlike a pair that was tried and failed, a refusal here writes no finding: nets that do
        // not join the same two parts are not a pair that could be laid.
        const pairboards::Boarded b = pairboards::usb();
        const Result r = route(b.board, b.definition, b.rules, {pairOf("VBUS", "GND")}, "manhattan");
        EXPECT_EQ(r.notLaid, (std::vector<std::string>{"VBUS / GND: its halves do not meet the same two parts"}));
        EXPECT_TRUE(r.findings.empty());
    }
    // One copper layer and the chip below: no pass can run.
    {
        pairboards::Boarded b = pairboards::usb(true);
        // The rules list the copper layers too, so the last one is taken off to match the board's
        // count of one.
        b.board.copperLayers = 1;
        b.rules.layers.pop_back();
        const Result r = route(b.board, b.definition, b.rules, {pairOf("USB_C_P", "USB_C_N")}, "manhattan");
        ASSERT_EQ(r.notLaid.size(), 1u);
        EXPECT_EQ(r.notLaid[0],
                  "USB_C_P / USB_C_N: its ends share no layer and the board has one copper layer");
        ASSERT_EQ(countCode(r, "pairs: not laid as a pair"), 1);
        EXPECT_EQ(r.findings[0].text,
                  "USB_C_P / USB_C_N routed as two separate nets: its ends share no layer and the board has one copper "
                  "layer");
        EXPECT_EQ(r.findings[0].subject, "pair:USB_C_P");
    }
    // A wall across the board, in either form: the router's line, no copper left, the second
    // pair still laid.
    struct Wall {
        const char* form;
        void (*put)(pairboards::Boarded&);
    };
    // Both walls cover x 22 to 24 over the full height and cut the first pair's way, but they
    // reach the router from different sources, the board definition and the board's own rule
    // areas. The outcome must be the same for both.
    const Wall walls[] = {
        {"a copper keepout of the definition",
         [](pairboards::Boarded& b) {
             AIBoardDefinition::Keepout wall;
             wall.id = "W";
             wall.ring = {{22, 0}, {24, 0}, {24, 20}, {22, 20}};
             wall.noCopper = true;
             b.definition.keepouts.push_back(wall);
         }},
        {"the board's rule areas that bar tracks on both layers",
         [](pairboards::Boarded& b) {
             // A rule area of the board belongs to one layer, so the wall takes two of them. With
             // just one, the pair could pass beneath it through vias.
             for (const int layer : {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer}) {
                 AIPcbMetrics::Board::Keepout wall;
                 wall.layer = layer;
                 wall.ring = {{22, 0}, {24, 0}, {24, 20}, {22, 20}};
                 wall.barsCopper = true;
                 b.board.keepouts.push_back(wall);
             }
         }},
    };
    for (const Wall& wall : walls) {
        SCOPED_TRACE(wall.form);
        pairboards::Boarded b = pairboards::usb();
        wall.put(b);
        const Result r = route(b.board, b.definition, b.rules,
                               {pairOf("USB_C_P", "USB_C_N"), pairOf("USB_D+", "USB_D-")}, "manhattan");
        ASSERT_EQ(r.notLaid.size(), 1u);
        EXPECT_EQ(r.notLaid[0].rfind("USB_C_P / USB_C_N: no way for both halves side by side (~pair~USB_C_P: ", 0), 0u)
            << r.notLaid[0];
        ASSERT_EQ(r.laid.size(), 1u);
        // The prefix fits both USB_D+ and USB_D- and not USB_C, so it shows that the failed pair
        // left no tracks behind.
        for (const auto& t : r.traces) EXPECT_EQ(t.net.rfind("USB_D", 0), 0u);
        EXPECT_EQ(r.routed, 2);
    }
}

TEST(PairRouting, ABreachIsTriedAgainWithMoreSpacing) {
    // A test point beside the stub of J1's P pad: clear of the straight exit's terminal at the
    // first try, too near the wider terminal of the second, which so leaves J1 by a fan-in.
    pairboards::Boarded b = pairboards::usb();
    b.board.parts.push_back(pairboards::part("TP1", "TestPoint", 4.95, 9.3, 0.1, 0.1,
                                             {pairboards::pad("1", "X", 0, 0, 0.2, 0.2)}));
    // The test point was added after the board was built, so the nets are gathered again to take
    // in X.
    pairboards::addNets(b.board);
    const Pair pair = pairOf("USB_D+", "USB_D-");
    // routeOnce makes a single pass and shows the breach that route then works around. The track
    // comes 0.151 mm from X where 0.200 is needed, so it is short by 0.049, and the second try's
    // extra 0.10 mm covers that.
    const Result once = routeOnce(b.board, b.definition, b.rules, {pair}, "manhattan");
    ASSERT_EQ(once.notLaid.size(), 1u);
    EXPECT_EQ(once.notLaid[0], "USB_D+ / USB_D-: split into two tracks it breaks clearance: USB_D+ at (4.8, 9.7) "
                               "comes 0.151 mm from X (needs 0.200) on layer 0");
    EXPECT_EQ(countCode(once, "pairs: not laid as a pair"), 1);

    const Result r = route(b.board, b.definition, b.rules, {pair}, "manhattan");
    ASSERT_EQ(r.laid.size(), 1u) << (r.notLaid.empty() ? "" : r.notLaid[0]);
    EXPECT_TRUE(r.notLaid.empty());
    const std::string& line = r.laid[0];
    const std::string note = " (its centreline kept 0.10 mm further from its neighbours)";
    // Guards the subtraction below: the sizes are unsigned, and a line shorter than the note would
    // wrap round to a huge offset.
    ASSERT_GT(line.size(), note.size());
    EXPECT_EQ(line.substr(line.size() - note.size()), note) << line;
    EXPECT_TRUE(checked(b, r).clean()) << checked(b, r).text();
}

TEST(PairRouting, ShortHopsAreTwoDirectTracks) {
    // The pads stand at x 4.5 and at 5 + apart - 0.5, so apart is the distance from pad to pad. At
    // 5 mm each half is one straight segment between its pads, A's first; at 7 mm the pair goes
    // through the router's centreline and gains stubs.
    for (double apart : {5.0, 7.0}) {
        pairboards::Boarded b = pairboards::blank(20, 10);
        b.board.parts.push_back(pairboards::part("U1", "X", 4, 5, 1, 1,
                                                 {pairboards::pad("1", "A", 0.5, -0.25, 0.3, 0.3),
                                                  pairboards::pad("2", "B", 0.5, 0.25, 0.3, 0.3)}));
        b.board.parts.push_back(pairboards::part("U2", "X", 5 + apart, 5, 1, 1,
                                                 {pairboards::pad("1", "A", -0.5, -0.25, 0.3, 0.3),
                                                  pairboards::pad("2", "B", -0.5, 0.25, 0.3, 0.3)}));
        pairboards::addNets(b.board);
        const Result r = route(b.board, b.definition, b.rules, {pairOf("A", "B")}, "manhattan");
        ASSERT_EQ(r.laid.size(), 1u) << (r.notLaid.empty() ? "" : r.notLaid[0]);
        EXPECT_EQ(r.routed, 2);
        if (apart == 5.0) {
            ASSERT_EQ(r.traces.size(), 2u);
            EXPECT_EQ(r.traces[0].points, (Polyline{{4.5, 4.75}, {9.5, 4.75}}));
            EXPECT_EQ(r.traces[1].net, "B");
        } else {
            EXPECT_GT(r.traces[0].points.size(), 2u); // the stubs and the centreline's halves
        }
        EXPECT_TRUE(checked(b, r).clean()) << checked(b, r).text();
    }
}

TEST(PairRouting, TracksKeepTheClearanceWhereTheyLeaveTheirOwnPads) {
    // A's pad at U1 runs along the hop; another net's pad stands beside it, nearer than the
    // clearance. A track wider than the pad comes nearer still inside it, so the halves leave
    // U1 to the router. As wide as the pad it is laid from the pad where the pad keeps the
    // clearance, never where the pad stands a micron nearer.
    struct Case {
        double padHeight, gap;
        bool fromThePad;
    };
    // The clearance is 0.2 and the track 0.25 wide. On a pad 0.15 high the track stands out by
    // 0.05 and cuts a gap of 0.15 to 0.10. On a pad 0.25 high it adds nothing, so the pad's own
    // gap decides: 0.199 fails and exactly 0.2 passes, so the comparison must not reject equality
    // through rounding.
    for (const Case& c : {Case{0.15, 0.15, false}, Case{0.25, 0.199, false}, Case{0.25, 0.2, true}}) {
        SCOPED_TRACE(c.padHeight);
        pairboards::Boarded b = pairboards::blank(20, 10);
        // X's centre is set from A's pad edge: half A's height, the wanted gap and half of X's own
        // height of 0.15, which is the 0.075. The gap in the case is thus measured from copper to
        // copper.
        b.board.parts.push_back(pairboards::part(
            "U1", "X", 4, 5, 1, 1,
            {pairboards::pad("1", "A", 0.5, -0.25, 0.6, c.padHeight), pairboards::pad("2", "B", 0.5, 0.25, 0.3, 0.3),
             pairboards::pad("3", "X", 0.35, -0.25 - c.padHeight / 2 - c.gap - 0.075, 0.3, 0.15)}));
        b.board.parts.push_back(pairboards::part(
            "U2", "X", 10, 5, 1, 1,
            {pairboards::pad("1", "A", -0.5, -0.25, 0.3, 0.3), pairboards::pad("2", "B", -0.5, 0.25, 0.3, 0.3)}));
        pairboards::addNets(b.board);
        const Result r = route(b.board, b.definition, b.rules, {pairOf("A", "B")}, "manhattan");
        const routecheck::Report report = checked(b, r);
        EXPECT_TRUE(report.clean()) << report.text();
        ASSERT_EQ(r.laid.size(), 1u) << (r.notLaid.empty() ? "" : r.notLaid[0]);
        ASSERT_FALSE(r.traces.empty());
        // A track that starts exactly on A's pad centre was laid from the pad. If the router makes
        // the join, the pair's own track starts further out, and the laid line says so; both signs
        // must agree.
        EXPECT_EQ(r.traces[0].points.front() == Point(4.5, 4.75), c.fromThePad) << r.laid[0];
        EXPECT_EQ(r.laid[0].find("at U1 each half joins the pair on its own, by the router") == std::string::npos,
                  c.fromThePad)
            << r.laid[0];
    }
}

TEST(PairRouting, LaterPairsKeepClearOfEarlierOnes) {
    const pairboards::Boarded b = pairboards::eightPairs();
    const std::vector<Pair> pairs = pairsFor(b.board, b.rules);
    ASSERT_EQ(pairs.size(), 8u);
    // Pairs are laid one after another, so the copper of those already laid has to count as an
    // obstacle for the rest. The checker sees all eight at once and would report a pair that
    // crossed an earlier one.
    const Result r = route(b.board, b.definition, b.rules, pairs, "manhattan");
    EXPECT_EQ(r.laid.size(), 8u) << (r.notLaid.empty() ? "" : r.notLaid[0]);
    const routecheck::Report report = checked(b, r);
    EXPECT_TRUE(report.clean()) << report.text();
}

// ---- Tuning

struct TuneCase {
    AIPcbMetrics::Board board;
    AIPcbRules::Rules rules = pairboards::rules();
    Result result;
    Pair pair = pairOf("A", "B");

    // Puts the same track on the board and in the result, at the same index, because retune
    // changes both and the tests compare them. Tests add A first, so traces[0] is the net to be
    // lengthened.
    void add(const std::string& net, Polyline pts) {
        AIPcbMetrics::Board::Trace t{0, net, std::move(pts), 0.25, -1};
        board.traces.push_back(t);
        result.traces.push_back(t);
    }
};

TEST(PairTuning, RetuneBumpsTheShorterNetAwayFromItsPartner) {
    TuneCase c;
    c.add("A", {{0, 0}, {1, 0}, {21, 0}, {22, 0}});
    // A is 22 mm and B 26 mm long, so A is short by 4. Its 20 mm middle segment gives room for
    // bumps, while the 1 mm segments at the ends stay as they are, next to the pads.
    c.add("B", {{0, 0.5}, {1, 0.5}, {21, 0.5}, {22, 0.5}, {22, 4.5}});
    EXPECT_EQ(retune(c.board, c.rules, {c.pair}, c.result), 1);
    const double diff = std::fabs(length(c.board.traces[0].points) - length(c.board.traces[1].points));
    // A quarter of the 2.5 mm skew limit, 0.625, is what tuning aims for.
    EXPECT_LE(diff, 0.25 * 2.5 + 1e-9);
    EXPECT_EQ(c.board.traces[0].points, c.result.traces[0].points);
    for (const Point& p : c.board.traces[0].points) EXPECT_LE(p.second, 1e-12); // away from B, which lies below
    ASSERT_EQ(c.result.laid.size(), 1u);
    EXPECT_EQ(c.result.laid[0].rfind("A / B: whole nets matched after routing, ", 0), 0u);
    EXPECT_EQ(c.result.laid[0].find("still apart"), std::string::npos);
    EXPECT_TRUE(c.result.findings.empty());
}

TEST(PairTuning, RetuneFindings) {
    // Within half the limit: nothing written.
    TuneCase close;
    // The nets differ by 1 mm, under half of the 2.5 mm limit, so tuning does not start, although
    // 1 mm is more than the quarter it aims for once it does.
    close.add("A", {{0, 0}, {10, 0}});
    close.add("B", {{0, 1}, {11, 1}});
    EXPECT_EQ(retune(close.board, close.rules, {close.pair}, close.result), 0);
    EXPECT_TRUE(close.result.laid.empty() && close.result.findings.empty());

    // No straight run of 2 mm besides the first and last segments.
    TuneCase bare;
    // A's single segment is both its first and its last, so its 10 mm offer no place for a bump
    // and the full 4 mm difference stays.
    bare.add("A", {{0, 0}, {10, 0}});
    bare.add("B", {{0, 1}, {14, 1}});
    EXPECT_EQ(retune(bare.board, bare.rules, {bare.pair}, bare.result), 0);
    ASSERT_EQ(bare.result.findings.size(), 1u);
    EXPECT_EQ(bare.result.findings[0].code, "pairs: whole-net skew");
    EXPECT_EQ(bare.result.findings[0].text, "A / B still differ by 4.00 mm as whole nets (the fan-ins the router "
                                            "laid): no straight run of 2 mm or more for a bump");

    // Improved but still apart: the line with its note and the finding.
    TuneCase far;
    // The middle segment from 1 to 4 is 3 mm, long enough for a bump but far from enough to make
    // up 10 mm. The return value is 1 because the track was changed, even though the target was
    // missed.
    far.add("A", {{0, 0}, {1, 0}, {4, 0}, {5, 0}});
    far.add("B", {{0, 1}, {15, 1}});
    EXPECT_EQ(retune(far.board, far.rules, {far.pair}, far.result), 1);
    ASSERT_EQ(far.result.laid.size(), 1u);
    EXPECT_NE(far.result.laid[0].find(" mm still apart)"), std::string::npos);
    ASSERT_EQ(far.result.findings.size(), 1u);
    const std::string& text = far.result.findings[0].text;
    // The closing words are 22 characters long; changing the text means changing this number too.
    EXPECT_EQ(text.substr(text.size() - 22), "no more room for bumps");

    // A pair track of one point: passed over with the finding naming it.
    TuneCase broken;
    // One point makes no segment, so there is nothing to measure or bend. The pair is skipped with
    // a finding and the return value stays 0.
    broken.add("A", {{0, 0}});
    broken.add("B", {{0, 1}, {15, 1}});
    EXPECT_EQ(retune(broken.board, broken.rules, {broken.pair}, broken.result), 0);
    ASSERT_EQ(broken.result.findings.size(), 1u);
    EXPECT_EQ(broken.result.findings[0].code, "pairs: whole-net skew");
    EXPECT_NE(broken.result.findings[0].text.find("the pair track of A has fewer than two points"), std::string::npos);
}

TEST(PairTuning, RetuneKeepsTheFabSpacingOverANarrowerClass) {
    // A third net beside A where a full-height bump would stand 0.11 mm from it: within the
    // class's 0.1 mm, short of the fab's 0.127, so the bump keeps to the lower height.
    TuneCase c;
    c.rules.classes[0].clearanceMm = 0.1;
    c.rules.fab.spaceMm = 0.127;
    c.add("A", {{0, 0}, {1, 0}, {21, 0}, {22, 0}});
    c.add("B", {{0, 0.5}, {1, 0.5}, {21, 0.5}, {22, 0.5}, {22, 4.5}});
    // With both tracks 0.25 wide, a gap of 0.11 puts the full bump at 0.86 - 0.25 - 0.11 = 0.5 mm.
    // For the fab's 0.127 it may reach no further than 0.86 - 0.25 - 0.127 = 0.483, so a lower
    // bump has to be taken.
    c.add("C", {{0, -0.86}, {22, -0.86}});
    EXPECT_EQ(retune(c.board, c.rules, {c.pair}, c.result), 1);
    const Polyline& a = c.board.traces[0].points;
    double nearest = 1e9;
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        nearest = std::min(nearest, AIGeom::segmentSegment(a[i].first, a[i].second, a[i + 1].first, a[i + 1].second, 0,
                                                           -0.86, 22, -0.86));
    // The distance found is between centrelines, so half of each track's width, 0.25 together, is
    // taken off to get the copper gap.
    EXPECT_GE(nearest - 0.25, 0.127 - 1e-9);
}

TEST(PairTuning, RetuneKeepsTheBoardEdge) {
    // Bumps that would stand off the board go to the partner's side.
    TuneCase c;
    c.board.hasOutline = true;
    // A bump 0.5 mm high on the side away from B would have its copper edge at -0.625, past this
    // edge at -0.6.
    c.board.outlineMinY = -0.6;
    c.board.outlineMaxX = 30;
    c.board.outlineMaxY = 10;
    c.add("A", {{0, 0}, {1, 0}, {21, 0}, {22, 0}});
    // B lies 3 mm away here, not 0.5 as in the first tuning test, so the side towards it has room
    // for the bumps.
    c.add("B", {{0, 3}, {1, 3}, {21, 3}, {22, 3}, {22, 7}});
    EXPECT_EQ(retune(c.board, c.rules, {c.pair}, c.result), 1);
    for (const Point& p : c.board.traces[0].points) EXPECT_GE(p.second, -1e-12);
}

} // namespace
