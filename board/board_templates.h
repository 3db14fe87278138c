#pragma once
// Parametric board templates: boards whose shape a published drawing or a market convention
// fixes, built into board definitions with named anchor points.

#include "board/board_definition.h"

#include <map>
#include <string>
#include <vector>

namespace AIBoardTemplates {

struct Param {
    std::string name;
    std::string meaning;
    double defaultValue = 0;
    bool required = false;
};

struct Template {
    std::string id;
    std::string name;
    std::string family;
    std::string source;
    std::string description;
    std::vector<std::string> aliases;
    std::vector<Param> params;
};

struct Anchor {
    std::string name;
    AIBoardDefinition::Pt at;
    std::string note;
};

using Params = std::map<std::string, double>;

const std::vector<Template>& all();
// By id (the key lower-cased), then by alias; null when none matches.
const Template* find(const std::string& key);
bool build(const std::string& key, const Params& params, AIBoardDefinition::Definition& definition,
           std::vector<Anchor>& anchors, std::string& error);
// Shifts the definition and anchors so that at least two of its holes land on target holes.
bool alignToHoles(AIBoardDefinition::Definition& definition, std::vector<Anchor>& anchors,
                  const std::vector<AIBoardDefinition::MountHole>& targetHoles, int& matched, std::string& text);
std::string describe(const Template& t);
std::string describeAll();

} // namespace AIBoardTemplates
