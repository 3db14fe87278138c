// The grid router's copper out: tracks and vias of a routed net with pad necks, the exact
// verification of a net against the other copper and the board edge, the exact check with
// its re-route, and the output that takes back a net still too close.

#include "route/grid_router_detail.h"

#include "board/text.h"
#include "route/second_router.h"

#include <algorithm>
#include <cmath>

namespace AIPcbRouter::detail {

namespace {

double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

std::string at(Point p) { return "(" + AIText::fixed(p.x, 1) + ", " + AIText::fixed(p.y, 1) + ")"; }

} // namespace

// ---- Tracks and vias

double Router::exitHalfWidth(int net, double narrow) const {
    const double hw = netRules[net].halfWidth;
    if (!options.narrowerProfiles || hw <= narrow + 1e-9) return hw;
    return std::max({rules.fab.trackMm * 0.5, 0.05, narrow});
}

Exit Router::exitClear(int net, int layerId, Point from, Point to, double halfWidth, long long* budget,
                       bool laidToo) const {
    const double own = netRules[net].clearance;
    const double reach = std::max(maxClearance, own) + halfWidth + 0.01;
    const std::uint32_t bit = 1u << (layerId & 31);
    const int bc0 = std::clamp(floorIndex((std::min(from.x, to.x) - reach - originX) / bucketSize), 0, bucketCols - 1);
    const int bc1 = std::clamp(floorIndex((std::max(from.x, to.x) + reach - originX) / bucketSize), 0, bucketCols - 1);
    const int br0 = std::clamp(floorIndex((std::min(from.y, to.y) - reach - originY) / bucketSize), 0, bucketRows - 1);
    const int br1 = std::clamp(floorIndex((std::max(from.y, to.y) + reach - originY) / bucketSize), 0, bucketRows - 1);
    bool unproven = false;
    for (int br = br0; br <= br1; ++br)
        for (int bc = bc0; bc <= bc1; ++bc)
            for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc]) {
                const Copper& c = copper[idx];
                if ((c.net == net && net >= 0) || !(c.layerMask & bit) || (c.laid && !laidToo)) continue;
                const double need = std::max(c.net >= 0 ? netRules[c.net].clearance : own, own);
                // The box proves the way clear, else the copper is measured.
                if (segmentReach(c, from, to) - halfWidth >= need - 1e-6) continue;
                double way = 0;
                if (!reachOf(c, from, to, way, budget)) {
                    unproven = true;
                    continue;
                }
                // The full clearance, also where the pad itself stands nearer.
                if (way - halfWidth < need - AIRoute::kCopperTolerance) return Exit::Near;
            }
    return unproven ? Exit::Unproven : Exit::Clear;
}

double Router::fittedHalf(int net, int layerId, Point p, Point q, double half) const {
    const std::uint32_t bit = 1u << (layerId & 31);
    const double own = netRules[net].clearance;
    const double reach = std::max(maxClearance, own) + half + 0.01;
    const int bc0 = std::clamp(floorIndex((std::min(p.x, q.x) - reach - originX) / bucketSize), 0, bucketCols - 1);
    const int bc1 = std::clamp(floorIndex((std::max(p.x, q.x) + reach - originX) / bucketSize), 0, bucketCols - 1);
    const int br0 = std::clamp(floorIndex((std::min(p.y, q.y) - reach - originY) / bucketSize), 0, bucketRows - 1);
    const int br1 = std::clamp(floorIndex((std::max(p.y, q.y) + reach - originY) / bucketSize), 0, bucketRows - 1);
    // The net's pads on the layer the segment leaves; none: it is not narrowed.
    std::vector<const Copper*> pads;
    for (int br = br0; br <= br1; ++br)
        for (int bc = bc0; bc <= bc1; ++bc)
            for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc]) {
                const Copper& c = copper[idx];
                if (c.kind == Copper::Box && c.net == net && net >= 0 && (c.layerMask & bit) &&
                    (inBox(p, c.a, c.b, 1e-9) || inBox(q, c.a, c.b, 1e-9)))
                    pads.push_back(&c);
            }
    if (pads.empty()) return half;
    double fitted = half;
    for (int br = br0; br <= br1; ++br)
        for (int bc = bc0; bc <= bc1; ++bc)
            for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc]) {
                const Copper& o = copper[idx];
                if ((o.net == net && net >= 0) || !(o.layerMask & bit)) continue;
                const double need = std::max(own, o.net >= 0 ? netRules[o.net].clearance : own);
                if (segmentReach(o, p, q) - fitted >= need - 1e-6) continue;
                double way = 0;
                reachOf(o, p, q, way);
                if (way - fitted >= need - AIRoute::kCopperTolerance) continue;
                fitted = std::min(fitted, way - need);
            }
    return std::max(fitted, std::min(half, std::max(rules.fab.trackMm * 0.5, 0.05)));
}

bool Router::padNeck(int net, int layerId, const std::vector<Point>& pts, double hw, int& k, Point& split,
                     double& halfWidth) const {
    if (pts.size() < 2) return false;
    const std::uint32_t bit = 1u << (layerId & 31);
    const Copper* box = nullptr;
    for (const Copper& c : copper)
        if (c.kind == Copper::Box && c.net == net && (c.layerMask & bit) && inBox(pts[0], c.a, c.b, 1e-9)) {
            box = &c;
            break;
        }
    if (box == nullptr) return false;
    // The pad's pieces along its own axes; a box that is its copper along the board's.
    const std::vector<AIGeom::Shape> boxCopper = box->shape < 0 ? copperOf(*box) : std::vector<AIGeom::Shape>{};
    const std::vector<AIGeom::Shape>& pad = box->shape < 0 ? boxCopper : shapes[static_cast<std::size_t>(box->shape)];
    const double narrow = narrowHalf(pad, box->shape < 0 ? Point{1, 0} : box->axis);
    if (hw <= narrow + 1e-9) return false;
    const double c = netRules[net].clearance;
    const double minHalf = std::max(rules.fab.trackMm * 0.5, 0.05);
    const double reach = hw + std::max(c, maxClearance) + 1e-6;
    // The samples of the walk, segment by segment, each segment's last sample its end.
    auto walk = [&](auto&& visit) {
        double walked = 0;
        for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
            const Point a = pts[j], b = pts[j + 1];
            const double len = length(a, b);
            const int m = std::max(1, static_cast<int>(std::ceil(len / 0.025)));
            for (int s = 1; s <= m; ++s)
                if (visit(j, Point{a.x + (b.x - a.x) * s / m, a.y + (b.y - a.y) * s / m})) return true;
            if (j + 2 == pts.size()) return false;
            walked += len;
            if (walked >= 3.0) return false;
        }
        return false;
    };
    // The way out: from pts[0] to where the track first leaves the pad's box.
    Point out;
    const bool leaves = walk([&](std::size_t, Point p) {
        if (inBox(p, box->a, box->b, 1e-9)) return false;
        out = p;
        return true;
    });
    if (!leaves) return false;
    double ux = out.x - pts[0].x, uy = out.y - pts[0].y;
    const double ul = std::hypot(ux, uy);
    if (!(ul > 1e-9)) return false;
    ux /= ul;
    uy /= ul;
    // The pad's copper across the way, on the nearer side, and how far the track strays from
    // the way inside the box.
    const double across = std::min({narrow, extentAlong(pad, pts[0], {-uy, ux}), extentAlong(pad, pts[0], {uy, -ux})});
    double maxOff = 0;
    return walk([&](std::size_t j, Point p) {
        if (inBox(p, box->a, box->b, 1e-9)) {
            maxOff = std::max(maxOff, std::fabs((p.x - pts[0].x) * uy - (p.y - pts[0].y) * ux));
            return false;
        }
        const int bc0 = std::clamp(floorIndex((p.x - reach - originX) / bucketSize), 0, bucketCols - 1);
        const int bc1 = std::clamp(floorIndex((p.x + reach - originX) / bucketSize), 0, bucketCols - 1);
        const int br0 = std::clamp(floorIndex((p.y - reach - originY) / bucketSize), 0, bucketRows - 1);
        const int br1 = std::clamp(floorIndex((p.y + reach - originY) / bucketSize), 0, bucketRows - 1);
        for (int br = br0; br <= br1; ++br)
            for (int bc = bc0; bc <= bc1; ++bc)
                for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc]) {
                    const Copper& o = copper[idx];
                    if ((o.net == net && net >= 0) || !(o.layerMask & bit)) continue;
                    const double cl = std::max(c, o.net >= 0 ? netRules[o.net].clearance : c);
                    if (pointReach(o, p) < hw + cl - 1e-9) return false;
                }
        k = static_cast<int>(j);
        split = p;
        halfWidth = std::max(minHalf, across - maxOff);
        return true;
    });
}

std::vector<AIPcbMetrics::Board::Trace> Router::tracesOf(int net) const {
    std::vector<AIPcbMetrics::Board::Trace> out;
    if (net < 0 || net >= static_cast<int>(routes.size())) return out;
    const Route& route = routes[net];
    std::vector<Piece> pieces = route.pieces;
    for (const Junction& j : route.junctions) {
        if (j.piece < 0 || j.piece >= static_cast<int>(pieces.size())) continue;
        std::vector<Point>& pts = pieces[j.piece].points;
        bool onVertex = false;
        for (const Point& p : pts)
            if (length(p, j.point) < 1e-6) {
                onVertex = true;
                break;
            }
        if (onVertex) continue;
        for (std::size_t s = 0; s + 1 < pts.size(); ++s)
            if (pointSegment(j.point, pts[s], pts[s + 1]) < 1e-6) {
                pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(s) + 1, j.point);
                break;
            }
    }
    return drawPieces(net, pieces);
}

std::vector<AIPcbMetrics::Board::Trace> Router::drawPieces(int net, const std::vector<Piece>& pieces) const {
    std::vector<AIPcbMetrics::Board::Trace> out;
    const double hw = netRules[net].halfWidth;
    auto push = [&](int layerId, const std::vector<Point>& pts, double half) {
        AIPcbMetrics::Board::Trace t;
        t.layer = layerId;
        t.net = netNames[net];
        for (const Point& p : pts) t.points.emplace_back(p.x, p.y);
        t.width = 2 * half;
        t.id = -1;
        out.push_back(std::move(t));
    };
    // Each segment leaving one of the net's pads at the width that keeps the clearance; a run of
    // segments of one width one trace.
    auto emit = [&](int layerId, std::vector<Point> pts, double half) {
        if (pts.size() < 2) return;
        std::vector<Point> run{pts[0]};
        double runHalf = -1;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
            const double h = fittedHalf(net, layerId, pts[i], pts[i + 1], half);
            if (runHalf >= 0 && h != runHalf) {
                push(layerId, run, runHalf);
                run.assign(1, pts[i]);
            }
            runHalf = h;
            run.push_back(pts[i + 1]);
        }
        push(layerId, run, runHalf);
    };
    for (const Piece& piece : pieces) {
        const int layerId = signalLayers[piece.layer];
        const std::vector<Point>& pts = piece.points;
        std::vector<Point> head, rest = pts, middle, tail;
        double w1 = hw, w2 = hw;
        int k = 0;
        Point s;
        if (options.narrowerProfiles && pts.size() >= 2 && padNeck(net, layerId, pts, hw, k, s, w1)) {
            head.assign(pts.begin(), pts.begin() + k + 1);
            head.push_back(s);
            rest.assign(1, s);
            rest.insert(rest.end(), pts.begin() + k + 1, pts.end());
        }
        std::vector<Point> reversed(rest.rbegin(), rest.rend());
        if (options.narrowerProfiles && reversed.size() >= 2 && padNeck(net, layerId, reversed, hw, k, s, w2)) {
            const std::size_t m = rest.size();
            tail.push_back(s);
            tail.insert(tail.end(), rest.begin() + static_cast<std::ptrdiff_t>(m - 1 - k), rest.end());
            middle.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(m - 1 - k));
            middle.push_back(s);
        } else {
            middle = std::move(rest);
        }
        emit(layerId, std::move(head), w1);
        emit(layerId, std::move(middle), hw);
        emit(layerId, std::move(tail), w2);
    }
    return out;
}

std::pair<int, int> Router::viaSpan() const {
    if (rules.layers.empty()) return {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    return {rules.layers.front().id, rules.layers.back().id};
}

std::vector<AIPcbMetrics::Board::Via> Router::viasOf(int net) const {
    std::vector<AIPcbMetrics::Board::Via> out;
    if (net < 0 || net >= static_cast<int>(routes.size())) return out;
    const auto [from, to] = viaSpan();
    const NetRule& rule = netRules[net];
    for (const Point& p : routes[net].vias) {
        AIPcbMetrics::Board::Via v;
        v.x = p.x;
        v.y = p.y;
        v.net = netNames[net];
        v.size = 2 * rule.viaRadius;
        v.drill = rule.viaDrill;
        v.fromLayer = from;
        v.toLayer = to;
        v.viaText = "route";
        v.id = -1;
        out.push_back(std::move(v));
    }
    return out;
}

// ---- Exact verification

double Router::clearanceBetween(int net, const Copper& o) const {
    const double own = netRules[net].clearance;
    return std::max(own, o.net >= 0 ? netRules[o.net].clearance : own);
}

double Router::gapTo(const Copper& o, Point p, Point q, double hw, double need) const {
    const double boxGap = segmentReach(o, p, q) - hw;
    if (boxGap >= need - 1e-6) return boxGap;
    double reach = 0;
    reachOf(o, p, q, reach);
    return reach - hw;
}

std::string Router::copperName(const Copper& c) const {
    return c.net >= 0 && c.net < static_cast<int>(netNames.size()) ? netNames[c.net]
                                                                   : std::string("unconnected copper");
}

const Copper* Router::leavingBreach(int net, const std::vector<const Copper*>& own, int layerId, Point p, Point q,
                                    double hw, const std::vector<const Copper*>& near, std::string& why) const {
    const std::uint32_t bit = 1u << (layerId & 31);
    for (const Copper* box : own) {
        if (!(box->layerMask & bit)) continue;
        if (!inBox(p, box->a, box->b, 1e-9) && !inBox(q, box->a, box->b, 1e-9)) continue;
        for (const Copper* o : near) {
            if ((o->net == net && net >= 0) || !(o->layerMask & bit)) continue;
            const double need = clearanceBetween(net, *o);
            const double gap = gapTo(*o, p, q, hw, need);
            if (gap < need - AIRoute::kCopperTolerance) {
                why = at(p) + " on " + AIPcbRules::layerName(layerId) + ", a track leaving its pad, " +
                      AIText::fixed(std::max(gap, 0.0), 2) + " mm from " + copperName(*o);
                return o;
            }
        }
    }
    return nullptr;
}

bool Router::outsideOwnPads(const std::vector<const Copper*>& own, int layerId, Point& p, Point& q) const {
    const std::uint32_t bit = 1u << (layerId & 31);
    for (const Copper* box : own) {
        if (!(box->layerMask & bit)) continue;
        const bool pin = inBox(p, box->a, box->b, 1e-9), qin = inBox(q, box->a, box->b, 1e-9);
        if (pin && qin) return false;
        if (pin == qin) continue;
        Point in = pin ? p : q, out = pin ? q : p;
        for (int h = 0; h < 40; ++h) {
            const Point mid{(in.x + out.x) / 2, (in.y + out.y) / 2};
            if (inBox(mid, box->a, box->b, 1e-9))
                in = mid;
            else
                out = mid;
        }
        (pin ? p : q) = out;
    }
    return true;
}

const Copper* Router::segmentBreach(int net, int layerId, Point p, Point q, double hw,
                                    const std::vector<const Copper*>& near, std::string& why) const {
    const std::uint32_t bit = 1u << (layerId & 31);
    for (const Copper* o : near) {
        if ((o->net == net && net >= 0) || !(o->layerMask & bit)) continue;
        const double need = clearanceBetween(net, *o);
        const double gap = gapTo(*o, p, q, hw, need);
        if (gap < need - 1e-6) {
            why = at({(p.x + q.x) / 2, (p.y + q.y) / 2}) + " on " + AIPcbRules::layerName(layerId) + ", " +
                  AIText::fixed(std::max(gap, 0.0), 2) + " mm from " + copperName(*o);
            return o;
        }
    }
    return nullptr;
}

const Copper* Router::viaBreach(int net, Point c, double radius, const std::vector<const Copper*>& near,
                                std::string& why) const {
    for (const Copper* o : near) {
        if (o->net == net && net >= 0) continue;
        const double need = clearanceBetween(net, *o);
        if (gapTo(*o, c, c, radius, need) < need - 1e-6) {
            why = "via at " + at(c) + ", too near " + copperName(*o);
            return o;
        }
    }
    return nullptr;
}

std::vector<const Copper*> Router::ownPads(int net) const {
    std::vector<const Copper*> own;
    for (const Copper& c : copper)
        if (c.kind == Copper::Box && c.net == net) own.push_back(&c);
    return own;
}

bool Router::verify(int net, const std::vector<Copper>& list, std::string& why, const CopperIndex* index,
                    int* with) const {
    if (with != nullptr) *with = -1;
    const auto breach = [&](const Copper* o) {
        if (with != nullptr && o != nullptr) *with = o->net;
        return o != nullptr;
    };
    const std::vector<const Copper*> own = ownPads(net);
    double widest = netRules[net].clearance;
    for (const NetRule& r : netRules) widest = std::max(widest, r.clearance);
    const bool edgeTested = definition.hasOutline && definition.outline.size() > 2;
    const double edge = rules.fab.edgeMm;

    // Candidates near a box, in list order.
    std::vector<int> found;
    std::vector<const Copper*> near;
    auto candidates = [&](double x0, double y0, double x1, double y1) -> const std::vector<const Copper*>& {
        near.clear();
        if (index != nullptr) {
            index->query(x0, y0, x1, y1, found);
            for (int i : found) near.push_back(&list[i]);
        } else {
            for (const Copper& c : list) near.push_back(&c);
        }
        return near;
    };

    long long corners = 0;
    const std::vector<AIPcbMetrics::Board::Trace> traces = tracesOf(net);
    for (const AIPcbMetrics::Board::Trace& t : traces) {
        if (t.points.size() < 2) continue;
        const double hw = t.width / 2;
        const double edgeLimit = edge + t.width / 2 - 1e-6;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            Point p{t.points[i].first, t.points[i].second};
            Point q{t.points[i + 1].first, t.points[i + 1].second};
            const double reach = hw + widest + 1e-3;
            const std::vector<const Copper*>& by = candidates(std::min(p.x, q.x) - reach, std::min(p.y, q.y) - reach,
                                                              std::max(p.x, q.x) + reach, std::max(p.y, q.y) + reach);
            // No keepout or rule area met, as the closing check measures it.
            if (trackMeetsArea(t.layer, p, q, hw, corners) >= 0) {
                why = at({(p.x + q.x) / 2, (p.y + q.y) / 2}) + " on " + AIPcbRules::layerName(t.layer) +
                      ", in a keepout or rule area";
                return false;
            }
            // A track leaving its own pad keeps the full clearance, the part inside the pad too,
            // also where the pad itself stands nearer.
            if (breach(leavingBreach(net, own, t.layer, p, q, hw, by, why))) return false;
            // The part of the segment outside the net's own pads.
            if (!outsideOwnPads(own, t.layer, p, q)) continue;
            if (breach(segmentBreach(net, t.layer, p, q, hw, by, why))) return false;
            if (edgeTested) {
                const int k = std::max(1, static_cast<int>(length(p, q) / 0.1));
                for (int j = 0; j <= k; ++j) {
                    const AIBoardDefinition::Pt s{p.x + (q.x - p.x) * j / k, p.y + (q.y - p.y) * j / k};
                    if (!AIBoardDefinition::contains(definition, s) ||
                        AIBoardDefinition::distanceToRing(definition.outline, s) < edgeLimit) {
                        why = at({s.x, s.y}) + ", too near the board's edge";
                        return false;
                    }
                }
                // Between the samples: the segment measured whole against the outline and the
                // cut-outs, so that none passes over a corner of the edge.
                if (AIBoardDefinition::distanceToEdges(definition, {p.x, p.y}, {q.x, q.y}) < edgeLimit) {
                    why = at({(p.x + q.x) / 2, (p.y + q.y) / 2}) + ", too near the board's edge";
                    return false;
                }
            }
        }
    }
    const std::vector<AIPcbMetrics::Board::Via> vias = viasOf(net);
    for (const AIPcbMetrics::Board::Via& v : vias) {
        const Point c{v.x, v.y};
        if (viaMeetsAreas(c, v.size / 2, corners)) {
            why = "via at " + at(c) + ", in a keepout or rule area";
            return false;
        }
        const double reach = v.size / 2 + widest + 1e-3;
        if (breach(viaBreach(net, c, v.size / 2, candidates(c.x - reach, c.y - reach, c.x + reach, c.y + reach), why)))
            return false;
    }
    return true;
}

// ---- Exact check and output

void Router::resetAllCopper() {
    allCopper = copper;
    allIndex.reset(originX, originY, bucketCols, bucketRows, bucketSize);
    for (int i = 0; i < static_cast<int>(allCopper.size()); ++i) allIndex.add(allCopper[i], i);
}

void Router::addToAllCopper(const Copper& c) {
    allCopper.push_back(c);
    allIndex.add(c, static_cast<int>(allCopper.size()) - 1);
}

Copper trackCopper(int net, const AIPcbMetrics::Board::Trace& t, std::size_t i) {
    Copper c;
    c.kind = Copper::Segment;
    c.net = net;
    c.layerMask = 1u << (t.layer & 31);
    c.a = {t.points[i].first, t.points[i].second};
    c.b = {t.points[i + 1].first, t.points[i + 1].second};
    c.radius = t.width / 2;
    return c;
}

Copper viaCopper(int net, const AIPcbMetrics::Board::Via& v, std::uint32_t mask) {
    Copper c;
    c.kind = Copper::Disc;
    c.net = net;
    c.layerMask = mask;
    c.a = {v.x, v.y};
    c.radius = v.size / 2;
    return c;
}

void Router::addTracks(int net, const std::vector<AIPcbMetrics::Board::Trace>& traces) {
    for (const AIPcbMetrics::Board::Trace& t : traces)
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) addToAllCopper(trackCopper(net, t, i));
}

void Router::addVias(int net, const std::vector<AIPcbMetrics::Board::Via>& vias) {
    for (const AIPcbMetrics::Board::Via& v : vias) addToAllCopper(viaCopper(net, v, copperMask));
}

void Router::addDrawn(int net) {
    for (const Copper& c : drawnOf(net).copper) addToAllCopper(c);
}

void Router::routedCopper() {
    resetAllCopper();
    for (int n : order)
        if (!routes[n].pieces.empty() || !routes[n].vias.empty()) addDrawn(n);
}

void Router::exactCheck() {
    if (stopped) return;
    const double measureFrom = elapsed();
    routedCopper();
    std::string why;
    // The nets whose copper comes too near another's, each measured against all the others.
    std::vector<char> clashing(routes.size(), 0);
    bool any = false;
    for (int n : order) {
        clashing[n] = (!routes[n].pieces.empty() || !routes[n].vias.empty()) && !verify(n, allCopper, why, &allIndex);
        any = any || clashing[n];
    }
    if (!any) return;
    const double measured = elapsed() - measureFrom;
    overlapForbidden = true;
    // As the output measures: each net against the board's copper and the nets before it in the
    // order, so that only a net the output would take back is routed again, the earlier of two
    // that clash kept as it is unless routing the later again loses joins.
    resetAllCopper();
    int count = 0, with = -1;
    std::vector<int> kept;
    std::vector<char> rerouted(routes.size(), 0);
    // The copper of those nets is marked only once it is kept: the output may take it back, and
    // the nets routed again before then need not keep clear of it, only of the copper output.
    for (int n : order)
        if (clashing[n]) ripUp(n);
    // The passes before may have spent up to 1.5 times the budget: the reroute has half of it
    // beyond what is spent, so that it reaches the nets it lists. On the clock the check ends
    // at twice the limit, where a caller that shares out its seconds counts the run to end: the
    // reroute ends before by as long as what must follow it takes, as the first measuring took:
    // the nets not yet reached measured again, and every net in the output.
    const bool counted = options.expansionLimit > 0;
    const double limit = counted ? static_cast<double>(options.expansionLimit) : timeLimit;
    rerouteUntil = std::max(1.5 * limit, spent() + 0.5 * limit);
    const double nets = static_cast<double>(std::max<std::size_t>(order.size(), 1));
    const auto endNow = [&](std::size_t left) {
        return counted ? rerouteUntil
                       : std::min(rerouteUntil, 2 * limit - measured * (1 + static_cast<double>(left) / nets));
    };
    // Each net routed again has a share of what is left, so that one net walled in does not spend
    // what the nets after it need: what is left divided by the nets still listed, at least a
    // twentieth of the budget, never past the reroute's end. A net still joining may go on past
    // it (goOnPastShare).
    const double until = rerouteUntil, from = spent();
    double joins = 0;
    int listed = 0;
    for (int n : order) listed += clashing[n];
    std::size_t reached = 0;
    // Past the reroute's end no net is routed again, and no search reads the marks after it.
    bool ended = false;
    for (int n : order) {
        ++reached;
        listed -= clashing[n];
        if (routes[n].pieces.empty() && routes[n].vias.empty()) continue;
        bool lost = false;
        if (!verify(n, allCopper, why, &allIndex, &with)) {
            const double now = spent();
            const double end = endNow(order.size() - reached);
            ended = ended || now > end;
            const double share = std::max(0.05 * limit, (end - now) / (listed + 1));
            rerouteUntil = std::min(end, now + share);
            shareRun = {-1, 0, rerouteUntil - now, end, joins, now - from};
            lost = ended || timeUp() || stopped;
            // The copper the passes kept and this check keeps as it is, marked for the reroute.
            if (!lost) payMarks(&clashing);
            lost = lost || !rerouteTooNear(n, with, kept, rerouted, count);
            shareRun = {};
            rerouteUntil = until;
            joins += lost ? 0 : routes[n].made;
        }
        if (lost) {
            ripUp(n);
            continue;
        }
        if (routes[n].pieces.empty() && routes[n].vias.empty()) continue;
        if (routes[n].marks.empty() && !ended) mark(n);
        kept.push_back(n);
        addDrawn(n);
    }
    overlapForbidden = false;
    rerouteUntil = -1;
    exactRerouted = count;
    sendFrame("finish", 0.95,
              std::to_string(count) + " net(s) too close when measured exactly, routed again with overlap forbidden");
}

void Router::restoreRoute(int n, Route r) {
    ripUp(n);
    routes[n] = std::move(r);
    routes[n].marks.clear();
    mark(n);
}

bool Router::rerouteTooNear(int n, int with, const std::vector<int>& kept, std::vector<char>& rerouted, int& count) {
    std::string why;
    const auto clear = [&](int m) {
        return (routes[m].pieces.empty() && routes[m].vias.empty()) || verify(m, allCopper, why, &allIndex);
    };
    const auto rebuild = [&](int leave) {
        resetAllCopper();
        for (int m : kept)
            if (m != leave) addDrawn(m);
    };
    const auto isKept = [&](int m) { return m >= 0 && std::find(kept.begin(), kept.end(), m) != kept.end(); };
    const double from = spent();
    Route before = routes[n];
    shareRun.net = n;
    routeAndMark(n);
    shareRun.net = -1;
    rerouted[n] = 1;
    ++count;
    const bool held = clear(n);
    // Its joins lost: instead the nets before it that it came too near are routed round its
    // copper, each once, and kept so where it is then clear and the nets join no fewer; only
    // while half the net's share is left.
    if (routes[n].made >= before.made || !isKept(with) || rerouted[with] || stopped ||
        spent() > rerouteUntil - (rerouteUntil - from) / 2)
        return held;
    std::vector<std::pair<int, Route>> saved{{n, routes[n]}};
    int was = routes[n].made, now = before.made;
    restoreRoute(n, std::move(before));
    bool parted = false;
    for (int tries = 0; tries < kHeldTries && isKept(with) && !rerouted[with] && !timeUp() && !stopped; ++tries) {
        saved.emplace_back(with, routes[with]);
        was += routes[with].made;
        routeAndMark(with);
        rerouted[with] = 1;
        ++count;
        now += routes[with].made;
        rebuild(-1);
        if (verify(n, allCopper, why, &allIndex, &with)) {
            parted = true;
            break;
        }
    }
    bool keptAll = parted;
    for (std::size_t k = 1; k < saved.size() && keptAll; ++k) {
        rebuild(saved[k].first);
        keptAll = clear(saved[k].first);
    }
    if (keptAll && now >= was) {
        rebuild(-1);
        return true;
    }
    for (auto& [m, r] : saved) restoreRoute(m, std::move(r));
    rebuild(-1);
    return held;
}

// At the end of the share of the net the exact check routes again: where the net joined two
// connections or more in that share, at least at the rate, in joins a cell (a second on the
// clock), of the nets routed again before it, one more share, never past the reroute's end. A net
// still joining is not cut short for the nets after it; one walled in, one whose single join
// measures no rate, or the first net routed again, which has no rate to be held to, stops at its
// share.
void Router::goOnPastShare(double e) {
    ShareRun& run = shareRun;
    if (run.net < 0 || rerouteUntil >= run.end || run.spentBefore <= 0) return;
    const int joins = routes[run.net].made - run.made;
    if (joins < 2 || joins * run.spentBefore < run.joinsBefore * run.share) return;
    run.made = routes[run.net].made;
    rerouteUntil = std::min(run.end, std::max(rerouteUntil, e) + run.share);
}

// The groups of net n its misses name: a miss's own group, else the first group not yet named
// with a terminal of the miss's end (a part may have two pads of one name).
std::vector<char> Router::namedGroups(int n) const {
    const std::vector<Terminal>& terms = terminals[n];
    const std::vector<int>& gr = groups[n];
    const int groupCount = gr.empty() ? 0 : *std::max_element(gr.begin(), gr.end()) + 1;
    std::vector<char> named(groupCount, 0);
    std::vector<const Route::Miss*> byName;
    for (const Route::Miss& miss : routes[n].misses) {
        if (miss.group >= 0 && miss.group < groupCount)
            named[miss.group] = 1;
        else
            byName.push_back(&miss);
    }
    for (const Route::Miss* miss : byName)
        for (std::size_t t = 0; t < terms.size(); ++t)
            if (terms[t].name == miss->end && !named[gr[t]]) {
                named[gr[t]] = 1;
                break;
            }
    return named;
}

// Records for the connections of a net the run left open without a miss: a net the time
// limit or a stop kept from its turn, or one taken up and never laid again.
void Router::unreachedMisses(int n, std::vector<char>& named) {
    const Route& route = routes[n];
    const int open = route.needed - route.made - static_cast<int>(route.misses.size());
    const Cause cause = stopped ? Cause::Stopped : timedOut ? Cause::Time : Cause::Search;
    const std::string detail = stopped    ? "the run was stopped before it was joined"
                               : timedOut ? outOf() + " ran out before it was joined"
                                          : "left open when the net was routed again";
    openRecords(n, open, cause, detail, named);
}

// Up to `open` records of net n's groups `named` leaves out, each then named. One group the
// others are counted as joining to stays without a record: a group with no pad where the net
// has one, since every pad is then cut off from it, else the first pad group. A pad group is
// named by its first pad, one without a pad by its first terminal.
void Router::openRecords(int n, int open, Cause cause, const std::string& detail, std::vector<char>& named) {
    if (open <= 0) return;
    const std::vector<Terminal>& terms = terminals[n];
    const std::vector<int>& gr = groups[n];
    std::vector<int> pads, others; // the first terminal of each group left out, by kind
    std::vector<char> seen(named.size(), 0);
    for (const bool pad : {true, false})
        for (std::size_t t = 0; t < terms.size(); ++t) {
            const int g = gr[t];
            if ((terms[t].kind == Terminal::Pad) != pad || named[g] || seen[g]) continue;
            seen[g] = 1;
            (pad ? pads : others).push_back(static_cast<int>(t));
        }
    std::vector<int> ends = pads;
    if (!others.empty())
        ends.insert(ends.end(), others.begin() + 1, others.end());
    else if (!ends.empty())
        ends.erase(ends.begin());
    for (std::size_t k = 0; k < ends.size() && open > 0; ++k, --open) {
        const Terminal& t = terms[ends[k]];
        named[gr[ends[k]]] = 1;
        result.unrouted.push_back({netNames[n], missLine(netNames[n], t.name, cause, detail)});
        result.unjoined.push_back({netNames[n], t.name, cause, detail});
    }
}

void Router::offBoardRecords() {
    for (const auto& [n, end] : offBoardEnds) {
        const std::string detail = end + " lies outside the board: nothing to route from";
        result.unrouted.push_back({netNames[n], missLine(netNames[n], end, Cause::Outside, detail)});
        result.unjoined.push_back({netNames[n], end, Cause::Outside, detail});
    }
}

void Router::output() {
    resetAllCopper();
    int joinedCount = 0;
    takenBack.clear();
    for (int n : order) {
        const Route& route = routes[n];
        for (const Route::Miss& miss : route.misses) {
            result.unrouted.push_back({netNames[n], missLine(netNames[n], miss.end, miss.cause, miss.detail)});
            result.unjoined.push_back({netNames[n], miss.end, miss.cause, miss.detail});
        }
        std::vector<char> named = namedGroups(n);
        unreachedMisses(n, named);
        if (route.pieces.empty() && route.vias.empty()) {
            // Joins that laid nothing: the net's own copper makes them, pads that overlap.
            joinedCount += route.made;
            continue;
        }
        std::string why;
        if (!verify(n, allCopper, why, &allIndex)) {
            result.unrouted.push_back({netNames[n], netNames[n] + ": broke clearance at " + why + "; left unrouted"});
            result.unjoined.push_back({netNames[n], "", Cause::Clearance, why});
            // The joins it made are open again: each has its record.
            openRecords(n, route.made, Cause::Clearance, why, named);
            takenBack.push_back(netNames[n]);
            continue;
        }
        std::vector<AIPcbMetrics::Board::Trace> traces = tracesOf(n);
        std::vector<AIPcbMetrics::Board::Via> vias = viasOf(n);
        addTracks(n, traces);
        for (const AIPcbMetrics::Board::Trace& t : traces)
            for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
                result.trackMm += std::hypot(t.points[i + 1].first - t.points[i].first,
                                             t.points[i + 1].second - t.points[i].second);
        addVias(n, vias);
        result.traces.insert(result.traces.end(), std::make_move_iterator(traces.begin()),
                             std::make_move_iterator(traces.end()));
        result.vias.insert(result.vias.end(), std::make_move_iterator(vias.begin()), std::make_move_iterator(vias.end()));
        joinedCount += route.made;
    }
    offBoardRecords();
    if (!takenBack.empty())
        sendFrame("finish", 0.97, std::to_string(takenBack.size()) + " net(s) taken back up", -1, takenBack);
    result.routed = joinedCount;
}

} // namespace AIPcbRouter::detail
