/*
 * Solves the electrostatic field of a transmission-line cross-section on graded meshes and turns
 * the stored energy into impedance, effective permittivity, delay and line constants. A line
 * specification is checked and made into a cross-section; for a coupled pair a second, single-line
 * solve may follow. The cross-section solve builds its meshes first, then runs two excitations per
 * mesh for a single line or four for a pair, alternating between dielectric and vacuum. One
 * excitation assembles a five-point system, solves it by conjugate gradients and returns an
 * energy. Richardson extrapolation then combines the capacitances of the levels.
 */
#include "hs/field/field.h"

#include "hs/field/field_detail.h"
#include "hs/units.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace HS::Field {

namespace {

using detail::Grid;

// SI values tied to one another: kMu0Eps0 is 1 / kC0^2, and the Half forms serve a pair, whose
// sums cover two lines or two modes.
constexpr double kC0 = 299792458.0;
constexpr double kEps0 = 8.8541878128e-12;
constexpr double kEps0Half = 4.4270939064e-12;
constexpr double kMu0Eps0 = 1.1126500560535701e-17;
constexpr double kMu0Eps0Half = 5.5632502802678506e-18;
constexpr std::int64_t kMaxNodes = 5000000;

// The linear system of one excitation; the matrix lives in the edge coefficients.
struct System {
    const Grid* grid = nullptr;
    // cx[i] couples node i to i + 1 and cy[i] couples it to i + nx, so the left and lower
    // couplings of i are cx[i - 1] and cy[i - nx]. Storing an edge once keeps the matrix
    // symmetric, which conjugate gradients need.
    std::vector<double> cx, cy;      // edge to the right and upward neighbour
    std::vector<std::uint8_t> fixed; // 1: potential fixed
    std::vector<double> phi;
    std::vector<double> diag;
};

bool cancelled(const Options& o) { return o.cancel && o.cancel->load(std::memory_order_acquire); }

// The stencil and its preconditioner in the form the loops run fastest on: 1/d and the
// neighbour weights over d, all 0 at fixed nodes, so no loop tests a node.
struct Stencil {
    int nx = 0, ny = 0;
    std::vector<double> free;  // 1 free, 0 fixed
    std::vector<double> inv;   // 1/d
    std::vector<double> aL, aB, aR, aU;
};

// Computes the pivots d in index order, since a pivot needs those of its left and lower
// neighbours: d = diag - cx^2 / d(left) - cy^2 / d(below), with fixed neighbours left out. With
// diag 4 and unit couplings the first free node gets 4 and the next in its row 4 - 1/4 = 3.75.
Stencil stencil(const System& s) {
    const int nx = s.grid->nx, ny = s.grid->ny;
    const std::size_t n = s.phi.size();
    Stencil m;
    m.nx = nx;
    m.ny = ny;
    m.free.assign(n, 0.0);
    m.inv.assign(n, 0.0);
    m.aL.assign(n, 0.0);
    m.aB.assign(n, 0.0);
    m.aR.assign(n, 0.0);
    m.aU.assign(n, 0.0);
    std::vector<double> d(n, 1.0);
    for (int j = 1; j < ny - 1; ++j)
        for (int k = 1; k < nx - 1; ++k) {
            const std::size_t i = static_cast<std::size_t>(j) * nx + k;
            if (s.fixed[i]) continue;
            double v = s.diag[i];
            if (!s.fixed[i - 1]) v -= s.cx[i - 1] * s.cx[i - 1] / d[i - 1];
            if (!s.fixed[i - nx]) v -= s.cy[i - nx] * s.cy[i - nx] / d[i - nx];
            // A pivot that is not clearly positive, NaN included, falls back to the plain diagonal
            // instead of being inverted.
            d[i] = v > 1e-300 ? v : s.diag[i];
            const double inv = 1 / d[i];
            m.free[i] = 1;
            m.inv[i] = inv;
            m.aL[i] = s.cx[i - 1] * inv;
            m.aB[i] = s.cy[i - nx] * inv;
            m.aR[i] = s.cx[i] * inv;
            m.aU[i] = s.cy[i] * inv;
        }
    return m;
}

// (A p) at free nodes; 0 at fixed ones. Fixed entries of p are 0.
void apply(const System& s, const Stencil& m, const std::vector<double>& p, std::vector<double>& q) {
    const int nx = m.nx, ny = m.ny;
    const double* cx = s.cx.data();
    const double* cy = s.cy.data();
    const double* dg = s.diag.data();
    const double* fr = m.free.data();
    const double* pp = p.data();
    double* qq = q.data();
    // Border entries of q are not written and must be 0 from the caller; staying inside the border
    // lets the four neighbours be read without a test.
    for (int j = 1; j < ny - 1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * nx;
        for (std::size_t i = row + 1; i < row + nx - 1; ++i)
            qq[i] = fr[i] * (dg[i] * pp[i] - cx[i] * pp[i + 1] - cx[i - 1] * pp[i - 1] - cy[i] * pp[i + nx] -
                             cy[i - nx] * pp[i - nx]);
    }
}

// z = M^-1 r with the diagonal incomplete Cholesky factor of the five-point stencil: a
// forward sweep in index order, then a backward one.
void precondition(const Stencil& m, const std::vector<double>& r, std::vector<double>& z) {
    const int nx = m.nx, ny = m.ny;
    const double* inv = m.inv.data();
    const double* aL = m.aL.data();
    const double* aB = m.aB.data();
    const double* aR = m.aR.data();
    const double* aU = m.aU.data();
    const double* rr = r.data();
    double* zz = z.data();
    // Relies on the border entries of z being 0 and never writes them. At fixed nodes the five
    // factors are 0, so z is 0 there and the search directions built from it stay 0 too.
    for (int j = 1; j < ny - 1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * nx;
        for (std::size_t i = row + 1; i < row + nx - 1; ++i) zz[i] = rr[i] * inv[i] + aB[i] * zz[i - nx];
        // The row is split in two: the part from the row below has no dependence between
        // neighbours, while this one needs the finished zz[i - 1] and must run left to right.
        for (std::size_t i = row + 1; i < row + nx - 1; ++i) zz[i] += aL[i] * zz[i - 1];
    }
    for (int j = ny - 2; j >= 1; --j) {
        const std::size_t row = static_cast<std::size_t>(j) * nx;
        for (std::size_t i = row + 1; i < row + nx - 1; ++i) zz[i] += aU[i] * zz[i + nx];
        for (std::size_t i = row + nx - 2; i > row; --i) zz[i] += aR[i] * zz[i + 1];
    }
}

// A dot product in four fixed lanes: the same sum on every machine, and fast.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = a.size();
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// Preconditioned conjugate gradients on the free nodes, from the potentials in s.phi; the
// iteration count, or -1 when cancelled, not converged or numerically broken. `steps` counts
// the iterations run either way.
int pcg(System& s, const std::vector<double>& b, const Options& o, int& steps) {
    steps = 0;
    // A spent work budget arrives here as a limit of 0 and fails before the factor is built.
    if (o.maxIterations <= 0) return -1;
    const std::size_t n = s.phi.size();
    const Stencil m = stencil(s);
    std::vector<double> x(n, 0.0), r(n, 0.0), z(n, 0.0), p(n), q(n, 0.0);
    // Fixed potentials are masked out of x because the caller has moved their effect into b;
    // keeping them would count them twice.
    for (std::size_t i = 0; i < n; ++i) x[i] = m.free[i] * s.phi[i];
    apply(s, m, x, q);
    for (std::size_t i = 0; i < n; ++i) r[i] = m.free[i] * (b[i] - q[i]);
    const double bNorm = std::sqrt(std::max(dot(b, b), 1e-300));
    precondition(m, r, z);
    p = z;
    double rho = dot(r, z);
    int c = 0;
    for (;;) {
        if (c % 32 == 0 && cancelled(o)) return -1;
        const double rNorm = std::sqrt(dot(r, r));
        if (!std::isfinite(rNorm) || !std::isfinite(rho)) return -1;
        // Tested before the step, so a starting potential that already meets the tolerance returns
        // 0 iterations, which is success, not failure.
        if (rNorm <= o.tolerance * bNorm) break;
        apply(s, m, p, q);
        const double sigma = dot(p, q);
        if (!std::isfinite(sigma)) return -1;
        if (sigma <= 0) {
            // A breakdown is convergence only when nothing is left to search along.
            if (dot(p, p) == 0) break;
            return -1;
        }
        const double alpha = rho / sigma;
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        precondition(m, r, z);
        const double rhoNext = dot(r, z);
        const double beta = rhoNext / rho;
        for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
        rho = rhoNext;
        steps = ++c;
        if (c >= o.maxIterations) return -1;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!s.fixed[i]) s.phi[i] = x[i];
    return c;
}

// The cell index i with lines[i] <= v < lines[i + 1], clamped, and the fraction within it.
void locate(const std::vector<double>& lines, double v, int& i, double& f) {
    const int n = static_cast<int>(lines.size());
    i = static_cast<int>(std::upper_bound(lines.begin(), lines.end(), v) - lines.begin()) - 1;
    i = std::clamp(i, 0, n - 2);
    f = std::clamp((v - lines[i]) / (lines[i + 1] - lines[i]), 0.0, 1.0);
}

struct Previous {
    const Grid* grid = nullptr;
    const std::vector<double>* phi = nullptr;
};

// One excitation: twice the stored energy over eps0, or -1 when the solve failed. `work` grows
// by nodes x iterations run, also when the solve failed.
double excite(const Grid& g, const Problem& pr, bool vacuum, double v1, double v2, const Options& o,
              const Previous& prev, std::vector<double>* keep, int& iterations, std::int64_t& work) {
    // The stages depend on their order: conductors must be marked in s.fixed before the starting
    // guess and the right-hand side read it. On failure keep and iterations stay unchanged, unlike
    // work.
    const int nx = g.nx, ny = g.ny;
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    std::vector<double> eps(static_cast<std::size_t>(nx - 1) * (ny - 1), 1.0);
    if (!vacuum)
        for (int j = 0; j + 1 < ny; ++j) {
            const double yc = (g.y[j] + g.y[j + 1]) / 2;
            for (int k = 0; k + 1 < nx; ++k) {
                const double xc = (g.x[k] + g.x[k + 1]) / 2;
                double& e = eps[static_cast<std::size_t>(j) * (nx - 1) + k];
                // A cell takes the permittivity found at its centre; where dielectrics overlap,
                // the one later in the list wins, so their order matters.
                for (const Dielectric& d : pr.dielectrics)
                    if (xc >= d.x0 && xc <= d.x1 && yc >= d.y0 && yc <= d.y1) e = d.er;
            }
        }
    const auto cell = [&](int k, int j) { return eps[static_cast<std::size_t>(j) * (nx - 1) + k]; };

    System s;
    s.grid = &g;
    s.cx.assign(n, 0.0);
    s.cy.assign(n, 0.0);
    s.fixed.assign(n, 0);
    s.phi.assign(n, 0.0);
    s.diag.assign(n, 0.0);
    for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nx; ++k) {
            const std::size_t i = static_cast<std::size_t>(j) * nx + k;
            if (k < nx - 1) {
                double w = 0;
                if (j > 0) w += cell(k, j - 1) * (g.y[j] - g.y[j - 1]) / 2;
                if (j < ny - 1) w += cell(k, j) * (g.y[j + 1] - g.y[j]) / 2;
                // Flux through the half faces on both sides of the edge, per volt across it. With
                // cells 1 high, eps 4 and 1, and an edge 1 long this is 4/2 + 1/2 = 2.5. Along a
                // wall one side drops out.
                s.cx[i] = w / (g.x[k + 1] - g.x[k]);
            }
            if (j < ny - 1) {
                double w = 0;
                if (k > 0) w += cell(k - 1, j) * (g.x[k] - g.x[k - 1]) / 2;
                if (k < nx - 1) w += cell(k, j) * (g.x[k + 1] - g.x[k]) / 2;
                s.cy[i] = w / (g.y[j + 1] - g.y[j]);
            }
        }

    const double tol = 1e-9 * std::max(pr.x1 - pr.x0, pr.y1 - pr.y0);
    for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nx; ++k) {
            const std::size_t i = static_cast<std::size_t>(j) * nx + k;
            // The box wall is grounded: its nodes stay at the initial 0, even where a conductor
            // reaches the wall.
            if (j == 0 || k == 0 || j == ny - 1 || k == nx - 1) {
                s.fixed[i] = 1;
                continue;
            }
            const double x = g.x[k], y = g.y[j];
            for (const Conductor& c : pr.conductors) {
                if (x < c.x0 - tol || x > c.x1 + tol || y < c.y0 - tol || y > c.y1 + tol) continue;
                s.fixed[i] = 1;
                // The first conductor in the list that holds the node decides its potential, the
                // reverse of the dielectrics' rule; a role other than 1 or 2 is ground.
                s.phi[i] = c.role == 1 ? v1 : c.role == 2 ? v2 : 0.0;
                break;
            }
        }

    if (prev.grid)
        for (int j = 1; j < ny - 1; ++j) {
            int jy = 0;
            double fy = 0;
            locate(prev.grid->y, g.y[j], jy, fy);
            for (int k = 1; k < nx - 1; ++k) {
                const std::size_t i = static_cast<std::size_t>(j) * nx + k;
                if (s.fixed[i]) continue;
                int kx = 0;
                double fx = 0;
                locate(prev.grid->x, g.x[k], kx, fx);
                const int pnx = prev.grid->nx;
                const std::vector<double>& pp = *prev.phi;
                const std::size_t b0 = static_cast<std::size_t>(jy) * pnx + kx;
                s.phi[i] = (1 - fy) * ((1 - fx) * pp[b0] + fx * pp[b0 + 1]) +
                           fy * ((1 - fx) * pp[b0 + pnx] + fx * pp[b0 + pnx + 1]);
            }
        }

    std::vector<double> rhs(n, 0.0);
    for (int j = 1; j < ny - 1; ++j)
        for (int k = 1; k < nx - 1; ++k) {
            const std::size_t i = static_cast<std::size_t>(j) * nx + k;
            if (s.fixed[i]) continue;
            const std::size_t left = i - 1, down = i - nx;
            // A fixed neighbour still counts in the diagonal, while its known potential moves to
            // the right-hand side: one fixed neighbour at 1 V and another at 0 V with unit
            // couplings give b = 1.
            s.diag[i] = s.cx[i] + s.cx[left] + s.cy[i] + s.cy[down];
            double b = 0;
            if (s.fixed[i + 1]) b += s.cx[i] * s.phi[i + 1];
            if (s.fixed[left]) b += s.cx[left] * s.phi[left];
            if (s.fixed[i + nx]) b += s.cy[i] * s.phi[i + nx];
            if (s.fixed[down]) b += s.cy[down] * s.phi[down];
            rhs[i] = b;
        }

    int steps = 0;
    const int used = pcg(s, rhs, o, steps);
    work += static_cast<std::int64_t>(steps) * static_cast<std::int64_t>(n);
    if (used < 0) return -1;
    iterations += used;
    if (keep) *keep = s.phi;
    // Coupling times squared potential difference, summed over the edges, is C V^2 / eps0. One
    // line at 1 V gives C / eps0; a pair at 1 V and -1 V gives the sum for two lines, which the
    // caller halves.
    double energy = 0;
    for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nx; ++k) {
            const std::size_t i = static_cast<std::size_t>(j) * nx + k;
            if (k < nx - 1) energy += s.cx[i] * (s.phi[i + 1] - s.phi[i]) * (s.phi[i + 1] - s.phi[i]);
            if (j < ny - 1) energy += s.cy[i] * (s.phi[i + nx] - s.phi[i]) * (s.phi[i + nx] - s.phi[i]);
        }
    return energy;
}

Estimate est(double value, const char* unit, double uncertainty, const std::vector<std::string>& assumptions) {
    Estimate e;
    e.value = value;
    e.unit = unit;
    e.uncertainty = uncertainty;
    e.assumptions = assumptions;
    e.domain = "any rectangular cross-section";
    e.method_id = "fd2d-laplace";
    e.method = "Brevant 2D field solver: quasi-static finite-volume Laplace on graded meshes, Richardson-extrapolated";
    e.formula = "Z0 = 1/(c0 sqrt(C Cair)), eps_eff = C/Cair; C from the stored energy";
    return e;
}

// The relative uncertainty of the extrapolated impedance z: a share of the extrapolation step,
// widened where the levels show the meshes are not yet in the asymptotic range, where a
// Richardson step overshoots: a step past the last level-to-level change (an order below 1),
// or, over four levels or more, orders that disagree by more than a half.
double uncertaintyOf(const std::vector<Level>& levels, double z, int meshes) {
    // One mesh gives no step to judge by, hence a flat 5 %. With three levels ending in 50.4 and
    // 50.2 ohm, z = 50.1 gives 0.4 * 0.1 / 50.1 = 0.08 %, raised to the 0.2 % floor; z = 49.9
    // steps by 0.3, more than the last change of 0.2, and gives 0.3 / 49.9 = 0.6 %.
    if (meshes < 2) return 0.05;
    const std::size_t n = levels.size();
    const double dz = std::fabs(z - levels.back().impedance);
    if (meshes == 2) return std::max(0.6 * dz / z, 0.003);
    double u = std::max(0.4 * dz / z, 0.002);
    const auto step = [&](std::size_t i) { return levels[i].impedance - levels[i - 1].impedance; };
    const double last = std::fabs(step(n - 1));
    if (dz > last) u = std::max(u, dz / z);
    const auto order = [&](std::size_t i) {
        // Order observed from two successive changes: 0.4 then 0.1 gives log2(4) = 2. Changes that
        // flip sign or do not shrink count as order 0. i must be at least 2.
        const double a = step(i - 1), b = step(i);
        return a * b > 0 && std::fabs(b) < std::fabs(a) ? std::log2(a / b) : 0.0;
    };
    if (n >= 4 && std::fabs(order(n - 1) - order(n - 2)) > 0.5) u = std::max(u, last / z);
    return u;
}

double seconds(std::chrono::steady_clock::time_point start) {
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()) /
           1e9;
}

} // namespace

namespace detail {

// Forecasts the work of the levels not yet solved. Iterations grow by the last observed ratio,
// held between 1.3 and 3: 100 then 150 give 1.5, so a next mesh of 10000 nodes is expected to cost
// 225 * 10000 = 2.25 million.
std::int64_t predictedWork(const std::vector<Grid>& grids, const std::vector<Level>& solved) {
    if (solved.empty()) return 0;
    const std::size_t n = solved.size();
    double growth = 1.3;
    if (n >= 2 && solved[n - 2].iterations > 0)
        growth = std::clamp(static_cast<double>(solved[n - 1].iterations) / solved[n - 2].iterations, 1.3, 3.0);
    double iterations = solved.back().iterations, work = 0;
    for (std::size_t k = n; k < grids.size(); ++k) {
        iterations *= growth;
        work += iterations * (static_cast<double>(grids[k].nx) * grids[k].ny);
    }
    // Converting a double beyond the 64-bit range is undefined, so a huge forecast saturates at
    // the largest value instead.
    return work < 9e18 ? static_cast<std::int64_t>(work) : std::numeric_limits<std::int64_t>::max();
}

} // namespace detail

// seq collects the capacitances per mesh: 0 and 1 hold the single line or odd mode with dielectric
// and in vacuum, 2 and 3 the same for the even mode. A failure returns early with error set.
Solution solve(const Problem& problem, const Options& o) {
    const auto start = std::chrono::steady_clock::now();
    Solution sol;
    sol.problem = problem;
    const Problem& p = sol.problem;
    // Written as negated comparisons so that NaN extents are refused too.
    if (!(p.minFeature > 0) || !(p.x1 > p.x0) || !(p.y1 > p.y0)) {
        sol.error = "the cross-section has no extent";
        return sol;
    }
    const bool pair = p.signals == 2;
    const int levels = std::max(1, o.meshes);
    const detail::MeshPlan plan = detail::meshPlan(p);
    std::vector<double> seq[4];
    Grid prevGrid;
    std::vector<double> prevPhi;
    // Every level's mesh is checked before any is solved: a hopeless request fails at once.
    std::vector<Grid> grids;
    for (int level = 0; level < levels; ++level) {
        grids.push_back(detail::levelGrid(p, plan, level));
        const Grid& g = grids.back();
        if (g.nx < 3 || g.ny < 3 || static_cast<std::int64_t>(g.nx) * g.ny > kMaxNodes) {
            sol.error = "mesh too large";
            return sol;
        }
    }
    const std::int64_t budget = o.workBudget > 0 ? o.workBudget : std::numeric_limits<std::int64_t>::max();
    const char* overBudget = "mesh too large: the solve would exceed its work budget (mesh nodes x iterations)";
    for (int level = 0; level < levels; ++level) {
        Grid& g = grids[level];
        Level rec;
        rec.nodes = g.nx * g.ny;
        const Previous prev{level > 0 ? &prevGrid : nullptr, level > 0 ? &prevPhi : nullptr};
        std::vector<double> kept;
        double sums[4] = {0, 0, 0, 0};
        bool capped = false;
        const int runs = pair ? 4 : 2;
        const double second[4] = {pair ? -1.0 : 0.0, pair ? -1.0 : 0.0, 1.0, 1.0};
        for (int e = 0; e < runs; ++e) {
            // Each excitation may spend what the budget has left.
            Options within = o;
            // Whole iterations the remaining budget pays for on this mesh: 600000 node-iterations
            // left on 5000 nodes allow 120. Limiting the run to this keeps sol.work within the
            // budget, and capped records that the budget set the limit.
            const std::int64_t room = (budget - sol.work) / rec.nodes;
            capped = room < o.maxIterations;
            within.maxIterations = static_cast<int>(std::min<std::int64_t>(o.maxIterations, std::max<std::int64_t>(room, 0)));
            // Odd-numbered runs are in vacuum. Runs 2 and 3 start from 0, because the potentials
            // saved from the coarser mesh belong to run 0, which drives the second line
            // differently.
            sums[e] = excite(g, p, e % 2 == 1, 1.0, second[e], within, e < 2 ? prev : Previous{},
                             e == 0 ? &kept : nullptr, rec.iterations, sol.work);
            // Stops at a run that failed under a shortened limit. Runs not started keep sum 0, so
            // the search for negative sums below finds this one.
            if (sums[e] < 0 && capped && !cancelled(o)) break;
        }
        for (int e = 0; e < runs; ++e)
            if (sums[e] < 0) {
                sol.error = cancelled(o) ? "cancelled" : capped ? overBudget : "the iterative solve did not converge";
                return sol;
            }
        if (pair) {
            // The pair's energy sum covers two lines at 1 V, so half of it is one line's modal
            // capacitance; the level then records Zdiff = 2 Zodd.
            for (int e = 0; e < 4; ++e) seq[e].push_back(sums[e] * kEps0Half);
            rec.impedance = 2 / (kC0 * std::sqrt(seq[0].back() * seq[1].back()));
        } else {
            seq[0].push_back(sums[0] * kEps0);
            seq[1].push_back(sums[1] * kEps0);
            rec.impedance = 1 / (kC0 * std::sqrt(seq[0].back() * seq[1].back()));
        }
        sol.levels.push_back(rec);
        if (level + 1 < levels && detail::predictedWork(grids, sol.levels) > budget - sol.work) {
            sol.error = overBudget;
            return sol;
        }
        prevGrid = std::move(g);
        prevPhi = std::move(kept);
    }
    sol.xs = prevGrid.x;
    sol.ys = prevGrid.y;
    sol.potential.assign(prevPhi.begin(), prevPhi.end());

    // Capacitances are extrapolated, not impedances, so Z0 and eps_eff below come from the same
    // limits.
    const double c = detail::richardson(seq[0]), cAir = detail::richardson(seq[1]);
    const double z = (pair ? 2 : 1) / (kC0 * std::sqrt(c * cAir));
    const double u = uncertaintyOf(sol.levels, z, o.meshes);
    const double wall = std::min({p.x1, -p.x0, p.y1 - p.y0});
    const std::vector<std::string> assumptions = {
        "quasi-static (TEM), lossless", "copper as rectangles (no etch trapezoid)",
        "grounded box walls " + fixed(wall * 1000, 3) + " mm or more from the lines",
        std::to_string(levels) + " meshes up to " + std::to_string(sol.levels.back().nodes) +
            " nodes, extrapolated (Richardson) to a fine mesh"};
    LineResult& r = sol.result;
    if (pair) {
        const double ce = detail::richardson(seq[2]), ceAir = detail::richardson(seq[3]);
        const double zo = 1 / (kC0 * std::sqrt(c * cAir)), ze = 1 / (kC0 * std::sqrt(ce * ceAir));
        r.zodd = est(zo, "ohm", u, assumptions);
        r.zeven = est(ze, "ohm", u, assumptions);
        r.zdiff = est(2 * zo, "ohm", u, assumptions);
        r.zcomm = est(ze / 2, "ohm", u, assumptions);
        r.eps_eff_odd = est(c / cAir, "", u, assumptions);
        r.eps_eff_even = est(ce / ceAir, "", u, assumptions);
        // Codd = C11 - C12 and Ceven = C11 + C12, so 120 and 80 pF/m give c11 = 100 and c12 = -20.
        // Inductances follow from the vacuum capacitances, L = mu0 eps0 / Cair per mode, and
        // combine in the same way.
        sol.c11 = (c + ce) / 2;
        sol.c12 = (ce - c) / 2;
        sol.l11 = (1 / cAir + 1 / ceAir) * kMu0Eps0Half;
        sol.l12 = (1 / ceAir - 1 / cAir) * kMu0Eps0Half;
        r.delay_odd = std::sqrt(r.eps_eff_odd.value) / kC0;
        r.delay_even = std::sqrt(r.eps_eff_even.value) / kC0;
    } else {
        r.z0 = est(z, "ohm", u, assumptions);
        r.eps_eff = est(c / cAir, "", u, assumptions);
        sol.c11 = c;
        sol.l11 = kMu0Eps0 / cAir;
    }
    // Delay is per metre. With 50 ohm and eps_eff 4 it is 2 / c0 = 6.67 ns/m, hence L = Z0 * delay
    // = 334 nH/m and C = delay / Z0 = 133 pF/m.
    if (r.z0.ok()) {
        r.delay = std::sqrt(r.eps_eff.value) / kC0;
        r.inductance = r.z0.value * r.delay;
        r.capacitance = r.delay / r.z0.value;
    }
    sol.ok = true;
    sol.seconds = seconds(start);
    return sol;
}

LineSpec singleLine(const LineSpec& spec) {
    LineSpec single = spec;
    // A covered pair's single line is covered too.
    single.structure = isStriplineFamily(spec.structure) ? Structure::Stripline
                       : spec.h2 > 0                     ? Structure::EmbeddedMicrostrip
                                                         : Structure::Microstrip;
    return single;
}

// For a pair, z0, eps_eff, delay, L and C come from a second solve of one line alone; if that
// solve fails, the whole result is marked failed.
Solution solve(const LineSpec& spec, const Options& o) {
    Solution sol;
    const std::string refused = validate(spec);
    if (!refused.empty()) {
        sol.error = refused;
        return sol;
    }
    sol = solve(crossSection(spec), o);
    if (sol.ok && isCoupled(spec.structure) && o.companion) {
        // The companion spends what the pair left of the budget.
        Options rest = o;
        // At least 1, because 0 or less stands for an unlimited budget, and a pair that spent its
        // whole budget would otherwise free the companion from the limit.
        if (o.workBudget > 0) rest.workBudget = std::max<std::int64_t>(o.workBudget - sol.work, 1);
        const Solution one = solve(crossSection(singleLine(spec)), rest);
        sol.work += one.work;
        if (!one.ok) {
            sol.ok = false;
            sol.error = one.error;
            return sol;
        }
        sol.result.z0 = one.result.z0;
        sol.result.eps_eff = one.result.eps_eff;
        sol.result.delay = one.result.delay;
        sol.result.inductance = one.result.inductance;
        sol.result.capacitance = one.result.capacitance;
        sol.seconds += one.seconds;
    }
    const bool covered = spec.structure == Structure::EmbeddedMicrostrip ||
                         (spec.structure == Structure::CoupledMicrostrip && spec.h2 > 0);
    if (sol.ok && spec.mask > 0 && !isStriplineFamily(spec.structure)) {
        const std::string text = "solder mask " + fixed(spec.mask * 1000, 3) + " mm, er " + fixed(spec.mask_er, 2) +
                                 (covered ? ", as a flat layer on the cover" : ", as a conformal coat of uniform thickness");
        LineResult& r = sol.result;
        for (Estimate* e : {&r.z0, &r.eps_eff, &r.zdiff, &r.zcomm, &r.zodd, &r.zeven, &r.eps_eff_odd, &r.eps_eff_even})
            if (e->ok()) e->assumptions.push_back(text);
    }
    return sol;
}

} // namespace HS::Field
