/*
 * Drives the place stage through detail::runWith with engines that record what they are handed and
 * answer with fixed moves. The tests follow the stage's path: repeated channels are laid first,
 * the chosen placer runs on the resulting board, a second placement may be compared with it, and
 * alignment and channel copies come after. Results are read from the proposal as moves, notes,
 * refusals and copper taken up. A time limit skips the later steps but keeps the placement so far.
 * The last two tests use run with real engines and check rules that hold whatever placement comes
 * out.
 */
#include <gtest/gtest.h>

#include <thread>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"
#include "place/placer.h"
#include "support/channel_boards.h"
#include "support/placer_boards.h"

using namespace AIPcbLayout;
using AIPcbMetrics::Board;
using AIPcbPlacer::Move;

namespace {

// Goes through the tool's own parser, so tests use its argument names and defaults. EXPECT is used
// because gtest's ASSERT macros need a function returning void; a parse error fails the test but
// still yields options.
Options optionsFrom(const nlohmann::json& args) {
    std::string error;
    Options o = AILayoutTool::parseLayoutOptions(args, error);
    EXPECT_EQ(error, "");
    return o;
}

// Matches a whole note, so the tests pin its exact wording, numbers included.
bool hasNote(const std::vector<std::string>& notes, const std::string& text) {
    return std::find(notes.begin(), notes.end(), text) != notes.end();
}

bool holds(const std::vector<std::string>& list, const std::string& ref) {
    return std::find(list.begin(), list.end(), ref) != list.end();
}

// R1 and R2 on net A on a 100 x 50 mm board, Q1 and Q2 below it.
Board stageBoard() {
    // Tests reach the parts by index in the order added here: R1 is 0, R2 is 1, Q1 is 2, Q2 is 3.
    Board b = CopperFixture::board(100, 50);
    CopperFixture::addPad(b, "R1", "A", 10, 10);
    CopperFixture::addPad(b, "R2", "A", 30, 10);
    // At y = 80 on a board 50 mm high, Q1 and Q2 count as not placed yet. That is why the channel
    // tests get them laid, and why a run that leaves them there refuses them.
    CopperFixture::addPad(b, "Q1", "B", 10, 80);
    CopperFixture::addPad(b, "Q2", "B", 20, 80);
    return b;
}

// A track of net A from R1 to R2.
void addTrackA(Board& b) {
    layoutfix::track(b, "A", 0, 0.2, {{10, 10}, {30, 10}});
    // A non-negative id marks copper that came with the board; pieces the stage lays back carry
    // negative ones.
    b.traces.back().id = 4;
}

// What a fake placer was handed and answers.
struct FakePlacer {
    std::vector<Move> moves;
    std::vector<std::string> parked;
    bool stops = false;
    int calls = 0;
    // options, board and arrays describe the latest call only; calls is the one that adds up.
    AIPcbPlacer::PlanOptions options;
    Board board;
    std::size_t arrays = 0;

    // The lambda holds this, so the FakePlacer must outlive each run that uses it. In return a
    // test can change moves or parked later and reuse the same Engines. It never calls progress,
    // so it sends no frames and cannot be stopped by the callback or the clock.
    detail::PlaceEngine engine() {
        return [this](const Board& b, const AIBoardDefinition::Definition&, const AIPcbIntent::Intent& intent,
                      const AIPcbRules::Rules&, const std::vector<AIPcbPlacer::Group>&,
                      const AIPcbPlacer::PlanOptions& o, const AIPcbPlacer::Progress&) {
            ++calls;
            options = o;
            board = b;
            arrays = intent.arrays.size();
            AIPcbPlacer::Result r;
            r.moves = moves;
            r.parked = parked;
            r.stopped = stops;
            r.wireAfterMm = 999; // what the placer measured on its own board
            return r;
        };
    }
};

// The real stage with no engine but the ones a test sets.
detail::Engines stageOnly() {
    // Slots such as order and align stay empty in tests that do not need them, and the stage has
    // to run without them.
    detail::Engines e;
    e.place = detail::placeStage;
    return e;
}

// One part a channel, both below the board in stageBoard. Two channels are needed for the channel
// steps to run at all; OneChannelLaysAndRepeatsNothing drops one to show it.
AIPlaceOrder::Order twoChannels() {
    AIPlaceOrder::Order o;
    o.channels.resize(2);
    o.channels[0].name = "CH1";
    o.channels[0].parts = {"Q1"};
    o.channels[1].name = "CH2";
    o.channels[1].parts = {"Q2"};
    return o;
}

// Laid channels come first in the merged moves and win over the placer. The repeat step is for
// channels that were not laid, so it must not be called here.
TEST(PlaceStage, ChannelsLaidGoFirstAndAreHeld) {
    FakePlacer placer;
    // Q1 is answered as well, although it is held. The merge drops that move in favour of the
    // channel's, so 2 channel moves and 2 placer moves leave three: Q1, Q2 and R2.
    placer.moves = {{"R2", 40, 10, 0, "placer", -1}, {"Q1", 5, 5, 0, "placer", -1}};
    int repeats = 0;
    AIPcbPlacer::PlanOptions channelOptions;
    detail::Engines e = stageOnly();
    e.blocks = placer.engine();
    e.order = [](const Board&) { return twoChannels(); };
    e.channels = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                     const AIPcbIntent::Intent&, const AIPcbRules::Rules&, const AIPcbPlacer::PlanOptions& o) {
        channelOptions = o;
        AIPlaceOrder::ChannelLayout l;
        // This flag makes the stage take the moves. Left false, as in the next test, the notes are
        // still read but the channel parts go to the placer.
        l.laid = true;
        l.moves = {{"Q1", 20, 20, 0, "channel", 0}, {"Q2", 30, 20, 0, "channel", 0}};
        l.notes = {"CH1 laid at its leads"};
        return l;
    };
    e.repeat = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                   const std::set<std::string>&) {
        ++repeats;
        return AIPlaceOrder::Repeat{};
    };
    Options o = optionsFrom({{"stages", "place"}, {"hold", {"R1"}}});
    // Kept parts come in beside the hold argument, yet end in the same hold lists handed to the
    // engines. Holding is the engine's job: the fake moves R2 regardless, and that move stays in
    // the result.
    o.kept.parts = {"R2"};
    const Proposal p = detail::runWith(stageBoard(), {}, {}, {}, {}, o, {}, e);

    ASSERT_EQ(p.placement.moves.size(), 3u);
    EXPECT_EQ(p.placement.moves[0].reason, "channel");
    EXPECT_EQ(p.placement.moves[1].reason, "channel");
    EXPECT_EQ(p.placement.moves[2].ref, "R2");
    EXPECT_TRUE(hasNote(p.placement.notes, "channels: CH1 laid at its leads"));
    EXPECT_EQ(repeats, 0);
    // The placer starts from the channel board and holds the laid channels and the kept parts.
    EXPECT_EQ(placer.board.parts[2].x, 20);
    for (const char* ref : {"R1", "R2", "Q1", "Q2"}) EXPECT_TRUE(holds(placer.options.hold, ref)) << ref;
    // The channel layout already holds the kept part.
    EXPECT_TRUE(holds(channelOptions.hold, "R2"));
    EXPECT_EQ(p.keptParts, std::set<std::string>{"R2"});
}

// Without a laid layout the stage asks grow for advice, lets the placer run, and then has repeat
// copy one channel onto another. The copies are merged into the placer's result, so its
// measurements have to be taken again.
TEST(PlaceStage, ChannelsNotLaidAskForGrowthThenRepeat) {
    FakePlacer placer;
    placer.moves = {{"Q1", 40, 20, 0, "placer", -1}};
    std::string misfit;
    std::set<std::string> keep;
    int laid = 0;
    detail::Engines e = stageOnly();
    e.blocks = placer.engine();
    e.order = [](const Board&) { return twoChannels(); };
    e.channels = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                     const AIPcbIntent::Intent&, const AIPcbRules::Rules&, const AIPcbPlacer::PlanOptions&) {
        ++laid;
        AIPlaceOrder::ChannelLayout l;
        l.notes = {"CH1 laid at its leads", "CH2 could not be laid in its cell: 3 parts left over"};
        return l;
    };
    e.grow = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                 const AIPcbIntent::Intent&, const AIPcbRules::Rules&, const AIPcbPlacer::PlanOptions&,
                 const std::string& text) {
        misfit = text;
        return std::string("grow the body 2 mm a side");
    };
    e.repeat = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                   const std::set<std::string>& k) {
        keep = k;
        AIPlaceOrder::Repeat r;
        r.moves = {{"Q2", 50, 20, 0, "copied", -1}};
        r.notes = {"CH2 copied from CH1"};
        return r;
    };
    const Options o = optionsFrom({{"stages", "place"}, {"hold", {"R1"}}, {"only", {"Q1", "Q2"}}});
    const Proposal p = detail::runWith(stageBoard(), {}, {}, {}, {}, o, {}, e);

    EXPECT_EQ(laid, 1);
    // Built from the notes by their wording: the failed channel's name and the part after the
    // colon are passed on, and the success of CH1 is left out.
    EXPECT_EQ(misfit, "CH2: 3 parts left over");
    EXPECT_EQ(p.grow, "grow the body 2 mm a side");
    EXPECT_TRUE(hasNote(p.placement.notes, "channels: CH2 could not be laid in its cell: 3 parts left over"));
    EXPECT_TRUE(hasNote(p.placement.notes, "channels: CH2 copied from CH1"));
    EXPECT_EQ(keep, (std::set<std::string>{"R1", "R2"})); // the hold, and the parts not in `only`
    // The placer answered with Q1 and the repeat with Q2; the copy goes behind the placer's move.
    ASSERT_EQ(p.placement.moves.size(), 2u);
    EXPECT_EQ(p.placement.moves[1].ref, "Q2");
    // The merged copies are measured again on the placed board, not left at the placer's figure.
    EXPECT_DOUBLE_EQ(p.placement.wireAfterMm, AIPcbPlacer::routedWireMm(p.board, {}));
    EXPECT_EQ(p.placement.after.linkCount, AIPcbMetrics::score(p.board).linkCount);

    // Every channel part on the board and no reseed: nothing is laid, and the repeat still runs.
    Board onBoard = stageBoard();
    // Q1 and Q2 become copies of R1 at y = 30, inside the 50 mm height. The box edges are separate
    // fields, so writing y alone would leave the old minY and maxY behind.
    onBoard.parts[2] = onBoard.parts[0];
    onBoard.parts[2].ref = "Q1";
    onBoard.parts[2].y = onBoard.parts[2].minY = 30;
    onBoard.parts[2].maxY = 31;
    onBoard.parts[3] = onBoard.parts[2];
    onBoard.parts[3].ref = "Q2";
    onBoard.parts[3].x = 60;
    keep.clear();
    detail::runWith(onBoard, {}, {}, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    // laid counts over all the runs of this test, so 1 means that the second run added nothing.
    EXPECT_EQ(laid, 1);
    EXPECT_TRUE(keep.empty());
    // With reseed they are laid wherever they stand.
    detail::runWith(onBoard, {}, {}, {}, {}, optionsFrom({{"stages", "place"}, {"reseed", true}}), {}, e);
    EXPECT_EQ(laid, 2);
}

// Copper already on the board puts a price on moving a part: R1 ends the track of net A, so its
// entry in strandCosts is above zero. A reseed lays the board anew and passes no costs.
TEST(PlaceStage, StrandCostsOnlyWithoutReseedAndThePlacedBoardFrame) {
    Board b = stageBoard();
    addTrackA(b);
    b.parts[1].layer = 31;
    for (const bool reseed : {false, true}) {
        FakePlacer placer;
        detail::Engines e = stageOnly();
        e.blocks = placer.engine();
        std::vector<Frame> frames;
        detail::runWith(b, {}, {}, {}, {}, optionsFrom({{"stages", "place"}, {"reseed", reseed}}),
                        [&](const Frame& f) {
                            frames.push_back(f);
                            return true;
                        },
                        e);
        EXPECT_EQ(placer.options.strandCosts.empty(), reseed);
        if (!reseed) {
            // If R1 had no entry, operator[] would add one with the value 0, which fails this
            // check as well.
            EXPECT_GT(placer.options.strandCosts["R1"], 0);
        }
        // One pose a part of the placed board, with its side.
        ASSERT_EQ(frames.size(), 2u);
        // 0.35 is where placement's share of the whole run ends. The fake sends no frame of its
        // own, so the two seen are the placed board and "done".
        EXPECT_EQ(frames[0].fraction, 0.35);
        ASSERT_EQ(frames[0].moves.size(), 4u);
        EXPECT_EQ(frames[0].moves[0].side, 0);
        EXPECT_EQ(frames[0].moves[1].side, 31);
        EXPECT_EQ(frames[0].moves[1].reason, "");
    }
}

// Reseed is set because it has channel parts laid wherever they stand. With a single channel both
// steps are skipped even so, and the placer is called as usual.
TEST(PlaceStage, OneChannelLaysAndRepeatsNothing) {
    FakePlacer placer;
    int calls = 0;
    detail::Engines e = stageOnly();
    e.blocks = placer.engine();
    e.order = [](const Board&) {
        AIPlaceOrder::Order o = twoChannels();
        o.channels.pop_back();
        return o;
    };
    e.channels = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                     const AIPcbIntent::Intent&, const AIPcbRules::Rules&, const AIPcbPlacer::PlanOptions&) {
        ++calls;
        return AIPlaceOrder::ChannelLayout{};
    };
    e.repeat = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                   const std::set<std::string>&) {
        ++calls;
        return AIPlaceOrder::Repeat{};
    };
    detail::runWith(stageBoard(), {}, {}, {}, {}, optionsFrom({{"stages", "place"}, {"reseed", true}}), {}, e);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(placer.calls, 1);
}

// The align step edits the placer's result in place, which is how its note reaches the proposal.
// Its hold list has the parts from the hold argument first and the kept ones after them: Q1, then
// R1.
TEST(PlaceStage, AlignmentHoldsTheHeldPartsAndRunsOnlyWhenAsked) {
    FakePlacer placer;
    std::vector<std::string> hold;
    int calls = 0;
    detail::Engines e = stageOnly();
    e.blocks = placer.engine();
    e.align = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                  AIPcbPlacer::Result& result, const std::vector<std::string>& h) {
        ++calls;
        hold = h;
        result.notes.push_back("aligned");
    };
    Options o = optionsFrom({{"stages", "place"}, {"hold", {"Q1"}}});
    o.kept.parts = {"R1"};
    Proposal p = detail::runWith(stageBoard(), {}, {}, {}, {}, o, {}, e);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(hold, (std::vector<std::string>{"Q1", "R1"}));
    EXPECT_TRUE(hasNote(p.placement.notes, "aligned"));
    p = detail::runWith(stageBoard(), {}, {}, {}, {}, optionsFrom({{"stages", "place"}, {"align", false}}), {}, e);
    EXPECT_EQ(calls, 1);
}

// When the first engine parks parts, the other one is tried once. It replaces the first only with
// a strictly shorter parked list from a run that was not stopped: two against two is no better,
// whatever their order, and a stopped second engine loses even with none parked. If the first was
// stopped or parked nothing, no second is called.
TEST(PlaceStage, TheOtherEngineIsKeptOnlyWhenItLeavesFewerOff) {
    struct Case {
        std::string engine;
        std::vector<std::string> firstParked;
        bool firstStops;
        std::vector<std::string> secondParked;
        bool secondStops;
        int secondCalls;
        std::string note;
        std::vector<std::string> parked;
    };
    const std::vector<Case> cases = {
        {"blocks", {"Q1", "Q2"}, false, {"Q1"}, false, 1,
         "the blocks placer left Q1, Q2 off the board; the anneal placer left 1, and was kept", {"Q1"}},
        {"anneal", {"Q1"}, false, {}, false, 1, "the anneal placer left Q1 off the board; the blocks placer left 0, and was kept",
         {}},
        {"blocks", {"Q1", "Q2"}, false, {"Q2", "Q1"}, false, 1,
         "the anneal placer was asked too, for Q1, Q2, and did no better", {"Q1", "Q2"}},
        {"blocks", {"Q1"}, false, {}, true, 1, "the anneal placer was asked too, for Q1, and did no better", {"Q1"}},
        {"blocks", {"Q1"}, true, {}, false, 0, "", {"Q1"}},
        {"blocks", {}, false, {}, false, 0, "", {}},
    };
    for (const Case& c : cases) {
        // first is the engine the case asks for and second the other one, so the two swap slots
        // with c.engine.
        FakePlacer first, second;
        first.parked = c.firstParked;
        first.stops = c.firstStops;
        second.parked = c.secondParked;
        second.stops = c.secondStops;
        detail::Engines e = stageOnly();
        e.blocks = (c.engine == "blocks" ? first : second).engine();
        e.anneal = (c.engine == "blocks" ? second : first).engine();
        const Proposal p = detail::runWith(stageBoard(), {}, {}, {}, {},
                                           optionsFrom({{"stages", "place"}, {"place_engine", c.engine}}), {}, e);
        EXPECT_EQ(first.calls, 1) << c.note;
        EXPECT_EQ(second.calls, c.secondCalls) << c.note;
        if (c.secondCalls == 1) {
            // The options handed to the second engine name that engine, not the one asked for.
            EXPECT_EQ(second.options.place_engine, c.engine == "blocks" ? "anneal" : "blocks");
        }
        if (!c.note.empty()) {
            EXPECT_TRUE(hasNote(p.placement.notes, c.note)) << c.note;
        }
        EXPECT_EQ(p.placement.parked, c.parked) << c.note;
    }
}

// R1 on net A at (10, 10), R2 of net A below the board, four alike three-pad parts below it.
Board gridBoard() {
    Board b = CopperFixture::board(100, 50);
    CopperFixture::addPad(b, "R1", "A", 10, 10);
    CopperFixture::addPad(b, "R2", "A", 10, 80);
    // The parts stand at x = 20, 25, 30 and 35, and their pads have no net, so they add no wire:
    // the cost below comes from R1 and R2 alone.
    for (int i = 0; i < 4; ++i) {
        AIPcbMetrics::Part& q =
            CopperFixture::addPart(b, "Q" + std::to_string(i + 1), 20 + 5 * i, 80,
                                   {BvTest::pad("1", "", -1, 0, 0.6, 0.6), BvTest::pad("2", "", 1, 0, 0.6, 0.6),
                                    BvTest::pad("3", "", 0, 1, 0.6, 0.6)});
        // Alike in pads, footprint and value; the stage makes one array of them although the
        // intent passed in has none.
        q.footprint = "Package_TO_SOT_SMD:SOT-23";
        q.value = "BC847";
    }
    return b;
}

// The anneal placer runs twice, first with the alike parts as an array and then without. With the
// free placement at 50, the limit is 50 * 1.02 = 51, so 51 keeps the grids and 53 drops them. When
// the free run was stopped, the grids stay even at 53.
TEST(PlaceStage, GridsOfAlikePartsAgainstFreePlacement) {
    // The grid placement lays R2 `gridMm` from R1, the free one 50 mm: the grids stay up to 2 % dearer.
    struct Case {
        double gridMm;
        bool freeStops;
        std::string note;
    };
    const std::string tail = " placed freely (wire + crossings + congestion, mm)";
    const std::vector<Case> cases = {
        {51, false, "alike parts as grids kept: 51 against 50" + tail},
        {53, false, "alike parts as grids dropped: they cost 53 against 50" + tail},
        {53, true, "alike parts as grids kept: 53 against 50" + tail},
        {40, false, "alike parts as grids kept: 40 against 50" + tail},
    };
    for (const Case& c : cases) {
        int calls = 0;
        std::vector<std::size_t> arrays;
        detail::Engines e = stageOnly();
        e.anneal = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbIntent::Intent& intent,
                       const AIPcbRules::Rules&, const std::vector<AIPcbPlacer::Group>&,
                       const AIPcbPlacer::PlanOptions&, const AIPcbPlacer::Progress&) {
            ++calls;
            arrays.push_back(intent.arrays.size());
            AIPcbPlacer::Result r;
            const bool grid = !intent.arrays.empty();
            // R1 stands at (10, 10) and R2 lands on the same y, so the x offset is the wire
            // length. The reason text then shows which of the two placements survived.
            r.moves = {{"R2", 10 + (grid ? c.gridMm : 50), 10, 0, grid ? "grid" : "free", -1}};
            r.stopped = !grid && c.freeStops;
            return r;
        };
        const Proposal p = detail::runWith(gridBoard(), {}, {}, {}, {},
                                           optionsFrom({{"stages", "place"}, {"place_engine", "anneal"}}), {}, e);
        ASSERT_EQ(arrays.size(), 2u) << c.note;
        EXPECT_EQ(arrays[0], 1u);
        EXPECT_EQ(arrays[1], 0u);
        EXPECT_TRUE(hasNote(p.placement.notes, c.note)) << c.note << "\n" << p.placement.notes.back();
        EXPECT_EQ(p.placement.moves[0].reason, c.note.find("dropped") != std::string::npos ? "free" : "grid");
    }
    // The blocks placer gets no arrays and no comparison; nor does the anneal placer with align off.
    for (const nlohmann::json& args : {nlohmann::json{{"stages", "place"}},
                                       nlohmann::json{{"stages", "place"}, {"place_engine", "anneal"}, {"align", false}}}) {
        FakePlacer placer;
        detail::Engines e = stageOnly();
        // One fake in both slots counts calls to either engine, so 1 means that neither a free
        // placement nor the other engine was tried.
        e.blocks = e.anneal = placer.engine();
        const Proposal p = detail::runWith(gridBoard(), {}, {}, {}, {}, optionsFrom(args), {}, e);
        EXPECT_EQ(placer.calls, 1) << args;
        EXPECT_EQ(placer.arrays, 0u) << args;
    }
}

// Refusals are listed whatever was asked; asking for route as well turns them into notRouted and
// stopped. The moved R2 is named ahead of R1, although it comes later on the board.
TEST(PlaceStage, RefusedOnlyWhenCopperIsAsked) {
    FakePlacer placer;
    // Only 0.05 mm from R1 at (10, 10), so the two parts lie almost on top of each other.
    placer.moves = {{"R2", 10.05, 10, 0, "onto R1", -1}};
    detail::Engines e = stageOnly();
    // The last run parks Q1, which sends the stage to the other engine, so both slots have to be
    // filled. The same answer from both is no better, and the first is kept.
    e.blocks = e.anneal = placer.engine();
    AIBoardDefinition::Definition d;
    Proposal p = detail::runWith(stageBoard(), d, {}, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    ASSERT_FALSE(p.refusals.empty());
    EXPECT_EQ(p.refusals[0].rfind("R2", 0), 0u) << p.refusals[0];
    EXPECT_EQ(p.refusals.size(), 4u); // R1 where it stood under R2, Q1 and Q2 left below the board
    EXPECT_EQ(p.placement.canonicalFailures, p.refusals);
    EXPECT_FALSE(p.notRouted);
    EXPECT_FALSE(p.stopped);
    p = detail::runWith(stageBoard(), d, {}, {}, {}, optionsFrom({{"stages", "place, route"}}), {}, e);
    EXPECT_TRUE(p.notRouted);
    EXPECT_TRUE(p.stopped);
    // A part left standing off the board is named where it stood; a parked one is not.
    placer.moves.clear();
    // The engine reads the fake at call time, so e needs no change. R1 and R2 now stay clear of
    // each other and Q1 is reported as unplaced, which leaves Q2 as the single refusal.
    placer.parked = {"Q1"};
    p = detail::runWith(stageBoard(), d, {}, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    ASSERT_EQ(p.refusals.size(), 1u) << p.refusals[0];
    EXPECT_EQ(p.refusals[0].rfind("Q2", 0), 0u) << p.refusals[0];
    EXPECT_NE(p.refusals[0].find(" (where it already stood: the layout left it there)"), std::string::npos);
}

// Shorts are judged against the given board: pads that already touched there are let through, a
// new contact is refused. Replacing e.place below shows that this check runs after the stage, not
// inside it.
TEST(PlaceStage, OldShortsAreToleratedNewOnesRefused) {
    // R1 (A) and R3 (B) overlap on the given board; every part is pinned where it stands.
    Board b = CopperFixture::board(100, 50);
    CopperFixture::addPad(b, "R1", "A", 10, 10);
    CopperFixture::addPad(b, "R3", "B", 10.5, 10);
    CopperFixture::addPad(b, "R4", "C", 40, 10);
    AIBoardDefinition::Definition d;
    // Each part is pinned at the very position it has, so the pins themselves give no refusal.
    for (const auto& part : b.parts) d.fixedParts.push_back({part.ref, {part.x, part.y}, 0, "case", {}, -1});
    FakePlacer placer;
    detail::Engines e = stageOnly();
    e.blocks = placer.engine();
    Proposal p = detail::runWith(b, d, {}, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    // refusals[0] is read only when the check fails, which is when the list has an entry.
    EXPECT_TRUE(p.refusals.empty()) << p.refusals[0];
    // The same short with its pads the other way round.
    e.place = [](detail::Run& r) {
        r.proposal.stagesRun |= kStagePlace;
        // R1 and R3 now come up in the opposite order, so matching against the old short must not
        // depend on which pad is named first.
        std::reverse(r.proposal.board.parts.begin(), r.proposal.board.parts.end());
    };
    p = detail::runWith(b, d, {}, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    EXPECT_TRUE(p.refusals.empty()) << p.refusals[0];
    // A pinned part now standing on R1 shorts it.
    e.place = [](detail::Run& r) {
        r.proposal.stagesRun |= kStagePlace;
        // Each run starts again from b, so the reversed order is gone and index 2 is R4.
        AIPcbMetrics::Part& r4 = r.proposal.board.parts[2];
        // 40 - 30.5 = 9.5 and 10 + 0.5 = 10.5, half a millimetre from R1 on each axis. The box
        // edges take the same shift because they are stored apart from x and y.
        r4.x -= 30.5;
        r4.minX -= 30.5;
        r4.maxX -= 30.5;
        r4.y += 0.5;
        r4.minY += 0.5;
        r4.maxY += 0.5;
    };
    p = detail::runWith(b, d, {}, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    ASSERT_FALSE(p.refusals.empty());
    // The prefix ends at "R" because the order in which the two pads are named is left open; R4.1
    // is looked for separately.
    EXPECT_EQ(p.refusals.back().rfind("a short: the copper of R", 0), 0u) << p.refusals.back();
    EXPECT_NE(p.refusals.back().find("R4.1 (C)"), std::string::npos) << p.refusals.back();
    EXPECT_NE(p.refusals.back().find(" — a part the drawing pins is pinned again clear of it (edit_board_shape "
                                     "pin_part), a mounting part changes in the design chat"),
              std::string::npos);
}

// Gives two arrays that differ only in id and origin, one by "user" and one by "rule". Only the
// user's is refused for not standing as a grid. That refusal is added outside the placement's own
// list, so it is in refusals but not in canonicalFailures.
TEST(PlaceStage, StatedGridThatDoesNotStandIsRefused) {
    FakePlacer placer;
    detail::Engines e = stageOnly();
    e.blocks = placer.engine();
    AIPcbIntent::Intent intent;
    AIPcbIntent::Array keys;
    keys.id = "keys";
    keys.members = {"R1", "R2", "Q1", "Q2"};
    // Two by two fits the four members, but they stand at (10, 10), (30, 10), (10, 80) and (20,
    // 80), which is no grid of 5 mm pitch.
    keys.rows = keys.cols = 2;
    keys.pitchXMm = keys.pitchYMm = 5;
    keys.provenance.by = "user";
    intent.arrays.push_back(keys);
    AIPcbIntent::Array found = keys;
    found.id = "found";
    found.provenance.by = "rule";
    intent.arrays.push_back(found);
    const Proposal p = detail::runWith(stageBoard(), {}, intent, {}, {}, optionsFrom({{"stages", "place"}}), {}, e);
    std::vector<std::string> grids;
    // Q1 and Q2 below the board are refused too, so the grid refusals are picked out by their
    // opening words.
    for (const auto& r : p.refusals)
        if (r.rfind("the grid ", 0) == 0) grids.push_back(r);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0].rfind("the grid \"keys\" the intent states does not stand as a grid", 0), 0u) << grids[0];
    EXPECT_FALSE(hasNote(p.placement.canonicalFailures, grids[0]));
}

// Once the clock has run out, the stage keeps what the first placer had and goes no further. The
// second engine, alignment and the channel repeat would each have a reason to run in this setup,
// so it is the limit that holds them back.
TEST(PlaceStage, TimeLimitSkipsEverythingAfterTheFirstPlacer) {
    int placers = 0, aligns = 0, repeats = 0;
    detail::Engines e = stageOnly();
    e.blocks = e.anneal = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbIntent::Intent&,
                              const AIPcbRules::Rules&, const std::vector<AIPcbPlacer::Group>&,
                              const AIPcbPlacer::PlanOptions&, const AIPcbPlacer::Progress& progress) {
        ++placers;
        AIPcbPlacer::Result r;
        for (int i = 0; i < 1000 && !r.stopped; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            r.stopped = !progress(AIPcbPlacer::Frame{});
        }
        // Handed back although the placer was cut short, to show that a partial placement is still
        // put on the board.
        r.moves = {{"R2", 40, 10, 0, "so far", -1}};
        // A parked part would otherwise send the stage to the other engine, which is the same
        // lambda and would bring placers to 2.
        r.parked = {"Q1"};
        return r;
    };
    e.align = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&, AIPcbPlacer::Result&,
                  const std::vector<std::string>&) { ++aligns; };
    e.order = [](const Board&) { return twoChannels(); };
    e.repeat = [&](const Board&, const AIBoardDefinition::Definition&, const AIPlaceOrder::Order&,
                   const std::set<std::string>&) {
        ++repeats;
        return AIPlaceOrder::Repeat{};
    };
    int failing = 0;
    e.failingVias = [&](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&) {
        ++failing;
        return std::vector<std::size_t>{};
    };
    Board b = stageBoard();
    b.parts[3].y = b.parts[3].minY = b.parts[3].maxY = 20; // Q2 stands: the channels are not laid
    b.parts[3].maxY = 21;
    addTrackA(b);
    Options o = optionsFrom({});
    o.placeTimeS = 0.05;
    std::vector<std::string> stages;
    const Proposal p = detail::runWith(b, {}, {}, {}, {}, o,
                                       [&](const Frame& f) {
                                           stages.push_back(f.stage);
                                           return true;
                                       },
                                       e);
    EXPECT_TRUE(p.placeTimedOut);
    EXPECT_TRUE(p.stopped);
    EXPECT_EQ(placers, 1);
    EXPECT_EQ(aligns, 0);
    EXPECT_EQ(repeats, 0);
    EXPECT_EQ(failing, 0);
    // The placement so far is on the board and its stranded copper taken up, with no frame of it.
    EXPECT_EQ(p.board.parts[1].x, 40);
    // R2 went from x = 30 to 40, so the track's end at (30, 10) no longer lies on its pad.
    EXPECT_EQ(p.strandedTakenUp.traces.size(), 1u);
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.back(), "done");
    // i + 1 leaves out the last frame, which was just checked to be "done".
    for (std::size_t i = 0; i + 1 < stages.size(); ++i) EXPECT_EQ(stages[i], "place");
    // The options asked for all five stages; only place is on record as run.
    EXPECT_EQ(p.stagesRun, kStagePlace);
}

// The invariants of a real place stage on a placed board with copper: reseeded, one part held,
// one kept, the pinned ones pinned.
TEST(PlaceStage, InvariantsOfARealPlacement) {
    BvTest::PlacerBoardSpec spec = BvTest::placerB1();
    spec.holes = 4;
    spec.keepout = true;
    spec.intent = true;
    const BvTest::PlacerBoard pb = BvTest::placerBoard(spec);
    AIPcbRules::Rules rules;
    rules.fab.spaceMm = 0.15;
    // First a placement from the pile, then the placed board laid again.
    const Proposal first = run(pb.board, pb.definition, pb.intent, rules, {}, optionsFrom({{"stages", "place"}}), {});
    // Ends the test at once if the first placement is refused, because the second run is built on
    // the board it gives.
    ASSERT_TRUE(first.refusals.empty()) << first.refusals[0];
    ASSERT_TRUE(first.placement.parked.empty());
    Board input = first.board;
    const AIPcbMetrics::Part& u1 = input.parts[0];
    // Part 0 must have pads so that the first track made below, id 100, starts on it. That part is
    // not pinned, held or kept, so its track is kept by its id alone.
    ASSERT_FALSE(u1.pads.empty());
    int id = 100;
    // Up to six parts each get a 0.8 mm track from their first pad to a via, so a part that moves
    // can strand copper. The ids run on across both kinds, track 100, via 101, track 102 and so
    // on, which lets one map hold them all later.
    for (std::size_t i = 0; i < 6 && i < input.parts.size(); ++i) {
        const AIPcbMetrics::Part& part = input.parts[i];
        if (part.pads.empty()) continue;
        const auto a = AIPcbMetrics::padCentre(part, part.pads[0]);
        Board::Trace t;
        t.net = part.pads[0].net;
        t.points = {a, {a.first + 0.8, a.second}};
        t.width = 0.2;
        t.id = id++;
        input.traces.push_back(t);
        Board::Via v;
        v.x = a.first + 0.8;
        v.y = a.second;
        v.net = t.net;
        v.id = id++;
        input.vias.push_back(v);
    }
    AIBoardDefinition::Definition definition = pb.definition;
    // Three parts are fixed in three ways: part 1 pinned by the definition at its present pose,
    // part 2 through the hold argument and part 3 through the keep list. The reference stays valid
    // because input.parts is not changed after this.
    const AIPcbMetrics::Part& pinned = input.parts[1];
    definition.fixedParts.push_back({pinned.ref, {pinned.x, pinned.y}, pinned.rotation, "the case", {}, -1});
    const std::string heldRef = input.parts[2].ref, keptRef = input.parts[3].ref;
    Options o = optionsFrom({{"stages", "place"}, {"reseed", true}, {"hold", {heldRef}}});
    o.kept.parts = {keptRef};
    o.kept.traceIds = {100};
    // Taken before the run so that a change written through to the caller's board or definition
    // shows up below.
    const Board inputCopy = input;
    const AIBoardDefinition::Definition definitionCopy = definition;
    const Proposal p = run(input, definition, pb.intent, rules, {}, o, {});

    // Inputs untouched.
    ASSERT_EQ(input.parts.size(), inputCopy.parts.size());
    for (std::size_t i = 0; i < input.parts.size(); ++i) {
        EXPECT_EQ(input.parts[i].x, inputCopy.parts[i].x);
        EXPECT_EQ(input.parts[i].y, inputCopy.parts[i].y);
    }
    EXPECT_EQ(input.traces.size(), inputCopy.traces.size());
    EXPECT_EQ(definition.keepouts.size(), definitionCopy.keepouts.size());
    EXPECT_EQ(definition.mountHoles.size(), definitionCopy.mountHoles.size());

    EXPECT_TRUE(p.refusals.empty()) << p.refusals[0];
    EXPECT_FALSE(p.placement.moves.empty());
    const std::set<std::string> parked(p.placement.parked.begin(), p.placement.parked.end());
    std::map<std::string, const AIPcbMetrics::Part*> before;
    for (const auto& part : input.parts) before[part.ref] = &part;
    for (std::size_t i = 0; i < p.board.parts.size(); ++i) {
        const AIPcbMetrics::Part& part = p.board.parts[i];
        // Parked parts were not given a place on the board, so the rules on position do not apply
        // to them.
        if (parked.count(part.ref) != 0) continue;
        // Inside the outline, clear of the keepout and of every other courtyard.
        EXPECT_GE(part.minX, 0) << part.ref;
        EXPECT_GE(part.minY, 0) << part.ref;
        EXPECT_LE(part.maxX, spec.width) << part.ref;
        EXPECT_LE(part.maxY, spec.height) << part.ref;
        // The check takes the ring as a rectangle: corner 0 has the low x and y, corner 1 the high
        // x and corner 2 the high y. Two boxes are apart when one ends before the other begins on
        // either axis, hence the four alternatives joined by "or".
        const auto& ring = pb.definition.keepouts[0].ring;
        EXPECT_TRUE(part.maxX <= ring[0].x || part.minX >= ring[1].x || part.maxY <= ring[0].y ||
                    part.minY >= ring[2].y)
            << part.ref << " stands in the keepout";
        // Starting at i + 1 looks at each pair once and never holds a part against itself.
        for (std::size_t j = i + 1; j < p.board.parts.size(); ++j) {
            if (parked.count(p.board.parts[j].ref) != 0) continue;
            EXPECT_FALSE(AIPcbMetrics::courtyardsClash(part, p.board.parts[j], 0))
                << part.ref << " and " << p.board.parts[j].ref;
        }
        // Pinned, held and kept parts unmoved.
        if (part.ref == pinned.ref || part.ref == heldRef || part.ref == keptRef) {
            EXPECT_EQ(part.x, before[part.ref]->x) << part.ref;
            EXPECT_EQ(part.y, before[part.ref]->y) << part.ref;
            EXPECT_EQ(part.rotation, before[part.ref]->rotation) << part.ref;
        }
    }
    EXPECT_TRUE(p.keptParts.count(keptRef) != 0);
    // No new shorts.
    EXPECT_TRUE(AIPcbMetrics::padShorts(p.board, parked).empty());
    // Ledgers: every given track and via is on the board or in the stranded record, never both;
    // the board's library tracks are the remnants laid back.
    std::map<int, int> seen;
    // On the board counts 1 and in the stranded record counts 10, so a sum of 1 or 10 is right,
    // while 11 would mean both, 0 a lost piece and 2 a double. Negative ids are passed over here
    // and counted on their own as library tracks.
    for (const auto& t : p.board.traces)
        if (t.id >= 0) ++seen[t.id];
    for (const auto& t : p.strandedTakenUp.traces) seen[t.id] += 10;
    for (const auto& v : p.board.vias)
        if (v.id >= 0) ++seen[v.id];
    for (const auto& v : p.strandedTakenUp.vias) seen[v.id] += 10;
    for (int k = 100; k < id; ++k) EXPECT_TRUE(seen[k] == 1 || seen[k] == 10) << k << ": " << seen[k];
    EXPECT_EQ(seen[100], 1); // kept
    EXPECT_FALSE(p.strandedTakenUp.traces.empty());
    std::size_t library = 0;
    for (const auto& t : p.board.traces) library += t.id < 0 ? 1 : 0;
    EXPECT_EQ(library, p.strandedTakenUp.laidBack.size());
    // Each track taken up leaves the board and each piece laid back adds one. With 6 given, 5
    // taken up and 2 laid back, for example, the board has 3, and 3 + 5 = 6 + 2.
    EXPECT_EQ(p.board.traces.size() + p.strandedTakenUp.traces.size(),
              input.traces.size() + p.strandedTakenUp.laidBack.size());
}

// Repeated channels from a pile below the board: laid in their cells first, by the real engines.
TEST(PlaceStage, RealChannelsAreLaidInTheirCells) {
    const BvTest::ChannelBoard cb = BvTest::channelBoard(2);
    const Proposal p = run(cb.board, cb.definition, {}, {}, {}, optionsFrom({{"stages", "place"}}), {});
    bool noted = false;
    // The stage puts this prefix on the notes of its channel steps, so one such note shows that
    // the run went through them.
    for (const auto& n : p.placement.notes) noted = noted || n.rfind("channels: ", 0) == 0;
    EXPECT_TRUE(noted);
    EXPECT_FALSE(p.placement.moves.empty());
}

} // namespace
