#pragma once
// DC IR-drop solver: the problem a caller fills, the solution with the networks built from it,
// the judgement of the rail, and the copper formulas shared with the current-carrying check.

#include "hs/dcir/dcir_problem.h"
#include "hs/dcir/dcir_results.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace HS::DcIr {

struct Network; // the solver's own (dcir_network_detail.h)

// Owns one network, empty when built; a copy owns a copy of it. Moved from, it holds none
// until assigned.
class OwnedNetwork {
public:
    OwnedNetwork();
    OwnedNetwork(const OwnedNetwork& other);
    OwnedNetwork(OwnedNetwork&& other) noexcept;
    OwnedNetwork& operator=(const OwnedNetwork& other);
    OwnedNetwork& operator=(OwnedNetwork&& other) noexcept;
    ~OwnedNetwork();

    Network& operator*() { return *net_; }
    const Network& operator*() const { return *net_; }
    Network* operator->() { return net_.get(); }
    const Network* operator->() const { return net_.get(); }

private:
    std::unique_ptr<Network> net_;
};

// A solved rail. Its networks are the solver's own: callers read the supply's maps through
// supplyMaps() and the rest through the evaluation.
struct Solution {
    std::shared_ptr<const Problem> problem;
    double cell_m = 0;
    OwnedNetwork supply;
    OwnedNetwork returns;
    bool return_solved = false;
    bool error_estimated = false;
    double coarse_cell_m = 0;
    std::vector<std::vector<std::vector<double>>> other_supply;
    std::vector<std::vector<std::vector<double>>> other_return;
    std::vector<std::vector<double>> other_return_base;
    std::vector<double> other_weight;
    std::vector<std::string> superposed_rails;
    double superposed_amps = 0;
    std::vector<double> refined_cells;
    std::string refine_note;
    int passes = 0;
    bool self_heating_settled = true;  // false: the rises still changed after the last pass
    double hottest_rise_c = 0;
    std::string hottest_track;
    std::vector<std::string> notes;
    std::string error;
    double seconds = 0;
};

// Solve and judgement.

// Progress of a long step: a fraction 0..1 and a text; may be called from worker threads.
using Progress = std::function<void(float, const std::string&)>;

// Solves the rail: automatic cell, supply and return networks, other rails superposed on
// the return, grid error estimate, automatic refinement and track self-heating. Always
// returns the solution; `error` says why it failed ("cancelled" when the flag was set). A
// progress function that throws is not called again and a note names what it threw.
Solution solve(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel);
// One solve at the problem's own grid, with the error estimate when the settings ask for it.
Solution solveAt(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel);

// The rasters of the supply network, one a net and copper layer.
const std::vector<Map>& supplyMaps(const Solution& solution);

// Judges a solved rail. Finite entries of `amps` replace the loads' own currents; `full`
// adds contributions, track and via results, hot spots and findings.
Evaluation evaluate(const Solution& solution, const std::vector<double>& amps, bool full);
// Per map and cell of one network, the part of load `load`'s drop the cell's copper takes
// (V); NaN without a live node. Empty for a failed solution or a load without a response.
std::vector<std::vector<float>> contributionMap(const Solution& solution, const Evaluation& evaluation, int load,
                                                bool returnSide);

// Copper formulas.

// Resistivity of copper (ohm m): 1.724e-8 * (1 + 0.00393 (T - 20)), no lower bound.
double resistivity(double temperatureC);
// Resistance of a plated barrel of finished hole `drill` with the plating outside it;
// 0 without a hole or plating.
double barrelResistance(double drill, double plating, double length, double temperatureC);
// IPC-2221 current of the barrel as an inner conductor of its cross-section.
double viaCapacity(double drill, double plating, double riseC);
// IPC-2221 temperature rise of a conductor carrying `current`, at most 200.
double ipc2221Rise(double current, double width, double thickness, bool internal);
// Closed polygons centred on the origin (the ring does not repeat its first point).
std::vector<Pt> roundedRect(double width, double height, double radius, double tolerance);
std::vector<Pt> disc(double radius, double tolerance);
// Colour of a value from 0 (best) to 1 (worst) on the drop and density maps.
void ramp(double value, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
std::string loadModelId(LoadModel model);
// Accepts "lumped", "equipotential", "per_pin" and "uniform"; false leaves `model` as it was.
bool loadModelFromId(const std::string& text, LoadModel& model);

} // namespace HS::DcIr
