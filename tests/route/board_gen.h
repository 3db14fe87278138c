/*
 * Builds a synthetic board in one pass from a small settings struct. Layer rules come first, then
 * the fixed obstacles, then parts dropped at random where they hit nothing, and last the nets,
 * handed out over the pins those parts brought. One random stream feeds placement, shuffling and
 * net choice in turn, so adding, removing or moving a draw changes everything after it for a given
 * seed. Requested amounts are upper limits: a crowded board ends up with fewer parts, and pins
 * without near neighbours can leave it with fewer nets.
 */
#pragma once
// Seeded routing boards for the router tests and the router benchmark: two-pad chips, small
// outlines with many pins, optional fine-pitch quad packages, an area-array package, keepouts,
// a cutout, mounting holes and a poured net. The same seed gives the same board everywhere.

#include "support/builders.h"
#include "support/rng.h"
#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"

#include <algorithm>
#include <string>
#include <vector>

namespace boardgen {

struct Spec {
    double width = 50;
    double height = 50;
    int layers = 2;      // 1, 2, 4 or 6 signal layers
    int nets = 40;       // signal nets
    double chips = 0.6;  // share of two-pad parts among the parts placed
    int qfps = 0;        // 0.5 mm quad packages, 64 pins
    int bgas = 0;        // 0.8 mm area arrays, 10 x 10
    bool small = false;  // 0402 chips instead of 0603
    bool keepouts = false;
    bool cutout = false;
    bool holes = false;
    bool pour = false; // a "GND" net poured on the bottom layer, its pads spread over the board
    std::uint64_t seed = 1;
};

// The three members describe one board and must agree: the outline is a box in the board and a
// ring in the definition, and a poured zone names a layer id and net that the rules carry too.
struct Generated {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules;
};

inline AIPcbRules::Rules rulesFor(int layers) {
    AIPcbRules::Rules r;
    r.classes.push_back(AIPcbRules::NetClass());
    // Row count - 1 lists the layer ids from top to bottom. With more than one layer the first is
    // 0 and the last 31, and inner layers count up from 1.
    static const int ids[6][6] = {{0}, {0, 31}, {0, 31}, {0, 1, 2, 31}, {0, 31}, {0, 1, 2, 3, 4, 31}};
    const int n = std::clamp(layers, 1, 6);
    // Odd requests round down to a supported stack: 3 gives 2 layers, 5 gives 4. The clamp before
    // it turns 0 into 1 and 9 into 6.
    const int count = n == 1 ? 1 : (n <= 3 ? 2 : (n <= 5 ? 4 : 6));
    for (int i = 0; i < count; ++i) {
        AIPcbRules::Layer l;
        l.id = ids[count - 1][i];
        if (count == 1) l.id = 0;
        // Neighbouring layers get crossing directions, starting with horizontal on top.
        l.direction = i % 2 == 0 ? 'h' : 'v';
        r.layers.push_back(l);
    }
    return r;
}

inline Generated generate(const Spec& spec) {
    BvTest::Rng rng(spec.seed);
    Generated g;
    g.rules = rulesFor(spec.layers);
    AIPcbMetrics::Board& b = g.board;
    b.hasOutline = true;
    b.outlineMaxX = spec.width;
    b.outlineMaxY = spec.height;
    // Taken from the rules, not from the settings, so a rounded layer count stays the same in
    // both.
    b.copperLayers = static_cast<int>(g.rules.layers.size());
    g.definition.hasOutline = true;
    g.definition.outline = {{0, 0}, {spec.width, 0}, {spec.width, spec.height}, {0, spec.height}};

    // Blocked areas, kept free of parts.
    struct Area {
        double x0, y0, x1, y1;
    };
    std::vector<Area> blocked;
    if (spec.cutout) {
        // s is half the side of the square. On a 50 x 50 board it is 4, so the cutout spans 21 to
        // 29 both ways and blocks 20 to 30.
        const double cx = spec.width * 0.5, cy = spec.height * 0.5, s = std::min(spec.width, spec.height) * 0.08;
        AIBoardDefinition::Cutout cut;
        cut.id = "slot";
        cut.ring = {{cx - s, cy - s}, {cx + s, cy - s}, {cx + s, cy + s}, {cx - s, cy + s}};
        g.definition.cutouts.push_back(cut);
        blocked.push_back({cx - s - 1, cy - s - 1, cx + s + 1, cy + s + 1});
    }
    if (spec.holes)
        for (int i = 0; i < 4; ++i) {
            AIBoardDefinition::MountHole h;
            h.id = "H" + std::to_string(i + 1);
            // Bit 0 of i picks left or right and i < 2 picks the low y side, so the four holes
            // land 3.5 mm in from each corner.
            h.at = {i % 2 == 0 ? 3.5 : spec.width - 3.5, i < 2 ? 3.5 : spec.height - 3.5};
            h.diameterMm = 3.2;
            h.keepOutMm = 0.5;
            g.definition.mountHoles.push_back(h);
            // The hole and its keepout reach 1.6 + 0.5 = 2.1 mm from the centre, so the 3 mm block
            // leaves 0.9 mm more.
            blocked.push_back({h.at.x - 3, h.at.y - 3, h.at.x + 3, h.at.y + 3});
        }
    if (spec.keepouts) {
        const double x = spec.width * 0.25, y = spec.height * 0.7;
        AIBoardDefinition::Keepout k;
        k.id = "K1";
        k.noCopper = true;
        k.ring = {{x, y}, {x + 4, y}, {x + 4, y + 3}, {x, y + 3}};
        // K1 is bound to the top layer alone. K2 is copied from it and must have this list
        // cleared, or it would inherit the same limit.
        k.layers = {0};
        g.definition.keepouts.push_back(k);
        blocked.push_back({x - 1, y - 1, x + 5, y + 4});
        AIBoardDefinition::Keepout all = k;
        all.id = "K2";
        all.layers.clear();
        const double x2 = spec.width * 0.7, y2 = spec.height * 0.2;
        all.ring = {{x2, y2}, {x2 + 2, y2}, {x2 + 2, y2 + 5}, {x2, y2 + 5}};
        g.definition.keepouts.push_back(all);
        blocked.push_back({x2 - 1, y2 - 1, x2 + 3, y2 + 6});
    }

    std::vector<Area> taken = blocked;
    // Draws centres until a w by h body fits, at most 200 times, and records the area it took. On
    // failure x and y hold the last rejected spot, so callers must check the result before using
    // them.
    auto place = [&](double w, double h, double& x, double& y) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            x = rng.uniform(2 + w / 2, spec.width - 2 - w / 2);
            y = rng.uniform(2 + h / 2, spec.height - 2 - h / 2);
            // Placed parts are stored with this 0.6 mm margin and tested with it as well, so two
            // bodies end up at least 1.2 mm apart along x or y. Obstacles are stored without it
            // and get 0.6 mm beyond their own block.
            const Area a{x - w / 2 - 0.6, y - h / 2 - 0.6, x + w / 2 + 0.6, y + h / 2 + 0.6};
            bool clash = false;
            for (const Area& t : taken)
                if (a.x0 < t.x1 && t.x0 < a.x1 && a.y0 < t.y1 && t.y0 < a.y1) {
                    clash = true;
                    break;
                }
            if (!clash) {
                taken.push_back(a);
                return true;
            }
        }
        return false;
    };

    // Pins waiting for a net, in placement order.
    std::vector<std::pair<int, int>> pins; // (part, pad)
    int ref = 0;
    // The counter is shared by all prefixes, so a reference number is not used twice, as in U1,
    // R2, U3.
    auto addPart = [&](const std::string& prefix, double x, double y, std::vector<AIPcbMetrics::Pad> pads) {
        AIPcbMetrics::Part p;
        p.ref = prefix + std::to_string(++ref);
        p.x = x;
        p.y = y;
        p.minX = p.minY = 1e300;
        p.maxX = p.maxY = -1e300;
        p.pads = std::move(pads);
        BvTest::fitBox(p);
        // The part index is the list's size before the push below, so this line has to stay ahead
        // of it.
        for (int i = 0; i < static_cast<int>(p.pads.size()); ++i) pins.emplace_back(static_cast<int>(b.parts.size()), i);
        b.parts.push_back(std::move(p));
    };
    for (int q = 0; q < spec.qfps; ++q) {
        double x, y;
        // A failed placement ends this kind of part but not the board; the later loops still run
        // with what is left.
        if (!place(10, 10, x, y)) break;
        std::vector<AIPcbMetrics::Pad> pads;
        for (int side = 0; side < 4; ++side)
            for (int i = 0; i < 16; ++i) {
                const double t = (i - 7.5) * 0.5;
                // The sides run round the body: left with y rising, high y with x rising, right
                // with y falling, low y with x falling. Pad 1 sits at (-4.4, -3.75) and pad 17 at
                // (-3.75, 4.4). Pads reach 4.4 + 0.6 = 5 mm out, which fills the 10 mm square
                // asked for.
                const double dx = side == 0 ? -4.4 : side == 1 ? t : side == 2 ? 4.4 : -t;
                const double dy = side == 0 ? t : side == 1 ? 4.4 : side == 2 ? -t : -4.4;
                const bool across = side == 0 || side == 2;
                pads.push_back(BvTest::pad(std::to_string(side * 16 + i + 1), "", dx, dy, across ? 1.2 : 0.28,
                                           across ? 0.28 : 1.2));
            }
        addPart("U", x, y, std::move(pads));
    }
    for (int q = 0; q < spec.bgas; ++q) {
        double x, y;
        if (!place(9, 9, x, y)) break;
        std::vector<AIPcbMetrics::Pad> pads;
        // Rows are lettered A to J and columns numbered from 1, centred on the part: A1 is at
        // (-3.6, -3.6) and J10 at (3.6, 3.6).
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 10; ++c)
                pads.push_back(BvTest::pad(std::string(1, static_cast<char>('A' + r)) + std::to_string(c + 1), "",
                                           (c - 4.5) * 0.8, (r - 4.5) * 0.8, 0.4, 0.4, "circle"));
        addPart("U", x, y, std::move(pads));
    }
    // Two and a half pins a net, in whole numbers: 40 nets ask for 100 pins. Pins of the big
    // packages count, so two quads with 128 pins already meet that and no small parts follow.
    const int wanted = spec.nets * 5 / 2;
    while (static_cast<int>(pins.size()) < wanted) {
        double x, y;
        if (rng.chance(spec.chips)) {
            const double pitch = spec.small ? 1.0 : 1.6, pw = spec.small ? 0.5 : 0.8, ph = spec.small ? 0.5 : 0.9;
            const bool vertical = rng.chance(0.5);
            // The body runs from pad edge to pad edge, 1.6 + 0.8 = 2.4 by 0.9 mm for the larger
            // chip, with the sides swapped when it stands upright.
            if (!place(vertical ? ph : pitch + pw, vertical ? pitch + pw : ph, x, y)) break;
            const double dx = vertical ? 0 : pitch / 2, dy = vertical ? pitch / 2 : 0;
            addPart(spec.small ? "C" : "R", x, y,
                    {BvTest::pad("1", "", -dx, -dy, vertical ? ph : pw, vertical ? pw : ph),
                     BvTest::pad("2", "", dx, dy, vertical ? ph : pw, vertical ? pw : ph)});
        } else {
            if (!place(5.4, 5, x, y)) break;
            std::vector<AIPcbMetrics::Pad> pads;
            for (int i = 0; i < 8; ++i)
                pads.push_back(BvTest::pad(std::to_string(i + 1), "", i < 4 ? -2.7 : 2.7, (i % 4 - 1.5) * 1.27, 1.5, 0.6));
            addPart("U", x, y, std::move(pads));
        }
    }

    // Nets of two to four pins, drawn from pins near one another.
    std::vector<int> order(pins.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    // A hand-written Fisher-Yates shuffle, because the result of std::shuffle differs between
    // standard libraries even with equal seeds.
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[rng.below(static_cast<int>(i))]);
    std::vector<char> used(pins.size(), 0);
    auto pinAt = [&](int i) {
        const AIPcbMetrics::Part& p = b.parts[pins[i].first];
        const AIPcbMetrics::Pad& d = p.pads[pins[i].second];
        return std::pair<double, double>{p.x + d.dx, p.y + d.dy};
    };
    int made = 0;
    // Measured as |dx| + |dy| from the first pin, 15 mm on a 50 mm board. Two other members can
    // therefore lie up to twice that apart.
    const double reach = std::max(spec.width, spec.height) * 0.3;
    for (int start : order) {
        if (made >= spec.nets) break;
        if (used[start]) continue;
        const int size = 2 + rng.below(3);
        std::vector<int> members{start};
        const auto s = pinAt(start);
        // Rejected draws use up tries as well, so the loop ends even where no pin qualifies, and
        // the net may stay smaller than the size drawn.
        for (int tries = 0; tries < 60 && static_cast<int>(members.size()) < size; ++tries) {
            const int j = rng.below(static_cast<int>(pins.size()));
            if (used[j] || std::find(members.begin(), members.end(), j) != members.end()) continue;
            // Compares with the first pin's part only; two later members may share a part.
            if (pins[j].first == pins[start].first) continue;
            const auto p = pinAt(j);
            if (std::abs(p.first - s.first) + std::abs(p.second - s.second) > reach) continue;
            members.push_back(j);
        }
        // A lone pin gives up here before a number is spent or the pin marked, so names stay
        // consecutive and the pin remains free for a later net or the pour.
        if (members.size() < 2) continue;
        const std::string name = "N" + std::to_string(++made);
        for (int m : members) {
            used[m] = 1;
            b.parts[pins[m].first].pads[pins[m].second].net = name;
        }
    }
    if (spec.pour) {
        int count = 0;
        // Runs after the signal nets and takes leftovers in shuffled order, up to 12. With fewer
        // free pins the poured net is smaller.
        for (std::size_t i = 0; i < pins.size() && count < 12; ++i)
            if (!used[order[i]]) {
                used[order[i]] = 1;
                b.parts[pins[order[i]].first].pads[pins[order[i]].second].net = "GND";
                ++count;
            }
        g.rules.layers.back().pour = "GND";
        AIPcbMetrics::Zone z;
        z.net = "GND";
        // The last layer is the bottom one, id 31, except on a single-layer board, where the pour
        // shares layer 0 with everything else.
        z.layer = g.rules.layers.back().id;
        z.clearance = 0.3;
        z.outline = {{0.5, 0.5}, {spec.width - 0.5, 0.5}, {spec.width - 0.5, spec.height - 0.5}, {0.5, spec.height - 0.5}};
        b.zones.push_back(z);
    }
    return g;
}

} // namespace boardgen
