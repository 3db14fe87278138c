// Shape objects to closed rings, and the small number and extent texts of the tool.

#include "board/board_shape.h"
#include "board/geom_basic.h"
#include "board/text.h"

#include <clipper2/clipper.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace AIBoardShapeTool {

using AIBoardDefinition::Pt;
using nlohmann::json;

namespace {

using AIGeom::kPi;


// Chords of an arc of radius r sweeping s radians, each within 0.01 mm of the arc.
int segments(double r, double sweep) {
    // A chord spanning angle s strays r(1 - cos(s/2)) from its arc, and solving that for 0.01
    // gives the step. For r = 10 it is about 0.0895 rad, so a full circle takes 71 chords. The max
    // keeps acos in its domain when r is below 0.005.
    double step = 2.0 * std::acos(std::max(1.0 - 0.01 / r, -1.0));
    double n = std::ceil(sweep / step);
    // Written as a negated test so that NaN is caught too. A huge radius makes the step 0 and n
    // infinite, which must be capped before the cast to int.
    if (!(n <= 720)) n = 720;
    if (n < 8) n = 8;
    return static_cast<int>(n);
}

// Appends points at rising angles, clockwise on screen as Y grows downward. n counts chords, so
// closingPoint gives n + 1 points; a full circle passes false because its last point would repeat
// the first.
void arc(Ring& out, double cx, double cy, double r, double a0Deg, double sweepDeg, int n, bool closingPoint) {
    int last = closingPoint ? n : n - 1;
    for (int i = 0; i <= last; ++i) {
        double a = AIGeom::radians(a0Deg + sweepDeg * i / n);
        out.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
}

// Positive when b turns from a towards rising angles, and zero when the two are parallel; the
// corner code relies on both the sign and the zero.
double cross(Pt a, Pt b) { return a.x * b.y - a.y * b.x; }
Pt sub(Pt a, Pt b) { return {a.x - b.x, a.y - b.y}; }
double len(Pt a) { return std::hypot(a.x, a.y); }

bool numbers(const json& v, size_t count, std::vector<double>& out) {
    if (!v.is_array() || v.size() != count) return false;
    out.assign(count, 0);
    for (size_t i = 0; i < count; ++i)
        if (!number(v[i], out[i])) return false;
    return true;
}

// Replaces each corner by an arc tangent to both of its edges. Corners are computed from the
// untouched input ring, so the result does not depend on which point comes first.
Ring fillet(const Ring& ring, double r) {
    size_t n = ring.size();
    if (n < 3) return ring;
    Ring out;
    for (size_t i = 0; i < n; ++i) {
        Pt a = ring[(i + n - 1) % n], p = ring[i], b = ring[(i + 1) % n];
        double lin = len(sub(p, a)), lout = len(sub(b, p));
        // A repeated point gives an edge of no length and no direction, so the point is kept as it
        // is instead of dividing by zero.
        if (lin < 1e-9 || lout < 1e-9) {
            out.push_back(p);
            continue;
        }
        Pt u{(p.x - a.x) / lin, (p.y - a.y) / lin};
        Pt v{(b.x - p.x) / lout, (b.y - p.y) / lout};
        double cr = cross(u, v);
        double theta = std::atan2(std::fabs(cr), u.x * v.x + u.y * v.y);
        // theta is the change of direction, 0 for straight on. Turns under about 3 degrees are
        // left alone, as are near reversals, where tan(theta / 2) would run off towards infinity.
        if (theta < 0.05235987755982988 || theta > 3.141591653589793) {
            out.push_back(p);
            continue;
        }
        // Each corner may use at most half of either edge, so neighbouring arcs cannot overlap.
        // For a right angle between edges of 10, t is 1: r = 2 cuts back 2, while r = 8 is held to
        // a cut and radius of 5.
        double half = std::min(lin, lout) / 2;
        double t = std::tan(theta / 2);
        double d = std::min(r * t, half);
        double radius = r * t <= half ? r : half / t;
        // The sign of the turn picks the side for the arc's centre and the sweep direction, so
        // inward and outward corners both work. Going (0, 0), (10, 0), (10, 10) with r = 2, the
        // arc starts at (8, 0), is centred on (8, 2) and ends at (10, 2).
        double s = cr > 0 ? 1.0 : -1.0;
        Pt tp{p.x - d * u.x, p.y - d * u.y};
        Pt c{tp.x + s * radius * -u.y, tp.y + s * radius * u.x};
        double phi = std::atan2(tp.y - c.y, tp.x - c.x);
        int segs = segments(radius, theta);
        for (int k = 0; k <= segs; ++k) {
            double ang = phi + s * theta * k / segs;
            out.push_back({c.x + radius * std::cos(ang), c.y + radius * std::sin(ang)});
        }
    }
    return out;
}

const char* kNoShape = "needs points_mm, rect_mm, circle_mm, polygon_mm, slot_mm or sector_mm";

// Declared ahead because unions and single shapes read each other recursively.
bool readRing(const json& shape, Ring& out, std::string& error, int depth);

bool readUnion(const json& pieces, Ring& out, std::string& error, int depth) {
    if (!pieces.is_array() || pieces.empty()) {
        error = "union must be an array of shape objects ({\"circle_mm\":[...]}, {\"rect_mm\":[...]}, ...)";
        return false;
    }
    // Checked before any piece is read, so deeply nested input cannot exhaust the stack.
    if (depth >= kMaxUnionDepth) {
        error = "unions nest more than " + std::to_string(kMaxUnionDepth) +
                " deep; list the shapes in one union instead";
        return false;
    }
    Clipper2Lib::PathsD subjects;
    for (size_t i = 0; i < pieces.size(); ++i) {
        Ring piece;
        std::string text;
        // A piece may itself be a union or carry its own corner keys, which are applied before
        // merging. A piece with under 3 points and no error text falls back to kNoShape.
        if (!pieces[i].is_object() || !readRing(pieces[i], piece, text, depth + 1) || piece.size() < 3) {
            error = "union piece " + std::to_string(i + 1) + ": " + (text.empty() ? kNoShape : text);
            return false;
        }
        Clipper2Lib::PathD path;
        path.reserve(piece.size());
        for (const Pt& p : piece) path.emplace_back(p.x, p.y);
        subjects.push_back(std::move(path));
    }
    // Coordinates are rounded to four decimals inside the clipper, so the merged points can differ
    // from the input by a fraction of 0.0001 mm.
    Clipper2Lib::ClipperD clipper(4);
    clipper.AddSubject(subjects);
    Clipper2Lib::PathsD result;
    clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::NonZero, result);
    int outer = 0;
    size_t outerIndex = 0;
    for (size_t i = 0; i < result.size(); ++i) {
        // Clipper gives outer boundaries a positive area and holes a negative one, so this counts
        // separate pieces. Two circles that do not meet give 2 and are refused below.
        if (result[i].size() >= 3 && Clipper2Lib::Area(result[i]) > 0) {
            ++outer;
            outerIndex = i;
        }
    }
    if (outer != 1) {
        error = "the union's shapes make " + std::to_string(outer) +
                " separate pieces; a board is one piece — make them overlap or touch";
        return false;
    }
    // With exactly one outer ring, a further path means an enclosed gap, which a single ring
    // cannot express.
    if (result.size() > 1) {
        error = "the union's shapes enclose a gap; describe a hole with add_cutout instead";
        return false;
    }
    for (const auto& p : result[outerIndex]) out.push_back({p.x, p.y});
    return true;
}

// Turns one shape object into a ring whose last point is not repeated. False with an empty error
// means no shape key was present, and callers use that to choose their own message.
bool readRing(const json& shape, Ring& out, std::string& error, int depth) {
    out.clear();
    if (!shape.is_object()) return false;
    // The order is the precedence: when an object has several shape keys, the first one listed
    // here is used.
    const char* keys[] = {"union", "points_mm", "rect_mm", "circle_mm", "polygon_mm", "slot_mm", "sector_mm"};
    std::string key;
    for (const char* k : keys)
        if (shape.contains(k)) {
            key = k;
            break;
        }
    if (key.empty()) return false;
    const json& v = shape[key];

    double radius = 0, chamfer = 0;
    bool radiusOk = true, chamferOk = true;
    if (shape.contains("corner_radius_mm")) radiusOk = number(shape["corner_radius_mm"], radius);
    if (shape.contains("chamfer_mm")) chamferOk = number(shape["chamfer_mm"], chamfer);
    // The corner values are read early but their errors are reported only on this call, so a
    // malformed shape is named before a malformed corner key.
    auto cornerKeys = [&]() {
        if (!radiusOk) {
            error = "corner_radius_mm must be a number";
            return false;
        }
        if (!chamferOk) {
            error = "chamfer_mm must be a number";
            return false;
        }
        return true;
    };

    std::vector<double> n;
    if (key == "union") {
        if (!readUnion(v, out, error, depth)) return false;
    } else if (key == "points_mm") {
        if (!v.is_array()) {
            error = "points_mm must be an array of [x, y]";
            return false;
        }
        // No minimum count is enforced here; outlineFrom and readUnion require 3 points
        // themselves.
        for (const json& e : v) {
            Pt p;
            if (!point(e, p)) {
                error = "every point in points_mm must be [x, y] in millimetres";
                out.clear();
                return false;
            }
            out.push_back(p);
        }
    } else if (key == "rect_mm") {
        if (!numbers(v, 4, n)) {
            error = "rect_mm must be [x0, y0, x1, y1] in millimetres";
            return false;
        }
        // The rectangle builds its own corners, so the values must be known to be numbers before
        // the branch uses them.
        if (!cornerKeys()) return false;
        // Opposite corners may come in either order; sorting them also fixes the direction of the
        // ring.
        double x0 = std::min(n[0], n[2]), x1 = std::max(n[0], n[2]);
        double y0 = std::min(n[1], n[3]), y1 = std::max(n[1], n[3]);
        // Half the shorter side is the most a corner can take: on a 20 x 10 rectangle a radius or
        // chamfer of 8 becomes 5.
        double h = std::min(x1 - x0, y1 - y0) / 2;
        if (chamfer > 0) {
            double c = std::min(chamfer, h);
            out = {{x0 + c, y0}, {x1 - c, y0}, {x1, y0 + c}, {x1, y1 - c},
                   {x1 - c, y1}, {x0 + c, y1}, {x0, y1 - c}, {x0, y0 + c}};
        } else {
            double r = std::min(std::max(radius, 0.0), h);
            if (r > 0) {
                int segs = segments(r, kPi / 2);
                // Four quarter arcs in the same direction as the plain rectangle; the straight
                // sides are simply the gaps between one arc's end and the next arc's start.
                arc(out, x1 - r, y0 + r, r, -90, 90, segs, true);
                arc(out, x1 - r, y1 - r, r, 0, 90, segs, true);
                arc(out, x0 + r, y1 - r, r, 90, 90, segs, true);
                arc(out, x0 + r, y0 + r, r, 180, 90, segs, true);
            } else {
                out = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
            }
        }
    } else if (key == "circle_mm") {
        if (!numbers(v, 3, n) || !(n[2] > 0)) {
            error = "circle_mm must be [cx, cy, diameter] in millimetres";
            return false;
        }
        double r = n[2] / 2;
        arc(out, n[0], n[1], r, 0, 360, segments(r, 2 * kPi), false);
    } else if (key == "polygon_mm") {
        bool ok = v.is_array() && v.size() >= 4;
        double cx = 0, cy = 0, d = 0, sides = 0, rot = 0;
        if (ok) ok = number(v[0], cx) && number(v[1], cy) && number(v[2], d) && number(v[3], sides);
        if (ok && v.size() >= 5) ok = number(v[4], rot);
        if (!ok || !(d > 0) || !(sides >= 3 && sides <= 64)) {
            error = "polygon_mm must be [cx, cy, corner_diameter, sides (3..64), rotation_deg]";
            return false;
        }
        int k = static_cast<int>(std::round(sides));
        for (int i = 0; i < k; ++i) {
            // The -90 puts the first corner at the top when the rotation is 0. Four sides of
            // corner diameter 10 around (0, 0) give (0, -5), (5, 0), (0, 5), (-5, 0).
            double a = AIGeom::radians((rot - 90) + 360.0 * i / k);
            out.push_back({cx + d / 2 * std::cos(a), cy + d / 2 * std::sin(a)});
        }
    } else if (key == "slot_mm") {
        if (!numbers(v, 5, n) || !(n[4] > 0)) {
            error = "slot_mm must be [x0, y0, x1, y1, width] — the two end centres and the width";
            return false;
        }
        double r = n[4] / 2;
        // The caps are half circles turned to the slot's axis, and the long sides are the joins
        // between them. For [0, 0, 10, 0, 4] the first runs (10, -2), (12, 0), (10, 2) and the
        // second (0, 2), (-2, 0), (0, -2).
        double a = AIGeom::degrees(std::atan2(n[3] - n[1], n[2] - n[0]));
        int segs = segments(r, kPi);
        arc(out, n[2], n[3], r, a - 90, 180, segs, true);
        arc(out, n[0], n[1], r, a + 90, 180, segs, true);
    } else {  // sector_mm
        if (!numbers(v, 5, n) || !(n[2] > 0)) {
            error = "sector_mm must be [cx, cy, radius, start_deg, end_deg] — angles from +X, 90 = +Y (down)";
            return false;
        }
        // An end at or before the start wraps round: 350 to 10 gives -340 and then 20 degrees, and
        // equal angles give a full 360.
        double w = n[4] - n[3];
        // Same as adding 360 until positive, without a loop that huge values would never end.
        if (w <= 0) {
            w = std::fmod(w, 360.0);
            if (w <= 0) w += 360;
        }
        w = std::min(w, 360.0);
        int segs = segments(n[2], AIGeom::radians(w));
        // A full turn is a plain circle, so it gets neither the centre point nor a repeated end
        // point.
        bool full = w >= 359.999999999;
        arc(out, n[0], n[1], n[2], n[3], w, segs, !full);
        if (!full) {
            out.push_back({n[0], n[1]});
            // At 180 degrees the centre lies on the straight line between the arc's ends and is
            // dropped as redundant. The filtered ring is used only if at least 3 points remain.
            if (w <= 180.000000001) {
                Ring kept;
                size_t m = out.size();
                for (size_t i = 0; i < m; ++i) {
                    Pt a = out[(i + m - 1) % m], p = out[i], b = out[(i + 1) % m];
                    if (std::fabs(cross(sub(p, a), sub(b, p))) > 1e-9) kept.push_back(p);
                }
                if (kept.size() > 2) out = std::move(kept);
            }
        }
    }

    // Corner treatment.
    if (!cornerKeys()) {
        out.clear();
        return false;
    }
    // Also reached by rectangles, whose ring is already built, hence the clear. Zero or negative
    // values count as not given.
    if (radius > 0 && chamfer > 0) {
        error = "give corner_radius_mm or chamfer_mm, not both";
        out.clear();
        return false;
    }
    // Its corners were treated above; going on would round or cut them a second time.
    if (key == "rect_mm") return true;
    if (radius > 0)
        out = fillet(out, radius);
    else if (chamfer > 0)
        out = chamferAll(out, chamfer);
    return true;
}

} // namespace

std::string mm(double v, int decimals) { return AIText::trimmed(v, decimals); }

// The limits start inverted, so the first point sets all four of them.
void Extent::add(Pt p) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
}

// An empty ring leaves the inverted limits in place, which is why extentOf tests for empty first.
Extent Extent::of(const Ring& ring) {
    Extent e;
    for (const Pt& p : ring) e.add(p);
    return e;
}

std::string Extent::size() const { return mm(maxX - minX, 2) + " x " + mm(maxY - minY, 2) + " mm"; }

std::string Extent::where() const {
    return "(" + mm((minX + maxX) / 2, 2) + ", " + mm((minY + maxY) / 2, 2) + ")";
}

std::string extentOf(const Ring& ring) { return ring.empty() ? "no outline" : Extent::of(ring).size(); }

json pointsJson(const Ring& ring) {
    json a = json::array();
    for (const Pt& p : ring) a.push_back(json::array({p.x, p.y}));
    return a;
}

// Stores the value before the finite check, so out may have changed even when the result is false.
bool number(const json& v, double& out) {
    if (!v.is_number()) return false;
    out = v.get<double>();
    return std::isfinite(out);
}

// Assigns out only after both coordinates pass, so a failure leaves the caller's point untouched.
bool point(const json& v, Pt& out) {
    if (!v.is_array() || v.size() != 2) return false;
    Pt p;
    if (!number(v[0], p.x) || !number(v[1], p.y)) return false;
    out = p;
    return true;
}

// Public entry at depth 0; on an exception the ring is cleared so that no partial shape is left
// behind.
bool ring(const json& shape, Ring& out, std::string& error) {
    error.clear();
    try {
        return readRing(shape, out, error, 0);
    } catch (const std::exception& e) {
        out.clear();
        error = std::string("the shape could not be read: ") + e.what();
        return false;
    }
}

bool outlineFrom(const json& shape, Ring& out, std::string& error) {
    error.clear();
    if (shape.is_object() && ring(shape, out, error) && out.size() >= 3) return true;
    // Covers the failures that carry no text of their own: no object, no shape key, or fewer than
    // 3 points.
    if (error.empty()) error = "needs points_mm, rect_mm, circle_mm, polygon_mm, sector_mm or union";
    return false;
}

// c is the length cut back along each edge, not the length of the new face: a corner at (10, 0) of
// a 10 mm square with c = 2 becomes (8, 0) and (10, 2).
Ring chamferAll(const Ring& ring, double c) {
    size_t n = ring.size();
    if (!(c > 0) || n < 3) return ring;
    Ring out;
    for (size_t i = 0; i < n; ++i) {
        Pt a = ring[(i + n - 1) % n], p = ring[i], b = ring[(i + 1) % n];
        double lin = len(sub(p, a)), lout = len(sub(b, p));
        // The cross product over both lengths is the sine of the turn, so nearly straight corners,
        // under about 3 degrees, keep their point, as do near reversals and repeated points.
        if (lin < 1e-9 || lout < 1e-9 ||
            std::fabs(cross(sub(p, a), sub(b, p))) / std::max(lin * lout, 1e-12) < 0.05233595624294383) {
            out.push_back(p);
            continue;
        }
        // Half of the shorter edge is the limit, so cuts from neighbouring corners can meet but
        // not cross.
        double d = std::min(std::min(lin, lout) / 2, c);
        out.push_back({p.x - d * (p.x - a.x) / lin, p.y - d * (p.y - a.y) / lin});
        out.push_back({p.x + d * (b.x - p.x) / lout, p.y + d * (b.y - p.y) / lout});
    }
    return out;
}

} // namespace AIBoardShapeTool
