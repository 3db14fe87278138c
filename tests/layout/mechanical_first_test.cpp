/*
 * Checks AIPcbLayout::mechanicalFirst, which takes a board, the drawing's definition and a list of
 * confirmed references. It returns a record for each part whose position the mechanics must
 * decide, and for parts that conflict with a hole, a pin or another pinned part. The helpers build
 * small boards with round coordinates, and the expected texts carry distances that follow from
 * that geometry. Moving a part, pad or hole therefore means working out the millimetres in the
 * text again. The tests share no state, as each builds its own inputs.
 */
#include <gtest/gtest.h>

#include "layout/mechanical_first.h"
#include "support/builders.h"

#include <string>
#include <vector>

namespace {

using AIBoardDefinition::Definition;
using AIPcbLayout::MechanicalPart;
using AIPcbMetrics::Part;

// A rectangle with one corner at the origin, so an x or y coordinate is also the distance from the
// left or lower edge. Tests that need no edge checks use a default Definition instead.
Definition outlined(double w, double h) {
    Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    return d;
}

// A keep-out of 0 stands for a drawing that gives none; copper then keeps the hole's radius plus
// 0.2 mm from the centre.
AIBoardDefinition::MountHole hole(const std::string& id, double x, double y, double diameter, double keep = 0) {
    AIBoardDefinition::MountHole h;
    h.id = id;
    h.at = {x, y};
    h.diameterMm = diameter;
    h.keepOutMm = keep;
    return h;
}

// Only adds the record to the definition and does not move the part, so callers pass the
// coordinates the part already has on the board.
void pin(Definition& d, const std::string& ref, double x, double y) {
    AIBoardDefinition::FixedPart f;
    f.ref = ref;
    f.at = {x, y};
    d.fixedParts.push_back(f);
}

// A mounting-hole part: one plated pad of the ring's size round the drill.
Part mounting(const std::string& ref, const std::string& footprint, double x, double y, double ring, double drill) {
    // The part's box is the ring's own square, so the ring is the outermost copper. The pad has no
    // net, as nothing connects to it.
    Part p = BvTest::part(ref, x, y, -ring / 2, -ring / 2, ring / 2, ring / 2);
    p.footprint = footprint;
    AIPcbMetrics::Pad pad = BvTest::pad("1", "", 0, 0, ring, ring, "circle");
    pad.throughHole = true;
    pad.drill = drill;
    p.pads.push_back(pad);
    return p;
}

// A part with two 1 x 2 mm pads 2 mm apart, nets n1 and n2.
Part twoPad(const std::string& ref, double x, double y, const std::string& n1, const std::string& n2) {
    // The pads reach from -1.5 to 1.5, which makes 3 mm of copper along x. The edge notes below
    // add up this width for each part.
    Part p = BvTest::part(ref, x, y, -1.5, -1, 1.5, 1);
    p.footprint = "Conn_01x02";
    p.pads.push_back(BvTest::pad("1", n1, -1, 0, 1, 2));
    p.pads.push_back(BvTest::pad("2", n2, 1, 0, 1, 2));
    return p;
}

// The box and position are the same whatever the number of pads. What varies between the callers
// is the footprint, the pad count and the block name.
Part header(const std::string& ref, const std::string& footprint, int pads, const std::string& block) {
    Part p = BvTest::part(ref, 50, 80, -2, -2, 2, 2);
    p.footprint = footprint;
    p.block = block;
    for (int i = 0; i < pads; ++i) p.pads.push_back(BvTest::pad(std::to_string(i + 1), "", 0, i * 2.54, 1.7, 1.7));
    return p;
}

// The pointer leads into the vector passed in, so that vector must outlive it. Null means the part
// has no record.
const MechanicalPart* recordOf(const std::vector<MechanicalPart>& out, const std::string& ref) {
    for (const MechanicalPart& m : out)
        if (m.ref == ref) return &m;
    return nullptr;
}

// Common end of the texts for pinned parts that do not fit. It stops before the reference, which
// each expectation adds with the closing words.
const std::string kPinMoves = ". Pinned where it does not fit, and no confirmation makes it fit: the holes and the "
                              "outline stay, the PIN moves (edit_board_shape pin_part ";

} // namespace

TEST(MechanicalFirst, PartsTheMechanicsMustPlace) {
    AIPcbMetrics::Board b;
    b.parts.push_back(mounting("MH1", "MountingHole_3.2mm_M3", 10, 80, 6.4, 3.2));
    Part shield = header("J5", "Arduino_Shield_Socket", 4, "");
    shield.value = "SHIELD";
    b.parts.push_back(shield);
    b.parts.push_back(header("J6", "PinHeader_2x20_P2.54mm_Vertical", 40, "Pi HAT adapter"));
    // J7 has the footprint of J6 but a block that names no other board, and J8 has the right block
    // but only six pins. Neither is expected in the result, so a header needs both signs.
    b.parts.push_back(header("J7", "PinHeader_2x20_P2.54mm_Vertical", 40, "Sensors"));
    b.parts.push_back(header("J8", "PinSocket_1x06_P2.54mm_Vertical", 6, "Pi HAT adapter"));
    Part drawing = header("J9", "Arduino_Uno_Shield", 4, "");
    // Its footprint name would match like that of J5, but a part that is only a graphic is left
    // out.
    drawing.graphic = true;
    b.parts.push_back(drawing);

    const Definition bare = outlined(100, 60);
    const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, bare, {});
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].ref, "MH1");
    EXPECT_EQ(out[0].text, "a mounting hole, and the drawing gives no hole for it to take: where the screw goes is "
                           "the mechanics' call");
    // A part that merely waits for a position is not a conflict. The ring that crosses the edge in
    // the next test is one.
    EXPECT_FALSE(out[0].conflict);
    EXPECT_EQ(out[1].text, "Arduino_Shield_Socket mates with another board (\"arduino\"): its pins must meet that "
                           "board's, pin 1 to pin 1");
    EXPECT_EQ(out[2].ref, "J6");
    EXPECT_EQ(out[2].text, "PinHeader_2x20_P2.54mm_Vertical mates with another board (\"hat\" in its block \"Pi HAT "
                           "adapter\"): its pins must meet that board's, pin 1 to pin 1");

    // A hole in the drawing (of another size: nothing is seated) silences the mounting part;
    // confirmed and pinned parts are skipped.
    Definition holed = bare;
    holed.mountHoles.push_back(hole("H1", 90, 50, 5.0));
    pin(holed, "J6", 50, 80);
    const std::vector<MechanicalPart> fewer = AIPcbLayout::mechanicalFirst(b, holed, {"J5"});
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(fewer.empty()) << fewer.front().ref;
}

TEST(MechanicalFirst, RingThatCrossesTheEdge) {
    AIPcbMetrics::Board b;
    b.parts.push_back(mounting("MH1", "MountingHole_3.2mm_M3_Pad", 3, 30, 6.4, 3.2));
    Definition d = outlined(100, 60);
    // Same centre and diameter as the part's drill, so the part sits on this hole. The ring's
    // radius of 3.20 mm is more than the 3.00 mm to the edge. The largest ring that fits keeps
    // 0.25 mm from the edge: 2 × (3.00 - 0.25) = 5.50 mm.
    d.mountHoles.push_back(hole("H1", 3, 30, 3.2));
    const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, d, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].conflict);
    EXPECT_EQ(out[0].text,
              "MountingHole_3.2mm_M3_Pad's copper ring is 6.40 mm across, on the drawing's hole 3.00 mm from the board "
              "edge — it crosses the edge. The hole stays where the other board has it; the PART changes, in the "
              "design chat: remove MH1 from the design if nothing connects to it — the drawing's hole is an unplated "
              "hole the board cut drills (MountingHole_3.2mm_M3 without a part) — or a part whose ring is at most "
              "5.50 mm across");
    // The part is not pinned, so confirming it is enough to silence the record. A pinned part that
    // does not fit is reported even when confirmed, as a later test shows.
    EXPECT_TRUE(AIPcbLayout::mechanicalFirst(b, d, {"MH1"}).empty());
}

TEST(MechanicalFirst, RingThatMeetsAPinWithoutAnOutline) {
    // No outline: no edge clause, and the ring is sized from the pin alone.
    AIPcbMetrics::Board b;
    b.parts.push_back(mounting("MH2", "MountingHole_2.2mm", 50, 30, 4.4, 2.2));
    // The pad's near side is at 52.3 - 0.2 = 52.1, which is 2.10 mm from the hole's centre and
    // inside the ring's radius of 2.20 mm. With 0.2 mm kept between them, the ring may be 2 ×
    // (2.10 - 0.2) = 3.80 mm across.
    Part j = BvTest::part("J1", 52.3, 30, -0.2, -0.2, 0.2, 0.2);
    j.footprint = "TestPoint";
    j.pads.push_back(BvTest::pad("1", "SIG", 0, 0, 0.4, 0.4));
    b.parts.push_back(j);
    Definition d;
    d.mountHoles.push_back(hole("H1", 50, 30, 2.2));
    pin(d, "J1", 52.3, 30);
    const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, d, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text,
              "MountingHole_2.2mm's copper ring is 4.40 mm across, on the drawing's hole 2.10 mm from J1.1's copper — "
              "it meets that pin. The hole stays where the other board has it; the PART changes, in the design chat: "
              "remove MH2 from the design if nothing connects to it — the drawing's hole is an unplated hole the board "
              "cut drills (no pad) — or a part whose ring is at most 3.80 mm across");
}

TEST(MechanicalFirst, PinnedCopperInAHoleKeepOut) {
    AIPcbMetrics::Board b;
    // The pad's near side is at 20.35 - 0.25 = 20.10, so 0.10 mm from the centre of the hole. The
    // hole's radius is 1.60 mm, and with the 0.2 mm added copper has to keep 1.80 mm.
    Part u = BvTest::part("U1", 20.35, 20, -0.25, -0.25, 0.25, 0.25);
    u.footprint = "Pad_0.5mm";
    u.pads.push_back(BvTest::pad("1", "A", 0, 0, 0.5, 0.5));
    b.parts.push_back(u);
    Definition d = outlined(100, 60);
    d.mountHoles.push_back(hole("H1", 20, 20, 3.2));
    pin(d, "U1", 20.35, 20);
    // Confirmation does not excuse a pinned part that does not fit.
    const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, d, {"U1"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "U1.1's copper comes 0.10 mm from the centre of the drawing's hole H1 at (20.00, 20.00), "
                           "inside the 3.20 mm hole itself (copper keeps 1.80 mm from it: the hole's radius and a "
                           "fab's 0.2 mm)" +
                               kPinMoves + "U1 again, clear of every keep-out)");

    // The keep-out of the drawing takes the place of the 0.2 mm and is not added to it: 1.60 +
    // 1.50 = 3.10 mm.
    d.mountHoles[0].keepOutMm = 1.5;
    const std::string kept = AIPcbLayout::mechanicalFirst(b, d, {})[0].text;
    EXPECT_NE(kept.find("(copper keeps 3.10 mm from it: the hole's radius and the 1.50 mm keep-out the drawing "
                        "gives)"),
              std::string::npos)
        << kept;
}

TEST(MechanicalFirst, PinnedPartsOfTwoNetsTooClose) {
    struct Case {
        double x2;  // J2's origin: the gap between J1.2 and J2.1 is x2 - 33
        std::string tail;
    };
    // The three gaps are 0, 0.15 and 0.25 mm: touching, under the 0.2 mm limit and clear of it.
    // The limit itself is not used, since a rounded difference could fall on either side.
    const std::vector<Case> cases = {
        {33.0, "J1.2 (N2) is 0.00 mm from J2.1 (N3): copper of two nets touching — a short"},
        {33.15, "J1.2 (N2) is 0.15 mm from J2.1 (N3): copper of two nets closer than a fab's 0.2 mm"},
        {33.25, ""},
    };
    for (const Case& c : cases) {
        AIPcbMetrics::Board b;
        b.parts.push_back(twoPad("J1", 30, 30, "N1", "N2"));
        b.parts.push_back(twoPad("J2", c.x2, 30, "N3", "N4"));
        Definition d;  // no outline: no edge note
        pin(d, "J1", 30, 30);
        pin(d, "J2", c.x2, 30);
        const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, d, {});
        if (c.tail.empty()) {
            EXPECT_TRUE(out.empty()) << c.x2;
            continue;
        }
        // The conflict is reported once for each of the two parts, because moving either one can
        // solve it.
        ASSERT_EQ(out.size(), 2u) << c.x2;
        EXPECT_EQ(out[0].text, c.tail + kPinMoves + "J1 again, clear of every keep-out)");
        EXPECT_EQ(out[1].ref, "J2");
    }
}

TEST(MechanicalFirst, EdgeNoteOnceAnEdgeWithItsFreeStretches) {
    AIPcbMetrics::Board b;
    b.parts.push_back(twoPad("J1", 30, 2, "N1", "N2"));
    b.parts.push_back(twoPad("J2", 33, 2, "N3", "N4"));
    Definition d = outlined(100, 60);
    d.mountHoles.push_back(hole("H1", 50, 2, 5.6));  // keeps 3 mm round x = 50, inside the band
    pin(d, "J1", 30, 2);
    pin(d, "J2", 33, 2);
    const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, d, {});
    ASSERT_EQ(out.size(), 2u);
    // The hole keeps 2.80 + 0.20 = 3 mm on both sides of x = 50 and copper stays 0.25 mm inside
    // the outline, which leaves 0.25 to 47 and 53 to 99.75. Two parts of 3 mm with one gap of 0.2
    // mm need 6.20 mm, so one stretch can take both.
    EXPECT_EQ(out[0].text,
              "J1.2 (N2) is 0.00 mm from J2.1 (N3): copper of two nets touching — a short" + kPinMoves +
                  "J1 again, clear of every keep-out). Along the y = 0.00 edge the holes' keep-outs leave x 0.25 … "
                  "47.00 (46.75 mm), x 53.00 … 99.75 (46.75 mm). The 2 part(s) pinned along it (J1 J2) are 6.00 mm of "
                  "copper along the edge: side by side at a fab's 0.2 mm apart they need 6.20 mm — they fit in the "
                  "46.75 mm stretch: pin them inside it, clear of the keep-outs");
    // The same pair seen from J2, with the pins in the other order. The note on the edge is not
    // repeated, since the record of J1 already gives it.
    EXPECT_EQ(out[1].text, "J2.1 (N3) is 0.00 mm from J1.2 (N2): copper of two nets touching — a short" + kPinMoves +
                               "J2 again, clear of every keep-out)");
}

TEST(MechanicalFirst, EdgeNoteWhenThePartsDoNotFitBetweenTheHoles) {
    AIPcbMetrics::Board b;
    b.parts.push_back(twoPad("J1", 3, 2, "N1", "N2"));
    b.parts.push_back(twoPad("J2", 6, 2, "N3", "N4"));
    // J3 stands beyond the hole and touches neither of the others, but it is pinned along the same
    // edge and so counts among the three parts of the note.
    b.parts.push_back(twoPad("J3", 16, 2, "N5", "N6"));
    Definition d = outlined(20, 60);
    d.mountHoles.push_back(hole("H1", 10, 2, 5.6));
    for (const Part& p : b.parts) pin(d, p.ref, p.x, p.y);
    const std::vector<MechanicalPart> out = AIPcbLayout::mechanicalFirst(b, d, {});
    const MechanicalPart* j1 = recordOf(out, "J1");
    ASSERT_NE(j1, nullptr);
    // The hole blocks 7 to 13, which leaves two stretches of 6.75 mm. Three parts of 3 mm with two
    // gaps of 0.2 mm need 9.40 mm, so the text offers choices instead of telling the reader to pin
    // them in one stretch.
    const std::string tail =
        "Along the y = 0.00 edge the holes' keep-outs leave x 0.25 … 7.00 (6.75 mm), x 13.00 … 19.75 (6.75 mm). The 3 "
        "part(s) pinned along it (J1 J2 J3) are 9.00 mm of copper along the edge: side by side at a fab's 0.2 mm apart "
        "they need 9.40 mm — more than the longest stretch (6.75 mm): they cannot all stand in one row between the "
        "holes. Something has to change, and the person chooses what: fewer of them on this edge, some in the "
        "stretches beyond the holes, narrower copper (at most 2.12 mm each along the edge for all 3 in the longest "
        "stretch: another land pattern, in the design chat), or a larger board";
    // Without this check a text shorter than the tail would make the unsigned subtraction below
    // wrap round, and substr would throw.
    ASSERT_GE(j1->text.size(), tail.size());
    EXPECT_EQ(j1->text.substr(j1->text.size() - tail.size()), tail);
    // Only the first part along the edge carries the note, so no other record may contain its
    // opening words.
    for (const MechanicalPart& m : out) {
        if (m.ref != "J1") {
            EXPECT_EQ(m.text.find("Along the"), std::string::npos) << m.ref;
        }
    }
}

TEST(MechanicalFirst, EmptyInputsGiveNothing) {
    EXPECT_TRUE(AIPcbLayout::mechanicalFirst({}, {}, {}).empty());
    AIPcbMetrics::Board b;
    // The part has a box but no copper, so even though it is pinned there is nothing to measure
    // against holes or other parts.
    b.parts.push_back(BvTest::part("R1", 5, 5, -1, -1, 1, 1));  // no pads
    Definition d;
    pin(d, "R1", 5, 5);
    EXPECT_TRUE(AIPcbLayout::mechanicalFirst(b, d, {}).empty());
}
