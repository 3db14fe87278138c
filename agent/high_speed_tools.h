#pragma once
// The agent tools over the high-speed library: fourteen board tools that the host
// answers behind its high-speed hook, and six free-standing calculators.

#include "agent/tool_spec.h"
#include "hs/emc.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace AIHighSpeedTools {

inline constexpr std::array<std::string_view, 14> kBoardTools = {
    "get_design_summary", "get_stackup",       "get_net_topology", "get_constraints",
    "run_hs_checks",      "propose_patch",     "preview_patch",    "apply_approved_patch",
    "rollback_revision",  "generate_report",   "check_interfaces", "get_power_rails",
    "get_layout_intents", "check_layout_edit",
};

inline constexpr std::array<std::string_view, 6> kCalculatorTools = {
    "calculate_impedance", "estimate_delay_skew", "run_simulation",
    "estimate_crosstalk",  "calculate_pdn",       "estimate_emission",
};

// The board tools then the calculators: twenty names.
const std::vector<std::string>& names();
bool handles(const std::string& name);
// False for apply_approved_patch, rollback_revision and every name not handled here.
bool readOnly(const std::string& name);

// With the hook: the fourteen board tools, then the six calculators; without: the six.
std::vector<AIManager::ToolSpec> specs(bool boardHasHighSpeedHook);

using json = nlohmann::json;
// (tool name, arguments) -> answer: the host's high-speed board hook.
using Hook = std::function<std::string(const std::string&, const json&)>;

// One call's answer. Arguments that are not an object count as an empty one. A calculator
// without a board key is computed here, hook or not; everything else goes to the hook, or,
// without one, gets the no-PCB text. Wrongly typed arguments are refused in one line.
std::string call(const std::string& name, const json& args, const Hook& hook);
// The call's one-line progress text, Vietnamese when asked. Never throws: a value of the
// wrong type counts as absent.
std::string describe(const std::string& name, const json& args, bool vietnamese);

// The free-standing calculators; each takes the argument object and answers one refusal
// line, or a headline, a line feed and the result as indented JSON.
std::string impedanceFrom(const json& args);
std::string delaySkewFrom(const json& args);
std::string simulateFrom(const json& args);
// The pair, fly-by and tee topologies of simulateFrom.
std::string simulateTopology(const json& args, const std::string& topology);
std::string crosstalkFrom(const json& args);
std::string pdnFrom(const json& args);
std::string emissionFrom(const json& args);
// Runs the emission estimate of `source` against `limit` and answers it, filling `result`.
std::string emissionJson(const HS::Emc::Source& source, const HS::Emc::Limit& limit, json result);

}  // namespace AIHighSpeedTools
