/*
 * Checks the estimate of whether a parts list can fit a board, by area and by height, before
 * anything is placed. In the area cases assess multiplies the courtyard areas by a packing factor
 * of 2 and divides by the usable area, then combines that verdict with one on height when the case
 * depth is known. Missing data gives UNKNOWN unless the known parts are already too much. The
 * tests also fix the wording of the findings, the summary and the text reports, so a change of
 * phrase or number format shows up here.
 */
#include "board/board_fit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace AIBoardFit;
using AIBoardDefinition::Definition;
using AIBoardDefinition::Severity;

namespace {

// The default board offers 10000 mm2, so a part of A mm2 gives a ratio of 2A / 10000. No case
// height is set, which is why many summaries end with "Height was not checked".
Definition board(double w = 100, double h = 100) {
    Definition d;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    d.hasOutline = true;
    return d;
}

// An area of 0 makes a part with no footprint bound, and a height of 0 stands for a height nobody
// has stated. Both count as unknown, not as a part that takes no room.
PartArea part(const std::string& ref, double area, double height = 0) {
    PartArea p;
    p.ref = ref;
    p.footprint = "FP";
    p.areaMm2 = area;
    p.footprintBound = area > 0;
    p.heightMm = height;
    return p;
}

// Keeps the order of the findings, so comparing with a list also checks which finding comes first
// and that there are no extra ones.
std::vector<std::string> codes(const Report& r) {
    std::vector<std::string> c;
    for (const auto& f : r.findings) c.push_back(f.code);
    return c;
}

// The pointer refers into the report, so the report must be kept in a variable for as long as the
// result is used. A null result means no finding has that code.
const AIBoardDefinition::Finding* finding(const Report& r, const std::string& code) {
    for (const auto& f : r.findings)
        if (f.code == code) return &f;
    return nullptr;
}

using Codes = std::vector<std::string>;

} // namespace

TEST(BoardFit, NoBoard) {
    Definition d;
    // Two points cannot enclose anything, so the board counts as missing even though hasOutline is
    // set. The part's area is then not judged, and this is the sole finding.
    d.outline = {{0, 0}, {1, 1}};
    d.hasOutline = true;
    Report r = assess(d, {part("U1", 10)}, Options());
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].code, "fit: no board");
    EXPECT_EQ(r.findings[0].level, Severity::Warning);
    EXPECT_EQ(r.verdict, UNKNOWN);
    EXPECT_EQ(r.summary(), "UNKNOWN: there is no board shape to measure against.");
}

TEST(BoardFit, EmptyBomFits) {
    Report r = assess(board(), {}, Options());
    EXPECT_EQ(r.ratio, 0);
    EXPECT_EQ(r.verdict, FITS);
    EXPECT_EQ(codes(r), Codes{"fit: what this check is"});
    EXPECT_EQ(r.summary(), "FITS: 0 part(s) need about 0 mm2 of 10000 mm2 available (0%). Area is not the constraint — "
                           "shape, connectors and keepouts still can be.");
}

TEST(BoardFit, AreaVerdicts) {
    // With the factor of 2, 5000 mm2 needs exactly the 10000 available and is still tight, not
    // over. 4000 gives 0.8, where tight has not yet begun. At 0.9 an unbound part turns tight into
    // unknown, because its area could push the total past 1. At 1.2 the verdict is already
    // certain, since an unbound part can only add.
    struct Case {
        std::vector<PartArea> parts;
        int verdict;
        Codes codes;
    } cases[] = {
        {{part("U1", 5000)}, TIGHT, {"fit: tight", "fit: what this check is"}},  // ratio exactly 1
        {{part("U1", 4000)}, FITS, {"fit: what this check is"}},                 // ratio exactly the tight ratio
        {{part("U1", 4500), part("X1", 0)}, UNKNOWN, {"fit: unknown parts"}},    // 0.9 with an unbound part
        {{part("U1", 6000), part("X1", 0)}, WILL_NOT_FIT, {"fit: over the limit", "fit: what this check is"}},
    };
    for (const auto& c : cases) {
        Report r = assess(board(), c.parts, Options());
        EXPECT_EQ(r.areaVerdict, c.verdict) << r.ratio;
        EXPECT_EQ(codes(r), c.codes) << r.ratio;
    }
    Report over = assess(board(), {part("U1", 6000), part("X1", 0)}, Options());
    EXPECT_EQ(over.findings[0].text, "this design needs about 12000 mm2 and the board offers 10000 mm2 — and 1 part(s) "
                                     "are not bound yet, which can only add to it");
    // The summary counts just the part with an area, hence 1 part and not 2; the unbound one is
    // mentioned in the finding.
    EXPECT_EQ(over.summary(), "WILL NOT FIT: 1 part(s) need about 12000 mm2 of board and there is 10000 mm2. No "
                              "arrangement fixes a shortfall of area. Height was not checked: nothing states how deep the "
                              "case is.");
    Report tight = assess(board(), {part("U1", 5000)}, Options());
    EXPECT_EQ(tight.findings[0].text, "the board is about 100% committed before anything is placed");
}

TEST(BoardFit, KeepoutsAndSides) {
    Definition d = board();
    AIBoardDefinition::Keepout k;
    k.id = "all";
    k.ring = d.outline;
    k.noParts = true;
    // The keepout names layer 31 alone, yet the expected usable area with default options is 0:
    // its layer does not reduce what it takes away.
    k.layers = {31};
    d.keepouts.push_back(k);
    Report r = assess(d, {part("U1", 10)}, Options());
    EXPECT_EQ(r.usableMm2, 0);
    // Needing 20 mm2 of nothing gives an infinite ratio, not a division error. The next two checks
    // cover a need of 0 on the same board: with no parts it fits, and with one unbound part it is
    // unknown.
    EXPECT_TRUE(std::isinf(r.ratio));
    EXPECT_EQ(r.areaVerdict, WILL_NOT_FIT);
    EXPECT_EQ(r.findings[0].code, "fit: no usable area");
    EXPECT_EQ(r.findings[0].text, "the board's keepouts forbid parts on all of it (10000 mm2 of keepout on 10000 mm2 "
                                  "of board), so no part fits anywhere");
    EXPECT_EQ(assess(d, {}, Options()).areaVerdict, FITS);
    EXPECT_EQ(assess(d, {part("X", 0)}, Options()).areaVerdict, UNKNOWN);

    Options two;
    two.sides = 2;
    PartArea key = part("SW1", 3000);
    key.topReason = "keys";
    PartArea led = part("D1", 1000);
    led.topReason = "lights";
    Report sides = assess(board(), {key, led}, two);
    EXPECT_EQ(sides.usableMm2, 20000);
    EXPECT_TRUE(sides.topBound);
    // Both parts must be on top, so they need 8000 of the top's 10000 mm2, a ratio of 0.8. Spread
    // over both sides it would be 0.4, but the larger ratio decides and topBound records that.
    EXPECT_DOUBLE_EQ(sides.ratio, 0.8);
    // Now the top needs (4500 + 1000) x 2 = 11000 mm2, or 110%, although the two sides together
    // would be just 55% full.
    key.areaMm2 = 4500;
    Report top = assess(board(), {key, led}, two);
    EXPECT_EQ(top.areaVerdict, WILL_NOT_FIT);
    EXPECT_EQ(top.findings[0].code, "fit: top side over the limit");
    EXPECT_EQ(top.summary().rfind("WILL NOT FIT: the 2 part(s) that must be on top need about 11000 mm2 and the top "
                                  "side has 10000 mm2 (110%) — the bottom side does not help them.",
                                  0),
              0u)
        << top.summary();
}

TEST(BoardFit, Lists) {
    Options o;
    // The limit shortens the stored names and the list in the text, which then ends in an
    // ellipsis. The count in the message is still the full 3.
    o.listLimit = 2;
    Report r = assess(board(), {part("A", 0), part("B", 0), part("C", 0)}, o);
    EXPECT_EQ(r.unknownRefs.size(), 2u);
    EXPECT_EQ(r.findings[0].text, "3 part(s) have no footprint bound, so their area is unknown: A, B, …");
    EXPECT_EQ(r.summary(), "UNKNOWN: 3 of 3 part(s) have no footprint, so there is no honest area total. Bind them and "
                           "ask again. Height was not checked: nothing states how deep the case is.");
}

TEST(BoardFit, Heights) {
    Definition d = board();
    // 6.6 mm of case less 5 of standoff and 1.6 of board leaves 0 above it. Taking off the 0.5 mm
    // margin would give a negative room, so it is held at 0, and the height verdict fails even
    // with no parts.
    d.interiorHeightMm = 6.6;
    d.standoffMm = 5;
    d.thicknessMm = 1.6;
    Report none = assess(d, {}, Options());
    EXPECT_EQ(none.roomMm, 0);
    EXPECT_EQ(none.heightVerdict, WILL_NOT_FIT);
    ASSERT_NE(finding(none, "fit: no headroom"), nullptr);
    EXPECT_EQ(finding(none, "fit: no headroom")->text,
              "the case leaves 0.0 mm above the board and 0.5 mm of that is assembly margin, so there is no room for any "
              "part at all");
    Options two;
    two.sides = 2;
    EXPECT_DOUBLE_EQ(assess(d, {}, two).roomMm, 4.5);  // the standoff below is the larger room

    d.interiorHeightMm = 12;  // 5.4 mm above the board, 4.9 after the margin
    // Against 4.9 mm of room, 3 mm fits, 4.5 mm is about 92% and tight, and 6 mm is over. One part
    // without a height is enough to make the verdict unknown when the others would fit.
    struct Case {
        std::vector<PartArea> parts;
        int verdict;
        const char* code;
    } cases[] = {
        {{part("U1", 10, 3)}, FITS, nullptr},
        {{part("U1", 10, 4.5)}, TIGHT, "fit: tight on height"},
        {{part("U1", 10, 6)}, WILL_NOT_FIT, "fit: over the height"},
        {{part("U1", 10, 3), part("U2", 10)}, UNKNOWN, "fit: unknown heights"},
    };
    for (const auto& c : cases) {
        Report r = assess(d, c.parts, Options());
        EXPECT_EQ(r.heightVerdict, c.verdict);
        if (c.code) {
            EXPECT_NE(finding(r, c.code), nullptr) << c.code;
        }
    }
    // A part that is too tall settles the matter, so the missing height of U2 does not soften the
    // verdict to unknown. It also decides the overall verdict, although the area is hardly used.
    Report tall = assess(d, {part("U1", 10, 6), part("U2", 10)}, Options());
    EXPECT_EQ(finding(tall, "fit: over the height")->text,
              "U1 stands 6.0 mm and there is 4.9 mm to stand in — and 1 part(s) have no height, which can only make it "
              "worse");
    EXPECT_EQ(finding(tall, "fit: over the height")->subject, "U1");
    EXPECT_EQ(tall.verdict, WILL_NOT_FIT);
    Report unknown = assess(d, {part("U1", 10, 3), part("U2", 10)}, Options());
    // The area fits easily, but the unknown height carries over to the overall verdict. The
    // general note on what the check means is then left out.
    EXPECT_EQ(unknown.verdict, UNKNOWN);
    EXPECT_EQ(finding(unknown, "fit: what this check is"), nullptr);
    Report fits = assess(d, {part("U1", 10, 3)}, Options());
    EXPECT_EQ(fits.summary(), "FITS: 1 part(s) need about 20 mm2 of 10000 mm2 available (0%). Area is not the "
                              "constraint — shape, connectors and keepouts still can be. Height: the tallest part "
                              "(U1, 3.0 mm) clears the 4.9 mm available — though it still has to sit where the case is "
                              "that deep.");

    // Without a case height the area verdict decides, and known heights get a note.
    Report noCase = assess(board(), {part("U1", 10, 30)}, Options());
    EXPECT_EQ(noCase.verdict, FITS);
    EXPECT_NE(finding(noCase, "fit: no case height"), nullptr);
}

TEST(BoardFit, ThroughTheLid) {
    Definition d = board();
    // The pin at (15, 15) lies inside this opening from (10, 10) to (20, 20). That, together with
    // the part's reference, exempts SW1 from the height limit.
    d.openings.push_back({"lid", {{10, 10}, {20, 10}, {20, 20}, {10, 20}}, "button"});
    AIBoardDefinition::FixedPart pin;
    pin.ref = "SW1";
    pin.at = {15, 15};
    d.fixedParts.push_back(pin);
    Report noCase = assess(d, {part("SW1", 10, 40)}, Options());
    EXPECT_NE(finding(noCase, "fit: through the lid"), nullptr);
    d.interiorHeightMm = 12;
    Report r = assess(d, {part("SW1", 10, 40), part("U1", 10, 2)}, Options());
    EXPECT_EQ(r.throughLid, 1);
    // At 40 mm SW1 would be far over the room in a 12 mm case. It is left out of the height
    // comparison, so the tallest part is U1 with 2 mm.
    EXPECT_EQ(r.tallestRef, "U1");
    EXPECT_EQ(r.heightVerdict, FITS);
    EXPECT_EQ(finding(r, "fit: through the lid")->text,
              "1 part(s) are pinned under openings of the case and stand through the lid, so its height does not apply "
              "to them: SW1");
}

TEST(BoardFit, PackingAndKeepoutText) {
    // Zero and negative layer counts give 2.0, the same as three layers. The factor drops to 1.6
    // at four layers and stays at 1.4 from six up.
    const std::pair<int, double> table[] = {{0, 2.0}, {1, 2.5}, {3, 2.0}, {4, 1.6}, {5, 1.6}, {6, 1.4}, {40, 1.4},
                                            {-2, 2.0}};
    for (auto [layers, packing] : table) EXPECT_EQ(packingForLayers(layers), packing) << layers;
    // Two variants of the text: an edge reason adds the advice about the board's edge, and
    // keepoutWhy replaces the default explanation. R1 has no keepout and gets no line.
    PartArea ant = part("AE1", 20);
    ant.keepoutMm2 = 35.4;
    ant.edgeReason = "antenna";
    PartArea plain = part("U1", 20);
    plain.keepoutMm2 = 2;
    plain.keepoutWhy = "a fence";
    std::string t = keepoutText({ant, plain, part("R1", 1)});
    EXPECT_EQ(t, "AE1 (FP): its courtyard reaches past its body by 35 mm2 — a keepout drawn into the courtyard, not the "
                 "part's body or pads. Not counted as room the part takes; it is room nothing else may take: no copper "
                 "and no part in it. The part stands at the board's edge, so the keepout goes off the board past the "
                 "edge (the antenna overhanging, the usual way) or lies clear beside it if the antenna is flush — where "
                 "it goes is the person's call.\n"
                 "U1 (FP): its courtyard reaches past its body by 2 mm2 — a fence, not the part's body or pads. Not "
                 "counted as room the part takes; it is room nothing else may take: no copper and no part in it. Keep "
                 "it clear on the board.\n");
    Report r = assess(board(), {ant, plain}, Options());
    // The report's finding holds the same text without the final line break, hence the shortened
    // copy.
    EXPECT_EQ(finding(r, "fit: keepouts")->text, t.substr(0, t.size() - 1));
    EXPECT_EQ(keepoutText({part("R1", 1)}), "");
}

TEST(BoardFit, SidesText) {
    // Parts without an area are counted but add nothing, so the least board area is given as 0 and
    // the header warns that they can only add.
    std::string two = sidesText(board(), {part("A", 0), part("B", 0)}, Options());
    EXPECT_EQ(two.rfind("FIT BY SIDE (packing factor 2.0, 2 part(s), 2 with no area yet — they can only add)\n", 0), 0u);
    EXPECT_NE(two.find("  must be on the TOP side (defaults — the user may say otherwise): none recognised\n"),
              std::string::npos);
    EXPECT_NE(two.find("  LEAST usable board area: top side only >= 0 mm2; both sides >= 0 mm2"), std::string::npos);

    std::vector<PartArea> parts;
    // Seven parts sharing one reason show the limit of six names before the ellipsis. "Keys" and
    // "keys" are compared exactly and form two groups, the larger first.
    for (int i = 0; i < 7; ++i) {
        PartArea p = part("SW" + std::to_string(i + 1), 100);
        p.topReason = "keys";
        parts.push_back(p);
    }
    PartArea odd = part("K1", 100);
    odd.topReason = "Keys";
    parts.push_back(odd);
    std::string s = sidesText(board(), parts, Options());
    // Eight parts of 100 mm2 need 1600 with packing. On two sides half would be 800, but the parts
    // bound to the top still need 1600 there, so a second side saves nothing.
    EXPECT_EQ(s, "FIT BY SIDE (packing factor 2.0, 8 part(s))\n"
                 "  this board, 10000 mm2 usable per side:\n"
                 "    top side only: FITS — needs 1600 of 10000 mm2 (16%)\n"
                 "    both sides:    FITS — the top side's own parts need 1600 of 10000 mm2 (16%); the bottom side does "
                 "not help them\n"
                 "  must be on the TOP side (defaults — the user may say otherwise): 8 part(s), 800 mm2 of courtyard\n"
                 "    7 — keys: SW1, SW2, SW3, SW4, SW5, SW6, …\n"
                 "    1 — Keys: K1\n"
                 "  LEAST usable board area: top side only >= 1600 mm2; both sides >= 1600 mm2 (the larger of half of "
                 "everything, and all of the top-only parts)\n");

    // Without an outline the comparison with the board is replaced by one line, while the keepouts
    // are still listed. A board wholly covered by a keepout shows its share as inf%.
    Definition none;
    Definition full = board();
    AIBoardDefinition::Keepout k;
    k.ring = full.outline;
    k.noParts = true;
    full.keepouts.push_back(k);
    PartArea ant = part("AE1", 10);
    ant.keepoutMm2 = 5;
    std::string bare = sidesText(none, {ant}, Options());
    EXPECT_NE(bare.find("  no board outline yet\n"), std::string::npos);
    EXPECT_NE(bare.find("  KEEPOUTS drawn into courtyards (not in the areas above):\n    AE1 (FP): its courtyard"),
              std::string::npos);
    EXPECT_NE(sidesText(full, {ant}, Options()).find("(inf%)"), std::string::npos);
}

TEST(BoardFit, ByBlockAndCourtyardClaim) {
    std::vector<PartArea> parts = {part("U1", 100), part("U2", 300), part("U3", 0)};
    parts[1].block = "power";
    auto blocks = byBlock(board(), parts, Options());
    ASSERT_EQ(blocks.size(), 2u);
    // The block needing 600 mm2 comes before the unnamed one needing 200, although U1 is listed
    // first. U3 has no area, so it is counted under unknownParts and not under parts.
    EXPECT_EQ(blocks[0].block, "power");
    EXPECT_DOUBLE_EQ(blocks[0].share, 600.0 / 10000);
    EXPECT_EQ(blocks[1].block, "");
    EXPECT_EQ(blocks[1].parts, 1);
    EXPECT_EQ(blocks[1].unknownParts, 1);
    // With no board to divide by, the share is 0, not infinite.
    EXPECT_EQ(byBlock(Definition(), parts, Options())[0].share, 0);

    AIBoardDefinition::Ring sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // The numbers after the rings are two opposite corners of a body rectangle, and the claim is
    // the courtyard outside it: 100 - 50 = 50 here. A rectangle of no width claims nothing and
    // counts the whole courtyard as inside, while one that misses the courtyard leaves the full
    // 100 claimed.
    CourtyardClaim half = courtyardClaim({sq}, 0, 0, 5, 10);
    EXPECT_DOUBLE_EQ(half.totalMm2, 100);
    EXPECT_DOUBLE_EQ(half.insideMm2, 50);
    EXPECT_DOUBLE_EQ(half.claimMm2, 50);
    CourtyardClaim flat = courtyardClaim({sq}, 3, 0, 3, 10);
    EXPECT_DOUBLE_EQ(flat.claimMm2, 0);
    EXPECT_DOUBLE_EQ(flat.insideMm2, 100);
    CourtyardClaim away = courtyardClaim({sq}, 20, 20, 30, 30);
    EXPECT_DOUBLE_EQ(away.insideMm2, 0);
    EXPECT_DOUBLE_EQ(away.claimMm2, 100);
    EXPECT_DOUBLE_EQ(courtyardClaim({}, 0, 0, 1, 1).totalMm2, 0);
}
