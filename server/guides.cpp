/*
 * Holds the design guides as Markdown constants and offers them to an MCP client as single guides
 * found by topic, as an index and as prompts. The table in guides() feeds the lookup, the index
 * and the prompt list, so a new guide needs one constant and one row. designBoardPrompt joins the
 * first guide to the person's brief, and promptMessage wraps a finished text in the form a prompt
 * reply takes. The texts quote tool names, arguments and limits and share some figures, so a
 * change to one often has to be carried into others.
 */
#include "server/guides.h"

#include <nlohmann/json.hpp>

namespace BvMcp {

namespace detail {

// Served in two ways: as the topic start_here and as the opening of designBoardPrompt, so it has
// to make sense with a brief appended to it. It states server behaviour as fact, such as which
// tools are top level and that a slow tool answers with a job id; when that behaviour changes,
// this text has to change with it. The raw string needs no escapes for quotes or backslashes, but
// it would end early at a closing parenthesis followed directly by md and a quote.
const char* const kStartHere = R"md(# Brevant, with you in command

You run this design. Halvek, the built-in agent, is your co-pilot for bounded jobs: hand it a task with `ask_halvek` or a slash command with `run_command`, then check what it reports against the measured change that comes back with it. The person decides the budget, the enclosure and what a trade-off is worth to them. The rest, including judging whether the result is good, is yours.

## The loop

0. Every tool works on the ACTIVE project. `list_projects` shows what is open and which project is active; `open_project`, `new_project` and `close_project` change that. Ask the person when it is not plain which project they mean, and never close a project they are working in without asking.
1. Read the brief and the design (`read_design`). Ask the person only what they alone know: budget, enclosure, preference.
2. Before each stage, read its guide (`read_guide` with `topic`). For a circuit you have not laid out before, find a reference first: `research_layout`, `read_datasheet`, the maker's evaluation board, a photo of a finished board.
3. Work in stages and look at the result after every one, along the chain: parts, wiring, blocks and sheets (`view_sheet`), ERC, `update_pcb`, the board shape and the fixed parts (`view_placement` what:"mechanical"), placement (`view_placement`), routing (`view_board`), analysis, independent review.
4. `design_status` is the exit test. Loop until it reports `done` true. When you cannot get there, stop, say what is left and what would fix it, and let the person decide.

## Working rules

- Checkpoint before anything you may want back: `checkpoint_board` first, `restore_board` if it went wrong.
- Change one thing, measure, then keep it or restore. Do not stack five guesses.
- Never lower a requirement, widen a limit or exclude a finding to make a blocker go away.
- UNKNOWN is not a pass.
- Read what a refusal says: it names what is missing or wrong.
- Fix the cause. `read_layout` view:"unrouted" and `view_board` around the pin show why a wire will not go; running the router again rarely helps.

## Which tool for what

Every tool here runs through `call_tool` unless it is marked top level.

| Need | Tool |
|---|---|
| Switching projects | `list_projects`, `open_project`, `new_project`, `close_project` (top level) |
| Is it done? | `design_status` (top level) |
| A picture of the copper | `view_board` |
| A picture of the placement | `view_placement` |
| A picture of a sheet | `view_sheet` |
| Why a wire will not route | `read_layout` view:"unrouted" |
| Stacking half-bridges at their outputs | `plan_half_bridges` |
| Capacitors at their pins | `plan_decoupling` |
| The last open wires | `close_open_connections` |
| Copying one channel to the others | `repeat_channel` |
| What a node really carries | `analyze_current` |
| How hot it gets | `analyze_thermal` |
| What switching does to quiet nets | `analyze_noise` |
| Can it be built | `check_manufacturing` |
| Signal and power integrity | `run_hs_checks`, `power_run_ir_drop` |

`list_design_tools` lists everything this project offers; pass `name` to see one tool's arguments.

## Long tools

A layout can run for minutes. When a tool is still running after a short wait, the reply gives you a job id instead of the answer. Call `job_status` with that id later and keep reading the design meanwhile; do not call the tool again, which would only be refused while the job runs. `stop` cancels the job.
)md";

// The directive example matches the half-bridge rule above it: with Q1 as the high-side FET,
// placing Q2 below it puts the low-side FET where the text wants it. Drawing every channel as the
// same sheet is the groundwork for repeat_channel, which the floorplan guide uses later. The limit
// on exclude repeats the working rule in kStartHere, so the two should stay in step.
const char* const kSchematic = R"md(# Drawing the schematic

A person has to read the sheet you draw, and check it against the datasheets. Tangled wires are a defect even with ERC at zero.

## Structure

- One page per function or per channel.
- Small named blocks. Wires inside a block; net labels between blocks.
- Signals flow left to right. Power comes in at the top and ground goes down; use power symbols instead of drawn rails.
- Adjacent pins on one net share one label.
- Keep labels where fewer labels with long wires would read worse.

## Common circuits

- A half-bridge: the high-side FET above the low-side FET, gate resistors on the left, the phase output between them going right, the output pad beside it.
- A regulator: input on the left, output on the right, each capacitor under the pin it serves.
- Decoupling: each capacitor beside its pin, or one labelled group per rail.
- A gate driver and its MCU: order the channels so that their wires do not cross. When that means swapping channels, swap them and say what the firmware must do.

## Repeated channels

Draw every channel as the same sheet, so that `repeat_channel` can copy one finished layout to all of them.

## How to do it here

- `submit_blocks` takes `arrange` directives, for example {"directives":[{"parts":["Q2"],"place":"below","of":"Q1"}]}. `place` is left, right, above or below; `of` is a part or "REF:pin"; `arrange` is row or column.
- `view_sheet` after every sheet, and fix what reads badly before you go on.
- `run_erc`, then `resolve_erc` by #number: `fix` for a No-Connect on a pin that is meant to stay open, a PWR_FLAG on a rail fed from a connector, or a dangling wire; `exclude` only with a real reason. Do not exclude to reach zero.
)md";

const char* const kParts = R"md(# Choosing and binding parts

## The BOM

- One physical part per row, with its exact manufacturer part number and package.
- Read the real pin table with `read_design` and `pins` before you write a net to a part. Pin numbers from memory are how boards die.
- Look parts up with `search_library`, `lookup_lcsc` and `lookup_part_catalog`, then `install_part` for whatever the library lacks.
- `bind_part` overrules the matcher when it picked the wrong symbol or footprint.
- A generic part is written as {"id":"R1","name":"R","pool_symbol_name":"R","value":"1k","package":"0402 (SMD Passive)"}; C and L likewise, and an LED with a package such as `LED_0603_1608Metric`. These get their symbols from Brevant's templates through `install_part`.
- Read the reply to every write. `footprint_differs` means another package came back than the one you asked for.

## Wire and test pads

- `SolderWirePad_1x01_SMD_<W>x<H>mm` is a soldered wire pad of any size, for example `SolderWirePad_1x01_SMD_3.5x4.5mm`.
- `SolderWirePad_1x01_THT_3.5x4.5mm_D1.7mm` is one with a plated hole through every copper layer.
- Big pads carry more current and take more room, so the person chooses their size.

## Numbers to work out before the layout

Independent reviewers found each of these failing on a real board. Work them out for every part they touch:

1. Divider ratios that must match do match: 0.23 against 0.09 detected no zero crossing at all.
2. The feedback reference comes from this part's datasheet: 1.0 V read as 0.8 V put 12.5 V on a 10 V rail.
3. A linear regulator dissipates (Vin - Vout) x Iout; check it against the package.
4. A shunt dissipates I squared R at the peak current, not the average.
5. Ceramic capacitors are rated 1.5 to 2 times the rail, and lose capacitance under DC bias.
6. FETs are rated at least 1.5 times the highest bus voltage, spikes included.
7. A bootstrap capacitor is at least ten times the gate charge it feeds.
8. A push-pull output shared between parts needs isolation, for example one diode each.

`confirm_parts` only a row you have gone through yourself: the record names you as the one who confirmed it.
)md";

// The steps are ordered so that later ones can rely on earlier ones: outline and copper weights
// first, then the fixed parts, then the rest. In the pads_mm example the two pads share y 14.6 and
// lie 18.28 - 17.26 = 1.02 mm apart in x, so together they settle both the position and the turn
// of the part. The text relies on two defaults, a dry run without commit:true and a keepout that
// bars copper, and has to follow if either changes.
const char* const kBoardAndFloorplan = R"md(# Board shape and floorplan

## Fix the board first

- `edit_board_shape` with `commit:true` changes the outline; without it you get a dry run to look at first.
- `add_keepout` also bars copper unless you pass `no_copper:false`.
- `set_copper_layers` with `copper_layers` and a `reason`, then `set_board_sides`.
- `set_layout_rules` with `set_stackup`, giving `outer_oz` and `inner_oz`: currents are sized from these.
- Check with `read_mechanical` and `view_placement` what:"mechanical".

## Place in this order

1. What cannot move: connectors, mounting holes, buttons, anything the enclosure fixes.
2. What carries the power, beside where the power enters and leaves.
3. Each control IC in line with the pins it drives, with a gap left for the wires.
4. Everything serving one pin, at that pin.
5. The rest, aligned in rows and turned alike.

## Pinning

- `pin_part` with `ref` and either `at` or `pads_mm`, for example {"1":[17.26,14.6],"2":[18.28,14.6]}, plus `side:"top"` or "bottom".
- To move a pinned part, pin it again by `pads_mm`, or `remove` the pin first.
- Parts over each other on opposite faces are how a dense board fits.
- To move only some parts: `propose_layout` with `stages:"place"`, `only:[refs]` and `mechanical_confirmed:true`, then `apply_layout`.

## Repeated channels

Lay out one channel completely, then `repeat_channel` copies it to the others.

## Look

`view_placement` after every step. Judge the picture, not the score.
)md";

// The figures support one another. 45 A through 44 vias is about 1.02 A each, just over the 1 A a
// via is said to carry, which fits the failure described. Four motors at 45 A make the 180 A of
// the battery path, and at three phases each they make the twelve phases. The hole rule is
// conductor plus 0.2 mm, so a 1.7 mm hole is for a 1.5 mm conductor and a 2.5 mm hole for a 2.3 mm
// one. Change one of these numbers and its partners have to be worked out again.
const char* const kPowerStage = R"md(# Power stages and high current

## A half-bridge

- Stack the two FETs: one on the top face, the other directly beneath on the bottom face, beside the output pad. `plan_half_bridges` works the stacks out.
- An SMD output pad forces the bottom FET's current through vias. On a 4-in-1 ESC, 44 vias per phase still failed at 45 A; a through-hole wire pad `SolderWirePad_1x01_THT_<W>x<H>mm_D<drill>mm` bound with `bind_part` carried 45 A on all twelve phases with 1 oz copper.
- The hole is the wire's conductor plus 0.2 mm: 1.7 mm takes 16 AWG (22 A), 2.5 mm takes 12 AWG (60 A), with a 0.2 mm ring.
- Supply vias go beside the stack, in a pour without thermal relief (`edit_zones` add, then `add_vias` `fill_area`): about one 0.3 mm via per amp.
- Keep the switching loop tiny, with the input capacitors at the FETs.

## Say what it must carry

`set_layout_rules` with `set_requirement`: `net`, `current_a` and `rise_c`. A net that carries its current in copper area is judged by a DC solve, not by track width. Run `set_stackup` first, so that the copper weight is known.

## Finding out what it carries

- `analyze_current` per net tells you the most it carries, what gives way first, and about how many vias the stated current needs.
- A via carries about 1 A at a 30 C rise for a 0.26 mm drill with 20 um plating.
- Forty amps is forty vias, well spread, not one cluster.
- Add copper where the resistance is too high, and move vias that pinch a neck.

## The battery path

- The bus carries every stage at once: four motors at 45 A is 180 A.
- `power_setup_rail`, then `power_run_ir_drop`: it names every track and via over its IPC-2221 capacity and keeps them in `design_status` until fixed.
- Run the leads through the board poured on every bus layer, without thermal spokes.
- As many vias to the supply plane as amps.
- Join parallel shunts with pours: a 10 mm track is thirty times a 1 mOhm shunt.
- Over 100 A, say what the copper carries rather than claiming it is fine.
- Never rewrite the requirement to make the check pass.

## The cost of copper

3 oz outer copper cannot etch the 0.15 mm tracks of a 0.5 mm pitch IC. Run `check_manufacturing` before committing to a stack-up.
)md";

const char* const kDecoupling = R"md(# Decoupling and regulators

## Decoupling

- A 100 nF capacitor within 3 mm of its power pin: pin first, then the plane.
- On a QFN, one capacitor per pin group.
- On a crowded face, put the capacitor on the other face over the pin, one via down. That took a real board from 7 to 12 mm to under 2.5 mm.
- Check with `run_hs_checks`. `plan_decoupling` answers `pin_part` edits for every pin with no capacitor in reach.
- Turn the supply pad towards its via.

## Linear regulators

- Input and output capacitors within 3 mm of their pins.
- Work out the dissipation before you choose the package.

## Switching regulators

- Place the hot loop first, then the inductor.
- Keep the switch node small and without vias.
- The feedback divider goes at the FB pin; sense at the output capacitor, over unbroken ground.
- `verify_layout` with target:"board": a level-2 failure means the board is not done.
)md";

// The closing sequence depends on its order. propose_layout comes before apply_layout, the zones
// are refilled after that because the pours have to flow around the new tracks, and the check and
// the picture come last so that they show the refilled copper. With 0.15 mm tracks on a 0.5 mm
// pitch, neighbouring tracks are 0.35 mm apart, well over the 0.13 mm clearance given.
const char* const kRouting = R"md(# Routing to zero

## Before routing

- A 0.5 mm pitch QFN needs about 0.15 mm track and 0.13 mm clearance. Use the fine class only where it is needed.
- Pour the supplies instead of routing them.
- Keep the opposite face clear above an exposed pad.

## What gets open wires to zero, roughly in order

1. Finer escape tracks out of fine-pitch parts.
2. Reordering parts or pins so that wires do not cross.
3. ICs in line with what they drive.
4. Pours for the rails.
5. Clearing the walls that block a wire, then `close_open_connections`.

## What does not

- Running `optimize_layout` again: fifteen runs took hours for nothing.
- More layers: eight routed worse than six.
- More router time.
- Reading only the score.

## The last wires

- `close_open_connections` tries each remaining open wire on its own and says what blocks it.
- `propose_layout` with `stages:"route"` and `take_up_nets:[...]` reroutes the named nets.
- Flip or nudge a part that is walled in.
- `stages:"vias,route"` with `fanout_pours:true` adds the vias into the pours first.
- Then `apply_layout`, `edit_zones` action:"refill", `check_board` and `view_board`.
)md";

// The impedance advice follows from Ohm's law: 10 uA of coupled current makes 100 mV across 10 k
// but just 1 mV across 100 ohm, a hundred times less. A status of UNKNOWN is treated here as
// something still to be stated, in line with the rule in kStartHere that it is not a pass.
const char* const kSignalAndNoise = R"md(# Signal integrity, power integrity, noise

## What to run

- `run_hs_checks` gives a summary by default, and `detail:"full"` with the inputs and assumptions behind each result. A status "UNKNOWN" means nothing was stated to judge against: state it.
- `power_list_rails`, then `power_run_ir_drop` for each supply.
- `verify_layout`.
- `analyze_noise`.

## analyze_noise

- Aggressors and victims are read from the net names, or given as `aggressors` and `victims`.
- A victim's real impedance matters: a 10 k divider is far more sensitive than a 100 ohm output.
- The peak figures rank the couplings; they are no margin.
- Fixes, best first: distance; ground between; another layer over unbroken ground; a filter capacitor at the victim's pin; a slower edge.

## High-speed nets

State them with `set_requirement`: `impedance_ohm`, `diff_impedance_ohm` and `pair`. Never route one across a split in its reference plane.
)md";

// The formulas can be tried with numbers. A 1 mOhm FET at 45 A counts as 1.5 mOhm when hot, so 45
// x 45 x 0.0015 is about 3 W, or 1.5 W at half duty. The ESC figures hold up too: a 50 mm square
// board has 0.005 m2 over both faces, so 33 W raises it by about 165 C on average at 40 W/m2K and
// 66 C at 100. An error of 20 % on a 100 C rise is 20 C, the margin the text refuses to count.
const char* const kThermal = R"md(# Heat

`analyze_thermal` solves the board as a plate: heat goes in at the parts and spreads through the copper and out of the surfaces.

## You supply the power

- Give the parts as [{"ref":"Q11","watts":1.8,"theta_jc":0.8,"max_c":150}].
- FET conduction: I squared x Rds(on), at about 1.5 times the 25 C figure, times the duty.
- FET switching: 0.5 x V x I x (tr + tf) x f.
- A linear regulator: (Vin - Vout) x I.
- A shunt: I squared R.
- Copper loss in the phases is added from the stated currents unless you pass `copper_loss:false`.

## Say what it sits in

- `ambient_c`, and `airflow` still or forced, or `h_w_m2k` for a known surface coefficient.
- A 4-in-1 ESC at 45 A on every motor puts about 33 W into a 50 mm board: past 180 C with forced air (40 W/m2K), about 103 C at 100 W/m2K with 3 oz outer copper, and 116 C with 1 oz.

## Reading it

- `picture:true` adds a colour map of the board.
- The figures are good to about 20 % at best, so a margin under 20 C is no margin.
)md";

// The table is what ties copper weight to routing. A 0.15 mm track fits the 1 oz row but is under
// the 0.2 mm of the 3 oz row, which is why kPowerStage says that 3 oz cannot serve a 0.5 mm pitch
// IC. At 3 oz, track plus space already takes 0.2 + 0.25 = 0.45 mm. When a row changes, compare it
// with the track widths in kRouting and kPowerStage.
const char* const kManufacturing = R"md(# Can it be made

`check_manufacturing` checks the board against a prototype service's limits. A FAIL is a real problem even with DRC at zero.

## Thick copper

Typical prototype limits by outer copper weight:

| Outer copper | Track | Space |
|---|---|---|
| 1 oz | 0.09 to 0.127 mm | 0.09 to 0.127 mm |
| 2 oz | 0.2 mm | 0.2 mm |
| 3 oz | 0.2 mm | 0.25 mm |
| 4 oz | 0.25 mm | 0.33 mm |

## When a fine IC and heavy copper share a board

- 2 oz outer copper, with parallel copper on more layers where current needs it.
- Carry the current through the inner layers.
- Keep the fine IC on the thinner copper.

## Before ordering

1. `design_status` is clean.
2. `check_manufacturing` passes.
3. `view_board` on each layer.
4. `save_design`.
5. The person looks at the fabrication output in their fab's own viewer.
)md";

// Split by moment, because a circuit fault found after the layout costs the layout as well. The
// reviewer is told to use reading tools alone, which is what lets it work while a long layout
// runs. Leaving out the designer's conclusions is deliberate in the text: a reader who is given
// them tends to confirm them.
const char* const kReview = R"md(# Independent review

A fresh reader, given the design but not the reasoning behind it, found five real defects on a board that had passed every check. When your client can start a separate agent, let it do the review: it reads and judges, needs only the reading tools, may run while a long layout is going, and gets the design, not your conclusions.

## Before layout: the circuit

- Ratings, with margin.
- Dividers and references, worked out again.
- Dissipation of every part that gets warm.
- Pin functions against the real pin table.
- Footprints and pin 1.
- What the firmware is assumed to do.

## After layout: the board

- `view_board` on every layer and `view_sheet` on each sheet.
- `design_status`, `analyze_current`, `analyze_thermal`, `analyze_noise`, `check_manufacturing` and `verify_layout`.
- Look for: hot loops, feedback routing, the crystal, connector orientation, polarity marks, test access, assembly clearance.

## Report

Say what was examined and what was not, what is an estimate, and what must be fixed apart from what the person may accept. Never call a board finished while something is open.
)md";

} // namespace detail

// The table is built on the first call, once even with several threads, and lives until the
// program ends, so references and pointers into it stay valid. start_here has to remain the first
// row, because designBoardPrompt takes front(). The order of the rows is also the order of the
// index and the prompt list. A summary says what a guide covers and when to read it, since the
// index shows a client nothing else to choose by. Slugs are used both as topics and in prompt
// names, so renaming one changes both.
const std::vector<Guide>& guides() {
    static const std::vector<Guide> all = {
        {"start_here", "How to run a design here",
         "The loop, working rules, which tool for what. Read this first.", detail::kStartHere},
        {"schematic", "Drawing the schematic",
         "Blocks, labels, half-bridges, repeated channels, reading a sheet. Before drawing.",
         detail::kSchematic},
        {"parts", "Choosing and binding parts",
         "BOM rules, wire pads, the numbers to work out first. Before writing the BOM.",
         detail::kParts},
        {"board_and_floorplan", "Board shape and floorplan",
         "Outline, pinning, placing order, moving a few parts. Before placing.",
         detail::kBoardAndFloorplan},
        {"power_stage", "Power stages and high current",
         "Half-bridges, stated currents, what limits a node, vias. For anything over a few amps.",
         detail::kPowerStage},
        {"decoupling", "Decoupling and regulators",
         "Capacitors at their pins, LDOs, switching loops, feedback. While placing.",
         detail::kDecoupling},
        {"routing", "Routing to zero",
         "Classes, what gets open wires to zero, what does not, the last wires. While routing.",
         detail::kRouting},
        {"signal_and_noise", "Signal, power integrity and noise",
         "run_hs_checks, IR drop, analyze_noise and reading them. After routing.",
         detail::kSignalAndNoise},
        {"thermal", "Heat", "Working out power and reading analyze_thermal. After routing.",
         detail::kThermal},
        {"manufacturing", "Can it be made",
         "Track and space by copper weight, stack-ups, before ordering. Before committing to a "
         "stack-up.",
         detail::kManufacturing},
        {"review", "Independent review",
         "A fresh reader's checklist for the circuit and the board. Before layout and at the end.",
         detail::kReview},
    };
    return all;
}

// Compares the whole slug, case included: "routing" is found, while "Routing" and the prompt name
// "guide_routing" are not, so a caller holding a prompt name has to take off the prefix first. The
// result points into the static table and must not be deleted.
const Guide* findGuide(const std::string& slug) {
    for (const Guide& g : guides())
        if (slug == g.slug) return &g;
    // Reached for an unknown or empty slug; callers have to test for it before they read the
    // guide.
    return nullptr;
}

// Gives one indented line per guide under the heading, for instance "  thermal: Working out power
// and reading analyze_thermal. After routing." The text ends with a newline.
std::string guideIndex() {
    std::string out = "Guides (read_guide with `topic`):\n";
    for (const Guide& g : guides()) {
        out += "  ";
        out += g.slug;
        out += ": ";
        out += g.summary;
        out += "\n";
    }
    return out;
}

std::string designBoardPrompt(const std::string& brief) {
    // Makes a copy, so the appending below leaves the shared guide text alone.
    std::string out = guides().front().markdown;
    // The guide already ends with a newline, so the extra one leaves an empty line before the
    // dashes. Without it Markdown would read the guide's last paragraph as a heading instead of
    // drawing a rule.
    out += "\n---\n\nThe board to design";
    // Just an empty string counts as no brief; one made of spaces is appended as it stands. Either
    // way the heading started above is completed, by an instruction or by the brief after an empty
    // line.
    if (brief.empty())
        out += ": ask the person what it must do, its budget and its size.";
    else
        out += ":\n\n" + brief;
    // Placed after the brief, so that the first action to take is the last thing read, however
    // long the brief is.
    out += "\n\nStart by reading the design with read_design, then call read_guide for each "
           "stage before you begin it.";
    return out;
}

// Lists the design prompt first and then one prompt per guide, twelve in all with the eleven rows
// of the table. A new row shows up here with no further change.
nlohmann::json promptsList() {
    nlohmann::json prompts = nlohmann::json::array();
    // The brief is marked as not required, which matches designBoardPrompt: without one, the text
    // tells the agent to ask the person. json::array keeps the single argument inside a list.
    prompts.push_back({{"name", kDesignPrompt},
                       {"description", "Design a board in Brevant with this agent in command."},
                       {"arguments",
                        nlohmann::json::array({{{"name", "brief"},
                                                {"description",
                                                 "What the board must do, its budget and size."},
                                                {"required", false}}})}});
    // The name is the slug with a prefix, as in "guide_parts". No arguments are listed, since a
    // guide's text is fixed.
    for (const Guide& g : guides())
        prompts.push_back({{"name", std::string("guide_") + g.slug}, {"description", g.summary}});
    // A braced list of string and value pairs becomes an object in nlohmann::json, so this is
    // {"prompts": [...]} and not a nested array.
    return {{"prompts", prompts}};
}

// Builds the reply from the inside out: the text content, the message that holds it, then the
// result. The role is user, so the client's model receives the text as a request from the person.
nlohmann::json promptMessage(const std::string& description, const std::string& text) {
    nlohmann::json content = {{"type", "text"}, {"text", text}};
    nlohmann::json message = {{"role", "user"}, {"content", content}};
    // json::array is spelled out because messages has to be a list even with one entry; bare
    // braces around a single json value can be taken as a plain copy.
    return {{"description", description}, {"messages", nlohmann::json::array({message})}};
}

} // namespace BvMcp
