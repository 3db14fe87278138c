// Local serving through the real program: a long generated session of mixed requests fed
// to `bv-mcp-server --standalone`, and one request at the size limit.

#include "support/child_process.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

// The server is looked for beside the running benchmark, whatever the working directory. If the
// link can't be read, the path is empty and the bare program name is left.
std::string serverPath() {
    std::error_code ignored;
    return (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / "bv-mcp-server")
        .string();
}

// Mixed requests as a client sends them; `replies` counts the lines that get an answer.
std::string session(int requests, int& replies) {
    // Each @ stands for the request's number. The order matters: entry 7 is the notification,
    // which has no id, and the reply count below relies on that position.
    const std::string kinds[] = {
        R"({"jsonrpc":"2.0","id":@,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":@,"method":"tools/list"})",
        R"({"jsonrpc":"2.0","id":@,"method":"tools/call","params":{"name":"read_guide","arguments":{"topic":"routing"},"_meta":{"progressToken":@}}})",
        R"({"jsonrpc":"2.0","id":@,"method":"resources/list"})",
        R"({"jsonrpc":"2.0","id":@,"method":"resources/read","params":{"uri":"brevant://guide/power_stage"}})",
        R"({"jsonrpc":"2.0","id":@,"method":"prompts/get","params":{"name":"design_board","arguments":{"brief":"A 4-in-1 ESC, 45 A a motor."}}})",
        R"({"jsonrpc":"2.0","id":"s@","method":"initialize","params":{"protocolVersion":"2025-03-26","clientInfo":{"name":"bench"}}})",
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":@}})",
        R"({"jsonrpc":"2.0","id":@,"method":"no/such"})",
        R"({"jsonrpc":"2.0","id":@,"method":"prompts/list"})",
    };
    std::string text;
    replies = 0;
    for (int i = 0; i < requests; ++i) {
        std::string line = kinds[i % 10];
        // A line can hold more than one @, as the tool call does with its id and progress token,
        // so the search repeats until none is left. The digits put in contain no @, so it ends.
        for (std::size_t at; (at = line.find('@')) != std::string::npos;) line.replace(at, 1, std::to_string(i));
        // Nine of each ten lines get an answer: 20,000 requests expect 18,000 replies.
        if (i % 10 != 7) ++replies;
        text += line;
        text += '\n';
    }
    return text;
}

// Each iteration starts a new server, so its start and exit are part of the time.
void BM_StandaloneSession(benchmark::State& state) {
    const int requests = static_cast<int>(state.range(0));
    int replies = 0;
    const std::string input = session(requests, replies);
    for (auto _ : state) {
        BvTest::Child child({serverPath(), "--standalone"});
        child.write(input);
        // A run counts only if the server ends within the limit, exits with status 0 and writes
        // exactly the expected number of lines. An extra line fails it just as a missing one does.
        if (!child.finish(600000) || child.status() != 0 ||
            std::count(child.out().begin(), child.out().end(), '\n') != replies) {
            state.SkipWithError("the server did not answer every request");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * requests);
}
// Real time is used because the work is done in the child process, which this process's own CPU
// time would not show.
BENCHMARK(BM_StandaloneSession)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One valid request of exactly 8388608 bytes to a server that is already running.
void BM_RequestAtSizeLimit(benchmark::State& state) {
    const std::string head =
        R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"read_guide","arguments":{"topic":"review","pad":")";
    const std::string tail = R"("}}})";
    // The filler makes up what head and tail leave of the 8388608 bytes; the newline that ends the
    // request comes on top.
    const std::string request = head + std::string(8388608 - head.size() - tail.size(), 'a') + tail + "\n";
    BvTest::Child child({serverPath(), "--standalone"});
    std::size_t answered = 0;
    for (auto _ : state) {
        child.write(request);
        ++answered;
        bool ok = child.pumpUntil(
            [&] {
                // The child's output builds up over the iterations, so the wait is for the total
                // number of lines to reach the number of requests sent, not for a single new line.
                return static_cast<std::size_t>(std::count(child.out().begin(), child.out().end(), '\n')) >=
                       answered;
            },
            60000);
        if (!ok) {
            state.SkipWithError("no reply");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(request.size()));
}
BENCHMARK(BM_RequestAtSizeLimit)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
