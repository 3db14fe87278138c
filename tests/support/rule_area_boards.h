#pragma once
// The rule-area family: seeded random boards of two layers, 30 x 24 mm, with rule areas of every
// kind, for the rule-area tests and benchmark. Each board: 10 to 17 parts (two-pad chips and
// eight-pad rows, turned 0, 30, 45 or 90 degrees), a quarter of them with an area of their own
// beside them barring tracks and vias, nets of two to four pads over three quarters of the pads;
// 2 to 5 fiducials (netless 1 mm pads) each with its clearance of 1.5 mm as an area barring
// tracks, vias and pours; 3 to 6 free areas, boxes or polygons on either layer, barring copper,
// tracks alone, vias alone, pads and tracks, or pours, tracks and vias; the ratsnest made. The
// same seed gives the same board everywhere.

#include "board/pcb_metrics.h"

namespace BvTest {

AIPcbMetrics::Board ruleAreaBoard(unsigned seed);

} // namespace BvTest
