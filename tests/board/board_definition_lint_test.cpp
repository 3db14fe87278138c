/*
 * Checks the exact findings reported for a board: code, level, subject, wording, fix and order. In
 * the main table a lambda alters a fresh valid board, check walks the result, and expectFindings
 * compares the two lists. Separate tests cover the scope filter and the reduction of a list to its
 * worst level. Because text is compared in full, rewording a message or reordering the checks
 * fails these tests.
 */
#include "board/board_definition.h"

#include <gtest/gtest.h>

#include <functional>

using namespace AIBoardDefinition;

namespace {

Ring rect(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// The default board produces no findings, so whatever a case reports comes from what its lambda
// added.
Definition board(double w = 100, double h = 80) {
    Definition d;
    d.hasOutline = true;
    d.outline = rect(0, 0, w, h);
    return d;
}

Keepout keepout(const std::string& id, Ring ring, const std::string& why) {
    Keepout k;
    k.id = id;
    k.ring = std::move(ring);
    k.noParts = true;
    k.why = why;
    return k;
}

// level: 0 note, 1 warning, 2 blocker.
Finding F(int level, const std::string& subject, const std::string& code, const std::string& text,
          const std::string& fix = "") {
    // The arguments are reordered here: the struct takes code last, while callers pass it before
    // the text. The cast relies on Severity numbering its values 0, 1, 2 from Note to Blocker.
    return Finding{static_cast<Severity>(level), subject, text, fix, code};
}

const char* const kUnitFix = "re-import stating the source unit";
const char* const kKeepOutFix =
    "state a keep-out that clears the screw head: its radius minus the hole's, measured from the hole's edge (M3: "
    "about 1.5 mm)";

void expectFindings(const std::vector<Finding>& got, const std::vector<Finding>& want, const std::string& name) {
    // ASSERT leaves only this helper, which keeps the indexing below in range; the caller goes on
    // to the next case. A count mismatch also prints the first finding received.
    ASSERT_EQ(got.size(), want.size()) << name << (got.empty() ? "" : ": " + got.front().code + " / " + got.front().text);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].code, want[i].code) << name << " #" << i;
        EXPECT_EQ(got[i].level, want[i].level) << name << " #" << i;
        EXPECT_EQ(got[i].subject, want[i].subject) << name << " #" << i;
        EXPECT_EQ(got[i].text, want[i].text) << name << " #" << i;
        EXPECT_EQ(got[i].fix, want[i].fix) << name << " #" << i;
    }
}

struct Case {
    const char* name;
    std::function<void(Definition&)> build;
    std::vector<Finding> want;
    std::vector<std::string> scope = {};
};

TEST(BoardDefinitionLint, Findings) {
    // Edge gaps for holes run from the rim, not the centre: a 3.2 mm hole centred 3.5 mm in leaves
    // 3.5 - 1.6 = 1.90 mm, and one centred 1 mm in leaves -0.6 mm, still a warning. Values exactly
    // on a limit pass: sides of 600 mm and 5 mm, and a cutout 2 mm from the edge, give no finding.
    const std::vector<Case> cases = {
        {"clean board", [](Definition&) {}, {}},
        {"no edge stops the walk",
         [](Definition& d) {
             // Two points make no ring, so the walk ends with this single blocker. The missing
             // unit, cutout reason and odd thickness set below must not add findings of their own.
             d.outline = {{0, 0}, {1, 1}};
             d.sourceUnit = "";
             d.source = "x.dxf";
             d.cutouts.push_back({"c1", rect(0, 0, 1, 1), ""});
             d.thicknessMm = 9;
         },
         {F(2, "", "check: outer ring", "the board has no edge", "set_outer with the outline from the enclosure drawing")}},
        {"hasOutline false is still linted",
         [](Definition& d) {
             // The flag does not decide whether an edge exists: the outline points from board()
             // are still there, so the cutout is examined as usual.
             d.hasOutline = false;
             d.cutouts.push_back({"c1", rect(40, 30, 60, 50), ""});
         },
         {F(0, "c1", "check: cutout reason", "cutout \"c1\" says nothing about why it is there")}},
        {"too small",
         [](Definition& d) {
             // The message cuts sizes to whole millimetres without rounding, so 4.9 prints as 4,
             // and the 600.5 mm case prints 600. The comparison uses the full value, since 600
             // passes and 600.5 does not.
             d.outline = rect(0, 0, 4.9, 100);
             d.sourceUnit = "inch";
         },
         {F(2, "", "check: board size",
            "the board measures 4 x 100 mm, which is smaller than any board is — the import unit is probably wrong "
            "(source said \"inch\")",
            kUnitFix)}},
        {"too small, no unit", [](Definition& d) { d.outline = rect(0, 0, 100, 3); },
         {F(2, "", "check: board size",
            "the board measures 100 x 3 mm, which is smaller than any board is — the import unit is probably wrong "
            "(source said \"unstated\")",
            kUnitFix)}},
        {"limits pass", [](Definition& d) { d.outline = rect(0, 0, 600, 5); }, {}},
        {"too large", [](Definition& d) { d.outline = rect(0, 0, 600.5, 20); },
         {F(1, "", "check: board size",
            "the board measures 600 x 20 mm — larger than most fabs panelise, so check the import unit", kUnitFix)}},
        {"source without unit", [](Definition& d) { d.source = "case.dxf"; },
         {F(1, "", "check: source unit",
            "the outline came from case.dxf with no unit recorded, so nothing can confirm its scale")}},
        {"cutout near edge", [](Definition& d) { d.cutouts.push_back({"c1", rect(1.5, 30, 10, 40), "vent"}); },
         {F(1, "c1", "check: cutout to edge",
            "cutout \"c1\" comes within 1.50 mm of the board edge, leaving a rib that can snap in depanelling",
            "move it inward, or take it all the way out to the edge so it becomes a notch")}},
        {"cutout at 2 mm", [](Definition& d) { d.cutouts.push_back({"c1", rect(2, 30, 10, 40), "vent"}); }, {}},
        {"hole near edge, plated",
         [](Definition& d) { d.mountHoles.push_back({"h1", {3.5, 40}, 3.2, true, 0}); },
         {F(1, "h1", "check: hole to edge", "mount hole \"h1\" leaves 1.90 mm of board between it and the edge",
            "move it inward")}},
        {"hole near edge, unplated",
         [](Definition& d) { d.mountHoles.push_back({"h1", {3.5, 40}, 3.2, false, 0}); },
         {F(1, "h1", "check: hole to edge", "mount hole \"h1\" leaves 1.90 mm of board between it and the edge",
            "move it inward"),
          F(1, "h1", "check: hole keep-out",
            "mount hole \"h1\" is unplated with no copper keep-out, so a screw head can short whatever is poured up to "
            "it",
            kKeepOutFix)}},
        {"hole over the edge", [](Definition& d) { d.mountHoles.push_back({"h1", {1, 40}, 3.2, true, 0}); },
         {F(1, "h1", "check: hole to edge", "mount hole \"h1\" leaves -0.6 mm of board between it and the edge",
            "move it inward")}},
        {"hole keep-out too large",
         [](Definition& d) {
             // Width across is the hole plus the keep-out on both sides: 3.2 + 2 * 12 = 27.2 mm.
             d.mountHoles.push_back({"h1", {50, 40}, 3.2, false, 12});
             // A keep-out larger than its hole's diameter is not enough to be reported: this ring
             // is just 0.3 + 2 * 0.5 = 1.3 mm across.
             d.mountHoles.push_back({"h2", {20, 40}, 0.3, false, 0.5});
         },
         {F(1, "h1", "check: hole keep-out size",
            "mount hole \"h1\" keeps parts and copper 12.0 mm clear of its EDGE — a ring 27.2 mm across, which may "
            "leave the placer no room",
            "use the screw head's radius minus the hole's radius (M3: about 1.5 mm)")}},
        {"keepout without reason", [](Definition& d) { d.keepouts.push_back(keepout("k1", rect(10, 10, 20, 20), "")); },
         {F(1, "k1", "check: keepout reason",
            "keepout \"k1\" does not say what it is for, so the first person who needs the space will delete it")}},
        {"empty keepout",
         [](Definition& d) {
             Keepout k = keepout("k1", rect(10, 10, 20, 20), "latch");
             k.noParts = false;
             d.keepouts.push_back(k);
         },
         {F(2, "k1", "check: keepout is empty", "keepout \"k1\" forbids nothing — it keeps nothing out",
            "set noCopper, noParts, or a ceiling")}},
        {"keepout ceilings",
         [](Definition& d) {
             Keepout k = keepout("k1", rect(10, 10, 20, 20), "latch");
             // One ceiling raises two notes. The case already leaves 10 - 4.4 - 1.6 = 4 mm, so a
             // cap of 5 mm limits nothing, and noParts means no part could reach it anyway.
             k.ceilingMm = 5;
             d.keepouts.push_back(k);
             d.interiorHeightMm = 10;
             d.standoffMm = 4.4;
             d.thicknessMm = 1.6;
         },
         {F(0, "k1", "check: keepout ceiling",
            "keepout \"k1\" caps height at 5 mm, which is no lower than the 4 mm the case gives everywhere — it "
            "restricts nothing",
            "lower it to what the case really allows here, or drop the cap"),
          F(0, "k1", "check: keepout ceiling",
            "keepout \"k1\" forbids parts outright, so its ceiling is never reached and says nothing",
            "allow parts and keep the ceiling, or drop the ceiling")}},
        {"thin board",
         [](Definition& d) { d.thicknessMm = 0.3; },
         {F(1, "", "check: board thickness",
            "the board is stated as 0.3 mm thick, which is outside what a fab will quote (0.4 to 3.2 mm) — check the "
            "unit",
            "state the thickness in millimetres"),
          F(1, "", "check: interior height unstated",
            "the board's own heights are stated but the case's interior is not, so nothing can say whether the lid "
            "closes",
            "set_heights with the interior height of the enclosure")}},
        {"no headroom",
         [](Definition& d) {
             // 5 - 4 - 1.6 = -0.6 mm, and all three heights are stated, so they contradict each
             // other.
             d.interiorHeightMm = 5;
             d.standoffMm = 4;
             d.thicknessMm = 1.6;
         },
         {F(2, "", "check: no headroom",
            "the case is 5 mm inside and the standoff and board take all of it, so there is no room above the board at "
            "all",
            "correct the interior height, the standoff or the thickness")}},
        {"thickness unstated",
         [](Definition& d) {
             // Thickness stays unset, so the room above would come out as 10 - 3 = 7 mm, too much
             // by the board itself.
             d.interiorHeightMm = 10;
             d.standoffMm = 3;
         },
         {F(1, "", "check: thickness unstated",
            "the case states an interior height but the board has no thickness, so the room above it is overstated by "
            "however thick it turns out to be",
            "set_heights with the board thickness (1.6 mm is usual)")}},
        {"standoff unstated",
         [](Definition& d) {
             d.interiorHeightMm = 10;
             d.thicknessMm = 1.6;
         },
         {F(0, "", "check: standoff unstated",
            "no standoff is stated, so the board is taken to sit flat on the floor of the case and the bottom side has "
            "no room",
            "set_heights with the standoff, when the case has bosses")}},
        {"openings",
         [](Definition& d) {
             d.openings.push_back({"o1", rect(70, 5, 90, 20), ""});
             d.openings.push_back({"o2", rect(10, 5, 30, 20), ""});
             // Two points enclose no area, so no part can be found under this opening and it is
             // reported like the empty o2.
             d.openings.push_back({"o3", {{10, 5}, {30, 5}}, ""});
             // The boundary counts as under the opening: x = 90 is o1's right side, so o1 gets no
             // finding.
             d.fixedParts.push_back({"SW1", {90, 12}, 0, "button", {}, -1});  // on o1's edge
         },
         {F(0, "o2", "check: opening unused",
            "nothing is pinned under opening \"o2\", so no part is known to stand through it",
            "pin_part the part that belongs there, if one does"),
          F(0, "o3", "check: opening unused",
            "nothing is pinned under opening \"o3\", so no part is known to stand through it",
            "pin_part the part that belongs there, if one does")}},
        {"pinned in keepouts",
         [](Definition& d) {
             d.keepouts.push_back(keepout("tab-1", rect(40, 0, 60, 10), "tab"));
             Keepout copper = keepout("k2", rect(40, 0, 60, 10), "antenna");
             copper.noParts = false;
             copper.noCopper = true;
             d.keepouts.push_back(copper);
             // J1 and J2 both lie in tab-1, yet only J2 is reported. Besides the name and 1 mm of
             // Y, the two differ in their reason text, so keep J1's wording when editing. Neither
             // trips k2, which bans copper but not parts.
             d.fixedParts.push_back({"J1", {50, 5}, 0, "sits on a tab out of the board's edge", {}, -1});
             d.fixedParts.push_back({"J2", {50, 6}, 0, "case", {}, -1});
         },
         {F(2, "J2", "check: fixed in keepout", "J2 is pinned inside keepout \"tab-1\", which forbids parts",
            "unpin it, or narrow the keepout")}},
    };
    for (const auto& c : cases) {
        Definition d = board();
        c.build(d);
        expectFindings(check(d, c.scope), c.want, c.name);
    }
}

TEST(BoardDefinitionLint, Scope) {
    Definition d = board();
    d.source = "case.dxf";
    d.thicknessMm = 1.6;
    // The side holes leave 3 - 1.6 = 1.4 mm to the edge and the unnamed one 2 - 1.6 = 0.4 mm, so
    // all three raise an edge warning. Being plated, they raise none about keep-out.
    d.mountHoles.push_back({"H1", {3, 40}, 3.2, true, 0});
    d.mountHoles.push_back({"H2", {97, 40}, 3.2, true, 0});
    d.mountHoles.push_back({"", {50, 78}, 3.2, true, 0});
    d.keepouts.push_back(keepout("K", rect(40, 30, 60, 50), "latch"));
    // This part shares its name with a mount hole, so a scope of H1 must select findings about
    // both.
    d.fixedParts.push_back({"H1", {50, 40}, 0, "case", {}, -1});
    d.fixedParts.push_back({"J5", {45, 40}, 0, "case", {}, -1});

    // d is captured by reference, so calls after the outline is cleared see the change. An empty
    // subject leaves a trailing space in the string.
    auto codes = [&](const std::vector<std::string>& scope) {
        std::vector<std::string> out;
        for (const Finding& f : check(d, scope)) out.push_back(f.code + " " + f.subject);
        return out;
    };
    EXPECT_EQ(codes({"H1"}), (std::vector<std::string>{"check: hole to edge H1", "check: fixed in keepout H1"}));
    // A scope holding the empty string is a filter, unlike an empty scope: it keeps board-wide
    // findings, whose subject is empty, and the one about the unnamed hole.
    EXPECT_EQ(codes({""}), (std::vector<std::string>{"check: source unit ", "check: hole to edge ",
                                                     "check: interior height unstated "}));
    // Unfiltered: source unit, three holes near the edge, interior height, and two parts in
    // keep-out K.
    EXPECT_EQ(codes({}).size(), 7u);
    // The missing-edge check ignores the scope.
    d.outline.clear();
    // hasOutline is still true, so the missing points alone trigger this, and the two H1 findings
    // are gone because the walk stopped.
    EXPECT_EQ(codes({"H1"}), (std::vector<std::string>{"check: outer ring "}));
}

TEST(BoardDefinitionLint, WorstLevel) {
    EXPECT_EQ(worstLevel({}), std::nullopt);
    EXPECT_EQ(worstLevel({F(0, "", "a", "t"), F(0, "", "b", "t")}), Severity::Note);
    // The blocker sits in the middle, so taking the first or last level would fail.
    EXPECT_EQ(worstLevel({F(1, "", "a", "t"), F(2, "", "b", "t"), F(0, "", "c", "t")}), Severity::Blocker);
}

} // namespace
