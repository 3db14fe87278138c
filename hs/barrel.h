#pragma once
// Cross-section of a plated barrel. The stated drill is the finished hole and the plating
// lies outside it, so the copper is the ring between d and d + 2t: A = pi * t * (d + t).
// Any consistent length unit; no clamping, so callers decide what a non-positive input means.

#include "hs/units.h"

namespace HS {

inline double platedBarrelArea(double drill, double plating) {
    return kPi * plating * (drill + plating);
}

} // namespace HS
