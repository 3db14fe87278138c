#include "hs/constraints.h"
#include "hs/stackup.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

// The preset stack-ups and the constraint types are built on first use: many threads asking
// at once get one list each, complete. Run by CTest, this test is the first use in its process.
TEST(HsTablesThreads, FirstUseFromManyThreads) {
    constexpr int kThreads = 16;
    std::latch start(kThreads);
    std::vector<const void*> presets(kThreads), types(kThreads);
    std::vector<std::string> typical(kThreads);
    std::vector<std::size_t> counts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            if (t % 2) {
                const auto& all = HS::allConstraintTypes();
                types[t] = &all;
                counts[t] = all.size();
                presets[t] = &HS::stackupPresets();
            } else {
                typical[t] = HS::typicalStackup(6, 0.0016).source;
                presets[t] = &HS::stackupPresets();
                types[t] = &HS::allConstraintTypes();
                counts[t] = HS::stackupPresets().size();
            }
        });
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(presets[t], &HS::stackupPresets());
        EXPECT_EQ(types[t], &HS::allConstraintTypes());
        EXPECT_EQ(counts[t], t % 2 ? 21u : 5u);
        if (t % 2 == 0) {
            EXPECT_EQ(typical[t], "assumed: typical 6-layer, 1.60 mm");
        }
    }
    EXPECT_EQ(HS::stackupPresets()[3].stackup.copperCount(), 6);
}

} // namespace
