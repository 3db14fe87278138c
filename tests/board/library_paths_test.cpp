/*
 * Checks how LibraryPaths derives its cache root from two environment variables and how the
 * contract paths follow from that root. EnvVar objects put the variables into a known state and
 * undo this at the end of their scope, so one case leaves nothing behind for the next. The paths
 * have to be read while those objects are alive.
 */
#include "board/library_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or unsets one environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // Copied before the first write, since the pointer from getenv may not survive a setenv or
        // unsetenv.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    // Empty when the variable was unset, which the destructor restores as unset rather than as an
    // empty string.
    std::optional<std::string> old_;
};

TEST(LibraryPaths, CacheRootRules) {
    struct Case {
        const char* cache;
        const char* home;
        const char* root;
    };
    const Case cases[] = {
        {"/data/lib", "/home/u", "/data/lib"},
        {"rel/lib", nullptr, "rel/lib"},  // the variable is taken unchanged
        {"", "/home/u", "/home/u/.brevant/library_cache"},
        {nullptr, "/home/u", "/home/u/.brevant/library_cache"},
        {nullptr, nullptr, ""},  // no root relative to the working directory
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EnvVar cache("BREVANT_LIBRARY_CACHE", c.cache);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(LibraryPaths::cacheRoot().string(), c.root)
            << (c.cache ? c.cache : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST(LibraryPaths, ContractFiles) {
    {
        EnvVar cache("BREVANT_LIBRARY_CACHE", "/data/lib");
        EXPECT_EQ(LibraryPaths::contractsDir().string(), "/data/lib/contracts");
        EXPECT_EQ(LibraryPaths::contractsFile().string(), "/data/lib/contracts/contracts.json");
        EXPECT_EQ(LibraryPaths::localContractsFile().string(), "/data/lib/contracts/local_contracts.json");
    }
    EnvVar cache("BREVANT_LIBRARY_CACHE", nullptr);
    EnvVar home("HOME", nullptr);
    // With no root, the three paths stay empty instead of turning into a relative
    // contracts/contracts.json.
    EXPECT_TRUE(LibraryPaths::contractsDir().empty());
    EXPECT_TRUE(LibraryPaths::contractsFile().empty());
    EXPECT_TRUE(LibraryPaths::localContractsFile().empty());
}

} // namespace
