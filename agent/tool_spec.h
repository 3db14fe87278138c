#pragma once
// One agent tool as the model is offered it.

#include <nlohmann/json.hpp>
#include <string>

namespace AIManager {

struct ToolSpec {
    std::string name;         // snake_case, unique in the catalogue
    std::string description;  // UTF-8 text the model reads
    nlohmann::json parameters;  // {"type":"object","properties":{...}[,"required":[...]]}
};

}  // namespace AIManager
