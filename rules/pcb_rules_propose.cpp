// The first rule set of a board: classes as stated, a role and a reason for every copper
// layer, stitching, circuit classes and the IPC classes of high-voltage nets.

#include <algorithm>
#include <cmath>

#include "board/geom_basic.h"
#include "board/pcb_metrics.h"
#include "board/text.h"
#include "rules/pcb_rules.h"
#include "rules/pcb_rules_detail.h"

namespace AIPcbRules {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using AIPcbMetrics::Pad;

// Builds a board's first rules from its stated classes, nets, pads, pours and traces. Nets are
// ranked by pad count to choose the ground and the supplies worth a plane; each layer then gets a
// role from the copper already on it, or from its position in the stack. Trace directions and
// stitching follow from those roles, so they come after the layer loop. When deriving is asked
// for, circuits are classified and nets whose names state a high voltage get an IPC class.
std::vector<int> layerIds(int n) {
    if (n < 2) return {kFCu};
    if (n == 2) return {kFCu, kBCu};
    std::vector<int> ids{kFCu};
    // Four copper layers give front, 1, 2, back. The back layer goes last, which lets propose find
    // the last inner layer just before it.
    for (int i = 1; i <= n - 2 && i <= 30; ++i) ids.push_back(i);
    ids.push_back(kBCu);
    return ids;
}

} // namespace

Rules propose(const Board& board, const Fab& fab, const std::vector<NetClass>& classes,
              const std::map<std::string, std::string>& assignments, bool derive) {
    Rules r;
    r.fab = fab;
    // There is at least one class from here on, so an unassigned net has a first class to fall
    // back on.
    r.classes = classes.empty() ? std::vector<NetClass>{NetClass{}} : classes;
    r.assignments = assignments;
    const std::vector<int> ids = layerIds(board.copperLayers);

    std::map<std::string, int> padCount;
    for (const Part& part : board.parts)
        for (const Pad& pad : part.pads)
            if (!pad.net.empty()) ++padCount[pad.net];
    auto padsOf = [&padCount](const std::string& net) {
        auto it = padCount.find(net);
        return it == padCount.end() ? 0 : it->second;
    };

    std::vector<std::string> grounds, supplies;
    for (const Board::Net& n : board.nets) {
        if (n.kind == "ground") grounds.push_back(n.name);
        if (n.kind == "supply") supplies.push_back(n.name);
    }
    // Most pads first; the stable sort keeps board order between equals, so the same board gives
    // the same choice.
    auto byPads = [&padsOf](const std::string& a, const std::string& b) { return padsOf(a) > padsOf(b); };
    std::stable_sort(grounds.begin(), grounds.end(), byPads);
    std::stable_sort(supplies.begin(), supplies.end(), byPads);
    const std::string ground = grounds.empty() ? std::string() : grounds.front();
    std::vector<std::string> planeSupplies;
    // Up to four supplies share the power plane, and one with fewer than three pads is left to
    // traces.
    for (const std::string& s : supplies) {
        if (planeSupplies.size() == 4) break;
        if (padsOf(s) >= 3) planeSupplies.push_back(s);
    }

    // Several zones of one net on a layer add up, so its total area decides the order, not its
    // largest piece.
    std::map<int, std::map<std::string, double>> pourArea;
    for (const AIPcbMetrics::Zone& z : board.zones)
        if (!z.net.empty()) pourArea[z.layer][z.net] += AIGeom::ringArea(z.outline);

    // -1 stands for no inner layer. With three layers both name the same one, and ground, tested
    // first below, takes it.
    const int firstInner = ids.size() > 2 ? ids[1] : -1;
    const int lastInner = ids.size() > 2 ? ids[ids.size() - 2] : -1;
    for (int id : ids) {
        Layer l;
        l.id = id;
        const bool outer = id == kFCu || id == kBCu;
        auto pours = pourArea.find(id);
        if (pours != pourArea.end()) {
            std::vector<std::pair<std::string, double>> nets(pours->second.begin(), pours->second.end());
            std::stable_sort(nets.begin(), nets.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            // Counts tracks whose net has no pour on this layer. Three or more on an inner layer
            // mean it is really used for routing, so it stays a signal layer with a pour instead
            // of becoming a plane.
            int foreign = 0;
            for (const Board::Trace& t : board.traces)
                if (t.layer == id && !t.net.empty() && !pours->second.count(t.net)) ++foreign;
            const std::string& first = nets.front().first;
            if (!outer && foreign >= 3) {
                l.pour = first;
                l.why = "it already carries a " + first + " pour round " + std::to_string(foreign) +
                        " track(s) of other nets: routed, the pour in its gaps";
            } else if (outer) {
                l.pour = first;
                l.why = "it already carries a " + first + " pour";
            } else {
                l.role = 1;
                for (const auto& n : nets) l.nets.push_back(n.first);
                l.why = std::string("it already carries ") + (nets.size() == 1 ? "a pour of " : "pours of ") + first;
                if (nets.size() >= 2) l.why += " and " + std::to_string(nets.size() - 1) + " more";
            }
        } else if (outer) {
            if (!ground.empty()) {
                l.pour = ground;
                l.why = ids.size() == 2 ? "a two-layer board has no plane; " + ground +
                                              " poured on both sides and stitched is its return path"
                                        : "outer layer: routed, with " + ground + " poured in the gaps";
            } else {
                l.why = "outer layer: routed";
            }
        } else if (id == firstInner && !ground.empty()) {
            l.role = 1;
            l.nets = {ground};
            l.why = "the top layer's signals return in the plane directly beneath them";
        } else if (id == lastInner && !planeSupplies.empty()) {
            l.role = 1;
            l.nets = planeSupplies;
            l.why = planeSupplies.size() == 1 ? "power reaches every part by a via instead of a trace"
                                              : "power reaches every part by a via instead of a trace; split between "
                                                "the rails, each over the parts it feeds";
        } else if (id == lastInner && ids.size() >= 6 && !ground.empty()) {
            l.role = 1;
            l.nets = {ground};
            l.why = "a second ground plane under the bottom layer's signals";
        } else {
            l.why = id == firstInner && ground.empty() ? "no ground net to make a plane of" : "an inner signal layer";
        }
        r.layers.push_back(std::move(l));
    }

    // Directions alternate over routed layers, skipping planes: with two planes in the middle of
    // four layers, the front runs h and the back v.
    bool horizontal = true;
    for (Layer& l : r.layers) {
        if (l.role == 1) continue;
        l.direction = horizontal ? 'h' : 'v';
        horizontal = !horizontal;
    }

    if (!ground.empty()) {
        int carrying = 0;
        for (const Layer& l : r.layers) {
            const bool plane = l.role == 1 && std::find(l.nets.begin(), l.nets.end(), ground) != l.nets.end();
            if (plane || l.pour == ground) ++carrying;
        }
        // Stitching vias need ground on at least two layers to join.
        if (carrying >= 2) r.stitchPitchMm = 6.0;
    }

    if (!derive) return r;

    // A single class counts as no real choice by the board, so circuits are classified without the
    // note about keeping its classes.
    if (classes.size() < 2) {
        classifyCircuits(r, board, false);
    } else {
        std::string names;
        for (size_t i = 0; i < classes.size() && i < 6; ++i) names += (i ? ", " : "") + classes[i].name;
        if (classes.size() > 6) names += " +" + std::to_string(classes.size() - 6) + " more";
        r.circuits.push_back("no class proposed: the board states its own net classes (" + names +
                             "); a layout keeps them — set_class / assign change them, with the person's approval");
        classifyCircuits(r, board, true);
    }

    for (const Board::Net& n : board.nets) {
        const std::optional<double> v = detail::statedVoltage(n.name);
        // Magnitude decides: -48 V qualifies, exactly 30 V does not. A net that already has a
        // requirement keeps it.
        if (!v || !(std::fabs(*v) > 30) || r.requirements.count(n.name)) continue;
        Requirement& q = r.requirements[n.name];
        q.net = n.name;
        q.hasVoltage = true;
        q.voltageV = *v;
        q.why = "its name states " + AIText::fixedStream(*v, 0) + " V";
        // Nothing can be refused at this stage, so a failed derivation is recorded in the net's
        // basis.
        detail::keepProblem(r, n.name, detail::deriveIpcClass(r, n.name));
    }
    return r;
}

} // namespace AIPcbRules
