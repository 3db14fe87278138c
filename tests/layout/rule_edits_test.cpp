/*
 * Pins down how JSON rule edits become AIPcbRules::Edit values and how they are written back. The
 * parser either fills a list and leaves the error text empty, or returns an empty list with a
 * message, and the tests tell the two outcomes apart by that text. Hand-written cases fix the
 * messages, the accepted shapes of input, the value each field takes and the names of layers.
 * Seeded random edits then check that nothing throws and that an accepted list survives the way
 * through its stored form.
 */
#include "layout/layout_tools.h"

#include <gtest/gtest.h>

#include "support/rng.h"

using nlohmann::json;

namespace {

std::vector<AIPcbRules::Edit> parse(const json& edits, std::string& error) {
    return AILayoutTool::parseRuleEdits(edits, error);
}

// Messages are compared whole, so a change of wording in the parser, or a new action, must be made
// here too. Edits are counted from 1, and one bad edit refuses the whole list: in the case with 5
// as second element the valid set_fab before it is not returned either.
TEST(RuleEdits, EveryMessage) {
    const std::string actions = " is not an action; use set_fab, set_class, assign, set_layer, set_vias, set_grid, "
                                "set_stackup, set_requirement or set_ipc";
    // A json built from a C++ string is a JSON text and is not parsed on the way. "3" and
    // "\"text\"" therefore reach the parser as texts that hold valid JSON of the wrong kind, and
    // get the same message as the bare number 3.
    const std::vector<std::pair<json, std::string>> cases = {
        {json::array(), "edits must be a non-empty array of objects"},
        {json(nullptr), "edits must be a non-empty array of objects"},
        {json(3), "edits must be a non-empty array of objects"},
        {json("3"), "edits must be a non-empty array of objects"},
        {json("\"text\""), "edits must be a non-empty array of objects"},
        {json::array({{{"action", "set_grid"}}}), "edit 1 (set_grid) needs grid_mm"},
        {json::array({{{"action", "set_grid"}, {"grid_mm", "0.1"}}}), "edit 1 (set_grid) needs grid_mm"},
        {json::array({{{"action", "set_fab"}}, 5}), "edit 2 is not an object"},
        {json::array({{{"action", "SET_FAB"}}}), "edit 1: \"SET_FAB\"" + actions},
        {json::array({{{"name", "x"}}}), "edit 1: \"\"" + actions},
        {json::array({{{"action", "set_class"}, {"name", "P"}, {"track_mm", 1}, {"clearance_mm", 1}, {"via_mm", 1}}}),
         "edit 1 (set_class) needs name, track_mm, clearance_mm, via_mm and drill_mm"},
        {json::array({{{"action", "set_layer"}, {"layer", "inner"}}}),
         "edit 1 (set_layer) needs \"layer\": F.Cu, In1.Cu … or B.Cu"},
        {json::array({{{"action", "set_layer"}}}), "edit 1 (set_layer) needs \"layer\": F.Cu, In1.Cu … or B.Cu"},
    };
    for (const auto& [edits, text] : cases) {
        std::string error;
        const auto out = parse(edits, error);
        EXPECT_EQ(error, text) << edits.dump();
        EXPECT_TRUE(out.empty());
    }
    // Only the opening is compared, since rfind from position 0 matches there alone; the rest of
    // the message is left free.
    std::string error;
    parse(json("[{"), error);
    EXPECT_EQ(error.rfind("edits is not JSON: ", 0), 0u) << error;
}

TEST(RuleEdits, ObjectsArraysAndTexts) {
    std::string error;
    // A single object outside an array is taken as a list of one.
    const json one = {{"action", "set_fab"}, {"name", "fine"}, {"why", "the person: fine pitch"}};
    const auto a = parse(one, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].action, "set_fab");
    EXPECT_EQ(a[0].name, "fine");
    EXPECT_EQ(a[0].why, "the person: fine pitch");
    const json list = json::array({one, {{"action", "assign"}, {"net", "VBUS"}, {"class", "Power"}}});
    // The array is handed over as one JSON text, which the parser has to decode before it reads
    // the edits.
    const auto b = parse(json(list.dump()), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].net, "VBUS");
    // The "class" of an assign lands in the field that holds the "name" of other actions.
    EXPECT_EQ(b[1].name, "Power");
}

TEST(RuleEdits, FieldsOfEachAction) {
    std::string error;
    // The checks below go by position: e[n] is the edit at index n here, so a new case belongs at
    // the end.
    const auto e = parse(json::array({
                             {{"action", "set_class"}, {"track_mm", 0.3}, {"clearance_mm", 0.25}, {"via_mm", 0.7}, {"drill_mm", 0.35}},
                             {{"action", "set_layer"}, {"layer", "In1.Cu"}, {"nets", "GND"}, {"role", "plane"}},
                             {{"action", "set_layer"}, {"layer", 31}, {"nets", json::array()}, {"net", "VCC"}},
                             {{"action", "set_layer"}, {"layer", "b"}, {"nets", json::array({"A", 2})}, {"pour", "GND"}, {"direction", "h"}},
                             {{"action", "set_vias"}, {"via_in_pad", false}, {"stitch_pitch_mm", 5}},
                             {{"action", "set_vias"}, {"via_in_pad", true}},
                             {{"action", "set_vias"}, {"via_in_pad", 1}},
                             {{"action", "set_stackup"}, {"er", 4.5}, {"coated", true}},
                             {{"action", "set_requirement"}, {"net", "V"}, {"voltage_v", 0}, {"current_a", 2}, {"pair", "N"}},
                             {{"action", "set_requirement"}, {"net", "V"}},
                             {{"action", "set_ipc"}, {"class", 2.7}, {"level", "b"}, {"density", "Least"}},
                             {{"action", "set_ipc"}, {"class", 1e30}},
                             {{"action", "set_grid"}, {"grid_mm", 0}},
                         }),
                         error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(e.size(), 13u);
    EXPECT_EQ(e[0].netClass.name, "");
    EXPECT_EQ(e[0].netClass.drillMm, 0.35);
    EXPECT_EQ(e[1].layer, 1);
    EXPECT_EQ(e[1].nets, std::vector<std::string>{"GND"});
    EXPECT_EQ(e[1].role, "plane");
    // An empty "nets" array does not hide "net", which supplies the one entry.
    EXPECT_EQ(e[2].nets, std::vector<std::string>{"VCC"});
    // The number 2 in the array is dropped without an error.
    EXPECT_EQ(e[3].nets, std::vector<std::string>{"A"});
    EXPECT_EQ(e[3].pour, "GND");
    EXPECT_EQ(e[3].direction, "h");
    // Three states: 0 for false, 1 for true, and -1 where no boolean was given, as for the number
    // 1 in e[6].
    EXPECT_EQ(e[4].viaInPad, 0);
    EXPECT_EQ(e[4].stitchPitchMm, 5);
    // -1 marks a size the edit did not give, so 0 stays usable as a value.
    EXPECT_EQ(e[4].fanoutMaxMm, -1);
    EXPECT_EQ(e[5].viaInPad, 1);
    EXPECT_EQ(e[6].viaInPad, -1);
    EXPECT_EQ(e[7].er, 4.5);
    EXPECT_EQ(e[7].coated, 1);
    EXPECT_EQ(e[7].innerOz, -1);
    // 0 V is a real requirement, so a flag of its own tells it from a voltage left out, as in
    // e[9].
    EXPECT_TRUE(e[8].hasVoltage);
    EXPECT_EQ(e[8].voltageV, 0);
    EXPECT_EQ(e[8].currentA, 2);
    EXPECT_EQ(e[8].pair, "N");
    EXPECT_FALSE(e[9].hasVoltage);
    // The fraction is cut off, not rounded: 2.7 gives 2.
    EXPECT_EQ(e[10].ipcClass, 2);
    EXPECT_EQ(e[10].level, 'b');
    // Only the first letter is kept, in the case it was written.
    EXPECT_EQ(e[10].density, 'L');
    // Saturated before truncation: a huge class is the largest int, never undefined.
    EXPECT_EQ(e[11].ipcClass, 2147483647);
    EXPECT_EQ(e[12].gridMm, 0);
}

TEST(RuleEdits, LayerTable) {
    // -1 means no layer. Names are read without regard to case and must match to the end, inner
    // numbers run from 1 to 30 with leading zeros allowed, and a number counts only as an integer,
    // so 5 is a layer and 5.0 is not.
    const std::vector<std::pair<json, int>> cases = {
        {"F.Cu", 0},     {"top", 0},     {"f", 0},          {"B.Cu", 31},   {"Bottom", 31},
        {"b", 31},       {"In1.Cu", 1},  {"in2", 2},        {"IN30.cu", 30}, {"In31.Cu", -1},
        {"In0.Cu", -1},  {"In1.Cux", -1}, {"in.cu", -1},    {"inner", -1},  {"in99999999999", -1},
        {"in0002", 2},   {5, 5},         {32, -1},          {5.0, -1},      {-1, -1},
        {nullptr, -1},   {true, -1},     {json::array({1}), -1},
    };
    for (const auto& [value, layer] : cases) EXPECT_EQ(AILayoutTool::parseLayer(value), layer) << value.dump();
}

// An edit whose values mostly have the wrong type for their key. A key drawn twice keeps its last
// value, and the action may be absent or unknown.
json randomEdit(BvTest::Rng& rng) {
    static const std::vector<std::string> actions = {"set_fab", "set_class", "assign", "set_layer", "set_vias",
                                                     "set_grid", "set_stackup", "set_requirement", "set_ipc", "x"};
    static const std::vector<std::string> keys = {"name", "track_mm", "clearance_mm", "via_mm", "drill_mm", "net",
                                                  "class", "layer", "role", "nets", "pour", "direction",
                                                  "via_in_pad", "grid_mm", "coated", "voltage_v", "level",
                                                  "density", "why", "er"};
    json e = json::object();
    if (rng.chance(0.9)) e["action"] = actions[static_cast<std::size_t>(rng.below(static_cast<int>(actions.size())))];
    const int n = rng.below(8);
    for (int i = 0; i < n; ++i) {
        const std::string& k = keys[static_cast<std::size_t>(rng.below(static_cast<int>(keys.size())))];
        switch (rng.below(7)) {
        case 0: e[k] = nullptr; break;
        case 1: e[k] = rng.chance(0.5); break;
        case 2: e[k] = rng.uniform(-1e20, 1e20); break;
        case 3: e[k] = static_cast<std::int64_t>(rng.next()); break;
        // A single byte from 128 up is not valid UTF-8, which the JSON library refuses to dump by
        // default.
        case 4: e[k] = std::string(1, static_cast<char>(rng.below(256))); break;
        case 5: e[k] = json::array({"In3.Cu", 4}); break;
        default: e[k] = "In" + std::to_string(rng.below(40)) + ".Cu"; break;
        }
    }
    return e;
}

TEST(RuleEdits, NoInputThrows) {
    BvTest::Rng rng(4307);
    for (int i = 0; i < 3000; ++i) {
        json edits = json::array();
        const int n = 1 + rng.below(4);
        for (int k = 0; k < n; ++k) edits.push_back(rng.chance(0.95) ? randomEdit(rng) : json(rng.below(9)));
        // Some lists go in as text; the replace handler keeps dump itself from throwing on the
        // invalid bytes randomEdit makes.
        const json given = rng.chance(0.2) ? json(edits.dump(-1, ' ', false, json::error_handler_t::replace)) : edits;
        std::string error;
        EXPECT_NO_THROW(parse(given, error));
        // Every accepted list has a stored form that reads back the same.
        if (!error.empty()) continue;
        const auto read = parse(given, error);
        json stored = json::array();
        for (const auto& e : read) stored.push_back(AILayoutTool::storedForm(e));
        std::string again;
        const auto back = parse(stored, again);
        EXPECT_EQ(again, "");
        ASSERT_EQ(back.size(), read.size());
        // Stored forms are compared, so a field that storedForm leaves out would go unnoticed
        // here.
        for (std::size_t k = 0; k < back.size(); ++k) EXPECT_EQ(AILayoutTool::storedForm(back[k]), stored[k]);
    }
}

} // namespace
