// Rule edits from JSON (all or nothing) and copper layers by name or number.

#include <cmath>

#include "board/pcb_metrics.h"
#include "board/text.h"
#include "layout/layout_tools.h"

namespace AILayoutTool {

namespace {

using nlohmann::json;

// Three-state read: 1 for true, 0 for false, and -1 when the key is absent or its value is not a
// JSON boolean. storedForm leaves a -1 out, so "not stated" survives a round trip.
int flag(const json& object, const std::string& key) {
    if (!object.is_object()) return -1;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return -1;
    return it->get<bool>() ? 1 : 0;
}

// The IPC class: saturated to the 32-bit range, then truncated toward zero.
int ipcClass(double v) {
    // The limits are tested before the cast, because converting a double beyond the int range is
    // undefined behaviour.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Joined after the quoted unknown word. A new action needs a branch in readEdit and one in
// storedForm as well as its name here.
const char* const kActions =
    " is not an action; use set_fab, set_class, assign, set_layer, set_vias, set_grid, set_stackup, "
    "set_requirement or set_ipc";

// Reads one edit object; "" or the problem after "edit N".
std::string readEdit(const json& e, AIPcbRules::Edit& edit) {
    edit.action = text(e, "action");
    edit.why = text(e, "why");
    const std::string& a = edit.action;
    if (a == "set_fab") {
        edit.name = text(e, "name");
    } else if (a == "set_class") {
        edit.netClass.name = text(e, "name");
        const bool track = number(e, "track_mm", edit.netClass.trackMm);
        const bool clearance = number(e, "clearance_mm", edit.netClass.clearanceMm);
        const bool via = number(e, "via_mm", edit.netClass.viaMm);
        const bool drill = number(e, "drill_mm", edit.netClass.drillMm);
        // All four figures are required together, so a class is never half stated.
        if (!(track && clearance && via && drill))
            return " (set_class) needs name, track_mm, clearance_mm, via_mm and drill_mm";
    } else if (a == "assign") {
        edit.net = text(e, "net");
        edit.name = text(e, "class");
    } else if (a == "set_layer") {
        const auto it = e.find("layer");
        // A missing "layer" gives the same -1 as an unreadable one, so one test refuses both.
        edit.layer = it == e.end() ? -1 : parseLayer(*it);
        if (edit.layer < 0) return " (set_layer) needs \"layer\": F.Cu, In1.Cu … or B.Cu";
        edit.role = text(e, "role");
        // "nets" may be one string or an array; array entries that are not strings are skipped.
        if (const auto n = e.find("nets"); n != e.end()) {
            if (n->is_string()) {
                edit.nets.push_back(n->get<std::string>());
            } else if (n->is_array()) {
                for (const auto& s : *n)
                    if (s.is_string()) edit.nets.push_back(s.get<std::string>());
            }
        }
        // "net" is consulted only when "nets" yielded no name at all.
        if (edit.nets.empty())
            if (const auto n = e.find("net"); n != e.end() && n->is_string()) edit.nets.push_back(n->get<std::string>());
        edit.pour = text(e, "pour");
        edit.direction = text(e, "direction");
    } else if (a == "set_vias") {
        edit.viaInPad = flag(e, "via_in_pad");
        // The results are not checked: each distance is optional, and its absence does not refuse
        // the edit.
        number(e, "fanout_max_mm", edit.fanoutMaxMm);
        number(e, "stitch_pitch_mm", edit.stitchPitchMm);
        number(e, "fence_pitch_mm", edit.fencePitchMm);
    } else if (a == "set_grid") {
        if (!number(e, "grid_mm", edit.gridMm)) return " (set_grid) needs grid_mm";
    } else if (a == "set_stackup") {
        number(e, "er", edit.er);
        number(e, "outer_to_plane_mm", edit.outerToPlaneMm);
        number(e, "plane_to_plane_mm", edit.planeToPlaneMm);
        number(e, "outer_oz", edit.outerOz);
        number(e, "inner_oz", edit.innerOz);
        edit.coated = flag(e, "coated");
    } else if (a == "set_requirement") {
        edit.net = text(e, "net");
        number(e, "current_a", edit.currentA);
        number(e, "rise_c", edit.riseC);
        // Presence is kept apart from the value, because a voltage may be zero or negative and no
        // number is left over to mean "not stated".
        edit.hasVoltage = number(e, "voltage_v", edit.voltageV);
        number(e, "impedance_ohm", edit.impedanceOhm);
        number(e, "diff_impedance_ohm", edit.diffImpedanceOhm);
        number(e, "track_mm", edit.trackMm);
        edit.pair = text(e, "pair");
    } else if (a == "set_ipc") {
        double c = 0;
        // A fraction is cut, so 2.7 is kept as 2.
        if (number(e, "class", c)) edit.ipcClass = ipcClass(c);
        const std::string level = text(e, "level"), density = text(e, "density");
        // Only the first character counts; the empty test keeps [0] from picking up a terminator
        // as a value.
        if (!level.empty()) edit.level = level[0];
        if (!density.empty()) edit.density = density[0];
    } else {
        return ": \"" + a + "\"" + kActions;
    }
    return "";
}

} // namespace

// Gives 0 to 31, or -1 for anything unreadable. Only JSON integers count as numbers, so 2.0 is
// refused; names are matched without regard to case.
int parseLayer(const json& value) {
    if (value.is_number_integer()) {
        // Unsigned values are compared in their own type, since one above the signed 64-bit range
        // would not survive the conversion to int64.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u <= 31 ? static_cast<int>(u) : -1;
        }
        const auto i = value.get<std::int64_t>();
        return i >= 0 && i <= 31 ? static_cast<int>(i) : -1;
    }
    if (!value.is_string()) return -1;
    const std::string s = AIText::lower(value.get<std::string>());
    if (s == "f" || s == "top" || s == "f.cu") return AIPcbMetrics::kTopLayer;
    if (s == "b" || s == "bottom" || s == "b.cu") return AIPcbMetrics::kBottomLayer;
    if (s.size() < 3 || s.compare(0, 2, "in") != 0) return -1;
    std::size_t i = 2;
    while (i < s.size() && AIText::isDigit(s[i])) ++i;
    // "in" must be followed by at least one digit.
    if (i == 2) return -1;
    const std::string rest = s.substr(i);
    // After the digits comes nothing or ".cu": "in2" and "In2.Cu" both give 2, while "in2x" is
    // refused.
    if (!rest.empty() && rest != ".cu") return -1;
    long long n = 0;
    for (std::size_t k = 2; k < i; ++k) {
        n = n * 10 + (s[k] - '0');
        // Tested at every digit, so a long run of digits stops here before n itself can overflow.
        if (n > 2147483647LL) return -1; // too long for a 32-bit number
    }
    // Inner names run from 1 to 30, narrower than the plain number form: "In0.Cu" and "In31.Cu"
    // are refused.
    return n >= 1 && n <= 30 ? static_cast<int>(n) : -1;
}

// `error` is cleared first and set on each failing return, so the caller tells failure by `error`.
// On success there is one edit per element, in the same order, which adopt relies on.
std::vector<AIPcbRules::Edit> parseRuleEdits(const json& edits, std::string& error) {
    error.clear();
    json list = edits;
    if (list.is_string()) {
        try {
            // The array may arrive as text that itself holds JSON; it is unpacked once.
            list = json::parse(list.get<std::string>());
        } catch (const json::exception& e) {
            error = std::string("edits is not JSON: ") + e.what();
            return {};
        }
    }
    // A lone object is treated as a list of one.
    if (list.is_object()) list = json::array({list});
    if (!list.is_array() || list.empty()) {
        error = "edits must be a non-empty array of objects";
        return {};
    }
    std::vector<AIPcbRules::Edit> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Counted from 1 for the reader of the message.
        const std::string n = "edit " + std::to_string(i + 1);
        if (!list[i].is_object()) {
            error = n + " is not an object";
            return {};
        }
        AIPcbRules::Edit edit;
        const std::string problem = readEdit(list[i], edit);
        if (!problem.empty()) {
            // readEdit's text brings its own space or colon, giving "edit 2 (set_grid) needs
            // grid_mm".
            error = n + problem;
            return {};
        }
        out.push_back(std::move(edit));
    }
    return out;
}

} // namespace AILayoutTool
