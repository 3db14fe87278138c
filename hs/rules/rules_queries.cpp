/*
 * Derives geometry from routed segments, vias and the stackup: how closely two nets run together,
 * how long a net delays, how much via barrel is left over, and which planes lie next to a layer.
 * The functions share no state and do not call one another. The stub and plane queries answer 0 or
 * an empty list for copper the stackup lacks, while the delay falls back on an assumed
 * permittivity.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/estimates.h"
#include "hs/impedance.h"
#include "hs/stackup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace HS::Rules {

// Gives one entry for each layer that either net uses, in ascending layer number. Coupling is
// sampled along `p` only, so the coupled length counts the copper of `p`, and a layer holding just
// one of the nets stays in the list.
std::vector<PairGeometry> pairGeometry(const Net& p, const Net& n) {
    std::map<int, PairGeometry> layers;
    for (const Segment& s : p.segments) {
        PairGeometry& g = layers[s.layer];
        g.layer = s.layer;
        g.p_length += s.length;
    }
    for (const Segment& s : n.segments) {
        PairGeometry& g = layers[s.layer];
        g.layer = s.layer;
        g.n_length += s.length;
    }
    std::vector<PairGeometry> out;
    for (auto& [layer, g] : layers) {
        double gapSum = 0, widthSum = 0, pitchSum = 0;
        for (const Segment& ps : p.segments) {
            if (ps.layer != layer) continue;
            const double dx = ps.x1 - ps.x0, dy = ps.y1 - ps.y0;
            const double len = std::hypot(dx, dy);
            // The negated comparison also skips a NaN length, which `len <= 1e-9` would let
            // through.
            if (!(len > 1e-9) || !std::isfinite(len) || n.segments.empty()) continue;
            // Clamped as a real first: a huge length must not overflow the count.
            const int samples = std::max(4, static_cast<int>(std::min(200.0, len / 1e-4)));
            // Each sample stands for an equal share of the segment's stated length: a length of
            // 0.005 gives about 50 samples of 0.0001 each.
            const double ds = ps.length / samples;
            for (int i = 0; i < samples; ++i) {
                const double t = (i + 0.5) / samples;
                const double sx = ps.x0 + dx * t, sy = ps.y0 + dy * t;
                double best = 0, bestWidth = 0;
                bool found = false;
                for (const Segment& ns : n.segments) {
                    if (ns.layer != layer) continue;
                    const double ex = ns.x1 - ns.x0, ey = ns.y1 - ns.y0;
                    const double nlen = std::hypot(ex, ey);
                    if (nlen <= 1e-9) continue;
                    const double cosine = (dx * ex + dy * ey) / (len * nlen);
                    // Keeps segments within about 8 degrees of parallel; the absolute value
                    // accepts traces drawn in opposite directions.
                    if (std::fabs(cosine) < 0.99) continue;
                    // Where the sample projects onto the other segment, 0 at its start and 1 at
                    // its end. The 2 % allowance keeps samples near a joint from falling between
                    // two segments.
                    const double s = ((sx - ns.x0) * ex + (sy - ns.y0) * ey) / (nlen * nlen);
                    if (s < -0.02 || s > 1.02) continue;
                    const double d = std::fabs((sx - ns.x0) * ey - (sy - ns.y0) * ex) / nlen;
                    if (!found || d < best) {
                        best = d;
                        bestWidth = ns.width;
                        found = true;
                    }
                }
                if (!found) continue;
                // Centre distance less both half widths: 0.30 mm between two 0.15 mm traces leaves
                // 0.15 mm, inside the limit of max(0.60, 0.25) mm. Touching or overlapping copper
                // gives 0 or less and is not counted.
                const double gap = best - (ps.width + bestWidth) / 2;
                if (gap > 0 && gap <= std::max(4 * ps.width, 0.25e-3)) {
                    g.coupled += ds;
                    gapSum += gap * ds;
                    widthSum += ps.width * ds;
                    pitchSum += best * ds;
                }
            }
        }
        // Turns the sums into length-weighted means; without coupling there is nothing to divide
        // by.
        if (g.coupled > 0) {
            g.gap = gapSum / g.coupled;
            g.width = widthSum / g.coupled;
            g.pitch = pitchSum / g.coupled;
        }
        out.push_back(g);
    }
    return out;
}

double delayOf(const Design& design, const Net& net, std::vector<std::string>* notes) {
    double delay = 0;
    for (const auto& [layer, length] : net.lengthByLayer()) {
        const LayerView view = viewOf(design.stackup, layer);
        double eps = 4.0;
        bool computed = false;
        if (!net.segments.empty() && view.supported && length > 0) {
            double wl = 0, l = 0;
            for (const Segment& s : net.segments) {
                if (s.layer != layer) continue;
                // Builds a length-weighted width: 3 mm at 0.1 mm and 1 mm at 0.2 mm give 0.125 mm.
                wl += s.width * s.length;
                l += s.length;
            }
            const LineResult r = analyze(view.specFor(l > 0 ? wl / l : 0));
            if (r.eps_eff.ok() && r.eps_eff.value > 0) {
                eps = r.eps_eff.value;
                computed = true;
            }
        }
        // `notes` may be null, in which case the assumption is applied silently.
        if (!computed && notes) notes->push_back(boardLayerName(layer) + ": no reference plane, eps_eff 4.0 assumed for delay");
        delay += length * Est::tpd(eps);
    }
    return delay;
}

// Adds the barrel above the highest used layer to the barrel below the lowest one. Layer numbers
// must grow with depth, as min and max on them pick the top and bottom; `usedFrom` and `usedTo`
// may come in either order.
double stubOf(const Stackup& stackup, const ViaRef& via) {
    if (stackup.indexOfCopper(via.spanFrom) < 0 || stackup.indexOfCopper(via.spanTo) < 0) return 0;
    const int top = std::max(via.spanFrom, std::min(via.usedFrom, via.usedTo));
    const int bottom = std::min(via.spanTo, std::max(via.usedFrom, via.usedTo));
    if (stackup.indexOfCopper(top) < 0 || stackup.indexOfCopper(bottom) < 0) return 0;
    auto depth = [&](int layer) { return viewOf(stackup, layer).depth; };
    auto bottomFace = [&](int layer) {
        const StackLayer* cu = stackup.copper(layer);
        return depth(layer) + (cu ? cu->thickness : 0);
    };
    // The upper part compares depths and the lower part bottom faces. A via spanning layers 0 to 3
    // and used from 0 to 1 has no upper part, only the barrel from the bottom of 1 to the bottom
    // of 3.
    return std::max(depth(top) - depth(via.spanFrom), 0.0) + std::max(bottomFace(via.spanTo) - bottomFace(bottom), 0.0);
}

double heightOf(const Stackup& stackup, int boardLayer) {
    const LayerView v = viewOf(stackup, boardLayer);
    if (!v.supported) return 0;
    // A stripline has two heights and the smaller one counts: 0.2 and 0.1 give 0.1.
    if (isStriplineFamily(v.structure)) return std::min(v.spec.h, v.spec.h2);
    return v.spec.h;
}

namespace detail {

std::vector<PlaneRef> refsOf(const Stackup& stackup, int boardLayer) {
    std::vector<PlaneRef> out;
    const int i = stackup.indexOfCopper(boardLayer);
    if (i < 0) return out;
    auto plane = [&](int k) {
        const StackLayer& l = stackup.layers[static_cast<std::size_t>(k)];
        return l.kind == StackLayer::Kind::Copper && l.plane;
    };
    // Walks outward past dielectrics and signal copper to the nearest plane. The result holds at
    // most one plane per side, the one with the lower stackup index first, so a single entry does
    // not tell its side.
    for (int k = i - 1; k >= 0; --k) {
        if (!plane(k)) continue;
        const StackLayer& l = stackup.layers[static_cast<std::size_t>(k)];
        out.push_back({l.boardLayer, l.planeNet});
        break;
    }
    for (int k = i + 1; k < static_cast<int>(stackup.layers.size()); ++k) {
        if (!plane(k)) continue;
        const StackLayer& l = stackup.layers[static_cast<std::size_t>(k)];
        out.push_back({l.boardLayer, l.planeNet});
        break;
    }
    return out;
}

} // namespace detail
} // namespace HS::Rules
