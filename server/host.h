#pragma once
// The local server's view of the application: its built-in agent, its agent-tool
// registry, the design stages, the design and its projects.
//
// Every host owns the jobs of its connection. A job thread calls callTool and
// takeStructured on the host while the serving thread calls the other operations, so
// every derived host must join its jobs in its own destructor (release whatever holds a
// running call, then jobs.join()): by the time ~Host runs, the derived members that a
// running job reads are already gone.

#include "server/jobs.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace BvMcp {

// Capability groups; each admits one group of MCP design tools.
struct Supports {
    bool agentChat = false;
    bool designTools = false;
    bool agentStatus = false;
    bool agentStop = false;
    bool confirming = false;
    bool attachments = false;
    bool sessions = false;
    bool schematicUpdate = false;
    bool blocksStage = false;
    bool schematicPlacement = false;
    bool pcbUpdate = false;
    bool designAccess = false;
    bool projects = false;
};

// One entry of the agent's conversation.
struct Turn {
    std::string role;   // "user" or "assistant"
    std::string text;
    bool card = false;  // a card waiting for the person's decision
};

class Host {
public:
    using json = nlohmann::json;

    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host();

    // {"ok":false,"error":"This host cannot write the design."}, new on every call.
    static json kNotHere();
    // {"ok":false,"error":"This host has no projects to open."}, new on every call.
    static json kNoProjects();

    virtual Supports supports() const = 0;
    // Why design tools cannot be served now; empty when available.
    virtual std::string unavailableReason() const;
    // When not empty, every catalogue tool call is refused with it.
    virtual std::string approvalRefusal() const;
    virtual void clientConnected(const std::string& name, const std::string& version);

    // Hands a task or slash command to the agent and returns at once.
    virtual void send(const std::string& text) = 0;
    // True when the agent is idle, false when `ms` passed first.
    virtual bool waitIdle(int ms) = 0;
    virtual bool busy() const = 0;
    virtual void stop() = 0;
    virtual std::vector<Turn> transcript() const = 0;
    virtual std::vector<std::string> slashOffer() const;

    // Runs one registry tool; may run on a job thread.
    virtual std::string callTool(const std::string& name, const json& args) = 0;
    // The structured result of the callTool just made, handed out once; null when none.
    virtual json takeStructured();
    // Cancels the long registry tool a job runs; must make that callTool return soon.
    virtual void cancelLongWork();
    // [{"name","description","parameters"}] of the registry tools on offer.
    virtual json toolCatalogue() const;

    // Stages files for the agent's next task; returns the refused paths.
    virtual std::vector<std::string> attach(const std::vector<std::string>& paths);
    virtual std::vector<std::string> confirmAll();
    virtual void newSession();

    virtual bool schematicUpdatePending() const;
    virtual std::string schematicUpdateBlocker();
    virtual void pressUpdateSchematic();
    virtual void pressGenerateBlocks();
    virtual void pressBuildSheets();
    virtual std::string blocksStatus() const;
    virtual int placeWithIssues();
    virtual json placementReview();
    virtual json updatePcb();
    virtual json designState(bool pins, const std::vector<std::string>& refs);

    // Design writes: {"ok":bool,"error":text}; the defaults answer kNotHere().
    virtual json submitBom(const json& args);
    virtual json submitNetlist(const json& args);
    virtual json reviseDesign(const json& args);
    virtual json bindPart(const json& args);
    virtual json installPart(const json& args);
    virtual json confirmParts(const std::vector<std::string>& ids);
    virtual json submitBlocks(const json& args);
    virtual json drawAuthoredSheets();
    virtual json editSchematic(const json& args);
    virtual json saveDesign();
    virtual json resolveErc(const json& args);

    // Projects; the defaults answer kNoProjects().
    virtual json listProjects(const std::string& folder);
    virtual json openProject(const std::string& path);
    virtual json closeProject(const std::string& path);
    virtual json newProject(const std::string& folder, const std::string& name);

    // The background long-tool jobs of this connection.
    Jobs jobs;
};

} // namespace BvMcp
