// Names and specifications of the power (DC IR drop) agent tools.
#include "agent/power_tools.h"

#include "agent/registry_detail.h"

namespace AIPowerTools {

namespace {

using namespace AIAgent::detail;

// Starts with a space because it is appended straight after a description's closing full stop.
// Only the run and results tools carry it, the two whose answers are the solver's figures for each
// load.
const char* const kSolverNote =
    " Every number is computed by Brevant's DC solver on the board's real copper (pours as filled, "
    "tracks, vias, pads) with an uncertainty: quote them with their units, never improve on them, "
    "and never call a load PASS that the tool did not. A WARNING caused only by assumed inputs "
    "(copper thickness, a current nobody stated) is not a copper problem: say which input to "
    "confirm.";

// Takes no arguments, so the agent can call it before it knows a rail name; the names and
// proposals it returns are what power_setup_rail works from.
void addPowerListRails(Catalogue& out)
{
    // The name must match its kTools entry exactly: call() checks the name through handles(), and
    // a tool offered under another spelling would be answered with "Unknown tool".
    addTool(out, "power_list_rails",
            "Power Analyzer (DC IR drop): the rails set up on the open board and those proposed "
            "from its netlist — for each, its supply nets, return net, the part that feeds it (a "
            "buck's inductor, an LDO, a connector) and its voltage, the loads with their current "
            "and whether a PERSON stated it, series parts (ferrites, 0R, load switches) and the "
            "drop budget; the POWER TREE (each converter that is a load of one rail and the source "
            "of another, with the input current derived from what it feeds); the analysis "
            "settings; the last run and whether it is stale. READ-ONLY.",
            props({}),
            {});
}

// One of the two tools for which readOnly() is false: it leaves the copper alone but alters the
// setup stored with the board.
void addPowerSetupRail(Catalogue& out)
{
    // The fields inside sources, loads and series are spelled out only in the description strings,
    // since the items are declared as bare objects. A field renamed behind the hook must be
    // renamed here too, or the agent keeps sending the old one. describe() also reads "rail" for
    // its progress line.
    addTool(out, "power_setup_rail",
            "Sets up (or updates) a rail for the DC IR drop analysis — the analysis setup stored "
            "with the board, NOT its copper. Use it to add the loads' currents you know from "
            "datasheets (give each a basis: the datasheet table, mode, typical vs maximum), the "
            "source's voltage, a ferrite's DCR. Everything you give is stored as an ESTIMATE (not "
            "stated by a person): it can never make a verdict PASS, and it never overwrites a "
            "value a person stated (those are kept and reported). Start from Brevant's proposal "
            "with from_proposal:true. Set up EVERY rail of the power tree you have currents for: a "
            "converter's input current is then derived (do not type it), and the rails sharing a "
            "ground are superposed on it. Give a converter its efficiency at that load (datasheet "
            "curve) on its input load; 85 % is assumed otherwise. One undoable step.",
            props({{"rail", described("string", "The rail's name (its main supply net, e.g. +3V3).")},
                   {"from_proposal", described("boolean", "Start from the rail Brevant proposed "
                                                          "from the netlist.")},
                   {"nets", arrayOf(bare("string"),
                                     "Supply nets of the rail.")},
                   {"return_net", described("string", "The ground net (\"\" = supply side only).")},
                   {"return_joined", arrayOf(bare("string"),
                                              "Other ground nets the return reaches through a part "
                                              "listed in series (PGND joined to GND by a ferrite).")},
                   {"budget_pct", described("number", "Allowed drop in % of the source voltage for "
                                                      "loads with no minimum.")},
                   {"sources", arrayOf(bare("object"),
                                        "[{ref, volts, pins?, return_ref?, return_pins?}]")},
                   {"loads", arrayOf(bare("object"),
                                      "[{ref, amps, basis, pins?, model?: lumped|per_pin, "
                                      "min_volts?, efficiency?, pin_ohms?}] — amps in A (DC); "
                                      "efficiency 0..1 for a switching converter's input load; "
                                      "pin_ohms: each pin's resistance pad to die (lead / bond "
                                      "wire / ball), only from the package's datasheet or model.")},
                   {"series", arrayOf(bare("object"),
                                       "[{ref, ohms, basis, net_a?, pin_a?, net_b?, pin_b?}]")},
                   {"remove_loads", arrayOf(bare("string"),
                                             "Refs to drop from the loads.")}}),
            {"rail"});
}

// The note comes in as a parameter because this description is put together at run time; the tools
// with purely literal texts need none.
void addPowerRunIrDrop(Catalogue& out, const std::string& note)
{
    // The adjacent literals join before the std::string is built, so the note lands after the last
    // sentence. In the return-rise sum, 5 mV from the own rail and -2 mV from the others make 3
    // mV. With no "rail" given, describe() appends nothing to its progress text.
    addTool(out, "power_run_ir_drop",
            std::string("Runs the DC IR drop analysis of a rail on the board as it is now (waits for the zone "
            "fills): each load's supply-pin voltage, its drop (supply + return), margin to its "
            "minimum, path resistance, verdict and the pieces of copper its drop is lost in (exact "
            "split); the source's current; tracks and vias over their IPC-2221 capacity; plane "
            "current-density hotspots; copper connected to nothing; method, assumptions and the "
            "grid's uncertainty. The other rails set up on the same ground are superposed "
            "(ground_shared_with; per load return_rise_mv = return_own_rail_mv + "
            "return_from_other_rails_mv — the last can be negative: their current pulls this "
            "load's ground down); a converter load's current is derived from the rail it feeds "
            "(feeds_rail). `amps` gives what-if currents for this run only (not saved). Shows the "
            "result in the Power Analyzer. CHANGES NOTHING.") +
            note,
            props({{"rail", described("string", "Rail name (default: the analyzer's).")},
                   {"amps", described("object", "What-if load currents, {\"U1\": 0.35} in A — this "
                                                "run only.")},
                   {"cell_mm", described("number", "Grid cell in mm (default automatic, ~0.09 mm "
                                                   "on a 100 x 70 mm board).")}}),
            {});
}

// Promises the same fields as power_run_ir_drop without restating them, so a change to that tool's
// field list changes the meaning of this text as well.
void addPowerGetResults(Catalogue& out, const std::string& note)
{
    // The stale flag is how the agent learns that the figures predate a board change; this text
    // does not offer a new run.
    addTool(out, "power_get_results",
            std::string("The last DC IR drop run (the Power Analyzer's, or yours): the same fields as "
            "power_run_ir_drop, with stale:true when the board changed after it. `load` returns "
            "that load's full split of its drop. READ-ONLY.") +
            note,
            props({{"load", described("string", "A load ref for its full contribution list.")}}),
            {});
}

// Offers first-order estimates only and sends the agent on to power_preview_fix, whose solved
// figures are the ones to quote.
void addPowerSuggestFixes(Catalogue& out)
{
    addTool(out, "power_suggest_fixes",
            "Brevant's fixes for the loads short of, or near, their minimum, read off where their "
            "drop is lost: widen a track, add vias beside an overloaded via, stitch the net's "
            "copper on two layers, heavier copper. Each with a first-order estimate. Stored as "
            "PROPOSED in the Power Analyzer's fix book — nothing on the board changes. Preview "
            "before recommending one.",
            props({}),
            {});
}

// The agent's own counterpart to power_suggest_fixes. Track ids have to come from earlier results,
// so a run normally precedes this call.
void addPowerProposeFix(Catalogue& out)
{
    // The three op shapes exist only in this text; "changes" itself is declared as an array of
    // bare objects. "title" doubles as the end of the progress line, so a title "Widen t60" shows
    // as "Proposing a fix: Widen t60".
    addTool(out, "power_propose_fix",
            "Proposes your own fix, validated against the board (track ids from the results; via "
            "sites must be clear of every other net's copper on every layer they pass): changes = "
            "[{op: widen_track, track: \"t60\", width_mm}, {op: add_vias, net, at_mm: [[x, y], "
            "...], drill_mm, diameter_mm, from: \"F.Cu\", to: \"B.Cu\"}, {op: copper_weight, "
            "layer: \"In1.Cu\", oz}]. Stored as PROPOSED by the AI; nothing changes.",
            props({{"title", described("string", "One line.")},
                   {"rationale", described("string", "Which finding / contribution it answers.")},
                   {"load", described("string", "The load it is for.")},
                   {"changes", arrayOf(bare("object"))}}),
            {"title", "changes"});
}

// Works on a copy of the board, which is why readOnly() can stay true although a changed design is
// solved.
void addPowerPreviewFix(Catalogue& out)
{
    // The id is a string such as "F-2"; describe() ignores a value of another type, so a bare
    // number would leave the progress line without an id.
    addTool(out, "power_preview_fix",
            "Solves the board WITH a proposed fix (a copy; the board is not touched): every load's "
            "drop before and after. Quote these numbers, not the first-order estimate.",
            props({{"id", described("string", "Fix id, e.g. F-2.")}}),
            {"id"});
}

// The other tool for which readOnly() is false, and the one whose text says it alters the board
// itself.
void addPowerApplyApprovedFix(Catalogue& out)
{
    // call() forwards the id unchanged and makes no approval check of its own, so the refusal
    // promised here has to come from the hook. The closing sentence asks for a new run because
    // earlier results describe the board before the change.
    addTool(out, "power_apply_approved_fix",
            "Applies a fix a PERSON approved in the Power Analyzer (after its preview), as one "
            "undoable step, to the board it was approved for. You cannot approve: an unapproved "
            "fix is refused and the person is shown it. Run power_run_ir_drop afterwards to "
            "measure the new board.",
            props({{"id", described("string", "Fix id.")}}),
            {"id"});
}

// Has no rail argument: the report covers the last run, so another rail has to be run first.
void addPowerReport(Catalogue& out)
{
    addTool(out, "power_report",
            "The DC IR drop report of the last run in Markdown (rail, copper and where its numbers "
            "came from, loads, where each drop is lost, findings, fixes, method, assumptions, "
            "limitations). READ-ONLY.",
            props({}),
            {});
}

// Changes what the person sees, not the board, and so counts as read-only.
void addPowerShow(Catalogue& out)
{
    // The permitted words for page, side and show are listed only in the descriptions; the
    // properties are declared as plain strings.
    addTool(out, "power_show",
            "Opens the Power Analyzer for the person: a page (setup, map, loads, fixes, report, "
            "learn), the side (supply / return), a layer, a quantity (drop, voltage, density, "
            "lost) for a load, centred on a place.",
            props({{"page", described("string", "setup | map | loads | fixes | report | learn")},
                   {"side", described("string", "supply | return")},
                   {"layer", described("string", "F.Cu, In1.Cu, ...")},
                   {"show", described("string", "drop | voltage | density | lost")},
                   {"load", described("string", "Load ref (for show: lost).")},
                   {"at_mm", arrayOf(bare("number"),
                                      "[x, y] in mm")}}),
            {});
}

}  // namespace

// The strings are copied from the string_views once, on the first call, and the static keeps the
// returned reference valid for later callers.
const std::vector<std::string>& names()
{
    static const std::vector<std::string> all(kTools.begin(), kTools.end());
    return all;
}

bool handles(const std::string& name)
{
    // An exact, case-sensitive comparison, so an empty or differently cased name is not handled.
    for (std::string_view n : kTools)
        if (n == name)
            return true;
    return false;
}

bool readOnly(const std::string& name)
{
    // handles() comes first so that an unknown name is not reported as read-only. The test names
    // the exceptions, so a new tool in kTools that writes must be added here or it will pass as
    // read-only.
    return handles(name) && name != "power_setup_rail" && name != "power_apply_approved_fix";
}

std::vector<AIManager::ToolSpec> specs(bool boardHasPowerHook)
{
    Catalogue out;
    // Without the hook no tool is offered at all; call() still has its own answer for a name that
    // arrives anyway.
    if (!boardHasPowerHook)
        return out;
    // Converted to a string once and shared by the two functions that append it.
    const std::string note = kSolverNote;
    // Each call appends one tool, so the order of these lines is the order of the catalogue.
    // Nothing checks it against kTools: a tool added there needs its own line here, in the same
    // place.
    addPowerListRails(out);
    addPowerSetupRail(out);
    addPowerRunIrDrop(out, note);
    addPowerGetResults(out, note);
    addPowerSuggestFixes(out);
    addPowerProposeFix(out);
    addPowerPreviewFix(out);
    addPowerApplyApprovedFix(out);
    addPowerReport(out);
    addPowerShow(out);
    return out;
}

}  // namespace AIPowerTools
