/*
 * Checks the field solver from geometry to answer: a LineSpec becomes a Problem of conductors and
 * dielectrics, mesh axes are laid over it, several meshes are solved and their values extrapolated
 * into estimates with a claimed uncertainty. The answers are held against exact zero-thickness
 * striplines and the closed forms. Further tests cover refused input, cancelling, the work budget
 * and solves running side by side. The solver takes either a LineSpec, which is validated first,
 * or a ready Problem.
 */
#include "hs/field/field.h"

#include "hs/field/field_detail.h"
#include "hs/impedance.h"
#include "hs/units.h"
#include "tests/hs/line_spec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

using namespace HS;
using namespace HS::Field;

namespace {

using BvTest::Lines::spec;

// The tight tolerance leaves the mesh, not the iteration, as the main source of error. With
// companion set, solving a pair also solves its single line, which is where the pair's z0 comes
// from.
Options options(int meshes = 3) {
    Options o;
    o.meshes = meshes;
    o.tolerance = 1e-10;
    o.maxIterations = 20000;
    o.cancel = nullptr;
    o.companion = true;
    return o;
}

int countNamed(const Problem& p, const std::string& name) {
    int n = 0;
    // The comparison yields a bool, so each match adds one.
    for (const Dielectric& d : p.dielectrics) n += d.name == name;
    return n;
}

} // namespace

TEST(FieldMesh, CrossSections) {
    Problem p = crossSection(spec(Structure::Stripline, 0.1, 0.035, 0.2, 0.2));
    // The box height is dielectric, copper and dielectric: 0.2 + 0.035 + 0.2 = 0.435 mm.
    EXPECT_NEAR(p.y1, 0.435e-3, 1e-15);
    // Half the 0.1 mm track plus 2.61 mm, which is six times the box height.
    EXPECT_NEAR(p.x1, 0.05e-3 + 2.61e-3, 1e-15);
    ASSERT_EQ(p.dielectrics.size(), 2u);
    // The two dielectrics meet at mid-copper: 0.2 + 0.035 / 2 = 0.2175 mm.
    EXPECT_NEAR(p.dielectrics[0].y1, 0.2175e-3, 1e-15);
    EXPECT_NEAR(p.minFeature, 0.035e-3, 1e-15);

    LineSpec ms = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    EXPECT_EQ(crossSection(ms).dielectrics.size(), 1u);
    ms.mask = 0.02e-3;
    p = crossSection(ms);
    ASSERT_EQ(p.dielectrics.size(), 3u);
    // The coat follows the copper: its side lies at 0.15 + 0.02 = 0.17 mm from the centre and its
    // top at 0.2 + 0.035 + 0.02 = 0.255 mm. Being thinner than the copper, it also becomes the
    // smallest feature.
    EXPECT_NEAR(p.dielectrics[2].x0, -0.17e-3, 1e-15);
    EXPECT_NEAR(p.dielectrics[2].y1, 0.255e-3, 1e-15);
    EXPECT_NEAR(p.minFeature, 0.02e-3, 1e-15);

    LineSpec pair = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2);
    pair.mask = 0.02e-3;
    p = crossSection(pair);
    EXPECT_EQ(p.signals, 2);
    EXPECT_EQ(countNamed(p, "solder mask"), 3);
    // With a cover the mask stops following the tracks and becomes one flat layer, so three mask
    // pieces turn into one. The box grows by the cover's 0.1 mm.
    pair.h2 = 0.1e-3;
    Problem covered = crossSection(pair);
    EXPECT_EQ(countNamed(covered, "cover"), 1);
    EXPECT_EQ(countNamed(covered, "solder mask"), 1);
    EXPECT_NEAR(covered.y1 - p.y1, 0.1e-3, 1e-15);

    LineSpec cp = spec(Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15);
    cp.mask = 0.02e-3;
    p = crossSection(cp);
    EXPECT_EQ(countNamed(p, "solder mask"), 4);
    ASSERT_EQ(p.conductors.size(), 3u);
    // The ground starts exactly on the box wall, so no sliver of dielectric is left between them.
    EXPECT_EQ(p.conductors[1].x0, p.x0);
    EXPECT_EQ(detail::meshPlan(p).refineX.size(), 6u);
    // A ground wider than half the box refines only upward.
    Problem hand = p;
    hand.conductors[1].x1 = p.x1;
    // Stretching this ground to the far wall takes two x refinement points away, 6 becoming 4.
    EXPECT_EQ(detail::meshPlan(hand).refineX.size(), 4u);

    // Zero thickness makes the conductor a flat sheet. The dielectrics then meet at 0.2 mm, and
    // the smallest feature is the 0.1 mm width, as a thickness of zero does not count.
    p = crossSection(spec(Structure::Stripline, 0.1, 0, 0.2, 0.2));
    EXPECT_EQ(p.conductors[0].y0, p.conductors[0].y1);
    EXPECT_NEAR(p.dielectrics[0].y1, 0.2e-3, 1e-18);
    EXPECT_NEAR(p.minFeature, 0.1e-3, 1e-18);
}

TEST(FieldMesh, Axis) {
    // The arguments are the two ends, the key lines, the refinement points, the smallest step, the
    // growth ratio and the largest step. With no keys the axis is uniform at 0.25, and quarters
    // are exact in binary, so the lines compare exactly.
    std::vector<double> lines = detail::axis(0, 1, {}, {}, 0.01, 1.3, 0.25);
    EXPECT_EQ(lines, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
    // Two keys 1e-14 apart merge into one line; otherwise they would leave a cell of almost no
    // width.
    lines = detail::axis(0, 1, {0.5, 0.5 + 1e-14}, {}, 0.01, 1.3, 0.25);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), 0.5), 1);
    EXPECT_EQ(lines.size(), 5u);
    // Graded from a refinement point: the first cell is hmin, the cells grow, every key line is in.
    lines = detail::axis(0, 1, {0.3}, {0.3}, 0.001, 1.3, 0.1);
    const auto at = std::find(lines.begin(), lines.end(), 0.3);
    ASSERT_NE(at, lines.end());
    EXPECT_NEAR(*(at + 1) - *at, 0.001, 1e-12);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i], lines[i - 1]);
    // A gap narrower than 1.3 steps gets no line inside.
    lines = detail::axis(0, 1, {0.5, 0.6}, {}, 0.01, 1.3, 0.25);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](double v) { return v > 0.5 && v < 0.6; }), 0);

    EXPECT_EQ(detail::richardson({}), 0);
    EXPECT_EQ(detail::richardson({2}), 2);
    // With two values the error is taken to halve from mesh to mesh, so the last step is added
    // once more: 3 + (3 - 2) = 4.
    EXPECT_EQ(detail::richardson({2, 3}), 4);
    // When the steps show no steady convergence the last value is returned as it is.
    EXPECT_EQ(detail::richardson({1, 3, 2}), 2);   // the steps change sign
    EXPECT_EQ(detail::richardson({1, 2, 3.5}), 3.5);  // the steps do not shrink
    // The steps 0.5 and 0.25 shrink by half, so the rest of the series adds 0.25 * 0.5 / (1 - 0.5)
    // = 0.25 to 1.75.
    EXPECT_NEAR(detail::richardson({1, 1.5, 1.75}), 2, 1e-12);
}

TEST(FieldSolve, AgreesWithTheExactStriplineAndTheClosedForm) {
    // The conformal-mapping formula holds for copper of zero thickness, hence the 0 here; the
    // plane spacing is then 0.2 + 0.2 = 0.4 mm.
    const LineSpec thin = spec(Structure::Stripline, 0.15, 0, 0.2, 0.2);
    const Solution s = solve(thin, options());
    ASSERT_TRUE(s.ok) << s.error;
    const double exact = striplineZ0Exact(thin.width, 0.4e-3, 4.3);
    EXPECT_NEAR(exact, 56.182, 0.0005);
    EXPECT_NEAR(s.result.z0.value, exact, 0.002 * exact);
    // Apart from being close, the answer must lie within the uncertainty it claims for itself.
    EXPECT_LE(std::fabs(s.result.z0.value - exact) / exact, s.result.z0.uncertainty);
    // One dielectric fills the whole box, so the effective constant is that of the material.
    EXPECT_NEAR(s.result.eps_eff.value, 4.3, 1e-6);
    EXPECT_EQ(s.result.z0.method_id, "fd2d-laplace");
    EXPECT_EQ(s.result.z0.assumptions.size(), 4u);
    EXPECT_EQ(s.result.z0.assumptions[2], "grounded box walls 0.400 mm or more from the lines");
    // Only the start of the text is compared, since the mesh size that follows depends on the
    // geometry.
    EXPECT_EQ(s.result.z0.assumptions[3].rfind("3 meshes up to ", 0), 0u);
    EXPECT_EQ(s.levels.size(), 3u);
    // One potential value per mesh node.
    EXPECT_EQ(s.potential.size(), s.xs.size() * s.ys.size());
    EXPECT_GT(s.seconds, 0);

    const LineSpec ms = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    const Solution m = solve(ms, options());
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_NEAR(m.result.z0.value, analyze(ms).z0.value, 0.01 * analyze(ms).z0.value);
    // For a lossless line the inductance per metre is the impedance times the delay per metre.
    EXPECT_NEAR(m.result.inductance, m.result.z0.value * m.result.delay, 1e-18);
    EXPECT_NEAR(m.c11, m.result.capacitance, 1e-3 * m.c11);
}

TEST(FieldSolve, PairsCompanionsAndMask) {
    LineSpec pair = spec(Structure::CoupledStripline, 0.1, 0.035, 0.2, 0.2, 0.15);
    Options o = options(2);
    // Without the companion there is no single-line answer: z0 and its delay stay 0, and primary()
    // picks the differential impedance.
    o.companion = false;
    Solution s = solve(pair, o);
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.result.z0.value, 0);
    EXPECT_EQ(s.result.delay, 0);
    EXPECT_EQ(&s.result.primary(), &s.result.zdiff);
    EXPECT_NEAR(s.result.zdiff.value, 2 * s.result.zodd.value, 1e-12);
    // The off-diagonal capacitance is negative, as in the Maxwell matrix, while the mutual
    // inductance is positive.
    EXPECT_LT(s.c12, 0);
    EXPECT_GT(s.l12, 0);
    EXPECT_NEAR(s.result.eps_eff_odd.value, 4.3, 1e-6);
    // At zero thickness the coupled closed form is exact.
    LineSpec flat = pair;
    flat.thickness = 0;
    const Solution f = solve(flat, o);
    EXPECT_NEAR(f.result.zdiff.value, analyze(flat).zdiff.value, 0.005 * analyze(flat).zdiff.value);
    o.companion = true;
    const Solution both = solve(pair, o);
    ASSERT_TRUE(both.ok);
    EXPECT_GT(both.result.z0.value, 0);
    // Exact equality: solving the companion as well must not disturb the pair's own numbers.
    EXPECT_EQ(both.result.zdiff.value, s.result.zdiff.value);

    // The mask note goes on ok estimates only, conformal on an uncovered line.
    LineSpec ms = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    ms.mask = 0.02e-3;
    s = solve(ms, options(1));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.result.z0.assumptions.back(), "solder mask 0.020 mm, er 3.50, as a conformal coat of uniform thickness");
    // A single line has no differential estimate, so no note may appear on it.
    EXPECT_TRUE(s.result.zdiff.assumptions.empty());
    // A single mesh gives no sequence to judge the error from; the claim is then 5 %.
    EXPECT_EQ(s.result.z0.uncertainty, 0.05);
    EXPECT_EQ(s.result.z0.assumptions[3].rfind("1 meshes up to ", 0), 0u);
    // Mask replaces air around the track, which raises the capacitance and lowers the impedance.
    EXPECT_LT(s.result.z0.value, solve(spec(Structure::Microstrip, 0.3, 0.035, 0.2), options(1)).result.z0.value);

    // A covered pair: a flat mask, and its single line is covered too.
    LineSpec covered = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0.1, 0.2);
    covered.mask = 0.02e-3;
    s = solve(covered, options(1));
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.result.zdiff.assumptions.back(), "solder mask 0.020 mm, er 3.50, as a flat layer on the cover");
    LineSpec single = covered;
    single.structure = Structure::EmbeddedMicrostrip;
    // The companion of a covered pair is the embedded microstrip of the same dimensions. Solving
    // that line by itself, through the Problem overload, gives exactly the same value.
    EXPECT_EQ(s.result.z0.value, solve(crossSection(single), options(1)).result.z0.value);

    // Striplines carry no mask.
    LineSpec st = spec(Structure::Stripline, 0.15, 0.035, 0.2, 0.2);
    st.mask = 0.02e-3;
    // Four assumptions, as many as the stripline without mask has in the earlier test.
    EXPECT_EQ(solve(st, options(1)).result.z0.assumptions.size(), 4u);
}

TEST(FieldSolve, Failures) {
    const LineSpec ms = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    LineSpec bad = ms;
    // A bad LineSpec is turned down with the validation text, before any mesh is made.
    bad.h = 0;
    Solution s = solve(bad, options());
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, "dielectric height must be positive");

    EXPECT_EQ(solve(Problem{}, options()).error, "the cross-section has no extent");

    Options o = options();
    // No iteration is allowed, so the first mesh already fails and no level is recorded. The
    // problem is still filled in, so a caller can draw the cross-section of a failed solve.
    o.maxIterations = 0;
    s = solve(ms, o);
    EXPECT_EQ(s.error, "the iterative solve did not converge");
    EXPECT_TRUE(s.levels.empty());
    EXPECT_EQ(s.problem.signals, 1);
    EXPECT_GT(s.problem.x1, 0);

    // The flag is up before the solve starts, so it ends without a finished level.
    std::atomic<bool> flag{true};
    o = options();
    o.cancel = &flag;
    s = solve(ms, o);
    EXPECT_EQ(s.error, "cancelled");
    EXPECT_TRUE(s.levels.empty());

    // Too many levels need more nodes than any mesh may hold; nothing is solved.
    s = solve(ms, options(12));
    EXPECT_EQ(s.error, "mesh too large");
    EXPECT_TRUE(s.levels.empty());

    // Hostile numbers are refused or fail, never hang.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // NaN, infinity and a finite but absurd value, each tried as copper thickness and as
    // dielectric constant.
    for (double v : {nan, inf, 1e300}) {
        LineSpec h = ms;
        h.thickness = v;
        EXPECT_FALSE(solve(h, options()).ok);
        h = ms;
        h.er = v;
        EXPECT_FALSE(solve(h, options()).ok);
    }
    // A hand-made Problem skips the LineSpec validation, so the NaN reaches the iteration and ends
    // as a failure to converge.
    Problem broken = crossSection(ms);
    broken.dielectrics[0].er = nan;
    EXPECT_EQ(solve(broken, options()).error, "the iterative solve did not converge");
}

TEST(FieldSolve, CancelFromAnotherThreadStopsPromptly) {
    std::atomic<bool> flag{false};
    Options o = options(4);
    o.cancel = &flag;
    // The tolerance, the iteration limit and the budget are all put out of reach, so that the flag
    // is what ends the solve.
    o.tolerance = 1e-30;  // never converges on its own
    o.maxIterations = 100000000;
    o.workBudget = 0; // no budget, which a fast machine spends before the flag is set
    Solution s;
    std::thread worker([&] { s = solve(spec(Structure::Microstrip, 0.3, 0.035, 0.2), o); });
    // Gives the worker time to get into the iteration. If it starts late it finds the flag already
    // set, and the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag.store(true, std::memory_order_release);
    // The worker writes s and reads o and flag by reference, so s may be read only after the join,
    // and the locals must outlive the thread.
    worker.join();
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.error, "cancelled");
}

TEST(FieldSolve, ThreadsMatchASerialRunBitForBit) {
    const LineSpec pair = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2);
    const Solution serial = solve(pair, options(1));
    ASSERT_TRUE(serial.ok);
    // Sized before the threads start: each writes its own element, and the vector does not
    // reallocate under them.
    std::vector<Solution> out(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { out[t] = solve(pair, options(1)); });
    for (std::thread& t : threads) t.join();
    for (const Solution& s : out) {
        ASSERT_TRUE(s.ok);
        // Compares the bytes, so a difference in the last bit fails.
        EXPECT_EQ(std::memcmp(&s.result.zdiff.value, &serial.result.zdiff.value, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&s.result.z0.value, &serial.result.z0.value, sizeof(double)), 0);
        EXPECT_EQ(s.potential, serial.potential);
        EXPECT_EQ(s.c12, serial.c12);
    }
}

namespace {

// Zero-thickness stripline by conformal mapping, b the plane spacing: K from the standard
// library, nothing of the solver's.
double mappedZ(double k, double er) {
    const double eta0 = 376.730313668;
    return eta0 / (4 * std::sqrt(er)) * std::comp_ellint_1(std::sqrt(1 - k * k)) / std::comp_ellint_1(k);
}

} // namespace

// Every claimed uncertainty covers the error against the exact zero-thickness striplines,
// including a close-coupled pair whose three-mesh extrapolation overshoots.
TEST(FieldSolve, ClaimedUncertaintyCoversTheExactStripline) {
    struct Case {
        const char* name;
        LineSpec spec;
        int meshes;
    };
    const Case cases[] = {
        {"pair w 0.3 gap 0.1 b 0.5", spec(Structure::CoupledStripline, 0.3, 0, 0.25, 0.25, 0.1), 3},
        {"pair w 0.3 gap 0.1 b 0.5", spec(Structure::CoupledStripline, 0.3, 0, 0.25, 0.25, 0.1), 2},
        {"pair w 0.15 gap 0.3 b 0.4", spec(Structure::CoupledStripline, 0.15, 0, 0.2, 0.2, 0.3), 3},
        {"single w 0.15 b 0.4", spec(Structure::Stripline, 0.15, 0, 0.2, 0.2), 3},
        {"single w 0.6 b 0.3", spec(Structure::Stripline, 0.6, 0, 0.15, 0.15), 3},
    };
    std::printf("%-28s %6s %10s %10s %8s %8s\n", "stripline", "meshes", "exact", "solved", "error %", "claim %");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LineSpec& s = c.spec;
        // The copper has no thickness here, so the two dielectric heights alone make up the plane
        // spacing.
        const double b = s.h + s.h2, er = s.er;
        Options o = options(c.meshes);
        o.companion = false;
        const Solution sol = solve(s, o);
        ASSERT_TRUE(sol.ok) << sol.error;
        // The pointers refer into sol, which lives until the end of this pass.
        std::vector<std::pair<const Estimate*, double>> checks;
        if (isCoupled(s.structure)) {
            // The odd mode has the modulus a / e and the even mode a * e. For w 0.3, gap 0.1 and b
            // 0.5, a = 0.736 and e = 0.850, so the moduli are 0.866 and 0.626; the larger one
            // gives the lower impedance.
            const double a = std::tanh(kPi * s.width / (2 * b)), e = std::tanh(kPi * (s.width + s.gap) / (2 * b));
            checks.push_back({&sol.result.zodd, mappedZ(a / e, er)});
            checks.push_back({&sol.result.zeven, mappedZ(a * e, er)});
        } else {
            checks.push_back({&sol.result.z0, mappedZ(std::tanh(kPi * s.width / (2 * b)), er)});
        }
        for (const auto& [got, exact] : checks) {
            // Signed: positive when the solver reads high.
            const double error = got->value / exact - 1;
            std::printf("%-28s %6d %10.4f %10.4f %+8.3f %8.3f\n", c.name, c.meshes, exact, got->value, 100 * error,
                        100 * got->uncertainty);
            EXPECT_LE(std::fabs(error), got->uncertainty);
        }
    }
    // The close pair's odd mode, for the record: the exact value the mapping gives.
    EXPECT_NEAR(mappedZ(std::tanh(kPi * 0.3 / 1.0) / std::tanh(kPi * 0.4 / 1.0), 4.3), 35.494, 0.0005);
}

// Extreme aspect ratios answer within the work budget or are refused; the work is a count.
TEST(FieldSolve, WorkBudgetBoundsExtremeGeometry) {
    const std::string refused = "mesh too large: the solve would exceed its work budget (mesh nodes x iterations)";
    struct Case {
        const char* name;
        LineSpec spec;
        std::int64_t budget;
        int answers;  // 1 answers, 0 refused, -1 either
    };
    const Case cases[] = {
        {"ordinary microstrip", spec(Structure::Microstrip, 0.3, 0.035, 0.2), Options{}.workBudget, 1},
        {"tight pair on a thick core", spec(Structure::CoupledMicrostrip, 0.05, 0.035, 5, 0, 0.01), Options{}.workBudget, -1},
        {"ordinary microstrip, small budget", spec(Structure::Microstrip, 0.3, 0.035, 0.2), 2000000, 0},
        {"ordinary pair and companion, small budget", spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2),
         50000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options o = options();
        o.workBudget = c.budget;
        const Solution s = solve(c.spec, o);
        if (c.answers >= 0) {
            EXPECT_EQ(s.ok, c.answers == 1) << s.error;
        }
        if (!s.ok) {
            EXPECT_EQ(s.error, refused);
        }
        // A refused solve has done some work too, and must have stopped within its budget.
        EXPECT_GT(s.work, 0);
        EXPECT_LE(s.work, c.budget);
        std::printf("%-48s %s, %lld node-iterations of %lld\n", c.name, s.ok ? "answered" : "refused",
                    static_cast<long long>(s.work), static_cast<long long>(c.budget));
    }
    // No budget: the solve runs to its iteration limits.
    Options o = options(1);
    // Zero switches the budget off; it does not mean that no work is allowed.
    o.workBudget = 0;
    EXPECT_TRUE(solve(spec(Structure::Microstrip, 0.3, 0.035, 0.2), o).ok);
}

// The closed-form grounded coplanar line against the field solve of the same cross-section
// (three meshes, extrapolated; its own claim counted against the closed form's): the closed
// form's uncertainty covers the difference, and with copper in the slots it reads high, as said.
TEST(FieldSolve, ClosedFormCoplanarClaimCoversTheFieldSolve) {
    const LineSpec cases[] = {
        spec(Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15),  // the worked example, 54.20 ohm
        spec(Structure::Cpwg, 0.3, 0, 0.2, 0, 0.15),
        spec(Structure::Cpwg, 0.15, 0.07, 0.2, 0, 0.15),
        spec(Structure::Cpwg, 0.3, 0.018, 0.2, 0, 0.6),
        spec(Structure::Cpwg, 1.0, 0.035, 0.1, 0, 0.15),
    };
    std::printf("%6s %6s %6s %6s %9s %9s %8s %8s\n", "w", "gap", "h", "t", "closed", "field", "diff %", "claim %");
    for (const LineSpec& s : cases) {
        const LineResult closed = analyze(s);
        const Solution field = solve(s, options());
        ASSERT_TRUE(field.ok) << field.error;
        // Relative to the field solve, so positive means that the closed form reads high.
        const double diff = closed.z0.value / field.result.z0.value - 1;
        std::printf("%6.3f %6.3f %6.3f %6.3f %9.3f %9.3f %+8.2f %8.2f\n", s.width * 1e3, s.gap * 1e3, s.h * 1e3,
                    s.thickness * 1e3, closed.z0.value, field.result.z0.value, 100 * diff, 100 * closed.z0.uncertainty);
        // The field solve may be wrong by its own claim, so that is added to the difference. A 2 %
        // difference with a 1 % field claim needs a closed-form claim of at least 3 %.
        EXPECT_LE(std::fabs(diff) + field.result.z0.uncertainty, closed.z0.uncertainty) << s.thickness;
        if (s.thickness > 0) {
            EXPECT_GT(diff, 0);
            EXPECT_EQ(closed.z0.assumptions[0].rfind("zero copper thickness: reads high, by up to ", 0), 0u);
        } else {
            EXPECT_EQ(closed.z0.assumptions[0], "zero copper thickness");
        }
    }
}
