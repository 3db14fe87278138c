// Connector seat test, passive test and the box-to-segment distance.

#include <cmath>
#include <set>
#include <string>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/place_measure.h"
#include "place/place_measure_detail.h"

namespace AIPlaceMeasure {

// Judges how a connector sits by its box's distance to the board edges and the angle of its mating
// face, and picks out passives by pad count and role. The seat test asks for the distance once per
// edge, and the distance function uses the orientation helpers to find crossings before it
// measures gaps. Orientations within 1e-9 of zero count as on the line, so a mere touch is left to
// the gap measurement.
int detail::sign(double v) { return v > 1e-9 ? 1 : (v < -1e-9 ? -1 : 0); }

bool detail::opposite(int a, int b) { return a != 0 && b != 0 && a != b; }

double detail::turn(double px, double py, double qx, double qy, double cx, double cy) {
    return (qx - px) * (cy - py) - (qy - py) * (cx - px);
}

double boxSegment(double minX, double minY, double maxX, double maxY, double ax, double ay, double bx, double by) {
    const auto inBox = [&](double x, double y) { return x >= minX && x <= maxX && y >= minY && y <= maxY; };
    // The box includes its border. A segment lying wholly inside crosses no side, so only this
    // test yields 0 for it.
    if (inBox(ax, ay) || inBox(bx, by)) return 0;
    const double cx[4] = {minX, maxX, maxX, minX}, cy[4] = {minY, minY, maxY, maxY};
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        const int s1 = detail::sign(detail::turn(ax, ay, bx, by, cx[i], cy[i]));
        const int s2 = detail::sign(detail::turn(ax, ay, bx, by, cx[j], cy[j]));
        const int s3 = detail::sign(detail::turn(cx[i], cy[i], cx[j], cy[j], ax, ay));
        const int s4 = detail::sign(detail::turn(cx[i], cy[i], cx[j], cy[j], bx, by));
        if (detail::opposite(s1, s2) && detail::opposite(s3, s4)) return 0;
    }
    // With crossings ruled out, the nearest points of two segments include an end of one of them,
    // so corners to the segment and both ends to each side are enough.
    double best = 1e300;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        best = std::fmin(best, AIGeom::pointSegment(cx[i], cy[i], ax, ay, bx, by));
        best = std::fmin(best, AIGeom::pointSegment(ax, ay, cx[i], cy[i], cx[j], cy[j]));
        best = std::fmin(best, AIGeom::pointSegment(bx, by, cx[i], cy[i], cx[j], cy[j]));
    }
    return best;
}

std::string seatProblem(const AIPcbMetrics::Part& part, const std::vector<AIPcbExplain::Edge>& edges, double reachMm) {
    if (edges.empty()) return "the board has no edge to measure against";
    const AIPcbMetrics::Point m = AIPcbPlacer::matingDirection(part);
    const double mx = AIGeom::xOf(m), my = AIGeom::yOf(m), len = std::hypot(mx, my);
    double least = 1e300;
    bool near = false, facing = false;
    for (const AIPcbExplain::Edge& e : edges) {
        const double d = boxSegment(part.minX, part.minY, part.maxX, part.maxY, e.ax, e.ay, e.bx, e.by);
        least = std::fmin(least, d);
        if (!(d <= reachMm)) continue;
        near = true;
        const double a = AIGeom::radians(e.facing);
        // Only an edge within reach can set this, so facing a distant edge does not help. An
        // unknown mating direction has length 0 and passes; otherwise the cosine must exceed 0.9,
        // which allows about 26 degrees off the edge's facing.
        if (len < 1e-9 || (mx * std::cos(a) + my * std::sin(a)) / len > 0.9) facing = true;
    }
    if (near && facing) return "";
    if (near) return "at the edge, its mating face not out";
    return AIText::fixed(least, 1) + " mm from the edge";
}

bool isPassive(const AIPcbMetrics::Part& part) {
    static const std::set<std::string> kWords{"resistor", "capacitor", "inductor", "diode", "led", "fuse"};
    if (part.graphic || part.pads.size() != 2) return false;
    return kWords.count(AIPcbExplain::role(part)) > 0;
}

} // namespace AIPlaceMeasure
