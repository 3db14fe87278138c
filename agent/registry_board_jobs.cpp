// Board jobs and rule checks of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

// Every argument is optional, so an empty call saves a copy under a number. The tool is in the
// read-only list because it stores a copy beside the design and leaves the board as it is.
void addCheckpointBoard(Catalogue& out)
{
    addTool(out, "checkpoint_board",
            "Keep a named copy of the board as it stands (parts, copper, pins, rules), to come "
            "back to with restore_board, or list the copies kept. Do it before anything you might "
            "want undone. Changes nothing on the board.",
            props({{"action", stringProperty("\"save\" (default) or \"list\".")},
                   {"name", stringProperty("A short name for it. Default: a number.")},
                   {"note", stringProperty("What this state is.")}}),
            {});
}

// name is required because there is no default copy to fall back on. The text tells the model that
// the replaced state is kept too, so a restore can itself be taken back by restoring the
// checkpoint named in the answer.
void addRestoreBoard(Catalogue& out)
{
    addTool(out, "restore_board",
            "Put the board back as a checkpoint_board copy left it: parts, copper, pins and rules. "
            "The state being replaced is kept first, as a checkpoint named in the answer. THIS "
            "WRITES TO THE DESIGN.",
            props({{"name", stringProperty("The checkpoint's name.")}}),
            {"name"});
}

// Times are in seconds: 300 is five minutes and 1800 is half an hour. The ceiling is stated in
// words, with no "maximum" in the schema. sides leans on the description in propose_layout, so the
// accepted values must stay the same in both tools.
void addCloseOpenConnections(Catalogue& out)
{
    addTool(out, "close_open_connections",
            "Join the connections still open, on the board. Routes what it can; then for each "
            "stuck pin takes up the nets beside it (never ground or the big rails), routes again "
            "and keeps only what leaves fewer open. Stops at zero, when nothing more helps, or "
            "when time runs out, and says what is left and why. THIS WRITES TO THE DESIGN.",
            props({{"time_s", numberProperty("How long it may take. Default 300, at most 1800.")},
                   {"effort", stringProperty("quick, normal or thorough (default).")},
                   {"sides", stringProperty("As for propose_layout. Default: the project's.")}}),
            {});
}

// Works from currents stated earlier with set_requirement, so there is no argument for the current
// itself. A rise_c given here applies to the call in place of the rise each net states.
void addAnalyzeCurrent(Catalogue& out)
{
    addTool(out, "analyze_current",
            "How much current each high-current node really carries, by solving its copper: the "
            "most current at the rise allowed, what gives way first (which via, which neck, how "
            "many microohms), and about how many vias the stated current would need. For nets "
            "stated with set_requirement. CHANGES NOTHING.",
            props({{"nets", stringListProperty("Which nets. Default: every net stated to carry a "
                                                "current in copper.")},
                   {"rise_c", numberProperty("The temperature rise allowed. Default: what each "
                                              "net states.")}}),
            {});
}

// Each entry in parts is an open object, with its fields shown by example only. For the Q11 shown,
// 1.8 W through 0.8 C/W puts the junction 1.44 C above the case.
void addAnalyzeThermal(Catalogue& out)
{
    // Copper heat is added by default, so the watts given for a part should not include it, or it
    // would count twice. Set copper_loss to false when it is already in the figures. h_w_m2k takes
    // precedence over airflow, so giving both leaves airflow without effect.
    addTool(out, "analyze_thermal",
            "How hot the board gets: it solves it as a plate with its own copper spreading the "
            "heat. Give the power of each part you have worked out; heat in high-current copper is "
            "added from the stated currents. Screening figure, about 20 %. CHANGES NOTHING.",
            props({{"parts", arrayOf(bare("object"),
                                      "[{\"ref\":\"Q11\",\"watts\":1.8,\"theta_jc\":0.8,\"max_c\":150}]; "
                                      "theta_jc and max_c optional.")},
                   {"ambient_c", numberProperty("Default 25.")},
                   {"airflow", stringProperty("still (default) or forced.")},
                   {"h_w_m2k", numberProperty("Heat loss off each face, overriding airflow.")},
                   {"copper_loss", booleanProperty("Add the heat made in high-current copper. "
                                                    "Default true.")},
                   {"picture", booleanProperty("Attach a colour map. Default false.")}}),
            {});
}

// Called with no arguments it picks both sides by net name, so a board with unusual names needs
// aggressors and victims spelled out.
void addAnalyzeNoise(Catalogue& out)
{
    // The sample aggressor swings 25 V in 20 ns, or 1.25 V per ns. limit_mv appears at two levels:
    // inside a victim it belongs to that net, and at the top it is the allowance for quiet nets in
    // general, 100 mV unless given.
    addTool(out, "analyze_noise",
            "What switching nets put on quiet ones, including nets the high-speed checks will not "
            "look at (back-EMF, sense, feedback, reset beside a phase or switch node). Peak "
            "estimates for ranking and finding the run to move, not a margin. Read from net names "
            "unless told. CHANGES NOTHING.",
            props({{"aggressors", arrayOf(bare("object"),
                                           "[{\"net\":\"M1_PHA\",\"volts\":25,\"amps\":45,\"edge_ns\":20}]. "
                                           "Default: phases, switch nodes and gate drives, by name.")},
                   {"victims", arrayOf(bare("object"),
                                        "[{\"net\":\"M1_BEMFA\",\"ohms\":1000,\"limit_mv\":50}]. "
                                        "Default: back-EMF, sense, feedback, reference, reset, by "
                                        "name.")},
                   {"bus_volts", numberProperty("The voltage the power nets swing. Default 25.")},
                   {"limit_mv", numberProperty("Noise allowed on a quiet net. Default 100.")}}),
            {});
}

// Thickness is the one input because the aspect ratio depends on it: a 0.2 mm drill through 1.6 mm
// of board is 8 to 1. The text sets this tool apart from the DRC, which knows the board's own
// rules and not the fab's limits.
void addCheckManufacturing(Catalogue& out)
{
    addTool(out, "check_manufacturing",
            "Can a board house make what is drawn: track and space for the copper weight, drill, "
            "annular ring, aspect ratio, and whether that stack-up is offered. Compares with "
            "published prototype-service limits; the DRC only holds a board to its own rules. "
            "CHANGES NOTHING.",
            props({{"thickness_mm", numberProperty("Default: the board's, else 1.6.")}}),
            {});
}

// The picture can be narrowed by layer, by net and by area. side counts only with mode "3d"; in
// the copper view, layers does that work.
void addViewBoard(Catalogue& out)
{
    // r is half the width, so x=50 with the default r=10 shows 40 to 60 mm. Those 20 mm over the
    // default 1400 pixels give 70 pixels per mm, which is why a small r is the way to look into a
    // tight spot.
    addTool(out, "view_board",
            "SEE the copper: a picture of the board's pours, tracks, pads, vias and open "
            "connections, a layer at a time or together, one net picked out in white, or the whole "
            "board in 3D. Use it wherever routing is stuck or before calling a layer done. CHANGES "
            "NOTHING.",
            props({{"layers", stringProperty("top, bottom, all, or names such as \"F.Cu,In1.Cu\". "
                                              "Default top and bottom.")},
                   {"net", stringProperty("A net to pick out.")},
                   {"x", numberProperty("Centre of an area, mm.")},
                   {"y", numberProperty("Centre of an area, mm.")},
                   {"r", numberProperty("Half the area's width, mm. Default 10.")},
                   {"size", numberProperty("Pixels on the long side. Default 1400.")},
                   {"mode", stringProperty("copper (default) or 3d.")},
                   {"side", stringProperty("For 3d: top (default) or bottom.")}}),
            {});
}

// The result is a set of pin_part edits in the form edit_board_shape takes, so the two tools have
// to agree on it. Leads must be pinned beforehand because each switch is placed from the lead it
// feeds.
void addPlanHalfBridges(Catalogue& out)
{
    addTool(out, "plan_half_bridges",
            "Work out each half-bridge stacked: its two switches one over the other on opposite "
            "faces, right beside the lead they feed, shared-node pins toward it. Answers the "
            "pin_part edits, ready for edit_board_shape, and what they would run into. Pin the "
            "leads first. CHANGES NOTHING.",
            props({{"only", stringListProperty("Bridges by node net or lead. Default: all.")},
                   {"gap_mm", numberProperty("Between the lead's pad and the switch. Default 0.3.")},
                   {"high_on_top", booleanProperty("High switch on the top face. Default true.")}}),
            {});
}

// Like plan_half_bridges, this only computes edits and leaves applying them to edit_board_shape.
// max_mm is measured from the capacitor's supply pad to the pin, not between part centres, so a
// larger capacitor does not by itself fail the limit.
void addPlanDecoupling(Catalogue& out)
{
    addTool(out, "plan_decoupling",
            "Work out a capacitor at every IC supply pin with none within reach: on the same face "
            "or straight over it on the other, supply pad toward the pin, a spare capacitor of "
            "that rail, smallest first. Answers the pin_part edits, ready for edit_board_shape. "
            "CHANGES NOTHING.",
            props({{"only", stringListProperty("ICs to do. Default: all.")},
                   {"max_mm", numberProperty("Supply pad to pin. Default 3.")}}),
            {});
}

// Sites can be given in three ways, and remove_at_mm turns the call into a removal. net is not
// marked required because fill_pad supplies it from the pad; a plain list of required names cannot
// express that condition, so the description does.
void addAddVias(Catalogue& out)
{
    // With a 0.6 mm via the default pitch is 0.6 + 0.3 = 0.9 mm, which leaves 0.3 mm between
    // neighbouring vias. By the figure given, 10 A between layers needs about ten 0.3 mm vias.
    // Points are arrays inside an array, while fill_area is one flat array of four numbers.
    // fill_pad has no inner schema, so the sample object is its only definition.
    addTool(out, "add_vias",
            "Add vias of ONE net where you say, each checked as it goes in: clear of every other "
            "net's tracks, vias and pads on the layers it passes, of keepouts and of the edge, "
            "holes apart from every via. The sites: at_mm: up to 200 points; fill_area: a "
            "rectangle [x0,y0,x1,y1] filled on a grid; or fill_pad {ref, pad}: a grid inside that "
            "pad's copper (a via array in an exposed or drain pad: tell the fab filled and capped "
            "vias, or solder wicks down them). Sites that are not clear are left out and named. "
            "For current between layers: a 0.3 mm via carries about 1 A at a 30 C rise. "
            "remove_at_mm takes up the net's vias at those points instead (check_board names a "
            "dangling via's place). One undo step. THIS WRITES TO THE DESIGN.",
            props({{"net", stringProperty("The net. Default: the pad's, with fill_pad.")},
                   {"remove_at_mm", arrayOf(arrayOf(bare("number")),
                                             "[[x, y], ...]: take up this net's vias within 0.15 "
                                             "mm of each.")},
                   {"at_mm", arrayOf(arrayOf(bare("number")),
                                      "[[x, y], ...] in mm.")},
                   {"fill_area", arrayOf(bare("number"),
                                          "[x0, y0, x1, y1] mm: every grid site inside that is "
                                          "clear.")},
                   {"fill_pad", described("object", "{\"ref\": \"Q11\", \"pad\": \"8\"}")},
                   {"pitch_mm", numberProperty("Grid pitch for fill_area / fill_pad. Default "
                                                "diameter + 0.3.")},
                   {"drill_mm", numberProperty("Default: the net class's via.")},
                   {"diameter_mm", numberProperty("Default: the net class's via.")},
                   {"from", stringProperty("First layer. Default F.Cu.")},
                   {"to", stringProperty("Last layer. Default B.Cu.")}}),
            {});
}

// Without commit this is a report, and with commit=true it writes, so it is not in the read-only
// list. force matters only for a copy that would collide or leave the board; otherwise a committed
// copy that does not fit is not applied.
void addRepeatChannel(Catalogue& out)
{
    // copper and replace are on by default, so a plain commit takes up a target's own routing
    // first; set replace to false to keep it. anchor picks one part to frame the copy, while frame
    // takes several and settles the turn by laying them on their twins. The two undo steps matter
    // to anyone who takes the copy back, since one undo does not reverse it all.
    addTool(out, "repeat_channel",
            "Copy one finished channel's layout onto its copies: sheets drawn alike (same parts at "
            "the same places) are channels. Each target's parts go round its own anchor part as "
            "the reference's do, and the reference's copper is copied on the target's nets. "
            "Without commit it reports the channels found and what the copy would collide with, "
            "and changes nothing. With commit:true a copy that fits is applied: THIS WRITES TO THE "
            "DESIGN (two undo steps).",
            props({{"reference", stringProperty("The sheet, or any part on it, already laid out.")},
                   {"targets", stringListProperty("Sheets or parts of the channels to copy to. "
                                                   "Default: all the others.")},
                   {"copper", booleanProperty("Copy tracks and vias. Default true.")},
                   {"replace", booleanProperty("Take up a target's own routing first. Default "
                                                "true.")},
                   {"mirror", booleanProperty("Allow a mirrored copy. Default false.")},
                   {"anchor", stringProperty("The reference part that frames the copy. Default: "
                                              "the one with the most pads.")},
                   {"frame", stringListProperty("Reference parts whose twins are pinned: the copy "
                                                 "is the turn that lays them on their twins.")},
                   {"commit", booleanProperty("Do it. Default false.")},
                   {"force", booleanProperty("Do it even if the copy would overlap parts or leave "
                                              "the board. Default false.")}}),
            {});
}

// props({}) gives an empty object, so the schema still has "properties", and addTool leaves out
// "required". buildTools offers this with the design and its checks, not with the board probe, so
// it can be present when check_board is not.
void addRunDrc(Catalogue& out)
{
    addTool(out, "run_drc",
            "Design-rule / manufacturability violations on the PCB: clearance, trace width, "
            "unconnected nets, board outline. Use when the question is about copper, spacing, "
            "routing or fabrication. Results were computed by the tool, not by you — treat them as "
            "facts.",
            props({}),
            {});
}

// Shares the name run_erc with addRunErcShort, and buildTools adds one or the other.
// toolParameters answers with this schema whichever is offered, so its arguments should remain a
// superset of the short form's.
void addRunErcFull(Catalogue& out)
{
    // The numbering matters beyond this tool: propose_erc_fix and propose_erc_exclusion take these
    // #numbers. rule, severity and sheet narrow the list, and limit caps it, so a call that names
    // none of them may show only 60 of a longer list. refresh=false repeats the last run instead
    // of checking anew.
    addTool(out, "run_erc",
            "Run the Electrical Rules Check on every sheet of the project (KiCad's rules and "
            "severities) and list what it found, numbered as the ERC window numbers it. Each item "
            "gives severity, rule, what is wrong naming parts, pins and nets, the sheet, and the "
            "fix Brevant can make if any. Excluded items (left as designed by a person, with the "
            "reason) are listed apart. Results are the tool's, not yours: quote them, do not "
            "invent items or numbers. CHANGES NOTHING.",
            props({{"rule", stringProperty("Only this rule key, e.g. \"pin_not_connected\".")},
                   {"severity", stringProperty("\"error\" or \"warning\" only.")},
                   {"sheet", stringProperty("Only items on the sheet with this name.")},
                   {"refresh", booleanProperty("Run the check again (default true); false lists "
                                                "the last run.")},
                   {"limit", described("integer", "Most items to list (default 60).")}}),
            {});
}

// Stands in when the context has no ercAction. It takes no arguments and promises no item numbers,
// which fits, since the propose tools that need them are not offered then.
void addRunErcShort(Catalogue& out)
{
    addTool(out, "run_erc",
            "Electrical-rule violations on the schematic: unconnected pins, duplicate designators, "
            "conflicting drivers. Use for connectivity and pin-level correctness questions.",
            props({}),
            {});
}

// Takes several items in one call, for example {"numbers": [3, 7], "why": "..."}, with one reason
// for all of them. Items that need different reasons are better sent as separate calls.
void addProposeErcFix(Catalogue& out)
{
    // It counts as read-only because the call only puts a card before the person, and the change
    // is made by their Apply. The text therefore forbids telling them an item is fixed: at that
    // moment it is still open.
    addTool(out, "propose_erc_fix",
            "Propose Brevant's fix for ERC items (by their #numbers from run_erc): a No-Connect "
            "flag on a pin meant to stay open, a PWR_FLAG on a rail supplied from a connector, the "
            "next free reference, deleting a dangling wire or label, spelling a label as its twin. "
            "The fixes are SHOWN TO THE PERSON on a card, worded, with Apply; nothing changes "
            "until they apply it. Only propose what you can justify from the design (a datasheet "
            "says the pin may float, the rail comes from J1), and say why in `why`. Never tell the "
            "person an item is fixed: say what you proposed. Items with no Brevant fix are the "
            "designer's to change — explain them instead.",
            props({{"numbers", arrayOf(bare("integer"),
                                        "The items' #numbers, as run_erc printed them.")},
                   {"why", stringProperty("One or two sentences: why these fixes are right.")}}),
            {"numbers", "why"});
}

// Takes a single number where propose_erc_fix takes a list, so each exclusion carries its own
// reason. That reason is required because it is kept in the project with the item, and run_erc
// shows it again when it lists the excluded items apart.
void addProposeErcExclusion(Catalogue& out)
{
    addTool(out, "propose_erc_exclusion",
            "Propose that the person mark one ERC item as intended (excluded from the count, kept "
            "in the project with the reason). For items the design means: a part's pin left open "
            "as its datasheet allows, two names on a net on purpose. Shown on a card; the PERSON "
            "decides. State the evidence in `reason`, and do not propose it for a real fault.",
            props({{"number", described("integer", "The item's #number from run_erc.")},
                   {"reason", stringProperty("Why it is intended, with the evidence.")}}),
            {"number", "reason"});
}

}  // namespace AIAgent::detail
