/*
 * Checks how a list of parts becomes proposed board sizes. Each test builds a request, runs it
 * through propose(), and reads the proposal's options, findings and per-layer rows, or the report
 * text that describe() makes from it. The numbers start from one shared list of 800 mm2, so
 * expected sizes can be worked out by hand, and tests vary a copy of it one condition at a time.
 * Many expected strings are exact, so rewording a message means changing them here too.
 */
#include "board/board_sizing.h"

#include <gtest/gtest.h>

using namespace AIBoardSizing;
using AIBoardDefinition::Severity;
using AIBoardFit::PartArea;

namespace {

// An area of 0 stands for a part with no footprint bound, since footprintBound follows from it.
// The width and length matter for the largest-part checks and can stay 0 elsewhere.
PartArea part(const std::string& ref, double area, double w = 0, double l = 0) {
    PartArea p;
    p.ref = ref;
    p.footprint = "FP";
    p.areaMm2 = area;
    p.footprintBound = area > 0;
    p.widthMm = w;
    p.lengthMm = l;
    return p;
}

std::vector<std::string> codes(const Proposal& p) {
    std::vector<std::string> c;
    for (const auto& f : p.findings) c.push_back(f.code);
    return c;
}

std::vector<std::string> kinds(const Proposal& p) {
    std::vector<std::string> k;
    for (const auto& o : p.options) k.push_back(o.kind);
    return k;
}

// Returns the first finding with that code, or null. The pointer goes into p.findings, so the
// proposal must be a named object that outlives it; passing a temporary would leave it dangling.
const AIBoardDefinition::Finding* finding(const Proposal& p, const std::string& code) {
    for (const auto& f : p.findings)
        if (f.code == code) return &f;
    return nullptr;
}

using Strings = std::vector<std::string>;

// 40 parts of 20 mm2: 800 mm2, 1600 mm2 with the default packing.
Request bom() {
    Request r;
    for (int i = 0; i < 40; ++i) r.parts.push_back(part("R" + std::to_string(i + 1), 20, 4, 5));
    r.copperLayers = 2;
    return r;
}

} // namespace

TEST(BoardSizing, NothingMeasured) {
    Request r;
    // With no measured area there is nothing to size from, so holes and a hole diameter cannot
    // produce an option on their own.
    r.parts = {part("U1", 0), part("U2", 0)};
    r.holes = 4;
    r.holeDiameterMm = 3;
    Proposal p = propose(r);
    EXPECT_EQ(codes(p), (Strings{"sizing: holes", "sizing: nothing measured"}));
    EXPECT_TRUE(p.options.empty());
    EXPECT_TRUE(p.byLayers.empty());
    std::string text = describe(p);
    EXPECT_NE(text.find("  from: 0 part(s) measured, 2 with no footprint (every size is a FLOOR); 0 mm2 of parts = 0 "
                        "mm2 with packing, on 1 side(s)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  heights: none stated, so nothing here says what a case has to clear\n"), std::string::npos);
    EXPECT_NE(text.find("  note: mounting holes were asked for"), std::string::npos);
    EXPECT_EQ(text.find("Plain rectangles"), std::string::npos);
}

TEST(BoardSizing, CompactAndRoomy) {
    Proposal p = propose(bom());
    ASSERT_EQ(kinds(p), (Strings{"compact", "roomy"}));
    const Option& c = p.options[0];
    // 1600 mm2 at 80 %: 2000 mm2, square: 45 x 45 is the first whole size that holds it.
    EXPECT_EQ(sizeOf(c), "45 x 45 mm");
    EXPECT_LE(c.fit.ratio, 0.8 + 1e-9);
    EXPECT_EQ(c.board.source, "proposed from the BOM");
    EXPECT_EQ(c.board.outline.size(), 4u);
    EXPECT_DOUBLE_EQ(c.areaMm2, 2025);
    EXPECT_TRUE(c.within100);
    EXPECT_GE(p.options[1].widthMm, p.options[1].heightMm);
    // At 60 % the same 1600 mm2 needs about 2667 mm2, hence a larger board than the compact one.
    EXPECT_LE(p.options[1].fit.ratio, 0.6 + 1e-9);
    EXPECT_TRUE(p.byLayers.empty());  // a layer count was chosen
    EXPECT_EQ(p.largestRef, "R1");
    EXPECT_DOUBLE_EQ(p.largestLongMm, 5);

    // A tight ratio of zero or below falls back to the default rather than failing every size.
    Request zero = bom();
    zero.fit.tightRatio = 0;
    Proposal z = propose(zero);
    ASSERT_FALSE(z.options.empty());
    EXPECT_EQ(sizeOf(z.options[0]), "45 x 45 mm");

    Request floor = bom();
    // U7 adds no area but sets the floor flag, and the keepout on R1 brings a finding of its own,
    // listed first.
    floor.parts.push_back(part("U7", 0));
    floor.parts[0].keepoutMm2 = 12;
    Proposal f = propose(floor);
    EXPECT_TRUE(f.floor);
    EXPECT_EQ(codes(f), (Strings{"sizing: keepouts", "sizing: unknown parts"}));
    EXPECT_EQ(finding(f, "sizing: unknown parts")->text,
              "1 part(s) have no footprint bound, so every size here is a FLOOR: U7");
    EXPECT_NE(describe(f).find("  from: 40 part(s) measured, 1 with no footprint (every size is a FLOOR); "),
              std::string::npos);
}

TEST(BoardSizing, EdgeRowAndEdgeNeed) {
    Request r = bom();
    PartArea j1 = part("J1", 20, 12, 6);
    j1.edgeReason = "connector";
    j1.edgeMm = 12;
    PartArea j2 = j1;
    j2.ref = "J2";
    j2.edgeMm = 8;
    PartArea ae = part("AE1", 20, 5, 5);
    // AE1 has an edge reason but no edge length. It counts among the four edge parts, yet adds
    // neither length nor gap to the total.
    ae.edgeReason = "antenna";
    PartArea j3 = j1;
    j3.ref = "J3";
    j3.edgeMm = 30;
    r.parts.insert(r.parts.end(), {j1, j2, ae, j3});
    Proposal p = propose(r);
    // Three measured lengths make 50 mm, and the two 3 mm gaps between them bring it to 56 mm.
    EXPECT_DOUBLE_EQ(p.edgeNeedMm, 12 + 8 + 30 + 2 * 3.0);
    ASSERT_EQ(kinds(p), (Strings{"compact", "edge_row", "roomy"}));
    EXPECT_NE(p.options[1].why.find("(4) side by side on ONE side"), std::string::npos);
    // The row needs 56 mm plus 1 mm at both ends, so at least 58 mm of width.
    EXPECT_GE(p.options[1].widthMm, 2 * 1.0 + p.edgeNeedMm);
    EXPECT_TRUE(p.options[1].edgeOneSide);
    EXPECT_FALSE(p.options[0].edgeOneSide);
    std::string text = describe(p);
    // Parts are grouped by reason, so J3 prints beside J1 and J2 although AE1 comes before it in
    // the request.
    EXPECT_NE(text.find("  at the edge: J1 12.0 mm, J2 8.0 mm, J3 30.0 mm — connector; AE1 (unmeasured) — antenna; "
                        "56.0 mm of edge side by side\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(", edge parts on one side: no ("), std::string::npos);
}

TEST(BoardSizing, LimitsAndEnvelope) {
    Request r = bom();
    r.limitWidthMm = 30;  // the limits are ordered: 40 x 30
    r.limitHeightMm = 40;
    Proposal p = propose(r);
    // 30 mm short side: 2000 / 30 -> 67 mm long, still outside the 40 mm long limit.
    ASSERT_EQ(kinds(p), (Strings{"compact", "roomy", "envelope"}));
    const Option& env = p.options[2];
    EXPECT_EQ(sizeOf(env), "40 x 30 mm");
    EXPECT_FALSE(p.options[0].withinLimits);
    const auto* over = finding(p, "sizing: over the limits");
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->level, Severity::Blocker);
    // The limits give 1200 mm2: 1600 / 1200 is 133 %, and spreading the parts over both sides
    // halves it to 67 %.
    EXPECT_EQ(over->text, "the parts do not fit the limits: the least board at the fit's limit is 45 x 45 mm, the "
                          "limits 40 x 30 mm would be 133 % committed on 1 side(s); on both sides it would be 67 % "
                          "committed");

    // Roomier limits take the compact board inside them.
    Request wide = bom();
    // A 45 mm square would break the 30 mm limit, so the short side is held at 30 and the long
    // side becomes 2000 / 30, rounded up to 67.
    wide.limitWidthMm = 100;
    wide.limitHeightMm = 30;
    Proposal q = propose(wide);
    EXPECT_EQ(sizeOf(q.options[0]), "67 x 30 mm");
    EXPECT_TRUE(q.options[0].withinLimits);
    EXPECT_EQ(finding(q, "sizing: over the limits"), nullptr);

    Request big = bom();
    big.parts.push_back(part("U9", 100, 50, 8));
    big.limitWidthMm = 45;
    big.limitHeightMm = 45;
    Proposal b = propose(big);
    const auto* largest = finding(b, "sizing: largest part");
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->text, "U9 alone is 50.0 x 8.0 mm, larger than the limits allow");
    EXPECT_EQ(largest->subject, "U9");
}

TEST(BoardSizing, LayerRows) {
    Request r = bom();
    // Zero means no layer count was chosen, which is what brings the 2 and 4 layer rows.
    r.copperLayers = 0;
    Proposal p = propose(r);
    ASSERT_EQ(p.byLayers.size(), 2u);
    EXPECT_EQ(p.byLayers[0].layers, 2);
    EXPECT_DOUBLE_EQ(p.byLayers[0].packing, 2.0);
    EXPECT_EQ(p.byLayers[1].layers, 4);
    EXPECT_DOUBLE_EQ(p.byLayers[1].packing, 1.6);
    EXPECT_DOUBLE_EQ(p.byLayers[0].widthMm, 45);
    // Packing 1.6 gives 1280 mm2, which at 80 % needs 1600 mm2, about 40 mm square.
    EXPECT_LT(p.byLayers[1].widthMm, 45);
    std::string text = describe(p);
    EXPECT_NE(text.find("  COPPER LAYERS not chosen — the person's call, it costs money: on 2 layers (packing 2.0) the "
                        "least board is 45 x 45 mm; on 4 layers (packing 1.6) the least board is "),
              std::string::npos)
        << text;
    // A stated count suppresses the rows even when it is neither of the two they compare.
    r.copperLayers = 6;
    EXPECT_TRUE(propose(r).byLayers.empty());
}

TEST(BoardSizing, NoSizeAfterEveryAttempt) {
    // A hole that always crosses the edge: every rectangle is refused.
    Request r = bom();
    r.holes = 4;
    r.holeDiameterMm = 10;
    // The inset of 1 mm is less than the 5 mm radius, so growing the rectangle never helps and the
    // search has to end in a Blocker.
    r.holeInsetMm = 1;
    Proposal p = propose(r);
    EXPECT_TRUE(p.options.empty());
    const auto* none = finding(p, "sizing: no size");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->level, Severity::Blocker);
    // A match at position 0 makes this a prefix check. The size reached is left open, while the
    // next check wants the refused edit quoted.
    EXPECT_EQ(none->text.rfind("no board could be sized: no rectangle up to ", 0), 0u) << none->text;
    EXPECT_NE(none->text.find(" mm holds it (edit 2 (add_mount_hole): "), std::string::npos) << none->text;
}

TEST(BoardSizing, SizedAndText) {
    Request r = bom();
    Proposal p = propose(r);
    Option o;
    o.kind = "kept";
    std::string problem;
    // A refusal leaves the option as it was, which the kept kind shows.
    EXPECT_FALSE(sized(r, p, 0, 50, o, &problem));
    EXPECT_EQ(problem, "both sides need a length");
    EXPECT_EQ(o.kind, "kept");
    // The sides are turned so that the longer comes first. 600 mm2 cannot hold 1600 mm2, yet the
    // call still succeeds: the verdict is in the fit, not in the return value.
    ASSERT_TRUE(sized(r, p, 20, 30, o, &problem));
    EXPECT_EQ(o.kind, "custom");
    EXPECT_EQ(sizeOf(o), "30 x 20 mm");
    EXPECT_EQ(o.fit.areaVerdict, AIBoardFit::WILL_NOT_FIT);

    std::string text = describe(p);
    EXPECT_EQ(text.rfind("BOARD SIZES FROM THE BOM — proposed, not chosen: the person picks. Every number is measured "
                         "(AIBoardFit), none is a score.\n  from: 40 part(s) measured; 800 mm2 of parts = 1600 mm2 "
                         "with packing, on 1 side(s); 2 copper layer(s), as the person chose\n  largest part: R1 5.0 x "
                         "4.0 mm\n  heights: none stated",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("  compact: 45 x 45 mm, 2025 mm2, FITS 79 %, aspect 1.00, largest part fits, within 100 x 100: "
                        "yes\n      the least board that holds the parts at the fit's own limit (80 %), square"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("  Plain rectangles: the corners, holes and where the connectors go are the person's to shape "
                        "(edit_board_shape)."),
              std::string::npos);
}
