// edit_board_stack: the edit list applied all or none to a copy of the stack, with the
// tool's own actions from_model, suggest_split and set_base; and edit_board_shape run on
// one level of the stack.

#include "board/board_stack_tool_detail.h"

#include <nlohmann/json.hpp>

#include <map>

namespace AIBoardStackTool {

using AIBoardStack::Edit;
using AIBoardStack::Stack;
using nlohmann::json;

namespace {

// Begins with the full stop, so the reasons placed before it are written without one.
constexpr const char* kNothingChanged = ". Nothing was changed.";

// One element's work on the working stack; `reason` set when it refuses.
struct Step {
    // The references point at variables of `run`. `work` and `notes` are shared by the steps of
    // one call, so each edit sees the stack as the edits before it left it.
    const json& element;
    const std::string& action;
    const Mechanical& mechanical;
    Stack& work;
    std::vector<std::string>& notes;
    std::string reason;

    // Returns false so that a step can record its reason and leave in one statement.
    bool refuse(std::string why) {
        reason = std::move(why);
        return false;
    }

    // Applies one stack edit alone to the working stack.
    bool applyOne(const Edit& edit) {
        // The result goes into a separate stack, and `work` is replaced only once apply reports no
        // problem.
        Stack out;
        const std::string problem = AIBoardStack::apply(work, {edit}, out, true);
        if (!problem.empty()) return refuse(detail::withoutLabel(problem, edit.action));
        work = std::move(out);
        return true;
    }

    // Replaces the whole working stack, including changes made by earlier edits in the list. Only
    // PCB file names are carried over.
    bool fromModel() {
        if (!mechanical.stackFromModel) return refuse("no 3D model is attached");
        Stack got;
        std::string error;
        if (!mechanical.stackFromModel(got, error))
            return refuse(error.empty() ? "the 3D model gave no stack of boards" : error);
        // A level from the model takes the PCB of a current level with the same name. Without such
        // a namesake, or if that one has no PCB, it keeps what the model gave.
        for (auto& level : got.levels)
            for (const auto& current : work.levels)
                if (current.name == level.name && !current.pcb.empty()) level.pcb = current.pcb;
        work = std::move(got);
        notes.push_back("the stack is now the " + std::to_string(work.levels.size()) +
                        " board(s) the 3D model already has");
        return true;
    }

    // Turns the proposal into ordinary assign edits, one for each level, so they pass through the
    // same checks in apply as assignments made by hand.
    bool suggestSplit() {
        const Mechanical::Bom bom = mechanical.bom ? mechanical.bom() : Mechanical::Bom{};
        if (bom.parts.empty()) return refuse("there is no BOM to split");
        if (work.levels.size() < 2) return refuse("the stack has one board; add the others first");
        const AIBoardSplit::Proposal proposal = AIBoardSplit::propose(work, bom.parts, bom.nets, bom.fitOptions);
        std::map<std::string, std::vector<std::string>> byLevel;  // both in byte order
        for (const auto& [ref, level] : proposal.assignments) byLevel[level].push_back(ref);
        for (auto& [level, refs] : byLevel) {
            Edit edit;
            edit.action = "assign";
            edit.id = level;
            edit.refs = std::move(refs);
            // Levels handled before a failure stay assigned in `work`, which does not matter
            // because `run` drops the working stack on a refusal.
            if (!applyOne(edit)) return false;
        }
        notes.push_back("suggested split — the reason for each block:");
        for (const auto& line : proposal.reasons) notes.push_back("  " + line);
        return true;
    }

    // Takes the base from the model's floor or from a stated model_z. It writes the working stack
    // directly, without going through apply.
    bool setBase() {
        const std::string what = text(element, "what");
        double z = 0;
        std::string name;
        if (element.contains("from_model") && mechanical.modelBase) {
            // The stated name goes in by reference, so modelBase can replace it along with setting
            // z.
            name = what;
            if (!mechanical.modelBase(z, name)) return refuse("the model has no floor to stand the stack on");
        } else {
            // This branch also serves from_model when no model callback exists, so model_z is
            // needed then.
            double given = 0;
            if (!number(element, "model_z", given)) return refuse("give model_z, or from_model:true");
            z = given;
            name = what;
        }
        // The name must not stay empty: baseFromModel takes an empty name as no base and would
        // overwrite this one in a later edit.
        if (name.empty()) name = "model z " + mm(z);
        work.base = name;
        work.baseModelZ = z;
        return true;
    }

    // buildEdit may already have set the base of `work` and added notes when a later check
    // refuses. Both are discarded with the call.
    bool stackEdit() {
        Edit edit;
        std::string error;
        if (!element.is_object() || !detail::buildEdit(element, work, mechanical, edit, notes, error))
            return refuse(error.empty() ? "not an edit object" : error);
        // pathProblem gives an empty string when it has no objection; otherwise its text completes
        // the sentence. The check comes before apply, so a rejected path never enters the stack.
        if (const std::string bad = pathProblem(edit.pcb); !bad.empty())
            return refuse("pcb " + bad + "; name the PCB file relative to the project");
        return applyOne(edit);
    }

    // `action` is empty for an element that is not an object, so the three named actions can read
    // `element` as an object. Everything else goes to stackEdit, which refuses what it cannot
    // read.
    bool run() {
        if (action == "from_model") return fromModel();
        if (action == "suggest_split") return suggestSplit();
        if (action == "set_base") return setBase();
        return stackEdit();
    }
};

// Describes the resulting stack and the problems found in it. The problems are only reported: they
// do not stop a commit, which `run` decides from its flag alone.
std::string answer(const Stack& work, bool commit, const Mechanical& mechanical, const std::vector<std::string>& notes) {
    std::string out = commit ? "COMMITTED — the project's board stack is now:\n"
                             : "DRY RUN — nothing is written; commit=true keeps this:\n";
    out += AIBoardStack::describe(work);
    if (const std::string problems = findingsText(AIBoardStack::check(work)); !problems.empty())
        out += "Problems:\n" + problems;
    if (mechanical.bom) {
        const Mechanical::Bom bom = mechanical.bom();
        // A split between boards can be judged only with two or more levels and some parts to
        // spread over them.
        if (!bom.parts.empty() && work.levels.size() >= 2) {
            const auto analysis = AIBoardSplit::analyse(work, bom.parts, bom.nets, bom.fitOptions);
            out += AIBoardSplit::describe(work, analysis, bom.parts);
            if (const std::string split = findingsText(analysis.findings); !split.empty())
                out += "Split problems:\n" + split;
        }
    }
    if (!notes.empty()) {
        out += "Notes:\n";
        for (const auto& note : notes) out += "  " + note + "\n";
    }
    return out;
}

} // namespace

// Applies the edits in order to a copy and stops at the first refusal. `newStack` is written only
// on a commit, so after a dry run or a refusal the caller must not read it; `committed` tells
// which.
std::string run(const json& args, const Stack& stack, const Mechanical& mechanical, Stack& newStack, bool& committed) {
    committed = false;
    const json* edits = nullptr;
    if (args.is_object())
        if (const auto it = args.find("edits"); it != args.end()) edits = &*it;
    // Declared outside the block below because `edits` may point into it for the rest of the
    // function.
    json parsed;
    if (edits && edits->is_string()) {
        bool tooDeep = false;
        if (!AIBoardShapeTool::parseJsonText(edits->get<std::string>(), parsed, tooDeep))
            return "REFUSED — `edits` is not valid JSON. Nothing was changed.";
        edits = &parsed;
    }
    // A call with no edits, or an empty list, is a request to read the stack.
    if (!edits || !edits->is_array() || edits->empty()) return readAll(stack, mechanical);

    bool commit = false;
    // Only a JSON boolean counts, so the string "true" still gives a dry run.
    if (const auto it = args.find("commit"); it != args.end() && it->is_boolean()) commit = it->get<bool>();

    Stack work = stack;
    std::vector<std::string> notes;
    std::size_t i = 0;
    for (const json& element : *edits) {
        // Counted from 1, as the refusal text numbers edits for the reader.
        ++i;
        const std::string action = element.is_object() ? text(element, "action") : std::string();
        Step step{element, action, mechanical, work, notes, {}};
        if (!step.run())
            return "REFUSED — edit " + std::to_string(i) + " (" + action + "): " + step.reason + kNothingChanged;
    }
    // The answer is composed before the commit below moves `work` away.
    std::string out = answer(work, commit, mechanical, notes);
    if (commit) {
        newStack = std::move(work);
        committed = true;
    }
    return out;
}

// Runs the shape tool on one level as if it were the whole board and puts the result back into a
// copy of the stack. `newStack` is set only when the tool reports a change.
std::string runShapeOnLevel(const json& args, const Stack& stack, const std::string& level, Stack& newStack,
                            bool& committed, const AIBoardShapeTool::ExtraText& fitText,
                            const AIBoardShapeTool::FindPart& findPart) {
    committed = false;
    // An empty level name means the active level.
    const int index = level.empty() ? AIBoardStack::activeIndex(stack) : AIBoardStack::indexOf(stack, level);
    AIBoardDefinition::Definition updated;
    bool did = false;
    if (index < 0) {
        // With no levels yet the tool starts from a blank board, and a committed result becomes
        // the first level of a new stack.
        if (stack.levels.empty() && level.empty()) {
            const std::string out = AIBoardShapeTool::run(args, AIBoardDefinition::Definition{}, updated, did,
                                                          fitText, findPart);
            if (did) {
                Stack one = AIBoardStack::single(updated);
                // If the conversion yields no level, one is built by hand so that the committed
                // board is not lost. `active` repeats its id because levels are looked up by id.
                if (one.levels.empty()) {
                    AIBoardStack::Level l;
                    l.id = "L1";
                    l.name = "board";
                    l.board = updated;
                    one.levels.push_back(std::move(l));
                    one.active = "L1";
                }
                newStack = std::move(one);
                committed = true;
            }
            return out;
        }
        std::string list;
        for (const auto& l : stack.levels) list += (list.empty() ? "" : ", ") + l.id + " \"" + l.name + "\"";
        return "REFUSED — there is no level \"" + level + "\" (levels: " + list + ")" + kNothingChanged;
    }

    const std::size_t i = static_cast<std::size_t>(index);
    // The level is named in the answer only when there are several to confuse.
    const std::string prefix =
        stack.levels.size() >= 2 ? "[" + stack.levels[i].id + " \"" + stack.levels[i].name + "\"] " : std::string();
    const std::string out = AIBoardShapeTool::run(args, AIBoardStack::view(stack, i), updated, did, fitText, findPart);
    // No change was kept, so the text is returned and `newStack` stays untouched.
    if (!did) return prefix + out;

    Stack next = stack;
    AIBoardStack::setView(next, i, updated);
    // A level that came from a template, body or cut keeps that source through an edit, unless the
    // updated board itself says it was described in chat. An empty source is filled in.
    if (next.levels[i].source.empty() || updated.source == "described in chat")
        next.levels[i].source = "described in chat";
    // Only findings whose code starts with "stack:" are added to the answer here.
    std::vector<AIBoardDefinition::Finding> across;
    for (auto& f : AIBoardStack::check(next))
        if (f.code.compare(0, 6, "stack:") == 0) across.push_back(std::move(f));
    newStack = std::move(next);
    committed = true;
    const std::string findings = findingsText(across);
    return prefix + out + (findings.empty() ? std::string() : "Across the stack:\n" + findings);
}

} // namespace AIBoardStackTool
