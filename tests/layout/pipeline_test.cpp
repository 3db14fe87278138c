/*
 * Checks how a layout run is steered and reported: parsing the stage list, relaying engine frames
 * to the callback, stopping, and wording the summary. The relay tests call methods on a bare
 * detail::Run, the pipeline tests call detail::runWith with a table of fake engines, and the
 * throwing-callback test goes through run. Control passes from any take-up of old copper to the
 * place stage and then to the copper stages; a callback that answers false, a time limit or a
 * refused placement cuts that path short. The "done" frame is expected last in either case.
 */
#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout_detail.h"

using namespace AIPcbLayout;
using AIPcbMetrics::Board;

namespace {

// Stage names map to bits in run order: place 1, planes 2, vias 4, route 8, stitch 16, so "place,
// route" gives 1 + 8 = 9 and 31 is all five. An empty text or exactly "all" selects everything,
// but " all" or "all" inside a list is an unknown name. Unknown names do not clear the known ones:
// "stitch,place,all" still returns 17 beside its error.
TEST(Stages, ParseTable) {
    const std::string tail = " — use place, planes, vias, route, stitch or all";
    struct Case {
        std::string text;
        unsigned mask;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", 31, ""},
        {"all", 31, ""},
        {" all", 0, "unknown stage(s): all" + tail},
        {"place, route", 9, ""},
        {"zones,fanout", 6, ""},
        {"Place", 0, "unknown stage(s): Place" + tail},
        {"place, copper,\tfill ", 1, "unknown stage(s): copper, fill" + tail},
        {" , ,, ", 0, ""},
        {"stitch,place,all", 17, "unknown stage(s): all" + tail},
    };
    for (const Case& c : cases) {
        // Seeded so that a successful parse has to clear it. A text of commas and blanks holds no
        // name at all, which gives mask 0 without an error.
        std::string error = "stale";
        EXPECT_EQ(parseStages(c.text, error), c.mask) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    EXPECT_EQ(stageNames(0), "none");
    EXPECT_EQ(stageNames(31), "place, planes, vias, route, stitch");
    EXPECT_EQ(stageNames(20), "vias, stitch");
}

struct Fixture {
    AIPcbRules::Rules rules;
    std::vector<AIPcbPlacer::Group> groups;
    Options options;
    Progress progress;
    detail::Engines table;
    Proposal proposal;
    // Must stay the last member: it is built from the ones above, and tests change progress,
    // options, rules and proposal afterwards and expect run to see the change.
    detail::Run run{rules, groups, options, progress, table, proposal, {}, {}, {}, {}, false, {}};
};

// Each relay squeezes its engine's 0 to 1 fraction into its share of the whole run: placement 0 to
// 0.35, routing 0.5 to 0.92. Input out of range is clamped first, so -0.2 gives 0 and 1.7 gives
// 0.35 rather than 0.595.
TEST(Relays, FractionsTextsAndStops) {
    Fixture f;
    std::vector<Frame> seen;
    bool answer = true;
    f.progress = [&](const Frame& frame) {
        seen.push_back(frame);
        return answer;
    };
    AIPcbPlacer::Frame p;
    p.fraction = -0.2;
    p.text = "seeding";
    p.wireMm = 12;
    EXPECT_TRUE(f.run.placeProgress(p));
    p.fraction = 1.7;
    EXPECT_TRUE(f.run.placeProgress(p));
    AIPcbRouter::Frame r;
    // With text left empty the relayed frame shows the net name instead; the second route frame
    // has both, and its text wins.
    r.fraction = 1;
    r.net = "SDA";
    r.routed = 3;
    r.total = 5;
    EXPECT_TRUE(f.run.routeProgress(r));
    r.fraction = 0;
    r.text = "negotiating";
    EXPECT_TRUE(f.run.routeProgress(r));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].stage, "place");
    EXPECT_EQ(seen[0].fraction, 0);
    EXPECT_EQ(seen[0].text, "seeding");
    EXPECT_EQ(seen[0].wireMm, 12);
    EXPECT_DOUBLE_EQ(seen[1].fraction, 0.35);
    EXPECT_EQ(seen[2].stage, "route");
    EXPECT_DOUBLE_EQ(seen[2].fraction, 0.92);
    EXPECT_EQ(seen[2].text, "SDA");
    EXPECT_EQ(seen[2].joined, 3);
    EXPECT_EQ(seen[2].connections, 5);
    EXPECT_DOUBLE_EQ(seen[3].fraction, 0.5);
    EXPECT_EQ(seen[3].text, "negotiating");
    // The frame that gets the false answer is still delivered, as the fifth, and the answer
    // latches run.stopped.
    answer = false;
    EXPECT_FALSE(f.run.routeProgress(r));
    EXPECT_TRUE(f.run.stopped);
    // Once stopped, nothing more is sent and the relays keep answering false.
    EXPECT_FALSE(f.run.placeProgress(p));
    EXPECT_FALSE(f.run.routeProgress(r));
    EXPECT_EQ(seen.size(), 5u);
}

// The deadline is checked inside placeProgress against placeStart, so it works with no callback
// set. The engine learns of it through the same false answer that a cancelled run gives, and
// placeTimedOut tells the two apart.
TEST(Relays, TimeLimitAppliesWithoutACallback) {
    Fixture f;
    f.options.placeTimeS = 0.05;
    f.run.placeStart = detail::Clock::now();
    AIPcbPlacer::Frame p;
    EXPECT_TRUE(f.run.placeProgress(p));
    // 80 ms is past the 50 ms limit, while the call before it has to come within those 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_FALSE(f.run.placeProgress(p));
    EXPECT_TRUE(f.proposal.placeTimedOut);
    Fixture none;
    // Zero means no limit: a start one hour back still answers true.
    none.options.placeTimeS = 0;
    none.run.placeStart = detail::Clock::now() - std::chrono::hours(1);
    EXPECT_TRUE(none.run.placeProgress(p));
    EXPECT_FALSE(none.proposal.placeTimedOut);
}

// The cost is taken with the result's moves applied. Two pads of one net have nothing to cross, so
// the figure is the wire alone: 30 - 10 = 20 mm, and 40 - 10 = 30 mm once R2 has moved.
TEST(Relays, PlacementCostIsWireCrossingsAndCongestion) {
    Fixture f;
    CopperFixture::addPad(f.proposal.board, "R1", "A", 10, 10);
    CopperFixture::addPad(f.proposal.board, "R2", "A", 30, 10);
    AIPcbPlacer::Result still;
    EXPECT_DOUBLE_EQ(f.run.placementCost(still), AIPcbPlacer::routedWireMm(f.proposal.board, f.rules));
    EXPECT_DOUBLE_EQ(f.run.placementCost(still), 20);
    still.moves = {{"R2", 40, 10, 0, "", -1}};
    EXPECT_DOUBLE_EQ(f.run.placementCost(still), 30);
}

// The largest of the passed clearance and the two nets' class clearances wins. VIN belongs to
// Wide, so 0.5 beats 0.1, and a passed 0.7 beats the classes. GND and SIG have no assignment and
// get 0.2, above both the 0.1 passed and the 0.15 fab space.
TEST(Relays, PourClearanceIsTheLargest) {
    Fixture f;
    AIPcbRules::NetClass wide;
    wide.name = "Wide";
    wide.clearanceMm = 0.5;
    f.rules.classes = {AIPcbRules::NetClass{}, wide};
    f.rules.assignments = {{"VIN", "Wide"}};
    f.rules.fab.spaceMm = 0.15;
    EXPECT_EQ(f.run.pourClearance("GND", 0.1, "SIG"), 0.2);
    EXPECT_EQ(f.run.pourClearance("GND", 0.1, "VIN"), 0.5);
    EXPECT_EQ(f.run.pourClearance("GND", 0.7, "SIG"), 0.7);
}

// A board with copper and two parts for the frame tests.
Board smallBoard() {
    Board b = CopperFixture::board();
    CopperFixture::addPad(b, "R1", "A", 10, 10);
    CopperFixture::addPad(b, "R2", "A", 30, 10);
    Board::Trace t;
    t.net = "A";
    // 20 mm long with an end on each pad centre, so the 5 mm move of R1 in fakes() leaves one end
    // off its pad. The summaries below quote this length.
    t.points = {{10, 10}, {30, 10}};
    t.width = 0.2;
    t.id = 4;
    b.traces.push_back(t);
    return b;
}

// Engines that place nothing, so the frame is tested alone; `place` moves R1 by 5 mm.
detail::Engines fakes(bool stopsPlacer = false, std::vector<std::string> unplaced = {}) {
    detail::Engines e;
    // Captures by value because the engine is called after the arguments of fakes() are gone.
    e.anneal = [=](const Board& b, const AIBoardDefinition::Definition&, const AIPcbIntent::Intent&,
                   const AIPcbRules::Rules&, const std::vector<AIPcbPlacer::Group>&, const AIPcbPlacer::PlanOptions&,
                   const AIPcbPlacer::Progress& progress) {
        AIPcbPlacer::Result r;
        AIPcbPlacer::Frame f;
        f.fraction = 0.5;
        f.text = "half way";
        // progress is called first, so the half-way frame goes out even when stopsPlacer then
        // forces a stop.
        r.stopped = !progress(f) || stopsPlacer;
        r.moves.push_back({"R1", b.parts[0].x, b.parts[0].y + 5, 0, "fake", -1});
        r.parked = unplaced;
        return r;
    };
    // Both engine slots get the fake, so the choice of place_engine does not matter, while place
    // is the real stage. Slots such as order and align stay empty, and the run has to cope with
    // that.
    e.blocks = e.anneal;
    e.place = detail::placeStage;
    return e;
}

// Follows a place-only run to its end. The last frame, and no other, has stage "done", and it
// carries fraction 1 and the summary as its text. The stranded track leaves the board but stays in
// inputBoard, which keeps the state before the run.
TEST(Pipeline, OneDoneFrameAtTheEnd) {
    const Board b = smallBoard();
    std::vector<Frame> seen;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "place"}}),
                                       [&](const Frame& f) {
                                           seen.push_back(f);
                                           return true;
                                       },
                                       fakes());
    ASSERT_FALSE(seen.empty());
    int done = 0;
    for (const auto& f : seen) done += f.stage == "done" ? 1 : 0;
    EXPECT_EQ(done, 1);
    EXPECT_EQ(seen.back().stage, "done");
    EXPECT_EQ(seen.back().fraction, 1.0);
    EXPECT_EQ(seen.back().text, p.summary);
    // rfind with position 0 can match only at the start, so comparing its result with 0 is a
    // starts-with test.
    EXPECT_EQ(p.summary.rfind("Ran place. Placement: ", 0), 0u) << p.summary;
    EXPECT_EQ(p.stagesRun, kStagePlace);
    EXPECT_FALSE(p.stopped);
    // The move stranded the track: taken up and reported with its own frame.
    EXPECT_EQ(p.strandedTakenUp.traces.size(), 1u);
    EXPECT_TRUE(p.board.traces.empty());
    EXPECT_EQ(p.inputBoard.traces.size(), 1u);
    bool stranded = false;
    for (const auto& f : seen) stranded = stranded || f.text.find("the moves stranded, on 1 net(s)") != std::string::npos;
    EXPECT_TRUE(stranded);
    EXPECT_NE(p.summary.find(" Took up 1 track(s) and 0 via(s) the moves stranded (20 mm, 1 net(s)); they are "
                             "ratsnest until routed."),
              std::string::npos)
        << p.summary;
}

// The first frame comes from the fresh take-up, ahead of the stages. Its false answer keeps them
// from starting, so stagesRun is 0, yet the copper already taken up stays on record in
// clearedFresh.
TEST(Pipeline, FalseAnswerStopsEveryLaterFrameButDone) {
    const Board b = smallBoard();
    std::vector<Frame> seen;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"fresh", true}}),
                                       [&](const Frame& f) {
                                           seen.push_back(f);
                                           return false;
                                       },
                                       fakes());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].stage, "place");
    EXPECT_EQ(seen[0].text, "took up the board's old copper: 1 track(s), 0 via(s)");
    EXPECT_EQ(seen[1].stage, "done");
    EXPECT_EQ(seen[1].fraction, 1.0);
    EXPECT_TRUE(p.stopped);
    EXPECT_EQ(p.stagesRun, 0u);
    EXPECT_NE(p.summary.find(" Stopped before the end."), std::string::npos);
    EXPECT_EQ(p.clearedFresh.traces.size(), 1u);
}

TEST(Pipeline, StoppedPlacerAndRefusals) {
    const Board b = smallBoard();
    // The placer stops itself here, with no callback involved: the run still counts as stopped and
    // keeps the list of unplaced parts.
    Proposal p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({}), {}, fakes(true, {"R9"}));
    EXPECT_TRUE(p.stopped);
    EXPECT_EQ(p.placement.parked, std::vector<std::string>{"R9"});
    EXPECT_NE(p.summary.find(", 1 unplaced."), std::string::npos) << p.summary;

    // A place stage that refuses its placement stops the run when copper was asked too.
    detail::Engines refusing = fakes();
    // Replaces the whole stage, so it has to set its own stagesRun bit. The refusal ends the run
    // only when copper stages were asked for; with place alone neither notRouted nor stopped is
    // set.
    refusing.place = [](detail::Run& r) {
        r.proposal.stagesRun |= kStagePlace;
        r.proposal.refusals.push_back("R1 is off the board");
    };
    p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({}), {}, refusing);
    EXPECT_TRUE(p.notRouted);
    EXPECT_TRUE(p.stopped);
    p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "place"}}), {}, refusing);
    EXPECT_FALSE(p.notRouted);
    EXPECT_FALSE(p.stopped);
}

TEST(Pipeline, TimeLimitOnTheRecordStopsThePlacer) {
    const Board b = smallBoard();
    detail::Engines slow = fakes();
    slow.anneal = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbIntent::Intent&,
                     const AIPcbRules::Rules&, const std::vector<AIPcbPlacer::Group>&,
                     const AIPcbPlacer::PlanOptions&, const AIPcbPlacer::Progress& progress) {
        AIPcbPlacer::Result r;
        // Bounded at 1000 rounds of at least 5 ms, so a limit that never fires ends in a failed
        // check after some 5 s instead of a hang.
        for (int i = 0; i < 1000 && !r.stopped; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r.stopped = !progress(AIPcbPlacer::Frame{});
        }
        return r;
    };
    slow.blocks = slow.anneal;
    Options o = layoutfix::parsedOptions({});
    o.placeTimeS = 0.05;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o, {}, slow);
    EXPECT_TRUE(p.placeTimedOut);
    EXPECT_TRUE(p.stopped);
    EXPECT_LT(p.placeSeconds, 2.0);
    // The summary prints the limit in whole seconds, so 0.05 reads as 0.
    EXPECT_NE(p.summary.find(" Placement STOPPED at its time limit (0 s), so nothing after it ran"), std::string::npos)
        << p.summary;
}

TEST(Pipeline, TakeUpOfTheNetsAskedForAndKeptCopper) {
    Board b = smallBoard();
    Board::Via v;
    v.net = "A";
    v.id = 9;
    b.vias.push_back(v);
    Options o = layoutfix::parsedOptions({{"stages", "route"}, {"take_up_nets", nlohmann::json::array({"A"})}});
    // Via 9 is on net A too, but the keep list outranks take_up_nets: the track goes, the via
    // stays and is counted in keptVias.
    o.kept.viaIds = {9};
    o.keptZones = {1};
    std::vector<Frame> seen;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o,
                                       [&](const Frame& f) {
                                           seen.push_back(f);
                                           return true;
                                       },
                                       fakes());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].stage, "route");
    EXPECT_EQ(seen[0].text, "took up 1 track(s), 0 via(s) of the nets asked for");
    EXPECT_EQ(p.keptVias, 1);
    EXPECT_EQ(p.board.vias.size(), 1u);
    EXPECT_TRUE(p.clearedFresh.nets.empty());
    EXPECT_EQ(p.stagesRun, kStageRoute);
    EXPECT_EQ(p.summary.rfind("Ran route. Took up the board's old copper first (fresh): 1 track(s), 0 via(s), 20 mm. Routing: ", 0), 0u) << p.summary;
}

} // namespace

namespace {

// A radio module whose courtyard runs 6 mm past its pads at the top: its antenna area.
Board withModule(int layers) {
    Board b = smallBoard();
    b.copperLayers = layers;
    AIPcbMetrics::Part m = BvTest::part("U5", 25, 25, -5, -10, 5, 4);
    m.footprint = "RF_Module:ESP32-WROOM-32";
    // Pad x runs from -4 to -4 + 1.6 * 5 = 4 in a single row at y = 3, which leaves the other end
    // of the courtyard bare.
    for (int i = 0; i < 6; ++i) m.pads.push_back(BvTest::pad(std::to_string(i + 1), "GND", -4 + 1.6 * i, 3, 0.9, 1.5));
    b.parts.push_back(m);
    Board::Trace cross; // crosses the area with no point inside it
    cross.net = "S";
    cross.points = {{10, 18}, {40, 18}};
    cross.width = 0.2;
    cross.id = 11;
    b.traces.push_back(cross);
    return b;
}

// Each antenna gets one record in addedKeepouts, but the board gets one keepout for each copper
// layer: 0 is the front, 31 the back, and inner layers count from 1, so four layers give 0, 1, 2,
// 31.
TEST(Pipeline, AntennaKeepoutsOnEveryCopperLayer) {
    for (const auto& [layers, expected] : std::vector<std::pair<int, std::vector<int>>>{
             {1, {0}}, {2, {0, 31}}, {4, {0, 1, 2, 31}}}) {
        const Board b = withModule(layers);
        // New keepouts are looked for behind the ones the board came with.
        const std::size_t before = b.keepouts.size();
        const Proposal p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "route"}}), {}, fakes());
        ASSERT_EQ(p.addedKeepouts.size(), 1u);
        EXPECT_EQ(p.addedKeepouts[0].id, "rf-antenna:U5");
        EXPECT_EQ(p.addedKeepouts[0].why, "U5's antenna area");
        std::vector<int> got;
        for (std::size_t k = before; k < p.board.keepouts.size(); ++k) got.push_back(p.board.keepouts[k].layer);
        EXPECT_EQ(got, expected) << layers;
        // The place stage did not run: the crossing track stays.
        EXPECT_EQ(p.board.traces.size(), b.traces.size());
    }
    // With the place stage, the crossing track is taken up and named, though it has no point inside.
    Options o = layoutfix::parsedOptions({{"stages", "place"}});
    // A place on the keep list does not spare a track that crosses the antenna area.
    o.kept.traceIds = {11};
    const Proposal p = detail::runWith(withModule(2), {}, {}, {}, {}, o, {}, fakes());
    bool named = false;
    for (const auto& t : p.strandedTakenUp.traces) named = named || t.id == 11;
    EXPECT_TRUE(named);
    for (const auto& t : p.board.traces) EXPECT_NE(t.id, 11);
}

} // namespace

namespace {

// A callback that throws on the first frame of `stage`: a standard error or, without text, an int.
struct Thrower {
    std::string stage;
    std::string what;
    std::vector<std::string> seen;
    bool thrown = false;

    // Records the stage before throwing, so the frame that failed is in seen too. The thrown flag
    // limits it to one throw; later frames get a plain true.
    bool operator()(const Frame& f) {
        seen.push_back(f.stage);
        if (thrown || f.stage != stage) return true;
        thrown = true;
        // An int is no std::exception and has no what() to quote, so the report has to fall back
        // on a fixed text.
        if (what.empty()) throw 7;
        throw std::runtime_error(what);
    }
};

// An exception from the callback must not leave run: it counts as a stop, is quoted in the summary
// and adds one entry to checks. When the "done" frame itself throws, the run is already complete,
// so it is neither marked as stopped nor given a finding.
TEST(Pipeline, ThrowingCallbackStopsTheRunAndIsNamed) {
    struct Case {
        std::string stage;
        std::string what;
        std::string named; // in the summary and the finding; empty when nothing is reported
    };
    const std::vector<Case> cases = {{"place", "window closed", "window closed"},
                                     {"route", "", "an exception of unknown type"},
                                     {"done", "too late", ""}};
    const Board b = smallBoard();
    for (const Case& k : cases) {
        Thrower t{k.stage, k.what, {}, false};
        Proposal p;
        // Wrapped by reference: a Thrower handed over by value would record into a copy and leave
        // t unchanged.
        ASSERT_NO_THROW(p = run(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "place, route"}}),
                                [&t](const Frame& f) { return t(f); }))
            << k.stage;
        ASSERT_TRUE(t.thrown) << k.stage;
        ASSERT_FALSE(t.seen.empty());
        EXPECT_EQ(t.seen.back(), "done") << k.stage;
        std::size_t failed = 0;
        for (const auto& f : p.checks) failed += f.code == "layout: progress callback failed" ? 1 : 0;
        if (k.named.empty()) {
            EXPECT_FALSE(p.stopped);
            EXPECT_EQ(failed, 0u);
            continue;
        }
        // Only the "done" frame follows the one that threw.
        EXPECT_EQ(t.seen[t.seen.size() - 2], k.stage) << k.stage;
        EXPECT_TRUE(p.stopped) << k.stage;
        EXPECT_NE(p.summary.find(" Stopped before the end: the progress callback failed (" + k.named + ")."),
                  std::string::npos)
            << p.summary;
        EXPECT_EQ(failed, 1u) << k.stage;
    }
}

} // namespace
