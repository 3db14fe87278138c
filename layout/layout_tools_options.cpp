// Layout options from a tool call's JSON arguments, and the lenient readers the layout tools share.

#include <cmath>
#include <limits>

#include "layout/layout_tools.h"

namespace AILayoutTool {

namespace {

using nlohmann::json;

// Turns loosely typed JSON arguments into layout options, forgiving absent keys and wrong types
// but refusing values out of range or unknown words. This lookup gives a null pointer for a
// missing key or a non-object, and the small readers build on it, each checking the type before it
// takes the value. parseLayoutOptions runs them in turn and reports trouble through its error
// text. The pointer leads into the JSON passed in, so it must not outlive it.
const json* find(const json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Leaves out as it was when the key is absent or not a boolean, so the option's own default
// stands.
void readBool(const json& args, const std::string& key, bool& out) {
    const json* v = find(args, key);
    if (v != nullptr && v->is_boolean()) out = v->get<bool>();
}

// Appends to what the list already holds and skips items that are not strings.
void appendStrings(const json& args, const std::string& key, std::vector<std::string>& out) {
    const json* v = find(args, key);
    if (v == nullptr || !v->is_array()) return;
    for (const auto& e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
}

} // namespace

std::string text(const json& object, const std::string& key) {
    const json* v = find(object, key);
    return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

bool number(const json& object, const std::string& key, double& out) {
    const json* v = find(object, key);
    if (v == nullptr || !v->is_number()) return false;
    out = v->get<double>();
    return true;
}

// On an error the options come back partly filled, so callers must look at error before using
// them.
AIPcbLayout::Options parseLayoutOptions(const json& args, std::string& error) {
    error.clear();
    AIPcbLayout::Options o;
    if (!args.is_object()) return o;

    // The pointer is kept for later: whether the key was given at all also decides placeAsked
    // below.
    const json* stages = find(args, "stages");
    std::string stageText;
    if (stages != nullptr && stages->is_string()) {
        stageText = stages->get<std::string>();
    } else if (stages != nullptr && stages->is_array()) {
        bool first = true;
        for (const auto& e : *stages) {
            if (!e.is_string()) continue;
            if (!first) stageText += ",";
            stageText += e.get<std::string>();
            first = false;
        }
    }
    // Runs even with an empty text, so what a missing stages key means is decided by parseStages.
    o.stages = AIPcbLayout::parseStages(stageText, error);
    if (!error.empty()) return o;

    readBool(args, "reseed", o.placer.reseed);
    readBool(args, "reseed_connectors", o.placer.reseed_connectors);
    readBool(args, "fresh", o.fresh);
    readBool(args, "rotate", o.placer.rotate);

    double gap = 0;
    if (number(args, "gap_mm", gap)) {
        // Written as a negated range so that a NaN, which fails every comparison, is refused as
        // well.
        if (!(gap >= 0 && gap <= 5)) {
            error = "gap_mm must be between 0 and 5";
            return o;
        }
        o.placer.gap_mm = gap;
    }
    double seed = 0;
    if (number(args, "seed", seed) && seed >= 1) {
        const double top = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
        // Clamped before the cast, because converting a double that does not fit is undefined:
        // 5000000000 becomes 4294967295 and 2.7 becomes 2. A seed below 1 is ignored and the
        // default stays.
        o.placer.seed = seed >= top ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(seed);
    }
    appendStrings(args, "nets", o.router.nets);
    appendStrings(args, "take_up_nets", o.takeUpNets);
    appendStrings(args, "hold", o.placer.hold);
    appendStrings(args, "only", o.placer.only);
    readBool(args, "fanout_pours", o.vias.fanoutPours);
    // Not read with readBool because the field holds a number: true gives 1, false gives 0, and an
    // absent key leaves the default in place.
    if (const json* v = find(args, "arrays_first"); v != nullptr && v->is_boolean())
        o.placer.arrays_first = v->get<bool>() ? 1 : 0;
    readBool(args, "auto_arrays", o.placer.auto_arrays);

    const std::string style = text(args, "route_style");
    if (style == "manhattan" || style == "diagonal") {
        o.router.routeStyle = style;
    } else if (!style.empty()) {
        error = "route_style is manhattan or diagonal";
        return o;
    }
    const std::string sides = text(args, "sides");
    if (sides == "top" || sides == "split" || sides == "overflow" || sides == "power") {
        o.placer.sides = sides;
    } else if (!sides.empty()) {
        error = "sides is top, overflow, split or power";
        return o;
    }
    std::string engine = text(args, "engine");
    // No engine named means hybrid. Naming grid passes the check below but leaves both the
    // router's engine and useV2 at their defaults.
    if (engine.empty()) engine = "hybrid";
    if (engine == "hybrid" || engine == "v2") {
        o.router.engine = engine;
        o.useV2 = true;
    } else if (engine != "grid") {
        error = "engine is hybrid, v2 or grid";
        return o;
    }
    const std::string placeEngine = text(args, "place_engine");
    if (placeEngine.empty() || placeEngine == "blocks") {
        o.placer.place_engine = "blocks";
    } else if (placeEngine == "anneal") {
        o.placer.place_engine = "anneal";
    } else {
        error = "place_engine is blocks or anneal";
        return o;
    }
    readBool(args, "align", o.placer.align);

    // Placing counts as asked for only when the stages key was present and includes it, or when
    // reseed or a list of parts in only implies it. A call without stages does not count, whatever
    // parseStages chose by default.
    o.placeAsked = ((o.stages & AIPcbLayout::kStagePlace) != 0 && stages != nullptr) || o.placer.reseed ||
                   !o.placer.only.empty();

    const std::string effort = text(args, "effort");
    // Quick and thorough set all three limits together; normal or an absent effort keeps the
    // defaults.
    if (effort == "quick") {
        o.placer.iterations = 8000;
        o.router.passes = 3;
        o.router.timeLimitS = 10;
    } else if (effort == "thorough") {
        o.placer.iterations = 200000;
        o.router.passes = 10;
        o.router.timeLimitS = 90;
    } else if (!effort.empty() && effort != "normal") {
        // From here on a bad value sets the error without returning, so a later one replaces the
        // text of an earlier one.
        error = "effort is quick, normal or thorough";
    }

    o.placeTimeS = 600;
    double limit = 0;
    if (number(args, "place_time_s", limit)) {
        // Both ends are allowed; a value outside them keeps the 600 seconds set above and sets the
        // error.
        if (limit >= 30 && limit <= 7200) o.placeTimeS = limit;
        else error = "place_time_s is between 30 and 7200";
    }
    double expansions = 0;
    if (number(args, "route_expansions", expansions)) {
        // The range check comes before the cast, and 1e12 fits easily in 64 bits. Fractions are
        // dropped, so 1500.9 gives 1500.
        if (expansions >= 1 && expansions <= 1e12) o.router.expansionLimit = static_cast<std::int64_t>(expansions);
        else error = "route_expansions is between 1 and 1000000000000";
    }
    // Reusing the variable does no harm: number returns false for an absent key, so the value read
    // for route_expansions is never taken here.
    if (number(args, "repair_expansions", expansions)) {
        if (expansions >= 1 && expansions <= 1e12)
            o.repairExpansions = static_cast<std::int64_t>(expansions);
        else
            error = "repair_expansions is between 1 and 1000000000000";
    }
    return o;
}

} // namespace AILayoutTool
