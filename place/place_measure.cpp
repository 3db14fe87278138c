// The placement quality report: counts, order of the passives, groups, decoupling,
// connectors, wiring, room and circuit rules of a finished placement.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "place/blocks/place_congestion.h"
#include "place/place_measure.h"
#include "place/place_measure_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"
#include "rules/pcb_rules.h"

namespace AIPlaceMeasure {

using AIPcbMetrics::Part;

namespace {

// Reduces a placed board to one Report of figures and then words that report as text. The entry
// point gathers the non-graphic parts into a Sheet, and each pass reads the Sheet and adds its own
// fields to the same Report. Group names must be read before the group figures, and the spanning
// links must exist before crossings and parts in the way are counted, since both work on those
// links. Neighbour, crossing and obstacle searches sort by x first, so that each scan can stop
// early. The text step reads nothing but the Report.
constexpr std::int64_t kMaxRoomCells = 16000000;

// A layer other than the top one counts as bottom, so the per-side sums below need just two
// buckets.
int sideOf(const Part& p) {
    return p.layer == AIPcbMetrics::kTopLayer ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer;
}
double centreX(const Part& p) { return (p.minX + p.maxX) / 2; }
double centreY(const Part& p) { return (p.minY + p.maxY) / 2; }

double courtyardArea(const Part& p) { return AIGeom::ringArea(AIPcbMetrics::courtyard(p)); }

// Takes a share, not a percentage: 0.5 gives 50. The percent sign is left to the caller's text.
std::string pct(double share) { return AIText::fixed(share * 100, 0); }

// Cell range [lo, hi] of the span [a, b] on a grid of n cells of c from the origin o:
// floor((a - o) / c) raised to 0 to ceil((b - o) / c) - 1 lowered to n - 1; false when empty.
bool cellSpan(double a, double b, double o, double c, std::int64_t n, std::int64_t& lo, std::int64_t& hi) {
    // With o = 0, c = 1 and n = 10, the span 1.2 to 3.0 gives cells 1 to 2: the end lying on a
    // cell border does not claim the next cell. Clamping happens in double, before the casts, so a
    // span far off the grid cannot overflow the integers.
    const double l = std::max(std::floor((a - o) / c), 0.0);
    const double h = std::min(std::ceil((b - o) / c) - 1, static_cast<double>(n - 1));
    // Written as a negated comparison so that a NaN bound also ends here, before it could be cast.
    if (!(l <= h)) return false;
    lo = static_cast<std::int64_t>(l);
    hi = static_cast<std::int64_t>(h);
    return true;
}

// Cells are stored row by row, cell (i, j) at j * nx + i, with c as the cell side in mm and a
// nonzero byte meaning blocked.
struct Grid {
    std::int64_t nx = 0, ny = 0;
    double x0 = 0, y0 = 0, c = 1;
    std::vector<unsigned char> blocked;

    // Blocks each cell the box covers even in part, so the free squares found later are never too
    // generous. The box is clipped to the grid, and one wholly outside changes nothing.
    void block(double bx0, double by0, double bx1, double by1) {
        std::int64_t i0, i1, j0, j1;
        if (!cellSpan(bx0, bx1, x0, c, nx, i0, i1) || !cellSpan(by0, by1, y0, c, ny, j0, j1)) return;
        for (std::int64_t j = j0; j <= j1; ++j)
            std::fill(blocked.begin() + j * nx + i0, blocked.begin() + j * nx + i1 + 1, 1);
    }

    // Side of the largest square of free cells, mm.
    double largestSquare() const {
        // Each entry holds the side, in cells, of the largest free square whose last corner is
        // that cell. Only the row above is needed to extend it, so two rows stand in for a whole
        // table.
        std::vector<int> prev(static_cast<std::size_t>(nx), 0), cur(static_cast<std::size_t>(nx), 0);
        int best = 0;
        for (std::int64_t j = 0; j < ny; ++j) {
            for (std::int64_t i = 0; i < nx; ++i) {
                const std::size_t k = static_cast<std::size_t>(i);
                if (blocked[static_cast<std::size_t>(j * nx + i)]) {
                    cur[k] = 0;
                    continue;
                }
                const int left = i > 0 ? cur[k - 1] : 0, up = prev[k], diag = i > 0 ? prev[k - 1] : 0;
                // A square can grow only as far as its three neighbours allow: left 2, up 2 and
                // diagonal 1 give 1 + 1 = 2. In the first column left and diagonal are 0, so the
                // result there is 1.
                cur[k] = 1 + std::min({left, up, diag});
                best = std::max(best, cur[k]);
            }
            // The swapped-in row still holds old values, but each entry is written before the next
            // column reads it as its left neighbour, so no clearing is needed.
            std::swap(prev, cur);
        }
        return best * c;
    }
};

// A pad's centre with the index of its part in the Sheet's counted list, which lets a link later
// recognise the parts at its own ends.
struct PadAt {
    double x = 0;
    double y = 0;
    std::size_t part = 0;
};

} // namespace

// ---- Sweeps -------------------------------------------------------------------------

bool detail::linksCross(const Seg& a, const Seg& b) {
    // Two links cross when the ends of each lie on opposite sides of the line through the other.
    // Both tests are needed: one alone also holds when a link merely crosses the other's
    // extension.
    const int s1 = sign(turn(a.ax, a.ay, a.bx, a.by, b.ax, b.ay));
    const int s2 = sign(turn(a.ax, a.ay, a.bx, a.by, b.bx, b.by));
    const int s3 = sign(turn(b.ax, b.ay, b.bx, b.by, a.ax, a.ay));
    const int s4 = sign(turn(b.ax, b.ay, b.bx, b.by, a.bx, a.by));
    return opposite(s1, s2) && opposite(s3, s4);
}

// Sweeps along x: once sorted by left end, a link need only be compared with later ones starting
// before its own right end. Each pair is met once because j starts after i. The list is taken by
// value because it is sorted here, which leaves the caller's order alone.
int detail::crossings(std::vector<Seg> segs) {
    std::stable_sort(segs.begin(), segs.end(), [](const Seg& a, const Seg& b) { return a.minX < b.minX; });
    int count = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Seg& a = segs[i];
        for (std::size_t j = i + 1; j < segs.size() && segs[j].minX <= a.maxX; ++j) {
            const Seg& b = segs[j];
            // Links of one net are skipped because meeting is no conflict there. The y ranges are
            // compared first as a cheap way to drop pairs that cannot touch.
            if (b.net == a.net || b.maxY < a.minY || a.maxY < b.minY) continue;
            if (linksCross(a, b)) ++count;
        }
    }
    return count;
}

// Builds the hull as a monotone chain over points sorted by x, then y. Duplicates go first, since
// equal points would give zero cross products. Fewer than three distinct points come back as they
// are, and points on one line reduce to the two ends, so callers must check the size before
// treating the result as a polygon.
std::vector<AIGeom::Vec> convexHull(std::vector<AIGeom::Vec> points) {
    std::sort(points.begin(), points.end(),
              [](const AIGeom::Vec& a, const AIGeom::Vec& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](const AIGeom::Vec& a, const AIGeom::Vec& b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3) return points;
    std::vector<AIGeom::Vec> hull;
    const auto cross = [](const AIGeom::Vec& o, const AIGeom::Vec& a, const AIGeom::Vec& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    // Lower chain: the last point is dropped while it does not make a strict left turn towards the
    // new one, so points along a straight edge go too.
    for (const AIGeom::Vec& p : points) {
        while (hull.size() >= 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
        hull.push_back(p);
    }
    // The size the upper chain must reach before it may drop a point. It protects the lower chain,
    // including its last point, from which the upper chain starts.
    const std::size_t lower = hull.size() + 1;
    // The decrement in the condition makes the first index used the last but one, as the last
    // point is already in the hull, and ends the run at index 0.
    for (std::size_t i = points.size() - 1; i-- > 0;) {
        while (hull.size() >= lower && cross(hull[hull.size() - 2], hull.back(), points[i]) <= 0) hull.pop_back();
        hull.push_back(points[i]);
    }
    // The upper chain ends on the starting point again, so the repeat is removed.
    hull.pop_back();
    return hull;
}

// ---- The report ---------------------------------------------------------------------

namespace {

// What every pass of the report reads: the inputs, the parts that count and their groups.
struct Sheet {
    // These are references, and counted holds pointers into the board's part list, so the inputs
    // must outlive the Sheet and the list must not change while passes run.
    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    const Options& options;
    std::vector<const Part*> counted;
    std::map<std::string, std::string> groupOf;

    // An empty result means the part has no group. The passes use that empty name as the key of
    // the ungrouped parts.
    std::string groupName(const Part& p) const {
        const auto it = groupOf.find(p.ref);
        return it == groupOf.end() ? std::string() : it->second;
    }
};

// Counts, overlaps and the board's edge.
void countParts(const Sheet& sh, Report& r) {
    r.parts = static_cast<int>(sh.counted.size());
    for (const Part* p : sh.counted) ++(p->layer == AIPcbMetrics::kTopLayer ? r.top : r.bottom);
    // This call and the next take the whole board rather than the counted list, so their results
    // do not depend on the filter applied to graphic parts here.
    r.overlaps = static_cast<int>(AIPcbMetrics::overlappingParts(sh.board, -0.02).size());
    r.offBoardRefs = AIPcbMetrics::partsOutsideBoard(sh.board);
    r.offBoard = static_cast<int>(r.offBoardRefs.size());
}

// Group of each part: the options' groups, else each part's own block text.
void readGroups(Sheet& sh) {
    // The two sources are not mixed: once the options name a group, block texts are ignored, and a
    // part in none of the listed groups stays ungrouped.
    if (!sh.options.groups.empty()) {
        // A reference listed in two groups keeps the first one, because emplace does not
        // overwrite.
        for (const AIPcbPlacer::Group& g : sh.options.groups)
            for (const std::string& ref : g.refs) sh.groupOf.emplace(ref, g.name);
    } else {
        for (const Part* p : sh.counted)
            if (!p->block.empty()) sh.groupOf.emplace(p->ref, p->block);
    }
}

// The passives, and the parts off the 90-degree axes.
std::vector<const Part*> passivesAndAxes(const Sheet& sh, Report& r) {
    std::vector<const Part*> passives;
    for (const Part* p : sh.counted) {
        if (isPassive(*p)) passives.push_back(p);
        // The distance to the nearest multiple of 90 is the smaller of the remainder and its
        // complement: 89.8 degrees gives 0.2 and passes, 45 gives 45 and counts as off axis.
        const double m = std::fmod(std::fabs(p->rotation), 90.0);
        if (std::min(m, 90 - m) > 0.5) ++r.offAxis;
    }
    r.passives = static_cast<int>(passives.size());
    return passives;
}

// Passives in a row or column with a neighbour on their side, swept along x.
void measureRows(const Sheet& sh, const std::vector<const Part*>& passives, Report& r) {
    // Indices are sorted instead of the parts, so that marked stays in step with the passives
    // list.
    std::vector<std::size_t> order(passives.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return centreX(*passives[a]) < centreX(*passives[b]); });
    std::vector<char> marked(passives.size(), 0);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Part& a = *passives[order[i]];
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            const Part& b = *passives[order[j]];
            // Centres are in x order, so later parts are further still and the scan can end.
            if (centreX(b) - centreX(a) > sh.options.reachMm) break;
            if (sideOf(a) != sideOf(b)) continue;
            // A neighbour must be near in a straight line and also level on one axis. With a reach
            // of 5 and an alignment limit of 0.1, offsets of 3 and 0.05 mark both parts, while 3
            // and 1 mark neither.
            const double dx = std::fabs(centreX(a) - centreX(b)), dy = std::fabs(centreY(a) - centreY(b));
            if (std::hypot(dx, dy) <= sh.options.reachMm && (dx <= sh.options.alignMm || dy <= sh.options.alignMm))
                marked[order[i]] = marked[order[j]] = 1;
        }
    }
    // Counting marks rather than pairs keeps a part with several neighbours from counting more
    // than once.
    r.aligned = static_cast<int>(std::count(marked.begin(), marked.end(), 1));
}

// One group's side, area and the share of its passives turned the most common way.
GroupStat groupCounts(const std::string& name, const std::vector<const Part*>& parts) {
    GroupStat g;
    // The text step recognises this label and leaves the entry out of its blocks, so the two
    // strings must stay the same.
    g.name = name.empty() ? "(no group)" : name;
    g.parts = static_cast<int>(parts.size());
    double topSum = 0, bottomSum = 0;
    std::map<int, int> keys;
    for (const Part* p : parts) {
        const double a = courtyardArea(*p);
        if (sideOf(*p) == AIPcbMetrics::kTopLayer) {
            topSum += a;
            ++g.top;
        } else {
            bottomSum += a;
            ++g.bottom;
        }
        if (isPassive(*p)) {
            ++g.passives;
            // Folds the rotation into [0, 180), since a half turn leaves a passive lying the same
            // way: 270 and -90 both become 90. The added 180 is there because fmod keeps the sign
            // of a negative angle.
            const double k = std::fmod(std::fmod(p->rotation, 180.0) + 180, 180.0);
            // The last modulo catches rounding at the top: 179.7 rounds to 180 and must share the
            // key 0.
            ++keys[static_cast<int>(std::round(k)) % 180];
        }
    }
    int most = 0;
    for (const auto& kv : keys) most = std::max(most, kv.second);
    // Four of five passives at one turn give 0.8. A group without passives gets 0, which avoids
    // dividing by zero.
    g.share = g.passives > 0 ? static_cast<double>(most) / g.passives : 0;
    // The group's side is the one holding more courtyard area, not more parts, and a tie goes to
    // the top. The area kept is that side's alone, to match the hull, which is built from the same
    // side.
    g.side = bottomSum > topSum ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
    g.area = g.side == AIPcbMetrics::kBottomLayer ? bottomSum : topSum;
    return g;
}

// A named group's hull on its side, its fill and the parts of other groups inside it.
void groupHull(const Sheet& sh, const std::string& name, const std::vector<const Part*>& parts, GroupStat& g) {
    std::vector<AIGeom::Vec> corners;
    for (const Part* p : parts)
        if (sideOf(*p) == g.side)
            for (const AIPcbMetrics::Point& c : AIPcbMetrics::courtyard(*p))
                corners.push_back({AIGeom::xOf(c), AIGeom::yOf(c)});
    const std::vector<AIGeom::Vec> hull = convexHull(std::move(corners));
    // Too few distinct corners, or corners on one line, enclose no area, so the hull figures are
    // left as they were.
    if (hull.size() < 3) return;
    g.hullArea = AIGeom::ringArea(hull);
    // Courtyards that overlap can add up to more than the hull: 120 over 100 is held at 1.
    g.fill = g.hullArea > 0 ? std::min(g.area / g.hullArea, 1.0) : 0;
    // A part is judged by its centre, so one that only reaches into the hull is not counted.
    // Ungrouped parts do count, as their empty name differs from the group's.
    for (const Part* p : sh.counted)
        if (sideOf(*p) == g.side && sh.groupName(*p) != name &&
            AIGeom::insideEvenOddFromPrevious(hull, centreX(*p), centreY(*p)))
            ++g.foreign;
}

// Each group's figures, the blocks' fill and the share of passives turned alike.
void measureGroups(const Sheet& sh, Report& r) {
    // Ungrouped parts gather under the empty name, which sorts first. They get an entry in the
    // report but no hull.
    std::map<std::string, std::vector<const Part*>> members;
    for (const Part* p : sh.counted) members[sh.groupName(*p)].push_back(p);
    double hullTotal = 0, areaTotal = 0, weight = 0, weighted = 0;
    for (const auto& [name, parts] : members) {
        GroupStat g = groupCounts(name, parts);
        if (!name.empty()) {
            groupHull(sh, name, parts, g);
            // A single part fills its own hull by nature, so only groups of two or more enter the
            // block totals. A part inside two hulls adds to foreign twice.
            if (g.parts >= 2 && g.hullArea > 0) {
                hullTotal += g.hullArea;
                areaTotal += g.area;
                r.foreign += g.foreign;
            }
            // One passive is always turned like itself and would only flatter the share, so it is
            // left out. The rest weigh by count: 4 passives at 0.75 and 2 at 1.0 give 5 / 6, about
            // 0.83.
            if (g.passives > 1) {
                weight += g.passives;
                weighted += g.share * g.passives;
            }
        }
        r.groups.push_back(g);
    }
    // On a board without groups the loop above skipped the only entry, so its own share is used
    // here instead of reporting 0.
    if (members.size() == 1 && members.begin()->first.empty() && r.groups[0].passives > 1) {
        weight = r.groups[0].passives;
        weighted = r.groups[0].share * r.groups[0].passives;
    }
    r.turnedShare = weight > 0 ? weighted / weight : 0;
    // Total area over total hull lets large blocks weigh more than an average of the separate
    // fills would.
    r.fill = hullTotal > 0 ? areaTotal / hullTotal : 0;
    // Largest first; equal counts keep their name order.
    std::stable_sort(r.groups.begin(), r.groups.end(),
                     [](const GroupStat& a, const GroupStat& b) { return a.parts > b.parts; });
}

// The label, reference and pad name joined by a dot, is kept for naming the pin in the report of
// distant capacitors.
struct SupplyPin {
    double x, y;
    std::string label;
};

// Supply pins of the ICs (five pads or more, no connector or carrier), by net.
std::map<std::string, std::vector<SupplyPin>> supplyPins(const Sheet& sh) {
    std::map<std::string, std::vector<SupplyPin>> supply;
    for (const Part* p : sh.counted) {
        if (p->pads.size() < 5 || AIPcbMetrics::isConnector(*p) || AIPcbMetrics::isCarrier(*p)) continue;
        for (const AIPcbMetrics::Pad& pad : p->pads) {
            if (pad.net.empty() || sh.board.netKind(pad.net) != "supply") continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(*p, pad);
            supply[pad.net].push_back({AIGeom::xOf(c), AIGeom::yOf(c), p->ref + "." + pad.name});
        }
    }
    return supply;
}

// The distances' median, 90th percentile and worst (nearest rank), sorting them.
void decouplingSpread(std::vector<double>& distances, Report& r) {
    // Must come before the rank arithmetic, where n - 1 would wrap round for an empty list.
    if (distances.empty()) return;
    std::sort(distances.begin(), distances.end());
    const std::size_t n = distances.size();
    // Rounds q * (n - 1) to an index. With ten distances, 0.9 gives 8.1 and so index 8, the ninth
    // value, and 0.5 gives 4.5 and so index 5, the upper of the middle two.
    const auto at = [&](double q) {
        return distances[std::min(n - 1, static_cast<std::size_t>(std::floor(q * static_cast<double>(n - 1) + 0.5)))];
    };
    r.decouplingMedian = at(0.5);
    r.decouplingP90 = at(0.9);
    r.decouplingWorst = distances.back();
}

// Each decoupling capacitor's pad to the nearest supply pin on its rail.
void measureDecoupling(const Sheet& sh, Report& r) {
    const std::map<std::string, std::vector<SupplyPin>> supply = supplyPins(sh);
    std::map<std::string, const Part*> byRef;
    for (const Part* p : sh.counted) byRef[p->ref] = p;
    std::vector<double> distances;
    std::vector<std::pair<double, std::string>> far;
    // The pairs are derived with an empty intent, so wishes a caller may have stated elsewhere
    // play no part in this figure.
    for (const AIPcbPlacer::Decoupling& pair :
         AIPcbPlacer::decouplingPairs(sh.board, sh.rules, AIPcbIntent::Intent{})) {
        const auto cap = byRef.find(pair.capacitor);
        const auto pins = supply.find(pair.net);
        // A pair is left out, and not counted as decoupled, when its capacitor is not among the
        // counted parts or its rail has no IC pin to measure to.
        if (cap == byRef.end() || pins == supply.end() || pins->second.empty()) continue;
        const AIPcbMetrics::Pad* capPad = nullptr;
        for (const AIPcbMetrics::Pad& pad : cap->second->pads)
            if (pad.name == pair.capacitorPad) {
                capPad = &pad;
                break;
            }
        if (!capPad) continue; // a pairing naming no pad of the capacitor cannot be measured
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(*cap->second, *capPad);
        // A start beyond real distances, so that the first pin replaces it. The list was checked
        // to be non-empty above, and the label read below relies on that.
        double d = 1e300;
        const SupplyPin* nearest = nullptr;
        for (const SupplyPin& pin : pins->second) {
            const double e = std::hypot(pin.x - AIGeom::xOf(c), pin.y - AIGeom::yOf(c));
            if (e < d) {
                d = e;
                nearest = &pin;
            }
        }
        distances.push_back(d);
        if (d > sh.options.decouplingMm) {
            ++r.farDecoupling;
            far.push_back(
                {d, pair.capacitor + " at " + nearest->label + " (" + pair.net + "): " + AIText::fixed(d, 1) + " mm"});
        }
    }
    r.decoupled = static_cast<int>(distances.size());
    decouplingSpread(distances, r);
    // Sorted so the five kept are the worst ones. The count of distant capacitors was taken before
    // this cut and still covers the whole list.
    std::stable_sort(far.begin(), far.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < far.size() && i < 5; ++i) r.furthest.push_back(far[i].second);
}

// Connectors that are not mechanically fixed, seated at an edge or not.
void measureConnectors(const Sheet& sh, Report& r) {
    const std::vector<AIPcbExplain::Edge> edges = AIPcbExplain::boardShape(sh.board, sh.definition).edges;
    for (const Part* p : sh.counted) {
        // A fixed connector is not for the placement to move, so it counts neither as seated nor
        // as unseated.
        if (!AIPcbMetrics::isConnector(*p) || AIPcbMetrics::isMechanicallyFixed(*p)) continue;
        ++r.connectors;
        // An empty text means the seat is good; otherwise it gives the reason, which is passed on
        // behind the reference.
        const std::string problem = seatProblem(*p, edges, sh.options.edgeMm);
        if (problem.empty())
            ++r.seated;
        else
            r.unseated.push_back(p->ref + ": " + problem);
    }
}

// Stores the bounding box with the ends because both sweeps compare boxes many times before they
// need the exact segment.
detail::Seg linkOf(const PadAt& a, const PadAt& b, int net) {
    detail::Seg s;
    s.ax = a.x;
    s.ay = a.y;
    s.bx = b.x;
    s.by = b.y;
    s.net = net;
    s.minX = std::min(a.x, b.x);
    s.maxX = std::max(a.x, b.x);
    s.minY = std::min(a.y, b.y);
    s.maxY = std::max(a.y, b.y);
    s.partA = a.part;
    s.partB = b.part;
    return s;
}

// The spanning tree of each net no copper carries, up to the pin limit: its length and its
// links (those longer than a micrometre), the ten longest nets kept.
std::vector<detail::Seg> spanningLinks(const Sheet& sh, Report& r) {
    std::vector<detail::Seg> segs;
    // A sorted map gives nets the same order on each run, which keeps link order and ties among
    // equal lengths repeatable.
    std::map<std::string, std::vector<PadAt>> nets;
    for (std::size_t i = 0; i < sh.counted.size(); ++i)
        for (const AIPcbMetrics::Pad& pad : sh.counted[i]->pads) {
            if (pad.net.empty()) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(*sh.counted[i], pad);
            nets[pad.net].push_back({AIGeom::xOf(c), AIGeom::yOf(c), i});
        }
    int netIndex = -1;
    for (const auto& entry : nets) {
        const std::string& name = entry.first;
        const std::vector<PadAt>& pads = entry.second;
        // Counted before the skip below, so the number follows the net's place in the map. Only
        // its being different for each net matters, since crossings compares it for equality.
        ++netIndex;
        // A net with one pad needs no wire, one over the pin limit is skipped whole, and one
        // carried by copper needs no routed tree. None of these enters the net count.
        if (pads.size() < 2 || static_cast<long>(pads.size()) > sh.options.maxNetPins ||
            AIPcbPlacer::carriedByCopper(sh.rules, name))
            continue;
        ++r.nets;
        double length = 0;
        AIGeom::primTree(
            pads.size(), 1e300,
            [&](std::size_t t, std::size_t j) { return std::hypot(pads[j].x - pads[t].x, pads[j].y - pads[t].y); },
            [&](std::size_t from, std::size_t to, double d) {
                length += d;
                // Pads at the same spot still belong to the tree, but a link without length has no
                // direction for the crossing test to work with.
                if (d > 1e-6) segs.push_back(linkOf(pads[from], pads[to], netIndex));
            });
        r.longest.push_back({name, length});
    }
    std::stable_sort(r.longest.begin(), r.longest.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    // The cut affects the listing only; the net and link counts still cover what was measured.
    if (r.longest.size() > 10) r.longest.resize(10);
    r.links = static_cast<int>(segs.size());
    return segs;
}

// Links that run straight across a part other than their ends', swept along x.
void measureLinksAcross(const Sheet& sh, const std::vector<detail::Seg>& segs, Report& r) {
    const std::vector<const Part*>& counted = sh.counted;
    std::vector<std::size_t> order(counted.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return counted[a]->minX < counted[b]->minX; });
    // The widest part limits how far left of a link a part can start and still reach it. If it is
    // 10 mm and the link starts at x = 50, parts starting before 40 can be skipped.
    double widest = 0;
    for (const Part* p : counted) widest = std::max(widest, p->maxX - p->minX);
    for (const detail::Seg& s : segs) {
        const auto first = std::partition_point(order.begin(), order.end(),
                                                [&](std::size_t i) { return counted[i]->minX < s.minX - widest; });
        bool across = false;
        for (auto it = first; it != order.end() && counted[*it]->minX <= s.maxX; ++it) {
            const Part& p = *counted[*it];
            // The link's own end parts are always touched by it and so do not count. No side is
            // compared, so parts on either side of the board can be in the way.
            if (*it == s.partA || *it == s.partB || p.maxX < s.minX || p.maxY < s.minY || p.minY > s.maxY) continue;
            if (boxSegment(p.minX, p.minY, p.maxX, p.maxY, s.ax, s.ay, s.bx, s.by) <= 0) {
                ++r.partsInWay;
                // The shorter side stands for the way round: a part of 3 by 8 mm adds 3.
                r.detourMm += std::min(p.maxX - p.minX, p.maxY - p.minY);
                across = true;
            }
        }
        // A link counts once however many parts it meets, while partsInWay has counted each
        // meeting.
        if (across) ++r.linksAcross;
    }
}

// The board's area less its cutouts, and the share of it the courtyards of each side cover.
void measureCover(const Sheet& sh, Report& r) {
    const AIBoardDefinition::Definition& def = sh.definition;
    const AIPcbMetrics::Board& board = sh.board;
    // Without a usable outline ring the board's box is used, held at 0 in case its limits are
    // reversed.
    r.boardArea =
        def.hasOutline && def.outline.size() >= 3
            ? AIBoardDefinition::ringArea(def.outline)
            : std::max((board.outlineMaxX - board.outlineMinX) * (board.outlineMaxY - board.outlineMinY), 0.0);
    for (const AIBoardDefinition::Cutout& c : def.cutouts) r.boardArea -= AIBoardDefinition::ringArea(c.ring);
    double topSum = 0, bottomSum = 0;
    // The conditional picks which sum to add to. Courtyards are added without removing overlaps,
    // so a crowded side can come to more than 1.
    for (const Part* p : sh.counted) (sideOf(*p) == AIPcbMetrics::kTopLayer ? topSum : bottomSum) += courtyardArea(*p);
    // Cutouts may leave no area to divide by; the cover figures then stay unset by this pass.
    if (r.boardArea > 0) {
        r.coverTop = topSum / r.boardArea;
        r.coverBottom = bottomSum / r.boardArea;
    }
}

// The room grid over the outline's box with the cells off the board and under part keepouts
// blocked; false when it would hold no cell or too many.
bool roomGrid(const Sheet& sh, Grid& g) {
    const AIBoardDefinition::Definition& def = sh.definition;
    const AIPcbMetrics::Board& board = sh.board;
    // The floor of 0.1 mm keeps a zero or negative option from causing a division by zero or an
    // unbounded grid.
    g.c = std::max(sh.options.cellMm, 0.1);
    g.x0 = board.outlineMinX;
    g.y0 = board.outlineMinY;
    const double fx = std::ceil((board.outlineMaxX - board.outlineMinX) / g.c);
    const double fy = std::ceil((board.outlineMaxY - board.outlineMinY) / g.c);
    // The limits are tested while the counts are still doubles, so neither the casts nor the
    // product can overflow, and NaN fails as well. A board of 100 by 80 mm with 0.5 mm cells makes
    // 200 by 160, or 32000 cells.
    if (!(fx >= 1 && fy >= 1 && fx * fy <= static_cast<double>(kMaxRoomCells))) return false;
    g.nx = static_cast<std::int64_t>(fx);
    g.ny = static_cast<std::int64_t>(fy);
    g.blocked.assign(static_cast<std::size_t>(g.nx * g.ny), 0);
    if (def.hasOutline)
        for (std::int64_t j = 0; j < g.ny; ++j)
            for (std::int64_t i = 0; i < g.nx; ++i) {
                // A cell is judged by its centre alone, so one cut by the outline is free when its
                // centre is inside. Without an outline the whole box stays free.
                const AIBoardDefinition::Pt c{g.x0 + (static_cast<double>(i) + 0.5) * g.c,
                                              g.y0 + (static_cast<double>(j) + 0.5) * g.c};
                if (!AIBoardDefinition::contains(def, c)) g.blocked[static_cast<std::size_t>(j * g.nx + i)] = 1;
            }
    for (const AIBoardDefinition::Keepout& k : def.keepouts) {
        if (!k.noParts || k.ring.empty()) continue;
        AIGeom::Bounds kb;
        // The keepout is blocked by its bounding box, so a slanted ring takes more room than its
        // own area. This happens in the shared grid and therefore applies to both sides.
        for (const AIBoardDefinition::Pt& p : k.ring) kb.grow(p.x, p.y);
        g.block(kb.minX, kb.minY, kb.maxX, kb.maxY);
    }
    return true;
}

// Cover, and the largest square of each side that holds no courtyard.
void measureRoom(const Sheet& sh, Report& r) {
    measureCover(sh, r);
    Grid g;
    // Cover needs no grid and is already stored, so a refused grid costs only the two square
    // figures.
    if (!roomGrid(sh, g)) return;
    for (int side : {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer}) {
        // Each side works on its own copy, so that parts on the top do not block cells of the
        // bottom while the costly outline test runs just once.
        Grid s = g;
        for (const Part* p : sh.counted)
            if (sideOf(*p) == side) s.block(p->minX, p->minY, p->maxX, p->maxY);
        (side == AIPcbMetrics::kTopLayer ? r.squareTop : r.squareBottom) = s.largestSquare();
    }
}

// The circuit rules a placement decides, held or broken, the broken ones by level.
void measureCircuitRules(const Sheet& sh, Report& r) {
    const AIPcbRoles::Analysis analysis = AIPcbRoles::analyse(sh.board);
    std::map<std::string, const AIPcbRoles::Constraint*> byId;
    // The map points into the local analysis, which must therefore stay alive and unchanged until
    // the loop below is done.
    for (const AIPcbRoles::Constraint& c : analysis.constraints) byId[c.id] = &c;
    static const std::set<std::string> kKinds{"together", "apart", "edge", "pads_close", "antenna_clear"};
    for (const AIPcbRoles::Measured& m : AIPcbRoles::verify(analysis, sh.board)) {
        const auto it = byId.find(m.id);
        // Results without a matching constraint, without a measurement or of another kind are left
        // out of both the total and the held count.
        if (it == byId.end() || !m.measurable || !kKinds.count(it->second->kind)) continue;
        ++r.rules;
        if (m.pass) {
            ++r.rulesHold;
            continue;
        }
        if (it->second->level >= 2) ++r.rulesBrokenLevel2;
        r.broken.push_back("[" + std::to_string(it->second->level) + "] " + m.id + ": " + m.text);
    }
    // Compares the leading bracketed level, so [2] comes before [1] and rules of equal level keep
    // their order. The text built above must therefore go on starting with the level.
    std::stable_sort(r.broken.begin(), r.broken.end(),
                     [](const std::string& a, const std::string& b) { return a.substr(0, 3) > b.substr(0, 3); });
}

} // namespace

Report measure(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
               const AIPcbRules::Rules& rules, const Options& options) {
    Report r;
    // The limits are copied into the report so that its text can quote them without being given
    // the options.
    r.alignMm = options.alignMm;
    r.reachMm = options.reachMm;
    r.decouplingMm = options.decouplingMm;

    Sheet sh{board, definition, rules, options, {}, {}};
    // Graphic items are dropped once, here, so the passes working from counted share the same set
    // of parts and the same indices.
    for (const Part& p : board.parts)
        if (!p.graphic) sh.counted.push_back(&p);

    countParts(sh, r);
    readGroups(sh);
    // The inner call runs first and also fills the passive and off-axis counts; the outer one
    // needs its list.
    measureRows(sh, passivesAndAxes(sh, r), r);
    measureGroups(sh, r);
    measureDecoupling(sh, r);
    measureConnectors(sh, r);
    r.wireMm = AIPcbPlacer::routedWireMm(board, rules);
    r.rudyOverflow = AIPlace::measure(board, rules).overflow;
    // Kept in a variable because two passes use it: the crossing count sorts its own copy, while
    // the obstacle pass reads this one together with the counted list its part indices refer to.
    const std::vector<detail::Seg> segs = spanningLinks(sh, r);
    r.crossings = detail::crossings(segs);
    measureLinksAcross(sh, segs, r);
    measureRoom(sh, r);
    measureCircuitRules(sh, r);
    return r;
}

// Writes a line for each topic and leaves out blocks, decoupling, connectors and circuit rules
// when there is nothing to tell. Long lists are cut short, but the counts beside them stay
// complete.
std::string describe(const Report& r) {
    std::string out = "Placement: " + std::to_string(r.parts) + " parts (" + std::to_string(r.top) + " top, " +
                      std::to_string(r.bottom) + " bottom); " + std::to_string(r.overlaps) + " overlapping pair(s), " +
                      std::to_string(r.offBoard) + " off the board";
    if (!r.offBoardRefs.empty()) {
        out += " (";
        // At most six references are shown, and the closing text adds dots only when more exist,
        // so exactly six end without them.
        for (std::size_t i = 0; i < r.offBoardRefs.size() && i < 6; ++i) out += (i ? ", " : "") + r.offBoardRefs[i];
        out += r.offBoardRefs.size() > 6 ? ", ...)" : ")";
    }
    out += ".\n";

    out += "Order: " + std::to_string(r.aligned) + "/" + std::to_string(r.passives) +
           " passives in a row or column with a neighbour (" +
           pct(r.passives > 0 ? static_cast<double>(r.aligned) / r.passives : 0) + " %, centres within " +
           AIText::trimmed(r.alignMm, 4) + " mm, neighbour within " + AIText::trimmed(r.reachMm, 4) + " mm); " +
           pct(r.turnedShare) + " % of each group's passives turned its most common way; " + std::to_string(r.offAxis) +
           " part(s) off the 90-degree axes.\n";

    std::vector<const GroupStat*> blocks;
    // Ungrouped parts and groups of one are left out, as in the fill figure quoted beside them.
    // The groups arrive largest first, so the eight named below are the largest.
    for (const GroupStat& g : r.groups)
        if (g.name != "(no group)" && g.parts >= 2) blocks.push_back(&g);
    if (!blocks.empty()) {
        out += "Blocks: " + std::to_string(blocks.size()) + " group(s), fill " + pct(r.fill) +
               " % (courtyards over each group's hull; a tight block is 50 %+), " + std::to_string(r.foreign) +
               " part(s) of other groups inside a group's hull.";
        for (std::size_t i = 0; i < blocks.size() && i < 8; ++i) {
            const GroupStat& g = *blocks[i];
            out += (i ? "; " : " ") + g.name + " " + std::to_string(g.parts) + " parts fill " + pct(g.fill) + " %";
            if (g.foreign >= 1) out += " +" + std::to_string(g.foreign) + " foreign";
        }
        out += "\n";
    }

    if (r.decoupled >= 1) {
        out += "Decoupling: " + std::to_string(r.decoupled) +
               " capacitor(s) to the nearest supply pin of an IC on their rail, median " +
               AIText::fixed(r.decouplingMedian, 1) + " mm, p90 " + AIText::fixed(r.decouplingP90, 1) + " mm, worst " +
               AIText::fixed(r.decouplingWorst, 1) + " mm; " + std::to_string(r.farDecoupling) + " further than " +
               AIText::trimmed(r.decouplingMm, 4) + " mm.";
        // The list is sorted worst first, so its first entry is the capacitor behind the worst
        // distance.
        if (!r.furthest.empty()) out += " Furthest: " + r.furthest[0] + ".";
        out += "\n";
    }

    if (r.connectors >= 1) {
        out += "Connectors: " + std::to_string(r.seated) + "/" + std::to_string(r.connectors) +
               " against an edge with the mating face out";
        if (!r.unseated.empty()) {
            out += " \u2014 not: ";
            for (std::size_t i = 0; i < r.unseated.size() && i < 6; ++i) out += (i ? "; " : "") + r.unseated[i];
        }
        out += ".\n";
    }

    out += "Wiring: " + AIText::fixed(r.wireMm, 0) + " mm pad to pad over the nets no plane carries; routing demand " +
           AIText::fixed(r.rudyOverflow, 0) + " above what the signal layers carry (RUDY; 0 = none); " +
           std::to_string(r.crossings) + " crossing(s) between the " + std::to_string(r.links) +
           " links of their spanning trees (" + std::to_string(r.nets) + " nets); " + std::to_string(r.linksAcross) +
           " link(s) run straight across another part (" + std::to_string(r.partsInWay) + " part(s) in the way, " +
           AIText::fixed(r.detourMm, 0) + " mm of them to go round).";
    if (!r.longest.empty()) {
        out += " Longest:";
        // Shows five of the up to ten nets the report keeps; the others remain available to
        // callers reading the report itself.
        for (std::size_t i = 0; i < r.longest.size() && i < 5; ++i)
            out += (i ? ", " : " ") + r.longest[i].first + " " + AIText::fixed(r.longest[i].second, 0) + " mm";
    }
    out += "\n";

    out += "Room: courtyards cover " + pct(r.coverTop) + " % of the board on top, " + pct(r.coverBottom) +
           " % on the bottom; the largest square holding no courtyard is " + AIText::fixed(r.squareTop, 1) +
           " mm on top, " + AIText::fixed(r.squareBottom, 1) + " mm on the bottom.\n";

    if (r.rules >= 1) {
        out += "Circuit rules (hot loops, crystals, analog inputs, edges, from the netlist): " +
               std::to_string(r.rulesHold) + " of " + std::to_string(r.rules) + " hold";
        if (!r.broken.empty()) {
            out += "; " + std::to_string(r.rulesBrokenLevel2) + " broken at level 2 (Brevant does not ship it):";
            // The broken rules are sorted by level, so the cut after six drops the lowest levels
            // first.
            for (std::size_t i = 0; i < r.broken.size() && i < 6; ++i) out += (i ? "; " : " ") + r.broken[i];
            if (r.broken.size() > 6) out += "; ...";
        }
        out += ".\n";
    }
    return out;
}

} // namespace AIPlaceMeasure
