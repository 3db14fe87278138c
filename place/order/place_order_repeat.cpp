// The best-laid channel repeated onto its twins through the copy engine, with the two-pad
// parts that sit against each channel, every copied move checked on a trial board; and the
// fold of such a repeat into a placer result.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/net_utils.h"
#include "board/text.h"
#include "place/repeat/channel_reuse.h"
#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"

namespace AIPlaceOrder {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbPlacer::Move;

// Repeats one channel's placement on the others and folds the accepted moves into a placer result.
// repeat() takes as reference the complete channel with the least inner wire, or the one asked
// for, and pairs its parts with each other channel's twins and with loose two-pad parts seated
// alike. The copy engine turns that pairing into a plan, which is replayed move by move on a trial
// board. A channel is taken with all its moves or with none, and either outcome leaves a note.
// merge() then lets these moves replace the placer's own.
bool isRail(const std::string& net) { return AINetUtils::isGroundName(net) || AINetUtils::isSupplyName(net); }

// Two seats in different channels count as alike when their channel parts are twins and the pad
// names are equal. The channel stays -1 until a pad in reach is found, and only seats with a
// channel are stored.
struct Seat {
    int channel = -1;
    std::string ref; // the channel part it sits against
    std::string pad; // that part's nearest pad
};

// Wire inside a channel: the box of each net's pad centres that only the channel's parts carry.
double wireInside(const Board& board, const Channel& channel) {
    const std::set<std::string> mine(channel.parts.begin(), channel.parts.end());
    std::map<std::string, std::vector<AIPcbMetrics::Point>> pads;
    // Nets that also touch a part outside the channel. They are dropped after the scan and not
    // during it, because the outside part may come later in the board's list than the channel's
    // own.
    std::set<std::string> elsewhere;
    for (const Part& p : board.parts)
        for (const AIPcbMetrics::Pad& pad : p.pads) {
            if (pad.net.empty()) continue;
            // Rail pads are not collected, so the length of ground and supply does not weigh in
            // the choice of reference.
            if (!mine.count(p.ref)) elsewhere.insert(pad.net);
            else if (!isRail(pad.net)) pads[pad.net].push_back(AIPcbMetrics::padCentre(p, pad));
        }
    double score = 0;
    for (const auto& [net, points] : pads) {
        if (elsewhere.count(net) || points.size() < 2) continue;
        double x0 = points[0].first, x1 = x0, y0 = points[0].second, y1 = y0;
        for (const AIPcbMetrics::Point& q : points) {
            x0 = std::min(x0, q.first);
            x1 = std::max(x1, q.first);
            y0 = std::min(y0, q.second);
            y1 = std::max(y1, q.second);
        }
        // Half the perimeter of the box, a usual estimate of a net's wire: pads at (0, 0), (3, 1)
        // and (1, 4) give 3 + 4 = 7.
        score += (x1 - x0) + (y1 - y0);
    }
    return score;
}

// Appended to the reason a move was refused, so that the note shows which copied pose failed and
// which pair of parts framed the copy.
std::string poseText(const Move& m, const AIChannelReuse::Plan& plan) {
    std::string s = " (the copy puts it at (" + AIText::fixed(m.x, 1) + ", " + AIText::fixed(m.y, 1) + "), turned " +
                    AIText::fixed(m.rotation, 1);
    if (plan.mirrored) s += ", mirrored";
    return s + ", framed by " + plan.frameRef + " -> " + plan.frameTwin + ")";
}

// Parts by reference.
struct PartsByRef {
    // Points into the board given to the constructor, so that board must outlive this object and
    // its part list must stay as it is. When a reference occurs twice, the later part wins.
    std::map<std::string, const Part*> byRef;

    explicit PartsByRef(const Board& board) {
        for (const Part& p : board.parts) byRef[p.ref] = &p;
    }
    const Part* operator()(const std::string& ref) const {
        const auto it = byRef.find(ref);
        return it == byRef.end() ? nullptr : it->second;
    }
};

// The channel with every part on the board and the least wire inside it (`from` when 0 or
// more); -1 when none.
int referenceChannel(const Board& board, const Order& order, const PartsByRef& found, int from) {
    int reference = -1;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < order.channels.size(); ++i) {
        // A negative `from` lets every channel compete. Otherwise only that index is weighed, and
        // it still fails if one of its parts is missing or off the board.
        if (from >= 0 && static_cast<std::size_t>(from) != i) continue;
        bool whole = true;
        for (const std::string& ref : order.channels[i].parts) {
            const Part* p = found(ref);
            whole = whole && p && detail::onBoard(board, *p);
        }
        if (!whole) continue;
        const double score = wireInside(board, order.channels[i]);
        // Strictly less, so of two channels with equal wire the earlier one stays the reference.
        if (reference < 0 || score < best) {
            reference = static_cast<int>(i);
            best = score;
        }
    }
    return reference;
}

// The two-pad parts outside every channel that the drawing does not place, each at the
// channel pad within 3 mm nearest one of its pads on the same net.
std::map<std::string, Seat> seatsOf(const Board& board, const AIBoardDefinition::Definition& def, const Order& order) {
    std::map<std::string, int> channelOf;
    for (std::size_t i = 0; i < order.channels.size(); ++i)
        for (const std::string& r : order.channels[i].parts) channelOf[r] = static_cast<int>(i);
    std::map<std::string, Seat> seats;
    for (const Part& x : board.parts) {
        if (x.pads.size() != 2 || channelOf.count(x.ref) || AIBoardDefinition::placedByDrawing(def, x.ref)) continue;
        // The reach in mm, which shrinks with each nearer pad: candidates at 2.4 and then 1.1
        // leave the seat at 1.1. A pad at exactly 3.0 is out of reach, and on a tie the first one
        // found stays.
        double nearest = 3.0;
        Seat seat;
        for (const AIPcbMetrics::Pad& pad : x.pads) {
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Point at = AIPcbMetrics::padCentre(x, pad);
            for (const Part& y : board.parts) {
                const auto ch = channelOf.find(y.ref);
                if (ch == channelOf.end()) continue;
                for (const AIPcbMetrics::Pad& other : y.pads) {
                    // Rail nets count here, unlike in wireInside, so a part that shares only a
                    // supply or ground net with the channel can still be seated.
                    if (other.net != pad.net) continue;
                    const AIPcbMetrics::Point there = AIPcbMetrics::padCentre(y, other);
                    const double d = std::hypot(at.first - there.first, at.second - there.second);
                    if (d < nearest) {
                        nearest = d;
                        seat = {ch->second, y.ref, other.name};
                    }
                }
            }
        }
        // The erase removes a seat left by an earlier part with the same reference, so the last
        // one to get here decides.
        if (seat.channel >= 0) seats[x.ref] = seat;
        else seats.erase(x.ref);
    }
    return seats;
}

// The reference channel's parts mapped onto channel k's twins, then each part seated at the
// reference onto the free part of the same footprint and value seated alike at k.
std::map<std::string, std::string> partMapOnto(const Order& order, int reference, std::size_t k,
                                               const std::map<std::string, Seat>& seats, const PartsByRef& found) {
    const Channel& ref = order.channels[static_cast<std::size_t>(reference)];
    // The twin maps of all channels share their keys, so a part is found by its value here and its
    // key then looked up at k. With R5 under key R1 at the reference and R9 under R1 at k, R5 maps
    // to R9.
    const std::map<std::string, std::string>& refTwins = order.twins[static_cast<std::size_t>(reference)];
    std::map<std::string, std::string> partMap;
    for (const std::string& r : ref.parts) {
        const std::string* r0 = nullptr;
        for (const auto& [first, mine] : refTwins)
            if (mine == r) r0 = &first; // the greatest in byte order
        if (!r0) continue;
        const auto t = order.twins[k].find(*r0);
        if (t != order.twins[k].end()) partMap[r] = t->second;
    }
    // Keeps one part at k from standing in for two at the reference: two equal capacitors on the
    // same pad are paired off one to one.
    std::set<std::string> taken;
    for (const auto& [x, seat] : seats) {
        if (seat.channel != reference) continue;
        // This needs the channel parts already in partMap, so the loop above must run first. A
        // loose part whose channel part has no twin is not copied.
        const auto twinOfSeat = partMap.find(seat.ref);
        if (twinOfSeat == partMap.end()) continue;
        const Part* px = found(x);
        for (const auto& [y, other] : seats) {
            if (other.channel != static_cast<int>(k) || other.ref != twinOfSeat->second || other.pad != seat.pad ||
                taken.count(y))
                continue;
            const Part* py = found(y);
            // Values are compared as text, so 100n and 0.1u do not match.
            if (!px || !py || px->footprint != py->footprint || px->value != py->value) continue;
            partMap[x] = y;
            taken.insert(y);
            break;
        }
    }
    return partMap;
}

// Placement only (no copper), mirror allowed, pinned where both ends are placed by the
// drawing, framed by the least pinned reference.
AIChannelReuse::Options reuseOptions(const AIBoardDefinition::Definition& def,
                                     const std::map<std::string, std::string>& partMap) {
    AIChannelReuse::Options options;
    options.copyCopper = false;
    options.clearTargetCopper = false;
    options.marginMm = 1.0;
    options.allowMirror = true;
    for (const auto& [r, t] : partMap)
        if (AIBoardDefinition::placedByDrawing(def, r) && AIBoardDefinition::placedByDrawing(def, t))
            options.pinned.push_back(r);
    // Natural order puts R2 before R10, where the map's byte order would not. With nothing pinned
    // the lead stays empty, and the note in repeat() names the plan's own frame part.
    for (const std::string& r : options.pinned)
        if (options.lead.empty() || naturalLess(r, options.lead)) options.lead = r;
    return options;
}

// The copy's moves of parts the drawing does not place, each checked in turn on a trial board
// where they are parked, and the pinned ones checked to stand where the copy puts them; the
// first problem, or empty with the moves in `kept`.
std::string checkedMoves(const Board& board, const AIBoardDefinition::Definition& def,
                         const std::set<std::string>& held, const AIChannelReuse::Plan& plan, const PartsByRef& found,
                         std::vector<Move>& kept) {
    Board trial = board;
    std::set<std::string> movable;
    for (const Move& m : plan.moves)
        if (!AIBoardDefinition::placedByDrawing(def, m.ref)) movable.insert(m.ref);
    // All movable parts are parked before the first check. Otherwise a move could be refused
    // because of a part that is itself about to leave.
    for (Part& p : trial.parts)
        if (movable.count(p.ref)) detail::park(trial, p);
    std::string problem;
    // One held part among the moves refuses the whole channel before any move is tried.
    for (const Move& m : plan.moves)
        if (movable.count(m.ref) && held.count(m.ref)) problem = m.ref + " is kept where it stands";
    for (std::size_t i = 0; problem.empty() && i < plan.moves.size(); ++i) {
        const Move& m = plan.moves[i];
        if (movable.count(m.ref)) {
            const std::string why = AIPcbPlacer::moveProblem(trial, def, m);
            // `kept` may already hold earlier moves at this point; repeat() discards them along
            // with the channel.
            if (!why.empty()) return why + poseText(m, plan);
            // Applied at once, so the next move is judged with this part in its new place.
            trial = AIPcbPlacer::applyMoves(trial, {m});
            kept.push_back(m);
        } else if (const Part* p = found(m.ref); p && std::hypot(p->x - m.x, p->y - m.y) > 0.05) {
            // A part placed by the drawing gets no move, so the copy fits only if it lands within
            // 0.05 mm of where the part stands: off by 0.03 in x and y is 0.042 and passes, 0.04
            // in both is 0.057 and fails.
            problem = m.ref + " is pinned at (" + AIText::fixed(p->x, 2) + ", " + AIText::fixed(p->y, 2) +
                      ") and the copy would put it at (" + AIText::fixed(m.x, 2) + ", " + AIText::fixed(m.y, 2) +
                      "): the two channels' pinned leads do not stand alike";
        }
    }
    return problem;
}

} // namespace

Repeat repeat(const Board& board, const AIBoardDefinition::Definition& def, const Order& order,
              const std::set<std::string>& held, int from, int to) {
    Repeat out;
    const std::size_t n = order.channels.size();
    // Channels and twin maps are indexed by the same number, so their counts must agree. With
    // fewer than two channels there is nothing to repeat, and the result is empty without a note.
    if (n < 2 || order.twins.size() != n) return out;
    const PartsByRef found(board);
    const int reference = referenceChannel(board, order, found, from);
    if (reference < 0) {
        out.notes.push_back("no channel has every part on the board: none is repeated");
        return out;
    }
    const Channel& ref = order.channels[static_cast<std::size_t>(reference)];
    out.reference = ref.name;
    const std::map<std::string, Seat> seats = seatsOf(board, def, order);

    for (std::size_t k = 0; k < n; ++k) {
        if (static_cast<int>(k) == reference) continue;
        // A `to` that names the reference itself counts as no choice: with reference 0, a `to` of
        // 2 lays only channel 2, while 0 or -1 lays all the others.
        if (to >= 0 && to != reference && static_cast<std::size_t>(to) != k) continue;
        const std::string& T = order.channels[k].name;
        const std::string& R = ref.name;
        const std::map<std::string, std::string> partMap = partMapOnto(order, reference, k, seats, found);
        const AIChannelReuse::Options options = reuseOptions(def, partMap);
        const AIChannelReuse::Plan plan = AIChannelReuse::repeat(board, partMap, options);
        // A refused channel costs only itself; the loop goes on to the next.
        if (!plan.error.empty()) {
            out.notes.push_back(T + " not laid as " + R + ": " + plan.error);
            continue;
        }
        std::vector<Move> kept;
        if (const std::string problem = checkedMoves(board, def, held, plan, found, kept); !problem.empty()) {
            out.notes.push_back(T + " not laid as " + R + ": " + problem);
            continue;
        }
        for (Move& m : kept) {
            m.reason = T + " laid as " + R + " (" + m.reason + ")";
            out.moves.push_back(m);
        }
        out.notes.push_back(T + " laid as " + R + (plan.mirrored ? " mirrored" : "") + ": " +
                            std::to_string(kept.size()) + " part(s), framed by " +
                            (options.lead.empty() ? plan.frameRef : options.lead) + " and its twin " + plan.frameTwin);
    }
    return out;
}

// A repeated move takes the slot of the placer's move for the same part, which keeps the order of
// the result. The moves without such a slot are appended in byte order of their references.
void merge(AIPcbPlacer::Result& result, const Repeat& repeat) {
    std::map<std::string, Move> index;
    for (const Move& m : repeat.moves) index[m.ref] = m;
    for (Move& m : result.moves) {
        const auto it = index.find(m.ref);
        if (it == index.end()) continue;
        m = it->second;
        index.erase(it);
    }
    for (const auto& entry : index) result.moves.push_back(entry.second);
    std::set<std::string> moved;
    // Read from repeat.moves again, because the loop above has taken entries out of the index. A
    // part that now has a place must not stay listed as parked.
    for (const Move& m : repeat.moves) moved.insert(m.ref);
    std::vector<std::string> parked;
    for (const std::string& r : result.parked)
        if (!moved.count(r)) parked.push_back(r);
    result.parked = std::move(parked);
    for (const std::string& note : repeat.notes) result.notes.push_back("channels: " + note);
}

} // namespace AIPlaceOrder
