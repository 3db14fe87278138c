// The edit_board_shape tool: dry runs and commits of board-shape edits, and the
// BOARD SHAPE text of a definition.

#include "board/board_shape.h"
#include "board/pcb_metrics.h"

#include <nlohmann/json.hpp>

namespace AIBoardShapeTool {

using AIBoardDefinition::Definition;
using AIBoardDefinition::Severity;
using nlohmann::json;

// Parses without exceptions, so malformed text comes back as a discarded value. tooDeep is
// reported apart from that, because the caller gives a different message for each.
bool parseJsonText(const std::string& text, json& out, bool& tooDeep) {
    tooDeep = false;
    // A container opened at callback depth d is the (d + 1)-th level of nesting.
    json::parser_callback_t guard = [&tooDeep](int depth, json::parse_event_t event, json&) {
        bool opens = event == json::parse_event_t::array_start || event == json::parse_event_t::object_start;
        if (opens && depth >= kMaxJsonDepth) tooDeep = true;
        // Once the limit is passed, this refuses everything that follows too, so no deeper value
        // is built.
        return !tooDeep;
    };
    out = json::parse(text, guard, false, false);
    return !tooDeep && !out.is_discarded();
}

// Whether a value nests containers deeper than `limit`, walked without recursion.
bool nestsDeeper(const json& value, int limit) {
    // The value itself counts as level 1, the same count parseJsonText uses, so edits sent as text
    // and as JSON meet the same limit. With a limit of 2, [[1]] passes and [[[]]] doesn't. An
    // explicit stack is used so that the nesting being measured can't exhaust the call stack.
    std::vector<std::pair<const json*, int>> stack = {{&value, 1}};
    while (!stack.empty()) {
        auto [v, depth] = stack.back();
        stack.pop_back();
        if (!v->is_structured()) continue;
        if (depth > limit) return true;
        for (const json& child : *v) stack.push_back({&child, depth + 1});
    }
    return false;
}

namespace {

std::string at(AIBoardDefinition::Pt p) { return "(" + mm(p.x, 2) + ", " + mm(p.y, 2) + ")"; }

// Headroom is given only when the interior height is known; without it the text says outright that
// the lid is not checked, so silence isn't taken for a pass.
std::string heightsLine(const Definition& d) {
    double t = d.thicknessMm, s = d.standoffMm, i = d.interiorHeightMm;
    if (i > 0)
        return "  heights  board " + mm(t, 2) + ", standoff " + mm(s, 2) + ", cavity " + mm(i, 2) + " mm -> " +
               mm(d.topHeadroomMm(), 2) + " mm above the board\n";
    if (t > 0 || s > 0)
        return "  heights  board " + mm(t, 2) + ", standoff " + mm(s, 2) +
               " mm; the case's depth is not stated, so the lid is not checked\n";
    return "  heights  not stated, so the lid is not checked\n";
}

std::string reason(const std::string& why) { return why.empty() ? std::string() : " — " + why; }

std::string tooDeepText() {
    return "error: edits nest deeper than " + std::to_string(kMaxJsonDepth) +
           " levels — send a flat array of edit objects. Nothing changed.";
}

// Takes the edits from raw arguments to reply text: unpack, expand tab_out, parse, apply to a
// copy, describe, check. Each early return comes before updated and committed are set, so those
// paths change nothing.
std::string runChecked(const json& args, const Definition& current, Definition& updated, bool& committed,
                       const ExtraText& extraText, const FindPart& findPart) {
    json edits;
    if (args.is_object() && args.contains("edits")) {
        const json& given = args["edits"];
        // Checked before the copy: copying and reading nested values recurses.
        if (nestsDeeper(given, kMaxJsonDepth)) return tooDeepText();
        edits = given;
    }
    // The array may also arrive as JSON text inside a string, and is then parsed under the same
    // depth limit.
    if (edits.is_string()) {
        json parsed;
        bool tooDeep = false;
        if (!parseJsonText(edits.get<std::string>(), parsed, tooDeep)) {
            if (tooDeep) return tooDeepText();
            return "error: edits is not valid JSON — send an array of edit objects. Nothing changed.";
        }
        edits = std::move(parsed);
    }
    bool commit = false;
    // Only a real boolean true commits; the string "true" or the number 1 leaves it a dry run.
    if (args.is_object() && args.contains("commit") && args["commit"].is_boolean()) commit = args["commit"].get<bool>();

    // An empty array is a way to read the present shape. Absent edits are null, not an empty
    // array, and go on to parseEdits.
    if (edits.is_array() && edits.empty()) return describe(current);

    std::string tabs, error;
    // Must run before parseEdits, since it replaces tab_out with the plain edits that it stands
    // for. The notes in tabs are shown only if the rest succeeds.
    if (!expandTabs(edits, current, findPart, tabs, error)) return "error: " + error + ". Nothing changed.";

    std::vector<AIBoardDefinition::Edit> list;
    if (!parseEdits(edits, list, error)) return "error: " + error + ". Nothing changed.";

    Definition next;
    // The result goes into next, so a refusal can still describe the untouched current shape.
    std::string problem = AIBoardDefinition::apply(current, list, next, true);
    if (!problem.empty()) return "REFUSED — nothing changed. " + problem + "\n\n" + describe(current);

    bool reshaped = false;
    for (const auto& e : list)
        if (e.action == "clear" || e.action == "set_outer") reshaped = true;
    // A replaced outline no longer comes from the source recorded before. This covers tab_out as
    // well, because its expansion contains a set_outer.
    if (reshaped || next.source.empty()) {
        next.source = "described in chat";
        next.sourceUnit = "mm";
    }

    std::string text = commit ? "COMMITTED to the project's board fit; every open board of the project follows it, "
                                "and Update PCB puts it on a new one.\n"
                              : "DRY RUN — nothing changed. Send the same edits with commit=true to write them.\n";
    text += tabs;
    text += describe(next);

    // Findings are only reported, blockers included; they don't hold back a commit.
    auto findings = AIBoardDefinition::check(next, {});
    if (!findings.empty()) {
        text += "CHECK:\n";
        for (const auto& f : findings) {
            const char* word = f.level == Severity::Blocker   ? "BLOCKER"
                               : f.level == Severity::Warning ? "warning"
                                                              : "note";
            text += std::string("  [") + word + "] " + f.text + (f.fix.empty() ? "" : " -> " + f.fix) + "\n";
        }
    }

    if (findPart && !next.fixedParts.empty()) {
        std::vector<const AIBoardDefinition::FixedPart*> missing;
        bool anyFound = false;
        for (const auto& pin : next.fixedParts) {
            AIPcbMetrics::Part part;
            if (findPart(pin.ref, part))
                anyFound = true;
            else
                missing.push_back(&pin);
        }
        // Missing pins are named only if at least one other pin was found. When none is, the
        // lookup says nothing about which parts the design has lost, and the advice to remove pins
        // would be misplaced.
        if (anyFound && !missing.empty()) {
            text += "PINNED, NOT ON THE BOARD:";
            for (const auto* pin : missing) text += " " + pin->ref + " at " + at(pin->at);
            text += std::string(" — the design no longer has ") + (missing.size() == 1 ? "it" : "them") +
                    "; remove the pin ({\"action\":\"remove\",\"id\":\"" + missing.front()->ref +
                    "\"}) unless the part comes back\n";
        }
    }

    if (extraText) text += extraText(next);

    // Done after all the text has been built, so an exception on the way leaves the caller's
    // definition unwritten. A dry run doesn't touch updated, so it is to be read only when
    // committed is true.
    if (commit) {
        updated = next;
        committed = true;
    }
    return text;
}

} // namespace



std::string describe(const Definition& d) {
    // Fewer than three points enclose no area, so such an outline is treated as none. The heights
    // are still told, since they don't depend on it.
    if (!d.hasOutline || d.outline.size() < 3)
        return "BOARD SHAPE: none yet — set_outer comes first.\n" + heightsLine(d);
    std::string s = "BOARD SHAPE (millimetres, +X right, +Y down";
    if (!d.source.empty()) s += "; from " + d.source;
    s += ")\n";
    Extent box = Extent::of(d.outline);
    s += "  outline  " + box.size() + ", from (" + mm(box.minX, 2) + ", " + mm(box.minY, 2) + ") to (" +
         mm(box.maxX, 2) + ", " + mm(box.maxY, 2) + "), " + std::to_string(d.outline.size()) + " points, " +
         mm(d.area(), 0) + " mm2 of board\n";
    for (const auto& h : d.mountHoles) {
        s += "  hole     " + h.id + " dia " + mm(h.diameterMm, 2) + " at " + at(h.at);
        if (h.plated) s += ", plated";
        if (h.keepOutMm > 0) s += ", copper kept " + mm(h.keepOutMm, 2) + " mm clear";
        s += "\n";
    }
    for (const auto& c : d.cutouts) {
        Extent e = Extent::of(c.ring);
        s += "  cutout   " + c.id + " " + e.size() + " at " + e.where() + reason(c.why) + "\n";
    }
    for (const auto& k : d.keepouts) {
        Extent e = Extent::of(k.ring);
        s += "  keepout  " + k.id + " " + e.size() + " at " + e.where() + ":";
        if (k.noParts) s += " no parts";
        if (k.noCopper) s += " no copper";
        // The side is named only when the list holds exactly that one layer; a keepout on both
        // layers prints no side.
        if (k.layers == std::vector<int>{AIPcbMetrics::kTopLayer}) s += " (top side)";
        if (k.layers == std::vector<int>{AIPcbMetrics::kBottomLayer}) s += " (bottom side)";
        if (k.ceilingMm > 0) s += " ceiling " + mm(k.ceilingMm, 2) + " mm";
        s += reason(k.why) + "\n";
    }
    for (const auto& o : d.openings) {
        Extent e = Extent::of(o.ring);
        s += "  opening  " + o.id + " " + e.size() + " at " + e.where() + reason(o.why) + "\n";
    }
    for (const auto& p : d.fixedParts)
        s += "  pinned   " + p.ref + " at " + at(p.at) + " rot " + mm(p.rotationDeg, 0) + reason(p.why) + "\n";
    return s + heightsLine(d);
}

// The outer guard around runChecked: whatever is thrown becomes an error text with committed set
// to false, so a caller that tests committed doesn't store a result from a failed run.
std::string run(const json& args, const Definition& current, Definition& updated, bool& committed,
                const ExtraText& extraText, const FindPart& findPart) {
    committed = false;
    try {
        return runChecked(args, current, updated, committed, extraText, findPart);
    } catch (const std::exception& e) {
        committed = false;
        return std::string("error: the board shape could not be worked out (") + e.what() + "). Nothing changed.";
    } catch (...) {
        committed = false;
        return "error: the board shape could not be worked out. Nothing changed.";
    }
}

} // namespace AIBoardShapeTool
