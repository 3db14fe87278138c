// Wiring figures of a set of parts: the spanning trees of their demand nets, crossings,
// links round parts, routing-demand overflow and pins facing away; kept up to date per net
// by the meter as parts move.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "place/blocks/place_congestion.h"
#include "place/place_measure_detail.h"
#include "place/spot/place_spot.h"
#include "place/spot/place_spot_detail.h"
#include "place/placer.h"

namespace AIPlaceSpot {

using AIPcbMetrics::Part;

namespace {

// Links whose boxes lie apart are turned away cheaply first. The rest cross when the ends of each
// link lie on opposite sides of the line through the other, which takes four turn signs.
bool linksCross(const detail::Link& a, const detail::Link& b) {
    using namespace AIPlaceMeasure::detail;
    if (std::max(a.x0, a.x1) < std::min(b.x0, b.x1) || std::max(b.x0, b.x1) < std::min(a.x0, a.x1) ||
        std::max(a.y0, a.y1) < std::min(b.y0, b.y1) || std::max(b.y0, b.y1) < std::min(a.y0, a.y1))
        return false;
    const int s1 = sign(turn(a.x0, a.y0, a.x1, a.y1, b.x0, b.y0));
    const int s2 = sign(turn(a.x0, a.y0, a.x1, a.y1, b.x1, b.y1));
    const int s3 = sign(turn(b.x0, b.y0, b.x1, b.y1, a.x0, a.y0));
    const int s4 = sign(turn(b.x0, b.y0, b.x1, b.y1, a.x1, a.y1));
    return opposite(s1, s2) && opposite(s3, s4);
}

// Liang-Barsky: the segment meets the box, touching included.
bool segmentMeetsBox(const detail::Link& l, double bx0, double by0, double bx1, double by1) {
    // t0 and t1 bound the stretch of the segment that is inside the sides tested so far. For a
    // link from (0, 0) to (10, 0) and a box from x 4 to 6 and y -1 to 1, the left side raises t0
    // to 0.4 and the right side lowers t1 to 0.6, so they meet.
    double t0 = 0, t1 = 1;
    const double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {l.x0 - bx0, bx1 - l.x0, l.y0 - by0, by1 - l.y0};
    for (int k = 0; k < 4; ++k) {
        // The link runs parallel to this side, so dividing by p is not possible. It either lies
        // outside for its whole length or the side sets no limit.
        if (std::fabs(p[k]) < 1e-12) {
            if (q[k] < 0) return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0) {
            if (t > t1) return false;
            t0 = std::max(t0, t);
        } else {
            if (t < t0) return false;
            t1 = std::min(t1, t);
        }
    }
    return t0 <= t1;
}

// The part's box shrunk by 0.1 mm a side; false when that leaves no area.
bool shrunkBox(const Part& p, double& x0, double& y0, double& x1, double& y1) {
    // Taking a little off each side keeps a link that merely grazes a part's edge from counting as
    // running into it.
    x0 = p.minX + 0.1;
    y0 = p.minY + 0.1;
    x1 = p.maxX - 0.1;
    y1 = p.maxY - 0.1;
    return x0 < x1 && y0 < y1;
}

double length(const detail::Link& l) { return std::hypot(l.x1 - l.x0, l.y1 - l.y0); }

} // namespace

// Each link keeps its net index and the parts at both ends. The crossing count needs the net to
// skip links of the same tree, and linksRound needs the parts to leave out those a link ends on.
std::vector<detail::Link> detail::treeOf(const std::vector<Node>& nodes, std::size_t net) {
    std::vector<Link> out;
    AIGeom::primTree(
        nodes.size(), std::numeric_limits<double>::infinity(),
        [&](std::size_t t, std::size_t i) { return std::hypot(nodes[i].x - nodes[t].x, nodes[i].y - nodes[t].y); },
        [&](std::size_t from, std::size_t to, double) {
            const Node& a = nodes[from];
            const Node& b = nodes[to];
            out.push_back({a.x, a.y, b.x, b.y, net, a.part, b.part});
        });
    return out;
}

// ---- The meter ----------------------------------------------------------------------

detail::Meter::Meter(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, bool incremental)
    : rules_(&rules), incremental_(incremental) {
    // Without incremental mode nothing is built here: measure and wireMm build afresh on each
    // call. In incremental mode this is the one build, and moved must then report later changes of
    // pose.
    if (incremental_) build(board);
}

// Collects the pads of each net, decides which nets count, and computes their links and boxes.
// Nets and parts are known by index from here on, so the kept state fits only a board with the
// same parts in the same order and the same pad nets.
void detail::Meter::build(const AIPcbMetrics::Board& board) {
    nets_.clear();
    // Must be cleared before the refresh calls below, which would otherwise mark nets in a dirty
    // list sized for the previous build.
    covered_ = false;
    byRef_.clear();
    partNets_.assign(board.parts.size(), {});
    std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> pads;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const Part& p = board.parts[i];
        byRef_[p.ref].push_back(i);
        for (std::size_t k = 0; k < p.pads.size(); ++k)
            if (!p.pads[k].net.empty()) pads[p.pads[k].net].push_back({i, k});
    }
    nets_.reserve(pads.size());
    for (auto& [name, list] : pads) {
        Net net;
        net.name = name;
        net.pads = std::move(list);
        for (const auto& [part, pad] : net.pads)
            if (!board.parts[part].graphic) ++net.solidPads;
        // Two separate questions: demand counts all pads and decides whether the net gets links,
        // while congests leaves out the pads of graphic parts and decides whether it loads the
        // routing grid.
        net.demand = AIPlace::congests(*rules_, name, static_cast<int>(net.pads.size()));
        net.congests = AIPlace::congests(*rules_, name, net.solidPads);
        const std::size_t index = nets_.size();
        for (const auto& [part, pad] : net.pads) {
            std::vector<std::size_t>& mine = partNets_[part];
            // Pads are listed part by part and nets are handled in rising index, so a look at the
            // last entry is enough to keep a net from being listed twice for one part.
            if (mine.empty() || mine.back() != index) mine.push_back(index);
        }
        // Has to come before refresh, which finds the net through its index.
        nets_.push_back(std::move(net));
        refresh(board, index);
    }
    ox0_ = board.outlineMinX;
    oy0_ = board.outlineMinY;
    ox1_ = board.outlineMaxX;
    oy1_ = board.outlineMaxY;
    // Comes last because the cover needs the boxes of all nets and the outline.
    if (incremental_) setupCover();
}

// Recomputes a net's pad centres, box and tree from the board as it stands. The grid is not
// touched here: the net is just marked, so several moves between two overflow calls cost one grid
// update.
void detail::Meter::refresh(const AIPcbMetrics::Board& board, std::size_t index) {
    Net& net = nets_[index];
    if (!net.demand && !net.congests) return;
    net.nodes.clear();
    // An inside-out box, so that the first pad centre sets all four sides.
    net.bx0 = net.by0 = 1e300;
    net.bx1 = net.by1 = -1e300;
    for (const auto& [part, pad] : net.pads) {
        const Part& p = board.parts[part];
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(p, p.pads[pad]);
        net.nodes.push_back({c.first, c.second, part});
        // A graphic part's pad joins the tree but does not stretch the box that spreads demand
        // over the grid.
        if (p.graphic) continue;
        net.bx0 = std::min(net.bx0, c.first);
        net.by0 = std::min(net.by0, c.second);
        net.bx1 = std::max(net.bx1, c.first);
        net.by1 = std::max(net.by1, c.second);
    }
    net.links = net.demand ? treeOf(net.nodes, index) : std::vector<Link>{};
    if (covered_ && net.congests && !netDirty_[index]) {
        netDirty_[index] = 1;
        dirtyNets_.push_back(index);
    }
}

// Call this after the board holds the new poses, with the references of all the parts that moved;
// a part left out keeps its old links and figures. References that are not on the board are
// skipped.
void detail::Meter::moved(const AIPcbMetrics::Board& board, const std::set<std::string>& refs) {
    if (!incremental_) return;
    std::vector<std::size_t> touched;
    for (const std::string& r : refs) {
        const std::vector<std::size_t>* parts = partsNamed(r);
        if (!parts) continue;
        for (std::size_t p : *parts) touched.insert(touched.end(), partNets_[p].begin(), partNets_[p].end());
    }
    // Two moved parts often share a net, and its tree should be rebuilt once, not once per part.
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (std::size_t n : touched) refresh(board, n);
}

// A reference can name several parts, so the answer is a list of indexes, or null for an unknown
// reference. The pointer holds until the next build.
const std::vector<std::size_t>* detail::Meter::partsNamed(const std::string& ref) const {
    const auto it = byRef_.find(ref);
    return it == byRef_.end() ? nullptr : &it->second;
}

namespace {

using Fixed = detail::Meter::Fixed;

// Demand in fixed point, 2^-72 mm a unit: exact for every share of 2^-20 mm or more; a
// share is held to at most 2^40 mm, so that no sum of them leaves the range.
Fixed fixedOf(double mm) { return static_cast<Fixed>(std::min(mm, 0x1p40) * 0x1p72); }
// Cells are summed in fixed point and turned into a double just once, at the end, so the order in
// which nets were added cannot change the result.
double mmOf(Fixed v) { return static_cast<double>(v) * 0x1p-72; }

// A cell's part of the overflow: the square of the demand above capacity over the capacity.
double overflowAt(double demand, double capacity) {
    // Demand 15 over capacity 10 gives 25 / 10 = 2.5. The square hides the sign, so callers test
    // first that demand is above capacity.
    const double e = demand - capacity;
    return e * e / capacity;
}

} // namespace

// An outline without area gives 0. With a kept cover the work goes to coveredOverflow; otherwise
// the demand of all nets is laid on a fresh grid. Both ways use the same covers and fixed-point
// shares, so they add up the same cell totals.
double detail::Meter::overflow() {
    if (!(ox1_ > ox0_) || !(oy1_ > oy0_)) return 0;
    if (covered_) return coveredOverflow();
    grid_.setup(ox0_, oy0_, ox1_, oy1_, *rules_);
    std::vector<Fixed> cells(grid_.demand.size(), 0);
    const std::size_t stride = static_cast<std::size_t>(grid_.columns);
    for (const Net& net : nets_) {
        const Cover c = coverOf(net);
        if (!c.on) continue;
        for (std::size_t r = c.r0; r <= c.r1; ++r)
            for (std::size_t k = c.c0; k <= c.c1; ++k) cells[r * stride + k] += c.share;
    }
    double sum = 0;
    for (const Fixed v : cells) {
        const double d = mmOf(v);
        if (d > grid_.capacity) sum += overflowAt(d, grid_.capacity);
    }
    return sum;
}

// Sets up the kept grid state for incremental mode. The early returns leave covered_ false, which
// sends overflow down its fresh count.
void detail::Meter::setupCover() {
    covered_ = false;
    dirtyNets_.clear();
    dirtyCells_.clear();
    overflowKnown_ = false;
    if (!(ox1_ > ox0_) || !(oy1_ > oy0_)) return;
    grid_.setup(ox0_, oy0_, ox1_, oy1_, *rules_);
    const std::size_t cells = grid_.demand.size();
    if (cells == 0) return;
    cover_.assign(nets_.size(), Cover{});
    fixed_.assign(cells, 0);
    over_.assign(cells, 0.0);
    // Rounded up, so that a last, partly filled block has a counter too.
    overInBlock_.assign((cells + kBlock - 1) / kBlock, 0);
    cellDirty_.assign(cells, 0);
    netDirty_.assign(nets_.size(), 0);
    covered_ = true;
    // The covers start out empty, so this first pass just adds each net's demand and marks its
    // cells for the first overflow call.
    for (std::size_t n = 0; n < nets_.size(); ++n) recover(n, coverOf(nets_[n]));
}

// The rectangle of cells a net loads and its share for each of them. A net that does not congest
// gets a cover that is off, which recover and overflow skip.
detail::Meter::Cover detail::Meter::coverOf(const Net& net) const {
    Cover c;
    double share = 0;
    if (net.congests) c.on = grid_.spread(net.bx0, net.by0, net.bx1, net.by1, 1, c.c0, c.r0, c.c1, c.r1, share);
    if (c.on) c.share = fixedOf(share);
    return c;
}

// Replaces a net's old contribution to the grid with its new one. A move that leaves the cells and
// the share as they were returns early, and the kept overflow stays valid.
void detail::Meter::recover(std::size_t n, const Cover& now) {
    Cover& was = cover_[n];
    if (was.on == now.on && (!now.on || (was.c0 == now.c0 && was.r0 == now.r0 && was.c1 == now.c1 &&
                                         was.r1 == now.r1 && was.share == now.share)))
        return;
    const std::size_t stride = static_cast<std::size_t>(grid_.columns);
    const auto spread = [&](const Cover& c, bool add) {
        if (!c.on) return;
        for (std::size_t r = c.r0; r <= c.r1; ++r)
            for (std::size_t k = c.c0; k <= c.c1; ++k) {
                const std::size_t cell = r * stride + k;
                // Integer units make this exact: taking a share away undoes the earlier addition
                // completely, where floating point would leave a residue that grows with the
                // number of moves.
                if (add) fixed_[cell] += c.share;
                else fixed_[cell] -= c.share;
                if (cellDirty_[cell]) continue;
                cellDirty_[cell] = 1;
                dirtyCells_.push_back(cell);
            }
    };
    spread(was, false);
    spread(now, true);
    // was refers to the stored cover, so it may be overwritten only after the old share has been
    // taken out.
    was = now;
    overflowKnown_ = false;
}

// Brings the kept overflow up to date in a fixed order: dirty nets first, since recover marks
// further cells, then dirty cells, then the sum. If nothing changed since the last call, the
// stored figure is returned as it is.
double detail::Meter::coveredOverflow() {
    for (std::size_t n : dirtyNets_) {
        netDirty_[n] = 0;
        recover(n, coverOf(nets_[n]));
    }
    dirtyNets_.clear();
    for (std::size_t cell : dirtyCells_) {
        cellDirty_[cell] = 0;
        const double d = mmOf(fixed_[cell]);
        const bool was = over_[cell] > 0;
        over_[cell] = d > grid_.capacity ? overflowAt(d, grid_.capacity) : 0.0;
        const bool now = over_[cell] > 0;
        // The block counter follows a cell only when it crosses between zero and non-zero
        // overflow, so a count of 0 means that the whole block can be skipped.
        if (was && !now) --overInBlock_[cell / kBlock];
        if (now && !was) ++overInBlock_[cell / kBlock];
    }
    dirtyCells_.clear();
    if (!overflowKnown_) {
        // The sum over the cells in order, as a fresh count makes it: the parts that are 0
        // and the blocks that hold only such add nothing.
        double sum = 0;
        for (std::size_t b = 0; b < overInBlock_.size(); ++b) {
            if (overInBlock_[b] == 0) continue;
            // The last block may reach past the final cell.
            const std::size_t end = std::min(over_.size(), (b + 1) * kBlock);
            for (std::size_t cell = b * kBlock; cell < end; ++cell)
                if (over_[cell] > 0) sum += over_[cell];
        }
        overflow_ = sum;
        overflowKnown_ = true;
    }
    return overflow_;
}

// Adds up the full trees of the demand nets that touch the given parts, including links that run
// between other parts. Nets are taken in rising index, as in measure, so both functions add the
// same lengths in the same order.
double detail::Meter::wireMm(const AIPcbMetrics::Board& board, const std::set<std::string>& parts) {
    if (!incremental_) build(board);
    std::vector<std::size_t> touched;
    for (const std::string& r : parts)
        if (const std::vector<std::size_t>* list = partsNamed(r))
            for (std::size_t p : *list)
                for (std::size_t n : partNets_[p])
                    if (nets_[n].demand) touched.push_back(n);
    std::sort(touched.begin(), touched.end());
    // A net shared by two of the given parts would otherwise be counted twice.
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    double wire = 0;
    for (std::size_t n : touched)
        for (const Link& l : nets_[n].links) wire += length(l);
    return wire;
}

namespace {

// A link's box, kept beside it so that the pair loops test boxes from one flat array.
struct LinkBox {
    double x0, y0, x1, y1;
    const detail::Link* link;
};

std::vector<LinkBox> boxesOf(const std::vector<const detail::Link*>& links) {
    std::vector<LinkBox> out;
    out.reserve(links.size());
    for (const detail::Link* l : links)
        out.push_back({std::min(l->x0, l->x1), std::min(l->y0, l->y1), std::max(l->x0, l->x1), std::max(l->y0, l->y1), l});
    return out;
}

// The boxes meet, touching included: the pairs linksCross does not turn away on its boxes.
bool boxesMeet(const LinkBox& a, const LinkBox& b) {
    return !(a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0);
}

} // namespace

// Each touched link against every other net's link, each pair once; the other links by the
// left end of their boxes, so that each touched link stops at the first that starts right
// of it.
int detail::Meter::crossings(const std::vector<const Link*>& touched, const std::vector<const Link*>& other) const {
    // Relies on the split made in measure: other holds no link of a touched net, so the first
    // inner loop needs no net test.
    const std::vector<LinkBox> mine = boxesOf(touched);
    std::vector<LinkBox> theirs = boxesOf(other);
    bool ordered = true;
    // NaN has no place in an ordering and would break the sort's rules. In that case the list
    // stays unsorted and the early stop below is switched off.
    for (const LinkBox& b : theirs) ordered = ordered && !std::isnan(b.x0);
    if (ordered) std::sort(theirs.begin(), theirs.end(), [](const LinkBox& a, const LinkBox& b) { return a.x0 < b.x0; });
    int count = 0;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        const LinkBox& a = mine[i];
        for (const LinkBox& b : theirs) {
            // With the list sorted by left end, all later boxes start at least as far right: if
            // this link ends at x = 5 and the next box starts at 6, none of the remaining ones can
            // meet it.
            if (ordered && a.x1 < b.x0) break;
            if (boxesMeet(a, b) && linksCross(*a.link, *b.link)) ++count;
        }
        // Starting at i + 1 counts each touched pair once. Links of one net are skipped because
        // they are branches of the same tree.
        for (std::size_t j = i + 1; j < mine.size(); ++j)
            if (mine[j].link->net != a.link->net && boxesMeet(a, mine[j]) && linksCross(*a.link, *mine[j].link)) ++count;
    }
    return count;
}

// The two groups count differently. A touched link adds 1 at the first part it runs into, however
// many follow; any other link adds 1 for each given part it runs into. So a touched link over
// three parts adds 1, and a foreign link over two given parts adds 2.
int detail::Meter::linksRound(const AIPcbMetrics::Board& board, const std::vector<const Link*>& touched,
                              const std::vector<const Link*>& other, const std::vector<std::size_t>& givenParts) const {
    int count = 0;
    // References are compared as well as indexes, so a link that ends on one of several parts
    // sharing a reference does not count against the others.
    const auto endPart = [&](const Link& l, std::size_t p) {
        const std::string& ref = board.parts[p].ref;
        return p == l.partA || p == l.partB || ref == board.parts[l.partA].ref || ref == board.parts[l.partB].ref;
    };
    for (const Link* l : touched)
        for (std::size_t p = 0; p < board.parts.size(); ++p) {
            const Part& part = board.parts[p];
            double x0, y0, x1, y1;
            if (part.graphic || !shrunkBox(part, x0, y0, x1, y1) || !segmentMeetsBox(*l, x0, y0, x1, y1) ||
                endPart(*l, p))
                continue;
            ++count;
            break;
        }
    for (const Link* l : other)
        for (std::size_t p : givenParts) {
            double x0, y0, x1, y1;
            if (!shrunkBox(board.parts[p], x0, y0, x1, y1) || !segmentMeetsBox(*l, x0, y0, x1, y1) || endPart(*l, p))
                continue;
            ++count;
        }
    return count;
}

// Returns a kept result when pad centres, part poses, boxes and the set of parts all match
// exactly, and measures otherwise. In incremental mode the pad centres come from the meter, so
// moved must have been called first. A NaN in the key never matches and leads to a new
// measurement.
Wiring detail::Meter::measureAgain(const AIPcbMetrics::Board& board, const std::set<std::string>& parts) {
    if (!incremental_) return measure(board, parts, true);
    std::vector<double> key;
    for (const Net& net : nets_)
        for (const Node& node : net.nodes) key.insert(key.end(), {node.x, node.y});
    for (const Part& p : board.parts)
        key.insert(key.end(), {p.x, p.y, p.rotation, p.minX, p.minY, p.maxX, p.maxY, static_cast<double>(p.layer)});
    for (std::size_t i = 0; i < kept_.size(); ++i)
        if (kept_[i].key == key && kept_[i].parts == parts) {
            // A hit moves to the front, so the list runs from the latest used to the oldest.
            std::rotate(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(i), kept_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return kept_.front().wiring;
        }
    constexpr std::size_t kKept = 2;
    // Drops the entry unused for longest. After A, B and A again, a new placement C pushes out B,
    // and switching back and forth between two placements needs no new measurement.
    if (kept_.size() == kKept) kept_.pop_back();
    kept_.insert(kept_.begin(), Kept{std::move(key), parts, measure(board, parts, true)});
    return kept_.front().wiring;
}

// Splits the links into those of nets touching the given parts and the rest, then derives the
// figures from the two lists. Without links the crossings and links round parts stay 0; without
// congestion so does the overflow. Wire and pin figures are taken in either case.
Wiring detail::Meter::measure(const AIPcbMetrics::Board& board, const std::set<std::string>& parts, bool congestion,
                              bool links) {
    if (!incremental_) build(board);
    Wiring w;
    std::vector<char> given(board.parts.size(), 0), touchedNet(nets_.size(), 0);
    std::vector<std::size_t> givenParts;
    for (const std::string& r : parts)
        if (const std::vector<std::size_t>* list = partsNamed(r))
            for (std::size_t p : *list) {
                given[p] = 1;
                givenParts.push_back(p);
                for (std::size_t n : partNets_[p])
                    if (nets_[n].demand) touchedNet[n] = 1;
            }
    std::sort(givenParts.begin(), givenParts.end());

    // These point into the links held by nets_, so no refresh or build may happen while they are
    // in use.
    std::vector<const Link*> touched, other;
    for (std::size_t n = 0; n < nets_.size(); ++n) {
        if (!nets_[n].demand) continue;
        std::vector<const Link*>& into = touchedNet[n] ? touched : other;
        for (const Link& l : nets_[n].links) into.push_back(&l);
    }
    for (const Link* l : touched) w.wireMm += length(*l);
    if (links) {
        w.crossings = crossings(touched, other);
        w.linksRoundParts = linksRound(board, touched, other, givenParts);
    }

    // Unlike the other figures this one covers the whole board, not just the nets that touch the
    // given parts.
    if (congestion) w.congestion = overflow();

    for (std::size_t p : givenParts) {
        const Part& part = board.parts[p];
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            const Net* net = nullptr;
            for (std::size_t n : partNets_[p])
                if (nets_[n].name == pad.net) net = &nets_[n];
            if (!net || !net->demand) continue;
            double sx = 0, sy = 0;
            int count = 0;
            for (const Node& node : net->nodes)
                if (board.parts[node.part].ref != part.ref) {
                    sx += node.x;
                    sy += node.y;
                    ++count;
                }
            if (count == 0) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            const double vx = c.first - part.x, vy = c.second - part.y;
            // A pad this close to the part's origin has no clear direction. It is left out of
            // pinsChecked too.
            if (std::hypot(vx, vy) < 0.2) continue;
            ++w.pinsChecked;
            const double mx = sx / count - c.first, my = sy / count - c.second;
            // A negative dot product means that the pad sits on the side turned from the rest of
            // its net. For a part at (0, 0), a pad at (1, 0) and a net mean at (-4, 0), the
            // vectors are (1, 0) and (-5, 0), and the product -5 counts as facing away.
            if (vx * mx + vy * my < 0) ++w.pinsFacingAway;
        }
    }
    return w;
}

// ---- The plain entries --------------------------------------------------------------

Wiring measure(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::set<std::string>& parts,
               bool congestion) {
    // A throwaway meter in non-incremental mode: it builds once, inside the call, and keeps
    // nothing for the next one.
    detail::Meter meter(board, rules, false);
    return meter.measure(board, parts, congestion);
}

double wireMm(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::set<std::string>& parts) {
    detail::Meter meter(board, rules, false);
    return meter.wireMm(board, parts);
}

} // namespace AIPlaceSpot
