// Debug switches read once from the environment, and their output on standard error.
#include "board/debug_switch.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace AIDebug {

namespace {

const std::optional<std::string>& lookup(const char* name) {
    static std::mutex m;
    static std::map<std::string, std::optional<std::string>, std::less<>> seen;
    std::lock_guard<std::mutex> lock(m);
    auto it = seen.find(name);
    if (it == seen.end()) {
        const char* v = std::getenv(name);
        it = seen.emplace(name, v ? std::optional<std::string>(v) : std::nullopt).first;
    }
    return it->second; // map nodes stay where they are
}

} // namespace

bool on(const char* name) { return lookup(name).has_value(); }

const std::string& value(const char* name) {
    static const std::string none;
    const std::optional<std::string>& v = lookup(name);
    return v ? *v : none;
}

void print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace AIDebug
