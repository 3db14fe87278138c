// The demo boards read by the board reader: placed again from scratch by the place stage with
// both placing engines, the placement held to the independent placement judge; and stripped
// of their copper and laid again where they stand by every copper stage, with both routing
// engines on short budgets, the run's copper held to the independent routing check against
// the rest of the board, its own edge and the copper its file's texts and drawings put on
// copper layers, and every connection it counts joined or named; with the library's rules and
// with the net classes and board rules of the board's own project file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board/geom_basic.h"
#include "board/text.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "route/second_router.h"
#include "support/demo_rules.h"
#include "support/golden.h"
#include "support/pad_joins.h"
#include "support/placement_judge.h"
#include "support/placer_boards.h"

namespace {

// ---- The claims of "enclosed" and "walled" lines, tested on the run's board

// The rules with every class raised to the fab's least width and spacing, as every track is.
AIPcbRules::Rules fabRaised(AIPcbRules::Rules rules) {
    for (AIPcbRules::NetClass& c : rules.classes) {
        c.trackMm = std::max(c.trackMm, rules.fab.trackMm);
        c.clearanceMm = std::max(c.clearanceMm, rules.fab.spaceMm);
    }
    return rules;
}

bool overlaps(double x0, double y0, double x1, double y1, const std::array<double, 4>& box) {
    return x0 <= box[2] && box[0] <= x1 && y0 <= box[3] && box[1] <= y1;
}

// The parts, track segments and vias of the board that reach into `box`, nothing else: all a
// short stub inside it can come near.
AIPcbMetrics::Board copperNear(const AIPcbMetrics::Board& board, const std::array<double, 4>& box) {
    AIPcbMetrics::Board out = board;
    out.parts.clear();
    out.traces.clear();
    out.vias.clear();
    out.zones.clear();
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            double reach = std::hypot(pad.width, pad.height);
            for (const AIPcbMetrics::Ring& ring : pad.polygons)
                for (const AIPcbMetrics::Point& q : ring) reach = std::max(reach, std::hypot(q.first, q.second));
            if (overlaps(c.first - reach, c.second - reach, c.first + reach, c.second + reach, box)) {
                out.parts.push_back(part);
                break;
            }
        }
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            const auto& a = t.points[i];
            const auto& b = t.points[i + 1];
            const double r = t.width / 2;
            if (!overlaps(std::min(a.first, b.first) - r, std::min(a.second, b.second) - r,
                          std::max(a.first, b.first) + r, std::max(a.second, b.second) + r, box))
                continue;
            AIPcbMetrics::Board::Trace piece = t;
            piece.points = {a, b};
            out.traces.push_back(piece);
        }
    for (const AIPcbMetrics::Board::Via& v : board.vias)
        if (overlaps(v.x - v.size / 2, v.y - v.size / 2, v.x + v.size / 2, v.y + v.size / 2, box))
            out.vias.push_back(v);
    return out;
}

// The pads a record's end names ("U1.3"): those of that part and name on the net.
std::vector<std::pair<const AIPcbMetrics::Part*, const AIPcbMetrics::Pad*>>
padsNamed(const AIPcbMetrics::Board& board, const std::string& net, const std::string& end) {
    std::vector<std::pair<const AIPcbMetrics::Part*, const AIPcbMetrics::Pad*>> out;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net && part.ref + "." + pad.name == end) out.push_back({&part, &pad});
    return out;
}

// A straight stub of the net's track width that leaves a pad of the end along either way of
// one of the pad's own axes, on a copper layer of the pad, and keeps every clearance the
// independent check measures (other nets' copper by its real shapes and that of the board
// file's drawings, holes, the edge, keepouts); empty when there is none. A stub runs from the
// pad's centre until its end stands the clearance beyond the pad's copper.
std::string freeStub(const AIPcbMetrics::Board& board, const std::string& boardFile,
                     const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& raised,
                     const std::string& net, const std::string& end) {
    const AIPcbRules::NetClass& cls = raised.classFor(net);
    const double width = cls.trackMm, clearance = cls.clearanceMm;
    double widest = clearance;
    for (const AIPcbRules::NetClass& c : raised.classes) widest = std::max(widest, c.clearanceMm);
    routecheck::Settings settings;
    settings.secondRouter = true;
    for (const auto& [part, pad] : padsNamed(board, net, end)) {
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(*part, *pad);
        const double turn = AIGeom::radians(part->rotation + pad->rotation);
        const double co = std::cos(turn), si = std::sin(turn);
        // Along the pad's +x, -x, +y and -y: how far its copper reaches from its centre.
        const double local[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& d : local) {
            double extent = std::fabs(d[0]) * pad->width / 2 + std::fabs(d[1]) * pad->height / 2;
            for (const AIPcbMetrics::Ring& ring : pad->polygons)
                for (const AIPcbMetrics::Point& q : ring) extent = std::max(extent, d[0] * q.first + d[1] * q.second);
            const double length = extent + width / 2 + clearance;
            const double ux = d[0] * co - d[1] * si, uy = d[0] * si + d[1] * co;
            const std::pair<double, double> from = c, to = {c.first + ux * length, c.second + uy * length};
            const double reach = length + width + widest + 1;
            const std::array<double, 4> box = {c.first - reach, c.second - reach, c.first + reach, c.second + reach};
            const AIPcbMetrics::Board near = copperNear(board, box);
            for (const AIPcbRules::Layer& layer : raised.layers) {
                if (layer.role != 0 || !AIPcbMetrics::padOnLayer(*part, *pad, layer.id)) continue;
                AIPcbRouter::Result stub;
                AIPcbMetrics::Board::Trace t;
                t.layer = layer.id;
                t.net = net;
                t.width = width;
                t.points = {from, to};
                stub.traces.push_back(t);
                stub.trackMm = length;
                if (!routecheck::check(near, definition, raised, stub, settings).breaches.empty()) continue;
                // Held to the copper the file's texts and drawings put on copper layers too.
                routecheck::Settings drawn = settings;
                drawn.boardFile = boardFile;
                if (routecheck::check(near, definition, raised, stub, drawn).breaches.empty())
                    return AIText::fixed(width, 2) + " mm stub " + AIText::fixed(from.first, 3) + ", " +
                           AIText::fixed(from.second, 3) + " to " + AIText::fixed(to.first, 3) + ", " +
                           AIText::fixed(to.second, 3) + " on " + AIPcbRules::layerName(layer.id) +
                           " keeps every clearance";
            }
        }
    }
    return {};
}

// ---- "walled … even with no other track" and "congested", held to the net routed alone

// Cells the second router may expand routing one net alone.
constexpr std::int64_t kAloneCells = 20000000;

// The result, with no copper where the independent check finds a breach in it: such copper
// shows no way.
AIPcbRouter::Result withoutBreach(AIPcbRouter::Result r, const AIPcbMetrics::Board& bare,
                                  const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules) {
    routecheck::Settings settings;
    settings.secondRouter = true;
    if (!routecheck::check(bare, definition, rules, r, settings).breaches.empty()) {
        r.traces.clear();
        r.vias.clear();
    }
    return r;
}

// The net routed alone at its class's width by the second router, as tracks, on the bare board.
AIPcbRouter::Result aloneBySecondRouter(const AIPcbMetrics::Board& bare,
                                        const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                                        const AIPcbRouter::Options& router, const std::string& net) {
    AIPcbRouter::Options alone = router;
    alone.nets = {net};
    alone.firstNets.clear();
    alone.expansionLimit = kAloneCells;
    alone.routePlaneNets = true;
    alone.usePours = false;
    alone.narrowerProfiles = false; // the lines speak of the class's width
    return withoutBreach(AIRoute::route(bare, definition, rules, alone, {}), bare, definition, rules);
}

// The same net routed alone by the grid router on a small count budget.
AIPcbRouter::Result aloneByGridRouter(const AIPcbMetrics::Board& bare, const AIBoardDefinition::Definition& definition,
                                      const AIPcbRules::Rules& rules, const AIPcbRouter::Options& router,
                                      const std::string& net) {
    AIPcbRouter::Options alone = router;
    alone.nets = {net};
    alone.firstNets.clear();
    alone.expansionLimit = 200000;
    alone.narrowerProfiles = false; // the lines speak of the class's width
    return withoutBreach(AIPcbRouter::route(bare, definition, rules, alone, {}), bare, definition, rules);
}

// Whether the router's count or clock ran out on a connection it left open.
bool budgetSpent(const AIPcbRouter::Result& r) {
    return std::any_of(r.unjoined.begin(), r.unjoined.end(), [](const AIPcbRouter::Result::Unjoined& u) {
        return u.cause == AIPcbRouter::Cause::Time || u.cause == AIPcbRouter::Cause::Search;
    });
}

// The nets a line names as having taken the way: the list after "tracks of " up to " took", or
// after "those of " up to the end of the sentence.
std::vector<std::string> namedNets(const std::string& detail) {
    std::vector<std::string> names;
    std::size_t begin = detail.find("tracks of "), end = std::string::npos;
    if (begin != std::string::npos) {
        begin += 10;
        end = detail.find(" took", begin);
    }
    if (end == std::string::npos) {
        begin = detail.find("those of ");
        if (begin == std::string::npos) return names;
        begin += 9;
        end = std::min(detail.find(';', begin), detail.size());
    }
    const std::string list = detail.substr(begin, end - begin);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(", ", at), list.size());
        if (comma > at) names.push_back(list.substr(at, comma - at));
        at = comma + 2;
    }
    return names;
}

using BvTest::holds;
using BvTest::joinedPads;
using BvTest::joinsTheRest;
using BvTest::ownerOf;
using BvTest::ownersOf;
using BvTest::padRings;
using BvTest::Piece;
using BvTest::piecesOf;
using BvTest::sameLayer;
using BvTest::segmentRings;

// Whether the other net's copper lies near the pads of the end's group: within a track's width
// and twice the clearance of a pad's copper on its layer, where a track leaving the pad would run.
bool nearItsPads(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const std::string& net,
                 const std::string& end, const std::vector<Piece>& other, double gap) {
    const double width = std::max(rules.classFor(net).trackMm, rules.fab.trackMm);
    for (const auto& [part, pad] : joinedPads(board, piecesOf(board.traces, board.vias, net), net, end)) {
        const std::vector<AIPcbMetrics::Ring> rings = padRings(*part, *pad);
        for (const Piece& o : other) {
            if (o.layer >= 0 && !AIPcbMetrics::padOnLayer(*part, *pad, o.layer)) continue;
            if (segmentRings(o.a, o.b, rings) - o.halfWidth <= width + 2 * gap + 1e-6) return true;
        }
    }
    return false;
}

// Whether the other net's copper comes within the clearance of the way's.
bool alongTheWay(const std::vector<Piece>& way, const std::vector<Piece>& other, double gap) {
    for (const Piece& w : way)
        for (const Piece& o : other)
            if (sameLayer(w.layer, o.layer) &&
                AIGeom::segmentSegment(w.a, w.b, o.a, o.b) - w.halfWidth - o.halfWidth <= gap + 1e-6)
                return true;
    return false;
}

// Pads of the net an end is first routed to alone: its nearest.
constexpr std::size_t kNearPads = 3;

// The bare board with the net's pads cut down to the end's group and the nearest others: the
// rest are taken off the net, copper a way must keep clear of, so that a way found here is one
// on the bare board too.
AIPcbMetrics::Board nearPadsOnly(const AIPcbMetrics::Board& bare, const std::string& net,
                                 const std::vector<std::string>& group) {
    std::vector<AIPcbMetrics::Point> from;
    for (const AIPcbMetrics::Part& part : bare.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net && holds(group, ownerOf(part, pad))) from.push_back(AIPcbMetrics::padCentre(part, pad));
    std::vector<std::pair<double, std::string>> others; // distance to the group, owner text
    for (const AIPcbMetrics::Part& part : bare.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            const std::string owner = ownerOf(part, pad);
            if (pad.net != net || holds(group, owner)) continue;
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            double d = 1e300;
            for (const AIPcbMetrics::Point& e : from)
                d = std::min(d, std::hypot(c.first - e.first, c.second - e.second));
            others.push_back({d, owner});
        }
    std::sort(others.begin(), others.end());
    std::vector<std::string> kept = group;
    for (std::size_t k = 0; k < others.size() && k < kNearPads; ++k) kept.push_back(others[k].second);
    AIPcbMetrics::Board out = bare;
    for (AIPcbMetrics::Part& part : out.parts)
        for (AIPcbMetrics::Pad& pad : part.pads)
            if (pad.net == net && !holds(kept, ownerOf(part, pad))) pad.net.clear();
    return out;
}

// The nets routed alone by the second router on one bare board with one rule set: each line's
// net with the end's group and its nearest pads of the net only (cheap; a way found refutes),
// and the whole net (a way not found confirms). Every run of the board with those rules and the
// same stages before the route stage shares them.
struct AloneRoutes {
    std::map<std::string, AIPcbRouter::Result> whole;                                // by net
    std::map<std::string, std::pair<AIPcbMetrics::Board, AIPcbRouter::Result>> near; // by net and group
};

// What refutes each "enclosed", "walled" and "congested" line of the run: for "enclosed", a
// free stub; for "walled", the net routed alone at its class's width by the grid router on the
// board with every track, via and pour of the run taken off, joining the end the line names;
// for "walled … even with no other track", the net routed alone by the second router joining
// the end, or running out of its count before it was joined; for "congested", no net named, or
// no copper of a named net near the end's pads or along a way either router finds for the net
// alone.
std::string refutedClaims(const AIPcbLayout::Proposal& p, const std::string& boardFile,
                          const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                          const AIPcbRouter::Options& router, AloneRoutes& alone) {
    const AIPcbRules::Rules raised = fabRaised(rules);
    AIPcbMetrics::Board bare = p.board;
    bare.traces.clear();
    bare.vias.clear();
    bare.zones.clear();
    const auto wholeOf = [&](const std::string& net) -> const AIPcbRouter::Result& {
        auto it = alone.whole.find(net);
        if (it == alone.whole.end())
            it = alone.whole.emplace(net, aloneBySecondRouter(bare, definition, rules, router, net)).first;
        return it->second;
    };
    const auto nearOf =
        [&](const std::string& net,
            const std::vector<std::string>& group) -> const std::pair<AIPcbMetrics::Board, AIPcbRouter::Result>& {
        std::string key = net;
        for (const std::string& owner : group) key += "\n" + owner;
        auto it = alone.near.find(key);
        if (it == alone.near.end()) {
            AIPcbMetrics::Board cut = nearPadsOnly(bare, net, group);
            AIPcbRouter::Result r = aloneBySecondRouter(cut, definition, rules, router, net);
            it = alone.near.emplace(key, std::make_pair(std::move(cut), std::move(r))).first;
        }
        return it->second;
    };
    // The end's group: the pads of the net the run's copper joins to it.
    const auto groupOf = [&](const AIPcbRouter::Result::Unjoined& u) {
        return ownersOf(joinedPads(p.board, piecesOf(p.board.traces, p.board.vias, u.net), u.net, u.end));
    };
    std::string out;
    for (std::size_t i = 0; i < p.routing.unjoined.size(); ++i) {
        const AIPcbRouter::Result::Unjoined& u = p.routing.unjoined[i];
        const std::string line =
            i < p.routing.unrouted.size() ? p.routing.unrouted[i].text : u.net + ": " + u.end + " " + u.detail;
        if (u.cause == AIPcbRouter::Cause::Enclosed) {
            const std::string stub = freeStub(p.board, boardFile, definition, raised, u.net, u.end);
            if (!stub.empty()) out += line + "\n    a " + stub + "\n";
        } else if (u.cause == AIPcbRouter::Cause::Walled) {
            // Joined where the net's copper alone joins the end to a pad the run leaves apart from
            // it: of a net whose two pads are apart either may be the end named.
            const AIPcbRouter::Result solo = aloneByGridRouter(bare, definition, rules, router, u.net);
            if (joinsTheRest(bare, solo, u.net, u.end, groupOf(u)))
                out += line + "\n    routed alone on the bare board, it is joined\n";
            // A claim about the board, not about what the grid measured.
            if (u.detail.find("even with no other track") == std::string::npos ||
                u.detail.find("on the grid") != std::string::npos)
                continue;
            const std::vector<std::string> group = groupOf(u);
            const auto& [cut, near] = nearOf(u.net, group);
            if (joinsTheRest(cut, near, u.net, u.end, group)) {
                out += line + "\n    routed alone on the bare board by the second router, it is joined to a near pad\n";
                continue;
            }
            const AIPcbRouter::Result& whole = wholeOf(u.net);
            if (joinsTheRest(bare, whole, u.net, u.end, group))
                out += line + "\n    routed alone on the bare board by the second router, it is joined\n";
            else if (budgetSpent(whole))
                out += line +
                       "\n    routed alone on the bare board, the second router's count ran out before it was joined\n";
        } else if (u.cause == AIPcbRouter::Cause::Congested) {
            const std::vector<std::string> names = namedNets(u.detail);
            if (names.empty()) {
                out += line + "\n    names no net whose copper took the way\n";
                continue;
            }
            std::vector<std::pair<std::vector<Piece>, double>> named; // each named net's copper, its gap
            for (const std::string& name : names)
                named.push_back({piecesOf(p.board.traces, p.board.vias, name),
                                 std::max(raised.classFor(u.net).clearanceMm, raised.classFor(name).clearanceMm)});
            const auto along = [&](const AIPcbRouter::Result& way) {
                const std::vector<Piece> pieces = piecesOf(way.traces, way.vias, u.net);
                return std::any_of(named.begin(), named.end(),
                                   [&](const auto& n) { return alongTheWay(pieces, n.first, n.second); });
            };
            if (std::any_of(named.begin(), named.end(), [&](const auto& n) {
                    return nearItsPads(p.board, raised, u.net, u.end, n.first, n.second);
                }))
                continue;
            // The ways the net alone takes on the bare board: the second router's to the end's
            // nearest pads and to the whole net, the grid router's.
            const std::vector<std::string> group = groupOf(u);
            const auto& [cut, near] = nearOf(u.net, group);
            if (joinsTheRest(cut, near, u.net, u.end, group) && along(near)) continue;
            const AIPcbRouter::Result& whole = wholeOf(u.net);
            const bool joined = joinsTheRest(bare, whole, u.net, u.end, group);
            if (joined && along(whole)) continue;
            const AIPcbRouter::Result grid = aloneByGridRouter(bare, definition, rules, router, u.net);
            if (joinsTheRest(bare, grid, u.net, u.end, group) && along(grid)) continue;
            out += line + "\n    no copper of a net it names lies near its pads" +
                   (joined ? " or along the ways the net routed alone on the bare board takes"
                           : ", and routed alone on the bare board by the second router the net is not joined there") +
                   "\n";
        }
    }
    return out;
}

// The board's copper laid again by every copper stage with the engine, on short budgets, and
// held to the independent routing check.
struct Budget {
    const char* stages = "planes, vias, route, stitch";
    int expansions = 30000;
    int passes = 2; // 0: the router's own
};

// `leastTrackMm`: the least width a track may be laid at (the project's, for its own rules).
void expectRunCopperClear(const AIPcbMetrics::Board& board, const std::string& text, const AIPcbRules::Rules& rules,
                          const char* engine, AloneRoutes& alone, const Budget& budget = {}, double leastTrackMm = 0) {
    std::string error;
    // Router calls bounded by a count of cells expanded, so that no pass reads the clock.
    AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(
        {{"stages", budget.stages}, {"engine", engine}, {"route_expansions", budget.expansions}}, error);
    ASSERT_EQ(error, "");
    if (budget.passes > 0) o.router.passes = budget.passes;
    const AIPcbLayout::Proposal p = AIPcbLayout::run(board, {}, {}, rules, {}, o, {});
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge({}, board);
    const routecheck::Report report = layoutfix::checkRunCopper(p, edged, rules, text);
    // The definition the run's copper stages used.
    AIBoardDefinition::Definition used =
        AIBoardDefinition::withoutPartHoles(edged, AIPcbMetrics::mountingDrills(p.board));
    used.keepouts.insert(used.keepouts.end(), p.addedKeepouts.begin(), p.addedKeepouts.end());
    EXPECT_TRUE(report.breaches.empty()) << report.breaches.size()
                                         << " breach(es), the first: " << report.breaches.front();
    double narrowest = 1e300;
    for (const AIPcbMetrics::Board::Trace& t : p.board.traces)
        if (t.id < 0) narrowest = std::min(narrowest, t.width);
    EXPECT_GE(narrowest, leastTrackMm - 1e-9);
    // Every connection counted is joined or named by a record.
    int named = 0;
    std::string lines;
    for (const AIPcbRouter::Result::Unjoined& u : p.routing.unjoined) named += u.end.empty() ? 0 : 1;
    for (const AIPcbRouter::Result::Line& line : p.routing.unrouted) lines += line.text + "\n";
    EXPECT_EQ(p.routing.routed + named, p.routing.connections) << lines;
    EXPECT_EQ(refutedClaims(p, text, used, rules, o.router, alone), "");
}

// Each board with the library's rules and with those of its own project file.
TEST(DemoBoards, RunCopperKeepsEveryClearance) {
    const std::vector<std::filesystem::path> files = BvTest::demoBoards();
    if (files.empty()) GTEST_SKIP() << "no demo boards in " << BvTest::kDemoBoardFolder;
    for (const auto& file : files) {
        const std::string text = BvTest::readFile(file.string());
        AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text);
        board.traces.clear();
        board.vias.clear();
        board.zones.clear();
        const AIPcbRules::Rules library = BvTest::layerRules(board.copperLayers);
        const AIPcbRules::Rules own = BvTest::projectRules(file, board.copperLayers);
        const double least = std::max(BvTest::readKicadProject(BvTest::projectOf(file)).minTrackMm, 0.0);
        AloneRoutes aloneLibrary, aloneOwn;
        for (const char* engine : {"hybrid", "grid"}) {
            {
                SCOPED_TRACE(file.filename().string() + " " + engine);
                expectRunCopperClear(board, text, library, engine, aloneLibrary);
            }
            SCOPED_TRACE(file.filename().string() + " " + engine + ", its own rules");
            expectRunCopperClear(board, text, own, engine, aloneOwn, {}, least);
        }
    }
}

// A board's own rules take its project's least sizes as the fab's: track width, clearance,
// through-hole drill, annular ring, hole-to-hole gap and copper-to-edge clearance.
TEST(DemoBoards, OwnRulesTakeTheProjectsLeastSizes) {
    const struct {
        const char* board;
        double track, space, drill, annular, holeGap, edge;
    } cases[] = {
        {"complex_hierarchy/complex_hierarchy.kicad_pcb", 0.2032, 0.2, 0.508, 0.05, 0.25, 0.01},
        {"stickhub/StickHub.kicad_pcb", 0.15, 0.15, 0.25, 0.1, 0.25, 0},
        {"kit-dev-coldfire-xilinx_5213/kit-dev-coldfire-xilinx_5213.kicad_pcb", 0.19812, 0, 0.4, 0.05, 0.25, 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        const std::filesystem::path file = std::filesystem::path(BvTest::kDemoBoardFolder) / c.board;
        if (!std::filesystem::exists(BvTest::projectOf(file))) GTEST_SKIP() << "no " << BvTest::projectOf(file);
        const AIPcbRules::Fab fab = BvTest::projectRules(file, 2).fab;
        EXPECT_NEAR(fab.trackMm, c.track, 1e-9);
        EXPECT_NEAR(fab.spaceMm, c.space, 1e-9);
        EXPECT_NEAR(fab.drillMm, c.drill, 1e-9);
        EXPECT_NEAR(fab.annularMm, c.annular, 1e-9);
        EXPECT_NEAR(fab.holeGapMm, c.holeGap, 1e-9);
        EXPECT_NEAR(fab.edgeMm, c.edge, 1e-9);
    }
}

// The route stage alone on a larger count budget, where the grid's flood and the ways it finds
// are put to the test: StickHub's turned pins with the library's rules, carte_test's supply nets
// with its own wide classes.
TEST(DemoBoards, RouteStageLinesHoldOnTheBoard) {
    const std::vector<std::filesystem::path> files = BvTest::demoBoards();
    if (files.empty()) GTEST_SKIP() << "no demo boards in " << BvTest::kDemoBoardFolder;
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const bool stickHub = name == "StickHub.kicad_pcb", carte = name == "carte_test.kicad_pcb";
        if (!stickHub && !carte) continue;
        const std::string text = BvTest::readFile(file.string());
        AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(text);
        board.traces.clear();
        board.vias.clear();
        board.zones.clear();
        const AIPcbRules::Rules rules =
            stickHub ? BvTest::layerRules(board.copperLayers) : BvTest::projectRules(file, board.copperLayers);
        AloneRoutes alone;
        for (const char* engine : {"hybrid", "grid"}) {
            SCOPED_TRACE(name + " " + engine + (stickHub ? "" : ", its own rules"));
            expectRunCopperClear(board, text, rules, engine, alone,
                                 {.stages = "route", .expansions = 300000, .passes = 0});
        }
    }
}

// Small budgets: few annealing steps, the blocks run stopped after a few refine polls.
TEST(DemoBoards, PlaceStageLegalByBothEngines) {
    const std::vector<std::filesystem::path> files = BvTest::demoBoards();
    if (files.empty()) GTEST_SKIP() << "no demo boards in " << BvTest::kDemoBoardFolder;
    for (const auto& file : files) {
        const AIPcbMetrics::Board board = AIChannelReuse::readKicadBoard(BvTest::readFile(file.string()));
        const AIPcbRules::Rules rules = BvTest::layerRules(board.copperLayers);
        for (const char* engine : {"anneal", "blocks"}) {
            SCOPED_TRACE(file.filename().string() + " " + engine);
            std::string error;
            AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(
                {{"stages", "place"}, {"place_engine", engine}, {"reseed", true}, {"reseed_connectors", true}}, error);
            ASSERT_EQ(error, "");
            o.placer.iterations = 300;
            int polls = 0;
            const AIPcbLayout::Proposal p =
                AIPcbLayout::run(board, {}, {}, rules, {}, o, [&](const AIPcbLayout::Frame& f) {
                    return f.stage != "place" || f.text.rfind("detailed placement", 0) != 0 || ++polls < 4;
                });
            std::string faults;
            for (const std::string& f : BvTest::placementFaults(board, p.placement)) faults += f + "\n";
            EXPECT_EQ(faults, "");
        }
    }
}

} // namespace
