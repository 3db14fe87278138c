/*
 * Exercises evidence steps along their whole path: parsed from tool arguments, stored as JSON,
 * embedded in chat text as marked segments, split out again, and published to a sink. The fixture
 * points HOME at a temporary folder, so kept pictures land there. Published steps that no sink
 * shows are kept in state shared by the whole process, so the sink tests drain it before they
 * count. The closing fuzz tests use fixed seeds to check that steps and texts survive the trip.
 */
#include "agent/evidence.h"
#include "agent/evidence_detail.h"
#include "agent/tool_images.h"

#include "support/random_json.h"
#include "support/rng.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

namespace fs = std::filesystem;
using AIEvidence::Item;
using AIEvidence::Json;
using AIEvidence::Step;

// Sets or unsets an environment variable for one scope.
class EnvVar {
public:
    // The old value is copied into a string because the pointer from getenv may no longer be valid
    // after setenv. A null `value` unsets the variable.
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        // Setting and unsetting are told apart here, so a variable that was empty before comes
        // back empty and one that was absent is removed again.
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    // Only the pointer is held, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// HOME in a fresh temporary folder for every test.
class Evidence : public ::testing::Test {
protected:
    // The members are built in this order and destroyed in reverse: the folder exists before HOME
    // points at it, and the variables are restored before the folder object goes away.
    BvTest::TempDir home;
    EnvVar homeVar{"HOME", home.str().c_str()};
    // Unset so that a profile folder from the real environment cannot take part in the fallback.
    EnvVar profileVar{"USERPROFILE", nullptr};

    fs::path evidenceDir() const { return home.path / ".brevant" / "ai_evidence"; }
};

// Runs `body` in a fresh copy of this test program, so the store of recent pictures holds
// only what the body puts there.
template <class F> void inFreshProcess(F body) {
    // This style runs the test program again for the child instead of just forking, so the child
    // does not inherit pictures already stored in the parent's memory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child are not counted in the parent. The exit code carries
    // them over: 1 after a failure, 0 otherwise.
    EXPECT_EXIT(
        {
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The detach call is what records the picture among the recent ones; its output is thrown away.
void showPicture(const std::string& caption, const std::string& mime, const std::string& data) {
    std::vector<AIToolImages::Image> out;
    AIToolImages::detach(AIToolImages::attach("", {caption, mime, data}), out);
}

// Returns the message of a refusal. If the arguments are accepted after all, the test fails here
// but the caller still goes on with whatever `error` holds.
std::string parseError(const Json& args) {
    Step step;
    std::string error;
    EXPECT_FALSE(AIEvidence::parse(args, step, error)) << args.dump();
    return error;
}

// A refusal is reported together with its message, yet the step is still returned, possibly
// without the items a caller is about to index.
Step parsed(const Json& args) {
    Step step;
    std::string error;
    EXPECT_TRUE(AIEvidence::parse(args, step, error)) << args.dump() << ": " << error;
    return step;
}

// Wraps one item in arguments that are otherwise acceptable, so a refusal must come from the item.
Json withItem(const Json& item) { return Json{{"title", "t"}, {"evidence", Json::array({item})}}; }

// One item of each known kind. Other tests pick items by position, the chart at 2 and the metric
// at 4, so the order must stay.
Step sampleStep() {
    Step s;
    s.title = "Placement checked";
    s.why = "The decoupling must sit by the pins.";
    s.verdict = "warn";
    Item image;
    image.kind = "image";
    image.title = "view";
    image.image = "/tmp/x.png";
    image.caption = "top side";
    Item table;
    table.kind = "table";
    table.columns = {"net", "length"};
    table.rows = {{"A", "1.5"}, {"B", ""}};
    Item chart;
    chart.kind = "chart";
    chart.title = "loss";
    chart.type = "line";
    chart.xLabel = "f";
    chart.yLabel = "dB";
    chart.unit = "dB";
    chart.hasLimit = true;
    chart.limit = -3.25;
    chart.limitLabel = "budget";
    // The value -1/3 has no exact short decimal form, so it compares equal after a round trip only
    // if numbers are written with enough digits.
    chart.series = {{"S21", {"1", "2.5"}, {1.0, 2.5}, {-0.1, -1.0 / 3.0}}};
    Item formula;
    formula.kind = "formula";
    formula.tex = "Z_0 = \\sqrt{L/C}";
    formula.result = "50 ohm";
    formula.note = "lossless";
    Item metric;
    metric.kind = "metric";
    metric.title = "gap";
    metric.name = "gap";
    metric.before = "0.10";
    metric.after = "0.15";
    metric.unit = "mm";
    metric.metricLimit = ">= 0.12";
    metric.status = "pass";
    s.items = {image, table, chart, formula, metric};
    return s;
}

// ---------------------------------------------------------------- model and JSON

TEST_F(Evidence, JsonRoundTripsEveryKind) {
    const Step s = sampleStep();
    const Json j = AIEvidence::toJson(s);
    // Keys are written in alphabetical order, which puts "items" before "title", "verdict" and
    // "why".
    EXPECT_EQ(j.dump().substr(0, 10), "{\"items\":[");
    Step back;
    ASSERT_TRUE(AIEvidence::fromJson(j, back));
    EXPECT_EQ(back, s);

    // Keys of every kind; a chart without a limit writes neither limit key.
    EXPECT_EQ(j["items"][0].size(), 4u);
    EXPECT_EQ(j["items"][2]["limit"], -3.25);
    Step noLimit = s;
    noLimit.items[2].hasLimit = false;
    noLimit.items[2].limit = 0;
    // The label still holds "budget" in this copy, so hasLimit alone decides whether the two keys
    // are written.
    const Json c = AIEvidence::toJson(noLimit)["items"][2];
    EXPECT_FALSE(c.contains("limit"));
    EXPECT_FALSE(c.contains("limit_label"));
    // The key "limit" holds text for a metric but a number for a chart, so its type depends on the
    // kind.
    EXPECT_EQ(j["items"][4]["limit"], ">= 0.12");

    // Another kind keeps only its kind and title, both ways.
    Step other;
    other.title = "x";
    Item odd;
    odd.kind = "video";
    odd.caption = "dropped";
    // The second item has an empty kind, which is handled like an unknown one.
    other.items = {odd, Item{}};
    const Json oj = AIEvidence::toJson(other);
    EXPECT_EQ(oj["items"][0], (Json{{"kind", "video"}, {"title", ""}}));
    EXPECT_EQ(oj["items"][1], (Json{{"kind", ""}, {"title", ""}}));
    // `back` still holds five items from the round trip above, so a size of 2 also shows that
    // loading replaces the old items instead of adding to them.
    ASSERT_TRUE(AIEvidence::fromJson(oj, back));
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].kind, "video");
    EXPECT_EQ(back.items[0].caption, "");
}

TEST_F(Evidence, FromJsonTypeRules) {
    struct Case {
        const char* json;
        bool ok;
        std::size_t items;
    };
    // The title must be a non-empty string. Null items count as none, and an object's values are
    // taken as the items. A wrong type inside a known kind refuses the whole step, with one
    // exception: a chart limit that is not a number is dropped together with its label. Fields of
    // an unknown kind are not checked, so its null caption passes.
    const Case cases[] = {
        {R"({"title":"a"})", true, 0},
        {R"({"title":""})", false, 0},
        {R"({"title":5})", false, 0},
        {R"({"why":"w"})", false, 0},
        {R"([{"title":"a"}])", false, 0},
        {R"({"title":"a","items":null})", true, 0},
        {R"({"title":"a","items":[3]})", false, 0},
        {R"({"title":"a","items":"x"})", false, 0},
        {R"({"title":"a","items":{"b":{"kind":"metric"},"a":{"kind":"table"}}})", true, 2},
        {R"({"title":"a","items":[{"kind":"metric","limit":3}]})", false, 0},
        {R"({"title":"a","items":[{"kind":"image","caption":null}]})", false, 0},
        {R"({"title":"a","items":[{"kind":"chart","limit":"high","limit_label":7}]})", true, 1},
        {R"({"title":"a","items":[{"kind":"chart","series":[{"x":[1,true]}]}]})", false, 0},
        {R"({"title":"a","items":[{"kind":"chart","series":[5]}]})", false, 0},
        {R"({"title":"a","items":[{"kind":"table","rows":[["a",1]]}]})", false, 0},
        {R"({"title":"a","items":[{"kind":"table","columns":"a"}]})", false, 0},
        {R"({"title":"a","items":[{"kind":"other","caption":null}]})", true, 1},
    };
    for (const Case& c : cases) {
        Step s;
        // A title left from earlier must not stand in for one that the JSON lacks, as in the case
        // that has only "why".
        s.title = "stale";
        EXPECT_EQ(AIEvidence::fromJson(Json::parse(c.json), s), c.ok) << c.json;
        if (c.ok) {
            EXPECT_EQ(s.items.size(), c.items) << c.json;
        }
    }
    Step s;
    ASSERT_TRUE(AIEvidence::fromJson(Json::parse(R"({"title":"a","items":{"b":{"kind":"metric"},"a":{"kind":"table"}}})"), s));
    EXPECT_EQ(s.items[0].kind, "table"); // object values in key order
    ASSERT_TRUE(AIEvidence::fromJson(Json::parse(R"({"title":"a","items":[{"kind":"chart","limit":"high"}]})"), s));
    EXPECT_FALSE(s.items[0].hasLimit);
    // A chart that names no type becomes a bar chart.
    EXPECT_EQ(s.items[0].type, "bar");
}

// ---------------------------------------------------------------- parse

TEST_F(Evidence, ParseStepLimits) {
    // The limits are tested on both sides: 160 characters pass and 161 are refused, and likewise
    // 3000 and 3001 for "why".
    EXPECT_EQ(parsed({{"title", std::string(160, 't')}}).title.size(), 160u);
    EXPECT_EQ(parseError({{"title", std::string(161, 't')}}), "title is one line, 1 to 160 characters");
    EXPECT_EQ(parseError({{"why", "w"}}), "title is one line, 1 to 160 characters");
    EXPECT_EQ(parsed({{"title", "t"}, {"why", std::string(3000, 'w')}}).why.size(), 3000u);
    EXPECT_EQ(parseError({{"title", "t"}, {"why", std::string(3001, 'w')}}),
              "why is a few sentences (3000 characters at most): the evidence carries the detail");
    EXPECT_EQ(parseError({{"title", "t"}, {"verdict", "PASS"}}), "verdict is pass, fail, warn or info");
    EXPECT_EQ(parsed({{"title", "t"}, {"verdict", "info"}}).verdict, "info");
    // A number or a boolean given as the title is turned into text, while fromJson refuses a
    // numeric title.
    EXPECT_EQ(parsed({{"title", 42}}).title, "42");
    EXPECT_EQ(parsed({{"title", true}}).title, "true");
    EXPECT_EQ(parsed({{"title", "a\nb"}}).title, "a\nb");
    EXPECT_EQ(parseError(Json::array({1})), "report_step takes an object");
    EXPECT_EQ(parseError("text"), "report_step takes an object");

    // Null, an empty array and a missing key all mean no evidence. An empty object is not taken
    // for that and is refused further down.
    for (const Json& none : {Json(), Json::array()}) EXPECT_TRUE(parsed({{"title", "t"}, {"evidence", none}}).items.empty());
    EXPECT_TRUE(parsed({{"title", "t"}}).items.empty());
    const Json metric = {{"kind", "metric"}, {"name", "n"}, {"after", "1"}};
    EXPECT_EQ(parsed({{"title", "t"}, {"evidence", Json(std::vector<Json>(12, metric))}}).items.size(), 12u);
    // Thirteen are refused before any item is looked at.
    EXPECT_EQ(parseError({{"title", "t"}, {"evidence", Json(std::vector<Json>(13, Json(1)))}}),
              "evidence is an array of at most 12 items");
    EXPECT_EQ(parseError({{"title", "t"}, {"evidence", Json::object()}}), "evidence is an array of at most 12 items");
}

TEST_F(Evidence, ParseItemMessages) {
    const std::string points = "each series has points: 1 to 200 [x, y]";
    const std::string point = "a point is [x, y], y a number";
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A valid series, so that the cases using it fail on the chart's type or on the number of
    // series and not on the points.
    const Json series1 = Json::array({{{"name", "s"}, {"points", Json::array({Json::array({1, 2})})}}});
    // Builds a chart that is in order apart from its points, which makes them the sole cause of a
    // refusal.
    const auto chartWith = [](const Json& pts, const char* type = "bar") {
        return Json{{"kind", "chart"}, {"type", type}, {"series", Json::array({{{"name", "s"}, {"points", pts}}})}};
    };
    struct Case {
        Json item;
        std::string message;
    };
    // Each item breaks one rule. For points, the axis matters: an infinite or NaN y is refused as
    // not being a number, while such an x has its own message for both chart types. Text as x is
    // refused for a line chart only, since a bar chart uses it as a label.
    const std::vector<Case> cases = {
        {5, "an object"},
        {{{"kind", "Table"}}, "kind is image, table, chart, formula or metric"},
        {{{"title", "x"}}, "kind is image, table, chart, formula or metric"},
        {{{"kind", "table"}, {"rows", Json::array()}}, "a table has columns: 1 to 12 names"},
        {{{"kind", "table"}, {"columns", Json::array()}, {"rows", Json::array()}}, "a table has columns: 1 to 12 names"},
        {{{"kind", "table"}, {"columns", Json(std::vector<int>(13, 1))}, {"rows", Json::array()}},
         "a table has columns: 1 to 12 names"},
        {{{"kind", "table"}, {"columns", {"a"}}}, "a table has rows: an array of at most 60 rows"},
        {{{"kind", "table"}, {"columns", {"a"}}, {"rows", Json(std::vector<Json>(61, Json::array()))}},
         "a table has rows: an array of at most 60 rows"},
        {{{"kind", "table"}, {"columns", {"a", "b"}}, {"rows", {{1, 2, 3}}}}, "each row is an array no longer than the columns"},
        {{{"kind", "table"}, {"columns", {"a", "b"}}, {"rows", {"ab"}}}, "each row is an array no longer than the columns"},
        {{{"kind", "chart"}, {"type", "pie"}, {"series", series1}}, "a chart's type is bar or line"},
        {{{"kind", "chart"}}, "a chart has series: 1 to 6, each {name, points: [[x, y], ...]}"},
        {{{"kind", "chart"}, {"series", Json(std::vector<Json>(7, series1[0]))}},
         "a chart has series: 1 to 6, each {name, points: [[x, y], ...]}"},
        {{{"kind", "chart"}, {"series", {5}}}, points},
        {chartWith(Json::array()), points},
        {chartWith(Json(std::vector<Json>(201, Json::array({1, 2})))), points},
        {chartWith(Json::array({Json::array({1})})), point},
        {chartWith(Json::array({Json::array({1, 2, 3})})), point},
        {chartWith(Json::array({Json::array({1, "2"})})), point},
        {chartWith(Json::array({Json::array({1, inf})})), point},
        {chartWith(Json::array({Json::array({1, nan})})), point},
        {chartWith(Json::array({Json::array({inf, 1})})), "a point's x is a finite number"},
        {chartWith(Json::array({Json::array({nan, 1})}), "line"), "a point's x is a finite number"},
        {chartWith(Json::array({Json::array({"Q1", 1})}), "line"), "a line chart's x is a number"},
        {{{"kind", "formula"}}, "a formula has tex: 1 to 400 characters"},
        {{{"kind", "formula"}, {"tex", std::string(401, 'x')}}, "a formula has tex: 1 to 400 characters"},
        {{{"kind", "metric"}, {"name", "gap"}}, "a metric has a name and a value (after, and before if it changed)"},
        {{{"kind", "metric"}, {"after", "1"}}, "a metric has a name and a value (after, and before if it changed)"},
        {{{"kind", "metric"}, {"name", "gap"}, {"after", "1"}, {"status", "ok"}},
         "a metric's status is pass, fail, warn or info"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseError(withItem(c.item)), "evidence[0]: " + c.message) << c.item.dump();
    // The prefix numbers the failing element.
    const Json ok = {{"kind", "formula"}, {"tex", "x"}};
    // Positions count from zero, so the third element is reported as evidence[2].
    EXPECT_EQ(parseError({{"title", "t"}, {"evidence", {ok, ok, 7}}}), "evidence[2]: an object");
}

TEST_F(Evidence, ParseTablesChartsFormulasMetrics) {
    const Step table = parsed(withItem({{"kind", "table"},
                                        {"columns", {"n", 2.5}},
                                        {"rows", {{1234567}, {0.5, nullptr}, {Json{{"a", 1}}, true}}}}));
    const Item& t = table.items[0];
    EXPECT_EQ(t.columns, (std::vector<std::string>{"n", "2.5"}));
    // Cells become text with at most six significant digits, so 1234567 reads 1.23457e+06. Null
    // gives an empty cell, and an object is written as compact JSON. The first row has one value
    // for two columns and is filled up with an empty cell.
    EXPECT_EQ(t.rows, (std::vector<std::vector<std::string>>{{"1.23457e+06", ""}, {"0.5", ""}, {"{\"a\":1}", "true"}}));
    // Empty rows are accepted, unlike a table with no "rows" key at all.
    EXPECT_TRUE(parsed(withItem({{"kind", "table"}, {"columns", {"a"}}, {"rows", Json::array()}})).items[0].rows.empty());

    const Json qs = {{"name", "s"}, {"points", Json::array({Json::array({"Q1", 3}), Json::array({"Q2", 4.5})})}};
    const Item bar = parsed(withItem({{"kind", "chart"}, {"series", {qs}}, {"limit", "high"}})).items[0];
    EXPECT_EQ(bar.type, "bar");
    // A limit that is text or infinite does not refuse the chart; the chart is simply drawn
    // without one.
    EXPECT_FALSE(bar.hasLimit);
    const Json infinite = {{"kind", "chart"}, {"series", {qs}}, {"limit", std::numeric_limits<double>::infinity()}};
    EXPECT_FALSE(parsed(withItem(infinite)).items[0].hasLimit);
    ASSERT_EQ(bar.series.size(), 1u);
    // Text cannot serve as a coordinate, so the bars get their positions 0 and 1 as x, and the
    // text goes into the labels.
    EXPECT_EQ(bar.series[0].x, (std::vector<double>{0, 1}));
    EXPECT_EQ(bar.series[0].labels, (std::vector<std::string>{"Q1", "Q2"}));
    EXPECT_EQ(bar.series[0].y, (std::vector<double>{3, 4.5}));
    const Item line = parsed(withItem({{"kind", "chart"},
                                       {"type", "line"},
                                       {"limit", 2},
                                       {"limit_label", "max"},
                                       {"series", {{{"name", "s"}, {"points", Json::array({Json::array({10, 1}), Json::array({1e7, 2})})}}}}}))
                          .items[0];
    EXPECT_TRUE(line.hasLimit);
    EXPECT_EQ(line.limit, 2);
    EXPECT_EQ(line.limitLabel, "max");
    // A numeric x keeps its value, and the label is its short text form: 1e7 is stored as the
    // number and labelled "1e+07".
    EXPECT_EQ(line.series[0].x, (std::vector<double>{10, 1e7}));
    EXPECT_EQ(line.series[0].labels, (std::vector<std::string>{"10", "1e+07"}));

    const Item formula = parsed(withItem({{"kind", "formula"}, {"tex", std::string(400, 'x')}, {"result", 3}})).items[0];
    EXPECT_EQ(formula.result, "3");
    // A value in "before" alone is enough. The numeric limit is turned into text here, whereas
    // fromJson refuses a number in that field.
    const Item metric = parsed(withItem({{"kind", "metric"}, {"name", "gap"}, {"before", 0.1}, {"limit", 0.12}})).items[0];
    EXPECT_EQ(metric.before, "0.1");
    EXPECT_EQ(metric.after, "");
    EXPECT_EQ(metric.metricLimit, "0.12");
}

// ---------------------------------------------------------------- kept pictures

TEST(EvidenceKeep, HashDecodeAndName) {
    using namespace AIEvidence::detail;
    // With no bytes to mix in, FNV-1a returns its starting value; the next line checks one round
    // of it.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    // The name is the hash of the bytes in 16 hex digits. Of the types tried here, only the exact
    // "image/jpeg" gives .jpg; the others, the empty one included, give .png.
    EXPECT_EQ(imageFileName("a", "image/jpeg"), "af63dc4c8601ec8c.jpg");
    EXPECT_EQ(imageFileName("a", "image/jpg"), "af63dc4c8601ec8c.png");
    EXPECT_EQ(imageFileName("a", ""), "af63dc4c8601ec8c.png");
    EXPECT_EQ(decodeBase64("YQ=="), "a");
    // Line breaks inside the text are skipped and padding is not required: "bG8" carries 18 bits,
    // which give the two bytes "lo" and two spare bits that are dropped.
    EXPECT_EQ(decodeBase64("SGVs\r\nbG8*"), "Hello");
    // The characters / and + stand for 63 and 62. The bits 111111 111110 111111 111110 regroup
    // into the bytes ff, ef and fe.
    EXPECT_EQ(decodeBase64("/+/+"), "\xff\xef\xfe");
    // A single character carries 6 bits, too few for one byte, so the result is empty.
    EXPECT_EQ(decodeBase64("Y"), "");
    EXPECT_EQ(decodeBase64("===\n"), "");
}

TEST_F(Evidence, KeepWritesOnceAndRepairsAPartialFile) {
    const AIToolImages::Image pic{"cap", "image/jpeg", "SGVsbG8="};
    const std::string path = AIEvidence::keepImage(pic);
    // The file is named after the decoded bytes, not after the base64 text.
    const fs::path expected = evidenceDir() / (AIEvidence::detail::imageFileName("Hello", "image/jpeg"));
    EXPECT_EQ(path, expected.string());
    const auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(), "Hello");

    // A file of the right size counts as kept and is not written again.
    { std::ofstream(path, std::ios::binary) << "HELLO"; }
    EXPECT_EQ(AIEvidence::keepImage(pic), path);
    // "HELLO" has the same five bytes in length as "Hello", so capitals that survive show that
    // size is compared and content is not.
    EXPECT_EQ(read(), "HELLO");
    // A truncated file is replaced whole.
    { std::ofstream(path, std::ios::binary) << "He"; }
    EXPECT_EQ(AIEvidence::keepImage(pic), path);
    EXPECT_EQ(read(), "Hello");
    // Only the kept file is left: no temporary beside it.
    std::size_t files = 0;
    // Adds 1 for a regular file and 0 for anything else, so a leftover temporary would raise the
    // count.
    for (const auto& e : fs::directory_iterator(evidenceDir())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    // Data without a single base64 character decodes to nothing, and then no path is returned.
    EXPECT_EQ(AIEvidence::keepImage({"", "", "***"}), "");
    // A folder in the file's place cannot be replaced.
    const AIToolImages::Image other{"", "image/png", "QUJD"};
    fs::create_directories(evidenceDir() / AIEvidence::detail::imageFileName("ABC", "image/png"));
    EXPECT_EQ(AIEvidence::keepImage(other), "");
}

TEST_F(Evidence, FolderErrorsGiveAnEmptyPathWithoutThrowing) {
    // HOME names a regular file here, so no folder can be created below it. imageDir still returns
    // the path it would use, and the failure shows in keepImage's empty result.
    const std::string file = home.write("plain", "x");
    EnvVar h("HOME", file.c_str());
    EXPECT_EQ(AIEvidence::imageDir(), (fs::path(file) / ".brevant" / "ai_evidence").string());
    EXPECT_EQ(AIEvidence::keepImage({"", "", "QUJD"}), "");
}

TEST_F(Evidence, FolderFallsBackToProfileThenWorkingFolder) {
    BvTest::TempDir profile;
    // An empty HOME counts as missing, so the profile folder is tried next.
    EnvVar h("HOME", "");
    {
        EnvVar p("USERPROFILE", profile.str().c_str());
        EXPECT_EQ(AIEvidence::imageDir(), (profile.path / ".brevant" / "ai_evidence").string());
    }
    // With both variables out of the way the folder is relative. The test moves into its temporary
    // folder first, so that .brevant is created there and not wherever the tests were started.
    const fs::path was = fs::current_path();
    fs::current_path(home.path);
    EXPECT_EQ(AIEvidence::imageDir(), (fs::path(".") / ".brevant" / "ai_evidence").string());
    EXPECT_TRUE(fs::is_directory(home.path / ".brevant" / "ai_evidence"));
    // The working folder is shared by the whole process, and it must be left before the temporary
    // folder is removed.
    fs::current_path(was);
}

TEST_F(Evidence, ImageReferences) {
    // The first check needs a store without pictures, so it has to run before the three calls of
    // showPicture and in a process where no other test has added one.
    inFreshProcess([&] {
        const Json image = {{"kind", "image"}};
        EXPECT_EQ(parseError(withItem(image)),
                  "evidence[0]: no picture to show: a tool that returns one (view_placement, propose_floorplans) has "
                  "to have been called this session");
        // The three pictures hold different bytes, so each gets a file name of its own and cannot
        // be mistaken for another.
        showPicture("oldest", "image/png", "QQ==");
        showPicture("middle", "image/jpeg", "Qg==");
        showPicture("newest", "image/png", "Qw==");
        const auto keptFor = [&](const std::string& ref) {
            // at(0) throws if the parse was refused and left no items, where plain indexing would
            // read past the end.
            return parsed(withItem({{"kind", "image"}, {"image", ref}})).items.at(0);
        };
        const Item newest = keptFor("last");
        EXPECT_EQ(newest.caption, "newest");
        EXPECT_EQ(fs::path(newest.image).filename(), AIEvidence::detail::imageFileName("C", "image/png"));
        // An empty reference, "last" and "last:1" all mean the newest picture. Higher numbers
        // count backwards, so "last:3" is the oldest of the three.
        EXPECT_EQ(keptFor("").image, newest.image);
        EXPECT_EQ(keptFor("last:1").image, newest.image);
        EXPECT_EQ(keptFor("last:3").caption, "oldest");
        // Reading stops after the number, so trailing text is ignored, and a space before the
        // digits is allowed.
        EXPECT_EQ(keptFor("last:2x").caption, "middle");
        EXPECT_EQ(keptFor("last: 2").caption, "middle");
        EXPECT_EQ(fs::path(keptFor("last:2").image).extension(), ".jpg");
        // Refused are a number beyond the three stored pictures, zero, a different word, a missing
        // number, and one too large to be read.
        for (const char* bad : {"last:4", "last:0", "latest", "last:", "last:x", "last:99999999999999999999999"})
            EXPECT_EQ(parseError(withItem({{"kind", "image"}, {"image", bad}})),
                      "evidence[0]: image is \"last\" or \"last:N\", N up to 3")
                << bad;
        // A caption given in the arguments wins over the one stored with the picture.
        EXPECT_EQ(parsed(withItem({{"kind", "image"}, {"caption", "mine"}})).items[0].caption, "mine");
    });
}

// ---------------------------------------------------------------- segments and plain text

TEST(EvidenceSegments, MarkersInsideTextsRoundTrip) {
    Step s;
    s.title = "has [[AI_STEP]] inside";
    s.why = "ends [[/AI_STEP]] here [[/AI_STEP]]";
    const std::string seg = AIEvidence::segment(s);
    EXPECT_EQ(seg.rfind("\n[[AI_STEP]]{", 0), 0u);
    // The closing marker has 12 characters, and the line feed after it makes 13.
    EXPECT_EQ(seg.substr(seg.size() - 13), "[[/AI_STEP]]\n");
    // The first closing marker must be the real one, because split looks for it as the end. Those
    // inside texts are written with \/, which JSON reads back as a plain slash, so the step still
    // compares equal.
    EXPECT_EQ(seg.find("[[/AI_STEP]]"), seg.size() - 13);
    EXPECT_NE(seg.find("ends [[\\/AI_STEP]] here [[\\/AI_STEP]]"), std::string::npos);
    const auto parts = AIEvidence::split("before" + seg + "after");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].text, "before\n"); // the segment's line feeds stay with the text
    ASSERT_TRUE(parts[1].isStep);
    EXPECT_EQ(parts[1].step, s);
    EXPECT_EQ(parts[2].text, "\nafter");
}

TEST(EvidenceSegments, InvalidUtf8IsReplaced) {
    Step s;
    s.title = "bad \xff byte";
    s.items.push_back(Item{});
    s.items[0].kind = "formula";
    // The first byte of a two-byte UTF-8 sequence with nothing after it, while \xff above is not
    // valid at any position.
    s.items[0].tex = "\xc3";
    std::string seg;
    // By default the JSON library throws when it writes invalid UTF-8, so segment has to ask for
    // replacement.
    ASSERT_NO_THROW(seg = AIEvidence::segment(s));
    const auto parts = AIEvidence::split(seg);
    // The line feeds around the segment are blank text and yield no parts of their own.
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_TRUE(parts[0].isStep);
    EXPECT_EQ(parts[0].step.title, "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(parts[0].step.items[0].tex, "\xEF\xBF\xBD");
}

TEST(EvidenceSegments, SplitCases) {
    Step a;
    a.title = "A";
    Step b;
    b.title = "B";
    const std::string segA = AIEvidence::segment(a), segB = AIEvidence::segment(b);
    // Two segments that are closed but cannot be read: one has an empty title, the other no valid
    // JSON.
    const std::string emptyTitle = "[[AI_STEP]]{\"title\":\"\"}[[/AI_STEP]]";
    const std::string notJson = "[[AI_STEP]]{title}[[/AI_STEP]]";
    struct Case {
        std::string message;
        std::vector<std::string> pieces; // "#T" for a step titled T
    };
    // Blank text yields no piece. An opening marker without an end stays in the text around it,
    // and a closed segment that cannot be read becomes a piece with its markers. In the case with
    // two opening markers, the body starts with the second one and so is not JSON; in the last
    // case it is valid JSON but not an object.
    const std::vector<Case> cases = {
        {"", {}},
        {" \t\r\n ", {}},
        {"plain [[/AI_STEP]] text", {"plain [[/AI_STEP]] text"}},
        {segA + segB, {"#A", "#B"}},
        {"x" + segA + "y [[AI_STEP]]{\"title\":\"B\"} no end", {"x\n", "#A", "\ny [[AI_STEP]]{\"title\":\"B\"} no end"}},
        {"say " + emptyTitle + "\n" + notJson, {"say ", emptyTitle, notJson}},
        {"[[AI_STEP]][[AI_STEP]]{\"title\":\"n\"}[[/AI_STEP]]", {"[[AI_STEP]][[AI_STEP]]{\"title\":\"n\"}[[/AI_STEP]]"}},
        {"[[AI_STEP]]\"t\"[[/AI_STEP]]", {"[[AI_STEP]]\"t\"[[/AI_STEP]]"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const AIEvidence::Part& p : AIEvidence::split(c.message)) got.push_back(p.isStep ? "#" + p.step.title : p.text);
        EXPECT_EQ(got, c.pieces) << c.message;
    }
}

TEST(EvidenceSegments, PlainText) {
    Step s;
    s.title = "Check";
    s.verdict = "pass";
    s.why = "Fine";
    // Item 4 of the sample is the metric. Its limit is cleared to show that the bracketed limit
    // part then disappears.
    s.items = {sampleStep().items[4]};
    s.items[0].metricLimit.clear();
    EXPECT_EQ(AIEvidence::plainText(AIEvidence::segment(s)), "\n[step] Check \xE2\x80\x94 pass: Fine\n  - gap: 0.10 -> 0.15 mm pass\n");
    s.verdict.clear();
    // Without an old value there is no arrow, and without a verdict the dash goes too.
    s.items[0].before.clear();
    EXPECT_EQ(AIEvidence::plainText(AIEvidence::segment(s)), "\n[step] Check: Fine\n  - gap: 0.15 mm pass\n");

    Step all = sampleStep();
    // An item of unknown kind adds no line to the text expected below.
    all.items.push_back(Item{});
    all.items.back().kind = "other";
    // The blank line after "Done." comes from two line feeds: one belongs to the segment and stays
    // with the text, the other starts the step. The picture is described by its caption, although
    // it has a title too.
    EXPECT_EQ(AIEvidence::plainText("Done." + AIEvidence::segment(all) + "Next."),
              "Done.\n\n[step] Placement checked \xE2\x80\x94 warn: The decoupling must sit by the pins.\n"
              "  - picture: top side\n"
              "  - table: 2 row(s)\n"
              "  - chart loss\n"
              "  - Z_0 = \\sqrt{L/C} 50 ohm\n"
              "  - gap: 0.10 -> 0.15 mm (limit >= 0.12) pass\n"
              "\nNext.");
    // Text without an opening marker comes back exactly as it was, outer spaces included.
    const std::string noOpen = "  keep [[/AI_STEP]] as is \n";
    EXPECT_EQ(AIEvidence::plainText(noOpen), noOpen);
}

// ---------------------------------------------------------------- sink

TEST(EvidenceSink, KeptWithoutASinkAndNestedScopes) {
    // Discards steps that earlier tests in this process may have left behind, so the counts below
    // start from zero.
    AIEvidence::taken();
    Step s;
    s.title = "one";
    // Publishing without a sink returns false and keeps the step; taken hands it out once and
    // leaves nothing behind.
    EXPECT_FALSE(AIEvidence::publish(s));
    std::vector<Step> kept = AIEvidence::taken();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], s);
    EXPECT_TRUE(AIEvidence::taken().empty());

    std::vector<std::string> toA, toB;
    {
        AIEvidence::SinkScope a([&](const std::string& seg) { toA.push_back(seg); });
        EXPECT_TRUE(AIEvidence::publish(s));
        {
            AIEvidence::SinkScope b([&](const std::string& seg) { toB.push_back(seg); });
            EXPECT_TRUE(AIEvidence::publish(s));
            {
                // A null sink hides the outer ones instead of falling through to them, so the step
                // is kept. When this scope ends, sink b is in force again.
                AIEvidence::SinkScope off{nullptr};
                EXPECT_FALSE(AIEvidence::publish(s));
            }
            EXPECT_TRUE(AIEvidence::publish(s));
        }
        EXPECT_TRUE(AIEvidence::publish(s));
    }
    // Each sink gets two steps: a before and after the inner block, b before and after the null
    // scope. The single step kept is the one published under the null scope.
    EXPECT_EQ(toA, (std::vector<std::string>(2, AIEvidence::segment(s))));
    EXPECT_EQ(toB.size(), 2u);
    EXPECT_EQ(AIEvidence::taken().size(), 1u);
    EXPECT_FALSE(AIEvidence::publish(s));
    EXPECT_EQ(AIEvidence::taken().size(), 1u);
}

TEST(EvidenceSink, AFailingSinkKeepsTheStep) {
    AIEvidence::taken();
    Step s;
    s.title = "lost?";
    AIEvidence::SinkScope scope([](const std::string&) { throw std::runtime_error("chat closed"); });
    // Starts as true, so that the false checked below must have come from publish.
    bool shown = true;
    EXPECT_NO_THROW(shown = AIEvidence::publish(s));
    EXPECT_FALSE(shown);
    // An exception in the sink does not reach the caller, and the step is not lost: it is kept as
    // if there were no sink.
    const std::vector<Step> kept = AIEvidence::taken();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].title, "lost?");
}

TEST(EvidenceSink, EightThreadsPublishAndSwapScopes) {
    AIEvidence::taken();
    std::atomic<int> received{0};
    constexpr int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    std::atomic<int> shown{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            Step s;
            s.title = "step " + std::to_string(t);
            for (int i = 0; i < kEach; ++i) {
                // The four even-numbered threads open a scope in every tenth round, 20 times each,
                // while the others publish without one.
                if (t % 2 == 0 && i % 10 == 0) {
                    // The sink in force is shared by all threads, so this one may also receive
                    // steps from other threads. That is why the counter is atomic and the sink
                    // expects one part without checking the title.
                    AIEvidence::SinkScope scope([&](const std::string& seg) {
                        EXPECT_EQ(AIEvidence::split(seg).size(), 1u);
                        ++received;
                    });
                    shown += AIEvidence::publish(s);
                } else {
                    shown += AIEvidence::publish(s);
                }
                // Taking steps while other threads publish tests that pairing as well, and it
                // keeps the list short.
                if (i % 50 == 0) AIEvidence::taken();
            }
        });
    for (std::thread& th : threads) th.join();
    AIEvidence::taken();
    // How many steps find a sink depends on timing, but the calls that returned true must equal
    // the calls the sinks received.
    EXPECT_EQ(received.load(), shown.load());
}

// Lets threads take numbered turns.
struct Turns {
    std::mutex m;
    std::condition_variable cv;
    int turn = 0;

    // Blocks until the counter reaches k. The numbers must be used without a gap, since a skipped
    // one would leave every later thread waiting.
    void take(int k) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return turn == k; });
    }
    void pass() {
        {
            std::lock_guard<std::mutex> lock(m);
            ++turn;
        }
        // Several threads can be waiting for different numbers, so all are woken; waking a single
        // one might reach a thread whose turn has not come.
        cv.notify_all();
    }
};

// Scopes made on two threads, A then B, and ended in either order: after each end the sink
// of the scope still alive is in force, and after both ends steps are kept.
TEST(EvidenceSink, ScopesEndedInAnyOrderOnTwoThreads) {
    struct Case {
        bool aEndsFirst;
        const char* afterFirstEnd; // the sink that shows a step then
    };
    const Case cases[] = {{true, "B"}, {false, "A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aEndsFirst ? "A ends first" : "B ends first");
        AIEvidence::taken();
        Step s;
        s.title = "card";
        std::mutex shownMutex;
        std::vector<std::string> shownBy;
        Turns turns;
        // Turns: 0 A made, 1 B made, 2 a step, 3 first end, 4 a step, 5 second end, 6 a step.
        auto owner = [&](const char* name, int made, int ends) {
            turns.take(made);
            {
                // Declared before the scope and therefore destroyed after it. A sink called once
                // its scope had ended would read freed memory through `captured`.
                auto state = std::make_unique<std::string>(name);
                AIEvidence::SinkScope scope([&, captured = state.get()](const std::string&) {
                    std::lock_guard<std::mutex> lock(shownMutex);
                    shownBy.push_back(*captured);
                });
                turns.pass();
                // The scope stays open until this turn comes and closes at the end of the block,
                // before the pass that lets the next step be published.
                turns.take(ends);
            }
            turns.pass();
        };
        std::vector<bool> results;
        // The two threads swap the ending turns 3 and 5, while the turns for making the scopes
        // stay 0 and 1.
        std::thread a(owner, "A", 0, c.aEndsFirst ? 3 : 5);
        std::thread b(owner, "B", 1, c.aEndsFirst ? 5 : 3);
        for (const int k : {2, 4, 6}) {
            turns.take(k);
            results.push_back(AIEvidence::publish(s));
            turns.pass();
        }
        a.join();
        b.join();
        EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
        // At turn 2 both scopes are open and the newer one, B, shows the step. At turn 4 the
        // survivor does: B if A ended first, otherwise A. At turn 6 none is left, so that step is
        // kept.
        EXPECT_EQ(shownBy, (std::vector<std::string>{"B", c.afterFirstEnd}));
        EXPECT_EQ(AIEvidence::taken().size(), 1u);
    }
}

// A scope ending while its sink runs on another thread waits for that call to return; a sink
// that ends its own scope does not wait for itself.
TEST(EvidenceSink, AScopeEndsOnlyAfterItsSinkReturns) {
    AIEvidence::taken();
    Step s;
    s.title = "slow card";
    std::atomic<bool> inside{false}, release{false}, sinkDone{false}, scopeGone{false};
    // Holds the publishing thread inside the sink until `release` is set, which is why the step is
    // published from another thread.
    auto scope = std::make_unique<AIEvidence::SinkScope>([&](const std::string&) {
        inside = true;
        while (!release) std::this_thread::yield();
        sinkDone = true;
    });
    std::thread publisher([&] { EXPECT_TRUE(AIEvidence::publish(s)); });
    while (!inside) std::this_thread::yield();
    std::thread ender([&] {
        scope.reset();
        scopeGone = true;
    });
    // Gives the other thread time to end the scope too early. On a slow machine the check may miss
    // such a mistake, but it cannot fail by chance, since the flag is still false if that thread
    // has not run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(scopeGone.load());
    release = true;
    ender.join();
    publisher.join();
    // Ending the scope waited for the sink, so the sink must have run to its end by now.
    EXPECT_TRUE(sinkDone.load());
    EXPECT_FALSE(AIEvidence::publish(s));

    std::unique_ptr<AIEvidence::SinkScope> self;
    // The sink destroys its own scope while it is being called. Waiting for running calls would
    // hang here, so a call from the same thread must not count. The step still counts as shown.
    self = std::make_unique<AIEvidence::SinkScope>([&](const std::string&) { self.reset(); });
    EXPECT_TRUE(AIEvidence::publish(s));
    EXPECT_TRUE(self == nullptr);
    EXPECT_FALSE(AIEvidence::publish(s));
    // The two kept steps are those published after each scope had gone.
    EXPECT_EQ(AIEvidence::taken().size(), 2u);
}

// ---------------------------------------------------------------- fuzzing

std::string randomText(BvTest::Rng& rng) {
    // The pieces are markers, the escaped closing marker, JSON punctuation and multi-byte
    // characters, the things that splitting and escaping could get wrong. They are all valid
    // UTF-8.
    static const char* const pieces[] = {"a", "Z", " ", "\n", "\t", "\"", "\\", "/", "[[AI_STEP]]", "[[/AI_STEP]]",
                                         "[[\\/AI_STEP]]", "\xC3\xA9", "\xE2\x80\x94", "{", "}", "0.5", "last:2"};
    std::string s;
    const int n = rng.below(8);
    for (int i = 0; i < n; ++i) s += pieces[rng.below(static_cast<int>(std::size(pieces)))];
    return s;
}

// Real field names, so that random changes hit fields the parser reads.
const char* const kFuzzKeys[] = {"title", "why", "verdict", "evidence", "items", "kind", "image", "caption",
                                 "columns", "rows", "type", "x_label", "unit", "series", "points", "labels", "x",
                                 "y", "limit", "limit_label", "tex", "result", "name", "before", "after", "status"};
// The last text is invalid UTF-8, which leads the fuzz test into the replacement branch.
const char* const kFuzzTexts[] = {"", "image", "table", "chart", "formula", "metric", "bar", "line", "pass", "last",
                                  "last:1", "x [[/AI_STEP]] y", "[[AI_STEP]]", "\xC3\xA9 \xE2\x80\x94", "\xff"};
const BvTest::JsonWords kFuzzWords{kFuzzKeys, kFuzzTexts};

// A valid report_step argument object, then a few random changes.
Json randomArgs(BvTest::Rng& rng) {
    Json items = Json::array();
    const int n = rng.below(5);
    for (int i = 0; i < n; ++i) {
        switch (rng.below(4)) {
        case 0: items.push_back({{"kind", "table"}, {"columns", {"a", randomText(rng)}}, {"rows", Json::array({Json::array({randomText(rng), 3})})}}); break;
        case 1:
            items.push_back({{"kind", "chart"},
                             {"limit", rng.uniform(0, 9)},
                             {"series", {{{"name", randomText(rng)}, {"points", Json::array({Json::array({randomText(rng), 1.5}), Json::array({2, -3})})}}}}});
            break;
        // The leading "x" keeps the formula from being empty when the random text is, just as the
        // "T" does for the title below.
        case 2: items.push_back({{"kind", "formula"}, {"tex", "x" + randomText(rng)}, {"note", randomText(rng)}}); break;
        default: items.push_back({{"kind", "metric"}, {"name", "m"}, {"after", randomText(rng)}, {"status", "warn"}}); break;
        }
    }
    Json args = {{"title", "T" + randomText(rng)}, {"why", randomText(rng)}, {"evidence", items}};
    for (int k = rng.below(3); k > 0; --k) BvTest::mutateJson(args, rng, kFuzzWords);
    return args;
}

TEST_F(Evidence, FuzzParseFromJsonAndSplit) {
    BvTest::Rng rng(45);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        // Odd rounds start from nearly valid arguments and reach deep into the parser; even rounds
        // use arbitrary JSON, which tests the refusals.
        const Json args = round % 2 ? randomArgs(rng) : BvTest::randomJson(rng, 4, kFuzzWords);
        Step step;
        std::string error;
        bool ok = false;
        // Replacement is needed even for the failure message, because a plain dump would throw on
        // the invalid text.
        const std::string shown = args.dump(-1, ' ', false, Json::error_handler_t::replace);
        ASSERT_NO_THROW(ok = AIEvidence::parse(args, step, error)) << shown;
        if (ok) {
            ++accepted;
            for (const Item& item : step.items) {
                // Short rows are filled up by parse, so the lengths must match exactly.
                for (const auto& row : item.rows) EXPECT_EQ(row.size(), item.columns.size());
                for (const auto& s : item.series) {
                    // The labels, x and y of a series run in parallel, one entry for each point.
                    EXPECT_EQ(s.x.size(), s.y.size());
                    EXPECT_EQ(s.labels.size(), s.y.size());
                }
            }
            // Nothing is lost on the way through a message; invalid UTF-8 arrives as U+FFFD.
            Step expected = step;
            try {
                (void)AIEvidence::toJson(step).dump();
            } catch (const Json::type_error&) {
                // The step holds invalid UTF-8 and cannot come back unchanged, so the expected
                // step is passed through the same replacement first.
                const Json j = AIEvidence::toJson(step);
                ASSERT_TRUE(AIEvidence::fromJson(Json::parse(j.dump(-1, ' ', false, Json::error_handler_t::replace)), expected));
            }
            const auto parts = AIEvidence::split("a" + AIEvidence::segment(step));
            // The letter before the segment makes one part and the step the other; the final line
            // feed is blank and dropped.
            ASSERT_EQ(parts.size(), 2u) << shown;
            EXPECT_EQ(parts[1].step, expected) << shown;
        } else {
            EXPECT_FALSE(error.empty());
        }
        Step read;
        // The same JSON is also read as a stored step, whose type rules are stricter. What is
        // accepted must survive being written and read again.
        ASSERT_NO_THROW(ok = AIEvidence::fromJson(args, read));
        if (ok) {
            Step again;
            EXPECT_TRUE(AIEvidence::fromJson(AIEvidence::toJson(read), again));
            EXPECT_EQ(again.title, args["title"].get<std::string>());
        }
    }
    // A floor on the accepted rounds, so the test cannot pass with nearly everything refused and
    // the checks above hardly run.
    EXPECT_GT(accepted, 300);
}

TEST(EvidenceFuzz, SplitKeepsEveryTextAndStep) {
    BvTest::Rng rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string message;
        std::vector<std::string> expected;
        std::vector<Step> steps;
        // Text stretches and segments take turns; a text holds no opening marker, and a lone
        // closing marker in it is text.
        const int n = rng.below(6);
        // Decides whether a text or a segment comes first.
        const int first = rng.below(2);
        for (int i = 0; i < n; ++i) {
            if ((i + first) % 2 == 0) {
                std::string text = randomText(rng);
                // Removing the two opening brackets is enough to break a marker; the loop goes on
                // until none is left.
                for (std::size_t at; (at = text.find("[[AI_STEP]]")) != std::string::npos;) text.erase(at, 2);
                expected.push_back(text);
                message += text;
            } else {
                Step s;
                s.title = "t" + randomText(rng);
                s.why = randomText(rng);
                Item item;
                item.kind = "table";
                item.columns = {randomText(rng)};
                item.rows = {{randomText(rng)}};
                s.items = {item};
                steps.push_back(s);
                // A placeholder for a step. None of the random pieces contains this character, so
                // no text can be mistaken for it.
                expected.push_back("#");
                message += AIEvidence::segment(s);
            }
        }
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (expected[i] == "#") continue;
            // Texts and segments alternate, so a text's neighbours are segments whose outer line
            // feeds end up in it. For "a", step, "b" the expected pieces are "a" with a line feed
            // after it, "#", and "b" with one before it.
            if (i > 0) expected[i].insert(0, "\n");
            if (i + 1 < expected.size()) expected[i] += "\n";
        }
        std::vector<std::string> got;
        std::size_t k = 0;
        for (const AIEvidence::Part& p : AIEvidence::split(message)) {
            if (p.isStep) {
                got.push_back("#");
                ASSERT_LT(k, steps.size());
                EXPECT_EQ(p.step, steps[k++]);
            } else {
                got.push_back(p.text);
            }
        }
        // Blank texts are removed only now, because the loop above needs each text's original
        // position to know its neighbours.
        std::erase_if(expected, [](const std::string& t) { return t != "#" && AIEvidence::detail::blank(t); });
        EXPECT_EQ(got, expected) << message;
        // Catches steps missing at the end of the message.
        EXPECT_EQ(k, steps.size());
    }
    for (int round = 0; round < 2000; ++round) {
        std::string noise;
        // Markers and JSON thrown together can form broken or nested segments. The outcome is not
        // predicted; the calls just must not throw.
        for (int i = rng.below(6); i > 0; --i) noise += randomText(rng) + (rng.chance(0.3) ? BvTest::randomJson(rng, 2, kFuzzWords).dump(-1, ' ', false, Json::error_handler_t::replace) : "");
        ASSERT_NO_THROW(AIEvidence::split(noise));
        ASSERT_NO_THROW(AIEvidence::plainText(noise));
    }
}

} // namespace
