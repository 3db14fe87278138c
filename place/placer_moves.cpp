// Moves: applying a list to a copy of a board, and the canonical check of one move.

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "place/placer.h"
#include "place/placer_detail.h"

namespace AIPcbPlacer {

namespace {

// Applies lists of moves to a copy of a board and judges a single move against the board and its
// definition. Both paths find a part by the first match of its reference and pose it through the
// same flip and placeAt helpers, so a checked move and an applied one land alike. A pose holding
// NaN or infinity is skipped when applied and reported as a problem when checked.
bool finitePose(const Move& m) { return std::isfinite(m.x) && std::isfinite(m.y) && std::isfinite(m.rotation); }

} // namespace

// Returns the reference of the first part, then of the first pin, with a NaN or infinite
// coordinate; an empty string means none was found.
std::string partNotANumber(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def) {
    const auto finite = [](std::initializer_list<double> values) {
        for (double v : values)
            if (!std::isfinite(v)) return false;
        return true;
    };
    for (const AIPcbMetrics::Part& p : board.parts) {
        bool ok = finite({p.x, p.y, p.rotation, p.minX, p.minY, p.maxX, p.maxY});
        for (const AIPcbMetrics::Pad& pad : p.pads) ok = ok && finite({pad.dx, pad.dy});
        if (!ok) return p.ref;
    }
    for (const AIBoardDefinition::FixedPart& f : def.fixedParts) {
        bool ok = finite({f.at.x, f.at.y, f.rotationDeg});
        for (const auto& pad : f.pads) ok = ok && finite({pad.second.x, pad.second.y});
        if (!ok) return f.ref;
    }
    return {};
}

AIPcbMetrics::Board applyMoves(const AIPcbMetrics::Board& board, const std::vector<Move>& moves) {
    AIPcbMetrics::Board out = board;
    for (const Move& m : moves) {
        if (!finitePose(m)) continue;
        for (AIPcbMetrics::Part& part : out.parts) {
            if (part.ref != m.ref) continue;
            // A negative side means "stay on the present side". The flip keeps origin and
            // rotation, so placeAt can then set the final pose.
            if (m.side >= 0 && m.side != detail::sideOf(part)) flipSide(out, part);
            detail::placeAt(out, part, m.x, m.y, m.rotation);
            break;
        }
    }
    return out;
}

std::string moveProblem(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, const Move& move) {
    const AIPcbMetrics::Part* part = nullptr;
    for (const AIPcbMetrics::Part& p : board.parts)
        if (p.ref == move.ref) {
            part = &p;
            break;
        }
    if (!part) return move.ref + " is not on this board";
    if (!finitePose(move)) return move.ref + " would stand at a position or rotation that is not a finite number";

    const AIBoardDefinition::FixedPart* pin = nullptr;
    for (const AIBoardDefinition::FixedPart& f : def.fixedParts)
        if (f.ref == move.ref) {
            pin = &f;
            break;
        }
    if (pin) {
        double x = pin->at.x, y = pin->at.y, rotation = pin->rotationDeg, worst = 0;
        int side = -1;
        if (!pin->pads.empty()) {
            // With pad points the pose to hold is the fitted one, not the stated origin; if the
            // fit fails, the stated pose counts and side -1 accepts either side.
            side = matingSide(board, def);
            if (!pinnedPose(*part, *pin, x, y, rotation, worst, &side)) {
                x = pin->at.x;
                y = pin->at.y;
                rotation = pin->rotationDeg;
                side = -1;
            }
        }
        if (pin->side >= 0) side = pin->side;
        const int wanted = move.side >= 0 ? move.side : detail::sideOf(*part);
        // Whole turns are no difference: -90 against 270 gives 360, and fmod makes it 0. The
        // second bound catches 359.9995.
        const double turn = std::fmod(std::fabs(move.rotation - rotation), 360.0);
        const bool keeps = std::hypot(move.x - x, move.y - y) < 0.001 && (turn < 0.001 || turn > 359.999) &&
                           (side == -1 || side == wanted);
        if (!keeps)
            return move.ref + " is pinned by the board definition (" + pin->why + "); the enclosure decided where it goes";
    }

    // The pose is tried on a copy, so the board stays as it was.
    AIPcbMetrics::Part copy = *part;
    if (move.side >= 0 && move.side != detail::sideOf(copy)) flipSide(copy);
    detail::placeAt(copy, move.x, move.y, move.rotation);
    return detail::positionProblem(board, def, copy, 0, pin != nullptr);
}

} // namespace AIPcbPlacer
