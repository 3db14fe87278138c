#pragma once
// Routing quality in plain numbers: track angles, bends and jogs, dangling track ends,
// vias by purpose, detour of complete nets against the shortest 45-degree tree over their
// pads, coupling and skew of differential pairs, zone islands, crumbs and thin necks, and
// the ratsnest left. Millimetres and degrees.

#include <map>
#include <string>
#include <vector>

#include "board/pcb_metrics.h"

namespace AIPcbQuality {

struct PairSpec {
    std::string p;       // positive net
    std::string n;       // negative net
    double widthMm = 0;  // 0 when not given
    double gapMm = 0;    // 0 when not given
};

struct Options {
    std::vector<PairSpec> pairs;
    double jogMm = 0.5;     // a shorter segment between two opposite bends is a jog
    double thinMm = 0.5;    // an island of a smaller mean width is thin
    double crumbMm2 = 2.0;  // an island of a smaller area is a crumb
    int detourMaxPads = 64; // nets with more distinct pad positions are not measured for detour
};

struct NetStat {
    std::string net;
    int pads = 0; // distinct pad positions
    double routed = 0;
    double tree = 0;
    double ratio = 0;
    int vias = 0;
};

struct PairStat {
    std::string p;
    std::string n;
    bool routed = false;
    double pLength = 0;
    double nLength = 0;
    double coupled = 0; // length of the P half beside the N half
    double coupledFraction = 0;
    double skew = 0;
    double couplingMm = 0; // the distance that counts as beside
};

struct ZoneStat {
    std::string net;
    int layer = 0;
    int islands = 0;
    int crumbs = 0;
    int thin = 0;
    double area = 0;
    double thinArea = 0;
    double outlineLength = 0;
    double outlineOnAxes = 0;
};

struct Report {
    int tracks = 0; // tracks with at least two distinct points
    int segments = 0;
    double length = 0;
    double orthoLength = 0;    // on 0/90
    double diagonalLength = 0; // on 45
    double otherLength = 0;

    int bends45 = 0;
    int rightAngles = 0;
    int acute = 0;
    int jogs = 0;
    int dangling = 0;
    std::vector<std::string> danglingAt; // at most 8
    std::vector<std::string> acuteAt;    // at most 8

    int vias = 0;
    std::map<std::string, int> viaKinds; // purpose ("board" when none) to count

    int detourNets = 0;
    double detourMedian = 0;
    double detourP90 = 0;
    double detourWorst = 0;
    std::vector<NetStat> worstNets; // at most 10, worst first
    double viasPerNet = 0;

    int pairs = 0;
    int pairsRouted = 0;
    int pairsCoupled = 0;
    double coupledFraction = 0;
    double worstSkew = 0;
    std::vector<PairStat> pairStats; // one per pair asked, in that order

    bool fillsComputed = false;
    int zones = 0;
    int islands = 0;
    int crumbs = 0;
    int thin = 0;
    int multiPiece = 0;
    double pouredArea = 0;
    double thinArea = 0;
    double outlineLength = 0;
    double outlineOnAxes = 0;
    std::vector<ZoneStat> zoneStats; // board zone order

    int unroutedLinks = 0;
    double unroutedLength = 0;

    // Share of length on 0, 45 or 90 degrees; 1 without length.
    double orthoFraction() const;
    double anyAngleFraction() const;
    double jogsPer100Mm() const;
    double thinAreaFraction() const;
    // Share of zone outline length on 0/45/90; 1 without outlines.
    double outlineOrthoFraction() const;
};

Report measure(const AIPcbMetrics::Board& board, const Options& options);
// The report in up to seven headed lines.
std::string describe(const Report& report);

} // namespace AIPcbQuality
