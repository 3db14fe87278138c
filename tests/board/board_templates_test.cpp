/*
 * Checks named board templates from lookup to finished geometry: a key and numeric parameters go
 * into build, which fills a definition, its anchors and an error text. Most cases go through a
 * helper that gathers those outputs in one value, and a second helper measures the outline's
 * bounding box. Expected coordinates are in millimetres and follow from the hole pattern, the
 * board size, the rotation and the origin shift. The last tests move a built board onto another
 * board's holes and compare the generated description texts.
 */
#include "board/board_templates.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace AIBoardTemplates;
using AIBoardDefinition::Definition;

namespace {

struct Built {
    bool ok = false;
    Definition def;
    std::vector<Anchor> anchors;
    std::string error;
};

Built make(const std::string& key, const Params& params) {
    Built b;
    b.ok = build(key, params, b.def, b.anchors, b.error);
    return b;
}

void box(const Definition& d, double& minX, double& minY, double& maxX, double& maxY) {
    // Starts inside out so that the first point sets all four limits. An empty outline leaves them
    // that way, and the width then comes out hugely negative.
    minX = minY = 1e30;
    maxX = maxY = -1e30;
    for (const auto& p : d.outline) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
}

} // namespace

TEST(BoardTemplates, FindByIdAndAlias) {
    // The template count also appears in the "7 exist" message and in the line count in
    // Descriptions, so a new template changes all three.
    ASSERT_EQ(all().size(), 7u);
    EXPECT_EQ(find("RPI-HAT")->id, "rpi-hat");
    EXPECT_EQ(find("Bonnet")->id, "rpi-uhat");
    EXPECT_EQ(find("30x30")->id, "fpv-30.5");
    // Case is ignored, but a leading space is not trimmed: "hat" is an alias, " hat" finds
    // nothing.
    EXPECT_EQ(find(" hat"), nullptr);
}

TEST(BoardTemplates, BuildFailures) {
    // Pre-filled outputs show that a failed build leaves the caller's definition and anchors as
    // they were; only the error text is written.
    Definition keep;
    keep.source = "before";
    std::vector<Anchor> anchors = {{"a", {1, 1}, ""}};
    std::string error;
    EXPECT_FALSE(build("fpv-20", {}, keep, anchors, error));
    EXPECT_EQ(error, "FPV stack 20 x 20 (M2) needs size_mm (board side, mm) — the standard leaves it open");
    EXPECT_EQ(keep.source, "before");
    EXPECT_EQ(anchors.size(), 1u);

    EXPECT_FALSE(build("nope", {}, keep, anchors, error));
    EXPECT_EQ(error, "no template \"nope\" — 7 exist");
    // The minimum is pattern plus hole plus 1 mm on each side: 30.5 + 3.2 + 2 = 35.7, so 35 is
    // refused and the 36 used further down passes.
    EXPECT_EQ(make("fpv-30.5", {{"size_mm", 35}}).error,
              "a 30.5 mm pattern with 3.2 mm holes needs a board at least 35.7 mm across (size_mm)");
    EXPECT_EQ(make("uno", {{"rotation_deg", 45}}).error, "rotation_deg must be 0, 90, 180 or 270");
    // A huge multiple of 90 is reduced before it becomes an integer.
    EXPECT_TRUE(make("uno", {{"rotation_deg", 9e20}}).ok);
}

TEST(BoardTemplates, FlightStacks) {
    Built b = make("fpv-30.5", {{"size_mm", 36}});
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.def.outline.size(), 4u);
    ASSERT_EQ(b.def.mountHoles.size(), 4u);
    // The pattern is centred: (36 - 30.5) / 2 = 2.75 for the near holes, and 2.75 + 30.5 = 33.25
    // for the far ones. The single anchor sits at the middle, 18.
    EXPECT_DOUBLE_EQ(b.def.mountHoles[0].at.x, 2.75);
    EXPECT_DOUBLE_EQ(b.def.mountHoles[3].at.y, 33.25);
    EXPECT_DOUBLE_EQ(b.def.mountHoles[0].diameterMm, 3.2);
    EXPECT_TRUE(b.def.hasOutline);
    EXPECT_EQ(b.def.source, "template fpv-30.5");
    EXPECT_EQ(b.def.sourceUnit, "mm");
    ASSERT_EQ(b.anchors.size(), 1u);
    EXPECT_DOUBLE_EQ(b.anchors[0].at.x, 18);

    // hole_mm 0 falls back to the template's hole, which a 20 mm board is just too small for.
    EXPECT_EQ(make("fpv-16", {{"size_mm", 20}, {"hole_mm", 0}}).error,
              "a 16 mm pattern with 2.2 mm holes needs a board at least 20.2 mm across (size_mm)");
    // A negative hole size falls back in the same way as zero. 21 mm clears the 16 + 2.2 + 2 =
    // 20.2 minimum.
    Built small = make("fpv-16", {{"size_mm", 21}, {"hole_mm", -1}});
    ASSERT_EQ(small.def.mountHoles.size(), 4u);
    EXPECT_DOUBLE_EQ(small.def.mountHoles[0].diameterMm, 2.2);
    // Eight points are two per corner, as straight cuts give, so the chamfer is used when a radius
    // is passed as well.
    EXPECT_EQ(make("fpv-25.5", {{"size_mm", 30}, {"corner_radius_mm", 3}, {"chamfer_mm", 2}}).def.outline.size(), 8u);
    // A radius above half the side is held to half the side: 40 on a 30 mm board gives as many
    // points as 15, and the width stays 30.
    Built round = make("fpv-25.5", {{"size_mm", 30}, {"corner_radius_mm", 40}});
    Built fifteen = make("fpv-25.5", {{"size_mm", 30}, {"corner_radius_mm", 15}});
    EXPECT_EQ(round.def.outline.size(), fifteen.def.outline.size());
    double minX, minY, maxX, maxY;
    box(round.def, minX, minY, maxX, maxY);
    EXPECT_NEAR(maxX - minX, 30, 1e-9);
}

TEST(BoardTemplates, HatHeights) {
    double minX, minY, maxX, maxY;
    // Without the SMT header the board is 56 mm high; the default is 56.5. The holes move up by
    // the same 0.5 mm, 3.5 to 4 and 52.5 to 53, so their 49 mm spacing stays.
    Built th = make("rpi-hat", {{"smt_header", 0}});
    box(th.def, minX, minY, maxX, maxY);
    EXPECT_NEAR(maxX - minX, 65, 1e-9);
    EXPECT_NEAR(maxY - minY, 56, 1e-9);
    EXPECT_DOUBLE_EQ(th.def.mountHoles[0].at.y, 3.5);
    EXPECT_DOUBLE_EQ(th.def.mountHoles[2].at.y, 52.5);
    EXPECT_DOUBLE_EQ(th.def.mountHoles[0].keepOutMm, 1.725);
    Built smt = make("hat", {});
    box(smt.def, minX, minY, maxX, maxY);
    EXPECT_NEAR(maxY - minY, 56.5, 1e-9);
    EXPECT_DOUBLE_EQ(smt.def.mountHoles[0].at.y, 4);
    EXPECT_DOUBLE_EQ(smt.def.mountHoles[2].at.y, 53);
    EXPECT_TRUE(smt.def.cutouts.empty());
    // The two options end up in different places: the camera slot is an inner cutout, while the
    // display notch adds points to the outline itself.
    Built all = make("rpi-hat", {{"camera_slot", 1}, {"display_cutout", 1}});
    ASSERT_EQ(all.def.cutouts.size(), 1u);
    EXPECT_EQ(all.def.cutouts[0].id, "camera_slot");
    EXPECT_GT(all.def.outline.size(), smt.def.outline.size());
    box(all.def, minX, minY, maxX, maxY);
    EXPECT_NEAR(minX, 0, 1e-9);  // the notch does not move the box
}

TEST(BoardTemplates, RotationAndOrigin) {
    // A negative angle is brought into the 0 to 270 range, so -90 and 270 must give the same
    // points in the same order.
    Built a = make("uno", {{"rotation_deg", -90}});
    Built b = make("uno", {{"rotation_deg", 270}});
    ASSERT_TRUE(a.ok);
    ASSERT_EQ(a.def.outline.size(), b.def.outline.size());
    for (size_t i = 0; i < a.def.outline.size(); ++i) {
        EXPECT_DOUBLE_EQ(a.def.outline[i].x, b.def.outline[i].x);
        EXPECT_DOUBLE_EQ(a.def.outline[i].y, b.def.outline[i].y);
    }
    Built q = make("uno", {{"rotation_deg", 90}});
    double minX, minY, maxX, maxY;
    box(q.def, minX, minY, maxX, maxY);
    EXPECT_NEAR(minX, 0, 1e-12);
    EXPECT_NEAR(minY, 0, 1e-12);
    EXPECT_NEAR(maxX, 53.34, 1e-9);  // turned: the short side now runs along X
    // A quarter turn maps (x, y) to (-y, x): MH1 (15.24, 2.54) -> (-2.54, 15.24), then shifted.
    EXPECT_NEAR(q.def.mountHoles[0].at.x, -2.54 + 53.34, 1e-9);
    EXPECT_NEAR(q.def.mountHoles[0].at.y, 15.24, 1e-9);

    // The origin shift is added to holes and anchors alike: 15.24 + 10 = 25.24 and 2.54 + 5 =
    // 7.54.
    Built o = make("arduino-uno-shield", {{"origin_x_mm", 10}, {"origin_y_mm", 5}});
    EXPECT_NEAR(o.def.mountHoles[0].at.x, 25.24, 1e-9);
    EXPECT_NEAR(o.def.mountHoles[0].at.y, 7.54, 1e-9);
    EXPECT_NEAR(o.anchors[0].at.x, 28.796, 1e-9);
}

TEST(BoardTemplates, AlignToHoles) {
    Built own = make("fpv-30.5", {{"size_mm", 36}});
    Built target = make("fpv-30.5", {{"size_mm", 36}, {"origin_x_mm", 20}, {"origin_y_mm", -4.5}});
    int matched = -1;
    std::string text;
    // On success the board itself is moved, anchors included: the outline corner goes from 0 to 20
    // and the anchor from y 18 to 18 - 4.5 = 13.5.
    ASSERT_TRUE(alignToHoles(own.def, own.anchors, target.def.mountHoles, matched, text));
    EXPECT_EQ(matched, 4);
    EXPECT_EQ(text, "4 of its 4 holes on the target's, moved by (20, -4.5) mm");
    EXPECT_NEAR(own.def.outline[0].x, 20, 1e-9);
    EXPECT_NEAR(own.anchors[0].at.y, 13.5, 1e-9);

    Built again = make("fpv-30.5", {{"size_mm", 36}});
    // One common hole does not fix a position, so at least two must meet. The best count, 1, is
    // still reported and the board stays where it was.
    std::vector<AIBoardDefinition::MountHole> one = {target.def.mountHoles[0]};
    EXPECT_FALSE(alignToHoles(again.def, again.anchors, one, matched, text));
    EXPECT_EQ(matched, 1);
    EXPECT_EQ(text, "no shift puts two of its holes on the target's (within 0.1 mm) — a different pattern, or it needs "
                    "turning first");
    EXPECT_DOUBLE_EQ(again.def.outline[0].x, 0);
    EXPECT_FALSE(alignToHoles(again.def, again.anchors, {}, matched, text));
    EXPECT_EQ(text, "there are no holes to align to");
    Definition none;
    EXPECT_FALSE(alignToHoles(none, again.anchors, one, matched, text));
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(text, "the board has no holes to align");
}

TEST(BoardTemplates, Descriptions) {
    std::string uno = describe(*find("uno"));
    // A template without parameters of its own leaves out the "Params:" part.
    EXPECT_EQ(uno.find(" Params:"), std::string::npos);
    EXPECT_EQ(uno.rfind("arduino-uno-shield — Arduino UNO R3 shield. 68.58 x 53.34", 0), 0u);
    std::string fpv = describe(*find("fpv-30.5"));
    EXPECT_NE(fpv.find(" Params: size_mm (required) [board side, mm]; hole_mm=3.2 [hole diameter (M3 clearance 3.2; "
                       "grommets larger)];"),
              std::string::npos)
        << fpv;
    EXPECT_EQ(fpv.substr(fpv.size() - 12), "are sold on.");
    std::string text = describeAll();
    EXPECT_EQ(text.rfind("BOARD TEMPLATES (every one also takes origin_x_mm, origin_y_mm, rotation_deg):\n- rpi-hat — ", 0),
              0u);
    // Heading, seven templates and closing note make nine lines, so a line break inside a
    // description would show here.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9);
    EXPECT_NE(text.find("\n- fpv-16 — FPV stack 16 x 16 (M2). The board size is yours."), std::string::npos);
    EXPECT_NE(text.find("\nNot here because no drawing gives their hole positions: Feather"), std::string::npos);
}
