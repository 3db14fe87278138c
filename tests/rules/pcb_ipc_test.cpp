/*
 * Checks the IPC-based calculators for track width, current, vias, clearance, rings, lands,
 * courtyards and impedance against worked numbers. The calculators return a Result holding a
 * value, the rule it rests on, an in-range flag and notes, and the tests compare all four, mostly
 * by exact text; the via count is a plain int. Several calculators build on others: a land
 * includes a ring and an allowance, a differential impedance includes a single-line one, and the
 * width and gap solvers search over the impedance formulas. Changing a shared formula or a basis
 * string therefore breaks more than one test.
 */
#include "rules/pcb_ipc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace AIPcbIpc;

namespace {

// Five significant digits hide floating-point noise while still catching a changed constant. %g
// drops trailing zeros, so 1.4320 must be written "1.432" in the tables.
std::string sig5(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.5g", v);
    return buf;
}

// The order is width, thickness, height, er, all lengths in mm. For stripline the height is the
// distance from plane to plane, not from track to plane.
Line line(double w, double t, double h, double er) {
    Line l;
    l.width = w;
    l.thickness = t;
    l.height = h;
    l.er = er;
    return l;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(PcbIpc, TrackWidthWorkedExample) {
    Result outer = trackWidthForCurrent(1, 10, 1, true);
    // 0.048 x 10^0.44 is about 0.132, so 1 A needs (1 / 0.132)^(1 / 0.725), about 16.3 square
    // mils. Divided by some 1.37 mil of copper that is about 11.9 mil, or 0.303 mm.
    EXPECT_EQ(sig5(outer.value), "0.30298");
    EXPECT_EQ(outer.basis, "IPC-2221B 6.2: I = 0.048 x dT^0.44 x A^0.725 (outer layer), 1.00 A at 10 C rise in 1.0 oz copper");
    EXPECT_TRUE(outer.inRange);
    EXPECT_EQ(outer.notes, "");
    Result inner = trackWidthForCurrent(1, 10, 1, false);
    // The inner constant is half the outer one, which multiplies the width by 2^(1 / 0.725), about
    // 2.6.
    EXPECT_EQ(sig5(inner.value), "0.78819");
    EXPECT_EQ(inner.basis, "IPC-2221B 6.2: I = 0.024 x dT^0.44 x A^0.725 (inner layer), 1.00 A at 10 C rise in 1.0 oz copper");
}

// Widths from I = k dT^0.44 A^0.725 (A in square mils, 1 oz = 1.37 mil), solved through logarithms.
TEST(PcbIpc, TrackWidthTableByCurrentAndRise) {
    struct Row {
        bool outer;
        double amps;
        const char* byRise[4];  // 10, 20, 30, 45 C
    };
    // Because the inner constant is half, an inner row equals the outer row at twice the current:
    // inner 0.5 A matches outer 1 A, and inner 5 A matches outer 10 A. An edit to one should keep
    // that pairing.
    const Row rows[] = {
        {true, 0.5, {"0.11647", "0.076474", "0.059792", "0.046749"}},
        {true, 1, {"0.30298", "0.19894", "0.15554", "0.12161"}},
        {true, 2, {"0.78819", "0.51753", "0.40464", "0.31637"}},
        {true, 5, {"2.7894", "1.8316", "1.432", "1.1197"}},
        {true, 10, {"7.2565", "4.7647", "3.7253", "2.9127"}},
        {false, 0.5, {"0.30298", "0.19894", "0.15554", "0.12161"}},
        {false, 2, {"2.0504", "1.3463", "1.0526", "0.82303"}},
        {false, 5, {"7.2565", "4.7647", "3.7253", "2.9127"}},
        {false, 10, {"18.877", "12.395", "9.6913", "7.5772"}},
    };
    // Must stay in the same order as the columns of `byRise`, since both are read with one index.
    const double rises[4] = {10, 20, 30, 45};
    for (const Row& row : rows) {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(row.outer ? "outer " : "inner ") + std::to_string(row.amps) + " A, " +
                         std::to_string(rises[i]) + " C");
            Result r = trackWidthForCurrent(row.amps, rises[i], 1, row.outer);
            EXPECT_EQ(sig5(r.value), row.byRise[i]);
            // The forward rule gives the current back.
            EXPECT_NEAR(currentForTrack(r.value, rises[i], 1, row.outer).value, row.amps, row.amps * 1e-9);
        }
    }
    // Half the copper, twice the width.
    EXPECT_NEAR(trackWidthForCurrent(2, 10, 0.5, true).value, 2 * trackWidthForCurrent(2, 10, 1, true).value, 1e-12);
}

TEST(PcbIpc, TrackWidthRangeNotesInOrder) {
    // Chosen to break all four limits at once, which fixes the order of the notes. The width of
    // 18.698 mm is about 736 mil, well past 400.
    Result r = trackWidthForCurrent(40, 5, 4, true);
    EXPECT_EQ(sig5(r.value), "18.698");
    EXPECT_EQ(sig5(r.value * 39.3700787), "736.13");
    EXPECT_FALSE(r.inRange);
    EXPECT_EQ(r.notes,
              "above 35 A, past the charts; a rise outside 10-100 C; wider than 400 mil (10 mm); copper outside 0.5-3 oz");

    // Each bound against the note it guards.
    struct Case {
        double amps, rise, oz;
        const char* note;
        bool noted;
    };
    // The limits themselves are still accepted: 35 A, 10 and 100 C, 0.5 and 3 oz carry no note,
    // and a step of 0.01 beyond each one does.
    const Case cases[] = {{35, 10, 3, "above 35 A", false},        {35.01, 10, 3, "above 35 A", true},
                          {1, 10, 1, "a rise outside", false},     {1, 100, 1, "a rise outside", false},
                          {1, 9.99, 1, "a rise outside", true},    {1, 100.01, 1, "a rise outside", true},
                          {1, 10, 0.5, "copper outside", false},   {1, 10, 3, "copper outside", false},
                          {1, 10, 0.49, "copper outside", true},   {1, 10, 3.01, "copper outside", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.amps) + " A " + std::to_string(c.rise) + " C " + std::to_string(c.oz) + " oz");
        const Result r = trackWidthForCurrent(c.amps, c.rise, c.oz, true);
        EXPECT_EQ(r.notes.find(c.note) != std::string::npos, c.noted) << r.notes;
        // The flag is tested just for noted rows, because a row without its own note may carry
        // another. 35 A in 3 oz copper comes out near 13.6 mm, which is over the width limit.
        if (c.noted) {
            EXPECT_FALSE(r.inRange);
        }
    }
    EXPECT_TRUE(trackWidthForCurrent(1, 10, 1, true).inRange);
}

TEST(PcbIpc, CurrentForTrackWorkedExample) {
    Result outer = currentForTrack(0.25, 10, 1, true);
    EXPECT_EQ(sig5(outer.value), "0.86992");
    EXPECT_EQ(outer.basis, "IPC-2221B 6.2: I = 0.048 x dT^0.44 x A^0.725 (outer layer), 0.250 mm wide, 1.0 oz, 10 C rise");
    // At the same cross-section the current scales directly with the constant, so the inner layer
    // carries exactly half.
    EXPECT_EQ(sig5(currentForTrack(0.25, 10, 1, false).value), "0.43496");
    // No current or width test, however large.
    Result huge = currentForTrack(50, 10, 1, true);
    EXPECT_GT(huge.value, 35);
    EXPECT_TRUE(huge.inRange);
    EXPECT_EQ(currentForTrack(1, 5, 4, true).notes, "a rise outside 10-100 C; copper outside 0.5-3 oz");
}

TEST(PcbIpc, ViaCurrentAndCount) {
    Result r = viaCurrent(0.3, 0.025, 10);
    // The value corresponds to a ring of pi x (0.3 + 0.025) x 0.025, about 0.0255 square mm, so
    // the plating is counted outside the given diameter. The inner-layer constant is then applied
    // to that area.
    EXPECT_EQ(sig5(r.value), "0.95117");
    EXPECT_EQ(r.basis, "IPC-2221B 6.2 as an inner conductor of the barrel's cross-section (0.30 mm drill, 25 um plating, 10 C rise)");
    EXPECT_TRUE(r.inRange);
    EXPECT_EQ(viaCurrent(0.3, 0.025, 120).notes, "a rise outside 10-100 C");

    // 2 / 0.95117 is about 2.1, rounded up to 3.
    EXPECT_EQ(viasForCurrent(2, 0.3, 0.025, 10), 3);
    EXPECT_EQ(viasForCurrent(2 * r.value, 0.3, 0.025, 10), 2);  // an exact multiple asks no via too many
    // The count never drops below one in these cases: no current, negative current, a via without
    // capacity, or NaN. A caller can't read 1 as proof that one via is enough.
    EXPECT_EQ(viasForCurrent(0, 0.3, 0.025, 10), 1);
    EXPECT_EQ(viasForCurrent(-3, 0.3, 0.025, 10), 1);
    EXPECT_EQ(viasForCurrent(2, 0, 0, 10), 1);  // a via that carries nothing
    EXPECT_EQ(viasForCurrent(kNaN, 0.3, 0.025, 10), 1);
    // Counts saturate rather than overflow.
    EXPECT_EQ(viasForCurrent(1e300, 0.3, 0.025, 10), std::numeric_limits<int>::max());
    EXPECT_EQ(viasForCurrent(kInf, 0.3, 0.025, 10), std::numeric_limits<int>::max());
}

TEST(PcbIpc, ClearanceForVoltage) {
    Result r = clearanceForVoltage(48, B2);
    EXPECT_DOUBLE_EQ(r.value, 0.6);
    EXPECT_EQ(r.basis, "IPC-2221B Table 6-1, column B2 (outer, uncoated, sea level to 3050 m), 48 V peak between them");
    EXPECT_TRUE(r.inRange);
    EXPECT_EQ(r.notes, "");

    // The sign is dropped before the lookup and before the text is built, so both polarities give
    // the same Result.
    EXPECT_EQ(clearanceForVoltage(-48, B2).value, 0.6);
    EXPECT_EQ(clearanceForVoltage(-48, B2).basis, r.basis);
    EXPECT_EQ(clearanceForVoltage(15, B2).value, 0.1);
    EXPECT_EQ(clearanceForVoltage(15 + 5e-10, B4).value, 0.05);
    // A voltage between two rows takes the higher row, so the clearance is never read from a row
    // below the voltage.
    EXPECT_EQ(clearanceForVoltage(15.1, B1).value, 0.05);  // the 30 V row
    EXPECT_EQ(clearanceForVoltage(31, B2).value, 0.6);
    EXPECT_EQ(clearanceForVoltage(160, B2).value, 1.25);
    EXPECT_EQ(clearanceForVoltage(500, B2).value, 2.5);
    // Above 500 V the clearance grows in a straight line from the last row. For B2 that is 2.5 mm
    // plus 100 V x 0.005 mm, or 3.0 mm. This counts as part of the rule, so the result stays in
    // range.
    EXPECT_NEAR(clearanceForVoltage(600, B1).value, 0.5, 1e-12);
    EXPECT_NEAR(clearanceForVoltage(600, B2).value, 3.0, 1e-12);
    Result b4 = clearanceForVoltage(600, B4);
    EXPECT_NEAR(b4.value, 1.105, 1e-12);
    EXPECT_TRUE(b4.inRange);
    EXPECT_EQ(b4.notes, "");
    // A value outside the enum is handled as B4, in both the number and the basis text.
    Result odd = clearanceForVoltage(600, static_cast<Exposure>(7));
    EXPECT_EQ(odd.value, b4.value);
    EXPECT_EQ(odd.basis, "IPC-2221B Table 6-1, column B4 (outer, permanent polymer coating), 600 V peak between them");
    EXPECT_EQ(clearanceForVoltage(5, B1).basis, "IPC-2221B Table 6-1, column B1 (inner layers), 5 V peak between them");
}

TEST(PcbIpc, RingAllowanceLandCourtyard) {
    Result c3 = annularRingMin(3, true);
    EXPECT_EQ(c3.value, 0.05);
    EXPECT_EQ(c3.basis, "IPC-6012 class 3, external annular ring (acceptance)");
    EXPECT_EQ(annularRingMin(3, false).value, 0.025);
    // A note does not imply trouble with the range: the ring and land results here carry notes
    // while `inRange` stays true. Callers have to look at the flag, not at whether the notes are
    // empty.
    EXPECT_EQ(annularRingMin(2, true).notes,
              "class 2 accepts a 90-degree breakout: no ring is guaranteed where the drill wanders");
    // Class 0 gets the class 1 answer, yet the basis repeats the number that was passed in.
    Result c0 = annularRingMin(0, false);
    EXPECT_EQ(c0.value, 0);
    EXPECT_EQ(c0.notes, "class 1 accepts a 180-degree breakout");
    EXPECT_EQ(c0.basis, "IPC-6012 class 0, internal annular ring (acceptance)");
    EXPECT_TRUE(c0.inRange);

    // Level letters work in either case, and an unknown letter falls back to the middle level B,
    // with the basis naming B rather than the letter given.
    EXPECT_EQ(fabricationAllowance('a').value, 0.4);
    EXPECT_EQ(fabricationAllowance('a').basis, "IPC-2221B 9.1.1 standard fabrication allowance, producibility level A");
    EXPECT_EQ(fabricationAllowance('C').value, 0.2);
    EXPECT_EQ(fabricationAllowance('x').value, 0.25);
    EXPECT_EQ(fabricationAllowance('x').basis, "IPC-2221B 9.1.1 standard fabrication allowance, producibility level B");

    // 0.3 + 2 x 0 + 0.25 = 0.55. The class 2 ring adds nothing, but its note is passed on to the
    // land. Class 3 below adds 2 x 0.05 and gives 0.65.
    Result land = landForHole(0.3, 2, 'B', true);
    EXPECT_NEAR(land.value, 0.55, 1e-12);
    EXPECT_EQ(land.basis,
              "IPC-2221B 9.1.1: land = hole 0.300 + 2 x ring 0.000 (IPC-6012 class 2, external annular ring "
              "(acceptance)) + allowance 0.250 (IPC-2221B 9.1.1 standard fabrication allowance, producibility level B)");
    EXPECT_EQ(land.notes, "class 2 accepts a 90-degree breakout: no ring is guaranteed where the drill wanders");
    EXPECT_TRUE(land.inRange);
    EXPECT_NEAR(landForHole(0.3, 3, 'B', true).value, 0.65, 1e-12);

    Result m = courtyardExcess('m');
    EXPECT_EQ(m.value, 0.5);
    EXPECT_EQ(m.basis, "IPC-7351B courtyard excess, density level M (most)");
    EXPECT_EQ(m.notes, "BGAs and some connectors take a larger excess in IPC-7351B");
    EXPECT_EQ(courtyardExcess('L').value, 0.1);
    // An unknown density letter falls back to the nominal level, as the allowance does with B.
    EXPECT_EQ(courtyardExcess('x').value, 0.25);
    EXPECT_EQ(courtyardExcess('x').basis, "IPC-7351B courtyard excess, density level N (nominal)");
}

TEST(PcbIpc, ImpedanceWorkedExamples) {
    Result ms = microstripZ0(line(0.3, 0.035, 0.2, 4.3));
    // 87 / sqrt(5.71) is about 36.41, and ln(1.196 / 0.275) is about 1.470; their product is 53.52
    // ohm.
    EXPECT_EQ(sig5(ms.value), "53.519");
    EXPECT_EQ(ms.basis,
              "IPC-2141A surface microstrip: Z0 = 87/sqrt(er+1.41) ln(5.98h/(0.8w+t)), w 0.300 mm, h 0.200 mm, t 0.035 "
              "mm, er 4.30");
    EXPECT_TRUE(ms.inRange);

    Result sl = striplineZ0(line(0.15, 0.035, 0.5, 4.3));
    EXPECT_EQ(sig5(sl.value), "52.465");
    EXPECT_EQ(sl.basis,
              "IPC-2141A symmetric stripline: Z0 = 60/sqrt(er) ln(4b/(0.67 pi (0.8w+t))), w 0.150 mm, b 0.500 mm "
              "(plane to plane), t 0.035 mm, er 4.30");
    EXPECT_TRUE(sl.inRange);

    Result msd = microstripZdiff(line(0.3, 0.035, 0.2, 4.3), 0.2);
    // With the gap equal to the height, s/h is 1 and the coupling factor is 1 - 0.48 x 0.383,
    // about 0.816. Twice 53.519 times that is 87.37 ohm.
    EXPECT_EQ(sig5(msd.value), "87.366");
    // The single-line basis is appended whole, so rewording it changes the differential text too.
    EXPECT_EQ(msd.basis, "IPC-2141A edge-coupled microstrip: Zdiff = 2 Z0 (1 - 0.48 e^(-0.96 s/h)), s 0.200 mm; Z0 from " +
                             ms.basis);
    Result sld = striplineZdiff(line(0.15, 0.035, 0.5, 4.3), 0.2);
    EXPECT_EQ(sig5(sld.value), "93.516");
    EXPECT_EQ(sld.basis, "IPC-2141A edge-coupled stripline: Zdiff = 2 Z0 (1 - 0.347 e^(-2.9 s/b)), s 0.200 mm; Z0 from " +
                             sl.basis);
}

TEST(PcbIpc, ImpedanceRangeBoundsExcluded) {
    // Unlike the current limits, the ends of the impedance fit are themselves out of range: 0.02 /
    // 0.2 and 0.4 / 0.2 both fail.
    EXPECT_FALSE(microstripZ0(line(0.02, 0.035, 0.2, 4.3)).inRange);  // w/h exactly 0.1
    Result wide = microstripZ0(line(0.4, 0.035, 0.2, 4.3));           // w/h exactly 2.0
    EXPECT_FALSE(wide.inRange);
    EXPECT_EQ(wide.notes, "w/h 2.00 outside 0.1-2.0 (the formula's fit)");
    EXPECT_EQ(microstripZ0(line(0.3, 0.035, 0.2, 16)).notes, "er outside 1-15");
    // The width is worked back from the limit: 0.35 x 0.465 mm puts w/(b-t) right on 0.35, which
    // is already refused.
    Result sl = striplineZ0(line(0.35 * (0.5 - 0.035), 0.035, 0.5, 4.3));
    EXPECT_FALSE(sl.inRange);
    EXPECT_EQ(sl.notes, "w/(b-t) 0.35 above 0.35 (the formula's fit)");
    // 0.125 / 0.5 is exactly 0.25 in binary, so this hits the limit without rounding. The narrow
    // 0.01 mm track keeps the width test quiet, leaving one note.
    EXPECT_EQ(striplineZ0(line(0.01, 0.125, 0.5, 4.3)).notes, "t/b above 0.25");
    EXPECT_TRUE(striplineZ0(line(0.15, 0.035, 0.5, 30)).inRange);  // no er test for stripline
}

TEST(PcbIpc, WidthAndGapSolvers) {
    Line ms = line(123, 0.035, 0.2, 4.3);  // the width is ignored by the width search
    Result w = microstripWidthFor(50, ms);
    EXPECT_EQ(sig5(w.value), "0.33488");
    // Feeding the width back through the forward formula tests the search itself, independently of
    // the rounded figure above.
    EXPECT_NEAR(microstripZ0(line(w.value, 0.035, 0.2, 4.3)).value, 50, 1e-9);
    // The basis is written for the width that was found, not for the 123 passed in.
    EXPECT_EQ(w.basis, "width for 50 ohm by " + microstripZ0(line(w.value, 0.035, 0.2, 4.3)).basis);
    EXPECT_TRUE(w.inRange);
    Result sw = striplineWidthFor(50, line(0, 0.035, 0.5, 4.3));
    EXPECT_EQ(sig5(sw.value), "0.16723");
    EXPECT_NEAR(striplineZ0(line(sw.value, 0.035, 0.5, 4.3)).value, 50, 1e-9);
    // A target above both ends of the falling curve ends at the low end.
    EXPECT_NEAR(microstripWidthFor(500, ms).value, 0.01, 1e-12);
    EXPECT_FALSE(microstripWidthFor(500, ms).inRange);

    Line pair = line(0.3, 0.035, 0.2, 4.3);
    // The gap search keeps the width fixed. The impedance rises with the gap, because coupling
    // fades as the tracks move apart.
    Result g = microstripGapFor(90, pair);
    EXPECT_EQ(sig5(g.value), "0.22995");
    EXPECT_TRUE(g.inRange);
    EXPECT_EQ(g.basis, "gap for 90 ohm differential by " + microstripZdiff(pair, g.value).basis);
    // Two uncoupled tracks approach 2 x 53.519, about 107 ohm, so no gap can give 200. The search
    // ends at its upper limit, 2.0 mm here, and the note points to the width instead.
    Result far = microstripGapFor(200, pair);
    EXPECT_NEAR(far.value, 2.0, 1e-9);
    EXPECT_EQ(sig5(microstripZdiff(pair, far.value).value), "107.03");
    EXPECT_FALSE(far.inRange);
    EXPECT_EQ(far.notes, "no gap reaches 200 ohm at this width: change the width first");
    Result sg = striplineGapFor(90, line(0.15, 0.035, 0.5, 4.3));
    EXPECT_NEAR(striplineZdiff(line(0.15, 0.035, 0.5, 4.3), sg.value).value, 90, 1e-6);
}

// Inputs a formula cannot use still answer, out of range and saying why.
TEST(PcbIpc, UnusableInputsAreFlagged) {
    struct Case {
        const char* what;
        Result r;
        const char* note;
    };
    // The Results are computed while this array is built, before the loop and its trace begin.
    const Case cases[] = {
        {"NaN current", trackWidthForCurrent(kNaN, 10, 1, true), "the current is not a finite number"},
        {"zero copper", trackWidthForCurrent(1, 10, 0, true), "the copper weight is not above zero"},
        {"zero width", currentForTrack(0, 10, 1, true), "the width is not above zero"},
        {"negative drill", viaCurrent(-0.3, 0.025, 10), "the drill is not above zero"},
        {"zero plating", viaCurrent(0.3, 0, 10), "the plating is not above zero"},
        {"NaN voltage", clearanceForVoltage(kNaN, B2), "the voltage is not a finite number"},
        {"infinite voltage", clearanceForVoltage(kInf, B2), "the voltage is not a finite number"},
        {"zero hole", landForHole(0, 3, 'B', true), "the hole is not above zero"},
        {"zero height", microstripZ0(line(0.3, 0.035, 0, 4.3)), "the height is not above zero"},
        {"NaN width", microstripZ0(line(kNaN, 0.035, 0.2, 4.3)), "the width is not a finite number"},
        {"zero spacing", striplineZ0(line(0.15, 0.035, 0, 4.3)), "the plane spacing is not above zero"},
        {"zero gap", microstripZdiff(line(0.3, 0.035, 0.2, 4.3), 0), "the gap is not above zero"},
        {"NaN target", microstripWidthFor(kNaN, line(0, 0.035, 0.2, 4.3)), "the target impedance is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.r.inRange);
        // Searches for the note instead of comparing the whole text, because one bad input can
        // trigger several. Zero copper, for example, also lies outside 0.5-3 oz.
        EXPECT_NE(c.r.notes.find(c.note), std::string::npos) << c.r.notes;
    }
    // The value is kept: a zero rise still answers the formula's infinite width.
    Result zeroRise = trackWidthForCurrent(1, 0, 1, true);
    // A zero rise makes dT^0.44 zero, so the area needed is a division by zero. It is reported
    // through the ordinary range notes, not as an unusable input.
    EXPECT_TRUE(std::isinf(zeroRise.value));
    EXPECT_EQ(zeroRise.notes, "a rise outside 10-100 C; wider than 400 mil (10 mm)");
    // A NaN rise fails the range test rather than passing it.
    EXPECT_FALSE(currentForTrack(0.25, kNaN, 1, true).inRange);
    // Zero here means no answer, not that no clearance is needed, so the flag must be checked
    // before the value is used.
    EXPECT_EQ(clearanceForVoltage(kNaN, B2).value, 0);
}
