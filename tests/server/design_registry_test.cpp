// Registry tools through the host: list_design_tools, call_tool with its long-tool jobs and
// job_status; waits run on a virtual clock.

#include "server/design_tools.h"
#include "server/design_tools_detail.h"
#include "server/jobs_detail.h"
#include "tests/server/scripted_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <system_error>

namespace {

using nlohmann::json;
using BvTest::ScriptedHost;

// A virtual clock for job waits: each wait advances it by its slice; the job's tool is let go
// when the clock reaches `doneAtMs`.
struct VirtualClock {
    // The milliseconds asked for by each wait, in order. Tests compare this list to see how a wait
    // was cut up.
    std::vector<int> slices;
    long long nowMs = 0;
    long long doneAtMs = -1;  // -1: never
    // Holds the long tool back. longTool puts it here and virtualWait opens it.
    std::shared_ptr<BvTest::Gate> gate;
};
// virtualWait is a free function without a context argument, so it finds the running test's clock
// through this pointer. It is valid between SetUp and TearDown.
VirtualClock* clock_ = nullptr;

// Stands in for the real wait. With doneAtMs 18000, a first slice of 15000 falls short, so the
// clock moves to 15000 and the job is still running. A second slice of 5000 would reach 20000, so
// the clock stops at 18000 and the gate opens.
bool virtualWait(BvMcp::Jobs& jobs, const std::string& id, int ms) {
    clock_->slices.push_back(ms);
    if (clock_->doneAtMs >= 0 && clock_->nowMs + ms >= clock_->doneAtMs) {
        clock_->nowMs = clock_->doneAtMs;
        clock_->gate->open();
        // Real time, unlike the slices: once the gate is open the job thread still needs a moment
        // to finish, and 20 seconds is the most it gets.
        return jobs.wait(id, 20000);
    }
    clock_->nowMs += ms;
    // A zero timeout reports the job's present state without spending real time.
    return jobs.wait(id, 0);
}

class Registry : public ::testing::Test {
protected:
    VirtualClock clock;
    ScriptedHost host;
    std::vector<std::string> progress;
    void SetUp() override {
        // Must happen before a test makes a call that waits, since virtualWait dereferences the
        // pointer unchecked.
        clock_ = &clock;
        BvMcp::detail::setJobWait(&virtualWait);
    }
    void TearDown() override {
        // TearDown runs while the members still exist, so the process-wide hook is taken out
        // before the clock it uses is destroyed.
        clock.gate = nullptr;
        BvMcp::detail::setJobWait(nullptr);
        clock_ = nullptr;
    }
    // A long tool that finishes at `doneAtMs` on the virtual clock.
    void longTool(const std::string& name, long long doneAtMs, const std::string& answer) {
        // The gate and the answer must use the same key, or the tool would answer without being
        // held. A doneAtMs of 0 lets the first wait finish the job, whatever its length.
        clock.gate = host.block("callTool:" + name);
        clock.doneAtMs = doneAtMs;
        host.set("callTool:" + name, answer);
    }
    BvMcp::Result call(const std::string& tool, const json& args, bool withProgress = true) {
        BvMcp::detail::ProgressFn p;
        // Left empty when withProgress is false, which is how a caller without progress reporting
        // looks to callTool.
        if (withProgress) p = [this](const std::string& t) { progress.push_back(t); };
        return BvMcp::callTool(host, tool, args, 1800000, p);
    }
};

TEST_F(Registry, ShortToolRunsAtOnceShapedWithItsStructuredResult) {
    host.set("callTool:get_board", "REFUSED — no board");
    // Queued, not set, so the structured result is there for one call and gone for the next.
    host.queue("structured:get_board", {json{{"k", 1}}});
    // The arguments are an array here. The host must still receive an object, so they arrive as
    // {}.
    BvMcp::Result r = call("call_tool", {{"name", "get_board"}, {"arguments", json::array({1})}});
    EXPECT_EQ(r.text, "REFUSED — no board");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.structured, json({{"k", 1}}));
    EXPECT_EQ(host.callsOf("callTool")[0].args.dump(), R"({"args":{},"name":"get_board"})");

    // Holds "error:" in the middle. The text is judged by how it begins, so this is a normal
    // answer.
    host.set("callTool:get_board", "all fine, no error: at all");
    r = call("call_tool", {{"name", "get_board"}, {"arguments", {{"a", 2}}}});
    EXPECT_FALSE(r.isError);
    EXPECT_TRUE(r.structured.is_null()) << "taken once";
    EXPECT_EQ(host.callsOf("callTool")[1].args["args"], json({{"a", 2}}));

    r = call("call_tool", {{"arguments", json::object()}});
    EXPECT_EQ(r.text, "`name` is required.");
    EXPECT_TRUE(r.isError);
    // Covers the three calls above: a short tool is answered without going through the job wait.
    EXPECT_TRUE(clock.slices.empty());
}

TEST_F(Registry, LongToolWaitsInSlicesWithProgress) {
    struct Case {
        json waitS;  // null: not given
        long long doneAtMs;
        std::vector<int> slices;
        // A note is sent between two slices, so there is one fewer than there are slices: four
        // slices give three notes, a single slice gives none.
        std::size_t notes;
        bool finished;
    };
    // Without wait_s the wait is 20 s, cut into 15 and 5. Larger values are capped at 50 s, so 120
    // and 1e300 both give 15, 15, 15 and 5. Negative values become 0, which still makes one wait
    // of 0 ms. Fractions are cut off, so 12.9 waits 12000 ms. A string such as "5" is no number
    // and gets the default 20 s.
    const Case cases[] = {
        {nullptr, 18000, {15000, 5000}, 1, true},
        {nullptr, -1, {15000, 5000}, 1, false},
        {120, -1, {15000, 15000, 15000, 5000}, 3, false},
        {1e300, -1, {15000, 15000, 15000, 5000}, 3, false},
        {-3, -1, {0}, 0, false},
        {12.9, -1, {12000}, 0, false},
        {15, -1, {15000}, 0, false},
        {"5", -1, {15000, 5000}, 1, false},
        {0, -1, {0}, 0, false},
    };
    for (const Case& c : cases) {
        // Starts the next case at time 0 with no recorded slices. The host is kept, so job ids go
        // on counting from case to case.
        clock = VirtualClock{};
        progress.clear();
        longTool("optimize_layout", c.doneAtMs, "laid out");
        json args = {{"name", "optimize_layout"}};
        if (!c.waitS.is_null()) args["wait_s"] = c.waitS;
        BvMcp::Result r = call("call_tool", args);
        EXPECT_EQ(clock.slices, c.slices) << c.waitS.dump();
        ASSERT_EQ(progress.size(), c.notes) << c.waitS.dump();
        for (const std::string& p : progress) EXPECT_EQ(p, "optimize_layout is still running");
        // An empty id asks for the latest job, which is the one this case has just started.
        const std::string id = host.jobs.status("").id;
        if (c.finished) {
            EXPECT_EQ(r.text, "laid out");
            EXPECT_FALSE(r.isError);
        } else {
            EXPECT_EQ(r.text.rfind("Still running as job " + id + " (optimize_layout, ", 0), 0u) << r.text;
            // Checked apart from the opening because the number of seconds between the two pieces
            // is measured and cannot be predicted.
            EXPECT_NE(r.text.find(" s so far). It is not lost and must not be called again. job_status {\"job\":\"" +
                                  id + "\"} gives its answer. Reads keep working; stop cancels it."),
                      std::string::npos);
            EXPECT_EQ(r.structured["running"], true);
            EXPECT_EQ(r.structured["tool"], "optimize_layout");
            EXPECT_EQ(r.structured["job"], id);
            EXPECT_TRUE(r.structured["seconds"].is_number_float());
            // The host is shared by the cases and a long tool is refused while a job runs. The job
            // left over must be let go and joined before the next case starts its own.
            clock.gate->open();
            host.jobs.join();
        }
    }
    // Without a progress function the same waits send nothing.
    clock = VirtualClock{};
    progress.clear();
    // Same timing as the first case, where one note was sent between the two slices.
    longTool("propose_layout", 18000, "proposed");
    EXPECT_EQ(call("call_tool", {{"name", "propose_layout"}}, false).text, "proposed");
    EXPECT_TRUE(progress.empty());
}

TEST_F(Registry, JobAnswersAreShapedAndJudgedOnTheJobThread) {
    // 60000 characters are more than a reply may carry, so the middle is replaced by a note on how
    // many bytes were left out. The structured result still arrives with the shortened text.
    longTool("analyze_thermal", 0, std::string(60000, 'x'));
    host.set("structured:analyze_thermal", {{"t", 3}});
    BvMcp::Result r = call("call_tool", {{"name", "analyze_thermal"}});
    EXPECT_LT(r.text.size(), 60000u);
    EXPECT_NE(r.text.find(" bytes of per-run detail left out of this reply ...]"), std::string::npos);
    EXPECT_EQ(r.structured, json({{"t", 3}}));

    longTool("run_simulation", 0, "");
    // An exception thrown inside the job must come back as the job's answer. Escaping from the
    // thread function would end the whole process.
    host.fail("callTool:run_simulation", "solver crashed");
    r = call("call_tool", {{"name", "run_simulation"}});
    EXPECT_EQ(r.text, "the tool failed: solver crashed");
    EXPECT_TRUE(r.isError);
}

TEST_F(Registry, JobStatus) {
    BvMcp::Result r = call("job_status", json::object());
    EXPECT_EQ(r.text, "No job has run on this connection.");
    EXPECT_TRUE(r.isError);
    longTool("research_layout", -1, "researched");
    // With wait_s 0 the call returns while the job is held, which leaves j1 running for the status
    // checks below.
    call("call_tool", {{"name", "research_layout"}, {"wait_s", 0}});
    r = call("job_status", {{"job", "j9"}});
    EXPECT_EQ(r.text, "There is no job \"j9\".");
    EXPECT_TRUE(r.isError);

    clock.slices.clear();
    progress.clear();
    // Unlike call_tool, job_status does not cut its wait into slices, so there is no point between
    // them at which to send a note.
    r = call("job_status", {{"job", "j1"}, {"wait_s", 10}});
    EXPECT_EQ(clock.slices, std::vector<int>{10000}) << "one piece";
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(r.text.rfind("Still running as job j1 (research_layout, ", 0), 0u);

    clock.slices.clear();
    call("job_status", json::object());
    EXPECT_TRUE(clock.slices.empty()) << "no wait without wait_s";

    // The clock stands at 10000 by now, so the job is due at 10001. The next wait of 1 ms or more
    // finishes it.
    clock.doneAtMs = clock.nowMs + 1;
    r = call("job_status", {{"wait_s", 99}});
    // 99 s is capped at 50 s as in call_tool, but asked for in one go.
    EXPECT_EQ(clock.slices, std::vector<int>{50000});
    EXPECT_EQ(r.text, "researched");
    // The running, tool, job and seconds fields belong to an unfinished job. This one is finished
    // and has no structured result of its own.
    EXPECT_TRUE(r.structured.is_null());
}

TEST_F(Registry, AJobThatCannotStartIsAFailedAnswer) {
    // Throws what the std::thread constructor throws when the system cannot start another thread.
    BvMcp::detail::setThreadStarter([](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    BvMcp::Result r = call("call_tool", {{"name", "propose_layout"}});
    // The starter is process-wide, so it is put back before the checks. Otherwise jobs in later
    // tests could not start.
    BvMcp::detail::setThreadStarter(nullptr);
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.text.rfind("the tool failed: ", 0), 0u) << r.text;
    EXPECT_FALSE(host.jobs.running()) << "a later job can start";
}

TEST_F(Registry, ListDesignTools) {
    const std::string longSentence(200, 'a');
    // One entry per rule of the summary line. A sentence ends at a full stop followed by a space
    // or the end of the text, so "No stop.here. or end." gives "No stop.here.". The entry that is
    // not an object is skipped, and an entry without a name keeps its line with nothing before the
    // colon.
    host.set("toolCatalogue",
             json::array({{{"name", "score_board"}, {"description", "Scores it. Then more."}},
                          "not an object",
                          {{"name", "get_board"}, {"description", "No stop.here. or end."}},
                          {{"name", "view_board"}, {"description", "Ends with a stop."}},
                          {{"name", "long"}, {"description", longSentence + ". Second."}},
                          {{"description", "nameless"}}}));
    BvMcp::Result r = call("list_design_tools", json::object());
    // The long first sentence of 201 characters is cut to 157 plus three dots, 160 in all.
    EXPECT_EQ(r.text, "score_board: Scores it.\nget_board: No stop.here.\nview_board: Ends with a stop.\nlong: " +
                          std::string(157, 'a') + "...\n: nameless\n");
    EXPECT_FALSE(r.isError);
    // Asking for one tool by name gives its whole catalogue entry as JSON, not the shortened line.
    r = call("list_design_tools", {{"name", "view_board"}});
    EXPECT_EQ(r.text, R"({"description":"Ends with a stop.","name":"view_board"})");
    r = call("list_design_tools", {{"name", "route_all"}});
    EXPECT_EQ(r.text, "\"route_all\" is not one of the design tools this project offers.");
    EXPECT_TRUE(r.isError);
    // With "x " in front the sentence still counts as an error, so it is not matched by its
    // beginning, unlike the phrases in the ReadsAsError test.
    EXPECT_TRUE(BvMcp::detail::readsAsError("x \"route_all\" is not one of the design tools this project offers."));

    host.set("toolCatalogue", json::array());
    EXPECT_EQ(call("list_design_tools", json::object()).text, "No design tools are available yet.");
    // A name or description of another type is read as none.
    host.set("toolCatalogue", json::array({{{"name", 5}, {"description", "d"}}, {{"name", "n"}, {"description", 1}}}));
    EXPECT_EQ(call("list_design_tools", json::object()).text, ": d\nn: \n");
}

TEST(RegistryText, ReadsAsError) {
    using BvMcp::detail::readsAsError;
    // Matched at the start of the text and by exact case, which is why "Error:" is listed next to
    // "error:" and "REFUSED" next to "Refused".
    for (const char* t : {"error: x", "Error: x", "Refused", "REFUSED — x", "No board is open.", "No PCB is open.",
                          "No project is open", "the tool failed: x"})
        EXPECT_TRUE(readsAsError(t)) << t;
    // Near misses: empty text, a leading space, another spelling in capitals or lower case, and
    // the phrase further on in the text.
    for (const char* t : {"", " error: x", "ERROR: x", "it said error: later", "refused"})
        EXPECT_FALSE(readsAsError(t)) << t;
}

TEST(RegistryText, JobResult) {
    // Filled in by hand, so the wording can be checked with exact seconds: 12.7 is cut to 12 in
    // the text and kept as 12.7 in the structured result.
    BvMcp::Jobs::Status s;
    s.running = true;
    s.id = "j4";
    s.name = "propose_layout";
    s.seconds = 12.7;
    BvMcp::Result r = BvMcp::detail::jobResult(s);
    EXPECT_EQ(r.text, "Still running as job j4 (propose_layout, 12 s so far). It is not lost and must not be "
                      "called again. job_status {\"job\":\"j4\"} gives its answer. Reads keep working; stop "
                      "cancels it.");
    EXPECT_EQ(r.structured.dump(), R"({"job":"j4","running":true,"seconds":12.7,"tool":"propose_layout"})");
    EXPECT_FALSE(r.isError);
    // Once the job is no longer running, its text, error flag and structured result are passed on
    // unchanged.
    s.running = false;
    s.text = "failed";
    s.isError = true;
    s.structured = {{"x", 1}};
    r = BvMcp::detail::jobResult(s);
    EXPECT_EQ(r.text, "failed");
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.structured, s.structured);
}

} // namespace
