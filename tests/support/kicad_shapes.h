#pragma once
// KiCad board items that are few bytes and much drawing, for the reader's tests and
// benchmark: arcs of huge sweep, board edges of many pieces and of many closed shapes, and a
// custom pad of many nested rings. Each is a run of top-level items, to be put inside a
// "kicad_pcb" list.

#include <string>
#include <utility>
#include <vector>

namespace BvTest {

struct ShapeItems {
    std::string name;
    std::string items;
};

// Old-form arcs (centre, first point, sweep in degrees) swept far past a full turn, one case
// each way the reader meets them: on the board edge, in a footprint's courtyard and as a
// custom pad's primitive.
std::vector<ShapeItems> hugeSweepArcs();
// A closed 0.1 mm staircase of `pieces` Edge.Cuts lines round a square, drawn in a scrambled
// order with every third line reversed; the square is pieces / 40 mm on a side.
std::string scrambledEdge(int pieces);
// An open staircase of `pieces` Edge.Cuts lines 0.01 mm long, in drawing order.
std::string openStaircase(int pieces);
// `count` Edge.Cuts circles about (100, 100), radii `first`, `first` + 1, ... mm.
std::string concentricCircles(int count, int first = 1);
// `count` Edge.Cuts circles about (500, 500), radii 200.05, 200.1, ... mm: the largest the
// edge, each of the rest inside the next.
std::string nestedEdgeCircles(int count);
// A 1,000 mm square of Edge.Cuts and inside it `count` bars 2 mm wide, half across and half
// up, each crossing every bar the other way: cut-outs that overlap one another.
std::string crossingEdgeBars(int count);
// One footprint holding a custom pad whose primitives are `count` rings about its centre,
// radii 0.1, 0.2, ... mm and 0.05 mm wide, each apart from the next.
std::string nestedRingPad(int count);
// One footprint holding a custom pad of `count` identical filled 1 mm squares.
std::string stackedSquaresPad(int count);
// One footprint holding a custom pad of `count` rings about its centre, radii 0.1, 0.2, ...
// mm and 0.15 mm wide, each overlapping the next.
std::string overlappingRingsPad(int count);
// One footprint holding a custom pad of `count` lines 10 mm long and 0.01 mm wide through
// its centre, turned evenly over half a turn.
std::string crossingLinesPad(int count);
// One footprint holding a custom pad of `count` lines of no length at its centre, 10,000 mm
// wide: discs as wide as a board can hold.
std::string zeroLinesPad(int count);
// One footprint holding a custom pad of `count` circles about its centre, radii 1 mm and up by
// 1 um, stroked 10,000 mm wide.
std::string wideCirclesPad(int count);
// One footprint holding a custom pad of one outline polygon of `count` points zigzagging
// 9,999 mm up and down, 0.5 mm apart, stroked 9,990 mm wide.
std::string wideZigzagPad(int count);
// One footprint holding a custom pad of one filled polygon of `count` points over `length`
// mm from x = 0, zigzagging between y = -`high` and `high`; for an even count its closing side
// runs from corner to corner and crosses every tooth. Stroked `width` wide.
std::string crossedZigzagPad(int count, double high, double length, double width);
// One footprint holding a custom pad of `count` lines 10 mm long from its centre, turned
// evenly over a turn, 9,999 mm wide.
std::string wideLinesPad(int count);
// One footprint holding a custom pad of `count` rings of radius 5,000 mm stroked 9,990 mm
// wide, their centres 1 um apart.
std::string wideRingsPad(int count);
// One footprint holding a custom pad of `count` concentric square frames 0.002 mm wide,
// half sides 0.01, 0.02, ... mm.
std::string nestedFramesPad(int count);
// One footprint holding a custom pad of `count` concentric filled squares, half sides 0.01,
// 0.02, ... mm.
std::string nestedSquaresPad(int count);
// The corners of a comb of `teeth` teeth `width` wide at `pitch`, from x = 0 up to y = `tall`,
// over a spine from y = -`pitch` to 0.
std::vector<std::pair<double, double>> combCorners(int teeth, double pitch, double width, double tall);
// One footprint holding a custom pad of two filled combs of no pen, each of `teeth` teeth
// 0.025 mm wide at a 0.05 mm pitch, one with its teeth up and one with its teeth to the right,
// crossing in 4 teeth^2 places and leaving about teeth^2 openings between them.
std::string crossingCombsPad(int teeth);
// One footprint of `count` rounded pads 400 mm square, each with one chamfered corner, all at
// its centre: about a thousand points of corners each.
std::string chamferedPads(int count);
// One footprint of `count` trapezoid pads 2 x 1 mm on a 3 mm grid, each leaning 0.5 mm.
std::string trapezoidPads(int count);
// One footprint of `count` through-hole trapezoid pads 2 x 1 mm on a 3 mm grid, each with a
// pad stack 3 x 2 mm inside and chamfered on the back; and `count` vias among them, each 0.5 mm
// outside and 1.2 mm inside.
std::string stackPads(int count);
// One footprint of one pad whose stack names `count` layers in turn (Inner, In1.Cu .. In30.Cu,
// B.Cu), each a chamfered rectangle of its own size.
std::string longStackPad(int count);
// One footprint of two pads whose stacks name B.Cu `count` times, each list naming nothing of its
// own (the pad's form again): a custom pad of `count` round primitives, and a rectangle of
// `count` lists of its own.
std::string bareStackPads(int count);
// One footprint whose courtyard is `count` square frames about its centre, half sides 0.01,
// 0.02, ... mm, each an opening of the one round it.
std::string nestedCourtyard(int count);
// One footprint of `count` pads 0.5 mm square on a 1 mm grid, each with its own net, and as
// many F.Cu circles beside them that meet none, about one centre, radii 100 mm and up by 1 um.
std::string padsAmongCircles(int count);
// The same pads, all of one net, under as many filled F.Cu circles that cover them all, about
// the grid's middle, radii 200 mm and up by 1 um.
std::string padsUnderFilledCircles(int count);
// An Edge.Cuts polygon shaped as a comb of `teeth` teeth 1,000 mm tall on a 4 mm pitch,
// and 300 Edge.Cuts circles in a row inside its spine, as large as their spacing allows.
std::string combWithCircles(int teeth);
// A closed chain of `count` Edge.Cuts lines through points scattered inside the 0.04 mm
// square at the origin, each point an end of two lines.
std::string crowdedEdgeEnds(int count);
// Edge.Cuts pieces that all end at the origin: 16 three-point arcs of radius 2,000 mm swept a
// turn but 1e-6 rad, 48 lines 50 mm long out from it, and `pairs` pairs of lines 1 mm long
// towards it, the second of each moved 0.001 mm.
std::string edgeEndsAtOnePoint(int pairs);
// `count` old-form Edge.Cuts arcs about the origin swept 400 degrees, radii 1,000 mm and
// up by `step` mm.
std::string widePastTurnArcs(int count, double step = 0.01);
// A ring-shaped Edge.Cuts board about (100, 100) drawn twice: its edge (radius 62.86 mm) as
// four arcs, and again, moved 0.018 mm, as two that meet them at 0 and 180 degrees; its round
// hole (radius 60.85 mm) as a circle, and again, moved alike, as three arcs.
std::string ringBoardDrawnTwice();

// One footprint of a 1,000 mm square pad and `pads` pads 0.01 mm square on a 0.03 mm grid
// about its centre, each of its own net, under `circles` F.Cu circles about the grid's centre,
// radii from half the grid's side plus 0.5 mm and up by 1 um (their points in the grid's box).
std::string hugePadOverCluster(int pads, int circles);
// One footprint whose reference is `tildes` tildes, and `count` bare footprints without one.
std::string unnamedFootprints(int tildes, int count);

// A 40 x 30 mm Edge.Cuts rectangle and inside it two Edge.Cuts polygons of `points` points
// alternating between (10, 10) and (20, 10).
std::string alternatingRingPair(int points);
// The same rectangle and two polygons of `points` points, all at (10, 10) but two.
std::string crowdedRingPair(int points);
// An Edge.Cuts polygon shaped as a comb of `teeth` teeth 100 mm tall over a strip 1 mm wide
// and 1 mm tall, and inside the strip, below the teeth, an Edge.Cuts circle of `points` points.
std::string combOverCutout(int teeth, int points);
// The same comb without the circle, and beside it an Edge.Cuts polygon of 4 `teeth` points,
// a strip 0.25 mm wide from 3 mm left of the comb, its points at heights spread over the
// teeth's: a ray from any of them crosses every tooth.
std::string combBesideRing(int teeth);
// 17 Edge.Cuts polygons zigzagging over one box of +-9,999 mm, the r-th (from 0) of
// `points` + r points, each up and down across the box's height from its left side to its
// right, closed along the way back.
std::string zigzagRingsOverOneBox(int points);
// The 40 x 30 mm rectangle and two Edge.Cuts polygons of `points` points, all at (10, 10) but
// two: (30, 10) and (30, 20) second and fourth in the first, (30, 10) and (30, 21) third and
// first from the end in the second.
std::string crowdedRingsApart(int points);
// `rings` Edge.Cuts polygons of `points` points zigzagging over one box of +-9,999 mm as in
// zigzagRingsOverOneBox, each alike but for one vertex moved 1 mm (the r-th ring's vertex
// points / 3 + r + 1).
std::string zigzagRingsOneMoved(int rings, int points);
// A ring of `sides` Edge.Cuts lines 0.1 mm long about (500, 500), a line of no length on each
// corner.
std::string pointsOnCorners(int sides);
// `count` Edge.Cuts lines from far apart to ends within 0.0009 mm of (0, 0), and `count` lines of
// no length beside them, 0.021 to 0.039 mm off along x, each meeting no end.
std::string pointsBesideEnds(int count);
// A board edge of two polygons: a regular polygon of `points` points 0.1 mm apart, and the same
// drawn again revised, the 120 degrees about its first point cut off by their chord.
std::string polygonDrawnAgainCut(int points);
// An Edge.Cuts polygon of `teeth` teeth 10 mm tall and 0.1 mm apart over a strip 1 mm tall,
// and `lines` Edge.Cuts lines across all its teeth.
std::string linesAcrossZigzag(int teeth, int lines);
// The comb of combOverCutout, and `lines` Edge.Cuts lines across all its teeth.
std::string linesThroughComb(int teeth, int lines);
// `lines` Edge.Cuts lines, their ends 0.03 mm apart along y = 0 and along the top, each through
// the middle of the span, so that each closes a ring of no area with every other; between the
// ends short lines down and up to free ends, joining them into one place at the foot and one
// at the top; and a zigzag of `zigzag` lines 1 mm across from foot to top through the middle,
// the longest way between them.
std::string crossedRunsBesideZigzag(int lines, int zigzag);
// One Edge.Cuts polygon of `points` points zigzagging over one box of +-9,999 mm as in
// zigzagRingsOverOneBox, and `lines` Edge.Cuts lines across it from side to side.
std::string linesAcrossWideZigzag(int points, int lines);
// The same zigzag as Edge.Cuts lines, one a side, drawn again 4 times with each side split
// in two, at a sixth, a third, a half and two thirds of its length.
std::string splitZigzagDrawnAgain(int points);
// An Edge.Cuts polygon 100 mm wide and 15.4 mm tall whose bottom side zigzags through `points`
// points, by turns near 0.6 and 0.9 mm high, each at a height of its own, and apart a narrow
// wedge of three Edge.Cuts lines whose long sides lie within the join tolerance of each other.
std::string zigzagBandBesideWedge(int points);

// A net-tie footprint of 16 custom pads in a row 2 mm apart, their nets by turns, each a
// primitive polygon of `padPoints` points round its centre, and beside the row (their boxes
// apart) an F.Cu outline of `strokePoints` points zigzagging along it.
std::string tieBesideStroke(int padPoints, int strokePoints);
// The same 16 custom pads, and `lines` F.Cu lines 1 mm long 0.01 mm apart, 20 mm from the row.
std::string tieBesideLines(int padPoints, int lines);
// A net-tie footprint of 16 round pads in a row 2 mm apart, their nets by turns, under one
// filled F.Cu polygon of `points` points zigzagging along the row between y = -1 and 1 mm; its
// closing side crosses every tooth.
std::string tieUnderZigzag(int points);
// One footprint holding a custom pad of one polygon of `points` points (odd) on a circle of
// 50 mm, each the next but one half a turn on, so that each side crosses nearly every other:
// stroked 1 mm wide, filled or as an outline.
std::string starPad(int points, bool filled);

} // namespace BvTest
