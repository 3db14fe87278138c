// Board checks and the layout plan of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

// One tool covers six actions, so its parameters are the union of what they need: p and n for
// pair; name, nets and tolerance_mm for group; the dimension fields and confirmed for stackup.
// Since no parameter is shared by all of them, none is marked required, and a call with no
// arguments is a plain report.
void addHighSpeed(Catalogue& out)
{
    // Defaults such as commit=false and min_confidence 60 are stated in words only; the schema has
    // no "default" or "enum" entry. A change to the handler's defaults therefore needs a change to
    // this text, or the model will plan with the old ones. For example, {"action": "apply",
    // "min_confidence": 80} without commit is only a preview. Most properties are bare because the
    // action list above them already says what they mean.
    addTool(out, "high_speed",
            "High-speed signals on THIS board, measured by Brevant: the nets that need controlled "
            "impedance or length matching, recognised from net names: USB, Ethernet, PCIe, HDMI, "
            "MIPI, DDR, RGMII, SD, QSPI, CAN, clocks, RF, crystals — each with its protocol, "
            "target impedance, skew budget, length group and WHY; the declared differential pairs "
            "with their routed lengths, skew and how much of them runs coupled; the length groups "
            "with their spread; and the stackup every impedance is computed from, flagged when the "
            "user has not confirmed it.\n"
            "\n"
            "Actions:\n"
            "  report   (default, READ-ONLY)\n"
            "  apply    turn detections into RULES: impedance classes with width/gap from the "
            "stackup, net assignments, pairs, length groups; nets to limit (optional), "
            "min_confidence (default 60), commit. commit=false (default) shows what would change.\n"
            "  tune     meanders for the shorter half of each pair over its skew budget, for nets "
            "short in their length group and for nets under their class target, placed only where "
            "clear of other copper; commit=false previews\n"
            "  pair     p, n, commit — declare p, n as a differential pair (commit)\n"
            "  group    name, nets, tolerance_mm, commit — a length-matched group (commit)\n"
            "  stackup  er, outer_h_mm, inner_h_mm, outer_oz, inner_oz, thickness_mm, confirmed, "
            "commit — sets the stackup; confirmed=true ONLY when the user stated these numbers\n"
            "\n"
            "Only `tune` moves copper (meanders on the nets it names). Use ipc_calc for a "
            "free-standing impedance question and this tool for the board's nets. Do not choose an "
            "impedance, a stackup or a pair the user did not ask for — report what was detected "
            "and let them accept it.",
            props({{"action", stringProperty("report | apply | tune | pair | group | stackup")},
                   {"commit", booleanProperty("true writes the change; false previews")},
                   {"nets", arrayOf(bare("string"))},
                   {"min_confidence", bare("integer")},
                   {"p", bare("string")},
                   {"n", bare("string")},
                   {"name", bare("string")},
                   {"tolerance_mm", bare("number")},
                   {"er", bare("number")},
                   {"outer_h_mm", bare("number")},
                   {"inner_h_mm", bare("number")},
                   {"outer_oz", bare("number")},
                   {"inner_oz", bare("number")},
                   {"thickness_mm", bare("number")},
                   {"confirmed", bare("boolean")}}),
            {});
}

// The text sets how the answer is to be read: it is a difference against the previous check. A
// short answer means that little has changed, not that little is wrong, and "full" is the way to
// get the whole list. With its only parameter optional, the tool can be called with empty
// arguments.
void addCheckBoard(Catalogue& out)
{
    addTool(out, "check_board",
            "The PCB's design-rule and manufacturing checks (clearance, widths, drills, outline, "
            "unconnected nets, placement) together with the layout checks (the rules against the "
            "fab, every via, the planes after their fill, decoupling, the intent). Reported as "
            "what CHANGED since your last check — new, resolved, changed — so asking again after a "
            "change is cheap. Computed by the tool: treat them as facts.",
            props({{"detail", stringProperty("\"full\" lists every line instead of the change.")}}),
            {});
}

// Many small calculators behind one name, picked by "what", which is the only required argument
// because each calculation uses a different subset of the rest. The others cannot be marked
// required: current_a belongs to track_width and means nothing to courtyard.
void addIpcCalc(Catalogue& out)
{
    // Numbers in parentheses are the defaults the model may count on. {"what": "track_width",
    // "current_a": 3} thus asks for 3 A at a 10 C rise in 1 oz copper on an outer layer. Keep the
    // units in the property names, since the bare schemas say nothing else about them. Two pairs
    // are easy to mix up: ohms goes with width_for and diff_ohms with gap_for, and class is a
    // number while level and density are letters.
    addTool(out, "ipc_calc",
            "The IPC numbers, computed — never state one from memory. Each answer carries its "
            "basis (standard, section, formula) and says when the inputs are outside the formula's "
            "fit.\n"
            "  what: \"track_width\" (current_a, rise_c (10), copper_oz (1), outer (true)) | "
            "\"current\" (width_mm, ...) | \"via\" (drill_mm, plating_mm (0.02), rise_c, current_a "
            "for how many) | \"clearance\" (voltage_v, exposure \"inner\", \"outer\" or "
            "\"coated\") | \"impedance\" (width_mm, height_mm, er, copper_oz, stripline (false), "
            "gap_mm for a pair) | \"width_for\" (ohms, height_mm, er, copper_oz, stripline) | "
            "\"gap_for\" (diff_ohms, width_mm, height_mm, er, copper_oz, stripline) | \"land\" "
            "(drill_mm, class 1-3, level A-C) | \"courtyard\" (density M/N/L)\n"
            "IPC-2221B 6.2 (current), Table 6-1 (voltage), 9.1.1 (lands); IPC-6012 (rings); "
            "IPC-7351B (courtyards); IPC-2141A (impedance). IPC-2152's charts are not reproduced: "
            "a width from them is the person's to state (set_requirement track_mm). CHANGES "
            "NOTHING.",
            props({{"what", bare("string")},
                   {"current_a", bare("number")},
                   {"rise_c", bare("number")},
                   {"copper_oz", bare("number")},
                   {"outer", bare("boolean")},
                   {"width_mm", bare("number")},
                   {"drill_mm", bare("number")},
                   {"plating_mm", bare("number")},
                   {"voltage_v", bare("number")},
                   {"exposure", bare("string")},
                   {"height_mm", bare("number")},
                   {"er", bare("number")},
                   {"stripline", bare("boolean")},
                   {"gap_mm", bare("number")},
                   {"ohms", bare("number")},
                   {"diff_ohms", bare("number")},
                   {"class", bare("number")},
                   {"level", bare("string")},
                   {"density", bare("string")}}),
            {"what"});
}

// ref names a part on the board and part gives a part number for one that is not on it. Both are
// optional because a call with neither is a use of its own: it lists the parts worth researching.
// The text warns that the call is slow so that the model does not make it lightly.
void addResearchLayout(Catalogue& out)
{
    // The clause ids promised here are what propose_layout_intent takes as "source", so their form
    // and that tool's text have to change together. The id carries the part, the page and a
    // running number, which lets a constraint be traced back to the page it was quoted from.
    // datasheet_path takes the place of the search, so with it no URL has to be found.
    addTool(out, "research_layout",
            "What a part's DATASHEET says about laying it out, read from the document, never from "
            "memory. Brevant downloads the PDF (the file the person attached, else the component "
            "index's URL, else a URL a search names), sends its layout pages to be read, and keeps "
            "a clause only if its quote is really on its page and its number is the page's number. "
            "Each kept clause has an id such as \"TPS62902:p14:1\"; naming it as \"source\" in "
            "propose_layout_intent makes the constraint CITED — it outranks the generic circuit "
            "rules. No datasheet read = nothing claimed. Called with no part, it lists the parts "
            "the circuit reading says have a layout section worth reading (regulators, crystals' "
            "ICs, RF, PHYs, USB). Slow (a download and a model call); results are cached per part. "
            "CHANGES NOTHING on the board.",
            props({{"ref", stringProperty("The part on this board, e.g. U3.")},
                   {"part", stringProperty("Part number, when not on the board.")},
                   {"focus", stringProperty("How it is used here, so the pages that matter are "
                                             "read first.")},
                   {"datasheet_path", stringProperty("A PDF the person attached; used instead of "
                                                      "searching.")},
                   {"refresh", bare("boolean")}}),
            {});
}

// Offered together with update_plan and report_step through the planLayout hook. The instruction
// to call it first is only advice to the model: nothing in the catalogue enforces an order of
// calls, so the wording carries that weight.
void addPlanLayout(Catalogue& out)
{
    // Both parameters are optional. goal passes on the person's own words and detail follows the
    // same "full" convention as check_board. The text promises that derived rules enter the
    // layout's intent without a further call, which is why the model is not told to copy them over
    // with propose_layout_intent. The rules are also what verify_layout measures later.
    addTool(out, "plan_layout",
            "CALL THIS FIRST for any layout work. It reads what the circuit IS — switching "
            "regulators with their hot loop, switch node and feedback, LDOs, crystals, antennas "
            "and RF feeds, USB and other differential pairs, length-matched buses, analog inputs — "
            "and derives the rules each demands, every one measurable (\"C17 within 2 mm of U3's "
            "VIN pin\"). They are put into the layout's intent automatically. It returns the PLAN "
            "the person sees as a card in the chat: the reading, the steps in the order the "
            "physics asks for (edges and hot loops first, short-or-nothing nets first), the "
            "questions the schematic cannot answer (load currents, impedance, stack-up), and the "
            "rules measured on the board in its present state. CHANGES NOTHING.",
            props({{"goal", stringProperty("The person's request, in their words.")},
                   {"detail", stringProperty("\"full\" also lists every derived rule with its "
                                              "reason.")}}),
            {});
}

// Only step is required, so a call may change the status, add a note, or do both. {"step":
// "place", "status": "doing", "note": "..."} does both at once.
void addUpdatePlan(Catalogue& out)
{
    // The ten step names are a vocabulary shared with the plan the person sees, so a step renamed
    // there has to be renamed in this description. They are given as text and not as an enum, so
    // the schema itself accepts any string. The closing sentence tells the model that tools move
    // their own steps, which leaves the note as the main reason to call this one.
    addTool(out, "update_plan",
            "Write your reasoning onto the plan the person is watching: which step you are on and "
            "WHY you decided what you did there, in one sentence (\"place: L1 turned 90 degrees so "
            "the switch node is 1 mm long instead of 4\"). Use it at every decision — it is how "
            "the person follows your thinking. Tools move their own steps; this adds the why.",
            props({{"step", stringProperty("read, ask, stackup, intent, place, route-critical, "
                                            "route, verify, fix or apply.")},
                   {"status", stringProperty("todo | doing | done | waiting | failed | skipped")},
                   {"note", stringProperty("What you decided there and why, one sentence.")}}),
            {"step"});
}

// Only title is required, so a card can be shown with no verdict or evidence at all. Like
// update_plan it writes to the chat and not to the board, and it is listed among the read-only
// tools.
void addReportStep(Catalogue& out)
{
    // Each evidence item has a different shape depending on its kind, so the schema says just
    // "array of objects" and this text is the full definition of the fields. A new kind needs its
    // line here, or the model will not know of it. The limit of 12 items is also given in words
    // only. Backslashes are doubled for C++: "\\frac" in the source reaches the model as \frac,
    // and a single one would be taken as an escape and spoil the formula.
    addTool(out, "report_step",
            "Show the person ONE step of your work as a card in the chat, the moment it is done: "
            "what you looked at or decided, why, and the EVIDENCE that shows it. Call it after "
            "each step that decided something (the floorplan chosen, the placement looked at, a "
            "rule that fails, the routing result) — not once at the end; a REVIEW is reported the "
            "same way, one card per block or finding with its picture and numbers. Your final "
            "answer is then a few sentences over the cards, never a log. Evidence items, each "
            "{kind, ...}:\n"
            "  image    {\"image\": \"last\" | \"last:2\", \"caption\"}: a picture a tool showed "
            "you (view_placement, propose_floorplans) put in front of the person\n"
            "  table    {\"columns\": [...], \"rows\": [[...], ...]}: options compared, numbers "
            "per part\n"
            "  chart    {\"type\": \"bar\" | \"line\", \"series\": [{\"name\", \"points\": [[x, "
            "y], ...]}], \"x_label\", \"y_label\", \"unit\", \"limit\": n, \"limit_label\"}: a "
            "measure across options, parts or nets (x a label for bars, a number for lines)\n"
            "  formula  {\"tex\": \"Z_0 = \\frac{87}{\\sqrt{\\varepsilon_r + 1.41}}\", \"result\": "
            "\"= 50.2 \\Omega\", \"note\"}: the closed form behind a number (TeX: \\frac, ^, _, "
            "\\sqrt, Greek, \\cdot)\n"
            "  metric   {\"name\", \"before\", \"after\", \"unit\", \"limit\", \"status\": "
            "pass|fail|warn|info}\n"
            "Numbers only from tool results — never estimated for the card.",
            props({{"title", stringProperty("The step, one line: \"Floorplan C chosen\".")},
                   {"why", stringProperty("Why, a few sentences, in the person's language.")},
                   {"verdict", stringProperty("pass | fail | warn | info")},
                   {"evidence", arrayOf(bare("object"),
                                         "Up to 12 items, see above.")}}),
            {"title"});
}

// The closing half of plan_layout: that tool derives the circuit rules and this one measures them.
// It has its own hook, so either may be offered without the other.
void addVerifyLayout(Catalogue& out)
{
    // Without arguments it measures the held proposal and not the board. Once a layout has been
    // applied, the check of the real copper therefore needs {"target": "board"}. The statement
    // that a layout is not done while certain rules fail is an instruction to the model; the tool
    // reports and does not block an apply.
    addTool(out, "verify_layout",
            "Measure every circuit rule (hot loops, switch nodes, crystals, RF feed, pair skew, "
            "bus matching, analog clearance) on the held proposal, before it is applied, or on the "
            "board with target \"board\". Failures first, each with the measured number, its limit "
            "and the physics. A layout is not done while a level-2 rule fails. CHANGES NOTHING.",
            props({{"target", stringProperty("\"proposal\" (default) or \"board\".")}}),
            {});
}

}  // namespace AIAgent::detail
