/*
 * Checks the path of a proposed change: parseEdits turns JSON into EditOps, and verifyEdits tries
 * them on a copy of the design and compares the findings before and after. The result lists what
 * was introduced and what was resolved, and its verdict allows or refuses the change. Malformed
 * JSON shapes fail in the parser, while edits that do not fit the design are refused in the trial,
 * with the edit named.
 */
#include "design/edit_trial.h"

#include "checks_fixture.h"
#include "design/findings.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace checks;
using nlohmann::json;

namespace {

// Two contracts for add_component: SENSOR lists two pins and can be placed, EMPTY lists none and
// must be refused.
const char* kParts = R"({"contract_schema": 1, "parts": {
  "Lib:SENSOR": {"name": "SENSOR", "pins": [{"number": "1", "name": "VDD", "role": "power_in"},
                                           {"number": "2", "name": "GND", "role": "ground"}]},
  "Lib:EMPTY": {"name": "EMPTY"}
}})";

// U1 with a floating VDD, U2 on the rails, a resistor between two signal nets.
Design board() {
    Design d;
    d.components = {part("U1", "X", "Lib:X", "", 0, {{"1", "VDD", "power_in", ""}, {"2", "IO", "passive", ""},
                                                     {"3", "A", "passive", "SIG"}}),
                    part("U2", "Y", "Lib:Y", "", 0, {{"1", "GND", "power_in", "GND"}, {"2", "VCC", "power_in", "VCC"}}),
                    twoPin("R1", "1k", "Device:R", "", 0, "SIG", "LONE")};
    // The tests build on findings this board already has: U1:1 and U1:2 float, and LONE has the
    // single pin R1:2. VCC is passed as a supply, so that U2:2 sits on a real rail.
    nets(d, {"VCC"});
    return d;
}

std::vector<EditOp> edits(const char* text) {
    std::string error;
    std::vector<EditOp> ops = parseEdits(json::parse(text), error);
    // ASSERT macros return without a value and cannot be used in a function that returns one, so a
    // parse error is recorded here and the test goes on.
    EXPECT_EQ(error, "") << text;
    return ops;
}

// The order of the findings is kept, so comparing these lists checks their order as well as their
// content.
std::vector<std::string> ids(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const Finding& f : fs) out.push_back(f.code + " " + f.subject);
    return out;
}

// The test framework builds a new fixture for each test, so a test may change `d` without touching
// the others.
struct Trials : ::testing::Test {
    Store s{kParts};
    Design d = board();
    EditResult run(const char* text) { return verifyEdits(d, edits(text), s.store); }
};

} // namespace

TEST(EditParse, ShapesAndErrors) {
    // Edits are numbered from 1 in the messages. Fields are checked for their JSON type here;
    // whether the part, the pin or even the kind exists is left to the trial.
    struct Case {
        const char* input;
        const char* error;
    } cases[] = {
        {"5", "expected an array of edits"},
        {R"({"edit": []})", "expected an `edits` array"},
        {R"({"edits": {}})", "expected an `edits` array"},
        {R"([{"kind": "connect"}, 3])", "each edit must be an object"},
        {R"([{"ref": "R1"}])", "each edit needs a `kind`"},
        {R"([{"kind": ""}])", "each edit needs a `kind`"},
        {R"([{"kind": 5}])", "edit 1: `kind` must be a text, not a number"},
        {R"([{"kind": "set_value", "ref": "R1"}, {"kind": "connect", "ref": "U1", "pin": 3}])",
         "edit 2: `pin` must be a text, not a number"},
        {R"([{"kind": "set_value", "ref": "R1", "value": null}])", "edit 1: `value` must be a text, not null"},
        {R"([{"kind": "connect", "ref": "U1", "pin": "1", "net": {"name": "X"}}])", "edit 1: `net` must be a text, not an object"},
    };
    for (const Case& c : cases) {
        std::string error;
        // One bad edit discards the whole list, even when the edit before it was well formed, so a
        // caller cannot try half of a request.
        EXPECT_TRUE(parseEdits(json::parse(c.input), error).empty()) << c.input;
        EXPECT_EQ(error, c.error) << c.input;
    }
    // An empty array parses without an error. It is verifyEdits that refuses it, with "no edits to
    // try".
    std::string error;
    EXPECT_TRUE(parseEdits(json::parse(R"({"edits": []})"), error).empty());
    EXPECT_EQ(error, "");
    // A bare array works as well as an object with `edits`. The unknown key "other" holds a number
    // and raises no type error.
    const auto ops = parseEdits(json::parse(R"([{"kind": "add_component", "ref": "U9", "lib_id": "L:P", "value": "5V",
                                                "other": 1}])"),
                                error);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].describe(), "add U9 (L:P, 5V)");
    // The fields are kind, ref, lib_id, value, pin and net. An unknown kind such as "rotate" is
    // described by the kind alone.
    const EditOp shown[] = {{"add_component", "U9", "L:P", "", "", ""}, {"remove_component", "R1", "", "", "", ""},
                            {"connect", "U1", "", "", "3", "N"},         {"disconnect", "U1", "", "", "VDD", ""},
                            {"set_value", "R1", "", "2k", "", ""},       {"rotate", "R1", "", "", "", ""}};
    const char* texts[] = {"add U9 (L:P)", "remove R1", "connect U1.3 to N", "disconnect U1.VDD", "set R1 to 2k", "rotate"};
    // The bound is written by hand and must match the length of both arrays; a row added without
    // raising it would not be checked.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(shown[i].describe(), texts[i]);
}

TEST_F(Trials, Verdicts) {
    EditResult r = verifyEdits(d, {}, s.store);
    EXPECT_EQ(r.verdict(), "REFUSED: no edits to try");
    EXPECT_TRUE(r.blocked());

    // The floating power pin on a new net: resolved by identity, two warnings introduced.
    r = run(R"({"edits": [{"kind": "connect", "ref": "U1", "pin": "VDD", "net": "+5V"}]})");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(ids(r.resolved), std::vector<std::string>{"FLOATING_PIN U1:1"});
    // The pin was named VDD in the edit, but findings use its number. A net created by an edit is
    // no supply rail, even with a name like +5V, and U1:1 is its only pin; hence the two warnings.
    EXPECT_EQ(ids(r.introduced), (std::vector<std::string>{"POWER_PIN_ON_SIGNAL U1:1", "SINGLE_PIN_NET +5V"}));
    EXPECT_EQ(r.verdict(), "ALLOWED WITH WARNINGS: nothing breaks, but it raises new warnings.");
    EXPECT_FALSE(r.blocked());

    // Pin 1 of U2 is its ground pin, and U2:2 (VCC) is already on VCC, so the move shorts the
    // supply to ground.
    r = run(R"([{"kind": "connect", "ref": "U2", "pin": "1", "net": "VCC"}])");
    EXPECT_EQ(r.verdict(), "REFUSED: this change introduces a new error.");
    EXPECT_TRUE(r.blocked());

    // One edit clears two findings: U1:2 gets a net, and LONE goes from one pin to two.
    r = run(R"([{"kind": "connect", "ref": "U1", "pin": "IO", "net": "LONE"}])");
    EXPECT_EQ(ids(r.resolved), (std::vector<std::string>{"FLOATING_PIN U1:2", "SINGLE_PIN_NET LONE"}));
    EXPECT_EQ(r.verdict(), "ALLOWED: it resolves findings and introduces none.");

    // A new value changes no finding here. That is allowed, but the verdict says so, to keep it
    // apart from a real repair.
    r = run(R"([{"kind": "set_value", "ref": "R1", "value": "2k"}])");
    EXPECT_EQ(r.verdict(), "ALLOWED, BUT IT FIXES NOTHING the checker can see.");

    // A refusal names the edit; later edits are not tried and nothing is listed.
    r = run(R"([{"kind": "set_value", "ref": "R1", "value": "2k"}, {"kind": "set_value", "ref": "R9", "value": "1k"},
                {"kind": "bogus"}])");
    // The first edit was valid, yet the whole trial fails with the second, and the bogus third one
    // is not mentioned.
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.verdict(), "REFUSED: set R9 to 1k — no component R9");
    EXPECT_TRUE(r.introduced.empty() && r.resolved.empty());
}

TEST_F(Trials, Refusals) {
    // Each message is the edit's own description, a dash and the reason. A missing field leaves a
    // gap in the description, as in "connect U1.1 to " or "add U9 ()".
    struct Case {
        const char* edits;
        const char* error;
    } cases[] = {
        {R"([{"kind": "rotate", "ref": "R1"}])", "rotate — unknown edit: rotate"},
        {R"([{"kind": "connect", "ref": "U1", "pin": "9", "net": "N"}])", "connect U1.9 to N — U1 has no pin 9"},
        {R"([{"kind": "connect", "ref": "U1", "pin": "1"}])", "connect U1.1 to  — connect needs a net"},
        {R"([{"kind": "disconnect", "ref": "Q1", "pin": "1"}])", "disconnect Q1.1 — no component Q1"},
        {R"([{"kind": "add_component", "ref": "U9"}])", "add U9 () — add_component needs a ref and a lib_id"},
        {R"([{"kind": "add_component", "ref": "R1", "lib_id": "Lib:SENSOR"}])", "add R1 (Lib:SENSOR) — R1 already exists"},
        {R"([{"kind": "add_component", "ref": "U9", "lib_id": "Lib:NOPE"}])",
         "add U9 (Lib:NOPE) — no contract for Lib:NOPE, so its pins are unknown and it cannot be placed"},
        {R"([{"kind": "add_component", "ref": "U9", "lib_id": "Lib:EMPTY"}])",
         "add U9 (Lib:EMPTY) — Lib:EMPTY has no pins in its contract"},
    };
    for (const Case& c : cases) {
        // These inputs all parse without an error, so the refusal comes from verifyEdits.
        const EditResult r = run(c.edits);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST_F(Trials, EditsOnTheCopy) {
    // A pin named by text that is another pin's number: the later pin wins.
    d.components[0].pins[2].name = "2";
    EditResult r = run(R"([{"kind": "disconnect", "ref": "U1", "pin": "2"}])");
    // Pin 2 was floating already. The pin that loses its net is U1:3, now named "2", which leaves
    // R1:1 alone on SIG.
    EXPECT_EQ(ids(r.introduced), (std::vector<std::string>{"FLOATING_PIN U1:3", "SINGLE_PIN_NET SIG"}));
    EXPECT_EQ(d.components[0].pins[2].net, "SIG");  // the design itself is untouched

    // Disconnecting the last pin of a net removes it: its finding is resolved.
    r = run(R"([{"kind": "disconnect", "ref": "R1", "pin": "2"}])");
    EXPECT_EQ(ids(r.resolved), std::vector<std::string>{"SINGLE_PIN_NET LONE"});

    // A part added from its own contract has the contract's pins, all floating.
    r = run(R"([{"kind": "add_component", "ref": "U9", "lib_id": "Lib:SENSOR", "value": "S"}])");
    EXPECT_EQ(ids(r.introduced), (std::vector<std::string>{"FLOATING_PIN U9:1", "FLOATING_PIN U9:2"}));

    r = run(R"([{"kind": "remove_component", "ref": "R1"}])");
    // R1:2 was the only pin on LONE, so the net goes away with the part.
    EXPECT_EQ(ids(r.resolved), std::vector<std::string>{"SINGLE_PIN_NET LONE"});
}

TEST_F(Trials, OnlyNetsTheEditEmptiedArePruned) {
    // A rail with copper facts but no pins already: its finding must survive an unrelated edit.
    Net& ghost = d.nets["GHOST"];
    ghost.name = "GHOST";
    ghost.kind = kNetSupply;
    ghost.pcb = {};
    // The rail narrows from 20 to 5 mils over half of its 1000 mils, enough to be reported as
    // necked.
    ghost.pcb.widestMils = 20;
    ghost.pcb.narrowestMils = 5;
    ghost.pcb.narrowLengthMils = 500;
    ghost.pcb.lengthMils = 1000;
    // computeFindings writes into the design it is given, so it runs on a copy and leaves `d` as
    // it was.
    Design before = d;
    computeFindings(before, false, &s.store);
    // Without this check the loop below could pass for the wrong reason: a finding that never
    // existed cannot be resolved.
    ASSERT_EQ(before.findingCount("PCB_RAIL_NECKED"), 1);
    // The edits add a pin to a net, take one away, and remove a part whose nets lose their last
    // pins. Dropping every net without pins would also drop GHOST and list its finding as
    // resolved.
    for (const char* e : {R"([{"kind": "connect", "ref": "U1", "pin": "IO", "net": "LONE"}])",
                          R"([{"kind": "disconnect", "ref": "U1", "pin": "3"}])",
                          R"([{"kind": "remove_component", "ref": "U2"}])"}) {
        const EditResult r = run(e);
        ASSERT_TRUE(r.ok) << e;
        for (const Finding& f : r.resolved) EXPECT_NE(f.subject, "GHOST") << e;
    }
}
