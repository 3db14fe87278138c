// Laying arrays as grids: the notes of arrays that cannot be laid, kept grids, stated and
// least pitch, regions, two rule grids together, parts lifted out of the way and the side
// every cell is judged on.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "place/place_fixture.h"
#include "place/anneal/planner_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"

using namespace AIPcbPlacer;
using namespace AIPcbPlacer::detail;
using AIPcbMetrics::Part;

namespace {

const AIPcbRules::Rules kRules{};
const Progress kNoProgress{};

struct Scene {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition def;
    AIPcbIntent::Intent intent;
    PlanOptions options;
};

PlanOptions plain() {
    PlanOptions o;
    o.auto_arrays = false;
    o.arrays_first = 1;
    return o;
}

// An array of rows x cols square parts of `size` mm, all off the board, added to the setup.
AIPcbIntent::Array addArray(Scene& s, const std::string& id, int rows, int cols, double size, double pitch,
                            const std::string& by = "user") {
    AIPcbIntent::Array a;
    a.id = id;
    a.rows = rows;
    a.cols = cols;
    a.pitchXMm = a.pitchYMm = pitch;
    a.provenance.by = by;
    for (int k = 0; k < rows * cols; ++k) {
        const std::string ref = id + "_" + std::to_string(k + 1);
        s.board.parts.push_back(BvTest::part(ref, 5.0 * k, 200, -size / 2, -size / 2, size / 2, size / 2));
        a.members.push_back(ref);
    }
    s.intent.arrays.push_back(a);
    return a;
}

int indexOf(const Planner& p, const std::string& ref) {
    for (size_t i = 0; i < p.board.parts.size(); ++i)
        if (p.board.parts[i].ref == ref) return static_cast<int>(i);
    return -1;
}

// The work list of every part not laid.
std::vector<int> workList(const Planner& p) {
    std::vector<int> list;
    for (size_t i = 0; i < p.board.parts.size(); ++i)
        if (!p.laid[i] && !p.pinned[i]) list.push_back(static_cast<int>(i));
    return list;
}

bool hasNote(const Planner& p, const std::string& text) {
    return std::find(p.notes.begin(), p.notes.end(), text) != p.notes.end();
}

} // namespace

TEST(PlannerArrays, NotesOfArraysNotLaidAndKeptGrids) {
    Scene s;
    s.def = placefix::outline(0, 0, 60, 40);
    s.options = plain();
    AIPcbIntent::Array lone = addArray(s, "A1", 1, 2, 2, 3);
    lone.members[1] = "NOWHERE";
    s.intent.arrays[0] = lone;
    addArray(s, "A2", 1, 3, 2, 3);
    addArray(s, "A3", 1, 3, 2, 3);
    s.options.hold = {"A2_2"};
    Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
    p.keptGrids.insert("A3");
    std::vector<int> list = workList(p);
    const std::vector<int> before = list;
    p.placeArrays(list);
    // The larger array (by pitch and count) comes first.
    EXPECT_EQ(p.notes, (std::vector<std::string>{"A2: a member is pinned by the enclosure; the grid was not laid",
                                                 "A1: fewer than two of its parts are on this board"}));
    EXPECT_EQ(list, before);
    for (size_t i = 0; i < p.board.parts.size(); ++i) EXPECT_EQ(p.board.parts[i].y, 200) << p.board.parts[i].ref;
    EXPECT_EQ(p.placedFromScratch, 0);
}

TEST(PlannerArrays, StatedPitchRaisedToThePartsAndTheirReasons) {
    // 4 x 4 stated at 2 mm of 3 mm parts: laid at 3 mm, stated mode, no least-pitch note.
    Scene s;
    s.def = placefix::outline(0, 0, 60, 40);
    s.options = plain();
    addArray(s, "K", 4, 4, 3, 2);
    Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
    std::vector<int> list = workList(p);
    p.placeArrays(list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(p.placedFromScratch, 16);
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_EQ(p.notes[0].rfind("K: 16 part(s) laid as a 4 x 4 grid at 3.0 x 3.0 mm, first cell at (", 0), 0u)
        << p.notes[0];
    const Part& a = p.board.parts[0];
    const Part& b = p.board.parts[1];
    const Part& e = p.board.parts[4];
    EXPECT_DOUBLE_EQ(b.x - a.x, 3);
    EXPECT_DOUBLE_EQ(e.y - a.y, 3);
    EXPECT_DOUBLE_EQ(e.x, a.x);
    EXPECT_EQ(p.reasons[5], "K, row 2 column 2");
    EXPECT_TRUE(p.gridMember[5] && p.kept[5] && p.laid[5]);
    // Centred: the middle of the grid at the middle of the room, within one lattice step.
    EXPECT_NEAR(a.x + 4.5, 30, 0.5);
    EXPECT_NEAR(a.y + 4.5, 20, 0.5);
}

TEST(PlannerArrays, RegionsPickTheFirstCandidate) {
    // A pinned block in the top-left corner: "top-left" hugs the left side and slides down,
    // "left-top" hugs the top and slides right; "bottom-right" starts at the far corner.
    struct Case {
        const char* region;
        bool left, top;
    };
    for (const Case& c : {Case{"top-left", true, false}, Case{"left-top", false, true}, Case{"bottom-right", false, false}}) {
        Scene s;
        s.def = placefix::outline(0, 0, 60, 40);
        s.options = plain();
        AIPcbIntent::Array a = addArray(s, "G", 2, 2, 2, 3);
        a.region = c.region;
        s.intent.arrays[0] = a;
        s.board.parts.push_back(BvTest::part("BLOCK", 6, 6, -6, -6, 6, 6));
        s.options.hold = {"BLOCK"};
        Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
        p.laid[static_cast<size_t>(indexOf(p, "BLOCK"))] = 1;
        std::vector<int> list = workList(p);
        p.placeArrays(list);
        ASSERT_TRUE(list.empty()) << c.region;
        const Part& first = p.board.parts[0];
        const Part& last = p.board.parts[3];
        EXPECT_EQ(first.minX < 5, c.left) << c.region << " " << first.minX;
        EXPECT_EQ(first.minY < 5, c.top) << c.region << " " << first.minY;
        if (std::string(c.region) == "bottom-right") {
            EXPECT_GT(last.maxX, 58);
            EXPECT_GT(last.maxY, 38);
        }
        EXPECT_NE(p.notes[0].find(", " + std::string(c.region) + ", first cell at ("), std::string::npos) << p.notes[0];
    }
}

TEST(PlannerArrays, TwoRuleGridsSideBySideAlongTheTop) {
    Scene s;
    s.def = placefix::outline(0, 0, 100, 40);
    s.options = plain();
    addArray(s, "SW", 2, 4, 3, 5, "rule");
    addArray(s, "LED", 2, 3, 2, 4, "rule");
    Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
    std::vector<int> list = workList(p);
    p.placeArrays(list);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(p.notes.size(), 3u);
    EXPECT_EQ(p.notes[0], "SW and LED laid together in a row along the top edge, tops aligned");
    EXPECT_EQ(p.notes[1], "SW: 8 part(s) laid as a 2 x 4 grid at 5.0 x 5.0 mm");
    EXPECT_EQ(p.notes[2], "LED: 6 part(s) laid as a 2 x 3 grid at 4.0 x 4.0 mm");
    // The LED grid starts right of the switch grid, the spacing max(3 x 0.4, 1.5) apart.
    double swRight = -1e9, ledLeft = 1e9, top = 1e9;
    for (const Part& q : p.board.parts) {
        if (q.ref.rfind("SW", 0) == 0) swRight = std::max(swRight, q.maxX);
        if (q.ref.rfind("LED", 0) == 0) ledLeft = std::min(ledLeft, q.minX);
        top = std::min(top, q.minY);
    }
    EXPECT_NEAR(ledLeft - swRight, 1.5, 1e-9);
    EXPECT_LT(top, 2);
}

TEST(PlannerArrays, PartsInTheWayAreLiftedAndJoinTheWorkList) {
    // The 4 x 4 grid at 4 mm fits the 20 x 20 room only round its middle, where R1 stands;
    // R2 in a corner clear of the grid stands again.
    Scene s;
    s.def = placefix::outline(0, 0, 20, 20);
    s.options = plain();
    addArray(s, "M", 4, 4, 3, 4);
    s.board.parts.push_back(BvTest::part("R1", 10, 10, -1, -1, 1, 1));
    s.board.parts.push_back(BvTest::part("R2", 19, 1, -0.5, -0.5, 0.5, 0.5));
    Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
    const int r1 = indexOf(p, "R1"), r2 = indexOf(p, "R2");
    p.laid[static_cast<size_t>(r1)] = p.laid[static_cast<size_t>(r2)] = 1;
    std::vector<int> list = workList(p);
    p.placeArrays(list);
    EXPECT_EQ(list, std::vector<int>{r1});
    EXPECT_FALSE(p.laid[static_cast<size_t>(r1)]);
    EXPECT_TRUE(p.laid[static_cast<size_t>(r2)]);
    EXPECT_TRUE(hasNote(p, "M: 1 part(s) stood where the grid goes; they gave way and were placed again"));
    EXPECT_EQ(p.placedFromScratch, 16);
}

TEST(PlannerArrays, NoRoomLeavesThePartsToTheSeed) {
    Scene s;
    s.def = placefix::outline(0, 0, 12, 12);
    s.options = plain();
    addArray(s, "BIG", 3, 3, 5, 6);
    Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
    std::vector<int> list = workList(p);
    const std::vector<int> before = list;
    p.placeArrays(list);
    EXPECT_EQ(list, before);
    EXPECT_EQ(p.notes, (std::vector<std::string>{
                           "BIG: no place on the board takes the whole 3 x 3 grid at 6.0 x 6.0 mm (either way round) "
                           "beside what is already there; its parts were placed one by one"}));
    for (size_t i = 0; i < p.board.parts.size(); ++i) EXPECT_FALSE(p.gridMember[i]);
}

TEST(PlannerArrays, LeastPitchWhenTheStatedOneFindsNoRoom) {
    // 1 x 5 of 3 mm parts stated at 5 mm needs 23 mm; the 20 mm room takes them at 3.4 mm.
    Scene s;
    s.def = placefix::outline(0, 0, 20, 10);
    s.options = plain();
    addArray(s, "ROW", 1, 5, 3, 5);
    Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
    std::vector<int> list = workList(p);
    p.placeArrays(list);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(p.notes.size(), 2u);
    EXPECT_EQ(p.notes[0].rfind("ROW: 5 part(s) laid as a 1 x 5 grid at 3.4 x 3.4 mm", 0), 0u) << p.notes[0];
    EXPECT_EQ(p.notes[1], "ROW: the stated pitch found no room; laid at the least pitch its parts' courtyards allow");
}

TEST(PlannerArrays, EveryCellOnTheArraysSide) {
    // A member on the bottom comes up to the array's top side; a member on top of an array
    // laid on the bottom stays on top when the options keep parts face up.
    for (const bool arrayOnTop : {true, false}) {
        Scene s;
        s.def = placefix::outline(0, 0, 60, 40);
        s.options = plain();
        addArray(s, "S", 1, 3, 2, 3);
        s.board.parts[arrayOnTop ? 1 : 0].layer = 31;
        if (!arrayOnTop) s.board.parts[2].layer = 31;
        Planner p(s.board, s.def, s.intent, kRules, {}, s.options, kNoProgress);
        std::vector<int> list = workList(p);
        p.placeArrays(list);
        EXPECT_TRUE(list.empty());
        if (arrayOnTop) {
            for (const Part& q : p.board.parts) EXPECT_EQ(q.layer, 0) << q.ref;
        } else {
            EXPECT_EQ(p.board.parts[0].layer, 31);
            EXPECT_EQ(p.board.parts[1].layer, 0);
            EXPECT_EQ(p.board.parts[2].layer, 31);
        }
    }
}
