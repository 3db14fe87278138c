// Progress texts: every row in both languages, the one-text form, values of the wrong type
// and random names, arguments and texts.
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "agent/progress_texts.h"
#include "support/rng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iterator>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using AILang::Lang;

const Lang kVi = Lang::Vietnamese;
const Lang kEn = Lang::English;

// These two wrap the form that takes a name and arguments; the form that takes one text is called
// directly where it is tested.
std::string en(const std::string& name, const json& args) { return AIAgent::describeCall(name, args, kEn); }
std::string vi(const std::string& name, const json& args) { return AIAgent::describeCall(name, args, kVi); }

// Rows whose text ignores the arguments; an empty Vietnamese text means the English one.
TEST(ProgressTexts, FixedRows)
{
    // A row is checked four ways: in English with empty and with filled arguments, in Vietnamese
    // with empty arguments, and in Vietnamese through the one-text form.
    const struct {
        const char* name;
        const char* en;
        const char* vi;
    } rows[] = {
        {"list_blocks", "Listing the blocks of this board", "Liệt kê các khối của mạch"},
        {"get_findings", "Reading the board's findings", "Đang đọc các cảnh báo của mạch"},
        {"get_board", "Reading the board: shape, layers, zones, placement", "Đọc board: hình dạng, lớp, zone, đặt linh kiện"},
        {"score_board", "Scoring the board", "Chấm điểm board"},
        {"propose_placement", "Searching for a better arrangement", "Tìm cách sắp xếp tốt hơn"},
        {"apply_placement", "Applying the proposed arrangement", "Áp cách sắp xếp đã đề xuất"},
        {"propose_layout_intent", "Stating this board's layout requirements", "Nêu ràng buộc bố trí cho board này"},
        {"checkpoint_board", "Keeping a copy of the board", "Lưu một bản sao của board"},
        {"restore_board", "Putting the board back to a saved copy", "Đưa board về bản đã lưu"},
        {"close_open_connections", "Joining the connections still open", "Nối nốt các dây còn hở"},
        {"analyze_current", "Solving what each node carries", "Tính dòng từng node chịu được"},
        {"analyze_thermal", "Solving the board's heat", "Tính nhiệt của board"},
        {"analyze_noise", "Estimating noise on quiet nets", "Ước lượng nhiễu lên net yếu"},
        {"check_manufacturing", "Checking what a fab can make", "Kiểm tra khả năng sản xuất"},
        {"view_board", "Looking at the copper", "Xem ảnh lớp đồng"},
        {"plan_half_bridges", "Working out stacked half-bridges", "Tính vị trí xếp chồng nửa cầu"},
        {"plan_decoupling", "Working out capacitors at their pins", "Tính vị trí tụ sát chân IC"},
        {"add_vias", "ADDING vias to the board", "ĐANG THÊM via vào board"},
        {"repeat_channel", "Repeating a channel's layout", "Chép bố cục kênh sang các kênh khác"},
        {"get_layout_rules", "Reading the layout rules: fab, net classes, what each layer is for", "Đọc luật layout: fab, net class, vai trò từng lớp đồng"},
        {"set_layout_rules", "Changing the layout rules for this session", "Đổi luật layout cho phiên này"},
        {"check_board", "Checking DRC, DFM and the layout", "Kiểm tra DRC, DFM và layout"},
        {"plan_layout", "Reading the circuit and planning the layout", "Đọc mạch và lập kế hoạch layout"},
        {"verify_layout", "Measuring the circuit's rules on the layout", "Đo các luật của mạch trên layout"},
        {"optimize_layout", "Laying out and iterating until done (nothing changed yet)", "Layout và lặp cho tới khi xong (chưa đổi gì trên board)"},
        {"propose_floorplans", "Laying out floorplans of the blocks (nothing changed yet)", ""},
        {"read_mechanical", "Reading the board stack, the 3D model and the standard boards", "Đọc tháp board, mô hình 3D và form factor chuẩn"},
        {"read_assembly", "Reading the project's PCBs, their sheets and the assembly", "Đọc project: các PCB, sheet gốc của từng PCB và assembly"},
        {"apply_board_split", "Splitting the project into boards and writing its assembly", "Tách thành nhiều board trong project và ghi assembly"},
        {"run_drc", "Running DRC on the PCB", "Chạy DRC trên PCB"},
        {"run_erc", "Running ERC on the schematic", "Chạy ERC trên sơ đồ"},
        {"propose_erc_fix", "Proposing ERC fixes for you to approve", "Đề xuất sửa lỗi ERC để bạn duyệt"},
        {"propose_erc_exclusion", "Proposing an ERC item be left as designed", "Đề xuất coi một mục ERC là cố ý"},
        {"check_pcb_sync", "Comparing the schematic against the PCB", "Đối chiếu sơ đồ với PCB"},
        {"preview_edit", "Trying the change on a copy of the board", "Thử thay đổi trên một bản sao của mạch"},
        {"propose_action", "Proposing a change for you to approve", "Đề xuất một thay đổi để bạn duyệt"},
        {"check_draft", "Checking the planned design", "Kiểm tra thiết kế đang dựng"},
        {"check_power", "Checking the rails' voltages", "Kiểm tra điện áp các rail nguồn"},
        {"check_pool", "Checking what the library pool has", "Xem thư viện có sẵn những gì"},
        {"inspect_spice_model", "Inspecting the SPICE model library", "Kiểm tra model SPICE trong thư viện"},
        {"validate_spice_model", "Validating a proposed SPICE model", "Kiểm định model SPICE đề xuất"},
        {"get_netlist", "Reading the generated SPICE netlist", "Đọc netlist SPICE của lần chạy gần nhất"},
        {"get_sim_log", "Reading the ngspice engine log", "Đọc log ngspice của lần chạy gần nhất"},
        {"get_preflight", "Reading the pre-simulation check", "Đọc kết quả kiểm tra trước mô phỏng"},
        {"get_testbench", "Reading the testbench and its acceptance criteria", "Đọc testbench và tiêu chí nghiệm thu"},
        {"list_signals", "Listing the measured signals", "Liệt kê các tín hiệu đo được"},
        {"measure_signal", "Measuring a simulated signal", "Đo tín hiệu trên dạng sóng mô phỏng"},
        {"draft_spice_model", "Drafting a behavioral model for review", "Tạo bản nháp model hành vi để duyệt"},
    };
    // The keys are ones that other rows do read, such as selector, query and commit. A fixed row
    // that began to use one of them would change its text and fail here.
    const json noisy = {{"selector", "U1"}, {"query", "x"}, {"commit", true}, {"edits", {1}}};
    for (const auto& r : rows) {
        // An empty Vietnamese entry, as for propose_floorplans, expects the English sentence
        // rather than an empty line.
        const std::string viText = *r.vi ? r.vi : r.en;
        EXPECT_EQ(en(r.name, json::object()), r.en) << r.name;
        EXPECT_EQ(en(r.name, noisy), r.en) << r.name;
        EXPECT_EQ(vi(r.name, json::object()), viText) << r.name;
        // Empty parentheses must mean the same as an empty object of arguments.
        EXPECT_EQ(AIAgent::describeCall(std::string(r.name) + "()", kVi), viText) << r.name;
    }
}

// Rows built from the arguments: each line of each row, in both languages.
TEST(ProgressTexts, ArgumentRows)
{
    // Most tools have one row with the key given and one without it, so both the sentence that
    // carries the value and its default are fixed. Where two keys compete, a row holds both:
    // research_layout with ref U3 and part LM2596 names U3, and falls back to the part only when
    // ref is absent.
    const struct {
        // A name appears in several rows, one for each branch of its text. The action of
        // edit_zones is matched by exact case: "Add" is not "add" and gives the sentence for
        // reading the pours.
        const char* name;
        // JSON text, parsed for each row. How a wrong type is treated depends on the tool. The
        // selector of get_focus is written out as JSON, so 7 gives "Reading 7", while a numeric
        // what for ipc_calc leaves the parentheses empty and a numeric stages is dropped. A commit
        // of "yes" is not true, so high_speed still says it is previewing.
        const char* args;
        // Counts and numbers follow their own rules. Three entries in an options array give "3
        // ways", but an object there counts as 0. A copper_layers of 6.9 is cut to 6, and the text
        // "4" gives 0. For edit_board_shape, empty or null edits mean reading, even with commit
        // set to true. The two spaces in "Reading the  datasheet" are expected: they stand on
        // either side of the missing mpn.
        const char* en;
        const char* vi;  // empty: the English text
    } rows[] = {
        {"get_focus", R"({"selector":"U2"})", "Reading U2", "Đọc U2"},
        {"get_focus", R"({"selector":7})", "Reading 7", "Đọc 7"},
        {"get_focus", R"({"selector":{"a":[1,true,null]}})", R"(Reading {"a":[1,true,null]})", R"(Đọc {"a":[1,true,null]})"},
        {"get_focus", "{}", "Reading the netlist", "Đọc netlist"},
        {"search_design", R"({"query":"VBUS"})", "Searching the board for \"VBUS\"", "Tìm \"VBUS\" trong mạch"},
        {"search_design", R"({"query":""})", "Searching the board", "Tìm trong mạch"},
        {"edit_zones", R"({"action":"add","net":"GND","layer":"F.Cu"})", "Pouring GND on F.Cu", "Đổ đồng GND trên F.Cu"},
        {"edit_zones", R"({"action":"add","layer":"B.Cu"})", "Pouring copper on B.Cu", "Đổ đồng copper trên B.Cu"},
        {"edit_zones", R"({"action":"add"})", "Pouring copper", "Đổ đồng copper"},
        {"edit_zones", R"({"action":"remove"})", "Removing a copper pour", "Gỡ vùng đổ đồng"},
        {"edit_zones", R"({"action":"refill"})", "Refilling every copper pour", "Đổ lại mọi vùng đồng"},
        {"edit_zones", R"({"action":"Add"})", "Reading the copper pours", "Đọc các vùng đổ đồng"},
        {"align_parts", R"({"mode":"tidy"})", "Snapping passives into rows", "Nắn linh kiện thụ động vào hàng"},
        {"align_parts", "{}", "Laying alike parts out alike", "Xếp các linh kiện giống nhau thành hàng"},
        {"compare_spots", R"({"part":"C4"})", "Comparing spots for C4", "So chỗ đặt C4"},
        {"compare_spots", "{}", "Comparing spots for a part", "So chỗ đặt a part"},
        {"propose_layout", R"({"stages":"place,route"})", "Laying the board out on a copy (place,route)",
         "Chạy layout trên bản sao (place,route)"},
        {"propose_layout", R"({"stages":3})", "Laying the board out on a copy", "Chạy layout trên bản sao"},
        {"evaluate_layouts", R"({"options":[{},{},{}]})", "Laying the board out 3 ways and comparing them",
         "Chạy và so 3 phương án layout (chưa đổi gì)"},
        {"evaluate_layouts", R"({"options":{"a":1}})", "Laying the board out 0 ways and comparing them",
         "Chạy và so 0 phương án layout (chưa đổi gì)"},
        {"apply_layout", R"({"option":"B"})", "Applying option \"B\" to the board", "Áp phương án \"B\" lên board"},
        {"apply_layout", "{}", "Applying the proposed layout to the board", "Áp layout đã đề xuất lên board"},
        {"high_speed", R"({"action":"apply","commit":true})", "Applying high-speed rules to the board", "Áp luật high-speed cho board"},
        {"high_speed", R"({"action":"apply"})", "Previewing high-speed rules", "Xem trước luật high-speed"},
        {"high_speed", R"({"action":"tune","commit":true})", "Tuning high-speed lengths", "Cân chiều dài dây high-speed"},
        {"high_speed", R"({"action":"tune","commit":"yes"})", "Previewing length tuning", "Xem trước cân chiều dài"},
        {"high_speed", R"({"action":"pair"})", "Declaring a differential pair", "Khai báo cặp vi sai"},
        {"high_speed", R"({"action":"group"})", "Creating a length-matched group", "Tạo nhóm cân chiều dài"},
        {"high_speed", R"({"action":"stackup"})", "Setting the board stackup", "Đặt stackup của board"},
        {"high_speed", "{}", "Reading the board's high-speed signals", "Đọc tín hiệu high-speed của board"},
        {"ipc_calc", R"({"what":"via"})", "Computing by IPC (via)", "Tính theo IPC (via)"},
        {"ipc_calc", R"({"what":5})", "Computing by IPC ()", "Tính theo IPC ()"},
        {"research_layout", R"({"ref":"U3","part":"LM2596"})", "Reading the datasheet's layout section for U3",
         "Đọc phần layout trong datasheet của U3"},
        {"research_layout", R"({"part":"LM2596"})", "Reading the datasheet's layout section for LM2596",
         "Đọc phần layout trong datasheet của LM2596"},
        {"research_layout", "{}", "Reading the datasheet's layout section", "Đọc phần layout trong datasheet"},
        {"update_plan", R"({"step":"placement"})", "Noting the reasoning on the plan (placement)",
         "Ghi lập luận vào kế hoạch (placement)"},
        {"report_step", R"({"title":"Rails"})", "Showing a step: Rails", ""},
        {"edit_board_shape", R"({"edits":[{}],"commit":true})", "Writing the board's shape", "Ghi hình dạng board vào project"},
        {"edit_board_shape", R"({"edits":"x"})", "Trying the board's shape", "Thử hình dạng board (chưa ghi)"},
        {"edit_board_shape", R"({"edits":[],"commit":true})", "Reading the board's shape", "Đọc hình dạng board"},
        {"edit_board_shape", R"({"edits":null})", "Reading the board's shape", "Đọc hình dạng board"},
        {"edit_floorplan", R"({"floorplan":"A"})", "Changing floorplan A (nothing changed yet)", ""},
        {"view_placement", "{}", "Looking at the placement (board)", ""},
        {"view_placement", R"({"what":"power"})", "Looking at the placement (power)", ""},
        {"read_layout", "{}", "Reading the layout (summary)", "Đọc layout (summary)"},
        {"read_layout", R"({"view":"nets","option":"B"})", "Reading the layout (nets, option B)", "Đọc layout (nets, phương án B)"},
        {"set_copper_layers", R"({"copper_layers":4})", "Recording the chosen copper layers: 4", "Ghi số lớp đồng người dùng chọn: 4"},
        {"set_copper_layers", R"({"copper_layers":"4"})", "Recording the chosen copper layers: 0", "Ghi số lớp đồng người dùng chọn: 0"},
        {"set_copper_layers", R"({"copper_layers":6.9})", "Recording the chosen copper layers: 6", "Ghi số lớp đồng người dùng chọn: 6"},
        {"set_board_sides", R"({"sides":2})", "Allowing parts on both sides", "Cho phép đặt linh kiện cả hai mặt"},
        {"set_board_sides", R"({"sides":1})", "Keeping parts on the top side", "Chỉ đặt linh kiện mặt trên"},
        {"edit_board_stack", R"({"commit":true})", "Writing the board stack", "Ghi tháp board vào project"},
        {"edit_board_stack", "{}", "Trying the board stack", "Thử tháp board (chưa ghi)"},
        {"evaluate_topologies", R"({"options":[1,2]})", "Measuring 2 options: one board or a tower", "So 2 phương án: một board hay tháp"},
        {"plan_board_split", R"({"links":{"a":1}})", "Planning the split: connectors and pinouts",
         "Thử chia board: connector và pinout (chưa ghi)"},
        {"plan_board_split", R"({"links":{}})", "Reading what crosses between the boards", "Đọc các net đi giữa các board"},
        {"apply_topology", R"({"name":"tower"})", "Applying the chosen option: tower", "Áp phương án đã chọn: tower"},
        {"apply_topology", "{}", "Applying the chosen option", "Áp phương án đã chọn"},
        {"lookup_datasheet", R"({"mpn":"TPS54331"})", "Looking up the TPS54331 datasheet", "Tra datasheet TPS54331"},
        {"lookup_datasheet", "{}", "Looking up a datasheet", "Tra datasheet"},
        {"read_datasheet", R"({"mpn":"X1","topic":"layout"})", "Reading the X1 datasheet: layout", "Đọc datasheet X1: layout"},
        {"read_datasheet", "{}", "Reading the  datasheet", "Đọc datasheet "},
        {"research_part", R"({"mpn":"X1"})", "Researching X1 (catalogues, datasheet, lands)",
         "Tìm hiểu linh kiện X1 (catalogue, datasheet, land)"},
        {"find_alternatives", R"({"ref":"U1"})", "Looking for parts that do U1's job, each checked against its datasheet",
         "Tìm linh kiện thay thế cho U1 và kiểm từng con theo datasheet"},
        {"draft_part", R"({"mpn":"X1"})", "Drafting X1 and checking it against its datasheet",
         "Dựng nháp symbol + land cho X1 và kiểm theo datasheet"},
        {"lookup_lcsc", R"({"mpn":"X1"})", "Checking X1's price and stock at LCSC", "Tra giá và tồn kho X1 trên LCSC"},
        {"lookup_part_catalog", R"({"mpn":"X1"})", "Asking the part catalogues about X1", "Tra X1 trong catalogue nhà phân phối"},
        {"lookup_part_catalog", "{}", "Asking the part catalogues", "Tra catalogue nhà phân phối"},
        {"search_library", R"({"query":"ldo"})", "Searching the library for \"ldo\"", "Tìm \"ldo\" trong thư viện"},
        {"search_library", "{}", "Searching the component library", "Tìm trong thư viện linh kiện"},
        {"inspect_library_symbol", R"({"selector":"Device:R"})", "Reading the real pinout of Device:R", "Đọc pinout thật của Device:R"},
        {"inspect_library_symbol", "{}", "Reading a symbol's real pinout", "Đọc pinout thật của symbol"},
        {"get_contract", R"({"selector":"U1"})", "Reading what U1 requires", "Xem U1 cần những gì"},
        {"get_contract", "{}", "Reading a part's requirements", "Xem yêu cầu điện của một linh kiện"},
        {"check_component", R"({"refdes":"U1"})", "Checking U1 against its contract", "Kiểm tra U1 theo contract của nó"},
        {"check_component", "{}", "Checking a part against its contract", "Kiểm tra một linh kiện theo contract của nó"},
        {"get_draft", R"({"section":"netlist"})", "Reading the planned design (netlist)", "Đọc thiết kế đang dựng (netlist)"},
        {"get_draft", "{}", "Reading the planned design", "Đọc thiết kế đang dựng"},
        {"trace_draft", R"({"selector":"GND"})", "Tracing GND in the plan", "Lần theo GND trong thiết kế"},
        {"trace_draft", "{}", "Tracing the planned netlist", "Lần theo netlist đang dựng"},
        {"arrange_block", R"({"block":"Power"})", "Arranging the Power block", "Xếp lại khối Power"},
        {"view_sheet", R"({"sheet":"2"})", "Looking at sheet 2", "Nhìn trang 2"},
        {"view_sheet", "{}", "Looking at the open schematic sheet", "Nhìn trang schematic đang mở"},
        {"get_block_layout", R"({"block":"MCU"})", "Reading the MCU block layout", "Đọc bố cục khối MCU"},
        {"get_block_layout", "{}", "Reading the selected block layout", "Đọc bố cục khối đang chọn"},
        {"score_layout", R"({"block":"MCU"})", "Scoring the MCU block layout", "Chấm điểm bố cục khối MCU"},
        {"score_layout", "{}", "Scoring the selected block layout", "Chấm điểm bố cục khối đang chọn"},
        {"install_spice_model", R"({"model":"D1N4148"})", "WRITING a SPICE model for D1N4148 into your library",
         "GHI model SPICE cho D1N4148 vào thư viện"},
        {"install_spice_model", "{}", "WRITING a SPICE model into your library", "GHI model SPICE vào thư viện của bạn"},
    };
    // Both languages are checked from the same parsed arguments. The Vietnamese is a sentence of
    // its own and not a word-for-word copy; for evaluate_layouts it adds that nothing has changed
    // yet, which the English leaves out.
    for (const auto& r : rows) {
        const json args = json::parse(r.args);
        // The arguments are printed with the name because several rows share one name, and the
        // name alone would not show which of them failed.
        EXPECT_EQ(en(r.name, args), r.en) << r.name << r.args;
        EXPECT_EQ(vi(r.name, args), *r.vi ? r.vi : r.en) << r.name << r.args;
    }
}

TEST(ProgressTexts, LanguagesSurfacesAndGeneratedLines)
{
    // None of these numbers is the Vietnamese value, so a language the texts do not know, even a
    // negative one, falls back to English.
    for (int lang : {0, 1, 3, -1})
        EXPECT_EQ(AIAgent::describeCall("get_board", json::object(), static_cast<Lang>(lang)),
                  "Reading the board: shape, layers, zones, placement") << lang;
    // The same arguments go to both sides of each comparison below, so the result depends on
    // passing them on unchanged.
    const json args = {{"net", "CLK"}};
    for (const std::string& name : {std::string("run_hs_checks"), std::string("get_net_topology")}) {
        // For these names the sentence comes from the tool group's own describe function.
        // Comparing with its result, not with a literal, lets the wording change there without an
        // edit here. The last argument is true for Vietnamese.
        EXPECT_EQ(vi(name, args), AIHighSpeedTools::describe(name, args, true));
        EXPECT_EQ(en(name, args), AIHighSpeedTools::describe(name, args, false));
    }
    // Names of the power group are handed on in the same way, to the describe function of that
    // group.
    EXPECT_EQ(vi("power_run_ir_drop", args), AIPowerTools::describe("power_run_ir_drop", args, true));
    // A name without a row is turned into a sentence: underscores become spaces and the first
    // letter becomes a capital.
    EXPECT_EQ(en("route_all_nets", json::object()), "Route all nets");
    // Names are matched by exact case, so this one misses the get_board row. The generated
    // sentence is the same in both languages, which is why Vietnamese gives English words here.
    EXPECT_EQ(vi("Get_Board", json::object()), "Get Board");
    // Only the first character is a candidate for the capital. Here it is the underscore, which
    // becomes a space, and the x after it stays small.
    EXPECT_EQ(en("_x", json::object()), " x");
    // The first character is two bytes of UTF-8. Changing the case of its first byte alone would
    // break the character, so bytes outside ASCII must pass through untouched.
    EXPECT_EQ(en("\xc3\xa9tat", json::object()), "\xc3\xa9tat");
    // An empty name must give an empty line; there is no first letter to raise.
    EXPECT_EQ(en("", json::object()), "");
    // Arguments that are not an object give the defaults everywhere.
    EXPECT_EQ(en("view_placement", json::array({1})), "Looking at the placement (board)");
    // The text literal becomes a JSON string and not a selector, so the call reads as one without
    // arguments.
    EXPECT_EQ(en("get_focus", "U1"), "Reading the netlist");
}

TEST(ProgressTexts, OneTextForm)
{
    // The arguments are what stands between the first opening parenthesis and a closing one at the
    // very end. With an x after it, the text no longer ends in a parenthesis, so all of it is
    // taken as a name and turned into a sentence. Arguments that do not parse, or that parse to
    // something other than an object, give the default sentence.
    const struct {
        // The row with "a)" needs a raw string with its own delimiter, because its text contains a
        // parenthesis followed by a quote, which would end a plain raw string early. It shows that
        // a parenthesis inside a value does not end the arguments. The leading space of "
        // get_board()" is kept as part of the name, so the row for get_board is not found.
        const char* call;
        const char* en;
    } cases[] = {
        {R"(get_draft({"section":"parts"}))", "Reading the planned design (parts)"},
        {"get_draft(not json)", "Reading the planned design"},
        {"get_draft([1,2])", "Reading the planned design"},
        {"get_draft", "Reading the planned design"},
        {"get_draft()", "Reading the planned design"},
        {R"(get_draft({"section":"parts"})x)", R"(Get draft({"section":"parts"})x)"},
        {R"x(get_draft({"section":"a)"}))x", "Reading the planned design (a))"},
        {" get_board()", " get board"},
        {"()", ""},
        {"", ""},
        {"(", "("},
    };
    for (const auto& c : cases) EXPECT_EQ(AIAgent::describeCall(std::string(c.call), kEn), c.en) << c.call;
    // The one-text form must pass the language on as well as the arguments.
    EXPECT_EQ(AIAgent::describeCall(std::string(R"(search_library({"query":"ldo"}))"), kVi), "Tìm \"ldo\" trong thư viện");
}

// Random values of every kind, invalid UTF-8 included.
json randomValue(BvTest::Rng& rng, int depth)
{
    // The pool mixes words that the rows branch on, such as "add" and "tidy", with awkward texts:
    // an empty one, two bytes that are not valid UTF-8, one with a quote and parentheses that
    // could mislead the one-text form, and one with multi-byte letters. It also supplies the keys
    // of random objects.
    static const char* kTexts[] = {"", "U1", "GND", "add", "apply", "tune", "tidy", "2", "\xff\xfe", "a\"b)(", "Đọc"};
    // Past depth 2 the draw stops at case 5, which leaves out arrays and objects. That bounds the
    // recursion: a value started at depth 0 can nest containers at depths 0, 1 and 2, and whatever
    // sits at depth 3 is a plain value.
    switch (rng.below(depth > 2 ? 6 : 8)) {
    case 0: return nullptr;
    case 1: return rng.chance(0.5);
    // The random shift of 0 to 63 bits spreads the sizes, so small numbers turn up as well as huge
    // ones. Without it nearly all draws would be far larger than a real count or layer number.
    case 2: return static_cast<long long>(rng.next()) >> rng.below(64);
    case 3: return rng.next();
    case 4: return rng.uniform(-1e6, 1e6);
    case 5: return kTexts[rng.below(static_cast<int>(std::size(kTexts)))];
    case 6: {
        json a = json::array();
        // Adds 0 to 3 elements, so empty arrays occur too. The depth grows by one with each level,
        // which is what ends the recursion.
        for (int i = rng.below(4); i > 0; --i) a.push_back(randomValue(rng, depth + 1));
        return a;
    }
    default: {
        json o = json::object();
        // A key that is drawn twice overwrites its earlier value, so an object may end up with
        // fewer entries than draws. In C++17 the assigned value is drawn before the key, so
        // splitting this line into a key first and a value second would change the random
        // sequence.
        for (int i = rng.below(4); i > 0; --i) o[kTexts[rng.below(static_cast<int>(std::size(kTexts)))]] = randomValue(rng, depth + 1);
        return o;
    }
    }
}

// Checks three things on random calls: describing them does not throw, certain rows keep the text
// they were given, and the one-text form gives the same line as the form with a name and
// arguments. A second loop feeds plain random bytes to the one-text form.
TEST(ProgressTexts, RandomCallsNeverThrowAndKeepTheirText)
{
    // The keys are drawn without regard to the tool, so a call often holds keys its row does not
    // read. "net" is listed twice and is therefore drawn twice as often as the others.
    static const char* kKeys[] = {"selector", "query", "action", "net", "layer", "mode", "part", "stages",
                                  "options", "option", "commit", "what", "ref", "step", "title", "edits",
                                  "floorplan", "view", "copper_layers", "sides", "links", "name", "mpn",
                                  "topic", "refdes", "section", "block", "sheet", "model", "net", "pair"};
    // Covers rows that build their text from arguments, a fixed row, names whose sentence is made
    // elsewhere, an unknown name and an empty one.
    static const char* kNames[] = {"get_focus", "search_design", "edit_zones", "get_draft", "trace_draft",
                                   "ipc_calc", "report_step", "read_layout", "set_copper_layers", "high_speed",
                                   "evaluate_layouts", "edit_board_shape", "plan_board_split", "read_datasheet",
                                   "research_layout", "run_hs_checks", "calculate_impedance", "power_show",
                                   "power_setup_rail", "get_board", "no_such_tool", ""};
    // Rows that always carry the text of one key when it holds a non-empty text.
    const struct {
        const char* name;
        // The key whose value must appear in the line. It has to be one that the row shows
        // unconditionally; a key that another key can displace, as part is by ref in
        // research_layout, would fail at random.
        const char* key;
    } carried[] = {{"get_focus", "selector"}, {"trace_draft", "selector"}, {"get_draft", "section"},
                   {"ipc_calc", "what"}, {"report_step", "title"}, {"read_datasheet", "mpn"}};

    // Both loops share this generator, so an extra draw anywhere shifts all later cases, including
    // the random bytes of the second loop.
    BvTest::Rng rng(45);
    for (int round = 0; round < 4000; ++round) {
        // About one round in ten starts from a value of any kind, which tests arguments that are
        // not an object. Starting at depth 2 keeps it shallow: its elements, if it has any, are
        // plain values. The other rounds start from an empty object that is filled below.
        json args = rng.chance(0.1) ? randomValue(rng, 2) : json::object();
        // Only an object is given keys, since indexing an array or a number by a text key raises a
        // type error. Up to five keys are set, and a repeated one replaces its earlier value.
        if (args.is_object())
            for (int i = rng.below(6); i > 0; --i) args[kKeys[rng.below(static_cast<int>(std::size(kKeys)))]] = randomValue(rng, 0);
        const std::string name = kNames[rng.below(static_cast<int>(std::size(kNames)))];
        const Lang lang = rng.chance(0.5) ? kVi : kEn;
        std::string line;
        // The message replaces invalid UTF-8 because a plain dump would throw on it, and the
        // report of a failure would then be lost. The assertion is a fatal one, as the checks
        // below need the line.
        ASSERT_NO_THROW(line = AIAgent::describeCall(name, args, lang)) << name << " " << args.dump(-1, ' ', false, json::error_handler_t::replace);

        for (const auto& c : carried) {
            // The order of these tests matters. The key is looked up with contains first, because
            // indexing a missing key on a non-const object inserts a null, and that would change
            // the arguments used by the comparison further down. Values that are not text are
            // skipped, since rows treat them differently.
            if (name != c.name || !args.is_object() || !args.contains(c.key) || !args[c.key].is_string()) continue;
            // Takes a reference to the text inside the JSON value, so the raw bytes are searched
            // for as they are, even when they are not valid UTF-8.
            const std::string& value = args[c.key].get_ref<const std::string&>();
            // An empty text is found in any line, so searching for it would prove nothing; rows
            // also switch to their default sentence in that case.
            if (!value.empty()) {
                EXPECT_NE(line.find(value), std::string::npos) << name << " lost " << value;
            }
        }
        // The one-text form of the same call reads the same arguments back.
        if (args.is_object()) {
            std::string text;
            try {
                // The default dump is strict and throws on invalid UTF-8, in keys as well as in
                // values. Such a round ends here, with its earlier checks already done.
                text = args.dump();
            } catch (const json::exception&) {
                continue;  // invalid UTF-8 has no JSON text
            }
            // Values such as the one with a quote and parentheses make this a test of where the
            // text is split: the first opening parenthesis ends the name, and the last closing one
            // ends the arguments. An empty name is covered too, where the text starts with the
            // parenthesis.
            EXPECT_EQ(AIAgent::describeCall(name + "(" + text + ")", lang), line) << text;
        }
    }
    // Random bytes as a one-text call.
    for (int round = 0; round < 2000; ++round) {
        // Builds 0 to 23 bytes of any value, so zero bytes, quotes and broken UTF-8 all occur.
        std::string call;
        for (int i = rng.below(24); i > 0; --i) call += static_cast<char>(rng.below(256));
        // Random bytes seldom end in a closing parenthesis, so half of the calls are given one.
        // Without it the branch that looks for arguments would hardly be reached.
        if (rng.chance(0.5)) call += ")";
        // There is no expected line for such input; the requirement is that no exception escapes,
        // in either language.
        EXPECT_NO_THROW(AIAgent::describeCall(call, rng.chance(0.5) ? kVi : kEn));
    }
}

} // namespace
