#pragma once
// Boards with differential pairs for the pair-router tests and its benchmark: a USB-like
// board (connector, two series capacitors, chip) and a board of eight pairs side by side.

#include "support/builders.h"
#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"

#include <string>
#include <vector>

namespace pairboards {

struct Boarded {
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules;
};

// Signal layers 0 and 31, one class: 0.25 mm track, 0.2 mm clearance, 0.6 / 0.3 mm vias.
inline AIPcbRules::Rules rules() {
    AIPcbRules::Rules r;
    r.classes.push_back(AIPcbRules::NetClass());
    AIPcbRules::Layer top, bottom;
    top.id = 0;
    bottom.id = 31;
    r.layers = {top, bottom};
    return r;
}

// An empty w x h board with an outline ring and the nets listed later by `addNets`.
inline Boarded blank(double w, double h, int layers = 2) {
    Boarded b;
    b.board.hasOutline = true;
    b.board.outlineMaxX = w;
    b.board.outlineMaxY = h;
    b.board.copperLayers = layers;
    b.definition.hasOutline = true;
    b.definition.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    b.rules = rules();
    if (layers < 2) b.rules.layers.pop_back();
    return b;
}

// A part at (x, y) whose box holds its pads and the body half-extents hx, hy.
inline AIPcbMetrics::Part part(const std::string& ref, const std::string& footprint, double x, double y, double hx,
                               double hy, std::vector<AIPcbMetrics::Pad> pads, int layer = 0) {
    AIPcbMetrics::Part p = BvTest::part(ref, x, y, -hx, -hy, hx, hy);
    p.footprint = footprint;
    p.layer = layer;
    p.pads = std::move(pads);
    BvTest::fitBox(p);
    return p;
}

inline AIPcbMetrics::Pad pad(const std::string& name, const std::string& net, double dx, double dy, double w,
                             double h) {
    return BvTest::pad(name, net, dx, dy, w, h);
}

// Every pad net of the board, listed once as a signal net.
inline void addNets(AIPcbMetrics::Board& board) {
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            bool listed = false;
            for (const AIPcbMetrics::Board::Net& n : board.nets) listed = listed || n.name == pad.net;
            if (!listed) {
                AIPcbMetrics::Board::Net n;
                n.name = pad.net;
                n.kind = "signal";
                board.nets.push_back(n);
            }
        }
}

// A connector J1 at the left, capacitors C1 / C2 in series, and the chip U1 at the right
// (on the bottom side with `chipBelow`): pairs USB_D+ / USB_D- (J1 to the capacitors) and
// USB_C_P / USB_C_N (the capacitors to U1).
inline Boarded usb(bool chipBelow = false) {
    Boarded b = blank(40, 20);
    b.board.parts.push_back(part("J1", "USB_Micro-B", 3, 10, 2, 2.5,
                                 {pad("1", "VBUS", 1.5, -1.3, 0.6, 0.35), pad("2", "USB_D+", 1.5, -0.325, 0.6, 0.35),
                                  pad("3", "USB_D-", 1.5, 0.325, 0.6, 0.35), pad("4", "GND", 1.5, 1.3, 0.6, 0.35)}));
    b.board.parts.push_back(part("C1", "C_0603", 15, 9, 1.3, 0.6,
                                 {pad("1", "USB_D+", -0.75, 0, 0.8, 0.9), pad("2", "USB_C_P", 0.75, 0, 0.8, 0.9)}));
    b.board.parts.push_back(part("C2", "C_0603", 15, 11, 1.3, 0.6,
                                 {pad("1", "USB_D-", -0.75, 0, 0.8, 0.9), pad("2", "USB_C_N", 0.75, 0, 0.8, 0.9)}));
    b.board.parts.push_back(part("U1", "QFN-20", 32, 10, 2, 2,
                                 {pad("1", "USB_C_P", -1.8, -0.325, 0.6, 0.35),
                                  pad("2", "USB_C_N", -1.8, 0.325, 0.6, 0.35), pad("3", "VCC", -1.8, -1.3, 0.6, 0.35),
                                  pad("4", "GND", -1.8, 1.3, 0.6, 0.35), pad("5", "SDA", 1.8, 0, 0.6, 0.35)},
                                 chipBelow ? 31 : 0));
    addNets(b.board);
    return b;
}

// Eight pairs P<k>_P / P<k>_N from a connector column at the left to a chip column at the
// right, 5 mm apart, each with a jog so that no two run in one straight line.
inline Boarded eightPairs() {
    Boarded b = blank(60, 50);
    for (int k = 0; k < 8; ++k) {
        const std::string p = "LANE" + std::to_string(k) + "_P", n = "LANE" + std::to_string(k) + "_N";
        const double y = 5 + 5.5 * k;
        const double yChip = 7 + 5 * k;
        b.board.parts.push_back(part("J" + std::to_string(k + 1), "Conn_01x02", 4, y, 1.5, 1.2,
                                     {pad("1", p, 1, -0.325, 0.6, 0.35), pad("2", n, 1, 0.325, 0.6, 0.35)}));
        b.board.parts.push_back(part("U" + std::to_string(k + 1), "SOT-23-6", 52, yChip, 1.5, 1.5,
                                     {pad("1", p, -1.2, -0.325, 0.6, 0.35), pad("2", n, -1.2, 0.325, 0.6, 0.35),
                                      pad("3", "GND", 1.2, 0, 0.6, 0.35)}));
    }
    addNets(b.board);
    return b;
}

} // namespace pairboards
