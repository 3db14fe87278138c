// The program relaying to a fake Brevant listening on the socket path.
#include "server/fake_peer.h"
#include "server/server_binary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using BvTest::Child;
using BvTest::FakePeer;
using BvTest::PeerScript;
using BvTest::serverArgs;

// The complete standard error of a run that relays. Tests compare it exactly, so one extra message
// makes them fail.
const std::string kConnected = "bv-mcp-server: connected to Brevant\n";

// The child finds the peer through this variable, looking for the socket in the "brevant"
// directory beneath it.
BvTest::EnvChanges runtimeOf(const FakePeer& peer) {
    return {{"XDG_RUNTIME_DIR", peer.runtimeDir()}};
}

TEST(Relay, BytesGoBothWaysUnchanged) {
    BV_REQUIRE_SERVER();
    PeerScript script;
    script.greeting = "{\"hello\":\"from Brevant\"}\n";
    script.echo = true;
    FakePeer peer(script);
    Child child(serverArgs({}), runtimeOf(peer));
    // Mixes CR LF, an empty line, bytes that are not valid UTF-8 and a control character. A relay
    // that parsed or re-encoded its lines would change some of them.
    const std::string input = "{\"a\":1}\r\n\n\xff\xfe binary \x01\nlast line without newline";
    child.write(input);
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.status(), 0);
    EXPECT_EQ(child.err(), kConnected);
    // The peer's record is compared only after it has finished, when no more bytes can be on their
    // way.
    ASSERT_TRUE(peer.waitDone());
    EXPECT_EQ(peer.received(), input + "\n") << "CR kept, final line feed added";
    EXPECT_EQ(child.out(), script.greeting + input + "\n");
}

TEST(Relay, AnotherClientMakesItServeLocally) {
    BV_REQUIRE_SERVER();
    // The phrase "already connected" in the greeting makes the program leave the socket alone and
    // answer requests itself.
    FakePeer peer(BvTest::greets("error: already connected to another client\n"));
    Child child(serverArgs({}), runtimeOf(peer));
    child.write(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"stop"}})" "\n");
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.status(), 0);
    const std::string reason =
        "another MCP client is already connected to this Brevant. Close that client, or "
        "disconnect Brevant there, then reconnect this one.";
    EXPECT_EQ(child.err(), "bv-mcp-server: " + reason + "\n");
    // The reason from standard error comes back as the text of the tool call. The failure is a
    // normal result with isError set, not a JSON-RPC error, and the keys are in alphabetical
    // order.
    EXPECT_EQ(child.out(), R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":")" + reason +
                               R"(","type":"text"}],"isError":true}})" "\n");
}

TEST(Relay, LateGreetingIsRelayedNotExamined) {
    BV_REQUIRE_SERVER();
    // The text holds the refusal phrase but arrives after the program has stopped waiting for a
    // greeting, so it has to pass through as data.
    PeerScript script = BvTest::greets("already connected, said too late\n", 900);
    script.atEnd = "bye\n";
    FakePeer peer(script);
    Child child(serverArgs({}), runtimeOf(peer));
    // 33 is the length of the late greeting with its line feed. Waiting for all of it before
    // writing puts it ahead of the end of input.
    ASSERT_TRUE(child.pumpUntil([&] { return child.out().size() >= 33; }, 10000));
    child.write("ping\n");
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.err(), kConnected);
    EXPECT_EQ(child.out(), "already connected, said too late\nbye\n");
    EXPECT_EQ(peer.received(), "ping\n");
}

TEST(Relay, BrevantClosingFirstEndsTheProgramAtOnce) {
    BV_REQUIRE_SERVER();
    PeerScript script = BvTest::greets("{\"bye\":true}\n");
    // The peer closes after its greeting while the program has seen no end of input, and that must
    // still count as a normal end with status 0.
    script.closeFirst = true;
    FakePeer peer(script);
    Child child(serverArgs({}), runtimeOf(peer));
    // Standard input stays open: the program must not wait for it.
    ASSERT_TRUE(child.waitExit(5000)) << "still running after Brevant closed";
    EXPECT_EQ(child.status(), 0);
    EXPECT_EQ(child.err(), kConnected);
    EXPECT_EQ(child.out(), "{\"bye\":true}\n");
}

TEST(Relay, EndOfInputDrainsBrevantsLastAnswers) {
    BV_REQUIRE_SERVER();
    PeerScript script;
    // The function gets a line without its line feed, so "one" comes back as "re: one" plus a new
    // line feed.
    script.answer = [](const std::string& line) { return "re: " + line + "\n"; };
    script.atEnd = "final answer\n";
    // The answer comes 300 ms after the input has ended; a program that quit at the end of input
    // would lose it.
    script.atEndDelayMs = 300;
    FakePeer peer(script);
    Child child(serverArgs({}), runtimeOf(peer));
    child.write("one\ntwo\n");
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.status(), 0);
    EXPECT_EQ(child.out(), "re: one\nre: two\nfinal answer\n");
}

TEST(Relay, TraceFileIsCreatedButNotWritten) {
    BV_REQUIRE_SERVER();
    PeerScript script;
    script.echo = true;
    FakePeer peer(script);
    BvTest::PeerDir dir;
    const std::string trace = dir.path() + "/t.log";
    Child child(serverArgs({"--trace", trace}), runtimeOf(peer));
    child.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.err(), kConnected);
    EXPECT_TRUE(std::filesystem::exists(trace));
    // In relay mode the file stays at zero bytes even though a request and its echo passed
    // through.
    EXPECT_EQ(std::filesystem::file_size(trace), 0u);
}

TEST(Relay, SocketDirectoryThatIsALinkIsNotTrusted) {
    BV_REQUIRE_SERVER();
    PeerScript script;
    script.echo = true;
    FakePeer peer(script);
    BvTest::PeerDir other;
    // A live peer that echoes sits behind the link. Had the program followed it, the output would
    // be the request itself and not the locally made empty result expected below.
    ASSERT_EQ(::symlink((peer.runtimeDir() + "/brevant").c_str(), (other.path() + "/brevant").c_str()), 0);
    Child child(serverArgs({}), {{"XDG_RUNTIME_DIR", other.path()}});
    child.write("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    ASSERT_TRUE(child.finish());
    EXPECT_EQ(child.err(),
              "bv-mcp-server: Brevant is not running, or has no project open. Start Brevant, open a "
              "project, then reconnect this client.\n");
    EXPECT_EQ(child.out(), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_FALSE(peer.accepted());
}

TEST(Relay, SocketDirectoryOfAnotherUserIsNotTrusted) {
    BV_REQUIRE_SERVER();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
    FakePeer peer(BvTest::greets("hi\n"));
    // Only the directory changes hands and the peer goes on listening, so ownership alone must
    // keep the program from connecting.
    ASSERT_EQ(::chown((peer.runtimeDir() + "/brevant").c_str(), 65534, 65534), 0);
    Child child(serverArgs({}), runtimeOf(peer));
    ASSERT_TRUE(child.finish());
    // Searching backwards from position 0 tests for a prefix: the result is 0 if the text begins
    // with it and npos otherwise.
    EXPECT_EQ(child.err().rfind("bv-mcp-server: Brevant is not running", 0), 0u);
    EXPECT_FALSE(peer.accepted());
}

} // namespace
