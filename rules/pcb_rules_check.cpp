// Rule checks of a board: fab limits, self-contradictions, pin gaps, and the IPC measures
// of the routed copper.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "board/text.h"
#include "rules/pcb_ipc.h"
#include "rules/pcb_rules.h"
#include "rules/pcb_rules_detail.h"

namespace AIPcbRules {

namespace {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

// Slack for comparing class values with limits, so a 0.127 that lost its last digit in arithmetic
// still meets a 0.127 minimum.
constexpr double kTol = 1e-9;

Finding finding(Severity level, std::string subject, std::string text, std::string fix, std::string code) {
    Finding f;
    f.level = level;
    f.subject = std::move(subject);
    f.text = std::move(text);
    f.fix = std::move(fix);
    f.code = std::move(code);
    return f;
}

AIGeom::Bounds padBoxOf(const Part& part, const Pad& pad) {
    AIGeom::Bounds b;
    AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
    return b;
}

// Each axis gap is clamped to 0 before they are combined, so overlapping boxes give 0, boxes side
// by side give the plain gap and diagonal neighbours give the corner distance.
double boxGap(const AIGeom::Bounds& a, const AIGeom::Bounds& b) {
    const double dx = std::max({b.minX - a.maxX, a.minX - b.maxX, 0.0});
    const double dy = std::max({b.minY - a.maxY, a.minY - b.maxY, 0.0});
    return std::hypot(dx, dy);
}

// Two surface pads can meet when they lie on the same side, whichever side that is. A through-hole
// pad has copper on both sides and so can meet either kind.
bool shareCopper(const Pad& a, const Pad& b) { return a.throughHole || b.throughHole || a.otherSide == b.otherSide; }

// Lists at most `keep` names and counts the rest: twelve names with keep 10 end in " +2 more".
std::string joinCut(const std::vector<std::string>& names, size_t keep, const std::string& sep) {
    std::string s;
    for (size_t i = 0; i < names.size() && i < keep; ++i) s += (i ? sep : "") + names[i];
    if (names.size() > keep) s += " +" + std::to_string(names.size() - keep) + " more";
    return s;
}

// Tests each class twice over: against a fixed floor that applies to one- and two-layer boards,
// then against the limits of the chosen fab. One value can break both. A 0.09 mm track on a
// two-layer board with the standard fab is under 0.10 and under 0.127, and gives two findings.
void checkClasses(const Rules& rules, int n, std::vector<Finding>& out) {
    if (n == 1 || n == 2) {
        for (const NetClass& c : rules.classes) {
            if (c.trackMm + kTol < 0.1 || c.clearanceMm + kTol < 0.1)
                out.push_back(finding(Severity::Blocker, "class:" + c.name,
                                      "class " + c.name + " asks for " + AIText::fixedStream(c.trackMm, 3) +
                                          " mm track / " + AIText::fixedStream(c.clearanceMm, 3) +
                                          " mm clearance on a " + std::to_string(n) +
                                          "-layer board; prototype services make one- and two-layer boards down to "
                                          "0.10 / 0.10 mm (0.09 needs four layers or more)",
                                      "raise " + c.name + " to at least 0.10 mm track and clearance",
                                      "rules: below the two-layer floor"));
        }
    }
    const Fab& f = rules.fab;
    for (const NetClass& c : rules.classes) {
        const std::string subject = "class:" + c.name;
        if (c.trackMm + kTol < f.trackMm)
            out.push_back(finding(Severity::Blocker, subject,
                                  "class " + c.name + " asks for " + AIText::fixedStream(c.trackMm, 3) +
                                      " mm tracks; the " + f.name + " fab makes nothing under " +
                                      AIText::fixedStream(f.trackMm, 3) + " mm",
                                  "raise " + c.name + "'s track to " + AIText::fixedStream(f.trackMm, 3) + " mm",
                                  "rules: track below fab minimum"));
        if (c.clearanceMm + kTol < f.spaceMm)
            out.push_back(finding(Severity::Blocker, subject,
                                  "class " + c.name + " asks for " + AIText::fixedStream(c.clearanceMm, 3) +
                                      " mm clearance; the " + f.name + " fab needs at least " +
                                      AIText::fixedStream(f.spaceMm, 3) + " mm",
                                  "raise " + c.name + "'s clearance to " + AIText::fixedStream(f.spaceMm, 3) + " mm",
                                  "rules: space below fab minimum"));
        if (c.drillMm + kTol < f.drillMm)
            out.push_back(finding(Severity::Blocker, subject,
                                  "class " + c.name + " drills its vias at " + AIText::fixedStream(c.drillMm, 3) +
                                      " mm; the smallest drill the " + f.name + " fab offers is " +
                                      AIText::fixedStream(f.drillMm, 3) + " mm",
                                  "raise " + c.name + "'s via drill to " + AIText::fixedStream(f.drillMm, 3) + " mm",
                                  "rules: drill below fab minimum"));
        // Copper left on each side of the drill: a 0.6 mm via drilled at 0.3 leaves 0.15 mm, above
        // the standard fab's 0.13. A drill wider than the via makes this negative, which is
        // reported as well.
        const double ring = (c.viaMm - c.drillMm) * 0.5;
        // The suggested diameter starts from the larger of the class drill and the fab's smallest,
        // so it still holds after a drill that is too small has been raised. A 0.2 mm drill under
        // the standard fab leads to 0.3 + 0.26 = 0.56 mm.
        if (ring + kTol < f.annularMm)
            out.push_back(finding(Severity::Blocker, subject,
                                  "class " + c.name + "'s via leaves a " + AIText::fixedStream(ring, 3) +
                                      " mm ring of copper round its drill; the " + f.name + " fab needs " +
                                      AIText::fixedStream(f.annularMm, 3) + " mm",
                                  "make " + c.name + "'s via at least " +
                                      AIText::fixedStream(std::max(c.drillMm, f.drillMm) + 2.0 * f.annularMm, 3) +
                                      " mm across",
                                  "rules: annular ring below fab minimum"));
    }
}

// Rules::classFor quietly gives a net with an unknown class the first class, so a misspelt class
// name shows up here and not in the lookups. Each such net gets its own finding.
void checkAssignments(const Rules& rules, std::vector<Finding>& out) {
    const std::string fallback = rules.classes.empty() ? std::string("Default") : rules.classes.front().name;
    for (const auto& [net, cls] : rules.assignments) {
        bool exists = false;
        for (const NetClass& c : rules.classes)
            if (c.name == cls) exists = true;
        if (exists) continue;
        out.push_back(finding(
            Severity::Blocker, "net:" + net, net + " is assigned to class " + cls + ", which does not exist",
            "add class " + cls + " with set_class, or assign " + net + " to " + fallback, "rules: unknown class"));
    }
}

// Judges the layer list by itself first, for ids and for a layer to route on, and then the planes
// against the board's nets.
void checkStack(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    std::set<int> seen;
    for (const Layer& l : rules.layers) {
        const bool valid = l.id >= 0 && l.id <= 31;
        // The range test comes before the duplicate test, and a rejected id is not added to
        // `seen`. The layer stays in rules.layers, so the plane loop further down still examines
        // it.
        if (!valid || seen.count(l.id)) {
            out.push_back(finding(Severity::Blocker, "layer:" + std::to_string(l.id),
                                  layerName(l.id) + " is listed twice or is not copper", "", "rules: stack"));
            continue;
        }
        seen.insert(l.id);
    }
    // An empty layer list is not reported here: it says nothing about planes, and the message
    // would be wrong for it.
    if (!rules.layers.empty() && rules.routingLayers().empty())
        out.push_back(finding(Severity::Blocker, "stack",
                              "every layer is a plane, so there is nothing to route a signal on",
                              "make F.Cu a signal layer", "rules: no signal layer"));

    // When the board lists no nets the set stays empty and the membership test below is skipped;
    // otherwise each plane net would be reported as missing.
    std::set<std::string> boardNets;
    for (const Board::Net& n : board.nets) boardNets.insert(n.name);
    bool groundPlane = false;
    for (const Layer& l : rules.layers) {
        if (l.role != 1) continue;
        const std::string name = layerName(l.id);
        if (l.nets.empty()) {
            out.push_back(finding(Severity::Warning, "layer:" + name,
                                  name + " is a plane with no net: copper connected to nothing, which is an antenna",
                                  "give " + name + " a net, or make it a signal layer", "rules: plane without a net"));
            continue;
        }
        for (const std::string& net : l.nets) {
            // One ground net on one plane is enough to settle the question for the whole stack,
            // also where that plane is split between several nets. The board decides what counts
            // as ground.
            if (board.netKind(net) == "ground") groundPlane = true;
            if (!boardNets.empty() && !boardNets.count(net))
                out.push_back(finding(Severity::Warning, "layer:" + name,
                                      name + " is a plane of " + net + ", which is not a net on this board",
                                      "name one of the board's nets", "rules: plane net missing"));
        }
    }
    if (rules.layers.size() >= 4 && !groundPlane)
        out.push_back(finding(Severity::Warning, "stack",
                              "a " + std::to_string(rules.layers.size()) +
                                  "-layer board with no ground plane: every signal's return current finds its own way "
                                  "home",
                              "make In1.Cu a plane of the ground net", "stack: no ground plane"));
}

// What one class comes to within one part: the smallest gap seen, the clearance asked for and the
// pins that cannot be left. The gap starts huge so the first pair replaces it.
struct Worst {
    double gap = 1e30;
    double clearance = 0;
    std::set<std::string> pins;
};

// Finds parts whose pads stand so close that a track leaving a pin straight would break its class
// clearance. Pads are compared pair by pair within a part and gathered by class, so a part gives
// one finding per class instead of one per pair. Parts with fewer than eight pads are passed over.
void checkPinGaps(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    std::map<std::string, Worst> worst;
    for (const Part& part : board.parts) {
        if (part.pads.size() < 8) continue;
        // Emptied for each part, or the pins and gaps of the previous part would be reported under
        // this one.
        worst.clear();
        std::vector<AIGeom::Bounds> boxes;
        boxes.reserve(part.pads.size());
        // The boxes are worked out once because the pair loop reads them again and again: 100 pads
        // make 4950 pairs.
        for (const Pad& p : part.pads) boxes.push_back(AIGeom::padExtent(part, p));
        for (size_t i = 0; i < part.pads.size(); ++i) {
            const Pad& pi = part.pads[i];
            for (size_t j = i + 1; j < part.pads.size(); ++j) {
                const Pad& pj = part.pads[j];
                // Copper of one net needs no clearance from itself. Two pads without a net also
                // compare equal here and are passed over.
                if (pi.net == pj.net) continue;
                // Pads with the same non-empty name are treated as one pin, even if their nets
                // differ.
                if (!pi.name.empty() && pi.name == pj.name) continue;
                if (!shareCopper(pi, pj)) continue;
                if (boxGap(boxes[i], boxes[j]) > 1.0) continue; // boxes are never farther apart than the copper
                // Between the copper itself: the boxes of a part turned 45° overlap where its pads do not.
                const double gap = std::max(0.0, AIPcbMetrics::padClearance(board, part, pi, part, pj));
                const NetClass& ci = rules.classFor(pi.net);
                const NetClass& cj = rules.classFor(pj.net);
                // Between two nets the wider clearance governs, and its class is the one to name,
                // since lowering the narrower one would change nothing.
                const NetClass& c = ci.clearanceMm >= cj.clearanceMm ? ci : cj;
                const double clr = c.clearanceMm;
                const double si = std::min(pi.width, pi.height);
                const double sj = std::min(pj.width, pj.height);
                // A track centred on its pad leaves half of the spare pad width free on each side,
                // so it stands that much farther from the neighbour than the pad does. A 0.30 mm
                // pad, 0.20 mm track and 0.18 mm gap give 0.05 + 0.18 = 0.23 mm, enough for a
                // clearance of 0.2. A track wider than the pad counts as pad width, which leaves
                // just the gap.
                const double reachI = (si - std::min(si, ci.trackMm)) * 0.5 + gap + 1e-6;
                const double reachJ = (sj - std::min(sj, cj.trackMm)) * 0.5 + gap + 1e-6;
                // The two sides are judged separately: a wide pad may have room for its track
                // while its narrow neighbour has none, and then just the neighbour's pin is
                // listed.
                if (!(reachI < clr || reachJ < clr)) continue;
                Worst& w = worst[c.name];
                w.gap = std::min(w.gap, gap);
                w.clearance = clr;
                if (clr > reachI) w.pins.insert(pi.name);
                if (clr > reachJ) w.pins.insert(pj.name);
            }
        }
        for (const auto& [cls, w] : worst) {
            const std::vector<std::string> pins(w.pins.begin(), w.pins.end());
            out.push_back(finding(
                Severity::Warning, "part:" + part.ref,
                part.ref + "'s pads are " + AIText::fixedStream(w.gap, 3) + " mm apart, but class " + cls + " asks " +
                    AIText::fixedStream(w.clearance, 3) + " mm from other nets: no track may leave pin(s) " +
                    joinCut(pins, 10, ", ") +
                    " along its own axis without breaking it — the router will leave them unjoined, whatever the "
                    "placement",
                "give " + cls + " a clearance of " + AIText::fixedStream(w.gap, 3) +
                    " mm or less, or put the nets on " + part.ref + "'s pins in a class of their own",
                "rules: class clearance wider than a part's pin gap"));
        }
    }
}

// Compares the longest fanout stub with the radius of the first class's via, the class that nets
// without an assignment get. A limit of 0 or less turns the check off. With a 0.6 mm via, 0.25 mm
// is reported and 0.3 mm is not.
void checkFanout(const Rules& rules, std::vector<Finding>& out) {
    const double v = rules.classes.empty() ? 0.6 : rules.classes.front().viaMm;
    const double r = v * 0.5;
    if (rules.fanoutMaxMm > 0 && rules.fanoutMaxMm < r)
        out.push_back(finding(Severity::Warning, "vias",
                              "a fanout stub of at most " + AIText::fixedStream(rules.fanoutMaxMm, 2) +
                                  " mm is shorter than a via's own radius (" + AIText::fixedStream(r, 2) +
                                  " mm): no pad can reach a via that does not sit on it",
                              "allow fanout stubs of at least " + AIText::fixedStream(v, 2) + " mm",
                              "rules: fanout too short"));
}

} // namespace

// Runs the rule checks, then the IPC checks, and returns their findings in that order. The layer
// count comes from the board; when the board gives none, the number of layers in the rules stands
// in.
std::vector<Finding> check(const Rules& rules, const Board& board) {
    std::vector<Finding> out;
    const int n = board.copperLayers >= 1 ? board.copperLayers : static_cast<int>(rules.layers.size());
    checkClasses(rules, n, out);
    checkAssignments(rules, out);
    checkStack(rules, board, out);
    checkPinGaps(rules, board, out);
    checkFanout(rules, out);
    detail::ipcChecks(rules, board, out);
    return out;
}

// ---- IPC checks of the routed board ----------------------------------------------

namespace {

// Mask of copper that passes through the whole board, so it shares a layer with whatever else has
// a valid one.
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

// One bit per layer number, so two items share a layer when their masks have a common bit. The
// constant is unsigned because B.Cu is 31 and needs the top bit. A number outside 0 to 31 gives no
// bit and so shares nothing.
uint32_t layerBit(int layer) { return layer >= 0 && layer <= 31 ? (1u << layer) : 0u; }

bool outerLayer(int layer) { return layer == kFCu || layer == kBCu; }

using detail::Cu;


} // namespace

namespace detail {

// Measures between centre lines. For the gap between the copper itself, the caller takes off both
// half widths.
double segSeg(const Cu& p, const Cu& q) { return AIGeom::segmentSegment(p.ax, p.ay, p.bx, p.by, q.ax, q.ay, q.bx, q.by); }

// Least distance between a segment's centre line and a box; 0 when it touches or cuts it.
double segBox(const Cu& s, const Cu& b) {
    // Relies on the box keeping its lower corner in ax, ay and its upper corner in bx, by, as
    // checkVoltages fills them. The test comes first because a segment wholly inside touches no
    // side and would get a positive distance from the sides alone.
    auto inside = [&b](double x, double y) { return b.ax <= x && x <= b.bx && b.ay <= y && y <= b.by; };
    if (inside(s.ax, s.ay) || inside(s.bx, s.by)) return 0;
    double best = 1e30;
    // The four sides as segments, each starting where the one before ended, so that segSeg can
    // measure them.
    const double xs[4][4] = {{b.ax, b.ay, b.bx, b.ay}, {b.bx, b.ay, b.bx, b.by}, {b.bx, b.by, b.ax, b.by},
                             {b.ax, b.by, b.ax, b.ay}};
    for (const auto& e : xs) {
        Cu edge;
        edge.segment = true;
        edge.ax = e[0];
        edge.ay = e[1];
        edge.bx = e[2];
        edge.by = e[3];
        best = std::min(best, segSeg(s, edge));
    }
    return best;
}

} // namespace detail

namespace {

using detail::segBox;
using detail::segSeg;

struct Extent {
    double minX, minY, maxX, maxY;
};

// A segment may run in either direction, so its ends are sorted on each axis. The half width is
// added to bound the copper and not just the centre line; without it, the quick distance reject in
// checkVoltages could drop a wide track.
Extent extentOf(const Cu& c) {
    return {std::min(c.ax, c.bx) - c.halfWidth, std::min(c.ay, c.by) - c.halfWidth,
            std::max(c.ax, c.bx) + c.halfWidth, std::max(c.ay, c.by) + c.halfWidth};
}

double traceLength(const Board::Trace& t) {
    double len = 0;
    for (size_t i = 1; i < t.points.size(); ++i)
        len += std::hypot(t.points[i].first - t.points[i - 1].first, t.points[i].second - t.points[i - 1].second);
    return len;
}

bool inBox(const AIGeom::Bounds& b, double x, double y) { return b.minX <= x && x <= b.maxX && b.minY <= y && y <= b.maxY; }

// Compares the width of each longer track with what its net's stated current needs on that layer,
// and gives one finding per net with the count and the narrowest track. Nets listed in
// rules.carried are passed over.
void checkCurrents(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    for (const auto& [net, req] : rules.requirements) {
        // Written as a negated comparison so that a NaN current is skipped along with zero and
        // negative ones.
        if (!(req.currentA > 0) || rules.carried.count(net)) continue;
        const bool onPlane = rules.planeLayerFor(net) >= 0;
        // Pads of the net over the whole board. This is the divisor when the current is shared out
        // to a single part below.
        int padCount = 0;
        for (const Part& part : board.parts)
            for (const Pad& pad : part.pads)
                if (pad.net == net) ++padCount;
        int narrow = 0;
        double narrowest = 0;
        int narrowestLayer = 0;
        for (const Board::Trace& t : board.traces) {
            // Traces of 1 mm or less, and those without a leg, are not judged.
            if (t.net != net || t.points.size() < 2 || !(traceLength(t) > 1.0)) continue;
            const bool outer = outerLayer(t.layer);
            // Each track is taken to carry the full current of the net, unless it turns out to be
            // a branch from a plane to one small part.
            double current = req.currentA;
            if (padCount >= 2 && onPlane) {
                int hits = 0;
                const Part* hitPart = nullptr;
                for (const Part& part : board.parts) {
                    for (const Pad& pad : part.pads) {
                        if (pad.net != net) continue;
                        const AIGeom::Bounds b = padBoxOf(part, pad);
                        int h = 0;
                        // The two ends are counted separately over all pads of the net. A total of
                        // 1 means that one end sits on a pad and the other ends elsewhere; a track
                        // joining two pads scores 2 and keeps the full current.
                        if (inBox(b, t.points.front().first, t.points.front().second)) ++h;
                        if (inBox(b, t.points.back().first, t.points.back().second)) ++h;
                        if (h > 0) hitPart = &part;
                        hits += h;
                    }
                }
                if (hits == 1 && hitPart && !hitPart->ref.empty()) {
                    const char first = AIText::upperAscii(hitPart->ref[0]);
                    // The first letter of the reference picks the parts that may have a reduced
                    // share. Connectors are excluded explicitly, since their references can begin
                    // with C as well.
                    if ((first == 'C' || first == 'D' || first == 'R') && !AIPcbMetrics::isConnector(*hitPart)) {
                        int own = 0;
                        for (const Pad& pad : hitPart->pads)
                            if (pad.net == net) ++own;
                        // The part's share by its pads on the net, with a floor of 0.05 A. On a 2
                        // A net with 20 pads, a part with one of them counts for 0.1 A; with 100
                        // pads the share of 0.02 A is raised to the floor.
                        current = std::max(current * own / padCount, 0.05);
                    }
                }
            }
            // Inner and outer copper have their own weight and their own answer, so the same net
            // can need different widths on different layers.
            const double need =
                AIPcbIpc::trackWidthForCurrent(current, req.riseC, outer ? rules.stack.outerOz : rules.stack.innerOz,
                                               outer)
                    .value;
            if (!(t.width + 0.001 < need)) continue;
            // The first narrow track is taken as it is, because `narrowest` starts at 0 and no
            // width would be below that.
            if (narrow == 0 || t.width < narrowest) {
                narrowest = t.width;
                narrowestLayer = t.layer;
            }
            ++narrow;
        }
        if (narrow == 0) continue;
        const bool outer = outerLayer(narrowestLayer);
        const AIPcbIpc::Result basis = AIPcbIpc::trackWidthForCurrent(
            req.currentA, req.riseC, outer ? rules.stack.outerOz : rules.stack.innerOz, outer);
        out.push_back(finding(Severity::Blocker, "net:" + net,
                              std::to_string(narrow) + " track(s) of " + net + " are narrower than its " +
                                  AIText::fixedStream(req.currentA, 2) +
                                  " A needs: " + AIText::fixedStream(narrowest, 3) + " mm where " +
                                  AIText::fixedStream(basis.value, 3) + " mm is the least — " + basis.basis,
                              "widen them to " + AIText::fixedStream(basis.value, 3) +
                                  " mm (or route the net again: its class already asks for it)",
                              "ipc: track too narrow for its current"));
    }
}

// The tightest place found between two nets. The initial gap of 1e30 against a need of 0 loses to
// whatever real shortfall comes first.
struct PairRecord {
    double gap = 1e30;
    double need = 0;
    std::string text;
    double x = 0, y = 0;
};

// Works in stages: gives nets their voltages, flattens tracks, vias and pads into one list of
// copper, then compares the items of high-voltage nets with the rest and keeps the worst place for
// each pair of nets.
void checkVoltages(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    std::map<std::string, double> volts;
    for (const Board::Net& n : board.nets)
        if (auto v = detail::statedVoltage(n.name)) volts[n.name] = *v;
    // Runs after the names have been read, so a voltage given in a requirement replaces the one
    // taken from the net's name.
    for (const auto& [net, req] : rules.requirements)
        if (req.hasVoltage) volts[net] = req.voltageV;
    // The absolute value counts, so a -48 V net is high as well. Without such a net the function
    // ends before it builds the copper list.
    std::set<std::string> high;
    for (const auto& [net, v] : volts)
        if (std::fabs(v) > 30) high.insert(net);
    if (high.empty()) return;

    // Two shapes share one type: a segment keeps its centre line and half width, while a via or
    // pad keeps the lower and upper corner of its box in the same four fields. The `segment` flag
    // says how to read them.
    std::vector<Cu> items;
    for (const Board::Trace& t : board.traces) {
        if (t.points.size() < 2) continue;
        for (size_t i = 1; i < t.points.size(); ++i) {
            Cu c;
            c.net = t.net;
            c.layers = layerBit(t.layer);
            c.segment = true;
            c.ax = t.points[i - 1].first;
            c.ay = t.points[i - 1].second;
            c.bx = t.points[i].first;
            c.by = t.points[i].second;
            c.halfWidth = t.width * 0.5;
            items.push_back(std::move(c));
        }
    }
    for (const Board::Via& v : board.vias) {
        Cu c;
        c.net = v.net;
        c.layers = kAllLayers;
        const double r = AIPcbMetrics::viaLargest(v) / 2; // on every layer, its largest copper
        c.ax = v.x - r;
        c.ay = v.y - r;
        c.bx = v.x + r;
        c.by = v.y + r;
        items.push_back(std::move(c));
    }
    for (const Part& part : board.parts) {
        for (const Pad& pad : part.pads) {
            // A pad without a net has no voltage to compare, so it is left out of the list.
            if (pad.net.empty()) continue;
            Cu c;
            c.net = pad.net;
            // A surface pad lies on its part's side unless it is marked as being on the other one,
            // so for a part on the back such a pad is copper on F.Cu.
            const int side = part.layer == kBCu ? kBCu : kFCu;
            const int other = side == kBCu ? kFCu : kBCu;
            c.layers = pad.throughHole ? kAllLayers : layerBit(pad.otherSide ? other : side);
            const AIGeom::Bounds b = AIGeom::padExtent(part, pad);
            c.ax = b.minX;
            c.ay = b.minY;
            c.bx = b.maxX;
            c.by = b.maxY;
            items.push_back(std::move(c));
        }
    }
    // Per item: its extent, a number for its net, its voltage and whether one is stated.
    std::vector<Extent> extents;
    std::vector<int> netIds;
    std::vector<double> itemVolts;
    std::vector<char> itemStated, itemHigh;
    std::map<std::string, int> ids;
    extents.reserve(items.size());
    for (const Cu& c : items) {
        extents.push_back(extentOf(c));
        // emplace leaves an existing entry alone and returns it, so a net keeps the number it got
        // at first sight: 0, then 1, and so on. The inner loop can then compare integers instead
        // of names.
        netIds.push_back(ids.emplace(c.net, static_cast<int>(ids.size())).first->second);
        auto v = volts.find(c.net);
        // A net without a stated voltage is taken as 0 V. The flag is kept so that the finding can
        // say so.
        itemStated.push_back(v != volts.end());
        itemVolts.push_back(v != volts.end() ? v->second : 0.0);
        itemHigh.push_back(high.count(c.net) > 0);
    }

    const uint32_t outerBits = layerBit(kFCu) | layerBit(kBCu);
    std::map<std::pair<std::string, std::string>, PairRecord> pairs;
    std::map<std::pair<double, int>, AIPcbIpc::Result> needs;  // by voltage and exposure: few distinct ones
    // The outer loop takes the items of high nets and the inner one takes all items, so a pair of
    // two high nets is visited from both sides. The ordered key further down brings both visits to
    // the same record.
    for (size_t ia = 0; ia < items.size(); ++ia) {
        if (!itemHigh[ia]) continue;
        const Cu& a = items[ia];
        const double va = itemVolts[ia];
        const Extent& ea = extents[ia];
        for (size_t ib = 0; ib < items.size(); ++ib) {
            const Cu& b = items[ib];
            if (b.net.empty() || netIds[ib] == netIds[ia]) continue;
            const uint32_t shared = a.layers & b.layers;
            if (!shared) continue;
            const bool stated = itemStated[ib];
            // The difference decides, not the voltages themselves: +48 V against -12 V is 60 V and
            // is measured, while +48 V against +24 V is 24 V and is skipped.
            const double dv = std::fabs(va - itemVolts[ib]);
            if (!(dv > 30)) continue;
            const Extent& eb = extents[ib];
            // Items whose extents are more than 15 mm apart on one axis are dropped before the
            // costlier distance work.
            if (ea.minX - eb.maxX > 15 || eb.minX - ea.maxX > 15 || ea.minY - eb.maxY > 15 || eb.minY - ea.maxY > 15)
                continue;
            // One shared outer layer decides the exposure, even when inner layers are shared too,
            // as with two vias. Coating turns B2 into B4, and B1 applies when the shared layers
            // are all inner ones.
            const AIPcbIpc::Exposure exposure =
                (shared & outerBits) ? (rules.stack.coated ? AIPcbIpc::B4 : AIPcbIpc::B2) : AIPcbIpc::B1;
            auto cached = needs.find({dv, exposure});
            if (cached == needs.end())
                cached = needs.emplace(std::make_pair(dv, int(exposure)), AIPcbIpc::clearanceForVoltage(dv, exposure)).first;
            const AIPcbIpc::Result& need = cached->second;
            // Centre-line distances lose the half width of each segment involved; boxes already
            // bound their copper. Overlapping tracks give a negative gap, which counts as a larger
            // shortfall and is printed as 0.
            double gap;
            if (a.segment && b.segment)
                gap = segSeg(a, b) - a.halfWidth - b.halfWidth;
            else if (a.segment)
                gap = segBox(a, b) - a.halfWidth;
            else if (b.segment)
                gap = segBox(b, a) - b.halfWidth;
            else {
                const double gx = std::max(a.ax - b.bx, std::max(b.ax - a.bx, 0.0));
                const double gy = std::max(a.ay - b.by, std::max(b.ay - a.by, 0.0));
                // hypot is never below the larger leg, and equals it when the other is 0.
                if (!(std::max(gx, gy) + 0.001 < need.value)) continue;
                gap = gx == 0 ? gy : gy == 0 ? gx : std::hypot(gx, gy);
            }
            if (!(gap + 0.001 < need.value)) continue;
            // The names are put in order so that A with B and B with A share one record.
            auto key = a.net < b.net ? std::make_pair(a.net, b.net) : std::make_pair(b.net, a.net);
            PairRecord& rec = pairs[key];
            // Compares shortfalls rather than gaps, because the need differs between outer and
            // inner layers for the same two nets. A gap of 0.5 where 0.6 is needed replaces one of
            // 0.2 where 0.25 is needed.
            if (!(gap - need.value < rec.gap - rec.need)) continue;
            rec.gap = gap;
            rec.need = need.value;
            rec.text = need.basis;
            if (!stated) rec.text += " (" + b.net + " taken at ground: its voltage is not stated)";
            if (a.segment) {
                rec.x = a.ax;
                rec.y = a.ay;
            } else {
                rec.x = (a.ax + a.bx) * 0.5;
                rec.y = (a.ay + a.by) * 0.5;
            }
        }
    }
    size_t shown = 0;
    for (const auto& [key, rec] : pairs) {
        // At most twelve pairs are reported, in the order of their names and not by how bad they
        // are.
        if (shown++ == 12) break;
        out.push_back(finding(
            Severity::Blocker, "net:" + key.first,
            key.first + " and " + key.second + " are " + AIText::fixedStream(std::max(rec.gap, 0.0), 3) +
                " mm apart at (" + AIText::fixedStream(rec.x, 1) + ", " + AIText::fixedStream(rec.y, 1) + "); " +
                AIText::fixedStream(rec.need, 3) + " mm is the least for the voltage between them — " + rec.text,
            "move the copper apart, or set_requirement voltage_v if the potential is different from "
            "what its name says",
            "ipc: clearance below the voltage's"));
    }
}

// Works out the impedance of each outer track of a net with a stated target, from the track's own
// width and the board's stack-up. It needs a stated stack-up with a positive distance to the
// plane, since that height goes into the formula. Tracks on inner layers are passed over.
void checkImpedance(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    const StackUp& st = rules.stack;
    if (!st.stated || !(st.outerToPlaneMm > 0)) return;
    for (const auto& [net, req] : rules.requirements) {
        if (!(req.impedanceOhm > 0)) continue;
        const double target = req.impedanceOhm;
        int off = 0;
        // Starting at the target means a deviation of 0, so the first track out of tolerance
        // replaces it.
        double worst = target;
        for (const Board::Trace& t : board.traces) {
            if (t.net != net || !outerLayer(t.layer)) continue;
            AIPcbIpc::Line line;
            line.width = t.width;
            line.thickness = AIPcbIpc::copperThicknessMm(st.outerOz);
            line.height = st.outerToPlaneMm;
            line.er = st.er;
            const double z = AIPcbIpc::microstripZ0(line).value;
            // Within 10% of the target is accepted: for 50 ohm, 45 to 55 passes and 56 is counted.
            if (!(std::fabs(z - target) > 0.1 * target)) continue;
            ++off;
            if (std::fabs(z - target) > std::fabs(worst - target)) worst = z;
        }
        if (off == 0) continue;
        out.push_back(finding(Severity::Blocker, "net:" + net,
                              std::to_string(off) + " track(s) of " + net + " are not " +
                                  AIText::fixedStream(target, 0) + " ohm (+/-10%): the worst is " +
                                  AIText::fixedStream(worst, 1) +
                                  " ohm on this stack-up (IPC-2141A surface microstrip)",
                              "route it again at its class width", "ipc: impedance off target"));
    }
}

// Compares the copper round each hole with the land that class and level ask for. The whole board
// gives a single finding, with the count and the land that falls shortest.
void checkLands(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    int count = 0;
    double worstShort = 0;
    std::string worstText, worstBasis;
    // Judges one land and keeps the running count and worst case. The label is built by the
    // caller, so vias, round holes and slots can share it. A hole of 0 is skipped.
    auto examine = [&](const std::string& label, double land, double hole) {
        if (!(hole > 0)) return;
        const AIPcbIpc::Result need = AIPcbIpc::landForHole(hole, rules.ipcClass, rules.ipcLevel, true);
        if (!(land + 0.001 < need.value)) return;
        ++count;
        // The size of the shortfall picks the land to be quoted, so a large pad missing 0.2 mm
        // outranks a small via missing 0.1 mm.
        if (need.value - land > worstShort) {
            worstShort = need.value - land;
            worstText = label + ": " + AIText::fixedStream(land, 3) + " mm land on a " + AIText::fixedStream(hole, 3) + " mm hole, " + AIText::fixedStream(need.value, 3) +
                        " mm by design";
            worstBasis = need.basis;
        }
    };
    for (const Board::Via& v : board.vias)
        examine(v.net + " via at (" + AIText::fixedStream(v.x, 1) + ", " + AIText::fixedStream(v.y, 1) + ")", v.size, v.drill);
    for (const Part& part : board.parts) {
        for (const Pad& pad : part.pads) {
            if (!pad.throughHole || !(pad.drill > 0) || pad.net.empty()) continue;
            const std::string label = part.ref + "." + pad.name;
            if (pad.slotWidth > 0 && pad.slotHeight > 0) {
                const double landX = AIPcbIpc::landForHole(pad.slotWidth, rules.ipcClass, rules.ipcLevel, true).value;
                const double landY = AIPcbIpc::landForHole(pad.slotHeight, rules.ipcClass, rules.ipcLevel, true).value;
                // Just the direction with less land to spare is examined, so a slot counts once.
                // If lands of 1.4 by 2.4 mm are asked and the pad is 1.5 by 2.3, the spare is 0.1
                // and -0.1, and the slot is judged along its height.
                if (pad.width - landX < pad.height - landY)
                    examine(label + " (slot, across)", pad.width, pad.slotWidth);
                else
                    examine(label + " (slot, along)", pad.height, pad.slotHeight);
            } else {
                // The narrower side of the pad has the least copper beside a round hole, so it
                // decides.
                examine(label, std::min(pad.width, pad.height), pad.drill);
            }
        }
    }
    if (count == 0) return;
    std::string text = std::to_string(count) + " land(s) smaller than IPC-2221B 9.1.1 designs for class " +
                       std::to_string(rules.ipcClass) + ", level " + std::string(1, rules.ipcLevel) + "; the worst " +
                       worstText + " — " + worstBasis;
    if (rules.ipcClass <= 2) text += " (class 2 accepts the breakout this risks)";
    // For class 3 this blocks the board; for lower classes it stays a warning, and the text above
    // adds that class 2 accepts the risk.
    out.push_back(finding(rules.ipcClass >= 3 ? Severity::Blocker : Severity::Warning, "ipc:lands", text,
                          "grow the land (a larger via), or a fab that drills tighter (a higher level)",
                          "ipc: land below IPC-2221B design"));
}

// Compares each part's courtyard with the box round its pads and reports the parts whose courtyard
// leaves less room than the chosen density asks. Graphics, parts without pads and parts whose
// courtyard does not count are left out.
void checkCourtyards(const Rules& rules, const Board& board, std::vector<Finding>& out) {
    const AIPcbIpc::Result excess = AIPcbIpc::courtyardExcess(rules.ipcDensity);
    int count = 0;
    std::string first;
    for (const Part& part : board.parts) {
        if (!part.courtyardCounts || !part.hasCourtyard || part.pads.empty() || part.graphic) continue;
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (const Pad& pad : part.pads) {
            // A half turn leaves a rectangle unchanged, so the angle is reduced to below 180
            // degrees. Between 45 and 135 the pad lies nearer to a quarter turn and its width and
            // height change places: 270 becomes 90 and swaps, 180 becomes 0 and does not.
            const double a = std::fmod(std::fabs(pad.rotation), 180.0);
            const bool swap = a > 45 && a < 135;
            const double w = swap ? pad.height : pad.width;
            const double h = swap ? pad.width : pad.height;
            minX = std::min(minX, pad.dx - w / 2);
            maxX = std::max(maxX, pad.dx + w / 2);
            minY = std::min(minY, pad.dy - h / 2);
            maxY = std::max(maxY, pad.dy + h / 2);
        }
        // The tightest of the four sides decides. It is negative when a pad reaches past the
        // courtyard, and the text then shows 0.
        const double margin = std::min({minX - part.courtyardX1, part.courtyardX2 - maxX, minY - part.courtyardY1,
                                        part.courtyardY2 - maxY});
        if (!(margin + 0.02 < excess.value)) continue;
        // The part named in the finding is the first one in board order, not the one with the
        // smallest margin.
        if (count++ == 0) first = part.ref + " (" + AIText::fixedStream(std::max(margin, 0.0), 2) + " mm beyond its pads)";
    }
    if (count == 0) return;
    out.push_back(finding(Severity::Warning, "ipc:courtyards",
                          std::to_string(count) + " part(s) have a courtyard closer to their pads than " +
                              AIText::fixedStream(excess.value, 2) + " mm, the first " + first + " — " + excess.basis,
                          "the footprint's courtyard is the library's: widen it there, or set_ipc density L if the "
                          "board is built that dense",
                          "ipc: courtyard below IPC-7351B"));
}

} // namespace

namespace detail {

// Each check appends to the same list without reading what is already there, so the order here
// just sets the order of the findings.
void ipcChecks(const Rules& rules, const Board& board, std::vector<Finding>& findings) {
    checkCurrents(rules, board, findings);
    checkVoltages(rules, board, findings);
    checkImpedance(rules, board, findings);
    checkLands(rules, board, findings);
    checkCourtyards(rules, board, findings);
}

} // namespace detail

} // namespace AIPcbRules
