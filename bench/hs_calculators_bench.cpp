// The six free-standing high-speed calculators against the engine calls they wrap, on the
// same inputs: each figure is the time of one calculator answer (argument reading, engine,
// answer JSON and its text) over the time of the bare engine calls. Best of 7 rounds a side,
// the sides alternating, each round repeating the call for at least 50 ms.
//
//   bench_hs_calculators_bench

#include "agent/high_speed_tools.h"
#include "hs/emc.h"
#include "hs/estimates.h"
#include "hs/field/field.h"
#include "hs/impedance.h"
#include "hs/pdn.h"
#include "hs/sim/sim.h"
#include "support/timing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using json = nlohmann::json;
// Writes to a volatile must take place, so the compiler cannot drop the calls whose results end up
// here.
volatile double sink = 0;

double now() { return BvTest::nowSeconds(); }

// Seconds a call of one round: the call repeated until 50 ms have passed.
double roundOf(const std::function<void()>& f)
{
    // The first test passes before any time has gone by, so f runs at least once and n is never 0
    // at the division. A call of 20 ms runs three times; one of 120 ms runs once.
    int n = 0;
    const double t0 = now();
    double t = t0;
    while (t - t0 < 0.05) {
        f();
        ++n;
        t = now();
    }
    return (t - t0) / n;
}

// Rounds of the two sides alternate, so a change of the machine's load hits both alike.
void row(const char* what, const std::function<std::string()>& ours, const std::function<double()>& engine)
{
    // The fastest round of each side is kept, since outside load can only lengthen a round; 1e300
    // gives way to the first real time.
    double a = 1e300, b = 1e300;
    for (int round = 0; round < 7; ++round) {
        a = std::min(a, roundOf([&] { sink = sink + static_cast<double>(ours().size()); }));
        b = std::min(b, roundOf([&] { sink = sink + engine(); }));
    }
    // The verdict uses the unrounded ratio: 1.104 is printed as 1.10 and still marked as missed.
    std::printf("| %s | %.3f ms | %.3f ms | %.2f%s |\n", what, a * 1e3, b * 1e3, a / b, a / b <= 1.1 ? "" : ", missed");
    std::fflush(stdout);
}

HS::LineSpec microstrip()
{
    HS::LineSpec s;
    s.width = 0.3e-3;
    s.h = 0.2e-3;
    s.er = 4.2;
    return s;
}

// The permittivity is left at its default, as it is left out of the JSON of the rows that use this
// pair.
HS::LineSpec coupled()
{
    HS::LineSpec s;
    s.structure = HS::Structure::CoupledMicrostrip;
    s.width = 0.15e-3;
    s.gap = 0.2e-3;
    s.h = 0.1e-3;
    return s;
}

}  // namespace

int main()
{
    namespace T = AIHighSpeedTools;
    std::printf("| calculator (inputs) | calculator | engine calls | ratio (target <= 1.1) |\n|---|---|---|---|\n");

    const json ms = {{"width_mm", 0.3}, {"h_mm", 0.2}, {"er", 4.2}};
    row("calculate_impedance (microstrip, closed form)", [&] { return T::impedanceFrom(ms); },
        [] { return HS::analyze(microstrip()).z0.value; });
    json target = ms;
    target["target_ohms"] = 50;
    // The engine side needs two calls, one to find the width and one to analyse the line at that
    // width.
    row("calculate_impedance (width for 50 ohm)", [&] { return T::impedanceFrom(target); }, [] {
        HS::LineSpec s = microstrip();
        s.width = HS::solveWidth(s, 50).value;
        return HS::analyze(s).z0.value;
    });
    const json field = {{"structure", "coupled_microstrip"}, {"width_mm", 0.15}, {"gap_mm", 0.2}, {"h_mm", 0.1},
                        {"solver", "field"}};
    row("calculate_impedance (pair, field solver)", [&] { return T::impedanceFrom(field); }, [] {
        HS::Field::Options o;
        // Both the closed form and the field solution are computed here; adding them merely keeps
        // both results in use.
        return HS::analyze(coupled()).zdiff.value + HS::Field::solve(coupled(), o).result.zdiff.value;
    });

    const json delay = {{"structure", "microstrip"}, {"width_mm", 0.3}, {"h_mm", 0.2}, {"er", 4.2},
                        {"lengths_mm", {100, 110}}, {"rise_ps", 100}};
    row("estimate_delay_skew (structure, two lengths)", [&] { return T::delaySkewFrom(delay); }, [] {
        // One analysis serves both lengths, because the delay per length and the critical length
        // depend only on the effective permittivity and the rise time.
        const double e = HS::analyze(microstrip()).eps_eff.value;
        return HS::Est::tpd(e) + HS::Est::criticalLength(100e-12, e, 1.0 / 6.0).value;
    });

    row("run_simulation (point, default)", [] { return T::simulateFrom(json::object()); },
        [] { return HS::Sim::simulate(HS::Sim::PointToPoint{}).receiver.overshoot_pct; });
    row("run_simulation (point, compare)", [] { return T::simulateFrom({{"compare", true}}); }, [] {
        const HS::Sim::Run main = HS::Sim::simulate(HS::Sim::PointToPoint{});
        double sum = main.receiver.overshoot_pct;
        for (HS::Sim::Proposal& p : HS::Sim::proposeTerminations(HS::Sim::PointToPoint{})) {
            // Every proposal is simulated over the time span of the main run, which therefore has
            // to come first.
            p.net.window = main.t.back();
            sum += HS::Sim::simulate(p.net).receiver.overshoot_pct;
        }
        return sum;
    });
    row("run_simulation (pair)", [] { return T::simulateFrom({{"topology", "pair"}}); }, [] {
        HS::Sim::DiffPair p;
        p.td_even = 1.04 * p.td_odd;
        // The geometric mean of the two mode impedances: 45 and 80 ohm would give 60.
        p.z0 = std::sqrt(p.z_odd * p.z_even);
        return HS::Sim::simulate(p).diff_swing;
    });
    row("run_simulation (fly-by, 4 loads)", [] { return T::simulateFrom({{"topology", "flyby"}}); },
        [] { return static_cast<double>(HS::Sim::simulate(HS::Sim::MultiDrop{}).loads.size()); });

    const json xt = {{"width_mm", 0.15}, {"gap_mm", 0.2}, {"h_mm", 0.1}, {"length_mm", 50}, {"rise_ps", 100}};
    row("estimate_crosstalk (closed form)", [&] { return T::crosstalkFrom(xt); },
        [] { return HS::Est::crosstalk(HS::analyze(coupled()), 0.05, 100e-12).next; });
    json xtField = xt;
    xtField["solver"] = "field";
    row("estimate_crosstalk (field solver)", [&] { return T::crosstalkFrom(xtField); }, [] {
        HS::Field::Options o;
        // The lengths_mm and rise_ps figures become 0.05 m and 100e-12 s; only the source of the
        // line result differs from the closed-form row.
        return HS::Est::crosstalk(HS::Field::solve(coupled(), o).result, 0.05, 100e-12).next;
    });

    const json pdn = {{"volts", 1.0},
                      {"step_a", 2},
                      {"caps", {{{"value", "100nF"}, {"package", "0402"}, {"count", 8}},
                                {{"value", "1uF"}, {"package", "0603"}, {"count", 4}},
                                {{"value", "10uF"}, {"package", "0805"}, {"count", 2}}}},
                      {"plane_area_cm2", 40}};
    row("calculate_pdn (3 capacitor entries, plane)", [&] { return T::pdnFrom(pdn); }, [] {
        // The regulator values, the plane spacing and permittivity and the frequency range are not
        // in the JSON. They must agree with what the calculator assumes by itself, or the two
        // sides do different work.
        HS::Pdn::Network n;
        n.regulator_r = 0.003;
        n.regulator_l = 20e-9;
        const std::pair<double, const char*> caps[] = {{100e-9, "0402"}, {1e-6, "0603"}, {10e-6, "0805"}};
        // Matched to caps by position, so a new capacitor needs an entry in both arrays, in the
        // JSON and in the loop bound.
        const int counts[] = {8, 4, 2};
        for (int i = 0; i < 3; ++i) {
            HS::Pdn::Capacitor c = HS::Pdn::capacitorOf("", caps[i].first, caps[i].second);
            c.count = counts[i];
            n.capacitors.push_back(c);
        }
        // The area is in square metres: 40 cm2 is 40e-4.
        n.plane_capacitance = HS::Pdn::planeCapacitance(40e-4, 1e-4, 4.3);
        return HS::Pdn::analyze(n, HS::Pdn::targetImpedance(1, 5, 2), 1e5, 1e8).worst;
    });

    const json emc = {{"frequency_mhz", 25}, {"rise_ps", 500}, {"length_mm", 80}, {"loop_height_mm", 0.2}};
    row("estimate_emission (25 MHz clock, CISPR 32 B)", [&] { return T::emissionFrom(emc); }, [] {
        HS::Emc::Source s;
        s.frequency = 25e6;
        s.edge = 500e-12;
        // Swing, impedance and effective permittivity are likewise missing from the JSON and have
        // to follow the calculator's defaults.
        s.swing = 3.3;
        s.impedance = 50;
        s.length = 0.08;
        s.height = 0.2e-3;
        s.eps_eff = 3.5;
        // The limit is dereferenced without a test, so its name must be one that HS::Emc::limit
        // knows.
        return HS::Emc::estimate(s, *HS::Emc::limit("cispr32-b")).worst_margin_db;
    });
    // A missed target shows only in the table; the exit status is 0 either way.
    return 0;
}
