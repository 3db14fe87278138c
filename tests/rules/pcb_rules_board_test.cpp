// One realistic four-layer board through proposal, the person's edits, the checks and the sheet.

#include "rules/pcb_rules.h"

#include <gtest/gtest.h>

#include "pcb_rules_fixture.h"

using namespace AIPcbRules;
using namespace RulesFixture;

namespace {

// A motor controller: USB for configuration, a 5 V input, a 3.3 V regulator, a 48 V motor
// terminal and a half bridge switching it.
Board motorBoard() {
    // Coordinates are millimetres on a 60 x 40 mm outline. Distances below are chosen so that four
    // particular spots break a rule, and moving a part, trace or via can add or remove a finding
    // in the expected text.
    Board b;
    b.copperLayers = 4;
    b.hasOutline = true;
    b.outlineMaxX = 60;
    b.outlineMaxY = 40;
    b.nets = {net("GND", "ground"),     net("+3V3", "supply"),   net("+5V", "supply"),  net("+48V", "supply"),
              net("USB_DP", "signal"),  net("USB_DM", "signal"), net("ADC_IN", "signal"), net("SWCLK", "signal"),
              net("LED1", "signal"),    net("MOT_A", "signal")};

    // Pin order matters. ADC_IN sits beside USB_DM, and that pair of neighbours sets the analog
    // clearance in the sheet. The last two pins have an empty net name.
    const char* mcuNets[12] = {"+3V3", "GND", "USB_DP", "USB_DM", "ADC_IN", "SWCLK",
                               "LED1", "GND", "+3V3",   "MOT_A",  "",       ""};
    std::vector<Pad> mcu;
    // The row is centred on the part: x runs from -2.75 to 2.75 in 0.5 mm steps. Pads 0.3 mm wide
    // leave 0.2 mm gaps, so a 0.25 mm track leaving straight out of one pad has (0.3 - 0.25) / 2 +
    // 0.2 = 0.225 mm to the next.
    for (int i = 0; i < 12; ++i) mcu.push_back(pad(std::to_string(i + 1), mcuNets[i], -2.75 + i * 0.5, 0, 0.3, 1.0));
    Part u1 = part("U1", 30, 20, mcu);
    u1.footprint = "QFN-12";
    u1.hasCourtyard = true;
    // The outermost pads end at x = 2.9, so the courtyard clears them by 0.20 mm sideways. Above
    // and below it clears them by 0.75 - 0.5 = 0.25 mm. The smaller margin is the one the
    // courtyard finding quotes.
    u1.courtyardX1 = -3.1;
    u1.courtyardX2 = 3.1;
    u1.courtyardY1 = -0.75;
    u1.courtyardY2 = 0.75;

    // Pad offsets are relative to the part's position, so +5V lands at (5, 18.5) and the USB pair
    // at y = 19.5 and 20.5, where their traces start.
    Part j1 = part("J1", 5, 20,
                   {pad("1", "+5V", 0, -1.5, 1.2, 0.5), pad("2", "USB_DM", 0, -0.5, 1.2, 0.5),
                    pad("3", "USB_DP", 0, 0.5, 1.2, 0.5), pad("4", "GND", 0, 1.5, 1.2, 0.5)});
    j1.footprint = "USB_Micro-B";

    Part u2 = part("U2", 15, 10, {pad("1", "+5V", -1, 0, 0.6, 1.0), pad("2", "GND", 0, 0, 0.6, 1.0),
                                  pad("3", "+3V3", 1, 0, 0.6, 1.0)});
    u2.footprint = "SOT-23";

    Pad t1 = pad("1", "+48V", 0, 0, 2.0, 2.0);
    Pad t2 = pad("2", "GND", 5, 0, 2.0, 2.0);
    // The loop goes through pointers so that it changes t1 and t2 themselves, before they are
    // copied into J2. Their 2.0 mm lands on 1.1 mm holes exceed the 1.35 mm that the land rule
    // derives for class 2, level B, so only a via is reported.
    for (Pad* p : {&t1, &t2}) {
        p->throughHole = true;
        p->drill = 1.1;
    }
    Part j2 = part("J2", 50, 5, {t1, t2});
    j2.footprint = "TerminalBlock_1x02_P5.00mm";

    // Placed at (50, 20), this puts MOT_A at x = 49 and +48V at x = 51, the ends of the two traces
    // that come too close further down the board.
    Part q1 = part("Q1", 50, 20, {pad("1", "MOT_A", -1, 0, 0.8, 1.0), pad("2", "+48V", 1, 0, 0.8, 1.0),
                                  pad("3", "GND", 0, 2, 2.0, 1.5)});
    b.parts = {u1, j1, u2, j2, q1,
               twoPad("C1", 20, 10, "+3V3", "GND"), twoPad("C2", 30, 25, "+3V3", "GND"),
               twoPad("C3", 10, 10, "+5V", "GND"),  twoPad("R1", 35, 30, "LED1", "LED_K"),
               twoPad("D1", 40, 30, "LED_K", "GND")};
    // This reaches D1 through back(), so D1 has to stay last in the list above.
    b.parts.back().value = "LED red";

    // Two traces here break rules. The +5V track is 0.4 mm wide, about half of what 2 A needs.
    // MOT_A ends at (49.2, 8), where the +48V centreline is 0.998 mm away; taking off the half
    // widths 0.4 and 0.2 leaves the reported 0.398 mm, under the 0.6 mm that 48 V asks for.
    b.traces = {trace(0, "USB_DP", {{5, 20.5}, {28.25, 20.5}, {28.25, 20}}, 0.2),
                trace(0, "USB_DM", {{5, 19.5}, {27.75, 19.5}, {27.75, 20}}, 0.2),
                trace(0, "+5V", {{5, 18.5}, {5, 10}, {14, 10}}, 0.4),
                trace(31, "+3V3", {{16, 10}, {19.5, 10}}, 0.3),
                trace(0, "+48V", {{50, 5}, {51, 20}}, 0.8),
                trace(0, "MOT_A", {{49, 20}, {49.2, 8}}, 0.4),
                trace(0, "LED1", {{32.25, 20}, {34.5, 30}}, 0.2)};
    // The design land for a 0.3 mm hole is 0.3 + 2 x 0 + 0.25 = 0.55 mm. The 0.6 mm via passes and
    // the 0.5 mm one is the single land reported.
    b.vias = {via(22, 15, "GND", 0.6, 0.3), via(40, 25, "GND", 0.5, 0.3)};
    return b;
}

Edit stackup() {
    Edit e;
    e.action = "set_stackup";
    e.er = 4.3;
    e.outerToPlaneMm = 0.2;
    e.planeToPlaneMm = 1.0;
    return e;
}

// Fills in only the action and the net; the caller sets the one quantity it wants to require.
Edit requirement(const std::string& net) {
    Edit e;
    e.action = "set_requirement";
    e.net = net;
    return e;
}

} // namespace

TEST(PcbRulesBoard, ProposalEditsChecksAndSheet) {
    const Board board = motorBoard();
    // The proposal alone already turns the name +48V into a 48 V requirement, which is why no edit
    // below mentions that net.
    Rules proposed = propose(board, Fab{}, {}, {}, true);

    Edit fiveVolts = requirement("+5V");
    fiveVolts.currentA = 2;
    fiveVolts.why = "the USB port's full budget";
    Edit usb = requirement("USB_DP");
    usb.diffImpedanceOhm = 90;
    usb.pair = "USB_DM";
    Rules rules;
    // An empty string means the edits were accepted. The assertion stops the test here because
    // everything after it reads the rules that this call fills in.
    ASSERT_EQ(apply(proposed, {stackup(), fiveVolts, usb}, rules, true), "");

    // Flattening the findings into one string makes a single comparison cover their level, code,
    // subject, wording, fix and order, and also fails on an extra finding.
    std::string findings;
    for (const auto& f : check(rules, board))
        findings += std::to_string(static_cast<int>(f.level)) + " [" + f.code + "] " + f.subject + ": " + f.text +
                    " | " + f.fix + "\n";
    // Level 2 is a blocker and 1 a warning, and the blockers come first. The place given for the
    // clearance finding, (50.0, 5.0), is where the +48V trace starts, not the point of closest
    // approach.
    EXPECT_EQ(findings,
              "2 [ipc: track too narrow for its current] net:+5V: 1 track(s) of +5V are narrower than its 2.00 "
              "A needs: 0.400 mm where 0.788 mm is the least — IPC-2221B 6.2: I = 0.048 x dT^0.44 x A^0.725 "
              "(outer layer), 2.00 A at 10 C rise in 1.0 oz copper | widen them to 0.788 mm (or route the net "
              "again: its class already asks for it)\n"
              "2 [ipc: clearance below the voltage's] net:+48V: +48V and MOT_A are 0.398 mm apart at (50.0, "
              "5.0); 0.600 mm is the least for the voltage between them — IPC-2221B Table 6-1, column B2 "
              "(outer, uncoated, sea level to 3050 m), 48 V peak between them (MOT_A taken at ground: its "
              "voltage is not stated) | move the copper apart, or set_requirement voltage_v if the potential "
              "is different from what its name says\n"
              "1 [ipc: land below IPC-2221B design] ipc:lands: 1 land(s) smaller than IPC-2221B 9.1.1 designs "
              "for class 2, level B; the worst GND via at (40.0, 25.0): 0.500 mm land on a 0.300 mm hole, "
              "0.550 mm by design — IPC-2221B 9.1.1: land = hole 0.300 + 2 x ring 0.000 (IPC-6012 class 2, "
              "external annular ring (acceptance)) + allowance 0.250 (IPC-2221B 9.1.1 standard fabrication "
              "allowance, producibility level B) (class 2 accepts the breakout this risks) | grow the land (a "
              "larger via), or a fab that drills tighter (a higher level)\n"
              "1 [ipc: courtyard below IPC-7351B] ipc:courtyards: 1 part(s) have a courtyard closer to their "
              "pads than 0.25 mm, the first U1 (0.20 mm beyond its pads) — IPC-7351B courtyard excess, density "
              "level N (nominal) | the footprint's courtyard is the library's: widen it there, or set_ipc "
              "density L if the board is built that dense\n");

    // Class lines round to two decimals, so the 0.225 mm analog clearance prints as 0.23 and the
    // 0.788 mm track as 0.79. Nets with a requirement move into an IPC class of their own, yet the
    // CIRCUIT lines still group them by function: USB_DP leaves class HighSpeed but stays in that
    // circuit. A 0.40 mm barrel carries a little under 1 A by the quoted formula, hence three vias
    // for 2 A.
    EXPECT_EQ(describe(rules),
              "FAB standard: track >= 0.127, space >= 0.127, drill >= 0.30, annular >= 0.13, hole gap >= 0.25, "
              "edge >= 0.30 mm\n"
              "IPC: IPC-6012 class 2, IPC-2221B producibility level B, IPC-7351B density N\n"
              "STACK-UP (stated): er 4.30, outer to plane 0.200 mm, plane to plane 1.000 mm, copper 1.0 oz "
              "outer / 0.5 oz inner\n"
              "REQUIREMENT +48V: 48.0 V — its name states 48 V\n"
              "  clearance 0.600 mm to any other net — IPC-2221B Table 6-1, column B2 (outer, uncoated, sea "
              "level to 3050 m), 48 V peak between them (against ground; two rails further apart need more, "
              "and check_board measures it)\n"
              "REQUIREMENT +5V: 2.00 A (10 C rise) — the USB port's full budget\n"
              "  track 0.788 mm on outer layers — IPC-2221B 6.2: I = 0.048 x dT^0.44 x A^0.725 (outer layer), "
              "2.00 A at 10 C rise in 1.0 oz copper\n"
              "  3 via(s) of 0.40 mm drill at every layer change — IPC-2221B 6.2 as an inner conductor of the "
              "barrel's cross-section (0.40 mm drill, 20 um plating, 10 C rise)\n"
              "REQUIREMENT USB_DP: 90 ohm diff with USB_DM, gap 0.085 mm\n"
              "  pair gap 0.085 mm for 90 ohm differential — gap for 90 ohm differential by IPC-2141A "
              "edge-coupled microstrip: Zdiff = 2 Z0 (1 - 0.48 e^(-0.96 s/h)), s 0.085 mm; Z0 from IPC-2141A "
              "surface microstrip: Z0 = 87/sqrt(er+1.41) ln(5.98h/(0.8w+t)), w 0.200 mm, h 0.200 mm, t 0.035 "
              "mm, er 4.30\n"
              "CLASS Default: track 0.25, clearance 0.20, via 0.60/0.30 mm\n"
              "CLASS HighSpeed: track 0.20, clearance 0.15, via 0.60/0.30 mm — SWCLK\n"
              "CLASS Analog: track 0.25, clearance 0.23, via 0.60/0.30 mm — ADC_IN\n"
              "CLASS Power: track 0.40, clearance 0.20, via 0.80/0.40 mm — +3V3, GND\n"
              "CLASS IPC +48V: track 0.40, clearance 0.60, via 0.80/0.40 mm — +48V\n"
              "CLASS IPC +5V: track 0.79, clearance 0.20, via 0.80/0.40 mm — +5V\n"
              "CLASS IPC USB_DP: track 0.20, clearance 0.15, via 0.60/0.30 mm — USB_DM, USB_DP\n"
              "CIRCUIT HighSpeed: SWCLK, USB_DM, USB_DP — USB data, clocks and crystal: routed first, short, "
              "over unbroken ground; D+/D- as a pair\n"
              "CIRCUIT Analog clearance 0.225 mm, not 0.30: the tightest pin its nets reach (U1.5 beside U1.4) "
              "leaves 0.225 mm, and a wider class could not leave it\n"
              "CIRCUIT Analog: ADC_IN — ADC inputs, references and sense lines: wider clearance from switching "
              "copper\n"
              "CIRCUIT Power: +3V3, +48V, +5V, GND — supply and ground rails: wider track for current, larger "
              "vias\n"
              "LAYER F.Cu: signal (horizontal), GND poured in the gaps — outer layer: routed, with GND poured "
              "in the gaps\n"
              "LAYER In1.Cu: plane GND — the top layer's signals return in the plane directly beneath them\n"
              "LAYER In2.Cu: plane +3V3 | +5V (split) — power reaches every part by a via instead of a trace; "
              "split between the rails, each over the parts it feeds\n"
              "LAYER B.Cu: signal (vertical), GND poured in the gaps — outer layer: routed, with GND poured in "
              "the gaps\n"
              "VIAS: never in a pad (thermal arrays excepted); fanout stub <= 1.00 mm; stitching every 6.0 mm; "
              "no edge fence\n");
}
