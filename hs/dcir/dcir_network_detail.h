#pragma once
// The resistor network the solver builds from one side of a rail: its elements, contacts,
// nodes and solved voltages. The solver's own; callers read a solution's rasters and results.

#include "hs/dcir/dcir_results.h"

#include <string>
#include <vector>

namespace HS::DcIr {

// One two-terminal conductance.
struct Element {
    enum class Kind {
        track = 0,  // a step along a track
        barrel = 1, // a via or plated-hole barrel
        series = 2, // a series part
        link = 3,   // between pieces of neighbouring cells
        pin = 4,    // a load pin's own resistance
    };
    Kind kind = Kind::track;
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

} // namespace HS::DcIr
