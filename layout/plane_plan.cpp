// The plane and pour plan: which copper areas a board gets, why, and what was left imperfect.

#include "layout/plane_plan.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "layout/plane_plan_detail.h"
#include "rules/pcb_rules.h"

namespace AIPcbPlanes {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Ring;
using AIBoardDefinition::Severity;
using AIGeom::Bounds;
using detail::mm;

namespace {

// Turns the board outline, the layer rules and the pad positions into a list of copper pours, with
// findings for what came out less than ideal. plan fills a Context, and layerWalk, splitLayer,
// railPours and nodePours append to it. Pours that cover the whole outline get priority 0 or 1,
// and smaller areas laid over them get higher numbers, so an overlap is settled by priority.
// nodePours runs last because it stacks on the highest number already used. netAt and serves then
// answer questions about points of a finished plan, and describe prints it. The two constants are
// the layer roles the walk compares.
constexpr int kSignal = 0;
constexpr int kPlane = 1;

// Pads whose box fails this test are left out by the callers, since one infinite side would spread
// through the min and max of a whole cluster.
bool finite(const Bounds& b) {
    return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

Bounds padBox(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    Bounds b;
    AIPcbMetrics::padBox(part, pad, b.minX, b.minY, b.maxX, b.maxY);
    return b;
}

// Four corners in order round the box; the first point is not repeated to close the ring.
Ring rectangle(const Bounds& b) {
    return {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
}

// Cuts each corner by a quarter of the shorter side, at most 1 mm: a 10 x 2 box loses 0.5 at each
// corner, a 10 x 8 box loses 1. The quarter keeps the cuts from meeting on narrow boxes.
Ring octagon(const Bounds& b) {
    const double c = std::min({(b.maxY - b.minY) / 4, (b.maxX - b.minX) / 4, 1.0});
    return {{b.minX + c, b.minY}, {b.maxX - c, b.minY}, {b.maxX, b.minY + c}, {b.maxX, b.maxY - c},
            {b.maxX - c, b.maxY}, {b.minX + c, b.maxY}, {b.minX, b.maxY - c}, {b.minX, b.minY + c}};
}

// Relies on a default Bounds that any point can widen. An empty ring gives that default back, so
// callers that may hold one have to check first, as describe does.
Bounds ringBox(const Ring& ring) {
    Bounds b;
    for (const auto& p : ring) {
        b.minX = std::min(b.minX, p.x);
        b.minY = std::min(b.minY, p.y);
        b.maxX = std::max(b.maxX, p.x);
        b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

Finding finding(Severity level, std::string subject, std::string text, std::string fix, std::string code) {
    return {level, std::move(subject), std::move(text), std::move(fix), std::move(code)};
}

// The shared state of one planning pass. It refers to the caller's board and rules, which must
// outlive it, and owns the outline, the shrunken bounds and the plan being built.
struct Context {
    const AIPcbMetrics::Board& board;
    const AIPcbRules::Rules& rules;
    Ring outline;
    Bounds bounds;
    Plan out;

    // Never below 0.25 mm: a class of 0.2 and a fab space of 0.15 give 0.25, while a class of 0.4
    // gives 0.4.
    double clearance(const std::string& net) const {
        return std::max({rules.classFor(net).clearanceMm, rules.fab.spaceMm, 0.25});
    }
    // The outline parameter hides the member of the same name, so callers wanting the full board
    // shape pass cx.outline themselves. A priority given here may be provisional: splitLayer and
    // railPours renumber their areas after sorting them.
    Pour pour(std::string name, const std::string& net, int layer, int priority, Ring outline, std::string why) const {
        Pour p;
        p.name = std::move(name);
        p.net = net;
        p.layer = layer;
        p.priority = priority;
        p.clearance = clearance(net);
        p.outline = std::move(outline);
        p.why = std::move(why);
        return p;
    }
};

// The pads of a net in board order, named ref "." pad, with finite boxes.
std::vector<detail::RailPad> railPads(const AIPcbMetrics::Board& board, const std::string& net) {
    std::vector<detail::RailPad> out;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads) {
            if (pad.net != net) continue;
            const Bounds b = padBox(part, pad);
            if (finite(b)) out.push_back({part.ref + "." + pad.name, b});
        }
    return out;
}

// Shares one plane layer among several nets. The net with the most pads gets the whole outline at
// low priority, and the others get islands on top where their pads gather, so no exact dividing
// line has to be drawn.
void splitLayer(Context& cx, const AIPcbRules::Layer& layer) {
    const std::string lname = AIPcbRules::layerName(layer.id);
    const auto& nets = layer.nets;
    std::vector<std::vector<detail::RailPad>> pads;
    std::size_t total = 0, main = 0;
    for (std::size_t i = 0; i < nets.size(); ++i) {
        pads.push_back(railPads(cx.board, nets[i]));
        total += pads.back().size();
        // The strict comparison lets the earlier net in the layer's list win a tie.
        if (pads[i].size() > pads[main].size()) main = i;
    }
    double d = 0;
    // The largest via of any net on the layer sets the margins, so the same two figures suit every
    // island.
    for (const auto& net : nets) d = std::max(d, cx.rules.viaDiameterFor(net));
    // Room from a pad to its fanout via and past the via's edge: a 0.8 via with a fanout of 2
    // gives 0.4 + 2 + 0.2 = 2.6 mm. Short fanouts still get 1.5 mm.
    const double grow = std::max(d / 2 + cx.rules.fanoutMaxMm + 0.2, 1.5);
    // Via radius plus 0.3 mm, so the 0.8 via of the example gives 0.7 mm.
    const double keep = d / 2 + 0.3;
    const std::string& mainNet = nets[main];

    std::vector<Pour> islandPours;
    for (std::size_t i = 0; i < nets.size(); ++i) {
        const std::string& net = nets[i];
        const std::string subject = "plane:" + lname + ":" + net;
        // Tested before the main net is skipped, so when no net has pads the main one is reported
        // too, and it gets no pour further down.
        if (pads[i].empty()) {
            cx.out.findings.push_back(finding(
                Severity::Warning, subject, net + " has no copper on " + lname + ": no pad of it is on the board",
                "take " + net + " off the split, or place its consumers", "planes: rail without a region"));
            continue;
        }
        // The main net needs no islands, as it fills whatever they leave.
        if (i == main) continue;
        // The pads of every other net on the layer, the main one included, are what an island of
        // this net has to reckon with.
        std::vector<detail::RailPad> others;
        for (std::size_t j = 0; j < nets.size(); ++j)
            if (j != i) others.insert(others.end(), pads[j].begin(), pads[j].end());
        // The indices 0 to n - 1, which offer every pad of the net for grouping.
        std::vector<int> all(pads[i].size());
        for (std::size_t k = 0; k < all.size(); ++k) all[k] = static_cast<int>(k);
        detail::Islands got;
        detail::islands(pads[i], all, others, 8, cx.bounds, grow, keep, got);
        for (std::size_t k = 0; k < got.boxes.size(); ++k)
            islandPours.push_back(cx.pour("split-" + net + "-" + lname + "-" + std::to_string(k + 1), net, layer.id, 0,
                                          octagon(got.boxes[k]),
                                          lname + " split: an island of " + net + " where its pads gather, above " + mainNet));
        // Several islands of one net do not touch through this layer, so the note says that tracks
        // have to join them.
        if (got.boxes.size() >= 2) {
            const std::string n = std::to_string(got.boxes.size());
            cx.out.findings.push_back(finding(Severity::Note, subject,
                                              net + "'s consumers stand in " + n + " places, so it has " + n +
                                                  " islands on " + lname + ", joined by tracks",
                                              "place " + net + "'s consumers together for one island",
                                              "planes: split rail in pieces"));
        }
        // These pads got no island and rest on the main net's area. The message names the first
        // eight and counts the others: 11 pads give eight names and "+3 more".
        if (!got.apart.empty()) {
            std::string list;
            for (std::size_t k = 0; k < got.apart.size() && k < 8; ++k) list += (k ? ", " : "") + got.apart[k];
            if (got.apart.size() > 8) list += " +" + std::to_string(got.apart.size() - 8) + " more";
            cx.out.findings.push_back(finding(Severity::Note, subject,
                                              std::to_string(got.apart.size()) + " pad(s) of " + net +
                                                  " stand apart from the rest of it, with no island under them on " +
                                                  lname + " (" + mainNet + " there): joined by tracks — " + list,
                                              "place " + net + "'s consumers together for an island",
                                              "planes: rail joined by tracks"));
        }
        // One warning for each blocker, filed under the layer and not the net, because two rails
        // meet there.
        for (const auto& blocker : got.blockers)
            cx.out.findings.push_back(finding(Severity::Warning, "plane:" + lname,
                                              blocker + " stands among " + net + "'s pads, inside its island on " +
                                                  lname + ": it reaches its own rail by a trace",
                                              "turn or move the part so its rails' pins are apart",
                                              "planes: rails meet at one pin"));
    }
    // Smallest first, so that a small island inside a larger one gets the higher priority and is
    // not swallowed. Equal areas keep their order.
    std::stable_sort(islandPours.begin(), islandPours.end(), [](const Pour& a, const Pour& b) {
        return AIBoardDefinition::ringArea(a.outline) < AIBoardDefinition::ringArea(b.outline);
    });
    const int m = static_cast<int>(islandPours.size());
    // Three islands get 4, 3 and 2, which leaves 1 for the main net, so even the largest island
    // lies above it.
    for (int i = 0; i < m; ++i) islandPours[i].priority = m + 1 - i;
    // Built after the islands are numbered but put into the plan ahead of them.
    if (!pads[main].empty())
        cx.out.pours.push_back(cx.pour("split-" + mainNet + "-" + lname, mainNet, layer.id, 1, cx.outline,
                                       lname + " split: " + mainNet + " everywhere the other rail" +
                                           (nets.size() >= 3 ? "s'" : "'s") + " islands are not — it has the most pads (" +
                                           std::to_string(pads[main].size()) + " of " + std::to_string(total) + ")"));
    for (auto& p : islandPours) cx.out.pours.push_back(std::move(p));
}

// Chooses by layer role: a signal layer with a named pour is filled with it, a plane with one net
// is filled whole, and a plane with two or more is split. A plane layer with no nets gets nothing.
// The options can switch off either kind.
void layerWalk(Context& cx, const Options& options, const std::set<std::string>& padNets) {
    for (const auto& layer : cx.rules.layers) {
        const std::string lname = AIPcbRules::layerName(layer.id);
        if (layer.role == kSignal && !layer.pour.empty() && options.pours) {
            cx.out.pours.push_back(cx.pour("pour-" + layer.pour + "-" + lname, layer.pour, layer.id, 0, cx.outline,
                                           layer.pour + " fills what " + lname + "'s traces leave"));
        } else if (layer.role == kPlane && options.planes && layer.nets.size() == 1) {
            const std::string& net = layer.nets[0];
            cx.out.pours.push_back(cx.pour("plane-" + net + "-" + lname, net, layer.id, 0, cx.outline,
                                           lname + " is " + net + "'s plane" + (layer.why.empty() ? "" : ": " + layer.why)));
            // The plane is still planned; the warning only says that no pad would use it.
            if (!padNets.count(net))
                cx.out.findings.push_back(
                    finding(Severity::Warning, "plane:" + lname,
                            lname + " is a plane of " + net + ", but no pad on the board is on that net",
                            "name the net the plane should carry", "planes: plane of an absent net"));
        } else if (layer.role == kPlane && options.planes && layer.nets.size() >= 2) {
            splitLayer(cx, layer);
        }
    }
}

// Gives supply nets local copper on signal layers, for boards where plan found no plane layer.
// Pads of a net are grouped by nearness on each layer, and each group that is large enough but not
// too spread gets one area.
void railPours(Context& cx) {
    // A set, so each net is handled once and in name order, whatever the order of the parts.
    std::set<std::string> supply;
    for (const auto& part : cx.board.parts)
        for (const auto& pad : part.pads)
            if (!pad.net.empty() && cx.board.netKind(pad.net) == "supply") supply.insert(pad.net);
    // 30 percent of the board: 100 x 50 mm gives 1500 mm2. The floor of 1 mm2 keeps the limit
    // above zero for a ring without area.
    const double threshold = 0.3 * std::max(AIBoardDefinition::ringArea(cx.outline), 1.0);
    std::vector<Pour> rails;
    for (const auto& net : supply) {
        for (const auto& layer : cx.rules.layers) {
            if (layer.role != kSignal) continue;
            const std::string lname = AIPcbRules::layerName(layer.id);
            std::vector<Bounds> boxes;
            for (const auto& part : cx.board.parts)
                for (const auto& pad : part.pads)
                    if (pad.net == net && AIPcbMetrics::padOnLayer(part, pad, layer.id)) {
                        const Bounds b = padBox(part, pad);
                        if (finite(b)) boxes.push_back(b);
                    }
            // 0 means not yet grouped; groups count from 1.
            std::vector<int> cluster(boxes.size(), 0);
            int count = 0;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                if (cluster[i]) continue;
                cluster[i] = ++count;
                std::vector<std::size_t> members{i};
                Bounds box = boxes[i];
                // members grows while it is being walked, so a group spreads from pad to pad: with
                // gaps of 5 mm, A reaches B and B reaches C even if A and C are 10 mm apart. The
                // index stays valid when push_back moves the storage, which an iterator would not.
                for (std::size_t k = 0; k < members.size(); ++k)
                    for (std::size_t j = 0; j < boxes.size(); ++j)
                        if (!cluster[j] && detail::boxGap(boxes[members[k]], boxes[j]) <= 6) {
                            cluster[j] = count;
                            members.push_back(j);
                            box.minX = std::min(box.minX, boxes[j].minX);
                            box.minY = std::min(box.minY, boxes[j].minY);
                            box.maxX = std::max(box.maxX, boxes[j].maxX);
                            box.maxY = std::max(box.maxY, boxes[j].maxY);
                        }
                // One or two pads are left to tracks. The group has already used its number, so
                // the numbers in pour names may skip.
                if (members.size() < 3) continue;
                // A 1 mm margin round the pads, cut back to the shrunken board bounds. If the pads
                // lie outside those bounds the box can turn inside out, and the size test below
                // drops it because the width or height is negative.
                const Bounds r{std::max(box.minX - 1, cx.bounds.minX), std::max(box.minY - 1, cx.bounds.minY),
                            std::min(box.maxX + 1, cx.bounds.maxX), std::min(box.maxY + 1, cx.bounds.maxY)};
                const double w = r.maxX - r.minX, h = r.maxY - r.minY;
                if (w < 2 || h < 2) continue;
                // Judges the box and not the pads in it, so a few pads far along a chain can
                // exceed the limit. Such a rail is noted and left to routing, as it would push the
                // ground pour aside.
                if (w * h > threshold) {
                    cx.out.findings.push_back(
                        finding(Severity::Note, "rail:" + net,
                                net + "'s pads on " + lname +
                                    " spread over most of the board; no rail pour there (it would "
                                    "take the ground pour's place), the rail is routed",
                                "a plane layer (4 layers) gives " + net + " copper everywhere",
                                "planes: rail too spread to pour"));
                    continue;
                }
                rails.push_back(cx.pour("rail-" + net + "-" + lname + "-" + std::to_string(count), net, layer.id, 0,
                                        octagon(r),
                                        net + " copper under its " + std::to_string(members.size()) + " pads here on " +
                                            lname + ", above the ground pour"));
            }
        }
    }
    // Smallest first, as for split islands, so a small rail area inside a larger one stays
    // visible.
    std::stable_sort(rails.begin(), rails.end(), [](const Pour& a, const Pour& b) {
        return AIBoardDefinition::ringArea(a.outline) < AIBoardDefinition::ringArea(b.outline);
    });
    const int m = static_cast<int>(rails.size());
    // Three rails get 3, 2 and 1, all above the 0 of the signal layer pours from layerWalk.
    for (int i = 0; i < m; ++i) rails[i].priority = m - i;
    for (auto& p : rails) cx.out.pours.push_back(std::move(p));
}

// Plans areas on the two outer layers for nets listed in carried. It collects the pads of the
// parts that matter on each side, then lays one rectangle on each side that qualifies.
void nodePours(Context& cx, const std::set<std::string>& padNets) {
    const auto& rules = cx.rules;
    // With a single copper layer there is no second outer layer to share the current with.
    if (rules.carried.empty() || rules.copperLayers().size() < 2) return;
    int base = 0;
    // Starts from the highest priority in the plan so far, so these areas lie above planes,
    // islands and rails alike. Calling this before the other steps would break that.
    for (const auto& p : cx.out.pours) base = std::max(base, p.priority);
    // Index 0 is the first layer in the rules and index 1 the last; the side loops below use the
    // same numbering.
    const int outer[2] = {rules.layers.front().id, rules.layers.back().id};
    for (const auto& [net, amps] : rules.carried) {
        if (!padNets.count(net)) continue;
        Bounds rect[2];
        bool has[2] = {false, false};
        int count[2] = {0, 0};
        for (const auto& part : cx.board.parts) {
            if (part.pads.empty()) continue;
            int onNet = 0;
            bool large = false;
            for (const auto& pad : part.pads)
                if (pad.net == net) {
                    ++onNet;
                    if (pad.width * pad.height >= 2) large = true;
                }
            // A part counts with two or more pads on the net, or with one pad of at least 2 mm2,
            // such as 2 x 1. Small parts with one small pad there would stretch the area without
            // needing it.
            if (onNet == 0 || (onNet < 2 && !large)) continue;
            // A part with one pad in all is taken as reachable from both sides, so it widens both
            // rectangles.
            const bool single = part.pads.size() == 1;
            for (int side = 0; side < 2; ++side) {
                const bool here = single || (side == 1 ? part.layer == AIPcbMetrics::kBottomLayer : part.layer != AIPcbMetrics::kBottomLayer);
                if (!here) continue;
                for (const auto& pad : part.pads) {
                    if (pad.net != net) continue;
                    const Bounds b = padBox(part, pad);
                    if (!finite(b)) continue;
                    // The first pad sets the box and later ones widen it, so an unset box never
                    // takes part in the min and max.
                    if (!has[side]) {
                        rect[side] = b;
                        has[side] = true;
                    } else {
                        rect[side].minX = std::min(rect[side].minX, b.minX);
                        rect[side].minY = std::min(rect[side].minY, b.minY);
                        rect[side].maxX = std::max(rect[side].maxX, b.maxX);
                        rect[side].maxY = std::max(rect[side].maxY, b.maxY);
                    }
                }
                // Parts with one pad are not counted: they may stretch an area, but at least one
                // part with more pads must stand on that side to call for it.
                if (part.pads.size() > 1) ++count[side];
            }
        }
        const std::string why = net + " carries " + mm(amps, 0) +
                                " A from its switches to its lead: copper area on each outer layer, joined by vias for "
                                "that current, where no track could carry it";
        bool got = false;
        for (int side = 0; side < 2; ++side) {
            if (!has[side] || count[side] < 1 || !(rect[side].maxX > rect[side].minX)) continue;
            const Bounds& r = rect[side];
            // Both sides use the same priority, which is fine as they lie on different layers. The
            // rectangle reaches 0.5 mm past the outermost pads.
            Pour p = cx.pour("node-" + net + "-" + AIPcbRules::layerName(outer[side]), net, outer[side], base + 1,
                             rectangle({r.minX - 0.5, r.minY - 0.5, r.maxX + 0.5, r.maxY + 0.5}), why);
            p.zoneFlag = false;
            cx.out.pours.push_back(std::move(p));
            got = true;
        }
        // Raised only if the net got an area, so the next net in carried lies above this one where
        // they overlap.
        if (got) ++base;
    }
}

} // namespace

// Entry point. It settles the outline first, since each later step needs it, then lets the steps
// add pours in order of rising priority, and last writes the summary from what they left.
Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const Options& options) {
    Context cx{board, rules, {}, {}, {}};
    // The definition's own shape comes first if it has at least three points; otherwise the
    // board's bounding rectangle serves.
    if (definition.hasOutline && definition.outline.size() >= 3) {
        cx.outline = definition.outline;
    } else if (board.hasOutline) {
        cx.outline = rectangle({board.outlineMinX, board.outlineMinY, board.outlineMaxX, board.outlineMaxY});
    } else {
        // Without a shape there is nothing to fill, so planning ends with a blocker and no pours.
        cx.out.findings.push_back(
            finding(Severity::Blocker, "board", "the board has no outline, so there is nothing to pour inside",
                    "give the board its shape first (Board Fit, or /board)", "planes: no outline"));
        cx.out.summary = "Nothing planned: no outline.";
        return cx.out;
    }
    const Bounds box = ringBox(cx.outline);
    const double shrink = rules.fab.edgeMm + 0.2;
    // Limits for islands and rail areas, drawn in by the fab's edge distance plus 0.2 mm: with an
    // edge of 0.3, an outline from 0 to 100 gives 0.5 to 99.5. Full-layer pours use the outline
    // itself.
    cx.bounds = {box.minX + shrink, box.minY + shrink, box.maxX - shrink, box.maxY - shrink};

    std::set<std::string> padNets;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads)
            if (!pad.net.empty()) padNets.insert(pad.net);

    layerWalk(cx, options, padNets);
    // Any layer with the plane role rules out rail areas, even if options.planes is off, because
    // the test reads the rules and not the pours made.
    const bool anyPlane = std::any_of(rules.layers.begin(), rules.layers.end(),
                                      [](const AIPcbRules::Layer& l) { return l.role == kPlane; });
    if (!anyPlane && options.rails && options.pours) railPours(cx);
    // Has to follow the other steps, as it builds on their highest priority.
    nodePours(cx, padNets);

    int split = 0;
    for (const auto& p : cx.out.pours)
        if (p.name.rfind("split-", 0) == 0) ++split;
    // The split count includes the main net's region, since its name has the same prefix as the
    // islands.
    cx.out.summary = std::to_string(cx.out.pours.size()) + " pour(s) planned";
    if (split > 0) cx.out.summary += ", " + std::to_string(split) + " of them regions of a split plane";
    cx.out.summary += ".";
    return cx.out;
}

// Gives the net whose copper ends up at a point: of the pours on that layer that contain it, the
// one with the highest priority. No match gives an empty string.
std::string netAt(const Plan& plan, int layer, double x, double y) {
    const Pour* best = nullptr;
    for (const auto& p : plan.pours) {
        if (p.layer != layer || p.outline.size() < 3) continue;
        // On equal priority the pour earlier in the plan stays.
        if (best && p.priority <= best->priority) continue;
        if (AIBoardDefinition::ringContainsPoint(p.outline, {x, y})) best = &p;
    }
    return best ? best->net : std::string();
}

// Tells whether a spot of radius r can meet the net's copper on a layer. One matching sample point
// is enough, so a pad at the edge of an island still counts.
bool serves(const Plan& plan, int layer, const std::string& net, double x, double y, double r) {
    const bool any = std::any_of(plan.pours.begin(), plan.pours.end(),
                                 [&](const Pour& p) { return p.layer == layer && p.outline.size() >= 3; });
    // A layer without planned pours sets no limit, so the answer is yes for any net.
    if (!any) return true;
    // The centre and eight points round it; 0.7071 is about the square root of one half, which
    // puts the diagonals at distance r as well. For (10, 5) and r = 1 one of them is (10.7071,
    // 5.7071).
    static constexpr double kDirs[9][2] = {{0, 0},           {1, 0},           {-1, 0},           {0, 1},           {0, -1},
                                           {0.7071, 0.7071}, {0.7071, -0.7071}, {-0.7071, 0.7071}, {-0.7071, -0.7071}};
    for (const auto& d : kDirs)
        if (netAt(plan, layer, x + r * d[0], y + r * d[1]) == net) return true;
    return false;
}

// Picks out pours whose shape or choice of net comes from pad positions, so they go stale when
// parts move. It depends on the name prefixes set above, so a renamed pour needs a change here
// too; "plane-" and "pour-" areas follow the outline alone.
bool followsParts(const std::string& name) {
    return name.rfind("split-", 0) == 0 || name.rfind("rail-", 0) == 0 || name.rfind("node-", 0) == 0;
}

// Lists pours in plan order, not by priority, and then the findings with their suggested fix, if
// they have one.
std::string describe(const Plan& plan) {
    std::string out = plan.summary + "\n";
    for (const auto& p : plan.pours) {
        // An empty outline has no box to measure, so zeros are printed instead of the default
        // bounds.
        const Bounds b = p.outline.empty() ? Bounds{0, 0, 0, 0} : ringBox(p.outline);
        out += "  " + AIPcbRules::layerName(p.layer) + " " + p.net + ": " + mm(AIBoardDefinition::ringArea(p.outline), 0) +
               " mm2 (" + mm(b.maxX - b.minX, 1) + " x " + mm(b.maxY - b.minY, 1) + "), clearance " + mm(p.clearance, 2) +
               " mm, priority " + std::to_string(p.priority) + " — " + p.why + "\n";
    }
    for (const auto& f : plan.findings) {
        out += std::string("  ") +
               (f.level == Severity::Blocker   ? "BLOCKER"
                : f.level == Severity::Warning ? "WARNING"
                                               : "NOTE") +
               ": " + f.text;
        if (!f.fix.empty()) out += " — " + f.fix;
        out += "\n";
    }
    return out;
}

} // namespace AIPcbPlanes
