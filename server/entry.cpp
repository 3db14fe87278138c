/*
 * Turns the command line into printed output, a relay between the standard streams and a running
 * Brevant, or local serving by a host with its capabilities off. runEntry works through the
 * arguments first, then starts the platform layer and tries the socket. When no connection is
 * wanted or made, serveNotRunning gives the client the reason through a LocalHost. Standard output
 * carries the protocol, so status and error messages go to the error stream.
 */
#include "server/entry.h"

#include "server/codec.h"
#include "server/design_tools.h"
#include "server/fake_host.h"
#include "server/serve.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace BvMcp {

const char* const kStandaloneReason =
    "running standalone: no Brevant is attached, so no design tools are offered.";
const char* const kNotRunningReason =
    "Brevant is not running, or has no project open. Start Brevant, open a project, then "
    "reconnect this client.";
const char* const kAnotherClientReason =
    "another MCP client is already connected to this Brevant. Close that client, or "
    "disconnect Brevant there, then reconnect this one.";

namespace {

const char* const kUsage =
    "usage: bv-mcp-server [--trace FILE] [--standalone] [--socket] [--tools]\n"
    "  Speaks MCP on stdin/stdout and forwards to the running Brevant.\n"
    "  --standalone  never connect; answer the protocol alone (tests)\n"
    "  --socket      print the socket path and exit\n"
    "  --tools       print every tool it can offer, as JSON (the packer)\n"
    "  See docs/MCP_SERVER.md and scripts/mcp_smoke.py.\n";

// The host of local serving: the fake host without its canned registry entry, so that
// a client sees an empty catalogue of registry tools.
class LocalHost : public FakeHost {
public:
    json toolCatalogue() const override { return json::array(); }
};

// Names each flag by address, so a flag added to Supports has to be added here too, or local
// serving and --tools would both leave it at its default.
void setAll(Supports& s, bool on) {
    for (bool* flag : {&s.agentChat, &s.designTools, &s.agentStatus, &s.agentStop, &s.confirming,
                       &s.attachments, &s.sessions, &s.schematicUpdate, &s.blocksStage,
                       &s.schematicPlacement, &s.pcbUpdate, &s.designAccess, &s.projects})
        *flag = on;
}

void serveNotRunning(const ServerOptions& options, const char* reason, Console console) {
    LocalHost host;
    setAll(host.supported, false);
    host.reason = reason;
    // The caller's options are const, so the version for local serving is set on a copy, which
    // also carries the trace function along.
    ServerOptions copy = options;
    copy.version = "2.0.4";
    console.err << "bv-mcp-server: " << reason << '\n';
    console.err.flush();
    serve(host, console.in, console.out, copy);
}

int printToolManifest(std::ostream& out) {
    FakeHost host;
    // Has to come before buildTools is given the host, because a fresh FakeHost has just its first
    // seven flags on.
    setAll(host.supported, true);
    json manifest = json::array();
    for (const Tool& tool : buildTools(host))
        manifest.push_back({{"name", tool.name}, {"description", tool.description}});
    out << manifest.dump(2) << '\n';
    out.flush();
    return 0;
}

} // namespace

int runEntry(int argc, const char* const* argv, const Platform& platform, Console console,
             void (*endProcess)(int status)) {
    ServerOptions options;
    // Declared after the options so that it closes first.
    std::unique_ptr<std::ofstream> traceStream;
    bool standalone = false;

    // Arguments act in the order given: "--trace a.log --socket" opens the trace file before it
    // prints the path.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A --trace with no file after it fails this test and ends in the unknown-argument branch,
        // with status 2.
        if (arg == "--trace" && i + 1 < argc) {
            const std::string file = argv[++i];
            // Goes before the open, since ofstream would itself create a missing file, with
            // default permissions.
            platform.createPrivateFile(file);
            traceStream = std::make_unique<std::ofstream>(file, std::ios::out | std::ios::app);
            if (!traceStream->is_open()) {
                console.err << "bv-mcp-server: cannot write the trace file\n";
                return 1;
            }
            // The lambda keeps the address of the unique_ptr, not of the stream, so traceStream
            // has to outlive every call of options.trace. A repeated --trace swaps the stream, and
            // lines then go to the new file.
            std::unique_ptr<std::ofstream>* slot = &traceStream;
            options.trace = [slot](const std::string& direction, const std::string& line) {
                std::ofstream& stream = **slot;
                stream << direction << ' ' << line << '\n';
                stream.flush();
            };
        } else if (arg == "--standalone") {
            standalone = true;
        } else if (arg == "--socket") {
            console.out << platform.socketPath() << '\n';
            console.out.flush();
            return 0;
        } else if (arg == "--help") {
            console.err << kUsage;
            console.err.flush();
            return 0;
        } else if (arg == "--tools") {
            return printToolManifest(console.out);
        } else {
            console.err << "bv-mcp-server: unknown argument " << arg << " (try --help)\n";
            return 2;
        }
    }

    platform.start();

    if (standalone) {
        serveNotRunning(options, kStandaloneReason, console);
        return 0;
    }
    Connection connection = connectSocket(*platform.ops, platform.socketPath());
    if (connection.outcome != ConnectOutcome::connected) {
        // An outcome other than connected or anotherClient is reported as Brevant not running. The
        // status is still 0, because the client did get its protocol answers.
        serveNotRunning(options,
                        connection.outcome == ConnectOutcome::anotherClient ? kAnotherClientReason
                                                                            : kNotRunningReason,
                        console);
        return 0;
    }
    console.err << "bv-mcp-server: connected to Brevant\n";
    console.err.flush();
    return pump(*platform.ops, connection.socket, RelayIo{&console.in, &console.out, endProcess});
}

} // namespace BvMcp
