// Debug switches from the environment, and their output on standard error.
#include "board/debug_switch.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

namespace AIDebug {

namespace {

struct Switches {
    std::mutex lock;
    // An empty optional records that the variable was looked up and not set, so absence is
    // remembered too.
    std::map<std::string, std::optional<std::string>, std::less<>> read;
};

Switches& switches() {
    static Switches s;
    return s;
}

std::optional<std::string> lookUp(const char* name) {
    Switches& s = switches();
    // Held across both the search and the insertion, and the result is returned as a copy, so
    // reread() can clear the map without affecting callers.
    const std::lock_guard<std::mutex> hold(s.lock);
    auto it = s.read.find(std::string_view(name));
    if (it == s.read.end()) {
        const char* v = std::getenv(name);
        it = s.read.emplace(name, v ? std::optional<std::string>(v) : std::nullopt).first;
    }
    return it->second;
}

} // namespace

bool on(const char* name) { return lookUp(name).has_value(); }

// Unset and set-but-empty both give an empty string; on() tells them apart.
std::string value(const char* name) { return lookUp(name).value_or(std::string()); }

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void reread() {
    Switches& s = switches();
    const std::lock_guard<std::mutex> hold(s.lock);
    s.read.clear();
}

} // namespace AIDebug
