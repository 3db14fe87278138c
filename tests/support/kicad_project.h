#pragma once
// The design rules a KiCad project file (.kicad_pro, JSON) states, read here apart from the
// engine: its net classes with the nets assigned to them, and the board's copper-to-edge
// clearance.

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
    double edgeClearanceMm = -1; // below 0 when the file states none
};

// The project file of a board file: the .kicad_pro of the same stem beside it.
std::filesystem::path projectOf(const std::filesystem::path& boardFile);
ProjectRules readKicadProject(const std::filesystem::path& file);

} // namespace BvTest
