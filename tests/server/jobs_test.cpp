/*
 * Exercises Jobs, which runs one job at a time on its own thread and keeps a record of it for
 * later status calls. A test starts a job, gets an id such as "j1", waits or joins, then reads the
 * outcome from the record. Gate holds a job open, so that states seen during the run do not depend
 * on timing. Failure, record limits and destruction during a run are covered as well.
 */
#include "server/jobs.h"
#include "server/jobs_detail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <system_error>
#include <thread>

using BvMcp::Jobs;
using namespace std::chrono_literals;

namespace {

// A job that runs until released.
struct Gate {
    std::promise<void> open;
    // Initialised from open, so it must stay declared after it. A shared_future can be copied,
    // which std::function requires of whatever the job captures.
    std::shared_future<void> opened = open.get_future().share();

    std::function<Jobs::Outcome()> work(std::string text = "done") {
        // The job captures this copy and not the Gate, so it does not depend on the Gate staying
        // alive.
        auto f = opened;
        return [f, text] {
            f.wait();
            return Jobs::Outcome{text, {{"k", 1}}, false};
        };
    }
    // May be called once per Gate; a second set_value would throw.
    void release() { open.set_value(); }
};

Jobs::Outcome quick(std::string text) { return Jobs::Outcome{std::move(text), nullptr, false}; }

} // namespace

TEST(Jobs, NumberingAndRefusalWhileRunning) {
    Jobs jobs;
    Gate gate;
    EXPECT_EQ(jobs.start("place", gate.work()), "j1");
    EXPECT_TRUE(jobs.running());
    // A start during a run is refused with an empty id and uses up no number, so the next accepted
    // job below is j2.
    EXPECT_EQ(jobs.start("route", [] { return quick("x"); }), "");
    EXPECT_EQ(jobs.status("").name, "place");  // the refused start left no trace
    gate.release();
    ASSERT_TRUE(jobs.wait("j1", 10000));
    EXPECT_FALSE(jobs.running());

    Jobs::Status s = jobs.status("j1");
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.id, "j1");
    EXPECT_EQ(s.text, "done");
    EXPECT_EQ(s.structured, nlohmann::json({{"k", 1}}));
    EXPECT_FALSE(s.isError);

    EXPECT_EQ(jobs.start("route", [] { return quick("r"); }), "j2");
    jobs.join();
    // An empty id stands for the newest job.
    EXPECT_EQ(jobs.status("").id, "j2");
    EXPECT_EQ(jobs.status("").text, "r");
}

TEST(Jobs, KeepsTheEightNewestRecords) {
    Jobs jobs;
    for (int n = 1; n <= 9; ++n) {
        ASSERT_EQ(jobs.start("t", [n] { return quick(std::to_string(n)); }), "j" + std::to_string(n));
        // Each job must end before the next start, which would otherwise be refused.
        ASSERT_TRUE(jobs.wait("", 10000));
    }
    // Nine jobs with eight kept drops exactly the oldest, j1.
    EXPECT_FALSE(jobs.status("j1").found);
    EXPECT_TRUE(jobs.wait("j1", 1000));  // unknown ids count as ended
    for (int n = 2; n <= 9; ++n) {
        Jobs::Status s = jobs.status("j" + std::to_string(n));
        EXPECT_TRUE(s.found) << n;
        EXPECT_EQ(s.text, std::to_string(n));
    }
    EXPECT_FALSE(jobs.status("J9").found);
    EXPECT_FALSE(jobs.status("j10").found);
}

TEST(Jobs, NoJobAtAll) {
    Jobs jobs;
    EXPECT_FALSE(jobs.status("").found);
    EXPECT_FALSE(jobs.running());
    EXPECT_TRUE(jobs.wait("", 100000));  // returns at once
    jobs.join();
}

TEST(Jobs, WaitTiming) {
    Jobs jobs;
    Gate gate;
    jobs.start("slow", gate.work());
    EXPECT_FALSE(jobs.wait("j1", 0));
    // Zero and negative timeouts just report the current state, here still running.
    EXPECT_FALSE(jobs.wait("j1", -5));
    EXPECT_FALSE(jobs.wait("j1", 20));  // times out while the job is held

    // A job that ends after about 50 ms is seen to end within a generous wait.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        gate.release();
    });
    EXPECT_TRUE(jobs.wait("j1", 60000));
    EXPECT_FALSE(jobs.status("j1").running);
    // Needed before the locals go: the thread uses gate by reference, and destroying an unjoined
    // std::thread ends the program.
    releaser.join();
}

TEST(Jobs, SecondsGrowWhileRunningAndStayAfter) {
    Jobs jobs;
    Gate gate;
    jobs.start("slow", gate.work());
    const double a = jobs.status("j1").seconds;
    std::this_thread::sleep_for(5ms);
    const double b = jobs.status("j1").seconds;
    EXPECT_GT(b, a);
    EXPECT_EQ(jobs.status("j1").text, "");  // the default outcome until the end
    gate.release();
    jobs.join();
    const double c = jobs.status("j1").seconds;
    EXPECT_GE(c, b);
    std::this_thread::sleep_for(5ms);
    // Exact equality is intended: the duration is fixed once the job ends, not measured again on
    // each call.
    EXPECT_EQ(jobs.status("j1").seconds, c);
}

TEST(Jobs, ExceptionsBecomeFailedOutcomes) {
    Jobs jobs;
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit the job's signature.
    jobs.start("a", []() -> Jobs::Outcome { throw std::runtime_error("boom"); });
    jobs.join();
    Jobs::Status s = jobs.status("j1");
    EXPECT_EQ(s.text, "the tool failed: boom");
    EXPECT_TRUE(s.isError);
    EXPECT_TRUE(s.structured.is_null());

    // An int is not a std::exception and has no message, so the general text is used.
    jobs.start("b", []() -> Jobs::Outcome { throw 7; });
    jobs.join();
    s = jobs.status("j2");
    EXPECT_EQ(s.text, "the tool failed for an unknown reason.");
    EXPECT_TRUE(s.isError);
}

TEST(Jobs, DestructionWaitsForTheRunningJob) {
    // Declared outside the block so that it outlives jobs, and atomic because the job's thread
    // writes it.
    std::atomic<bool> ended{false};
    {
        Jobs jobs;
        jobs.start("slow", [&] {
            std::this_thread::sleep_for(30ms);
            ended = true;
            return quick("x");
        });
    }
    EXPECT_TRUE(ended);
}

TEST(Jobs, FailedThreadStartFinishesTheRecord) {
    Jobs jobs;
    // Replaces the thread starter with one that fails as an exhausted system would. The
    // replacement stays in force until it is reset with nullptr below, so the reset must come
    // before the next real start.
    BvMcp::detail::setThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "thread constructor failed");
    });
    // The caller gets the exception, yet a finished, failed record j1 remains. Left marked as
    // running, it would block later starts and waits.
    EXPECT_THROW(jobs.start("place", [] { return quick("never"); }), std::system_error);
    BvMcp::detail::setThreadStarter(nullptr);

    EXPECT_FALSE(jobs.running());
    Jobs::Status s = jobs.status("j1");
    EXPECT_TRUE(s.found);
    EXPECT_FALSE(s.running);
    EXPECT_TRUE(s.isError);
    EXPECT_NE(s.text.find("the tool failed"), std::string::npos);
    EXPECT_TRUE(jobs.wait("j1", 1000));

    // The next start is not refused.
    EXPECT_EQ(jobs.start("place", [] { return quick("ran"); }), "j2");
    jobs.join();
    EXPECT_EQ(jobs.status("j2").text, "ran");
}
