/*
 * Answers questions about one rule set: which class governs a net, which layers carry signals or
 * planes, and how large a via must be. The via queries build on classFor, and viaDiameterFor
 * starts from viaDrillFor, so a change to the class lookup reaches both sizes. Nothing here alters
 * the rules, and a lookup that finds nothing returns a fallback, null, -1 or false.
 */
#include "rules/pcb_rules.h"
#include "rules/pcb_rules_detail.h"

#include "board/net_utils.h"
#include "rules/pcb_ipc.h"

namespace AIPcbRules {

namespace detail {

std::optional<double> statedVoltage(const std::string& netName) { return AINetUtils::railVoltage(netName); }

} // namespace detail

const std::vector<Fab>& fabProfiles() {
    static const std::vector<Fab> kProfiles = {
        {"standard", 0.127, 0.127, 0.3, 0.13, 0.25, 0.3},
        {"fine", 0.09, 0.09, 0.2, 0.1, 0.2, 0.25},
        {"coarse", 0.2, 0.2, 0.4, 0.2, 0.4, 0.5},
    };
    return kProfiles;
}

bool findFab(const std::string& name, Fab& out) {
    for (const Fab& f : fabProfiles()) {
        if (f.name == name) {
            out = f;
            return true;
        }
    }
    return false;
}

std::string layerName(int id) {
    if (id == kFCu) return "F.Cu";
    if (id == kBCu) return "B.Cu";
    if (id >= 1 && id <= 30) return "In" + std::to_string(id) + ".Cu";
    return "layer " + std::to_string(id);
}

const NetClass& Rules::classFor(const std::string& net) const {
    // Static, so the returned reference stays valid when there are no classes. A net with no
    // assignment, or assigned to an unknown class, gets the first class.
    static const NetClass kDefault;
    if (classes.empty()) return kDefault;
    auto it = assignments.find(net);
    if (it == assignments.end()) return classes.front();
    for (const NetClass& c : classes)
        if (c.name == it->second) return c;
    return classes.front();
}

const Layer* Rules::layer(int id) const {
    for (const Layer& l : layers)
        if (l.id == id) return &l;
    return nullptr;
}

std::vector<int> Rules::routingLayers() const {
    std::vector<int> ids;
    for (const Layer& l : layers)
        if (l.role == 0) ids.push_back(l.id);
    return ids;
}

std::vector<int> Rules::copperLayers() const {
    std::vector<int> ids;
    ids.reserve(layers.size());
    for (const Layer& l : layers) ids.push_back(l.id);
    return ids;
}

int Rules::planeLayerFor(const std::string& net) const {
    if (net.empty()) return -1;
    for (const Layer& l : layers) {
        if (l.role != 1) continue;
        for (const std::string& n : l.nets)
            if (n == net) return l.id;
    }
    return -1;
}

double Rules::viaDrillFor(const std::string& net) const {
    const double classDrill = classFor(net).drillMm;
    return classDrill >= fab.drillMm ? classDrill : fab.drillMm;
}

double Rules::viaDiameterFor(const std::string& net) const {
    // With the standard fab and a 0.3 mm drill this is 0.3 + 2 x 0.13 + 0.002 = 0.562 mm, so a
    // class via of 0.6 mm wins.
    const double candidate = viaDrillFor(net) + 2.0 * fab.annularMm + 0.002;
    const double classVia = classFor(net).viaMm;
    return classVia >= candidate ? classVia : candidate;
}

double Rules::finestPitchMm() const {
    double best = 1e30;
    for (const NetClass& c : classes) {
        const double pitch = c.trackMm + c.clearanceMm;
        if (pitch < best) best = pitch;
    }
    return best > 1e29 ? 0.45 : best;
}

} // namespace AIPcbRules
