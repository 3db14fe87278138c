#pragma once
// The design rules a KiCad project file (.kicad_pro, JSON) states, read here apart from the
// engine: its net classes with the nets assigned to them, the board's copper-to-edge clearance
// and its least track width, clearance, through-hole drill, via annular ring and hole-to-hole
// gap.

#include <filesystem>
#include <string>
#include <vector>

namespace BvTest {

struct ProjectClass {
    std::string name;
    double clearanceMm = 0;
    double trackMm = 0;
    double viaMm = 0;
    double drillMm = 0;
    std::vector<std::string> nets;
};

struct ProjectRules {
    bool read = false; // the file was there and held JSON
    std::vector<ProjectClass> classes;
    // Of the board's rules ("board" "design_settings" "rules"), each below 0 when the file states none.
    double edgeClearanceMm = -1; // min_copper_edge_clearance
    double minTrackMm = -1;      // min_track_width
    double minClearanceMm = -1;  // min_clearance
    double minDrillMm = -1;      // min_through_hole_diameter
    double minAnnularMm = -1;    // min_via_annular_width
    double minHoleToHoleMm = -1; // min_hole_to_hole
};

// The project file of a board file: the .kicad_pro of the same stem beside it.
std::filesystem::path projectOf(const std::filesystem::path& boardFile);
ProjectRules readKicadProject(const std::filesystem::path& file);

} // namespace BvTest
