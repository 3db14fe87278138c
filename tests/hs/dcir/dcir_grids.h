#pragma once
// 5-point grid systems for the DC IR-drop kernel tests and benchmark (no test framework).

#include "hs/dcir/dcir_detail.h"
#include "support/rng.h"

#include <cmath>
#include <vector>

namespace DcIrGrids {

// 5-point Laplacian of an m x m grid, its first column tied to a fixed node by conductance 1.
inline HS::DcIr::Detail::Csr grid5(int m) {
    HS::DcIr::Detail::Csr a;
    a.n = m * m;
    a.rowStart.reserve(static_cast<std::size_t>(a.n) + 1);
    a.rowStart.push_back(0);
    a.col.reserve(5 * static_cast<std::size_t>(a.n));
    a.val.reserve(5 * static_cast<std::size_t>(a.n));
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < m; ++c) {
            const int i = r * m + c;
            double d = c == 0 ? 1 : 0;
            auto off = [&](int j) {
                a.col.push_back(j);
                a.val.push_back(-1);
                d += 1;
            };
            if (r > 0) off(i - m);
            if (c > 0) off(i - 1);
            const std::size_t at = a.col.size();
            a.col.push_back(i);
            a.val.push_back(0);
            if (c + 1 < m) off(i + 1);
            if (r + 1 < m) off(i + m);
            a.val[at] = d;
            a.rowStart.push_back(static_cast<int>(a.col.size()));
        }
    }
    return a;
}

// Values in [-0.5, 0.5) from the shared seeded generator.
inline std::vector<double> pseudoRandom(int n, unsigned seed) {
    BvTest::Rng rng(seed);
    std::vector<double> v(n);
    for (double& x : v) x = rng.uniform(-0.5, 0.5);
    return v;
}

// |b - A x| / |b|, recomputed.
inline double trueResidual(const HS::DcIr::Detail::Csr& a, const std::vector<double>& b, const std::vector<double>& x) {
    std::vector<double> ax;
    a.multiply(x, ax);
    double rr = 0, bb = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        rr += (b[i] - ax[i]) * (b[i] - ax[i]);
        bb += b[i] * b[i];
    }
    return std::sqrt(rr / bb);
}

} // namespace DcIrGrids
