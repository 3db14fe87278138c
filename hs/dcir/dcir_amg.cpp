// Smoothed-aggregation algebraic multigrid: hierarchy build and the symmetric V-cycle.

#include "hs/dcir/dcir_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace HS::DcIr::Detail {

namespace {

// Approximates the inverse of a sparse symmetric matrix with a stack of ever smaller matrices.
// build() groups strongly linked points, turns the groups into a smoothed interpolation P, takes R
// as its transpose and forms the next matrix as R A P, until a level is small enough or stops
// shrinking; a last level of moderate size is factored. apply() runs one right-hand side down and
// up the stack and needs a build() that returned true. It leaves the levels untouched and keeps
// its scratch vectors in the caller's Work.
constexpr int kDenseRow = 257;   // rows with more stored entries stay out of aggregation and smoothing
constexpr int kMaxCoarsenings = 30;
constexpr int kMaxDense = 700;   // largest coarsest level factored densely

bool isDense(const Csr& a, int row) { return a.rowStart[row + 1] - a.rowStart[row] > kDenseRow; }

} // namespace

// Writes a group number for each row into agg and returns the number of groups; the numbers run
// from 0 without gaps. Dense rows get groups of their own first, then three passes place the other
// points. The diagonal must be positive, which build() checks before it calls.
int amgAggregates(const Csr& A, const std::vector<double>& diag, double theta, std::vector<int>& agg) {
    const int n = A.n;
    std::vector<char> dense(n, 0);
    for (int j = 0; j < n; ++j) dense[j] = isDense(A, j) ? 1 : 0;
    // Strong neighbours of each point, in column order, with their strength -a.
    std::vector<int> sStart(n + 1, 0), sCol;
    std::vector<double> sVal;
    sCol.reserve(A.col.size());
    sVal.reserve(A.col.size());
    for (int j = 0; j < n; ++j) {
        if (!dense[j]) {
            for (int p = A.rowStart[j]; p < A.rowStart[j + 1]; ++p) {
                const int k = A.col[p];
                if (k == j || dense[k]) continue;
                const double a = A.val[p];
                // The limit scales with both diagonals: with theta 0.25 and diagonals 4 and 9 it
                // is 0.25 * 6 = 1.5, so an entry of -2 is strong and -1 is not.
                if (-a >= theta * std::sqrt(diag[j] * diag[k])) {
                    sCol.push_back(k);
                    sVal.push_back(-a);
                }
            }
        }
        sStart[j + 1] = static_cast<int>(sCol.size());
    }
    agg.assign(n, -1);
    int nc = 0;
    for (int j = 0; j < n; ++j)
        if (dense[j]) agg[j] = nc++;
    for (int j = 0; j < n; ++j) {
        if (agg[j] >= 0 || sStart[j] == sStart[j + 1]) continue;
        bool free = true;
        // A seed needs all its strong neighbours unclaimed. In a chain 0-1-2-3-4 of strong links,
        // 0 takes 1, point 2 is passed over because 1 is claimed, and 3 then takes 2 and 4.
        for (int p = sStart[j]; p < sStart[j + 1] && free; ++p) free = agg[sCol[p]] < 0;
        if (!free) continue;
        agg[j] = nc;
        for (int p = sStart[j]; p < sStart[j + 1]; ++p) agg[sCol[p]] = nc;
        ++nc;
    }
    // The second pass reads this snapshot, so a point joins a group made by a seed and not one
    // that reached its neighbour a moment ago; otherwise groups could grow into long chains.
    const std::vector<int> seeded = agg;
    for (int j = 0; j < n; ++j) {
        if (agg[j] >= 0) continue;
        double best = 0;
        int pick = -1;
        for (int p = sStart[j]; p < sStart[j + 1]; ++p) {
            if (seeded[sCol[p]] < 0) continue;
            if (pick < 0 || sVal[p] > best) {
                best = sVal[p];
                pick = seeded[sCol[p]];
            }
        }
        if (pick >= 0) agg[j] = pick;
    }
    // A point still unplaced here has no strong neighbour, since any other either became a seed or
    // found a seeded group next to it. It ends as a group of one.
    for (int j = 0; j < n; ++j) {
        if (agg[j] >= 0) continue;
        agg[j] = nc;
        for (int p = sStart[j]; p < sStart[j + 1]; ++p)
            if (agg[sCol[p]] < 0) agg[sCol[p]] = nc;
        ++nc;
    }
    return nc;
}

namespace {

// Largest eigenvalue of D^-1 A, estimated by power iteration and padded by 5 %.
double spectralEstimate(const Csr& A, const std::vector<double>& diag) {
    const int n = A.n;
    std::vector<double> x(n), y;
    for (int k = 0; k < n; ++k) {
        const std::uint32_t h = static_cast<std::uint32_t>(k) * 2654435761u;
        // The start vector is uneven but fixed, between 1 and 1.37, so the estimate is repeatable
        // and does not start from the constant vector, which a matrix with zero row sums maps to
        // zero.
        x[k] = 1 + 0.37 * static_cast<double>(h % 1000) / 1000;
    }
    double v = 0, w = 0;
    for (int pass = 0; pass < 12; ++pass) {
        A.multiply(x, y);
        for (int k = 0; k < n; ++k) y[k] /= diag[k];
        v = 0;
        w = 0;
        double yy = 0;
        for (int k = 0; k < n; ++k) {
            v += x[k] * x[k];
            w += y[k] * x[k];
            yy += y[k] * y[k];
        }
        const double norm = std::sqrt(yy);
        if (!(norm > 0)) break;
        for (int k = 0; k < n; ++k) x[k] = y[k] / norm;
    }
    return v > 0 ? 1.05 * w / v : 2.1;
}

// Computes P = (I - omega D^-1 A) T, where T copies a group's value to its points. With omega 2/3,
// diagonal 4 and four neighbours of -1, two of them in the own group, the own weight is 1 - 2/3 +
// 2/6 = 2/3 and the other group gets 1/3. Dense rows keep the plain copy, so they do not fill P.
Csr prolongation(const Csr& A, const std::vector<double>& diag, const std::vector<int>& agg, double omega) {
    Csr P;
    P.n = A.n;
    P.rowStart.assign(A.n + 1, 0);
    P.col.reserve(A.col.size());
    P.val.reserve(A.col.size());
    std::vector<std::pair<int, double>> row;
    for (int k = 0; k < A.n; ++k) {
        row.clear();
        row.push_back({agg[k], 1.0});
        if (!isDense(A, k))
            for (int p = A.rowStart[k]; p < A.rowStart[k + 1]; ++p)
                row.push_back({agg[A.col[p]], -omega * A.val[p] / diag[k]});
        std::stable_sort(row.begin(), row.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Entries of one group are adjacent after the sort and are summed into one. The test
            // on i keeps the first entry from merging into the previous row's last one.
            if (i > 0 && row[i].first == P.col.back()) {
                P.val.back() += row[i].second;
                continue;
            }
            P.col.push_back(row[i].first);
            P.val.push_back(row[i].second);
        }
        P.rowStart[k + 1] = static_cast<int>(P.col.size());
    }
    return P;
}

Csr transpose(const Csr& P, int columns) {
    Csr R;
    R.n = columns;
    R.rowStart.assign(columns + 1, 0);
    for (int c : P.col) ++R.rowStart[c + 1];
    for (int i = 0; i < columns; ++i) R.rowStart[i + 1] += R.rowStart[i];
    R.col.resize(P.col.size());
    R.val.resize(P.val.size());
    // Holds the next free slot of each row of R. Walking P row by row leaves the columns of every
    // row of R ascending.
    std::vector<int> fill(R.rowStart.begin(), R.rowStart.end() - 1);
    for (int k = 0; k < P.n; ++k) {
        for (int p = P.rowStart[k]; p < P.rowStart[k + 1]; ++p) {
            const int slot = fill[P.col[p]]++;
            R.col[slot] = k;
            R.val[slot] = P.val[p];
        }
    }
    return R;
}

// One Gauss-Seidel sweep on A x = b, forward or backward; `skipDense` leaves dense rows alone.
void sweep(const Csr& A, const std::vector<double>& diag, const std::vector<double>& b, std::vector<double>& x,
           bool forward, bool skipDense) {
    const int n = A.n;
    const int* rs = A.rowStart.data();
    const int* cl = A.col.data();
    const double* v = A.val.data();
    for (int s = 0; s < n; ++s) {
        const int j = forward ? s : n - 1 - s;
        if (skipDense && rs[j + 1] - rs[j] > kDenseRow) continue;
        double t = b[j];
        for (int p = rs[j]; p < rs[j + 1]; ++p)
            if (cl[p] != j) t -= v[p] * x[cl[p]];
        // The new value is used at once by the rows that follow in this sweep, so the direction
        // matters: a forward sweep before the coarse correction and a backward one after it keep
        // the cycle symmetric.
        x[j] = t / diag[j];
    }
}

} // namespace

bool Amg::build(const Csr& a, double theta, int minCoarse) {
    levels.clear();
    coarseFactor.clear();
    coarseSize = 0;
    levels.reserve(kMaxCoarsenings + 1);
    levels.push_back(Level{a, {}, {}, {}});
    for (int step = 0;; ++step) {
        Level& level = levels.back();
        const int n = level.A.n;
        level.diag.assign(n, 0.0);
        for (int i = 0; i < n; ++i)
            for (int p = level.A.rowStart[i]; p < level.A.rowStart[i + 1]; ++p)
                if (level.A.col[p] == i) level.diag[i] = level.A.val[p];
        // Smoothing and strength both divide by or take roots of the diagonal, so a zero,
        // negative, missing or NaN entry on any level ends the build with false.
        for (double d : level.diag)
            if (!(d > 0)) return false;
        if (n <= minCoarse || step >= kMaxCoarsenings) break;
        std::vector<int> agg;
        const int nc = amgAggregates(level.A, level.diag, theta, agg);
        // Coarsening that removes a tenth of the points or less is not worth another level: from
        // 1000 points, 900 groups stop here and 899 go on.
        if (nc >= 9 * n / 10 || nc == 0) break;
        const double rho = spectralEstimate(level.A, level.diag);
        // The damping is 4/3 over the eigenvalue estimate, capped at 2: an estimate of 1.6 gives
        // 0.83. Below 0.5 it is held at 8/3, the value the formula has at 0.5.
        const double omega = rho >= 0.5 ? 4 / (3 * std::min(rho, 2.0)) : 8.0 / 3;
        level.P = prolongation(level.A, level.diag, agg, omega);
        level.R = transpose(level.P, nc);
        const Csr ap = multiply(level.A, level.P, nc);
        Csr coarse = multiply(level.R, ap, nc);
        levels.push_back(Level{std::move(coarse), {}, {}, {}});
    }
    const Csr& c = levels.back().A;
    const int n = c.n;
    // The level stays unfactored and coarseSize stays 0, which tells apply() to use sweeps there
    // instead.
    if (n > kMaxDense) return true;
    std::vector<double>& F = coarseFactor;
    F.assign(static_cast<std::size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int p = c.rowStart[i]; p < c.rowStart[i + 1]; ++p) F[static_cast<std::size_t>(i) * n + c.col[p]] = c.val[p];
    // Cholesky factorisation column by column into the lower triangle; entries above the diagonal
    // keep the matrix values and are not read again. A pivot that is not positive means the matrix
    // is not positive definite, and the build fails.
    for (int k = 0; k < n; ++k) {
        double* Fk = &F[static_cast<std::size_t>(k) * n];
        double d = Fk[k];
        for (int l = 0; l < k; ++l) d -= Fk[l] * Fk[l];
        if (!(d > 0)) {
            coarseFactor.clear();
            return false;
        }
        Fk[k] = std::sqrt(d);
        for (int w = k + 1; w < n; ++w) {
            double* Fw = &F[static_cast<std::size_t>(w) * n];
            double s = Fw[k];
            for (int h = 0; h < k; ++h) s -= Fw[h] * Fk[h];
            Fw[k] = s / Fk[k];
        }
    }
    coarseSize = n;
    return true;
}

void Amg::apply(const std::vector<double>& r, std::vector<double>& z, Work& work) const {
    const int L = static_cast<int>(levels.size());
    if (L == 0) {
        z.clear();
        return;
    }
    // Work is reused between calls and allocated again when its level count or a vector size does
    // not match this hierarchy.
    bool sized = static_cast<int>(work.x.size()) == L && static_cast<int>(work.b.size()) == L &&
                 static_cast<int>(work.t.size()) == L;
    for (int l = 0; sized && l < L; ++l) {
        const std::size_t n = static_cast<std::size_t>(levels[l].A.n);
        sized = work.x[l].size() == n && work.b[l].size() == n && work.t[l].size() == n;
    }
    if (!sized) {
        work.x.assign(L, {});
        work.b.assign(L, {});
        work.t.assign(L, {});
        for (int l = 0; l < L; ++l) {
            const std::size_t n = static_cast<std::size_t>(levels[l].A.n);
            work.x[l].assign(n, 0.0);
            work.b[l].assign(n, 0.0);
            work.t[l].assign(n, 0.0);
        }
    }
    std::copy(r.begin(), r.begin() + std::min(r.size(), work.b[0].size()), work.b[0].begin());
    for (int l = 0; l + 1 < L; ++l) {
        const Level& lv = levels[l];
        std::vector<double>& x = work.x[l];
        std::fill(x.begin(), x.end(), 0.0);
        sweep(lv.A, lv.diag, work.b[l], x, true, true);
        lv.A.multiply(x, work.t[l]);
        // The residual left after smoothing is what the coarser level has to correct.
        for (std::size_t i = 0; i < x.size(); ++i) work.t[l][i] = work.b[l][i] - work.t[l][i];
        lv.R.multiply(work.t[l], work.b[l + 1]);
    }
    {
        const int c = L - 1;
        const Level& lv = levels[c];
        const int n = lv.A.n;
        std::vector<double>& x = work.x[c];
        // With a factor, the solve is exact up to rounding: forward with F into the scratch
        // vector, then backward with its transpose, read from the same lower triangle by swapped
        // indices.
        if (n >= 1 && coarseSize == n) {
            const std::vector<double>& F = coarseFactor;
            const std::vector<double>& b = work.b[c];
            std::vector<double>& y = work.t[c];
            for (int i = 0; i < n; ++i) {
                const double* Fi = &F[static_cast<std::size_t>(i) * n];
                double s = b[i];
                for (int j = 0; j < i; ++j) s -= Fi[j] * y[j];
                y[i] = s / Fi[i];
            }
            for (int i = n - 1; i >= 0; --i) {
                double s = y[i];
                for (int j = i + 1; j < n; ++j) s -= F[static_cast<std::size_t>(j) * n + i] * x[j];
                x[i] = s / F[static_cast<std::size_t>(i) * n + i];
            }
        } else {
            std::fill(x.begin(), x.end(), 0.0);
            // Without a factor, ten forward and backward pairs from zero stand in for the solve.
            // Dense rows take part here, as no coarser level is left to correct them.
            for (int k = 0; n >= 1 && k < 10; ++k) {
                sweep(lv.A, lv.diag, work.b[c], x, true, false);
                sweep(lv.A, lv.diag, work.b[c], x, false, false);
            }
        }
    }
    for (int l = L - 2; l >= 0; --l) {
        const Level& lv = levels[l];
        lv.P.multiply(work.x[l + 1], work.t[l]);
        std::vector<double>& x = work.x[l];
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += work.t[l][i];
        sweep(lv.A, lv.diag, work.b[l], x, false, true);
    }
    z = work.x[0];
}

// Stored entries of all levels over those of the finest: 5000, 1200 and 300 entries give 1.3. An
// empty hierarchy counts as 1.
double Amg::complexity() const {
    if (levels.empty() || levels[0].A.val.empty()) return 1;
    double total = 0;
    for (const Level& l : levels) total += static_cast<double>(l.A.val.size());
    return total / static_cast<double>(levels[0].A.val.size());
}

} // namespace HS::DcIr::Detail
