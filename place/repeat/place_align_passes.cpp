// The alignment passes: passives tidied onto shared rows and columns, repeated sets laid as
// rows or grids, and parts of three or more pads turned to face their nets.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "board/union_find.h"
#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/place_measure.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"
#include "place/placer_detail.h"

namespace AIPlaceAlign {

using AIPcbMetrics::Part;
using AIPlaceSpot::Wiring;
using Meter = AIPlaceSpot::detail::Meter;

namespace {

// Linear search that returns the first match, the same part moveInPlace would pick for that
// reference. The pointer leads into board.parts, so it dies when that vector is replaced, as
// happens when a board is assigned from applyMoves.
const Part* partNamed(const AIPcbMetrics::Board& board, const std::string& ref) {
    for (const Part& p : board.parts)
        if (p.ref == ref) return &p;
    return nullptr;
}

// One move made on a board in place, as applyMoves makes it, with what it changed: the part
// and its links as they stood, so that it can be undone exactly.
struct Undo {
    // Parts and links are held by index, so an Undo fits only the board it was taken from, while
    // nothing is added to or removed from either list.
    std::size_t part = 0;
    bool made = false;
    Part was;
    std::vector<std::pair<std::size_t, AIPcbMetrics::Link>> links;
};

// A move with a non-finite coordinate or turn, or one naming no part, returns with `made` false
// and leaves the board untouched, so undoing it does nothing.
Undo moveInPlace(AIPcbMetrics::Board& board, const AIPcbPlacer::Move& m) {
    Undo u;
    if (!std::isfinite(m.x) || !std::isfinite(m.y) || !std::isfinite(m.rotation)) return u;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        Part& part = board.parts[i];
        if (part.ref != m.ref) continue;
        u.part = i;
        u.made = true;
        u.was = part;
        // Links at either end of the part are copied before the flip and the placing, because both
        // are handed the whole board and may change more than the part. A negative side in the
        // move means the part stays on its present side.
        for (std::size_t k = 0; k < board.links.size(); ++k)
            if (board.links[k].fromRef == m.ref || board.links[k].toRef == m.ref) u.links.emplace_back(k, board.links[k]);
        if (m.side >= 0 && m.side != AIPcbPlacer::detail::sideOf(part)) AIPcbPlacer::flipSide(board, part);
        AIPcbPlacer::detail::placeAt(board, part, m.x, m.y, m.rotation);
        break;
    }
    return u;
}

// Several moves must be undone last first. A link between two moved parts is saved by both moves,
// and the second copy already holds the first move's change, so only the first copy, restored
// last, brings back the original.
void undo(AIPcbMetrics::Board& board, const Undo& u) {
    if (!u.made) return;
    board.parts[u.part] = u.was;
    for (const auto& [k, link] : u.links) board.links[k] = link;
}

// Moves recorded by reference in the order each was first moved; a later move replaces the
// earlier one in its place.
struct Recorded {
    std::vector<AIPcbPlacer::Move> moves;
    // Reference to index in `moves`. Entries are never erased or reordered, so a stored index
    // stays right.
    std::map<std::string, std::size_t> at;
    void put(const AIPcbPlacer::Move& m) {
        const auto it = at.find(m.ref);
        if (it == at.end()) {
            at.emplace(m.ref, moves.size());
            moves.push_back(m);
        } else {
            moves[it->second] = m;
        }
    }
};

} // namespace

std::set<std::string> detail::refsOf(const std::vector<AIPcbPlacer::Move>& moves) {
    std::set<std::string> out;
    for (const AIPcbPlacer::Move& m : moves) out.insert(m.ref);
    return out;
}

// The tenth is an integer division: 35 crossings before allow 38 after, while 5 before allow 7
// through the floor of 2. Wire of 100 mm may grow to 112 mm. All four limits must hold together.
bool detail::fits(const Wiring& b, const Wiring& a) {
    return a.crossings <= b.crossings + std::max(b.crossings / 10, 2) &&
           a.linksRoundParts <= b.linksRoundParts + std::max(b.linksRoundParts / 10, 2) &&
           a.wireMm <= 1.1 * b.wireMm + 2.0 && a.congestion <= b.congestion + 0.5;
}

// The two margins meet at a score of 40: 100 must fall below 95, while 20 must fall below 18, so a
// low score needs a relatively larger gain.
double detail::turnBar(double s0) { return s0 - std::max(0.05 * s0, 2.0); }

// ---- Tidy ---------------------------------------------------------------------------

Result detail::tidyOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                      const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const TidyOptions& options,
                      Meter& meter) {
    (void)rules;
    // Nudges go onto this copy, and the meter is told of each one, so later checks see the earlier
    // nudges. `record` is keyed by reference, which gives the resulting moves in ascending
    // reference order.
    AIPcbMetrics::Board working = board;
    std::map<std::string, AIPcbPlacer::Move> record;
    // The first pass evens out y to form rows, the second x to form columns. Candidates are
    // gathered anew from `working` in each pass, so the columns start from the rows already made.
    for (int pass = 0; pass < 2; ++pass) {
        const bool row = pass == 0;
        struct Candidate {
            std::string ref;
            int side;
            // `cross` is the coordinate the line is to share and `along` the one running down it:
            // y and x for a row, x and y for a column. Both are taken at the middle of the part's
            // box, not at its origin.
            double rotation, cross, along;
        };
        std::vector<Candidate> cands;
        for (const Part& p : working.parts) {
            if (p.graphic || !AIPlaceMeasure::isPassive(p)) continue;
            if (!movable.empty() && !movable.count(p.ref)) continue;
            const double bx = (p.minX + p.maxX) / 2, by = (p.minY + p.maxY) / 2;
            cands.push_back({p.ref, p.layer, p.rotation, row ? by : bx, row ? bx : by});
        }
        AIGeom::DisjointSets lines(cands.size());
        for (std::size_t i = 0; i < cands.size(); ++i)
            for (std::size_t j = i + 1; j < cands.size(); ++j) {
                const Candidate &a = cands[i], &b = cands[j];
                // Turns are compared modulo 180 degrees, so 0 and 180 count as alike and so do 0
                // and 359.5, while 0 and 90 do not.
                if (a.side != b.side || std::fabs(std::remainder(a.rotation - b.rotation, 180.0)) > 1 ||
                    std::fabs(a.cross - b.cross) > options.alignMm || std::fabs(a.along - b.along) > options.reachMm)
                    continue;
                // Joining is transitive, so a group may spread wider than the limits set for one
                // pair. With alignMm at 0.8, parts at 0, 0.7 and 1.4 form one group through the
                // middle part, though its ends are 1.4 apart.
                lines.joinInto(static_cast<int>(i), static_cast<int>(j));
            }
        std::map<int, std::vector<std::size_t>> groups;
        for (std::size_t i = 0; i < cands.size(); ++i) groups[lines.find(static_cast<int>(i))].push_back(i);
        for (const auto& [root, members] : groups) {
            if (members.size() < 2) continue;
            std::vector<double> crosses;
            for (std::size_t i : members) crosses.push_back(cands[i].cross);
            std::sort(crosses.begin(), crosses.end());
            // The upper median is the coordinate of an actual member, so at least one part need
            // not move. Of two parts at 10.0 and 10.4 the first is moved to 10.4.
            const double target = crosses[crosses.size() / 2];
            const std::string reason = std::string("onto the ") + (row ? "row" : "column") + " of " +
                                       std::to_string(members.size()) + " passives beside it";
            for (std::size_t i : members) {
                const Candidate& c = cands[i];
                const double shift = target - c.cross;
                // Parts within 0.02 mm of the line stay put, which includes the one that set the
                // target.
                if (std::fabs(shift) < 0.02) continue;
                const Part* p = partNamed(working, c.ref);
                AIPcbPlacer::Move nudge;
                nudge.ref = c.ref;
                // The shift was worked out between box centres but is added to the origin. That is
                // right because the turn is unchanged, so box and origin travel together.
                nudge.x = p->x + (row ? 0 : shift);
                nudge.y = p->y + (row ? shift : 0);
                nudge.rotation = p->rotation;
                nudge.reason = reason;
                if (!AIPcbPlacer::moveProblem(working, definition, nudge).empty()) continue;
                const std::set<std::string> one{c.ref};
                // Both readings must be taken before the part moves, since the meter follows the
                // board and the old figures could not be read afterwards.
                const double wireBefore = meter.wireMm(working, one);
                const Wiring was = meter.measure(working, one, false);
                const Undo made = moveInPlace(working, nudge);
                // The meter has to be told after each change to `working`, including the undo
                // below, or its next figures would describe a pose the part no longer has.
                meter.moved(working, one);
                const double wireAfter = meter.wireMm(working, one);
                // The slack applies to each nudge by itself, so the wire may grow by up to that
                // much every time. The crossings are measured again only if the wire passes.
                bool keep = wireAfter - wireBefore <= options.wireSlackMm;
                if (keep) {
                    const Wiring now = meter.measure(working, one, false);
                    keep = now.crossings <= was.crossings && now.linksRoundParts <= was.linksRoundParts;
                }
                if (!keep) {
                    undo(working, made);
                    meter.moved(working, one);
                    continue;
                }
                const auto it = record.find(c.ref);
                if (it == record.end()) {
                    record.emplace(c.ref, nudge);
                } else {
                    // A part nudged in both passes keeps one move. The second nudge was built from
                    // the working pose, so its x and y already contain the first shift, and only
                    // the reasons need joining.
                    it->second.x = nudge.x;
                    it->second.y = nudge.y;
                    it->second.reason += "; " + nudge.reason;
                }
            }
        }
    }
    Result result;
    for (const auto& [ref, m] : record) result.moves.push_back(m);
    result.tidied = static_cast<int>(result.moves.size());
    result.summary = "tidy: " + std::to_string(result.tidied) + " passive(s) onto the rows and columns beside them";
    if (!result.moves.empty()) {
        const std::set<std::string> moved = refsOf(result.moves);
        // The meter stands on `working` here, but figures() needs it on the board it measures
        // first, so it is set back before the call.
        meter.moved(board, moved);
        figures(meter, board, working, moved, result.before, result.after);
    }
    // figures() leaves the meter on `working`, so it is returned to `board` as callers expect.
    // With no moves it is there already, because refused nudges were undone.
    meter.moved(board, refsOf(result.moves));
    return result;
}

Result tidy(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
            const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const TidyOptions& options) {
    Meter meter(board, rules);
    return detail::tidyOn(board, definition, rules, movable, options, meter);
}

// ---- Repeated sets ------------------------------------------------------------------

Result detail::layRepeatsOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                            const AIPcbRules::Rules& rules, const std::set<std::string>& movable,
                            const Pattern* pattern, Meter& meter) {
    AIPcbMetrics::Board working = board;
    Result result;
    Recorded record;
    // The sets are found once, on the board as it came in, and are not formed again as earlier
    // sets are laid. Sets of fewer than three parts are left out.
    for (const Repeat& set : repeats(working, movable, 3)) {
        std::vector<Pattern> candidates;
        // "auto" lays the parts as listed and so preserves the daisy chain's sequence. Other sets
        // are ordered by where the parts stand now.
        const std::string order = set.order == "chain" ? "auto" : "position";
        if (pattern) {
            // A caller's pattern is the sole candidate. Only an empty `movable` and an "auto"
            // order are filled in from this set.
            Pattern c = *pattern;
            if (c.movable.empty()) c.movable = movable;
            if (c.order == "auto") c.order = order;
            candidates.push_back(c);
        } else {
            const std::size_t n = set.refs.size();
            // Three parts give four rows, four to eight parts give a row and two grids per angle,
            // twelve in all, and more than eight give grids alone. Ties go to the earlier
            // candidate, because the scores below are compared strictly.
            for (double angle : {0.0, 180.0, 90.0, 270.0}) {
                Pattern c;
                c.angleDeg = angle;
                c.order = order;
                c.movable = movable;
                c.withinMm = 20;
                if (n <= 8) {
                    c.shape = "row";
                    candidates.push_back(c);
                }
                if (n >= 4) {
                    c.shape = "grid";
                    c.cols = 0;
                    candidates.push_back(c);
                    // Columns for a nearly square grid, tried beside the worked-out count: 10
                    // parts give 4 columns.
                    c.cols = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
                    candidates.push_back(c);
                }
            }
        }
        std::string firstRefusal;
        // `bestFit` is the lowest score among arrangements that pass fits(), `bestAny` the lowest
        // among all that were not refused. The second lets a note say what the best shape would
        // have cost, and serves a caller's pattern that does not fit.
        Result bestFit, bestAny;
        double fitScore = 1e18, anyScore = 1e18;
        bool haveFit = false, haveAny = false;
        for (const Pattern& c : candidates) {
            // Each candidate is measured from the same start: arrangeOn takes `working` as const
            // and returns with the meter mirroring it again.
            Result r = arrangeOn(working, definition, rules, set.refs, c, meter);
            if (!r.refused.empty()) {
                if (firstRefusal.empty()) firstRefusal = r.refused.front();
                continue;
            }
            const double s = score(r.after);
            if (fits(r.before, r.after) && s < fitScore) {
                fitScore = s;
                // This must stay a copy made before `bestAny` takes `r` by move, since one result
                // can be the best of both kinds.
                bestFit = r;
                haveFit = true;
            }
            if (s < anyScore) {
                anyScore = s;
                bestAny = std::move(r);
                haveAny = true;
            }
        }
        const bool useFit = haveFit && !bestFit.moves.empty();
        const Result* chosen = useFit ? &bestFit : (haveAny ? &bestAny : nullptr);
        const auto figuresText = [](const Result& r) {
            return mm(r.before.wireMm, 1) + " -> " + mm(r.after.wireMm, 1) + " mm, crossings " +
                   std::to_string(r.before.crossings) + " -> " + std::to_string(r.after.crossings);
        };
        if (!chosen || chosen->moves.empty()) {
            result.notes.push_back(set.label + ": kept as placed \xE2\x80\x94 " +
                                   (firstRefusal.empty() ? std::string("no shape fits") : firstRefusal));
            continue;
        }
        // Without a caller's pattern, a shape that fails fits() is only reported and the set stays
        // where it is. A pattern asked for by the caller is laid even so.
        if (!pattern && !useFit) {
            result.notes.push_back(set.label + ": kept as placed \xE2\x80\x94 the best shape, " + chosen->summary +
                                   ", would take wire " + figuresText(*chosen) + ", links round parts " +
                                   std::to_string(chosen->before.linksRoundParts) + " -> " +
                                   std::to_string(chosen->after.linksRoundParts));
            continue;
        }
        result.notes.push_back(set.label + ": " + chosen->summary + " (wire " + figuresText(*chosen) + ")");
        for (const AIPcbPlacer::Move& m : chosen->moves) record.put(m);
        // The next set is arranged round this one, so both the board and the meter must carry its
        // moves before the loop goes on. A part moved again by a later set keeps its place in
        // `record` with the newer pose.
        working = AIPcbPlacer::applyMoves(working, chosen->moves);
        meter.moved(working, refsOf(chosen->moves));
    }
    result.moves = record.moves;
    if (!result.moves.empty()) {
        const std::set<std::string> moved = refsOf(result.moves);
        // The figures compare the board as given with the final one over all moved parts, rather
        // than adding up the sets. The meter goes back to `board` before the call because
        // figures() starts there, and again after it because figures() ends on `working`.
        meter.moved(board, moved);
        figures(meter, board, working, moved, result.before, result.after);
        meter.moved(board, moved);
    }
    result.summary = std::to_string(result.moves.size()) + " part(s) laid as sets of alike parts";
    return result;
}

Result layRepeats(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  const AIPcbRules::Rules& rules, const std::set<std::string>& movable, const Pattern* pattern) {
    Meter meter(board, rules);
    return detail::layRepeatsOn(board, definition, rules, movable, pattern, meter);
}

// ---- Turns --------------------------------------------------------------------------

Result detail::turnPartsOn(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                           const AIPcbRules::Rules& rules, const std::set<std::string>& movable, Meter& meter) {
    (void)rules;
    AIPcbMetrics::Board working = board;
    // These point into `board`, which does not change here, and not into `working`. Only the
    // reference is used later, to look up the part's current pose.
    std::vector<const Part*> cands;
    for (const Part& p : board.parts)
        if (!p.graphic && p.pads.size() >= 3 && (movable.empty() || movable.count(p.ref)) &&
            !AIPcbMetrics::isConnector(p))
            cands.push_back(&p);
    // Parts with the most pads are turned first, so smaller ones are judged against neighbours
    // already settled. Designator order breaks ties.
    std::stable_sort(cands.begin(), cands.end(), [](const Part* a, const Part* b) {
        if (a->pads.size() != b->pads.size()) return a->pads.size() > b->pads.size();
        return designatorLess(a->ref, b->ref);
    });
    Result result;
    std::map<std::string, AIPcbPlacer::Move> record;
    std::set<std::string> everMoved;
    for (const Part* cand : cands) {
        const Part* pp = partNamed(working, cand->ref);
        if (!pp) continue;
        // A copy, because trial turns rewrite the part that `pp` points to, while the pivot and
        // the starting pose must stay fixed for all three angles.
        const Part P = *pp;
        std::vector<std::string> group{P.ref};
        {
            const auto comp = companionsOf(working, {pp}, movable);
            const auto it = comp.find(P.ref);
            if (it != comp.end()) group.insert(group.end(), it->second.begin(), it->second.end());
        }
        const std::set<std::string> groupSet(group.begin(), group.end());
        const Wiring current = meter.measure(working, groupSet, true);
        const double s0 = score(current);
        // Starts as the least gain worth a turn and drops to the score of each turn accepted. From
        // 100 it is 95; if 90 degrees scores 93, then 180 degrees at 94 is turned down.
        double bar = turnBar(s0);

        // The whole group is set far off the board, 100 mm apart, on a separate copy. Otherwise
        // moveProblem would test a turned member against the old places of others that turn with
        // it.
        std::vector<AIPcbPlacer::Move> park;
        for (std::size_t k = 0; k < group.size(); ++k) {
            AIPcbPlacer::Move m;
            m.ref = group[k];
            m.x = 200000 + 100.0 * static_cast<double>(k);
            m.y = 200000;
            park.push_back(m);
        }
        const AIPcbMetrics::Board parked = AIPcbPlacer::applyMoves(working, park);

        int bestAngle = 0;
        std::vector<AIPcbPlacer::Move> bestMoves;
        Wiring bestFigures;
        for (int angle : {90, 180, 270}) {
            const double r = AIGeom::radians(angle), c = std::cos(r), s = std::sin(r);
            std::vector<AIPcbPlacer::Move> moves;
            bool legal = true;
            for (const std::string& ref : group) {
                const Part* m = partNamed(working, ref);
                const double dx = m->x - P.x, dy = m->y - P.y;
                AIPcbPlacer::Move mv;
                mv.ref = ref;
                // The companions' offsets turn round the part's origin, which stays put. At 90
                // degrees an offset of (2, 0) becomes (0, 2).
                mv.x = ref == P.ref ? P.x : P.x + dx * c - dy * s;
                mv.y = ref == P.ref ? P.y : P.y + dx * s + dy * c;
                // The angle is added to each member's own turn, so a companion at 300 turned by 90
                // ends at 30.
                mv.rotation = normalise(m->rotation + angle);
                if (!AIPcbPlacer::moveProblem(parked, definition, mv).empty()) {
                    legal = false;
                    break;
                }
                moves.push_back(mv);
            }
            if (!legal) continue;
            // The turn is tried on the working board itself and taken back.
            std::vector<Undo> made;
            for (const AIPcbPlacer::Move& mv : moves) made.push_back(moveInPlace(working, mv));
            const auto takeBack = [&] {
                for (auto it = made.rbegin(); it != made.rend(); ++it) undo(working, *it);
            };
            std::vector<const Part*> members;
            for (const std::string& ref : group) members.push_back(partNamed(working, ref));
            // The check on the parked board cannot see two members meeting in their new places, so
            // the pairs on the same side are tested here.
            bool clash = false;
            for (std::size_t i = 0; i < members.size() && !clash; ++i)
                for (std::size_t j = i + 1; j < members.size() && !clash; ++j)
                    clash = members[i]->layer == members[j]->layer &&
                            AIPcbMetrics::courtyardsClash(*members[i], *members[j], 0);
            if (clash) {
                // The meter has not yet been told of this trial, so putting the board back is
                // enough.
                takeBack();
                continue;
            }
            // Each figure adds to the score, so a turn that misses the bar without the
            // crossings and links round parts misses it with them.
            meter.moved(working, groupSet);
            Wiring w = meter.measure(working, groupSet, true, false);
            if (score(w) < bar) {
                // The second measure leaves congestion out, so the value from the first is carried
                // over to make the score complete.
                const double congestion = w.congestion;
                w = meter.measure(working, groupSet, false);
                w.congestion = congestion;
            }
            // Board and meter go back together before the next angle, which reads the members'
            // offsets from `working` again.
            takeBack();
            meter.moved(working, groupSet);
            const double sc = score(w);
            if (sc < bar) {
                bar = sc;
                bestAngle = angle;
                bestMoves = std::move(moves);
                bestFigures = w;
            }
        }
        // Zero means no angle beat the bar, and the group stays as it stands.
        if (bestAngle == 0) continue;
        const std::string text =
            "turned " + std::to_string(bestAngle) + " deg with " + std::to_string(group.size() - 1) +
            " part(s) it serves, where it wires better (wire " + mm(current.wireMm, 1) + " -> " +
            mm(bestFigures.wireMm, 1) + " mm, crossings " + std::to_string(current.crossings) + " -> " +
            std::to_string(bestFigures.crossings) + ", pins facing away " + std::to_string(current.pinsFacingAway) +
            " -> " + std::to_string(bestFigures.pinsFacingAway) + ", congestion " + mm(current.congestion, 1) + " -> " +
            mm(bestFigures.congestion, 1) + ")";
        for (AIPcbPlacer::Move& m : bestMoves) {
            m.reason = m.ref == P.ref ? text : "turned with " + P.ref;
            // Moves hold absolute poses, so when a companion is turned again with another part the
            // later move simply replaces the earlier one.
            record[m.ref] = m;
            everMoved.insert(m.ref);
        }
        result.notes.push_back(P.ref + " " + text);
        // The winning turn is made again for good, so the undo data is dropped. Later candidates
        // then see the turned group.
        for (const AIPcbPlacer::Move& m : bestMoves) moveInPlace(working, m);
        meter.moved(working, groupSet);
    }
    for (const auto& [ref, m] : record) result.moves.push_back(m);
    // Each turned part adds one note, so this counts turned parts without the companions that went
    // with them, whereas `moves` lists both.
    result.summary = std::to_string(result.notes.size()) + " part(s) turned to face their nets";
    // The meter still mirrors `working`; every part moved along the way is set back so that the
    // caller gets it on `board`.
    meter.moved(board, everMoved);
    return result;
}

Result turnParts(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const std::set<std::string>& movable) {
    Meter meter(board, rules);
    return detail::turnPartsOn(board, definition, rules, movable, meter);
}

} // namespace AIPlaceAlign
