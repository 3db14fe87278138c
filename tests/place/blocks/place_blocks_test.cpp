// The "blocks" engine: its run state and phases through a harness, the detailed placement
// and the entry with its preparation.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/blocks/place_blocks.h"
#include "place/blocks/place_blocks_detail.h"
#include "place/place_measure.h"
#include "place/place_fixture.h"
#include "rules/pcb_rules.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPlace::detail::Pose;
using RunState = AIPlace::detail::Run;

// A chip of w x h with the given pads (name, net, dx, dy).
Part chip(const std::string& ref, double x, double y, double w, double h,
          const std::vector<std::tuple<std::string, std::string, double, double>>& pads) {
    Part p = BvTest::part(ref, x, y, -w / 2, -h / 2, w / 2, h / 2);
    for (const auto& [name, net, dx, dy] : pads) p.pads.push_back(BvTest::pad(name, net, dx, dy, 0.3, 0.3));
    return p;
}

// A fixed obstacle without pads.
Part wall(const std::string& ref, double x0, double y0, double x1, double y1) {
    // Turns two corners on the board into a centre and half sizes: 1, 1, 39, 19 becomes a body
    // centred on (20, 10) that reaches 19 mm and 9 mm to its sides.
    return placefix::boxPart(ref, (x0 + x1) / 2, (y0 + y1) / 2, -(x1 - x0) / 2, -(y1 - y0) / 2, (x1 - x0) / 2,
                             (y1 - y0) / 2);
}

// Owns the inputs of a run as well as the run, so a test can change the board, model or options
// and then call start. The order matters: clusters first, then blockOf, which reads them, then
// start.
struct Harness {
    Board board;
    AIBoardDefinition::Definition def;
    AIPcbRules::Rules rules;
    AIPlace::Model model;
    AIPlace::Floorplan plan;
    AIPlace::DetailOptions options;
    std::unique_ptr<RunState> run;

    explicit Harness(double w = 40, double h = 40) {
        board.outlineMaxX = w;
        board.outlineMaxY = h;
        board.nets = {{"GND", "ground", "", 0, 0}};
        def = placefix::outline(0, 0, w, h);
        plan.name = "A";
        plan.variant = "wire";
        plan.regions = {{0, 0, w, h, 0}};
        plan.notes = {"the whole board"};
    }
    // One block holding every cluster; `parts` are the parts to place.
    void blockOf(const std::vector<std::string>& parts) {
        AIPlace::Block b;
        b.name = "Main";
        for (unsigned c = 0; c < model.clusters.size(); ++c) b.clusters.push_back(c);
        b.parts = parts;
        // Parts named here may move. An anchor that is left out still gets its clusterOf entry
        // below but no block, and so stays where it stands, as U3 does in corridor.
        model.blocks = {b};
        for (const std::string& p : parts) model.blockOf[p] = 0;
        for (unsigned c = 0; c < model.clusters.size(); ++c) {
            if (!model.clusters[c].anchor.empty()) model.clusterOf[model.clusters[c].anchor] = c;
            for (const std::string& s : model.clusters[c].satellites) model.clusterOf[s] = c;
        }
    }
    RunState& start() {
        // Each call replaces the earlier run, so a reference from an earlier start is dead from
        // here on; RuleCosts takes a new one after each change of options.
        run = std::make_unique<RunState>(model, plan, board, def, rules, options);
        AIPlace::detail::setUp(*run);
        return *run;
    }
};

const Pose& poseOf(const RunState& run, const std::string& ref) { return run.poses.at(ref); }

// ---- Satellite order ----

TEST(BlocksRun, SatellitesGoByRoleAndBehindTheirLeads) {
    AIPlace::Cluster c;
    c.satellites = {"R1", "C1", "X1", "Y1", "D1", "Z1", "C2"};
    // X1 has no entry and Z1 has a role the order does not know, so both rank behind the led and
    // keep the order of the satellite list.
    c.roles = {{"R1", "pull"}, {"C1", "decoupling"}, {"Y1", "crystal"}, {"D1", "led"}, {"Z1", "heater"}, {"C2", "decoupling"}};
    // Equal priorities keep the cluster order; no role and unknown roles sort with "near".
    EXPECT_EQ(AIPlace::detail::satelliteOrder(c), (std::vector<std::string>{"C1", "C2", "Y1", "R1", "D1", "X1", "Z1"}));

    // A lead maps a satellite to the part it follows. C1 would come first as decoupling but now
    // waits until right after D1; the rest keep their places.
    c.leads = {{"C1", "D1"}};
    EXPECT_EQ(AIPlace::detail::satelliteOrder(c), (std::vector<std::string>{"C2", "Y1", "R1", "D1", "C1", "X1", "Z1"}));

    // A cycle of leads ends: each satellite moves behind its lead at most once.
    c.leads = {{"C1", "C2"}, {"C2", "C1"}, {"X1", "Z1"}, {"Z1", "X1"}};
    const std::vector<std::string> order = AIPlace::detail::satelliteOrder(c);
    // How a cycle is ordered is left open. Equal size and an equal set of names together show that
    // no satellite was lost or doubled.
    EXPECT_EQ(order.size(), c.satellites.size());
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), std::set<std::string>(c.satellites.begin(), c.satellites.end()));
}

// ---- Rows beside an anchor ----

// A fixed chip U3 at (20, 20) whose only free side is a 2 mm corridor to its left: every cap
// serving VDD takes a row of its own there, and the fifth finds no fifth row.
Harness corridor(int caps) {
    Harness h;
    // U3 spans 19 to 21 both ways. WA and WB close off the two sides along y, WC leaves 0.2 mm on
    // the right, and so the room beside the chip is the strip from x = 1 to 19 at y = 19 to 21.
    // The supply pad faces it at x = 19.1.
    h.board.parts.push_back(chip("U3", 20, 20, 2, 2, {{"VDD", "VDD", -0.9, 0}, {"G", "GND", 0.9, 0}}));
    h.board.parts.push_back(wall("WA", 1, 1, 39, 19));
    h.board.parts.push_back(wall("WB", 1, 21, 39, 39));
    h.board.parts.push_back(wall("WC", 21.2, 19, 39, 21));
    AIPlace::Cluster c;
    c.anchor = "U3";
    std::vector<std::string> refs;
    for (int i = 1; i <= caps; ++i) {
        const std::string ref = "C" + std::to_string(i);
        // The capacitors begin at (30, 30), inside WB, so none of them can simply stay where it
        // is.
        h.board.parts.push_back(placefix::twoPad(ref, 30, 30, "VDD", "GND"));
        c.satellites.push_back(ref);
        c.roles[ref] = "decoupling";
        c.pins[ref] = "VDD";
        refs.push_back(ref);
    }
    h.model.clusters = {c};
    h.blockOf(refs);
    return h;
}

TEST(BlocksRun, RowsOpenOneAtATimeAndNeverAFifth) {
    Harness h = corridor(6);
    RunState& run = h.start();
    AIPlace::detail::placeClusters(run);

    // Row 1 starts 0.8 mm from the small anchor's side, the cap's supply pad toward its pin.
    const Pose& c1 = poseOf(run, "C1");
    EXPECT_EQ(c1.why, "decoupling of U3.VDD: row 1 on its left side, 1.3 mm from the pin");
    // The row begins at 19 - 0.8 = 18.2, which puts the centre of the 1.6 mm long capacitor at
    // 17.4. Turned by 180 degrees its VDD pad lies at 17.8, and the pin at 20 - 0.9 = 19.1, hence
    // the 1.3 mm in the reason.
    EXPECT_NEAR(c1.x + 0.8, 19 - 0.8, 1e-9);
    EXPECT_EQ(c1.rotation, 180);
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(poseOf(run, "C" + std::to_string(i)).why.substr(0, 30),
                  "decoupling of U3.VDD: row " + std::to_string(i) + " on");
    // The key holds the side second and the row third, counted from 0. Every row is on side 0, the
    // left, no index passes 3, and each row holds one capacitor, so four rows serve four
    // capacitors.
    for (const auto& [key, entries] : run.rows) {
        EXPECT_EQ(std::get<1>(key), 0);
        EXPECT_LT(std::get<2>(key), 4);
        EXPECT_EQ(entries.size(), 1u);
    }
    EXPECT_EQ((run.rowBook[{"U3", 0}].size()), 4u);
    // With four rows full the recipe gives way to a search for a free spot, and the reason says
    // so. C6 must find a place too, but its wording is left open.
    EXPECT_EQ(poseOf(run, "C5").why, "decoupling of U3, its sides full: nearest free spot");
    EXPECT_TRUE(poseOf(run, "C6").placed);
}

TEST(BlocksRun, AnchorlessSatelliteIsLooseInItsBlock) {
    Harness h;
    h.board.parts.push_back(placefix::twoPad("R9", 5, 5, "A", "B"));
    AIPlace::Cluster c;
    c.satellites = {"R9"};
    h.model.clusters = {c};
    h.blockOf({"R9"});
    RunState& run = h.start();
    AIPlace::detail::placeClusters(run);
    // No pad book entry on its nets: it aims at the centre of its block's region.
    const Pose& p = poseOf(run, "R9");
    EXPECT_EQ(p.why, "loose in Main: nearest free spot to what it joins");
    // (20, 20) is the middle of the 40 x 40 region; the part's start at (5, 5) has no pull.
    EXPECT_NEAR(p.x, 20, 1e-9);
    EXPECT_NEAR(p.y, 20, 1e-9);
}

// ---- Fit test ----

TEST(BlocksRun, FitCases) {
    Harness h(50, 40);
    Part p = placefix::twoPad("P", 0, 0, "A", "B", 2, 2);
    Part q = placefix::twoPad("Q", 0, 0, "C", "D", 2, 2);
    h.board.parts = {p, q};
    h.model.blockOf = {{"P", 0}, {"Q", 0}};
    RunState& run = h.start();
    using AIPlace::detail::fitsAt;
    // Board edge: 0.4 mm inside fails with edgeMm 0.5; well inside fits; partly off fails.
    EXPECT_FALSE(fitsAt(run, p, 1.4, 20, 0, 0, 0));
    EXPECT_TRUE(fitsAt(run, p, 3, 20, 0, 0, 0));
    EXPECT_FALSE(fitsAt(run, p, -0.5, 20, 0, 0, 0));

    // Q now covers 19 to 21. The last three arguments of fitsAt are the rotation, the spacing and
    // the ring: P at 22.3 begins at 21.3, a gap of 0.3.
    AIPlace::detail::commitPose(run, q, 20, 20, 0, 0, "q");
    // 0.3 mm apart: collides under spacing 0.5, not under 0.25.
    EXPECT_FALSE(fitsAt(run, p, 22.3, 20, 0, 0.5, 0));
    EXPECT_TRUE(fitsAt(run, p, 22.3, 20, 0, 0.25, 0));
    Part bottom = p;
    bottom.layer = 31;
    // The same spot is free on the other side of the board until one pad goes through it; then the
    // part collides with Q after all.
    EXPECT_TRUE(fitsAt(run, bottom, 20, 20, 0, 0.5, 0));
    bottom.pads[0].throughHole = true;
    EXPECT_FALSE(fitsAt(run, bottom, 20, 20, 0, 0.5, 0));

    // Margins: an item of margin 3 keeps 0.5 + 3 + 2 from a part tested with ring 2.
    AIPlace::detail::lift(run, "Q");
    AIPlace::detail::commitPose(run, q, 20, 20, 0, 3, "q");
    // P at 27.4 begins at 26.4, which is 5.4 from Q's side at 21 and short of 5.5; at 27.6 the gap
    // is 5.6. With ring 0 Q's margin of 3 does not count, and a gap of 0.6 is enough for the
    // spacing of 0.5.
    EXPECT_FALSE(fitsAt(run, p, 22 + 5.4, 20, 0, 0.5, 2));
    EXPECT_TRUE(fitsAt(run, p, 22 + 5.6, 20, 0, 0.5, 2));
    EXPECT_TRUE(fitsAt(run, p, 22 + 0.6, 20, 0, 0.5, 0));
    // Lifted, Q blocks nothing.
    AIPlace::detail::lift(run, "Q");
    EXPECT_TRUE(fitsAt(run, p, 20, 20, 0, 0.5, 2));
}

// ---- Rule costs ----

TEST(BlocksRun, RuleCosts) {
    Harness h(60, 40);
    h.board.parts = {placefix::twoPad("A", 10, 20, "N", "X", 2, 2), placefix::twoPad("B", 22, 20, "M", "Y", 2, 2)};
    AIPlace::Separation within;
    within.a = "A";
    within.b = "B";
    within.maxMm = 10;
    AIPlace::Separation edge;
    edge.a = "A";
    edge.edge = "left";
    edge.maxMm = 3;
    h.options.separations = {within, edge};
    RunState& run = h.start();
    using AIPlace::detail::separationCost;
    // Centres 12 apart against a within-rule of 10: 20 x 2; counted once for both parts.
    EXPECT_DOUBLE_EQ(separationCost(run, {"A"}, {}), 40);
    EXPECT_DOUBLE_EQ(separationCost(run, {"A", "B"}, {}), 40);
    // The map replaces a part's box for a trial: B centred on 19 is 9 from A, inside the 10
    // allowed.
    EXPECT_DOUBLE_EQ(separationCost(run, {"A"}, {{"B", AIGeom::Bounds{18, 19, 20, 21}}}), 0);

    // An apart-rule of 5 mm between overlapping boxes: 20 x 5; edge rules cost nothing here.
    AIPlace::Separation apart;
    apart.a = "A";
    apart.b = "B";
    apart.minMm = 5;
    h.options.separations = {apart, edge};
    RunState& run2 = h.start();
    // B's trial box from 10 to 12 overlaps A's from 9 to 11. The gap counts as 0 and not as
    // negative, so the whole 5 mm are missing and the cost is 100.
    EXPECT_DOUBLE_EQ(separationCost(run2, {"B"}, {{"B", AIGeom::Bounds{10, 19, 12, 21}}}), 100);

    // A within-rule on a net neither part carries is judged on their nearest pads.
    AIPlace::Separation onNet = within;
    onNet.net = "Q";
    h.options.separations = {onNet};
    RunState& run3 = h.start();
    // Q is on no pad, so the two nearest pads are taken: A's ends at 10 + 0.5 + 0.25 = 10.75 and
    // B's begins at 22 - 0.5 - 0.25 = 21.25, a gap of 10.5. That is 0.5 over the rule, at 20 per
    // mm a cost of 10.
    EXPECT_NEAR(AIPlace::detail::padGap(run3, "A", nullptr, "B", nullptr, "Q"), 22 - 0.5 - 0.25 - (10 + 0.5 + 0.25), 1e-9);
    EXPECT_NEAR(AIPlace::detail::padRuleCost(run3, "A", Pose{10, 20, 0, true, {}}), 20 * (10.5 - 10), 1e-9);
}

// ---- Pad book, demand and parking ----

TEST(BlocksRun, DemandTrialLeavesTheGridAndParkingLinesUp) {
    Harness h(50, 40);
    h.board.parts = {placefix::twoPad("A", 10, 10, "N", "M", 4, 1), placefix::twoPad("B", 30, 30, "N", "M", 6, 1),
                     placefix::twoPad("C", 20, 10, "N", "K", 2, 1)};
    h.model.blockOf = {{"A", 0}, {"B", 0}, {"C", 0}};
    RunState& run = h.start();
    using AIPlace::detail::netDemandChange;
    EXPECT_EQ(netDemandChange(run, {}), 0);
    AIPlace::detail::commitPose(run, h.board.parts[0], 10, 10, 0, 0, "a");
    AIPlace::detail::commitPose(run, h.board.parts[1], 30, 30, 0, 0, "b");
    const double before = run.congestion.overflow;
    // Tries C at (40, 5) on net N and takes it back. The overflow must be exactly as before and
    // N's box must still count two parts, since a leftover would build up over many trials.
    netDemandChange(run, {{&h.board.parts[2], Pose{40, 5, 0, true, {}}}});
    EXPECT_EQ(run.congestion.overflow, before);
    EXPECT_EQ(run.netBoxes.at("N").count, 2);
    AIPlace::detail::lift(run, "B");
    EXPECT_EQ(run.netBoxes.at("N").count, 1);

    // Parked side by side, 1 mm apart, 5 mm below the board box.
    for (const std::string ref : {"A", "B", "C"}) AIPlace::detail::parkBeside(run, ref);
    // Each start is the last one plus the last width plus 1 mm: 0, then 0 + 4 + 1 = 5, then 5 + 6
    // + 1 = 12.
    const double starts[] = {0, 5, 12};
    const char* refs[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
        const Pose& p = poseOf(run, refs[i]);
        const AIGeom::Bounds b = AIPlace::detail::boxAt(h.board.parts[i], p.x, p.y, p.rotation);
        EXPECT_NEAR(b.minX, starts[i], 1e-9) << refs[i];
        EXPECT_NEAR(b.minY, 45, 1e-9);
        EXPECT_FALSE(p.placed);
        EXPECT_EQ(p.why, "no legal place on the board: set beside it");
    }
}

TEST(BlocksRun, FinalChecksKeepLegalPartsAndParkTheRest) {
    Harness h(40, 30);
    h.board.parts = {placefix::twoPad("R1", 10, 10, "A", "B"), placefix::twoPad("R2", 39.5, 10, "A", "B")};
    h.model.blockOf = {{"R1", 0}, {"R2", 0}};
    RunState& run = h.start();
    // Called without any placement before it, so both parts arrive unplaced. A part first keeps
    // the spot where it stands if that is legal, then takes the free spot nearest the centre, and
    // is parked beside the board only if both fail.
    AIPlace::detail::finalChecks(run);
    ASSERT_EQ(run.result.moves.size(), 2u);
    EXPECT_EQ(run.result.moves[0].reason, "no room by the recipes: kept where it stood");
    EXPECT_EQ(run.result.moves[0].x, 10);
    // R2 hangs over the edge; a free spot elsewhere on the board takes it rather than the row below.
    EXPECT_EQ(run.result.moves[1].reason, "no room by the recipes: the free spot nearest the board's centre");
    // R2 stood at 39.5, so its 1.6 mm body reached 40.3 on a board that ends at 40. A centre below
    // 39 shows that it has moved inward.
    EXPECT_LT(run.result.moves[1].x, 39);
    EXPECT_TRUE(run.result.parked.empty());
}

// ---- The detailed placement ----

// Two chips with their capacitors, a crystal with load capacitors, pull-ups and LEDs.
Harness smallBoard() {
    Harness h(50, 40);
    h.board.nets = {{"GND", "ground", "", 0, 0}, {"3V3", "supply", "", 0, 0}};
    // U1 carries 3V3 on its left side, the crystal nets on its right, and L1 and SDA at opposite
    // ends, so its satellites are drawn to different sides. SDA also runs to U2, which links the
    // two clusters.
    h.board.parts.push_back(chip("U1", 25, 20, 6, 6,
                                 {{"1", "3V3", -2.6, -1}, {"2", "GND", -2.6, 1}, {"3", "XI", 2.6, -1}, {"4", "XO", 2.6, 1},
                                  {"5", "L1", 0, 2.6}, {"6", "SDA", 0, -2.6}}));
    h.board.parts.push_back(chip("U2", 10, 10, 4, 4, {{"1", "3V3", -1.6, 0}, {"2", "GND", 1.6, 0}, {"3", "SDA", 0, 1.6}}));
    // The small parts wait in a line at y = 35, 1 mm apart although each is at least 1.6 mm long,
    // so they overlap at the start and cannot all be kept where they stand.
    h.board.parts.push_back(placefix::twoPad("C1", 5, 35, "3V3", "GND"));
    h.board.parts.push_back(placefix::twoPad("C2", 6, 35, "3V3", "GND"));
    h.board.parts.push_back(placefix::twoPad("C3", 7, 35, "3V3", "GND"));
    h.board.parts.push_back(placefix::twoPad("Y1", 8, 35, "XI", "XO", 3, 1.2));
    h.board.parts.push_back(placefix::twoPad("C4", 9, 35, "XI", "GND"));
    h.board.parts.push_back(placefix::twoPad("C5", 10, 35, "XO", "GND"));
    h.board.parts.push_back(placefix::twoPad("R1", 11, 35, "3V3", "SDA"));
    h.board.parts.push_back(placefix::twoPad("R2", 12, 35, "L1", "K1"));
    h.board.parts.push_back(placefix::twoPad("D1", 13, 35, "K1", "GND"));
    h.board.parts.push_back(wall("J1", 0, 15, 3, 25));
    AIPlace::Cluster a;
    a.anchor = "U1";
    a.satellites = {"C1", "C2", "C4", "C5", "D1", "R2", "Y1"};
    a.roles = {{"C1", "decoupling"}, {"C2", "decoupling"}, {"Y1", "crystal"}, {"C4", "load"}, {"C5", "load"},
               {"R2", "series"}, {"D1", "led"}};
    a.pins = {{"C1", "1"}, {"C2", "1"}};
    // D1's net K1 reaches U1 only through R2, so D1 has to be laid after R2.
    a.leads = {{"D1", "R2"}};
    AIPlace::Cluster b;
    b.anchor = "U2";
    b.satellites = {"C3", "R1"};
    b.roles = {{"C3", "decoupling"}, {"R1", "pull"}};
    h.model.clusters = {a, b};
    // Both anchors are listed too, so unlike in corridor the chips move as well. J1 is not listed
    // and stays as an obstacle at the left edge.
    h.blockOf({"C1", "C2", "C3", "C4", "C5", "D1", "R1", "R2", "U1", "U2", "Y1"});
    h.model.blocks[0].name = "MCU";
    h.options.annealSteps = 2000;
    return h;
}

std::string text(const AIPlace::Detail& d) {
    std::string t;
    for (const AIPcbPlacer::Move& m : d.moves)
        t += m.ref + " " + AIText::fixed(m.x, 3) + " " + AIText::fixed(m.y, 3) + " " + AIText::fixed(m.rotation, 0) +
             " " + m.reason + "\n";
    for (const std::string& p : d.parked) t += "parked " + p + "\n";
    for (const std::string& n : d.notes) t += "note " + n + "\n";
    return t;
}

TEST(BlocksPlace, EveryPartOneLegalMoveWithoutOverlap) {
    Harness h = smallBoard();
    const AIPlace::Detail d = AIPlace::place(h.model, h.plan, h.board, h.def, h.rules, h.options);
    ASSERT_EQ(d.moves.size(), h.model.blockOf.size());
    // Moves come in the order of blockOf's keys. The size check above has to be an ASSERT, as this
    // iterator would otherwise run past the end.
    auto key = h.model.blockOf.begin();
    for (const AIPcbPlacer::Move& m : d.moves) EXPECT_EQ(m.ref, (key++)->first);
    EXPECT_TRUE(d.parked.empty());

    const Board after = AIPcbPlacer::applyMoves(h.board, d.moves);
    for (const AIPcbPlacer::Move& m : d.moves) {
        EXPECT_EQ(m.side, -1);
        EXPECT_EQ(AIPcbPlacer::moveProblem(after, h.def, m), "") << m.ref;
    }
    for (std::size_t i = 0; i < after.parts.size(); ++i)
        for (std::size_t j = i + 1; j < after.parts.size(); ++j) {
            const Part &a = after.parts[i], &b = after.parts[j];
            // The comparisons are strict, so boxes that only touch pass. J1 is in the loop as
            // well, so nothing may lie on the fixed part.
            EXPECT_FALSE(a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY) << a.ref << " " << b.ref;
        }
    // The same inputs give the same placement.
    EXPECT_EQ(text(AIPlace::place(h.model, h.plan, h.board, h.def, h.rules, h.options)), text(d));
    BvTest::expectGolden("place/data/place_blocks_detail.golden.txt", text(d));
}

TEST(BlocksPlace, GridEqualsTheCurrentNetBoxes) {
    Harness h = smallBoard();
    RunState& run = h.start();
    // The phases update the net boxes and the congestion grid step by step, adding and taking
    // away. After the last one the running totals are compared with a count from nothing.
    AIPlace::detail::placeClusters(run);
    AIPlace::detail::pinOrder(run);
    AIPlace::detail::refine(run);
    AIPlace::detail::anneal(run);
    AIPlace::detail::repairRules(run);
    AIPlace::Congestion recount;
    recount.setup(run.bx0, run.by0, run.bx1, run.by1, h.rules);
    for (const auto& [net, box] : run.netBoxes) {
        AIPlace::detail::NetBox fresh = AIPlace::detail::netBoxWithout(run, net, {}, {});
        EXPECT_EQ(fresh.count, box.count) << net;
        // A net with fewer than two parts has no extent to route and is not in the grid, so the
        // recount leaves it out too.
        if (box.count >= 2) {
            EXPECT_EQ(fresh.x0, box.x0);
            EXPECT_EQ(fresh.y1, box.y1);
            recount.add(box.x0, box.y0, box.x1, box.y1, 1);
        }
    }
    // The boxes are compared exactly, but the overflow is a sum that went up and down many times,
    // so rounding needs a small tolerance.
    EXPECT_NEAR(recount.overflow, run.congestion.overflow, 1e-9);
}

TEST(BlocksPlace, EmptyModelAndLeadCycleEnd) {
    Harness empty;
    // Three passes are allowed, but the expected notes show one: a pass that moves no cluster ends
    // the refining. The annealing still writes its note, with zeros.
    empty.options.refinePasses = 3;
    const AIPlace::Detail none = AIPlace::place(empty.model, empty.plan, empty.board, empty.def, empty.rules, empty.options);
    EXPECT_TRUE(none.moves.empty());
    EXPECT_EQ(none.notes, (std::vector<std::string>{"refine pass 1: 0 cluster(s) moved as one",
                                                    "anneal over 0 piece(s): 0 of 0 moves kept, net half-perimeters 0 mm (0 as left)"}));

    Harness h = smallBoard();
    // D1 and R2 follow each other, and so do C4 and C5. The test is that place returns at all and
    // still gives each part a move.
    h.model.clusters[0].leads = {{"D1", "R2"}, {"R2", "D1"}, {"C4", "C5"}, {"C5", "C4"}};
    h.options.annealSteps = 0;
    const AIPlace::Detail d = AIPlace::place(h.model, h.plan, h.board, h.def, h.rules, h.options);
    EXPECT_EQ(d.moves.size(), h.model.blockOf.size());
    for (const std::string& n : d.notes) EXPECT_EQ(n.find("anneal"), std::string::npos);
}

TEST(BlocksPlace, BrokenWithinRuleIsRepaired) {
    Harness h = smallBoard();
    AIPlace::Separation s;
    // The rule crosses the recipes: D1 belongs to U1's cluster but must lie within 3 mm of U2,
    // centre to centre. U2 reaches 2 mm from its centre and D1 at least 0.4 from its own, so at
    // most 0.6 mm is left for the gap between them.
    s.a = "U2";
    s.b = "D1";
    s.maxMm = 3;
    s.why = "keep the LED by the sensor";
    h.options.separations = {s};
    const AIPlace::Detail d = AIPlace::place(h.model, h.plan, h.board, h.def, h.rules, h.options);
    bool noted = false;
    for (const std::string& n : d.notes)
        if (n.rfind("D1 ", 0) == 0) noted = true;
    EXPECT_TRUE(noted);
    const Board after = AIPcbPlacer::applyMoves(h.board, d.moves);
    const Part *u2 = nullptr, *d1 = nullptr;
    for (const Part& p : after.parts) {
        if (p.ref == "U2") u2 = &p;
        if (p.ref == "D1") d1 = &p;
    }
    const double dist = std::hypot((u2->minX + u2->maxX) / 2 - (d1->minX + d1->maxX) / 2,
                                   (u2->minY + u2->maxY) / 2 - (d1->minY + d1->maxY) / 2);
    EXPECT_LE(dist, 3 + 0.1);
}

// ---- Entry ----

TEST(BlocksEntry, FixedPartsCountEachPartOnce) {
    Board b;
    b.outlineMaxX = 40;
    b.outlineMaxY = 30;
    b.parts = {placefix::twoPad("R1", 5, 5, "A", "B"), placefix::twoPad("R2", 10, 5, "A", "B"),
               placefix::twoPad("R3", 15, 5, "A", "B"), wall("U9", 0, 10, 36, 20), wall("U8", 0, 20, 36.1, 30)};
    for (int i = 3; i < 5; ++i) b.parts[i].pads.push_back(BvTest::pad("1", "A", 0, 0, 1, 1));
    AIBoardDefinition::Definition def;
    AIBoardDefinition::FixedPart pin;
    pin.ref = "R1";
    pin.at = {5, 5};
    def.fixedParts.push_back(pin);
    AIPcbPlacer::PlanOptions o;
    // R1 is held and also pinned by the definition. It is counted as pinned, so the note on held
    // parts counts R2 alone.
    o.hold = {"R1", "R2"};
    std::vector<std::string> notes;
    const std::set<std::string> fixed = AIPlace::fixedParts(b, def, o, &notes);
    // 36 x 10 is exactly 0.3 of 40 x 30: not fixed by its size; 36.1 x 10 is.
    EXPECT_EQ(fixed, (std::set<std::string>{"R1", "R2", "U8"}));
    EXPECT_EQ(notes, (std::vector<std::string>{"1 part(s) stay: as large as a third of the board: it fits only where it stands",
                                               "1 part(s) stay: held by the person",
                                               "1 part(s) stay: pinned by the board definition"}));
    o.hold.clear();
    // U8 and U9 are the two not asked for. U8 is also too large, but it is counted under this
    // reason, and R1 is again counted as pinned although it is missing from only.
    o.only = {"R2", "R3"};
    notes.clear();
    AIPlace::fixedParts(b, def, o, &notes);
    EXPECT_EQ(notes, (std::vector<std::string>{"2 part(s) stay: not among the parts asked for",
                                               "1 part(s) stay: pinned by the board definition"}));
}

// A connector covering between a quarter and three tenths of the board: the seating run
// keeps it where it stands, and so does the block placer.
TEST(BlocksEntry, ConnectorTheSeatingRunKeepsStays) {
    Board b;
    b.outlineMaxX = 40;
    b.outlineMaxY = 30;
    // J1 covers 18 x 18.6 = 334.8 of 1200 mm2, about 0.28 of the board. That is below the 0.3 at
    // which fixedParts keeps a part for its size, so here it is the seating run that has to hold
    // it.
    b.parts = {chip("J1", 20, 15, 18, 18.6, {{"1", "S1", -6, 0}, {"2", "S2", -3, 0}, {"3", "S3", 0, 0}}),
               placefix::twoPad("R1", 5, 27, "S1", "S2"), placefix::twoPad("R2", 35, 27, "S2", "S3")};
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 40, 30);
    AIPcbPlacer::PlanOptions o;
    o.reseed = true;
    o.reseed_connectors = true;
    const AIPcbPlacer::Result r = AIPlace::plan(b, def, {}, {}, {}, o, nullptr).result;
    EXPECT_EQ(r.parked, std::vector<std::string>{});
    for (const AIPcbPlacer::Move& m : r.moves)
        if (m.ref == "J1") {
            EXPECT_DOUBLE_EQ(m.x, 20);
            EXPECT_DOUBLE_EQ(m.y, 15);
        }
    EXPECT_NE(r.summary.find("1 of them kept where they stand by the seating run"), std::string::npos) << r.summary;
}

TEST(BlocksEntry, ApartBlocks) {
    AIPlace::Model m;
    m.blockOf = {{"A", 0}, {"B", 1}, {"C", 1}};
    std::vector<AIPlace::Separation> s(5);
    s[0] = {"A", "B", 5, 0, "", "", ""};
    s[1] = {"A", "B", 0, 0, "", "", ""};
    s[2] = {"B", "C", 5, 0, "", "", ""};
    s[3] = {"A", "Q", 5, 0, "", "", ""};
    s[4] = {"B", "A", 2, 0, "", "", ""};
    // Two of five survive. s[1] has no distance, s[2] has both parts in block 1, and Q in s[3] is
    // in no block. s[0] and s[4] name the same two blocks in opposite order and are not merged, so
    // the second keeps a = 1 and its own 2 mm.
    const std::vector<AIPlace::FloorplanOptions::Apart> pairs = AIPlace::apartBlocks(m, s);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].a, 0u);
    EXPECT_EQ(pairs[1].a, 1u);
    EXPECT_EQ(pairs[1].minMm, 2);
}

Board entryBoard() {
    // Only the board is taken. The clusters, regions and options made by hand are left behind, so
    // plan has to find its own.
    Board b = smallBoard().board;
    b.outlineMaxX = 50;
    b.outlineMaxY = 40;
    return b;
}

TEST(BlocksEntry, NothingToPlaceAndStopAtSeed) {
    const Board b = entryBoard();
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 50, 40);
    const AIPcbRules::Rules rules;
    const AIPcbIntent::Intent intent;
    AIPcbPlacer::PlanOptions o;
    for (const Part& p : b.parts) o.hold.push_back(p.ref);
    std::vector<std::string> stages;
    auto listen = [&](const AIPcbPlacer::Frame& f) {
        stages.push_back(f.stage);
        // Returning false asks the placer to stop. In the first run it makes no difference, since
        // nothing is placed and no frame is sent.
        return false;
    };
    const AIPlace::Plan none = AIPlace::plan(b, def, intent, rules, {}, o, listen);
    EXPECT_EQ(none.result.summary, "Nothing to place: every part stays where it stands");
    EXPECT_EQ(none.chosen, 0u);
    EXPECT_TRUE(none.floorplans.empty());
    EXPECT_EQ(none.result.wireBeforeMm, none.result.wireAfterMm);
    EXPECT_TRUE(stages.empty());

    o.hold.clear();
    const AIPlace::Plan stopped = AIPlace::plan(b, def, intent, rules, {}, o, listen);
    // The list was empty after the first run, so the one stage here is from the second: it stopped
    // at its first frame, with the floorplans already found but no summary written.
    EXPECT_EQ(stages, std::vector<std::string>{"seed"});
    EXPECT_TRUE(stopped.result.stopped);
    EXPECT_EQ(stopped.result.summary, "");
    EXPECT_FALSE(stopped.floorplans.empty());
}

TEST(BlocksEntry, PlanEndToEnd) {
    const Board b = entryBoard();
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 50, 40);
    const AIPcbRules::Rules rules;
    const AIPcbIntent::Intent intent;
    AIPcbPlacer::PlanOptions o;
    std::vector<std::string> stages;
    auto listen = [&](const AIPcbPlacer::Frame& f) {
        stages.push_back(f.stage);
        return true;
    };
    const AIPlace::Plan p = AIPlace::plan(b, def, intent, rules, {}, o, listen);
    // The seed, the detailed placement's polls, the end.
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages.front(), "seed");
    EXPECT_EQ(stages.back(), "done");
    for (std::size_t i = 1; i + 1 < stages.size(); ++i) EXPECT_EQ(stages[i], "refine");
    const AIPcbPlacer::Result& r = p.result;
    EXPECT_EQ(r.summary.rfind("Placed ", 0), 0u);
    EXPECT_FALSE(r.regions.empty());
    EXPECT_EQ(AIPcbPlacer::acceptanceProblems(b, def, r, {}, true), std::vector<std::string>{});

    std::string t = r.summary + "\nlabel " + r.floorplanLabel + "\n";
    for (const AIPcbPlacer::Result::Region& g : r.regions)
        t += "region " + g.name + " " + AIText::fixed(g.x0, 2) + " " + AIText::fixed(g.y0, 2) + " " +
             AIText::fixed(g.x1, 2) + " " + AIText::fixed(g.y1, 2) + " " + g.why + "\n";
    for (const AIPcbPlacer::Move& m : r.moves)
        t += m.ref + " " + AIText::fixed(m.x, 3) + " " + AIText::fixed(m.y, 3) + " " + AIText::fixed(m.rotation, 0) +
             " " + m.reason + "\n";
    for (const std::string& d : r.decoupling) t += "decoupling " + d + "\n";
    const Board after = AIPcbPlacer::applyMoves(b, r.moves);
    const std::string measured = AIPlaceMeasure::describe(AIPlaceMeasure::measure(after, def, rules, {}));
    t += measured;
    BvTest::expectGolden("place/data/place_blocks_plan.golden.txt", t);

    // Runs without a listener this time, so equal results show both that the plan repeats and that
    // listening does not change it.
    const AIPlace::Plan again = AIPlace::plan(b, def, intent, rules, {}, o, nullptr);
    EXPECT_EQ(AIPcbPlacer::movesDiffer(r, again.result), "");
    EXPECT_EQ(again.result.summary, r.summary);
    EXPECT_EQ(AIPlaceMeasure::describe(AIPlaceMeasure::measure(AIPcbPlacer::applyMoves(b, again.result.moves), def, rules, {})),
              measured);
}

} // namespace

// Two parts "R?" off the board, the first the larger: a move names the first of a reference, so
// the first is the part each placer lays, and it lands legally; the second stays where it stands.
TEST(BlocksEntry, APlacerLaysThePartAMoveNames) {
    Board b;
    b.outlineMaxX = 30;
    b.outlineMaxY = 20;
    b.parts = {placefix::twoPad("J1", 3, 10, "A", "B"), placefix::twoPad("R?", 100, 10, "A", "B", 10, 6),
               placefix::twoPad("R?", 120, 10, "A", "B")};
    // Locked, J1 stays, which leaves the first R? as the one part to move. The |= keeps the other
    // status bits.
    b.parts[0].status |= AIPcbMetrics::kStatusLocked;
    for (int i = 0; i < 3; ++i) b.parts[static_cast<std::size_t>(i)].id = i;
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 30, 20);
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "anneal");
        const AIPcbPlacer::Result r = blocks ? AIPlace::plan(b, def, {}, {}, {}, {}, nullptr).result
                                             : AIPcbPlacer::plan(b, def, {}, {}, {}, {}, {});
        ASSERT_EQ(r.moves.size(), 1u) << r.summary;
        EXPECT_TRUE(r.parked.empty()) << r.summary;
        const Board after = AIPcbPlacer::applyMoves(b, r.moves);
        EXPECT_EQ(AIPcbPlacer::moveProblem(after, def, r.moves[0]), "");
        // Index 1 is the first R?, 10 x 6 mm. A placer that measured the smaller second part could
        // leave this one hanging over the edge.
        const Part& first = after.parts[1];
        EXPECT_TRUE(first.minX >= 0 && first.maxX <= 30 && first.minY >= 0 && first.maxY <= 20)
            << first.x << ", " << first.y;
        EXPECT_EQ(after.parts[2].x, 120);
    }
}

// The second "R?" stands where the blocks placer would lay the first, on a board with room for
// little else: each placer lays the first clear of it, legally, in the room left.
TEST(BlocksEntry, APlacerKeepsThePartAMoveNamesOffAnotherOfItsReference) {
    Board b;
    b.outlineMaxX = 30;
    b.outlineMaxY = 8;
    // The second R? covers 3 to 7 by 2.5 to 5.5 on a board 8 mm high, which leaves 2.5 mm on
    // either side of it along y. The first is 3 mm on its shorter side and cannot fit there, so it
    // has to go beyond x = 7.
    b.parts = {placefix::twoPad("J1", 2, 4, "A", "B"), placefix::twoPad("R?", 100, 10, "A", "B", 4, 3),
               placefix::twoPad("R?", 5, 4, "A", "B", 4, 3)};
    b.parts[0].status |= AIPcbMetrics::kStatusLocked;
    for (int i = 0; i < 3; ++i) b.parts[static_cast<std::size_t>(i)].id = i;
    const AIBoardDefinition::Definition def = placefix::outline(0, 0, 30, 8);
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "anneal");
        const AIPcbPlacer::Result r = blocks ? AIPlace::plan(b, def, {}, {}, {}, {}, nullptr).result
                                             : AIPcbPlacer::plan(b, def, {}, {}, {}, {}, {});
        ASSERT_EQ(r.moves.size(), 1u) << r.summary;
        const Board after = AIPcbPlacer::applyMoves(b, r.moves);
        EXPECT_FALSE(AIPcbMetrics::courtyardsClash(after.parts[1], after.parts[2], 0))
            << after.parts[1].x << ", " << after.parts[1].y;
        EXPECT_TRUE(r.parked.empty()) << r.summary;
        EXPECT_EQ(AIPcbPlacer::moveProblem(after, def, r.moves[0]), "");
        EXPECT_EQ(after.parts[2].x, 5);
    }
}
