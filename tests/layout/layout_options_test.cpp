/*
 * Checks how JSON arguments become layout options, without running a layout. Each case passes a
 * JSON value through one parse helper, then compares fields of the returned options, the error
 * text, or both. Errors come back through a string and not as exceptions, and the last test holds
 * the reader to that with random input. The tests share no state, so their order does not matter.
 */
#include "layout/layout_tools.h"

#include <gtest/gtest.h>

#include "support/rng.h"

using nlohmann::json;

namespace {

AIPcbLayout::Options parse(const json& args, std::string& error) { return AILayoutTool::parseLayoutOptions(args, error); }

// An object with no keys still goes through the reader's own defaults, which differ from those a
// non-object gets in the next test: engine hybrid against grid, placement blocks against anneal,
// place time 600 against 0. The error starts as "stale" to prove that a successful parse clears
// what the caller left in it.
TEST(LayoutOptions, EmptyObjectGivesTheReadersDefaults) {
    std::string error = "stale";
    const AIPcbLayout::Options o = parse(json::object(), error);
    EXPECT_EQ(error, "");
    // One bit per stage: the cases further down give place 1, planes 2, vias 4 and route 8, and
    // stitch is the 16 that remains of 31.
    EXPECT_EQ(o.stages, 31u);
    EXPECT_EQ(o.router.engine, "hybrid");
    EXPECT_TRUE(o.useV2);
    EXPECT_EQ(o.placer.place_engine, "blocks");
    EXPECT_EQ(o.placeTimeS, 600);
    EXPECT_EQ(o.placer.iterations, 20000);
    EXPECT_EQ(o.router.passes, 6);
    EXPECT_EQ(o.router.timeLimitS, 0);
    EXPECT_EQ(o.placer.gap_mm, 0.4);
    EXPECT_EQ(o.placer.seed, 1u);
    EXPECT_EQ(o.placer.sides, "top");
    EXPECT_EQ(o.router.routeStyle, "manhattan");
    // Three states: -1 when the key is absent, 0 for false and 1 for true, so an unset choice can
    // be told from a refusal.
    EXPECT_EQ(o.placer.arrays_first, -1);
    EXPECT_FALSE(o.placeAsked);
    EXPECT_TRUE(o.pairs);
    EXPECT_TRUE(o.repair);
    EXPECT_EQ(o.repairBudgetS, 120.0);
}

// Null, an array and a bare string are not errors: the options come back with the record's own
// initial values, and the error is still cleared. The string "stages" shows that text equal to a
// key name is not taken for that key.
TEST(LayoutOptions, NonObjectsGiveTheRecordsDefaults) {
    for (const json& args : {json(nullptr), json::array({1, 2}), json("stages")}) {
        std::string error = "stale";
        const AIPcbLayout::Options o = parse(args, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(o.router.engine, "grid");
        EXPECT_FALSE(o.useV2);
        EXPECT_EQ(o.placer.place_engine, "anneal");
        EXPECT_EQ(o.placeTimeS, 0);
        EXPECT_EQ(o.stages, 31u);
    }
}

// placeAsked does not simply follow the place bit. Absent stages select all 31 yet leave it false
// for an empty object, while "", an empty array or the ill-typed 7 also select 31 and set it. The
// keys only and reseed set it as well, reseed even when the stages are route alone (8).
TEST(LayoutOptions, StagesAndPlaceAsked) {
    struct Case {
        json args;
        unsigned stages;
        bool placeAsked;
    };
    // Stages may be comma-separated text or an array. Entries that are not strings are skipped:
    // "place", 3, "vias" gives 1 + 4 = 5.
    const std::vector<Case> cases = {
        {{{"stages", "place, route"}}, 9, true},
        {{{"stages", json::array({"planes", "route"})}}, 10, false},
        {{{"stages", ""}}, 31, true},
        {{{"stages", json::array()}}, 31, true},
        {{{"stages", "all"}}, 31, true},
        {{{"stages", "route"}}, 8, false},
        {{{"stages", 7}}, 31, true},
        {{{"stages", json::array({"place", 3, "vias"})}}, 5, true},
        {{{"only", json::array({"U1"})}}, 31, true},
        {{{"reseed", true}}, 31, true},
        {{{"stages", "route"}, {"reseed", true}}, 8, true},
    };
    for (const Case& c : cases) {
        std::string error;
        const AIPcbLayout::Options o = parse(c.args, error);
        EXPECT_EQ(error, "") << c.args.dump();
        EXPECT_EQ(o.stages, c.stages) << c.args.dump();
        EXPECT_EQ(o.placeAsked, c.placeAsked) << c.args.dump();
    }
    // Only the unknown name is reported, not the valid place beside it.
    std::string error;
    parse({{"stages", "place, copper"}}, error);
    EXPECT_EQ(error, "unknown stage(s): copper — use place, planes, vias, route, stitch or all");
}

// Both ends of a range are accepted, and names are case-sensitive, so "GRID" fails. A value of the
// wrong type, such as the text "10" or the engine 3, is ignored without an error. With a bad
// effort and a bad place_time_s together, the single message is the one about the time.
TEST(LayoutOptions, EveryErrorText) {
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"gap_mm", -0.01}}, "gap_mm must be between 0 and 5"},
        {{{"gap_mm", 5.01}}, "gap_mm must be between 0 and 5"},
        {{{"route_style", "curvy"}}, "route_style is manhattan or diagonal"},
        {{{"sides", "both"}}, "sides is top, overflow, split or power"},
        {{{"engine", "GRID"}}, "engine is hybrid, v2 or grid"},
        {{{"place_engine", "magic"}}, "place_engine is blocks or anneal"},
        {{{"effort", "max"}}, "effort is quick, normal or thorough"},
        {{{"effort", "max"}, {"place_time_s", 10}}, "place_time_s is between 30 and 7200"},
        {{{"place_time_s", 29.9}}, "place_time_s is between 30 and 7200"},
        {{{"gap_mm", 0}}, ""},
        {{{"gap_mm", 5}}, ""},
        {{{"place_time_s", 30}}, ""},
        {{{"place_time_s", 7200}}, ""},
        {{{"place_time_s", "10"}}, ""},
        {{{"engine", 3}}, ""},
        {{{"route_expansions", 0}}, "route_expansions is between 1 and 1000000000000"},
        {{{"route_expansions", 2e12}}, "route_expansions is between 1 and 1000000000000"},
        {{{"route_expansions", 1}}, ""},
        {{{"repair_expansions", 0}}, "repair_expansions is between 1 and 1000000000000"},
        {{{"repair_expansions", 2e12}}, "repair_expansions is between 1 and 1000000000000"},
        {{{"repair_expansions", 1}}, ""},
    };
    for (const auto& [args, text] : cases) {
        std::string error;
        parse(args, error);
        EXPECT_EQ(error, text) << args.dump();
    }
}

// Fractions are cut, not rounded: 2.9 gives seed 2 and 250000.7 gives 250000. Lists drop what is
// not a string but keep order and duplicates, so "A", 4, "B", "A" becomes A, B, A.
TEST(LayoutOptions, ValuesAreRead) {
    std::string error;
    const AIPcbLayout::Options o = parse({{"seed", 2.9},
                                          {"nets", json::array({"A", 4, "B", "A"})},
                                          {"take_up_nets", json::array({"GND"})},
                                          {"hold", json::array({"J1"})},
                                          {"engine", "grid"},
                                          {"place_engine", "anneal"},
                                          {"route_style", "diagonal"},
                                          {"sides", "split"},
                                          {"arrays_first", false},
                                          {"auto_arrays", false},
                                          {"fanout_pours", true},
                                          {"align", false},
                                          {"fresh", true},
                                          {"rotate", "no"},
                                          {"place_time_s", 45},
                                          {"route_expansions", 250000.7},
                                          {"repair_expansions", 900000}},
                                         error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(o.router.expansionLimit, 250000);
    EXPECT_EQ(o.repairExpansions, 900000);
    EXPECT_EQ(o.placer.seed, 2u);
    EXPECT_EQ(o.router.nets, (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(o.takeUpNets, std::vector<std::string>{"GND"});
    EXPECT_EQ(o.placer.hold, std::vector<std::string>{"J1"});
    EXPECT_EQ(o.router.engine, "grid");
    EXPECT_FALSE(o.useV2);
    EXPECT_EQ(o.placer.place_engine, "anneal");
    EXPECT_EQ(o.router.routeStyle, "diagonal");
    EXPECT_EQ(o.placer.sides, "split");
    EXPECT_EQ(o.placer.arrays_first, 0);
    EXPECT_FALSE(o.placer.auto_arrays);
    EXPECT_TRUE(o.vias.fanoutPours);
    EXPECT_FALSE(o.placer.align);
    EXPECT_TRUE(o.fresh);
    // The text "no" is not a boolean, so rotate keeps its default of true.
    EXPECT_TRUE(o.placer.rotate);
    EXPECT_EQ(o.placeTimeS, 45);
    EXPECT_EQ(parse({{"arrays_first", true}}, error).placer.arrays_first, 1);
    // Out-of-range seeds are clamped rather than refused: 0 becomes 1, and 1e12 becomes
    // 4294967295, the largest 32-bit unsigned value.
    EXPECT_EQ(parse({{"seed", 0}}, error).placer.seed, 1u);
    EXPECT_EQ(parse({{"seed", 1e12}}, error).placer.seed, 4294967295u);
    EXPECT_EQ(parse({{"engine", "v2"}}, error).router.engine, "v2");
}

// An effort sets placer iterations, router passes and the router's time limit together. The normal
// row equals the defaults of an empty object: 20000, 6 and 0.
TEST(LayoutOptions, EffortPresets) {
    struct Case {
        const char* effort;
        int iterations, passes;
        double seconds;
    };
    for (const Case& c : {Case{"quick", 8000, 3, 10}, Case{"normal", 20000, 6, 0}, Case{"thorough", 200000, 10, 90}}) {
        std::string error;
        const AIPcbLayout::Options o = parse({{"effort", c.effort}}, error);
        EXPECT_EQ(error, "");
        EXPECT_EQ(o.placer.iterations, c.iterations) << c.effort;
        EXPECT_EQ(o.router.passes, c.passes) << c.effort;
        EXPECT_EQ(o.router.timeLimitS, c.seconds) << c.effort;
    }
}

// A random JSON value, nested up to `depth`, over the keys the readers know.
json randomValue(BvTest::Rng& rng, int depth, const std::vector<std::string>& keys) {
    // At depth 0 only the six scalar cases can be drawn, which ends the recursion; above it,
    // objects take two of the nine draws and arrays one.
    switch (rng.below(depth > 0 ? 9 : 6)) {
    case 0: return nullptr;
    case 1: return rng.chance(0.5);
    case 2: return rng.uniform(-1e10, 1e10);
    // The cast makes this a signed JSON integer, which the library stores as a different number
    // type from an unsigned one.
    case 3: return static_cast<std::int64_t>(rng.next());
    case 4: return rng.next();
    case 5: {
        static const std::vector<std::string> words = {"", "all", "place", "grid", "quick", "F.Cu", "in2", "\xff\xfe",
                                                       "set_layer", "set_class", "blocks", "top", "{\"a\":"};
        return words[static_cast<std::size_t>(rng.below(static_cast<int>(words.size())))];
    }
    case 6:
    case 7: {
        json o = json::object();
        const int n = rng.below(6);
        // A key drawn twice overwrites its earlier value, so the object may end up with fewer than
        // n entries.
        for (int i = 0; i < n; ++i)
            o[keys[static_cast<std::size_t>(rng.below(static_cast<int>(keys.size())))]] = randomValue(rng, depth - 1, keys);
        return o;
    }
    default: {
        json a = json::array();
        const int n = rng.below(5);
        for (int i = 0; i < n; ++i) a.push_back(randomValue(rng, depth - 1, keys));
        return a;
    }
    }
}

// An error text is an acceptable outcome here; only an exception fails the test. The fixed seed
// repeats the same 3000 values on each run, so a failure can be reproduced.
TEST(LayoutOptions, NoInputThrows) {
    const std::vector<std::string> keys = {"stages", "reseed", "gap_mm", "seed", "nets", "hold", "only", "engine",
                                           "place_engine", "effort", "place_time_s", "sides", "route_style",
                                           "arrays_first", "take_up_nets", "align"};
    BvTest::Rng rng(43);
    for (int i = 0; i < 3000; ++i) {
        const json args = randomValue(rng, 3, keys);
        std::string error;
        // One of the random words is invalid UTF-8, on which a default dump throws. The replace
        // handler lets the failing input be printed.
        EXPECT_NO_THROW(parse(args, error)) << args.dump(-1, ' ', false, json::error_handler_t::replace);
    }
}

} // namespace
