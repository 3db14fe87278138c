/*
 * Checks how loose chains of drawn points become a board definition. The stitch function joins
 * chains end to end within a tolerance, returns the closed rings and appends a warning for each
 * chain that stays open. From a set of rings, fromRings takes one as the outline, turns rings
 * inside it into cutouts and reports shapes it cannot use. Stitching is tested with fixed cases
 * and exact texts, then with random chains compared against a slow reference joiner defined here.
 */
#include "board/board_definition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "support/rng.h"

using namespace AIBoardDefinition;

namespace {

// The first corner is not repeated at the end, which is also how stitch returns its rings: a
// square has four points, not five.
Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

TEST(BoardDefinitionStitch, SquareFromSegmentsInAnyOrderAndDirection) {
    const Ring corners = rect(0, 0, 10, 10);
    // The order must start sorted, because next_permutation stops after the last permutation in
    // sorted sequence and would skip those before the start.
    std::array<int, 4> order{0, 1, 2, 3};
    int combos = 0;
    do {
        // Bit k of flips belongs to side k, not to its place in the list, so flips 5 reverses
        // sides 0 and 2 wherever order puts them. The 24 orders times 16 flips give the 384
        // combinations checked at the end.
        for (int flips = 0; flips < 16; ++flips) {
            std::vector<Ring> chains;
            for (int k : order) {
                Ring seg{corners[k], corners[(k + 1) % 4]};
                if (flips & (1 << k)) std::reverse(seg.begin(), seg.end());
                chains.push_back(seg);
            }
            std::vector<Finding> findings;
            auto rings = stitch(chains, 0.01, findings);
            ASSERT_EQ(rings.size(), 1u) << combos;
            EXPECT_EQ(rings[0].size(), 4u);
            // The first chain can be any side, drawn either way, so the ring may start at any
            // corner and run in either direction. The area must be 100 for both windings, and the
            // corners are searched for instead of being compared by index.
            EXPECT_DOUBLE_EQ(ringArea(rings[0]), 100);
            for (const Pt& c : corners)
                EXPECT_TRUE(std::any_of(rings[0].begin(), rings[0].end(),
                                        [&](const Pt& p) { return p.x == c.x && p.y == c.y; }));
            EXPECT_TRUE(findings.empty());
            ++combos;
        }
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(combos, 384);
}

TEST(BoardDefinitionStitch, ChainsThatDoNotClose) {
    const Pt A{0, 0}, B{10, 0}, C{10, 10};
    struct Case {
        const char* name;
        std::vector<Ring> chains;
        double tolerance;
        std::vector<size_t> ringSizes;
        std::vector<std::string> texts;
    };
    // Gap and tolerance are passed as finished text because the numbers are cut, not rounded. The
    // expected values match two decimals shortened to four characters: 11.18 gives 11.1, 14.14
    // gives 14.1 and -1.00 gives -1.0.
    auto text = [](const std::string& count, const std::string& gap, const std::string& tol) {
        return "a chain of " + count + " points never closed — its ends finish " + gap + " mm apart, past the " + tol +
               " mm join tolerance";
    };
    // A ring needs four points including the repeated closing one, ends within the tolerance, and
    // an area. "There and back" has a gap of 0 but just three points. "Collinear" closes with four
    // points, loses the closing one and has no area, so it is reported with 3 points and the 10 mm
    // between (0, 0) and (10, 0). A tolerance of -1 lets nothing close, since even a gap of 0 is
    // larger.
    const Case cases[] = {
        {"gap at one corner",
         {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0.2}}},
         0.1,
         {},
         {text("5", "0.20", "0.10")}},
        {"closed polyline", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, 0.01, {4}, {}},
        {"triangle", {{A, B, C}}, 0.5, {}, {text("3", "14.1", "0.50")}},
        {"there and back", {{A, B, A}}, 0.5, {}, {text("3", "0.00", "0.50")}},
        {"closed triangle", {{A, B, C, A}}, 0.5, {3}, {}},
        {"collinear", {{{0, 0}, {5, 0}, {10, 0}, {0, 0}}}, 0.5, {}, {text("3", "10.0", "0.50")}},
        {"single points dropped", {{A}, {}, {A, B, C, A}}, 0.5, {3}, {}},
        {"negative tolerance", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {A, B}}, -1, {},
         {text("5", "0.00", "-1.0"), text("2", "10.0", "-1.0")}},
        // Two chains meet the seed's end at the same distance: the later one is joined.
        {"tie goes to the later chain", {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 0}, {10, -5}}}, 0.5, {},
         {text("3", "11.1", "0.50"), text("2", "10.0", "0.50")}},
    };
    for (const auto& c : cases) {
        // The list starts with a finding already in it to prove that stitch appends and does not
        // clear. This is why the sizes below are one larger and the index is shifted by one.
        std::vector<Finding> findings{Finding{Severity::Note, "", "earlier", "", "x"}};
        auto rings = stitch(c.chains, c.tolerance, findings);
        ASSERT_EQ(rings.size(), c.ringSizes.size()) << c.name;
        for (size_t i = 0; i < rings.size(); ++i) EXPECT_EQ(rings[i].size(), c.ringSizes[i]) << c.name;
        ASSERT_EQ(findings.size(), c.texts.size() + 1) << c.name;
        EXPECT_EQ(findings[0].text, "earlier");
        for (size_t i = 0; i < c.texts.size(); ++i) {
            const Finding& f = findings[i + 1];
            EXPECT_EQ(f.text, c.texts[i]) << c.name;
            EXPECT_EQ(f.level, Severity::Warning);
            EXPECT_EQ(f.code, "stitch: chain did not close");
            EXPECT_EQ(f.fix, "close the shape in the drawing, or raise the join tolerance past that gap");
            EXPECT_TRUE(f.subject.empty());
        }
    }
}

TEST(BoardDefinitionStitch, RingsKeepDrawingOrderAndDirection) {
    std::vector<Finding> findings;
    std::vector<Ring> chains = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, {{20, 0}, {20, 5}, {25, 5}, {20, 0}}};
    auto rings = stitch(chains, 0.01, findings);
    ASSERT_EQ(rings.size(), 2u);
    // Reversed, the first ring would have (0, 10) at index 1, so an x of 10 proves its direction.
    // The y of 5 on the next line tells the second ring from the first, which has 0 there.
    EXPECT_EQ(rings[0][1].x, 10);
    EXPECT_EQ(rings[1][1].y, 5);
}

// The joining as a scan of every chain for every join: what stitch must give, in the order it
// gives it.
std::vector<Ring> scanned(const std::vector<Ring>& chains, double tolerance, std::vector<std::string>& open) {
    auto distance = [](Pt a, Pt b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); };
    // Holds pointers into the caller's chains, so nothing is copied until a chain becomes a seed.
    // Chains with fewer than two points have no pair of ends to join and are left out without a
    // report.
    std::vector<const Ring*> work;
    for (const Ring& c : chains)
        if (c.size() >= 2) work.push_back(&c);
    std::vector<bool> taken(work.size(), false);
    std::vector<Ring> rings;
    for (size_t seed = 0; seed < work.size(); ++seed) {
        if (taken[seed]) continue;
        taken[seed] = true;
        Ring current = *work[seed];
        for (;;) {
            // Starting at the tolerance and comparing with <= accepts an end exactly at the
            // tolerance. It also lets a later candidate replace an equal one, so ties go to the
            // later chain and, within a chain, to the later of the four ways.
            double best = tolerance;
            int kind = -1;
            size_t chain = 0;
            for (size_t i = 0; i < work.size(); ++i) {
                if (taken[i]) continue;
                const Ring& c = *work[i];
                const double d[4] = {distance(current.back(), c.front()), distance(current.back(), c.back()),
                                     distance(current.front(), c.back()), distance(current.front(), c.front())};
                for (int k = 0; k < 4; ++k)
                    if (d[k] <= best) best = d[k], kind = k, chain = i;
            }
            if (kind < 0) break;
            const double gap = distance(current.front(), current.back());
            // A chain that already closes stops growing unless another end is strictly nearer than
            // its own gap. With a gap of 0 it stops even if another chain touches it, so a
            // finished ring does not swallow its neighbour.
            if (current.size() >= 4 && gap <= tolerance && gap <= best) break;
            taken[chain] = true;
            // Kinds 0 and 1 extend the back, 2 and 3 the front; 1 and 3 add the chain reversed.
            // Each leaves out the joining point of the added chain, so the point already in
            // current is kept and no corner appears twice.
            const Ring& c = *work[chain];
            if (kind == 0)
                current.insert(current.end(), c.begin() + 1, c.end());
            else if (kind == 1)
                current.insert(current.end(), c.rbegin() + 1, c.rend());
            else if (kind == 2)
                current.insert(current.begin(), c.begin(), c.end() - 1);
            else
                current.insert(current.begin(), c.rbegin(), c.rend() - 1);
        }
        size_t count = current.size();
        if (count >= 4 && distance(current.front(), current.back()) <= tolerance) {
            Ring ring(current.begin(), current.end() - 1);
            if (ringArea(ring) > 0) {
                rings.push_back(std::move(ring));
                continue;
            }
            // A closed shape without area is reported with its closing point already dropped, so
            // four drawn points are counted as 3.
            count = ring.size();
        }
        open.push_back(std::to_string(count));
    }
    return rings;
}

TEST(BoardDefinitionStitch, SameRingsAsAScanOfEveryChain) {
    // Short chains whose ends crowd a few lattice points within and past the tolerance, some of
    // no length and some repeated: every tie of distance, chain and way comes up.
    BvTest::Rng rng(7);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int trial = 0; trial < 400; ++trial) {
        // With a tolerance of 0 just coinciding ends join. With 0.02, ends up to two lattice steps
        // of 0.01 apart compete. The large trials, 9, 19, 29 and so on, are not multiples of 5, so
        // they run with 0.02.
        const double tolerance = trial % 5 == 0 ? 0 : 0.02;
        std::vector<Ring> chains;
        // Every tenth trial of 300 chains on a wider lattice, for a deeper index of their ends.
        const bool many = trial % 10 == 9;
        const int count = many ? 300 : 2 + rng.below(40), lattice = many ? 40 : 6;
        for (int c = 0; c < count; ++c) {
            if (!chains.empty() && rng.chance(0.1)) {
                chains.push_back(chains[static_cast<size_t>(rng.below(static_cast<int>(chains.size())))]);
                if (rng.chance(0.5)) std::reverse(chains.back().begin(), chains.back().end());
                continue;
            }
            Ring chain;
            const int points = 1 + rng.below(4);
            for (int k = 0; k < points; ++k) chain.push_back({0.01 * rng.below(lattice), 0.01 * rng.below(lattice)});
            // No distance to a NaN point passes a <= test, so nothing joins at that end and a
            // chain holding it cannot close. NaN therefore stays out of the expected rings, where
            // comparing it with itself would fail.
            if (rng.chance(0.02)) chain.front().x = nan;
            chains.push_back(chain);
        }
        std::vector<std::string> open;
        const std::vector<Ring> want = scanned(chains, tolerance, open);
        std::vector<Finding> findings;
        const std::vector<Ring> got = stitch(chains, tolerance, findings);
        ASSERT_EQ(got.size(), want.size()) << trial;
        for (size_t r = 0; r < got.size(); ++r) {
            ASSERT_EQ(got[r].size(), want[r].size()) << trial;
            for (size_t k = 0; k < got[r].size(); ++k) {
                // Exact equality is right here because joining copies points and does not compute
                // new ones.
                EXPECT_EQ(got[r][k].x, want[r][k].x) << trial;
                EXPECT_EQ(got[r][k].y, want[r][k].y) << trial;
            }
        }
        ASSERT_EQ(findings.size(), open.size()) << trial;
        // Calling rfind with position 0 tests for a prefix. The reference records point counts
        // alone, so the gap and tolerance in the text are not compared here.
        for (size_t f = 0; f < open.size(); ++f)
            EXPECT_EQ(findings[f].text.rfind("a chain of " + open[f] + " points", 0), 0u) << trial;
    }
}

TEST(BoardDefinitionImport, NoClosedShape) {
    struct Case {
        std::vector<Ring> rings;
        std::string source;
        std::string named;
    };
    // Neither two points nor three on a line enclose an area. An empty source is called "the file"
    // in the message, but the definition keeps it empty.
    const Case cases[] = {
        {{}, "", "the file"},
        {{{{0, 0}, {1, 1}}, {{0, 0}, {1, 1}, {2, 2}}}, "lid.dxf", "lid.dxf"},
    };
    for (const auto& c : cases) {
        std::vector<Finding> findings;
        Definition d = fromRings(c.rings, c.source, "mm", findings);
        EXPECT_FALSE(d.hasOutline);
        EXPECT_TRUE(d.outline.empty());
        EXPECT_EQ(d.source, c.source);
        EXPECT_EQ(d.sourceUnit, "mm");
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].level, Severity::Blocker);
        EXPECT_EQ(findings[0].code, "fromRings: no closed shape");
        EXPECT_EQ(findings[0].text,
                  "nothing in " + c.named + " is a closed shape with area, so there is no board outline in it");
        EXPECT_EQ(findings[0].fix, "check the file exports closed paths, not open strokes");
    }
}

TEST(BoardDefinitionImport, OutlineCutoutsAndStrayShapes) {
    std::vector<Finding> findings;
    Ring inner = rect(1, 30, 10, 40);
    // The outline is given last, so it is not chosen by position: 100 x 80 is the largest of the
    // three. The first ring lies inside it and becomes a cutout, while the one starting at x = 120
    // is outside and is dropped with a warning.
    Definition d = fromRings({inner, rect(120, 0, 135.9, 7.5), rect(0, 0, 100, 80)}, "", "mm", findings);
    EXPECT_TRUE(d.hasOutline);
    EXPECT_EQ(d.outline.size(), 4u);
    EXPECT_DOUBLE_EQ(d.width(), 100);
    ASSERT_EQ(d.cutouts.size(), 1u);
    EXPECT_EQ(d.cutouts[0].id, "cut1");
    EXPECT_EQ(d.cutouts[0].why, "from CAD import");
    EXPECT_EQ(d.cutouts[0].ring[0].x, inner[0].x);
    EXPECT_TRUE(d.mountHoles.empty() && d.keepouts.empty() && d.fixedParts.empty());

    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].level, Severity::Warning);
    EXPECT_EQ(findings[0].code, "fromRings: shape outside the outline");
    // Sizes are cut to whole millimetres: 15.9 x 7.5 is reported as 15 x 7.
    EXPECT_EQ(findings[0].text,
              "a closed shape 15 x 7 mm sits outside the board outline and was not imported — a second board on the "
              "same sheet, or an annotation drawn on the outline layer");
    EXPECT_EQ(findings[0].fix, "move it onto its own layer, or import it as its own board");
    EXPECT_EQ(findings[1].code, "check: cutout to edge");  // the lint follows
    EXPECT_EQ(findings[1].subject, "cut1");
}

TEST(BoardDefinitionImport, SameRingTwiceAndSourceNames) {
    std::vector<Finding> findings;
    Ring r = rect(0, 0, 50, 40);
    // Of the two equal rings one becomes the outline and the other is kept as a cutout, not merged
    // away. The empty unit adds the first finding; the small square is 10 mm from the nearest edge
    // and adds none.
    Definition d = fromRings({r, r, rect(10, 10, 20, 20)}, "case.step", "", findings);
    ASSERT_EQ(d.cutouts.size(), 2u);
    EXPECT_EQ(d.cutouts[0].id, "cut1");  // the copy lies on the outline's edges
    EXPECT_EQ(d.cutouts[1].id, "cut2");
    EXPECT_EQ(d.cutouts[1].why, "from case.step");
    std::vector<std::string> codes;
    for (const Finding& f : findings) codes.push_back(f.code);
    EXPECT_EQ(codes, (std::vector<std::string>{"check: source unit", "check: cutout to edge"}));
}

} // namespace
