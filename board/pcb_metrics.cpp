/*
 * Answers questions about placed parts: where pads lie on the board, how far apart they are,
 * whether courtyards clash, and what kind of part a reference, footprint name or pad pattern
 * points to. Local offsets are turned and moved into board coordinates first, and rings are
 * compared only there. Concave courtyards are cut into triangles so that one test for convex rings
 * serves them all. The inputs are left unchanged; results are returned, or written through
 * references by padBox.
 */
#include "board/pcb_metrics.h"

#include "board/geom_basic.h"
#include "board/pcb_metrics_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace AIPcbMetrics {

// The definition's own outline wins; next comes the board's edge polygon, then its bounding
// rectangle if that has a positive width and height. With none of them the copy goes back
// unchanged.
AIBoardDefinition::Definition withBoardEdge(const AIBoardDefinition::Definition& def, const Board& board) {
    AIBoardDefinition::Definition out = def;
    if (def.hasOutline && def.outline.size() >= 3) return out;
    AIBoardDefinition::Ring ring;
    if (board.edge.size() >= 3) {
        for (const Point& p : board.edge) ring.push_back({p.first, p.second});
    } else if (board.hasOutline && board.outlineMaxX > board.outlineMinX && board.outlineMaxY > board.outlineMinY) {
        ring = {{board.outlineMinX, board.outlineMinY}, {board.outlineMaxX, board.outlineMinY},
                {board.outlineMaxX, board.outlineMaxY}, {board.outlineMinX, board.outlineMaxY}};
    } else {
        return out;
    }
    out.outline = std::move(ring);
    out.hasOutline = true;
    // Reached only when the outline came from the board, so board cutouts are not added to a
    // definition that has its own outline. Rings of fewer than three points enclose nothing and
    // are passed over.
    if (out.cutouts.empty()) {
        for (const Cutout& c : board.cutouts) {
            if (c.ring.size() < 3) continue;
            AIBoardDefinition::Cutout cut;
            cut.id = c.name;
            for (const Point& p : c.ring) cut.ring.push_back({p.first, p.second});
            out.cutouts.push_back(std::move(cut));
        }
    }
    return out;
}

// The first net of that name wins, and an unknown name counts as signal. A reference is returned,
// so the fallback is static to outlive the call, and a caller must not keep the result past a
// change to nets.
const std::string& Board::netKind(const std::string& name) const {
    static const std::string kSignal = "signal";
    for (const Net& n : nets)
        if (n.name == name) return n.kind;
    return kSignal;
}

namespace detail {

namespace {

using AIGeom::orientation;

// The point lies outside the convex ring: its edge orientations take both signs.
bool outsideRing(Point p, const Ring& ring) { return !AIGeom::insideConvex(ring, p, 1e-12); }

// Turns (u, v) by the angle whose cosine is c and sine is s, then moves it to (ox, oy). A quarter
// turn, c = 0 and s = 1, takes (1, 0) to (ox, oy + 1).
Point turned(double ox, double oy, double u, double v, double c, double s) {
    return {ox + u * c - v * s, oy + u * s + v * c};
}

// Splits one board-placed ring into convex triangles; false when it cannot.
bool clipEars(Ring p, std::vector<Ring>& pieces) {
    // Corners lying on a line with their neighbours go first, since the ear test cannot accept
    // them. The search starts again after each removal because the neighbours have changed, and it
    // stops at three corners.
    bool removed = true;
    while (p.size() > 3 && removed) {
        removed = false;
        const std::size_t n = p.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point prev = p[(i + n - 1) % n], next = p[(i + 1) % n];
            if (std::fabs(orientation(prev, p[i], next)) < 1e-12) {
                p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
                break;
            }
        }
    }
    if (p.size() < 3) return false;
    // The ear test below takes a positive orientation as a convex corner, so a clockwise ring is
    // reversed.
    if (AIGeom::shoelaceSum(p) < 0) std::reverse(p.begin(), p.end());
    if (p.size() == 3) {
        pieces.push_back(p);
        return true;
    }
    // Each round cuts off one ear and shortens the ring by one corner, so a ring of six ends as
    // four triangles. A round that finds no ear gives up.
    while (true) {
        const std::size_t n = p.size();
        bool found = false;
        for (std::size_t j = 0; j < n && !found; ++j) {
            const std::size_t ip = (j + n - 1) % n, in = (j + 1) % n;
            const Point prev = p[ip], cur = p[j], next = p[in];
            if (!(orientation(prev, cur, next) > 1e-12)) continue;
            bool ear = true;
            // A corner inside the triangle or on its edge blocks the ear, hence the slightly
            // negative limits. The triangle's own three corners are passed over, as they would
            // always block it.
            for (std::size_t k = 0; k < n && ear; ++k) {
                if (k == ip || k == j || k == in) continue;
                if (orientation(prev, cur, p[k]) >= -1e-12 && orientation(cur, next, p[k]) >= -1e-12 &&
                    orientation(next, prev, p[k]) >= -1e-12)
                    ear = false;
            }
            if (!ear) continue;
            pieces.push_back({prev, cur, next});
            p.erase(p.begin() + static_cast<std::ptrdiff_t>(j));
            found = true;
        }
        if (!found) return false;
        if (p.size() == 3) {
            pieces.push_back(p);
            return true;
        }
    }
}

} // namespace

bool has(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

Point partPoint(const Part& part, double u, double v) {
    const double t = AIGeom::radiansShort(part.rotation);
    return turned(part.x, part.y, u, v, std::cos(t), std::sin(t));
}

double pointRingDistance(Point p, const Ring& ring) { return AIGeom::ringEdgeDistance(ring, p); }

// Separating-axis test for two convex rings: if along the normal of some edge their projections
// lie at least gap apart, they do not clash. The gap is measured along those normals, not from
// corner to corner. Concave rings have to be cut by courtyardPieces first.
bool convexClash(const Ring& a, const Ring& b, double gap) {
    if (a.empty() != b.empty()) return false;
    for (const Ring* ring : {&a, &b}) {
        const Ring& p = *ring;
        const std::size_t n = p.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point from = p[i], to = p[(i + 1) % n];
            const double dx = to.first - from.first, dy = to.second - from.second;
            const double len = std::hypot(dx, dy);
            if (len < 1e-12) continue;
            const double ax = -dy / len, ay = dx / len;
            double minA = 1e300, maxA = -1e300, minB = 1e300, maxB = -1e300;
            for (const Point& q : a) {
                const double d = q.first * ax + q.second * ay;
                minA = std::min(minA, d);
                maxA = std::max(maxA, d);
            }
            for (const Point& q : b) {
                const double d = q.first * ax + q.second * ay;
                minB = std::min(minB, d);
                maxB = std::max(maxB, d);
            }
            // A distance of exactly gap is no clash: with A ending at 1, B starting at 1.5 and gap
            // 0.5, 1.5 <= 1.5 + 1e-9 separates them, while gap 0.6 does not. The 1e-9 absorbs
            // rounding.
            if (maxA + gap <= minB + 1e-9 || maxB + gap <= minA + 1e-9) return false;
        }
    }
    return true;
}

std::vector<Ring> courtyardPieces(const Part& part) {
    if (part.courtyardPolygons.empty() || !part.hasCourtyard) return {courtyard(part)};
    const double t = AIGeom::radians(part.rotation);
    const double c = std::cos(t), s = std::sin(t);
    std::vector<Ring> pieces;
    for (const Ring& ring : part.courtyardPolygons) {
        Ring placed;
        placed.reserve(ring.size());
        for (const Point& q : ring) placed.push_back(turned(part.x, part.y, q.first, q.second, c, s));
        // One ring that cannot be cut discards the pieces gathered so far, and the courtyard
        // rectangle stands for the whole part.
        if (!clipEars(std::move(placed), pieces)) return {courtyard(part)};
    }
    return pieces;
}

// The result is the pad's width by height rectangle whatever its shape; padGap treats circles on
// its own.
Ring padPoly(const Part& part, const Pad& pad) {
    const Point c = padCentre(part, pad);
    const double phi = AIGeom::radians(part.rotation + pad.rotation);
    const double co = std::cos(phi), si = std::sin(phi);
    const double hw = pad.width / 2, hh = pad.height / 2;
    return {turned(c.first, c.second, -hw, -hh, co, si), turned(c.first, c.second, hw, -hh, co, si),
            turned(c.first, c.second, hw, hh, co, si), turned(c.first, c.second, -hw, hh, co, si)};
}

std::vector<Ring> padPieces(const Part& part) {
    std::vector<Ring> out;
    out.reserve(part.pads.size());
    for (const Pad& pad : part.pads) out.push_back(padPoly(part, pad));
    return out;
}

} // namespace detail

using namespace detail;

// Two frames are involved: dx and dy turn with the part alone, the shape offset with part and pad
// together. For a part at (10, 10) turned a quarter, dx = 1 gives (10, 11); with the pad turned
// another quarter, shapeDx = 1 moves that to (9, 11).
Point padCentre(const Part& part, const Pad& pad) {
    Point c = partPoint(part, pad.dx, pad.dy);
    if (pad.shapeDx != 0 || pad.shapeDy != 0) {
        const double phi = AIGeom::radiansShort(part.rotation + pad.rotation);
        const double co = std::cos(phi), si = std::sin(phi);
        c.first += pad.shapeDx * co - pad.shapeDy * si;
        c.second += pad.shapeDx * si + pad.shapeDy * co;
    }
    return c;
}

void padBox(const Part& part, const Pad& pad, double& minX, double& minY, double& maxX, double& maxY) {
    const Point c = padCentre(part, pad);
    const double phi = AIGeom::radians(part.rotation + pad.rotation);
    const double co = std::cos(phi), si = std::sin(phi);
    const double w = pad.width, h = pad.height;
    // Half the extent of the turned rectangle. A 2 by 1 pad at a quarter turn gives hx 0.5 and hy
    // 1; rounding to six decimals removes the tiny remainder that the cosine leaves there.
    const double hx = std::round(0.5 * (w * std::fabs(co) + h * std::fabs(si)) * 1e6) / 1e6;
    const double hy = std::round(0.5 * (w * std::fabs(si) + h * std::fabs(co)) * 1e6) / 1e6;
    minX = c.first - hx;
    maxX = c.first + hx;
    minY = c.second - hy;
    maxY = c.second + hy;
    // Polygon points can reach past the rectangle. They are relative to the pad centre and turn
    // with the pad, and they can only enlarge the box.
    for (const Ring& ring : pad.polygons)
        for (const Point& q : ring) {
            const double x = c.first + q.first * co - q.second * si;
            const double y = c.second + q.first * si + q.second * co;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
}

bool padOnLayer(const Part& part, const Pad& pad, int layer) {
    if (pad.throughHole) return true;
    const int side = pad.otherSide ? (part.layer == kBottomLayer ? kTopLayer : kBottomLayer) : part.layer;
    return layer == side;
}

namespace {

// The entry of the list for the layer: its own, else the last that covers it (an Inner one).
template <class Entry> const Entry* entryFor(const std::vector<Entry>& list, int layer) {
    // The loop runs to the end, so among repeated entries the last one counts. The pointer leads
    // into the list and is null when no entry covers the layer.
    const Entry *exact = nullptr, *inner = nullptr;
    for (const Entry& e : list)
        if (e.layer == layer)
            exact = &e;
        else if (entryOnLayer(e.layer, layer))
            inner = &e;
    return exact ? exact : inner;
}

} // namespace

const Pad::LayerSize* layerEntry(const Pad& pad, int layer) { return entryFor(pad.layerSizes, layer); }

// Compares the layer's entry with the pad's general shape. A difference in size is enough; an
// entry with an empty shape is judged by size alone.
bool ownLayerCopper(const Pad& pad, int layer) {
    const Pad::LayerSize* own = layerEntry(pad, layer);
    if (!own) return false;
    if (own->width != pad.width || own->height != pad.height) return true;
    return !own->shape.empty() && (own->shape != pad.shape || own->roundness != pad.roundness ||
                                   own->polygons != pad.polygons || own->offsetX != 0 || own->offsetY != 0);
}

double viaSize(const Board::Via& via, int layer) {
    const Board::Via::LayerSize* entry = entryFor(via.layerSizes, layer);
    return entry ? entry->size : via.size;
}

double viaLargest(const Board::Via& via) {
    double size = via.size;
    for (const Board::Via::LayerSize& l : via.layerSizes) size = std::max(size, l.size);
    return size;
}

// Without a courtyard the part's box stands in, already in board coordinates and so not turned.
// Courtyard corners are local to the part and have to be placed.
Ring courtyard(const Part& part) {
    if (!part.hasCourtyard)
        return {{part.minX, part.minY}, {part.maxX, part.minY}, {part.maxX, part.maxY}, {part.minX, part.maxY}};
    const double t = AIGeom::radians(part.rotation);
    const double c = std::cos(t), s = std::sin(t);
    const double x1 = part.courtyardX1, y1 = part.courtyardY1, x2 = part.courtyardX2, y2 = part.courtyardY2;
    return {turned(part.x, part.y, x1, y1, c, s), turned(part.x, part.y, x2, y1, c, s),
            turned(part.x, part.y, x2, y2, c, s), turned(part.x, part.y, x1, y2, c, s)};
}

bool courtyardsClash(const Part& a, const Part& b, double gap) {
    if (a.layer != b.layer) return false;
    // A cheap test on boxes widened by gap before the ring tests. It relies on the part boxes
    // enclosing the courtyards; a clash outside them would be dropped here.
    if (!(a.minX < b.maxX + gap && b.minX < a.maxX + gap && a.minY < b.maxY + gap && b.minY < a.maxY + gap))
        return false;
    if (a.courtyardPolygons.empty() && b.courtyardPolygons.empty())
        return convexClash(courtyard(a), courtyard(b), gap);
    const std::vector<Ring> pa = courtyardPieces(a), pb = courtyardPieces(b);
    for (const Ring& x : pa)
        for (const Ring& y : pb)
            if (convexClash(x, y, gap)) return true;
    return false;
}

// Clearance between two pads, 0 when they touch or overlap. Circles use width as the diameter:
// centres 3 apart with widths 1 and 2 leave 3 - 0.5 - 1 = 1.5. Other shapes are measured as their
// rectangles.
double padGap(const Part& partA, const Pad& padA, const Part& partB, const Pad& padB) {
    const bool roundA = padA.shape == "circle", roundB = padB.shape == "circle";
    const Point ca = padCentre(partA, padA), cb = padCentre(partB, padB);
    if (roundA && roundB)
        return std::max(std::hypot(ca.first - cb.first, ca.second - cb.second) - padA.width / 2 - padB.width / 2, 0.0);
    if (roundA || roundB) {
        const Point c = roundA ? ca : cb;
        const Ring ring = roundA ? padPoly(partB, padB) : padPoly(partA, padA);
        const double r = (roundA ? padA.width : padB.width) / 2;
        const double d = outsideRing(c, ring) ? pointRingDistance(c, ring) : 0;
        return std::max(d - r, 0.0);
    }
    const Ring ra = padPoly(partA, padA), rb = padPoly(partB, padB);
    // Two bars crossing like a plus have no corner inside each other, so the corner distances
    // below would stay above 0; the overlap test has to come first.
    if (convexClash(ra, rb, 1e-6)) return 0;
    double best = 1e300;
    // Between separate convex rings the shortest distance touches a corner of at least one, which
    // is why the corners of both are tried.
    for (const Point& p : ra) best = std::min(best, outsideRing(p, rb) ? pointRingDistance(p, rb) : 0.0);
    for (const Point& p : rb) best = std::min(best, outsideRing(p, ra) ? pointRingDistance(p, ra) : 0.0);
    return best;
}

// ---- classifiers -----------------------------------------------------------------

bool isCarrier(const Part& part) {
    if (part.pads.size() < 12) return false;
    double w, h;
    if (part.hasCourtyard) {
        w = part.courtyardX2 - part.courtyardX1;
        h = part.courtyardY2 - part.courtyardY1;
    } else {
        w = part.maxX - part.minX;
        h = part.maxY - part.minY;
    }
    if (w * h < 800 || std::min(w, h) < 20) return false;
    const double cx = (part.courtyardX1 + part.courtyardX2) / 2, cy = (part.courtyardY1 + part.courtyardY2) / 2;
    for (const Pad& pad : part.pads) {
        if (!pad.throughHole && !(pad.drill > 0)) return false;
        // Refuses a pad in the middle half of both width and height: in a 40 by 30 courtyard, one
        // closer than 10 and 7.5 to the centre. Rows along the edges pass.
        if (part.hasCourtyard && std::fabs(pad.dx - cx) < w / 4 && std::fabs(pad.dy - cy) < h / 4) return false;
    }
    return true;
}

namespace {

// Two or more distinct pins that carry a net or bear a number: a connector's pins, not the
// one pad (however many copies) of a mounting hole.
bool hasNumberedPins(const Part& part) {
    const std::string* first = nullptr;
    for (const Pad& pad : part.pads) {
        // all_of is true for an empty range, so an unnamed pad would count as numbered without the
        // first test.
        const bool numbered = !pad.name.empty() && std::all_of(pad.name.begin(), pad.name.end(), [](char c) {
            return AIText::isDigit(c);
        });
        if (pad.net.empty() && !numbered) continue;
        if (!first) first = &pad.name;
        else if (*first != pad.name) return true;
    }
    return false;
}

// The footprint names a mounting hole and the pads are not a connector's pins (a connector
// footprint may name the mounting holes of its shell).
bool namedMountingHole(const Part& part, const std::string& upperFootprint) {
    return (has(upperFootprint, "MOUNTINGHOLE") || has(upperFootprint, "MOUNTING_HOLE")) && !hasNumberedPins(part);
}

// The name's word `word` is `w`: itself, its plural, or `w` and digits alone (USB3, CONN5).
bool isWord(std::string_view word, std::string_view w) {
    if (word.substr(0, w.size()) != w) return false;
    const std::string_view rest = word.substr(w.size());
    return rest.empty() || rest == "S" || std::all_of(rest.begin(), rest.end(), AIText::isDigit);
}

// `word` is `w` joined behind letters, a name's compound of it (PINHEADER, DCJACK, MICROUSB).
bool compoundOf(std::string_view word, std::string_view w) {
    return word.size() > w.size() && word.substr(word.size() - w.size()) == w &&
           std::all_of(word.begin(), word.end() - static_cast<std::ptrdiff_t>(w.size()), AIText::isLetter);
}

bool anyWord(const std::vector<std::string>& words, const std::initializer_list<std::string_view>& list) {
    for (const std::string& w : words)
        for (std::string_view e : list)
            if (isWord(w, e)) return true;
    return false;
}

// A word is never a piece of another: not the "CONN" of ConnorWinfield nor the "USB" of a choke's
// 0603USB. Two words give way to what the name says beside them: a socket where the name names an
// IC package is the socket the package sits in (DIP-8_W7.62mm_Socket, PLCC84), and SMA beside a
// diode's word is the diode's package (D_SMA).
bool connectorName(const std::string& name) {
    static constexpr std::string_view kWords[] = {"CONN", "CONNECT", "CONNECTOR", "USB",           "USBC",   "HEADER",
                                                  "JST",  "MOLEX",   "JACK",      "TERMINALBLOCK", "SOCKET", "BARREL",
                                                  "RJ",   "BNC",     "SMA",       "UFL",           "IPEX"};
    static constexpr std::string_view kCompounds[] = {"HEADER", "SOCKET", "JACK", "USB"};
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"TERMINAL", "BLOCK"}, {"SCREW", "TERMINAL"}, {"U", "FL"}};
    const std::vector<std::string> words = AIText::nameWords(name);
    const bool package = anyWord(words, {"DIP", "SIP", "PLCC", "PGA", "LCC"});
    // D is compared whole, because isWord would also take D5.
    const bool diode = std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return w == "D" || w == "DO" || w == "TVS" || isWord(w, "DIODE");
    });
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        for (std::string_view c : kWords) {
            const bool compound = std::find(std::begin(kCompounds), std::end(kCompounds), c) != std::end(kCompounds);
            if (!isWord(w, c) && !(compound && compoundOf(w, c))) continue;
            // Drops only this match; another word of the name can still make it a connector.
            if ((c == "SOCKET" && package) || (c == "SMA" && diode)) continue;
            return true;
        }
        for (const auto& [first, second] : kPairs)
            if (i + 1 < words.size() && w == first && words[i + 1] == second) return true;
    }
    return false;
}

} // namespace

// The reference is tried first: J, J3, J_USB, P2, CN4 and whatever starts with CON or USB. P alone
// or CNT1 is left to the footprint name.
bool isConnector(const Part& part) {
    const std::string r = AIText::upper(part.ref);
    if (r == "J") return true;
    if (r.size() >= 2 && r[0] == 'J' && (AIText::isDigit(r[1]) || r[1] == '_')) return true;
    if (r.size() >= 2 && r[0] == 'P' && AIText::isDigit(r[1])) return true;
    if (r.rfind("CN", 0) == 0 && (r.size() == 2 || AIText::isDigit(r[2]))) return true;
    if (r.rfind("CON", 0) == 0 || r.rfind("USB", 0) == 0) return true;
    return connectorName(part.footprint);
}

bool isMechanicallyFixed(const Part& part) {
    static constexpr std::string_view kWords[] = {"ARDUINO",  "RPI_",     "RASPBERRY",       "PI_HAT",
                                                  "FEATHER",  "MIKROBUS", "BEAGLEBONE_CAPE", "SHIELD_"};
    const std::string f = AIText::upper(part.footprint);
    for (std::string_view w : kWords)
        if (has(f, w)) return true;
    return namedMountingHole(part, f);
}

bool isMountingHole(const Part& part) { return namedMountingHole(part, AIText::upper(part.footprint)); }

bool carriedBy(const Part& part, const Part& carrier) {
    // A part without pads has to be refused here, since the loop below would let it through. Both
    // parts must also be on the same side of the board.
    if (part.pads.empty() || part.pads.size() > carrier.pads.size() || (part.layer == kBottomLayer) != (carrier.layer == kBottomLayer))
        return false;
    constexpr double kTolerance = 0.25;
    for (const Pad& pad : part.pads) {
        // Each pad centre needs a carrier pad centre within the tolerance; several pads may match
        // the same one.
        const Point p = padCentre(part, pad);
        const bool onPad = std::any_of(carrier.pads.begin(), carrier.pads.end(), [&](const Pad& c) {
            const Point q = padCentre(carrier, c);
            return std::hypot(p.first - q.first, p.second - q.second) <= kTolerance;
        });
        if (!onPad) return false;
    }
    return true;
}

bool isLocked(const Part& part) { return (part.status & kStatusLocked) != 0; }

bool isEdgeMount(const Part& part) {
    // Connectors and carriers qualify whatever their footprint says; the words below serve the
    // remaining parts.
    if (isConnector(part) || isCarrier(part)) return true;
    static constexpr std::string_view kWords[] = {"ANGLED", "RIGHT_ANGLE", "RIGHTANGLE", "_RA_", "EDGE"};
    const std::string f = AIText::upper(part.footprint);
    for (std::string_view w : kWords)
        if (has(f, w)) return true;
    return false;
}

} // namespace AIPcbMetrics
