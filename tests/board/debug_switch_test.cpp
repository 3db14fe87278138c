// Debug switches: each read once from the environment and kept until asked to read again.

#include "board/debug_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

TEST(DebugSwitch, ReadOnceUntilReadAgain) {
    const char* name = "BV_DEBUG_SWITCH_TEST";
    ::unsetenv(name);
    AIDebug::reread();
    EXPECT_FALSE(AIDebug::on(name));
    ::setenv(name, "", 1);
    EXPECT_FALSE(AIDebug::on(name)); // kept as first read
    AIDebug::reread();
    EXPECT_TRUE(AIDebug::on(name)); // set, also when empty
    EXPECT_EQ(AIDebug::value(name), "");
    ::setenv(name, "/tmp/x", 1);
    AIDebug::reread();
    // Many threads asking at once all see the one value.
    std::vector<std::thread> askers;
    std::vector<std::string> seen(8);
    for (std::size_t i = 0; i < seen.size(); ++i)
        askers.emplace_back([&seen, i, name] { seen[i] = AIDebug::value(name); });
    for (std::thread& t : askers) t.join();
    for (const std::string& s : seen) EXPECT_EQ(s, "/tmp/x");
    ::unsetenv(name);
    AIDebug::reread();
    EXPECT_FALSE(AIDebug::on(name));
    EXPECT_EQ(AIDebug::value(name), "");
}
