// plan_board_split and apply_board_split over the conversation's memory of planned links.

#include "board/board_split_tool.h"

#include "board/assembly.h"
#include "board/board_shape.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace AIBoardSplitTool {

namespace {

using AIBoardSplitPlan::LinkChoice;
using AIBoardStack::Stack;
using AIBoardStackTool::Mechanical;
using nlohmann::json;

// Appended straight after a refusal's full stop, hence the leading space.
const char* const kNotPlanned = " Nothing was planned.";
const char* const kNotWritten = " Nothing was written.";

// A host without a parts source gives a default Bom, which plan() then refuses as having no
// netlist.
Mechanical::Bom bomOf(const Mechanical& mechanical) { return mechanical.bom ? mechanical.bom() : Mechanical::Bom{}; }

std::vector<std::string> referencesOf(const Mechanical::Bom& bom) {
    std::vector<std::string> refs;
    refs.reserve(bom.parts.size());
    for (const AIBoardSplit::Part& p : bom.parts) refs.push_back(p.ref);
    return refs;
}

// True when the key is absent (the number keeps its value) or holds a JSON number.
bool numberOf(const json& object, const char* key, double& out) {
    // A key holding null is present and not a number, so it is refused, unlike a missing key.
    const auto it = object.find(key);
    if (it == object.end()) return true;
    if (!it->is_number()) return false;
    out = it->get<double>();
    return true;
}

// The answer when no links are given: it shows the pairs that need one, using the same crossings()
// call that the planner makes, so the two agree on what has to be joined.
std::string crossingsText(const Stack& stack, const Mechanical::Bom& bom) {
    std::string out = "CROSSINGS — every pair of boards some net joins, and what must cross there:\n";
    const std::vector<AIBoardSplitPlan::Crossing> crossings =
        AIBoardSplitPlan::crossings(stack, referencesOf(bom), bom.pinNets);
    if (crossings.empty()) out += "  none: no net joins two boards (is every part on a board?)\n";
    for (const AIBoardSplitPlan::Crossing& c : crossings) {
        out += "  " + c.lower + " <-> " + c.upper;
        if (c.between >= 1) out += " (" + std::to_string(c.between) + " board(s) between — not neighbours)";
        out += ": " + std::to_string(c.nets.size()) + " net(s):";
        for (std::size_t i = 0; i < c.nets.size(); ++i) {
            out += " " + c.nets[i];
            if (i < c.power.size() && c.power[i]) out += " [power]";
        }
        out += "\n";
    }
    out += "\n" + AIBoardSplitPlan::describeFamilies() +
           "\nGive plan_board_split one link per crossing: {lower, upper, family, kind?, pinout?, pins?, reversed?, "
           "length_mm?, mated_height_mm?, why}.\n";
    return out;
}

} // namespace

bool parseLinks(const json& value, std::vector<LinkChoice>& links, std::string& error) {
    // Parsing stops at the first bad link and leaves the earlier ones in `links`, so the result
    // counts only when true is returned.
    links.clear();
    if (!value.is_array()) {
        error = "`links` must be an array of link objects";
        return false;
    }
    std::size_t number = 0;
    for (const json& element : value) {
        const std::string label = "link " + std::to_string(++number);
        if (!element.is_object()) {
            error = label + " is not an object";
            return false;
        }
        LinkChoice link;
        link.lower = AIBoardStackTool::text(element, "lower");
        link.upper = AIBoardStackTool::text(element, "upper");
        link.family = AIBoardStackTool::text(element, "family");
        link.why = AIBoardStackTool::text(element, "why");
        // `why` may be empty; the other three are needed to find the crossing and the family.
        if (link.lower.empty() || link.upper.empty() || link.family.empty()) {
            error = label + " needs lower, upper (level ids) and family";
            return false;
        }
        // `kindStated` records that the key was there, because link.kind holds cable by default
        // and could not tell a choice from silence.
        if (const auto it = element.find("kind"); it != element.end()) {
            if (!it->is_string() || !AIAssembly::kindFromName(it->get<std::string>(), link.kind)) {
                error = label + ": kind is direct, cable or wire";
                return false;
            }
            link.kindStated = true;
        }
        // An absent or empty array leaves the pinout empty, which asks the planner for its
        // automatic order. Whether the names fit is not checked here; that needs the crossing.
        if (const auto it = element.find("pinout"); it != element.end()) {
            if (!it->is_array()) {
                error = label + ": pinout is an array of net names, one per pin";
                return false;
            }
            for (const json& net : *it) {
                if (!net.is_string()) {
                    error = label + ": every pinout entry is a net name (or \"NC\")";
                    return false;
                }
                link.pinout.push_back(net.get<std::string>());
            }
        }
        // The pin count is read as a double and narrowed afterwards. Without the key the value
        // stays 0, which means as many pins as the pinout needs.
        double pins = 0;
        if (!numberOf(element, "pins", pins) || !numberOf(element, "length_mm", link.length) ||
            !numberOf(element, "mated_height_mm", link.matedHeight)) {
            error = label + ": pins, length_mm and mated_height_mm are numbers";
            return false;
        }
        link.pins = AIBoardStackTool::toInt32(pins);
        if (const auto it = element.find("reversed"); it != element.end()) {
            if (!it->is_boolean()) {
                error = label + ": reversed is true or false";
                return false;
            }
            link.reversed = it->get<bool>();
        }
        links.push_back(std::move(link));
    }
    return true;
}

// A dry run in this order: take the parts, refuse a stack or netlist that cannot be split, read
// the links, plan, then remember the links for apply(). A return before the memory is locked
// leaves an earlier plan in place.
std::string plan(const json& args, const Stack& stack, const Mechanical& mechanical, Planned& memory,
                 const std::string& project) {
    const Mechanical::Bom bom = bomOf(mechanical);
    if (stack.levels.size() < 2)
        return std::string("REFUSED — the project's stack has one board; choose a tower first (evaluate_topologies, "
                           "then apply_topology).") +
               kNotPlanned;
    if (bom.parts.empty() || bom.pinNets.empty())
        return std::string("REFUSED — there is no netlist pin by pin to split (no design plan and no drawn "
                           "schematic).") +
               kNotPlanned;
    // `links` may come as an array or as a string holding JSON text; the string is parsed into the
    // same form.
    json links;
    if (args.is_object())
        if (const auto it = args.find("links"); it != args.end()) links = *it;
    if (links.is_string()) {
        json value;
        bool tooDeep = false;
        if (!AIBoardShapeTool::parseJsonText(links.get<std::string>(), value, tooDeep))
            return std::string("REFUSED — `links` is not valid JSON.") + kNotPlanned;
        links = std::move(value);
    }
    // Asking without links is a query: it lists the crossings and leaves the memory alone.
    if (!links.is_array() || links.empty()) return crossingsText(stack, bom);

    std::vector<LinkChoice> chosen;
    std::string error;
    if (!parseLinks(links, chosen, error)) return "REFUSED — " + error + "." + kNotPlanned;
    const AIBoardSplitPlan::Plan split = AIBoardSplitPlan::plan(stack, referencesOf(bom), bom.pinNets, chosen);
    // Warnings and notes still count as clean; a blocker does not.
    const bool clean = AIBoardDefinition::worstLevel(split.findings) != AIBoardDefinition::Severity::Blocker;
    {
        // A blocked plan is stored too, with `clean` false, so apply() refuses it rather than
        // writing an older one. The lock covers these assignments together, and the new round
        // number tells a running apply() that its plan has been replaced.
        std::lock_guard<std::mutex> lock(memory.mutex);
        memory.project = project;
        memory.links = std::move(chosen);
        memory.clean = clean;
        memory.written = false;
        ++memory.round;
    }
    std::string out = "DRY RUN — nothing is written.\n" + AIBoardSplitPlan::describe(stack, split);
    if (clean)
        out += "\nNothing blocks this split. Show it to the person — each board's connector and the pin table — and "
               "ask before apply_board_split writes them into the project.\n";
    else
        out += "\nBLOCKED — fix the blockers above (a choice for every crossing, a pinout that covers it) and plan "
               "again.\n";
    return out;
}

// Checks the request, copies the remembered links, plans again, writes, and then records the
// write. `assembly` is emptied at the start and `decision` is set at the end, so a refused or
// failed call leaves `decision` as it was.
std::string apply(const json& args, const Stack& stack, const Mechanical& mechanical, Planned& memory,
                  const std::string& project, const Writer& writer, std::string& decision, std::string& assembly) {
    assembly.clear();
    const std::string why = AIBoardStackTool::text(args, "why");
    const std::string folder = AIBoardStackTool::text(args, "folder");
    if (why.empty())
        return std::string("REFUSED — `why`: what the person said when they agreed to write it.") + kNotWritten;
    if (!writer) return std::string("REFUSED — this host cannot write projects.") + kNotWritten;
    // An absent folder passes, but one that is not text is refused here, before its path is looked
    // at.
    if (args.is_object())
        if (const auto it = args.find("folder"); it != args.end() && !it->is_string())
            return std::string("REFUSED — `folder` is a folder inside the project, as text.") + kNotWritten;
    // The writer lays files under these names: they must stay inside the project.
    if (const std::string problem = AIBoardStackTool::pathProblem(folder); !problem.empty())
        return "REFUSED — `folder` " + problem + "." + kNotWritten;
    // These paths come from the stack and not from the arguments, and they are checked before the
    // writer is called.
    for (const AIBoardStack::Level& level : stack.levels)
        if (const std::string problem = AIBoardStackTool::pathProblem(level.pcb); !problem.empty())
            return "REFUSED — the PCB file of " + level.id + " " + problem + "." + kNotWritten;

    std::vector<LinkChoice> links;
    std::uint64_t round = 0;
    {
        // The links and round are copied under the lock, which is released before the planning and
        // writing, so a slow writer does not hold the mutex. `clean` and `written` are tested
        // under the same lock, so they belong to the links copied.
        std::lock_guard<std::mutex> lock(memory.mutex);
        if (memory.links.empty() || memory.project != project)
            return std::string("REFUSED — no split was planned for this project in this conversation; "
                               "plan_board_split first.") +
                   kNotWritten;
        if (!memory.clean) return std::string("REFUSED — the last plan had blockers; fix them and plan again.") + kNotWritten;
        if (memory.written)
            return std::string("REFUSED — this split is written already; plan_board_split again before another "
                               "write.") +
                   kNotWritten;
        links = memory.links;
        round = memory.round;
    }

    // Only the links were remembered, so the split is worked out again from the present stack and
    // parts. A part moved since the dry run may add a crossing with no link, which is a blocker.
    const Mechanical::Bom bom = bomOf(mechanical);
    const AIBoardSplitPlan::Plan split = AIBoardSplitPlan::plan(stack, referencesOf(bom), bom.pinNets, links);
    if (AIBoardDefinition::worstLevel(split.findings) == AIBoardDefinition::Severity::Blocker)
        return "REFUSED — the design changed since the plan, and it no longer splits cleanly:\n" +
               AIBoardSplitPlan::describe(stack, split) + "Nothing was written.";

    std::string error;
    // An empty result means failure, with the reason in `error`; the plan is then not marked as
    // written and can be tried again.
    assembly = writer(split, stack, folder, error);
    if (assembly.empty()) return "NOT WRITTEN — " + error;
    {
        std::lock_guard<std::mutex> lock(memory.mutex);
        // Marks the plan written only if it is still the one copied above. If round 3 was copied
        // and a new plan made it 4 meanwhile, round 4 must stay open for its own write.
        if (memory.round == round) memory.written = true;
    }

    const std::string boards = std::to_string(split.boards.size());
    std::string out = "WRITTEN — in this project: " + boards + " boards, each its own PCB, and the assembly " +
                      assembly + ".\n";
    for (const AIBoardSplitPlan::BoardShare& b : split.boards) {
        out += "  " + b.id;
        if (!b.name.empty()) out += " \"" + b.name + "\"";
        out += ": " + std::to_string(b.parts.size()) + " part(s) + " + std::to_string(b.newParts.size()) +
               " connector(s)\n";
    }
    out += "The design plan now holds every board's connectors (a block per board), the board stack says which board "
           "each part is on and which .pcbxml each board becomes. Build the schematic: each board gets its own root "
           "sheet, and Update PCB from that sheet makes its PCB. The Assembly view checks how they are wired.\n";
    std::string entries;
    for (const AIAssembly::Interconnect& c : split.connections)
        entries += (entries.empty() ? "" : "; ") + c.id + " " + AIAssembly::kindName(c.kind) + " " + c.family + " " +
                   c.a.text() + "-" + c.b.text();
    // Set only after a successful write, so the record names connections that were handed to the
    // writer, with the person's reason at the end.
    decision = "Split into " + boards + " boards of this project (" + assembly + "): " + entries +
               ". Agreed by the person: " + why;
    return out;
}

} // namespace AIBoardSplitTool
