// The bv-mcp-server program driven from outside: options, exit statuses, notices,
// local serving, limits and the trace file.
#include "server/entry.h"
#include "server/fake_peer.h"
#include "server/platform/win_standin.h"
#include "server/platform/windows_socket.h"
#include "server/program_sessions.h"
#include "server/server_binary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

using BvTest::Child;
using BvTest::serverArgs;
using nlohmann::json;

// Compared whole with the program's error output, so every space and line break counts.
const std::string kUsage =
    "usage: bv-mcp-server [--trace FILE] [--standalone] [--socket] [--tools]\n"
    "  Speaks MCP on stdin/stdout and forwards to the running Brevant.\n"
    "  --standalone  never connect; answer the protocol alone (tests)\n"
    "  --socket      print the socket path and exit\n"
    "  --tools       print every tool it can offer, as JSON (the packer)\n"
    "  See docs/MCP_SERVER.md and scripts/mcp_smoke.py.\n";
const std::string kStandalone =
    "bv-mcp-server: running standalone: no Brevant is attached, so no design tools are offered.\n";
const std::string kNotRunning =
    "bv-mcp-server: Brevant is not running, or has no project open. Start Brevant, open a "
    "project, then reconnect this client.\n";

// A file that cannot be opened gives an empty string as well, so a test that expects an empty file
// has to check separately that it exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Each line of output must be one complete JSON message. json::parse throws on anything else, a
// blank line included, which fails the test.
std::vector<json> replies(const std::string& out) {
    std::vector<json> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) lines.push_back(json::parse(line));
    return lines;
}

// A run in a fresh working and runtime directory where no Brevant listens.
struct ProgramRun {
    // Declared before the child so that it is destroyed after it: the directory must outlive the
    // program working in it.
    BvTest::PeerDir dir;
    std::unique_ptr<Child> child;

    // The constructor covers the whole run: start, input, end. By the time a test looks at the
    // status, output or files, the program has finished, and anything it is meant to find has to
    // be prepared beforehand.
    ProgramRun(const std::vector<std::string>& args, const std::string& input,
        BvTest::EnvChanges env = {}) {
        // Looks for the key and not its value, so a test that passes an empty or absent value for
        // the variable keeps it. Otherwise the runtime directory is a private one, away from any
        // real session.
        if (!env.count("XDG_RUNTIME_DIR")) env["XDG_RUNTIME_DIR"] = dir.path() + "/run";
        // The working directory is the fresh one, so relative trace paths land there and file()
        // can find them.
        child = std::make_unique<Child>(serverArgs(args), env, dir.path());
        child->write(input);
        // An EXPECT, because googletest's fatal assertions cannot be used in a constructor.
        EXPECT_TRUE(child->finish()) << "the program did not end";
    }
    std::string file(const std::string& name) const { return dir.path() + "/" + name; }
};

TEST(Cli, OptionsThatEndTheProgram) {
    BV_REQUIRE_SERVER();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // Arguments are read from left to right and the first that ends the program decides. "--help
    // --bogus" gives the usage and status 0, while the reverse order fails with status 2. A trace
    // file that cannot be opened fails at once, before the --help behind it is seen.
    const Case cases[] = {
        {{"--help"}, 0, "", kUsage},
        {{"--help", "--bogus"}, 0, "", kUsage},
        {{"--bogus", "--help"}, 2, "", "bv-mcp-server: unknown argument --bogus (try --help)\n"},
        {{"--trace"}, 2, "", "bv-mcp-server: unknown argument --trace (try --help)\n"},
        {{"--Help"}, 2, "", "bv-mcp-server: unknown argument --Help (try --help)\n"},
        {{"--trace", "no/such/dir/t.log", "--help"}, 1, "", "bv-mcp-server: cannot write the trace file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
        ProgramRun run(c.args, "");
        EXPECT_EQ(run.child->status(), c.status);
        EXPECT_EQ(run.child->out(), c.out);
        EXPECT_EQ(run.child->err(), c.err);
        // Looking up the socket path can create its directory, as SocketPath checks under HOME. No
        // "run" directory is therefore the sign that the program ended before that step.
        EXPECT_FALSE(std::filesystem::exists(run.file("run"))) << "the socket was not looked for";
    }
}

TEST(Cli, TraceAsTheLastArgumentCreatesNoFile) {
    BV_REQUIRE_SERVER();
    ProgramRun run({"--standalone", "--trace"}, "");
    EXPECT_EQ(run.child->status(), 2);
    // Counts every entry in the working directory. Zero means that neither a trace file nor a
    // runtime directory was made before the arguments were refused.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(run.dir.path()),
                            std::filesystem::directory_iterator()),
              0);
}

TEST(Cli, ToolManifest) {
    BV_REQUIRE_SERVER();
    // --standalone has no influence on --tools, whether it comes before or after.
    for (auto args : {std::vector<std::string>{"--tools"}, {"--standalone", "--tools"}, {"--tools", "--standalone"}}) {
        // The ping must stay unanswered: the output has to be the manifest alone, or the parse
        // below would fail.
        ProgramRun run(args, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
        EXPECT_EQ(run.child->status(), 0);
        EXPECT_EQ(run.child->err(), "") << "nothing is served";
        json manifest = json::parse(run.child->out());
        // The count and the positions 0, 17 and 32 pin the order of the tools, so adding or moving
        // one means updating these lines.
        ASSERT_EQ(manifest.size(), 33u);
        EXPECT_EQ(manifest[0]["name"], "read_design");
        EXPECT_EQ(manifest[32]["name"], "call_tool");
        EXPECT_EQ(manifest[17]["name"], "ask_halvek");
        // Parsing and dumping again gives the library's own layout, with sorted keys. Equality
        // shows that the program prints exactly that, plus one line end.
        EXPECT_EQ(run.child->out(), manifest.dump(2) + "\n") << "indented by two, description first";
        EXPECT_EQ(run.child->out().rfind("[\n  {\n    \"description\": ", 0), 0u);
    }
}

TEST(Cli, SocketPath) {
    BV_REQUIRE_SERVER();
    {
        // With neither variable set there is no path to offer. The program prints an empty line
        // and still reports success.
        ProgramRun run({"--socket"}, "", {{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", std::nullopt}});
        EXPECT_EQ(run.child->status(), 0);
        EXPECT_EQ(run.child->out(), "\n");
    }
    {
        BvTest::PeerDir home;
        // An empty XDG_RUNTIME_DIR counts as not set, so the path falls back to HOME. --socket
        // ends the run before --bogus is looked at.
        ProgramRun run({"--socket", "--bogus"}, "", {{"XDG_RUNTIME_DIR", ""}, {"HOME", home.path()}});
        EXPECT_EQ(run.child->status(), 0);
        EXPECT_EQ(run.child->out(), home.path() + "/.brevant/mcp.sock\n");
        struct stat info {};
        ASSERT_EQ(::stat((home.path() + "/.brevant").c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: access for the owner only.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

TEST(Cli, NoArgumentsWithoutBrevantServesLocally) {
    BV_REQUIRE_SERVER();
    // The second environment leaves no way to form a socket path. The outcome must be the same as
    // when a path exists but nobody listens on it.
    for (BvTest::EnvChanges env :
         {BvTest::EnvChanges{}, BvTest::EnvChanges{{"XDG_RUNTIME_DIR", std::nullopt}, {"HOME", std::nullopt}}}) {
        ProgramRun run({}, R"({"jsonrpc":"2.0","id":1,"method":"initialize"})" "\n", env);
        EXPECT_EQ(run.child->status(), 0);
        // The notice goes to the error stream, which keeps standard output for protocol messages;
        // exactly one reply is expected there.
        EXPECT_EQ(run.child->err(), kNotRunning);
        std::vector<json> lines = replies(run.child->out());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["result"]["instructions"].get<std::string>().rfind(
                      "NOT AVAILABLE: Brevant is not running, or has no project open.", 0),
                  0u);
    }
}

TEST(Cli, StandaloneSession) {
    BV_REQUIRE_SERVER();
    ProgramRun run({"--standalone"}, BvTest::standaloneSession());
    EXPECT_EQ(run.child->status(), 0);
    EXPECT_EQ(run.child->err(), kStandalone);
    const std::string& out = run.child->out();
    std::vector<json> lines = replies(out);
    // Replies are addressed by position below, so a new message in the session shifts every index
    // after it.
    ASSERT_EQ(lines.size(), 11u);
    json init = lines[0]["result"];
    EXPECT_EQ(init["protocolVersion"], "2025-03-26");
    EXPECT_EQ(init["serverInfo"].dump(), R"({"name":"brevant","version":"2.0.4"})");
    EXPECT_EQ(init["instructions"].get<std::string>().rfind(
                  "NOT AVAILABLE: running standalone: no Brevant is attached, so no design tools "
                  "are offered.\n\nBrevant EDA, with you in command.",
                  0),
              0u);
    // Keeps the lines unparsed as well. Comparing raw text also checks key order and spacing,
    // which the parsed values no longer show.
    std::istringstream rawLines(out);
    std::vector<std::string> raw;
    for (std::string l; std::getline(rawLines, l);) raw.push_back(l);
    EXPECT_EQ(raw[1], R"({"id":2,"jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(raw[2], R"({"id":3,"jsonrpc":"2.0","result":{"tools":[]}})");
    // A call to a tool that is not offered comes back as an ordinary result with isError set, not
    // as a protocol error.
    EXPECT_EQ(raw[3],
              R"({"id":4,"jsonrpc":"2.0","result":{"content":[{"text":"running standalone: no Brevant is attached, so no design tools are offered.","type":"text"}],"isError":true}})");
    EXPECT_EQ(lines[4]["result"]["resources"].size(), 12u);
    EXPECT_EQ(raw[5],
              R"({"id":6,"jsonrpc":"2.0","result":{"contents":[{"mimeType":"application/json","text":"[]","uri":"brevant://tools"}]}})")
        << "a real client never sees a canned test entry";
    EXPECT_EQ(lines[6]["result"]["contents"][0]["text"].get<std::string>().rfind("# Independent review\n", 0), 0u);
    EXPECT_EQ(lines[7]["result"]["prompts"].size(), 12u);
    EXPECT_EQ(lines[8]["result"]["description"], "Heat");
    // The message was not an object, so there was no id to answer to and null is sent. The unknown
    // method in the next reply does get its own id, 11, back.
    EXPECT_EQ(raw[9], R"({"error":{"code":-32600,"message":"a request must be a JSON object"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(raw[10], R"({"error":{"code":-32601,"message":"no method \"nope\""},"id":11,"jsonrpc":"2.0"})");
}

TEST(Cli, SizeLimitsThroughTheProgram) {
    BV_REQUIRE_SERVER();
    ProgramRun run({"--standalone"}, BvTest::sizeLimitSession());
    EXPECT_EQ(run.child->status(), 0);
    std::vector<json> lines = replies(run.child->out());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].dump(), R"({"id":1,"jsonrpc":"2.0","result":{}})");
    // 8388608 is 8 x 1024 x 1024, and this message is one byte over. Its exact size is reported,
    // while the next refusal says only that the limit was passed.
    EXPECT_EQ(lines[1].dump(),
              R"({"error":{"code":-32000,"message":"message is 8388609 bytes; the limit is 8388608"},"id":null,"jsonrpc":"2.0"})");
    EXPECT_EQ(lines[2].dump(),
              R"({"error":{"code":-32000,"message":"message is longer than 8388608 bytes"},"id":null,"jsonrpc":"2.0"})");
    // The reply with id 2 shows that the session goes on after both refusals.
    EXPECT_EQ(lines[3]["id"], 2);
}

TEST(Cli, DepthLimitThroughTheProgram) {
    BV_REQUIRE_SERVER();
    ProgramRun run({"--standalone"}, BvTest::depthLimitSession());
    std::vector<json> lines = replies(run.child->out());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["result"], json::object());
    // Refused at 65 levels with a limit of 64, so the message is just one level too deep. The
    // first message gets its normal empty result.
    EXPECT_EQ(lines[1]["error"]["message"], "message nests 65 levels deep; the limit is 64");
}

TEST(Cli, TraceFile) {
    BV_REQUIRE_SERVER();
    // With --trace given twice the last file receives the trace, yet the first one is still
    // created and stays empty.
    ProgramRun run({"--trace", "a.log", "--trace", "b.log", "--standalone"},
            "\n" R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n" R"({"jsonrpc":"2.0","method":"x"})" "\n");
    EXPECT_EQ(run.child->status(), 0);
    EXPECT_TRUE(std::filesystem::exists(run.file("a.log")));
    EXPECT_EQ(readFile(run.file("a.log")), "");
    // The blank input line leaves no entry. Incoming messages are logged as received and replies
    // as sent, with sorted keys. The last message has no id, so it is a notification and no "out"
    // line follows.
    EXPECT_EQ(readFile(run.file("b.log")),
              "in {\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
              "out {\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n"
              "in {\"jsonrpc\":\"2.0\",\"method\":\"x\"}\n");
    struct stat info {};
    ASSERT_EQ(::stat(run.file("b.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the trace holds every message in the clear";
}

TEST(Cli, TraceAppendsToAnExistingFile) {
    BV_REQUIRE_SERVER();
    // A directory of its own, since the file has to exist before ProgramRun starts the program.
    // The absolute path reaches it from the run's different working directory.
    BvTest::PeerDir dir;
    const std::string path = dir.path() + "/t.log";
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the program opens it.
    std::ofstream(path) << "earlier\n";
    ProgramRun run({"--trace", path, "--standalone"}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    EXPECT_EQ(readFile(path).rfind("earlier\nin ", 0), 0u);
}

TEST(Cli, TraceTakesTheNextArgumentWhateverItIs) {
    BV_REQUIRE_SERVER();
    // --trace consumes the word behind it even when it looks like an option, so the log gets that
    // odd name and the program looks for a running instance.
    ProgramRun run({"--trace", "--standalone"}, R"({"jsonrpc":"2.0","id":1,"method":"ping"})" "\n");
    EXPECT_EQ(run.child->status(), 0);
    EXPECT_TRUE(std::filesystem::exists(run.file("--standalone")));
    EXPECT_EQ(run.child->err(), kNotRunning) << "standalone stays off";
    EXPECT_NE(readFile(run.file("--standalone")).find("out {\"id\":1"), std::string::npos);
}

// The Windows start-up step runs only once the whole command line has been read.
TEST(Cli, WindowsStartUpComesAfterTheCommandLine) {
    struct Case {
        std::vector<const char*> args;
        bool started;
    };
    const Case cases[] = {
        {{"bv-mcp-server", "--help"}, false},
        {{"bv-mcp-server", "--tools"}, false},
        {{"bv-mcp-server", "--bogus"}, false},
        {{"bv-mcp-server", "--standalone"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        // The log outlives a single run, so without clearing it the calls of one case would show
        // up in the next.
        BvMcp::win::clearStandinLog();
        std::istringstream in;
        std::ostringstream out, err;
        // Runs the entry point inside the test process, with string streams for input and output,
        // so that the recorded platform calls can be read afterwards.
        BvMcp::runEntry(static_cast<int>(c.args.size()), c.args.data(), BvMcp::win::platform(),
                        {in, out, err}, [](int) {});
        std::vector<std::string> log = BvMcp::win::standinLog();
        if (c.started)
            EXPECT_EQ(log, (std::vector<std::string>{"WSAStartup 514", "_setmode 1 32768",
                                                     "_setmode 0 32768"}));
        else
            EXPECT_TRUE(std::none_of(log.begin(), log.end(), [](const std::string& l) {
                // Position 0 makes these prefix tests. Only the two start-up calls are ruled out;
                // other entries in the log are allowed.
                return l.rfind("_setmode", 0) == 0 || l.rfind("WSAStartup", 0) == 0;
            }));
    }
}

} // namespace
