// JSON of the design model: stack-up, layer views, classes, nets, interfaces, rails and the
// design summary.
#include "hs/json/json.h"
#include "hs/json/json_detail.h"
#include "hs/revision.h"

#include <cmath>
#include <limits>

namespace HS::Json {

using namespace detail;

namespace {

// Used by the Rail reader for numbers the input does not give.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The Stackup reader compares against these same texts, so a change here must be made there as
// well; a text it does not know is read as a dielectric.
const char* kindText(StackLayer::Kind kind) {
    switch (kind) {
    case StackLayer::Kind::Copper: return "copper";
    case StackLayer::Kind::Mask: return "mask";
    default: return "dielectric";
    }
}

// A position as a two-element [x, y] array in millimetres.
json point(double x, double y) { return json::array({mm(x), mm(y)}); }

std::string span(int from, int to) { return boardLayerName(from) + "-" + boardLayerName(to); }

} // namespace

json toJson(const Stackup& s) {
    json layers = json::array();
    for (const StackLayer& l : s.layers) {
        json o{{"kind", kindText(l.kind)}, {"name", l.name}, {"thickness_mm", mm(l.thickness)}};
        // Copper carries its place on the board and its plane role, other layers their material.
        // When a copper layer is read back, its permittivity and loss therefore take the reader's
        // defaults.
        if (l.kind == StackLayer::Kind::Copper) {
            o["board_layer"] = l.boardLayer;
            o["plane"] = l.plane;
            if (!l.planeNet.empty()) o["plane_net"] = l.planeNet;
        } else {
            o["material"] = l.material;
            o["er"] = l.er;
            o["tan_d"] = l.tanD;
        }
        layers.push_back(std::move(o));
    }
    // The total thickness is worked out from the layers for display. The reader ignores it, so
    // changing it in the JSON does not change the stack-up.
    return json{{"schema", kSchema},
                {"stated", s.stated},
                {"source", s.source},
                {"thickness_mm", mm(s.thickness())},
                {"layers", std::move(layers)}};
}

json toJson(const LayerView& v) {
    json o{{"layer", v.layer}, {"board_layer", v.boardLayer}, {"supported", v.supported}};
    // An unsupported layer has no usable cross-section, so the object ends with the reason and
    // holds no structure or dimensions. Consumers must test "supported" before reading those.
    if (!v.supported) {
        o["why"] = v.why;
        return o;
    }
    o["structure"] = structureId(v.structure);
    o["pair_structure"] = structureId(v.pairStructure);
    o["h_mm"] = mm(v.spec.h);
    // A second height or permittivity of zero means there is none, and its key is left out.
    if (v.spec.h2 > 0) o["h2_mm"] = mm(v.spec.h2);
    o["copper_mm"] = mm(v.spec.thickness);
    o["er"] = v.spec.er;
    if (v.spec.er2 > 0) o["er2"] = v.spec.er2;
    if (!v.referenceBelow.empty()) o["reference_below"] = v.referenceBelow;
    if (!v.referenceAbove.empty()) o["reference_above"] = v.referenceAbove;
    o["depth_mm"] = mm(v.depth);
    if (!v.notes.empty()) o["notes"] = texts(v.notes);
    return o;
}

// Most rules use zero for "not set" and are then left out. Name, width, tolerance, hard and
// clearance are written regardless of their value.
json toJson(const ClassRules& c) {
    json o{{"name", c.name}, {"width_mm", mm(c.width)}};
    if (c.gap > 0) o["gap_mm"] = mm(c.gap);
    if (!c.perLayerWidth.empty() || !c.perLayerGap.empty()) {
        json per = json::object();
        // Indexing creates the layer's object on first use, so the two loops fill one shared entry
        // per layer. A layer with only a gap of its own gets an entry with just "gap_mm".
        for (const auto& [layer, w] : c.perLayerWidth) per[boardLayerName(layer)]["width_mm"] = mm(w);
        for (const auto& [layer, g] : c.perLayerGap) per[boardLayerName(layer)]["gap_mm"] = mm(g);
        o["per_layer"] = std::move(per);
    }
    if (c.z0 > 0) o["z0_ohm"] = c.z0;
    if (c.zdiff > 0) o["zdiff_ohm"] = c.zdiff;
    o["tolerance_pct"] = c.tolerance;
    if (c.maxSkew > 0) o["max_skew_mm"] = mm(c.maxSkew);
    // The length tolerance means nothing without a target length, so the two are written together
    // or not at all.
    if (c.targetLength > 0) {
        o["target_length_mm"] = mm(c.targetLength);
        o["length_tolerance_mm"] = mm(c.lengthTolerance);
    }
    if (c.rise > 0) o["rise_ps"] = ps(c.rise);
    // Zero is a real limit here, forbidding vias, so "not set" is a negative number and the test
    // differs from its neighbours.
    if (c.maxVias >= 0) o["max_vias"] = c.maxVias;
    if (c.maxStub > 0) o["max_stub_mm"] = mm(c.maxStub);
    // This and the crosstalk limit are held in percent already, so pct() must not be applied.
    if (c.minCoupling > 0) o["min_coupling_pct"] = c.minCoupling;
    if (c.maxCrosstalk > 0) o["max_crosstalk_pct"] = c.maxCrosstalk;
    // Hertz to megahertz with three decimals: 2.5e9 becomes round(2.5e6) / 1000 = 2500.
    if (c.frequency > 0) o["frequency_mhz"] = scaled(c.frequency, 0.001, 1000);
    if (c.swing > 0) o["swing_v"] = c.swing;
    o["hard"] = c.hard;
    o["clearance_mm"] = mm(c.clearance);
    return o;
}

json toJson(const Net& n, bool withDetail) {
    json byLayer = json::object();
    for (const auto& [layer, len] : n.lengthByLayer()) byLayer[boardLayerName(layer)] = mm(len);
    json o = json::object();
    o["name"] = n.name;
    o["class"] = n.className;
    // Only track segments count as routing; a net that has vias but no segment is reported as not
    // routed.
    o["routed"] = !n.segments.empty();
    o["length_mm"] = mm(n.length());
    o["length_by_layer_mm"] = std::move(byLayer);
    // This key holds the number of vias, which is why the list itself goes under "vias_detail".
    o["vias"] = n.vias.size();
    o["pads"] = n.pads;
    // The flag separates a measured length of zero, which is written, from one that was not
    // measured, which is left out.
    if (n.overNoPlaneMeasured) o["over_no_plane_mm"] = mm(n.overNoPlane);
    if (n.toPlaneEdgeMeasured) {
        // A distance that is not finite would be dumped as null and look like a missing value, so
        // it is written as the text "far". Consumers must accept a number or a text under this
        // key.
        if (std::isfinite(n.toPlaneEdge))
            o["to_plane_edge_mm"] = mm(n.toPlaneEdge);
        else
            o["to_plane_edge_mm"] = "far";
    }
    // The geometry grows with each segment and via, so it is added only on request; the totals
    // above are there in both forms.
    if (withDetail) {
        json segs = json::array();
        for (const Segment& s : n.segments)
            segs.push_back(json{{"id", s.id},
                                {"layer", boardLayerName(s.layer)},
                                {"from_mm", point(s.x0, s.y0)},
                                {"to_mm", point(s.x1, s.y1)},
                                {"width_mm", mm(s.width)},
                                {"length_mm", mm(s.length)}});
        json vias = json::array();
        for (const ViaRef& v : n.vias)
            vias.push_back(json{{"id", v.id},
                                {"at_mm", point(v.x, v.y)},
                                {"span", span(v.spanFrom, v.spanTo)},
                                {"used", span(v.usedFrom, v.usedTo)},
                                {"drill_mm", mm(v.drill)}});
        o["segments"] = std::move(segs);
        o["vias_detail"] = std::move(vias);
    }
    return o;
}

json toJson(const Interface& i) {
    json o{{"id", i.id}, {"profile", i.profile}, {"name", i.name}, {"pairs", texts(i.pairs)}};
    // Empty members are left out from here on; the reader turns a missing one back into an empty
    // text or list.
    if (!i.variant.empty()) o["variant"] = i.variant;
    if (!i.nets.empty()) o["nets"] = texts(i.nets);
    if (!i.roles.empty()) {
        json roles = json::object();
        for (const auto& [net, role] : i.roles) roles[net] = role;
        o["roles"] = std::move(roles);
    }
    return o;
}

json toJson(const Rail& r) {
    // Ripple is held in percent already and passes unscaled. A number still at NaN is dumped as
    // null, which the reader turns into NaN again.
    json o{{"net", r.net},
           {"voltage_v", r.voltage},
           {"ripple_pct", r.ripple},
           {"transient_a", r.transient},
           {"dc_a", r.dc},
           {"band_hz", json::array({r.bandLow, r.bandHigh})}};
    if (r.voltageFromName) o["voltage_from"] = "name";
    // Once the planes were measured the array is written even when it is empty, so a consumer can
    // tell "no plane found" from "not measured". The narrowest track depends on the same flag.
    if (r.planesMeasured) {
        json planes = json::array();
        for (const Rail::PlanePiece& p : r.planes) {
            std::string facing = boardLayerName(p.facingLayer);
            if (!p.facing.empty()) facing += " (" + p.facing + ")";
            // The area goes from square metres to square millimetres with two decimals: 2.5e-5
            // becomes round(2500) / 100 = 25.
            planes.push_back(json{{"layer", boardLayerName(p.layer)},
                                  {"facing", facing},
                                  {"area_mm2", scaled(p.area, 1e8, 100)},
                                  {"spacing_mm", mm(p.spacing)}});
        }
        o["planes"] = std::move(planes);
        if (r.narrowestTrack > 0) o["narrowest_track_mm"] = mm(r.narrowestTrack);
    }
    return o;
}

json summary(const Design& d) {
    int routed = 0;
    // Uses the same test as "routed" in the net's JSON, so this total matches the number of nets
    // that report true there.
    for (const Net& n : d.nets) routed += n.segments.empty() ? 0 : 1;
    int targets = 0;
    for (const ClassRules& c : d.classes) targets += c.highSpeed() ? 1 : 0;
    // Sizes and totals only, so the result stays small for a large board; the contents come from
    // the writers of the single types.
    json o{{"schema", kSchema},
           {"board", d.name},
           {"revision", revisionOf(d)},
           {"copper_layers", d.stackup.copperCount()},
           {"thickness_mm", mm(d.stackup.thickness())},
           {"stackup_confirmed", d.stackup.stated},
           {"stackup_source", d.stackup.source},
           {"high_speed_nets", d.nets.size()},
           {"routed", routed},
           {"pairs", d.pairs.size()},
           {"groups", d.groups.size()},
           {"classes", d.classes.size()},
           {"classes_with_targets", targets},
           {"explicit_constraints", d.constraints.size()},
           {"interfaces", d.interfaces.size()},
           {"rails", d.rails.size()},
           {"emc_limit", d.emcLimit}};
    if (d.defaultRise > 0) o["default_rise_ps"] = ps(d.defaultRise);
    return o;
}

bool fromJson(const json& in, Stackup& out, std::string* error) {
    // contains() has to come first: indexing a const JSON object with a key it does not hold is
    // undefined in nlohmann::json.
    if (!in.is_object() || !in.contains("layers") || !in["layers"].is_array())
        return fail(error, "a stack-up needs a 'layers' array");
    if (std::string wrong = wrongMember(in, {{"stated", Kind::Flag}, {"source", Kind::Text}}); !wrong.empty())
        return fail(error, wrong);
    // Everything is collected in this local object and moved to `out` only after validate() has
    // passed, so any return before that leaves the caller's stack-up as it was.
    Stackup s;
    s.stated = flag(in, "stated", false);
    s.source = text(in, "source", "json");
    for (const json& e : in["layers"]) {
        if (!e.is_object()) return fail(error, "each layer must be an object");
        // Thickness, permittivity and loss are not in this list, so one of another type counts as
        // absent and takes its default instead of failing the layer.
        const std::string wrong = wrongMember(e, {{"kind", Kind::Text}, {"name", Kind::Text}, {"board_layer", Kind::Number},
                                                  {"plane", Kind::Flag}, {"plane_net", Kind::Text}, {"material", Kind::Text}});
        if (!wrong.empty()) return fail(error, wrong);
        StackLayer l;
        const std::string kind = text(e, "kind", "dielectric");
        // A missing or unknown kind is read as a dielectric rather than refused.
        l.kind = kind == "copper" ? StackLayer::Kind::Copper
                 : kind == "mask" ? StackLayer::Kind::Mask
                                  : StackLayer::Kind::Dielectric;
        l.name = text(e, "name", "");
        l.thickness = getMm(e, "thickness_mm", 0);
        l.boardLayer = whole(e, "board_layer", -1);
        // A number in the input wins over the name. Only copper without one, left at -1 by the
        // line above, is looked up by its name.
        if (l.kind == StackLayer::Kind::Copper && l.boardLayer < 0) l.boardLayer = boardLayerFromName(l.name);
        l.plane = flag(e, "plane", false);
        l.planeNet = text(e, "plane_net", "");
        l.material = text(e, "material", "");
        l.er = getNum(e, "er", 4.3);
        l.tanD = getNum(e, "tan_d", 0.02);
        s.layers.push_back(std::move(l));
    }
    // Checked once all layers are in, since the stack is judged as a whole.
    const std::string problem = s.validate();
    if (!problem.empty()) return fail(error, problem);
    out.layers = std::move(s.layers);
    out.stated = s.stated;
    out.source = std::move(s.source);
    return true;
}

namespace {

// Appends without clearing, so the caller must empty the list first. A member that is missing or
// not an array adds nothing, and elements that are not texts are skipped: ["A", 3, "B"] adds A and
// B.
void textsOf(const json& in, const char* key, std::vector<std::string>& out) {
    const auto it = in.find(key);
    if (it == in.end() || !it->is_array()) return;
    for (const json& e : *it)
        if (e.is_string()) out.push_back(e.get<std::string>());
}

} // namespace

bool fromJson(const json& in, Interface& out, std::string* error) {
    if (!in.is_object()) return fail(error, "expected an object");
    const std::string wrong = wrongMember(
        in, {{"id", Kind::Text}, {"profile", Kind::Text}, {"name", Kind::Text}, {"variant", Kind::Text}});
    if (!wrong.empty()) return fail(error, wrong);
    out.id = text(in, "id", "");
    out.profile = text(in, "profile", "");
    out.name = text(in, "name", "");
    out.variant = text(in, "variant", "");
    // Stands after the four texts are stored but before the lists are cleared, so a refusal here
    // keeps the old pairs, nets and roles next to the new texts.
    if (out.id.empty() || out.profile.empty()) return fail(error, "an interface needs an id and a profile");
    // Makes the input replace the lists instead of adding to them; a list missing from the input
    // ends up empty.
    out.pairs.clear();
    out.nets.clear();
    out.roles.clear();
    textsOf(in, "pairs", out.pairs);
    textsOf(in, "nets", out.nets);
    const auto roles = in.find("roles");
    // A role whose value is not a text is skipped, and the other entries are still taken.
    if (roles != in.end() && roles->is_object())
        for (const auto& [net, role] : roles->items())
            if (role.is_string()) out.roles[net] = role.get<std::string>();
    return true;
}

bool fromJson(const json& in, Rail& out, std::string* error) {
    if (!in.is_object() || !in.contains("net") || !in["net"].is_string()) return fail(error, "a rail needs a net");
    out.net = in["net"].get<std::string>();
    // A missing number resets the field to NaN; the value the rail had before is not kept.
    out.voltage = getNum(in, "voltage_v", kNaN);
    out.ripple = getNum(in, "ripple_pct", kNaN);
    out.transient = getNum(in, "transient_a", kNaN);
    out.dc = getNum(in, "dc_a", kNaN);
    const auto band = in.find("band_hz");
    // The size is tested before the elements are indexed. Anything but an array of exactly two
    // numbers is ignored without an error, and unlike the numbers above, the band then keeps its
    // earlier limits.
    if (band != in.end() && band->is_array() && band->size() == 2 && (*band)[0].is_number() && (*band)[1].is_number()) {
        out.bandLow = (*band)[0].get<double>();
        out.bandHigh = (*band)[1].get<double>();
    }
    return true;
}

} // namespace HS::Json
