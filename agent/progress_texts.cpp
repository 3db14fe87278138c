// Progress texts of tool calls: the high-speed and power tools describe themselves; every
// other name has a fixed row, a row built from its arguments, or a line made from the name.
#include "agent/progress_texts.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "agent/high_speed_tools.h"
#include "agent/high_speed_tools_detail.h"
#include "agent/power_tools.h"
#include "board/text.h"

namespace AIAgent {

namespace {

using Json = nlohmann::json;

// Word read: a text value as it is, any other value as compact JSON; empty when absent.
std::string arg(const Json& args, const char* key)
{
    // Arguments that are not an object have no keys to look up, so they read the same as an absent
    // key, and the builders then choose their wording for an empty word.
    if (!args.is_object()) return {};
    const auto it = args.find(key);
    if (it == args.end()) return {};
    // The raw string is taken here because dump() would wrap it in quotes and escape it: "GND"
    // must reach the sentence as GND.
    if (it->is_string()) return it->get_ref<const std::string&>();
    // Indent -1 keeps the JSON on one line, and the replace handler puts a replacement character
    // where a string holds invalid UTF-8, where the default handler would throw. The number 555
    // reads as 555, a list as its bracketed text, and null as the word null, so an empty() test on
    // the result is true just for an absent key, an empty string or arguments that are not an
    // object.
    return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Typed reads: a value of another kind, or arguments that are not an object, give the default.
std::string text(const Json& args, const char* key, const std::string& fallback = {})
{
    // Unlike arg, this does not turn other kinds of value into words. Choose between the two by
    // whether a number or list should show up in the sentence or give way to the fallback.
    return AIHighSpeedTools::detail::text(args, key, fallback);
}

// The default is false, so a call that leaves out "commit" is described as a preview or a trial
// and not as a write.
bool flag(const Json& args, const char* key) { return AIHighSpeedTools::detail::flag(args, key, false); }

// A whole number; a fraction is cut toward zero and held within long long.
long long whole(const Json& args, const char* key)
{
    // Zero stands for "no usable number" throughout this function, so a caller cannot tell a
    // missing value from a real 0.
    if (!args.is_object()) return 0;
    const auto it = args.find(key);
    if (it == args.end() || !it->is_number()) return 0;
    // The unsigned test has to come before the integer one, because is_number_integer() is also
    // true for unsigned values, and reading a large one straight as long long would lose its
    // value.
    if (it->is_number_unsigned()) {
        const std::uint64_t u = it->get<std::uint64_t>();
        // Values above LLONG_MAX stick to it: 9223372036854775808 becomes 9223372036854775807 and
        // does not turn negative.
        return u > static_cast<std::uint64_t>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (it->is_number_integer()) return it->get<long long>();
    const double d = it->get<double>();
    // NaN fails both range comparisons below and would reach the cast, where converting it to an
    // integer is undefined behaviour.
    if (std::isnan(d)) return 0;
    // The bounds sit a little inside the real limits of about 9.223e18, so any double that gets
    // past them fits in long long and the cast is defined. The price is that a double between
    // 9.2e18 and the true limit is also reported as the limit.
    if (d >= 9.2e18) return LLONG_MAX;
    if (d <= -9.2e18) return LLONG_MIN;
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<long long>(d);
}

// Present and not empty by the JSON library's emptiness: null, [] and {} are empty.
bool filled(const Json& args, const char* key)
{
    if (!args.is_object()) return false;
    const auto it = args.find(key);
    // The library calls a string or a number non-empty whatever it holds, so "edits": "" and
    // "edits": 0 count as filled, while "edits": [] does not.
    return it != args.end() && !it->empty();
}

std::string countOf(const Json& args, const char* key)
{
    // The count is returned as text because the callers splice it straight into a sentence.
    if (!args.is_object()) return "0";
    const auto it = args.find(key);
    // Anything but an array counts as 0, an object with members included. An array of three
    // options gives "3", whatever the elements are.
    return std::to_string(it != args.end() && it->is_array() ? it->size() : 0);
}

// Quotes inside the text are not escaped. The result is for reading, not for parsing.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// What a row builder gets to work with. The three references point at objects owned by
// describeCall or its caller, so a Call is good only while the builder runs; a builder must return
// its own string and keep none of these references.
struct Call {
    const Json& args;
    bool vi;
    // Selector and query are already read through arg, so they are empty when absent and hold JSON
    // text when the argument was not a string.
    const std::string& selector;
    const std::string& query;
    // Both texts are built before the choice is made, so neither argument expression may depend on
    // the language or have a side effect. Many builders call it once for the part that differs by
    // language and then append a shared word.
    std::string pick(const std::string& en, const std::string& vn) const { return vi ? vn : en; }
};

// One row of the fixed table. The English text must be present, since it is turned into a
// std::string and also stands in when the Vietnamese one is null.
struct Fixed {
    const char* en;
    const char* vi;  // null: the English text
};

// Rows for tools whose sentence does not depend on their arguments. The keys are views of string
// literals, which live as long as the program; a key made from a temporary string would dangle.
const std::unordered_map<std::string_view, Fixed>& fixedTexts()
{
    // The table is built on the first call, and that initialisation is thread-safe for a local
    // static. Keys must be unique: of two rows with the same name only one is kept, without any
    // error.
    static const std::unordered_map<std::string_view, Fixed> table = {
        {"list_blocks", {"Listing the blocks of this board", "Liệt kê các khối của mạch"}},
        {"get_findings", {"Reading the board's findings", "Đang đọc các cảnh báo của mạch"}},
        {"get_board", {"Reading the board: shape, layers, zones, placement", "Đọc board: hình dạng, lớp, zone, đặt linh kiện"}},
        {"score_board", {"Scoring the board", "Chấm điểm board"}},
        {"propose_placement", {"Searching for a better arrangement", "Tìm cách sắp xếp tốt hơn"}},
        {"apply_placement", {"Applying the proposed arrangement", "Áp cách sắp xếp đã đề xuất"}},
        {"propose_layout_intent", {"Stating this board's layout requirements", "Nêu ràng buộc bố trí cho board này"}},
        {"checkpoint_board", {"Keeping a copy of the board", "Lưu một bản sao của board"}},
        {"restore_board", {"Putting the board back to a saved copy", "Đưa board về bản đã lưu"}},
        {"close_open_connections", {"Joining the connections still open", "Nối nốt các dây còn hở"}},
        {"analyze_current", {"Solving what each node carries", "Tính dòng từng node chịu được"}},
        {"analyze_thermal", {"Solving the board's heat", "Tính nhiệt của board"}},
        {"analyze_noise", {"Estimating noise on quiet nets", "Ước lượng nhiễu lên net yếu"}},
        {"check_manufacturing", {"Checking what a fab can make", "Kiểm tra khả năng sản xuất"}},
        {"view_board", {"Looking at the copper", "Xem ảnh lớp đồng"}},
        {"plan_half_bridges", {"Working out stacked half-bridges", "Tính vị trí xếp chồng nửa cầu"}},
        {"plan_decoupling", {"Working out capacitors at their pins", "Tính vị trí tụ sát chân IC"}},
        {"add_vias", {"ADDING vias to the board", "ĐANG THÊM via vào board"}},
        {"repeat_channel", {"Repeating a channel's layout", "Chép bố cục kênh sang các kênh khác"}},
        {"get_layout_rules", {"Reading the layout rules: fab, net classes, what each layer is for", "Đọc luật layout: fab, net class, vai trò từng lớp đồng"}},
        {"set_layout_rules", {"Changing the layout rules for this session", "Đổi luật layout cho phiên này"}},
        {"check_board", {"Checking DRC, DFM and the layout", "Kiểm tra DRC, DFM và layout"}},
        {"plan_layout", {"Reading the circuit and planning the layout", "Đọc mạch và lập kế hoạch layout"}},
        {"verify_layout", {"Measuring the circuit's rules on the layout", "Đo các luật của mạch trên layout"}},
        {"optimize_layout", {"Laying out and iterating until done (nothing changed yet)", "Layout và lặp cho tới khi xong (chưa đổi gì trên board)"}},
        {"propose_floorplans", {"Laying out floorplans of the blocks (nothing changed yet)", nullptr}},
        {"read_mechanical", {"Reading the board stack, the 3D model and the standard boards", "Đọc tháp board, mô hình 3D và form factor chuẩn"}},
        {"read_assembly", {"Reading the project's PCBs, their sheets and the assembly", "Đọc project: các PCB, sheet gốc của từng PCB và assembly"}},
        {"apply_board_split", {"Splitting the project into boards and writing its assembly", "Tách thành nhiều board trong project và ghi assembly"}},
        {"run_drc", {"Running DRC on the PCB", "Chạy DRC trên PCB"}},
        {"run_erc", {"Running ERC on the schematic", "Chạy ERC trên sơ đồ"}},
        {"propose_erc_fix", {"Proposing ERC fixes for you to approve", "Đề xuất sửa lỗi ERC để bạn duyệt"}},
        {"propose_erc_exclusion", {"Proposing an ERC item be left as designed", "Đề xuất coi một mục ERC là cố ý"}},
        {"check_pcb_sync", {"Comparing the schematic against the PCB", "Đối chiếu sơ đồ với PCB"}},
        {"preview_edit", {"Trying the change on a copy of the board", "Thử thay đổi trên một bản sao của mạch"}},
        {"propose_action", {"Proposing a change for you to approve", "Đề xuất một thay đổi để bạn duyệt"}},
        {"check_draft", {"Checking the planned design", "Kiểm tra thiết kế đang dựng"}},
        {"check_power", {"Checking the rails' voltages", "Kiểm tra điện áp các rail nguồn"}},
        {"check_pool", {"Checking what the library pool has", "Xem thư viện có sẵn những gì"}},
        {"inspect_spice_model", {"Inspecting the SPICE model library", "Kiểm tra model SPICE trong thư viện"}},
        {"validate_spice_model", {"Validating a proposed SPICE model", "Kiểm định model SPICE đề xuất"}},
        {"get_netlist", {"Reading the generated SPICE netlist", "Đọc netlist SPICE của lần chạy gần nhất"}},
        {"get_sim_log", {"Reading the ngspice engine log", "Đọc log ngspice của lần chạy gần nhất"}},
        {"get_preflight", {"Reading the pre-simulation check", "Đọc kết quả kiểm tra trước mô phỏng"}},
        {"get_testbench", {"Reading the testbench and its acceptance criteria", "Đọc testbench và tiêu chí nghiệm thu"}},
        {"list_signals", {"Listing the measured signals", "Liệt kê các tín hiệu đo được"}},
        {"measure_signal", {"Measuring a simulated signal", "Đo tín hiệu trên dạng sóng mô phỏng"}},
        {"draft_spice_model", {"Drafting a behavioral model for review", "Tạo bản nháp model hành vi để duyệt"}},
    };
    return table;
}

using Builder = std::string (*)(const Call&);

// Rows for tools whose sentence depends on the arguments. Each builder is stored as a plain
// function pointer, which works because the lambdas capture nothing; a lambda with a capture would
// not convert, so whatever a builder needs has to come through Call.
const std::unordered_map<std::string_view, Builder>& builtTexts()
{
    static const std::unordered_map<std::string_view, Builder> table = {
        {"get_focus",
         [](const Call& c) {
             // The selector is appended outside pick, as the same word follows both languages:
             // "U3" gives "Reading U3".
             return c.selector.empty() ? c.pick("Reading the netlist", "Đọc netlist")
                                       : c.pick("Reading ", "Đọc ") + c.selector;
         }},
        {"search_design",
         [](const Call& c) {
             // The query sits inside pick, not after it, because the Vietnamese sentence goes on
             // after the quoted words.
             return c.query.empty() ? c.pick("Searching the board", "Tìm trong mạch")
                                    : c.pick("Searching the board for " + quoted(c.query),
                                             "Tìm " + quoted(c.query) + " trong mạch");
         }},
        {"edit_zones",
         [](const Call& c) {
             const std::string action = arg(c.args, "action");
             // With net "GND" and layer "B.Cu" this gives "Pouring GND on B.Cu". With neither it
             // gives "Pouring copper", as the layer part is dropped whole, preposition included.
             if (action == "add") {
                 std::string net = arg(c.args, "net");
                 if (net.empty()) net = "copper";
                 const std::string layer = arg(c.args, "layer");
                 return c.pick("Pouring ", "Đổ đồng ") + net +
                        (layer.empty() ? std::string() : c.pick(" on ", " trên ") + layer);
             }
             if (action == "remove") return c.pick("Removing a copper pour", "Gỡ vùng đổ đồng");
             if (action == "refill") return c.pick("Refilling every copper pour", "Đổ lại mọi vùng đồng");
             // A missing or unknown action lands here and is described as reading.
             return c.pick("Reading the copper pours", "Đọc các vùng đổ đồng");
         }},
        {"align_parts",
         [](const Call& c) {
             // Just the exact word "tidy" selects the first text; a missing mode gets the other
             // one.
             return arg(c.args, "mode") == "tidy"
                        ? c.pick("Snapping passives into rows", "Nắn linh kiện thụ động vào hàng")
                        : c.pick("Laying alike parts out alike", "Xếp các linh kiện giống nhau thành hàng");
         }},
        {"compare_spots",
         [](const Call& c) {
             std::string part = arg(c.args, "part");
             if (part.empty()) part = "a part";
             return c.pick("Comparing spots for ", "So chỗ đặt ") + part;
         }},
        {"propose_layout",
         [](const Call& c) {
             const std::string stages = text(c.args, "stages");
             // The stages go in brackets after the sentence, and the brackets disappear with them
             // when the argument is empty.
             return c.pick("Laying the board out on a copy", "Chạy layout trên bản sao") +
                    (stages.empty() ? std::string() : " (" + stages + ")");
         }},
        {"evaluate_layouts",
         [](const Call& c) {
             // Counts the entries of the list without looking into them: two options give "Laying
             // the board out 2 ways and comparing them".
             const std::string n = countOf(c.args, "options");
             return c.pick("Laying the board out " + n + " ways and comparing them",
                           "Chạy và so " + n + " phương án layout (chưa đổi gì)");
         }},
        {"apply_layout",
         [](const Call& c) {
             const std::string option = text(c.args, "option");
             return option.empty() ? c.pick("Applying the proposed layout to the board", "Áp layout đã đề xuất lên board")
                                   : c.pick("Applying option " + quoted(option) + " to the board",
                                            "Áp phương án " + quoted(option) + " lên board");
         }},
        {"high_speed",
         [](const Call& c) {
             // "report" matches none of the tests below, so a call without an action falls through
             // to the last text, as does any unknown action.
             const std::string action = text(c.args, "action", "report");
             // Commit changes the wording of "apply" and "tune" alone; the pair, group and stackup
             // texts are the same with or without it.
             const bool commit = flag(c.args, "commit");
             if (action == "apply")
                 return commit ? c.pick("Applying high-speed rules to the board", "Áp luật high-speed cho board")
                               : c.pick("Previewing high-speed rules", "Xem trước luật high-speed");
             if (action == "tune")
                 return commit ? c.pick("Tuning high-speed lengths", "Cân chiều dài dây high-speed")
                               : c.pick("Previewing length tuning", "Xem trước cân chiều dài");
             if (action == "pair") return c.pick("Declaring a differential pair", "Khai báo cặp vi sai");
             if (action == "group") return c.pick("Creating a length-matched group", "Tạo nhóm cân chiều dài");
             if (action == "stackup") return c.pick("Setting the board stackup", "Đặt stackup của board");
             return c.pick("Reading the board's high-speed signals", "Đọc tín hiệu high-speed của board");
         }},
        {"ipc_calc",
         [](const Call& c) { return c.pick("Computing by IPC (", "Tính theo IPC (") + text(c.args, "what") + ")"; }},
        {"research_layout",
         [](const Call& c) {
             // The inner read is the fallback of the outer one, so "ref" wins when both are given,
             // "part" is used when "ref" is absent, and with neither the sentence ends before "
             // for ".
             const std::string subject = text(c.args, "ref", text(c.args, "part"));
             return c.pick("Reading the datasheet's layout section", "Đọc phần layout trong datasheet") +
                    (subject.empty() ? std::string() : c.pick(" for ", " của ") + subject);
         }},
        {"update_plan",
         [](const Call& c) {
             return c.pick("Noting the reasoning on the plan (", "Ghi lập luận vào kế hoạch (") + text(c.args, "step") + ")";
         }},
        {"report_step", [](const Call& c) { return "Showing a step: " + text(c.args, "title"); }},
        {"edit_board_shape",
         [](const Call& c) {
             // Edits are tested before commit, so a call with commit set but an absent or empty
             // edit list is still described as reading.
             if (!filled(c.args, "edits")) return c.pick("Reading the board's shape", "Đọc hình dạng board");
             return flag(c.args, "commit") ? c.pick("Writing the board's shape", "Ghi hình dạng board vào project")
                                           : c.pick("Trying the board's shape", "Thử hình dạng board (chưa ghi)");
         }},
        {"edit_floorplan",
         [](const Call& c) { return "Changing floorplan " + text(c.args, "floorplan") + " (nothing changed yet)"; }},
        {"view_placement",
         [](const Call& c) { return "Looking at the placement (" + text(c.args, "what", "board") + ")"; }},
        {"read_layout",
         [](const Call& c) {
             const std::string option = text(c.args, "option");
             // View and option share one pair of brackets, so the option brings its own comma.
             // View absent and option "B" gives "Reading the layout (summary, option B)".
             return c.pick("Reading the layout (", "Đọc layout (") + text(c.args, "view", "summary") +
                    (option.empty() ? std::string() : c.pick(", option ", ", phương án ") + option) + ")";
         }},
        {"set_copper_layers",
         [](const Call& c) {
             return c.pick("Recording the chosen copper layers: ", "Ghi số lớp đồng người dùng chọn: ") +
                    std::to_string(whole(c.args, "copper_layers"));
         }},
        {"set_board_sides",
         [](const Call& c) {
             // Exactly 2 after cutting the fraction means both sides. Any other value, a missing
             // one included, is described as top side only.
             return whole(c.args, "sides") == 2
                        ? c.pick("Allowing parts on both sides", "Cho phép đặt linh kiện cả hai mặt")
                        : c.pick("Keeping parts on the top side", "Chỉ đặt linh kiện mặt trên");
         }},
        {"edit_board_stack",
         [](const Call& c) {
             // The same trial and write pair as for the board's shape, but with no reading text: a
             // call without edits is still called a trial.
             return flag(c.args, "commit") ? c.pick("Writing the board stack", "Ghi tháp board vào project")
                                           : c.pick("Trying the board stack", "Thử tháp board (chưa ghi)");
         }},
        {"evaluate_topologies",
         [](const Call& c) {
             const std::string n = countOf(c.args, "options");
             return c.pick("Measuring " + n + " options: one board or a tower", "So " + n + " phương án: một board hay tháp");
         }},
        {"plan_board_split",
         [](const Call& c) {
             // An empty list of links counts as no links, so the call is described as reading what
             // crosses between the boards.
             return filled(c.args, "links")
                        ? c.pick("Planning the split: connectors and pinouts", "Thử chia board: connector và pinout (chưa ghi)")
                        : c.pick("Reading what crosses between the boards", "Đọc các net đi giữa các board");
         }},
        {"apply_topology",
         [](const Call& c) {
             const std::string name = arg(c.args, "name");
             // The name follows a colon that goes away with it, so a call without one ends cleanly
             // at the word "option".
             return c.pick("Applying the chosen option", "Áp phương án đã chọn") + (name.empty() ? std::string() : ": " + name);
         }},
        {"lookup_datasheet",
         [](const Call& c) {
             const std::string mpn = arg(c.args, "mpn");
             // The part number stands in the middle of the English sentence and at the end of the
             // Vietnamese one, so each language builds its whole text.
             return mpn.empty() ? c.pick("Looking up a datasheet", "Tra datasheet")
                                : c.pick("Looking up the " + mpn + " datasheet", "Tra datasheet " + mpn);
         }},
        {"read_datasheet",
         [](const Call& c) {
             const std::string mpn = arg(c.args, "mpn");
             const std::string topic = arg(c.args, "topic");
             // The topic is the same in both languages and is added after pick. MPN "LM358" with
             // topic "pinout" gives "Reading the LM358 datasheet: pinout".
             return c.pick("Reading the " + mpn + " datasheet", "Đọc datasheet " + mpn) +
                    (topic.empty() ? std::string() : ": " + topic);
         }},
        {"research_part",
         [](const Call& c) {
             const std::string mpn = arg(c.args, "mpn");
             return c.pick("Researching " + mpn + " (catalogues, datasheet, lands)",
                           "Tìm hiểu linh kiện " + mpn + " (catalogue, datasheet, land)");
         }},
        {"find_alternatives",
         [](const Call& c) {
             const std::string ref = arg(c.args, "ref");
             // The reference goes in front of a possessive in English, so "U7" gives "Looking for
             // parts that do U7's job, each checked against its datasheet".
             return c.pick("Looking for parts that do " + ref + "'s job, each checked against its datasheet",
                           "Tìm linh kiện thay thế cho " + ref + " và kiểm từng con theo datasheet");
         }},
        {"draft_part",
         [](const Call& c) {
             const std::string mpn = arg(c.args, "mpn");
             return c.pick("Drafting " + mpn + " and checking it against its datasheet",
                           "Dựng nháp symbol + land cho " + mpn + " và kiểm theo datasheet");
         }},
        {"lookup_lcsc",
         [](const Call& c) {
             const std::string mpn = arg(c.args, "mpn");
             return c.pick("Checking " + mpn + "'s price and stock at LCSC", "Tra giá và tồn kho " + mpn + " trên LCSC");
         }},
        {"lookup_part_catalog",
         [](const Call& c) {
             const std::string mpn = arg(c.args, "mpn");
             // Without a part number the sentence names just the catalogues; with one, English
             // adds it at the end and Vietnamese puts it in the middle.
             return mpn.empty() ? c.pick("Asking the part catalogues", "Tra catalogue nhà phân phối")
                                : c.pick("Asking the part catalogues about " + mpn,
                                         "Tra " + mpn + " trong catalogue nhà phân phối");
         }},
        {"search_library",
         [](const Call& c) {
             // Like search_design, but speaking of the library; the empty query has its own text
             // so that no empty pair of quotes is shown.
             return c.query.empty() ? c.pick("Searching the component library", "Tìm trong thư viện linh kiện")
                                    : c.pick("Searching the library for " + quoted(c.query),
                                             "Tìm " + quoted(c.query) + " trong thư viện");
         }},
        {"inspect_library_symbol",
         [](const Call& c) {
             // The shared selector names the symbol here, while the next row uses the same
             // argument to name a part.
             return c.selector.empty() ? c.pick("Reading a symbol's real pinout", "Đọc pinout thật của symbol")
                                       : c.pick("Reading the real pinout of ", "Đọc pinout thật của ") + c.selector;
         }},
        {"get_contract",
         [](const Call& c) {
             return c.selector.empty() ? c.pick("Reading a part's requirements", "Xem yêu cầu điện của một linh kiện")
                                       : c.pick("Reading what " + c.selector + " requires", "Xem " + c.selector + " cần những gì");
         }},
        {"check_component",
         [](const Call& c) {
             const std::string refdes = arg(c.args, "refdes");
             // The reference designator is read from its own key, "refdes", not from the shared
             // selector that get_contract uses.
             return refdes.empty() ? c.pick("Checking a part against its contract", "Kiểm tra một linh kiện theo contract của nó")
                                   : c.pick("Checking " + refdes + " against its contract",
                                            "Kiểm tra " + refdes + " theo contract của nó");
         }},
        {"get_draft",
         [](const Call& c) {
             const std::string section = arg(c.args, "section");
             // The section is shown as the caller wrote it and is not translated.
             return c.pick("Reading the planned design", "Đọc thiết kế đang dựng") +
                    (section.empty() ? std::string() : " (" + section + ")");
         }},
        {"trace_draft",
         [](const Call& c) {
             return c.selector.empty() ? c.pick("Tracing the planned netlist", "Lần theo netlist đang dựng")
                                       : c.pick("Tracing " + c.selector + " in the plan", "Lần theo " + c.selector + " trong thiết kế");
         }},
        {"arrange_block",
         [](const Call& c) {
             const std::string block = arg(c.args, "block");
             return c.pick("Arranging the " + block + " block", "Xếp lại khối " + block);
         }},
        {"view_sheet",
         [](const Call& c) {
             const std::string sheet = arg(c.args, "sheet");
             // An absent sheet name is described as the sheet now open, so the text still says
             // which sheet is meant.
             return sheet.empty() ? c.pick("Looking at the open schematic sheet", "Nhìn trang schematic đang mở")
                                  : c.pick("Looking at sheet ", "Nhìn trang ") + sheet;
         }},
        {"get_block_layout",
         [](const Call& c) {
             const std::string block = arg(c.args, "block");
             // An absent block is described as the selected one; score_layout below follows the
             // same rule.
             return block.empty() ? c.pick("Reading the selected block layout", "Đọc bố cục khối đang chọn")
                                  : c.pick("Reading the " + block + " block layout", "Đọc bố cục khối " + block);
         }},
        {"score_layout",
         [](const Call& c) {
             const std::string block = arg(c.args, "block");
             return block.empty() ? c.pick("Scoring the selected block layout", "Chấm điểm bố cục khối đang chọn")
                                  : c.pick("Scoring the " + block + " block layout", "Chấm điểm bố cục khối " + block);
         }},
        {"install_spice_model",
         [](const Call& c) {
             const std::string model = arg(c.args, "model");
             // The text says that the library is written to whether or not a model is named, as
             // this row reads no commit flag.
             return model.empty() ? c.pick("WRITING a SPICE model into your library", "GHI model SPICE vào thư viện của bạn")
                                  : c.pick("WRITING a SPICE model for " + model + " into your library",
                                           "GHI model SPICE cho " + model + " vào thư viện");
         }},
    };
    return table;
}

// route_all_nets -> "Route all nets".
std::string fromName(const std::string& name)
{
    // Works on a copy because the loop below changes characters in place.
    std::string out = name;
    for (char& ch : out)
        if (ch == '_') ch = ' ';
    // The test keeps out[0] from being changed on an empty name, which can arrive from a call such
    // as "({})". Only the first character is raised; the rest keep their case.
    if (!out.empty()) out[0] = AIText::upperAscii(out[0]);
    return out;
}

} // namespace

// Tries the sources from the most specific to the most general, and the first that knows the name
// gives the text: the high-speed tools, the power tools, the fixed rows, the built rows, then the
// name itself. Every name therefore gets some answer, and an unknown tool is not an error.
std::string describeCall(const std::string& name, const Json& args, AILang::Lang lang)
{
    const bool vi = lang == AILang::Lang::Vietnamese;
    // Read once here, since several builders share these two arguments. They must outlive the
    // builder call below, because Call holds references to them.
    const std::string selector = arg(args, "selector");
    const std::string query = arg(args, "query");
    // This test comes before the tables, so a row for a name that handles() accepts, here or on
    // the next line, is not reached. Check both tool groups before adding or changing a row.
    if (AIHighSpeedTools::handles(name)) return AIHighSpeedTools::describe(name, args, vi);
    if (AIPowerTools::handles(name)) return AIPowerTools::describe(name, args, vi);

    // A row without Vietnamese text falls back to English, as propose_floorplans does. The chosen
    // pointer is copied into the returned string.
    if (const auto it = fixedTexts().find(name); it != fixedTexts().end())
        return vi && it->second.vi ? it->second.vi : it->second.en;
    // The temporary Call lasts until the builder has returned, which is long enough because the
    // builder hands back a string of its own.
    if (const auto it = builtTexts().find(name); it != builtTexts().end())
        return it->second(Call{args, vi, selector, query});
    // The arguments are ignored here, and the line is the same in both languages as it is made
    // from the tool's name alone.
    return fromName(name);
}

// Takes a call written as text, such as get_focus({"selector":"U3"}). The bracket is at index 9,
// so the name is "get_focus", the JSON between the outer brackets is parsed, and the other
// overload answers "Reading U3" in English.
std::string describeCall(const std::string& call, AILang::Lang lang)
{
    // The first bracket ends the name; later ones may belong to strings inside the arguments.
    const std::size_t open = call.find('(');
    // Text without this shape is taken whole as a name with no arguments. The order of the tests
    // matters: an empty string has no bracket, so back(), which is undefined on an empty string,
    // is not reached.
    if (open == std::string::npos || call.back() != ')') return describeCall(call, Json::object(), lang);
    // The range leaves out both outer brackets. With exceptions turned off, bad JSON gives a
    // discarded value and does not throw, and so does the empty range of "list_blocks()".
    Json args = Json::parse(call.begin() + static_cast<std::ptrdiff_t>(open) + 1, call.end() - 1, nullptr, false);
    // Replaces a discarded value, and also valid JSON of another kind such as a list or a number,
    // so that a malformed call is still described by its name.
    if (!args.is_object()) args = Json::object();
    return describeCall(call.substr(0, open), args, lang);
}

} // namespace AIAgent
