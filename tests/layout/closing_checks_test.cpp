/*
 * Runs detail::runWith on small boards and checks what it reports at its end: the findings in
 * p.checks with their order and wording, the room advice in p.tabs and the summary. Checks holds
 * scripted answers, and engines() wraps them in callbacks that the run calls stage by stage. The
 * callbacks capture the Checks object and read its fields when called, so a test may change a
 * field between runs, but the object must outlive the Engines made from it. The last test uses
 * detail::engines() instead and asserts only what holds for each board and router engine it tries.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/pcb_layout_detail.h"

using namespace AIPcbLayout;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;
using AIPcbRouter::Cause;

namespace {

// Builds the text from the code, so one("vias: plan") reads "vias: plan text", and leaves the fix
// empty. A test can then tell the sources apart by code alone.
std::vector<Finding> one(const std::string& code, const std::string& subject = "") {
    return {Finding{Severity::Warning, subject, code + " text", "", code}};
}

// Keeps the order of p.checks, so comparing the result with a list checks at once which findings
// came, how often and in what order.
std::vector<std::string> codes(const Proposal& p) {
    std::vector<std::string> out;
    for (const auto& f : p.checks) out.push_back(f.code);
    return out;
}

// The entries of left are not derived from the two counts: routed(100, 94) leaves unjoined empty.
// A test that depends on which net is open has to name it, as routed(10, 9, {"P3N"}) does. Each
// entry ends at U1.1 and is congested.
AIPcbRouter::Result routed(int connections, int joined, std::vector<std::string> left = {}) {
    AIPcbRouter::Result r;
    r.connections = connections;
    r.routed = joined;
    for (const auto& net : left) r.unjoined.push_back({net, "U1.1", Cause::Congested, ""});
    return r;
}

// Engines whose every check answers with one finding named by its source.
struct Checks {
    AIPcbRoles::Analysis circuit;
    // Each entry is matched to a constraint of circuit by its id. The two flags tell whether the
    // rule could be measured and whether it is met, so {"k", true, false, ...} is a rule that
    // fails and {"a", false, false, ...} one that could not be judged.
    std::vector<AIPcbRoles::Measured> measured;
    AIPcbPlacer::HeightReport heights;
    AIPcbRouter::Result route;
    std::vector<AIPcbPairs::Pair> pairs;
    std::vector<AIPcbQuality::PairStat> stats;
    std::vector<bool> viaStops; // the stop flag each via check was given
    // What tabRoom answers whenever it is asked. The run decides whether the advice is due, so
    // p.tabs is either this text or empty.
    std::string room = "grow the body 2 mm";
    // Makes the router send one frame before it returns. The frame alone stops nothing; the run
    // stops because the test's own callback answers it with false.
    bool stopOnRoute = false;

    // Callbacks not assigned here, such as repair, fanout and exactCheck, stay as a default
    // Engines has them. The tests that compare the full list of codes rely on no further finding
    // coming from those.
    detail::Engines engines() {
        detail::Engines e;
        e.analyse = [this](const Board&) { return circuit; };
        // Placement sets its own stage bit, so a test that replaces this callback must set
        // kStagePlace too. The plane, via and router callbacks only return results, and the run
        // records their stages.
        e.place = [](detail::Run& r) { r.proposal.stagesRun |= kStagePlace; };
        e.planPlanes = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                          const AIPcbPlanes::Options&) {
            AIPcbPlanes::Plan p;
            p.findings = one("planes: plan");
            return p;
        };
        e.planVias = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                        const AIPcbPlanes::Plan*, const AIPcbIntent::Intent&, const AIPcbVias::Options& o) {
            AIPcbVias::Plan p;
            // The same planner serves two stages and the fanout option tells them apart: it is set
            // for the via stage and clear for stitching. The two codes differ so that a stitching
            // finding that slipped into p.checks would show in the compared lists.
            if (o.fanout)
                p.findings = one("vias: plan");
            else
                p.findings = one("vias: stitch plan"); // never gathered
            return p;
        };
        e.routing.grid = [this](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                                const AIPcbRouter::Options&, const AIPcbRouter::Progress& progress) {
            // A copy, so the finding added below does not end up in the script that the next run
            // reads.
            AIPcbRouter::Result r = route;
            r.findings = one("router: route");
            if (stopOnRoute) progress(AIPcbRouter::Frame{});
            return r;
        };
        // Both routers answer from the same script, so a test that does not choose an engine need
        // not know which router is called first.
        e.routing.second = e.routing.grid;
        e.checkRules = [](const Board&, const AIPcbRules::Rules&) { return one("rules: check"); };
        e.checkVias = [this](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                             const std::atomic<bool>* stop) {
            // A missing flag counts as not stopped. The value is kept for the tests and also picks
            // the code returned below, so a stopped run shows both in viaStops and in the list of
            // findings.
            viaStops.push_back(stop != nullptr && stop->load());
            return one(viaStops.back() ? "vias: current not judged" : "vias: check");
        };
        e.analyseBoard = [](const Board&, const AIPcbRules::Rules&, const AIPcbIntent::Intent&) {
            AIPcbAnalysis::Report r;
            // The subject matters: PairsRoutedAsTwoNets needs USB_DP to have a "pair:" finding
            // already, so that its poor coupling is not reported a second time.
            r.findings = one("analysis: crosstalk", "pair:USB_DP");
            return r;
        };
        e.heights = [this](const Board&, const AIBoardDefinition::Definition&) { return heights; };
        e.verify = [this](const AIPcbRoles::Analysis&, const Board&) { return measured; };
        e.routing.pairsFor = [this](const Board&, const AIPcbRules::Rules&) { return pairs; };
        e.routing.measure = [this](const Board& b, const AIPcbQuality::Options& o) {
            EXPECT_EQ(o.pairs.size(), pairs.size());
            // rfind from position 0 is a prefix test. The board given to the measurement must hold
            // the copper of pair nets only; the SDA track that PairsRoutedAsTwoNets adds would
            // fail here if it were passed on.
            for (const auto& t : b.traces) EXPECT_TRUE(t.net.rfind("P", 0) == 0 || t.net.rfind("USB", 0) == 0);
            AIPcbQuality::Report r;
            r.pairStats = stats;
            return r;
        };
        e.tabRoom = [this](const Board&, const AIBoardDefinition::Definition&) { return room; };
        return e;
    }
};

// The expected fixes are worded from these fixed parts and nets: "place C3 against U1" takes both
// parts, "edge_at C3" only the first, and "route VREF again" the first net. Changing their order
// changes those texts.
AIPcbRoles::Constraint constraint(const std::string& id, const std::string& kind, int level = 1) {
    AIPcbRoles::Constraint c;
    c.id = id;
    c.kind = kind;
    c.domain = "analog";
    c.parts = {"C3", "U1"};
    c.nets = {"VREF", "AGND"};
    c.level = level;
    c.text = id + " rule";
    c.reason = "why " + id;
    return c;
}

TEST(ClosingChecks, FindingsInTheirFixedOrder) {
    Checks c;
    c.circuit.constraints = {constraint("blk:close", "pads_close", 2)};
    c.measured = {{"blk:close", true, false, 7, "7 mm apart"}};
    // The subject of the finding is the first word of the line, J1 here. A line without a space,
    // such as H2, is its own subject.
    c.heights.tooTall = {"J1 stands 12.0 mm, the case gives 9.0 mm", "H2"};
    // U1's unknown height is reported only because the headroom is known; the next test covers the
    // case where it is not.
    c.heights.headroomKnown = true;
    c.heights.unknownHeight = {"U1"};
    c.route = routed(4, 4);
    std::vector<Frame> frames;
    const Proposal p = detail::runWith(
        CopperFixture::board(), {}, {}, {}, {}, layoutfix::parsedOptions({}),
        [&](const Frame& f) {
            frames.push_back(f);
            return true;
        },
        c.engines());
    // The findings are grouped by source: the rule and via checks, then what the plane, via and
    // route stages returned, then the analysis, the heights and the domain rules. The stitching
    // plan's finding is missing although the default stages include stitching.
    EXPECT_EQ(codes(p), (std::vector<std::string>{"rules: check", "vias: check", "planes: plan", "vias: plan",
                                                  "router: route", "analysis: crosstalk", "mech: too tall",
                                                  "mech: too tall", "mech: height unknown", "domain: analog"}));
    // One entry means that the via check ran exactly once, and false that the run had not been
    // stopped by then.
    EXPECT_EQ(c.viaStops, std::vector<bool>{false});
    const Finding& tall = p.checks[6];
    EXPECT_EQ(tall.level, Severity::Blocker);
    EXPECT_EQ(tall.subject, "J1");
    EXPECT_EQ(tall.text, "J1 stands 12.0 mm, the case gives 9.0 mm");
    EXPECT_EQ(tall.fix, "move it where the case has the room, lay it down, or a lower part in that package");
    EXPECT_EQ(p.checks[7].subject, "H2");
    EXPECT_EQ(p.checks[8].text, "1 part(s) have no height from any source (researched, package, 3D model), so nothing "
                                "can say the case closes over them: U1");
    const Finding& domain = p.checks[9];
    EXPECT_EQ(domain.level, Severity::Blocker);
    EXPECT_EQ(domain.subject, "blk:close");
    EXPECT_EQ(domain.text, "blk:close rule: 7 mm apart — why blk:close");
    EXPECT_EQ(domain.fix, "place C3 against U1 (re-run place; the rule is in the intent as rule:blk:close)");
    EXPECT_EQ(p.roleChecks.size(), 1u);
    EXPECT_FALSE(p.stopped);
    // There must be exactly one "done" frame, it must come last, and it carries the routing's
    // totals, so whoever listens can take it as the end of the run.
    int done = 0;
    for (const auto& f : frames) done += f.stage == "done" ? 1 : 0;
    EXPECT_EQ(done, 1);
    EXPECT_EQ(frames.back().stage, "done");
    EXPECT_EQ(frames.back().joined, 4);
    EXPECT_EQ(frames.back().connections, 4);
    EXPECT_TRUE(p.tabs.empty());
}

TEST(ClosingChecks, OnlyWhatTheStagesThatRanAskFor) {
    Checks c;
    c.heights.tooTall = {"J1 too tall"};
    c.circuit.constraints = {constraint("a", "apart")};
    // None of the three may become a finding: the first could not be measured, the second is met,
    // and no constraint has the id of the third.
    c.measured = {
        {"a", false, false, 0, "not measurable"}, {"a", true, true, 0, "passes"}, {"zz", true, false, 0, "no rule"}};
    Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                                 layoutfix::parsedOptions({{"stages", "place"}}), {}, c.engines());
    EXPECT_EQ(codes(p), (std::vector<std::string>{"rules: check", "analysis: crosstalk", "mech: too tall"}));
    // An empty stages text means the default, all five stages, and not none.
    p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", ""}}), {},
                        c.engines());
    EXPECT_EQ(p.summary.rfind("Ran place, planes, vias, route, stitch.", 0), 0u);
    Options none = layoutfix::parsedOptions({});
    // Since an empty text asks for all stages, a run of none is set up by clearing the mask
    // directly. Only the rules check is left then, although J1 is still scripted as too tall.
    none.stages = 0;
    p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, none, {}, c.engines());
    EXPECT_EQ(codes(p), std::vector<std::string>{"rules: check"});
    EXPECT_EQ(p.summary, "Ran none. Took 0 s.");
    // Headroom unknown: no "height unknown", however many are missing.
    c.heights.unknownHeight = {"U1", "U2"};
    p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "place"}}), {},
                        c.engines());
    EXPECT_EQ(codes(p).back(), "mech: too tall");
    // Eleven missing with the headroom known: eight named and the rest counted.
    c.heights.headroomKnown = true;
    c.heights.unknownHeight.clear();
    for (int i = 1; i <= 11; ++i) c.heights.unknownHeight.push_back("R" + std::to_string(i));
    p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "place"}}), {},
                        c.engines());
    // This refers into p, so p must not be assigned again before the last use of text.
    const std::string& text = p.checks.back().text;
    EXPECT_EQ(text.substr(0, 3), "11 ");
    // The offset of 2 skips the colon and the space, so the comparison starts at R1. Of 11 parts 8
    // are named, which leaves "3 more".
    EXPECT_EQ(text.substr(text.find(": R1") + 2), "R1, R2, R3, R4, R5, R6, R7, R8 and 3 more");
}

TEST(ClosingChecks, DomainFixesByKind) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"pads_close", "place C3 against U1 (re-run place; the rule is in the intent as rule:k)"},
        {"apart", "move them apart, or keep_apart them in the intent"},
        {"edge", "edge_at C3 in the intent, then place again"},
        {"no_via", "route VREF again on its own, first (nets=[\"VREF\"]), after placing its parts closer"},
        {"top_layer", "route VREF again on its own, first (nets=[\"VREF\"]), after placing its parts closer"},
        {"max_length", "route VREF again on its own, first (nets=[\"VREF\"]), after placing its parts closer"},
        {"length_match", "route the group together after placing its ends closer"},
    };
    for (const auto& [kind, fix] : cases) {
        Checks c;
        // Two constraints share the id: the later one counts.
        c.circuit.constraints = {constraint("k", "apart"), constraint("k", kind)};
        c.measured = {{"k", true, false, 0, "fails"}};
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                                           layoutfix::parsedOptions({{"stages", "route"}}), {}, c.engines());
        // Domain findings close the list and no pair is scripted here, so the last check is the
        // one for the failing constraint.
        EXPECT_EQ(p.checks.back().fix, fix) << kind;
        EXPECT_EQ(p.checks.back().code, "domain: analog");
    }
}

TEST(ClosingChecks, PairsRoutedAsTwoNets) {
    // The second net is the first with N added, the same naming as in the pairs built below; the
    // statistics and the pairs have to agree on it.
    const auto stat = [](const std::string& p, bool routed, double fraction, double skew) {
        AIPcbQuality::PairStat s;
        s.p = p;
        s.n = p + "N";
        s.routed = routed;
        s.coupledFraction = fraction;
        s.skew = skew;
        return s;
    };
    Checks c;
    for (const char* p : {"P1", "P2", "P3", "P4", "USB_DP"}) {
        AIPcbPairs::Pair pair;
        pair.p = p;
        pair.n = std::string(p) + "N";
        c.pairs.push_back(pair);
    }
    // P1 is coupled on 79.5 %; P2 on exactly 80 %; P3 still has a connection left; P4 is not
    // routed; USB_DP already has a "pair:" finding.
    c.stats = {stat("P1", true, 0.795, 0.456), stat("P2", true, 0.8, 1), stat("P3", true, 0.1, 1),
               stat("P4", false, 0, 0), stat("USB_DP", true, 0.2, 0)};
    c.route = routed(10, 9, {"P3N"});
    Board b = CopperFixture::board();
    for (const char* net : {"P1", "P1N", "SDA"}) {
        Board::Trace t;
        t.net = net;
        t.points = {{0, 0}, {1, 0}};
        b.traces.push_back(t);
    }
    Proposal p = detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "route"}}), {}, c.engines());
    const Finding& f = p.checks.back();
    EXPECT_EQ(f.code, "domain: highspeed");
    EXPECT_EQ(f.subject, "pair:P1");
    // The limit is judged on the exact fraction and only the text is rounded: 0.795 is under 0.8
    // and is reported, yet prints as 80 %, and a skew of 0.456 prints as 0.46 mm. Judged on the
    // rounded figure, P1 would pass as P2 does.
    EXPECT_EQ(f.text, "P1 / P1N routed as two nets: 80 % of its length side by side (its differential impedance holds "
                      "only there), skew 0.46 mm");
    EXPECT_EQ(f.fix, "route it by hand as a pair (a declared pair routes both halves from one pad), then tune it; or "
                     "place its two ends with a clear run between them and lay it again");
    const std::vector<std::string> all = codes(p);
    // Of the five scripted pairs only P1 may be reported; this catches a second finding for one of
    // the others, which looking at the last check would miss.
    EXPECT_EQ(std::count(all.begin(), all.end(), "domain: highspeed"), 1);
    // A stopped run skips the pair check, and its via check judges no current.
    c.stopOnRoute = true;
    std::vector<Frame> frames;
    p = detail::runWith(
        b, {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "route, stitch"}}),
        [&](const Frame& frame) {
            // The router's frame is the first to arrive and is answered with false. Routing still
            // counts as run, stitching is not begun, and the "done" frame is sent all the same,
            // which makes two frames.
            frames.push_back(frame);
            return false;
        },
        c.engines());
    EXPECT_TRUE(p.stopped);
    EXPECT_EQ(codes(p), (std::vector<std::string>{"rules: check", "vias: current not judged", "router: route",
                                                  "analysis: crosstalk"}));
    EXPECT_EQ(c.viaStops.back(), true);
    EXPECT_EQ(p.stagesRun, kStageRoute);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames.back().stage, "done");
    const std::string tail = " Stopped before the end. Took 0 s (place 0 s, route 0 s).";
    EXPECT_EQ(p.summary.substr(p.summary.size() - tail.size()), tail);
}

TEST(ClosingChecks, RoomAdviceBelow95Percent) {
    struct Case {
        AIPcbRouter::Result route;
        std::vector<std::string> parked;
        bool advice;
    };
    // 94 of 100 joined is under the limit and 95 is exactly on it, so only the first asks for
    // room. With no connections there is no share to judge and no advice. A part left unplaced
    // asks for room even when everything is joined.
    const std::vector<Case> cases = {{routed(100, 94), {}, true},
                                     {routed(100, 95), {}, false},
                                     {routed(0, 0), {}, false},
                                     {routed(100, 100), {"J9"}, true}};
    for (const Case& k : cases) {
        Checks c;
        c.route = k.route;
        detail::Engines e = c.engines();
        // Replaces the scripted placement, so it has to set the stage bit itself as well as list
        // the parked parts.
        e.place = [&](detail::Run& r) {
            r.proposal.stagesRun |= kStagePlace;
            r.proposal.placement.parked = k.parked;
        };
        const Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {},
                                           layoutfix::parsedOptions({{"stages", "place, route"}}), {}, e);
        EXPECT_EQ(p.tabs, k.advice ? c.room : "") << k.route.routed << " " << k.parked.size();
    }
}

TEST(ClosingChecks, SummaryPieces) {
    Checks c;
    c.route = routed(12, 11, {"SDA"});
    c.route.trackMm = 123.4;
    c.route.vias.resize(3);
    // The run takes two pieces out of this text: the corners sentence up to its full stop, and the
    // repair clause between the semicolons, which it starts with a capital. "Routed 11/12", "more"
    // and "tail" are there to show that nothing else is carried over.
    c.route.summary = "Routed 11/12. Corners: 40 at 45 degrees, 2 square. more; repair: routing the 1 connection(s) "
                      "left first, in 3 round(s), joined none; tail";
    detail::Engines e = c.engines();
    e.place = [](detail::Run& r) {
        Proposal& p = r.proposal;
        p.stagesRun |= kStagePlace;
        // The lengths are chosen to show the rounding to whole millimetres: 410.4 becomes 410,
        // 250.6 becomes 251 and the 31.5 below becomes 32.
        p.placement.placedFromScratch = 7;
        p.placement.wireBeforeMm = 410.4;
        p.placement.wireAfterMm = 250.6;
        p.placement.parked = {"J9"};
        p.strandedTakenUp.traces.resize(2);
        p.strandedTakenUp.vias.resize(1);
        p.strandedTakenUp.trackMm = 31.5;
        p.strandedTakenUp.nets = {"GND", "SDA"};
        // The failing via and track are part of the 2 tracks and 1 via above, not added to them;
        // the summary introduces them with "of them".
        p.strandedTakenUp.failingVias = 1;
        p.strandedTakenUp.failingTracks = 1;
    };
    e.planPlanes = [](const Board&, const AIBoardDefinition::Definition&, const AIPcbRules::Rules&,
                      const AIPcbPlanes::Options&) {
        AIPcbPlanes::Plan p;
        p.pours.resize(2);
        return p;
    };
    Board b = CopperFixture::board();
    Board::Trace old;
    old.net = "GND";
    // The track is 12.6 mm long, which the sentence about the old copper rounds to 13 mm.
    old.points = {{0, 0}, {12.6, 0}};
    old.id = 1;
    b.traces.push_back(old);
    const Proposal p =
        detail::runWith(b, {}, {}, {}, {}, layoutfix::parsedOptions({{"fresh", true}, {"engine", "grid"}}), {}, e);
    // The whole text is compared, so the order of the sentences and the spaces between them count
    // too. Stages that ran but laid nothing still get their sentence, as "Fanout: 0/0" and
    // "Stitching: 0 via(s)" show.
    EXPECT_EQ(
        p.summary,
        "Ran place, planes, vias, route, stitch."
        " Took up the board's old copper first (fresh): 1 track(s), 0 via(s), 13 mm."
        " Placement: 7 seeded, wire to route 410 -> 251 mm, 1 unplaced."
        " Took up 2 track(s) and 1 via(s) the moves stranded (32 mm, 2 net(s)); of them 1 via(s) and 1 track(s) an "
        "earlier layout left that failed where they stood or led nowhere; they are ratsnest until routed."
        " 2 pour(s)."
        " Fanout: 0/0 plane pad(s) served, 0 via(s)."
        " Routing: 11/12 connection(s), 123 mm, 3 via(s)."
        " Corners: 40 at 45 degrees, 2 square."
        " Repair: routing the 1 connection(s) left first, in 3 round(s), joined none."
        " Stitching: 0 via(s)."
        " Took 0 s (place 0 s, route 0 s).");
}

TEST(ClosingChecks, RefusedPlacementIsNamedInTheSummary) {
    Checks c;
    detail::Engines e = c.engines();
    e.place = [](detail::Run& r) {
        r.proposal.stagesRun |= kStagePlace;
        // The summary gives the number of refusals but quotes only the first. With later stages
        // asked for, any refusal here ends the run after placement, so stagesRun holds the place
        // bit alone.
        r.proposal.refusals = {"R1 is off the board", "R2 overlaps U1"};
    };
    Proposal p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, layoutfix::parsedOptions({}), {}, e);
    EXPECT_TRUE(p.notRouted);
    EXPECT_EQ(p.stagesRun, kStagePlace);
    // The leading " mm." is the end of the placement sentence, which pins the refusal directly
    // behind it.
    EXPECT_NE(p.summary.find(" mm. Placement REFUSED (2 problem(s)): R1 is off the board. Stopped before the end."),
              std::string::npos)
        << p.summary;
    // Placement alone is not refused, and says nothing of it.
    p = detail::runWith(CopperFixture::board(), {}, {}, {}, {}, layoutfix::parsedOptions({{"stages", "place"}}), {}, e);
    EXPECT_EQ(p.summary.find("REFUSED"), std::string::npos);
}

// A small board laid out by the real engines, with and without an outline and with a pad at
// a coordinate that is not a number.
Board realBoard() {
    // The pads of net A stand at x 7 and 21 and those of net B at x 9 and 23, so each net has one
    // connection to route between the two parts.
    Board b = CopperFixture::board(30, 20);
    CopperFixture::addPart(b, "R1", 8, 10,
                           {BvTest::pad("1", "A", -1, 0, 0.8, 0.9), BvTest::pad("2", "B", 1, 0, 0.8, 0.9)});
    CopperFixture::addPart(b, "R2", 22, 10,
                           {BvTest::pad("1", "A", -1, 0, 0.8, 0.9), BvTest::pad("2", "B", 1, 0, 0.8, 0.9)});
    BvTest::addRatsnest(b);
    return b;
}

TEST(Pipeline, RealEnginesEndToEnd) {
    Board noOutline = realBoard();
    noOutline.hasOutline = false;
    Board nan = realBoard();
    // Set after realBoard has added the ratsnest, so that was made while the coordinate was still
    // a number.
    nan.parts[1].pads[0].dx = std::numeric_limits<double>::quiet_NaN();
    for (const Board& b : {realBoard(), noOutline, nan}) {
        const Board copy = b;
        for (const char* engine : {"grid", "hybrid"}) {
            int done = 0;
            const Proposal p = detail::runWith(
                b, {}, {}, {}, {},
                layoutfix::parsedOptions({{"stages", "planes, vias, route, stitch"}, {"engine", engine}}),
                [&](const Frame& f) {
                    done += f.stage == "done" ? 1 : 0;
                    return true;
                },
                detail::engines());
            EXPECT_EQ(done, 1);
            EXPECT_EQ(p.stagesRun, kStagePlanes | kStageVias | kStageRoute | kStageStitch);
            EXPECT_EQ(p.summary.rfind("Ran planes, vias, route, stitch.", 0), 0u);
            // What the run lays goes into p.board; the board passed in must keep the number of
            // tracks it had.
            EXPECT_EQ(b.traces.size(), copy.traces.size());
            // The input has no copper, so all that the proposal holds was laid by this run, and
            // new copper carries the id -1.
            for (const auto& t : p.board.traces) EXPECT_EQ(t.id, -1);
            for (const auto& v : p.board.vias) EXPECT_EQ(v.id, -1);
            // Rules of no layer leave the grid router none to route on: what it leaves open is
            // counted and recorded all the same.
            EXPECT_EQ(p.routing.connections, p.routing.routed + static_cast<int>(p.routing.unjoined.size()))
                << engine << "\n" << p.summary;
            // Full routing is asked only of the hybrid engine on the sound board. The grid engine
            // has no layer to route on with these empty rules, and on the other two boards only
            // the bookkeeping above has to hold.
            if (b.hasOutline && std::isfinite(b.parts[1].pads[0].dx) && std::string(engine) == "hybrid") {
                EXPECT_EQ(p.routing.routed, p.routing.connections) << engine << "\n" << p.summary;
            }
        }
    }
}

} // namespace
