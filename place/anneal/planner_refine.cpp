// Annealing refinement: candidates of one or a few part poses, applied with incremental
// cost updates and undone exactly when refused; the best arrangement seen is restored.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"
#include "board/debug_switch.h"

namespace AIPcbPlacer::detail {

using AIGeom::Bounds;
using AIPcbMetrics::Part;

// Runs simulated annealing over the parts that may move. refine draws a change with propose,
// screens it with candidateLegal, and has applyCandidate write it to the board and return the new
// cost; undoCandidate rolls it back when it is refused. The pending change lives in candidate and
// saved_, so an undo must come before the next propose overwrites them. Net lengths, boxes, pair
// distances and constraint costs are remeasured just for what the moved parts touch, so the
// running totals must match the board before refine starts.
int Planner::candidateCount(int movableCount) const {
    // The value 20000 means "scale with the board"; another setting is used as given, with
    // negatives read as zero.
    if (options.iterations != 20000) return std::max(options.iterations, 0);
    if (movableCount < 67) return 20000;
    // From 67 parts the product passes 20000 (67 gives 20100), so the count does not drop at the
    // switch; the cap takes hold at 500 parts. The long long factor keeps the product from
    // overflowing int.
    return static_cast<int>(std::min(300LL * movableCount, 150000LL));
}

void Planner::buildMovable() {
    const size_t n = board.parts.size();
    movable.clear();
    followers.assign(n, {});
    for (size_t i = 0; i < n; ++i)
        if (!pinned[i] && !gridMember[i] && laid[i] && !parked[i]) movable.push_back(static_cast<int>(i));
    for (size_t i = 0; i < n; ++i) {
        // A follower passes the same tests as a movable part and also sits on no edge, so each
        // follower is in movable too and can be drawn on its own.
        if (pinned[i] || gridMember[i] || !laid[i] || parked[i] || edgeCode[i] != 0) continue;
        const int a = anchorOf[i];
        if (a >= 0) followers[static_cast<size_t>(a)].push_back(static_cast<int>(i));
    }
    // These hold stamps that applyCandidate compares with mark_, which it raises on each call, so
    // nothing needs clearing between candidates.
    netMark_.assign(nets.names.size(), 0);
    pairMark_.assign(decaps.size(), 0);
}

// Fills candidate with new poses without touching the board. A false return leaves candidate empty
// but has still used random draws, so reordering the draws changes the result for a given seed.
bool Planner::propose(double r, AIPlaceRandom::Engine& e) {
    candidate.clear();
    const int count = static_cast<int>(movable.size());
    if (count < 1) return false;
    const int p = movable[static_cast<size_t>(AIPlaceRandom::index(e, count))];
    const Part& part = board.parts[static_cast<size_t>(p)];
    const char code = edgeCode[static_cast<size_t>(p)];
    if (code != 0) {
        // Such a part stays in movable but gets no move, so drawing it costs one try.
        if (code == 'x') return false;
        Pose pose{p, part.x, part.y, part.rotation};
        // Edge parts slide along one axis only, which keeps their distance to the edge.
        if (code == 't' || code == 'b')
            pose.x += AIPlaceRandom::normal(e, r);
        else
            pose.y += AIPlaceRandom::normal(e, r);
        candidate.push_back(pose);
        return true;
    }
    const double u = AIPlaceRandom::uniform(e);
    const std::vector<int>& fol = followers[static_cast<size_t>(p)];
    // Swap of two parts. Either one having followers rules it out, since the swap would leave them
    // behind.
    if (u < 0.12 && count >= 2) {
        const int q = movable[static_cast<size_t>(AIPlaceRandom::index(e, count))];
        if (q == p || edgeCode[static_cast<size_t>(q)] != 0 || !fol.empty() ||
            !followers[static_cast<size_t>(q)].empty())
            return false;
        const Part& other = board.parts[static_cast<size_t>(q)];
        if (sideOf(part) != sideOf(other)) return false;
        // Only boxes within a factor of two in area trade places: 4 against 10 gives 0.4 and is
        // refused. The small term keeps the division defined for an empty box.
        const double ratio = (boxArea(part) + 1e-6) / (boxArea(other) + 1e-6);
        if (ratio < 0.5 || ratio > 2) return false;
        // The shift is between box centres, not origins, because a part's origin need not be at
        // the middle of its box.
        const double dx = (other.minX + other.maxX) / 2 - (part.minX + part.maxX) / 2;
        const double dy = (other.minY + other.maxY) / 2 - (part.minY + part.maxY) / 2;
        candidate.push_back(Pose{p, part.x + dx, part.y + dy, part.rotation});
        candidate.push_back(Pose{q, other.x - dx, other.y - dy, other.rotation});
        return true;
    }
    // With rotation off, draws in this band fall through to the plain shift below.
    if (u < 0.27 && options.rotate) {
        const double u2 = AIPlaceRandom::uniform(e);
        const int turns = u2 < 0.5 ? 1 : 3;
        const double rot = modulo360(part.rotation + 90.0 * turns);
        const double cx = (part.minX + part.maxX) / 2, cy = (part.minY + part.maxY) / 2;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        turnedExtent(part, rot, x0, y0, x1, y1);
        // The origin is chosen so that the turned box keeps its centre at (cx, cy); turning about
        // the origin would shift an off-centre part.
        candidate.push_back(Pose{p, cx - (x0 + x1) / 2, cy - (y0 + y1) / 2, rot});
        for (int f : fol) {
            const Part& fp = board.parts[static_cast<size_t>(f)];
            double ox = fp.x - cx, oy = fp.y - cy;
            // Each pass is one quarter turn, (x, y) to (-y, x): an offset of (2, 0) becomes (0,
            // 2), and after three turns (0, -2). Repeating it avoids the rounding of sine and
            // cosine.
            for (int k = 0; k < turns; ++k) {
                const double t = ox;
                ox = -oy;
                oy = t;
            }
            candidate.push_back(Pose{f, cx + ox, cy + oy, modulo360(fp.rotation + 90.0 * turns)});
        }
        return true;
    }
    // One displacement serves the part and its followers, so the group keeps its arrangement.
    const auto d = AIPlaceRandom::normalPair(e, r);
    candidate.push_back(Pose{p, part.x + d.first, part.y + d.second, part.rotation});
    for (int f : fol) {
        const Part& fp = board.parts[static_cast<size_t>(f)];
        candidate.push_back(Pose{f, fp.x + d.first, fp.y + d.second, modulo360(fp.rotation)});
    }
    return true;
}

// Tests each new box against the rest of the board with fits, then against the earlier boxes of
// the same candidate.
bool Planner::candidateLegal() const {
    std::vector<int> ignore;
    // The moving parts are ignored at their old places; otherwise a short shift would clash with
    // the part's own present box.
    for (const Pose& p : candidate) ignore.push_back(p.part);
    std::vector<Bounds> boxes;
    const double g = options.gap_mm;
    for (size_t k = 0; k < candidate.size(); ++k) {
        const Pose& p = candidate[k];
        const Bounds b = boxAt(p.part, p.x, p.y, p.rotation);
        const int side = sideOf(board.parts[static_cast<size_t>(p.part)]);
        if (!fits(p.part, side, b, g, &ignore)) return false;
        for (size_t j = 0; j < k; ++j) {
            if (sideOf(board.parts[static_cast<size_t>(candidate[j].part)]) != side) continue;
            const Bounds& o = boxes[j];
            // The comparisons are strict, so boxes exactly the gap apart pass: with a gap of 0.25,
            // an edge at 5 and the next at 5.25 are legal.
            if (b.minX < o.maxX + g && o.minX < b.maxX + g && b.minY < o.maxY + g && o.minY < b.maxY + g) return false;
        }
        boxes.push_back(b);
    }
    return true;
}

void Planner::centresOf(size_t k) {
    const Part& p = board.parts[k];
    std::vector<AIPcbMetrics::Point>& c = centres_[k];
    c.resize(p.pads.size());
    for (size_t j = 0; j < p.pads.size(); ++j) c[j] = AIPcbMetrics::padCentre(p, p.pads[j]);
}

void Planner::measureCentres() {
    centres_.resize(board.parts.size());
    for (size_t k = 0; k < board.parts.size(); ++k) centresOf(k);
    // These lists depend on pad nets and not on poses, so they stay valid while parts move.
    pairPads_.assign(decaps.size(), {});
    for (size_t d = 0; d < decaps.size(); ++d) {
        const Part& served = board.parts[static_cast<size_t>(decaps[d].served)];
        for (size_t j = 0; j < served.pads.size(); ++j)
            if (served.pads[j].net == decaps[d].net) pairPads_[d].push_back(static_cast<int>(j));
    }
    centresCurrent_ = true;
}

// netLength, pinBox and pairDistance of the kept centres.
double Planner::lengthOf(size_t net) {
    const std::vector<PinRef>& pins = nets.pins[net];
    if (pins.size() < 2) return 0;
    lengthScratch.clear();
    for (const PinRef& pin : pins)
        lengthScratch.push_back(centres_[static_cast<size_t>(pin.part)][static_cast<size_t>(pin.pad)]);
    return pointsLength(lengthScratch);
}

Bounds Planner::pinBoxOf(size_t net) const {
    const std::vector<PinRef>& pins = nets.pins[net];
    // Without pins the loop would leave the inverted start box, with its minimum above its
    // maximum.
    if (pins.empty()) return kZeroBox;
    Bounds b{1e300, 1e300, -1e300, -1e300};
    for (const PinRef& pin : pins) {
        const AIPcbMetrics::Point& c = centres_[static_cast<size_t>(pin.part)][static_cast<size_t>(pin.pad)];
        b.minX = std::min(b.minX, c.first);
        b.minY = std::min(b.minY, c.second);
        b.maxX = std::max(b.maxX, c.first);
        b.maxY = std::max(b.maxY, c.second);
    }
    return b;
}

// Distance from the capacitor's pad to the closest served pad on the pair's net; when no such pad
// is listed, the pair's own servedPad is used.
double Planner::pairDistanceOf(size_t d) const {
    const DecapPair& pair = decaps[d];
    const AIPcbMetrics::Point& from =
        centres_[static_cast<size_t>(pair.capacitor)][static_cast<size_t>(pair.capacitorPad)];
    const std::vector<AIPcbMetrics::Point>& served = centres_[static_cast<size_t>(pair.served)];
    double least = 1e30;
    for (int j : pairPads_[d]) {
        const AIPcbMetrics::Point& c = served[static_cast<size_t>(j)];
        least = std::fmin(least, std::hypot(c.first - from.first, c.second - from.second));
    }
    if (least < 1e29) return least;
    const AIPcbMetrics::Point& c = served[static_cast<size_t>(pair.servedPad)];
    return std::hypot(c.first - from.first, c.second - from.second);
}

double Planner::constraintCostOf(size_t c, bool& broken) const {
    AIPcbIntent::Breach b;
    broken = AIPcbIntent::breachOf(intent, board, constraints_[c], b);
    // A breach costs a fixed 10 plus 10 per unit of excess, so an excess of 0.5 costs 15 and even
    // a slight breach is felt.
    return broken ? 10 + 10 * b.excess : 0.0;
}

// The sum in the order of the breaches, as intentCost adds them.
double Planner::intentFromConstraints() const {
    double sum = 0;
    for (size_t c = 0; c < constraintCost_.size(); ++c)
        if (constraintBroken_[c]) sum += constraintCost_[c];
    return sum;
}

void Planner::measureConstraints() {
    // The list and its part index are built once and then kept; later calls only measure the costs
    // again.
    if (constraints_.empty() && !intent.empty()) {
        constraints_ = AIPcbIntent::constraints(intent, board);
        constraintsOfPart_.assign(board.parts.size(), {});
        for (size_t c = 0; c < constraints_.size(); ++c)
            for (int k : constraints_[c].parts) {
                if (k < 0) continue;
                std::vector<int>& list = constraintsOfPart_[static_cast<size_t>(k)];
                // Constraints are visited in rising order, so a repeat can only be the last entry:
                // one naming the same part twice is listed once for it.
                if (list.empty() || list.back() != static_cast<int>(c)) list.push_back(static_cast<int>(c));
            }
        constraintMark_.assign(constraints_.size(), 0);
    }
    constraintCost_.assign(constraints_.size(), 0.0);
    constraintBroken_.assign(constraints_.size(), 0);
    for (size_t c = 0; c < constraints_.size(); ++c) {
        bool broken = false;
        constraintCost_[c] = constraintCostOf(c, broken);
        constraintBroken_[c] = broken;
    }
    intentTotal = intentFromConstraints();
    constraintsCurrent_ = true;
}

// Moves a part and its share of the density map together. The old box must come out before place
// changes it, or the map would keep a ghost of it.
void Planner::movePart(int i, double x, double y, double rotation) {
    Part& p = board.parts[static_cast<size_t>(i)];
    // Half the gap on each side makes parts that stand exactly one gap apart touch in the map.
    const double h = options.gap_mm / 2;
    const int side = p.layer == AIPcbMetrics::kBottomLayer ? 1 : 0;
    density.add(side, Bounds{p.minX - h, p.minY - h, p.maxX + h, p.maxY + h}, -1);
    place(p, x, y, rotation);
    density.add(side, Bounds{p.minX - h, p.minY - h, p.maxX + h, p.maxY + h}, 1);
}

double Planner::applyCandidate() {
    // Both measures must describe the board before the move, since their values are what gets
    // saved and subtracted.
    if (!constraintsCurrent_) measureConstraints();
    if (!centresCurrent_) measureCentres();
    ++mark_;
    Saved& s = saved_;
    s.nets.clear();
    s.pairs.clear();
    for (const Pose& p : candidate) {
        for (int net : nets.partNets[static_cast<size_t>(p.part)])
            if (netMark_[static_cast<size_t>(net)] != mark_) {
                netMark_[static_cast<size_t>(net)] = mark_;
                s.nets.push_back(net);
            }
        for (int k : pairsOfPart[static_cast<size_t>(p.part)])
            if (pairMark_[static_cast<size_t>(k)] != mark_) {
                pairMark_[static_cast<size_t>(k)] = mark_;
                s.pairs.push_back(k);
            }
    }
    // The totals are copied rather than recomputed on undo, so refused candidates leave no
    // rounding error behind.
    s.wire = wireTotal;
    s.decap = decapTotal;
    s.intent = intentTotal;
    s.overflow = rudy.overflow;
    s.crowding = density.overflow;
    s.strand = strandTotal;
    s.lengths.clear();
    s.boxes.clear();
    for (int net : s.nets) {
        s.lengths.push_back(netLengths[static_cast<size_t>(net)]);
        s.boxes.push_back(netBoxes[static_cast<size_t>(net)]);
        if (nets.routingDemand[static_cast<size_t>(net)]) rudy.add(netBoxes[static_cast<size_t>(net)], -1);
    }
    // Taken out while the parts still stand at their old places, and added back after the move. Up
    // to 1.5 is free and each unit beyond costs 6, so a distance of 2.5 costs 6.
    for (int k : s.pairs) decapTotal -= 6 * std::max(pairDistanceOf(static_cast<size_t>(k)) - 1.5, 0.0);
    for (Pose& p : candidate) {
        const Part& part = board.parts[static_cast<size_t>(p.part)];
        // The old pose is kept in the candidate itself, where undoCandidate reads it.
        p.px = part.x;
        p.py = part.y;
        p.prot = part.rotation;
        const double cost = strandCost[static_cast<size_t>(p.part)];
        const bool before = cost > 0 && leftInputPlace(p.part);
        movePart(p.part, p.x, p.y, p.rotation);
        if (cost > 0) {
            const bool after = leftInputPlace(p.part);
            // The total changes only when the part enters or leaves the penalised state.
            if (before != after) strandTotal += after ? cost : -cost;
        }
    }
    // Runs after the last part has moved, so a net joining two moved parts is measured with both
    // at their new poses.
    for (int net : s.nets) {
        const size_t k = static_cast<size_t>(net);
        wireTotal -= nets.weights[k] * netLengths[k];
        netLengths[k] = lengthOf(k);
        wireTotal += nets.weights[k] * netLengths[k];
        if (nets.routingDemand[k]) {
            const Bounds b = pinBoxOf(k);
            netBoxes[k] = b;
            rudy.add(b, 1);
        }
    }
    for (int k : s.pairs) decapTotal += 6 * std::max(pairDistanceOf(static_cast<size_t>(k)) - 1.5, 0.0);
    s.constraints.clear();
    for (const Pose& p : candidate) {
        if (constraintsOfPart_.empty()) break;
        for (int c : constraintsOfPart_[static_cast<size_t>(p.part)]) {
            const size_t cc = static_cast<size_t>(c);
            if (constraintMark_[cc] == mark_) continue;
            constraintMark_[cc] = mark_;
            // Saved before being overwritten, and just once per constraint thanks to the stamp; a
            // second save would record the new value as the old one.
            s.constraints.push_back({c, constraintBroken_[cc] != 0, constraintCost_[cc]});
            bool broken = false;
            constraintCost_[cc] = constraintCostOf(cc, broken);
            constraintBroken_[cc] = broken;
        }
    }
    if (!s.constraints.empty()) intentTotal = intentFromConstraints();
    return totalCost();
}

// Reverses the last applyCandidate, and relies on candidate and saved_ being unchanged since then.
void Planner::undoCandidate() {
    Saved& s = saved_;
    for (size_t j = 0; j < s.nets.size(); ++j) {
        const size_t k = static_cast<size_t>(s.nets[j]);
        if (nets.routingDemand[k]) {
            // netBoxes still holds the new box here, so it must leave the routing map before the
            // saved one replaces it.
            rudy.add(netBoxes[k], -1);
            rudy.add(s.boxes[j], 1);
        }
        netBoxes[k] = s.boxes[j];
        netLengths[k] = s.lengths[j];
    }
    for (const Saved::Measure& m : s.constraints) {
        constraintBroken_[static_cast<size_t>(m.constraint)] = m.broken;
        constraintCost_[static_cast<size_t>(m.constraint)] = m.cost;
    }
    for (size_t j = candidate.size(); j-- > 0;) {
        const Pose& p = candidate[j];
        movePart(p.part, p.px, p.py, p.prot);
    }
    // Written last, because the calls above work on the rudy and density maps whose overflow
    // figures are set here.
    wireTotal = s.wire;
    decapTotal = s.decap;
    intentTotal = s.intent;
    rudy.overflow = s.overflow;
    density.overflow = s.crowding;
    strandTotal = s.strand;
}

void Planner::refine() {
    buildMovable();
    if (movable.empty()) return;
    const int n = candidateCount(static_cast<int>(movable.size()));
    AIPlaceRandom::Engine e = AIPlaceRandom::engine(options.seed);
    std::vector<Pose> best;
    // Poses of movable parts are enough, since propose takes swap partners and followers from the
    // same set.
    const auto snapshot = [&] {
        best.clear();
        for (int i : movable) {
            const Part& p = board.parts[static_cast<size_t>(i)];
            best.push_back(Pose{i, p.x, p.y, p.rotation});
        }
    };
    snapshot();
    const double c0 = totalCost();
    double rise = 0;
    int rises = 0;
    // Up to 200 trial moves at half the radius, each undone, sample how much a worsening move
    // typically costs.
    for (int k = 0; k < 200; ++k) {
        if (!propose(0.5 * options.moveRadiusMm, e) || !candidateLegal()) continue;
        const double c = applyCandidate();
        undoCandidate();
        if (c - c0 > 0) {
            ++rises;
            rise += c - c0;
        }
    }
    // Sets the start temperature so that an average rise passes with probability exp(-1.2), about
    // 0.30: a mean rise of 6 gives 5. Without a rise it is 1.
    const double t0 = rises > 0 ? std::max(rise / rises / 1.2, 0.001) : 1.0;
    double current = c0, bestCost = c0;
    for (int k = 0; k < n; ++k) {
        if (stopped) break;
        const double ratio = static_cast<double>(k) / n;
        // Cools geometrically from t0 towards a thousandth of it, standing near 0.032 of t0
        // halfway.
        const double t = t0 * std::pow(0.001, ratio);
        // The radius shrinks more slowly than the temperature: 10 mm becomes about 2.5 mm halfway
        // and 0.63 mm near the end, with a floor of 0.3.
        const double r = std::max(std::pow(t / t0, 0.4) * options.moveRadiusMm, 0.3);
        fraction = options.fromScratch ? 0.5 + 0.5 * ratio : ratio;
        ++tried;
        if (!propose(r, e)) continue;
        if (!candidateLegal()) {
            // Counts illegal candidates only; those turned down for their cost are not included.
            ++refused;
            continue;
        }
        const double c = applyCandidate();
        const double d = c - current;
        bool accept = true;
        if (d > 0) {
            const double u = AIPlaceRandom::uniform(e);
            // A rise of 3 at temperature 5 passes with probability exp(-0.6), about 0.55. The
            // random number is drawn only for a rise.
            accept = std::exp(-d / t) > u;
            if (!accept) undoCandidate();
        }
        if (accept) {
            // The margin keeps rounding noise from triggering a snapshot.
            if (c < bestCost - 1e-9) {
                snapshot();
                bestCost = c;
            }
            current = c;
        }
        if (options.reportEvery >= 1 && k % options.reportEvery == 0)
            emit("refine", "cost " + AIText::fixed(current, 1) + " (best " + AIText::fixed(bestCost, 1) + ")", 0, 0);
    }
    // Also reached after a stop, so an interrupted run still ends on its best arrangement. place
    // bypasses the bookkeeping of movePart, hence the full initCost that follows.
    for (const Pose& p : best) place(board.parts[static_cast<size_t>(p.part)], p.x, p.y, p.rotation);
    initCost();
    // Printing the tracked best beside the fresh total shows any drift in the incremental updates.
    if (AIDebug::on("BV_PLACE_DEBUG")) {
        const auto f3 = [](double v) { return AIText::fixed(v, 3); };
        const std::string line = "[place] start " + f3(c0) + " tracked best " + f3(bestCost) + " fresh " +
                                 f3(totalCost()) + " (wire " + f3(wireTotal) + " rudy " + f3(rudy.overflow) + " dens " +
                                 f3(density.overflow) + " decap " + f3(decapTotal) + ")\n";
        std::fputs(line.c_str(), stderr);
    }
}

} // namespace AIPcbPlacer::detail
