/*
 * Tests how edits change an Intent. editProblem() judges one edit against an Intent and returns
 * the reason for refusing it, or an empty string. apply() works through a list in order on top of
 * an input Intent and writes the result to a separate output; its last argument turns the checks
 * on or off. With checks on, the first refusal stops the list and leaves the output as it was. The
 * builders at the top make well-formed edits, so a test can spoil one field at a time.
 */
#include "rules/pcb_intent.h"

#include <gtest/gtest.h>

using namespace AIPcbIntent;

namespace {

// Both id and reason default to empty because clear and critical_net use neither and remove needs
// just the id. The other actions are refused without them.
Edit edit(std::string action, std::string id = "", std::string why = "") {
    Edit e;
    e.action = std::move(action);
    e.id = std::move(id);
    e.why = std::move(why);
    return e;
}

// The members are listed row by row, with an empty string for a free cell. Pitch, region and
// rotation keep their defaults; tests set them on the returned edit.
Edit array(std::string id, int rows, int cols, std::vector<std::string> members) {
    Edit e = edit("array", std::move(id), "grid");
    e.rows = rows;
    e.cols = cols;
    e.members = std::move(members);
    return e;
}

// Like the builders around it, this fills in a reason, so a refusal comes from the field under
// test and not from a missing why.
Edit together(std::string id, std::vector<std::string> members, double within) {
    Edit e = edit("keep_together", std::move(id), "close");
    e.members = std::move(members);
    e.withinMm = within;
    return e;
}

Edit apart(std::string id, std::string a, std::string b, double min) {
    Edit e = edit("keep_apart", std::move(id), "far");
    e.a = std::move(a);
    e.b = std::move(b);
    e.minMm = min;
    return e;
}

// Shared by layer_hint, return_path and guard. Layer and distance are both set whatever the
// action, and the one an action does not use has no influence on the expected outcome.
Edit onNet(std::string action, std::string id, std::string net, int layer = 0, double min = 0) {
    Edit e = edit(std::move(action), std::move(id), "net rule");
    e.net = std::move(net);
    e.layer = layer;
    e.minMm = min;
    return e;
}

Edit thermal(std::string id, std::string ref, double watts) {
    Edit e = edit("thermal", std::move(id), "hot");
    e.ref = std::move(ref);
    e.watts = watts;
    return e;
}

Edit edgeAt(std::string id, std::string ref, std::string edge) {
    Edit e = edit("edge_at", std::move(id), "reach");
    e.ref = std::move(ref);
    e.edge = std::move(edge);
    return e;
}

// A critical net is stored as a bare name, which is why neither an id nor a reason is given.
Edit critical(std::string net) {
    Edit e = edit("critical_net");
    e.net = std::move(net);
    return e;
}

// An array a1 of R1, R2; t1 keeps U1 and U2 within 5 mm; h1 puts CLK on layer 0; U1 is
// wanted at the right edge and U3 at any edge; CLK is critical.
Intent base() {
    Intent in;
    Intent out;
    // Built through apply() with checks on, so the starting point is itself a valid Intent. A
    // refusal would show up here as a failure in addition to the test that called this.
    const std::string problem =
        apply(in,
              {array("a1", 1, 2, {"R1", "R2"}), together("t1", {"U1", "U2"}, 5), onNet("layer_hint", "h1", "CLK", 0),
               edgeAt("e1", "U1", "right"), edgeAt("e2", "U3", "any"), critical("CLK")},
              out, true);
    EXPECT_EQ(problem, "");
    return out;
}

} // namespace

// The order is pinned as well as the names, so a new action has to be added here in its place.
TEST(PcbIntentEdit, ActionList) {
    EXPECT_EQ(actions(), (std::vector<std::string>{"keep_together", "keep_apart", "layer_hint", "return_path", "guard",
                                                   "thermal", "edge_at", "critical_net", "array", "remove", "clear"}));
    // Two calls give the same address, so callers get a reference to one lasting list and not a
    // fresh copy.
    EXPECT_EQ(&actions(), &actions());
}

TEST(PcbIntentEdit, ValidationTable) {
    // Every row of the table is judged against this same Intent. editProblem() does not change it,
    // so rows cannot influence one another.
    const Intent in = base();
    const std::string reason = " needs a reason — a constraint with none cannot be argued with, so it will outlive the "
                               "part it was written for";
    // An empty problem means that the edit must be accepted.
    struct Case {
        Edit e;
        std::string problem;
    };
    // Two rows make the vertical pitch matter, so -1 is refused.
    Edit pitched = array("g", 2, 2, {"Q1", "Q2", "Q3", "Q4"});
    pitched.pitchYMm = -1;
    // The same -1 is accepted with a single row, since there is no second row to space. Two
    // columns do need the horizontal pitch, which is why negativeX is refused.
    Edit flatNegativeY = array("g", 1, 2, {"Q1", "Q2"});
    flatNegativeY.pitchYMm = -1;
    Edit negativeX = array("g", 1, 2, {"Q1", "Q2"});
    negativeX.pitchXMm = -0.1;
    // Despite the name no pitch is set here; the row shows that an array may leave it at its
    // default.
    Edit zeroPitch = array("g", 2, 2, {"Q1", "Q2", "Q3", "Q4"});
    Edit middle = array("g", 1, 2, {"Q1", "Q2"});
    middle.region = "middle";
    Edit corner = array("g", 1, 2, {"Q1", "Q2"});
    corner.region = "bottom-right";
    // Carries an id that is free, so that the missing reason is what gets reported.
    Edit silentGuard = onNet("guard", "g", "SW", 0, 0.5);
    silentGuard.why = "";
    Edit noId = onNet("guard", "", "SW", 0, 0.5);

    // Ids are shared by all kinds: a guard cannot be called t1 because a keep-together has that
    // name. Empty array cells may repeat but parts may not, while keep_together counts two empty
    // names as the same part. The 46341 x 46341 grid has 2147488281 cells, more than a signed
    // 32-bit int holds. A keep-apart of 10 clashes with t1's 5 mm, but 4 leaves room from 4 to 5.
    // A wish for "any" edge goes along with a named one, in either order.
    const std::vector<Case> cases = {
        {edit("grow", "x", "y"), "unknown action \"grow\""},
        {edit("Clear"), "unknown action \"Clear\""},
        {edit("clear"), ""},
        {edit("remove"), "remove needs the id of the constraint to drop"},
        {edit("remove", "nope"), "no constraint here is called \"nope\""},
        {edit("remove", "e2"), ""},
        {critical(""), "critical_net needs a net"},
        {critical("CLK"), "CLK is already marked critical"},
        {critical("clk"), ""},
        {noId, "guard needs an id"},
        {onNet("guard", "t1", "SW", 0, 0.5), "\"t1\" is already taken"},
        {silentGuard, "guard" + reason},
        {array("g", 1, 1, {"Q1"}), "array needs rows and cols (at least two cells)"},
        {array("g", 0, 5, {}), "array needs rows and cols (at least two cells)"},
        {array("g", 2, -3, {}), "array needs rows and cols (at least two cells)"},
        {array("g", 2, 2, {"Q1", "Q2", "Q3"}),
         "array lists 3 member(s) for a 2 x 2 grid; give exactly rows x cols, row by row (\"\" for an empty cell)"},
        {array("g", 46341, 46341, {"Q1", "Q2"}),
         "array lists 2 member(s) for a 46341 x 46341 grid; give exactly rows x cols, row by row (\"\" for an empty "
         "cell)"},
        {array("g", 2, 2, {"Q1", "", "Q1", ""}), "array names Q1 twice"},
        {array("g", 2, 2, {"Q1", "", "", "Q2"}), ""},
        {array("g", 1, 3, {"Q1", "R2", "R1"}), "R1 is already in array \"a1\""},
        {pitched, "array pitch must be positive, in mm"},
        {negativeX, "array pitch must be positive, in mm"},
        {flatNegativeY, ""},
        {zeroPitch, ""},
        {middle, "region must be top, bottom, left, right, center, top-left, top-right, bottom-left, bottom-right or "
                 "empty — not \"middle\""},
        {corner, ""},
        {together("k", {"U1"}, 3), "keep_together needs at least two parts; one part is always near itself"},
        {together("k", {"U1", "C1", "U1"}, 3), "keep_together names the same part twice"},
        {together("k", {"", "C1", ""}, 3), "keep_together names the same part twice"},
        {together("k", {"U1", "C1"}, 0), "keep_together needs a distance — \"near\" is not something a placer can score"},
        {together("k", {"U1", "C1"}, 0.1), ""},
        {apart("p", "U1", "", 3), "keep_apart needs two parts"},
        {apart("p", "U1", "U1", 3), "keep_apart names U1 twice"},
        {apart("p", "U1", "U2", -1), "keep_apart needs a distance"},
        {apart("p", "U2", "U1", 10),
         "\"t1\" already requires U2 and U1 within 5.00 mm; this asks for at least 10.00 mm. Both cannot hold."},
        {apart("p", "U1", "U2", 4), ""},
        {onNet("layer_hint", "h", "", 0), "layer_hint needs a net"},
        {onNet("return_path", "r", "", 1), "return_path needs a net"},
        {onNet("layer_hint", "h", "CLK", 31), "CLK is already asked for on layer 0 by \"h1\""},
        {onNet("layer_hint", "h", "CLK", 0), ""},
        {onNet("return_path", "r", "CLK", 31), ""},
        {onNet("guard", "g", "", 0, 0.5), "guard needs a net"},
        {onNet("guard", "g", "SW", 0, 0),
         "guard needs a clearance — \"guarded\" is not something a router can score, and a constraint nothing can "
         "score is one nothing will ever honour"},
        {onNet("guard", "g", "SW", 0, 0.5), ""},
        {thermal("th", "", 2), "thermal needs a part"},
        {thermal("th", "U4", 0),
         "thermal needs a power figure — without one there is nothing to size the copper against"},
        {thermal("th", "U4", 0.2), ""},
        {edgeAt("e", "", "left"), "edge_at needs a part"},
        {edgeAt("e", "J1", "up"), "edge must be left, right, top, bottom or any — not \"up\""},
        {edgeAt("e", "U1", "left"), "U1 is already wanted at the right edge by \"e1\""},
        {edgeAt("e", "U1", "right"), ""},
        {edgeAt("e", "U1", "any"), ""},
        {edgeAt("e", "U3", "left"), ""},
    };
    // The action and id in the message tell which row failed, since the loop gives no other hint.
    for (const Case& c : cases) EXPECT_EQ(editProblem(in, c.e), c.problem) << c.e.action << " " << c.e.id;
}

TEST(PcbIntentEdit, GridCellsCountedInSixtyFourBits) {
    // 65536 x 65537 wraps to 65536 in 32 bits; the member count must not match it.
    Edit e = array("big", 65536, 65537, std::vector<std::string>(65536));
    // The members are all empty cells, which may repeat, so the count is the one thing that can
    // refuse this edit. With a wrapped product it would match and the grid would be accepted.
    EXPECT_EQ(editProblem(Intent{}, e), "array lists 65536 member(s) for a 65536 x 65537 grid; give exactly rows x "
                                        "cols, row by row (\"\" for an empty cell)");
}

// "wide" comes first and allows 10 mm between U1 and U3, so a search that stopped at the first
// shared group would miss "tight". U1 and U2 share just "wide", where a distance from 10 to 20 mm
// satisfies both.
TEST(PcbIntentEdit, KeepApartAgainstAnyTighterKeepTogether) {
    Intent in;
    Intent loose;
    ASSERT_EQ(apply(in, {together("wide", {"U1", "U2", "U3"}, 20), together("tight", {"U3", "U1"}, 5)}, loose, true), "");
    EXPECT_EQ(editProblem(loose, apart("p", "U1", "U3", 10)),
              "\"tight\" already requires U1 and U3 within 5.00 mm; this asks for at least 10.00 mm. Both cannot hold.");
    EXPECT_EQ(editProblem(loose, apart("p", "U1", "U2", 10)), "");
}

// Sends one edit of each adding kind through apply() and reads the fields back, so a value stored
// in the wrong field shows up. The numbers differ within a record for that reason, such as 1 and
// 2.5 for the two pitches.
TEST(PcbIntentEdit, AppliedRecordsTakeTheirFields) {
    Edit arr = array("a", 2, 1, {"R1", "R2"});
    arr.pitchXMm = 1;
    arr.pitchYMm = 2.5;
    arr.region = "top";
    arr.rotation = 90;
    // The order is who, what is cited, and whether it is vouched for. The latter two are read back
    // below, as they must travel with the record.
    arr.provenance = {"user", "DS-1", true};
    const std::vector<Edit> edits = {arr,
                                     together("t", {"U1", "C1"}, 3),
                                     apart("p", "U1", "L1", 7),
                                     onNet("layer_hint", "h", "CLK", 31),
                                     onNet("return_path", "r", "CLK", 1),
                                     onNet("guard", "g", "SW", 0, 0.4),
                                     thermal("th", "Q1", 1.5),
                                     edgeAt("e", "J1", "bottom"),
                                     critical("CLK")};
    Intent out;
    ASSERT_EQ(apply(Intent{}, edits, out, true), "");
    // The total counts critical nets along with the records: eight records and one net make nine.
    ASSERT_EQ(out.size(), 9u);
    const Array& a = out.arrays[0];
    EXPECT_EQ(a.id, "a");
    EXPECT_EQ(a.members, (std::vector<std::string>{"R1", "R2"}));
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.cols, 1);
    EXPECT_EQ(a.pitchXMm, 1);
    EXPECT_EQ(a.pitchYMm, 2.5);
    EXPECT_EQ(a.region, "top");
    EXPECT_EQ(a.rotation, 90);
    EXPECT_EQ(a.why, "grid");
    EXPECT_EQ(a.provenance.cites, "DS-1");
    EXPECT_TRUE(a.provenance.vouched);
    EXPECT_EQ(out.together[0].members, (std::vector<std::string>{"U1", "C1"}));
    EXPECT_EQ(out.together[0].withinMm, 3);
    EXPECT_EQ(out.apart[0].b, "L1");
    EXPECT_EQ(out.apart[0].minMm, 7);
    EXPECT_EQ(out.layerHints[0].layer, 31);
    EXPECT_EQ(out.returnPaths[0].layer, 1);
    EXPECT_EQ(out.returnPaths[0].net, "CLK");
    EXPECT_EQ(out.guards[0].minMm, 0.4);
    EXPECT_EQ(out.thermals[0].watts, 1.5);
    EXPECT_EQ(out.thermals[0].ref, "Q1");
    EXPECT_EQ(out.edges[0].edge, "bottom");
    EXPECT_EQ(out.edges[0].why, "reach");
    EXPECT_EQ(out.criticalNets, (std::vector<std::string>{"CLK"}));
}

// The first edit is fine and the second is not. If apply() wrote to the output as it went, the
// critical net SDA would be left behind in it.
TEST(PcbIntentEdit, RefusalLeavesOutputUntouched) {
    Intent out = base();
    const Intent before = out;
    Edit silentGuard = onNet("guard", "g", "SW", 0, 0.5);
    silentGuard.why = "";
    // Edits are numbered from 1 in the message, so the guard at index 1 is called edit 2, followed
    // by its action and the text from editProblem().
    EXPECT_EQ(apply(Intent{}, {critical("SDA"), silentGuard}, out, true),
              "edit 2 (guard): guard needs a reason — a constraint with none cannot be argued with, so it will outlive "
              "the part it was written for");
    // The two are compared through their descriptions, which covers what describe() prints.
    EXPECT_EQ(describe(out), describe(before));

    Intent copy;
    // With no edits the result is the input itself, handed over to an Intent that was empty.
    EXPECT_EQ(apply(before, {}, copy, true), "");
    EXPECT_EQ(describe(copy), describe(before));
}

// Each edit is checked against the result of those before it, not against the original input. The
// removal therefore frees t1 in time for the next edit, and the order of the two matters.
TEST(PcbIntentEdit, RemoveThenReuseTheId) {
    const Intent in = base();
    Intent out;
    EXPECT_EQ(apply(in, {edit("remove", "t1"), together("t1", {"U1", "C9"}, 2)}, out, true), "");
    ASSERT_EQ(out.together.size(), 1u);
    EXPECT_EQ(out.together[0].members, (std::vector<std::string>{"U1", "C9"}));
    // The earlier call left the input unchanged, so t1 is still taken there and the same edit
    // alone is refused.
    EXPECT_EQ(apply(in, {together("t1", {"U1", "C9"}, 2)}, out, true),
              "edit 1 (keep_together): \"t1\" is already taken");
}

TEST(PcbIntentEdit, RemoveAndClearWithoutChecks) {
    Intent in = base();
    Intent out;
    // Unchecked, an id may repeat across lists; remove takes every record of it and no
    // critical net.
    ASSERT_EQ(apply(in, {onNet("guard", "e1", "SW", 0, 0.5), edgeAt("e3", "J2", "top"), edit("remove", "e1")}, out, false),
              "");
    EXPECT_TRUE(out.guards.empty());
    ASSERT_EQ(out.edges.size(), 2u);
    EXPECT_EQ(out.edges[0].id, "e2");
    EXPECT_EQ(out.edges[1].id, "e3");
    EXPECT_EQ(out.criticalNets, (std::vector<std::string>{"CLK"}));

    // Unchecked, a repeated and even an empty net are stored as given, and an unknown action
    // changes nothing and raises no error. Callers that pass false must have validated the edits
    // themselves.
    ASSERT_EQ(apply(in, {critical("CLK"), critical(""), edit("bogus", "x", "y")}, out, false), "");
    EXPECT_EQ(out.criticalNets, (std::vector<std::string>{"CLK", "CLK", ""}));
    // The same duplicate is refused once checks are on.
    EXPECT_EQ(apply(in, {critical("CLK")}, out, true), "edit 1 (critical_net): CLK is already marked critical");

    // Clearing empties the critical nets too, unlike a removal by id, and the edits after it build
    // on the empty Intent. Just SDA is left, hence a size of 1.
    ASSERT_EQ(apply(in, {edit("clear"), critical("SDA")}, out, true), "");
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(out.criticalNets, (std::vector<std::string>{"SDA"}));
}
