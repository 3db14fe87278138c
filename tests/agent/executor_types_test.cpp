// Every catalogue tool through the executor with each argument of a wrong JSON type, and with
// arguments that are not an object: the call is refused in one line, nothing is thrown and no
// hook of the host is reached. The wrong values are derived from the tools' own schemas.
#include "agent/executor.h"
#include "agent/registry.h"
#include "executor_branch_fakes.h"
#include "executor_fakes.h"
#include "layout/layout_tools.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using AIAgent::Json;

// A value of another JSON type than `schema` takes, where the refusal names it as `place`.
struct Wrong {
    Json value;
    std::string place;
    std::string answer;
};

// A value of another type and the noun of its refusal; an empty noun for a schema without a type.
std::pair<Json, std::string> otherThan(const Json& schema)
{
    const std::string type = schema.value("type", "");
    if (type == "string") return {Json(1), "a text"};
    if (type == "number" || type == "integer") return {Json("1"), "a number"};
    if (type == "boolean") return {Json("true"), "true or false"};
    if (type == "array") return {Json::object(), "a list"};
    if (type == "object") return {Json::array(), "an object"};
    return {Json(), ""};
}

// The wrong values for one place of a schema: another type, null, and a wrong item or member
// inside a list or object, each wrapped so that it sits at `place`.
void wrongsOf(const Json& schema, const std::string& place, std::vector<Wrong>& out)
{
    const auto [other, noun] = otherThan(schema);
    if (noun.empty()) return;
    const std::string answer = "Refused: " + place + " must be " + noun + ".";
    out.push_back({other, place, answer});
    out.push_back({Json(nullptr), place, answer});
    std::vector<Wrong> inner;
    if (schema.contains("items")) {
        wrongsOf(schema["items"], place + "[0]", inner);
        for (Wrong& w : inner) {
            Json list = Json::array();
            list.push_back(std::move(w.value));
            out.push_back({std::move(list), w.place, w.answer});
        }
    }
    if (schema.value("type", "") == "object" && schema.contains("properties"))
        for (const auto& [key, sub] : schema["properties"].items()) {
            inner.clear();
            wrongsOf(sub, place + "." + key, inner);
            for (Wrong& w : inner) {
                Json member = Json::object();
                member[key] = std::move(w.value);
                out.push_back({std::move(member), w.place, w.answer});
            }
        }
}

// A place of a schema that takes an "integer", and the argument that puts a value there.
struct IntegerPlace {
    std::string place;
    std::function<Json(Json)> wrap;
};

void integerPlaces(const Json& schema, const std::string& place, const std::function<Json(Json)>& wrap,
                   std::vector<IntegerPlace>& out) {
    const std::string type = schema.value("type", "");
    if (type == "integer") out.push_back({place, wrap});
    if (type == "array" && schema.contains("items")) {
        const auto inList = [wrap](Json v) { return wrap(Json::array({std::move(v)})); };
        integerPlaces(schema["items"], place + "[0]", inList, out);
    }
    if (type == "object" && schema.contains("properties"))
        for (const auto& [key, sub] : schema["properties"].items()) {
            const auto asMember = [wrap, key](Json v) { return wrap(Json{{key, std::move(v)}}); };
            integerPlaces(sub, place + "." + key, asMember, out);
        }
}

// Echoing hosts for every member of the context; the shape's writing hooks are recorded too.
struct Recorded {
    AgentTest::EchoContext f;
    AgentTest::CallLog log;

    Recorded()
    {
        AIAgent::ShapeProbe shape = AgentTest::fullShape();
        shape.setBoardSides = [this](int n) { return log.record("setBoardSides(" + std::to_string(n) + ")"); };
        shape.setCopperLayers = [this](int n) { return log.record("setCopperLayers(" + std::to_string(n) + ")"); };
        shape.commitDefinition = [this](const AIBoardDefinition::Definition&) { return log.record("commitDefinition"); };
        shape.commitStack = [this](const AIBoardStack::Stack&) { return log.record("commitStack"); };
        shape.remember = [this](const std::string& topic, const std::string&) { log.record("remember(" + topic + ")"); };
        f.ctx.shape = std::make_shared<AIAgent::ShapeProbe>(shape);
        f.ctx.library = std::make_shared<AgentTest::ScriptedLibrary>(log);
        f.ctx.spiceModels = std::make_shared<AgentTest::EchoSpice>(log);
        auto draft = std::make_shared<AgentTest::ScriptedDraft>();
        draft->bom = {AgentTest::draftPart("U1", "MCU:STM32")};
        f.ctx.draft = draft;
        f.ctx.projectDraft = draft;
        f.ctx.sheetLayout = std::make_shared<AIAgent::LayoutProbe>(AgentTest::echoLayout(log));
        f.ctx.partCatalog = [this](const std::string& mpn) { return log.record("partCatalog(" + mpn + ")"); };
        f.ctx.lcsc = [this](const std::string& mpn) { return log.record("lcsc(" + mpn + ")"); };
        f.ctx.partDrafting = [this](const std::string& n, const Json& a) { return log.record(n + "(" + a.dump() + ")"); };
        f.ctx.alternatives = [this](const Json& a, const AIAgent::DesignDraft&) {
            return log.record("alternatives(" + a.dump() + ")");
        };
    }
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

    // Every hook and service call since the last look, in order.
    std::vector<std::string> taken()
    {
        std::vector<std::string> out = f.echo->taken();
        out.insert(out.end(), log.calls.begin(), log.calls.end());
        log.calls.clear();
        return out;
    }
};

// The arguments that tools read in more forms than their schemas name.
const std::set<std::pair<std::string, std::string>> kOtherForms = {
    {"preview_layout_candidate", "placements"}, {"preview_route_candidate", "placements"},
    {"propose_layout", "stages"}, {"apply_layout", "stages"}, {"set_layout_rules", "edits"},
};

class ExecutorTypes : public ::testing::Test {
protected:
    void SetUp() override { AILayoutTool::rulesSession().clear(); }
    void TearDown() override { AILayoutTool::rulesSession().clear(); }
    AgentTest::TempHome home;
};

TEST_F(ExecutorTypes, EveryWronglyTypedArgumentIsRefusedAndChangesNothing)
{
    Recorded r;
    r.f.echo->copperLayers = 2;
    const std::vector<AIManager::ToolSpec> tools = AIAgent::buildTools(r.f.ctx);
    ASSERT_EQ(AgentTest::namesOf(tools), AgentTest::fullOrder());
    const AIAgent::Executor run = AIAgent::makeExecutor(r.f.ctx);
    const auto memory = r.f.echo->memory;
    int calls = 0;
    for (const AIManager::ToolSpec& tool : tools) {
        // The executor checks against the schema the model is offered.
        const Json* checked = AIAgent::toolParameters(tool.name);
        ASSERT_NE(checked, nullptr) << tool.name;
        EXPECT_EQ(*checked, tool.parameters) << tool.name;
        std::vector<Wrong> wrongs;
        for (const auto& [key, schema] : tool.parameters["properties"].items()) wrongsOf(schema, key, wrongs);
        for (const Wrong& w : wrongs) {
            const std::string top = w.place.substr(0, w.place.find_first_of(".["));
            const Json args = {{top, w.value}};
            std::string answer;
            EXPECT_NO_THROW(answer = run(tool.name, args)) << tool.name << " " << args.dump();
            if (kOtherForms.count({tool.name, top})) {
                // Another form is the tool's to read: it reaches the host unrefused.
                EXPECT_EQ(answer.rfind("Refused: ", 0), std::string::npos) << tool.name << " " << args.dump();
                EXPECT_FALSE(r.taken().empty()) << tool.name << " " << args.dump();
                continue;
            }
            EXPECT_EQ(answer, w.answer) << tool.name << " " << args.dump();
            EXPECT_EQ(r.taken(), std::vector<std::string>()) << tool.name << " " << args.dump();
            ++calls;
        }
    }
    EXPECT_EQ(r.f.echo->memory, memory);
    EXPECT_GT(calls, 900);
}

// A number an int cannot hold is refused at every "integer" place of every tool, before any
// reader casts it; numbers an int holds pass the check as before, fractions included.
TEST_F(ExecutorTypes, IntegersOutsideAnIntAreRefused) {
    Recorded r;
    r.f.echo->copperLayers = 2;
    const AIAgent::Executor run = AIAgent::makeExecutor(r.f.ctx);
    const std::vector<Json> outside = {
        1e300, -1e300, 1e19, 2147483648.0, -2147483649.0, Json(std::uint64_t{1} << 63), Json(std::int64_t{-1} << 40)};
    const std::vector<Json> inside = {2147483647, -2147483648, 2147483647.0, 0, 3.5, -7};
    std::set<std::string> tools;
    int places = 0;
    for (const AIManager::ToolSpec& tool : AIAgent::buildTools(r.f.ctx)) {
        std::vector<IntegerPlace> found;
        for (const auto& [key, schema] : tool.parameters["properties"].items()) {
            const auto alone = [key](Json v) { return Json{{key, std::move(v)}}; };
            if (!kOtherForms.count({tool.name, key})) integerPlaces(schema, key, alone, found);
        }
        for (const IntegerPlace& p : found) {
            const std::string refusal = "Refused: " + p.place + " must be a number from -2147483648 to 2147483647.";
            for (const Json& v : outside) {
                const Json args = p.wrap(v);
                std::string answer;
                EXPECT_NO_THROW(answer = run(tool.name, args)) << tool.name << " " << args.dump();
                EXPECT_EQ(answer, refusal) << tool.name << " " << args.dump();
                EXPECT_EQ(r.taken(), std::vector<std::string>()) << tool.name << " " << args.dump();
            }
            for (const Json& v : inside) {
                const Json args = p.wrap(v);
                std::string answer;
                EXPECT_NO_THROW(answer = run(tool.name, args)) << tool.name << " " << args.dump();
                EXPECT_NE(answer.rfind("Refused: ", 0), 0u) << tool.name << " " << args.dump() << " " << answer;
                r.taken();
            }
            tools.insert(tool.name);
            ++places;
        }
    }
    EXPECT_GE(tools.size(), 20u);
    EXPECT_GE(places, 25);

    // The int reader takes what it took before: whole numbers as they are, fractions cut.
    const std::vector<std::pair<Json, std::string>> read = {
        {2147483647, "2147483647"}, {-2147483648, "-2147483648"}, {3.0, "3"}, {3.7, "3"}, {-3.7, "-3"}};
    for (const auto& [pins, text] : read) {
        const Json args = {{"model", "m"}, {"content", "c"}, {"expected_pins", pins}};
        EXPECT_EQ(run("validate_spice_model", args), "validate(m|c|" + text + ")") << pins.dump();
        EXPECT_EQ(run("install_spice_model", args), "install(m|c|" + text + "|)") << pins.dump();
    }
}

// A refused call applies nothing of its well typed arguments; the same call typed right does.
TEST_F(ExecutorTypes, MutatingToolsRefuseBeforeTheyApply)
{
    Recorded r;
    r.f.echo->copperLayers = 2;
    const AIAgent::Executor run = AIAgent::makeExecutor(r.f.ctx);
    struct Case {
        const char* tool;
        Json refused;
        std::string answer;
        Json typed;
    };
    const std::vector<Case> cases = {
        {"set_board_sides", {{"reason", 1}, {"sides", 2}}, "Refused: reason must be a text.",
         {{"reason", "both"}, {"sides", 2}}},
        {"set_copper_layers", {{"copper_layers", 2}, {"reason", 1}}, "Refused: reason must be a text.",
         {{"copper_layers", 2}, {"reason", "two"}}},
        {"apply_edit", {{"edits", Json::array()}, {"reason", false}}, "Refused: reason must be a text.", Json()},
        // A member inside an option of a JSON type its reader cannot take is not thrown on.
        {"evaluate_layouts", {{"options", Json::array({{{"name", 1}, {"copper_layers", 4}}})}},
         "REFUSED — option \"?\" asks for 4 copper layers; the person chose 2. Compare options on 2 layers, or ask "
         "them again.",
         Json()},
    };
    for (const Case& c : cases) {
        const auto memory = r.f.echo->memory;
        EXPECT_EQ(run(c.tool, c.refused), c.answer) << c.tool;
        EXPECT_EQ(r.taken(), std::vector<std::string>()) << c.tool;
        EXPECT_EQ(r.f.echo->memory, memory) << c.tool;
        if (c.typed.is_null()) continue;
        run(c.tool, c.typed);
        EXPECT_FALSE(r.taken().empty() && r.f.echo->memory == memory) << c.tool << " typed right changes the board";
    }
}

// Arguments that are not an object count as none: the answer and the hooks reached are those
// of an empty object, in a context of its own each.
TEST_F(ExecutorTypes, ArgumentsThatAreNotAnObjectCountAsNone)
{
    const std::vector<Json> notObjects = {Json("x"), Json(3), Json(true), Json(nullptr), Json::array({1, 2})};
    for (const std::string& name : AgentTest::fullOrder())
        for (const Json& given : notObjects) {
            AILayoutTool::rulesSession().clear();
            Recorded a;
            std::string answer;
            EXPECT_NO_THROW(answer = AIAgent::makeExecutor(a.f.ctx)(name, given)) << name << " " << given.dump();
            AILayoutTool::rulesSession().clear();
            Recorded b;
            EXPECT_EQ(answer, AIAgent::makeExecutor(b.f.ctx)(name, Json::object())) << name << " " << given.dump();
            EXPECT_EQ(a.taken(), b.taken()) << name << " " << given.dump();
        }
}

} // namespace
