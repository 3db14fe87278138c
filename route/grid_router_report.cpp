// The last phase of a grid-router run: straight runs folded and right-angle corners cut to
// 45 degrees where the chamfer keeps its clearances, then the summary, the findings, the
// statistics line and the last frame.

#include "route/grid_router_detail.h"
#include "board/debug_switch.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

namespace AIPcbRouter::detail {

using AIBoardDefinition::Severity;

namespace {

// A chamfer with legs of length c replaces 2c of track by a diagonal of c times the square root of
// 2, so it saves this factor times c: a 0.5 mm chamfer shortens the track by about 0.293 mm.
constexpr double kChamferSaving = 0.5857864376269049; // 2 - sqrt(2)

// Length of a leg; cutCorners divides by it, and so tests it against 1e-6 first.
double norm(Point v) { return std::hypot(v.x, v.y); }

} // namespace

// Tests the chord a-b of half width hw against the board edge, cutouts, mounting holes and areas;
// the other copper is tested by cutCorners. The chord is sampled along its length and then
// measured whole against an outline. The 1e-9 slack in the distance tests lets a track lying
// exactly at a limit pass despite rounding.
bool Router::chamferOnBoard(int layerId, Point a, Point b, double hw, double clearance) const {
    const double edge = rules.fab.edgeMm;
    // An outline needs at least three points to enclose anything; with fewer, the rectangular
    // bounds of the board stand in for it.
    const bool outlined = definition.hasOutline && definition.outline.size() > 2;
    // Samples lie at most 0.05 mm apart: a chord of 0.14 mm gives 3 steps and 4 samples. The
    // minimum of 1 keeps the division by k below valid when a and b coincide.
    const int k = std::max(1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / 0.05)));
    for (int j = 0; j <= k; ++j) {
        const AIBoardDefinition::Pt p{a.x + (b.x - a.x) * j / k, a.y + (b.y - a.y) * j / k};
        if (outlined) {
            // Both tests are needed: the distance to the ring says nothing about the side, so a
            // point well outside would pass without the containment test.
            if (!AIBoardDefinition::contains(definition, p) ||
                AIBoardDefinition::distanceToRing(definition.outline, p) < edge + hw - 1e-9)
                return false;
            for (const AIBoardDefinition::Cutout& cut : definition.cutouts)
                if (cut.ring.size() > 2 && AIBoardDefinition::distanceToRing(cut.ring, p) < edge + hw - 1e-9)
                    return false;
        } else if (std::min({p.x - board.outlineMinX, board.outlineMaxX - p.x, p.y - board.outlineMinY,
                             board.outlineMaxY - p.y}) < edge + hw - 1e-9) {
            return false;
        }
    }
    // Between the samples, the chord whole: it must pass over no corner of the edge.
    if (outlined && AIBoardDefinition::distanceToEdges(definition, {a.x, a.y}, {b.x, b.y}) < edge + hw - 1e-9)
        return false;
    // The hole's radius is widened by the larger of the clearance and its own keepout. A 3.2 mm
    // hole with a 0.5 mm keepout and a 0.2 mm clearance keeps the track's edge 1.6 + 0.5 = 2.1 mm
    // from its centre.
    for (const AIBoardDefinition::MountHole& hole : definition.mountHoles)
        if (pointSegment(hole.at, a, b) - hw < hole.diameterMm / 2 + std::max(clearance, hole.keepOutMm) - 1e-9)
            return false;
    // The keepouts and rule areas as the closing check measures them.
    long long corners = 0;
    // A negative result is taken as no area met; corners is handed over because the call asks for
    // it and is not read here.
    return trackMeetsArea(layerId, a, b, hw, corners) < 0;
}

// Rewrites the tracks one after another in two steps: points on a straight run are dropped, then
// right-angle corners become chamfers. Accepted chamfers enter allCopper at once, so later corners
// are measured against them, while the copper of the old corner is not taken out here. Widths,
// layers and nets stay as they are.
void Router::cutCorners() {
    // Indices by net keep the junction test to the net's own copper. They stay valid because
    // neither traces nor vias are added, removed or reordered in this method.
    std::map<std::string, std::vector<int>> tracesOfNet, viasOfNet;
    for (int i = 0; i < static_cast<int>(result.traces.size()); ++i) tracesOfNet[result.traces[i].net].push_back(i);
    for (int i = 0; i < static_cast<int>(result.vias.size()); ++i) viasOfNet[result.vias[i].net].push_back(i);
    std::vector<int> near;
    double widest = 0;
    // The widest clearance of the nets sizes the search box further down: a neighbour may ask for
    // more distance than the track's own net does.
    for (const NetRule& rule : netRules) widest = std::max(widest, rule.clearance);

    for (int k = 0; k < static_cast<int>(result.traces.size()); ++k) {
        AIPcbMetrics::Board::Trace& track = result.traces[k];
        auto id = netIndex.find(track.net);
        // A track with fewer than three points has no inner point to fold or cut, and one whose
        // net is unknown has no rule to measure with.
        if (id == netIndex.end() || track.points.size() < 3) continue;
        const int net = id->second;
        // A point where other copper of the net joins the track stays where it is.
        auto junction = [&](Point p) {
            // Moving a point shared with another track would part the two, so a point within 0.02
            // mm of one of their points counts as joined. The layer is not compared, which at most
            // leaves a corner square.
            for (int o : tracesOfNet[track.net]) {
                if (o == k) continue;
                for (const auto& q : result.traces[o].points)
                    if (std::hypot(q.first - p.x, q.second - p.y) <= 0.02) return true;
            }
            // A via joins the track wherever the point lies on its copper: with a size of 0.6 mm,
            // up to 0.32 mm from its centre.
            for (int v : viasOfNet[track.net]) {
                const AIPcbMetrics::Board::Via& via = result.vias[v];
                if (std::hypot(via.x - p.x, via.y - p.y) <= via.size / 2 + 0.02) return true;
            }
            // For pads the point must lie at least 0.02 mm inside the box; one on the rim is left
            // to the contact test made with the chamfer below.
            for (const Copper& c : copper)
                if (c.kind == Copper::Box && c.net == net && p.x >= c.a.x + 0.02 && p.x <= c.b.x - 0.02 &&
                    p.y >= c.a.y + 0.02 && p.y <= c.b.y - 0.02)
                    return true;
            return false;
        };
        std::vector<Point> pts;
        for (const auto& q : track.points) pts.push_back({q.first, q.second});

        std::vector<Point> straight{pts.front()};
        for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
            const Point p = pts[i], q = straight.back(), r = pts[i + 1];
            const double ix = p.x - q.x, iy = p.y - q.y, ox = r.x - p.x, oy = r.y - p.y;
            // The cross product tells whether the point lies on the line, the dot product whether
            // the track goes on the same way. From (0,0) over (1,0) to (3,0) they are 0 and 2, so
            // the middle point goes. From (0,0) over (3,0) back to (1,0) the dot product is -6,
            // and the turning point stays.
            if (std::fabs(ix * oy - iy * ox) < 1e-9 && ix * ox + iy * oy > 0 && !junction(p)) continue;
            straight.push_back(p);
        }
        straight.push_back(pts.back());

        if (straight.size() > 2) {
            const double hw = track.width / 2;
            const double own = netRules[net].clearance;
            widest = std::max(widest, own);
            // One bit per layer, as in the copper's layerMask; the mask with 31 keeps the shift
            // within the 32 bits.
            const std::uint32_t bit = 1u << (track.layer & 31);
            std::vector<Point> cut{straight.front()};
            for (std::size_t i = 1; i + 1 < straight.size(); ++i) {
                // q is the last point already put out, so after a chamfer the incoming leg is
                // measured from that chamfer's end and two cuts on one leg cannot overlap.
                const Point p = straight[i], q = cut.back(), r = straight[i + 1];
                const Point in{p.x - q.x, p.y - q.y}, out{r.x - p.x, r.y - p.y};
                const double li = norm(in), lo = norm(out);
                // Right angles alone are cut: the cosine between the legs must be below 1e-6. The
                // length tests also keep the divisions by li and lo valid.
                if (!(li > 1e-6 && lo > 1e-6 && std::fabs(in.x * out.x + in.y * out.y) < 1e-6 * li * lo) ||
                    junction(p)) {
                    // Such a point is kept without being counted, so cornersSquare holds just the
                    // right angles that were tried and had no room.
                    cut.push_back(p);
                    continue;
                }
                bool done = false;
                // The largest chamfer is tried first and halved on failure. Legs of 3 mm and 1 mm
                // give 0.5, 0.25 and 0.125 mm, and then the corner stays square. Stopping at half
                // a leg leaves the other half for the next corner.
                for (double c = std::min({li / 2, lo / 2, 1.0}); c >= 0.1; c /= 2) {
                    const Point a{p.x - c * in.x / li, p.y - c * in.y / li};
                    const Point b{p.x + c * out.x / lo, p.y + c * out.y / lo};
                    // The box has to reach as far as the largest clearance from the track's edge,
                    // or copper that is too near would not be returned. With hw 0.1 and a widest
                    // clearance of 0.3 mm it is 0.401 mm.
                    const double reach = hw + widest + 1e-3;
                    allIndex.query(std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                                   std::max(a.y, b.y) + reach, near);
                    bool fails = false;
                    for (int idx : near) {
                        const Copper& o = allCopper[idx];
                        if (!(o.layerMask & bit)) continue;
                        // A pad of the net that only the corner met stays met.
                        if (o.net == net) {
                            const auto meets = [&](Point s, Point t) { return gapTo(o, s, t, hw, 0) <= 1e-9; };
                            // The cut removes the legs a-p and p-b and leaves q-a, a-b and b-r. A
                            // pad touched by the former and by none of the latter would lose its
                            // contact, so the chamfer is refused.
                            if (o.kind == Copper::Box && (meets(a, p) || meets(p, b)) && !meets(q, a) && !meets(a, b) &&
                                !meets(b, r)) {
                                fails = true;
                                break;
                            }
                            continue;
                        }
                        // Between two nets the larger clearance counts; copper without a net has
                        // no rule of its own and is measured with the track's.
                        const double cl = std::max(own, o.net >= 0 ? netRules[o.net].clearance : own);
                        if (segmentReach(o, a, b) - hw < cl - 1e-9) {
                            fails = true;
                            break;
                        }
                    }
                    // A refusal goes on to the next, halved size, not to the next corner.
                    if (fails || !chamferOnBoard(track.layer, a, b, hw, own)) continue;
                    cut.push_back(a);
                    cut.push_back(b);
                    // Entered with its half width as radius, so that corners handled after this
                    // one, on this track or another, keep clear of the new diagonal.
                    Copper seg;
                    seg.kind = Copper::Segment;
                    seg.net = net;
                    seg.layerMask = bit;
                    seg.a = a;
                    seg.b = b;
                    seg.radius = hw;
                    addToAllCopper(seg);
                    result.trackMm -= kChamferSaving * c;
                    ++cornersCut;
                    done = true;
                    break;
                }
                if (!done) {
                    cut.push_back(p);
                    ++cornersSquare;
                }
            }
            cut.push_back(straight.back());
            straight = std::move(cut);
        }
        // The points are written back even when no corner was cut, since folding the straight runs
        // may have shortened the list.
        track.points.clear();
        for (const Point& p : straight) track.points.emplace_back(p.x, p.y);
    }
}

// Builds the closing texts from counters and lists the run has filled. The corner counts and the
// shortened track length come from cutCorners, so that has to run before this. The summary is a
// reference into the result and grows through the method, which is why the last frame is sent at
// the very end.
void Router::writeFindings() {
    result.passes = passesRun;
    result.stopped = stopped;
    std::string& s = result.summary;
    s = "Routed " + std::to_string(result.routed) + " of " + std::to_string(result.connections) +
        " connection(s) on " + std::to_string(result.nets) + " net(s): " + AIText::fixed(result.trackMm, 0) +
        " mm of track, " + std::to_string(result.vias.size()) + " via(s), grid " + AIText::fixed(pitch, 2) + " mm, " +
        std::to_string(passesRun) + " pass(es).";
    // One flag covers both budgets: with an expansion limit set the run counts cells, otherwise it
    // goes by the clock.
    if (timedOut && options.expansionLimit > 0)
        s += " Stopped at the count budget (" + std::to_string(options.expansionLimit) + " cell expansions).";
    else if (timedOut)
        s += " Stopped at the time limit (" + AIText::fixed(timeLimit, 0) + " s).";
    if (stopped) s += " Stopped when asked.";
    // Left out when no right angle was tried, so a run without such corners does not report zeros.
    if (cornersCut + cornersSquare > 0)
        s += " Corners: " + std::to_string(cornersCut) + " cut to 45 degrees, " + std::to_string(cornersSquare) +
             " left square (no room for a chamfer).";
    if (!result.unrouted.empty())
        s += " " + std::to_string(result.unrouted.size()) + " left unrouted \u2014 named below; nothing was forced.";

    auto finding = [&](const std::string& text, const std::string& fix, const std::string& code) {
        AIBoardDefinition::Finding f;
        f.level = Severity::Warning;
        f.subject = "router";
        f.text = text;
        f.fix = fix;
        f.code = code;
        result.findings.push_back(std::move(f));
    };
    // Only the nets whose copper out holds a track narrower than their class: a net taken back
    // has none. A net necked to leave a pad (padNeck, fittedHalf) and not laid narrower as a
    // whole is named by its narrowest track.
    std::map<std::string, double> narrowest;
    // Keeps the smallest width per net: the first track sets it and the others can only lower it.
    for (const AIPcbMetrics::Board::Trace& t : result.traces) {
        auto [it, fresh] = narrowest.emplace(t.net, t.width);
        if (!fresh) it->second = std::min(it->second, t.width);
    }
    // Rules hold half widths and tracks full ones, hence the doubling: a class half width of 0.125
    // mm against a narrowest track of 0.2 mm gives 0.2 < 0.25, so the net is named. A net without
    // a track gives false.
    auto narrowerThan = [&](int net, double classHalf) {
        const auto it = narrowest.find(netNames[net]);
        return it != narrowest.end() && it->second < 2 * classHalf - 1e-9;
    };
    std::vector<Narrowed> necked;
    std::set<int> noted;
    // Nets that already have a note are left out of the necked list, so one net does not appear in
    // both.
    for (const Narrowed& n : narrowedNotes) noted.insert(n.net);
    for (int n = 0; n < static_cast<int>(netRules.size()) && n < static_cast<int>(netNames.size()); ++n)
        if (noted.count(n) == 0 && narrowerThan(n, netRules[n].halfWidth))
            necked.push_back({n, netRules[n].halfWidth,
                              netNames[n] + " at " + AIText::fixed(narrowest[netNames[n]], 2) +
                                  " mm where it leaves a pad (its class asks " +
                                  AIText::fixed(2 * netRules[n].halfWidth, 2) + " mm)"});
    // These are pointers into narrowedNotes and necked; neither list may change until the text
    // below is built.
    std::vector<const Narrowed*> notes;
    for (const std::vector<Narrowed>* list : {&narrowedNotes, &necked})
        for (const Narrowed& n : *list)
            if (narrowerThan(n.net, n.classHalf)) {
                notes.push_back(&n);
                result.narrowed.push_back(netNames[n.net]);
            }
    // Sorting puts equal names side by side, which unique needs to drop the repeats of a net with
    // several notes.
    std::sort(result.narrowed.begin(), result.narrowed.end());
    result.narrowed.erase(std::unique(result.narrowed.begin(), result.narrowed.end()), result.narrowed.end());
    if (!notes.empty()) {
        std::string text = std::to_string(notes.size()) +
                           " net(s) routed narrower than their class, because a pin could not be left at the class "
                           "width: ";
        // The text spells out at most six notes, while the count before them covers the whole
        // list.
        for (std::size_t i = 0; i < notes.size() && i < 6; ++i) text += (i ? "; " : "") + notes[i]->note;
        finding(text,
                "state the net's current; if it needs the full width, widen the track past the pins by hand or give "
                "it a pour",
                "router: narrowed to leave a pin");
    }
    if (!result.unrouted.empty()) {
        std::string text;
        // At most ten are spelled out: thirteen unrouted connections give ten texts and "; +3
        // more".
        for (std::size_t i = 0; i < result.unrouted.size() && i < 10; ++i)
            text += (i ? "; " : "") + result.unrouted[i].text;
        if (result.unrouted.size() > 10) text += "; +" + std::to_string(result.unrouted.size() - 10) + " more";
        finding(text, "give the crowded area more room, add a signal layer, or route those by hand", "router: unrouted");
    }
    // Off-board parts appear both in the summary and as a finding of their own, there with up to
    // twelve names.
    if (!offBoardParts.empty()) {
        s += " " + std::to_string(offBoardParts.size()) + " part(s) are off the board and were not routed to.";
        std::string text = std::to_string(offBoardParts.size()) +
                           " part(s) are off the board, so nothing was routed to their pads: ";
        for (std::size_t i = 0; i < offBoardParts.size() && i < 12; ++i) text += (i ? ", " : "") + offBoardParts[i];
        if (offBoardParts.size() > 12) text += ", +" + std::to_string(offBoardParts.size() - 12) + " more";
        finding(text, "place them on the board first \u2014 more room, the bottom side, or a larger board",
                "router: part off the board");
    }
    // Written to stderr only with the switch on; the average per search is guarded against a run
    // that made none.
    if (AIDebug::on("BV_ROUTE_DEBUG"))
        std::fprintf(stderr,
                     "[route] grid %.3f mm %dx%dx%d, profiles %zu (%.2f s), %lld searches, %lld expansions (%.0f per "
                     "search), %.2f s searching\n",
                     pitch, cols, rows, layerCount, profiles.size(), profileSeconds, static_cast<long long>(searches),
                     static_cast<long long>(expansions),
                     searches > 0 ? static_cast<double>(expansions) / static_cast<double>(searches) : 0.0,
                     searchSeconds);
    // Sent last because the text on off-board parts was still being added to the summary above.
    sendFrame("done", 1, s);
}

} // namespace AIPcbRouter::detail
