// DC IR-drop kernels against a reference: multigrid-preconditioned and incomplete-Cholesky
// conjugate gradients (ours) and Eigen's ConjugateGradient with IncompleteCholesky, on the
// same matrix and right-hand side, to the same relative residual, in one run.
//
//   bench_dc_kernels            5-point grids of 1e6 and 5e6 unknowns, the iteration growth
//                               from 256^2 to 2048^2 and an assembled 4-layer plane pair
//   bench_dc_kernels --quick    the 1e6 grid and the plane pair only

#include "hs/dcir/dcir.h"
#include "hs/dcir/dcir_detail.h"
#include "tests/hs/dcir/dcir_grids.h"
#include "support/hs_builders.h"
#include "support/timing.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace HS::DcIr;
using namespace HS::DcIr::Detail;
using DcIrGrids::grid5;
using DcIrGrids::trueResidual;

namespace {

// Solves each linear system three ways and prints the times side by side. compare takes a matrix
// and a right-hand side, runs the Eigen reference first and then the two solvers that go through
// ours, and rates each against the reference. The systems are either plain grids or the matrix
// that planePairCase gets by building and assembling a generated board. All three solvers share
// this tolerance and a cap of 30000 iterations.
constexpr double kTolerance = 1e-10;

double now() { return BvTest::nowSeconds(); }

struct Run {
    double setup = 0, solve = 0;
    int iterations = 0;
    double residual = 0;
    bool ok = false;
    double total() const { return setup + solve; }
};

// Our solve: the preconditioner's set-up, then PCG from zero.
template <class Setup>
Run ours(const Csr& a, const std::vector<double>& b, Setup&& setup) {
    Run r;
    const double t0 = now();
    Preconditioner pre;
    // The callable both binds pre to its preconditioner and builds it, so its whole cost falls in
    // the set-up time.
    r.ok = setup(pre);
    const double t1 = now();
    std::vector<double> x;
    const PcgResult p = pcg(a, pre, b, x, kTolerance, 30000, nullptr);
    const double t2 = now();
    r.setup = t1 - t0;
    r.solve = t2 - t1;
    r.iterations = p.iterations;
    // The solve runs even after a failed set-up, so both results are needed for the row to count
    // as good.
    r.ok = r.ok && p.converged;
    // Recomputed from the matrix after the clock has stopped, so the check does not rest on the
    // solver's own estimate and costs no measured time.
    r.residual = trueResidual(a, b, x);
    return r;
}

Run amgPcg(const Csr& a, const std::vector<double>& b) {
    // The preconditioner captures amg and work by reference. Both live in this frame, which
    // outlasts the call to ours where they are used.
    Amg amg;
    Amg::Work work;
    return ours(a, b, [&](Preconditioner& pre) {
        // Bound before build runs, which works because it is first called inside pcg, after the
        // set-up has returned.
        pre = [&](const std::vector<double>& in, std::vector<double>& out) { amg.apply(in, out, work); };
        return amg.build(a, 0.08, 400);
    });
}

Run ic0Pcg(const Csr& a, const std::vector<double>& b) {
    Ic0 ic;
    return ours(a, b, [&](Preconditioner& pre) {
        pre = [&](const std::vector<double>& in, std::vector<double>& out) { ic.apply(in, out); };
        return ic.build(a);
    });
}

Run eigenReference(const Csr& a, const std::vector<double>& b) {
    using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;
    // The conversion to Eigen's format is done before the clock starts, so the reference is not
    // charged for it.
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(a.val.size());
    for (int i = 0; i < a.n; ++i)
        for (int k = a.rowStart[i]; k < a.rowStart[i + 1]; ++k) entries.emplace_back(i, a.col[k], a.val[k]);
    SpMat m(a.n, a.n);
    m.setFromTriplets(entries.begin(), entries.end());
    // A view of b without a copy; b must stay alive and unchanged during the solve.
    Eigen::Map<const Eigen::VectorXd> rhs(b.data(), a.n);
    Run r;
    const double t0 = now();
    // Lower | Upper makes the product use the full stored matrix, which holds both triangles here.
    Eigen::ConjugateGradient<SpMat, Eigen::Lower | Eigen::Upper, Eigen::IncompleteCholesky<double>> cg;
    cg.setTolerance(kTolerance);
    cg.setMaxIterations(30000);
    // Computes the incomplete factorisation, the counterpart of the set-up in ours. The solve that
    // follows starts from zero as well.
    cg.compute(m);
    const double t1 = now();
    Eigen::VectorXd x = cg.solve(rhs);
    const double t2 = now();
    r.setup = t1 - t0;
    r.solve = t2 - t1;
    r.iterations = static_cast<int>(cg.iterations());
    r.ok = cg.info() == Eigen::Success;
    r.residual = trueResidual(a, b, std::vector<double>(x.data(), x.data() + x.size()));
    return r;
}

void print(const char* what, const Run& r, const Run* reference) {
    std::printf("  %-22s setup %7.3f s  solve %7.3f s  total %7.3f s  %5d iterations  true residual %.1e%s",
                what, r.setup, r.solve, r.total(), r.iterations, r.residual, r.ok ? "" : "  FAILED");
    // Above 1 means this solver is faster: 4 s for the reference against 2 s here prints 2.00. The
    // reference's own row passes null and gets no ratio.
    if (reference) std::printf("  reference / this %.2f", reference->total() / r.total());
    std::printf("\n");
}

void compare(const char* title, const Csr& a, const std::vector<double>& b) {
    std::printf("%s: %d unknowns, %zu entries\n", title, a.n, a.val.size());
    std::fflush(stdout);
    // Has to run first, since the rows below divide its total by theirs.
    const Run ref = eigenReference(a, b);
    print("Eigen CG + IC", ref, nullptr);
    std::fflush(stdout);
    const Run amg = amgPcg(a, b);
    print("AMG-PCG", amg, &ref);
    std::fflush(stdout);
    const Run ic = ic0Pcg(a, b);
    print("IC0-PCG", ic, &ref);
    std::fflush(stdout);
}

// Two VCC planes on the inner layers of a 4-layer board, stitched by a via grid, fed by a
// regulator on the top and drawn on by three parts on the top and one on the bottom.
Problem planePair(double cell, int& loads) {
    Problem p;
    p.layers = BvTest::dcFourLayers();
    const double W = 100e-3, H = 80e-3;
    auto rect = [](double x0, double y0, double x1, double y1) {
        return std::vector<Pt>{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    };
    NetCopper n;
    n.net = "VCC";
    for (int L : {1, 2}) {
        Area a;
        a.layer = L;
        a.outline = rect(2e-3, 2e-3, W - 2e-3, H - 2e-3);
        // Clearance holes of another net's vias across the planes.
        for (int i = 0; i < 12; ++i)
            for (int j = 0; j < 9; ++j) {
                const double x = 8e-3 + 7.5e-3 * i, y = 6e-3 + 8e-3 * j;
                // The last hole starts at 90.5 mm by 70 mm, so all 108 lie within the plane
                // outline, which ends at 98 mm by 78 mm.
                a.holes.push_back(rect(x, y, x + 0.8e-3, y + 0.8e-3));
            }
        n.areas.push_back(a);
    }
    auto addPad = [&](const std::string& ref, const std::string& pin, int layer, double x, double y, double s) {
        Pad pad;
        pad.ref = ref;
        pad.pin = pin;
        pad.layers = {layer};
        pad.outlines = {rect(x - s / 2, y - s / 2, x + s / 2, y + s / 2)};
        pad.at = {x, y};
        n.pads.push_back(pad);
        // Vias from the pad into both planes.
        for (int k = 0; k < 4; ++k) {
            Via v;
            // Numbered by the count so far, which keeps the ids unique across pads; the stitching
            // vias use another prefix so the two sets cannot collide.
            v.id = "v" + std::to_string(n.vias.size());
            // The four values of k form a 2 x 2 pattern a quarter of the pad size from its centre:
            // for the 4 mm pad, 1 mm to each side in x and y.
            v.at = {x - s / 4 + (k % 2) * s / 2, y - s / 4 + (k / 2) * s / 2};
            v.from = layer;
            // Ends at the farther plane, so the via passes through the nearer one: 0 to 2 from the
            // top, 3 to 1 from the bottom.
            v.to = layer == 0 ? 2 : 1;
            n.vias.push_back(v);
        }
    };
    addPad("U1", "1", 0, 10e-3, 10e-3, 4e-3);
    const double at[4][2] = {{80e-3, 20e-3}, {50e-3, 60e-3}, {85e-3, 70e-3}, {30e-3, 40e-3}};
    // Gives refs U2 to U5, with U5 on the bottom. The loads below are named by the same k + 2 and
    // must stay in step to find their pads.
    for (int k = 0; k < 4; ++k) addPad("U" + std::to_string(k + 2), "1", k == 3 ? 3 : 0, at[k][0], at[k][1], 3e-3);
    for (int i = 0; i < 24; ++i)
        for (int j = 0; j < 18; ++j) {
            Via v;
            // Unique because j stays below 18: i = 1, j = 0 gives s18, right after s17. The grid
            // adds 432 vias to the 20 under the pads.
            v.id = "s" + std::to_string(i * 18 + j);
            v.at = {5e-3 + 3.9e-3 * i, 5e-3 + 4e-3 * j};
            v.from = 1;
            v.to = 2;
            n.vias.push_back(v);
        }
    // Copies the net, so pads and vias have to be complete by this point.
    p.nets.push_back(n);
    p.rail.name = "VCC";
    Source s;
    s.ref = "U1";
    s.volts = 1.0;
    p.rail.sources.push_back(s);
    for (int k = 0; k < 4; ++k) {
        Load l;
        l.ref = "U" + std::to_string(k + 2);
        l.amps = 2;
        p.rail.loads.push_back(l);
    }
    loads = 4;
    (void)cell;
    return p;
}

void planePairCase(double cell) {
    int loads = 0;
    const Problem p = planePair(cell, loads);
    BuildInput in;
    // Held as a pointer, so p must outlive the build.
    in.problem = &p;
    in.nets = {"VCC"};
    in.cell = cell;
    in.resistivity = resistivity(25);
    Network net;
    std::vector<std::string> warnings;
    std::string error;
    const double t0 = now();
    if (!build(in, net, warnings, error)) {
        std::printf("plane pair: %s\n", error.c_str());
        // Gives up on this case only; main carries on with the grids.
        return;
    }
    System sys;
    const double t1 = now();
    if (!assemble(net, sys, error)) {
        std::printf("plane pair: %s\n", error.c_str());
        return;
    }
    const double t2 = now();
    std::printf("4-layer plane pair, cell %.2f mm: %d nodes, build %.3f s, assembly with multigrid %.3f s\n",
                cell * 1e3, net.nodeCount, t1 - t0, t2 - t1);
    // The right-hand side of the first load's unit solve.
    std::vector<double> b(sys.A.n, 0.0);
    for (std::size_t j = 0; j < net.loadContacts[0].size(); ++j) {
        const int row = sys.rowOf[net.loadContacts[0][j].node];
        // A negative row means the node has no equation of its own, so its share is left out. The
        // subtraction accumulates, as several contacts may fall on one row.
        if (row >= 0) b[row] -= net.loadWeights[0][j];
    }
    char title[64];
    std::snprintf(title, sizeof title, "plane pair, cell %.2f mm", cell * 1e3);
    compare(title, sys.A, b);
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    {
        const Csr a = grid5(1000);
        compare("5-point grid 1000 x 1000", a, DcIrGrids::pseudoRandom(a.n, 12345));
    }
    planePairCase(0.1e-3);
    if (quick) return 0;
    {
        // 2236 squared is 4,999,696, the 5e6 case.
        const Csr a = grid5(2236);
        compare("5-point grid 2236 x 2236", a, DcIrGrids::pseudoRandom(a.n, 12345));
    }
    std::printf("AMG-PCG iterations by grid size:\n");
    int first = 0, last = 0;
    for (int m : {256, 512, 1024, 2048}) {
        const Csr a = grid5(m);
        const Run r = amgPcg(a, DcIrGrids::pseudoRandom(a.n, 12345));
        std::printf("  %4d x %-4d %3d iterations, total %.3f s\n", m, m, r.iterations, r.total());
        std::fflush(stdout);
        if (m == 256) first = r.iterations;
        last = r.iterations;
    }
    // The unknowns grow 64-fold between the two sizes, so a value near 1 means the iteration count
    // hardly depends on the grid; going from 10 to 12 iterations would print 1.20.
    std::printf("  growth 2048^2 / 256^2: %.2f\n", static_cast<double>(last) / first);
    return 0;
}
