/*
 * Turns a line's dimensions into copper and dielectric rectangles in a box, then lays graded
 * meshes over them. crossSection builds the Problem; meshPlan collects its edges once, and
 * levelGrid calls axis for x and y at each level with finer steps. richardson takes the results of
 * successive levels, coarsest first, and relies on levelGrid halving the cell sizes each time.
 */
#include "hs/field/field.h"

#include "hs/field/field_detail.h"

#include <algorithm>
#include <cmath>

namespace HS::Field {

Problem crossSection(const LineSpec& s) {
    Problem p;
    const double w = s.width, t = std::max(s.thickness, 0.0), g = s.gap, h = s.h, h2 = s.h2, m = s.mask;
    // Without an er2 of its own, the dielectric above the copper takes the er of the one below.
    const double erUp = s.er2 > 0 ? s.er2 : s.er;
    const bool coupled = isCoupled(s.structure);
    const bool strip = isStriplineFamily(s.structure);
    const bool cpwg = s.structure == Structure::Cpwg;
    const bool covered =
        s.structure == Structure::EmbeddedMicrostrip || (s.structure == Structure::CoupledMicrostrip && h2 > 0);
    const double groupWidth = coupled ? 2 * w + g : w;
    const double xL = -groupWidth / 2;
    p.signals = coupled ? 2 : 1;

    // The walls are grounded, so they are kept far enough away to disturb the line little. A 0.3
    // mm microstrip over 0.2 mm gets 4 mm on each side; a stripline needs less because its planes
    // confine the field.
    double margin = 0;
    if (strip) {
        margin = std::max(6 * (h + t + h2), 2 * groupWidth);
        p.y1 = h + t + h2;
    } else {
        margin = std::max(20 * h, 4 * groupWidth);
        p.y1 = h + t + std::max(20 * h, 3 * std::max(groupWidth, h)) + (covered ? h2 : 0);
    }
    p.x0 = -groupWidth / 2 - margin;
    p.x1 = groupWidth / 2 + margin;
    p.y0 = 0;

    // Copper, all between h and h + t.
    p.conductors.push_back({xL, h, xL + w, h + t, 1});
    if (coupled) p.conductors.push_back({xL + w + g, h, groupWidth / 2, h + t, 2});
    if (cpwg) {
        p.conductors.push_back({p.x0, h, xL - g, h + t, 0});
        p.conductors.push_back({xL + w + g, h, p.x1, h + t, 0});
    }

    const auto layer = [&](double y0, double y1, double er, const char* name) {
        p.dielectrics.push_back({p.x0, y0, p.x1, y1, er, name});
    };
    if (strip) {
        // The two dielectrics meet at half the copper height, so each fills half of the space
        // beside the track.
        layer(0, h + t / 2, s.er, "below");
        layer(h + t / 2, h + t + h2, erUp, "above");
    } else {
        layer(0, h, s.er, "substrate");
        if (covered) {
            layer(h, h + t + h2, erUp, "cover");
            if (m > 0) layer(h + t + h2, h + t + h2 + m, s.mask_er, "solder mask");
        } else if (m > 0) {
            // A conformal coat: a layer on the substrate and a hood over every conductor.
            layer(h, h + m, s.mask_er, "solder mask");
            // The hoods come after the flat layer because the later rectangle wins. Overlapping
            // the copper does no harm, since nodes there are held at the conductor's potential.
            for (const Conductor& c : p.conductors)
                if (c.role != 0) p.dielectrics.push_back({c.x0 - m, h, c.x1 + m, h + t + m, s.mask_er, "solder mask"});
            if (cpwg) {
                // The side grounds run to the walls, so their hoods reach past the box by the mask
                // thickness; axis clamps those edges back.
                p.dielectrics.push_back({p.x0 - m, h, xL - g + m, h + t + m, s.mask_er, "solder mask"});
                p.dielectrics.push_back({xL + w + g - m, h, p.x1 + m, h + t + m, s.mask_er, "solder mask"});
            }
        }
    }

    // Only dimensions that apply to the structure count: an unused gap, cover or mask may be 0 and
    // would shrink the finest cell to nothing. A width of 0.2 mm, copper of 0.035 mm and a mask of
    // 0.02 mm give 0.02 mm.
    double f = w;
    if (t > 0 && t < w) f = t;
    if (coupled || cpwg) f = std::min(f, g);
    f = std::min(f, h);
    if (strip || covered) f = std::min(f, h2);
    if (!strip && m > 0) f = std::min(f, m);
    p.minFeature = f;
    return p;
}

namespace detail {

namespace {
constexpr std::size_t kMaxAxisLines = 5000000;
}

std::vector<double> axis(double lo, double hi, std::vector<double> keys, const std::vector<double>& refine,
                         double hmin, double ratio, double hmax) {
    keys.push_back(lo);
    keys.push_back(hi);
    for (double& k : keys) k = std::clamp(k, lo, hi);
    std::sort(keys.begin(), keys.end());
    const double eps = (hi - lo) * 1e-12;
    std::vector<double> kept;
    // Edges closer than 1e-12 of the span merge, so rounding differences between touching
    // rectangles cannot create near-empty cells.
    for (double k : keys)
        if (kept.empty() || k - kept.back() > eps) kept.push_back(k);

    const auto nearest = [&refine](double at) {
        double d = 1e300;
        for (double r : refine) d = std::min(d, std::fabs(at - r));
        return d;
    };
    std::vector<double> lines{kept.front()};
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const double a = kept[i], b = kept[i + 1];
        double l = a;
        for (;;) {
            // The step is sized at the current line, then again at the point it would reach, and
            // the smaller one is used. Cells therefore shrink ahead of a refinement point as well
            // as growing behind it.
            const double s1 = std::min(hmin + (ratio - 1) * nearest(l), hmax);
            const double e = std::min(l + s1, b);
            const double step = std::min({hmin + (ratio - 1) * nearest(e), hmax, s1});
            const double next = l + step;
            // Steps below the spacing of doubles, or more lines than any mesh may hold: no axis.
            if (!(next > l) || lines.size() > kMaxAxisLines) return {};
            l = next;
            // A remainder of up to 0.3 of a step is absorbed into the last cell, which avoids a
            // sliver before the key line. The key line itself is added after the loop, so every
            // kept edge lies exactly on the mesh.
            if (l >= b - 0.3 * step) break;
            lines.push_back(l);
        }
        lines.push_back(b);
    }
    return lines;
}

MeshPlan meshPlan(const Problem& p) {
    MeshPlan plan;
    for (const Conductor& c : p.conductors) {
        plan.keysX.insert(plan.keysX.end(), {c.x0, c.x1});
        plan.keysY.insert(plan.keysY.end(), {c.y0, c.y1});
    }
    for (const Dielectric& d : p.dielectrics) {
        plan.keysX.insert(plan.keysX.end(), {d.x0, d.x1});
        plan.keysY.insert(plan.keysY.end(), {d.y0, d.y1});
    }
    const double half = (p.x1 - p.x0) / 2;
    for (const Conductor& c : p.conductors) {
        // A ground at least half as wide as the box adds no fine cells at its ends in x; its edges
        // remain key lines.
        if (c.role != 0 || c.x1 - c.x0 < half) plan.refineX.insert(plan.refineX.end(), {c.x0, c.x1});
        plan.refineY.insert(plan.refineY.end(), {c.y0, c.y1});
    }
    return plan;
}

Grid levelGrid(const Problem& p, const MeshPlan& plan, int level) {
    // Level 0 has cells of a sixth of the smallest feature growing by 1.3, level 1 a twelfth
    // growing by 1.15. An axis that failed comes back empty and leaves nx or ny at 0.
    const double s = std::ldexp(1.0, level);
    const double hmin = p.minFeature / (6 * s), ratio = 1 + 0.3 / s;
    Grid g;
    g.x = axis(p.x0, p.x1, plan.keysX, plan.refineX, hmin, ratio, (p.x1 - p.x0) / (24 * s));
    g.y = axis(p.y0, p.y1, plan.keysY, plan.refineY, hmin, ratio, (p.y1 - p.y0) / (24 * s));
    g.nx = static_cast<int>(g.x.size());
    g.ny = static_cast<int>(g.y.size());
    return g;
}

double richardson(const std::vector<double>& v) {
    const std::size_t n = v.size();
    if (n == 0) return 0;
    if (n == 1) return v[0];
    const double d = v[n - 1] - v[n - 2];
    // Two results cannot show the order of convergence, so first order is assumed and the last
    // change is added once more.
    if (n == 2) return v[n - 1] + d;
    const double dPrev = v[n - 2] - v[n - 3];
    // Changes that alternate, vanish or fail to shrink give no usable order, so the finest result
    // stands. This also keeps a zero d out of the division below.
    if (d * dPrev <= 0 || std::fabs(d) >= std::fabs(dPrev)) return v[n - 1];
    // The order is read from how fast the changes shrink: 54, 51, 50.25 shrink by 4, so p is 2 and
    // the result is 50. The lower clamp limits the correction to about 2.4 times the last change.
    const double p = std::clamp(std::log2(dPrev / d), 0.5, 3.0);
    return v[n - 1] + d / (std::exp2(p) - 1);
}

} // namespace detail

} // namespace HS::Field
