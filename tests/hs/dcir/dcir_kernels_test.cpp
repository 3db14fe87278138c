/*
 * Runs the sparse kernels directly on matrices with known answers: conjugate gradients, CSR
 * products, incomplete Cholesky and aggregation multigrid. Small dense() matrices have results
 * that can be worked by hand, while the larger grid5 systems are checked against a known vector or
 * through a recomputed residual. A factor or hierarchy is built once from a matrix and then
 * applied to residuals, directly or inside pcg, so build has to succeed before apply. Multigrid
 * scratch space sits in a Work object that the caller supplies, which lets one hierarchy serve
 * several solves and threads.
 */
#include "dcir_fixture.h"

#include <cmath>
#include <thread>

using namespace HS::DcIr::Detail;
using DcIrFixture::dense;
using DcIrGrids::grid5;
using DcIrGrids::pseudoRandom;
using DcIrGrids::trueResidual;

namespace {

// Copies the residual, so pcg runs as plain conjugate gradients and its iteration counts can be
// predicted by hand.
const Preconditioner kIdentity = [](const std::vector<double>& r, std::vector<double>& z) { z = r; };

} // namespace

TEST(DcIrKernels, PcgEdgeCases) {
    const Csr one = dense({{4}});
    // With a zero right side the answer is exactly zero, so the start of 5 is discarded without
    // iterating.
    std::vector<double> x = {5};
    PcgResult r = pcg(one, kIdentity, {0}, x, 1e-10, 100, nullptr);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(x, std::vector<double>{0});

    // An empty x counts as a zero start. One unknown takes one step: the step length is 64 / 256 =
    // 0.25, so x = 0.25 * 8 = 2.
    x.clear();
    r = pcg(one, kIdentity, {8}, x, 1e-10, 100, nullptr);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 1);
    EXPECT_DOUBLE_EQ(x[0], 2);

    // With no iterations allowed the start comes back unchanged, and 4 * 1 is not 8, so it is not
    // converged.
    x = {1};
    r = pcg(one, kIdentity, {8}, x, 1e-10, 0, nullptr);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(x, std::vector<double>{1});

    // A start that already meets the tolerance is converged without an iteration.
    x = {2};
    r = pcg(one, kIdentity, {8}, x, 1e-10, 100, nullptr);
    EXPECT_TRUE(r.converged);
    EXPECT_EQ(r.iterations, 0);
    EXPECT_EQ(r.residual, 0);

    // A cancel seen before iteration 8 leaves seven done.
    const Csr g = grid5(16);
    std::atomic<bool> cancel{true};
    x.clear();
    // The right side is the same along every grid row, so the solution varies only over the 16
    // columns. Seven steps cannot carry the fixed first column's effect across them, which leaves
    // a residual for the cancelled call to report.
    r = pcg(g, kIdentity, std::vector<double>(g.n, 1.0), x, 1e-10, 1000, &cancel);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.iterations, 7);
    EXPECT_GT(r.residual, 0);
}

TEST(DcIrKernels, MatrixProducts) {
    // n counts rows only, so this 3 x 2 matrix has n = 3. Row 0 of the product is 1 * (1, 1) + 2 *
    // (0.5, 0.5) = (2, 2), and row 2 is (1, 1) - (0.5, 0.5).
    Csr a = dense({{1, 2}, {0, 0}, {1, -1}});
    Csr b = dense({{1, 1}, {0.5, 0.5}});
    Csr c = multiply(a, b, 2);
    EXPECT_EQ(c.n, 3);
    EXPECT_EQ(c.rowStart, (std::vector<int>{0, 2, 2, 4}));  // the empty row stays empty
    EXPECT_EQ(c.val, (std::vector<double>{2, 2, 0.5, 0.5}));
    // Entries that cancel to 0 are kept.
    Csr d = multiply(dense({{1, -2}}), b, 2);
    // Both columns come to 1 * 1 - 2 * 0.5 = 0. The pattern of a product depends on where entries
    // are stored, not on their values.
    EXPECT_EQ(d.col, (std::vector<int>{0, 1}));
    EXPECT_EQ(d.val, (std::vector<double>{0, 0}));
    // The output starts too long and full of stale values: the product must resize it to three
    // rows and overwrite, not add.
    std::vector<double> y = {9, 9, 9, 9};
    a.multiply({1, 1}, y);
    EXPECT_EQ(y, (std::vector<double>{3, 0, 0}));
}

TEST(DcIrKernels, IncompleteCholeskyShifts) {
    Ic0 f;
    ASSERT_TRUE(f.build(dense({{4, 0}, {0, 9}})));
    // Without off-diagonal entries the factor is the square root of the diagonal, and its
    // transpose is the same.
    EXPECT_EQ(f.lower.val, (std::vector<double>{2, 3}));
    EXPECT_EQ(f.upper.val, (std::vector<double>{2, 3}));
    // A shift scales the diagonal, so a zero or negative one never factors.
    EXPECT_FALSE(f.build(dense({{1, 0}, {0, 0}})));
    EXPECT_FALSE(f.build(dense({{-1}})));
    // [[1, 3], [3, 1]] needs its diagonal scaled by more than 3: the first such shift is 10.
    ASSERT_TRUE(f.build(dense({{1, 3}, {3, 1}})));
    // The diagonal becomes 1 * (1 + 10) = 11 and the second pivot 11 - 9 / 11, which is positive.
    // Merely doubling the diagonal would leave 2 - 9 / 2 = -2.5.
    EXPECT_DOUBLE_EQ(f.lower.val[0], std::sqrt(11.0));
    // upper holds the transposed factor by rows: row 0 has columns 0 and 1, row 1 only its
    // diagonal.
    EXPECT_EQ(f.upper.col, (std::vector<int>{0, 1, 1}));
    // A row without its diagonal fails.
    EXPECT_FALSE(f.build(dense({{1, 0}, {1, 0}})));
    // On a tridiagonal matrix the factor is exact: apply solves the system.
    Csr t = dense({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}});
    // Elimination creates no new entries here, so nothing is dropped. The rows of t sum to 1, 0
    // and 1, so that right side has the solution (1, 1, 1).
    ASSERT_TRUE(f.build(t));
    std::vector<double> z;
    f.apply({1, 0, 1}, z);
    EXPECT_NEAR(z[0], 1, 1e-14);
    EXPECT_NEAR(z[1], 1, 1e-14);
    EXPECT_NEAR(z[2], 1, 1e-14);
}

TEST(DcIrKernels, AggregationOfAChain) {
    std::vector<std::vector<double>> m(10, std::vector<double>(10, 0));
    for (int i = 0; i < 10; ++i) {
        m[i][i] = 2;
        if (i > 0) m[i][i - 1] = -1;
        if (i < 9) m[i][i + 1] = -1;
    }
    std::vector<int> agg;
    // A coupling of -1 is well above 0.08 of the diagonal 2, so chain neighbours are strongly
    // connected. The groups are {0, 1}, {2, 3, 4}, {5, 6, 7} and {8, 9}.
    EXPECT_EQ(amgAggregates(dense(m), std::vector<double>(10, 2), 0.08, agg), 4);
    EXPECT_EQ(agg, (std::vector<int>{0, 0, 1, 1, 1, 2, 2, 2, 3, 3}));
    Amg amg;
    // A coarse limit of 1 forces ten points to be coarsened, and the next level has one unknown
    // per aggregate.
    ASSERT_TRUE(amg.build(dense(m), 0.08, 1));
    ASSERT_GE(amg.levels.size(), 2u);
    EXPECT_EQ(amg.levels[1].A.n, 4);
}

TEST(DcIrKernels, MultigridSmallAndDegenerate) {
    // 400 points or fewer: one level with a dense factor, so apply is a direct solve.
    const Csr g = grid5(20);
    Amg amg;
    // 20 * 20 = 400 points sits exactly on the limit, which is inclusive.
    ASSERT_TRUE(amg.build(g, 0.08, 400));
    EXPECT_EQ(amg.levels.size(), 1u);
    EXPECT_EQ(amg.coarseSize, 400);
    EXPECT_EQ(amg.complexity(), 1);
    // Multiplying a known x gives the right side, so apply has to return that same x.
    const std::vector<double> x = pseudoRandom(g.n, 3);
    std::vector<double> b, z;
    g.multiply(x, b);
    Amg::Work work;
    amg.apply(b, z, work);
    for (int i = 0; i < g.n; ++i) EXPECT_NEAR(z[i], x[i], 1e-11);

    // A diagonal matrix: no strong connection, every point its own aggregate, one level
    // too large for a dense factor, and the first sweep already solves it.
    Csr d;
    d.n = 1000;
    d.rowStart = {0};
    for (int i = 0; i < 1000; ++i) {
        d.col.push_back(i);
        d.val.push_back(1 + i % 7);
        d.rowStart.push_back(i + 1);
    }
    ASSERT_TRUE(amg.build(d, 0.08, 400));
    EXPECT_EQ(amg.levels.size(), 1u);
    // Zero means that no dense factor was made.
    EXPECT_EQ(amg.coarseSize, 0);
    std::vector<double> r(1000, 1.0);
    amg.apply(r, z, work);  // the same work resizes for another hierarchy
    for (int i = 0; i < 1000; ++i) EXPECT_DOUBLE_EQ(z[i], 1.0 / (1 + i % 7));

    EXPECT_FALSE(amg.build(dense({{1, 0}, {0, 0}}), 0.08, 400));
    EXPECT_FALSE(amg.build(dense({{1, 0}, {0, -2}}), 0.08, 400));
    // Each row sums to 0, so nothing ties the two points to a fixed value: the second pivot is 1 -
    // 1 = 0 and the matrix is singular.
    EXPECT_FALSE(amg.build(dense({{1, -1}, {-1, 1}}), 0.08, 400));
}

TEST(DcIrKernels, DenseRowsAreSinglePointAggregates) {
    // A 40 x 40 grid whose point 0 also joins 300 others: its row holds more than 257 entries.
    Csr g = grid5(40);
    // CSR rows cannot grow in place, so they are unpacked into lists, extended and packed again.
    std::vector<std::vector<std::pair<int, double>>> rows(g.n);
    for (int i = 0; i < g.n; ++i)
        for (int p = g.rowStart[i]; p < g.rowStart[i + 1]; ++p) rows[i].push_back({g.col[p], g.val[p]});
    for (int k = 1; k <= 300; ++k) {
        const int j = 5 * k;
        rows[0].push_back({j, -0.1});
        rows[j].push_back({0, -0.1});
        // Adding 0.1 to both diagonals balances the new -0.1 entries, so row sums stay as they
        // were and the matrix stays symmetric positive definite. The diagonal of point 0 grows
        // from 3 to 33.
        for (auto& e : rows[0])
            if (e.first == 0) e.second += 0.1;
        for (auto& e : rows[j])
            if (e.first == j) e.second += 0.1;
    }
    Csr a;
    a.n = g.n;
    a.rowStart = {0};
    for (auto& row : rows) {
        // The added entries sit at the end of each row; sorting puts the columns back in ascending
        // order.
        std::sort(row.begin(), row.end());
        for (auto& e : row) {
            a.col.push_back(e.first);
            a.val.push_back(e.second);
        }
        a.rowStart.push_back(static_cast<int>(a.col.size()));
    }
    Amg amg;
    ASSERT_TRUE(amg.build(a, 0.08, 400));
    ASSERT_GE(amg.levels.size(), 2u);
    const Csr& P = amg.levels[0].P;
    // Point 0 takes the value of coarse point 0 with weight 1 and nothing from other aggregates,
    // so its long row does not spread into the coarse matrix.
    ASSERT_EQ(P.rowStart[1] - P.rowStart[0], 1);
    EXPECT_EQ(P.col[0], 0);
    EXPECT_EQ(P.val[0], 1);
    // PCG with it still converges.
    std::vector<double> b = pseudoRandom(a.n, 5), x;
    Amg::Work work;
    const PcgResult r = pcg(
        a, [&](const std::vector<double>& in, std::vector<double>& out) { amg.apply(in, out, work); }, b, x, 1e-10,
        500, nullptr);
    EXPECT_TRUE(r.converged);
    EXPECT_LT(trueResidual(a, b, x), 1e-9);
}

TEST(DcIrKernels, VCycleIsSymmetric) {
    const Csr g = grid5(48);
    Amg amg;
    ASSERT_TRUE(amg.build(g, 0.08, 400));
    // 48 * 48 = 2304 points exceed the limit, so this exercises a real cycle and not just the
    // direct solve.
    ASSERT_GE(amg.levels.size(), 2u);
    const std::vector<double> r1 = pseudoRandom(g.n, 1), r2 = pseudoRandom(g.n, 2);
    std::vector<double> z1, z2;
    Amg::Work work;
    amg.apply(r1, z1, work);
    amg.apply(r2, z2, work);
    // Conjugate gradients need a symmetric preconditioner: (M r1) . r2 must equal r1 . (M r2). The
    // gap is measured against the sum of absolute terms, because the plain sum can cancel to
    // almost nothing.
    double a = 0, b = 0, scale = 0;
    for (int i = 0; i < g.n; ++i) {
        a += z1[i] * r2[i];
        b += r1[i] * z2[i];
        scale += std::fabs(z1[i] * r2[i]);
    }
    EXPECT_LE(std::fabs(a - b), 1e-12 * scale);
}

TEST(DcIrKernels, SharedHierarchyFromManyThreads) {
    const Csr g = grid5(64);
    Amg amg;
    ASSERT_TRUE(amg.build(g, 0.08, 400));
    const std::vector<double> r = pseudoRandom(g.n, 9);
    std::vector<double> once;
    {
        Amg::Work work;
        amg.apply(r, once, work);
    }
    // Sized before any thread starts, so each thread writes its own element and none of them
    // moves.
    std::vector<std::vector<double>> out(6);
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // The hierarchy is shared but the scratch is per thread. Reusing it for three applies
            // also shows that leftovers do not affect a result.
            Amg::Work work;
            for (int k = 0; k < 3; ++k) amg.apply(r, out[t], work);
        });
    for (auto& th : threads) th.join();
    // Compared exactly, not within a tolerance: sharing must not change a single bit.
    for (const auto& z : out) EXPECT_EQ(z, once);
}

TEST(DcIrKernels, PreconditionedSolvesOnGrids) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const std::vector<int> sizes = {64, 128};
#else
    // Larger grids, up to 2048 x 2048, are measured in the benchmark.
    const std::vector<int> sizes = {64, 256, 512};
#endif
    for (int m : sizes) {
        SCOPED_TRACE(m);
        const Csr g = grid5(m);
        const std::vector<double> b = pseudoRandom(g.n, m);
        Amg amg;
        ASSERT_TRUE(amg.build(g, 0.08, 400));
        EXPECT_LT(amg.complexity(), 2);
        Amg::Work work;
        std::vector<double> x;
        const PcgResult r = pcg(
            g, [&](const std::vector<double>& in, std::vector<double>& out) { amg.apply(in, out, work); }, b, x,
            1e-10, 1000, nullptr);
        EXPECT_TRUE(r.converged);
        // One bound covers every size, because the multigrid iteration count should hardly grow
        // with the grid.
        EXPECT_LT(r.iterations, 60);
        EXPECT_LT(trueResidual(g, b, x), 1e-9);
        // Incomplete Cholesky needs more iterations as the grid grows, hence the smaller sizes and
        // the limit of 20000.
        if (m > 256) continue;
        Ic0 ic;
        ASSERT_TRUE(ic.build(g));
        // Without this the solve would start from the multigrid answer and prove nothing about the
        // factor.
        x.clear();
        const PcgResult s = pcg(g, ic, b, x, 1e-10, 20000, nullptr);
        EXPECT_TRUE(s.converged);
        EXPECT_LT(trueResidual(g, b, x), 1e-9);
    }
}
