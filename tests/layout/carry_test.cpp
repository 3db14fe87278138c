/*
 * Small boards, each with one node SW running from a switch's pads to a lead, are solved for the
 * current named for it, and the result is held against closed forms, via capacities and exact
 * report text. Most tests build the copper by hand so that the answer can be worked out on paper,
 * then pass the board and its rules to AIPcbCarry::judge, whose nets go on to findings and
 * describe. The text tests skip the solve and fill in the states directly. The picture test
 * changes the process environment, so AIDebug::reread has to follow each change there.
 */
#include "layout/carry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "board/debug_switch.h"
#include "hs/dcir/dcir.h"
#include "layout/carry_detail.h"
#include "layout/copper_fixture.h"
#include "layout/via_plan.h"
#include "rules/pcb_ipc.h"
#include "support/findings.h"
#include "support/golden.h"
#include "support/temp_dir.h"

using namespace CopperFixture;
using AIBoardDefinition::Severity;

namespace {

const AIBoardDefinition::Definition kNoOutline;

// A filled rectangle on SW from corner to corner. The ring lists four corners without repeating
// the first, and `closed` stands for the last side.
AIPcbMetrics::Board::CopperShape drawn(int layer, double x0, double y0, double x1, double y1, const std::string& name) {
    AIPcbMetrics::Board::CopperShape s;
    s.layer = layer;
    s.net = "SW";
    s.label = name;
    s.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    s.filled = true;
    s.closed = true;
    return s;
}

// A switch U1 of two pads on SW and a wire-pad lead J1, joined by `copper`.
AIPcbMetrics::Board node(double leadX = 44, int leadSide = 0) {
    // U1's two 2 x 1 mm pads meet at y = 11, so they act as one 2 x 2 mm contact over x 5 to 7. J1
    // is 2 x 2 mm as well, over x 43 to 45 at the default place.
    AIPcbMetrics::Board b = board();
    addPart(b, "U1", 6, 11, {BvTest::pad("1", "SW", 0, -0.5, 2, 1), BvTest::pad("2", "SW", 0, 0.5, 2, 1)});
    addPad(b, "J1", "SW", leadX, 11, 2, 2, leadSide);
    return b;
}

// The current is keyed by net name, and the temperature rise is left at its default, which the
// tests expect to be 10 C.
AIPcbRules::Rules carried(double amps) {
    auto r = rules({layer(0, 0), layer(31, 0)});
    r.carried["SW"] = amps;
    return r;
}

// IPC-2221's rule for outer conductors, I = 0.048 x rise^0.44 x area^0.725, solved for the area in
// square mils. For 3 A at 10 C: 3 / (0.048 x 2.754) = 22.7, and 22.7^(1/0.725) is about 74.
double areaMils(double amps, double rise) { return std::pow(amps / (0.048 * std::pow(rise, 0.44)), 1 / 0.725); }

} // namespace

TEST(Carry, WhatIsJudgedAndTheFallbackSwitches) {
    AIPcbMetrics::Board b = node();
    // With no current named, a current of 0, or a net the board does not have, there is nothing to
    // judge: the list is empty, without even a note.
    EXPECT_TRUE(AIPcbCarry::judge(b, kNoOutline, rules({layer(0, 0), layer(31, 0)})).empty());
    EXPECT_TRUE(AIPcbCarry::judge(b, kNoOutline, carried(0)).empty());
    auto absent = carried(5);
    absent.carried = {{"NOPE", 5}};
    EXPECT_TRUE(AIPcbCarry::judge(b, kNoOutline, absent).empty());

    // A lead without a switch; a small single pad is no candidate at all.
    AIPcbMetrics::Board lone = board();
    addPad(lone, "J1", "SW", 10, 10, 2, 2);
    addPad(lone, "R1", "SW", 20, 10, 1, 1);
    const auto nets = AIPcbCarry::judge(lone, kNoOutline, carried(20));
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].note, "no switch and lead found on SW");
    EXPECT_EQ(nets[0].lead, "J1");
    EXPECT_FALSE(nets[0].carries);
    // The whole line is compared, so the seconds have to round to 0.00. The copper reads 0 um
    // because a node that is not solved has no thickness filled in.
    EXPECT_EQ(AIPcbCarry::describe(nets[0]),
              "SW 20 A at a 10 C rise to J1, 0 um outer copper (assumed): not solved, no switch and lead found on SW "
              "[0.00 s]");
    const auto f = AIPcbCarry::findings(nets);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "vias: current not judged");
    EXPECT_EQ(f[0].level, Severity::Warning);
    EXPECT_EQ(f[0].text, "SW: no switch and lead found on SW");
    EXPECT_EQ(f[0].fix, "name the switch and lead pads, or give the node copper");

    // A requirement of 0 leaves the node current and the default rise; a stated one replaces them.
    auto req = carried(20);
    req.requirements["SW"].currentA = 0;
    req.requirements["SW"].riseC = 0;
    EXPECT_DOUBLE_EQ(AIPcbCarry::loadOf(req, "SW", 20).amps, 20);
    EXPECT_DOUBLE_EQ(AIPcbCarry::loadOf(req, "SW", 20).riseC, 10);
    req.requirements["SW"].currentA = 7;
    req.requirements["SW"].riseC = 30;
    EXPECT_DOUBLE_EQ(AIPcbCarry::loadOf(req, "SW", 20).amps, 7);
    EXPECT_DOUBLE_EQ(AIPcbCarry::loadOf(req, "SW", 20).riseC, 30);
    req.requirements.clear();
    // NaN fails every ordered comparison, so a plain `riseC <= 0` would let it through. The
    // requirements are cleared first so that the rules' own rise is the one read.
    req.riseC = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(AIPcbCarry::loadOf(req, "SW", 20).riseAssumed);
    EXPECT_DOUBLE_EQ(AIPcbCarry::loadOf(req, "SW", 20).riseC, 10);
}

TEST(Carry, AStripMatchesItsClosedFormAndTheAllowance) {
    AIPcbMetrics::Board b = node();
    // The strip is as wide as the pads, 2 mm, and covers both, so the current runs straight and
    // length over cross-section gives the resistance.
    b.copperShapes.push_back(drawn(0, 5, 10, 45, 12, "strip"));
    const auto r = carried(3);
    const auto nets = AIPcbCarry::judge(b, kNoOutline, r);
    ASSERT_EQ(nets.size(), 1u);
    ASSERT_EQ(nets[0].note, "");
    ASSERT_EQ(nets[0].states.size(), 1u);
    const auto& s = nets[0].states[0];
    EXPECT_TRUE(s.joined);
    // Between the facing pad edges, 36 mm of a 2 mm strip of 1 oz copper.
    const double t = AIPcbIpc::copperThicknessMm(1.0);
    // Resistivity times length over width times thickness, all in metres. The 36 mm is from U1's
    // edge at x = 7 to J1's at x = 43. The solve may be 3 percent off.
    const double closed = HS::DcIr::resistivity(25) * 36e-3 / (2e-3 * t * 1e-3);
    EXPECT_NEAR(s.ohms, closed, 0.03 * closed);
    // The path is measured between the pad centres, 44 - 6 = 38 mm, not between the facing edges,
    // and the allowance below uses this longer length.
    EXPECT_NEAR(s.pathMm, 38, 1e-9);
    // The resistance of a conductor with just the area IPC asks for, over the same path. The
    // factors turn square mils into mm2 and then m2: 74 square mils are about 0.048 mm2, less than
    // the strip's 2 mm by about 0.035 mm.
    const double allowed = HS::DcIr::resistivity(25) * 38 * 0.001 / (1 * areaMils(3, 10) * 0.0254 * 0.0254 * 1e-6);
    EXPECT_NEAR(s.ipcOhms, allowed, 1e-9 * allowed);
    // Power is current squared times resistance, and 3 A squared is 9.
    EXPECT_NEAR(s.watts, 9 * s.ohms, 0.02 * 9 * s.ohms);
    // The test adds no via or track, so resistance and neck alone decide here.
    EXPECT_EQ(s.carries, s.ohms <= s.ipcOhms && s.neck.empty());
    EXPECT_DOUBLE_EQ(nets[0].outerCopperMm, t);
    EXPECT_FALSE(nets[0].copperStated);
}

TEST(Carry, ANeckIsFoundAtTheNeck) {
    AIPcbMetrics::Board b = node(34);
    b.copperShapes.push_back(drawn(0, 4, 5, 20, 17, "left"));
    // The only bridge between two plates 12 mm tall is 0.4 mm wide. 5 A through 0.4 x 0.035 mm is
    // some 357 A/mm2, while IPC's area for 5 A at 10 C, about 0.097 mm2, gives 52 A/mm2, and four
    // times that is 207.
    b.copperShapes.push_back(drawn(0, 20, 10.8, 21, 11.2, "neck"));
    b.copperShapes.push_back(drawn(0, 21, 5, 37, 17, "right"));
    const auto nets = AIPcbCarry::judge(b, kNoOutline, carried(5));
    ASSERT_EQ(nets.size(), 1u);
    ASSERT_EQ(nets[0].states.size(), 1u);
    const auto& s = nets[0].states[0];
    ASSERT_FALSE(s.neck.empty());
    // The neck spans x 20 to 21. Half a millimetre is allowed either side, since current crowds at
    // the corners where it opens into the plates.
    EXPECT_GE(s.neckX, 19.5);
    EXPECT_LE(s.neckX, 21.5);
    EXPECT_NEAR(s.neckY, 11, 0.3);
    EXPECT_EQ(s.neckLayer, 0);
    EXPECT_EQ(s.neck.rfind("F.Cu at (", 0), 0u);
    EXPECT_GT(s.neckDensity, s.neckLimit);
    EXPECT_FALSE(s.carries);
    EXPECT_FALSE(nets[0].carries);
    const auto f = AIPcbCarry::findings(nets);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].code, "vias: current short");
    EXPECT_NE(f[0].text.find("a neck on " + s.neck), std::string::npos);
}

TEST(Carry, OneViaOverItsCapacityIsShortAndAFieldSizedToItIsNot) {
    const double per = AIPcbIpc::viaCurrent(0.3, 0.02, 10).value;
    // The second current is exactly one via's capacity, the border case that must still pass.
    for (const double amps : {5.0, per}) {
        AIPcbMetrics::Board b = node(44, 31);
        // Top copper ends at x = 26 and bottom copper starts at x = 24, with the lead on the
        // bottom. The via at x = 25 is the only join, so it takes the whole current.
        b.copperShapes.push_back(drawn(0, 5, 10, 26, 12, "top"));
        b.copperShapes.push_back(drawn(31, 24, 10, 45, 12, "bottom"));
        // The drill is left at its default. The limit expected below holds only if that works out
        // to the 0.3 mm drill and 0.02 mm plating used for `per`.
        AIPcbMetrics::Board::Via v;
        v.x = 25;
        v.y = 11;
        v.net = "SW";
        v.id = 7;
        b.vias.push_back(v);
        // Guards the set-up: one via is enough for `per` and not for 5 A. The exact comparison of
        // doubles works because `amps` is a copy of `per`.
        ASSERT_EQ(AIPcbIpc::viasForCurrent(amps, 0.3, 0.02, 10) == 1, amps == per);
        const auto nets = AIPcbCarry::judge(b, kNoOutline, carried(amps));
        ASSERT_EQ(nets.size(), 1u);
        ASSERT_EQ(nets[0].states.size(), 1u) << nets[0].note;
        const auto& s = nets[0].states[0];
        EXPECT_TRUE(s.joined);
        EXPECT_EQ(s.viasCarrying, 1);
        EXPECT_EQ(s.worstVia, "via at (25.0, 11.0) mm, F.Cu-B.Cu");
        EXPECT_NEAR(s.worstViaLimit, per, 1e-6 * per);
        if (amps > per) {
            EXPECT_EQ(s.viasOver, 1);
            EXPECT_NE(AIPcbCarry::describe(nets[0]).find("(1 over)"), std::string::npos);
            EXPECT_NE(AIPcbCarry::describe(nets[0]).find(": SHORT ["), std::string::npos);
            const auto f = AIPcbCarry::findings(nets);
            ASSERT_EQ(f.size(), 1u);
            EXPECT_NE(f[0].fix.find("SolderWirePad_1x01_THT_3.5x4.5mm_D1.7mm"), std::string::npos);
        } else {
            // The solved current lands near the limit itself, so a rounding error in the solve
            // must not count the via as over.
            EXPECT_EQ(s.viasOver, 0) << s.worstViaAmps << " of " << s.worstViaLimit;
        }
    }
}

TEST(Carry, ModelledAndDrawnPoursCarryAlike) {
    double ohms[2] = {0, 0};
    for (int drawnFill = 0; drawnFill < 2; ++drawnFill) {
        AIPcbMetrics::Board b = node();
        AIPcbMetrics::Zone z;
        z.net = "SW";
        z.layer = 0;
        z.outline = {{3, 6}, {47, 6}, {47, 16}, {3, 16}};
        // The first pass gives only the zone's outline, so the pour has to be modelled. The second
        // marks the fills as computed and hands over one island of the same shape without holes.
        if (drawnFill) {
            b.fillsComputed = true;
            z.islands.push_back({z.outline, {}});
        }
        b.zones.push_back(z);
        const auto nets = AIPcbCarry::judge(b, kNoOutline, carried(3));
        ASSERT_EQ(nets.size(), 1u);
        ASSERT_EQ(nets[0].states.size(), 1u) << nets[0].note;
        EXPECT_TRUE(nets[0].states[0].joined);
        ohms[drawnFill] = nets[0].states[0].ohms;
    }
    // Without this, two resistances of 0 would pass as alike.
    EXPECT_GT(ohms[0], 0);
    EXPECT_NEAR(ohms[0], ohms[1], 0.15 * ohms[1]);
}

TEST(Carry, StopFlagAndBadInputs) {
    AIPcbMetrics::Board b = node();
    b.copperShapes.push_back(drawn(0, 5, 10, 45, 12, "strip"));
    // The flag is up before the call. The net still comes back, with a note and no states, so a
    // stopped run cannot be mistaken for a board with nothing to judge.
    std::atomic<bool> stop{true};
    const auto nets = AIPcbCarry::judge(b, kNoOutline, carried(3), &stop);
    ASSERT_EQ(nets.size(), 1u);
    EXPECT_EQ(nets[0].note, "not judged: the run was stopped");
    EXPECT_TRUE(nets[0].states.empty());
    const auto f = AIPcbVias::check(b, kNoOutline, carried(3), &stop);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f[0].code, "vias: current not judged");

    // NaN positions, zero drills and empty rules.
    AIPcbMetrics::Board bad = node();
    bad.parts[0].x = std::numeric_limits<double>::quiet_NaN();
    AIPcbMetrics::Board::Via v;
    v.x = 20;
    v.y = std::numeric_limits<double>::quiet_NaN();
    v.net = "SW";
    v.drill = 0;
    bad.vias.push_back(v);
    bad.copperShapes.push_back(drawn(0, 5, 10, 45, 12, "strip"));
    AIPcbRules::Rules empty;
    empty.carried["SW"] = 3;
    const auto odd = AIPcbCarry::judge(bad, kNoOutline, empty);
    // The point is that each call returns. What it says of such a board is left open, so the texts
    // and findings are dropped.
    ASSERT_EQ(odd.size(), 1u);
    (void)AIPcbCarry::describe(odd[0]);
    (void)AIPcbVias::check(bad, kNoOutline, empty);
    (void)AIPcbVias::failing(bad, kNoOutline, empty);
}

TEST(Carry, DebugPicturesAreNumberedAndFollowNoLink) {
    BvTest::TempDir dir;
    ASSERT_FALSE(dir.str().empty());
    AIPcbMetrics::Board b = node();
    // Two switches: U1 and U2 at both ends of the strip, the lead in the middle.
    b.parts.erase(b.parts.begin() + 1);
    // The erase above took out J1, the second part node() adds, so that it can be put back midway
    // between the two switches.
    addPad(b, "J1", "SW", 25, 11, 2, 2);
    addPart(b, "U2", 44, 11, {BvTest::pad("1", "SW", 0, -0.5, 2, 1), BvTest::pad("2", "SW", 0, 0.5, 2, 1)});
    b.copperShapes.push_back(drawn(0, 5, 10, 45, 12, "strip"));
    ::setenv("BV_CARRY_DEBUG", dir.str().c_str(), 1);
    // Makes the changed variable count for the calls that follow.
    AIDebug::reread();
    const auto first = AIPcbCarry::judge(b, kNoOutline, carried(3));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order.
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 2u);
    // The count need not start at a fixed number, so it is read from the first name; atoi stops at
    // the underscore.
    const int n = std::atoi(names[0].c_str());
    EXPECT_EQ(names[0], std::to_string(n) + "_SW_U1_L0.ppm");
    EXPECT_EQ(names[1], std::to_string(n + 1) + "_SW_U2_L0.ppm");
    const std::string ppm = BvTest::readFile(dir.file(names[0]));
    int w = 0, h = 0, max = 0, used = 0;
    // %n is not counted in sscanf's return value, hence 3 for four arguments.
    ASSERT_EQ(std::sscanf(ppm.c_str(), "P6 %d %d %d\n%n", &w, &h, &max, &used), 3);
    EXPECT_EQ(max, 255);
    EXPECT_GT(w * h, 100);
    // A one-line header, then three bytes a pixel: 20 x 10 would be 13 + 600 bytes. The header is
    // measured to its newline and not by `used`, because a newline in a scanf format skips any run
    // of white space, and pixel bytes can look like that.
    EXPECT_EQ(ppm.size(), ppm.find('\n') + 1 + 3u * w * h);

    // The next call goes on from n + 2; a link in its place is not followed.
    const std::string target = dir.file("elsewhere");
    // The link's target does not exist, so a write that followed the link would create it, which
    // the check below would see. The name has to be exactly the next one in the count.
    ASSERT_EQ(::symlink(target.c_str(), dir.file(std::to_string(n + 2) + "_SW_U1_L0.ppm").c_str()), 0);
    const auto second = AIPcbCarry::judge(b, kNoOutline, carried(3));
    EXPECT_FALSE(std::filesystem::exists(target));
    // The refused picture still uses up its number, so U2's is n + 3.
    EXPECT_TRUE(std::filesystem::exists(dir.file(std::to_string(n + 3) + "_SW_U2_L0.ppm")));

    // A directory that does not exist writes nothing and still judges.
    ::setenv("BV_CARRY_DEBUG", (dir.str() + "/missing").c_str(), 1);
    AIDebug::reread();
    EXPECT_EQ(AIPcbCarry::judge(b, kNoOutline, carried(3)).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    ::unsetenv("BV_CARRY_DEBUG");
    // Read again after the variable is gone, so that later tests in the process write no pictures.
    AIDebug::reread();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].states.size(), 2u);
}

// ---- Findings and text --------------------------------------------------------------

namespace {

// A state that passes, filled in without a solve. The values have more digits than the text shows,
// so the expected strings also pin the rounding: 0.000512 ohm prints as 512 uohm, 12.34 mm as
// 12.3.
AIPcbCarry::State joinedState(const std::string& ref) {
    AIPcbCarry::State s;
    s.switchRef = ref;
    s.joined = true;
    s.ohms = 0.000512;
    s.ipcOhms = 0.000640;
    s.pathMm = 12.34;
    s.watts = 1.2345;
    s.viasCarrying = 3;
    s.worstVia = "via at (5.0, 6.0) mm, F.Cu-B.Cu";
    s.worstViaAmps = 1.26;
    s.worstViaLimit = 1.3;
    s.carries = true;
    return s;
}

// The net's own `carries` is left for each test to set, as it is a separate flag from those of its
// states.
AIPcbCarry::Net twoSwitches() {
    AIPcbCarry::Net n;
    n.net = "SW";
    n.lead = "J1";
    n.amps = 20;
    n.riseC = 10;
    n.outerCopperMm = 0.0347;
    n.copperStated = true;
    n.seconds = 1.234;
    n.states = {joinedState("Q1"), joinedState("Q2")};
    return n;
}

} // namespace

TEST(CarryText, FindingsNameOnlyTheSwitchesThatFail) {
    AIPcbCarry::Net n = twoSwitches();
    n.carries = true;
    EXPECT_TRUE(AIPcbCarry::findings({n}).empty());

    // The second fails on resistance alone.
    n.carries = false;
    n.states[1].carries = false;
    // 700 uohm against the 640 allowed, with vias, tracks and neck still good, so the finding
    // gives one reason and leaves Q1 out.
    n.states[1].ohms = 0.000700;
    auto f = AIPcbCarry::findings({n});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].level, Severity::Blocker);
    EXPECT_EQ(f[0].subject, "SW");
    EXPECT_EQ(f[0].code, "vias: current short");
    EXPECT_EQ(f[0].text, "SW does not carry the 20 A stated for it at a 10 C rise (DC solve of its copper, 35 um outer "
                         "copper stated): with Q2 on: its copper 700 uohm from Q2 to J1, against 640 for the IPC-2221 "
                         "conductor over those 12.3 mm (1.23 W in the copper)");
    EXPECT_EQ(f[0].fix, "the node's copper from each switch to J1 wider on both outer layers and its vias where the "
                        "current crosses (under or beside the switch on the far side), the two switches on one side, or "
                        "heavier copper stated for the stack-up");

    // The first with a via over, the second not joined.
    n.states[0].carries = false;
    // The count is set by hand and the worst via's 1.26 A stays under its 1.3 A, so the text shows
    // 1.3 A of 1.30 A: amps to one decimal, limits to two.
    n.states[0].viasOver = 1;
    n.states[0].tracksOver = 2;
    n.states[0].worstTrack = "track t3 on F.Cu (0.50 mm)";
    n.states[0].worstTrackAmps = 4.04;
    n.states[0].worstTrackLimit = 2.5;
    n.states[0].neck = "B.Cu at (1.0, 2.0) mm";
    n.states[0].neckDensity = 301.4;
    n.states[0].neckLimit = 200.2;
    // Q2 still holds its 700 uohm from above, but once it is not joined that is the only reason
    // given for it.
    n.states[1].joined = false;
    f = AIPcbCarry::findings({n});
    ASSERT_EQ(f.size(), 1u);
    // Starts after the colon and space, since the sentence before them is already compared in full
    // above.
    EXPECT_EQ(f[0].text.substr(f[0].text.find(": with ") + 2),
              "with Q1 on: 1 via(s) over their capacity, the worst via at (5.0, 6.0) mm, F.Cu-B.Cu at 1.3 A of 1.30 A; "
              "2 track(s) over, the worst track t3 on F.Cu (0.50 mm) at 4.0 A of 2.50 A; a neck on B.Cu at (1.0, 2.0) mm "
              "at 301 A/mm2, past 200 (4 x IPC's density) (1.23 W in the copper) | with Q2 on: J1 is not joined to Q2 "
              "through SW's copper");
    EXPECT_NE(f[0].fix.find("stack-up; or a lead through the board, a plated-hole wire pad such as "
                            "SolderWirePad_1x01_THT_3.5x4.5mm_D1.7mm, so each switch reaches it on its own face"),
              std::string::npos);

    // Nodes not solved give the not-judged warning only.
    AIPcbCarry::Net unsolved = twoSwitches();
    // A note outweighs the states, even though both of them are filled in here.
    unsolved.note = "no copper";
    EXPECT_EQ(BvTest::codes(AIPcbCarry::findings({unsolved})), (std::vector<std::string>{"vias: current not judged"}));
}

TEST(CarryText, Describe) {
    AIPcbCarry::Net n = twoSwitches();
    // The head line goes by the net's flag and each switch's line by its own, so CARRIES IT can
    // stand above a switch marked SHORT.
    n.carries = true;
    n.states[1].viasOver = 2;
    n.states[1].tracksOver = 1;
    n.states[1].worstTrack = "track t3 on F.Cu (0.50 mm)";
    n.states[1].worstTrackAmps = 4.04;
    n.states[1].worstTrackLimit = 2.5;
    n.states[1].neck = "B.Cu at (1.0, 2.0) mm";
    n.states[1].neckDensity = 301.4;
    n.states[1].neckLimit = 200.2;
    n.states[1].carries = false;
    // Only the name is set: a state starts as not joined, and describe then leaves out all its
    // figures.
    AIPcbCarry::State off;
    off.switchRef = "Q3";
    n.states.push_back(off);
    EXPECT_EQ(AIPcbCarry::describe(n),
              "SW 20 A at a 10 C rise to J1, 35 um outer copper (stated): CARRIES IT [1.23 s]\n"
              "    Q1 on: 512 uohm against 640 for IPC over 12.3 mm, 1.23 W in the copper, 3 via(s) carrying; worst via "
              "at (5.0, 6.0) mm, F.Cu-B.Cu 1.3 A of 1.30 A - ok\n"
              "    Q2 on: 512 uohm against 640 for IPC over 12.3 mm, 1.23 W in the copper, 3 via(s) carrying; worst via "
              "at (5.0, 6.0) mm, F.Cu-B.Cu 1.3 A of 1.30 A (2 over); 1 track(s) over, worst track t3 on F.Cu (0.50 mm) "
              "4.0 A of 2.50 A; copper B.Cu at (1.0, 2.0) mm at 301 A/mm2 against 200 - SHORT\n"
              "    Q3 on: the lead is not joined to it through SW's copper");
    n.carries = false;
    n.riseAssumed = true;
    const std::string text = AIPcbCarry::describe(n);
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "SW 20 A at a 10 C rise (assumed) to J1, 35 um outer copper (stated): SHORT [1.23 s]");
    // A number past 31, the back layer, still gets an inner layer's name made from the number
    // itself.
    EXPECT_EQ(AIPcbCarry::detail::layerName(35), "In35.Cu");
}
