// Laying a found way: grid cells become runs and vias, stubs join the pads at both ends,
// runs are merged and straightened while they stay clear, everything is checked exactly and
// committed to the router's copper, tracks, vias and laid records.

#include "route/second_router_detail.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>

namespace AIRoute::detail {

namespace {

double length(AIGeom::Vec v) { return std::hypot(v.x, v.y); }

AIGeom::Vec minus(AIGeom::Vec a, AIGeom::Vec b) { return {a.x - b.x, a.y - b.y}; }

// The turn from direction u to direction v in degrees; 0 when either is shorter than 1e-12.
double turnDegrees(AIGeom::Vec u, AIGeom::Vec v) {
    // Rounding can push the cosine just past 1 for parallel directions, and acos would then return
    // NaN, so it is clamped first. From (1, 0) to (1, 1) the cosine is 1 / 1.4142 = 0.7071, a turn
    // of 45 degrees; a full reversal gives 180.
    const double lu = length(u), lv = length(v);
    if (lu < 1e-12 || lv < 1e-12) return 0;
    const double c = std::clamp((u.x * v.x + u.y * v.y) / (lu * lv), -1.0, 1.0);
    return AIGeom::degrees(std::acos(c));
}

// The centre of the first pad or via of the component on the layer whose copper holds p,
// when that item is a circle or a rectangle.
bool padCentreAt(const AIGeom::Copper& copper, const Component& c, int layer, AIGeom::Vec p, AIGeom::Vec& centre) {
    for (int i : c.items) {
        const AIGeom::Item& item = copper.items[i];
        if (item.layer != layer) continue;
        // A point up to 1e-9 beyond the copper's edge still counts as held, so rounding does not
        // lose a point lying on the edge.
        if (AIGeom::pointCore(item.shape, p) - item.shape.radius > 1e-9) continue;
        // The first item holding p decides. If it is a track or a drawing, the search ends without
        // a centre, even when a later item in the list is a pad.
        if (item.kind != AIGeom::Item::Pad && item.kind != AIGeom::Item::Via) return false;
        if (item.shape.kind == AIGeom::Shape::Circle) centre = item.shape.a;
        else if (item.shape.kind == AIGeom::Shape::Rect) centre = item.shape.centre;
        else return false;
        return true;
    }
    return false;
}

// Points with collinear and repeated ones merged away.
std::vector<AIGeom::Vec> merged(const std::vector<AIGeom::Vec>& points) {
    std::vector<AIGeom::Vec> out;
    for (const AIGeom::Vec& q : points) {
        if (out.size() < 2) {
            out.push_back(q);
            continue;
        }
        // Each new point is judged against the last two kept: if it goes straight on, or one of
        // the two legs has no length, it replaces the last one. (0,0), (1,0), (2,0), (2,1) becomes
        // (0,0), (2,0), (2,1). A reversal turns by 180 degrees and so stays, and the final input
        // point is kept in every case.
        const AIGeom::Vec p1 = out[out.size() - 2], p2 = out.back();
        if (length(minus(p2, p1)) < 1e-12 || length(minus(q, p2)) < 1e-12 ||
            turnDegrees(minus(p2, p1), minus(q, p2)) < 0.001)
            out.back() = q;
        else
            out.push_back(q);
    }
    return out;
}

std::string at(AIGeom::Vec p) { return "(" + AIText::fixed(p.x, 2) + ", " + AIText::fixed(p.y, 2) + ")"; }

} // namespace

// Greedy shortcutting: from the last kept point it tries to reach the farthest point ahead in one
// straight leg, or in two legs made of a diagonal and an axis-parallel part. The first and last
// points keep their places, so vias and pad stubs at the run's ends stay joined.
void Router::straighten(Run& run, double halfWidth, const std::string& net) const {
    const std::vector<AIGeom::Vec>& p = run.second;
    const size_t n = p.size();
    if (n <= 2) return;
    const int layer = run.first;
    std::vector<AIGeom::Vec> out{p[0]};
    // A candidate is judged together with the last leg already in out, so the corner where the two
    // meet is tested as well. Right angles pass, with a little room for rounding; sharper turns
    // are refused. Each new leg must also be clear with no crossing allowed.
    auto accepted = [&](const std::vector<AIGeom::Vec>& candidate) {
        std::vector<AIGeom::Vec> walk;
        if (out.size() >= 2) walk.push_back(out[out.size() - 2]);
        walk.push_back(out.back());
        walk.insert(walk.end(), candidate.begin(), candidate.end());
        for (size_t k = 2; k < walk.size(); ++k)
            if (turnDegrees(minus(walk[k - 1], walk[k - 2]), minus(walk[k], walk[k - 1])) > 90.000001) return false;
        AIGeom::Vec a = out.back();
        for (const AIGeom::Vec& b : candidate) {
            if (!segmentClear(layer, a, b, halfWidth, net, nullptr)) return false;
            a = b;
        }
        return true;
    };
    // Throughout the loop out.back() is the point p[i], because every accepted candidate ends on
    // p[k] and i then moves to k.
    size_t i = 0;
    while (i + 1 < n) {
        bool advanced = false;
        // Looking at most 48 points ahead bounds the number of clearance tests from one point. The
        // unsigned k cannot wrap, as the loop ends at i at the lowest.
        for (size_t k = std::min(i + 48, n - 1); k >= i + 1 && !advanced; --k) {
            const AIGeom::Vec a = out.back(), b = p[k];
            const double dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
            std::vector<std::vector<AIGeom::Vec>> candidates;
            if (dx < 1e-9 || dy < 1e-9 || std::fabs(dx - dy) < 1e-9) {
                if (k == i + 1) break; // the next point is taken as it is
                candidates.push_back({b});
            } else {
                // The shorter side sets the length of the diagonal. From (0,0) to (5,2), m is 2:
                // the first candidate bends at (2,2), diagonal first, and the second at (3,0),
                // straight first. The first one accepted wins.
                const double m = std::min(dx, dy);
                const double sx = b.x - a.x > 0 ? 1 : -1, sy = b.y - a.y > 0 ? 1 : -1;
                candidates.push_back({{a.x + sx * m, a.y + sy * m}, b});
                candidates.push_back({{b.x - sx * m, b.y - sy * m}, b});
            }
            for (const auto& c : candidates)
                if (accepted(c)) {
                    out.insert(out.end(), c.begin(), c.end());
                    i = k;
                    advanced = true;
                    break;
                }
        }
        // With no shortcut the next original point is taken without a test, so the walk advances
        // by at least one point each round. The caller's exact check covers these legs later.
        if (!advanced) {
            out.push_back(p[i + 1]);
            ++i;
        }
    }
    // Shortcuts can meet in line or on the same spot, so bends that turn nothing are dropped here.
    // Each is measured from the last kept point, which lets a whole row of them collapse into one
    // leg.
    std::vector<AIGeom::Vec> clean{out.front()};
    for (size_t k = 1; k + 1 < out.size(); ++k) {
        const AIGeom::Vec P = out[k], next = out[k + 1];
        if (length(minus(P, clean.back())) <= 1e-9 || length(minus(next, P)) < 1e-12 ||
            turnDegrees(minus(P, clean.back()), minus(next, P)) < 0.001)
            continue;
        clean.push_back(P);
    }
    if (out.size() > 1 && length(minus(out.back(), clean.back())) > 1e-9) clean.push_back(out.back());
    // Assigned last, because p refers to this same list and is read until here.
    run.second = std::move(clean);
}

// Nothing is written to the router's copper or lists until commit at the end, so every earlier
// return leaves the board as it was. The attempt handed in is filled in and returned.
Router::Attempt Router::lay(const Search& s, const std::vector<Component>& comps, Attempt out) {
    const int perLayer = found.nx * found.ny;
    std::vector<Run> runs;
    std::vector<AIGeom::Vec> viaPoints;
    // A cell number is layer * perLayer + row * nx + column. With nx 10 and ny 5, cell 73 is on
    // routing layer entry 1 (73 / 50), column 3 (73 % 10) and row 2 (23 / 10).
    for (int c : found.cells) {
        const int layer = routingLayers[c / perLayer];
        const AIGeom::Vec p{found.originX + (c % found.nx) * found.pitch, found.originY + ((c % perLayer) / found.nx) * found.pitch};
        if (runs.empty()) {
            runs.push_back({layer, {p}});
        } else if (runs.back().first == layer) {
            runs.back().second.push_back(p);
        } else {
            // A layer change closes the run and puts a via at the new run's first cell. The runs
            // meet there because a change of layer is taken to keep the column and row.
            viaPoints.push_back(p);
            runs.push_back({layer, {p}});
        }
    }
    if (runs.empty()) {
        out.status = Status::NoWay;
        return out;
    }
    // A way ending in a pour drops into it through a via at its last point, which is also why it
    // gets no stub at that end.
    if (found.intoPour) viaPoints.push_back(runs.back().second.back());

    // Stubs to the pad centres at both ends.
    AIGeom::Vec centre;
    // The stub is optional: the run's end already lies in the pad's copper, so when the line to
    // the centre is not clear the run simply stays as it is. On a one-layer way both stubs go to
    // the same run.
    Run& first = runs.front();
    if (padCentreAt(copper, comps[s.from], first.first, first.second.front(), centre) &&
        segmentClear(first.first, centre, first.second.front(), s.halfWidth, s.net, nullptr))
        first.second.insert(first.second.begin(), centre);
    Run& lastRun = runs.back();
    if (!found.intoPour && found.owner >= 0 && static_cast<size_t>(found.owner) < comps.size() &&
        padCentreAt(copper, comps[found.owner], lastRun.first, lastRun.second.back(), centre) &&
        segmentClear(lastRun.first, lastRun.second.back(), centre, s.halfWidth, s.net, nullptr))
        lastRun.second.push_back(centre);

    // Merging first leaves corners instead of single cells, so there are fewer segments to test
    // and the look-ahead in straighten reaches further.
    for (Run& run : runs) run.second = merged(run.second);

    // With crossing allowed, the nets in the way are gathered by name. If they are the sole
    // obstacle, nothing is laid and the names go back as conflicts, from which ripUpFor picks what
    // to take up. If nothing is crossed, the way is laid like any other.
    if (s.mayCross) {
        std::set<std::string> crossed;
        bool failed = false;
        for (const Run& run : runs)
            for (size_t k = 1; k < run.second.size(); ++k)
                if (!segmentClear(run.first, run.second[k - 1], run.second[k], s.halfWidth, s.net, &crossed)) failed = true;
        for (const AIGeom::Vec& v : viaPoints)
            if (!viaClear(v, s.viaRadius, s.viaDrill, s.net, &crossed, false)) failed = true;
        if (!failed && !crossed.empty()) {
            out.status = Status::NoWay;
            out.conflicts = std::move(crossed);
            out.message = "a way exists through the copper of " + std::to_string(out.conflicts.size()) + " net(s)";
            return out;
        }
    }

    for (Run& run : runs) straighten(run, s.halfWidth, s.net);

    // Checked again after straightening, since that step also keeps original points untested.
    for (const Run& run : runs)
        for (size_t k = 1; k < run.second.size(); ++k)
            if (!segmentClear(run.first, run.second[k - 1], run.second[k], s.halfWidth, s.net, nullptr)) {
                out.status = Status::FailedCheck;
                out.message = "a laid segment failed the exact check on layer " + std::to_string(run.first) + " at " +
                              at(run.second[k - 1]);
                return out;
            }
    for (const AIGeom::Vec& v : viaPoints)
        if (!viaClear(v, s.viaRadius, s.viaDrill, s.net, nullptr, false)) {
            out.status = Status::FailedCheck;
            out.message = "a via failed the exact check at " + at(v);
            return out;
        }

    commit(s.net, runs, viaPoints, 2 * s.halfWidth, s);
    out.status = Status::Found;
    out.message.clear();
    return out;
}

void Router::commit(const std::string& net, const std::vector<Run>& runs, const std::vector<AIGeom::Vec>& viaPoints,
                    double width, const Search& s) {
    // The number this record will have in laid, used to label its copper; it holds because the
    // record is appended at the end of this method.
    const std::string n = std::to_string(laid.size());
    Laid record;
    record.net = net;
    std::vector<int>& own = netItems[net];
    // Each item's index goes into both the record and the net's own list. takeUp later removes the
    // copper through the record.
    auto add = [&](AIGeom::Item item) {
        item.net = net;
        item.routed = true;
        const int index = copper.add(std::move(item));
        record.items.push_back(index);
        own.push_back(index);
    };
    for (const Run& run : runs) {
        // A run of one point is a layer passed through between vias; it needs no track.
        if (run.second.size() < 2) continue;
        AIPcbMetrics::Board::Trace t;
        t.layer = run.first;
        t.net = net;
        for (const AIGeom::Vec& p : run.second) t.points.emplace_back(p.x, p.y);
        t.width = width;
        record.trackIndices.push_back(traces.size());
        traces.push_back(std::move(t));
        traceAlive.push_back(true);
        // The trace is one polyline, but the copper holds one capsule per leg: three points give
        // one trace and two items, with segments 0 and 1.
        for (size_t i = 0; i + 1 < run.second.size(); ++i) {
            AIGeom::Item item;
            item.kind = AIGeom::Item::Track;
            item.shape = AIGeom::capsule(run.second[i], run.second[i + 1], width / 2);
            item.layer = run.first;
            item.owner = "route " + n;
            item.segment = static_cast<int>(i);
            add(std::move(item));
        }
    }
    for (size_t v = 0; v < viaPoints.size(); ++v) {
        AIPcbMetrics::Board::Via via;
        via.x = viaPoints[v].x;
        via.y = viaPoints[v].y;
        via.net = net;
        via.size = 2 * s.viaRadius;
        via.drill = s.viaDrill;
        via.fromLayer = AIPcbMetrics::kTopLayer;
        via.toLayer = AIPcbMetrics::kBottomLayer;
        via.viaText = "route";
        record.viaIndices.push_back(vias.size());
        vias.push_back(std::move(via));
        viaAlive.push_back(true);
        // One via is listed for the board, but its copper is added on each via layer, so later
        // clearance tests meet it on all of them.
        for (int layer : viaLayers) {
            AIGeom::Item item;
            item.kind = AIGeom::Item::Via;
            item.shape = AIGeom::circle(viaPoints[v], s.viaRadius);
            item.layer = layer;
            item.drill = s.viaDrill;
            item.owner = "route via " + n + "." + std::to_string(v);
            add(std::move(item));
        }
    }
    laid.push_back(std::move(record));
}

} // namespace AIRoute::detail
