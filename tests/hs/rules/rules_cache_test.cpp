/*
 * Puts a fake in place of the field solver and drives the impedance cache around it, so that
 * solves can be counted, held, failed or made to throw. The fixture installs the fake, empties the
 * cache before and after a test, and owns a gate: close() makes solves wait, waitEntered()
 * confirms that one is inside, and open() lets them go. Fake state is shared between the test
 * thread and the solving threads. Most expectations are differences between two readings of the
 * solve, hit and warm-up counters. The last test stands outside the fixture and compares the
 * cached path with the real solver.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/impedance.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using HS::LineResult;
using HS::LineSpec;
using HS::Structure;
namespace detail = HS::Rules::detail;

// The fake solver: z0 from the width so results tell cross-sections apart; it can hold every
// solve at a gate, fail or throw.
struct Fake {
    std::atomic<int> calls{0};
    // Raised before a solve waits at the gate, so a test can tell that a solve has begun while it
    // is still held.
    std::atomic<int> entered{0};
    std::atomic<int> mode{0}; // 0 answer, 1 fail, 2 throw
    // Held while the gate, the last spec and the last options are written; the atomics above do
    // without it.
    std::mutex mutex;
    std::shared_future<void> gate; // solves wait on it when valid
    LineSpec lastSpec;
    HS::Field::Options lastOptions;
};

// The solver hook takes a plain function, so the fake's state lives in one static object. It
// outlasts each test, which is why SetUp resets the mode, the entry count and the gate.
Fake& fake() {
    static Fake f;
    return f;
}

HS::Field::Solution fakeSolve(const LineSpec& spec, const HS::Field::Options& options) {
    Fake& f = fake();
    std::shared_future<void> gate;
    {
        std::lock_guard<std::mutex> lock(f.mutex);
        f.lastSpec = spec;
        f.lastOptions = options;
        // The gate is copied under the lock and waited on outside it. Waiting with the mutex held
        // would deadlock, because open() needs the same mutex to release the gate.
        gate = f.gate;
    }
    f.calls.fetch_add(1);
    f.entered.fetch_add(1);
    if (gate.valid()) gate.wait();
    // The mode is read after the wait, so what counts is its value when the gate opens.
    if (f.mode.load() == 2) throw std::runtime_error("boom");
    HS::Field::Solution s;
    if (f.mode.load() == 1) {
        s.error = "nope";
        return s;
    }
    s.ok = true;
    // The impedance is the width in micrometres: a 0.0002 m track answers 200 ohm.
    s.result.z0.value = spec.width * 1e6;
    s.result.z0.method_id = "field";
    s.result.eps_eff.value = 3;
    s.result.delay = 1e-8;
    if (HS::isCoupled(spec.structure)) {
        s.result.z0.value = 1; // replaced by the twin's
        // For a width of 150 um and a gap of 100 um this gives 2 * 150 + 100 = 400.
        s.result.zdiff.value = 2 * spec.width * 1e6 + spec.gap * 1e6;
        s.result.zodd.value = 40;
    }
    return s;
}

class HsRulesCache : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = detail::setFieldSolver(fakeSolve);
        // Cleared once the fake is in place, so that no result of another solver can answer a
        // lookup; TearDown clears again to keep the fake's figures from later tests.
        HS::Rules::clearImpedanceCache();
        Fake& f = fake();
        f.mode = 0;
        f.entered = 0;
        std::lock_guard<std::mutex> lock(f.mutex);
        f.gate = {};
    }
    void TearDown() override {
        // Lets go of a gate that a test left closed; without one, open() does nothing.
        open();
        detail::setFieldSolver(previous_);
        HS::Rules::clearImpedanceCache();
    }
    // Solves wait until open() is called.
    void close() {
        std::lock_guard<std::mutex> lock(fake().mutex);
        // A promise can be fulfilled a single time, so closing the gate needs a new one.
        gate_ = std::promise<void>();
        fake().gate = gate_.get_future().share();
    }
    void open() {
        std::lock_guard<std::mutex> lock(fake().mutex);
        // The validity check makes a second open() harmless: setting the promise again would
        // throw. Solves already waiting hold their own copy of the future, so dropping the gate
        // afterwards does not disturb them.
        if (fake().gate.valid()) gate_.set_value();
        fake().gate = {};
    }
    // Polls a count that runs from SetUp, not from the last close(), so n must include solves the
    // test made earlier.
    static void waitEntered(int n) {
        while (fake().entered.load() < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static LineSpec spec(double width, Structure s = Structure::Microstrip, double gap = 0) {
        LineSpec l;
        l.structure = s;
        l.width = width;
        l.gap = gap;
        l.h = 0.0001;
        return l;
    }

private:
    detail::FieldSolveFn previous_ = nullptr;
    std::promise<void> gate_;
};

TEST_F(HsRulesCache, EightThreadsShareOneSolve) {
    // Closed before the threads start, so the first solve cannot finish and be stored before the
    // others arrive.
    close();
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    std::vector<std::thread> threads;
    std::vector<LineResult> got(8);
    // Chars rather than bools: vector<bool> packs its elements into shared words, and threads
    // writing neighbouring elements would race.
    std::vector<char> ok(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { ok[t] = detail::fieldExact(spec(0.000201), got[t], nullptr); });
    waitEntered(1);
    // Gives the other seven threads time to join the held solve. One that comes later finds the
    // stored result, so the count of one solve holds either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    open();
    for (std::thread& t : threads) t.join();
    const HS::Rules::FieldStats after = HS::Rules::fieldStats();
    EXPECT_EQ(after.solves - before.solves, 1u);
    for (int t = 0; t < 8; ++t) {
        EXPECT_TRUE(ok[t]);
        EXPECT_EQ(got[t].z0.value, 201);
    }
    EXPECT_EQ(fake().lastOptions.meshes, 3);
    EXPECT_EQ(fake().lastOptions.tolerance, 1e-10);
    EXPECT_EQ(fake().lastOptions.maxIterations, 20000);
    EXPECT_EQ(fake().lastOptions.cancel, nullptr);
    // A single line is solved with the companion on; the pair below, which gets its single-line
    // figures from a twin, is solved with it off.
    EXPECT_TRUE(fake().lastOptions.companion);
}

// At four digits 123.44 um and 123.41 um both become 123.4 um and share one entry. The solver gets
// the rounded width too, so the stored result does not depend on which caller came first.
TEST_F(HsRulesCache, KeysRoundAndTheSolveSeesTheRoundedSpec) {
    LineResult a, b;
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    ASSERT_TRUE(detail::fieldExact(spec(0.00012344), a, nullptr));
    EXPECT_EQ(fake().lastSpec.width, 123.4 / 1e6);
    ASSERT_TRUE(detail::fieldExact(spec(0.00012341), b, nullptr));
    const HS::Rules::FieldStats after = HS::Rules::fieldStats();
    EXPECT_EQ(after.solves - before.solves, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);
    EXPECT_EQ(a.z0.value, b.z0.value);
}

// The single line is solved first, so the pair costs one solve for itself and one hit for its
// twin. Its z0 of 150 comes from that twin, in place of the 1 the fake returns for a pair.
TEST_F(HsRulesCache, CoupledSolvesTakeTheirTwin) {
    LineResult single, pair;
    ASSERT_TRUE(detail::fieldExact(spec(0.00015), single, nullptr));
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    ASSERT_TRUE(detail::fieldExact(spec(0.00015, Structure::CoupledMicrostrip, 0.0001), pair, nullptr));
    const HS::Rules::FieldStats after = HS::Rules::fieldStats();
    EXPECT_EQ(after.solves - before.solves, 1u);
    EXPECT_EQ(after.hits - before.hits, 1u);
    EXPECT_FALSE(fake().lastOptions.companion);
    EXPECT_EQ(pair.z0.value, 150);
    EXPECT_EQ(pair.zdiff.value, 400);
    EXPECT_EQ(pair.zodd.value, 40);

    // A cold stripline pair solves itself and its stripline twin.
    const HS::Rules::FieldStats cold = HS::Rules::fieldStats();
    ASSERT_TRUE(detail::fieldExact(spec(0.00016, Structure::CoupledStripline, 0.0001), pair, nullptr));
    EXPECT_EQ(HS::Rules::fieldStats().solves - cold.solves, 2u);
    // The twin is solved after the pair, as a plain stripline. Its gap is zeroed, which gives it
    // the cross-section of an ordinary single line.
    EXPECT_EQ(fake().lastSpec.structure, Structure::Stripline);
    EXPECT_EQ(fake().lastSpec.gap, 0);
}

// The cache accepts 2049 entries. The next new result finds it over its limit, empties it and is
// then stored alone, leaving a size of 1.
TEST_F(HsRulesCache, TheStoreAfterFullEmptiesIt) {
    LineResult r;
    // Widths 100.0 um to 304.8 um: distinct at four digits.
    for (int i = 0; i < 2049; ++i) ASSERT_TRUE(detail::fieldExact(spec((100 + 0.1 * i) / 1e6), r, nullptr));
    EXPECT_EQ(detail::fieldCacheSize(), 2049u);
    // 900 um lies outside the range of the loop, so this is a new key and not a hit.
    ASSERT_TRUE(detail::fieldExact(spec(0.0009), r, nullptr));
    EXPECT_EQ(detail::fieldCacheSize(), 1u);
}

TEST_F(HsRulesCache, ClearDuringASolveKeepsItsResult) {
    close();
    LineResult r;
    std::thread t([&] { detail::fieldExact(spec(0.00031), r, nullptr); });
    waitEntered(1);
    // Clears while the solve is held at the gate. The running solve must still reach its caller
    // and be stored afterwards, which the size of 1 confirms.
    HS::Rules::clearImpedanceCache();
    open();
    t.join();
    EXPECT_EQ(detail::fieldCacheSize(), 1u);
    EXPECT_EQ(r.z0.value, 310);
}

TEST_F(HsRulesCache, FailuresAndThrowsAreNeverStored) {
    fake().mode = 1;
    LineResult r;
    std::string error;
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    EXPECT_FALSE(detail::fieldExact(spec(0.00041), r, &error));
    EXPECT_EQ(error, "nope");
    // The same spec is solved again because the failure was not kept, hence two solves. A null
    // error pointer is accepted.
    EXPECT_FALSE(detail::fieldExact(spec(0.00041), r, nullptr));
    EXPECT_EQ(HS::Rules::fieldStats().solves - before.solves, 2u);
    EXPECT_EQ(detail::fieldCacheSize(), 0u);

    // A throw fails the solver's caller and every waiter alike.
    fake().mode = 2;
    close();
    std::vector<std::string> errors(4);
    // Starts at 1, so the zeros checked below must have been written by the calls.
    std::vector<char> ok(4, 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            LineResult x;
            ok[t] = detail::fieldExact(spec(0.00042), x, &errors[t]);
        });
    waitEntered(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    open();
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_FALSE(ok[t]);
        // A thrown exception is turned into an error text with a prefix, whereas the "nope"
        // returned by the solver came through unchanged.
        EXPECT_EQ(errors[t], "the field solve failed: boom");
    }
    EXPECT_EQ(detail::fieldCacheSize(), 0u);

    // impedance falls back to the closed form and says why.
    bool used = true;
    // The fake still throws here. The caller gets the closed-form figure, used turns false, and
    // the reason is added as the last note.
    const LineResult closed = HS::Rules::impedance(spec(0.00042), HS::Rules::Solver::Field, &used);
    EXPECT_FALSE(used);
    EXPECT_EQ(closed.z0.value, HS::analyze(spec(0.00042)).z0.value);
    EXPECT_EQ(closed.notes.back(), "field solver failed (the field solve failed: boom): closed form used");
}

TEST_F(HsRulesCache, ImpedanceBySolver) {
    bool used = true;
    const LineResult c = HS::Rules::impedance(spec(0.0002), HS::Rules::Solver::ClosedForm, &used);
    EXPECT_FALSE(used);
    EXPECT_EQ(c.z0.value, HS::analyze(spec(0.0002)).z0.value);
    const LineResult f = HS::Rules::impedance(spec(0.0002), HS::Rules::Solver::Field, &used);
    EXPECT_TRUE(used);
    EXPECT_EQ(f.z0.value, 200);
    // A cross-section the closed form refuses is never field-solved.
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    const LineResult bad = HS::Rules::impedance(spec(-1), HS::Rules::Solver::Field, &used);
    EXPECT_EQ(HS::Rules::fieldStats().solves, before.solves);
    EXPECT_FALSE(bad.z0.ok());
    // Auto keeps a closed form that is in its domain and certain enough.
    const LineResult plain = HS::analyze(spec(0.0002));
    const LineResult a = HS::Rules::impedance(spec(0.0002), HS::Rules::Solver::Auto, &used);
    // The field solver is used when the closed form is outside its domain or its uncertainty
    // exceeds 3 %; the expectation is computed from the closed form itself, so it holds whichever
    // way that falls.
    EXPECT_EQ(used, !plain.primary().in_domain || plain.primary().uncertainty > 0.03);
}

TEST_F(HsRulesCache, NearSnapsAndScales) {
    EXPECT_EQ(detail::snap(0.0002, 0), 0.0002);
    // Zero passes through unchanged, since it has no logarithm to round.
    EXPECT_EQ(detail::snap(0, 0.02), 0);
    // The grid is made of powers of 1.02, so its steps are equal in proportion. 0.203 mm lies
    // nearest to power -429, about 0.2044 mm.
    EXPECT_NEAR(detail::snap(0.000203, 0.02), std::pow(1.02, std::round(std::log(0.000203) / std::log(1.02))), 1e-18);

    // Unsnapped: the field result itself.
    const LineResult same = HS::Rules::fieldNear(spec(0.000123), 0, 0);
    EXPECT_DOUBLE_EQ(same.z0.value, 123);
    EXPECT_TRUE(same.z0.assumptions.empty());

    const LineSpec s = spec(0.000203);
    const double w = detail::snap(0.000203, 0.02);
    const LineResult r = HS::Rules::fieldNear(s, 0.02, 0.04);
    const LineResult closed = HS::analyze(s);
    LineSpec at = s;
    // Just the width moves to the grid here; the height stays as given.
    at.width = w;
    const LineResult closedNear = HS::analyze(at);
    const LineResult field = [&] {
        LineResult x;
        detail::fieldExact(at, x, nullptr);
        return x;
    }();
    // The field figure at the grid point is multiplied by the ratio of the closed form at the true
    // width to the closed form at the grid width. The shift adds 0.002 to the uncertainty.
    EXPECT_DOUBLE_EQ(r.z0.value, field.z0.value * closed.z0.value / closedNear.z0.value);
    EXPECT_DOUBLE_EQ(r.z0.uncertainty, field.z0.uncertainty + 0.002);
    const std::string note = "field solve at w " + HS::fixed(w * 1000, 4) +
                             " mm (the nearest point of a 2 % / 4 % grid), scaled to this cross-section by the closed "
                             "form's change";
    EXPECT_EQ(r.notes.back(), note);
    EXPECT_EQ(r.z0.assumptions.back(), note);
}

TEST_F(HsRulesCache, WarmUp) {
    const HS::Rules::FieldStats before = HS::Rules::fieldStats();
    HS::Rules::warmFieldNear({}, 0.02, 0.04);
    EXPECT_EQ(HS::Rules::fieldStats().warmed, before.warmed);
    // Five specs fall on three grid points: 0.2 mm, its repeat and 0.20001 mm share one, so there
    // are three solves and three entries.
    HS::Rules::warmFieldNear({spec(0.0002), spec(0.0002), spec(0.00020001), spec(0.0003), spec(0.0004)}, 0.02, 0.04);
    const HS::Rules::FieldStats after = HS::Rules::fieldStats();
    EXPECT_EQ(after.warmed - before.warmed, 3u);
    EXPECT_EQ(after.solves - before.solves, 3u);
    EXPECT_EQ(detail::fieldCacheSize(), 3u);
}

} // namespace

// The check run's field path and the solver the calculator calls judge one covered pair alike:
// its single-line figures are those of the covered line, not of a bare microstrip.
TEST(HsRulesField, CoveredPairSingleLineMatchesTheSolver) {
    HS::Rules::clearImpedanceCache();
    LineSpec pair;
    pair.structure = Structure::CoupledMicrostrip;
    pair.width = 0.2e-3;
    pair.gap = 0.2e-3;
    pair.h = 0.2e-3;
    pair.h2 = 0.1e-3;
    pair.thickness = 0.035e-3;
    HS::Field::Options o;
    // Asks the solver for the single-line figures along with the pair's. The cached path takes
    // them from a separately solved twin, which must keep the cover h2 for the exact comparisons
    // below to hold.
    o.companion = true;
    const HS::Field::Solution direct = HS::Field::solve(pair, o);
    ASSERT_TRUE(direct.ok) << direct.error;
    bool used = false;
    const LineResult rules = HS::Rules::impedance(pair, HS::Rules::Solver::Field, &used);
    ASSERT_TRUE(used);
    std::printf("covered pair: solver z0 %.3f eps %.3f zdiff %.3f; check run z0 %.3f eps %.3f zdiff %.3f\n",
                direct.result.z0.value, direct.result.eps_eff.value, direct.result.zdiff.value, rules.z0.value,
                rules.eps_eff.value, rules.zdiff.value);
    EXPECT_EQ(rules.z0.value, direct.result.z0.value);
    EXPECT_EQ(rules.eps_eff.value, direct.result.eps_eff.value);
    EXPECT_EQ(rules.delay, direct.result.delay);
    EXPECT_EQ(rules.zdiff.value, direct.result.zdiff.value);
    // Fixed figures catch a drift that moves both paths together, which comparing them with each
    // other would miss.
    EXPECT_NEAR(rules.z0.value, 58.90, 0.01);
    EXPECT_NEAR(rules.eps_eff.value, 3.79, 0.01);
    HS::Rules::clearImpedanceCache();
}
