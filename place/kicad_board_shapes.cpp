// Drawn shapes of the KiCad reader: the strokes of graphic items, arcs into chords, strokes
// joined into closed rings, and the copper of custom pads.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <compare>
#include <string_view>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/board_definition.h"
#include "board/geom_basic.h"
#include "board/union_find.h"
#include "place/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;
using AIPcbMetrics::Ring;
constexpr double kTwoPi = 2 * AIGeom::kPi;
// Coordinates this far out are no drawing; the polygon work passes them over.
constexpr double kFarMm = 1e6;
constexpr int kDecimals = 5;

bool pointOf(const Tree& t, const SNode& item, std::string_view head, Point& p) {
    const SNode* n = t.named(item, head);
    if (!n) return false;
    p = {number(t.value(*n, 0)), number(t.value(*n, 1))};
    return true;
}

double firstNumber(const Tree& t, const SNode& item, std::string_view head) {
    const SNode* n = t.named(item, head);
    return n ? number(t.value(*n, 0)) : 0;
}

// Width of the stroke: "(width w)", or "(stroke (width w) ...)" of the newer files.
double widthOf(const Tree& t, const SNode& item) {
    if (const SNode* s = t.named(item, "stroke")) return firstNumber(t, *s, "width");
    return firstNumber(t, item, "width");
}

// "(fill solid)", "(fill yes)", or the older "(fill none)"/"(fill no)" for an outline.
bool filledOf(const Tree& t, const SNode& item) {
    const SNode* f = t.named(item, "fill");
    if (!f) return false;
    const std::string_view v = t.value(*f, 0);
    return v == "yes" || v == "solid" || v == "true";
}

void circlePoints(const Point& c, double r, std::vector<Point>& out) {
    std::vector<Point> pts;
    arcPoints(c.first, c.second, r, 0, kTwoPi, pts);
    if (pts.size() > 1) pts.pop_back(); // the last point is the first again
    out.insert(out.end(), pts.begin(), pts.end());
}

bool usable(const Point& p) {
    return std::isfinite(p.first) && std::isfinite(p.second) && std::fabs(p.first) < kFarMm &&
           std::fabs(p.second) < kFarMm;
}

Clipper2Lib::PathD pathOf(const std::vector<Point>& pts) {
    Clipper2Lib::PathD path;
    path.reserve(pts.size());
    for (const Point& p : pts) path.emplace_back(p.first, p.second);
    return path;
}

// The filled area a stroke draws, as polygons.
Clipper2Lib::PathsD areaOf(const Stroke& s) {
    using namespace Clipper2Lib;
    if (s.points.empty() || !std::all_of(s.points.begin(), s.points.end(), usable)) return {};
    const double half = std::max(s.width, 0.0) / 2;
    const double tolerance = kChordMm * std::pow(10.0, kDecimals);
    PathsD path{pathOf(s.points)};
    if (s.closed && (s.filled || !(half > 0))) {
        if (!(half > 0)) return path;
        return InflatePaths(path, half, JoinType::Round, EndType::Polygon, 2.0, kDecimals, tolerance);
    }
    if (!(half > 0)) return {};
    return InflatePaths(path, half, JoinType::Round, s.closed ? EndType::Joined : EndType::Round, 2.0, kDecimals,
                        tolerance);
}

// The outer rings of the tree's polygons at every depth; holes are counted.
void outerRings(const Clipper2Lib::PolyPathD& node, std::vector<Ring>& out, int& holes) {
    for (const auto& child : node) {
        if (child->IsHole()) {
            ++holes;
        } else {
            Ring ring;
            for (const Clipper2Lib::PointD& p : child->Polygon()) ring.emplace_back(p.x, p.y);
            if (ring.size() >= 3) out.push_back(std::move(ring));
        }
        outerRings(*child, out, holes);
    }
}

// Areas of a custom pad this close are united together: well past the rounding of the union.
constexpr double kApartMm = 1e-4;

// An edge filed in a cell.
struct Filed {
    long long x, y;
    std::size_t edge;
    auto operator<=>(const Filed&) const = default;
};

// The areas as groups that touch or overlap, each by ascending index, the groups by their
// first area. Two areas are apart when no edge of one comes within kApartMm of an edge of the
// other (edges filed by cells along their length) and no path of either starts inside the
// other; each path then lies wholly inside or outside the other.
std::vector<std::vector<std::size_t>> touching(const std::vector<Clipper2Lib::PathsD>& areas) {
    const std::size_t n = areas.size();
    AIGeom::DisjointSets sets(n); // a group's root is its least area
    auto root = [&](std::size_t i) { return static_cast<std::size_t>(sets.find(static_cast<int>(i))); };
    auto unite = [&](std::size_t a, std::size_t b) { sets.join(static_cast<int>(a), static_cast<int>(b)); };

    struct Box {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    };
    struct Edge {
        std::size_t area;
        Point a, b;
    };
    std::vector<std::vector<Ring>> rings(n);
    std::vector<Box> boxes(n);
    std::vector<Edge> edges;
    double length = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (const Clipper2Lib::PathD& path : areas[i]) {
            Ring ring;
            for (const Clipper2Lib::PointD& p : path) {
                ring.emplace_back(p.x, p.y);
                boxes[i] = {std::min(boxes[i].x0, p.x), std::min(boxes[i].y0, p.y), std::max(boxes[i].x1, p.x),
                            std::max(boxes[i].y1, p.y)};
            }
            for (std::size_t k = 0; k < ring.size(); ++k) {
                edges.push_back({i, ring[k], ring[(k + 1) % ring.size()]});
                length += std::hypot(edges.back().b.first - edges.back().a.first,
                                     edges.back().b.second - edges.back().a.second);
            }
            rings[i].push_back(std::move(ring));
        }
    if (edges.empty()) return {};

    // Cells of the mean edge length: an edge takes a few cells for each such length of it.
    const double cell = std::max(length / static_cast<double>(edges.size()), 4 * kApartMm);
    auto index = [&](double v) { return static_cast<long long>(std::clamp(std::floor(v / cell), -1e18, 1e18)); };
    std::vector<Filed> filed;
    filed.reserve(4 * edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e) {
        const Edge& edge = edges[e];
        const double dx = edge.b.first - edge.a.first, dy = edge.b.second - edge.a.second;
        const double pieces = std::max(1.0, std::ceil(std::hypot(dx, dy) / cell));
        for (double k = 0; k < pieces; ++k) {
            const double u0 = k / pieces, u1 = (k + 1) / pieces;
            const double xa = edge.a.first + dx * u0, xb = edge.a.first + dx * u1;
            const double ya = edge.a.second + dy * u0, yb = edge.a.second + dy * u1;
            for (long long cx = index(std::min(xa, xb) - kApartMm), cx1 = index(std::max(xa, xb) + kApartMm); cx <= cx1;
                 ++cx)
                for (long long cy = index(std::min(ya, yb) - kApartMm), cy1 = index(std::max(ya, yb) + kApartMm);
                     cy <= cy1; ++cy)
                    filed.push_back({cx, cy, e});
        }
    }
    std::sort(filed.begin(), filed.end());
    filed.erase(std::unique(filed.begin(), filed.end()), filed.end());
    for (std::size_t lo = 0, hi = 0; lo < filed.size(); lo = hi) {
        while (hi < filed.size() && filed[hi].x == filed[lo].x && filed[hi].y == filed[lo].y) ++hi;
        for (std::size_t i = lo; i < hi; ++i)
            for (std::size_t j = i + 1; j < hi; ++j) {
                const Edge &e = edges[filed[i].edge], &f = edges[filed[j].edge];
                if (root(e.area) == root(f.area)) continue;
                const auto [ex0, ex1] = std::minmax(e.a.first, e.b.first);
                const auto [ey0, ey1] = std::minmax(e.a.second, e.b.second);
                const auto [fx0, fx1] = std::minmax(f.a.first, f.b.first);
                const auto [fy0, fy1] = std::minmax(f.a.second, f.b.second);
                if (ex0 > fx1 + kApartMm || fx0 > ex1 + kApartMm || ey0 > fy1 + kApartMm || fy0 > ey1 + kApartMm)
                    continue;
                if (AIGeom::segmentSegment(e.a, e.b, f.a, f.b) <= kApartMm) unite(e.area, f.area);
            }
    }

    // Areas whose boxes meet and whose edges stay apart: one inside the other, or not.
    std::vector<std::vector<NearRing>> tests(n);
    for (std::size_t i = 0; i < n; ++i) {
        tests[i].reserve(rings[i].size());
        for (const Ring& r : rings[i]) tests[i].emplace_back(r, -1.0); // no band: even-odd alone
    }
    auto inside = [&](std::size_t area, const Point& p) {
        bool in = false;
        for (const NearRing& t : tests[area]) in = in != t.holds(p);
        return in;
    };
    auto startsInside = [&](std::size_t i, std::size_t j) {
        return std::any_of(rings[i].begin(), rings[i].end(),
                           [&](const Ring& r) { return !r.empty() && inside(j, r.front()); });
    };
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const Box &a = boxes[i], &b = boxes[j];
            if (a.x0 > b.x1 + kApartMm || b.x0 > a.x1 + kApartMm || a.y0 > b.y1 + kApartMm || b.y0 > a.y1 + kApartMm)
                continue;
            if (root(i) != root(j) && (startsInside(i, j) || startsInside(j, i))) unite(i, j);
        }

    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf(n, n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t r = root(i);
        if (groupOf[r] == n) {
            groupOf[r] = groups.size();
            groups.emplace_back();
        }
        groups[groupOf[r]].push_back(i);
    }
    return groups;
}

} // namespace

bool arcThrough(const Point& p1, const Point& p2, const Point& p3, Arc& a) {
    const auto [x1, y1] = p1;
    const auto [x2, y2] = p2;
    const auto [x3, y3] = p3;
    const double d = 2 * (x1 * (y2 - y3) + x2 * (y3 - y1) + x3 * (y1 - y2));
    if (!(std::fabs(d) > 1e-12)) return false;
    const double s1 = x1 * x1 + y1 * y1, s2 = x2 * x2 + y2 * y2, s3 = x3 * x3 + y3 * y3;
    a.cx = (s1 * (y2 - y3) + s2 * (y3 - y1) + s3 * (y1 - y2)) / d;
    a.cy = (s1 * (x3 - x2) + s2 * (x1 - x3) + s3 * (x2 - x1)) / d;
    a.r = std::hypot(x1 - a.cx, y1 - a.cy);
    a.a0 = std::atan2(y1 - a.cy, x1 - a.cx);
    auto wrap = [](double v) {
        while (v < 0) v += kTwoPi;
        while (v >= kTwoPi) v -= kTwoPi;
        return v;
    };
    const double e = wrap(std::atan2(y3 - a.cy, x3 - a.cx) - a.a0), m = wrap(std::atan2(y2 - a.cy, x2 - a.cx) - a.a0);
    a.sweep = m <= e ? e : e - kTwoPi;
    // Coordinates so large that their squares overflow give no circle.
    return std::isfinite(a.cx) && std::isfinite(a.cy) && std::isfinite(a.r) && std::isfinite(a.sweep);
}

void arcPoints(double cx, double cy, double r, double a0, double sweep, std::vector<Point>& out) {
    // Past a full turn an arc draws nothing more; a sweep that is no number draws its start.
    sweep = std::isnan(sweep) ? 0 : std::clamp(sweep, -kTwoPi, kTwoPi);
    // The chord angle whose sagitta is kChordMm; a whole turn takes 8 to 1024 chords.
    const double step = r > kChordMm ? 2 * std::acos(1 - kChordMm / r) : kTwoPi;
    const double turns = std::fabs(sweep) / kTwoPi;
    const double wanted = std::ceil(std::fabs(sweep) / std::max(step, 1e-9));
    const int n = static_cast<int>(std::clamp(wanted, std::ceil(8 * turns), std::ceil(1024 * turns) + 1));
    const int steps = std::max(n, 1);
    for (int k = 0; k <= steps; ++k) {
        const double at = a0 + sweep * k / steps;
        out.emplace_back(cx + r * std::cos(at), cy + r * std::sin(at));
    }
}

bool strokeOf(const Tree& t, const SNode& item, Stroke& out) {
    std::string_view head = t.text(item);
    const std::size_t us = head.find('_');
    if (us == std::string_view::npos) return false;
    head = head.substr(us + 1);
    out = Stroke{};
    out.width = widthOf(t, item);
    out.filled = filledOf(t, item);
    Point start, end, mid, centre;
    const bool hasStart = pointOf(t, item, "start", start), hasEnd = pointOf(t, item, "end", end);
    if (head == "line") {
        if (!hasStart || !hasEnd) return false;
        out.points = {start, end};
        return true;
    }
    if (head == "rect") {
        if (!hasStart || !hasEnd) return false;
        out.points = {start, {end.first, start.second}, end, {start.first, end.second}};
        out.closed = true;
        return true;
    }
    if (head == "circle") {
        if (!pointOf(t, item, "center", centre) || !hasEnd) return false;
        circlePoints(centre, std::hypot(end.first - centre.first, end.second - centre.second), out.points);
        out.closed = true;
        return true;
    }
    if (head == "arc") {
        if (!hasStart || !hasEnd) return false;
        Arc a;
        if (pointOf(t, item, "mid", mid)) {
            if (!arcThrough(start, mid, end, a)) {
                out.points = {start, mid, end};
                return true;
            }
        } else if (t.named(item, "angle")) {
            // The older form: the centre, the arc's first point and its sweep in degrees.
            a.cx = start.first;
            a.cy = start.second;
            a.r = std::hypot(end.first - start.first, end.second - start.second);
            a.a0 = std::atan2(end.second - start.second, end.first - start.first);
            const double degrees = firstNumber(t, item, "angle");
            a.sweep = degrees * AIGeom::kPi / 180;
            out.pastTurn = std::fabs(degrees) > 360;
        } else {
            return false;
        }
        arcPoints(a.cx, a.cy, a.r, a.a0, a.sweep, out.points);
        if (!t.named(item, "angle")) {
            out.points.front() = start; // the file's own ends, so that pieces meet exactly
            out.points.back() = end;
        }
        return true;
    }
    if (head == "poly") {
        const SNode* pts = t.named(item, "pts");
        if (!pts) return false;
        for (std::uint32_t i = 0; i < pts->count; ++i) {
            const SNode& xy = t.child(*pts, i);
            if (xy.isList && t.text(xy) == "xy") out.points.emplace_back(number(t.value(xy, 0)), number(t.value(xy, 1)));
        }
        out.closed = true;
        // A polygon is filled unless the file says otherwise ("(fill none)").
        const SNode* f = t.named(item, "fill");
        out.filled = !f || out.filled;
        return out.points.size() >= 2;
    }
    return false;
}

std::vector<Ring> ringsOf(const std::vector<Stroke>& strokes, int& open) {
    std::vector<Ring> rings;
    std::vector<AIBoardDefinition::Ring> chains;
    for (const Stroke& s : strokes) {
        if (s.points.size() < 2) continue;
        if (s.closed) {
            if (s.points.size() >= 3) rings.push_back(s.points);
            continue;
        }
        AIBoardDefinition::Ring chain;
        chain.reserve(s.points.size());
        for (const Point& p : s.points) chain.push_back({p.first, p.second});
        chains.push_back(std::move(chain));
    }
    std::vector<AIBoardDefinition::Finding> findings;
    for (const AIBoardDefinition::Ring& r : AIBoardDefinition::stitch(chains, kJoinMm, findings)) {
        Ring ring;
        ring.reserve(r.size());
        for (const AIBoardDefinition::Pt& p : r) ring.emplace_back(p.x, p.y);
        rings.push_back(std::move(ring));
    }
    open = static_cast<int>(findings.size());
    return rings;
}

std::vector<Ring> customCopper(const Tree& t, const SNode& primitives, double width, double height, bool roundAnchor,
                               int& holes, int& pastTurn) {
    holes = pastTurn = 0;
    std::vector<Clipper2Lib::PathsD> areas;
    Stroke anchor;
    anchor.closed = anchor.filled = true;
    if (roundAnchor) circlePoints({0, 0}, width / 2, anchor.points);
    else anchor.points = {{-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}};
    if (width > 0 && height > 0) areas.push_back(areaOf(anchor));
    for (std::uint32_t i = 0; i < primitives.count; ++i) {
        const SNode& c = t.child(primitives, i);
        Stroke s;
        if (!c.isList || !strokeOf(t, c, s)) continue;
        pastTurn += s.pastTurn;
        // A primitive circle of no width, or any primitive polygon, is filled.
        if (t.text(c) == "gr_circle" && !(s.width > 0)) s.filled = true;
        areas.push_back(areaOf(s));
    }
    // Each group of touching areas in one union: areas apart (rings nested in each other's
    // openings) never share the union's sweep, whose work grows with the edges it crosses.
    std::vector<Ring> out;
    for (const std::vector<std::size_t>& group : touching(areas)) {
        Clipper2Lib::PathsD paths;
        for (std::size_t k : group) paths.insert(paths.end(), areas[k].begin(), areas[k].end());
        if (paths.empty()) continue;
        Clipper2Lib::PolyTreeD tree;
        Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::NonZero, paths, {}, tree,
                               kDecimals);
        outerRings(tree, out, holes);
    }
    return out;
}

NearRing::NearRing(const Ring& ring, double band) : ring_(ring), band_(band) {
    const std::size_t n = ring.size();
    if (n < 3) return;
    double lo = 1e300, hi = -1e300, scale = 0;
    for (const Point& p : ring) {
        if (!std::isfinite(p.first) || !std::isfinite(p.second)) return;
        lo = std::min(lo, p.second);
        hi = std::max(hi, p.second);
        scale = std::max({scale, std::fabs(p.first), std::fabs(p.second)});
    }
    // No edge farther off in y than this comes within the band: the band and a rounding margin.
    reach_ = 2 * std::max(band, 0.0) + scale * 1e-9;
    double spans = 0;
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) spans += std::fabs(ring[i].second - ring[j].second) + 2 * reach_;
    // Rows at least as tall as an edge's mean span: the edges fill at most 3n places.
    y0_ = lo - reach_;
    rowHeight_ = std::max(spans, hi + reach_ - y0_) / static_cast<double>(n);
    if (!(rowHeight_ > 0) || !std::isfinite(rowHeight_)) return;
    rows_.resize(static_cast<std::size_t>((hi + reach_ - y0_) / rowHeight_) + 1);
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const double a = ring[i].second, b = ring[j].second;
        for (std::size_t r = row(std::min(a, b) - reach_), last = row(std::max(a, b) + reach_); r <= last; ++r)
            rows_[r].push_back(i);
    }
    indexed_ = true;
}

std::size_t NearRing::row(double y) const {
    const double r = std::floor((y - y0_) / rowHeight_);
    return static_cast<std::size_t>(std::clamp(r, 0.0, static_cast<double>(rows_.size() - 1)));
}

bool NearRing::holds(const Point& p) const {
    if (!indexed_ || !std::isfinite(p.first) || !std::isfinite(p.second))
        return AIGeom::insideOrNearEdge(ring_, p, band_);
    // The edges of the row are all that can come within the band of p or cross its line y;
    // each is measured as ringEdgeDistance and insideEvenOdd measure it.
    const std::vector<std::size_t>& edges = rows_[row(p.second)];
    const std::size_t n = ring_.size();
    if (band_ >= 0)
        for (std::size_t i : edges)
            if (AIGeom::pointSegment(p, ring_[i == 0 ? n - 1 : i - 1], ring_[i]) <= band_) return true;
    const double x = p.first, y = p.second;
    bool in = false;
    for (std::size_t i : edges) {
        const Point &a = ring_[i], &b = ring_[i == 0 ? n - 1 : i - 1];
        if ((a.second > y) != (b.second > y) &&
            x < a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second))
            in = !in;
    }
    return in;
}

} // namespace AIChannelReuse::detail
