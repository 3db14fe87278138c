#pragma once
// The typed reading of tool arguments: an argument of a JSON type its reader cannot take is
// refused in one line, "Refused: <key> must be a text." (a number, true or false, a list, an
// object), before the tool does anything; so is an "integer" outside the range of an int,
// "Refused: <key> must be a number from -2147483648 to 2147483647.".

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace AIAgent {

enum class ArgKind { Number, Text, Flag, List, Object };

// The refusal when `args` is an object holding `key` with a JSON type that `kind` does not
// take (null included); empty otherwise.
std::string wrongType(const nlohmann::json& args, const std::string& key, ArgKind kind);
// The refusal of the first wrongly typed key, in the order given; empty when none is.
std::string wrongTypes(const nlohmann::json& args, std::initializer_list<std::pair<const char*, ArgKind>> keys);

// The refusal of the first argument, in key order, whose JSON type its schema in
// `parameters` ({"type":"object","properties":{...}}) does not take. Lists and objects are
// followed into their items and properties, the place named as "edits[2].kind". Members the
// schema does not name, and the arguments in `anyForm`, are not looked at; "integer" takes
// any number an int32 holds, fractions included.
// Empty when all fit or `args` is not an object.
std::string schemaRefusal(const nlohmann::json& parameters, const nlohmann::json& args,
                          std::span<const std::string_view> anyForm = {});

}  // namespace AIAgent
