/*
 * Computes track widths, currents, clearances, land sizes and trace impedances from closed
 * formulas and small tables. The calculators that return a Result put the number in value, the
 * formula and inputs in basis, and doubts in notes; an input outside the usable range is still
 * calculated but clears inRange. The bare impedance formulas are kept apart from these calculators
 * so that the width and gap solvers can bisect on them cheaply. A solver then runs the full
 * calculator on its answer to collect the range notes. Lengths are in mm at the interface, and no
 * state is kept between calls.
 */
#include "rules/pcb_ipc.h"

#include "board/text.h"

#include "hs/barrel.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <functional>

namespace AIPcbIpc {

namespace detail {

// Marks the result out of range and appends the note unless ok.
void rangeNote(Result& r, bool ok, const std::string& note) {
    // Nothing here sets inRange back to true, so a single failed test marks the whole result.
    // Notes are joined with "; " in the order of the calls, which makes the call order part of the
    // text a user reads.
    if (ok) return;
    r.inRange = false;
    if (!r.notes.empty()) r.notes += "; ";
    r.notes += note;
}

} // namespace detail

namespace {

using detail::rangeNote;

// The current formulas work in mils and square mils, so mm inputs are converted on the way in and
// out.
constexpr double kMilPerMm = 39.3700787;
constexpr double kOzMm = 0.0347;

// Inputs the formulas cannot use: appended after the formula's own notes.
void finiteInput(Result& r, const char* what, double v) {
    // Lets zero and negative values through, for inputs where the formula still gives a number or
    // another range test covers them.
    if (!std::isfinite(v)) rangeNote(r, false, std::string(what) + " is not a finite number");
}

// The two cases exclude each other, so a value that is not a number gets one note from here and
// not two.
void positiveInput(Result& r, const char* what, double v) {
    if (!std::isfinite(v))
        rangeNote(r, false, std::string(what) + " is not a finite number");
    else if (!(v > 0))
        rangeNote(r, false, std::string(what) + " is not above zero");
}

// Computes without any range test. Width 0.3, height 0.2, thickness 0.035 and er 4.3 give 36.4 x
// ln(1.196 / 0.275), about 53.5 ohm. A wider trace lowers the result, which the width search
// relies on; once 0.8w + t exceeds 5.98h the logarithm turns negative.
double microstripValue(const Line& l) {
    return 87.0 / std::sqrt(l.er + 1.41) * std::log((5.98 * l.height) / (0.8 * l.width + l.thickness));
}

// Here height is the distance from plane to plane, not from trace to plane. The long constant is
// 0.67 times pi, as printed in the basis text of striplineZ0().
double striplineValue(const Line& l) {
    return 60.0 / std::sqrt(l.er) *
           std::log((4.0 * l.height) / (2.1048670779051615 * (0.8 * l.width + l.thickness)));
}

// The bracket grows from 0.52 at zero gap towards 1 at a wide one, so the pair rises towards twice
// the single-ended value but cannot pass it. The gap search depends on this steady rise.
double microstripDiffValue(const Line& l, double s) {
    return 2.0 * microstripValue(l) * (1.0 - 0.48 * std::exp(-0.96 * s / l.height));
}

// Has the same shape as the microstrip version with weaker coupling that fades faster: the bracket
// starts at 0.653.
double striplineDiffValue(const Line& l, double s) {
    return 2.0 * striplineValue(l) * (1.0 - 0.347 * std::exp(-2.9 * s / l.height));
}

// Bisection of a monotone trial curve over [low, high], 100 halvings.
double bisect(const std::function<double(double)>& z, double low, double high, double target) {
    // The direction is read from the two ends, so one search serves impedance over width, which
    // falls, and impedance over gap, which rises.
    const bool falling = z(high) <= z(low);
    for (int i = 0; i < 100; ++i) {
        double mid = (low + high) * 0.5;
        // On a rising curve a value below the target moves the lower end up; on a falling curve a
        // value at or above the target does. In both cases the half that holds the target is kept.
        if (falling != (z(mid) < target))
            low = mid;
        else
            high = mid;
    }
    // A target the curve does not reach raises no error: the result simply settles at one end of
    // the interval.
    return (low + high) * 0.5;
}

} // namespace

double copperThicknessMm(double oz) { return oz * kOzMm; }

// Solves I = k x dT^0.44 x A^0.725 for the area, and the long exponent is 1 / 0.725. For 1 A, 10
// C, 1 oz and an outer layer the area is about 16.3 square mil; divided by 1.37 mil of copper that
// is 11.9 mil, or 0.30 mm.
Result trackWidthForCurrent(double currentA, double riseC, double oz, bool outer) {
    Result r;
    // The inner factor is half the outer one, so the same current needs about 2.6 times the area
    // inside the board (2 to the power 1.379).
    const double k = outer ? 0.048 : 0.024;
    const double area = std::pow(currentA / (std::pow(riseC, 0.44) * k), 1.3793103448275863);
    const double thicknessMil = (oz * kOzMm) * kMilPerMm;
    const double widthMil = area / thicknessMil;
    r.value = widthMil / kMilPerMm;
    r.basis = "IPC-2221B 6.2: I = " + AIText::fixedStream(k, 3) + " x dT^0.44 x A^0.725 (" + (outer ? "outer" : "inner") +
              " layer), " + AIText::fixedStream(currentA, 2) + " A at " + AIText::fixedStream(riseC, 0) + " C rise in " + AIText::fixedStream(oz, 1) +
              " oz copper";
    // Each test states the accepted range, so an input that is not a number fails it as well and
    // is also named by the checks further down.
    rangeNote(r, currentA <= 35, "above 35 A, past the charts");
    rangeNote(r, riseC >= 10 && riseC <= 100, "a rise outside 10-100 C");
    rangeNote(r, r.value * kMilPerMm <= 400, "wider than 400 mil (10 mm)");
    rangeNote(r, oz >= 0.5 && oz <= 3, "copper outside 0.5-3 oz");
    // Zero current is accepted and gives zero width, whereas zero copper weight would divide by
    // zero and therefore has to be positive.
    finiteInput(r, "the current", currentA);
    finiteInput(r, "the rise", riseC);
    positiveInput(r, "the copper weight", oz);
    return r;
}

Result currentForTrack(double widthMm, double riseC, double oz, bool outer) {
    Result r;
    const double k = outer ? 0.048 : 0.024;
    // Width in mil times thickness in mm times mil per mm gives square mils, the unit the formula
    // expects. This is the forward direction of trackWidthForCurrent(): 0.303 mm of 1 oz outer
    // copper at 10 C returns about 1 A.
    const double area = ((widthMm * kMilPerMm) * (oz * kOzMm)) * kMilPerMm;
    r.value = (std::pow(riseC, 0.44) * k) * std::pow(area, 0.725);
    r.basis = "IPC-2221B 6.2: I = " + AIText::fixedStream(k, 3) + " x dT^0.44 x A^0.725 (" + (outer ? "outer" : "inner") +
              " layer), " + AIText::fixedStream(widthMm, 3) + " mm wide, " + AIText::fixedStream(oz, 1) + " oz, " + AIText::fixedStream(riseC, 0) + " C rise";
    rangeNote(r, riseC >= 10 && riseC <= 100, "a rise outside 10-100 C");
    rangeNote(r, oz >= 0.5 && oz <= 3, "copper outside 0.5-3 oz");
    positiveInput(r, "the width", widthMm);
    finiteInput(r, "the rise", riseC);
    positiveInput(r, "the copper weight", oz);
    return r;
}

Result viaCurrent(double drillMm, double platingMm, double riseC) {
    Result r;
    // An area needs the mm to mil factor twice.
    const double area = HS::platedBarrelArea(drillMm, platingMm) * kMilPerMm * kMilPerMm;
    // Uses the inner-layer factor throughout, which is why there is no outer parameter.
    r.value = (std::pow(riseC, 0.44) * 0.024) * std::pow(area, 0.725);
    r.basis = "IPC-2221B 6.2 as an inner conductor of the barrel's cross-section (" + AIText::fixedStream(drillMm, 2) +
              " mm drill, " + AIText::fixedStream(platingMm * 1000.0, 0) + " um plating, " + AIText::fixedStream(riseC, 0) + " C rise)";
    rangeNote(r, riseC >= 10 && riseC <= 100, "a rise outside 10-100 C");
    positiveInput(r, "the drill", drillMm);
    positiveInput(r, "the plating", platingMm);
    finiteInput(r, "the rise", riseC);
    return r;
}

// Always answers at least 1 and takes only the value from viaCurrent(). A caller who wants the
// range notes has to call that function as well.
int viasForCurrent(double currentA, double drillMm, double platingMm, double riseC) {
    const double per = viaCurrent(drillMm, platingMm, riseC).value;
    // Catches zero and not-a-number capacity before the division.
    if (!(per > 0)) return 1;
    // The small subtraction absorbs rounding, so a current that is an exact multiple of the
    // capacity does not cost an extra via: a quotient of 3.0000000001 gives 3, while 3.1 gives 4.
    const double n = std::ceil(currentA / per - 1e-9);
    if (!(n > 1)) return 1;  // also a current that is not a number
    // Converting a double beyond the range of int is undefined behaviour in C++, so huge and
    // infinite counts are capped before the cast.
    if (n >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(n);
}

Result clearanceForVoltage(double voltage, Exposure exposure) {
    // One voltage step: the highest voltage it covers, then the clearance in mm for each exposure
    // column.
    struct Row {
        double vmax, b1, b2, b4;
    };
    // Rows must stay in ascending voltage order because the first one that covers the voltage
    // wins. The last row is also the starting point above 500 V, so adding a row means changing
    // the array size, the index 8 and the 500 limits together.
    static constexpr Row kTable[9] = {
        {15, 0.05, 0.1, 0.05},  {30, 0.05, 0.1, 0.05},  {50, 0.1, 0.6, 0.13},
        {100, 0.1, 0.6, 0.13},  {150, 0.2, 0.6, 0.4},   {170, 0.2, 1.25, 0.4},
        {250, 0.2, 1.25, 0.4},  {300, 0.2, 1.25, 0.4},  {500, 0.25, 2.5, 0.8},
    };
    // Any exposure other than B1 or B2 is read as B4. The index selects the table column, the
    // slope above 500 V and the label, so the three must keep the same order.
    const int column = exposure == B1 ? 0 : exposure == B2 ? 1 : 2;
    auto pick = [column](const Row& row) { return column == 0 ? row.b1 : column == 1 ? row.b2 : row.b4; };
    Result r;
    // Only the size of the voltage matters, so -48 V and 48 V give the same clearance.
    const double v = std::fabs(voltage);
    // A voltage that is not a number fails this test and the one in the else branch, so value
    // keeps its initial content and the note at the end reports the cause.
    if (v <= 500) {
        for (const Row& row : kTable) {
            // The tolerance keeps a voltage that rounding has pushed just past a limit in its own
            // row. For example, 48 V passes over the 15 and 30 rows and takes the 50 row, 0.6 mm
            // in column B2.
            if (v <= row.vmax + 1e-9) {
                r.value = pick(row);
                break;
            }
        }
    } else if (v > 500) {
        // Clearance in mm for each volt above 500, added to the last row: 600 V in column B2 gives
        // 2.5 + 100 x 0.005 = 3.0 mm.
        const double perVolt = column == 0 ? 0.0025 : column == 1 ? 0.005 : 0.00305;
        r.value = pick(kTable[8]) + (v - 500) * perVolt;
    }
    static const char* const kLabels[3] = {"B1 (inner layers)", "B2 (outer, uncoated, sea level to 3050 m)",
                                           "B4 (outer, permanent polymer coating)"};
    r.basis = std::string("IPC-2221B Table 6-1, column ") + kLabels[column] + ", " + AIText::fixedStream(v, 0) + " V peak between them";
    finiteInput(r, "the voltage", voltage);
    return r;
}

Result annularRingMin(int ipcClass, bool external) {
    Result r;
    r.basis = "IPC-6012 class " + std::to_string(ipcClass) + ", " + (external ? "external" : "internal") +
              " annular ring (acceptance)";
    // Classes above 3 are treated as 3. The lower classes assign no ring value and explain
    // themselves in a note, which does not clear inRange.
    if (ipcClass >= 3) {
        r.value = external ? 0.05 : 0.025;
    } else if (ipcClass == 2) {
        r.notes = "class 2 accepts a 90-degree breakout: no ring is guaranteed where the drill wanders";
    } else {
        r.notes = "class 1 accepts a 180-degree breakout";
    }
    return r;
}

Result fabricationAllowance(char level) {
    Result r;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold. Lower-case letters are thereby accepted.
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(level)));
    std::string shown = "B";
    if (up == 'A') {
        r.value = 0.4;
        shown = "A";
    } else if (up == 'C') {
        r.value = 0.2;
        shown = "C";
    } else {
        // Any letter other than A or C counts as level B, and the basis text then says B so that
        // the substitution shows.
        r.value = 0.25;
    }
    r.basis = "IPC-2221B 9.1.1 standard fabrication allowance, producibility level " + shown;
    return r;
}

Result landForHole(double holeMm, int ipcClass, char level, bool external) {
    const Result ring = annularRingMin(ipcClass, external);
    const Result allowance = fabricationAllowance(level);
    Result r;
    // The ring counts twice because it lies on both sides of the hole, while the allowance applies
    // once to the diameter. A 0.3 mm hole, class 3, external, level B gives 0.3 + 0.1 + 0.25 =
    // 0.65 mm.
    r.value = holeMm + 2.0 * ring.value + allowance.value;
    r.basis = "IPC-2221B 9.1.1: land = hole " + AIText::fixedStream(holeMm, 3) + " + 2 x ring " + AIText::fixedStream(ring.value, 3) + " (" +
              ring.basis + ") + allowance " + AIText::fixedStream(allowance.value, 3) + " (" + allowance.basis + ")";
    // Must come before the hole check, which appends to the notes; assigning afterwards would
    // erase its message.
    r.notes = ring.notes;
    positiveInput(r, "the hole", holeMm);
    return r;
}

Result courtyardExcess(char density) {
    Result r;
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(density)));
    const char* shown = "N (nominal)";
    if (up == 'M') {
        r.value = 0.5;
        shown = "M (most)";
    } else if (up == 'L') {
        r.value = 0.1;
        shown = "L (least)";
    } else {
        // Any letter other than M or L falls back to the nominal level.
        r.value = 0.25;
    }
    r.basis = std::string("IPC-7351B courtyard excess, density level ") + shown;
    r.notes = "BGAs and some connectors take a larger excess in IPC-7351B";
    return r;
}

Result microstripZ0(const Line& line) {
    Result r;
    const double w = line.width, t = line.thickness, h = line.height, er = line.er;
    r.value = microstripValue(line);
    r.basis = "IPC-2141A surface microstrip: Z0 = 87/sqrt(er+1.41) ln(5.98h/(0.8w+t)), w " + AIText::fixedStream(w, 3) + " mm, h " +
              AIText::fixedStream(h, 3) + " mm, t " + AIText::fixedStream(t, 3) + " mm, er " + AIText::fixedStream(er, 2);
    const double ratio = w / h;
    // A zero height makes the ratio infinite or not a number, which fails this test too; the
    // positive-input checks below then name the actual cause.
    rangeNote(r, ratio > 0.1 && ratio < 2.0, "w/h " + AIText::fixedStream(ratio, 2) + " outside 0.1-2.0 (the formula's fit)");
    rangeNote(r, er >= 1 && er <= 15, "er outside 1-15");
    positiveInput(r, "the width", w);
    positiveInput(r, "the height", h);
    positiveInput(r, "the thickness", t);
    finiteInput(r, "er", er);
    return r;
}

Result striplineZ0(const Line& line) {
    Result r;
    const double w = line.width, t = line.thickness, b = line.height, er = line.er;
    r.value = striplineValue(line);
    r.basis = "IPC-2141A symmetric stripline: Z0 = 60/sqrt(er) ln(4b/(0.67 pi (0.8w+t))), w " + AIText::fixedStream(w, 3) +
              " mm, b " + AIText::fixedStream(b, 3) + " mm (plane to plane), t " + AIText::fixedStream(t, 3) + " mm, er " + AIText::fixedStream(er, 2);
    const double ratio = w / (b - t);
    // Copper thicker than a positive plane spacing makes this ratio negative, which passes here;
    // the t/b test on the next line catches that case.
    rangeNote(r, ratio < 0.35, "w/(b-t) " + AIText::fixedStream(ratio, 2) + " above 0.35 (the formula's fit)");
    rangeNote(r, t / b < 0.25, "t/b above 0.25");
    positiveInput(r, "the width", w);
    positiveInput(r, "the plane spacing", b);
    positiveInput(r, "the thickness", t);
    finiteInput(r, "er", er);
    return r;
}

namespace {

// An edge-coupled pair: the single-ended answer with the coupled value and formula.
Result coupled(const Result& z, double value, const char* formula, double gapMm) {
    // Starting from a copy carries over the range flag and notes of the single-ended result, so a
    // pair is in range only if its single trace is.
    Result r = z;
    r.value = value;
    r.basis = std::string(formula) + ", s " + AIText::fixedStream(gapMm, 3) + " mm; Z0 from " + z.basis;
    positiveInput(r, "the gap", gapMm);
    return r;
}

} // namespace

Result microstripZdiff(const Line& line, double gapMm) {
    const Result z = microstripZ0(line);
    // The same formula as microstripDiffValue(), applied to the value already at hand. With Z0 at
    // 53.5 ohm and a gap equal to the height the bracket is about 0.816, giving roughly 87 ohm.
    return coupled(z, 2.0 * z.value * (1.0 - 0.48 * std::exp(-0.96 * gapMm / line.height)),
                   "IPC-2141A edge-coupled microstrip: Zdiff = 2 Z0 (1 - 0.48 e^(-0.96 s/h))", gapMm);
}

Result striplineZdiff(const Line& line, double gapMm) {
    const Result z = striplineZ0(line);
    // With the gap equal to the plane spacing the bracket is already about 0.98, so a stripline
    // pair at that distance is almost uncoupled.
    return coupled(z, 2.0 * z.value * (1.0 - 0.347 * std::exp(-2.9 * gapMm / line.height)),
                   "IPC-2141A edge-coupled stripline: Zdiff = 2 Z0 (1 - 0.347 e^(-2.9 s/b))", gapMm);
}

namespace {

// Takes the line by value because its width is overwritten; the width the caller put in plays no
// part in the search.
Result widthFor(double target, Line line, bool stripline) {
    auto trial = [&line, stripline](double w) {
        Line l = line;
        l.width = w;
        return stripline ? striplineValue(l) : microstripValue(l);
    };
    // The upper limit scales with the height, so the search suits thin and thick boards alike. The
    // lower limit stays at 0.01 mm.
    const double high = stripline ? line.height : 10.0 * line.height;
    line.width = bisect(trial, 0.01, high, target);
    // Run on the width just found, so the range notes and basis describe the real answer. Its
    // value is the impedance and is then replaced by the width.
    Result r = stripline ? striplineZ0(line) : microstripZ0(line);
    r.value = line.width;
    r.basis = "width for " + AIText::fixedStream(target, 0) + " ohm by " + r.basis;
    finiteInput(r, "the target impedance", target);
    return r;
}

Result gapFor(double target, const Line& line, bool stripline) {
    auto trial = [&line, stripline](double s) {
        return stripline ? striplineDiffValue(line, s) : microstripDiffValue(line, s);
    };
    // At these limits the coupling term has all but vanished, so a wider search would hardly raise
    // the impedance any further.
    const double high = stripline ? 5.0 * line.height : 10.0 * line.height;
    const double gap = bisect(trial, 0.02, high, target);
    Result r = stripline ? striplineZdiff(line, gap) : microstripZdiff(line, gap);
    // The impedance has to be saved before value is overwritten with the gap, since the test below
    // compares it with the target.
    const double reached = r.value;
    r.value = gap;
    r.basis = "gap for " + AIText::fixedStream(target, 0) + " ohm differential by " + r.basis;
    // Detects a search that ended at a limit. A trace of 45 ohm cannot exceed 90 ohm as a pair, so
    // a target of 100 is flagged whatever the gap.
    rangeNote(r, std::fabs(reached - target) < 0.5,
              "no gap reaches " + AIText::fixedStream(target, 0) + " ohm at this width: change the width first");
    finiteInput(r, "the target impedance", target);
    return r;
}

} // namespace

Result microstripWidthFor(double targetOhm, Line line) { return widthFor(targetOhm, line, false); }
Result striplineWidthFor(double targetOhm, Line line) { return widthFor(targetOhm, line, true); }
// The gap solvers keep line.width fixed, so settle the width first and then ask for the gap.
Result microstripGapFor(double targetOhm, const Line& line) { return gapFor(targetOhm, line, false); }
Result striplineGapFor(double targetOhm, const Line& line) { return gapFor(targetOhm, line, true); }

} // namespace AIPcbIpc
