// Parts the board definition pins (by a stated pose or by the board points of their pads),
// mounting-hole parts seated on the drawing's holes, and the mating face of a part.

#include <cmath>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "place/placer.h"
#include "place/placer_detail.h"

namespace AIPcbPlacer {

namespace {

using AIBoardDefinition::FixedPart;
using AIBoardDefinition::Pt;
using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

// Works out where pinned parts and mounting-hole parts belong and moves them there, returning the
// moves made. pinnedPose fits a footprint to the board points of its pads, matingSide runs that
// fit from both sides to learn which side the geometry demands, and placePinned applies the
// results. seatMountingParts instead matches drills to the drawing's holes, one part to a hole.
// The mating direction is derived from how far a part's body sits off its pads.
AIPcbMetrics::Point turn(double x, double y, double deg) {
    const double t = deg * detail::kPi / 180;
    const double c = std::cos(t), s = std::sin(t);
    return {x * c - y * s, x * s + y * c};
}

// The pointer leads into board.parts, so it holds until that vector grows or shrinks.
Part* findPart(Board& board, const std::string& ref) {
    for (Part& p : board.parts)
        if (p.ref == ref) return &p;
    return nullptr;
}

const Part* findPart(const Board& board, const std::string& ref) {
    for (const Part& p : board.parts)
        if (p.ref == ref) return &p;
    return nullptr;
}

// The first drilled, unslotted pad of a mounting part, on the board.
AIBoardDefinition::PartDrill drillOf(const Part& part) {
    // A board holding just this part limits the drill list to its own holes.
    Board alone;
    alone.parts.push_back(part);
    const std::vector<AIBoardDefinition::PartDrill> drills = AIPcbMetrics::mountingDrills(alone);
    return drills.empty() ? AIBoardDefinition::PartDrill{} : drills.front();
}

// sidePhrase is empty or ends in a comma and a space, so that "turned" can follow directly.
std::string format239(const std::string& ref, const std::string& sidePhrase, double rotation, double worst) {
    return AIText::cut(ref + " placed by its pads: " + sidePhrase + "turned " + AIText::fixed(rotation, 0) +
                           " deg, worst pad " + AIText::fixed(worst, 2) + " mm from its spot",
                       239);
}

} // namespace

namespace detail {

// Takes the vector from the mean pad position to the middle of the unturned extent and keeps its
// larger component, x on a tie. An extent of -1..5 by -2..2 around pads averaging (0, 0) gives (2,
// 0). The result is not scaled to unit length.
AIPcbMetrics::Point localMating(const Part& part) {
    if (part.pads.empty()) return {0, 0};
    double x0, y0, x1, y1;
    turnedExtent(part, 0, x0, y0, x1, y1);
    double px = 0, py = 0;
    for (const Pad& pad : part.pads) {
        px += pad.dx;
        py += pad.dy;
    }
    px /= static_cast<double>(part.pads.size());
    py /= static_cast<double>(part.pads.size());
    const double vx = (x0 + x1) / 2 - px, vy = (y0 + y1) / 2 - py;
    // A body within 0.3 mm of its pads' middle shows no direction; (0, 0) tells callers so.
    if (std::hypot(vx, vy) <= 0.3) return {0, 0};
    if (std::fabs(vx) >= std::fabs(vy)) return {vx, 0};
    return {0, vy};
}

} // namespace detail

// Writes the stated pose first and replaces it when pad points allow a fit. On entry *side is the
// preferred side, on return the chosen one; a null side keeps the part on its present side. False
// means the pin names a pad the footprint lacks, and the outputs then hold the stated pose.
bool pinnedPose(const Part& part, const FixedPart& pin, double& x, double& y, double& rotation, double& worstMm,
                int* side) {
    x = pin.at.x;
    y = pin.at.y;
    rotation = pin.rotationDeg;
    worstMm = 0;
    const int current = detail::sideOf(part);
    int first = current;
    if (side) {
        const int preferred = *side;
        *side = current;
        if (preferred == AIPcbMetrics::kTopLayer || preferred == AIPcbMetrics::kBottomLayer) first = preferred;
    }
    // A single point can't settle a rotation, so the stated pose stands.
    if (pin.pads.size() < 2) return true;
    std::vector<const Pad*> pads;
    for (const auto& [name, at] : pin.pads) {
        const Pad* found = nullptr;
        for (const Pad& pad : part.pads)
            if (pad.name == name) {
                found = &pad;
                break;
            }
        if (!found) return false;
        pads.push_back(found);
    }
    // The preferred side is tried first, which lets it win when both sides fit about equally.
    std::vector<int> sides{first};
    if (side)
        sides.push_back(first == current ? (current == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer
                                                                                  : AIPcbMetrics::kBottomLayer)
                                         : current);

    double best = 1e30;
    for (int s : sides) {
        // Mirroring dy matches what flipSide does to the pads, so the fit foretells the pose after
        // a flip.
        const double m = s == current ? 1 : -1;
        for (double rot : {0.0, 90.0, 180.0, 270.0}) {
            const AIPcbMetrics::Point o0 = turn(pads[0]->dx, m * pads[0]->dy, rot);
            // The origin is chosen so that the first pad lands exactly on its point; the other
            // pads then show the error. For pads (-1, 0) and (1, 0) wanted at (10, 10) and (10,
            // 12), a turn of 90 gives origin (10, 11) and error 0, while 0 degrees misses by 2.83
            // mm.
            const double ox = pin.pads[0].second.x - o0.first, oy = pin.pads[0].second.y - o0.second;
            double err = 0;
            for (std::size_t k = 0; k < pads.size(); ++k) {
                const AIPcbMetrics::Point o = turn(pads[k]->dx, m * pads[k]->dy, rot);
                const Pt& want = pin.pads[k].second;
                err = std::fmax(err, std::hypot(o.first + ox - want.x, o.second + oy - want.y));
            }
            // A later candidate must be better by more than 0.05 mm, so rounding can't override
            // the order of sides and turns.
            if (err < best - 0.05) {
                x = ox;
                y = oy;
                rotation = rot;
                if (side) *side = s;
                best = err;
            }
        }
    }
    worstMm = best;
    return true;
}

// Uses the first pinned part whose pads decide the side, or returns -1 when none does.
int matingSide(const Board& board, const AIBoardDefinition::Definition& def) {
    for (const FixedPart& f : def.fixedParts) {
        if (f.pads.size() < 2) continue;
        const Part* part = findPart(board, f.ref);
        if (!part) continue;
        const int s0 = detail::sideOf(*part),
                  s1 = s0 == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer;
        double x, y, r, worst0, worst1;
        int a = s0, b = s1;
        if (!pinnedPose(*part, f, x, y, r, worst0, &a) || !pinnedPose(*part, f, x, y, r, worst1, &b)) continue;
        // The fit is started once from each side. Equal answers mean the geometry chose; a
        // footprint symmetric about its x axis fits both ways and just echoes the preference, so
        // it decides nothing.
        if (a == b && worst1 < 0.5) return a;
    }
    return -1;
}

std::vector<Move> placePinned(Board& board, const AIBoardDefinition::Definition& def, std::vector<std::string>* notes) {
    std::vector<Move> moves;
    // Read once before parts move, so the pins share one answer.
    const int mating = matingSide(board, def);
    for (const FixedPart& f : def.fixedParts) {
        Part* part = findPart(board, f.ref);
        if (!part) continue;
        const int current = detail::sideOf(*part);
        int side = f.pads.empty() ? -1 : mating;
        double x, y, rotation, worst;
        if (!pinnedPose(*part, f, x, y, rotation, worst, &side)) {
            // The side goes back to the present one too, as no fit backs a flip.
            if (notes) notes->push_back(f.ref + ": a pad its pin names is not on the footprint; placed at its stated origin");
            x = f.at.x;
            y = f.at.y;
            rotation = f.rotationDeg;
            side = current;
        } else if (notes && !f.pads.empty()) {
            const std::string phrase =
                side == current
                    ? ""
                    : (side == AIPcbMetrics::kBottomLayer ? "on the bottom (it mates face to face), " : "on the top, ");
            notes->push_back(format239(f.ref, phrase, rotation, worst));
        }
        // A side stated by the pin outranks the fitted one.
        if (f.side >= 0) side = f.side;
        if (side == current && std::hypot(part->x - x, part->y - y) <= 1e-6 &&
            std::fabs(part->rotation - rotation) <= 1e-6)
            continue;
        // Compared before the flip; a move carries a side just when it changes, and -1 otherwise.
        const bool turned = side != current;
        if (turned) flipSide(board, *part);
        detail::placeAt(board, *part, x, y, rotation);
        moves.push_back({f.ref, x, y, rotation, "where the pin puts it: " + f.why, turned ? side : -1});
    }
    return moves;
}

// Works in two passes: parts already on a hole claim it first, then the others take the nearest
// free one. In a single pass an early stray part could take the hole under a later, correctly
// seated one.
std::vector<Move> seatMountingParts(Board& board, const AIBoardDefinition::Definition& def,
                                    const std::set<std::string>& leave, std::set<std::string>* seated) {
    std::vector<Move> moves;
    std::vector<bool> taken(def.mountHoles.size(), false);
    std::vector<std::size_t> queued;
    // A move names its part by reference and takes the first of it: a later part of a
    // reference ("H?") stays where it stands.
    std::set<std::string> seen;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const Part& part = board.parts[i];
        // The reference is recorded before the other tests, so a part that is left alone still
        // blocks later parts of the same name.
        if (!seen.insert(part.ref).second || leave.count(part.ref) || !AIPcbMetrics::isMountingHole(part)) continue;
        const AIBoardDefinition::PartDrill drill = drillOf(part);
        bool found = false;
        for (std::size_t h = 0; h < def.mountHoles.size() && !found; ++h)
            if (!taken[h] && AIBoardDefinition::drillsHole(drill, def.mountHoles[h])) {
                taken[h] = true;
                found = true;
            }
        if (found) {
            // Already in place, so it counts as seated without a move.
            if (seated) seated->insert(part.ref);
        } else if (drill.diameterMm > 0) {
            queued.push_back(i);
        }
    }
    for (std::size_t i : queued) {
        Part& part = board.parts[i];
        const AIBoardDefinition::PartDrill drill = drillOf(part);
        int chosen = -1;
        double nearest = 0;
        for (std::size_t h = 0; h < def.mountHoles.size(); ++h) {
            const AIBoardDefinition::MountHole& hole = def.mountHoles[h];
            // Diameters may differ by up to 0.35 mm: a 3.2 mm drill can take a 3.5 mm hole but not
            // a 3.6 mm one.
            if (taken[h] || std::fabs(hole.diameterMm - drill.diameterMm) > 0.35) continue;
            const double d = std::hypot(hole.at.x - drill.at.x, hole.at.y - drill.at.y);
            if (chosen < 0 || d < nearest) {
                chosen = static_cast<int>(h);
                nearest = d;
            }
        }
        if (chosen < 0) continue;
        const AIBoardDefinition::MountHole& hole = def.mountHoles[static_cast<std::size_t>(chosen)];
        taken[static_cast<std::size_t>(chosen)] = true;
        // Shifts the origin by the drill's miss, since the drill may sit off the origin: part (5,
        // 5), drill (6, 5) and hole (20, 30) give part (19, 30).
        const double x = part.x + (hole.at.x - drill.at.x), y = part.y + (hole.at.y - drill.at.y);
        detail::placeAt(board, part, x, y, part.rotation);
        std::string reason = "seated on the drawing's hole " + hole.id;
        double ring = 0;
        for (const Pad& pad : part.pads)
            if (pad.drill > 0) ring = std::fmax(ring, std::fmax(pad.width, pad.height) / 2);
        const double distance = AIBoardDefinition::distanceToRing(def.outline, hole.at);
        // The part is seated all the same; the reason just gains a note. A 6 mm pad has radius 3
        // and passes an edge 2.5 mm from the hole.
        if (ring > 0 && distance >= 0 && ring > distance)
            reason += AIText::cut("; its copper ring (" + AIText::fixed(2 * ring, 1) + " mm across) passes the board edge " +
                                      AIText::fixed(distance, 2) +
                                      " mm from the hole: a mounting hole with a smaller ring, or none, fits here",
                                  219);
        moves.push_back({part.ref, x, y, part.rotation, reason, -1});
        if (seated) seated->insert(part.ref);
    }
    return moves;
}

// Gives the direction on the board: a local (2, 0) on a part turned 90 becomes (0, 2). (0, 0)
// still means no direction.
AIPcbMetrics::Point matingDirection(const Part& part) {
    const AIPcbMetrics::Point local = detail::localMating(part);
    if (local.first == 0 && local.second == 0) return local;
    return turn(local.first, local.second, part.rotation);
}

} // namespace AIPcbPlacer
