/*
 * Suggests a level for each part the stack leaves open, and writes a finished analysis out as
 * text. propose() keeps a running Board: it measures each level's room, records part demands and
 * signal nets, books the parts already on a level, then places whole units, largest demand first.
 * Placements go through Board::place(), so later units see the room and nets that earlier ones
 * took. The stack itself is not changed; the caller gets assignments and reasons. describe()
 * shares none of this state and only formats what analyse() found.
 */
#include "board/bom_split.h"

#include "board/bom_split_detail.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace AIBoardSplit {

using AIBoardStack::label;
using detail::list;
using detail::mm;

namespace {

// A level without a usable area counts its room as this in the comparison.
constexpr double kUnlimited = 1e30;

// One block to place, or one part in no block; its parts as indexes of distinct references.
struct Unit {
    // The block's name, or the part's reference when it is in no block.
    std::string name;
    std::vector<std::size_t> refs;
    // Area the still open parts need; it decides when the unit gets its turn.
    double demand = 0;
};

// `left` starts as the level's usable area and falls with each placement, below zero if the parts
// there need more than it has. It is weighed only when `known` is set.
struct Room {
    double left = 0;
    bool known = false;
};

// The placement as the proposal builds it up, by distinct BOM reference.
struct Board {
    std::vector<Room> rooms;
    std::unordered_map<std::string, std::size_t> index;  // reference -> its first BOM part's slot
    std::vector<const std::string*> refs;                 // slot -> reference
    std::vector<double> demand;
    std::vector<int> placed;                              // slot -> level, -1 while open
    std::vector<std::vector<std::size_t>> signalNets;     // slot -> nets, repeats kept
    std::size_t levels = 0;
    // With 3 levels, net 2 on level 1 is counter 2 * 3 + 1 = 7.
    std::vector<int> netOn;  // placed parts of net k on level i at k * levels + i

    // Gives a reference its slot, making one on first use. The four per-slot vectors must grow
    // together here, so that one slot number indexes them all.
    std::size_t slot(const std::string& ref) {
        auto [it, fresh] = index.try_emplace(ref, refs.size());
        if (fresh) {
            // Points at the map's own key; unordered_map does not move its elements when it
            // rehashes, so the pointer stays good.
            refs.push_back(&it->first);
            demand.push_back(0);
            placed.push_back(-1);
            signalNets.emplace_back();
        }
        return it->second;
    }
    // Needs `levels` and `netOn` sized and the slot's demand and nets filled in beforehand,
    // because the room and the net counters are updated from them. `level` must be a real index,
    // not -1.
    void place(std::size_t k, int level) {
        placed[k] = level;
        rooms[static_cast<std::size_t>(level)].left -= demand[k];
        for (std::size_t net : signalNets[k]) ++netOn[net * levels + static_cast<std::size_t>(level)];
    }
};

// What putting one unit on one level would mean. `same` and `other` can overlap: a net with placed
// parts both here and on another level counts in both.
struct Candidate {
    int index = 0;
    int same = 0;   // signal nets of the open parts with a placed part here
    int other = 0;  // ... with a placed part on another level
    double room = 0;
    bool known = false;
    bool fits = false;
};

// A fitting level beats one that does not; among fitting levels fewer signals crossing
// elsewhere, then more room; among levels that do not fit more room, then fewer crossing.
// Ties keep the lower level.
bool better(const Candidate& c, const Candidate& best) {
    // Between two fitting levels with 1 and 3 nets elsewhere, the one with 1 wins even if it has
    // less room. The comparisons are strict, so a full tie returns false and the level tried
    // earlier stays.
    if (c.fits != best.fits) return c.fits;
    if (c.fits) return c.other < best.other || (c.other == best.other && c.room > best.room);
    return c.room > best.room || (c.room == best.room && c.other < best.other);
}

std::string weighedReason(const Candidate& c, const std::string& id, double openDemand) {
    std::string r = c.same >= 1 ? std::to_string(c.same) + " of its signals go to parts already on " + id
                                : std::string("no part placed yet shares its signals");
    if (c.fits && c.known)
        r += "; " + id + " keeps " + mm(c.room - openDemand) + " mm2 free";
    else if (!c.fits)
        r += "; it fits on no board — " + id + " has the most room left";
    if (c.other >= 1) r += "; " + std::to_string(c.other) + " of its signals will cross to other boards";
    return r;
}

// Must run after the parts already on a level are booked, because only open parts add to a unit's
// demand. Blocks come first, then loose parts as units of one, and the stable sort keeps that
// order among equal demands.
std::vector<Unit> unitsOf(const std::vector<Part>& parts, Board& board) {
    std::vector<Unit> units;
    for (const Group& g : groupsOf(parts)) {
        Unit u{g.name, {}, 0};
        for (const std::string& ref : g.refs) u.refs.push_back(board.slot(ref));
        units.push_back(std::move(u));
    }
    for (const Part& p : parts)
        if (p.block.empty()) units.push_back(Unit{p.ref, {board.slot(p.ref)}, 0});
    for (Unit& u : units)
        for (std::size_t k : u.refs)
            if (board.placed[k] < 0) u.demand += board.demand[k];
    std::stable_sort(units.begin(), units.end(), [](const Unit& a, const Unit& b) { return a.demand > b.demand; });
    return units;
}

} // namespace

Proposal propose(const AIBoardStack::Stack& stack, const std::vector<Part>& parts, const std::vector<Net>& nets,
                 const AIBoardFit::Options& fitOptions) {
    Proposal out;
    const std::size_t n = stack.levels.size();
    // With fewer than two levels there is nothing to choose between.
    if (n < 2) return out;

    Board board;
    for (std::size_t i = 0; i < n; ++i) {
        // Assessed without parts to get the bare room; place() takes off the parts already there,
        // so passing them here could count them twice.
        const double usable = AIBoardFit::assess(AIBoardStack::view(stack, i), {}, fitOptions).usableMm2;
        board.rooms.push_back(Room{usable, usable > 0});
    }
    board.index.reserve(parts.size());
    for (const Part& p : parts) {
        // A 100 mm2 part with a packing of 1.5 books 150; a part of unknown area books 0. This
        // pass also creates the slots, which the net pass below relies on to find its references.
        const double d = detail::knownArea(p.claim) * fitOptions.packing;
        board.demand[board.slot(p.ref)] = std::isfinite(d) ? d : 0;
    }
    board.levels = n;
    board.netOn.assign(nets.size() * n, 0);
    for (std::size_t k = 0; k < nets.size(); ++k) {
        // Power nets have no say in the choice, so a rail shared by many blocks does not draw them
        // onto one level.
        if (nets[k].power) continue;
        for (const std::string& ref : nets[k].refs)
            if (auto it = board.index.find(ref); it != board.index.end()) board.signalNets[it->second].push_back(k);
    }
    for (const Part& p : parts) {
        const int l = AIBoardStack::levelOfPart(stack, p.ref);
        if (l >= 0) board.place(board.index.at(p.ref), l);
    }

    std::unordered_set<std::size_t> openNets;
    std::vector<int> counts(n);
    std::vector<std::size_t> open;
    // unitsOf() runs once, before the first placement of the loop, so the order stays fixed while
    // the levels fill up.
    for (const Unit& unit : unitsOf(parts, board)) {
        std::fill(counts.begin(), counts.end(), 0);
        open.clear();
        // Sorts the unit's parts into those already placed, counted by level, and those still
        // open; the search keeps a repeated reference from being opened twice.
        for (std::size_t k : unit.refs) {
            if (board.placed[k] >= 0)
                ++counts[static_cast<std::size_t>(board.placed[k])];
            else if (std::find(open.begin(), open.end(), k) == open.end())
                open.push_back(k);
        }
        if (open.empty()) continue;

        int chosen = 0;
        std::string reason;
        // A partly placed block follows the level holding most of it, without weighing room or
        // signals. max_element returns the first maximum, so counts of 2, 2 and 0 choose level 0.
        const auto most = std::max_element(counts.begin(), counts.end());
        if (*most > 0) {
            chosen = static_cast<int>(most - counts.begin());
            reason = "joins " + std::to_string(*most) + " of its parts already on " +
                     stack.levels[static_cast<std::size_t>(chosen)].id;
        } else {
            double openDemand = 0;
            openNets.clear();
            for (std::size_t k : open) {
                openDemand += board.demand[k];
                // A set, so a net shared by several parts of the unit counts once.
                openNets.insert(board.signalNets[k].begin(), board.signalNets[k].end());
            }
            Candidate best;
            for (std::size_t i = 0; i < n; ++i) {
                Candidate c;
                c.index = static_cast<int>(i);
                c.known = board.rooms[i].known;
                c.room = c.known ? board.rooms[i].left : kUnlimited;
                // A level of unknown room always fits, so the "fits on no board" case arises only
                // when every level has a known room that is too small.
                c.fits = !c.known || openDemand <= c.room;
                for (std::size_t net : openNets) {
                    const int* on = board.netOn.data() + net * n;
                    if (on[i] > 0) ++c.same;
                    for (std::size_t j = 0; j < n; ++j)
                        if (j != i && on[j] > 0) {
                            // One other level is enough: `other` counts nets, not the levels they
                            // reach.
                            ++c.other;
                            break;
                        }
                }
                if (i == 0 || better(c, best)) best = c;
            }
            chosen = best.index;
            reason = weighedReason(best, stack.levels[static_cast<std::size_t>(chosen)].id, openDemand);
        }
        const auto& level = stack.levels[static_cast<std::size_t>(chosen)];
        for (std::size_t k : open) {
            board.place(k, chosen);
            out.assignments[*board.refs[k]] = level.id;
        }
        out.reasons.push_back(unit.name + " (" + std::to_string(open.size()) + " part(s)) -> " + label(level) + ": " +
                              reason);
    }
    return out;
}

std::string describe(const AIBoardStack::Stack& stack, const Analysis& analysis, const std::vector<Part>& parts) {
    if (stack.levels.size() < 2)
        return "BOM SPLIT: one board — the whole BOM (" + std::to_string(parts.size()) + " part(s)) is on it.\n";
    // Needed because a load keeps only references; block names come from `parts`.
    std::unordered_map<std::string, std::string> blockOf;
    for (const Part& p : parts) blockOf[p.ref] = p.block;

    std::string s = "BOM SPLIT (" + std::to_string(parts.size()) + " part(s)):\n";
    for (const LevelLoad& load : analysis.loads) {
        s += load.id + " \"" + load.name + "\": " + std::to_string(load.refs.size()) + " part(s)";
        const auto& fit = load.fit;
        // Without a usable area, need and percentage have nothing to be measured against, so only
        // the part count is shown.
        if (fit.usableMm2 > 0)
            s += ", need about " + mm(fit.needMm2) + " of " + mm(fit.usableMm2) + " mm2 (" + mm(fit.ratio * 100) +
                 "%) — " + AIBoardFit::verdictName(fit.verdict);
        if (!load.refs.empty()) {
            // Sorted by block name; the empty name comes first, so "(no block)" leads the list.
            std::map<std::string, int> blocks;
            for (const std::string& ref : load.refs) {
                auto it = blockOf.find(ref);
                ++blocks[it == blockOf.end() ? std::string() : it->second];
            }
            s += " | ";
            bool first = true;
            for (const auto& [block, count] : blocks) {
                if (!first) s += ", ";
                first = false;
                s += (block.empty() ? std::string("(no block)") : block) + " " + std::to_string(count);
            }
        }
        s += "\n";
    }
    if (!analysis.unplaced.empty())
        s += "on no board: " + std::to_string(analysis.unplaced.size()) + " — " + list(analysis.unplaced, 20) + "\n";
    for (const Crossing& c : analysis.crossings) {
        // An index outside the stack prints as a bare number instead of reading past the levels.
        const auto idOf = [&](int i) {
            return i >= 0 && static_cast<std::size_t>(i) < stack.levels.size() ? stack.levels[static_cast<std::size_t>(i)].id
                                                                               : std::to_string(i);
        };
        s += idOf(c.lower) + " <-> " + idOf(c.upper) + ": " + std::to_string(c.signals.size() + c.power.size()) +
             " net(s)";
        if (!c.power.empty()) s += " — power " + list(c.power, 8);
        // The dash opens whichever list comes first; signals after power are joined by a
        // semicolon.
        if (!c.signals.empty()) s += (c.power.empty() ? " — " : "; ") + std::string("signals ") + list(c.signals, 12);
        s += c.declared ? " — a connector pair joins them" : " — NO connector pair declared";
        if (c.between > 0) s += " — passes through " + std::to_string(c.between) + " board(s)";
        s += "\n";
    }
    return s;
}

} // namespace AIBoardSplit
