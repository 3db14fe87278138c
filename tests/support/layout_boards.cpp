/*
 * Builds two populated boards with their definitions and routing rules. Each builder fills the
 * nets and parts first, joins them with addRatsnest once the last pad has its net, and then writes
 * the rules, which refer to nets by name. The small board is written out whole, while the large
 * one starts from a generated placer board, takes over some of its controller pads and adds
 * circuits on the nets those pads now carry. Most added parts go through a Pile, which lines them
 * up below the outline; the wire pads skip it because their positions are pinned.
 */
#include "support/layout_boards.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/builders.h"
#include "support/channel_boards.h"
#include "support/placer_boards.h"

namespace BvTest {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Parts laid side by side in a row below the board, from the left.
struct Pile {
    // Held by reference, so parts land straight in the caller's board, which must outlive the
    // pile.
    Board& board;
    // The top edge of the row: each part's minY is brought to it, whatever the part's height.
    double y;
    double x = 0;

    // Shifts the origin and the box by the same amount, so the part keeps its shape, then moves x
    // past it with a 1 mm gap. The first QFN has a box from -4.2 to 4.2, so dx is 4.2, the box
    // becomes 0 to 8.4 and the next part starts at 9.4.
    void add(Part p) {
        const double dx = x - p.minX, dy = y - p.minY;
        p.x += dx;
        p.minX += dx;
        p.maxX += dx;
        p.y += dy;
        p.minY += dy;
        p.maxY += dy;
        x += p.maxX - p.minX + 1;
        board.parts.push_back(std::move(p));
    }
};

// A part whose pads sit in a row along x, 1 mm apart.
Part row(const std::string& ref, const std::vector<std::string>& nets, const std::string& footprint,
         const std::string& value, double padW = 0.6, double padH = 0.7, double pitch = 1.0) {
    // Centres the row on the origin: two pads at pitch 1 sit at -0.5 and 0.5, and the box, 0.3 mm
    // beyond the copper, runs from -1.1 to 1.1. There must be at least one net, since the size is
    // unsigned and one is taken from it.
    const double first = -0.5 * pitch * static_cast<double>(nets.size() - 1);
    Part p = part(ref, 0, 0, first - padW / 2 - 0.3, -padH / 2 - 0.3, -first + padW / 2 + 0.3, padH / 2 + 0.3);
    p.footprint = footprint;
    p.value = value;
    for (std::size_t i = 0; i < nets.size(); ++i)
        p.pads.push_back(pad(std::to_string(i + 1), nets[i], first + pitch * static_cast<double>(i), 0, padW, padH));
    return p;
}

// A 7 x 7 mm QFN-48 (0.5 mm pitch, counter-clockwise from the top of the left side) with a
// ground exposed pad.
Part qfn48(const std::string& ref, const std::vector<std::string>& nets) {
    // Reads nets[0] to nets[47] for pads 1 to 48, so the list needs 48 entries, with an empty
    // string for an unconnected pin.
    Part p = part(ref, 0, 0, -4.2, -4.2, 4.2, 4.2);
    p.footprint = "QFN-48-1EP_7x7mm_P0.5mm";
    p.value = "MCU";
    for (int k = 0; k < 48; ++k) {
        const int side = k / 12;
        const double along = -2.75 + 0.5 * (k % 12);
        // One coordinate is fixed per side and the other runs along it; the sign of `along` turns
        // on the right and top sides to keep the numbering going round. For k = 13, side is 1 and
        // along is -2.25, so pad 14 lies at (-2.25, 3.4) on the bottom.
        const double xs[4] = {-3.4, along, 3.4, -along}, ys[4] = {along, 3.4, -along, -3.4};
        const bool across = side % 2 == 0;
        p.pads.push_back(pad(std::to_string(k + 1), nets[static_cast<std::size_t>(k)], xs[side], ys[side],
                             across ? 0.8 : 0.25, across ? 0.25 : 0.8));
    }
    p.pads.push_back(pad("49", "GND", 0, 0, 5.2, 5.2));
    return p;
}

// Appends without looking for the name, so a caller adds a net once.
void addNet(Board& b, const std::string& name, const std::string& kind) {
    Board::Net n;
    n.name = name;
    n.kind = kind;
    b.nets.push_back(n);
}

// Keeps the pad's part and position but moves it onto `net`.
void renamePad(Board& b, const std::string& ref, const std::string& padName, const std::string& net) {
    // A reference or pad name that matches nothing leaves the board as it was, without an error.
    for (Part& p : b.parts)
        if (p.ref == ref)
            for (auto& q : p.pads)
                if (q.name == padName) q.net = net;
}

// The first `count` pads of `ref` on signal nets (not GND, VCC or empty).
std::vector<std::string> signalPads(const Board& b, const std::string& ref, std::size_t count) {
    // Names come in pad order, and there may be fewer than `count`. The supply skipped is VCC, the
    // large board's name for it; +3V3 would count as a signal here.
    std::vector<std::string> out;
    for (const Part& p : b.parts)
        if (p.ref == ref)
            for (const auto& q : p.pads)
                if (out.size() < count && !q.net.empty() && q.net != "GND" && q.net != "VCC") out.push_back(q.name);
    return out;
}

} // namespace

// Every named signal on U1 has its other end on a part below, so a pin given a new name needs a
// partner too. The parts add up to the 40 that the header promises.
LayoutBoard layoutBoardS() {
    LayoutBoard out;
    Board& b = out.board;
    const double w = 50, h = 40;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    b.copperLayers = 2;
    out.definition.hasOutline = true;
    // The same rectangle as the board's outline fields above; w and h feed both, which keeps them
    // in step.
    out.definition.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    addNet(b, "GND", "ground");
    addNet(b, "+3V3", "supply");
    addNet(b, "VBUS", "supply");

    Pile pile{b, h + 20};
    const std::string v = "+3V3";
    // The entry at index k is the net of pad k + 1, twelve to a side, so adding or dropping one
    // shifts all the pins after it.
    std::vector<std::string> pins = {
        v, "XI", "XO", "NRST", "SIG1", "SIG2", "SIG3", "SIG4", "GND", v, "SIG5", "SIG6",          // left
        "SIG7", "SIG8", "", "", "GND", v, "USB_DM", "USB_DP", "", "", "SIG9", "SIG10",            // bottom
        "SIG11", "SIG12", "", "", "GND", v, "SIG13", "SIG14", "SIG15", "SIG16", "", "BOOT0",      // right
        "", "", "", "", "GND", v, "", "", "", "", "", ""};                                     // top
    pile.add(qfn48("U1", pins));
    Part crystal = part("Y1", 0, 0, -2.0, -1.6, 2.0, 1.6);
    crystal.footprint = "Crystal_SMD_3225-4Pin_3.2x2.5mm";
    crystal.value = "12MHz";
    // XI and XO are on diagonal pads 1 and 3, with the other two grounded.
    const char* xnets[4] = {"XI", "GND", "XO", "GND"};
    const double xx[4] = {-1.1, 1.1, 1.1, -1.1}, xy[4] = {0.8, 0.8, -0.8, -0.8};
    for (int k = 0; k < 4; ++k) crystal.pads.push_back(pad(std::to_string(k + 1), xnets[k], xx[k], xy[k], 1.4, 1.2));
    pile.add(crystal);
    pile.add(row("C1", {"XI", "GND"}, "C_0402", "18p"));
    pile.add(row("C2", {"XO", "GND"}, "C_0402", "18p"));
    Part usb = row("J1", {"VBUS", "USB_DM", "USB_DP", "", "GND"}, "USB_Micro-B", "", 0.4, 1.35, 0.65);
    pile.add(usb);
    pile.add(row("U2", {"USB_DP", "GND", "USB_DM", "VBUS"}, "SOT-23-6", "USBLC6-2SC6", 0.6, 1.0, 0.95));
    pile.add(row("U3", {"VBUS", "GND", v}, "SOT-23", "AP2112K-3.3", 0.6, 1.0, 0.95));
    pile.add(row("C3", {"VBUS", "GND"}, "C_0603", "1u"));
    pile.add(row("C4", {v, "GND"}, "C_0603", "1u"));
    for (int k = 5; k <= 10; ++k) pile.add(row("C" + std::to_string(k), {v, "GND"}, "C_0402", "100n"));
    pile.add(row("J2", {"GND", v, "SIG13", "SIG14", "SIG15", "SIG16"}, "PinHeader_1x06_P2.54mm", "", 1.7, 1.7, 2.54));
    // Each of SIG1 to SIG8 runs through its resistor to an LED to ground: R1 joins SIG1 to LED1,
    // and D1 joins LED1 to GND.
    for (int k = 1; k <= 8; ++k) {
        const std::string n = std::to_string(k);
        pile.add(row("R" + n, {"SIG" + n, "LED" + n}, "R_0402", "1k"));
        pile.add(row("D" + n, {"LED" + n, "GND"}, "LED_0603", "green"));
    }
    // SIG9 to SIG12 are pulled up to the supply, and R9 to R12 follow on from the loop above.
    for (int k = 9; k <= 12; ++k) pile.add(row("R" + std::to_string(k), {"SIG" + std::to_string(k), v}, "R_0402", "10k"));
    pile.add(row("SW1", {"NRST", "GND"}, "SW_SPST_TL3342", "reset", 1.0, 1.0, 4.0));
    pile.add(row("R13", {"NRST", v}, "R_0402", "10k"));
    pile.add(row("C11", {"NRST", "GND"}, "C_0402", "100n"));
    pile.add(row("R14", {"BOOT0", "GND"}, "R_0402", "10k"));
    addRatsnest(b);

    AIPcbRules::Rules& r = out.rules;
    // The first class is left at its defaults; the assignments below refer to the second by its
    // name.
    r.classes = {AIPcbRules::NetClass{}, AIPcbRules::NetClass{"HighSpeed", 0.2, 0.15, 0.6, 0.3}};
    r.assignments = {{"USB_DP", "HighSpeed"}, {"USB_DM", "HighSpeed"}};
    r.layers = {{0, 0, {}, "", 0, ""}, {31, 0, {}, "GND", 0, ""}};
    return out;
}

// Works on a moved-out placer board, so the base is not read again afterwards; the height comes
// from the spec instead.
LayoutBoard layoutBoardM() {
    LayoutBoard out;
    PlacerBoardSpec spec = placerB2();
    spec.chipPins = 64;
    spec.decaps = 40;
    spec.connectors = 6;
    spec.passives = 150;
    spec.seed = 7;
    PlacerBoard base = placerBoard(spec);
    Board& b = out.board;
    b = std::move(base.board);
    out.definition = std::move(base.definition);
    out.intent = std::move(base.intent);
    addNet(b, "VM", "supply");
    const double h = spec.height;

    // Controller pins moved onto the pairs, the bridge inputs and the channels' outputs.
    const std::vector<std::string> u1 = signalPads(b, "U1", 2), u2 = signalPads(b, "U2", 2);
    // The pads are picked as names before any is renamed, and are indexed directly below: U3 must
    // have three signal pads and U4 four.
    const std::vector<std::string> u3 = signalPads(b, "U3", 3), u4 = signalPads(b, "U4", 4);
    renamePad(b, "U1", u1[0], "USB_DP");
    renamePad(b, "U1", u1[1], "USB_DM");
    renamePad(b, "U2", u2[0], "LVDS_P");
    renamePad(b, "U2", u2[1], "LVDS_N");

    Pile pile{b, h + 40};
    pile.add(row("J20", {"VCC", "USB_DM", "USB_DP", "GND"}, "USB_Micro-B", "", 0.4, 1.35, 0.65));
    pile.add(row("J21", {"LVDS_P", "LVDS_N", "GND"}, "PinHeader_1x03_P2.54mm", "", 1.7, 1.7, 2.54));

    const char* phases[3] = {"A", "B", "C"};
    for (int k = 0; k < 3; ++k) {
        // The phase name is the stem of its nets, so k = 0 gives PHA, PHA_IN, PHA_GH and so on.
        // The rules below spell out PHA, PHB and PHC and must match.
        const std::string ph = std::string("PH") + phases[k], n = std::to_string(k + 1);
        renamePad(b, "U3", u3[static_cast<std::size_t>(k)], ph + "_IN");
        // The odd-numbered switch joins VM to the phase and the even one joins the phase to GND:
        // Q1 and Q2 for phase A, Q5 and Q6 for phase C.
        pile.add(powerSwitch("Q" + std::to_string(2 * k + 1), ph + "_GH", "VM", ph, 0, 0));
        pile.add(powerSwitch("Q" + std::to_string(2 * k + 2), ph + "_GL", ph, "GND", 0, 0));
        pile.add(soic8("U" + std::to_string(10 + k),
                       {ph + "_IN", "VCC", "GND", ph + "_GLD", ph, ph + "_GHD", ph + "_BST", "VCC"}, "gate driver"));
        // Two resistors per phase take steps of two, so R300 to R305 do not collide; the
        // capacitors use C300 to C302 and C310 to C312.
        pile.add(twoPad("R" + std::to_string(300 + 2 * k), ph + "_GHD", ph + "_GH", 0, 0, "10R"));
        pile.add(twoPad("R" + std::to_string(301 + 2 * k), ph + "_GLD", ph + "_GL", 0, 0, "10R"));
        pile.add(twoPad("C" + std::to_string(300 + k), ph + "_BST", ph, 0, 0, "100n"));
        pile.add(twoPad("C" + std::to_string(310 + k), "VM", "GND", 0, 0, "10u"));
        // The phase wire pad, pinned on the top edge.
        const double px = 30.0 + 20.0 * k, py = 3.0;
        Part lead = part("PAD" + n, px, py, -1.5, -2.0, 1.5, 2.0);
        lead.footprint = "SolderWirePad_1x01";
        lead.pads.push_back(pad("1", ph, 0, 0, 3.0, 4.0));
        // Added directly, since Pile::add would move it off the position that the fixed part below
        // records.
        b.parts.push_back(lead);
        AIBoardDefinition::FixedPart pin;
        pin.ref = lead.ref;
        pin.at = {px, py};
        pin.why = "phase wire pad by the motor lead";
        out.definition.fixedParts.push_back(pin);
    }
    // A channel runs from its SENSE pin on J22 through 1k to IN, through the op amp to OUT, and
    // through 100R to ADC on U4; the 10k and 1k resistors divide OUT down to FB.
    for (int k = 1; k <= 4; ++k) {
        const std::string ch = "CH" + std::to_string(k) + "_", n = std::to_string(k);
        renamePad(b, "U4", u4[static_cast<std::size_t>(k - 1)], ch + "ADC");
        pile.add(soic8("U" + std::to_string(20 + k), {ch + "OUT", ch + "FB", ch + "IN", "GND", "", "", "", "VCC"}, "op amp"));
        // Four resistors per channel take steps of four: channel 1 has R404 to R407 and channel 4
        // has R416 to R419.
        pile.add(twoPad("R" + std::to_string(400 + 4 * k), ch + "SENSE", ch + "IN", 0, 0, "1k"));
        pile.add(twoPad("R" + std::to_string(401 + 4 * k), ch + "FB", ch + "OUT", 0, 0, "10k"));
        pile.add(twoPad("R" + std::to_string(402 + 4 * k), ch + "FB", "GND", 0, 0, "1k"));
        pile.add(twoPad("R" + std::to_string(403 + 4 * k), ch + "OUT", ch + "ADC", 0, 0, "100R"));
        pile.add(twoPad("C" + std::to_string(400 + k), ch + "IN", "GND", 0, 0, "1n"));
    }
    pile.add(row("J22", {"CH1_SENSE", "CH2_SENSE", "CH3_SENSE", "CH4_SENSE", "GND"}, "PinHeader_1x05_P2.54mm", "",
                 1.7, 1.7, 2.54));
    // The bus enters by two wire pads pinned on the bottom edge.
    for (const auto& [ref, net, x] : {std::tuple{"PAD4", "VM", 40.0}, std::tuple{"PAD5", "GND", 60.0}}) {
        Part lead = part(ref, x, h - 3.0, -1.5, -2.0, 1.5, 2.0);
        lead.footprint = "SolderWirePad_1x01";
        lead.pads.push_back(pad("1", net, 0, 0, 3.0, 4.0));
        b.parts.push_back(lead);
        AIBoardDefinition::FixedPart pin;
        pin.ref = ref;
        pin.at = {x, h - 3.0};
        pin.why = "bus wire pad";
        out.definition.fixedParts.push_back(pin);
    }
    addRatsnest(b);

    AIPcbRules::Rules& r = out.rules;
    r.classes = {AIPcbRules::NetClass{}, AIPcbRules::NetClass{"HighSpeed", 0.2, 0.15, 0.6, 0.3},
                 AIPcbRules::NetClass{"Power", 2.0, 0.3, 0.8, 0.4}};
    for (const char* n : {"USB_DP", "USB_DM", "LVDS_P", "LVDS_N"}) r.assignments[n] = "HighSpeed";
    // The bus and the phases get both the Power class and a 20 A requirement, each keyed by the
    // net's name.
    for (const char* n : {"VM", "PHA", "PHB", "PHC"}) {
        r.assignments[n] = "Power";
        AIPcbRules::Requirement q;
        q.net = n;
        q.currentA = 20;
        r.requirements[n] = q;
    }
    // One entry per copper layer, with GND named for inner layer 1 and VCC for inner layer 2.
    r.layers = {{0, 0, {}, "", 0, ""}, {1, 1, {"GND"}, "GND", 0, ""}, {2, 1, {"VCC"}, "VCC", 0, ""}, {31, 0, {}, "GND", 0, ""}};
    return out;
}

} // namespace BvTest
