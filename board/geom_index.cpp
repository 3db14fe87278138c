// Copper spatial index: items on a uniform grid of square cells per layer, dense over the
// board and hashed elsewhere, with box queries and clearance searches.
//
// Bad input stays bounded: cell numbers are clamped to +-2^23 (so cell keys stay unique),
// items with a non-finite box enter no cell, the dense area is capped, and an item that
// would span too many cells is kept in a per-layer list instead. Queries over a range of
// more cells than the index holds items scan the items instead. Whichever road a query
// takes, it answers in the order of the cell walk: row, column, then order of adding.

#include "board/geom.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace AIGeom {

namespace {

constexpr int kCellLimit = 1 << 23;                 // cells are clamped to [-2^23, 2^23)
constexpr long long kMaxDenseCells = 1LL << 22;     // cells of the dense area, all slots
constexpr long long kMaxItemCells = 1024;           // cells one item may enter
constexpr long long kMaxHashedCells = 1LL << 21;    // hashed cells before items go wide

bool finite(const Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

struct Met {
    int row, col, index;
    bool operator<(const Met& o) const { return std::tie(row, col, index) < std::tie(o.row, o.col, o.index); }
};

} // namespace

Copper::Copper(double cellSize) : cell(cellSize > 0 ? cellSize : 1) {
    areaSlot.fill(-1);
    buckets.max_load_factor(1.0f);
}

int Copper::cellOf(double v) const {
    const double f = std::floor(v / cell);
    if (!(f >= -kCellLimit)) return -kCellLimit; // NaN too
    if (f > kCellLimit - 1) return kCellLimit - 1;
    return static_cast<int>(f);
}

Copper::Span Copper::spanOf(const Bounds& b) const {
    Span s;
    if (b.empty() || !finite(b)) return s;
    s.c0 = cellOf(b.minX);
    s.c1 = cellOf(b.maxX);
    s.r0 = cellOf(b.minY);
    s.r1 = cellOf(b.maxY);
    if (s.r0 > s.r1) s = Span{};
    return s;
}

long long Copper::key(int layer, int column, int row) const {
    const unsigned long long c = static_cast<unsigned long long>(static_cast<long long>(column)) * (1ULL << 24) + (1ULL << 47);
    const unsigned long long l = static_cast<unsigned long long>(static_cast<long long>(layer)) * (1ULL << 48);
    const unsigned long long r = static_cast<unsigned long long>(static_cast<long long>(row) + (1LL << 23));
    return static_cast<long long>(c ^ l ^ r);
}

std::vector<int>& Copper::bucket(int layer, int column, int row) {
    if (layer >= 0 && layer < 32) {
        const int slot = areaSlot[static_cast<std::size_t>(layer)];
        if (slot >= 0 && column >= areaX0 && column - areaX0 < areaW && row >= areaY0 && row - areaY0 < areaH)
            return area[static_cast<std::size_t>(areaW) * (static_cast<std::size_t>(slot) * areaH + (row - areaY0)) +
                        (column - areaX0)];
    }
    return buckets[key(layer, column, row)];
}

const std::vector<int>* Copper::bucket(int layer, int column, int row) const {
    if (layer >= 0 && layer < 32) {
        const int slot = areaSlot[static_cast<std::size_t>(layer)];
        if (slot >= 0 && column >= areaX0 && column - areaX0 < areaW && row >= areaY0 && row - areaY0 < areaH)
            return &area[static_cast<std::size_t>(areaW) * (static_cast<std::size_t>(slot) * areaH + (row - areaY0)) +
                         (column - areaX0)];
    }
    const auto it = buckets.find(key(layer, column, row));
    return it == buckets.end() ? nullptr : &it->second;
}

void Copper::reserveArea(const Bounds& box, const std::vector<int>& layers) {
    if (box.empty() || !finite(box) || !area.empty() || !items.empty()) return;
    const int x0 = cellOf(box.minX), y0 = cellOf(box.minY);
    const long long w = static_cast<long long>(cellOf(box.maxX)) - x0 + 1;
    const long long h = static_cast<long long>(cellOf(box.maxY)) - y0 + 1;
    if (w <= 0 || h <= 0) return;
    // Layers beyond what the dense cap allows stay hashed: the answers are the same.
    const long long maxSlots = kMaxDenseCells / (w * h);
    int slots = 0;
    for (int layer : layers)
        if (layer >= 0 && layer < 32 && areaSlot[static_cast<std::size_t>(layer)] < 0 && slots < maxSlots)
            areaSlot[static_cast<std::size_t>(layer)] = slots++;
    if (slots == 0) return;
    areaX0 = x0;
    areaY0 = y0;
    areaW = static_cast<int>(w);
    areaH = static_cast<int>(h);
    area.assign(static_cast<std::size_t>(slots * w * h), {});
}

int Copper::add(Item item) {
    const int index = static_cast<int>(items.size());
    item.box = item.shape.bounds();
    const Span s = spanOf(item.box);
    if (!s.empty()) {
        const long long cells = (static_cast<long long>(s.c1) - s.c0 + 1) * (static_cast<long long>(s.r1) - s.r0 + 1);
        if (cells > kMaxItemCells || static_cast<long long>(buckets.size()) + cells > kMaxHashedCells) {
            wide_[item.layer].push_back({item.box, index});
        } else {
            for (int c = s.c0; c <= s.c1; ++c)
                for (int r = s.r0; r <= s.r1; ++r) bucket(item.layer, c, r).push_back(index);
        }
    }
    items.push_back(std::move(item));
    stamps.push_back(0);
    spans_.push_back(s);
    return index;
}

void Copper::remove(int index) {
    if (index >= 0 && index < static_cast<int>(items.size())) items[static_cast<std::size_t>(index)].alive = false;
}

// Every item scanned and put into cell-walk order.
void Copper::queryAll(int layer, const Bounds& box, const Span& range, std::vector<int>& out) const {
    std::vector<Met> met;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const Span& s = spans_[i];
        if (s.empty() || !it.alive || it.layer != layer || !it.box.overlaps(box)) continue;
        met.push_back({std::max(range.r0, s.r0), std::max(range.c0, s.c0), static_cast<int>(i)});
    }
    std::sort(met.begin(), met.end());
    for (const Met& m : met) out.push_back(m.index);
}

void Copper::query(int layer, const Bounds& box, std::vector<int>& out) const {
    out.clear();
    if (box.empty() || std::isnan(box.minX) || std::isnan(box.minY) || std::isnan(box.maxX) || std::isnan(box.maxY))
        return;
    if (++stamp == 0) {
        std::fill(stamps.begin(), stamps.end(), 0);
        stamp = 1;
    }
    const int st = static_cast<int>(stamp);
    Span range;
    range.c0 = cellOf(box.minX);
    range.c1 = cellOf(box.maxX);
    range.r0 = cellOf(box.minY);
    range.r1 = cellOf(box.maxY);
    if (range.c0 > range.c1 || range.r0 > range.r1) return;

    const long long cells =
        (static_cast<long long>(range.c1) - range.c0 + 1) * (static_cast<long long>(range.r1) - range.r0 + 1);
    if (cells > 2 * static_cast<long long>(items.size()) + 4096) {
        queryAll(layer, box, range, out);
        return;
    }

    // Wide items that meet the box, each at the first cell of the walk it would be in.
    std::vector<Met> wideMet;
    if (const auto w = wide_.find(layer); w != wide_.end())
        for (const Wide& e : w->second) {
            if (!e.box.overlaps(box) || !items[static_cast<std::size_t>(e.index)].alive) continue;
            const Span& s = spans_[static_cast<std::size_t>(e.index)];
            wideMet.push_back({std::max(range.r0, s.r0), std::max(range.c0, s.c0), e.index});
        }

    // Keys stay unique for 16-bit layers; other layers are checked item by item.
    const bool checkLayer = layer < -32768 || layer > 32767;
    const int slot = layer >= 0 && layer < 32 ? areaSlot[static_cast<std::size_t>(layer)] : -1;
    const bool hashed = !buckets.empty();
    const bool record = !wideMet.empty();
    std::vector<Met> walked;
    for (int r = range.r0; r <= range.r1; ++r) {
        const bool denseRow = slot >= 0 && r >= areaY0 && r - areaY0 < areaH;
        const std::vector<int>* rowCells =
            denseRow ? &area[static_cast<std::size_t>(areaW) * (static_cast<std::size_t>(slot) * areaH + (r - areaY0))]
                     : nullptr;
        for (int c = range.c0; c <= range.c1; ++c) {
            const std::vector<int>* list;
            if (denseRow && c >= areaX0 && c - areaX0 < areaW) {
                list = rowCells + (c - areaX0);
            } else {
                if (!hashed) continue;
                const auto it = buckets.find(key(layer, c, r));
                if (it == buckets.end()) continue;
                list = &it->second;
            }
            for (const int i : *list) {
                int& seen = stamps[static_cast<std::size_t>(i)];
                if (seen == st) continue;
                seen = st;
                const Item& item = items[static_cast<std::size_t>(i)];
                if (!item.alive || (checkLayer && item.layer != layer) || !item.box.overlaps(box)) continue;
                if (record)
                    walked.push_back({r, c, i});
                else
                    out.push_back(i);
            }
        }
    }
    if (record) {
        walked.insert(walked.end(), wideMet.begin(), wideMet.end());
        std::sort(walked.begin(), walked.end());
        for (const Met& m : walked) out.push_back(m.index);
    }
}

Copper::Near Copper::nearest(const Item& item, const Need& need, double searchDistance) const {
    Near best;
    double bestMargin = 1e300;
    const Bounds own = item.shape.bounds();
    query(item.layer, own.inflated(searchDistance), scratch_);
    const double reach = searchDistance + 1e-9;
    for (const int ci : scratch_) {
        const Item& c = items[static_cast<std::size_t>(ci)];
        if (!item.net.empty() && c.net == item.net) continue;
        if (c.kind == item.kind && c.id >= 0 && c.id == item.id && c.segment == item.segment && c.owner == item.owner)
            continue;
        // The boxes hold the shapes, so their gap never exceeds the shapes' distance.
        const double gx = std::max({0.0, c.box.minX - own.maxX, own.minX - c.box.maxX});
        const double gy = std::max({0.0, c.box.minY - own.maxY, own.minY - c.box.maxY});
        if (gx * gx + gy * gy > reach * reach) continue;
        const double d = distance(item.shape, c.shape);
        if (d > searchDistance) continue;
        const double req = need ? need(item.net, c.net) : 0.0;
        if (d - req < bestMargin) {
            bestMargin = d - req;
            best = {ci, d, req};
        }
    }
    return best;
}

bool Copper::clear(const Item& item, const Need& need, Near* near) const {
    const Near n = nearest(item, need, 2.0);
    if (near) *near = n;
    return n.index < 0 || n.clearance <= n.gap + 0.00254;
}

} // namespace AIGeom
