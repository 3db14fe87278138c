/*
 * Marks copper on a grid of cells holding 0 or 1 and supplies the connectivity and size figures
 * that go with such grids. Bitmap::reset sizes and clears the grid, and must run before fill,
 * which scans polygon rings row by row and only ever sets cells, so repeated fills add up.
 * componentsOf splits a 4 by 4 block of cells, packed into 16 bits, into its connected pieces.
 * rasterArea sums the copperBox rectangles over nets and layers.
 */
#include "hs/dcir/dcir_detail.h"

#include <algorithm>
#include <cmath>

namespace HS::DcIr::Detail {

namespace {

// Endpoints are ordered so that yLow < yHigh; horizontal edges are dropped before one is built, so
// the slope division cannot hit zero.
struct Edge {
    double xLow, yLow, xHigh, yHigh;
};

// floor/ceil results clamped into int range before the cast.
int clampIndex(double v, int lo, int hi) {
    // Written as a negated comparison so that NaN also lands on lo instead of reaching the cast.
    if (!(v >= lo)) return lo;
    if (v >= hi) return hi;
    return static_cast<int>(v);
}

// For each 16-bit mask, flood fills from every unvisited set bit through its four side neighbours;
// diagonal contact does not connect. Bit 4 * i + j stands for cell (i, j). Bits are marked visited
// when pushed, so none is pushed twice and 16 stack slots suffice. Mask 0x0021 (cells 0,0 and 1,1)
// yields two components.
std::vector<std::vector<std::uint16_t>> buildComponentTable() {
    std::vector<std::vector<std::uint16_t>> table(65536);
    for (int m = 0; m < 65536; ++m) {
        std::uint16_t visited = 0;
        std::vector<std::uint16_t>& entry = table[m];
        for (int s = 0; s < 16; ++s) {
            const std::uint16_t bit = static_cast<std::uint16_t>(1u << s);
            if (!(m & bit) || (visited & bit)) continue;
            std::uint16_t comp = 0;
            int stack[16];
            int top = 0;
            stack[top++] = s;
            visited |= bit;
            while (top > 0) {
                const int b = stack[--top];
                comp |= static_cast<std::uint16_t>(1u << b);
                const int i = b / 4, j = b % 4;
                const int next[4][2] = {{i, j - 1}, {i, j + 1}, {i - 1, j}, {i + 1, j}};
                for (const auto& nb : next) {
                    if (nb[0] < 0 || nb[0] > 3 || nb[1] < 0 || nb[1] > 3) continue;
                    const std::uint16_t nbit = static_cast<std::uint16_t>(1u << (4 * nb[0] + nb[1]));
                    if (!(m & nbit) || (visited & nbit)) continue;
                    visited |= nbit;
                    stack[top++] = 4 * nb[0] + nb[1];
                }
            }
            entry.push_back(comp);
        }
        // Largest piece first; the stable sort keeps equal sizes in order of their lowest bit, so
        // the result is repeatable.
        std::stable_sort(entry.begin(), entry.end(), [](std::uint16_t a, std::uint16_t b) {
            return __builtin_popcount(a) > __builtin_popcount(b);
        });
    }
    return table;
}

} // namespace

void Bitmap::reset(int w, int h, double ox, double oy, double s) {
    width = std::max(w, 0);
    height = std::max(h, 0);
    x0 = ox;
    y0 = oy;
    step = s;
    bits.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

bool Bitmap::at(double x, double y) const {
    const double c = std::floor((x - x0) / step);
    const double r = std::floor((y - y0) / step);
    if (!(c >= 0 && c < width && r >= 0 && r < height)) return false;
    return bits[static_cast<std::size_t>(r) * width + static_cast<std::size_t>(c)] != 0;
}

// Even-odd scanline fill: all rings go in together, so a hole ring inside an outline flips the
// parity and stays empty whatever its winding. Null rings and those with fewer than three points
// are skipped.
void Bitmap::fill(const std::vector<const std::vector<Pt>*>& rings) {
    std::vector<Edge> edges;
    double yMin = 1e300, yMax = -1e300;
    for (const std::vector<Pt>* ring : rings) {
        if (!ring || ring->size() < 3) continue;
        const std::vector<Pt>& p = *ring;
        for (std::size_t i = 0; i < p.size(); ++i) {
            const Pt& a = i == 0 ? p.back() : p[i - 1];
            const Pt& b = p[i];
            if (a.y == b.y) continue;
            Edge e = a.y < b.y ? Edge{a.x, a.y, b.x, b.y} : Edge{b.x, b.y, a.x, a.y};
            yMin = std::min(yMin, e.yLow);
            yMax = std::max(yMax, e.yHigh);
            edges.push_back(e);
        }
    }
    if (edges.empty() || width == 0 || height == 0) return;
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.yLow < b.yLow; });
    const int rLo = clampIndex(std::ceil((yMin - y0) / step - 0.5), 0, height);
    const int rHi = clampIndex(std::floor((yMax - y0) / step - 0.5), -1, height - 1);
    if (rHi < rLo) return;
    std::vector<const Edge*> active;
    std::vector<double> xs;
    std::size_t next = 0;
    for (int r = rLo; r <= rHi; ++r) {
        const double yc = y0 + (r + 0.5) * step;
        while (next < edges.size() && edges[next].yLow <= yc) active.push_back(&edges[next++]);
        active.erase(std::remove_if(active.begin(), active.end(), [yc](const Edge* e) { return e->yHigh <= yc; }),
                     active.end());
        xs.clear();
        for (const Edge* e : active) {
            // The half-open range counts a vertex shared by two stacked edges once, which keeps
            // the crossings paired.
            if (e->yLow <= yc && yc < e->yHigh)
                xs.push_back(e->xLow + (yc - e->yLow) * (e->xHigh - e->xLow) / (e->yHigh - e->yLow));
        }
        if (xs.size() < 2) continue;
        std::sort(xs.begin(), xs.end());
        std::uint8_t* row = bits.data() + static_cast<std::size_t>(r) * width;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // A cell is set when its centre lies in [xs[k], xs[k + 1]). With x0 = 0, step = 1 and
            // crossings 1.2 and 3.5, cLo is 1 and cHi is 2; centre 3.5 is left to a span starting
            // there, so touching spans do not overlap.
            const int cLo = clampIndex(std::ceil((xs[k] - x0) / step - 0.5), 0, width);
            const int cHi = clampIndex(std::ceil((xs[k + 1] - x0) / step - 0.5) - 1, -1, width - 1);
            if (cHi >= cLo) std::fill(row + cLo, row + cHi + 1, std::uint8_t{1});
        }
    }
}

// The table is built on the first call and shared afterwards; the language guarantees one
// initialisation even when threads race to it.
const std::vector<std::uint16_t>& componentsOf(std::uint16_t mask) {
    static const std::vector<std::vector<std::uint16_t>> table = buildComponentTable();
    return table[mask];
}

// Returns false, with lo and hi left inverted, when nothing was found on the layer. Tracks do not
// enlarge the box.
bool copperBox(const NetCopper& copper, int layer, Pt& lo, Pt& hi) {
    lo = {1e300, 1e300};
    hi = {-1e300, -1e300};
    auto grow = [&](double x, double y) {
        lo = {std::min(lo.x, x), std::min(lo.y, y)};
        hi = {std::max(hi.x, x), std::max(hi.y, y)};
    };
    for (const Area& a : copper.areas)
        if (a.layer == layer)
            for (const Pt& p : a.outline) grow(p.x, p.y);
    for (const Pad& pad : copper.pads) {
        if (std::find(pad.layers.begin(), pad.layers.end(), layer) == pad.layers.end()) continue;
        for (const std::vector<Pt>& o : pad.outlines)
            for (const Pt& p : o) grow(p.x, p.y);
    }
    for (const Via& v : copper.vias) {
        if (layer < std::min(v.from, v.to) || layer > std::max(v.from, v.to)) continue;
        grow(v.at.x - v.diameter_m / 2, v.at.y - v.diameter_m / 2);
        grow(v.at.x + v.diameter_m / 2, v.at.y + v.diameter_m / 2);
    }
    return lo.x <= hi.x;
}

double rasterArea(const Problem& problem, const std::vector<std::string>& nets) {
    double sum = 0;
    for (const std::string& name : nets) {
        const NetCopper* copper = problem.net(name);
        if (!copper) continue;
        for (int L = 0; L < static_cast<int>(problem.layers.size()); ++L) {
            Pt lo, hi;
            if (copperBox(*copper, L, lo, hi)) sum += (hi.x - lo.x) * (hi.y - lo.y);
        }
    }
    return sum;
}

} // namespace HS::DcIr::Detail
