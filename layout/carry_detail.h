#pragma once
// Helpers of the current-carrying check shared by its sources and tests.

#include <functional>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"
#include "board/text.h"

namespace AIPcbCarry::detail {

// "F.Cu" for 0, "B.Cu" for 31, "In" + n + ".Cu" for any other id.
inline std::string layerName(int id) {
    if (id == AIPcbMetrics::kTopLayer) return "F.Cu";
    if (id == AIPcbMetrics::kBottomLayer) return "B.Cu";
    return "In" + std::to_string(id) + ".Cu";
}

inline std::string num(double v, int decimals) { return AIText::fixedStream(v, decimals); }

// "(x, y) mm" with one decimal.
inline std::string at(double x, double y) { return "(" + num(x, 1) + ", " + num(y, 1) + ") mm"; }

// Wall time this process spent in the DC solver's solve and evaluate for the check, s.
double solverSeconds();

// The IPC-2221 cross-section (square mils) of a conductor carrying `amps` at `riseC`, with
// the external (0.048) or internal (0.024) factor.
double ipcArea(double amps, double riseC, double factor);

// The worst neck of one density map: cells whose coverage-weighted window mean (A/mm2)
// passes `limit`, each window `radius` cells about the cell. `excluded` answers whether a
// cell centre (mm) is too near a switch or lead pad to count. Returns the cell index, -1 for none.
struct Neck {
    int cell = -1;
    double density = 0;
};
Neck worstNeck(int nx, int ny, const std::vector<unsigned char>& coverage, const std::vector<float>& density,
               int radius, double limit, const std::function<bool(int column, int row)>& excluded);

} // namespace AIPcbCarry::detail
