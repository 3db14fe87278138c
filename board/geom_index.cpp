// Copper spatial index: items on a uniform grid of square cells per layer, dense over the
// board and hashed elsewhere, with box queries and clearance searches.
//
// Cells are stored in blocks of kBlock x kBlock cells, so a query reads a few contiguous
// lists instead of one list a cell; the answer is then put into cell-walk order (row,
// column, order of adding) from each item's cell span, which is exactly the order a walk
// over one list a cell would give.
//
// Bad input stays bounded: cell numbers are clamped to +-2^23 (so keys stay unique), items
// with a non-finite box enter no cell, the dense area is capped, and an item that would
// enter too many blocks is kept in a per-layer list instead. Queries over more blocks than
// the index holds items scan the items instead. Every road answers alike.

#include "board/geom.h"

#include <algorithm>
#include <cmath>

namespace AIGeom {

namespace {

constexpr int kCellLimit = 1 << 23;              // cells are clamped to [-2^23, 2^23)
constexpr long long kMaxDenseBlocks = 1LL << 20; // blocks of the dense area, all slots
constexpr long long kMaxItemBlocks = 256;        // blocks one item may enter
constexpr long long kMaxHashedBlocks = 1LL << 20; // hashed blocks before items go wide
constexpr int B = Copper::kBlock;

bool finite(const Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

int blockOf(int c) { return c >= 0 ? c / B : -((-c + B - 1) / B); }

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
    const unsigned long long c =
        static_cast<unsigned long long>(static_cast<long long>(column)) * (1ULL << 24) + (1ULL << 47);
    const unsigned long long l = static_cast<unsigned long long>(static_cast<long long>(layer)) * (1ULL << 48);
    const unsigned long long r = static_cast<unsigned long long>(static_cast<long long>(row) + (1LL << 23));
    return static_cast<long long>(c ^ l ^ r);
}

std::vector<int>& Copper::blockForWriting(int layer, int bcol, int brow) {
    if (layer >= 0 && layer < 32) {
        const int slot = areaSlot[static_cast<std::size_t>(layer)];
        if (slot >= 0 && bcol >= blockX0_ && bcol - blockX0_ < blockW_ && brow >= blockY0_ && brow - blockY0_ < blockH_)
            return area[static_cast<std::size_t>(blockW_) *
                            (static_cast<std::size_t>(slot) * blockH_ + (brow - blockY0_)) +
                        (bcol - blockX0_)];
    }
    return buckets[key(layer, bcol, brow)];
}

const std::vector<int>* Copper::block(int layer, int bcol, int brow) const {
    if (layer >= 0 && layer < 32) {
        const int slot = areaSlot[static_cast<std::size_t>(layer)];
        if (slot >= 0 && bcol >= blockX0_ && bcol - blockX0_ < blockW_ && brow >= blockY0_ && brow - blockY0_ < blockH_)
            return &area[static_cast<std::size_t>(blockW_) *
                             (static_cast<std::size_t>(slot) * blockH_ + (brow - blockY0_)) +
                         (bcol - blockX0_)];
    }
    if (buckets.empty()) return nullptr;
    const auto it = buckets.find(key(layer, bcol, brow));
    return it == buckets.end() ? nullptr : &it->second;
}

void Copper::reserveArea(const Bounds& box, const std::vector<int>& layers) {
    if (box.empty() || !finite(box) || !area.empty() || !items.empty()) return;
    const int x0 = cellOf(box.minX), y0 = cellOf(box.minY), x1 = cellOf(box.maxX), y1 = cellOf(box.maxY);
    if (x1 < x0 || y1 < y0) return;
    const int bx0 = blockOf(x0), by0 = blockOf(y0);
    const long long bw = static_cast<long long>(blockOf(x1)) - bx0 + 1, bh = static_cast<long long>(blockOf(y1)) - by0 + 1;
    // Layers beyond what the dense cap allows stay hashed: the answers are the same.
    const long long maxSlots = kMaxDenseBlocks / (bw * bh);
    int slots = 0;
    for (int layer : layers)
        if (layer >= 0 && layer < 32 && areaSlot[static_cast<std::size_t>(layer)] < 0 && slots < maxSlots)
            areaSlot[static_cast<std::size_t>(layer)] = slots++;
    if (slots == 0) return;
    areaX0 = x0;
    areaY0 = y0;
    areaW = x1 - x0 + 1;
    areaH = y1 - y0 + 1;
    blockX0_ = bx0;
    blockY0_ = by0;
    blockW_ = static_cast<int>(bw);
    blockH_ = static_cast<int>(bh);
    area.assign(static_cast<std::size_t>(slots * bw * bh), {});
}

int Copper::add(Item item) {
    const int index = static_cast<int>(items.size());
    item.box = item.shape.bounds();
    const Span s = spanOf(item.box);
    if (!s.empty()) {
        const int bc0 = blockOf(s.c0), bc1 = blockOf(s.c1), br0 = blockOf(s.r0), br1 = blockOf(s.r1);
        const long long blocks = (static_cast<long long>(bc1) - bc0 + 1) * (static_cast<long long>(br1) - br0 + 1);
        if (blocks > kMaxItemBlocks || static_cast<long long>(buckets.size()) + blocks > kMaxHashedBlocks) {
            wide_[item.layer].push_back({item.box, index});
        } else {
            for (int bc = bc0; bc <= bc1; ++bc)
                for (int br = br0; br <= br1; ++br) blockForWriting(item.layer, bc, br).push_back(index);
        }
    }
    boxes_.push_back(item.box);
    items.push_back(std::move(item));
    stamps.push_back(0);
    spans_.push_back(s);
    return index;
}

void Copper::remove(int index) {
    if (index >= 0 && index < static_cast<int>(items.size())) items[static_cast<std::size_t>(index)].alive = false;
}

// Every item scanned and put into cell-walk order.
void Copper::queryAll(int layer, const Bounds& box, const Span& range) const {
    met_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        const Span& s = spans_[i];
        if (s.empty() || !it.alive || it.layer != layer || !it.box.overlaps(box)) continue;
        met_.push_back({std::max(range.r0, s.r0), std::max(range.c0, s.c0), static_cast<int>(i)});
    }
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

    const int bc0 = blockOf(range.c0), bc1 = blockOf(range.c1), br0 = blockOf(range.r0), br1 = blockOf(range.r1);
    const long long blocks = (static_cast<long long>(bc1) - bc0 + 1) * (static_cast<long long>(br1) - br0 + 1);
    met_.clear();
    if (blocks > 2 * static_cast<long long>(items.size()) + 1024) {
        queryAll(layer, box, range);
    } else {
        // Keys stay unique for 16-bit layers; other layers are checked item by item.
        const bool checkLayer = layer < -32768 || layer > 32767;
        for (int br = br0; br <= br1; ++br)
            for (int bc = bc0; bc <= bc1; ++bc) {
                const std::vector<int>* list = block(layer, bc, br);
                if (!list) continue;
                for (const int i : *list) {
                    int& seen = stamps[static_cast<std::size_t>(i)];
                    if (seen == st) continue;
                    seen = st;
                    if (!boxes_[static_cast<std::size_t>(i)].overlaps(box)) continue;
                    const Item& item = items[static_cast<std::size_t>(i)];
                    if (!item.alive || (checkLayer && item.layer != layer)) continue;
                    const Span& s = spans_[static_cast<std::size_t>(i)];
                    met_.push_back({std::max(range.r0, s.r0), std::max(range.c0, s.c0), i});
                }
            }
        if (const auto w = wide_.find(layer); w != wide_.end())
            for (const Wide& e : w->second) {
                if (!e.box.overlaps(box) || !items[static_cast<std::size_t>(e.index)].alive) continue;
                const Span& s = spans_[static_cast<std::size_t>(e.index)];
                met_.push_back({std::max(range.r0, s.r0), std::max(range.c0, s.c0), e.index});
            }
    }
    // Each item at the first cell of the walk it lies in.
    std::sort(met_.begin(), met_.end(), [](const Met& a, const Met& b) {
        if (a.row != b.row) return a.row < b.row;
        if (a.col != b.col) return a.col < b.col;
        return a.index < b.index;
    });
    out.reserve(met_.size());
    for (const Met& m : met_) out.push_back(m.index);
}

Copper::Near Copper::nearest(const Item& item, const Need& need, double searchDistance) const {
    Near best;
    double bestMargin = 1e300;
    const Bounds own = item.shape.bounds();
    query(item.layer, own.inflated(searchDistance), scratch_);
    for (const int ci : scratch_) {
        // The boxes hold the shapes, so their gap never exceeds the shapes' distance:
        // a candidate whose box is out of reach, or cannot beat the best margin, is not
        // measured. The clearance function is a plain lookup, asked before measuring.
        const Bounds& cb = boxes_[static_cast<std::size_t>(ci)];
        const double gx = std::max({0.0, cb.minX - own.maxX, own.minX - cb.maxX});
        const double gy = std::max({0.0, cb.minY - own.maxY, own.minY - cb.maxY});
        const double lower = std::sqrt(gx * gx + gy * gy) - 1e-9;
        if (lower > searchDistance) continue;
        const Item& c = items[static_cast<std::size_t>(ci)];
        if (!item.net.empty() && c.net == item.net) continue;
        if (c.kind == item.kind && c.id >= 0 && c.id == item.id && c.segment == item.segment && c.owner == item.owner)
            continue;
        const double req = need ? need(item.net, c.net) : 0.0;
        if (lower - req >= bestMargin) continue;
        const double d = distance(item.shape, c.shape);
        if (d > searchDistance) continue;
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
    return n.index < 0 || n.clearance <= n.gap + 1e-6; // rounding, no shortfall
}

} // namespace AIGeom
