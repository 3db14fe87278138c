#pragma once
// A small KiCad board round a net tie: a footprint joining two nets by a copper strip across
// its two pads, a part of each net beside it and a third net's pads on either side of it.

#include <string>

namespace BvTest {

struct NetTie {
    double pitch = 1;             // the pads' centres apart, mm
    double turn = 0;              // the footprint's angle as the file writes it, degrees
    std::string tags = "net tie"; // the footprint's keywords
    bool stroke = false;          // the strip an fp_line 0.25 mm wide, else a filled fp_poly 0.5 mm wide
    std::string groups = {};      // the footprint's pad groups, a later file's form; none when empty
};

// A two-layer board 20 x 12 mm; NT1 at (10, 6): round 0.5 mm pads "1" of /BAT- and "2" of
// GND on F.Cu, along x before the turn, and the strip on F.Cu from one pad's centre to the
// other's. TP1 (/BAT-) at (6, 6) and TP2 (GND) at (14, 6), 1 mm square; TP3 and TP4 of SIG at
// (10, 3) and (10, 9), 1 mm round, so that SIG's straight way crosses the strip.
std::string netTieBoard(const NetTie& tie);

} // namespace BvTest
