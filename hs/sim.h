#pragma once
// Value types of the transient simulator: the point-to-point net with its terminations and
// the measures of one received edge. SI units throughout.

#include <string>

namespace HS::Sim {

enum class Termination : int {
    None = 0,
    Series = 1,      // r_series between the driver and the line
    Parallel = 2,    // r_term to ground
    ParallelVtt = 3, // r_term to a v_tt rail
    Thevenin = 4,    // r_term to a v_tt rail and r_term2 to ground
    Ac = 5,          // r_term in series with c_term to ground
};

// "series", "parallel", "parallel_vtt", "thevenin", "ac"; "none" for 0 and out of range.
const char* terminationId(Termination kind);
// Exact match of one of the six ids; false leaves `out` untouched.
bool terminationFromId(const std::string& id, Termination& out);

// A ramp driver, a lossless line, an optional open stub, a termination and a load.
struct PointToPoint {
    double v_low = 0, v_high = 3.3;
    double delay = 0, rise = 1e-9, fall = 0, width = 0, period = 0;
    double r_driver = 20;
    double l_driver = 0; // H; 0 or less none
    double z0 = 50, td = 1e-9;
    double c_load = 2e-12; // F; 0 or less none
    double r_load = 1e6;
    Termination termination = Termination::None;
    double r_series = 30;
    double r_term = 50, r_term2 = 50;
    double v_tt = 1.65;
    double c_term = 1e-10;
    double stub_td = 0; // s; 0 or less no stub
    double stub_z0 = 50;
    double stub_at = 1; // fraction from the driver end
    double window = 0;  // s; 0 or less automatic
};

// The measures of one edge.
struct Metrics {
    bool ok = false; // something was measured
    double initial_v = 0;
    double final_v = 0;
    double swing = 0;
    double max_v = 0;
    double min_v = 0;
    double overshoot_pct = 0;
    double undershoot_pct = 0;
    double ringback_pct = 0;
    double t50 = -1;       // s, -1 never
    double rise_10_90 = -1; // s, -1 when a level is missing
    double settle = -1;    // s, -1 never settles
    bool monotonic = true;
    double dip = 0; // largest dip as a fraction of the swing
};

} // namespace HS::Sim
