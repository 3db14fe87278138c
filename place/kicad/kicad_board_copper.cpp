// Copper the KiCad reader finds drawn rather than laid: texts on copper layers as the box their
// glyphs stay inside, and lines, arcs, circles, rectangles, polygons and curves as strokes of
// their width.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse::detail {

namespace {

using AIPcbMetrics::Point;

// An atom `word` among the list's children, or a child list `(word yes)` / `(word)`.
bool flag(const Tree& t, const SNode& list, std::string_view word) {
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const SNode& c = t.child(list, i);
        if (t.text(c) != word) continue;
        if (!c.isList) return true;
        const std::string_view v = t.value(c, 0);
        return v.empty() || v == "yes" || v == "true";
    }
    return false;
}

// Advance units of one line: a character one, a tab four, a character beyond the two-byte
// range of UTF-8 (the wide scripts) two.
double lineUnits(std::string_view line) {
    double units = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte
        units += c == '\t' ? 4 : (c >= 0xE0 ? 2 : 1);
    }
    return units;
}

} // namespace

bool textBox(const Tree& t, const SNode& item, bool footprint, TextBox& out) {
    const std::string_view head = t.text(item);
    const std::string_view text = t.value(item, head == "gr_text" ? 0 : 1);
    if (text.empty() || flag(t, item, "hide")) return false;
    const SNode* effects = t.named(item, "effects");
    if (effects && flag(t, *effects, "hide")) return false;
    const SNode* font = effects ? t.named(*effects, "font") : nullptr;
    const SNode* size = font ? t.named(*font, "size") : nullptr;
    // The file gives the height first; a missing size is the editor's default of 1.524 mm.
    double h = size ? std::fabs(number(t.value(*size, 0))) : kTextDefaultMm;
    double w = size && size->count > 1 ? std::fabs(number(t.value(*size, 1))) : h;
    const SNode* thick = font ? t.named(*font, "thickness") : nullptr;
    double pen = thick ? std::fabs(number(t.value(*thick, 0))) : std::max(h, w) * kBoldPen;
    if (font && flag(t, *font, "bold")) pen = std::max(pen, std::max(h, w) * kBoldPen);
    if (!(h > 0) || !(w > 0)) return false;

    std::size_t lines = 1;
    double units = 0;
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        units = std::max(units, lineUnits(text.substr(from, nl == std::string_view::npos ? nl : nl - from)));
        if (nl == std::string_view::npos) break;
        ++lines;
        from = nl + 1;
    }
    const double length = units * w * kAdvance;
    const double block = static_cast<double>(lines - 1) * h * kLinePitch;

    // Along the text (u) and across it (v, down), about the anchor.
    bool left = false, right = false, top = false, bottom = false, mirror = false;
    if (const SNode* justify = effects ? t.named(*effects, "justify") : nullptr) {
        left = flag(t, *justify, "left");
        right = flag(t, *justify, "right");
        top = flag(t, *justify, "top");
        bottom = flag(t, *justify, "bottom");
        mirror = flag(t, *justify, "mirror");
    }
    double u0 = left ? 0 : (right ? -length : -length / 2), u1 = u0 + length;
    if (mirror) {
        const double m0 = -u1;
        u1 = -u0;
        u0 = m0;
    }
    // The first line's caps from the anchor, the block of lines by its justification.
    double v0 = top ? 0 : (bottom ? -h - block : -h / 2 - block / 2), v1 = v0 + h + block;
    v0 -= h * kGlyphReach;
    v1 += h * kGlyphReach;
    if (font && flag(t, *font, "italic")) {
        const double lean = (v1 - v0) * kItalicLean;
        u0 -= lean;
        u1 += lean;
    }
    // A text that keeps itself upright may turn half a turn about its anchor.
    if (footprint) {
        const double ru = std::max(-u0, u1), rv = std::max(-v0, v1);
        u0 = -ru, u1 = ru, v0 = -rv, v1 = rv;
    }
    double grow = pen / 2;
    if (const SNode* layer = t.named(item, "layer"); layer && flag(t, *layer, "knockout")) grow += h * kKnockout;
    out.corners = {{u0 - grow, v0 - grow}, {u1 + grow, v0 - grow}, {u1 + grow, v1 + grow}, {u0 - grow, v1 + grow}};
    out.variable = text.find("${") != std::string_view::npos;
    return true;
}

double penOf(const Tree& t, const SNode& item) {
    const SNode* stroke = t.named(item, "stroke");
    const SNode* width = t.named(stroke ? *stroke : item, "width");
    return width ? std::max(number(t.value(*width, 0)), 0.0) : 0;
}

bool textBoxRing(const Tree& t, const SNode& item, Stroke& out, double& arcBudget) {
    out = Stroke{};
    if (const SNode* pts = t.named(item, "pts")) {
        const PointList read = pointsOf(t, *pts, out.points, arcBudget);
        out.unread = read.unread;
        out.unreadArcs = read.unreadArcs;
        if (read.past) {
            out.points.clear();
            out.pastPoints = true;
            return false;
        }
    } else {
        const SNode* start = t.named(item, "start");
        const SNode* end = t.named(item, "end");
        if (!start || !end) return false;
        const double x0 = number(t.value(*start, 0)), y0 = number(t.value(*start, 1));
        const double x1 = number(t.value(*end, 0)), y1 = number(t.value(*end, 1));
        out.points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    out.closed = out.filled = true;
    out.width = penOf(t, item);
    return out.points.size() >= 3;
}

bool curveControls(const Tree& t, const SNode& item, std::array<Point, 4>& out, int& unread) {
    unread = 0;
    const SNode* pts = t.named(item, "pts");
    if (!pts) return false;
    std::vector<Point> c;
    double arcs = 0; // control points only: an arc among them is no point
    const PointList read = pointsOf(t, *pts, c, arcs);
    unread = read.unread + read.unreadArcs + (read.past ? 1 : 0);
    if (c.size() != 4) return false;
    // From the lesser end, so that a curve drawn either way round reads alike.
    if (c[3] < c[0] || (c[3] == c[0] && c[2] < c[1])) std::reverse(c.begin(), c.end());
    std::copy(c.begin(), c.end(), out.begin());
    return true;
}

void curveExtremes(const std::array<Point, 4>& c, std::vector<Point>& out) {
    out = {c[0], c[3]};
    // Where a coordinate's derivative, the quadratic a t^2 + b t + d over the control points,
    // is 0 inside the curve.
    auto at = [&](double s) {
        const double r = 1 - s, a = r * r * r, b = 3 * r * r * s, d = 3 * r * s * s, e = s * s * s;
        out.emplace_back(a * c[0].first + b * c[1].first + d * c[2].first + e * c[3].first,
                         a * c[0].second + b * c[1].second + d * c[2].second + e * c[3].second);
    };
    for (const bool y : {false, true}) {
        const auto v = [&](int k) { return y ? c[k].second : c[k].first; };
        const double a = -v(0) + 3 * v(1) - 3 * v(2) + v(3), b = 2 * (v(0) - 2 * v(1) + v(2)), d = v(1) - v(0);
        if (a == 0) {
            if (b != 0 && -d / b > 0 && -d / b < 1) at(-d / b);
            continue;
        }
        const double disc = b * b - 4 * a * d;
        if (disc < 0) continue;
        for (const double s : {(-b + std::sqrt(disc)) / (2 * a), (-b - std::sqrt(disc)) / (2 * a)})
            if (s > 0 && s < 1) at(s);
    }
}

bool curveStroke(const Tree& t, const SNode& item, Stroke& out, double& arcBudget) {
    std::array<Point, 4> c;
    if (!curveControls(t, item, c, out.unread)) return false;
    out.points.clear();
    // Control points past what a board can hold: the stroke is they, and left out as such.
    if (!withinBoard(std::vector<Point>(c.begin(), c.end()))) {
        out.points.assign(c.begin(), c.end());
        return true;
    }
    // A chord of a parameter step d strays at most d^2 / 8 times the second derivative, which
    // is at most 6 times the larger second difference of the control points: within the board
    // 2,913 chords at most.
    double bend = 0;
    for (int k = 0; k < 2; ++k)
        bend = std::max(bend, std::hypot(c[k + 2].first - 2 * c[k + 1].first + c[k].first,
                                         c[k + 2].second - 2 * c[k + 1].second + c[k].second));
    const double fine = std::max(1.0, std::ceil(std::sqrt(0.75 * bend / kChordMm)));
    double steps = fine;
    if (fine + 1 <= arcBudget) {
        arcBudget -= fine + 1;
    } else if (fine > kCoarseCurveChords) {
        steps = kCoarseCurveChords;
        out.coarse = true;
        out.stray = 0.75 * bend / (steps * steps);
    }
    const int n = static_cast<int>(steps);
    for (int k = 0; k <= n; ++k) {
        const double s = static_cast<double>(k) / n, r = 1 - s;
        const double a = r * r * r, b = 3 * r * r * s, d = 3 * r * s * s, e = s * s * s;
        out.points.emplace_back(a * c[0].first + b * c[1].first + d * c[2].first + e * c[3].first,
                                a * c[0].second + b * c[1].second + d * c[2].second + e * c[3].second);
    }
    return true;
}

} // namespace AIChannelReuse::detail
