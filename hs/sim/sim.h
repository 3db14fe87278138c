#pragma once
// Transient simulator of small signal-integrity networks: ramp drivers behind a resistance,
// lossless single and coupled lines, resistors, capacitors and inductors, solved with
// trapezoidal companion models and the method of characteristics; the ready topologies with
// their terminations; and the SPICE deck of a network. SI units throughout.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace HS::Sim {

// A ramp or pulse.
struct Source {
    double v_initial = 0;
    double v_pulsed = 0;
    double delay = 0;
    double rise = 0;   // 10-90 %; the ramp lasts rise / 0.8
    double fall = 0;   // 0 or less: as rise
    double width = 0;  // 0 or less: a step
    double period = 0; // 0 or less: one shot

    double value(double t) const;
};

struct Network {
    struct Resistor {
        int a = 0, b = 0;
        double r = 0;
        std::string name;
    };
    struct Capacitor {
        int a = 0, b = 0;
        double c = 0;
        std::string name;
    };
    struct Inductor {
        int a = 0, b = 0;
        double l = 0;
        std::string name;
    };
    // An ideal source in series with r, between ground and `node`.
    struct Thevenin {
        int node = 0;
        double r = 0;
        Source source;
        std::string name;
    };
    struct Line {
        int a = 0, b = 0;
        double z0 = 0, td = 0;
        std::string name;
    };
    // A symmetric lossless pair by its modes; impedances per conductor.
    struct CoupledLine {
        int a1 = 0, a2 = 0, b1 = 0, b2 = 0;
        double z_even = 0, z_odd = 0, td_even = 0, td_odd = 0;
        std::string name;
    };

    std::vector<std::string> nodes{"0"}; // index 0 is ground
    std::vector<Resistor> resistors;
    std::vector<Capacitor> capacitors;
    std::vector<Inductor> inductors;
    std::vector<Thevenin> sources;
    std::vector<Line> lines;
    std::vector<CoupledLine> coupled_lines;
    std::vector<std::pair<std::string, int>> probes; // recorded in this order

    // "0" and "gnd" are ground; another name is found or appended.
    int node(const std::string& name);
};

struct Options {
    double stop = 0; // s; 0 or less: automatic
    double step = 0; // s; 0 or less: automatic
    std::int32_t max_steps = 2000000;
};

struct Wave {
    std::string name;
    std::vector<double> v;
};

struct Result {
    bool ok = false;
    std::string error;
    std::vector<double> t;
    std::vector<Wave> waves;
    double dt = 0;
    std::vector<std::string> notes;

    const Wave* wave(const std::string& name) const;
};

// Largest network a run takes, and the most samples it records (probes x time points).
inline constexpr int kMaxNodes = 2000;
inline constexpr double kMaxSamples = 5e7;

// The first problem of the network, or empty.
std::string validate(const Network& network);
Result run(const Network& network, const Options& options);
// The SPICE deck of the network: PULSE sources, R, C, L, T lines (CPL models once a coupled
// line is present) and the .tran line; no output statement. Not validated.
std::string toSpice(const Network& network, const Options& options);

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
// "No termination", "Series (source)", ...; "?" out of range.
const char* terminationName(Termination kind);
// Exact match of one of the six ids; false leaves `out` untouched.
bool terminationFromId(const std::string& id, Termination& out);

enum class DiffTermination : int {
    None = 0,
    Across = 1,    // r_term between the legs
    ToGround = 2,  // r_term from each leg to ground
    CenterTap = 3, // r_term / 2 from each leg to a centre node, c_term from it to ground
};

const char* diffTerminationId(DiffTermination kind);
const char* diffTerminationName(DiffTermination kind);
bool diffTerminationFromId(const std::string& id, DiffTermination& out);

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

// The measures of one edge of `v` from `initial_v` to `final_v` between `from` and `to`
// (0 or less: the last sample).
Metrics measure(const std::vector<double>& t, const std::vector<double>& v, double initial_v, double final_v,
                double from, double to);

// A driven pair: P swings v_low to v_high, N the opposite way.
struct DiffPair {
    double v_low = 0, v_high = 0.4;
    double delay = 0, rise = 5e-11, fall = 0, width = 0, period = 0;
    double r_driver = 50;
    double skew = 0; // N-leg delay relative to P; negative: P is late
    double z_odd = 50, z_even = 60;
    double td_odd = 5e-10, td_even = 5.2e-10;
    double extra_p = 0, extra_n = 0; // uncoupled stretches at the receiver (s)
    double z0 = 55;
    DiffTermination termination = DiffTermination::Across;
    double r_term = 100;
    double c_term = 1e-11;
    double c_load = 1e-12; // per leg; 0 or less none
    double window = 0;
};

// A fly-by chain of loads (topology 0) or a tee (any other value).
struct MultiDrop {
    std::int32_t topology = 0;
    double v_low = 0, v_high = 1.2;
    double delay = 0, rise = 3e-10, fall = 0, width = 0, period = 0;
    double r_driver = 30;
    double z0 = 45;
    double td = 4e-10;      // fly-by: driver to the first tap
    double between = 1.2e-10; // fly-by: between taps
    std::int32_t loads = 4; // fly-by; fewer than 1 counts as 1
    double trunk = 3e-10;
    double branch_a = 2e-10, branch_b = 2e-10;
    double stub_td = 0; // 0 or less: the load sits on its tap
    double stub_z0 = 60;
    double c_load = 1.5e-12;
    bool terminated = true;
    double r_term = 40;
    double v_tt = 0.6;
    double window = 0;
};

// Most loads of a fly-by.
inline constexpr int kMaxFlyByLoads = 256;

struct Run : Result {
    Metrics receiver;
    Metrics driver;
    double termination_power = 0; // W
    std::vector<std::string> assumptions;
};

struct DiffRun : Result {
    Metrics diff;
    double common_mode_pk_pk = 0;
    double diff_swing = 0;
    std::vector<std::string> assumptions;
};

struct MultiRun : Result {
    struct Load {
        std::string name;
        Metrics metrics;
        double flight = -1; // s, from the driver source's 50 % time; -1 never
    };
    std::vector<Load> loads;
    std::vector<std::string> assumptions;
};

struct Proposal {
    Termination kind = Termination::None;
    PointToPoint net;
    std::string why;
};

Network build(const PointToPoint& net);
Network build(const DiffPair& pair);
// A fly-by builds at most kMaxFlyByLoads loads; simulate refuses more.
Network build(const MultiDrop& net);
Run simulate(const PointToPoint& net);
DiffRun simulate(const DiffPair& pair);
MultiRun simulate(const MultiDrop& net);
// No termination, series, parallel, Thevenin and AC, with computed values and reasons.
std::vector<Proposal> proposeTerminations(const PointToPoint& net);

} // namespace HS::Sim
