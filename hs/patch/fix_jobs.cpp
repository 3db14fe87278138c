// The impedance fix jobs: class track width and pair geometry by width synthesis refined
// with the run's solver, and the runner that spreads them over worker threads.
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/impedance.h"
#include "hs/units.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace HS {

namespace {

using K = PatchOp::Kind;

// A failed estimate becomes 0, which the > 0 tests in solveWith and the jobs read as "no width
// found".
double usable(const Estimate& e) { return e.ok() ? e.value : 0; }

// A fab minimum that is not stated holds nothing back.
double floorOf(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

// The width at which the closed-form Zdiff at pitch p (gap p - x) equals z; 0 unbracketed.
double constantPitchWidth(const LayerView& view, double z, double pitch, double w0) {
    if (!(pitch > 0)) return 0;
    const auto zdiff = [&](double x) { return analyze(view.pairSpecFor(x, pitch - x)).zdiff.value; };
    // The upper limit leaves a gap of at least 5 % of the pitch. With w0 0.2 mm and pitch 0.4 mm
    // the search runs from 0.04 to 0.38 mm.
    double lo = 0.2 * w0, hi = std::min(4 * w0, 0.95 * pitch);
    // The two ends must miss z on opposite sides for bisection to work. Written as a negation so
    // that a NaN from either end is refused as well.
    if (!((zdiff(lo) - z) * (zdiff(hi) - z) < 0)) return 0;
    // At a fixed pitch a larger x both widens the tracks and closes the gap, so Zdiff falls as x
    // grows. Eighty halvings take the interval down to the limit of a double.
    for (int i = 0; i < 80; ++i) {
        const double mid = (lo + hi) / 2;
        if (zdiff(mid) > z)
            lo = mid; // too narrow
        else
            hi = mid;
    }
    return (lo + hi) / 2;
}

} // namespace

// Finds the width whose impedance under the chosen solver is within 1 % of the target, using only
// closed-form synthesis. When the solver disagrees, the target given to synth is scaled by the
// error and the synthesis repeated, at most twice, which keeps the number of solver calls to two.
// Returns 0 or less when synth finds no first width.
double solveWith(Rules::Solver solver, double target, const std::function<double(double)>& zClosed,
                 const std::function<double(double)>& zSolver, const std::function<double(double)>& synth) {
    const double x0 = synth(target);
    if (solver == Rules::Solver::ClosedForm || !(x0 > 0)) return x0;
    const auto misses = [&](double x) {
        // A result without a positive value counts as no miss, so the width at hand is kept and zs
        // is never a zero divisor below.
        const double zs = zSolver(x), za = zClosed(x);
        return std::make_pair(zs > 0 && za > 0 && std::fabs(zs - target) > 0.01 * target, zs);
    };
    const auto [off0, zs0] = misses(x0);
    if (!off0) return x0;
    // Target 50 with the solver reading 52 asks synth for 50 * 50 / 52 = 48.08. If that width then
    // reads 50.8, the second correction asks for 48.08 * 50 / 50.8 = 47.32.
    const double t1 = target * target / zs0;
    const double x1 = synth(t1);
    if (!(x1 > 0)) return x0;
    const auto [off1, zs1] = misses(x1);
    if (!off1) return x1;
    // This last width is not measured again; if synthesis fails for it, the first corrected width
    // stands.
    const double x2 = synth(t1 * target / zs1);
    return x2 > 0 ? x2 : x1;
}

namespace detail {

// Solves one width for a layer and applies it to the class rule and to the existing tracks of the
// class, so that both agree. A patch without operations means no width was found; suggestFixes
// drops it.
Patch classWidthJob(const Design& design, const Patch& templ, const Constraint& constraint,
                    const std::string& className, const std::string& net, int layer, const LayerView& view,
                    const LineSpec& spec, Rules::Solver solver) {
    const double target = constraint.target;
    if (!std::isfinite(target) || usable(solveWidth(spec, target)) <= 0) return {};
    // Only the width varies; the height, material and other values of the line stay those of spec.
    const auto at = [&](double x) {
        LineSpec s = spec;
        s.width = x;
        return s;
    };
    const double w = solveWith(
        solver, target, [&](double x) { return analyze(at(x)).z0.value; },
        [&](double x) { return Rules::impedance(at(x), solver).z0.value; },
        [&](double z) { return usable(solveWidth(spec, z)); });
    if (!(w > 0)) return {};
    Patch p = templ;
    const std::string tail = metresText(w) + " tracks on " + view.layer + " for " + fixed(target, 0) + " ohm";
    if (className.empty()) {
        // Without a class only the failing net's own copper changes.
        p.title = net + ": " + tail;
        p.ops.push_back(PatchOp::make(K::SetTrackWidth, net, layer, "", w, ""));
        p.affected.push_back("net:" + net);
        return p;
    }
    p.title = "Class '" + className + "': " + tail;
    p.ops.push_back(PatchOp::make(K::SetClassWidth, className, layer, "", w, ""));
    for (const Net& n : design.nets) {
        if (n.className != className) continue;
        const auto lengths = n.lengthByLayer();
        // A class net without copper on this layer has no track to change, so it gets no operation
        // and is not listed as affected.
        if (lengths.find(layer) == lengths.end()) continue;
        p.ops.push_back(PatchOp::make(K::SetTrackWidth, n.name, layer, "", w, ""));
        p.affected.push_back("net:" + n.name);
    }
    return p;
}

// Works in two passes. The first keeps the routed pitch, so the tracks stay where they are and
// width is traded against gap: pitch 0.4 mm and width 0.25 mm leave a gap of 0.15 mm. The second
// runs only when the first produced no operation, refused at least one layer and the pair's class
// exists; it changes class rules but no tracks.
Patch pairGeometryJob(const Design& design, const Patch& templ, const Constraint& constraint, const Pair& pair,
                      const Net& pNet, const Net& nNet, const std::string& pairId, Rules::Solver solver) {
    const double target = constraint.target;
    if (!std::isfinite(target)) return {};
    const double minWidth = floorOf(design.minWidth), minGap = floorOf(design.minClearance);
    const ClassRules* cls = pair.className.empty() ? nullptr : design.cls(pair.className);
    const std::string ohm = " for " + fixed(target, 0) + " ohm";
    Patch p = templ;
    bool refused = false; // a layer outside the window whose pitch-kept width was refused
    const std::vector<Rules::PairGeometry> geometry = Rules::pairGeometry(pNet, nNet);
    for (const Rules::PairGeometry& g : geometry) {
        const LayerView view = viewOf(design.stackup, g.layer);
        if (!view.supported || !(g.coupled > 0)) continue;
        const double routed = Rules::impedance(view.pairSpecFor(g.width, g.gap), solver).zdiff.value;
        // Layers already inside the window keep their geometry, judged with the same solver that
        // will size the new width.
        if (!detail::outsideWindow(constraint, routed)) continue;
        const double pitch = g.pitch;
        const auto at = [&](double x) { return view.pairSpecFor(x, pitch - x); };
        const double w = solveWith(
            solver, target, [&](double x) { return analyze(at(x)).zdiff.value; },
            [&](double x) { return Rules::impedance(at(x), solver).zdiff.value; },
            [&](double z) { return constantPitchWidth(view, z, pitch, g.width); });
        // Both fab minimums must hold. At pitch 0.3 mm with a 0.1 mm minimum gap, a width of 0.22
        // mm leaves 0.08 mm and is refused.
        if (!(w > 0) || w < minWidth || pitch - w < minGap) {
            refused = true;
            continue;
        }
        p.ops.push_back(PatchOp::make(K::SetTrackWidth, pair.p, g.layer, "", w, ""));
        p.ops.push_back(PatchOp::make(K::SetTrackWidth, pair.n, g.layer, "", w, ""));
        if (cls) {
            p.ops.push_back(PatchOp::make(K::SetClassWidth, pair.className, g.layer, "", w, ""));
            p.ops.push_back(PatchOp::make(K::SetClassGap, pair.className, g.layer, "", pitch - w, ""));
        }
        p.title = "Pair " + pairId + ": " + metresText(w) + " wide, gap " + metresText(pitch - w) + " on " +
                  view.layer + " (routed pitch kept)" + ohm;
    }
    p.affected = {"pair:" + pairId, "net:" + pair.p, "net:" + pair.n};
    if (!p.ops.empty() || !refused || !cls) return p;

    bool noted = false;
    for (const Rules::PairGeometry& g : geometry) {
        const LayerView view = viewOf(design.stackup, g.layer);
        if (!view.supported || !(g.coupled > 0)) continue;
        // The class gap is raised to the fab minimum where needed, and to 0.1 mm at the least, so
        // the gap needs no further check below.
        const double gap = std::max(cls->gapOn(g.layer), std::max(minGap, 0.0001));
        if (usable(solveWidth(view.pairSpecFor(g.width, gap), target)) <= 0) continue;
        // Here the gap is held and the pitch follows the width, the reverse of the first pass.
        const auto at = [&](double x) { return view.pairSpecFor(x, gap); };
        const double w = solveWith(
            solver, target, [&](double x) { return analyze(at(x)).zdiff.value; },
            [&](double x) { return Rules::impedance(at(x), solver).zdiff.value; },
            [&](double z) { return usable(solveWidth(at(g.width), z)); });
        if (!(w > 0) || w < minWidth) continue;
        p.ops.push_back(PatchOp::make(K::SetClassWidth, pair.className, g.layer, "", w, ""));
        p.ops.push_back(PatchOp::make(K::SetClassGap, pair.className, g.layer, "", gap, ""));
        p.title = "Class '" + pair.className + "': " + metresText(w) + " wide at gap " + metresText(gap) + " on " +
                  view.layer + ohm + " (re-route the pair)";
        if (!noted) {
            // Added once even when several layers get new class values.
            p.rationale += " Keeping the routed pitch would need a gap below the fab minimum, so this changes the "
                           "class: re-route the pair afterwards.";
            noted = true;
        }
    }
    return p;
}

// Returns when all jobs have finished. The slots must already exist in out: each job writes only
// its own element and the vector is not resized meanwhile, so the writes need no lock.
void runFixJobs(const std::vector<FixJob>& jobs, std::vector<Patch>& out, int threads) {
    if (jobs.empty()) return;
    const unsigned hw = std::thread::hardware_concurrency();
    // A positive request is used as given; otherwise the hardware count, where 0 (unknown) and 1
    // both mean one thread. The result is capped at 8 and at the number of jobs: 3 jobs on 16
    // cores use 3 threads.
    std::size_t n = threads > 0 ? static_cast<std::size_t>(threads) : hw < 2 ? 1 : hw;
    n = std::min<std::size_t>({n, 8, jobs.size()});
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic counter hands each index to exactly one thread, so slow jobs do not hold up
        // the rest.
        for (std::size_t i = next.fetch_add(1); i < jobs.size(); i = next.fetch_add(1)) {
            // An exception leaving a worker thread would end the whole program, so one failing job
            // costs only its own suggestion.
            try {
                Patch p = jobs[i].run();
                out[jobs[i].slot] = std::move(p);
            } catch (...) {
                // The slot keeps its empty placeholder, which is dropped afterwards.
            }
        }
    };
    std::vector<std::jthread> workers;
    // n is at least 1 because an empty job list returned above, so n - 1 cannot wrap.
    workers.reserve(n - 1);
    // Starts at 1 because the calling thread is itself one of the n.
    for (std::size_t t = 1; t < n; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the caller and the threads made take the rest
        }
    }
    work();
    for (std::jthread& w : workers) w.join();
}

} // namespace detail
} // namespace HS
