/*
 * Hands out a fixed list of tool names, built afresh as a vector of strings on each call. The
 * names are written out by hand and nothing ties them to the specs made in registry.cpp, so a tool
 * renamed there has to be renamed here too.
 */
#include "agent/read_only_tools.h"

namespace AIAgent {

std::vector<std::string> readOnlyToolNames()
{
    // Judge a tool by what its arguments allow, not by its default. high_speed and repeat_channel
    // are absent because commit=true makes them write, though both preview without it;
    // checkpoint_board is present because it keeps a copy and leaves the board as it was. A name
    // listed here may still be one the current context does not offer.
    return {
        "get_focus", "list_blocks", "search_design", "run_drc",
        "run_erc", "propose_erc_fix", "propose_erc_exclusion", "checkpoint_board",
        "analyze_current", "analyze_thermal", "analyze_noise", "check_manufacturing",
        "view_board", "plan_half_bridges", "plan_decoupling", "get_board",
        "score_board", "propose_placement", "align_parts", "compare_spots",
        "get_layout_rules", "propose_layout", "evaluate_layouts", "read_layout",
        "view_placement", "propose_floorplans", "edit_floorplan", "optimize_layout",
        "check_board", "plan_layout", "verify_layout", "update_plan",
        "report_step", "ipc_calc", "research_layout", "check_pcb_sync",
        "lookup_datasheet", "lookup_part_catalog", "lookup_lcsc", "search_library",
        "inspect_library_symbol", "research_part", "draft_part", "read_datasheet",
        "find_alternatives", "get_contract", "check_component", "get_draft",
        "trace_draft", "check_draft", "check_pool", "check_power",
        "inspect_spice_model", "validate_spice_model", "draft_spice_model", "get_netlist",
        "get_sim_log", "get_preflight", "list_signals", "measure_signal",
        "get_testbench", "get_design_summary", "get_stackup", "get_net_topology",
        "get_constraints", "calculate_impedance", "estimate_delay_skew", "run_hs_checks",
        "run_simulation", "propose_patch", "preview_patch", "generate_report",
        "power_list_rails", "power_run_ir_drop", "power_get_results", "power_suggest_fixes",
        "power_propose_fix", "power_preview_fix", "power_report", "power_show",
        "get_findings", "preview_edit", "check_interfaces", "get_layout_intents",
        "check_layout_edit", "get_power_rails", "estimate_crosstalk", "calculate_pdn",
        "estimate_emission", "view_sheet", "get_block_layout", "score_layout",
        "read_mechanical", "read_assembly", "evaluate_topologies", "plan_board_split",
    };
}

}  // namespace AIAgent
