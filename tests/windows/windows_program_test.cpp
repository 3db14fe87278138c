// The Windows program (build-windows/) run under wine beside the Linux program: the same
// command lines and sessions must give the same bytes, with CR LF where the Windows program
// writes in text mode (standard error always; standard output before the start-up step;
// the trace file). scripts/test-windows.sh sets the environment this program reads:
//   BV_WINE            the wine program, with WINEPREFIX and WINEDEBUG set for it
//   BV_WINDOWS_BUILD   the folder holding bv-mcp-server.exe, bv-tcp-relay-probe.exe and
//                      bv-env-run.exe
#include "server/fake_peer.h"
#include "server/program_sessions.h"
#include "server/server_binary.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <utility>

namespace {

using BvTest::Child;
using BvTest::FakePeer;
using BvTest::PeerScript;

std::string fromEnv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

#define BV_REQUIRE_WINDOWS()                                                                                           \
    if (fromEnv("BV_WINE").empty() || fromEnv("BV_WINDOWS_BUILD").empty())                                             \
    FAIL() << "BV_WINE and BV_WINDOWS_BUILD are not set (scripts/test-windows.sh sets them)"

// Every line feed preceded by a carriage return, as text mode writes it.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Where the Windows program's output first departs from the Linux program's.
std::string firstDifference(const std::string& onWindows, const std::string& onLinux) {
    std::size_t at = 0;
    while (at < onWindows.size() && at < onLinux.size() && onWindows[at] == onLinux[at]) ++at;
    return "from byte " + std::to_string(at) + " the Windows program wrote \"" + onWindows.substr(at, 80) +
           "\" where the Linux program wrote \"" + onLinux.substr(at, 80) + "\"";
}

// A Unix path as the Windows program sees it (wine maps drive Z: to the root).
std::string windowsPath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// The four variables the socket path is read from, as the Windows program gets them; a
// value left out here is the empty string, which counts as unset. Wine puts its own
// LOCALAPPDATA and USERPROFILE into a process started from outside, so the program is
// started through bv-env-run.exe, which sets them.
struct WindowsEnv {
    std::string xdgRuntimeDir, localAppData, home, userProfile;
};

struct ProgramRun {
    std::unique_ptr<Child> child;
    void finish(const std::string& input) {
        child->write(input);
        EXPECT_TRUE(child->finish(120000)) << "the program did not end";
    }
};

// The Windows program `exe` with `args`, in `workDir`.
ProgramRun windowsRun(const std::string& exe, const std::vector<std::string>& args, const WindowsEnv& env,
                      const std::string& workDir, BvTest::EnvChanges unixEnv = {}) {
    const std::string build = fromEnv("BV_WINDOWS_BUILD");
    std::vector<std::string> all = {fromEnv("BV_WINE"),
                                    build + "/bv-env-run.exe",
                                    "XDG_RUNTIME_DIR=" + env.xdgRuntimeDir,
                                    "LOCALAPPDATA=" + env.localAppData,
                                    "HOME=" + env.home,
                                    "USERPROFILE=" + env.userProfile,
                                    "--",
                                    windowsPath(build + "/" + exe)};
    all.insert(all.end(), args.begin(), args.end());
    return {std::make_unique<Child>(all, unixEnv, workDir)};
}

// One command line run by both programs, each in a fresh folder with a runtime folder
// where no Brevant listens.
struct PairedRun {
    BvTest::PeerDir linuxDir, windowsDir;
    ProgramRun onLinux, onWindows;

    PairedRun(const std::vector<std::string>& args, const std::string& input) {
        // One after the other: a child would hold the other's input pipe open.
        onLinux.child =
            std::make_unique<Child>(BvTest::serverArgs(args),
                                    BvTest::EnvChanges{{"XDG_RUNTIME_DIR", linuxDir.path() + "/run"}}, linuxDir.path());
        onLinux.finish(input);
        onWindows = windowsRun("bv-mcp-server.exe", args, {windowsPath(windowsDir.path() + "/run"), "", "", ""},
                               windowsDir.path());
        onWindows.finish(input);
    }
};

TEST(WindowsProgram, CommandLinesThatEndIt) {
    BV_REQUIRE_SERVER();
    BV_REQUIRE_WINDOWS();
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--help"}, 0},  {{"--help", "--bogus"}, 0},       {{"--bogus", "--help"}, 2},
        {{"--trace"}, 2}, {{"--standalone", "--trace"}, 2}, {{"--trace", "no/such/dir/t.log", "--help"}, 1},
        {{"--tools"}, 0}, {{"--standalone", "--tools"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        PairedRun run(c.args, R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                              "\n");
        EXPECT_EQ(run.onLinux.child->status(), c.status);
        EXPECT_EQ(run.onWindows.child->status(), c.status);
        EXPECT_FALSE(run.onLinux.child->err().empty() && run.onLinux.child->out().empty());
        EXPECT_EQ(run.onWindows.child->out(), crlf(run.onLinux.child->out())) << "text mode";
        EXPECT_EQ(run.onWindows.child->err(), crlf(run.onLinux.child->err())) << "text mode";
        EXPECT_FALSE(std::filesystem::exists(run.windowsDir.path() + "/run")) << "the socket was not looked for";
    }
}

TEST(WindowsProgram, SocketPathFromTheWindowsVariables) {
    BV_REQUIRE_WINDOWS();
    BvTest::PeerDir dir;
    const std::string root = windowsPath(dir.path());
    struct Case {
        WindowsEnv env;
        std::string path;   // the line printed, without its CR LF
        std::string folder; // the socket folder it creates, below dir
    };
    const Case cases[] = {
        {{root + "\\run", root + "\\local", root + "\\home", root + "\\profile"},
         root + "\\run\\brevant\\mcp.sock",
         "run/brevant"},
        {{root + "\\run\\", "", "", ""}, root + "\\run\\brevant\\mcp.sock", "run/brevant"},
        {{"", root + "\\local", root + "\\home", root + "\\profile"},
         root + "\\local\\brevant\\mcp.sock",
         "local/brevant"},
        {{"", "", root + "\\home", root + "\\profile"}, root + "\\home\\.brevant\\mcp.sock", "home/.brevant"},
        {{"", "", "", root + "\\profile"}, root + "\\profile\\.brevant\\mcp.sock", "profile/.brevant"},
        {{"", "", "", ""}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProgramRun run = windowsRun("bv-mcp-server.exe", {"--socket", "--bogus"}, c.env, dir.path());
        run.finish("");
        EXPECT_EQ(run.child->status(), 0);
        EXPECT_EQ(run.child->out(), c.path + "\r\n");
        EXPECT_EQ(run.child->err(), "");
        if (!c.folder.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/" + c.folder));
            std::filesystem::remove_all(dir.path() + "/" + c.folder.substr(0, c.folder.find('/')));
        }
    }
}

// Local serving, standalone and with no Brevant: the replies byte for byte the Linux
// program's, with no CR added; the notice on standard error in text mode.
TEST(WindowsProgram, LocalServingAnswersAsTheLinuxProgram) {
    BV_REQUIRE_SERVER();
    BV_REQUIRE_WINDOWS();
    const std::pair<const char*, std::string> sessions[] = {
        {"first", BvTest::standaloneSession()},
        {"corners", BvTest::everyCornerSession()},
        {"size", BvTest::sizeLimitSession()},
        {"depth", BvTest::depthLimitSession()},
    };
    for (const auto& [name, input] : sessions) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--standalone"}, {}}) {
            SCOPED_TRACE(std::string(name) + (args.empty() ? " without Brevant" : " standalone"));
            PairedRun run(args, input);
            EXPECT_EQ(run.onLinux.child->status(), 0);
            EXPECT_EQ(run.onWindows.child->status(), 0);
            ASSERT_FALSE(run.onLinux.child->out().empty());
            EXPECT_TRUE(run.onWindows.child->out() == run.onLinux.child->out())
                << firstDifference(run.onWindows.child->out(), run.onLinux.child->out());
            EXPECT_EQ(run.onWindows.child->err(), crlf(run.onLinux.child->err()));
        }
    }
}

TEST(WindowsProgram, TraceFileInTextMode) {
    BV_REQUIRE_SERVER();
    BV_REQUIRE_WINDOWS();
    const std::string input = "\n"
                              R"({"jsonrpc":"2.0","id":1,"method":"ping"})"
                              "\r\n"
                              R"({"jsonrpc":"2.0","method":"x"})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":2,"method":"nope"})";
    PairedRun run({"--trace", "a.log", "--trace", "b.log", "--standalone"}, input);
    EXPECT_EQ(run.onWindows.child->status(), 0);
    EXPECT_EQ(BvTest::readFile(run.windowsDir.path() + "/a.log"), "");
    const std::string linuxTrace = BvTest::readFile(run.linuxDir.path() + "/b.log");
    ASSERT_NE(linuxTrace.find("out {\"error\""), std::string::npos);
    EXPECT_EQ(BvTest::readFile(run.windowsDir.path() + "/b.log"), crlf(linuxTrace));
    EXPECT_EQ(run.onWindows.child->out(), run.onLinux.child->out());
}

// The relay of the Windows layer over a loopback TCP connection (bv-tcp-relay-probe.exe):
// wine has no Unix-domain sockets.
ProgramRun relayRun(const FakePeer& peer) {
    return windowsRun("bv-tcp-relay-probe.exe", {}, {windowsPath(peer.runtimeDir()), "", "", ""}, peer.runtimeDir(),
                      {{"BV_TEST_RELAY_PORT", std::to_string(peer.port())}});
}

TEST(WindowsRelay, LinesBothWaysAndACleanEnd) {
    BV_REQUIRE_WINDOWS();
    PeerScript script;
    script.greeting = "{\"hello\":\"from Brevant\"}\n";
    script.echo = true;
    script.atEnd = "{\"bye\":true}\n";
    FakePeer peer(script, BvTest::LoopbackTcp{});
    ASSERT_TRUE(peer.listening());
    ProgramRun run = relayRun(peer);
    const std::string input = "{\"a\":1}\r\n\n\xff\xfe binary \x01\nlast line without newline";
    run.finish(input);
    EXPECT_EQ(run.child->status(), 0);
    EXPECT_EQ(run.child->err(), "bv-mcp-server: connected to Brevant\r\n");
    ASSERT_TRUE(peer.waitDone());
    EXPECT_EQ(peer.received(), input + "\n") << "CR kept, final line feed added";
    EXPECT_EQ(run.child->out(), script.greeting + input + "\n" + script.atEnd)
        << "bytes unchanged, Brevant's last answer after the end of input";
}

TEST(WindowsRelay, AnotherClientMakesItServeLocally) {
    BV_REQUIRE_SERVER();
    BV_REQUIRE_WINDOWS();
    const std::string greeting = "error: already connected to another client\n";
    const std::string input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stop"}})"
                              "\n"
                              R"({"jsonrpc":"2.0","id":2,"method":"initialize"})"
                              "\n";
    FakePeer windowsPeer(BvTest::greets(greeting), BvTest::LoopbackTcp{});
    FakePeer linuxPeer(BvTest::greets(greeting));
    ASSERT_TRUE(windowsPeer.listening() && linuxPeer.listening());
    ProgramRun onWindows = relayRun(windowsPeer);
    onWindows.finish(input);
    ProgramRun onLinux{std::make_unique<Child>(BvTest::serverArgs({}),
                                               BvTest::EnvChanges{{"XDG_RUNTIME_DIR", linuxPeer.runtimeDir()}})};
    onLinux.finish(input);
    EXPECT_EQ(onWindows.child->status(), 0);
    EXPECT_NE(onLinux.child->err().find("another MCP client"), std::string::npos);
    EXPECT_EQ(onWindows.child->err(), crlf(onLinux.child->err()));
    EXPECT_EQ(onWindows.child->out(), onLinux.child->out());
    EXPECT_TRUE(windowsPeer.accepted());
}

// Brevant closes first while standard input stays open: the reader thread ends the
// process.
TEST(WindowsRelay, BrevantClosingFirstEndsTheProgram) {
    BV_REQUIRE_WINDOWS();
    PeerScript script;
    script.greeting = "{\"bye\":1}\n";
    script.closeFirst = true;
    FakePeer peer(script, BvTest::LoopbackTcp{});
    ASSERT_TRUE(peer.listening());
    ProgramRun run = relayRun(peer);
    ASSERT_TRUE(peer.waitDone(120000));
    ASSERT_TRUE(run.child->waitExit(30000)) << "the program waits on its open input";
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - peer.endedAt()).count();
    RecordProperty("ended_ms_after_close", std::to_string(static_cast<int>(ms)));
    std::cout << "the Windows relay ended " << static_cast<int>(ms) << " ms after Brevant closed\n";
    EXPECT_EQ(run.child->status(), 0);
    EXPECT_EQ(run.child->out(), script.greeting);
    EXPECT_EQ(run.child->err(), "bv-mcp-server: connected to Brevant\r\n");
}

} // namespace
