// Tools over the design planned in the chat, the SPICE model workflow and the schematic
// sheet and block layout.
#include "agent/executor.h"
#include "agent/executor_detail.h"

#include "agent/draft_reports.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <string_view>

namespace AIAgent::detail {
namespace {

// A line whose first word is ".control" (any case) opens a block of simulator commands.
bool holdsControlBlock(std::string_view content)
{
    // CR and LF each end a line in the scan below, so a CRLF pair only adds an empty line, which
    // holds no word.
    constexpr std::string_view kWord = ".control";
    std::size_t at = 0;
    // The bound includes size() so that a final line without a line break is handled like the
    // others. There end becomes size() and at becomes size() + 1, which stops the loop.
    while (at <= content.size()) {
        std::size_t end = content.find_first_of("\r\n", at);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(at, end - at);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            line.remove_prefix(first);
            // The word has to be followed by white space or the end of the line: ".CONTROL" and
            // ".control x" count, ".controls" does not. The cast is needed because isspace is
            // undefined for negative char values.
            if (line.size() >= kWord.size() && equalsIgnoreCase(line.substr(0, kWord.size()), kWord) &&
                (line.size() == kWord.size() || std::isspace(static_cast<unsigned char>(line[kWord.size()]))))
                return true;
        }
        at = end + 1;
    }
    return false;
}

// Keeps three outcomes apart: not checked yet, checked with no findings, and a list of findings.
// The unchecked case is tested first, because an empty list would otherwise be reported as a good
// result.
std::string checkDraft(const DesignDraft& draft)
{
    if (!draft.checked())
        return "The deterministic checks have not run on this draft yet, so nothing has been verified. That is not "
               "the same as clean — say the draft is unchecked.";
    const std::vector<DraftFinding> findings = draft.findings();
    if (findings.empty())
        return "Brevant's checks found nothing in this draft. They cover pin references, unknown designators, "
               "floating supply pins, decoupling and pull-ups — not whether the circuit does what the user wants.";
    std::string out = std::to_string(findings.size()) + " finding(s) from Brevant's own checks:\n";
    for (const DraftFinding& f : findings) {
        // A finding without a severity is shown as a warning.
        out += "  [" + (f.severity.empty() ? std::string("warning") : f.severity) + "] " + f.code;
        // The references follow the code as one list, so R1 and R2 print as "  R1, R2"; with no
        // references nothing is added.
        for (std::size_t i = 0; i < f.references.size(); ++i)
            out += (i == 0 ? "  " : ", ") + f.references[i];
        out += "\n      " + f.message + "\n";
        if (!f.fix.empty())
            out += "      -> " + f.fix + "\n";
    }
    return out;
}

// Without a reference it reports on the whole BOM and lists the parts that partNotBuildable picks
// out. With one it describes the first part that carries it, ignoring case.
std::string checkPool(const std::vector<DraftPart>& parts, const std::string& reference)
{
    if (reference.empty()) {
        // Holds pointers into the caller's vector, which is not changed here, so the parts need
        // not be copied.
        std::vector<const DraftPart*> stuck;
        for (const DraftPart& p : parts)
            if (partNotBuildable(p))
                stuck.push_back(&p);
        if (stuck.empty())
            return "Every part in the draft is bound to a library symbol and a land pattern, so the BOM can be "
                   "placed as it stands.";
        std::string out = std::to_string(stuck.size()) + " of " + std::to_string(parts.size()) +
                          " part(s) have no library symbol or no land pattern and cannot be placed:\n";
        for (const DraftPart* p : stuck)
            out += "  - " + describePart(*p) + "\n";
        return out + "A part with no symbol has to be generated or replaced before this design can be built.\n";
    }
    const std::string wanted = BvStringUtils::upperCopy(reference);
    for (const DraftPart& p : parts) {
        if (BvStringUtils::upperCopy(p.reference) != wanted)
            continue;
        std::string out = describePart(p) + "\n";
        // An unmatched part returns here, so the symbol file and footprint lines are printed only
        // for a part found in the library.
        if (!p.matched)
            return out + "  This part matched nothing in the library, so it cannot be placed. It has to be "
                         "generated or swapped for a part that exists.\n";
        if (!p.symbolFile.empty())
            out += "  symbol file: " + p.symbolFile + "\n";
        out += "  footprint: " +
               (p.footprint.empty()
                    ? std::string("NOT BOUND — the part can be placed on a schematic but has no PCB footprint yet")
                    : p.footprint) +
               "\n";
        return out;
    }
    return "No part \"" + reference + "\" in the draft BOM.";
}

// The "placements" argument as text: a string as it stands, any other value as compact JSON.
std::string placementsOf(const Json& args)
{
    // Arguments that are not an object hold no keys, so they read as no placements. An absent key
    // and an empty string also give empty text, whereas an empty array gives "[]" and counts as
    // given.
    if (!args.is_object())
        return {};
    const auto it = args.find("placements");
    if (it == args.end())
        return {};
    // The replace handler substitutes invalid UTF-8 in the text; with the default handler dump()
    // would throw on it.
    return it->is_string() ? it->get<std::string>() : it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Gives the probe callbacks an object even when the arguments are null or of another type. The
// fallback is static because a reference to it is returned.
const Json& objectOrEmpty(const Json& args)
{
    static const Json empty = Json::object();
    return args.is_object() ? args : empty;
}

} // namespace

// The name is tested before the workflow, so a foreign name gives nullopt while a SPICE tool
// without a workflow gets a sentence. Inspect, draft and validate return in turn, which leaves
// install for the end.
Answer spiceModelTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const bool inspect = name == "inspect_spice_model";
    const bool validate = name == "validate_spice_model";
    const bool draft = name == "draft_spice_model";
    const bool install = name == "install_spice_model";
    if (!inspect && !validate && !draft && !install)
        return std::nullopt;
    SpiceModelWorkflow* models = ctx.spiceModels.get();
    if (!models)
        return "This host cannot reach the SPICE model library.";
    const std::string model = args.value("model", std::string());
    if (inspect)
        return models->inspectModel(model);
    if (draft)
        return models->draftModel(model, args.value("device_class", std::string()));
    const std::string content = args.value("content", std::string());
    const int expectedPins = args.value("expected_pins", 0);
    // Validation passes the name and content on as they are, even when empty. The tests below for
    // a name and a control block apply to installing only and have to come before installModel.
    if (validate)
        return models->validateModel(model, content, expectedPins);
    if (model.empty())
        return "error: model is required";
    // Simulator commands run whenever the model is loaded; a model library holds none.
    if (holdsControlBlock(content))
        return "REFUSED — the content holds a .control block (simulator commands), which has no place in a model "
               "library. Send only the .model / .subckt definitions. Nothing was installed.";
    return models->installModel(model, content, expectedPins, args.value("source", std::string()));
}

// The four tools share one precondition, a draft with content, which is tested once here. The
// parts and nets are then read once and handed to the reports.
Answer draftTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    if (name != "get_draft" && name != "trace_draft" && name != "check_draft" && name != "check_pool")
        return std::nullopt;
    const DesignDraft* draft = ctx.draft.get();
    if (!draft || !draft->hasContent())
        return "There is no design draft in this chat yet. Say so rather than describing one from memory.";
    const std::vector<DraftPart> parts = draft->parts();
    const std::vector<DraftNet> nets = draft->nets();
    if (name == "get_draft")
        return renderDraft(*draft, parts, nets, args.value("section", std::string("overview")));
    if (name == "trace_draft") {
        const std::string selector = args.value("selector", std::string());
        if (selector.empty())
            return "error: selector is required";
        return traceDraft(parts, nets, selector);
    }
    if (name == "check_draft")
        return checkDraft(*draft);
    // Only check_pool is left. Without a refdes it checks the whole BOM.
    return checkPool(parts, args.value("refdes", std::string()));
}

// A tool is answered only if its name matches and the probe has its callback set. If either fails,
// control falls through to nullopt, so an unset callback looks to the caller like an unknown name
// and not like a refusal.
Answer sheetLayoutTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const LayoutProbe* probe = ctx.sheetLayout.get();
    if (!probe)
        return std::nullopt;
    if (name == "arrange_block" && probe->arrangeBlock)
        return probe->arrangeBlock(objectOrEmpty(args));
    if (name == "view_sheet" && probe->viewSheet)
        return probe->viewSheet(objectOrEmpty(args));
    if (name == "get_block_layout" && probe->getBlockLayout)
        return probe->getBlockLayout(args.value("block", std::string()));
    if (name == "score_layout" && probe->scoreLayout)
        return probe->scoreLayout(args.value("block", std::string()));
    if (name == "preview_layout_candidate" && probe->previewLayoutCandidate) {
        // A layout candidate without placements is refused here, before the callback runs. The
        // route candidate below accepts empty text and passes it on.
        const std::string placements = placementsOf(args);
        if (placements.empty())
            return "error: placements is required";
        return probe->previewLayoutCandidate(args.value("block", std::string()), placements);
    }
    if (name == "preview_route_candidate" && probe->previewRouteCandidate)
        return probe->previewRouteCandidate(args.value("block", std::string()), placementsOf(args));
    return std::nullopt;
}

} // namespace AIAgent::detail
