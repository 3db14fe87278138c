// Named parts laid as one pattern (row, column, grid or arc) at one turn, each with its own
// small parts, slid in half-millimetre steps until every pose is legal.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"

namespace AIPlaceAlign {

using AIPcbMetrics::Part;

std::string mm(double value, int decimals) { return AIText::fixed(value, decimals); }

// fmod keeps the sign of its input, so -90 first comes out as -90 and then becomes 270. A result
// within 1e-6 of a full turn snaps to 0, so rounding noise cannot leave 359.9999999 beside 0 for
// what is the same turn.
double detail::normalise(double deg) {
    double r = std::fmod(deg, 360.0);
    if (r < 0) r += 360.0;
    if (r >= 360.0 - 1e-6) r = 0;
    return r;
}

// Each term is a cost weighed against a millimetre of wire. 100 mm of wire, 4 crossings, 1 link
// round a part, congestion 0.2 and 2 pins facing away give 100 + 10 + 3 + 5 + 3 = 121.
double detail::score(const AIPlaceSpot::Wiring& w) {
    return w.wireMm + 2.5 * w.crossings + 3 * w.linksRoundParts + 25 * w.congestion + 1.5 * w.pinsFacingAway;
}

// Measures the same refs on both boards, telling the meter of the move in between. The meter is
// left standing on the second board, so a caller that goes on using it must move it back, as
// arrangeOn does.
void detail::figures(AIPlaceSpot::detail::Meter& meter, const AIPcbMetrics::Board& from,
                     const AIPcbMetrics::Board& to, const std::set<std::string>& refs, AIPlaceSpot::Wiring& before,
                     AIPlaceSpot::Wiring& after) {
    before = meter.measureAgain(from, refs);
    meter.moved(to, refs);
    after = meter.measureAgain(to, refs);
}

namespace {

struct Slot {
    double x = 0;
    double y = 0;
    double rotation = 0;
};

// (x, y) turned by deg.
void turned(double deg, double x, double y, double& ox, double& oy) {
    const double r = AIGeom::radians(deg), c = std::cos(r), s = std::sin(r);
    ox = x * c - y * s;
    oy = x * s + y * c;
}

// Widens the extents along u and v by the part's outline rectangle turned by t about its
// origin and shifted by (dx, dy).
void extent(const Part& p, double dx, double dy, double t, double ux, double uy, double& u0, double& u1, double& v0,
            double& v1) {
    double x0, y0, x1, y1;
    // The courtyard corners may come in either order, hence the min and max. They are taken as
    // relative to the part's origin before any turn, because the caller's turn is applied to them
    // below.
    if (p.hasCourtyard) {
        x0 = std::min(p.courtyardX1, p.courtyardX2);
        x1 = std::max(p.courtyardX1, p.courtyardX2);
        y0 = std::min(p.courtyardY1, p.courtyardY2);
        y1 = std::max(p.courtyardY1, p.courtyardY2);
    } else {
        double w = p.maxX - p.minX, h = p.maxY - p.minY;
        // The box was measured with the part already turned. Nearer to 90 or 270 deg than to 0 or
        // 180, its width and height are swapped back to give the unturned size: a 4 x 1 box at 90
        // deg counts as 1 x 4.
        if (std::fabs(std::remainder(p.rotation, 180.0)) > 45) std::swap(w, h);
        x0 = -w / 2;
        x1 = w / 2;
        y0 = -h / 2;
        y1 = h / 2;
    }
    const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
    for (double x : xs)
        for (double y : ys) {
            double cx, cy;
            turned(t, x, y, cx, cy);
            cx += dx;
            cy += dy;
            // Projects the corner on the unit direction u and on its perpendicular (-uy, ux). The
            // running minima and maxima belong to the caller, so repeated calls build one extent
            // that covers several parts.
            const double along = cx * ux + cy * uy, across = -cx * uy + cy * ux;
            u0 = std::min(u0, along);
            u1 = std::max(u1, along);
            v0 = std::min(v0, across);
            v1 = std::max(v1, across);
        }
}

// Box gap of two parts: the distance between their boxes, 0 when they overlap.
double boxGap(const Part& a, const Part& b) {
    // On each axis this is the distance between centres less half the summed sizes, negative when
    // the boxes overlap on that axis. Two 2 mm wide boxes with centres 5 mm apart in x and level
    // in y give gx = 3 and a gap of 3.
    const double gx = std::fabs((a.minX + a.maxX) / 2 - (b.minX + b.maxX) / 2) - ((a.maxX - a.minX) + (b.maxX - b.minX)) / 2;
    const double gy = std::fabs((a.minY + a.maxY) / 2 - (b.minY + b.maxY) / 2) - ((a.maxY - a.minY) + (b.maxY - b.minY)) / 2;
    return std::hypot(std::max(gx, 0.0), std::max(gy, 0.0));
}

Result refusal(Result r, std::string text) {
    r.refused.push_back(std::move(text));
    return r;
}

} // namespace

// A companion is a part of two or three pads that shares a net with the closest member on its own
// layer. Each goes to one member at most, and a tie in distance goes to the member listed first.
// An empty movable set means no limit on which parts qualify.
std::map<std::string, std::vector<std::string>> companionsOf(const AIPcbMetrics::Board& board,
                                                             const std::vector<const Part*>& members,
                                                             const std::set<std::string>& movable) {
    std::map<std::string, std::vector<std::string>> out;
    std::set<std::string> memberRefs;
    for (const Part* m : members) memberRefs.insert(m->ref);
    for (const Part& c : board.parts) {
        if (c.graphic || memberRefs.count(c.ref) || c.pads.size() < 2 || c.pads.size() > 3) continue;
        if (!movable.empty() && !movable.count(c.ref)) continue;
        const Part* nearest = nullptr;
        double best = 0;
        for (const Part* m : members) {
            if (m->layer != c.layer) continue;
            const double g = boxGap(c, *m);
            if (!nearest || g < best) {
                nearest = m;
                best = g;
            }
        }
        // The limit is 3 mm between boxes. Only the closest member is considered: when it shares
        // no net with the part, a farther member that does share one is not tried.
        if (!nearest || best > 3.0) continue;
        bool shares = false;
        for (const AIPcbMetrics::Pad& cp : c.pads) {
            // Ground joins too many parts to show that two belong together, and pads without a net
            // would all match each other through the empty name.
            if (cp.net.empty() || board.netKind(cp.net) == "ground") continue;
            for (const AIPcbMetrics::Pad& mp : nearest->pads) shares = shares || mp.net == cp.net;
        }
        if (shares) out[nearest->ref].push_back(c.ref);
    }
    return out;
}

namespace {

using detail::normalise;

// A pattern being laid: its members in slot order, their turn, companions and slots.
struct Lay {
    // These point into the board's part list, so the board must outlive the Lay. The steps in
    // arrangeOn fill the fields in turn, each reading what earlier ones set.
    std::vector<const Part*> members;
    std::size_t n = 0;
    double t = 0;                                     // the members' common turn
    std::map<std::string, std::vector<Piece>> pieces; // companions by member, relative to it
    std::string shape;
    double a = 0; // the pattern's direction, deg
    // Unit vector along the direction a; the across direction is (-uy, ux). At a = 90 it is (0,
    // 1), so a row runs along y.
    double ux = 1, uy = 0;
    double cx = 0, cy = 0; // its centre
    double p = 0, q = 0;   // pitch along and across
    std::vector<Slot> slots;
    std::string d;                     // what it is, in words
    std::vector<const Part*> assigned; // slot i takes assigned[i]
};

// The named parts on the board, the missing ones refused.
std::vector<const Part*> namedParts(const AIPcbMetrics::Board& board, const std::vector<std::string>& refs,
                                    Result& result) {
    // Keeps the order in which the refs were given, which becomes the order of the pattern unless
    // the members are later sorted by designator or matched by position. A missing ref is refused
    // without stopping the rest.
    std::vector<const Part*> members;
    for (const std::string& r : refs) {
        const Part* found = nullptr;
        for (const Part& p : board.parts)
            if (p.ref == r) {
                found = &p;
                break;
            }
        if (found) members.push_back(found);
        else result.refused.push_back(r + ": not on this board");
    }
    return members;
}

// Why the members cannot be laid as the pattern asks; empty when they can.
std::string membersProblem(const std::vector<const Part*>& members, const Pattern& pattern) {
    if (members.empty()) return "none of the parts named is on this board";
    // With a centre given, a single part is accepted: every shape then has one slot to fill, and
    // the part is moved there.
    if (members.size() == 1 && !pattern.hasCentre)
        return "one part moves only to a centre_mm; a pattern needs two or more";
    for (const Part* m : members)
        if (m->layer != members.front()->layer)
            return m->ref + " is on the other side from " + members.front()->ref + "; a pattern is laid on one side";
    if (!std::isfinite(pattern.withinMm)) return "within_mm must be a finite number of mm";
    return {};
}

// Each member's companions as they stand about it, turned to the common turn.
void readPieces(const AIPcbMetrics::Board& board, const Pattern& pattern, Lay& l) {
    if (!pattern.companions) return;
    for (const auto& [memberRef, list] : companionsOf(board, l.members, pattern.movable)) {
        const Part* m = nullptr;
        for (const Part* p : l.members)
            if (p->ref == memberRef) m = p;
        for (const std::string& cref : list)
            for (const Part& c : board.parts)
                if (c.ref == cref) {
                    Piece piece;
                    piece.ref = cref;
                    // The offset is turned as if the member already stood at the common turn. For
                    // a member at 90 deg and a common turn of 0, a companion 2 mm along +x is
                    // turned by -90 and stored as (0, -2).
                    turned(l.t - m->rotation, c.x - m->x, c.y - m->y, piece.dx, piece.dy);
                    piece.rotation = normalise(c.rotation + l.t - m->rotation);
                    l.pieces[memberRef].push_back(piece);
                    break;
                }
    }
}

// The centre, and the shape and direction "auto" and "column" stand for.
void readShape(const Pattern& pattern, Lay& l) {
    double mx = 0, my = 0, lox = 1e300, hix = -1e300, loy = 1e300, hiy = -1e300;
    for (const Part* m : l.members) {
        mx += m->x;
        my += m->y;
        lox = std::min(lox, m->x);
        hix = std::max(hix, m->x);
        loy = std::min(loy, m->y);
        hiy = std::max(hiy, m->y);
    }
    mx /= static_cast<double>(l.n);
    my /= static_cast<double>(l.n);
    // Without a given centre the pattern is laid about the mean of the members' origins, so it
    // starts near where they stand.
    l.cx = pattern.hasCentre ? pattern.centreX : mx;
    l.cy = pattern.hasCentre ? pattern.centreY : my;
    l.shape = pattern.shape;
    l.a = pattern.angleDeg;
    if (l.shape == "auto") {
        // Up to six parts make a row, seven or more a grid. With no angle asked, a row turns
        // upright when the members are spread more in y than in x, which keeps the moves closer to
        // the present placement.
        l.shape = l.n > 6 ? "grid" : "row";
        if (l.shape == "row" && std::fabs(l.a) < 1e-9 && hiy - loy > hix - lox) l.a = 90;
    } else if (l.shape == "column") {
        l.shape = "row";
        // A column is a row with its direction turned by 90 deg, so the later steps have no column
        // case of their own.
        l.a += 90;
    }
    l.ux = std::cos(AIGeom::radians(l.a));
    l.uy = std::sin(AIGeom::radians(l.a));
}

// Pitches along and across: the asked ones, else the widest extent of a member with its
// companions plus the gap.
void readPitches(const AIPcbMetrics::Board& board, const Pattern& pattern, Lay& l) {
    // The extents start inside out, so the first corner sets all four.
    double u0 = 1e18, u1 = -1e18, v0 = 1e18, v1 = -1e18;
    for (const Part* m : l.members) {
        // Every member is measured about its own origin and all share one extent, so a single
        // pitch suits any neighbours in a row or grid. With u from -2 to 3 and a gap of 0.5 the
        // pitch is 5.5: one part ends at 3 and the next begins at 3.5.
        extent(*m, 0, 0, l.t, l.ux, l.uy, u0, u1, v0, v1);
        const auto it = l.pieces.find(m->ref);
        if (it == l.pieces.end()) continue;
        for (const Piece& piece : it->second)
            for (const Part& c : board.parts)
                if (c.ref == piece.ref) {
                    extent(c, piece.dx, piece.dy, piece.rotation, l.ux, l.uy, u0, u1, v0, v1);
                    break;
                }
    }
    // An asked pitch is taken as it is, even when it is smaller than the parts; overlapProblem
    // later refuses the pattern if that makes them clash.
    l.p = pattern.pitchMm > 0 ? pattern.pitchMm : (u1 - u0) + pattern.gapMm;
    l.q = pattern.rowPitchMm > 0 ? pattern.rowPitchMm : (v1 - v0) + pattern.gapMm;
}

void layRow(Lay& l, const std::string& aText) {
    for (std::size_t k = 0; k < l.n; ++k) {
        // Centres the row on (cx, cy): four parts at a pitch of 5 stand at -7.5, -2.5, 2.5 and 7.5
        // along it.
        const double s = l.p * (static_cast<double>(k) - static_cast<double>(l.n - 1) / 2);
        l.slots[k] = {l.cx + s * l.ux, l.cy + s * l.uy, l.t};
    }
    l.d = "a row of " + std::to_string(l.n) + " at " + aText + " deg, pitch " + mm(l.p, 2) + " mm";
}

// Columns as asked, else as many as make the grid about as wide as the board for its height.
void layGrid(const AIPcbMetrics::Board& board, const Pattern& pattern, Lay& l, const std::string& aText) {
    const std::size_t n = l.n;
    const double boardW = board.outlineMaxX - board.outlineMinX, boardH = board.outlineMaxY - board.outlineMinY;
    const double aspect = boardH > 0 ? boardW / boardH : 1;
    // Setting (cols * p) / (rows * q) equal to the aspect, with rows = n / cols, gives cols
    // squared = q * aspect * n / p. For 12 parts, p = 10, q = 5 and aspect 2 the root is 3.46,
    // hence 4 columns.
    double cols = pattern.cols >= 1 ? pattern.cols : std::ceil(std::sqrt(l.q * aspect * static_cast<double>(n) / l.p));
    // The negated test also catches NaN, which a negative board width would give through the
    // square root. At least one column is needed because c divides below.
    if (!(cols >= 1)) cols = 1;
    cols = std::min(cols, static_cast<double>(n));
    // Rows are rounded up: 10 parts in 4 columns take (10 + 3) / 4 = 3 rows, the last one holding
    // two.
    const std::size_t c = static_cast<std::size_t>(cols), r = (n + c - 1) / c;
    const bool snake = pattern.order != "position" && pattern.order != "designator";
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t row = k / c;
        std::size_t col = k % c;
        // Odd rows run backwards so that consecutive parts stay neighbours at the turn. With 4
        // columns, part 3 ends row 0 in column 3 and part 4 begins row 1 in column 3 too.
        if (snake && row % 2 == 1) col = c - 1 - col;
        const double along = l.p * (static_cast<double>(col) - static_cast<double>(c - 1) / 2);
        // Centring counts all r rows and c columns, so a short last row leaves its empty places at
        // one end and is not centred by itself.
        const double across = l.q * (static_cast<double>(row) - static_cast<double>(r - 1) / 2);
        l.slots[k] = {l.cx + along * l.ux - across * l.uy, l.cy + along * l.uy + across * l.ux, l.t};
    }
    l.d = "a grid " + std::to_string(r) + " x " + std::to_string(c) + " at " + aText + " deg, pitch " + mm(l.p, 2) +
          " x " + mm(l.q, 2) + " mm" + (snake ? ", snaking row to row" : "");
}

// A closed circle spreads the span over n steps, an open arc over n - 1.
void layArc(const Pattern& pattern, Lay& l, const std::string& aText) {
    const std::size_t n = l.n;
    double span = std::isnan(pattern.spanDeg) ? 360 : std::clamp(pattern.spanDeg, 1.0, 360.0);
    // Dividing a full circle by n - 1 would put the last part on the first. Four parts step by 90
    // deg over 360, but by 30 over an open 90, where both ends are filled. The floor of 1 keeps a
    // lone part from dividing by zero.
    const double step =
        span >= 359.999 ? span / static_cast<double>(n) : span / static_cast<double>(std::max<std::size_t>(n - 1, 1));
    double radius = pattern.radiusMm;
    // The pitch is the straight distance between neighbours, a chord of 2 * radius * sin(step /
    // 2). Six parts on a full circle step by 60 deg, and since sin 30 is 0.5 the radius equals the
    // pitch. A lone part with no asked radius sits on the centre.
    if (!(radius > 0)) radius = n == 1 ? 0 : l.p / (2 * std::sin(AIGeom::radians(step / 2)));
    for (std::size_t k = 0; k < n; ++k) {
        // The direction a is the angle at which the arc starts, and each part gains the same turn
        // as its place on the arc, so all of them face the centre alike.
        const double turn = step * static_cast<double>(k), th = AIGeom::radians(l.a + turn);
        l.slots[k] = {l.cx + radius * std::cos(th), l.cy + radius * std::sin(th), normalise(l.t + turn)};
    }
    l.d = "an arc of " + std::to_string(n) + ", radius " + mm(radius, 2) + " mm, " + mm(span, 0) + " deg from " +
          aText + " deg, each turned along it";
}

// The slots of the shape and its words; a refusal text when the pitch or shape will not do.
std::string laySlots(const AIPcbMetrics::Board& board, const Pattern& pattern, Lay& l) {
    const std::string aText = mm(normalise(l.a), 0);
    l.slots.assign(l.n, Slot{});
    // The row pitch matters beyond grids: assignSlots divides by it when ordering by position, so
    // a zero there would spoil the sort keys. An arc skips that ordering and needs only the pitch
    // along.
    const bool needsRows = l.shape == "grid" || (pattern.order == "position" && l.shape != "arc");
    if (l.shape == "row" || l.shape == "grid" || l.shape == "arc") {
        if (!(l.p > 0) || !std::isfinite(l.p) || (needsRows && (!(l.q > 0) || !std::isfinite(l.q))))
            return "the pitch worked out for these parts is not above 0 mm; give pitch_mm and row_pitch_mm";
    }
    if (l.shape == "row")
        layRow(l, aText);
    else if (l.shape == "grid")
        layGrid(board, pattern, l, aText);
    else if (l.shape == "arc")
        layArc(pattern, l, aText);
    else
        return "shape is row, column, grid, arc or auto";
    return {};
}

// By position, slots and members are matched row by row, then along the row.
void assignSlots(const Pattern& pattern, Lay& l) {
    l.assigned = l.members;
    // Otherwise slot i takes member i, in the order the list already has. An arc keeps that order
    // as well, since rows and columns mean nothing on it.
    if (pattern.order != "position" || l.shape == "arc") return;
    // The key is the row, found by rounding the distance across in row pitches, and then the
    // distance along. The rounding puts members that are slightly out of line into one row, so
    // they are compared by their place along it.
    const auto key = [&](double x, double y) {
        return std::pair<double, double>{std::round((-l.uy * x + l.ux * y) / l.q), l.ux * x + l.uy * y};
    };
    std::vector<std::size_t> slotOrder(l.n), memberOrder(l.n);
    for (std::size_t k = 0; k < l.n; ++k) slotOrder[k] = memberOrder[k] = k;
    std::stable_sort(slotOrder.begin(), slotOrder.end(), [&](std::size_t i, std::size_t j) {
        return key(l.slots[i].x, l.slots[i].y) < key(l.slots[j].x, l.slots[j].y);
    });
    std::stable_sort(memberOrder.begin(), memberOrder.end(), [&](std::size_t i, std::size_t j) {
        return key(l.members[i]->x, l.members[i]->y) < key(l.members[j]->x, l.members[j]->y);
    });
    // The k-th slot in reading order gets the k-th member in reading order, so members keep their
    // relative places and cross over less on the way.
    for (std::size_t k = 0; k < l.n; ++k) l.assigned[slotOrder[k]] = l.members[memberOrder[k]];
}

// The moves of every member and companion with the pattern shifted by (ox, oy).
std::vector<AIPcbPlacer::Move> movesAt(const Lay& l, double ox, double oy) {
    std::vector<AIPcbPlacer::Move> moves;
    for (std::size_t i = 0; i < l.n; ++i) {
        const Slot& s = l.slots[i];
        AIPcbPlacer::Move m;
        m.ref = l.assigned[i]->ref;
        m.x = s.x + ox;
        m.y = s.y + oy;
        m.rotation = s.rotation;
        // The companions follow their member in the list and are looked up by its ref, so they
        // stay with it whichever slot it was given.
        m.reason = l.d + ": " + std::to_string(i + 1) + " of " + std::to_string(l.n);
        moves.push_back(m);
        const auto it = l.pieces.find(l.assigned[i]->ref);
        if (it == l.pieces.end()) continue;
        for (const Piece& piece : it->second) {
            double px, py;
            // In a row or grid every slot has the common turn, so this turns by 0. On an arc the
            // companion swings round with its member: at a slot 90 deg further on, an offset of
            // (2, 0) becomes (0, 2).
            turned(s.rotation - l.t, piece.dx, piece.dy, px, py);
            AIPcbPlacer::Move c;
            c.ref = piece.ref;
            c.x = s.x + px + ox;
            c.y = s.y + py + oy;
            c.rotation = normalise(piece.rotation + s.rotation - l.t);
            c.reason = "goes with " + l.assigned[i]->ref + ", as it stood beside it";
            moves.push_back(c);
        }
    }
    return moves;
}

// Two of the pattern's parts whose courtyards clash where it is laid; empty when none do.
std::string overlapProblem(const AIPcbMetrics::Board& board, const std::vector<AIPcbPlacer::Move>& atCentre,
                           const std::string& d) {
    // One check at the unshifted place is enough, because every later shift moves all the parts
    // alike and leaves their relative poses unchanged.
    const AIPcbMetrics::Board laid = AIPcbPlacer::applyMoves(board, atCentre);
    std::vector<const Part*> moved;
    for (const AIPcbPlacer::Move& m : atCentre)
        for (const Part& part : laid.parts)
            if (part.ref == m.ref) {
                // These pointers refer to the local board above, which must stay alive for the
                // pair test.
                moved.push_back(&part);
                break;
            }
    for (std::size_t i = 0; i < moved.size(); ++i)
        for (std::size_t j = i + 1; j < moved.size(); ++j)
            if (moved[i]->layer == moved[j]->layer && AIPcbMetrics::courtyardsClash(*moved[i], *moved[j], 0))
                return moved[i]->ref + " and " + moved[j]->ref + " would overlap in " + d +
                       ": the pitch is less than they need";
    return {};
}

// The nearest shift in rings of half-millimetre steps at which every move is legal, on a
// board where the pattern's own parts stand far off; a refusal text when none is.
std::string findRoom(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                     const Pattern& pattern, const Lay& l, const std::vector<AIPcbPlacer::Move>& atCentre,
                     std::vector<AIPcbPlacer::Move>& chosen) {
    // The pattern's own parts are moved far away, 100 mm from one another, so that the places they
    // are about to leave do not count as occupied.
    std::vector<AIPcbPlacer::Move> parking = atCentre;
    for (std::size_t i = 0; i < parking.size(); ++i) {
        parking[i].x = 100000 + 100.0 * static_cast<double>(i);
        parking[i].y = 100000;
        parking[i].side = -1;
    }
    // Each move is tried alone against this board, where its siblings are parked. Clashes within
    // the pattern therefore go unseen here, and overlapProblem has to run first.
    const AIPcbMetrics::Board test = AIPcbPlacer::applyMoves(board, parking);
    // Offsets stay within the board's diagonal (100 mm without an outline box).
    const double diagonal = std::hypot(board.outlineMaxX - board.outlineMinX, board.outlineMaxY - board.outlineMinY);
    const double reach = std::min(pattern.withinMm, diagonal > 0 ? diagonal : 100.0);
    // Two rings per millimetre of reach, so 3 mm gives 6. A given centre allows ring 0 only: the
    // pattern goes exactly there or is refused.
    const long long rings = pattern.hasCentre || !(reach > 0) ? 0 : static_cast<long long>(std::ceil(2 * reach));
    std::string firstProblem;
    for (long long k = 0; k <= rings; ++k)
        for (long long i = -k; i <= k; ++i)
            for (long long j = -k; j <= k; ++j) {
                // Keeps only the rim of the square, as smaller rings have already tried the
                // inside. Ring 1 has 8 offsets, ring 2 has 16. Nearness goes by the larger of the
                // two axis steps, not by straight distance.
                if (std::max(i < 0 ? -i : i, j < 0 ? -j : j) != k) continue;
                std::vector<AIPcbPlacer::Move> moves =
                    movesAt(l, 0.5 * static_cast<double>(i), 0.5 * static_cast<double>(j));
                bool legal = true;
                for (const AIPcbPlacer::Move& m : moves) {
                    const std::string problem = AIPcbPlacer::moveProblem(test, definition, m);
                    if (problem.empty()) continue;
                    // Ring 0 comes first, so the problem kept is the one met at the wanted place,
                    // which tells the user more than one from the edge of the search.
                    if (firstProblem.empty()) firstProblem = problem;
                    legal = false;
                    break;
                }
                if (legal) {
                    chosen = std::move(moves);
                    return {};
                }
            }
    return "no room for " + l.d + " within " + mm(pattern.withinMm, 0) +
           " mm of where the parts stand: " + firstProblem;
}

} // namespace

// The meter must stand on this board at the start and is back on it at the end; a refusal returns
// before the meter is touched. The steps have a fixed order: companions need the common turn,
// pitches need companions and direction, slots need pitches, and ordering by position needs the
// slots.
Result detail::arrangeOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                         const AIPcbRules::Rules& rules, const std::vector<std::string>& refs, const Pattern& pattern,
                         AIPlaceSpot::detail::Meter& meter) {
    (void)rules;
    Result result;
    Lay l;
    l.members = namedParts(board, refs, result);
    if (const std::string problem = membersProblem(l.members, pattern); !problem.empty())
        return refusal(result, problem);
    if (pattern.order == "designator")
        std::stable_sort(l.members.begin(), l.members.end(),
                         [](const Part* a, const Part* b) { return designatorLess(a->ref, b->ref); });
    l.n = l.members.size();
    // A rotation that is not finite means none was asked, and the turn is then worked out from the
    // members.
    l.t = std::isfinite(pattern.rotationDeg) ? normalise(pattern.rotationDeg) : commonTurn(l.members);
    readPieces(board, pattern, l);
    readShape(pattern, l);
    readPitches(board, pattern, l);
    if (const std::string problem = laySlots(board, pattern, l); !problem.empty()) return refusal(result, problem);
    assignSlots(pattern, l);

    const std::vector<AIPcbPlacer::Move> atCentre = movesAt(l, 0, 0);
    if (const std::string problem = overlapProblem(board, atCentre, l.d); !problem.empty())
        return refusal(result, problem);
    std::vector<AIPcbPlacer::Move> chosen;
    if (const std::string problem = findRoom(board, definition, pattern, l, atCentre, chosen); !problem.empty())
        return refusal(result, problem);

    result.summary = l.d;
    result.moves = chosen;
    std::set<std::string> movedRefs;
    for (const AIPcbPlacer::Move& m : chosen) movedRefs.insert(m.ref);
    const AIPcbMetrics::Board after = AIPcbPlacer::applyMoves(board, chosen);
    figures(meter, board, after, movedRefs, result.before, result.after);
    // Undoes the move made inside figures, since the caller may go on measuring from the original
    // board.
    meter.moved(board, movedRefs);
    if (chosen.size() > l.n)
        result.notes.push_back(std::to_string(chosen.size() - l.n) + " companion part(s) moved with their members");
    return result;
}

// For a single pattern: it builds its own meter, whereas callers that lay several can share one
// through arrangeOn.
Result arrange(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
               const AIPcbRules::Rules& rules, const std::vector<std::string>& refs, const Pattern& pattern) {
    AIPlaceSpot::detail::Meter meter(board, rules);
    return detail::arrangeOn(board, definition, rules, refs, pattern, meter);
}

} // namespace AIPlaceAlign
