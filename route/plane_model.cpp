// The plane model: a plane net's zones on one layer less higher zones of other nets,
// united, clipped to the board area and less the pour keepouts; or the whole board area.

#include "route/pour_model.h"
#include "route/pour_model_detail.h"

#include <algorithm>

namespace AIRoute {

using namespace detail;
using Clipper2Lib::FillRule;

// Each zone of the net is cut by its higher neighbours before the zones are united, because
// priority is compared zone by zone: where two zones of the net overlap, copper that one loses to
// a neighbour can still come from the other.
PourModel modelPlane(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                     const std::string& net, int layer, bool wholeBoard, double edgeClearance, double viaRadius) {
    PourModel model;
    Paths64 parts;
    bool anyZone = false;
    for (size_t zi = 0; zi < board.zones.size(); ++zi) {
        const auto& z = board.zones[zi];
        if (z.layer != layer || z.net != net || z.outline.size() < 3) continue;
        Path64 ring;
        if (!ringOf(z.outline, ring)) {
            model.warnings.push_back("a zone of " + net + " with coordinates out of range was passed over");
            continue;
        }
        anyZone = true;
        Paths64 part{ring};
        Paths64 higher;
        for (size_t yi = 0; yi < board.zones.size(); ++yi) {
            const auto& y = board.zones[yi];
            // A zone of equal priority cuts nothing from this one, nor does a zone without a net.
            if (yi == zi || y.layer != layer || y.outline.size() < 3 || y.net.empty() || y.net == net ||
                y.priority <= z.priority)
                continue;
            Path64 other;
            if (!ringOf(y.outline, other)) continue;
            // The larger of the two clearances counts, but at least 0.2: clearances of 0.1 and
            // 0.15 grow the neighbour by 0.205.
            const Paths64 grown = offset({other}, std::max({z.clearance, y.clearance, 0.2}) + 0.005);
            higher.insert(higher.end(), grown.begin(), grown.end());
        }
        if (!higher.empty()) part = Clipper2Lib::Difference(part, higher, FillRule::NonZero);
        parts.insert(parts.end(), part.begin(), part.end());
    }
    // wholeBoard matters only when no usable zone was found; otherwise the zones set the region.
    if (!anyZone && !wholeBoard) return model;
    const Paths64 area = boardArea(board, definition, edgeClearance, &model.warnings);
    Paths64 region = anyZone ? Clipper2Lib::Intersect(Clipper2Lib::Union(parts, FillRule::NonZero), area, FillRule::NonZero)
                             : area;
    const Paths64 keepouts = pourKeepouts(board, layer, &model.warnings);
    if (!keepouts.empty()) region = Clipper2Lib::Difference(region, keepouts, FillRule::NonZero);
    const std::vector<Piece> pieces = piecesOf(region);
    for (const auto& p : pieces) {
        model.joins.emplace_back();
        model.area += p.area;
    }
    model.pieces = static_cast<int>(pieces.size());
    // Numbering starts at 0, so a cell's value is an index into pieces and, equally, into the
    // model's joins.
    model.masks.push_back(rasterise(pieces, layer, 0, viaRadius + 0.05, &model.warnings));
    return model;
}

} // namespace AIRoute
