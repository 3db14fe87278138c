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

struct BlockShape {
    double targetArea = 0;
    double minShort = 0;
    double minLong = 0;
    int side = 0;
};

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

double pointDistance(const Region& r, double px, double py) {
    const double dx = std::max({r.x0 - px, 0.0, px - r.x1});
    const double dy = std::max({r.y0 - py, 0.0, py - r.y1});
    return std::sqrt(dx * dx + dy * dy);
}

double gap(const Region& a, const Region& b) {
    const double dx = std::max({a.x0 - b.x1, 0.0, b.x0 - a.x1});
    const double dy = std::max({a.y0 - b.y1, 0.0, b.y0 - a.y1});
    return std::sqrt(dx * dx + dy * dy);
}

double overlap(const Region& a, const Region& b) {
    const double ox = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const double oy = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return ox > 0 && oy > 0 ? ox * oy : 0;
}

struct Search {
    const Model& model;
    const std::vector<BlockShape>& shapes;
    std::vector<std::vector<Terminal>> terminals;
    const FreeMap& top;
    const FreeMap& bottom;
    double areaWeight = 0;
    const std::vector<std::vector<Other>>& apart;
    double apartWeight = 0;

    const FreeMap& mapOf(int side) const { return side == 31 ? bottom : top; }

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
        for (const Other& o : apart[i]) cost += h * apartWeight * std::max(o.minMm - gap(r[i], r[o.block]), 0.0);
        return cost;
    }

    double total(const std::vector<Region>& r) const {
        double cost = 0;
        for (unsigned i = 0; i < r.size(); ++i) cost += partCost(r, i, true);
        return cost;
    }
};

struct Candidate {
    Floorplan plan;
    double cost = 0;
    double startCost = 0;
};

double maxDisplacement(const Floorplan& a, const Floorplan& b) {
    double most = 0;
    for (std::size_t i = 0; i < a.regions.size() && i < b.regions.size(); ++i)
        most = std::max(most, centreDistance(a.regions[i], b.regions[i]));
    return most;
}

} // namespace

std::uint32_t detail::streamSeed(int seed, const std::string& variant, std::uint32_t offset) {
    return static_cast<std::uint32_t>(seed) * 7919u + static_cast<std::uint32_t>(variant.size()) + offset;
}

double detail::automaticCell(double areaMm2) { return std::clamp(std::sqrt(areaMm2 / 40000), 0.25, 2.0); }

std::vector<Floorplan> detail::floorplanSearch(const Model& model, const AIPcbMetrics::Board& board,
                                               const AIBoardDefinition::Definition& def,
                                               const FloorplanOptions& options,
                                               std::vector<std::pair<double, double>>* costs) {
    std::vector<Floorplan> out;
    if (costs) costs->clear();
    const std::size_t n = model.blocks.size();
    if (n == 0) return out;

    std::map<std::string, const AIPcbMetrics::Part*> parts;
    for (const AIPcbMetrics::Part& p : board.parts) parts[p.ref] = &p;
    const double area = std::max((board.outlineMaxX - board.outlineMinX) * (board.outlineMaxY - board.outlineMinY), 1.0);
    const double askedCell = options.cellMm > 0 ? options.cellMm : automaticCell(area);
    const FreeMap top = freeMap(model, board, def, 0, askedCell);
    const FreeMap bottom = freeMap(model, board, def, 31, askedCell);
    const double cell = top.cell;

    // The links table may be short when the model was not built by `build`.
    Model sized;
    const Model* m = &model;
    if (model.links.size() != n || std::any_of(model.links.begin(), model.links.end(),
                                                [n](const std::vector<double>& row) { return row.size() != n; })) {
        sized = model;
        sized.links.resize(n);
        for (auto& row : sized.links) row.resize(n, 0.0);
        m = &sized;
    }
    const auto& L = m->links;

    std::vector<BlockShape> shapes(n);
    for (std::size_t b = 0; b < n; ++b) {
        double topSum = 0, bottomSum = 0, largest = -1;
        for (const std::string& ref : model.blocks[b].parts) {
            auto it = parts.find(ref);
            if (it == parts.end()) continue;
            const AIPcbMetrics::Part& p = *it->second;
            const double w = p.maxX - p.minX, h = p.maxY - p.minY;
            if (w * h > largest) {
                largest = w * h;
                shapes[b].minShort = std::min(w, h) + 0.5;
                shapes[b].minLong = std::max(w, h) + 0.5;
            }
            (p.layer == 31 ? bottomSum : topSum) += w * h;
        }
        shapes[b].side = bottomSum > topSum ? 31 : 0;
    }
    auto spread = [&](int side) {
        double used = 0;
        for (std::size_t b = 0; b < n; ++b)
            if (shapes[b].side == side) used += model.blocks[b].area;
        used = std::max(used, 1e-6);
        const double free = (side == 31 ? bottom : top).freeMm2;
        double f = options.fill * free / used;
        if (f < options.minSpread) f = options.minSpread;
        else if (f > options.maxSpread) f = options.maxSpread;
        if (used * f > 0.98 * free) f = std::max(0.98 * free / used, 1.0);
        return f;
    };
    const double spreadTop = spread(0), spreadBottom = spread(31);
    for (std::size_t b = 0; b < n; ++b)
        shapes[b].targetArea = std::max(model.blocks[b].area * (shapes[b].side == 31 ? spreadBottom : spreadTop), 4.0);

    std::vector<std::vector<Terminal>> terminals(n);
    for (std::size_t b = 0; b < n; ++b)
        for (const auto& [ref, weight] : model.blocks[b].ties) {
            auto it = parts.find(ref);
            if (it == parts.end()) continue;
            const AIPcbMetrics::Part& p = *it->second;
            terminals[b].push_back({(p.minX + p.maxX) / 2, (p.minY + p.maxY) / 2, weight, ref});
        }
    std::size_t hub = 0;
    double hubSum = -1;
    for (std::size_t b = 0; b < n; ++b) {
        double sum = 0;
        for (double v : L[b]) sum += v;
        if (sum > hubSum) {
            hubSum = sum;
            hub = b;
        }
    }
    const double hubWeight = std::max(0.5 * hubSum, 1.0);
    const double midX = top.originX + top.cols * cell / 2, midY = top.originY + top.rows * cell / 2;
    const double D = std::hypot(top.cols * cell, top.rows * cell);
    double G = 1;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) G += L[i][j];
    for (const auto& list : terminals)
        for (const Terminal& t : list) G += t.weight;
    const double S = D * G / std::max(0.02 * area, 1.0);

    std::vector<std::vector<Other>> apart(n);
    for (const FloorplanOptions::Apart& a : options.apart) {
        if (a.a < n && a.b < n) {
            apart[a.a].push_back({a.b, a.minMm});
            if (a.b != a.a) apart[a.b].push_back({a.a, a.minMm});
        }
    }
    const int steps = std::max(options.iterations, 1000);
    const char* variants[] = {"wire", "hub", "edges"};
    std::vector<Candidate> kept;

    for (const char* variantName : variants) {
        const std::string variant = variantName;
        Candidate best;
        bool have = false;
        for (std::uint32_t offset : {0u, 104729u}) {
            Search s{*m, shapes, terminals, top, bottom, 0, apart, options.apartWeight};
            if (variant == "edges")
                for (auto& list : s.terminals)
                    for (Terminal& t : list) t.weight *= 3;
            if (variant == "hub") s.terminals[hub].push_back({midX, midY, hubWeight, "the board's middle"});
            AIPlaceRandom::Engine e = AIPlaceRandom::engine(streamSeed(options.seed, variant, offset));
            std::vector<int> aspect(n, 2);
            std::vector<Region> r(n);
            for (unsigned b = 0; b < n; ++b) {
                double cx = top.originX + AIPlaceRandom::uniform(e) * top.cols * cell;
                double cy = top.originY + AIPlaceRandom::uniform(e) * top.rows * cell;
                double sw = 0, sx = 0, sy = 0;
                for (const Terminal& t : s.terminals[b]) {
                    sw += t.weight;
                    sx += t.weight * t.x;
                    sy += t.weight * t.y;
                }
                if (sw > 0) {
                    cx = (cx + sx / sw) / 2;
                    cy = (cy + sy / sw) / 2;
                }
                r[b] = s.shaped(b, 2, cx, cy);
            }
            s.areaWeight = S;
            const double startCost = s.total(r);

            const int ni = static_cast<int>(n);
            for (int k = 0; k < steps; ++k) {
                const double t = static_cast<double>(k) / steps;
                if (k % 500 == 0) s.areaWeight = S * (0.05 + 0.95 * t * t);
                const double radius = (D / 4) * std::pow(cell / D, t);
                const double u = AIPlaceRandom::uniform(e);
                const unsigned i = static_cast<unsigned>(AIPlaceRandom::index(e, ni));
                const Region oldI = r[i];
                const int oldAspect = aspect[i];
                unsigned j = i;
                Region oldJ;
                double delta = 0;
                if (n >= 2 && u < 0.12) {
                    j = static_cast<unsigned>(AIPlaceRandom::index(e, ni));
                    if (j == i || r[i].side != r[j].side) continue;
                    oldJ = r[j];
                    const double before = s.partCost(r, i, false) + s.partCost(r, j, false);
                    r[i] = s.shaped(i, aspect[i], (oldJ.x0 + oldJ.x1) / 2, (oldJ.y0 + oldJ.y1) / 2);
                    r[j] = s.shaped(j, aspect[j], (oldI.x0 + oldI.x1) / 2, (oldI.y0 + oldI.y1) / 2);
                    delta = s.partCost(r, i, false) + s.partCost(r, j, false) - before;
                } else if (u < 0.25) {
                    const double before = s.partCost(r, i, false);
                    const double v = AIPlaceRandom::uniform(e);
                    aspect[i] = std::clamp(aspect[i] + (v < 0.5 ? -1 : 1), 0, 4);
                    r[i] = s.shaped(i, aspect[i], (oldI.x0 + oldI.x1) / 2, (oldI.y0 + oldI.y1) / 2);
                    delta = s.partCost(r, i, false) - before;
                } else {
                    const double before = s.partCost(r, i, false);
                    const auto [dx, dy] = AIPlaceRandom::normalPair(e, radius);
                    r[i] = s.shaped(i, aspect[i], (oldI.x0 + oldI.x1) / 2 + dx, (oldI.y0 + oldI.y1) / 2 + dy);
                    delta = s.partCost(r, i, false) - before;
                }
                if (delta <= 0) continue;
                const double p = AIPlaceRandom::uniform(e);
                const double temperature = std::max(G * radius / static_cast<double>(n), 1e-9);
                if (p < std::exp(-delta / temperature)) continue;
                r[i] = oldI;
                aspect[i] = oldAspect;
                if (j != i) r[j] = oldJ;
            }

            for (Region& g : r) {
                const double dx = cell * std::round(g.x0 / cell) - g.x0;
                const double dy = cell * std::round(g.y0 / cell) - g.y0;
                g.x0 += dx;
                g.x1 += dx;
                g.y0 += dy;
                g.y1 += dy;
            }
            s.areaWeight = S;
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
                for (const Terminal& t : terminals[b]) f.tieMm += t.weight * pointDistance(r[b], t.x, t.y);
                f.offBoardMm2 += s.mapOf(r[b].side).blockedArea(r[b].x0, r[b].y0, r[b].x1, r[b].y1);
            }
            f.wireMm = f.linkMm + f.tieMm;
            f.regions = std::move(r);
            if (!have || c.cost < best.cost) {
                best = std::move(c);
                have = true;
            }
        }
        const bool duplicate = std::any_of(kept.begin(), kept.end(), [&](const Candidate& k) {
            return maxDisplacement(k.plan, best.plan) < 2.0;
        });
        if (!duplicate) kept.push_back(std::move(best));
    }

    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    const std::size_t most = static_cast<std::size_t>(std::max(options.count, 1));
    if (kept.size() > most) kept.resize(most);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        Floorplan f = kept[k].plan;
        f.name = std::string(1, static_cast<char>('A' + k));
        for (std::size_t b = 0; b < n; ++b) {
            const Region& rb = f.regions[b];
            std::vector<std::string> pieces;
            if (!terminals[b].empty()) {
                const Terminal* t = &terminals[b][0];
                for (const Terminal& x : terminals[b])
                    if (x.weight > t->weight) t = &x;
                pieces.push_back("beside " + t->name + " (" + fixed(t->weight, 0) + " nets, " +
                                 fixed(pointDistance(rb, t->x, t->y), 1) + " mm off it)");
            }
            std::size_t strongest = n;
            for (std::size_t j = 0; j < n; ++j)
                if (j != b && L[b][j] > 0 && (strongest == n || L[b][j] > L[b][strongest])) strongest = j;
            if (strongest != n)
                pieces.push_back("next to " + model.blocks[strongest].name + " (" + fixed(L[b][strongest], 0) + " nets, " +
                                 fixed(centreDistance(rb, f.regions[strongest]), 0) + " mm centre to centre)");
            if (f.variant == "hub" && b == hub) pieces.push_back("the most linked block, held to the middle");
            pieces.push_back(fixed(rb.x1 - rb.x0, 1) + " x " + fixed(rb.y1 - rb.y0, 1) + " mm for " +
                             fixed(model.blocks[b].area, 0) + " mm2 of parts");
            std::string note;
            for (std::size_t p = 0; p < pieces.size(); ++p) note += (p ? "; " : "") + pieces[p];
            f.notes.push_back(note);
        }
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
