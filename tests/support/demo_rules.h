#pragma once
// The two rule sets a demo board is laid with: the library's defaults over the board's copper
// layers, and the net classes and copper-to-edge clearance of the board's own project file.

#include <algorithm>
#include <filesystem>
#include <string>

#include "rules/pcb_rules.h"
#include "support/kicad_project.h"

namespace BvTest {

inline AIPcbRules::Rules layerRules(int copperLayers) {
    AIPcbRules::Rules rules;
    const int layers = std::max(copperLayers, 1);
    for (int k = 0; k < layers; ++k) {
        AIPcbRules::Layer l;
        l.id = k == layers - 1 && k > 0 ? AIPcbRules::kBCu : k;
        rules.layers.push_back(l);
    }
    return rules;
}

// The rules of the board's project file beside it: its net classes, with the nets assigned
// to them, and its copper-to-edge clearance, over the layers of `layerRules`; the library's
// defaults where the file states nothing.
inline AIPcbRules::Rules projectRules(const std::filesystem::path& file, int copperLayers) {
    AIPcbRules::Rules rules = layerRules(copperLayers);
    const ProjectRules project = readKicadProject(projectOf(file));
    for (const ProjectClass& c : project.classes) {
        if (!(c.trackMm > 0 && c.clearanceMm > 0 && c.viaMm > c.drillMm && c.drillMm > 0)) continue;
        const AIPcbRules::NetClass added{c.name, c.trackMm, c.clearanceMm, c.viaMm, c.drillMm};
        // The class nets are not assigned to comes first.
        if (c.name == "Default")
            rules.classes.insert(rules.classes.begin(), added);
        else
            rules.classes.push_back(added);
        for (const std::string& net : c.nets) rules.assignments[net] = c.name;
    }
    if (project.edgeClearanceMm >= 0) rules.fab.edgeMm = project.edgeClearanceMm;
    return rules;
}

} // namespace BvTest
