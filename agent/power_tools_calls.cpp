// A power tool call goes to the host's power hook; its progress text.
#include "agent/power_tools.h"

namespace AIPowerTools {

namespace {

using json = nlohmann::json;

// The text under `key` when it is one, else empty: a wrong type counts as absent.
std::string textOf(const json& args, const char* key)
{
    if (!args.is_object()) return {};
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Row {
    const char* name;
    const char* english;
    const char* vietnamese;
    const char* value;  // the argument appended to the text, or null
};

const Row kRows[] = {
    {"power_list_rails", "Reading the power rails", "Đọc các rail nguồn", nullptr},
    {"power_setup_rail", "Setting up rail ", "Khai báo rail ", "rail"},
    {"power_run_ir_drop", "Solving the DC IR drop ", "Giải sụt áp DC ", "rail"},
    {"power_get_results", "Reading the IR drop results", "Đọc kết quả sụt áp", nullptr},
    {"power_suggest_fixes", "Finding fixes for the drop", "Tìm cách giảm sụt áp", nullptr},
    {"power_propose_fix", "Proposing a fix: ", "Đề xuất sửa: ", "title"},
    {"power_preview_fix", "Previewing fix ", "Giải thử bản sửa ", "id"},
    {"power_apply_approved_fix", "Applying approved fix ", "Áp bản sửa đã duyệt ", "id"},
    {"power_report", "Writing the IR drop report", "Lập báo cáo sụt áp", nullptr},
    {"power_show", "Opening the Power Analyzer", "Mở Power Analyzer", nullptr},
};

}  // namespace

std::string call(const std::string& name, const json& args,
                 const std::function<std::string(const std::string&, const json&)>& hook)
{
    if (!handles(name)) return "Unknown tool " + name;
    if (!hook) return "No PCB is open: the Power Analyzer works on an open board. Say so rather than answering from memory.";
    return hook(name, args);
}

std::string describe(const std::string& name, const json& args, bool vietnamese)
{
    for (const Row& row : kRows)
        if (name == row.name)
            return std::string(vietnamese ? row.vietnamese : row.english) + (row.value ? textOf(args, row.value) : "");
    return name;
}

}  // namespace AIPowerTools
