// The design checker on a generated design of about 1500 components and 2500 nets: the
// whole check (structural, contract, power and block findings) and one edit trial, which
// runs the check on two copies.
//
//   bench_design_findings_bench

#include "design/contracts.h"
#include "design/edit_trial.h"
#include "design/findings.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace AIGraph;

// The two class parts list no pins, while the chip contract describes only pins 1 to 5. The
// generated chips also carry IO10 to IO20, which the contract refers to just through the name
// patterns IO* and IO1?. Changing a pin name here means changing it in generated() as well.
const char* kContracts = R"({"contract_schema": 1, "by_reference": {"R": "class:r", "C": "class:c"}, "parts": {
  "class:r": {"name": "Resistor"},
  "class:c": {"name": "Capacitor", "rules": [{"id": "v", "kind": "max_voltage", "pins": ["*"], "severity": "info"}]},
  "Lib:IC": {"name": "IC",
    "pins": [{"number": "1", "name": "VDD", "role": "power_in", "domain": "VDD"},
             {"number": "2", "name": "VDDA", "role": "power_in", "domain": "VDD"},
             {"number": "3", "name": "GND", "role": "ground"},
             {"number": "4", "name": "INT", "role": "open_drain"},
             {"number": "5", "name": "EN", "role": "enable"}],
    "domains": [{"id": "VDD", "v_min": 3.0, "v_nom": 3.3, "v_max": 3.6}],
    "companions": [{"id": "dec", "kind": "decoupling_cap", "roles": ["power_in"], "severity": "error"},
                   {"id": "pu", "kind": "pull_up", "pins": ["INT"], "severity": "warning"},
                   {"id": "cond", "kind": "cap_to_gnd", "pins": ["IO*"], "when_net_has": ["*CLK*"]}],
    "rules": [{"id": "en", "kind": "must_connect", "roles": ["enable"], "severity": "error"},
              {"id": "io", "kind": "no_floating", "pins": ["IO1?"], "severity": "warning"},
              {"id": "tie", "kind": "no_direct_tie", "roles": ["enable"], "params": {"against_roles": ["open_drain"]}}]},
  "Lib:REG": {"name": "REG", "archetype": "ic.regulator.switching.buck",
    "pins": [{"number": "1", "name": "VIN", "role": "power_in", "domain": "VIN"},
             {"number": "2", "name": "GND", "role": "ground"},
             {"number": "3", "name": "FB", "role": "feedback", "domain": "REF"},
             {"number": "4", "name": "SW", "role": "switch_node"}],
    "domains": [{"id": "VIN", "v_min": 4.5, "v_max": 18}, {"id": "REF", "kind": "reference", "v_nom": 0.8}]}
}})";

Component part(const std::string& ref, const std::string& value, const std::string& libId) {
    Component c;
    c.ref = ref;
    c.value = value;
    c.libId = libId;
    return c;
}

// The library id comes from the first letter of the reference, so C12 becomes Device:C. References
// must therefore start with the letter of their part type.
Component twoPin(const std::string& ref, const std::string& value, const std::string& a, const std::string& b) {
    Component c = part(ref, value, "Device:" + ref.substr(0, 1));
    c.pins = {{"1", "", "passive", a}, {"2", "", "passive", b}};
    return c;
}

// Signal names repeat after 3400. Because 3400 is a multiple of 50, the prefix survives the wrap:
// 50 and 3450 both give CLK50, so one number never appears under two names.
std::string sig(int i) { return (i % 50 == 0 ? "CLK" : "S") + std::to_string(i % 3400); }

// Uses no random numbers, so each run checks the same design. Faults are spread by the remainders
// of k, and the nets and footprints are derived from the pins only after the last component is in
// place.
Design generated() {
    Design d;
    d.name = "generated";
    // These counters run on through all the loops below, which keeps the R and C references
    // unique.
    int r = 0, c = 0;
    for (int k = 0; k < 100; ++k) {
        Component ic = part("U" + std::to_string(k), "IC", "Lib:IC");
        // An empty net name means an unconnected pin. EN is left open on U0, U7, U14 and so on,
        // which gives the must_connect rule something to report.
        ic.pins = {{"1", "VDD", "power_in", "+3V3"}, {"2", "VDDA", "power_in", "+3V3"}, {"3", "GND", "power_in", "GND"},
                   {"4", "INT", "open_drain", "INT" + std::to_string(k)}, {"5", "EN", "input", k % 7 ? "+3V3" : ""}};
        // Each chip takes its own run of 11 signals, U0 from 0 to 10 and U1 from 11 to 21, so
        // chips share no signal with each other. On every fifth chip IO13 (j = 3) stays open.
        for (int j = 0; j < 11; ++j)
            ic.pins.push_back({std::to_string(6 + j), "IO" + std::to_string(10 + j), "bidirectional", k % 5 == 0 && j == 3 ? "" : sig(k * 11 + j)});
        d.components.push_back(ic);
        d.components.push_back(twoPin("C" + std::to_string(c++), "100n", "+3V3", "GND"));
        // Chips with k divisible by 3 keep a single capacitor for their two supply pins.
        if (k % 3) d.components.push_back(twoPin("C" + std::to_string(c++), "100n", "+3V3", "GND"));
        // Chips with k divisible by 4 get no pull-up on their INT net.
        if (k % 4) d.components.push_back(twoPin("R" + std::to_string(r++), "10k", "INT" + std::to_string(k), "+3V3"));
    }
    for (int k = 0; k < 20; ++k) {
        const std::string fb = "FB" + std::to_string(k), out = "VOUT" + std::to_string(k), sw = "SW" + std::to_string(k);
        // Numbering continues at U100 because the chips above already use U0 to U99.
        Component reg = part("U" + std::to_string(100 + k), "REG", "Lib:REG");
        reg.pins = {{"1", "VIN", "power_in", "+12V"}, {"2", "GND", "power_in", "GND"}, {"3", "FB", "input", fb},
                    {"4", "SW", "power_out", sw}};
        d.components.push_back(reg);
        d.components.push_back(twoPin("L" + std::to_string(k), "4u7", sw, out));
        d.components.push_back(twoPin("R" + std::to_string(r++), "100k", out, fb));
        // With the 100k resistor above it this forms the feedback divider. At the contract's 0.8 V
        // reference the output works out as 0.8 * (1 + 100 / 31.6), about 3.33 V.
        d.components.push_back(twoPin("R" + std::to_string(r++), "31.6k", fb, "GND"));
        // The fuse puts the load on a net of its own, and that VLOAD net has no other pin.
        d.components.push_back(twoPin("F" + std::to_string(k), "1A", out, "VLOAD" + std::to_string(k)));
    }
    // The blocks above yield 441 components, so 1059 resistors fill up the rest. The first has i =
    // 441 and joins S3087 to S2338. The two ends never share a net: their numbers differ by 6i +
    // 5, which is odd, while the wrap at 3400 is even.
    while (d.components.size() < 1500) {
        const int i = static_cast<int>(d.components.size());
        d.components.push_back(twoPin("R" + std::to_string(r++), "1k", sig(i * 7), sig(i * 13 + 5)));
    }
    for (const Component& comp : d.components)
        for (const Pin& p : comp.pins) {
            // Without this skip all open pins would be gathered into one net with an empty name.
            // It also guarantees that name[0] below reads a real character.
            if (p.net.empty()) continue;
            Net& n = d.nets[p.net];
            n.name = p.net;
            n.pins.push_back(comp.ref + ":" + p.number);
        }
    for (auto& [name, n] : d.nets) {
        if (name == "GND") n.kind = kNetGnd;
        else if (name[0] == '+' || name.rfind("VOUT", 0) == 0) n.kind = kNetSupply;
        // Nets whose pin count is a multiple of 3 count as unrouted, so both states occur.
        n.pcb.routed = n.pins.size() % 3 != 0;
    }
    for (const Component& comp : d.components) {
        Footprint f;
        f.ref = comp.ref;
        for (const Pin& p : comp.pins) f.pads.push_back({p.number, p.net, {0, 0, 0}});
        d.footprints.push_back(f);
    }
    return d;
}

struct Fixture {
    fs::path dir;
    ContractStore store;
    // Built before the constructor body runs and independent of the store, which can be loaded
    // only once the body has written the file.
    Design design = generated();
    Fixture() {
        dir = fs::temp_directory_path() / ("bv_findings_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::ofstream(dir / "contracts.json") << kContracts;
        store.load((dir / "contracts.json").string());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Both benchmarks share this one object, so neither may change the design or the store in a way
// the other would notice.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ComputeFindings(benchmark::State& state) {
    Fixture& f = fixture();
    size_t findings = 0;
    for (auto _ : state) {
        // The check stores its findings in the design it is given, so each iteration works on a
        // fresh copy. The copying is part of the measured time.
        Design d = f.design;
        computeFindings(d, true, &f.store);
        findings = d.findings.size();
        benchmark::DoNotOptimize(d.findings.data());
    }
    state.counters["components"] = static_cast<double>(f.design.components.size());
    state.counters["nets"] = static_cast<double>(f.design.nets.size());
    state.counters["findings"] = static_cast<double>(findings);
}
BENCHMARK(BM_ComputeFindings)->Unit(benchmark::kMillisecond);

void BM_EditTrial(benchmark::State& state) {
    Fixture& f = fixture();
    // The first edit connects the EN pin that generated() leaves open on U0. The second changes
    // R5, the 10k pull-up on INT7, to 2k2.
    const std::vector<EditOp> edits = {{"connect", "U0", "", "", "EN", "+3V3"}, {"set_value", "R5", "", "2k2", "", ""}};
    size_t changed = 0;
    for (auto _ : state) {
        const EditResult r = verifyEdits(f.design, edits, f.store);
        changed = r.introduced.size() + r.resolved.size();
        benchmark::DoNotOptimize(changed);
    }
    state.counters["changed"] = static_cast<double>(changed);
}
BENCHMARK(BM_EditTrial)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
