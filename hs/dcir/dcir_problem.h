#pragma once
// What a caller of the DC IR-drop solver fills: copper layers, each net's copper, the rail with
// its sources, loads and series parts, and the settings.
// Units: metres, amperes, volts, ohms, degrees Celsius, amperes per square metre.
// Every geometric item names its layer by index into Problem::layers. Unstated numbers are NaN.

#include <limits>
#include <map>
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

} // namespace HS::DcIr
