// The tools of the schematic design graph, the DRC and ERC reports and the schematic edit trial.

#include "agent/executor.h"
#include "agent/executor_detail.h"

#include "design/contract_texts.h"
#include "design/contracts.h"
#include "design/design_texts.h"
#include "design/edit_trial.h"
#include "design/power_analysis.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace AIAgent::detail {
namespace {

// Answers tool calls about the open schematic design: two dispatchers match the tool name and pass
// it to a helper here or to the AIGraph functions, which build one text answer. A name that
// neither dispatcher knows gives nullopt, while a missing design, host or report gives a sentence
// instead. The dispatchers test ctx.design before they call the helpers that dereference it
// without a test, so that order has to stay. Edits go through parseEdits and verifyEdits as a
// trial, and apply_edit and propose_action then only put an offer to the host.
constexpr std::size_t kLineBudget = 6000;
const char* const kNoDesign = "No board is open, so there is nothing to read. Say so rather than answering from memory.";

// An absent key reads as an empty string, which the callers treat as not given. A value of another
// JSON type makes value() throw instead of being converted.
std::string textArg(const Json& args, const char* key) { return args.value(key, std::string()); }

// Counts severities over the whole design first and then groups the findings that pass the filter,
// so the totals in the header are the same whatever filter is given. An empty severity or code
// matches everything; with both given, a finding has to match both.
std::string getFindings(const AIGraph::Design& design, const Json& args)
{
    const std::string severity = textArg(args, "severity");
    const std::string code = textArg(args, "code");
    std::size_t errors = 0, warnings = 0, infos = 0;
    for (const AIGraph::Finding& f : design.findings) {
        // A severity other than "error" or "warning" counts as info, so the three counts add up to
        // design.findings.size().
        if (f.severity == "error") ++errors;
        else if (f.severity == "warning") ++warnings;
        else ++infos;
    }
    std::string out = std::to_string(design.findings.size()) + " finding(s) on this board: " + std::to_string(errors) +
                      " error, " + std::to_string(warnings) + " warning, " + std::to_string(infos) + " info.\n";
    if (design.findings.empty())
        return out + "Nothing was found. Note this is what Brevant's checks cover, not a proof the board is correct.";

    // Groups in the order their code first occurs; findings keep their order within a group.
    std::vector<std::vector<const AIGraph::Finding*>> groups;
    // The loop variable has to be a reference, because its address is stored in the groups and
    // must point into design.findings.
    for (const AIGraph::Finding& f : design.findings) {
        if ((!severity.empty() && f.severity != severity) || (!code.empty() && f.code != code)) continue;
        // A group is created with its first finding already in it, so front() has an element here
        // and in the output loop.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& group) { return group.front()->code == f.code; });
        if (g == groups.end()) groups.push_back({&f});
        else g->push_back(&f);
    }
    if (groups.empty()) return out + "None match that filter.";

    for (const auto& group : groups) {
        // The heading and the why line come from the group's first finding; the others add only
        // their subject and message.
        const AIGraph::Finding& first = *group.front();
        out += "\n[" + first.severity + "] " + first.code;
        if (group.size() > 1) out += " x" + std::to_string(group.size());
        if (first.source == "contract")
            out += "  (from the part's contract — severity already capped by how well that is established)";
        out += "\n";
        // At most 8 findings are listed per group: 11 of one code print 8 lines and then "... and
        // 3 more, same code", while exactly 8 print no such line.
        for (std::size_t i = 0; i < group.size() && i < 8; ++i)
            out += "  " + group[i]->subject + " - " + group[i]->message + "\n";
        if (group.size() > 8) out += "  ... and " + std::to_string(group.size() - 8) + " more, same code\n";
        if (!first.why.empty()) out += "  why: " + first.why + "\n";
    }
    return out;
}

std::string staleNote(const CheckReports& checks, bool stale)
{
    return stale ? "\nNOTE: computed before the latest edit (" + checks.staleSince() + ")." : std::string();
}

// A stale report is replaced by a new run when the board offers one. Otherwise the stored lines
// are returned, with the stale note if it applies. A report that is still current is not run
// again.
std::string runDrc(const ToolContext& ctx)
{
    if (!ctx.checks) return "No DRC report is available here.";
    const char* const clean = "DRC clean: no violations were reported.";
    const bool stale = ctx.checks->stale();
    // The board's runDrc is a callable that may be unset, so it is tested together with the board
    // pointer before the call.
    if (stale && ctx.board && ctx.board->runDrc)
        return joinLines(ctx.board->runDrc(), kLineBudget, clean) +
               "\nRun now on the open board, its unsaved changes included.";
    return joinLines(ctx.checks->drcLines(), kLineBudget, clean) + staleNote(*ctx.checks, stale);
}

// An ercAction handler, when set, gives the whole answer and the stored report is not read.
// Without one the stored lines are returned with a note if they are stale; unlike runDrc, nothing
// is rerun here.
std::string runErc(const ToolContext& ctx, const Json& args)
{
    if (ctx.ercAction) return ctx.ercAction("run_erc", args);
    if (!ctx.checks) return "No ERC report is available here.";
    const bool stale = ctx.checks->stale();
    return joinLines(ctx.checks->ercLines(), kLineBudget, "ERC clean: no issues were reported.") +
           staleNote(*ctx.checks, stale);
}

// Looks up each relevant component among the footprints by its reference, then counts pads to see
// whether nets have reached the board. The verdict is the first case that holds, from no
// footprints at all down to agreement.
std::string checkPcbSync(const AIGraph::Design& design)
{
    constexpr std::size_t kKept = 12;
    std::size_t placed = 0, notPlaced = 0;
    std::vector<std::string> kept;
    for (const AIGraph::Component& c : design.components) {
        // Excluded and off-board parts go into neither count, so a footprint they lack does not
        // show up as a disagreement.
        if (c.excluded || c.offBoard) continue;
        if (design.findFootprint(c.ref)) {
            ++placed;
            continue;
        }
        ++notPlaced;
        // Only the first 12 references are kept for the text while notPlaced goes on counting, so
        // 15 missing parts end the line with ", +3 more".
        if (kept.size() < kKept) kept.push_back(c.ref);
    }
    std::size_t pads = 0, bare = 0;
    for (const AIGraph::Footprint& fp : design.footprints)
        for (const AIGraph::Pad& pad : fp.pads) {
            ++pads;
            if (pad.net.empty()) ++bare;
        }

    std::string out = "PCB sync report (read-only)\n";
    out += "  footprints on PCB: " + std::to_string(design.footprints.size()) + "\n";
    out += "  schematic parts placed: " + std::to_string(placed) + ", not placed: " + std::to_string(notPlaced) + "\n";
    out += "  pads: " + std::to_string(pads) + ", without a net: " + std::to_string(bare) + "\n";
    if (!kept.empty()) {
        out += "  not placed: ";
        for (std::size_t i = 0; i < kept.size(); ++i) out += (i ? ", " : "") + kept[i];
        if (notPlaced > kept.size()) out += ", +" + std::to_string(notPlaced - kept.size()) + " more";
        out += "\n";
    }
    // The order decides the verdict. Bare pads must be a strict majority: with 10 pads, 6 bare
    // gives 10 < 12 and the stale verdict, while 5 bare gives 10 < 10, which is false, and the
    // unplaced parts decide.
    if (design.footprints.empty())
        out += "VERDICT: no layout at all — the schematic has never been pushed to a PCB.\n";
    else if (bare > 0 && pads < 2 * bare)
        out += "VERDICT: most pads carry no net — the PCB netlist is stale.\n";
    else if (notPlaced > 0)
        out += "VERDICT: schematic and PCB disagree on " + std::to_string(notPlaced) + " part(s).\n";
    else
        out += "VERDICT: schematic and PCB agree.\n";
    return out;
}

std::string proposeAction(const ToolContext& ctx, const Json& args)
{
    const std::string action = textArg(args, "action");
    const std::string reason = textArg(args, "reason");
    // Without a host the list is empty, so the lookup below refuses the action and ctx.host is not
    // dereferenced at the offer.
    const std::vector<std::string> allowed = ctx.host ? ctx.host->proposableActions() : std::vector<std::string>();
    if (std::find(allowed.begin(), allowed.end(), action) == allowed.end())
        return "Refused: \"" + action + "\" is not an action you may propose.";
    if (!ctx.host->offerAction(action, reason)) return "Refused: the proposal could not be shown to the user.";
    return "Proposal shown to the user as a confirmation button. It has NOT run. Do not claim the design was changed — "
           "tell the user what the button will do and why.";
}

// Tries the edits first and offers them to the host only if the trial is not blocked. The answer
// has to speak of a pending offer, because nothing is applied until the user clicks.
std::string applyEdit(const ToolContext& ctx, const Json& args)
{
    if (!ctx.host)
        return "Nothing here can show the user a confirmation, so this change cannot be offered. Say so.";
    std::string error;
    const std::vector<AIGraph::EditOp> edits = AIGraph::parseEdits(args, error);
    if (!error.empty()) return "error: " + error;
    const AIGraph::EditResult trial = AIGraph::verifyEdits(*ctx.design, edits, *AIGraph::ContractStore::shared());
    const std::string verdict = trial.verdict();
    if (trial.blocked())
        return "Refused: " + verdict +
               "\nThis change introduces a new error, so it was not offered to the user. Do not describe it as "
               "applied or pending.";
    // The host gets the edits as raw JSON from the arguments, not the parsed list used for the
    // trial, together with the trial's verdict.
    if (!ctx.host->offerEdits(args.value("edits", Json::array()), verdict, textArg(args, "reason")))
        return "Refused: the change could not be shown to the user — there may be no schematic open. Say so rather "
               "than claiming it is pending.";
    std::string out = "Shown to the user as a confirmation card. NOTHING HAS CHANGED yet and will not until they "
                      "click Apply.\n" +
                      verdict + "\n";
    for (const AIGraph::EditOp& e : edits) out += "  offered: " + e.describe() + "\n";
    return out + "Tell the user what the card will do and why. Do not claim the design was modified.";
}

// Makes the same parse and trial as applyEdit but needs no host and offers nothing. A blocked
// trial is still reported in full, with the findings that went away and those that appeared.
std::string previewEdit(const ToolContext& ctx, const Json& args)
{
    std::string error;
    const std::vector<AIGraph::EditOp> edits = AIGraph::parseEdits(args, error);
    if (!error.empty()) return "error: " + error;
    const AIGraph::EditResult trial = AIGraph::verifyEdits(*ctx.design, edits, *AIGraph::ContractStore::shared());
    std::string out = trial.verdict() + "\n";
    for (const AIGraph::EditOp& e : edits) out += "  tried: " + e.describe() + "\n";
    if (!trial.resolved.empty()) {
        out += "\nRESOLVED\n";
        for (const AIGraph::Finding& f : trial.resolved) out += "  " + f.code + " " + f.subject + " — " + f.message + "\n";
    }
    if (!trial.introduced.empty()) {
        out += "\nINTRODUCED\n";
        for (const AIGraph::Finding& f : trial.introduced)
            out += "  [" + f.severity + "] " + f.code + " " + f.subject + " — " + f.message + "\n";
    }
    return out;
}

// With a design the selector is passed on as given. Without one, a draft part whose reference
// matches, ignoring case, supplies the name to look up; if none matches, the selector is used as
// typed.
std::string getContract(const ToolContext& ctx, const Json& args)
{
    std::string selector = textArg(args, "selector");
    if (selector.empty()) return "error: selector is required";
    const AIGraph::ContractStore& store = *AIGraph::ContractStore::shared();
    if (ctx.design) return AIGraph::describeContract(*ctx.design, store, selector);
    if (ctx.draft) {
        const std::string wanted = BvStringUtils::upperCopy(selector);
        for (const DraftPart& part : ctx.draft->parts()) {
            if (BvStringUtils::upperCopy(part.reference) != wanted) continue;
            // The library symbol is preferred to the part name. If both are empty, the reference
            // itself stays as the selector.
            if (!part.librarySymbol.empty()) selector = part.librarySymbol;
            else if (!part.name.empty()) selector = part.name;
            break;
        }
    }
    return AIGraph::describeContractForPart(store, selector);
}

// Chooses what to analyse: an open design first, then a draft with content, and otherwise a
// sentence saying there is neither. An empty refdes is passed on as it is.
std::string checkPower(const ToolContext& ctx, const Json& args)
{
    const std::string refdes = textArg(args, "refdes");
    const AIGraph::ContractStore& store = *AIGraph::ContractStore::shared();
    if (ctx.design) {
        std::vector<AIGraph::RailFact> stated = ctx.draft ? ctx.draft->railFacts() : std::vector<AIGraph::RailFact>();
        if (stated.empty()) return AIGraph::describePowerReport(AIGraph::analysePower(*ctx.design, store, refdes), 60);
        // The draft's rail facts go into a copy, so the open design keeps its own. They replace
        // the railFacts of the copy and are not merged with them.
        AIGraph::Design withDraft = *ctx.design;
        withDraft.railFacts = std::move(stated);
        return AIGraph::describePowerReport(AIGraph::analysePower(withDraft, store, refdes), 60);
    }
    if (ctx.draft && ctx.draft->hasContent()) {
        std::string checked = ctx.draft->powerCheck(refdes);
        // An empty result is reported as not checked, so that it cannot be read as a pass.
        if (checked.empty())
            return "This draft cannot be turned into a power tree here, so no rail was checked. Say so rather than "
                   "judging a rail from memory.";
        return checked;
    }
    return "No board and no draft to build a power tree from. Say so rather than judging a rail from memory.";
}

} // namespace

// The name is matched before the design is tested, so a foreign name gives nullopt even when no
// board is open and the caller can try another group.
Answer designGraphTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const std::string_view n = name;
    const bool ours = n == "get_focus" || n == "list_blocks" || n == "search_design" || n == "get_findings";
    if (!ours) return std::nullopt;
    if (!ctx.design) return kNoDesign;
    const AIGraph::Design& design = *ctx.design;
    if (n == "get_focus") {
        const std::string selector = textArg(args, "selector");
        if (selector.empty()) return "error: selector is required";
        // Read as a number so an out-of-range value clamps instead of overflowing.
        const double hops = std::clamp(args.value("hops", 2.0), 1.0, 3.0);
        // The cast drops the fraction after clamping: 2.9 hops become 2, and 7 become 3.
        return AIGraph::focusContext(design, selector, static_cast<int>(hops), 8000);
    }
    if (n == "list_blocks") return AIGraph::blockList(design, 4000);
    if (n == "search_design") {
        const std::string query = textArg(args, "query");
        if (query.empty()) return "error: query is required";
        return AIGraph::searchDesign(design, query, 4000);
    }
    // Only get_findings can be left here, since the other three names have already returned.
    return getFindings(design, args);
}

Answer designCheckTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const std::string_view n = name;
    // get_contract and check_power also answer from the chat's draft; the others need the design.
    if (n == "check_power") return checkPower(ctx, args);
    if (n == "get_contract") return getContract(ctx, args);
    // A tool handled below this test needs its name in this list and a branch of its own. Without
    // the branch it would fall through to checkComponent at the end.
    const bool ours = n == "run_drc" || n == "propose_erc_fix" || n == "propose_erc_exclusion" ||
                      n == "run_erc" || n == "check_pcb_sync" || n == "propose_action" ||
                      n == "apply_edit" || n == "preview_edit" || n == "check_component";
    if (!ours) return std::nullopt;
    if (n == "run_drc") return runDrc(ctx);
    // Both proposal tools share one handler, which is given the name to tell them apart. With no
    // handler the answer is a sentence and not nullopt, because the name does belong to this
    // group.
    if (n == "propose_erc_fix" || n == "propose_erc_exclusion")
        return ctx.ercAction ? ctx.ercAction(name, args) : std::string("The ERC cannot be acted on here.");
    if (n == "run_erc") return runErc(ctx, args);
    if (n == "propose_action") return proposeAction(ctx, args);
    // The tools below dereference ctx.design, so they have to stay after this test; those above
    // work without an open board.
    if (!ctx.design) return kNoDesign;
    if (n == "check_pcb_sync") return checkPcbSync(*ctx.design);
    if (n == "apply_edit") return applyEdit(ctx, args);
    if (n == "preview_edit") return previewEdit(ctx, args);
    return AIGraph::checkComponent(*ctx.design, *AIGraph::ContractStore::shared(), textArg(args, "refdes"));
}

} // namespace AIAgent::detail
