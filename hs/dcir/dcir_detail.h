#pragma once
// Internals of the DC IR-drop solver: copper rasters, network construction, sparse kernels,
// the multigrid preconditioner and the parallel network solve. Included only by the solver's
// own sources and tests.

#include "hs/dcir/dcir.h"
#include "hs/dcir/dcir_network_detail.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace HS::DcIr::Detail {

// Rasters

// Coverage raster: width x height square cells, row-major, 1 covered.
struct Bitmap {
    int width = 0;
    int height = 0;
    double x0 = 0;
    double y0 = 0;
    double step = 0;
    std::vector<std::uint8_t> bits;

    void reset(int width, int height, double x0, double y0, double step);
    bool at(double x, double y) const;
    // Sets every cell whose centre lies inside the rings (even-odd over all rings together).
    void fill(const std::vector<const std::vector<Pt>*>& rings);
};

// The 4-connected components of a 4 x 4 coverage mask (bit 4 * row + col), largest first;
// the table is built once per process.
const std::vector<std::uint16_t>& componentsOf(std::uint16_t mask);

// Box of a net's copper on one layer: its areas' outlines, the outlines of pads on the layer
// and the squares of vias spanning it; false when there is none. Tracks do not count.
bool copperBox(const NetCopper& copper, int layer, Pt& lo, Pt& hi);

// Copper extent of the nets summed over the problem's layers (m2), tracks not counted.
double rasterArea(const Problem& problem, const std::vector<std::string>& nets);

// Network construction

struct BuildInput {
    const Problem* problem = nullptr;
    std::vector<std::string> nets;
    bool returnSide = false;
    const Rail* rail = nullptr;  // null: the problem's rail
    std::size_t ownLoads = static_cast<std::size_t>(-1);
    double cell = 1e-4;
    double resistivity = 1.724e-8;
    const std::atomic<bool>* cancel = nullptr;
};

// The most cells one map may have.
inline constexpr std::int64_t kMaxMapCells = 60000000;

// Builds the network of the input's nets into `out` (replaced). Warnings are appended.
// False with `error` set when cancelled, on refused input or when a raster is too large.
bool build(const BuildInput& input, Network& out, std::vector<std::string>& warnings, std::string& error);

// Sparse kernels

struct Csr {
    int n = 0;
    std::vector<int> rowStart;
    std::vector<int> col;
    std::vector<double> val;

    void multiply(const std::vector<double>& x, std::vector<double>& y) const;
};

// c = a * b, `columns` the column count of b.
Csr multiply(const Csr& a, const Csr& b, int columns);

// Incomplete Cholesky with zero fill-in and automatic diagonal shifts.
struct Ic0 {
    Csr lower;  // L by rows, diagonal last
    Csr upper;  // L transposed, diagonal first

    bool build(const Csr& a);
    void apply(const std::vector<double>& r, std::vector<double>& z) const;
};

struct PcgResult {
    int iterations = 0;
    double residual = 0;
    bool converged = false;
};

using Preconditioner = std::function<void(const std::vector<double>&, std::vector<double>&)>;

PcgResult pcg(const Csr& a, const Preconditioner& precondition, const std::vector<double>& b,
              std::vector<double>& x, double tolerance, int maxIterations, const std::atomic<bool>* cancel);
PcgResult pcg(const Csr& a, const Ic0& factor, const std::vector<double>& b, std::vector<double>& x,
              double tolerance, int maxIterations, const std::atomic<bool>* cancel);

// Smoothed-aggregation algebraic multigrid, applied as one symmetric V-cycle.
struct Amg {
    struct Level {
        Csr A;
        Csr P;  // from the next coarser level
        Csr R;  // transpose of P
        std::vector<double> diag;
    };
    // Scratch of one applying thread, sized on first use.
    struct Work {
        std::vector<std::vector<double>> x;
        std::vector<std::vector<double>> b;
        std::vector<std::vector<double>> t;
    };

    std::vector<Level> levels;
    std::vector<double> coarseFactor;  // dense Cholesky factor of the coarsest level, row-major
    int coarseSize = 0;

    bool build(const Csr& a, double theta, int minCoarse);
    void apply(const std::vector<double>& r, std::vector<double>& z, Work& work) const;
    double complexity() const;
};

// Aggregates of one coarsening step: each point's aggregate number; returns their count.
int amgAggregates(const Csr& a, const std::vector<double>& diag, double theta, std::vector<int>& agg);

// Assembly and solve

struct System {
    Csr A;
    Amg amg;
    Ic0 ic;
    bool useAmg = false;
    std::vector<int> rowOf;
    std::vector<int> nodeOf;
    std::vector<double> rhs;
};

// Visits every positive conductance between two different nodes in the fixed order: per map,
// per cell, the link to the next column and then to the next row; then the elements.
template <class Visit>
void forEachLink(const Network& net, Visit&& visit) {
    for (const Map& m : net.maps) {
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const int u = m.node[c];
                if (u < 0) continue;
                if (col + 1 < m.nx && m.gRight[c] > 0) {
                    const int v = m.node[c + 1];
                    if (v >= 0 && v != u) visit(u, v, static_cast<double>(m.gRight[c]));
                }
                if (row + 1 < m.ny && m.gDown[c] > 0) {
                    const int v = m.node[c + m.nx];
                    if (v >= 0 && v != u) visit(u, v, static_cast<double>(m.gDown[c]));
                }
            }
        }
    }
    for (const Element& e : net.elements)
        if (e.a >= 0 && e.b >= 0 && e.a != e.b && e.g > 0) visit(e.a, e.b, e.g);
}

bool assemble(const Network& net, System& sys, std::string& error);
Preconditioner preconditioner(const System& sys, Amg::Work& work);
// Worker threads solveNetwork uses for `loads` loads with the `threads` setting.
int workerCount(int threads, int loads);
// Base voltages and one unit response per load. `progress` is called after each load,
// never from two threads at once.
bool solveNetwork(Network& net, const System& sys, const Settings& settings, const std::atomic<bool>* cancel,
                  const std::function<void(int, int)>& progress, std::string& error);
std::vector<double> baseAtLoads(const Network& net);
std::vector<std::vector<double>> transfer(const Network& net);

// Results

// Node voltages: `volts` at every live node (0 when the network has none) plus each active
// load's nonzero current times its unit response; NaN at nodes that are not live.
std::vector<double> voltages(const Network& net, const std::vector<double>& amps, const std::vector<char>& active);

// The layer's name in the problem, or "layer " and the id.
std::string layerName(const Problem& problem, int id);
// "(x, y) mm" with two decimals.
std::string atText(Pt p);
// Inner: at least three layers and neither the first nor the last id.
bool innerLayer(const Problem& problem, int id);
// thickness_m of the layer with that id, 35 um when the problem has none.
double layerThickness(const Problem& problem, int id);

struct Field {
    std::vector<std::vector<float>> volts;
    std::vector<std::vector<float>> density;
    double minVolts = kUnset;
    double maxVolts = kUnset;
};

// Per map and cell, the node voltage and the current density (A/m2).
Field fields(const Problem& problem, const Network& net, const std::vector<double>& V, double resistivity);
// Currents of every track and via barrel against IPC-2221, appended in the network's order.
void elementResults(const Problem& problem, const Network& net, const std::vector<double>& V,
                    std::vector<TrackResult>& tracks, std::vector<ViaResult>& vias);
// At most 12 places whose window-averaged density exceeds the limit, densest first and 1 mm
// apart on a layer; `peak` is raised to the largest window average met.
std::vector<Hotspot> hotspots(const Problem& problem, const Network& net,
                              const std::vector<std::vector<float>>& density, double& peak);

// Spatial index of the pads of some nets, in 1 mm buckets.
struct PadIndex {
    struct Entry {
        std::string label;
        double x = 0;
        double y = 0;
        double radius = 0;
        int layer = -1;  // board layer id; -1 on several layers
    };
    std::vector<Entry> entries;
    std::unordered_map<std::uint64_t, std::vector<int>> buckets;
    double cell = 0.001;

    void build(const Problem& problem, const std::vector<std::string>& nets);
    // Nearest pad whose outline lies within 0.6 mm of the point on that layer; -1 when none.
    int nearest(double x, double y, int layer) const;
};

// The named copper groups of one network.
struct Groups {
    std::vector<Contribution> groups;
    std::vector<std::vector<int>> cellGroup;
    std::vector<int> elementGroup;

    void build(const Problem& problem, const Network& net, const PadIndex& pads, bool returnSide);
};

// The groups with a nonzero part of load `load`'s drop, in group order, `volts` set.
std::vector<Contribution> contributions(const Network& net, const Groups& groups, const std::vector<double>& V,
                                        std::size_t load);

// What the verdict of one load rests on.
struct VerdictBasis {
    bool reached = false;       // a copper path from the source reaches its pins
    bool returnReached = false; // and its return pins reach the source's
    bool active = false;        // it draws a known current
    double volts = kUnset;
    double minVolts = kUnset;
    double margin = kUnset;
    double uncertainty = kUnset;
    double pathOhms = kUnset;
    bool budgetMin = false; // the minimum is the rail's drop budget, not the load's own
    bool budgetStated = false;
    double budgetPct = 3;
    bool minStated = false; // the load's own minimum
    std::string caveats;    // what turns a pass into a warning; empty for nothing
    std::string rail;
    std::string returnNet;
};

struct Verdict {
    Status status = Status::NotRun;
    std::string text;
};

// The load's status and the verdict text after its name.
Verdict verdictOf(const VerdictBasis& basis);

} // namespace HS::DcIr::Detail
