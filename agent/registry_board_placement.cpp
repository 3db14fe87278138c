// Board reading and placement tools of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

// Builds the entry for the agent's starting point on placement: the texts of score_board,
// propose_layout_intent and propose_placement all send the agent here by this name. Renaming the
// tool therefore means editing those descriptions too, because the references are plain text that
// no compiler checks.
void addGetBoard(Catalogue& out)
{
    // The adjacent literals are joined into one string, so the space that ends a piece is part of
    // the text: drop it after "FORBIDS" and the word runs into the bracket that follows. Paragraph
    // breaks exist only where \n is written. The empty props and the empty last list mean the tool
    // is called with no arguments.
    addTool(out, "get_board",
            "The PCB as it stands: the board's imported shape and everything that shape FORBIDS "
            "(cutouts where there is no board, keepouts, and the parts the enclosure has already "
            "pinned, which you may not move), the copper stack and what each layer is being used "
            "as, any zone that does not fill, parts whose courtyards intersect, parts sitting off "
            "the board, and the score.\n"
            "\n"
            "Read this BEFORE saying anything about the layout. The numbers were measured by the "
            "tool, not by you — treat them as facts, and when they contradict what the board looks "
            "like, the numbers are right.\n"
            "\n"
            "Two of the figures are not trade-offs. Parts that overlap and parts off the board are "
            "defects at any wire length, and a proposal that shortens a net while adding one is "
            "worse, not better.",
            props({}),
            {});
}

// Registers the cheap companion to get_board, meant for repeated calls after changes. Both
// descriptions promise the board's measured standing, so a change to which figures count as the
// score affects the wording of the two entries together.
void addScoreBoard(Catalogue& out)
{
    // The figures are listed by name so the agent can tell whether this call is enough or the full
    // description is needed. Asking again matters because a figure from before a change describes
    // the earlier board. As with get_board, there is nothing to pass.
    addTool(out, "score_board",
            "Just the numbers the board is judged by — unrouted length and link count, ratsnest "
            "crossings, overlapping parts, parts off the board, parts on no net, dead zone "
            "islands, copper already routed.\n"
            "\n"
            "The short form of get_board, for when you already know the board and only want to see "
            "where it stands. It costs a fraction of the description, so ask again after anything "
            "changes rather than assuming the figures you were given still hold.",
            props({}),
            {});
}

// Registers the step that belongs between reading the board and searching it: propose_placement's
// text asks for get_board, then this, then the search. What is stated here becomes part of what
// the anneal engine weighs, while no part moves as a result of the call itself.
void addProposeLayoutIntent(Catalogue& out)
{
    // edits is declared as one string holding JSON, not as a schema array, so the fields each
    // action needs are spelled out only in the prose; a new or changed action has to be described
    // there. The example's quotes are escaped for that reason. Worked through: keep_together
    // measures centres, so two touching 4 mm parts sit 2 + 2 = 4 mm apart and withinMm of 3 could
    // not be kept. In the sample array, 2 rows by 2 cols match the four members, giving SW1 SW2
    // above SW3 SW4 with centres 12 mm apart.
    addTool(out, "propose_layout_intent",
            "State what THIS BOARD requires of its layout, for things the contracts cannot know.\n"
            "\n"
            "get_board already reports the constraints derived from the contract pack, each with "
            "its datasheet page. Do not repeat those. What no pack knows is this design: that THIS "
            "antenna must stay away from THAT buck converter.\n"
            "\n"
            "Every constraint needs a REASON, and it is not decoration: yours are recorded as "
            "uncited, so a contract's constraint outranks them wherever the two disagree. "
            "Repeating a contract's rule as your own only makes it weaker.\n"
            "\n"
            "Distances are millimetres. A constraint with no distance is refused: \"near\" is not "
            "something a placer can score. Nothing you send moves a part; call get_board "
            "afterwards to see what the current layout breaks.",
            props({{"edits", stringProperty("A JSON array of constraints. Each is an object with "
                                             "\"action\", an \"id\" you choose, a \"why\", and the "
                                             "fields that action needs:\n"
                                             "  keep_together  members[], withinMm — CENTRE TO "
                                             "CENTRE of the largest pair, not a gap between pads: "
                                             "two 4 mm parts touching are 4 mm apart; a rule the "
                                             "parts cannot keep is refused\n"
                                             "  keep_apart     a, b, minMm (courtyard to "
                                             "courtyard)\n"
                                             "  layer_hint     net, layer (0 = F.Cu, 31 = B.Cu)\n"
                                             "  return_path    net, layer (the reference plane)\n"
                                             "  guard          net, minMm\n"
                                             "  thermal        ref, watts\n"
                                             "  edge_at        ref, edge "
                                             "(left|right|top|bottom|any)\n"
                                             "  critical_net   net (no id or why needed)\n"
                                             "  Any action may add source: the id of a clause "
                                             "research_layout VERIFIED (\"TPS62902:p14:1\"). The "
                                             "constraint is then cited to that datasheet page, at "
                                             "the clause's own number, and outranks uncited ones.\n"
                                             "  array          members[] row by row, rows, cols, "
                                             "pitchXMm, pitchYMm (or pitchMm for both), region, "
                                             "rotation. An empty string in members[] is an empty "
                                             "cell, and a run of refs may be written as a range "
                                             "like \"D67-D129\" (never spell out 64 names). "
                                             "region: top, bottom, left, right, center, top-left, "
                                             "top-right, bottom-left or bottom-right; omit it for "
                                             "anywhere. rotation: 0, 90, 180 or 270, applied to "
                                             "every member. This is how a person lays out ONE "
                                             "BLOCK in words (\"the keys in a 4x4 grid, 12 mm "
                                             "pitch, bottom half\"). A keypad or LED matrix whose "
                                             "nets are named ..ROW<n>/..COL<n> is found by itself; "
                                             "state an array only to override its pitch or region.\n"
                                             "Example: "
                                             "[{\"action\":\"keep_apart\",\"id\":\"ant-buck\",\"a\":\"ANT1\",\"b\":\"U4\",\"minMm\":15,\"why\":\"the "
                                             "buck's switching node radiates into the "
                                             "antenna\"},{\"action\":\"array\",\"id\":\"keys\",\"members\":[\"SW1\",\"SW2\",\"SW3\",\"SW4\"],\"rows\":2,\"cols\":2,\"pitchMm\":12,\"region\":\"bottom\",\"why\":\"the "
                                             "user wants the keys under the display\"}]")}}),
            {"edits"});
}

// Registers the search half of a two-step change: this tool reports an arrangement and
// apply_placement carries it out after the user agrees. Keeping the halves apart is what lets the
// person see the result before the board changes, so the text of both entries has to keep telling
// the same story.
void addProposePlacement(Catalogue& out)
{
    // No argument is required, so a bare call means the blocks engine, align on and the best
    // floorplan; these defaults are passed here only as wording inside the property texts.
    // floorplan has a meaning only with engine=blocks and takes a name from propose_floorplans.
    // The text separates hard limits from weighted ones: off-board, keepout and courtyard breaches
    // are refused, while a keep_apart of 15 mm held at 12 mm is a 3 mm violation that is weighed
    // against wire. mechanical_confirmed lifts the refusal over unpinned mechanical parts, but not
    // the one for a part that does not fit.
    addTool(out, "propose_placement",
            "Search for a better arrangement of the parts and report what it would be. It changes "
            "NOTHING — call apply_placement afterwards, and only once the user has agreed.\n"
            "\n"
            "The default block engine places block by block: each schematic block in a region, "
            "each IC or connector in its region with the small parts that serve it in ROWS at its "
            "pins. Then alike parts are laid alike, each IC is turned to face its nets and "
            "near-rows are snapped, only where that wires no worse.\n"
            "\n"
            "The anneal engine searches part by part instead. It first gives a place to parts off "
            "the board or overlapping (the row Update PCB leaves): connectors to an edge facing "
            "out, each drawn block round its busiest part, decoupling capacitors against the pins "
            "they serve. It then refines on pad-to-pad wire (nets a plane carries hardly count), "
            "routing congestion, crowding and the layout intent, weighted so a millimetre of "
            "violated requirement outweighs a millimetre of wire. It will not move a part the "
            "enclosure pinned, and will not put anything off the board, into a keepout or through "
            "another part's courtyard: those are refused outright, not traded against a shorter "
            "wire. For planes, vias and routing use propose_layout.\n"
            "\n"
            "STATE THE INTENT FIRST. With none, this optimises geometry alone and knows nothing "
            "about which parts belong together; the result will be short and wrong. Call "
            "get_board, then propose_layout_intent, then search.\n"
            "\n"
            "With engine=blocks and a floorplan name it lays the parts out by a floorplan that "
            "propose_floorplans showed or edit_floorplan changed.",
            props({{"engine", stringProperty("blocks (default) | anneal")},
                   {"align", booleanProperty("lay alike parts alike, turn ICs to their nets, snap "
                                              "near-rows (default true)")},
                   {"floorplan", stringProperty("engine=blocks: a floorplan by name (A, B, C) "
                                                 "from propose_floorplans; omit for the best one")},
                   {"release", releaseProperty()},
                   {"mechanical_confirmed", booleanProperty("MECHANICAL FIRST: refused while a part "
                                                             "the mechanics decide (a header that "
                                                             "mates with a host) is not pinned; true "
                                                             "only once the person said they are "
                                                             "right where they stand. Never passes a "
                                                             "part that does not FIT where it is "
                                                             "pinned (copper in a hole's keep-out, "
                                                             "two nets' copper touching).")}}),
            {});
}

// Registers a second source of proposals beside propose_placement. Its result goes through the
// same apply_placement step, so the rule that nothing moves before the user agrees holds for
// tidying as well as for searching.
void addAlignParts(Catalogue& out)
{
    // The required list is empty because the default mode, repeats, finds its own sets; parts
    // matters only for mode=parts, a condition that the flat list of required names does not
    // express, so the property text carries it. centre_mm is typed just as an object, with its x
    // and y named in the description. The snaking order keeps chain links short: six members with
    // cols 3 run 1 2 3, then 6 5 4 below, so the link from 3 to 4 is one row step instead of a run
    // back across the grid.
    addTool(out, "align_parts",
            "Lay parts that are alike out alike, and report it. It changes nothing: the result is "
            "a proposal like that of propose_placement, shown on the canvas, and apply_placement "
            "applies it once the user agrees.\n"
            "\n"
            "mode=repeats (the default) finds every set of identical parts — same footprint, value "
            "and pad count, three or more on one side — and lays each on a pattern; a chain goes "
            "in its order (DOUT to DIN), snaking row to row in a grid so every link stays one "
            "pitch long. mode=parts puts the named parts on the pattern asked. ONE part with "
            "centre_mm (and rotation_deg) is moved there — the way to put a single part where you "
            "decided. mode=tidy snaps passives that are almost in a row or column onto it. In "
            "every mode each member's own small parts (its decoupling capacitor, its series "
            "resistor) move with it as one piece. Every pose is checked as a person's drag is; the "
            "pattern slides until it fits, or is refused with why.\n"
            "\n"
            "The answer gives the moved parts' wiring before and after (wire, crossings, links "
            "round parts, congestion, pins facing away): say if tidier costs routability.",
            props({{"mode", stringProperty("repeats (default) | parts | tidy")},
                   {"parts", stringListProperty("mode=parts: the designators, in the order they go")},
                   {"shape", stringProperty("row | column | grid | arc | auto (default)")},
                   {"angle_deg", numberProperty("the row's direction, any angle (0 = along x, 90 "
                                                 "= along y); arc: where it starts")},
                   {"pitch_mm", numberProperty("centre to centre; omit for the widest + gap")},
                   {"row_pitch_mm", numberProperty("grid: between rows")},
                   {"cols", described("integer", "grid: members per row")},
                   {"rotation_deg", numberProperty("every member's turn; omit for the most common")},
                   {"order", stringProperty("auto (chain, else as listed) | designator | position")},
                   {"centre_mm", described("object", "{x, y}: where the pattern's middle goes")},
                   {"radius_mm", numberProperty("arc: radius")},
                   {"span_deg", numberProperty("arc: how far round (360 = a circle)")},
                   {"companions", booleanProperty("move each member's own small parts with it "
                                                   "(default true)")}}),
            {});
}

// Registers a read-only comparison for a single part. It helps decide on a pose, while moving the
// part there is the job of align_parts with mode=parts, one designator and centre_mm, followed by
// apply_placement.
void addCompareSpots(Catalogue& out)
{
    // part is the one required name, since poses can be given in spots or generated through auto.
    // With neither, the text promises four automatic poses, and the current one is always added,
    // so five are ranked. Each spot is declared as a bare object, which leaves x_mm, y_mm,
    // rotation_deg and label to the description alone. trial_route is optional because it costs
    // seconds for each pose.
    addTool(out, "compare_spots",
            "Is a part easier to wire HERE or THERE? It judges one part at several poses the way a "
            "router will meet it — wire of its nets, crossings with other nets, links running "
            "round parts, routing congestion, pins facing away from where their net goes — and "
            "ranks the poses, the pose it stands at always included. With trial_route it routes "
            "the part's nets at each pose (seconds each) and counts what joins: the figures "
            "predict, the trial measures. Give spots, or auto N for the N best poses round where "
            "its nets pull it. CHANGES NOTHING.",
            props({{"part", stringProperty("the designator")},
                   {"spots", arrayOf(bare("object"),
                                      "[{x_mm, y_mm, rotation_deg, label}] — board millimetres")},
                   {"auto", described("integer", "this many automatic poses (default 4 with no "
                                                 "spots)")},
                   {"trial_route", booleanProperty("route each pose's nets for real")}}),
            {"part"});
}

// Registers the source of the floorplan names that edit_floorplan and propose_placement accept. It
// has to run before either can be given a name, and choosing a region layout at this stage comes
// before any part is placed on the board.
void addProposeFloorplans(Catalogue& out)
{
    // The range 1-3 and the default of 3 are stated in the text of variants, while the declared
    // type is simply integer. release comes from the same helper as in propose_placement, so the
    // two tools describe that option in identical words. The closing lines name the follow-up
    // calls, which ties this text to the names of both tools.
    addTool(out, "propose_floorplans",
            "FLOORPLANS of the board: where each schematic BLOCK goes before any part moves. Each "
            "block (the clusters of its sheet) gets a region, and the regions are arranged for the "
            "nets between blocks and for the parts that stay (connectors seated at an edge, holes, "
            "a module on headers). Each floorplan comes from a different strategy — \"wire\", "
            "\"hub: the most linked block in the middle\" and \"edges: blocks hard against their "
            "connectors\" — and is laid out by recipe and returned with its placement measure and "
            "a PICTURE (regions dashed in each block's colour). CHANGES NOTHING.\n"
            "\n"
            "Look at the pictures, compare the numbers and argue the choice as an engineer would: "
            "the power stage away from the analog input and the antenna, interface blocks at their "
            "connectors, high-speed blocks short and straight to theirs, heat spread out. To "
            "change a region use edit_floorplan; to lay the parts out use propose_placement with "
            "engine=blocks and the floorplan's name.",
            props({{"variants", described("integer", "how many floorplans, 1-3 (default 3)")},
                   {"release", releaseProperty()}}),
            {});
}

// Registers the optional middle step between propose_floorplans and propose_placement with
// engine=blocks. The changed floorplan keeps being addressed by its letter, so a later placement
// call can pick up the edited regions by the same name.
void addEditFloorplan(Catalogue& out)
{
    // Unlike propose_layout_intent, edits here is a real array with a schema for its items. Only
    // block, op and why are required in each item, because the remaining fields depend on op: move
    // uses x and y, resize w and h, swap with. x and y are the region's centre, not a corner, so a
    // 20 mm wide region moved to x = 50 spans 40 to 60.
    addTool(out, "edit_floorplan",
            "Change a floorplan propose_floorplans showed, block by block, each edit WITH ITS "
            "REASON (the person reads it): move (x, y: the region's new centre, mm), resize (w, h, "
            "mm) or swap (with: another block). All edits or none. The floorplan is laid out by "
            "recipe again and returned with its measure and picture. CHANGES NOTHING.",
            props({{"floorplan", stringProperty("A, B or C")},
                   {"edits", arrayOf(objectSchema(props({{"block", bare("string")},
                                                          {"op", stringProperty("move | resize | swap")},
                                                          {"x", bare("number")},
                                                          {"y", bare("number")},
                                                          {"w", bare("number")},
                                                          {"h", bare("number")},
                                                          {"with", bare("string")},
                                                          {"why", bare("string")}}),
                                                   {"block", "op", "why"}))}}),
            {"floorplan", "edits"});
}

// Registers the one tool in this group whose description says that it moves parts. It ends the
// chain begun by propose_placement or align_parts, and depends on one of them having reported a
// proposal first.
void addApplyPlacement(Catalogue& out)
{
    // The empty props carry a rule, not just a lack of options: without a coordinate field the
    // agent has no declared way to send poses that no search measured. Adding one would contradict
    // the last sentence of the text. The request for consent stands in the description because the
    // schema has no field that records the user's answer.
    addTool(out, "apply_placement",
            "Move the parts to the arrangement propose_placement last reported, as a single "
            "undoable step.\n"
            "\n"
            "ASK THE USER FIRST and wait for a clear yes. This rearranges their board; one Ctrl+Z "
            "puts it back, but that is a recovery, not permission. It applies only what the search "
            "already measured and showed them — you cannot send coordinates of your own, because "
            "nothing would have checked them.",
            props({}),
            {});
}

}  // namespace AIAgent::detail
