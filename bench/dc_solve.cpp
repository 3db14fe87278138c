// DC IR-drop solve of a generated 4-layer board against a reference on the same systems.
//
// The board is 100 x 80 mm: a VCC plane on In1 and a GND plane on In2, each with clearance
// holes for the other net's vias, a regulator on the top and 20 loads (16 on the top, 4 on
// the bottom), each with a supply and a return pad and two vias into its plane. `solve` runs
// at max_cells 1e6 and 5e6 (no error estimate, refinement or self-heating, so one grid) on
// all hardware threads; the progress texts give the build time of each network. Then each
// network of the solution is assembled again (the assembly stage) and its base and unit
// responses solved on 1 thread and on all (the solve stage, checked equal to the solution's).
// The reference is Eigen's ConjugateGradient with IncompleteCholesky on the same assembled
// matrix and the same unit right-hand sides, to the same relative residual: it solves a
// stated subset of the loads (the first `refLoads` of each network) and its mean time a load
// is scaled to all of them. A reference solve is capped at `refBudget` seconds (iterations
// from a timed probe); one that stops there is reported as a lower bound.
//
//   bench_dc_solve            1e6 and 5e6 cells, 2 reference loads a network at 1e6 and 1 at
//                             5e6 (capped at 240 s)
//   bench_dc_solve --quick    1e6 cells only, 1 reference load a network

#include "hs/dcir/dcir.h"
#include "hs/dcir/dcir_detail.h"
#include "support/hs_builders.h"
#include "support/timing.h"

#include <Eigen/IterativeLinearSolvers>
#include <Eigen/Sparse>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace HS::DcIr;
using namespace HS::DcIr::Detail;

namespace {

double now() { return BvTest::nowSeconds(); }

double peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

std::vector<Pt> rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

Problem board(double maxCells) {
    Problem p;
    p.name = "plane pair";
    p.layers = BvTest::dcFourLayers();
    const double W = 100e-3, H = 80e-3;
    NetCopper vcc, gnd;
    vcc.net = "VCC";
    gnd.net = "GND";
    vcc.areas.push_back({1, rect(1e-3, 1e-3, W - 1e-3, H - 1e-3), {}, "VCC plane"});
    gnd.areas.push_back({2, rect(1e-3, 1e-3, W - 1e-3, H - 1e-3), {}, "GND plane"});
    // A via of `net` from `layer` to its plane; a plane it passes through gets a clearance hole.
    auto via = [&](NetCopper& n, int layer, double x, double y) {
        Via v;
        v.id = n.net + "v" + std::to_string(n.vias.size());
        v.at = {x, y};
        v.from = layer;
        v.to = n.net == "VCC" ? 1 : 2;
        n.vias.push_back(v);
        const int lo = std::min(v.from, v.to), hi = std::max(v.from, v.to);
        NetCopper& other = n.net == "VCC" ? gnd : vcc;
        const int plane = other.net == "VCC" ? 1 : 2;
        if (plane > lo && plane < hi) other.areas[0].holes.push_back(rect(x - 0.45e-3, y - 0.45e-3, x + 0.45e-3, y + 0.45e-3));
    };
    auto part = [&](const std::string& ref, int layer, double x, double y, double s) {
        for (int k = 0; k < 2; ++k) {
            NetCopper& n = k == 0 ? vcc : gnd;
            const double cx = x + (k == 0 ? -1 : 1) * 0.75 * s;
            Pad pad;
            pad.ref = ref;
            pad.pin = k == 0 ? "1" : "2";
            pad.layers = {layer};
            pad.outlines = {rect(cx - s / 2, y - s / 2, cx + s / 2, y + s / 2)};
            pad.at = {cx, y};
            n.pads.push_back(pad);
            via(n, layer, cx, y - s / 4);
            via(n, layer, cx, y + s / 4);
        }
    };
    part("U1", 0, 8e-3, 8e-3, 3e-3);
    p.rail.name = "VCC";
    p.rail.return_net = "GND";
    Source s;
    s.ref = "U1";
    s.volts = 1.0;
    s.pins = {"1"};
    s.return_pins = {"2"};
    p.rail.sources.push_back(s);
    for (int i = 0; i < 20; ++i) {
        const std::string ref = "U" + std::to_string(i + 2);
        const int col = i % 5, row = i / 5;
        part(ref, row == 3 ? 3 : 0, 20e-3 + 17e-3 * col, 14e-3 + 18e-3 * row, 1.5e-3);
        Load l;
        l.ref = ref;
        l.amps = 0.5 + 0.1 * i;
        l.pins = {"1"};
        l.return_pins = {"2"};
        p.rail.loads.push_back(l);
    }
    p.nets = {vcc, gnd};
    p.settings.max_cells = maxCells;
    p.settings.estimate_error = false;
    p.settings.auto_refine = 0;
    p.settings.self_heating = false;
    p.settings.threads = 0;
    return p;
}

struct Reference {
    double compute = 0;
    double perLoad = 0;  // mean seconds a load solve
    int iterations = 0;
    bool capped = false;
    bool ok = true;
};

using SpMat = Eigen::SparseMatrix<double, Eigen::RowMajor, int>;

// Eigen's IC-CG on the network's assembled matrix, for the unit responses of its first
// `loads` loads, each stopped at `budget` seconds.
Reference reference(const Network& net, const System& sys, double tolerance, int loads, double budget) {
    Reference out;
    std::vector<Eigen::Triplet<double>> entries;
    entries.reserve(sys.A.val.size());
    for (int i = 0; i < sys.A.n; ++i)
        for (int k = sys.A.rowStart[i]; k < sys.A.rowStart[i + 1]; ++k) entries.emplace_back(i, sys.A.col[k], sys.A.val[k]);
    SpMat m(sys.A.n, sys.A.n);
    m.setFromTriplets(entries.begin(), entries.end());
    entries.clear();
    entries.shrink_to_fit();
    const double t0 = now();
    Eigen::ConjugateGradient<SpMat, Eigen::Lower | Eigen::Upper, Eigen::IncompleteCholesky<double>> cg;
    cg.setTolerance(tolerance);
    cg.compute(m);
    out.compute = now() - t0;
    const double sign = net.returnSide ? 1.0 : -1.0;
    auto rhsOf = [&](int k) {
        Eigen::VectorXd b = Eigen::VectorXd::Zero(sys.A.n);
        for (std::size_t j = 0; j < net.loadContacts[k].size(); ++j) {
            const int node = net.loadContacts[k][j].node;
            if (node >= 0 && sys.rowOf[node] >= 0) b[sys.rowOf[node]] += sign * net.loadWeights[k][j];
        }
        return b;
    };
    // The cost of one iteration, from a short probe.
    const int probe = 20;
    cg.setMaxIterations(probe);
    double t = now();
    Eigen::VectorXd x = cg.solve(rhsOf(0));
    const double perIteration = (now() - t) / probe;
    const int cap = static_cast<int>(std::min(30000.0, std::max(100.0, budget / perIteration)));
    cg.setMaxIterations(cap);
    int done = 0;
    double total = 0;
    for (int k = 0; k < loads && k < static_cast<int>(net.loadContacts.size()); ++k) {
        if (!net.loadReached[k]) continue;
        const Eigen::VectorXd b = rhsOf(k);
        t = now();
        x = cg.solve(b);
        total += now() - t;
        ++done;
        out.iterations = std::max(out.iterations, static_cast<int>(cg.iterations()));
        if (cg.info() != Eigen::Success) {
            if (cg.iterations() >= cap) out.capped = true;
            else out.ok = false;
        }
    }
    out.perLoad = done > 0 ? total / done : 0;
    return out;
}

// Stage times of `solve` from its progress texts, per network label.
struct Stages {
    std::mutex mutex;
    std::map<std::string, double> meshing, factorising, last;
    double start = 0;

    void note(const std::string& text) {
        const double t = now() - start;
        std::lock_guard<std::mutex> lock(mutex);
        auto label = [&](const char* head, char stop) {
            const std::size_t from = std::strlen(head);
            const std::size_t to = text.find(stop, from);
            return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        };
        if (text.rfind("Meshing ", 0) == 0) meshing.emplace(label("Meshing ", ' '), t);
        else if (text.rfind("Factorising ", 0) == 0) factorising.emplace(label("Factorising ", ' '), t);
        else if (text.rfind("Solving ", 0) == 0) last[label("Solving ", ':')] = t;
    }
};

struct NetworkFigures {
    double build = 0, assembly = 0, solve1 = 0, solveN = 0;
    int nodes = 0, iterations = 0, loads = 0;
    bool same = true;
    Reference ref;
};

NetworkFigures network(const char* label, const Network& solved, const Stages& st, const Settings& settings,
                       int refLoads, double refBudget) {
    NetworkFigures f;
    f.nodes = solved.nodeCount;
    f.loads = static_cast<int>(solved.loadContacts.size());
    f.iterations = solved.maxIterations;
    if (st.meshing.count(label) && st.factorising.count(label))
        f.build = st.factorising.at(label) - st.meshing.at(label);
    System sys;
    std::string error;
    double t = now();
    if (!assemble(solved, sys, error)) {
        std::printf("  %s: %s\n", label, error.c_str());
        f.same = false;
        return f;
    }
    f.assembly = now() - t;
    for (int threads : {1, 0}) {
        Network net = solved;
        net.unitResponse.clear();
        net.volts.clear();
        Settings s = settings;
        s.threads = threads;
        t = now();
        const bool ok = solveNetwork(net, sys, s, nullptr, {}, error);
        (threads == 1 ? f.solve1 : f.solveN) = now() - t;
        f.same = f.same && ok && net.unitResponse == solved.unitResponse && net.volts.size() == solved.volts.size();
    }
    f.ref = reference(solved, sys, settings.tolerance, refLoads, refBudget);
    return f;
}

struct Size {
    double solve = 0;
    double rss = 0;
    double cell = 0;
};

Size run(double maxCells, int refLoads, double refBudget) {
    const Problem p = board(maxCells);
    Stages st;
    st.start = now();
    const Solution sol = solve(p, [&](float, const std::string& text) { st.note(text); }, nullptr);
    Size size;
    size.solve = now() - st.start;
    size.rss = peakRssMb();
    size.cell = sol.cell_m;
    if (!sol.error.empty()) {
        std::printf("max_cells %.0e: %s\n", maxCells, sol.error.c_str());
        return size;
    }
    const Evaluation ev = evaluate(sol, {}, false);
    std::printf("max_cells %.0e: cell %.4f mm, solve %.2f s on %u threads, peak RSS %.0f MB, method %s\n", maxCells,
                sol.cell_m * 1e3, size.solve, std::thread::hardware_concurrency(), size.rss, ev.method.c_str());
    std::fflush(stdout);
    for (const auto& [label, net] :
         {std::pair<const char*, const Network*>{"VCC", &*sol.supply}, {"GND", &*sol.returns}}) {
        const NetworkFigures f = network(label, *net, st, p.settings, refLoads, refBudget);
        const double refStage = f.ref.perLoad * f.loads;
        std::printf("  %s: %d nodes, %d loads, %d iterations at most; build %.2f s, assembly %.2f s, solve stage %.2f s "
                    "on 1 thread, %.2f s on all (x%.2f)%s\n",
                    label, f.nodes, f.loads, f.iterations, f.build, f.assembly, f.solve1, f.solveN,
                    f.solveN > 0 ? f.solve1 / f.solveN : 0.0, f.same ? ", same unit responses" : ", RESPONSES DIFFER");
        std::printf("  %s reference: IC set-up %.2f s, %.2f s a load over %d load(s) (%d iterations%s%s), scaled to %d "
                    "loads %.1f s: %s%.1fx the 1-thread solve stage (target at least 3x)\n",
                    label, f.ref.compute, f.ref.perLoad, refLoads, f.ref.iterations,
                    f.ref.capped ? ", stopped at the time cap" : "", f.ref.ok ? "" : ", FAILED", f.loads, refStage,
                    f.ref.capped ? "at least " : "", f.solve1 > 0 ? refStage / f.solve1 : 0.0);
        std::fflush(stdout);
    }
    return size;
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const Size a = run(1e6, quick ? 1 : 2, 600);
    if (quick) return 0;
    const Size b = run(5e6, 1, 240);
    std::printf("5e6 / 1e6 cells: solve %.2fx (target at most 6x), cells %.2fx\n", b.solve / a.solve,
                (a.cell * a.cell) / (b.cell * b.cell));
    return 0;
}
