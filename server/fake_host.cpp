/*
 * Answers the Host interface from public fields, so that a caller scripts the replies beforehand
 * and reads the recorded calls afterwards. Design writes share one recorder, wrote, while button
 * presses and similar actions just raise counters. Being busy is simulated with a point in time
 * that send moves forward and stop resets. A tool call can be held open through an atomic flag,
 * which cancelLongWork and the destructor release. The project methods keep a small in-memory list
 * of open paths and touch no disk.
 */
#include "server/fake_host.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace BvMcp {

namespace {

using Clock = std::chrono::steady_clock;

// Sets seven flags and leaves the others at the defaults of Supports.
Supports firstSeven() {
    Supports s;
    s.agentChat = s.designTools = s.agentStatus = s.agentStop = true;
    s.confirming = s.attachments = s.sessions = true;
    return s;
}

} // namespace

FakeHost::FakeHost() : supported(firstSeven()) {}

FakeHost::~FakeHost() {
    // A job may still be inside callTool, reading our members: let it go and wait.
    holdCalls.store(false, std::memory_order_release);
    // Has to follow the release: a call still spinning in callTool's hold loop would never return,
    // and the join would wait forever.
    jobs.join();
}

// The names pile up in call order, but just the latest payload is kept, so a test that checks
// payloads has to read lastWrite between two writes.
Host::json FakeHost::wrote(const std::string& name, const json& payload) {
    writes.push_back(name);
    lastWrite = payload;
    return writeAnswer;
}

Supports FakeHost::supports() const { return supported; }
std::string FakeHost::unavailableReason() const { return reason; }
std::string FakeHost::approvalRefusal() const { return refusal; }

void FakeHost::clientConnected(const std::string& name, const std::string& version) {
    clientName = name;
    clientVersion = version;
}

void FakeHost::send(const std::string& text) {
    sent.push_back(text);
    turns.push_back({"user", text, false});
    // The answer is in the transcript at once, even while busy() is still true. With a replyDelay
    // of 0 the host is idle again by the next look at the clock. A non-null designAfterSend stays
    // set, so each later send applies it again.
    busyUntil = Clock::now() + replyDelay;
    turns.push_back({"assistant", "fake answer to: " + text, false});
    if (!designAfterSend.is_null()) design = designAfterSend;
}

// An idle host answers true whatever ms is. Otherwise it polls about every millisecond: with 50 ms
// of work left, waitIdle(10) gives false after roughly 10 ms and waitIdle(100) gives true after
// roughly 50.
bool FakeHost::waitIdle(int ms) {
    const auto start = Clock::now();
    if (start >= busyUntil) return true;
    const auto deadline = start + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
    for (;;) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Tested right after the sleep and before the next deadline check, so work that ends
        // during the last sleep still counts as idle.
        if (Clock::now() >= busyUntil) return true;
    }
}

bool FakeHost::busy() const { return Clock::now() < busyUntil; }

void FakeHost::stop() {
    ++stops;
    // The default time point is the clock's epoch, which lies in the past, so busy() turns false
    // at once. The answer already in the transcript stays.
    busyUntil = Clock::time_point{};
}

std::vector<Turn> FakeHost::transcript() const { return turns; }

std::vector<std::string> FakeHost::slashOffer() const {
    return {
        "/layout [place,route | fresh reseed | fix | apply | discard | check] \u2014 lay the PCB out",
        "/board <describe the board> \u2014 set the board's shape",
        "/fix <REF> <what is wrong> \u2014 repair one part",
        "/missing \u2014 parts with no library symbol",
        "/bom \u2014 the planned BOM and what is unresolved",
        "/nets \u2014 every net and its pins",
        "/findings \u2014 what the checks found (no model call)",
        "/review \u2014 review the open board",
        "/topology \u2014 one board or a stack, measured",
        "/erc review \u2014 sort real faults from intended ones",
    };
}

std::string FakeHost::callTool(const std::string& name, const json& args) {
    {
        // The inner block frees the lock before the hold loop, so a test can read toolCalls while
        // the call is still held.
        std::lock_guard<std::mutex> guard(callsLock);
        // The replace handler swaps invalid UTF-8 for a substitute character; the default handler
        // would throw here instead.
        toolCalls.push_back(name + " " + args.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    // Comes after the recording and before the hold, so a failing call is logged but never waits.
    if (name == "__throw") throw std::runtime_error("the fake was asked to fail");
    while (holdCalls.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Looked up after the hold, so an answer set before the release is the one returned. A name
    // with no entry gets toolResult.
    auto it = toolResults.find(name);
    return it != toolResults.end() ? it->second : toolResult;
}

Host::json FakeHost::takeStructured() {
    json out = std::move(structured);
    // A second call therefore gets null until a test sets structured again.
    structured = nullptr;
    return out;
}

void FakeHost::cancelLongWork() {
    ++cancels;
    // A held call then returns its ordinary result; cancelling does not turn it into an error.
    holdCalls.store(false, std::memory_order_release);
}

Host::json FakeHost::toolCatalogue() const {
    return json::array({{{"name", "score_board"},
                         {"description", "(fake) the numbers the board is judged by"},
                         {"parameters", {{"type", "object"}}}}});
}

std::vector<std::string> FakeHost::attach(const std::vector<std::string>& paths) {
    // Every path is recorded, including those the scripted refusal list names; the list is
    // returned whatever the paths are.
    attached.insert(attached.end(), paths.begin(), paths.end());
    return refusedAttachments;
}

std::vector<std::string> FakeHost::confirmAll() { return confirmable; }

void FakeHost::newSession() {
    ++newSessions;
    turns.clear();
}

bool FakeHost::schematicUpdatePending() const { return schematicPending; }
std::string FakeHost::schematicUpdateBlocker() { return "nothing is waiting to be drawn"; }
// The press just counts and leaves schematicPending as the test set it.
void FakeHost::pressUpdateSchematic() { ++schematicUpdates; }
void FakeHost::pressGenerateBlocks() { ++blockGroupings; }
void FakeHost::pressBuildSheets() { ++sheetBuilds; }
std::string FakeHost::blocksStatus() const { return "(fake) 3 blocks"; }

int FakeHost::placeWithIssues() {
    ++placements;
    // The same 7 that placementReview reports as ready, so the two answers agree.
    return 7;
}

Host::json FakeHost::placementReview() { return {{"ready", 7}, {"waiting", 0}}; }

Host::json FakeHost::updatePcb() {
    ++pcbUpdates;
    json out = {{"saved", pcbSaved}};
    // The extra keys win over the built ones: {"saved": false} in pcbUpdateExtra overrides
    // pcbSaved. It has to stay an object, because update throws on other types.
    out.update(pcbUpdateExtra);
    return out;
}

Host::json FakeHost::designState(bool, const std::vector<std::string>& refs) {
    // Keeps the refs of the latest call alone; the pins flag has no effect on the answer.
    pinRefs = refs;
    return design;
}

Host::json FakeHost::submitBom(const json& args) { return wrote("submit_bom", args); }
Host::json FakeHost::submitNetlist(const json& args) { return wrote("submit_netlist", args); }
Host::json FakeHost::reviseDesign(const json& args) { return wrote("revise_design", args); }
Host::json FakeHost::bindPart(const json& args) { return wrote("bind_part", args); }
Host::json FakeHost::installPart(const json& args) { return wrote("install_part", args); }

Host::json FakeHost::confirmParts(const std::vector<std::string>& ids) {
    return wrote("confirm_parts", json(ids));
}

Host::json FakeHost::submitBlocks(const json& args) { return wrote("submit_blocks", args); }

Host::json FakeHost::drawAuthoredSheets() {
    ++sheetDraws;
    return {{"ok", true}};
}

Host::json FakeHost::editSchematic(const json& args) { return wrote("edit_schematic", args); }
// Has no arguments, so lastWrite becomes null.
Host::json FakeHost::saveDesign() { return wrote("save_design", nullptr); }
Host::json FakeHost::resolveErc(const json& args) { return wrote("resolve_erc", args); }

Host::json FakeHost::listProjects(const std::string& folder) {
    projectCalls.push_back("list " + folder);
    json open = json::array();
    for (const std::string& p : openProjects) open.push_back({{"path", p}, {"active", p == activeProject}});
    return {{"ok", true}, {"active", activeProject}, {"open", std::move(open)}};
}

Host::json FakeHost::openProject(const std::string& path) {
    projectCalls.push_back("open " + path);
    const std::string ending = ".prjxml";
    // The length test guards the subtraction: for "a.b" the unsigned 3 - 7 would wrap, and compare
    // would throw. The match is case-sensitive, and whether the file exists is not checked.
    const bool project = path.size() >= ending.size() &&
                         path.compare(path.size() - ending.size(), ending.size(), ending) == 0;
    if (!project) return {{"ok", false}, {"error", path + " is not a Brevant project."}};
    // Opening a path twice adds no second entry but still makes it the active project.
    if (std::find(openProjects.begin(), openProjects.end(), path) == openProjects.end())
        openProjects.push_back(path);
    activeProject = path;
    return {{"ok", true}, {"project", {{"path", path}}}};
}

Host::json FakeHost::closeProject(const std::string& path) {
    projectCalls.push_back("close " + path);
    // A copy, so the reply can still name the closed project after the list and activeProject have
    // changed.
    const std::string target = path.empty() ? activeProject : path;
    auto it = std::find(openProjects.begin(), openProjects.end(), target);
    if (target.empty() || it == openProjects.end()) return {{"ok", false}, {"error", "not open"}};
    // Both refusals come before the erase, so a refused close leaves the list and the active
    // project as they were.
    if (unsavedProjects.count(target)) return {{"ok", false}, {"error", "Not closed: unsaved changes"}};
    openProjects.erase(it);
    // Falls back to the last entry in the list: with a, b, c open and b active, closing b makes c
    // active. Closing a project that is not active leaves the active one alone.
    if (target == activeProject) activeProject = openProjects.empty() ? std::string() : openProjects.back();
    return {{"ok", true}, {"closed", target}, {"active", activeProject}};
}

Host::json FakeHost::newProject(const std::string& folder, const std::string& name) {
    projectCalls.push_back("new " + folder + " " + name);
    // Folder "/w" and name "amp" give "/w/amp/amp.prjxml", which passes the ending test. The
    // qualified name skips virtual dispatch, so an override of openProject in a subclass is not
    // called. projectCalls gets two entries, "new" and then "open".
    return FakeHost::openProject(folder + "/" + name + "/" + name + ".prjxml");
}

} // namespace BvMcp
