#pragma once
// Boards and parts of the placer tests, over the shared builders.

#include <algorithm>
#include <string>
#include <vector>

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "board/text.h"
#include "place/kicad_board.h"
#include "support/builders.h"
#include "support/golden.h"
#include "support/rng.h"

namespace placefix {

// A part without a courtyard whose box is the given one about its origin.
inline AIPcbMetrics::Part boxPart(std::string ref, double x, double y, double x0, double y0, double x1, double y1) {
    AIPcbMetrics::Part p;
    p.ref = std::move(ref);
    p.x = x;
    p.y = y;
    p.minX = x + x0;
    p.minY = y + y0;
    p.maxX = x + x1;
    p.maxY = y + y1;
    return p;
}

// A two-pad part of size w x h centred on its origin, pads on the two nets along x.
inline AIPcbMetrics::Part twoPad(std::string ref, double x, double y, std::string a, std::string b, double w = 1.6,
                                 double h = 0.8) {
    AIPcbMetrics::Part p = BvTest::part(std::move(ref), x, y, -w / 2, -h / 2, w / 2, h / 2);
    p.pads.push_back(BvTest::pad("1", std::move(a), -w / 4, 0, w / 4, h / 2));
    p.pads.push_back(BvTest::pad("2", std::move(b), w / 4, 0, w / 4, h / 2));
    return p;
}

// A board with its outline box from (0, 0) to (w, h).
inline AIPcbMetrics::Board board(double w, double h) {
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = w;
    b.outlineMaxY = h;
    return b;
}

inline AIBoardDefinition::Ring rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

inline AIBoardDefinition::Definition outline(double x0, double y0, double x1, double y1) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = rect(x0, y0, x1, y1);
    return d;
}

// The board that a kicad_pcb text of these items reads as; `problem` gets the reader's text.
inline AIPcbMetrics::Board readItems(const std::string& items, std::string* problem = nullptr) {
    std::string p;
    AIPcbMetrics::Board b = AIChannelReuse::readKicadBoard("(kicad_pcb (version 20211014)\n" + items + "\n)", p);
    if (problem) *problem = p;
    return b;
}

// The items of a text, one a line (each with its newline), and the text again of items.
inline std::vector<std::string> itemsOf(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t to = std::min(text.find('\n', from), text.size() - 1);
        out.push_back(text.substr(from, to - from + 1));
        from = to + 1;
    }
    return out;
}
inline std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += item;
    return out;
}

// A point as a KiCad file writes it: locale-free, seven decimals.
inline std::string xy(const AIPcbMetrics::Point& p) {
    return AIText::fixed(p.first, 7) + " " + AIText::fixed(p.second, 7);
}

// The ring as Edge.Cuts lines, moved by (dx, dy): side k is cut at the fractions cuts[k] (in
// order) of its length, or drawn whole where there are none.
inline std::string edgeLines(const AIPcbMetrics::Ring& ring, const std::vector<std::vector<double>>& cuts = {},
                             double dx = 0, double dy = 0) {
    std::string out;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const auto &a = ring[k], &b = ring[(k + 1) % ring.size()];
        std::vector<double> at{0};
        if (k < cuts.size()) at.insert(at.end(), cuts[k].begin(), cuts[k].end());
        at.push_back(1);
        for (std::size_t i = 1; i < at.size(); ++i) {
            auto point = [&](double u) {
                return AIPcbMetrics::Point{a.first + (b.first - a.first) * u + dx,
                                           a.second + (b.second - a.second) * u + dy};
            };
            out += "(gr_line (start " + xy(point(at[i - 1])) + ") (end " + xy(point(at[i])) +
                   ") (layer \"Edge.Cuts\") (width 0.1))\n";
        }
    }
    return out;
}

} // namespace placefix
