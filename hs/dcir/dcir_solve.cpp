// Assembly of a network's node equations and its solve: the base state and one unit
// response per load, the load solves spread over worker threads.

#include "hs/dcir/dcir_detail.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace HS::DcIr::Detail {

namespace {

// Ceiling that workerCount puts on the thread count, whether it comes from the settings or from
// the hardware.
constexpr int kMaxWorkers = 64;

// The buffer takes the longest double in fixed notation: a sign, 309 integer digits, the point and
// six decimals are 317 characters.
std::string fixed6(double v) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("nan");
}

// Unknowns are the reached nodes without a fixed voltage. A link g between two unknowns adds g to
// both diagonals and -g to both off-diagonals; a link to a fixed node adds g to the diagonal and g
// times its voltage to the right side. A node tied by 2 S to 5 V and by 3 S to another unknown
// gets diagonal 5, off-diagonal -3 and right side 10. The links are walked twice, to size the rows
// and then to fill them.
bool assembleImpl(const Network& net, System& sys, std::string& error) {
    sys = System{};
    const int N = net.nodeCount;
    sys.rowOf.assign(std::max(N, 0), -1);
    for (int i = 0; i < N; ++i) {
        if (net.reached[i] && !std::isfinite(net.fixedVolts[i])) {
            sys.rowOf[i] = static_cast<int>(sys.nodeOf.size());
            sys.nodeOf.push_back(i);
        }
    }
    const int n = static_cast<int>(sys.nodeOf.size());
    Csr& A = sys.A;
    A.n = n;
    sys.rhs.assign(n, 0.0);
    // With no unknowns a valid empty matrix is enough and no preconditioner is built: pcg returns
    // at once on the empty right side, and solveNetwork skips the load solves.
    if (n == 0) {
        A.rowStart.assign(1, 0);
        return true;
    }
    A.rowStart.assign(n + 1, 0);
    // Each row starts with one slot for its diagonal. Counts sit one place ahead, so the running
    // sum below turns them into row starts.
    for (int r = 0; r < n; ++r) A.rowStart[r + 1] = 1;
    forEachLink(net, [&](int u, int v, double) {
        const int ru = sys.rowOf[u], rv = sys.rowOf[v];
        if (ru >= 0 && rv >= 0) {
            ++A.rowStart[ru + 1];
            ++A.rowStart[rv + 1];
        }
    });
    for (int r = 0; r < n; ++r) A.rowStart[r + 1] += A.rowStart[r];
    A.col.assign(A.rowStart[n], 0);
    A.val.assign(A.rowStart[n], 0.0);
    std::vector<int> fill(n);
    for (int r = 0; r < n; ++r) {
        A.col[A.rowStart[r]] = r;
        fill[r] = A.rowStart[r] + 1;
    }
    std::vector<double> diag(n, 0.0);
    auto fixedReached = [&](int node) { return net.reached[node] && std::isfinite(net.fixedVolts[node]); };
    forEachLink(net, [&](int u, int v, double g) {
        const int ru = sys.rowOf[u], rv = sys.rowOf[v];
        if (ru >= 0) diag[ru] += g;
        if (rv >= 0) diag[rv] += g;
        if (ru >= 0 && rv >= 0) {
            A.col[fill[ru]] = rv;
            A.val[fill[ru]++] = -g;
            A.col[fill[rv]] = ru;
            A.val[fill[rv]++] = -g;
        } else if (ru >= 0 && fixedReached(v)) {
            sys.rhs[ru] += g * net.fixedVolts[v];
        } else if (rv >= 0 && fixedReached(u)) {
            sys.rhs[rv] += g * net.fixedVolts[u];
        }
    });
    // Sort each row by column, add up parallel links and set the diagonal sum.
    std::vector<std::pair<int, double>> row;
    int out = 0;
    int begin = 0;
    for (int r = 0; r < n; ++r) {
        const int end = A.rowStart[r + 1];
        row.clear();
        for (int p = begin; p < end; ++p) row.push_back({A.col[p], A.val[p]});
        // A stable sort keeps parallel links in the order forEachLink gave them, so their rounded
        // sum does not depend on the sort.
        std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Rows are compacted in place. The old start survives in `begin`, and `out` never passes
        // it, since merging only shortens rows.
        A.rowStart[r] = out;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The test on i keeps a row's first entry from merging into the row before. Parallel
            // links of 2 S and 3 S end as one entry of -5.
            if (i > 0 && row[i].first == A.col[out - 1]) {
                A.val[out - 1] += row[i].second;
                continue;
            }
            A.col[out] = row[i].first;
            A.val[out] = row[i].second;
            ++out;
        }
        begin = end;
    }
    A.rowStart[n] = out;
    A.col.resize(out);
    A.val.resize(out);
    // The diagonal slots held zero until now. These sums also count the links to fixed nodes,
    // which tie the unknowns to a voltage and keep the matrix from being singular.
    for (int r = 0; r < n; ++r)
        for (int p = A.rowStart[r]; p < A.rowStart[r + 1]; ++p)
            if (A.col[p] == r) A.val[p] = diag[r];

    sys.useAmg = sys.amg.build(A, 0.08, 400);
    // A failed hierarchy is dropped before the Cholesky factor takes its place; preconditioner()
    // later chooses between them by useAmg alone.
    if (!sys.useAmg) {
        sys.amg = Amg{};
        if (!sys.ic.build(A)) {
            error = "neither the multigrid hierarchy nor the incomplete Cholesky factor could be built (a network "
                    "with no conductance to a source?)";
            return false;
        }
    }
    return true;
}

// Finds the node voltages set by the fixed nodes alone, with no load current. Nodes that are not
// reached keep kUnset.
bool baseSolve(Network& net, const System& sys, const Settings& settings, const std::atomic<bool>* cancel,
               std::string& error) {
    net.volts.assign(std::max(net.nodeCount, 0), kUnset);
    if (net.nodeCount <= 0) return true;
    double V0 = 0;
    bool haveV0 = false, oneVoltage = true;
    for (int i = 0; i < net.nodeCount; ++i) {
        if (!net.reached[i] || !std::isfinite(net.fixedVolts[i])) continue;
        if (!haveV0) {
            V0 = net.fixedVolts[i];
            haveV0 = true;
        } else if (std::fabs(net.fixedVolts[i] - V0) > 1e-12) {
            oneVoltage = false;
        }
    }
    // With one common fixed voltage no current flows, so every reached node has that voltage and
    // no solve is needed. The flag also stays true when no reached node is fixed, and V0 is then
    // 0.
    if (oneVoltage) {
        for (int i = 0; i < net.nodeCount; ++i)
            if (net.reached[i]) net.volts[i] = V0;
        return true;
    }
    // Starting from a source voltage instead of zero leaves only the small differences between
    // sources to be solved.
    std::vector<double> x(sys.A.n, V0);
    Amg::Work work;
    const PcgResult r = pcg(sys.A, preconditioner(sys, work), sys.rhs, x, settings.tolerance,
                            settings.max_iterations, cancel);
    // pcg reports a cancelled solve only as not converged, so the flag is read again to pick the
    // message.
    if (!r.converged) {
        error = cancel && cancel->load() ? "cancelled" : "the base solve did not converge";
        return false;
    }
    for (int i = 0; i < net.nodeCount; ++i) {
        if (!net.reached[i]) continue;
        net.volts[i] = std::isfinite(net.fixedVolts[i]) ? net.fixedVolts[i] : x[sys.rowOf[i]];
    }
    net.maxIterations = std::max(net.maxIterations, r.iterations);
    net.maxResidual = std::max(net.maxResidual, r.residual);
    return true;
}

} // namespace

// Turns a failed allocation into an error text and empties the half-built system.
bool assemble(const Network& net, System& sys, std::string& error) {
    try {
        return assembleImpl(net, sys, error);
    } catch (const std::bad_alloc&) {
        sys = System{};
        error = "out of memory while assembling the network's equations";
        return false;
    }
}

// The returned function keeps references to sys and work, so both must outlive it. The multigrid
// path writes to work, so each thread needs its own; the Cholesky path has no scratch and only
// reads the shared factor.
Preconditioner preconditioner(const System& sys, Amg::Work& work) {
    if (sys.useAmg)
        return [&sys, &work](const std::vector<double>& r, std::vector<double>& z) { sys.amg.apply(r, z, work); };
    return [&sys](const std::vector<double>& r, std::vector<double>& z) { sys.ic.apply(r, z); };
}

// Zero or fewer threads means the hardware's count, which may be reported as 0 and is then raised
// to 1. There are never more workers than loads: 8 threads for 3 loads give 3, and 100 threads for
// 200 loads give 64.
int workerCount(int threads, int loads) {
    int T = threads > 0 ? threads : static_cast<int>(std::thread::hardware_concurrency());
    T = std::clamp(T, 1, kMaxWorkers);
    return std::min(std::max(loads, 1), T);
}

// Needs a system assembled from this same network. After the base solve, each load gets a unit
// response: the voltage change at every node when its weights are applied as currents and the
// fixed nodes stay put. The equations are linear, so callers can scale and add these responses
// instead of solving again for other currents. Progress is called from worker threads, one call at
// a time.
bool solveNetwork(Network& net, const System& sys, const Settings& settings, const std::atomic<bool>* cancel,
                  const std::function<void(int, int)>& progress, std::string& error) {
    try {
        if (!baseSolve(net, sys, settings, cancel, error)) return false;
    } catch (const std::bad_alloc&) {
        error = "out of memory in the base solve";
        return false;
    }
    const int m = static_cast<int>(net.loadContacts.size());
    const std::size_t N = static_cast<std::size_t>(std::max(net.nodeCount, 0));
    const int n = sys.A.n;
    try {
        net.unitResponse.assign(m, {});
    } catch (const std::bad_alloc&) {
        error = "out of memory in the load solves";
        return false;
    }
    // A load takes current out of the supply net, lowering its voltages, and puts it into the
    // return net, raising them.
    const double sign = net.returnSide ? 1.0 : -1.0;
    std::atomic<int> next{0}, done{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string sharedError;

    auto worker = [&] {
        try {
            Amg::Work work;
            const Preconditioner pre = preconditioner(sys, work);
            std::vector<double> b, x;
            for (;;) {
                // After a failure the other workers finish the load they are on and take no more.
                if (failed.load()) break;
                const int k = next.fetch_add(1);
                if (k >= m) break;
                // Zeros stay for fixed and unreached nodes, and for the whole response of a load
                // that is not reached.
                std::vector<double> u(N, 0.0);
                const bool reached = k < static_cast<int>(net.loadReached.size()) && net.loadReached[k];
                if (reached && n > 0) {
                    b.assign(n, 0.0);
                    const std::vector<Contact>& contacts = net.loadContacts[k];
                    const std::vector<double>& shares = net.loadWeights[k];
                    for (std::size_t j = 0; j < contacts.size() && j < shares.size(); ++j) {
                        const int node = contacts[j].node;
                        // Current at a fixed node goes straight to the source and moves no
                        // voltage, so it needs no entry.
                        if (node < 0 || sys.rowOf[node] < 0) continue;
                        b[sys.rowOf[node]] += sign * shares[j];
                    }
                    // Starting from zero, not from the last load's answer, keeps a response
                    // independent of which loads this thread solved before.
                    x.assign(n, 0.0);
                    const PcgResult r =
                        pcg(sys.A, pre, b, x, settings.tolerance, settings.max_iterations, cancel);
                    if (!r.converged) {
                        std::lock_guard<std::mutex> lock(mutex);
                        sharedError = cancel && cancel->load() ? std::string("cancelled")
                                                               : "the solve for load " + std::to_string(k + 1) +
                                                                     " did not converge (residual " +
                                                                     fixed6(r.residual) + ")";
                        failed.store(true);
                        break;
                    }
                    for (int row = 0; row < n; ++row) u[sys.nodeOf[row]] = x[row];
                    // This lock ends with the enclosing block, before the progress call below
                    // takes the same mutex; holding it longer would deadlock.
                    std::lock_guard<std::mutex> lock(mutex);
                    net.maxIterations = std::max(net.maxIterations, r.iterations);
                    net.maxResidual = std::max(net.maxResidual, r.residual);
                }
                // Needs no lock: the list has its full size before the threads start, and each
                // index belongs to one worker.
                net.unitResponse[k] = std::move(u);
                // Counted apart from `next` because loads finish out of order. The count is taken
                // before the lock, so a callback may see 5 before 4.
                const int d = done.fetch_add(1) + 1;
                if (progress) {
                    std::lock_guard<std::mutex> lock(mutex);
                    progress(d, m);
                }
            }
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> lock(mutex);
            sharedError = "out of memory in the load solves";
            failed.store(true);
        }
    };

    const int W = workerCount(settings.threads, m);
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread is itself a worker, so the work gets done even if no
    // thread can be started.
    for (int i = 1; i < W; ++i) {
        try {
            threads.emplace_back(worker);
        } catch (const std::system_error&) {
            break;  // the threads already running and the caller take the rest
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    worker();
    // Once all threads are joined, the error text can be read without the lock.
    for (std::thread& t : threads) t.join();
    if (failed.load()) {
        error = sharedError;
        return false;
    }
    return true;
}

// Weighted sum of the base voltages at each load's contacts: weights 0.25 and 0.75 at 5.0 V and
// 4.8 V give 4.85 V. A contact without a finite voltage adds nothing and the other weights are not
// rescaled, so a load with no usable contact gives 0.
std::vector<double> baseAtLoads(const Network& net) {
    const std::size_t m = net.loadContacts.size();
    std::vector<double> out(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
        const std::vector<Contact>& contacts = net.loadContacts[k];
        for (std::size_t j = 0; j < contacts.size() && k < net.loadWeights.size() && j < net.loadWeights[k].size();
             ++j) {
            const int node = contacts[j].node;
            if (node < 0 || static_cast<std::size_t>(node) >= net.volts.size()) continue;
            const double v = net.volts[node];
            if (std::isfinite(v)) out[k] += net.loadWeights[k][j] * v;
        }
    }
    return out;
}

// T[i][j] is the voltage change at load j per ampere of load i, weighted over j's contacts as in
// baseAtLoads. With T[0][1] = -0.002, 3 A in load 0 lowers load 1 by 6 mV. Rows without a response
// stay zero.
std::vector<std::vector<double>> transfer(const Network& net) {
    const std::size_t m = net.loadContacts.size();
    std::vector<std::vector<double>> T(m, std::vector<double>(m, 0.0));
    for (std::size_t i = 0; i < m && i < net.unitResponse.size(); ++i) {
        const std::vector<double>& u = net.unitResponse[i];
        if (u.empty()) continue;
        for (std::size_t j = 0; j < m; ++j) {
            const std::vector<Contact>& contacts = net.loadContacts[j];
            for (std::size_t c = 0; c < contacts.size() && j < net.loadWeights.size() && c < net.loadWeights[j].size();
                 ++c) {
                const int node = contacts[c].node;
                if (node >= 0 && static_cast<std::size_t>(node) < u.size()) T[i][j] += net.loadWeights[j][c] * u[node];
            }
        }
    }
    return T;
}

} // namespace HS::DcIr::Detail
