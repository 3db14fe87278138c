#pragma once
// Radiated-emission screening of a switching net: a trapezoidal clock spread into harmonics,
// each harmonic current radiating from a small differential-mode loop, against one of the
// regulatory limits the system knows. A screening estimate, not a compliance verdict.

#include <string>
#include <vector>

namespace HS::Emc {

struct Band {
    double f_low = 0;   // Hz
    double f_high = 0;  // Hz
    double dbuv_m = 0;
};

struct Limit {
    std::string id;
    std::string name;
    double distance = 0;  // m
    std::vector<Band> bands;  // contiguous, ascending
    std::string source;
};

struct Source {
    double length = 0;     // m, routed
    double height = 0;     // m, loop height to the return (a pair: its pitch)
    double impedance = 0;  // ohm
    double swing = 0;      // V
    double frequency = 0;  // Hz, fundamental
    double duty = 0.5;
    double edge = 0;       // s; 0 or less unknown
    double eps_eff = 1;
    bool stripline = false;
};

struct Harmonic {
    int n = 0;
    double frequency = 0;
    double current = 0;       // A
    double field = 0;         // V/m at the limit's distance
    double dbuv_m = 0;
    double limit_dbuv_m = 0;
    double margin_db = 0;     // limit minus level
};

struct Estimate {
    std::vector<Harmonic> harmonics;
    double worst_margin_db = 1e9;  // 1e9: nothing was screened, not a pass
    double worst_frequency = 0;
    double loop_area = 0;          // m2
    std::vector<std::string> assumptions;
    std::string method = "Trapezoidal spectrum (Paul) into a small-loop differential-mode field over a reflecting "
                         "ground (Ott: E = 263e-16 f^2 A I / r)";
    double uncertainty_db = 10;
};

// The four limits, built on first use; pointers into them stay valid.
const std::vector<Limit>& limits();
// Exactly that id (case-sensitive); null when none.
const Limit* limit(const std::string& id);
// The strictest level of the bands holding f; NaN outside every band.
double limitAt(const Limit& limit, double frequency);
double fMin(const Limit& limit);
double fMax(const Limit& limit);
double toDbuv(double field);
double fromDbuv(double level);
double harmonic(double amplitude, double period, double pulseWidth, double rise, int n);
double differentialMode(double frequency, double loopArea, double current, double distance);
double commonMode(double frequency, double length, double current, double distance);
Estimate estimate(const Source& source, const Limit& limit);

} // namespace HS::Emc
