/*
 * Spreads small BOMs over stacks of up to three boards and checks the loads, crossings, findings,
 * proposals and report text that result. The helpers build parts, nets and a stack; a test then
 * fills `assigned`, a map from part ref to level id. analyse judges the assignments it is given,
 * propose picks levels only for parts that have none, and describe turns an analysis into text.
 * Many texts are compared word for word, so they change together with the code under test.
 */
#include "board/bom_split.h"

#include "board/bom_split_detail.h"
#include "board_stack_test_util.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

using namespace AIBoardSplit;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using stacktest::codes;
using stacktest::level;
using stacktest::tower;
using stacktest::withCode;

namespace {

// The claim carries another ref than the part, so a result that read the claim's ref would say
// "stale U1" and fail. An area of 0 leaves footprintBound false, which makes the part unmeasured;
// a test that wants a known area of 0 sets the flag itself.
Part part(const std::string& ref, const std::string& block, double area) {
    Part p;
    p.ref = ref;
    p.block = block;
    p.claim.ref = "stale " + ref;
    p.claim.areaMm2 = area;
    p.claim.footprintBound = area > 0;
    return p;
}

Net net(const std::string& name, std::vector<std::string> refs, bool power = false) {
    return Net{name, std::move(refs), power};
}

// With packing 1 the demand is the bare area, so free room is a plain subtraction: 1000 - (600 +
// 300) = 100. The default options double the area, as the 300 mm2 asked for a 150 mm2 part shows.
AIBoardFit::Options packedAtOne() {
    AIBoardFit::Options o;
    o.packing = 1;
    return o;
}

// Levels whose boards offer the given usable areas (mm2); 0 gives a level without outline.
AIBoardStack::Stack withRooms(std::vector<double> areas) {
    std::vector<AIBoardStack::Level> levels;
    for (std::size_t i = 0; i < areas.size(); ++i) {
        AIBoardStack::Level l = level("L" + std::to_string(i + 1), i ? 10 : 0, 1.6);
        // One side is fixed at 20, so the other is area / 20: 1000 gives 50 x 20. For a level
        // given 0 the room counts as unknown, not as none.
        if (areas[i] > 0) l.board = stacktest::rect(areas[i] / 20, 20, 1.6);
        levels.push_back(l);
    }
    return tower(levels);
}

} // namespace

// Leading marks such as +, ~ and / are passed over, and case does not matter. A voltage needs a
// digit before its V: 5V and P5V0 pass, while V5, PV5 and the bare 3.3 do not.
TEST(BomSplit, LooksLikePower) {
    for (const char* yes : {"+3V3", "3.3V", "5V", "12V_IN", "P5V0", "V3V3", "agnd", "~GND", "VBUS_OTG", "V_REF",
                            "VINPUT", "/+5V", "vcc", "PWR_EN", "0V"})
        EXPECT_TRUE(looksLikePower(yes)) << yes;
    for (const char* no : {"PA0", "V5", "3.3", "SDA", "AVSS", "", "+", "~/", "P", "PV5", "VBA", "5"})
        EXPECT_FALSE(looksLikePower(no)) << no;
}

TEST(BomSplit, PinsGroupsAndLists) {
    EXPECT_EQ(refOfPin("U3:5"), "U3");
    EXPECT_EQ(refOfPin("U3"), "U3");
    EXPECT_EQ(refOfPin("U3:A:1"), "U3");

    // R1 has no block and joins no group. U2 adds nothing to mcu's 20 mm2 but counts as
    // unmeasured, because its area is 0 and its footprint is not bound.
    std::vector<Part> parts = {part("U1", "mcu", 20), part("R1", "", 2), part("C1", "power", 0),
                               part("U2", "mcu", 0), part("L1", "power", 12)};
    parts[2].claim.footprintBound = true;  // known, and 0
    const auto groups = groupsOf(parts);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].name, "mcu");
    EXPECT_EQ(groups[0].refs, (std::vector<std::string>{"U1", "U2"}));
    EXPECT_DOUBLE_EQ(groups[0].areaMm2, 20);
    EXPECT_EQ(groups[0].unmeasured, 1);
    EXPECT_EQ(groups[1].name, "power");
    EXPECT_DOUBLE_EQ(groups[1].areaMm2, 12);
    EXPECT_EQ(groups[1].unmeasured, 0);

    const std::vector<std::string> four = {"a", "b", "c", "d"};
    // The limit is how many names are written out, and the tail counts the rest: 4 - 2 = 2. A
    // limit of 0 still writes the separator before the tail.
    EXPECT_EQ(detail::list(four, 2), "a, b, … (2 more)");
    EXPECT_EQ(detail::list(four, 4), "a, b, c, d");
    EXPECT_EQ(detail::list(four, 0), ", … (4 more)");
    EXPECT_EQ(detail::list({}, 3), "");
    EXPECT_EQ(detail::mm(99.5), "100");
    EXPECT_EQ(detail::mm(-0.3), "-0");
    EXPECT_EQ(detail::mm(std::numeric_limits<double>::quiet_NaN()), "?");
}

TEST(BomSplit, OneLevelAndNotStarted) {
    const std::vector<Part> parts = {part("U1", "a", 10), part("R1", "", 1)};
    const std::vector<Net> nets = {net("N1", {"U1", "R1"})};
    EXPECT_TRUE(analyse(AIBoardStack::Stack{}, parts, nets, {}).loads.empty());

    // With a single level the parts need no assignment: they count as being on it, so the split is
    // started and N1 has nothing to cross.
    const Analysis one = analyse(withRooms({1000}), parts, nets, {});
    EXPECT_TRUE(one.started);
    EXPECT_TRUE(one.unplaced.empty());
    EXPECT_TRUE(one.crossings.empty());
    EXPECT_TRUE(one.findings.empty());
    ASSERT_NE(one.level("L1"), nullptr);
    EXPECT_EQ(one.level("L1")->refs.size(), 2u);
    EXPECT_EQ(one.level("l1"), nullptr);

    // From two levels on, parts are placed only through `assigned`. While none is, a single note
    // replaces the finding that would list the whole BOM as unplaced.
    const Analysis two = analyse(withRooms({1000, 1000}), parts, nets, {});
    EXPECT_FALSE(two.started);
    EXPECT_EQ(two.unplaced.size(), 2u);
    EXPECT_EQ(codes(two.findings), std::vector<std::string>{"split: not started"});
    EXPECT_EQ(two.findings[0].level, Severity::Note);
    EXPECT_EQ(two.findings[0].text, "no part of the BOM is on any board of the stack yet");
    EXPECT_TRUE(analyse(withRooms({1000, 1000}), {}, nets, {}).findings.empty());
}

// A net is followed from each level it touches to the next higher one it touches, and each step is
// one crossing. ALL touches levels 0, 1 and 2 and gives 0-1 and 1-2, not 0-2; SKIP touches 0 and 2
// and gives 0-2 with one board between. The second A in ALL adds nothing, and X9, which has no
// level, is ignored.
TEST(BomSplit, Crossings) {
    auto s = withRooms({0, 0, 0});
    s.assigned = {{"A", "L1"}, {"B", "L2"}, {"C", "L3"}, {"D", "L1"}, {"E", "L3"}};
    // Joins only the outer boards: 0-2 becomes declared, while 0-1 and 1-2 stay without a
    // connector and give the two findings below.
    s.mates.push_back({"L1:J1", "L3:J2", 0, ""});
    const std::vector<Part> parts = {part("A", "", 0), part("B", "", 0), part("C", "", 0), part("D", "", 0),
                                     part("E", "", 0)};
    const std::vector<Net> nets = {net("SKIP", {"D", "E", "X9"}), net("ALL", {"A", "B", "C", "A"}),
                                   net("GND", {"A", "B"}, true)};
    const Analysis a = analyse(s, parts, nets, {});
    // Crossings come sorted by lower, then upper level, not in net order: SKIP is the first net,
    // yet its crossing is the second.
    ASSERT_EQ(a.crossings.size(), 3u);
    EXPECT_EQ(a.crossings[0].lower, 0);
    EXPECT_EQ(a.crossings[0].upper, 1);
    EXPECT_EQ(a.crossings[0].signals, std::vector<std::string>{"ALL"});
    EXPECT_EQ(a.crossings[0].power, std::vector<std::string>{"GND"});
    EXPECT_FALSE(a.crossings[0].declared);
    EXPECT_EQ(a.crossings[1].lower, 0);
    EXPECT_EQ(a.crossings[1].upper, 2);
    EXPECT_EQ(a.crossings[1].between, 1);
    EXPECT_TRUE(a.crossings[1].declared);
    EXPECT_EQ(a.crossings[2].lower, 1);
    EXPECT_EQ(a.crossings[2].upper, 2);

    const auto past = withCode(a.findings, "split: crossing past a board");
    ASSERT_EQ(past.size(), 1u);  // declared or not
    EXPECT_EQ(past[0].subject, "L3");
    EXPECT_EQ(past[0].text, "1 net(s) (0 power, 1 signal) join L1 and L3 with 1 board(s) in between that none of their "
                            "parts is on — they must pass THROUGH those boards");
    EXPECT_EQ(past[0].fix, "a pass-through (stacking) header, a cutout, or move the parts onto neighbouring boards");
    const auto open = withCode(a.findings, "split: crossing with no connector");
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0].subject, "L2");
    EXPECT_EQ(open[0].text, "2 net(s) (1 power, 1 signal) cross between L1 and L2, and no connector pair joins the two "
                            "boards");
    EXPECT_EQ(open[0].fix, "declare the pair (mate) — a header or board-to-board connector with at least 2 pins, more "
                           "for the power nets' current");
}

TEST(BomSplit, TwoSignalsAndAGroundNeedThreePins) {
    auto s = withRooms({0, 0});
    s.assigned = {{"A", "L1"}, {"B", "L2"}};
    const Analysis a = analyse(s, {part("A", "", 0), part("B", "", 0)},
                               {net("SDA", {"A", "B"}), net("SCL", {"A", "B"}), net("GND", {"A", "B"}, true)}, {});
    ASSERT_EQ(a.findings.size(), 1u);
    EXPECT_EQ(a.findings[0].text.substr(0, 29), "3 net(s) (1 power, 2 signal) ");
    EXPECT_NE(a.findings[0].fix.find("at least 3 pins"), std::string::npos);

    s.mates.push_back({"L2:J1", "L1:J1", 0, ""});  // either way round declares the pair
    EXPECT_TRUE(analyse(s, {part("A", "", 0), part("B", "", 0)}, {net("SDA", {"A", "B"})}, {}).findings.empty());
}

TEST(BomSplit, PlacementFindings) {
    auto s = withRooms({100, 0});
    std::vector<Part> parts = {part("U1", "", 150), part("U2", "", 10)};
    // Fourteen loose parts exceed the 12 names a finding writes out, so its text ends with 14 - 12
    // = 2 more.
    for (int k = 0; k < 14; ++k) parts.push_back(part("R" + std::to_string(k + 1), "", 1));
    s.assigned = {{"U1", "L1"}, {"U2", "L2"}, {"GONE", "L2"}};
    const Analysis a = analyse(s, parts, {}, {});
    EXPECT_EQ(codes(a.findings),
              (std::vector<std::string>{"split: board over its room", "split: parts on no board", "split: stale"}));
    EXPECT_EQ(a.findings[0].subject, "L1");
    EXPECT_EQ(a.findings[0].text, "L1 cannot hold its share: 1 part(s) need about 300 mm2 and it has 100");
    EXPECT_EQ(a.findings[0].fix, "move a block to another board, or make this one larger");
    EXPECT_EQ(a.findings[1].text, "14 part(s) are on no board yet, so no board counts them: R1, R2, R3, R4, R5, R6, R7, "
                                  "R8, R9, R10, R11, R12, … (2 more)");
    EXPECT_EQ(a.findings[1].fix, "put them on a board — whole blocks at a time");
    EXPECT_EQ(a.findings[2].text, "1 part(s) put on a board are no longer in the BOM: GONE");
    EXPECT_EQ(a.stale, std::vector<std::string>{"GONE"});
    EXPECT_EQ(a.loads[0].fit.verdict, AIBoardFit::WILL_NOT_FIT);
    EXPECT_EQ(a.loads[1].fit.verdict, AIBoardFit::UNKNOWN);  // no outline: reported in its fit only

    const auto on = partsOn(s, 0, parts);
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].ref, "U1");
}

TEST(BomSplit, PartsPutAgainstThePinsAndPairs) {
    auto s = withRooms({0, 0});
    s.levels[0].board.fixedParts.push_back(stacktest::pin("J5", 1, 1, "the case's USB window"));
    // The pair puts J3 on L1 and J1 on L2. J3 is assigned to match, so only J1 is reported;
    // neither needs to be among the parts passed in for this check.
    s.mates.push_back({"L1:J3", "L2:J1", 0, ""});
    s.assigned = {{"J5", "L2"}, {"J1", "L1"}, {"J3", "L1"}};
    const Analysis a = analyse(s, {part("J5", "", 0)}, {}, {});
    const auto pinned = withCode(a.findings, "split: pinned on another board");
    ASSERT_EQ(pinned.size(), 1u);
    EXPECT_EQ(pinned[0].level, Severity::Blocker);
    EXPECT_EQ(pinned[0].subject, "J5");
    EXPECT_EQ(pinned[0].text, "J5 is put on L2 but pinned on L1's board (the case's USB window)");
    EXPECT_EQ(pinned[0].fix, "put it on L1, or unpin it there");
    const auto half = withCode(a.findings, "split: connector half elsewhere");
    ASSERT_EQ(half.size(), 1u);
    EXPECT_EQ(half[0].subject, "J1");
    EXPECT_EQ(half[0].text, "J1 is one half of the connector pair L1:J3 / L2:J1, which puts it on L2, but it is put on L1");
    EXPECT_EQ(half[0].fix, "put J1 on L2, or re-declare the pair");
}

// A block moves as a whole: its demand is summed before a level is chosen, so radio needs 900,
// which L1 can hold and L2's 800 cannot.
TEST(BomSplit, ProposalRoomAndReasons) {
    const auto opts = packedAtOne();
    const std::vector<Part> block = {part("U1", "radio", 600), part("U2", "radio", 300)};
    Proposal p = propose(withRooms({1000, 800}), block, {}, opts);
    EXPECT_EQ(p.assignments, (std::map<std::string, std::string>{{"U1", "L1"}, {"U2", "L1"}}));
    EXPECT_EQ(p.reasons, std::vector<std::string>{
                             "radio (2 part(s)) -> L1: no part placed yet shares its signals; L1 keeps 100 mm2 free"});

    // 1200 is more than either board has. The block still gets a level, the one with the most
    // room, and the reason says that it does not fit.
    const std::vector<Part> big = {part("U1", "radio", 1200)};
    p = propose(withRooms({1000, 800}), big, {}, opts);
    EXPECT_EQ(p.reasons, std::vector<std::string>{"radio (1 part(s)) -> L1: no part placed yet shares its signals; it "
                                                  "fits on no board — L1 has the most room left"});

    // Fitting nowhere, the most room wins over fewer crossings, so the reason holds.
    auto s = withRooms({1000, 800});
    s.assigned = {{"P", "L2"}};
    p = propose(s, {part("U1", "radio", 1200), part("P", "", 0)}, {net("SPI", {"U1", "P"})}, opts);
    EXPECT_EQ(p.reasons, std::vector<std::string>{"radio (1 part(s)) -> L1: no part placed yet shares its signals; it "
                                                  "fits on no board — L1 has the most room left; 1 of its signals "
                                                  "will cross to other boards"});

    // Fitting, fewer crossings win over more room.
    p = propose(s, {part("U1", "radio", 100), part("P", "", 0)}, {net("SPI", {"U1", "P"})}, opts);
    // L1 would keep 900 free against 800 - 100 = 700 on L2, but on L2 the SPI net stays on one
    // board.
    EXPECT_EQ(p.reasons, std::vector<std::string>{"radio (1 part(s)) -> L2: 1 of its signals go to parts already on "
                                                  "L2; L2 keeps 700 mm2 free"});
}

TEST(BomSplit, ProposalFollowsPlacedParts) {
    auto s = withRooms({1000, 100});
    s.assigned = {{"A", "L2"}, {"B", "L2"}, {"C", "L1"}};
    const std::vector<Part> parts = {part("A", "mcu", 10), part("B", "mcu", 10), part("C", "mcu", 10),
                                     part("D", "mcu", 900), part("E", "io", 5), part("F", "io", 5)};
    auto t = s;
    t.assigned["E"] = "L1";
    t.assigned["F"] = "L2";
    // A block already begun goes where more of its parts are, before room is considered: L2 has A
    // and B, L1 only C, so D goes to L2 although 900 mm2 cannot fit in 100. Parts that already
    // have a level are left out of the assignments.
    const Proposal p = propose(t, parts, {}, packedAtOne());
    EXPECT_EQ(p.assignments, (std::map<std::string, std::string>{{"D", "L2"}}));
    EXPECT_EQ(p.reasons, std::vector<std::string>{"mcu (1 part(s)) -> L2: joins 2 of its parts already on L2"});

    s.assigned = {{"A", "L2"}, {"C", "L1"}, {"B", "L1"}, {"D", "L2"}, {"E", "L2"}};
    const Proposal q = propose(s, parts, {}, packedAtOne());
    EXPECT_EQ(q.assignments, (std::map<std::string, std::string>{{"F", "L2"}}));

    // With every part placed there is nothing to propose, so blocks spread over both levels stay
    // as they are.
    s.assigned = {{"A", "L1"}, {"B", "L2"}, {"C", "L1"}, {"D", "L2"}, {"E", "L1"}, {"F", "L2"}};
    EXPECT_TRUE(propose(s, parts, {}, packedAtOne()).reasons.empty());
    EXPECT_TRUE(propose(withRooms({1000}), parts, {}, packedAtOne()).assignments.empty());

    // One on each of two levels: the lower one.
    s.assigned = {{"E", "L2"}, {"A", "L1"}};
    const Proposal r = propose(s, {part("E", "io", 5), part("F", "io", 5), part("A", "io", 5)}, {}, packedAtOne());
    EXPECT_EQ(r.assignments.at("F"), "L1");
}

TEST(BomSplit, ProposalOrder) {
    const auto opts = packedAtOne();
    // Equal demands keep block order, then single parts in BOM order.
    const std::vector<Part> parts = {part("R7", "", 50), part("U1", "b", 50), part("U2", "a", 50),
                                     part("R8", "", 50)};
    Proposal p = propose(withRooms({5000, 5000}), parts, {}, opts);
    ASSERT_EQ(p.reasons.size(), 4u);
    EXPECT_EQ(p.reasons[0].substr(0, 18), "b (1 part(s)) -> L");
    EXPECT_EQ(p.reasons[1].substr(0, 18), "a (1 part(s)) -> L");
    // By now b and a have taken 50 on one level each, so both levels keep 4950 and the tie goes to
    // the lower one.
    EXPECT_EQ(p.reasons[2].substr(0, 25), "R7 (1 part(s)) -> L1: no ");
    EXPECT_EQ(p.reasons[3].substr(0, 19), "R8 (1 part(s)) -> L");

    // A level without an outline beats known room when both fit and cross alike.
    p = propose(withRooms({5000, 0}), {part("U1", "radio", 50)}, {}, opts);
    EXPECT_EQ(p.reasons, std::vector<std::string>{"radio (1 part(s)) -> L2: no part placed yet shares its signals"});

    // The largest demand goes first and takes the room.
    p = propose(withRooms({1000, 900}), {part("S", "small", 200), part("B", "big", 900)}, {}, opts);
    EXPECT_EQ(p.assignments, (std::map<std::string, std::string>{{"B", "L1"}, {"S", "L2"}}));
    EXPECT_EQ(p.reasons[1], "small (1 part(s)) -> L2: no part placed yet shares its signals; L2 keeps 700 mm2 free");
}

TEST(BomSplit, Report) {
    const std::vector<Part> parts = {part("U1", "mcu", 100), part("R1", "", 10), part("C1", "analog", 10),
                                     part("U9", "", 0), part("U8", "", 0)};
    EXPECT_EQ(describe(withRooms({1000}), analyse(withRooms({1000}), parts, {}, {}), parts),
              "BOM SPLIT: one board — the whole BOM (5 part(s)) is on it.\n");

    // U1, R1 and C1 add up to 120 mm2, which the default packing doubles to 240, or 24% of 1000.
    auto s = withRooms({1000, 0, 0});
    s.levels[0].name = "main";
    s.assigned = {{"U1", "L1"}, {"R1", "L1"}, {"C1", "L1"}, {"U8", "L3"}};
    s.mates.push_back({"L1:J1", "L3:J1", 0, ""});
    const std::vector<Net> nets = {net("+5V", {"U1", "U8"}, true), net("GND", {"U1", "U8"}, true)};
    const Analysis a = analyse(s, parts, nets, {});
    // Blocks are counted in name order, with the parts without a block first. Only L1 shows room
    // figures: L2 is empty, and L3 has no outline and holds one unmeasured part.
    EXPECT_EQ(describe(s, a, parts),
              "BOM SPLIT (5 part(s)):\n"
              "L1 \"main\": 3 part(s), need about 240 of 1000 mm2 (24%) — UNKNOWN | (no block) 1, analog 1, mcu 1\n"
              "L2 \"\": 0 part(s)\n"
              "L3 \"\": 1 part(s) | (no block) 1\n"
              "on no board: 1 — U9\n"
              "L1 <-> L3: 2 net(s) — power +5V, GND — a connector pair joins them — passes through 1 board(s)\n");

    s.mates.clear();
    s.assigned["U9"] = "L2";
    const Analysis b = analyse(s, parts, {net("SDA", {"U9", "U8"}), net("GND", {"U9", "U8"}, true)}, {});
    const std::string text = describe(s, b, parts);
    // Power nets are written before signals even though SDA comes first in the input.
    EXPECT_NE(text.find("L2 <-> L3: 2 net(s) — power GND; signals SDA — NO connector pair declared\n"), std::string::npos)
        << text;
    const Analysis c = analyse(s, parts, {net("SDA", {"U9", "U8"})}, {});
    EXPECT_NE(describe(s, c, parts).find("L2 <-> L3: 1 net(s) — signals SDA — NO connector pair declared\n"),
              std::string::npos);
}

TEST(BomSplit, AreasThatAreNotNumbersAndTheLocale) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto s = withRooms({1000, 800});
    std::vector<Part> parts = {part("U1", "radio", 100), part("U2", "radio", 50)};
    // With the footprint bound, this NaN poses as a measured area. It has to be left out of the
    // sums, since adding one NaN makes the whole total NaN.
    parts[0].claim.areaMm2 = nan;
    parts[0].claim.footprintBound = true;
    AIBoardFit::Options opts;
    opts.packing = 1.5;
    const Proposal p = propose(s, parts, {}, opts);
    ASSERT_EQ(p.reasons.size(), 1u);
    // Only U2's area counts: 50 x 1.5 = 75, and 1000 - 75 = 925. U1 still counts as one of the two
    // parts.
    EXPECT_EQ(p.reasons[0], "radio (2 part(s)) -> L1: no part placed yet shares its signals; L1 keeps 925 mm2 free");

    s.assigned = {{"U2", "L1"}};
    // Builds the texts anew on each call, so the two results can differ only through the locale.
    // U3 brings a fraction into the demand: 33.3 x 1.5 = 49.95.
    const auto texts = [&] {
        std::string t = describe(s, analyse(s, parts, {}, opts), parts);
        for (const std::string& r : propose(s, {part("U3", "", 33.3)}, {}, opts).reasons) t += r;
        return t;
    };
    const std::string before = texts();
    // German number formatting uses a decimal comma, which must not reach the texts. The locale
    // holds for the whole process, so it goes back to C before the comparison; later tests would
    // otherwise inherit it.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string after = texts();
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(after, before);
    EXPECT_EQ(before.find("nan"), std::string::npos) << before;
}
