// JSON of constraints, check results and check runs.
#include "hs/json/json.h"
#include "hs/json/json_detail.h"

#include <cmath>
#include <limits>

namespace HS::Json {

using namespace detail;

namespace {

// Stands for "not given". It is the fallback in modelNumber, so a missing or null number reads as
// NaN, and displayNumber turns that back into null on the way out.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The unit a constraint's numbers are shown in, and the number in it.
std::string displayUnit(const std::string& unit) {
    // Must stay in step with displayNumber and modelNumber: a unit renamed here needs its factor
    // in both. Any other unit, such as "ohm", "%" or "xW", passes through and its numbers are not
    // scaled.
    if (unit == "m") return "mm";
    if (unit == "s") return "ns";
    if (unit == "F") return "nF";
    return unit;
}

json displayNumber(double x, const std::string& unit) {
    if (!std::isfinite(x)) return nullptr;
    if (unit == "m") return scaled(x, 1e9, 1e6);
    if (unit == "s" || unit == "F") return scaled(x, 1e15, 1e6);
    return x;
}

// The unit fromJson starts from before it looks at a "unit" member. A type without a case of its
// own is held in metres, so a new type measured in something else needs a case here, or its
// numbers are scaled as millimetres.
const char* defaultUnit(ConstraintType type) {
    switch (type) {
    case ConstraintType::Z0:
    case ConstraintType::Zdiff:
    case ConstraintType::PdnImpedance: return "ohm";
    case ConstraintType::Vias: return "count";
    case ConstraintType::Coupling:
    case ConstraintType::Crosstalk: return "%";
    case ConstraintType::Delay: return "s";
    case ConstraintType::InsertionLoss:
    case ConstraintType::Emission: return "dB";
    case ConstraintType::AcCoupling: return "F";
    case ConstraintType::CurrentCapacity: return "A";
    default: return "m";
    }
}

// The number under `key` in the display unit, in the model unit; NaN when missing.
double modelNumber(const json& in, const char* key, const std::string& unit) {
    // NaN survives the multiplications below, so a missing number is still recognisable after
    // scaling.
    const double x = getNum(in, key, kNaN);
    if (unit == "m") return x * 0.001;
    if (unit == "s" || unit == "F") return x * 1e-9;
    return x;
}

// Built from allConstraintTypes(), so the refusal text in fromJson follows that list without being
// edited by hand.
std::string typeList() {
    std::string s;
    for (ConstraintType t : allConstraintTypes()) {
        if (!s.empty()) s += ", ";
        s += constraintTypeId(t);
    }
    return s;
}

} // namespace

// The numbers only make sense together with "unit", since both are converted by the same rule.
// "window", "why" and "family" are for display: fromJson does not read them, so editing them in
// the JSON has no effect.
json toJson(const Constraint& c) {
    // Member by member: a braced list builds a two-element array per member first.
    json o = json::object();
    o["id"] = c.id;
    o["type"] = constraintTypeId(c.type);
    o["scope"] = c.scope.id();
    o["unit"] = displayUnit(c.unit);
    o["target"] = displayNumber(c.target, c.unit);
    o["min"] = displayNumber(c.min, c.unit);
    o["max"] = displayNumber(c.max, c.unit);
    o["basis"] = basisId(c.basis);
    o["window"] = c.window();
    o["hard"] = c.hard;
    o["source"] = c.source;
    o["state"] = constraintStateId(c.state);
    o["precedence"] = c.precedence;
    o["why"] = constraintTypeWhy(c.type);
    if (!c.family.empty()) o["family"] = c.family;
    if (!c.appliesTo.empty()) o["applies_to"] = c.appliesTo;
    // Left out when there is no frequency; the reader's fallback of 0 restores the same state.
    if (c.freq > 0) o["freq_hz"] = c.freq;
    if (!c.note.empty()) o["note"] = c.note;
    return o;
}

json toJson(const CheckResult& r) {
    json inputs = json::object();
    // The name is the key, so when two inputs share a name the later value replaces the earlier
    // one.
    for (const Input& i : r.inputParameters) inputs[i.name] = i.value;
    json o{{"id", r.id},
           {"rule_id", r.ruleId},
           {"type", constraintTypeId(r.type)},
           {"basis", basisId(r.basis)},
           {"title", r.title},
           {"status", statusName(r.status)},
           {"design_revision", r.designRevision},
           {"object_ids", texts(r.objectIds)},
           {"input_parameters", std::move(inputs)},
           {"method", r.method},
           {"method_id", r.methodId},
           {"engine_version", r.engineVersion},
           {"assumptions", texts(r.assumptions)},
           {"result", r.result},
           {"limit", r.limit},
           {"uncertainty_pct", pct(r.uncertainty)},
           {"message", r.message},
           {"hard", r.hard},
           {"timestamp_ms", r.timestamp}};
    if (!r.source.empty()) o["source"] = r.source;
    if (!r.family.empty()) o["family"] = r.family;
    if (!r.nextAction.empty()) o["next_action"] = r.nextAction;
    // Without this flag the coordinates carry no meaning, so the whole member is left out rather
    // than written as a point at zero.
    if (r.located) o["location"] = json{{"x_mm", mm(r.x)}, {"y_mm", mm(r.y)}, {"layer", boardLayerName(r.layer)}};
    return o;
}

json toJson(const CheckRun& run) {
    json counts = json::object();
    // Only the statuses that run.counts() yields get a key; a consumer should treat a missing key
    // as none.
    for (const auto& [status, n] : run.counts()) counts[statusName(status)] = n;
    json results = json::array();
    for (const CheckResult& r : run.results) results.push_back(toJson(r));
    return json{{"schema", kSchema},
                {"design_revision", run.designRevision},
                {"engine_version", run.engineVersion},
                {"timestamp_ms", run.timestamp},
                {"counts", std::move(counts)},
                {"results", std::move(results)}};
}

// The order of the steps matters: the type gives the default unit, the unit gives the scale of the
// numbers, and the scope gives the default precedence and, with the type, the default id.
bool fromJson(const json& in, Constraint& out, std::string* error) {
    if (!in.is_object()) return fail(error, "expected an object");
    // "unit" is missing from this list on purpose, because its handling depends on the type. The
    // check of "tolerance_pct" is what lets the get<double>() further down meet nothing but a
    // number.
    const std::string wrong = wrongMember(
        in, {{"type", Kind::Text}, {"scope", Kind::Text}, {"tolerance_pct", Kind::Number},
             {"hard", Kind::Flag}, {"source", Kind::Text}, {"state", Kind::Text}, {"precedence", Kind::Number},
             {"note", Kind::Text}, {"basis", Kind::Text}, {"applies_to", Kind::Text}, {"id", Kind::Text}});
    if (!wrong.empty()) return fail(error, wrong);
    if (!constraintTypeFromId(text(in, "type", ""), out.type))
        return fail(error, "type must be one of " + typeList());
    if (!parseScope(text(in, "scope", "board"), out.scope))
        return fail(error, "scope must be board, class:NAME, group:NAME, pair:P / N, net:NAME, interface:ID or rail:NET");
    out.unit = defaultUnit(out.type);
    if (out.type == ConstraintType::Spacing || out.type == ConstraintType::PlaneEdge) {
        // A skew, length or delay unit of another type counts as absent; a spacing's is refused.
        if (std::string wrong = wrongMember(in, {{"unit", Kind::Text}}); !wrong.empty()) return fail(error, wrong);
        // With a relative unit modelNumber leaves the number alone: 3 in "xW" stays 3, while 3 in
        // "mm" becomes 0.003.
        const std::string unit = text(in, "unit", "mm");
        if (unit == "xW" || unit == "xS" || unit == "xH")
            out.unit = unit;
        else if (unit != "mm" && unit != "m")
            return fail(error, "unit must be mm, xW, xS or xH");
    } else if (out.type == ConstraintType::Skew || out.type == ConstraintType::LengthMatch ||
               out.type == ConstraintType::Delay) {
        // These may be held as a length or a time; the writer shows "mm" or "ns".
        const auto unit = in.find("unit");
        // The choice decides the scale of the three numbers read next: a delay of 25 in "mm" is
        // stored as 0.025 with unit "m". Any other text keeps the default of the type.
        if (unit != in.end() && unit->is_string()) {
            if (*unit == "ns") out.unit = "s";
            else if (*unit == "mm") out.unit = "m";
        }
    }
    // A number that is missing here becomes NaN; the target's earlier value is not kept.
    out.target = modelNumber(in, "target", out.unit);
    out.min = modelNumber(in, "min", out.unit);
    out.max = modelNumber(in, "max", out.unit);
    // Overrides the min and max just read, but only for an impedance with a finite target: target
    // 50 with tolerance 10 gives 45 and 55. In other cases the tolerance is ignored.
    if (in.contains("tolerance_pct")) {
        const double p = in["tolerance_pct"].get<double>();
        if (std::isfinite(out.target) && out.unit == "ohm") {
            out.min = out.target * (1 - p / 100);
            out.max = out.target * (1 + p / 100);
        }
    }
    out.hard = flag(in, "hard", true);
    out.source = text(in, "source", "user");
    const std::string state = text(in, "state", "proposed");
    // An unknown state text is not refused but read as proposed.
    out.state = state == "accepted"   ? Constraint::State::Accepted
                : state == "disabled" ? Constraint::State::Disabled
                                      : Constraint::State::Proposed;
    out.precedence = whole(in, "precedence", defaultPrecedence(out.scope.kind));
    out.note = text(in, "note", "");
    // An unknown basis falls back to design instead of failing the reader.
    if (!basisFromId(text(in, "basis", "design"), out.basis)) out.basis = Basis::Design;
    out.appliesTo = text(in, "applies_to", "");
    out.freq = getNum(in, "freq_hz", 0);
    // Cleared so that a reused target does not carry the family of its previous content.
    out.family.clear();
    // An id in the input wins; the generated one needs the type and scope already stored in `out`.
    out.id = text(in, "id", makeConstraintId(out.type, out.scope));
    return true;
}

} // namespace HS::Json
