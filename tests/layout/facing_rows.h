#pragma once
// Two rows of pads at 0.5 mm facing each other across a channel, pad k of U1 joined to the pad
// of U2 where `order` holds k; nets 0 to 3 are the lanes of two pairs. The parts' boxes fit
// their pads and the ratsnest is made.

#include <string>
#include <vector>

#include "layout/copper_fixture.h"
#include "support/builders.h"

namespace layoutfix {

struct FacingRows {
    double w, h, pw, ph, ax, ay, cx, cy;
    std::vector<int> order;
};

inline AIPcbMetrics::Board facingRows(const FacingRows& f) {
    const auto name = [](int k) {
        return k < 4 ? "LANE" + std::to_string(k / 2) + (k % 2 ? "_N" : "_P") : "N" + std::to_string(k);
    };
    AIPcbMetrics::Board board = CopperFixture::board(f.w, f.h);
    AIPcbMetrics::Part a = BvTest::part("U1", f.ax, f.ay, -0.1, -0.1, 0.1, 0.1),
                       c = BvTest::part("U2", f.cx, f.cy, -0.1, -0.1, 0.1, 0.1);
    const int n = static_cast<int>(f.order.size());
    for (int i = 0; i < n; ++i) {
        a.pads.push_back(BvTest::pad(std::to_string(i + 1), name(i), (i - (n - 1) / 2.0) * 0.5, 0, f.pw, f.ph));
        c.pads.push_back(
            BvTest::pad(std::to_string(i + 1), name(f.order[i]), (i - (n - 1) / 2.0) * 0.5, 0, f.pw, f.ph));
    }
    board.parts = {a, c};
    for (int k = 0; k < n; ++k) board.nets.push_back({name(k), "signal"});
    for (AIPcbMetrics::Part& part : board.parts) BvTest::fitBox(part);
    BvTest::addRatsnest(board);
    return board;
}

} // namespace layoutfix
