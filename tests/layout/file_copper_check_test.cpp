// The run's copper beside what a KiCad file of a later version holds, read by the board reader
// and held to the independent routing check: a pour the run lays round a rule area, a track
// from a pad that a board polygon of its own net covers. Both engines join the net, and the
// check finds no breach.

#include "layout/pcb_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "layout/copper_fixture.h"
#include "layout/layout_fixture.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"

namespace {

// A 20 x 10 mm board of two layers, two 0603 resistors whose pads of net A stand 10.4 mm apart
// on y = 50.6 (R1's at x 94.8, R2's at 105.2), a test point of GND at (92, 47), and `between`.
std::string kicadBoard(const std::string& between) {
    const auto resistor = [](const char* ref, const char* x, const char* net1, const char* net2) {
        return std::string("(footprint \"R_0603\" (layer \"F.Cu\") (at ") + x + " 50.6) (property \"Reference\" \"" +
               ref + "\") (attr smd) (pad \"1\" smd rect (at -0.8 0) (size 0.8 0.9) (layers \"F.Cu\") " + net1 +
               ") (pad \"2\" smd rect (at 0.8 0) (size 0.8 0.9) (layers \"F.Cu\") " + net2 + "))\n";
    };
    return "(kicad_pcb (version 20240108) (generator \"pcbnew\") (generator_version \"8.0\")\n"
           "(layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
           "(net 0 \"\") (net 1 \"A\") (net 2 \"GND\")\n"
           "(gr_rect (start 90 45) (end 110 55) (stroke (width 0.1) (type default)) (layer \"Edge.Cuts\"))\n"
           "(footprint \"TP\" (layer \"F.Cu\") (at 92 47) (property \"Reference\" \"TP1\") (attr through_hole)\n"
           "  (pad \"1\" thru_hole circle (at 0 0) (size 1.2 1.2) (drill 0.6) (layers \"*.Cu\") (net 2 \"GND\")))\n" +
           between + resistor("R1", "94", "(net 0 \"\")", "(net 1 \"A\")") +
           resistor("R2", "106", "(net 1 \"A\")", "(net 0 \"\")") + ")\n";
}

} // namespace

TEST(FileCopperCheck, TheRunsCopperBesideTheFilesOwnHasNoBreach) {
    // A rule area on both layers that bars tracks, vias and pours, turned so that its corners
    // stand in the GND pour the run lays on the bottom; A's way passes round it.
    const std::string area =
        "(zone (net 0) (net_name \"\") (layers \"F&B.Cu\") (name \"no copper\") (hatch edge 0.5)\n"
        "  (connect_pads (clearance 0)) (min_thickness 0.25)\n"
        "  (keepout (tracks not_allowed) (vias not_allowed) (pads allowed) (copperpour not_allowed) (footprints "
        "allowed))\n"
        "  (fill (thermal_gap 0.5) (thermal_bridge_width 0.5))\n"
        "  (polygon (pts (xy 100 48) (xy 102 50) (xy 100 52) (xy 98 50))))\n";
    // A board polygon of A on the top over R1's pad of A.
    const std::string polygon = "(gr_poly (pts (xy 94.4 49.6) (xy 96.5 49.6) (xy 96.5 51.6) (xy 94.4 51.6)) "
                                "(stroke (width 0.2) (type solid)) (fill solid) (layer \"F.Cu\") (net 1))\n";
    AIPcbRules::Rules rules =
        CopperFixture::rules({CopperFixture::layer(0, 0), CopperFixture::layer(AIPcbMetrics::kBottomLayer, 0)});
    rules.layers[1].pour = "GND";
    for (const auto& [what, between, stages] :
         {std::tuple{"a pour round a rule area", area, "planes, route"}, {"a board polygon of A", polygon, "route"}})
        for (const char* engine : {"grid", "hybrid"}) {
            SCOPED_TRACE(std::string(what) + ", " + engine);
            const std::string text = kicadBoard(between);
            const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text);
            const AIPcbLayout::Options options =
                layoutfix::parsedOptions({{"stages", stages}, {"engine", engine}, {"route_expansions", 400000}});
            const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, options, {});
            const routecheck::Report check =
                layoutfix::checkRunCopper(p, AIPcbMetrics::withBoardEdge({}, board), rules, text);
            EXPECT_TRUE(check.breaches.empty()) << check.text();
            EXPECT_EQ(check.open.count("A") ? check.open.at("A") : 0, 0);
            EXPECT_EQ(p.routing.routed, p.routing.connections);
            EXPECT_GT(p.routing.connections, 0);
        }
}
