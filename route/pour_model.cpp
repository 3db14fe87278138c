// The pour model: zones (or the board area) less keepouts, higher zones, other nets'
// copper, hole clearances and thermal reliefs, opened to a minimum width, cleared of
// crumbs and joined with the net's own copper into pieces; with the debug picture.

#include "route/pour_model.h"
#include "board/debug_switch.h"
#include "route/pour_model_detail.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace AIRoute {

using namespace detail;
using Clipper2Lib::FillRule;

namespace {

// Millimetres past the clearance by which a higher zone of another net is cut out.
constexpr double kHigherZoneExtraMm = 0.005;
// Millimetres past the clearance by which other nets' copper is cut out.
constexpr double kCutExtraMm = 0.00762;
// Half the minimum width a region is opened to when its zones state none.
constexpr double kHalfMinWidthMm = 0.127;
// Outer rings under this many times the minimum area are crumbs.
constexpr double kCrumbFactor = 1.15;
// Millimetres the net's own copper is shrunk by before it is united with the region.
constexpr double kOwnShrinkMm = kGrowMarginMm;
// Millimetres past the via radius by which the mask's pieces are shrunk.
constexpr double kMaskMarginMm = 0.05;

void warn(std::vector<std::string>& warnings, const std::string& text) {
    if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.push_back(text);
}

std::string num(double v) { return AIText::general(v); }

std::string pathText(const Path64& path) {
    std::string s;
    for (size_t i = 0; i < path.size(); ++i) {
        s += i == 0 ? "M" : " L";
        s += num(mm(path[i].x)) + " " + num(mm(path[i].y));
    }
    return s;
}

std::string debugName(const std::string& net) {
    std::string s = net;
    for (char& c : s)
        if (!AIText::isAlnum(c)) c = '_';
    return s;
}

void writePicture(const std::string& folder, const PourInput& input, int layer, const Paths64& region,
                  const std::vector<Piece>& pieces, const std::vector<std::vector<int>>& joins, const Paths64& cuts,
                  const std::vector<AIGeom::Vec>& anchors) {
    Box64 box;
    for (const auto& path : region) {
        const Box64 b = boxOf(path);
        box.minX = std::min(box.minX, b.minX);
        box.minY = std::min(box.minY, b.minY);
        box.maxX = std::max(box.maxX, b.maxX);
        box.maxY = std::max(box.maxY, b.maxY);
    }
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (box.minX <= box.maxX) {
        x0 = mm(box.minX);
        y0 = mm(box.minY);
        x1 = mm(box.maxX);
        y1 = mm(box.maxY);
    }
    const double w = x1 - x0 + 4, h = y1 - y0 + 4;
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='" + num(x0 - 2) + " " + num(y0 - 2) + " " +
                    num(w) + " " + num(h) + "' width='" + num(12 * w) + "' height='" + num(12 * h) + "'>\n<rect x='" +
                    num(x0 - 2) + "' y='" + num(y0 - 2) + "' width='" + num(w) + "' height='" + num(h) +
                    "' fill='#101318'/>\n";
    for (size_t i = 0; i < pieces.size(); ++i) {
        s += "<path fill-rule='evenodd' fill='";
        s += joins[i].empty() ? "#7a4040" : "#5f7fbf";
        s += "' fill-opacity='0.6' stroke='#cdd' stroke-width='0.03' d='" + pathText(pieces[i].outer) + " Z ";
        for (const auto& hole : pieces[i].holes) s += pathText(hole) + " Z ";
        s += "'/>\n";
    }
    for (const auto& cut : cuts) s += "<path fill='none' stroke='#ff5060' stroke-width='0.03' d='" + pathText(cut) + " Z'/>\n";
    for (const auto& a : anchors) s += "<circle cx='" + num(a.x) + "' cy='" + num(a.y) + "' r='0.15' fill='#ffd040'/>\n";
    s += "</svg>\n";
    std::ofstream out(folder + "/pour_" + debugName(input.net) + "_L" + std::to_string(layer) + ".svg",
                      std::ios::binary | std::ios::trunc);
    if (out) out << s;
}

// Clearance from the pour's net to another.
double needTo(const PourInput& input, const std::string& net) {
    return input.clearanceTo ? input.clearanceTo(net) : input.clearance;
}

// One layer of a pour as it is built: its region, whether pads get reliefs, the widest
// minimum width and spoke its zones state, the cuts of other copper, the reliefs and the
// net's own copper with its items.
struct LayerPour {
    Paths64 region;
    bool relief = false;
    double widestMin = 0;
    double widestSpoke = 0;
    Paths64 cuts;
    Paths64 reliefCuts;
    Paths64 own;
    std::vector<int> ownItems;
};

// The region of the net's zones on the layer, less higher zones and inside the board area
// at each zone's clearance; the board area with reliefs when the net has no zone there.
LayerPour zoneRegion(const AIPcbMetrics::Board& board, const PourInput& input, int layer, const Paths64& board0,
                     PourModel& model) {
    LayerPour out;
    const double e = input.edgeClearance;
    bool anyZone = false;
    std::map<long long, Paths64> areas;
    for (size_t zi = 0; zi < board.zones.size(); ++zi) {
        const auto& z = board.zones[zi];
        if (z.layer != layer || z.outline.size() < 3 || z.net != input.net) continue;
        Path64 ring;
        if (!ringOf(z.outline, ring)) {
            warn(model.warnings, "a zone of " + input.net + " with coordinates out of range was passed over");
            continue;
        }
        anyZone = true;
        const double c = z.clearance > 0 ? z.clearance : input.clearance;
        Paths64 part{ring};
        Paths64 higher;
        for (size_t yi = 0; yi < board.zones.size(); ++yi) {
            const auto& y = board.zones[yi];
            if (yi == zi || y.layer != layer || y.outline.size() < 3 || y.net.empty() || y.priority <= z.priority)
                continue;
            Path64 other;
            if (!ringOf(y.outline, other)) continue;
            if (y.net != input.net) {
                const Paths64 grown = offset({other}, std::max(c, needTo(input, y.net)) + kHigherZoneExtraMm);
                higher.insert(higher.end(), grown.begin(), grown.end());
            } else {
                higher.push_back(std::move(other));
            }
        }
        if (!higher.empty()) part = Clipper2Lib::Difference(part, higher, FillRule::NonZero);
        const long long key = std::llround(std::min(std::max(c, e), kFarMm) * 10000);
        auto it = areas.find(key);
        if (it == areas.end()) it = areas.emplace(key, c > e ? offset(board0, -(c - e)) : board0).first;
        part = Clipper2Lib::Intersect(part, it->second, FillRule::NonZero);
        out.region = out.region.empty() ? part : Clipper2Lib::Union(out.region, part, FillRule::NonZero);
        out.relief = out.relief || z.zoneFlag;
        out.widestMin = std::max(out.widestMin, z.zoneSettingA);
        out.widestSpoke = std::max(out.widestSpoke, z.zoneSettingB);
    }
    if (!anyZone) {
        out.region = board0;
        out.relief = true;
    }
    return out;
}

// The antipad of a pad less the two spokes across it, as rings to cut.
void addRelief(const AIGeom::Item& item, const AIGeom::Bounds& box, AIGeom::Vec boxCentre, double a, double spoke,
               Paths64& reliefCuts) {
    Paths64 antipad;
    if (!addGrown(item.shape, a, antipad) || antipad.empty()) return;
    const double w = box.maxX - box.minX, h = box.maxY - box.minY;
    AIGeom::Vec c = boxCentre, u{1, 0};
    if (item.shape.kind == AIGeom::Shape::Rect) {
        c = item.shape.centre;
        u = item.shape.axis;
    }
    const AIGeom::Vec v{-u.y, u.x};
    const double s = spoke / 2;
    const double l = (std::max(w, h) + 4 * a) / 2;
    auto bar = [&](double along, double across) {
        return Path64{
            Clipper2Lib::Point64(units(c.x - along * u.x - across * v.x), units(c.y - along * u.y - across * v.y)),
            Clipper2Lib::Point64(units(c.x + along * u.x - across * v.x), units(c.y + along * u.y - across * v.y)),
            Clipper2Lib::Point64(units(c.x + along * u.x + across * v.x), units(c.y + along * u.y + across * v.y)),
            Clipper2Lib::Point64(units(c.x - along * u.x + across * v.x), units(c.y - along * u.y + across * v.y))};
    };
    const Paths64 ring = Clipper2Lib::Difference(antipad, Paths64{bar(l, s), bar(s, l)}, FillRule::NonZero);
    reliefCuts.insert(reliefCuts.end(), ring.begin(), ring.end());
}

// The item's copper with the margin that addGrown gives a grown shape and that the pieces'
// union takes back (kOwnShrinkMm). A rectangle or polygon of no radius, which addGrown gives as
// it is, is grown by that margin here, so that the union keeps its true edges: own copper that
// touches the pour joins it.
bool addOwn(const AIGeom::Shape& s, Paths64& own) {
    const bool sharp = s.radius <= 0 && ((s.kind == AIGeom::Shape::Rect && s.half.x >= 1e-9 && s.half.y >= 1e-9) ||
                                         s.kind == AIGeom::Shape::Polygon);
    if (!sharp) return addGrown(s, 0, own);
    Paths64 exact;
    if (!addGrown(s, 0, exact)) return false;
    const Paths64 grown = offset(exact, kOwnShrinkMm);
    own.insert(own.end(), grown.begin(), grown.end());
    return true;
}

// Other nets' copper grown by its clearance, hole clearances and reliefs of the net's pads,
// and the net's own copper, from the live items on the layer.
void copperCuts(const AIGeom::Copper& copper, const PourInput& input, int layer, LayerPour& pour, PourModel& model) {
    bool skipped = false;
    for (size_t i = 0; i < copper.items.size(); ++i) {
        const AIGeom::Item& item = copper.items[i];
        if (!item.alive || item.layer != layer) continue;
        if (item.net != input.net) {
            if (item.net == AIGeom::kEdgeNet) continue;
            const double g =
                item.net == AIGeom::kKeepoutNet ? 0 : std::max(input.clearance, needTo(input, item.net)) + kCutExtraMm;
            if (!addGrown(item.shape, g, pour.cuts)) skipped = true;
            continue;
        }
        pour.ownItems.push_back(static_cast<int>(i));
        if (!addOwn(item.shape, pour.own)) skipped = true;
        if (item.kind != AIGeom::Item::Pad) continue;
        const AIGeom::Bounds box = item.shape.bounds();
        const AIGeom::Vec boxCentre{(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2};
        if (!usable(boxCentre.x) || !usable(boxCentre.y)) continue;
        if (item.drill > 0 && std::isfinite(item.drill))
            pour.reliefCuts.push_back(circleAround(boxCentre, item.drill / 2 + needTo(input, "")));
        if (!pour.relief) continue;
        addRelief(item, box, boxCentre, std::max(input.clearance, 0.0),
                  pour.widestSpoke > 0 ? pour.widestSpoke : input.spokeWidth, pour.reliefCuts);
    }
    if (skipped)
        warn(model.warnings, "copper with coordinates out of range was passed over on layer " + std::to_string(layer));
}

// The deadline of the input, read between steps of polygon work.
void within(const PourInput& input) {
    if (input.deadline.passed()) throw std::runtime_error("the time limit ran out while a pour was modelled");
}

// The cuts taken out, the region opened to the minimum width and its crumbs dropped.
void openAndClear(const PourInput& input, LayerPour& pour, PourModel& model) {
    Paths64& region = pour.region;
    pour.cuts.insert(pour.cuts.end(), pour.reliefCuts.begin(), pour.reliefCuts.end());
    if (!pour.cuts.empty() && !region.empty()) region = Clipper2Lib::Difference(region, pour.cuts, FillRule::NonZero);
    within(input);
    const double half = pour.widestMin > 0 ? pour.widestMin / 2 : kHalfMinWidthMm;
    if (!region.empty()) {
        const Paths64 shrunk = offset(region, -half);
        within(input);
        const Paths64 opened = offset(shrunk, half);
        within(input);
        region = Clipper2Lib::Intersect(opened, region, FillRule::NonZero);
    }
    Paths64 kept;
    kept.reserve(region.size());
    for (auto& path : region) {
        const double a = Clipper2Lib::Area(path) / (kUnits * kUnits);
        if (a < 0 || a >= kCrumbFactor * input.minArea)
            kept.push_back(std::move(path));
        else
            ++model.crumbs;
    }
    region = std::move(kept);
}

// The pieces counted and their area summed, with their islands when asked.
void addPieces(const PourInput& input, int layer, const std::vector<Piece>& pieces, PourModel& model) {
    model.pieces += static_cast<int>(pieces.size());
    for (const auto& p : pieces) {
        model.area += p.area;
        if (!input.wantIslands) continue;
        AIPcbMetrics::Island island;
        for (const auto& q : p.outer) island.ring.emplace_back(mm(q.x), mm(q.y));
        for (const auto& hole : p.holes) {
            AIPcbMetrics::Ring r;
            for (const auto& q : hole) r.emplace_back(mm(q.x), mm(q.y));
            island.holes.push_back(std::move(r));
        }
        model.islands.emplace_back(layer, std::move(island));
    }
}

} // namespace

PourModel modelPour(const AIGeom::Copper& copper, const AIPcbMetrics::Board& board,
                    const AIBoardDefinition::Definition& definition, const PourInput& input) {
    PourModel model;
    if (input.layers.empty()) return model;
    const std::string debugFolder = AIDebug::value("BV_POUR_DEBUG");
    const Paths64 board0 = boardArea(board, definition, input.edgeClearance, &model.warnings);

    // Each step is one pass of polygon work over the board's copper: the deadline is read between.
    for (int layer : input.layers) {
        within(input);
        LayerPour pour = zoneRegion(board, input, layer, board0, model);
        const Paths64 keepouts = pourKeepouts(board, layer, &model.warnings);
        if (!keepouts.empty()) pour.region = Clipper2Lib::Difference(pour.region, keepouts, FillRule::NonZero);
        within(input);
        copperCuts(copper, input, layer, pour, model);
        within(input);
        openAndClear(input, pour, model);
        within(input);
        // The own copper back, joined into pieces.
        Paths64 subjects = pour.region;
        const Paths64 ownShrunk = offset(pour.own, -kOwnShrinkMm);
        subjects.insert(subjects.end(), ownShrunk.begin(), ownShrunk.end());
        const std::vector<Piece> pieces = piecesOf(subjects);
        within(input);
        addPieces(input, layer, pieces, model);
        // The net's items each piece holds, the picture and the mask.
        std::vector<std::vector<int>> joins(pieces.size());
        std::vector<AIGeom::Vec> anchors;
        anchors.reserve(pour.ownItems.size());
        for (int i : pour.ownItems) {
            const AIGeom::Vec a = anchorOf(copper.items[i].shape);
            anchors.push_back(a);
            if (!usable(a.x) || !usable(a.y)) continue;
            const int piece = pieceAt(pieces, units(a.x), units(a.y));
            if (piece >= 0) joins[piece].push_back(i);
        }
        if (!debugFolder.empty())
            writePicture(debugFolder, input, layer, pour.region, pieces, joins, pour.cuts, anchors);
        const int first = static_cast<int>(model.joins.size());
        for (auto& j : joins) model.joins.push_back(std::move(j));
        model.masks.push_back(rasterise(pieces, layer, first, input.viaRadius + kMaskMarginMm, &model.warnings));
    }
    return model;
}

} // namespace AIRoute
