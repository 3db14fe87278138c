// The independent routing check judges pads in their true shapes and layers and holes on
// every layer: one pad of net A, one track of net B, breach or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "board/geom_basic.h"
#include "route/route_checker.h"
#include "support/builders.h"
#include "support/rng.h"

namespace {

// Rules of the library's defaults over the copper layers of these ids.
AIPcbRules::Rules layersOf(std::initializer_list<int> ids) {
    AIPcbRules::Rules rules;
    for (const int id : ids) {
        AIPcbRules::Layer l;
        l.id = id;
        rules.layers.push_back(l);
    }
    return rules;
}

// A straight track of the net on the layer.
AIPcbMetrics::Board::Trace track(const std::string& net, int layer, double width, std::pair<double, double> a,
                                 std::pair<double, double> b) {
    AIPcbMetrics::Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.width = width;
    t.points = {a, b};
    return t;
}

AIPcbRules::Rules fourLayers() { return layersOf({0, 1, 2, AIPcbRules::kBCu}); }

// A board 20 mm square about the origin.
AIPcbMetrics::Board square20() {
    AIPcbMetrics::Board board;
    board.hasOutline = true;
    board.outlineMinX = board.outlineMinY = -10;
    board.outlineMaxX = board.outlineMaxY = 10;
    return board;
}

// A through-hole pad "1" of the net, 1 mm round with a 0.5 mm drill.
AIPcbMetrics::Pad roundHole(const std::string& net) {
    AIPcbMetrics::Pad pad = BvTest::pad("1", net, 0, 0, 1.0, 1.0, "circle");
    pad.throughHole = true;
    pad.drill = 0.5;
    return pad;
}

// A part of one pad centred at (x, 0).
void addPart(AIPcbMetrics::Board& board, const char* ref, double x, const AIPcbMetrics::Pad& pad) {
    AIPcbMetrics::Part part = BvTest::part(ref, x, 0, x - 2, -2, x + 2, 2);
    part.pads.push_back(pad);
    board.parts.push_back(part);
}

AIPcbMetrics::Board oneParted(const AIPcbMetrics::Pad& pad, double rotation) {
    AIPcbMetrics::Board board = square20();
    board.copperLayers = 4;
    AIPcbMetrics::Part part = BvTest::part("U1", 0, 0, -3, -3, 3, 3, rotation);
    part.pads.push_back(pad);
    board.parts.push_back(part);
    return board;
}

TEST(RouteChecker, PadsInTheirTrueShapesLayersAndHoles) {
    using Pad = AIPcbMetrics::Pad;
    const Pad rotated = BvTest::pad("1", "A", 0, 0, 2.0, 0.4);
    Pad rounded = BvTest::pad("1", "A", 0, 0, 1.0, 1.0, "roundrect");
    rounded.roundness = 0.25;
    Pad custom = BvTest::pad("1", "A", 0, 0, 0.5, 0.5, "custom");
    custom.polygons = {{{-1, -1}, {1, -1}, {1, -0.5}, {-0.5, -0.5}, {-0.5, 1}, {-1, 1}}};
    Pad stacked = BvTest::pad("1", "A", 0, 0, 1.0, 1.0, "circle");
    stacked.throughHole = true;
    stacked.drill = 0.5;
    stacked.layerSizes = {{AIPcbRules::kBCu, 2.0, 2.0}};
    Pad offset = BvTest::pad("1", "A", 0, 0, 1.0, 1.0, "circle");
    offset.throughHole = true;
    offset.drill = 0.4;
    offset.shapeDx = 0.8;
    Pad under = BvTest::pad("1", "A", 0, 0, 1.0, 1.0);
    under.otherSide = true;
    const Pad tall = BvTest::pad("1", "A", 0, 0, 0.6, 1.0, "circle"),
              wide = BvTest::pad("1", "A", 0, 0, 1.0, 0.6, "circle");
    Pad plain = BvTest::pad("1", "", 0, 0, 0, 0, "circle");
    plain.throughHole = true;
    plain.drill = 3.0;

    const double d = 0.70710678; // (1, 1) / sqrt 2
    struct Case {
        const char* what;
        Pad pad;
        double rotation;
        int layer;
        double ax, ay, bx, by; // the track, 0.2 mm wide; clearance 0.2 mm
        bool breach;
    } cases[] = {
        {"in the box of a pad turned 45 degrees, clear of the pad", rotated, 45, 0, 0.6, -0.6, 0.7, -0.7, false},
        {"0.15 mm off the end of the turned pad", rotated, 45, 0, 1.25 * d, 1.25 * d, 2 * d, 2 * d, true},
        {"beside the rounded corner, inside its box's clearance", rounded, 0, 0, 0.5 + 0.25 * d, 0.5 + 0.25 * d, 1, 1,
         false},
        {"nearer the rounded corner", rounded, 0, 0, 0.5 + 0.15 * d, 0.5 + 0.15 * d, 1, 1, true},
        {"in the notch of a custom pad", custom, 0, 0, 0.6, 0.6, 0.8, 0.8, false},
        {"0.15 mm from an arm of the custom pad", custom, 0, 0, 0.6, -0.25, 0.8, 0.5, true},
        {"beside the small size of a stacked pad", stacked, 0, 0, 1.25, -1, 1.25, 1, false},
        {"beside the large size of the stacked pad on its layer", stacked, 0, AIPcbRules::kBCu, 1.25, -1, 1.25, 1,
         true},
        {"beside the copper a drill offset moved", offset, 0, 0, 1.45, -1, 1.45, 1, true},
        {"beside the hole the copper moved away from", offset, 0, 1, -0.45, -1, -0.45, 1, true},
        {"over a pad of the other side", under, 0, 0, -1, 0, 1, 0, false},
        {"over the pad on its own side", under, 0, AIPcbRules::kBCu, -1, 0, 1, 0, true},
        {"beside a hole without plating on the top", plain, 0, 0, 1.65, -1, 1.65, 1, true},
        {"beside the same hole on an inner layer", plain, 0, 2, 1.65, -1, 1.65, 1, true},
        {"clear of the hole", plain, 0, 2, 2.0, -1, 2.0, 1, false},
        {"beside a circle drawn taller than wide: its width is its diameter", tall, 0, 0, 0.65, -1, 0.65, 1, false},
        {"above a circle drawn wider than tall", wide, 0, 0, -1, 0.65, 1, 0.65, true},
    };
    const AIPcbRules::Rules rules = fourLayers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AIPcbMetrics::Board board = oneParted(c.pad, c.rotation);
        AIPcbRouter::Result result;
        result.traces.push_back(track("B", c.layer, 0.2, {c.ax, c.ay}, {c.bx, c.by}));
        const routecheck::Report report = routecheck::check(board, {}, rules, result);
        EXPECT_EQ(!report.breaches.empty(), c.breach) << report.text();
    }
}

// Two pads of GND 10 mm apart on the top of a 20 mm board and a GND zone over the whole board;
// a track of B from the bottom edge up to `top` cuts the fill between them, or leaves a neck.
TEST(RouteChecker, ZoneFillJoinsWhatItMeets) {
    struct Case {
        const char* what;
        double top; // the B track's upper end; 0: no track
        int zoneId;
        bool islands; // the zone holds its fill
        int joined, open; // GND's pad groups the run's copper merged; left apart after it
        int vccPriority = -1; // a VCC zone over the whole board of this priority (GND's is 1); -1: none
        double minWidth = 0;  // the zone's least width; 0: it states none
    } cases[] = {
        {"a zone the run laid joins both pads", 0, -1, false, 1, 0},
        {"a track across the board cuts the fill in two", 10, -1, false, 0, 1},
        {"a 0.4 mm neck past the track's end still joins", 9.0, -1, false, 1, 0},
        {"a 0.1 mm neck does not", 9.3, -1, false, 0, 1},
        {"nor a 0.2 mm one, under the 0.254 mm of a zone that states none", 9.2, -1, false, 0, 1},
        {"a 0.2 mm neck joins in a zone of 0.15 mm", 9.2, -1, false, 1, 0, -1, 0.15},
        {"the board's own zone joined them before", 0, 5, false, 0, 0},
        {"a filled zone joins only where its islands lie", 0, -1, true, 0, 1},
        {"a zone of another net below it leaves its fill whole", 0, -1, false, 1, 0, 0},
        {"one above it takes the overlap", 0, -1, false, 0, 1, 2},
        {"one of the same priority too", 0, -1, false, 0, 1, 1},
    };
    AIPcbRules::Rules rules = layersOf({0, AIPcbRules::kBCu});
    routecheck::Settings settings;
    settings.pours = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AIPcbMetrics::Board board = square20();
        for (double x : {-5.0, 5.0}) {
            AIPcbMetrics::Part part = BvTest::part(x < 0 ? "R1" : "R2", x, 0, x - 1, -1, x + 1, 1);
            part.pads.push_back(BvTest::pad("1", "GND", 0, 0, 1, 1));
            board.parts.push_back(part);
        }
        AIPcbMetrics::Zone zone;
        zone.net = "GND";
        zone.layer = 0;
        zone.id = c.zoneId;
        zone.priority = 1;
        zone.outline = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        zone.zoneSettingA = c.minWidth;
        if (c.islands) zone.islands.push_back({{{-6, -1}, {-4, -1}, {-4, 1}, {-6, 1}}, {}}); // under R1 alone
        board.zones.push_back(zone);
        if (c.vccPriority >= 0) {
            AIPcbMetrics::Zone vcc = zone;
            vcc.net = "VCC";
            vcc.priority = c.vccPriority;
            board.zones.push_back(vcc);
        }
        AIPcbRouter::Result result;
        if (c.top > 0) {
            result.traces.push_back(track("B", 0, 0.2, {0, -10}, {0, c.top}));
        }
        const routecheck::Report report = routecheck::check(board, {}, rules, result, settings);
        EXPECT_EQ(report.joined.count("GND") ? report.joined.at("GND") : 0, c.joined);
        EXPECT_EQ(report.openTotal, c.open);
    }
}

// Two pads of one net on one part, laid as one contact of two pieces (a finger and its tip):
// copper that meets is joined without a track; apart, they are open.
TEST(RouteChecker, PadsWhoseCopperMeetsAreJoined) {
    struct Case {
        const char* what;
        double tipY; // the 0.5 x 0.8 tip's centre; the 1 x 4 finger spans y -2 to 2
        int open;
    } cases[] = {
        {"the tip abuts the finger", 2.4, 0},
        {"the tip lies inside it", 1.0, 0},
        {"a gap of 0.5 mm", 2.9, 1},
    };
    AIPcbRules::Rules rules = layersOf({0, AIPcbRules::kBCu});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AIPcbMetrics::Board board = square20();
        AIPcbMetrics::Part part = BvTest::part("J1", 0, 0, -1, -3, 1, 4);
        part.pads.push_back(BvTest::pad("A1", "N", 0, 0, 1, 4));
        part.pads.push_back(BvTest::pad("A1", "N", 0, c.tipY, 0.5, 0.8));
        board.parts.push_back(part);
        const routecheck::Report report = routecheck::check(board, {}, rules, {});
        EXPECT_EQ(report.openTotal, c.open);
    }
}

// A through-hole pad of N at (-5, 0), 1 mm round on every layer but B.Cu, where it is 2 mm;
// another of N at (5, 0), 1 mm on every layer. A new track of N from the second towards the
// first on the layer, ending at `end`: the pad is one pad whatever its sizes, joined when the
// track meets its copper on that layer. A custom pad of two pieces apart is one pad too.
TEST(RouteChecker, APadOfSeveralSizesIsOnePad) {
    using Pad = AIPcbMetrics::Pad;
    Pad stacked = roundHole("N");
    stacked.layerSizes = {{AIPcbRules::kBCu, 2.0, 2.0}};
    Pad pieces = BvTest::pad("1", "N", 0, 0, 0.5, 0.5, "custom");
    pieces.polygons = {{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}},
                       {{0.8, -0.3}, {1.4, -0.3}, {1.4, 0.3}, {0.8, 0.3}}};
    const struct {
        const char* what;
        Pad pad;
        int layer;
        double end; // the track's end; 0.2 mm wide
        int joined, open;
    } cases[] = {
        {"into the large size on its layer", stacked, AIPcbRules::kBCu, -4.2, 1, 0},
        {"into the small size on the top", stacked, 0, -4.6, 1, 0},
        {"into the small size on an inner layer", stacked, 1, -4.6, 1, 0},
        {"where the large size would be, on the top", stacked, 0, -4.2, 0, 1},
        {"the same on an inner layer", stacked, 1, -4.2, 0, 1},
        {"short of the large size", stacked, AIPcbRules::kBCu, -3.85, 0, 1},
        {"into the far piece of a custom pad", pieces, 0, -3.7, 1, 0},
        {"short of it", pieces, 0, -3.45, 0, 1},
    };
    const AIPcbRules::Rules rules = fourLayers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AIPcbMetrics::Board board = square20();
        addPart(board, "P1", -5, c.pad);
        addPart(board, "P2", 5, roundHole("N"));
        AIPcbRouter::Result laid;
        laid.traces = {track("N", c.layer, 0.2, {5, 0}, {c.end, 0})};
        laid.trackMm = 5 - c.end;
        const routecheck::Report report = routecheck::check(board, {}, rules, laid);
        EXPECT_EQ(report.joined.count("N") ? report.joined.at("N") : 0, c.joined) << report.text();
        EXPECT_EQ(report.openTotal, c.open) << report.text();
        EXPECT_TRUE(report.clean()) << report.text();
    }
}

// A stack's copper of a layer in its own form, size and place, as the reader gives it: a through-
// hole pad of N at (-5, 0), 1.6 mm round, whose stack is a round anchor with a bar to 2 mm along
// x on the inner layers and a 2.4 mm square on B.Cu; or a board via of N there, 0.5 mm outside
// and 1.4 mm inside, with a board track on the top to a pad of N at (-8, 0). A new track on the
// layer, of N from a through-hole pad of N at (5, 0) towards it, joins where it overlaps that
// layer's copper and is open where it does not; one of A across the inner copper is a breach.
TEST(RouteChecker, AStacksOwnCopperOnEachLayer) {
    using Pad = AIPcbMetrics::Pad;
    Pad stacked = roundHole("N");
    stacked.width = stacked.height = 1.6;
    stacked.drill = 0.8;
    Pad::LayerSize inner;
    inner.layer = AIPcbMetrics::kInnerLayers;
    inner.width = inner.height = 1.6;
    inner.shape = "custom";
    AIPcbMetrics::Ring anchor;
    for (int k = 0; k < 32; ++k)
        anchor.emplace_back(0.8 * std::cos(k * AIGeom::kPi / 16), 0.8 * std::sin(k * AIGeom::kPi / 16));
    inner.polygons = {anchor, {{0, -0.3}, {2, -0.3}, {2, 0.3}, {0, 0.3}}};
    Pad::LayerSize back;
    back.layer = AIPcbRules::kBCu;
    back.width = back.height = 2.4;
    back.shape = "rect";
    stacked.layerSizes = {inner, back};
    const int in1 = 1, in2 = 2, bottom = AIPcbRules::kBCu;
    const struct {
        const char* what;
        bool via; // the via in place of the pad
        const char* net;
        int layer;
        double y, end; // the track from (5, 0) to (end, y); or, of A, across at x = end
        int open;      // N's pad groups apart
        bool breach;
    } cases[] = {
        {"into the bar on an inner layer", false, "N", in1, 0, -3.2, 0, false},
        {"into it on the other inner layer", false, "N", in2, 0, -3.2, 0, false},
        {"short of the bar's end", false, "N", in1, 0, -2.85, 1, false},
        {"where the bar would be, on the top", false, "N", 0, 0, -3.2, 1, false},
        {"into the square's corner on the back", false, "N", bottom, 1.0, -4.0, 0, false},
        {"the same on the top, clear of the round copper", false, "N", 0, 1.0, -4.0, 1, false},
        {"A across the bar", false, "A", in1, 0, -3.5, 1, true},
        {"A there on the top", false, "A", 0, 0, -3.5, 1, false},
        {"into the via's inner copper", true, "N", in1, 0, -4.4, 0, false},
        {"short of it on the top", true, "N", 0, 0, -4.4, 1, false},
        {"A across the via's inner copper", true, "A", in2, 0, -4.2, 1, true},
        {"A there on the top", true, "A", 0, 0, -4.2, 1, false},
    };
    const AIPcbRules::Rules rules = fourLayers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AIPcbMetrics::Board board = square20();
        if (c.via) {
            AIPcbMetrics::Part part = BvTest::part("P1", -8, 0, -1, -1, 1, 1);
            part.pads.push_back(BvTest::pad("1", "N", 0, 0, 1.0, 1.0));
            board.parts.push_back(part);
            AIPcbMetrics::Board::Via via = BvTest::via(-5, 0, "N", 0.5, 0.3);
            via.layerSizes = {{AIPcbMetrics::kInnerLayers, 1.4}, {bottom, 0.5}};
            board.vias.push_back(via);
            board.traces.push_back(track("N", 0, 0.2, {-8, 0}, {-5, 0}));
        } else {
            addPart(board, "P1", -5, stacked);
        }
        addPart(board, "P2", 5, roundHole("N"));
        AIPcbRouter::Result laid;
        const bool a = std::string(c.net) == "A";
        laid.traces = {a ? track("A", c.layer, 0.2, {c.end, -2}, {c.end, 2})
                         : track("N", c.layer, 0.2, {5, 0}, {c.end, c.y})};
        laid.trackMm = a ? 4 : std::hypot(5 - c.end, c.y);
        const routecheck::Report report = routecheck::check(board, {}, rules, laid);
        EXPECT_EQ(!report.breaches.empty(), c.breach) << report.text();
        EXPECT_TRUE(report.problems.empty()) << report.text();
        EXPECT_EQ(report.openTotal, c.open) << report.text();
    }
}

// A board via of V at the centre through the layers the case gives, of four; a board track of
// V on the top from it to an SMD pad of V at (5, 0), a through-hole pad of V at (-5, 0). A new
// track on the layer, of A across the via or of V from the through-hole pad to it: a via is
// copper on the layers it passes and nowhere else, for clearances and for joins.
TEST(RouteChecker, BoardViasOnTheirOwnLayers) {
    const int in1 = 1, in2 = 2, bottom = AIPcbRules::kBCu;
    const struct {
        const char* what;
        int from, to; // the via's layers
        const char* net;
        int layer;
        bool breach;
        int open; // V's pad groups apart
    } cases[] = {
        {"A under a blind via, on a layer it does not reach", 0, in1, "A", in2, false, 1},
        {"A on its last layer", 0, in1, "A", in1, true, 1},
        {"A on the bottom under a buried via", in1, in2, "A", bottom, false, 1},
        {"A on a layer of a buried via named last to first", in2, in1, "A", in1, true, 1},
        {"A on an inner layer under a through via", 0, bottom, "A", in2, true, 1},
        {"V to a blind via on its last layer joins", 0, in1, "V", in1, false, 0},
        {"V to it on a layer it does not reach does not", 0, in1, "V", in2, false, 1},
        {"V to a through via on that layer joins", 0, bottom, "V", in2, false, 0},
    };
    const AIPcbRules::Rules rules = fourLayers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AIPcbMetrics::Board board = square20();
        addPart(board, "P1", -5, roundHole("V"));
        addPart(board, "P2", 5, BvTest::pad("1", "V", 0, 0, 1.0, 1.0));
        AIPcbMetrics::Board::Via via = BvTest::via(0, 0, "V");
        via.fromLayer = c.from;
        via.toLayer = c.to;
        board.vias.push_back(via);
        board.traces.push_back(track("V", 0, 0.2, {0, 0}, {5, 0}));
        AIPcbRouter::Result laid;
        const bool a = std::string(c.net) == "A";
        laid.traces = {a ? track("A", c.layer, 0.2, {0, -2}, {0, 2}) : track("V", c.layer, 0.2, {-5, 0}, {0, 0})};
        laid.trackMm = a ? 4 : 5;
        const routecheck::Report report = routecheck::check(board, {}, rules, laid);
        EXPECT_EQ(!report.breaches.empty(), c.breach) << report.text();
        EXPECT_TRUE(report.problems.empty()) << report.text();
        EXPECT_EQ(report.openTotal, c.open) << report.text();
    }
}

// Copper joins where it overlaps, as KiCad joins it: a track from P1 ends 0.1 mm short of a via
// whose track runs on to P2; the via tangent to its cap, 1 nm into it or 1 nm clear of it. A
// round, a rect and a roundrect pad met by the track's end the same way.
TEST(RouteChecker, CopperThatOnlyTouchesIsApart) {
    AIPcbRules::Rules rules = layersOf({0, AIPcbRules::kBCu});
    for (const char* shape : {"via", "circle", "rect", "roundrect"})
        for (const auto& [into, open] : std::vector<std::pair<double, int>>{{0, 1}, {1e-6, 0}, {-1e-6, 1}}) {
            SCOPED_TRACE(std::string(shape) + ", " + std::to_string(into * 1e6) + " nm into it");
            AIPcbMetrics::Board board = square20();
            for (const auto& [ref, x] : {std::pair<const char*, double>{"P1", -5}, {"P2", 5}}) {
                AIPcbMetrics::Part part = BvTest::part(ref, x, 0, -1, -1, 1, 1);
                part.pads.push_back(BvTest::pad("1", "N", 0, 0, 0.6, 0.6));
                board.parts.push_back(part);
            }
            AIPcbRouter::Result laid;
            laid.traces = {track("N", 0, 0.2, {-5, 0}, {0, 0}), track("N", 0, 0.2, {0.4 - into, 0}, {5, 0})};
            if (std::string(shape) == "via") {
                laid.vias = {BvTest::via(0.4 - into, 0, "N")};
                laid.vias.back().viaText = "route";
            } else {
                // A pad of 0.6 mm whose edge faces the first track's end, its centre on the second's.
                AIPcbMetrics::Part part = BvTest::part("J1", 0.4 - into, 0, -1, -1, 1, 1);
                part.pads.push_back(BvTest::pad("1", "N", 0, 0, 0.6, 0.6, shape));
                part.pads.back().roundness = 0.25;
                board.parts.push_back(part);
            }
            for (const auto& t : laid.traces) laid.trackMm += std::fabs(t.points[1].first - t.points[0].first);
            const routecheck::Report report = routecheck::check(board, {}, rules, laid);
            EXPECT_EQ(report.openTotal, open) << report.text();
        }
}

// A track of the net 0.25 mm wide from a to b on the layer of a 20 mm board, checked with the
// copper of the board file (none when empty) against the default class's 0.2 mm clearance.
routecheck::Report besideTheFile(const std::string& file, const std::string& net, int layer,
                                 std::pair<double, double> a, std::pair<double, double> b) {
    AIPcbRules::Rules rules = layersOf({0, AIPcbRules::kBCu});
    rules.classes.push_back(AIPcbRules::NetClass());
    AIPcbMetrics::Board board = square20();
    AIPcbRouter::Result result;
    result.traces.push_back(track(net, layer, 0.25, a, b));
    result.trackMm = std::hypot(b.first - a.first, b.second - a.second);
    routecheck::Settings settings;
    settings.boardFile = file;
    return routecheck::check(board, {}, rules, result, settings);
}

// The file's copper, read by the check itself: a text on top turned a quarter, a filled
// polygon on the bottom in a footprint turned half, a drawn arc; a track of net A passing each
// at a gap, judged against the 0.2 mm clearance.
TEST(RouteChecker, CopperTheBoardFileDraws) {
    const std::string file = R"((kicad_pcb (version 20211014)
      (gr_text "TEXT" (at 0 0 90) (layer "F.Cu") (effects (font (size 1 1) (thickness 0.2))))
      (gr_text "GONE" (at 0 0) (layer "F.Cu") hide (effects (font (size 9 9))))
      (gr_text "SILK" (at 5 5) (layer "F.SilkS") (effects (font (size 9 9))))
      (footprint "X" (layer "B.Cu") (at 6 0 180) (fp_text reference "G1" (at 0 0) (layer "B.SilkS"))
        (fp_poly (pts (xy 1 -1) (xy 2 -1) (xy 2 1) (xy 1 1)) (layer "B.Cu") (width 0.2)))
      (gr_arc (start -6 -1) (mid -5 0) (end -6 1) (layer "F.Cu") (width 0.2))))";
    // The text is 1 mm high (0.8 mm each way with its strokes' reach) and four characters
    // long along y, plus its 0.1 mm half pen: x from -0.9 to 0.9. The polygon lies at x 4 to 5
    // with its 0.1 mm half width 3.9 to 5.1; the arc reaches x -5, -4.9 with its half width.
    struct Case {
        const char* what;
        double x;
        int layer;
        bool breach;
    };
    const Case cases[] = {
        {"right of the text, clear", 0.9 + 0.2 + 0.125 + 0.01, 0, false},
        {"right of the text, too near", 0.9 + 0.2 + 0.125 - 0.05, 0, true},
        {"on the bottom under the text", 0, 31, false},
        {"left of the polygon, too near", 3.9 - 0.2 - 0.125 + 0.05, 31, true},
        {"left of the polygon, on top", 3.9 - 0.2 - 0.125 + 0.05, 0, false},
        {"right of the arc, too near", -4.9 + 0.2 + 0.125 - 0.05, 0, true},
        {"right of the arc, clear", -4.9 + 0.2 + 0.125 + 0.01, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(besideTheFile(file, "A", c.layer, {c.x, -3}, {c.x, 3}).breaches.empty(), !c.breach);
        // Without the file the check sees no copper there.
        EXPECT_TRUE(besideTheFile({}, "A", c.layer, {c.x, -3}, {c.x, 3}).breaches.empty());
    }
}

// The nets of the file's copper read as the board reader reads them: a board polygon of net A
// by its number in the net table (a netted drawing of a later file), a net tie by its pad groups
// alone and one by its keywords, each joining a pad of A and one of B by a copper strip. A track
// of a net the copper is of, or that a tie joins, may meet it; one of C may not.
TEST(RouteChecker, NetsOfTheFilesCopper) {
    const auto tie = [](const char* at, const char* asks) {
        return std::string("(footprint \"NetTie\" (layer \"F.Cu\") (at ") + at + ") " + asks +
               "\n  (pad \"1\" smd circle (at -1 0) (size 0.8 0.8) (layers \"F.Cu\") (net 1 \"A\"))"
               "\n  (pad \"2\" smd circle (at 1 0) (size 0.8 0.8) (layers \"F.Cu\") (net 2 \"B\"))"
               "\n  (fp_poly (pts (xy -1 -0.25) (xy 1 -0.25) (xy 1 0.25) (xy -1 0.25)) (stroke (width 0) (type solid))"
               " (fill solid) (layer \"F.Cu\")))\n";
    };
    const std::string file = "(kicad_pcb (version 20240108) (generator \"pcbnew\") (generator_version \"8.0\")\n"
                             "(net 0 \"\") (net 1 \"A\") (net 2 \"B\") (net 3 \"C\")\n"
                             "(gr_poly (pts (xy -8 -2) (xy -6 -2) (xy -6 2) (xy -8 2)) (stroke (width 0.2) (type "
                             "solid)) (fill solid) (layer \"F.Cu\") (net 1))\n" +
                             tie("5 -5", "(net_tie_pad_groups \"1, 2\")") + tie("5 5", "(tags \"net tie\")") +
                             tie("-5 -8", "(net_tie_pad_groups \" , \")") + ")\n";
    struct Case {
        const char* what;
        const char* net;
        double ax, ay, bx, by; // the 0.25 mm track; clearance 0.2 mm
        bool breach;
    };
    // A strip's edge 0.25 mm off its centre line: a track 0.5 mm off it stands 0.125 mm clear.
    const Case cases[] = {
        {"a track of A over the polygon of A", "A", -7, -3, -7, 3, false},
        {"one of C over it", "C", -7, -3, -7, 3, true},
        {"one of C beside it", "C", -5.8, -3, -5.8, 3, true},
        {"a track of A beside the strip of a tie by its pad groups", "A", 3.5, -4.5, 6.5, -4.5, false},
        {"one of B there", "B", 3.5, -4.5, 6.5, -4.5, false},
        {"one of C there", "C", 3.5, -4.5, 6.5, -4.5, true},
        {"a track of B beside the strip of a tie by its keywords", "B", 3.5, 5.5, 6.5, 5.5, false},
        {"one of C there", "C", 3.5, 5.5, 6.5, 5.5, true},
        {"a track of A beside the strip of a footprint whose pad groups name no pad", "A", -6.5, -7.5, -3.5, -7.5,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const routecheck::Report report = besideTheFile(file, c.net, 0, {c.ax, c.ay}, {c.bx, c.by});
        EXPECT_EQ(!report.breaches.empty(), c.breach) << report.text();
    }
}

} // namespace

// At an edge clearance of 0 a track's copper may reach the edge but not pass it: a track is
// judged whole, not at points along it, so that one cutting a concave corner of the outline
// or clipping it between two points is a breach.
TEST(RouteChecker, TheEdgeJudgedAlongTheWholeTrack) {
    const double h = 0.074 / std::sqrt(2.0), s = 0.024 / std::sqrt(2.0); // off the corner (5, 10), along
    const struct {
        const char* what;
        double ax, ay, bx, by;
        bool breach;
    } cases[] = {
        {"across the notch, both ends on the board", 3, 9, 6.5, 12.5, true},
        {"round the notch's corner", 3, 9, 5.1, 9.9, false},
        {"a short piece whose copper clips the corner between its ends", 5 + h - s, 10 - h - s, 5 + h + s, 10 - h + s,
         true},
        {"its copper touching the tongue's side", 5.075, 11, 5.075, 19, false},
        {"its copper over the tongue's side", 5.05, 11, 5.05, 19, true},
        {"off the board at both ends", -1, 12, 4, 12, true},
    };
    AIPcbRules::Rules rules;
    rules.fab.edgeMm = 0;
    const AIPcbMetrics::Board board = BvTest::notchedBoard();
    const AIBoardDefinition::Definition definition = AIPcbMetrics::withBoardEdge({}, board);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AIPcbRouter::Result result;
        result.traces.push_back(track("A", 0, 0.15, {c.ax, c.ay}, {c.bx, c.by}));
        const routecheck::Report report = routecheck::check(board, definition, rules, result);
        EXPECT_EQ(!report.breaches.empty(), c.breach) << report.text();
    }
}

// A rule area over (4, 4)-(6, 6) on the top barring what the case says; one piece of new copper:
// a 0.2 mm track, a 0.6 mm via or a zone's island, of any net. Cases marked turned run with the
// area turned about its centre by every fifth degree up to 85, its corners off the check's grid:
// the fill cut round it meets it only in the grid's rounding.
TEST(RouteChecker, RuleAreasBarTheirCopper) {
    enum Piece { Track, Via, Island, Pour };
    const struct {
        const char* what;
        bool tracks, vias, pours;
        Piece piece;
        int layer;
        double ax, ay, bx, by; // track ends, the via at a, the island's box
        bool breach;
        bool turned = false;
    } cases[] = {
        {"a track across an area that bars tracks", true, false, false, Track, 0, 3, 5, 7, 5, true},
        {"the same track on the other layer", true, false, false, Track, AIPcbRules::kBCu, 3, 5, 7, 5, false},
        {"a track whose copper reaches over the side", true, false, false, Track, 0, 3, 6.05, 7, 6.05, true},
        {"a track whose copper stops short of it", true, false, false, Track, 0, 3, 6.15, 7, 6.15, false},
        {"a track across an area that bars vias alone", false, true, false, Track, 0, 3, 5, 7, 5, false},
        {"a via in an area that bars vias", false, true, false, Via, 0, 5, 5, 0, 0, true},
        {"a via in an area of the top that bars tracks", true, false, false, Via, 0, 5, 5, 0, 0, true},
        {"a via whose copper reaches over the side", false, true, false, Via, 0, 6.2, 5, 0, 0, true},
        {"a via clear of it", false, true, false, Via, 0, 6.4, 5, 0, 0, false},
        {"a via in an area that bars pours alone", false, false, true, Via, 0, 5, 5, 0, 0, false},
        {"a new island over an area that bars pours", false, false, true, Island, 0, 5.5, 0, 9, 9, true},
        {"a new island beside it", false, false, true, Island, 0, 6.5, 0, 9, 9, false},
        {"a new island 0.01 mm into it", false, false, true, Island, 0, 5.99, 0, 9, 9, true},
        {"a new island 0.01 mm into its corner: 1e-4 mm2, as much as a rounding sliver", false, false, true, Island, 0,
         5.99, 5.99, 9, 9, true},
        {"a new island over an area that bars tracks alone", true, false, false, Island, 0, 5.5, 0, 9, 9, false},
        // A new zone the check fills itself, round the area, with a neck past a track of B.
        {"a new zone over an area that bars pours, filled round it", false, false, true, Pour, 0, 1, 1, 9, 9, false,
         true},
        {"the same beside a track that leaves a neck at the area", false, false, true, Pour, 0, 6.35, 3, 6.35, 7, false,
         true},
        {"a new island over the area", false, false, true, Island, 0, 5.5, 0, 9, 9, true, true},
        // ax: how far into the area past its rightmost corner or side.
        {"a new island 0.01 mm into it past its rightmost point", false, false, true, Island, 0, 0.01, 0, 9, 9, true,
         true},
    };
    AIPcbRules::Rules rules = layersOf({0, AIPcbRules::kBCu});
    for (const auto& row : cases)
        for (int turn = 0; turn < (row.turned ? 90 : 1); turn += 5) {
            SCOPED_TRACE(std::string(row.what) + ", turned " + std::to_string(turn));
            auto c = row;
            AIPcbMetrics::Board board;
            board.copperLayers = 2;
            board.hasOutline = true;
            board.outlineMaxX = board.outlineMaxY = 10;
            AIPcbMetrics::Board::Keepout area;
            const double co = std::cos(AIGeom::radians(turn)), si = std::sin(AIGeom::radians(turn));
            double right = 0;
            for (const auto& [u, v] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) {
                area.ring.push_back({5 + u * co - v * si, 5 + u * si + v * co});
                right = std::max(right, area.ring.back().first);
            }
            if (c.piece == Island && c.ax < 1) c.ax = right - c.ax;
            area.barsCopper = c.tracks;
            area.barsVias = c.vias;
            area.barsPours = c.pours;
            board.keepouts.push_back(area);
            AIPcbRouter::Result result;
            routecheck::Settings settings;
            if (c.piece == Track) {
                result.traces.push_back(track("A", c.layer, 0.2, {c.ax, c.ay}, {c.bx, c.by}));
            } else if (c.piece == Via) {
                AIPcbMetrics::Board::Via v = BvTest::via(c.ax, c.ay, "A");
                v.viaText = "route";
                v.id = -1;
                result.vias.push_back(v);
            } else {
                AIPcbMetrics::Zone z;
                z.id = -1;
                z.net = "A";
                z.layer = c.layer;
                z.outline = {{c.ax, c.ay}, {c.bx, c.ay}, {c.bx, c.by}, {c.ax, c.by}};
                if (c.piece == Island) z.islands.push_back({z.outline, {}});
                if (c.piece == Pour && c.ax == c.bx) {
                    z.outline = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
                    board.traces.push_back(track("B", c.layer, 0.2, {c.ax, c.ay}, {c.bx, c.by}));
                }
                board.zones.push_back(z);
                settings.pours = true;
            }
            const routecheck::Report report = routecheck::check(board, {}, rules, result, settings);
            EXPECT_EQ(!report.breaches.empty(), c.breach) << report.text();
        }
}

// Random rule areas that bar pours (3 to 9 corners off the check's grid, either winding, each
// read from 8 starting corners, the zone's outline either way round), with tracks of B by them
// that leave necks: the check's own fill of a zone over the board, cut round the area, meets
// it only in the grid's rounding. An island 0.01 mm square 0.01 mm inside the area's first
// corner is a breach beside each.
TEST(RouteChecker, FillCutRoundRandomAreasIsNoBreach) {
    BvTest::Rng rng(29);
    const AIPcbRules::Rules rules = layersOf({0, AIPcbRules::kBCu});
    routecheck::Settings settings;
    settings.pours = true;
    const auto fills = [](const routecheck::Report& report) {
        return std::any_of(report.breaches.begin(), report.breaches.end(),
                           [](const std::string& b) { return b.find(" fills ") != std::string::npos; });
    };
    for (int trial = 0; trial < 100; ++trial) {
        const int corners = 3 + rng.below(7);
        const double cx = rng.uniform(6, 14), cy = rng.uniform(6, 14);
        AIPcbMetrics::Ring ring;
        for (int i = 0; i < corners; ++i) {
            const double a = AIGeom::radians(360 * (i + rng.uniform(0, 0.3)) / corners), r = rng.uniform(1, 4);
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        if (rng.chance(0.5)) std::reverse(ring.begin(), ring.end());
        std::vector<AIPcbMetrics::Board::Trace> tracks;
        for (int k = rng.below(4); k > 0; --k) {
            const double x = cx + rng.uniform(-5, 5), y = cy + rng.uniform(-5, 5);
            tracks.push_back(track("B", 0, 0.2, {x, y}, {x + rng.uniform(-3, 3), y + rng.uniform(-3, 3)}));
        }
        for (int order = 0; order < 8; ++order) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", order " + std::to_string(order));
            AIPcbMetrics::Board board;
            board.copperLayers = 2;
            board.hasOutline = true;
            board.outlineMaxX = board.outlineMaxY = 20;
            AIPcbMetrics::Board::Keepout area;
            area.ring = ring;
            std::rotate(area.ring.begin(), area.ring.begin() + order % corners, area.ring.end());
            area.barsPours = true;
            board.keepouts.push_back(area);
            board.traces = tracks;
            AIPcbMetrics::Zone zone;
            zone.id = -1;
            zone.net = "A";
            zone.layer = 0;
            zone.outline = {{0.5, 0.5}, {19.5, 0.5}, {19.5, 19.5}, {0.5, 19.5}};
            if (order % 2 != 0) std::reverse(zone.outline.begin(), zone.outline.end());
            board.zones.push_back(zone);
            const routecheck::Report filled = routecheck::check(board, {}, rules, AIPcbRouter::Result{}, settings);
            EXPECT_FALSE(fills(filled)) << filled.text();

            const auto [vx, vy] = area.ring.front();
            const double d = std::hypot(vx - cx, vy - cy);
            const double ix = vx - (vx - cx) / d * 0.01, iy = vy - (vy - cy) / d * 0.01;
            zone.outline = {
                {ix - 0.005, iy - 0.005}, {ix + 0.005, iy - 0.005}, {ix + 0.005, iy + 0.005}, {ix - 0.005, iy + 0.005}};
            zone.islands = {{zone.outline, {}}};
            board.zones = {zone};
            EXPECT_TRUE(fills(routecheck::check(board, {}, rules, AIPcbRouter::Result{}, settings)));
        }
    }
}
