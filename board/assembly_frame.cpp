/*
 * Brings boards drawn in separate coordinate frames into common ones, using the pins of their
 * direct connections. A breadth-first walk starts from a board whose frame is kept, fits a rigid
 * move for each neighbour from matching pin positions, and moves all boards of that neighbour's
 * frame together. A board's shapeSource is the mark of its frame and is rewritten as boards move.
 * Pins that still miss each other after the fit become a finding, and tower() reuses the recorded
 * moves to shape the stack's levels.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/geom_basic.h"

#include <cmath>
#include <deque>

namespace AIAssembly {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace detail {

namespace {

// A fitted turn this close to a quarter turn is taken as one.
constexpr double kSnapRad = 0.08726646259971647;  // 5 degrees
// A connection whose pins on the placed board all lie this close to their centroid cannot
// fix a turn.
constexpr double kNarrowMm = 1.0;

// One pin pair of a direct connection, seen on both boards.
struct Meet {
    Pt onPlaced;
    // The position before the move; gap() applies a trial placement to it and measures from there
    // to onPlaced.
    Pt onMoving;
    std::string connection;
    std::string pins;  // "pin 1 of B1:J3 and pin 1 of B2:J1"
};

double degreesOf(const Placement& p) { return AIGeom::degrees(std::atan2(p.sin, p.cos)); }

double distance(Pt a, Pt b) { return std::hypot(a.x - b.x, a.y - b.y); }

// An angle in degrees turned into [0, 360), however far below zero it starts.
double normalisedTurn(double degrees) {
    // Adding a turn first makes -90 come out as 270. From -450 the first fmod still gives -90,
    // which is why a second pass follows.
    double r = std::fmod(degrees + 360.0, 360.0);
    if (r < 0) r = std::fmod(r + 360.0, 360.0);
    return r;
}

// Collects the pin pairs of direct connections between board c, already placed, and board m, still
// to be moved. It must run before m is moved, since the positions are copied.
std::vector<Meet> meetsOf(const Assembly& assembly, const Boards& result, const std::string& c, const std::string& m) {
    std::vector<Meet> out;
    for (const Interconnect& x : assembly.connections) {
        // Only a direct connection fixes where two boards sit relative to each other.
        if (x.kind != Kind::direct) continue;
        if (!((x.a.board == c && x.b.board == m) || (x.a.board == m && x.b.board == c))) continue;
        const Connector* ca = connectorIn(result, x.a);
        const Connector* cb = connectorIn(result, x.b);
        if (!ca || !cb || !ca->placed || !cb->placed) continue;
        // A connection may name the two boards in either order, so the flag sorts each contact
        // into its placed and moving side.
        const bool aPlaced = x.a.board == c;
        for (const Contact& k : contacts(x, ca, cb)) {
            const auto pa = ca->pinAt.find(k.pinA);
            const auto pb = cb->pinAt.find(k.pinB);
            // A contact whose pin has no known position on either connector cannot help the fit
            // and is dropped.
            if (pa == ca->pinAt.end() || pb == cb->pinAt.end()) continue;
            Meet meet;
            meet.onPlaced = aPlaced ? pa->second : pb->second;
            meet.onMoving = aPlaced ? pb->second : pa->second;
            meet.connection = x.id;
            meet.pins = "pin " + k.pinA + " of " + x.a.text() + " and pin " + k.pinB + " of " + x.b.text();
            out.push_back(std::move(meet));
        }
    }
    return out;
}

double gap(const Placement& p, const Meet& meet) { return distance(moved(p, meet.onMoving), meet.onPlaced); }

// The move that puts the most pins of all meets within the tolerance, fitted one
// connection at a time; false when no connection can fix one.
bool fit(const std::vector<Meet>& meets, Placement& best) {
    // Keeps connections in order of first appearance. The map alone would try them by id, and the
    // first one tried wins a tie.
    std::vector<std::string> order;
    std::map<std::string, std::vector<const Meet*>> groups;
    for (const Meet& m : meets) {
        auto& g = groups[m.connection];
        if (g.empty()) order.push_back(m.connection);
        g.push_back(&m);
    }
    bool found = false;
    int bestWithin = 0;
    double bestSum = 0;
    for (const std::string& id : order) {
        const std::vector<const Meet*>& g = groups[id];
        // A single pin pair fixes a position but not a rotation.
        if (g.size() < 2) continue;
        // Centroids of the pins on the placed board (pBar) and the moving board (qBar). Measuring
        // from them separates the turn from the shift.
        Pt pBar, qBar;
        for (const Meet* m : g) {
            pBar.x += m->onPlaced.x;
            pBar.y += m->onPlaced.y;
            qBar.x += m->onMoving.x;
            qBar.y += m->onMoving.y;
        }
        const double count = static_cast<double>(g.size());
        pBar = Pt{pBar.x / count, pBar.y / count};
        qBar = Pt{qBar.x / count, qBar.y / count};
        bool wide = false;
        double cross = 0, dot = 0;
        for (const Meet* m : g) {
            const Pt p{m->onPlaced.x - pBar.x, m->onPlaced.y - pBar.y};
            const Pt q{m->onMoving.x - qBar.x, m->onMoving.y - qBar.y};
            // Pins bunched around their centroid would turn small position errors into large
            // angles. Two pins 1.27 mm apart lie 0.635 mm from it and are too narrow; two pins 2
            // mm apart just pass.
            if (std::hypot(p.x, p.y) >= kNarrowMm) wide = true;
            // The summed cross and dot products give the least-squares turn through atan2. A
            // moving pin at (1,0) that belongs at (0,1) adds cross 1 and dot 0, which is +90
            // degrees.
            cross += q.x * p.y - q.y * p.x;
            dot += q.x * p.x + q.y * p.y;
        }
        if (!wide) continue;
        double theta = std::atan2(cross, dot);
        const double quarter = AIGeom::kPi / 2;
        const double k = std::round(theta / quarter);
        // Small errors in pin positions should not tilt a board. A fitted 88 degrees rounds to one
        // quarter turn and becomes 90; 80 degrees is more than 5 away and stays.
        if (std::fabs(theta - k * quarter) < kSnapRad) theta = k * quarter;
        const Placement trial{std::cos(theta), std::sin(theta), qBar, pBar};
        int within = 0;
        double sum = 0;
        // The trial comes from one connection but is scored against the pins of all, so a
        // connection with a wrong pin map loses to one that the others agree with.
        for (const Meet& m : meets) {
            const double d = gap(trial, m);
            if (d <= kMateTolerance) ++within;
            sum += d;
        }
        // More pins within tolerance wins, then the smaller total distance. The strict comparisons
        // keep the earlier trial on a full tie.
        if (!found || within > bestWithin || (within == bestWithin && sum < bestSum)) {
            found = true;
            best = trial;
            bestWithin = within;
            bestSum = sum;
        }
    }
    return found;
}

// The definition, connector positions, rotations and pin positions must all move together, because
// later fits against this board read its pins from the new frame.
void moveBoard(Board& board, const Placement& p) {
    moveShape(board.definition, p);
    const double turn = degreesOf(p);
    for (Connector& c : board.connectors) {
        if (!c.placed) continue;
        c.at = moved(p, c.at);
        c.rotation = normalisedTurn(turn + c.rotation);
        for (auto& [name, at] : c.pinAt) at = moved(p, at);
    }
}

// The "headers not aligned" finding of a pair whose direct connections cannot all line up.
void judge(const Assembly& assembly, const std::vector<Meet>& meets, const Placement& p, const std::string& c,
           const std::string& m, std::vector<Finding>& findings) {
    std::set<std::string> good, bad;
    const Meet* worst = nullptr;
    double worstD = 0;
    // A connection with both matching and missing pins lands in both sets and is reported as bad
    // only.
    for (const Meet& meet : meets) {
        const double d = gap(p, meet);
        if (d <= kMateTolerance) {
            good.insert(meet.connection);
            continue;
        }
        bad.insert(meet.connection);
        if (!worst || d > worstD) {
            worst = &meet;
            worstD = d;
        }
    }
    if (bad.empty()) return;
    std::vector<std::string> badList(bad.begin(), bad.end()), goodList;
    for (const std::string& id : good)
        if (!bad.count(id)) goodList.push_back(id);
    const bool one = badList.size() == 1;
    const std::string badText = nameList(badList);
    // Filed under the connection with the largest miss, whose pin pair is quoted as the example.
    findings.push_back(Finding{Severity::Blocker, worst->connection,
                               labelOf(assembly, m) + " cannot be plugged onto " + labelOf(assembly, c) + ": " +
                                   badText + (one ? " does" : " do") + " not line up with " +
                                   (goodList.empty() ? std::string("the rest") : nameList(goodList)) +
                                   " — placed the way most pins mate, " + worst->pins + " are " + mm(worstD, 2) +
                                   " mm apart seen from above",
                               "check the pin map of " + badText + ", and where " + (one ? "its" : "their") +
                                   " halves sit on each board — one of them is out of place",
                               "interconnect: headers not aligned"});
}

} // namespace

// Turns the point about the pivot, then carries the pivot to the target. With a quarter turn (cos
// 0, sin 1), pivot (0,0) and target (10,0), the point (2,0) lands on (10,2).
Pt moved(const Placement& p, Pt q) {
    const Pt d{q.x - p.pivot.x, q.y - p.pivot.y};
    return Pt{p.target.x + p.cos * d.x - p.sin * d.y, p.target.y + p.sin * d.x + p.cos * d.y};
}

void moveShape(AIBoardDefinition::Definition& def, const Placement& p) {
    const auto ring = [&](AIBoardDefinition::Ring& r) {
        for (Pt& q : r) q = moved(p, q);
    };
    ring(def.outline);
    for (auto& c : def.cutouts) ring(c.ring);
    for (auto& h : def.mountHoles) h.at = moved(p, h.at);
    for (auto& k : def.keepouts) ring(k.ring);
    // Parts have a direction as well as a position, so the board's turn is added to theirs.
    const double turn = degreesOf(p);
    for (auto& f : def.fixedParts) {
        f.at = moved(p, f.at);
        f.rotationDeg = normalisedTurn(turn + f.rotationDeg);
    }
    for (auto& o : def.openings) ring(o.ring);
}

Boards placeInOneFrame(const Assembly& assembly, const Boards& boards, std::vector<Finding>* findings,
                       std::set<std::string>* judged, std::map<std::string, Placement>* placements) {
    Boards result = boards;
    std::vector<std::string> order;
    std::set<std::string> inOrder;
    // Tower boards come first, from the lowest index up, then the rest by id. The first board of a
    // group with a known shape keeps its frame and the others move to it.
    for (const AIBoardStack::Level& l : assembly.tower.levels)
        if (result.count(l.id) && inOrder.insert(l.id).second) order.push_back(l.id);
    for (const auto& [id, board] : result)
        if (inOrder.insert(id).second) order.push_back(id);

    std::set<std::string> placed;
    for (const std::string& start : order) {
        // A board with no shape source has no frame to offer, so it cannot start a group. Boards
        // that no connection ties to an earlier group start one of their own.
        if (placed.count(start) || result.at(start).shapeSource.empty()) continue;
        placed.insert(start);
        std::deque<std::string> queue{start};
        while (!queue.empty()) {
            const std::string c = queue.front();
            queue.pop_front();
            for (const std::string& m : order) {
                if (placed.count(m)) continue;
                // Copied, not referenced: the loop below overwrites shapeSource while still
                // comparing the other boards with the old frame.
                const std::string frameC = result.at(c).shapeSource;
                const std::string frameM = result.at(m).shapeSource;
                // Boards from one source already share coordinates, so they join the group without
                // being moved.
                if (frameM == frameC) {
                    placed.insert(m);
                    queue.push_back(m);
                    continue;
                }
                const std::vector<Meet> meets = meetsOf(assembly, result, c, m);
                Placement p;
                // Without a fit the board stays unplaced; another board of the group may still
                // reach it later in the walk.
                if (!fit(meets, p)) continue;
                // Every unplaced board of that frame gets the same move, which preserves their
                // positions relative to each other.
                for (auto& [id, n] : result) {
                    if (placed.count(id) || n.shapeSource != frameM) continue;
                    moveBoard(n, p);
                    n.shapeSource = frameC;
                    // Once placed, a board is not moved again, so one placement per id describes
                    // its whole move.
                    if (placements) (*placements)[id] = p;
                    placed.insert(id);
                    queue.push_back(id);
                }
                // The meets still hold positions from before the move, so judging them with p
                // applies the move exactly once.
                if (findings) judge(assembly, meets, p, c, m, *findings);
                if (judged)
                    for (const Meet& meet : meets) judged->insert(meet.connection);
            }
        }
    }
    return result;
}

} // namespace detail

Boards inOneFrame(const Assembly& assembly, const Boards& boards) {
    return detail::placeInOneFrame(assembly, boards, nullptr, nullptr, nullptr);
}

// Returns the assembly's stack with current labels and shapes in the common frame; the assembly
// itself is not changed.
AIBoardStack::Stack tower(const Assembly& assembly, const Boards& boards) {
    std::map<std::string, detail::Placement> placements;
    const Boards moved = detail::placeInOneFrame(assembly, boards, nullptr, nullptr, &placements);
    AIBoardStack::Stack out = assembly.tower;
    for (AIBoardStack::Level& level : out.levels) {
        const Member* member = assembly.board(level.id);
        if (!member) continue;
        level.name = member->label;
        if (!member->pcb.empty() || !member->project.empty()) {
            const auto it = moved.find(member->id);
            // A board designed here takes its shape from the boards read, already moved. One that
            // was not read gets an empty definition in place of whatever shape the level held.
            level.board = it != moved.end() ? it->second.definition : AIBoardDefinition::Definition{};
            level.board.standoffMm = 0;
            level.board.interiorHeightMm = 0;
        } else if (const auto it = placements.find(member->id); it != placements.end()) {
            // A board not designed here keeps the shape stored in its level, which is still in its
            // old frame, so the recorded move is applied to it here. Without a recorded move it
            // stays as it is.
            detail::moveShape(level.board, it->second);
        }
    }
    return out;
}

} // namespace AIAssembly
