#pragma once
// The fixed catalogue of boards that are bought, not designed: their connectors with the
// role of every pin and, where known, the outline, mounting holes and pin positions.

#include "board/assembly.h"
#include "board/board_definition.h"

#include <string>
#include <vector>

namespace AIBoughtBoards {

struct Template {
    std::string id;     // "rpi-40"; what a member's `bought` holds
    std::string name;
    std::string what;
    std::string notes;
    std::vector<AIAssembly::Connector> connectors;
    AIBoardDefinition::Definition board;  // empty where the catalogue has no outline
};

// The whole catalogue in its fixed order; built on first use, then only read.
const std::vector<Template>& catalogue();
// The row whose id equals `id` byte for byte, or null. Valid for the life of the process.
const Template* find(const std::string& id);

} // namespace AIBoughtBoards
