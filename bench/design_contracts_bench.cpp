// Contract store and design texts on synthetic data: loading a contract file of 2000 parts,
// the per-call staleness test when nothing changed, part resolution, and the focus text of a
// 2000-part design.
//
//   bench_design_contracts_bench

#include "design/contracts.h"
#include "design/design_texts.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes the contract file to disk when constructed and deletes the whole directory when
// destroyed. The process id in the directory name keeps two runs at the same time from sharing or
// deleting each other's files.
struct Files {
    fs::path dir;
    Files() {
        dir = fs::temp_directory_path() / ("bv_design_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "contracts");
        std::string text = R"({"contract_schema": 1, "by_reference": {"R": "class:r"}, "by_name": {)";
        for (int i = 0; i < 2000; ++i) text += (i ? ",\"PART" : "\"PART") + std::to_string(i) + "\": \"Lib:PART" + std::to_string(i) + "\"";
        text += R"(}, "parts": {"class:r": {"name": "Resistor", "archetype": "passive"})";
        // The comma is unconditional here because class:r already opens the parts object; the
        // by_name loop above starts an empty object and has to skip it for i = 0.
        for (int i = 0; i < 2000; ++i) {
            text += ",\"Lib:PART" + std::to_string(i) + "\": {\"name\": \"PART" + std::to_string(i) +
                    "\", \"archetype\": \"ic.x\", \"package\": {\"footprint\": \"SOIC-8\"}, \"pins\": [";
            for (int p = 1; p <= 8; ++p)
                text += std::string(p > 1 ? "," : "") + "{\"number\": \"" + std::to_string(p) + "\", \"name\": \"P" +
                        std::to_string(p) + "\", \"role\": \"power_in\", \"domain\": \"V\"}";
            text += R"(], "domains": [{"id": "V", "v_min": 3, "v_nom": 3.3, "v_max": 3.6}],
                      "companions": [{"id": "c", "kind": "decoupling_cap", "roles": ["power_in"], "why": "bypass"}]})";
        }
        text += "}}";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before anything can load it.
        std::ofstream(dir / "contracts" / "contracts.json") << text;
        ::setenv("BREVANT_LIBRARY_CACHE", dir.c_str(), 1);
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string contracts() const { return (dir / "contracts" / "contracts.json").string(); }
};

// The static is built on the first call and destroyed at normal program exit, so all callers share
// one file and the directory is removed once.
const Files& files() {
    static Files f;
    return f;
}

void BM_LoadContractFile(benchmark::State& state) {
    AIGraph::ContractStore store;
    for (auto _ : state) benchmark::DoNotOptimize(store.load(files().contracts()));
    state.counters["contracts"] = static_cast<double>(store.size());
}

void BM_ReloadIfStaleUnchanged(benchmark::State& state) {
    // Called only for its effect: the contract file and BREVANT_LIBRARY_CACHE must be in place
    // before loadDefault() runs.
    files();
    AIGraph::ContractStore store;
    store.loadDefault();
    for (auto _ : state) benchmark::DoNotOptimize(store.reloadIfStale());
}

void BM_ResolveOtherPackage(benchmark::State& state) {
    AIGraph::ContractStore store;
    store.load(files().contracts());
    // PART1234DR is not a name in the file; the nearest entry is PART1234. The footprint contains
    // that entry's SOIC-8, and the loop below gives the query the same numbers and names, 1/P1 to
    // 8/P8, as the contract's pins.
    AIGraph::ContractStore::PartQuery q{"Mine:PART1234DR", "U7", "", {}, "Package_SO:SOIC-8"};
    for (int p = 1; p <= 8; ++p) q.pins.emplace_back(std::to_string(p), "P" + std::to_string(p));
    for (auto _ : state) benchmark::DoNotOptimize(store.resolve(q));
}

void BM_ResolveClass(benchmark::State& state) {
    AIGraph::ContractStore store;
    store.load(files().contracts());
    // The file has no by_name entry for R, only the by_reference entry that maps R to class:r.
    const AIGraph::ContractStore::PartQuery q{"Device:R", "R42", "10k", {{"1", ""}, {"2", ""}}, "R_0402"};
    for (auto _ : state) benchmark::DoNotOptimize(store.resolve(q));
}

void BM_FocusContext(benchmark::State& state) {
    AIGraph::Design d;
    for (int i = 0; i < 2000; ++i) {
        AIGraph::Component c;
        c.ref = "R" + std::to_string(i);
        c.value = "10k";
        for (int p = 1; p <= 2; ++p) {
            // Joins the resistors into a closed ring: R5 lies between N5 and N6, and the modulo
            // brings R1999 back to N0. Each net therefore ends up with exactly two pins.
            const std::string net = p == 1 ? "N" + std::to_string(i) : "N" + std::to_string((i + 1) % 2000);
            c.pins.push_back({std::to_string(p), "", "passive", net});
            AIGraph::Net& n = d.nets[net];
            n.name = net;
            n.pins.push_back(c.ref + ":" + std::to_string(p));
        }
        d.components.push_back(c);
    }
    for (auto _ : state) benchmark::DoNotOptimize(AIGraph::focusContext(d, "R1000", 3, 8000));
}

} // namespace

BENCHMARK(BM_LoadContractFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReloadIfStaleUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveOtherPackage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveClass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FocusContext)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
