// Names and specifications of the high-speed agent tools.
#include "agent/high_speed_tools.h"

#include "agent/registry_detail.h"

namespace AIHighSpeedTools {

namespace {

using namespace AIAgent::detail;

// Builds the catalogue of high-speed tools that a model is offered, and answers questions about
// their names. specs() calls one add function per tool, each appending a name, a description,
// argument schemas and the required keys; the board tools go in only when the host has a hook.
// names() joins the two name lists, and handles() and readOnly() are built on it. The descriptions
// are working text: they carry units, defaults and limits of use that the schemas don't express,
// so they must stay in step with the calculators and with call().
const char* const kEngineNote =
    " Results are computed by Brevant's engines with their method, assumptions and validity range: "
    "quote them, never improve on them, and never call something a PASS that the tool did not.";

// Takes no arguments, hence the empty props and the empty required list. localFor() knows no local
// form of it, so the hook has to answer. The revision it reports is the value propose_patch can
// take back as expected_revision, which lets a patch be refused when the board has moved on in
// between.
void addGetDesignSummary(Catalogue& out)
{
    addTool(out, "get_design_summary",
            "High-speed summary of the open board: copper layers, thickness, whether the stack-up "
            "is confirmed or assumed, high-speed nets / pairs / groups, the revision fingerprint, "
            "the last check run and pending patches. READ-ONLY.",
            props({}),
            {});
}

// Also without arguments. calculate_impedance reads heights and er from this same stack-up when it
// is given a layer, so an impedance for a board layer is no better founded than the SOURCE
// reported here. That is why the text asks for the source and forbids changes nobody asked for.
void addGetStackup(Catalogue& out)
{
    addTool(out, "get_stackup",
            "The board's stack-up layer by layer (thickness, er, tanD, planes) with its SOURCE, "
            "and what each copper layer is for a track (microstrip / stripline / embedded / no "
            "reference plane) with its heights. READ-ONLY. Do not change a stack-up the person did "
            "not give you.",
            props({}),
            {});
}

// Neither net nor pair is required, because the required list can't say "one of the two"; the hook
// must cope with a call that has neither. When both are given, describe() shows the pair. Segments
// are off by default since the list can be long, and capped when asked for.
void addGetNetTopology(Catalogue& out)
{
    addTool(out, "get_net_topology",
            "One net's (or pair's) copper: length per layer, segments (capped), vias with the "
            "layers they use and their stubs, the pair's coupled run and gap per layer, length "
            "over no reference plane. READ-ONLY.",
            props({{"net", described("string", "A net name.")},
                   {"pair", described("string", "\"P / N\" — both halves.")},
                   {"segments", described("boolean", "Include the segment list (default false; "
                                                     "capped at 200).")}}),
            {});
}

// The state matters to the reader of this list: run_hs_checks runs accepted rules, so a proposed
// or disabled one has no effect there. The ids listed are what propose_patch takes as the target
// of set_constraint_state to move a rule from one state to another.
void addGetConstraints(Catalogue& out)
{
    addTool(out, "get_constraints",
            "Every high-speed rule the checks run: id, type, scope, window, hard/soft, source, "
            "state (accepted / proposed / disabled), precedence; conflicts between rules; "
            "interfaces recognised from net names that nobody accepted yet (proposals, not rules). "
            "READ-ONLY.",
            props({}),
            {});
}

// The engine note is appended because the results are figures a model might be tempted to round up
// or call a pass. status and limit narrow what is returned, not what is checked. Its solver key
// has a third value, auto, which is the default here, whereas calculate_impedance starts from
// closed_form.
void addRunHsChecks(Catalogue& out, const std::string& note)
{
    addTool(out, "run_hs_checks",
            std::string("Runs every accepted high-speed rule on the routed copper. Each result has status PASS "
            "/ FAIL / WARNING / UNKNOWN / NOT RUN / STALE, value, limit, method, assumptions, "
            "uncertainty, revision. UNKNOWN means it could not be computed — never report it as a "
            "pass. An unconfirmed stack-up caps passes at WARNING. CHANGES NOTHING.") +
            note,
            props({{"solver", described("string", "closed_form (instant) | field (accurate, "
                                                  "slower) | auto (default: the board's setting)")},
                   {"status", described("string", "Only results of this status (fail, warning, "
                                                  "unknown, ...).")},
                   {"limit", described("integer", "Most results to return (default 40).")}}),
            {});
}

// No key is required, since ops and from_results are two ways to give the same thing. A proposal
// is stored but the board stays as it was, so readOnly() reports true for this tool. The id of the
// stored patch is what the preview, apply and rollback tools take.
void addProposePatch(Catalogue& out)
{
    // ops is declared as an array of bare objects, so this text is the one place in the schema
    // where the operations and their fields are spelled out; a new operation has to be added here
    // for a model to know it. A track change, for example, is {"op": "set_track_width", "target":
    // "CLK", "layer": "F.Cu", "value_mm": 0.15}. The unit is part of the key, so a time goes in
    // value_ps and never in value_mm.
    addTool(out, "propose_patch",
            "Proposes a change as a typed patch for the person to review in the Rara-Vuvez "
            "Uzuvazare (Fixes). It is validated against the board (ids, units, ranges) and stored "
            "as PROPOSED — nothing on the board changes. Either give ops, or from_results:true to "
            "have Brevant derive fixes for the failing checks.\n"
            "ops: [{op, target, layer, field, value_mm | value_ps | value, text}] with op one of "
            "set_class_width (target class, layer, value_mm), set_class_gap, set_class_rule (field "
            "z0|zdiff|tolerance_pct|max_skew|max_skew_time "
            "(value_ps)|target_length|length_tolerance|rise_time|max_vias|max_stub|min_coupling|max_crosstalk|frequency|swing|hard), "
            "assign_net_class (target net, text class), add_pair (target P, text N), add_group "
            "(target name, text \"A,B,C\", value_mm tolerance, or field \"time\" + value_ps), "
            "set_track_width (target net, layer, value_mm — moves routed copper), tune_length "
            "(target net, value_mm to add), set_stackup_layer (target layer name, field "
            "thickness|er|tanD|plane), add_constraint (constraint {type, scope, min, max, target, "
            "hard}), set_constraint_state (target id, text accepted|proposed|disabled).\n"
            "What the board IS, read from the schematic or the datasheet — the person approves it "
            "like any other patch: set_interface (interface {id, profile, name, variant, pairs "
            "[\"P / N\"], nets [...], roles {member: tx|rx|clk|data}}; profile one of usb2-hs, "
            "usb3-ss, pcie, eth-mdi, hdmi-tmds, mipi-dphy, lvds, sata, ddr, rgmii, qspi, sdmmc — "
            "replaces the interface with that id), remove_interface (target id), set_rail (rail "
            "{net, voltage_v, ripple_pct, transient_a, dc_a}: only what you state changes; cite "
            "the datasheet in the rationale), set_emc_limit (text fcc-a|fcc-b|cispr32-a|cispr32-b, "
            "value margin dB), set_fab_tolerance (field "
            "width_pct|height_pct|er_pct|thickness_pct|stated, value — only figures the board "
            "house gave). Lengths in mm, times in ps.",
            props({{"title", described("string", "One line: what it does.")},
                   {"rationale", described("string", "Why: the finding it answers, from a tool "
                                                     "result.")},
                   {"ops", arrayOf(bare("object"))},
                   {"from_results", described("boolean", "Derive the fixes from the last check "
                                                         "run's failures.")},
                   {"expected_revision", described("string", "The revision you read (refused if the "
                                                             "board moved on).")}}),
            {});
}

// The id is required: without it there is no patch to try. Work happens on a copy, so the tool
// counts as read-only, and describe() adds "on a copy" to tell the person the same. It sits
// between proposing and approval, giving the person before and after values to decide on.
void addPreviewPatch(Catalogue& out)
{
    addTool(out, "preview_patch",
            "Applies a proposed patch to a CANDIDATE copy of the design and re-runs the checks on "
            "both: which results clear, which new problems appear, each value before and after, "
            "clearance problems of moved copper. The board is not touched.",
            props({{"id", described("string", "Patch id, e.g. P-3.")}}),
            {"id"});
}

// One of the two tools for which readOnly() is false. call() forwards the id as it came, so the
// approval test described here belongs to the hook. The text tells the model that it can't
// approve, so that it waits for the person and doesn't retry after a refusal.
void addApplyApprovedPatch(Catalogue& out)
{
    addTool(out, "apply_approved_patch",
            "Applies a patch that a PERSON approved in the Rara-Vuvez Uzuvazare, as one undoable "
            "step, to the revision it was approved for, then re-runs the checks. You cannot "
            "approve: an unapproved patch is refused and the person is shown it. Use only after "
            "they approved.",
            props({{"id", described("string", "Patch id.")}}),
            {"id"});
}

// The other tool that changes the board. It takes the same id as the apply call, so a patch P-3
// keeps that id from preview through apply to rollback. A later edit on the board closes this way
// back, which the text states so that a refusal isn't a surprise.
void addRollbackRevision(Catalogue& out)
{
    addTool(out, "rollback_revision",
            "Undoes an applied patch (only while it is still the last edit on the board).",
            props({{"id", described("string", "Patch id.")}}),
            {"id"});
}

// Both keys shape the output and neither is required: a bare call asks for markdown of at most
// 12000 characters. The limitations are named in the description so that a model passes on what
// was not checked along with the results.
void addGenerateReport(Catalogue& out)
{
    addTool(out, "generate_report",
            "The evidence report: revision, stack-up and whether it is confirmed, rules, every "
            "result with method and assumptions, patches with who approved them, and the "
            "limitations (what was NOT checked). READ-ONLY.",
            props({{"format", described("string", "markdown (default) | json")},
                   {"max_chars", described("integer", "Truncate to this many characters (default "
                                                      "12000).")}}),
            {});
}

// May be quick or slow, because it reuses a current check run and starts one otherwise. The id is
// that of an interface, the same kind that set_interface and remove_interface use in
// propose_patch, and not a patch id. The text separates passing from compliance, as a layout check
// can't replace electrical tests.
void addCheckInterfaces(Catalogue& out, const std::string& note)
{
    addTool(out, "check_interfaces",
            std::string("The board's interfaces (USB 2.0 / 3.x, PCIe, Ethernet MDI, HDMI, MIPI D-PHY, LVDS, "
            "SATA, DDR byte lanes, RGMII, Quad / Octal SPI, SD / eMMC) against their profile's "
            "LAYOUT requirements (impedance, skew, lane matching in length or time, spacing, vias, "
            "stubs, return path, insertion loss at the interface's Nyquist against its budget): "
            "each row with status, the measured value, its basis (specification / vendor guideline "
            "/ rule of thumb) and the cited source; what a layout check cannot cover; recognised "
            "pairs nobody declared as an interface yet. Uses the last current check run, else runs "
            "the checks (changes nothing). Passing is necessary, not sufficient: never call an "
            "interface compliant — the interface's own electrical tests decide. READ-ONLY.") +
            note,
            props({{"id", described("string", "One interface id (default: all).")}}),
            {});
}

// Gives the rules as instructions for laying copper, where get_constraints gives them as rules. It
// comes first in a routing sequence: read the intents, try the copper with check_layout_edit, then
// judge the laid result with run_hs_checks. The default limit is 60 entries against 40 for the
// checks.
void addGetLayoutIntents(Catalogue& out)
{
    addTool(out, "get_layout_intents",
            "What the high-speed rules ask of the COPPER, for routing or placing: per net, pair "
            "and lane the impedance target with the width (and a pair's gap) that meets it on each "
            "routing layer, pairs to keep together and their skew, lanes to match (in length or "
            "time, against which reference), via and length limits, spacing in mm, plane and "
            "return-via needs, the part placements (AC capacitors, decoupling). Each with its rule "
            "id, hard/soft, basis and cited source, in routing order (pairs first). The same rules "
            "run_hs_checks judges. READ-ONLY.",
            props({{"net", described("string", "Only the intents of this net.")},
                   {"limit", described("integer", "Most intents to return (default 60).")}}),
            {});
}

// edit is required but typed as a bare object, so its inner form is given by the description
// alone. A 10 mm horizontal track would be {"add": [{"net": "CLK", "layer": "F.Cu", "x0_mm": 10,
// "y0_mm": 5, "x1_mm": 20, "y1_mm": 5, "width_mm": 0.15}]}. Nothing is laid, so the tool is
// read-only.
void addCheckLayoutEdit(Catalogue& out)
{
    addTool(out, "check_layout_edit",
            "Judges proposed copper against the intents BEFORE it is laid, in microseconds (closed "
            "forms, no solver): each new track's width for its impedance on that layer, a pair's "
            "gap to its partner, other copper inside a spacing (either way round), shorts, the via "
            "count and length after the edit, copper or nets that do not exist; over the board's "
            "filled pours also each drawn net's return path (track over no plane), its distance to "
            "the plane edge (sideways) and the crosstalk of the whole net after the edit. Each "
            "finding has a level (2 = a hard rule broken), the fix in words and the rule. CHANGES "
            "NOTHING; run_hs_checks judges the laid copper in full.\n"
            "edit: {add: [{net, layer (\"F.Cu\"), x0_mm, y0_mm, x1_mm, y1_mm, width_mm}], vias: "
            "[{net, x_mm, y_mm, from, to, drill_mm, diameter_mm}], remove: [segment id | "
            "\"net:NAME\"], why}",
            props({{"edit", described("object", "The proposed copper.")}}),
            {"edit"});
}

// A target impedance needs a load step, since the target is voltage times ripple divided by that
// step; with none stated there is nothing to divide by, and the model is told to ask. The answer
// can be recorded through the set_rail operation of propose_patch, as transient_a.
void addGetPowerRails(Catalogue& out, const std::string& note)
{
    addTool(out, "get_power_rails",
            std::string("The supply rails: voltage (stated or read from the name), what the person stated "
            "(ripple, load step, DC current), the pours facing a ground plane (plane capacitance), "
            "the narrowest track, the decoupling capacitors, the rail's impedance across its band "
            "against its target, and the rail checks' results. A rail without a stated load step "
            "has no target: say so and ask for it. This is the AC question; the DC voltage each "
            "load gets through the copper (IR drop) is the power_* tools'. READ-ONLY.") +
            note,
            props({{"rail", described("string", "One rail net (default: all).")}}),
            {});
}

// Serves two uses through one schema. A net key makes localFor() return null and sends the call to
// the board, even when geometry is given too; without it crosstalkFrom() computes from the
// geometry. Nothing is required because the two uses need different keys. Empty descriptions are
// left where the key already carries its unit.
void addEstimateCrosstalk(Catalogue& out, const std::string& note)
{
    addTool(out, "estimate_crosstalk",
            std::string("Near- and far-end crosstalk. On the board: net — every neighbour running alongside on "
            "the same layer, pooled per aggressor, as the crosstalk check computes it. "
            "Free-standing: two parallel tracks as calculate_impedance's coupled geometry "
            "(structure coupled_microstrip | coupled_stripline, width_mm, gap_mm, h_mm, h2_mm, er, "
            "thickness_mm) plus length_mm and rise_ps (the aggressor's edge) and swing_v. Without "
            "a rise time only the saturated NEXT (an upper bound) is known.") +
            note,
            props({{"net", described("string", "A board net: its crosstalk from every neighbour.")},
                   {"structure", described("string", "coupled_microstrip | coupled_stripline")},
                   {"width_mm", described("number", "")},
                   {"gap_mm", described("number", "Edge to edge.")},
                   {"h_mm", described("number", "")},
                   {"h2_mm", described("number", "")},
                   {"er", described("number", "")},
                   {"thickness_mm", described("number", "")},
                   {"length_mm", described("number", "Length side by side.")},
                   {"rise_ps", described("number", "The aggressor's rise time.")},
                   {"swing_v", described("number", "The aggressor's swing (default 3.3 V).")},
                   {"solver", described("string", "closed_form (default) | field")}}),
            {});
}

// The rail key plays the part that net plays in the other calculators: present, it sends the call
// to the board. For free-standing values the target follows from the formula in the text: 1 V with
// 5 % ripple and a 2 A step gives 0.05 / 2 = 25 milliohm. caps is an array of bare objects, so the
// fields of an entry are described in the text.
void addCalculatePdn(Catalogue& out, const std::string& note)
{
    addTool(out, "calculate_pdn",
            std::string("Power distribution impedance: the target Zt = V x ripple / dI and |Z(f)| of regulator "
            "+ capacitors + plane capacitance against it (lumped model; typical ESL/ESR per "
            "package unless given). On the board: rail — that rail's capacitors and planes "
            "(voltage, ripple, step from the person's statements unless given here). "
            "Free-standing: volts, ripple_pct, step_a, caps [{value (\"100nF\"), package "
            "(\"0402\"), count, esl_nh, esr_mohm}], plane_area_cm2, plane_spacing_mm, er, "
            "f_low_hz, f_high_hz. AC only: the DC drop to each load is power_run_ir_drop's.") +
            note,
            props({{"rail", described("string", "A board rail net.")},
                   {"volts", described("number", "")},
                   {"ripple_pct", described("number", "Allowed ripple, % (default 5).")},
                   {"step_a", described("number", "Load step, A.")},
                   {"caps", arrayOf(bare("object"))},
                   {"plane_area_cm2", described("number", "")},
                   {"plane_spacing_mm", described("number", "")},
                   {"er", described("number", "")},
                   {"f_low_hz", described("number", "Band start (default 100 kHz).")},
                   {"f_high_hz", described("number", "Band end (default 100 MHz).")}}),
            {});
}

// Either net or pair sends the call to the board, where the frequency, edge and swing needn't be
// given. Free-standing, the fundamental of a data line is half its bit rate, so 480 Mbit/s is
// entered as 240 MHz. The stated spread of 10 dB is why the text rules out a verdict.
void addEstimateEmission(Catalogue& out, const std::string& note)
{
    addTool(out, "estimate_emission",
            std::string("Screening estimate of radiated emission (Ott's small-loop model on a trapezoidal "
            "spectrum) against FCC Part 15 A/B or CISPR 32 A/B: worst margin, the harmonics, the "
            "loop. On the board: net or pair \"P / N\" (frequency, edge and swing from its class "
            "or interface profile). Free-standing: frequency_mhz, rise_ps, swing_v, impedance_ohm, "
            "length_mm, loop_height_mm (height to the plane; a pair: its pitch), duty, limit "
            "(fcc-a | fcc-b | cispr32-a | cispr32-b). A screening estimate, +-10 dB: never a "
            "compliance verdict.") +
            note,
            props({{"net", described("string", "A board net.")},
                   {"pair", described("string", "\"P / N\".")},
                   {"frequency_mhz", described("number", "Fundamental (clock, or data rate / 2).")},
                   {"rise_ps", described("number", "")},
                   {"swing_v", described("number", "")},
                   {"impedance_ohm", described("number", "")},
                   {"length_mm", described("number", "")},
                   {"loop_height_mm", described("number", "")},
                   {"duty", described("number", "0-1 (default 0.5)")},
                   {"limit", described("string", "fcc-a | fcc-b | cispr32-a | cispr32-b")}}),
            {});
}

// A layer key routes to the board; explicit geometry stays local in impedanceFrom(). pair is a
// boolean here, unlike the "P / N" text of other tools, and its mere presence also selects the
// board, so it belongs with layer. The defaults written here, width for solve and closed_form for
// solver, are repeated in impedanceFrom() and must be changed together.
void addCalculateImpedance(Catalogue& out, const std::string& note)
{
    addTool(out, "calculate_impedance",
            std::string("Characteristic / differential impedance of a PCB line, with the model, its "
            "assumptions, its validity range and uncertainty. Either layer + width_mm (+ gap_mm "
            "for a pair) on the open board's stack-up, or explicit geometry: structure (microstrip "
            "| embedded_microstrip | stripline | coupled_microstrip | coupled_stripline | cpwg), "
            "width_mm, gap_mm, h_mm (to the plane below), h2_mm (to the plane above / cover), "
            "thickness_mm, er, er2, mask_mm. target_ohms solves the width (or the gap with "
            "solve:\"gap\"). solver:\"field\" uses the 2D field solver (seconds).") +
            note,
            props({{"layer", described("string", "Board layer (F.Cu, In1.Cu, ...): heights and er "
                                                 "from the stack-up.")},
                   {"pair", described("boolean", "On a layer: a differential pair.")},
                   {"structure", described("string", "Explicit geometry's structure.")},
                   {"width_mm", described("number", "Track width.")},
                   {"gap_mm", described("number", "Pair gap / CPWG gap, edge to edge.")},
                   {"h_mm", described("number", "Dielectric under the track.")},
                   {"h2_mm", described("number", "Dielectric above (stripline) or cover (embedded).")},
                   {"thickness_mm", described("number", "Copper thickness (0.035 = 1 oz).")},
                   {"er", described("number", "Dielectric constant.")},
                   {"er2", described("number", "Upper dielectric constant.")},
                   {"mask_mm", described("number", "Solder mask over a surface track.")},
                   {"target_ohms", described("number", "Solve for this impedance.")},
                   {"solve", described("string", "width (default) | gap")},
                   {"solver", described("string", "closed_form (default) | field")}}),
            {});
}

// Any of net, nets and pair selects the board. In the local form eps_eff is used when it is at
// least 1, and otherwise the structure or 3.3 stands in. Two lengths bring a skew in addition to
// the delays. The critical length follows rise/6/tpd: 300 ps at 6 ps/mm gives about 8.3 mm.
void addEstimateDelaySkew(Catalogue& out, const std::string& note)
{
    addTool(out, "estimate_delay_skew",
            std::string("Propagation delay and skew. On the board: net (or nets[], or pair \"P / N\") — each "
            "layer's length times its tpd. Free-standing: length_mm (or lengths_mm [a, b]) with "
            "eps_eff, or a structure as in calculate_impedance. rise_ps adds the critical length "
            "(rise/6/tpd) and whether the run is electrically long.") +
            note,
            props({{"net", described("string", "A board net.")},
                   {"nets", arrayOf(bare("string"))},
                   {"pair", described("string", "\"P / N\".")},
                   {"length_mm", described("number", "A length.")},
                   {"lengths_mm", arrayOf(bare("number"))},
                   {"eps_eff", described("number", "Effective permittivity (default from the "
                                                   "structure, else 3.3).")},
                   {"rise_ps", described("number", "Rise time 10-90 %.")}}),
            {});
}

// Takes no note, unlike the other calculators; its text closes with a caution of its own about
// ideal drivers. A net goes to the board whatever the topology. One schema covers four topologies,
// so keys are prefixed in their descriptions with the shape they serve, and the words for a pair's
// termination stand in the main text. Defaults such as 1.04 x td_ps are repeated in
// simulatePair(), so a change must be made in both places.
void addRunSimulation(Catalogue& out)
{
    addTool(out, "run_simulation",
            "Time-domain simulation of a point-to-point line (Brevant's lossless transmission-line "
            "solver, bounded runtime): driver (v_high, rise_ps, r_driver_ohm, l_driver_nh), line "
            "(z0_ohm, td_ps — or net: a routed board net's Z0 and delay), receiver (c_load_pf), "
            "termination none | series | parallel | parallel_vtt | thevenin | ac (r_series_ohm, "
            "r_term_ohm, r_term2_ohm, v_tt, c_term_pf), optional stub (stub_td_ps, stub_at 0-1). "
            "compare:true also runs every termination with matched values. Returns overshoot, "
            "ringback, settling, flight time, monotonicity, termination power. topology pair: a "
            "coupled differential pair (z_odd_ohm, z_even_ohm, td_ps / td_even_ps, skew_ps, "
            "extra_p_ps / extra_n_ps for a longer half, termination none | across | to_ground | "
            "center_tap; or net: a routed board pair, either half or \"P / N\") — differential "
            "swing, overshoot, common mode. topology flyby (td_ps to the first load, between_ps, "
            "loads) or tee (td_ps trunk, branch_a_ps, branch_b_ps), stub_td_ps, c_load_pf, "
            "r_term_ohm to v_tt — flight time, overshoot, ringback and monotonicity at each load. "
            "A simulation of ideal drivers, not an IBIS model: say so.",
            props({{"net", described("string", "Take Z0 and delay from this routed board net "
                                               "(topology pair: the pair).")},
                   {"topology", described("string", "point (default) | pair | flyby | tee")},
                   {"z_odd_ohm", described("number", "pair: odd-mode impedance.")},
                   {"z_even_ohm", described("number", "pair: even-mode impedance.")},
                   {"td_even_ps", described("number", "pair: even-mode delay (default 1.04 x "
                                                      "td_ps).")},
                   {"skew_ps", described("number", "pair: the N leg's driver edge late (+) or "
                                                   "early (-).")},
                   {"extra_p_ps", described("number", "pair: the P half longer by this delay.")},
                   {"extra_n_ps", described("number", "pair: the N half longer by this delay.")},
                   {"between_ps", described("number", "flyby: delay from load to load.")},
                   {"loads", described("integer", "flyby: number of loads (1-16).")},
                   {"branch_a_ps", described("number", "tee: one branch's delay.")},
                   {"branch_b_ps", described("number", "tee: the other branch's delay.")},
                   {"v_high", described("number", "Volts.")},
                   {"rise_ps", described("number", "Driver rise time 10-90 %.")},
                   {"r_driver_ohm", described("number", "Driver output resistance.")},
                   {"l_driver_nh", described("number", "Package inductance.")},
                   {"z0_ohm", described("number", "Line impedance.")},
                   {"td_ps", described("number", "Line delay, one way.")},
                   {"c_load_pf", described("number", "Receiver input capacitance.")},
                   {"termination", described("string", "none | series | parallel | parallel_vtt | "
                                                       "thevenin | ac")},
                   {"r_series_ohm", described("number", "")},
                   {"r_term_ohm", described("number", "")},
                   {"r_term2_ohm", described("number", "")},
                   {"v_tt", described("number", "")},
                   {"c_term_pf", described("number", "")},
                   {"stub_td_ps", described("number", "")},
                   {"stub_at", described("number", "")},
                   {"compare", described("boolean", "Run every termination and compare.")}}),
            {});
}

}  // namespace

// Joins board tools and calculators, in that order, without regard to whether a hook exists. A
// tool added to specs() must also be in one of the two source lists, or handles() will not
// recognise it.
const std::vector<std::string>& names()
{
    // Built on the first call and kept, so the returned reference stays usable by callers; C++
    // makes this initialisation run once even with several threads.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> v(kBoardTools.begin(), kBoardTools.end());
        v.insert(v.end(), kCalculatorTools.begin(), kCalculatorTools.end());
        return v;
    }();
    return all;
}

// Exact, case-sensitive match. It answers true for a board tool even when specs() left it out for
// lack of a hook; such a call then ends in the no-PCB text.
bool handles(const std::string& name)
{
    for (const std::string& n : names())
        if (n == name)
            return true;
    return false;
}

// Read-only means that the board is not changed: propose_patch and preview_patch count as such
// although one stores a patch. An unknown name gives false, so it isn't mistaken for a harmless
// tool. A new tool that edits the board must be excluded here by name, as the default for a known
// name is true.
bool readOnly(const std::string& name)
{
    return handles(name) && name != "apply_approved_patch" && name != "rollback_revision";
}

std::vector<AIManager::ToolSpec> specs(bool boardHasHighSpeedHook)
{
    // The note begins with a space because it is joined straight onto a description that ends in a
    // full stop.
    const std::string note = kEngineNote;
    Catalogue out;
    // Without a hook these tools would have nothing to read, so they aren't offered at all.
    if (boardHasHighSpeedHook) {
        addGetDesignSummary(out);
        addGetStackup(out);
        addGetNetTopology(out);
        addGetConstraints(out);
        addRunHsChecks(out, note);
        addProposePatch(out);
        addPreviewPatch(out);
        addApplyApprovedPatch(out);
        addRollbackRevision(out);
        addGenerateReport(out);
        addCheckInterfaces(out, note);
        addGetLayoutIntents(out);
        addCheckLayoutEdit(out);
        addGetPowerRails(out, note);
    }
    // The calculators are offered in both cases, as they can work from explicit values. Their
    // descriptions still mention board targets; naming one while no hook exists leads call() to
    // its text asking for explicit values.
    addEstimateCrosstalk(out, note);
    addCalculatePdn(out, note);
    addEstimateEmission(out, note);
    addCalculateImpedance(out, note);
    addEstimateDelaySkew(out, note);
    addRunSimulation(out);
    return out;
}

}  // namespace AIHighSpeedTools
