#pragma once
// A line cross-section from its dimensions in millimetres, for the high-speed tests and
// benchmarks.

#include "hs/line_model.h"

namespace BvTest::Lines {

inline HS::LineSpec spec(HS::Structure s, double wMm, double tMm, double hMm, double h2Mm = 0, double gapMm = 0) {
    HS::LineSpec l;
    l.structure = s;
    l.width = wMm / 1000;
    l.thickness = tMm / 1000;
    l.h = hMm / 1000;
    l.h2 = h2Mm / 1000;
    l.gap = gapMm / 1000;
    return l;
}

} // namespace BvTest::Lines
