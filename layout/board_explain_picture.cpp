// The area picture: one SVG document of a square of the board, drawn in painting order
// from the background up to the marks.

#include <cmath>
#include <initializer_list>

#include "board/pcb_metrics.h"
#include "board/text.h"
#include "layout/board_explain.h"

namespace AIPcbExplain {

namespace {

// Guards each element of the picture: a NaN or infinity written as text would not be a valid SVG
// number.
bool finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Board units are millimetres, so three decimals keep the picture's coordinates to a micrometre.
std::string num(double v) { return AIText::fixed(v, 3); }

// Appends the code point as UTF-8.
void putUtf8(std::string& out, unsigned cp) {
    // The lead byte carries the top bits and each following byte six more. U+00B0 becomes C2 B0,
    // and U+FFFD becomes EF BF BD.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Text content: "&", "<" and ">" escaped, characters XML forbids dropped (the library's
// pseudo-nets begin with a control byte), invalid UTF-8 replaced by U+FFFD.
std::string escaped(const std::string& s) {
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        unsigned cp = 0;
        std::size_t len = 0;
        // Sets the sequence length from the lead byte and keeps its payload bits. Stray
        // continuation bytes, C0, C1 and F5 to FF match no range and leave the length 0, which
        // marks them invalid.
        if (c < 0x80) cp = c, len = 1;
        else if (c >= 0xC2 && c <= 0xDF) cp = c & 0x1F, len = 2;
        else if (c >= 0xE0 && c <= 0xEF) cp = c & 0x0F, len = 3;
        else if (c >= 0xF0 && c <= 0xF4) cp = c & 0x07, len = 4;
        // A sequence cut off by the end of the string fails here, before the loop could read past
        // it.
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points above U+10FFFF are invalid too.
        if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            putUtf8(out, 0xFFFD);
            // Only one byte is skipped, so the bytes after a bad lead are examined afresh: C3 41
            // gives U+FFFD followed by "A".
            ++i;
            continue;
        }
        i += len;
        // Quotes pass through unchanged, so the result fits between tags but not inside the
        // single-quoted attributes used in this picture.
        if (cp == '&') out += "&amp;";
        else if (cp == '<') out += "&lt;";
        else if (cp == '>') out += "&gt;";
        else if ((cp < 0x20 && cp != 0x9 && cp != 0xA && cp != 0xD) || cp == 0xFFFE || cp == 0xFFFF) continue;
        else putUtf8(out, cp);
    }
    return out;
}

// Inner layers alternate between two inks by parity, so neighbouring inner layers differ in
// colour.
const char* layerInk(int layer) {
    if (layer == AIPcbMetrics::kTopLayer) return "#e0503c";
    if (layer == AIPcbMetrics::kBottomLayer) return "#4c8ff5";
    return layer % 2 != 0 ? "#f2c338" : "#58d68d";
}

// The final grey also serves connections from the board's ratsnest, whose cause is empty.
const char* causeInk(const std::string& cause) {
    if (cause == "congested") return "#ffb020";
    if (cause == "walled" || cause == "enclosed") return "#ff4d6d";
    if (cause == "existing") return "#c8a165";
    if (cause == "clearance") return "#ff00ff";
    if (cause == "time" || cause == "search" || cause == "blocked") return "#9b8cff";
    return "#dddddd";
}

// The points of a ring or polyline as "x,y x,y "; false when one is not finite.
template <class Ring> bool pointList(const Ring& ring, std::string& out) {
    // Clearing first lets callers reuse one buffer. After a false return it may hold part of a
    // list, so it must not be drawn.
    out.clear();
    for (const auto& p : ring) {
        const double x = AIGeom::xOf(p), y = AIGeom::yOf(p);
        if (!finite({x, y})) return false;
        out += num(x) + "," + num(y) + " ";
    }
    return true;
}

struct Square {
    double cx, cy, r;
    // `grow` widens the square on all sides, for items whose centre lies outside while their body
    // reaches in. The borders count as inside.
    bool holds(double x, double y, double grow) const {
        return x >= cx - r - grow && x <= cx + r + grow && y >= cy - r - grow && y <= cy + r + grow;
    }
};

} // namespace

std::string areaSvg(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                    const Report& report, double cx, double cy, double r, const std::vector<Mark>& marks) {
    // A radius that is zero, negative or not finite would give an unusable viewBox; a square of 1
    // mm is shown instead.
    if (!std::isfinite(r) || r <= 0) r = 0.5;
    if (!finite({cx, cy})) {
        // An unusable centre falls back to the middle of the report's bounds, then of the board's
        // outline, then to the origin. The min/max test rejects bounds still at their inverted
        // starting values.
        if (report.minX <= report.maxX && finite({report.minX, report.maxX, report.minY, report.maxY})) {
            cx = (report.minX + report.maxX) / 2;
            cy = (report.minY + report.maxY) / 2;
        } else if (board.hasOutline && finite({board.outlineMinX, board.outlineMaxX, board.outlineMinY,
                                               board.outlineMaxY})) {
            cx = (board.outlineMinX + board.outlineMaxX) / 2;
            cy = (board.outlineMinY + board.outlineMaxY) / 2;
        } else {
            cx = cy = 0;
        }
    }
    const Square sq{cx, cy, r};
    // The drawing unit for text and line widths is a sixtieth of the side, thus 20 pixels at any
    // zoom. With r = 15 it is 0.5 mm.
    const double u = 2 * r / 60;
    // The viewBox is in board millimetres, so coordinates are written unconverted; +Y points down
    // in both systems.
    const std::string X = num(cx - r), Y = num(cy - r), S = num(2 * r);

    std::string out = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='" + X + " " + Y + " " + S + " " + S +
                      "' width='1200' height='1200'>\n";
    out += "<rect x='" + X + "' y='" + Y + "' width='" + S + "' height='" + S + "' fill='#101318'/>\n";
    // One buffer shared by the outline, keepouts, zones and traces; each use refills it through
    // pointList.
    std::string pts;
    if (definition.hasOutline && definition.outline.size() >= 3 && pointList(definition.outline, pts))
        out += "<polygon points='" + pts + "' fill='#0e2a1c' stroke='#8fbf9a' stroke-width='" + num(0.15 * u) +
               "'/>\n";
    for (const auto& k : definition.keepouts)
        if (pointList(k.ring, pts))
            out += "<polygon points='" + pts + "' fill='#e0503c' fill-opacity='0.12' stroke='#e0503c' stroke-width='" +
                   num(0.1 * u) + "'/>\n";
    // Zones are not tested against the square, since a large one can cover it with all its corners
    // outside; the viewBox cuts off the surplus.
    for (const auto& z : board.zones) {
        if (z.outline.size() < 3 || !pointList(z.outline, pts)) continue;
        const std::string ink = layerInk(z.layer);
        out += "<polygon points='" + pts + "' fill='" + ink + "' fill-opacity='0.05' stroke='" + ink +
               "' stroke-dasharray='" + num(0.6 * u) + "' stroke-width='" + num(0.08 * u) + "'/>\n";
    }

    for (const PartInfo& p : report.parts) {
        if (!finite({p.x, p.y, p.rotation, p.width, p.height, p.boxMinX, p.boxMinY, p.boxMaxX, p.boxMaxY})) continue;
        // Growing by the larger side keeps a part whose centre is just outside but whose body
        // reaches into the picture.
        if (!sq.holds(p.x, p.y, std::max(p.width, p.height))) continue;
        const bool bottom = p.side == AIPcbMetrics::kBottomLayer;
        // Bottom parts are drawn fainter and dashed. For top parts the dash length is 0, which SVG
        // renders as a solid line.
        out += "<rect x='" + num(p.boxMinX) + "' y='" + num(p.boxMinY) + "' width='" + num(p.boxMaxX - p.boxMinX) +
               "' height='" + num(p.boxMaxY - p.boxMinY) + "' fill='none' stroke='#c8d2de' stroke-opacity='" +
               num(bottom ? 0.35 : 0.8) + "' stroke-dasharray='" + num(bottom ? 0.4 * u : 0) + "' stroke-width='" +
               num(0.08 * u) + "'/>\n";
        // The line from the centre shows the part's rotation; with Y down, positive angles turn
        // clockwise on screen. The added unit keeps it visible on tiny parts: 4 x 2 mm with u =
        // 0.5 gives 0.8 + 0.5 = 1.3 mm.
        const double theta = AIGeom::radians(p.rotation), len = 0.4 * std::min(p.width, p.height) + u;
        out += "<line x1='" + num(p.x) + "' y1='" + num(p.y) + "' x2='" + num(p.x + std::cos(theta) * len) +
               "' y2='" + num(p.y + std::sin(theta) * len) + "' stroke='#c8d2de' stroke-width='" + num(0.1 * u) +
               "'/>\n";
        out += "<text x='" + num(p.boxMinX) + "' y='" + num(p.boxMinY - 0.3 * u) + "' font-size='" + num(u) +
               "' font-family='monospace' fill='#dfe6ee'>" + escaped(p.ref) + " " +
               AIText::fixed(std::round(p.rotation), 0) + "°</text>\n";
    }

    for (const auto& t : board.traces) {
        if (t.points.size() < 2 || !pointList(t.points, pts) || !std::isfinite(t.width)) continue;
        bool near = false;
        for (const auto& q : t.points) near = near || sq.holds(AIGeom::xOf(q), AIGeom::yOf(q), 1);
        if (!near) continue;
        const std::string ink = layerInk(t.layer);
        // The drawn width is at least 0.05 mm so that very thin tracks stay visible, while the
        // label below gives the stored width.
        out += "<polyline points='" + pts + "' fill='none' stroke='" + ink +
               "' stroke-opacity='0.85' stroke-width='" + num(std::max(t.width, 0.05)) +
               "' stroke-linecap='round' stroke-linejoin='round'/>\n";
        // Index size / 2 is the second of two points and the third of five. The label is written
        // only if that point is inside the square itself.
        const auto& mid = t.points[t.points.size() / 2];
        if (sq.holds(AIGeom::xOf(mid), AIGeom::yOf(mid), 0))
            out += "<text x='" + num(AIGeom::xOf(mid)) + "' y='" + num(AIGeom::yOf(mid)) + "' font-size='" +
                   num(0.7 * u) + "' font-family='monospace' fill='" + ink + "'>" + escaped(t.net) + " " +
                   num(t.width) + "</text>\n";
    }

    for (const PartInfo& p : report.parts)
        for (const PadAt& pad : p.pads) {
            if (!finite({pad.x, pad.y, pad.w, pad.h, pad.rotation}) || !sq.holds(pad.x, pad.y, 1)) continue;
            // The rectangle is centred on the group's origin, so the rotation turns it about the
            // pad's own centre. Through-hole pads get their own colour, others the ink of the
            // part's side.
            out += "<g transform='translate(" + num(pad.x) + "," + num(pad.y) + ") rotate(" + num(pad.rotation) +
                   ")'><rect x='" + num(-pad.w / 2) + "' y='" + num(-pad.h / 2) + "' width='" + num(pad.w) +
                   "' height='" + num(pad.h) + "' fill='" + (pad.through ? "#d8b34a" : layerInk(p.side)) +
                   "' fill-opacity='0.8'/></g>\n";
            // Placed outside the rotated group, so the text stays upright whatever the pad's
            // angle.
            out += "<text x='" + num(pad.x) + "' y='" + num(pad.y) + "' font-size='" + num(0.55 * u) +
                   "' font-family='monospace' text-anchor='middle' fill='#ffffff'>" + escaped(pad.name) +
                   (pad.net.empty() ? "" : " " + escaped(pad.net)) + "</text>\n";
        }

    for (const auto& v : board.vias) {
        if (!finite({v.x, v.y, v.size, v.drill}) || !sq.holds(v.x, v.y, 1)) continue;
        // The hole is a second disc in the background colour, so it has to follow the copper disc.
        out += "<circle cx='" + num(v.x) + "' cy='" + num(v.y) + "' r='" + num(v.size / 2) +
               "' fill='#eeeeee'/><circle cx='" + num(v.x) + "' cy='" + num(v.y) + "' r='" + num(v.drill / 2) +
               "' fill='#101318'/>\n";
    }

    for (const Unrouted& c : report.unrouted) {
        if (!finite({c.ax, c.ay, c.bx, c.by})) continue;
        // One end inside the square is enough; the viewBox cuts the line where it leaves.
        if (!sq.holds(c.ax, c.ay, 0) && !sq.holds(c.bx, c.by, 0)) continue;
        const std::string ink = causeInk(c.cause);
        out += "<line x1='" + num(c.ax) + "' y1='" + num(c.ay) + "' x2='" + num(c.bx) + "' y2='" + num(c.by) +
               "' stroke='" + ink + "' stroke-width='" + num(0.12 * u) + "' stroke-dasharray='" + num(0.5 * u) +
               "'/>\n";
        // The ring keeps a connection visible when both ends coincide, as for a clearance failure
        // placed on a single point, where the line has no length.
        out += "<circle cx='" + num(c.ax) + "' cy='" + num(c.ay) + "' r='" + num(0.5 * u) + "' fill='none' stroke='" +
               ink + "' stroke-width='" + num(0.12 * u) + "'/>\n";
    }

    // Marks are drawn last so nothing covers them, and they are not tested against the square: one
    // outside it simply does not show.
    for (const Mark& m : marks) {
        if (!finite({m.x, m.y})) continue;
        out += "<circle cx='" + num(m.x) + "' cy='" + num(m.y) + "' r='" + num(1.2 * u) +
               "' fill='none' stroke='#ff2020' stroke-width='" + num(0.2 * u) + "'/>\n";
        out += "<text x='" + num(m.x + 1.4 * u) + "' y='" + num(m.y) + "' font-size='" + num(0.8 * u) +
               "' font-family='monospace' fill='#ff6060'>" + escaped(m.label) + "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

} // namespace AIPcbExplain
