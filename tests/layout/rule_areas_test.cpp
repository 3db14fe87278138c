// The board's rule areas kept by the layout pipeline, judged by the independent routing check:
// no track in one that bars tracks on its layer, no via in one that bars tracks or vias, no pour
// in one that bars pours, and no part placed in one that bars parts; the nets joined round them.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "board/geom_basic.h"
#include "board/text.h"
#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/layout_tools.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "support/builders.h"
#include "support/placer_boards.h"

namespace {

using AIPcbMetrics::Board;

// A 20 x 10 mm board of two layers, two 0603 resistors whose pads of net A stand 10.4 mm apart
// on one line, and between them `between`.
std::string kicadBoard(const std::string& between) {
    const auto resistor = [](const char* ref, const char* x, const char* net1, const char* net2) {
        return std::string("(footprint \"R_0603\" (layer \"F.Cu\") (at ") + x + " 50.6) (property \"Reference\" \"" +
               ref + "\") (attr smd) (pad \"1\" smd rect (at -0.8 0) (size 0.8 0.9) (layers \"F.Cu\") " + net1 +
               ") (pad \"2\" smd rect (at 0.8 0) (size 0.8 0.9) (layers \"F.Cu\") " + net2 + "))\n";
    };
    return "(kicad_pcb (version 20240108) (generator \"pcbnew\") (generator_version \"8.0\")\n"
           "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
           "(net 0 \"\") (net 1 \"A\")\n"
           "(gr_rect (start 90 45) (end 110 55) (stroke (width 0.1) (type default)) (layer \"Edge.Cuts\"))\n" +
           between + resistor("R1", "94", "(net 0 \"\")", "(net 1 \"A\")") +
           resistor("R2", "106", "(net 1 \"A\")", "(net 0 \"\")") + ")\n";
}

constexpr int kBottom = AIPcbMetrics::kBottomLayer;

struct Bars {
    bool tracks = false;
    bool vias = false;
    bool pours = false;
    bool parts = false;
};

// A rule area over the box (x0, y0)-(x1, y1) on the layer.
Board::Keepout area(int layer, double x0, double y0, double x1, double y1, Bars bars) {
    Board::Keepout k;
    k.layer = layer;
    k.ring = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    k.barsCopper = bars.tracks;
    k.barsVias = bars.vias;
    k.barsPours = bars.pours;
    k.barsParts = bars.parts;
    return k;
}

// Signals on both outer layers, `pour` poured on the bottom.
AIPcbRules::Rules twoLayers(const std::string& pour = {}) {
    AIPcbRules::Rules rules = CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(kBottom, 0)});
    rules.layers[1].pour = pour;
    return rules;
}

// The route stage alone, its run bounded by a count of cells expanded.
AIPcbLayout::Proposal routeStage(const Board& board, const AIPcbRules::Rules& rules, const char* engine) {
    return layoutfix::routeStage(board, rules, engine, 400000);
}

// The run's copper clean by the independent check and every named net joined whole.
void expectKeptAndJoined(const AIPcbLayout::Proposal& p, const Board& board, const AIPcbRules::Rules& rules,
                         const std::vector<std::string>& nets) {
    const routecheck::Report check = layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules);
    EXPECT_TRUE(check.breaches.empty()) << check.text();
    std::string lines;
    for (const auto& line : p.routing.unrouted) lines += line.text + "\n";
    for (const std::string& net : nets)
        EXPECT_EQ(check.open.count(net) ? check.open.at(net) : 0, 0) << net << "\n" << lines;
}

} // namespace

// Between two pads of one net a rule area that bars tracks and vias on both layers stands
// across the straight way; a netless pad's clearance (a fiducial's, 1 mm) is an area that bars
// tracks, vias and pours round it on its layer. Both engines join the net round them.
TEST(RuleAreas, TracksAndViasKeptOutOfAnAreaAcrossTheWay) {
    struct Case {
        const char* name;
        std::vector<Board::Keepout> areas;
        bool fiducial;
    };
    const Bars all{true, true, true, false};
    const std::vector<Case> cases = {
        {"across the way", {area(0, 15, 4, 25, 16, {true, true}), area(kBottom, 15, 4, 25, 16, {true, true})}, false},
        {"a fiducial's clearance", {area(0, 18.5, 8.5, 21.5, 11.5, all)}, true},
    };
    for (const Case& c : cases)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + engine);
            Board board = CopperFixture::board(40, 20);
            CopperFixture::addPad(board, "J1", "SIG", 5, 10);
            CopperFixture::addPad(board, "J2", "SIG", 35, 10);
            if (c.fiducial) CopperFixture::addPad(board, "FID1", "", 20, 10, 1, 1, 0).pads[0].shape = "circle";
            board.keepouts = c.areas;
            const AIPcbRules::Rules rules = twoLayers();
            const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
            expectKeptAndJoined(p, board, rules, {"SIG"});
            EXPECT_EQ(p.routing.routed, p.routing.connections);
        }
}

// A pad on the top and one on the bottom: the net must change layer. An area that bars vias
// alone covers all the way between them but a strip behind each pad: tracks cross it, and
// the via stands outside it.
TEST(RuleAreas, AViaStandsOutsideAnAreaThatBarsViasAlone) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        Board board = CopperFixture::board(40, 20);
        CopperFixture::addPad(board, "J1", "SIG", 8, 10);
        CopperFixture::addPad(board, "J2", "SIG", 32, 10, 1, 1, kBottom);
        board.keepouts = {area(0, 6, 0, 34, 20, {false, true})};
        const AIPcbRules::Rules rules = twoLayers();
        const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
        expectKeptAndJoined(p, board, rules, {"SIG"});
        EXPECT_EQ(p.routing.routed, p.routing.connections);
        EXPECT_FALSE(p.routing.vias.empty());
        bool crosses = false;
        for (const auto& t : p.routing.traces)
            for (const auto& q : t.points) crosses = crosses || (q.first > 6 && q.first < 34);
        EXPECT_TRUE(crosses) << "the tracks may cross the area";
    }
}

// A bottom pour of GND over the board and a rule area beside it that bars pours on the bottom
// round one of the two GND pads there: the pour does not reach that pad, so the run joins it
// by copper of its own, though no other net needs a track.
TEST(RuleAreas, APourLeavesAnAreaThatBarsPoursAndThePadIsJoinedOtherwise) {
    for (const char* engine : {"grid", "hybrid"}) {
        SCOPED_TRACE(engine);
        Board board = CopperFixture::board(40, 20);
        CopperFixture::addPad(board, "J1", "GND", 10, 10, 1, 1, kBottom);
        CopperFixture::addPad(board, "J2", "GND", 30, 10, 1, 1, kBottom);
        AIPcbMetrics::Zone pour = CopperFixture::zone("GND", kBottom, 0, 0, 40, 20);
        pour.id = 1;
        board.zones.push_back(pour);
        board.keepouts = {area(kBottom, 25, 5, 35, 15, {false, false, true})};
        const AIPcbRules::Rules rules = twoLayers("GND");
        const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
        expectKeptAndJoined(p, board, rules, {"GND"});
    }
}

// The place stage with both placers keeps every part it lays out of a rule area that bars
// parts on the top.
TEST(RuleAreas, ThePlaceStagePutsNoPartInAnAreaThatBarsParts) {
    const BvTest::PlacerBoardSpec spec = BvTest::placerB1();
    BvTest::PlacerBoard pb = BvTest::placerBoard(spec);
    const double x0 = spec.width * 0.25, y0 = spec.height * 0.25, x1 = spec.width * 0.6, y1 = spec.height * 0.6;
    pb.board.keepouts = {area(0, x0, y0, x1, y1, {false, false, false, true})};
    AIPcbRules::Rules rules;
    rules.fab.spaceMm = 0.15;
    for (const char* placer : {"blocks", "anneal"}) {
        SCOPED_TRACE(placer);
        const AIPcbLayout::Options options = layoutfix::parsedOptions({{"stages", "place"}, {"place_engine", placer}});
        const AIPcbLayout::Proposal p = AIPcbLayout::run(pb.board, pb.definition, pb.intent, rules, {}, options, {});
        EXPECT_TRUE(p.refusals.empty()) << p.refusals[0];
        const std::set<std::string> parked(p.placement.parked.begin(), p.placement.parked.end());
        int placed = 0;
        for (const AIPcbMetrics::Part& part : p.board.parts) {
            if (parked.count(part.ref) != 0 || part.layer == kBottom) continue;
            ++placed;
            EXPECT_TRUE(part.maxX <= x0 || part.minX >= x1 || part.maxY <= y0 || part.minY >= y1)
                << part.ref << " stands in the rule area: " << part.minX << "," << part.minY << " - " << part.maxX
                << "," << part.maxY;
        }
        EXPECT_GT(placed, 0);
    }
}

// Read from a KiCad file: a rule area on both layers that bars tracks, vias and pours across the
// way between the two pads of A, a fiducial without a net that asks 1 mm of its own there, or
// one alone on a net of its own (as KiCad 7 and later write an unconnected pad) that asks
// 1.016 mm. Both engines join A round them; the run's copper held to the independent check
// against the rule areas the reader gives and the copper the file draws, and kept the
// fiducial's clearance from its copper as measured here.
TEST(RuleAreas, AKicadFilesRuleAreasKeptByTheRun) {
    const std::string area =
        "(zone (net 0) (net_name \"\") (layers \"F&B.Cu\") (name \"no copper here\") (hatch edge 0.5)\n"
        "  (connect_pads (clearance 0)) (min_thickness 0.25)\n"
        "  (keepout (tracks not_allowed) (vias not_allowed) (pads allowed) (copperpour not_allowed) (footprints "
        "allowed))\n"
        "  (fill (thermal_gap 0.5) (thermal_bridge_width 0.5))\n"
        "  (polygon (pts (xy 99 46) (xy 101 46) (xy 101 54) (xy 99 54))))\n";
    const auto fiducial = [](const char* net, const char* clearance) {
        return std::string("(footprint \"Fiducial\" (layer \"F.Cu\") (at 100 50) (property \"Reference\" \"FID1\") "
                           "(attr smd)\n  (pad \"1\" smd circle (at 0 0) (size 1 1) (layers \"F.Cu\" \"F.Mask\") ") +
               net + " (clearance " + clearance + ")))\n";
    };
    const AIPcbRules::Rules rules = twoLayers();
    for (const auto& [what, between, areas, clearance] :
         {std::tuple{"a rule area", area, 2, 0.0},
          {"a fiducial's clearance", fiducial("", "1"), 1, 1.0},
          {"a fiducial alone on its net", fiducial("(net 2 \"unconnected-(FID1-Pad1)\")", "1.016"), 1, 1.016}})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(what) + ", " + engine);
            const std::string text = kicadBoard(between);
            const Board board = AIChannelReuse::readKicadBoard(text);
            ASSERT_EQ(board.keepouts.size(), static_cast<std::size_t>(areas));
            const AIPcbLayout::Proposal p = routeStage(board, rules, engine);
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules, text);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            EXPECT_EQ(check.open.count("A") ? check.open.at("A") : 0, 0);
            EXPECT_EQ(p.routing.routed, p.routing.connections);
            if (clearance == 0) continue;
            // The fiducial's copper, a disc of 0.5 mm about (100, 50) on the top.
            double gap = 1e300;
            for (const auto& t : p.routing.traces)
                for (std::size_t k = 0; t.layer == 0 && k + 1 < t.points.size(); ++k)
                    gap =
                        std::min(gap, AIGeom::pointSegment(AIPcbMetrics::Point{100, 50}, t.points[k], t.points[k + 1]) -
                                          t.width / 2 - 0.5);
            for (const auto& v : p.routing.vias)
                gap = std::min(gap, std::hypot(v.x - 100, v.y - 50) - v.size / 2 - 0.5);
            EXPECT_GE(gap, clearance - 1e-6);
        }
}

// Read from a KiCad file of a later version, the run's copper beside what the file holds, held to
// the independent check against the file's own copper: the GND pour the run lays on the bottom
// round a rule area turned so that its corners stand in the pour (the check's own fill leaves
// none of them), and A's track from a pad that a board polygon of A covers (copper of A, as the
// reader reads it). Both engines join A, and the check finds no breach.
TEST(RuleAreas, APourRoundAnAreaAndAPolygonOfANetBesideTheRunsCopper) {
    const std::string testPoint =
        "(footprint \"TP\" (layer \"F.Cu\") (at 92 47) (property \"Reference\" \"TP1\") (attr through_hole)\n"
        "  (pad \"1\" thru_hole circle (at 0 0) (size 1.2 1.2) (drill 0.6) (layers \"*.Cu\") (net 2 \"GND\")))\n";
    const std::string area =
        "(zone (net 0) (net_name \"\") (layers \"F&B.Cu\") (name \"no copper\") (hatch edge 0.5)\n"
        "  (connect_pads (clearance 0)) (min_thickness 0.25)\n"
        "  (keepout (tracks not_allowed) (vias not_allowed) (pads allowed) (copperpour not_allowed) (footprints "
        "allowed))\n"
        "  (fill (thermal_gap 0.5) (thermal_bridge_width 0.5))\n"
        "  (polygon (pts (xy 100 48) (xy 102 50) (xy 100 52) (xy 98 50))))\n";
    const std::string polygon = "(gr_poly (pts (xy 94.4 49.6) (xy 96.5 49.6) (xy 96.5 51.6) (xy 94.4 51.6)) "
                                "(stroke (width 0.2) (type solid)) (fill solid) (layer \"F.Cu\") (net 1))\n";
    const AIPcbRules::Rules rules = twoLayers("GND");
    for (const auto& [what, between, stages] :
         {std::tuple{"a pour round a rule area", area, "planes, route"}, {"a board polygon of A", polygon, "route"}})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(what) + ", " + engine);
            const std::string text = kicadBoard(testPoint + between);
            const Board board = AIChannelReuse::readKicadBoard(text);
            const AIPcbLayout::Options options =
                layoutfix::parsedOptions({{"stages", stages}, {"engine", engine}, {"route_expansions", 400000}});
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
            EXPECT_EQ(p.board.zones.size(), std::string(stages) == "route" ? 0u : 1u);
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules, text);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            EXPECT_EQ(check.open.count("A") ? check.open.at("A") : 0, 0);
            EXPECT_EQ(p.routing.routed, p.routing.connections);
            EXPECT_GT(p.routing.connections, 0);
        }
}

namespace {

// A 60 x 40 mm board of two layers: locked connectors joining A along y = 10 and B along
// y = 30, and a module U1 at `at` whose footprint has a rule area, on `layers`, that bars tracks
// and vias over (-4, -4)-(4, 2) about its origin; a resistor off the board for the placer; with
// `trackOfB`, B joined already by a straight track on the top.
std::string movedModuleBoard(const std::string& at, const std::string& layers, bool trackOfB) {
    const auto connector = [](const char* ref, const char* at, const char* net) {
        return std::string("(footprint \"Conn\" locked (layer \"F.Cu\") (at ") + at + ") (property \"Reference\" \"" +
               ref + "\") (attr smd) (pad \"1\" smd rect (at 0 0) (size 1 1) (layers \"F.Cu\") " + net + "))\n";
    };
    const auto number = [](double v) { return AIText::fixed(v, 3); };
    const double x = std::stod(at.substr(0, at.find(' '))), y = std::stod(at.substr(at.find(' ') + 1));
    return "(kicad_pcb (version 20221018) (generator pcbnew)\n"
           "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
           "(net 0 \"\") (net 1 \"A\") (net 2 \"B\")\n"
           "(gr_rect (start 0 0) (end 60 40) (stroke (width 0.1) (type default)) (layer \"Edge.Cuts\"))\n" +
           connector("J1", "5 10", "(net 1 \"A\")") + connector("J2", "55 10", "(net 1 \"A\")") +
           connector("J3", "5 30", "(net 2 \"B\")") + connector("J4", "55 30", "(net 2 \"B\")") +
           (trackOfB ? "(segment (start 5 30) (end 55 30) (width 0.25) (layer \"F.Cu\") (net 2))\n" : "") +
           "(footprint \"R\" (layer \"F.Cu\") (at 150 30) (property \"Reference\" \"R1\") (attr smd)\n"
           "  (pad \"1\" smd rect (at -0.8 0) (size 0.8 0.9) (layers \"F.Cu\") (net 0 \"\"))\n"
           "  (pad \"2\" smd rect (at 0.8 0) (size 0.8 0.9) (layers \"F.Cu\") (net 0 \"\")))\n" +
           "(footprint \"Module\" (layer \"F.Cu\") (at " + at +
           ") (property \"Reference\" \"U1\") (attr smd)\n"
           "  (fp_rect (start -4.5 -4.5) (end 4.5 3) (layer \"F.CrtYd\") (stroke (width 0.05) (type default)))\n"
           "  (pad \"1\" smd rect (at 3.5 2.5) (size 1 0.5) (layers \"F.Cu\") (net 0 \"\"))\n"
           "  (zone (net 0) (net_name \"\") (layers " +
           layers +
           ") (hatch edge 0.5) (connect_pads (clearance 0)) (min_thickness 0.25)\n"
           "    (keepout (tracks not_allowed) (vias not_allowed) (pads allowed) (copperpour allowed) (footprints "
           "allowed))\n"
           "    (fill (thermal_gap 0.5) (thermal_bridge_width 0.5))\n"
           "    (polygon (pts (xy " +
           number(x - 4) + " " + number(y - 4) + ") (xy " + number(x + 4) + " " + number(y - 4) + ") (xy " +
           number(x + 4) + " " + number(y + 2) + ") (xy " + number(x - 4) + " " + number(y + 2) + ")))))\n)\n";
}

// The place stage alone with the placer.
AIPcbLayout::Proposal placeStage(const Board& board, const AIBoardDefinition::Definition& definition,
                                 const char* placer, const AIPcbRules::Rules& rules = {}) {
    const AIPcbLayout::Options options = layoutfix::parsedOptions({{"stages", "place"}, {"place_engine", placer}});
    return AIPcbLayout::run(board, definition, {}, rules, {}, options, {});
}

// The count of the run's refusals that name a rule area; `all` gets every refusal, a line each.
int areaRefusals(const AIPcbLayout::Proposal& p, std::string& all) {
    int areas = 0;
    for (const std::string& r : p.refusals) {
        all += r + "\n";
        areas += r.find("rule area") != std::string::npos ? 1 : 0;
    }
    return areas;
}

// The box of a ring (least x, least y, greatest x, greatest y).
std::array<double, 4> boxOf(const AIPcbMetrics::Ring& ring) {
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    for (const auto& [x, y] : ring) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
    return b;
}

// Whether a piece of the net's tracks on the layer passes through the open box.
bool trackThrough(const AIPcbMetrics::Board& board, const std::string& net, int layer, std::array<double, 4> box) {
    for (const auto& t : board.traces) {
        if (t.net != net || t.layer != layer) continue;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
            for (int s = 0; s <= 100; ++s) {
                const double f = s / 100.0;
                const double x = t.points[i].first + f * (t.points[i + 1].first - t.points[i].first);
                const double y = t.points[i].second + f * (t.points[i + 1].second - t.points[i].second);
                if (x > box[0] && x < box[2] && y > box[1] && y < box[3]) return true;
            }
    }
    return false;
}

} // namespace

// A module's own rule area follows it when the place stage moves it, with either placer: pinned
// by the definition from across A's way to across B's, turned a quarter and, in one case, onto
// the bottom (the area mirrored, on the other side's layer); or set down by the placer from off
// the board. The area stands at the module's new pose; no track or via of the run is in it
// there (the independent check against the area put where the test expects it), and A's track
// may pass where the module stood. A track of B the area now covers is taken up, and B joined
// round it.
TEST(RuleAreas, AModulesAreaFollowsItWhenThePlaceStageMovesIt) {
    struct Case {
        const char* name;
        const char* at;     // in the file
        const char* layers; // the area's
        bool pinned;
        int side; // the pin's; -1 keeps the module's
        bool trackOfB;
    };
    const std::vector<Case> cases = {
        {"pinned, turned", "30 10", "\"F&B.Cu\"", true, -1, false},
        {"pinned, turned onto the bottom", "30 10", "\"F.Cu\"", true, kBottom, false},
        {"placed from off the board", "150 10", "\"F&B.Cu\"", false, -1, false},
        {"pinned over a track of B", "30 10", "\"F&B.Cu\"", true, -1, true},
    };
    const AIPcbRules::Rules rules = twoLayers();
    for (const Case& c : cases)
        for (const char* placer : {"anneal", "blocks"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + placer);
            const std::string text = movedModuleBoard(c.at, c.layers, c.trackOfB);
            const Board board = AIChannelReuse::readKicadBoard(text);
            ASSERT_EQ(board.keepouts.size(), std::string(c.layers) == "\"F.Cu\"" ? 1u : 2u);
            AIBoardDefinition::Definition definition = AIPcbMetrics::withBoardEdge({}, board);
            if (c.pinned) definition.fixedParts.push_back({"U1", {30, 30}, 90, "the case's window", {}, c.side});
            const AIPcbLayout::Options options = layoutfix::parsedOptions({{"stages", "place,route"},
                                                                           {"place_engine", placer},
                                                                           {"engine", "grid"},
                                                                           {"route_expansions", 400000}});
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, definition, {}, rules, {}, options, {});
            const AIPcbMetrics::Part* u = nullptr;
            for (const auto& part : p.board.parts)
                if (part.ref == "U1") u = &part;
            ASSERT_NE(u, nullptr);
            if (c.pinned) {
                EXPECT_NEAR(u->x, 30, 1e-9);
                EXPECT_NEAR(u->y, 30, 1e-9);
                EXPECT_NEAR(u->rotation, 90, 1e-9);
            }
            EXPECT_TRUE(u->x > 0 && u->x < 60 && u->y > 0 && u->y < 40) << u->x << ", " << u->y;
            // The area about the module's new pose: (u, v) of its frame, v mirrored on the bottom.
            const bool bottom = u->layer == kBottom;
            const double t = u->rotation * AIGeom::kPi / 180, cs = std::cos(t), sn = std::sin(t);
            AIPcbMetrics::Ring expected;
            for (const auto& [du, dv] : std::vector<std::pair<double, double>>{{-4, -4}, {4, -4}, {4, 2}, {-4, 2}}) {
                const double v = bottom ? -dv : dv;
                expected.push_back({u->x + du * cs - v * sn, u->y + du * sn + v * cs});
            }
            std::set<int> layers;
            for (const auto& k : p.board.keepouts) {
                for (const char* net : {"A", "B"})
                    EXPECT_FALSE(trackThrough(p.board, net, k.layer, boxOf(expected))) << net << " " << k.layer;
                EXPECT_EQ(k.part, "U1");
                layers.insert(k.layer);
                const std::array<double, 4> got = boxOf(k.ring), want = boxOf(expected);
                for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
            }
            const std::set<int> fileSide =
                std::string(c.layers) == "\"F.Cu\"" ? std::set<int>{0} : std::set<int>{0, kBottom};
            EXPECT_EQ(layers, bottom && fileSide.size() == 1 ? std::set<int>{kBottom} : fileSide);
            // Held to the areas where the test puts them.
            AIPcbLayout::Proposal judged = p;
            for (auto& k : judged.board.keepouts) k.ring = expected;
            const routecheck::Report check = layoutfix::checkRunCopper(judged, definition, rules, text);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            for (const char* net : {"A", "B"}) EXPECT_EQ(check.open.count(net) ? check.open.at(net) : 0, 0) << net;
            EXPECT_EQ(p.strandedTakenUp.traces.size(), c.trackOfB ? 1u : 0u);
            if (c.pinned) {
                EXPECT_TRUE(trackThrough(p.board, "A", 0, {26, 6, 34, 12}) ||
                            trackThrough(p.board, "A", kBottom, {26, 6, 34, 12}))
                    << "A may pass where the module stood";
            }
        }
}

// A module pinned where its own rule area, which bars parts, covers a resistor pinned there too:
// the placement check finds the one clash once, whichever part's check meets it first, with
// either placer; a part free to move goes clear of the area.
TEST(RuleAreas, APinnedModulesAreaOverAPinnedPartIsOneFinding) {
    Board board;
    board.hasOutline = true;
    board.outlineMaxX = 60;
    board.outlineMaxY = 40;
    board.copperLayers = 2;
    // In the file, the module at (10, 30) with its area (-4, -10)-(4, -4) about it; the resistors apart.
    board.parts = {BvTest::part("U1", 10, 30, -4, -4, 4, 4), BvTest::part("R1", 50, 30, -1, -0.5, 1, 0.5),
                   BvTest::part("R2", 50, 10, -1, -0.5, 1, 0.5)};
    Board::Keepout own = area(0, 6, 20, 14, 26, {false, false, false, true});
    own.part = "U1";
    board.keepouts = {own};
    AIBoardDefinition::Definition definition = AIPcbMetrics::withBoardEdge({}, board);
    definition.fixedParts.push_back({"U1", {30, 20}, 0, "the case's window", {}, -1});
    definition.fixedParts.push_back({"R1", {30, 13}, 0, "the case's post", {}, -1});
    for (const char* placer : {"anneal", "blocks"}) {
        SCOPED_TRACE(placer);
        const AIPcbLayout::Proposal p = placeStage(board, definition, placer);
        std::string all;
        EXPECT_EQ(areaRefusals(p, all), 1) << all;
        EXPECT_NE(all.find("U1 would bring its rule area that bars parts over R1"), std::string::npos) << all;
        for (const auto& part : p.board.parts) {
            if (part.ref == "R2") {
                EXPECT_TRUE(part.maxX <= 26 || part.minX >= 34 || part.maxY <= 10 || part.minY >= 16);
            }
        }
    }
}

namespace {

// A 60 x 40 mm board of two layers with two parts of one reference, "R?" (ids 0 and 1), the
// second at (40, 25).
Board twoOfOneReference(double firstX, double firstY) {
    Board board;
    board.hasOutline = true;
    board.outlineMaxX = 60;
    board.outlineMaxY = 40;
    board.copperLayers = 2;
    board.parts = {BvTest::part("R?", firstX, firstY, -1, -0.5, 1, 0.5), BvTest::part("R?", 40, 25, -1, -0.5, 1, 0.5)};
    for (int i = 0; i < 2; ++i) {
        board.parts[static_cast<std::size_t>(i)].id = i;
        board.parts[static_cast<std::size_t>(i)].pads = {BvTest::pad("1", "A", -0.5, 0, 0.5, 0.5)};
    }
    return board;
}

} // namespace

// The first "R?" stands off the board and is set down by the placer (a move names the first of
// its reference); the second has a rule area of its own that bars tracks and parts over the
// board's lower three quarters, which a track of B crosses. With either placer the first lands
// clear of that area and is the one part moved: the second's area did not come over the track,
// so the take-up leaves it.
TEST(RuleAreas, ThePartThatMovedIsToldFromOneOfItsReference) {
    Board board = twoOfOneReference(150, 30);
    Board::Keepout own = area(0, 0, 0, 60, 30, {true, false, false, true});
    own.part = "R?";
    own.partId = 1;
    board.keepouts = {own};
    layoutfix::track(board, "B", 0, 0.25, {{30, 25}, {50, 25}});
    const AIBoardDefinition::Definition definition = AIPcbMetrics::withBoardEdge({}, board);
    for (const char* placer : {"anneal", "blocks"}) {
        SCOPED_TRACE(placer);
        const AIPcbLayout::Proposal p = placeStage(board, definition, placer, twoLayers());
        ASSERT_EQ(p.board.parts.size(), 2u);
        EXPECT_TRUE(p.refusals.empty()) << p.refusals[0];
        EXPECT_TRUE(p.board.parts[0].x < 60 && p.board.parts[0].minY >= 30)
            << p.board.parts[0].x << ", " << p.board.parts[0].y;
        EXPECT_EQ(p.board.parts[1].x, 40);
        EXPECT_EQ(p.strandedTakenUp.partsMoved, 1);
        EXPECT_TRUE(p.strandedTakenUp.traces.empty());
        EXPECT_EQ(p.board.traces.size(), 1u);
    }
}

// A module pinned where its own area, which bars parts, covers both parts "R?", locked: two
// clashes, each found once, with either placer; where the second stands is judged, not the
// first again.
TEST(RuleAreas, PartsOfOneReferenceUnderAnAreaAreTwoFindings) {
    Board board = twoOfOneReference(30, 25);
    for (auto& part : board.parts) part.status |= AIPcbMetrics::kStatusLocked;
    board.parts.push_back(BvTest::part("U1", 10, 10, -2, -2, 2, 2));
    Board::Keepout own = area(0, 5, 17, 15, 23, {false, false, false, true});
    own.part = "U1";
    board.keepouts = {own};
    AIBoardDefinition::Definition definition = AIPcbMetrics::withBoardEdge({}, board);
    // At (35, 18) the area is (30, 25)-(40, 31) and meets both resistors' boxes.
    definition.fixedParts.push_back({"U1", {35, 18}, 0, "the case's window", {}, -1});
    for (const char* placer : {"anneal", "blocks"}) {
        SCOPED_TRACE(placer);
        std::string all;
        EXPECT_EQ(areaRefusals(placeStage(board, definition, placer), all), 2) << all;
    }
}
