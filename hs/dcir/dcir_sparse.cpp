// Sparse kernels: CSR products, incomplete Cholesky and preconditioned conjugate gradients.

#include "hs/dcir/dcir_detail.h"

#include <algorithm>
#include <cmath>

// Kernels that accumulate with fused multiply-adds get a clone for processors with the
// instruction; fma rounds once either way, so every clone gives the same bits. Sanitisers
// instrument the clone resolver, which runs before they are set up, so they get none.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define BV_FMA_CLONES __attribute__((target_clones("default", "fma")))
#else
#define BV_FMA_CLONES
#endif

namespace HS::DcIr::Detail {

namespace {

// b must be at least as long as a, whose size sets the range.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// y is written while x is still being read, so the two must not overlap.
BV_FMA_CLONES void spmv(int n, const int* rowStart, const int* col, const double* val, const double* x, double* y) {
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int k = rowStart[i]; k < rowStart[i + 1]; ++k) s = std::fma(val[k], x[col[k]], s);
        y[i] = s;
    }
}

// Entries of each row of a * b, so that the product is stored without regrowing.
std::size_t productSize(const Csr& a, const Csr& b, std::vector<int>& marker) {
    // The marker holds the last row that counted a column, so it needs no clearing between rows.
    std::size_t total = 0;
    for (int i = 0; i < a.n; ++i)
        for (int p = a.rowStart[i]; p < a.rowStart[i + 1]; ++p) {
            const int j = a.col[p];
            for (int q = b.rowStart[j]; q < b.rowStart[j + 1]; ++q)
                if (marker[b.col[q]] != i) {
                    marker[b.col[q]] = i;
                    ++total;
                }
        }
    // productRows uses the same row numbers as marks. Left-over marks would make it take columns
    // for already started and drop them.
    std::fill(marker.begin(), marker.end(), -1);
    return total;
}

// Row i of the product is the sum of b's rows, each scaled by a's entry for it. If row i of a
// holds 2 and 3 in columns 0 and 1, and b's rows 0 and 1 hold 4 and 5 in column 7, the product
// gets 2*4 + 3*5 = 23 there. The marker must come in filled with -1.
BV_FMA_CLONES void productRows(const Csr& a, const Csr& b, Csr& c, std::vector<int>& marker,
                               std::vector<double>& acc) {
    const std::size_t size = productSize(a, b, marker);
    c.col.reserve(size);
    c.val.reserve(size);
    std::vector<int> touched;
    for (int i = 0; i < a.n; ++i) {
        touched.clear();
        for (int p = a.rowStart[i]; p < a.rowStart[i + 1]; ++p) {
            const int j = a.col[p];
            const double aij = a.val[p];
            for (int q = b.rowStart[j]; q < b.rowStart[j + 1]; ++q) {
                const int k = b.col[q];
                // The first touch in a row resets the sum, so the accumulator is never cleared as
                // a whole.
                if (marker[k] != i) {
                    marker[k] = i;
                    acc[k] = 0;
                    touched.push_back(k);
                }
                acc[k] = std::fma(aij, b.val[q], acc[k]);
            }
        }
        // Columns are met in arbitrary order; sorting gives ascending rows, which factorAttempt
        // relies on to find the diagonal last.
        std::sort(touched.begin(), touched.end());
        for (int k : touched) {
            c.col.push_back(k);
            c.val.push_back(acc[k]);
        }
        c.rowStart[i + 1] = static_cast<int>(c.col.size());
    }
}

// Factor of one attempt into `lower`; false when a pivot is not positive or a row lacks its diagonal.
bool factorAttempt(const Csr& a, double shift, Csr& lower) {
    lower.n = a.n;
    lower.rowStart.assign(a.n + 1, 0);
    lower.col.clear();
    lower.val.clear();
    for (int i = 0; i < a.n; ++i) {
        for (int k = a.rowStart[i]; k < a.rowStart[i + 1]; ++k) {
            // Only the lower triangle is kept. With ascending columns in a, the diagonal then ends
            // each row.
            if (a.col[k] > i) continue;
            lower.col.push_back(a.col[k]);
            // The shift enlarges only the diagonal: 4 with a shift of 0.01 becomes 4.04.
            lower.val.push_back(a.col[k] == i ? a.val[k] * (1 + shift) : a.val[k]);
        }
        lower.rowStart[i + 1] = static_cast<int>(lower.col.size());
    }
    if (a.n <= 0) return true;
    const int* rs = lower.rowStart.data();
    const int* cl = lower.col.data();
    double* v = lower.val.data();
    // Works row by row in place, using only finished rows above, and adds no entries beyond a's
    // pattern. For the matrix with rows (4, 2) and (2, 5), row 0 becomes 2; row 1 gets 2/2 = 1 and
    // then the root of 5 - 1, which is 2.
    for (int k = 0; k < a.n; ++k) {
        const int begin = rs[k], end = rs[k + 1];
        if (end == begin || cl[end - 1] != k) return false;
        double sq = 0;
        for (int p = begin; p < end - 1; ++p) {
            const int m = cl[p];
            // Merge row k's entries before p with row m's entries before its diagonal.
            double s = 0;
            int x = begin, y = rs[m];
            const int yEnd = rs[m + 1] - 1;
            while (x < p && y < yEnd) {
                if (cl[x] == cl[y]) {
                    s += v[x] * v[y];
                    ++x;
                    ++y;
                } else if (cl[x] < cl[y]) {
                    ++x;
                } else {
                    ++y;
                }
            }
            v[p] = (v[p] - s) / v[rs[m + 1] - 1];
            sq += v[p] * v[p];
        }
        const double d = v[end - 1] - sq;
        // Written as a negation so that a NaN pivot fails too.
        if (!(d > 0)) return false;
        v[end - 1] = std::sqrt(d);
    }
    return true;
}

} // namespace

// x and y must be different vectors, because spmv reads one while writing the other.
void Csr::multiply(const std::vector<double>& x, std::vector<double>& y) const {
    y.resize(n > 0 ? n : 0);
    if (n < 1) return;
    spmv(n, rowStart.data(), col.data(), val.data(), x.data(), y.data());
}

// A Csr stores no column count, so the caller passes it; it must exceed every column index in b,
// as it sizes the work arrays.
Csr multiply(const Csr& a, const Csr& b, int columns) {
    Csr c;
    c.n = a.n;
    c.rowStart.assign(std::max(a.n, 0) + 1, 0);
    std::vector<int> marker(std::max(columns, 0), -1);
    std::vector<double> acc(std::max(columns, 0), 0.0);
    productRows(a, b, c, marker, acc);
    return c;
}

// Tries growing diagonal shifts until every pivot is positive; each attempt starts again from a. A
// larger shift makes the factor a rougher match for a, which can cost iterations but does not
// change the equations pcg solves. The transpose is stored as well, so that the backward pass can
// also walk rows.
bool Ic0::build(const Csr& a) {
    static constexpr double kShifts[8] = {0, 1e-4, 1e-3, 1e-2, 0.1, 1, 10, 100};
    for (double shift : kShifts) {
        if (!factorAttempt(a, shift, lower)) continue;
        const int n = lower.n;
        upper.n = n;
        upper.rowStart.assign(std::max(n, 0) + 1, 0);
        for (int c : lower.col) ++upper.rowStart[c + 1];
        for (int i = 0; i < n; ++i) upper.rowStart[i + 1] += upper.rowStart[i];
        upper.col.assign(lower.col.size(), 0);
        upper.val.assign(lower.val.size(), 0.0);
        std::vector<int> fill(upper.rowStart.begin(), upper.rowStart.end() - (n > 0 ? 1 : 0));
        for (int i = 0; i < n; ++i) {
            for (int k = lower.rowStart[i]; k < lower.rowStart[i + 1]; ++k) {
                // Lower rows are visited in ascending order, so each upper row comes out ascending
                // with its diagonal first, where apply expects it.
                const int slot = fill[lower.col[k]]++;
                upper.col[slot] = i;
                upper.val[slot] = lower.val[k];
            }
        }
        return true;
    }
    return false;
}

// Solves with the lower factor, then in place with its transpose. For the factor with rows (2) and
// (1, 2) and r = (8, 8), the forward pass gives (4, 2) and the backward pass (1.5, 1).
void Ic0::apply(const std::vector<double>& r, std::vector<double>& z) const {
    const int n = lower.n;
    z.resize(n > 0 ? n : 0);
    if (n < 1) return;
    for (int j = 0; j < n; ++j) {
        double t = r[j];
        const int end = lower.rowStart[j + 1] - 1;
        for (int k = lower.rowStart[j]; k < end; ++k) t -= lower.val[k] * z[lower.col[k]];
        z[j] = t / lower.val[end];
    }
    for (int i = n - 1; i >= 0; --i) {
        double t = z[i];
        const int begin = upper.rowStart[i];
        for (int k = begin + 1; k < upper.rowStart[i + 1]; ++k) t -= upper.val[k] * z[upper.col[k]];
        z[i] = t / upper.val[begin];
    }
}

// Expects a symmetric positive definite matrix. x comes in as the starting guess and holds the
// last iterate on return, converged or not. The tolerance is relative to the norm of b.
PcgResult pcg(const Csr& a, const Preconditioner& precondition, const std::vector<double>& b,
              std::vector<double>& x, double tolerance, int maxIterations, const std::atomic<bool>* cancel) {
    PcgResult res;
    const std::size_t n = static_cast<std::size_t>(std::max(a.n, 0));
    x.resize(n, 0.0);
    const double bNorm = std::sqrt(dot(b, b));
    // A zero right side has the zero solution, and dividing by its norm below would fail.
    if (bNorm == 0) {
        std::fill(x.begin(), x.end(), 0.0);
        res.converged = true;
        return res;
    }
    std::vector<double> r(n), z, p, q;
    a.multiply(x, q);
    for (std::size_t i = 0; i < n; ++i) r[i] = b[i] - q[i];
    // A start that already meets the tolerance needs no iteration.
    res.residual = std::sqrt(dot(r, r)) / bNorm;
    if (res.residual < tolerance) {
        res.converged = true;
        return res;
    }
    // From here the residual speaks only for completed iterations.
    res.residual = 0;
    precondition(r, z);
    p = z;
    double rho = dot(r, z);
    if (maxIterations < 1) return res;
    for (int i = 1;; ++i) {
        // The flag is read on every eighth iteration, so a shorter solve finishes without seeing
        // it.
        if (cancel && i % 8 == 0 && cancel->load()) break;
        a.multiply(p, q);
        const double pi = dot(p, q);
        // Stops on zero, negative or NaN curvature before the division, leaving x as the previous
        // iteration made it.
        if (!(pi > 0)) break;
        const double alpha = rho / pi;
        for (std::size_t k = 0; k < n; ++k) {
            x[k] += alpha * p[k];
            // The residual is updated along with x, which saves a second matrix product per
            // iteration.
            r[k] -= alpha * q[k];
        }
        res.iterations = i;
        res.residual = std::sqrt(dot(r, r)) / bNorm;
        if (res.residual < tolerance) {
            res.converged = true;
            break;
        }
        precondition(r, z);
        const double rhoNext = dot(r, z);
        const double beta = rhoNext / rho;
        for (std::size_t k = 0; k < n; ++k) p[k] = z[k] + beta * p[k];
        rho = rhoNext;
        if (i == maxIterations) break;
    }
    return res;
}

PcgResult pcg(const Csr& a, const Ic0& factor, const std::vector<double>& b, std::vector<double>& x,
              double tolerance, int maxIterations, const std::atomic<bool>* cancel) {
    return pcg(
        a, [&factor](const std::vector<double>& r, std::vector<double>& z) { factor.apply(r, z); }, b, x, tolerance,
        maxIterations, cancel);
}

} // namespace HS::DcIr::Detail
