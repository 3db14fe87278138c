/*
 * Makes a small two-layer board from a seed, with parts, nets, fiducials and keepout areas.
 * ruleAreaBoard sets the parts, deals nets to their pads, then adds fiducials and free areas,
 * finding room for each through one helper that remembers the boxes taken. What finds no room is
 * left out, so the counts drawn are upper limits. All draws come from one generator, so adding or
 * moving one changes the boards of existing seeds.
 */
#include "support/rule_area_boards.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "board/geom_basic.h"
#include "support/builders.h"
#include "support/rng.h"

namespace BvTest {

namespace {

using AIPcbMetrics::Board;
constexpr int kBottom = AIPcbMetrics::kBottomLayer;

Board::Keepout box(int layer, double x0, double y0, double x1, double y1) {
    Board::Keepout k;
    k.layer = layer;
    k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return k;
}

Board::Keepout disc(int layer, double cx, double cy, double r, int corners, double turn) {
    Board::Keepout k;
    k.layer = layer;
    for (int i = 0; i < corners; ++i) {
        const double a = turn + 2 * AIGeom::kPi * i / corners;
        k.ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return k;
}

struct Rect {
    double x0, y0, x1, y1;
};

} // namespace

Board ruleAreaBoard(unsigned seed) {
    Rng rng(seed);
    const double w = 30, h = 24;
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    b.copperLayers = 2;
    std::vector<Rect> used;
    // A free place for a box of half sizes hw x hh, 0.4 mm from the others; false after 200 tries.
    const auto place = [&](double hw, double hh, double& x, double& y) {
        // Both boxes carry the 0.4 mm margin when compared, so the bare boxes end up more than 0.8
        // mm apart in x or y. On failure x and y hold the last try, and the caller has to skip the
        // item.
        for (int t = 0; t < 200; ++t) {
            x = rng.uniform(1.5 + hw, w - 1.5 - hw);
            y = rng.uniform(1.5 + hh, h - 1.5 - hh);
            const Rect r{x - hw - 0.4, y - hh - 0.4, x + hw + 0.4, y + hh + 0.4};
            if (std::none_of(used.begin(), used.end(), [&](const Rect& u) {
                    return !(r.x1 < u.x0 || r.x0 > u.x1 || r.y1 < u.y0 || r.y0 > u.y1);
                })) {
                used.push_back(r);
                return true;
            }
        }
        return false;
    };
    std::vector<std::pair<std::size_t, std::size_t>> pads; // part, pad
    const int parts = 10 + rng.below(8);
    for (int i = 0; i < parts; ++i) {
        double x, y;
        const bool row = rng.below(3) == 0;
        const double turn = std::array<double, 4>{0, 90, 45, 30}[rng.below(4)];
        if (!place(row ? 2.6 : 1.4, row ? 2.6 : 1.4, x, y)) continue;
        AIPcbMetrics::Part p = part((row ? "U" : "R") + std::to_string(i + 1), x, y, -0.1, -0.1, 0.1, 0.1, turn);
        if (row)
            for (int k = 0; k < 8; ++k)
                p.pads.push_back(pad(std::to_string(k + 1), "", -1.905 + 1.27 * (k % 4), k < 4 ? -2.4 : 2.4, 0.6, 1.5));
        else
            p.pads = {pad("1", "", -0.8, 0, 0.8, 0.9), pad("2", "", 0.8, 0, 0.8, 0.9)};
        fitBox(p);
        // The index is the one the part gets at the push_back below, so this has to come first.
        // Indices stay valid while b.parts grows, where pointers would not.
        for (std::size_t k = 0; k < p.pads.size(); ++k) pads.push_back({b.parts.size(), k});
        // The part's own area beside it, which a turn of the part may bring over a pad.
        if (rng.below(4) == 0) {
            // This area is not entered in `used`, so later items may be placed under it.
            Board::Keepout k = box(0, x - 1.2, y + (row ? 3.4 : 0.8), x + 1.2, y + (row ? 4.2 : 1.6));
            k.barsCopper = k.barsVias = true;
            k.part = p.ref;
            b.keepouts.push_back(k);
        }
        b.parts.push_back(std::move(p));
    }
    // A shuffle, so that neighbours in the list, which make up a net, can come from anywhere on
    // the board.
    for (std::size_t i = pads.size(); i > 1; --i) std::swap(pads[i - 1], pads[rng.below(static_cast<int>(i))]);
    int nets = 0;
    // Stops near three quarters of the pads: of 40, the last net starts at index 28 at the latest
    // and takes up to 4, so at least 8 stay without a net. Each net gets two pads or more.
    for (std::size_t at = 0; at + 2 <= pads.size() * 3 / 4;) {
        const int n = 2 + rng.below(3);
        const std::string name = "N" + std::to_string(++nets);
        for (int k = 0; k < n && at < pads.size(); ++k, ++at) b.parts[pads[at].first].pads[pads[at].second].net = name;
    }
    const int fiducials = 2 + rng.below(4);
    for (int i = 0; i < fiducials; ++i) {
        double x, y;
        if (!place(1.5, 1.5, x, y)) continue;
        AIPcbMetrics::Part f = part("FID" + std::to_string(i + 1), x, y, -0.1, -0.1, 0.1, 0.1);
        // Made after the nets are dealt and not added to `pads`, so a fiducial's pad has no net.
        f.pads = {pad("1", "", 0, 0, 1, 1, "circle")};
        fitBox(f);
        b.parts.push_back(std::move(f));
        Board::Keepout k = disc(0, x, y, 1.5, 24 + 8 * rng.below(3), rng.unit());
        k.barsCopper = k.barsVias = k.barsPours = true;
        b.keepouts.push_back(k);
    }
    const int areas = 3 + rng.below(4);
    for (int i = 0; i < areas; ++i) {
        const double aw = rng.uniform(0.6, 3.5), ah = rng.uniform(0.6, 3.5);
        double x, y;
        if (!place(aw / 2, ah / 2, x, y)) continue;
        const int kind = rng.below(5);
        const int layer = rng.below(2) ? 0 : kBottom;
        Board::Keepout k = rng.below(3) == 0
                               ? disc(layer, x, y, std::min(aw, ah) / 2, 5 + rng.below(20), rng.uniform(0, 3))
                               : box(layer, x - aw / 2, y - ah / 2, x + aw / 2, y + ah / 2);
        // Kinds 0 and 4 bar copper, vias and pours, 1 copper alone, 2 vias alone, 3 copper and
        // pads. Only kind 0 may get a twin on the other side.
        k.barsCopper = kind != 2;
        k.barsVias = kind == 0 || kind == 2 || kind == 4;
        k.barsPads = kind == 3;
        k.barsPours = kind == 0 || kind == 4;
        b.keepouts.push_back(k);
        if (kind == 0 && rng.below(2)) {
            k.layer = layer == 0 ? kBottom : 0;
            b.keepouts.push_back(k);
        }
    }
    addRatsnest(b);
    return b;
}

} // namespace BvTest
