// The fanout planner: recognition of ball-grid arrays and rows parts, rings and the
// surface rings, the order and sites of the escapes, two via sizes, vias in balls, plane
// pins between rows, keepouts, findings, the summary and the report; every laid via and
// stub held to the independent checker.

#include "route/fanout.h"
#include "route/fanout_detail.h"

#include "route_checker.h"
#include "router_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

using AIBoardDefinition::Severity;

namespace {

using routertest::part;

AIPcbRules::Rules rules() { return routertest::rules(2); }

using routertest::outline;

// A rows x columns grid of round balls at `pitch` around (x, y); `net` names a ball's net
// from its row and column ("" for none); `skip` leaves a cell empty.
AIPcbMetrics::Part grid(const std::string& ref, double x, double y, int rows, int columns, double pitch, double ball,
                        const std::function<std::string(int, int)>& net,
                        const std::function<bool(int, int)>& skip = nullptr) {
    std::vector<AIPcbMetrics::Pad> pads;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            if (skip && skip(r, c)) continue;
            pads.push_back(BvTest::pad(std::string(1, static_cast<char>('A' + r)) + std::to_string(c + 1), net(r, c),
                                       (c - (columns - 1) / 2.0) * pitch, (r - (rows - 1) / 2.0) * pitch, ball, ball,
                                       "circle"));
        }
    return part(ref, x, y, std::move(pads));
}

// Each ball its own net that also reaches a far pad, so every ball's net leaves the part.
struct Board {
    AIPcbMetrics::Board board = routertest::board(40, 40);
    AIBoardDefinition::Definition definition = outline(40, 40);
    AIPcbRules::Rules rules = ::rules();
    AIFanout::Options options;

    void farPads(const AIPcbMetrics::Part& p) {
        std::vector<AIPcbMetrics::Pad> pads;
        for (const auto& pad : p.pads)
            if (!pad.net.empty()) pads.push_back(BvTest::pad(std::to_string(pads.size() + 1), pad.net, 0.8 * pads.size(), 0, 0.4, 0.4));
        board.parts.push_back(part("J9", 2, 37, std::move(pads)));
    }
    AIFanout::Plan plan() const { return AIFanout::plan(board, definition, rules, options); }
};

std::string ballNet(int r, int c) { return "S" + std::to_string(r) + "_" + std::to_string(c); }

routecheck::Report checked(const Board& b, const AIFanout::Plan& plan) {
    AIPcbRouter::Result result;
    result.traces = plan.stubs;
    result.vias = plan.vias;
    for (const auto& t : plan.stubs)
        result.trackMm += std::hypot(t.points[1].first - t.points[0].first, t.points[1].second - t.points[0].second);
    routecheck::Settings s;
    s.viaTag = "fanout";
    s.secondRouter = true;
    return routecheck::check(b.board, b.definition, b.rules, result, s);
}

// The vias laid for the balls of one part, by pin name from the stubs' order.
AIGeom::Vec viaOf(const AIFanout::Plan& plan, const std::string& net) {
    for (const auto& v : plan.vias)
        if (v.net == net) return {v.x, v.y};
    return {1e300, 1e300};
}

} // namespace

TEST(Fanout, ClustersAndPitch) {
    using AIFanout::detail::clusters;
    using AIFanout::detail::pitchOf;
    EXPECT_TRUE(clusters({}, 0.03).empty());
    const std::vector<double> c = clusters({1.0, 0.0, 0.02, 1.025, 2.0}, 0.03);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_DOUBLE_EQ(c[0], 0.01);
    EXPECT_DOUBLE_EQ(c[1], 1.0125);
    EXPECT_DOUBLE_EQ(pitchOf({0, 0.8, 1.6, 3.2}), 0.8);
    EXPECT_EQ(pitchOf({0, 0.8, 2.0}), 0);  // 1.5 pitches
    EXPECT_EQ(pitchOf({0, 0.1, 0.2}), 0);  // under 0.2 mm
    EXPECT_EQ(pitchOf({1}), 0);
}

TEST(Fanout, RecognitionOfRowsAndArrays) {
    auto twoRows = [](double pitch) {
        std::vector<AIPcbMetrics::Pad> pads;
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 8; ++i)
                pads.push_back(BvTest::pad(std::to_string(row * 8 + i + 1), "", (i - 3.5) * pitch, row ? 2.5 : -2.5, 0.35, 1.2));
        return pads;
    };
    Board b;
    b.board.parts.push_back(part("U1", 10, 10, twoRows(0.65)));
    b.board.parts.push_back(part("U2", 25, 10, twoRows(1.27)));
    // Through-hole balls: neither kind.
    AIPcbMetrics::Part th = grid("U3", 10, 25, 4, 4, 1.0, 0.5, [](int, int) { return ""; });
    for (auto& p : th.pads) {
        p.throughHole = true;
        p.drill = 0.3;
    }
    b.board.parts.push_back(th);
    // Pitches 0.8 and 0.86: not an array.
    AIPcbMetrics::Part uneven = grid("U4", 25, 25, 4, 4, 0.8, 0.4, [](int, int) { return ""; });
    for (auto& p : uneven.pads) p.dy *= 0.86 / 0.8;
    b.board.parts.push_back(uneven);
    b.board.parts.push_back(grid("U5", 32, 32, 4, 4, 0.8, 0.4, [](int, int) { return ""; }));
    // An odd pad out of 16: only 15 typical pads.
    AIPcbMetrics::Part odd = grid("U6", 5, 35, 4, 4, 0.8, 0.4, [](int, int) { return ""; });
    odd.pads[0].width = odd.pads[0].height = 0.6;
    b.board.parts.push_back(odd);

    const AIFanout::Plan plan = b.plan();
    ASSERT_EQ(plan.parts.size(), 2u);
    EXPECT_EQ(plan.parts[0].ref, "U1");
    EXPECT_EQ(plan.parts[0].kind, AIFanout::Part::Kind::rows);
    EXPECT_EQ(plan.parts[0].rows, 2);
    EXPECT_EQ(plan.parts[0].columns, 8);
    EXPECT_NEAR(plan.parts[0].pitchMm, 0.65, 1e-9);
    EXPECT_EQ(plan.parts[0].surfaceRings, 0);
    EXPECT_EQ(plan.parts[1].ref, "U5");
    EXPECT_EQ(plan.parts[1].kind, AIFanout::Part::Kind::bga);
    EXPECT_TRUE(plan.findings.empty());
    EXPECT_EQ(plan.summary, "Fanout: 2 array(s), 0/0 pin(s) given a way out (0 via(s), 0 stub(s))");
    EXPECT_EQ(AIFanout::describe(plan, true),
              "Fanout: 2 array(s), 0/0 pin(s) given a way out (0 via(s), 0 stub(s))\n"
              "  U1 rows 2x8 at 0.65 mm: 0/0 pin(s) out\n"
              "  U5 bga 4x4 at 0.80 mm, 1 ring(s) leave on the surface: 0/0 pin(s) out\n");

    Board empty;
    EXPECT_EQ(empty.plan().summary, "Fanout: 0 array(s), 0/0 pin(s) given a way out (0 via(s), 0 stub(s))");
}

TEST(Fanout, RingsSurfaceRingsAndInnermostFirst) {
    // A full 3 x 3 grid: only the centre ball lies deeper than the one surface ring.
    {
        Board b;
        b.options.minPads = 9;
        b.board.parts.push_back(grid("U1", 20, 20, 3, 3, 1.0, 0.4, ballNet));
        b.farPads(b.board.parts[0]);
        const AIFanout::Plan plan = b.plan();
        ASSERT_EQ(plan.parts.size(), 1u);
        EXPECT_EQ(plan.parts[0].surfaceRings, 1);
        EXPECT_EQ(plan.parts[0].needing, 1);
        EXPECT_EQ(plan.parts[0].escaped, 1);
        ASSERT_EQ(plan.vias.size(), 1u);
        EXPECT_EQ(plan.vias[0].net, "S1_1");
        EXPECT_EQ(plan.vias[0].viaText, "fanout");
        EXPECT_EQ(plan.stubs.size(), 1u);
        EXPECT_TRUE(checked(b, plan).clean()) << checked(b, plan).text();
        // With innerBalls off nothing is escaped.
        b.options.innerBalls = false;
        EXPECT_EQ(b.plan().parts[0].needing, 0);
    }
    // Room for one track between balls: two rings leave on the surface.
    {
        Board b;
        b.options.minPads = 9;
        b.board.parts.push_back(grid("U1", 20, 20, 5, 5, 1.27, 0.6, ballNet));
        b.farPads(b.board.parts[0]);
        const AIFanout::Plan plan = b.plan();
        EXPECT_EQ(plan.parts[0].surfaceRings, 2);
        EXPECT_EQ(plan.parts[0].needing, 1); // the centre ball alone
    }
    // An enclosed empty centre: the balls round it are as deep as their way out through
    // balls; a gap open to the border makes the balls along it ring 0.
    {
        Board b;
        b.board.parts.push_back(grid("U1", 20, 20, 5, 5, 1.0, 0.4, ballNet, [](int r, int c) { return r == 2 && c == 2; }));
        b.farPads(b.board.parts[0]);
        const AIFanout::Plan plan = b.plan();
        EXPECT_EQ(plan.parts[0].needing, 8);
        // Innermost first: the eight ring-1 balls by row and column.
        ASSERT_EQ(plan.vias.size(), 8u);
        EXPECT_EQ(plan.vias[0].net, "S1_1");
        EXPECT_EQ(plan.vias[1].net, "S1_2");
        EXPECT_EQ(plan.vias[3].net, "S2_1");
        EXPECT_EQ(plan.vias[7].net, "S3_3");
        EXPECT_TRUE(checked(b, plan).clean()) << checked(b, plan).text();

        Board open;
        open.board.parts.push_back(
            grid("U1", 20, 20, 5, 5, 1.0, 0.4, ballNet, [](int r, int c) { return c == 2 && r <= 2; }));
        open.farPads(open.board.parts[0]);
        const AIFanout::Plan p = open.plan();
        // The balls along the gap and below it are ring 0; only (3, 1) and (3, 3) lie deeper.
        std::set<std::string> escaped;
        for (const auto& v : p.vias) escaped.insert(v.net);
        EXPECT_EQ(escaped, (std::set<std::string>{"S3_1", "S3_3"}));
    }
}

TEST(Fanout, SiteSignsOnTheMiddleLines) {
    // A 5 x 5 grid whose only nets are three balls on the middle lines.
    Board b;
    b.options.minPads = 9;
    const double p = 1.0;
    b.board.parts.push_back(grid("U1", 20, 20, 5, 5, p, 0.4, [](int r, int c) {
        return (r == 1 && c == 2) || (r == 2 && c == 1) || (r == 2 && c == 2) ? ballNet(r, c) : std::string();
    }));
    b.farPads(b.board.parts[0]);
    const AIFanout::Plan plan = b.plan();
    ASSERT_EQ(plan.vias.size(), 3u);
    auto expectAt = [&](const std::string& net, double dx, double dy) {
        const AIGeom::Vec v = viaOf(plan, net);
        EXPECT_NEAR(v.x, 20 + dx, 1e-9) << net;
        EXPECT_NEAR(v.y, 20 + dy, 1e-9) << net;
    };
    const int r1 = 1, c2 = 2, c1 = 1;
    expectAt(ballNet(r1, c2), 0 + p / 2, -1 * p + -p / 2);  // middle column, odd row: +x; above the middle: -y
    expectAt(ballNet(2, c1), -1 * p - p / 2, 0 + p / 2);    // middle row, odd column: +y; left of it: -x
    expectAt(ballNet(2, 2), -p / 2, -p / 2);                 // both even: -x and -y
    // A rotated part turns its sites with it.
    b.board.parts[0].rotation = 90;
    const AIFanout::Plan turned = b.plan();
    const AIGeom::Vec v = viaOf(turned, ballNet(2, 2));
    EXPECT_NEAR(v.x, 20 + p / 2, 1e-9);
    EXPECT_NEAR(v.y, 20 - p / 2, 1e-9);
}

TEST(Fanout, ViaSizesViaInPadNoWayOutAndTheNote) {
    // 0.8 mm pitch, 0.4 mm balls: between four balls a 0.6 mm via never clears; the fab's
    // smallest (0.562 mm) does at 0.08 mm clearance, not at 0.1.
    auto make = [](double clearance, bool inPad) {
        Board b;
        b.rules.classes[0].clearanceMm = clearance;
        b.rules.fab.spaceMm = clearance;
        b.rules.viaInPad = inPad;
        b.options.minPads = 9;
        b.board.parts.push_back(grid("U1", 20, 20, 3, 3, 0.8, 0.4, ballNet));
        b.farPads(b.board.parts[0]);
        return b;
    };
    {
        const Board b = make(0.08, false);
        const AIFanout::Plan plan = b.plan();
        ASSERT_EQ(plan.vias.size(), 1u);
        EXPECT_NEAR(plan.vias[0].size, 0.562, 1e-9);
        EXPECT_DOUBLE_EQ(plan.vias[0].drill, b.rules.fab.drillMm);
        EXPECT_NEAR(plan.parts[0].viaMm, 0.562, 1e-9);
        EXPECT_TRUE(plan.parts[0].note.empty());
        EXPECT_TRUE(checked(b, plan).clean()) << checked(b, plan).text();
    }
    {
        const Board b = make(0.1, true);
        const AIFanout::Plan plan = b.plan();
        ASSERT_EQ(plan.vias.size(), 1u);
        EXPECT_TRUE(plan.stubs.empty()); // a via in the ball lays no stub
        EXPECT_NEAR(plan.vias[0].x, 20, 1e-9);
        EXPECT_DOUBLE_EQ(plan.vias[0].size, 0.4);
        EXPECT_TRUE(plan.parts[0].viaInPad);
        EXPECT_EQ(plan.parts[0].viaMm, 0);
        EXPECT_EQ(plan.parts[0].escaped, 1);
        EXPECT_TRUE(checked(b, plan).clean()) << checked(b, plan).text();
        const std::string text = AIFanout::describe(plan, false);
        EXPECT_EQ(text.find(" through "), std::string::npos);
        EXPECT_EQ(text.find("(some in pads)"), std::string::npos);
    }
    {
        const Board b = make(0.1, false);
        const AIFanout::Plan plan = b.plan();
        EXPECT_TRUE(plan.vias.empty());
        const AIFanout::Part& p = plan.parts[0];
        EXPECT_EQ(p.noWayOut, (std::vector<std::string>{"U1.B2 (S1_1)"}));
        EXPECT_EQ(p.note, "between four balls there is room for a via of 0.53 mm at most (pitch 0.80, ball 0.40, "
                          "clearance 0.10); the fab's smallest is 0.56 — allow vias in pads (set_vias via_in_pad) to "
                          "put them in the balls");
        ASSERT_EQ(plan.findings.size(), 1u);
        const AIBoardDefinition::Finding& f = plan.findings[0];
        EXPECT_EQ(f.level, Severity::Warning);
        EXPECT_EQ(f.subject, "fanout:U1");
        EXPECT_EQ(f.code, "fanout: no way out");
        EXPECT_EQ(f.text, "U1: 1 of 1 pin(s) found no via site that clears: U1.B2 (S1_1)");
        EXPECT_EQ(f.fix, p.note);
        EXPECT_EQ(plan.summary, "Fanout: 1 array(s), 0/1 pin(s) given a way out (0 via(s), 0 stub(s))");
        const std::string text = AIFanout::describe(plan, true);
        EXPECT_NE(text.find("    NO WAY OUT U1.B2 (S1_1)\n"), std::string::npos);
        EXPECT_NE(text.find("    " + p.note + "\n"), std::string::npos);
        EXPECT_EQ(AIFanout::describe(plan, false).find("NO WAY OUT"), std::string::npos);
    }
}

TEST(Fanout, KeepoutsAndOwnNetsAndTheEdge) {
    // A keepout over every site of the centre ball: nothing is laid inside it.
    Board b;
    b.options.minPads = 9;
    b.board.parts.push_back(grid("U1", 20, 20, 3, 3, 1.0, 0.4, ballNet));
    b.farPads(b.board.parts[0]);
    AIBoardDefinition::Keepout k = routertest::wall(19.3, 19.3, 20.7, 20.7);
    k.id = "K";
    b.definition.keepouts.push_back(k);
    AIFanout::Plan plan = b.plan();
    EXPECT_TRUE(plan.vias.empty());
    EXPECT_TRUE(plan.stubs.empty());
    EXPECT_EQ(plan.parts[0].noWayOut.size(), 1u);
    // A keepout 0.05 mm from the first site's via leaves it: keepouts ask no clearance.
    b.definition.keepouts[0] = routertest::wall(20.85, 20.3, 21.3, 20.7);
    plan = b.plan();
    ASSERT_EQ(plan.vias.size(), 1u);
    EXPECT_NEAR(plan.vias[0].x, 20.5, 1e-9);
    EXPECT_NEAR(plan.vias[0].y, 20.5, 1e-9);
    EXPECT_TRUE(checked(b, plan).clean()) << checked(b, plan).text();

    // A net whose pads all lie on the array is not escaped.
    Board own;
    own.options.minPads = 9;
    own.board.parts.push_back(grid("U1", 20, 20, 3, 3, 1.0, 0.4, [](int, int) { return std::string("LOCAL"); }));
    EXPECT_EQ(own.plan().parts[0].needing, 0);
}

// A rule area of the bottom that bars vias alone over every site of the centre ball: its
// stubs could cross it on the top, but no via stands in it.
TEST(Fanout, ARuleAreaThatBarsViasAlone) {
    Board b;
    b.options.minPads = 9;
    b.board.parts.push_back(grid("U1", 20, 20, 3, 3, 1.0, 0.4, ballNet));
    b.farPads(b.board.parts[0]);
    AIPcbMetrics::Board::Keepout area;
    area.layer = AIPcbMetrics::kBottomLayer;
    area.ring = {{19.3, 19.3}, {20.7, 19.3}, {20.7, 20.7}, {19.3, 20.7}};
    area.barsVias = true;
    b.board.keepouts.push_back(area);
    const AIFanout::Plan plan = b.plan();
    EXPECT_TRUE(plan.vias.empty());
    EXPECT_EQ(plan.parts[0].noWayOut.size(), 1u);
}

TEST(Fanout, PlanePinsBetweenRowsShareAVia) {
    Board b;
    AIPcbRules::Layer plane;
    plane.id = 1;
    plane.role = 1;
    plane.nets = {"GND"};
    b.rules.layers.insert(b.rules.layers.begin() + 1, plane);
    std::vector<AIPcbMetrics::Pad> pads;
    for (int row = 0; row < 2; ++row)
        for (int i = 0; i < 8; ++i) {
            const bool ground = row == 0 && (i == 2 || i == 3);
            pads.push_back(BvTest::pad(std::to_string(row * 8 + i + 1), ground ? "GND" : "", (i - 3.5) * 0.65,
                                       row ? 2.5 : -2.5, 0.35, 1.2));
        }
    b.board.parts.push_back(part("U1", 20, 20, pads));
    const AIFanout::Plan plan = b.plan();
    ASSERT_EQ(plan.parts.size(), 1u);
    const AIFanout::Part& p = plan.parts[0];
    EXPECT_EQ(p.kind, AIFanout::Part::Kind::rows);
    EXPECT_EQ(p.needing, 2);
    EXPECT_EQ(p.escaped, 2);
    // The first pin gets its own via toward the middle (+y from the top row); the second
    // joins it by stubs.
    ASSERT_EQ(plan.vias.size(), 1u);
    EXPECT_NEAR(plan.vias[0].x, 20 - 1.5 * 0.65, 1e-9);
    EXPECT_GT(plan.vias[0].y, 20 - 2.5 + 0.6);
    EXPECT_NEAR(p.viaMm, 0.6, 1e-9);
    EXPECT_EQ(plan.stubs.size(), 3u);
    EXPECT_TRUE(checked(b, plan).clean()) << checked(b, plan).text();
    EXPECT_EQ(plan.summary, "Fanout: 1 array(s), 2/2 pin(s) given a way out (1 via(s), 3 stub(s))");

    // Plane pins off: recorded with 0/0, nothing laid.
    b.options.planePins = false;
    const AIFanout::Plan off = b.plan();
    EXPECT_EQ(off.parts[0].needing, 0);
    EXPECT_TRUE(off.vias.empty());
}
