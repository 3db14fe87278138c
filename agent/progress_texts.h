#pragma once
// The one-line progress text the host shows while a tool call runs.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace AILang {

// The language of the person's chat. Only Vietnamese is told apart; every other value,
// named here or not, reads as English.
enum class Lang : int { English = 0, Vietnamese = 2 };

} // namespace AILang

namespace AIAgent {

// The progress line for a call, in Vietnamese for Lang::Vietnamese, else in English.
// Never throws: a value of the wrong type counts as absent.
std::string describeCall(const std::string& name, const nlohmann::json& args, AILang::Lang lang);

// The same for a call written as one text: name(arguments as JSON). Arguments that are not
// a JSON object count as an empty object; a text not of that form is all name.
std::string describeCall(const std::string& call, AILang::Lang lang);

} // namespace AIAgent
