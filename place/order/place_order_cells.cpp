// Repeated channels laid in cells of their own: the outline cut into the Voronoi regions of
// the channels' pinned leads, one channel laid at its leads, the others copied onto it where
// every copied part lands in its own cell, and a second try inside the part of the first cell
// that every copy carries into a cell of its own.

#include <algorithm>
#include <clipper2/clipper.h>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"
#include "rules/pcb_roles.h"

namespace AIPlaceOrder {

namespace detail {

void park(AIPcbMetrics::Board& board, AIPcbMetrics::Part& part) {
    part.x += kParkMm;
    part.minX += kParkMm;
    part.maxX += kParkMm;
    // The part's own rule areas move with it; left behind, they would still stand where the part
    // used to be. Y stays as it is, for the part and the areas alike.
    for (AIPcbMetrics::Board::Keepout& k : board.keepouts)
        if (AIPcbMetrics::ownArea(k, part))
            for (AIPcbMetrics::Point& p : k.ring) p.first += kParkMm;
}

bool onBoard(const AIPcbMetrics::Board& board, const AIPcbMetrics::Part& part) {
    constexpr double slack = 1e-6;
    return part.minX >= board.outlineMinX - slack && part.maxX <= board.outlineMaxX + slack &&
           part.minY >= board.outlineMinY - slack && part.maxY <= board.outlineMaxY + slack;
}

double normalDeg(double degrees) {
    double r = std::fmod(degrees, 360.0);
    // std::fmod keeps the sign of its first argument, so -90 stays -90 there and becomes 270 here.
    if (r < 0) r += 360.0;
    if (r >= 360.0 - 1e-6) r = 0;
    return r;
}

AIGeom::Bounds ringBox(const AIBoardDefinition::Ring& ring) {
    AIGeom::Bounds b{0, 0, 0, 0};
    for (std::size_t i = 0; i < ring.size(); ++i) {
        // The first point sets all four limits, so the zeros of the initial box do not pull the
        // result towards the origin.
        b.minX = i ? std::min(b.minX, ring[i].x) : ring[i].x;
        b.minY = i ? std::min(b.minY, ring[i].y) : ring[i].y;
        b.maxX = i ? std::max(b.maxX, ring[i].x) : ring[i].x;
        b.maxY = i ? std::max(b.maxY, ring[i].y) : ring[i].y;
    }
    return b;
}

std::size_t largestPath(const Clipper2Lib::PathsD& paths) {
    std::size_t best = 0;
    double bestArea = -1;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Clipper's area is signed by the path's direction, so the absolute value is compared.
        // Starting the best at -1 lets even a path of zero area be chosen.
        const double area = std::fabs(Clipper2Lib::Area(paths[i]));
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

} // namespace detail

namespace {

using AIBoardDefinition::Pt;
using AIBoardDefinition::Ring;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbPlacer::Move;
using detail::LayingContext;

// The ring clipped to the half-plane of points P with (P - m) . n <= 0.
Ring clipHalfPlane(const Ring& ring, Pt m, Pt n) {
    // Walks the edges in turn, keeping the corners on the inner side and adding a point where an
    // edge crosses the line. The result can have fewer than three points when the ring lies
    // outside, which callers must check.
    Ring out;
    const auto value = [&](const Pt& p) { return (p.x - m.x) * n.x + (p.y - m.y) * n.y; };
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Pt& p = ring[i];
        const Pt& q = ring[(i + 1) % ring.size()];
        const double s = value(p), t = value(q);
        if (s <= 0) out.push_back(p);
        // Both signs must be strict. A corner exactly on the line is already kept by the test
        // above and would otherwise be added a second time as a crossing.
        if ((s < 0 && t > 0) || (s > 0 && t < 0)) {
            // Fraction of the way from p to q at which the value reaches zero: s = -1 and t = 3
            // give -1 / -4 = 0.25.
            const double f = s / (s - t);
            out.push_back({p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f});
        }
    }
    return out;
}

// Outcome of one run of layAttempt. `board` and `moves` are filled only when `ok` is true, while
// `notes` are returned on failure as well. `copies` counts the channels laid by copying, so
// channel 0 is not in it.
struct Attempt {
    bool ok = false;
    Board board;
    std::vector<Move> moves;
    std::vector<std::string> notes;
    std::size_t copies = 0;
};

bool contains(const std::vector<std::string>& notes, const std::string& piece) {
    for (const std::string& n : notes)
        if (n.find(piece) != std::string::npos) return true;
    return false;
}

Attempt layAttempt(LayingContext& c, const Board& startBoard, const std::vector<Move>& startMoves, const Ring& cell0,
                   const Ring& saved0, const std::set<std::string>& hold) {
    Attempt a;
    // Board, moves and the first cell are set afresh, so a second attempt does not build on the
    // positions the first one left in the shared context.
    c.board = startBoard;
    c.moves = startMoves;
    c.cells[0] = cell0;
    const std::size_t mark = c.notes.size();
    const std::vector<Channel>& chs = c.order.channels;
    // Each return goes through here. It puts the whole first cell back and moves the notes written
    // since `mark` out of the context into the attempt, so the notes of a rejected attempt do not
    // reach the output by way of the context.
    const auto finish = [&]() {
        c.cells[0] = saved0;
        a.notes.assign(c.notes.begin() + static_cast<std::ptrdiff_t>(mark), c.notes.end());
        c.notes.resize(mark);
        return a;
    };

    std::string failure;
    if (!detail::layChannel(c, 0, failure)) {
        c.notes.push_back(chs[0].name + " could not be laid in its cell: " + failure);
        return finish();
    }
    c.notes.push_back(chs[0].name + " laid in its cell: its half-bridges at their leads, the rest round them");
    std::vector<std::size_t> remaining, laid{0};
    for (std::size_t i = 1; i < chs.size(); ++i) remaining.push_back(i);
    // Collects, per channel, why copies of it were refused. The text is used later if that channel
    // has to be laid on its own.
    std::map<std::size_t, std::string> reason;
    const auto addReason = [&](std::size_t t, const std::string& text) {
        std::string& r = reason[t];
        r += (r.empty() ? "" : "; ") + text;
    };

    // Each round first tries to copy every remaining channel from those already laid. If one
    // succeeds, another round follows, because the new channel may serve as a source for one
    // refused before. If none does, one channel is laid on its own and becomes a source in turn.
    // Every round that goes on takes at least one channel off the list, so the loop ends.
    while (!remaining.empty()) {
        bool copied = false;
        for (std::size_t ti = 0; ti < remaining.size();) {
            const std::size_t t = remaining[ti];
            bool done = false;
            for (std::size_t li = 0; li < laid.size() && !done; ++li) {
                const std::size_t s = laid[li];
                const Repeat r = repeat(c.board, c.def, c.order, hold, static_cast<int>(s), static_cast<int>(t));
                std::string outside;
                // The test uses the target position of each move, not the part's outline. The
                // first position outside the cell is enough to refuse the whole copy.
                for (const Move& m : r.moves)
                    if (!AIBoardDefinition::ringContainsPoint(c.cells[t], {m.x, m.y})) {
                        outside = m.ref;
                        break;
                    }
                if (!outside.empty()) {
                    addReason(t, chs[t].name + " not laid as " + chs[s].name + ": its copy of " + outside +
                                     " stands outside " + chs[t].name + "'s cell");
                } else if (!r.moves.empty() && !contains(r.notes, " not laid as ")) {
                    // Reached only with all positions inside the cell, at least one move and no
                    // refusal among the notes. The moves are applied together, so a refused copy
                    // leaves the board as it was.
                    for (const Move& m : r.moves) c.applyMove(m);
                    c.notes.push_back(chs[t].name + " laid as " + chs[s].name);
                    laid.push_back(t);
                    ++a.copies;
                    done = true;
                } else {
                    for (const std::string& n : r.notes) addReason(t, n);
                }
            }
            if (done) {
                // The next channel slides into this index, so `ti` is not advanced here.
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(ti));
                copied = true;
            } else {
                ++ti;
            }
        }
        if (copied) continue;
        // Erasing keeps the list in ascending order, so this is the lowest channel index still
        // open.
        const std::size_t e = remaining.front();
        if (!detail::layChannel(c, e, failure)) {
            c.notes.push_back(chs[e].name + " could not be laid in its cell: " + failure);
            return finish();
        }
        const std::string& why = reason[e];
        c.notes.push_back(chs[e].name + " laid in its own cell (" + (why.empty() ? "no copy tried" : why) + ")");
        laid.push_back(e);
        remaining.erase(remaining.begin());
    }
    a.ok = true;
    a.board = c.board;
    a.moves = c.moves;
    return finish();
}

Clipper2Lib::PathD pathOf(const Ring& ring) {
    Clipper2Lib::PathD path;
    path.reserve(ring.size());
    for (const Pt& p : ring) path.emplace_back(p.x, p.y);
    return path;
}

// The part of channel 0's cell that every other channel, turned and shifted as its pinned
// leads stand against channel 0's, carries into its own cell, clear of the mounting holes.
Ring commonCell(const LayingContext& c) {
    // Everything is worked out in channel 0's coordinates. For each other channel the turn and
    // shift are found from the pinned twins, its cell and the mounting holes are carried back, and
    // the region is cut by them. An empty ring means that there is no usable common area.
    const std::size_t n = c.order.channels.size();
    if (c.cells.size() != n || c.order.twins.size() != n || c.cells[0].size() <= 2) return {};
    std::map<std::string, const AIBoardDefinition::FixedPart*> pins;
    // When a reference is listed more than once, its first entry counts.
    for (const AIBoardDefinition::FixedPart& f : c.def.fixedParts)
        if (!pins.count(f.ref)) pins[f.ref] = &f;
    Clipper2Lib::PathsD region{pathOf(c.cells[0])};
    for (std::size_t i = 1; i < n; ++i) {
        std::vector<std::pair<const AIBoardDefinition::FixedPart*, const AIBoardDefinition::FixedPart*>> pairs;
        // The keys are channel 0's references and the values their counterparts in channel i.
        // Pairs that are not pinned on both sides say nothing about the turn and are left out.
        for (const auto& [a, b] : c.order.twins[i]) {
            const auto pa = pins.find(a), pb = pins.find(b);
            if (pa != pins.end() && pb != pins.end()) pairs.emplace_back(pa->second, pb->second);
        }
        if (pairs.empty()) return {};
        int turn = -1;
        double tx = 0, ty = 0, cs = 1, sn = 0;
        // Tries 0, 90, 180 and 270 degrees and stops at the first that fits. The shift comes from
        // the first pair alone, and all pairs must then agree with it.
        for (int q = 0; q < 4 && turn < 0; ++q) {
            const double k = 90.0 * q;
            const double co = std::cos(AIGeom::radians(k)), si = std::sin(AIGeom::radians(k));
            const Pt a0 = pairs[0].first->at, b0 = pairs[0].second->at;
            // The shift is b0 minus the turned a0. For a0 = (10, 0) turned by 90 degrees to (0,
            // 10) and b0 = (50, 30), it is (50, 20).
            const double sx = b0.x - (a0.x * co - a0.y * si), sy = b0.y - (a0.x * si + a0.y * co);
            bool fits = true;
            for (const auto& [a, b] : pairs) {
                const double x = a->at.x * co - a->at.y * si + sx, y = a->at.x * si + a->at.y * co + sy;
                // Adding 720 keeps the remainder positive for angles in [0, 360), where the
                // difference stays above -630. A match can show up just above 0 or just below 360,
                // hence the two limits in the test below.
                const double r = std::fmod(b->rotationDeg - a->rotationDeg - k + 720.0, 360.0);
                fits = fits && std::hypot(x - b->at.x, y - b->at.y) < 0.05 && (r < 0.5 || r > 359.5);
            }
            if (fits) {
                turn = q;
                tx = sx;
                ty = sy;
                cs = co;
                sn = si;
            }
        }
        if (turn < 0) return {};
        // P -> R(-k)(P - t)
        const auto back = [&](const Pt& p) { return Pt{(p.x - tx) * cs + (p.y - ty) * sn, -(p.x - tx) * sn + (p.y - ty) * cs}; };
        // Channel i's cell seen from channel 0. A point of channel 0 inside this ring lands inside
        // cell i once it is turned and shifted.
        Ring mapped;
        for (const Pt& p : c.cells[i]) mapped.push_back(back(p));
        {
            Clipper2Lib::ClipperD clipper(4);
            clipper.AddSubject(region);
            clipper.AddClip({pathOf(mapped)});
            Clipper2Lib::PathsD out;
            clipper.Execute(Clipper2Lib::ClipType::Intersection, Clipper2Lib::FillRule::NonZero, out);
            // The result replaces the region, so each further channel can only narrow what the
            // earlier ones left.
            region = std::move(out);
        }
        Clipper2Lib::PathsD circles;
        for (const AIBoardDefinition::MountHole& h : c.def.mountHoles) {
            // Hole radius plus keep-out plus 1 mm: a 3.2 mm hole with 0.5 mm keep-out gives 1.6 +
            // 0.5 + 1.0 = 3.1. A negative keep-out counts as zero, and a hole with neither size is
            // skipped by the next test.
            const double r = h.diameterMm / 2 + std::max(h.keepOutMm, 0.0) + 1.0;
            if (r <= 1.0) continue;
            Ring circle;
            for (int j = 0; j < 32; ++j) {
                const double t = j * 2 * AIGeom::kPi / 32;
                // The hole is carried back in the same way as the cell, so the area cut away is
                // the one whose copy would fall on the hole.
                circle.push_back(back({h.at.x + r * std::cos(t), h.at.y + r * std::sin(t)}));
            }
            circles.push_back(pathOf(circle));
        }
        if (!circles.empty()) {
            Clipper2Lib::ClipperD clipper(4);
            clipper.AddSubject(region);
            clipper.AddClip(circles);
            Clipper2Lib::PathsD out;
            clipper.Execute(Clipper2Lib::ClipType::Difference, Clipper2Lib::FillRule::NonZero, out);
            region = std::move(out);
        }
        if (region.empty()) return {};
    }
    const std::size_t best = detail::largestPath(region);
    // The cuts can leave several pieces, and only the largest is used. It must hold at least a
    // third of the cell: 300 mm^2 of a 900 mm^2 cell is enough, 299 is not.
    if (std::fabs(Clipper2Lib::Area(region[best])) < AIBoardDefinition::ringArea(c.cells[0]) / 3) return {};
    Ring out;
    for (const Clipper2Lib::PointD& p : region[best]) out.push_back({p.x, p.y});
    return out;
}

} // namespace

// A channel's site is the mean position of its pinned parts, and its cell is the outline cut by
// the bisectors towards the other sites. One channel without a pinned part empties the whole
// result, which placeChannels recognises by the count.
std::vector<Ring> channelCells(const AIBoardDefinition::Definition& def, const Order& order) {
    if (def.fixedParts.empty()) return {};
    std::vector<Pt> leads;
    for (const Channel& ch : order.channels) {
        if (ch.parts.empty()) return {};
        const std::set<std::string> mine(ch.parts.begin(), ch.parts.end());
        std::set<std::string> counted;
        double x = 0, y = 0;
        for (const AIBoardDefinition::FixedPart& f : def.fixedParts)
            if (mine.count(f.ref) && counted.insert(f.ref).second) {
                x += f.at.x;
                y += f.at.y;
            }
        if (counted.empty()) return {};
        leads.push_back({x / static_cast<double>(counted.size()), y / static_cast<double>(counted.size())});
    }
    if (def.outline.size() < 3) return {};
    std::vector<Ring> cells;
    for (std::size_t j = 0; j < leads.size(); ++j) {
        // Each pass keeps the side nearer to lead j. With leads at (0, 0) and (40, 0) the midpoint
        // is (20, 0), and the first cell keeps x <= 20.
        Ring cell = def.outline;
        for (std::size_t k = 0; k < leads.size() && cell.size() >= 3; ++k) {
            if (k == j) continue;
            const Pt m{(leads[j].x + leads[k].x) / 2, (leads[j].y + leads[k].y) / 2};
            cell = clipHalfPlane(cell, m, {leads[k].x - leads[j].x, leads[k].y - leads[j].y});
        }
        // A cell cut down to fewer than three points is stored as well, so that cell j still
        // belongs to channel j.
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Lays all channels or none: on an early return or a failed attempt `laid` is not set, no moves
// are handed out and the notes carry the reason. The input board is not changed, since all work is
// done on the context's copy.
ChannelLayout placeChannels(const Board& board, const AIBoardDefinition::Definition& def, const Order& order,
                            const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                            const AIPcbPlacer::PlanOptions& options) {
    ChannelLayout out;
    const std::vector<Channel>& chs = order.channels;
    // Checked before any geometry, because every ordering comparison with a NaN is false and the
    // cell and fit tests would decide on nothing.
    const std::string notANumber = AIPcbPlacer::partNotANumber(board, def);
    if (!notANumber.empty()) {
        out.notes.push_back(notANumber + " has a position that is not a number: no channel was laid");
        return out;
    }
    if (chs.size() < 2) {
        out.notes.push_back("no repeated channel: placed as one board");
        return out;
    }
    LayingContext c(def, order, intent, rules, options);
    c.cells = channelCells(def, order);
    if (c.cells.size() != chs.size()) {
        out.notes.push_back("a channel has no lead the drawing pins: no cell to lay it in");
        return out;
    }
    c.hold.insert(options.hold.begin(), options.hold.end());
    const std::set<std::string> only(options.only.begin(), options.only.end());
    for (const Channel& ch : chs)
        for (const std::string& ref : ch.parts) {
            c.channelRefs.insert(ref);
            // One channel part that must stay put ends the attempt, as the channels are laid as
            // wholes. An empty `only` list sets no limit.
            if (c.hold.count(ref) || (!only.empty() && !only.count(ref))) {
                out.notes.push_back(ref + " is kept where it stands: the channels are placed as they are");
                return out;
            }
        }

    c.board = board;
    // Pinned parts take their places first. The loop after it then parks the loose parts, so they
    // do not stand in the way while channels are laid; held and graphic parts stay.
    c.moves = AIPcbPlacer::placePinned(c.board, def, nullptr);
    for (Part& p : c.board.parts)
        if (!AIBoardDefinition::placedByDrawing(def, p.ref) && !c.hold.count(p.ref) && !p.graphic)
            detail::park(c.board, p);

    const AIGeom::Bounds box = detail::ringBox(def.outline);
    c.centre = {(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
    c.top = options.sides == "top";
    c.topOrPower = c.top || options.sides == "power";
    std::set<std::string> present;
    for (const Part& p : c.board.parts) present.insert(p.ref);
    for (const Stage& stage : order.stages) {
        // Clock stages whose anchor belongs to a channel bring their parts along with it. Those
        // parts are extras: on the board, in no channel, and neither held nor placed by the
        // drawing.
        if (stage.name.compare(0, 6, "clock ") != 0 || stage.anchor.empty()) continue;
        for (std::size_t i = 0; i < chs.size(); ++i) {
            if (std::find(chs[i].parts.begin(), chs[i].parts.end(), stage.anchor) == chs[i].parts.end()) continue;
            for (const std::string& p : stage.parts)
                if (!c.channelRefs.count(p) && !c.hold.count(p) && !AIBoardDefinition::placedByDrawing(def, p) &&
                    present.count(p)) {
                    c.extras[i].insert(p);
                    c.allExtras.insert(p);
                }
        }
    }
    // The analysis reads the board as it was passed in, not the working copy with its parked
    // parts.
    if (!c.allExtras.empty()) c.analysis = AIPcbRoles::analyse(board);

    // Taken after pinning and parking, so both attempts start from the same state.
    const Board startBoard = c.board;
    const std::vector<Move> startMoves = c.moves;
    const Ring saved0 = c.cells[0];

    Attempt chosen = layAttempt(c, startBoard, startMoves, saved0, saved0, c.hold);
    // The +1 stands for channel 0, which is laid rather than copied. With four channels, three
    // copies are already the most possible and no second try is made.
    if (chosen.ok && chosen.copies + 1 < chs.size()) {
        const Ring common = commonCell(c);
        if (common.size() > 2) {
            Attempt second = layAttempt(c, startBoard, startMoves, common, saved0, c.hold);
            const std::string areas = AIText::general(AIBoardDefinition::ringArea(common)) + " of its cell's " +
                                      AIText::general(AIBoardDefinition::ringArea(saved0)) + " mm^2 that every copy ";
            // The smaller area must bring strictly more copies to be preferred; on a tie the
            // layout from the whole cell stays.
            if (!second.ok || second.copies <= chosen.copies) {
                std::string note = chs[0].name + " tried inside the " + areas + "carries into a cell of its own: ";
                if (second.ok)
                    note += std::to_string(second.copies) + " copies, no more than the whole cell's " +
                            std::to_string(chosen.copies);
                else
                    note += second.notes.empty() ? std::string("it could not be laid there") : second.notes.back();
                for (const std::string& n : second.notes)
                    if (n.find(" not laid as ") != std::string::npos || n.find("own cell (") != std::string::npos) {
                        note += " (" + n.substr(0, 300) + ")";
                        break;
                    }
                chosen.notes.push_back(note + "; the whole cell kept");
            } else {
                second.notes.insert(second.notes.begin(),
                                    chs[0].name + " laid inside the " + areas + "of it carries into a cell of its own: " +
                                        std::to_string(second.copies) + " channel(s) laid as copies, against " +
                                        std::to_string(chosen.copies) + " with the whole cell");
                chosen = std::move(second);
            }
        } else {
            chosen.notes.push_back(chs[0].name +
                                   " has no part of its cell every copy carries into a cell of its own (a channel's "
                                   "leads stand by no quarter turn of its, or too little is left): the whole cell kept");
        }
    }
    out.notes.insert(out.notes.end(), chosen.notes.begin(), chosen.notes.end());
    if (!chosen.ok) return out;

    // The context still holds the state of the attempt that ran last, which may be the one not
    // chosen, so board and moves are set again before the capacitors are seated.
    c.board = std::move(chosen.board);
    c.moves = std::move(chosen.moves);
    if (c.topOrPower && !order.halfBridges.empty()) detail::seatSupplyCapacitors(c);
    // layAttempt has taken its own notes out of the context, so these are not the attempt's notes
    // a second time.
    out.notes.insert(out.notes.end(), c.notes.begin(), c.notes.end());

    std::map<std::string, Move> last;
    // A part can be moved several times. Later entries overwrite earlier ones, leaving one final
    // move per reference.
    for (const Move& m : c.moves) last[m.ref] = m;
    for (auto& [ref, m] : last) {
        // Moves of other parts, such as pinned parts outside the channels, are not passed on.
        if (!c.channelRefs.count(ref) && !c.allExtras.count(ref) && !c.seatedCapacitors.count(ref)) continue;
        const Part* p = c.part(ref);
        // The side is read from the final board rather than from the move, and is top when the
        // part is not found.
        m.side = p && p->layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
        out.moves.push_back(m);
    }
    out.laid = true;
    return out;
}

} // namespace AIPlaceOrder
