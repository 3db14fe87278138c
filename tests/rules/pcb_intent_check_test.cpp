/*
 * Tests the two checks that judge constraints before a placer or router works on them. check()
 * looks for contradictions inside an Intent and takes a list of constraint ids whose findings are
 * to be left out. checkAgainst() compares the Intent with a Board and a board Definition: unknown
 * parts and nets, layers the stack lacks, distances the outline cannot hold, and parts already
 * pinned. Both return Findings in a fixed order, which the tests rely on when they index the
 * result.
 */
#include "rules/pcb_intent.h"

#include <gtest/gtest.h>

#include "board/pcb_metrics.h"

using namespace AIPcbIntent;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace {

// The first argument is who stated the constraint and the second what it cites; either may be
// empty. Together they decide which side of a conflict outranks the other.
Provenance by(std::string who, std::string cites = "") { return Provenance{std::move(who), std::move(cites), false}; }

// The two constraints cannot both hold: no distance is at most 5 and at least 8 mm. The pair is
// named in opposite order on purpose, since a match must not depend on which part comes first.
Intent togetherAndApart(Provenance together, Provenance apart) {
    Intent in;
    in.together.push_back({"close", {"U1", "U2"}, 5, "short loop", std::move(together)});
    in.apart.push_back({"far", "U2", "U1", 8, "noise", std::move(apart)});
    return in;
}

// Compares the five fields that make up a finding, so the wording shown to the user is pinned
// along with the level and code.
void expectFinding(const Finding& f, Severity level, const std::string& subject, const std::string& code,
                   const std::string& text, const std::string& fix) {
    EXPECT_EQ(f.level, level);
    EXPECT_EQ(f.subject, subject);
    EXPECT_EQ(f.code, code);
    EXPECT_EQ(f.text, text);
    EXPECT_EQ(f.fix, fix);
}

// A part with nothing but a reference is enough here, because these checks look parts up by name
// and do not measure them.
AIPcbMetrics::Part part(std::string ref) {
    AIPcbMetrics::Part p;
    p.ref = std::move(ref);
    return p;
}

} // namespace

// The finding is filed under the keep-apart's id, while the fix names whichever side is outranked.
// Here the user's word beats a rule, so "far" is the one to drop.
TEST(PcbIntentCheck, TogetherAgainstApart) {
    const std::string text = "\"far\" wants U2 and U1 at least 8.00 mm apart while \"close\" wants them within 5.00 mm — "
                             "a placer given both will search forever";
    std::vector<Finding> out = check(togetherAndApart(by("user"), by("rule")), {});
    ASSERT_EQ(out.size(), 1u);
    expectFinding(out[0], Severity::Blocker, "far", "intent: together vs apart", text,
                  "drop \"far\": \"close\" outranks it because you asked for it");

    // Nobody is named on either side, so the citation decides, and this time the keep-together has
    // to go.
    out = check(togetherAndApart(by(""), by("", "DS-2")), {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].fix, "drop \"close\": \"far\" outranks it because it cites DS-2");

    // Equal standing gives no winner. The fix then states both standings and leaves the choice to
    // a person.
    out = check(togetherAndApart(by(""), by("")), {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].fix, "neither outranks the other (nobody can check it against nobody can check it) — a person "
                          "has to choose");

    // Naming the finding's subject in the second argument silences it, although the conflict
    // itself is still there.
    EXPECT_TRUE(check(togetherAndApart(by("user"), by("rule")), {"far"}).empty());

    Intent loose = togetherAndApart(by(""), by(""));
    // With the limit raised to 10, a distance from 8 to 10 mm satisfies both constraints, so there
    // is no conflict.
    loose.together[0].withinMm = 10;
    EXPECT_TRUE(check(loose, {}).empty());

    // Every conflicting keep-together is reported.
    Intent twice = togetherAndApart(by(""), by("user"));
    // The conflicting pair sits among three members, behind U3, and must still be found. This
    // keep-together comes from the contract, which the user's keep-apart outranks.
    twice.together.push_back({"closer", {"U3", "U1", "U2"}, 2, "tight", by("contract")});
    out = check(twice, {});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].fix, "drop \"closer\": \"far\" outranks it because you asked for it");
}

// Hints for one net are compared with the first one given. hint-b and hint-c each differ from
// hint-a and are reported; they also differ from each other, but that adds no further finding.
// hint-d repeats layer 0 and agrees. For power, 25 W passes and 25.5 W is reported, so the limit
// itself is still accepted.
TEST(PcbIntentCheck, TwoLayersAndLargePower) {
    Intent in;
    in.layerHints.push_back({"hint-a", "CLK", 0, "", {}});
    in.layerHints.push_back({"hint-b", "CLK", 31, "", {}});
    in.layerHints.push_back({"hint-c", "CLK", 1, "", {}});
    in.layerHints.push_back({"hint-d", "CLK", 0, "", {}});
    in.thermals.push_back({"t25", "U1", 25, "", {}});
    in.thermals.push_back({"t25.5", "U2", 25.5, "", {}});
    std::vector<Finding> out = check(in, {});
    ASSERT_EQ(out.size(), 3u);
    expectFinding(out[0], Severity::Blocker, "hint-b", "intent: two layers for one net",
                  "CLK is asked onto two different layers, by \"hint-a\" and \"hint-b\"", "drop one");
    EXPECT_EQ(out[1].text, "CLK is asked onto two different layers, by \"hint-a\" and \"hint-c\"");
    expectFinding(out[2], Severity::Warning, "t25.5", "intent: large power",
                  "U2 is stated at 25.5 W, which needs more than copper pour — check the figure, and plan for a "
                  "heatsink or a thermal pad",
                  "");

    // Leaving out hint-b does not hide hint-c, since each finding is silenced by its own subject.
    out = check(in, {"hint-b", "t25.5"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].subject, "hint-c");
}

// Net names are drawn from links and zones, so SDA and GND are known. An unknown part is a Blocker
// and an unknown net a Warning.
TEST(PcbIntentCheckAgainst, PartsAndNets) {
    AIPcbMetrics::Board b;
    b.copperLayers = 2;
    b.parts = {part("U1"), part("C1"), part("J1")};
    AIPcbMetrics::Link link;
    link.net = "SDA";
    b.links = {link};
    AIPcbMetrics::Zone z;
    z.net = "GND";
    b.zones = {z};
    AIPcbMetrics::Board::Trace t;
    t.net = "CLK";
    b.traces = {t};

    Intent in;
    // Neither the missing members of this array nor the unknown critical net further down leads to
    // a finding.
    in.arrays.push_back({"grid", {"R9", "R8"}, 1, 2, 1, 1, "", 0, "", {}});
    // C7 is the one name reported here. The empty member is skipped and not treated as an unknown
    // part, as is the empty net of "blank" below.
    in.together.push_back({"dec", {"U1", "C7", "", "C1"}, 3, "", {}});
    in.apart.push_back({"sep", "U5", "U1", 3, "", {}});
    in.thermals.push_back({"hot", "Q1", 1, "", {}});
    in.edges.push_back({"usb", "J1", "left", "", {}});
    in.layerHints.push_back({"clk", "CLK", 0, "", {}});
    in.returnPaths.push_back({"ret", "SDA", 31, "", {}});
    in.guards.push_back({"gnd", "GND", 0.5, "", {}});
    in.guards.push_back({"blank", "", 0.5, "", {}});
    in.criticalNets = {"NOPE"};

    const std::vector<Finding> out = checkAgainst(in, b, AIBoardDefinition::Definition{});
    ASSERT_EQ(out.size(), 4u);
    expectFinding(out[0], Severity::Blocker, "dec", "intent: unknown part",
                  "\"dec\" names C7, which is not on this board", "check the reference, or drop the constraint");
    EXPECT_EQ(out[1].text, "\"sep\" names U5, which is not on this board");
    EXPECT_EQ(out[2].text, "\"hot\" names Q1, which is not on this board");
    // A net present only as tracks is not on the board for this check.
    expectFinding(out[3], Severity::Warning, "clk", "intent: unknown net",
                  "\"clk\" names net CLK, which this board does not have", "check the net name");
}

// Layer 0 is the front and 31 the back, with inner layers numbered from 1. Two copper layers
// therefore allow 0 and 31, one allows just 0, and four allow 0, 1, 2 and 31. Even at 40 layers,
// 32 and -1 are refused.
TEST(PcbIntentCheckAgainst, Layers) {
    Intent in;
    // The nets are left empty so that no unknown-net warning mixes with the layer findings.
    for (int layer : {0, 1, 2, 30, 31, 32, -1}) {
        in.layerHints.push_back({"h" + std::to_string(layer), "", layer, "", {}});
        in.returnPaths.push_back({"r" + std::to_string(layer), "", layer, "", {}});
    }
    // Reduces the findings to their subjects. The expected lists show the h entries ahead of the r
    // entries, although the loop above adds them in turn.
    auto subjects = [&in](int copper) {
        AIPcbMetrics::Board b;
        b.copperLayers = copper;
        std::vector<std::string> out;
        for (const Finding& f : checkAgainst(in, b, AIBoardDefinition::Definition{})) out.push_back(f.subject);
        return out;
    };
    EXPECT_EQ(subjects(2), (std::vector<std::string>{"h1", "h2", "h30", "h32", "h-1", "r1", "r2", "r30", "r32", "r-1"}));
    EXPECT_EQ(subjects(1), (std::vector<std::string>{"h1", "h2", "h30", "h31", "h32", "h-1", "r1", "r2", "r30", "r31",
                                                     "r32", "r-1"}));
    EXPECT_EQ(subjects(4), (std::vector<std::string>{"h30", "h32", "h-1", "r30", "r32", "r-1"}));
    EXPECT_EQ(subjects(40), (std::vector<std::string>{"h32", "h-1", "r32", "r-1"}));
    // A board that does not state its copper layers is not judged on them.
    EXPECT_TRUE(subjects(0).empty());
    EXPECT_TRUE(subjects(-1).empty());

    AIPcbMetrics::Board b;
    b.copperLayers = 2;
    const std::vector<Finding> out = checkAgainst(in, b, AIBoardDefinition::Definition{});
    expectFinding(out[0], Severity::Blocker, "h1", "intent: no such layer",
                  "\"h1\" asks for layer 1, but this board has 2 copper layer(s)",
                  "add layers to the stack, or pick one it has");
    // Index 5 is the first return path: on two layers, five hints (1, 2, 30, 32 and -1) are
    // refused before it.
    expectFinding(out[5], Severity::Blocker, "r1", "intent: no such plane",
                  "\"r1\" wants a reference plane on layer 1, which this 2-layer board does not have",
                  "add layers to the stack");
}

// The longest separation possible is the outline's diagonal, the root of 100 squared plus 50
// squared, or 111.80 mm. So 200 is refused while 100 passes, even though the board is just 50 mm
// high.
TEST(PcbIntentCheckAgainst, WiderThanTheBoardAndPinnedParts) {
    AIPcbMetrics::Board b;
    b.copperLayers = 2;
    b.parts = {part("U1"), part("U2"), part("J1")};
    Intent in;
    in.apart.push_back({"wide", "U1", "U2", 200, "", {}});
    in.apart.push_back({"fits", "U1", "U2", 100, "", {}});
    in.edges.push_back({"usb", "J1", "left", "", {}});

    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    // A part fixed by the definition cannot be moved by an edge constraint, so "usb" earns a
    // Warning that repeats the reason for the pin.
    AIBoardDefinition::FixedPart pinned;
    pinned.ref = "J1";
    pinned.why = "case opening";
    def.fixedParts = {pinned};

    std::vector<Finding> out = checkAgainst(in, b, def);
    ASSERT_EQ(out.size(), 2u);
    expectFinding(out[0], Severity::Blocker, "wide", "intent: wider than the board",
                  "\"wide\" wants 200.00 mm of separation on a board whose longest diagonal is 111.80 mm",
                  "reduce the distance, or use a bigger board");
    expectFinding(out[1], Severity::Warning, "usb", "intent: part already pinned",
                  "J1 is already pinned by the board definition (case opening), so \"usb\" cannot move it — drop it, "
                  "or unpin the part",
                  "remove \"usb\"");

    // The corner points stay in place, but without the flag they are not used, so the size check
    // falls away. The pin does not depend on the outline and is still reported.
    def.hasOutline = false;
    out = checkAgainst(in, b, def);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, "intent: part already pinned");
}
