// Copper take-up: fresh clearing, stranded and failing copper, strand costs, held parts and
// antenna areas, on one flood over the per-net copper index.

#include <algorithm>
#include <cmath>
#include <map>

#include "board/geom_basic.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "layout/via_plan.h"

namespace AIPcbLayout {

namespace detail {

// Adds the straight lengths between neighbouring points. The test i + 1 < size() keeps the
// unsigned count from wrapping on an empty list, so zero or one point gives 0.
double polylineMm(const std::vector<AIPcbMetrics::Point>& points) {
    double sum = 0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        sum += std::hypot(points[i + 1].first - points[i].first, points[i + 1].second - points[i].second);
    return sum;
}

// Leaves `nets` sorted, without repeats and without the empty name, whatever it held before.
// `more` must be a different vector, because the loop reads it while `nets` grows.
void mergeNets(std::vector<std::string>& nets, const std::vector<std::string>& more) {
    for (const auto& n : more)
        if (!n.empty()) nets.push_back(n);
    nets.erase(std::remove(nets.begin(), nets.end(), std::string()), nets.end());
    std::sort(nets.begin(), nets.end());
    nets.erase(std::unique(nets.begin(), nets.end()), nets.end());
}

namespace {

// A null set keeps nothing, and a negative id is never kept even if the set holds it. That matters
// for the pieces takeOutMarked lays back, which all carry id -1.
bool kept(const std::set<int>* ids, int id) { return ids != nullptr && id >= 0 && ids->count(id) != 0; }

// How far the via's copper reaches from its centre on any layer (a stack may size it by layer).
double reachOf(const AIPcbMetrics::Board::Via& via) { return AIPcbMetrics::viaLargest(via) / 2; }

// Least distance from a piece to a box; 0 when it crosses or lies in it.
double segBoxDistance(const Seg& s, const std::array<double, 4>& box) {
    // Slab clip of a + t (b - a), t in [0, 1].
    double t0 = 0, t1 = 1;
    // The box is ordered min x, min y, max x, max y, so box[k] and box[k + 2] are the low and high
    // side on axis k. Each axis narrows the span t0..t1 of the piece that lies between its two
    // sides; a span that empties means no crossing.
    const double d[2] = {s.b.x - s.a.x, s.b.y - s.a.y};
    const double o[2] = {s.a.x, s.a.y};
    bool meets = true;
    for (int k = 0; k < 2 && meets; ++k) {
        const double lo = box[k], hi = box[k + 2];
        // A piece that does not change along this axis cannot be divided by its step, so it either
        // lies between the two sides for its whole length or misses the box.
        if (std::fabs(d[k]) < 1e-12) {
            if (o[k] < lo || o[k] > hi) meets = false;
        } else {
            double a = (lo - o[k]) / d[k], b = (hi - o[k]) / d[k];
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            if (t0 > t1) meets = false;
        }
    }
    if (meets) return 0;
    double best = std::min(boxDistance(box, s.a.x, s.a.y), boxDistance(box, s.b.x, s.b.y));
    const double cx[4] = {box[0], box[2], box[2], box[0]}, cy[4] = {box[1], box[1], box[3], box[3]};
    // The ends alone are not enough when a piece passes a corner. For the box 0,0 to 2,2 and a
    // piece from (4,1) to (1,4), both ends are 2 away, but the corner (2,2) is about 0.71 from the
    // piece.
    for (int k = 0; k < 4; ++k) best = std::min(best, AIGeom::pointSegment(cx[k], cy[k], s.a.x, s.a.y, s.b.x, s.b.y));
    return best;
}

// Working state of one run. The first passes mark copper and queue it in `work`; flood() then
// walks the queue and marks what lost its hold. Marks are only ever set here, never cleared, so
// the run ends once no new copper is marked.
struct Flood {
    const CopperIndex& index;
    const AIPcbRules::Rules& rules;
    const StrandInput& input;
    StrandMarks& marks;
    // Callers test the mark before they call markSeg or markVia, so an item enters the queue at
    // most once.
    std::vector<std::pair<bool, std::size_t>> work; // (is a via, position)
    std::vector<std::size_t> near;

    const std::vector<AIPcbMetrics::Board::Via>& vias() const { return index.board->vias; }

    // Copper that fails finiteCopper is neither marked nor queued, so it stays on the board and
    // its coordinates do not reach the searches that start from the queue.
    void markSeg(std::size_t s) {
        if (!finiteCopper(index.segs[s])) return;
        marks.segs[s] = 1;
        work.push_back({false, s});
    }
    void markVia(std::size_t v) {
        if (!finiteCopper(vias()[v])) return;
        marks.vias[v] = 1;
        work.push_back({true, v});
    }
    bool holds(std::size_t s, bool strict, double x, double y) const {
        return input.indexed ? touches(index, marks, s, strict, x, y) : touchesLinear(index, marks, s, strict, x, y);
    }
    // A piece stays only while both of its ends are held. The marks are passed along, so the
    // answer for the same piece can change as the run goes on.
    bool bothHeld(std::size_t s, bool strict) const {
        const Seg& g = index.segs[s];
        return holds(s, strict, g.a.x, g.a.y) && holds(s, strict, g.b.x, g.b.y);
    }
    // Pieces of the net (or of the board when `net` is null) that may lie within `grow` of the
    // box, ascending.
    const std::vector<std::size_t>& candidates(const std::string* net, double x0, double y0, double x1, double y1,
                                               double grow) {
        // The result is a superset that callers must filter. The indexed path ignores `net` and
        // returns neighbours of any net, while the linear path ignores the box. The reference may
        // be to the shared `near` buffer, which the next call here or to padsNear refills, so
        // finish with it or copy it first.
        if (input.indexed) {
            segsNear(index, x0 - grow, y0 - grow, x1 + grow, y1 + grow, near);
            return near;
        }
        if (net != nullptr) return CopperIndex::of(index.segsByNet, *net);
        near.resize(index.segs.size());
        for (std::size_t i = 0; i < near.size(); ++i) near[i] = i;
        return near;
    }

    // The board's vias whose boxes may meet the box, ascending: through the via grid, else all.
    std::vector<std::size_t> viasNear(const AIGeom::Bounds& box) const {
        std::vector<std::size_t> out;
        if (input.indexed) {
            index.viaGrid.near(box.minX, box.minY, box.maxX, box.maxY, out);
            return out;
        }
        out.resize(vias().size());
        for (std::size_t v = 0; v < out.size(); ++v) out[v] = v;
        return out;
    }

    // Takes the copper that ended on a pad at its old place. A piece goes when either end lies
    // within 0.01 mm of the old pad box, even if something else also holds that end; copper that
    // only passes over the pad with its middle is left.
    void oldPads() {
        if (input.oldPads == nullptr) return;
        for (const PadCopper& pad : *input.oldPads) {
            if (pad.net.empty()) continue;
            // The extra 1e-9 keeps an end at exactly 0.01 mm from being lost to rounding in the
            // grid search; the exact test follows below.
            const auto& list = candidates(&pad.net, pad.box[0], pad.box[1], pad.box[2], pad.box[3], 0.01 + 1e-9);
            const std::vector<std::size_t> segs(list.begin(), list.end());
            for (const std::size_t s : segs) {
                const Seg& g = index.segs[s];
                if (marks.segs[s] || *g.net != pad.net) continue;
                if (!pad.through && g.layer != pad.layer) continue;
                if (boxDistance(pad.box, g.a.x, g.a.y) <= 0.01 || boxDistance(pad.box, g.b.x, g.b.y) <= 0.01) markSeg(s);
            }
            for (const std::size_t v : CopperIndex::of(index.viasByNet, pad.net))
                if (!marks.vias[v] && boxDistance(pad.box, vias()[v].x, vias()[v].y) <= 0.01) markVia(v);
        }
    }

    // Takes copper of other nets that is too close to a pad at its new place. Copper of the pad's
    // own net may touch it and is skipped, but a pad without a net is foreign to everything,
    // including copper without a net.
    void newPads() {
        if (input.newPads == nullptr) return;
        double widestClearance = 0;
        for (const auto& c : rules.classes) widestClearance = std::max(widestClearance, c.clearanceMm);
        // The class used for an unnamed net is asked for separately, so that the search radius
        // covers its clearance even if it is not in the list of classes.
        widestClearance = std::max(widestClearance, rules.classFor("").clearanceMm);
        for (const PadCopper& pad : *input.newPads) {
            const double padClear = std::max(rules.classFor(pad.net).clearanceMm, rules.fab.spaceMm);
            const double grow = index.widestHalf + std::max(widestClearance, padClear) + 1e-6;
            const auto& list = candidates(nullptr, pad.box[0], pad.box[1], pad.box[2], pad.box[3], grow);
            const std::vector<std::size_t> segs(list.begin(), list.end());
            for (const std::size_t s : segs) {
                const Seg& g = index.segs[s];
                if (marks.segs[s]) continue;
                if (!pad.net.empty() && *g.net == pad.net) continue;
                if (!pad.through && g.layer != pad.layer) continue;
                // The larger of the two nets' clearances applies, and never less than the fab's
                // spacing, which is already in padClear.
                const double c = std::max(rules.classFor(*g.net).clearanceMm, padClear);
                // Distance is measured to the centre line, so half the width is added. With a half
                // width of 0.1 and a clearance of 0.2, a piece 0.29 from the box is taken and one
                // at 0.3 stays; the 1e-6 keeps rounding from failing copper laid exactly at the
                // limit.
                if (segBoxDistance(g, pad.box) < g.halfWidth + c - 1e-6) markSeg(s);
            }
            AIGeom::Bounds reach; // the pad's box grown by the widest clearance a via may ask
            const double viaGrow = std::max(widestClearance, padClear) + 1e-6;
            reach.grow(pad.box[0] - viaGrow, pad.box[1] - viaGrow);
            reach.grow(pad.box[2] + viaGrow, pad.box[3] + viaGrow);
            // This search box leaves out the via's own radius because viasNear matches the boxes
            // of vias rather than their centres. The exact test below adds the radius through
            // reachOf.
            for (const std::size_t v : viasNear(reach)) {
                const auto& via = vias()[v];
                if (marks.vias[v]) continue;
                if (!pad.net.empty() && via.net == pad.net) continue;
                if (!pad.through && !inSpan(via, pad.layer)) continue;
                const double c = std::max(rules.classFor(via.net).clearanceMm, padClear);
                if (boxDistance(pad.box, via.x, via.y) < reachOf(via) + c - 1e-6) markVia(v);
            }
        }
    }

    // Copper the rule areas of moved parts now bar, whatever its net: pieces on the layer of an
    // area that bars tracks, vias through the layer of one that bars them.
    void movedAreas() {
        // The ring's bounding box only narrows the search; entersArea decides on the true outline.
        // Pieces are searched with the widest half width added, since a track can enter with its
        // edge while its centre line stays outside.
        for (const AIPcbMetrics::Board::Keepout* area : input.areas) {
            AIGeom::Bounds box;
            for (const AIPcbMetrics::Point& p : area->ring) box.grow(p.first, p.second);
            const auto& list = candidates(nullptr, box.minX, box.minY, box.maxX, box.maxY, index.widestHalf + 1e-9);
            const std::vector<std::size_t> segs(list.begin(), list.end());
            for (const std::size_t s : segs) {
                const Seg& g = index.segs[s];
                if (!marks.segs[s] && AIPcbMetrics::barsTrack(*area, g.layer) &&
                    AIPcbMetrics::entersArea(*area, {g.a.x, g.a.y}, {g.b.x, g.b.y}, g.halfWidth))
                    markSeg(s);
            }
            for (const std::size_t v : viasNear(box)) {
                const auto& via = vias()[v];
                // A via is tested as a piece of zero length whose half width is its reach, so the
                // same area test serves both kinds of copper.
                if (!marks.vias[v] && AIPcbMetrics::barsVia(*area, via.fromLayer, via.toLayer) &&
                    AIPcbMetrics::entersArea(*area, {via.x, via.y}, {via.x, via.y}, reachOf(via)))
                    markVia(v);
            }
        }
    }

    // Pads of the via's net that may reach its centre.
    std::vector<const PadCopper*> padsNear(const AIPcbMetrics::Board::Via& via) {
        std::vector<const PadCopper*> out;
        if (input.indexed) {
            // Gathers pads around the via from the pad grid and compares nets itself, as the grid
            // holds all nets. It overwrites `near`, so a list obtained from candidates() must not
            // be in use across this call.
            const double r = reachOf(via) + 1e-5;
            index.padGrid.near(via.x - r, via.y - r, via.x + r, via.y + r, near);
            for (const std::size_t k : near)
                if (index.pads[k]->net == via.net) out.push_back(index.pads[k]);
            return out;
        }
        for (const PadCopper& pad : CopperIndex::of(index.padsByNet, via.net)) out.push_back(&pad);
        return out;
    }

    // Tells whether a pad really holds the via. Pads of parts listed in marks.moving do not count:
    // strandCosts uses this to judge a part as gone while its pads are still in the index.
    bool padCounts(const PadCopper& pad, const AIPcbMetrics::Board::Via& via) const {
        if (marks.moving.count(pad.part) != 0) return false;
        if (!pad.through && !inSpan(via, pad.layer)) return false;
        // A pad on one layer is tested against the via's size on that layer, because a stack may
        // be narrower there than its largest ring. A through pad is tested against the largest.
        return padJoins(pad, via.x, via.y, pad.through ? reachOf(via) : AIPcbMetrics::viaSize(via, pad.layer) / 2);
    }
    // The via's copper is joined to the piece's on the piece's layer.
    static bool viaMeets(const AIPcbMetrics::Board::Via& via, const Seg& g) {
        return inSpan(via, g.layer) && viaJoins(via, g.layer, segCopper(g));
    }
    // The end cap of one piece is joined to the other piece.
    static bool endsMeet(const Seg& g, const Seg& o) {
        // Tests the caps of both pieces, so a T joint counts in either direction: the end of one
        // piece may land on the middle of the other. Two pieces that cross with no end at the
        // crossing are not joined by this test.
        const AIGeom::Shape gs = segCopper(g), os = segCopper(o);
        return AIGeom::joined(AIGeom::circle(g.a, g.halfWidth), os) ||
               AIGeom::joined(AIGeom::circle(g.b, g.halfWidth), os) ||
               AIGeom::joined(AIGeom::circle(o.a, o.halfWidth), gs) ||
               AIGeom::joined(AIGeom::circle(o.b, o.halfWidth), gs);
    }

    // Marks copper that leads nowhere even though nothing near it was taken. It runs once, pieces
    // before vias, so the vias are judged without the pieces just marked; whatever comes loose as
    // a result is left to flood().
    void dangling() {
        if (!input.dangling || !index.padsComplete) return;
        // Nets with copper shapes of their own are spared in this pass only. The flood does not
        // look at this set and can still take their copper.
        std::set<std::string> exempt;
        for (const auto& shape : index.board->copperShapes) exempt.insert(shape.net);
        for (std::size_t s = 0; s < index.segs.size(); ++s) {
            const Seg& g = index.segs[s];
            if (marks.segs[s] || g.net->empty() || exempt.count(*g.net) != 0) continue;
            if (!bothHeld(s, true)) markSeg(s);
        }
        for (std::size_t v = 0; v < vias().size(); ++v) {
            const auto& via = vias()[v];
            if (marks.vias[v] || via.net.empty() || exempt.count(via.net) != 0) continue;
            // Collects distinct layers, not joints: two tracks on the same layer count once. A via
            // is useful only if it links at least two layers, or if a through pad holds it, which
            // settles the matter at once.
            std::set<int> layers;
            bool throughPad = false;
            for (const PadCopper* padp : padsNear(via)) {
                const PadCopper& pad = *padp;
                if (!padCounts(pad, via)) continue;
                if (pad.through) {
                    throughPad = true;
                    break;
                }
                layers.insert(pad.layer);
            }
            if (throughPad) continue;
            const auto& list = candidates(&via.net, via.x, via.y, via.x, via.y, reachOf(via) + index.widestHalf + 1e-9);
            for (const std::size_t s : list) {
                const Seg& g = index.segs[s];
                if (!marks.segs[s] && *g.net == via.net && viaMeets(via, g)) layers.insert(g.layer);
            }
            for (const AIPcbMetrics::Zone* z : CopperIndex::of(index.zonesByNet, via.net))
                if (inSpan(via, z->layer) && zoneHolds(*z, via.x, via.y)) layers.insert(z->layer);
            if (layers.size() < 2) markVia(v);
        }
    }

    // Follows a taken via to the pieces of its net that touched it. Each is taken in turn unless
    // both of its ends are still held by something else.
    void fromVia(std::size_t v) {
        const auto& via = vias()[v];
        // Copper without a net does not spread the flood, since an empty name does not show that
        // two items belong together.
        if (via.net.empty()) return;
        const auto& list = candidates(&via.net, via.x, via.y, via.x, via.y, reachOf(via) + index.widestHalf + 1e-9);
        const std::vector<std::size_t> segs(list.begin(), list.end());
        for (const std::size_t s : segs) {
            const Seg& g = index.segs[s];
            if (marks.segs[s] || *g.net != via.net || !viaMeets(via, g)) continue;
            if (!bothHeld(s, false)) markSeg(s);
        }
    }

    // Follows a taken piece first to the pieces joined to it on the same layer, then to the vias
    // it met. The vias come second so that they are counted without the pieces just taken.
    void fromSeg(std::size_t s) {
        const Seg& g = index.segs[s];
        if (g.net->empty()) return;
        const auto& list = candidates(g.net, std::min(g.a.x, g.b.x), std::min(g.a.y, g.b.y), std::max(g.a.x, g.b.x),
                                      std::max(g.a.y, g.b.y), g.halfWidth + index.widestHalf + 1e-9);
        const std::vector<std::size_t> segs(list.begin(), list.end());
        for (const std::size_t t : segs) {
            const Seg& o = index.segs[t];
            if (t == s || marks.segs[t] || o.netId != g.netId || o.layer != g.layer) continue;
            if (endsMeet(g, o) && !bothHeld(t, false)) markSeg(t);
        }
        for (const std::size_t v : CopperIndex::of(index.viasByNet, *g.net)) {
            const auto& via = vias()[v];
            if (marks.vias[v] || !viaMeets(via, g)) continue;
            // Unlike dangling(), this counts joints rather than layers: pads, remaining pieces and
            // zones each add one. A via that joined a top and a bottom track drops to 1 when the
            // top one is taken, so it is marked, and fromVia then looks at the bottom one.
            int count = 0;
            for (const PadCopper* pad : padsNear(via))
                if (padCounts(*pad, via)) ++count;
            const auto& near2 =
                candidates(&via.net, via.x, via.y, via.x, via.y, reachOf(via) + index.widestHalf + 1e-9);
            for (const std::size_t t : near2) {
                const Seg& o = index.segs[t];
                if (!marks.segs[t] && *o.net == via.net && viaMeets(via, o)) ++count;
            }
            for (const AIPcbMetrics::Zone* z : CopperIndex::of(index.zonesByNet, via.net))
                if (inSpan(via, z->layer) && zoneHolds(*z, via.x, via.y)) ++count;
            if (count <= 1) markVia(v);
        }
    }

    void flood() {
        // With an incomplete pad list, a via held by an unlisted pad would look loose, so nothing
        // is spread and only the directly marked copper goes.
        if (!index.padsComplete) return;
        // The queue grows while it is walked. Hence the loop by position and the copy of the item,
        // since push_back can move the storage and would break iterators or references.
        for (std::size_t i = 0; i < work.size(); ++i) {
            const auto item = work[i];
            if (item.first) fromVia(item.second);
            else fromSeg(item.second);
        }
    }
};

} // namespace

// Fills `marks` for one run without changing the board. The direct causes are marked first and the
// flood comes last, so it starts from all of them together.
void strand(const CopperIndex& index, const AIPcbRules::Rules& rules, const StrandInput& input, StrandMarks& marks) {
    // Marks from an earlier run are wiped here, so one StrandMarks can serve many runs.
    // marks.moving is left alone and must be set by the caller beforehand.
    marks.segs.assign(index.segs.size(), 0);
    marks.vias.assign(index.board->vias.size(), 0);
    Flood f{index, rules, input, marks, {}, {}};
    for (const std::size_t v : input.seedVias)
        if (v < marks.vias.size() && !marks.vias[v]) f.markVia(v);
    f.oldPads();
    f.newPads();
    f.movedAreas();
    f.dangling();
    f.flood();
}

// Builds the board without the marked copper and records in `takenUp` what went. `index` must have
// been made from this same `board`, because marks and pieces are matched by position.
AIPcbMetrics::Board takeOutMarked(const AIPcbMetrics::Board& board, const CopperIndex& index, StrandMarks& marks,
                                  TakenUp& takenUp, const Kept* keptCopper) {
    // Kept copper is unmarked only now, after the flood, and the change is made in the caller's
    // marks. takeUpFrom relies on this to leave kept vias out of its count of failing ones.
    if (keptCopper != nullptr) {
        for (std::size_t s = 0; s < index.segs.size(); ++s)
            if (kept(&keptCopper->traceIds, board.traces[index.segs[s].trace].id)) marks.segs[s] = 0;
        for (std::size_t v = 0; v < board.vias.size(); ++v)
            if (kept(&keptCopper->viaIds, board.vias[v].id)) marks.vias[v] = 0;
    }
    AIPcbMetrics::Board out = board;
    out.traces.clear();
    out.vias.clear();
    std::vector<std::string> nets = takenUp.nets;
    // This running position holds only while the index lists pieces track by track, in point
    // order. Every path below must therefore advance it by the track's piece count; a track with
    // fewer than two points has none and passes through unchanged.
    std::size_t s = 0; // position in segs of the current track's first piece
    for (std::size_t t = 0; t < board.traces.size(); ++t) {
        const auto& tr = board.traces[t];
        if (tr.points.size() < 2) {
            out.traces.push_back(tr);
            continue;
        }
        const std::size_t pieces = tr.points.size() - 1;
        bool any = false;
        for (std::size_t i = 0; i < pieces; ++i) any = any || marks.segs[s + i];
        if (!any) {
            out.traces.push_back(tr);
            s += pieces;
            continue;
        }
        // The whole original track is recorded even if only one piece is marked, while trackMm
        // grows by the marked pieces alone. What is left of it goes to laidBack.
        takenUp.traces.push_back(tr);
        nets.push_back(tr.net);
        for (std::size_t i = 0; i < pieces;) {
            if (marks.segs[s + i]) {
                const Seg& g = index.segs[s + i];
                takenUp.trackMm += std::hypot(g.b.x - g.a.x, g.b.y - g.a.y);
                ++i;
                continue;
            }
            // Joins neighbouring unmarked pieces into one new track. With five points and marks 0
            // 1 0 0, the runs are points 0 to 1 and points 2 to 4. Pieces i to j - 1 need points i
            // to j, hence the + 1 on the end.
            std::size_t j = i;
            while (j < pieces && !marks.segs[s + j]) ++j;
            AIPcbMetrics::Board::Trace run;
            run.layer = tr.layer;
            run.net = tr.net;
            run.width = tr.width;
            run.id = -1;
            run.points.assign(tr.points.begin() + static_cast<std::ptrdiff_t>(i),
                              tr.points.begin() + static_cast<std::ptrdiff_t>(j) + 1);
            out.traces.push_back(run);
            takenUp.laidBack.push_back(run);
            i = j;
        }
        s += pieces;
    }
    for (std::size_t v = 0; v < board.vias.size(); ++v) {
        if (marks.vias[v]) {
            takenUp.vias.push_back(board.vias[v]);
            nets.push_back(board.vias[v].net);
        } else {
            out.vias.push_back(board.vias[v]);
        }
    }
    takenUp.nets.clear();
    mergeNets(takenUp.nets, nets);
    return out;
}

namespace {

bool moved(const AIPcbMetrics::Part& a, const AIPcbMetrics::Part& b) {
    if (std::hypot(a.x - b.x, a.y - b.y) > 1e-4) return true;
    // The remainder folds full turns away, so 359.9995 and 0 degrees differ by 0.0005 and count as
    // the same rotation.
    if (std::fabs(std::remainder(a.rotation - b.rotation, 360.0)) > 0.001) return true;
    return a.layer != b.layer;
}

} // namespace

// Compares two placements and takes the copper that the moves left behind or put in conflict. The
// old pads come from `before`, but the copper examined and returned is that of `after`.
AIPcbMetrics::Board takeUpStranded(const AIPcbMetrics::Board& before, const AIPcbMetrics::Board& after,
                                   const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept, bool indexed) {
    takenUp = TakenUp{};
    // Parts are told apart by reference and id (samePart), and without ids by their order, so
    // that two of one reference ("R?") are each matched with itself and only the moved one's
    // areas are its.
    std::multimap<std::string, const AIPcbMetrics::Part*> was;
    for (const auto& p : before.parts) was.emplace(p.ref, &p);
    std::vector<PadCopper> oldPads, newPads;
    std::multimap<std::string, const AIPcbMetrics::Part*> movedParts;
    for (const auto& p : after.parts) {
        const AIPcbMetrics::Part* old = nullptr;
        // A matched part is erased so that it cannot be matched twice. The erase invalidates the
        // iterator, which is why the loop must break straight after it.
        for (auto [it, end] = was.equal_range(p.ref); it != end; ++it)
            if (AIPcbMetrics::samePart(*it->second, p)) {
                old = it->second;
                was.erase(it);
                break;
            }
        // A part with no counterpart in `before` is not treated as moved, so its pads and areas
        // take nothing up.
        if (!old || !moved(*old, p)) continue;
        ++takenUp.partsMoved;
        movedParts.emplace(p.ref, &p);
        for (const auto& pad : old->pads) oldPads.push_back(copperOf(*old, pad, -1));
        for (const auto& pad : p.pads) newPads.push_back(copperOf(p, pad, -1));
    }
    const auto ofMovedPart = [&](const AIPcbMetrics::Board::Keepout& k) {
        for (auto [it, end] = movedParts.equal_range(k.part); it != end; ++it)
            if (AIPcbMetrics::ownArea(k, *it->second)) return true;
        return false;
    };
    std::vector<const AIPcbMetrics::Board::Keepout*> areas;
    for (const AIPcbMetrics::Board::Keepout& k : after.keepouts)
        if (!k.part.empty() && (k.barsCopper || k.barsVias) && k.ring.size() >= 3 && ofMovedPart(k))
            areas.push_back(&k);
    // Without an old pad or an area to start from, or without copper, the board is returned as it
    // is. partsMoved has been counted by then and still reports the moves.
    if ((oldPads.empty() && areas.empty()) || (after.traces.empty() && after.vias.empty())) return after;
    const CopperIndex index = indexCopper(after, rules);
    StrandInput input;
    input.oldPads = &oldPads;
    input.newPads = &newPads;
    input.areas = areas;
    input.indexed = indexed;
    StrandMarks marks;
    strand(index, rules, input, marks);
    return takeOutMarked(after, index, marks, takenUp, kept);
}

// Takes the vias at the positions in `seeds` and everything that hangs on them. The dangling pass
// is on, so loose copper elsewhere on the board goes too, even when `seeds` is empty.
AIPcbMetrics::Board takeUpFrom(const AIPcbMetrics::Board& board, const std::vector<std::size_t>& seeds,
                               const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept, bool indexed) {
    takenUp = TakenUp{};
    if (board.traces.empty() && board.vias.empty()) return board;
    const CopperIndex index = indexCopper(board, rules);
    StrandInput input;
    input.seedVias = seeds;
    input.dangling = true;
    input.indexed = indexed;
    StrandMarks marks;
    strand(index, rules, input, marks);
    AIPcbMetrics::Board out = takeOutMarked(board, index, marks, takenUp, kept);
    // Counted after takeOutMarked, so a seed that was kept or could not be marked is not reported
    // as taken.
    for (const std::size_t v : seeds)
        if (v < marks.vias.size() && marks.vias[v]) ++takenUp.failingVias;
    return out;
}

} // namespace detail

// Takes up everything except listed copper and, unless takeStitching is set, vias that tie zones
// together. No flood runs, so what remains is not checked for loose ends.
AIPcbMetrics::Board clearCopper(const AIPcbMetrics::Board& board, TakenUp& takenUp, const Kept* kept,
                                bool takeStitching) {
    takenUp = TakenUp{};
    AIPcbMetrics::Board out = board;
    out.traces.clear();
    out.vias.clear();
    std::vector<std::string> nets;
    for (const auto& tr : board.traces) {
        if (kept != nullptr && tr.id >= 0 && kept->traceIds.count(tr.id) != 0) {
            out.traces.push_back(tr);
            continue;
        }
        takenUp.traces.push_back(tr);
        takenUp.trackMm += detail::polylineMm(tr.points);
        nets.push_back(tr.net);
    }
    for (const auto& via : board.vias) {
        if (kept != nullptr && via.id >= 0 && kept->viaIds.count(via.id) != 0) {
            out.vias.push_back(via);
            continue;
        }
        // Finds the layers on which a zone of the via's own net holds its centre. Two or more mean
        // the via joins planes and does not depend on the tracks being cleared; a via without a
        // net never qualifies.
        std::set<int> layers;
        if (!via.net.empty())
            for (const auto& z : board.zones)
                if (z.net == via.net && z.outline.size() >= 3 && detail::inSpan(via, z.layer) &&
                    detail::zoneHolds(z, via.x, via.y))
                    layers.insert(z.layer);
        if (layers.size() >= 2 && !takeStitching) {
            out.vias.push_back(via);
            continue;
        }
        takenUp.vias.push_back(via);
        nets.push_back(via.net);
    }
    detail::mergeNets(takenUp.nets, nets);
    return out;
}

AIPcbMetrics::Board takeUpStranded(const AIPcbMetrics::Board& before, const AIPcbMetrics::Board& after,
                                   const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept) {
    return detail::takeUpStranded(before, after, rules, takenUp, kept, true);
}

AIPcbMetrics::Board takeUpFailing(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                                  const AIPcbRules::Rules& rules, TakenUp& takenUp, const Kept* kept) {
    takenUp = TakenUp{};
    // Returns before the via check is run when there is no copper to judge; takenUp has already
    // been emptied.
    if (board.traces.empty() && board.vias.empty()) return board;
    return detail::takeUpFrom(board, AIPcbVias::failing(board, definition, rules), rules, takenUp, kept, true);
}

// Estimates, for each part, how much copper would come loose if it were lifted. The board is only
// read, so one index serves all parts and just the marks are redone.
std::map<std::string, double> strandCosts(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    std::map<std::string, double> costs;
    if (board.traces.empty() && board.vias.empty()) return costs;
    const CopperIndex index = indexCopper(board, rules);
    StrandMarks marks;
    std::vector<PadCopper> pads;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const auto& part = board.parts[i];
        if (part.pads.empty()) continue;
        pads.clear();
        for (const auto& pad : part.pads) pads.push_back(copperOf(part, pad, static_cast<int>(i)));
        // The part is still in the index, so its number is listed as moving; otherwise its own
        // pads would keep holding the copper being costed.
        marks.moving = {static_cast<int>(i)};
        detail::StrandInput input;
        input.oldPads = &pads;
        detail::strand(index, rules, input, marks);
        double cost = 0;
        for (std::size_t s = 0; s < index.segs.size(); ++s)
            if (marks.segs[s]) cost += std::hypot(index.segs[s].b.x - index.segs[s].a.x, index.segs[s].b.y - index.segs[s].a.y);
        // A via weighs as much as 1 mm of track, so 12.5 mm and two vias cost 14.5. Parts that
        // strand nothing get no entry, and callers must read a missing one as zero.
        for (const unsigned char m : marks.vias) cost += m ? 1.0 : 0.0;
        if (cost > 0) costs[part.ref] = cost;
    }
    return costs;
}

// Names the parts that must stay put: those listed or locked, and those with a pad where kept
// copper ends, since moving them would tear that copper off.
std::set<std::string> heldParts(const AIPcbMetrics::Board& board, const Kept& kept) {
    std::set<std::string> held;
    for (const auto& p : board.parts)
        if (kept.parts.count(p.ref) != 0 || AIPcbMetrics::isLocked(p)) held.insert(p.ref);
    if (kept.traceIds.empty() && kept.viaIds.empty()) return held;
    std::map<std::string, std::vector<AIGeom::Vec>> ends;
    for (const auto& tr : board.traces)
        if (tr.id >= 0 && kept.traceIds.count(tr.id) != 0 && tr.points.size() >= 2) {
            // Only the first and last point of a kept track count as ends. A pad that the track
            // merely passes over at a middle point does not hold its part.
            ends[tr.net].push_back({tr.points.front().first, tr.points.front().second});
            ends[tr.net].push_back({tr.points.back().first, tr.points.back().second});
        }
    for (const auto& via : board.vias)
        if (via.id >= 0 && kept.viaIds.count(via.id) != 0) ends[via.net].push_back({via.x, via.y});
    for (const auto& p : board.parts) {
        if (p.graphic || held.count(p.ref) != 0) continue;
        bool hold = false;
        for (const auto& pad : p.pads) {
            if (pad.net.empty()) continue;
            const auto it = ends.find(pad.net);
            if (it == ends.end()) continue;
            double x0, y0, x1, y1;
            AIPcbMetrics::padBox(p, pad, x0, y0, x1, y1);
            // The pad is matched by net and by its box grown by 0.01 mm on each side. Layers are
            // not compared, so an end on the other side of the board also holds the part.
            for (const auto& e : it->second)
                if (e.x >= x0 - 0.01 && e.x <= x1 + 0.01 && e.y >= y0 - 0.01 && e.y <= y1 + 0.01) hold = true;
            if (hold) break;
        }
        if (hold) held.insert(p.ref);
    }
    return held;
}

// Takes whole tracks and vias that meet the drawn area and does not split tracks at its edge.
// `takenUp` is added to rather than reset, so results of several calls can be gathered in one
// record.
AIPcbMetrics::Board takeUpInArea(const AIPcbMetrics::Board& board, const std::vector<AIBoardDefinition::Pt>& area,
                                 TakenUp& takenUp) {
    if (area.size() < 3) return board;
    AIPcbMetrics::Board out = board;
    out.traces.clear();
    out.vias.clear();
    std::vector<std::string> nets = takenUp.nets;
    const std::size_t n = area.size();
    // An end inside the area settles it. Otherwise the piece may still cross the area with both
    // ends outside, which shows as zero distance to one of its edges; the modulo adds the closing
    // edge from the last point to the first. Track width plays no part.
    auto pieceMeets = [&](const AIPcbMetrics::Point& a, const AIPcbMetrics::Point& b) {
        if (AIGeom::insideEvenOdd(area, a.first, a.second) || AIGeom::insideEvenOdd(area, b.first, b.second))
            return true;
        for (std::size_t i = 0; i < n; ++i) {
            const auto& p = area[i];
            const auto& q = area[(i + 1) % n];
            if (AIGeom::segmentSegmentSq(a.first, a.second, b.first, b.second, p.x, p.y, q.x, q.y) == 0) return true;
        }
        return false;
    };
    for (const auto& tr : board.traces) {
        // A track of one point has no pieces, so its point is tested alone. Copper with a negative
        // id that meets the area leaves the board but is not entered in `takenUp`, here and for
        // vias below.
        bool inArea = tr.points.size() == 1 && AIGeom::insideEvenOdd(area, tr.points[0].first, tr.points[0].second);
        for (std::size_t i = 0; i + 1 < tr.points.size() && !inArea; ++i) inArea = pieceMeets(tr.points[i], tr.points[i + 1]);
        if (!inArea) {
            out.traces.push_back(tr);
        } else if (tr.id >= 0) {
            takenUp.traces.push_back(tr);
            takenUp.trackMm += detail::polylineMm(tr.points);
            nets.push_back(tr.net);
        }
    }
    for (const auto& via : board.vias) {
        // A via also counts when its centre is outside but its copper crosses the edge: with a
        // reach of 0.3, a centre 0.2 outside is taken, and one exactly 0.3 away stays.
        const bool inArea = AIGeom::insideEvenOdd(area, via.x, via.y) ||
                            AIGeom::ringEdgeDistance(area, AIBoardDefinition::Pt{via.x, via.y}) < detail::reachOf(via);
        if (!inArea) {
            out.vias.push_back(via);
        } else if (via.id >= 0) {
            takenUp.vias.push_back(via);
            nets.push_back(via.net);
        }
    }
    takenUp.nets.clear();
    detail::mergeNets(takenUp.nets, nets);
    return out;
}

} // namespace AIPcbLayout
