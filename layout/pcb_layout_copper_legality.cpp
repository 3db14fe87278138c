// The closing exact check of a run's copper: every track and via the run laid measured against
// all other copper of the board (pads in their shapes, netless pads included), the holes, the
// board's edge, cut-outs and keepouts, and every track against the fab's least width; breaching
// pieces taken back, their nets routed again where the grid router can, and what stays open
// reported as unjoined.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "board/union_find.h"
#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"
#include "route/second_router.h"

namespace AIPcbLayout::detail {

namespace {

using AIBoardDefinition::Severity;
using AIPcbMetrics::Board;

constexpr double kTolerance = 1e-6;
// How far a gap may fall short of its clearance, and a hole gap of the fab's: rounding, as the
// engines that lay copper measure it.
constexpr double kCopperSlack = AIRoute::kCopperTolerance;
constexpr double kHoleSlack = AIRoute::kHoleTolerance;
const std::string kTakenBack = AIPcbRouter::causeName(AIPcbRouter::Cause::TakenBack);

struct Piece {
    bool via = false;
    std::size_t index = 0; // in the board's traces or vias
    bool narrow = false;   // a track narrower than the fab's least width
};

// Where the pad's hole is: the pad's own place, before any offset of its copper from the drill.
AIGeom::Vec holeCentre(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    AIPcbMetrics::Pad bare = pad;
    bare.shapeDx = bare.shapeDy = 0;
    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, bare);
    return {c.first, c.second};
}

// The hole of a drilled pad: a disc, or a stroke along a slot's long side.
AIGeom::Shape holeShape(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    const AIGeom::Vec c = holeCentre(part, pad);
    const double w = pad.slotWidth > 0 ? pad.slotWidth : pad.drill, h = pad.slotHeight > 0 ? pad.slotHeight : pad.drill;
    const double half = std::fabs(w - h) / 2;
    if (!(half > 0)) return AIGeom::circle(c, pad.drill / 2);
    const double t = AIGeom::radians(part.rotation + pad.rotation);
    const AIGeom::Vec u = w > h ? AIGeom::Vec{std::cos(t), std::sin(t)} : AIGeom::Vec{-std::sin(t), std::cos(t)};
    return AIGeom::capsule({c.x - u.x * half, c.y - u.y * half}, {c.x + u.x * half, c.y + u.y * half}, std::min(w, h) / 2);
}

struct Checker {
    const Board& board;
    const AIBoardDefinition::Definition& def;
    const AIPcbRules::Rules& rules;
    AIGeom::Copper copper{1.0};
    std::vector<int> layers;
    double reach = 2.0;
    std::vector<int> found;

    Checker(const Board& b, const AIBoardDefinition::Definition& d, const AIPcbRules::Rules& r)
        : board(b), def(d), rules(r) {
        layers = rules.copperLayers();
        if (layers.empty()) layers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
        copper.addBoard(board);
        copper.addOutline(def, board, layers);
        addHoles();
        for (const AIPcbRules::NetClass& c : rules.classes) reach = std::max(reach, c.clearanceMm + 0.5);
        reach = std::max({reach, rules.fab.edgeMm + 0.5, rules.fab.spaceMm + 0.5});
    }

    // Every pad's hole on every layer, whatever its copper there: an obstacle to other nets.
    void addHoles() {
        for (const AIPcbMetrics::Part& part : board.parts) {
            if (part.graphic) continue;
            for (const AIPcbMetrics::Pad& pad : part.pads) {
                if (!(pad.drill > 0) || !pad.throughHole) continue;
                const AIGeom::Shape hole = holeShape(part, pad);
                for (int layer : layers) {
                    AIGeom::Item it;
                    it.kind = AIGeom::Item::Obstacle;
                    it.shape = hole;
                    it.net = pad.net;
                    it.layer = layer;
                    it.owner = "the hole of " + part.ref + "." + pad.name;
                    it.drill = pad.drill;
                    copper.add(std::move(it));
                }
            }
        }
    }

    double need(const std::string& net, const std::string& other) const {
        if (other == AIGeom::kEdgeNet) return rules.fab.edgeMm;
        return std::max({rules.classFor(net).clearanceMm, rules.classFor(other).clearanceMm, rules.fab.spaceMm});
    }

    bool inside(AIGeom::Vec p) const { return !def.hasOutline || AIBoardDefinition::contains(def, {p.x, p.y}); }

    // What the shape of `net` on `layer` comes too close to; empty when clear. Copper keeps the
    // full clearance from every other net's, also where it leaves a pad of its own that stands
    // nearer.
    std::string against(const AIGeom::Shape& shape, const std::string& net, int layer, bool ownPads,
                        ExactCopper::Hit* hitBy = nullptr) {
        copper.query(layer, shape.bounds().inflated(reach), found);
        for (int i : found) {
            const AIGeom::Item& c = copper.items[static_cast<std::size_t>(i)];
            const bool same = c.net == net;
            if (same && !(ownPads && c.kind == AIGeom::Item::Pad)) continue;
            if (same) {
                if (AIGeom::coreDistance(shape, c.shape) - shape.radius - c.shape.radius < -kTolerance)
                    return "its own pad " + c.owner;
                continue;
            }
            if (c.net == AIGeom::kKeepoutNet) {
                if (AIGeom::meetsArea(shape, c.shape)) return c.owner;
                continue;
            }
            // Over the board's edge the gap goes below 0: no edge clearance, 0 included, lets
            // copper lie off the board.
            const double d = c.net == AIGeom::kEdgeNet
                                 ? AIGeom::coreDistance(shape, c.shape) - shape.radius - c.shape.radius
                                 : AIGeom::distance(shape, c.shape);
            if (d >= need(net, c.net) - kCopperSlack) continue;
            if (c.net == AIGeom::kEdgeNet) return "the board's edge";
            if (hitBy != nullptr)
                *hitBy = {c.net, (c.kind == AIGeom::Item::Track || c.kind == AIGeom::Item::Via) && c.id < 0};
            return (c.owner.empty() ? std::string("copper") : c.owner) + (c.net.empty() ? "" : " of " + c.net);
        }
        return {};
    }

    std::string trace(const Board::Trace& t, ExactCopper::Hit* hitBy = nullptr) {
        for (std::size_t k = 0; k + 1 < t.points.size(); ++k) {
            const AIGeom::Vec a{t.points[k].first, t.points[k].second}, b{t.points[k + 1].first, t.points[k + 1].second};
            if (!inside(a) || !inside(b)) return "the outside of the board";
            const std::string hit = against(AIGeom::capsule(a, b, t.width / 2), t.net, t.layer, false, hitBy);
            if (!hit.empty()) return hit;
        }
        return {};
    }

    std::string holeGap(const Board::Via& v) const {
        const double gap = rules.fab.holeGapMm;
        for (const Board::Via& o : board.vias) {
            if (&o == &v || !(o.drill > 0)) continue;
            const double d = std::hypot(o.x - v.x, o.y - v.y);
            if (o.net == v.net && d < 1e-6) continue;
            if (d - o.drill / 2 - v.drill / 2 < gap - kHoleSlack) return "the hole of a via of " + o.net;
        }
        for (const AIPcbMetrics::Part& part : board.parts)
            for (const AIPcbMetrics::Pad& pad : part.pads) {
                if (!(pad.drill > 0)) continue;
                const AIGeom::Vec c = holeCentre(part, pad);
                const double d = std::hypot(c.x - v.x, c.y - v.y);
                if (d - pad.drill / 2 - v.drill / 2 < gap - kHoleSlack)
                    return "the hole of " + part.ref + "." + pad.name;
            }
        return {};
    }

    std::string via(const Board::Via& v, ExactCopper::Hit* hitBy = nullptr) {
        if (!inside({v.x, v.y})) return "the outside of the board";
        const bool ownPads = !rules.viaInPad && v.viaText != "thermal" && v.viaText != "current";
        const int lo = std::min(v.fromLayer, v.toLayer), hi = std::max(v.fromLayer, v.toLayer);
        for (int layer : layers) {
            if (layer < lo || layer > hi) continue;
            const std::string hit = against(AIGeom::circle({v.x, v.y}, AIPcbMetrics::viaSize(v, layer) / 2), v.net,
                                            layer, ownPads, hitBy);
            if (!hit.empty()) return hit;
        }
        // A rule area that bars vias alone is no obstacle of the index.
        if (AIGeom::viaMeetsArea(board, {v.x, v.y}, AIPcbMetrics::viaLargest(v) / 2, lo, hi))
            return "a rule area that bars vias";
        return v.drill > 0 ? holeGap(v) : std::string();
    }
};

// The run's pieces of the board (id below 0) from the given positions on, with what each breaches.
std::vector<std::pair<Piece, std::string>> breaches(const Board& board, const AIBoardDefinition::Definition& def,
                                                    const AIPcbRules::Rules& rules, std::size_t fromTrace,
                                                    std::size_t fromVia) {
    Checker check(board, def, rules);
    std::vector<std::pair<Piece, std::string>> out;
    for (std::size_t i = fromTrace; i < board.traces.size(); ++i) {
        const Board::Trace& t = board.traces[i];
        if (t.id >= 0) continue;
        // A width of 0 or less stands for the class's.
        const double width = t.width > 0 ? t.width : rules.classFor(t.net).trackMm;
        if (width < rules.fab.trackMm - kTolerance) {
            out.push_back({{false, i, true},
                           mm(width, 3) + " mm wide, narrower than the fab's least width of " +
                               mm(rules.fab.trackMm, 3) + " mm"});
            continue;
        }
        std::string hit = check.trace(t);
        if (!hit.empty()) out.push_back({{false, i}, std::move(hit)});
    }
    for (std::size_t i = fromVia; i < board.vias.size(); ++i) {
        if (board.vias[i].id >= 0) continue;
        std::string hit = check.via(board.vias[i]);
        if (!hit.empty()) out.push_back({{true, i}, std::move(hit)});
    }
    return out;
}

bool sameTrace(const Board::Trace& a, const Board::Trace& b) {
    return a.layer == b.layer && a.net == b.net && a.points == b.points && a.width == b.width;
}

bool sameVia(const Board::Via& a, const Board::Via& b) {
    return a.net == b.net && a.x == b.x && a.y == b.y && a.size == b.size;
}

template <typename T, typename Same> bool dropOne(std::vector<T>& list, const T& piece, Same same) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const T& x) { return same(x, piece); });
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Takes the pieces off the board and out of every list of the proposal that holds them.
void takeOff(Proposal& p, const std::vector<std::pair<Piece, std::string>>& found) {
    std::vector<Board::Trace> traces;
    std::vector<Board::Via> vias;
    std::vector<char> gone(p.board.traces.size(), 0), goneVia(p.board.vias.size(), 0);
    for (const auto& [piece, why] : found) {
        if (piece.via) {
            vias.push_back(p.board.vias[piece.index]);
            goneVia[piece.index] = 1;
        } else {
            traces.push_back(p.board.traces[piece.index]);
            gone[piece.index] = 1;
        }
    }
    std::vector<Board::Trace> keptTraces;
    for (std::size_t i = 0; i < p.board.traces.size(); ++i)
        if (!gone[i]) keptTraces.push_back(std::move(p.board.traces[i]));
    std::vector<Board::Via> keptVias;
    for (std::size_t i = 0; i < p.board.vias.size(); ++i)
        if (!goneVia[i]) keptVias.push_back(std::move(p.board.vias[i]));
    p.board.traces = std::move(keptTraces);
    p.board.vias = std::move(keptVias);

    for (const Board::Trace& t : traces) {
        if (dropOne(p.routing.traces, t, sameTrace)) p.routing.trackMm = std::max(0.0, p.routing.trackMm - polylineMm(t.points));
        dropOne(p.pairs.traces, t, sameTrace);
        dropOne(p.vias.stubs, t, sameTrace);
        dropOne(p.fanout.stubs, t, sameTrace);
        dropOne(p.stitching.stubs, t, sameTrace);
        dropOne(p.strandedTakenUp.laidBack, t, sameTrace);
    }
    for (const Board::Via& v : vias) {
        dropOne(p.routing.vias, v, sameVia);
        dropOne(p.pairs.vias, v, sameVia);
        dropOne(p.vias.vias, v, sameVia);
        dropOne(p.fanout.vias, v, sameVia);
        dropOne(p.stitching.vias, v, sameVia);
    }
}

// The board with the pieces taken off.
Board without(const Board& board, const std::vector<std::pair<Piece, std::string>>& pieces) {
    Proposal bare;
    bare.board = board;
    takeOff(bare, pieces);
    return std::move(bare.board);
}

// Whether the piece is one of `vias` or `traces`.
bool pieceIn(const Proposal& p, const Piece& piece, const std::vector<Board::Via>& vias,
             const std::vector<Board::Trace>& traces) {
    if (piece.via) {
        const Board::Via& v = p.board.vias[piece.index];
        return std::any_of(vias.begin(), vias.end(), [&](const Board::Via& c) { return sameVia(c, v); });
    }
    const Board::Trace& t = p.board.traces[piece.index];
    return std::any_of(traces.begin(), traces.end(), [&](const Board::Trace& c) { return sameTrace(c, t); });
}

// Whether the piece is a track or via of the run's routing, whose joins its count holds.
bool routingPiece(const Proposal& p, const Piece& piece) { return pieceIn(p, piece, p.routing.vias, p.routing.traces); }

// Whether the piece is a via or stub of the stitching plan.
bool stitchingPiece(const Proposal& p, const Piece& piece) {
    return pieceIn(p, piece, p.stitching.vias, p.stitching.stubs);
}

// One node of a net's copper in the flood of what is joined to what: its shapes by layer, and
// whether it holds what it joins (a pad, host copper, copper in a zone or on a plane of its net).
struct Node {
    std::vector<std::pair<int, AIGeom::Shape>> shapes;
    AIGeom::Bounds box;
    bool anchored = false;          // held without a zone: a pad, host copper, copper on a plane
    std::vector<std::size_t> zones; // the board's zones of its net that hold a point of it
    Piece piece; // for the run's tracks and vias
    bool run = false;
    bool pad = false;
    int layer = 0;                 // a track's
    std::vector<AIGeom::Vec> ends; // a track's first and last points
    std::string name;              // a pad's, as a count of open ends names it ("REF.PAD", "#k" for the k-th of a name)
    bool onPlane = false;          // copper on a plane layer of its net, which joins it to all such copper

    bool holds() const { return anchored || !zones.empty(); }
};

void addShape(Node& node, int layer, AIGeom::Shape shape) {
    const AIGeom::Bounds b = shape.bounds();
    node.box.grow(b.minX, b.minY);
    node.box.grow(b.maxX, b.maxY);
    node.shapes.push_back({layer, std::move(shape)});
}

// Whether the two nodes' copper is joined on a layer: overlapping, not only touching.
bool touch(const Node& a, const Node& b) {
    if (!a.box.overlaps(b.box)) return false;
    for (const auto& [la, sa] : a.shapes)
        for (const auto& [lb, sb] : b.shapes)
            if (la == lb && AIGeom::joined(sa, sb)) return true;
    return false;
}

// The zones of the net on the layer whose outline holds the point, added to `out` once each.
void zonesAt(const Board& board, const std::string& net, int layer, double x, double y, std::vector<std::size_t>& out) {
    for (std::size_t i = 0; i < board.zones.size(); ++i) {
        const AIPcbMetrics::Zone& z = board.zones[i];
        if (z.net == net && z.layer == layer && z.outline.size() >= 3 && AIGeom::insideEvenOdd(z.outline, x, y) &&
            std::find(out.begin(), out.end(), i) == out.end())
            out.push_back(i);
    }
}

// Whether the layer is a plane of the net.
bool planeOf(const AIPcbRules::Rules& rules, int layer, const std::string& net) {
    const AIPcbRules::Layer* l = rules.layer(layer);
    return l != nullptr && l->role == 1 && std::find(l->nets.begin(), l->nets.end(), net) != l->nets.end();
}

// Each net's copper of the nets, the pieces `skipped` left out: its tracks and vias, then its
// pads, as nodes; a net with neither tracks nor vias only with `padsAlone`.
std::map<std::string, std::vector<Node>> netCopper(const Board& board, const AIPcbRules::Rules& rules,
                                                   const std::set<std::string>& nets,
                                                   const std::set<std::pair<bool, std::size_t>>& skipped,
                                                   bool padsAlone = false) {
    std::vector<int> layers = rules.copperLayers();
    if (layers.empty()) layers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    std::map<std::string, std::vector<Node>> byNet;
    if (padsAlone)
        for (const std::string& net : nets) byNet[net];
    for (std::size_t i = 0; i < board.traces.size(); ++i) {
        const Board::Trace& t = board.traces[i];
        if (nets.count(t.net) == 0 || skipped.count({false, i}) != 0) continue;
        Node node;
        node.piece = {false, i};
        node.run = t.id < 0;
        for (std::size_t k = 0; k + 1 < t.points.size(); ++k)
            addShape(node, t.layer,
                     AIGeom::capsule({t.points[k].first, t.points[k].second},
                                     {t.points[k + 1].first, t.points[k + 1].second}, std::max(t.width / 2, 0.0)));
        for (const auto& q : t.points) zonesAt(board, t.net, t.layer, q.first, q.second, node.zones);
        node.anchored = !node.run;
        node.layer = t.layer;
        if (!t.points.empty())
            node.ends = {{t.points.front().first, t.points.front().second},
                         {t.points.back().first, t.points.back().second}};
        byNet[t.net].push_back(std::move(node));
    }
    for (std::size_t i = 0; i < board.vias.size(); ++i) {
        const Board::Via& v = board.vias[i];
        if (nets.count(v.net) == 0 || skipped.count({true, i}) != 0) continue;
        Node node;
        node.piece = {true, i};
        node.run = v.id < 0;
        const int lo = std::min(v.fromLayer, v.toLayer), hi = std::max(v.fromLayer, v.toLayer);
        for (int layer : layers) {
            if (layer < lo || layer > hi) continue;
            addShape(node, layer, AIGeom::circle({v.x, v.y}, AIPcbMetrics::viaSize(v, layer) / 2));
            const bool plane = planeOf(rules, layer, v.net);
            node.anchored = node.anchored || plane;
            node.onPlane = node.onPlane || plane;
            zonesAt(board, v.net, layer, v.x, v.y, node.zones);
        }
        node.anchored = node.anchored || !node.run;
        byNet[v.net].push_back(std::move(node));
    }
    for (const AIPcbMetrics::Part& part : board.parts) {
        if (part.graphic) continue;
        const std::vector<std::string> owners = AIGeom::padOwners(part);
        for (std::size_t i = 0; i < part.pads.size(); ++i) {
            const AIPcbMetrics::Pad& pad = part.pads[i];
            const auto it = byNet.find(pad.net);
            if (it == byNet.end()) continue;
            Node node;
            node.anchored = true;
            node.pad = true;
            node.name = owners[i];
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            for (int layer : layers)
                if (AIPcbMetrics::padOnLayer(part, pad, layer)) {
                    for (AIGeom::Shape& s : AIGeom::padShapes(part, pad, layer)) addShape(node, layer, std::move(s));
                    zonesAt(board, pad.net, layer, c.first, c.second, node.zones);
                    node.onPlane = node.onPlane || (pad.throughHole && planeOf(rules, layer, pad.net));
                }
            it->second.push_back(std::move(node));
        }
    }
    return byNet;
}

// `on(a, b)` for each pair of nodes that touch (a before b), found through a grid of their boxes
// (an empty box in no cell) and tested where their boxes meet, unless `skip(a, b)` says the pair
// needs no test.
template <typename Skip, typename On> void eachTouching(const std::vector<Node>& nodes, Skip skip, On on) {
    std::vector<std::array<double, 4>> boxes;
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    for (const Node& n : nodes)
        boxes.push_back(n.box.empty() ? std::array<double, 4>{kNone, kNone, kNone, kNone}
                                      : std::array<double, 4>{n.box.minX, n.box.minY, n.box.maxX, n.box.maxY});
    CellGrid grid;
    grid.build(boxes, 2);
    std::vector<std::size_t> near;
    for (std::size_t a = 0; a < nodes.size(); ++a) {
        const std::array<double, 4>& box = boxes[a];
        grid.near(box[0], box[1], box[2], box[3], near);
        for (const std::size_t b : near)
            if (b > a && !skip(a, b) && touch(nodes[a], nodes[b])) on(a, b);
    }
}

// The run's tracks and vias (id below 0) of the nets, the pieces `gone` left out, that their
// net's copper joins to no pad, no copper with a host id and nothing on a plane of the net:
// copper a take-back leaves joined to nothing. A zone of the net joins what its outline holds
// (a pad by its centre), so that one whose fill reaches no pad joins nothing. Each net's copper
// (its pieces and pads) is tested pair by pair where their boxes meet.
std::vector<std::pair<Piece, std::string>> joinedToNothing(const Board& board, const AIPcbRules::Rules& rules,
                                                           const std::set<std::string>& nets,
                                                           const std::vector<std::pair<Piece, std::string>>& gone) {
    std::set<std::pair<bool, std::size_t>> skipped;
    for (const auto& [piece, why] : gone) skipped.insert({piece.via, piece.index});
    std::vector<std::pair<Piece, std::string>> out;
    for (auto& [net, nodes] : netCopper(board, rules, nets, skipped)) {
        // The nodes, then one a zone of the board.
        AIGeom::DisjointSets sets(nodes.size() + board.zones.size());
        const auto find = [&](std::size_t k) { return sets.find(static_cast<int>(k)); };
        for (std::size_t k = 0; k < nodes.size(); ++k)
            for (const std::size_t z : nodes[k].zones)
                sets.join(static_cast<int>(k), static_cast<int>(nodes.size() + z));
        eachTouching(
            nodes, [&](std::size_t a, std::size_t b) { return find(a) == find(b); },
            [&](std::size_t a, std::size_t b) { sets.join(static_cast<int>(a), static_cast<int>(b)); });
        std::set<int> held;
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].anchored) held.insert(find(k));
        for (std::size_t k = 0; k < nodes.size(); ++k)
            if (nodes[k].run && held.count(find(k)) == 0) out.push_back({nodes[k].piece, "joined to no pad"});
    }
    return out;
}

// Whether the node's shapes on the layer are joined to the shape.
bool meets(const Node& node, int layer, const AIGeom::Shape& shape) {
    for (const auto& [l, s] : node.shapes)
        if (l == layer && AIGeom::joined(s, shape)) return true;
    return false;
}

// Whether the point lies in the node's copper on the layer.
bool holdsPoint(const Node& node, int layer, AIGeom::Vec q) {
    for (const auto& [l, s] : node.shapes)
        if (l == layer && AIGeom::pointCore(s, q) - s.radius <= kTolerance) return true;
    return false;
}

AIGeom::Vec vec(const AIPcbMetrics::Point& q) { return {q.first, q.second}; }

// The nets' names, the first eight, then how many more.
std::string netList(const std::set<std::string>& nets) {
    std::string names;
    std::size_t shown = 0;
    for (const std::string& n : nets) {
        if (shown++ == 8) {
            names += " and " + std::to_string(nets.size() - 8) + " more";
            break;
        }
        names += (shown > 1 ? ", " : "") + n;
    }
    return names;
}

AIGeom::Vec along(AIGeom::Vec a, AIGeom::Vec b, double t) { return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}; }

// How deep a track cut back still overlaps the copper it meets, and how deep its end lies in the
// copper it ends in: a touch at a tangent would not survive rounding to a file's units.
constexpr double kOverlap = 0.005;

// Whether the node's shapes on the layer overlap the shape by kOverlap at least.
bool overlaps(const Node& node, int layer, const AIGeom::Shape& shape) {
    for (const auto& [l, s] : node.shapes)
        if (l == layer && AIGeom::coreDistance(s, shape) - s.radius - shape.radius <= -kOverlap) return true;
    return false;
}

// How deep the point lies in the shape's copper: its distance to the copper's edge inside it,
// less the distance to the copper outside it.
double depthIn(const AIGeom::Shape& s, AIGeom::Vec p) {
    const double out = AIGeom::pointCore(s, p);
    if (out > 0 || s.kind == AIGeom::Shape::Circle || s.kind == AIGeom::Shape::Capsule) return s.radius - out;
    double edge = 1e300; // inside an area's core: the way to its edge too
    if (s.kind == AIGeom::Shape::Rect) {
        const double dx = p.x - s.centre.x, dy = p.y - s.centre.y;
        const double along = dx * s.axis.x + dy * s.axis.y, across = -dx * s.axis.y + dy * s.axis.x;
        edge = std::min(s.half.x - std::fabs(along), s.half.y - std::fabs(across));
    } else {
        for (std::size_t i = 0; i < s.points.size(); ++i)
            edge = std::min(edge, AIGeom::pointSegment(p, s.points[i], s.points[(i + 1) % s.points.size()]));
    }
    return s.radius + std::max(edge, 0.0);
}

// The fraction of a→b in [from, 1] whose point lies deepest in the shape's copper, when it lies
// kOverlap deep at least; -1 otherwise. Exact for the convex shapes of tracks, vias and pads (the
// depth along a line is concave there); a custom pad's polygon may be missed, which leaves the
// track as it was.
double deepest(const AIGeom::Shape& s, AIGeom::Vec a, AIGeom::Vec b, double from) {
    const auto depth = [&](double t) { return depthIn(s, along(a, b, t)); };
    double lo = from, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (depth(m1) >= depth(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double t = (lo + hi) / 2;
    return depth(t) >= kOverlap ? t : -1;
}

// The track's points with the stretch past the last copper of `live` that meets it cut off its
// far end: each last segment no neighbour meets dropped; the last that one meets cut back to the
// point deepest in a neighbour's copper that leaves every neighbour meeting it overlapped, or
// left whole where no such point is.
std::vector<AIPcbMetrics::Point> cutBack(std::vector<AIPcbMetrics::Point> points, int layer, double r,
                                         const std::vector<const Node*>& live) {
    while (points.size() >= 2) {
        const AIGeom::Vec a = vec(points[points.size() - 2]), b = vec(points.back());
        std::vector<const Node*> meeting;
        for (const Node* n : live)
            if (meets(*n, layer, AIGeom::capsule(a, b, r))) meeting.push_back(n);
        if (meeting.empty()) {
            points.pop_back();
            continue;
        }
        const auto keeps = [&](double t) {
            const AIGeom::Shape kept = AIGeom::capsule(a, along(a, b, t), r);
            return std::all_of(meeting.begin(), meeting.end(),
                               [&](const Node* n) { return overlaps(*n, layer, kept); });
        };
        if (!keeps(1)) break;
        double lo = 0, hi = 1;
        if (keeps(0)) hi = 0;
        for (int i = 0; i < 60 && hi > 0; ++i) {
            const double m = (lo + hi) / 2;
            (keeps(m) ? hi : lo) = m;
        }
        // The deepest of the neighbours' deepest points: an end barely in one neighbour's copper
        // may lie in a stretch that neighbour loses when it is cut back in turn.
        double cut = -1, depth = 0;
        for (const Node* n : meeting)
            for (const auto& [l, shape] : n->shapes) {
                if (l != layer) continue;
                const double t = deepest(shape, a, b, hi);
                if (t < 0) continue;
                const double d = depthIn(shape, along(a, b, t));
                if (cut < 0 || d > depth || (d == depth && t < cut)) {
                    cut = t;
                    depth = d;
                }
            }
        if (cut < 0) break;
        if (cut <= kTolerance)
            points.pop_back();
        else if (cut < 1 - kTolerance)
            points.back() = {a.x + cut * (b.x - a.x), a.y + cut * (b.y - a.y)};
        break;
    }
    return points;
}

// The track's shapes again from its points.
void reshape(Node& node, const Board::Trace& t, const std::vector<AIPcbMetrics::Point>& points) {
    node.shapes.clear();
    node.box = {};
    for (std::size_t k = 0; k + 1 < points.size(); ++k)
        addShape(node, t.layer, AIGeom::capsule(vec(points[k]), vec(points[k + 1]), std::max(t.width / 2, 0.0)));
    node.ends = {vec(points.front()), vec(points.back())};
}

// What taking off dead ends does to the run's copper: pieces taken off, tracks cut short.
struct DeadEnds {
    std::vector<std::pair<Piece, std::string>> gone;
    std::map<std::size_t, std::vector<AIPcbMetrics::Point>> cut; // by track, its points now
};

// The run's routing pieces of one net that end nowhere: a track with an end in no other copper
// of its net, or a via that meets its net's copper on one layer at most; neither holding a join
// of a zone or a plane. Such a piece whose neighbours all touch one another is taken off, which
// parts nothing; a track whose neighbours do not is cut back to the last of them past its end.
// Taken one after another, as each piece taken off or cut may leave a neighbour ending nowhere: a
// piece is looked at again only when a neighbour goes or is cut, and each cut leaves less copper
// (it drops segments, or ends the track at the deepest point of a neighbour on its last one), so
// the work is the net's touching pairs times its most neighbours for each change, and the
// routing's pieces for each piece taken.
void deadEndsOfNet(const Proposal& p, std::vector<Node> nodes, DeadEnds& out) {
    std::vector<std::vector<std::size_t>> next(nodes.size());
    std::set<std::pair<std::size_t, std::size_t>> linked;
    eachTouching(
        nodes, [](std::size_t, std::size_t) { return false; },
        [&](std::size_t a, std::size_t b) {
            next[a].push_back(b);
            next[b].push_back(a);
            linked.insert({a, b});
        });
    std::vector<char> alive(nodes.size(), 1), ours(nodes.size(), 0), cut(nodes.size(), 0);
    // Whether two nodes touch now: as they did, or, once one is cut, as their copper is.
    const auto touchNow = [&](std::size_t a, std::size_t b) {
        if (linked.count({std::min(a, b), std::max(a, b)}) == 0) return false;
        return (!cut[a] && !cut[b]) || touch(nodes[a], nodes[b]);
    };
    std::vector<std::size_t> todo;
    const auto candidate = [&](std::size_t k) { return nodes[k].run && !nodes[k].holds() && !nodes[k].pad; };
    for (std::size_t k = nodes.size(); k-- > 0;)
        if (candidate(k)) todo.push_back(k);
    std::vector<std::size_t> live;
    while (!todo.empty()) {
        const std::size_t k = todo.back();
        todo.pop_back();
        if (!alive[k]) continue;
        live.clear();
        for (const std::size_t j : next[k])
            if (alive[j] && touchNow(k, j)) live.push_back(j);
        const Node& node = nodes[k];
        bool dead = false, freeFront = false, freeBack = false;
        const Board::Trace* t = node.piece.via ? nullptr : &p.board.traces[node.piece.index];
        const auto it = t != nullptr ? out.cut.find(node.piece.index) : out.cut.end();
        const std::vector<AIPcbMetrics::Point>* points = it != out.cut.end() ? &it->second : t ? &t->points : nullptr;
        if (t == nullptr) {
            std::set<int> joined;
            for (const auto& [layer, disc] : node.shapes)
                for (const std::size_t j : live)
                    if (meets(nodes[j], layer, disc)) joined.insert(layer);
            dead = joined.size() <= 1;
        } else if (points->size() < 2) {
            dead = true;
        } else {
            // An end is held where it lies in a neighbour's copper, or a neighbour's track ends in its cap.
            const double r = std::max(t->width / 2, 0.0);
            const auto lies = [&](const AIPcbMetrics::Point& q) {
                return std::any_of(live.begin(), live.end(), [&](std::size_t j) {
                    if (holdsPoint(nodes[j], t->layer, vec(q))) return true;
                    if (nodes[j].piece.via || nodes[j].pad || nodes[j].layer != t->layer) return false;
                    return std::any_of(nodes[j].ends.begin(), nodes[j].ends.end(), [&](AIGeom::Vec e) {
                        return std::hypot(e.x - q.first, e.y - q.second) <= r + kTolerance;
                    });
                });
            };
            freeFront = !lies(points->front());
            freeBack = !lies(points->back());
            // A track meeting one piece of copper alone, or with both ends in one, is a spur of it.
            const bool spur = std::any_of(live.begin(), live.end(), [&](std::size_t j) {
                return holdsPoint(nodes[j], t->layer, vec(points->front())) &&
                       holdsPoint(nodes[j], t->layer, vec(points->back()));
            });
            dead = freeFront || freeBack || live.size() <= 1 || spur;
        }
        if (!dead) continue;
        // Only the routing's own copper: the vias and fanout stages' and the stitching's are theirs.
        if (ours[k] == 0) ours[k] = routingPiece(p, node.piece) ? 1 : 2;
        if (ours[k] != 1) continue;
        bool apart = false;
        for (std::size_t a = 0; a < live.size() && !apart; ++a)
            for (std::size_t b = a + 1; b < live.size() && !apart; ++b) apart = !touchNow(live[a], live[b]);
        if (!apart) {
            alive[k] = 0;
            if (!node.piece.via) out.cut.erase(node.piece.index);
            out.gone.push_back({node.piece, "ended nowhere"});
            for (const std::size_t j : live)
                if (candidate(j)) todo.push_back(j);
            continue;
        }
        if (t == nullptr) continue;
        std::vector<const Node*> around;
        for (const std::size_t j : live) around.push_back(&nodes[j]);
        const double r = std::max(t->width / 2, 0.0);
        std::vector<AIPcbMetrics::Point> now = *points;
        if (freeBack) now = cutBack(std::move(now), t->layer, r, around);
        if (freeFront) {
            std::reverse(now.begin(), now.end());
            now = cutBack(std::move(now), t->layer, r, around);
            std::reverse(now.begin(), now.end());
        }
        if (now == *points || now.size() < 2) continue;
        reshape(nodes[k], *t, now);
        cut[k] = 1;
        out.cut[node.piece.index] = std::move(now);
        // A neighbour's end may have lain in the stretch cut off.
        for (const std::size_t j : live)
            if (candidate(j)) todo.push_back(j);
    }
}

// The nets whose pieces were taken back routed again; the copper kept net by net where it
// passes the same check. Why they were not routed again, "" when they were.
std::string routeTakenBack(Run& r, const AIBoardDefinition::Definition& edged, const std::set<std::string>& nets) {
    Proposal& p = r.proposal;
    std::string notRun;
    const AIPcbRouter::Result again = routeAgain(r, nets, notRun);
    if (again.traces.empty() && again.vias.empty()) return notRun;
    const Board candidate = AIPcbRouter::applyResult(p.board, again);
    std::set<std::string> bad;
    for (const auto& [piece, why] :
         breaches(candidate, edged, r.rules, p.board.traces.size(), p.board.vias.size()))
        bad.insert(piece.via ? candidate.vias[piece.index].net : candidate.traces[piece.index].net);
    AIPcbRouter::Result kept;
    for (const Board::Trace& t : again.traces)
        if (bad.count(t.net) == 0) kept.traces.push_back(t);
    for (const Board::Via& v : again.vias)
        if (bad.count(v.net) == 0) kept.vias.push_back(v);
    p.board.traces.insert(p.board.traces.end(), kept.traces.begin(), kept.traces.end());
    p.board.vias.insert(p.board.vias.end(), kept.vias.begin(), kept.vias.end());
    for (const std::string& net : again.narrowed)
        if (bad.count(net) == 0) kept.narrowed.push_back(net);
    merge(p.routing, kept, {.measured = true});
    return {};
}

// The nets' records replaced by the open connections the board now leaves, each new one with
// the cause of the take-back; the connections the take-back opened that the routing never
// counted (`opened`) counted in, and the joined count moved by the change in open connections
// from `openBefore`. A count that fails leaves both as they were. `notRun`: why the nets were not
// routed again, "" when they were.
void recordOpen(Run& r, const std::set<std::string>& nets, const std::map<std::string, std::string>& why,
                int openBefore, int opened, const std::string& notRun) {
    AIPcbRouter::Result& routing = r.proposal.routing;
    const AIRoute::OpenCount now = openEnds(r, r.proposal.board, nets);
    if (now.failed) {
        countFailed(routing, now);
        return;
    }
    routing.connections += opened;
    const auto fresh = [&why, &notRun](const std::string& net, const std::string& end) {
        const auto w = why.find(net);
        return AIPcbRouter::Result::Unjoined{
            net, end, AIPcbRouter::Cause::TakenBack,
            "its copper " + (w == why.end() ? std::string("came too close to other copper") : w->second) +
                " and was taken back; " +
                (notRun.empty() ? std::string("routing it again did not join it") : "not routed again: " + notRun)};
    };
    merge(routing, {},
          {.joined = canCount(r) ? Merge::Joined::ByChange : Merge::Joined::Kept,
           .openBefore = openBefore,
           .openAfter = static_cast<int>(now.ends.size()),
           .records = Merge::Records::OpenBefore,
           .recordNets = nets,
           .open = now.ends,
           .fresh = fresh});
}

} // namespace

std::map<std::string, std::vector<PadGroup>> padGroups(const Board& board, const AIPcbRules::Rules& rules,
                                                      const std::set<std::string>& nets) {
    std::map<std::string, std::vector<PadGroup>> out;
    for (auto& [net, nodes] : netCopper(board, rules, nets, {}, true)) {
        // The nodes, then one a zone of the board, then the net's planes.
        const std::size_t planes = nodes.size() + board.zones.size();
        AIGeom::DisjointSets sets(planes + 1);
        const auto find = [&](std::size_t k) { return sets.find(static_cast<int>(k)); };
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            for (const std::size_t z : nodes[k].zones)
                sets.join(static_cast<int>(k), static_cast<int>(nodes.size() + z));
            if (nodes[k].onPlane) sets.join(static_cast<int>(k), static_cast<int>(planes));
        }
        eachTouching(
            nodes, [&](std::size_t a, std::size_t b) { return find(a) == find(b); },
            [&](std::size_t a, std::size_t b) { sets.join(static_cast<int>(a), static_cast<int>(b)); });
        std::map<int, std::size_t> at;
        std::vector<PadGroup>& groups = out[net];
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            const auto [it, fresh] = at.emplace(find(k), groups.size());
            if (fresh) groups.emplace_back();
            PadGroup& g = groups[it->second];
            if (nodes[k].pad) {
                g.pads.push_back(nodes[k].name);
            } else if (nodes[k].piece.via) {
                g.vias.push_back(nodes[k].piece.index);
            } else {
                g.traces.push_back(nodes[k].piece.index);
            }
        }
        std::erase_if(groups, [](const PadGroup& g) { return g.pads.empty() && g.traces.empty() && g.vias.empty(); });
    }
    return out;
}

struct ExactCopper::Impl {
    Checker check;
};

ExactCopper::ExactCopper(const Board& board, const AIBoardDefinition::Definition& edged,
                         const AIPcbRules::Rules& rules)
    : impl(std::make_unique<Impl>(Impl{Checker(board, edged, rules)})) {}

ExactCopper::~ExactCopper() = default;

std::string ExactCopper::track(const Board::Trace& t, Hit* hit) { return impl->check.trace(t, hit); }

std::string ExactCopper::via(const Board::Via& v, Hit* hit) { return impl->check.via(v, hit); }

bool takeBackBreaches(Run& r) {
    Proposal& p = r.proposal;
    if ((p.stagesRun & (kStageVias | kStageRoute | kStageStitch)) == 0) return false;
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(r.definition, p.board);
    const auto found = breaches(p.board, edged, r.rules, 0, 0);
    if (found.empty()) return false;
    std::set<std::string> nets;
    std::map<std::string, std::string> why; // per net, what its copper did: "came too close to ..."
    bool narrow = false;
    for (const auto& [piece, hit] : found) {
        const std::string& net = piece.via ? p.board.vias[piece.index].net : p.board.traces[piece.index].net;
        nets.insert(net);
        why.emplace(net, piece.narrow ? "was " + hit : "came too close to " + hit);
        narrow = narrow || piece.narrow;
    }
    // Stitching joins pours and planes, not pads: its vias are taken back without routing again,
    // and the count before is made without them, so that their going opens no connection.
    std::vector<std::pair<Piece, std::string>> stitching;
    std::set<std::string> routedNets;
    for (const auto& f : found) {
        if (stitchingPiece(p, f.first))
            stitching.push_back(f);
        else
            routedNets.insert(f.first.via ? p.board.vias[f.first.index].net : p.board.traces[f.first.index].net);
    }
    // Of those, the run's own nets are counted and recorded; another net's copper (a pour laid
    // again beside them) is routed again but its connections are not the run's.
    std::set<std::string> own;
    for (const std::string& net : routedNets)
        if (runsNet(r.options.router, net)) own.insert(net);
    // The connections that copper outside the routing joined (the board's own tracks, which a
    // file gives no id, or the vias stage's) are not in the routing's count: those its going
    // opens are counted in, on the board with that copper taken off as well.
    // The run's copper of the nets routed again that their going leaves joined to nothing goes
    // with them.
    std::vector<std::pair<Piece, std::string>> gone = found;
    const std::vector<std::pair<Piece, std::string>> left = joinedToNothing(p.board, r.rules, routedNets, found);
    gone.insert(gone.end(), left.begin(), left.end());
    std::vector<std::pair<Piece, std::string>> uncounted = stitching;
    for (const auto& f : gone)
        if (own.count(f.first.via ? p.board.vias[f.first.index].net : p.board.traces[f.first.index].net) != 0 &&
            !stitchingPiece(p, f.first) && !routingPiece(p, f.first))
            uncounted.push_back(f);
    AIRoute::OpenCount before, apart;
    if (!own.empty()) {
        // The board as it stands where no stitching piece goes, without a copy of it.
        before = stitching.empty() ? openEnds(r, p.board, own) : openEnds(r, without(p.board, stitching), own);
        apart = uncounted.size() == stitching.size() ? before : openEnds(r, without(p.board, uncounted), own);
    }
    for (const auto& [piece, why] : gone) {
        if (piece.via)
            r.takenBack.vias.push_back(p.board.vias[piece.index]);
        else
            r.takenBack.traces.push_back(p.board.traces[piece.index]);
    }
    takeOff(p, gone);
    const std::string notRun = routedNets.empty() ? std::string() : routeTakenBack(r, edged, routedNets);
    if (!own.empty()) {
        const AIRoute::OpenCount& failed = before.failed ? before : apart;
        if (failed.failed) {
            countFailed(p.routing, failed);
        } else {
            const int open = static_cast<int>(before.ends.size()), opened = static_cast<int>(apart.ends.size());
            recordOpen(r, own, why, std::max(open, opened), std::max(0, opened - open), notRun);
        }
    }
    sayUnroutedAgain(p.routing);
    // The nets routed again, or why not; then those whose taken-back copper was stitching alone,
    // which is never routed again.
    std::set<std::string> stitchedOnly;
    for (const std::string& net : nets)
        if (routedNets.count(net) == 0) stitchedOnly.insert(net);
    std::string done;
    if (!routedNets.empty())
        done = (notRun.empty() ? ", their nets routed again where they could be: "
                               : ", not routed again (" + notRun + "): ") +
               netList(routedNets);
    if (!stitchedOnly.empty())
        done += (routedNets.empty() ? ", " : "; ") + std::string("the stitching of ") + netList(stitchedOnly) +
                " not laid again (it joins pours and planes, not pads)";
    p.checks.push_back({Severity::Warning, "",
                        std::to_string(found.size()) +
                            " piece(s) of this run's copper came closer to other copper, "
                            "a hole or the board's edge than the rules allow" +
                            (narrow ? std::string(", or were narrower than the fab's least width,") : "") +
                            " and were taken back" +
                            (left.empty() ? std::string()
                                          : " with " + std::to_string(left.size()) +
                                                " piece(s) of their nets that their going left joined to no pad") +
                            done,
                        "see the unjoined connections marked \"" + kTakenBack + "\"", "layout: breach taken back"});
    return true;
}

// The tracks cut short in the proposal's board and every list of it that holds them.
void cutShort(Proposal& p, const std::map<std::size_t, std::vector<AIPcbMetrics::Point>>& cut) {
    for (const auto& entry : cut) {
        const std::vector<AIPcbMetrics::Point>& points = entry.second;
        Board::Trace& t = p.board.traces[entry.first];
        const auto swap = [&](std::vector<Board::Trace>& list) {
            const auto at =
                std::find_if(list.begin(), list.end(), [&](const Board::Trace& x) { return sameTrace(x, t); });
            if (at == list.end()) return false;
            at->points = points;
            return true;
        };
        if (swap(p.routing.traces))
            p.routing.trackMm = std::max(0.0, p.routing.trackMm - polylineMm(t.points) + polylineMm(points));
        swap(p.pairs.traces);
        swap(p.vias.stubs);
        swap(p.fanout.stubs);
        swap(p.stitching.stubs);
        swap(p.strandedTakenUp.laidBack);
        t.points = points;
    }
}

// The pairs laid whose copper ends nowhere: their lines say it goes.
void saidOfPairs(Proposal& p, const DeadEnds& dead) {
    std::set<std::string> nets;
    const auto ofPair = [&](const Piece& piece) {
        if (piece.via) return pieceIn(p, piece, p.pairs.vias, {});
        return pieceIn(p, piece, {}, p.pairs.traces);
    };
    for (const auto& g : dead.gone)
        if (ofPair(g.first))
            nets.insert(g.first.via ? p.board.vias[g.first.index].net : p.board.traces[g.first.index].net);
    for (const auto& c : dead.cut)
        if (ofPair({false, c.first})) nets.insert(p.board.traces[c.first].net);
    if (nets.empty()) return;
    for (std::string& line : p.pairs.laid) {
        // "P / N: ..."
        const std::size_t colon = line.find(": "), slash = line.find(" / ");
        if (colon == std::string::npos || slash == std::string::npos || slash > colon) continue;
        std::string named;
        for (const std::string& net : {line.substr(0, slash), line.substr(slash + 3, colon - slash - 3)})
            if (nets.count(net) != 0) named += (named.empty() ? "" : ", ") + net;
        if (!named.empty())
            line += "; then its copper that ended at no other copper of its net (" + named + ") was taken off";
    }
}

namespace {

// The records of the nets written again from the ends their copper now leaves open: copper
// taken off that was a group of its own (a pair laid loose) no longer asks for a connection. The
// joined count stays; the connections move with the records.
// `counted` is the count of the board as it now is, where the caller made it.
void settleRecords(Run& r, const std::set<std::string>& nets, const AIRoute::OpenCount* counted) {
    AIPcbRouter::Result& routing = r.proposal.routing;
    const AIRoute::OpenCount now = counted != nullptr ? *counted : openEnds(r, r.proposal.board, nets);
    if (now.failed) {
        countFailed(routing, now);
        return;
    }
    const int before = static_cast<int>(routing.unjoined.size());
    merge(routing, {}, {.records = Merge::Records::OpenBefore, .recordNets = nets, .open = now.ends});
    routing.connections =
        std::max(routing.routed, routing.connections + static_cast<int>(routing.unjoined.size()) - before);
}

} // namespace

// The routing's tracks with each stretch shorter than kShortest merged into its neighbour, their
// ends kept: a segment of a few nanometres rounds to nothing in a file's units.
void mergeShortStretches(Proposal& p) {
    constexpr double kShortest = 1e-4;
    std::map<std::size_t, std::vector<AIPcbMetrics::Point>> merged;
    for (std::size_t i = 0; i < p.board.traces.size(); ++i) {
        const std::vector<AIPcbMetrics::Point>& points = p.board.traces[i].points;
        std::vector<AIPcbMetrics::Point> now;
        for (const AIPcbMetrics::Point& q : points) {
            if (!now.empty() && std::hypot(q.first - now.back().first, q.second - now.back().second) < kShortest) {
                if (now.size() > 1) now.back() = q;
                continue;
            }
            now.push_back(q);
        }
        if (now.size() != points.size() && now.size() > 1 && routingPiece(p, {false, i})) merged[i] = std::move(now);
    }
    cutShort(p, merged);
}

bool takeOffDeadEnds(Run& r) {
    Proposal& p = r.proposal;
    if ((p.stagesRun & kStageRoute) == 0 || (p.routing.traces.empty() && p.routing.vias.empty())) return false;
    mergeShortStretches(p);
    std::set<std::string> nets;
    for (const Board::Trace& t : p.routing.traces) nets.insert(t.net);
    for (const Board::Via& v : p.routing.vias) nets.insert(v.net);
    DeadEnds dead;
    for (auto& [net, nodes] : netCopper(p.board, r.rules, nets, {})) deadEndsOfNet(p, std::move(nodes), dead);
    if (dead.gone.empty() && dead.cut.empty()) return false;
    const auto netOf = [&](bool via, std::size_t index) -> const std::string& {
        return via ? p.board.vias[index].net : p.board.traces[index].net;
    };
    const auto changedNets = [&] {
        std::set<std::string> out;
        for (const auto& g : dead.gone) out.insert(netOf(g.first.via, g.first.index));
        for (const auto& c : dead.cut) out.insert(netOf(false, c.first));
        return out;
    };
    // The count the records are kept by holds the joins too: a net it finds more open with the
    // change keeps its copper as it was.
    // The count of the board taken off as tried, where every change is kept.
    std::optional<AIRoute::OpenCount> counted;
    if (canCount(r)) {
        const std::set<std::string> changed = changedNets();
        Proposal trial;
        trial.board = p.board;
        cutShort(trial, dead.cut);
        takeOff(trial, dead.gone);
        const AIRoute::OpenCount before = openEnds(r, p.board, changed);
        const AIRoute::OpenCount after = openEnds(r, trial.board, changed);
        if (before.failed || after.failed) return false;
        std::map<std::string, int> open;
        for (const AIRoute::OpenEnd& e : after.ends) ++open[e.net];
        for (const AIRoute::OpenEnd& e : before.ends) --open[e.net];
        const std::size_t erased =
            std::erase_if(dead.gone, [&](const auto& g) { return open[netOf(g.first.via, g.first.index)] > 0; }) +
            std::erase_if(dead.cut, [&](const auto& c) { return open[netOf(false, c.first)] > 0; });
        if (erased == 0) counted = after;
    }
    const std::set<std::string> changed = changedNets();
    if (changed.empty()) return false;
    const std::string names = netList(changed);
    const std::size_t gone = dead.gone.size(), cut = dead.cut.size();
    saidOfPairs(p, dead);
    cutShort(p, dead.cut);
    takeOff(p, dead.gone);
    if (canCount(r)) settleRecords(r, changed, counted ? &*counted : nullptr);
    sayUnroutedAgain(p.routing);
    p.checks.push_back({Severity::Note, "",
                        "this run's copper that ended at no other copper of its net was taken off (" +
                            std::to_string(gone) + " piece(s) whole, " + std::to_string(cut) +
                            " track(s) cut short); what the rest joins stays joined: " + names,
                        "", "layout: dead ends taken off"});
    return true;
}

void settlePours(Run& r) {
    const std::set<std::string> pours = signalPourNets(r.rules, r.options.router);
    if (pours.empty() || !canCount(r)) return;
    AIPcbRouter::Result& routing = r.proposal.routing;
    const AIRoute::OpenCount now = openEnds(r, r.proposal.board, pours);
    if (now.failed) {
        countFailed(routing, now);
        return;
    }
    const int before = static_cast<int>(std::count_if(routing.unjoined.begin(), routing.unjoined.end(),
                                                      [&](const auto& u) { return pours.count(u.net) != 0; }));
    merge(routing, {},
          {.joined = Merge::Joined::ByChange,
           .openBefore = before,
           .openAfter = static_cast<int>(now.ends.size()),
           .records = Merge::Records::OpenBefore,
           .recordNets = pours,
           .open = now.ends,
           .fresh = [](const std::string& net, const std::string& end) {
               return AIPcbRouter::Result::Unjoined{
                   net, end, AIPcbRouter::Cause::Congested,
                   "the " + net + " pour does not reach it once the closing check has laid copper again"};
           }});
    sayUnroutedAgain(routing);
}

namespace {

// The point of segment a-b nearest the item's core, and of such points (an overlap's stretch)
// the one nearest the middle of the item's box: the distance is convex along the segment for
// the convex cores of pads, tracks and vias.
AIGeom::Vec nearestOnSegment(AIGeom::Vec a, AIGeom::Vec b, const AIGeom::Item& item) {
    const auto at = [&](double t) { return AIGeom::Vec{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; };
    const auto gap = [&](double t) { return AIGeom::pointCore(item.shape, at(t)); };
    double lo = 0, hi = 1;
    for (int k = 0; k < 60; ++k) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (gap(m1) <= gap(m2))
            hi = m2;
        else
            lo = m1;
    }
    const double best = (lo + hi) / 2, least = gap(best) + kTolerance;
    // The ends of the stretch within the least distance, each side of `best`.
    const auto edge = [&](double from, double to) {
        for (int k = 0; k < 60; ++k) {
            const double m = (from + to) / 2;
            if (gap(m) <= least)
                from = m;
            else
                to = m;
        }
        return from;
    };
    const double t0 = edge(best, 0), t1 = edge(best, 1);
    const double cx = (item.box.minX + item.box.maxX) / 2, cy = (item.box.minY + item.box.maxY) / 2;
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    const double t = length > 0 ? ((cx - a.x) * dx + (cy - a.y) * dy) / length : 0;
    return at(std::clamp(t, std::min(t0, t1), std::max(t0, t1)));
}

} // namespace

void nameOwnClashes(Run& r) {
    Proposal& p = r.proposal;
    if ((p.stagesRun & (kStageVias | kStageRoute | kStageStitch)) == 0) return;
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(r.definition, p.board);
    Checker check(p.board, edged, r.rules);
    // Each clash once: a piece and the copper it overlaps, a pair of the board's own pieces named
    // from the first of them.
    std::set<std::pair<std::string, std::string>> said;
    const auto ofNet = [](const std::string& net) { return net.empty() ? std::string(" of no net") : " of " + net; };
    // The copper of other nets the shape overlaps, each named with the place on a-b nearest it.
    const auto overlaps = [&](const std::string& kind, const std::string& owner, const std::string& net, int layer,
                              const AIGeom::Shape& shape, AIGeom::Vec a, AIGeom::Vec b) {
        check.copper.query(layer, shape.bounds().inflated(check.reach), check.found);
        for (int i : check.found) {
            const AIGeom::Item& c = check.copper.items[static_cast<std::size_t>(i)];
            // Pads, tracks and vias only: a drawing's copper (a text's box) is not measured exactly.
            if (c.net == net ||
                (c.kind != AIGeom::Item::Pad && c.kind != AIGeom::Item::Track && c.kind != AIGeom::Item::Via))
                continue;
            if (AIGeom::coreDistance(shape, c.shape) - shape.radius - c.shape.radius >= -kTolerance) continue;
            if (!said.insert({std::min(owner, c.owner), std::max(owner, c.owner)}).second) continue;
            std::string other = c.kind == AIGeom::Item::Pad   ? c.owner
                                : c.kind == AIGeom::Item::Via ? "a via"
                                                              : "a track";
            other += ofNet(c.net);
            const AIGeom::Vec at = nearestOnSegment(a, b, c);
            p.checks.push_back(
                {Severity::Warning, net,
                 "the board's own " + kind + ofNet(net) + " on " + AIPcbRules::layerName(layer) + " at (" +
                     mm(at.x, 2) + ", " + mm(at.y, 2) + ") overlaps " + other + ": a short, kept as the board came",
                 "move or take up that copper and route its net again", "layout: board's copper clashes"});
        }
    };
    for (std::size_t i = 0; i < p.board.traces.size(); ++i) {
        const Board::Trace& t = p.board.traces[i];
        if (t.id < 0) continue;
        const std::string owner = t.id >= 1 ? "track " + std::to_string(t.id) : "track @" + std::to_string(i);
        for (std::size_t k = 0; k + 1 < t.points.size(); ++k) {
            const AIGeom::Vec a{t.points[k].first, t.points[k].second},
                b{t.points[k + 1].first, t.points[k + 1].second};
            overlaps("track", owner, t.net, t.layer, AIGeom::capsule(a, b, t.width / 2), a, b);
        }
    }
    for (std::size_t i = 0; i < p.board.vias.size(); ++i) {
        const Board::Via& v = p.board.vias[i];
        if (v.id < 0) continue;
        const std::string owner = v.id >= 1 ? "via " + std::to_string(v.id) : "via @" + std::to_string(i);
        const int lo = std::min(v.fromLayer, v.toLayer), hi = std::max(v.fromLayer, v.toLayer);
        for (int layer : check.layers)
            if (layer >= lo && layer <= hi)
                overlaps("via", owner, v.net, layer, AIGeom::circle({v.x, v.y}, AIPcbMetrics::viaSize(v, layer) / 2),
                         {v.x, v.y}, {v.x, v.y});
    }
}

} // namespace AIPcbLayout::detail
