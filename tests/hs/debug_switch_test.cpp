// The high-speed library's debug switches: each read once and kept until asked to read again.

#include "hs/debug_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

TEST(HsDebugSwitch, ReadOnceUntilReadAgain) {
    const char* name = "BV_HS_DEBUG_SWITCH_TEST";
    ::unsetenv(name);
    HS::Debug::reread();
    EXPECT_FALSE(HS::Debug::on(name));
    ::setenv(name, "", 1);
    EXPECT_FALSE(HS::Debug::on(name)); // kept as first read
    HS::Debug::reread();
    EXPECT_TRUE(HS::Debug::on(name)); // set, also when empty
    // Many threads asking at once all see the one value.
    std::vector<std::thread> askers;
    std::vector<char> seen(8, 0);
    for (std::size_t i = 0; i < seen.size(); ++i)
        askers.emplace_back([&seen, i, name] { seen[i] = HS::Debug::on(name); });
    for (std::thread& t : askers) t.join();
    for (char s : seen) EXPECT_TRUE(s);
    ::unsetenv(name);
    HS::Debug::reread();
    EXPECT_FALSE(HS::Debug::on(name));
}
