// Design and board-shape tools of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

// Builds the design and board-shape part of a tool catalogue: every add function makes one addTool
// call, which appends a name, a description and a JSON argument schema to the caller's vector. The
// descriptions are instructions for a language model, so rules such as "dry run first" live in
// prose, while the schema carries types, property texts and the required list. Some texts set an
// order between tools: read_mechanical before shape or stack work, evaluate_topologies before
// apply_topology, plan_board_split before apply_board_split, set_copper_layers before a layout
// run. The functions share no state, so call order decides just the order of entries.
void addGetFocus(Catalogue& out)
{
    // One string takes four kinds of name, so the description gives a sample of each form: U2,
    // GND, U2:1 and PowerSupply. hops stays out of the required list because its text states a
    // default of 2, which also reaches the parts on the neighbouring nets; with 1 the answer stops
    // at the part and its own nets.
    addTool(out, "get_focus",
            "Retrieve the netlist neighbourhood around one component, net, pin or BLOCK of the "
            "OPEN board. A block is a sheet of the schematic (the power block, the MCU block): "
            "focusing one returns every part on it. Call it whenever you need connectivity you "
            "have not been shown. Cheap — call repeatedly rather than guessing.",
            props({{"selector", stringProperty("A refdes (U2), a net (GND or +5V — a supply net "
                                                "returns everything on that rail), a pin (U2:1), "
                                                "or a block/sheet name (PowerSupply). list_blocks "
                                                "gives the block names.")},
                   {"hops", described("integer", "1 = this part and its nets. 2 = also the parts "
                                                 "on those nets. Default 2.")}}),
            {"selector"});
}

// Feeds get_focus: the block names and anchor refdes in this answer are what that tool's selector
// accepts, so the text sends the model here first when a question names part of the design in
// words.
void addListBlocks(Catalogue& out)
{
    // Both meanings of "block" are spelled out because they can differ: a flat schematic has no
    // drawn sheets yet may still hold recognised circuits, so an empty sheet list does not mean
    // there is nothing to focus. With no properties and nothing required, the model can call this
    // before it knows a single name.
    addTool(out, "list_blocks",
            "The blocks of the open board, in both senses the word has: the sheets the designer "
            "DREW and named (with what each is called, how many parts it holds and which rails it "
            "carries), and the circuits the checker RECOGNISED from the parts' contracts and "
            "checked as a unit (a step-down block, a linear regulator block, with their input and "
            "output rails). A flat schematic has no sheets and can still have circuits. Call this "
            "FIRST when the question names a part of the design rather than a refdes ('the power "
            "block', 'the servo section'), then get_focus the name or the anchor refdes.",
            props({}),
            {});
}

// The way back from a failed get_focus: the text points here as soon as a selector turns out not
// to exist, so the model searches for the real name instead of trying variants.
void addSearchDesign(Catalogue& out)
{
    // query is required because a substring search has nothing to match without it. Case is
    // ignored by the text's own rule, so "tps" and "TPS" are the same search.
    addTool(out, "search_design",
            "Find anything on the open board by substring: refdes, value, library id, footprint, "
            "net name, block name. Use it instead of guessing a selector, and use it the moment "
            "get_focus says a name does not exist.",
            props({{"query", stringProperty("Substring to look for, e.g. \"TPS\", \"servo\", "
                                             "\"3V3\". Case-insensitive.")}}),
            {"query"});
}

// Competes with run_erc and run_drc for the same user questions. The description names both and
// says they answer something else; without that sentence the model would have little to tell the
// three apart by.
void addGetFindings(Catalogue& out)
{
    // The empty required list is what makes both filters optional, and a call without severity
    // asks for everything. The severity words appear in the description text and not as an enum,
    // so a new level has to be added to this string before the model can ask for it.
    addTool(out, "get_findings",
            "The findings Brevant's own checks produced for this board — the ones the status strip "
            "counts. THIS is what a question about the board's errors or warnings is asking for; "
            "run_erc and run_drc are separate legacy checkers and answer a different question. "
            "Each row carries a severity, the part or net it is about, and why it matters. "
            "READ-ONLY.",
            props({{"severity", stringProperty("Optional filter: error, warning or info. Omit for "
                                                "everything.")},
                   {"code", stringProperty("Optional filter to one code, e.g. MISSING_DECOUPLING.")}}),
            {});
}

// One tool both reads and writes: no edits describes the shape, edits without commit are a dry
// run, and commit true saves. An action key inside every edit object selects what it does. The
// item schema is a bare object, so this description is where the model learns the keys of an
// action. By the text an unread key gets the outline edit refused and nothing applied, so a key
// renamed in the tool has to be renamed here too.
void addEditBoardShape(Catalogue& out)
{
    // Numbers behind the text: a 2x20 header has 19 steps of 2.54 mm, or 48.26 mm, so pad 1 lies
    // 24.13 mm from the centre. With +Y down, 90 degrees points down and 270 up, so 180 to 360
    // sweeps over the top and leaves the flat edge at the bottom. keep_out_mm counts from the
    // hole's edge: 1.5 around a 3.2 mm hole blocks a circle 6.2 mm across, while entering a head
    // diameter such as 6 would block 15.2 mm.
    addTool(out, "edit_board_shape",
            "Read or change the BOARD'S SHAPE: its outline, mounting holes, cutouts, keepouts, the "
            "lid's openings, parts whose position the case decides, and the case's heights. The "
            "shape belongs to the project and exists before any PCB does: Board Fit checks the BOM "
            "against it, Update PCB puts it on the board, and AI placement, routing and zones work "
            "only inside it.\n"
            "\n"
            "Use it when the user describes the board or its case in words (\"100 x 80 mm, M3 "
            "holes 4 mm in from each corner, a 33 mm window over the display\"). Millimetres, +X "
            "right and +Y DOWN, as on the PCB.\n"
            "\n"
            "`edits` is applied in order, ALL OR NOTHING — every edit is checked against the board "
            "it would land on before the first one lands, and a refusal names the edit and the "
            "reason:\n"
            "  set_outer       one of points_mm [[x,y],...], rect_mm [x0,y0,x1,y1], circle_mm "
            "[cx,cy,d], polygon_mm [cx,cy,corner_d,sides,rot_deg], slot_mm [x0,y0,x1,y1,width], "
            "sector_mm [cx,cy,r,start_deg,end_deg] (angles from +X, 90 = +Y DOWN: a half-moon with "
            "its flat edge at the bottom is 180..360), union [shape, shape, ...] (one outline from "
            "overlapping shapes: a round watch body and its two strap lugs, a board and its tabs); "
            "corner_radius_mm or chamfer_mm rounds or cuts EVERY corner of whatever outline "
            "results, convex and concave. Give points only for edges that are straight: an arc is "
            "a circle_mm, sector_mm or slot_mm piece in a union, never hand-written points. A key "
            "the tool does not read is refused, nothing applied.\n"
            "  add_mount_hole  id, at_mm [x,y], diameter_mm — the hole the screw PASSES THROUGH "
            "(M2.5: 2.7, M3: 3.2); plated; keep_out_mm — copper/part clearance measured from the "
            "hole's EDGE, not its centre (M3 screw head: 1.5; a value near the head's diameter "
            "walls off the board)\n"
            "  add_hole_circle id (prefix), center_mm, pcd_mm, count, start_deg, diameter_mm — "
            "holes on a bolt circle (a round board on rods)\n"
            "  add_hole_rect   id (prefix), center_mm, size_mm [w,h], diameter_mm — four holes on "
            "a rectangle (a 30.5 x 30.5 flight stack)\n"
            "  add_cutout      id, one of points_mm, rect_mm, circle_mm, polygon_mm or slot_mm "
            "[x0,y0,x1,y1,width], why\n"
            "  add_keepout     id, shape, no_parts (default true), no_copper (default true), "
            "max_height_mm, side (\"top\" or \"bottom\"; none: both), why\n"
            "  add_opening     id, shape, why — where the LID is open over the board; a part "
            "pinned inside one stands through it and is not held to the lid height\n"
            "  pin_part        ref, at_mm, rotation_deg, why, optional side (top or bottom; "
            "omitted, the face it is on) — a part the case places. at_mm is where the footprint's "
            "ORIGIN goes: pad 1 on KiCad's pin headers, sockets and terminal blocks, the body "
            "centre on most ICs and passives. A drawing's \"centre of the header\" is not that "
            "point: a 2x20 2.54 mm header centred at x is pad 1 at x - 24.13 along its length. For "
            "a part that MATES with another board give pads_mm instead of at_mm, e.g. {\"1\": [x, "
            "y], \"36\": [x, y]}, the pads' positions seen from above (the other board's pin 1 and "
            "last pin, pin 2 too on a two-row header), and the placer finds the turn, origin and "
            "side (a header mating face to face is its socket's mirror and goes under the board); "
            "copying the other board's footprint origin and rotation does not.\n"
            "  set_heights     thickness_mm, standoff_mm, interior_height_mm — the case's heights\n"
            "  remove          id (or the ref of a pinned part)      clear (no keys)\n"
            "  tab_out         refs [pinned parts], inside_mm (default 1), margin_mm (0.3), "
            "corner_radius_mm (1), gap_mm (2; 0 keeps their pitch), body_mm (a number, or [w, h]), "
            "body_radius_mm (2) — each listed part is moved straight out through the edge nearest "
            "it, and along it where its neighbour is closer than gap_mm (out there no hole is in "
            "the way), onto a tab the outline grows round it, every new corner rounded; tabs "
            "closer than a mill can cut between become one. inside_mm is how much of each part's "
            "copper stays inside the edge it has now, margin_mm copper to the tab's edge, gap_mm "
            "copper between neighbouring pads on one edge, room to solder a wire. Each tab keeps "
            "keepouts for parts under (bottom) and between (top) its pads, copper allowed. body_mm "
            "first makes the body that size, a rounded rectangle about the mounting holes, and "
            "takes every pad already on a tab out with the new edge (refs may then be []), which "
            "is what the layout's GROW line names when the channels do not fit their cells. What "
            "commercial 4-in-1 ESCs do with their motor and battery pads: the band the wire pads "
            "filled along each edge is room for what they serve. Sent on its own (not with "
            "set_outer). It makes the board BIGGER — the dry run says by how much; the size is the "
            "person's to accept.\n"
            "\n"
            "With no edits it describes the current shape. commit=false (the default) shows what "
            "WOULD result and changes nothing; commit=true writes it. Commit when the user asked "
            "for the board to be set, otherwise show them the dry run first. Never choose a screw "
            "size, a hole position or a part's place the user did not state — ask.\n"
            "\n"
            "When the product is a STACK of boards, `level` names which board (see "
            "read_mechanical); without it the active one is edited.",
            props({{"edits", arrayOf(bare("object"),
                                      "Edit objects, applied in order: "
                                      "{\"action\":\"set_outer\",\"rect_mm\":[0,0,100,80],\"corner_radius_mm\":3}, "
                                      "{\"action\":\"add_mount_hole\",\"id\":\"h1\",\"at_mm\":[4,4],\"diameter_mm\":3.2}. "
                                      "Omit to read the current shape.")},
                   {"commit", booleanProperty("true writes the result to the project; false "
                                               "(default) is a dry run.")},
                   {"level", stringProperty("Which board of a stack (\"L2\"); omit for the active "
                                             "one.")}}),
            {});
}

// Records a choice that belongs to the user. The text forbids choosing 2 unprompted because
// two-sided assembly costs more and is harder to solder by hand, even where it would make a tight
// board fit.
void addSetBoardSides(Catalogue& out)
{
    // sides alone is required and reason may be left out, whereas set_copper_layers asks for both.
    // The meaning of 1 and 2 comes from the property's description, as the schema says just
    // "integer". Parts that must face up still count against the top, so going from 1 to 2 gives
    // them no extra room.
    addTool(out, "set_board_sides",
            "Set whether parts go on ONE face of the board (top only) or BOTH — the \"both sides\" "
            "setting of the Board Fit tab, kept on the project. Call it only when the user has "
            "chosen: a size that fits only with parts on the bottom (sides 2), or going back to "
            "top-only assembly (sides 1). Both-sided assembly costs more and the underside is "
            "harder to hand-solder, so never set 2 on your own. The keys, lights and ports that "
            "must face up still count against the top side alone.",
            props({{"sides", described("integer", "1 = top side only, 2 = both sides.")},
                   {"reason", stringProperty("What the user said, in their words.")}}),
            {"sides"});
}

// The starting point for shape and stack work: it reports the levels, modelled bodies and standard
// templates that edit_board_stack then refers to. evaluate_topologies also points to a DESIGN
// section in this answer for the blocks and the ties between them, so renaming that section means
// editing the other description as well.
void addReadMechanical(Catalogue& out)
{
    // Takes no arguments, which lets the model call it before it knows a level, body or template
    // name. The template families are listed so that a request for a HAT or a shield leads here
    // and not straight to hand-written outlines.
    addTool(out, "read_mechanical",
            "Read everything mechanical about the product in one call: the BOARD STACK (each board "
            "a level: its PCB file, the spacer below it, its thickness, outline and holes and the "
            "pattern they make, and where its shape came from; the ceiling; the connector pairs "
            "between levels), the 3D MODEL attached on the Board Fit tab (every file, every body "
            "in it with its kind — case, lid, tube, plate, standoff, board already modelled — its "
            "size, heights and holes, and where a board can rest), the BOM SPLIT across the stack "
            "(each board's parts and room, the parts on no board, the nets crossing between "
            "boards) and the STANDARD BOARD TEMPLATES (Raspberry Pi HAT / micro-HAT, Arduino UNO "
            "shield, FPV stacks 30.5/25.5/20/16) with their parameters. Call it first for any "
            "request about the board's shape, a stack of boards, a HAT or shield, or a 3D model, "
            "and build on what is there.",
            props({}),
            {});
}

// Complements read_mechanical: that tool covers shape, heights and room, this one covers the
// project's files and the connections between boards pin by pin. Both report which PCB belongs to
// which level of the stack, so either answer can be matched to the other.
void addReadAssembly(Catalogue& out)
{
    // The sample faults, such as a rail on a GPIO or SDA meeting SCL, tell the model that wiring
    // errors between boards show up here. Like the other whole-project readers it has no selector,
    // so the answer covers the full assembly.
    addTool(out, "read_assembly",
            "Read what the PRODUCT is made of, in one call: the project's files (every sheet, "
            "every PCB and each \".pcbxml\" file with the root sheet it is drawn from and the "
            "sheets under it, and which level of the board stack each PCB is), then its ASSEMBLY "
            "(.asmxml): which PCBs are boards of the product, which boards are bought (a Pi, a "
            "sensor module) with their pinouts, the tower, every connection between boards pin by "
            "pin, and what is wrong between them (a rail on a GPIO, a cable turned round, SDA "
            "meeting SCL). One project, several PCBs, one assembly. Call it for any question about "
            "several boards, how they connect, or which files make up a board.",
            props({}),
            {});
}

// Changes the tower as a whole, while holes, keepouts and pinned parts of one board go through
// edit_board_shape with its level argument. The calling pattern is the same in both: no edits
// reads, commit false previews, commit true saves, and a list of edits lands completely or not at
// all.
void addEditBoardStack(Catalogue& out)
{
    // A level states the spacer under it, so heights are sums and a change low in the tower moves
    // what stands above. With the sample's 5 mm gap and 1.6 mm board, a first level has its top
    // face 6.6 mm above the base, and a second level on a 6 mm gap would start at 12.6 mm. A
    // connector pair ties into this: the gap must equal its mated height, so changing gap_mm on a
    // mated level means revisiting the mate.
    addTool(out, "edit_board_stack",
            "Change the STACK of boards — several PCBs stacked like a tower on standoffs, rods or "
            "headers (an FPV flight controller on a 4-in-1 ESC, a HAT on a Pi, round boards in a "
            "rocket's avionics tube). A single board is a stack of one. Heights in mm from the "
            "stack's base (the case floor / frame plate); each level states the SPACER under it; "
            "positions follow.\n"
            "\n"
            "`edits`, in order, ALL OR NOTHING:\n"
            "  add_level     name, gap_mm (spacer below — required above another board; ASK if the "
            "user did not say), thickness_mm, pcb (its PCB file, \"fc.pcbxml\"), at (\"top\", "
            "\"bottom\" or an index), copy_from (another level: same outline and holes), "
            "board_from\n"
            "  set_board     id, board_from — replace a level's shape\n"
            "  set_level     id, name / gap_mm / thickness_mm / pcb (pcb \"none\" unbinds)\n"
            "  remove_level  id      move_level    id, to_index      set_active    id\n"
            "  set_ceiling   ceiling_mm — what caps the tower (lid underside, top plate); 0 clears\n"
            "  mate          lower \"L1:J3\", upper \"L2:J1\", height_mm — a connector pair "
            "joining two boards; both halves must be pinned at the same x,y and the gap must equal "
            "its mated height\n"
            "  unmate        lower, upper\n"
            "  from_model    the boards the 3D model already has, as the stack\n"
            "  set_base      model_z + what, or from_model:true (takes the case floor)\n"
            "  assign        level, refs [\"U1\",...] and/or group / groups — which board those "
            "BOM parts go on; a block or schematic sheet by name brings all its parts\n"
            "  unassign      refs / groups — back to no board\n"
            "  suggest_split a split to consider: blocks kept whole, fewest signals crossing "
            "between boards, within each board's room — expands into assign edits with the reason "
            "for each block (a dry run shows it; commit only when the user takes it)\n"
            "\n"
            "board_from — where a level's SHAPE comes from, never from memory:\n"
            "  {\"template\":\"rpi-hat\",\"params\":{...},\"align_to\":\"L1\"}  a standard board "
            "(see read_mechanical); align_to moves its holes onto another level's\n"
            "  {\"body\":\"f0.b3\"}  a board already modelled in the 3D files\n"
            "  {\"cut\":true,\"clearance_mm\":0.3,\"hole_mm\":3.2}  cut the case / tube / frame of "
            "the 3D model at this level's own height: its room less the clearance, a hole for "
            "every rod or post passing through\n"
            "\n"
            "commit=false (default) is a dry run; commit=true writes it to the project, and every "
            "open PCB bound to a level follows. To add holes, keepouts or pinned parts to one "
            "board, use edit_board_shape with its `level`. Every answer shows the BOM split: each "
            "board's share against its own room, the parts on no board, and the nets crossing "
            "between boards, power apart from signals; a crossing with no connector pair needs one "
            "with at least that many pins. Which block goes on which board is the user's decision: "
            "say what the split costs, never pick it silently.",
            props({{"edits", arrayOf(bare("object"),
                                      "Edit objects, in order: "
                                      "{\"action\":\"add_level\",\"name\":\"ESC\",\"gap_mm\":5,\"thickness_mm\":1.6,\"board_from\":{\"template\":\"fpv-30.5\",\"params\":{\"size_mm\":36}}}. "
                                      "Omit to read.")},
                   {"commit", booleanProperty("true writes it; false (default) is a dry run.")}}),
            {});
}

// Compares candidates without saving one. An option is a list of edit_board_stack edits plus a
// start key that says whether they build on an empty or the current stack. The option's name
// matters later, because apply_topology picks the choice by that name.
void addEvaluateTopologies(Catalogue& out)
{
    // The sample covers two cases. Option A starts from the current stack with no edits, which
    // measures it as it stands. Option B starts empty, so its two add_level edits become L1 and
    // L2, and the later copy_from and assign edits can use those ids; an assign placed before its
    // level would have nothing to name. The JSON lives inside C strings split over adjacent
    // literals and is not parsed here, so a lost brace would go straight to the model.
    addTool(out, "evaluate_topologies",
            "Measure 2–4 genuinely different ways to build the product — one board, a TOWER of "
            "boards split along the design's weakest ties, or a standard form factor the 3D files "
            "point at — side by side, with the same numbers for each: every board's share of the "
            "BOM against its own room (fits / tight / will not fit / unknown), the signals and "
            "power nets crossing between each pair of boards and the connector pins that costs at "
            "the least, the tower against its ceiling, the parts left on no board, and the "
            "blockers. No weighted score: you compare, the person chooses. NOTHING IS WRITTEN.\n"
            "\n"
            "Each option is the edit_board_stack edits that would build it (add_level with "
            "board_from, or an outline rect_mm [x0,y0,x1,y1] / circle_mm [cx,cy,d], then assign "
            "blocks to levels), starting from an EMPTY stack (the enclosure's base and ceiling are "
            "kept) or from the CURRENT one. Read read_mechanical first: its DESIGN section gives "
            "the blocks and the ties between them, and a cut between two weakly tied blocks "
            "crosses few nets.",
            props({{"options", arrayOf(bare("object"),
                                        "[{\"name\":\"A — one "
                                        "board\",\"why\":\"…\",\"start\":\"current\",\"edits\":[]}, "
                                        "{\"name\":\"B — power below, logic "
                                        "above\",\"why\":\"…\",\"start\":\"empty\",\"edits\":[{\"action\":\"add_level\",\"name\":\"power\",\"gap_mm\":5,\"board_from\":{\"template\":\"fpv-30.5\",\"params\":{\"size_mm\":36}}}, "
                                        "{\"action\":\"add_level\",\"name\":\"logic\",\"gap_mm\":6,\"copy_from\":\"L1\"}, "
                                        "{\"action\":\"assign\",\"level\":\"L1\",\"groups\":[\"Power "
                                        "Supply\"]}, "
                                        "{\"action\":\"assign\",\"level\":\"L2\",\"groups\":[\"MCU\",\"Sensors\"]}]}]")}}),
            {});
}

// The writing half of the pair with evaluate_topologies. The text keeps the two calls in separate
// turns so that the person can answer in between; in one turn the model would be choosing for
// them.
void addApplyTopology(Catalogue& out)
{
    // Both arguments are required. name has to repeat the measured option's name, as it is the one
    // link to what was evaluated, and why makes the model supply the person's reason, which is
    // kept with the decision.
    addTool(out, "apply_topology",
            "Write the option the PERSON chose — by its name, one evaluate_topologies measured in "
            "this conversation — to the project's board stack (its boards, spacers and which block "
            "goes on which board), and keep the choice as a decision with their reason. Only after "
            "they chose: never pick for them, never call it in the same turn as "
            "evaluate_topologies.",
            props({{"name", stringProperty("The option's name, as measured.")},
                   {"why", stringProperty("What the person said when they chose it — kept with "
                                           "the decision.")}}),
            {"name", "why"});
}

// Covers two steps, told apart by whether links is given: without it the answer lists the
// crossings and connector families, with it the split is worked out down to the pins. The model is
// meant to call it bare first, then again with one link per crossing.
void addPlanBoardSplit(Catalogue& out)
{
    // A question mark after a key in the text marks it as optional and is not part of the name.
    // pinout goes by position: the sample lists eight nets for an 8-pin harness, from VBAT on the
    // first pin to M4 on the last, so a spare pin needs an "NC" entry to keep the later nets in
    // place. Without a pinout the order is supplies, grounds, signals. links is not required
    // because leaving it out is how the first step is asked for.
    addTool(out, "plan_board_split",
            "Make the chosen tower into boards: every net that crosses between two boards gets a "
            "pin on a connector on each side. With no links it lists the crossings (each pair of "
            "boards and the nets that cross there, power marked) and the connector families. With "
            "links, one per crossing, it shows the split as it would be: each board's share and "
            "its connectors with part number, footprint, pins and gender, each connection pin by "
            "pin, and what blocks it. NOTHING IS WRITTEN.\n"
            "\n"
            "A link: lower, upper (level ids), family (pinheader-2.54 for a stacking pair, jst-sh "
            "/ jst-gh / jst-ph / jst-xh / idc-2.54 / ffc-0.5 for a cable, wire-pads for loose "
            "wires), kind? (direct|cable|wire — else the family's), pinout? (the net on each pin "
            "in order: a standard harness, a rail on several pins, extra grounds, \"NC\" spares — "
            "else Brevant orders supplies, grounds, signals), pins? (the connector's size), "
            "reversed? (an FFC with contacts on opposite sides), length_mm?, mated_height_mm?, "
            "why. Choose per pair from the evidence — how many nets, how much current the rails "
            "carry, how far apart the boards are, vibration, what the frame or the person expects "
            "— and SAY why; the family and the pinout are the person's to confirm.",
            props({{"links", arrayOf(bare("object"),
                                      "[{\"lower\":\"L1\",\"upper\":\"L2\",\"family\":\"jst-sh\",\"pinout\":[\"VBAT\",\"GND\",\"CURR\",\"TLM\",\"M1\",\"M2\",\"M3\",\"M4\"],\"length_mm\":40,\"why\":\"the "
                                      "usual 8-pin ESC harness\"}]. Omit to list the crossings and "
                                      "the families.")}}),
            {});
}

// Takes no links or plan argument, because it writes the last plan_board_split. Planning again
// before this call therefore changes what gets written. The text sets two conditions: the plan had
// no blocker, and the person agreed to it.
void addApplyBoardSplit(Catalogue& out)
{
    // why is required so that the agreement is recorded with the decision; folder is optional and
    // falls back to a place beside the source project. The turn rule matches apply_topology's:
    // plan and write stay apart so the person sees the plan first.
    addTool(out, "apply_board_split",
            "Write the last plan_board_split — only when it had no blocker, and only after the "
            "person agreed — INTO THIS PROJECT: one project, a .pcbxml per board, one assembly. "
            "The design plan gains each board's connectors, the board stack says which board every "
            "part is on and which \".pcbxml\" each board becomes, and the project's \".asmxml\" "
            "ties the boards together and then opens in the Assembly view; building the schematic "
            "then draws a root sheet per board. Never in the same turn as plan_board_split.",
            props({{"why", stringProperty("What the person said when they agreed — kept with the "
                                           "decision.")},
                   {"folder", stringProperty("Where to write, if the person named a folder; else "
                                              "beside the source project.")}}),
            {"why"});
}

// Opens the way to the layout tools: by its text, propose_layout and evaluate_layouts refuse to
// run until a layer count is recorded. copperLayersSpec calls this function too, so an edit to the
// wording shows up in both uses.
void addSetCopperLayers(Catalogue& out)
{
    // Requiring reason next to copper_layers means a complete call needs the person's words and
    // not just a number. The permitted counts, 1, 2, 4, 6 and 8, are stated in the property's
    // description, so supporting another count means changing that text as well.
    addTool(out, "set_copper_layers",
            "Record how many COPPER LAYERS the person wants this board to have — their answer, not "
            "yours. propose_layout and evaluate_layouts refuse to run until this is recorded: the "
            "stack-up sets the board's price and what the layout can do (2 = cheapest, rails "
            "routed and ground poured; 4 = inner ground and power planes), and it is the person's "
            "decision. ASK them first (a ```choices block with the counts that make sense), then "
            "call this with what they said. After it, every option is laid out on that many layers.",
            props({{"copper_layers", described("integer", "1, 2, 4, 6 or 8 — what the person chose.")},
                   {"reason", stringProperty("What the person said, in their words.")}}),
            {"copper_layers", "reason"});
}

// Hands out the set_copper_layers spec by itself, for a caller that needs this tool without a
// whole catalogue. Building it through the same add function keeps the two from drifting apart in
// name, wording or schema.
AIManager::ToolSpec copperLayersSpec()
{
    // A local catalogue is needed because the add functions append to a vector and return nothing.
    // addSetCopperLayers appends exactly one entry, so front() is valid and is the wanted spec; on
    // an empty vector front() would be undefined behaviour. Moving from it is fine, as the element
    // dies with the local vector on return.
    Catalogue one;
    addSetCopperLayers(one);
    return std::move(one.front());
}

}  // namespace AIAgent::detail
