// Shape kernel: makers, boxes, exact core distances, point tests and pad copper shapes.

#include "board/geom.h"

#include "board/pcb_metrics.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace AIGeom {

// The literal is split because a hex escape takes every hex digit that follows, and the \"ed\" of
// \"edge\" would be read as part of it.
const std::string kEdgeNet = std::string("\x01") + "edge";
const std::string kKeepoutNet = std::string("\x01") + "keepout";

namespace {

// Rounding tolerance, applied to lengths in millimetres and also to the cross products in
// orient().
constexpr double kEps = 1e-12;

// The core of one shape, seen without copying: up to four segments and points held
// inline, or the polygon's own point list.
struct Core {
    // Core only points into the shape and its corner list, so the shape must outlive it and stay
    // unchanged.
    const Shape* shape = nullptr;
    int nseg = 0;
    int npts = 0;
    bool area = false;
    const Vec* poly = nullptr; // polygon points: segment i joins poly[i - 1] and poly[i % n]
    Vec sa[4], sb[4], pts[4];

    int segments() const { return poly ? npts : nseg; }
    void segment(int i, Vec& u, Vec& v) const {
        if (poly) {
            // Adding npts before the modulo keeps the index from going negative: with four
            // corners, segment 0 joins corner 3 to corner 0 and closes the ring.
            u = poly[(i + npts - 1) % npts];
            v = poly[i];
        } else {
            u = sa[i];
            v = sb[i];
        }
    }
    Vec point(int i) const { return poly ? poly[i] : pts[i]; }
};

// The axis is (cos, sin) of the angle. For 90 degrees it is (0, 1), and (2, 1) becomes (-1, 2).
Vec rotated(Vec axis, double u, double v) { return {u * axis.x - v * axis.y, u * axis.y + v * axis.x}; }

void rectCorners(const Shape& s, Vec k[4]) {
    const double hx = s.half.x, hy = s.half.y;
    // The corners go round the ring, so k[i] and k[i + 1] share a side. coreOf() depends on this
    // for its sides and midpoints.
    const double us[4] = {-hx, hx, hx, -hx}, vs[4] = {-hy, -hy, hy, hy};
    for (int i = 0; i < 4; ++i) {
        const Vec r = rotated(s.axis, us[i], vs[i]);
        k[i] = {s.centre.x + r.x, s.centre.y + r.y};
    }
}

Vec mid(Vec a, Vec b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

Core coreOf(const Shape& s) {
    Core c;
    c.shape = &s;
    switch (s.kind) {
    case Shape::Circle:
        c.nseg = 1;
        // A point is held as a segment of zero length, so the segment loop in coreDistance() needs
        // no special case for circles.
        c.sa[0] = c.sb[0] = s.a;
        c.npts = 1;
        c.pts[0] = s.a;
        break;
    case Shape::Capsule:
        c.nseg = 1;
        c.sa[0] = s.a;
        c.sb[0] = s.b;
        c.npts = 2;
        c.pts[0] = s.a;
        c.pts[1] = s.b;
        break;
    case Shape::Rect: {
        const double hx = s.half.x, hy = s.half.y;
        Vec k[4];
        rectCorners(s, k);
        // Rounding can use up the whole rectangle: a square with a corner radius of half its side
        // has only its centre left as core.
        if (hx <= 0 && hy <= 0) {
            c.nseg = 1;
            c.sa[0] = c.sb[0] = s.centre;
            c.npts = 1;
            c.pts[0] = s.centre;
        } else if (hx <= 0 || hy <= 0) {
            c.nseg = 1;
            // With one half extent gone, the core is a line between the midpoints of the two
            // collapsed ends. A 2 x 1 oval has half extents (0.5, 0), so its core runs from -0.5
            // to 0.5 along its axis.
            c.sa[0] = hx <= 0 ? mid(k[0], k[1]) : mid(k[0], k[3]);
            c.sb[0] = hx <= 0 ? mid(k[2], k[3]) : mid(k[1], k[2]);
            c.npts = 2;
            c.pts[0] = c.sa[0];
            c.pts[1] = c.sb[0];
        } else {
            c.nseg = 4;
            c.npts = 4;
            for (int i = 0; i < 4; ++i) {
                c.sa[i] = k[i];
                c.sb[i] = k[(i + 1) % 4];
                c.pts[i] = k[i];
            }
            c.area = true;
        }
        break;
    }
    case Shape::Polygon:
        if (!s.points.empty()) {
            c.poly = s.points.data();
            c.npts = static_cast<int>(s.points.size());
            // Fewer than three corners enclose nothing; such a polygon still counts through its
            // points and segments.
            c.area = c.npts >= 3;
        }
        break;
    default:
        break;
    }
    return c;
}

int orient(Vec u, Vec v, Vec w) {
    // Sign of the cross product: which side of the line u-v the point w is on, with 0 for
    // collinear within kEps.
    const double o = (v.x - u.x) * (w.y - u.y) - (w.x - u.x) * (v.y - u.y);
    return o > kEps ? 1 : (o < -kEps ? -1 : 0);
}

bool inWidenedBox(Vec w, Vec u, Vec v) {
    return w.x >= std::min(u.x, v.x) - kEps && w.x <= std::max(u.x, v.x) + kEps && w.y >= std::min(u.y, v.y) - kEps &&
           w.y <= std::max(u.y, v.y) + kEps;
}

// Squared distance of two segments; 0 when they cross or touch.
double segmentSegmentSq(Vec p1, Vec p2, Vec q1, Vec q2) {
    const int o1 = orient(p1, p2, q1), o2 = orient(p1, p2, q2);
    const int o3 = orient(q1, q2, p1), o4 = orient(q1, q2, p2);
    // Each segment has its ends strictly on opposite sides of the other, so they cross.
    if (o1 * o2 < 0 && o3 * o4 < 0) return 0;
    // A collinear end touches only if it also lies within the other segment's box; otherwise it is
    // merely on the same line.
    if ((o1 == 0 && inWidenedBox(q1, p1, p2)) || (o2 == 0 && inWidenedBox(q2, p1, p2)) ||
        (o3 == 0 && inWidenedBox(p1, q1, q2)) || (o4 == 0 && inWidenedBox(p2, q1, q2)))
        return 0;
    // Segments that do not meet are nearest at an end of one of them, so four point distances are
    // enough.
    return std::min(std::min(pointSegmentSq(p1, q1, q2), pointSegmentSq(p2, q1, q2)),
                    std::min(pointSegmentSq(q1, p1, p2), pointSegmentSq(q2, p1, p2)));
}

bool insideArea(const Shape& s, Vec p) {
    if (s.kind == Shape::Rect) {
        const double dx = p.x - s.centre.x, dy = p.y - s.centre.y;
        // Turns the offset back into the rectangle's own axes, where the test is a plain
        // comparison with the half extents. The border counts as inside.
        return std::fabs(dx * s.axis.x + dy * s.axis.y) <= s.half.x + kEps &&
               std::fabs(dy * s.axis.x - dx * s.axis.y) <= s.half.y + kEps;
    }
    const std::vector<Vec>& q = s.points;
    const std::size_t n = q.size();
    // The border is tested first, because an even-odd count is not dependable for a point lying on
    // an edge.
    for (std::size_t i = 0; i < n; ++i)
        if (pointSegmentSq(p, q[i], q[(i + 1) % n]) <= kEps * kEps) return true;
    return insideEvenOdd(q, p.x, p.y);
}

// Catches a shape lying wholly within another, where no edges meet. A 1 x 1 square centred in a 10
// x 10 one would otherwise measure 4.5 apart instead of 0.
bool anyPointInside(const Core& pointsOf, const Core& areaOf) {
    if (!areaOf.area) return false;
    for (int i = 0; i < pointsOf.npts; ++i)
        if (insideArea(*areaOf.shape, pointsOf.point(i))) return true;
    return false;
}

Shape blank(int kind, double r) {
    Shape s;
    s.kind = kind;
    s.radius = r;
    return s;
}

} // namespace

void Bounds::grow(double x, double y) {
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
}

void Bounds::grow(const Bounds& other) {
    // An empty box holds inverted extremes; growing by them would stretch this box over the whole
    // plane.
    if (other.empty()) return;
    grow(other.minX, other.minY);
    grow(other.maxX, other.maxY);
}

Bounds Bounds::inflated(double d) const {
    if (empty()) return *this;
    return {minX - d, minY - d, maxX + d, maxY + d};
}

Bounds Shape::bounds() const {
    Bounds box;
    switch (kind) {
    case Circle:
        box.grow(a.x, a.y);
        break;
    case Capsule:
        box.grow(a.x, a.y);
        box.grow(b.x, b.y);
        break;
    case Rect: {
        Vec k[4];
        rectCorners(*this, k);
        for (const Vec& v : k) box.grow(v.x, v.y);
        break;
    }
    case Polygon:
        for (const Vec& v : points) box.grow(v.x, v.y);
        break;
    default:
        break;
    }
    // The cases above box the core alone; the radius is added once here for every kind.
    return box.empty() ? box : box.inflated(radius);
}

Shape circle(Vec c, double r) {
    Shape s = blank(Shape::Circle, r);
    s.a = c;
    return s;
}

Shape capsule(Vec a, Vec b, double r) {
    Shape s = blank(Shape::Capsule, r);
    s.a = a;
    s.b = b;
    return s;
}

Shape rect(Vec centre, double width, double height, double angleDeg, double cornerRadius) {
    double r = std::max(cornerRadius, 0.0);
    // Limits the radius to half the shorter side, then takes it off the half extents, so the outer
    // size stays as asked. A 2 x 1 rectangle with radius 0.2 gets half extents (0.8, 0.3); with
    // radius 3 it gets 0.5 and (0.5, 0).
    r = std::max(std::min(r, std::min(width, height) / 2), 0.0);
    Shape s = blank(Shape::Rect, r);
    s.centre = centre;
    s.half = {std::max(width / 2 - r, 0.0), std::max(height / 2 - r, 0.0)};
    const double t = radians(angleDeg);
    double c = std::cos(t), n = std::sin(t);
    // The cosine of 90 degrees comes out near 6e-17, not 0; snapping keeps right-angle rotations
    // exact.
    if (std::fabs(c) < kEps) c = 0;
    if (std::fabs(n) < kEps) n = 0;
    s.axis = {c, n};
    return s;
}

Shape oval(Vec centre, double width, double height, double angleDeg) {
    return rect(centre, width, height, angleDeg, std::max(std::min(width, height) / 2, 0.0));
}

Shape polygon(std::vector<Vec> points, double r) {
    Shape s = blank(Shape::Polygon, r);
    s.points = std::move(points);
    return s;
}

double coreDistance(const Shape& s, const Shape& t) {
    const Core cs = coreOf(s), ct = coreOf(t);
    // Has to come before the edge loop, which sees only borders and would report a positive
    // distance for a contained shape.
    if (anyPointInside(cs, ct) || anyPointInside(ct, cs)) return 0;
    const int ns = cs.segments(), nt = ct.segments();
    if (ns == 0 || nt == 0) return 1e300;
    // Squared distances are compared throughout and the root is taken once at the end.
    double best = 1e300;
    for (int i = 0; i < ns; ++i) {
        Vec p1, p2;
        cs.segment(i, p1, p2);
        for (int j = 0; j < nt; ++j) {
            Vec q1, q2;
            ct.segment(j, q1, q2);
            const double d = segmentSegmentSq(p1, p2, q1, q2);
            if (d <= 0) return 0;
            best = std::min(best, d);
        }
    }
    return std::sqrt(best);
}

double pointCore(const Shape& s, Vec p) {
    switch (s.kind) {
    case Shape::Circle:
        return std::hypot(p.x - s.a.x, p.y - s.a.y);
    case Shape::Capsule:
        return pointSegment(p, s.a, s.b);
    case Shape::Rect: {
        const double dx = p.x - s.centre.x, dy = p.y - s.centre.y;
        // How far p lies beyond each pair of sides, negative when between them. For half extents
        // (2, 1) and a local offset of (5, 5) this gives 3 and 4, so the distance is 5.
        const double ex = std::fabs(dx * s.axis.x + dy * s.axis.y) - s.half.x;
        const double ey = std::fabs(dy * s.axis.x - dx * s.axis.y) - s.half.y;
        return std::hypot(std::max(ex, 0.0), std::max(ey, 0.0));
    }
    case Shape::Polygon: {
        const std::vector<Vec>& q = s.points;
        if (q.size() >= 3 && insideArea(s, p)) return 0;
        if (q.empty()) return 1e300;
        double best = 1e300;
        for (std::size_t i = 0; i < q.size(); ++i)
            best = std::min(best, pointSegmentSq(p, q[i], q[(i + 1) % q.size()]));
        return std::sqrt(best);
    }
    default:
        return 1e300;
    }
}

double distance(const Shape& s, const Shape& t) { return std::max(coreDistance(s, t) - s.radius - t.radius, 0.0); }

bool joined(const Shape& s, const Shape& t) {
    const double d = coreDistance(s, t);
    // Two circles of radius 0.5 with centres 1.0 apart only touch and stay apart; at 0.999999 they
    // overlap by a nanometre, more than kJoinDepth, and join.
    return d <= kEps || d < s.radius + t.radius - kJoinDepth;
}

bool contains(const Shape& s, Vec p) { return coreDistance(s, circle(p, 0)) <= s.radius + kEps; }

std::vector<std::string> padOwners(const AIPcbMetrics::Part& part) {
    std::vector<std::string> out;
    out.reserve(part.pads.size());
    std::map<std::string, int> seen;
    for (const AIPcbMetrics::Pad& pad : part.pads) {
        // Counts pads by name in part order: pads 1, 2, 2 of U1 give \"U1.1\", \"U1.2\" and
        // \"U1.2#2\". Reordering the pads would change who owns a repeated name.
        const int k = ++seen[pad.name];
        out.push_back(part.ref + "." + pad.name + (k >= 2 ? "#" + std::to_string(k) : ""));
    }
    return out;
}

std::vector<Shape> padShapes(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int layer) {
    double w = pad.width, h = pad.height;
    // The layer's own form where a pad stack gives it one, else the pad's.
    const AIPcbMetrics::Pad::LayerSize* own = AIPcbMetrics::layerEntry(pad, layer);
    if (own) {
        w = own->width;
        h = own->height;
        // An entry without a form only changes the size: w and h are already taken, while form,
        // roundness, polygons and offset then come from the pad.
        if (own->shape.empty()) own = nullptr;
    }
    const std::string& shape = own ? own->shape : pad.shape;
    const double roundness = own ? own->roundness : pad.roundness;
    const std::vector<AIPcbMetrics::Ring>& polygons = own ? own->polygons : pad.polygons;
    const double angle = part.rotation + pad.rotation;
    const double t = radians(angle);
    const Vec axis{std::cos(t), std::sin(t)};
    const AIPcbMetrics::Point pc = AIPcbMetrics::padCentre(part, pad);
    Vec c{pc.first, pc.second};
    if (own && (own->offsetX != 0 || own->offsetY != 0)) {
        // The offset is given in the pad's own axes, so it turns with part and pad before it moves
        // the centre.
        const Vec r = rotated(axis, own->offsetX, own->offsetY);
        c = {c.x + r.x, c.y + r.y};
    }
    if (shape == "circle") return {circle(c, w / 2)}; // its width is the diameter, whatever its height
    if (shape == "oval") return {oval(c, w, h, angle)};
    // Roundness is a fraction of the shorter side: 0.25 on a 2 x 1 pad gives a radius of 0.25.
    if (shape == "roundrect") return {rect(c, w, h, angle, std::min(w, h) * roundness)};
    if (shape == "custom" && !polygons.empty()) {
        std::vector<Shape> out;
        out.reserve(polygons.size());
        for (const AIPcbMetrics::Ring& ring : polygons) {
            std::vector<Vec> pts;
            pts.reserve(ring.size());
            for (const AIPcbMetrics::Point& q : ring) {
                const Vec r = rotated(axis, q.first, q.second);
                pts.push_back({c.x + r.x, c.y + r.y});
            }
            out.push_back(polygon(std::move(pts), 0));
        }
        return out;
    }
    // Plain rectangles, unknown forms and custom pads without polygons all end here, so the list
    // is never empty. padShape() relies on that when it takes the first element.
    return {rect(c, w, h, angle, 0)};
}

Bounds padExtent(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    Bounds b;
    AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
    // padOnLayer() is asked first, because padShapes() returns a shape for whatever layer it is
    // given.
    for (const AIPcbMetrics::Pad::LayerSize& l : pad.layerSizes)
        if (AIPcbMetrics::padOnLayer(part, pad, l.layer))
            for (const Shape& s : padShapes(part, pad, l.layer)) b.grow(s.bounds());
    return b;
}

Shape padShape(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, int layer) {
    // For a custom pad of several pieces this is only the first; padDistance() measures them all.
    return padShapes(part, pad, layer).front();
}

double padDistance(const AIPcbMetrics::Part& partA, const AIPcbMetrics::Pad& a, const AIPcbMetrics::Part& partB,
                   const AIPcbMetrics::Pad& b, int layer) {
    const std::vector<Shape> as = padShapes(partA, a, layer);
    const std::vector<Shape> bs = padShapes(partB, b, layer);
    double best = 1e300;
    for (const Shape& s : as)
        for (const Shape& t : bs) best = std::min(best, distance(s, t));
    return best;
}

} // namespace AIGeom
