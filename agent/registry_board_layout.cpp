// Layout rules, zones and layout runs of the agent catalogue.
#include "agent/registry_detail.h"

namespace AIAgent::detail {

namespace {

// The pin-first switch of every run that places parts.
nlohmann::json mechanicalConfirmed()
{
    // propose_layout, optimize_layout and evaluate_layouts all take this same property, so a
    // change of wording here reaches all three at once and the rule cannot drift between them. The
    // text separates two cases: true answers for parts that are not pinned, while a part pinned
    // where it does not fit stays refused whatever the flag says. The adjacent literals carry no
    // commas and are joined into one string at compile time, so each piece has to bring its own
    // trailing space; a dropped one fuses two words, and a stray comma becomes a second argument.
    return booleanProperty("MECHANICAL FIRST: a run that places parts is refused while a part the "
                           "mechanics decide (a header that mates with a host, a mounting hole the "
                           "drawing gives no hole for) is not pinned. Pin those with edit_board_shape "
                           "pin_part first; true only once the person has seen where they stand now "
                           "and said they are right there. It never passes a part that does not FIT "
                           "where it is pinned (copper in a hole's keep-out, two nets' copper "
                           "touching): that is pinned again first.");
}

}  // namespace

// The read half of a pair with set_layout_rules: this tool reports the fab limits, classes, layer
// roles and via policy, and the other one edits them. The text sends the model here before any
// proposal because the number of copper layers and their roles decide how the rest of the board
// routes. Keep the terms used for a layer's role (signal, plane of one net, split between rails)
// in step with the set_layer edit, or a reader could not turn what is reported here into a valid
// change.
void addGetLayoutRules(Catalogue& out)
{
    // Both the property set and the closing list are empty: the tool takes no arguments and
    // reports on the session's rules as they stand. An explicit props({}) is still passed, so the
    // entry has the same shape as the tools that do take fields. A finding is meant to carry the
    // number to change, which is what lets set_layout_rules be told to accept "what a finding's
    // fix names" without the model making up a value of its own.
    addTool(out, "get_layout_rules",
            "The rules every layout stage works to: the fab (smallest track, space, drill, ring, "
            "copper-to-edge), each net class in mm, what each copper layer is FOR — signal with a "
            "pour in its gaps, a plane of one net, or split between rails — and the via policy. "
            "Each layer's role carries the reason it was proposed. Findings name what the fab "
            "cannot make, with the number to change.\n"
            "\n"
            "Read this before proposing a layout: the stack-up is the decision that most changes "
            "how a board routes, and it is the PERSON's — propose, argue from the reasons, and let "
            "them choose.",
            props({}),
            {});
}

// Hand edits of single pours, kept apart from the planes stage of propose_layout, which lays a
// whole layout's pours from the rules. The difference matters for consent: this tool works on the
// open board at once, one undo step per call, while a proposal stays on a copy until apply_layout.
// The description therefore ties it to a pour the person asked for and points elsewhere for
// complete plane sets.
void addEditZones(Catalogue& out)
{
    // Only action is in the closing list, because which other fields matter depends on it: add
    // needs a net and a layer, remove takes an id or a net. The enum object is built from
    // two-element pairs that each start with a string, which is how nlohmann::json tells an object
    // from an array; one element of another shape would turn it into an array. Coordinate lengths
    // are stated only in the text: rect_mm [10,5,40,25] spans 30 by 20 mm, and points_mm
    // [[0,0],[30,0],[30,20]] is a triangle. Defaults such as 0.3 mm clearance are prose too.
    addTool(out, "edit_zones",
            "List, add, remove or refill the board's COPPER POURS (zones) — one zone at a time, on "
            "the open board, one undo step per call. Use it when the person asks for a pour: \"a "
            "GND pour on the bottom\", \"a +3V3 island under the ADCs\", \"take the top pour "
            "off\". A whole layout's planes come from propose_layout instead.\n"
            "\n"
            "action: list | add | remove | refill.\n"
            "add: net (as the board names it), layer (F.Cu, In1.Cu … B.Cu, or top/bottom — one the "
            "board has; set_copper_layers changes how many), area \"board\" (the default, the "
            "outline), rect_mm [x0,y0,x1,y1], points_mm [[x,y]…], or around [refs] with margin_mm; "
            "optional clearance_mm (0.3), thermal_relief (true), priority (higher fills first) and "
            "name.\n"
            "remove: id, or net (+ layer). The answer names each zone as \"zone #<id>\".",
            props({{"action", nlohmann::json{{"type", "string"}, {"enum", {"list", "add", "remove", "refill"}}}},
                   {"net", bare("string")},
                   {"layer", bare("string")},
                   {"area", stringProperty("board (default) — or give rect_mm / points_mm / "
                                            "around.")},
                   {"rect_mm", arrayOf(bare("number"))},
                   {"points_mm", arrayOf(arrayOf(bare("number")))},
                   {"around", arrayOf(bare("string"))},
                   {"margin_mm", bare("number")},
                   {"clearance_mm", bare("number")},
                   {"thermal_relief", bare("boolean")},
                   {"priority", bare("integer")},
                   {"id", bare("integer")},
                   {"name", bare("string")}}),
            {"action"});
}

// Changes the rules that later layouts work to and leaves the copper and parts alone, so an edit
// shows on the board only after a new proposal is made and applied. The batch is all or nothing:
// one edit that is refused keeps the others from taking effect, and the session never holds half
// of a related set. evaluate_layouts accepts the same edits inside each option's rules field, so a
// new or renamed edit action changes what that tool's text promises as well.
void addSetLayoutRules(Catalogue& out)
{
    // Each edit is declared as a bare object, so the schema does not tie fields to actions; the
    // description is the only place here where the model learns which fields go together. Order
    // matters for impedance, which needs set_stackup first, since a width cannot be worked out
    // without the dielectric height. As an example, set_requirement with net=+5V and current_a=3
    // takes the default 10 C rise and gives that net its own class, "IPC +5V". A motor phase given
    // rise_c=30 sizes its via field and gets no class. A grid_mm of 0 means derived, not a zero
    // pitch.
    addTool(out, "set_layout_rules",
            "Change the layout rules for this session, all or nothing. Nothing on the board moves; "
            "the next propose_layout works to them. When the person accepts a layout, the rules it "
            "used are kept in the project's memory for the next conversation.\n"
            "\n"
            "Only what the person asked for, or what a finding's fix names. Never pick a stack-up, "
            "a fab or a class size on your own: propose it and ask.",
            props({{"edits", arrayOf(bare("object"),
                                      "Each edit is an object with action and its fields:\n"
                                      "  set_fab: name — standard, fine or coarse\n"
                                      "  set_class: name, track_mm, clearance_mm, via_mm, drill_mm\n"
                                      "  assign: net, class\n"
                                      "  set_layer: layer (F.Cu, In1.Cu … B.Cu), role signal or "
                                      "plane,\n"
                                      "    nets (a plane's net, or the rails of a split),\n"
                                      "    pour (a signal layer's fill net), direction h or v\n"
                                      "  set_vias: via_in_pad, fanout_max_mm, stitch_pitch_mm, "
                                      "fence_pitch_mm\n"
                                      "  set_grid: grid_mm (the router's grid; 0 = derived)\n"
                                      "  set_stackup: er, outer_to_plane_mm (microstrip h), "
                                      "plane_to_plane_mm (stripline b), outer_oz, inner_oz, coated "
                                      "(a conformal coat, not solder mask) — what the PERSON or "
                                      "their fab's stack-up says, never a guess\n"
                                      "  set_requirement: net and what the person stated for it: "
                                      "current_a (with rise_c, default 10), voltage_v, "
                                      "impedance_ohm, diff_impedance_ohm with pair. It becomes the "
                                      "net's own class named \"IPC <net>\": the track width from "
                                      "IPC-2221 for the current, the clearance from IPC-2221B "
                                      "Table 6-1 for the voltage, the width/gap from IPC-2141A for "
                                      "the impedance, each answer says which. An impedance needs "
                                      "set_stackup first. track_mm with current_a is a width the "
                                      "person read from IPC-2152 or their fab, used as stated. A "
                                      "motor phase (a current carried in copper area, not a track) "
                                      "takes rise_c alone, or with current_a: it sizes its via "
                                      "field and makes no class (the person allows a 30 C rise: "
                                      "set_requirement net=<each phase> rise_c=30).\n"
                                      "  set_ipc: class (IPC-6012: 1, 2, 3), level (IPC-2221B "
                                      "producibility: A, B, C), density (IPC-7351B: M, N, L) — the "
                                      "person's, from the product's reliability and the fab's "
                                      "capability; class 2 / B / N when unstated\n"
                                      "Give each edit a why saying whose decision it is (\"the "
                                      "person: 3 A load\").")}}),
            {"edits"});
}

// The central tool of the group: it works on a copy, and the result is held for apply_layout to
// commit, for read_layout to report and for view_placement to draw. The stage order follows real
// dependencies. Fanout vias need the pour regions they drop into, tracks need to know which nets a
// pour already carries, and stitching comes last so that it fills only the room the tracks left.
// The closing list is empty, so a call without arguments runs with the defaults.
void addProposeLayout(Catalogue& out)
{
    // Several fields only make sense together. Leaving stages out keeps an applied placement,
    // while naming place or setting reseed puts it in play; reseed_connectors widens reseed. fresh
    // lifts the whole board's routing, take_up_nets just the named nets. hold freezes the parts
    // named, only freezes all the others. With route_expansions=200000 and no repair_expansions,
    // the repair may use 5 x 200000 = 1000000 steps over all its rounds; counting steps instead of
    // seconds is what makes a run repeatable on a slower machine. Ranges such as 30-7200 appear
    // only in the text, and the engine percentages are fixed figures that do not follow router
    // changes.
    addTool(out, "propose_layout",
            "Lay the board out on a COPY and report it — CHANGES NOTHING. Stages, in the order "
            "they depend on each other:\n"
            "  place   parts onto the board: connectors to the edge facing out, each drawn block "
            "round its busiest part, decoupling capacitors against the pins they serve; then "
            "refined on wire, routing congestion and the layout intent\n"
            "  planes  the pours the rules ask for (a split plane gives each rail the region over "
            "its own consumers)\n"
            "  vias    a fanout via for every surface pad of a plane net, into its own rail's "
            "region; thermal arrays in exposed pads\n"
            "  route   tracks for every net no plane or pour carries — nothing is forced: a net "
            "that cannot be routed cleanly is named, never shipped with a violation\n"
            "  stitch  ground stitching and the edge fence, after the tracks\n"
            "The person watches it happen in the chat's live view. Then say what it did from the "
            "numbers it reports, and ASK before apply_layout.\n"
            "\n"
            "Read get_layout_rules first, and state what the circuit needs with "
            "propose_layout_intent: without an intent the placement knows only wire and decoupling.",
            props({{"mechanical_confirmed", mechanicalConfirmed()},
                   {"stages", stringProperty("Comma-separated: place, planes, vias, route, stitch "
                                             "— or all (the default). After a placement the "
                                             "person APPLIED (apply_placement, or apply_layout "
                                             "with place), leaving stages out keeps it: only "
                                             "parts off the board are placed, and with none the "
                                             "place stage is not run. Name place here only when "
                                             "the person asked for the placement to change.")},
                   {"reseed", booleanProperty("Place every movable part from scratch, not only "
                                              "those off the board or overlapping — an applied "
                                              "placement included. Only when the person asked for "
                                              "a fresh arrangement.")},
                   {"reseed_connectors", booleanProperty("With reseed: move connectors already "
                                                         "seated at an edge too. Off by default — "
                                                         "where the board meets the outside is "
                                                         "the enclosure's; only when the person "
                                                         "asks.")},
                   {"fresh", booleanProperty("Take up the board's existing tracks and vias first "
                                             "(vias stitching a net's pours stay) and route "
                                             "everything again. Without it the old copper stays "
                                             "fixed, and a part with tracks on it moves only for "
                                             "a gain worth re-laying them. Use it when the person "
                                             "wants the routing redone, or when check_board or "
                                             "read_layout name 'existing' as the cause. It "
                                             "discards their routing (one undo brings it back): "
                                             "ask first.")},
                   {"engine", stringProperty("hybrid (default) | v2 | grid — the router. hybrid "
                                             "runs v2, then the grid router on the connections v2 "
                                             "left, keeping v2's copper. v2 measures every cell "
                                             "and every track it lays with the DRC's own model of "
                                             "copper (pads as drawn, round balls round), draws "
                                             "only 0/45/90, and plans the way out of every BGA "
                                             "and dense connector first (dogbone vias, staggered "
                                             "ground vias); it routes a pair's halves as two "
                                             "nets. Measured on four boards people built (the "
                                             "app's own ratsnest after the route): hybrid "
                                             "96.6-98.4 % of the connections (never below v2) "
                                             "with the fewest DRC errors, v2 96-98 %, grid 89-98 "
                                             "%. With v2 and hybrid the differential pairs are "
                                             "then laid again as pairs where that loses no "
                                             "connection (side by side 0 -> 3 of 18 pairs on "
                                             "those boards; a person had 11); each pair still "
                                             "apart is a finding, \"routed as two nets\": say so "
                                             "and offer to route it by hand. grid only to "
                                             "compare, or when asked.")},
                   {"align", booleanProperty("after the placer: alike parts laid alike, each IC "
                                             "turned to face its nets, near-rows snapped — each "
                                             "only where it wires no worse (default true)")},
                   {"place_engine", stringProperty("blocks (default) | anneal — the placer. "
                                                   "blocks places block by block, as "
                                                   "propose_placement does, with circuit rules "
                                                   "kept (a switcher's loop tight, an analog "
                                                   "input clear of its inductor, heat spread). To "
                                                   "choose or edit the floorplan first, use "
                                                   "propose_floorplans and propose_placement "
                                                   "engine=blocks floorplan=<name>, then "
                                                   "propose_layout without the place stage.")},
                   {"take_up_nets", stringListProperty("Take up these nets' tracks and vias first "
                                                       "and leave the rest of the copper. For the "
                                                       "last few connections: take up the net in "
                                                       "their way, route them with nets, apply, "
                                                       "then route it again. fresh starts the "
                                                       "whole board over instead.")},
                   {"effort", stringProperty("quick | normal | thorough — how long the placer "
                                             "searches and the router negotiates.")},
                   {"place_time_s", numberProperty("The place stage stops at a legal state after "
                                                   "this long and says so (default 600, 30-7200). "
                                                   "The result says how long each stage took.")},
                   {"route_expansions", numberProperty("Bound each router call by this many search "
                                                       "steps instead of seconds: the same board and "
                                                       "options then give the same copper on every "
                                                       "machine (1 to 1e12; default none).")},
                   {"repair_expansions", numberProperty("With route_expansions: bound the repair after "
                                                        "routing by this many search steps over all its "
                                                        "rounds (1 to 1e12; default 5 x route_expansions).")},
                   {"nets", stringListProperty("Route only these nets.")},
                   {"gap_mm", numberProperty("Room between courtyards for tracks and fanout vias "
                                             "(default 0.4).")},
                   {"hold", stringListProperty("Designators that must stay exactly where they "
                                               "stand (\"keep U1 where it is\"); the rest are "
                                               "placed round them.")},
                   {"only", stringListProperty("Move ONLY these designators (\"just sort out R4 "
                                               "and D1\"); everything else stays put and is an "
                                               "obstacle.")},
                   {"sides", stringProperty("top (default) | overflow | split | power — which "
                                            "side parts may use; see evaluate_layouts. power: the "
                                            "power stage on top (each half-bridge's two switches "
                                            "side by side by its lead, the capacitors across its "
                                            "supply), every other part — drivers, MCUs, their "
                                            "passives — on the bottom. Only when the project "
                                            "allows both sides.")},
                   {"route_style", stringProperty("manhattan (default: horizontal/vertical per "
                                                  "layer, corners cut to 45 degrees afterwards) | "
                                                  "diagonal (45-degree runs and fewer turns, "
                                                  "usually fewer vias). No square corners are "
                                                  "left where the 45-degree cut fits the "
                                                  "clearance.")},
                   {"arrays_first", booleanProperty("Lay grids (keypad, LED matrix) before the "
                                                    "connectors (true) or after them (false). "
                                                    "Omit: both are tried and the better kept.")},
                   {"auto_arrays", booleanProperty("false: do not lay the ROW/COL matrices the "
                                                   "nets describe as grids (default true).")},
                   {"release", releaseProperty()}}),
            {});
}

// A loop built around the same kind of run that evaluate_layouts compares: it reads the cause of
// each missing connection, changes the setting that cause points to and runs again until the board
// is clean, nothing gains, or the run or time limit is reached. The board itself stays unchanged,
// and the best run is committed by name through apply_layout. Narrowing a net class is a decision
// for the person, so it sits behind allow_rules. There are no nets, hold or only fields, because
// the loop always aims at the complete board.
void addOptimizeLayout(Catalogue& out)
{
    // depth shifts two defaults at once: with depth=deep and nothing else, the limits are 96 runs
    // and 2400 seconds (40 minutes) in place of 48 and 900, and whichever is reached first ends
    // the loop. The fit check refuses from 10 % over: parts measuring 2200 on room for 2000 are
    // exactly 10 % too large and need despite_fit. Omitting sides gives split where both sides are
    // assembled, unlike propose_layout, where it means top. The text holds Vietnamese letters, so
    // the source must stay UTF-8; nlohmann::json by default throws when it dumps a string that is
    // not.
    addTool(out, "optimize_layout",
            "Lay the board out and KEEP GOING until it is done: every part placed, every "
            "connection routed, nothing overlapping or off the board, no blocker — or until no "
            "change gains anything. Each run reads the router's measured cause for every "
            "connection left (congested, walled, enclosed) and changes exactly what that cause "
            "calls for: a net class narrower or its clearance down to 0.15 mm, never below the "
            "fab's minimum or the two-layer floor of 0.10 mm, and only with allow_rules; the route "
            "style; the order the last nets are routed in; the router's time. It then runs again, "
            "a run starting whenever a worker comes free. Each run is listed with its reason.\n"
            "\n"
            "CHANGES NOTHING: every run is held exactly like evaluate_layouts, so apply_layout "
            "option=<the BEST it names> commits that one. Use it when the person wants the board "
            "done rather than options to choose from. Pass allow_rules=true only when the person "
            "allowed rule changes (\"được đổi luật\", \"you may change track/clearance if the fab "
            "can make it\"); then say which classes changed and ask them to accept. It takes a "
            "minute or two; the person watches it.",
            props({{"mechanical_confirmed", mechanicalConfirmed()},
                   {"sides", stringProperty("top | overflow | split | power (the power stage on "
                                             "top, the control parts underneath) — omit for split "
                                             "when the project assembles both sides, top otherwise")},
                   {"allow_rules", booleanProperty("May narrow net classes within the fab (the "
                                                    "person said so).")},
                   {"max_runs", described("integer", "At most this many layout runs (default 48; "
                                                     "96 with depth=deep; max 96). The loop stops "
                                                     "as soon as its best run is clean (all "
                                                     "placed, all routed, no DRC blocker).")},
                   {"budget_s", numberProperty("Seconds for the whole loop, runs in flight "
                                                "included: when spent they are stopped and the "
                                                "best finished run is the answer (default 900; "
                                                "2400 with depth=deep; 60..3600).")},
                   {"despite_fit", booleanProperty("Run even though the parts' measured area "
                                                    "exceeds the board's room by 10 % or more "
                                                    "(refused by default, with the numbers: ask "
                                                    "the person first — smaller packages, fewer "
                                                    "parts or a larger board).")},
                   {"depth", stringProperty("normal (default) | deep — deep searches further (up "
                                             "to 96 runs: both placers, the block placer's "
                                             "floorplans, seeds, net orders, longer routing, more "
                                             "room where copper blockers remain); minutes on a "
                                             "dense board, shown live. When the person wants the "
                                             "board finished, not a quick answer.")},
                   {"try_layers", arrayOf(bare("integer"),
                                           "copper layer counts to lay out side by side, e.g. [2, "
                                           "4] — only when the person agreed to consider them "
                                           "(more layers cost more). The table then shows what "
                                           "each count routes.")},
                   {"fresh", booleanProperty("Every run takes the board's existing tracks and "
                                              "vias up first (as propose_layout fresh). Only when "
                                              "the person agreed to discard their routing.")},
                   {"reseed", booleanProperty("Place again, even over a placement the person "
                                               "applied. Without it an applied placement stands: "
                                               "every run keeps the parts on the board where they "
                                               "are and only routes (and places the parts off it). "
                                               "Only when the person asked for another placement.")},
                   {"release", releaseProperty()}}),
            {});
}

// The text counterpart of view_placement, and the source of the causes that the other tools act
// on. The cause words are a shared vocabulary: optimize_layout picks its next change from
// congested, walled and enclosed, and propose_layout's fresh field names 'existing' as the reason
// to lift old tracks. Renaming one here means changing those descriptions too. The walled case is
// split on purpose, since a way that is physically closed calls for another placement, while a way
// that only the grid failed to find says nothing certain about the board.
void addReadLayout(Catalogue& out)
{
    // view decides which of the remaining fields count: ref goes with part, net with net, block
    // with block, x, y and r with area, and what with placement. Without r, an area view at x=20,
    // y=30 covers a radius of 5 mm. view is a plain string property whose allowed words stand only
    // in its text, unlike the enum on edit_zones, so a new view has to be added to that text or
    // the model will not know of it. option takes a name given in evaluate_layouts, and leaving it
    // out reads the board as it stands.
    addTool(out, "read_layout",
            "READ the board (or an option evaluate_layouts just measured) as a person looking at "
            "it would: which block each part is in, where it stands and how it is TURNED and "
            "against which edge; every net's class and the widths, layers and vias its copper "
            "really has; every connection still to make WITH the router's measured cause — "
            "congested: named nets took its way; enclosed: parts or pads leave no way out; walled: "
            "no way even with no other track on the board, its line saying whether pads, parts, "
            "the edge or a keepout leave none or only that the grid found none; existing: the "
            "board's own old tracks and vias wall it in; clearance; time. CHANGES NOTHING.\n"
            "\n"
            "After evaluate_layouts, call it with the option's name and view=summary before "
            "recommending: its ORIENTATION AND ORDER section says what looks careless — a "
            "connector not against an edge or facing into the board, like parts of one block "
            "facing different ways, parts off the board's axes. Then view=unrouted: a cause is a "
            "fact to act on. Congested connections are fixed by narrower tracks (within the fab's "
            "minimums) or another placement; a walled one whose line says pads, parts, the edge or "
            "a keepout leave no way needs another placement, while one whose line says only that "
            "the grid found no way is the grid's finding, not the board's (where a router off the "
            "grid joined the net alone, the line says so); existing ones need the old copper taken "
            "up (propose_layout fresh=true, after asking) — moving parts or narrowing tracks will "
            "not free them. Never guess a cause the tool can give you.",
            props({{"view", stringProperty("summary (default) | part | net | block | area | "
                                           "unrouted | placement (the placement measured: rows, "
                                           "blocks, decoupling, connectors, crossings, room — "
                                           "and, for a proposal, the placer's reason for every "
                                           "part)")},
                   {"option", stringProperty("An option evaluate_layouts measured, by name; omit "
                                             "for the board as it is.")},
                   {"what", stringProperty("view=placement: board (default) | proposal (what "
                                           "propose_placement holds) | layout (what "
                                           "propose_layout holds) | an option name")},
                   {"ref", stringProperty("view=part: the reference, e.g. J2")},
                   {"net", stringProperty("view=net: the net, e.g. +3V3")},
                   {"block", stringProperty("view=block: the block (schematic sheet)")},
                   {"x", numberProperty("view=area: centre x, mm")},
                   {"y", numberProperty("view=area: centre y, mm")},
                   {"r", numberProperty("view=area: radius, mm (default 5)")}}),
            {});
}

// Gives the model a picture next to the figures, because scatter, a connector facing inwards or an
// empty corner is easier to see than to read from a list. The picture arrives after the current
// round, so a judgement made in the same round as the call would be made without it; this is why
// the text insists on looking first. The placer's reason for each part is left to read_layout with
// view=placement, and the two are meant to be used together.
void addViewPlacement(Catalogue& out)
{
    // The what field takes the same words as in read_layout, plus mechanical, which shows pinned
    // parts and holes before any layout; that is the view to put before the person before
    // mechanical_confirmed is set to true in the tools that place parts. Here r is a half-width
    // with a default of 10, not read_layout's radius of 5: zooming at x=20 without r shows x from
    // 10 to 30 mm. moves defaults to true but has an effect only for a proposal or an option,
    // since the board as it stands has no earlier position to draw arrows from.
    addTool(out, "view_placement",
            "SEE the placement: a top-down PICTURE of the board is attached after this round. It "
            "shows the outline, keepouts and holes; each schematic block in its own colour, its "
            "parts' courtyards filled and the hull round them outlined (a tight block reads as a "
            "patch, a scatter as a wide faint hull); bottom-side parts faint and dashed; pads, pin "
            "1 as a white dot, designators; a white arrow on each connector the way its plug goes "
            "in; grey lines between blocks as wide as the nets joining them; and, for a proposal, "
            "yellow arrows from where each part stood. With the picture comes the placement "
            "measured in text: passives in rows, turns alike, block fill and foreign parts, "
            "decoupling distance, connectors at the edge facing out, ratsnest crossings, wire, "
            "empty room. CHANGES NOTHING.\n"
            "\n"
            "LOOK before you judge or recommend an arrangement, and say what you see: which blocks "
            "are tight and which scattered, what faces the wrong way, where the empty room is, "
            "which flows cross. Zoom by block name or by x/y/r. read_layout view=placement gives "
            "the placer's reason for every part.",
            props({{"what", stringProperty("board (default: as it stands) | mechanical (the "
                                            "pinned parts and mounting holes where the board "
                                            "definition puts them, before any layout — what to "
                                            "show the person to confirm) | proposal (what "
                                            "propose_placement holds) | layout (what "
                                            "propose_layout holds) | an option name "
                                            "evaluate_layouts measured")},
                   {"block", stringProperty("zoom to one block (schematic sheet)")},
                   {"x", numberProperty("zoom: centre x, mm")},
                   {"y", numberProperty("zoom: centre y, mm")},
                   {"r", numberProperty("zoom: half-width, mm (default 10)")},
                   {"ratsnest", booleanProperty("draw the connections not yet routed")},
                   {"moves", booleanProperty("for a proposal or option: arrows from where parts "
                                              "stood (default true)")}}),
            {});
}

// Compares several layouts made from one starting board, each on its own copy, so that no option
// is affected by another and the table is a fair comparison. It comes before propose_layout when
// there is a real choice to make, and the option's name is the link to what follows: read_layout
// and view_placement look at an option by name, and apply_layout commits it by name. Names should
// therefore differ within one call, and "best" is a poor choice, since apply_layout uses that word
// for the top-ranked option.
void addEvaluateLayouts(Catalogue& out)
{
    // Settings that differ between options go inside each object; only the mechanical confirmation
    // and release apply to the call as a whole. The 2-4 limit and the field names live in the
    // text, as the items are bare objects. In the example the first option omits copper_layers and
    // so keeps the board's own count, while the second asks for 4. The example is JSON cut across
    // several literals, so its escaped quotes must still balance once the pieces are joined.
    // Crosstalk counts below 3 widths: for a 0.2 mm track, a neighbour nearer than 0.6 mm.
    addTool(out, "evaluate_layouts",
            "Lay the board out SEVERAL ways and compare them — CHANGES NOTHING. Each option runs "
            "on its own copy of the same board, by the same engines as propose_layout (all stages "
            "unless its stages says otherwise), and is measured the same way: parts not placed, "
            "connections routed, vias, copper, overlaps, parts off the board, intent broken, the "
            "worst decoupling distance, blockers and warnings. The person watches each one in the "
            "live view.\n"
            "\n"
            "Use it BEFORE propose_layout whenever the board has a real choice to make: the "
            "stack-up (copper_layers 2 vs 4), a net class that cannot leave a fine-pitch part, an "
            "intent that trades one thing for another (a keypad held together vs. free). Give 2-4 "
            "GENUINELY different options, the simplest that could work among them, each with its "
            "why. Then show the table, say which the numbers favour and why, and ASK which to "
            "take: apply_layout with that option's name commits exactly that one. Never pick the "
            "stack-up or a class size for the person. After a placement the person applied, an "
            "option that names neither place in its stages nor reseed keeps it (only the copper "
            "differs).",
            props({{"mechanical_confirmed", mechanicalConfirmed()},
                   {"options", arrayOf(bare("object"),
                                        "2-4 of {name, why, copper_layers (1|2|4|6|8, omit = the "
                                        "board's), rules [set_layout_rules edits], intent "
                                        "[propose_layout_intent edits], stages, reseed, effort, "
                                        "seed, sides (top | overflow: the bottom takes what the "
                                        "top has no room for | split: keys, lights and connectors "
                                        "on top, every other SMD part on the bottom — only when "
                                        "the project allows both sides), route_style (manhattan | "
                                        "diagonal), arrays_first, auto_arrays}. Each option is "
                                        "also measured for NOISE and HEAT: crosstalk mm (aggressor "
                                        "beside an Analog/HighSpeed victim closer than 3 widths), "
                                        "return cuts (a HighSpeed track crossed on the other "
                                        "layer), pair skew mm, and a temperature rise for every "
                                        "part whose power a thermal intent states — a regulator "
                                        "without one is named so you ask its load current. These "
                                        "are estimates from geometry with their assumptions "
                                        "stated; say so. Nets are classed from their names "
                                        "(USB/clock/crystal HighSpeed, ADC/VREF Analog, antenna "
                                        "RF, rails Power), each class with its own track and "
                                        "clearance. Example: [{\"name\":\"A "
                                        "2-layer\",\"why\":\"cheapest\"},{\"name\":\"B "
                                        "4-layer\",\"why\":\"planes free the signal "
                                        "layers\",\"copper_layers\":4}]")},
                   {"release", releaseProperty()}}),
            {"options"});
}

// The step that turns a held layout into changes on the open board; propose_layout,
// optimize_layout and evaluate_layouts only prepare one. It has no coordinates, nets or rules
// among its fields, so what is committed can only be something already measured and shown to the
// person. Keep it that way when adding fields: a geometry argument would let a call commit a
// layout that nobody had seen. The request to wait for a clear yes is made in the description, and
// no field here enforces it.
void addApplyLayout(Catalogue& out)
{
    // With no arguments it commits every stage of the last propose_layout. If that proposal ran
    // place, vias and route, this makes three undo steps, while stages=route makes one and leaves
    // the other two uncommitted. Giving option switches the source to a measured option, whose
    // rules come along with its copper, and its stack-up too if it changed the number of copper
    // layers; tracks sized for one set of rules would otherwise be checked against another. The
    // refill and the checks come after the commit, because pours have to flow round the new tracks
    // and vias.
    addTool(out, "apply_layout",
            "Commit what propose_layout last produced — all of its stages, or the ones named — as "
            "one undoable step per stage. ASK FIRST and wait for a clear yes: this rearranges and "
            "routes their board. It commits only the proposal the person saw; it takes no geometry "
            "of yours. Zones are refilled and the checks rerun afterwards.",
            props({{"stages", stringProperty("Comma-separated subset of the proposal's stages; "
                                              "empty = all.")},
                   {"option", stringProperty("The name of an option evaluate_layouts or "
                                              "optimize_layout measured — the one the person "
                                              "chose; \"best\" stands for the one the table ranks "
                                              "first. Commits that option's own layout (and its "
                                              "rules, and its stack-up if it changed the number of "
                                              "copper layers). Omit to apply the last "
                                              "propose_layout.")},
                   {"why", stringProperty("What the person said when they agreed.")}}),
            {});
}

}  // namespace AIAgent::detail
