// Routing of a high-speed tool call (local calculator, host hook or the no-PCB text) and the
// calls' progress texts.
#include "agent/high_speed_tools.h"
#include "agent/high_speed_tools_detail.h"

#include <initializer_list>

namespace AIHighSpeedTools {

namespace {

// Decides where a tool call is answered and which text is shown while it runs. call() first asks
// localFor() whether a calculator can work from the arguments alone; a board target in them rules
// that out. The call then goes to the host's hook, or, when there is none, ends in a text saying
// that no board is open. describe() doesn't depend on that route and looks the name up in kRows.
// No state is carried from one call to the next.
bool holdsAny(const json& args, std::initializer_list<const char*> keys)
{
    for (const char* key : keys)
        if (args.contains(key)) return true;
    return false;
}

using Local = std::string (*)(const json&);

// The local computation of a calculator call that names no board target; null otherwise.
Local localFor(const std::string& name, const json& args)
{
    // The key's presence decides, not its value: {"layer": null} still counts as a board question
    // and returns null here.
    if (name == "calculate_impedance" || name == "estimate_delay_skew") {
        if (holdsAny(args, {"layer", "net", "nets", "pair"})) return nullptr;
        return name == "calculate_impedance" ? impedanceFrom : delaySkewFrom;
    }
    // A net outranks free-standing values given beside it, so {"net": "CLK", "z0_ohm": 50} goes to
    // the board and not to simulateFrom.
    if (name == "run_simulation") return args.contains("net") ? nullptr : simulateFrom;
    if (name == "estimate_crosstalk") return args.contains("net") ? nullptr : crosstalkFrom;
    if (name == "calculate_pdn") return args.contains("rail") ? nullptr : pdnFrom;
    if (name == "estimate_emission") return holdsAny(args, {"net", "pair"}) ? nullptr : emissionFrom;
    // Board tools and unknown names both end here; telling them apart is left to the hook.
    return nullptr;
}

// One tool's texts; describe() compares name exactly, so a renamed tool must be renamed here too.
struct Row {
    const char* name;
    const char* english;
    const char* vietnamese;
};

// Progress texts; those ending in a space take the subject or id after them.
const Row kRows[] = {
    {"get_design_summary", "Reading the board's high-speed summary", "Đọc tổng quan high-speed của board"},
    {"get_stackup", "Reading the stack-up", "Đọc stack-up"},
    {"get_net_topology", "Reading the copper of ", "Đọc đồng của "},
    {"get_constraints", "Reading the high-speed rules", "Đọc các luật high-speed"},
    {"run_hs_checks", "Running the high-speed checks (changes nothing)", "Chạy kiểm tra high-speed (không đổi gì)"},
    {"propose_patch", "Proposing a fix for you to review", "Đề xuất một bản sửa để bạn duyệt"},
    {"preview_patch", "Previewing ", "Xem trước bản sửa "},
    {"apply_approved_patch", "Applying approved fix ", "Áp bản sửa đã duyệt "},
    {"rollback_revision", "Rolling back ", "Hoàn tác bản sửa "},
    {"generate_report", "Writing the high-speed report", "Viết báo cáo high-speed"},
    {"check_interfaces", "Checking interfaces against their profiles", "Đối chiếu interface với chuẩn"},
    {"get_power_rails", "Reading the power rails", "Đọc các rail nguồn"},
    {"get_layout_intents", "Reading what the layout must do", "Đọc yêu cầu high-speed cho layout"},
    {"check_layout_edit", "Checking proposed copper (changes nothing)", "Kiểm tra đồng định đi (không đổi gì)"},
    {"calculate_impedance", "Computing impedance", "Tính trở kháng"},
    {"estimate_delay_skew", "Computing delay and skew", "Tính trễ và skew"},
    {"run_simulation", "Simulating the line", "Mô phỏng đường truyền"},
    {"estimate_crosstalk", "Estimating crosstalk", "Ước lượng crosstalk"},
    {"calculate_pdn", "Computing the power network's impedance", "Tính trở kháng mạng nguồn"},
    {"estimate_emission", "Estimating radiated emission", "Ước lượng bức xạ EMI"},
};

}  // namespace

std::string call(const std::string& name, const json& args, const Hook& hook)
{
    // Null, an array or a bare text becomes an empty object, so the calculators and the hook can
    // rely on getting an object.
    const json normalised = args.is_object() ? args : json::object();
    if (const Local local = localFor(name, normalised)) return local(normalised);
    if (hook) return hook(name, normalised);
    return "No PCB is open, so " + name +
           " has no board to read. Say so; for a free-standing question give explicit values (calculate_impedance, "
           "estimate_delay_skew, run_simulation, estimate_crosstalk, calculate_pdn, estimate_emission).";
}

std::string describe(const std::string& name, const json& args, bool vietnamese)
{
    static const json kEmpty = json::object();
    // Both choices are const lvalues, so this binds a reference and copies nothing; kEmpty is
    // static for that reason.
    const json& in = args.is_object() ? args : kEmpty;
    const std::string id = detail::text(in, "id", "");
    for (const Row& row : kRows) {
        if (name != row.name) continue;
        std::string out = vietnamese ? row.vietnamese : row.english;
        if (name == "get_net_topology") {
            // The pair when it is given, else the net.
            out += detail::text(in, "pair", detail::text(in, "net", ""));
        } else if (name == "preview_patch") {
            // With id P-3 the English text reads "Previewing P-3 on a copy"; a missing id leaves a
            // gap, not an error.
            out += id + (vietnamese ? " trên bản sao" : " on a copy");
        } else if (name == "apply_approved_patch" || name == "rollback_revision") {
            out += id;
        }
        return out;
    }
    // A name without a row is shown as it stands.
    return name;
}

}  // namespace AIHighSpeedTools
