#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <unordered_map>

#include "board/board_definition.h"
#include "board/board_definition_detail.h"
#include "board/geom.h"

namespace AIBoardDefinition {

namespace {

using detail::fourChars;
using detail::pointDistance;

void notClosed(std::vector<Finding>& findings, size_t count, double gap, double tolerance) {
    findings.push_back(Finding{
        Severity::Warning, "",
        "a chain of " + std::to_string(count) + " points never closed — its ends finish " + fourChars(gap) +
            " mm apart, past the " + fourChars(tolerance) + " mm join tolerance",
        "close the shape in the drawing, or raise the join tolerance past that gap", "stitch: chain did not close"});
}

// Joins `chain` to `current` by the way `kind` names, dropping the chain's meeting point.
void join(std::deque<Pt>& current, const Ring& chain, int kind) {
    switch (kind) {
    case 0:  // current end meets the chain's start
        current.insert(current.end(), chain.begin() + 1, chain.end());
        break;
    case 1:  // current end meets the chain's end
        current.insert(current.end(), chain.rbegin() + 1, chain.rend());
        break;
    case 2:  // current start meets the chain's end
        current.insert(current.begin(), chain.begin(), chain.end() - 1);
        break;
    default:  // current start meets the chain's start
        current.insert(current.begin(), chain.rbegin(), chain.rend() - 1);
        break;
    }
}

// The join a scan of every chain would pick: the least distance within the tolerance, and
// of equal distances the last chain, and of its ways the last (0 to 3 as `join` numbers them).
struct Pick {
    double distance = 0;
    int kind = -1; // none
    size_t chain = 0;
};

// The ends of the chains by place. Ends at one point form a group, its ends (2 * chain, + 1
// for the chain's end) ascending; the groups stand in a tree of boxes, each node halving its
// groups across its wider side, and each node counts the groups below it that still hold an
// end of a chain not taken, so that a search passes over spent and distant branches alike.
// Ends whose coordinates are no finite number are left out: they join nothing. The groups are
// counted before they are made, and their ends stand side by side in one array, so that a
// drawing of many short chains holds a few words an end.
class Ends {
public:
    Ends(const std::vector<Ring*>& work, double tolerance) : tolerance_(tolerance), groupOf_(2 * work.size(), kNone) {
        if (!(tolerance >= 0)) return; // nothing is that close
        auto point = [&](size_t end) { return end % 2 == 0 ? work[end / 2]->front() : work[end / 2]->back(); };
        size_t count = 0;
        {
            std::unordered_map<Key, size_t, KeyHash> byPoint;
            for (size_t end = 0; end < groupOf_.size(); ++end) {
                const Pt p = point(end);
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
                groupOf_[end] = byPoint.try_emplace(Key{bits(p.x), bits(p.y)}, count).first->second;
                count += groupOf_[end] == count;
            }
        }
        groups_.resize(count);
        for (size_t end = 0; end < groupOf_.size(); ++end)
            if (groupOf_[end] != kNone) ++groups_[groupOf_[end]].live;
        size_t first = 0;
        for (Group& g : groups_) {
            g.first = first;
            first += g.live;
        }
        ends_.resize(first);
        for (size_t end = 0; end < groupOf_.size(); ++end) {
            if (groupOf_[end] == kNone) continue;
            Group& g = groups_[groupOf_[end]];
            if (g.size == 0) g.at = Pt{point(end).x + 0.0, point(end).y + 0.0};
            ends_[g.first + g.size++] = end;
        }
        std::vector<size_t> order(groups_.size());
        for (size_t g = 0; g < order.size(); ++g) order[g] = g;
        if (!order.empty()) build(order, 0, order.size(), kNone);
        order_ = std::move(order);
    }

    // The chain joins nothing more: its ends leave their groups.
    void take(size_t chain) {
        for (size_t e = 2 * chain; e < 2 * chain + 2; ++e) {
            const size_t g = groupOf_[e];
            if (g == kNone || --groups_[g].live > 0) continue;
            for (size_t node = groups_[g].leaf; node != kNone; node = nodes_[node].parent) --nodes_[node].live;
        }
    }

    // The join for the chain whose ends are `front` and `back`, the chains `taken` aside.
    Pick pick(const Pt& front, const Pt& back, const std::vector<bool>& taken) {
        Pick best{tolerance_, -1, 0};
        look(back, true, taken, best);
        look(front, false, taken, best);
        return best;
    }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr size_t kLeaf = 8;
    struct Key {
        long long x, y;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const {
            return std::hash<long long>()(k.x) ^ (std::hash<long long>()(k.y) * 0x9e3779b97f4a7c15ull);
        }
    };
    struct Group {
        Pt at;
        size_t first = 0;       // its ends: ends_[first .. first + size)
        std::uint32_t size = 0; // taken ones leave from the back as they come up
        std::uint32_t live = 0; // ends of chains not taken
        size_t leaf = kNone;    // the node holding the group
    };
    struct Node {
        AIGeom::Bounds box;
        size_t first, count; // its groups: order_[first .. first + count)
        size_t low = kNone, high = kNone, parent;
        size_t live; // groups below it with an end of a chain not taken
    };

    // The bits of the value, -0 as 0.
    static long long bits(double v) {
        v += 0.0;
        long long b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    }

    size_t build(std::vector<size_t>& order, size_t first, size_t count, size_t parent) {
        const size_t at = nodes_.size();
        nodes_.push_back(Node{{}, first, count, kNone, kNone, parent, count});
        AIGeom::Bounds box;
        for (size_t k = first; k < first + count; ++k) box.grow(groups_[order[k]].at.x, groups_[order[k]].at.y);
        nodes_[at].box = box;
        if (count <= kLeaf) {
            for (size_t k = first; k < first + count; ++k) groups_[order[k]].leaf = at;
            return at;
        }
        const bool acrossX = box.maxX - box.minX >= box.maxY - box.minY;
        const auto mid = order.begin() + static_cast<std::ptrdiff_t>(first + count / 2);
        std::nth_element(order.begin() + static_cast<std::ptrdiff_t>(first), mid,
                         order.begin() + static_cast<std::ptrdiff_t>(first + count), [&](size_t a, size_t b) {
                             const Pt &p = groups_[a].at, &q = groups_[b].at;
                             return acrossX ? (p.x < q.x || (p.x == q.x && a < b))
                                            : (p.y < q.y || (p.y == q.y && a < b));
                         });
        const size_t low = build(order, first, count / 2, at);
        const size_t high = build(order, first + count / 2, count - count / 2, at);
        nodes_[at].low = low;
        nodes_[at].high = high;
        return at;
    }

    // No group in the box lies nearer to p than this: pointDistance over the box's gaps.
    static double reachOf(const AIGeom::Bounds& box, const Pt& p) {
        const double dx = std::max({box.minX - p.x, p.x - box.maxX, 0.0});
        const double dy = std::max({box.minY - p.y, p.y - box.maxY, 0.0});
        return std::sqrt(dx * dx + dy * dy);
    }

    // The group against the best so far; `atBack` for the current chain's end, whose ways are
    // 0 (meets a chain's start) and 1 (its end), else 3 and 2.
    void consider(size_t g, const Pt& p, bool atBack, const std::vector<bool>& taken, Pick& best) {
        Group& group = groups_[g];
        while (group.size > 0 && taken[ends_[group.first + group.size - 1] / 2]) --group.size;
        if (group.size == 0) return;
        const double d = pointDistance(p, group.at);
        if (!(d <= best.distance)) return;
        const size_t chain = ends_[group.first + group.size - 1] / 2;
        // The chain's own end first when both of its ends lie here.
        const bool endHere = groupOf_[2 * chain + 1] == g, startHere = groupOf_[2 * chain] == g;
        const int kind = atBack ? (endHere ? 1 : 0) : (startHere ? 3 : 2);
        if (d < best.distance || best.kind < 0 || chain > best.chain || (chain == best.chain && kind > best.kind))
            best = {d, kind, chain};
    }

    // The groups within the best distance of `p`, the nearer branch first. The pick is the
    // least distance, then the greatest chain and way, so the order of the visits is free.
    void look(const Pt& p, bool atBack, const std::vector<bool>& taken, Pick& best) {
        if (nodes_.empty() || !std::isfinite(p.x) || !std::isfinite(p.y)) return;
        std::vector<size_t>& stack = stack_;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (node.live == 0 || !(reachOf(node.box, p) <= best.distance)) continue;
            if (node.low == kNone) {
                for (size_t k = node.first; k < node.first + node.count; ++k)
                    consider(order_[k], p, atBack, taken, best);
                continue;
            }
            const bool lowFirst = reachOf(nodes_[node.low].box, p) <= reachOf(nodes_[node.high].box, p);
            stack.push_back(lowFirst ? node.high : node.low);
            stack.push_back(lowFirst ? node.low : node.high);
        }
    }

    double tolerance_;
    std::vector<Group> groups_;
    std::vector<size_t> ends_;    // the groups' ends, group by group
    std::vector<size_t> groupOf_; // by end
    std::vector<Node> nodes_;     // the root first
    std::vector<size_t> order_;   // the groups as the nodes hold them
    std::vector<size_t> stack_;
};

std::string wholeSize(const Ring& ring) {
    const AIGeom::Bounds b = detail::boundsOf(ring);
    return detail::wholeMm(b.maxX - b.minX) + " x " + detail::wholeMm(b.maxY - b.minY);
}

} // namespace

std::vector<Ring> stitch(std::vector<Ring> chains, double joinTolerance, std::vector<Finding>& findings) {
    // Each chain's points are released once they join the ring at hand, so that the chains
    // and the rings made of them never stand whole at once.
    std::vector<Ring*> work;
    for (Ring& c : chains)
        if (c.size() >= 2) work.push_back(&c);
    std::vector<bool> taken(work.size(), false);
    std::vector<Ring> rings;
    Ends ends(work, joinTolerance);

    for (size_t seed = 0; seed < work.size(); ++seed) {
        if (taken[seed]) continue;
        taken[seed] = true;
        ends.take(seed);
        std::deque<Pt> current(work[seed]->begin(), work[seed]->end());
        Ring().swap(*work[seed]);
        for (;;) {
            const Pick best = ends.pick(current.front(), current.back(), taken);
            if (best.kind < 0) break;
            double gap = pointDistance(current.front(), current.back());
            if (current.size() >= 4 && gap <= joinTolerance && gap <= best.distance) break;
            taken[best.chain] = true;
            ends.take(best.chain);
            join(current, *work[best.chain], best.kind);
            Ring().swap(*work[best.chain]);
        }

        size_t count = current.size();
        double gap = pointDistance(current.front(), current.back());
        if (count >= 4 && gap <= joinTolerance) {
            Ring ring(current.begin(), current.end() - 1);
            if (ringArea(ring) > 0) {
                rings.push_back(std::move(ring));
                continue;
            }
            count = ring.size();
            gap = pointDistance(ring.front(), ring.back());
        }
        notClosed(findings, count, gap, joinTolerance);
    }
    return rings;
}

Definition fromRings(const std::vector<Ring>& rings, const std::string& source, const std::string& unit,
                     std::vector<Finding>& findings) {
    Definition def;
    def.source = source;
    def.sourceUnit = unit;

    std::vector<size_t> candidates;
    for (size_t i = 0; i < rings.size(); ++i)
        if (rings[i].size() >= 3 && ringArea(rings[i]) > 0) candidates.push_back(i);
    if (candidates.empty()) {
        findings.push_back(Finding{Severity::Blocker, "",
                                   "nothing in " + (source.empty() ? std::string("the file") : source) +
                                       " is a closed shape with area, so there is no board outline in it",
                                   "check the file exports closed paths, not open strokes",
                                   "fromRings: no closed shape"});
        return def;
    }

    size_t chosen = candidates[0];
    for (size_t i : candidates)
        if (ringArea(rings[i]) > ringArea(rings[chosen])) chosen = i;
    def.outline = rings[chosen];

    const std::string why = "from " + (source.empty() ? std::string("CAD import") : source);
    for (size_t i : candidates) {
        if (i == chosen) continue;
        const Ring& r = rings[i];
        bool inside = std::all_of(r.begin(), r.end(), [&](const Pt& p) { return ringContainsPoint(def.outline, p); });
        if (inside) {
            def.cutouts.push_back({"cut" + std::to_string(def.cutouts.size() + 1), r, why});
            continue;
        }
        findings.push_back(Finding{Severity::Warning, "",
                                   "a closed shape " + wholeSize(r) +
                                       " mm sits outside the board outline and was not imported — a second board on "
                                       "the same sheet, or an annotation drawn on the outline layer",
                                   "move it onto its own layer, or import it as its own board",
                                   "fromRings: shape outside the outline"});
    }
    def.hasOutline = true;
    std::vector<Finding> lint = check(def, {});
    findings.insert(findings.end(), lint.begin(), lint.end());
    return def;
}

} // namespace AIBoardDefinition
