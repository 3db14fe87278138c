#include "design/edit_trial.h"
#include "design/findings.h"

#include "checks_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace checks;

namespace {

// Two contract files that disagree about which of two parts has a fault.
const char* kA = R"({"contract_schema": 1, "parts": {
  "Lib:OD": {"name": "OD", "pins": [{"number": "1", "name": "OUT", "role": "open_drain"}],
             "companions": [{"id": "pu", "kind": "pull_up", "pins": ["OUT"], "severity": "warning"}]},
  "Lib:EN": {"name": "EN", "pins": [{"number": "1", "name": "EN", "role": "enable"}]}}})";
const char* kB = R"({"contract_schema": 1, "parts": {
  "Lib:OD": {"name": "OD", "pins": [{"number": "1", "name": "OUT", "role": "open_drain"}]},
  "Lib:EN": {"name": "EN", "pins": [{"number": "1", "name": "EN", "role": "enable"}],
             "rules": [{"id": "en", "kind": "must_connect", "roles": ["enable"], "severity": "warning"}]}}})";

} // namespace

// Each check reads one generation from its first lookup to its end, however often the store
// is reloaded meanwhile: its findings come wholly from one file, and an edit trial never
// sees a difference that only the reload made.
TEST(FindingsThreads, OneGenerationPerCall) {
    fixture::TempDir dir;
    const std::string a = dir.write("a.json", kA), b = dir.write("b.json", kB);
    ContractStore store;
    ASSERT_TRUE(store.load(a));
    Design d;
    d.components = {part("U1", "OD", "Lib:OD", "", 0, {{"1", "OUT", "open_drain", "N"}}),
                    part("U2", "EN", "Lib:EN", "", 0, {{"1", "EN", "input", ""}}),
                    twoPin("R1", "1k", "", "", 0, "N", "M")};
    nets(d);

    std::atomic<bool> stop{false};
    std::thread reloader([&] {
        for (int i = 0; !stop.load(); ++i) store.load(i % 2 ? a : b);
    });
    const std::vector<EditOp> edits = {{"set_value", "R1", "", "2k", "", ""}};
    for (int i = 0; i < 300; ++i) {
        Design copy = d;
        computeFindings(copy, false, &store);
        const int pull = copy.findingCount("MISSING_PULL"), open = copy.findingCount("CONTRACT_PIN_UNCONNECTED");
        EXPECT_EQ(pull + open, 1) << "findings from two generations at iteration " << i;
        const EditResult r = verifyEdits(d, edits, store);
        EXPECT_EQ(r.verdict(), "ALLOWED, BUT IT FIXES NOTHING the checker can see.") << i;
    }
    stop = true;
    reloader.join();
}
