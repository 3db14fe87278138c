/*
 * Runs one hand-placed board through the whole circuit reading and compares the text of each stage
 * with stored golden strings. Both tests build the board afresh and read it with analyse. The
 * first prints the reading, turns it into intent edits, applies them one at a time and prints the
 * breaches; the second measures the same reading against the board with verify. The figures in the
 * golden strings follow from the coordinates in the board builder, so moving a part or a track
 * means working those strings out again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pcb_roles_fixture.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"

namespace {

using namespace AIPcbRoles;
using RulesFixture::trace;

// A small placed and partly routed board: a buck stage, an LDO, a crystal, a USB port with
// its ESD protector, a radio module and a Quad-SPI flash.
AIPcbMetrics::Board fixtureBoard() {
    // Each add lays a part's pads 1 mm apart along x about the given centre, so a pad's position
    // follows from its place in the net list. U1's six pads run from x = 7.5 to 12.5, which puts
    // SW at 9.5 and FB at 12.5. The pad-to-pad gaps in kCheck are centre spacings less 0.6 mm, one
    // pad size, on each axis.
    RolesFixture::Builder b;
    b.net("VIN", "supply").net("+3V3", "supply").net("+1V8", "supply").net("VBUS", "supply").net("GND", "ground");
    b.add("U1", {"VIN", "GND", "SW", "BST", "VIN", "FB"}, 10, 10, "SOT-23-6", "buck");
    // L1's SW pad is at x = 14.5 and U1's at 9.5: 5.0 - 0.6 = 4.4 mm, over the 3 mm switch-node
    // limit.
    b.add("L1", {"SW", "+3V3"}, 15, 10, "L_4x4", "4u7");
    // C1's VIN pad at (9.5, 13) lies 2 mm across and 3 mm down from either VIN pad of U1. The gap
    // is sqrt(1.4^2 + 2.4^2), about 2.8 mm, against a limit of 2 mm.
    b.add("C1", {"VIN", "GND"}, 10, 13, "C_0603", "10u");
    // The +3V3 pads of L1 and C2 are at 15.5 and 18.5, a gap of 2.4 mm, so the 3 mm output
    // capacitor limit passes.
    b.add("C2", {"+3V3", "GND"}, 19, 10, "C_0805", "22u");
    b.add("C3", {"BST", "SW"}, 10, 7, "C_0402", "100n");
    // R1's FB pad at (6.5, 12) is sqrt(5.4^2 + 1.4^2), about 5.6 mm, from U1's FB pad; R2's at
    // (5.5, 14) is about 7.2 mm away. Both miss the 5 mm limit.
    b.add("R1", {"+3V3", "FB"}, 6, 12, "R_0402", "100k");
    b.add("R2", {"FB", "GND"}, 6, 14, "R_0402", "22k");
    b.add("U3", {"+3V3", "GND", "+1V8"}, 30, 10, "SOT-23", "AP2112K-1.8");
    // C2 and C6 both join +3V3 to ground. C6 is 3 mm from U3's centre and C2 is 11 mm away; the
    // reading gives C6 to U3 and leaves C2 to the switcher.
    b.add("C6", {"+3V3", "GND"}, 27, 10, "C_0402", "1u");
    // The +1V8 pads are at 31 on U3 and 35.5 on C7: 4.5 - 0.6 = 3.9 mm, over the 3 mm limit. C6 on
    // the other side has 1.9 mm and passes.
    b.add("C7", {"+1V8", "GND"}, 36, 10, "C_0402", "1u");
    b.add("U4", {"XIN", "XOUT", "GND", "+1V8", "USB_DP", "USB_DM", "QSPI_IO0", "QSPI_IO1", "QSPI_IO2", "QSPI_IO3",
                 "QSPI_CLK", "+3V3"},
          30, 25, "QFN-48", "MCU");
    // XIN is at (28.5, 20) here and (24.5, 25) on U4, giving sqrt(3.4^2 + 4.4^2), about 5.6 mm.
    // XOUT at 30.5 and 25.5 gives about 6.2 mm. Each oscillator pin has its own near-ic
    // constraint, so the one placement breaks two.
    b.add("Y1", {"XIN", "GND", "XOUT", "GND"}, 30, 20, "Crystal_SMD_3225", "12MHz");
    // C8 and C9 mirror each other about the crystal, each about 1.5 mm from its pad, so both load
    // capacitor limits of 2 mm pass.
    b.add("C8", {"XIN", "GND"}, 27, 19, "C_0402", "18p");
    b.add("C9", {"XOUT", "GND"}, 33, 19, "C_0402", "18p");
    b.add("J1", {"VBUS", "USB_DM", "USB_DP", "GND"}, 2, 30, "USB_Micro-B", "");
    // The USB_DP pads are at 2.5 on J1 and 10.5 on U2, giving the 7.4 mm in kCheck. The nearest
    // pads of the two parts, J1's GND and U2's USB_DP, would give 6.4 mm, so the figure belongs to
    // the shared signal.
    b.add("U2", {"USB_DP", "USB_DM", "GND", "VBUS"}, 12, 30, "SOT-23-6", "USBLC6-2SC6");
    // mod refers to an element of the builder's parts vector. Edits through it must come before
    // the next add, because that push_back may reallocate the vector and leave the reference
    // dangling.
    AIPcbMetrics::Part& mod = b.add("U5", {"+3V3", "GND", "TXD"}, 50, 8, "ESP32-C3-WROOM-02", "");
    // Replaces the row that add laid with pads at (46, 10), (54, 10) and (50, 12) on the board.
    // The upper two start at y = 9.7, and the antenna area in kCheck stops at 9.20, half a
    // millimetre before them.
    RolesFixture::antennaModule(mod, -8);
    // The box repeats the courtyard in board coordinates: 50 - 5 to 50 + 5 across, and 8 - 8 = 0
    // to 8 + 5 = 13 down. The two have to agree if U5 is moved.
    mod.minX = 45, mod.minY = 0, mod.maxX = 55, mod.maxY = 13;
    b.add("U6", {"QSPI_IO0", "QSPI_IO1", "QSPI_IO2", "QSPI_IO3", "QSPI_CLK", "+3V3", "GND", "CS"}, 45, 30, "SOIC-8",
          "W25Q128");
    AIPcbMetrics::Board board = b.board;
    // U5 and J1 each carry an edge constraint, and both count among the passes in kCheck: U5's box
    // starts at y = 0 and J1's centre is 2 mm from x = 0.
    board.hasOutline = true;
    board.outlineMaxX = 60;
    board.outlineMaxY = 40;
    board.traces.push_back(trace(0, "SW", {{10, 10}, {14.5, 10}}, 0.5));
    // The track's own edge reaches x = 12.6, but U1's FB pad reaches 12.8. L1's SW pad starts at
    // 14.2, so the 1.4 mm reported for feedback-apart is set by the pad, not the track.
    board.traces.push_back(trace(0, "FB", {{6.5, 12}, {12.5, 12}, {12.5, 10}}, 0.2));
    // The diagonal is about 7.1 mm, under the 10 mm limit. XOUT gets no trace on purpose of
    // coverage: its length and via constraints must come out as not measurable, not as passes.
    board.traces.push_back(trace(0, "XIN", {{29.5, 20}, {24.5, 25}}, 0.2));
    board.traces.push_back(trace(0, "USB_DP", {{3, 30}, {12, 30}, {27, 25}}, 0.3));
    // USB_DP measures 9 + 15.81 = 24.81 mm and USB_DM 2 + 25.71 = 27.71 mm. The difference of 2.90
    // mm is just over the 2.50 mm skew limit.
    board.traces.push_back(trace(0, "USB_DM", {{2, 30}, {2, 32}, {27, 26}}, 0.3));
    // Runs from U5's TXD pad at y = 12 up to y = 4, through the antenna area that ends at 9.2. It
    // is the one track on layer 1, so finding it shows that the check looks beyond layer 0.
    board.traces.push_back(trace(1, "TXD", {{50, 12}, {50, 4}}, 0.2));
    // The data lines grow with i, from 12.54 mm for QSPI_IO0 to 15.34 mm for QSPI_IO3. On their
    // own they would stay within the 5 mm match limit.
    for (int i = 0; i < 4; ++i)
        board.traces.push_back(trace(0, "QSPI_IO" + std::to_string(i), {{30, 25}, {41.5 + i, 30}}, 0.2));
    // The clock is 22.56 mm long, 10.02 mm more than QSPI_IO0, which is what breaks the bus match.
    board.traces.push_back(trace(0, "QSPI_CLK", {{30, 25}, {52, 30}}, 0.2));
    // A single via on SW fails switch-no-via, while the 4.5 mm of SW track still passes the 10 mm
    // length limit.
    board.vias.push_back(RulesFixture::via(13, 10, "SW", 0.6, 0.3));
    return board;
}

// Compared as one whole text, so the order of blocks, constraints and questions counts as much as
// the wording. The constraint that ties two blocks together, crystal:Y1:from:L1, stands after
// those that belong to a single block.
const char* kReading = R"golden(CIRCUIT READING: 7 block(s), 27 constraint(s), 4 open question(s)
  [power] switcher:U1 (switching_regulator) — L1 joins U1's switch pin (SW) to +3V3; parts U1 L1 C3 C1 C2 R1 R2
  [power] ldo:U3 (linear_regulator) — U3 (AP2112K-1.8) between +3V3 and +1V8; parts U3 C6 C7
  [clock] crystal:Y1 (crystal) — Y1 drives U4's oscillator pins; parts Y1 U4 C8 C9
  [rf] rf:U5 (rf) — U5 is a radio module with its antenna on it; parts U5
  [io] io:J1 (cable_entry) — J1 (USB_Micro-B) is plugged from outside the board; parts J1
  [highspeed] pair:USB_D (usb) — USB_DP and USB_DM are the two halves of one differential signal; parts J1 U2
  [highspeed] bus:QSPI (bus) — 5 nets of one Quad-SPI interface (QSPI)
CONSTRAINTS (L2 = Brevant does not ship a layout that breaks it; L1 = it should hold)
  L2 switcher:U1:input-loop: input capacitor C1 within 2 mm of U1's VIN pin, pad to pad, its ground return short — the input capacitor closes the loop the switching edges run in; every millimetre of it is inductance that rings at each edge and radiates
  L2 switcher:U1:switch-node: inductor L1 within 3 mm of U1's switch pin, pad to pad — the switch node swings the full input voltage at every edge: its copper is an antenna, so it must be as small as the parts allow
  L1 switcher:U1:switch-no-via: SW stays on one layer: no vias — a via on the switch node adds inductance and spreads the noisiest copper on the board to another layer
  L1 switcher:U1:switch-short: SW copper no longer than 10 mm in all — the switch node's area, not its width, decides how much it radiates
  L1 switcher:U1:output-cap: output capacitor C2 within 3 mm of L1 — the ripple current returns through it; far away, the output ripple and the ground bounce grow
  L1 switcher:U1:feedback-apart: feedback divider at least 3 mm from L1 — the feedback node is high impedance; the inductor's field and the switch node couple straight into it and the output wanders
  L1 switcher:U1:feedback-near:R1: feedback resistor R1 within 5 mm of U1 — a long feedback trace picks up noise; the divider belongs at the pin, and the long run is the output rail's
  L1 switcher:U1:feedback-near:R2: feedback resistor R2 within 5 mm of U1 — a long feedback trace picks up noise; the divider belongs at the pin, and the long run is the output rail's
  L1 ldo:U3:cap:+3V3: C6 within 3 mm of U3's +3V3 pin — an LDO's stability depends on the capacitor at its pins, not at the end of a trace
  L1 ldo:U3:cap:+1V8: C7 within 3 mm of U3's +1V8 pin — an LDO's stability depends on the capacitor at its pins, not at the end of a trace
  L1 crystal:Y1:load:C8: load capacitor C8 within 2 mm of Y1 — the load capacitance is part of the resonator; trace between them adds stray capacitance and pulls the frequency
  L2 crystal:Y1:short:XIN: XIN no longer than 10 mm — an oscillator trace is a high-impedance node; a long one picks up noise, loads the crystal and may stop it
  L1 crystal:Y1:no-via:XIN: XIN on one layer, no vias — a via adds capacitance and a layer change breaks its guard ground
  L1 crystal:Y1:load:C9: load capacitor C9 within 2 mm of Y1 — the load capacitance is part of the resonator; trace between them adds stray capacitance and pulls the frequency
  L2 crystal:Y1:short:XOUT: XOUT no longer than 10 mm — an oscillator trace is a high-impedance node; a long one picks up noise, loads the crystal and may stop it
  L1 crystal:Y1:no-via:XOUT: XOUT on one layer, no vias — a via adds capacitance and a layer change breaks its guard ground
  L2 crystal:Y1:near-ic: Y1 within 5 mm of U4's oscillator pin on XIN, pad to pad — the crystal and its pins form one resonant circuit; distance is stray capacitance and noise pickup
  L2 crystal:Y1:near-ic:2: Y1 within 5 mm of U4's oscillator pin on XOUT, pad to pad — the crystal and its pins form one resonant circuit; distance is stray capacitance and noise pickup
  L2 rf:U5:edge: U5's antenna end at the board edge — copper or parts under or around a printed antenna detune it; the module's datasheet keep-out applies on every layer
  L2 rf:U5:antenna-clear: U5's antenna area clear of copper and parts, on every layer — a printed antenna is tuned for air and FR-4 beneath it; copper there — a pour, a track, a via, another part — detunes it and the range can halve
  L2 io:J1:edge: J1 at the board edge, its mating face out — a cable or a card has to reach it: inside the outline it cannot be plugged, and no enclosure can put an opening in front of it
  L1 pair:USB_D:skew: the two halves within 2.50 mm of each other's length — a length difference turns the differential signal partly common-mode: it radiates and the receiver's margin shrinks
  L1 pair:USB_D:vias:USB_DP: USB_DP: no vias unless both halves change layer together — an unpaired via is an impedance step in one half only
  L1 pair:USB_D:vias:USB_DM: USB_DM: no vias unless both halves change layer together — an unpaired via is an impedance step in one half only
  L1 pair:USB_D:esd: U2 within 5 mm of J1 — ESD protection works only between the connector and everything else, before the surge has a long trace to couple from
  L1 bus:QSPI:match: the Quad-SPI signals within 5.0 mm of each other's length — the controller samples them on one clock edge; the spread eats the setup and hold margin
  L1 crystal:Y1:from:L1: Y1 at least 10 mm from L1 (a rule of thumb) — the inductor's field and switch-node edges couple into the oscillator's high-impedance pins: they pull the frequency or stop it
QUESTIONS (nothing below is assumed)
  ? What current does +3V3 carry at full load (and its input, VIN)? — it sizes the rail's copper width (IPC-2221B 6.2 — record the answer with set_layout_rules set_requirement current_a), how many vias each layer change needs, and whether L1 and U1 need a thermal pour; nothing is guessed
  ? What current does U3 supply? It drops +3V3 to +1V8. — (Vin - Vout) x I is the heat U3 must shed; above a few hundred mW it needs copper under it, and that is decided by the answer
  ? Does U5's datasheet keep-out (no copper, no parts, all layers) exist on the board as a keepout? — without it the planes pour under the printed antenna and the range drops by half or more
  ? Should USB_DP/USB_DM be routed as a controlled-impedance pair (90 ohm differential)? Then the stack-up is needed. — the pair's width and gap are computed from the stack-up (IPC-2141A: set_stackup, then set_requirement diff_impedance_ohm with pair); without it they are routed as a tight pair, length-matched, and the impedance is not claimed
)golden";
// These distances run from centre to centre. For U3 and C7, 6.00 - 0.90 leaves 5.10 mm allowed,
// which equals the 3 mm limit plus the half-lengths 1.3 and 0.8 of the two pad rows. For J1 and U2
// it is 5 + 1.8 + 1.8 = 8.6 mm, so 10 mm is 1.40 too far.
const char* kBreaches = R"golden(2 constraint(s) broken, worst first:
  "rule:pair:USB_D:esd": U2 and J1 are 10.00 mm apart, 1.40 mm too far (U2 within 5 mm of J1 — ESD protection works only between the connector and everything else, before the surge has a long trace to couple from)
  "rule:ldo:U3:cap:+1V8": U3 and C7 are 6.00 mm apart, 0.90 mm too far (C7 within 3 mm of U3's +1V8 pin — an LDO's stability depends on the capacitor at its pins, not at the end of a trace)
)golden";
// The four counts add up to the reading's 27 constraints: 12 + 5 + 8 + 2. Passes are only counted;
// shortfalls are listed in the reading's order whatever their level, and the unrouted ones follow
// at the end.
const char* kCheck = R"golden(DOMAIN CHECK: 12 pass, 5 below the level-2 standard, 8 below level 1, 2 not measurable yet
  (Brevant's own standard for the layouts it makes — distances from datasheet practice. A board a person laid out and built may have reasons to differ; on it, these are things to look at, not defects.)
  L2 below standard switcher:U1:input-loop: C1 is 2.8 mm from U1 (limit 2.0) — the input capacitor closes the loop the switching edges run in; every millimetre of it is inductance that rings at each edge and radiates
  L2 below standard switcher:U1:switch-node: L1 is 4.4 mm from U1 (limit 3.0) — the switch node swings the full input voltage at every edge: its copper is an antenna, so it must be as small as the parts allow
  L1 below standard switcher:U1:switch-no-via: SW has 1 via(s) — a via on the switch node adds inductance and spreads the noisiest copper on the board to another layer
  L1 below standard switcher:U1:feedback-apart: FB comes within 1.4 mm of L1 (needs 3.0) — the feedback node is high impedance; the inductor's field and the switch node couple straight into it and the output wanders
  L1 below standard switcher:U1:feedback-near:R1: R1 is 5.6 mm from U1 (limit 5.0) — a long feedback trace picks up noise; the divider belongs at the pin, and the long run is the output rail's
  L1 below standard switcher:U1:feedback-near:R2: R2 is 7.2 mm from U1 (limit 5.0) — a long feedback trace picks up noise; the divider belongs at the pin, and the long run is the output rail's
  L1 below standard ldo:U3:cap:+1V8: C7 is 3.9 mm from U3 (limit 3.0) — an LDO's stability depends on the capacitor at its pins, not at the end of a trace
  L2 below standard crystal:Y1:near-ic: Y1 is 5.6 mm from U4 (limit 5.0) — the crystal and its pins form one resonant circuit; distance is stray capacitance and noise pickup
  L2 below standard crystal:Y1:near-ic:2: Y1 is 6.2 mm from U4 (limit 5.0) — the crystal and its pins form one resonant circuit; distance is stray capacitance and noise pickup
  L2 below standard rf:U5:antenna-clear: U5's antenna area (45.00, 0.00) (55.00, 0.00) (55.00, 9.20) (45.00, 9.20) has 1 intrusion(s): a TXD track on layer 1 — make that rectangle a keepout (no copper, no parts, all layers: edit_board_shape add_keepout) and lay the board again — a printed antenna is tuned for air and FR-4 beneath it; copper there — a pour, a track, a via, another part — detunes it and the range can halve
  L1 below standard pair:USB_D:skew: USB_DM is 2.90 mm longer than USB_DP (limit 2.50) — a length difference turns the differential signal partly common-mode: it radiates and the receiver's margin shrinks
  L1 below standard pair:USB_D:esd: U2 is 7.4 mm from J1 (limit 5.0) — ESD protection works only between the connector and everything else, before the surge has a long trace to couple from
  L1 below standard bus:QSPI:match: QSPI_CLK is 10.02 mm longer than QSPI_IO0 (limit 5.00) — the controller samples them on one clock edge; the spread eats the setup and hold margin
  ... crystal:Y1:short:XOUT: XOUT is not routed yet
  ... crystal:Y1:no-via:XOUT: XOUT is not routed yet
)golden";

TEST(RolesFlow, ReadingToIntentAndBreaches) {
    const AIPcbMetrics::Board board = fixtureBoard();
    const Analysis reading = analyse(board);
    EXPECT_EQ(describe(reading), kReading);

    AIPcbIntent::Intent intent;
    // Collects the message of each refused edit. It is put in front of the breach text below, so a
    // single refusal is enough to make the comparison fail and show why.
    std::string refused;
    for (const AIPcbIntent::Edit& e : toIntent(reading, board)) {
        // Each edit is applied alone, into a fresh result, so that one refusal does not take the
        // others down with it.
        AIPcbIntent::Intent next;
        const std::string problem = AIPcbIntent::apply(intent, {e}, next, true);
        // The result replaces the intent only when no problem came back; after a refusal the next
        // edit builds on the last accepted state.
        if (problem.empty()) intent = next;
        else refused += problem + "\n";
    }
    EXPECT_EQ(refused + AIPcbIntent::describeBreaches(AIPcbIntent::breaches(intent, board)), kBreaches);
}

// The same board gives 13 shortfalls here and 2 breaches above, because this path measures the
// pads and also reads tracks and vias. U1 and L1 are 5 mm apart between centres, which raises no
// breach, yet their SW pads miss the 3 mm limit.
TEST(RolesFlow, ReadingVerified) {
    const AIPcbMetrics::Board board = fixtureBoard();
    const Analysis reading = analyse(board);
    EXPECT_EQ(describe(verify(reading, board), reading), kCheck);
}

} // namespace
