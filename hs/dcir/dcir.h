#pragma once
// DC IR-drop solver: the problem a caller fills, the resistor network built from it, the
// solution, and the copper formulas shared with the current-carrying check.
// Units: metres, amperes, volts, ohms, degrees Celsius, amperes per square metre.
// Every geometric item names its layer by index into Problem::layers. Unstated numbers are NaN.

#include "hs/units.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace HS::DcIr {

inline constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

struct Pt {
    double x = 0;
    double y = 0;
};

struct CopperLayer {
    int id = 0;
    std::string name;
    double thickness_m = 35e-6;
    double z_m = 0;  // depth below the top copper
};

struct Area {
    int layer = 0;
    std::vector<Pt> outline;
    std::vector<std::vector<Pt>> holes;
    std::string label;
};

struct Track {
    std::string id;
    int layer = 0;
    std::vector<Pt> points;
    double width_m = 0;
};

struct Pad {
    std::string ref;
    std::string pin;
    std::vector<int> layers;
    std::vector<std::vector<Pt>> outlines;  // one closed polygon per entry of layers
    Pt at;
    double bore_m = 0;  // plated hole diameter; 0 for a surface pad
};

struct Via {
    std::string id;
    Pt at;
    double drill_m = 0.3e-3;
    double diameter_m = 0.6e-3;
    int from = 0;  // either order; copper on every layer index between, both included
    int to = 0;
};

struct NetCopper {
    std::string net;
    std::vector<Area> areas;
    std::vector<Track> tracks;
    std::vector<Pad> pads;
    std::vector<Via> vias;
};

enum class LoadModel { lumped = 0, per_pin = 1 };

struct Source {
    std::string ref;
    double volts = kUnset;
    std::vector<std::string> pins;
    std::vector<std::string> return_pins;
    std::string return_ref;
    bool stated = false;
    std::string basis;
};

struct Load {
    std::string ref;
    double amps = kUnset;
    std::vector<std::string> pins;
    std::vector<std::string> return_pins;
    LoadModel model = LoadModel::lumped;
    double min_volts = kUnset;
    bool min_stated = false;
    bool stated = false;
    std::string basis;
    double pin_ohms = kUnset;
    bool pin_ohms_stated = false;
    double efficiency = kUnset;
    bool efficiency_stated = false;
    std::string tag;
    bool marked = false;
};

struct Series {
    std::string ref;
    std::string net_a;
    std::string pin_a;
    std::string net_b;
    std::string pin_b;
    double ohms = kUnset;
    bool stated = false;
    std::string basis;
};

struct Rail {
    std::string name;
    std::vector<std::string> nets;  // empty: the net named `name`
    std::string return_net;
    std::vector<std::string> return_joined;
    std::vector<Source> sources;
    std::vector<Load> loads;
    std::vector<Series> series;
    double budget_pct = 3;
    bool budget_stated = false;

    // return_net first, then the non-empty, not yet listed return_joined entries; empty
    // when return_net is empty.
    std::vector<std::string> returnNets() const;
    bool onReturn(const std::string& net) const;
    // Largest finite source voltage; NaN when none.
    double nominal() const;
};

struct GroundShare {
    std::string rail;
    std::vector<Load> loads;
    std::vector<Source> sources;
};

struct Settings {
    bool superpose_ground = true;
    bool self_heating = true;
    double cell_m = 0;
    double max_cells = 5e6;
    double grid_shift = 0;
    double temperature_c = 25;
    double plating_m = 25e-6;
    bool plating_stated = false;
    double temp_rise_c = 10;
    double density_outer_a_per_m2 = 5e7;
    double density_inner_a_per_m2 = 2.5e7;
    bool estimate_error = true;
    int auto_refine = 2;
    double tolerance = 1e-10;
    int max_iterations = 30000;
    int threads = 0;  // 0 or less: all hardware threads
};

struct Problem {
    std::string name;
    std::string label;
    std::vector<CopperLayer> layers;
    bool stackup_confirmed = false;
    std::string stackup_basis;
    std::vector<NetCopper> nets;
    Rail rail;
    std::vector<GroundShare> ground_shares;
    std::map<std::string, double> track_rise_c;
    Settings settings;

    const NetCopper* net(const std::string& name) const;
    NetCopper* net(const std::string& name);
    int layerOf(int id) const;
};

// One raster of one net on one copper layer.
struct Map {
    std::string net;
    int layer = 0;  // index into Problem::layers
    double x0 = 0;
    double y0 = 0;
    double cell = 0;
    int nx = 0;
    int ny = 0;
    std::vector<std::uint8_t> coverage;  // set sub-samples of 16, row-major
    std::vector<int> node;               // primary node, -1 without copper
    std::vector<float> gRight;           // to the cell at col + 1
    std::vector<float> gDown;            // to the cell at row + 1
    double sheet = 0;                    // siemens per square

    bool at(double x, double y, int& col, int& row) const;
};

// One two-terminal conductance. Kinds: 0 track step, 1 barrel, 2 series part,
// 3 link between pieces of neighbouring cells, 4 a load pin's own resistance.
struct Element {
    int kind = 0;
    int a = -1;
    int b = -1;
    double g = 0;
    int index = -1;
    int layer = -1;
    Pt p0;
    Pt p1;
    double width = 0;
};

struct Contact {
    std::string ref;
    std::string pin;
    std::string net;
    int node = -1;
    Pt at;
    int layer = 0;  // board layer id
};

// One side (supply or return) of a rail as a resistor network.
struct Network {
    struct TrackInfo {
        std::string id;
        std::string net;
        int layer = 0;
        double width = 0;
        double length = 0;
    };
    struct ViaInfo {
        std::string id;
        std::string net;
        Pt at;
        double drill = 0;
        double diameter = 0;
        int top = 0;
        int bottom = 0;
        bool padHole = false;
    };
    struct Piece {
        std::string net;
        int layer = -1;
        double area = 0;
        Pt min{1e300, 1e300};
        Pt max{-1e300, -1e300};
    };

    bool returnSide = false;
    std::vector<std::string> nets;
    std::vector<Map> maps;
    std::vector<Element> elements;
    int nodeCount = 0;
    std::vector<Pt> nodeAt;
    std::vector<int> nodeLayer;
    std::vector<char> reached;
    std::vector<double> fixedVolts;
    std::vector<std::vector<Contact>> sourceContacts;
    std::vector<std::vector<Contact>> loadContacts;
    std::vector<std::vector<double>> loadWeights;
    std::vector<std::vector<Contact>> seriesContacts;
    std::vector<TrackInfo> tracks;
    std::vector<ViaInfo> vias;
    std::vector<double> volts;
    std::vector<std::vector<double>> unitResponse;
    std::vector<char> loadReached;
    // Preconditioner the network was solved with, recorded at assembly.
    enum class Method { none = 0, incompleteCholesky = 1, multigrid = 2 };
    Method method = Method::none;
    // Per load: a warning of the build concerned the load's own pins (one not connected, a
    // pad too small for the grid).
    std::vector<char> loadPinsWarned;
    // A series part joins two nets with a resistance nobody stated (taken as 0 ohm).
    bool seriesUnstated = false;
    double isolatedArea = 0;
    int isolatedCount = 0;
    std::vector<Piece> isolated;
    int maxIterations = 0;
    double maxResidual = 0;
};

struct Solution {
    std::shared_ptr<const Problem> problem;
    double cell_m = 0;
    Network supply;
    Network returns;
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

// Results of the evaluation.

struct TrackResult {
    std::string id;
    std::string net;
    int layer = -1;  // board layer id
    double width = 0;
    double length = 0;
    double amps = 0;
    double density = 0;
    double allowedAmps = 0;
    double rise = 0;
    double drop = 0;
    double power = 0;
    Pt at;
};

struct ViaResult {
    std::string id;
    std::string net;
    Pt at;
    bool padHole = false;
    double amps = 0;
    double density = 0;
    double allowedAmps = 0;
    double ohms = 0;
    double rise = 0;
    int top = 0;
    int bottom = 0;
};

struct Hotspot {
    std::string net;
    int layer = 0;  // board layer id
    Pt at;
    double density = 0;
    double limit = 0;
};

// One named piece of copper's part of one load's drop.
struct Contribution {
    std::string kind;  // "plane", "track", "via", "package", "series"
    std::string ref;
    std::string label;
    std::string net;
    int layer = -1;
    Pt at;
    double volts = 0;
    double share = 0;
    bool returnSide = false;
};

struct LoadResult {
    std::string ref;
    double amps = kUnset;
    bool active = false;
    bool reached = false;
    bool returnReached = false;
    double supplyVolts = kUnset;
    double returnVolts = kUnset;
    double volts = kUnset;
    double drop = kUnset;
    double supplyDrop = kUnset;
    double returnRise = kUnset;
    double dropPct = kUnset;
    double minVolts = kUnset;
    double margin = kUnset;
    double pathOhms = kUnset;
    double otherReturnVolts = kUnset;
    double uncertainty = kUnset;
    Status status = Status::NotRun;
    std::string verdict;
    std::vector<Contribution> contributions;
};

struct SourceResult {
    std::string ref;
    double volts = kUnset;
    double amps = 0;
    double returnAmps = 0;
};

struct Finding {
    std::string id;
    std::string title;
    Status status = Status::NotRun;
    std::string object;
    std::string result;
    std::string limit;
    std::string message;
    std::string nextAction;
    std::string net;
    int layer = -1;
    Pt at;
    bool located = false;
    bool limitStated = true;
};

struct Evaluation {
    std::vector<double> loadAmps;
    std::vector<std::vector<float>> cellVolts;
    std::vector<std::vector<float>> cellDensity;
    std::vector<std::vector<float>> returnCellVolts;
    std::vector<std::vector<float>> returnCellDensity;
    double minVolts = kUnset;
    double maxVolts = kUnset;
    double returnMinVolts = kUnset;
    double returnMaxVolts = kUnset;
    double peakDensity = 0;
    double power = 0;
    double returnPower = 0;
    double nominal = kUnset;
    std::vector<LoadResult> loads;
    std::vector<SourceResult> sources;
    std::vector<TrackResult> tracks;
    std::vector<ViaResult> vias;
    std::vector<Hotspot> hotspots;
    std::vector<Finding> findings;
    std::vector<std::string> notes;
    std::string method;
    double imbalance = 0;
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
