// bv-mcp-server: speaks MCP on standard input and output, relayed to Brevant when it
// runs, answered locally otherwise.

#include "server/entry.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    // The relay's reader thread writes standard output while the main thread reads
    // standard input: the two streams must not be tied.
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    return BvMcp::runEntry(argc, argv, BvMcp::nativePlatform(), {std::cin, std::cout, std::cerr},
                           [](int status) {
                               std::cout.flush();
                               std::_Exit(status);
                           });
}
