// The connection steps and the relay of both socket layers against a fake peer.
#include "server/platform/posix_socket.h"
#include "server/platform/relay.h"
#include "server/platform/win_standin.h"
#include "server/platform/windows_socket.h"
#include "server/fake_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <future>
#include <sstream>
#include <thread>

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using BvMcp::ConnectOutcome;
using BvTest::FakePeer;
using BvTest::PeerScript;

namespace {

// One socket layer under test: a label for failure traces and a borrowed pointer to its table of
// operations, which the tests never free.
struct Layer {
    const char* name;
    const BvMcp::SocketOps* ops;
};

// Both tables go through the same connectSocket() and pump(), so a test that loops over this list
// demands equal behaviour from the two layers.
std::vector<Layer> layers() {
    return {{"posix", &BvMcp::posix::ops()}, {"windows", &BvMcp::win::ops()}};
}

std::string text(std::size_t n, char c) { return std::string(n, c); }

// An input stream that blocks until released, like a terminal nobody types into.
class BlockingInput : public std::streambuf {
public:
    // The flag changes under the lock, so a reader between its check and its wait cannot miss the
    // wake-up.
    void release() {
        std::lock_guard<std::mutex> hold(lock_);
        open_ = false;
        changed_.notify_all();
    }

protected:
    // Holds the reading thread until release(), then reports end of file without ever delivering a
    // character. The flag stays false, so later reads return at once.
    int_type underflow() override {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return !open_; });
        return traits_type::eof();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
};

// A greeting whose refusal comes in a second part, after the first part was peeked.
PeerScript splitGreeting() {
    PeerScript script = BvTest::greets("hello, ");
    script.followUp = "already connected";
    // The pause keeps the second part out of the first look, so "hello, " alone decides the
    // outcome and the refusal text is left as ordinary data.
    script.followUpDelayMs = 250;
    return script;
}

TEST(RelayLayers, GreetingDecidesTheOutcome) {
    struct Case {
        const char* what;
        PeerScript script;
        ConnectOutcome expected;
    };
    // The table bounds the examination of a greeting in size and in time. With 511 filler bytes
    // before it, the phrase begins at offset 511 and must go unnoticed; sent after a delay of 800
    // it comes too late to count. A silent peer is accepted as well, so a missing greeting is no
    // failure.
    std::vector<Case> cases = {
        {"plain greeting", BvTest::greets("{\"hello\":1}\n"), ConnectOutcome::connected},
        {"silent peer", BvTest::greets(""), ConnectOutcome::connected},
        {"refusal", BvTest::greets("error: another client is already connected\n"),
         ConnectOutcome::anotherClient},
        {"refusal past byte 511", BvTest::greets(text(511, 'x').append("already connected")),
         ConnectOutcome::connected},
        {"late refusal", BvTest::greets("already connected", 800), ConnectOutcome::connected},
        {"refusal in a later part", splitGreeting(), ConnectOutcome::connected},
    };
    for (const Layer& layer : layers()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(layer.name) + ": " + c.what);
            FakePeer peer(c.script);
            ASSERT_TRUE(peer.listening());
            BvMcp::Connection got = BvMcp::connectSocket(*layer.ops, peer.socketPath());
            EXPECT_EQ(got.outcome, c.expected);
            // The socket is closed here only for a connected outcome; the other outcomes hand the
            // caller nothing to close.
            if (got.outcome == ConnectOutcome::connected) layer.ops->close(got.socket);
        }
    }
}

TEST(RelayLayers, NothingListeningIsNotRunning) {
    BvTest::PeerDir dir;
    for (const Layer& layer : layers()) {
        SCOPED_TRACE(layer.name);
        EXPECT_EQ(BvMcp::connectSocket(*layer.ops, dir.path() + "/mcp.sock").outcome,
                  ConnectOutcome::notRunning);
        // An empty path is what socketPath() yields when no variable names a directory, so it has
        // to end in the ordinary "not running" outcome.
        EXPECT_EQ(BvMcp::connectSocket(*layer.ops, "").outcome, ConnectOutcome::notRunning);
    }
}

TEST(RelayLayers, LongestPathIsTriedAndOneMoreIsNot) {
    BvTest::PeerDir dir;
    std::string base = dir.path() + "/";
    // Pads the file name until the whole path has 107 bytes: a base of 20 bytes gets 87 letters.
    // The base must not be longer than 107 bytes, since the subtraction is unsigned. On Linux
    // sun_path holds 108 bytes, and one is kept for the closing zero.
    std::string path = base + text(107 - base.size(), 's');
    ASSERT_EQ(path.size(), 107u);
    FakePeer peer(BvTest::greets("hi\n"), path);
    ASSERT_TRUE(peer.listening());
    for (const Layer& layer : layers()) {
        SCOPED_TRACE(layer.name);
        BvMcp::Connection got = BvMcp::connectSocket(*layer.ops, path);
        EXPECT_EQ(got.outcome, ConnectOutcome::connected);
        if (got.outcome == ConnectOutcome::connected) layer.ops->close(got.socket);
    }
    // The Windows layer logged its successful connection in the loop above, so the log is emptied
    // before checking that the longer path leaves no entry.
    BvMcp::win::clearStandinLog();
    EXPECT_EQ(BvMcp::connectSocket(BvMcp::win::ops(), path + "x").outcome,
              ConnectOutcome::notRunning);
    EXPECT_TRUE(BvMcp::win::standinLog().empty()) << "no socket is made for a path too long";
}

TEST(RelayLayers, WindowsConnectHandsTheWholeAddress) {
    FakePeer peer(BvTest::greets(""));
    BvMcp::win::clearStandinLog();
    BvMcp::Connection got = BvMcp::connectSocket(BvMcp::win::ops(), peer.socketPath());
    ASSERT_EQ(got.outcome, ConnectOutcome::connected);
    BvMcp::win::ops().close(got.socket);
    std::vector<std::string> log = BvMcp::win::standinLog();
    // 110 is the address length given to connect: 2 family bytes plus the full 108-byte path
    // field, however short the path is.
    EXPECT_EQ(log, (std::vector<std::string>{"socket", "connect 110", "closesocket"}));
}

TEST(RelayLayers, RelaysBytesUnchangedBothWays) {
    for (const Layer& layer : layers()) {
        SCOPED_TRACE(layer.name);
        PeerScript script;
        script.greeting = "hello\n";
        script.echo = true;
        script.atEnd = "last answer\n";
        // The last answer comes a little after the end of input, so pump() has to go on reading
        // once it has nothing more to send.
        script.atEndDelayMs = 100;
        FakePeer peer(script);
        BvMcp::Connection got = BvMcp::connectSocket(*layer.ops, peer.socketPath());
        ASSERT_EQ(got.outcome, ConnectOutcome::connected);
        std::istringstream in("one\r\n\n{\"jsonrpc\":\"2.0\",\"id\":1}\nno newline");
        std::ostringstream out;
        // The callback captures nothing, so it can reach the counter only if that is static. A
        // static outlives the loop pass, hence the reset for each layer.
        static std::atomic<int> ended{0};
        ended = 0;
        BvMcp::RelayIo io{&in, &out, [](int) { ++ended; }};
        EXPECT_EQ(BvMcp::pump(*layer.ops, got.socket, io), 0);
        // The input lacks a final line feed and the relay supplies it; the CR and the empty line
        // must survive as they are.
        const std::string sent = "one\r\n\n{\"jsonrpc\":\"2.0\",\"id\":1}\nno newline\n";
        EXPECT_TRUE(peer.waitDone());
        EXPECT_EQ(peer.received(), sent);
        // The peeked greeting, the echo and the answer after the end of input all arrive.
        EXPECT_EQ(out.str(), "hello\n" + sent + "last answer\n");
        EXPECT_EQ(ended.load(), 0) << "draining ends normally";
    }
}

TEST(RelayLayers, PeerClosingFirstEndsTheProcessWhileInputWaits) {
    for (const Layer& layer : layers()) {
        SCOPED_TRACE(layer.name);
        PeerScript script;
        script.greeting = "bye\n";
        script.closeFirst = true;
        FakePeer peer(script);
        BvMcp::Connection got = BvMcp::connectSocket(*layer.ops, peer.socketPath());
        ASSERT_EQ(got.outcome, ConnectOutcome::connected);
        // Static for the sake of the callback, which captures nothing. Both pointers are aimed at
        // this pass's locals before the relay starts.
        static BlockingInput* input = nullptr;
        static std::promise<int>* endedWith = nullptr;
        BlockingInput blocking;
        std::istream in(&blocking);
        std::ostringstream out;
        std::promise<int> ended;
        input = &blocking;
        endedWith = &ended;
        BvMcp::RelayIo io{&in, &out, [](int status) {
                              // Reports the status first, then releases the input. Without the
                              // release the reader would stay blocked and relay.get() below would
                              // never return.
                              endedWith->set_value(status);
                              input->release();
                          }};
        // pump() runs on its own thread so that this one can put a time limit on the callback. The
        // future is declared after the streams and waits for its thread when destroyed, so the
        // thread never outlives what it refers to.
        std::future<int> relay = std::async(std::launch::async, [&] {
            return BvMcp::pump(*layer.ops, got.socket, io);
        });
        std::future<int> status = ended.get_future();
        ASSERT_EQ(status.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(status.get(), 0);
        EXPECT_EQ(relay.get(), 0);
        EXPECT_EQ(out.str(), "bye\n");
    }
}

TEST(RelayLayers, WindowsStartUpOrder) {
    BvMcp::win::clearStandinLog();
    BvMcp::win::start();
    // The order matters as well as the calls. 514 is 0x0202, the request for Winsock 2.2, and
    // 32768 is 0x8000, the binary mode, set for descriptors 1 and 0. In text mode the Windows C
    // runtime would translate line ends and break a relay that must not change bytes.
    EXPECT_EQ(BvMcp::win::standinLog(),
              (std::vector<std::string>{"WSAStartup 514", "_setmode 1 32768", "_setmode 0 32768"}));
}

TEST(RelayLayers, WindowsSocketPathFallsBackToLocalAppData) {
    BvTest::PeerDir dir;
    const std::string local = dir.path() + "/Local";
    auto env = [&](const char* name) -> const char* {
        // An empty value counts as unset, so the search moves on to LOCALAPPDATA.
        if (std::string(name) == "XDG_RUNTIME_DIR") return "";
        if (std::string(name) == "LOCALAPPDATA") return local.c_str();
        return nullptr;
    };
    // The Windows layer joins with a backslash on this host too, where that is an ordinary
    // character in a file name. On disk the result is a single directory called "Local\brevant"
    // inside the temporary one.
    EXPECT_EQ(BvMcp::win::socketPath(env), local + "\\brevant\\mcp.sock");
    EXPECT_TRUE(std::filesystem::is_directory(local + "\\brevant"));
    EXPECT_EQ(BvMcp::win::socketPath([](const char*) -> const char* { return nullptr; }), "");
}

TEST(PosixLayer, SocketPathMakesAPrivateDirectory) {
    BvTest::PeerDir dir;
    const std::string runtime = dir.path() + "/run";
    // The directory exists beforehand and is opened up to 0755, which shows that socketPath()
    // tightens an existing directory to 0700.
    std::filesystem::create_directories(runtime + "/brevant");
    ::chmod((runtime + "/brevant").c_str(), 0755);
    auto env = [&](const char* name) -> const char* {
        return std::string(name) == "XDG_RUNTIME_DIR" ? runtime.c_str() : nullptr;
    };
    EXPECT_EQ(BvMcp::posix::socketPath(env), runtime + "/brevant/mcp.sock");
    struct stat info {};
    ASSERT_EQ(::stat((runtime + "/brevant").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string home = dir.path() + "/home";
    auto homeOnly = [&](const char* name) -> const char* {
        if (std::string(name) == "XDG_RUNTIME_DIR") return "";
        return std::string(name) == "HOME" ? home.c_str() : nullptr;
    };
    // Under HOME the directory name takes a leading dot. The test never creates the home directory
    // itself, so socketPath() has to make the parents too.
    EXPECT_EQ(BvMcp::posix::socketPath(homeOnly), home + "/.brevant/mcp.sock");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.brevant"));
}

TEST(PosixLayer, RefusesASocketDirectoryThatIsALink) {
    FakePeer peer(BvTest::greets("hi\n"));
    BvTest::PeerDir other;
    const std::string link = other.path() + "/brevant";
    // The link leads to a directory with a live socket in it, so a refusal can come only from the
    // link and not from a missing peer.
    ASSERT_EQ(::symlink((peer.runtimeDir() + "/brevant").c_str(), link.c_str()), 0);
    EXPECT_FALSE(BvMcp::posix::trustedDirectory(link + "/mcp.sock"));
    EXPECT_EQ(BvMcp::connectSocket(BvMcp::posix::ops(), link + "/mcp.sock").outcome,
              ConnectOutcome::notRunning);
    // No connection reached the peer, so the check comes before connecting.
    EXPECT_FALSE(peer.accepted());
    // The same directory passes under its real path: the link is what gets refused, not its
    // target.
    EXPECT_TRUE(BvMcp::posix::trustedDirectory(peer.socketPath()));
}

TEST(PosixLayer, RefusesADirectoryOwnedBySomeoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
    FakePeer peer(BvTest::greets("hi\n"));
    const std::string dir = peer.runtimeDir() + "/brevant";
    // The id only has to differ from that of root, who runs this test. The socket itself keeps
    // listening, so ownership of the directory is the one thing that changed.
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    EXPECT_EQ(BvMcp::connectSocket(BvMcp::posix::ops(), peer.socketPath()).outcome,
              ConnectOutcome::notRunning);
    EXPECT_FALSE(peer.accepted());
}

// A forked child binds the socket while still root, then drops its rights and listens. The
// directory still belongs to the caller and passes the directory check, which leaves the identity
// of the peer as the ground for refusing.
TEST(PosixLayer, RefusesAPeerRunningAsSomeoneElse) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    BvTest::PeerDir dir;
    ::chmod(dir.path().c_str(), 0700);
    const std::string path = dir.path() + "/mcp.sock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    // The child leaves only through _exit, which skips the exit handlers and buffered output that
    // fork copied from the test process.
    if (child == 0) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Both come before listen, since Linux reports to a connecting client the credentials
        // the listener had when it called listen.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        if (::listen(fd, 1) != 0) ::_exit(3);
        char go = 1;
        // One byte through the pipe tells the parent that the socket is listening. Connecting
        // sooner could fail for want of a listener and pass the test for the wrong reason.
        if (::write(ready[1], &go, 1) != 1) ::_exit(4);
        int peer = ::accept(fd, nullptr, nullptr);
        char byte;
        // Keeps the connection open until the client closes it, so the client is not cut off while
        // it checks who is there.
        while (peer >= 0 && ::read(peer, &byte, 1) > 0) {}
        ::_exit(0);
    }
    char go = 0;
    ASSERT_EQ(::read(ready[0], &go, 1), 1);
    EXPECT_EQ(BvMcp::connectSocket(BvMcp::posix::ops(), path).outcome,
              ConnectOutcome::notRunning);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// An empty handler and not SIG_IGN: an ignored signal does not interrupt a blocking call, a
// handled one does.
extern "C" void ignoreSignal(int) {}

TEST(PosixLayer, InterruptedReceiveAndSendAreRetried) {
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    action.sa_flags = 0;  // no SA_RESTART: blocking calls fail with EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::promise<pthread_t> who;
    std::future<long> got = std::async(std::launch::async, [&] {
        // The thread hands over its own id just before it receives, so that the signals can be
        // aimed at it and not at the whole process.
        who.set_value(::pthread_self());
        char buffer[16];
        return BvMcp::posix::receive(pair[0], buffer, sizeof buffer);
    });
    pthread_t reader = who.get_future().get();
    // Five signals over about 100 ms. The sleep comes first to give the reader time to block in
    // the receive.
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::pthread_kill(reader, SIGUSR1);
    }
    EXPECT_EQ(got.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "a signal must not end the receive";
    EXPECT_EQ(BvMcp::posix::send(pair[1], "abc", 3), 3);
    // The receive returns the three bytes at hand and does not wait to fill its buffer of 16.
    EXPECT_EQ(got.get(), 3);
    ::close(pair[0]);
    ::close(pair[1]);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(PosixLayer, PrivateFileIsOwnerOnly) {
    BvTest::PeerDir dir;
    const std::string path = dir.path() + "/trace.log";
    BvMcp::posix::createPrivateFile(path);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits. Owner read and write is all that may remain, where an
    // ordinary creation under umask 022 would give 0644.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
