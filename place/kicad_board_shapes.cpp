// Drawn shapes of the KiCad reader: the strokes of graphic items, arcs into chords, strokes
// joined into closed rings, and the copper of custom pads.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include <clipper2/clipper.h>

#include "board/board_definition.h"
#include "board/geom_basic.h"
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
            a.sweep = firstNumber(t, item, "angle") * AIGeom::kPi / 180;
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
    if (chains.size() > kMaxChains) {
        open = static_cast<int>(chains.size());
        return rings;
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
                               int& holes) {
    holes = 0;
    Clipper2Lib::PathsD areas;
    Stroke anchor;
    anchor.closed = anchor.filled = true;
    if (roundAnchor) circlePoints({0, 0}, width / 2, anchor.points);
    else anchor.points = {{-width / 2, -height / 2}, {width / 2, -height / 2}, {width / 2, height / 2}, {-width / 2, height / 2}};
    if (width > 0 && height > 0) areas = areaOf(anchor);
    for (std::uint32_t i = 0; i < primitives.count; ++i) {
        const SNode& c = t.child(primitives, i);
        Stroke s;
        if (!c.isList || !strokeOf(t, c, s)) continue;
        // A primitive circle of no width, or any primitive polygon, is filled.
        if (t.text(c) == "gr_circle" && !(s.width > 0)) s.filled = true;
        for (Clipper2Lib::PathD& p : areaOf(s)) areas.push_back(std::move(p));
    }
    if (areas.empty()) return {};
    Clipper2Lib::PolyTreeD tree;
    Clipper2Lib::BooleanOp(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::NonZero, areas, {}, tree, kDecimals);
    std::vector<Ring> out;
    outerRings(tree, out, holes);
    return out;
}

} // namespace AIChannelReuse::detail
