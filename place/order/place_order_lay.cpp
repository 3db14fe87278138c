// One repeated channel laid in its cell: each half-bridge's switches at its lead, node pads
// facing it; the rest by the placer inside the cell; a crystal at its chip's oscillator pins;
// the tidy pass. And the supply capacitors seated inboard of the low switches once all are laid.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/net_utils.h"
#include "place/repeat/place_align.h"
#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"

namespace AIPlaceOrder::detail {

namespace {

using AIBoardDefinition::Ring;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbMetrics::Point;
using AIPcbPlacer::Move;

// A copy of the part alone on an empty board, at the move's pose.
Part alone(const Part& part, const Move& move) {
    Board b;
    b.parts.push_back(part);
    Move m = move;
    // The caller's move may carry no ref, as in placeAtLead, so it is set here to name the one
    // part on the board.
    m.ref = part.ref;
    return AIPcbPlacer::applyMoves(b, {m}).parts.front();
}

// Zero counts as positive, so a lead level with the centre still gets a direction.
double signOf(double v) { return v < 0 ? -1.0 : 1.0; }

// The inward axis from a lead at `at` towards the centre: unit direction (dirX, dirY).
void inward(const AIBoardDefinition::Pt& centre, double x, double y, double& dirX, double& dirY) {
    // The longer of the two distances picks the axis, x on a tie, so exactly one of dirX and dirY
    // is non-zero and callers read dirX != 0 as the x axis. With the lead at (2, 10) and the
    // centre at (20, 15) the distances are 18 and 5, giving (1, 0).
    const bool axisX = std::fabs(centre.x - x) >= std::fabs(centre.y - y);
    dirX = axisX ? signOf(centre.x - x) : 0;
    dirY = axisX ? 0 : signOf(centre.y - y);
}

bool inCell(const Ring& cell, double x, double y) { return AIBoardDefinition::ringContainsPoint(cell, {x, y}); }

// A point to return to while a layout is tried out: a full copy of the board and the number of
// moves recorded so far. Between save and restore, moves must only be appended, since restore cuts
// the list back to that length. Notes are not rolled back.
struct Saved {
    Board board;
    std::size_t moves = 0;
};

Saved save(const LayingContext& c) { return {c.board, c.moves.size()}; }
void restore(LayingContext& c, const Saved& s) {
    c.board = s.board;
    c.moves.resize(s.moves);
}

Part* mutablePart(LayingContext& c, const std::string& ref) {
    Part* found = nullptr;
    for (Part& p : c.board.parts)
        if (p.ref == ref) found = &p;
    return found;
}

// The order is a preference: spotsNearPins charges more for a side further down the list. Any
// first other than the bottom layer is taken as the top one.
std::vector<int> sidesFrom(bool top, int first) {
    if (top) return {0};
    const int s = first == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
    return {s, s == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer};
}

bool isRail(const std::string& net) { return AINetUtils::isGroundName(net) || AINetUtils::isSupplyName(net); }

std::set<std::string> channelSet(const LayingContext& c, std::size_t i) {
    std::set<std::string> s(c.order.channels[i].parts.begin(), c.order.channels[i].parts.end());
    const auto it = c.extras.find(i);
    if (it != c.extras.end()) s.insert(it->second.begin(), it->second.end());
    return s;
}

// The two switches of a bridge at its lead, by the arrangements in turn; false with the
// failure text when the last arrangement cannot place them.
bool layBridge(LayingContext& c, const HalfBridge& b, const Ring& cell, std::string& failure) {
    // A copy, because each applied move replaces c.board and would leave a reference into it
    // stale. The caller has checked that the lead and both switches exist.
    const Part lead = *c.part(b.lead);
    const double gap = c.options.gap_mm;
    const int s = c.topOrPower ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer;
    // This runs when the low switch's call is evaluated, after the high switch has been applied,
    // so it reads the rotation the high switch really got. A low switch bound for the bottom layer
    // needs no such extra distance.
    const auto extraOfLow = [&]() {
        const Part* high = c.part(b.high);
        return c.topOrPower && high ? 2 * halfAlong(*high, high->rotation, true) + gap : 0.0;
    };
    const Saved start = save(c);
    // First arrangement: both switches close to the lead, at most 2.5 mm sideways and 1.5 mm
    // further inboard, in the turn that brings the node's pads nearest.
    if (placeAtLead(c, b.high, 0, lead, b.node, 0, cell, 2.5, 0, false, 1.5) &&
        placeAtLead(c, b.low, s, lead, b.node, extraOfLow(), cell, 2.5, 0, false, 1.5))
        return true;
    // The high switch may have been applied before the low one failed, so the board goes back
    // before the next arrangement.
    restore(c, start);
    if (c.topOrPower) {
        double dirX = 0, dirY = 0;
        inward(c.centre, lead.x, lead.y, dirX, dirY);
        const bool axisX = dirX != 0;
        // Second arrangement: the high switch goes first, up to 6 mm sideways and in any turn,
        // then the low one beside it, tried on one side and then on the other.
        for (const double sigma : {1.0, -1.0}) {
            if (placeAtLead(c, b.high, 0, lead, b.node, 0, cell, 6, 0, true, 1.5)) {
                const Part& high = *c.part(b.high);
                const Part* low = c.part(b.low);
                // The high switch's sideways offset from the lead, along the same axis (-dirY,
                // dirX) that placeAtLead uses, so it can serve as that function's lateralBase.
                // With an offset of 1, a gap of 0.2 and half sizes of 2.5 each, the low switch is
                // aimed at 6.2 for sigma 1 and at -4.2 for sigma -1, give or take 1 mm.
                const double h = (high.x - lead.x) * -dirY + (high.y - lead.y) * dirX;
                const double eHigh = halfAlong(high, high.rotation, !axisX);
                const double eLow = low ? halfAlong(*low, high.rotation, !axisX) : 0;
                if (low && placeAtLead(c, b.low, 0, lead, b.node, 0, cell, 1, h + sigma * (gap + eHigh + eLow), true, 1.5)) {
                    c.notes.push_back(b.high + " and " + b.low + " in a column along the edge by " + b.lead +
                                      ": no room for them side by side inboard of it");
                    return true;
                }
            }
            restore(c, start);
        }
    }
    // Last arrangement: limits of 1e9 leave just the grid inside placeAtLead, 24 mm to either side
    // and 8 mm inboard, as the bound. If the low switch then fails, the high one stays applied, so
    // a caller that gives up must restore the board itself.
    if (!placeAtLead(c, b.high, 0, lead, b.node, 0, cell, 1e9, 0, false, 1e9)) {
        failure = "no spot for " + b.high + " at " + b.lead + " inside its cell";
        return false;
    }
    if (!placeAtLead(c, b.low, s, lead, b.node, extraOfLow(), cell, 1e9, 0, false, 1e9)) {
        failure = "no spot for " + b.low + " at " + b.lead + " inside its cell";
        return false;
    }
    return true;
}

// The parts of S round the crystal's oscillator pins cleared and laid again when that leaves
// fewer of the crystal's checks unmet.
void clearCrystalArea(LayingContext& c, const Stage& stage, const std::string& crystal,
                      const std::vector<std::string>& parts, const std::set<std::string>& S,
                      const std::set<std::string>& switches, const Ring& cell, int shortfalls) {
    const Part* ic = c.part(stage.anchor);
    const Part* xtal = c.part(crystal);
    if (!ic || !xtal) return;
    std::set<std::string> crystalNets;
    for (const AIPcbMetrics::Pad& pad : xtal->pads) crystalNets.insert(pad.net);
    double ox = 0, oy = 0;
    int count = 0;
    for (const AIPcbMetrics::Pad& pad : ic->pads) {
        // Rails are left out because ground pads elsewhere on the chip would pull the mean away
        // from the oscillator pins.
        if (pad.net.empty() || isRail(pad.net) || !crystalNets.count(pad.net)) continue;
        const Point at = AIPcbMetrics::padCentre(*ic, pad);
        ox += at.first;
        oy += at.second;
        ++count;
    }
    if (count == 0) return;
    ox /= count;
    oy /= count;
    const Saved start = save(c);
    const std::set<std::string> listed(parts.begin(), parts.end());
    std::set<std::string> parked;
    for (Part& p : c.board.parts) {
        // Small parts of up to three pads are cleared, but not the chip, the crystal's own parts
        // or the switches. A part in a tier below 2 also stays; one with no tier entry may go.
        if (!S.count(p.ref) || p.ref == stage.anchor || p.pads.size() > 3 || listed.count(p.ref) ||
            switches.count(p.ref))
            continue;
        const auto tier = c.order.tierOf.find(p.ref);
        if (tier != c.order.tierOf.end() && tier->second < 2) continue;
        if (std::hypot(p.x - ox, p.y - oy) >= 7.0) continue;
        park(c.board, p);
        parked.insert(p.ref);
    }
    if (parked.empty()) return;
    // The crystal and its parts choose their places first, while the area is empty; the parked
    // parts are then fitted round them.
    placeCrystal(c, stage.anchor, parts, cell);
    std::vector<std::string> fixed;
    // Whatever was not parked is passed as fixed, so the planner has just the parked parts to find
    // room for.
    for (const std::string& r : S)
        if (!parked.count(r)) fixed.push_back(r);
    const AIPcbPlacer::Result r2 = planInCell(c, cell, S, fixed);
    if (r2.parked.empty()) {
        for (const Move& m : r2.moves)
            if (parked.count(m.ref)) c.applyMove(m);
        // A tie is not enough: with 2 unmet checks before, 1 keeps the new layout and 2 falls
        // through to the restore. A plan that leaves any part parked is undone as well.
        if (crystalShortfalls(c, crystal) < shortfalls) return;
    }
    restore(c, start);
}

// The channel's own parts tidied onto rows and turns before it is repeated.
void tidy(LayingContext& c, std::size_t i, const std::set<std::string>& S, const std::set<std::string>& switches,
          const Ring& cell) {
    std::set<std::string> movable;
    // Switches keep their place at the leads, extras keep what placeCrystal gave them, and parts
    // placed by the drawing are not ours to move.
    for (const std::string& r : S)
        if (!switches.count(r) && !c.allExtras.count(r) && !AIBoardDefinition::placedByDrawing(c.def, r))
            movable.insert(r);
    AIBoardDefinition::Definition cellDef = c.def;
    cellDef.outline = cell;
    const AIPlaceAlign::Result a = AIPlaceAlign::regularize(c.board, cellDef, c.rules, movable);
    int count = 0;
    for (const Move& m : a.moves) {
        // The moves come as a batch, so each is checked again on the board as the ones accepted
        // before it have left it, and against the real definition instead of the cell-shaped one.
        // A rejected move is dropped and the rest go on.
        if (!movable.count(m.ref) || !inCell(cell, m.x, m.y) || !AIPcbPlacer::moveProblem(c.board, c.def, m).empty())
            continue;
        c.applyMove(m);
        ++count;
    }
    if (count > 0)
        c.notes.push_back(c.order.channels[i].name + " tidied: " + std::to_string(count) +
                          " part(s) onto rows and turns before it is repeated");
}

} // namespace

// The whole board is replaced, so pointers and references obtained from part() must be fetched
// again afterwards. The move is recorded in the same step, which keeps the list in line with the
// board.
void LayingContext::applyMove(const Move& move) {
    board = AIPcbPlacer::applyMoves(board, {move});
    moves.push_back(move);
}

const Part* LayingContext::part(const std::string& ref) const {
    const Part* found = nullptr;
    for (const Part& p : board.parts)
        if (p.ref == ref) found = &p;
    return found;
}

double halfAlong(const Part& part, double angle, bool alongX) {
    const double w = part.hasCourtyard ? part.courtyardX2 - part.courtyardX1 : part.maxX - part.minX;
    const double h = part.hasCourtyard ? part.courtyardY2 - part.courtyardY1 : part.maxY - part.minY;
    // The angle is taken to the nearest quarter turn, and an odd quarter swaps width and height.
    // At 90 the sum is 135, so a 5 x 3 part measures 1.5 along x; at 180 the sum 225 wraps to 45
    // and it measures 2.5. An angle of 45 gives exactly 90 and counts as turned.
    const bool quarter = std::fmod(std::fabs(angle) + 45.0, 180.0) >= 90.0;
    const double alongBoardX = quarter ? h : w;
    const double alongBoardY = quarter ? w : h;
    return std::fabs(alongX ? alongBoardX : alongBoardY) / 2;
}

// Picks the turn that brings the node's pads nearest the lead, lists spots on a half-millimetre
// grid going inboard and sideways, and applies the cheapest one that moveProblem accepts. Returns
// false with the board untouched when the part is unknown or no spot will do.
bool placeAtLead(LayingContext& c, const std::string& ref, int side, const Part& lead, const std::string& node,
                 double extra, const Ring& cell, double lateralLimit, double lateralBase, bool allTurns,
                 double inboardLimit) {
    const Part* found = c.part(ref);
    if (!found) return false;
    const Part part = *found;
    double dirX = 0, dirY = 0;
    inward(c.centre, lead.x, lead.y, dirX, dirY);
    const bool axisX = dirX != 0;
    const double gap = c.options.gap_mm;
    const double halfLead = (axisX ? lead.maxX - lead.minX : lead.maxY - lead.minY) / 2;
    const auto halfPart = [&](double a) { return halfAlong(part, a, axisX); };

    const double turns[4] = {0, 90, 180, 270};
    Part copies[4]; // alone at the base distance, per turn
    int best = 0;
    double bestD = 0;
    for (int t = 0; t < 4; ++t) {
        // Distance from the lead's centre to the part's: with a half lead of 1.5, a gap of 0.2, a
        // half part of 2.5 and no extra it is 4.2 mm, which leaves exactly the gap between the
        // two.
        const double d0 = halfLead + gap + halfPart(turns[t]) + extra;
        Move m;
        m.x = lead.x + dirX * d0;
        m.y = lead.y + dirY * d0;
        m.rotation = turns[t];
        m.side = side;
        copies[t] = alone(part, m);
        double sx = 0, sy = 0;
        int n = 0;
        for (const AIPcbMetrics::Pad& pad : copies[t].pads)
            if (pad.net == node) {
                const Point at = AIPcbMetrics::padCentre(copies[t], pad);
                sx += at.first;
                sy += at.second;
                ++n;
            }
        // A part without pads on the node scores 0 in each turn, so turn 0 stands. The small
        // margin below keeps rounding noise from choosing between equal turns.
        const double d = n ? std::hypot(sx / n - lead.x, sy / n - lead.y) : 0;
        if (t == 0 || d < bestD - 1e-6) {
            best = t;
            bestD = d;
        }
    }

    struct Spot {
        double cost = 0;
        double lateral = 0;
        double inboard = 0;
        int turn = 0;
    };
    std::vector<Spot> spots;
    for (int t = 0; t < 4; ++t) {
        if (!allTurns && t != best) continue;
        // In steps of 0.5 mm, a millimetre sideways costs 1 and a millimetre inboard costs 2,
        // while a turn other than the best adds 1. So j = 2 and k = 1 in the best turn means 1 mm
        // sideways and 0.5 mm inboard, at cost 2.
        for (int j = -48; j <= 48; ++j)
            for (int k = 0; k <= 16; ++k)
                spots.push_back({(t == best ? 0.0 : 1.0) + std::abs(j) / 2.0 + k, j / 2.0, k / 2.0, t});
    }
    std::stable_sort(spots.begin(), spots.end(), [](const Spot& a, const Spot& b) { return a.cost < b.cost; });

    // The first pass asks that all four corners of the part's box lie in the cell; the second
    // settles for its centre. A dearer spot wholly inside thus wins over a cheaper one that sticks
    // out.
    for (int pass = 0; pass < 2; ++pass)
        for (const Spot& s : spots) {
            // The limits apply to the offset from lateralBase, not from the lead. The tolerance
            // admits a spot lying exactly on a limit.
            if (std::fabs(s.lateral) > lateralLimit + 1e-9 || s.inboard > inboardLimit + 1e-9) continue;
            const double a = turns[s.turn];
            const double I = halfLead + gap + halfPart(a) + extra + s.inboard;
            Move m;
            m.ref = ref;
            m.x = lead.x + dirX * I - dirY * (s.lateral + lateralBase);
            m.y = lead.y + dirY * I + dirX * (s.lateral + lateralBase);
            m.rotation = a;
            m.side = side;
            m.reason = "at its lead " + lead.ref + ", its node's pads facing it";
            if (!inCell(cell, m.x, m.y)) continue;
            if (pass == 0) {
                // The copy alone at the base distance, shifted to the spot.
                const Part& base = copies[s.turn];
                // Shifting does not change the size of the box, so the copy made for this turn
                // serves all its spots without being rebuilt.
                const double sx = m.x - base.x, sy = m.y - base.y;
                if (!inCell(cell, base.minX + sx, base.minY + sy) || !inCell(cell, base.maxX + sx, base.minY + sy) ||
                    !inCell(cell, base.maxX + sx, base.maxY + sy) || !inCell(cell, base.minX + sx, base.maxY + sy))
                    continue;
            }
            if (!AIPcbPlacer::moveProblem(c.board, c.def, m).empty()) continue;
            c.applyMove(m);
            return true;
        }
    return false;
}

// Lists up to n accepted poses, cheapest first, without moving anything. The cost is the summed
// distance from the part's pads to the targets of the same net, over a square grid round centre.
// An unknown part, or one with no pad on a target net, gives an empty list.
std::vector<Move> spotsNearPins(LayingContext& c, const std::string& ref, const std::map<std::string, Point>& targets,
                                const std::vector<int>& sides, Point centre, double radius, const Ring& cell,
                                const std::string& reason, std::size_t n) {
    std::vector<Move> out;
    const Part* found = c.part(ref);
    if (!found) return out;
    struct Try {
        double cost = 0;
        Move move;
    };
    std::vector<Try> tries;
    // A radius of 8 gives 64 steps, hence 65 positions per axis. The small addition keeps an exact
    // quotient from being floored to one step less.
    const int steps = static_cast<int>(std::floor((2 * radius + 1e-9) / 0.25));
    for (std::size_t g = 0; g < sides.size(); ++g)
        for (const double a : {0.0, 90.0, 180.0, 270.0}) {
            Move at0;
            at0.rotation = a;
            at0.side = sides[g];
            // Posed without an x or y, so that its pad centres can be used below as offsets from
            // the part's own position.
            const Part copy = alone(*found, at0);
            std::vector<std::pair<Point, Point>> pairs;
            for (const AIPcbMetrics::Pad& pad : copy.pads) {
                const auto t = targets.find(pad.net);
                if (t != targets.end()) pairs.emplace_back(AIPcbMetrics::padCentre(copy, pad), t->second);
            }
            if (pairs.empty()) continue;
            for (int ix = 0; ix <= steps; ++ix)
                for (int iy = 0; iy <= steps; ++iy) {
                    const double dx = -radius + 0.25 * ix, dy = -radius + 0.25 * iy;
                    // The second side in the list wins only when it shortens the summed distances
                    // by more than 20 mm.
                    double cost = 20.0 * static_cast<double>(g);
                    for (const auto& [pad, target] : pairs)
                        cost += std::hypot(dx + centre.first + pad.first - target.first,
                                           dy + centre.second + pad.second - target.second);
                    Move m;
                    m.ref = ref;
                    m.x = centre.first + dx;
                    m.y = centre.second + dy;
                    m.rotation = a;
                    m.side = sides[g];
                    m.reason = reason;
                    tries.push_back({cost, std::move(m)});
                }
        }
    std::stable_sort(tries.begin(), tries.end(), [](const Try& a, const Try& b) { return a.cost < b.cost; });
    // The board check is left until after sorting, so it stops once n poses have passed.
    for (const Try& t : tries) {
        if (out.size() >= n) break;
        if (inCell(cell, t.move.x, t.move.y) && AIPcbPlacer::moveProblem(c.board, c.def, t.move).empty())
            out.push_back(t.move);
    }
    return out;
}

// Runs the placer on a temporary board holding the set plus its near neighbours, with the cell as
// the outline. Nothing in c changes: the caller reads Result and applies the moves it wants, and
// must look at parked for parts that found no room.
AIPcbPlacer::Result planInCell(LayingContext& c, const Ring& cell, const std::set<std::string>& set,
                               const std::vector<std::string>& fixed) {
    Board b;
    b.hasOutline = true;
    b.copperLayers = c.board.copperLayers;
    const AIGeom::Bounds box = ringBox(cell);
    const double x0 = box.minX, y0 = box.minY, x1 = box.maxX, y1 = box.maxY;
    b.outlineMinX = x0;
    b.outlineMinY = y0;
    b.outlineMaxX = x1;
    b.outlineMaxY = y1;
    for (const Part& p : c.board.parts)
        if (set.count(p.ref)) b.parts.push_back(p);
    std::vector<std::string> hold = fixed;
    const double grow = c.options.gap_mm + 1.0;
    for (const Part& p : c.board.parts) {
        if (set.count(p.ref) || p.graphic) continue;
        // Neighbours are kept if they reach within the gap plus 1 mm of the cell's box. With a gap
        // of 0.2, a part ending 1.3 mm outside is left out.
        if (p.maxX < x0 - grow || p.minX > x1 + grow || p.maxY < y0 - grow || p.minY > y1 + grow) continue;
        Part obstacle = p;
        // With their nets cleared the neighbours take up room but share no connection with the
        // set; being held, they also stay where they are.
        for (AIPcbMetrics::Pad& pad : obstacle.pads) pad.net.clear();
        obstacle.status = 0;
        b.parts.push_back(std::move(obstacle));
        hold.push_back(p.ref);
    }
    AIBoardDefinition::Definition def = c.def;
    def.outline = cell;
    def.hasOutline = true;
    def.fixedParts.clear();
    for (const AIBoardDefinition::FixedPart& f : c.def.fixedParts)
        if (set.count(f.ref)) def.fixedParts.push_back(f);
    AIPcbPlacer::PlanOptions options = c.options;
    options.fromScratch = true;
    options.reseed = false;
    options.hold = std::move(hold);
    options.only.clear();
    options.strandCosts.clear();
    options.reuseChannels = false;
    return AIPcbPlacer::plan(b, def, c.intent, c.rules, {}, options, {});
}

int crystalShortfalls(const LayingContext& c, const std::string& crystal) {
    // The closing colon keeps Y1 from also matching the checks of Y10.
    const std::string head = "crystal:" + crystal + ":";
    int n = 0;
    for (const AIPcbRoles::Measured& m : AIPcbRoles::verify(c.analysis, c.board)) {
        if (m.id.compare(0, head.size(), head) != 0) continue;
        if (m.id.find(":load:") == std::string::npos && m.id.find(":near-ic") == std::string::npos) continue;
        // A check that could not be measured counts as unmet, just like one that failed.
        if (m.measurable && m.pass) continue;
        ++n;
    }
    return n;
}

std::string placeCrystal(LayingContext& c, const std::string& ic, const std::vector<std::string>& parts,
                         const Ring& cell) {
    const Part* chip = c.part(ic);
    if (!chip) return {};
    std::string crystal;
    // Starting from 2 means that a part needs at least three pads to be taken for the crystal. The
    // one with most pads wins, the first on a tie; the remaining parts are then placed at its
    // pads.
    std::size_t most = 2;
    for (const std::string& r : parts)
        if (const Part* p = c.part(r); p && p->pads.size() > most) {
            crystal = r;
            most = p->pads.size();
        }
    if (crystal.empty()) return {};
    std::set<std::string> crystalNets;
    for (const AIPcbMetrics::Pad& pad : c.part(crystal)->pads) crystalNets.insert(pad.net);
    std::map<std::string, Point> targets;
    for (const AIPcbMetrics::Pad& pad : chip->pads) {
        if (pad.net.empty() || isRail(pad.net) || targets.count(pad.net) || !crystalNets.count(pad.net)) continue;
        targets[pad.net] = AIPcbMetrics::padCentre(*chip, pad);
    }
    if (targets.empty()) return {};
    // Copied now, since chip points into a board that is about to be replaced.
    const int chipSide = chip->layer;

    int M = crystalShortfalls(c, crystal);
    const Saved b0 = save(c);
    // All the listed parts are parked first, so their old places do not block the candidates. b0
    // is the board before this, b1 the start for each candidate.
    for (const std::string& r : parts)
        if (Part* p = mutablePart(c, r)) park(c.board, *p);
    const Saved b1 = save(c);
    double mx = 0, my = 0;
    for (const auto& entry : targets) {
        mx += entry.second.first;
        my += entry.second.second;
    }
    mx /= static_cast<double>(targets.size());
    my /= static_cast<double>(targets.size());
    const std::vector<Move> candidates = spotsNearPins(c, crystal, targets, sidesFrom(c.top, chipSide), {mx, my}, 8,
                                                       cell, "at " + ic + "'s oscillator pins", 40);
    bool kept = false;
    Board keptBoard;
    std::vector<Move> keptMoves;
    for (const Move& candidate : candidates) {
        restore(c, b1);
        c.applyMove(candidate);
        bool given = false;
        for (const std::string& r : parts) {
            if (r == crystal) continue;
            const Part* p = c.part(r);
            const Part* x = c.part(crystal);
            if (!p || !x) continue;
            // Nets that this part shares with the crystal, limited to the oscillator nets in
            // targets, each with the crystal's pad as the goal. A shared ground therefore does not
            // attract it.
            std::map<std::string, Point> near;
            for (const AIPcbMetrics::Pad& pad : p->pads)
                for (const AIPcbMetrics::Pad& xp : x->pads)
                    if (!pad.net.empty() && xp.net == pad.net && targets.count(pad.net))
                        near[pad.net] = AIPcbMetrics::padCentre(*x, xp);
            if (near.empty()) continue;
            const auto first = near.begin();
            const std::vector<Move> spot =
                spotsNearPins(c, r, near, sidesFrom(c.top, x->layer), first->second, 5, cell,
                              "at " + crystal + "'s pad on " + first->first, 1);
            // One part without a spot rules out the whole candidate; the next round starts again
            // from b1.
            if (spot.empty()) {
                given = true;
                break;
            }
            c.applyMove(spot.front());
        }
        if (given) continue;
        const int L = crystalShortfalls(c, crystal);
        // The first layout kept may equal the count from before the move, later ones must beat the
        // best so far. Starting from 2, a candidate with 3 is refused, one with 2 is kept, another
        // with 2 is passed over and one with 1 takes its place.
        if (L < M || (!kept && L <= M)) {
            kept = true;
            keptBoard = c.board;
            keptMoves.assign(c.moves.begin() + static_cast<std::ptrdiff_t>(b1.moves), c.moves.end());
            M = L;
        }
        if (L == 0) break;
    }
    // With nothing kept the board returns to its state before parking. Parking records no moves,
    // so cutting the list to b1's length fits both outcomes. The crystal's name is returned either
    // way.
    c.board = kept ? keptBoard : b0.board;
    c.moves.resize(b1.moves);
    if (kept) c.moves.insert(c.moves.end(), keptMoves.begin(), keptMoves.end());
    return crystal;
}

// Works from the least movable to the most: switches at their leads, the other parts by the
// planner, the crystal, then the tidy pass. On false the failure text is set, but moves already
// applied remain, so the caller has to roll back.
bool layChannel(LayingContext& c, std::size_t i, std::string& failure) {
    const Ring& cell = c.cells[i];
    const std::set<std::string> S = channelSet(c, i);
    std::vector<const HalfBridge*> bridges;
    // A bridge takes part only if its lead and both switches belong to this channel and exist on
    // the board; layBridge relies on that.
    for (const HalfBridge& b : c.order.halfBridges)
        if (!b.lead.empty() && S.count(b.high) && S.count(b.low) && S.count(b.lead) && c.part(b.high) &&
            c.part(b.low) && c.part(b.lead))
            bridges.push_back(&b);
    const auto distance = [&](const HalfBridge* b) {
        const Part* lead = c.part(b->lead);
        return std::hypot(lead->x - c.centre.x, lead->y - c.centre.y);
    };
    // Bridges nearest the centre choose their spots first; equal distances keep the order they
    // have in halfBridges.
    std::stable_sort(bridges.begin(), bridges.end(),
                     [&](const HalfBridge* a, const HalfBridge* b) { return distance(a) < distance(b); });

    std::vector<std::string> switches;
    for (const HalfBridge* b : bridges) {
        if (!layBridge(c, *b, cell, failure)) return false;
        switches.push_back(b->high);
        switches.push_back(b->low);
    }
    const std::set<std::string> placed(switches.begin(), switches.end());

    const AIPcbPlacer::Result r = planInCell(c, cell, S, switches);
    if (!r.parked.empty()) {
        failure = "no room in its cell for " + joined(r.parked, r.parked.size());
        return false;
    }
    // The planner's board also held the switches and neighbours from outside the channel, so moves
    // for those are passed over.
    for (const Move& m : r.moves)
        if (S.count(m.ref) && !placed.count(m.ref)) c.applyMove(m);

    const auto extras = c.extras.find(i);
    for (const Stage& stage : c.order.stages) {
        if (stage.name.compare(0, 6, "clock ") != 0 || !S.count(stage.anchor)) continue;
        std::vector<std::string> parts;
        // The crystal's parts are those the clock stage shares with this channel's extras. Without
        // extras the list is empty and placeCrystal returns at once.
        for (const std::string& p : stage.parts)
            if (p != stage.anchor && extras != c.extras.end() && extras->second.count(p)) parts.push_back(p);
        const std::string crystal = placeCrystal(c, stage.anchor, parts, cell);
        if (crystal.empty()) continue;
        const int d = crystalShortfalls(c, crystal);
        if (d > 0) clearCrystalArea(c, stage, crystal, parts, S, placed, cell, d);
    }

    if (c.options.align) tidy(c, i, S, placed, cell);
    return true;
}

// Gives each bridge of a laid channel one free two-pad capacitor across its supply. It reads the
// low switch's actual pose, so it must run after the channels are laid. A bridge with no capacitor
// or no spot is passed over and shows up in the closing note's count.
void seatSupplyCapacitors(LayingContext& c) {
    int counted = 0, seated = 0;
    const Board& b = c.board;
    for (const HalfBridge& hb : c.order.halfBridges) {
        if (hb.lead.empty() || hb.supply.empty() || hb.returnNet.empty()) continue;
        const Part* lead = c.part(hb.lead);
        const Part* high = c.part(hb.high);
        const Part* low = c.part(hb.low);
        if (!lead || !high || !low || !onBoard(b, *low)) continue;
        // The channel count stands for not found, and the outer loop stops once k holds a real
        // index.
        std::size_t k = c.order.channels.size();
        for (std::size_t i = 0; i < c.order.channels.size() && k == c.order.channels.size(); ++i)
            for (const std::string& r : c.order.channels[i].parts)
                if (r == hb.high) k = i;
        if (k >= c.order.channels.size() || k >= c.cells.size()) continue;
        ++counted;

        const std::set<std::string> rails{hb.supply, hb.returnNet};
        std::string cap;
        for (const Part& p : b.parts) {
            if (p.pads.size() != 2 || prefix(p.ref) != "C" || c.seatedCapacitors.count(p.ref) || c.hold.count(p.ref) ||
                c.channelRefs.count(p.ref) || c.allExtras.count(p.ref) ||
                AIBoardDefinition::placedByDrawing(c.def, p.ref))
                continue;
            // Comparing sets accepts the two nets in either order and refuses a part with both
            // pads on one of two differing rails.
            if (std::set<std::string>{p.pads[0].net, p.pads[1].net} != rails) continue;
            // The lowest ref in natural order is chosen, so the result does not depend on the
            // order of the parts.
            if (cap.empty() || naturalLess(p.ref, cap)) cap = p.ref;
        }
        if (cap.empty()) continue;
        double px = 0, py = 0;
        int n = 0;
        for (const AIPcbMetrics::Pad& pad : low->pads)
            if (pad.net == hb.returnNet) {
                const Point at = AIPcbMetrics::padCentre(*low, pad);
                px += at.first;
                py += at.second;
                ++n;
            }
        if (n == 0) continue;
        double dirX = 0, dirY = 0;
        inward(c.centre, lead->x, lead->y, dirX, dirY);
        // The search centre lies inboard of the low switch by its half size, the gap and 1 mm
        // more: 2.5 + 0.2 + 1 = 3.7 mm. The grid then reaches 3 mm to each side of it.
        const double d = halfAlong(*low, low->rotation, dirX != 0) + c.options.gap_mm + 1;
        const Point centre{low->x + dirX * d, low->y + dirY * d};
        const std::string reason = "across " + hb.high + "/" + hb.low + "'s supply, inboard of " + hb.low;
        // The return net is the sole target, so the capacitor turns that pad towards the mean of
        // the low switch's return pads.
        const std::vector<Move> spot =
            spotsNearPins(c, cap, {{hb.returnNet, {px / n, py / n}}}, {0}, centre, 3, c.cells[k], reason, 1);
        if (spot.empty()) continue;
        c.applyMove(spot.front());
        // Marked as used, so that the next bridge on the same rails picks another one.
        c.seatedCapacitors.insert(cap);
        ++seated;
    }
    if (counted > 0)
        c.notes.push_back(std::to_string(seated) + " of " + std::to_string(counted) +
                          " bridge(s) have the capacitor across their supply inboard of their low switch");
}

} // namespace AIPlaceOrder::detail
