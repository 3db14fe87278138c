// Advice around the channel cells: channels scattered outside their cells, the room the
// wire pads along the edge take, and the least growth of the body that lets every channel be
// laid in a cell of its own.

#include <algorithm>
#include <clipper2/clipper.h>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/order/place_order.h"
#include "place/order/place_order_detail.h"
#include "rules/pcb_roles.h"

namespace AIPlaceOrder {

namespace {

using AIBoardDefinition::Pt;
using AIBoardDefinition::Ring;
using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// The pointer leads into board.parts and holds while that vector is unchanged. With a repeated ref
// the first match wins; an unknown ref gives null.
const Part* firstPart(const Board& board, const std::string& ref) {
    for (const Part& p : board.parts)
        if (p.ref == ref) return &p;
    return nullptr;
}

bool startsWith(const std::string& s, const std::string& head) { return s.compare(0, head.size(), head) == 0; }

} // namespace

std::string scattered(const Board& board, const AIBoardDefinition::Definition& def, const Order& order) {
    const std::vector<Ring> cells = channelCells(def, order);
    // Cells and channels are paired by index below, so differing counts leave nothing to compare
    // and the advice is empty.
    if (cells.empty() || cells.size() != order.channels.size()) return {};
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        int counted = 0, outside = 0;
        for (const std::string& ref : order.channels[i].parts) {
            const Part* p = firstPart(board, ref);
            if (!p || !detail::onBoard(board, *p)) continue;
            ++counted;
            if (!AIBoardDefinition::ringContainsPoint(cells[i], {p->x, p->y})) ++outside;
        }
        // A channel is named once a quarter of its counted parts lie outside. With 12 counted, 3
        // outside gives 12 >= 12 and is reported, 2 gives 8 and is not. The test on counted keeps
        // out a channel with no parts on the board, for which 0 >= 0 would hold.
        if (counted > 0 && 4 * outside >= counted)
            lines.push_back(order.channels[i].name + " has " + std::to_string(outside) + " of " +
                            std::to_string(counted) + " parts outside its cell");
    }
    return joined(lines, lines.size());
}

std::string tabRoom(const Board& board, const AIBoardDefinition::Definition& def) {
    if (def.outline.size() < 3 || def.fixedParts.empty() || board.parts.empty()) return {};
    std::vector<std::string> refs;
    double area = 0;
    for (const AIBoardDefinition::FixedPart& f : def.fixedParts) {
        const Part* p = firstPart(board, f.ref);
        if (!p) continue;
        const std::string pre = prefix(p->ref);
        if (!AIPcbRoles::solderWirePad(*p) && !AIPcbMetrics::isConnector(*p) && pre != "L" && pre != "PAD") continue;
        if (p->pads.size() != 1 || !f.pads.empty()) continue;
        // This wording in why is the mark of a pad already on a tab; if it no longer matches the
        // text written there, such pads are counted as taking room inside.
        if (f.why.find("on a tab out of the board's edge") != std::string::npos) continue;
        const double w = p->maxX - p->minX, h = p->maxY - p->minY;
        // A pad farther from the outline than its own longer side is not at the edge. A 3 x 5 mm
        // pad counts at 5 mm from the outline and is skipped at 6 mm.
        if (AIBoardDefinition::distanceToRing(def.outline, f.at) > std::max(w, h)) continue;
        refs.push_back(f.ref);
        area += w * h;
    }
    if (refs.empty()) return {};
    std::stable_sort(refs.begin(), refs.end(), [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    return joined(refs, 6) + " (" + std::to_string(refs.size()) + " wire pad(s) pinned along the edges) take " +
           AIText::fixedStream(area, 0) +
           " mm2 inside them. edit_board_shape tab_out would stand them on tabs outside the body, as commercial "
           "4-in-1 ESCs do, and give that band to what they serve \u2014 the board grows, so it is the person's to "
           "accept";
}

std::string growFor(const Board& board, const AIBoardDefinition::Definition& def, const Order& order,
                    const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules,
                    const AIPcbPlacer::PlanOptions& options, const std::string& misfit) {
    if (def.outline.size() < 3) return {};
    AIBoardDefinition::Ring body;
    for (const Pt& p : def.outline) {
        // Outline points inside a tab- keepout, or less than 1 mm from its ring, are left out of
        // body, so that the size quoted is that of the body without its tabs. The growth itself
        // starts from the whole outline.
        bool tab = false;
        for (const AIBoardDefinition::Keepout& k : def.keepouts)
            if (startsWith(k.id, "tab-") && (AIBoardDefinition::ringContainsPoint(k.ring, p) ||
                                             AIBoardDefinition::distanceToRing(k.ring, p) < 1))
                tab = true;
        if (!tab) body.push_back(p);
    }
    const AIGeom::Bounds box = detail::ringBox(body);
    // Negated comparisons turn away a box with NaN bounds along with one of no width or height.
    if (!(box.minX < box.maxX) || !(box.minY < box.maxY)) return {};
    const double W = box.maxX - box.minX, H = box.maxY - box.minY;
    Clipper2Lib::PathD outline;
    for (const Pt& p : def.outline) outline.emplace_back(p.x, p.y);
    // Offsets run from 1 to 4 mm in whole steps and the first at which the channels are laid is
    // returned, so it is the least of those tried.
    for (int g = 1; g <= 4; ++g) {
        const Clipper2Lib::PathsD grown = Clipper2Lib::InflatePaths({outline}, g, Clipper2Lib::JoinType::Round,
                                                                    Clipper2Lib::EndType::Polygon, 2.0, 3);
        if (grown.empty()) return {};
        AIBoardDefinition::Definition bigger = def;
        bigger.outline.clear();
        for (const Clipper2Lib::PointD& p : grown[detail::largestPath(grown)]) bigger.outline.push_back({p.x, p.y});
        if (!placeChannels(board, bigger, order, intent, rules, options).laid) continue;
        // The offset counts on both sides: a 40 x 36 mm body grown by 2 becomes 44 x 40.
        const std::string A = AIText::fixedStream(W + 2 * g, 0), B = AIText::fixedStream(H + 2 * g, 0);
        return "the channels do not each fit a cell of this board (" + misfit + "); with the body " +
               std::to_string(g) + " mm bigger on each side they do: " + A + " x " + B +
               " mm. edit_board_shape tab_out with body_mm [" + A + ", " + B +
               "] grows the body and takes the pads already on tabs out with it (dry run first) \u2014 the board's "
               "size is the person's to accept";
    }
    return {};
}

} // namespace AIPlaceOrder
