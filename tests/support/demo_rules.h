#pragma once
// The two rule sets a demo board is laid with: the library's defaults over the board's copper
// layers, and the net classes and board rules of the board's own project file.

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>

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
// to them, and its copper-to-edge clearance and least track width, clearance, drill, annular
// ring and hole-to-hole gap as the fab's, over the layers of `layerRules`; the library's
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
    for (const auto& [stated, fab] :
         {std::pair{project.edgeClearanceMm, &rules.fab.edgeMm}, std::pair{project.minTrackMm, &rules.fab.trackMm},
          std::pair{project.minClearanceMm, &rules.fab.spaceMm}, std::pair{project.minDrillMm, &rules.fab.drillMm},
          std::pair{project.minAnnularMm, &rules.fab.annularMm},
          std::pair{project.minHoleToHoleMm, &rules.fab.holeGapMm}})
        if (stated >= 0) *fab = stated;
    return rules;
}

} // namespace BvTest
