/*
 * Writes a KiCad board file as text, with a net tie in the middle and four test points around it.
 * The options change the tie's pitch, angle, keywords, strip shape and pad groups, while the rest
 * of the board stays fixed.
 */
#include "support/net_tie_board.h"

#include "board/text.h"

namespace BvTest {

namespace {

std::string num(double v) { return AIText::fixed(v, 4); }

// The net number and name must agree with the net table in netTieBoard; the strings go in
// unescaped.
std::string testPoint(const std::string& ref, double x, double y, const char* shape, int net, const char* name) {
    return "  (footprint \"TestPoint\" (layer \"F.Cu\") (at " + num(x) + " " + num(y) + ") (property \"Reference\" \"" +
           ref + "\")\n    (pad \"1\" smd " + shape + " (at 0 0) (size 1 1) (layers \"F.Cu\") (net " +
           std::to_string(net) + " \"" + name + "\")))\n";
}

} // namespace

std::string netTieBoard(const NetTie& tie) {
    // At the default pitch of 1 the pads are centred at -0.5 and 0.5, leaving a 0.5 mm gap that
    // the strip bridges.
    const double h = tie.pitch / 2;
    const std::string strip = tie.stroke ? "    (fp_line (start " + num(-h) + " 0) (end " + num(h) +
                                               " 0) (stroke (width 0.25) (type solid)) (layer \"F.Cu\"))\n"
                                         : "    (fp_poly (pts (xy " + num(-h) + " -0.25) (xy " + num(h) +
                                               " -0.25) (xy " + num(h) + " 0.25) (xy " + num(-h) +
                                               " 0.25)) (stroke (width 0) (type solid)) (fill solid) "
                                               "(layer \"F.Cu\"))\n";
    // KiCad stores a pad's angle with its footprint's turn included, so tie.turn is repeated on
    // both pads, while their positions and the strip stay in unturned footprint coordinates.
    return "(kicad_pcb (version 20211014) (generator pcbnew)\n"
           "  (layers (0 \"F.Cu\" signal) (31 \"B.Cu\" signal) (44 \"Edge.Cuts\" user))\n"
           "  (net 0 \"\") (net 1 \"/BAT-\") (net 2 \"GND\") (net 3 \"SIG\")\n"
           "  (gr_rect (start 0 0) (end 20 12) (layer \"Edge.Cuts\") (width 0.1))\n"
           "  (footprint \"NetTie:NetTie-2_SMD_Pad0.5mm\" (layer \"F.Cu\") (at 10 6 " +
           num(tie.turn) + ")\n    (descr \"Net tie, 2 pin, 0.5mm round SMD pads\") (tags \"" + tie.tags + "\")" +
           (tie.groups.empty() ? "" : " (net_tie_pad_groups " + tie.groups + ")") +
           "\n    (property \"Reference\" \"NT1\")\n" + strip + "    (pad \"1\" smd circle (at " + num(-h) + " 0 " +
           num(tie.turn) + ") (size 0.5 0.5) (layers \"F.Cu\") (net 1 \"/BAT-\"))\n    (pad \"2\" smd circle (at " +
           num(h) + " 0 " + num(tie.turn) + ") (size 0.5 0.5) (layers \"F.Cu\") (net 2 \"GND\")))\n" +
           testPoint("TP1", 6, 6, "rect", 1, "/BAT-") + testPoint("TP2", 14, 6, "rect", 2, "GND") +
           testPoint("TP3", 10, 3, "circle", 3, "SIG") + testPoint("TP4", 10, 9, "circle", 3, "SIG") + ")\n";
}

} // namespace BvTest
