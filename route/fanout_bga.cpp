// The escape of a ball-grid array: its ball grid, the rings that leave on the surface, the
// depth of every ball, and a stub to a via between four balls (or a via in the ball) for
// each deep ball and each plane pin, innermost first.

#include "route/fanout_detail.h"

#include "board/text.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>

namespace AIFanout::detail {

namespace {

// A pad placed on the ball grid: pad indexes the part's pads, col and row count from the least dx
// and dy, and ring is 0 for balls that reach the open border directly.
struct Ball {
    size_t pad = 0;
    int col = 0;
    int row = 0;
    int ring = 0;
};

int roundHalfAway(double v) { return static_cast<int>(std::round(v)); }

} // namespace

// Needs at least one typical pad and an even pitch both ways: the spans are divided by the
// pitches, and pitchOf answers 0 for uneven centres. Atypical pads get no ball and no escape here.
void Fanout::bga(const AIPcbMetrics::Part& part, const std::vector<size_t>& typical, Part& record) {
    std::vector<double> dxs, dys;
    for (size_t i : typical) {
        dxs.push_back(part.pads[i].dx);
        dys.push_back(part.pads[i].dy);
    }
    const std::vector<double> X = clusters(dxs, 0.03), Y = clusters(dys, 0.03);
    const double px = pitchOf(X), py = pitchOf(Y);
    record.kind = Part::Kind::bga;
    record.pitchMm = std::min(px, py);
    // The size comes from the span, not from the number of clusters, so wholly empty columns keep
    // their place: centres at 0, 0.8 and 2.4 give 2.4 / 0.8 + 1 = 4 columns.
    const int columns = roundHalfAway((X.back() - X.front()) / px) + 1;
    const int rows = roundHalfAway((Y.back() - Y.front()) / py) + 1;
    record.columns = columns;
    record.rows = rows;
    const std::map<std::string, int> own = ownPads(part);

    double b = 1e300;
    for (size_t i : typical) b = std::min(b, std::min(part.pads[i].width, part.pads[i].height));
    static const AIPcbRules::NetClass kDefault;
    // One class, the first, stands for the whole part when the surface rings are counted; a ball's
    // own net class plays no part in that.
    const AIPcbRules::NetClass& ref = rules.classes.empty() ? kDefault : rules.classes.front();
    const double t = std::max(ref.trackMm, rules.fab.trackMm), c = std::max(ref.clearanceMm, rules.fab.spaceMm);
    // Between two neighbouring balls n tracks need n widths and n + 1 clearances. With pitch 0.8,
    // ball 0.4, track and clearance 0.1 this is 0.3 / 0.2 = 1.5, so one track, and two rings leave
    // on the surface. The 1e-9 keeps an exact fit from being rounded down a track.
    const int n = static_cast<int>(std::floor((record.pitchMm - b - c) / (t + c) + 1e-9));
    record.surfaceRings = std::max(n, 0) + 1;

    std::vector<Ball> balls;
    // Each cell holds an index into balls, or -1 where the grid has no ball.
    std::vector<int> grid(static_cast<size_t>(rows) * columns, -1);
    for (size_t i : typical) {
        Ball ball;
        ball.pad = i;
        ball.col = std::clamp(roundHalfAway((part.pads[i].dx - X.front()) / px), 0, columns - 1);
        ball.row = std::clamp(roundHalfAway((part.pads[i].dy - Y.front()) / py), 0, rows - 1);
        grid[static_cast<size_t>(ball.row) * columns + ball.col] = static_cast<int>(balls.size());
        balls.push_back(ball);
    }

    // Depth: 0 for empty cells open to the border, 1 for border balls, then inwards through balls.
    std::vector<int> depth(grid.size(), INT_MAX);
    std::deque<int> queue;
    auto border = [&](int cell) {
        const int r = cell / columns, col = cell % columns;
        return r == 0 || r == rows - 1 || col == 0 || col == columns - 1;
    };
    const int dr[4] = {-1, 1, 0, 0}, dc[4] = {0, 0, -1, 1};
    for (int cell = 0; cell < static_cast<int>(grid.size()); ++cell)
        if (grid[cell] < 0 && border(cell)) {
            depth[cell] = 0;
            queue.push_back(cell);
        }
    // The flood spreads through empty cells only, so a hole wholly enclosed by balls keeps INT_MAX
    // and offers no way out. Walking by index lets the queue grow during the loop and leaves it
    // whole as the seed of the next search.
    for (size_t h = 0; h < queue.size(); ++h) {
        const int cell = queue[h], r = cell / columns, col = cell % columns;
        for (int k = 0; k < 4; ++k) {
            const int r2 = r + dr[k], c2 = col + dc[k];
            if (r2 < 0 || c2 < 0 || r2 >= rows || c2 >= columns) continue;
            const int next = r2 * columns + c2;
            if (grid[next] >= 0 || depth[next] == 0) continue;
            depth[next] = 0;
            queue.push_back(next);
        }
    }
    // Cells of depth 0 are queued before the border balls of depth 1, so this breadth-first walk
    // meets cells in rising depth. In a full 5 by 5 grid the centre ball gets depth 3, which is
    // ring 2.
    std::deque<int> open(queue.begin(), queue.end());
    for (int cell = 0; cell < static_cast<int>(grid.size()); ++cell)
        if (grid[cell] >= 0 && border(cell)) {
            depth[cell] = 1;
            open.push_back(cell);
        }
    while (!open.empty()) {
        const int cell = open.front();
        open.pop_front();
        const int r = cell / columns, col = cell % columns, k1 = depth[cell] + 1;
        for (int k = 0; k < 4; ++k) {
            const int r2 = r + dr[k], c2 = col + dc[k];
            if (r2 < 0 || c2 < 0 || r2 >= rows || c2 >= columns) continue;
            const int next = r2 * columns + c2;
            if (grid[next] < 0 || depth[next] <= k1) continue;
            depth[next] = k1;
            open.push_back(next);
        }
    }
    for (Ball& ball : balls) {
        const int d = depth[static_cast<size_t>(ball.row) * columns + ball.col];
        // Balls cut off from the border by an enclosed gap are not reached at all; they get a
        // large ring number, which sorts them towards the front as inner balls.
        ball.ring = d == INT_MAX ? rows + columns : d - 1;
    }
    std::vector<Ball> order = balls;
    // Row and column break ties within a ring, so the order of laying follows the grid and not the
    // order of the pads in the part.
    std::stable_sort(order.begin(), order.end(), [](const Ball& a, const Ball& b) {
        if (a.ring != b.ring) return a.ring > b.ring;
        if (a.row != b.row) return a.row < b.row;
        return a.col < b.col;
    });

    // The smallest via the fab makes: with a 0.1 annular ring and a 0.2 drill it is 0.402 mm, the
    // last 0.002 being a margin.
    const double vmin = 2 * rules.fab.annularMm + rules.fab.drillMm + 0.002;
    const double colMid = (columns - 1) / 2.0, rowMid = (rows - 1) / 2.0;
    for (const Ball& ball : order) {
        const AIPcbMetrics::Pad& pad = part.pads[ball.pad];
        const bool plane = options.planePins && planePin(pad.net);
        const bool deep = options.innerBalls && ball.ring >= record.surfaceRings;
        if (!(deep || plane) || !needsEscape(pad.net, own)) continue;
        ++record.needing;
        const int layer = padLayer(part, pad);
        const AIGeom::Vec centre = centreOf(part, pad);
        const double w = stubWidth(pad);
        // The preferred side points away from the middle of the array. A ball exactly on the
        // middle column has no outer side, so odd rows go to +1 and even rows to -1, which spreads
        // their vias over both sides.
        const double xs = ball.col < colMid - 1e-9 ? -1 : ball.col > colMid + 1e-9 ? 1 : (ball.row % 2 == 1 ? 1 : -1);
        const double ys = ball.row < rowMid - 1e-9 ? -1 : ball.row > rowMid + 1e-9 ? 1 : (ball.col % 2 == 1 ? 1 : -1);
        struct Size {
            double radius, drill;
        };
        // The net's own via size comes first and the fab's smallest follows only if it is smaller,
        // so the last entry is the smallest size allowed.
        std::vector<Size> sizes{{rules.viaDiameterFor(pad.net) / 2, rules.viaDrillFor(pad.net)}};
        if (vmin < rules.viaDiameterFor(pad.net) - 1e-9) sizes.push_back({vmin / 2, rules.fab.drillMm});
        const std::string pin = part.ref + "." + pad.name;
        const double t0 = AIGeom::radians(part.rotation), cs = std::cos(t0), sn = std::sin(t0);
        // Half a pitch each way reaches the middle of four balls, at 0.4 and 0.4 for a 0.8 pitch.
        // The outward diagonal is first and the fully inward one last; the offsets are in the
        // part's frame and are turned by its rotation below.
        const AIGeom::Vec local[4] = {{xs * px / 2, ys * py / 2}, {xs * px / 2, -ys * py / 2},
                                      {-xs * px / 2, ys * py / 2}, {-xs * px / 2, -ys * py / 2}};
        bool done = false;
        // All four sites are tried with the full size before the smaller via gets a turn.
        for (const Size& size : sizes) {
            for (const AIGeom::Vec& o : local) {
                const AIGeom::Vec site{centre.x + o.x * cs - o.y * sn, centre.y + o.x * sn + o.y * cs};
                if (!stubFits(layer, centre, site, w / 2, pad.net) || !viaFits(site, size.radius, size.drill, pad.net, false))
                    continue;
                lay(pad.net, layer, centre, site, w, size.radius, size.drill, pin, true);
                record.viaMm = std::max(record.viaMm, 2 * size.radius);
                record.drillMm = std::max(record.drillMm, size.drill);
                done = true;
                break;
            }
            if (done) break;
        }
        // The ball itself is the last resort. The via is held within the pad's smaller side, and
        // the stub runs from the centre to the centre, so it has no length. The largest via size
        // on record stays as it was.
        if (!done && rules.viaInPad) {
            const double radius = std::min(std::min(pad.width, pad.height) / 2, sizes.back().radius);
            const double drill = sizes.back().drill;
            if (viaFits(centre, radius, drill, pad.net, true)) {
                lay(pad.net, layer, centre, centre, w, radius, drill, pin, true);
                record.viaInPad = true;
                done = true;
            }
        }
        if (done) ++record.escaped;
        else record.noWayOut.push_back(part.ref + "." + pad.name + " (" + pad.net + ")");
    }

    // The room is the diagonal between ball centres less one ball and two clearances: 0.8 * 1.414
    // - 0.4 - 0.2 gives 0.53 mm.
    if (!record.noWayOut.empty()) {
        record.note = "between four balls there is room for a via of " +
                      AIText::fixed(record.pitchMm * std::sqrt(2.0) - b - 2 * c, 2) + " mm at most (pitch " +
                      AIText::fixed(record.pitchMm, 2) + ", ball " + AIText::fixed(b, 2) + ", clearance " +
                      AIText::fixed(c, 2) + "); the fab's smallest is " + AIText::fixed(vmin, 2);
        if (!rules.viaInPad) record.note += " — allow vias in pads (set_vias via_in_pad) to put them in the balls";
    }
}

} // namespace AIFanout::detail
