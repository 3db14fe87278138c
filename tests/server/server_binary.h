/*
 * The program's path is fixed at compile time and comes from one function, so the check that it
 * can be executed and the argument list name the same file.
 */
#pragma once
// Locating and running the bv-mcp-server program from tests.

#include "support/child_process.h"

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace BvTest {

inline std::string serverExe() {
#ifdef BV_SERVER_EXE
    return BV_SERVER_EXE;
#else
    return BV_BINARY_DIR "/bv-mcp-server";
#endif
}

inline bool haveServer() { return ::access(serverExe().c_str(), X_OK) == 0; }

// The program's arguments, the program first.
inline std::vector<std::string> serverArgs(const std::vector<std::string>& args) {
    std::vector<std::string> all(args.size() + 1);
    all[0] = serverExe();
    std::copy(args.begin(), args.end(), all.begin() + 1);
    return all;
}

} // namespace BvTest

// FAIL returns from the enclosing function, so this belongs at the top of a void one, such as a
// test body.
#define BV_REQUIRE_SERVER()                                                                   \
    if (!BvTest::haveServer()) FAIL() << "the server program is not built: " << BvTest::serverExe()
