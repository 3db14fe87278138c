// Debug switches from the environment, and their output on standard error.
#include "hs/debug_switch.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace HS::Debug {

namespace {

// Built on first use, so a switch can be asked even while other static objects are being
// initialised.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::map<std::string, bool>& read() {
    static std::map<std::string, bool> r;
    return r;
}

} // namespace

bool on(const char* name) {
    const std::lock_guard<std::mutex> hold(lock());
    // Only the first ask inserts an entry and reads the environment; an unset variable is
    // remembered as false as well.
    const auto [it, fresh] = read().try_emplace(name, false);
    if (fresh) it->second = std::getenv(name) != nullptr;
    return it->second;
}

void print(const std::string& text) {
    // Written by length, so percent signs and zero bytes pass through unchanged.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void reread() {
    const std::lock_guard<std::mutex> hold(lock());
    read().clear();
}

} // namespace HS::Debug
