#include "place/placer.h"
#include "place/placer_detail.h"
#include "place/blocks/place_blocks.h"
#include "rules/pcb_rules.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using namespace AIPcbPlacer;
using AIBoardDefinition::FixedPart;
using AIPcbMetrics::Part;

namespace {

// A two-pin header: pads 1 and 2 on x at -1.27 and 1.27, its body to +y.
Part header(const std::string& ref, double x, double y) {
    Part p = BvTest::part(ref, x, y, -2.5, -1.5, 2.5, 4);
    p.pads.push_back(BvTest::pad("1", "A", -1.27, 0, 1.5, 1.5));
    p.pads.push_back(BvTest::pad("2", "B", 1.27, 0, 1.5, 1.5));
    return p;
}

FixedPart pin(const std::string& ref, double x, double y, double rotation, std::vector<std::pair<std::string, AIBoardDefinition::Pt>> pads = {}) {
    FixedPart f;
    f.ref = ref;
    f.at = {x, y};
    f.rotationDeg = rotation;
    f.why = "the case's window";
    f.pads = std::move(pads);
    return f;
}

// Parts, links and poses of two boards are the same.
void expectSame(const AIPcbMetrics::Board& a, const AIPcbMetrics::Board& b) {
    ASSERT_EQ(a.parts.size(), b.parts.size());
    for (std::size_t i = 0; i < a.parts.size(); ++i) {
        EXPECT_EQ(a.parts[i].x, b.parts[i].x);
        EXPECT_EQ(a.parts[i].y, b.parts[i].y);
        EXPECT_EQ(a.parts[i].rotation, b.parts[i].rotation);
        EXPECT_EQ(a.parts[i].layer, b.parts[i].layer);
        EXPECT_EQ(a.parts[i].minX, b.parts[i].minX);
        for (std::size_t k = 0; k < a.parts[i].pads.size(); ++k) EXPECT_EQ(a.parts[i].pads[k].dy, b.parts[i].pads[k].dy);
    }
    ASSERT_EQ(a.links.size(), b.links.size());
    for (std::size_t i = 0; i < a.links.size(); ++i) EXPECT_EQ(a.links[i].x1, b.links[i].x1);
}

} // namespace

TEST(PlacerPinned, PoseFromPads) {
    const Part j = header("J1", 0, 0);
    double x, y, r, worst;
    // Board points swapped against the footprint: the half turn fits exactly.
    EXPECT_TRUE(pinnedPose(j, pin("J1", 0, 0, 0, {{"1", {11.27, 5}}, {"2", {8.73, 5}}}), x, y, r, worst));
    EXPECT_NEAR(x, 10, 1e-12);
    EXPECT_NEAR(y, 5, 1e-12);
    EXPECT_EQ(r, 180);
    EXPECT_LT(worst, 1e-9);

    // One pad listed: the stated pose, error 0.
    EXPECT_TRUE(pinnedPose(j, pin("J1", 3, 4, 45, {{"1", {0, 0}}}), x, y, r, worst));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(r, 45);
    EXPECT_EQ(worst, 0);

    // A pad the footprint lacks: false, the stated pose, the current side.
    int side = 31;
    EXPECT_FALSE(pinnedPose(j, pin("J1", 3, 4, 45, {{"1", {0, 0}}, {"9", {1, 0}}}), x, y, r, worst, &side));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(side, 0);

    // Symmetric pads fit both sides alike: the preferred side and the lower rotation stay.
    const FixedPart both = pin("J1", 0, 0, 0, {{"1", {8.73, 5}}, {"2", {11.27, 5}}});
    side = 31;
    EXPECT_TRUE(pinnedPose(j, both, x, y, r, worst, &side));
    EXPECT_EQ(side, 31);
    EXPECT_EQ(r, 0);
    side = -1;
    EXPECT_TRUE(pinnedPose(j, both, x, y, r, worst, &side));
    EXPECT_EQ(side, 0);

    // Pads that only fit mirrored pick the other side when a side is asked about.
    Part three = header("J2", 0, 0);
    three.pads.push_back(BvTest::pad("3", "C", 0, 2, 1, 1));
    const FixedPart mirrored = pin("J2", 0, 0, 0, {{"1", {-1.27, 0}}, {"2", {1.27, 0}}, {"3", {0, -2}}});
    side = 0;
    EXPECT_TRUE(pinnedPose(three, mirrored, x, y, r, worst, &side));
    EXPECT_EQ(side, 31);
    EXPECT_EQ(r, 0);
    EXPECT_LT(worst, 1e-9);
    EXPECT_TRUE(pinnedPose(three, mirrored, x, y, r, worst)); // no side asked: only the current one
    EXPECT_GT(worst, 1);
}

TEST(PlacerPinned, PlacePinnedNotesAndMoves) {
    AIPcbMetrics::Board b;
    b.parts.push_back(header("J1", 0, 0));
    b.parts.push_back(header("J2", 30, 30));
    b.links.push_back({-1.27, 0, 50, 50, "A", "J1", "U1"});
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 60, 60);
    d.fixedParts.push_back(pin("J1", 0, 0, 0, {{"1", {11.27, 5}}, {"2", {8.73, 5}}}));
    d.fixedParts.push_back(pin("J2", 30, 30, 0, {{"1", {28.73, 30}}, {"2", {31.27, 30}}})); // already there
    d.fixedParts.push_back(pin("J3", 1, 1, 0));                                            // not on the board
    d.fixedParts.push_back(pin("J2", 0, 0, 0, {{"1", {0, 0}}, {"7", {1, 0}}}));            // second pin of J2
    std::vector<std::string> notes;
    const std::vector<Move> moves = placePinned(b, d, &notes);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], "J1 placed by its pads: turned 180 deg, worst pad 0.00 mm from its spot");
    EXPECT_EQ(notes[1], "J2 placed by its pads: turned 0 deg, worst pad 0.00 mm from its spot");
    EXPECT_EQ(notes[2], "J2: a pad its pin names is not on the footprint; placed at its stated origin");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].ref, "J1");
    EXPECT_NEAR(moves[0].x, 10, 1e-12);
    EXPECT_EQ(moves[0].rotation, 180);
    EXPECT_EQ(moves[0].reason, "where the pin puts it: the case's window");
    EXPECT_EQ(moves[0].side, -1);
    EXPECT_NEAR(b.links[0].x1, -1.27 + 10, 1e-12); // the ratsnest end followed the origin
    EXPECT_EQ(moves[1].ref, "J2");
    EXPECT_EQ(b.parts[1].x, 0);

    // A stated side turns the part over; the pad fit's origin and rotation stay.
    AIPcbMetrics::Board c;
    c.parts.push_back(header("J1", 0, 0));
    AIBoardDefinition::Definition e = d;
    e.fixedParts.resize(1);
    e.fixedParts[0].side = 31;
    const std::vector<Move> flipped = placePinned(c, e, nullptr);
    ASSERT_EQ(flipped.size(), 1u);
    EXPECT_EQ(flipped[0].side, 31);
    EXPECT_EQ(flipped[0].rotation, 180);
    EXPECT_EQ(c.parts[0].layer, 31);
}

TEST(PlacerPinned, SeatMountingParts) {
    auto hole = [](const std::string& ref, double x, double y, double drill, double ringW) {
        Part h = BvTest::part(ref, x, y, -3, -3, 3, 3);
        h.footprint = "MountingHole:MountingHole_3.2mm_M3_Pad";
        h.pads.push_back(BvTest::pad("1", "", 0, 0, ringW, ringW));
        h.pads[0].drill = drill;
        return h;
    };
    AIPcbMetrics::Board b;
    b.parts.push_back(hole("H1", 10.1, 10, 3.2, 6));  // already on hole A
    b.parts.push_back(hole("H2", 12, 12, 3.2, 6));    // nearest A, taken: goes to B
    b.parts.push_back(hole("H3", 80, 10, 3.2, 6));    // nearest C, by the edge
    b.parts.push_back(hole("H4", 50, 50, 2.0, 4));    // no hole of its size
    b.parts.push_back(hole("H5", 60, 60, 3.2, 6));    // left alone
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 100, 80);
    d.mountHoles.push_back({"A", {10, 10}, 3.2});
    d.mountHoles.push_back({"B", {30, 30}, 3.3});
    d.mountHoles.push_back({"C", {97.5, 40}, 3.2});
    d.mountHoles.push_back({"D", {60, 10}, 5.0});
    std::set<std::string> seated;
    const std::vector<Move> moves = seatMountingParts(b, d, {"H5"}, &seated);
    EXPECT_EQ(seated, (std::set<std::string>{"H1", "H2", "H3"}));
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0].ref, "H2");
    EXPECT_EQ(moves[0].reason, "seated on the drawing's hole B");
    EXPECT_DOUBLE_EQ(b.parts[1].x, 30);
    EXPECT_EQ(moves[1].ref, "H3");
    EXPECT_EQ(moves[1].reason, "seated on the drawing's hole C; its copper ring (6.0 mm across) passes the board edge "
                               "2.50 mm from the hole: a mounting hole with a smaller ring, or none, fits here");
    EXPECT_EQ(b.parts[3].x, 50);

    AIBoardDefinition::Definition noRing;
    noRing.mountHoles = d.mountHoles;
    AIPcbMetrics::Board c;
    c.parts.push_back(hole("H3", 80, 10, 3.2, 6));
    const std::vector<Move> m = seatMountingParts(c, noRing, {});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].reason, "seated on the drawing's hole C");

    // Two holes of one reference ("H?"), the first on hole A, the second off every hole: a move
    // names the first, so the second stays where it stands (seated, its move would take the
    // first off A); through either placer the first stays on A.
    AIPcbMetrics::Board twins;
    twins.parts = {hole("H?", 10, 10, 3.2, 6), hole("H?", 28, 31, 3.2, 6)};
    twins.parts[0].id = 0;
    twins.parts[1].id = 1;
    AIPcbMetrics::Board seatedTwins = twins;
    std::set<std::string> on;
    EXPECT_TRUE(seatMountingParts(seatedTwins, d, {}, &on).empty());
    EXPECT_EQ(on, (std::set<std::string>{"H?"}));
    EXPECT_EQ(seatedTwins.parts[1].x, 28);
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "anneal");
        const Result r =
            blocks ? AIPlace::plan(twins, d, {}, {}, {}, {}, nullptr).result : plan(twins, d, {}, {}, {}, {}, {});
        const AIPcbMetrics::Board after = applyMoves(twins, r.moves);
        EXPECT_EQ(after.parts[0].x, 10) << r.summary;
        EXPECT_EQ(after.parts[0].y, 10) << r.summary;
    }
}

TEST(PlacerPinned, MatingFace) {
    Part p = BvTest::part("J1", 0, 0, -1, -2, 7, 2); // body centre 3 mm to +x of its pads
    p.pads.push_back(BvTest::pad("1", "", 0, -1, 1, 1));
    p.pads.push_back(BvTest::pad("2", "", 0, 1, 1, 1));
    EXPECT_EQ(detail::localMating(p), (AIPcbMetrics::Point{3, 0}));
    detail::placeAt(p, 0, 0, 90);
    const AIPcbMetrics::Point d = matingDirection(p);
    EXPECT_NEAR(d.first, 0, 1e-12);
    EXPECT_NEAR(d.second, 3, 1e-12);
    Part close = BvTest::part("J2", 0, 0, -0.7, -1, 0.9, 1);
    close.pads = p.pads;
    EXPECT_EQ(matingDirection(close), (AIPcbMetrics::Point{0, 0}));

    AIPcbMetrics::Board b;
    b.parts.push_back(header("J1", 0, 0));
    AIBoardDefinition::Definition def;
    def.fixedParts.push_back(pin("J1", 0, 0, 0, {{"1", {0, 0}}}));
    EXPECT_EQ(matingSide(b, def), -1);
}

TEST(PlacerMoves, CanonicalCheck) {
    AIPcbMetrics::Board b;
    b.parts.push_back(header("J1", 10, 10));
    b.parts.push_back(header("R1", 30, 10));
    b.links.push_back({8.73, 10, 0, 0, "A", "J1", ""});
    AIBoardDefinition::Definition d = placefix::outline(0, 0, 50, 40);
    d.fixedParts.push_back(pin("J1", 10, 10, 0));
    d.fixedParts.back().side = 0;
    const AIPcbMetrics::Board before = b;

    struct Case {
        Move move;
        std::string want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases{
        {{"X9", 1, 1, 0, "", -1}, "X9 is not on this board"},
        {{"R1", nan, 1, 0, "", -1}, "R1 would stand at a position or rotation that is not a finite number"},
        {{"R1", 20, 20, std::numeric_limits<double>::infinity(), "", -1},
         "R1 would stand at a position or rotation that is not a finite number"},
        {{"J1", 10.0005, 10, 0, "", -1}, ""},
        {{"J1", 10, 10.0005, 360.0005, "", -1}, ""},
        {{"J1", 10, 10, 359.9995, "", -1}, ""},
        {{"J1", 10, 10, 720, "", 0}, ""},
        {{"J1", 10, 10, 0.002, "", -1}, "J1 is pinned by the board definition (the case's window); the enclosure decided where it goes"},
        {{"J1", 10, 10, 0, "", 31}, "J1 is pinned by the board definition (the case's window); the enclosure decided where it goes"},
        {{"R1", 14, 10, 0, "", -1}, "R1 would overlap J1"},
        {{"R1", 14, 10, 0, "", 31}, ""},
        {{"R1", 48, 10, 0, "", -1}, "R1 would not be wholly on the board"},
        {{"R1", 15, 10, 0, "", -1}, ""}, // courtyards that only touch: gap 0
    };
    for (const Case& c : cases) EXPECT_EQ(moveProblem(b, d, c.move), c.want) << c.move.ref << " " << c.move.x;

    // 0.001 mm off is outside the pin's tolerance (a pin at the origin keeps the figures exact).
    AIPcbMetrics::Board o;
    o.parts.push_back(header("J1", 0, 0));
    AIBoardDefinition::Definition od;
    od.fixedParts.push_back(pin("J1", 0, 0, 0));
    EXPECT_EQ(moveProblem(o, od, {"J1", 0.0005, 0, 0, "", -1}), "");
    EXPECT_NE(moveProblem(o, od, {"J1", 0.001, 0, 0, "", -1}), "");

    // A pinned part at its pose is still judged, as pinned: its copper may not leave the board.
    d.fixedParts.push_back(pin("R1", 49.5, 10, 0));
    EXPECT_EQ(moveProblem(b, d, {"R1", 49.5, 10, 0, "", -1}),
              "R1 is pinned with the copper of pad 2 off the board (up to 1.52 mm past the edge)");
    expectSame(b, before);
}

TEST(PlacerMoves, ApplyMoves) {
    AIPcbMetrics::Board b;
    b.parts.push_back(header("J1", 10, 10));
    b.links.push_back({8.73, 10, 0, 0, "A", "J1", ""});
    const AIPcbMetrics::Board before = b;
    const AIPcbMetrics::Board out = applyMoves(b, {{"J1", 20, 10, 90, "", -1},
                                                  {"X1", 0, 0, 0, "", 31},
                                                  {"J1", std::nan(""), 0, 0, "", 31},
                                                  {"J1", 20, 12, 90, "", 0}});
    expectSame(b, before);
    EXPECT_EQ(out.parts[0].x, 20);
    EXPECT_EQ(out.parts[0].y, 12);
    EXPECT_EQ(out.parts[0].layer, 0);
    EXPECT_NEAR(out.links[0].x1, 18.73, 1e-12);
    const AIPcbMetrics::Board turned = applyMoves(b, {{"J1", 10, 10, 0, "", 31}});
    EXPECT_EQ(turned.parts[0].layer, 31);
    EXPECT_EQ(turned.parts[0].courtyardY1, -4);
}
