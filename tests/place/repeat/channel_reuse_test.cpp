/*
 * Checks that the layout of one channel is repeated on its twin: an anchor pair fixes the shift
 * and turn, the other twins are placed relative to it, and copper follows through a map of nets
 * built from matching pads. The boards are small enough for each expected position to be worked
 * out by hand. Later cases cover mirror images, finding twin sheets by the kind and position of
 * their parts, and a block taken from another board. A plan only lists moves, tracks to add and
 * track ids to remove.
 */
#include "place/repeat/channel_reuse.h"

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using namespace AIChannelReuse;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

namespace {

// A part with one pad per net, named 1, 2, … along x.
Part part(const std::string& ref, double x, double y, const std::vector<std::string>& nets, double rotation = 0,
          int side = 0) {
    // The box is 2 x 2 mm round the origin, and the copper test relies on this size for its
    // region. Pads stand at x = -0.5, 0 and 0.5 and are numbered from 1, so that twins have
    // matching pad numbers and their nets can be paired.
    Part p = BvTest::part(ref, x, y, -1, -1, 1, 1, rotation);
    p.layer = side;
    for (std::size_t k = 0; k < nets.size(); ++k)
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], -0.5 + static_cast<double>(k) * 0.5, 0, 0.4, 0.4));
    return p;
}

Board board(std::vector<Part> parts) {
    Board b;
    b.hasOutline = true;
    b.outlineMaxX = 100;
    b.outlineMaxY = 60;
    b.parts = std::move(parts);
    return b;
}

Board::Trace track(const std::string& net, std::vector<AIPcbMetrics::Point> points, int id = -1, int layer = 0) {
    // The id names a track in the list of tracks to remove; -1 marks one without an id, which is
    // also what a newly planned copy carries.
    Board::Trace t;
    t.net = net;
    t.points = std::move(points);
    t.width = 0.3;
    t.id = id;
    t.layer = layer;
    return t;
}

const AIPcbPlacer::Move* moveOf(const Plan& plan, const std::string& ref) {
    // The pointer leads into the plan's own list, so the plan must outlive it. Null means that the
    // part got no move, as is the case for the anchor's twin.
    for (const AIPcbPlacer::Move& m : plan.moves)
        if (m.ref == ref) return &m;
    return nullptr;
}

} // namespace

TEST(ChannelReuseEngine, RefusalsAndAnchor) {
    const Board b = board({part("U1", 10, 10, {"A", "B", "C"}), part("R1", 14, 10, {"A", "B"}),
                           part("U2", 50, 10, {"D", "E", "F"}), part("R2", 54, 10, {"D", "E"}),
                           part("U3", 80, 10, {"G", "H", "I"}, 0, 31)});
    const std::string none = "no part of the channel is on the board in both";
    // Three ways to have no usable pair: an empty map, parts mapped to themselves, and pairs in
    // which one of the two references is not on the board.
    EXPECT_EQ(repeat(b, {}, {}).error, none);
    EXPECT_EQ(repeat(b, {{"U1", "U1"}, {"R1", "R1"}}, {}).error, none);
    EXPECT_EQ(repeat(b, {{"X1", "U2"}, {"U1", "X2"}}, {}).error, none);

    const Plan sides = repeat(b, {{"U1", "U3"}}, {});
    EXPECT_FALSE(sides.ok);
    EXPECT_EQ(sides.error, "U3 is on the other side of the board from U1: turn it over first");
    // The anchor is reported even though the plan is refused, so a caller can tell which part has
    // to be turned over.
    EXPECT_EQ(sides.frameRef, "U1");
    EXPECT_TRUE(sides.moves.empty());

    // R1 sorts before U1 in the map, but U1 has three pads against two and becomes the anchor. R1
    // is 4 mm to the right of U1, so R2 belongs at 50 + 4 = 54. It already stands there and is
    // listed all the same; only the anchor's twin gets no move.
    const Plan p = repeat(b, {{"R1", "R2"}, {"U1", "U2"}}, {});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.frameRef, "U1"); // the most pads
    EXPECT_EQ(p.frameTwin, "U2");
    ASSERT_EQ(p.moves.size(), 1u);
    EXPECT_EQ(p.moves[0].ref, "R2");
    EXPECT_NEAR(p.moves[0].x, 54, 1e-9);
    EXPECT_EQ(p.moves[0].reason, "the twin of R1 in the reference channel");
    EXPECT_EQ(p.moves[0].side, 0);
    EXPECT_EQ(p.netMap, (std::map<std::string, std::string>{{"A", "D"}, {"B", "E"}, {"C", "F"}}));

    Options lead;
    // A named lead overrides the choice by pad count. U2 is now the part that is placed, and R2
    // stays.
    lead.lead = "R1";
    const Plan led = repeat(b, {{"R1", "R2"}, {"U1", "U2"}}, lead);
    EXPECT_EQ(led.frameRef, "R1");
    ASSERT_EQ(led.moves.size(), 1u);
    EXPECT_EQ(led.moves[0].ref, "U2");
}

TEST(ChannelReuseEngine, PinnedTurnAndMirror) {
    // The twins stand as the reference turned by 180 degrees; the default (rotation
    // difference 0) would put R2 at (60, 30).
    Board turned = board({part("P1", 10, 10, {"N1"}), part("P2", 20, 10, {"N2"}), part("R1", 15, 14, {"N1", "N2"}, 270),
                          part("P3", 50, 30, {"M1"}), part("P4", 40, 30, {"M2"}), part("R2", 0, 0, {"M1", "M2"})});
    Options pinned;
    pinned.lead = "P1";
    pinned.pinned = {"P1", "P2"};
    const std::map<std::string, std::string> map{{"P1", "P3"}, {"P2", "P4"}, {"R1", "R2"}};
    // From P1 to P2 is (10, 0) and from P3 to P4 is (-10, 0), so the turn is 180 degrees. R1 is
    // (5, 4) from P1, which becomes (-5, -4) from P3: (45, 26). The angle 270 + 180 = 450 is
    // brought back to 90.
    const Plan p = repeat(turned, map, pinned);
    ASSERT_TRUE(p.ok);
    EXPECT_FALSE(p.mirrored);
    const AIPcbPlacer::Move* r2 = moveOf(p, "R2");
    ASSERT_NE(r2, nullptr);
    EXPECT_NEAR(r2->x, 45, 1e-9);
    EXPECT_NEAR(r2->y, 26, 1e-9);
    EXPECT_NEAR(r2->rotation, 90, 1e-9); // 270 at theta 180

    // Leads standing as a mirror image turned 180: no plain turn fits, so the default turn
    // stands unless mirror images are allowed; mirrored at 180, 270 becomes 180 - 270 + 360.
    Board mirror = board({part("P1", 10, 10, {"N1"}, 180), part("P2", 20, 12, {"N2"}), part("R1", 15, 14, {"N1", "N2"}, 270),
                          part("P3", 50, 30, {"M1"}, 0), part("P4", 40, 32, {"M2"}), part("R2", 0, 0, {"M1", "M2"})});
    const Plan plain = repeat(mirror, map, pinned);
    EXPECT_FALSE(plain.mirrored);
    EXPECT_NEAR(moveOf(plain, "R2")->rotation, 90, 1e-9); // default theta -180: 270 - 180
    // Turning P2's offset (10, 2) by 180 degrees gives (-10, -2), so P4 comes to (40, 28) and not
    // to the (40, 32) where it stands. Only x agrees with the mirror case below.
    EXPECT_NEAR(moveOf(plain, "P4")->x, 40, 1e-9);
    pinned.allowMirror = true;
    // The mirror negates y before the turn by 180, so (u, v) becomes (-u, v). P2's offset (10, 2)
    // turns into (-10, 2) and meets P4 at (40, 32), and R1's (5, 4) puts R2 at (45, 34).
    const Plan mirrored = repeat(mirror, map, pinned);
    EXPECT_TRUE(mirrored.mirrored);
    EXPECT_NEAR(moveOf(mirrored, "P4")->x, 40, 1e-9);
    EXPECT_NEAR(moveOf(mirrored, "P4")->y, 32, 1e-9);
    EXPECT_NEAR(moveOf(mirrored, "R2")->x, 45, 1e-9);
    EXPECT_NEAR(moveOf(mirrored, "R2")->y, 34, 1e-9);
    EXPECT_NEAR(moveOf(mirrored, "R2")->rotation, 270, 1e-9);

    // One pinned pair only: the anchors' rotation difference, whatever it is.
    pinned.pinned = {"P1"};
    // Mirror images are still allowed here, but a single pair gives no direction to compare, so
    // the plan stays unmirrored and turns by P1's 180 to P3's 0.
    const Plan one = repeat(mirror, map, pinned);
    EXPECT_FALSE(one.mirrored);
    EXPECT_NEAR(moveOf(one, "R2")->rotation, 90, 1e-9);
}

TEST(ChannelReuseEngine, NetsAndCopper) {
    // U1/R1 the reference on A, B and GND; U2/R2 the target, where A's twins are C and E.
    Board b = board({part("U1", 10, 10, {"A", "B", "GND"}), part("R1", 14, 10, {"A", "GND"}),
                     part("U2", 10, 40, {"C", "D", "GND"}), part("R2", 14, 40, {"E", "GND"})});
    // A is on U1 and R1, whose twins have C and E on those pads, so A has no single partner. B
    // belongs to the channel alone, while GND is shared with the rest of the board and only copied
    // near the channel: the part boxes grown by 1 mm, x 8 to 16 and y 8 to 12.
    b.traces = {track("GND", {{9, 9}, {14, 11}}, 5),                 // inside the grown box: copied
                track("GND", {{30, 10}, {40, 10}}, 6),                // outside: not
                track("B", {{10, 10}, {60, 20}, {14, 10}}, 7),        // private: copied wherever it runs
                track("D", {{10, 40}, {14, 40}}, 8),                  // the target's own copper
                track("GND", {{14, 41}, {9, 39}}, -1)};               // the GND copy, already there reversed
    Options o;
    o.copyCopper = true;
    o.clearTargetCopper = true;
    o.marginMm = 1.0;
    const Plan p = repeat(b, {{"U1", "U2"}, {"R1", "R2"}}, o);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.netMap.count("A"), 0u);
    EXPECT_EQ(p.netMap.at("B"), "D");
    EXPECT_EQ(p.netMap.at("GND"), "GND");
    // The channel moves by (0, 30). Track 7 becomes the one new track, with its middle point at
    // (60, 50). Track 5 would land on (9, 39) to (14, 41), which the last track already covers
    // from the other end, so it is only counted.
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].net, "D");
    EXPECT_EQ(p.tracks[0].id, -1);
    EXPECT_NEAR(p.tracks[0].points[1].second, 50, 1e-9);
    // Clearing takes the target's private copper only. The GND track in the target area is shared
    // and stays, which is also why the copy of track 5 finds it there.
    EXPECT_EQ(p.removeTracks, (std::vector<int>{8}));
    EXPECT_EQ(p.notes, (std::vector<std::string>{"net A meets 2 nets in the target: its copper is not copied",
                                                 "1 part(s) placed round U2, 1 track(s) and 0 via(s) copied, 1 already there"}));
}

TEST(ChannelReuseEngine, MirroredCopyCopiesNoCopper) {
    // P1 to P2 is (10, 2) and P3 to P4 is (10, -2), a mirror image without a turn. Clearing is
    // asked for and track 4 is on the target's net, yet it must stay: no copy would replace it.
    Board b = board({part("P1", 10, 10, {"N1"}), part("P2", 20, 12, {"N2"}), part("R1", 15, 14, {"N1", "N2"}),
                     part("P3", 50, 30, {"M1"}), part("P4", 60, 28, {"M2"}), part("R2", 0, 0, {"M1", "M2"})});
    b.traces = {track("N1", {{10, 10}, {15, 14}}, 3), track("M1", {{1, 1}, {2, 2}}, 4)};
    Options o;
    o.copyCopper = true;
    o.clearTargetCopper = true;
    o.allowMirror = true;
    o.lead = "P1";
    o.pinned = {"P1", "P2"};
    const Plan p = repeat(b, {{"P1", "P3"}, {"P2", "P4"}, {"R1", "R2"}}, o);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.mirrored);
    EXPECT_TRUE(p.tracks.empty());
    EXPECT_TRUE(p.removeTracks.empty()); // the target keeps its copper
    ASSERT_EQ(p.notes.size(), 1u);
    EXPECT_NE(p.notes[0].find("as a mirror image: no copper copied"), std::string::npos);
}

TEST(ChannelReuseSheets, FindTwinsAndBlocks) {
    // The references differ from sheet to sheet, so parts can only be matched by kind and
    // position. The extra part gives sheet B a different set of keys and keeps it out of the
    // group.
    const auto sheet = [](const std::string& name, const std::string& a, const std::string& b, bool extra) {
        Sheet s{name, {{a, "R 10k", 1.004, 2}, {b, "C 1u", -0.001, 3}}};
        if (extra) s.parts.push_back({"X9", "U", 5, 5});
        return s;
    };
    const std::vector<Channels> groups = find({sheet("A", "R1", "C1", false), sheet("B", "R2", "C2", true),
                                               sheet("C", "R3", "C3", false)},
                                              2);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].sheets, (std::vector<std::string>{"A", "C"}));
    // A key is the kind and both coordinates with two decimals. Rounding -0.001 keeps the minus
    // sign, so -0.00 and 0.00 are different keys.
    EXPECT_EQ(groups[0].keys[0].count("C 1u|-0.00|3.00"), 1u); // locale-free "%.2f"
    EXPECT_EQ(twins(groups[0], 0, 1), (std::map<std::string, std::string>{{"C1", "C3"}, {"R1", "R3"}}));
    // The group holds two sheets, so index 2 is out of range and gives an empty map.
    EXPECT_TRUE(twins(groups[0], 0, 2).empty());

    // R1 and R2 have the same kind and position, so neither could be told apart as a twin. Without
    // their key, D is left with C alone and matches E.
    Sheet dup{"D", {{"R1", "R", 0, 0}, {"R2", "R", 0, 0}, {"C1", "C", 1, 0}}};
    Sheet dup2{"E", {{"C5", "C", 1, 0}}};
    const std::vector<Channels> dropped = find({dup, dup2}, 1);
    ASSERT_EQ(dropped.size(), 1u); // the shared key dropped for both parts: {C} in both
    EXPECT_EQ(dropped[0].keys[0].size(), 1u);
    EXPECT_TRUE(find({}, 1).empty());

    // A block whose refs are the target's own: told apart by the prefix.
    Board block = board({part("U1", 10, 10, {"A", "B", "C"}), part("R1", 14, 10, {"A", "B"})});
    block.traces = {track("A", {{10, 10}, {14, 10}})};
    const Board target = board({part("U1", 50, 50, {"X", "Y", "Z"}), part("R1", 0, 0, {"X", "Y"})});
    Options o;
    o.copyCopper = true;
    // On a single board this map would be refused as parts mapped to themselves. R1 is 4 mm to the
    // right of U1 in the block, so with the target's U1 at (50, 50) it goes to x = 54. The prefix
    // shows in the reason, but the anchor is reported without it.
    const Plan p = fromBlock(block, target, {{"U1", "U1"}, {"R1", "R1"}}, o);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.frameRef, "U1");
    EXPECT_EQ(p.frameTwin, "U1");
    ASSERT_EQ(p.moves.size(), 1u);
    EXPECT_NEAR(p.moves[0].x, 54, 1e-9);
    EXPECT_EQ(p.moves[0].reason, "the twin of block:R1 in the reference channel");
    EXPECT_EQ(p.netMap.at("A"), "X");
    ASSERT_EQ(p.tracks.size(), 1u);
    EXPECT_EQ(p.tracks[0].net, "X");
    // Nothing was there before, so the note leaves out the count of tracks already in place.
    EXPECT_EQ(p.notes.back(), "1 part(s) placed round U1, 1 track(s) and 0 via(s) copied");
}
