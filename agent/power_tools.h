#pragma once
// The agent tools of the DC IR-drop analysis, answered by the host behind its power hook.

#include "agent/tool_spec.h"

#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace AIPowerTools {

inline constexpr std::array<std::string_view, 10> kTools = {
    "power_list_rails",  "power_setup_rail",    "power_run_ir_drop",        "power_get_results",
    "power_suggest_fixes", "power_propose_fix", "power_preview_fix",        "power_apply_approved_fix",
    "power_report",      "power_show",
};

const std::vector<std::string>& names();
bool handles(const std::string& name);
// False for power_setup_rail, power_apply_approved_fix and every name not handled here.
bool readOnly(const std::string& name);

// The ten tools in the order of kTools when the board has the power hook, else none.
std::vector<AIManager::ToolSpec> specs(bool boardHasPowerHook);

// A power tool's answer: "Unknown tool " for a name not handled here, the no-PCB text
// without the hook, else exactly what the hook answers for the unchanged arguments.
std::string call(const std::string& name, const nlohmann::json& args,
                 const std::function<std::string(const std::string&, const nlohmann::json&)>& hook);
// The call's one-line progress text, Vietnamese when asked. Never throws: a value of the
// wrong type counts as absent.
std::string describe(const std::string& name, const nlohmann::json& args, bool vietnamese);

}  // namespace AIPowerTools
