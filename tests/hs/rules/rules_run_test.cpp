/*
 * Exercises a whole rule run from design to sorted results, together with its progress, cancel and
 * failure handling. run expands the constraints into assignments, judges them on one or more
 * threads, reports through the progress callback, and returns results ordered by status and then
 * by assignment. The tests require the same output for each thread count tried, and a usable
 * partial run when the callback cancels or throws. markStale is applied afterwards, to a finished
 * run whose design has changed.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/json/json.h"
#include "hs/revision.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using HS::ConstraintType;
using HS::ScopeKind;
using BvTest::hsConstraint;
using BvTest::hsStraightNet;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(HsRulesRun, SolverIds) {
    EXPECT_STREQ(HS::Rules::solverId(HS::Rules::Solver::ClosedForm), "closed_form");
    EXPECT_STREQ(HS::Rules::solverId(HS::Rules::Solver::Field), "field");
    // A value outside the enum falls back to "auto".
    EXPECT_STREQ(HS::Rules::solverId(static_cast<HS::Rules::Solver>(7)), "auto");
    HS::Rules::Solver s = HS::Rules::Solver::ClosedForm;
    // Matching is case-sensitive, and a failed lookup leaves the output argument untouched.
    EXPECT_FALSE(HS::Rules::solverFromId("Field", s));
    EXPECT_EQ(s, HS::Rules::Solver::ClosedForm);
    EXPECT_TRUE(HS::Rules::solverFromId("auto", s));
    EXPECT_EQ(s, HS::Rules::Solver::Auto);
}

TEST(HsRulesRun, EmptyDesign) {
    HS::Design d; // no stack-up, no nets: only board defaults, which judge nothing
    std::vector<std::pair<float, std::string>> calls;
    HS::Rules::Options o;
    o.progress = [&](float f, const std::string& t) { calls.push_back({f, t}); };
    const HS::CheckRun run = HS::Rules::run(d, o);
    EXPECT_TRUE(run.results.empty());
    EXPECT_EQ(run.designRevision, HS::revisionOf(d));
    EXPECT_EQ(run.engineVersion, "bv-hs 0.1.0");
    // With no timestamp_ms given, run takes the current time. The bound is large enough to catch a
    // value in seconds instead of milliseconds.
    EXPECT_GT(run.timestamp, 1700000000000);
    EXPECT_TRUE(run.complete);
    // Even a run with nothing to judge makes the closing call at 1.0, so a host can rely on it to
    // finish its display.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 1.0f);
    EXPECT_EQ(calls[0].second, "done");
}

// 100 nets, each judged by its own length constraint and nothing else.
HS::Design hundredNets() {
    HS::Design d = BvTest::hsDesign();
    for (int i = 0; i < 100; ++i) {
        const std::string name = "N" + std::to_string(i);
        d.nets.push_back(hsStraightNet(name, "", 0, 0.001 * (i + 1)));
        HS::Constraint c = hsConstraint(ConstraintType::Length, ScopeKind::Net, name, "m", kNaN, 0.05, i % 2 == 0);
        d.constraints.push_back(c);
    }
    return d;
}

TEST(HsRulesRun, SingleThreadProgressIdsAndOrder) {
    const HS::Design d = hundredNets();
    std::vector<std::pair<float, std::string>> calls;
    const std::thread::id caller = std::this_thread::get_id();
    bool foreign = false;
    HS::Rules::Options o;
    // One thread makes the sequence of progress calls predictable, so their texts and fractions
    // can be checked by index.
    o.threads = 1;
    o.timestamp_ms = 1234;
    o.progress = [&](float f, const std::string& t) {
        // Remembers whether any call came from another thread; the callback has to run on the
        // thread that called run.
        foreign = foreign || std::this_thread::get_id() != caller;
        calls.push_back({f, t});
    };
    const HS::CheckRun run = HS::Rules::run(d, o);
    EXPECT_FALSE(foreign);
    ASSERT_EQ(calls.size(), 101u);
    EXPECT_EQ(calls[0].first, 0.0f);
    EXPECT_EQ(calls[0].second, "Length <= 50.000 mm on net N0 [net:N0]");
    // The fraction counts assignments finished before this one: 1 of 100 for the second call. The
    // last assignment is announced at 0.99, and 1.0 is kept for "done".
    EXPECT_EQ(calls[1].first, 0.01f);
    EXPECT_EQ(calls[99].first, 0.99f);
    EXPECT_EQ(calls[100], (std::pair<float, std::string>{1.0f, "done"}));
    ASSERT_EQ(run.results.size(), 100u);
    EXPECT_EQ(run.timestamp, 1234);
    // Fails (even nets over 50 mm) first, then warnings, then passes, each in assignment order.
    EXPECT_EQ(run.results[0].id, "length@net:N50|net:N50");
    EXPECT_EQ(run.results[0].status, HS::Status::Fail);
    EXPECT_EQ(run.results[25].id, "length@net:N51|net:N51");
    EXPECT_EQ(run.results[25].status, HS::Status::Warning);
    EXPECT_EQ(run.results[50].id, "length@net:N0|net:N0");
    EXPECT_EQ(run.results[99].id, "length@net:N49|net:N49");
    for (const HS::CheckResult& r : run.results) {
        EXPECT_EQ(r.timestamp, 1234);
        EXPECT_EQ(r.engineVersion, "bv-hs 0.1.0");
        EXPECT_EQ(r.designRevision, run.designRevision);
    }
}

TEST(HsRulesRun, ProposedComplianceTitlesAndBadTypes) {
    HS::Design d = BvTest::hsDesign();
    d.nets = {hsStraightNet("DP", "", 0, 0.02), hsStraightNet("DN", "", 0, 0.02, 0.0002, 0.0003)};
    d.pairs = {{"DP", "DN", ""}};
    HS::Interface usb;
    usb.id = "usb0";
    usb.profile = "usb2-hs";
    // The interface refers to its pair by the joined name "DP / DN", the same text that appears in
    // the pair's object id.
    usb.pairs = {"DP / DN"};
    d.interfaces = {usb};
    HS::Constraint proposed = hsConstraint(ConstraintType::Length, ScopeKind::Class, "HS", "m", kNaN, 0.1);
    proposed.state = HS::Constraint::State::Proposed;
    proposed.source = "a guess";
    HS::Constraint odd = hsConstraint(ConstraintType::Length, ScopeKind::Net, "DP", "m", kNaN, 0.1);
    // No valid type has this number. The id is set by hand so that the result can be found without
    // relying on a name for the type.
    odd.type = static_cast<ConstraintType>(25);
    odd.id = "odd";
    HS::Constraint orphan = hsConstraint(ConstraintType::Vias, ScopeKind::Net, "GONE", "count", kNaN, 1);
    HS::Interface ghost = usb;
    ghost.id = "ghost";
    HS::Constraint ghostVias = hsConstraint(ConstraintType::Vias, ScopeKind::Net, "DN", "count", kNaN, 0);
    // The family points to an interface that does not exist, so the title below must fall back to
    // the plain form without a profile name.
    ghostVias.family = "compliance:nowhere";
    d.constraints = {proposed, odd, orphan, ghostVias};
    HS::Rules::Options o;
    const HS::CheckRun run = HS::Rules::run(d, o);

    const HS::CheckResult* p = run.find("length@class:HS|class:HS");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, HS::Status::NotRun);
    // A proposed constraint is reported once for the class itself and is not spread over member
    // nets.
    EXPECT_EQ(p->objectIds, (std::vector<std::string>{"class:HS"}));
    EXPECT_EQ(p->message, "Proposed (a guess), not accepted yet: it is not checked until someone accepts it.");
    EXPECT_EQ(p->nextAction, "Accept it on the Constraints tab if it is right.");

    // No delay or zdiff constraint was added above; both results come from the interface's usb2-hs
    // profile.
    const HS::CheckResult* delay = run.find("delay@interface:usb0|net:DP");
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->title, "DP delay (USB 2.0 High-Speed)");
    EXPECT_EQ(delay->family, "compliance:usb0");
    const HS::CheckResult* vias = run.find("vias@net:DN|net:DN");
    ASSERT_TRUE(vias);
    EXPECT_EQ(vias->title, "DN via count");

    const HS::CheckResult* bad = run.find("odd|net:DP");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, HS::Status::Unknown);
    // A constraint on a net the design lacks produces no result at all, not an Unknown one.
    EXPECT_EQ(run.find("vias@net:GONE|net:GONE"), nullptr);
    const HS::CheckResult* zdiff = run.find("zdiff@interface:usb0|pair:DP / DN");
    ASSERT_TRUE(zdiff);
    EXPECT_EQ(zdiff->title, "DP / DN differential impedance (USB 2.0 High-Speed)");

    for (std::size_t i = 1; i < run.results.size(); ++i)
        EXPECT_LE(HS::statusRank(run.results[i - 1].status), HS::statusRank(run.results[i].status));
}

TEST(HsRulesRun, MarkStale) {
    HS::CheckRun run;
    run.designRevision = "r-000000000001";
    HS::CheckResult fail;
    fail.status = HS::Status::Fail;
    fail.message = "too long";
    HS::CheckResult notRun;
    notRun.status = HS::Status::NotRun;
    notRun.message = "proposed";
    run.results = {fail, notRun};
    // The revision matches, so nothing may change.
    HS::Rules::markStale(run, "r-000000000001");
    EXPECT_EQ(run.results[0].status, HS::Status::Fail);
    HS::Rules::markStale(run, "r-000000000002");
    // The second change must not wrap the message again: it stays "[was FAIL] too long" and does
    // not gain a "[was STALE]" in front.
    HS::Rules::markStale(run, "r-000000000003");
    EXPECT_EQ(run.results[0].status, HS::Status::Stale);
    EXPECT_EQ(run.results[0].message, "[was FAIL] too long");
    EXPECT_EQ(run.results[0].nextAction, "The design changed since this was computed: re-run the checks.");
    // A result that was never computed has no verdict to lose, so it keeps its status and message.
    EXPECT_EQ(run.results[1].status, HS::Status::NotRun);
    EXPECT_EQ(run.results[1].message, "proposed");
    // This run has no designRevision to compare with, so it is left alone.
    HS::CheckRun none;
    none.results = {fail};
    HS::Rules::markStale(none, "r-x");
    EXPECT_EQ(none.results[0].status, HS::Status::Fail);
}

// Turns a whole run into one string, so comparing two runs also covers the fields that are not
// checked one by one.
std::string textOf(const HS::CheckRun& run) { return HS::Json::dump(HS::Json::toJson(run)); }

TEST(HsRulesRun, ThreadCountsGiveIdenticalRuns) {
    const HS::Design d = BvTest::hsGeneratedBoard(120, 7);
    HS::Rules::Options o;
    // A fixed time is needed here, since the clock would otherwise make the texts of two runs
    // differ.
    o.timestamp_ms = 99;
    o.threads = 1;
    const HS::CheckRun one = HS::Rules::run(d, o);
    ASSERT_GT(one.results.size(), 300u);
    const std::string want = textOf(one);
    // Thread timing varies between runs, so a second round gives an ordering mistake another
    // chance to show.
    for (int repeat = 0; repeat < 2; ++repeat) {
        // 0 and 1000 are the extremes: both must be accepted and give the same output as one
        // thread.
        for (int threads : {2, 8, 32, 0, 1000}) {
            o.threads = threads;
            const HS::CheckRun r = HS::Rules::run(d, o);
            ASSERT_EQ(r.results.size(), one.results.size());
            for (std::size_t i = 0; i < r.results.size(); ++i) {
                ASSERT_EQ(r.results[i].id, one.results[i].id) << threads;
                // Bit for bit, NaN included.
                ASSERT_EQ(std::memcmp(&r.results[i].value, &one.results[i].value, sizeof(double)), 0) << threads;
            }
            EXPECT_EQ(textOf(r), want) << threads;
            EXPECT_TRUE(r.complete);
        }
    }
}

TEST(HsRulesRun, CancelFromTheCallback) {
    // Large enough that the workers are still busy at the first progress call.
    const HS::Design d = BvTest::hsGeneratedBoard(1500, 3);
    // The number of assignments serves as the size of a full run; fewer results than this prove
    // that the run stopped early.
    const std::size_t all = HS::Rules::assignments(d, {}).size();
    for (int threads : {1, 4}) {
        std::atomic<bool> cancel{false};
        HS::Rules::Options o;
        o.threads = threads;
        o.cancel = &cancel;
        int calls = 0;
        float last = -1;
        o.progress = [&](float f, const std::string&) {
            // With one thread the third call cancels after some work has been done. With four, the
            // first call must do it, because the workers run ahead of the callback and later calls
            // may come too late.
            if (++calls == (threads == 1 ? 3 : 1)) cancel.store(true);
            last = f;
        };
        const HS::CheckRun run = HS::Rules::run(d, o);
        EXPECT_FALSE(run.complete) << threads;
        EXPECT_LT(run.results.size(), all) << threads;
        // A cancelled run still makes the closing call at 1.0, so only complete tells it apart
        // from a finished one.
        EXPECT_EQ(last, 1.0f);
        // The partial results are sorted by status just like those of a full run.
        for (std::size_t i = 1; i < run.results.size(); ++i)
            EXPECT_LE(HS::statusRank(run.results[i - 1].status), HS::statusRank(run.results[i].status));
    }
}

} // namespace

namespace {

TEST(HsRulesRun, ThrowingCallbackStopsTheRun) {
    // Large enough that the workers are still busy at the first progress call.
    const HS::Design d = BvTest::hsGeneratedBoard(1500, 3);
    const std::size_t all = HS::Rules::assignments(d, {}).size();
    struct Case {
        int threads;
        int throwAt;   // the call that throws
        bool standard; // a std::exception with a message, else an int
        std::string failure;
    };
    for (const Case& k :
         std::vector<Case>{{1, 3, true, "host gone"}, {4, 1, false, "an exception of unknown type"}}) {
        HS::Rules::Options o;
        o.threads = k.threads;
        int calls = 0;
        o.progress = [&](float, const std::string&) {
            ++calls;
            if (calls < k.throwAt) return;
            if (k.standard) throw std::runtime_error("host gone");
            throw 7;
        };
        // Declared outside the assertion because the macro runs its statement in an inner scope,
        // and the result is needed afterwards.
        HS::CheckRun run;
        // The callback's exception must not leave run; it comes back as the failure text.
        ASSERT_NO_THROW(run = HS::Rules::run(d, o)) << k.threads;
        // No further call follows the one that threw, not even the closing call that a cancelled
        // run still makes.
        EXPECT_EQ(calls, k.throwAt) << k.threads;
        // A std::exception passes on its own message, while any other thrown type, such as the int
        // here, gets a fixed text.
        EXPECT_EQ(run.failure, k.failure);
        EXPECT_FALSE(run.complete) << k.threads;
        EXPECT_LT(run.results.size(), all) << k.threads;
    }
}

} // namespace
