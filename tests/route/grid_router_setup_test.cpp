// Grid set-up, failures before routing, net order inputs and the public entry points.

#include "router_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

using namespace routertest;
using AIBoardDefinition::Severity;
using AIPcbRouter::Cause;
using AIPcbRouter::Frame;
using AIPcbRouter::Result;

namespace {

// A part with two pads `gap` apart on the nets given.
AIPcbMetrics::Part pair(const std::string& ref, double x, double y, double gap, const std::string& a,
                        const std::string& b) {
    // The distance is measured between pad centres. With 0.3 mm pads a gap of 0.5 leaves 0.2 mm of
    // space, and a gap of 0.2 makes the pads overlap.
    return part(ref, x, y, {pad("1", a, -gap / 2, 0, 0.3, 0.3), pad("2", b, gap / 2, 0, 0.3, 0.3)});
}

AIPcbRules::NetClass netClass(const std::string& name, double track, double clearance) {
    AIPcbRules::NetClass c;
    c.name = name;
    c.trackMm = track;
    c.clearanceMm = clearance;
    return c;
}

// Runs the fixture and returns its progress frames in the order they came. The callback answers
// true each time, which lets the run go on; an empty list means the run ended before it reported
// anything.
std::vector<Frame> framesOf(Fixture& f, Result& out) {
    std::vector<Frame> frames;
    f.progress = [&](const Frame& fr) {
        frames.push_back(fr);
        return true;
    };
    out = f.run();
    return frames;
}

} // namespace

TEST(GridRouterSetUp, AutomaticPitchFromPadsAndClasses) {
    struct Case {
        const char* what;
        double gap;
        std::string a, b;
        double track, clearance;
        double pitch;
    };
    // Half of track plus clearance sets the pitch, rounded down: (0.25 + 0.2) / 2 = 0.225 becomes
    // 0.2. A quarter of the distance between pads of different nets wins where it is finer, 0.5 /
    // 4 = 0.125. The outcome is held between 0.1 and 0.25, and pads of one net or of none do not
    // count.
    const Case cases[] = {
        {"0.5 mm pads of two nets at a finest pitch of 0.45", 0.5, "A", "B", 0.25, 0.2, 0.125},
        {"same-net pads 0.2 mm apart", 0.2, "A", "A", 0.25, 0.2, 0.2},
        {"pads that both have no net", 0.2, "", "", 0.25, 0.2, 0.2},
        {"a finest pitch of exactly 0.3 floors to 0.15", 2.0, "A", "B", 0.15, 0.15, 0.15},
        {"a coarse class is held to 0.25", 2.0, "A", "B", 0.5, 0.5, 0.25},
        {"a fine class is held to 0.1", 2.0, "A", "B", 0.05, 0.05, 0.1},
        {"pads 0.32 apart give 0.08, held to 0.1", 0.32, "A", "B", 0.25, 0.2, 0.1},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.rules.classes = {netClass("Default", c.track, c.clearance)};
        f.board.parts.push_back(pair("U1", 5, 5, c.gap, c.a, c.b));
        Router& r = f.make();
        ASSERT_TRUE(r.setUp()) << c.what;
        EXPECT_DOUBLE_EQ(r.pitch, c.pitch) << c.what;
    }
}

TEST(GridRouterSetUp, PitchSources) {
    Fixture f;
    f.rules.gridMm = 0.3;
    Router& r = f.make();
    ASSERT_TRUE(r.setUp());
    EXPECT_DOUBLE_EQ(r.pitch, 0.3); // the rules' grid is not clamped
    // The rules still say 0.3, so this shows that the option comes first. It lies below the 0.1
    // that limits an automatic pitch and is taken as it is.
    f.options.gridMm = 0.05;
    Router& r2 = f.make();
    ASSERT_TRUE(r2.setUp());
    EXPECT_DOUBLE_EQ(r2.pitch, 0.05);
    // The fixture's board is 20 x 10 mm: 20 / 0.05 = 400 columns and 10 / 0.05 = 200 rows.
    EXPECT_EQ(r2.cols, 400);
    EXPECT_EQ(r2.rows, 200);
}

TEST(GridRouterSetUp, LargeBoardGrowsThePitchUntilTheGridFits) {
    // Only the grid is sized here: no owner grid of 1573 x 1573 cells is built.
    Fixture f;
    f.board = board(300, 300);
    f.options.gridMm = 0.05;
    Router& r = f.make();
    ASSERT_TRUE(r.setUpLayers());
    double x0, y0, x1, y1;
    ASSERT_TRUE(r.setUpBox(x0, y0, x1, y1));
    r.setUpPitch(x0, y0, x1, y1);
    // The pitch grows by a quarter at a time: 0.05 x 1.25^6. One step earlier, at 0.1526 mm, the
    // grid would be 1967 x 1967, about 3.87 million cells and over the limit; here 1573 x 1573 is
    // 2,474,329.
    EXPECT_EQ(r.pitch, 0.19073486328125);
    EXPECT_EQ(r.cols, 1573);
    EXPECT_EQ(r.rows, 1573);
    EXPECT_LE(r.cellsPerLayer, 2500000);

    // A box thinner than one cell still stays within the cell budget.
    Fixture thin;
    // The area is 1 square mm, which at 0.05 mm suggests 400 cells. Yet a grid has at least one
    // row, and that row alone would have 2e10 columns, so the limit must hold for the rounded
    // counts.
    thin.board = board(1e9, 1e-9);
    thin.options.gridMm = 0.05;
    Router& t = thin.make();
    ASSERT_TRUE(t.setUpLayers());
    ASSERT_TRUE(t.setUpBox(x0, y0, x1, y1));
    t.setUpPitch(x0, y0, x1, y1);
    EXPECT_LE(t.cellsPerLayer, 2500000);
}

// Peak resident memory of the process in MB, 0 where it cannot be read.
double peakMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // VmHWM is the highest resident size so far, given in kB, hence the division. The 6 skips the
    // label, and atof ignores the blanks before the number and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024;
    return 0;
}

TEST(GridRouterSetUp, HugeOutlineKeepsItsIndexBoundedAndNeverThrows) {
    // Two pads of one net on a 30 m square: the copper index grows its buckets, the run ends
    // with a result rather than an exception, and the process stays well below a gigabyte.
    [[maybe_unused]] const double before = peakMb();
    Fixture f;
    f.rules = rules(1);
    f.board = board(30000, 30000);
    f.board.parts.push_back(part("J1", 100, 100, {pad("1", "A", 0, 0), pad("2", "A", 40, 0)}));
    Router& r = f.make();
    ASSERT_TRUE(r.setUp());
    // Buckets of 2 mm would number 15000 x 15000 on this board, far above 2^20, so they have to
    // grow. The product is taken in double so that a count gone wrong cannot overflow int and
    // pass.
    EXPECT_LE(static_cast<double>(r.bucketCols) * r.bucketRows, 1 << 20);
    EXPECT_GE(r.bucketSize, 2.0);
    Result result;
    f.options.timeLimitS = 1;
    EXPECT_NO_THROW(result = AIPcbRouter::route(f.board, f.definition, f.rules, f.options, {}));
    EXPECT_EQ(result.connections, 1);
    // Whether the track is found within the second allowed is left open. The one connection must
    // be accounted for once, as routed or as unjoined.
    EXPECT_EQ(result.routed + static_cast<int>(result.unjoined.size()), 1);
#if !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
    // A sanitiser's shadow memory counts in the resident peak.
    if (before > 0) {
        // The peak never falls during a process, so memory used by earlier tests is taken off by
        // comparing with the value read at the start.
        EXPECT_LT(peakMb() - before, 700.0);
    }
#endif
}

TEST(GridRouterSetUp, LayersBoxAndNetNumbering) {
    Fixture f;
    f.rules.layers.clear();
    for (int id : {0, 1, 31}) {
        AIPcbRules::Layer l;
        l.id = id;
        l.role = id == 1 ? 1 : 0;
        // Id 31 gets a letter that is neither 'h' nor 'v', which must come out as no direction.
        l.direction = id == 0 ? 'h' : (id == 31 ? 'x' : 0);
        f.rules.layers.push_back(l);
    }
    f.definition.hasOutline = true;
    f.definition.outline = {{2, 1}, {12, 1}, {12, 6}, {2, 6}};
    // The region is cut with the definition's outline: x from 4 to 12 and y from 1 to 5. That
    // gives the origin (4, 1) and 8 x 4 mm, or 40 x 20 cells.
    f.options.hasRegion = true;
    f.options.regionMinX = 4;
    f.options.regionMinY = -5;
    f.options.regionMaxX = 30;
    f.options.regionMaxY = 5;
    f.board.parts.push_back(part("U1", 6, 3, {pad("1", "B", 0, 0), pad("2", "A", 1, 0), pad("3", "", 2, 0)}));
    AIPcbMetrics::Board::Trace t;
    t.net = "C";
    t.points = {{5, 2}, {6, 2}};
    f.board.traces.push_back(t);
    AIPcbMetrics::Board::Via v;
    v.net = "A";
    f.board.vias.push_back(v);
    Router& r = f.make();
    ASSERT_TRUE(r.setUp());
    EXPECT_EQ(r.signalLayers, (std::vector<int>{0, 31}));
    // Router layers are numbered by place among the signal layers, not by id: the plane with id 1
    // is left out, so id 31 becomes index 1.
    EXPECT_EQ(r.layerIndexOf.at(31), 1);
    EXPECT_EQ(r.layerDirection, (std::vector<char>{'h', 0}));
    // The mask goes by layer id and includes the plane, for copper there matters even though no
    // track runs on it. Bit 31 needs the unsigned 1u.
    EXPECT_EQ(r.copperMask, (1u << 0) | (1u << 1) | (1u << 31));
    EXPECT_EQ(r.originX, 4);
    EXPECT_EQ(r.originY, 1);
    EXPECT_EQ(r.cols, 40); // 8 mm at 0.2
    EXPECT_EQ(r.rows, 20);
    // Numbers follow first appearance, pads before traces. The via's net A is already known, and
    // the pad without a net gets no number.
    EXPECT_EQ(r.netNames, (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_DOUBLE_EQ(r.netRules[0].halfWidth, 0.125);
    EXPECT_DOUBLE_EQ(r.netRules[0].viaRadius, 0.3);
}

TEST(GridRouterSetUp, NothingRoutedFailures) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> change;
        const char* summary;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const char* kStack = "Nothing routed: the stack has no signal layer.";
    const char* kOutline = "Nothing routed: the board has no outline.";
    const Case cases[] = {
        {"no copper layer, no outline: the stack is checked first",
         [](Fixture& f) {
             // Both faults are present at once; the summary shows which check comes first.
             f.rules.layers.clear();
             f.board.hasOutline = false;
         },
         kStack},
        {"only a plane layer",
         [](Fixture& f) {
             f.rules.layers.resize(1);
             f.rules.layers[0].role = 1;
         },
         kStack},
        {"a definition outline of two points and no board outline",
         [](Fixture& f) {
             // Two points enclose no area, so the definition's outline is not usable, and the
             // board has none to fall back on.
             f.board.hasOutline = false;
             f.definition.hasOutline = true;
             f.definition.outline = {{0, 0}, {10, 10}};
         },
         kOutline},
        {"a region that misses the board",
         [](Fixture& f) {
             // The region starts at x 50 on a board 20 mm wide, so nothing is left after cutting.
             f.options.hasRegion = true;
             f.options.regionMinX = 50;
             f.options.regionMaxX = 60;
             f.options.regionMaxY = 10;
         },
         kOutline},
        {"a non-finite board box", [nan](Fixture& f) { f.board.outlineMaxX = nan; }, kOutline},
        {"an infinite board box", [inf](Fixture& f) { f.board.outlineMaxY = inf; }, kOutline},
        {"a non-finite outline point",
         [nan](Fixture& f) {
             // One bad coordinate spoils the outline: the run fails although the board has an
             // outline of its own.
             f.definition.hasOutline = true;
             f.definition.outline = {{0, 0}, {10, 0}, {10, nan}};
         },
         kOutline},
        {"a non-finite region",
         [nan](Fixture& f) {
             // Comparisons with NaN are false, so std::min and std::max may hand back the other
             // argument and a NaN limit could pass unnoticed as no limit.
             f.options.hasRegion = true;
             f.options.regionMaxX = nan;
             f.options.regionMaxY = 5;
         },
         kOutline},
    };
    for (const Case& c : cases) {
        Fixture f;
        // Two pads of one net give every case something to route, so an empty result comes from
        // the fault and not from a lack of work.
        f.board.parts.push_back(part("R1", 5, 5, {pad("1", "A", -1, 0), pad("2", "A", 1, 0)}));
        c.change(f);
        Result res;
        const std::vector<Frame> frames = framesOf(f, res);
        EXPECT_EQ(res.summary, c.summary) << c.what;
        ASSERT_EQ(res.findings.size(), 1u) << c.what;
        EXPECT_EQ(res.findings[0].level, Severity::Blocker);
        EXPECT_EQ(res.findings[0].subject, "router");
        EXPECT_EQ(res.findings[0].text, c.summary);
        EXPECT_EQ(res.findings[0].fix, "");
        EXPECT_EQ(res.findings[0].code, "router: nothing to route on");
        // The failure is found before the first frame is sent, so a caller sees no progress at all
        // and has to read the result.
        EXPECT_TRUE(frames.empty()) << c.what;
        EXPECT_TRUE(res.traces.empty() && res.vias.empty());
    }
}

TEST(GridRouterSetUp, FirstFrameAndNothingToRoute) {
    Fixture f;
    // Net A is carried by a whole plane; B has a single pad.
    AIPcbRules::Layer plane;
    plane.id = 1;
    plane.role = 1;
    plane.nets = {"A"};
    // The plane goes between the two signal layers, so its place in the stack differs from that of
    // the layer the router uses at index 1.
    f.rules.layers.insert(f.rules.layers.begin() + 1, plane);
    f.board.parts.push_back(part("R1", 5, 5, {pad("1", "A", -1, 0), pad("2", "A", 1, 0), pad("3", "B", 3, 0)}));
    Result res;
    std::vector<Frame> frames = framesOf(f, res);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].stage, "route");
    EXPECT_EQ(frames[0].fraction, 0);
    EXPECT_EQ(frames[0].net, "");
    // Two layers are counted out of three, as the plane is not one that tracks run on.
    EXPECT_EQ(frames[0].text, "preparing the routing grid: 0.20 mm, 2 signal layer(s)");
    EXPECT_EQ(res.summary, "Nothing needs a track: every net is carried by a plane or a pour, or already routed.");
    EXPECT_TRUE(res.findings.empty());

    // Naming only the plane net routes nothing, unless plane nets are asked for.
    f.options.nets = {"A"};
    res = f.run();
    EXPECT_EQ(res.summary, "Nothing needs a track: every net is carried by a plane or a pour, or already routed.");
    f.options.routePlaneNets = true;
    Router& r = f.prepared();
    // The option lifts the exclusion of A, while the net filter set above still keeps B out of the
    // order.
    EXPECT_EQ(r.order, (std::vector<int>{r.netIndex.at("A")}));
}

TEST(GridRouterSetUp, TimeBudget) {
    using AIPcbRouter::detail::timeBudget;
    // Without a limit the budget depends on the second argument and is held between 30 and 120
    // seconds.
    EXPECT_EQ(timeBudget(0, 50), 30);
    EXPECT_EQ(timeBudget(0, 10), 30);
    EXPECT_EQ(timeBudget(0, 600), 120);
    EXPECT_EQ(timeBudget(0, 300), 80);
    // Zero, negative and NaN all count as no limit given.
    EXPECT_EQ(timeBudget(-1, 300), 80);
    EXPECT_EQ(timeBudget(std::numeric_limits<double>::quiet_NaN(), 0), 30);
    // A limit that is given is kept even below 30, and is capped at 1800; infinity ends at the cap
    // too.
    EXPECT_EQ(timeBudget(5, 600), 5);
    EXPECT_EQ(timeBudget(1e6, 0), 1800);
    EXPECT_EQ(timeBudget(std::numeric_limits<double>::infinity(), 0), 1800);
}

TEST(GridRouterInterface, DescribeListsFifteenLinesAndCountsTheRest) {
    Result r;
    r.summary = "Routed 0 of 16 connection(s).";
    for (int i = 0; i < 15; ++i) {
        const std::string net = "N" + std::to_string(i);
        r.unrouted.push_back({net, net + ": U1.1 not joined (search)"});
    }
    std::string text = AIPcbRouter::describe(r);
    EXPECT_EQ(text.substr(0, text.find('\n')), r.summary);
    // Exactly 15 entries must fit without the closing line, which would otherwise say that 0 more
    // follow.
    EXPECT_EQ(text.find("  \u2026 and "), std::string::npos);
    int lines = 0;
    // Each search starts one character past the last hit, or the same line would be found for
    // ever.
    for (std::size_t at = text.find("  UNROUTED "); at != std::string::npos; at = text.find("  UNROUTED ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 15);
    r.unrouted.push_back({"N15", "N15: U1.1 not joined (search)"});
    text = AIPcbRouter::describe(r);
    // The sixteenth entry is counted but not named. The search is reliable because no other net's
    // name contains N15.
    EXPECT_EQ(text.find("N15"), std::string::npos);
    EXPECT_NE(text.find("  UNROUTED N14: U1.1 not joined (search)\n  \u2026 and 1 more\n"), std::string::npos);
    r.unrouted.clear();
    EXPECT_EQ(AIPcbRouter::describe(r), r.summary + "\n");
}

TEST(GridRouterInterface, ApplyResultAppendsInOrder) {
    AIPcbMetrics::Board b = board(10, 10);
    AIPcbMetrics::Board::Trace old;
    old.net = "OLD";
    b.traces.push_back(old);
    Result empty;
    // An empty result must give back the board as it was, with its own trace and parts.
    const AIPcbMetrics::Board same = AIPcbRouter::applyResult(b, empty);
    EXPECT_EQ(same.traces.size(), 1u);
    EXPECT_TRUE(same.vias.empty());
    EXPECT_EQ(same.parts.size(), b.parts.size());

    Result r;
    r.traces.resize(2);
    r.traces[0].net = "A";
    r.traces[1].net = "B";
    r.vias.resize(1);
    r.vias[0].net = "A";
    const AIPcbMetrics::Board out = AIPcbRouter::applyResult(b, r);
    ASSERT_EQ(out.traces.size(), 3u);
    // The board's own copper keeps its place at the front, so indices into the old traces stay
    // valid in the new board.
    EXPECT_EQ(out.traces[0].net, "OLD");
    EXPECT_EQ(out.traces[1].net, "A");
    EXPECT_EQ(out.traces[2].net, "B");
    ASSERT_EQ(out.vias.size(), 1u);
}

TEST(GridRouterInterface, StopOnTheFirstFrameAndRepeatedRuns) {
    Fixture f;
    f.board.parts.push_back(part("R1", 3, 5, {pad("1", "A", -1, 0), pad("2", "B", 1, 0)}));
    f.board.parts.push_back(part("R2", 15, 5, {pad("1", "A", -1, 0), pad("2", "B", 1, 0)}));
    int calls = 0;
    // The first frame comes before any routing pass, so answering false there stops the run with 0
    // passes and no copper.
    f.progress = [&](const Frame&) {
        ++calls;
        return false;
    };
    Result res = f.run();
    EXPECT_TRUE(res.stopped);
    EXPECT_EQ(res.passes, 0);
    EXPECT_TRUE(res.traces.empty());
    EXPECT_TRUE(res.vias.empty());
    // Both connections stay open, each with its record.
    ASSERT_EQ(res.unjoined.size(), 2u);
    // Stopping drops no connection silently: each one is listed with the cause, so routed and
    // unjoined still add up to the total.
    for (const auto& u : res.unjoined) EXPECT_EQ(u.cause, Cause::Stopped);
    EXPECT_EQ(res.unrouted.size(), 2u);
    EXPECT_EQ(res.routed, 0);
    EXPECT_EQ(res.connections, 2);
    EXPECT_NE(res.summary.find(" Stopped when asked."), std::string::npos);

    f.progress = nullptr;
    // Two runs on one fixture must agree, which also shows that a run, even the stopped one
    // before, leaves nothing behind in the inputs.
    const Result a = f.run(), b = f.run();
    EXPECT_FALSE(a.stopped);
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_EQ(a.connections, b.connections);
    EXPECT_EQ(a.gridMm, b.gridMm);
    EXPECT_EQ(a.nets, 2);
}
