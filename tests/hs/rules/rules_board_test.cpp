// One small board that every check type judges: the whole run, one result per assignment,
// the same at every worker count. Cheap enough to repeat (--gtest_repeat) under a sanitizer.

#include "hs/rules/rules.h"

#include "hs/json/json.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using BvTest::hsConstraint;
using BvTest::hsSegment;
using BvTest::hsStraightNet;
using BvTest::hsVia;

// A NaN bound leaves that side of a constraint open: the delay rule built with it below has a
// maximum of 300 ps and no minimum.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The footprint follows from the first letter of the reference: C10 becomes a C_0402, while U1, or
// a reference starting with another letter, becomes a QFN-32.
HS::Part part(const std::string& ref, const std::string& value, double x, double y,
              std::vector<HS::PartPin> pins) {
    HS::Part p;
    p.ref = ref;
    p.value = value;
    p.footprint = ref[0] == 'C' ? "C_0402" : "QFN-32";
    p.x = x;
    p.y = y;
    p.pins = std::move(pins);
    return p;
}

// Some geometry here breaks the limits on purpose-sized margins, so the run produces varied
// results. Nets refer to classes, pairs, groups and parts by name alone, so a renamed net must be
// renamed in those lists too.
HS::Design everyCheckBoard() {
    HS::Design d = BvTest::hsDesign(true);
    d.name = "every-check";
    d.defaultRise = 200e-12;

    HS::ClassRules hs = BvTest::hsClass("HS");
    hs.z0 = 50;
    hs.tolerance = 10;
    hs.maxVias = 1;
    hs.maxStub = 0.0005;
    // The target is 30 mm with 2 mm of tolerance. S0 at 29 mm and S1 at 30 mm fit, while S2 is 31
    // mm plus 9 mm on its second layer, 40 mm in total.
    hs.targetLength = 0.03;
    hs.lengthTolerance = 0.002;
    hs.rise = 150e-12;
    hs.frequency = 50e6;
    hs.maxCrosstalk = 3;
    HS::ClassRules diff = BvTest::hsClass("DIFF");
    diff.width = 0.00015;
    diff.gap = 0.00015;
    diff.zdiff = 90;
    diff.tolerance = 10;
    diff.maxSkew = 0.0001;
    diff.minCoupling = 80;
    diff.frequency = 1.25e9;
    d.classes = {hs, diff};

    // Three single-ended nets side by side on F.Cu, one changing to In2.Cu through a via.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "S" + std::to_string(i);
        const double y = 0.0004 * i;
        HS::Net n = hsStraightNet(name, "HS", 0, 0.029 + 0.001 * i, 0.0002, y);
        if (i == 2) {
            // The second segment starts at x = 31 mm, exactly where the first ends and where the
            // via sits, so the net stays connected. The via spans layers 0 to 31 but is used from
            // 0 to 2, which leaves a stub below In2.Cu.
            n.segments.push_back(hsSegment(name, 2, 0.031, y, 0.04, y, 0.00012));
            n.vias.push_back(hsVia(name + "-v1", 0.031, y, 0, 31, 0, 2));
        }
        d.nets.push_back(std::move(n));
    }
    // Two pairs: a transmit lane on F.Cu and one on In2.Cu.
    auto pair = [&](const std::string& base, int layer, double y, double skew) {
        // The halves lie 0.3 mm apart centre to centre. Less the 0.15 mm track width, that leaves
        // the 0.15 mm gap the DIFF class asks for.
        d.nets.push_back(hsStraightNet(base + "_P", "DIFF", layer, 0.04, 0.00015, y));
        d.nets.push_back(hsStraightNet(base + "_N", "DIFF", layer, 0.04 + skew, 0.00015, y + 0.0003));
        d.pairs.push_back({base + "_P", base + "_N", "DIFF"});
    };
    pair("TX0", 0, 0.005, 0);
    // The N half is 0.4 mm longer than the P half, against a class limit of 0.1 mm of skew; TX0
    // has none.
    pair("TX1", 2, 0.008, 0.0004);

    HS::Group g;
    g.name = "BUS";
    g.nets = {"S0", "S1", "S2"};
    g.tolerance = 0.0015;
    d.groups.push_back(g);

    HS::Interface link;
    link.id = "link0";
    link.profile = "pcie";
    link.name = "Link";
    // An interface names its pairs as "P / N" text, so these strings must match the names the
    // lambda gave the two nets.
    link.pairs = {"TX0_P / TX0_N", "TX1_P / TX1_N"};
    d.interfaces.push_back(link);

    // Series capacitors in lane 0, one half only in lane 1; a rail with an IC and decoupling.
    d.parts.push_back(part("C10", "100n", 0.045, 0.005, {{"1", "TX0_P", 0.045, 0.005}, {"2", "TX0_PC", 0.046, 0.005}}));
    d.parts.push_back(part("C11", "100n", 0.045, 0.0053, {{"1", "TX0_N", 0.045, 0.0053}, {"2", "TX0_NC", 0.046, 0.0053}}));
    // At 10 nF this capacitor lies below the 75 nF to 265 nF window set for link0 further down;
    // the 100 nF ones in lane 0 lie inside it.
    d.parts.push_back(part("C12", "10n", 0.045, 0.008, {{"1", "TX1_P", 0.045, 0.008}, {"2", "TX1_PC", 0.046, 0.008}}));
    d.parts.push_back(part("C1", "100n", 0.02, 0.02, {{"1", "+3V3", 0.02, 0.02}, {"2", "GND", 0.021, 0.02}}));
    d.parts.push_back(part("C2", "10u", 0.03, 0.02, {{"1", "+3V3", 0.03, 0.02}, {"2", "GND", 0.031, 0.02}}));
    d.parts.push_back(part("U1", "MCU", 0.022, 0.022,
                           {{"1", "+3V3", 0.0215, 0.022}, {"2", "+3V3", 0.0225, 0.022}, {"3", "GND", 0.022, 0.023},
                            {"4", "S0", 0.022, 0.021}}));
    d.grounds = {"GND"};
    // This ground via stands 0.5 mm from the layer change of S2 at (31 mm, 0.8 mm) and spans the
    // whole board.
    d.stitchVias.push_back({"GND", 0.0315, 0.0008, 0, 31});

    HS::Rail rail;
    rail.net = "+3V3";
    rail.voltage = 3.3;
    rail.transient = 0.5;
    rail.dc = 0.4;
    rail.planesMeasured = true;
    rail.planes.push_back({3, 4, "GND", 0.0004, 0.0003, 4.5});
    rail.narrowestTrack = 0.0003;
    rail.narrowestLayer = 0;
    rail.narrowestX = 0.02;
    rail.narrowestY = 0.019;
    d.rails.push_back(rail);

    // Runs after the last net is added, because it edits the copies held by the design. Without
    // the two measured flags the return-path and plane-edge checks would answer Unknown.
    for (HS::Net& n : d.nets) {
        n.overNoPlaneMeasured = true;
        n.toPlaneEdgeMeasured = true;
        n.toPlaneEdge = 0.003;
    }

    // The types no class or default states, as explicit constraints.
    d.constraints.push_back(hsConstraint(ConstraintType::Delay, ScopeKind::Net, "S2", "s", kNaN, 300e-12));
    d.constraints.push_back(hsConstraint(ConstraintType::Spacing, ScopeKind::Class, "HS", "m", 0.0002, kNaN));
    HS::Constraint loss = hsConstraint(ConstraintType::InsertionLoss, ScopeKind::Class, "DIFF", "dB", kNaN, 1.0);
    // The 1 dB limit is stated at 4 GHz, apart from the 1.25 GHz the DIFF class carries.
    loss.freq = 4e9;
    d.constraints.push_back(loss);
    d.constraints.push_back(hsConstraint(ConstraintType::AcCoupling, ScopeKind::Interface, "link0", "F", 75e-9, 265e-9));
    return d;
}

std::string textOf(const HS::CheckRun& run) { return HS::Json::dump(HS::Json::toJson(run)); }

TEST(HsRulesBoard, EveryTypeJudgedOncePerAssignmentAtAnyWorkerCount) {
    const HS::Design d = everyCheckBoard();
    const std::vector<HS::Rules::Assignment> as = HS::Rules::assignments(d, {});
    HS::Rules::Options o;
    // A fixed timestamp keeps the clock out of the results, which are later compared as whole JSON
    // texts.
    o.timestamp_ms = 42;
    o.threads = 1;
    const HS::CheckRun one = HS::Rules::run(d, o);

    // One result per assignment, and one assignment's result per result id.
    ASSERT_EQ(one.results.size(), as.size());
    std::set<std::string> ids, wanted;
    std::set<int> types;
    for (const HS::CheckResult& r : one.results) {
        ids.insert(r.id);
        types.insert(static_cast<int>(r.type));
        EXPECT_FALSE(r.message.empty()) << r.id;
    }
    // A result id is the constraint id, a bar and the judged object, as in "z0@class:HS|net:CLK".
    for (const HS::Rules::Assignment& a : as) wanted.insert(a.constraint.id + "|" + a.object);
    EXPECT_EQ(ids, wanted);
    EXPECT_EQ(types.size(), 21u);
    // The count above tells that a type is missing; this loop over the values 0 to 20 tells which
    // one.
    for (int t = 0; t < 21; ++t) EXPECT_TRUE(types.count(t)) << HS::constraintTypeId(static_cast<ConstraintType>(t));

    const std::string want = textOf(one);
    for (int threads : {2, 8, 32}) {
        o.threads = threads;
        const HS::CheckRun r = HS::Rules::run(d, o);
        // Stops here on a mismatch, since the loop below indexes both lists with one counter.
        ASSERT_EQ(r.results.size(), one.results.size()) << threads;
        for (std::size_t i = 0; i < r.results.size(); ++i) {
            ASSERT_EQ(r.results[i].id, one.results[i].id) << threads;
            // Compares bits, not numbers: a check without a figure reports NaN, and NaN is unequal
            // to itself under ==. It also tells 0.0 from -0.0.
            ASSERT_EQ(std::memcmp(&r.results[i].value, &one.results[i].value, sizeof(double)), 0) << threads;
        }
        EXPECT_EQ(textOf(r), want) << threads;
    }
}

} // namespace
