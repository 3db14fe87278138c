// Results on the copper itself: cell voltages and current densities, track and via currents,
// density hot spots, and the named groups that share a load's drop.

#include "hs/dcir/dcir_detail.h"

#include "hs/barrel.h"
#include "hs/pdn.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::DcIr::Detail {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr double kTile = 0.0015;

// Guards each node lookup below: a negative, out-of-range or unreached node takes no part in any
// result.
bool live(const Network& net, int node) {
    return node >= 0 && node < net.nodeCount && static_cast<std::size_t>(node) < net.reached.size() &&
           net.reached[node];
}

double at(const std::vector<double>& V, int node) {
    return node >= 0 && static_cast<std::size_t>(node) < V.size() ? V[node] : kNaN;
}

// Maps and pads carry an index into Problem::layers, while results and layerName work with
// CopperLayer::id. An index outside the list is passed through unchanged.
int boardId(const Problem& p, int layerIndex) {
    return layerIndex >= 0 && static_cast<std::size_t>(layerIndex) < p.layers.size() ? p.layers[layerIndex].id
                                                                                       : layerIndex;
}

// floor(v) as a whole number, saturated far beyond any board.
std::int64_t floorOf(double v) {
    const double f = std::floor(v);
    // The negated test also sends NaN to the lower bound, so the cast stays defined.
    if (!(f > -1e15)) return -1000000000000000LL;
    if (f > 1e15) return 1000000000000000LL;
    return static_cast<std::int64_t>(f);
}

// Negative cell numbers wrap in the unsigned cast, which is well defined. Different cells can
// produce the same key, so readers of a bucket must compare the cell numbers again.
std::uint64_t bucketKey(std::int64_t cx, std::int64_t cy) {
    return (static_cast<std::uint64_t>(cx) * 73856093u) ^ (static_cast<std::uint64_t>(cy) * 19349663u);
}

} // namespace

// Superposition: starts from net.volts and adds each active load's current times its response per
// ampere. A node at 1.0 V with a response of -0.002 and a 3 A load ends at 0.994 V. Loads beyond
// the shortest of the three per-load lists are ignored.
std::vector<double> voltages(const Network& net, const std::vector<double>& amps, const std::vector<char>& active) {
    const std::size_t N = static_cast<std::size_t>(std::max(net.nodeCount, 0));
    std::vector<double> V(N, kNaN);
    // Nodes that are not live keep NaN, which the loop below tests for and later steps carry
    // through as no value.
    for (std::size_t i = 0; i < N; ++i)
        if (live(net, static_cast<int>(i))) V[i] = i < net.volts.size() ? net.volts[i] : 0.0;
    for (std::size_t k = 0; k < active.size() && k < amps.size() && k < net.unitResponse.size(); ++k) {
        if (!active[k] || amps[k] == 0) continue;
        const std::vector<double>& u = net.unitResponse[k];
        if (u.empty()) continue;
        const double I = amps[k];
        for (std::size_t i = 0; i < N && i < u.size(); ++i)
            if (!std::isnan(V[i])) V[i] += I * u[i];
    }
    return V;
}

std::string layerName(const Problem& problem, int id) {
    for (const CopperLayer& l : problem.layers)
        if (l.id == id) return l.name;
    return "layer " + std::to_string(id);
}

std::string atText(Pt p) { return "(" + fixed(p.x * 1000, 2) + ", " + fixed(p.y * 1000, 2) + ") mm"; }

// Needs at least three layers, so both sides of a two-layer board count as outer. The first and
// last entries of the list are the outer ones, whatever their ids.
bool innerLayer(const Problem& problem, int id) {
    return problem.layers.size() >= 3 && id != problem.layers.front().id && id != problem.layers.back().id;
}

// An id not in the stackup gets 35 um, the same default as CopperLayer::thickness_m.
double layerThickness(const Problem& problem, int id) {
    for (const CopperLayer& l : problem.layers)
        if (l.id == id) return l.thickness_m;
    return 35e-6;
}

// Turns node voltages into per-cell voltage and current density for each map, and tracks the
// lowest and highest voltage over all maps. V must come from the same network, as cells find their
// voltage by node number. Cells without a live node stay NaN, which hotspots relies on to skip
// them.
Field fields(const Problem&, const Network& net, const std::vector<double>& V, double resistivity) {
    Field f;
    f.volts.resize(net.maps.size());
    f.density.resize(net.maps.size());
    for (std::size_t mi = 0; mi < net.maps.size(); ++mi) {
        const Map& m = net.maps[mi];
        const std::size_t cells = static_cast<std::size_t>(std::max(m.nx, 0)) * std::max(m.ny, 0);
        std::vector<float>& volts = f.volts[mi];
        std::vector<float>& density = f.density[mi];
        volts.assign(cells, kNaNf);
        density.assign(cells, kNaNf);
        // sheet is used as conductance per square, thickness over resistivity, so multiplying by
        // resistivity gives back the thickness in metres.
        const double t = m.sheet * resistivity;
        auto nodeOf = [&](std::size_t c) { return c < m.node.size() ? m.node[c] : -1; };
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const int a = nodeOf(c);
                if (!live(net, a)) continue;
                const double v = at(V, a);
                volts[c] = static_cast<float>(v);
                // The isnan test lets the first live cell set the limit, since comparing with NaN
                // is false.
                if (std::isnan(f.minVolts) || v < f.minVolts) f.minVolts = v;
                if (std::isnan(f.maxVolts) || v > f.maxVolts) f.maxVolts = v;
                // Mean of the currents through the two faces along one axis that exist.
                auto axis = [&](bool hasLow, std::size_t low, bool hasHigh, std::size_t high,
                                const std::vector<float>& g) {
                    double sum = 0;
                    int terms = 0;
                    if (hasLow) {
                        // g[c] belongs to the face between c and its right or lower neighbour, so
                        // the face on the low side is stored at the neighbour's index. Both terms
                        // are signed towards increasing index, so current flowing straight through
                        // adds up instead of cancelling.
                        const double gl = g[low];
                        const int b = nodeOf(low);
                        if (gl > 0 && live(net, b)) {
                            sum += gl * (at(V, b) - v);
                            ++terms;
                        }
                    }
                    if (hasHigh) {
                        const double gh = g[c];
                        const int b = nodeOf(high);
                        if (gh > 0 && live(net, b)) {
                            sum += gh * (v - at(V, b));
                            ++terms;
                        }
                    }
                    // Dividing by the faces found, not by two, keeps a cell at the copper's edge
                    // from showing half its real current. An isolated cell gives 0.
                    return terms ? sum / terms : 0.0;
                };
                // For col 0 the index c - 1 may wrap around; it is harmless because hasLow is
                // false and the lambda then never reads it.
                const double ix = axis(col > 0, c - 1, col + 1 < m.nx, c + 1, m.gRight);
                const double iy = axis(row > 0, c - m.nx, row + 1 < m.ny, c + m.nx, m.gDown);
                const double n = c < m.coverage.size() ? m.coverage[c] : 16;
                // Current over cross-section: 0.1 A through a full 0.1 mm cell of 35 um copper
                // gives about 2.86e7 A/m2. Coverage counts sixteenths of the cell; the 0.25 floor
                // stops slivers from showing huge densities, so a cell with 2 of 16 is treated as
                // having 4.
                density[c] = static_cast<float>(std::sqrt(ix * ix + iy * iy) /
                                                (t * m.cell * std::max(n / 16, 0.25)));
            }
        }
    }
    return f;
}

// Builds one result per entry of net.tracks and net.vias, in the same order, because
// Element::index points into those lists. The static data is filled in first, then a single pass
// over the elements adds the electrical values. Results are appended, so entries already in the
// caller's vectors survive.
void elementResults(const Problem& problem, const Network& net, const std::vector<double>& V,
                    std::vector<TrackResult>& tracks, std::vector<ViaResult>& vias) {
    const Settings& s = problem.settings;
    const double p = s.plating_m;
    auto riseOf = [&](const std::string& id) {
        auto it = problem.track_rise_c.find(id);
        return it == problem.track_rise_c.end() ? 0.0 : it->second;
    };
    std::vector<TrackResult> T(net.tracks.size());
    std::vector<double> thickness(net.tracks.size());
    for (std::size_t i = 0; i < net.tracks.size(); ++i) {
        const Network::TrackInfo& in = net.tracks[i];
        TrackResult& r = T[i];
        r.id = in.id;
        r.net = in.net;
        r.layer = in.layer;
        r.width = in.width;
        r.length = in.length;
        thickness[i] = layerThickness(problem, in.layer);
        r.allowedAmps = Pdn::ipc2221Current(in.width, thickness[i], s.temp_rise_c, innerLayer(problem, in.layer));
        r.rise = riseOf(in.id);
    }
    std::vector<ViaResult> W(net.vias.size());
    for (std::size_t i = 0; i < net.vias.size(); ++i) {
        const Network::ViaInfo& in = net.vias[i];
        ViaResult& r = W[i];
        r.id = in.id;
        r.net = in.net;
        r.at = in.at;
        r.padHole = in.padHole;
        r.top = in.top;
        r.bottom = in.bottom;
        r.allowedAmps = viaCapacity(in.drill, p, s.temp_rise_c);
        r.rise = riseOf(in.id);
    }
    // Inverted start values mark a track that no live element has touched; its drop is then left
    // at the default.
    std::vector<double> lo(T.size(), 1e300), hi(T.size(), -1e300);
    for (const Element& e : net.elements) {
        if (!live(net, e.a) || !live(net, e.b)) continue;
        const double dv = at(V, e.a) - at(V, e.b);
        const double I = e.g * dv;
        if (e.kind == Element::Kind::barrel && e.index >= 0 && static_cast<std::size_t>(e.index) < W.size()) {
            ViaResult& r = W[e.index];
            // The segments of one barrel are taken in series, so their resistances add: two of
            // 2000 S give 0.5 + 0.5 = 1 mohm. Segments with a dead end were skipped above and add
            // nothing.
            if (e.g > 0) r.ohms += 1 / e.g;
            // Current can differ from one segment to the next as layers tap the barrel, so the
            // largest is reported, and the density is updated together with it.
            if (std::fabs(I) > r.amps) {
                r.amps = std::fabs(I);
                const double copper = platedBarrelArea(net.vias[e.index].drill, p);
                r.density = copper > 0 ? r.amps / copper : 0;
            }
        } else if (e.kind == Element::Kind::track && e.index >= 0 && static_cast<std::size_t>(e.index) < T.size()) {
            TrackResult& r = T[e.index];
            // I * dv equals g * dv * dv, so the power is positive whichever way the element is
            // oriented.
            r.power += I * dv;
            // The drop is the spread between the highest and lowest node voltage along the track,
            // which also covers current entering midway and leaving at both ends.
            lo[e.index] = std::min({lo[e.index], at(V, e.a), at(V, e.b)});
            hi[e.index] = std::max({hi[e.index], at(V, e.a), at(V, e.b)});
            if (std::fabs(I) > r.amps) {
                r.amps = std::fabs(I);
                const double section = r.width * thickness[e.index];
                r.density = section > 0 ? r.amps / section : 0;
                // Moves with the largest current, so the reported point is the middle of the most
                // loaded piece.
                r.at = {(e.p0.x + e.p1.x) / 2, (e.p0.y + e.p1.y) / 2};
            }
        }
    }
    for (std::size_t i = 0; i < T.size(); ++i)
        if (hi[i] >= lo[i]) T[i].drop = hi[i] - lo[i];
    tracks.insert(tracks.end(), T.begin(), T.end());
    vias.insert(vias.end(), W.begin(), W.end());
}

// Finds places where both the cell and its surroundings exceed the layer's density limit.
// Averaging over a window keeps one ragged edge cell from counting as a hot spot, and summed-area
// tables make each window cost four lookups whatever its size.
std::vector<Hotspot> hotspots(const Problem& problem, const Network& net,
                              const std::vector<std::vector<float>>& density, double& peak) {
    const Settings& s = problem.settings;
    std::vector<Hotspot> candidates;
    for (std::size_t mi = 0; mi < net.maps.size() && mi < density.size(); ++mi) {
        const Map& m = net.maps[mi];
        const int id = boardId(problem, m.layer);
        const double h = innerLayer(problem, id) ? s.density_inner_a_per_m2 : s.density_outer_a_per_m2;
        if (!(h > 0) || m.nx <= 0 || m.ny <= 0) continue;
        const std::size_t cells = static_cast<std::size_t>(m.nx) * m.ny;
        const std::vector<float>& J = density[mi];
        if (J.size() < cells || m.coverage.size() < cells) continue;
        // Window half-width of 0.2 mm in cells, at least 1: a 0.1 mm cell gives 2, hence a 5 by 5
        // window, and a 0.5 mm cell rounds to 0 and is raised to 1.
        const double wr = std::round(2e-4 / m.cell);
        const int w = wr >= 1 && wr < 1e6 ? static_cast<int>(wr) : (wr >= 1e6 ? 1000000 : 1);
        // The tables have an extra zero row and column, so a window touching the top or left
        // border needs no special case.
        const std::size_t W = static_cast<std::size_t>(m.nx) + 1;
        std::vector<double> sb(W * (m.ny + 1), 0.0), sbj(W * (m.ny + 1), 0.0);
        for (int row = 0; row < m.ny; ++row) {
            double rb = 0, rbj = 0;
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const double j = J[c];
                if (std::isfinite(j)) {
                    // sb sums coverage and sbj sums coverage times density; cells with NaN density
                    // enter neither, so they do not dilute the average.
                    const double b = m.coverage[c] / 16.0;
                    rb += b;
                    if (b > 0) rbj += b * j;
                }
                const std::size_t o = (row + 1) * W + col + 1;
                sb[o] = sb[o - W] + rb;
                sbj[o] = sbj[o - W] + rbj;
            }
        }
        // Sum over columns c0 to c1 - 1 and rows r0 to r1 - 1; the upper bounds are exclusive,
        // hence the + 1 where they are computed.
        auto box = [&](const std::vector<double>& t, int c0, int r0, int c1, int r1) {
            return t[r1 * W + c1] - t[r0 * W + c1] - t[r1 * W + c0] + t[r0 * W + c0];
        };
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const double j = J[c];
                // Cells less than half covered cannot be the centre of a hot spot, though they
                // still weigh in their neighbours' averages.
                if (m.coverage[c] < 8 || !std::isfinite(j)) continue;
                const int c0 = std::max(col - w, 0), c1 = std::min(col + w, m.nx - 1) + 1;
                const int r0 = std::max(row - w, 0), r1 = std::min(row + w, m.ny - 1) + 1;
                const double b = box(sb, c0, r0, c1, r1);
                const double avg = b > 0 ? box(sbj, c0, r0, c1, r1) / b : 0;
                // peak follows the window average of every eligible cell, including those under
                // the limit. It is only raised, so the caller's starting value counts.
                peak = std::max(peak, avg);
                if (j > h && avg > h) {
                    Hotspot hs;
                    hs.net = m.net;
                    hs.layer = id;
                    hs.at = {m.x0 + (col + 0.5) * m.cell, m.y0 + (row + 0.5) * m.cell};
                    hs.density = avg;
                    hs.limit = h;
                    candidates.push_back(std::move(hs));
                }
            }
        }
    }
    // With the densest first, the loop below keeps the worst point of each neighbourhood and drops
    // weaker ones within 1 mm on the same layer. It stops at 12.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Hotspot& a, const Hotspot& b) { return a.density > b.density; });
    std::vector<Hotspot> taken;
    for (Hotspot& c : candidates) {
        if (taken.size() >= 12) break;
        bool near = false;
        for (const Hotspot& t : taken)
            if (t.layer == c.layer && std::hypot(t.at.x - c.at.x, t.at.y - c.at.y) < 0.001) near = true;
        if (!near) taken.push_back(std::move(c));
    }
    return taken;
}

// Hashes every pad of the given nets by the grid cell of its centre. Entries are numbered in order
// of insertion, and the buckets hold those numbers, so entries must not be reordered afterwards.
void PadIndex::build(const Problem& problem, const std::vector<std::string>& nets) {
    entries.clear();
    buckets.clear();
    buckets.max_load_factor(1.0f);
    for (const std::string& name : nets) {
        const NetCopper* copper = problem.net(name);
        if (!copper) continue;
        for (const Pad& pad : copper->pads) {
            Entry e;
            e.label = pad.ref + "." + pad.pin;
            e.x = pad.at.x;
            e.y = pad.at.y;
            // The radius reaches from the pad's centre to its farthest outline corner over all
            // layers, so nearest sees a long pad as a circle around it.
            for (const std::vector<Pt>& ring : pad.outlines)
                for (const Pt& q : ring) e.radius = std::max(e.radius, std::hypot(q.x - e.x, q.y - e.y));
            // -1 stands for a pad that does not sit on exactly one layer; nearest accepts it on
            // any layer.
            e.layer = pad.layers.size() == 1 ? boardId(problem, pad.layers[0]) : -1;
            buckets[bucketKey(floorOf(e.x / cell), floorOf(e.y / cell))].push_back(static_cast<int>(entries.size()));
            entries.push_back(std::move(e));
        }
    }
}

// Looks through the 5 by 5 block of cells around the point and returns the entry whose centre is
// closest, or -1. A pad qualifies only within its own radius plus 0.6 mm, so a close but small pad
// can lose to a larger one farther off.
int PadIndex::nearest(double x, double y, int layer) const {
    if (entries.empty()) return -1;
    const std::int64_t cx = floorOf(x / cell), cy = floorOf(y / cell);
    int best = -1;
    double bestD = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            auto it = buckets.find(bucketKey(cx + dx, cy + dy));
            if (it == buckets.end()) continue;
            for (int k : it->second) {
                const Entry& e = entries[k];
                // A bucket may hold pads of other cells whose keys collide.
                if (floorOf(e.x / cell) != cx + dx || floorOf(e.y / cell) != cy + dy) continue;
                if (e.layer != -1 && e.layer != layer) continue;
                const double d = std::hypot(x - e.x, y - e.y);
                if (!(d <= e.radius + 6e-4)) continue;
                // The strict comparison keeps the first pad found when two are equally far, which
                // makes the choice repeatable.
                if (best < 0 || d < bestD) {
                    best = k;
                    bestD = d;
                }
            }
        }
    }
    return best;
}

namespace {

// Identity of a group: a kind tag and up to three numbers.
struct GroupKey {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
    bool operator==(const GroupKey& o) const { return hi == o.hi && lo == o.lo; }
};
struct GroupKeyHash {
    // Multiplying hi by a large odd constant spreads the tag and index bits before lo is mixed in;
    // keys differing only in their tag would otherwise differ only in the top bits.
    std::size_t operator()(const GroupKey& k) const { return std::hash<std::uint64_t>()(k.hi * 0x9E3779B97F4A7C15ull ^ k.lo); }
};

// The values must stay below 16, because keyOf leaves them four bits.
enum Tag : std::uint64_t { kVia = 1, kTileTag = 2, kTrack = 3, kPadPlane = 4, kSeries = 5, kPackage = 6 };

// The tag takes the top four bits of hi and a the lower 60, so equal indices of different kinds
// never share a key. An index of -1 becomes all ones in those 60 bits, apart from ordinary
// indices.
GroupKey keyOf(Tag tag, std::uint64_t a, std::uint64_t b = 0) {
    return {(static_cast<std::uint64_t>(tag) << 60) | (a & 0x0FFFFFFFFFFFFFFFull), b};
}

} // namespace

// Assigns every cell with a node and every element to a named group, so that contributions can sum
// over groups without building labels again. It depends only on geometry and names, not on
// voltages, and holds for any load as long as net stays the same. pads must already be built,
// because plane copper is named after the nearest pad.
void Groups::build(const Problem& problem, const Network& net, const PadIndex& pads, bool returnSide) {
    groups.clear();
    cellGroup.assign(net.maps.size(), {});
    elementGroup.assign(net.elements.size(), -1);
    std::unordered_map<GroupKey, int, GroupKeyHash> index;
    // Returns the group for a key, creating it on first use. label runs only then, so the first
    // cell or element with a key decides the text and position.
    auto group = [&](const GroupKey& key, auto&& label) {
        auto it = index.find(key);
        if (it != index.end()) return it->second;
        Contribution c;
        label(c);
        c.returnSide = returnSide;
        groups.push_back(std::move(c));
        const int g = static_cast<int>(groups.size()) - 1;
        index.emplace(key, g);
        return g;
    };
    // The copper around the nearest pad, else the 1.5 mm tile of the map at the point.
    auto planeGroup = [&](std::size_t mi, double x, double y) {
        const Map& m = net.maps[mi];
        const int L = boardId(problem, m.layer);
        const int p = pads.nearest(x, y, L);
        if (p >= 0) {
            // The layer is part of the key, so the copper around a through pad gets a separate
            // group on each of its layers.
            return group(keyOf(kPadPlane, static_cast<std::uint64_t>(p), static_cast<std::uint8_t>(L)),
                         [&](Contribution& c) {
                             const PadIndex::Entry& e = pads.entries[p];
                             c.kind = "plane";
                             c.ref = e.label;
                             c.label = layerName(problem, L) + " copper around " + e.label + " (relief / neck)";
                             c.net = m.net;
                             c.layer = L;
                             c.at = {e.x, e.y};
                         });
        }
        const std::int64_t tx = floorOf(x / kTile), ty = floorOf(y / kTile);
        // Keeps 24 bits of each tile number, so negative tiles remain distinct. Tiles are counted
        // from the board origin, not the map's: x = 3.2 mm falls in tile 2, whose centre is 3.75
        // mm.
        const std::uint64_t tile = ((static_cast<std::uint64_t>(tx) & 0xFFFFFF) << 24) |
                                   (static_cast<std::uint64_t>(ty) & 0xFFFFFF);
        // The map index in the key keeps tiles at the same place on different maps apart.
        return group(keyOf(kTileTag, mi, tile), [&](Contribution& c) {
            const Pt centre{(tx + 0.5) * kTile, (ty + 0.5) * kTile};
            c.kind = "plane";
            c.label = layerName(problem, L) + " " + m.net + " copper at " + atText(centre);
            c.net = m.net;
            c.layer = L;
            c.at = centre;
        });
    };
    for (std::size_t mi = 0; mi < net.maps.size(); ++mi) {
        const Map& m = net.maps[mi];
        std::vector<int>& cg = cellGroup[mi];
        // -1 marks a cell without a node; contributions passes over such cells.
        cg.assign(static_cast<std::size_t>(std::max(m.nx, 0)) * std::max(m.ny, 0), -1);
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                if (c >= m.node.size() || m.node[c] < 0) continue;
                cg[c] = planeGroup(mi, m.x0 + (col + 0.5) * m.cell, m.y0 + (row + 0.5) * m.cell);
            }
        }
    }
    const Rail& rail = problem.rail;
    for (std::size_t k = 0; k < net.elements.size(); ++k) {
        const Element& e = net.elements[k];
        // Widened through a signed type first, so a negative index extends to 64 bits in a defined
        // way before keyOf masks it.
        const std::uint64_t idx = static_cast<std::uint64_t>(static_cast<std::int64_t>(e.index));
        int g = -1;
        if (e.kind == Element::Kind::track) {
            // All pieces of one track share its index and so fall into one group, placed at the
            // middle of the first piece met.
            g = group(keyOf(kTrack, idx), [&](Contribution& c) {
                c.kind = "track";
                if (e.index >= 0 && static_cast<std::size_t>(e.index) < net.tracks.size()) {
                    const Network::TrackInfo& t = net.tracks[e.index];
                    c.ref = t.id;
                    c.label = "track " + t.id + " on " + layerName(problem, t.layer) + " (" + fixed(t.width * 1000, 2) +
                              " mm wide, " + fixed(t.length * 1000, 1) + " mm long)";
                    c.net = t.net;
                    c.layer = t.layer;
                }
                c.at = {(e.p0.x + e.p1.x) / 2, (e.p0.y + e.p1.y) / 2};
            });
        } else if (e.kind == Element::Kind::barrel) {
            g = group(keyOf(kVia, idx), [&](Contribution& c) {
                c.kind = "via";
                if (e.index >= 0 && static_cast<std::size_t>(e.index) < net.vias.size()) {
                    const Network::ViaInfo& v = net.vias[e.index];
                    c.ref = v.id;
                    c.label = (v.padHole ? "plated hole of " : "via ") + v.id + " (" + fixed(v.drill * 1000, 2) +
                              " mm drill, " + layerName(problem, v.top) + "-" + layerName(problem, v.bottom) + ")";
                    c.net = v.net;
                    c.layer = v.top;
                    c.at = v.at;
                }
            });
        } else if (e.kind == Element::Kind::link && e.index >= 0 &&
                   static_cast<std::size_t>(e.index) < net.maps.size()) {
            // For a link, index names a map rather than a track or via, so its drop is added to
            // the plane copper at its midpoint.
            g = planeGroup(static_cast<std::size_t>(e.index), (e.p0.x + e.p1.x) / 2, (e.p0.y + e.p1.y) / 2);
        } else if (e.kind == Element::Kind::pin) {
            g = group(keyOf(kPackage, idx), [&](Contribution& c) {
                c.kind = "package";
                if (e.index >= 0 && static_cast<std::size_t>(e.index) < rail.loads.size()) {
                    const Load& l = rail.loads[e.index];
                    c.ref = l.ref;
                    c.label = l.ref + "'s pins, pad to die (" + formatSI(l.pin_ohms, "ohm", 3) + " each" +
                              (l.pin_ohms_stated ? "" : ", not stated") + ")";
                }
                c.net = net.nets.empty() ? std::string() : net.nets.front();
                c.layer = e.layer;
                c.at = e.p0;
            });
        } else {
            // The remaining elements look up rail.series. An index outside the list still gets a
            // group, only without reference and label.
            g = group(keyOf(kSeries, idx), [&](Contribution& c) {
                c.kind = "series";
                if (e.index >= 0 && static_cast<std::size_t>(e.index) < rail.series.size()) {
                    const Series& s = rail.series[e.index];
                    c.ref = s.ref;
                    c.label = s.ref + " in series (" + formatSI(s.ohms, "ohm", 3) + ")";
                    c.net = s.net_a + " -> " + s.net_b;
                }
                c.layer = -1;
                c.at = e.p0;
            });
        }
        elementGroup[k] = g;
    }
}

// Splits the drop seen by one load among the groups. Each conductance adds its current under V
// times the voltage that 1 A of this load puts across it, which by reciprocity is its share of the
// load's drop. For a single 100 S path carrying 2 A, V differs by 0.02 and the response by 0.01,
// so the share is 100 * 0.02 * 0.01 = 0.02 V, the whole drop. V should come from voltages on the
// same network.
std::vector<Contribution> contributions(const Network& net, const Groups& groups, const std::vector<double>& V,
                                        std::size_t load) {
    if (load >= net.unitResponse.size() || net.unitResponse[load].empty()) return {};
    const std::vector<double>& s = net.unitResponse[load];
    auto sv = [&](int n) { return static_cast<std::size_t>(n) < s.size() ? s[n] : 0.0; };
    std::vector<double> sum(groups.groups.size(), 0.0);
    auto add = [&](int g, int a, int b, double cond) {
        if (g < 0 || static_cast<std::size_t>(g) >= sum.size()) return;
        // Swapping a and b flips both differences, so the orientation does not matter. The product
        // turns negative where the total current runs against the load's own, and such a group
        // relieves the drop.
        sum[g] += cond * (at(V, a) - at(V, b)) * (sv(a) - sv(b));
    };
    for (std::size_t mi = 0; mi < net.maps.size() && mi < groups.cellGroup.size(); ++mi) {
        const Map& m = net.maps[mi];
        const std::vector<int>& cg = groups.cellGroup[mi];
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const int a = m.node[c];
                if (!live(net, a)) continue;
                // Each face is visited once, from its left or upper cell, and that cell's group
                // takes the whole share even when the neighbour belongs to another.
                if (col + 1 < m.nx && m.gRight[c] > 0) {
                    const int b = m.node[c + 1];
                    // Cells merged into the same node have no voltage between them, so the face is
                    // skipped.
                    if (b != a && live(net, b)) add(cg[c], a, b, m.gRight[c]);
                }
                if (row + 1 < m.ny && m.gDown[c] > 0) {
                    const int b = m.node[c + m.nx];
                    if (b != a && live(net, b)) add(cg[c], a, b, m.gDown[c]);
                }
            }
        }
    }
    for (std::size_t k = 0; k < net.elements.size() && k < groups.elementGroup.size(); ++k) {
        const Element& e = net.elements[k];
        if (e.a == e.b || !live(net, e.a) || !live(net, e.b)) continue;
        add(groups.elementGroup[k], e.a, e.b, e.g);
    }
    std::vector<Contribution> out;
    for (std::size_t g = 0; g < sum.size(); ++g) {
        if (sum[g] == 0) continue;
        // Copies the group before setting volts, leaving the shared list untouched so that the
        // next load can use it. Groups summing to exactly zero are left out, and the rest keep the
        // order in which they were created.
        out.push_back(groups.groups[g]);
        out.back().volts = sum[g];
    }
    return out;
}

} // namespace HS::DcIr::Detail
