#pragma once
// The agent tools over the high-speed library: fourteen board tools that the host
// answers behind its high-speed hook, and six free-standing calculators.

#include "agent/tool_spec.h"

#include <array>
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

}  // namespace AIHighSpeedTools
