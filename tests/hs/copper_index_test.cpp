// The board's copper index against plain scans of the whole design: the crosstalk runs and
// the nearest other copper of the spacing check, and the check run that shares the index
// over batches of assignments at any worker count.

#include "hs/coupling.h"
#include "hs/json/json.h"
#include "hs/rules/rules.h"
#include "hs/stackup.h"
#include "tests/support/hs_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using BvTest::hsConstraint;
// Takes the place of the limit that a rule leaves open.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The generated board with crosstalk and spacing rules, foreign copper beside it (neighbours,
// pads, a quiet net, a long track across the board) and one segment with no finite end.
HS::Design indexedBoard() {
    HS::Design d = BvTest::hsGeneratedBoard(120, 11);
    d.constraints.push_back(hsConstraint(ConstraintType::Crosstalk, ScopeKind::Class, "HS", "%", kNaN, 5));
    d.constraints.push_back(hsConstraint(ConstraintType::Spacing, ScopeKind::Class, "HS", "m", 0.0002, kNaN));
    d.constraints.push_back(hsConstraint(ConstraintType::Spacing, ScopeKind::Class, "DIFF", "xH", 3, kNaN));
    HS::Net gnd = BvTest::hsStraightNet("GND", "SLOW", 0, 0.08, 0.0004, 0.0105);
    d.nets.push_back(gnd);
    // The remainders scatter the copper without a random generator, so the board is the same in
    // every run. For i = 5, x0 is 185 % 97 = 88 mm and y0 is 87 * 0.5 = 43.5 mm, and the segment
    // ends at 89 mm, 43.9 mm. Where i is a multiple of 12 both ends coincide, which puts 25
    // zero-length segments among the 300.
    for (int i = 0; i < 300; ++i) {
        HS::Segment s;
        s.id = "nb" + std::to_string(i);
        s.net = "X" + std::to_string(i % 17);
        s.layer = i % 3 == 0 ? 0 : 31;
        s.x0 = (i * 37 % 97) * 1e-3;
        s.y0 = (i * 53 % 89) * 0.5e-3;
        s.x1 = s.x0 + (i % 4) * 1e-3;
        s.y1 = s.y0 + (i % 3) * 0.2e-3;
        s.width = 0.15e-3 + (i % 5) * 0.05e-3;
        s.length = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
        s.pad = i % 7 == 0;
        d.neighbours.push_back(s);
    }
    // The copy keeps layer 0 and net X0 of the first neighbour. Its span from -10 mm to 200 mm
    // makes one item that reaches far beyond the others.
    HS::Segment across = d.neighbours.front();
    across.id = "across";
    across.x0 = -0.01;
    across.x1 = 0.2;
    across.y0 = across.y1 = 0.004;
    d.neighbours.push_back(across);
    HS::Segment lost = across;
    lost.id = "lost";
    // The infinite end makes the geometry of this segment unusable, and the index has to treat it
    // just as the plain scans do.
    lost.x1 = std::numeric_limits<double>::infinity();
    d.neighbours.push_back(lost);
    return d;
}

// Every other copper the crosstalk of `victim` may meet, in design order: no pads, no quiet
// nets, neither the victim nor its pair partner.
std::vector<HS::Segment> aggressorCopper(const HS::Design& d, const HS::Net& victim) {
    const HS::Pair* pair = d.pairOf(victim.name);
    const std::string partner = !pair ? "" : pair->p == victim.name ? pair->n : pair->p;
    std::vector<HS::Segment> out;
    // The test looks at the net named by the segment, not at the net that holds it, so the loop
    // over the nets below still has to skip the victim itself.
    const auto take = [&](const HS::Segment& s) {
        if (!s.pad && s.net != victim.name && s.net != partner && !d.isQuiet(s.net)) out.push_back(s);
    };
    for (const HS::Segment& s : d.neighbours) take(s);
    for (const HS::Net& n : d.nets)
        if (n.name != victim.name)
            for (const HS::Segment& s : n.segments) take(s);
    return out;
}

TEST(HsCopperIndex, CrosstalkRunsMatchTheGatheredCopper) {
    const HS::Design d = indexedBoard();
    // One index serves all victims. It holds the whole design, so what a victim may not meet is
    // filtered at query time.
    const HS::Coupling::Index index = HS::Coupling::indexOf(d);
    // Both searches get the same reach, ten times the height found for the layer; a difference
    // here would show up as missing or extra runs.
    const auto reach = [&](int layer) { return 10 * HS::Rules::heightOf(d.stackup, layer); };
    std::size_t found = 0;
    for (const HS::Net& v : d.nets) {
        const std::vector<HS::Coupling::Run> plain = HS::Coupling::runs(v.segments, aggressorCopper(d, v), reach, 15);
        const int self = index.idOf(v.name);
        const HS::Pair* pair = d.pairOf(v.name);
        // -1 takes the place of the partner's id for a net that belongs to no pair.
        const int partner = !pair ? -1 : index.idOf(pair->p == v.name ? pair->n : pair->p);
        // Mirrors the filter in aggressorCopper with ids and flags in place of names; a change to
        // one must be made in the other, or the lists no longer match.
        const auto use = [&](const HS::Coupling::Index::Item& it) {
            return !it.segment->pad && !it.quiet && it.owner != self && it.net != self && it.net != partner;
        };
        const std::vector<HS::Coupling::Run> indexed = HS::Coupling::runs(v.segments, index, use, reach, 15);
        ASSERT_EQ(indexed.size(), plain.size()) << v.name;
        // Runs are compared position by position, so the index must also report them in the order
        // of the plain scan.
        for (std::size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(indexed[i].victim_segment, plain[i].victim_segment) << v.name;
            EXPECT_EQ(indexed[i].aggressor_segment, plain[i].aggressor_segment) << v.name;
            // The bytes are compared because both ways must do the same arithmetic; a tolerance
            // would hide a difference in the last bit.
            EXPECT_EQ(std::memcmp(&indexed[i].gap, &plain[i].gap, sizeof(double)), 0) << v.name;
        }
        found += plain.size();
    }
    // Two empty lists would agree as well, so this makes sure that there was something to compare.
    EXPECT_GT(found, 100u);
}

TEST(HsCopperIndex, SpacingFindsTheNearestOfAPlainScan) {
    const HS::Design d = indexedBoard();
    HS::Rules::Options o;
    o.timestamp_ms = 1;
    o.threads = 1;
    const HS::CheckRun run = HS::Rules::run(d, o);
    int judged = 0;
    for (const HS::CheckResult& r : run.results) {
        if (r.type != ConstraintType::Spacing || r.status == HS::Status::Unknown) continue;
        // The net's name is what follows the last "|net:" in the result id, and 5 is the length of
        // that marker.
        const std::size_t key = r.id.rfind("|net:");
        ASSERT_NE(key, std::string::npos) << r.id;
        const HS::Net& net = *d.net(r.id.substr(key + 5));
        const HS::Pair* pair = d.pairOf(net.name);
        const std::string partner = !pair ? "" : pair->p == net.name ? pair->n : pair->p;
        // Every victim segment against every other copper on its layer; the first of equal
        // gaps wins, and none within 2 mm of the net's own pins.
        std::vector<std::pair<double, double>> pins;
        for (const HS::Part& part : d.parts)
            for (const HS::PartPin& pin : part.pins)
                if (pin.net == net.name) pins.push_back({pin.x, pin.y});
        // 1e30 m stands for no gap found yet, being larger than any distance on this board.
        double best = 1e30, bx = 0, by = 0;
        std::string nearest;
        const auto offer = [&](const HS::Segment& v, const HS::Segment& s) {
            // Foreign copper may carry the name of the net itself, so the name is checked here and
            // not just in the loop over the nets.
            if (s.layer != v.layer || s.net == net.name) return;
            double x = 0, y = 0;
            const double g = HS::Coupling::edgeGap(v, s, &x, &y);
            // Written as a negation so that a NaN gap is refused too. An equal gap is also
            // refused, which keeps the first one.
            if (!(g < best)) return;
            // The pins are checked before the best gap is updated; otherwise a close spot at a pin
            // would hide the nearest one that counts. The return leaves the whole lambda, not just
            // the loop.
            for (const auto& [px, py] : pins)
                if (std::hypot(x - px, y - py) < 2e-3) return;
            best = g;
            bx = x;
            by = y;
            nearest = s.net;
        };
        // The nesting and the neighbours-first order decide which of two equal gaps wins, and with
        // it the expected position and net name.
        for (const HS::Segment& v : net.segments) {
            for (const HS::Segment& s : d.neighbours) offer(v, s);
            for (const HS::Net& other : d.nets)
                if (other.name != net.name && other.name != partner)
                    for (const HS::Segment& s : other.segments) offer(v, s);
        }
        ASSERT_FALSE(nearest.empty()) << r.id;
        // Exact equality is intended, since the check has to arrive at the very gap that edgeGap
        // gave the plain scan.
        EXPECT_EQ(r.value, best) << r.id;
        EXPECT_EQ(r.x, bx) << r.id;
        EXPECT_EQ(r.y, by) << r.id;
        ASSERT_FALSE(r.objectIds.empty()) << r.id;
        EXPECT_EQ(r.objectIds.back(), "net:" + nearest) << r.id;
        ++judged;
    }
    // Results of other types and unknown ones are skipped above, so without this count the test
    // could pass without judging anything.
    EXPECT_GT(judged, 20);
}

TEST(HsCopperIndex, RunIdenticalOnOneTwoAndEightWorkers) {
    const HS::Design d = indexedBoard();
    HS::Rules::Options o;
    o.timestamp_ms = 7;
    o.threads = 1;
    const HS::CheckRun one = HS::Rules::run(d, o);
    ASSERT_GT(one.results.size(), 200u); // batches of several assignments on 2 and 8 workers
    // The dump covers the whole run, including texts and order of results, which the comparison of
    // values below does not.
    const std::string want = HS::Json::dump(HS::Json::toJson(one));
    for (int threads : {2, 8}) {
        // The options are reused with just the thread count changed, so the time stamp stays at 7
        // and cannot make the dumps differ.
        o.threads = threads;
        const HS::CheckRun r = HS::Rules::run(d, o);
        // Stops here on a different count, because the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(r.results.size(), one.results.size()) << threads;
        for (std::size_t i = 0; i < r.results.size(); ++i)
            ASSERT_EQ(std::memcmp(&r.results[i].value, &one.results[i].value, sizeof(double)), 0) << threads;
        EXPECT_EQ(HS::Json::dump(HS::Json::toJson(r)), want) << threads;
        EXPECT_TRUE(r.complete);
    }
}

} // namespace
