// Lays the open connections of a KiCad board with the layout pipeline, its parts where they
// stand: example_layout_kicad_board BOARD.kicad_pcb [ROUTE_LIMIT_S]
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/net_utils.h"
#include "board/text.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "place/kicad_board.h"
#include "rules/pcb_rules.h"

// The person's rules as a host holds them, here read from the KiCad project beside the board:
// its net classes with their nets, and the least track, clearance and hole the fab is asked for.
// False when there is no project file or it states no class. KiCad 6 lists each class's nets;
// the patterns later versions file nets by are not read here, so those nets take the first class.
bool projectRules(const std::filesystem::path& project, AIPcbRules::Fab& fab,
                  std::vector<AIPcbRules::NetClass>& classes, std::map<std::string, std::string>& assignments) {
    std::ifstream file(project);
    const nlohmann::json pro = nlohmann::json::parse(file, nullptr, false);
    if (!file || !pro.is_object()) return false;
    const auto section = [&pro](const char* pointer) {
        const nlohmann::json::json_pointer at(pointer);
        return pro.contains(at) ? pro[at] : nlohmann::json();
    };
    const auto mm = [](const nlohmann::json& object, const char* key, double fallback) {
        const auto it = object.is_object() ? object.find(key) : object.end();
        return it != object.end() && it->is_number() && it->get<double>() > 0 ? it->get<double>() : fallback;
    };
    const nlohmann::json least = section("/board/design_settings/rules");
    fab.trackMm = mm(least, "min_track_width", fab.trackMm);
    fab.spaceMm = mm(least, "min_clearance", fab.spaceMm);
    fab.drillMm = mm(least, "min_through_hole_diameter", fab.drillMm);
    fab.annularMm = std::max(mm(least, "min_via_annular_width", fab.annularMm),
                             (mm(least, "min_via_diameter", 0) - fab.drillMm) / 2);
    fab.holeGapMm = mm(least, "min_hole_to_hole", fab.holeGapMm);
    fab.edgeMm = mm(least, "min_copper_edge_clearance", fab.edgeMm);
    const nlohmann::json stated = section("/net_settings/classes");
    for (const nlohmann::json& c : stated.is_array() ? stated : nlohmann::json::array()) {
        if (!c.is_object()) continue;
        AIPcbRules::NetClass added;
        added.name = c.contains("name") && c["name"].is_string() ? c["name"].get<std::string>() : "";
        added.trackMm = mm(c, "track_width", added.trackMm);
        added.clearanceMm = mm(c, "clearance", added.clearanceMm);
        added.viaMm = mm(c, "via_diameter", added.viaMm);
        added.drillMm = mm(c, "via_drill", added.drillMm);
        // The class nets are not assigned to comes first.
        classes.insert(added.name == "Default" ? classes.begin() : classes.end(), added);
        if (c.contains("nets") && c["nets"].is_array())
            for (const nlohmann::json& net : c["nets"])
                if (net.is_string()) assignments[net.get<std::string>()] = added.name;
    }
    return !classes.empty();
}

int main(int argc, char** argv) {
    double limitS = 60; // the whole route stage; 0: the routers' automatic budgets
    if (argc < 2 || argc > 3 ||
        (argc == 3 && !(AIText::parseDouble(argv[2], limitS) && std::isfinite(limitS) && limitS >= 0)))
        return (std::cerr << "usage: example_layout_kicad_board BOARD.kicad_pcb [ROUTE_LIMIT_S]\n", 2);
    const std::filesystem::path path = argv[1];
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    if (!file) return (std::cerr << "cannot read " << path << "\n", 1);

    std::string problem; // what was not read or not carried; empty when all was
    AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text.str(), problem);
    if (!problem.empty()) std::cerr << problem << "\n";
    // A file fills no board.nets and names no net kinds: the host lists each net the pads use
    // with its kind ("signal", "ground", "supply", ...) before the run, here read from its name.
    // Left empty, every net is routed as a signal, and the run plans no plane or pour of its own.
    std::set<std::string> used;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (!pad.net.empty()) used.insert(pad.net);
    for (const std::string& name : used) {
        AIPcbMetrics::Board::Net net;
        net.name = name;
        net.kind = AINetUtils::isGroundName(name) ? "ground" : AINetUtils::isSupplyName(name) ? "supply" : "signal";
        board.nets.push_back(net);
    }

    AIBoardDefinition::Definition definition; // no outline: the board's own edge
    // The rules the copper keeps. A host gives the person's own: `Fab` holds the least track
    // width, clearance, drill, annular ring, hole gap and edge clearance; each `NetClass` a
    // track width, clearance and via, and `assignments` files nets under classes (the first
    // class takes the rest). With `derive` false the run keeps exactly these classes. Without
    // them, `propose` with no class and `derive` true makes rules of its own for the board
    // (the fab's 0.127 mm track and space, a Default class of 0.2 mm clearance and 0.6 / 0.3 mm
    // vias, and circuit classes), which are not the person's.
    const std::filesystem::path project = std::filesystem::path(path).replace_extension(".kicad_pro");
    AIPcbRules::Fab fab;
    std::vector<AIPcbRules::NetClass> classes;
    std::map<std::string, std::string> assignments;
    const bool own = projectRules(project, fab, classes, assignments);
    AIPcbRules::Rules rules = AIPcbRules::propose(board, fab, classes, assignments, !own);
    std::cout << "rules: " << (own ? "the project's, from " + project.filename().string() : "proposed for the board")
              << "\n";

    std::string error;
    AIPcbLayout::Options options =
        AILayoutTool::parseLayoutOptions({{"stages", "planes,vias,route,stitch"}, {"engine", "hybrid"}}, error);
    if (!error.empty()) return (std::cerr << error << "\n", 1);
    options.router.timeLimitS = limitS;

    AIPcbLayout::Proposal proposal = AIPcbLayout::run(board, definition, {}, rules, {}, options, {});
    std::cout << AIPcbLayout::describe(proposal, true); // proposal.board: the laid board
}
