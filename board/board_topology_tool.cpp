// evaluate_topologies and apply_topology over the conversation's memory of measured options.

#include "board/board_topology_tool.h"

#include "board/board_shape.h"
#include "board/board_topology.h"

#include <utility>

namespace AIBoardTopologyTool {

namespace {

using AIBoardStack::Stack;
using AIBoardStackTool::Mechanical;
using nlohmann::json;

// Starts with a space because it is appended to a refusal sentence. evaluate returns it only
// before any option is built or memory is touched.
const char* const kNotMeasured = " Nothing was measured.";
// The counterpart for apply, used on the paths that return before newStack and decision are set.
const char* const kNotChanged = " Nothing was changed.";

std::string quote(const std::string& s) { return "\"" + s + "\""; }

// The BOM source is an optional callback. Without one an empty BOM is returned, and options are
// then measured as boards only.
Mechanical::Bom bomOf(const Mechanical& mechanical) { return mechanical.bom ? mechanical.bom() : Mechanical::Bom{}; }

// The option's stack from its start and edits, run through the stack tool with commit.
bool build(const std::string& start, const json& edits, const Stack& stack, const Mechanical& mechanical, Stack& out,
           std::string& error) {
    Stack base;
    if (start == "current") {
        base = stack;
    } else {
        // An option that starts empty still inherits the ceiling and the base of the project's
        // stack, so it is held to the same limits as one that starts from the current boards. Only
        // the levels are left out.
        base.ceilingMm = stack.ceilingMm;
        base.base = stack.base;
        base.baseModelZ = stack.baseModelZ;
    }
    // Also catches edits sent as text that failed to parse, since evaluate passes those on as a
    // null value.
    if (!edits.is_array()) {
        error = "`edits` must be an array of edit_board_stack edits";
        return false;
    }
    if (edits.empty()) {
        // Reached with "current" as well when the project's stack has no boards. With boards
        // present, "current" and no edits is valid and measures the stack as it stands.
        if (base.levels.empty()) {
            error = "an option that starts empty needs edits that add its boards";
            return false;
        }
        out = std::move(base);
        return true;
    }
    Stack built;
    bool committed = false;
    // Commit is requested so that the stack tool hands back a finished stack, but it works from
    // the local base and writes into a local result. The project's own stack is not touched here.
    const std::string answer =
        AIBoardStackTool::run(json{{"edits", edits}, {"commit", true}}, base, mechanical, built, committed);
    if (!committed) {
        // Only the first line of the tool's answer becomes the error, so it fits a table row. With
        // no line break, find returns npos and substr keeps the whole answer.
        error = answer.substr(0, answer.find('\n'));
        return false;
    }
    // Edits can commit and still remove the last board, and measuring that would report an option
    // with nothing in it.
    if (built.levels.empty()) {
        error = "its edits leave no board at all";
        return false;
    }
    out = std::move(built);
    return true;
}

// One-line summary stored with the option and reused in the decision text. Tight boards and
// warnings are left to the full comparison.
std::string row(const AIBoardTopology::Metrics& m) {
    return std::to_string(m.boards) + " board(s); " + std::to_string(m.willNotFit) + " will not fit, " +
           std::to_string(m.unknown) + " unknown; " + std::to_string(m.signalsCrossing) + " signal(s) and " +
           std::to_string(m.powerCrossing) + " power net(s) crossing, at least " + std::to_string(m.pinsAtLeast) +
           " connector pins; " + std::to_string(m.partsOnNoBoard) + " part(s) on no board; " +
           std::to_string(m.blockers) + " blocker(s)";
}

// A JSON value sent as text, parsed strictly; false when it is not JSON.
bool parsed(const json& value, json& out) {
    // The value must hold a string, since get would throw on another type; both callers test
    // is_string first. The depth flag is not passed on, so callers learn only whether parsing
    // succeeded.
    bool tooDeep = false;
    return AIBoardShapeTool::parseJsonText(value.get<std::string>(), out, tooDeep);
}

} // namespace

// Reads all options, builds and measures each, stores them for apply, then returns the comparison.
// A refusal returns before the store, so options from an earlier call remain available. One option
// that won't build doesn't stop the others.
std::string evaluate(const json& args, const Stack& stack, const Mechanical& mechanical, Evaluated& memory,
                     const std::string& project) {
    json options;
    // Arguments that are not an object, or that lack the key, leave options null, which the array
    // check below refuses.
    if (args.is_object())
        if (const auto it = args.find("options"); it != args.end()) options = *it;
    if (options.is_string()) {
        json value;
        if (!parsed(options, value)) return std::string("REFUSED — `options` is not valid JSON.") + kNotMeasured;
        options = std::move(value);
    }
    if (!options.is_array() || options.empty())
        return std::string("REFUSED — give `options`: [{\"name\", \"why\", \"start\": \"empty\"|\"current\", "
                           "\"edits\": [edit_board_stack edits]}, …] — two to four genuinely different ones.") +
               kNotMeasured;
    if (options.size() > kMaxOptions)
        return "REFUSED — at most " + std::to_string(kMaxOptions) +
               " options at once; send the ones that differ most." + kNotMeasured;

    // Every option is read and checked before any is built: a refusal costs no building.
    std::vector<Evaluated::Option> read;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const json& o = options[i];
        const std::string number = std::to_string(i + 1);
        if (!o.is_object()) return "REFUSED — option " + number + " is not an object." + kNotMeasured;
        Evaluated::Option option;
        option.name = AIBoardStackTool::text(o, "name");
        option.why = AIBoardStackTool::text(o, "why");
        // A missing start means "empty". A start that is present but is neither accepted word is
        // refused further down rather than defaulted.
        option.start = o.contains("start") ? AIBoardStackTool::text(o, "start") : std::string("empty");
        // Missing edits become an empty array, which suits a "current" start. Text that doesn't
        // parse becomes null, so build rejects this one option with a reason instead of the whole
        // call being refused.
        if (const auto it = o.find("edits"); it == o.end()) {
            option.edits = json::array();
        } else if (it->is_string()) {
            json value;
            option.edits = parsed(*it, value) ? std::move(value) : json();
        } else {
            option.edits = *it;
        }
        if (option.name.empty()) return "REFUSED — option " + number + " has no name." + kNotMeasured;
        // Names must be unique because apply finds the chosen option by name alone.
        for (const Evaluated::Option& earlier : read)
            if (earlier.name == option.name)
                return "REFUSED — two options are called " + quote(option.name) + "." + kNotMeasured;
        if (option.start != "empty" && option.start != "current")
            return "REFUSED — option " + quote(option.name) + ": start is " + quote("empty") + " or " +
                   quote("current") + "." + kNotMeasured;
        read.push_back(std::move(option));
    }

    // Fetched once, so all options are measured against the same parts and nets and their numbers
    // can be compared.
    const Mechanical::Bom bom = bomOf(mechanical);
    std::vector<AIBoardTopology::Metrics> metrics;
    for (Evaluated::Option& option : read) {
        Stack built;
        std::string error;
        AIBoardTopology::Metrics m;
        if (build(option.start, option.edits, stack, mechanical, built, error)) {
            m = AIBoardTopology::measure(option.name, built, bom.parts, bom.nets, bom.fitOptions);
            option.row = row(m);
        } else {
            m.name = option.name;
            m.notBuilt = error;
            // The failed option stays in memory under its name. If it is chosen later, apply tries
            // to build it again against the stack at that time.
            option.row = "not built: " + error;
        }
        // Set after the branch because measure's result replaces the whole of m, which would erase
        // a reason stored earlier.
        m.why = option.why;
        metrics.push_back(std::move(m));
    }
    {
        // The lock covers only the handover, not the slow building and measuring above. The new
        // options replace the previous set as a whole, together with the project they belong to.
        std::lock_guard<std::mutex> lock(memory.mutex);
        memory.project = project;
        memory.options = std::move(read);
    }

    std::string out;
    if (bom.parts.empty())
        out += "NOTE: there is no BOM to split — each option is measured as boards only (fit and crossings need a "
               "design plan or a drawn schematic).\n\n";
    out += AIBoardTopology::compare(metrics);
    out += "\nNothing was written. Put these to the person side by side — what each costs, in these numbers — say "
           "which the evidence favours and why, and ASK which to take. apply_topology {\"name\": …, \"why\": what "
           "they said} writes the one they choose.\n";
    return out;
}

// Rebuilds the remembered option from its start and edits instead of storing the built stack, so
// changes made to the project's stack since the measurement are taken into account. The results
// leave through newStack, decision and changed; the caller does the saving.
std::string apply(const json& args, const Stack& stack, const Mechanical& mechanical, Evaluated& memory,
                  const std::string& project, Stack& newStack, std::string& decision, bool& changed) {
    // Cleared first so that each refusal below leaves it false.
    changed = false;
    const std::string name = AIBoardStackTool::text(args, "name");
    const std::string why = AIBoardStackTool::text(args, "why");
    if (name.empty()) return std::string("REFUSED — name the option the person chose.") + kNotChanged;
    if (why.empty())
        return std::string("REFUSED — `why`: what the person said when they chose it. A decision is kept with its "
                           "reason.") +
               kNotChanged;
    Evaluated::Option chosen;
    {
        std::lock_guard<std::mutex> lock(memory.mutex);
        if (memory.options.empty())
            return std::string("REFUSED — nothing has been measured in this conversation; evaluate_topologies first, "
                               "then ask the person.") +
                   kNotChanged;
        // The edits were measured on another project's stack and parts, so their numbers say
        // nothing about this one.
        if (memory.project != project)
            return std::string("REFUSED — those options were measured for another project; measure them again for "
                               "this one.") +
                   kNotChanged;
        const Evaluated::Option* found = nullptr;
        std::string names;
        for (const Evaluated::Option& o : memory.options) {
            // The loop runs on after a match, because the names are collected for the refusal
            // message in case none is found.
            if (!found && o.name == name) found = &o;
            names += (names.empty() ? "" : ", ") + quote(o.name);
        }
        if (!found)
            return "REFUSED — no option called " + quote(name) + " was measured; the measured ones are " + names + "." +
                   kNotChanged;
        // Copied while the lock is held, since found points into memory.options, which another
        // evaluate could replace once the lock is released.
        chosen = *found;
    }

    Stack built;
    std::string error;
    // An option that starts from "current" can fail here even though it built earlier, for example
    // when a board its edits refer to has since gone.
    if (!build(chosen.start, chosen.edits, stack, mechanical, built, error))
        return "REFUSED — " + quote(name) + " no longer builds against the stack as it is now: " + error + "." +
               kNotChanged;
    const Mechanical::Bom bom = bomOf(mechanical);
    // Measured afresh, so the decision records the numbers of the stack being applied rather than
    // the row stored at evaluation.
    const AIBoardTopology::Metrics m = AIBoardTopology::measure(name, built, bom.parts, bom.nets, bom.fitOptions);
    // Keeps two reasons apart: the one given when the option was proposed, in brackets if there
    // was one, and what the person said when choosing it.
    decision = "Product topology: " + quote(name) + (chosen.why.empty() ? "" : " (" + chosen.why + ")") + " — " +
               row(m) + ". Chosen by the person: " + why;
    // The report must be written before the next step, because built is moved into newStack and
    // can't be described afterwards.
    std::string out = "APPLIED — the project's board stack is now " + quote(name) + ":\n" +
                      AIBoardStack::describe(built) + AIBoardTopology::compare({m}) +
                      "\nKept as a decision. Next, when the person wants it: the boards become projects of an "
                      "assembly, and every crossing becomes a connector on each side.\n";
    newStack = std::move(built);
    changed = true;
    return out;
}

} // namespace AIBoardTopologyTool
