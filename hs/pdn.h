#pragma once
// Power-delivery formulas shared by the high-speed solvers and the DC IR-drop solver.

#include <cmath>

namespace HS::Pdn {

// IPC-2221 current (A) of a conductor of the given width and thickness (m) for a temperature
// rise (C): k * rise^0.44 * A^0.725 with A in square mils, k 0.024 inner and 0.048 outer.
// 0 when the rise or the cross-section is not above 0 (NaN included).
inline double ipc2221Current(double width, double thickness, double rise, bool internal) {
    if (!(rise > 0)) return 0;
    const double area = (width / 2.54e-5) * (thickness / 2.54e-5);
    if (!(area > 0)) return 0;
    const double k = internal ? 0.024 : 0.048;
    return k * std::pow(rise, 0.44) * std::pow(area, 0.725);
}

} // namespace HS::Pdn
