/*
 * Builds boards in memory for the placing tests, with helpers that find demo files and sort nets
 * by name. placerBoard makes the chips first, since they create the signal names that connectors
 * and then passives draw; holes, keepout and intent go into the definition and intent, not the
 * board. keyboardBoard lays a fixed switch matrix, piled up or at given places. Both list only GND
 * and VCC as nets; describeNetsByName adds the others.
 */
#include "support/placer_boards.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "board/geom_basic.h"
#include "board/net_utils.h"
#include "support/builders.h"
#include "support/rng.h"

namespace BvTest {

namespace {

// A rounded ring holds four times perCorner points, so 150 gives 37 a corner and 148 in all, and 5
// gives 2 and 8. Two a corner are the least, as the angle step divides by perCorner - 1.
AIBoardDefinition::Ring outlineOf(double w, double h, int points) {
    if (points <= 4) return {{0, 0}, {w, 0}, {w, h}, {0, h}};
    // Four rounded corners of radius 5 mm, the arc points shared out over them.
    const int perCorner = std::max(points / 4, 2);
    const double r = std::min(5.0, std::min(w, h) / 4);
    const double cx[4] = {w - r, w - r, r, r}, cy[4] = {r, h - r, h - r, r};
    // The arcs run in the same sense as the square ring and include both their ends; the straight
    // sides are the joins between one arc and the next.
    const double start[4] = {-90, 0, 90, 180};
    AIBoardDefinition::Ring ring;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < perCorner; ++k) {
            const double a = AIGeom::radians(start[c] + 90.0 * k / (perCorner - 1));
            ring.push_back({cx[c] + r * std::cos(a), cy[c] + r * std::sin(a)});
        }
    return ring;
}

// GND as ground and VCC as supply in the board's net list.
void addRails(AIPcbMetrics::Board& b) {
    for (const char* n : {"GND", "VCC"}) {
        AIPcbMetrics::Board::Net net;
        net.name = n;
        net.kind = n[0] == 'G' ? "ground" : "supply";
        b.nets.push_back(net);
    }
}

} // namespace

// The seed decides only how many pins each connector has; through the shared signal counter that
// also shifts which nets the passives get. Without connectors, boards of different seeds are the
// same.
PlacerBoard placerBoard(const PlacerBoardSpec& s) {
    PlacerBoard out;
    AIPcbMetrics::Board& b = out.board;
    Rng rng(s.seed);
    b.hasOutline = true;
    b.outlineMaxX = s.width;
    b.outlineMaxY = s.height;
    b.copperLayers = s.layers;
    out.definition.hasOutline = true;
    out.definition.outline = outlineOf(s.width, s.height, s.outlinePoints);
    double pileX = 0;
    const double pileY = s.height + 20;
    // Puts the left edge of the part's box at pileX and its lowest y 20 mm past the outline, and
    // leaves 1 mm to the next part. Pad positions are offsets from the origin, so they stay as
    // they are.
    const auto pile = [&](AIPcbMetrics::Part& p) {
        const double w = p.maxX - p.minX;
        const double dx = pileX - p.minX;
        p.x += dx;
        p.minX += dx;
        p.maxX += dx;
        const double dy = pileY - p.minY;
        p.y += dy;
        p.minY += dy;
        p.maxY += dy;
        pileX += w + 1;
        b.parts.push_back(p);
    };
    std::vector<std::string> signals;
    for (int c = 0; c < s.chips; ++c) {
        const int side = std::max(s.chipPins / 4, 1);
        const double pitch = 0.5;
        const double half = side * pitch / 2 + 1.0;
        AIPcbMetrics::Part chip = part("U" + std::to_string(c + 1), 0, 0, -half - 0.8, -half - 0.8, half + 0.8, half + 0.8);
        chip.footprint = "QFP-" + std::to_string(s.chipPins);
        for (int k = 0; k < 4 * side; ++k) {
            const int edge = k / side, at = k % side;
            const double along = -side * pitch / 2 + (at + 0.5) * pitch;
            double dx = 0, dy = 0, w = 0.3, h = 1.2;
            // Pins count round the body without a jump: the last two edges negate `along`, so each
            // edge starts near the corner where the one before ended. The swap on edges 0 and 2
            // points the long side of the pad outwards.
            switch (edge) {
            case 0: dx = -half; dy = along; std::swap(w, h); break;
            case 1: dx = along; dy = half; break;
            case 2: dx = half; dy = -along; std::swap(w, h); break;
            default: dx = -along; dy = -half; break;
            }
            std::string net;
            // Of every eight pins one is ground, one supply and six signals, so 32 pins give 4, 4
            // and 24. A signal name holds chip and pin, so it is on a single pad until a connector
            // or passive draws it.
            if (k % 8 == 3) net = "GND";
            else if (k % 8 == 7) net = "VCC";
            else {
                net = "S" + std::to_string(c + 1) + "_" + std::to_string(k);
                signals.push_back(net);
            }
            chip.pads.push_back(pad(std::to_string(k + 1), net, dx, dy, w, h));
        }
        pile(chip);
    }
    for (int k = 0; k < s.decaps; ++k) {
        AIPcbMetrics::Part cap = part("C" + std::to_string(k + 1), 0, 0, -0.9, -0.5, 0.9, 0.5);
        cap.footprint = "C_0603";
        cap.value = "100n";
        cap.pads.push_back(pad("1", "VCC", -0.45, 0, 0.5, 0.6));
        cap.pads.push_back(pad("2", "GND", 0.45, 0, 0.5, 0.6));
        pile(cap);
    }
    size_t next = 0;
    // Deals the signals out in turn, with one counter for connectors and passives. B1 has 48
    // signals; its connectors draw 9 to 21 and its passives 53, so the list wraps and some nets
    // get a second outside pad. With no chips each call makes a new name.
    const auto signal = [&]() -> std::string {
        if (signals.empty()) return "N" + std::to_string(next++);
        return signals[next++ % signals.size()];
    };
    for (int k = 0; k < s.connectors; ++k) {
        const int pins = 4 + 2 * rng.below(3);
        const double len = pins * 1.27 / 2 + 1;
        AIPcbMetrics::Part j = part("J" + std::to_string(k + 1), 0, 0, -len, -2.5, len, 3.5);
        j.footprint = "Connector_Header";
        for (int p = 0; p < pins; ++p) {
            AIPcbMetrics::Pad pd = pad(std::to_string(p + 1), p == 0 ? "GND" : signal(), -len + 1 + p * 1.27, 2.5, 0.8, 1.6);
            j.pads.push_back(pd);
        }
        pile(j);
    }
    for (int k = 0; k < s.passives; ++k) {
        AIPcbMetrics::Part r = part("R" + std::to_string(k + 1), 0, 0, -1.0, -0.6, 1.0, 0.6);
        r.footprint = "R_0603";
        r.pads.push_back(pad("1", signal(), -0.5, 0, 0.6, 0.7));
        r.pads.push_back(pad("2", k % 3 == 0 ? "VCC" : signal(), 0.5, 0, 0.6, 0.7));
        pile(r);
    }
    const double hx[4] = {4, s.width - 4, s.width - 4, 4}, hy[4] = {4, 4, s.height - 4, s.height - 4};
    for (int k = 0; k < std::min(s.holes, 4); ++k) {
        AIBoardDefinition::MountHole h;
        h.id = "H" + std::to_string(k + 1);
        h.at = {hx[k], hy[k]};
        h.diameterMm = 3.2;
        h.keepOutMm = 0.5;
        out.definition.mountHoles.push_back(h);
    }
    if (s.keepout) {
        AIBoardDefinition::Keepout k;
        k.id = "K1";
        k.noParts = true;
        const double x0 = s.width * 0.45, y0 = s.height * 0.45;
        k.ring = {{x0, y0}, {x0 + 6, y0}, {x0 + 6, y0 + 4}, {x0, y0 + 4}};
        out.definition.keepouts.push_back(k);
    }
    if (s.intent) {
        // Chip and resistor are paired by number, not by a shared net; taking the smaller count
        // makes sure both references exist.
        for (int c = 0; c < std::min(s.chips, s.passives); ++c) {
            AIPcbIntent::KeepTogether t;
            t.id = "T" + std::to_string(c + 1);
            t.members = {"U" + std::to_string(c + 1), "R" + std::to_string(c + 1)};
            t.withinMm = 8;
            out.intent.together.push_back(t);
        }
        if (s.connectors > 0) {
            AIPcbIntent::EdgeAt e;
            e.id = "E1";
            e.ref = "J1";
            e.edge = "left";
            out.intent.edges.push_back(e);
        }
    }
    addRails(b);
    return out;
}

PlacerBoardSpec placerB1() { return {.chips = 2, .chipPins = 32, .decaps = 8, .connectors = 3, .passives = 32}; }

PlacerBoardSpec placerB2() {
    return {.width = 100, .height = 80, .layers = 4, .chips = 4, .chipPins = 100, .decaps = 60, .connectors = 8,
            .passives = 148, .holes = 4, .keepout = true, .intent = true};
}

PlacerBoardSpec placerB4() {
    return {.width = 160, .height = 100, .layers = 4, .chips = 8, .chipPins = 64, .decaps = 120, .connectors = 10,
            .passives = 512, .holes = 4, .keepout = true, .intent = true, .outlinePoints = 150};
}

PlacerBoardSpec placerOfSize(int parts) {
    PlacerBoardSpec s = placerB4();
    // Area grows with the part count, which keeps B4's density: 65 parts get about 50.6 x 31.6 mm,
    // with 1 chip, 10 capacitors, 2 connectors and 52 passives. Because of the minimums, fewer
    // than 3 parts still give 3.
    const double scale = std::sqrt(parts / 650.0);
    s.width = 160 * scale;
    s.height = 100 * scale;
    s.chips = std::max(1, parts / 80);
    s.decaps = parts / 6;
    s.connectors = std::max(2, parts / 60);
    s.passives = std::max(0, parts - s.chips - s.decaps - s.connectors);
    return s;
}

PlacerBoard keyboardBoard(bool byHand) {
    PlacerBoard out;
    AIPcbMetrics::Board& b = out.board;
    const double width = 290, height = 110;
    b.hasOutline = true;
    b.outlineMaxX = width;
    b.outlineMaxY = height;
    b.copperLayers = 2;
    out.definition.hasOutline = true;
    out.definition.outline = outlineOf(width, height, 4);
    double pileX = 0;
    // In the pile the given place is overwritten, so callers pass the hand layout either way and
    // both boards hold the same parts.
    const auto put = [&](AIPcbMetrics::Part p, double x, double y) {
        if (!byHand) {
            x = pileX - p.minX;
            y = height + 20 - p.minY;
            pileX += p.maxX - p.minX + 1;
        }
        const double dx = x - p.x, dy = y - p.y;
        p.x = x;
        p.y = y;
        p.minX += dx;
        p.maxX += dx;
        p.minY += dy;
        p.maxY += dy;
        b.parts.push_back(p);
    };
    const int rows = 5, cols = 20;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int n = r * cols + c + 1;
            const std::string node = "K" + std::to_string(n);
            // Switch boxes leave 5 mm between rows. A diode set 7.5 mm from its switch's centre
            // covers 6.7 to 8.3 mm, clear of the switch, which ends at 6, and of the next row,
            // which starts at 11.
            const double x = 12 + 14.0 * c, y = 30 + 17.0 * r;
            AIPcbMetrics::Part sw = part("SW" + std::to_string(n), 0, 0, -6, -6, 6, 6);
            sw.footprint = "SW_Keyswitch";
            sw.pads.push_back(pad("1", "COL" + std::to_string(c + 1), -3.81, -2.54, 1.6, 1.6));
            sw.pads.push_back(pad("2", node, 2.54, -5.08, 1.6, 1.6));
            put(sw, x, y);
            AIPcbMetrics::Part d = part("D" + std::to_string(n), 0, 0, -1.8, -0.8, 1.8, 0.8);
            d.footprint = "D_SOD-123";
            d.pads.push_back(pad("1", node, -1.3, 0, 0.9, 1.2));
            d.pads.push_back(pad("2", "ROW" + std::to_string(r + 1), 1.3, 0, 0.9, 1.2));
            put(d, x, y + 7.5);
        }
    AIPcbMetrics::Part mcu = part("U1", 0, 0, -5.5, -5.5, 5.5, 5.5);
    mcu.footprint = "QFP-32";
    std::vector<std::string> pins;
    for (int c = 0; c < cols; ++c) pins.push_back("COL" + std::to_string(c + 1));
    for (int r = 0; r < rows; ++r) pins.push_back("ROW" + std::to_string(r + 1));
    for (const char* n : {"USB_DP", "USB_DN", "VCC", "GND", "VCC", "GND", "GND"}) pins.push_back(n);
    // 20 columns, 5 rows and 7 fixed names make 32 pins, 8 a side. A 33rd would give side 4 and
    // read past the ends of px and py, so a change of rows or cols has to keep the sum within 32.
    for (size_t k = 0; k < pins.size(); ++k) {
        const int side = static_cast<int>(k / 8), at = static_cast<int>(k % 8);
        const double along = -3.5 + at;
        const double px[4] = {-4.5, along, 4.5, -along}, py[4] = {along, 4.5, -along, -4.5};
        const bool across = side % 2 == 0;
        mcu.pads.push_back(pad(std::to_string(k + 1), pins[k], px[side], py[side], across ? 1.2 : 0.4, across ? 0.4 : 1.2));
    }
    put(mcu, 145, 12);
    AIPcbMetrics::Part usb = part("J1", 0, 0, -4.5, -3.5, 4.5, 3.5);
    usb.footprint = "USB_C_Receptacle";
    const char* usbNets[4] = {"VCC", "USB_DP", "USB_DN", "GND"};
    for (int k = 0; k < 4; ++k) usb.pads.push_back(pad(std::to_string(k + 1), usbNets[k], -1.5 + k, 2.5, 0.6, 1.2));
    put(usb, 165, 4.5);
    addRails(b);
    return out;
}

std::vector<std::filesystem::path> demoBoards(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // With the error code a missing folder gives an end iterator instead of an exception, so the
    // loop is skipped. Directory order is unspecified, hence the sort below.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.path().extension() == ".kicad_pcb") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::string netKindByName(const std::string& name) {
    return AINetUtils::isGroundName(name) ? "ground" : AINetUtils::isSupplyName(name) ? "supply" : "signal";
}

void describeNetsByName(AIPcbMetrics::Board& board) {
    std::set<std::string> names;
    for (const AIPcbMetrics::Board::Net& n : board.nets) names.insert(n.name);
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            // The insert succeeds only for a name not met before, so nets already listed keep
            // their kind and a second call adds nothing.
            if (pad.net.empty() || !names.insert(pad.net).second) continue;
            AIPcbMetrics::Board::Net net;
            net.name = pad.net;
            net.kind = netKindByName(pad.net);
            board.nets.push_back(net);
        }
}

} // namespace BvTest
