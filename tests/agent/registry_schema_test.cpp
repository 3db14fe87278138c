/*
 * Builds the agent's tool catalogue from fake contexts and holds its parameter schemas to one
 * narrow form. The tests get their specifications from AIAgent::buildTools, directly or through
 * everySpec, which adds the run_erc built without ercAction. Two recursive walkers judge a schema:
 * checkProperty allows a fixed list of keywords in a property, and noNumbersOrBooleans looks for
 * values and keywords that must not occur. The later tests compare tables written out here with
 * the built schemas, so a change to a tool's arguments can need the matching list, count or shape
 * changed with it. Each test builds its own context, so no state passes between them.
 */
#include "agent/high_speed_tools.h"
#include "agent/registry.h"
#include "tool_context_fakes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

namespace {

using namespace AgentTest;

// The full catalogue and the short run_erc, which stands in for the full one without ercAction.
std::vector<AIManager::ToolSpec> everySpec()
{
    // Each call has a context of its own, so clearing ercAction below does not reach other
    // callers.
    FullContext full;
    std::vector<AIManager::ToolSpec> specs = AIAgent::buildTools(full.ctx);
    // Clearing the action between the two builds is what gives the short run_erc. The
    // specifications already copied into the vector keep the long one, so the result holds two
    // entries of that name.
    full.ctx.ercAction = nullptr;
    for (auto& s : AIAgent::buildTools(full.ctx))
        if (s.name == "run_erc")
            specs.push_back(s);
    return specs;
}

// JSON Schema also knows the type null. It is left out, so an argument that may be null fails the
// check.
const std::set<std::string> kTypes = {"string", "integer", "number", "boolean", "array", "object"};

// Walks one property schema; counts enums, fails on anything outside the catalogue's form.
void checkProperty(const std::string& where, const Json& p, int& enums)
{
    // An ASSERT leaves only this call, so the caller goes on with its next property. The first
    // three also guard the read of type: operator[] on a const Json needs the key to be there.
    ASSERT_TRUE(p.is_object()) << where;
    ASSERT_TRUE(p.contains("type")) << where;
    // JSON Schema also lets type be a list, such as string or null. That form is refused, and the
    // conversion to std::string below would throw on it.
    ASSERT_TRUE(p["type"].is_string()) << where;
    const std::string type = p["type"];
    // EXPECT, so an unknown type is reported and the rest of the property is still checked.
    EXPECT_TRUE(kTypes.count(type)) << where;
    for (const auto& [key, value] : p.items()) {
        // A list of what is allowed, not of what is banned: pattern or oneOf fails without being
        // named here.
        EXPECT_TRUE(key == "type" || key == "description" || key == "items" || key == "properties" ||
                    key == "required" || key == "enum")
            << where << " has " << key;
        // A description may be missing, but when present it has to be text.
        if (key == "description") {
            EXPECT_TRUE(value.is_string()) << where;
        }
    }
    if (type == "array") {
        // An array has to say what it holds, and its element schema meets the same rules. For
        // edit_zones.points_mm, an array of arrays of numbers, the calls run with paths ending in
        // .points_mm, .points_mm.items and .points_mm.items.items.
        ASSERT_TRUE(p.contains("items")) << where;
        checkProperty(where + ".items", p["items"], enums);
    } else {
        EXPECT_FALSE(p.contains("items")) << where;
    }
    // An object may leave its keys open, as draft_part's land does with a bare type. The checks
    // below apply once it lists them.
    if (p.contains("properties")) {
        EXPECT_EQ(type, "object") << where;
        // The same counter goes down with the recursion, so an enum deep inside an array or object
        // still adds to the total.
        for (const auto& [name, sub] : p["properties"].items())
            checkProperty(where + "." + name, sub, enums);
        // Stricter than the top level: a tool's own parameters may leave required out, a nested
        // object with listed properties may not.
        ASSERT_TRUE(p.contains("required")) << where;
        EXPECT_FALSE(p["required"].empty()) << where;
        // A required name has to be one of the listed properties. An entry that is not a string
        // makes get throw, which fails the test as well.
        for (const Json& r : p["required"])
            EXPECT_TRUE(p["properties"].contains(r.get<std::string>())) << where;
    }
    if (p.contains("enum")) {
        // Counts schemas that carry an enum, not the values: edit_zones' action with its four
        // values adds 1.
        ++enums;
        EXPECT_EQ(type, "string") << where;
    }
}

// Walks a whole parameters object down to its leaves. checkProperty looks only at the keywords of
// a property; this one also looks at the values, so an enum or a required list with a number in it
// is caught here.
void noNumbersOrBooleans(const std::string& where, const Json& v)
{
    // Strings pass. Arrays and objects pass too and are taken apart by the loops below.
    EXPECT_FALSE(v.is_number() || v.is_boolean() || v.is_null()) << where;
    if (v.is_array())
        for (const Json& sub : v)
            noNumbersOrBooleans(where + "[]", sub);
    // Arrays are done by now and a string has no children, so only an object goes on.
    if (!v.is_object())
        return;
    for (const auto& [key, sub] : v.items()) {
        // Holds for keywords only. An argument named format passes because names under properties
        // are not tested, but a property schema with a format keyword fails when the recursion
        // reaches it.
        EXPECT_TRUE(key != "default" && key != "minimum" && key != "maximum" && key != "format") << where;
        if (key == "properties") {
            // Argument names, not keywords: a tool may well take an argument called "format".
            for (const auto& [name, schema] : sub.items())
                noNumbersOrBooleans(where + "/" + name, schema);
        } else {
            noNumbersOrBooleans(where + "/" + key, sub);
        }
    }
}

// edit_zones passes; _edit, edit_ and editZones do not. A doubled underscore inside the name and a
// leading digit are accepted.
bool snakeCase(const std::string& s)
{
    // The empty test comes first because front and back need at least one character.
    if (s.empty() || s.front() == '_' || s.back() == '_')
        return false;
    // unsigned char, because islower and isdigit are undefined for the negative values a signed
    // char holds for bytes above 0x7F.
    for (unsigned char c : s)
        if (!(std::islower(c) || std::isdigit(c) || c == '_'))
            return false;
    return true;
}

// Goes from the outside in: the name, the top-level object, each property, then the whole schema
// again for stray values. An ASSERT in this body ends the test at that tool, so later tools and
// the totals are not reached, while an ASSERT inside checkProperty ends only that call.
TEST(RegistrySchemas, EveryToolHasTheCatalogueForm)
{
    int enums = 0;
    std::set<std::string> names;
    for (const AIManager::ToolSpec& s : everySpec()) {
        EXPECT_TRUE(snakeCase(s.name)) << s.name;
        // A set, so the two forms of run_erc count as one name.
        names.insert(s.name);
        EXPECT_FALSE(s.description.empty()) << s.name;
        const Json& p = s.parameters;
        ASSERT_TRUE(p.is_object()) << s.name;
        // value gives the fallback when the key is missing, so an absent type shows up as a
        // mismatch.
        EXPECT_EQ(p.value("type", ""), "object") << s.name;
        ASSERT_TRUE(p.contains("properties") && p["properties"].is_object()) << s.name;
        // type and properties make 2 keys, and required makes 3. The count keeps other keywords,
        // such as a description or additionalProperties, off the top level.
        EXPECT_EQ(p.size(), p.contains("required") ? 3u : 2u) << s.name;
        if (p.contains("required")) {
            ASSERT_TRUE(p["required"].is_array()) << s.name;
            // A tool without mandatory arguments leaves the key out; an empty list is not accepted
            // in its place.
            EXPECT_FALSE(p["required"].empty()) << s.name;
            for (const Json& r : p["required"])
                EXPECT_TRUE(p["properties"].contains(r.get<std::string>())) << s.name << " requires " << r;
        }
        for (const auto& [name, prop] : p["properties"].items()) {
            EXPECT_TRUE(snakeCase(name)) << s.name << "." << name;
            checkProperty(s.name + "." + name, prop, enums);
        }
        noNumbersOrBooleans(s.name, p);
    }
    // Distinct names, so adding or removing a tool changes this number.
    EXPECT_EQ(names.size(), 122u);
    // The counter has been through the properties of all tools, so 1 means a single property
    // schema carries an enum. The block below shows which one.
    EXPECT_EQ(enums, 1);

    FullContext full;
    const auto specs = AIAgent::buildTools(full.ctx);
    // The catalogue is held in a variable because the pointer found in it is used on the lines
    // below.
    const auto* zones = find(specs, "edit_zones");
    ASSERT_NE(zones, nullptr);
    // Compared whole: the action has no description, and the order of the four values counts.
    EXPECT_EQ(zones->parameters["properties"]["action"],
              Json({{"type", "string"}, {"enum", {"list", "add", "remove", "refill"}}}));
}

// Pins the mandatory arguments of the tools that have them, and that the other tools have none.
// The loop goes over the tools, so a new tool with mandatory arguments fails until it has a row in
// the table.
TEST(RegistrySchemas, RequiredLists)
{
    // Vectors, not sets, so the order is compared too: set_copper_layers has to give copper_layers
    // before reason.
    const std::map<std::string, std::vector<std::string>> required = {
        {"get_focus", {"selector"}},
        {"search_design", {"query"}},
        {"set_board_sides", {"sides"}},
        {"set_copper_layers", {"copper_layers", "reason"}},
        {"apply_topology", {"name", "why"}},
        {"apply_board_split", {"why"}},
        {"preview_patch", {"id"}},
        {"apply_approved_patch", {"id"}},
        {"rollback_revision", {"id"}},
        {"check_layout_edit", {"edit"}},
        {"power_setup_rail", {"rail"}},
        {"power_propose_fix", {"title", "changes"}},
        {"power_preview_fix", {"id"}},
        {"power_apply_approved_fix", {"id"}},
        {"propose_layout_intent", {"edits"}},
        {"compare_spots", {"part"}},
        {"edit_floorplan", {"floorplan", "edits"}},
        {"edit_zones", {"action"}},
        {"set_layout_rules", {"edits"}},
        {"evaluate_layouts", {"options"}},
        {"ipc_calc", {"what"}},
        {"update_plan", {"step"}},
        {"report_step", {"title"}},
        {"restore_board", {"name"}},
        {"propose_erc_fix", {"numbers", "why"}},
        {"propose_erc_exclusion", {"number", "reason"}},
        {"lookup_datasheet", {"mpn"}},
        {"lookup_part_catalog", {"mpn"}},
        {"lookup_lcsc", {"mpn"}},
        {"find_alternatives", {"ref"}},
        {"research_part", {"mpn"}},
        {"read_datasheet", {"mpn"}},
        {"draft_part", {"mpn", "pins", "land"}},
        {"preview_edit", {"edits"}},
        {"get_contract", {"selector"}},
        {"check_component", {"refdes"}},
        {"inspect_library_symbol", {"selector"}},
        {"inspect_spice_model", {"model"}},
        {"validate_spice_model", {"model", "content"}},
        {"draft_spice_model", {"model", "device_class"}},
        {"install_spice_model", {"model", "content", "expected_pins"}},
        {"measure_signal", {"signal"}},
        {"trace_draft", {"selector"}},
        {"arrange_block", {"block", "directives"}},
        {"preview_layout_candidate", {"placements"}},
        {"apply_edit", {"edits", "reason"}},
        {"propose_action", {"action", "reason"}},
    };
    for (const AIManager::ToolSpec& s : everySpec()) {
        const auto it = required.find(s.name);
        // A tool that is not in the table must lack the key altogether. Both forms of run_erc take
        // this path.
        if (it == required.end()) {
            EXPECT_FALSE(s.parameters.contains("required")) << s.name;
            continue;
        }
        // The const lookup on the next line needs the key to exist.
        ASSERT_TRUE(s.parameters.contains("required")) << s.name;
        EXPECT_EQ(s.parameters["required"].get<std::vector<std::string>>(), it->second) << s.name;
    }
}

// Set equality works in both directions: it finds a listed tool that gained an argument and an
// unlisted one that lost its last.
TEST(RegistrySchemas, ToolsWithoutArguments)
{
    const std::set<std::string> bare = {
        "list_blocks",        "read_mechanical",  "read_assembly",  "get_board",     "score_board",
        "apply_placement",    "get_layout_rules", "check_pcb_sync", "get_netlist",   "get_sim_log",
        "get_preflight",      "list_signals",     "get_testbench",  "check_draft",   "run_drc",
        "get_design_summary", "get_stackup",      "get_constraints", "power_list_rails",
        "power_suggest_fixes", "power_report"};
    FullContext full;
    std::set<std::string> found;
    for (const AIManager::ToolSpec& s : AIAgent::buildTools(full.ctx))
        if (s.parameters["properties"].empty())
            found.insert(s.name);
    EXPECT_EQ(found, bare);
    // The whole object is compared, so these tools carry type, an empty properties object and
    // nothing else. The catalogue built for each name lives until the comparison is over, which is
    // as long as the pointer is needed.
    for (const std::string& n : bare)
        EXPECT_EQ(find(AIAgent::buildTools(full.ctx), n)->parameters,
                  Json({{"type", "object"}, {"properties", Json::object()}}))
            << n;
}

// Counts top-level arguments only. edit_floorplan's 2 are the floorplan and edits that
// RequiredLists demands; the 8 keys of a single edit are checked in PropertyShapes.
TEST(RegistrySchemas, PropertyCounts)
{
    const std::map<std::string, size_t> counts = {
        {"get_focus", 2},        {"edit_board_shape", 3},   {"edit_board_stack", 2},     {"propose_placement", 5},
        {"align_parts", 13},     {"compare_spots", 4},      {"propose_floorplans", 2},   {"edit_floorplan", 2},
        {"propose_layout", 22},  {"optimize_layout", 11},   {"read_layout", 9},          {"view_placement", 7},
        {"evaluate_layouts", 3}, {"apply_layout", 3},       {"edit_zones", 13},          {"set_layout_rules", 1},
        {"ipc_calc", 19},        {"research_part", 6},      {"draft_part", 6},           {"analyze_thermal", 6},
        {"add_vias", 10},        {"repeat_channel", 9},     {"view_board", 8},           {"estimate_crosstalk", 12},
        {"calculate_pdn", 10},   {"estimate_emission", 10}, {"calculate_impedance", 14}, {"estimate_delay_skew", 7},
        {"run_simulation", 28},  {"get_net_topology", 3},   {"propose_patch", 5},        {"power_setup_rail", 10},
        {"power_show", 6},       {"power_run_ir_drop", 3},  {"power_propose_fix", 4},
    };
    FullContext full;
    const auto specs = AIAgent::buildTools(full.ctx);
    for (const auto& [name, n] : counts) {
        const auto* s = find(specs, name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_EQ(s->parameters["properties"].size(), n) << name;
    }
}

// Types the descriptions alone would not settle.
TEST(RegistrySchemas, PropertyShapes)
{
    FullContext full;
    const auto specs = AIAgent::buildTools(full.ctx);
    // Gives a copy of the property's schema, or a null Json when the tool or the property is
    // missing. Because the copy is not const, reading a missing items from it yields null and a
    // failed comparison, not an undefined lookup.
    auto prop = [&](const char* tool, const char* name) {
        const auto* s = find(specs, tool);
        // EXPECT, because ASSERT contains a plain return and cannot stand in a lambda that returns
        // a value.
        EXPECT_NE(s, nullptr) << tool;
        return s ? s->parameters["properties"].value(name, Json()) : Json();
    };
    // A missing type gives a mismatch, but a missing property gives a null Json, on which value
    // throws and so ends the test.
    auto type = [&](const char* tool, const char* name) { return prop(tool, name).value("type", ""); };
    EXPECT_EQ(type("get_focus", "hops"), "integer");
    EXPECT_EQ(type("set_board_sides", "sides"), "integer");
    EXPECT_EQ(type("set_copper_layers", "copper_layers"), "integer");
    EXPECT_EQ(type("edit_board_shape", "commit"), "boolean");
    // The schema lists no keys for an edit. The comparison is whole, so adding properties there
    // breaks it.
    EXPECT_EQ(prop("edit_board_stack", "edits")["items"], Json({{"type", "object"}}));
    // Text here, although edit_board_stack takes its edits as an array: the constraints travel as
    // a JSON array written into a string.
    EXPECT_EQ(type("propose_layout_intent", "edits"), "string");
    EXPECT_EQ(prop("optimize_layout", "try_layers")["items"], Json({{"type", "integer"}}));
    // Two levels of array, a list of number lists such as [[0, 0], [10, 0], [10, 5]]. rect_mm
    // below is one flat list.
    EXPECT_EQ(prop("edit_zones", "points_mm"), Json({{"type", "array"}, {"items", {{"type", "array"}, {"items", {{"type", "number"}}}}}}));
    EXPECT_EQ(prop("edit_zones", "rect_mm"), Json({{"type", "array"}, {"items", {{"type", "number"}}}}));
    EXPECT_EQ(prop("align_parts", "centre_mm").value("type", ""), "object");
    // The schema leaves the keys open; x and y are named only in words.
    EXPECT_FALSE(prop("align_parts", "centre_mm").contains("properties"));
    EXPECT_EQ(type("estimate_emission", "pair"), "string");
    EXPECT_EQ(type("estimate_delay_skew", "pair"), "string");
    // One argument name with two types: text for the two tools above, yes or no here.
    EXPECT_EQ(type("calculate_impedance", "pair"), "boolean");
    EXPECT_EQ(prop("estimate_crosstalk", "width_mm"), Json({{"type", "number"}, {"description", ""}}));
    // This argument and the next carry JSON written as text, so the schema can say no more than
    // string.
    EXPECT_EQ(type("arrange_block", "directives"), "string");
    EXPECT_EQ(type("preview_layout_candidate", "placements"), "string");
    EXPECT_EQ(type("ipc_calc", "class"), "number");
    EXPECT_EQ(prop("propose_erc_fix", "numbers")["items"], Json({{"type", "integer"}}));

    const Json floorplanEdit = prop("edit_floorplan", "edits")["items"];
    // A Json made from three strings is an array, and arrays compare in order.
    EXPECT_EQ(floorplanEdit["required"], Json({"block", "op", "why"}));
    EXPECT_EQ(floorplanEdit["properties"].size(), 8u);
    EXPECT_EQ(floorplanEdit["properties"]["op"], Json({{"type", "string"}, {"description", "move | resize | swap"}}));
    // The array itself has no description, while its op has one.
    EXPECT_FALSE(prop("edit_floorplan", "edits").contains("description"));

    const Json pin = prop("draft_part", "pins")["items"];
    // number is a string because a BGA pin goes by its ball name. type and page stay optional,
    // since only number and name are required.
    EXPECT_EQ(pin, Json({{"type", "object"},
                         {"properties",
                          {{"number", {{"type", "string"}}},
                           {"name", {{"type", "string"}}},
                           {"type", {{"type", "string"}}},
                           {"page", {{"type", "integer"}}}}},
                         {"required", {"number", "name"}}}));
    EXPECT_EQ(prop("draft_part", "land"), Json({{"type", "object"}}));

    // Twelve of edit_zones' thirteen properties carry no description.
    int described = 0;
    // contains gives a bool, which adds 0 or 1.
    for (const auto& [name, p] : find(specs, "edit_zones")->parameters["properties"].items())
        described += p.contains("description");
    EXPECT_EQ(described, 1);
}

// Some arguments must have the same schema in several tools, description included, and a few that
// share a name must stay different. Both sides are pinned, so a change made in one tool alone
// shows up.
TEST(RegistrySchemas, SharedPropertiesAreShared)
{
    FullContext full;
    const auto specs = AIAgent::buildTools(full.ctx);
    const Json release = find(specs, "propose_placement")->parameters["properties"]["release"];
    EXPECT_EQ(release["items"], Json({{"type", "string"}}));
    int carriers = 0;
    for (const auto& s : specs)
        if (s.parameters["properties"].contains("release")) {
            ++carriers;
            EXPECT_EQ(s.parameters["properties"]["release"], release) << s.name;
        }
    // The loop below finds release in five named tools, so this count leaves no room for a sixth.
    EXPECT_EQ(carriers, 5);
    for (const char* t : {"propose_placement", "propose_floorplans", "propose_layout", "optimize_layout",
                          "evaluate_layouts"})
        EXPECT_TRUE(find(specs, t)->parameters["properties"].contains("release")) << t;

    const Json mech = find(specs, "propose_layout")->parameters["properties"]["mechanical_confirmed"];
    EXPECT_EQ(find(specs, "optimize_layout")->parameters["properties"]["mechanical_confirmed"], mech);
    EXPECT_EQ(find(specs, "evaluate_layouts")->parameters["properties"]["mechanical_confirmed"], mech);
    // propose_placement has its own text for this argument, and registry_texts_test.cpp keeps a
    // golden file for each of the two.
    EXPECT_NE(find(specs, "propose_placement")->parameters["properties"]["mechanical_confirmed"], mech);
    // The texts state different defaults: top for propose_layout, and split or top by the
    // project's assembly for optimize_layout.
    EXPECT_NE(find(specs, "propose_layout")->parameters["properties"]["sides"],
              find(specs, "optimize_layout")->parameters["properties"]["sides"]);

    // The block argument of get_block_layout is the reference the three tools below must match.
    const auto* blockLayout = find(specs, "get_block_layout");
    for (const char* t : {"score_layout", "preview_layout_candidate", "preview_route_candidate"})
        EXPECT_EQ(find(specs, t)->parameters["properties"]["block"], blockLayout->parameters["properties"]["block"]) << t;
}

}  // namespace
