// The open PCB's tools: hooks that forward, the board jobs, the layout group with its
// copper-layer guard, and the layout rules carried across sessions in the project's memory.

#include "agent/executor.h"
#include "agent/executor_detail.h"

#include "agent/evidence.h"
#include "layout/layout_plan.h"
#include "layout/layout_tools.h"

#include <nlohmann/json.hpp>

#include <array>
#include <algorithm>
#include <climits>
#include <optional>
#include <string_view>

namespace AIAgent::detail {
namespace {

// Answers the tools that work on the open PCB. boardTools is the way in: it tries tables of plain
// forwards, the board jobs and the layout group in a fixed order, and returns no value for a name
// it leaves to other groups. Two notes in the project's memory carry state across sessions. The
// rules note refills an empty rules session before certain tools run and is written after a
// restore or an applied layout; the copper-layer note feeds the guard in front of propose_layout,
// evaluate_layouts and optimize_layout.
const char* const kRulesTopic = "pcb layout rules";
// setCopperLayers writes under this key; getLayoutRules and guardedLayers read it. Changing the
// text would cut projects off from the choice they have stored.
const char* const kCopperTopic = "pcb copper layers";
const char* const kNothingToLayOut =
    "No PCB is open, so there is nothing to lay out. Say so rather than answering from memory.";
const char* const kNoBoardToMeasure =
    "No PCB is open, so there is nothing to measure. Say so rather than answering from memory.";

// The arguments when they are an object, else an empty object.
const Json& objectOf(const Json& args)
{
    // Static, so the returned reference outlives the call.
    static const Json kEmpty = Json::object();
    return args.is_object() ? args : kEmpty;
}

// With object, anything that is not a JSON object reaches the hook as {}; with asIs the hook gets
// the value unchanged and has to cope with other types itself.
enum class Passes { object, asIs };

// One row per tool. The hook is a pointer to a BoardProbe member, so the table stays constant
// while the probe is picked anew on each call. The two texts tell apart a missing probe and a
// probe that lacks this hook.
struct Forward {
    std::string_view name;
    JsonHook BoardProbe::*hook;
    Passes passes;
    const char* noProbe;
    const char* noHook;
};

// Hooks that take the arguments and only forward.
const std::array<Forward, 8> kEarly = {{
    {"propose_placement", &BoardProbe::proposePlacement, Passes::object, "No PCB is open.",
     "This host cannot search for an arrangement."},
    {"align_parts", &BoardProbe::alignParts, Passes::object, "No PCB is open.", "This host cannot align parts."},
    {"compare_spots", &BoardProbe::compareSpots, Passes::object, "No PCB is open.", "This host cannot compare spots."},
    {"propose_floorplans", &BoardProbe::proposeFloorplans, Passes::object, "No PCB is open.",
     "This host has no floorplans."},
    {"edit_floorplan", &BoardProbe::editFloorplan, Passes::object, "No PCB is open.", "This host has no floorplans."},
    {"research_layout", &BoardProbe::researchLayout, Passes::asIs, "This host cannot read datasheets.",
     "This host cannot read datasheets."},
    {"plan_layout", &BoardProbe::planLayout, Passes::asIs, "No PCB is open, so there is nothing to lay out.",
     "This host cannot plan a layout."},
    {"verify_layout", &BoardProbe::verifyLayout, Passes::asIs, "No PCB is open, so there is nothing to lay out.",
     "This host cannot verify a layout."},
}};

const char* const kNoNets =
    "No PCB is open, so there are no nets to read. Say so rather than answering from memory.";
const char* const kNoProbe = "No board probe: open a PCB first.";
const char* const kNoLayout = "No PCB is open here, so there is no layout to read.";
// Looked up after the rules refill, which view_placement and read_layout depend on. high_speed has
// to stay the first row, because boardTools reaches it by index 0.
const std::array<Forward, 3> kLate = {{
    {"high_speed", &BoardProbe::highSpeed, Passes::asIs, kNoNets, kNoNets},
    {"view_placement", &BoardProbe::viewPlacement, Passes::object, kNoProbe, kNoProbe},
    {"read_layout", &BoardProbe::readLayout, Passes::object, kNoLayout, kNoLayout},
}};

// The result points into a constant table, so it stays valid; null means the name is not in that
// table.
template <std::size_t N>
const Forward* forwardOf(const std::array<Forward, N>& table, const std::string& name)
{
    for (const Forward& f : table)
        if (f.name == name) return &f;
    return nullptr;
}

std::string forward(const ToolContext& ctx, const Forward& f, const Json& args)
{
    if (!ctx.board) return f.noProbe;
    // Binds to the probe's own hook without copying it. The probe test above has to come first,
    // since this line dereferences it.
    const JsonHook& hook = (*ctx.board).*f.hook;
    if (!hook) return f.noHook;
    return f.passes == Passes::object ? hook(objectOf(args)) : hook(args);
}

// Carries no texts of its own, unlike Forward: a job whose probe or hook is missing gives no
// answer, and another tool group may take the name.
struct BoardJob {
    std::string_view name;
    JsonHook BoardProbe::*hook;
};

const std::array<BoardJob, 12> kBoardJobs = {{
    {"checkpoint_board", &BoardProbe::checkpointBoard},
    {"restore_board", &BoardProbe::restoreBoard},
    {"close_open_connections", &BoardProbe::closeOpenConnections},
    {"analyze_current", &BoardProbe::analyzeCurrent},
    {"analyze_thermal", &BoardProbe::analyzeThermal},
    {"analyze_noise", &BoardProbe::analyzeNoise},
    {"check_manufacturing", &BoardProbe::checkManufacturing},
    {"view_board", &BoardProbe::viewBoard},
    {"repeat_channel", &BoardProbe::repeatChannel},
    {"plan_half_bridges", &BoardProbe::planHalfBridges},
    {"plan_decoupling", &BoardProbe::planDecoupling},
    {"add_vias", &BoardProbe::addVias},
}};

// The integer a JSON integer holds when it fits; nullopt for anything else.
std::optional<long long> integerOf(const Json& value)
{
    // The library also calls an unsigned value an integer, so unsigned is tested first; read
    // directly as long long, a value above LLONG_MAX would turn negative. A JSON 4 gives 4, while
    // 4.0 and "4" give nullopt.
    if (value.is_number_unsigned()) {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (value.is_number_integer()) return value.get<long long>();
    return std::nullopt;
}

// Searching backwards from position 0 can match only at the start, so the rest of a long answer is
// not scanned.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// Refills an empty rules session from the rules the person stated in an earlier session.
void adoptStatedRules(const ToolContext& ctx)
{
    if (!ctx.board || !ctx.board->recall) return;
    AILayoutTool::RulesSession& session = AILayoutTool::rulesSession();
    // Rules already in the session win; the stored note must not overwrite what was stated since.
    if (!session.empty()) return;
    const std::string note = ctx.board->recall(kRulesTopic);
    if (!note.empty()) session.adopt(note);
}

// matched separates two empty results: false means the name is no board job, true means it is one
// but cannot run here. The caller stops its own search in the second case.
std::optional<std::string> boardJob(const ToolContext& ctx, const std::string& name, const Json& args, bool& matched)
{
    const std::string_view n = name;
    matched = false;
    for (const BoardJob& job : kBoardJobs) {
        if (job.name != name) continue;
        matched = true;
        if (!ctx.board || !((*ctx.board).*job.hook)) return std::nullopt;
        // Has to come before the hook runs, so that the job sees the remembered rules.
        if (readsLayoutRules(name)) adoptStatedRules(ctx);
        std::string answer = ((*ctx.board).*job.hook)(objectOf(args));
        // The opening word of the answer is the only sign of success. After a restore the
        // session's stated rules are stored again; with any other opening the stored note stays as
        // it was.
        if (n == "restore_board" && startsWith(answer, "Restored") && ctx.board->remember)
            ctx.board->remember(kRulesTopic, AILayoutTool::rulesSession().statedBody());
        return answer;
    }
    return std::nullopt;
}

// The leading decimal integer of a note: white space skipped, an optional sign, the digits up to
// the first other character; 0 without digits. Saturates instead of overflowing.
int leadingInt(const std::string& note)
{
    // "4 copper layers" gives 4, " -2x" gives -2 and "four" gives 0.
    std::size_t i = 0;
    while (i < note.size() && (note[i] == ' ' || (note[i] >= '\t' && note[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < note.size() && (note[i] == '+' || note[i] == '-')) negative = note[i++] == '-';
    // Wider than int on purpose: the value is capped at INT_MAX after each digit, so the next step
    // reaches at most INT_MAX * 10 + 9, which still fits.
    long long value = 0;
    for (; i < note.size() && note[i] >= '0' && note[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (note[i] - '0'), INT_MAX);
    return static_cast<int>(negative ? -value : value);
}

// 0 stands for no choice, whether the hook is missing or returns zero or less.
int chosenByProject(const BoardProbe& board)
{
    const int n = board.copperLayers ? board.copperLayers() : 0;
    return n > 0 ? n : 0;
}

std::string getLayoutRules(const BoardProbe& board)
{
    std::string out = board.getLayoutRules ? board.getLayoutRules() : "This host cannot read the layout rules.";
    // The project's own count comes before the remembered note, in the same order guardedLayers
    // uses, so the count reported is the count laid out on.
    if (const int chosen = chosenByProject(board); chosen > 0)
        return out + "\nCOPPER LAYERS chosen by the person: " + std::to_string(chosen) +
               " (the project's, from the Board Fit tab).";
    // Without a memory to ask, the choice is unknown rather than absent, so no line about copper
    // layers is added.
    if (!board.recall) return out;
    const std::string note = board.recall(kCopperTopic);
    if (!note.empty()) return out + "\nCOPPER LAYERS chosen by the person: " + note;
    return out + "\nCOPPER LAYERS: NOT CHOSEN by the person. Ask them (2 or 4, with what each costs and buys) and "
                 "record it with set_copper_layers before any layout.";
}

// The count the layout is made on; nullopt when the person has not chosen one and the
// project's memory can say so.
std::optional<int> guardedLayers(const BoardProbe& board)
{
    // Three outcomes. A count of 1 or more is used. 0 means there is neither a project count nor a
    // memory to ask, and the layout goes ahead without a fixed count. nullopt makes layoutGroup
    // refuse.
    int layers = chosenByProject(board);
    if (layers >= 1 || !board.recall) return layers;
    const std::string note = board.recall(kCopperTopic);
    // A note that does not begin with a positive number, such as "about four", counts as no
    // choice.
    if (note.empty() || leadingInt(note) < 1) return std::nullopt;
    return leadingInt(note);
}

const char* const kNoLayersChosen =
    "REFUSED — the person has not said how many copper layers this board is to have, and that is theirs to decide. "
    "Nothing was laid out. ASK them now (end with a ```choices block, e.g. 2 layers vs 4 layers, each with what it "
    "costs and buys), then call set_copper_layers with their answer.";

// Puts each option on the chosen layer count before comparing. The evaluateLayouts hook must be
// set; layoutGroup checks that.
std::string evaluateLayouts(const BoardProbe& board, const Json& args, int layers)
{
    // With no fixed count, or without a list of options, there is nothing to fill in, and the hook
    // gets the arguments unchanged.
    if (layers == 0 || !args.is_object() || !args.contains("options") || !args["options"].is_array())
        return board.evaluateLayouts(args);
    Json copy = args;
    for (Json& option : copy["options"]) {
        if (!option.is_object()) continue;
        const auto at = option.find("copper_layers");
        // With 4 chosen, an option asking for 2 refuses the whole call before the hook runs, so no
        // option is evaluated. An integer too large for integerOf gives nullopt, which also
        // differs from the count. A value that is not an integer, such as "2", is not refused but
        // overwritten below.
        if (at != option.end() && at->is_number_integer() && integerOf(*at) != layers) {
            const auto named = option.find("name");
            const std::string name = named != option.end() && named->is_string() ? named->get<std::string>() : "?";
            return "REFUSED — option \"" + name + "\" asks for " + at->dump() + " copper layers; the person chose " +
                   std::to_string(layers) + ". Compare options on " + std::to_string(layers) +
                   " layers, or ask them again.";
        }
        // Fills in the count where it is missing, so the options are compared on the same stack.
        option["copper_layers"] = layers;
    }
    return board.evaluateLayouts(copy);
}

std::string applyLayout(const BoardProbe& board, const Json& args)
{
    std::string answer = board.applyLayout(args);
    // The stored rules change only after an answer that begins with "Applied"; a refusal or a
    // failure leaves the earlier note in place.
    if (!startsWith(answer, "Applied") || !board.remember) return answer;
    // The note is built from the rules held with the proposal, read after the hook has run.
    const AILayoutTool::Held held = AILayoutTool::proposalSlot().get();
    std::string note = AILayoutTool::rulesSession().decisionBody(held.rules);
    // The session's own "\nedits: " marker ends the note, so words of the person's that look
    // like one are never read back as rules.
    if (args.is_object()) {
        // The person's reason is optional. The type is tested before get_ref, which throws on a
        // JSON value that is not a string.
        const auto why = args.find("why");
        if (why != args.end() && why->is_string() && !why->get_ref<const std::string&>().empty())
            note = "The person said: " + why->get<std::string>() + "\n" + note;
    }
    board.remember(kRulesTopic, note);
    return answer;
}

std::optional<std::string> layoutGroup(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const std::string_view n = name;
    // A name listed here always gets an answer from this function, if only that no PCB is open.
    // Other names return nullopt, so boardTools goes on searching.
    const bool ours = n == "get_layout_rules" || n == "set_layout_rules" || n == "edit_zones" ||
                      n == "propose_layout" || n == "evaluate_layouts" || n == "optimize_layout" ||
                      n == "apply_layout" || n == "check_board";
    if (!ours) return std::nullopt;
    if (!ctx.board) return kNothingToLayOut;
    const BoardProbe& board = *ctx.board;
    if (n == "get_layout_rules") return getLayoutRules(board);
    if (n == "edit_zones") return board.editZones ? board.editZones(args) : "This host cannot edit the board's zones.";
    if (n == "set_layout_rules") {
        if (!board.setLayoutRules) return "This host cannot change the layout rules.";
        // Reading a missing key from a const JSON object is undefined, so the key is checked
        // first. Only the value of edits is passed on, in whatever form it came.
        if (!args.is_object() || !args.contains("edits")) return "error: edits is required";
        return board.setLayoutRules(args["edits"]);
    }
    if (n == "apply_layout") return board.applyLayout ? applyLayout(board, args) : "This host cannot apply a layout.";
    if (n == "check_board") return board.checkBoard ? board.checkBoard(args) : "This host cannot check the board.";

    // propose_layout, evaluate_layouts and optimize_layout run on the person's copper-layer count.
    const std::optional<int> layers = guardedLayers(board);
    // Tested before the hooks, so a missing choice is reported even on a host that could not run
    // the layout anyway.
    if (!layers) return kNoLayersChosen;
    // The guard only decides whether this tool may run: the count is not added to its arguments,
    // unlike for the two tools below.
    if (n == "propose_layout") return board.proposeLayout ? board.proposeLayout(args) : "This host cannot run a layout.";
    if (n == "evaluate_layouts")
        return board.evaluateLayouts ? evaluateLayouts(board, args, *layers) : "This host cannot compare layouts.";
    if (!board.optimizeLayout) return "This host cannot optimize a layout.";
    Json copy = objectOf(args);
    // Replaces a count given by the caller without a refusal, unlike evaluateLayouts. 0 leaves the
    // caller's value alone.
    if (*layers != 0) copy["copper_layers"] = *layers;
    return board.optimizeLayout(copy);
}

// The refusal text in setCopperLayers spells out the same counts, so the two have to change
// together.
constexpr std::array<long long, 5> kCopperCounts = {1, 2, 4, 6, 8};

std::string setCopperLayers(const ToolContext& ctx, const Json& args)
{
    // The choice has two possible homes. A board with a memory comes first; the shape side is used
    // only without one. With neither, nothing could be kept, so the call ends before the arguments
    // are looked at.
    const bool boardMemory = ctx.board && ctx.board->remember;
    const bool shapeWriter = ctx.shape && ctx.shape->setCopperLayers;
    if (!boardMemory && !shapeWriter) return "No PCB or project is open here, so there is no stack-up to record.";
    std::optional<long long> asked;
    if (args.is_object())
        if (const auto at = args.find("copper_layers"); at != args.end()) asked = integerOf(*at);
    // An empty value is caught before it is dereferenced. 4 passes; 3, 4.0 and "4" are refused,
    // since integerOf accepts JSON integers only.
    if (!asked || std::find(kCopperCounts.begin(), kCopperCounts.end(), *asked) == kCopperCounts.end())
        return "REFUSED — copper_layers is 1, 2, 4, 6 or 8. Nothing recorded.";
    // Loses nothing, because the value is one of the listed counts and so at most 8.
    const int layers = static_cast<int>(*asked);
    // A count was found, so the arguments are known to be an object and value can be called on
    // them.
    const std::string reason = args.value("reason", std::string());
    if (reason.empty()) return "REFUSED — give the person's own words as reason: the count is their choice.";
    const std::string count = std::to_string(layers);
    // The count has to open the note, since guardedLayers reads it back with leadingInt: "4 copper
    // layers — the person said: ..." gives 4.
    const std::string note = count + " copper layers — the person said: " + reason;
    if (boardMemory) {
        ctx.board->remember(kCopperTopic, note);
        if (ctx.board->setCopperLayers) ctx.board->setCopperLayers(layers);
    } else {
        // A text that is not empty is a refusal. The note is written only after the count is
        // accepted, so memory does not hold a choice the project turned down.
        const std::string refused = ctx.shape->setCopperLayers(layers);
        if (!refused.empty()) return "NOT KEPT — " + refused;
        if (ctx.shape->remember) ctx.shape->remember(kCopperTopic, note);
    }
    return "RECORDED — " + count + " copper layers. Every layout from now on is laid out on " + count + " layers.";
}

std::string reportStep(const Json& args)
{
    AIEvidence::Step step;
    std::string error;
    // The parse error goes back in the answer, so the caller can correct the step and send it
    // again; nothing is published.
    if (!AIEvidence::parse(args, step, error)) return "Nothing shown: " + error + ". Call report_step again with that fixed.";
    // True means a sink took the card. Otherwise the answer says the step went to the run's
    // report, so the caller does not claim that the person has seen it.
    if (AIEvidence::publish(step))
        return "Shown to the person as a card: \"" + step.title + "\" with " + std::to_string(step.items.size()) +
               " piece(s) of evidence. Go on with the next step; the final answer summarises over the cards.";
    return "Kept for this run's report (no chat to show it in here): \"" + step.title + "\". Go on with the next step.";
}

std::string updatePlan(const Json& args)
{
    // Calling value on something other than an object would throw, so such arguments are passed on
    // as three empty texts.
    if (!args.is_object()) return AILayoutPlan::update("", "", "");
    return AILayoutPlan::update(args.value("step", std::string()), args.value("status", std::string()),
                                args.value("note", std::string()));
}

} // namespace

// The order of the steps is part of the behaviour: a name is answered by the first one that claims
// it, and the rules refill sits between the board jobs and the layout group.
Answer boardTools(const ToolContext& ctx, const std::string& name, const Json& args)
{
    const std::string_view n = name;
    if (const Forward* f = forwardOf(kEarly, name)) return forward(ctx, *f, args);
    if (n == "apply_placement") {
        if (!ctx.board) return "No PCB is open.";
        return ctx.board->applyPlacement ? ctx.board->applyPlacement() : "This host cannot apply an arrangement.";
    }
    if (n == "ipc_calc") return ipcCalc(args);
    if (n == "report_step") return reportStep(args);
    if (n == "update_plan") return updatePlan(args);
    // Answered here, ahead of the other late forwards, because it needs neither the board jobs nor
    // the rules refill.
    if (n == "high_speed") return forward(ctx, kLate[0], args);

    bool job = false;
    if (Answer a = boardJob(ctx, name, args, job)) return a;
    // A known job that cannot run here skips the remaining steps and is left to the tool groups
    // after this one.
    if (job) return std::nullopt;

    // Serves the layout group and the late forwards below; boardJob does its own refill, because
    // it returns before this line.
    if (readsLayoutRules(name)) adoptStatedRules(ctx);
    if (Answer a = layoutGroup(ctx, name, args)) return a;
    if (n == "set_copper_layers") return setCopperLayers(ctx, args);
    if (const Forward* f = forwardOf(kLate, name)) return forward(ctx, *f, args);
    if (n == "propose_layout_intent") {
        if (!ctx.board || !ctx.board->proposeLayoutIntent)
            return "No PCB is open, so there is nothing to constrain.";
        // The edits are read as text, and value throws if they have another JSON type. A missing
        // key counts as empty and is refused on the next line.
        const std::string edits = args.value("edits", std::string());
        if (edits.empty()) return "error: edits is required";
        return ctx.board->proposeLayoutIntent(edits);
    }
    if (n == "get_board" || n == "score_board") {
        if (!ctx.board) return kNoBoardToMeasure;
        // Both choices are members of the probe, so the reference binds to the chosen hook without
        // a copy.
        const TextHook& hook = n == "get_board" ? ctx.board->getBoard : ctx.board->scoreBoard;
        return hook ? hook() : "This host cannot read the board.";
    }
    // Not a board tool: the executor tries its next group.
    return std::nullopt;
}

} // namespace AIAgent::detail
