/*
 * Runs the board analysis on small hand-built boards and checks its totals and the level, order
 * and exact wording of its findings. The tests draw tracks or add parts, then hand analyse the
 * board, the net class rules and the stated powers. Many numbers sit on or next to a limit, so a
 * changed comparison shows up. One test goes below analyse and compares the functions that search
 * segment pairs with a plain double loop over a random board.
 */
#include "layout/board_analysis.h"

#include <gtest/gtest.h>

#include <clocale>

#include "layout_fixture.h"
#include "support/builders.h"
#include "support/findings.h"
#include "support/rng.h"

using AIBoardDefinition::Severity;

namespace {

using AIPcbAnalysis::analyse;
using AIPcbMetrics::Board;

using layoutfix::track;

AIPcbRules::Rules classed(std::map<std::string, std::string> assignments) {
    AIPcbRules::Rules r;
    r.assignments = std::move(assignments);
    return r;
}

TEST(BoardAnalysis, EmptyBoardAndNoClassesGiveNothing) {
    Board b;
    const auto r = analyse(b, {}, {});
    EXPECT_EQ(r.sideBySide, 0);
    EXPECT_EQ(r.crossings, 0);
    EXPECT_EQ(r.maxSkew, 0);
    // -1 means that no rise was estimated, which keeps it apart from a rise of 0; the other totals
    // rest at 0.
    EXPECT_EQ(r.maxRise, -1);
    EXPECT_TRUE(r.findings.empty());

    // Aggressor names and crossings, but no class map: nobody is a victim or fast.
    track(b, "SPI_CLK", 0, 0.25, {{0, 0}, {10, 0}});
    track(b, "AIN", 0, 0.25, {{0, 0.3}, {10, 0.3}});
    track(b, "OTHER", 31, 0.25, {{5, -5}, {5, 5}});
    EXPECT_TRUE(analyse(b, {}, {}).findings.empty());
}

// The length limit is inclusive: 3.0 mm side by side is reported, 2.9 mm is not. At 0.3 mm apart
// the tracks are well inside three widths of 0.25 mm (0.75 mm), so length alone decides.
TEST(BoardAnalysis, CrosstalkThresholdAtThreeMillimetres) {
    const auto rules = classed({{"AIN", "Analog"}});
    for (double len : {3.0, 2.9}) {
        Board b;
        track(b, "SPI_CLK", 0, 0.25, {{0, 0}, {len, 0}});
        track(b, "AIN", 0, 0.25, {{0, 0.3}, {len, 0.3}});
        const auto r = analyse(b, rules, {});
        if (len == 3.0) {
            ASSERT_EQ(r.findings.size(), 1u);
            EXPECT_EQ(r.findings[0].code, "analysis: crosstalk");
            EXPECT_EQ(r.findings[0].level, Severity::Warning);
            EXPECT_EQ(r.findings[0].text, "1 aggressor/victim pair(s) run closer than 3 track widths (crosstalk, "
                                          "estimated): AIN / SPI_CLK: 3.0 mm side by side at 0.30 mm centre to centre");
            EXPECT_DOUBLE_EQ(r.sideBySide, 3.0);
        } else {
            EXPECT_TRUE(r.findings.empty());
            EXPECT_EQ(r.sideBySide, 0);
        }
    }
}

TEST(BoardAnalysis, CrosstalkSumsPiecesAndSkipsWhatDoesNotRunBeside) {
    const auto rules = classed({{"AIN", "Analog"}, {"RFX", "RF"}});
    Board b;
    // End to end on one line: no overlap.
    track(b, "SPI_CLK", 0, 0.25, {{0, 0}, {10, 0}});
    track(b, "AIN", 0, 0.25, {{10, 0}, {20, 0}});
    // Same net, another layer, a right angle, too far: none count.
    track(b, "AIN", 0, 0.25, {{10, 0.2}, {20, 0.2}});
    track(b, "SPI_CLK", 31, 0.25, {{0, 0.3}, {10, 0.3}});
    track(b, "AIN", 0, 0.25, {{0, 50}, {0, 60}});
    track(b, "SPI_CLK", 0, 0.25, {{0, 50}, {10, 50}});
    // RF beside the analog track in two pieces (2 + 2 mm), measured from the later track's start.
    track(b, "RFX", 0, 0.2, {{0, 20}, {2, 20}, {4, 20}});
    // The gap closes from 0.5 mm at x = 0 to 0.4 mm at x = 4, within three widths (0.6 mm) all
    // along, so the 0.50 in the text is not the smallest gap.
    track(b, "AIN", 0, 0.2, {{0, 20.5}, {4, 20.4}});
    const auto r = analyse(b, rules, {});
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].text, "1 aggressor/victim pair(s) run closer than 3 track widths (crosstalk, "
                                  "estimated): AIN / RFX: 4.0 mm side by side at 0.50 mm centre to centre");
}

TEST(BoardAnalysis, ReturnPathCountsProperCrossingsOnly) {
    const auto rules = classed({{"HS", "HighSpeed"}, {"RF2", "RF"}});
    Board b;
    track(b, "HS", 0, 0.2, {{0, 0}, {20, 0}});
    track(b, "A", 31, 0.2, {{5, -5}, {5, 5}});  // crosses
    track(b, "B", 31, 0.2, {{10, -5}, {10, 0}}); // ends on the track: no crossing
    track(b, "C", 0, 0.2, {{15, -5}, {15, 5}});  // same layer
    track(b, "RF2", 31, 0.2, {{12, -5}, {12, 5}}); // fast itself: counts for both
    const auto r = analyse(b, rules, {});
    // Three counts from two places: A crosses HS at (5, 0), and RF2 crosses it at (12, 0), which
    // adds one to each of the two fast nets.
    EXPECT_EQ(r.crossings, 3);
    const auto f = BvTest::withCode(r.findings, "analysis: return path");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].text, "fast nets cross another net's track on the other layer 3 time(s) — each crossing cuts the "
                         "ground their return current runs in (estimated): HS x2, RF2 x1");
}

// The ending marks the half and the rest is the pair's base, whatever the case: eth_p and ETH_N
// both leave ETH. A difference of 2.0 mm passes, 2.5 mm is reported.
TEST(BoardAnalysis, PairSkewBasesAndThreshold) {
    Board b;
    track(b, "USB_DP", 0, 0.2, {{0, 0}, {12, 0}});
    track(b, "USB_DM", 0, 0.2, {{0, 1}, {10, 1}}); // 2.0: no finding
    track(b, "eth_p", 0, 0.2, {{0, 5}, {20, 5}});
    track(b, "ETH_N", 0, 0.2, {{0, 6}, {17.5, 6}});
    track(b, "DP", 0, 0.2, {{0, 9}, {50, 9}}); // no base: the name is only the ending
    track(b, "usb_d-", 0, 0.2, {{0, 8}, {1, 8}}); // joins USB_ as its negative half, after USB_DM
    auto r = analyse(b, {}, {});
    EXPECT_DOUBLE_EQ(r.maxSkew, 11.0);
    // ETH comes before USB_ although the USB tracks were drawn first, so findings do not follow
    // the order of tracks.
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].subject, "ETH");
    EXPECT_EQ(r.findings[0].text, "differential pair eth_p / ETH_N differs by 2.5 mm (20.0 vs 17.5 mm)");
    EXPECT_EQ(r.findings[1].subject, "USB_");
    EXPECT_EQ(r.findings[1].text, "differential pair USB_DP / usb_d- differs by 11.0 mm (12.0 vs 1.0 mm)");

    // Without usb_d- the negative half is USB_DM again. USB_ then differs by 12.0 - 10.0 = 2.0 mm
    // and is not reported, which leaves ETH with 20.0 - 17.5 = 2.5 as the largest.
    b.traces.pop_back();
    r = analyse(b, {}, {});
    EXPECT_DOUBLE_EQ(r.maxSkew, 2.5);
    EXPECT_EQ(BvTest::withCode(r.findings, "analysis: pair skew").size(), 1u);
}

// The part stands at (50, 50) with all its pads stacked on its centre, on one net and numbered
// from 1. With pads at 0 it has no copper of its own.
AIPcbMetrics::Part padded(const std::string& ref, int pads, double w, double h, const std::string& net) {
    auto p = BvTest::part(ref, 50, 50, -1, -1, 1, 1);
    for (int i = 0; i < pads; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), net, 0, 0, w, h));
    return p;
}

AIPcbIntent::Intent thermal(const std::string& ref, double watts) {
    AIPcbIntent::Intent in;
    AIPcbIntent::Thermal t;
    t.ref = ref;
    t.watts = watts;
    in.thermals.push_back(t);
    return in;
}

// A rise exactly on a limit keeps the milder level: at 40 K/W, 1.0 W gives 40 C and stays a note,
// 1.5 W gives 60 C and is still a warning, and 1.6 W gives 64 C and blocks.
TEST(BoardAnalysis, ThermalLevelsAtFortyAndSixty) {
    Board b;
    b.parts.push_back(padded("U1", 1, 25, 50, "GND")); // 1250 mm2: theta 40 K/W
    struct Case {
        double watts;
        Severity level;
        bool fix;
    };
    for (const Case c :
         {Case{1.0, Severity::Note, false}, Case{1.5, Severity::Warning, true}, Case{1.6, Severity::Blocker, true}}) {
        const auto r = analyse(b, {}, thermal("U1", c.watts));
        ASSERT_EQ(r.findings.size(), 1u);
        EXPECT_EQ(r.findings[0].level, c.level) << c.watts;
        EXPECT_EQ(r.findings[0].fix.empty(), !c.fix);
        EXPECT_DOUBLE_EQ(r.maxRise, 40 * c.watts);
    }
    EXPECT_EQ(analyse(b, {}, thermal("U1", 1.0)).findings[0].text,
              "U1 at 1.00 W: about 40 C above ambient (1250 mm2 of copper within 10 mm, theta ~40 K/W, estimated)");

    // Track copper of the part's nets within 10 mm, and a plane of one of them.
    track(b, "GND", 0, 1, {{45, 50}, {55, 50}}); // +10 mm2 within 10 mm
    track(b, "GND", 0, 1, {{80, 50}, {90, 50}}); // too far
    AIPcbRules::Rules rules;
    AIPcbRules::Layer plane;
    plane.id = 31;
    plane.nets = {"GND"};
    rules.layers.push_back(plane);
    const auto r = analyse(b, rules, thermal("U1", 1.0));
    // The area is 1250 for the pad, 10 for the near track (10 mm long, 1 mm wide) and about 157
    // for the plane, half of the 314 mm2 in a circle of 10 mm radius.
    EXPECT_NE(r.findings[0].text.find("(1417 mm2 of copper"), std::string::npos) << r.findings[0].text;
}

TEST(BoardAnalysis, ThermalWithoutPartOrCopper) {
    Board b;
    auto r = analyse(b, {}, thermal("U9", 2));
    EXPECT_TRUE(r.findings.empty());
    EXPECT_EQ(r.maxRise, -1);

    // The part exists but has no pads, so there is no area to work out a rise from: a note says so
    // and maxRise keeps its -1.
    b.parts.push_back(padded("Q1", 0, 0, 0, ""));
    r = analyse(b, {}, thermal("Q1", 2));
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].level, Severity::Note);
    EXPECT_EQ(r.findings[0].text, "Q1 at 2.00 W: no copper found for it");
    EXPECT_EQ(r.maxRise, -1);
}

TEST(BoardAnalysis, LinearRegulatorNotes) {
    Board b;
    auto ldo = padded("U2", 3, 1, 1, "VIN");
    ldo.value = "AMS1117-3.3";
    b.parts.push_back(ldo);
    // The value names a regulator, but with two pads the part is not taken for one; U2 and U4 have
    // three.
    auto small = padded("U3", 2, 1, 1, "VIN");
    small.value = "LM317";
    b.parts.push_back(small);
    auto other = padded("U4", 3, 1, 1, "VIN");
    other.footprint = "SOT-223_ldo";
    b.parts.push_back(other);
    auto r = analyse(b, {}, {});
    ASSERT_EQ(r.findings.size(), 2u);
    EXPECT_EQ(r.findings[0].subject, "U2");
    EXPECT_EQ(r.findings[0].text, "U2 (AMS1117-3.3) is a linear regulator: it burns (Vin - Vout) x load current as "
                                  "heat, and no power is stated");
    EXPECT_EQ(r.findings[1].subject, "U4");
    // Once a power is stated for U2, its general note gives way to an estimate. Both carry the
    // same code, so the word "about", found only in the estimate, tells them apart.
    r = analyse(b, {}, thermal("U2", 0.1));
    EXPECT_EQ(BvTest::codes(r.findings), (std::vector<std::string>{"analysis: thermal", "analysis: thermal"}));
    EXPECT_EQ(r.findings[0].subject, "U2");
    EXPECT_NE(r.findings[0].text.find("about"), std::string::npos);
}

// besides and crossingCounts must agree with comparing every segment with every other. The seed is
// fixed, so a failure comes back with the same board.
TEST(BoardAnalysis, GridAgreesWithAllPairs) {
    BvTest::Rng rng(7);
    Board b;
    std::map<std::string, std::string> classes;
    const char* nets[] = {"SPI_CLK", "AIN1", "AIN2", "HS1", "HS2", "GPIO", "PWM_A"};
    classes["AIN1"] = classes["AIN2"] = "Analog";
    classes["HS1"] = "HighSpeed";
    classes["HS2"] = "RF";
    for (int i = 0; i < 400; ++i) {
        const double x = rng.uniform(0, 40), y = rng.uniform(0, 40);
        // Mostly short and close to axis-parallel, some long ones sweeping the board.
        const double len = rng.chance(0.1) ? rng.uniform(20, 80) : rng.uniform(0.01, 4);
        const double ang = rng.below(2) * 1.5707963 + rng.uniform(-0.2, 0.2);
        track(b, nets[rng.below(7)], rng.chance(0.5) ? 0 : 31, rng.uniform(0.1, 0.4),
              {{x, y}, {x + len * std::cos(ang), y + len * std::sin(ang)}});
    }
    const auto rules = classed(classes);
    const auto segs = AIPcbAnalysis::segments(b, rules);
    std::map<AIPcbAnalysis::NetPair, AIPcbAnalysis::Beside> all;
    std::map<std::string, int> counts;
    // Visits each pair once, earlier segment first, because testBeside takes the two in that order
    // and the lengths are added up in floating point.
    for (std::size_t i = 0; i < segs.size(); ++i)
        for (std::size_t j = i + 1; j < segs.size(); ++j) {
            const auto& s = segs[i];
            const auto& t = segs[j];
            if (s.layer == t.layer && s.net != t.net &&
                ((AIPcbAnalysis::isAggressor(s.net, rules) && AIPcbAnalysis::isVictim(t.net, rules)) ||
                 (AIPcbAnalysis::isVictim(s.net, rules) && AIPcbAnalysis::isAggressor(t.net, rules)))) {
                AIPcbAnalysis::Beside probe;
                AIPcbAnalysis::testBeside(s, t, probe);
                // A distance still below zero means that the two do not run beside each other;
                // going on would make an entry for a pair that has none.
                if (probe.distance < 0) continue;
                auto& e = all[s.net < t.net ? AIPcbAnalysis::NetPair{s.net, t.net} : AIPcbAnalysis::NetPair{t.net, s.net}];
                e.length += probe.length;
                if (e.distance < 0 || probe.distance < e.distance) e.distance = probe.distance;
            }
        }
    // Here both orders of a pair are visited, since a crossing is counted for the fast net s
    // alone: where HS1 crosses HS2, each gets one.
    for (const auto& s : segs)
        for (const auto& t : segs)
            if (AIPcbAnalysis::isFast(s.net, rules) && s.layer != t.layer && s.net != t.net &&
                AIPcbAnalysis::crosses(s, t))
                ++counts[s.net];
    const auto grid = AIPcbAnalysis::besides(segs, rules);
    ASSERT_EQ(grid.size(), all.size());
    EXPECT_GT(grid.size(), 3u);
    for (const auto& [key, v] : all) {
        ASSERT_TRUE(grid.count(key));
        // Compared exactly, without a tolerance: adding up the pieces in another order inside
        // besides could change the last digit and fail here.
        EXPECT_EQ(grid.at(key).length, v.length);
        EXPECT_EQ(grid.at(key).distance, v.distance);
    }
    // The keys must match too. counts has entries only for nets with a crossing, so crossingCounts
    // must leave out a net with none.
    EXPECT_EQ(AIPcbAnalysis::crossingCounts(segs, rules), counts);
    EXPECT_FALSE(counts.empty());
}

TEST(BoardAnalysis, NonFiniteGeometryAndLocale) {
    Board b;
    track(b, "AIN", 0, 0.25, {{0, 0.3}, {10, 0.3}, {NAN, 1}});
    track(b, "SPI_CLK", 0, 0.25, {{0, 0}, {10, 0}});
    b.parts.push_back(padded("U1", 1, 25, 50, "GND"));
    const auto rules = classed({{"AIN", "Analog"}});
    const auto plain = analyse(b, rules, thermal("U1", 1.234));
    // German writes 1,23 where the texts need 1.23, so formatting that follows the locale would
    // show up as a difference.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const auto comma = analyse(b, rules, thermal("U1", 1.234));
    // The locale belongs to the whole process, so it goes back before the first check that can end
    // the test early.
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(plain.findings.size(), 2u);
    EXPECT_EQ(plain.findings[0].text, comma.findings[0].text);
    EXPECT_EQ(plain.findings[1].text, comma.findings[1].text);
    EXPECT_NE(plain.findings[1].text.find("1.23 W"), std::string::npos);
    EXPECT_NE(plain.findings[0].text.find("10.0 mm side by side at 0.30"), std::string::npos);
}

} // namespace
