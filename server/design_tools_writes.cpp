// Design access, design writes and project tools.

#include "server/codec.h"
#include "server/design_tools_detail.h"
#include "server/design_tools_handlers.h"
#include "server/guides.h"

#include <nlohmann/json.hpp>


namespace BvMcp::handlers {

using detail::answered;
using detail::compact;
using detail::failed;

namespace {

// An ok answer as compact JSON, a failed one as its error text.
Result plainAnswer(const json& answer) {
    if (detail::saysDone(answer)) return answered(compact(answer));
    return failed(detail::failureText(answer));
}

// Returns a copy, and null both when the arguments are not an object and when the key is missing,
// so the callers need not tell the two apart.
json member(const json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it != args.end() ? *it : json();
}

Result notAbsolute(const char* key, const std::string& path) {
    return detail::failedQuoting(std::string("`") + key + "` must be an absolute path; \"" + path + "\" is not.");
}

// A project's name becomes a folder and a file name: letters, digits, spaces, - and _ only.
bool safeProjectName(const std::string& name) {
    for (unsigned char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != ' ' && c != '-' && c != '_') return false;
    }
    return true;
}

} // namespace

Result readDesign(Host& host, const json& args, int, const ProgressFn&) {
    // `pins` may be a list or a flag. ["U1"] gives refs {"U1"} and turns the tables on; true turns
    // them on with no refs; a missing value leaves them off.
    const std::vector<std::string> refs = detail::stringsAt(args, "pins");
    const bool pins = !refs.empty() || detail::flagAt(args, "pins", false);
    return answered(compact(host.designState(pins, refs)));
}

Result readGuide(Host&, const json& args, int, const ProgressFn&) {
    const std::string topic = text(args, "topic");
    if (topic.empty()) return answered(guideIndex());
    if (const Guide* guide = findGuide(topic)) return answered(guide->markdown);
    // The index goes along with the error, so the client can choose a valid topic without a second
    // call.
    return detail::failedQuoting("There is no guide \"" + topic + "\".\n" + guideIndex());
}

Result designStatus(Host& host, const json&, int, const ProgressFn&) { return detail::designStatus(host); }

// The host takes the BOM first, and authored then turns its answer into the result, with the wait
// and progress it needs. The rows as the client sent them go along too; the writes without
// component rows pass null there.
Result submitBom(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    return detail::authored(host, host.submitBom(args), waitMs, progress, member(args, "components"));
}

Result submitNetlist(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    return detail::authored(host, host.submitNetlist(args), waitMs, progress, nullptr);
}

// `set_components` plays the part that `components` has in submitBom, and is null when the
// revision names no parts.
Result reviseDesign(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    return detail::authored(host, host.reviseDesign(args), waitMs, progress, member(args, "set_components"));
}

Result installPart(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    return detail::authored(host, host.installPart(args), waitMs, progress, nullptr);
}

Result bindPart(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    const std::string file = text(args, "symbol_file");
    // Checked before the host is called, so a refused path leaves the design untouched. An empty
    // one is fine, because the symbol may come from a loaded library.
    if (!file.empty() && !detail::isAbsolutePath(file)) return notAbsolute("symbol_file", file);
    return detail::authored(host, host.bindPart(args), waitMs, progress, nullptr);
}

Result confirmParts(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    return detail::authored(host, host.confirmParts(detail::stringsAt(args, "ids")), waitMs, progress,
                            nullptr);
}

// Works in two stages: save the blocks, then draw the sheets. Once the first has succeeded, every
// later answer says or shows that the blocks are saved, so that the client does not submit them
// again.
Result submitBlocks(Host& host, const json& args, int waitMs, const ProgressFn& progress) {
    json answer = host.submitBlocks(args);
    if (!detail::saysDone(answer)) return failed(detail::failureText(answer));
    // A missing `build` counts as true; with false the call ends here and nothing is drawn.
    if (!detail::flagAt(args, "build", true)) return answered(compact(answer));
    const json sheets = host.drawAuthoredSheets();
    // The blocks are saved by now: only a drawing the host says failed fails the tool.
    if (!sheets.is_object() || !sheets.contains("ok") || !sheets["ok"].is_boolean())
        return answered("The blocks are saved, but whether the sheets were drawn could not be read (the answer's "
                        "\"ok\" is neither true nor false): " +
                        compact(sheets) + ". Poll is_busy, then read_design shows the blocks and sheets.");
    if (!sheets["ok"].get<bool>())
        return failed("The blocks are saved but the sheets were not drawn: " + detail::failureText(sheets));
    // Running out of time is not a failure, since the drawing goes on. The client is told to poll
    // before update_pcb, which needs the finished sheets.
    if (!detail::waitWithProgress(host, waitMs, progress))
        return answered("the sheets are still being drawn. Poll is_busy before update_pcb.");
    // Read after the wait, so that the status describes the blocks once drawing has ended.
    answer["status"] = host.blocksStatus();
    return answered(compact(answer));
}

Result editSchematic(Host& host, const json& args, int, const ProgressFn&) {
    const json answer = host.editSchematic(args);
    if (!detail::saysDone(answer)) return failed(detail::failureText(answer));
    // Three shapes of success: no report gives a fixed word, a text report is passed on as plain
    // text, and any other report sends the whole answer as JSON.
    auto report = answer.find("report");
    if (report == answer.end()) return answered("applied.");
    return answered(report->is_string() ? report->get<std::string>() : compact(answer));
}

Result resolveErc(Host& host, const json& args, int, const ProgressFn&) {
    return plainAnswer(host.resolveErc(args));
}

Result saveDesign(Host& host, const json&, int, const ProgressFn&) { return plainAnswer(host.saveDesign()); }

Result listProjects(Host& host, const json& args, int, const ProgressFn&) {
    const std::string folder = text(args, "folder");
    // An empty folder skips the check and is passed on, which asks for the open projects alone.
    if (!folder.empty() && !detail::isAbsolutePath(folder)) return notAbsolute("folder", folder);
    return plainAnswer(host.listProjects(folder));
}

Result openProject(Host& host, const json& args, int, const ProgressFn&) {
    const std::string path = text(args, "path");
    if (path.empty()) return failed("`path` is required: the project's .prjxml, or its folder.");
    if (!detail::isAbsolutePath(path)) return notAbsolute("path", path);
    return plainAnswer(host.openProject(path));
}

// The path is forwarded as given, and an empty one means the active project.
Result closeProject(Host& host, const json& args, int, const ProgressFn&) {
    return plainAnswer(host.closeProject(text(args, "path")));
}

Result newProject(Host& host, const json& args, int, const ProgressFn&) {
    const std::string folder = text(args, "folder");
    const std::string name = text(args, "name");
    // Has to come before the character check, because safeProjectName accepts an empty name. The
    // folder is tested last, so the host sees a request just when all three checks have passed.
    if (folder.empty() || name.empty()) return failed("`folder` and `name` are both required.");
    if (!safeProjectName(name))
        return detail::failedQuoting("`name` may hold only letters, digits, spaces, - and _; \"" + name +
                      "\" was not used.");
    if (!detail::isAbsolutePath(folder)) return notAbsolute("folder", folder);
    return plainAnswer(host.newProject(folder, name));
}

} // namespace BvMcp::handlers
