/*
 * Checks the records of a check run: the defaults of a result, the tallies and lookup over a run,
 * when a run is stale for a design revision, how a result gets its category, and the millisecond
 * clock.
 */
#include "hs/checks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace {

HS::CheckResult result(const std::string& id, HS::Status status, const std::string& title = "") {
    HS::CheckResult r;
    r.id = id;
    r.status = status;
    r.title = title;
    return r;
}

TEST(HsChecks, DefaultResult) {
    HS::CheckResult r;
    EXPECT_EQ(r.status, HS::Status::NotRun);
    // NaN stands for a value that hasn't been measured. It is unequal even to itself, so it needs
    // isnan and not a comparison.
    EXPECT_TRUE(std::isnan(r.value));
    EXPECT_TRUE(r.hard);
    EXPECT_FALSE(r.located);
    EXPECT_EQ(r.layer, -1);
    EXPECT_EQ(r.type, HS::ConstraintType::Z0);
    EXPECT_EQ(r.basis, HS::Basis::Design);
    EXPECT_EQ(r.timestamp, 0);
}

TEST(HsChecks, CountsStaleAndFind) {
    HS::CheckRun run;
    EXPECT_TRUE(run.counts().empty());
    EXPECT_EQ(run.find("x"), nullptr);
    run.results = {result("a", HS::Status::Pass, "first"), result("b", HS::Status::NotRun),
                   result("a", HS::Status::Pass, "second")};
    // Results that share an id are counted separately, and a status that doesn't occur has no
    // entry.
    EXPECT_EQ(run.counts(), (std::map<HS::Status, int>{{HS::Status::Pass, 2}, {HS::Status::NotRun, 1}}));
    ASSERT_NE(run.find("a"), nullptr);
    EXPECT_EQ(run.find("a")->title, "first");
    EXPECT_EQ(run.find("A"), nullptr);

    // A run with no revision recorded isn't called stale. Once one is set, the text must match
    // exactly, so an empty or longer revision is stale.
    for (const char* any : {"", "r-000000000001"}) EXPECT_FALSE(run.staleFor(any));
    run.designRevision = "r-000000000001";
    EXPECT_FALSE(run.staleFor("r-000000000001"));
    EXPECT_TRUE(run.staleFor("r-000000000002"));
    EXPECT_TRUE(run.staleFor(""));
    EXPECT_TRUE(run.staleFor("r-0000000000010"));
}

TEST(HsChecks, Categories) {
    using T = HS::ConstraintType;
    using C = HS::Category;
    HS::CheckResult r;
    for (T t : HS::allConstraintTypes()) {
        r.type = t;
        // Signal integrity is the fallback, so a new type that belongs to another category has to
        // be added to one of the lists below.
        C expected = C::SignalIntegrity;
        if (t == T::ReturnPath || t == T::PlaneEdge || t == T::ReturnVia || t == T::Emission)
            expected = C::ReturnPathAndEmi;
        if (t == T::PdnImpedance || t == T::CurrentCapacity || t == T::Decoupling) expected = C::PowerIntegrity;
        EXPECT_EQ(HS::categoryOf(r), expected) << HS::constraintTypeId(t);
    }
    r.type = static_cast<T>(33);
    EXPECT_EQ(HS::categoryOf(r), C::SignalIntegrity);
    r.type = T::Emission;
    r.family = "compliance:usb0";
    // The prefix "compliance:" in the family outranks the type; Emission by itself would give
    // return path and EMI.
    EXPECT_EQ(HS::categoryOf(r), C::InterfaceCompliance);
    r.family = "compliance:";
    EXPECT_EQ(HS::categoryOf(r), C::InterfaceCompliance);
    for (const char* other : {"noise", "Compliance:x", "xcompliance:", "compliance"}) {
        r.family = other;
        EXPECT_EQ(HS::categoryOf(r), C::ReturnPathAndEmi) << other;
    }
    r.type = T::Delay;
    r.family = "";
    EXPECT_EQ(HS::categoryOf(r), C::SignalIntegrity);

    EXPECT_EQ(HS::categoryName(C::SignalIntegrity), "Signal integrity");
    EXPECT_EQ(HS::categoryName(C::ReturnPathAndEmi), "Return path & EMI");
    EXPECT_EQ(HS::categoryName(C::PowerIntegrity), "Power integrity");
    EXPECT_EQ(HS::categoryName(C::InterfaceCompliance), "Interface compliance");
    EXPECT_EQ(HS::categoryName(static_cast<C>(4)), "");
}

TEST(HsChecks, NowIsWallClockMilliseconds) {
    using namespace std::chrono;
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // The call sits between two readings of the same clock in the same unit, so no tolerance is
    // needed and equal values pass.
    const std::int64_t now = HS::nowMs();
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

} // namespace
