// The grid router's hold of the copper it lays: each path the search finds drawn as the output
// draws it and measured as the exact check measures it, against the keepouts and rule areas, the
// board's copper and, where overlap is forbidden, the copper laid for other nets; a path that
// comes too near is searched again with the cells about the breach closed.

#include "route/grid_router_detail.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace AIPcbRouter::detail {

namespace {

// Runs a loop that searches for a path, draws it, measures the drawing and searches again, until a
// drawing passes or the tries, time or ways run out. searchHeld drives it: heldClear measures each
// drawing, and on the first breach it adds cells to a closed list that the next search gets and
// records what was met in nearBy. Only a drawing that passed is laid. Box tests cut the copper
// down to what lies near before any exact gap is measured. Area tests come before copper tests,
// and their work counts against the same expansions as the search. heldMiss turns nearBy and the
// code the loop ended with into the reported failure.
double length(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Boxes that only touch at an edge or corner count as meeting, so a borderline piece goes on to
// the exact measurement instead of being dropped here.
bool boxesMeet(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1) {
    return !(ax0 > bx1 || ax1 < bx0 || ay0 > by1 || ay1 < by0);
}

} // namespace

void Box::add(Point p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
}

// The x0 <= x1 test rejects a box that no point was added to; without it, growing an inverted box
// could make it seem to meet something. Growing by `grow` lets a box of centre points stand for
// copper that has width.
bool Box::meets(double bx0, double by0, double bx1, double by1, double grow) const {
    return x0 <= x1 && boxesMeet(x0 - grow, y0 - grow, x1 + grow, y1 + grow, bx0, by0, bx1, by1);
}

// Collects copper whose bounds meet the window: the board's through the buckets, then, if `others`
// is set, what was laid for other nets. The net's own copper is left out, but with a negative net
// nothing on the board is. The result holds pointers into `copper` and the drawn routes, so it
// must be used before either changes.
std::vector<const Copper*> Router::laidNear(int net, double x0, double y0, double x1, double y1, bool others) {
    std::vector<const Copper*> near;
    const auto take = [&](const Copper& c) {
        double cx0, cy0, cx1, cy1;
        copperBounds(c, cx0, cy0, cx1, cy1);
        if (boxesMeet(cx0, cy0, cx1, cy1, x0, y0, x1, y1)) near.push_back(&c);
    };
    // Clamping sends a window that reaches past the grid to the edge buckets: with 10 columns, an
    // index of -2 becomes 0 and 12 becomes 9.
    const int bc0 = std::clamp(floorIndex((x0 - originX) / bucketSize), 0, bucketCols - 1);
    const int bc1 = std::clamp(floorIndex((x1 - originX) / bucketSize), 0, bucketCols - 1);
    const int br0 = std::clamp(floorIndex((y0 - originY) / bucketSize), 0, bucketRows - 1);
    const int br1 = std::clamp(floorIndex((y1 - originY) / bucketSize), 0, bucketRows - 1);
    std::vector<int> found;
    for (int br = br0; br <= br1; ++br)
        for (int bc = bc0; bc <= bc1; ++bc)
            for (int idx : buckets[static_cast<std::size_t>(br) * bucketCols + bc])
                if (copper[idx].net != net || net < 0) found.push_back(idx);
    // A piece listed in several buckets is found several times. Sorting and dropping repeats keeps
    // one of each, in index order, so the result does not depend on how the buckets were walked.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (int idx : found) take(copper[idx]);
    if (!others) return near;
    for (int m = 0; m < static_cast<int>(routes.size()); ++m) {
        if (m == net || routes[m].marks.empty()) continue;
        // Grown by the larger of the half width and the via radius, so a net whose points lie just
        // outside the window but whose copper reaches into it is not skipped.
        if (!routes[m].box.meets(x0, y0, x1, y1, std::max(netRules[m].halfWidth, netRules[m].viaRadius))) continue;
        for (const Copper& c : drawnOf(m).copper) take(c);
    }
    return near;
}

// Adds to `closed` each cell whose centre lies within `radius` of the point, on one layer, or on
// all of them when `layer` is below 0. It only appends, so a cell may be listed more than once.
void Router::closeAbout(int layer, Point at, double radius, std::vector<int>& closed) const {
    // The block of cells looked at is one wider than the radius needs, since the point may lie off
    // its cell's centre; the distance test then trims it. A radius of 1.5 pitches gives k = 3, a
    // block of 7 by 7 cells, cut at the board's edge.
    const int k = static_cast<int>(std::ceil(radius / pitch)) + 1;
    const int cc = colOf(at.x), rc = rowOf(at.y);
    for (int row = std::max(rc - k, 0); row <= std::min(rc + k, rows - 1); ++row)
        for (int col = std::max(cc - k, 0); col <= std::min(cc + k, cols - 1); ++col) {
            const Point c = cellCentre(col + row * cols);
            if (length(c, at) > radius + 1e-9) continue;
            for (int l = 0; l < layerCount; ++l)
                if (layer < 0 || l == layer) closed.push_back(static_cast<int>(l * cellsPerLayer + col + row * cols));
        }
}

// Returns the index in areas.items of an area the track meets, or -1. The track is measured as a
// capsule, so its round ends count too.
int Router::trackMeetsArea(int layerId, Point p, Point q, double hw, long long& corners) const {
    if (areas.items.empty()) return -1;
    return areas.areaMet(AIGeom::capsule({p.x, p.y}, {q.x, q.y}, hw), layerId, areaFound, corners);
}

bool Router::viaMeetsAreas(Point c, double radius, long long& corners) const {
    if (!anyArea) return false;
    const AIGeom::Shape disc = AIGeom::circle({c.x, c.y}, radius);
    const auto [from, to] = viaSpan();
    // The span's ends may come in either order, hence the min and max. Only layers with areas
    // inside the span are measured, and the first hit ends the test.
    for (int id : areaLayers)
        if (id >= std::min(from, to) && id <= std::max(from, to) && areas.areaMet(disc, id, areaFound, corners) >= 0)
            return true;
    corners += viaAreaCorners;
    return viaAreaCorners > 0 && AIGeom::viaMeetsArea(board, {c.x, c.y}, radius, from, to);
}

// Returns true if the drawn copper keeps its distance from everything near it. Otherwise it stops
// at the first breach, having added cells to `closed` and the net or area met to `nearBy`. Later
// breaches in the same path show up only when a later search runs into them.
bool Router::heldClear(int net, const PathCopper& laid, const std::vector<LayerCell>& path, std::vector<int>& closed,
                       std::set<int>& nearBy) {
    const double hw = netRules[net].halfWidth;
    double widest = netRules[net].clearance;
    for (const NetRule& r : netRules) widest = std::max(widest, r.clearance);
    // The farthest a foreign centre line could matter: the widest half size in play plus the
    // largest clearance of any net, with a small margin for rounding. A smaller reach could leave
    // out copper that the exact tests would have found too near.
    const double reach = std::max({hw, netRules[net].viaRadius, maxHalfWidth}) + widest + 1e-3;
    Box box;
    for (const Piece& piece : laid.pieces)
        for (const Point& p : piece.points) box.add(p);
    for (const Point& v : laid.vias) box.add(v);
    // With no points and no vias the box is still inverted, and there is nothing to measure.
    if (!(box.x0 <= box.x1)) return true;
    // The path's cell nearest `best` on the layer index (any below 0) closed too: a breach on a
    // stub or a pad's way out may lie far from the cells closed about it.
    const auto closeNearest = [&](int layer, Point best) {
        const LayerCell* nearest = nullptr;
        double d = 1e300;
        for (const LayerCell& lc : path)
            if ((layer < 0 || lc.first == layer) && length(cellCentre(lc.second), best) < d) {
                d = length(cellCentre(lc.second), best);
                nearest = &lc;
            }
        if (nearest != nullptr) closed.push_back(static_cast<int>(nearest->first * cellsPerLayer + nearest->second));
    };
    // The point of pq nearest what it came too near (`gap` of a point, `need` the least gap
    // kept), and the cells about it closed.
    const auto closeAt = [&](int layer, Point p, Point q, double need, const std::function<double(Point)>& gap) {
        // Samples lie at most a quarter pitch apart: a segment 10 pitches long gets 40 steps and
        // 41 samples. The floor of one step keeps the division sound when p and q are the same
        // point, as for a via.
        const int steps = std::max(1, static_cast<int>(std::ceil(length(p, q) / (pitch / 4))));
        Point best = p;
        double least = 1e300;
        for (int s = 0; s <= steps; ++s) {
            const Point t{p.x + (q.x - p.x) * s / steps, p.y + (q.y - p.y) * s / steps};
            const double g = gap(t);
            if (g < least) {
                least = g;
                best = t;
            }
        }
        // The radius is the shortfall plus one pitch. With need 0.20, least gap 0.15 and pitch
        // 0.10, cells within 0.15 of the point are closed. The result is false in every case, so
        // callers can return it directly as their own.
        closeAbout(layer, best, std::max(need - least, 0.0) + pitch, closed);
        closeNearest(layer, best);
        return false;
    };
    const std::vector<AIPcbMetrics::Board::Trace> drawn = drawPieces(net, laid.pieces);
    // The keepouts and rule areas, as the closing check measures copper against them; the
    // corners measured charged to a count budget.
    if (anyArea) {
        long long corners = 0;
        // Called once on each way out of this block, and after closeAt, whose gap function adds to
        // `corners` as well.
        const auto charge = [&] { expansions += corners / kAreaCornersPerCell; };
        for (const AIPcbMetrics::Board::Trace& t : drawn) {
            const int layer = layerIndexOf.count(t.layer) ? layerIndexOf.at(t.layer) : -1;
            const double half = t.width / 2;
            for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
                const Point p{t.points[i].first, t.points[i].second}, q{t.points[i + 1].first, t.points[i + 1].second};
                const int met = trackMeetsArea(t.layer, p, q, half, corners);
                if (met < 0) continue;
                const AIGeom::Shape& area = areas.items[static_cast<std::size_t>(met)].shape;
                closeAt(layer, p, q, AIGeom::kKeepoutTouch, [&](Point at) {
                    corners += static_cast<long long>(area.points.size());
                    return AIGeom::distance(AIGeom::circle({at.x, at.y}, half), area);
                });
                nearBy.insert(kNearArea);
                charge();
                return false;
            }
        }
        for (const Point& v : laid.vias)
            if (viaMeetsAreas(v, netRules[net].viaRadius, corners)) {
                closeAbout(-1, v, pitch, closed);
                closeNearest(-1, v);
                nearBy.insert(kNearArea);
                charge();
                return false;
            }
        charge();
    }
    const std::vector<const Copper*> all =
        laidNear(net, box.x0 - reach, box.y0 - reach, box.x1 + reach, box.y1 + reach, overlapForbidden);
    if (all.empty()) return true;
    const std::vector<const Copper*> own = ownPads(net);
    std::vector<const Copper*> near;
    // Narrows `all` to one segment's surroundings. The result refers to the shared `near`, which
    // the next call overwrites, so it must be used up before then.
    const auto within = [&](Point p, Point q, double r) -> const std::vector<const Copper*>& {
        near.clear();
        for (const Copper* c : all) {
            double cx0, cy0, cx1, cy1;
            copperBounds(*c, cx0, cy0, cx1, cy1);
            if (boxesMeet(cx0, cy0, cx1, cy1, std::min(p.x, q.x) - r, std::min(p.y, q.y) - r, std::max(p.x, q.x) + r,
                          std::max(p.y, q.y) + r))
                near.push_back(c);
        }
        return near;
    };
    std::string why;
    // The copper it came too near, the cells about the point nearest it closed.
    const auto close = [&](int layer, Point p, Point q, double half, const Copper& o) {
        // A negative net goes in as well; heldMiss reads -1 as copper of no net.
        nearBy.insert(o.net);
        return closeAt(layer, p, q, clearanceBetween(net, o), [&](Point t) { return gapTo(o, t, t, half, 1e300); });
    };
    for (const AIPcbMetrics::Board::Trace& t : drawn) {
        const int layer = layerIndexOf.count(t.layer) ? layerIndexOf.at(t.layer) : -1;
        const double half = t.width / 2;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            Point p{t.points[i].first, t.points[i].second}, q{t.points[i + 1].first, t.points[i + 1].second};
            const std::vector<const Copper*>& by = within(p, q, half + widest + 1e-3);
            // The way out of the net's own pads is tested on the whole segment first, since the
            // next test skips a segment that outsideOwnPads rejects.
            if (const Copper* o = leavingBreach(net, own, t.layer, p, q, half, by, why))
                return close(layer, p, q, half, *o);
            if (!outsideOwnPads(own, t.layer, p, q)) continue;
            if (const Copper* o = segmentBreach(net, t.layer, p, q, half, by, why)) return close(layer, p, q, half, *o);
        }
    }
    const double radius = netRules[net].viaRadius;
    for (const Point& v : laid.vias)
        if (const Copper* o = viaBreach(net, v, radius, within(v, v, radius + widest + 1e-3), why))
            return close(-1, v, v, radius, *o);
    return true;
}

// Returns 1 once a path is laid, 0 if the first search finds none, and otherwise a kHeld code
// saying why the tries ended. `closed` grows from try to try, so a cell shut for one breach stays
// shut and the search cannot fall back into it.
int Router::searchHeld(int net, int group, const std::vector<LayerCell>& goals, const std::vector<Point>& aims,
                       std::vector<LayerCell>& path, std::set<int>& nearBy) {
    std::vector<int> closed;
    const auto spent = [&] { return stopped ? kHeldStopped : kHeldBudget; };
    for (int tries = 0; tries < kHeldTries; ++tries) {
        // Not asked before the first try, so at least one search is made. A stop is reported ahead
        // of a spent budget when both hold.
        if (tries > 0 && (stopped || timeUp())) return spent();
        if (!search(net, goals, aims, path, closed))
            return tries == 0                   ? 0
                   : stopped || timeUp()        ? spent()
                   : unfound == Unfound::Capped ? kHeldCapped
                                                : kHeldNoWay;
        PathCopper laid = pathCopper(net, group, path);
        if (heldClear(net, laid, path, closed, nearBy)) {
            // The drawing is moved only after it passed, so a rejected one leaves nothing laid.
            layPath(net, group, std::move(laid));
            return 1;
        }
    }
    return kHeldTriesSpent;
}

Route::Miss Router::heldMiss(int net, int group, const std::string& label, const std::set<int>& nearBy,
                             int ended) const {
    Route::Miss miss;
    miss.end = label;
    miss.cause = Cause::Search;
    miss.detail = "no way was found on the grid for a " +
                  profileText(netRules[net].halfWidth, netRules[net].clearance) +
                  " that keeps the clearance measured exactly; " + std::string(kHeldWaysNear);
    std::string names;
    for (int b : nearBy) {
        // Negative entries are not nets and would index netNames out of range. At most four nets
        // are named, and blockers come only from those.
        if (b < 0 || miss.named.size() == 4) continue;
        names += (miss.named.empty() ? "" : ", ") + netNames[b];
        miss.named.push_back(b);
        // Copper a run of this router laid may be taken up; the board's own is not.
        if (!routes[b].marks.empty()) miss.blockers.push_back(b);
    }
    // Where a budget ended its searches, the line says so.
    miss.ending = ended == kHeldTriesSpent
                      ? "; it stopped at the " + std::to_string(kHeldTries) + " searches a connection may make"
                  : ended == kHeldBudget  ? "; " + outOf() + " ran out before it searched again"
                  : ended == kHeldStopped ? "; the run was stopped before it searched again"
                  : ended == kHeldCapped  ? "; its last search stopped at the " + std::to_string(searchCap()) +
                                               " cells one search may expand"
                                         : "";
    const bool other = nearBy.count(-1) > 0, area = nearBy.count(kNearArea) > 0;
    miss.areaMet = area;
    const std::string kAreaWords(kHeldArea);
    // Taken before `detail` is extended below. The lead, names and tail are kept apart as well as
    // joined, and joined they read the same as `detail` when nets are named.
    miss.lead = miss.detail + "other copper, those of ";
    miss.tail = std::string(other ? kHeldAndNoNet : "") + std::string(area ? kHeldAndArea : "") + miss.ending;
    if (names.empty())
        miss.detail += (other && area ? "copper of no net and " + kAreaWords
                        : area        ? kAreaWords
                                      : std::string("copper of no net")) +
                       miss.ending;
    else
        miss.detail = miss.lead + names + miss.tail;
    // A repair may take those tracks up; a narrower track may pass.
    miss.noWayOut = true;
    miss.group = group;
    return miss;
}

} // namespace AIPcbRouter::detail
