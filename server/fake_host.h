#pragma once
// A host without the application: canned answers for --tools and local serving, and a
// scripted double for tests (set the answers, read back what the server did).

#include "server/host.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace BvMcp {

class FakeHost : public Host {
public:
    FakeHost();
    // Releases holdCalls and joins the jobs before any member goes.
    ~FakeHost() override;

    Supports supported;  // agentChat .. sessions on, the rest off
    std::vector<std::string> sent;
    std::vector<std::string> attached;
    std::vector<std::string> toolCalls;  // "name {compact args}", guarded by callsLock
    int stops = 0;
    int newSessions = 0;
    int schematicUpdates = 0;
    int blockGroupings = 0;
    int sheetBuilds = 0;
    int placements = 0;
    int pcbUpdates = 0;
    std::string toolResult = "(fake tool result)";
    std::vector<std::string> confirmable;
    bool schematicPending = false;
    bool pcbSaved = true;
    std::chrono::milliseconds replyDelay{0};  // how long the agent is busy after send
    std::string reason;
    std::string clientName;
    std::string clientVersion;
    std::string refusal;
    std::map<std::string, std::string> toolResults;  // callTool answer by exact name
    json structured;                                 // handed out once by takeStructured
    std::atomic<bool> holdCalls{false};              // while true, callTool does not return
    int cancels = 0;
    std::mutex callsLock;
    std::vector<std::string> refusedAttachments;
    json pcbUpdateExtra = json::object();
    json design = json::object();
    json designAfterSend;  // when not null, send copies it into design
    json writeAnswer = {{"ok", true}};
    std::vector<std::string> writes;
    json lastWrite;
    int sheetDraws = 0;
    std::vector<std::string> pinRefs;
    std::vector<std::string> openProjects;
    std::string activeProject;
    std::set<std::string> unsavedProjects;
    std::vector<std::string> projectCalls;
    std::vector<Turn> turns;
    std::chrono::steady_clock::time_point busyUntil{};

    // Records one design write and answers a copy of writeAnswer.
    json wrote(const std::string& name, const json& payload);

    Supports supports() const override;
    std::string unavailableReason() const override;
    std::string approvalRefusal() const override;
    void clientConnected(const std::string& name, const std::string& version) override;
    void send(const std::string& text) override;
    bool waitIdle(int ms) override;
    bool busy() const override;
    void stop() override;
    std::vector<Turn> transcript() const override;
    std::vector<std::string> slashOffer() const override;
    std::string callTool(const std::string& name, const json& args) override;
    json takeStructured() override;
    void cancelLongWork() override;
    json toolCatalogue() const override;
    std::vector<std::string> attach(const std::vector<std::string>& paths) override;
    std::vector<std::string> confirmAll() override;
    void newSession() override;
    bool schematicUpdatePending() const override;
    std::string schematicUpdateBlocker() override;
    void pressUpdateSchematic() override;
    void pressGenerateBlocks() override;
    void pressBuildSheets() override;
    std::string blocksStatus() const override;
    int placeWithIssues() override;
    json placementReview() override;
    json updatePcb() override;
    json designState(bool pins, const std::vector<std::string>& refs) override;
    json submitBom(const json& args) override;
    json submitNetlist(const json& args) override;
    json reviseDesign(const json& args) override;
    json bindPart(const json& args) override;
    json installPart(const json& args) override;
    json confirmParts(const std::vector<std::string>& ids) override;
    json submitBlocks(const json& args) override;
    json drawAuthoredSheets() override;
    json editSchematic(const json& args) override;
    json saveDesign() override;
    json resolveErc(const json& args) override;
    json listProjects(const std::string& folder) override;
    json openProject(const std::string& path) override;
    json closeProject(const std::string& path) override;
    json newProject(const std::string& folder, const std::string& name) override;
};

} // namespace BvMcp
