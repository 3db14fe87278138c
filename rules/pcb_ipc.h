#pragma once
// Published board-design formulas: IPC-2221B current and spacing, IPC-6012 rings,
// IPC-7351B courtyards and IPC-2141A impedance. Every formula answers with its value,
// the basis it used, whether its inputs lie in the fitted range, and notes saying why not.

#include <string>

namespace AIPcbIpc {

struct Result {
    double value = 0;
    std::string basis;
    bool inRange = true;
    std::string notes;
};

// Cross-section of one transmission line (mm). `height` is the dielectric height h of a
// microstrip, or the plane-to-plane spacing b of a stripline.
struct Line {
    double width = 0;
    double thickness = 0;
    double height = 0;
    double er = 0;
};

// Conductor exposure: the column of IPC-2221B Table 6-1. Any other value reads as B4.
enum Exposure : int { B1 = 0, B2 = 1, B4 = 2 };

double copperThicknessMm(double oz);

Result trackWidthForCurrent(double currentA, double riseC, double oz, bool outer);
Result currentForTrack(double widthMm, double riseC, double oz, bool outer);
Result viaCurrent(double drillMm, double platingMm, double riseC);
int viasForCurrent(double currentA, double drillMm, double platingMm, double riseC);

Result clearanceForVoltage(double voltage, Exposure exposure);
Result annularRingMin(int ipcClass, bool external);
Result fabricationAllowance(char level);
Result landForHole(double holeMm, int ipcClass, char level, bool external);
Result courtyardExcess(char density);

Result microstripZ0(const Line& line);
Result striplineZ0(const Line& line);
Result microstripZdiff(const Line& line, double gapMm);
Result striplineZdiff(const Line& line, double gapMm);
Result microstripWidthFor(double targetOhm, Line line);
Result striplineWidthFor(double targetOhm, Line line);
Result microstripGapFor(double targetOhm, const Line& line);
Result striplineGapFor(double targetOhm, const Line& line);

} // namespace AIPcbIpc
