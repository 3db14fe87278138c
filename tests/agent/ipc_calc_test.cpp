// ipc_calc: the answer of every calculation, the refusals of unsound inputs, the VIAS line
// and the type errors that reach the host.
#include "agent/executor_detail.h"
#include "support/golden.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

namespace {

using AIAgent::Json;
using AIAgent::detail::ipcCalc;

// Without a line break, find gives npos and substr then returns the whole text, so a one-line
// answer is its own first line.
std::string firstLine(const std::string& s) { return s.substr(0, s.find('\n')); }
// Without a line break, rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back. A
// text that ends in a line break gives an empty last line.
std::string lastLine(const std::string& s) { return s.substr(s.rfind('\n') + 1); }

TEST(IpcCalc, HeadlineValues)
{
    // Rows of one calculation are meant to be read against each other. An "outer" of "no" gives
    // the 0.303 mm of the row without the key, not the 0.788 mm of false, so text is not taken as
    // a boolean. In the same way a rise_c of "20" and an er of null give the answer of the call
    // that omits them.
    const struct {
        const char* args;
        const char* headline;
    } cases[] = {
        {R"({"what":"track_width","current_a":1})", "least track width: 0.303 mm"},
        {R"({"what":"track_width","current_a":1,"outer":false})", "least track width: 0.788 mm"},
        {R"({"what":"track_width","current_a":1,"outer":"no"})", "least track width: 0.303 mm"},
        {R"({"what":"current","width_mm":0.25})", "current it carries: 0.870 A"},
        {R"({"what":"via"})", "one via carries: 0.800 A"},
        {R"({"what":"via","rise_c":"20"})", "one via carries: 0.800 A"},
        {R"({"what":"impedance","height_mm":0.2,"width_mm":0.3})", "impedance: 53.559 ohm"},
        {R"({"what":"impedance","height_mm":0.2,"width_mm":0.3,"er":null})", "impedance: 53.559 ohm"},
    };
    // Only the headline is compared here, so the wording of later lines may change without
    // touching these rows.
    for (const auto& c : cases) EXPECT_EQ(firstLine(ipcCalc(Json::parse(c.args))), c.headline) << c.args;
}

// Whole answers of each calculation, basis and range lines included.
TEST(IpcCalc, WholeAnswers)
{
    // Near-identical rows are deliberate: "inner" and "Inner", or an empty level, pin down what a
    // spelling that differs slightly answers. The order of the rows is the order of the stored
    // text, so a row that is added, moved or reworded changes the golden file too.
    const char* cases[] = {
        R"({"what":"track_width","current_a":3,"rise_c":20,"copper_oz":2})",
        R"({"what":"track_width","current_a":40})",
        R"({"what":"current","width_mm":1.5,"outer":false})",
        R"({"what":"via","current_a":2.5})",
        R"({"what":"clearance","voltage_v":60})",
        R"({"what":"clearance","voltage_v":60,"exposure":"inner"})",
        R"({"what":"clearance","voltage_v":60,"exposure":"Inner"})",
        R"({"what":"clearance","voltage_v":60,"exposure":"coated"})",
        R"({"what":"impedance","height_mm":0.2,"width_mm":0.15,"gap_mm":0.15})",
        R"({"what":"impedance","height_mm":0.5,"width_mm":0.2,"stripline":true})",
        R"({"what":"impedance","height_mm":0.5,"width_mm":0.2,"stripline":true,"gap_mm":0.2})",
        R"({"what":"width_for","height_mm":0.2})",
        R"({"what":"width_for","height_mm":0.5,"stripline":true,"ohms":60})",
        R"({"what":"gap_for","height_mm":0.2,"width_mm":0.15})",
        R"({"what":"gap_for","height_mm":0.5,"width_mm":0.15,"stripline":true,"diff_ohms":100})",
        R"({"what":"land","drill_mm":0.4,"class":3.7,"level":"a"})",
        R"({"what":"land","level":"","outer":false})",
        R"({"what":"courtyard"})",
        R"({"what":"courtyard","density":"least"})",
    };
    std::string all;
    // The arguments are written above their answer as a "###" heading, so a difference in the
    // golden file shows which call it belongs to.
    for (const char* c : cases) all += std::string("### ") + c + "\n" + ipcCalc(Json::parse(c)) + "\n";
    BvTest::expectGolden("agent/golden/ipc_calc.txt", all);
}

TEST(IpcCalc, ViasLine)
{
    // One via carries 0.800 A with these defaults, and 2.5 / 0.8 = 3.125, which is rounded up to 4
    // because a part of a via cannot be placed.
    EXPECT_EQ(lastLine(ipcCalc(Json::parse(R"({"what":"via","current_a":2.5})"))), "VIAS for 2.500 A: 4");
    // Calling rfind with position 0 tests for a prefix, so the count after the colon is left open.
    // The current is shown with three decimals here: 0.123456 becomes 0.123.
    EXPECT_EQ(lastLine(ipcCalc(Json::parse(R"({"what":"via","current_a":0.123456})"))).rfind("VIAS for 0.123 A: ", 0), 0u);
    // A large current loses its decimals by cutting, not rounding: 12345.6 is shown as 12345, not
    // 12346.
    EXPECT_EQ(lastLine(ipcCalc(Json::parse(R"({"what":"via","current_a":12345.6})"))).rfind("VIAS for 12345 A: ", 0), 0u);
    // Every integer digit is kept however large the current.
    EXPECT_EQ(lastLine(ipcCalc(Json::parse(R"({"what":"via","current_a":1234567.8})"))).rfind("VIAS for 1234567 A: ", 0), 0u);
    // A current given as text, as zero or as a boolean asks for no count, so the answer must not
    // hold a VIAS line at all. The true row also shows that a boolean is not read as 1.
    for (const char* noCount : {R"({"what":"via","current_a":"2"})", R"({"what":"via","current_a":0})",
                                R"({"what":"via","current_a":true})"})
        EXPECT_EQ(ipcCalc(Json::parse(noCount)).find("VIAS"), std::string::npos) << noCount;
}

TEST(IpcCalc, RefusalsNameTheInput)
{
    // JSON text has no form for infinity or NaN, so these arguments are built as Json values
    // instead of being parsed from a string.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        // In nlohmann's brace form, a list whose elements are all pairs starting with a text
        // becomes an object, so each row here is an object of keys and values.
        Json args;
        // The whole answer is compared, so the number must be written in its short form, -1 and
        // not -1.000. The last two rows hold zeros that pass the "0 or more" check but lead to a
        // result that is not finite. Their refusal lists the inputs used, including a copper_oz of
        // 1 that the caller did not give.
        const char* answer;
    } cases[] = {
        {{{"what", "track_width"}, {"current_a", -1}}, "REFUSED — current_a must be a finite number, 0 or more (it is -1)."},
        {{{"what", "current"}, {"width_mm", inf}}, "REFUSED — width_mm must be a finite number, 0 or more (it is inf)."},
        {{{"what", "via"}, {"drill_mm", nan}}, "REFUSED — drill_mm must be a finite number, 0 or more (it is nan)."},
        {{{"what", "via"}, {"current_a", -2.5}}, "REFUSED — current_a must be a finite number, 0 or more (it is -2.5)."},
        {{{"what", "clearance"}, {"voltage_v", -48}}, "REFUSED — voltage_v must be a finite number, 0 or more (it is -48)."},
        {{{"what", "impedance"}, {"height_mm", -0.2}}, "REFUSED — height_mm must be a finite number, 0 or more (it is -0.2)."},
        {{{"what", "impedance"}, {"height_mm", 0.2}, {"er", -4}}, "REFUSED — er must be a finite number, 0 or more (it is -4)."},
        {{{"what", "width_for"}, {"height_mm", 0.2}, {"ohms", inf}}, "REFUSED — ohms must be a finite number, 0 or more (it is inf)."},
        {{{"what", "land"}, {"class", -1}}, "REFUSED — class must be a finite number, 0 or more (it is -1)."},
        {{{"what", "track_width"}, {"current_a", 1}, {"rise_c", 0}},
         "REFUSED — the least track width is not a finite number for these inputs (current_a 1, rise_c 0, "
         "copper_oz 1); check them."},
        {{{"what", "impedance"}, {"height_mm", 0.2}, {"width_mm", 0.3}, {"er", 0}, {"stripline", true}},
         "REFUSED — the impedance is not a finite number for these inputs (width_mm 0.3, height_mm 0.2, er 0, "
         "copper_oz 1); check them."},
    };
    for (const auto& c : cases) EXPECT_EQ(ipcCalc(c.args), c.answer) << c.args.dump();

    // A missing height has an answer of its own, because this input has no default to fall back
    // on.
    const std::string noHeight = "Needs height_mm (and er): the dielectric to the reference plane — the "
                                 "stack-up's, asked of the person or their fab, never assumed.";
    for (const char* what : {"impedance", "width_for", "gap_for"}) {
        EXPECT_EQ(ipcCalc({{"what", what}, {"er", 3.6}}), noHeight) << what;
        // A height given as the text "0.2" counts as missing; it is not converted to a number.
        EXPECT_EQ(ipcCalc({{"what", what}, {"height_mm", "0.2"}}), noHeight) << what;
    }
    const std::string list = "what is one of track_width, current, via, clearance, impedance, width_for, gap_for, "
                             "land, courtyard";
    EXPECT_EQ(ipcCalc(Json::object()), list);
    // The name of the calculation is matched by exact case, so "Track_Width" gets the same list as
    // no name at all.
    EXPECT_EQ(ipcCalc({{"what", "Track_Width"}}), list);
}

TEST(IpcCalc, TextKeysOfAnotherTypeAndNonObjectsRaise)
{
    // The arguments must be an object: an array, and the null value below, raise instead of being
    // taken as an empty set of keys.
    EXPECT_THROW(ipcCalc(Json::array()), Json::type_error);
    EXPECT_THROW(ipcCalc(Json()), Json::type_error);
    EXPECT_THROW(ipcCalc({{"what", 3}}), Json::type_error);
    // Text keys are stricter than number keys: a number of the wrong type falls back to its
    // default, while a text key of the wrong type raises.
    EXPECT_THROW(ipcCalc({{"what", "clearance"}, {"exposure", 1}}), Json::type_error);
    EXPECT_THROW(ipcCalc({{"what", "land"}, {"level", false}}), Json::type_error);
    // Null is a wrong type here as well, not another way to leave the key out.
    EXPECT_THROW(ipcCalc({{"what", "courtyard"}, {"density", nullptr}}), Json::type_error);
}

// A number format that differs from the classic one in both its decimal point and its digit
// grouping, so any stream that picks up the global locale would write 0,800 instead of 0.800.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    std::string do_grouping() const override { return "\3"; }
};

TEST(IpcCalc, NumbersIgnoreTheLocale)
{
    const Json args = Json::parse(R"({"what":"via","current_a":2.5})");
    const std::string plain = ipcCalc(args);
    // The locale takes ownership of the facet, so there is no delete. A locale built with an added
    // facet has no name, and installing it leaves the C locale as it was; that is why setlocale is
    // called separately below.
    const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    // The name is copied into a string because a later setlocale call may overwrite the buffer it
    // returned.
    const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // taken when the system has it
    const std::string localised = ipcCalc(args);
    // Both locales are put back before the expectations run, so a failed comparison does not
    // change the number format for later tests in this process.
    std::setlocale(LC_NUMERIC, cBefore.c_str());
    std::locale::global(before);
    EXPECT_EQ(localised, plain);
    // Equality alone would also hold if both calls gave the same refusal, so this makes sure that
    // a real answer was compared.
    EXPECT_NE(plain.find("one via carries: 0.800 A"), std::string::npos);
}

} // namespace
