// The independent routing check: copper items of the board and of the result, measured edge to
// edge with plain geometry.

#include "route_checker.h"

#include "board/geom_basic.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <unordered_map>

namespace routecheck {

namespace {

using AIGeom::Vec;

struct Item {
    enum Kind { Box, Disc, Segment };
    Kind kind = Box;
    std::string net;
    std::uint32_t layers = 0; // bit (id & 31)
    Vec a, b;                 // box corners, disc centre, segment ends
    double r = 0;             // disc radius, half the stroke
    bool fresh = false;       // from the result
    bool ownPads = false;     // a via that may stand in pads of its own net
    bool pad = false;
    double hole = 0; // drill diameter at `holeAt`
    Vec holeAt;
    std::string what;
};

bool inside(Vec p, Vec lo, Vec hi) { return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y; }

double boxPoint(Vec p, Vec lo, Vec hi) {
    const double dx = std::max({lo.x - p.x, 0.0, p.x - hi.x}), dy = std::max({lo.y - p.y, 0.0, p.y - hi.y});
    return std::hypot(dx, dy);
}

double segSeg(Vec a, Vec b, Vec c, Vec d) { return AIGeom::segmentSegment(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y); }

double boxSeg(Vec lo, Vec hi, Vec a, Vec b) {
    if (inside(a, lo, hi) || inside(b, lo, hi)) return 0;
    const Vec c[4] = {{lo.x, lo.y}, {hi.x, lo.y}, {hi.x, hi.y}, {lo.x, hi.y}};
    double best = 1e300;
    for (int i = 0; i < 4; ++i) best = std::min(best, segSeg(a, b, c[i], c[(i + 1) % 4]));
    return best;
}

double boxBox(const Item& x, const Item& y) {
    const double dx = std::max({0.0, x.a.x - y.b.x, y.a.x - x.b.x}), dy = std::max({0.0, x.a.y - y.b.y, y.a.y - x.b.y});
    return std::hypot(dx, dy);
}

// Edge-to-edge distance of two items, 0 or less when their copper meets.
double gap(const Item& x, const Item& y) {
    if (x.kind == Item::Box && y.kind == Item::Box) return boxBox(x, y);
    if (x.kind == Item::Box || y.kind == Item::Box) {
        const Item& box = x.kind == Item::Box ? x : y;
        const Item& o = x.kind == Item::Box ? y : x;
        if (o.kind == Item::Disc) return boxPoint(o.a, box.a, box.b) - o.r;
        return boxSeg(box.a, box.b, o.a, o.b) - o.r;
    }
    if (x.kind == Item::Disc && y.kind == Item::Disc) return std::hypot(x.a.x - y.a.x, x.a.y - y.a.y) - x.r - y.r;
    if (x.kind == Item::Disc || y.kind == Item::Disc) {
        const Item& d = x.kind == Item::Disc ? x : y;
        const Item& s = x.kind == Item::Disc ? y : x;
        return AIGeom::pointSegment(d.a, s.a, s.b) - d.r - s.r;
    }
    return segSeg(x.a, x.b, y.a, y.b) - x.r - y.r;
}

void bounds(const Item& it, double& x0, double& y0, double& x1, double& y1) {
    x0 = std::min(it.a.x, it.kind == Item::Disc ? it.a.x : it.b.x) - it.r;
    x1 = std::max(it.a.x, it.kind == Item::Disc ? it.a.x : it.b.x) + it.r;
    y0 = std::min(it.a.y, it.kind == Item::Disc ? it.a.y : it.b.y) - it.r;
    y1 = std::max(it.a.y, it.kind == Item::Disc ? it.a.y : it.b.y) + it.r;
}

// Whether a pad's copper holds the point.
bool holds(const Item& pad, Vec p) {
    if (pad.kind == Item::Disc) return std::hypot(p.x - pad.a.x, p.y - pad.a.y) <= pad.r + 1e-9;
    if (pad.kind == Item::Segment) return AIGeom::pointSegment(p, pad.a, pad.b) <= pad.r + 1e-9;
    return inside(p, pad.a, pad.b);
}

// Items by 1 mm squares, for the neighbours of an item.
struct Grid {
    std::unordered_map<long long, std::vector<int>> cells;
    static long long key(int c, int r) { return (static_cast<long long>(c) << 32) ^ static_cast<unsigned>(r); }
    void add(const Item& it, int i) {
        double x0, y0, x1, y1;
        bounds(it, x0, y0, x1, y1);
        for (int r = static_cast<int>(std::floor(y0)); r <= static_cast<int>(std::floor(y1)); ++r)
            for (int c = static_cast<int>(std::floor(x0)); c <= static_cast<int>(std::floor(x1)); ++c)
                cells[key(c, r)].push_back(i);
    }
    std::vector<int> near(const Item& it, double reach) const {
        double x0, y0, x1, y1;
        bounds(it, x0, y0, x1, y1);
        std::vector<int> out;
        for (int r = static_cast<int>(std::floor(y0 - reach)); r <= static_cast<int>(std::floor(y1 + reach)); ++r)
            for (int c = static_cast<int>(std::floor(x0 - reach)); c <= static_cast<int>(std::floor(x1 + reach)); ++c) {
                auto f = cells.find(key(c, r));
                if (f != cells.end()) out.insert(out.end(), f->second.begin(), f->second.end());
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

struct Classes {
    std::vector<int> up;
    explicit Classes(std::size_t n) : up(n) { std::iota(up.begin(), up.end(), 0); }
    int find(int a) { return up[a] == a ? a : up[a] = find(up[a]); }
    void unite(int a, int b) { up[find(a)] = find(b); }
};

std::string pt(Vec p) { return "(" + AIText::fixed(p.x, 3) + ", " + AIText::fixed(p.y, 3) + ")"; }

bool finite(double v) { return std::isfinite(v); }

} // namespace

std::string Report::text() const {
    std::string out;
    for (const std::string& b : breaches) out += "breach: " + b + "\n";
    for (const std::string& p : problems) out += "problem: " + p + "\n";
    return out;
}

Report check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const AIPcbRouter::Result& result, double tolerance) {
    Settings settings;
    settings.copperTolerance = settings.holeTolerance = tolerance;
    return check(board, definition, rules, result, settings);
}

Report check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const AIPcbRouter::Result& result, const Settings& settings) {
    const double tolerance = settings.copperTolerance;
    Report report;
    std::uint32_t allLayers = 0;
    std::set<int> signalIds;
    for (const AIPcbRules::Layer& l : rules.layers) {
        allLayers |= 1u << (l.id & 31);
        if (l.role == 0) signalIds.insert(l.id);
    }
    if (allLayers == 0) allLayers = 1u | (1u << 31);
    auto clearance = [&](const std::string& net) { return rules.classFor(net).clearanceMm; };

    // ---- Items
    std::vector<Item> items;
    std::vector<std::pair<const AIPcbMetrics::Part*, int>> padOf; // per item, for pads
    for (const AIPcbMetrics::Part& part : board.parts) {
        const bool off = board.hasOutline && (part.maxX < board.outlineMinX || part.minX > board.outlineMaxX ||
                                              part.maxY < board.outlineMinY || part.minY > board.outlineMaxY);
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            Item it;
            double x0, y0, x1, y1;
            AIPcbMetrics::padBox(part, pad, x0, y0, x1, y1);
            it.kind = Item::Box;
            it.net = pad.net;
            if (pad.throughHole) {
                it.layers = allLayers;
            } else {
                // A surface pad on the side it says, the far side for one marked so.
                const int side = pad.otherSide ? (part.layer == 31 ? 0 : 31) : part.layer;
                it.layers = 1u << (side & 31);
            }
            it.a = {x0, y0};
            it.b = {x1, y1};
            const Vec mid{(x0 + x1) / 2, (y0 + y1) / 2};
            if (pad.shape == "circle" && pad.width == pad.height) {
                // A round pad is its disc, not its box.
                it.kind = Item::Disc;
                it.a = mid;
                it.r = pad.width / 2;
            } else if (pad.shape == "oval" && pad.polygons.empty() && pad.width != pad.height) {
                // An oval is a stroke along its long axis, turned with the pad.
                const double turn = AIGeom::radians(part.rotation + pad.rotation);
                const bool wide = pad.width > pad.height;
                const double half = std::fabs(pad.width - pad.height) / 2;
                const double ux = wide ? std::cos(turn) : -std::sin(turn), uy = wide ? std::sin(turn) : std::cos(turn);
                const Vec centre = mid;
                it.kind = Item::Segment;
                it.a = {centre.x - ux * half, centre.y - uy * half};
                it.b = {centre.x + ux * half, centre.y + uy * half};
                it.r = std::min(pad.width, pad.height) / 2;
            }
            it.pad = !off;
            it.what = part.ref + "." + pad.name;
            if (pad.drill > 0) {
                AIPcbMetrics::Pad centre = pad;
                const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, centre);
                it.hole = pad.drill;
                it.holeAt = {c.first, c.second};
            }
            items.push_back(it);
        }
    }
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            Item it;
            it.kind = Item::Segment;
            it.net = t.net;
            it.layers = 1u << (t.layer & 31);
            it.a = {t.points[i].first, t.points[i].second};
            it.b = {t.points[i + 1].first, t.points[i + 1].second};
            it.r = t.width / 2;
            it.what = "a board track";
            items.push_back(it);
        }
    for (const AIPcbMetrics::Board::CopperShape& s : board.copperShapes) {
        if (!s.filled || s.ring.empty()) continue;
        Item it;
        it.kind = Item::Box;
        it.net = s.net;
        it.layers = 1u << (s.layer & 31);
        it.a = {1e300, 1e300};
        it.b = {-1e300, -1e300};
        for (const auto& p : s.ring) {
            it.a = {std::min(it.a.x, p.first - s.width / 2), std::min(it.a.y, p.second - s.width / 2)};
            it.b = {std::max(it.b.x, p.first + s.width / 2), std::max(it.b.y, p.second + s.width / 2)};
        }
        it.what = "a copper shape";
        items.push_back(it);
    }
    for (const AIPcbMetrics::Board::Via& v : board.vias) {
        Item it;
        it.kind = Item::Disc;
        it.net = v.net;
        it.layers = allLayers;
        it.a = {v.x, v.y};
        it.r = v.size / 2;
        it.hole = v.drill;
        it.holeAt = it.a;
        it.what = "a board via";
        items.push_back(it);
    }
    const std::size_t boardItems = items.size();
    double length = 0;
    for (const AIPcbMetrics::Board::Trace& t : result.traces) {
        if (t.points.size() < 2) report.problems.push_back("a track of " + t.net + " has fewer than two points");
        if (!finite(t.width) || !(t.width > 0)) report.problems.push_back("a track of " + t.net + " has a bad width");
        if (t.net.empty()) report.problems.push_back("a track without a net");
        if (!signalIds.count(t.layer)) report.problems.push_back("a track of " + t.net + " off the signal layers");
        if (t.id != -1) report.problems.push_back("a track of " + t.net + " carries an id");
        for (std::size_t i = 0; i < t.points.size(); ++i) {
            const Vec p{t.points[i].first, t.points[i].second};
            if (!finite(p.x) || !finite(p.y)) report.problems.push_back("a track of " + t.net + " has a bad point");
            if (i + 1 == t.points.size()) break;
            Item it;
            it.kind = Item::Segment;
            it.net = t.net;
            it.layers = 1u << (t.layer & 31);
            it.a = p;
            it.b = {t.points[i + 1].first, t.points[i + 1].second};
            it.r = t.width / 2;
            it.fresh = true;
            it.what = "a track of " + t.net;
            length += std::hypot(it.b.x - it.a.x, it.b.y - it.a.y);
            items.push_back(it);
        }
    }
    const int firstLayer = rules.layers.empty() ? 0 : rules.layers.front().id;
    const int lastLayer = rules.layers.empty() ? 31 : rules.layers.back().id;
    for (const AIPcbMetrics::Board::Via& v : result.vias) {
        if (!finite(v.x) || !finite(v.y)) report.problems.push_back("a via of " + v.net + " has a bad centre");
        if (!(v.drill > 0) || !(v.size > v.drill) || !finite(v.size))
            report.problems.push_back("a via of " + v.net + " has a bad size or drill");
        const bool tagged = settings.viaTags.empty()
                                ? v.viaText == settings.viaTag
                                : std::find(settings.viaTags.begin(), settings.viaTags.end(), v.viaText) != settings.viaTags.end();
        if (!tagged) report.problems.push_back("a via of " + v.net + " is not marked as routed");
        if (v.id != -1) report.problems.push_back("a via of " + v.net + " carries an id");
        if (v.fromLayer != firstLayer || v.toLayer != lastLayer)
            report.problems.push_back("a via of " + v.net + " does not span the stack");
        if (v.net.empty()) report.problems.push_back("a via without a net");
        Item it;
        it.kind = Item::Disc;
        it.net = v.net;
        it.layers = allLayers;
        it.a = {v.x, v.y};
        it.r = v.size / 2;
        it.hole = v.drill;
        it.holeAt = it.a;
        it.fresh = true;
        it.ownPads = settings.ownPadVias && (v.viaText == "thermal" || v.viaText == "current");
        it.what = "a via of " + v.net;
        items.push_back(it);
    }

    // ---- Clearances
    Grid grid;
    for (std::size_t i = 0; i < items.size(); ++i) grid.add(items[i], static_cast<int>(i));
    double widest = 0;
    for (const AIPcbRules::NetClass& c : rules.classes) widest = std::max(widest, c.clearanceMm);
    const double holeGap = rules.fab.holeGapMm;
    for (std::size_t i = boardItems; i < items.size(); ++i) {
        const Item& x = items[i];
        const double own = clearance(x.net);
        const std::vector<int> near = grid.near(x, std::max(widest, holeGap) + 1.0);
        // Own pads the track leaves from.
        std::vector<const Item*> leaves;
        if (x.kind == Item::Segment)
            for (int j : near) {
                const Item& p = items[j];
                if (p.pad && p.net == x.net && (p.layers & x.layers) && (holds(p, x.a) || holds(p, x.b)))
                    leaves.push_back(&p);
            }
        for (int j : near) {
            const Item& y = items[j];
            if (static_cast<std::size_t>(j) == i) continue;
            if (x.kind == Item::Disc && x.hole > 0 && y.hole > 0) {
                const bool sameHole = y.net == x.net && std::hypot(x.holeAt.x - y.holeAt.x, x.holeAt.y - y.holeAt.y) < 1e-6;
                const double g = std::hypot(x.holeAt.x - y.holeAt.x, x.holeAt.y - y.holeAt.y) - x.hole / 2 - y.hole / 2;
                if (!sameHole && g < holeGap - settings.holeTolerance)
                    report.breaches.push_back(x.what + " at " + pt(x.a) + ": hole " + AIText::fixed(g, 4) +
                                              " mm from the hole of " + y.what);
            }
            if (x.kind == Item::Disc && y.pad && !rules.viaInPad && !(x.ownPads && y.net == x.net) &&
                gap(x, y) < -tolerance)
                report.breaches.push_back(x.what + " at " + pt(x.a) + " in the pad " + y.what);
            if (!y.net.empty() && y.net == x.net) continue;
            if (!(x.layers & y.layers)) continue;
            double need = std::max(own, y.net.empty() ? own : clearance(y.net));
            for (const Item* p : leaves) need = std::min(need, std::max(0.0, gap(*p, y)));
            const double g = gap(x, y);
            if (g < need - tolerance)
                report.breaches.push_back(x.what + " at " + pt(x.a) + "-" + pt(x.b) + ": " + AIText::fixed(g, 4) +
                                          " mm from " + y.what + " (needs " + AIText::fixed(need, 3) + ")");
        }
    }

    // ---- Board edge, cutouts, mounting holes, keepouts
    const bool outlined = definition.hasOutline && definition.outline.size() > 2;
    for (std::size_t i = boardItems; i < items.size(); ++i) {
        const Item& x = items[i];
        const double own = clearance(x.net);
        if (x.kind == Item::Segment) {
            const double len = std::hypot(x.b.x - x.a.x, x.b.y - x.a.y);
            const int k = std::max(1, static_cast<int>(std::ceil(len / 0.05)));
            for (int j = 0; j <= k; ++j) {
                const Vec p{x.a.x + (x.b.x - x.a.x) * j / k, x.a.y + (x.b.y - x.a.y) * j / k};
                bool bad;
                if (outlined) {
                    bad = !AIBoardDefinition::contains(definition, p) ||
                          AIBoardDefinition::distanceToRing(definition.outline, p) < rules.fab.edgeMm + x.r - tolerance;
                    for (const AIBoardDefinition::Cutout& c : definition.cutouts)
                        if (c.ring.size() > 2 && AIBoardDefinition::distanceToRing(c.ring, p) < rules.fab.edgeMm + x.r - tolerance)
                            bad = true;
                } else {
                    bad = p.x < board.outlineMinX || p.x > board.outlineMaxX || p.y < board.outlineMinY ||
                          p.y > board.outlineMaxY;
                }
                if (bad) {
                    report.breaches.push_back(x.what + " at " + pt(p) + " too near the board's edge");
                    break;
                }
            }
        }
        if (settings.secondRouter && x.kind == Item::Disc) {
            bool bad;
            if (outlined) {
                bad = !AIBoardDefinition::contains(definition, x.a) ||
                      AIBoardDefinition::distanceToRing(definition.outline, x.a) < rules.fab.edgeMm + x.r - tolerance;
                for (const AIBoardDefinition::Cutout& c : definition.cutouts)
                    if (c.ring.size() > 2 && AIBoardDefinition::distanceToRing(c.ring, x.a) < rules.fab.edgeMm + x.r - tolerance)
                        bad = true;
            } else {
                bad = x.a.x < board.outlineMinX || x.a.x > board.outlineMaxX || x.a.y < board.outlineMinY ||
                      x.a.y > board.outlineMaxY;
            }
            if (bad) report.breaches.push_back(x.what + " at " + pt(x.a) + " off the board or too near its edge");
        }
        for (const AIBoardDefinition::MountHole& h : definition.mountHoles) {
            const double keep = h.diameterMm / 2 + std::max(own, h.keepOutMm);
            const double d = x.kind == Item::Disc ? std::hypot(x.a.x - h.at.x, x.a.y - h.at.y)
                                                  : AIGeom::pointSegment(h.at, x.a, x.b);
            if (d - x.r < keep - tolerance) report.breaches.push_back(x.what + " too near the mounting hole " + h.id);
        }
        for (const AIBoardDefinition::Keepout& k : definition.keepouts) {
            if (!k.noCopper || k.ring.size() < 3) continue;
            if (x.kind == Item::Segment && !k.layers.empty()) {
                bool onLayer = false;
                for (int id : k.layers) onLayer = onLayer || (x.layers & (1u << (id & 31)));
                if (!onLayer) continue;
            }
            bool in = AIBoardDefinition::ringContainsPoint(k.ring, x.a) ||
                      (x.kind == Item::Segment && AIBoardDefinition::ringContainsPoint(k.ring, x.b));
            const std::size_t n = k.ring.size();
            for (std::size_t e = 0; e < n && !in; ++e) {
                const Vec u = k.ring[e], v = k.ring[(e + 1) % n];
                const double d = x.kind == Item::Disc ? AIGeom::pointSegment(x.a, u, v) : segSeg(x.a, x.b, u, v);
                in = d < x.r - tolerance;
            }
            if (in) report.breaches.push_back(x.what + " at " + pt(x.a) + " in the keepout " + k.id);
        }
    }

    // ---- Pads joined per net: pad classes before and after the new copper
    std::map<std::string, std::vector<int>> byNet;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].net.empty()) byNet[items[i].net].push_back(static_cast<int>(i));
    for (const auto& [net, members] : byNet) {
        auto classesOf = [&](bool withFresh) {
            Classes cl(items.size());
            for (std::size_t a = 0; a < members.size(); ++a)
                for (std::size_t b = a + 1; b < members.size(); ++b) {
                    const Item& x = items[members[a]];
                    const Item& y = items[members[b]];
                    if (!withFresh && (x.fresh || y.fresh)) continue;
                    if (!(x.layers & y.layers)) continue;
                    if (x.pad && y.pad) continue; // pads touch only through copper
                    if (gap(x, y) <= 1e-9) cl.unite(members[a], members[b]);
                }
            std::set<int> roots;
            for (int m : members)
                if (items[m].pad) roots.insert(cl.find(m));
            return static_cast<int>(roots.size());
        };
        bool any = false;
        for (int m : members) any = any || items[m].fresh;
        if (!any) continue;
        const int joined = classesOf(false) - classesOf(true);
        report.joined[net] = joined;
        report.joinedTotal += joined;
    }

    // ---- Accounting
    if (result.routed < 0 || result.routed > result.connections)
        report.problems.push_back("routed " + std::to_string(result.routed) + " of " +
                                  std::to_string(result.connections));
    if (settings.secondRouter) {
        // One line per recorded failure; a net left split without one has none.
        std::size_t lines = 0;
        for (const AIPcbRouter::Result::Unjoined& u : result.unjoined)
            if (!(u.end == "copper" && u.detail.empty() && (u.cause == "time" || u.cause == "search"))) ++lines;
        if (result.unrouted.size() < lines || result.unrouted.size() > result.unjoined.size())
            report.problems.push_back("unrouted and unjoined differ");
        static const std::set<std::string> causes = {"enclosed", "blocked", "walled", "congested",
                                                     "search",   "clearance", "time", "outside"};
        for (const AIPcbRouter::Result::Unjoined& u : result.unjoined) {
            if (!causes.count(u.cause)) report.problems.push_back("cause \"" + u.cause + "\"");
            if (u.end.empty()) report.problems.push_back("an open connection of " + u.net + " names no end");
        }
        for (const std::string& line : result.unrouted)
            if (line.find(" not joined (") == std::string::npos) report.problems.push_back("line \"" + line + "\"");
    } else {
        if (result.unrouted.size() != result.unjoined.size()) report.problems.push_back("unrouted and unjoined differ");
        static const std::set<std::string> causes = {"congested", "search", "existing", "walled",
                                                     "enclosed",  "time",   "stopped",  "clearance"};
        for (std::size_t i = 0; i < result.unjoined.size(); ++i) {
            const AIPcbRouter::Result::Unjoined& u = result.unjoined[i];
            if (!causes.count(u.cause)) report.problems.push_back("cause \"" + u.cause + "\"");
            if (u.cause == "clearance" && !u.end.empty()) report.problems.push_back("a clearance line names an end");
            if (i < result.unrouted.size() && result.unrouted[i].rfind(u.net + ": ", 0) != 0)
                report.problems.push_back("line " + std::to_string(i) + " is not about " + u.net);
        }
    }
    if (std::fabs(length - result.trackMm) > 1e-6 * std::max(1.0, length))
        report.problems.push_back("trackMm " + AIText::fixed(result.trackMm, 6) + " against " + AIText::fixed(length, 6));
    return report;
}

} // namespace routecheck
