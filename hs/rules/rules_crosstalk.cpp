// The crosstalk estimate of one victim net bound to the design's stack-up, edges and solvers,
// and the pair pitch the spacing rules measure in.

#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/protocols.h"
#include "hs/stackup.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace HS::Rules {
namespace {

// Relative grid steps, 2 % in width and 10 % in gap. The warm-up and the field pass must use the
// same ones, or the warmed cache keys would not be those looked up later.
constexpr double kWidthStep = 0.02;
constexpr double kGapStep = 0.1;

} // namespace

CrosstalkOf crosstalkOf(const Design& design, const Net& victim, Solver solver, double limitPct) {
    return crosstalkOf(design, Coupling::indexOf(design), victim, solver, limitPct);
}

CrosstalkOf crosstalkOf(const Design& design, const Coupling::Index& copper, const Net& victim, Solver solver,
                        double limitPct, RiseMemo* memo) {
    // Map nodes stay in place, so references handed out by viewAt remain valid while more layers
    // are added.
    std::map<int, LayerView> views;
    const auto viewAt = [&](int layer) -> const LayerView& {
        auto it = views.find(layer);
        if (it == views.end()) it = views.emplace(layer, viewOf(design.stackup, layer)).first;
        return it->second;
    };
    std::vector<LineSpec> sections;
    bool outOfRange = false;
    bool field = false;

    Coupling::Inputs in;
    in.design = &design;
    in.riseOf = [&](const std::string& net) {
        const int id = memo ? copper.idOf(net) : -1;
        if (id < 0 || static_cast<std::size_t>(id) >= memo->rise.size()) return Protocols::signalOf(design, net).rise;
        const auto at = static_cast<std::size_t>(id);
        // The acquire load pairs with the release store below, so a thread that sees the flag set
        // also sees the rise written before it. Threads that miss together each compute and store
        // it.
        if (memo->known[at].load(std::memory_order_acquire)) return memo->rise[at].load(std::memory_order_relaxed);
        const double rise = Protocols::signalOf(design, net).rise;
        memo->rise[at].store(rise, std::memory_order_relaxed);
        memo->known[at].store(true, std::memory_order_release);
        return rise;
    };
    std::map<int, double> reach;
    in.maxGap = [&](int layer) {
        auto it = reach.find(layer);
        // Ten times the layer's height, looked up once per layer: 0.1 mm gives 1 mm.
        if (it == reach.end()) it = reach.emplace(layer, 10 * heightOf(design.stackup, layer)).first;
        return it->second;
    };
    in.solve = [&](int layer, double width, double gap, LineResult& out) {
        const LayerView& v = viewAt(layer);
        if (!v.supported) return false;
        const LineSpec spec = v.pairSpecFor(std::max(width, 1e-6), std::max(gap, 1e-6));
        if (field) {
            out = fieldNear(spec, kWidthStep, kGapStep);
        } else {
            // The closed-form pass notes each section it is asked for, so the field solves can run
            // in parallel before the second pass needs them.
            sections.push_back(spec);
            out = impedance(spec, Solver::ClosedForm);
        }
        if (!out.zodd.in_domain || !out.zeven.in_domain) outOfRange = true;
        return out.zeven.ok() && out.zodd.ok();
    };
    const auto engine = [&](bool useField) {
        field = useField;
        CrosstalkOf x;
        static_cast<Coupling::Result&>(x) = Coupling::crosstalk(in, victim, copper);
        return x;
    };

    CrosstalkOf x = engine(false);
    bool resolve = solver == Solver::Field;
    if (solver == Solver::Auto && !x.aggressors.empty()) {
        // Auto goes to the field solver only when the larger estimate lies within a factor of two
        // of the limit. With a limit of 5 % that is 2.5 % to 10 %, ends included.
        const double worst = std::max(x.next, x.fext) * 100;
        resolve = limitPct / 2 <= worst && worst <= 2 * limitPct;
    }
    if (resolve) {
        if (!sections.empty()) warmFieldNear(sections, kWidthStep, kGapStep);
        // The first pass may have set the flag for closed-form results that the second pass
        // replaces.
        outOfRange = false;
        x = engine(true);
    }
    x.field_solved = resolve;
    x.out_of_range = outOfRange;
    return x;
}

namespace detail {

int longestLayer(const Net& net) {
    int layer = -1;
    double best = 0;
    // The strict comparison keeps the first of equally long layers.
    for (const auto& [l, length] : net.lengthByLayer())
        if (layer < 0 || length > best) {
            layer = l;
            best = length;
        }
    return layer;
}

double pitchOf(const Design& d, const Pair& pair, double* gapOut) {
    const Net* p = d.net(pair.p);
    const Net* n = d.net(pair.n);
    if (!p || !n) return 0;
    double coupled = 0, gap = 0, pitch = 0;
    // Each stretch weighs by its coupled length: 30 mm at 0.3 mm pitch and 10 mm at 0.5 mm average
    // to 0.35 mm.
    for (const PairGeometry& g : pairGeometry(*p, *n)) {
        coupled += g.coupled;
        gap += g.gap * g.coupled;
        pitch += g.pitch * g.coupled;
    }
    if (coupled > 0) {
        if (gapOut) *gapOut = gap / coupled;
        return pitch / coupled;
    }
    // Without a coupled run the class rules stand in; a missing class gives 0 and leaves gapOut
    // untouched.
    const ClassRules* cls = d.cls(pair.className);
    if (!cls) return 0;
    const int layer = longestLayer(*p);
    const double w = cls->widthOn(layer), g = cls->gapOn(layer);
    if (gapOut) *gapOut = g;
    return g > 0 && w > 0 ? w + g : 0;
}

} // namespace detail
} // namespace HS::Rules
