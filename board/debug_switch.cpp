// Debug switches from the environment, and their output on standard error.
#include "board/debug_switch.h"

#include <cstdio>
#include <cstdlib>

namespace AIDebug {

bool on(const char* name) { return std::getenv(name) != nullptr; }

std::string value(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace AIDebug
