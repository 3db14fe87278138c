/*
 * Converts a rail and the solve settings to JSON and back. Reading goes through small typed
 * getters that give a fallback when a member is missing or has the wrong type, so each field ends
 * up with a value whatever the input held. The two readers then treat bad values differently: a
 * rail is refused with a message at the first number out of range, while settings are pulled into
 * range and accepted. No state is kept between calls.
 */
#include "hs/json/dcir_json.h"

#include <algorithm>
#include <cmath>

namespace HS::DcIr {

namespace {

using nlohmann::json;

// A null is not a number to num(), so on reading it takes the same path as an absent key and
// becomes that field's fallback.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

// Starting from json::array() matters for an empty list: it is written as [], where a
// default-constructed json would be null.
json strings(const std::vector<std::string>& list) {
    json a = json::array();
    for (const std::string& s : list) a.push_back(s);
    return a;
}

// The pointer refers into `o`, so it holds only as long as `o` lives and is not changed.
const json* member(const json& o, const char* key) {
    auto it = o.find(key);
    return it == o.end() ? nullptr : &*it;
}

std::string text(const json& o, const char* key) {
    const json* m = member(o, key);
    return m && m->is_string() ? m->get<std::string>() : std::string();
}

// Entries that are not strings are dropped without an error, so ["A", 5, "B"] gives two names and
// later entries move up.
std::vector<std::string> textList(const json& o, const char* key) {
    std::vector<std::string> out;
    const json* m = member(o, key);
    if (!m || !m->is_array()) return out;
    for (const json& e : *m)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

// Only real JSON numbers count: "3" in quotes, true and null all give the fallback.
double num(const json& o, const char* key, double fallback) {
    const json* m = member(o, key);
    if (!m) return fallback;
    // is_number_integer() is true for unsigned values too, so they are excluded here and read as
    // uint64 below; a value above the int64 maximum would otherwise turn negative.
    if (m->is_number_integer() && !m->is_number_unsigned()) return static_cast<double>(m->get<std::int64_t>());
    if (m->is_number_unsigned()) return static_cast<double>(m->get<std::uint64_t>());
    if (m->is_number_float()) return m->get<double>();
    return fallback;
}

// Strictly a JSON boolean: 0 or 1 gives the fallback.
bool flag(const json& o, const char* key, bool fallback) {
    const json* m = member(o, key);
    return m && m->is_boolean() ? m->get<bool>() : fallback;
}

const json* array(const json& o, const char* key) {
    const json* m = member(o, key);
    return m && m->is_array() ? m : nullptr;
}

// Returns false so that a check can record its message and leave in one statement; a null `error`
// just drops the text.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// A finite value outside [lo, hi) with the ends as the flags say; NaN always passes.
bool outside(double v, double lo, bool loOpen, double hi, bool hiOpen) {
    if (!std::isfinite(v)) return false;
    // An open end refuses the limit itself: with lo = 0, a value of 0 is outside when loOpen is
    // set and accepted when it is not.
    if (loOpen ? !(v > lo) : !(v >= lo)) return true;
    return hiOpen ? !(v < hi) : !(v <= hi);
}

// std::clamp would hand NaN back unchanged, since every comparison with it is false, so NaN is
// sent to the lower limit first. Infinities end at the nearer limit.
double clamped(double v, double lo, double hi) {
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

} // namespace

json railToJson(const Rail& rail) {
    json o = json::object();
    o["name"] = rail.name;
    o["nets"] = strings(rail.nets);
    o["return_net"] = rail.return_net;
    // Written only when there is something in it; textList() turns the absent key back into an
    // empty list, so nothing is lost on reading.
    if (!rail.return_joined.empty()) o["return_joined"] = strings(rail.return_joined);
    o["budget_pct"] = rail.budget_pct;
    o["budget_stated"] = rail.budget_stated;
    json sources = json::array();
    for (const Source& s : rail.sources) {
        // Each inner pair begins with a string, which makes nlohmann build an object with these
        // keys rather than an array of arrays.
        sources.push_back({{"ref", s.ref},
                           {"volts", number(s.volts)},
                           {"pins", strings(s.pins)},
                           {"return_pins", strings(s.return_pins)},
                           {"return_ref", s.return_ref},
                           {"stated", s.stated},
                           {"basis", s.basis}});
    }
    o["sources"] = std::move(sources);
    json loads = json::array();
    for (const Load& l : rail.loads) {
        loads.push_back({{"ref", l.ref},
                         {"amps", number(l.amps)},
                         {"pins", strings(l.pins)},
                         {"return_pins", strings(l.return_pins)},
                         {"model", loadModelId(l.model)},
                         {"min_volts", number(l.min_volts)},
                         {"min_stated", l.min_stated},
                         {"stated", l.stated},
                         {"pin_ohms", number(l.pin_ohms)},
                         {"pin_ohms_stated", l.pin_ohms_stated},
                         {"efficiency", number(l.efficiency)},
                         {"efficiency_stated", l.efficiency_stated},
                         {"basis", l.basis}});
    }
    o["loads"] = std::move(loads);
    json series = json::array();
    for (const Series& s : rail.series) {
        series.push_back({{"ref", s.ref},
                          {"net_a", s.net_a},
                          {"pin_a", s.pin_a},
                          {"net_b", s.net_b},
                          {"pin_b", s.pin_b},
                          {"ohms", number(s.ohms)},
                          {"stated", s.stated},
                          {"basis", s.basis}});
    }
    o["series"] = std::move(series);
    return o;
}

// Fills a local Rail and hands it over only at the end, which is what keeps the caller's rail
// whole when a later entry fails. List entries that are not objects are skipped silently; a value
// out of range refuses the entire rail.
bool railFromJson(const json& value, Rail& rail, std::string* error) {
    if (!value.is_object()) return fail(error, "a rail is a JSON object");
    Rail r;
    r.name = text(value, "name");
    r.nets = textList(value, "nets");
    r.return_net = text(value, "return_net");
    r.return_joined = textList(value, "return_joined");
    r.budget_pct = num(value, "budget_pct", 3);
    r.budget_stated = flag(value, "budget_stated", false);
    // Name and nets stand in for each other: nets ["A", "B"] without a name gives the name A, and
    // name A without nets gives nets ["A"]. The order of these three lines matters, as the failure
    // must come after the first substitution and before the second.
    if (r.name.empty() && !r.nets.empty()) r.name = r.nets.front();
    if (r.name.empty()) return fail(error, "the rail has no name / net");
    if (r.nets.empty()) r.nets.push_back(r.name);
    // Both ends are refused, and the negated form refuses NaN as well, which a plain test for too
    // low or too high would let through.
    if (!(r.budget_pct > 0 && r.budget_pct < 50)) return fail(error, "budget_pct must be between 0 and 50");

    if (const json* list = array(value, "sources")) {
        for (const json& e : *list) {
            if (!e.is_object()) continue;
            Source s;
            s.ref = text(e, "ref");
            s.volts = num(e, "volts", kUnset);
            s.pins = textList(e, "pins");
            s.return_pins = textList(e, "return_pins");
            s.return_ref = text(e, "return_ref");
            s.stated = flag(e, "stated", false);
            s.basis = text(e, "basis");
            // Tested before the voltage, so a source without a ref is dropped and cannot fail the
            // rail.
            if (s.ref.empty()) continue;
            // Both ends are open: 0 and 1000 are refused, 0.5 and 999 pass.
            if (outside(s.volts, 0, true, 1000, true)) return fail(error, "source " + s.ref + ": volts out of range");
            r.sources.push_back(std::move(s));
        }
    }
    if (const json* list = array(value, "loads")) {
        for (const json& e : *list) {
            if (!e.is_object()) continue;
            Load l;
            l.ref = text(e, "ref");
            l.amps = num(e, "amps", kUnset);
            l.pins = textList(e, "pins");
            l.return_pins = textList(e, "return_pins");
            // A missing or unknown model id is no error. The explicit assignment means the result
            // does not depend on what the failed lookup left in l.model.
            if (!loadModelFromId(text(e, "model"), l.model)) l.model = LoadModel::lumped;
            l.min_volts = num(e, "min_volts", kUnset);
            l.min_stated = flag(e, "min_stated", false);
            l.stated = flag(e, "stated", false);
            l.pin_ohms = num(e, "pin_ohms", kUnset);
            l.pin_ohms_stated = flag(e, "pin_ohms_stated", false);
            l.efficiency = num(e, "efficiency", kUnset);
            l.efficiency_stated = flag(e, "efficiency_stated", false);
            l.basis = text(e, "basis");
            if (outside(l.pin_ohms, 0, false, 10, true))
                return fail(error, "load " + l.ref + ": pin_ohms out of range (0..10)");
            if (l.ref.empty()) continue;
            // Efficiency is a fraction, not a percentage: 0.9 passes and 90 is refused. Exactly 1
            // is allowed, exactly 0.1 is not.
            if (outside(l.efficiency, 0.1, true, 1, false))
                return fail(error, "load " + l.ref + ": efficiency out of range (0.1..1)");
            if (outside(l.amps, 0, false, 500, false))
                return fail(error, "load " + l.ref + ": amps out of range (0..500)");
            r.loads.push_back(std::move(l));
        }
    }
    if (const json* list = array(value, "series")) {
        for (const json& e : *list) {
            if (!e.is_object()) continue;
            Series s;
            s.ref = text(e, "ref");
            s.net_a = text(e, "net_a");
            s.pin_a = text(e, "pin_a");
            s.net_b = text(e, "net_b");
            s.pin_b = text(e, "pin_b");
            s.ohms = num(e, "ohms", kUnset);
            s.stated = flag(e, "stated", false);
            s.basis = text(e, "basis");
            if (s.ref.empty()) continue;
            // Zero ohms is accepted here, so an ideal link can be given; 1000 is already refused.
            if (outside(s.ohms, 0, false, 1000, true)) return fail(error, "series " + s.ref + ": ohms out of range");
            r.series.push_back(std::move(s));
        }
    }
    // Replaces the old rail as a whole; none of its earlier sources, loads or series parts are
    // merged in.
    rail = std::move(r);
    return true;
}

// The keys are the same ones settingsFromJson() reads, so a key added here needs its counterpart
// there.
json settingsToJson(const Settings& s) {
    return {{"superpose_ground", s.superpose_ground},
            {"self_heating", s.self_heating},
            {"plating_stated", s.plating_stated},
            {"estimate_error", s.estimate_error},
            {"auto_refine", s.auto_refine},
            {"cell_m", s.cell_m},
            {"max_cells", s.max_cells},
            {"temperature_c", s.temperature_c},
            {"plating_m", s.plating_m},
            {"temp_rise_c", s.temp_rise_c},
            {"density_outer_a_per_m2", s.density_outer_a_per_m2},
            {"density_inner_a_per_m2", s.density_inner_a_per_m2}};
}

// Each getter falls back to the current setting, so a missing or mistyped key keeps it. The clamp
// runs on that fallback too: a number already out of range in `s` is moved into range even when
// its key is absent.
void settingsFromJson(const json& v, Settings& s) {
    if (!v.is_object()) return;
    s.superpose_ground = flag(v, "superpose_ground", s.superpose_ground);
    s.self_heating = flag(v, "self_heating", s.self_heating);
    s.plating_stated = flag(v, "plating_stated", s.plating_stated);
    s.estimate_error = flag(v, "estimate_error", s.estimate_error);
    // Clamping happens on the double, before the cast, because converting a double too large for
    // int is undefined. The cast cuts the fraction: 2.9 becomes 2, and 9 becomes 4.
    s.auto_refine = static_cast<int>(clamped(num(v, "auto_refine", s.auto_refine), 0, 4));
    s.cell_m = clamped(num(v, "cell_m", s.cell_m), 0, 0.002);
    s.max_cells = clamped(num(v, "max_cells", s.max_cells), 10000, 40000000);
    s.temperature_c = clamped(num(v, "temperature_c", s.temperature_c), -55, 200);
    // The limits are 5 to 100 micrometres expressed in metres, so a 25 meant as micrometres ends
    // at the upper limit, 1e-4.
    s.plating_m = clamped(num(v, "plating_m", s.plating_m), 5e-6, 1e-4);
    s.temp_rise_c = clamped(num(v, "temp_rise_c", s.temp_rise_c), 1, 100);
    s.density_outer_a_per_m2 = clamped(num(v, "density_outer_a_per_m2", s.density_outer_a_per_m2), 0, 1e9);
    s.density_inner_a_per_m2 = clamped(num(v, "density_inner_a_per_m2", s.density_inner_a_per_m2), 0, 1e9);
}

} // namespace HS::DcIr
