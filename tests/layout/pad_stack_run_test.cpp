// Pads and vias whose KiCad 9 pad stacks give layers copper of their own, through the layout
// run with both engines: the run's copper held clear of the file's copper on each layer, that
// copper drawn here from the file's own numbers, apart from the reader and the engines.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <clipper2/clipper.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"

namespace {

using AIPcbMetrics::Board;
using Clipper2Lib::PathD;
using Clipper2Lib::PathsD;

constexpr int kDecimals = 6;
constexpr double kPi = 3.14159265358979323846;

PathD disc(double cx, double cy, double d) {
    PathD p;
    for (int k = 0; k < 720; ++k)
        p.emplace_back(cx + d / 2 * std::cos(2 * kPi * k / 720), cy + d / 2 * std::sin(2 * kPi * k / 720));
    return p;
}

PathD box(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

// Copper the file holds on one layer, of one net.
struct Held {
    int layer;
    std::string net;
    PathsD copper;
};

struct Case {
    const char* name;
    std::string items;
    std::vector<Held> held;
};

std::string header(const std::string& nets) {
    return "(kicad_pcb (version 20241229) (generator \"pcbnew\") (generator_version \"9.0\")\n"
           "(layers (0 \"F.Cu\" signal) (4 \"In1.Cu\" signal) (6 \"In2.Cu\" signal) (2 \"B.Cu\" signal) (25 "
           "\"Edge.Cuts\" user))\n"
           "(net 0 \"\") " +
           nets + "\n(gr_rect (start 0 0) (end 40 30) (stroke (width 0.1) (type default)) (layer \"Edge.Cuts\"))\n";
}

// A rule area over the board that bars tracks on the layer.
std::string noTracks(const char* layer) {
    return std::string("(zone (net 0) (net_name \"\") (layer \"") + layer +
           "\") (hatch edge 0.5) (connect_pads (clearance 0)) (min_thickness 0.25) (keepout (tracks not_allowed) "
           "(vias allowed) (pads allowed) (copperpour allowed) (footprints allowed)) (fill (thermal_gap 0.5) "
           "(thermal_bridge_width 0.5)) (polygon (pts (xy 0.5 0.5) (xy 39.5 0.5) (xy 39.5 29.5) (xy 0.5 29.5))))\n";
}

std::string pair(const char* ref, const char* at, const char* second, const char* net) {
    return std::string("(footprint \"j\" (layer \"F.Cu\") (at ") + at + ") (property \"Reference\" \"" + ref +
           "\") (pad \"1\" thru_hole circle (at 0 0) (size 1 1) (drill 0.5) (layers \"*.Cu\") " + net +
           ") (pad \"2\" thru_hole circle (at " + second + ") (size 1 1) (drill 0.5) (layers \"*.Cu\") " + net + "))\n";
}

// Each case: a connection whose straight way crosses copper a stack gives some layers, with the
// outer (or other) layers barred to tracks so that the way lies where that copper is.
std::vector<Case> cases() {
    std::vector<Case> out;
    // A trapezoid 1.6 mm outside, 2.6 mm inside (KiCad's corners: its left side longer by the
    // lean), and G's pads 16 mm apart on a line 0.15 mm inside the inner copper's lower corner.
    {
        const double hx = 1.3, hy = 1.3, ex = 0.2;
        const PathsD inner{
            {{20 - hx, 8 + hy + ex}, {20 - hx, 8 - hy - ex}, {20 + hx, 8 - hy + ex}, {20 + hx, 8 + hy - ex}}};
        out.push_back(
            {"a trapezoid larger inside",
             header("(net 1 \"C\") (net 2 \"G\")") + noTracks("F.Cu") + noTracks("B.Cu") +
                 "(footprint \"p\" (layer \"F.Cu\") (at 20 8) (property \"Reference\" \"P3\") (pad \"1\" thru_hole "
                 "trapezoid (at 0 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") (rect_delta 0.4 0) (padstack (mode "
                 "front_inner_back) (layer \"Inner\" (shape trapezoid) (size 2.6 2.6) (rect_delta 0.4 0)) (layer "
                 "\"B.Cu\" (shape trapezoid) (size 1.6 1.6) (rect_delta 0.4 0))) (net 1 \"C\")) (pad \"2\" thru_hole "
                 "circle (at 0 -5) (size 1 1) (drill 0.5) (layers \"*.Cu\") (net 1 \"C\")))\n" +
                 pair("G1", "12 9.35", "16 0", "(net 2 \"G\")"),
             {{1, "C", inner}, {2, "C", inner}}});
    }
    // A custom pad: a round anchor and a bar along x, 1.6 mm outside, reaching 2.2 mm inside;
    // H's pads on a line 0.1 mm short of the bar's inner end.
    {
        const PathsD inner = Clipper2Lib::Union({disc(20, 20, 2.6), box(20, 19.7, 22.2, 20.3)},
                                                Clipper2Lib::FillRule::NonZero, kDecimals);
        const auto bar = [](const char* reach) {
            return std::string("(options (clearance outline) (anchor circle)) (primitives (gr_poly (pts (xy 0 -0.3) "
                               "(xy ") +
                   reach + " -0.3) (xy " + reach + " 0.3) (xy 0 0.3)) (width 0) (fill yes)))";
        };
        out.push_back({"a custom pad larger inside",
                       header("(net 1 \"K\") (net 2 \"H\")") + noTracks("F.Cu") + noTracks("B.Cu") +
                           "(footprint \"p\" (layer \"F.Cu\") (at 20 20) (property \"Reference\" \"P4\") (pad \"1\" "
                           "thru_hole custom (at 0 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") " +
                           bar("1.6") +
                           " (padstack (mode front_inner_back) (layer \"Inner\" (shape custom) (size 2.6 2.6) " +
                           bar("2.2") + ") (layer \"B.Cu\" (shape custom) (size 1.6 1.6) " + bar("1.6") +
                           ")) (net 1 \"K\")) (pad \"2\" thru_hole circle (at 0 5) (size 1 1) (drill 0.5) (layers "
                           "\"*.Cu\") (net 1 \"K\")))\n" +
                           pair("H1", "22.1 14", "0 12", "(net 2 \"H\")"),
                       {{1, "K", inner}, {2, "K", inner}}});
    }
    // A via of Y 0.5 mm outside and 1.4 mm inside, 0.75 mm off X's straight way, tracks barred
    // on all layers but In2.Cu.
    out.push_back({"a via larger inside",
                   header("(net 1 \"X\") (net 2 \"Y\")") + noTracks("F.Cu") + noTracks("In1.Cu") + noTracks("B.Cu") +
                       pair("X1", "5 10", "20 0", "(net 1 \"X\")") +
                       "(via (at 15 10.75) (size 0.5) (drill 0.3) (layers \"F.Cu\" \"B.Cu\") (padstack (mode "
                       "front_inner_back) (layer \"Inner\" (size 1.4)) (layer \"B.Cu\" (size 0.5))) (net 2))\n",
                   {{2, "Y", {disc(15, 10.75, 1.4)}}}});
    // A round pad of C that is a 2.4 mm square on B.Cu, and G's surface pads on the back whose
    // straight way passes 0.14 mm inside the square's corner and 0.36 mm outside the circle.
    out.push_back(
        {"a round pad square on the back",
         header("(net 1 \"C\") (net 2 \"G\")") + noTracks("F.Cu") + noTracks("In1.Cu") + noTracks("In2.Cu") +
             "(footprint \"u\" (layer \"F.Cu\") (at 8 14) (property \"Reference\" \"U1\") (pad \"1\" thru_hole circle "
             "(at 0 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") (padstack (mode front_inner_back) (layer \"Inner\" "
             "(shape circle) (size 0.9 0.9)) (layer \"B.Cu\" (shape rect) (size 2.4 2.4))) (net 1 \"C\")) (pad \"2\" "
             "thru_hole circle (at 6 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") (net 1 \"C\")))\n"
             "(footprint \"g\" (layer \"B.Cu\") (at 4 20.2) (property \"Reference\" \"G1\") (pad \"1\" smd rect (at 0 "
             "0) (size 0.8 0.8) (layers \"B.Cu\") (net 2 \"G\")) (pad \"2\" smd rect (at 8 -8) (size 0.8 0.8) (layers "
             "\"B.Cu\") (net 2 \"G\")))\n",
         {{31, "C", {box(6.8, 12.8, 9.2, 15.2)}}}});
    return out;
}

// The copper of the run's own tracks and vias (those the board given to it did not hold) of
// nets other than `net` on `layer`, grown by `grow`.
PathsD laidCopper(const AIPcbLayout::Proposal& p, int layer, const std::string& net, double grow) {
    using Trace = AIPcbMetrics::Board::Trace;
    using Via = AIPcbMetrics::Board::Via;
    const std::vector<bool> givenTraces =
        layoutfix::givenPieces(p.board.traces, p.inputBoard.traces,
                               [](const Trace& t) { return std::make_tuple(t.net, t.layer, t.width, t.points); });
    const std::vector<bool> givenVias = layoutfix::givenPieces(
        p.board.vias, p.inputBoard.vias, [](const Via& v) { return std::make_tuple(v.net, v.x, v.y, v.size); });
    PathsD out;
    for (std::size_t i = 0; i < p.board.traces.size(); ++i) {
        const Trace& t = p.board.traces[i];
        if (givenTraces[i] || t.layer != layer || t.net == net || t.points.empty()) continue;
        PathD line;
        for (const auto& [x, y] : t.points) line.emplace_back(x, y);
        const PathsD piece =
            Clipper2Lib::InflatePaths({line}, t.width / 2 + grow, Clipper2Lib::JoinType::Round,
                                      Clipper2Lib::EndType::Round, 2.0, kDecimals, 1e-4 * std::pow(10.0, kDecimals));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    for (std::size_t i = 0; i < p.board.vias.size(); ++i) {
        const Via& v = p.board.vias[i];
        if (givenVias[i] || v.net == net || layer < std::min(v.fromLayer, v.toLayer) ||
            layer > std::max(v.fromLayer, v.toLayer))
            continue;
        out.push_back(disc(v.x, v.y, v.size + 2 * grow));
    }
    return Clipper2Lib::Union(out, Clipper2Lib::FillRule::NonZero, kDecimals);
}

} // namespace

// Both engines lay no copper on (nor within the clearance of) a stack's own copper of a layer:
// a trapezoid and a custom pad larger on the inner layers, a via larger there, and a round pad
// square on the back; and each connection is still joined.
TEST(PadStackRun, TheRunKeepsClearOfEachLayersCopperOfAStack) {
    const AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(1, 0), CopperFixture::layer(2, 0),
                              CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0)});
    for (const Case& c : cases())
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + engine);
            std::string problem;
            const Board board = AIChannelReuse::readKicadBoard(c.items + ")\n", problem);
            const AIPcbLayout::Proposal p = layoutfix::routeStage(board, rules, engine, 400000);
            EXPECT_EQ(p.routing.routed, p.routing.connections);
            EXPECT_GT(p.routing.connections, 0);
            for (const Held& h : c.held) {
                const double clearance = rules.classFor(h.net).clearanceMm;
                const double overlap = std::fabs(Clipper2Lib::Area(Clipper2Lib::Intersect(
                    laidCopper(p, h.layer, h.net, 0), h.copper, Clipper2Lib::FillRule::NonZero, kDecimals)));
                EXPECT_EQ(overlap, 0) << "layer " << h.layer;
                // Within the clearance, less 0.005 mm of the chords here and the grid's rounding.
                const double near = std::fabs(
                    Clipper2Lib::Area(Clipper2Lib::Intersect(laidCopper(p, h.layer, h.net, clearance - 0.005), h.copper,
                                                             Clipper2Lib::FillRule::NonZero, kDecimals)));
                EXPECT_EQ(near, 0) << "layer " << h.layer << ", clearance " << clearance;
            }
        }
}

// A pad without a net whose stack asks a clearance of its own on some layers: both engines keep
// the run's copper that far from its copper there (drawn here from the file's numbers), where the
// class's clearance alone lets the straight way pass 0.375 mm from it; each connection is joined,
// and the independent check finds the copper clean.
TEST(PadStackRun, TheRunKeepsAStackLayersOwnClearance) {
    struct Asked {
        const char* name;
        std::string stack;
        std::vector<const char*> barred; // the layers barred to tracks
        std::vector<int> held;           // the layers the clearance is asked on
    };
    const std::vector<Asked> asked = {
        {"the inner layers",
         "(layer \"Inner\" (shape circle) (size 1.6 1.6) (clearance 1.0)) (layer \"B.Cu\" (shape "
         "circle) (size 1.6 1.6))",
         {"F.Cu", "B.Cu"},
         {1, 2}},
        {"the back",
         "(layer \"Inner\" (shape circle) (size 1.6 1.6)) (layer \"B.Cu\" (shape circle) (size 1.6 1.6) "
         "(clearance 1.0))",
         {"F.Cu", "In1.Cu", "In2.Cu"},
         {AIPcbMetrics::kBottomLayer}},
    };
    const AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(1, 0), CopperFixture::layer(2, 0),
                              CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0)});
    const double own = 1.0;
    const PathsD copper{disc(20, 15, 1.6)};
    for (const Asked& a : asked)
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(a.name) + ", " + engine);
            std::string file = header("(net 1 \"G\")");
            for (const char* layer : a.barred) file += noTracks(layer);
            file += "(footprint \"m\" (layer \"F.Cu\") (at 20 15) (property \"Reference\" \"H1\") (pad \"1\" thru_hole "
                    "circle (at 0 0) (size 1.6 1.6) (drill 0.8) (layers \"*.Cu\") (padstack (mode front_inner_back) " +
                    a.stack + ")))\n" + pair("G1", "12 16.3", "16 0", "(net 1 \"G\")") + ")\n";
            std::string problem;
            const Board board = AIChannelReuse::readKicadBoard(file, problem);
            EXPECT_EQ(problem, "");
            const AIPcbLayout::Proposal p = layoutfix::routeStage(board, rules, engine, 400000);
            EXPECT_EQ(p.routing.routed, p.routing.connections);
            EXPECT_GT(p.routing.connections, 0);
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules, file);
            EXPECT_TRUE(check.clean()) << check.text();
            EXPECT_EQ(check.openTotal, 0);
            for (const int layer : a.held) {
                // Less 0.005 mm of the chords here and the grid's rounding.
                const double near = std::fabs(Clipper2Lib::Area(Clipper2Lib::Intersect(
                    laidCopper(p, layer, "", own - 0.005), copper, Clipper2Lib::FillRule::NonZero, kDecimals)));
                EXPECT_EQ(near, 0) << "layer " << layer;
            }
        }
}
