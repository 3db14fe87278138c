// Cost of reading and checking one request line of the largest allowed size.

#include "server/codec.h"

#include <benchmark/benchmark.h>

#include <sstream>

namespace {

// Times readLine and decode at the size limit and on input they have to refuse. bigRequest pads a
// tools/call request with plain letters, which need no JSON escapes, until the line is exactly
// 8388608 bytes. The read benchmarks add the newline themselves, while the decode ones take the
// bare line.
std::string bigRequest() {
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"x","arguments":{"blob":")";
    const std::string tail = R"("}}})";
    return head + std::string(8388608 - head.size() - tail.size(), 'a') + tail;
}

void BM_ReadLine8MiB(benchmark::State& state) {
    const std::string input = bigRequest() + "\n";
    std::string line;
    bool overflow = false;
    for (auto _ : state) {
        // A stream can be read only once, so each pass builds a new one, and the copy of the input
        // counts towards the time.
        std::istringstream in(input);
        BvMcp::readLine(in, line, 8388608, overflow);
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReadLine8MiB)->Unit(benchmark::kMillisecond);

void BM_ReadLineOverLong(benchmark::State& state) {
    // Twice the limit passed to readLine.
    const std::string input(16 * 1024 * 1024, 'x');
    std::string line;
    bool overflow = false;
    for (auto _ : state) {
        std::istringstream in(input + "\n");
        BvMcp::readLine(in, line, 8388608, overflow);
        benchmark::DoNotOptimize(line.data());
    }
}
BENCHMARK(BM_ReadLineOverLong)->Unit(benchmark::kMillisecond);

void BM_Decode8MiB(benchmark::State& state) {
    const std::string line = bigRequest();
    for (auto _ : state) {
        BvMcp::Request request;
        BvMcp::Error error;
        std::string message;
        benchmark::DoNotOptimize(BvMcp::decode(line, {}, request, error, message));
    }
}
BENCHMARK(BM_Decode8MiB)->Unit(benchmark::kMillisecond);

void BM_RefuseTooDeep(benchmark::State& state) {
    // Balanced brackets totalling exactly 8388608 bytes, so the line is within the length limit
    // and only its depth of 4194304 is extreme.
    const std::string line = std::string(4 * 1024 * 1024, '[') + std::string(4 * 1024 * 1024, ']');
    for (auto _ : state) {
        BvMcp::Request request;
        BvMcp::Error error;
        std::string message;
        benchmark::DoNotOptimize(BvMcp::decode(line, {}, request, error, message));
    }
}
BENCHMARK(BM_RefuseTooDeep)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
