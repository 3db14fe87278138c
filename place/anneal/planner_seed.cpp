// The constructive seed: what to place, edge connectors, chip clusters, through-hole parts,
// the groups by connection, a second chance without routing gap, and parking; with the
// group targets it aims at.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"
#include "board/debug_switch.h"
#include "rules/pcb_roles.h"

namespace AIPcbPlacer::detail {

using AIBoardDefinition::Pt;
using AIPcbMetrics::Part;

namespace {

// Either sign is enough: the through-hole flag, or a drill size above zero on a pad that lacks the
// flag.
bool drilledPad(const Part& p) {
    for (const auto& pad : p.pads)
        if (pad.throughHole || pad.drill > 0) return true;
    return false;
}

// The comparisons are strict, so boxes that just touch do not overlap, and parts on opposite sides
// do not either.
bool boxesOverlap(const Part& a, const Part& b) {
    return sideOf(a) == sideOf(b) && a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

} // namespace

// Whether part i would be too tall on the given side, which need not be the one it is on;
// sendTallAcross asks about both. An unstated height or headroom (zero or less) counts as fitting,
// and on the top a large enough opening excuses the part.
bool Planner::tallFor(int i, int side) const {
    const Part& p = board.parts[static_cast<size_t>(i)];
    const double headroom =
        side == AIPcbMetrics::kBottomLayer ? definition.bottomHeadroomMm() : definition.topHeadroomMm();
    const bool fitsHeight = p.height <= 0 || p.height <= headroom + 1e-6 || headroom <= 0;
    if (fitsHeight) return false;
    if (side == AIPcbMetrics::kBottomLayer) return true;
    return !underOpening(definition, p);
}

bool underOpening(const AIBoardDefinition::Definition& def, const Part& p) {
    // Sorting both sizes into shorter and longer lets the part match an opening in either quarter
    // turn: a 9 x 18 mm part passes a 20 x 10 mm opening, since 9 is within 10 and 18 within 20.
    // Sizes alone are compared, not where the part or the opening is.
    const double shorter = std::min(p.maxX - p.minX, p.maxY - p.minY);
    const double longer = std::max(p.maxX - p.minX, p.maxY - p.minY);
    for (const auto& o : def.openings) {
        if (o.ring.empty()) continue;
        // The opening is measured by the bounding box of its ring, grown from the first point; the
        // empty ring skipped above has no such point.
        double x0 = o.ring[0].x, x1 = x0, y0 = o.ring[0].y, y1 = y0;
        for (const Pt& q : o.ring) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        const double a = x1 - x0, b = y1 - y0;
        if (std::min(a, b) >= shorter && std::max(a, b) >= longer) return true;
    }
    return false;
    return true;
}

// Sorts the parts into those to lay and those that stay, in steps that build on each other: the
// choice per part, then the grids, then the overlaps among what stays, then the grids again, since
// an overlap may have cost one a member. Connectors are judged once it is known what is laid, and
// the change of side for tall parts sees the finished choice.
void Planner::chooseWhatToPlace(std::vector<int>& list) {
    std::vector<char> toPlace(board.parts.size(), 0);
    for (size_t i = 0; i < board.parts.size(); ++i) sortOut(i, toPlace);
    if (options.reseed) keepOnCarriers(toPlace);
    keptGrids.clear();
    for (const auto& arr : arrays) {
        const std::vector<int> members = arrayMembers(arr);
        // A grid may stay when it came from a rule, stands as a grid already and no full reseed
        // was asked. One member that is pinned or already due to be placed is enough to send the
        // whole grid back.
        bool stands = !options.reseed && arr.provenance.by == "rule" && standsAsGrid(board, arr);
        for (int m : members) stands = stands && !toPlace[static_cast<size_t>(m)] && !pinned[static_cast<size_t>(m)];
        if (stands)
            keptGrids.insert(arr.id);
        else
            for (int m : members) toPlace[static_cast<size_t>(m)] = 1;
    }
    layWhatStays(toPlace);
    keepStandingGrids(toPlace);
    // Done after keepStandingGrids, which may still drop grids from the kept set.
    if (!keptGrids.empty()) computeShadows();
    reviewConnectors(toPlace);
    if (options.sides != "top" && heightLimited) sendTallAcross(toPlace);
    list.clear();
    for (size_t i = 0; i < board.parts.size(); ++i)
        if (toPlace[i]) {
            list.push_back(static_cast<int>(i));
            // Laid again, a part that may turn starts on its nearest quarter turn: off the axes
            // its box, which the fit test packs, takes up to twice its area.
            Part& p = board.parts[i];
            // The nearest quarter: 30 degrees goes to 0, 50 to 90, and 350 rounds to 360, which is
            // then taken as 0.
            const double quarter = modulo360(90 * std::round(p.rotation / 90));
            // The remainder measures the difference round the circle, so 359.9999999 counts as 0
            // and is not turned. A turn that is not a number is left alone.
            if (options.rotate && std::isfinite(p.rotation) &&
                std::abs(std::remainder(p.rotation - quarter, 360.0)) > 1e-6)
                place(p, p.x, p.y, quarter);
        }
}

// A board drawn round the part: a carrier, or a part taking more than a quarter of the board.
bool Planner::drawnRound(size_t i) const {
    // On a board of 100 x 80 mm a part counts from just over 2000 square mm. A board without area
    // has no such share, so there a part must be marked as a carrier.
    const double boardArea = (topRoom.maxX - topRoom.minX) * (topRoom.maxY - topRoom.minY);
    return carrier[i] || (boardArea > 0 && boxArea(board.parts[i]) > boardArea / 4);
}

// Part i to place, or kept where it stands, with the side split's choice of side.
void Planner::sortOut(size_t i, std::vector<char>& toPlace) {
    // The tests run from the strongest claim to the weakest, and the first that applies returns:
    // pinned, no box, the side split, then the reasons to keep a part on a reseed. A part that
    // stays is not laid here; layWhatStays does that once it has looked for overlaps.
    const bool reseed = options.reseed;
    const bool outline = definition.hasOutline && definition.outline.size() >= 3;
    Part& p = board.parts[i];
    if (pinned[i]) {
        laid[i] = 1;
        return;
    }
    // Without a box there is nothing to pack, so such a part is neither laid nor put on the list.
    if (emptyBox(p)) return;
    // Under these two settings a part that matches is placed again even when it stands legally,
    // because its side is being decided anew. Parts that must face up, and are not in the power
    // stage, fall through to the tests below.
    if (options.sides == "split" || options.sides == "power") {
        if (powerStage[i]) {
            if (sideOf(p) == AIPcbMetrics::kBottomLayer) flip(p);
            toPlace[i] = 1;
            reasons[i] = "on top with the power stage: a half-bridge's switch, or a capacitor across its supply";
            return;
        }
        if (mustFaceUp(p).empty()) {
            if (sideOf(p) == AIPcbMetrics::kTopLayer) flip(p);
            // Remembered so that packTight may bring the part back to the top if the bottom has no
            // room for it.
            bottomByChoice[i] = 1;
            toPlace[i] = 1;
            reasons[i] = "on the bottom: nothing about it faces the user";
            return;
        }
    }
    const bool legal = shapeProblem(board, definition, p, false).empty();
    if (reseed && legal && !options.reseed_connectors && AIPcbMetrics::isConnector(p) &&
        connectorSeated(static_cast<int>(i))) {
        kept[i] = 1;
        reasons[i] = "seated at its edge; placing again keeps a connector where it meets the outside";
        return;
    }
    // A part without pads has none inside, hence the start value. Without an outline there is
    // nothing to test against, and a part with pads keeps true.
    bool padsInside = !p.pads.empty();
    if (padsInside && outline)
        for (const auto& pad : p.pads) {
            const auto c = AIPcbMetrics::padCentre(p, pad);
            padsInside = padsInside && AIBoardDefinition::contains(definition, Pt{c.first, c.second});
        }
    // Pads inside the outline are enough in place of a clean shape test, since a module whose
    // antenna end hangs over the edge may fail that test while standing as intended.
    if (reseed && (legal || padsInside) && AIPcbRoles::radioModule(p)) {
        const auto zone = AIPcbRoles::antennaZone(p);
        bool atEdge = false;
        if (zone.size() >= 3 && outline)
            for (const Pt& z : zone)
                atEdge = atEdge || AIBoardDefinition::distanceToRing(definition.outline, z) < 1.5 ||
                         !AIBoardDefinition::contains(definition, z);
        if (atEdge) {
            kept[i] = 1;
            reasons[i] = "its antenna end is at the board's edge; placing again keeps a radio module there";
            return;
        }
    }
    if (reseed && legal && drawnRound(i)) {
        kept[i] = 1;
        reasons[i] = "the board is drawn round it; placing again keeps it where it stands";
        return;
    }
    // Without a reseed, a legal part leaves here with no mark at all, which layWhatStays reads as
    // a part that wants to stay.
    if (reseed || !legal) toPlace[i] = 1;
}

// A part to place that stands on a kept part the board is drawn round stays with it.
void Planner::keepOnCarriers(std::vector<char>& toPlace) {
    const size_t n = board.parts.size();
    for (size_t a = 0; a < n; ++a) {
        if (!toPlace[a] || pinned[a]) continue;
        for (size_t b = 0; b < n; ++b) {
            if (b == a || !kept[b]) continue;
            const Part& pb = board.parts[b];
            if (sideOf(pb) != sideOf(board.parts[a])) continue;
            if (!drawnRound(b)) continue;
            if (!AIPcbMetrics::courtyardsClash(board.parts[a], pb, 0)) continue;
            toPlace[a] = 0;
            kept[a] = 1;
            reasons[a] = "set on " + pb.ref + " by its designer; kept with it";
            break;
        }
    }
}

// The parts that stay are laid, largest first; one overlapping what already stands is placed.
void Planner::layWhatStays(std::vector<char>& toPlace) {
    const size_t n = board.parts.size();
    // Larger parts claim their ground first, so in an overlap it is the smaller that has to move.
    // The stable sort keeps equal areas in board order, which makes the result repeatable.
    std::vector<int> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return boxArea(board.parts[static_cast<size_t>(a)]) > boxArea(board.parts[static_cast<size_t>(b)]);
    });
    // Starts with the pinned parts, which cannot give way, and grows with each part that is
    // allowed to stay.
    std::vector<int> obstacles;
    for (size_t i = 0; i < n; ++i)
        if (pinned[i]) obstacles.push_back(static_cast<int>(i));
    for (int i : order) {
        const size_t k = static_cast<size_t>(i);
        if (toPlace[k] || pinned[k] || emptyBox(board.parts[k])) continue;
        bool hit = false;
        for (int o : obstacles) hit = hit || boxesOverlap(board.parts[k], board.parts[static_cast<size_t>(o)]);
        if (hit)
            toPlace[k] = 1;
        else {
            obstacles.push_back(i);
            laid[k] = 1;
        }
    }
}

// A kept grid with every member still standing stays, its members marked; else all go.
void Planner::keepStandingGrids(std::vector<char>& toPlace) {
    for (const auto& arr : arrays) {
        if (!keptGrids.count(arr.id)) continue;
        const std::vector<int> members = arrayMembers(arr);
        bool broken = false;
        for (int m : members) broken = broken || toPlace[static_cast<size_t>(m)];
        // A grid with a gap is not patched: all its members are unlaid and placed again, so that
        // it can be laid as a whole.
        if (broken) {
            keptGrids.erase(arr.id);
            for (int m : members) {
                toPlace[static_cast<size_t>(m)] = 1;
                laid[static_cast<size_t>(m)] = 0;
            }
            continue;
        }
        for (size_t k = 0; k < arr.members.size(); ++k) {
            const auto it = indexOf.find(arr.members[k]);
            // An empty name is an open slot and an unknown one has no part; both are passed over,
            // yet they still use up their k, so the rows and columns of the others stay right.
            if (arr.members[k].empty() || it == indexOf.end()) continue;
            const size_t m = static_cast<size_t>(it->second);
            gridMember[m] = 1;
            kept[m] = 1;
            const size_t cols = arr.cols > 0 ? static_cast<size_t>(arr.cols) : 0;
            // Slots run row by row and are counted from 1: k = 7 with 3 columns is row 3, column
            // 2. With no column count the grid is read as a single row.
            const size_t row = cols ? k / cols + 1 : 1, col = cols ? k % cols + 1 : k + 1;
            reasons[m] = arr.id + " as it stands, row " + std::to_string(row) + " column " + std::to_string(col);
        }
        notes.push_back(arr.id + ": already stands as a " + std::to_string(arr.rows) + " x " + std::to_string(arr.cols) +
                        " grid; kept where it is (reseed lays it again)");
    }
}

// A laid connector stays when it is seated at an edge, else it is placed again.
void Planner::reviewConnectors(std::vector<char>& toPlace) {
    for (size_t i = 0; i < board.parts.size(); ++i) {
        // Parts with a kept mark are passed over, so a connector in a standing grid or one kept by
        // sortOut is not judged a second time.
        if (toPlace[i] || pinned[i] || kept[i] || !laid[i] || !AIPcbMetrics::isConnector(board.parts[i])) continue;
        if (connectorSeated(static_cast<int>(i)))
            kept[i] = 1;
        else {
            toPlace[i] = 1;
            // Taken up at once, so that its old place no longer counts as occupied when the seed
            // looks for room.
            laid[i] = 0;
        }
    }
}

// A part to place too tall for its side goes to the other when it fits the headroom there.
void Planner::sendTallAcross(std::vector<char>& toPlace) {
    using AIPcbMetrics::kBottomLayer;
    using AIPcbMetrics::kTopLayer;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        Part& p = board.parts[i];
        if (!toPlace[i] || pinned[i] || !(p.height > 0)) continue;
        const int side = sideOf(p), other = side == kBottomLayer ? kTopLayer : kBottomLayer;
        // Parts that fit where they are keep their side; height alone moves a part here.
        if (!tallFor(static_cast<int>(i), side)) continue;
        const double otherRoom = other == kBottomLayer ? definition.bottomHeadroomMm() : definition.topHeadroomMm();
        const double ownRoom = side == kBottomLayer ? definition.bottomHeadroomMm() : definition.topHeadroomMm();
        // The other side must have a stated headroom. tallFor takes an unstated one as no limit,
        // and that would be too weak a ground for turning the part over.
        if (!(otherRoom > 0) || tallFor(static_cast<int>(i), other)) continue;
        // Facing up matters only on the way down: a part on the bottom may come to the top
        // whatever it is.
        if (side == kTopLayer && !mustFaceUp(p).empty()) continue;
        flip(p);
        const char* oldWord = side == kBottomLayer ? "bottom" : "top";
        const char* newWord = other == kBottomLayer ? "bottom" : "top";
        reasons[i] = std::string(other == kBottomLayer ? "on the bottom" : "on top") + ": " +
                     AIText::fixed(p.height, 1) + " mm tall, and the case leaves " + AIText::fixed(ownRoom, 1) +
                     " mm on the " + oldWord + ", " + AIText::fixed(otherRoom, 1) + " mm on the " + newWord;
    }
}

// Gives each group a point to aim at. Groups are treated as circles: those mostly standing already
// are fixed at the mean of their laid parts, the others start on a spiral about the centre and are
// then pulled along shared nets and pushed apart where they overlap. Nothing is moved on the
// board.
std::map<std::string, AIGeom::Vec> Planner::groupTargets(const std::vector<int>& list) const {
    struct G {
        std::string name;
        std::vector<int> members;
        double area = 0;
        double radius = 1;
        double x = 0, y = 0;
        bool fixed = false;
    };
    std::map<std::string, size_t> at;
    std::vector<G> groups;
    const double gap = options.gap_mm;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        const std::string name = groupName(static_cast<int>(i));
        auto it = at.find(name);
        if (it == at.end()) {
            it = at.emplace(name, groups.size()).first;
            G fresh;
            fresh.name = name;
            groups.push_back(fresh);
        }
        G& g = groups[it->second];
        const Part& p = board.parts[i];
        g.members.push_back(static_cast<int>(i));
        // Each box is widened by the gap and taken 1.4 times for the waste of packing. One 10 x 10
        // mm part with a 0.2 mm gap counts as about 146 square mm, a circle of 6.8 mm radius.
        g.area += (p.maxX - p.minX + gap) * (p.maxY - p.minY + gap) * 1.4;
    }
    const std::set<int> toLay(list.begin(), list.end());
    for (G& g : groups) {
        g.radius = std::sqrt(std::max(g.area, 1.0) / kPi);
        int count = 0;
        double sx = 0, sy = 0;
        for (int m : g.members) {
            // Parts on the list are about to move and unlaid ones have no place yet, so neither
            // may pull the mean.
            if (toLay.count(m) || !laid[static_cast<size_t>(m)]) continue;
            const Part& p = board.parts[static_cast<size_t>(m)];
            ++count;
            sx += (p.minX + p.maxX) / 2;
            sy += (p.minY + p.maxY) / 2;
        }
        // Fixed from half the members upward: of five members three suffice, since 6 >= 5, while
        // two do not.
        if (count > 0 && 2 * count >= static_cast<int>(g.members.size())) {
            g.fixed = true;
            g.x = sx / count;
            g.y = sy / count;
        }
    }
    // Larger groups come first and so start nearest the centre. The name breaks ties, so equal
    // areas give the same order each time.
    std::stable_sort(groups.begin(), groups.end(), [](const G& a, const G& b) {
        if (a.area != b.area) return a.area > b.area;
        return a.name < b.name;
    });
    const double m = options.edgeClearanceMm;
    const double x0 = topRoom.minX, y0 = topRoom.minY, x1 = topRoom.maxX, y1 = topRoom.maxY;
    // The floor of 1 mm keeps the usable size positive on a board narrower than its two edge
    // clearances.
    const double fw = std::max(x1 - x0 - 2 * m, 1.0), fh = std::max(y1 - y0 - 2 * m, 1.0);
    const double cx = (x0 + m + x1 - m) / 2, cy = (y0 + m + y1 - m) / 2;
    int freeCount = 0;
    for (const G& g : groups) freeCount += g.fixed ? 0 : 1;
    int k = 0;
    for (G& g : groups) {
        if (g.fixed) continue;
        // Each free group turns on by about 137.5 degrees, and the square root spreads them evenly
        // over a disc. With four groups and a shorter side of 100 mm the first lands 12.4 mm from
        // the centre and the last 32.7 mm.
        const double theta = k * 2.39996323;
        const double rho = 0.35 * std::min(fw, fh) * std::sqrt((k + 0.5) / std::max(freeCount, 1));
        g.x = cx + rho * std::cos(theta);
        g.y = cy + rho * std::sin(theta);
        ++k;
    }
    std::map<std::pair<std::string, std::string>, double> links;
    for (size_t net = 0; net < nets.names.size(); ++net) {
        // Light nets are left out, so that nets weighted low do not tie unrelated groups together.
        if (nets.weights[net] < 0.5) continue;
        std::set<std::string> names;
        for (const PinRef& pin : nets.pins[net]) names.insert(groupName(pin.part));
        // The set is sorted, so the smaller name comes first in each key. The lookup in the passes
        // below orders its pair the same way, and would miss the link otherwise.
        for (auto a = names.begin(); a != names.end(); ++a)
            for (auto b = std::next(a); b != names.end(); ++b) links[{*a, *b}] += nets.weights[net];
    }
    for (int pass = 0; pass < 300; ++pass) {
        // The step shrinks from 0.55 to about 0.05, so the groups move widely at first and settle
        // towards the end.
        const double s = 0.05 + 0.5 * (1 - pass / 300.0);
        for (G& g : groups) {
            if (g.fixed) continue;
            double fx = 0, fy = 0;
            for (const G& o : groups) {
                if (&o == &g) continue;
                const double dx = o.x - g.x, dy = o.y - g.y;
                const double d = std::sqrt(dx * dx + dy * dy);
                const auto key = g.name < o.name ? std::make_pair(g.name, o.name) : std::make_pair(o.name, g.name);
                const auto it = links.find(key);
                if (it != links.end()) {
                    // The pull grows with the distance and with the link weight, up to a weight of
                    // 8. A weight of 2 gives 0.25 x 0.08, which is 2 % of the distance before the
                    // step is applied.
                    const double f = std::min(0.125 * it->second, 1.0) * 0.08;
                    fx += dx * f;
                    fy += dy * f;
                }
                // The floor keeps the division below defined when two centres coincide.
                const double dd = std::max(d, 1e-6), r = g.radius + o.radius;
                if (dd < r) {
                    // Each circle backs off by half the overlap, since the other takes its half on
                    // its own turn; a fixed one does not move. Radii 6 and 4 at a distance of 8
                    // overlap by 2, so each is pushed by 1 before the step.
                    fx -= dx / dd * (r - dd) * 0.5;
                    fy -= dy / dd * (r - dd) * 0.5;
                }
            }
            g.x += s * fx;
            g.y += s * fy;
            // Keeps the whole circle on the board. A group wider than the board is held to the
            // middle: with a usable width of 98 between 1 and 99 and a radius of 60, both limits
            // come to 50.
            const double lx = x0 + m + std::min(fw / 2, g.radius), hx = x1 - m - std::min(fw / 2, g.radius);
            const double ly = y0 + m + std::min(fh / 2, g.radius), hy = y1 - m - std::min(fh / 2, g.radius);
            if (g.x < lx)
                g.x = lx;
            else if (g.x > hx)
                g.x = hx;
            if (g.y < ly)
                g.y = ly;
            else if (g.y > hy)
                g.y = hy;
        }
    }
    std::map<std::string, AIGeom::Vec> out;
    for (const G& g : groups) out[g.name] = AIGeom::Vec{g.x, g.y};
    return out;
}

AIGeom::Vec Planner::targetOf(int i) const {
    // Falls back to the middle of the board for a group without a target, such as when the targets
    // have not been worked out.
    const auto it = targets.find(groupName(i));
    if (it != targets.end()) return it->second;
    return AIGeom::Vec{(topRoom.minX + topRoom.maxX) / 2, (topRoom.minY + topRoom.maxY) / 2};
}

// The bookkeeping after each attempt to seed a part, successful or not. It does not lay the part,
// which the caller has done by then. A failed part leaves the remaining set too and waits in the
// unplaced list for seedLeftovers.
void Planner::record(int i, bool placed, const std::string& reason) {
    remaining.erase(i);
    ++seedDone;
    // The seed fills the first half of the run's progress: 30 parts of 60 give 0.25. The floor of
    // 1 avoids a division by zero.
    fraction = seedDone * 0.5 / std::max(seedTotal, 1);
    std::string text;
    const std::string& ref = board.parts[static_cast<size_t>(i)].ref;
    if (placed) {
        ++placedFromScratch;
        reasons[static_cast<size_t>(i)] = reason;
        kept[static_cast<size_t>(i)] = 1;
        text = ref + ": " + reason;
    } else {
        unplaced.push_back(i);
        text = ref + ": no room yet";
    }
    emit("seed", text, seedDone, seedTotal);
}

namespace {

// A pose to try for a cluster's chip: a point and a turn (-1: any), or the other side.
struct ClusterTry {
    double x, y, rotation;
    bool flip;
};

// What one try laid: the poses and sides, and why each member stands where it does.
struct ClusterLay {
    std::vector<Planner::Pose> poses;
    // Runs parallel to the poses: entry k is the side of the part in pose k, so the two must be
    // filled together.
    std::vector<int> layers;
    std::map<int, std::string> why;
};

// The main chips: 32 pads or more, or the anchor of a rule companion; most pads first.
std::vector<int> clusterChips(const Planner& pl) {
    const size_t n = pl.board.parts.size();
    std::vector<int> chips;
    for (size_t i = 0; i < n; ++i) {
        // Pinned parts cannot be tried in other places, and edge-bound ones belong to seedEdges.
        // The edge marks must therefore be made before this is called.
        if (pl.pinned[i] || pl.edgeCode[i] != 0) continue;
        bool ruled = pl.board.parts[i].pads.size() >= 32;
        for (size_t k = 0; k < n && !ruled; ++k) ruled = pl.anchorOf[k] == static_cast<int>(i) && pl.ruleCompanion[k];
        if (ruled) chips.push_back(static_cast<int>(i));
    }
    // The chip with the most pads takes its ground first; those with equal counts stay in board
    // order.
    std::stable_sort(chips.begin(), chips.end(), [&](int a, int b) {
        return pl.board.parts[static_cast<size_t>(a)].pads.size() > pl.board.parts[static_cast<size_t>(b)].pads.size();
    });
    return chips;
}

// The chip's unlaid companions still to seed: rule companions and theirs, then the other
// members it anchors, then its capacitors.
std::vector<int> clusterMembers(const Planner& pl, int chip) {
    const size_t n = pl.board.parts.size();
    std::set<int> seen{chip};
    std::vector<int> members;
    // Each part is looked at once, so one that is both companion and capacitor keeps its first,
    // stronger rank. Parts already laid or no longer to be seeded are dropped.
    const auto add = [&](int x) {
        if (!seen.insert(x).second) return;
        if (pl.remaining.count(x) && !pl.laid[static_cast<size_t>(x)]) members.push_back(x);
    };
    for (size_t k = 0; k < n; ++k)
        if (pl.anchorOf[k] == chip && pl.ruleCompanion[k]) add(static_cast<int>(k));
    // The list grows while it is read, which follows companions of companions to any depth. It has
    // to go by index, as push_back may move the storage and would break an iterator.
    for (size_t m = 0; m < members.size(); ++m)
        for (size_t k = 0; k < n; ++k)
            if (pl.anchorOf[k] == members[m] && pl.ruleCompanion[k]) add(static_cast<int>(k));
    for (size_t k = 0; k < n; ++k)
        if (pl.anchorOf[k] == chip) add(static_cast<int>(k));
    for (const DecapPair& d : pl.decaps)
        if (d.served == chip) add(d.capacitor);
    return members;
}

// The chip where it stands, or at its target and on two rings of eight about it, every
// quarter turn and the other side.
std::vector<ClusterTry> clusterTries(const Planner& pl, int chip, bool stands) {
    std::vector<ClusterTry> tries;
    if (stands) {
        // The coordinates are placeholders: for a chip that stands, tryCluster skips the placing
        // and does not read them.
        tries.push_back({0, 0, -1, false});
        return tries;
    }
    const AIGeom::Vec t = pl.targetOf(chip);
    std::vector<AIGeom::Vec> centres{t};
    for (double radius : {5.0, 10.0})
        for (int a = 0; a < 8; ++a)
            centres.push_back({t.x + radius * std::cos(a * kPi / 4), t.y + radius * std::sin(a * kPi / 4)});
    const size_t c = static_cast<size_t>(chip);
    const Part& cp = pl.board.parts[c];
    // The other side is offered when the side rule allows flips, nothing on the chip must face up
    // and no through-hole pins hold it.
    const bool mayBottom = pl.mayFlip() && mustFaceUp(cp).empty() && !pl.throughPinned[c];
    // At each centre the free choice of turn comes first, then each fixed turn. Seventeen centres
    // with four turns and the flip make 17 x 6 = 102 tries, listed from the target outward, so an
    // early full success stays near the target.
    for (const AIGeom::Vec& ce : centres) {
        tries.push_back({ce.x, ce.y, -1, false});
        for (int r = 0; r < (pl.options.rotate ? 4 : 1); ++r)
            tries.push_back({ce.x, ce.y, modulo360(cp.rotation + 90.0 * r), false});
        if (mayBottom) tries.push_back({ce.x, ce.y, -1, true});
    }
    return tries;
}

// Rule and contract keep-togethers inside the cluster, both ends laid, whose pads stand
// farther apart than their limit.
int brokenTies(const Planner& pl, const std::set<int>& cluster) {
    const AIPcbMetrics::Board& board = pl.board;
    int broken = 0;
    for (const auto& k : pl.intent.together) {
        // A tie needs two members and a positive distance to be measurable; those stated by
        // neither a rule nor a contract do not count here.
        if (k.members.size() < 2 || !(k.withinMm > 0)) continue;
        const bool ruleTie = k.provenance.by == "rule";
        if (!ruleTie && k.provenance.by != "contract") continue;
        const auto a = pl.indexOf.find(k.members[0]);
        if (a == pl.indexOf.end() || !cluster.count(a->second) || !pl.laid[static_cast<size_t>(a->second)]) continue;
        const Part& ap = board.parts[static_cast<size_t>(a->second)];
        // Each member is measured against the first one, not against its fellows.
        for (size_t j = 1; j < k.members.size(); ++j) {
            const auto mi = pl.indexOf.find(k.members[j]);
            if (mi == pl.indexOf.end() || !cluster.count(mi->second) || !pl.laid[static_cast<size_t>(mi->second)])
                continue;
            const Part& mp = board.parts[static_cast<size_t>(mi->second)];
            const auto big = [](const Part& p) { return std::max(p.maxX - p.minX, p.maxY - p.minY); };
            // A rule's distance is taken down by half the longer side of both parts, with a floor
            // of 0.5, plus 1 mm of slack. Within 10 mm, a 7 mm chip and a 1.6 mm capacitor give 10
            // - 3.5 - 0.8 + 1 = 6.7 mm between pads. A contract's distance is used as stated.
            const double limit = ruleTie ? std::max(k.withinMm - 0.5 * big(ap) - 0.5 * big(mp), 0.5) + 1 : k.withinMm;
            double dist = -1;
            for (const auto& pa : ap.pads) {
                // Ground pads are left out: they are spread over so many places that a near pair
                // would say little about the tie.
                if (pa.net.empty() || board.netKind(pa.net) == "ground") continue;
                const auto ca = AIPcbMetrics::padCentre(ap, pa);
                for (const auto& pm : mp.pads) {
                    if (pm.net != pa.net) continue;
                    const auto cm = AIPcbMetrics::padCentre(mp, pm);
                    const double d = std::hypot(ca.first - cm.first, ca.second - cm.second);
                    if (dist < 0 || d < dist) dist = d;
                }
            }
            // The nearest pair of pads on a shared net decides. With no such pair the distance
            // stays at -1 and the tie is not counted as broken.
            if (dist >= 0 && dist > limit) ++broken;
        }
    }
    return broken;
}

// Members on a critical net go to the chip's side (a through-hole part or one that must face
// up stays); the parts turned.
std::vector<int> membersToChipSide(Planner& pl, const Part& cp, const std::vector<int>& members) {
    std::vector<int> turned;
    for (int m : members) {
        Part& mp = pl.board.parts[static_cast<size_t>(m)];
        if (sideOf(mp) == sideOf(cp) || pl.throughPinned[static_cast<size_t>(m)] || !mustFaceUp(mp).empty()) continue;
        bool critical = false;
        for (const auto& pad : mp.pads)
            critical = critical || std::find(pl.intent.criticalNets.begin(), pl.intent.criticalNets.end(), pad.net) !=
                                       pl.intent.criticalNets.end();
        if (!critical) continue;
        pl.flip(mp);
        turned.push_back(m);
    }
    return turned;
}

// The try's chip and members laid, measured, and taken up again; false when the chip found
// no place.
bool tryCluster(Planner& pl, int chip, const std::vector<int>& members, const std::set<int>& cluster,
                const std::string& block, bool stands, const ClusterTry& t, ClusterLay& got, int& broken) {
    // Works on the real board instead of a copy, so each change to laid flags and each flip made
    // here has to be taken back before returning. What was found survives in the lay that is
    // handed out.
    Part& cp = pl.board.parts[static_cast<size_t>(chip)];
    if (t.flip) pl.flip(cp);
    if (!stands && !pl.placeNear(chip, t.x, t.y, pl.options.gap_mm, -1, t.rotation)) {
        // The flip is undone on this way out as well, or the next try would start from the wrong
        // side.
        if (t.flip) pl.flip(cp);
        return false;
    }
    const std::vector<int> turned = membersToChipSide(pl, cp, members);
    // A chip that already stands is not recorded, so the clearing below does not take it up.
    if (!stands) {
        got.poses.push_back(Planner::Pose{chip, cp.x, cp.y, cp.rotation});
        got.layers.push_back(sideOf(cp));
    }
    // The order of the members counts, since each is laid among those before it. One that finds no
    // place is left out of the lay and does not fail the try.
    for (int m : members) {
        const auto r = pl.placeMember(m, block);
        if (!r.first) continue;
        const Part& mp = pl.board.parts[static_cast<size_t>(m)];
        got.poses.push_back(Planner::Pose{m, mp.x, mp.y, mp.rotation});
        got.layers.push_back(sideOf(mp));
        got.why[m] = r.second;
    }
    // Measured before the flags are cleared, because brokenTies looks at laid parts alone.
    broken = brokenTies(pl, cluster);
    for (const Planner::Pose& p : got.poses) pl.laid[static_cast<size_t>(p.part)] = 0;
    for (int m : turned) pl.flip(pl.board.parts[static_cast<size_t>(m)]);
    if (t.flip) pl.flip(cp);
    return true;
}

} // namespace

void Planner::placeClusters() {
    for (int chip : clusterChips(*this)) {
        if (stopped) return;
        const size_t c = static_cast<size_t>(chip);
        const std::vector<int> members = clusterMembers(*this, chip);
        // Not in the remaining set means the chip is settled already, so its members must come to
        // it.
        const bool stands = !remaining.count(chip);
        if (members.empty() && stands) continue;
        std::set<int> cluster(members.begin(), members.end());
        cluster.insert(chip);
        const std::string block = groupName(chip);
        const std::vector<ClusterTry> tries = clusterTries(*this, chip, stands);
        // Starts high, so that the first try that lays the chip is taken.
        int bestBroken = 1048576;
        ClusterLay best;
        for (const ClusterTry& t : tries) {
            if (stopped) break;
            ClusterLay got;
            int broken = 0;
            if (!tryCluster(*this, chip, members, cluster, block, stands, t, got, broken)) continue;
            // Fewest broken ties first, then the most parts laid. On a full tie the earlier try
            // stays, which is the one nearer the target.
            if (broken < bestBroken || (broken == bestBroken && got.poses.size() > best.poses.size())) {
                bestBroken = broken;
                best = got;
            }
            // Nothing can beat a try with no broken tie and everything laid, so the rest are
            // skipped. The chip adds one to the expected number unless it stands already.
            if (broken == 0 && got.poses.size() == members.size() + (stands ? 0 : 1)) break;
        }
        if (AIDebug::on("BV_CLUSTER_DEBUG"))
            std::fprintf(stderr, "[cluster] %s: %zu member(s), %zu tries, best broken %d, laid %zu\n",
                         board.parts[c].ref.c_str(), members.size(), tries.size(), bestBroken, best.poses.size());
        // The best try is laid again from its record, as tryCluster took it up. After a stop this
        // still lays the best found so far. Members it lacks stay in the remaining set for
        // seedGroups.
        for (size_t k = 0; k < best.poses.size(); ++k) {
            const Planner::Pose& p = best.poses[k];
            Part& part = board.parts[static_cast<size_t>(p.part)];
            // The side is put right before the pose, so the recorded position and turn have the
            // last word.
            if (sideOf(part) != best.layers[k]) flip(part);
            place(part, p.x, p.y, p.rotation);
            laid[static_cast<size_t>(p.part)] = 1;
            const std::string reason = p.part == chip ? "a main chip, laid with its cluster before the groups"
                                                      : best.why[p.part] + " (laid with " + board.parts[c].ref +
                                                            "'s cluster)";
            record(p.part, true, reason);
        }
    }
}

// The stages go from the least freedom to the most: edges first, then grids, clusters, drilled
// parts and the groups. Each takes parts out of the remaining set. The set and the totals must be
// filled after an early placeArrays, which may change the list.
void Planner::seed() {
    std::vector<int> list;
    chooseWhatToPlace(list);
    markEdgeBound();
    unplaced.clear();
    remaining.clear();
    seedDone = 0;
    if (options.arrays_first == 1) {
        placeArrays(list);
        computeShadows();
    }
    remaining.insert(list.begin(), list.end());
    seedTotal = static_cast<int>(list.size());
    if (list.empty()) return;
    targets = groupTargets(list);
    seedEdges(list);
    if (options.arrays_first != 1 && !stopped) seedArrays();
    if (!stopped) placeClusters();
    if (!stopped && (options.sides == "split" || options.sides == "power" || options.sides == "overflow"))
        seedThroughHole();
    if (!stopped) seedGroups();
    // Runs after a stop too, so that no part is left between laid and parked.
    seedLeftovers();
}

// Connectors and parts with a stated edge against the edge: stated ones first, then those
// with a mating face, larger first.
void Planner::seedEdges(const std::vector<int>& list) {
    std::map<std::string, std::string> stated;
    for (const auto& e : intent.edges) stated[e.ref] = e.edge;
    std::vector<int> edgeList;
    for (int i : list) {
        const Part& p = board.parts[static_cast<size_t>(i)];
        // The list holds connectors without a stated edge and stated parts that are no connectors;
        // both are sorted together.
        if (AIPcbMetrics::isConnector(p) || stated.count(p.ref)) edgeList.push_back(i);
    }
    std::stable_sort(edgeList.begin(), edgeList.end(), [&](int a, int b) {
        const Part& pa = board.parts[static_cast<size_t>(a)];
        const Part& pb = board.parts[static_cast<size_t>(b)];
        const bool sa = stated.count(pa.ref) > 0, sb = stated.count(pb.ref) > 0;
        if (sa != sb) return sa;
        const auto ma = localMating(pa), mb = localMating(pb);
        const bool ka = ma.first != 0 || ma.second != 0, kb = mb.first != 0 || mb.second != 0;
        if (ka != kb) return ka;
        return boxArea(pa) > boxArea(pb);
    });
    for (int i : edgeList) {
        if (stopped) break;
        const Part& p = board.parts[static_cast<size_t>(i)];
        const auto it = stated.find(p.ref);
        const std::string word = it == stated.end() ? std::string() : it->second;
        const AIGeom::Vec t = targetOf(i);
        // An empty word leaves the choice of edge to placeOnEdge. A part that fits no edge is
        // recorded as unplaced and gets another chance in seedLeftovers.
        const bool ok = placeOnEdge(i, word, t.x, t.y, options.gap_mm);
        const std::string e = word.empty() || word == "any" ? "nearest" : word;
        record(i, ok, "connector on the " + e + " edge, mating face out");
    }
}

// The grids after the connectors; parts that gave way to a grid are laid again like the rest.
void Planner::seedArrays() {
    // placeArrays changes the list it is given, so it gets a copy, and the remaining set can then
    // be compared with what came back.
    std::vector<int> work(remaining.begin(), remaining.end());
    placeArrays(work);
    computeShadows();
    const std::set<int> left(work.begin(), work.end());
    // Keeps the progress right. Parts gone from the list were laid in grids and count as done;
    // parts new in it were counted once before and will be again, so the total rises. With 40
    // remaining, 12 laid in grids and 2 pushed out, done rises by 12, the total by 2, and 30
    // remain.
    for (int i : remaining)
        if (!left.count(i)) ++seedDone;
    for (int i : work)
        if (!remaining.count(i)) ++seedTotal;
    remaining = left;
}

// Drilled parts, larger first, before the bottom fills.
void Planner::seedThroughHole() {
    // Collected first because record erases from the remaining set, which must not happen while
    // that set is being walked.
    std::vector<int> th;
    for (int i : remaining)
        if (drilledPad(board.parts[static_cast<size_t>(i)])) th.push_back(i);
    std::stable_sort(th.begin(), th.end(), [&](int a, int b) {
        return boxArea(board.parts[static_cast<size_t>(a)]) > boxArea(board.parts[static_cast<size_t>(b)]);
    });
    for (int i : th) {
        if (stopped) break;
        const AIGeom::Vec t = targetOf(i);
        record(i, placeNear(i, t.x, t.y, options.gap_mm, -1, -1),
               "through-hole: placed before the bottom fills, with room on both sides");
    }
}

// How strongly a part of a group wants to be laid next: the nets it shares with laid parts,
// a laid served part or anchor, then its pads and its area.
double Planner::seedScore(int p) const {
    const size_t pp = static_cast<size_t>(p);
    double score = 0;
    for (int net : nets.partNets[pp]) {
        const size_t nk = static_cast<size_t>(net);
        // Light nets give no pull, and the break counts a net once however many laid pins it has.
        if (nets.weights[nk] < 0.25) continue;
        for (const PinRef& pin : nets.pins[nk])
            if (pin.part != p && laid[static_cast<size_t>(pin.part)]) {
                score += nets.weights[nk];
                break;
            }
    }
    for (int dk : pairsOfPart[pp]) {
        const DecapPair& d = decaps[static_cast<size_t>(dk)];
        // The bonus goes to the capacitor of the pair, not to the part it serves.
        if (d.capacitor == p && laid[static_cast<size_t>(d.served)]) score += 50;
    }
    // A rule companion outranks the rest: with its anchor and served chip laid and one net of
    // weight 1 it scores about 400 + 50 + 1, far above a part tied by nets of ordinary weight.
    if (anchorOf[pp] >= 0 && laid[static_cast<size_t>(anchorOf[pp])]) score += ruleCompanion[pp] ? 400 : 60;
    // Small enough to act mainly as a tie-break: 100 pads add 1, and 100 square mm add 0.01. It
    // also picks the first part of a group when nothing is laid yet.
    score += 0.01 * static_cast<double>(board.parts[pp].pads.size()) + 1e-4 * boxArea(board.parts[pp]);
    return score;
}

// The groups, named ones first in their stated order and then by area; in each, the part
// most tied to what is laid next.
void Planner::seedGroups() {
    // A copy by group, so that record can empty the remaining set while the groups are worked
    // through.
    std::map<std::string, std::vector<int>> byGroup;
    for (int i : remaining) byGroup[groupName(i)].push_back(i);
    std::vector<std::string> names;
    std::map<std::string, double> areas;
    for (const auto& [name, parts] : byGroup) {
        names.push_back(name);
        double a = 0;
        for (int i : parts) a += boxArea(board.parts[static_cast<size_t>(i)]);
        areas[name] = a;
    }
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        // Parts without a group come last, filling what the named groups leave.
        if (a.empty() != b.empty()) return !a.empty();
        const auto oa = groupOrder.find(a), ob = groupOrder.find(b);
        const bool ha = oa != groupOrder.end(), hb = ob != groupOrder.end();
        if (ha != hb) return ha;
        if (ha && oa->second != ob->second) return oa->second < ob->second;
        return areas[a] > areas[b];
    });
    for (const std::string& name : names) {
        std::vector<int>& parts = byGroup[name];
        // The scores are worked out again after each part, since every one laid can raise those
        // tied to it. A stop leaves the rest in the remaining set, where seedLeftovers finds them.
        while (!parts.empty() && !stopped) {
            size_t pick = 0;
            double bestScore = -1e300;
            for (size_t k = 0; k < parts.size(); ++k) {
                const double score = seedScore(parts[k]);
                // The small margin keeps the earlier part on a tie, so rounding does not decide
                // the order.
                if (score > bestScore + 1e-12) {
                    bestScore = score;
                    pick = k;
                }
            }
            const int p = parts[pick];
            parts.erase(parts.begin() + static_cast<long>(pick));
            const auto r = placeMember(p, name);
            record(p, r.first, r.second);
        }
    }
}

// A second chance without the routing gap (and under a grid, or on the other side where the
// side rule allows); what still finds no place is parked.
void Planner::seedLeftovers() {
    std::vector<int> left;
    // After a stop no further search is made and the parts go straight to parking.
    for (int i : unplaced) {
        if (stopped) {
            left.push_back(i);
            continue;
        }
        if (!packTight(i)) left.push_back(i);
    }
    // Parts still remaining were not tried at all, which happens when a stage was stopped. The set
    // keeps any part from being parked twice.
    const std::set<int> inLeft(left.begin(), left.end());
    for (int i : remaining)
        if (!inLeft.count(i)) left.push_back(i);
    double cursor = topRoom.minX;
    for (int i : left) park(i, cursor);
}

// Gives up one demand at a time: first the routing gap, then the ground kept free under grids,
// then the side. The part is already counted in the seed's progress, so only the number placed is
// raised here. On false it is on its old side and the caller parks it.
bool Planner::packTight(int i) {
    Part& p = board.parts[static_cast<size_t>(i)];
    const AIGeom::Vec t = targetOf(i);
    bool ok = placeNear(i, t.x, t.y, 0, -1, -1);
    if (!ok && shadowsOn) {
        // Switched off for one search and back on whatever the outcome, so later parts still
        // respect the ground under the grids.
        shadowsOn = false;
        ok = placeNear(i, t.x, t.y, 0, -1, -1);
        shadowsOn = true;
    }
    std::string reason, text;
    if (ok) {
        reason = "packed tight: no room left with routing space round it";
        text = p.ref + ": packed tight";
    } else {
        const bool toBottom =
            options.sides == "overflow" && sideOf(p) == AIPcbMetrics::kTopLayer && mustFaceUp(p).empty();
        // Back to the top go only parts that the split itself put on the bottom; a part that was
        // drawn there stays on its side.
        const bool toTop = (options.sides == "split" || options.sides == "power") &&
                           sideOf(p) == AIPcbMetrics::kBottomLayer && bottomByChoice[static_cast<size_t>(i)];
        if (toBottom || toTop) {
            flip(p);
            // On the new side the full gap is asked for first, and given up only when that fails.
            ok = placeNear(i, t.x, t.y, options.gap_mm, -1, -1) || placeNear(i, t.x, t.y, 0, -1, -1);
            if (ok) {
                reason = toBottom ? "on the bottom: no room left on top, and nothing about it faces the user"
                                  : "on top: no room left on the bottom, where split would put it";
                text = p.ref + (toBottom ? ": on the bottom" : ": on top");
            } else {
                // Turned back, so that a part about to be parked does not show a change of side
                // that gained nothing.
                flip(p);
            }
        }
    }
    if (!ok) return false;
    ++placedFromScratch;
    reasons[static_cast<size_t>(i)] = reason;
    emit("seed", text, seedDone, seedTotal);
    return true;
}

} // namespace AIPcbPlacer::detail
