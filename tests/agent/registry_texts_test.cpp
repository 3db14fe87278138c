// Texts of the catalogue: the whole descriptions and the complete specifications of the
// high-speed and power tools against their golden files under tests/agent/golden/, and the
// phrases each description must carry.
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "agent/registry.h"
#include "support/golden.h"
#include "tool_context_fakes.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace AgentTest;

// One row of the phrase table below. Both members point to string literals, so a row owns nothing
// and the table needs no clean-up.
struct Text {
    // Used as a key into the map of collected texts, so it has to be spelled exactly as the tool
    // is registered.
    const char* tool;
    // Found by plain substring search: case, spaces and each UTF-8 byte count, so a dash typed as
    // a hyphen does not match an em dash. It may stand anywhere in the tool's texts.
    const char* text;
};

// Read by QuotedPhrasesStandInTheirTools. A tool may have many rows, and their order does not
// matter. Literals split over several source lines are joined by the compiler, so the space at
// each break has to be inside the quotes. A phrase has to lie within one description: the
// collected texts are separated by line breaks, so a phrase running from one into the next is not
// found. Pieces such as :[0,0,100,80], are the stretches between words that a longer example
// holds. When a description is reworded, its rows here have to follow.
const Text kPhrases[] = {
    {"get_focus", "A refdes (U2), a net (GND or +5V — a supply net returns everything on that rail), "
                   "a pin (U2:1), or a block/sheet name (PowerSupply). list_blocks gives the block "
                   "names."},
    {"get_focus", "1 = this part and its nets. 2 = also the parts on those nets. Default 2."},
    {"get_focus", "the netlist neighbourhood around one component, net, pin or BLOCK of the OPEN board"},
    {"get_focus", "the power block, the MCU block"},
    {"get_focus", "Cheap — call repeatedly rather than guessing."},
    {"list_blocks", "The blocks of the open board, in both senses the word has"},
    {"list_blocks", "DREW"},
    {"list_blocks", "RECOGNISED"},
    {"list_blocks", "a step-down block, a linear regulator block, with their input and output rails"},
    {"list_blocks", "A flat schematic has no sheets and can still have circuits."},
    {"list_blocks", "Call this FIRST when the question names a part of the design rather than a "
                     "refdes ('the power block', 'the servo section'), then get_focus the name or the "
                     "anchor refdes."},
    {"search_design", "Substring to look for, e.g. "},
    {"search_design", ". Case-insensitive."},
    {"get_findings", "Optional filter: error, warning or info. Omit for everything."},
    {"get_findings", "Optional filter to one code, e.g. MISSING_DECOUPLING."},
    {"edit_board_shape", "Edit objects, applied in order: {"},
    {"edit_board_shape", ":[0,0,100,80],"},
    {"edit_board_shape", ":3}, {"},
    {"edit_board_shape", ":[4,4],"},
    {"edit_board_shape", ":3.2}. Omit to read the current shape."},
    {"edit_board_shape", "true writes the result to the project; false (default) is a dry run."},
    {"edit_board_shape", "Which board of a stack ("},
    {"edit_board_shape", "); omit for the active one."},
    {"edit_board_shape", "Read or change the BOARD'S SHAPE: its outline, mounting holes, cutouts, "
                          "keepouts, the lid's openings, parts whose position the case decides, and "
                          "the case's heights."},
    {"edit_board_shape", "100 x 80 mm, M3 holes 4 mm in from each corner, a 33 mm window over the "
                          "display"},
    {"edit_board_shape", "Millimetres, +X right and +Y DOWN, as on the PCB."},
    {"edit_board_shape", "`edits` is applied in order, ALL OR NOTHING — every edit is checked against "
                          "the board it would land on before the first one lands, and a refusal names "
                          "the edit and the reason:"},
    {"edit_board_shape", "With no edits it describes the current shape. commit=false (the default) "
                          "shows what WOULD result and changes nothing; commit=true writes it. Commit "
                          "when the user asked for the board to be set, otherwise show them the dry "
                          "run first. Never choose a screw size, a hole position or a part's place the "
                          "user did not state — ask."},
    {"edit_board_shape", "When the product is a STACK of boards, `level` names which board (see "
                          "read_mechanical); without it the active one is edited."},
    {"edit_board_shape", "from +X, 90 = +Y DOWN: a half-moon with its flat edge at the bottom is "
                          "180..360"},
    {"edit_board_shape", "one outline from overlapping shapes: a round watch body and its two strap "
                          "lugs, a board and its tabs"},
    {"edit_board_shape", "rounds or cuts EVERY corner of whatever outline results, convex and concave"},
    {"edit_board_shape", "Give points only for edges that are straight: an arc is a circle_mm, "
                          "sector_mm or slot_mm piece in a union, never hand-written points."},
    {"edit_board_shape", "A key the tool does not read is refused, nothing applied"},
    {"edit_board_shape", "the hole the screw PASSES THROUGH (M2.5: 2.7, M3: 3.2)"},
    {"edit_board_shape", "copper/part clearance measured from the hole's EDGE, not its centre (M3 "
                          "screw head: 1.5; a value near the head's diameter walls off the board)"},
    {"edit_board_shape", "holes on a bolt circle (a round board on rods)"},
    {"edit_board_shape", "four holes on a rectangle (a 30.5 x 30.5 flight stack)"},
    {"edit_board_shape", "top"},
    {"edit_board_shape", "where the LID is open over the board; a part pinned inside one stands "
                          "through it and is not held to the lid height"},
    {"edit_board_shape", "a part the case places"},
    {"edit_board_shape", "is where the footprint's ORIGIN goes"},
    {"edit_board_shape", "pad 1 on KiCad's pin headers, sockets and terminal blocks, the body centre "
                          "on most ICs and passives"},
    {"edit_board_shape", "centre of the header"},
    {"edit_board_shape", "a 2x20 2.54 mm header centred at x is pad 1 at x - 24.13 along its length"},
    {"edit_board_shape", "MATES with another board"},
    {"edit_board_shape", "copying the other board's footprint origin and rotation does not"},
    {"edit_board_shape", "and along it where its neighbour is closer than gap_mm (out there no hole "
                          "is in the way)"},
    {"edit_board_shape", "every new corner rounded; tabs closer than a mill can cut between become one"},
    {"edit_board_shape", "how much of each part's copper stays inside the edge it has now"},
    {"edit_board_shape", "copper to the tab's edge"},
    {"edit_board_shape", "copper between neighbouring pads on one edge, room to solder a wire"},
    {"edit_board_shape", "a rounded rectangle about the mounting holes"},
    {"edit_board_shape", "refs may then be []"},
    {"edit_board_shape", "Sent on its own (not with set_outer). It makes the board BIGGER — the dry "
                          "run says by how much; the size is the person's to accept"},
    {"edit_board_shape", "What commercial 4-in-1 ESCs do with their motor and battery pads: the band "
                          "the wire pads filled along each edge is room for what they serve."},
    {"set_board_sides", "1 = top side only, 2 = both sides."},
    {"set_board_sides", "What the user said, in their words."},
    {"set_board_sides", "ONE face of the board (top only) or BOTH — the "},
    {"set_board_sides", " setting of the Board Fit tab, kept on the project"},
    {"set_board_sides", "only when the user has chosen: a size that fits only with parts on the "
                         "bottom (sides 2), or going back to top-only assembly (sides 1)"},
    {"set_board_sides", "Both-sided assembly costs more and the underside is harder to hand-solder, "
                         "so never set 2 on your own."},
    {"set_board_sides", "The keys, lights and ports that must face up still count against the top "
                         "side alone."},
    {"read_mechanical", "Read everything mechanical about the product in one call"},
    {"read_mechanical", "BOARD STACK"},
    {"read_mechanical", "3D MODEL"},
    {"read_mechanical", "BOM SPLIT"},
    {"read_mechanical", "STANDARD BOARD TEMPLATES (Raspberry Pi HAT / micro-HAT, Arduino UNO shield, "
                         "FPV stacks 30.5/25.5/20/16)"},
    {"read_mechanical", "Call it first for any request about the board's shape, a stack of boards, a "
                         "HAT or shield, or a 3D model, and build on what is there."},
    {"read_assembly", "Read what the PRODUCT is made of, in one call"},
    {"read_assembly", ".pcbxml"},
    {"read_assembly", "ASSEMBLY (.asmxml)"},
    {"read_assembly", "a Pi, a sensor module"},
    {"read_assembly", "a rail on a GPIO, a cable turned round, SDA meeting SCL"},
    {"read_assembly", "One project, several PCBs, one assembly."},
    {"read_assembly", "for any question about several boards, how they connect, or which files make "
                       "up a board."},
    {"edit_board_stack", "Edit objects, in order: {"},
    {"edit_board_stack", ":5,"},
    {"edit_board_stack", ":1.6,"},
    {"edit_board_stack", ":{"},
    {"edit_board_stack", ":36}}}. Omit to read."},
    {"edit_board_stack", "true writes it; false (default) is a dry run."},
    {"edit_board_stack", "Change the STACK of boards — several PCBs stacked like a tower on "
                          "standoffs, rods or headers (an FPV flight controller on a 4-in-1 ESC, a HAT "
                          "on a Pi, round boards in a rocket's avionics tube). A single board is a "
                          "stack of one. Heights in mm from the stack's base (the case floor / frame "
                          "plate); each level states the SPACER under it; positions follow."},
    {"edit_board_stack", "`edits`, in order, ALL OR NOTHING:"},
    {"edit_board_stack", "board_from — where a level's SHAPE comes from, never from memory:"},
    {"edit_board_stack", "commit=false (default) is a dry run; commit=true writes it to the project, "
                          "and every open PCB bound to a level follows."},
    {"edit_board_stack", "a crossing with no connector pair needs one with at least that many pins"},
    {"edit_board_stack", "Which block goes on which board is the user's decision: say what the split "
                          "costs, never pick it silently."},
    {"edit_board_stack", "bottom"},
    {"edit_board_stack", "spacer below — required above another board; ASK if the user did not say"},
    {"edit_board_stack", "fc.pcbxml"},
    {"edit_board_stack", "another level: same outline and holes"},
    {"edit_board_stack", "replace a level's shape"},
    {"edit_board_stack", "none"},
    {"edit_board_stack", "what caps the tower (lid underside, top plate); 0 clears"},
    {"edit_board_stack", "L1:J3"},
    {"edit_board_stack", "L2:J1"},
    {"edit_board_stack", "a connector pair joining two boards; both halves must be pinned at the same "
                          "x,y and the gap must equal its mated height"},
    {"edit_board_stack", "the boards the 3D model already has, as the stack"},
    {"edit_board_stack", "U1"},
    {"edit_board_stack", "which board those BOM parts go on"},
    {"edit_board_stack", "back to no board"},
    {"edit_board_stack", "a split to consider: blocks kept whole, fewest signals crossing between "
                          "boards, within each board's room — expands into assign edits with the "
                          "reason for each block (a dry run shows it; commit only when the user takes "
                          "it)"},
    {"edit_board_stack", "template"},
    {"edit_board_stack", "rpi-hat"},
    {"edit_board_stack", "params"},
    {"edit_board_stack", "a standard board (see read_mechanical); align_to moves its holes onto "
                          "another level's"},
    {"edit_board_stack", "body"},
    {"edit_board_stack", "f0.b3"},
    {"edit_board_stack", "a board already modelled in the 3D files"},
    {"edit_board_stack", "clearance_mm"},
    {"edit_board_stack", "hole_mm"},
    {"edit_board_stack", "cut the case / tube / frame of the 3D model at this level's own height: its "
                          "room less the clearance, a hole for every rod or post passing through"},
    {"evaluate_topologies", ":[]}, {"},
    {"evaluate_topologies", ":[{"},
    {"evaluate_topologies", ":5,"},
    {"evaluate_topologies", ":{"},
    {"evaluate_topologies", ":36}}}, {"},
    {"evaluate_topologies", ":6,"},
    {"evaluate_topologies", "]}]}]"},
    {"evaluate_topologies", "2–4 genuinely different ways to build the product"},
    {"evaluate_topologies", "fits / tight / will not fit / unknown"},
    {"evaluate_topologies", "No weighted score: you compare, the person chooses. NOTHING IS WRITTEN."},
    {"evaluate_topologies", "EMPTY"},
    {"evaluate_topologies", "CURRENT"},
    {"evaluate_topologies", "a cut between two weakly tied blocks crosses few nets."},
    {"apply_topology", "The option's name, as measured."},
    {"apply_topology", "What the person said when they chose it — kept with the decision."},
    {"plan_board_split", "[{"},
    {"plan_board_split", ":["},
    {"plan_board_split", "],"},
    {"plan_board_split", ":40,"},
    {"plan_board_split", "}]. Omit to list the crossings and the families."},
    {"plan_board_split", "Make the chosen tower into boards: every net that crosses between two "
                          "boards gets a pin on a connector on each side."},
    {"plan_board_split", "NOTHING IS WRITTEN."},
    {"plan_board_split", "pinheader-2.54 for a stacking pair, jst-sh / jst-gh / jst-ph / jst-xh / "
                          "idc-2.54 / ffc-0.5 for a cable, wire-pads for loose wires"},
    {"plan_board_split", "direct|cable|wire — else the family's"},
    {"plan_board_split", "a standard harness, a rail on several pins, extra grounds, "},
    {"plan_board_split", " spares — else Brevant orders supplies, grounds, signals"},
    {"plan_board_split", "an FFC with contacts on opposite sides"},
    {"plan_board_split", "how many nets, how much current the rails carry, how far apart the boards "
                          "are, vibration, what the frame or the person expects"},
    {"plan_board_split", "SAY why; the family and the pinout are the person's to confirm."},
    {"apply_board_split", "What the person said when they agreed — kept with the decision."},
    {"apply_board_split", "Where to write, if the person named a folder; else beside the source "
                           "project."},
    {"apply_board_split", "Write the last plan_board_split — only when it had no blocker, and only "
                           "after the person agreed — INTO THIS PROJECT: one project, a .pcbxml per "
                           "board, one assembly."},
    {"apply_board_split", ".asmxml"},
    {"apply_board_split", "Never in the same turn as plan_board_split."},
    {"score_board", "Just the numbers the board is judged by —"},
    {"score_board", "The short form of get_board, for when you already know the board and only want "
                     "to see where it stands"},
    {"score_board", "so ask again after anything changes rather than assuming the figures you were "
                     "given still hold."},
    {"propose_layout_intent", "A JSON array of constraints. Each is an object with"},
    {"propose_layout_intent", "and the fields that action needs:"},
    {"propose_layout_intent", "CENTRE TO CENTRE of the largest pair, not a gap between pads: two 4 mm "
                               "parts touching are 4 mm apart; a rule the parts cannot keep is refused"},
    {"propose_layout_intent", "courtyard to courtyard"},
    {"propose_layout_intent", "0 = F.Cu, 31 = B.Cu"},
    {"propose_layout_intent", "the reference plane"},
    {"propose_layout_intent", "left|right|top|bottom|any"},
    {"propose_layout_intent", "no id or why needed"},
    {"propose_layout_intent", "the id of a clause research_layout VERIFIED"},
    {"propose_layout_intent", "TPS62902:p14:1"},
    {"propose_layout_intent", "cited to that datasheet page, at the clause's own number, and outranks "
                               "uncited ones"},
    {"propose_layout_intent", "D67-D129"},
    {"propose_layout_intent", "never spell out 64 names"},
    {"propose_layout_intent", "applied to every member"},
    {"propose_layout_intent", "This is how a person lays out ONE BLOCK in words"},
    {"propose_layout_intent", "the keys in a 4x4 grid, 12 mm pitch, bottom half"},
    {"propose_layout_intent", "A keypad or LED matrix whose nets are named ..ROW<n>/..COL<n> is found "
                               "by itself; state an array only to override its pitch or region."},
    {"propose_layout_intent", "Example: "},
    {"propose_layout_intent", "ant-buck"},
    {"propose_layout_intent", "ANT1"},
    {"propose_layout_intent", "U4"},
    {"propose_layout_intent", "the buck's switching node radiates into the antenna"},
    {"propose_layout_intent", "the user wants the keys under the display"},
    {"propose_layout_intent", "State what THIS BOARD requires of its layout, for things the contracts "
                               "cannot know."},
    {"propose_layout_intent", "Do not repeat those."},
    {"propose_layout_intent", "that THIS antenna must stay away from THAT buck converter"},
    {"propose_layout_intent", "Every constraint needs a REASON, and it is not decoration"},
    {"propose_layout_intent", "are recorded as uncited, so a contract's constraint outranks them "
                               "wherever the two disagree"},
    {"propose_layout_intent", "Distances are millimetres. A constraint with no distance is refused"},
    {"propose_layout_intent", "near"},
    {"propose_layout_intent", "Nothing you send moves a part; call get_board afterwards to see what "
                               "the current layout breaks."},
    {"propose_placement", "blocks (default) | anneal"},
    {"propose_placement", "lay alike parts alike, turn ICs to their nets, snap near-rows (default "
                           "true)"},
    {"propose_placement", "engine=blocks: a floorplan by name (A, B, C) from propose_floorplans; omit "
                           "for the best one"},
    {"propose_placement", "Search for a better arrangement of the parts and report what it would be. "
                           "It changes NOTHING — call apply_placement afterwards, and only once the "
                           "user has agreed."},
    {"propose_placement", "block by block"},
    {"propose_placement", "in ROWS at its pins"},
    {"propose_placement", "only where that wires no worse."},
    {"propose_placement", "searches part by part instead"},
    {"propose_placement", "the row Update PCB leaves"},
    {"propose_placement", "nets a plane carries hardly count"},
    {"propose_placement", "weighted so a millimetre of violated requirement outweighs a millimetre of "
                           "wire"},
    {"propose_placement", "those are refused outright, not traded against a shorter wire."},
    {"propose_placement", "STATE THE INTENT FIRST. With none, this optimises geometry alone and knows "
                           "nothing about which parts belong together; the result will be short and "
                           "wrong."},
    {"align_parts", "repeats (default) | parts | tidy"},
    {"align_parts", "mode=parts: the designators, in the order they go"},
    {"align_parts", "row | column | grid | arc | auto (default)"},
    {"align_parts", "the row's direction, any angle (0 = along x, 90 = along y); arc: where it starts"},
    {"align_parts", "centre to centre; omit for the widest + gap"},
    {"align_parts", "grid: between rows"},
    {"align_parts", "grid: members per row"},
    {"align_parts", "every member's turn; omit for the most common"},
    {"align_parts", "auto (chain, else as listed) | designator | position"},
    {"align_parts", "{x, y}: where the pattern's middle goes"},
    {"align_parts", "arc: radius"},
    {"align_parts", "arc: how far round (360 = a circle)"},
    {"align_parts", "move each member's own small parts with it (default true)"},
    {"align_parts", "Lay parts that are alike out alike, and report it."},
    {"align_parts", "shown on the canvas"},
    {"align_parts", "same footprint, value and pad count, three or more on one side"},
    {"align_parts", "DOUT to DIN"},
    {"align_parts", "snaking row to row in a grid so every link stays one pitch long"},
    {"align_parts", "ONE part with centre_mm (and rotation_deg) is moved there — the way to put a "
                     "single part where you decided."},
    {"align_parts", "Every pose is checked as a person's drag is; the pattern slides until it fits, "
                     "or is refused with why."},
    {"align_parts", "say if tidier costs routability."},
    {"compare_spots", "the designator"},
    {"compare_spots", "[{x_mm, y_mm, rotation_deg, label}] — board millimetres"},
    {"compare_spots", "this many automatic poses (default 4 with no spots)"},
    {"compare_spots", "route each pose's nets for real"},
    {"compare_spots", "Is a part easier to wire HERE or THERE?"},
    {"compare_spots", "the way a router will meet it"},
    {"compare_spots", "the pose it stands at always included"},
    {"compare_spots", "seconds each"},
    {"compare_spots", "the figures predict, the trial measures."},
    {"compare_spots", "CHANGES NOTHING."},
    {"compare_spots", "for the N best poses round where its nets pull it"},
    {"propose_floorplans", "how many floorplans, 1-3 (default 3)"},
    {"propose_floorplans", "FLOORPLANS of the board: where each schematic BLOCK goes before any part "
                            "moves."},
    {"propose_floorplans", "wire"},
    {"propose_floorplans", "hub: the most linked block in the middle"},
    {"propose_floorplans", "edges: blocks hard against their connectors"},
    {"propose_floorplans", "regions dashed in each block's colour"},
    {"propose_floorplans", "CHANGES NOTHING."},
    {"propose_floorplans", "argue the choice as an engineer would"},
    {"edit_floorplan", "A, B or C"},
    {"edit_floorplan", "move | resize | swap"},
    {"edit_floorplan", "block by block, each edit WITH ITS REASON (the person reads it)"},
    {"edit_floorplan", "the region's new centre, mm"},
    {"edit_floorplan", "All edits or none."},
    {"edit_floorplan", "CHANGES NOTHING."},
    {"get_layout_rules", "The rules every layout stage works to"},
    {"get_layout_rules", "smallest track, space, drill, ring, copper-to-edge"},
    {"get_layout_rules", "what each copper layer is FOR"},
    {"get_layout_rules", "Each layer's role carries the reason it was proposed. Findings name what "
                          "the fab cannot make, with the number to change."},
    {"get_layout_rules", "Read this before proposing a layout: the stack-up is the decision that most "
                          "changes how a board routes, and it is the PERSON's — propose, argue from "
                          "the reasons, and let them choose."},
    {"edit_zones", "board (default) — or give rect_mm / points_mm / around."},
    {"edit_zones", "List, add, remove or refill the board's COPPER POURS (zones) — one zone at a "
                    "time, on the open board, one undo step per call."},
    {"edit_zones", "a GND pour on the bottom"},
    {"edit_zones", "a +3V3 island under the ADCs"},
    {"edit_zones", "take the top pour off"},
    {"edit_zones", "A whole layout's planes come from propose_layout instead."},
    {"edit_zones", "action: list | add | remove | refill."},
    {"edit_zones", "as the board names it"},
    {"edit_zones", "one the board has; set_copper_layers changes how many"},
    {"edit_zones", "higher fills first"},
    {"edit_zones", "zone #<id>"},
    {"set_layout_rules", "a plane's net, or the rails of a split"},
    {"set_layout_rules", "a signal layer's fill net"},
    {"set_layout_rules", "the router's grid; 0 = derived"},
    {"set_layout_rules", "microstrip h"},
    {"set_layout_rules", "stripline b"},
    {"set_layout_rules", "a conformal coat, not solder mask"},
    {"set_layout_rules", "what the PERSON or their fab's stack-up says, never a guess"},
    {"set_layout_rules", "what the person stated for it"},
    {"set_layout_rules", "IPC <net>"},
    {"set_layout_rules", "each answer says which"},
    {"set_layout_rules", "An impedance needs set_stackup first."},
    {"set_layout_rules", "a width the person read from IPC-2152 or their fab, used as stated"},
    {"set_layout_rules", "a current carried in copper area, not a track"},
    {"set_layout_rules", "sizes its via field and makes no class"},
    {"set_layout_rules", "the person's, from the product's reliability and the fab's capability; "
                          "class 2 / B / N when unstated"},
    {"set_layout_rules", "the person: 3 A load"},
    {"set_layout_rules", "Change the layout rules for this session, all or nothing. Nothing on the "
                          "board moves; the next propose_layout works to them."},
    {"set_layout_rules", "the rules it used are kept in the project's memory for the next "
                          "conversation."},
    {"set_layout_rules", "Only what the person asked for, or what a finding's fix names. Never pick a "
                          "stack-up, a fab or a class size on your own: propose it and ask."},
    {"propose_layout", "Comma-separated: place, planes, vias, route, stitch — or all (the default)."},
    {"propose_layout", "only parts off the board are placed, and with none the place stage is not run."},
    {"propose_layout", "Name place here only when the person asked for the placement to change."},
    {"propose_layout", "Place every movable part from scratch, not only those off the board or "
                        "overlapping — an applied placement included. Only when the person asked for a "
                        "fresh arrangement."},
    {"propose_layout", "With reseed: move connectors already seated at an edge too. Off by default — "
                        "where the board meets the outside is the enclosure's; only when the person "
                        "asks."},
    {"propose_layout", "vias stitching a net's pours stay"},
    {"propose_layout", "the old copper stays fixed, and a part with tracks on it moves only for a "
                        "gain worth re-laying them"},
    {"propose_layout", "It discards their routing (one undo brings it back): ask first."},
    {"propose_layout", "hybrid (default) | v2 | grid — the router."},
    {"propose_layout", "measures every cell and every track it lays with the DRC's own model of "
                        "copper (pads as drawn, round balls round), draws only 0/45/90, and plans the "
                        "way out of every BGA and dense connector first (dogbone vias, staggered "
                        "ground vias); it routes a pair's halves as two nets."},
    {"propose_layout", "Measured on four boards people built (the app's own ratsnest after the "
                        "route): hybrid 96.6-98.4 % of the connections (never below v2) with the "
                        "fewest DRC errors, v2 96-98 %, grid 89-98 %."},
    {"propose_layout", "side by side 0 -> 3 of 18 pairs on those boards; a person had 11"},
    {"propose_layout", "routed as two nets"},
    {"propose_layout", "grid only to compare, or when asked."},
    {"propose_layout", "after the placer: alike parts laid alike, each IC turned to face its nets, "
                        "near-rows snapped — each only where it wires no worse (default true)"},
    {"propose_layout", "blocks (default) | anneal — the placer."},
    {"propose_layout", "circuit rules kept (a switcher's loop tight, an analog input clear of its "
                        "inductor, heat spread)"},
    {"propose_layout", "To choose or edit the floorplan first, use propose_floorplans and "
                        "propose_placement engine=blocks floorplan=<name>, then propose_layout without "
                        "the place stage."},
    {"propose_layout", "Take up these nets' tracks and vias first and leave the rest of the copper."},
    {"propose_layout", "quick | normal | thorough — how long the placer searches and the router "
                        "negotiates."},
    {"propose_layout", "The place stage stops at a legal state after this long and says so (default "
                        "600, 30-7200). The result says how long each stage took."},
    {"propose_layout", "Route only these nets."},
    {"propose_layout", "Room between courtyards for tracks and fanout vias (default 0.4)."},
    {"propose_layout", "Designators that must stay exactly where they stand"},
    {"propose_layout", "keep U1 where it is"},
    {"propose_layout", "the rest are placed round them."},
    {"propose_layout", "Move ONLY these designators"},
    {"propose_layout", "just sort out R4 and D1"},
    {"propose_layout", "everything else stays put and is an obstacle."},
    {"propose_layout", "top (default) | overflow | split | power — which side parts may use; see "
                        "evaluate_layouts."},
    {"propose_layout", "the power stage on top (each half-bridge's two switches side by side by its "
                        "lead, the capacitors across its supply), every other part — drivers, MCUs, "
                        "their passives — on the bottom."},
    {"propose_layout", "Only when the project allows both sides."},
    {"propose_layout", "manhattan (default: horizontal/vertical per layer, corners cut to 45 degrees "
                        "afterwards) | diagonal (45-degree runs and fewer turns, usually fewer vias). "
                        "No square corners are left where the 45-degree cut fits the clearance."},
    {"propose_layout", "Lay grids (keypad, LED matrix) before the connectors (true) or after them "
                        "(false). Omit: both are tried and the better kept."},
    {"propose_layout", "false: do not lay the ROW/COL matrices the nets describe as grids (default "
                        "true)."},
    {"optimize_layout", "top | overflow | split | power (the power stage on top, the control parts "
                         "underneath) — omit for split when the project assembles both sides, top "
                         "otherwise"},
    {"optimize_layout", "May narrow net classes within the fab (the person said so)."},
    {"optimize_layout", "At most this many layout runs (default 48; 96 with depth=deep; max 96). The "
                         "loop stops as soon as its best run is clean (all placed, all routed, no DRC "
                         "blocker)."},
    {"optimize_layout", "Seconds for the whole loop, runs in flight included: when spent they are "
                         "stopped and the best finished run is the answer (default 900; 2400 with "
                         "depth=deep; 60..3600)."},
    {"optimize_layout", "Run even though the parts' measured area exceeds the board's room by 10 % or "
                         "more (refused by default, with the numbers: ask the person first — smaller "
                         "packages, fewer parts or a larger board)."},
    {"optimize_layout", "normal (default) | deep — deep searches further (up to 96 runs: both "
                         "placers, the block placer's floorplans, seeds, net orders, longer routing, "
                         "more room where copper blockers remain); minutes on a dense board, shown "
                         "live. When the person wants the board finished, not a quick answer."},
    {"optimize_layout", "copper layer counts to lay out side by side, e.g. [2, 4] — only when the "
                         "person agreed to consider them (more layers cost more). The table then shows "
                         "what each count routes."},
    {"optimize_layout", "Every run takes the board's existing tracks and vias up first (as "
                         "propose_layout fresh). Only when the person agreed to discard their routing."},
    {"optimize_layout", "Place again, even over a placement the person applied. Without it an applied "
                         "placement stands: every run keeps the parts on the board where they are and "
                         "only routes (and places the parts off it). Only when the person asked for "
                         "another placement."},
    {"optimize_layout", "Lay the board out and KEEP GOING until it is done: every part placed, every "
                         "connection routed, nothing overlapping or off the board, no blocker — or "
                         "until no change gains anything."},
    {"optimize_layout", "a net class narrower or its clearance down to 0.15 mm, never below the fab's "
                         "minimum or the two-layer floor of 0.10 mm, and only with allow_rules"},
    {"optimize_layout", "a run starting whenever a worker comes free. Each run is listed with its "
                         "reason."},
    {"optimize_layout", "CHANGES NOTHING: every run is held exactly like evaluate_layouts, so "
                         "apply_layout option=<the BEST it names> commits that one."},
    {"optimize_layout", "Use it when the person wants the board done rather than options to choose "
                         "from."},
    {"optimize_layout", "được đổi luật"},
    {"optimize_layout", "you may change track/clearance if the fab can make it"},
    {"optimize_layout", "It takes a minute or two; the person watches it."},
    {"read_layout", "summary (default) | part | net | block | area | unrouted | placement (the "
                     "placement measured: rows, blocks, decoupling, connectors, crossings, room — and, "
                     "for a proposal, the placer's reason for every part)"},
    {"read_layout", "An option evaluate_layouts measured, by name; omit for the board as it is."},
    {"read_layout", "view=placement: board (default) | proposal (what propose_placement holds) | "
                     "layout (what propose_layout holds) | an option name"},
    {"read_layout", "view=part: the reference, e.g. J2"},
    {"read_layout", "view=net: the net, e.g. +3V3"},
    {"read_layout", "view=block: the block (schematic sheet)"},
    {"read_layout", "view=area: centre x, mm"},
    {"read_layout", "view=area: centre y, mm"},
    {"read_layout", "view=area: radius, mm (default 5)"},
    {"read_layout", "READ the board (or an option evaluate_layouts just measured) as a person looking "
                     "at it would"},
    {"read_layout", "how it is TURNED and against which edge"},
    {"read_layout", "WITH the router's measured cause"},
    {"read_layout", "congested: named nets took its way"},
    {"read_layout", "existing: the board's own old tracks and vias wall it in"},
    {"read_layout", "CHANGES NOTHING."},
    {"read_layout", "its ORIENTATION AND ORDER section says what looks careless"},
    {"read_layout", "a cause is a fact to act on"},
    {"read_layout", "moving parts or narrowing tracks will not free them"},
    {"read_layout", "Never guess a cause the tool can give you."},
    {"view_placement", "board (default: as it stands) | mechanical (the pinned parts and mounting "
                        "holes where the board definition puts them, before any layout — what to show "
                        "the person to confirm) | proposal (what propose_placement holds) | layout "
                        "(what propose_layout holds) | an option name evaluate_layouts measured"},
    {"view_placement", "zoom to one block (schematic sheet)"},
    {"view_placement", "zoom: centre x, mm"},
    {"view_placement", "zoom: centre y, mm"},
    {"view_placement", "zoom: half-width, mm (default 10)"},
    {"view_placement", "draw the connections not yet routed"},
    {"view_placement", "for a proposal or option: arrows from where parts stood (default true)"},
    {"view_placement", "SEE the placement: a top-down PICTURE of the board is attached after this "
                        "round"},
    {"view_placement", "a tight block reads as a patch, a scatter as a wide faint hull"},
    {"view_placement", "pin 1 as a white dot"},
    {"view_placement", "a white arrow on each connector the way its plug goes in"},
    {"view_placement", "grey lines between blocks as wide as the nets joining them"},
    {"view_placement", "yellow arrows from where each part stood"},
    {"view_placement", "CHANGES NOTHING."},
    {"view_placement", "LOOK before you judge or recommend an arrangement, and say what you see"},
    {"view_placement", "read_layout view=placement gives the placer's reason for every part."},
    {"evaluate_layouts", "2-4 of {"},
    {"evaluate_layouts", "1|2|4|6|8, omit = the board's"},
    {"evaluate_layouts", "[set_layout_rules edits]"},
    {"evaluate_layouts", "[propose_layout_intent edits]"},
    {"evaluate_layouts", "overflow: the bottom takes what the top has no room for"},
    {"evaluate_layouts", "split: keys, lights and connectors on top, every other SMD part on the "
                          "bottom — only when the project allows both sides"},
    {"evaluate_layouts", "Each option is also measured for NOISE and HEAT"},
    {"evaluate_layouts", "aggressor beside an Analog/HighSpeed victim closer than 3 widths"},
    {"evaluate_layouts", "a HighSpeed track crossed on the other layer"},
    {"evaluate_layouts", "is named so you ask its load current"},
    {"evaluate_layouts", "These are estimates from geometry with their assumptions stated; say so."},
    {"evaluate_layouts", "Nets are classed from their names (USB/clock/crystal HighSpeed, ADC/VREF "
                          "Analog, antenna RF, rails Power), each class with its own track and "
                          "clearance."},
    {"evaluate_layouts", "A 2-layer"},
    {"evaluate_layouts", "cheapest"},
    {"evaluate_layouts", "B 4-layer"},
    {"evaluate_layouts", "planes free the signal layers"},
    {"evaluate_layouts", "Lay the board out SEVERAL ways and compare them — CHANGES NOTHING."},
    {"evaluate_layouts", "The person watches each one in the live view."},
    {"evaluate_layouts", "Use it BEFORE propose_layout whenever the board has a real choice to make"},
    {"evaluate_layouts", "copper_layers 2 vs 4"},
    {"evaluate_layouts", "a keypad held together vs. free"},
    {"evaluate_layouts", "GENUINELY different options, the simplest that could work among them"},
    {"evaluate_layouts", "Then show the table, say which the numbers favour and why, and ASK which to "
                          "take"},
    {"evaluate_layouts", "commits exactly that one"},
    {"evaluate_layouts", "Never pick the stack-up or a class size for the person."},
    {"evaluate_layouts", "(only the copper differs)"},
    {"apply_layout", "Comma-separated subset of the proposal's stages; empty = all."},
    {"apply_layout", "The name of an option evaluate_layouts or optimize_layout measured — the one "
                      "the person chose"},
    {"apply_layout", "best"},
    {"apply_layout", "the one the table ranks first"},
    {"apply_layout", "Commits that option's own layout (and its rules, and its stack-up if it changed "
                      "the number of copper layers). Omit to apply the last propose_layout."},
    {"apply_layout", "What the person said when they agreed."},
    {"high_speed", "report | apply | tune | pair | group | stackup"},
    {"high_speed", "true writes the change; false previews"},
    {"high_speed", "High-speed signals on THIS board, measured by Brevant"},
    {"high_speed", "recognised from net names: USB, Ethernet, PCIe, HDMI, MIPI, DDR, RGMII, SD, QSPI, "
                    "CAN, clocks, RF, crystals"},
    {"high_speed", "WHY"},
    {"high_speed", "flagged when the user has not confirmed it"},
    {"high_speed", "(default, READ-ONLY)"},
    {"high_speed", "turn detections into RULES: impedance classes with width/gap from the stackup, "
                    "net assignments, pairs, length groups"},
    {"high_speed", "commit=false (default) shows what would change."},
    {"high_speed", "(default 60)"},
    {"high_speed", "placed only where clear of other copper"},
    {"high_speed", "declare p, n as a differential pair (commit)"},
    {"high_speed", "a length-matched group (commit)"},
    {"high_speed", "confirmed=true ONLY when the user stated these numbers"},
    {"high_speed", "Only `tune` moves copper (meanders on the nets it names)."},
    {"high_speed", "Do not choose an impedance, a stackup or a pair the user did not ask for — report "
                    "what was detected and let them accept it."},
    {"check_board", " lists every line instead of the change."},
    {"check_board", "(clearance, widths, drills, outline, unconnected nets, placement)"},
    {"check_board", "(the rules against the fab, every via, the planes after their fill, decoupling, "
                     "the intent)"},
    {"check_board", "Reported as what CHANGED since your last check — new, resolved, changed — so "
                     "asking again after a change is cheap."},
    {"check_board", "Computed by the tool: treat them as facts."},
    {"ipc_calc", "The IPC numbers, computed — never state one from memory."},
    {"ipc_calc", "what:"},
    {"ipc_calc", "track_width"},
    {"ipc_calc", "..."},
    {"ipc_calc", "via"},
    {"ipc_calc", "for how many"},
    {"ipc_calc", "clearance"},
    {"ipc_calc", "inner"},
    {"ipc_calc", "outer"},
    {"ipc_calc", "coated"},
    {"ipc_calc", "for a pair"},
    {"ipc_calc", "width_for"},
    {"ipc_calc", "gap_for"},
    {"ipc_calc", "1-3"},
    {"ipc_calc", "A-C"},
    {"ipc_calc", "M/N/L"},
    {"ipc_calc", "IPC-2221B 6.2 (current), Table 6-1 (voltage), 9.1.1 (lands); IPC-6012 (rings); "
                  "IPC-7351B (courtyards); IPC-2141A (impedance)."},
    {"ipc_calc", "IPC-2152's charts are not reproduced: a width from them is the person's to state "
                  "(set_requirement track_mm)."},
    {"ipc_calc", "CHANGES NOTHING."},
    {"research_layout", "The part on this board, e.g. U3."},
    {"research_layout", "Part number, when not on the board."},
    {"research_layout", "How it is used here, so the pages that matter are read first."},
    {"research_layout", "A PDF the person attached; used instead of searching."},
    {"research_layout", "DATASHEET"},
    {"research_layout", "read from the document, never from memory"},
    {"research_layout", "the file the person attached, else the component index's URL, else a URL a "
                         "search names"},
    {"research_layout", "keeps a clause only if its quote is really on its page and its number is the "
                         "page's number"},
    {"research_layout", "TPS62902:p14:1"},
    {"research_layout", "source"},
    {"research_layout", "CITED — it outranks the generic circuit rules."},
    {"research_layout", "No datasheet read = nothing claimed."},
    {"research_layout", "(regulators, crystals' ICs, RF, PHYs, USB)"},
    {"research_layout", "Slow (a download and a model call); results are cached per part."},
    {"research_layout", "CHANGES NOTHING on the board."},
    {"plan_layout", "The person's request, in their words."},
    {"plan_layout", " also lists every derived rule with its reason."},
    {"plan_layout", "CALL THIS FIRST for any layout work."},
    {"plan_layout", "every one measurable"},
    {"plan_layout", "C17 within 2 mm of U3's VIN pin"},
    {"plan_layout", "They are put into the layout's intent automatically."},
    {"plan_layout", "PLAN the person sees as a card in the chat"},
    {"plan_layout", "in the order the physics asks for (edges and hot loops first, short-or-nothing "
                     "nets first)"},
    {"plan_layout", "(load currents, impedance, stack-up)"},
    {"plan_layout", "CHANGES NOTHING."},
    {"update_plan", "read, ask, stackup, intent, place, route-critical, route, verify, fix or apply."},
    {"update_plan", "todo | doing | done | waiting | failed | skipped"},
    {"update_plan", "What you decided there and why, one sentence."},
    {"update_plan", "WHY you decided what you did there, in one sentence"},
    {"update_plan", "place: L1 turned 90 degrees so the switch node is 1 mm long instead of 4"},
    {"update_plan", "Use it at every decision — it is how the person follows your thinking."},
    {"update_plan", "Tools move their own steps; this adds the why."},
    {"report_step", "The step, one line: "},
    {"report_step", "Why, a few sentences, in the person's language."},
    {"report_step", "pass | fail | warn | info"},
    {"report_step", "Up to 12 items, see above."},
    {"verify_layout", " (default) or "},
    {"verify_layout", "(hot loops, switch nodes, crystals, RF feed, pair skew, bus matching, analog "
                       "clearance)"},
    {"verify_layout", "before it is applied"},
    {"verify_layout", "board"},
    {"verify_layout", "Failures first, each with the measured number, its limit and the physics."},
    {"verify_layout", "A layout is not done while a level-2 rule fails."},
    {"verify_layout", "CHANGES NOTHING."},
    {"checkpoint_board", " (default) or "},
    {"checkpoint_board", "A short name for it. Default: a number."},
    {"checkpoint_board", "What this state is."},
    {"checkpoint_board", "as it stands (parts, copper, pins, rules)"},
    {"checkpoint_board", "Do it before anything you might want undone."},
    {"checkpoint_board", "Changes nothing on the board."},
    {"restore_board", "The checkpoint's name."},
    {"restore_board", "The state being replaced is kept first, as a checkpoint named in the answer."},
    {"restore_board", "THIS WRITES TO THE DESIGN."},
    {"close_open_connections", "How long it may take. Default 300, at most 1800."},
    {"close_open_connections", "quick, normal or thorough (default)."},
    {"close_open_connections", "As for propose_layout. Default: the project's."},
    {"close_open_connections", "Join the connections still open, on the board."},
    {"close_open_connections", "Routes what it can; then for each stuck pin takes up the nets beside "
                                "it (never ground or the big rails), routes again and keeps only what "
                                "leaves fewer open."},
    {"close_open_connections", "Stops at zero, when nothing more helps, or when time runs out, and "
                                "says what is left and why."},
    {"close_open_connections", "THIS WRITES TO THE DESIGN."},
    {"analyze_current", "Which nets. Default: every net stated to carry a current in copper."},
    {"analyze_current", "The temperature rise allowed. Default: what each net states."},
    {"analyze_current", "by solving its copper"},
    {"analyze_current", "what gives way first (which via, which neck, how many microohms)"},
    {"analyze_current", "For nets stated with set_requirement."},
    {"analyze_current", "CHANGES NOTHING."},
    {"analyze_thermal", "[{"},
    {"analyze_thermal", ":1.8,"},
    {"analyze_thermal", ":0.8,"},
    {"analyze_thermal", ":150}]; theta_jc and max_c optional."},
    {"analyze_thermal", "Default 25."},
    {"analyze_thermal", "still (default) or forced."},
    {"analyze_thermal", "Heat loss off each face, overriding airflow."},
    {"analyze_thermal", "Add the heat made in high-current copper. Default true."},
    {"analyze_thermal", "Attach a colour map. Default false."},
    {"analyze_thermal", "solves it as a plate with its own copper spreading the heat"},
    {"analyze_thermal", "heat in high-current copper is added from the stated currents."},
    {"analyze_thermal", "Screening figure, about 20 %."},
    {"analyze_thermal", "CHANGES NOTHING."},
    {"analyze_noise", "[{"},
    {"analyze_noise", ":25,"},
    {"analyze_noise", ":45,"},
    {"analyze_noise", ":20}]. Default: phases, switch nodes and gate drives, by name."},
    {"analyze_noise", ":1000,"},
    {"analyze_noise", ":50}]. Default: back-EMF, sense, feedback, reference, reset, by name."},
    {"analyze_noise", "The voltage the power nets swing. Default 25."},
    {"analyze_noise", "Noise allowed on a quiet net. Default 100."},
    {"analyze_noise", "including nets the high-speed checks will not look at (back-EMF, sense, "
                       "feedback, reset beside a phase or switch node)"},
    {"analyze_noise", "Peak estimates for ranking and finding the run to move, not a margin."},
    {"analyze_noise", "Read from net names unless told."},
    {"analyze_noise", "CHANGES NOTHING."},
    {"check_manufacturing", "Default: the board's, else 1.6."},
    {"check_manufacturing", "Can a board house make what is drawn"},
    {"check_manufacturing", "Compares with published prototype-service limits; the DRC only holds a "
                             "board to its own rules."},
    {"check_manufacturing", "CHANGES NOTHING."},
    {"view_board", "top, bottom, all, or names such as "},
    {"view_board", ". Default top and bottom."},
    {"view_board", "A net to pick out."},
    {"view_board", "Centre of an area, mm."},
    {"view_board", "Half the area's width, mm. Default 10."},
    {"view_board", "Pixels on the long side. Default 1400."},
    {"view_board", "copper (default) or 3d."},
    {"view_board", "For 3d: top (default) or bottom."},
    {"view_board", "SEE the copper"},
    {"view_board", "one net picked out in white"},
    {"view_board", "Use it wherever routing is stuck or before calling a layer done."},
    {"view_board", "CHANGES NOTHING."},
    {"plan_half_bridges", "Bridges by node net or lead. Default: all."},
    {"plan_half_bridges", "Between the lead's pad and the switch. Default 0.3."},
    {"plan_half_bridges", "High switch on the top face. Default true."},
    {"plan_half_bridges", "Work out each half-bridge stacked: its two switches one over the other on "
                           "opposite faces, right beside the lead they feed, shared-node pins toward "
                           "it."},
    {"plan_half_bridges", "Answers the pin_part edits, ready for edit_board_shape, and what they "
                           "would run into."},
    {"plan_half_bridges", "Pin the leads first."},
    {"plan_half_bridges", "CHANGES NOTHING."},
    {"plan_decoupling", "ICs to do. Default: all."},
    {"plan_decoupling", "Supply pad to pin. Default 3."},
    {"plan_decoupling", "Work out a capacitor at every IC supply pin with none within reach"},
    {"plan_decoupling", "a spare capacitor of that rail, smallest first"},
    {"plan_decoupling", "Answers the pin_part edits, ready for edit_board_shape."},
    {"plan_decoupling", "CHANGES NOTHING."},
    {"add_vias", "The net. Default: the pad's, with fill_pad."},
    {"add_vias", "[[x, y], ...]: take up this net's vias within 0.15 mm of each."},
    {"add_vias", "[[x, y], ...] in mm."},
    {"add_vias", "[x0, y0, x1, y1] mm: every grid site inside that is clear."},
    {"add_vias", "Grid pitch for fill_area / fill_pad. Default diameter + 0.3."},
    {"add_vias", "Default: the net class's via."},
    {"add_vias", "First layer. Default F.Cu."},
    {"add_vias", "Last layer. Default B.Cu."},
    {"add_vias", "Add vias of ONE net where you say, each checked as it goes in: clear of every other "
                  "net's tracks, vias and pads on the layers it passes, of keepouts and of the edge, "
                  "holes apart from every via."},
    {"add_vias", "at_mm: up to 200 points"},
    {"add_vias", "fill_area: a rectangle [x0,y0,x1,y1] filled on a grid"},
    {"add_vias", "fill_pad {ref, pad}: a grid inside that pad's copper"},
    {"add_vias", "(a via array in an exposed or drain pad: tell the fab filled and capped vias, or "
                  "solder wicks down them)"},
    {"add_vias", "Sites that are not clear are left out and named."},
    {"add_vias", "For current between layers: a 0.3 mm via carries about 1 A at a 30 C rise."},
    {"add_vias", "remove_at_mm takes up the net's vias at those points instead (check_board names a "
                  "dangling via's place)."},
    {"add_vias", "One undo step. THIS WRITES TO THE DESIGN."},
    {"repeat_channel", "The sheet, or any part on it, already laid out."},
    {"repeat_channel", "Sheets or parts of the channels to copy to. Default: all the others."},
    {"repeat_channel", "Copy tracks and vias. Default true."},
    {"repeat_channel", "Take up a target's own routing first. Default true."},
    {"repeat_channel", "Allow a mirrored copy. Default false."},
    {"repeat_channel", "The reference part that frames the copy. Default: the one with the most pads."},
    {"repeat_channel", "Reference parts whose twins are pinned: the copy is the turn that lays them "
                        "on their twins."},
    {"repeat_channel", "Do it. Default false."},
    {"repeat_channel", "Do it even if the copy would overlap parts or leave the board. Default false."},
    {"repeat_channel", "Copy one finished channel's layout onto its copies: sheets drawn alike (same "
                        "parts at the same places) are channels."},
    {"repeat_channel", "Each target's parts go round its own anchor part as the reference's do, and "
                        "the reference's copper is copied on the target's nets."},
    {"repeat_channel", "Without commit it reports the channels found and what the copy would collide "
                        "with, and changes nothing."},
    {"repeat_channel", "With commit:true a copy that fits is applied: THIS WRITES TO THE DESIGN (two "
                        "undo steps)."},
    {"run_drc", "Design-rule / manufacturability violations on the PCB: clearance, trace width, "
                 "unconnected nets, board outline."},
    {"run_drc", "Use when the question is about copper, spacing, routing or fabrication."},
    {"run_drc", "Results were computed by the tool, not by you — treat them as facts."},
    {"run_erc", "Only this rule key, e.g. "},
    {"run_erc", " only."},
    {"run_erc", "Only items on the sheet with this name."},
    {"run_erc", "Run the check again (default true); false lists the last run."},
    {"run_erc", "Most items to list (default 60)."},
    {"run_erc", "Run the Electrical Rules Check on every sheet of the project (KiCad's rules and "
                 "severities)"},
    {"run_erc", "numbered as the ERC window numbers it"},
    {"run_erc", "and the fix Brevant can make if any"},
    {"run_erc", "Excluded items (left as designed by a person, with the reason) are listed apart."},
    {"run_erc", "Results are the tool's, not yours: quote them, do not invent items or numbers."},
    {"run_erc", "CHANGES NOTHING."},
    {"propose_erc_fix", "The items' #numbers, as run_erc printed them."},
    {"propose_erc_fix", "One or two sentences: why these fixes are right."},
    {"propose_erc_fix", "Propose Brevant's fix for ERC items (by their #numbers from run_erc)"},
    {"propose_erc_fix", "a No-Connect flag on a pin meant to stay open, a PWR_FLAG on a rail supplied "
                         "from a connector, the next free reference, deleting a dangling wire or "
                         "label, spelling a label as its twin"},
    {"propose_erc_fix", "The fixes are SHOWN TO THE PERSON on a card, worded, with Apply; nothing "
                         "changes until they apply it."},
    {"propose_erc_fix", "Only propose what you can justify from the design (a datasheet says the pin "
                         "may float, the rail comes from J1)"},
    {"propose_erc_fix", "Never tell the person an item is fixed: say what you proposed."},
    {"propose_erc_fix", "Items with no Brevant fix are the designer's to change — explain them "
                         "instead."},
    {"propose_erc_exclusion", "The item's #number from run_erc."},
    {"propose_erc_exclusion", "Why it is intended, with the evidence."},
    {"propose_erc_exclusion", "Propose that the person mark one ERC item as intended (excluded from "
                               "the count, kept in the project with the reason)."},
    {"propose_erc_exclusion", "For items the design means: a part's pin left open as its datasheet "
                               "allows, two names on a net on purpose."},
    {"propose_erc_exclusion", "Shown on a card; the PERSON decides."},
    {"propose_erc_exclusion", "not propose it for a real fault"},
    {"lookup_datasheet", "Manufacturer part number or component name."},
    {"lookup_datasheet", "Returns a URL to cite, not the datasheet text."},
    {"lookup_part_catalog", "The exact manufacturer part number, e.g. TPS5430DDAR."},
    {"lookup_part_catalog", "the part catalogues the user has keys for (DigiKey, Mouser)"},
    {"lookup_part_catalog", "package / case and supplier device package"},
    {"lookup_part_catalog", "pin count when listed"},
    {"lookup_part_catalog", "(Active, NRND, last time buy, obsolete)"},
    {"lookup_part_catalog", "Read-only; answers are cached per part number."},
    {"lookup_lcsc", "The manufacturer part number, e.g. STM32H743VIT6."},
    {"lookup_lcsc", "the JLCPCB/LCSC catalogue"},
    {"lookup_lcsc", "unit price in US dollars at its quantity breaks"},
    {"lookup_lcsc", "discontinued parts are marked NOT SOLD"},
    {"lookup_lcsc", "the parts that decide a board's cost (MCU, sensors, power stage, connectors) "
                     "against the budget the person gave"},
    {"lookup_lcsc", "Read-only; answers are cached for a week."},
    {"find_alternatives", "The designator of the planned row to replace, e.g. U3."},
    {"find_alternatives", "Why another part is wanted (out of stock, obsolete, needs 105 C, cheaper), "
                           "in the person's words."},
    {"find_alternatives", "other orderable parts that can do one planned row's job"},
    {"find_alternatives", "You do not name the candidates"},
    {"find_alternatives", "checks that every connected pin keeps its job"},
    {"find_alternatives", "Drop-in"},
    {"find_alternatives", "Same land — check"},
    {"find_alternatives", "Rewire"},
    {"find_alternatives", "Not verified"},
    {"find_alternatives", "Refused"},
    {"find_alternatives", "Nothing is changed: the checked candidates go on a card where the PERSON "
                           "applies one."},
    {"find_alternatives", "Slow (downloads): one call per row."},
    {"research_part", "The exact manufacturer part number."},
    {"research_part", "The package as the row or a catalogue names it, if known."},
    {"research_part", "Datasheet pages to read in full (1-based), e.g. the pin table's."},
    {"research_part", "Words of a land's name to look for among KiCad's lands"},
    {"research_part", "Pico"},
    {"research_part", "ESP32-C3"},
    {"research_part", "DF40"},
    {"research_part", "when no outline or part number finds one."},
    {"research_part", "Pages whose pinout is a DRAWING, not a table: Brevant renders them and reads "
                       "the pins twice, keeping what both readings agree on."},
    {"research_part", "How many numbered contacts the part has."},
    {"research_part", "What Brevant can establish about one exact part number before a part is drafted"},
    {"research_part", "(package, pin count, lifecycle)"},
    {"research_part", "(URL, page count, links that could not be fetched)"},
    {"research_part", "the pages that look like its pin table and its package drawing"},
    {"research_part", "the KiCad lands drawn for the part or its package"},
    {"research_part", "Read the pin table here before draft_part; never draft from memory."},
    {"read_datasheet", "The exact manufacturer part number."},
    {"read_datasheet", "What to read about: "},
    {"read_datasheet", "inductor selection"},
    {"read_datasheet", "Pages to read in full (1-based), from the section list; at most 6."},
    {"read_datasheet", "from the PDF Brevant downloaded and read"},
    {"read_datasheet", "its typical application and the component values there, inductor / capacitor "
                        "selection, feedback divider, layout guidelines, absolute maximum and "
                        "recommended operating conditions, thermal, clock / crystal, reset, power "
                        "sequencing"},
    {"read_datasheet", "Returns the document, its pages by section heading and the text of the "
                        "best-matching pages, numbered."},
    {"read_datasheet", "Use it before choosing values or a layout around a real part, and cite the "
                        "page for every value you take; a value no page shows is from memory and must "
                        "be said so."},
    {"draft_part", "The BOM designator the part is for, if any."},
    {"draft_part", "Designator letters: U, J, Q, SW..."},
    {"draft_part", "a table the datasheet does not support is refused with the pins it does not show."},
    {"draft_part", "Each pin: number (a ball name for a BGA), name as the datasheet prints it, KiCad "
                    "electrical type, page."},
    {"draft_part", "kicad"},
    {"draft_part", "<a land research_part listed>"},
    {"draft_part", "<Brevant template>"},
    {"draft_part", "bga_pitch_mm"},
    {"draft_part", "body_mm"},
    {"draft_part", "pads"},
    {"draft_part", "in mm"},
    {"draft_part", "The draft is NOT installed: the person sees it and installs it, or not."},
    {"preview_edit", "Each: {kind, ref, ...}. kind is add_component (with lib_id, optional value — "
                      "the pins come from its contract), remove_component, connect (pin, net), "
                      "disconnect (pin), or set_value (value)."},
    {"check_pcb_sync", "components with no footprint placed, footprints with no component, and pads "
                        "with no net"},
    {"check_pcb_sync", "READ-ONLY — it changes nothing."},
    {"check_pcb_sync", "Call this before concluding anything about whether the layout is up to date."},
    {"get_contract", "A refdes on the open board or in the draft BOM (U3), a part number "
                      "(AMS1117-3.3), or a library id (Regulator_Linear:AMS1117-3.3) for a part you "
                      "are only considering."},
    {"get_contract", "decoupling, pull-ups, capacitors, strapping"},
    {"get_contract", "Never answer such a question from memory; if no contract covers the part, say "
                      "the requirement is unknown."},
    {"check_component", "The component reference, e.g. U3."},
    {"check_component", "An empty result means nothing was found, not that the part is beyond doubt."},
    {"search_library", "Function or keywords — 'buck converter', 'ldo', 'p-channel mosfet' — or an "
                        "exact part number. Prefer the fewest words that name the function; add a "
                        "value or package only after a broad search has shown you what is there. May "
                        "be empty with `class`."},
    {"search_library", "Optional class prefix from the index"},
    {"search_library", "power.supply"},
    {"search_library", "ic.driver.motor"},
    {"search_library", "It is a STOCK LIST of what can be placed today, not the set of parts that "
                        "exist. An empty result therefore limits what you may PLACE and never what you "
                        "may RECOMMEND: answer the engineering question either way, and turn the gap "
                        "into options for the user rather than a refusal."},
    {"search_library", "Search by FUNCTION, not by specification."},
    {"search_library", "so '5A buck converter' finds far less than 'buck converter' — get the "
                        "candidates first, then check their ratings."},
    {"search_library", "narrows to what a part IS in the index"},
    {"search_library", "ic.power"},
    {"search_library", "display.graphic"},
    {"search_library", "protection"},
    {"search_library", "With class and no query it lists that class"},
    {"search_library", "lists every class with its count"},
    {"search_library", "Use it to see the topologies the library can actually build before choosing "
                        "one."},
    {"inspect_library_symbol", "A refdes from the draft BOM (U1), which resolves to whatever symbol "
                                "the matcher bound to it, or a library symbol name (AMS1117-3.3)."},
    {"inspect_library_symbol", "Optional glob(s) separated by | over pin names and alternate "
                                "functions: "},
    {"inspect_library_symbol", "SPI1_*"},
    {"inspect_library_symbol", "I2C*_SDA|I2C*_SCL"},
    {"inspect_library_symbol", "TIM*_CH*"},
    {"inspect_library_symbol", "With a draft refdes: only pins on no net yet."},
    {"inspect_library_symbol", "The REAL pin table"},
    {"inspect_library_symbol", "CALL THIS BEFORE YOU WRITE ANY PIN NUMBER."},
    {"inspect_library_symbol", "tells you a part exists and how many pins it has; it does not tell "
                                "you which pin is which, and a pin count is not a pinout."},
    {"inspect_library_symbol", "covers only the parts someone has authored a contract for — every "
                                "GPIO, every connector and most ICs have none."},
    {"inspect_library_symbol", "Merged power pins are expanded, so each row is a pad you may wire."},
    {"inspect_library_symbol", "Rows marked hidden are usually implicit power pins: they exist and "
                                "are usually already connected by name."},
    {"inspect_library_symbol", "It reads INSTALLED symbols."},
    {"inspect_library_symbol", "that is a part the user installs in one step, not a part to write pin "
                                "numbers for from memory."},
    {"inspect_library_symbol", "the SCK of a new SPI display, a free UART TX, an I2C pair"},
    {"inspect_library_symbol", "a glob over pin names AND the alternate functions the symbol declares"},
    {"inspect_library_symbol", "*SCK*|*MOSI*"},
    {"inspect_library_symbol", "USART2_TX"},
    {"inspect_library_symbol", "to leave out pins already on a net"},
    {"inspect_library_symbol", "Pick pins from that answer rather than from memory of the part."},
    {"inspect_spice_model", "Similar part numbers are never treated as aliases."},
    {"inspect_spice_model", "READ-ONLY."},
    {"validate_spice_model", "It does not install the candidate or prove physical accuracy."},
    {"draft_spice_model", "Fetch a REVIEWED behavioral template."},
    {"draft_spice_model", "and only these"},
    {"draft_spice_model", "IT REFUSES EVERYTHING ELSE, AND A REFUSAL IS NOT A DEAD END."},
    {"draft_spice_model", "A switch, a relay, an op-amp, an arbitrary IC"},
    {"draft_spice_model", "from the datasheet and the pin list the user gave you"},
    {"draft_spice_model", "Stopping at the refusal leaves the part still blocking simulation, which "
                           "is the state the user asked you to fix."},
    {"draft_spice_model", "A template is a candidate, not an install: it must still pass "
                           "validate_spice_model and be installed before it counts."},
    {"install_spice_model", "The .subckt or .model name, matching the part as the schematic spells it."},
    {"install_spice_model", "The complete SPICE text: .subckt ... .ends, or a .model line. No .end, "
                             "no .control."},
    {"install_spice_model", "Pin count of the schematic symbol."},
    {"install_spice_model", "Where the model came from: a datasheet section, a vendor file, or the "
                             "reasoning behind a behavioral approximation."},
    {"install_spice_model", "WRITES a SPICE model into the user's library (user_custom.lib) so the "
                             "part stops blocking simulation."},
    {"install_spice_model", "only after inspect_spice_model shows the part is genuinely absent and "
                             "validate_spice_model passes."},
    {"install_spice_model", "must be the pin count of the SYMBOL ON THE SCHEMATIC, not the "
                             "datasheet's package pin count"},
    {"install_spice_model", "the netlist is wired from the symbol, and a model of the wrong width "
                             "fails silently at simulation time. get_preflight reports it."},
    {"install_spice_model", "Refuses to overwrite an existing definition, and refuses anything static "
                             "validation rejects."},
    {"install_spice_model", "The model is tagged as an unverified behavioral model; say so to the "
                             "user, and say that it has not been checked against the datasheet."},
    {"get_netlist", "before guessing why a simulation failed"},
    {"get_netlist", "the actual node names, component cards and analysis directives, which is where "
                     "most failures are visible."},
    {"get_sim_log", "Quote the engine's own words when explaining a failure rather than paraphrasing "
                     "from the schematic."},
    {"get_preflight", "A component reported as missing blocks the run, so check here before reading "
                       "the engine log."},
    {"list_signals", "Every probed net from the last run, one line each: level, peak-to-peak, ripple, "
                      "frequency where the trace has complete cycles, and whether it is steady, still "
                      "settling, oscillating or GROWING."},
    {"list_signals", "Ordered with the unsettled ones first."},
    {"list_signals", "THE FIRST CALL for any question about what the circuit does or what its "
                      "waveforms look like."},
    {"list_signals", "It is the only way to learn the net names"},
    {"list_signals", "on the two or three nets this shows are worth it."},
    {"measure_signal", "Net name as it appears in the probe list, e.g. VOUT."},
    {"measure_signal", "Which part of the record to measure: "},
    {"measure_signal", "settled"},
    {"measure_signal", "for the back half once start-up is over"},
    {"measure_signal", "from..to"},
    {"measure_signal", "2m..5m"},
    {"measure_signal", "for anything about a steady-state value -- a start-up transient drags the "
                        "average of the full record away from it."},
    {"measure_signal", "Automatic measurements for one probed net from the last run: min, max, "
                        "peak-to-peak, time-weighted average and RMS, and -- when the trace has "
                        "complete cycles -- frequency, period and duty cycle."},
    {"measure_signal", "Use this instead of reasoning about waveform shape from the netlist."},
    {"get_testbench", "What the circuit was DRIVEN BY, LOADED WITH, and REQUIRED TO DO -- the "
                       "stimulus, the load, and every acceptance criterion the user stated, with its "
                       "pass/fail result."},
    {"get_testbench", "CALL THIS BEFORE JUDGING ANY MEASUREMENT."},
    {"get_testbench", "tells you what a signal IS; only this tells you what it was supposed to be."},
    {"get_testbench", "78 mV of ripple means one thing at no load and another at 500 mA"},
    {"get_testbench", "a supply tolerance and noise budget you cannot see."},
    {"get_testbench", "say so plainly, report the measurements, and offer to help write the criteria."},
    {"get_testbench", "Do NOT substitute a typical value from general knowledge and deliver a verdict "
                       "against it."},
    {"get_draft", "overview = counts, summary and what is unresolved (default). components = the full "
                   "BOM. netlist = every net and its pins. unresolved = only the parts with no library "
                   "symbol, which are the ones that cannot be built."},
    {"get_draft", "Read the BOM and netlist currently planned in this chat — the design the user is "
                   "looking at."},
    {"get_draft", "this circuit"},
    {"get_draft", "my BOM"},
    {"get_draft", "the draft, not your memory of the conversation, is what the user sees."},
    {"trace_draft", "A refdes from the BOM (U1), or a net name (+3V3, GND, SWDIO)."},
    {"check_draft", "These are computed facts, not opinions — cite them rather than re-deriving them "
                     "by reading the netlist yourself."},
    {"check_pool", "A designator from the draft BOM (U1). Omit to get every unbound part at once."},
    {"check_pool", "A BOM row with no binding is not buildable however correct the part choice is."},
    {"check_pool", "Never assume a part is available — ask."},
    {"check_power", "Limit the rated-pin sections to one part (U2). Omit for the whole board; the "
                     "rail table is always whole."},
    {"check_power", "The power tree, computed by Brevant"},
    {"check_power", "WHERE it is known from (the net's name, a stated rail fact, a regulator's "
                     "output, or a fuse/ferrite/diode from another rail)"},
    {"check_power", "before adding, replacing or re-powering any part that sits on a supply, and "
                     "again after."},
    {"check_power", "A pin listed as unrated was NOT checked — never call it safe."},
    {"view_sheet", "Sheet name or file. Omit for the one open."},
    {"view_sheet", "false crops to the drawing instead of showing the page."},
    {"view_sheet", "SEE the schematic as it is drawn"},
    {"view_sheet", "is attached after this round"},
    {"view_sheet", "so the room left over is in frame"},
    {"view_sheet", "each block in its own colour with the box round its parts"},
    {"view_sheet", "Labels are drawn in TWO colours"},
    {"view_sheet", "for one naming a net that never leaves its block — a wire nobody drew"},
    {"view_sheet", "for one joining two blocks, which is what a label is for."},
    {"view_sheet", "how many of each, crossings, two nets on one line, wires through a body, bodies "
                    "overlapping, and how much of the page the drawing uses."},
    {"view_sheet", "CHANGES NOTHING."},
    {"view_sheet", "LOOK before you judge a sheet or propose moving anything on it, and say what you "
                    "see"},
    {"view_sheet", "Tie every number you state to this answer."},
    {"view_sheet", "with the tools that do — propose_placement, align_parts — or say plainly that "
                    "nothing here needs changing."},
    {"arrange_block", "Block id or title."},
    {"arrange_block", "AIArrange directives as JSON: placements with ref, anchor, side, orientation, "
                       "rotation and why."},
    {"arrange_block", "as ONE undoable edit"},
    {"arrange_block", "You say INTENT, never a coordinate: which part sits left of / right of / above "
                       "/ below which part or pin, which stand in a row, which way one faces."},
    {"arrange_block", "The placer owns the geometry, and a directive naming a part or a pin this "
                       "block does not have is refused rather than drawn."},
    {"arrange_block", "Call view_sheet first and again afterwards: an arrangement you have not looked "
                       "at is one you cannot say helped."},
    {"get_block_layout", "Block id or title. Omit for the one currently scoped."},
    {"get_block_layout", "Call this BEFORE proposing anything: your answer is compared against what "
                          "is already there, and you cannot improve a drawing you have not looked at."},
    {"score_layout", "What is wrong with the current arrangement, measured: how many parts overlap, "
                      "estimated connection crossings, crowding, total connection length, and which "
                      "nets pay the most for it."},
    {"score_layout", "This is the SAME weighted score your answer will be judged by — Brevant places "
                      "the block your way and its own way and keeps the better — so use it to decide "
                      "whether a change is worth proposing."},
    {"score_layout", "Rails and returns are NOT counted as wire, and are not in the list of net spans."},
    {"score_layout", "a proposal that does it will score worse, not better."},
    {"score_layout", "What they are charged for instead is a terminal aimed back over its own part, "
                      "which puts its symbol in the space the signal wire needs."},
    {"preview_layout_candidate", "The candidate, as the same JSON array your final answer uses: "},
    {"preview_layout_candidate", "ref"},
    {"preview_layout_candidate", "C3"},
    {"preview_layout_candidate", "U1:24"},
    {"preview_layout_candidate", "left"},
    {"preview_layout_candidate", "orientation"},
    {"preview_layout_candidate", "horizontal"},
    {"preview_layout_candidate", "rotation is an absolute quarter turn (0, 90, 180, 270) and may be "
                                  "used without anchor/side to test a turn in place."},
    {"preview_layout_candidate", "motifs"},
    {"preview_layout_candidate", "critical_nets"},
    {"preview_layout_candidate", "this tool only measures placements."},
    {"preview_layout_candidate", "Try an arrangement WITHOUT changing anything, and get back what it "
                                  "would score: overlaps, crossings, crowding, connection length, and "
                                  "the change against the current arrangement."},
    {"preview_layout_candidate", "are measured from the actual pin tips after rotation, so a 180 "
                                  "degree turn can improve a part without moving its centre"},
    {"preview_layout_candidate", "is how that turn is judged, being the distance a rail or return "
                                  "terminal sits on the wrong side of its own part."},
    {"preview_layout_candidate", "Use it before you answer, and use it more than once."},
    {"preview_layout_candidate", "A candidate that reduces wire length while adding a crossing is "
                                  "usually worse, and this is how you find that out before the user "
                                  "sees it rather than after."},
    {"preview_layout_candidate", "It runs on a copy. Nothing you pass here can damage the schematic, "
                                  "so there is no reason to be cautious with it — the only cost is a "
                                  "round trip. Send your best-measured candidate as the final answer."},
    {"preview_route_candidate", "Optional candidate, same shape as your final answer. Omit to route "
                                 "what is drawn now."},
    {"preview_route_candidate", "Route the block on a throwaway copy and report what the WIRING would "
                                 "cost: how many bends, how much total wire, and how many places wires "
                                 "actually cross once they have to go around the component bodies."},
    {"preview_route_candidate", "measures straight lines between rotated pin tips. This measures what "
                                 "the router will really draw, which is what the user sees."},
    {"preview_route_candidate", "the one or two candidates that already look best"},
    {"preview_route_candidate", "it costs more than a straight-line estimate, so it is a confirmation "
                                 "step, not a search step."},
    {"preview_route_candidate", "IT ALSO NAMES THE NETS THAT ARE PAYING, worst first, and that is the "
                                 "part to act on."},
    {"preview_route_candidate", "(x1.0)"},
    {"preview_route_candidate", "x1.0 is a wire that went where it wanted to."},
    {"preview_route_candidate", "the wire is going the long way round a body. Move the part that is "
                                 "in the way, or re-anchor one end to a side that faces the other."},
    {"preview_route_candidate", "crosses N other wire(s)"},
    {"preview_route_candidate", "the defect a reader notices first. Usually two parts are in the "
                                 "wrong order along the run; swap them."},
    {"preview_route_candidate", "passes N units from a part body"},
    {"preview_route_candidate", "the one that is not about length at all. A wire grazing a part reads "
                                 "as touching it, and the next person to nudge that part puts a wire "
                                 "through it. Give it room even if the wire gets longer."},
    {"preview_route_candidate", "So a candidate with MORE total wire can be the better answer: "
                                 "shorter wire bought with a crossing, or with a wire drawn four units "
                                 "off a chip, is a worse drawing. Judge the named nets, not only the "
                                 "totals."},
    {"preview_route_candidate", "Omit `placements` to route the arrangement as it stands now."},
    {"apply_edit", "Exactly the edits you passed to preview_edit."},
    {"apply_edit", "One sentence the user will read, citing the finding this resolves."},
    {"propose_action", "update_schematic_to_pcb"},
    {"propose_action", "One sentence the user will read, citing the evidence that makes this the "
                        "right step."},
    {"propose_action", "Ask the user to run a Brevant command that MODIFIES the design."},
    {"propose_action", "You cannot run it yourself and must not claim you did — this only shows the "
                        "user a button."},
    {"propose_action", "pushes the schematic netlist onto the PCB; it overwrites footprints and nets "
                        "and saves the file"},
    {"propose_action", "Propose it only when the evidence says the PCB is out of date."},
};

// The catalogue of a fully filled context, so with the long form of run_erc. The context ends with
// this function while the specifications live on; the tests here read only names, descriptions and
// schemas from them.
std::vector<AIManager::ToolSpec> catalogue()
{
    FullContext full;
    return AIAgent::buildTools(full.ctx);
}

// Every text a tool offers the model: its description and every description in its schema.
void collectTexts(const Json& schema, std::string& out)
{
    // Descends through objects and arrays and appends to out, which the caller may have begun
    // already. A bare string, number or boolean adds nothing, so enum values and required names
    // are not collected. For an object with one property id described as X, the result is X and a
    // line break.
    if (schema.is_object()) {
        // Three cases for each key: a description that is text is taken, properties is opened one
        // level further, and anything else is searched in turn. Through the last case items is
        // followed, so the descriptions inside an array's elements are found.
        for (const auto& [key, value] : schema.items()) {
            // The string test tells the keyword from an object under the same key, which is
            // searched like other values. The line break after each text keeps two neighbouring
            // descriptions from forming a phrase that neither of them holds.
            if (key == "description" && value.is_string())
                out += value.get<std::string>() + "\n";
            else if (key == "properties")
                for (const auto& [name, sub] : value.items())
                    collectTexts(sub, out);
            else
                collectTexts(value, out);
        }
    } else if (schema.is_array()) {
        // Reached for arrays such as required and enum. Their entries are strings, so the calls
        // come back without adding anything.
        for (const Json& v : schema)
            collectTexts(v, out);
    }
}

// Decodes the string sequence by sequence and accepts it only if each one is complete, in its
// shortest form and within Unicode's range. An empty string is valid, since the loop does not
// start.
bool validUtf8(const std::string& s)
{
    // Stands on the first byte of a sequence at the top of each pass: the ASCII branch moves it by
    // 1, a longer sequence by n + 1.
    size_t i = 0;
    while (i < s.size()) {
        // Where char is signed, the byte 0xE2 reads as a negative number. Without the cast it
        // would count as less than 0x80 and pass for ASCII.
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Continuation bytes that must follow: 1, 2 or 3 by the branch taken. The ASCII branch
        // leaves the pass early, so n is at least 1 at the loop below.
        size_t n = 0;
        // Gathers the bits of the code point. The longest form has 3 bits in the first byte and 3
        // times 6 after it, 21 in all.
        unsigned cp = 0;
        // A byte below 0x80 is a whole character. It needs neither continuation bytes nor a range
        // check, so the pass ends here.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            // The first byte has the form 110xxxxx and starts a sequence of two bytes.
            n = 1;
            // Its low five bits are the top of the code point: 0xC3 leaves 3.
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            // The first byte has the form 1110xxxx and starts a sequence of three bytes. 0xE2 &
            // 0xF0 is 0xE0, so the em dash comes here.
            n = 2;
            // The low four bits are kept: 0xE2 leaves 2.
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            // The first byte has the form 11110xxx and starts a sequence of four bytes. 0xF5 to
            // 0xF7 also get in here, and the upper limit below turns them away: 5 shifted by 18
            // bits is already 0x140000.
            n = 3;
            // Only three bits are left for the code point; 0xF4, the highest first byte that can
            // lead to a valid one, leaves 4.
            cp = c & 0x07;
        } else {
            // What is left is a continuation byte, 0x80 to 0xBF, with no sequence before it, or a
            // byte from 0xF8 up, which UTF-8 does not use.
            return false;
        }
        // Takes the continuation bytes in order, since the first of them holds the higher bits.
        for (size_t k = 1; k <= n; ++k) {
            // Tested before each read, so a sequence cut off by the end of the string fails. For
            // the two bytes E2 80, n is 2: k = 1 reads the second byte, and k = 2 finds 0 + 2 >=
            // 2.
            if (i + k >= s.size())
                return false;
            // Cast for the same reason as the first byte: the masks below should work on values
            // from 0 to 255.
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            // A continuation byte has the form 10xxxxxx. An ASCII character or a new first byte
            // here means that the sequence broke off early.
            if ((d & 0xC0) != 0x80)
                return false;
            // Makes room for six bits and adds those of this byte. For E2 80 94, cp goes from 2 to
            // 0x80 with the byte 80, then to 0x2014 with the byte 94, which is the em dash.
            cp = (cp << 6) | (d & 0x3F);
        }
        // The smallest code point that needs n continuation bytes, indexed by n. The first entry
        // only fills place 0, since ASCII does not get this far.
        const unsigned minimum[] = {0, 0x80, 0x800, 0x10000};
        // Three refusals. A value below the minimum was written longer than needed: C0 AF decodes
        // to 0x2F, which fits one byte. A value above 0x10FFFF is outside Unicode, as F4 90 80 80
        // gives 0x110000. The range 0xD800 to 0xDFFF is kept for UTF-16 surrogates, as ED A0 80
        // gives 0xD800.
        if (cp < minimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // Passes over the first byte and its n continuation bytes, all of which have been checked.
        i += n + 1;
    }
    return true;
}

// Tools whose whole description is kept in tests/agent/golden/<tool>.txt (run_erc in its
// short form, without the action of the full checker).
const char* const kWholeDescriptions[] = {
    "get_findings", "search_design",  "apply_topology", "set_copper_layers", "get_board",  "apply_placement",
    "propose_layout", "apply_layout", "report_step",    "preview_edit",      "apply_edit", "run_erc",
};

// Compares these descriptions character for character, where the phrase table only asks that
// certain pieces occur. A reworded sentence outside the quoted phrases is therefore noticed here.
TEST(RegistryTexts, WholeDescriptions)
{
    // Serves all the listed tools except run_erc, whose text comes from the second catalogue.
    const auto specs = catalogue();
    // catalogue() gives no access to its context, so the short form needs one built here.
    FullContext shortErc;
    // Has to be cleared before buildTools is called, because the form of run_erc is settled when
    // the catalogue is built.
    shortErc.ctx.ercAction = nullptr;
    // Only run_erc is taken from this catalogue. Both catalogues stay alive through the loop, so
    // the pointer found in either can be used in its body.
    const auto shortForm = AIAgent::buildTools(shortErc.ctx);
    // Each name is copied into a std::string, so that the comparison below works on characters,
    // not on pointers, and the file name can be put together with plus.
    for (const std::string tool : kWholeDescriptions) {
        // Both operands are const vectors of one type, so the choice refers to one of them and
        // copies neither.
        const AIManager::ToolSpec* s = find(tool == "run_erc" ? shortForm : specs, tool);
        // Ends the test at the first name that is not in the catalogue, so the golden files of the
        // names after it are not compared in that run.
        ASSERT_NE(s, nullptr) << tool;
        // The description goes in as it is, with no line break added. For get_board the file is
        // agent/golden/get_board.txt.
        BvTest::expectGolden("agent/golden/" + tool + ".txt", s->description);
    }
}

// Property texts kept in tests/agent/golden/<tool>.<property>.txt; the long mechanical text
// is one text for every tool that places parts.
TEST(RegistryTexts, WholePropertyTexts)
{
    // Shared by the comparisons below, so all of them look at the same build of the catalogue.
    const auto specs = catalogue();
    // Returns the description as a std::string of its own, or an empty one when the property has
    // none. The tool and the property themselves must exist, since both are looked up directly.
    auto description = [&](const char* tool, const char* prop) {
        return find(specs, tool)->parameters["properties"][prop].value("description", "");
    };
    // One file is enough for release: SharedPropertiesAreShared in registry_schema_test.cpp holds
    // the other tools that carry it to the same schema, text included.
    BvTest::expectGolden("agent/golden/propose_layout.release.txt", description("propose_layout", "release"));
    // propose_placement words this argument differently from the layout tools, which the schema
    // tests also require, so it has a file of its own.
    BvTest::expectGolden("agent/golden/propose_placement.mechanical_confirmed.txt",
                         description("propose_placement", "mechanical_confirmed"));
    // The text the two tools below are measured against. With this file fixed, equality fixes
    // theirs too.
    BvTest::expectGolden("agent/golden/propose_layout.mechanical_confirmed.txt",
                         description("propose_layout", "mechanical_confirmed"));
    // Compared with propose_layout rather than with a file, so changing the shared text means
    // updating one golden file, and changing it in one tool alone fails here.
    for (const char* t : {"optimize_layout", "evaluate_layouts"})
        EXPECT_EQ(description(t, "mechanical_confirmed"), description("propose_layout", "mechanical_confirmed")) << t;
}

// read_layout says of a walled connection what its line says: the board's wall only where the
// line names it, else that the grid found no way.
TEST(RegistryTexts, ReadLayoutSaysWhatAWalledLineSays) {
    const std::string& text = find(catalogue(), "read_layout")->description;
    for (const char* phrase :
         {"enclosed: parts or pads leave no way out", "walled: no way even with no other track on the board",
          "its line saying whether pads, parts, the edge or a keepout leave none or only that the grid found none",
          "a walled one whose line says pads, parts, the edge or a keepout leave no way needs another placement",
          "one whose line says only that the grid found no way is the grid's finding, not the board's"})
        EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
    // This wording must be absent. Calling a walled connection a placement problem would state a
    // cause that its line does not give when it says only that the grid found no way.
    EXPECT_EQ(text.find("placement problem"), std::string::npos);
}

// Gathers each tool's texts into one string, then looks for each row of kPhrases in the string of
// its tool. A phrase may thus come from the description or from any argument, nested ones
// included, and the test does not say which.
TEST(RegistryTexts, QuotedPhrasesStandInTheirTools)
{
    // Kept apart from the context inside catalogue(), so that clearing the action below affects
    // only the second build.
    FullContext full;
    // Not const, because the short run_erc is appended to it.
    auto specs = catalogue();
    // The second build is wanted for run_erc alone; the other tools it returns are passed over by
    // the name test in the loop.
    full.ctx.ercAction = nullptr;
    for (auto& s : AIAgent::buildTools(full.ctx))
        if (s.name == "run_erc")
            specs.push_back(s);
    // Keyed by tool name. The two run_erc entries share one key, so a phrase may stand in either
    // form.
    std::map<std::string, std::string> texts;
    for (const auto& s : specs) {
        // operator[] creates an empty string on first use and returns the existing one for the
        // second run_erc, whose texts are then added after the first.
        std::string& t = texts[s.name];
        // The line break separates the description from the first argument text, as collectTexts
        // does between arguments.
        t += s.description + "\n";
        // Appends to the same string through the reference, so nothing has to be put back into the
        // map.
        collectTexts(s.parameters, t);
    }
    // EXPECT inside the loop lets one run report all phrases that are missing, each with its tool
    // and its text.
    for (const Text& p : kPhrases) {
        // A row for an unknown tool ends the test here. Without this check operator[] below would
        // add an empty text under that name, and the failure would look like a missing phrase.
        ASSERT_TRUE(texts.count(p.tool)) << p.tool;
        // The message repeats the phrase because the comparison itself would show only two
        // positions.
        EXPECT_NE(texts[p.tool].find(p.text), std::string::npos) << p.tool << ": " << p.text;
    }
}

// The high-speed and power tools whole, description and parameters, by name in
// tests/agent/golden/surface_tools.json.
TEST(RegistryTexts, HighSpeedAndPowerToolsWhole)
{
    // Taken from the two providers directly, not from buildTools, so the golden file holds these
    // two families and nothing else.
    std::vector<AIManager::ToolSpec> specs = AIHighSpeedTools::specs(true);
    // Appending the second family to the first lets the size check below find a name used in both,
    // not only one used twice within a family.
    for (auto& s : AIPowerTools::specs(true))
        specs.push_back(s);
    // Starts as an empty object rather than null, so size and dump treat it as an object from the
    // beginning.
    Json all = Json::object();
    // The name becomes the key and is not repeated in the entry. Assigning to a key that is
    // already there replaces the earlier tool.
    for (const AIManager::ToolSpec& s : specs)
        all[s.name] = {{"description", s.description}, {"parameters", s.parameters}};
    // Two tools of one name leave a single key, so the object is smaller than the list. With 10
    // tools of which two share a name, all holds 9 entries. The golden comparison alone would show
    // a missing tool without saying why.
    EXPECT_EQ(all.size(), specs.size()) << "two tools share a name";
    // Indented by one space per level, so a change in one argument shows as a few changed lines.
    // The added line break ends the file. dump throws on text that is not valid UTF-8, so such a
    // text fails here as well.
    BvTest::expectGolden("agent/golden/surface_tools.json", all.dump(1) + "\n");
}

// Checks fixed wording that tells the model what a tool does to the design, and the column layout
// of the action lists. These are rules about the form of a description that neither a single
// quoted phrase nor the schema tests express.
TEST(RegistryTexts, ConventionsOfTheDescriptions)
{
    FullContext full;
    const auto specs = catalogue();
    // Counts tools, not occurrences: find gives one position or npos, so a description that says
    // the sentence twice still adds 1.
    int writes = 0;
    for (const auto& s : specs)
        writes += s.description.find("THIS WRITES TO THE DESIGN") != std::string::npos;
    // Together with the loop below, which finds the sentence in four named tools, this shows that
    // no other tool carries it. A new tool with the sentence needs both the number and the list
    // changed.
    EXPECT_EQ(writes, 4);
    for (const char* t : {"restore_board", "close_open_connections", "add_vias", "repeat_channel"})
        EXPECT_NE(find(specs, t)->description.find("THIS WRITES TO THE DESIGN"), std::string::npos) << t;
    // rfind with start position 0 can match only at the very beginning, so a result of 0 means
    // that the description starts with these words. With find, the phrase could stand later and
    // the whole text would be searched for it.
    EXPECT_EQ(find(specs, "install_spice_model")->description.rfind("WRITES a SPICE model", 0), 0u);
    // For these five the marker has to be the last thing in the text, which a phrase row cannot
    // express.
    for (const char* t : {"get_sim_log", "get_preflight", "list_signals", "measure_signal", "get_testbench"}) {
        // A reference into specs, which lives to the end of the test, so the text is not copied.
        const std::string& d = find(specs, t)->description;
        // The marker with its full stop is 10 characters long, so the last 10 are compared. A
        // trailing space or line break makes the check fail. In a text shorter than that the start
        // position would wrap round and substr would throw.
        EXPECT_EQ(d.substr(d.size() - 10), "READ-ONLY.") << t;
    }
    // Handled apart from the five above because its closing sentence says more than the bare
    // marker.
    const std::string& netlist = find(specs, "get_netlist")->description;
    // The closing sentence has 37 characters: 10 up to and including the semicolon and 27 after
    // it. If the wording changes, the number has to change with it.
    EXPECT_EQ(netlist.substr(netlist.size() - 37), "READ-ONLY; does not run a simulation.");

    // Action lists: names padded to a fixed column.
    const std::string& shape = find(specs, "edit_board_shape")->description;
    // The leading line break and two spaces pin the name to the start of its line. add_hole_circle
    // has 15 characters and one space, so the explanation starts 16 characters after the name
    // does.
    EXPECT_NE(shape.find("\n  add_hole_circle id (prefix)"), std::string::npos);
    // set_outer has 9 characters and is followed by 7 spaces, which gives the same 16 as the line
    // above. One space more or less breaks the match.
    EXPECT_NE(shape.find("\n  set_outer       one of"), std::string::npos);
    const std::string& stack = find(specs, "edit_board_stack")->description;
    // This list is narrower: suggest_split has 13 characters and one space, 14 in all.
    EXPECT_NE(stack.find("\n  suggest_split a split to consider"), std::string::npos);
    // add_level has 9 characters and 5 spaces, again 14.
    EXPECT_NE(stack.find("\n  add_level     name"), std::string::npos);
    // This list stands in an argument's description, not in the tool's own. The Json converts to a
    // std::string here, which throws if the entry is not text.
    const std::string intent = find(specs, "propose_layout_intent")->parameters["properties"]["edits"]["description"];
    // The width here is 15: keep_together has 13 characters and 2 spaces.
    EXPECT_NE(intent.find("\n  keep_together  members[]"), std::string::npos);
    // critical_net has 12 characters and 3 spaces, again 15.
    EXPECT_NE(intent.find("\n  critical_net   net"), std::string::npos);
    // The example starts on a line of its own and opens with a bracket, as the argument is itself
    // a JSON array.
    EXPECT_NE(intent.find("\nExample: ["), std::string::npos);
}

// Covers the names, descriptions and argument texts of both catalogues, and ends by trying the
// checker on four short strings. Many texts hold dashes and other characters outside ASCII, so a
// byte lost in a literal would be found here.
TEST(RegistryTexts, EveryTextIsValidUtf8)
{
    // Not const, because the second catalogue is appended below.
    std::vector<AIManager::ToolSpec> specs = catalogue();
    FullContext full;
    // The second catalogue is added whole, not only its run_erc, so a text of any tool that
    // depends on the action is checked in both forms. Checking the unchanged tools twice does no
    // harm.
    full.ctx.ercAction = nullptr;
    for (auto& s : AIAgent::buildTools(full.ctx))
        specs.push_back(s);
    // Each entry is checked by itself, so a failure names the tool. Tools present in both
    // catalogues can be reported twice.
    for (const auto& s : specs) {
        // The parts are joined with line breaks. A break is not a continuation byte, so a sequence
        // cut off at the end of one part cannot be completed by the next.
        std::string all = s.name + "\n" + s.description + "\n";
        collectTexts(s.parameters, all);
        // The whole text is judged at once, so the message names the tool but not the place of the
        // bad byte.
        EXPECT_TRUE(validUtf8(all)) << s.name;
        // dump throws on bytes that are not valid UTF-8. It also covers what collectTexts leaves
        // out: argument names, enum values and the entries of required. The cast to void drops the
        // result on purpose.
        EXPECT_NO_THROW((void)s.parameters.dump()) << s.name;
    }
    // A first byte that asks for one more, with nothing after it: n is 1 and 0 + 1 >= 1 ends the
    // check.
    EXPECT_FALSE(validUtf8("\xC3"));
    // Two of three bytes. The first continuation byte is accepted and the second is missing, so
    // the length test has to hold at each step, not only at the first.
    EXPECT_FALSE(validUtf8("\xE2\x80"));
    // Both bytes have the right form, yet they decode to 0x2F, a slash, which needs one byte. Only
    // the comparison with the minimum refuses it.
    EXPECT_FALSE(validUtf8("\xC0\xAF"));
    // The em dash the descriptions use, decoded to 0x2014. It shows that the checker accepts a
    // complete sequence and does not simply refuse all that is not ASCII.
    EXPECT_TRUE(validUtf8("\xE2\x80\x94"));
}

}  // namespace
