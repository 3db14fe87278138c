/*
 * Turns environment variables into a socket directory, path parts into a path, and a path into the
 * raw bytes that connect takes. The platform is an argument throughout; only hostOs() looks at the
 * build. The length check in unixAddress() relies on maxSocketPath() to keep the final copy inside
 * the path field.
 */
#include "server/platform/socket_rules_detail.h"

#include <cstdint>
#include <cstring>

namespace BvMcp::detail {

Os hostOs() {
#if defined(_WIN32)
    return Os::windows;
#elif defined(__APPLE__)
    return Os::mac;
#else
    return Os::gnuLinux;
#endif
}

namespace {

std::string variable(const EnvLookup& env, const char* name) {
    // An empty lookup function and an unset variable both give an empty string, so callers have
    // one case to test.
    const char* value = env ? env(name) : nullptr;
    return value ? std::string(value) : std::string();
}

char separator(Os os) { return os == Os::windows ? '\\' : '/'; }

constexpr unsigned char kFamilyUnix = 1;  // AF_UNIX on every platform here

} // namespace

std::string socketDirectory(Os os, const EnvLookup& env) {
    std::string runtime = variable(env, "XDG_RUNTIME_DIR");
    std::string home = variable(env, "HOME");
    if (os == Os::windows) {
        if (runtime.empty()) runtime = variable(env, "LOCALAPPDATA");
        if (home.empty()) home = variable(env, "USERPROFILE");
    }
    // The runtime directory wins when both are set: /run/user/1000 gives /run/user/1000/brevant,
    // while HOME=/home/a alone gives /home/a/.brevant.
    if (!runtime.empty()) return joinPath(os, runtime, "brevant");
    if (!home.empty()) return joinPath(os, home, ".brevant");
    return {};
}

std::string joinPath(Os os, const std::string& left, const std::string& right) {
    if (left.empty()) return right;
    if (left.back() == separator(os)) return left + right;
    return left + separator(os) + right;
}

std::size_t maxSocketPath(Os os) { return os == Os::mac ? 103 : 107; }

std::vector<unsigned char> unixAddress(Os os, const std::string& path) {
    if (path.size() > maxSocketPath(os)) return {};
    std::vector<unsigned char> bytes;
    switch (os) {
    case Os::mac:
        // length byte (left 0), family byte, 104-byte path field
        bytes.assign(106, 0);
        bytes[1] = kFamilyUnix;
        break;
    case Os::windows:
        // 16-bit little-endian family, 108-byte path field
        bytes.assign(110, 0);
        bytes[0] = kFamilyUnix;
        break;
    case Os::gnuLinux: {
        // 16-bit family in the host's byte order, 108-byte path field
        bytes.assign(110, 0);
        std::uint16_t family = kFamilyUnix;
        std::memcpy(bytes.data(), &family, sizeof family);
        break;
    }
    }
    // The path starts at offset 2 in all three layouts. A 107-byte path in the 110-byte form fills
    // offsets 2 to 108, and offset 109 stays as the closing zero.
    std::memcpy(bytes.data() + 2, path.data(), path.size());
    return bytes;
}

std::string parentPath(Os os, const std::string& path) {
    std::size_t at = path.find_last_of(separator(os));
    if (at == std::string::npos) return {};
    // A separator at the very front is the root itself, so "/mcp.sock" gives "/" and not an empty
    // string.
    if (at == 0) return path.substr(0, 1);
    return path.substr(0, at);
}

} // namespace BvMcp::detail
