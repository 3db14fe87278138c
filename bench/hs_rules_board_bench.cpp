// The whole check run on a realistic generated board (6 layers, 1000 nets of which 250 are
// high-speed, 60 pairs, about 25k segments, 1.5k vias, 400 parts, 8 rails, 10 interfaces):
//   1. the closed-form run on 1, 2 and 8 workers (target: at least 1.6 times faster on 2
//      workers than on 1 where the cores exist);
//   2. the crosstalk of 20 victims against a naive all-pairs search written here (the same
//      totals; target: at least 3 times faster through the engine's per-layer sorted index);
//   3. the run as the board doubles twice (target: growth at worst quadratic).
//
//   bench_hs_rules_board_bench

#include "hs/impedance.h"
#include "hs/protocols.h"
#include "hs/rules.h"
#include "hs/stackup.h"
#include "hs/units.h"
#include "tests/support/hs_builders.h"
#include "tests/support/rng.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A net routed as a walk of straight pieces along x and y over the signal layers, joined by
// vias where it changes layer; the walk stays inside the board.
HS::Net walk(BvTest::Rng& rng, const std::string& name, const std::string& cls, int pieces, double width, double w,
             double h, double& viaBudget) {
    static const int kLayers[] = {0, 2, 31};
    HS::Net n = BvTest::hsNet(name, cls);
    double x = rng.uniform(0.002, w - 0.002), y = rng.uniform(0.002, h - 0.002);
    int layer = kLayers[rng.below(3)];
    for (int p = 0; p < pieces; ++p) {
        const double len = rng.uniform(0.001, 0.006) * (rng.chance(0.5) ? 1 : -1);
        double nx = x, ny = y;
        if (p % 2 == 0) nx = std::clamp(x + len, 0.001, w - 0.001);
        else ny = std::clamp(y + len, 0.001, h - 0.001);
        n.segments.push_back(BvTest::hsSegment(name, layer, x, y, nx, ny, width));
        x = nx;
        y = ny;
        if (p + 1 < pieces && viaBudget >= 1 && rng.chance(0.1)) {
            const int to = kLayers[rng.below(3)];
            if (to != layer) {
                n.vias.push_back(BvTest::hsVia(name + "-v" + std::to_string(p), x, y, 0, 31, std::min(layer, to),
                                               std::max(layer, to)));
                viaBudget -= 1;
                layer = to;
            }
        }
    }
    return n;
}

// The board at `scale` (1: the sizes above; each doubling doubles every count and the area).
HS::Design board(int scale, std::uint64_t seed) {
    BvTest::Rng rng(seed);
    HS::Design d = BvTest::hsDesign(true);
    d.name = "board";
    d.defaultRise = 500e-12;
    const double w = 0.1, h = 0.08 * scale;

    HS::ClassRules hs = BvTest::hsClass("HS");
    hs.z0 = 50;
    hs.tolerance = 10;
    hs.maxVias = 3;
    hs.maxStub = 0.001;
    hs.rise = 200e-12;
    hs.maxCrosstalk = 5;
    HS::ClassRules tuned = BvTest::hsClass("TUNED");
    tuned.targetLength = 0.06;
    tuned.lengthTolerance = 0.005;
    tuned.rise = 300e-12;
    HS::ClassRules diff = BvTest::hsClass("DIFF");
    diff.width = 0.0001;
    diff.gap = 0.00015;
    diff.zdiff = 90;
    diff.tolerance = 10;
    diff.maxSkew = 0.00015;
    diff.minCoupling = 80;
    diff.rise = 100e-12;
    diff.hard = true;
    HS::ClassRules slow = BvTest::hsClass("SLOW");
    d.classes = {hs, tuned, diff, slow};
    d.constraints.push_back(BvTest::hsConstraint(HS::ConstraintType::Spacing, HS::ScopeKind::Class, "HS", "xH", 3, kNaN));
    d.constraints.push_back(
        BvTest::hsConstraint(HS::ConstraintType::Spacing, HS::ScopeKind::Class, "DIFF", "m", 0.0002, kNaN, false));

    double vias = 1500.0 * scale;
    // 60 pairs: the N half runs beside the P half at the class pitch.
    for (int p = 0; p < 60 * scale; ++p) {
        const std::string base = "D" + std::to_string(p);
        HS::Net a = walk(rng, base + "_P", "DIFF", 25, 0.0001, w, h - 0.001, vias);
        HS::Net b = a;
        b.name = base + "_N";
        for (HS::Segment& s : b.segments) {
            s.net = b.name;
            const bool alongX = s.y0 == s.y1;
            (alongX ? s.y0 : s.x0) += 0.00025;
            (alongX ? s.y1 : s.x1) += 0.00025;
        }
        for (HS::ViaRef& v : b.vias) v.id = b.name + v.id.substr(a.name.size());
        d.nets.push_back(a);
        d.nets.push_back(b);
        d.pairs.push_back({a.name, b.name, "DIFF"});
    }
    // 130 single-ended high-speed nets, then 750 slow ones.
    for (int i = 0; i < 130 * scale; ++i)
        d.nets.push_back(walk(rng, "S" + std::to_string(i), i % 2 ? "HS" : "TUNED", 25, 0.00015, w, h, vias));
    for (int i = 0; i < 750 * scale; ++i)
        d.nets.push_back(walk(rng, "L" + std::to_string(i), i % 3 ? "" : "SLOW", 25, 0.0002, w, h, vias));
    // Length groups over the tuned nets, in tens.
    HS::Group g;
    for (const HS::Net& n : d.nets) {
        if (n.className != "TUNED") continue;
        g.nets.push_back(n.name);
        if (g.nets.size() == 10) {
            g.name = "G" + std::to_string(d.groups.size());
            g.tolerance = 0.002;
            d.groups.push_back(g);
            g.nets.clear();
        }
    }
    // Ten interfaces per board unit over the first pairs and single nets.
    static const char* kProfiles[] = {"usb2-hs", "usb3-ss", "pcie", "eth-mdi", "hdmi-tmds",
                                      "lvds",    "sata",    "mipi-dphy", "qspi", "sdmmc"};
    int pair = 0, single = 0;
    for (int i = 0; i < 10 * scale; ++i) {
        HS::Interface f;
        f.id = "if" + std::to_string(i);
        f.profile = kProfiles[i % 10];
        f.name = std::string(kProfiles[i % 10]) + " " + std::to_string(i);
        if (i % 10 < 8) {
            for (int k = 0; k < 2; ++k) f.pairs.push_back(d.pairs[pair++ % d.pairs.size()].id());
        } else {
            for (int k = 0; k < 5; ++k) f.nets.push_back("S" + std::to_string(single++));
        }
        d.interfaces.push_back(f);
    }
    // Eight rails per board unit, with their capacitors and the ICs they feed.
    d.grounds = {"GND"};
    std::vector<std::string> rails;
    for (int r = 0; r < 8 * scale; ++r) {
        HS::Rail rail;
        rail.net = "+V" + std::to_string(r);
        rail.voltage = 1.0 + 0.3 * (r % 8);
        rail.transient = 0.5 + 0.1 * (r % 8);
        rail.ripple = 3;
        rail.planesMeasured = true;
        rail.narrowestTrack = 0.0004;
        rail.narrowestLayer = 0;
        rail.planes.push_back({3, 4, "GND", 0.002 * scale, 0.0003, 4.5});
        d.rails.push_back(rail);
        rails.push_back(rail.net);
    }
    // 400 parts per board unit: 16 ICs, 184 capacitors, 200 resistors; every net ends on pins.
    std::size_t next = 0;
    const auto netPin = [&](double& x, double& y) {
        const HS::Net& n = d.nets[next++ % d.nets.size()];
        const HS::Segment& s = n.segments.front();
        x = s.x0;
        y = s.y0;
        return n.name;
    };
    for (int i = 0; i < 400 * scale; ++i) {
        HS::Part p;
        if (i < 16 * scale) {
            p.ref = "U" + std::to_string(i + 1);
            p.value = "IC";
            p.footprint = "QFN-48";
            p.x = rng.uniform(0.01, w - 0.01);
            p.y = rng.uniform(0.01, h - 0.01);
            for (int k = 0; k < 40; ++k) {
                double x = 0, y = 0;
                const std::string net = netPin(x, y);
                p.pins.push_back({std::to_string(k + 1), net, x, y});
            }
            p.pins.push_back({"41", rails[i % rails.size()], p.x, p.y});
            p.pins.push_back({"42", "GND", p.x + 0.0005, p.y});
        } else if (i < 200 * scale) {
            p.ref = "C" + std::to_string(i + 1);
            p.value = i % 3 ? "100n" : "10u";
            p.footprint = i % 3 ? "C_0402" : "C_0805";
            p.x = rng.uniform(0.005, w - 0.005);
            p.y = rng.uniform(0.005, h - 0.005);
            p.pins = {{"1", rails[i % rails.size()], p.x, p.y}, {"2", "GND", p.x + 0.001, p.y}};
        } else {
            p.ref = "R" + std::to_string(i + 1);
            p.value = "33";
            p.footprint = "R_0402";
            double x = 0, y = 0;
            const std::string net = netPin(x, y);
            p.x = x;
            p.y = y;
            p.pins = {{"1", net, x, y}, {"2", "", x + 0.001, y}};
        }
        d.parts.push_back(p);
    }
    return d;
}

struct Timed {
    double seconds = 1e30;
    std::size_t results = 0;
};

Timed bestRun(const HS::Design& d, int threads, int rounds) {
    HS::Rules::Options o;
    o.threads = threads;
    o.solver = HS::Rules::Solver::ClosedForm;
    o.timestamp_ms = 1;
    Timed t;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point at = Clock::now();
        const HS::CheckRun run = HS::Rules::run(d, o);
        t.seconds = std::min(t.seconds, since(at));
        t.results = run.results.size();
    }
    return t;
}

// The naive reference: every victim segment against every other segment of the board, the
// same parallel-run rules and closed-form modes as the engine; the NEXT and FEXT totals.
struct Totals {
    double next = 0, fext = 0;
    std::size_t aggressors = 0;
};

Totals naiveCrosstalk(const HS::Design& d, const HS::Net& victim) {
    const HS::Pair* pair = d.pairOf(victim.name);
    const std::string partner = !pair ? "" : pair->p == victim.name ? pair->n : pair->p;
    struct Acc {
        double total = 0, kb = 0, tau = 0, delta = 0;
    };
    std::map<std::string, Acc> acc;
    const double sinLimit = std::sin(15 * HS::kPi / 180);
    for (const HS::Segment& p : victim.segments) {
        const double len = std::hypot(p.x1 - p.x0, p.y1 - p.y0);
        if (!(len >= 1e-6)) continue;
        const double reach = 10 * HS::Rules::heightOf(d.stackup, p.layer);
        const double ux = (p.x1 - p.x0) / len, uy = (p.y1 - p.y0) / len;
        for (const HS::Net& other : d.nets) {
            if (other.name == victim.name || other.name == partner || d.isQuiet(other.name)) continue;
            for (const HS::Segment& r : other.segments) {
                const double rl = std::hypot(r.x1 - r.x0, r.y1 - r.y0);
                if (r.pad || r.layer != p.layer || !(rl >= 1e-6)) continue;
                const double rx = (r.x1 - r.x0) / rl, ry = (r.y1 - r.y0) / rl;
                if (std::fabs(ux * ry - uy * rx) > sinLimit) continue;
                const double t0 = (r.x0 - p.x0) * ux + (r.y0 - p.y0) * uy, t1 = (r.x1 - p.x0) * ux + (r.y1 - p.y0) * uy;
                const double from = std::max(std::min(t0, t1), 0.0), to = std::min(std::max(t0, t1), len);
                if (!(to - from > 1e-6)) continue;
                const double mid = (from + to) / 2, mx = p.x0 + ux * mid, my = p.y0 + uy * mid;
                const double gap = std::fabs((mx - r.x0) * ry - (my - r.y0) * rx) - (p.width + r.width) / 2;
                if (gap > reach || !(gap > 0)) continue;
                const HS::LayerView v = HS::viewOf(d.stackup, p.layer);
                const HS::LineResult m = HS::analyze(v.pairSpecFor(std::max(p.width, 1e-6), std::max(gap, 1e-6)));
                if (!m.zeven.ok() || !m.zodd.ok()) continue;
                Acc& a = acc[other.name];
                const double L = to - from;
                a.total += L;
                a.kb += (m.zeven.value - m.zodd.value) / (2 * (m.zeven.value + m.zodd.value)) * L;
                a.tau += (m.delay_even + m.delay_odd) / 2 * L;
                a.delta += std::fabs(m.delay_even - m.delay_odd) * L;
            }
        }
    }
    Totals t;
    for (const auto& [net, a] : acc) {
        const double rise = HS::Protocols::signalOf(d, net).rise;
        const double kb = a.kb / a.total, tau = a.tau / a.total;
        if (rise > 0) {
            const double ls = rise / (2 * tau);
            t.next += ls > 0 ? kb * std::min(a.total / ls, 1.0) : kb;
            t.fext += std::min(a.delta / (2 * rise), 0.5);
        } else {
            t.next += kb;
        }
        ++t.aggressors;
    }
    return t;
}

} // namespace

int main() {
    const HS::Design d = board(1, 7);
    std::size_t segments = 0, vias = 0, hsNets = HS::Rules::highSpeedNets(d).size();
    for (const HS::Net& n : d.nets) {
        segments += n.segments.size();
        vias += n.vias.size();
    }
    const unsigned cores = std::thread::hardware_concurrency();
    std::printf("board: %zu nets (%zu high-speed), %zu pairs, %zu segments, %zu vias, %zu parts, %zu rails, %zu "
                "interfaces; %zu assignments; %u hardware threads\n",
                d.nets.size(), hsNets, d.pairs.size(), segments, vias, d.parts.size(), d.rails.size(),
                d.interfaces.size(), HS::Rules::assignments(d, {}).size(), cores);

    const Timed t1 = bestRun(d, 1, 3), t2 = bestRun(d, 2, 3), t8 = bestRun(d, 8, 3);
    std::printf("closed-form run, %zu results (best of 3): 1 worker %.1f ms, 2 workers %.1f ms (x%.2f, target >= 1.6%s), "
                "8 workers %.1f ms (x%.2f)\n",
                t1.results, t1.seconds * 1e3, t2.seconds * 1e3, t1.seconds / t2.seconds,
                cores >= 2 ? "" : "; one core only", t8.seconds * 1e3, t1.seconds / t8.seconds);

    // Twenty victims spread over the high-speed nets.
    std::vector<const HS::Net*> victims;
    const std::vector<const HS::Net*> fast = HS::Rules::highSpeedNets(d);
    for (std::size_t i = 0; i < 20 && i < fast.size(); ++i) victims.push_back(fast[i * fast.size() / 20]);
    double engine = 1e30, naive = 1e30;
    bool same = true;
    std::size_t aggressors = 0;
    for (int round = 0; round < 3; ++round) {
        Clock::time_point at = Clock::now();
        std::vector<HS::Rules::CrosstalkOf> xs;
        for (const HS::Net* v : victims) xs.push_back(HS::Rules::crosstalkOf(d, *v, HS::Rules::Solver::ClosedForm, 5));
        engine = std::min(engine, since(at));
        at = Clock::now();
        std::vector<Totals> ts;
        for (const HS::Net* v : victims) ts.push_back(naiveCrosstalk(d, *v));
        naive = std::min(naive, since(at));
        aggressors = 0;
        for (std::size_t i = 0; i < xs.size(); ++i) {
            aggressors += xs[i].aggressors.size();
            const auto close = [](double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); };
            if (xs[i].aggressors.size() != ts[i].aggressors || !close(xs[i].next, ts[i].next) ||
                !close(xs[i].fext, ts[i].fext))
                same = false;
        }
    }
    std::printf("crosstalk of %zu victims (%zu aggressors; best of 3): engine %.2f ms, naive all-pairs %.2f ms (x%.2f, "
                "target >= 3), results %s\n",
                victims.size(), aggressors, engine * 1e3, naive * 1e3, naive / engine, same ? "the same" : "DIFFER");

    // Growth: the closed-form run on 8 workers as the board doubles twice.
    double previous = 0;
    for (int scale = 1; scale <= 4; scale *= 2) {
        const HS::Design b = scale == 1 ? d : board(scale, 7);
        const Timed t = bestRun(b, 8, scale == 4 ? 1 : 2);
        std::printf("  board x%d: %zu nets, %zu results, %.1f ms", scale, b.nets.size(), t.results, t.seconds * 1e3);
        if (previous > 0)
            std::printf(" (x%.2f for twice the board: exponent %.2f, target <= 2)", t.seconds / previous,
                        std::log2(t.seconds / previous));
        std::printf("\n");
        previous = t.seconds;
    }
    return same ? 0 : 1;
}
