// The transient simulation calculator: point-to-point, pair, fly-by and tee.
#include "agent/high_speed_tools.h"
#include "agent/high_speed_tools_detail.h"

#include "hs/json/json.h"
#include "hs/sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace AIHighSpeedTools {

using namespace detail;

namespace {

// Runs transient simulations of a driven line and reports what the receivers see. simulateFrom()
// is the entry: it handles a point-to-point line itself and passes the pair, fly-by and tee to
// simulateTopology(), which checks the rise time and picks simulatePair() or simulateMultiDrop().
// Each path fills a network in SI units from arguments in ps, pF and ohms, refuses values out of
// bounds before simulating, and formats the run with reply(). A run the engine rejects comes back
// as "Simulation NOT RUN", not as a result.
const char* const kMethod = "Brevant transient: lossless lines by the method of characteristics, trapezoidal R/L/C, "
                            "ideal ramp driver";

// The values a proposed termination was given, by kind.
void termValues(HS::Sim::Termination kind, const HS::Sim::PointToPoint& net, json& row)
{
    using HS::Sim::Termination;
    // Fields are shared between kinds: for Thevenin, r_term and r_term2 are the two divider
    // resistors and v_tt is the rail, so the keys change with the kind. The capacitor goes from
    // farads to pF, 1e-10 F giving 100.
    switch (kind) {
    case Termination::Series: row["r_series_ohm"] = rounded(net.r_series, 1); break;
    case Termination::Parallel: row["r_term_ohm"] = net.r_term; break;
    case Termination::ParallelVtt:
        row["r_term_ohm"] = net.r_term;
        row["v_tt"] = net.v_tt;
        break;
    case Termination::Thevenin:
        row["r1_ohm"] = net.r_term;
        row["r2_ohm"] = net.r_term2;
        row["rail_v"] = net.v_tt;
        break;
    case Termination::Ac:
        row["r_term_ohm"] = net.r_term;
        row["c_term_pf"] = rounded(net.c_term * 1e12, 2);
        break;
    case Termination::None: break;
    }
}

std::string simulatePair(const json& args, double rise)
{
    HS::Sim::DiffPair p;
    p.rise = rise * 1e-12;
    p.v_high = number(args, "v_high", 0.4);
    p.r_driver = number(args, "r_driver_ohm", 50);
    p.skew = number(args, "skew_ps", 0) * 1e-12;
    p.z_odd = number(args, "z_odd_ohm", 50);
    p.z_even = number(args, "z_even_ohm", 60);
    const double tdOddPs = number(args, "td_ps", 500);
    p.td_odd = tdOddPs * 1e-12;
    // The even mode follows td_ps when not given: the default 500 ps yields 520 ps.
    p.td_even = number(args, "td_even_ps", 1.04 * tdOddPs) * 1e-12;
    p.extra_p = number(args, "extra_p_ps", 0) * 1e-12;
    p.extra_n = number(args, "extra_n_ps", 0) * 1e-12;
    // Geometric mean of the two modes, about 54.8 ohm for 50 and 60. A negative impedance can make
    // this NaN, but the bounds check below returns before the simulation sees it.
    p.z0 = number(args, "z0_ohm", std::sqrt(p.z_odd * p.z_even));
    if (std::string r = wrongType(args, "termination", Kind::Text); !r.empty()) return r;
    const std::string term = text(args, "termination", "across");
    // Must come before r_term, whose default depends on the termination parsed here.
    if (!HS::Sim::diffTerminationFromId(term, p.termination))
        return "Refused: termination for a pair is none | across | to_ground | center_tap.";
    // To ground, each leg gets its own resistor of z_odd, 50 ohm by default; the other kinds start
    // from twice that, 100 ohm.
    p.r_term = number(args, "r_term_ohm", p.termination == HS::Sim::DiffTermination::ToGround ? p.z_odd : 2 * p.z_odd);
    p.c_term = number(args, "c_term_pf", 10) * 1e-12;
    p.c_load = number(args, "c_load_pf", 1) * 1e-12;
    // Compared in seconds after the conversion: 50e-9 s is the 50000 ps named in the refusal. The
    // negated test also catches NaN.
    if (!(p.z_odd > 0 && p.z_even > 0 && p.td_odd > 0 && p.td_odd <= 50e-9 && p.td_even <= 50e-9))
        return "Refused: z_odd_ohm / z_even_ohm must be positive and td_ps 0-50000.";

    const HS::Sim::DiffRun run = HS::Sim::simulate(p);
    if (!run.ok) return "Simulation NOT RUN: " + run.error;
    json result;
    result["topology"] = "pair";
    result["termination"] = HS::Sim::diffTerminationId(p.termination);
    result["r_term_ohm"] = p.r_term;
    result["differential"] = HS::Json::toJson(run.diff);
    result["diff_swing_v"] = run.diff_swing;
    result["common_mode_pk_pk_v"] = run.common_mode_pk_pk;
    result["method"] = "Brevant transient: the coupled pair by its even and odd modes (two lossless lines), ideal "
                       "ramp drivers in opposite phase";
    result["assumptions"] = run.assumptions;
    char head[200];
    // Volts to millivolts for the headline; the JSON fields ending in _v stay in volts.
    std::snprintf(head, sizeof head, "Pair: differential swing %.0f mV, overshoot %.1f %%, common mode %.1f mV pk-pk",
                  run.diff_swing * 1e3, run.diff.overshoot_pct, run.common_mode_pk_pk * 1e3);
    return reply(head, result);
}

std::string simulateMultiDrop(const json& args, double rise, bool tee)
{
    HS::Sim::MultiDrop m;
    // The engine's code for the shape: 1 is the tee, 0 the fly-by.
    m.topology = tee ? 1 : 0;
    m.rise = rise * 1e-12;
    m.v_high = number(args, "v_high", 1.2);
    m.r_driver = number(args, "r_driver_ohm", 30);
    m.z0 = number(args, "z0_ohm", 45);
    m.td = number(args, "td_ps", tee ? 300 : 400) * 1e-12;
    // In a tee td_ps is the delay up to the branching point, so the trunk takes the same value.
    if (tee) m.trunk = m.td;
    m.between = number(args, "between_ps", 120) * 1e-12;
    // Checked as a number before the cut toward zero: 16.9 is 16 loads, 0.5 none.
    const double loads = number(args, "loads", 4);
    m.branch_a = number(args, "branch_a_ps", 200) * 1e-12;
    m.branch_b = number(args, "branch_b_ps", 200) * 1e-12;
    m.stub_td = number(args, "stub_td_ps", 0) * 1e-12;
    m.stub_z0 = number(args, "stub_z0_ohm", 60);
    m.c_load = number(args, "c_load_pf", 1.5) * 1e-12;
    if (std::string r = wrongType(args, "termination", Kind::Text); !r.empty()) return r;
    // A plain on/off choice here: "none" removes the resistor, and other text keeps r_term to
    // v_tt.
    m.terminated = text(args, "termination", "parallel_vtt") != "none";
    m.r_term = number(args, "r_term_ohm", 40);
    m.v_tt = number(args, "v_tt", 0.6);
    if (!(loads >= 1 && loads < 17)) return "Refused: loads must be 1-16.";
    // The range test above has to come first, as converting NaN or a number too large for the
    // integer type is undefined behaviour.
    m.loads = static_cast<std::int32_t>(loads);
    // The text names 50 ns for every delay, so the load-to-load delay takes that bound too.
    if (!(m.z0 > 0 && m.td <= 50e-9 && m.between <= 50e-9 && m.branch_a <= 50e-9 && m.branch_b <= 50e-9))
        return "Refused: z0_ohm must be positive, delays within 50 ns.";

    const HS::Sim::MultiRun run = HS::Sim::simulate(m);
    if (!run.ok) return "Simulation NOT RUN: " + run.error;
    json loadsJson = json::array();
    double first = 0, last = 0, worst = 0;
    bool reached = false;
    for (const auto& load : run.loads) {
        json row = HS::Json::toJson(load.metrics);
        row["load"] = load.name;
        row["flight_ps"] = load.flight * 1e12;
        loadsJson.push_back(std::move(row));
        // A negative flight marks a load without an arrival and stays out of the spread. Flights
        // of 400, 520, 640 and 760 ps give 360 ps from first to last.
        if (load.flight >= 0) {
            first = reached ? std::min(first, load.flight) : load.flight;
            last = reached ? std::max(last, load.flight) : load.flight;
            reached = true;
        }
        // Taken over every load, including those left out of the spread.
        worst = std::max(worst, load.metrics.overshoot_pct);
    }
    json result;
    result["topology"] = tee ? "tee" : "flyby";
    result["loads"] = std::move(loadsJson);
    // Left out when no load has a flight time; the headline then prints 0.
    if (reached) result["first_to_last_ps"] = (last - first) * 1e12;
    result["method"] = kMethod;
    result["assumptions"] = run.assumptions;
    char head[200];
    std::snprintf(head, sizeof head, "%s, %zu load(s): first to last %.0f ps, worst overshoot %.1f %%",
                  tee ? "Tee" : "Fly-by", run.loads.size(), reached ? (last - first) * 1e12 : 0.0, worst);
    return reply(head, result);
}

}  // namespace

std::string simulateFrom(const json& args)
{
    if (std::string r = wrongType(args, "topology", Kind::Text); !r.empty()) return r;
    const std::string topology = text(args, "topology", "point");
    // Branches off before the point-to-point reader, because these shapes use keys of their own
    // such as z_odd_ohm and loads.
    if (topology == "pair" || topology == "flyby" || topology == "tee") return simulateTopology(args, topology);
    if (topology != "point") return "Refused: topology is point | pair | flyby | tee.";

    HS::Sim::PointToPoint net;
    std::string error;
    if (!HS::Json::fromJson(args, net, &error)) return "Refused: " + error;
    // Bounds are tested on the parsed network, so they are in seconds: 50e-9 is 50 ns and 5e-12 is
    // 5 ps.
    if (net.td > 50e-9 || net.rise < 5e-12)
        return "Refused: td above 50 ns or rise below 5 ps is outside this tool's bounds.";
    // Checked before the simulation, so a wrong type is refused without paying for a run.
    if (std::string r = wrongType(args, "compare", Kind::Flag); !r.empty()) return r;

    const HS::Sim::Run run = HS::Sim::simulate(net);
    if (!run.ok) return "Simulation NOT RUN: " + run.error;
    json result;
    result["input"] = HS::Json::toJson(net);
    result["result"] = {{"receiver", HS::Json::toJson(run.receiver)},
                        {"driver", HS::Json::toJson(run.driver)},
                        {"termination_power_w", run.termination_power}};
    result["method"] = kMethod;
    result["assumptions"] = run.assumptions;

    if (flag(args, "compare", false)) {
        // End time of the main run. Each proposal is given it as its window, so that settling and
        // ringback are judged over the same span.
        const double stop = run.t.empty() ? 0 : run.t.back();
        json rows = json::array();
        for (HS::Sim::Proposal& proposal : HS::Sim::proposeTerminations(net)) {
            proposal.net.window = stop;
            const HS::Sim::Run other = HS::Sim::simulate(proposal.net);
            json row;
            row["termination"] = HS::Sim::terminationId(proposal.kind);
            // Records the proposal's own component values, not those of the caller's network.
            termValues(proposal.kind, proposal.net, row);
            row["receiver"] = HS::Json::toJson(other.receiver);
            row["termination_power_w"] = other.termination_power;
            row["why"] = proposal.why;
            rows.push_back(std::move(row));
        }
        result["compare"] = std::move(rows);
    }

    char head[160];
    std::snprintf(head, sizeof head, "Receiver: overshoot %.1f %%, ringback %.1f %% (%s)", run.receiver.overshoot_pct,
                  run.receiver.ringback_pct, HS::Sim::terminationName(net.termination));
    return reply(head, result);
}

// Expects pair, flyby or tee, as simulateFrom() has checked; another word would run as a fly-by.
// The default rise is 50 ps for a pair and 300 ps for the others, and both 5 and 50000 are
// accepted.
std::string simulateTopology(const json& args, const std::string& topology)
{
    const double rise = number(args, "rise_ps", topology == "pair" ? 50 : 300);
    if (!(rise >= 5 && rise <= 50000)) return "Refused: rise_ps must be 5-50000.";
    if (topology == "pair") return simulatePair(args, rise);
    return simulateMultiDrop(args, rise, topology == "tee");
}

}  // namespace AIHighSpeedTools
