/*
 * Checks the rules for socket directories, paths and raw socket addresses for three systems on a
 * single host, by passing the system as an argument. The environment is passed in too, as a lookup
 * function, so the variables of the test process play no part. Tables of cases fix the results for
 * each system. The Linux address is also compared byte for byte with the host's own sockaddr_un,
 * so that test has to run on Linux.
 */
#include "server/platform/socket_rules_detail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>

using BvMcp::detail::Os;

namespace {

// A name missing from env is unset, while an empty value is set but blank. An empty expected
// string means that no directory can be named.
struct DirectoryCase {
    Os os;
    std::map<std::string, std::string> env;
    std::string expected;
};

TEST(SocketRules, SocketDirectoryByPlatform) {
    // A non-empty XDG_RUNTIME_DIR wins on each system, an empty variable counts as unset, and on
    // Windows HOME goes before USERPROFILE. Home directories get the dotted name ".brevant", the
    // others plain "brevant". A mac ignores the Windows variables.
    const DirectoryCase cases[] = {
        {Os::mac, {{"XDG_RUNTIME_DIR", "/run/user/501"}, {"HOME", "/Users/a"}}, "/run/user/501/brevant"},
        {Os::mac, {{"XDG_RUNTIME_DIR", ""}, {"HOME", "/Users/a"}}, "/Users/a/.brevant"},
        {Os::mac, {{"XDG_RUNTIME_DIR", "/run/x/"}}, "/run/x/brevant"},
        {Os::mac, {{"LOCALAPPDATA", "C:\\L"}, {"USERPROFILE", "C:\\U"}}, ""},
        {Os::mac, {}, ""},
        {Os::gnuLinux, {{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/brevant"},
        {Os::gnuLinux, {{"HOME", "/home/a/"}}, "/home/a/.brevant"},
        {Os::gnuLinux, {{"XDG_RUNTIME_DIR", ""}, {"HOME", ""}}, ""},
        {Os::windows, {{"XDG_RUNTIME_DIR", "D:\\run"}, {"LOCALAPPDATA", "C:\\L"}}, "D:\\run\\brevant"},
        {Os::windows, {{"XDG_RUNTIME_DIR", ""}, {"LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local"}},
         "C:\\Users\\a\\AppData\\Local\\brevant"},
        {Os::windows, {{"LOCALAPPDATA", "C:\\L\\"}}, "C:\\L\\brevant"},
        {Os::windows, {{"LOCALAPPDATA", ""}, {"HOME", ""}, {"USERPROFILE", "C:\\Users\\a"}},
         "C:\\Users\\a\\.brevant"},
        {Os::windows, {{"HOME", "C:\\h"}, {"USERPROFILE", "C:\\Users\\a"}}, "C:\\h\\.brevant"},
        {Os::windows, {}, ""},
    };
    for (const DirectoryCase& c : cases) {
        // Behaves like getenv: nullptr for an unset name, otherwise a pointer into the case's own
        // map, which outlives the call.
        auto env = [&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(BvMcp::detail::socketDirectory(c.os, env), c.expected)
            << "os " << static_cast<int>(c.os) << ", expected " << c.expected;
    }
}

TEST(SocketRules, JoinPathAddsOneSeparator) {
    EXPECT_EQ(BvMcp::detail::joinPath(Os::mac, "/a", "mcp.sock"), "/a/mcp.sock");
    EXPECT_EQ(BvMcp::detail::joinPath(Os::mac, "/a/", "mcp.sock"), "/a/mcp.sock");
    EXPECT_EQ(BvMcp::detail::joinPath(Os::windows, "C:\\a", "mcp.sock"), "C:\\a\\mcp.sock");
    EXPECT_EQ(BvMcp::detail::joinPath(Os::windows, "C:\\a\\", "mcp.sock"), "C:\\a\\mcp.sock");
    // A forward slash is no separator on Windows' side of the rule.
    EXPECT_EQ(BvMcp::detail::joinPath(Os::windows, "C:/a/", "b"), "C:/a/\\b");
}

struct AddressCase {
    Os os;
    std::size_t size;
    std::size_t longest;
    unsigned char byte0;
    unsigned char byte1;
};

TEST(SocketRules, AddressLayoutAndPathLimit) {
    // The path starts at byte 2 and one byte is kept for the closing zero: 106 - 2 - 1 = 103 and
    // 110 - 2 - 1 = 107. AF_UNIX is 1. On a mac it is the second byte, after a length byte left at
    // 0; on Windows it is a two-byte number with the low byte first.
    const AddressCase cases[] = {
        {Os::mac, 106, 103, 0, 1},
        {Os::windows, 110, 107, 1, 0},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.os));
        EXPECT_EQ(BvMcp::detail::maxSocketPath(c.os), c.longest);
        std::string longest(c.longest, 'p');
        std::vector<unsigned char> bytes = BvMcp::detail::unixAddress(c.os, longest);
        ASSERT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes[0], c.byte0);
        EXPECT_EQ(bytes[1], c.byte1);
        EXPECT_EQ(std::string(bytes.begin() + 2, bytes.begin() + 2 + c.longest), longest);
        // With the longest path just one byte is left, and it must be the zero that ends the path.
        for (std::size_t i = 2 + c.longest; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0) << i;
        // A path one byte too long gives no address at all, not a shortened one that would name
        // another file.
        EXPECT_TRUE(BvMcp::detail::unixAddress(c.os, longest + "p").empty());
    }
}

TEST(SocketRules, LinuxAddressIsTheHostsSockaddrUn) {
    const std::string path = "/run/user/1000/brevant/mcp.sock";
    // Zeroed first, because the comparison covers the whole structure, including the unused end of
    // sun_path.
    sockaddr_un native{};
    native.sun_family = AF_UNIX;
    std::memcpy(native.sun_path, path.data(), path.size());
    std::vector<unsigned char> bytes = BvMcp::detail::unixAddress(Os::gnuLinux, path);
    ASSERT_EQ(bytes.size(), sizeof native);
    EXPECT_EQ(std::memcmp(bytes.data(), &native, sizeof native), 0);
    EXPECT_EQ(BvMcp::detail::maxSocketPath(Os::gnuLinux), sizeof native.sun_path - 1);
    EXPECT_EQ(BvMcp::detail::hostOs(), Os::gnuLinux);
}

TEST(SocketRules, ParentPath) {
    EXPECT_EQ(BvMcp::detail::parentPath(Os::mac, "/a/b/mcp.sock"), "/a/b");
    EXPECT_EQ(BvMcp::detail::parentPath(Os::windows, "C:\\a\\mcp.sock"), "C:\\a");
    // The root keeps its slash, while a bare file name has no parent and gives an empty string,
    // not ".".
    EXPECT_EQ(BvMcp::detail::parentPath(Os::gnuLinux, "/mcp.sock"), "/");
    EXPECT_EQ(BvMcp::detail::parentPath(Os::gnuLinux, "mcp.sock"), "");
}

} // namespace
