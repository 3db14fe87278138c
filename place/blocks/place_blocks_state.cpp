// Working state of the detailed placement: set-up, the pad book and net boxes, the fit
// test, wire at a pose, commits, boxes and parking.

#include <algorithm>
#include <cmath>

#include "place/blocks/place_blocks_detail.h"
#include "place/placer.h"

namespace AIPlace::detail {

using AIPcbMetrics::Part;

namespace {

// Uses the extents stored with the part as it stands on the board, so it holds just for parts that
// have not been moved.
AIGeom::Bounds boardBoxOf(const Part& part) { return {part.minX, part.minY, part.maxX, part.maxY}; }

// The count goes up per pad, not per distinct point, so two pads on the same spot still make a net
// of two.
void growBox(NetBox& box, double x, double y) {
    box.x0 = std::min(box.x0, x);
    box.y0 = std::min(box.y0, y);
    box.x1 = std::max(box.x1, x);
    box.y1 = std::max(box.y1, y);
    ++box.count;
}

// A net with fewer than two pads needs no wire. The same test applies when a box is added and when
// it is taken out with a negative weight, so the two cancel.
void addNetBox(Congestion& grid, const NetBox& box, double weight) {
    if (box.count >= 2) grid.add(box.x0, box.y0, box.x1, box.y1, weight);
}

// The pad count covers the whole board, not just the pads placed so far, so the answer for a net
// stays the same during the run. Otherwise a box could be added to the grid and not taken out
// again.
bool demandNet(const Run& run, const std::string& net, int* count = nullptr) {
    const auto it = run.padCount.find(net);
    if (it == run.padCount.end() || !congests(run.rules, net, it->second)) return false;
    if (count) *count = it->second;
    return true;
}

} // namespace

const Part* partOf(const Run& run, const std::string& ref) {
    const auto it = run.refIndex.find(ref);
    return it == run.refIndex.end() ? nullptr : &run.board.parts[it->second];
}

// Once stopped, the run stays stopped and the callback is not asked again. Without a callback
// nothing here stops it.
bool halted(Run& run) {
    if (!run.result.stopped && run.options.keepGoing && !run.options.keepGoing()) run.result.stopped = true;
    return run.result.stopped;
}

bool toPlace(const Run& run, const std::string& ref) { return run.model.blockOf.count(ref) != 0; }

AIGeom::Bounds boxAt(const Part& part, double x, double y, double rotation) {
    AIGeom::Bounds b = localBox(part, rotation);
    return {b.minX + x, b.minY + y, b.maxX + x, b.maxY + y};
}

// Turns the pad offset about the part origin, then shifts it. At (10, 10) turned by 90 degrees, an
// offset of (2, 1) lands on (9, 12).
AIGeom::Vec padAt(const AIPcbMetrics::Pad& pad, double x, double y, double rotation) {
    const double t = rotation * AIGeom::kPi / 180;
    const double c = std::cos(t), s = std::sin(t);
    return {x + pad.dx * c - pad.dy * s, y + pad.dx * s + pad.dy * c};
}

bool hasThroughHole(const Part& part) {
    for (const AIPcbMetrics::Pad& pad : part.pads)
        if (pad.throughHole) return true;
    return false;
}

// The second remainder is needed because fmod keeps the sign: -90 becomes 270, and 450 becomes 90.
double norm360(double rotation) {
    const double r = std::fmod(std::fmod(rotation, 360.0) + 360.0, 360.0);
    return r >= 360.0 ? 0.0 : r;
}

// Normalises again after rounding, as 350 rounds up to 360 and must come out as 0. A tie goes up:
// 45 becomes 90.
double snapQuarter(double rotation) { return norm360(std::round(norm360(rotation) / 90.0) * 90.0); }

// Tells whether a net counts towards wire length. Ground and nets carried by copper are left out,
// so they do not pull parts together.
bool wired(const Run& run, const std::string& net) {
    if (net.empty()) return false;
    return run.board.netKind(net) != "ground" && !AIPcbPlacer::carriedByCopper(run.rules, net);
}

// ---- Set-up ----

void setUp(Run& run) {
    const AIPcbMetrics::Board& board = run.board;
    const DetailOptions& o = run.options;
    // emplace keeps the first part of a repeated reference; the test for later parts below relies
    // on this.
    for (std::size_t i = 0; i < board.parts.size(); ++i) run.refIndex.emplace(board.parts[i].ref, i);
    run.bx0 = board.outlineMinX;
    run.by0 = board.outlineMinY;
    run.bx1 = board.outlineMaxX;
    run.by1 = board.outlineMaxY;
    run.parkCursor = run.bx0;
    std::set<std::string> moving;
    for (const auto& entry : run.model.blockOf) moving.insert(entry.first);
    run.topRaster = onBoard(board, run.def, 0, moving);
    run.bottomRaster = onBoard(board, run.def, AIPcbMetrics::kBottomLayer, moving);
    run.space = Space(2.0);
    // Must be complete before the first pads are recorded, since the demand test reads these
    // counts. The congestion grid has to be set up by then for the same reason: recording pads
    // adds net boxes to it.
    for (const Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (!pad.net.empty()) ++run.padCount[pad.net];
    run.congestion.setup(run.bx0, run.by0, run.bx1, run.by1, run.rules);

    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        // A later part of a placed reference ("R?") stays where it stands (a move names the
        // first): it blocks under no reference, so that lifting the first leaves it.
        const bool later = toPlace(run, board.parts[i].ref) && run.refIndex.at(board.parts[i].ref) != i;
        // Works on a copy, so that the reference can be cleared without changing the board.
        Part part = board.parts[i];
        if (later) part.ref.clear();
        // Parts still to place do not block yet; they enter the space when their pose is
        // committed. Graphics neither block nor add pads.
        if (part.graphic || (!later && toPlace(run, part.ref))) continue;
        const int side =
            part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
        // A carrier stays clear of every part it does not carry: its box blocks like any other.
        Space::Item item;
        item.x0 = part.minX;
        item.y0 = part.minY;
        item.x1 = part.maxX;
        item.y1 = part.maxY;
        item.side = side;
        item.through = hasThroughHole(part);
        item.ref = part.ref;
        run.space.add(item);
        // Fixed pads go into the book now, so the first part placed already has something to be
        // wired to. Those of a later part go in under an empty reference, and lifting its namesake
        // leaves them there.
        recordPads(run, part, part.x, part.y, part.rotation);
    }

    for (std::size_t i = 0; i < o.separations.size(); ++i) {
        const Separation& s = o.separations[i];
        // Each rule is filed under both ends, so it is found whichever part moves. One without a
        // second end is filed under the first alone.
        run.rulesOf[s.a].push_back(i);
        if (!s.b.empty()) run.rulesOf[s.b].push_back(i);
    }

    for (const Cluster& cluster : run.model.clusters) {
        if (cluster.anchor.empty() || !toPlace(run, cluster.anchor)) continue;
        const Part* anchor = partOf(run, cluster.anchor);
        // An anchor with 32 pads or more gets the larger clearances for itself and its satellites.
        const bool big = anchor && anchor->pads.size() >= 32;
        AnchorRoom room;
        room.anchorClearance = big ? o.bigAnchorClearanceMm : o.anchorClearanceMm;
        room.satelliteClearance = big ? o.bigSatelliteClearanceMm : o.satelliteClearanceMm;
        if (cluster.satellites.empty()) {
            // An anchor without satellites reserves just the plain clearance, whatever its pad
            // count.
            room.ring = o.anchorClearanceMm;
        } else {
            double largest = 0;
            for (const std::string& s : cluster.satellites)
                if (const Part* p = partOf(run, s))
                    largest = std::max(largest, std::max(p->maxX - p->minX, p->maxY - p->minY));
            // The ring leaves room for the longest side of the largest satellite plus the gaps on
            // both sides of it. With satellites of 2 by 1 and 3 by 1.5, an anchor clearance of 0.5
            // and a satellite clearance of 0.2, it is 3.7.
            room.ring = largest + room.anchorClearance + o.satelliteClearanceMm;
        }
        run.anchors[cluster.anchor] = room;
    }

    // Clusters that belong to no block keep -1, so readers must check before using the value as an
    // index.
    run.blockOfCluster.assign(run.model.clusters.size(), -1);
    for (std::size_t b = 0; b < run.model.blocks.size(); ++b)
        for (unsigned c : run.model.blocks[b].clusters)
            if (c < run.blockOfCluster.size()) run.blockOfCluster[c] = static_cast<int>(b);
    run.tally.assign(run.model.blocks.size(), {});
}

// ---- Pad book and net boxes ----

void recordPads(Run& run, const Part& part, double x, double y, double rotation) {
    // Appends without looking for earlier entries of the same part. A part that is already in the
    // book must be lifted first, or its pads count twice.
    for (const AIPcbMetrics::Pad& pad : part.pads) {
        if (pad.net.empty()) continue;
        const AIGeom::Vec p = padAt(pad, x, y, rotation);
        run.netPads[pad.net].push_back({p.x, p.y, part.ref});
    }
    refreshNetBoxes(run, part);
}

// Rebuilds the box of each congesting net on the part from the pad book and swaps its demand in
// the grid. It has to run after every change to the book, because a box cannot be shrunk by taking
// one pad away.
void refreshNetBoxes(Run& run, const Part& part) {
    std::set<std::string> seen;
    for (const AIPcbMetrics::Pad& pad : part.pads) {
        if (pad.net.empty() || !seen.insert(pad.net).second || !demandNet(run, pad.net)) continue;
        NetBox& box = run.netBoxes[pad.net];
        // The old box must leave the grid before it is reset, as its exact extents are needed to
        // cancel what was added. A net seen for the first time has an empty box, which adds
        // nothing.
        addNetBox(run.congestion, box, -1);
        box = NetBox{};
        const auto it = run.netPads.find(pad.net);
        if (it != run.netPads.end())
            for (const PadAt& p : it->second) growBox(box, p.x, p.y);
        addNetBox(run.congestion, box, +1);
    }
}

void liftPads(Run& run, const std::string& ref) {
    const Part* part = partOf(run, ref);
    if (!part) return;
    for (const AIPcbMetrics::Pad& pad : part->pads) {
        const auto it = run.netPads.find(pad.net);
        if (it == run.netPads.end()) continue;
        std::vector<PadAt>& list = it->second;
        // Drops all pads of this reference on the net at once, so a second pad on the same net
        // finds nothing left to remove.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const PadAt& p) { return p.ref == ref; }),
                   list.end());
    }
    refreshNetBoxes(run, *part);
}

// Takes the part out of both the space and the pad book, the counterpart of commitPose. The
// recorded pose stays, so boxOf still reports the old position until a new one is committed.
void lift(Run& run, const std::string& ref) {
    run.space.remove(ref);
    liftPads(run, ref);
}

// Gives the box a net would have if the skipped parts left and the extra points came in, without
// touching the recorded state.
NetBox netBoxWithout(const Run& run, const std::string& net, const std::set<std::string>& skip,
                     const std::vector<AIGeom::Vec>& extra) {
    NetBox box;
    const auto it = run.netPads.find(net);
    if (it != run.netPads.end())
        for (const PadAt& p : it->second)
            if (!skip.count(p.ref)) growBox(box, p.x, p.y);
    for (const AIGeom::Vec& p : extra) growBox(box, p.x, p.y);
    return box;
}

// Tells how much the congestion overflow would change if all trial poses were taken together; a
// positive result means more overflow. It applies the new boxes to the real grid, reads the total
// and undoes them, so the grid is briefly altered during the call.
double netDemandChange(Run& run, const std::vector<Trial>& trial) {
    if (trial.empty()) return 0;
    // All moving references are gathered before any box is built. Otherwise the old pads of one
    // trial part would still stretch a net that it shares with another.
    std::set<std::string> refs;
    for (const Trial& t : trial)
        if (t.part) refs.insert(t.part->ref);
    // Points are grouped by net, so a net touched by several trial parts is swapped once, with all
    // its new pads.
    std::map<std::string, std::vector<AIGeom::Vec>> noted;
    for (const Trial& t : trial) {
        if (!t.part) continue;
        for (const AIPcbMetrics::Pad& pad : t.part->pads)
            if (!pad.net.empty() && demandNet(run, pad.net))
                noted[pad.net].push_back(padAt(pad, t.pose.x, t.pose.y, t.pose.rotation));
    }
    const double before = run.congestion.overflow;
    std::vector<std::pair<NetBox, NetBox>> changed;
    for (const auto& [net, points] : noted) {
        const auto it = run.netBoxes.find(net);
        const NetBox old = it == run.netBoxes.end() ? NetBox{} : it->second;
        const NetBox now = netBoxWithout(run, net, refs, points);
        addNetBox(run.congestion, old, -1);
        addNetBox(run.congestion, now, +1);
        changed.push_back({old, now});
    }
    const double change = run.congestion.overflow - before;
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        addNetBox(run.congestion, it->first, +1);
        addNetBox(run.congestion, it->second, -1);
    }
    // Adding and subtracting fractions can leave a small rounding residue, so the saved total is
    // put back and does not drift over many trials.
    run.congestion.overflow = before;
    return change;
}

// ---- Fit, wire, commit ----

bool fitsAt(const Run& run, const Part& part, double x, double y, double rotation, double clearance, double ring) {
    // The box must first lie clear on the board raster of its own side, with the edge distance
    // kept, and then be free of the parts in the space. A part with a through hole is flagged as
    // such for that second test.
    const AIGeom::Bounds b = boxAt(part, x, y, rotation);
    const int side = part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
    const BoardRaster& raster = side == AIPcbMetrics::kBottomLayer ? run.bottomRaster : run.topRaster;
    if (!raster.clear(b.minX, b.minY, b.maxX, b.maxY, run.options.edgeMm)) return false;
    return !run.space.blocks(b.minX, b.minY, b.maxX, b.maxY, side, hasThroughHole(part), clearance, ring);
}

// Sums, for each wired pad, the straight distance to the nearest recorded pad of another part on
// the same net. Partners that are not placed yet are not in the book and add nothing.
double wireAt(const Run& run, const Part& part, double x, double y, double rotation) {
    const double t = rotation * AIGeom::kPi / 180;
    const double c = std::cos(t), s = std::sin(t);
    double sum = 0;
    for (const AIPcbMetrics::Pad& pad : part.pads) {
        if (!wired(run, pad.net)) continue;
        const auto it = run.netPads.find(pad.net);
        if (it == run.netPads.end()) continue;
        const double px = x + pad.dx * c - pad.dy * s, py = y + pad.dx * s + pad.dy * c;
        double best = -1;
        for (const PadAt& p : it->second) {
            // Own pads are passed over, so the result is the same whether or not the part has been
            // lifted.
            if (p.ref == part.ref) continue;
            const double d = std::hypot(p.x - px, p.y - py);
            if (best < 0 || d < best) best = d;
        }
        // The test also drops the -1 that is left when no other part has a pad on this net.
        if (best > 0) sum += best;
    }
    return sum;
}

// Enters the pose in the space, the pad book and the poses together, so that the three agree. It
// neither checks the fit nor removes an earlier entry: test with fitsAt and lift a placed part
// beforehand.
void commitPose(Run& run, const Part& part, double x, double y, double rotation, double margin,
                const std::string& why) {
    const AIGeom::Bounds b = boxAt(part, x, y, rotation);
    Space::Item item;
    item.x0 = b.minX;
    item.y0 = b.minY;
    item.x1 = b.maxX;
    item.y1 = b.maxY;
    item.side = part.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
    item.through = hasThroughHole(part);
    item.margin = margin;
    item.ref = part.ref;
    run.space.add(item);
    recordPads(run, part, x, y, rotation);
    run.poses[part.ref] = Pose{x, y, rotation, true, why};
}

// A placed pose comes first. Without one, a part still to place has no box and the call fails,
// while a fixed part answers with its board extents.
bool boxOf(const Run& run, const std::string& ref, AIGeom::Bounds& box) {
    const Part* part = partOf(run, ref);
    if (!part) return false;
    const auto it = run.poses.find(ref);
    if (it != run.poses.end() && it->second.placed) {
        box = boxAt(*part, it->second.x, it->second.y, it->second.rotation);
        return true;
    }
    if (toPlace(run, ref)) return false;
    box = boardBoxOf(*part);
    return true;
}

// Lines up parts without a legal place in a row past the board's upper y limit. Neither the space
// nor the pad book is told, so a parked part does not block others or draw wire.
void parkBeside(Run& run, const std::string& ref, const std::string& why) {
    Pose pose;
    pose.why = "no legal place on the board: set beside it" + (why.empty() ? std::string() : " (" + why + ")");
    if (const Part* part = partOf(run, ref)) {
        pose.rotation = norm360(part->rotation);
        const AIGeom::Bounds b = localBox(*part, pose.rotation);
        // Puts the left edge of the turned box on the cursor. With the cursor at 0 and a local box
        // from -2 to 3, the origin goes to 2 and the cursor moves to 6, which leaves a gap of 1.
        pose.x = run.parkCursor - b.minX;
        pose.y = run.by1 + 5 - b.minY;
        run.parkCursor += (b.maxX - b.minX) + 1;
    } else {
        // An unknown reference has no box, so it takes a step of 1 and is still reported.
        pose.x = run.parkCursor;
        pose.y = run.by1 + 5;
        run.parkCursor += 1;
    }
    run.poses[ref] = pose;
    run.result.parked.push_back(ref);
}

// Estimates the wire of a net as width plus height of the box around its recorded pads: pads at
// (0, 0) and (3, 4) give 7. With fewer than two pads there is nothing to join.
double halfPerimeter(const Run& run, const std::string& net) {
    const auto it = run.netPads.find(net);
    if (it == run.netPads.end() || it->second.size() < 2) return 0;
    NetBox box;
    for (const PadAt& p : it->second) growBox(box, p.x, p.y);
    return (box.x1 - box.x0) + (box.y1 - box.y0);
}

} // namespace AIPlace::detail
