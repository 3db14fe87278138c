// Fix suggestions: proposed patches for the failing and warning results of a check run.
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/impedance.h"
#include "hs/revision.h"
#include "hs/stackup.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace HS {

namespace {

using K = PatchOp::Kind;

// The first object of the result with that prefix, without it; empty when none.
std::string objectName(const CheckResult& r, const std::string& prefix) {
    for (const std::string& o : r.objectIds)
        if (o.compare(0, prefix.size(), prefix) == 0) return o.substr(prefix.size());
    return {};
}

// Delay per metre on the net's longest layer, to turn time into length to add.
double tuneTpd(const Design& d, const Net& net) {
    const int layer = detail::longestLayer(net);
    double w = 0;
    // The first segment with a stated width stands for the whole layer; later widths are not
    // averaged in.
    for (const Segment& s : net.segments)
        if (s.layer == layer && s.width > 0) {
            w = s.width;
            break;
        }
    const LayerView view = viewOf(d.stackup, layer);
    const double tpd = view.supported && w > 0 ? analyze(view.specFor(w)).delay : 0;
    // The result is positive in every case, so callers can divide by it. At this fallback of about
    // 6.67 ns/m, 20 ps becomes 3 mm.
    return tpd > 0 ? tpd : 6.671281903963041e-9; // eps_eff 4
}

// The amount is the length to add in metres, not the length to reach.
PatchOp tune(const std::string& net, double amount) { return PatchOp::make(K::TuneLength, net, -1, "", amount, ""); }

// The fixes of one call: what is made at once goes to `out`, the impedance fixes to `jobs`.
struct Fixer {
    const Design& d;
    Rules::Solver solver;
    std::vector<Patch>& out;
    // Each job names its place in out by index, since pointers into out would break as it grows.
    std::vector<detail::FixJob>& jobs;
    // Keys such as "skew|" plus the pair id. They stop several results about one object from
    // yielding the same suggestion twice.
    std::set<std::string> used;

    // True when the key was free (it is now used).
    bool claim(const std::string& key) { return used.insert(key).second; }

    // Puts an empty patch in out at once, so the suggestions keep the order of the check results
    // whichever job finishes first.
    void queue(std::function<Patch()> job) {
        out.emplace_back();
        jobs.push_back({out.size() - 1, std::move(job)});
    }

    // Evens out a pair by lengthening its shorter leg; the longer one is left alone. Legs of 50 mm
    // and 48.5 mm give 1.5 mm to add to the second. The key is claimed only once both nets are
    // found.
    void skew(const CheckResult& r, const Constraint& c, const Patch& templ) {
        const std::string id = objectName(r, "pair:");
        const Pair* pair = d.pair(id);
        if (!pair || used.count("skew|" + id)) return;
        const Net* p = d.net(pair->p);
        const Net* n = d.net(pair->n);
        if (!p || !n) return;
        claim("skew|" + id);
        const Net* shorter = nullptr;
        double amount = 0;
        // A limit in seconds is compared by delay, since legs of equal length on different layers
        // can differ in time. The difference is then turned into length at the shorter leg's own
        // speed: 10 ps at 6.67 ns/m is 1.5 mm.
        if (c.unit == "s") {
            const double dp = Rules::delayOf(d, *p, nullptr), dn = Rules::delayOf(d, *n, nullptr);
            shorter = dp < dn ? p : n;
            amount = std::fabs(dp - dn) / tuneTpd(d, *shorter);
        } else {
            const double lp = p->length(), ln = n->length();
            shorter = lp < ln ? p : n;
            amount = std::fabs(lp - ln);
        }
        // Differences of up to a micrometre are left alone, and the negated test also stops a NaN.
        if (!(amount > 1e-6)) return;
        Patch patch = templ;
        patch.title = "Pair " + id + ": add " + metresText(amount) + " to " + shorter->name;
        patch.ops.push_back(tune(shorter->name, amount));
        patch.affected = {"pair:" + id, "net:" + shorter->name};
        out.push_back(std::move(patch));
    }

    // Tunes the members of a group up to its longest one, because tuning can only add length. One
    // patch covers the group, made from the first result that names it.
    void match(const Constraint& c, const Patch& templ) {
        const Group* g = d.group(c.scope.name);
        if (!g || !claim("match|" + g->name)) return;
        const bool time = c.unit == "s";
        const auto measure = [&](const Net& n) { return time ? Rules::delayOf(d, n, nullptr) : n.length(); };
        double target = 0;
        // The longest member must be known before any shortfall can be measured, hence a separate
        // pass. Names without a net in the design are passed over in both.
        for (const std::string& m : g->nets)
            if (const Net* n = d.net(m)) target = std::max(target, measure(*n));
        Patch patch = templ;
        patch.title = "Group '" + g->name + "': tune up to " + (time ? formatTime(target, 3) : metresText(target));
        for (const std::string& m : g->nets) {
            const Net* n = d.net(m);
            if (!n) continue;
            const double shortBy = target - measure(*n);
            const double amount = time ? shortBy / tuneTpd(d, *n) : shortBy;
            // Members within half the tolerance of the longest stay as they are. With a tolerance
            // of 2 mm and a longest net of 60 mm, 59.2 mm is left alone and 58.5 mm gets 1.5 mm.
            const double half = (time ? g->timeTolerance : g->tolerance) / 2;
            if (!(shortBy > half && amount > 1e-6)) continue;
            patch.ops.push_back(tune(n->name, amount));
            patch.affected.push_back("net:" + n->name);
        }
        if (!patch.ops.empty()) out.push_back(std::move(patch));
    }

    void length(const CheckResult& r, const Constraint& c, const Patch& templ) {
        const Net* n = d.net(objectName(r, "net:"));
        if (!n) return;
        const double routed = n->length();
        // Only a net below the minimum gets a patch, as a net that is too long cannot be helped by
        // adding length. A NaN minimum also ends here.
        if (!(routed < c.min)) return;
        // Without a target the least length in the window is the aim.
        const double amount = (std::isfinite(c.target) ? c.target : c.min) - routed;
        Patch patch = templ;
        patch.title = n->name + ": add " + metresText(amount) + " to reach its target";
        patch.ops.push_back(tune(n->name, amount));
        patch.affected = {"net:" + n->name};
        out.push_back(std::move(patch));
    }

    void critical(const CheckResult& r, const Patch& templ) {
        const Net* n = d.net(objectName(r, "net:"));
        // The fix is a class rule, so the net needs a class that exists in the design, and each
        // class gets one such patch however many of its nets fail.
        if (!n || n->className.empty() || !d.cls(n->className) || !claim("crit|" + n->className)) return;
        Patch patch = templ;
        patch.title = "Class '" + n->className + "': add a 50 ohm single-ended target";
        patch.rationale += " 50 ohm is the usual single-ended target; your interface's datasheet may ask for another "
                           "value — change it before approving.";
        patch.ops.push_back(PatchOp::make(K::SetClassRule, n->className, -1, "z0", 50, ""));
        patch.affected = {"class:" + n->className};
        out.push_back(std::move(patch));
    }

    // Queues one job per class and layer, which then resizes all the class's tracks there. The net
    // in the result only shows which layers miss the window.
    void z0(const CheckResult& r, const Constraint& c, const Patch& templ) {
        const Net* n = d.net(objectName(r, "net:"));
        if (!n) return;
        const std::string cls = n->className;
        for (const auto& byLayer : n->lengthByLayer()) {
            const int layer = byLayer.first; // a plain variable: lambdas below capture it
            const LayerView view = viewOf(d.stackup, layer);
            if (!view.supported) continue;
            // One job per class and layer; a net without a class is fixed on its own.
            const std::string key =
                (cls.empty() ? "z0|net:" + n->name : "z0|" + cls) + "|" + std::to_string(layer);
            // Only looked up here: the key is claimed after the window test, so a net that is
            // within limits does not block a later net of the same class.
            if (used.count(key)) continue;
            double wl = 0, len = 0;
            for (const Segment& s : n->segments)
                if (s.layer == layer) {
                    // Averages the width by length: 10 mm at 0.2 mm and 30 mm at 0.1 mm give 0.125
                    // mm.
                    wl += s.width * s.length;
                    len += s.length;
                }
            // This screening uses the closed form whatever solver was chosen; the chosen solver
            // comes in later, inside the job.
            const double z = analyze(view.specFor(wl / len)).z0.value;
            if (!detail::outsideWindow(c, z)) continue;
            claim(key);
            const LineSpec spec = view.specFor(n->segments.front().width);
            const std::string net = n->name;
            const Rules::Solver s = solver;
            const Design* design = &d;
            // The job runs after this function has returned, so it holds copies of the locals. The
            // design is held by pointer and must stay alive and unchanged until runFixJobs
            // returns.
            queue([design, templ, c, cls, net, layer, view, spec, s] {
                return detail::classWidthJob(*design, templ, c, cls, net, layer, view, spec, s);
            });
        }
    }

    // One job covers every layer of the pair; pairGeometryJob tests each layer against the window
    // itself, so nothing is screened here.
    void zdiff(const CheckResult& r, const Constraint& c, const Patch& templ) {
        const std::string id = objectName(r, "pair:");
        const Pair* pair = d.pair(id);
        if (!pair || used.count("zdiff|" + id)) return;
        const Net* p = d.net(pair->p);
        const Net* n = d.net(pair->n);
        if (!p || !n) return;
        claim("zdiff|" + id);
        const Pair copy = *pair;
        const Rules::Solver s = solver;
        const Design* design = &d;
        queue([design, templ, c, copy, p, n, id, s] {
            return detail::pairGeometryJob(*design, templ, c, copy, *p, *n, id, s);
        });
    }
};

} // namespace

// Walks the results in order. Length and rule fixes are made at once, impedance fixes are queued
// because they may call a slower solver, and the queue is run at the end. Placeholders whose job
// found nothing are then removed, which keeps the order of the others.
std::vector<Patch> suggestFixes(const Design& design, const CheckRun& run, Rules::Solver solver, int threads) {
    const std::string base = revisionOf(design);
    const std::vector<Constraint> inForce = Rules::constraintsOf(design);
    std::vector<Patch> out;
    std::vector<detail::FixJob> jobs;
    Fixer fix{design, solver, out, jobs, {}};
    for (const CheckResult& r : run.results) {
        if (r.status != Status::Fail && r.status != Status::Warning) continue;
        // The limits come from the constraint now in force, looked up by the result's rule id. A
        // result whose constraint is gone gets no suggestion.
        const auto c = std::find_if(inForce.begin(), inForce.end(), [&](const Constraint& k) { return k.id == r.ruleId; });
        if (c == inForce.end()) continue;
        Patch templ;
        templ.author = "suggest";
        // Ties each patch to the design state its numbers were worked out from.
        templ.base_revision = base;
        templ.rationale = r.title + ": " + r.message;
        switch (c->type) {
        case ConstraintType::Skew: fix.skew(r, *c, templ); break;
        case ConstraintType::LengthMatch: fix.match(*c, templ); break;
        case ConstraintType::Length: fix.length(r, *c, templ); break;
        case ConstraintType::CriticalLength: fix.critical(r, templ); break;
        case ConstraintType::Z0: fix.z0(r, *c, templ); break;
        case ConstraintType::Zdiff: fix.zdiff(r, *c, templ); break;
        default: break;
        }
    }
    if (!jobs.empty()) {
        detail::runFixJobs(jobs, out, threads);
        out.erase(std::remove_if(out.begin(), out.end(), [](const Patch& p) { return p.ops.empty(); }), out.end());
    }
    return out;
}

} // namespace HS
