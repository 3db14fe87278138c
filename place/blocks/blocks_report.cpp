// Texts of the block model and of one floorplan.

#include <algorithm>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"

namespace AIPlace {

std::string describe(const Model& model) {
    using detail::rounded;
    std::string out = "BLOCKS (" + std::to_string(model.blocks.size()) +
                      "), each its clusters \u2014 anchor: satellites by role:\n";
    for (std::size_t i = 0; i < model.blocks.size(); ++i) {
        const Block& b = model.blocks[i];
        out += "  " + b.name + ": " + std::to_string(b.parts.size()) + " parts, " + rounded(b.area) +
               " mm2 of courtyard\n";
        for (unsigned c : b.clusters) {
            // A cluster index past the end of the model's list is passed over, so a hand-built
            // model can still be printed.
            if (c >= model.clusters.size()) continue;
            const Cluster& cl = model.clusters[c];
            out += "    " + (cl.anchor.empty() ? std::string("(loose)") : cl.anchor) + ":";
            if (cl.satellites.empty()) out += " -";
            // Grouping through a map prints the roles in alphabetical order, while the references
            // within a role keep their satellite order. An anchor U3 with C1 and C2 in role "near"
            // gives "U3: near C1,C2;".
            std::map<std::string, std::vector<std::string>> byRole;
            for (const std::string& s : cl.satellites) {
                // A satellite without a role entry stands near its anchor.
                auto it = cl.roles.find(s);
                byRole[it == cl.roles.end() ? std::string("near") : it->second].push_back(s);
            }
            for (const auto& [role, refs] : byRole) {
                out += " " + role + " ";
                for (std::size_t k = 0; k < refs.size(); ++k) out += (k ? "," : "") + refs[k];
                out += ";";
            }
            out += "\n";
        }
        std::vector<std::size_t> linked;
        // The links table may have fewer rows than there are blocks. A missing row leaves linked
        // empty, so the comparator and the printing below never follow the null pointer.
        const std::vector<double>* row = i < model.links.size() ? &model.links[i] : nullptr;
        if (row)
            for (std::size_t j = 0; j < row->size() && j < model.blocks.size(); ++j)
                if (j != i && (*row)[j] > 0) linked.push_back(j);
        std::stable_sort(linked.begin(), linked.end(), [&](std::size_t a, std::size_t c) {
            if ((*row)[a] != (*row)[c]) return (*row)[a] > (*row)[c];
            return model.blocks[a].name > model.blocks[c].name;
        });
        if (!linked.empty()) {
            out += "    linked to:";
            // Long lists stop at six entries, after the sort by link weight.
            for (std::size_t k = 0; k < linked.size() && k < 6; ++k)
                out += " " + model.blocks[linked[k]].name + " (" + rounded((*row)[linked[k]]) + ")";
            out += "\n";
        }
        if (!b.ties.empty()) {
            out += "    tied to fixed:";
            std::size_t k = 0;
            for (const auto& [ref, count] : b.ties) {
                // Six ties at most, taken in the order the block holds them and not by weight.
                if (k++ == 6) break;
                out += " " + ref + " (" + rounded(count) + ")";
            }
            out += "\n";
        }
    }
    // Notes of the model as a whole come last, after the blocks.
    for (const std::string& note : model.notes) out += "NOTE: " + note + "\n";
    return out;
}

std::string describe(const Floorplan& floorplan, const Model& model) {
    using detail::fixed;
    std::string out = "FLOORPLAN " + floorplan.name + " (" + floorplan.variant + "): links " +
                      fixed(floorplan.linkMm, 0) + " nets x mm, ties to fixed parts " + fixed(floorplan.tieMm, 0) +
                      ", " + fixed(floorplan.sharedMm2, 0) + " mm2 of regions shared, " +
                      fixed(floorplan.offBoardMm2, 0) + " mm2 off the free board\n";
    // Blocks and regions are matched by index, so only the indices both lists have are printed.
    const std::size_t n = std::min(model.blocks.size(), floorplan.regions.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Region& r = floorplan.regions[i];
        // Corners are printed to a tenth of a mm. A side other than the bottom layer reads as top,
        // and a region without a note of its own says so, since notes may be shorter than regions.
        out += "  " + model.blocks[i].name + ": (" + fixed(r.x0, 1) + ", " + fixed(r.y0, 1) + ")-(" + fixed(r.x1, 1) +
               ", " + fixed(r.y1, 1) + ") " + (r.side == AIPcbMetrics::kBottomLayer ? "bottom" : "top") + " \u2014 " +
               (i < floorplan.notes.size() ? floorplan.notes[i] : std::string("no note")) + "\n";
    }
    return out;
}

} // namespace AIPlace
