// JSON of patch operations, patches and the edit gate.
#include "hs/json/json.h"
#include "hs/json/json_detail.h"

#include <cmath>
#include <limits>

namespace HS::Json {

using namespace detail;

namespace {

// Stands for a number that was not given. The writers leave out non-finite values and the readers
// test for them, so 0 remains a real value or coordinate.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Selects the JSON member that carries an op's value: "value_mm", "value_ps" or the bare "value".
enum class ValueKey { Mm, Ps, Plain };

// Derives the unit of op.value from the op kind and, for rules, stackup layers and groups, from
// the field name. toJson(PatchOp) relies on it, so a new length or time op needs a case here or
// its number goes out unconverted under "value". For AddGroup a field other than "time" counts as
// a length.
ValueKey valueKey(const PatchOp& op) {
    using K = PatchOp::Kind;
    const std::string& f = op.field;
    switch (op.op) {
    case K::SetClassWidth:
    case K::SetClassGap:
    case K::SetTrackWidth:
    case K::TuneLength: return ValueKey::Mm;
    case K::SetClassRule:
        if (f == "max_skew" || f == "target_length" || f == "length_tolerance" || f == "max_stub") return ValueKey::Mm;
        if (f == "rise_time" || f == "max_skew_time") return ValueKey::Ps;
        return ValueKey::Plain;
    case K::SetStackupLayer: return f == "thickness" ? ValueKey::Mm : ValueKey::Plain;
    case K::AddGroup: return f == "time" ? ValueKey::Ps : ValueKey::Mm;
    default: return ValueKey::Plain;
    }
}

// Joins the op ids for the "unknown op" message. The bound is a literal: it covers kinds 0 to 15,
// so a kind numbered 16 or above would not be listed until it is raised.
std::string opList() {
    std::string s;
    for (int v = 0; v < 16; ++v) {
        if (v) s += ", ";
        s += opKindId(static_cast<PatchOp::Kind>(v));
    }
    return s;
}

// A gate edit's layer: missing gives the default, a whole number (also an integral float)
// is taken, a text is a layer name, any other JSON type gives the default. False for a
// layer that is not a board layer.
bool editLayer(const json& in, const char* key, int fallback, int& layer) {
    const auto it = in.find(key);
    layer = fallback;
    if (it == in.end()) return true;
    if (it->is_string()) {
        layer = boardLayerFromName(it->get<std::string>());
    } else if (it->is_number_float()) {
        const double d = it->get<double>();
        // The negated test also refuses NaN, and it runs before the cast because converting a
        // double outside the range of int is undefined. So 2.5 is refused, while 2.0 becomes layer
        // 2 if the board range includes it.
        if (!(d >= kTopLayer && d <= kBottomLayer && d == std::floor(d))) return false;
        layer = static_cast<int>(d);
    } else if (it->is_number()) {
        layer = wholeOf(*it, -1);
    }
    // Covers the name and integer branches, whose lookups can end outside the board range, and
    // also a fallback kept because the member had an unusable type. A missing member has already
    // returned true above.
    return layer >= kTopLayer && layer <= kBottomLayer;
}

// Converts an intent's number to the unit that toJson(Intent) announces. The two factors divide to
// the unit step: 1e9 / 1e6 = 1000 for metres to millimetres, 1e15 / 1000 = 1e12 for seconds to
// picoseconds. Other units pass unchanged. A new unit must be changed here and in the "unit"
// member together.
json intentNumber(double x, const std::string& unit) {
    if (unit == "m") return scaled(x, 1e9, 1e6);
    if (unit == "s") return scaled(x, 1e15, 1000);
    return x;
}

} // namespace

// Writes optional members only when they hold something, so a reader can tell "not set" from a
// value. "describe" is text for people; fromJson(PatchOp) does not read it back.
json toJson(const PatchOp& op) {
    json o{{"op", opKindId(op.op)}, {"describe", op.describe()}};
    if (!op.target.empty()) o["target"] = op.target;
    // A negative layer means the op names no layer; fromJson uses -1 for that.
    if (op.layer >= 0) o["layer"] = boardLayerName(op.layer);
    if (!op.field.empty()) o["field"] = op.field;
    // JSON has no NaN or infinity, so an op without a number gets no value member at all. Reading
    // it back then yields kNaN again.
    if (std::isfinite(op.value)) {
        switch (valueKey(op)) {
        case ValueKey::Mm: o["value_mm"] = mm(op.value); break;
        case ValueKey::Ps: o["value_ps"] = ps(op.value); break;
        case ValueKey::Plain: o["value"] = op.value; break;
        }
    }
    if (!op.text.empty()) o["text"] = op.text;
    // The three payloads are tied to the op kind, not to whether they are filled, because fromJson
    // refuses these ops when the payload member is missing.
    if (op.op == PatchOp::Kind::AddConstraint) o["constraint"] = toJson(op.constraint);
    if (op.op == PatchOp::Kind::SetInterface) o["interface"] = toJson(op.interface);
    if (op.op == PatchOp::Kind::SetRail) o["rail"] = toJson(op.rail);
    return o;
}

// Builds the fixed members first and then adds groups that depend on how far the patch has come:
// evaluated, approved, applied. The text that guards a group also decides whether its companion
// members appear, so a timestamp never stands without its approver or revision.
json toJson(const Patch& p) {
    json ops = json::array();
    for (const PatchOp& op : p.ops) ops.push_back(toJson(op));
    json o{{"id", p.id},
           {"title", p.title},
           {"rationale", p.rationale},
           {"author", p.author},
           {"state", patchStateId(p.state)},
           {"base_revision", p.base_revision},
           {"ops", std::move(ops)},
           {"affected", texts(p.affected)}};
    if (!p.expected_effect.empty()) o["expected_effect"] = p.expected_effect;
    // The comparison results mean something only once a candidate revision exists. Leaving them
    // out keeps an unevaluated patch from looking like one that was compared and showed no change.
    if (!p.candidate_revision.empty()) {
        o["candidate_revision"] = p.candidate_revision;
        o["new_problems"] = p.new_problems;
        o["cleared"] = p.cleared;
        o["improved"] = p.improved;
        json diff = json::array();
        for (const ResultDiff& d : p.diff) diff.push_back(diffJson(d));
        o["diff"] = std::move(diff);
    }
    if (!p.clearance_problems.empty()) o["clearance_problems"] = texts(p.clearance_problems);
    if (!p.errors.empty()) o["errors"] = texts(p.errors);
    if (!p.approved_by.empty()) {
        o["approved_by"] = p.approved_by;
        o["approved_at_ms"] = p.approved_at_ms;
    }
    if (!p.approval_hash.empty()) o["approval_hash"] = p.approval_hash;
    if (!p.applied_revision.empty()) {
        o["applied_revision"] = p.applied_revision;
        o["applied_at_ms"] = p.applied_at_ms;
    }
    if (!p.note.empty()) o["note"] = p.note;
    return o;
}

// Fills `out` while it checks, so after a false return `out` may be partly overwritten and should
// be dropped. The op kind is settled early because the payload step at the end depends on it.
bool fromJson(const json& in, PatchOp& out, std::string* error) {
    if (!in.is_object()) return fail(error, "each op must be an object");
    const std::string wrong =
        wrongMember(in, {{"op", Kind::Text}, {"target", Kind::Text}, {"field", Kind::Text}, {"text", Kind::Text}});
    if (!wrong.empty()) return fail(error, wrong);
    // A missing "op" reads as empty text and meets the same id test as a misspelt one, so both are
    // reported with the list of known ids.
    const std::string id = text(in, "op", "");
    if (!opKindFromId(id, out.op)) return fail(error, "unknown op '" + id + "' (" + opList() + ")");
    out.target = text(in, "target", "");
    out.field = text(in, "field", "");
    out.text = text(in, "text", "");
    out.layer = -1;
    const auto layer = in.find("layer");
    if (layer != in.end()) {
        if (layer->is_string())
            out.layer = boardLayerFromName(layer->get<std::string>());
        else if (layer->is_number_integer())
            out.layer = wholeOf(*layer, -1);
        // An empty text is accepted as "no layer". Other present values that leave -1 are refused,
        // among them null, true and a float such as 2.0, which is stricter than editLayer, where
        // an integral float is taken.
        if (out.layer < 0 && !(layer->is_string() && layer->get_ref<const std::string&>().empty()))
            return fail(error, "unknown layer " + dump(*layer));
    }
    // The first member present wins, in the order mm, ps, plain, and the unit comes from the
    // member's name rather than from valueKey. With "value_mm" and "value" both given, "value" is
    // ignored.
    if (in.contains("value_mm"))
        out.value = getMm(in, "value_mm", kNaN);
    else if (in.contains("value_ps"))
        out.value = getPs(in, "value_ps", kNaN);
    else
        out.value = getNum(in, "value", kNaN);
    if (out.op == PatchOp::Kind::AddConstraint) {
        if (!in.contains("constraint")) return fail(error, "add_constraint needs a 'constraint'");
        if (!fromJson(in["constraint"], out.constraint, error)) return false;
    } else if (out.op == PatchOp::Kind::SetInterface) {
        if (!in.contains("interface"))
            return fail(error, "set_interface needs an 'interface' {id, profile, name, pairs, nets}");
        if (!fromJson(in["interface"], out.interface, error)) return false;
        // The payload's own id replaces a "target" given beside it, so the two cannot disagree.
        // The rail branch does the same with its net.
        out.target = out.interface.id;
    } else if (out.op == PatchOp::Kind::SetRail) {
        if (!in.contains("rail"))
            return fail(error, "set_rail needs a 'rail' {net, voltage_v, ripple_pct, transient_a, dc_a}");
        if (!fromJson(in["rail"], out.rail, error)) return false;
        out.target = out.rail.net;
    }
    return true;
}

// Writes an intent in display units: "m" becomes "mm" and "s" becomes "ps", with the numbers
// converted by intentNumber from the same i.unit. Limits that are not finite are omitted, so an
// intent with only a maximum has no "min" or "target".
json toJson(const Gate::Intent& i) {
    const bool metres = i.unit == "m", seconds = i.unit == "s";
    json o{{"id", i.id},
           {"kind", Gate::intentKindId(i.kind)},
           {"rule", i.rule},
           {"object", i.object},
           {"nets", texts(i.nets)},
           {"unit", metres ? std::string("mm") : seconds ? std::string("ps") : i.unit},
           {"hard", i.hard},
           {"basis", basisName(i.basis)},
           {"order", i.order},
           {"text", i.text}};
    if (!i.reference.empty()) o["reference"] = i.reference;
    if (std::isfinite(i.target)) o["target"] = intentNumber(i.target, i.unit);
    if (std::isfinite(i.min)) o["min"] = intentNumber(i.min, i.unit);
    if (std::isfinite(i.max)) o["max"] = intentNumber(i.max, i.unit);
    if (i.distance > 0) o["distance_mm"] = mm(i.distance);
    if (!i.layers.empty()) {
        const bool loss = i.kind == Gate::IntentKind::Loss;
        json layers = json::array();
        for (const Gate::LayerGeometry& g : i.layers) {
            json l{{"layer", boardLayerName(g.layer)}};
            if (g.width > 0) l["width_mm"] = mm(g.width);
            if (g.gap > 0) l["gap_mm"] = mm(g.gap);
            // The meaning of g.value depends on the intent kind: for Loss it is a length, written
            // in millimetres, otherwise an impedance in ohms with one decimal. Zero or less means
            // there is no figure for this layer.
            if (g.value > 0) {
                if (loss)
                    l["budget_length_mm"] = mm(g.value);
                else
                    l["gives_ohm"] = decimals(g.value, 1);
            }
            // Carried beside the numbers, so a layer can show its geometry and a reason at once.
            if (!g.cannot.empty()) l["cannot"] = g.cannot;
            layers.push_back(std::move(l));
        }
        o["layers"] = std::move(layers);
    }
    if (!i.source.empty()) o["source"] = i.source;
    if (!i.family.empty()) o["family"] = i.family;
    return o;
}

// Wraps the intents with the schema and the revision they belong to; their order in the list is
// kept.
json toJson(const Gate::Intents& list) {
    json intents = json::array();
    for (const Gate::Intent& i : list.intents) intents.push_back(toJson(i));
    return json{{"schema", kSchema},
                {"revision", list.revision},
                {"stackup_stated", list.stackup_stated},
                {"notes", texts(list.notes)},
                {"intents", std::move(intents)}};
}

// The severity word is derived from the level: 2 and above give "blocker", 1 "warning", 0 and
// below "note". Suggested ops use the same form as the ops of a patch.
json toJson(const Gate::Finding& f) {
    json o{{"level", f.level},
           {"severity", f.level > 1 ? "blocker" : f.level == 1 ? "warning" : "note"},
           {"id", f.id},
           {"what", f.what},
           {"rule", f.rule}};
    if (!f.fix.empty()) o["fix"] = f.fix;
    if (!f.patch_ops.empty()) {
        json ops = json::array();
        for (const PatchOp& op : f.patch_ops) ops.push_back(toJson(op));
        o["patch_ops"] = std::move(ops);
    }
    return o;
}

// Keeps the order of changes and findings as given. "since" appears only when the delta names the
// revision it is compared with.
json toJson(const Gate::Delta& d) {
    json changed = json::array();
    for (const ResultDiff& r : d.changed) changed.push_back(diffJson(r));
    json findings = json::array();
    for (const Gate::Finding& f : d.findings) findings.push_back(toJson(f));
    json o{{"schema", kSchema},
           {"revision", d.revision},
           {"new_problems", d.new_problems},
           {"cleared", d.cleared},
           {"still_failing", d.still_failing},
           {"changed", std::move(changed)},
           {"findings", std::move(findings)}};
    if (!d.since.empty()) o["since"] = d.since;
    return o;
}

// Appends to the lists in `out` without clearing them, so pass a fresh Edit: old entries would
// stay and would also satisfy the emptiness test at the end. On a false return the entries read
// before the bad one remain in `out`.
bool fromJson(const json& in, Gate::Edit& out, std::string* error) {
    if (!in.is_object()) return fail(error, "an edit is an object {add, vias, remove}");
    if (std::string wrong = wrongMember(in, {{"why", Kind::Text}}); !wrong.empty()) return fail(error, wrong);
    if (in.contains("add")) {
        const json& add = in["add"];
        if (!add.is_array()) return fail(error, "'add' is a list of tracks");
        for (const json& e : add) {
            if (!e.is_object()) return fail(error, "each track must be an object");
            const std::string wrong = wrongMember(e, {{"net", Kind::Text}, {"id", Kind::Text}});
            if (!wrong.empty()) return fail(error, wrong);
            Segment s;
            s.net = text(e, "net", "");
            s.id = text(e, "id", "");
            // Indexing e["layer"] in the message needs the member to exist, as a const json cannot
            // create it. That holds because editLayer returns true when the member is missing.
            if (!editLayer(e, "layer", 0, s.layer)) return fail(error, "unknown layer " + dump(e["layer"]));
            s.x0 = getMm(e, "x0_mm", kNaN);
            s.y0 = getMm(e, "y0_mm", kNaN);
            s.x1 = getMm(e, "x1_mm", kNaN);
            s.y1 = getMm(e, "y1_mm", kNaN);
            // Unlike the end points, the width may be left out; it is then 0 and not refused here.
            s.width = getMm(e, "width_mm", 0);
            if (!std::isfinite(s.x0) || !std::isfinite(s.y0) || !std::isfinite(s.x1) || !std::isfinite(s.y1))
                return fail(error, "a track needs x0_mm, y0_mm, x1_mm, y1_mm");
            // Derived from the end points rather than read, so it cannot contradict them: from (0,
            // 0) to (3 mm, 4 mm) the length is 5 mm, stored as 0.005.
            s.length = std::hypot(s.x1 - s.x0, s.y1 - s.y0);
            out.add.push_back(std::move(s));
        }
    }
    if (in.contains("vias")) {
        const json& vias = in["vias"];
        if (!vias.is_array()) return fail(error, "'vias' is a list");
        for (const json& e : vias) {
            if (!e.is_object()) return fail(error, "each via must be an object");
            if (std::string wrong = wrongMember(e, {{"net", Kind::Text}}); !wrong.empty()) return fail(error, wrong);
            Gate::Edit::Via v;
            v.net = text(e, "net", "");
            v.x = getMm(e, "x_mm", kNaN);
            v.y = getMm(e, "y_mm", kNaN);
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) return fail(error, "a via needs x_mm and y_mm");
            // With neither member given, the via runs from the top to the bottom layer.
            if (!editLayer(e, "from", kTopLayer, v.from) || !editLayer(e, "to", kBottomLayer, v.to))
                return fail(error, "unknown via layer");
            // The fallbacks are in metres although the members are in millimetres: a 0.3 mm drill
            // and a 0.6 mm diameter.
            v.drill = getMm(e, "drill_mm", 0.0003);
            v.diameter = getMm(e, "diameter_mm", 0.0006);
            out.vias.push_back(std::move(v));
        }
    }
    if (in.contains("remove")) {
        const json& remove = in["remove"];
        if (!remove.is_array()) return fail(error, "'remove' is a list of ids");
        // Items that are not text are skipped without an error. An edit of just "remove": [7]
        // therefore ends at the "adds and removes nothing" message below.
        for (const json& e : remove)
            if (e.is_string()) out.remove.push_back(e.get<std::string>());
    }
    out.why = text(in, "why", "");
    if (out.add.empty() && out.vias.empty() && out.remove.empty())
        return fail(error, "the edit adds and removes nothing");
    return true;
}

} // namespace HS::Json
