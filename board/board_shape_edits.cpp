// The board-shape edit language: JSON edit objects to board-definition edits.

#include "board/board_shape.h"
#include "board/pcb_metrics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace AIBoardShapeTool {

using AIBoardDefinition::Edit;
using AIBoardDefinition::Pt;
using nlohmann::json;

namespace {

// Keys accepted on an ordinary edit object; readEdits rejects an edit holding any other key, so a
// new field must be added here as well as read there. Hole-pattern keys such as center_mm, size_mm
// and pcd_mm are absent because those two actions are handled before this list is consulted.
const std::set<std::string>& editKeys() {
    static const std::set<std::string> keys = {
        "action",       "id",          "ref",          "why",          "what",          "points_mm",
        "rect_mm",      "circle_mm",   "polygon_mm",   "slot_mm",      "sector_mm",     "union",
        "corner_radius_mm", "chamfer_mm", "at_mm",     "diameter_mm",  "rotation_deg",  "keep_out_mm",
        "max_height_mm", "thickness_mm", "standoff_mm", "interior_height_mm", "plated", "no_copper",
        "no_parts",     "pads_mm",     "side"};
    return keys;
}

// A text member; false when present with another JSON type.
bool text(const json& obj, const char* key, std::string& out, const std::string& def) {
    out = def;
    auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Leaves out unchanged when the key is missing or is not a boolean, so the caller's default
// stands.
void flag(const json& obj, const char* key, bool& out) {
    auto it = obj.find(key);
    if (it != obj.end() && it->is_boolean()) out = it->get<bool>();
}

// The actions whose edit object must carry a shape; readEdits calls ring() for exactly these.
bool isRingAction(const std::string& a) {
    return a == "set_outer" || a == "add_cutout" || a == "add_keepout" || a == "add_opening";
}

// Expands one add_hole_rect or add_hole_circle into separate add_mount_hole edits, so the pattern
// itself never reaches the edit list. Everything is validated before the first push, so a failing
// pattern adds nothing to out.
bool holePattern(const json& obj, const std::string& action, const std::string& label, std::vector<Edit>& out,
                 std::string& error) {
    std::string prefix, why;
    if (!text(obj, "id", prefix, "h")) {
        error = label + ": id must be text";
        return false;
    }
    if (!text(obj, "why", why, "")) {
        error = label + ": why must be text";
        return false;
    }
    Pt c;
    if (!obj.contains("center_mm") || !point(obj["center_mm"], c)) {
        error = label + ": " + action + " needs center_mm [x, y]";
        return false;
    }
    double dia = 0;
    if (!obj.contains("diameter_mm") || !number(obj["diameter_mm"], dia) || !(dia > 0)) {
        error = label + ": " + action + " needs diameter_mm — the hole the screw passes through";
        return false;
    }
    double keepOut = 0;
    // Remembered apart from the value so that a stated 0 can be told from no keep-out at all; each
    // hole carries it as keepOutStated.
    bool keepOutGiven = obj.contains("keep_out_mm");
    if (keepOutGiven && !number(obj["keep_out_mm"], keepOut)) keepOut = 0;
    bool plated = false;
    flag(obj, "plated", plated);

    std::vector<Pt> centres;
    if (action == "add_hole_rect") {
        Pt size;
        if (!obj.contains("size_mm") || !point(obj["size_mm"], size) || !(size.x > 0) || !(size.y > 0)) {
            error = label + ": add_hole_rect needs size_mm [w, h] — the spacing between hole centres";
            return false;
        }
        // size_mm is the spacing between hole centres, so each hole sits half of it from the
        // middle. Centre (50, 40) with size [20, 10] gives (40, 35), (60, 35), (40, 45), (60, 45),
        // and the ids are numbered in that order.
        double w = size.x / 2, h = size.y / 2;
        centres = {{c.x - w, c.y - h}, {c.x + w, c.y - h}, {c.x - w, c.y + h}, {c.x + w, c.y + h}};
    } else {
        double pcd = 0, count = 0, start = 90;
        // The limit of 64 is checked before the cast below, which keeps the conversion in range
        // and the loop short. A fractional count is rounded, so 2.5 makes 3 holes.
        bool ok = obj.contains("pcd_mm") && number(obj["pcd_mm"], pcd) && pcd > 0 && obj.contains("count") &&
                  number(obj["count"], count) && count >= 1 && count <= 64;
        if (!ok) {
            error = label + ": add_hole_circle needs pcd_mm (the circle through the holes' centres) and count";
            return false;
        }
        if (obj.contains("start_deg") && !number(obj["start_deg"], start)) start = 90;
        int k = static_cast<int>(std::round(count));
        for (int i = 0; i < k; ++i) {
            double a = AIGeom::radians(start + 360.0 * i / k);
            // Y is subtracted because board Y grows downward, so the default start of 90 degrees
            // puts the first hole at the top. With pcd 20 and 4 holes around (0, 0) the order is
            // (0, -10), (-10, 0), (0, 10), (10, 0). sector_mm and polygon_mm add the sine instead,
            // so their angles run the other way.
            centres.push_back({c.x + pcd / 2 * std::cos(a), c.y - pcd / 2 * std::sin(a)});
        }
    }
    for (size_t i = 0; i < centres.size(); ++i) {
        Edit e;
        e.action = "add_mount_hole";
        // Ids are the prefix plus a number from 1, giving h1, h2 and so on when no id is stated.
        e.id = prefix + std::to_string(i + 1);
        e.at = centres[i];
        e.diameterMm = dia;
        e.keepOutMm = keepOut;
        e.keepOutStated = keepOutGiven;
        e.plated = plated;
        e.why = why;
        out.push_back(std::move(e));
    }
    return true;
}

// Reads the edits in order and stops at the first bad one, naming it by its position counted from
// 1. On false, out may still hold the edits read before the failing one, so it is meaningful only
// on true.
bool readEdits(const json& edits, std::vector<Edit>& out, std::string& error) {
    if (!edits.is_array()) {
        error = "edits must be a JSON array of edit objects";
        return false;
    }
    const auto& actions = AIBoardDefinition::actions();
    for (size_t i = 0; i < edits.size(); ++i) {
        const json& obj = edits[i];
        const std::string label = "edit " + std::to_string(i + 1);
        if (!obj.is_object()) {
            error = label + " is not an object";
            return false;
        }
        Edit e;
        if (!text(obj, "action", e.action, "")) {
            error = label + ": action must be text";
            return false;
        }
        if (e.action.empty()) {
            error = label + " has no action";
            return false;
        }
        // Must come before the action lookup and the key check, since the pattern actions have
        // their own keys and become several edits.
        if (e.action == "add_hole_rect" || e.action == "add_hole_circle") {
            if (!holePattern(obj, e.action, label, out, error)) return false;
            continue;
        }
        if (std::find(actions.begin(), actions.end(), e.action) == actions.end()) {
            error = label + " names \"" + e.action + "\", which is not an action here";
            return false;
        }
        // An unknown key fails the whole call instead of being skipped, so a misspelt field cannot
        // silently lose its effect.
        for (auto it = obj.begin(); it != obj.end(); ++it)
            if (!editKeys().count(it.key())) {
                error = label + " (" + e.action + ") has \"" + it.key() +
                        "\", which this tool does not read — nothing was applied";
                return false;
            }
        for (auto [key, field] : {std::pair<const char*, std::string*>{"id", &e.id}, {"ref", &e.ref}, {"why", &e.why}})
            if (!text(obj, key, *field, "")) {
                error = label + ": " + key + " must be text";
                return false;
            }
        if (isRingAction(e.action)) {
            std::string text;
            // The edit object itself is the shape: its shape key and corner keys sit beside
            // action. An empty text after a failure means no shape key was found, which gets the
            // list of accepted keys instead.
            if (!ring(obj, e.points, text)) {
                error = label + " (" + e.action + "): " +
                        (text.empty() ? "needs points_mm, rect_mm, circle_mm, polygon_mm, slot_mm, sector_mm or union"
                                      : text);
                return false;
            }
        }
        bool hasAt = obj.contains("at_mm");
        if (hasAt && !point(obj["at_mm"], e.at)) {
            error = label + ": at_mm must be [x, y] in millimetres";
            return false;
        }
        if (obj.contains("pads_mm")) {
            const json& pads = obj["pads_mm"];
            if (e.action != "pin_part" || !pads.is_object() || pads.size() < 2) {
                error = label + ": pads_mm is pin_part's, an object of at least two pads, {\"1\": [x, y], \"36\": [x, y]}";
                return false;
            }
            // With the library's default object type the pads come in text order of their names,
            // so "10" precedes "2".
            for (auto it = pads.begin(); it != pads.end(); ++it) {
                Pt p;
                if (!point(it.value(), p)) {
                    error = label + ": pads_mm[\"" + it.key() + "\"] must be [x, y] in millimetres";
                    return false;
                }
                e.pads.emplace_back(it.key(), p);
            }
            // Without at_mm the position falls back to the first pad in that order: for pads "1"
            // and "36" it is the point of "1".
            if (!hasAt) e.at = e.pads.front().second;
        }
        if ((e.action == "add_mount_hole" || e.action == "pin_part") && !hasAt && e.pads.empty()) {
            error = label + " (" + e.action + ") needs at_mm";
            return false;
        }
        // Pairs each numeric key with its field. An absent key leaves the field at its Edit
        // default, while a present one must be a finite number.
        const std::pair<const char*, double*> nums[] = {
            {"diameter_mm", &e.diameterMm},     {"rotation_deg", &e.rotationDeg}, {"keep_out_mm", &e.keepOutMm},
            {"max_height_mm", &e.ceilingMm},    {"thickness_mm", &e.thicknessMm}, {"standoff_mm", &e.standoffMm},
            {"interior_height_mm", &e.interiorHeightMm}};
        for (auto [key, field] : nums) {
            auto it = obj.find(key);
            if (it != obj.end() && !number(*it, *field)) {
                error = label + ": " + key + " must be a number";
                return false;
            }
        }
        e.keepOutStated = obj.contains("keep_out_mm");
        flag(obj, "plated", e.plated);
        flag(obj, "no_copper", e.noCopper);
        flag(obj, "no_parts", e.noParts);
        if (obj.contains("side")) {
            const json& side = obj["side"];
            // A side that is not text becomes an empty string and so fails the same test as a
            // wrong word.
            std::string s = side.is_string() ? side.get<std::string>() : std::string();
            if ((s != "top" && s != "bottom") || (e.action != "add_keepout" && e.action != "pin_part")) {
                error = label + ": side is add_keepout's or pin_part's, \"top\" or \"bottom\"";
                return false;
            }
            e.layers = {s == "top" ? AIPcbMetrics::kTopLayer : AIPcbMetrics::kBottomLayer};
        }
        // A remove may name its target by ref; id wins when both are given.
        if (e.action == "remove" && e.id.empty()) e.id = e.ref;
        out.push_back(std::move(e));
    }
    return true;
}

} // namespace

// Clears out first, so edits never accumulate across calls, and turns exceptions thrown while
// reading into an error text.
bool parseEdits(const json& edits, std::vector<Edit>& out, std::string& error) {
    out.clear();
    try {
        return readEdits(edits, out, error);
    } catch (const std::exception& e) {
        error = std::string("the edits could not be read: ") + e.what();
        return false;
    }
}

} // namespace AIBoardShapeTool
