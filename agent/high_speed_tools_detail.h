#pragma once
// Helpers shared by the high-speed calculators: the answer form, the typed argument readers
// that refuse a wrong JSON type in one line, and the field-solver options of the tools.

#include "agent/tool_args.h"
#include "hs/field/field.h"
#include "hs/line_model.h"

#include <nlohmann/json.hpp>

#include <string>

namespace AIHighSpeedTools::detail {

using json = nlohmann::json;

// The header, a line feed and the result indented one space a level, non-ASCII kept.
std::string reply(const std::string& header, const json& result);

// The typed readers' refusals, "Refused: <key> must be a number." (a text, true or false).
using Kind = AIAgent::ArgKind;
using AIAgent::wrongType;
using AIAgent::wrongTypes;

// The value under `key` when it is a number (text, boolean), else the fallback.
double number(const json& args, const char* key, double fallback);
std::string text(const json& args, const char* key, const std::string& fallback);
bool flag(const json& args, const char* key, bool fallback);

// x rounded to `decimals` places, halves away from zero.
double rounded(double x, int decimals);

// Three refined meshes, tolerance 1e-10, 20000 iterations, no cancel flag, both modes.
HS::Field::Options fieldOptions();

// The tools' starting cross-section with the arguments read over it; the reader's refusal
// in `error` when it returns false. `args` must be an object.
bool lineSpecOf(const json& args, HS::LineSpec& spec, std::string& error);

}  // namespace AIHighSpeedTools::detail
