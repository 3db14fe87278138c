// The HS JSON format: conventions, every writer's keys, the readers' errors and round trips.
#include "hs/json/json.h"
#include "hs/revision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>

namespace {

using HS::Json::json;
namespace J = HS::Json;

// In the model NaN marks a number that is not set. Depending on the writer it comes out as null or
// its member is left out, and both forms are checked below.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Comparing text is stricter than comparing json values: 3 and 3.0 are equal as json numbers but
// not as text, and a NaN held in a json number turns into null only when dumped.
std::string text(const json& j) { return J::dump(j); }

// write -> dump -> parse -> read -> write -> dump gives the same text.
template <class T>
void expectRoundTrip(const T& value, T fresh, const std::string& what) {
    // The value goes through text, not straight from one json value to the reader, so that NaN
    // really arrives as null. Only written fields are compared; one that the writer omits can be
    // lost without a failure here.
    const std::string first = text(J::toJson(value));
    std::string error;
    ASSERT_TRUE(J::fromJson(json::parse(first), fresh, &error)) << what << ": " << error << "\n" << first;
    EXPECT_EQ(text(J::toJson(fresh)), first) << what;
}

// Every key of every object in ascending byte order, as dumped.
void expectSorted(const json& j) {
    // Recurses into objects and arrays; other values end the walk. Byte order puts capitals first,
    // so Beta comes before alpha.
    if (j.is_object()) {
        std::string last;
        bool firstKey = true;
        for (const auto& [k, v] : j.items()) {
            if (!firstKey) {
                EXPECT_LT(last, k);
            }
            last = k;
            firstKey = false;
            expectSorted(v);
        }
    } else if (j.is_array()) {
        for (const auto& v : j) expectSorted(v);
    }
}

// Pins what the nlohmann library does where the HS format depends on it, so that a change there
// shows up here and not as a puzzling failure elsewhere.
TEST(HsJsonLibrary, BehavioursRelied) {
    json o;
    o["zeta"] = 1;
    o["alpha"] = 2;
    o["Beta"] = 3;
    EXPECT_EQ(o.dump(), R"({"Beta":3,"alpha":2,"zeta":1})");
    EXPECT_EQ(json(kNaN).dump(), "null");
    EXPECT_EQ(json(kInf).dump(), "null");
    const json j = json::parse(R"({"t": 5, "s": "x", "f": 2.9})");
    // value() falls back to the default only for a missing key. A member that is there with
    // another type throws, so a reader that uses value() has to check the type first.
    EXPECT_THROW((void)j.value("t", std::string()), json::type_error);
    EXPECT_THROW((void)j.value("s", false), json::type_error);
    EXPECT_THROW((void)j.value("s", 0), json::type_error);
    EXPECT_EQ(j["f"].get<int>(), 2);
    EXPECT_EQ(j.value("missing", 7), 7);
    // The byte ff is not valid UTF-8; J::dump replaces it by the character U+FFFD, the three bytes
    // ef bf bd, where the library's default would throw.
    EXPECT_EQ(J::dump(json(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

TEST(HsJson, NumberReadersAndRounding) {
    // u is 2^64 - 1, the largest unsigned 64-bit number, which does not fit a signed one.
    const json w = json::parse(R"({"w": 2, "s": "2", "b": true, "n": null, "u": 18446744073709551615, "t": 35})");
    EXPECT_DOUBLE_EQ(J::getMm(w, "w", -1), 0.002);
    // Anything but a number gives the fallback. It is returned unscaled: -1 stays -1 and does not
    // become -0.001, so fallbacks are given in metres, not millimetres.
    EXPECT_EQ(J::getMm(w, "s", -1), -1);
    EXPECT_EQ(J::getMm(w, "b", -1), -1);
    EXPECT_EQ(J::getMm(w, "n", -1), -1);
    EXPECT_EQ(J::getMm(w, "missing", -1), -1);
    EXPECT_EQ(J::getMm(json::array({1, 2}), "w", -1), -1);
    EXPECT_DOUBLE_EQ(J::getNum(w, "u", 0), 18446744073709551615.0);
    EXPECT_DOUBLE_EQ(J::getPs(w, "t", 0), 3.5e-11);

    HS::LineSpec spec;
    spec.width = 0.1;
    // 1.2345678e-4 m is 0.12345678 mm and is written with six decimals as 0.123457. The times
    // further down keep three: 1.23456 ps becomes 1.235.
    spec.h = 1.2345678e-4;
    spec.thickness = kNaN;
    const json s = J::toJson(spec);
    EXPECT_EQ(s["width_mm"].get<double>(), 100);
    EXPECT_EQ(s["h_mm"].get<double>(), 0.123457);
    EXPECT_EQ(text(s["thickness_mm"]), "null");

    HS::Sim::PointToPoint p;
    p.rise = 1.5e-10;
    p.td = 1.23456e-12;
    const json pj = J::toJson(p);
    EXPECT_EQ(pj["rise_ps"].get<double>(), 150);
    EXPECT_EQ(pj["td_ps"].get<double>(), 1.235);
    EXPECT_EQ(pj.size(), 16u);
}

// One net that is routed and one default net with nothing in it, so that the summary's counts can
// tell routed nets from all nets.
HS::Design sampleDesign() {
    HS::Design d;
    d.name = "board";
    d.stackup = HS::stackupPresets().at(1).stackup;
    HS::ClassRules c;
    c.name = "DDR";
    c.width = 0.0001;
    // The key is the board layer number: 1 is In1.Cu, as 0 is F.Cu and 31 is B.Cu.
    c.perLayerWidth[1] = 0.00009;
    c.z0 = 40;
    // Zero is a real limit and is written. A value of -1, tried in DesignModelWriters, means no
    // limit and drops the member.
    c.maxVias = 0;
    c.frequency = 1234567;
    c.maxSkew = kInf;
    d.classes.push_back(c);
    HS::Net n;
    n.name = "CLK";
    n.className = "DDR";
    HS::Segment seg;
    seg.id = "T1";
    seg.layer = 31;
    seg.x1 = 0.003;
    // The length is stored apart from the end points and is set by hand to match them, 3 mm along
    // x.
    seg.length = 0.003;
    seg.width = 0.0002;
    n.segments.push_back(seg);
    HS::ViaRef v;
    v.id = "V1";
    v.drill = 0.0003;
    n.vias.push_back(v);
    n.toPlaneEdgeMeasured = true;
    // Infinity together with the measured flag is written as the word far, since JSON has no
    // infinity.
    n.toPlaneEdge = kInf;
    d.nets.push_back(n);
    d.nets.push_back(HS::Net{});
    d.defaultRise = 1e-10;
    return d;
}

TEST(HsJson, DesignModelWriters) {
    const HS::Design d = sampleDesign();
    const json net = J::toJson(d.nets[0], true);
    EXPECT_EQ(net["to_plane_edge_mm"], "far");
    EXPECT_EQ(text(net["length_by_layer_mm"]), R"({"B.Cu":3.0})");
    EXPECT_EQ(net["vias_detail"][0]["span"], "F.Cu-B.Cu");
    EXPECT_EQ(text(net["segments"][0]["to_mm"]), "[3.0,0.0]");
    EXPECT_FALSE(J::toJson(d.nets[0], false).contains("segments"));
    EXPECT_EQ(text(J::toJson(d.nets[1], false)["length_by_layer_mm"]), "{}");

    const json cls = J::toJson(d.classes[0]);
    EXPECT_EQ(text(cls["per_layer"]), R"({"In1.Cu":{"width_mm":0.09}})");
    EXPECT_EQ(cls["max_vias"], 0);
    EXPECT_EQ(cls["frequency_mhz"].get<double>(), 1.235);
    EXPECT_EQ(text(cls["max_skew_mm"]), "null");
    HS::ClassRules none;
    none.maxVias = -1;
    EXPECT_FALSE(J::toJson(none).contains("max_vias"));

    const json sum = J::summary(d);
    EXPECT_EQ(sum["schema"], "brevant.hs/1");
    EXPECT_EQ(sum["routed"], 1);
    EXPECT_EQ(sum["high_speed_nets"], 2);
    EXPECT_EQ(sum["revision"], HS::revisionOf(d));
    EXPECT_EQ(sum["emc_limit"], "");
    EXPECT_EQ(sum["default_rise_ps"].get<double>(), 100);
    expectSorted(sum);
    expectSorted(J::toJson(d.stackup));
    expectSorted(net);

    // A default design has no layers or nets and still has to give a summary, without a rise time
    // as none is set.
    const HS::Design empty;
    const json e = J::summary(empty);
    EXPECT_EQ(e["routed"], 0);
    EXPECT_EQ(e["copper_layers"], 0);
    EXPECT_FALSE(e.contains("default_rise_ps"));

    HS::Rail rail;
    EXPECT_TRUE(J::fromJson(json::parse(R"({"net": "3V3"})"), rail, nullptr));
    EXPECT_EQ(text(J::toJson(rail)["voltage_v"]), "null");

    // The view of layer 0 is compared with the struct, not with a fixed answer. An unsupported
    // view, as layer 17 gives, states why and leaves out h_mm.
    const HS::LayerView view = HS::viewOf(d.stackup, 0);
    const json vj = J::toJson(view);
    EXPECT_EQ(vj["supported"], view.supported);
    expectSorted(vj);
    const json unsupported = J::toJson(HS::viewOf(d.stackup, 17));
    EXPECT_FALSE(unsupported["supported"].get<bool>());
    EXPECT_TRUE(unsupported.contains("why"));
    EXPECT_FALSE(unsupported.contains("h_mm"));
}

TEST(HsJson, StackupRoundTripKeepsRevision) {
    for (const HS::StackupPreset& preset : HS::stackupPresets()) {
        expectRoundTrip(preset.stackup, HS::Stackup{}, preset.id);
        // d holds nothing but the stack-up, so the revisions can differ only through it. back
        // starts as a copy and then gets the stack-up that went through text.
        HS::Design d;
        d.stackup = preset.stackup;
        HS::Design back = d;
        ASSERT_TRUE(J::fromJson(json::parse(text(J::toJson(d.stackup))), back.stackup, nullptr));
        EXPECT_EQ(HS::revisionOf(back), HS::revisionOf(d)) << preset.id;
        // Copper layers lose material, er and tan_d; the others their board layer and plane.
        for (std::size_t i = 0; i < d.stackup.layers.size(); ++i) {
            const HS::StackLayer& l = back.stackup.layers[i];
            if (l.kind == HS::StackLayer::Kind::Copper) {
                EXPECT_EQ(l.material, "");
                EXPECT_EQ(l.er, 4.3);
            } else {
                EXPECT_EQ(l.boardLayer, -1);
                EXPECT_FALSE(l.plane);
            }
        }
    }
    // Kinds are matched by exact case: "Copper" is not copper and reads as a dielectric. No
    // board_layer is given, and the copper layer B.Cu gets 31 all the same.
    HS::Stackup s;
    ASSERT_TRUE(J::fromJson(json::parse(R"({"layers": [{"kind": "copper", "name": "F.Cu", "thickness_mm": 0.035},
        {"kind": "Copper", "name": "core", "thickness_mm": 1.5}, {"kind": "copper", "name": "B.Cu", "thickness_mm": 0.035}]})"),
                            s, nullptr));
    EXPECT_EQ(s.layers[2].boardLayer, 31);
    EXPECT_EQ(s.layers[1].kind, HS::StackLayer::Kind::Dielectric);
    EXPECT_EQ(s.source, "json");
    // A refused stack-up leaves the target as it was.
    const std::string before = text(J::toJson(s));
    std::string error;
    EXPECT_FALSE(J::fromJson(json::parse(R"({"layers": []})"), s, &error));
    // An empty layers array passes the shape check and is refused with the text of the model's own
    // validate().
    EXPECT_EQ(error, HS::Stackup{}.validate());
    EXPECT_EQ(text(J::toJson(s)), before);
}

// One constraint for each type, made by the reader itself, then three with units that are chosen
// on purpose. everyOp takes element 3 of this list, so the types have to stay in front.
std::vector<HS::Constraint> everyConstraint() {
    std::vector<HS::Constraint> out;
    for (HS::ConstraintType t : HS::allConstraintTypes()) {
        const std::string id = HS::constraintTypeId(t);
        json in{{"type", id}, {"target", 1.25}, {"max", 2.5}, {"scope", "net:CLK"}, {"note", "n"}, {"freq_hz", 1e9},
                {"applies_to", "tx"}, {"basis", "spec"}, {"state", "accepted"}};
        HS::Constraint c;
        EXPECT_TRUE(J::fromJson(in, c, nullptr)) << id;
        out.push_back(c);
    }
    HS::Constraint c;
    EXPECT_TRUE(J::fromJson(json::parse(R"({"type": "spacing", "unit": "xW", "min": 3})"), c, nullptr));
    out.push_back(c);
    // c is reused: the min of 3 read for the spacing stays while type, unit and max change. Units
    // here are those of the model, seconds and metres.
    c.type = HS::ConstraintType::Skew;
    c.unit = "s";
    c.max = 5e-12;
    c.id = "skew-time";
    out.push_back(c);
    c.type = HS::ConstraintType::Delay;
    c.unit = "m";
    c.max = 0.05;
    out.push_back(c);
    return out;
}

TEST(HsJson, ConstraintsReadWrite) {
    for (const HS::Constraint& c : everyConstraint()) {
        HS::Constraint fresh;
        expectRoundTrip(c, fresh, c.id);
        expectSorted(J::toJson(c));
    }
    HS::Constraint c;
    // A target with a tolerance gives both limits: 50 with 10 percent reads as 45 to 55. The
    // expected values are written as products because the comparison is exact and 50 * 1.1 is not
    // quite 55 in a double.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"type": "z0", "target": 50, "tolerance_pct": 10})"), c, nullptr));
    EXPECT_EQ(c.scope.kind, HS::ScopeKind::Board);
    EXPECT_EQ(c.unit, "ohm");
    EXPECT_EQ(c.min, 50 * (1 - 0.1));
    EXPECT_EQ(c.max, 50 * (1 + 0.1));
    EXPECT_TRUE(c.hard);
    EXPECT_EQ(c.source, "user");
    EXPECT_EQ(c.state, HS::Constraint::State::Proposed);
    EXPECT_EQ(c.precedence, HS::defaultPrecedence(HS::ScopeKind::Board));
    EXPECT_EQ(c.freq, 0);
    EXPECT_EQ(c.id, "z0@board");

    // unit and value are what the model holds after reading, in SI units where the quantity has
    // one; written is the member as it comes out again in the unit of the file.
    struct Case { const char* in; const char* unit; double value; const char* key; const char* written; };
    // Without a unit a delay is in ns, a coupling capacitor in nF and a length in mm. Skew and
    // delay take a time or a length, so ns gives seconds and mm gives metres. A unit that does not
    // fit is passed over: z0 in mil stays ohm, and parsec or the number 5 falls back to mm.
    const Case cases[] = {
        {R"({"type": "length", "max": 25})", "m", 0.025, "max", "25.0"},
        {R"({"type": "delay", "max": 1.5})", "s", 1.5e-9, "max", "1.5"},
        {R"({"type": "ac_coupling", "min": 75})", "F", 75e-9, "min", "75.0"},
        {R"({"type": "insertion_loss", "max": 6.5})", "dB", 6.5, "max", "6.5"},
        {R"({"type": "spacing", "unit": "xW", "min": 3})", "xW", 3, "min", "3.0"},
        {R"({"type": "z0", "unit": "mil", "min": 3})", "ohm", 3, "min", "3.0"},
        {R"({"type": "skew", "unit": "ns", "max": 0.005})", "s", 5e-12, "max", "0.005"},
        {R"({"type": "skew", "unit": "mm", "max": 2})", "m", 0.002, "max", "2.0"},
        {R"({"type": "length_match", "unit": "parsec", "max": 2})", "m", 0.002, "max", "2.0"},
        {R"({"type": "delay", "unit": "mm", "max": 30})", "m", 0.03, "max", "30.0"},
        {R"({"type": "skew", "unit": 5, "max": 2})", "m", 0.002, "max", "2.0"},
    };
    for (const Case& k : cases) {
        HS::Constraint r;
        ASSERT_TRUE(J::fromJson(json::parse(k.in), r, nullptr)) << k.in;
        EXPECT_EQ(r.unit, k.unit) << k.in;
        EXPECT_DOUBLE_EQ(std::string(k.key) == "max" ? r.max : r.min, k.value) << k.in;
        EXPECT_EQ(text(J::toJson(r)[k.key]), k.written) << k.in;
    }
    HS::Constraint t;
    // A tolerance without a target has nothing to apply to, so both limits stay unset. State names
    // are matched by case, so "Accepted" falls back to proposed.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"type": "z0", "tolerance_pct": 10, "state": "Accepted"})"), t, nullptr));
    EXPECT_TRUE(std::isnan(t.min) && std::isnan(t.max));
    EXPECT_EQ(t.state, HS::Constraint::State::Proposed);
    EXPECT_EQ(text(J::toJson(t)["target"]), "null");
    // The family never comes from JSON.
    t.family = "compliance:u1";
    // The constraint is written out before the reader touches it, so t can be both source and
    // target. The old family is gone afterwards: the reader does not keep what the target held
    // there.
    ASSERT_TRUE(J::fromJson(J::toJson(t), t, nullptr));
    EXPECT_EQ(t.family, "");
}

TEST(HsJson, CheckResultsAndRuns) {
    HS::CheckRun run;
    run.engineVersion = "bv-hs 0.1.0";
    HS::CheckResult r;
    r.status = HS::Status::Pass;
    r.uncertainty = 0.05;
    // The model allows a name twice, the written object does not; the later value wins, here 2.
    r.inputParameters = {{"w", "1"}, {"w", "2"}};
    // Two plain copies are stored before r is changed, so the later location and status apply to
    // the third result alone.
    run.results = {r, r};
    r.status = HS::Status::NotRun;
    r.located = true;
    r.layer = 31;
    run.results.push_back(r);
    const json j = J::toJson(run);
    EXPECT_EQ(text(j["counts"]), R"({"NOT RUN":1,"PASS":2})");
    EXPECT_EQ(j["schema"], "brevant.hs/1");
    EXPECT_FALSE(j["results"][0].contains("location"));
    EXPECT_EQ(j["results"][2]["location"]["layer"], "B.Cu");
    EXPECT_EQ(j["results"][0]["input_parameters"]["w"], "2");
    EXPECT_EQ(j["results"][0]["uncertainty_pct"].get<double>(), 5);
    EXPECT_FALSE(j["results"][0].contains("schema"));
    expectSorted(j);
    EXPECT_EQ(text(J::toJson(HS::CheckRun{})["counts"]), "{}");
}

TEST(HsJson, LinesAndSimulator) {
    HS::LineSpec spec;
    spec.structure = HS::Structure::CoupledStripline;
    spec.width = 0.00012;
    spec.gap = 0.00015;
    spec.h = 0.0002;
    spec.h2 = 0.00021;
    spec.er = 4.35678;
    spec.er2 = 3.9;
    spec.mask = 0.00002;
    // Rounded output still survives the round trip: er 4.35678 is written as 4.3568, and that
    // number is written the same way the second time.
    expectRoundTrip(spec, HS::LineSpec{}, "coupled stripline");
    EXPECT_EQ(J::toJson(spec)["er"].get<double>(), 4.3568);
    HS::LineSpec plain;
    plain.width = 0.0002;
    plain.h = 0.0001;
    expectRoundTrip(plain, HS::LineSpec{}, "microstrip");

    // zdiff decides whether the result is for a pair. While it is NaN the pair members are left
    // out; once it is set, one that is missing is written as null, as zeven_ohm shows.
    HS::LineResult r;
    r.z0.value = 50.1234;
    r.z0.uncertainty = 0.05;
    r.z0.method = "closed";
    r.eps_eff.value = 3.12345;
    r.zdiff.value = kNaN;
    const json full = J::toJson(r), small = J::compact(r);
    for (const char* k : {"zdiff", "zcomm", "zodd", "zeven", "eps_eff_odd", "eps_eff_even"}) {
        EXPECT_FALSE(full.contains(k)) << k;
        EXPECT_FALSE(small.contains(k)) << k;
    }
    EXPECT_EQ(text(full["delay_ps_per_mm"]), "null");
    EXPECT_EQ(full["z0"]["uncertainty_pct"].get<double>(), 5);
    EXPECT_FALSE(full["z0"].contains("domain_note"));
    EXPECT_EQ(small["z0_ohm"].get<double>(), 50.12);
    EXPECT_EQ(small["eps_eff"].get<double>(), 3.123);
    EXPECT_EQ(small["method"], "closed");
    EXPECT_FALSE(small.contains("l_nh_per_mm"));
    // With a pair the compact method is taken from zdiff, "pair", and no longer from z0, "closed".
    r.zdiff.value = 100.005;
    r.zdiff.method = "pair";
    r.zodd.value = 50;
    r.eps_eff_odd.value = kNaN;
    // Delay is in seconds per metre; times 1e9 gives ps per mm, so 6.671e-9 becomes 6.671.
    r.delay = 6.671e-9;
    const json pair = J::compact(r);
    EXPECT_EQ(pair["method"], "pair");
    EXPECT_EQ(text(pair["zeven_ohm"]), "null");
    EXPECT_EQ(text(pair["eps_eff_odd"]), "null");
    EXPECT_EQ(pair["delay_ps_per_mm"].get<double>(), 6.671);
    EXPECT_TRUE(J::toJson(r).contains("zcomm"));

    HS::Sim::PointToPoint p;
    p.termination = HS::Sim::Termination::Thevenin;
    p.l_driver = 1.5e-9;
    p.stub_td = 5e-11;
    expectRoundTrip(p, HS::Sim::PointToPoint{}, "point to point");
    HS::Sim::PointToPoint q;
    q.r_driver = 0;
    ASSERT_TRUE(J::fromJson(json::parse(R"({"z0_ohm": 50, "td_ps": 500, "rise_ps": 100})"), q, nullptr));
    EXPECT_DOUBLE_EQ(q.td, 5e-10);
    EXPECT_DOUBLE_EQ(q.rise, 1e-10);
    // The upper limits are open: 999.9 ohm passes and 1000 does not, and 1000000 ps, which is 1
    // us, is refused as well.
    EXPECT_TRUE(J::fromJson(json::parse(R"({"z0_ohm": 999.9})"), q, nullptr));
    EXPECT_FALSE(J::fromJson(json::parse(R"({"z0_ohm": 1000})"), q, nullptr));
    q.z0 = 50;
    EXPECT_FALSE(J::fromJson(json::parse(R"({"td_ps": 1000000})"), q, nullptr));

    HS::Sim::Metrics m;
    // Metrics that are not ok write that flag and no numbers. Once ok is set the flag itself goes,
    // and a time that is unset, such as settle_ps, is null.
    EXPECT_EQ(text(J::toJson(m)), R"({"ok":false})");
    m.ok = true;
    m.final_v = 3.299996;
    m.overshoot_pct = 12.34;
    m.t50 = 1.5e-9;
    const json mj = J::toJson(m);
    EXPECT_FALSE(mj.contains("ok"));
    EXPECT_EQ(text(mj["settle_ps"]), "null");
    EXPECT_EQ(mj["final_v"].get<double>(), 3.3);
    EXPECT_EQ(mj["overshoot_pct"].get<double>(), 12.3);
    EXPECT_EQ(mj["t50_ps"].get<double>(), 1500);
}

TEST(HsJson, ComplianceSummary) {
    // The default summary has no interface, profile or variant, and the members that depend on
    // them are left out instead of being null.
    HS::Protocols::Summary s;
    HS::Protocols::Row row;
    row.requirement.type = HS::ConstraintType::Zdiff;
    row.requirement.source = "spec 7.1";
    row.constraint.unit = "ohm";
    row.constraint.max = 100;
    // A row that does not apply shows N/A, and with no other row the overall status is NOT RUN.
    row.applicable = false;
    s.rows.push_back(row);
    json j = J::toJson(s);
    for (const char* k : {"interface", "profile", "name", "not_covered", "variant"}) EXPECT_FALSE(j.contains(k)) << k;
    EXPECT_EQ(j["rows"][0]["status"], "N/A");
    EXPECT_EQ(text(j["rows"][0]["result_ids"]), "[]");
    EXPECT_EQ(j["rows"][0]["requirement"], HS::constraintTypeName(HS::ConstraintType::Zdiff) + " " + row.constraint.window());
    EXPECT_EQ(j["scope"], HS::Protocols::scopeNote());
    EXPECT_EQ(j["overall"], "NOT RUN");

    HS::Interface iface;
    iface.id = "u1";
    HS::Protocols::Profile profile;
    profile.id = "usb2-hs";
    profile.name = "USB 2.0 High-Speed";
    profile.not_covered = {"eye"};
    HS::Protocols::Variant variant{"device", "Device (function)", ""};
    HS::CheckResult result;
    result.id = "zdiff@interface:u1|pair:DP / DN";
    // The summary keeps plain pointers to these locals and to result, so they have to stay alive
    // until toJson has run.
    s.interface = &iface;
    s.profile = &profile;
    s.variant = &variant;
    s.rows[0].applicable = true;
    s.rows[0].status = HS::Status::Fail;
    s.rows[0].results = {&result};
    j = J::toJson(s);
    EXPECT_EQ(j["interface"], "u1");
    EXPECT_EQ(j["name"], "USB 2.0 High-Speed");
    EXPECT_EQ(j["variant"], "Device (function)");
    EXPECT_EQ(j["rows"][0]["status"], "FAIL");
    EXPECT_EQ(j["rows"][0]["result_ids"][0], result.id);
    expectSorted(j);
}

// Sixteen ops, one for each name in the op list that ReaderErrors expects. A layer of -1 means
// none and NaN means no value.
std::vector<HS::PatchOp> everyOp() {
    using K = HS::PatchOp::Kind;
    std::vector<HS::PatchOp> ops = {
        HS::PatchOp::make(K::SetClassWidth, "DDR", 1, "", 0.0001, ""),
        HS::PatchOp::make(K::SetClassGap, "DDR", -1, "", 0.00015, ""),
        HS::PatchOp::make(K::SetClassRule, "DDR", -1, "rise_time", 5e-11, ""),
        HS::PatchOp::make(K::AssignNetClass, "CLK", -1, "", kNaN, "DDR"),
        HS::PatchOp::make(K::AddPair, "DP", -1, "", kNaN, "DN"),
        HS::PatchOp::make(K::AddGroup, "byte0", -1, "time", 2e-11, "D0,D1"),
        HS::PatchOp::make(K::SetTrackWidth, "CLK", 31, "", 0.00012, ""),
        HS::PatchOp::make(K::TuneLength, "CLK", -1, "", 0.002, ""),
        HS::PatchOp::make(K::SetStackupLayer, "core", -1, "thickness", 0.0012, ""),
        HS::PatchOp::make(K::AddConstraint, "", -1, "", kNaN, ""),
        HS::PatchOp::make(K::SetConstraintState, "z0@board", -1, "", kNaN, "accepted"),
        HS::PatchOp::make(K::SetInterface, "", -1, "", kNaN, ""),
        HS::PatchOp::make(K::RemoveInterface, "u1", -1, "", kNaN, ""),
        HS::PatchOp::make(K::SetRail, "", -1, "", kNaN, ""),
        HS::PatchOp::make(K::SetEmcLimit, "", -1, "", 6, "cispr32-b"),
        HS::PatchOp::make(K::SetFabTolerance, "", -1, "width_pct", 10, ""),
    };
    // Positions in the list above: 9 is AddConstraint, 11 SetInterface and 13 SetRail. An op put
    // in before them shifts these numbers.
    ops[9].constraint = everyConstraint()[3];
    ops[11].interface.id = "u1";
    ops[11].interface.profile = "usb2-hs";
    ops[11].interface.pairs = {"DP / DN"};
    ops[11].interface.roles = {{"DP", "data"}};
    ops[11].target = "u1";
    ops[13].rail.net = "VDD";
    ops[13].rail.voltage = 1.2;
    // The target repeats the net, since the reader sets it from the embedded rail;
    // PatchOpsAndPatches checks that.
    ops[13].target = "VDD";
    return ops;
}

TEST(HsJson, PatchOpsAndPatches) {
    for (const HS::PatchOp& op : everyOp()) {
        expectRoundTrip(op, HS::PatchOp{}, HS::opKindId(op.op));
        EXPECT_EQ(J::toJson(op)["describe"], op.describe());
    }
    HS::PatchOp op;
    // The layer may be given by name; In1.Cu becomes 1 and is written as the name again.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"op": "set_class_width", "target": "DDR", "value_mm": 0.1, "layer": "In1.Cu"})"),
                            op, nullptr));
    EXPECT_EQ(op.layer, 1);
    EXPECT_DOUBLE_EQ(op.value, 0.0001);
    json j = J::toJson(op);
    EXPECT_EQ(j["layer"], "In1.Cu");
    EXPECT_EQ(j["value_mm"].get<double>(), 0.1);

    struct Case { const char* in; const char* key; const char* written; };
    // The op and its field choose the member the value is written to: rise_time gives ps, z0 a
    // bare number, max_stub mm. A bare value for a length counts as metres, so tuning by 5 comes
    // out as 5000 mm. Layer 40 is accepted though it has no name and is written as "?", and an
    // empty layer text is no error.
    const Case cases[] = {
        {R"({"op": "set_class_rule", "field": "rise_time", "value_ps": 50})", "value_ps", "50.0"},
        {R"({"op": "set_class_rule", "field": "z0", "value": 50})", "value", "50.0"},
        {R"({"op": "set_class_rule", "field": "max_stub", "value_mm": 1})", "value_mm", "1.0"},
        {R"({"op": "add_group", "field": "time", "value_ps": 20})", "value_ps", "20.0"},
        {R"({"op": "add_group", "field": "length", "value_mm": 2})", "value_mm", "2.0"},
        {R"({"op": "tune_length", "value": 5})", "value_mm", "5000.0"},
        {R"({"op": "set_stackup_layer", "field": "er", "value": 4.1})", "value", "4.1"},
        {R"({"op": "set_track_width", "layer": 40})", "layer", "\"?\""},
        {R"({"op": "set_track_width", "layer": ""})", "op", "\"set_track_width\""},
    };
    for (const Case& k : cases) {
        HS::PatchOp r;
        ASSERT_TRUE(J::fromJson(json::parse(k.in), r, nullptr)) << k.in;
        EXPECT_EQ(text(J::toJson(r)[k.key]), k.written) << k.in;
    }
    HS::PatchOp rail;
    ASSERT_TRUE(J::fromJson(json::parse(R"({"op": "set_rail", "rail": {"net": "VDD"}})"), rail, nullptr));
    EXPECT_EQ(rail.target, "VDD");
    // With NaN for the value none of the three value members is written.
    HS::PatchOp none = HS::PatchOp::make(HS::PatchOp::Kind::SetEmcLimit, "", -1, "", kNaN, "b");
    j = J::toJson(none);
    EXPECT_FALSE(j.contains("value") || j.contains("value_mm") || j.contains("value_ps"));

    HS::Patch patch;
    patch.ops = everyOp();
    // Without a candidate revision, a diff or an approval these members are left out, not written
    // empty, so that "no result yet" differs from "no problems". Later new_problems is written
    // even when it is 0.
    j = J::toJson(patch);
    for (const char* k : {"candidate_revision", "new_problems", "cleared", "improved", "diff", "errors", "approved_by"})
        EXPECT_FALSE(j.contains(k)) << k;
    EXPECT_EQ(text(j["affected"]), "[]");
    EXPECT_EQ(j["state"], "proposed");
    patch.candidate_revision = "r-000000000001";
    // The order is result, title, status before and after, then value before and after. Each pair
    // has one type, so swapped entries would compile and only the text below would show it.
    patch.diff.push_back({"z0@board|net:CLK", "Z0", HS::Status::Fail, HS::Status::Pass, "60 ohm", "50 ohm"});
    patch.approved_by = "ann";
    patch.approved_at_ms = 1700000000000;
    j = J::toJson(patch);
    EXPECT_EQ(text(j["diff"][0]),
              R"({"after":"PASS","before":"FAIL","result":"z0@board|net:CLK","title":"Z0","value_after":"50 ohm","value_before":"60 ohm"})");
    EXPECT_EQ(j["new_problems"], 0);
    EXPECT_EQ(j["approved_at_ms"], 1700000000000);
    EXPECT_FALSE(j.contains("schema"));
    expectSorted(j);
}

TEST(HsJson, GateWriters) {
    HS::Gate::Intent i;
    // Intents write time in ps, where constraints use ns: 5e-11 s becomes 50. An unset limit is
    // left out, where a constraint's unset target is null.
    i.unit = "s";
    i.target = 5e-11;
    i.nets = {"CLK"};
    json j = J::toJson(i);
    EXPECT_EQ(j["unit"], "ps");
    EXPECT_EQ(j["target"].get<double>(), 50);
    EXPECT_FALSE(j.contains("min"));
    EXPECT_EQ(j["basis"], "Design rule");
    i.unit = "m";
    i.target = kNaN;
    i.min = 0.0254;
    // The gap of 0 is left out. A text in the last field replaces the numbers: the second layer
    // writes cannot and no width or impedance.
    i.layers.push_back({0, 0.00011, 0, 50.04, ""});
    i.layers.push_back({31, 0, 0, 0, "too thin"});
    j = J::toJson(i);
    EXPECT_FALSE(j.contains("target"));
    EXPECT_EQ(j["min"].get<double>(), 25.4);
    EXPECT_EQ(text(j["layers"]), R"([{"gives_ohm":50.0,"layer":"F.Cu","width_mm":0.11},{"cannot":"too thin","layer":"B.Cu"}])");
    i.kind = HS::Gate::IntentKind::Loss;
    // For a loss intent the same number is a length in metres, not an impedance, so it is written
    // as 50040 mm under another name.
    EXPECT_EQ(J::toJson(i)["layers"][0]["budget_length_mm"].get<double>(), 50.04 * 1000);

    HS::Gate::Intents list;
    list.intents = {i};
    j = J::toJson(list);
    EXPECT_EQ(j["schema"], "brevant.hs/1");
    EXPECT_FALSE(j["intents"][0].contains("schema"));
    EXPECT_EQ(text(j["notes"]), "[]");

    HS::Gate::Finding f;
    // Levels 2 and 3 are blockers, 1 is a warning, 0 and -1 are notes. Only the first element
    // names the pair type; the others take it from there.
    for (auto [level, severity] : {std::pair{3, "blocker"}, {2, "blocker"}, {1, "warning"}, {0, "note"}, {-1, "note"}}) {
        f.level = level;
        EXPECT_EQ(J::toJson(f)["severity"], severity) << level;
    }
    EXPECT_FALSE(J::toJson(f).contains("patch_ops"));
    f.patch_ops = {everyOp()[0]};
    HS::Gate::Delta d;
    d.findings = {f};
    j = J::toJson(d);
    EXPECT_EQ(j["schema"], "brevant.hs/1");
    EXPECT_FALSE(j.contains("since"));
    EXPECT_EQ(j["findings"][0]["patch_ops"][0]["op"], "set_class_width");
    EXPECT_EQ(text(j["changed"]), "[]");
    expectSorted(j);
}

TEST(HsJson, GateEditReader) {
    HS::Gate::Edit e;
    // Ends that lie 3 mm and 4 mm apart in x and y give a length of 5 mm, computed by the reader.
    // Without a layer the track goes on 0, which is F.Cu.
    ASSERT_TRUE(J::fromJson(
        json::parse(R"({"add": [{"net": "CLK", "x0_mm": 0, "y0_mm": 0, "x1_mm": 3, "y1_mm": 4, "width_mm": 0.2}]})"), e, nullptr));
    ASSERT_EQ(e.add.size(), 1u);
    EXPECT_EQ(e.add[0].layer, 0);
    EXPECT_DOUBLE_EQ(e.add[0].length, 0.005);
    EXPECT_DOUBLE_EQ(e.add[0].width, 0.0002);
    // An edit that already held a track accepts {}.
    EXPECT_TRUE(J::fromJson(json::object(), e, nullptr));

    struct Case { const char* in; int layer; };
    // A whole number may come as 2.0. A value that is neither number nor text, such as true or
    // null, counts as no layer and gives 0.
    const Case layers[] = {{R"({"layer": 2.0})", 2}, {R"({"layer": 31})", 31}, {R"({"layer": "B.Cu"})", 31},
                           {R"({"layer": true})", 0}, {R"({"layer": null})", 0}};
    for (const Case& k : layers) {
        json track = json::parse(k.in);
        // The coordinates are required, so they are added to let the layer decide the outcome.
        // Both ends fall on the same point, which the reader accepts.
        for (const char* c : {"x0_mm", "y0_mm", "x1_mm", "y1_mm"}) track[c] = 1;
        HS::Gate::Edit t;
        ASSERT_TRUE(J::fromJson(json{{"add", json::array({track})}}, t, nullptr)) << k.in;
        EXPECT_EQ(t.add[0].layer, k.layer) << k.in;
    }
    HS::Gate::Edit v;
    // A via without layers runs from 0 to 31, with a 0.3 mm drill and a 0.6 mm diameter. The 7 in
    // the remove list is skipped, not refused.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"vias": [{"x_mm": 1, "y_mm": 2}], "remove": ["T1", 7]})"), v, nullptr));
    EXPECT_EQ(v.vias[0].from, 0);
    EXPECT_EQ(v.vias[0].to, 31);
    EXPECT_DOUBLE_EQ(v.vias[0].drill, 0.0003);
    EXPECT_DOUBLE_EQ(v.vias[0].diameter, 0.0006);
    EXPECT_EQ(v.remove, std::vector<std::string>{"T1"});
    // The tracks before the failing element stay appended.
    HS::Gate::Edit partial;
    EXPECT_FALSE(J::fromJson(json::parse(R"({"add": [{"x0_mm": 0, "y0_mm": 0, "x1_mm": 1, "y1_mm": 1}, {"x0_mm": 0}]})"),
                             partial, nullptr));
    EXPECT_EQ(partial.add.size(), 1u);
}

// Every reader's error texts, with and without an error pointer.
TEST(HsJson, ReaderErrors) {
    using Reader = std::function<bool(const json&, std::string*, std::string&)>;
    // Wraps readers of different types in one signature. fresh is copied on each call, so no case
    // sees what another left, and after receives the state of the target even when the read fails.
    auto reader = [](auto fresh, auto state) -> Reader {
        return [fresh, state](const json& in, std::string* error, std::string& after) {
            auto target = fresh;
            const bool ok = J::fromJson(in, target, error);
            after = state(target);
            return ok;
        };
    };
    auto written = [](const auto& v) { return text(J::toJson(v)); };
    const Reader stackup = reader(HS::Stackup{}, written), iface = reader(HS::Interface{}, written),
                 rail = reader(HS::Rail{}, written), constraint = reader(HS::Constraint{}, written),
                 line = reader(HS::LineSpec{}, written), p2p = reader(HS::Sim::PointToPoint{}, written),
                 op = reader(HS::PatchOp{}, written),
                 edit = reader(HS::Gate::Edit{}, [](const HS::Gate::Edit& e) {
                     // An edit is summed up by its counts of tracks and vias, so for it only these
                     // sizes are compared.
                     return std::to_string(e.add.size()) + "/" + std::to_string(e.vias.size());
                 });
    const std::string ops = "set_class_width, set_class_gap, set_class_rule, assign_net_class, add_pair, add_group, "
                            "set_track_width, tune_length, set_stackup_layer, add_constraint, set_constraint_state, "
                            "set_interface, remove_interface, set_rail, set_emc_limit, set_fab_tolerance";
    // With valid coordinates in place, the layer is the one thing wrong in the cases that use
    // this.
    const std::string xy = R"("x0_mm": 0, "y0_mm": 0, "x1_mm": 1, "y1_mm": 1)";
    struct Case { const Reader* read; std::string in; std::string error; };
    // Names are matched by exact case, so Stripline, Series and SET_RAIL are refused. An edit
    // refuses layer 32 and is stricter than an op, which takes 40. An edit with only a reason and
    // an id that is no text counts as empty.
    const Case cases[] = {
        {&stackup, "[]", "a stack-up needs a 'layers' array"},
        {&stackup, R"({"layers": {}})", "a stack-up needs a 'layers' array"},
        {&stackup, "{}", "a stack-up needs a 'layers' array"},
        {&iface, "5", "expected an object"},
        {&iface, R"({"id": "u1", "profile": ""})", "an interface needs an id and a profile"},
        {&rail, R"({"net": 5})", "a rail needs a net"},
        {&rail, "[]", "a rail needs a net"},
        {&constraint, "null", "expected an object"},
        {&constraint, "{}",
         "type must be one of z0, zdiff, skew, length_match, length, vias, stub, coupling, return_path, critical_length, "
         "delay, crosstalk, spacing, insertion_loss, plane_edge, return_via, emission, ac_coupling, pdn_impedance, "
         "current_capacity, decoupling"},
        {&constraint, R"({"type": "z0", "scope": "chip:U1"})",
         "scope must be board, class:NAME, group:NAME, pair:P / N, net:NAME, interface:ID or rail:NET"},
        {&constraint, R"({"type": "spacing", "unit": "mil"})", "unit must be mm, xW, xS or xH"},
        {&line, "[]", "expected an object"},
        {&line, R"({"structure": "Stripline"})",
         "structure must be one of microstrip, embedded_microstrip, stripline, coupled_microstrip, coupled_stripline, cpwg"},
        {&line, R"({"structure": 2})",
         "structure must be one of microstrip, embedded_microstrip, stripline, coupled_microstrip, coupled_stripline, cpwg"},
        {&line, R"({"structure": "stripline", "width_mm": 0.1, "h_mm": 0.2, "er": 4.2})", "stripline needs a plane above (h2 > 0)"},
        {&line, R"({"width_mm": 1500, "h_mm": 0.1})", "dimensions look like millimetres given as metres"},
        {&p2p, "1", "expected an object"},
        {&p2p, R"({"termination": "Series"})", "termination must be none, series, parallel, parallel_vtt, thevenin or ac"},
        {&p2p, R"({"termination": 1})", "termination must be none, series, parallel, parallel_vtt, thevenin or ac"},
        {&p2p, R"({"z0_ohm": 0})", "z0 0-1000 ohm, td 0-1 us, rise 0-1 us and a non-negative driver resistance are required"},
        {&p2p, R"({"r_driver_ohm": -1})", "z0 0-1000 ohm, td 0-1 us, rise 0-1 us and a non-negative driver resistance are required"},
        {&op, "[]", "each op must be an object"},
        {&op, R"({"op": "SET_RAIL"})", "unknown op 'SET_RAIL' (" + ops + ")"},
        {&op, "{}", "unknown op '' (" + ops + ")"},
        {&op, R"({"op": "set_track_width", "layer": "X"})", "unknown layer \"X\""},
        {&op, R"({"op": "set_track_width", "layer": 2.5})", "unknown layer 2.5"},
        {&op, R"({"op": "set_track_width", "layer": -3})", "unknown layer -3"},
        {&op, R"({"op": "add_constraint"})", "add_constraint needs a 'constraint'"},
        {&op, R"({"op": "add_constraint", "constraint": {"type": "z1"}})", "type must be one of z0, zdiff, skew, length_match, length, vias, stub, coupling, return_path, critical_length, delay, crosstalk, spacing, insertion_loss, plane_edge, return_via, emission, ac_coupling, pdn_impedance, current_capacity, decoupling"},
        {&op, R"({"op": "set_interface"})", "set_interface needs an 'interface' {id, profile, name, pairs, nets}"},
        {&op, R"({"op": "set_interface", "interface": {"id": "u1"}})", "an interface needs an id and a profile"},
        {&op, R"({"op": "set_rail"})", "set_rail needs a 'rail' {net, voltage_v, ripple_pct, transient_a, dc_a}"},
        {&edit, "[]", "an edit is an object {add, vias, remove}"},
        {&edit, R"({"add": {}})", "'add' is a list of tracks"},
        {&edit, R"({"add": [{"x0_mm": 0, "y0_mm": 0, "x1_mm": 1}]})", "a track needs x0_mm, y0_mm, x1_mm, y1_mm"},
        {&edit, R"({"add": [{"layer": "X", )" + xy + "}]}", "unknown layer \"X\""},
        {&edit, R"({"add": [{"layer": 2.5, )" + xy + "}]}", "unknown layer 2.5"},
        {&edit, R"({"add": [{"layer": 32, )" + xy + "}]}", "unknown layer 32"},
        {&edit, R"({"add": [{"layer": 1e300, )" + xy + "}]}", "unknown layer 1e+300"},
        {&edit, R"({"vias": 1})", "'vias' is a list"},
        {&edit, R"({"vias": [{"x_mm": 1}]})", "a via needs x_mm and y_mm"},
        {&edit, R"({"vias": [{"x_mm": 1, "y_mm": 1, "to": "Top2"}]})", "unknown via layer"},
        {&edit, R"({"vias": [{"x_mm": 1, "y_mm": 1, "from": 3.5}]})", "unknown via layer"},
        {&edit, R"({"vias": [{"x_mm": 1, "y_mm": 1, "to": 99}]})", "unknown via layer"},
        {&edit, R"({"remove": "T1"})", "'remove' is a list of ids"},
        {&edit, "{}", "the edit adds and removes nothing"},
        {&edit, R"({"why": "tidy", "remove": [1]})", "the edit adds and removes nothing"},
    };
    for (const Case& k : cases) {
        const json in = json::parse(k.in);
        // error starts with a text of its own, so a reader that refuses without setting it fails
        // the comparison.
        std::string error = "untouched", with, without;
        EXPECT_FALSE((*k.read)(in, &error, with)) << k.in;
        EXPECT_EQ(error, k.error) << k.in;
        EXPECT_FALSE((*k.read)(in, nullptr, without)) << k.in;
        EXPECT_EQ(with, without) << k.in;
    }
    // Success leaves the error text alone.
    std::string error = "kept";
    HS::Gate::Edit ok;
    EXPECT_TRUE(J::fromJson(json::parse(R"({"remove": ["T1"]})"), ok, &error));
    EXPECT_EQ(error, "kept");
}

// A member of a JSON type its reader cannot take fails the reader with its text, before the
// target changes (an op's embedded record is read after the op's own fields, a spacing's unit
// after the type); nothing is thrown.
TEST(HsJson, WrongTypesAreRefused) {
    // Each entry pairs an input with the exact text expected for it. Its outer members choose the
    // reader, so a new entry needs layers, profile, type or op, or it goes to the edit reader.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"layers": [5]})", "each layer must be an object"},
        {R"({"layers": [{"name": 5}]})", "name must be a text"},
        {R"({"layers": [{"board_layer": "x"}]})", "board_layer must be a number"},
        {R"({"layers": [{"kind": "copper", "plane": 1}]})", "plane must be true or false"},
        {R"({"layers": [], "stated": "yes"})", "stated must be true or false"},
        {R"({"layers": [], "source": null})", "source must be a text"},
        {R"({"id": 5, "profile": "p"})", "id must be a text"},
        {R"({"id": "u", "profile": ["p"]})", "profile must be a text"},
        {R"({"type": 0})", "type must be a text"},
        {R"({"type": "z0", "hard": "yes"})", "hard must be true or false"},
        {R"({"type": "z0", "precedence": "high"})", "precedence must be a number"},
        {R"({"type": "z0", "tolerance_pct": "10"})", "tolerance_pct must be a number"},
        {R"({"type": "spacing", "unit": 3})", "unit must be a text"},
        {R"({"type": "z0", "id": {}})", "id must be a text"},
        {R"({"op": 3})", "op must be a text"},
        {R"({"op": "add_pair", "text": 7})", "text must be a text"},
        {R"({"op": "add_constraint", "constraint": {"type": "z0", "note": false}})", "note must be a text"},
        {R"({"op": "set_interface", "interface": {"id": "u", "profile": "p", "name": 1}})", "name must be a text"},
        {R"({"add": [5]})", "each track must be an object"},
        {R"({"add": [{"net": 5}]})", "net must be a text"},
        {R"({"vias": ["v"]})", "each via must be an object"},
        {R"({"vias": [{"net": 1, "x_mm": 0, "y_mm": 0}]})", "net must be a text"},
        {R"({"why": 5, "remove": ["a"]})", "why must be a text"},
    };
    for (const auto& [in, expected] : cases) {
        const json j = json::parse(in);
        // Apart from the edit, the targets start with values of their own, so that a reader that
        // reset one before failing would be noticed.
        HS::Stackup s = HS::stackupPresets().front().stackup;
        HS::Interface i;
        i.id = "kept";
        HS::Constraint c;
        c.note = "kept";
        HS::PatchOp o;
        o.target = "kept";
        HS::Gate::Edit e;
        const std::string before = text(J::toJson(s)) + text(J::toJson(i)) + text(J::toJson(c)) + text(J::toJson(o));
        std::string error;
        // Starts as true, so that a reader that throws and never returns a verdict also fails the
        // check below.
        bool read = true;
        EXPECT_NO_THROW({
            if (j.contains("layers")) read = J::fromJson(j, s, &error);
            else if (j.contains("profile")) read = J::fromJson(j, i, &error);
            else if (j.contains("type")) read = J::fromJson(j, c, &error);
            else if (j.contains("op")) read = J::fromJson(j, o, &error);
            else read = J::fromJson(j, e, &error);
        }) << in;
        EXPECT_FALSE(read) << in;
        EXPECT_EQ(error, expected) << in;
        const bool partway = j.contains("constraint") || j.contains("interface") || j.contains("unit");
        if (!partway) {
            EXPECT_EQ(text(J::toJson(s)) + text(J::toJson(i)) + text(J::toJson(c)) + text(J::toJson(o)), before) << in;
        }
        // The entry with a wrong why also holds a valid remove list, which must not have been
        // taken over.
        EXPECT_TRUE(e.add.empty() && e.vias.empty() && e.remove.empty()) << in;
    }
    // A whole number beyond int saturates.
    HS::Constraint c;
    // Converting a double beyond the range of int directly is undefined behaviour in C++, so the
    // number has to be limited first.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"type": "z0", "precedence": 1e300})"), c, nullptr));
    EXPECT_EQ(c.precedence, std::numeric_limits<int>::max());
    ASSERT_TRUE(J::fromJson(json::parse(R"({"type": "z0", "precedence": -99999999999})"), c, nullptr));
    EXPECT_EQ(c.precedence, std::numeric_limits<int>::min());
    HS::PatchOp o;
    // An op takes the huge layer number at the limit of int, while an edit refuses 1e300 in
    // ReaderErrors.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"op": "set_track_width", "layer": 99999999999})"), o, nullptr));
    EXPECT_EQ(o.layer, std::numeric_limits<int>::max());
}

TEST(HsJson, InterfacesAndRails) {
    HS::Interface i;
    i.id = "u1";
    i.profile = "usb2-hs";
    i.name = "USB";
    i.variant = "device";
    i.pairs = {"DP / DN"};
    i.nets = {"VBUS"};
    i.roles = {{"DP", "data"}};
    expectRoundTrip(i, HS::Interface{}, "interface");
    HS::Interface r;
    // Entries of the wrong type inside pairs or roles are skipped, unlike a wrong type in id or
    // profile, which refuses the whole interface.
    ASSERT_TRUE(J::fromJson(json::parse(R"({"id": "u1", "profile": "usb2-hs", "pairs": ["DP / DN", 5], "roles": {"a": 1}})"), r, nullptr));
    EXPECT_EQ(r.pairs, std::vector<std::string>{"DP / DN"});
    EXPECT_TRUE(r.roles.empty());

    HS::Rail rail;
    rail.net = "VDD";
    rail.voltage = 1.2;
    rail.ripple = 3;
    rail.transient = 0.5;
    rail.dc = 2;
    rail.bandLow = 1e3;
    expectRoundTrip(rail, HS::Rail{}, "rail");
    rail.voltageFromName = true;
    rail.planesMeasured = true;
    // The fields are the layer, the facing layer, its net, the area in square metres and the
    // spacing in metres. 1e-4 square metres are 100 square millimetres; the last number, 4.3, does
    // not appear in the output.
    rail.planes.push_back({1, 2, "GND", 1e-4, 0.0001, 4.3});
    rail.narrowestTrack = 0.0002;
    const json j = J::toJson(rail);
    EXPECT_EQ(j["voltage_from"], "name");
    EXPECT_EQ(text(j["planes"][0]), R"x({"area_mm2":100.0,"facing":"In2.Cu (GND)","layer":"In1.Cu","spacing_mm":0.1})x");
    EXPECT_EQ(j["narrowest_track_mm"].get<double>(), 0.2);
}

} // namespace
