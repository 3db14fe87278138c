#pragma once
// JSON form of a DC IR-drop rail and of the solve settings.

#include "hs/dcir/dcir.h"

#include <nlohmann/json.hpp>

#include <string>

namespace HS::DcIr {

// Numbers that are not finite are written as null (the budget is written as it stands).
nlohmann::json railToJson(const Rail& rail);
// Reads and range-checks a rail; on failure `rail` is left as it was and, when `error` is
// given, a sentence for the person is written there.
bool railFromJson(const nlohmann::json& value, Rail& rail, std::string* error);
nlohmann::json settingsToJson(const Settings& settings);
// Reads the keys present over `settings`, clamping every value to its range; a value that is
// not an object changes nothing.
void settingsFromJson(const nlohmann::json& value, Settings& settings);

} // namespace HS::DcIr
