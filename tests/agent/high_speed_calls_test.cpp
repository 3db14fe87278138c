// Calls of the high-speed and power tools: routing to the local calculators, the hook or the
// no-PCB texts; the six calculators' answers, refusals and bounds; the progress texts.
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "agent/read_only_tools.h"
#include "hs/units.h"
#include "support/golden.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
namespace HST = AIHighSpeedTools;

// Tail shared by the answers given when there is no hook: the routing test puts "No PCB is open,
// so " and the tool's name before it and compares the whole text, so any change of wording in the
// tool has to be repeated here.
const std::string kNoPcbTail =
    " has no board to read. Say so; for a free-standing question give explicit values (calculate_impedance, "
    "estimate_delay_skew, run_simulation, estimate_crosstalk, calculate_pdn, estimate_emission).";

// The header line and the JSON after it; a refusal has no JSON (null).
struct Answer {
    // Holds the whole text when the answer has no line break, so refusals can be compared through
    // it as well.
    std::string head;
    json body;
};

Answer parse(const std::string& text)
{
    // Only the first line break splits the answer; the JSON after it may span several lines. If
    // that rest is not valid JSON, json::parse throws and the running test fails.
    const auto nl = text.find('\n');
    if (nl == std::string::npos) return {text, nullptr};
    return {text.substr(0, nl), json::parse(text.substr(nl + 1))};
}

// rfind with position 0 can only match at the very start, so a head that occurs later in the text
// does not count.
bool startsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

// `base` with the members of `extra` set over it.
json plus(json base, const json& extra)
{
    // Members of the same name are replaced and the others kept. `base` is a copy, so a test can
    // build many variants from one shared object without the variants affecting each other.
    base.update(extra);
    return base;
}

// "nan" standing as a word of its own, as printf or a number text would write it.
bool holdsNan(const std::string& s)
{
    // The cast is needed because isalpha is undefined for negative values, which a plain char can
    // hold when a text contains bytes outside ASCII.
    auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    // Each hit is judged by its neighbours: "resonant" contains the three letters but has an "o"
    // before them and is passed over, while "-nan " has no letter on either side and counts. The
    // search goes on one character further, so a harmless hit does not hide a later real one.
    for (auto at = s.find("nan"); at != std::string::npos; at = s.find("nan", at + 1))
        if ((at == 0 || !letter(s[at - 1])) && (at + 3 >= s.size() || !letter(s[at + 3]))) return true;
    return false;
}

// Stands in for an open board: it notes each forwarded call and answers "HOOK", a text by which a
// test can tell forwarding from a local calculation. The hook captures `this`, so the Recorder
// must outlive every use of it.
struct Recorder {
    std::vector<std::pair<std::string, json>> calls;
    HST::Hook hook()
    {
        return [this](const std::string& name, const json& args) {
            calls.emplace_back(name, args);
            return std::string("HOOK");
        };
    }
};

// For a calculator the presence of a board key decides the route, not its value: a null "nets" or
// a false "pair" still goes to the board. Which keys count depends on the tool, as "pair" diverts
// calculate_impedance but not run_simulation. Other names, even unknown ones, go to the hook.
TEST(HighSpeedCall, RoutesByNameAndBoardKeys)
{
    struct Case {
        const char* name;
        json args;
        bool board;  // goes to the hook (or the no-PCB text)
    };
    const Case cases[] = {
        {"calculate_impedance", {{"width_mm", 0.3}, {"h_mm", 0.2}, {"er", 4.2}}, false},
        {"calculate_impedance", {{"layer", "F.Cu"}, {"width_mm", 0.3}}, true},
        {"calculate_impedance", {{"pair", false}}, true},
        {"calculate_impedance", {{"nets", nullptr}}, true},
        {"estimate_delay_skew", {{"layer", "In1.Cu"}, {"length_mm", 10}}, true},
        {"estimate_delay_skew", {{"length_mm", 10}}, false},
        {"estimate_emission", {{"pair", "A_P / A_N"}}, true},
        {"estimate_emission", {{"frequency_mhz", 100}}, false},
        {"run_simulation", {{"pair", "A_P / A_N"}}, false},
        {"run_simulation", {{"net", "CLK"}}, true},
        {"estimate_crosstalk", {{"net", "CLK"}}, true},
        {"calculate_pdn", {{"rail", nullptr}}, true},
        {"calculate_pdn", {{"volts", 1}}, false},
        {"get_stackup", json::object(), true},
        {"check_layout_edit", {{"edit", json::object()}}, true},
        {"not_a_tool", json::object(), true},
    };
    for (const Case& c : cases) {
        // A new Recorder for each case, so that the expected count of one call is not disturbed by
        // the cases before it.
        Recorder r;
        const std::string withHook = HST::call(c.name, c.args, r.hook());
        EXPECT_EQ(withHook == "HOOK", c.board) << c.name << " " << c.args.dump();
        if (c.board) {
            ASSERT_EQ(r.calls.size(), 1u) << c.name;
            EXPECT_EQ(r.calls[0].first, c.name);
            EXPECT_EQ(r.calls[0].second, c.args);
            // The same board call without a hook must name the tool and explain that no board is
            // open, rather than calculate from defaults.
            EXPECT_EQ(HST::call(c.name, c.args, nullptr), "No PCB is open, so " + std::string(c.name) + kNoPcbTail);
        } else {
            EXPECT_TRUE(r.calls.empty()) << c.name;
            // A local calculation must not depend on whether a board is open: with and without a
            // hook the texts are identical.
            EXPECT_EQ(HST::call(c.name, c.args, nullptr), withHook) << c.name;
        }
    }
}

// The router turns null, lists, texts, numbers and booleans into an empty object before it chooses
// a route, so a hook can rely on getting an object here.
TEST(HighSpeedCall, ArgumentsThatAreNoObjectCountAsEmpty)
{
    for (const json& args : {json(nullptr), json::array({1, 2}), json("x"), json(3), json(true)}) {
        Recorder r;
        EXPECT_EQ(HST::call("get_stackup", args, r.hook()), "HOOK");
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].second, json::object());
        // With no arguments run_simulation has a default for everything it needs, so it returns a
        // real result instead of a refusal.
        const Answer sim = parse(HST::call("run_simulation", args, r.hook()));
        EXPECT_EQ(sim.head.rfind("Receiver: overshoot ", 0), 0u) << sim.head;
        // Still one, from get_stackup above: the simulation was answered locally.
        EXPECT_EQ(r.calls.size(), 1u);
    }
}

// One answer of each calculator, whole.
TEST(HighSpeedCall, CalculatorAnswersMatchTheirGoldenFile)
{
    // The order of these calls is the order of the sections in the golden file. Adding, moving or
    // changing an entry means the stored file must change with it.
    const std::pair<const char*, json> calls[] = {
        {"calculate_impedance", {{"width_mm", 0.3}, {"h_mm", 0.2}, {"er", 4.2}, {"target_ohms", 50}}},
        {"calculate_impedance",
         {{"structure", "coupled_stripline"}, {"width_mm", 0.12}, {"gap_mm", 0.15}, {"h_mm", 0.2}, {"h2_mm", 0.2}}},
        {"estimate_delay_skew", {{"structure", "stripline"}, {"width_mm", 0.15}, {"h_mm", 0.2}, {"h2_mm", 0.2},
                                 {"lengths_mm", {40, 42.5}}, {"rise_ps", 200}}},
        {"run_simulation", {{"termination", "series"}, {"r_series_ohm", 33}, {"td_ps", 500}}},
        {"run_simulation", {{"topology", "pair"}, {"td_ps", 300}, {"skew_ps", 10}}},
        {"run_simulation", {{"topology", "tee"}, {"td_ps", 200}}},
        {"estimate_crosstalk", {{"width_mm", 0.15}, {"gap_mm", 0.2}, {"h_mm", 0.1}, {"length_mm", 50},
                                {"rise_ps", 100}}},
        {"calculate_pdn", {{"volts", 1.0}, {"step_a", 2}, {"caps", {{{"value", "100nF"}, {"package", "0402"},
                                                                     {"count", 4}},
                                                                    {{"value", "10uF"}, {"package", "0805"}}}},
                           {"plane_area_cm2", 40}}},
        {"estimate_emission", {{"frequency_mhz", 100}, {"rise_ps", 500}, {"length_mm", 80}, {"loop_height_mm", 0.2}}},
    };
    std::string all;
    // Each section opens with the tool and its arguments, so a difference in the golden file can
    // be traced to its call. The dump lists keys alphabetically, so the order in which they are
    // written above has no effect on the text.
    for (const auto& [name, args] : calls) all += "== " + std::string(name) + " " + args.dump() + "\n" +
                                                   HST::call(name, args, nullptr) + "\n";
    BvTest::expectGolden("agent/golden/high_speed_calculators.txt", all);
}

TEST(Impedance, RefusalsTargetsAndSolves)
{
    // A structure alone is not enough: the missing width is treated as not positive, and the
    // refusal lists what has to be given.
    EXPECT_EQ(HST::impedanceFrom({{"structure", "microstrip"}}),
              "Refused: track width must be positive. Give structure, width_mm, h_mm (and gap_mm for a pair, "
              "h2_mm for a stripline).");
    const json line = {{"width_mm", 0.3}, {"h_mm", 0.2}};
    auto with = [&](const json& extra) { return HST::impedanceFrom(plus(line, extra)); };
    // Both ends of the range are excluded: exactly 1 and exactly 1000 are refused, while 999.9
    // below is taken.
    for (double t : {1.0, 1000.0, 0.5, -3.0})
        EXPECT_EQ(with({{"target_ohms", t}}), "Refused: target_ohms must be 1-1000.") << t;
    EXPECT_TRUE(parse(with({{"target_ohms", 999.9}})).body.contains("solved"));
    // A text is not taken as a target, even when it reads as a number, so nothing is solved for.
    EXPECT_FALSE(parse(with({{"target_ohms", "50"}})).body.contains("solved"));

    // An exact "gap" solves the gap; anything else the width. "input" keeps the given geometry.
    const json pair = {{"structure", "coupled_microstrip"}, {"width_mm", 0.15}, {"gap_mm", 0.2}, {"h_mm", 0.1}};
    json a = pair;
    a["target_ohms"] = 90;
    // The spelling is compared with its case, so "GAP" is not "gap" and the width is solved.
    a["solve"] = "GAP";
    const Answer width = parse(HST::impedanceFrom(a));
    EXPECT_TRUE(width.body["solved"]["ok"].get<bool>());
    EXPECT_TRUE(width.body["solved"].contains("width_mm"));
    // The solved width appears only under "solved"; "input" still shows the 0.15 that was given.
    EXPECT_EQ(width.body["input"]["width_mm"], 0.15);
    a["solve"] = "gap";
    const Answer gap = parse(HST::impedanceFrom(a));
    ASSERT_TRUE(gap.body["solved"].contains("gap_mm"));
    EXPECT_EQ(gap.body["input"]["gap_mm"], 0.2);
    // The closed form is worked out for the solved gap, not for the 0.2 mm kept in "input", which
    // is why it lands on the 90 ohm target. The header quotes the same value.
    EXPECT_NEAR(gap.body["closed_form"]["zdiff_ohm"].get<double>(), 90, 0.05);
    EXPECT_TRUE(startsWith(gap.head, "Edge-coupled microstrip: Zdiff 90.0 ohm (")) << gap.head;

    // A target no width reaches is reported inside the answer, not refused.
    const Answer far = parse(with({{"target_ohms", 999}}));
    // 999 ohm lies inside the accepted range, so the call runs; the failed solve shows as ok =
    // false together with a reason the reader can pass on.
    EXPECT_FALSE(far.body["solved"]["ok"].get<bool>());
    EXPECT_FALSE(far.body["solved"]["why"].get<std::string>().empty());
}

// Asking for the field solver adds its result beside the closed form and leaves the header's
// number alone, so headers stay comparable between calls with and without it.
TEST(Impedance, FieldSolveStillHeadsWithTheClosedForm)
{
    const json pair = {{"structure", "coupled_microstrip"}, {"width_mm", 0.15}, {"gap_mm", 0.2}, {"h_mm", 0.1},
                       {"solver", "field"}};
    const Answer a = parse(HST::impedanceFrom(pair));
    ASSERT_TRUE(a.body["field_solver"].contains("zdiff_ohm")) << a.body.dump();
    EXPECT_TRUE(a.body["field_solver"].contains("seconds"));
    char expect[64];
    // The expected text is built from the closed form in the body, rounded to one decimal as in
    // the header. The opening bracket makes sure the number ends there.
    std::snprintf(expect, sizeof expect, "Zdiff %.1f ohm (", a.body["closed_form"]["zdiff_ohm"].get<double>());
    EXPECT_NE(a.head.find(expect), std::string::npos) << a.head;
}

TEST(DelaySkew, LengthsSkewAndCriticalLength)
{
    // With no eps_eff and no structure the tool assumes 3.3. The delay is sqrt(3.3) / 0.299792 mm
    // per ps = 6.0595 ps/mm, so 100 mm takes 605.95 ps and 110 mm takes 666.54 ps, 60.59 ps apart.
    const Answer a = parse(HST::delaySkewFrom({{"lengths_mm", {100, 110}}, {"rise_ps", 100}}));
    EXPECT_EQ(a.head, "Delay at 6.06 ps/mm");
    const json& r = a.body;
    EXPECT_EQ(r["basis"], "eps_eff 3.3 assumed (outer-layer FR-4); give eps_eff or a structure for this board's");
    EXPECT_NEAR(r["delay_ps_per_mm"].get<double>(), 6.0595, 1e-4);
    EXPECT_NEAR(r["delays"][0]["delay_ps"].get<double>(), 605.95, 0.01);
    EXPECT_NEAR(r["delays"][1]["delay_ps"].get<double>(), 666.54, 0.01);
    EXPECT_EQ(r["skew"]["length_mm"], 10.0);
    EXPECT_NEAR(r["skew"]["time_ps"].get<double>(), 60.59, 0.01);
    // A sixth of the rise time, turned into length: 100 / 6 / 6.0595 = 2.7505 mm. The note prints
    // the fraction as 0.167, but calculating with 0.167 would give 2.756 and miss this tolerance.
    // Both lines are far longer, so both count as electrically long.
    EXPECT_NEAR(r["critical_length_mm"].get<double>(), 2.7505, 1e-4);
    EXPECT_NE(r["critical_length_note"].get<std::string>().find("0.167"), std::string::npos);
    EXPECT_EQ(r["electrically_long"], json::array({true, true}));

    // The text in the list is skipped and length_mm is added at the end, giving 10, 20 and 30.
    const json three = parse(HST::delaySkewFrom({{"lengths_mm", {10, "x", 20}}, {"length_mm", 30}})).body;
    ASSERT_EQ(three["delays"].size(), 3u);
    EXPECT_EQ(three["delays"][2]["length_mm"], 30.0);
    // Three lengths give no skew, unlike the two above, and without a rise time there is no
    // critical length either.
    EXPECT_FALSE(three.contains("skew"));
    EXPECT_FALSE(three.contains("critical_length_mm"));

    // Both a complete structure and an eps_eff of 0.5 are given here; the value worked out from
    // the structure is the one used, and "basis" says so.
    const json stripline = {{"structure", "stripline"}, {"width_mm", 0.15}, {"h_mm", 0.2}, {"h2_mm", 0.2},
                            {"er", 4.0}, {"length_mm", 1}, {"eps_eff", 0.5}};
    EXPECT_EQ(parse(HST::delaySkewFrom(stripline)).body["basis"], "eps_eff of the Stripline");
    // An unknown structure does not refuse the call: the delay falls back to the assumed 3.3.
    const json refused = parse(HST::delaySkewFrom({{"structure", "slotline"}, {"length_mm", 1}})).body;
    EXPECT_EQ(refused["eps_eff"], 3.3);
    EXPECT_EQ(parse(HST::delaySkewFrom({{"eps_eff", 4.0}, {"length_mm", 1}})).body["basis"], "eps_eff given");
    EXPECT_EQ(HST::delaySkewFrom({{"rise_ps", 10}}), "Refused: give length_mm or lengths_mm (or a board net).");
}

TEST(Simulation, PointBoundsAndTerminations)
{
    // An empty object is a complete request: an unterminated line of 50 ohm with a single
    // receiver. "compare" is left out of the answer unless it is asked for.
    const Answer plain = parse(HST::simulateFrom(json::object()));
    EXPECT_TRUE(startsWith(plain.head, "Receiver: overshoot ")) << plain.head;
    EXPECT_NE(plain.head.find("(No termination)"), std::string::npos);
    EXPECT_EQ(plain.body["input"]["z0_ohm"], 50.0);
    EXPECT_FALSE(plain.body.contains("compare"));

    const std::string bound = "Refused: td above 50 ns or rise below 5 ps is outside this tool's bounds.";
    EXPECT_EQ(HST::simulateFrom({{"td_ps", 50001}}), bound);
    EXPECT_EQ(HST::simulateFrom({{"rise_ps", 4}}), bound);
    // 5 ps is itself allowed; only values below it meet the bound.
    EXPECT_NE(HST::simulateFrom({{"rise_ps", 5}, {"td_ps", 100}}), bound);
    // 2e6 ps is 2 us and breaks the 50 ns bound as well as the 1 us one. The answer names the
    // wider limit, so that check comes first.
    EXPECT_EQ(HST::simulateFrom({{"td_ps", 2e6}}),
              "Refused: z0 0-1000 ohm, td 0-1 us, rise 0-1 us and a non-negative driver resistance are required");
    EXPECT_EQ(HST::simulateFrom({{"termination", "ideal"}}),
              "Refused: termination must be none, series, parallel, parallel_vtt, thevenin or ac");
    // Topology names are matched with their case, so "Pair" is unknown.
    EXPECT_EQ(HST::simulateFrom({{"topology", "Pair"}}), "Refused: topology is point | pair | flyby | tee.");

    const Answer cmp = parse(HST::simulateFrom({{"compare", true}, {"td_ps", 300}}));
    ASSERT_TRUE(cmp.body["compare"].is_array());
    std::vector<std::string> kinds;
    for (const json& row : cmp.body["compare"]) {
        kinds.push_back(row["termination"]);
        EXPECT_TRUE(row.contains("receiver") && row.contains("why") && row.contains("termination_power_w"));
    }
    // The order matters, since the checks below pick rows by position: 1 is series, 3 is thevenin
    // and 4 is ac. parallel_vtt is a valid termination but gets no row of its own in the
    // comparison.
    EXPECT_EQ(kinds, (std::vector<std::string>{"none", "series", "parallel", "thevenin", "ac"}));
    EXPECT_EQ(cmp.body["compare"][1]["r_series_ohm"], 30.0);
    EXPECT_TRUE(cmp.body["compare"][3].contains("r1_ohm") && cmp.body["compare"][3].contains("rail_v"));
    EXPECT_TRUE(cmp.body["compare"][4].contains("c_term_pf"));
}

TEST(Simulation, PairFlyByAndTee)
{
    EXPECT_EQ(HST::simulateFrom({{"topology", "pair"}, {"rise_ps", 50000.5}}), "Refused: rise_ps must be 5-50000.");
    EXPECT_EQ(HST::simulateFrom({{"topology", "tee"}, {"rise_ps", 4.9}}), "Refused: rise_ps must be 5-50000.");
    // To ground, each line of the pair ends in its own odd-mode impedance, so 45 ohm is reported
    // as 45. The centre tap below reports the two halves in series, 2 x 45 = 90.
    EXPECT_EQ(parse(HST::simulateFrom({{"topology", "pair"}, {"termination", "to_ground"}, {"z_odd_ohm", 45}}))
                  .body["r_term_ohm"],
              45.0);
    const Answer tap = parse(HST::simulateFrom({{"topology", "pair"}, {"termination", "center_tap"}, {"z_odd_ohm", 45}}));
    EXPECT_EQ(tap.body["r_term_ohm"], 90.0);
    EXPECT_TRUE(startsWith(tap.head, "Pair: differential swing ")) << tap.head;
    EXPECT_EQ(HST::simulateFrom({{"topology", "pair"}, {"termination", "across_ac"}}),
              "Refused: termination for a pair is none | across | to_ground | center_tap.");
    const std::string pairBound = "Refused: z_odd_ohm / z_even_ohm must be positive and td_ps 0-50000.";
    EXPECT_EQ(HST::simulateFrom({{"topology", "pair"}, {"td_ps", 49000}}), pairBound);
    EXPECT_EQ(HST::simulateFrom({{"topology", "pair"}, {"z_even_ohm", 0}}), pairBound);

    // A fractional count is cut, not rounded: 16.9 gives 16 loads and stays inside the limit.
    const Answer many = parse(HST::simulateFrom({{"topology", "flyby"}, {"loads", 16.9}}));
    EXPECT_EQ(many.body["loads"].size(), 16u);
    EXPECT_TRUE(startsWith(many.head, "Fly-by, 16 load(s): first to last ")) << many.head;
    // The range is tested on the number as given. 0.5 is refused rather than cut to 0 loads, and
    // 1e300, which no int can hold, is refused instead of being cast.
    for (double n : {0.5, 17.0, -1.0, 1e300})
        EXPECT_EQ(HST::simulateFrom({{"topology", "flyby"}, {"loads", n}}), "Refused: loads must be 1-16.") << n;
    // A tee also has its "loads" checked, although its answer below reports two loads without
    // being given a count.
    EXPECT_EQ(HST::simulateFrom({{"topology", "tee"}, {"loads", 40}}), "Refused: loads must be 1-16.");
    // One text covers the impedance and every delay of the two shapes, so the three calls below
    // expect the same answer for different members.
    const std::string delays = "Refused: z0_ohm must be positive, delays within 50 ns.";
    EXPECT_EQ(HST::simulateFrom({{"topology", "flyby"}, {"between_ps", 50001}}), delays);
    EXPECT_EQ(HST::simulateFrom({{"topology", "tee"}, {"branch_b_ps", 60000}}), delays);
    EXPECT_EQ(HST::simulateFrom({{"topology", "flyby"}, {"z0_ohm", 0}}), delays);

    const Answer tee = parse(HST::simulateFrom({{"topology", "tee"}, {"termination", "thevenin"}}));
    EXPECT_TRUE(startsWith(tee.head, "Tee, 2 load(s): ")) << tee.head;
    EXPECT_EQ(tee.body["topology"], "tee");
    EXPECT_TRUE(tee.body.contains("first_to_last_ps"));
    for (const json& load : tee.body["loads"]) EXPECT_GE(load["flight_ps"].get<double>(), 0);
}

TEST(Crosstalk, StructureLengthAndRise)
{
    // No structure is named: crosstalk then assumes a coupled microstrip, as the "input" of the
    // first answer shows.
    const json base = {{"width_mm", 0.15}, {"gap_mm", 0.2}, {"h_mm", 0.1}};
    auto with = [&](const json& extra) { return HST::crosstalkFrom(plus(base, extra)); };
    // 2000 mm is the longest line accepted. Without a rise time neither the far-end noise nor the
    // saturation length can be given, so both are null and the near-end noise is the saturated
    // value, marked as an upper bound.
    const Answer bound = parse(with({{"length_mm", 2000}}));
    EXPECT_EQ(bound.body["input"]["structure"], "coupled_microstrip");
    EXPECT_TRUE(bound.body["next_is_upper_bound"].get<bool>());
    EXPECT_TRUE(bound.body["fext_pct"].is_null());
    EXPECT_TRUE(bound.body["saturation_length_mm"].is_null());
    EXPECT_EQ(bound.body["next_pct"], bound.body["kb_saturated_pct"]);
    EXPECT_EQ(bound.head, "NEXT " + HS::fixed(bound.body["next_pct"].get<double>(), 2) + " % (upper bound: no rise time)");
    // A rise time of 0 means none was given and is accepted, whereas 0.5 further down counts as a
    // real value that is too short.
    EXPECT_EQ(parse(with({{"length_mm", 50}, {"rise_ps", 0}})).body["next_is_upper_bound"], true);
    // Zero is refused although the text reads 0-2000: the lower end is excluded, the upper end is
    // not.
    for (double l : {0.0, 2000.5, -4.0}) EXPECT_EQ(with({{"length_mm", l}}), "Refused: length_mm must be 0-2000.");
    EXPECT_EQ(with({{"length_mm", 50}, {"rise_ps", 0.5}}), "Refused: rise_ps must be 1-1e6.");
    const Answer edge = parse(with({{"length_mm", 50}, {"rise_ps", 100}}));
    EXPECT_FALSE(edge.body["next_is_upper_bound"].get<bool>());
    EXPECT_TRUE(edge.body["fext_pct"].is_number());
    EXPECT_NE(edge.head.find(", FEXT "), std::string::npos);
    EXPECT_EQ(with({{"structure", "microstrip"}, {"length_mm", 50}}),
              "Refused: crosstalk needs a coupled structure (coupled_microstrip or coupled_stripline).");
    EXPECT_EQ(with({{"h_mm", 0}}), "Refused: dielectric height must be positive.");
}

TEST(Pdn, TargetsCapsAndBand)
{
    // The upper ends, 1000 V and 50 %, are accepted; the zeros below are refused. A body that is
    // not null shows that the call was not refused.
    EXPECT_FALSE(parse(HST::pdnFrom({{"volts", 1000}, {"ripple_pct", 50}})).body.is_null());
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"ripple_pct", 0}}), "Refused: ripple_pct must be 0-50.");
    EXPECT_EQ(HST::pdnFrom({{"volts", 0}}), "Refused: volts must be 0-1000.");
    const Answer t = parse(HST::pdnFrom({{"volts", 1}, {"ripple_pct", 5}, {"step_a", 2}}));
    // 5 % of 1 V is 0.05 V of ripple; divided by the 2 A step that allows 0.025 ohm, the 25 mohm
    // of the header.
    EXPECT_DOUBLE_EQ(t.body["target_ohm"].get<double>(), 0.025);
    // Either verdict passes, because this check is about the target in the text and not about how
    // well the default network does.
    EXPECT_TRUE(startsWith(t.head, "Above the 25 mohm target in ") || t.head == "Under the 25 mohm target across the band")
        << t.head;
    const Answer none = parse(HST::pdnFrom({{"volts", 3.3}}));
    // Without a current step there is nothing to derive a target from, so the header gives only
    // the worst impedance.
    EXPECT_TRUE(none.body["target_ohm"].is_null());
    EXPECT_TRUE(startsWith(none.head, "No target (no step_a): worst ")) << none.head;

    json caps = json::array();
    // The entries are junk on purpose: being refused for their number, not their value, shows that
    // the length of the list is checked before any entry is read.
    for (int i = 0; i < 201; ++i) caps.push_back("junk");
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"caps", caps}}), "Refused: at most 200 capacitor entries.");
    const std::string valueRefusal = "Refused: each cap needs a value like \"100nF\".";
    // One unreadable value refuses the whole call, even after a good entry. An entry that is not
    // an object gets the same text.
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"caps", {{{"value", "1uF"}}, {{"value", "abc"}}}}}), valueRefusal);
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"caps", {7}}}), valueRefusal);

    // The count is held within 1 to 1000 as a number; the answer counts entries, not parts.
    auto worst = [](json entry) {
        return parse(HST::pdnFrom({{"volts", 1}, {"caps", json::array({entry})}})).body;
    };
    // 1000 parts is the ceiling, so 5000 and 1e300 must give exactly the same worst impedance. A
    // count of 0 is raised to 1 and equals an entry without a count.
    const json thousand = worst({{"value", "100nF"}, {"count", 1000}});
    EXPECT_EQ(worst({{"value", "100nF"}, {"count", 5000}})["worst_ohm"], thousand["worst_ohm"]);
    EXPECT_EQ(worst({{"value", "100nF"}, {"count", 1e300}})["worst_ohm"], thousand["worst_ohm"]);
    EXPECT_EQ(worst({{"value", "100nF"}, {"count", 0}})["worst_ohm"], worst({{"value", "100nF"}})["worst_ohm"]);
    EXPECT_EQ(thousand["capacitors"], 1);

    // The band is given upside down and too low. The worst point must still fall between 1000 and
    // 1010 Hz, so the low end is raised to 1 kHz and the high end kept just above it. The tiny
    // factor below allows for rounding.
    const json band = parse(HST::pdnFrom({{"volts", 1}, {"f_low_hz", 10}, {"f_high_hz", 5}})).body;
    EXPECT_GE(band["worst_hz"].get<double>(), 1000);
    EXPECT_LE(band["worst_hz"].get<double>(), 1010 * (1 + 1e-12));
}

TEST(Pdn, RefusesImpossibleParasiticsAndDielectric)
{
    // Negative parasitics are refused instead of being replaced by typical values; only a wrong
    // type falls back to those.
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"caps", {{{"value", "1uF"}, {"esl_nh", -0.1}}}}}),
              "Refused: esl_nh cannot be negative.");
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"caps", {{{"value", "1uF"}, {"esr_mohm", -2}}}}}),
              "Refused: esr_mohm cannot be negative.");
    EXPECT_EQ(HST::pdnFrom({{"volts", 1}, {"er", 0.5}}), "Refused: er must be at least 1.");
    // ESL and ESR of the wrong type are ignored, as typical values stand.
    EXPECT_FALSE(parse(HST::pdnFrom({{"volts", 1}, {"caps", {{{"value", "1uF"}, {"esl_nh", "x"}}}}})).body.is_null());
}

TEST(Emission, ChecksLimitsAndWorstHarmonics)
{
    const json base = {{"length_mm", 50}, {"loop_height_mm", 0.2}, {"rise_ps", 500}};
    auto with = [&](const json& extra) { return HST::emissionFrom(plus(base, extra)); };
    EXPECT_FALSE(parse(with({{"frequency_mhz", 10000}, {"limit", "cispr32-b"}})).head.empty());
    EXPECT_EQ(with({{"frequency_mhz", 10000.1}}), "Refused: frequency_mhz must be 0-10000.");
    EXPECT_EQ(with({{"frequency_mhz", 100}, {"loop_height_mm", 50.5}}),
              "Refused: length_mm 0-2000 and loop_height_mm 0-50 are required.");
    // A height of exactly 50 mm is still accepted, while 50.5 above is not.
    EXPECT_TRUE(startsWith(with({{"frequency_mhz", 100}, {"loop_height_mm", 50}}), "Screening estimate: "));
    EXPECT_EQ(with({{"frequency_mhz", 100}, {"swing_v", 0}}), "Refused: impedance_ohm and swing_v must be positive.");
    // Duty may be 1 but not 0: the range is open at the bottom and closed at the top, as the call
    // after the loop shows.
    for (double d : {0.0, 1.5, -0.2})
        EXPECT_EQ(with({{"frequency_mhz", 100}, {"duty", d}}), "Refused: duty must be 0-1.") << d;
    EXPECT_TRUE(startsWith(with({{"frequency_mhz", 100}, {"duty", 1}}), "Screening estimate: "));
    EXPECT_EQ(with({{"frequency_mhz", 100}, {"rise_ps", -1}}), "Refused: rise_ps cannot be negative.");
    // Limit names are lower case only; "FCC-A" is not recognised.
    EXPECT_EQ(with({{"frequency_mhz", 100}, {"limit", "FCC-A"}}),
              "Refused: limit must be fcc-a, fcc-b, cispr32-a or cispr32-b.");
    // Every harmonic of a 2000 MHz clock is at 2000 MHz or higher, beyond this limit's range. The
    // arguments are valid, so the answer says NOT RUN instead of refusing.
    EXPECT_EQ(with({{"frequency_mhz", 2000}, {"limit", "fcc-a"}}),
              "NOT RUN: no harmonic inside FCC Part 15 Class A (10 m)'s range.");

    const Answer a = parse(with({{"frequency_mhz", 25}, {"limit", "fcc-b"}}));
    EXPECT_NE(a.head.find(" against FCC Part 15 Class B"), std::string::npos) << a.head;
    EXPECT_NE(a.head.find(" (not a compliance verdict)"), std::string::npos);
    const json& rows = a.body["worst_harmonics"];
    // The list stops at eight rows. The assertion ends the test here if it is shorter, before rows
    // are read by index.
    ASSERT_EQ(rows.size(), 8u);
    // The smallest margin comes first, so row 0 must carry the same figure as the overall worst
    // margin.
    EXPECT_EQ(rows[0]["margin_db"], a.body["worst_margin_db"]);
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_LE(rows[i - 1]["margin_db"].get<double>(), rows[i]["margin_db"].get<double>());
    // The three rows fit 300, 600 and 900 MHz, with 1200 MHz out of range. A duty of 0.3 keeps the
    // 600 MHz harmonic present; at 0.5 the even harmonics of a pulse train vanish.
    const json few = parse(with({{"frequency_mhz", 300}, {"duty", 0.3}, {"limit", "fcc-a"}})).body["worst_harmonics"];
    EXPECT_EQ(few.size(), 3u);
}

TEST(Emission, EqualMarginsKeepHarmonicOrder)
{
    // No measuring distance: every harmonic reads the same level against one flat band.
    HS::Emc::Limit flat;
    flat.id = "flat";
    flat.name = "Flat";
    flat.distance = 0;
    // One level from 1 MHz to 10 GHz leaves room for up to 1000 harmonics of the 10 MHz clock
    // below, far more than the eight listed, so the order among equals really matters.
    flat.bands = {{1e6, 1e10, 40}};
    HS::Emc::Source s;
    // This struct takes plain SI units, unlike the tool's arguments: 0.05 m is 50 mm, 2e-4 m is
    // 0.2 mm and an edge of 1e-10 s is 100 ps.
    s.length = 0.05;
    s.height = 2e-4;
    s.impedance = 50;
    s.swing = 3.3;
    s.frequency = 10e6;
    s.duty = 0.3;
    s.edge = 1e-10;
    s.eps_eff = 3.5;
    const json rows = parse(HST::emissionJson(s, flat, json::object())).body["worst_harmonics"];
    ASSERT_EQ(rows.size(), 8u);
    std::vector<int> ns;
    for (const json& r : rows) ns.push_back(r["n"]);
    // Sorting by margin alone may shuffle equal rows, so the sort has to keep their original
    // order. The next check adds that the list starts at the first harmonic, since a sorted run
    // from the middle would also pass this one.
    EXPECT_TRUE(std::is_sorted(ns.begin(), ns.end())) << rows.dump();
    EXPECT_EQ(ns.front(), 1);
}

// Here the calculators are called without the executor and its schema check, so they have to catch
// wrong types themselves. A null counts as a wrong type, not as a missing member, and the refusal
// names the member even when it sits inside a capacitor entry.
TEST(CalculatorArguments, WrongTypesAreRefusedInOneLine)
{
    struct Case {
        const char* name;
        json args;
        const char* answer;
    };
    const json line = {{"width_mm", 0.3}, {"h_mm", 0.2}};
    const Case cases[] = {
        {"calculate_impedance", plus(line, {{"solver", 1}}), "Refused: solver must be a text."},
        {"calculate_impedance", plus(line, {{"target_ohms", 50}, {"solve", nullptr}}), "Refused: solve must be a text."},
        {"estimate_delay_skew", {{"eps_eff", nullptr}, {"length_mm", 1}}, "Refused: eps_eff must be a number."},
        {"run_simulation", {{"topology", 2}}, "Refused: topology must be a text."},
        {"run_simulation", {{"compare", "yes"}}, "Refused: compare must be true or false."},
        {"run_simulation", {{"topology", "pair"}, {"termination", true}}, "Refused: termination must be a text."},
        {"run_simulation", {{"topology", "flyby"}, {"termination", 3}}, "Refused: termination must be a text."},
        {"estimate_crosstalk", plus(line, {{"gap_mm", 0.2}, {"length_mm", "50"}}), "Refused: length_mm must be a number."},
        {"estimate_crosstalk", plus(line, {{"gap_mm", 0.2}, {"length_mm", 5}, {"solver", false}}),
         "Refused: solver must be a text."},
        {"calculate_pdn", {{"volts", true}}, "Refused: volts must be a number."},
        {"calculate_pdn", {{"volts", 1}, {"f_low_hz", "1k"}}, "Refused: f_low_hz must be a number."},
        {"calculate_pdn", {{"volts", 1}, {"caps", {{{"value", "1uF"}, {"package", 402}}}}},
         "Refused: package must be a text."},
        {"calculate_pdn", {{"volts", 1}, {"caps", {{{"value", "1uF"}, {"count", "4"}}}}},
         "Refused: count must be a number."},
        {"estimate_emission", {{"frequency_mhz", "100"}}, "Refused: frequency_mhz must be a number."},
        {"estimate_emission", {{"frequency_mhz", 100}, {"length_mm", 5}, {"loop_height_mm", 1}, {"limit", 1}},
         "Refused: limit must be a text."},
    };
    for (const Case& c : cases) EXPECT_EQ(HST::call(c.name, c.args, nullptr), c.answer) << c.name << c.args.dump();
}

// Any mix of keys, values and types answers a text.
TEST(CalculatorArguments, RandomArgumentsAlwaysAnswerText)
{
    const std::vector<std::string> calculators(HST::kCalculatorTools.begin(), HST::kCalculatorTools.end());
    std::vector<std::vector<std::string>> keys;
    for (const auto& spec : HST::specs(false)) {
        std::vector<std::string> k;
        // Board keys are left out because they would send the call to the missing hook and end in
        // the no-board text. "solver" is left out so that no random call asks for a field solve.
        for (const auto& [key, schema] : spec.parameters["properties"].items())
            if (key != "net" && key != "nets" && key != "pair" && key != "layer" && key != "rail" && key != "solver")
                k.push_back(key);
        // Every tool gets these keys, including tools that do not read them, so stray members are
        // tried too.
        k.insert(k.end(), {"structure", "tan_d", "mask_er", "topology", "termination"});
        keys.push_back(k);
    }
    const auto specs = HST::specs(false);
    // A fixed seed repeats the same 400 calls on each run, so a failure can be reproduced. Adding
    // or reordering draws changes all the calls that follow.
    BvTest::Rng rng(42);
    // Makes values that are sometimes right for the key and mostly not: null, wrong types,
    // negative numbers, sizes from 0.001 to 10000, mixed lists, and 1e300 to overflow careless
    // casts.
    auto value = [&](const std::string& key) -> json {
        switch (rng.below(9)) {
        case 0: return nullptr;
        case 1: return rng.chance(0.5);
        case 2: return rng.uniform(-10, 10);
        case 3: return std::pow(10.0, rng.uniform(-3, 4));
        case 4: return json::array({rng.uniform(0, 100), "x", {{"value", "100nF"}}});
        case 5: return {{"value", rng.chance(0.5) ? "4u7" : "x"}, {"count", rng.uniform(-5, 5000)}};
        case 6: {
            static const char* const texts[] = {"field", "gap", "pair", "flyby", "tee", "point", "coupled_stripline",
                                                "cpwg", "series", "ac", "fcc-a", "cispr32-a", "none", ""};
            // The 14 must equal the number of texts above; a larger number would read past the end
            // of the array, a smaller one would leave the last texts untried.
            return texts[rng.below(14)];
        }
        case 7: return rng.below(40) - 5;
        // "caps" gets a list that is nearly right, so that some calls get as far as the
        // parasitics, whose inductance may be negative.
        default: return key == "caps" ? json::array({{{"value", "10nF"}, {"esl_nh", rng.uniform(-1, 2)}}}) : json(1e300);
        }
    };
    for (int i = 0; i < 400; ++i) {
        // The index picks the tool and its key list together, so `keys` and `specs` must stay in
        // the same order.
        const std::size_t which = rng.below(static_cast<int>(specs.size()));
        json args = json::object();
        const int n = rng.below(8);
        for (int k = 0; k < n; ++k) {
            const std::string& key = keys[which][rng.below(static_cast<int>(keys[which].size()))];
            // A key drawn twice keeps its last value, so a call may have fewer members than the
            // number drawn.
            args[key] = value(key);
        }
        std::string answer;
        EXPECT_NO_THROW(answer = HST::call(specs[which].name, args, nullptr)) << specs[which].name << args.dump();
        EXPECT_FALSE(answer.empty());
        // The JSON writer prints a NaN as null, so this search mainly guards the header and other
        // formatted texts.
        EXPECT_FALSE(holdsNan(answer)) << specs[which].name << args.dump() << "\n" << answer;
    }
}

// One call and its progress text in both languages. The arguments may be of any JSON type, since
// the describers must cope with that too.
struct ProgressRow {
    const char* name;
    json args;
    const char* english;
    const char* vietnamese;
};

// Each row in both languages, and a row for every tool of the surface.
void expectProgressRows(const std::vector<ProgressRow>& rows,
                        std::string (*describe)(const std::string&, const json&, bool),
                        const std::vector<std::string>& names)
{
    std::set<std::string> covered;
    for (const ProgressRow& r : rows) {
        EXPECT_EQ(describe(r.name, r.args, false), r.english) << r.name << r.args.dump();
        EXPECT_EQ(describe(r.name, r.args, true), r.vietnamese) << r.name << r.args.dump();
        covered.insert(r.name);
    }
    // Checked in one direction only: every tool needs a row, but a table may also hold names
    // outside the surface to show how unknown names are treated.
    for (const std::string& name : names) EXPECT_TRUE(covered.count(name)) << name;
}

TEST(HighSpeedDescribe, EveryRowInBothLanguages)
{
    const json id = {{"id", "P-3"}};
    // For the topology a text "pair" wins over "net"; a pair that is not a text is ignored in
    // favour of the net. A missing or non-text value leaves the phrase ending in a space. Unknown
    // names, including known ones in another case, come back as they are.
    const std::vector<ProgressRow> rows = {
        {"get_design_summary", id, "Reading the board's high-speed summary", "Đọc tổng quan high-speed của board"},
        {"get_stackup", id, "Reading the stack-up", "Đọc stack-up"},
        {"get_net_topology", {{"net", "CLK"}, {"pair", "D_P / D_N"}}, "Reading the copper of D_P / D_N",
         "Đọc đồng của D_P / D_N"},
        {"get_net_topology", {{"net", "CLK"}}, "Reading the copper of CLK", "Đọc đồng của CLK"},
        {"get_net_topology", json::object(), "Reading the copper of ", "Đọc đồng của "},
        {"get_net_topology", {{"net", "CLK"}, {"pair", 4}}, "Reading the copper of CLK", "Đọc đồng của CLK"},
        {"get_constraints", id, "Reading the high-speed rules", "Đọc các luật high-speed"},
        {"run_hs_checks", id, "Running the high-speed checks (changes nothing)",
         "Chạy kiểm tra high-speed (không đổi gì)"},
        {"propose_patch", id, "Proposing a fix for you to review", "Đề xuất một bản sửa để bạn duyệt"},
        {"preview_patch", id, "Previewing P-3 on a copy", "Xem trước bản sửa P-3 trên bản sao"},
        {"apply_approved_patch", id, "Applying approved fix P-3", "Áp bản sửa đã duyệt P-3"},
        {"rollback_revision", id, "Rolling back P-3", "Hoàn tác bản sửa P-3"},
        {"rollback_revision", json::object(), "Rolling back ", "Hoàn tác bản sửa "},
        {"rollback_revision", {{"id", 3}}, "Rolling back ", "Hoàn tác bản sửa "},
        {"rollback_revision", json::array({"P-3"}), "Rolling back ", "Hoàn tác bản sửa "},
        {"generate_report", id, "Writing the high-speed report", "Viết báo cáo high-speed"},
        {"check_interfaces", id, "Checking interfaces against their profiles", "Đối chiếu interface với chuẩn"},
        {"get_power_rails", id, "Reading the power rails", "Đọc các rail nguồn"},
        {"get_layout_intents", id, "Reading what the layout must do", "Đọc yêu cầu high-speed cho layout"},
        {"check_layout_edit", id, "Checking proposed copper (changes nothing)", "Kiểm tra đồng định đi (không đổi gì)"},
        {"calculate_impedance", {{"layer", "F.Cu"}}, "Computing impedance", "Tính trở kháng"},
        {"estimate_delay_skew", id, "Computing delay and skew", "Tính trễ và skew"},
        {"run_simulation", id, "Simulating the line", "Mô phỏng đường truyền"},
        {"estimate_crosstalk", id, "Estimating crosstalk", "Ước lượng crosstalk"},
        {"calculate_pdn", id, "Computing the power network's impedance", "Tính trở kháng mạng nguồn"},
        {"estimate_emission", id, "Estimating radiated emission", "Ước lượng bức xạ EMI"},
        {"power_report", id, "power_report", "power_report"},
        {"Get_Stackup", nullptr, "Get_Stackup", "Get_Stackup"},
    };
    expectProgressRows(rows, HST::describe, HST::names());
}

TEST(PowerCall, HookOrTexts)
{
    std::vector<std::pair<std::string, json>> seen;
    auto hook = [&](const std::string& name, const json& args) {
        seen.emplace_back(name, args);
        return std::string("kept");
    };
    // The power surface turns away names that are not its own and does not call the hook, whereas
    // the high-speed surface forwards unknown names.
    EXPECT_EQ(AIPowerTools::call("run_hs_checks", json::object(), hook), "Unknown tool run_hs_checks");
    EXPECT_EQ(AIPowerTools::call("Power_Report", json::object(), hook), "Unknown tool Power_Report");
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(AIPowerTools::call("power_report", json::object(), nullptr),
              "No PCB is open: the Power Analyzer works on an open board. Say so rather than answering from memory.");
    // Forwarded unchanged and unchecked: only the person approves a fix.
    const json odd = json::array({1, "x"});
    EXPECT_EQ(AIPowerTools::call("power_apply_approved_fix", odd, hook), "kept");
    EXPECT_EQ(AIPowerTools::call("power_setup_rail", json::object(), hook), "kept");
    // Only the two forwarded calls were recorded; the unknown names and the call without a hook
    // left no trace.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "power_apply_approved_fix");
    EXPECT_EQ(seen[0].second, odd);
}

TEST(PowerDescribe, EveryRowInBothLanguages)
{
    // One object with every member the texts may use, so each row also shows that a text takes
    // only the member it needs.
    const json all = {{"rail", "+3V3"}, {"title", "Widen t60"}, {"id", "F-2"}};
    const std::vector<ProgressRow> rows = {
        {"power_list_rails", all, "Reading the power rails", "Đọc các rail nguồn"},
        {"power_setup_rail", all, "Setting up rail +3V3", "Khai báo rail +3V3"},
        {"power_setup_rail", json::object(), "Setting up rail ", "Khai báo rail "},
        {"power_run_ir_drop", all, "Solving the DC IR drop +3V3", "Giải sụt áp DC +3V3"},
        {"power_run_ir_drop", {{"rail", 33}}, "Solving the DC IR drop ", "Giải sụt áp DC "},
        {"power_get_results", all, "Reading the IR drop results", "Đọc kết quả sụt áp"},
        {"power_suggest_fixes", all, "Finding fixes for the drop", "Tìm cách giảm sụt áp"},
        {"power_propose_fix", all, "Proposing a fix: Widen t60", "Đề xuất sửa: Widen t60"},
        {"power_propose_fix", nullptr, "Proposing a fix: ", "Đề xuất sửa: "},
        {"power_preview_fix", all, "Previewing fix F-2", "Giải thử bản sửa F-2"},
        {"power_apply_approved_fix", all, "Applying approved fix F-2", "Áp bản sửa đã duyệt F-2"},
        {"power_apply_approved_fix", {{"id", json::object()}}, "Applying approved fix ", "Áp bản sửa đã duyệt "},
        {"power_report", all, "Writing the IR drop report", "Lập báo cáo sụt áp"},
        {"power_show", all, "Opening the Power Analyzer", "Mở Power Analyzer"},
        {"get_stackup", all, "get_stackup", "get_stackup"},
    };
    expectProgressRows(rows, AIPowerTools::describe, AIPowerTools::names());
}

// Whether a tool is read-only is stated in two places, by its surface and by the registry's list.
// They must agree in both directions: a tool marked in just one of them fails, whichever one it
// is.
TEST(ToolSurfaces, ReadOnlyAgreesWithTheRegistryList)
{
    const std::vector<std::string> list = AIAgent::readOnlyToolNames();
    const std::set<std::string> readOnly(list.begin(), list.end());
    for (const std::string& name : HST::names())
        EXPECT_EQ(HST::readOnly(name), readOnly.count(name) == 1) << name;
    for (const std::string& name : AIPowerTools::names())
        EXPECT_EQ(AIPowerTools::readOnly(name), readOnly.count(name) == 1) << name;
}

}  // namespace
