// Island rectangles of one rail of a split plane.

#include <algorithm>
#include <cmath>

#include "layout/plane_plan_detail.h"

namespace AIPcbPlanes::detail {

using AIGeom::Bounds;

// At most one of the two differences on an axis is positive; 0.0 stands for overlap there. Boxes 3
// apart in x and 4 in y give 5.
double boxGap(const Bounds& a, const Bounds& b) {
    const double gx = std::max({a.minX - b.maxX, b.minX - a.maxX, 0.0});
    const double gy = std::max({a.minY - b.maxY, b.minY - a.maxY, 0.0});
    return std::hypot(gx, gy);
}

namespace {

double area(const Bounds& b) { return (b.maxX - b.minX) * (b.maxY - b.minY); }

bool holds(const Bounds& r, const Bounds& core) {
    return r.minX <= core.minX && r.minY <= core.minY && r.maxX >= core.maxX && r.maxY >= core.maxY;
}

// Clusters of the subset: a member's neighbours within `link` join, taken from a stack.
std::vector<std::vector<int>> clusters(const std::vector<RailPad>& pads, const std::vector<int>& subset, double link) {
    std::vector<std::vector<int>> out;
    // `taken` goes by position in `subset`, while members and stack hold indices into `pads`.
    // Joining is transitive: at link 2, a row of pads with gaps of 1.5 is one cluster, however
    // long.
    std::vector<char> taken(subset.size(), 0);
    for (std::size_t s = 0; s < subset.size(); ++s) {
        if (taken[s]) continue;
        taken[s] = 1;
        std::vector<int> members{subset[s]};
        std::vector<int> stack{subset[s]};
        while (!stack.empty()) {
            const int m = stack.back();
            stack.pop_back();
            for (std::size_t t = 0; t < subset.size(); ++t) {
                if (taken[t] || boxGap(pads[m].box, pads[subset[t]].box) > link) continue;
                taken[t] = 1;
                members.push_back(subset[t]);
                stack.push_back(subset[t]);
            }
        }
        out.push_back(std::move(members));
    }
    return out;
}

} // namespace

void islands(const std::vector<RailPad>& pads, const std::vector<int>& subset, const std::vector<RailPad>& others,
             double link, const Bounds& bounds, double grow, double keep, Islands& out) {
    for (const auto& members : clusters(pads, subset, link)) {
        // One or two pads make no island. This also catches the small clusters a retry at a
        // shorter link breaks off.
        if (members.size() <= 2) {
            for (int m : members) out.apart.push_back(pads[m].name);
            continue;
        }
        Bounds b = pads[members[0]].box;
        for (int m : members) {
            const Bounds& p = pads[m].box;
            b.minX = std::min(b.minX, p.minX);
            b.minY = std::min(b.minY, p.minY);
            b.maxX = std::max(b.maxX, p.maxX);
            b.maxY = std::max(b.maxY, p.maxY);
        }
        Bounds r{std::max(bounds.minX, b.minX - grow), std::max(bounds.minY, b.minY - grow),
              std::min(b.maxX + grow, bounds.maxX), std::min(b.maxY + grow, bounds.maxY)};
        if (others.empty()) {
            out.boxes.push_back(r);
            continue;
        }
        // The part no cut may take away. A cluster from 10 to 20 with grow 3 and keep 1 starts as
        // 7 to 23 and must keep 9 to 21; the 1e-9 lets a cut that ends right on that edge pass
        // despite rounding.
        const Bounds core{std::max(bounds.minX, b.minX - keep) + 1e-9, std::max(bounds.minY, b.minY - keep) + 1e-9,
                       std::min(b.maxX + keep, bounds.maxX) - 1e-9, std::min(b.maxY + keep, bounds.maxY) - 1e-9};
        bool done = false;
        // Each cut frees the rectangle of one pad, and as it only shrinks, a freed pad stays free.
        // So n pads take at most n cuts, and the extra pass confirms that none is left.
        for (std::size_t attempt = 0; attempt <= others.size() && !done; ++attempt) {
            const RailPad* hit = nullptr;
            for (const auto& o : others) {
                const Bounds& p = o.box;
                if (r.minX < p.maxX + 0.5 && p.minX < r.maxX + 0.5 && r.minY < p.maxY + 0.5 && p.minY < r.maxY + 0.5) {
                    hit = &o;
                    break;
                }
            }
            if (!hit) {
                out.boxes.push_back(r);
                done = true;
                break;
            }
            const Bounds& p = hit->box;
            // What remains left of, right of, above and below the pad. For a rectangle 20 by 10
            // and a pad at x 15 to 16, y 4 to 5, the areas are 145, 35, 70 and 90; the largest
            // that holds the core wins, the first of equals.
            Bounds cuts[4] = {r, r, r, r};
            cuts[0].maxX = std::min(p.minX - 0.5, r.maxX);
            cuts[1].minX = p.maxX + 0.5;
            cuts[2].maxY = std::min(p.minY - 0.5, r.maxY);
            cuts[3].minY = p.maxY + 0.5;
            int best = -1;
            for (int c = 0; c < 4; ++c)
                if (holds(cuts[c], core) && (best < 0 || area(cuts[c]) > area(cuts[best]))) best = c;
            if (best >= 0) {
                r = cuts[best];
                continue;
            }
            // The retry starts from the whole cluster with fresh rectangles, not from the cut one.
            // A link of 8 goes to 4, 2 and 1, where the recursion ends.
            if (link > 1.5) {
                islands(pads, members, others, link / 2, bounds, grow, keep, out);
            } else {
                // The island goes out although this pad is still too close; its name in `blockers`
                // tells the caller.
                out.boxes.push_back(r);
                out.blockers.push_back(hit->name);
            }
            done = true;
        }
        if (!done) out.boxes.push_back(r);
    }
}

} // namespace AIPcbPlanes::detail
