// One edit_board_stack edit object into a stack edit: its keys, the BOM's blocks as part
// references, and a level's board from a template, a body, a cut or a stated outline.

#include "board/board_stack_tool_detail.h"

#include "board/board_templates.h"
#include "board/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace AIBoardStackTool::detail {

using AIBoardDefinition::Definition;
using AIBoardDefinition::Severity;
using AIBoardStack::Edit;
using AIBoardStack::Stack;
using nlohmann::json;

namespace {

std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

bool holds(const json& object, const char* key) { return object.is_object() && object.contains(key); }

// Each string of the array at `key`, in order; other elements are passed over.
void appendStrings(const json& object, const char* key, std::vector<std::string>& out) {
    // A missing key or a value that is not an array adds nothing. A lone string is read through
    // the single-name keys "ref" and "group" in `parts`.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return;
    for (const json& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
}

// "add_level"'s place from `at`: an integer clamped to 0 … n, "bottom" 0, anything else n.
std::int32_t addPosition(const json& element, std::size_t levels) {
    // Position n is the place after the last level, so the range 0 … n has one more value than
    // there are levels.
    const std::int64_t n = static_cast<std::int64_t>(levels);
    const auto it = element.find("at");
    if (it == element.end()) return static_cast<std::int32_t>(n);
    // Unsigned comes first because the library's is_number_integer is true for unsigned values
    // too. The minimum is taken in 64 bits before narrowing, so a huge value cannot wrap to a
    // negative one: with 3 levels, at 7 gives 3.
    if (it->is_number_unsigned()) return static_cast<std::int32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), levels));
    // Negative integers arrive here: at -2 is clamped to 0, the bottom place.
    if (it->is_number_integer()) return static_cast<std::int32_t>(std::clamp<std::int64_t>(it->get<std::int64_t>(), 0, n));
    if (it->is_string() && it->get<std::string>() == "bottom") return 0;
    // Words other than "bottom" and fractions such as 1.5 end up here, on top of the stack.
    return static_cast<std::int32_t>(n);
}

// Asks the model for its floor when the stack has no base yet.
void baseFromModel(Stack& stack, const Mechanical& mechanical, std::vector<std::string>& notes) {
    // A base that already has a name is kept, whether it came with the stack or from an earlier
    // edit of the same list. The name, not the z value, marks the base as set.
    if (!stack.base.empty() || !mechanical.modelBase) return;
    double z = 0;
    std::string name;
    if (!mechanical.modelBase(z, name)) return;
    stack.baseModelZ = z;
    stack.base = name;
    notes.push_back("the stack's base (z 0) is " + name + ", model z " + mm(z));
}

// Gathers references from "refs", "ref", "group" and "groups" into one sorted list without
// repeats. A block name that matches nothing, or a reference the BOM lacks, refuses the edit
// instead of being skipped.
bool parts(const json& element, const Mechanical& mechanical, Edit& edit, std::vector<std::string>& notes,
           std::string& error) {
    // "level" is only a second way to name the level; an "id" read earlier by buildEdit wins.
    if (edit.id.empty()) edit.id = text(element, "level");
    const Mechanical::Bom bom = mechanical.bom ? mechanical.bom() : Mechanical::Bom{};

    appendStrings(element, "refs", edit.refs);
    if (const auto it = element.find("ref"); it != element.end() && it->is_string())
        edit.refs.push_back(it->get<std::string>());

    std::vector<std::string> names;
    if (const auto it = element.find("group"); it != element.end() && it->is_string())
        names.push_back(it->get<std::string>());
    appendStrings(element, "groups", names);

    if (!names.empty()) {
        // The blocks are worked out just when a group is named, as plain references do not need
        // them.
        const std::vector<AIBoardSplit::Group> blocks = AIBoardSplit::groupsOf(bom.parts);
        for (const std::string& given : names) {
            const AIBoardSplit::Group* match = nullptr;
            for (const auto& b : blocks)
                if (AIText::iequals(b.name, given)) match = &b;
            if (!match) {
                // With no equal name, a fragment is accepted if exactly one block contains it.
                // Given blocks "Power" and "Power stage", "stage" picks the second and "pow" fits
                // both, so it is refused; "power" never gets this far because it equals the first.
                const std::string needle = AIText::lower(given);
                int partial = 0;
                const AIBoardSplit::Group* only = nullptr;
                for (const auto& b : blocks)
                    if (AIText::lower(b.name).find(needle) != std::string::npos) {
                        ++partial;
                        only = &b;
                    }
                if (partial == 1) match = only;
            }
            if (!match) {
                error = "no block is called " + inQuotes(given);
                if (blocks.empty()) {
                    error += " — the BOM has no blocks or sheets yet; name the parts";
                } else {
                    // The refusal lists the names that exist, so the next call can use one of
                    // them.
                    error += " (blocks: ";
                    for (std::size_t k = 0; k < blocks.size(); ++k) error += (k ? ", " : "") + blocks[k].name;
                    error += ")";
                }
                return false;
            }
            edit.refs.insert(edit.refs.end(), match->refs.begin(), match->refs.end());
            notes.push_back("block " + inQuotes(match->name) + ": " + std::to_string(match->refs.size()) + " part(s)");
        }
    }

    // std::unique removes only neighbours that are equal, so the sort has to come first. A part
    // named both by itself and through its block is then kept once.
    std::sort(edit.refs.begin(), edit.refs.end());
    edit.refs.erase(std::unique(edit.refs.begin(), edit.refs.end()), edit.refs.end());

    // Without BOM parts there is nothing to compare with, and the references are taken as given.
    // With them the match is exact, including case.
    if (!bom.parts.empty()) {
        for (const std::string& ref : edit.refs) {
            const bool known = std::any_of(bom.parts.begin(), bom.parts.end(),
                                           [&](const AIBoardSplit::Part& p) { return p.ref == ref; });
            if (!known) {
                error = ref + " is not in the BOM";
                return false;
            }
        }
    }
    return true;
}

// Builds and aligns in local variables and fills the edit last, so a refusal on the way leaves
// both `edit` and `notes` as they were.
bool fromTemplate(const json& from, const Stack& stack, Edit& edit, std::vector<std::string>& notes,
                  std::string& error) {
    const std::string id = text(from, "template");
    AIBoardTemplates::Params params;
    // Template parameters are numbers, so true and false become 1 and 0. Other types are passed
    // over: a size_mm given as the string "36" counts as absent, and build then refuses a template
    // that requires it.
    if (const auto it = from.find("params"); it != from.end() && it->is_object())
        for (const auto& [name, value] : it->items()) {
            if (value.is_boolean())
                params[name] = value.get<bool>() ? 1.0 : 0.0;
            else if (value.is_number())
                params[name] = value.get<double>();
        }
    Definition def;
    std::vector<AIBoardTemplates::Anchor> anchors;
    std::string buildError;
    if (!AIBoardTemplates::build(id, params, def, anchors, buildError)) {
        error = buildError;
        return false;
    }
    // The caller may have used an alias, so the template is looked up again for its own id and
    // name: "phat" is recorded as "rpi-uhat".
    const AIBoardTemplates::Template* t = AIBoardTemplates::find(id);
    std::string source = "template " + (t ? t->id : id);
    // Alignment moves the anchors along with the board. It has to come before the anchor notes
    // below, or they would give positions from before the move.
    if (from.contains("align_to")) {
        const std::string levelId = text(from, "align_to");
        const int at = AIBoardStack::indexOf(stack, levelId);
        if (at < 0) {
            error = "align_to names no level " + inQuotes(levelId);
            return false;
        }
        int matched = 0;
        std::string message;
        if (!AIBoardTemplates::alignToHoles(def, anchors, stack.levels[static_cast<std::size_t>(at)].board.mountHoles,
                                            matched, message)) {
            error = "could not put it on " + levelId + "'s holes: " + message;
            return false;
        }
        notes.push_back("aligned to " + levelId + ": " + message);
        source += ", on " + levelId + "'s holes";
    }
    const std::string name = t ? t->name : id;
    for (const auto& a : anchors)
        notes.push_back(name + ": " + a.name + " at (" + mm(a.at.x) + ", " + mm(a.at.y) + ") — " + a.note);
    if (t && !t->description.empty()) notes.push_back(name + ": " + t->description);
    edit.hasBoard = true;
    edit.board = std::move(def);
    edit.source = std::move(source);
    return true;
}

// Besides the board this records the model z of the body, which gapFromModel needs afterwards to
// work out the spacer.
bool fromBody(const json& from, const Mechanical& mechanical, Edit& edit, std::string& error) {
    const std::string body = text(from, "body");
    if (!mechanical.boardFromBody) {
        error = "no 3D model is attached to this project, so there is no body to read a board off";
        return false;
    }
    Definition def;
    double z = 0;
    std::string why;
    if (!mechanical.boardFromBody(body, def, z, why)) {
        error = "body " + body + ": " + why;
        return false;
    }
    // def.source is read here, before `def` is moved into the edit two lines down.
    edit.source = "body " + body + " of the 3D model (" + def.source + ")";
    edit.hasBoard = true;
    edit.board = std::move(def);
    edit.hasModelZ = true;
    edit.modelZ = z;
    return true;
}

// `bottom` is the height of the board's underside above the stack's base, and the cut is made at
// that height in the model.
bool fromCut(const json& from, const Stack& stack, const Mechanical& mechanical, double bottom, double thickness,
             Edit& edit, std::vector<std::string>& notes, std::string& error) {
    if (!mechanical.boardFromCut) {
        error = "no 3D model is attached to this project, so there is nothing to cut a board out of";
        return false;
    }
    // These values hold unless board_from states its own.
    double clearance = 0.2, hole = 0, v = 0;
    if (number(from, "clearance_mm", v)) clearance = v;
    if (number(from, "hole_mm", v)) hole = v;
    // Stack heights count from the base, model heights from the model's origin. A bottom of 8.6 on
    // a base at model z -2 cuts at 6.6.
    const double z = bottom + stack.baseModelZ;
    Definition def;
    std::vector<AIBoardDefinition::Finding> findings;
    std::string why;
    const bool cut = mechanical.boardFromCut(z, clearance, hole, thickness, def, findings, why);
    // A cut that reports success but leaves no outline is refused too, since there would be no
    // board to put in the level.
    if (!cut || !def.hasOutline) {
        error = "the cut at model z " + mm(z) + " gives no board: " + (why.empty() ? "no closed room there" : why);
        for (const auto& f : findings)
            if (f.level == Severity::Blocker) error += "; " + f.text;
        return false;
    }
    // After a good cut, findings of at least Warning become notes and lesser ones are dropped. The
    // comparison relies on the order of the Severity values.
    for (const auto& f : findings)
        if (f.level >= Severity::Warning)
            notes.push_back("cut at model z " + mm(z) + ": " + f.text + (f.fix.empty() ? "" : " (" + f.fix + ")"));
    edit.hasBoard = true;
    edit.board = std::move(def);
    edit.source = "cut out of the model at z " + mm(z);
    // The values really used are kept with the edit, defaults included.
    edit.cutClearanceMm = clearance;
    edit.cutHoleMm = hole;
    return true;
}

// Only the outline comes from the JSON object; holes and other features stay at the defaults of a
// new definition.
bool fromOutline(const json& from, Edit& edit, std::string& error) {
    Definition def;
    std::string why;
    if (!AIBoardShapeTool::outlineFrom(from, def.outline, why)) {
        error = "board_from: " + why;
        return false;
    }
    def.hasOutline = true;
    def.source = "described in chat";
    def.sourceUnit = "mm";
    edit.hasBoard = true;
    edit.board = std::move(def);
    edit.source = "an outline stated in chat";
    return true;
}

// The spacer that puts a new board read off a body where the model has it.
void gapFromModel(const json& element, Stack& stack, const Mechanical& mechanical, Edit& edit,
                  std::vector<std::string>& notes) {
    // A stated gap_mm wins over the model, and set_board does not have its gap changed here.
    if (element.contains("gap_mm") || edit.action != "add_level") return;
    // The base has to be known first, because its model z is subtracted in the gap below.
    baseFromModel(stack, mechanical, notes);
    const double below = edit.position > 0 ? AIBoardStack::topOf(stack, static_cast<std::size_t>(edit.position - 1)) : 0;
    // With the body at model z 12.5, the base at -2 and the board below ending at 8.6, the gap is
    // 12.5 - (-2 + 8.6) = 5.9. Rounding to a thousandth removes floating-point residue.
    double gap = std::round((edit.modelZ - (stack.baseModelZ + below)) * 1000.0) / 1000.0;
    // A body that starts lower than the top of the board below gets no spacer, as a gap cannot be
    // negative.
    if (gap < 0) gap = 0;
    edit.gapMm = gap;
    notes.push_back((edit.name.empty() ? std::string("the board") : edit.name) +
                    " sits where the model has it: " + mm(gap) + " mm above " +
                    (edit.position > 0 ? "the board below" : "the base"));
}

// Finds where the board sits and how thick it is, then hands over to the reader for the kind of
// source named. Only the cut uses the height and thickness worked out here.
bool boardFrom(const json& element, Stack& stack, const Mechanical& mechanical, Edit& edit,
               std::vector<std::string>& notes, std::string& error) {
    const bool add = edit.action == "add_level";
    if (!add && edit.action != "set_board") {
        error = "board_from belongs on add_level or set_board";
        return false;
    }
    double bottom = 0, thickness = 0;
    if (add) {
        const double below =
            edit.position > 0 ? AIBoardStack::topOf(stack, static_cast<std::size_t>(edit.position - 1)) : 0;
        // buildEdit refuses a negative gap_mm, so a negative gap here is one the edit started
        // with, and it counts as zero.
        bottom = below + std::max(edit.gapMm, 0.0);
        thickness = edit.thicknessMm > 0 ? edit.thicknessMm : 0;
    } else {
        const int at = AIBoardStack::indexOf(stack, edit.id);
        if (at < 0) {
            error = "there is no level " + inQuotes(edit.id);
            return false;
        }
        bottom = AIBoardStack::bottomOf(stack, static_cast<std::size_t>(at));
        // A replaced board keeps the thickness of the level it replaces unless the edit states
        // another.
        thickness = edit.thicknessMm > 0 ? edit.thicknessMm
                                         : stack.levels[static_cast<std::size_t>(at)].board.thicknessMm;
    }
    // Written as a negated comparison so that NaN also takes the default of 1.6 mm.
    if (!(thickness > 0)) thickness = 1.6;

    // The caller has checked that the key exists, so the iterator can be dereferenced without a
    // test.
    const json& from = *element.find("board_from");
    if (!from.is_object()) {
        error = "board_from must be an object: {\"template\":…} | {\"body\":…} | {\"cut\":true,…}";
        return false;
    }
    // fromCut adds the base's model z to `bottom`, so a missing base must be fetched before it
    // runs. `bottom` itself is relative to the base and stays valid.
    if (from.contains("cut")) baseFromModel(stack, mechanical, notes);

    // The order of these tests decides when several keys are present: template, then body, then
    // cut, then an outline.
    if (from.contains("template")) return fromTemplate(from, stack, edit, notes, error);
    if (from.contains("body")) {
        if (!fromBody(from, mechanical, edit, error)) return false;
        gapFromModel(element, stack, mechanical, edit, notes);
        return true;
    }
    if (from.contains("cut")) return fromCut(from, stack, mechanical, bottom, thickness, edit, notes, error);
    if (from.contains("rect_mm") || from.contains("circle_mm") || from.contains("polygon_mm") ||
        from.contains("points_mm"))
        return fromOutline(from, edit, error);
    error = "board_from needs one of template, body, cut — or an outline: rect_mm, circle_mm, polygon_mm, points_mm";
    return false;
}

} // namespace

// Reads the plain fields first, since the later steps depend on them: the position needs the
// action, and boardFrom needs action, id, position, gap and thickness.
bool buildEdit(const json& element, Stack& stack, const Mechanical& mechanical, Edit& edit,
               std::vector<std::string>& notes, std::string& error) {
    error.clear();
    // `error` stays empty here; the caller supplies the wording for something that is not an
    // object.
    if (!element.is_object()) return false;
    edit.action = text(element, "action");
    edit.id = text(element, "id");
    edit.name = text(element, "name");
    edit.pcb = text(element, "pcb");
    edit.copyFrom = text(element, "copy_from");
    edit.lower = text(element, "lower");
    edit.upper = text(element, "upper");
    edit.why = text(element, "why");

    double v = 0;
    if (number(element, "gap_mm", v)) {
        if (v < 0) {
            error = "gap_mm cannot be negative";
            return false;
        }
        edit.gapMm = v;
    }
    if (number(element, "thickness_mm", v)) edit.thicknessMm = v;
    if (number(element, "ceiling_mm", v)) edit.ceilingMm = v;
    if (number(element, "height_mm", v)) edit.heightMm = v;
    if (number(element, "to_index", v)) edit.position = toInt32(v);

    // For add_level this replaces whatever "to_index" set above, so only "at" places a new level.
    if (edit.action == "add_level") edit.position = addPosition(element, stack.levels.size());
    if ((edit.action == "assign" || edit.action == "unassign") && !parts(element, mechanical, edit, notes, error))
        return false;
    if (holds(element, "board_from") && !boardFrom(element, stack, mechanical, edit, notes, error)) return false;
    return true;
}

std::string withoutLabel(const std::string& problem, const std::string& action) {
    // applyOne sends apply a list of one, hence the fixed number 1. Taking the label off lets
    // `run` put the edit's real number in the caller's list there instead.
    const std::string label = "edit 1 (" + action + "): ";
    if (problem.compare(0, label.size(), label) == 0) return problem.substr(label.size());
    return problem;
}

} // namespace AIBoardStackTool::detail
