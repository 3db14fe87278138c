/*
 * Checks how DcIr rails and settings are read from and written to JSON. The two take bad input
 * differently: railFromJson refuses a rail with a text and leaves the target's name alone, while
 * settingsFromJson clamps or ignores what it cannot use. Both round trips fill a struct, write it,
 * dump it to text, parse that and read it into a fresh struct, then compare the two written forms.
 */
#include "hs/json/dcir_json.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace HS::DcIr;
using nlohmann::json;

namespace {

// Accepted as it stands, so a refusal after one member is changed can be blamed on that member.
json baseRail() {
    return json::parse(R"({"name":"VCC","sources":[{"ref":"U1","volts":3.3}],
                           "loads":[{"ref":"U2","amps":1}],"series":[{"ref":"R1","ohms":0.01}]})");
}

} // namespace

TEST(DcIrJson, RangesAndMessages) {
    struct Case {
        const char* pointer;  // JSON pointer into the base rail
        json value;
        const char* error;    // empty: accepted
    };
    // Whether a limit itself is allowed depends on the field: budget_pct refuses both 0 and 50 and
    // takes 49.9, while amps takes 500 and refuses 500.5. A load without a ref is still checked
    // for pin_ohms, so 12 fails with an empty name in the text, yet its 9000 amps pass.
    const Case cases[] = {
        {"/budget_pct", 0, "budget_pct must be between 0 and 50"},
        {"/budget_pct", 50, "budget_pct must be between 0 and 50"},
        {"/budget_pct", 49.9, ""},
        {"/sources/0/volts", 0, "source U1: volts out of range"},
        {"/sources/0/volts", 1000, "source U1: volts out of range"},
        {"/sources/0/volts", nullptr, ""},
        {"/loads/0/efficiency", 0.1, "load U2: efficiency out of range (0.1..1)"},
        {"/loads/0/efficiency", 1, ""},
        {"/loads/0/amps", 500, ""},
        {"/loads/0/amps", 500.5, "load U2: amps out of range (0..500)"},
        {"/loads/0/amps", -0.1, "load U2: amps out of range (0..500)"},
        {"/loads/0/pin_ohms", 10, "load U2: pin_ohms out of range (0..10)"},
        {"/loads/0/pin_ohms", 0, ""},
        {"/loads/1", json{{"pin_ohms", 12}}, "load : pin_ohms out of range (0..10)"},
        {"/loads/1", json{{"pin_ohms", 1}, {"amps", 9000}}, ""},
        {"/series/0/ohms", 1000, "series R1: ohms out of range"},
        {"/series/0/ohms", 999, ""},
        {"/name", "", "the rail has no name / net"},
        {"/nets", json::array({"A"}), ""},
    };
    for (const Case& c : cases) {
        json j = baseRail();
        // A non-const access by JSON pointer creates what is missing: /budget_pct adds a member
        // and /loads/1 appends a second load behind the one in baseRail.
        j[json::json_pointer(c.pointer)] = c.value;
        Rail r;
        r.name = "kept";
        std::string error;
        const bool ok = railFromJson(j, r, &error);
        EXPECT_EQ(ok, c.error[0] == 0) << c.pointer << " " << c.value.dump();
        EXPECT_EQ(error, c.error) << c.pointer;
        if (!ok) {
            EXPECT_EQ(r.name, "kept");
        }
    }
    Rail r;
    std::string error;
    EXPECT_FALSE(railFromJson(json::array(), r, &error));
    EXPECT_EQ(error, "a rail is a JSON object");
    EXPECT_FALSE(railFromJson(json::parse("{\"nets\":[]}"), r, &error));
    EXPECT_EQ(error, "the rail has no name / net");
    // Malformed text parses to a discarded value, which is no object; a null error is allowed.
    EXPECT_FALSE(railFromJson(json::parse("{\"name\":", nullptr, false), r, nullptr));
}

TEST(DcIrJson, DefaultsAndRoundTrip) {
    Rail r;
    // The name is missing and comes from the first net, the model "uniform" reads as per_pin, and
    // the second load goes because it has no ref. Missing amps become NaN, which is written back
    // as null.
    ASSERT_TRUE(railFromJson(json::parse(R"({"nets":["VDD"],"sources":[{"volts":1}],
        "loads":[{"ref":"U1","model":"uniform"},{"amps":2}]})"),
                             r, nullptr));
    EXPECT_EQ(r.name, "VDD");
    EXPECT_EQ(r.budget_pct, 3);
    EXPECT_TRUE(r.sources.empty());  // a source without ref is dropped
    ASSERT_EQ(r.loads.size(), 1u);
    EXPECT_EQ(r.loads[0].model, LoadModel::per_pin);
    EXPECT_TRUE(std::isnan(r.loads[0].amps));
    EXPECT_EQ(railToJson(r)["loads"][0]["model"], "per_pin");
    EXPECT_TRUE(railToJson(r)["loads"][0]["amps"].is_null());
    EXPECT_FALSE(railToJson(r).contains("return_joined"));
    // The reverse case: a name without nets gives one net of that name. r still holds the earlier
    // rail, so the exact match also shows that its nets are replaced and not extended.
    ASSERT_TRUE(railFromJson(json::parse(R"({"name":"V5"})"), r, nullptr));
    EXPECT_EQ(r.nets, std::vector<std::string>{"V5"});

    Rail a;
    a.name = "VCC";
    a.nets = {"VCC", "VCC_F"};
    a.return_net = "GND";
    a.return_joined = {"AGND"};
    a.budget_pct = 5;
    a.budget_stated = true;
    Source s;
    s.ref = "U1";
    s.volts = 3.3;
    s.pins = {"1", "2"};
    s.return_pins = {"3"};
    s.return_ref = "J1";
    s.stated = true;
    s.basis = "datasheet";
    a.sources = {s};
    Load l;
    l.ref = "U2";
    l.amps = 1.5;
    l.pins = {"4"};
    l.return_pins = {"5"};
    l.model = LoadModel::per_pin;
    l.min_volts = 3.0;
    l.min_stated = true;
    l.stated = true;
    l.pin_ohms = 0.01;
    l.pin_ohms_stated = true;
    l.efficiency = 0.9;
    l.efficiency_stated = true;
    l.basis = "typ";
    // tag and marked are set only to show that they do not survive the round trip.
    l.tag = "dropped";
    l.marked = true;
    a.loads = {l};
    Series z;
    z.ref = "R1";
    z.net_a = "VCC";
    z.pin_a = "1";
    z.net_b = "VCC_F";
    z.pin_b = "2";
    z.ohms = 0.002;
    z.stated = true;
    z.basis = "bom";
    a.series = {z};
    Rail b;
    ASSERT_TRUE(railFromJson(json::parse(railToJson(a).dump()), b, nullptr));
    // Equal written forms cannot reveal a field that the writer leaves out, so the fields below
    // are compared directly.
    EXPECT_EQ(railToJson(b), railToJson(a));
    EXPECT_EQ(b.loads[0].tag, "");
    EXPECT_FALSE(b.loads[0].marked);
    EXPECT_EQ(b.return_joined, a.return_joined);
}

TEST(DcIrJson, SettingsClampAndRoundTrip) {
    Settings s;
    // Each number lies outside its range and lands on the nearest limit: 9 becomes 4, 5 cells
    // become 10000 and a plating of 1 becomes 1e-4.
    settingsFromJson(json::parse(R"({"auto_refine":9,"cell_m":-1,"max_cells":5,"temperature_c":"hot",
        "plating_m":1,"temp_rise_c":0,"density_outer_a_per_m2":-5,"self_heating":false})"),
                     s);
    EXPECT_EQ(s.auto_refine, 4);
    EXPECT_EQ(s.cell_m, 0);
    EXPECT_EQ(s.max_cells, 10000);
    EXPECT_EQ(s.temperature_c, 25);  // a string is ignored
    EXPECT_EQ(s.plating_m, 1e-4);
    EXPECT_EQ(s.temp_rise_c, 1);
    EXPECT_EQ(s.density_outer_a_per_m2, 0);
    EXPECT_FALSE(s.self_heating);
    // s keeps its values between reads. 2.7 is cut to 2 and not rounded to 3, and the array that
    // follows, not being an object, changes nothing.
    settingsFromJson(json::parse(R"({"auto_refine":2.7})"), s);
    EXPECT_EQ(s.auto_refine, 2);
    settingsFromJson(json::array({1}), s);
    EXPECT_EQ(s.auto_refine, 2);

    Settings a;
    a.superpose_ground = false;
    a.estimate_error = false;
    a.plating_stated = true;
    a.auto_refine = 3;
    a.cell_m = 1e-4;
    a.max_cells = 2e6;
    a.temperature_c = 60;
    a.plating_m = 30e-6;
    a.temp_rise_c = 20;
    a.density_inner_a_per_m2 = 1e7;
    Settings b;
    settingsFromJson(json::parse(settingsToJson(a).dump()), b);
    EXPECT_EQ(settingsToJson(b), settingsToJson(a));
    EXPECT_FALSE(settingsToJson(a).contains("threads"));
}
