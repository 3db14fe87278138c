#include "board/assembly.h"

#include "assembly_test_util.h"
#include "board/assembly_detail.h"
#include "board/geom_basic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace asmtest;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Pt;
using AIBoardDefinition::Severity;
using detail::Placement;
using ::testing::HasSubstr;

namespace {

Pt turned(Pt p, double degrees) {
    const double t = AIGeom::radians(degrees);
    return {p.x * std::cos(t) - p.y * std::sin(t), p.x * std::sin(t) + p.y * std::cos(t)};
}

// B1:J1 with four pins along x at (10, 10); B2:J1 the same pins seen in B2's own frame,
// turned by -turn about the origin and shifted to (50, 60): placing B2 takes a turn of `turn`.
struct Pair {
    Assembly assembly;
    Boards boards;

    explicit Pair(double turn, Kind kind = Kind::direct, std::size_t pins = 4) {
        assembly.boards = {member("B1"), member("B2")};
        assembly.connections = {link("X1", "B1:J1", "B2:J1", kind)};
        std::vector<std::string> nets(pins, "");
        Connector a = connector("J1", nets), b = connector("J1", nets);
        place(a, {10, 10});
        b.placed = true;
        b.rotation = 30;
        for (const auto& [name, at] : a.pinAt) {
            const Pt q = turned({at.x - 10, at.y - 10}, -turn);
            b.pinAt[name] = {50 + q.x, 60 + q.y};
        }
        b.at = b.pinAt["1"];
        boards["B1"] = board("B1", {a});
        boards["B2"] = board("B2", {b});
    }

    std::map<std::string, Placement> run(Boards* out = nullptr) {
        std::map<std::string, Placement> placements;
        Boards moved = detail::placeInOneFrame(assembly, boards, nullptr, nullptr, &placements);
        if (out) *out = moved;
        return placements;
    }
};

double turnOf(const Placement& p) { return AIGeom::degrees(std::atan2(p.sin, p.cos)); }

} // namespace

TEST(AssemblyFrame, TurnsSnapToQuarterTurnsWithinFiveDegrees) {
    const struct {
        double fitted, placed;
    } cases[] = {{87, 90}, {84, 84}, {-178, -180}, {0, 0}, {4.9, 0}, {-93, -90}};
    for (const auto& c : cases) {
        Pair pair(c.fitted);
        const auto placements = pair.run();
        ASSERT_EQ(placements.count("B2"), 1u) << c.fitted;
        EXPECT_NEAR(turnOf(placements.at("B2")), c.placed, 1e-9) << c.fitted;
        EXPECT_FALSE(placements.count("B1"));
    }
}

TEST(AssemblyFrame, MovedBoardLandsOnItsMateAndTurnsItsConnectors) {
    Pair pair(90);
    pair.boards["B2"].definition.outline = {{50, 60}, {60, 60}};
    pair.boards["B2"].definition.mountHoles = {{"H1", {50, 60}, 3.2, false, 0}};
    pair.boards["B2"].connectors[0].rotation = -800;  // far below zero: still turned into [0, 360)
    Boards moved;
    pair.run(&moved);
    const Board& b2 = moved.at("B2");
    EXPECT_EQ(b2.shapeSource, "pcb B1");
    const Connector& c = b2.connectors[0];
    for (const auto& [name, at] : pair.boards["B1"].connectors[0].pinAt) {
        EXPECT_NEAR(c.pinAt.at(name).x, at.x, 1e-9) << name;
        EXPECT_NEAR(c.pinAt.at(name).y, at.y, 1e-9) << name;
    }
    EXPECT_NEAR(c.at.x, 10, 1e-9);
    EXPECT_NEAR(c.rotation, 10, 1e-9);  // -800 + 90 turned into [0, 360)
    EXPECT_NEAR(b2.definition.mountHoles[0].at.x, 10, 1e-9);
    EXPECT_NEAR(b2.definition.mountHoles[0].at.y, 10, 1e-9);
    EXPECT_NEAR(b2.definition.outline[1].y, 20, 1e-9);  // (60, 60) is 10 along B2's x: 10 down after the turn
    // The input is a value: untouched.
    EXPECT_EQ(pair.boards["B2"].connectors[0].rotation, -800);
}

TEST(AssemblyFrame, BoardsThatCannotFixATurnStayPut) {
    // A cable never moves a board; nor does one pin pair, nor pins within 1 mm of their centroid.
    Pair cable(0, Kind::cable);
    EXPECT_TRUE(cable.run().empty());
    Pair wire(0, Kind::wire);
    EXPECT_TRUE(wire.run().empty());
    Pair single(0, Kind::direct, 1);
    EXPECT_TRUE(single.run().empty());

    Pair narrow(0, Kind::direct, 2);
    for (auto* b : {&narrow.boards["B1"], &narrow.boards["B2"]}) b->connectors[0].pinAt["2"].x -= 2.54 - 1.9;
    EXPECT_TRUE(narrow.run().empty());  // pins 1.9 apart: each 0.95 from the centroid
    Pair wide(0, Kind::direct, 2);
    EXPECT_EQ(wide.run().size(), 1u);

    Pair unplaced(0);
    unplaced.boards["B2"].connectors[0].placed = false;
    EXPECT_TRUE(unplaced.run().empty());
    Pair unread(0);
    unread.boards["B2"].read = false;
    Boards moved;
    EXPECT_TRUE(unread.run(&moved).empty());
    EXPECT_EQ(moved.at("B2").shapeSource, "pcb B2");
}

TEST(AssemblyFrame, FramesMoveTogether) {
    // B3 shares B2's frame: moving B2 onto B1 moves B3 by the same placement.
    Pair pair(90);
    Connector c3 = connector("J9", {"", ""});
    place(c3, {50, 60});
    pair.boards["B3"] = board("B3", {c3});
    pair.boards["B3"].shapeSource = "pcb B2";
    pair.assembly.boards.push_back(member("B3"));
    Boards moved;
    const auto placements = pair.run(&moved);
    ASSERT_EQ(placements.size(), 2u);
    EXPECT_NEAR(moved.at("B3").connectors[0].at.x, 10, 1e-9);
    EXPECT_NEAR(moved.at("B3").connectors[0].pinAt.at("2").y, 12.54, 1e-9);
    EXPECT_EQ(moved.at("B3").shapeSource, "pcb B1");

    // Same frame as the placed board, no connection at all: placed without a move.
    Pair same(90);
    same.boards["B2"].shapeSource = "pcb B1";
    same.assembly.connections.clear();
    Boards kept;
    EXPECT_TRUE(same.run(&kept).empty());
    EXPECT_EQ(kept.at("B2").connectors[0].pinAt.at("1").x, same.boards["B2"].connectors[0].pinAt.at("1").x);
}

TEST(AssemblyFrame, EmptyFrameNeverStartsAGroupButIsMoved) {
    Pair none(90);
    for (auto& [id, b] : none.boards) b.shapeSource.clear();
    EXPECT_TRUE(none.run().empty());

    // B1 has no frame, B2 has one: B2 starts the group and B1 is moved onto it, and B3, the
    // other board with no frame, moves with B1.
    Pair pair(90);
    pair.boards["B1"].shapeSource.clear();
    pair.boards["B3"] = board("B3", {});
    pair.boards["B3"].shapeSource.clear();
    pair.assembly.boards.push_back(member("B3"));
    Boards moved;
    const auto placements = pair.run(&moved);
    ASSERT_EQ(placements.count("B1"), 1u);
    ASSERT_EQ(placements.count("B3"), 1u);
    EXPECT_FALSE(placements.count("B2"));
    EXPECT_NEAR(turnOf(placements.at("B1")), -90, 1e-9);
    EXPECT_EQ(moved.at("B1").shapeSource, "pcb B2");
    EXPECT_EQ(moved.at("B3").shapeSource, "pcb B2");
}

namespace {

// B1 and B2 joined by X1 (J1, its pin 2 `off1` mm down on B2) and X2 (J2, its pin 3 `off2` mm
// to the right and its pin 1 `back` mm to the left on B2).
struct TwoHeaders {
    Assembly assembly;
    Boards boards;

    TwoHeaders(double off1, double off2, double back = 0) {
        assembly.boards = {member("B1"), member("B2", "sensor board")};
        assembly.connections = {link("X1", "B1:J1", "B2:J1"), link("X2", "B1:J2", "B2:J2")};
        Connector a1 = connector("J1", {"", "", "", ""}), a2 = connector("J2", {"", "", "", ""});
        place(a1, {0, 0});
        place(a2, {0, 20});
        Connector b1 = a1, b2 = a2;
        place(b1, {100, 100});
        place(b2, {100, 120});
        b1.pinAt["2"].y += off1;
        b2.pinAt["3"].x += off2;
        b2.pinAt["1"].x -= back;
        boards["B1"] = board("B1", {a1, a2});
        boards["B2"] = board("B2", {b1, b2});
    }

    std::vector<Finding> findings() {
        std::vector<Finding> out;
        std::set<std::string> judged;
        detail::placeInOneFrame(assembly, boards, &out, &judged, nullptr);
        EXPECT_EQ(judged, (std::set<std::string>{"X1", "X2"}));
        return out;
    }
};

} // namespace

TEST(AssemblyFrame, HeadersNotAligned) {
    const auto found = TwoHeaders(0, 0.3).findings();
    ASSERT_EQ(found.size(), 1u);
    const Finding& f = found[0];
    EXPECT_EQ(f.code, "interconnect: headers not aligned");
    EXPECT_EQ(f.level, Severity::Blocker);
    EXPECT_EQ(f.subject, "X2");
    EXPECT_EQ(f.text,
              "B2 \"sensor board\" cannot be plugged onto B1: X2 does not line up with X1 — placed the way most pins "
              "mate, pin 3 of B1:J2 and pin 3 of B2:J2 are 0.3 mm apart seen from above");
    EXPECT_EQ(f.fix, "check the pin map of X2, and where its halves sit on each board — one of them is out of place");

    const struct {
        double off;
        const char* text;
    } distances[] = {{1.5, " are 1.5 mm apart"}, {2, " are 2 mm apart"}, {0.25, " are 0.25 mm apart"}};
    for (const auto& d : distances) {
        // Pin 1 of X2 off the other way keeps X2 from pulling the fit its way.
        const auto f2 = TwoHeaders(0, d.off, d.off).findings();
        ASSERT_EQ(f2.size(), 1u) << d.off;
        EXPECT_THAT(f2[0].text, HasSubstr(d.text));
    }

    EXPECT_TRUE(TwoHeaders(0, 0.2).findings().empty());  // exactly 0.2 mm mates

    const auto both = TwoHeaders(1.0, 1.0).findings();
    ASSERT_EQ(both.size(), 1u);
    EXPECT_THAT(both[0].text, HasSubstr(": X1 and X2 do not line up with the rest — "));
    EXPECT_EQ(both[0].fix,
              "check the pin map of X1 and X2, and where their halves sit on each board — one of them is out of place");
}

TEST(AssemblyFrame, OutputsAreOptionalAndNeverChangeTheMove) {
    TwoHeaders rig(0, 0.3);
    std::vector<Finding> findings;
    std::set<std::string> judged;
    std::map<std::string, Placement> placements;
    const Boards a = detail::placeInOneFrame(rig.assembly, rig.boards, nullptr, nullptr, nullptr);
    const Boards b = detail::placeInOneFrame(rig.assembly, rig.boards, &findings, &judged, &placements);
    const Boards c = inOneFrame(rig.assembly, rig.boards);
    for (const Boards* x : {&b, &c})
        for (const auto& [id, board] : a) {
            const Connector& p = board.connectors[1];
            const Connector& q = x->at(id).connectors[1];
            EXPECT_EQ(p.pinAt.at("3").x, q.pinAt.at("3").x);
            EXPECT_EQ(p.pinAt.at("3").y, q.pinAt.at("3").y);
        }
    EXPECT_EQ(findings.size(), 1u);
}

TEST(AssemblyFrame, TowerLevels) {
    Assembly as;
    as.boards = {member("B1", "base", "base.pcbxml"), member("B2", "", "gone.pcbxml"), member("B3", "hat")};
    Pair geometry(90);
    as.connections = {link("X1", "B1:J1", "B3:J1")};
    AIBoardStack::Level l1 = level("B1", 3), l2 = level("B2", 11), l3 = level("B3", 11), l4 = level("L9", 5);
    l2.board.hasOutline = true;
    l2.board.outline = {{0, 0}, {5, 0}, {5, 5}};
    l2.board.standoffMm = 4;
    l3.board.hasOutline = true;
    l3.board.outline = {{50, 60}, {60, 60}, {60, 70}};
    l4.name = "stored";
    l4.board.thicknessMm = 2;
    as.tower.levels = {l1, l2, l3, l4};
    Boards boards;
    boards["B1"] = geometry.boards["B1"];
    boards["B1"].definition.thicknessMm = 1.2;
    boards["B1"].definition.standoffMm = 7;
    boards["B1"].definition.interiorHeightMm = 9;
    boards["B3"] = geometry.boards["B2"];
    boards["B3"].id = "B3";

    const AIBoardStack::Stack t = tower(as, boards);
    ASSERT_EQ(t.levels.size(), 4u);
    EXPECT_EQ(t.levels[0].name, "base");
    EXPECT_EQ(t.levels[0].board.thicknessMm, 1.2);
    EXPECT_EQ(t.levels[0].board.standoffMm, 0);
    EXPECT_EQ(t.levels[0].board.interiorHeightMm, 0);
    // B2 is designed here but was not read: an empty definition.
    EXPECT_EQ(t.levels[1].name, "");
    EXPECT_FALSE(t.levels[1].board.hasOutline);
    EXPECT_TRUE(t.levels[1].board.outline.empty());
    EXPECT_EQ(t.levels[1].board.standoffMm, 0);
    // B3 is not designed here: its own level board moves with its placement.
    EXPECT_EQ(t.levels[2].name, "hat");
    EXPECT_NEAR(t.levels[2].board.outline[0].x, 10, 1e-9);
    EXPECT_NEAR(t.levels[2].board.outline[0].y, 10, 1e-9);
    EXPECT_NEAR(t.levels[2].board.outline[1].y, 20, 1e-9);
    // No member of that id: as stored.
    EXPECT_EQ(t.levels[3].name, "stored");
    EXPECT_EQ(t.levels[3].board.thicknessMm, 2);
    EXPECT_EQ(t.levels[1].gapMm, 11);
}
