// A pair's working values, its exits from a pad pair and its centreline through the grid
// router: placeholder terminals and lanes, the attempts of both passes and the chaining of the
// router's pieces into runs.

#include "route/diff_pairs_detail.h"
#include "board/debug_switch.h"

#include "route/grid_router.h"

#include "board/geom_basic.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace AIPcbPairs::detail {

namespace {

// A point on an edge counts as outside. `exitsFor` asks this twice: with the grown footprint to
// rank its candidates, and with the bare footprint to tell whether an exit has left the part.
bool strictlyInside(Point p, double x0, double y0, double x1, double y1) {
    return p.first > x0 && p.first < x1 && p.second > y0 && p.second < y1;
}

} // namespace

// The board is copied into the work, but the definition and the rules are held by reference and
// must outlive it.
Work::Work(const AIPcbMetrics::Board& board_, const AIBoardDefinition::Definition& definition_,
           const AIPcbRules::Rules& rules_, const std::string& style_)
    : board(board_), definition(definition_), rules(rules_), style(style_) {
    // Reads the copied board, which the initialiser list has already filled. A net the board does
    // not list gets no entry, and `pointClear` and `clearOf` then fall back on the pair's own
    // clearance.
    clearances = clearanceMap(board, rules);
    debug = AIDebug::on("BV_PAIR_DEBUG");
}

// Collects a layer's copper on the first request and hands out the stored list afterwards. The
// reference stays valid while other layers are added, since a std::map does not move its elements.
// Copper added to `work.board` later does not reach a stored list, so the cache has to be cleared
// before such copper can count.
const std::vector<Copper>& layerCopper(Work& work, int layer) {
    auto it = work.copperCache.find(layer);
    if (it == work.copperCache.end()) it = work.copperCache.emplace(layer, copperOn(work.board, layer)).first;
    return it->second;
}

const Fence& layerFence(Work& work, int layer) {
    auto it = work.fenceCache.find(layer);
    if (it == work.fenceCache.end())
        it = work.fenceCache.emplace(layer, fenceFor(work.board, work.definition, work.rules.fab.edgeMm, layer)).first;
    return it->second;
}

// Top first, then the inner layers 1 to n - 2, then bottom: four copper layers give top, 1, 2,
// bottom, and one layer gives top alone. A count below 1 gives an empty list.
std::vector<int> boardLayerIds(const AIPcbMetrics::Board& board) {
    std::vector<int> ids;
    const int n = board.copperLayers;
    if (n < 1) return ids;
    ids.push_back(AIPcbMetrics::kTopLayer);
    for (int i = 1; i <= n - 2; ++i) ids.push_back(i);
    if (n > 1) ids.push_back(AIPcbMetrics::kBottomLayer);
    return ids;
}

Values valuesFor(const Pair& pair, const AIPcbRules::Rules& rules) {
    Values v;
    // How far each half's centreline runs from the pair's centreline: width 0.2 and gap 0.2 give
    // 0.2.
    v.halfPitch = (pair.width + pair.gap) / 2;
    // Only the P net's class is asked, so its clearance stands for both halves; the fab's spacing
    // is the floor.
    v.clearance = std::max(rules.classFor(pair.p).clearanceMm, rules.fab.spaceMm);
    // The width of the one track that stands for the pair in the grid search. Width 0.2, gap 0.2
    // and no spacing make 0.6 of tracks and gap, and 0.66296 with the extra terms. `spacing`
    // counts twice, once for each side.
    v.centreWidth = 2 * pair.width + pair.gap + 0.03 + 0.1648 * v.halfPitch + 2 * pair.spacing;
    // The class sizes raised to what the fab can drill, as the grid router makes its vias.
    v.viaSize = rules.viaDiameterFor(pair.p);
    v.viaDrill = rules.viaDrillFor(pair.p);
    // The centre distance at which two vias keep both rules, copper to copper and hole to hole.
    // Size 0.6, clearance 0.2, drill 0.3 and hole gap 0.25 give max(0.8, 0.55) = 0.8.
    v.viaPitch = std::max(v.viaSize + v.clearance, v.viaDrill + rules.fab.holeGapMm);
    v.halfTrack = pair.width / 2;
    return v;
}

// A negative `otherPart` means both pads sit on `part`. The indices are used unchecked, so they
// must be valid for the board.
End endOf(const AIPcbMetrics::Board& board, int part, int pPad, int otherPart, int nPad) {
    End e;
    e.part = part;
    e.pPad = pPad;
    e.nPad = nPad;
    e.otherPart = otherPart;
    const AIPcbMetrics::Part& pp = board.parts[part];
    const AIPcbMetrics::Part& np = board.parts[otherPart >= 0 ? otherPart : part];
    e.cp = AIPcbMetrics::padCentre(pp, pp.pads[pPad]);
    e.cn = AIPcbMetrics::padCentre(np, np.pads[nPad]);
    e.mid = scale(add(e.cp, e.cn), 0.5);
    return e;
}

// Copper of the pair's own nets is not exempt, so a point too close to the pair's own pads fails
// as well.
bool pointClear(const Work& work, Point c, const std::vector<Copper>& copper) {
    const double h = work.v.centreWidth / 2;
    const AIGeom::Bounds square{c.first - h, c.second - h, c.first + h, c.second + h};
    // The router's rule: an outline ring counts only with three points or more.
    if (work.definition.outline.size() >= 3) {
        const Point corners[4] = {{square.minX, square.minY}, {square.maxX, square.minY}, {square.maxX, square.maxY},
                                  {square.minX, square.maxY}};
        for (const Point& k : corners)
            if (!AIBoardDefinition::contains(work.definition, {k.first, k.second})) return false;
    }
    for (const Copper& item : copper) {
        auto found = work.clearances.find(item.net);
        const double need =
            std::max(work.v.clearance, found == work.clearances.end() ? work.v.clearance : found->second) - 1e-6;
        double d;
        if (item.segment) {
            d = segBox(item.a, item.b, square) - item.halfWidth;
        } else {
            // The gap between two boxes, taken axis by axis and 0 on an axis where they overlap. A
            // square from 0 to 1 and a box that starts at (1.3, 1.4) are 0.3 and 0.4 apart, so d
            // is 0.5.
            const double dx = std::max({0.0, square.minX - item.b.first, item.a.first - square.maxX});
            const double dy = std::max({0.0, square.minY - item.b.second, item.a.second - square.maxY});
            d = std::hypot(dx, dy);
        }
        if (d < need) return false;
    }
    return true;
}

// Gives at least one exit, best first. A tight exit straight out between the pads is returned
// alone when its point is clear. Otherwise points around the pads are ranked, and up to three are
// kept for which both pads can be reached by a short fan. If no fan works, one unproven exit is
// returned so that the search can still be tried.
std::vector<Exit> exitsFor(Work& work, const End& e, Point toward, const std::vector<Copper>& copper, int layer) {
    const Values& v = work.v;
    const AIPcbMetrics::Part& part = work.partOf(e);
    double x0 = part.minX, y0 = part.minY, x1 = part.maxX, y1 = part.maxY;
    Point centre{part.x, part.y};
    if (e.otherPart >= 0) {
        const AIPcbMetrics::Part& other = work.board.parts[e.otherPart];
        x0 = std::min(x0, other.minX);
        y0 = std::min(y0, other.minY);
        x1 = std::max(x1, other.maxX);
        y1 = std::max(y1, other.maxY);
        // A pair whose pads sit on two parts is treated as leaving one body: the box around both,
        // with its centre halfway between them.
        centre = {(part.x + other.x) / 2, (part.y + other.y) / 2};
    }
    const double l = dist(e.cp, e.cn);
    // A unit vector at right angles to the line between the pads. The floor on l keeps the
    // division finite when both pad centres coincide.
    Point u = scale({e.cn.second - e.cp.second, e.cp.first - e.cn.first}, 1 / std::max(l, 1e-12));
    const double o = dot(u, sub(e.mid, centre));
    // Points the exit away from the part's centre. When the pads lie within 0.1 of the centre
    // along u, the part gives no clear outward side and the target decides. With P at (0, 1), N at
    // (1, 1) and the centre at (0.5, 0), u starts as (0, -1), o is -1, and u is flipped to (0, 1).
    if ((std::fabs(o) > 0.1 ? o : dot(u, sub(toward, e.mid))) < 0) u = scale(u, -1);

    double padReach = 0;
    for (int k = 0; k < 2; ++k) {
        const AIGeom::Bounds b = k == 0 ? padBoxOf(part, work.pPadOf(e)) : padBoxOf(work.nPartOf(e), work.nPadOf(e));
        const Point corners[4] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
        // The farthest that a corner of either pad box reaches along u, so that the exit starts
        // beyond both pads even when their sizes differ.
        for (const Point& c : corners) padReach = std::max(padReach, dot(u, sub(c, e.mid)));
    }
    // How far each half must shift sideways between its pad and the pair's pitch. Pads 0.5 apart
    // with a half pitch of 0.2 give 0.05.
    const double mismatch = std::fabs(l / 2 - v.halfPitch);
    const double reach = padReach + mismatch + v.halfPitch + v.halfTrack + v.clearance;
    const double stub = v.clearance + v.halfTrack;

    Exit straight;
    straight.dir = u;
    straight.base = add(e.mid, scale(u, reach));
    straight.at = add(straight.base, scale(u, v.halfPitch));
    straight.stub = stub;
    straight.loose = false;
    straight.proven = true;
    // Pads that need a sideways shift of more than 1.0 a half go to the candidate search even if
    // this point is clear.
    if (mismatch <= 1.0 && pointClear(work, straight.at, copper)) return {straight};

    struct Cand {
        int inFootprint = 0;
        double score = 0;
        Point point;
    };
    const Point a = scale(sub(e.cp, e.cn), 1 / std::max(l, 1e-9));
    const double grow = v.centreWidth / 2;
    const bool throughHole = work.pPadOf(e).throughHole;
    std::vector<Cand> cands;
    // Rings of radius 0.5 to 8 in steps of 0.25, each with 48 points 7.5 degrees apart.
    for (int ri = 0; ri <= 30; ++ri) {
        const double r = 0.5 + 0.25 * ri;
        for (int k = 0; k < 48; ++k) {
            const double angle = k * AIGeom::kPi / 24;
            const Point w{std::cos(angle), std::sin(angle)};
            // w and a are unit vectors, so this is the sine of the angle between them. At 0.85
            // only directions within about 32 degrees of square to the pad line remain, on either
            // side of it.
            if (std::fabs(w.first * a.second - w.second * a.first) < 0.85) continue;
            const Point c = add(e.mid, scale(w, r));
            if (!pointClear(work, c, copper)) continue;
            Cand cand;
            // Points in the footprint, grown by half the centre width so that the whole square
            // stays out, are ranked behind those outside. Through-hole pads get no such ranking.
            cand.inFootprint = strictlyInside(c, x0 - grow, y0 - grow, x1 + grow, y1 + grow) && !throughHole ? 1 : 0;
            cand.score = dist(c, e.cp) + dist(c, e.cn) + dist(c, toward);
            cand.point = c;
            cands.push_back(cand);
        }
    }
    // A stable sort keeps ties in ring and angle order, so the same board gives the same exits.
    std::stable_sort(cands.begin(), cands.end(), [](const Cand& p, const Cand& q) {
        if (p.inFootprint != q.inFootprint) return p.inFootprint < q.inFootprint;
        return p.score < q.score;
    });
    Exit fallback;
    fallback.dir = u;
    fallback.base = fallback.at = e.mid;
    fallback.stub = stub;
    fallback.loose = true;
    fallback.proven = false;
    if (cands.empty()) return {fallback};
    // The best-ranked point still serves as the fallback, marked unproven because no fan to it has
    // been found.
    fallback.base = fallback.at = cands.front().point;

    const Fence& fence = layerFence(work, layer);
    const std::vector<AIGeom::Bounds> pBox = {padBoxOf(part, work.pPadOf(e))};
    const std::vector<AIGeom::Bounds> nBox = {padBoxOf(work.nPartOf(e), work.nPadOf(e))};
    std::vector<Exit> accepted;
    bool anyOutside = false;
    // Each try may check many knee paths against all the copper, so only the 60 best candidates
    // are tried.
    const std::size_t tries = std::min<std::size_t>(60, cands.size());
    for (std::size_t i = 0; i < tries; ++i) {
        const Point c = cands[i].point;
        const Point d = sub(c, e.mid);
        const Point dir = scale(d, 1 / std::max(std::hypot(d.first, d.second), 1e-9));
        // Positive when P lies to the left of the exit direction. It puts P's start on the side of
        // P's pad, so that the two fans need not cross. For dir (0, 1) and a = (-1, 0), s is 1, m
        // is (-1, 0), and P starts on the left.
        const double s = dir.first * a.second - dir.second * a.first >= 0 ? 1 : -1;
        const Point m{-dir.second, dir.first};
        const Point pStart = add(c, scale(m, s * v.halfPitch));
        const Point nStart = sub(c, scale(m, s * v.halfPitch));
        const Polyline pFan = kneePath(e.cp, pStart, v.halfTrack, work.pair.p, v.clearance, copper, pBox,
                                       work.clearances, &fence);
        if (pFan.empty()) continue;
        // The P fan is added to the copper first, so the N fan must keep clear of it too. N is
        // therefore tried only after P has succeeded.
        const Polyline nFan = kneePath(e.cn, nStart, v.halfTrack, work.pair.n, v.clearance,
                                       withLine(copper, pFan, work.pair.p, v.halfTrack), nBox, work.clearances, &fence);
        if (nFan.empty()) continue;
        bool near = false;
        // Exits less than 1.5 apart would give the centreline search nearly the same start, so the
        // later one is dropped.
        for (const Exit& x : accepted)
            if (dist(x.base, c) < 1.5) near = true;
        if (near) continue;
        Exit x;
        x.dir = dir;
        x.base = c;
        x.at = add(c, scale(dir, v.halfPitch));
        x.stub = stub;
        x.loose = true;
        x.proven = true;
        const bool outside = !strictlyInside(c, x0, y0, x1, y1);
        // The first two exits are taken wherever they lie. A third is taken only when it is the
        // first outside the footprint, so two inside exits make the loop go on looking for an
        // outside one.
        if (accepted.size() < 2 || (outside && !anyOutside)) {
            accepted.push_back(x);
            anyOutside = anyOutside || outside;
        }
        if (accepted.size() >= 3 || (accepted.size() == 2 && anyOutside)) break;
    }
    if (accepted.empty()) return {fallback};
    return accepted;
}

namespace {

// A part with one square pad that fills its whole box, centred on `at`.
AIPcbMetrics::Part placeholder(const std::string& ref, int layer, Point at, double size, const std::string& net) {
    AIPcbMetrics::Part part;
    part.ref = ref;
    part.layer = layer;
    part.x = at.first;
    part.y = at.second;
    part.rotation = 0;
    part.minX = at.first - size / 2;
    part.minY = at.second - size / 2;
    part.maxX = at.first + size / 2;
    part.maxY = at.second + size / 2;
    AIPcbMetrics::Pad pad;
    pad.name = "1";
    pad.net = net;
    pad.width = size;
    pad.height = size;
    part.pads.push_back(pad);
    return part;
}

void addTerminal(AIPcbMetrics::Board& board, const Exit& exit, const std::string& ref, int layer, double size,
                 const std::string& net) {
    board.parts.push_back(placeholder(ref, layer, exit.at, size, net));
}

// Two pads either side of a tight exit: the centreline must leave along its direction.
void addLanes(AIPcbMetrics::Board& board, const Exit& exit, const std::string& name, int layer, const Values& v) {
    if (exit.loose) return;
    // Leaves clearance + 0.25 between the terminal's edge and each lane pad. A centre width of
    // 0.66 and a clearance of 0.2 give d = 1.11, which leaves 0.45 free on each side.
    const double d = v.centreWidth + v.clearance + 0.25;
    const Point side{-exit.dir.second, exit.dir.first};
    board.parts.push_back(placeholder(name + "+", layer, add(exit.at, scale(side, d)), v.centreWidth, "~lane"));
    board.parts.push_back(placeholder(name + "-", layer, sub(exit.at, scale(side, d)), v.centreWidth, "~lane"));
}

} // namespace

// Routes the pair as one wide track on a pseudo-net, between a placeholder pad at each exit. The
// pads, net and class go into copies of the board and rules, so the work's own stay as they are.
// The result comes back through `readCentreline`.
Centreline tryCentreline(const Work& work, const Exit& a, const Exit& b, bool vias) {
    // Stops before a search with nothing left to spend, so the limit set below is at least 1.
    if (work.searchCells > 0 && work.expanded >= work.searchCells) {
        Centreline out;
        out.exitA = a;
        out.exitB = b;
        out.reason = "the count for its centreline's search ran out";
        return out;
    }
    const Values& v = work.v;
    const std::string pseudo = "~pair~" + work.pair.p;
    AIPcbMetrics::Board scratch = work.board;
    addTerminal(scratch, a, "~" + work.partOf(work.a).ref, work.layerA, v.centreWidth, pseudo);
    addTerminal(scratch, b, "~" + work.partOf(work.b).ref, work.layerB, v.centreWidth, pseudo);
    addLanes(scratch, a, "~laneA", work.layerA, v);
    addLanes(scratch, b, "~laneB", work.layerB, v);
    AIPcbMetrics::Board::Net net;
    net.name = pseudo;
    net.kind = "signal";
    scratch.nets.push_back(net);

    AIPcbRules::Rules rules = work.rules;
    AIPcbRules::NetClass cls = rules.classFor(work.pair.p);
    cls.name = "~pair";
    cls.trackMm = v.centreWidth;
    // One via as wide as the pair's two vias side by side: pitch 0.8 plus size 0.6 gives 1.4.
    cls.viaMm = v.viaPitch + v.viaSize;
    rules.classes.push_back(cls);
    rules.assignments[pseudo] = "~pair";

    AIPcbRouter::Options options;
    options.nets = {pseudo};
    options.gridMm = 0;
    options.passes = 6;
    // The high cost only discourages vias; `readCentreline` still turns down a line that has one
    // when `vias` is false.
    options.viaCost = vias ? 40 : 1e6;
    if (work.searchCells > 0)
        options.expansionLimit = work.searchCells - work.expanded;
    else
        options.timeLimitS = work.searchS;
    options.deadline = work.deadline;
    options.routePlaneNets = false;
    options.joinPours = false;
    options.narrowerProfiles = false;
    options.holdWalls = false; // the pseudo-net's lines are read here only, as the grid's
    options.routeStyle = work.style;
    options.turnCost = 1.5;
    options.hasRegion = false;
    options.engine = "grid";
    const AIPcbRouter::Result routed = AIPcbRouter::route(scratch, work.definition, rules, options, work.progress);
    // Added before the result is judged, so failed attempts use up the shared count too.
    work.expanded += routed.expanded;
    return readCentreline(work, routed, a, b, vias);
}

Centreline readCentreline(const Work& work, const AIPcbRouter::Result& r, const Exit& a, const Exit& b, bool vias) {
    const Values& v = work.v;
    const std::string pseudo = "~pair~" + work.pair.p;
    Centreline out;
    out.exitA = a;
    out.exitB = b;
    struct Piece {
        Polyline points;
        int layer = 0;
    };
    std::vector<Piece> pieces;
    for (const AIPcbMetrics::Board::Trace& t : r.traces) {
        if (t.net != pseudo) continue;
        // Both halves must fit within the track, so a narrowed one is of no use.
        if (t.width < v.centreWidth - 1e-6) {
            out.reason = "its centreline was laid narrower than the pair";
            return out;
        }
        Piece piece;
        piece.layer = t.layer;
        // Repeated points would make segments of no length and so no direction for the later
        // offsets. A piece left with one point is dropped.
        for (const Point& p : t.points)
            if (piece.points.empty() || dist(p, piece.points.back()) >= 1e-6) piece.points.push_back(p);
        if (piece.points.size() >= 2) pieces.push_back(std::move(piece));
    }
    if (r.routed < r.connections || pieces.empty()) {
        out.reason = "no way for both halves side by side (" +
                     (r.unrouted.empty() ? std::string("the centreline did not join") : r.unrouted.front().text) + ")";
        return out;
    }
    if (!vias) {
        bool via = false;
        for (const AIPcbMetrics::Board::Via& x : r.vias) via = via || x.net == pseudo;
        if (pieces.size() != 1 || via) {
            out.reason = "its centreline needs a layer change";
            return out;
        }
    }
    // Puts the pieces in order from exit A to exit B, since they may come in any order and
    // direction. The first may start anywhere within a centre width of the exit, as its terminal
    // pad is that wide.
    Point current = a.at;
    double tolerance = v.centreWidth;
    std::vector<char> used(pieces.size(), 0);
    for (std::size_t round = 0; round < pieces.size(); ++round) {
        int chosen = -1;
        bool reversed = false;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (used[i]) continue;
            const double d1 = dist(current, pieces[i].points.front());
            const double d2 = dist(current, pieces[i].points.back());
            // The tolerance shrinks to the best distance found so far, so the piece with the
            // nearest end wins. On a tie between a piece's two ends, its last point is taken and
            // the piece is reversed.
            if (d2 <= std::min(tolerance, d1)) {
                chosen = static_cast<int>(i);
                reversed = true;
                tolerance = d2;
            } else if (d1 <= tolerance) {
                chosen = static_cast<int>(i);
                reversed = false;
                tolerance = d1;
            }
        }
        if (chosen < 0) {
            out.reason = "its centreline's pieces do not chain from end to end";
            return out;
        }
        used[chosen] = 1;
        Polyline pts = pieces[chosen].points;
        if (reversed) std::reverse(pts.begin(), pts.end());
        // A change of layer starts a new run, and the via belongs at that joint. Pieces on the
        // same layer are merged without the first point, which repeats the end of the run.
        if (out.runs.empty() || out.layers.back() != pieces[chosen].layer) {
            out.runs.push_back(pts);
            out.layers.push_back(pieces[chosen].layer);
        } else {
            out.runs.back().insert(out.runs.back().end(), pts.begin() + 1, pts.end());
        }
        current = out.runs.back().back();
        // After the first piece, ends must meet almost exactly. A piece that fits nowhere fails
        // the whole centreline, as every piece has to be used.
        tolerance = 0.001;
    }
    if (dist(current, b.at) > v.centreWidth || out.layers.front() != work.layerA || out.layers.back() != work.layerB) {
        out.reason = "its centreline does not run from end to end on its pins' layers";
        out.runs.clear();
        out.layers.clear();
        return out;
    }
    out.ok = true;
    return out;
}

Centreline findCentreline(const Work& work, const std::vector<Exit>& exitsA, const std::vector<Exit>& exitsB,
                          bool& ran) {
    // Pairs of indices into the two exit lists, from the best-ranked exits to the third ones. An
    // end with a single exit leaves only the entries that hold 0 for it.
    static const int kChoices[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 0}, {0, 2}};
    ran = false;
    Centreline held;
    bool holding = false;
    for (int pass = 0; pass < 2; ++pass) {
        const bool vias = pass == 1;
        // Without vias the line stays on one layer, so this pass needs a layer both ends share. It
        // comes first, so a line without a layer change is preferred.
        if (!vias && !work.shareLayer) continue;
        if (vias && work.board.copperLayers < 2) continue;
        for (const auto& choice : kChoices) {
            if (choice[0] >= static_cast<int>(exitsA.size()) || choice[1] >= static_cast<int>(exitsB.size())) continue;
            ran = true;
            Centreline c = tryCentreline(work, exitsA[choice[0]], exitsB[choice[1]], vias);
            if (c.ok) return c;
            // Keeps the reason to report: the first failure of the pass without vias, replaced by
            // each failure of the pass with vias. When both passes fail, the last attempt's reason
            // is returned.
            if (!holding || vias) {
                held = std::move(c);
                holding = true;
            }
        }
    }
    return held;
}

} // namespace AIPcbPairs::detail
