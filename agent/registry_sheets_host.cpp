// SPICE models, simulation, draft, sheet layout and host tools of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

// Gives a language model the names, usage text and argument schemas of tools for part models,
// simulation results, the planned design, block layout and user-confirmed changes. Each function
// makes a single addTool call on the caller's catalogue, passing the prose, a property map from
// props and the names of the arguments a call must carry. No tool runs here and the functions
// share nothing but out. The prose does the sequencing, for instance inspect, validate, then
// install, so a renamed tool must also be renamed in every text that mentions it.
void addInspectSpiceModel(Catalogue& out)
{
    // The last list repeats the props keys as plain strings, so a misspelt name still compiles;
    // change both together. Matching is described as exact, so finding LM7805 says nothing about
    // LM7805A.
    addTool(out, "inspect_spice_model",
            "Check whether an exact .model or .subckt exists in Brevant's SPICE library and return "
            "its interface pins. Use it before proposing a substitution. Similar part numbers are "
            "never treated as aliases. READ-ONLY.",
            props({{"model", bare("string")}}),
            {"model"});
}

// expected_pins is declared but left out of the last list, so a candidate's text can be checked
// before the pin count is known. install_spice_model makes the same argument mandatory.
void addValidateSpiceModel(Catalogue& out)
{
    // The closing sentence bounds what a pass means: a three-pin regulator model can have the
    // right name, three pins and a matching .ends, yet still regulate to the wrong voltage.
    addTool(out, "validate_spice_model",
            "Validate a proposed .model or .subckt statically: exact name, pin count, balanced "
            "syntax, matching .ends, and unsafe directives. It does not install the candidate or "
            "prove physical accuracy.",
            props({{"model", bare("string")},
                   {"content", bare("string")},
                   {"expected_pins", bare("integer")}}),
            {"model", "content"});
}

// The refusal passage steers the model for every class without a template: write the .subckt,
// validate it, install it. Without that passage a refused relay could end the conversation with
// the part still blocking simulation.
void addDraftSpiceModel(Catalogue& out)
{
    // The six supported classes exist here only as prose, because device_class is a bare string
    // with no list of allowed values. Keep this sentence in step with any change to the set, or
    // the model will ask for the wrong classes.
    addTool(out, "draft_spice_model",
            "Fetch a REVIEWED behavioral template. Supported classes, and only these: diode, "
            "schottky, zener, LED, 555, LM7805.\n"
            "\n"
            "IT REFUSES EVERYTHING ELSE, AND A REFUSAL IS NOT A DEAD END. A switch, a relay, an "
            "op-amp, an arbitrary IC has no template: write the .subckt yourself from the "
            "datasheet and the pin list the user gave you, then call validate_spice_model and "
            "install_spice_model. Stopping at the refusal leaves the part still blocking "
            "simulation, which is the state the user asked you to fix.\n"
            "\n"
            "A template is a candidate, not an install: it must still pass validate_spice_model "
            "and be installed before it counts.",
            props({{"model", bare("string")},
                   {"device_class", bare("string")}}),
            {"model", "device_class"});
}

// Of the four model tools, this is the one described as changing the user's library, which is why
// its text demands an absent part and a passed validation first.
void addInstallSpiceModel(Catalogue& out)
{
    // An amplifier in an 8-pin package but drawn as a 5-pin symbol needs expected_pins 5, since
    // the netlist is wired from the symbol. The value is required because a mismatch gives no
    // error at simulation time. source stays optional, so an install may arrive without a stated
    // origin.
    addTool(out, "install_spice_model",
            "WRITES a SPICE model into the user's library (user_custom.lib) so the part stops "
            "blocking simulation. Use it only after inspect_spice_model shows the part is "
            "genuinely absent and validate_spice_model passes.\n"
            "\n"
            "expected_pins must be the pin count of the SYMBOL ON THE SCHEMATIC, not the "
            "datasheet's package pin count: the netlist is wired from the symbol, and a model of "
            "the wrong width fails silently at simulation time. get_preflight reports it.\n"
            "\n"
            "Refuses to overwrite an existing definition, and refuses anything static validation "
            "rejects. The model is tagged as an unverified behavioral model; say so to the user, "
            "and say that it has not been checked against the datasheet.",
            props({{"model", stringProperty("The .subckt or .model name, matching the part as the "
                                             "schematic spells it.")},
                   {"content", stringProperty("The complete SPICE text: .subckt ... .ends, or a "
                                               ".model line. No .end, no .control.")},
                   {"expected_pins", described("integer", "Pin count of the schematic symbol.")},
                   {"source", stringProperty("Where the model came from: a datasheet section, a "
                                              "vendor file, or the reasoning behind a behavioral "
                                              "approximation.")}}),
            {"model", "content", "expected_pins"});
}

// Empty props with an empty last list describes a call without arguments. The text ties the answer
// to the last run, and no argument selects an earlier one.
void addGetNetlist(Catalogue& out)
{
    // The compiler joins adjacent literals with nothing between them, so a fragment that continues
    // a sentence must keep its trailing space. Dropping the one that ends the second line here
    // would produce "asimulation".
    addTool(out, "get_netlist",
            "The SPICE deck the last run handed to ngspice. Read it before guessing why a "
            "simulation failed: the deck shows the actual node names, component cards and analysis "
            "directives, which is where most failures are visible. READ-ONLY; does not run a "
            "simulation.",
            props({}),
            {});
}

// Complements get_netlist: the deck shows what the engine was given, this shows how it responded.
// A failure often needs both, the engine's message for the symptom and the deck for the card or
// node it concerns.
void addGetSimLog(Catalogue& out)
{
    addTool(out, "get_sim_log",
            "The ngspice transcript of the last run: errors, warnings, and whether it produced "
            "usable waveforms. Quote the engine's own words when explaining a failure rather than "
            "paraphrasing from the schematic. READ-ONLY.",
            props({}),
            {});
}

// Comes before the engine log in a diagnosis because a missing model stops the run, so there may
// be no new transcript to read. install_spice_model also sends the caller here for the symbol's
// pin count.
void addGetPreflight(Catalogue& out)
{
    addTool(out, "get_preflight",
            "What the pre-simulation check found for each component: a resolved SPICE model, a "
            "missing model, or an unsupported part. A component reported as missing blocks the "
            "run, so check here before reading the engine log. READ-ONLY.",
            props({}),
            {});
}

// Entry point for waveform questions: its answer supplies the net names that measure_signal
// requires as signal, so it takes no arguments itself.
void addListSignals(Catalogue& out)
{
    // Frequency is conditional because a trace without a complete cycle has no period to measure.
    // A line lacking it means undetermined, not 0 Hz.
    addTool(out, "list_signals",
            "Every probed net from the last run, one line each: level, peak-to-peak, ripple, "
            "frequency where the trace has complete cycles, and whether it is steady, still "
            "settling, oscillating or GROWING. Ordered with the unsettled ones first.\n"
            "\n"
            "THE FIRST CALL for any question about what the circuit does or what its waveforms "
            "look like. It is the only way to learn the net names, and one call characterises the "
            "whole run; follow with measure_signal on the two or three nets this shows are worth "
            "it. READ-ONLY.",
            props({}),
            {});
}

// window packs three forms into one string. On a 10 ms record, "settled" covers 5 ms to 10 ms and
// "2m..5m" covers 2 ms to 5 ms, while leaving it out measures all 10 ms, start-up included.
void addMeasureSignal(Catalogue& out)
{
    // Time weighting matters because ngspice picks variable time steps and clusters points around
    // fast edges. A net at 0 V for 9 ms and 10 V for 1 ms averages 1 V, however many samples fall
    // in each part; a plain mean of samples would drift towards the denser part.
    addTool(out, "measure_signal",
            "Automatic measurements for one probed net from the last run: min, max, peak-to-peak, "
            "time-weighted average and RMS, and -- when the trace has complete cycles -- "
            "frequency, period and duty cycle. Use this instead of reasoning about waveform shape "
            "from the netlist. READ-ONLY.",
            props({{"signal", stringProperty("Net name as it appears in the probe list, e.g. VOUT.")},
                   {"window", stringProperty("Which part of the record to measure: \"full\" "
                                              "(default), \"settled\" for the back half once "
                                              "start-up is over, or an explicit \"from..to\" in "
                                              "seconds such as \"2m..5m\". Use \"settled\" for "
                                              "anything about a steady-state value -- a start-up "
                                              "transient drags the average of the full record away "
                                              "from it.")}}),
            {"signal"});
}

// Supplies the requirement side of a verdict, where measure_signal supplies only the value. The
// same 78 mV of ripple passes a 100 mV limit and fails a 50 mV one.
void addGetTestbench(Catalogue& out)
{
    // The last paragraph covers the case with no stated criteria: the answer is then measurements
    // without a verdict, since a typical figure would read as if the user had asked for it.
    addTool(out, "get_testbench",
            "What the circuit was DRIVEN BY, LOADED WITH, and REQUIRED TO DO -- the stimulus, the "
            "load, and every acceptance criterion the user stated, with its pass/fail result.\n"
            "\n"
            "CALL THIS BEFORE JUDGING ANY MEASUREMENT. measure_signal tells you what a signal IS; "
            "only this tells you what it was supposed to be. 78 mV of ripple means one thing at no "
            "load and another at 500 mA, and whether it is acceptable depends on a supply "
            "tolerance and noise budget you cannot see.\n"
            "\n"
            "When this reports that no acceptance criteria have been stated, say so plainly, "
            "report the measurements, and offer to help write the criteria. Do NOT substitute a "
            "typical value from general knowledge and deliver a verdict against it. READ-ONLY.",
            props({}),
            {});
}

// The default section is stated only in the property text, not as a schema value, so a call
// without section has to be treated as overview. Splitting the draft this way lets the model read
// counts first and fetch the full BOM or netlist only when needed.
void addGetDraft(Catalogue& out)
{
    // This text contains em dashes, which are not ASCII, so the bytes that end up in the string
    // depend on the compiler's source and execution character sets. Keep the file's encoding
    // unchanged when editing it.
    addTool(out, "get_draft",
            "Read the BOM and netlist currently planned in this chat — the design the user is "
            "looking at. Start here for anything about \"the design\", \"this circuit\" or \"my "
            "BOM\": the draft, not your memory of the conversation, is what the user sees.",
            props({{"section", stringProperty("overview = counts, summary and what is unresolved "
                                               "(default). components = the full BOM. netlist = "
                                               "every net and its pins. unresolved = only the "
                                               "parts with no library symbol, which are the ones "
                                               "that cannot be built.")}}),
            {});
}

// selector is required because a trace needs a starting point; the whole netlist is what get_draft
// returns for section "netlist". One string serves both kinds of name, such as U1 for a part or
// +3V3 for a net.
void addTraceDraft(Catalogue& out)
{
    addTool(out, "trace_draft",
            "What one part or net of the DRAFT is connected to. Use it instead of scanning the "
            "whole netlist when the question is about a specific part, rail or signal.",
            props({{"selector", stringProperty("A refdes from the BOM (U1), or a net name (+3V3, "
                                                "GND, SWDIO).")}}),
            {"selector"});
}

// Reports faults in the draft's wiring, for example a reference to pin 9 on a symbol that has 8.
// Whether a part has a symbol and footprint belongs to check_pool, and voltage against rating
// belongs to check_power.
void addCheckDraft(Catalogue& out)
{
    addTool(out, "check_draft",
            "What Brevant's own checkers found in the draft: pin references that do not exist on "
            "the matched symbol, unknown designators, floating supply pins, missing decoupling and "
            "pull-ups. These are computed facts, not opinions — cite them rather than re-deriving "
            "them by reading the netlist yourself.",
            props({}),
            {});
}

// Leaving out refdes changes the question from "is this part bound?" to "which parts are not?",
// hence the empty last list. A correct part number alone is not enough, as placement needs the
// library binding.
void addCheckPool(Catalogue& out)
{
    addTool(out, "check_pool",
            "Whether a part of the draft is bound to a real symbol and footprint in the user's "
            "library — that is, whether it can be placed on a schematic. A BOM row with no binding "
            "is not buildable however correct the part choice is. Never assume a part is available "
            "— ask.",
            props({{"refdes", stringProperty("A designator from the draft BOM (U1). Omit to get "
                                              "every unbound part at once.")}}),
            {});
}

// Meant to be called twice around a supply change, so the second answer can be compared with the
// first. A new regulator can alter rails further down the tree as well as its own output.
void addCheckPower(Catalogue& out)
{
    // A pin rated 4.5 V to 5.5 V on a 3.3 V rail is under its rail's requirement; a pin with no
    // known rating is neither a pass nor a failure. refdes narrows only the pin sections, because
    // the rail feeding U2 may derive from another part.
    addTool(out, "check_power",
            "The power tree, computed by Brevant: every rail's voltage and WHERE it is known from "
            "(the net's name, a stated rail fact, a regulator's output, or a fuse/ferrite/diode "
            "from another rail), every rated supply pin that is over or under its rail, and the "
            "supply pins whose rating is unknown. Call it before adding, replacing or re-powering "
            "any part that sits on a supply, and again after. A pin listed as unrated was NOT "
            "checked — never call it safe.",
            props({{"refdes", stringProperty("Limit the rated-pin sections to one part (U2). Omit "
                                              "for the whole board; the rail table is always whole.")}}),
            {});
}

// The picture is attached after the round in which the tool is called, so the model can describe
// the drawing only from the next round on. The text measurements give it figures to cite beside
// what it sees.
void addViewSheet(Catalogue& out)
{
    // Both arguments are optional. Setting whole_page to false removes the empty margins from
    // view, so judge unused page space from the full page or the measured figure.
    addTool(out, "view_sheet",
            "SEE the schematic as it is drawn: a PICTURE of the sheet is attached after this "
            "round. It shows the page with the drawing inside it (so the room left over is in "
            "frame), each block in its own colour with the box round its parts, the parts with "
            "their references, the wires and every net label. Labels are drawn in TWO colours: "
            "orange for one naming a net that never leaves its block — a wire nobody drew — and "
            "blue for one joining two blocks, which is what a label is for. With the picture comes "
            "the sheet measured in text: how many of each, crossings, two nets on one line, wires "
            "through a body, bodies overlapping, and how much of the page the drawing uses. "
            "CHANGES NOTHING.\n"
            "\n"
            "LOOK before you judge a sheet or propose moving anything on it, and say what you see: "
            "which blocks are tight and which spread, how much of the page is empty, how many "
            "labels are the orange kind. Tie every number you state to this answer. Make changes "
            "with the tools that do — propose_placement, align_parts — or say plainly that nothing "
            "here needs changing.",
            props({{"sheet", stringProperty("Sheet name or file. Omit for the one open.")},
                   {"whole_page", booleanProperty("false crops to the drawing instead of showing "
                                                   "the page.")}}),
            {});
}

// Unlike the preview tools this one edits the sheet, as a single undo step. Positions are given as
// relations to parts or pins, leaving the placer to work out coordinates.
void addArrangeBlock(Catalogue& out)
{
    // block is required here, with no fallback to the scoped block, so an edit names its target
    // explicitly. directives is JSON carried inside a string, so the schema cannot describe its
    // fields; the property text has to.
    addTool(out, "arrange_block",
            "Lay a block out again as you say, on the sheet the block is drawn on, as ONE undoable "
            "edit, and report what the sheet measured before and after.\n"
            "\n"
            "You say INTENT, never a coordinate: which part sits left of / right of / above / "
            "below which part or pin, which stand in a row, which way one faces. The placer owns "
            "the geometry, and a directive naming a part or a pin this block does not have is "
            "refused rather than drawn. Call view_sheet first and again afterwards: an arrangement "
            "you have not looked at is one you cannot say helped.",
            props({{"block", stringProperty("Block id or title.")},
                   {"directives", stringProperty("AIArrange directives as JSON: placements with "
                                                  "ref, anchor, side, orientation, rotation and "
                                                  "why.")}}),
            {"block", "directives"});
}

// Provides the baseline for a proposal: positions, rotations and the convention in force. Without
// it the model could offer the arrangement that is already drawn.
void addGetBlockLayout(Catalogue& out)
{
    // The fallback to the currently scoped block is shared with score_layout and both preview
    // tools, so keep the wording of the four alike if that rule changes.
    addTool(out, "get_block_layout",
            "Where every part of a block sits now, its rotation, and which of the three layout "
            "conventions the placer is applying: power flow, signal fanout or interface. Call this "
            "BEFORE proposing anything: your answer is compared against what is already there, and "
            "you cannot improve a drawing you have not looked at.",
            props({{"block", stringProperty("Block id or title. Omit for the one currently scoped.")}}),
            {});
}

// Explains the score as well as reporting it, because the model's layout competes against the
// placer's own under the same weights and the better one is kept.
void addScoreLayout(Catalogue& out)
{
    // Two ground pins 500 units apart contribute no wire length, so bringing them together saves 0
    // while the moved parts may stretch signal wires. Rail and return pins are charged only when
    // the terminal points back across its own part.
    addTool(out, "score_layout",
            "What is wrong with the current arrangement, measured: how many parts overlap, "
            "estimated connection crossings, crowding, total connection length, and which nets pay "
            "the most for it. This is the SAME weighted score your answer will be judged by — "
            "Brevant places the block your way and its own way and keeps the better — so use it to "
            "decide whether a change is worth proposing.\n"
            "\n"
            "Rails and returns are NOT counted as wire, and are not in the list of net spans. "
            "Every pin on them gets its own power symbol beside it, so dragging two ground pins "
            "together shortens nothing: a proposal that does it will score worse, not better. What "
            "they are charged for instead is a terminal aimed back over its own part, which puts "
            "its symbol in the space the signal wire needs.",
            props({{"block", stringProperty("Block id or title. Omit for the one currently scoped.")}}),
            {});
}

// placements is required because a candidate is the thing being measured; score_layout covers the
// arrangement as it stands. Since it works on a copy, the text encourages repeated calls, changing
// one thing at a time.
void addPreviewLayoutCandidate(Catalogue& out)
{
    // The escaped sample asks for C3 to the left of pin 24 of U1, horizontal, turned 180 degrees.
    // Rotation is absolute, so sending 180 twice still gives 180 and does not turn the part back
    // to 0.
    addTool(out, "preview_layout_candidate",
            "Try an arrangement WITHOUT changing anything, and get back what it would score: "
            "overlaps, crossings, crowding, connection length, and the change against the current "
            "arrangement. Length and crossings are measured from the actual pin tips after "
            "rotation, so a 180 degree turn can improve a part without moving its centre; "
            "backtrack is how that turn is judged, being the distance a rail or return terminal "
            "sits on the wrong side of its own part.\n"
            "\n"
            "Use it before you answer, and use it more than once. Measure, change one thing, "
            "measure again. A candidate that reduces wire length while adding a crossing is "
            "usually worse, and this is how you find that out before the user sees it rather than "
            "after.\n"
            "\n"
            "It runs on a copy. Nothing you pass here can damage the schematic, so there is no "
            "reason to be cautious with it — the only cost is a round trip. Send your "
            "best-measured candidate as the final answer.",
            props({{"block", stringProperty("Block id or title. Omit for the one currently scoped.")},
                   {"placements", stringProperty("The candidate, as the same JSON array your "
                                                  "final answer uses: "
                                                  "[{\"ref\":\"C3\",\"anchor\":\"U1:24\",\"side\":\"left\",\"orientation\":\"horizontal\",\"rotation\":180}]. "
                                                  "rotation is an absolute quarter turn (0, 90, "
                                                  "180, 270) and may be used without anchor/side "
                                                  "to test a turn in place. Your final answer may "
                                                  "also carry \"motifs\" and \"critical_nets\" "
                                                  "beside placements; this tool only measures "
                                                  "placements.")}}),
            {"placements"});
}

// Second stage after preview_layout_candidate: straight-line estimates narrow the field, then real
// routing confirms one or two finalists. The order matters because routing costs more per call and
// also sees detours round bodies that a straight line ignores.
void addPreviewRouteCandidate(Catalogue& out)
{
    // A net drawn with 300 units of wire over a straight distance of 200 shows x1.5. placements is
    // optional here, so a call without it gives the current drawing's routing figures, against
    // which a candidate can be compared.
    addTool(out, "preview_route_candidate",
            "Route the block on a throwaway copy and report what the WIRING would cost: how many "
            "bends, how much total wire, and how many places wires actually cross once they have "
            "to go around the component bodies.\n"
            "\n"
            "preview_layout_candidate measures straight lines between rotated pin tips. This "
            "measures what the router will really draw, which is what the user sees. Use it on the "
            "one or two candidates that already look best: it costs more than a straight-line "
            "estimate, so it is a confirmation step, not a search step.\n"
            "\n"
            "IT ALSO NAMES THE NETS THAT ARE PAYING, worst first, and that is the part to act on. "
            "For each it gives the wire the router drew against the straight-line distance it "
            "could have had, as a ratio (x1.0): x1.0 is a wire that went where it wanted to.\n"
            "  * A high ratio: the wire is going the long way round a body. Move the part that is "
            "in the way, or re-anchor one end to a side that faces the other.\n"
            "  * \"crosses N other wire(s)\": the defect a reader notices first. Usually two parts "
            "are in the wrong order along the run; swap them.\n"
            "  * \"passes N units from a part body\": the one that is not about length at all. A "
            "wire grazing a part reads as touching it, and the next person to nudge that part puts "
            "a wire through it. Give it room even if the wire gets longer.\n"
            "\n"
            "So a candidate with MORE total wire can be the better answer: shorter wire bought "
            "with a crossing, or with a wire drawn four units off a chip, is a worse drawing. "
            "Judge the named nets, not only the totals.\n"
            "\n"
            "Omit `placements` to route the arrangement as it stands now.",
            props({{"block", stringProperty("Block id or title. Omit for the one currently scoped.")},
                   {"placements", stringProperty("Optional candidate, same shape as your final "
                                                  "answer. Omit to route what is drawn now.")}}),
            {});
}

// Ends the edit sequence: preview_edit must have allowed the batch, the checks run again here, and
// the design changes only once the user accepts the card.
void addApplyEdit(Catalogue& out)
{
    // The items of edits are bare objects, so their fields are not described here; the caller has
    // to resend exactly what it gave preview_edit. reason is required because the user reads it
    // when deciding.
    addTool(out, "apply_edit",
            "Offer a change to the user as a confirmation card they can accept. This does NOT "
            "change the design — a person has to click. Call it only after preview_edit came back "
            "allowed, and only for a change you can justify in one sentence; the checks are re-run "
            "here and a change that introduces an error is refused again. If the user accepts, the "
            "whole batch lands as ONE undo step.",
            props({{"edits", arrayOf(bare("object"),
                                      "Exactly the edits you passed to preview_edit.")},
                   {"reason", stringProperty("One sentence the user will read, citing the finding "
                                              "this resolves.")}}),
            {"edits", "reason"});
}

// Used for a command the model cannot run itself. The text forbids claiming it was done, since
// showing the button leaves the PCB as it was until the user presses it.
void addProposeAction(Catalogue& out)
{
    // action is a plain string and its one permitted value appears only in the prose, so adding a
    // second action means changing both the description and the property text. The overwriting and
    // saving are spelled out so that the proposal rests on evidence that the PCB is out of date.
    addTool(out, "propose_action",
            "Ask the user to run a Brevant command that MODIFIES the design. You cannot run it "
            "yourself and must not claim you did — this only shows the user a button. The one "
            "allowed action is \"update_schematic_to_pcb\": it pushes the schematic netlist onto "
            "the PCB; it overwrites footprints and nets and saves the file. Propose it only when "
            "the evidence says the PCB is out of date.",
            props({{"action", stringProperty("Exactly \"update_schematic_to_pcb\".")},
                   {"reason", stringProperty("One sentence the user will read, citing the "
                                              "evidence that makes this the right step.")}}),
            {"action", "reason"});
}

}  // namespace AIAgent::detail
