// Floorplan search: every block gets a rectangle on one board side, sized from its parts'
// courtyards and placed by annealing so that linked blocks sit close, tied blocks near what
// they are tied to, regions stay on the free board and apart from each other. Three cost
// variants run twice each; near-duplicates are dropped and the rest ranked by cost.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"
#include "place/place_random.h"

namespace AIPlace {

namespace {

// What shaped needs to size a region. blockSides fills the side and the least sides; setUp adds
// the target area once the spread on that side is known.
struct BlockShape {
    double targetArea = 0;
    double minShort = 0;
    double minLong = 0;
    int side = 0;
};

// A fixed point that pulls on a block, its weight multiplying the distance in mm. Besides tied
// parts, the "hub" variant adds one for the board's middle.
struct Terminal {
    double x = 0;
    double y = 0;
    double weight = 0;
    std::string name;
};

struct Other {
    unsigned block = 0;
    double minMm = 0;
};

double centreDistance(const Region& a, const Region& b) {
    return std::hypot((a.x0 + a.x1) / 2 - (b.x0 + b.x1) / 2, (a.y0 + a.y1) / 2 - (b.y0 + b.y1) / 2);
}

// Zero for a point inside the region or on its edge; 3 mm off in x and 4 mm off in y gives 5 mm.
double pointDistance(const Region& r, double px, double py) {
    const double dx = std::max({r.x0 - px, 0.0, px - r.x1});
    const double dy = std::max({r.y0 - py, 0.0, py - r.y1});
    return std::sqrt(dx * dx + dy * dy);
}

// Measured edge to edge, and zero when the regions touch or overlap.
double gap(const Region& a, const Region& b) {
    const double dx = std::max({a.x0 - b.x1, 0.0, b.x0 - a.x1});
    const double dy = std::max({a.y0 - b.y1, 0.0, b.y0 - a.y1});
    return std::sqrt(dx * dx + dy * dy);
}

// Both spans are tested, since two negative ones would multiply to a positive area.
double overlap(const Region& a, const Region& b) {
    const double ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return ox > 0 && oy > 0 ? ox * oy : 0;
}

// The cost function of one run. Its references lead to data the Setup holds or points to, which
// must outlive it. terminals is a copy because runVariant alters it for each variant, and
// areaWeight changes during the anneal.
struct Search {
    const Model& model;
    const std::vector<BlockShape>& shapes;
    std::vector<std::vector<Terminal>> terminals;
    const FreeMap& top;
    const FreeMap& bottom;
    double areaWeight = 0;
    const std::vector<std::vector<Other>>& apart;
    double apartWeight = 0;

    const FreeMap& mapOf(int side) const { return side == AIPcbMetrics::kBottomLayer ? bottom : top; }

    // Builds a region around a centre. A target of 100 mm2 at an aspect of 4 gives w = sqrt(400) =
    // 20 and h = 5; with minShort at 8 the height becomes 8, so a region can exceed its target
    // area. The larger least side goes to the longer direction.
    Region shaped(unsigned i, int aspect, double cx, double cy) const {
        const BlockShape& s = shapes[i];
        double w = std::sqrt(s.targetArea * kAspects[aspect]);
        double h = s.targetArea / std::max(w, 1e-9);
        if (w >= h) {
            w = std::max(w, s.minLong);
            h = std::max(h, s.minShort);
        } else {
            w = std::max(w, s.minShort);
            h = std::max(h, s.minLong);
        }
        return {cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2, s.side};
    }

    // Cost of what involves block i. With half set, the terms shared with another block count
    // half, so that total, which meets each pair from both ends, counts it once. Moves use full
    // weights, because only the moved block's cost is compared. links[i] needs an entry for each
    // region, which setUp sees to.
    double partCost(const std::vector<Region>& r, unsigned i, bool half) const {
        const double h = half ? 0.5 : 1.0;
        const std::size_t n = r.size();
        const std::vector<double>& links = model.links[i];
        double cost = 0;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i) continue;
            if (links[j] > 0) cost += h * links[j] * centreDistance(r[i], r[j]);
            if (r[j].side == r[i].side) cost += h * areaWeight * overlap(r[i], r[j]);
        }
        for (const Terminal& t : terminals[i]) cost += t.weight * pointDistance(r[i], t.x, t.y);
        cost += areaWeight * mapOf(r[i].side).blockedArea(r[i].x0, r[i].y0, r[i].x1, r[i].y1);
        // No side is tested, so a rule also holds between a top and a bottom block. With 10 mm
        // asked and a gap of 7 mm, a move sees 3 x apartWeight.
        for (const Other& o : apart[i]) cost += h * apartWeight * std::max(o.minMm - gap(r[i], r[o.block]), 0.0);
        return cost;
    }

    double total(const std::vector<Region>& r) const {
        double cost = 0;
        for (unsigned i = 0; i < r.size(); ++i) cost += partCost(r, i, true);
        return cost;
    }
};

// Both costs are taken at the full overlap weight and with the variant's own terminals, so they
// can be compared with each other.
struct Candidate {
    Floorplan plan;
    double cost = 0;
    double startCost = 0;
};

// The furthest that any block's centre lies from its place in the other plan; shape and side play
// no part.
double maxDisplacement(const Floorplan& a, const Floorplan& b) {
    double most = 0;
    for (std::size_t i = 0; i < a.regions.size() && i < b.regions.size(); ++i)
        most = std::max(most, centreDistance(a.regions[i], b.regions[i]));
    return most;
}

using detail::fixed;

// Share of the anneal's moves that swap two blocks, and (up to the second) that turn one's
// aspect; the rest shift one.
constexpr double kSwapShare = 0.12;
constexpr double kAspectShare = 0.25;
// The overlap weight is raised every so many steps.
constexpr int kReweighEvery = 500;
// Floorplans whose blocks all lie within this of another kept one's are the same, mm.
constexpr double kSameFloorplanMm = 2.0;

// What every variant's search shares: the free maps, the blocks' shapes and ties, the hub
// and the cost scales.
struct Setup {
    const Model& model;
    const Model* m = nullptr; // the model with a full links table
    FreeMap top, bottom;
    double cell = 1;
    double area = 1;
    std::vector<BlockShape> shapes;
    std::vector<std::vector<Terminal>> terminals;
    std::vector<std::vector<Other>> apart;
    std::size_t hub = 0;
    double hubWeight = 1;
    double midX = 0, midY = 0;
    double D = 0; // the free map's diagonal
    double G = 1; // one plus every link and tie weight
    double S = 0; // the full overlap weight
    int steps = 1000;

    explicit Setup(const Model& blocks) : model(blocks) {}
};

// Each block's side (where most of its courtyard area is) and least sides (its largest part's).
std::vector<BlockShape> blockSides(const Model& model, const std::map<std::string, const AIPcbMetrics::Part*>& parts) {
    std::vector<BlockShape> shapes(model.blocks.size());
    for (std::size_t b = 0; b < model.blocks.size(); ++b) {
        double topSum = 0, bottomSum = 0, largest = -1;
        for (const std::string& ref : model.blocks[b].parts) {
            auto it = parts.find(ref);
            if (it == parts.end()) continue;
            const AIPcbMetrics::Part& p = *it->second;
            const double w = p.maxX - p.minX, h = p.maxY - p.minY;
            // largest starts below zero, so even a part without area sets the least sides.
            if (w * h > largest) {
                largest = w * h;
                // Half a millimetre of margin: a largest part of 3 x 8 mm asks for sides of 3.5
                // and 8.5 mm.
                shapes[b].minShort = std::min(w, h) + 0.5;
                shapes[b].minLong = std::max(w, h) + 0.5;
            }
            (p.layer == AIPcbMetrics::kBottomLayer ? bottomSum : topSum) += w * h;
        }
        shapes[b].side = bottomSum > topSum ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
    }
    return shapes;
}

// How much larger than its parts a block's region is on the side: the fill of the free
// area, within the options' bounds, and the regions kept within 98 % of the free area.
double spreadOn(const Setup& st, const FloorplanOptions& options, int side) {
    const std::size_t n = st.model.blocks.size();
    double used = 0;
    for (std::size_t b = 0; b < n; ++b)
        if (st.shapes[b].side == side) used += st.model.blocks[b].area;
    // Keeps the divisions below defined when no block is on this side.
    used = std::max(used, 1e-6);
    const double free = (side == AIPcbMetrics::kBottomLayer ? st.bottom : st.top).freeMm2;
    double f = options.fill * free / used;
    if (f < options.minSpread)
        f = options.minSpread;
    else if (f > options.maxSpread)
        f = options.maxSpread;
    // This cap may go below minSpread but not below 1, so regions are not planned smaller than
    // their parts. With 1000 mm2 used, 1200 mm2 free and f = 1.5, the 1500 mm2 wanted exceed 1176,
    // and f becomes 1.176.
    if (used * f > 0.98 * free) f = std::max(0.98 * free / used, 1.0);
    return f;
}

// The ties of each block: the centres of the parts it is tied to.
std::vector<std::vector<Terminal>> blockTerminals(const Model& model,
                                                  const std::map<std::string, const AIPcbMetrics::Part*>& parts) {
    std::vector<std::vector<Terminal>> terminals(model.blocks.size());
    for (std::size_t b = 0; b < model.blocks.size(); ++b)
        for (const auto& [ref, weight] : model.blocks[b].ties) {
            auto it = parts.find(ref);
            if (it == parts.end()) continue;
            const AIPcbMetrics::Part& p = *it->second;
            terminals[b].push_back({(p.minX + p.maxX) / 2, (p.minY + p.maxY) / 2, weight, ref});
        }
    return terminals;
}

// The most linked block, the board's middle and the cost scales.
void readScales(Setup& st) {
    const std::size_t n = st.model.blocks.size();
    const auto& L = st.m->links;
    // Starting below zero makes the first block the hub when there are no links at all; equal sums
    // keep the earlier block.
    double hubSum = -1;
    for (std::size_t b = 0; b < n; ++b) {
        double sum = 0;
        for (double v : L[b]) sum += v;
        if (sum > hubSum) {
            hubSum = sum;
            st.hub = b;
        }
    }
    st.hubWeight = std::max(0.5 * hubSum, 1.0);
    st.midX = st.top.originX + st.top.cols * st.cell / 2;
    st.midY = st.top.originY + st.top.rows * st.cell / 2;
    st.D = std::hypot(st.top.cols * st.cell, st.top.rows * st.cell);
    // Starting at one keeps the overlap weight and the temperature above zero on a model without
    // links or ties. Each pair is read once, from the upper triangle.
    st.G = 1;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) st.G += L[i][j];
    for (const auto& list : st.terminals)
        for (const Terminal& t : list) st.G += t.weight;
    // Sharing 2 % of the board costs as much as the whole weight G stretched over the diagonal.
    // For 100 x 100 mm and G = 50, D is 141.4 and S = 141.4 x 50 / 200 = 35.4 per mm2.
    st.S = st.D * st.G / std::max(0.02 * st.area, 1.0);
}

std::vector<std::vector<Other>> apartLists(const FloorplanOptions& options, std::size_t n) {
    std::vector<std::vector<Other>> apart(n);
    for (const FloorplanOptions::Apart& a : options.apart) {
        // partCost indexes the regions with these numbers, so a rule naming a block that does not
        // exist is dropped.
        if (a.a < n && a.b < n) {
            apart[a.a].push_back({a.b, a.minMm});
            if (a.b != a.a) apart[a.b].push_back({a.a, a.minMm});
        }
    }
    return apart;
}

// The order matters: spreadOn needs the maps and the block sides, and readScales needs m, the top
// map and the terminals. The result points at model or at sized, so both must outlive it.
Setup setUp(const Model& model, const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
            const FloorplanOptions& options, Model& sized) {
    const std::size_t n = model.blocks.size();
    std::map<std::string, const AIPcbMetrics::Part*> parts;
    for (const AIPcbMetrics::Part& p : board.parts) parts[p.ref] = &p;
    Setup st(model);
    st.area = std::max((board.outlineMaxX - board.outlineMinX) * (board.outlineMaxY - board.outlineMinY), 1.0);
    const double askedCell = options.cellMm > 0 ? options.cellMm : detail::automaticCell(st.area);
    st.top = freeMap(model, board, def, AIPcbMetrics::kTopLayer, askedCell);
    st.bottom = freeMap(model, board, def, AIPcbMetrics::kBottomLayer, askedCell);
    // freeMap may have coarsened the cell asked for, so the one in use is read back. Both maps
    // share it, as it depends on the bounds and not on the side.
    st.cell = st.top.cell;
    // The links table may be short when the model was not built by `build`.
    st.m = &model;
    if (model.links.size() != n || std::any_of(model.links.begin(), model.links.end(),
                                               [n](const std::vector<double>& row) { return row.size() != n; })) {
        sized = model;
        // Absent links become zero and surplus ones are cut, so the search can index n x n entries
        // without checks. The caller's model stays as it is.
        sized.links.resize(n);
        for (auto& row : sized.links) row.resize(n, 0.0);
        st.m = &sized;
    }
    st.shapes = blockSides(model, parts);
    const double spreadTop = spreadOn(st, options, AIPcbMetrics::kTopLayer);
    const double spreadBottom = spreadOn(st, options, AIPcbMetrics::kBottomLayer);
    for (std::size_t b = 0; b < n; ++b)
        st.shapes[b].targetArea = std::max(
            model.blocks[b].area * (st.shapes[b].side == AIPcbMetrics::kBottomLayer ? spreadBottom : spreadTop), 4.0);
    st.terminals = blockTerminals(model, parts);
    readScales(st);
    st.apart = apartLists(options, n);
    st.steps = std::max(options.iterations, 1000);
    return st;
}

// Each block at a random point of the board drawn halfway to the weighted centre of its ties.
std::vector<Region> startRegions(const Setup& st, const Search& s, AIPlaceRandom::Engine& e) {
    const std::size_t n = st.model.blocks.size();
    std::vector<Region> r(n);
    for (unsigned b = 0; b < n; ++b) {
        double cx = st.top.originX + AIPlaceRandom::uniform(e) * st.top.cols * st.cell;
        double cy = st.top.originY + AIPlaceRandom::uniform(e) * st.top.rows * st.cell;
        double sw = 0, sx = 0, sy = 0;
        for (const Terminal& t : s.terminals[b]) {
            sw += t.weight;
            sx += t.weight * t.x;
            sy += t.weight * t.y;
        }
        // A random x of 20 with ties centred on 60 starts at 40. Tripling all the weights, as
        // "edges" does, leaves that centre where it is.
        if (sw > 0) {
            cx = (cx + sx / sw) / 2;
            cy = (cy + sy / sw) / 2;
        }
        // Aspect index 2 must match the value annealRegions fills its list with, or the first move
        // of a block would also reshape it.
        r[b] = s.shaped(b, 2, cx, cy);
    }
    return r;
}

// Swaps, aspect turns and shifts shrinking from a quarter of the diagonal to a cell, the
// overlap weight rising, worse moves taken by the Metropolis test.
void annealRegions(const Setup& st, Search& s, AIPlaceRandom::Engine& e, std::vector<Region>& r) {
    const std::size_t n = r.size();
    std::vector<int> aspect(n, 2);
    const int ni = static_cast<int>(n);
    const double D = st.D, cell = st.cell;
    for (int k = 0; k < st.steps; ++k) {
        const double t = static_cast<double>(k) / st.steps;
        // The weight starts at 5 % of S and follows the square of the progress, so blocks can pass
        // through each other early on; halfway it is 0.05 + 0.95 x 0.25 = 0.2875 of S. Each move
        // computes its own cost before, so one delta never mixes two weights.
        if (k % kReweighEvery == 0) s.areaWeight = st.S * (0.05 + 0.95 * t * t);
        // Shrinks geometrically and sets both the spread of the shifts and the temperature. With D
        // = 100 and a cell of 1 it is 25 at the start and 2.5 halfway.
        const double radius = (D / 4) * std::pow(cell / D, t);
        const double u = AIPlaceRandom::uniform(e);
        const unsigned i = static_cast<unsigned>(AIPlaceRandom::index(e, ni));
        const Region oldI = r[i];
        const int oldAspect = aspect[i];
        unsigned j = i;
        Region oldJ;
        double delta = 0;
        // The shares are cumulative: 12 % swaps, 13 % aspect turns, 75 % shifts. A lone block has
        // nothing to swap with, so its turns take the full 25 %.
        if (n >= 2 && u < kSwapShare) {
            j = static_cast<unsigned>(AIPlaceRandom::index(e, ni));
            // Blocks keep their side, so such a swap is given up before anything has changed; the
            // step is spent all the same.
            if (j == i || r[i].side != r[j].side) continue;
            oldJ = r[j];
            // The terms between i and j enter twice, once from each end. They depend on the two
            // shapes and the size of the centre offset, which a swap merely reverses, so they
            // cancel in the delta.
            const double before = s.partCost(r, i, false) + s.partCost(r, j, false);
            r[i] = s.shaped(i, aspect[i], (oldJ.x0 + oldJ.x1) / 2, (oldJ.y0 + oldJ.y1) / 2);
            r[j] = s.shaped(j, aspect[j], (oldI.x0 + oldI.x1) / 2, (oldI.y0 + oldI.y1) / 2);
            delta = s.partCost(r, i, false) + s.partCost(r, j, false) - before;
        } else if (u < kAspectShare) {
            const double before = s.partCost(r, i, false);
            const double v = AIPlaceRandom::uniform(e);
            // At index 0 or 4 a turn outward changes nothing and just spends the step.
            aspect[i] = std::clamp(aspect[i] + (v < 0.5 ? -1 : 1), 0, 4);
            r[i] = s.shaped(i, aspect[i], (oldI.x0 + oldI.x1) / 2, (oldI.y0 + oldI.y1) / 2);
            delta = s.partCost(r, i, false) - before;
        } else {
            const double before = s.partCost(r, i, false);
            const auto shift = AIPlaceRandom::normalPair(e, radius);
            r[i] =
                s.shaped(i, aspect[i], (oldI.x0 + oldI.x1) / 2 + shift.first, (oldI.y0 + oldI.y1) / 2 + shift.second);
            delta = s.partCost(r, i, false) - before;
        }
        if (delta <= 0) continue;
        const double p = AIPlaceRandom::uniform(e);
        // Average weight a block times the move radius, so it is on the scale of a typical delta.
        // With G = 50, radius 25 and 10 blocks it is 125, and a move worse by 125 is taken with
        // probability exp(-1), about 0.37.
        const double temperature = std::max(st.G * radius / static_cast<double>(n), 1e-9);
        if (p < std::exp(-delta / temperature)) continue;
        r[i] = oldI;
        aspect[i] = oldAspect;
        // A swap does not touch the aspects, so only the region of j has to be put back.
        if (j != i) r[j] = oldJ;
    }
}

// Each region's corner moved onto the cell grid.
void snapToCells(std::vector<Region>& r, double cell) {
    for (Region& g : r) {
        // Both edges shift by the same amount, at most half a cell, so the size is kept. The move
        // can change overlaps, which is why the cost is taken only afterwards.
        const double dx = cell * std::round(g.x0 / cell) - g.x0;
        const double dy = cell * std::round(g.y0 / cell) - g.y0;
        g.x0 += dx;
        g.x1 += dx;
        g.y0 += dy;
        g.y1 += dy;
    }
}

// The finished regions as a candidate: its full cost and its wire, tie, shared and off-board figures.
Candidate candidateOf(const Setup& st, Search& s, const std::string& variant, std::vector<Region> r, double startCost) {
    const std::size_t n = r.size();
    const auto& L = st.m->links;
    // The anneal ends below the full weight: with 1000 steps the last rise is at step 500, to
    // 0.2875 of S. Setting S here puts this cost on the scale of the start cost.
    s.areaWeight = st.S;
    Candidate c;
    c.cost = s.total(r);
    c.startCost = startCost;
    Floorplan& f = c.plan;
    f.variant = variant;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = a + 1; b < n; ++b) {
            f.linkMm += L[a][b] * centreDistance(r[a], r[b]);
            if (r[a].side == r[b].side) f.sharedMm2 += overlap(r[a], r[b]);
        }
    for (std::size_t b = 0; b < n; ++b) {
        // Read from the Setup and not from the run, so tripled ties and the pull to the middle
        // raise the cost but not the tie length reported.
        for (const Terminal& t : st.terminals[b]) f.tieMm += t.weight * pointDistance(r[b], t.x, t.y);
        f.offBoardMm2 += s.mapOf(r[b].side).blockedArea(r[b].x0, r[b].y0, r[b].x1, r[b].y1);
    }
    f.wireMm = f.linkMm + f.tieMm;
    f.regions = std::move(r);
    return c;
}

// The better of the variant's two seeded runs ("edges" weighs the ties thrice, "hub" ties
// the most linked block to the middle).
Candidate runVariant(const Setup& st, const FloorplanOptions& options, const std::string& variant) {
    Candidate best;
    bool have = false;
    for (std::uint32_t offset : {0u, 104729u}) {
        // Each run gets a fresh Search, because the one before ends with altered terminals and
        // another overlap weight.
        Search s{*st.m, st.shapes, st.terminals, st.top, st.bottom, 0, st.apart, options.apartWeight};
        if (variant == "edges")
            for (auto& list : s.terminals)
                for (Terminal& t : list) t.weight *= 3;
        if (variant == "hub") s.terminals[st.hub].push_back({st.midX, st.midY, st.hubWeight, "the board's middle"});
        AIPlaceRandom::Engine e = AIPlaceRandom::engine(detail::streamSeed(options.seed, variant, offset));
        std::vector<Region> r = startRegions(st, s, e);
        s.areaWeight = st.S;
        const double startCost = s.total(r);
        annealRegions(st, s, e, r);
        snapToCells(r, st.cell);
        Candidate c = candidateOf(st, s, variant, std::move(r), startCost);
        if (!have || c.cost < best.cost) {
            best = std::move(c);
            have = true;
        }
    }
    return best;
}

// Why block b stands where it does: its strongest tie, its most linked block, the hub, its size.
std::string blockNote(const Setup& st, const Floorplan& f, std::size_t b) {
    const std::size_t n = st.model.blocks.size();
    const auto& L = st.m->links;
    const Region& rb = f.regions[b];
    std::vector<std::string> pieces;
    // These are the Setup's weights, so the net count stays the model's own in the "edges" variant
    // too.
    if (!st.terminals[b].empty()) {
        const Terminal* t = &st.terminals[b][0];
        for (const Terminal& x : st.terminals[b])
            if (x.weight > t->weight) t = &x;
        pieces.push_back("beside " + t->name + " (" + fixed(t->weight, 0) + " nets, " +
                         fixed(pointDistance(rb, t->x, t->y), 1) + " mm off it)");
    }
    // n means that no linked block has been found; of equal links the lower index stays.
    std::size_t strongest = n;
    for (std::size_t j = 0; j < n; ++j)
        if (j != b && L[b][j] > 0 && (strongest == n || L[b][j] > L[b][strongest])) strongest = j;
    if (strongest != n)
        pieces.push_back("next to " + st.model.blocks[strongest].name + " (" + fixed(L[b][strongest], 0) + " nets, " +
                         fixed(centreDistance(rb, f.regions[strongest]), 0) + " mm centre to centre)");
    if (f.variant == "hub" && b == st.hub) pieces.push_back("the most linked block, held to the middle");
    pieces.push_back(fixed(rb.x1 - rb.x0, 1) + " x " + fixed(rb.y1 - rb.y0, 1) + " mm for " +
                     fixed(st.model.blocks[b].area, 0) + " mm2 of parts");
    std::string note;
    for (std::size_t p = 0; p < pieces.size(); ++p) note += (p ? "; " : "") + pieces[p];
    return note;
}

} // namespace

// The variants' names differ in length, 4, 3 and 5, which keeps their streams apart: seed 1 gives
// 7923 for "wire" and 7922 for "hub". The cast comes before the product, so a large or negative
// seed wraps instead of overflowing a signed integer.
std::uint32_t detail::streamSeed(int seed, const std::string& variant, std::uint32_t offset) {
    return static_cast<std::uint32_t>(seed) * 7919u + static_cast<std::uint32_t>(variant.size()) + offset;
}

// Aims at about 40000 cells: 10000 mm2 gives 0.5 mm. The limits take over below 2500 mm2 and above
// 160000 mm2.
double detail::automaticCell(double areaMm2) { return std::clamp(std::sqrt(areaMm2 / 40000), 0.25, 2.0); }

std::vector<Floorplan> detail::floorplanSearch(const Model& model, const AIPcbMetrics::Board& board,
                                               const AIBoardDefinition::Definition& def,
                                               const FloorplanOptions& options,
                                               std::vector<std::pair<double, double>>* costs) {
    std::vector<Floorplan> out;
    if (costs) costs->clear();
    const std::size_t n = model.blocks.size();
    // An empty model ends here, since the hub index would otherwise name a block that is not
    // there.
    if (n == 0) return out;
    // Stays in scope for the rest of the search, because st.m may point to it.
    Model sized;
    const Setup st = setUp(model, board, def, options, sized);

    std::vector<Candidate> kept;
    for (const char* variant : {"wire", "hub", "edges"}) {
        Candidate best = runVariant(st, options, variant);
        // Variants are compared in the order they run, so of two near-equal plans the earlier one
        // stays.
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return maxDisplacement(k.plan, best.plan) < kSameFloorplanMm;
        });
        if (!duplicate) kept.push_back(std::move(best));
    }

    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    const std::size_t most = static_cast<std::size_t>(std::max(options.count, 1));
    if (kept.size() > most) kept.resize(most);
    // Names and costs are given out after the sort, so "A" is the cheapest and costs lines up with
    // the floorplans returned.
    for (std::size_t k = 0; k < kept.size(); ++k) {
        Floorplan f = kept[k].plan;
        f.name = std::string(1, static_cast<char>('A' + k));
        for (std::size_t b = 0; b < n; ++b) f.notes.push_back(blockNote(st, f, b));
        if (costs) costs->push_back({kept[k].startCost, kept[k].cost});
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<Floorplan> floorplans(const Model& model, const AIPcbMetrics::Board& board,
                                  const AIBoardDefinition::Definition& def, const FloorplanOptions& options) {
    return detail::floorplanSearch(model, board, def, options, nullptr);
}

} // namespace AIPlace
