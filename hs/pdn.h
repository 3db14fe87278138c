#pragma once
// A power rail's delivery network as lumped parts in parallel, swept for |Z(f)| against a
// target; typical capacitor parasitics, target impedance, plane capacitance, and the IPC-2221
// relations of track width, copper, current and temperature rise with the DC resistance of a
// track. Shared by the high-speed solvers and the DC IR-drop solver.

#include <cmath>
#include <complex>
#include <string>
#include <utility>
#include <vector>

namespace HS::Pdn {

struct Capacitor {
    std::string name;
    double capacitance = 0;   // F, one part
    double esr = 0;           // ohm
    double esl = 0;           // H
    double mounting = 0.5e-9; // H: pads, vias and track
    std::string package;      // "0402"
    bool esr_typical = true;
    bool esl_typical = true;
    bool mounting_typical = true;
    int count = 1;            // identical parts in parallel; below 2 counts as 1

    // Series resonance of one part with its mounting; 0 without inductance or capacitance.
    double srf() const;
};

struct Network {
    double regulator_r = 0;   // ohm
    double regulator_l = 0;   // H
    bool regulator_typical = true;
    bool regulator = true;    // the regulator's branch takes part
    std::vector<Capacitor> capacitors;
    double plane_capacitance = 0;  // F; 0 no plane pair
};

struct Typical {
    double esl = 0;
    double esr = 0;
    double mounting = 0;
    std::string note;
};

struct Analysis {
    std::vector<double> frequencies;  // Hz, ascending
    std::vector<double> magnitudes;   // ohm
    double target = 0;
    double worst = 0;                 // inside the band; 0 when no point lies in it
    double worst_frequency = 0;
    std::vector<std::pair<double, double>> over_target;  // Hz spans above the target
    std::vector<double> anti_resonances;                 // local maxima inside the band
    std::vector<std::string> assumptions;
    std::string method;
};

// Typical MLCC parasitics by case size (exact text) and capacitance.
Typical typicalFor(const std::string& package, double capacitance);
Capacitor capacitorOf(const std::string& name, double capacitance, const std::string& package);
std::complex<double> impedanceOf(const Capacitor& capacitor, double frequency);
// The rail's impedance; 1e9 ohm when nothing is connected, 0 through a regulator of R = L = 0.
std::complex<double> impedance(const Network& network, double frequency);
// low * (high/low)^(i/n), i = 0..n; empty unless 0 < low < high. Points per decade are held
// to 1..1000.
std::vector<double> sweep(double low, double high, int perDecade);
double targetImpedance(double volts, double ripplePct, double loadStep);
double planeCapacitance(double area, double spacing, double er);
Analysis analyze(const Network& network, double target, double low, double high);

// IPC-2221 current (A) of a conductor of the given width and thickness (m) for a temperature
// rise (C): k * rise^0.44 * A^0.725 with A in square mils, k 0.024 inner and 0.048 outer.
// 0 when the rise or the cross-section is not above 0 (NaN included).
inline double ipc2221Current(double width, double thickness, double rise, bool internal) {
    if (!(rise > 0)) return 0;
    const double area = (width / 2.54e-5) * (thickness / 2.54e-5);
    if (!(area > 0)) return 0;
    const double k = internal ? 0.024 : 0.048;
    return k * std::pow(rise, 0.44) * std::pow(area, 0.725);
}
// Its inverse: the width (m) that carries the current; 0 unless current, thickness and rise
// are above 0.
double ipc2221Width(double current, double thickness, double rise, bool internal);
// Annealed copper at the temperature (C); 0 unless width and thickness are above 0.
double trackResistance(double length, double width, double thickness, double temperature);

} // namespace HS::Pdn
