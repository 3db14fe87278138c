#pragma once
// What a DC IR-drop solve gives back to callers: the copper rasters of each network and the
// judgement of the rail (loads, sources, element results, hot spots, findings).

#include "hs/dcir/dcir_problem.h"
#include "hs/units.h"

#include <cstdint>
#include <string>
#include <vector>

namespace HS::DcIr {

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

} // namespace HS::DcIr
