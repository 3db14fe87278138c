// Planner construction: copies of the board and definition, nets and decoupling pairs, the
// rooms of both sides, edge runs, groups, arrays, power-stage parts, pinned, held and
// mounting parts, strand costs and keep-together companions; and the progress frames.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "place/repeat/arrays.h"
#include "place/order/place_order.h"
#include "place/anneal/planner_detail.h"
#include "rules/pcb_roles.h"

namespace AIPcbPlacer::detail {

using AIBoardDefinition::Pt;
using AIGeom::Bounds;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Builds the state the planner works on and answers small queries about it. The constructor copies
// the board, derives nets and decoupling pairs, rasters each side into a Room, and then fills flag
// vectors that run parallel to board.parts. The order matters: the vectors must be sized before
// parts are pinned, fixed parts are pinned before held ones, and the reference index comes last. A
// Room holds running sums of blocked cells, so a rectangle is tested with four reads instead of a
// walk over its cells. emit reports the current poses and lets the caller stop the run.
int Room::blocked(int c0, int r0, int c1, int r1) const {
    // The table has one more column than the room has cells, so this width must match the stride
    // in buildRoom.
    const int w = cols + 1;
    const auto at = [&](int r, int c) { return table[static_cast<size_t>(r) * w + c]; };
    // Counts blocked cells in a rectangle whose corner cells are both included; 0 means it is
    // free. The strip above and the strip to the left are subtracted, and their shared corner,
    // taken off twice, is added back. Indexes are not clamped, so the caller must keep them within
    // the room.
    return at(r1 + 1, c1 + 1) - at(r0, c1 + 1) - at(r1 + 1, c0) + at(r0, c0);
}

// Coarsens the cell until the grid stays within the limit; each step cuts the count by 2.25. A 100
// x 100 area at 0.25 has 160000 cells, and under a limit of 100000 one step to 0.375 leaves about
// 71111.
double cappedCell(double w, double h, double c, double limit) {
    // Counted by an integer step so the loop ends for any finite extent.
    for (int k = 0; k < 200 && (w / c) * (h / c) > limit; ++k) c *= 1.5;
    return c;
}

namespace {

bool finiteBox(double x0, double y0, double x1, double y1) {
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

// The extent as a count of cells, or 0 when it cannot be one.
int cellCount(double extent, double cell) {
    const double n = std::ceil(extent / cell);
    // Written as a negation so that a result that is not a number is refused too; the upper bound
    // keeps the conversion to int in range.
    if (!(n >= 0) || n > 1e8) return 0;
    return static_cast<int>(n);
}

// Any one of the three marks is enough, so a pad with a drill counts even when its through-hole
// flag is not set.
bool throughPin(const AIPcbMetrics::Pad& pad) { return pad.throughHole || pad.drill > 0 || pad.otherSide; }

} // namespace

// Marks the cells of one side where a part may not stand and stores them as running sums. The
// drawing's outline is preferred, then the board's own box; with neither, or with an extent that
// is empty or not finite, the room comes back without a table.
Room buildRoom(const Board& board, const AIBoardDefinition::Definition& def, int layer, double edgeClearance,
               double gap) {
    Room room;
    const bool outlineMode = def.hasOutline && def.outline.size() >= 3;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (outlineMode) {
        x0 = x1 = def.outline[0].x;
        y0 = y1 = def.outline[0].y;
        for (const Pt& p : def.outline) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
    } else if (board.hasOutline) {
        x0 = board.outlineMinX;
        y0 = board.outlineMinY;
        x1 = board.outlineMaxX;
        y1 = board.outlineMaxY;
    } else {
        return room;
    }
    if (!finiteBox(x0, y0, x1, y1)) return room;
    const double w = x1 - x0, h = y1 - y0;
    if (!(w > 0) || !(h > 0)) return room;
    const double c = cappedCell(w, h, 0.25, kMaxRoomCells);
    room.cell = c;
    room.cols = cellCount(w, c);
    // Rounded up, so the last row or column can reach past the board: 10.1 mm at 0.25 gives 41
    // cells.
    room.rows = cellCount(h, c);
    room.originX = room.minX = x0;
    room.originY = room.minY = y0;
    room.maxX = x1;
    room.maxY = y1;
    if (room.cols < 1 || room.rows < 1) {
        room.cols = room.rows = 0;
        return room;
    }
    // Slightly more than half a cell's diagonal. Only cell centres are tested, and this margin
    // makes a centre that passes stand for the whole cell. With cells of 0.25 it is 0.1768, and an
    // edge clearance of 0.5 raises m to 0.6768.
    const double half = 0.7072 * c;
    const double m = half + edgeClearance;
    // Keeps the keepouts that bar parts on this layer; one with an empty layer list applies to all
    // layers.
    std::vector<const AIBoardDefinition::Keepout*> keepouts;
    for (const auto& k : def.keepouts)
        if (k.noParts && k.ring.size() >= 3 &&
            (k.layers.empty() || std::find(k.layers.begin(), k.layers.end(), layer) != k.layers.end()))
            keepouts.push_back(&k);
    // The extra row and column stay zero, so rectangles touching the first row or column need no
    // special case.
    const size_t stride = static_cast<size_t>(room.cols) + 1;
    room.table.assign(stride * (static_cast<size_t>(room.rows) + 1), 0);
    // Row by row for the outline when m clears the edge band of ringContainsPoint; the margin
    // keeps every edge left out farther than m however the distance rounds.
    bool finiteRing = true;
    double extent = 1;
    for (const Pt& q : def.outline) {
        finiteRing = finiteRing && std::isfinite(q.x) && std::isfinite(q.y);
        extent = std::max({extent, std::fabs(q.x), std::fabs(q.y)});
    }
    const bool byRows = outlineMode && finiteRing && m > 0.001 && std::isfinite(m);
    AIGeom::RingRow<std::vector<Pt>> outlineRow(def.outline, m + 1e-9 * extent + 1e-9);
    for (int r = 0; r < room.rows; ++r) {
        int rowSum = 0;
        // Sets the outline helper to this row's centre line; the queries in the column loop depend
        // on it.
        if (byRows) outlineRow.at(y0 + (r + 0.5) * c);
        for (int col = 0; col < room.cols; ++col) {
            // The centre of the cell, the one point that is tested for it.
            const Pt p{x0 + (col + 0.5) * c, y0 + (r + 0.5) * c};
            bool blocked = false;
            if (byRows) {
                // What contains adds to the outline: the cutouts and the holes' drills.
                blocked = outlineRow.near(p.x, m, false) || !outlineRow.insideEvenOdd(p.x);
                for (size_t k = 0; !blocked && k < def.cutouts.size(); ++k)
                    blocked = AIBoardDefinition::ringContainsPoint(def.cutouts[k].ring, p);
                for (size_t k = 0; !blocked && k < def.mountHoles.size(); ++k) {
                    const double dx = p.x - def.mountHoles[k].at.x, dy = p.y - def.mountHoles[k].at.y;
                    blocked = std::sqrt(dx * dx + dy * dy) < def.mountHoles[k].diameterMm / 2;
                }
                for (size_t k = 0; !blocked && k < def.cutouts.size(); ++k)
                    blocked = AIBoardDefinition::distanceToRing(def.cutouts[k].ring, p) < m;
            } else if (outlineMode) {
                // The cell-by-cell route, taken when the margin is too small or the ring has a bad
                // coordinate. It asks the general functions for each centre.
                blocked = !AIBoardDefinition::contains(def, p) ||
                          AIBoardDefinition::distanceToRing(def.outline, p) < m;
                for (size_t k = 0; !blocked && k < def.cutouts.size(); ++k)
                    blocked = AIBoardDefinition::distanceToRing(def.cutouts[k].ring, p) < m;
            } else {
                // Without a drawn outline the board is a plain box, so the distances to its four
                // sides are enough.
                blocked = p.x - x0 < m || x1 - p.x < m || p.y - y0 < m || y1 - p.y < m;
            }
            // Keepouts get only the half-cell margin, without the edge clearance: a cell is
            // blocked when it may touch the area.
            for (size_t k = 0; !blocked && k < keepouts.size(); ++k)
                blocked = AIBoardDefinition::ringContainsPoint(keepouts[k]->ring, p) ||
                          AIBoardDefinition::distanceToRing(keepouts[k]->ring, p) < half;
            for (size_t k = 0; !blocked && k < def.mountHoles.size(); ++k) {
                const auto& hole = def.mountHoles[k];
                // The distance to stay away from a hole's centre. With cells of 0.25, a 3.2 mm
                // hole, a keep-out of 1 and a gap of 0.2 it is 0.1768 + 1.6 + 1 + 0.2 = 2.9768. A
                // negative keep-out counts as 0.
                blocked = std::hypot(hole.at.x - p.x, hole.at.y - p.y) <
                          half + hole.diameterMm / 2 + std::max(hole.keepOutMm, 0.0) + gap;
            }
            rowSum += blocked ? 1 : 0;
            // The sum up to this cell is the sum from the row above plus the blocked cells so far
            // in this row.
            room.table[(r + 1) * stride + col + 1] = room.table[r * stride + col + 1] + rowSum;
        }
    }
    return room;
}

// Turns the outline into straight runs, each with a unit direction and a normal. Pieces that
// continue one another are joined first and short runs dropped afterwards, so a long side drawn in
// small pieces survives.
std::vector<EdgeRun> edgeRunsOf(const AIBoardDefinition::Ring& outline) {
    std::vector<EdgeRun> runs;
    const size_t n = outline.size();
    if (n < 3) return runs;
    const double a2 = AIGeom::shoelaceSum(outline);
    for (size_t i = 0; i < n; ++i) {
        const Pt& p = outline[i];
        const Pt& q = outline[(i + 1) % n];
        const double len = std::hypot(q.x - p.x, q.y - p.y);
        // Points that coincide have no direction; the negated test also drops lengths that are not
        // a number.
        if (!(len >= 1e-9)) continue;
        const double dx = (q.x - p.x) / len, dy = (q.y - p.y) / len;
        if (!runs.empty()) {
            EdgeRun& prev = runs.back();
            // The cross product limit of 0.01 allows roughly half a degree of bend, and the
            // positive dot product rules out an edge that doubles back. prev keeps the direction
            // of its first piece, so a gentle curve cannot creep into one long run.
            if (std::abs(prev.ux * dy - prev.uy * dx) < 0.01 && prev.ux * dx + prev.uy * dy > 0 &&
                std::hypot(prev.bx - p.x, prev.by - p.y) <= 1e-6) {
                prev.bx = q.x;
                prev.by = q.y;
                prev.length = std::hypot(q.x - prev.ax, q.y - prev.ay);
                continue;
            }
        }
        EdgeRun run;
        run.ax = p.x;
        run.ay = p.y;
        run.bx = q.x;
        run.by = q.y;
        run.ux = dx;
        run.uy = dy;
        // The sign of the area sum tells which way the outline winds, so the normals come out on
        // the same side for either winding. For a unit square starting with the edge from (0,0) to
        // (1,0) and a positive sum, the normal is (0,-1), away from the square.
        run.nx = a2 > 0 ? dy : -dy;
        run.ny = a2 > 0 ? -dx : dx;
        run.length = len;
        runs.push_back(run);
    }
    std::vector<EdgeRun> kept;
    for (EdgeRun& r : runs) {
        // One component of the direction has to be practically zero, which holds for horizontal
        // and vertical runs.
        r.axisAligned = std::min(std::abs(r.ux), std::abs(r.uy)) < 1e-6;
        if (r.length >= 2) kept.push_back(r);
    }
    return kept;
}

Planner::Planner(const Board& boardIn, const AIBoardDefinition::Definition& def, const AIPcbIntent::Intent& intentIn,
                 const AIPcbRules::Rules& rulesIn, const std::vector<Group>& groups, const PlanOptions& opts,
                 const Progress& progressIn)
    : inputBoard(boardIn), board(boardIn), definition(def), intent(intentIn), rules(rulesIn), options(opts),
      progress(progressIn) {
    bool anyPad = false;
    for (const Part& p : board.parts) anyPad = anyPad || !p.pads.empty();
    // Pads are built from the links only when no part on the board has a pad; a single real pad is
    // enough to skip this.
    if (!anyPad) padsFromLinks(board);
    // Copied again so that the reference board has the same pads as the working one.
    inputBoard = board;

    // A part or pad coordinate that is not a number makes every measure meaningless.
    badCoordinates = partNotANumber(board, def);

    nets = buildNets(board, rules, &intent);
    decaps = findDecaps(board, &intent);
    // Each side gets its own room, because keepouts can be limited to certain layers. Both are
    // built from def as given, before part holes are taken out of the definition.
    topRoom = buildRoom(board, def, AIPcbMetrics::kTopLayer, options.edgeClearanceMm, options.gap_mm);
    bottomRoom = buildRoom(board, def, AIPcbMetrics::kBottomLayer, options.edgeClearanceMm, options.gap_mm);
    readGroups(groups);
    markParts();
    findArrays();
    markPowerStage();
    if (definition.hasOutline && definition.outline.size() >= 3) edgeRuns = edgeRunsOf(definition.outline);
    // Has to be sized before the pinning steps, which write their reasons by part index.
    reasons.assign(board.parts.size(), std::string());
    pinFixedParts();
    pinHeldParts(def);
    // Comes after pinHeldParts, which seats mounting parts using the drawing with all its holes.
    definition = AIBoardDefinition::withoutPartHoles(definition, AIPcbMetrics::mountingDrills(board));
    readCompanions();
    // Also fills indexOf, so cellsOf and arrayMembers find no parts until this has run.
    findAnchors();
}

// When a reference is in several groups, the last one wins. A part's own block name is used only
// if no group lists it, and a negative order is left unrecorded.
void Planner::readGroups(const std::vector<Group>& groups) {
    for (const Group& g : groups) {
        for (const std::string& r : g.refs) groupOf[r] = g.name;
        if (g.order >= 0) groupOrder[g.name] = g.order;
    }
    for (const Part& p : board.parts)
        if (!p.block.empty() && !groupOf.count(p.ref)) groupOf[p.ref] = p.block;
}

void Planner::markParts() {
    const size_t n = board.parts.size();
    pinned.assign(n, 0);
    laid.assign(n, 0);
    gridMember.assign(n, 0);
    carrier.assign(n, 0);
    throughPinned.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        carrier[i] = AIPcbMetrics::isCarrier(board.parts[i]) ? 1 : 0;
        // One through pad is enough to make the part count on both sides of the board.
        for (const auto& pad : board.parts[i].pads)
            if (throughPin(pad)) throughPinned[i] = 1;
    }
}

// The intent's arrays, and the ones found on the board that share no member with them.
void Planner::findArrays() {
    // Stated arrays go in first and unconditionally; the search only adds to them.
    arrays = intent.arrays;
    if (!options.auto_arrays) return;
    std::set<std::string> stated;
    for (const auto& a : arrays)
        for (const std::string& m : a.members)
            if (!m.empty()) stated.insert(m);
    // When the options split parts between the sides, arrays are no longer sought under the
    // same-side condition.
    const bool sameSide = !(options.sides == "split" || options.sides == "power");
    for (const AIPcbArrays::Detected& d : AIPcbArrays::detect(board, 1.0, sameSide)) {
        bool shared = false;
        // One shared member rules out the whole found array, since a part cannot stand in two
        // grids.
        for (const std::string& m : d.array.members) shared = shared || (!m.empty() && stated.count(m));
        if (shared) continue;
        arrays.push_back(d.array);
        notes.push_back("found " + d.explanation);
        for (const std::string& m : d.array.members)
            if (!m.empty()) detectedRefs.insert(m);
    }
}

// With the power split: the half-bridges' switches and the capacitors across their supply.
void Planner::markPowerStage() {
    const size_t n = board.parts.size();
    // The vectors are sized before the early return because other steps index them whatever the
    // side option is.
    parked.assign(n, 0);
    edgeCode.assign(n, 0);
    kept.assign(n, 0);
    bottomByChoice.assign(n, 0);
    powerStage.assign(n, 0);
    if (options.sides != "power") return;
    // a collects the references of the power stage, b the supply and return nets of the
    // half-bridges.
    std::set<std::string> a, b;
    for (const auto& hb : AIPlaceOrder::halfBridges(board)) {
        a.insert(hb.high);
        a.insert(hb.low);
        b.insert(hb.supply);
        b.insert(hb.returnNet);
    }
    for (const Part& p : board.parts)
        if (p.pads.size() == 2 && !p.ref.empty() && p.ref[0] == 'C' && b.count(p.pads[0].net) &&
            b.count(p.pads[1].net) && p.pads[0].net != p.pads[1].net)
            a.insert(p.ref);
    for (size_t i = 0; i < n; ++i) powerStage[i] = a.count(board.parts[i].ref) ? 1 : 0;
}

// Parts the case fixes: at their pads' drawing where it gives them, else at its pose. A move
// names its part by reference and takes the first of it, so a later part of a reference
// ("R?") stays where it stands.
void Planner::pinFixedParts() {
    // The side for parts posed by their pads, worked out once for the whole board.
    const int mating = matingSide(board, definition);
    std::set<std::string> seen;
    for (size_t i = 0; i < board.parts.size(); ++i)
        if (!seen.insert(board.parts[i].ref).second) pinned[i] = 1;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        Part& part = board.parts[i];
        if (pinned[i] || !isPinned(definition, part.ref)) continue;
        pinned[i] = 1;
        const AIBoardDefinition::FixedPart* fixed = nullptr;
        for (const auto& f : definition.fixedParts)
            if (f.ref == part.ref) {
                fixed = &f;
                break;
            }
        // A part that counts as pinned but has no entry in the drawing's list stays exactly where
        // it stands.
        if (!fixed) continue;
        int side = fixed->pads.empty() ? -1 : mating;
        double x = 0, y = 0, rot = 0, worst = 0;
        // Tries to derive the pose from the drawn pads. If that fails, the drawing's position and
        // rotation are used and the part keeps its present side.
        const bool byPads = pinnedPose(part, *fixed, x, y, rot, worst, &side);
        if (!byPads) {
            x = fixed->at.x;
            y = fixed->at.y;
            rot = fixed->rotationDeg;
            side = sideOf(part);
        }
        // A side stated in the drawing overrides the one found from the pads.
        if (fixed->side >= 0) side = fixed->side;
        // The flip comes before placing, so that the final position and rotation are set on the
        // side the part ends up on.
        if (side != sideOf(part)) flip(part);
        place(part, x, y, rot);
        reasons[i] = "where the case puts it: " + fixed->why;
        // The text reads the layer after the flip, so it names the side the part was really put
        // on. It is cut to a limited length.
        if (!fixed->pads.empty() && byPads)
            reasons[i] += AIText::cut(
                "; by its pads, " + std::string(part.layer == AIPcbMetrics::kBottomLayer ? "on the bottom" : "on top") +
                    ", turned " + AIText::fixed(rot, 0) + " deg, worst pad " + AIText::fixed(worst, 2) + " mm off",
                159);
    }
}

// Held, locked, fixed and graphic parts, and those outside `only`, stay; a mounting hole
// stays on the drawing's hole or where it stands on the board.
void Planner::pinHeldParts(const AIBoardDefinition::Definition& def) {
    const size_t n = board.parts.size();
    std::set<std::string> held(options.hold.begin(), options.hold.end());
    std::set<std::string> only(options.only.begin(), options.only.end());
    std::vector<int> loose;
    for (size_t i = 0; i < n; ++i) {
        const Part& part = board.parts[i];
        // These reasons are checked before the mounting-hole test, so a held or locked hole is
        // never collected as loose. An empty `only` list sets no limit.
        if (held.count(part.ref) || AIPcbMetrics::isLocked(part) || (!only.empty() && !only.count(part.ref))) {
            pinned[i] = 1;
            continue;
        }
        if (!pinned[i] && AIPcbMetrics::isMountingHole(part)) {
            loose.push_back(static_cast<int>(i));
            continue;
        }
        if (AIPcbMetrics::isMechanicallyFixed(part) || part.graphic) pinned[i] = 1;
    }
    // Ends up naming each reference except those of the loose mounting holes.
    std::set<std::string> skip;
    for (const Part& p : board.parts) skip.insert(p.ref);
    for (int i : loose) skip.erase(board.parts[static_cast<size_t>(i)].ref);
    std::set<std::string> seated;
    for (const Move& m : seatMountingParts(board, def, skip, &seated)) notes.push_back(m.ref + " " + m.reason);
    for (int i : loose) {
        const Part& p = board.parts[static_cast<size_t>(i)];
        if (seated.count(p.ref)) {
            pinned[static_cast<size_t>(i)] = 1;
            // Decides for holes that found no place in the drawing. Without a usable outline
            // nothing can be called off the board, so they stay as well.
            reasons[static_cast<size_t>(i)] = "on the drawing's hole";
        } else if (!only.count(p.ref) && (!(def.hasOutline && def.outline.size() >= 3) ||
                                          AIBoardDefinition::contains(def, Pt{p.x, p.y}))) {
            // A mounting hole stays unless it lies off the board or the caller names it to place.
            pinned[static_cast<size_t>(i)] = 1;
        }
    }
}

// Strand costs, the decoupling pairs by part, the height limits and the radio modules.
void Planner::readCompanions() {
    const size_t n = board.parts.size();
    strandCost.assign(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
        const auto it = options.strandCosts.find(board.parts[i].ref);
        // A part without an entry costs 0, and a negative entry is raised to 0.
        if (it != options.strandCosts.end()) strandCost[i] = std::max(it->second, 0.0);
    }
    // Each pair is listed under its capacitor and under the part it serves, so a move of either
    // one can find it.
    pairsOfPart.assign(n, {});
    for (size_t k = 0; k < decaps.size(); ++k) {
        pairsOfPart[static_cast<size_t>(decaps[k].capacitor)].push_back(static_cast<int>(k));
        pairsOfPart[static_cast<size_t>(decaps[k].served)].push_back(static_cast<int>(k));
    }
    // -1 means that the part has no anchor yet; findAnchors relies on it to tell the first tie
    // from later ones.
    anchorOf.assign(n, -1);
    ruleCompanion.assign(n, 0);
    // True when either side has limited headroom or, below, when some keepout has a ceiling.
    heightLimited = definition.topHeadroomMm() > 0 || definition.bottomHeadroomMm() > 0;
    for (size_t i = 0; i < n; ++i)
        if (AIPcbRoles::radioModule(board.parts[i]) && AIPcbRoles::antennaZone(board.parts[i]).size() >= 3)
            radioModules.push_back(static_cast<int>(i));
    for (const auto& k : definition.keepouts) heightLimited = heightLimited || k.ceilingMm > 0;
}

// Each small member of a keep-together gets its first anchor; a rule's close tie marks it a
// rule companion.
void Planner::findAnchors() {
    for (size_t i = 0; i < board.parts.size(); ++i) indexOf[board.parts[i].ref] = static_cast<int>(i);
    const auto side = [](const Part& p) { return std::max(p.maxX - p.minX, p.maxY - p.minY); };
    for (const auto& k : intent.together) {
        // The first member is the anchor, so a tie needs at least one more. The negated test also
        // drops a distance that is not a number.
        if (k.members.size() < 2 || !(k.withinMm > 0)) continue;
        const auto a = indexOf.find(k.members[0]);
        if (a == indexOf.end()) continue;
        const bool ruleTie = k.provenance.by == "rule";
        // A distance over 10 mm is too loose to tie a part to an anchor unless a rule asks for it.
        if (k.withinMm > 10 && !ruleTie) continue;
        // Only parts with few pads follow an anchor: up to 4 under a rule, up to 3 otherwise.
        const size_t limit = ruleTie ? 4 : 3;
        const Part& anchor = board.parts[static_cast<size_t>(a->second)];
        for (size_t j = 1; j < k.members.size(); ++j) {
            const auto m = indexOf.find(k.members[j]);
            if (m == indexOf.end()) continue;
            const Part& member = board.parts[static_cast<size_t>(m->second)];
            if (member.pads.size() > limit) continue;
            // Takes half of each part's longer side off the distance to estimate the space left
            // between them. With 12 mm, an anchor of 8 and a member of 2 that is 12 - 4 - 1 = 7,
            // which is too loose; with 10 mm it is 5 and the tie holds.
            if (ruleTie && std::max(k.withinMm - side(anchor) / 2 - side(member) / 2, 0.5) > 6) continue;
            int& anchorIndex = anchorOf[static_cast<size_t>(m->second)];
            // The first tie decides the anchor. A later rule tie marks the part as a rule
            // companion only if it names that same anchor.
            if (anchorIndex == -1) anchorIndex = a->second;
            if (ruleTie && anchorIndex == a->second) ruleCompanion[static_cast<size_t>(m->second)] = 1;
        }
    }
}

void Planner::emit(const std::string& stage, const std::string& text, int done, int total) {
    // Without a listener no frame is built, so calling emit from the placing steps costs almost
    // nothing.
    if (!progress) return;
    Frame f;
    f.stage = stage;
    f.fraction = fraction;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        if (pinned[i]) continue;
        const Part& p = board.parts[i];
        f.moves.push_back(Move{p.ref, p.x, p.y, p.rotation, reasons[i], -1});
    }
    // Wire length and overflow are filled in only once net lengths exist; earlier frames, such as
    // those sent while grids are laid, go out without them.
    if (!netLengths.empty()) {
        f.wireMm = wireToRoute();
        f.overflow = rudy.overflow;
    }
    f.done = done;
    f.total = total;
    f.text = text;
    // A false answer asks for a stop. It only sets a flag here; the running step goes on until
    // that flag is looked at.
    if (!progress(f)) stopped = true;
}

// The box where the part stands now, as stored with it; boxAt gives the box for a pose that is
// merely being tried.
Bounds Planner::boxOf(int i) const {
    const Part& p = board.parts[static_cast<size_t>(i)];
    return Bounds{p.minX, p.minY, p.maxX, p.maxY};
}

// Moves nothing. The turned extents are relative to the part's origin, so adding x and y gives the
// box on the board.
Bounds Planner::boxAt(int i, double x, double y, double rotation) const {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    turnedExtent(board.parts[static_cast<size_t>(i)], rotation, x0, y0, x1, y1);
    return Bounds{x + x0, y + y0, x + x1, y + y1};
}

std::string Planner::groupName(int i) const {
    const auto it = groupOf.find(board.parts[static_cast<size_t>(i)].ref);
    return it == groupOf.end() ? std::string() : it->second;
}

// Returns part indexes in member order but drops empty and unknown members, so a position in the
// result is not a grid position; cellsOf keeps that link.
std::vector<int> Planner::arrayMembers(const AIPcbIntent::Array& array) const {
    std::vector<int> out;
    for (const std::string& m : array.members) {
        if (m.empty()) continue;
        const auto it = indexOf.find(m);
        if (it != indexOf.end()) out.push_back(it->second);
    }
    return out;
}


} // namespace AIPcbPlacer::detail
