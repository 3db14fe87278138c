/*
 * Supplies the fallback behaviour of the operations a derived host may leave alone, so that it
 * need only implement the pure virtual ones. Queries answer with an empty value of their result
 * type, actions do nothing, and design writes and project calls return a refusal object that the
 * caller can pass on as an ordinary result.
 */
#include "server/host.h"

namespace BvMcp {

// The jobs member is destroyed after this body and its destructor joins the thread, but the
// derived part is gone by then, so this cannot replace the join in the derived destructor.
Host::~Host() = default;

Host::json Host::kNotHere() {
    return {{"ok", false}, {"error", "This host cannot write the design."}};
}

Host::json Host::kNoProjects() {
    return {{"ok", false}, {"error", "This host has no projects to open."}};
}

// An empty reason means no obstacle, so a host that overrides neither of these two is available
// and refuses no catalogue call.
std::string Host::unavailableReason() const { return {}; }
std::string Host::approvalRefusal() const { return {}; }
void Host::clientConnected(const std::string&, const std::string&) {}
std::vector<std::string> Host::slashOffer() const { return {}; }
// Yields a JSON null, which stands for no structured result and differs from an empty object.
Host::json Host::takeStructured() { return nullptr; }
void Host::cancelLongWork() {}
Host::json Host::toolCatalogue() const { return json::array(); }

std::vector<std::string> Host::attach(const std::vector<std::string>&) { return {}; }
std::vector<std::string> Host::confirmAll() { return {}; }
void Host::newSession() {}

bool Host::schematicUpdatePending() const { return false; }
std::string Host::schematicUpdateBlocker() { return {}; }
void Host::pressUpdateSchematic() {}
void Host::pressGenerateBlocks() {}
void Host::pressBuildSheets() {}
std::string Host::blocksStatus() const { return {}; }
int Host::placeWithIssues() { return 0; }
Host::json Host::placementReview() { return json::object(); }
Host::json Host::updatePcb() { return json::object(); }
Host::json Host::designState(bool, const std::vector<std::string>&) { return json::object(); }

Host::json Host::submitBom(const json&) { return kNotHere(); }
Host::json Host::submitNetlist(const json&) { return kNotHere(); }
Host::json Host::reviseDesign(const json&) { return kNotHere(); }
Host::json Host::bindPart(const json&) { return kNotHere(); }
Host::json Host::installPart(const json&) { return kNotHere(); }
Host::json Host::confirmParts(const std::vector<std::string>&) { return kNotHere(); }
Host::json Host::submitBlocks(const json&) { return kNotHere(); }
Host::json Host::drawAuthoredSheets() { return kNotHere(); }
Host::json Host::editSchematic(const json&) { return kNotHere(); }
Host::json Host::saveDesign() { return kNotHere(); }
Host::json Host::resolveErc(const json&) { return kNotHere(); }

Host::json Host::listProjects(const std::string&) { return kNoProjects(); }
Host::json Host::openProject(const std::string&) { return kNoProjects(); }
Host::json Host::closeProject(const std::string&) { return kNoProjects(); }
Host::json Host::newProject(const std::string&, const std::string&) { return kNoProjects(); }

} // namespace BvMcp
