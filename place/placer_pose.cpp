// Part poses: the box at a rotation, setting a pose with the ratsnest following, courtyard
// corners, turning a part over, and whether a part must face up.

#include <cmath>
#include <cstddef>
#include <string_view>

#include "board/net_utils.h"
#include "place/order/place_order.h"
#include "place/placer.h"
#include "place/placer_detail.h"

namespace AIPcbPlacer {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Quarter turns of a rotation, nearest, in 0..3; 0 for a rotation that is not finite.
int quarterTurns(double deg) {
    // Converting NaN or infinity to int is undefined, so both are caught before the cast.
    if (!std::isfinite(deg)) return 0;
    int q = static_cast<int>(std::fmod(std::round(deg / 90), 4.0));
    // fmod keeps the sign: -90 gives -1, which becomes 3.
    return q < 0 ? q + 4 : q;
}

// Turns the ranges [x0, x1] x [y0, y1] by q quarter turns: (x, y) -> (-y, x) each.
void quarter(int q, double& x0, double& y0, double& x1, double& y1) {
    for (int i = 0; i < q; ++i) {
        // The upper y bound becomes the lower x bound, so minimum stays below maximum: [0, 4] x
        // [0, 1] turns into [-1, 0] x [0, 4]. Subtracting from 0.0 avoids a negative zero.
        const double nx0 = 0.0 - y1, nx1 = 0.0 - y0, ny0 = x0, ny1 = x1;
        x0 = nx0;
        x1 = nx1;
        y0 = ny0;
        y1 = ny1;
    }
}

// Rounds to six decimals, which removes the residue left by cos and sin at right angles, where
// cos(90 degrees) comes out near 6e-17.
double snap(double v) { return std::round(v * 1000000) / 1000000; }

// False for NaN and infinity as well, because the comparison with NaN fails.
bool onQuarter(double deg) { return std::fabs(deg - 90 * std::round(deg / 90)) <= 1e-6; }

// Bounds of the ranges [x0, x1] x [y0, y1] turned by `deg` about the origin.
void turnBounds(double deg, double& x0, double& y0, double& x1, double& y1) {
    const double t = deg * AIGeom::kPi / 180;
    const double c = std::cos(t), s = std::sin(t);
    // The corners are copied first because the same four variables take the result.
    const double us[2] = {x0, x1}, vs[2] = {y0, y1};
    x0 = y0 = 1e300;
    x1 = y1 = -1e300;
    for (double u : us)
        for (double v : vs) {
            x0 = std::fmin(x0, u * c - v * s);
            x1 = std::fmax(x1, u * c - v * s);
            y0 = std::fmin(y0, u * s + v * c);
            y1 = std::fmax(y1, u * s + v * c);
        }
}

// Unlike unary minus, this turns 0 into 0 and not into -0.
double negated(double v) { return 0.0 - v; }

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (contains(text, w)) return true;
    return false;
}

// Matches a word with no letter or digit on either side, so "led" is not found in "oled". The
// search resumes one character on, so a later separate "led" still counts. An empty word matches.
bool hasWholeWord(std::string_view text, std::string_view word) {
    if (word.empty()) return true;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool before = at == 0 || !AIText::isAlnum(text[at - 1]);
        const bool after = end == text.size() || !AIText::isAlnum(text[end]);
        if (before && after) return true;
    }
    return false;
}

// The board's rule areas of `part` (its footprint's, its netless pads' clearances), which the
// file gives on the board, taken from the part's pose to (x, y, rotation) as its pads are.
void moveAreas(Board& board, const Part& part, double x, double y, double rotation) {
    // The ring holds board coordinates, so it turns by the change in rotation. The part must still
    // have its old pose here.
    const double t = AIGeom::radiansShort(rotation - part.rotation);
    const double c = std::cos(t), s = std::sin(t);
    for (Board::Keepout& k : board.keepouts) {
        if (!AIPcbMetrics::ownArea(k, part)) continue;
        for (AIPcbMetrics::Point& p : k.ring) {
            const double u = p.first - part.x, v = p.second - part.y;
            p = {x + u * c - v * s, y + u * s + v * c};
        }
    }
}

// The copper layer a flip takes `layer` to on a board of `copperLayers`: the sides swapped, the
// board's inner layers in reverse order; an inner layer the board does not have stays.
int flippedLayer(int layer, int copperLayers) {
    if (layer == AIPcbMetrics::kTopLayer) return AIPcbMetrics::kBottomLayer;
    if (layer == AIPcbMetrics::kBottomLayer) return AIPcbMetrics::kTopLayer;
    // With four copper layers, inner layer 1 goes to 2 and 2 to 1; with six, 1 goes to 4.
    if (layer >= 1 && layer <= copperLayers - 2) return copperLayers - 1 - layer;
    return layer;
}

// The rule areas of `part` turned over with it, as flipSide turns its pads: mirrored across its
// own x axis, on the other side's layers.
void flipAreas(Board& board, const Part& part) {
    // A copy differing just in its side makes carriedArea mirror the area in place. The part
    // itself must not be flipped yet, or its own side would be the wrong start.
    Part turned = part;
    turned.layer =
        detail::sideOf(part) == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer;
    for (Board::Keepout& k : board.keepouts)
        if (AIPcbMetrics::ownArea(k, part)) k = detail::carriedArea(k, part, turned, board.copperLayers);
}

} // namespace

namespace detail {

// Gives the box relative to the part's origin at the wanted rotation. A courtyard is stored
// unturned and takes the full rotation; without one, the stored box already stands at
// part.rotation and takes the difference.
void turnedExtent(const Part& part, double rotation, double& minX, double& minY, double& maxX, double& maxY) {
    if (part.hasCourtyard) {
        const double t = rotation * kPi / 180;
        const double c = std::cos(t), s = std::sin(t);
        const double us[2] = {part.courtyardX1, part.courtyardX2}, vs[2] = {part.courtyardY1, part.courtyardY2};
        minX = minY = 1e300;
        maxX = maxY = -1e300;
        for (double u : us)
            for (double v : vs) {
                const double px = u * c - v * s, py = u * s + v * c;
                minX = std::fmin(minX, px);
                maxX = std::fmax(maxX, px);
                minY = std::fmin(minY, py);
                maxY = std::fmax(maxY, py);
            }
        minX = snap(minX);
        minY = snap(minY);
        maxX = snap(maxX);
        maxY = snap(maxY);
        return;
    }
    minX = part.minX - part.x;
    minY = part.minY - part.y;
    maxX = part.maxX - part.x;
    maxY = part.maxY - part.y;
    // Off the quarter turns the box is turned whole and bounded, so it still holds the part.
    if (std::isfinite(rotation) && std::isfinite(part.rotation) && !(onQuarter(rotation) && onQuarter(part.rotation))) {
        // A 2 x 2 box turned by 45 degrees gets bounds about 2.83 wide.
        turnBounds(rotation - part.rotation, minX, minY, maxX, maxY);
        return;
    }
    // Adding 4 keeps the count from going negative: from 270 to 0 is 0 - 3 + 4 = 1 quarter turn.
    quarter((quarterTurns(rotation) - quarterTurns(part.rotation) + 4) % 4, minX, minY, maxX, maxY);
}

void placeAt(Part& part, double x, double y, double rotation) {
    double x0, y0, x1, y1;
    // Must come before the fields are written, as turnedExtent reads the old origin, rotation and
    // box.
    turnedExtent(part, rotation, x0, y0, x1, y1);
    part.x = x;
    part.y = y;
    part.rotation = rotation;
    part.minX = x + x0;
    part.minY = y + y0;
    part.maxX = x + x1;
    part.maxY = y + y1;
}

// Also carries link ends and rule areas along. Both need the part's old pose, so the part itself
// is updated last.
void placeAt(Board& board, Part& part, double x, double y, double rotation) {
    const double dx = x - part.x, dy = y - part.y;
    for (AIPcbMetrics::Link& link : board.links) {
        if (link.fromRef == part.ref) {
            link.x1 += dx;
            link.y1 += dy;
        }
        // Not an else: a link may have both ends on this part.
        if (link.toRef == part.ref) {
            link.x2 += dx;
            link.y2 += dy;
        }
    }
    moveAreas(board, part, x, y, rotation);
    placeAt(part, x, y, rotation);
}

// Takes an area from one pose of a part to another: undo the old turn, mirror if the sides differ,
// apply the new turn and origin. Only the parts' origin, rotation and side matter.
Board::Keepout carriedArea(const Board::Keepout& area, const Part& from, const Part& to, int copperLayers) {
    Board::Keepout out = area;
    const bool flip = sideOf(from) != sideOf(to);
    const double tf = AIGeom::radiansShort(from.rotation), tt = AIGeom::radiansShort(to.rotation);
    const double cf = std::cos(tf), sf = std::sin(tf), ct = std::cos(tt), st = std::sin(tt);
    for (AIPcbMetrics::Point& p : out.ring) {
        const double dx = p.first - from.x, dy = p.second - from.y;
        // This is the inverse turn. With the part at (10, 10) turned 90, the board point (10, 12)
        // gives u = 2, w = 0.
        const double u = dx * cf + dy * sf, w = dy * cf - dx * sf, v = flip ? negated(w) : w;
        p = {to.x + u * ct - v * st, to.y + u * st + v * ct};
    }
    if (flip) out.layer = flippedLayer(area.layer, copperLayers);
    return out;
}

std::vector<AIBoardDefinition::Pt> cornersOf(const Part& part) {
    std::vector<AIBoardDefinition::Pt> out;
    for (const AIPcbMetrics::Point& p : AIPcbMetrics::courtyard(part)) out.push_back({p.first, p.second});
    return out;
}

} // namespace detail

// Mirrors the part across its own x axis; origin and rotation stay. Links, rule areas and inner
// copper layers need the board and are handled by the other overload.
void flipSide(Part& part) {
    const int q = quarterTurns(part.rotation);
    double x0 = part.minX - part.x, y0 = part.minY - part.y, x1 = part.maxX - part.x, y1 = part.maxY - part.y;
    // The box is turned back to the part's frame, mirrored there and turned again. At 90 degrees,
    // x -1..0 by y 0..4 becomes x 0..1 by y 0..4.
    quarter((4 - q) % 4, x0, y0, x1, y1);
    // Negation swaps the bounds, so the old upper one becomes the new lower one.
    const double m0 = negated(y1), m1 = negated(y0);
    y0 = m0;
    y1 = m1;
    quarter(q, x0, y0, x1, y1);
    part.minX = part.x + x0;
    part.minY = part.y + y0;
    part.maxX = part.x + x1;
    part.maxY = part.y + y1;

    for (AIPcbMetrics::Pad& pad : part.pads) {
        pad.dy = negated(pad.dy);
        pad.rotation = negated(pad.rotation);
        pad.shapeDy = negated(pad.shapeDy);
        for (AIPcbMetrics::Ring& ring : pad.polygons)
            for (AIPcbMetrics::Point& p : ring) p.second = negated(p.second);
        // A stack's front and back copper change sides with the pad.
        for (AIPcbMetrics::Pad::LayerSize& l : pad.layerSizes) {
            // Inner layers pass through unchanged here, since the part alone doesn't know the
            // board's layer count.
            l.layer = l.layer == AIPcbMetrics::kTopLayer      ? AIPcbMetrics::kBottomLayer
                      : l.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer
                                                              : l.layer;
            l.offsetY = negated(l.offsetY);
            for (AIPcbMetrics::Ring& ring : l.polygons)
                for (AIPcbMetrics::Point& p : ring) p.second = negated(p.second);
        }
    }
    for (AIPcbMetrics::Ring& ring : part.courtyardPolygons)
        for (AIPcbMetrics::Point& p : ring) p.second = negated(p.second);
    if (part.hasDrawing) {
        const double d0 = negated(part.drawingY2), d1 = negated(part.drawingY1);
        part.drawingY1 = d0;
        part.drawingY2 = d1;
    }
    if (part.hasCourtyard) {
        const double c0 = negated(part.courtyardY2), c1 = negated(part.courtyardY1);
        part.courtyardY1 = c0;
        part.courtyardY2 = c1;
        // Placing the part at its own pose rebuilds the box from the mirrored courtyard, replacing
        // the quarter-turn result above and holding at other angles too.
        detail::placeAt(part, part.x, part.y, part.rotation);
    }
    part.layer = part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer;
}

// Turns the part over and puts its link ends back on the same pads. The pad under an end has to be
// found before the flip, while the positions still agree; afterwards the nearest pad could be
// another one of the same net.
void flipSide(Board& board, Part& part) {
    struct End {
        std::size_t link;
        bool first;
        int pad;
    };
    // Looks just at pads of the link's net; -1 means the part has none, and the earlier pad wins a
    // tie.
    auto nearestPad = [&](const std::string& net, double x, double y) {
        int best = -1;
        double bestD = 0;
        for (std::size_t k = 0; k < part.pads.size(); ++k) {
            if (part.pads[k].net != net) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, part.pads[k]);
            const double d = std::hypot(c.first - x, c.second - y);
            if (best < 0 || d < bestD) {
                best = static_cast<int>(k);
                bestD = d;
            }
        }
        return best;
    };
    std::vector<End> ends;
    for (std::size_t i = 0; i < board.links.size(); ++i) {
        const AIPcbMetrics::Link& link = board.links[i];
        if (link.fromRef == part.ref) ends.push_back({i, true, nearestPad(link.net, link.x1, link.y1)});
        if (link.toRef == part.ref) ends.push_back({i, false, nearestPad(link.net, link.x2, link.y2)});
    }
    // Comes before the part's own flip because it reads the side the part is leaving.
    flipAreas(board, part);
    flipSide(part);
    // The board's inner layers turned over too: a stack's copper of an inner layer on its mirror.
    for (AIPcbMetrics::Pad& pad : part.pads)
        for (AIPcbMetrics::Pad::LayerSize& l : pad.layerSizes)
            if (l.layer >= 1 && l.layer <= 30) l.layer = flippedLayer(l.layer, board.copperLayers);
    for (const End& e : ends) {
        // An end without a matching pad keeps its position.
        if (e.pad < 0) continue;
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, part.pads[static_cast<std::size_t>(e.pad)]);
        AIPcbMetrics::Link& link = board.links[e.link];
        (e.first ? link.x1 : link.x2) = c.first;
        (e.first ? link.y1 : link.y2) = c.second;
    }
}

// Returns the reason a part has to stay on top, or an empty string if it may go underneath. The
// first matching test supplies the reason, and pads are tested before names.
std::string mustFaceUp(const Part& part) {
    for (const AIPcbMetrics::Pad& pad : part.pads)
        if (pad.throughHole || pad.drill > 0) return "through-hole";
    const std::string prefix = AIPlaceOrder::prefix(part.ref);
    const std::string text = AIText::lower(part.footprint + " " + part.value);
    // Keeps a chip that merely drives LEDs from counting as a light: U3 with value "led driver"
    // passes the plain "led" test below. The other tests ignore this flag.
    const bool driver = prefix == "U" || containsAny(text, {"driver", "controller"});
    if (prefix == "SW" || prefix == "S" || prefix == "BTN" || prefix == "KEY") return "pressed by the user";
    // These are substring tests on lower-cased footprint and value, so they match inside longer
    // names too.
    if (containsAny(text, {"sw_", "switch", "button", "tactile", "encoder", "potentiometer"}))
        return "pressed by the user";
    if (prefix == "LED" || prefix == "DS" ||
        containsAny(text, {"ws281", "sk681", "sk6805", "apa10", "sk98", "neopixel", "plcc4", "plcc-4"}) ||
        hasWholeWord(text, "rgb"))
        return "seen by the user";
    if (!driver && (hasWholeWord(text, "led") || contains(text, "led_"))) return "seen by the user";
    if (containsAny(text, {"display", "oled", "lcd", "7segment", "seven_segment"})) return "seen by the user";
    if (containsAny(text, {"usb", "hdmi", "jack", "sd_card", "microsd", "rj45", "barrel"}))
        return "a cable goes into it";
    return {};
}

} // namespace AIPcbPlacer
