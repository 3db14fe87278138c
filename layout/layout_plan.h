#pragma once
// The process-wide layout plan: eleven numbered steps from reading the circuit to applying an
// accepted layout, moved along by update_plan, by the other tools' results and by circuit-rule
// measurements. Any thread may call; one mutex guards the shared plan. `build` and `describe`
// work on values only.

#include "place/order/place_order.h"
#include "rules/pcb_roles.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace AILayoutPlan {

struct Step {
    std::string id;      // "read", "ask", "stackup", "intent", "mechanical", "place", "route-critical",
                         // "route", "verify", "fix", "apply"
    std::string title;
    std::string why;
    std::string status;  // "todo", "doing", "done", "waiting", "failed", "skipped"
    std::string note;    // the latest outcome; empty when none
};

struct Plan {
    int number = 0;  // given by publish
    std::string title;
    std::vector<std::string> reading;
    std::vector<AIPcbRoles::Question> questions;
    std::vector<Step> steps;
    int pass = 0;
    int fail = 0;
    int warnings = 0;
    int notMeasurable = 0;
    std::vector<std::string> failing;
    std::vector<std::string> log;  // at most 30 entries, oldest first
    std::string measuredOn;
    bool beforeLayout = false;
};

// Notes are kept to this many bytes, cut on a UTF-8 boundary.
constexpr std::size_t kNoteBytes = 2048;
constexpr std::size_t kLogEntries = 30;

// A new, unpublished plan; `order` may be null. Touches no shared state.
Plan build(const AIPcbRoles::Analysis& analysis, const std::string& title, const AIPlaceOrder::Order* order);
// Makes the plan the current one under the next number and returns that number.
int publish(Plan plan);
std::string describe(const Plan& plan);
// The update_plan tool; always a text answer.
std::string update(const std::string& step, const std::string& status, const std::string& note);
// Advances the current plan after another tool answered `result` to `args`.
void onTool(const std::string& tool, const nlohmann::json& args, const std::string& result);
// Records one circuit-rule measurement taken on `on`.
void measured(const AIPcbRoles::Analysis& analysis, const std::vector<AIPcbRoles::Measured>& results,
              const std::string& on, bool beforeLayout);
bool active();
int version();
// A copy of the current plan; the default plan when none is active.
Plan snapshot();
void clear();

} // namespace AILayoutPlan
