/*
 * Reads net classes and board limits from a KiCad project's JSON. readKicadProject parses the text
 * once and reaches the two parts it needs through member, whose shared null for a broken path lets
 * one type check cover both absent and wrongly typed data. What can't be read leaves its default:
 * 0 for a class size, -1 for a board limit.
 */
#include "support/kicad_project.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "support/golden.h"

namespace BvTest {

namespace {

// The member at the path of keys, or null where an object or a key is missing.
const nlohmann::json& member(const nlohmann::json& doc, std::initializer_list<const char*> path) {
    // Static, so that the reference returned for a broken path outlives the call.
    static const nlohmann::json none;
    const nlohmann::json* at = &doc;
    for (const char* key : path) {
        if (!at->is_object()) return none;
        const auto it = at->find(key);
        if (it == at->end()) return none;
        at = &*it;
    }
    return *at;
}

double number(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_number() ? it->get<double>() : 0.0;
}

ProjectClass projectClass(const nlohmann::json& c) {
    ProjectClass out;
    // The contains test must come first, since operator[] on a const object is undefined for a
    // missing key.
    if (c.contains("name") && c["name"].is_string()) out.name = c["name"].get<std::string>();
    out.clearanceMm = number(c, "clearance");
    out.trackMm = number(c, "track_width");
    out.viaMm = number(c, "via_diameter");
    out.drillMm = number(c, "via_drill");
    const auto nets = c.find("nets");
    if (nets != c.end() && nets->is_array())
        for (const auto& n : *nets)
            if (n.is_string()) out.nets.push_back(n.get<std::string>());
    return out;
}

} // namespace

std::filesystem::path projectOf(const std::filesystem::path& boardFile) {
    std::filesystem::path p = boardFile;
    return p.replace_extension(".kicad_pro");
}

ProjectRules readKicadProject(const std::filesystem::path& file) {
    ProjectRules out;
    // With exceptions off, malformed text gives a discarded value, which the object test below
    // turns away with `read` still false.
    const nlohmann::json doc = nlohmann::json::parse(readFile(file.string()), nullptr, false);
    if (!doc.is_object()) return out;
    out.read = true;
    const nlohmann::json& classes = member(doc, {"net_settings", "classes"});
    if (classes.is_array())
        for (const auto& c : classes)
            if (c.is_object()) out.classes.push_back(projectClass(c));
    const nlohmann::json& rules = member(doc, {"board", "design_settings", "rules"});
    const auto stated = [&](const char* key, double& to) {
        const nlohmann::json& v = member(rules, {key});
        // A negative number is passed over, so below 0 still means not stated; a stated 0 is kept.
        if (v.is_number() && v.get<double>() >= 0) to = v.get<double>();
    };
    stated("min_copper_edge_clearance", out.edgeClearanceMm);
    stated("min_track_width", out.minTrackMm);
    stated("min_clearance", out.minClearanceMm);
    stated("min_through_hole_diameter", out.minDrillMm);
    stated("min_via_annular_width", out.minAnnularMm);
    stated("min_hole_to_hole", out.minHoleToHoleMm);
    return out;
}

} // namespace BvTest
