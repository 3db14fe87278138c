// The records of the connections the delivered board leaves open, written once after its last
// copper change: one for each end the board's count finds apart, named as the count names it,
// each keeping a router's reason only where a test on the delivered board bears it out. The
// tests, cheapest first: copper of the net taken back reached the end; every straight way out
// of its pads comes too near other copper; no straight track at the class width joins it to the
// rest of the net; the net routed alone on the board with its areas leaves it open too. What a
// test refutes is said as the test found it; what the pass's budget leaves untested is said to
// be untested.

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "board/text.h"
#include "layout/pcb_layout_detail.h"
#include "layout/route_stage_detail.h"

namespace AIPcbLayout::detail {

namespace {

using AIPcbMetrics::Board;
using AIPcbRouter::Cause;
using Unjoined = AIPcbRouter::Result::Unjoined;

constexpr double kPi = 3.14159265358979323846;
// The pass's seconds after its count: under a route limit this share of it, within these
// bounds and never past the run's deadline; without one, the most it takes. Under a count
// budget the counts below bound it and no clock is read.
constexpr double kPassShare = 0.03, kLeastPassS = 0.05, kMostPassS = 2.0, kUnboundedPassS = 5.0;
// Nets the pass routes alone, and the cells each such run may expand under a count budget
// (the run's own count, where smaller).
constexpr int kAloneNets = 8;
constexpr std::int64_t kAloneCells = 300'000;
// Pads of an end, and pads of the rest of its net nearest each, a straight track is tried
// between.
constexpr std::size_t kEndPads = 8, kNearestPads = 8;

// What the pass may spend.
struct Budget {
    bool clock = false;
    AIPcbRouter::Deadline until{};
    double seconds = 0;
    int aloneLeft = kAloneNets;
    std::int64_t cells = 0;

    double leftS() const { return until.leftS(); }
    bool spent() const { return clock && until.passed(); }
    // How the pass's budget reads in a line it left untested.
    std::string text() const {
        return clock ? "its " + mm(seconds, 2) + " s"
                     : "its " + std::to_string(kAloneNets) + " runs of a net alone of " + std::to_string(cells) +
                           " cells";
    }
};

// The budget, from now: the pass's share of the route limit, ending at the run's deadline at the
// latest.
Budget passBudget(const Run& r) {
    Budget b;
    const RouteBudget& route = r.routeBudget;
    const std::int64_t own = r.options.router.expansionLimit;
    b.cells = own > 0 ? std::min(own, kAloneCells) : kAloneCells;
    if (route.noClock) return b;
    b.clock = true;
    b.seconds = route.limitS > 0 ? std::clamp(kPassShare * route.limitS, kLeastPassS, kMostPassS) : kUnboundedPassS;
    b.until = AIPcbRouter::Deadline::in(b.seconds).sooner(r.deadline);
    b.seconds = std::max(0.0, std::min(b.seconds, b.leftS()));
    return b;
}

bool has(const std::string& text, std::string_view words) { return text.find(words) != std::string::npos; }

// The claims a record's words make that the pass tests.
struct Claims {
    bool takenBack = false; // its copper was taken back
    bool exits = false;     // every way out of its pads comes too near other copper
    bool noWay = false;     // no way joins it to the rest of the net
    bool alone = false;     // ... even with no other track on the board
    bool area = false;      // the ways found come too near a keepout or rule area
    bool any() const { return takenBack || exits || noWay || alone || area; }
};

Claims claimsOf(const Unjoined& u) {
    Claims c;
    c.takenBack = u.cause == Cause::TakenBack;
    c.exits = has(u.detail, "each way out of its pads");
    c.noWay = has(u.detail, "no way was found on the grid") || has(u.detail, "no way from it") ||
              u.cause == Cause::Walled || u.cause == Cause::Existing;
    c.alone = has(u.detail, "even with no other track on the board") || has(u.detail, "even across other nets' tracks");
    c.area = has(u.detail, "a keepout or rule area");
    return c;
}

// Words about the end's own pads or naming the end: they do not carry to another end. Those of
// the way between its pads and the rest of the net do.
bool ownWords(const Unjoined& u) {
    return u.cause == Cause::Outside || u.cause == Cause::Enclosed || has(u.detail, "each way out of its pads") ||
           has(u.detail, "no way out of its pads") || has(u.detail, "beside it") || has(u.detail, "a way out of its pads") ||
           (!u.end.empty() && has(u.detail, u.end));
}

// The run's copper of every net taken off: the board with its own copper and its areas.
Board bareBoard(const Board& board) {
    Board bare = board;
    std::erase_if(bare.traces, [](const Board::Trace& t) { return t.id < 0; });
    std::erase_if(bare.vias, [](const Board::Via& v) { return v.id < 0; });
    return bare;
}

// "a 0.25 mm track at 0.20 mm clearance": the net's class as the routers lay it.
std::string profileOf(const AIPcbRules::Rules& rules, const std::string& net) {
    const AIPcbRules::NetClass& c = rules.classFor(net);
    return mm(std::max(c.trackMm, rules.fab.trackMm), 2) + " mm track at " +
           mm(std::max(c.clearanceMm, rules.fab.spaceMm), 2) + " mm clearance";
}

std::string at(AIGeom::Vec p) { return "(" + mm(p.x, 2) + ", " + mm(p.y, 2) + ")"; }

// One pad of the board by its count name.
struct PadAt {
    const AIPcbMetrics::Part* part = nullptr;
    const AIPcbMetrics::Pad* pad = nullptr;
    AIGeom::Vec centre;
};

// What the way a net takes routed alone comes too near on the delivered board: the nets whose
// tracks and vias engines laid, the nets of the board's own copper, and copper of no net.
struct AloneMeets {
    std::set<std::string> laid, own, other;
    bool none() const { return laid.empty() && own.empty() && other.empty(); }
};

// The first four names.
std::string firstNames(const std::set<std::string>& names) {
    std::string out;
    std::size_t shown = 0;
    for (const std::string& n : names)
        if (shown++ < 4) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The open records of one pass, and what it measures them on.
struct Pass {
    Run& r;
    Budget budget;
    AIBoardDefinition::Definition edged;
    std::map<std::string, PadAt> pads; // by count name
    std::map<std::string, std::vector<PadGroup>> groups;
    std::optional<ExactCopper> exact;
    std::map<std::pair<std::string, bool>, std::optional<bool>> aloneJoins; // by (net, grid); unset: untested
    std::map<std::pair<std::string, bool>, AloneMeets> aloneMeets;

    explicit Pass(Run& run) : r(run) {}

    const Board& board() const { return r.proposal.board; }
    ExactCopper& check() {
        if (!exact) exact.emplace(board(), edged, r.rules);
        return *exact;
    }
    const PadGroup* groupOf(const std::string& net, const std::string& end) const;
    bool onBoard(const PadAt& p) const { return !edged.hasOutline || AIBoardDefinition::contains(edged, {p.centre.x, p.centre.y}); }
};

void indexPads(Pass& s) {
    for (const AIPcbMetrics::Part& part : s.board().parts) {
        if (part.graphic) continue;
        const std::vector<std::string> owners = AIGeom::padOwners(part);
        for (std::size_t i = 0; i < part.pads.size(); ++i) {
            const AIPcbMetrics::Pad& pad = part.pads[i];
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            s.pads[owners[i]] = {&part, &pad, {c.first, c.second}};
        }
    }
}

const PadGroup* Pass::groupOf(const std::string& net, const std::string& end) const {
    const auto it = groups.find(net);
    if (it == groups.end()) return nullptr;
    for (const PadGroup& g : it->second)
        if (std::find(g.pads.begin(), g.pads.end(), end) != g.pads.end()) return &g;
    return nullptr;
}

// The copper layers both pads are on.
std::vector<int> sharedLayers(const Run& r, const PadAt& a, const PadAt& b) {
    std::vector<int> layers = r.rules.copperLayers();
    if (layers.empty()) layers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    std::erase_if(layers, [&](int l) {
        return !AIPcbMetrics::padOnLayer(*a.part, *a.pad, l) || !AIPcbMetrics::padOnLayer(*b.part, *b.pad, l);
    });
    return layers;
}

Board::Trace straight(const Run& r, const std::string& net, int layer, AIGeom::Vec a, AIGeom::Vec b) {
    Board::Trace t;
    t.net = net;
    t.layer = layer;
    t.width = std::max(r.rules.classFor(net).trackMm, r.rules.fab.trackMm);
    t.points = {{a.x, a.y}, {b.x, b.y}};
    return t;
}

// The end's pads on the board, at most kEndPads.
std::vector<std::pair<std::string, PadAt>> endPads(const Pass& s, const std::string& net, const std::string& end) {
    std::vector<std::pair<std::string, PadAt>> out;
    const PadGroup* g = s.groupOf(net, end);
    const std::vector<std::string> names = g != nullptr ? g->pads : std::vector<std::string>{end};
    for (const std::string& name : names) {
        const auto it = s.pads.find(name);
        if (it == s.pads.end() || !s.onBoard(it->second)) continue;
        out.emplace_back(name, it->second);
        if (out.size() == kEndPads) break;
    }
    return out;
}

// A straight track at the class width from a pad of the end to a pad of the rest of its net that
// keeps every clearance on the delivered board: its words, or nothing.
std::optional<std::string> straightWay(Pass& s, const std::string& net, const std::string& end) {
    const PadGroup* own = s.groupOf(net, end);
    std::vector<std::pair<std::string, PadAt>> rest;
    for (const auto& [name, p] : s.pads)
        if (p.pad->net == net && s.onBoard(p) && (own == nullptr || std::find(own->pads.begin(), own->pads.end(), name) == own->pads.end()) && name != end)
            rest.emplace_back(name, p);
    for (const auto& [from, a] : endPads(s, net, end)) {
        std::vector<std::pair<double, std::size_t>> nearest;
        for (std::size_t k = 0; k < rest.size(); ++k)
            nearest.push_back({std::hypot(rest[k].second.centre.x - a.centre.x, rest[k].second.centre.y - a.centre.y), k});
        std::sort(nearest.begin(), nearest.end());
        nearest.resize(std::min(nearest.size(), kNearestPads));
        for (const auto& [d, k] : nearest)
            for (const int layer : sharedLayers(s.r, a, rest[k].second))
                if (s.check().track(straight(s.r, net, layer, a.centre, rest[k].second.centre)).empty())
                    return "a straight " + profileOf(s.r.rules, net) + " from " + from + " to " + rest[k].first +
                           " on " + AIPcbRules::layerName(layer) + " keeps every clearance on the delivered board";
    }
    return std::nullopt;
}

// How far the pad's copper reaches from its centre, at most.
double padReach(const PadAt& p) {
    double x0, y0, x1, y1;
    AIPcbMetrics::padBox(*p.part, *p.pad, x0, y0, x1, y1);
    double reach = 0;
    for (const double x : {x0, x1})
        for (const double y : {y0, y1}) reach = std::max(reach, std::hypot(x - p.centre.x, y - p.centre.y));
    return reach;
}

// A straight way out of a pad of the end, in one of the board's eight directions or along the
// pad's own axes, on a layer the pad is on, past its copper by the class width and clearance,
// that keeps every clearance on the delivered board: its words, or nothing.
std::optional<std::string> wayOut(Pass& s, const std::string& net, const std::string& end) {
    const AIPcbRules::NetClass& c = s.r.rules.classFor(net);
    const double beyond = std::max(c.trackMm, s.r.rules.fab.trackMm) + std::max(c.clearanceMm, s.r.rules.fab.spaceMm);
    std::vector<int> layers = s.r.rules.copperLayers();
    if (layers.empty()) layers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    for (const auto& [name, p] : endPads(s, net, end)) {
        std::vector<double> turns;
        for (int k = 0; k < 8; ++k) turns.push_back(45.0 * k);
        for (int k = 0; k < 4; ++k) turns.push_back(std::fmod(p.part->rotation + p.pad->rotation + 90.0 * k + 720.0, 360.0));
        std::sort(turns.begin(), turns.end());
        turns.erase(std::unique(turns.begin(), turns.end(), [](double a, double b) { return std::fabs(a - b) < 1e-6; }),
                    turns.end());
        const double reach = padReach(p) + beyond;
        for (const int layer : layers) {
            if (!AIPcbMetrics::padOnLayer(*p.part, *p.pad, layer)) continue;
            for (const double turn : turns) {
                const double t = turn * kPi / 180;
                const AIGeom::Vec tip{p.centre.x + reach * std::cos(t), p.centre.y + reach * std::sin(t)};
                if (!s.check().track(straight(s.r, net, layer, p.centre, tip)).empty()) continue;
                const AIPcbMetrics::Part& part = *p.part;
                const bool under = tip.x >= part.minX && tip.x <= part.maxX && tip.y >= part.minY &&
                                   tip.y <= part.maxY &&
                                   (part.x - p.centre.x) * std::cos(t) + (part.y - p.centre.y) * std::sin(t) > 0;
                return "a straight way out of " + name + " toward " + at(tip) + " on " + AIPcbRules::layerName(layer) +
                       (under ? ", under its part," : "") + " keeps every clearance on the delivered board";
            }
        }
    }
    return std::nullopt;
}

// Whether copper of the net the closing check took back reached the end: the end's piece of the
// board with that copper laid again holds some of it.
bool takenBackReached(Pass& s, const std::string& net, const std::string& end) {
    Board with = s.board();
    const std::size_t traces = with.traces.size(), vias = with.vias.size();
    for (const Board::Trace& t : s.r.takenBack.traces)
        if (t.net == net) with.traces.push_back(t);
    for (const Board::Via& v : s.r.takenBack.vias)
        if (v.net == net) with.vias.push_back(v);
    if (with.traces.size() == traces && with.vias.size() == vias) return false;
    const auto groups = padGroups(with, s.r.rules, {net});
    for (const PadGroup& g : groups.at(net)) {
        if (std::find(g.pads.begin(), g.pads.end(), end) == g.pads.end()) continue;
        return std::any_of(g.traces.begin(), g.traces.end(), [&](std::size_t i) { return i >= traces; }) ||
               std::any_of(g.vias.begin(), g.vias.end(), [&](std::size_t i) { return i >= vias; });
    }
    return false;
}

// The net routed alone on the board with its areas (the board's own copper kept, the run's
// taken off) by the grid router or the run's other router: whether its copper joins the end to a
// pad of the net the delivered board leaves apart from it, and, where it does, the words of what
// that way meets on the delivered board; unset past the budget.
std::optional<bool> joinsAlone(Pass& s, const std::string& net, const std::string& end, bool grid) {
    const auto key = std::make_pair(net, grid);
    if (const auto it = s.aloneJoins.find(key); it != s.aloneJoins.end()) return it->second;
    const RouteEngine& router = grid ? s.r.engines.routing.grid : s.r.engines.routing.second;
    if (!router || s.budget.aloneLeft <= 0 || s.budget.spent()) return std::nullopt;
    --s.budget.aloneLeft;
    AIPcbRouter::Options o = s.r.options.router;
    o.nets = {net};
    o.firstNets.clear();
    o.wallRuns = nullptr;
    o.engine = grid ? "grid" : "v2";
    if (s.budget.clock) {
        o.expansionLimit = 0;
        o.timeLimitS = std::max(kLeastRouterS, s.budget.leftS() / (grid ? kGridOverrun : 1.0));
        o.deadline = s.budget.until;
    } else {
        o.expansionLimit = s.budget.cells;
    }
    const Board bare = bareBoard(s.board());
    const AIPcbRouter::Result alone = router(bare, s.r.definition, s.r.rules, o, {});
    const Board laid = AIPcbRouter::applyResult(bare, alone);
    const PadGroup* apart = s.groupOf(net, end);
    bool joined = false;
    const auto groups = padGroups(laid, s.r.rules, {net});
    for (const PadGroup& g : groups.at(net)) {
        if (std::find(g.pads.begin(), g.pads.end(), end) == g.pads.end()) continue;
        joined = std::any_of(g.pads.begin(), g.pads.end(), [&](const std::string& pad) {
            return apart == nullptr ? pad != end : std::find(apart->pads.begin(), apart->pads.end(), pad) == apart->pads.end();
        });
    }
    s.aloneJoins[key] = joined;
    if (!joined) return false;
    // What that way meets on the delivered board: tracks and vias laid by engines, the board's own
    // copper, or what no net owns.
    AloneMeets& meets = s.aloneMeets[key];
    const auto meet = [&](const std::string& what, const ExactCopper::Hit& hit) {
        if (what.empty()) return;
        if (hit.net.empty())
            meets.other.insert(what);
        else
            (hit.laid ? meets.laid : meets.own).insert(hit.net);
    };
    for (const Board::Trace& t : alone.traces) {
        ExactCopper::Hit hit;
        meet(s.check().track(t, &hit), hit);
    }
    for (const Board::Via& v : alone.vias) {
        ExactCopper::Hit hit;
        meet(s.check().via(v, &hit), hit);
    }
    return true;
}

// The record of an end no router's record speaks for.
Unjoined freshRecord(Pass& s, const std::string& net, const std::string& end) {
    const auto p = s.pads.find(end);
    if (p != s.pads.end() && !s.onBoard(p->second))
        return {net, end, Cause::Outside, end + " lies outside the board: nothing to route from"};
    std::string detail = p == s.pads.end() ? "copper of the net that no pad of the net joins, which the delivered board leaves apart"
                                           : "the delivered board leaves it apart from the rest of the net";
    const PadGroup* g = s.groupOf(net, end);
    if (g != nullptr && g->traces.empty() && g->vias.empty() && s.r.rules.planeLayerFor(net) >= 0)
        detail += "; no copper joins its pads to the net's plane";
    return {net, end, Cause::Search, detail};
}

// Each open end of the count with its record: the router's record of that end; else one of a
// pad in the same piece of the net, which keeps its name; else one of a pad in a piece the count
// kept that is no larger than the end's (two pieces apart, either may be named), which keeps
// its name too; else, where one end and one record of the net are left, that record with the
// end's name where its words are not of its own pads; else a fresh one. Records of ends the
// board joins go; `fresh` marks the fresh ones.
std::vector<Unjoined> settle(Pass& s, const std::vector<Unjoined>& records, const std::vector<AIRoute::OpenEnd>& ends,
                             std::vector<char>& fresh) {
    std::vector<std::string> nets;
    std::map<std::string, std::vector<std::string>> byNet;
    for (const AIRoute::OpenEnd& e : ends) {
        if (byNet.find(e.net) == byNet.end()) nets.push_back(e.net);
        byNet[e.net].push_back(e.end);
    }
    std::vector<Unjoined> out;
    for (const std::string& net : nets) {
        const std::vector<std::string>& open = byNet[net];
        std::vector<const Unjoined*> left;
        for (const Unjoined& u : records)
            if (u.net == net) left.push_back(&u);
        std::vector<const Unjoined*> chosen(open.size(), nullptr);
        std::vector<std::string> names = open;
        std::vector<const PadGroup*> pieces;
        for (const std::string& end : open) pieces.push_back(s.groupOf(net, end));
        const auto take = [&](std::size_t k, const auto& fits, bool ownName) {
            if (chosen[k] != nullptr) return;
            const auto it = std::find_if(left.begin(), left.end(), fits);
            if (it == left.end()) return;
            chosen[k] = *it;
            if (ownName) names[k] = (*it)->end;
            left.erase(it);
        };
        const auto inPiece = [](const PadGroup* g, const std::string& end) {
            return g != nullptr && std::find(g->pads.begin(), g->pads.end(), end) != g->pads.end();
        };
        for (std::size_t k = 0; k < open.size(); ++k)
            take(k, [&](const Unjoined* u) { return u->end == open[k]; }, false);
        for (std::size_t k = 0; k < open.size(); ++k)
            take(k, [&](const Unjoined* u) { return inPiece(pieces[k], u->end); }, true);
        for (std::size_t k = 0; k < open.size(); ++k)
            take(
                k,
                [&](const Unjoined* u) {
                    const PadGroup* g = s.groupOf(net, u->end);
                    return g != nullptr && pieces[k] != nullptr &&
                           std::none_of(pieces.begin(), pieces.end(), [&](const PadGroup* p) { return p == g; }) &&
                           g->pads.size() <= pieces[k]->pads.size();
                },
                true);
        if (std::count(chosen.begin(), chosen.end(), nullptr) == 1 && left.size() == 1 && !ownWords(*left.front()))
            for (std::size_t k = 0; k < open.size(); ++k) take(k, [](const Unjoined*) { return true; }, false);
        for (std::size_t k = 0; k < open.size(); ++k) {
            out.push_back(chosen[k] != nullptr ? Unjoined{net, names[k], chosen[k]->cause, chosen[k]->detail}
                                               : freshRecord(s, net, open[k]));
            fresh.push_back(chosen[k] == nullptr);
        }
    }
    return out;
}

// The record of an end the net routed alone on the board with its areas joins, said from what
// that way meets on the delivered board.
void sayJoinedAlone(Unjoined& u, const AloneMeets& meets, bool grid) {
    const std::string alone = std::string("routed alone on the board with its areas by the ") +
                              (grid ? "grid router" : "second router") + ", the net joins it";
    if (meets.none()) {
        u.cause = Cause::Search;
        u.detail = alone + " by a way that keeps every clearance on the delivered board; no router laid that way";
        return;
    }
    if (meets.own.empty() && meets.other.empty()) {
        u.cause = Cause::Congested;
        u.detail = alone + "; tracks of " + firstNames(meets.laid) + " took it";
        return;
    }
    u.cause = meets.laid.empty() ? Cause::Existing : Cause::Congested;
    std::string near;
    if (!meets.laid.empty()) near = "tracks and vias of " + firstNames(meets.laid) + " laid before it";
    if (!meets.own.empty()) near += (near.empty() ? "" : ", ") + std::string("the board's own copper of ") + firstNames(meets.own);
    if (!meets.other.empty()) near += (near.empty() ? "" : ", ") + firstNames(meets.other);
    u.detail = alone + "; on the delivered board that way comes too near " + near;
}

// The record's claims tested on the delivered board, cheapest first, its words said again where
// one is refuted or left untested. A fresh record's words claim nothing; a straight way the
// routers left is said of it too.
void test(Pass& s, Unjoined& u, bool fresh) {
    // Words of pads said of copper that holds none.
    if (s.pads.count(u.end) == 0 && (has(u.detail, "its pads") || has(u.detail, "beside it"))) {
        u = freshRecord(s, u.net, u.end);
        return;
    }
    const Claims c = claimsOf(u);
    if (!c.any() && !fresh) return;
    if (s.budget.spent()) {
        if (c.any())
            u.detail += "; not measured again on the delivered board within the record pass's budget (" +
                        s.budget.text() + ")";
        return;
    }
    if (c.takenBack && !takenBackReached(s, u.net, u.end)) {
        u = freshRecord(s, u.net, u.end);
        fresh = true;
    }
    if (c.exits)
        if (const auto way = wayOut(s, u.net, u.end)) {
            const std::size_t of = u.detail.find(", of ");
            u.detail = "on the grid each cell about its pads for a " + profileOf(s.r.rules, u.net) +
                       " came too near tracks or vias laid before it" +
                       (of == std::string::npos ? std::string() : u.detail.substr(of)) + "; off the grid " + *way;
            return;
        }
    if ((fresh && u.cause != Cause::Outside) || c.noWay || c.alone || c.area)
        if (const auto way = straightWay(s, u.net, u.end)) {
            u.cause = Cause::Search;
            u.detail = *way + "; no router laid it";
            return;
        }
    if (!(c.alone || c.area)) return;
    // A wall the grid measured is held to the grid router alone; an area's line and a wall of
    // the board to the run's engine alone, then to the grid router.
    const bool gridWall = c.alone && has(u.detail, "on the grid");
    std::vector<bool> routers;
    if (gridWall || engineOf(s.r.options.router.engine) == Engine::Grid || !s.r.engines.routing.second)
        routers = {true};
    else
        routers = {false, true};
    for (const bool grid : routers) {
        const std::optional<bool> joins = joinsAlone(s, u.net, u.end, grid);
        if (!joins) {
            u.detail += "; not measured again on the delivered board within the record pass's budget (" +
                        s.budget.text() + ")";
            return;
        }
        if (!*joins) continue;
        sayJoinedAlone(u, s.aloneMeets[{u.net, grid}], grid);
        return;
    }
}

// Connections at least the joined ones and the records, where no count says which ends are open.
void countRecords(AIPcbRouter::Result& routing) {
    routing.connections = std::max(routing.connections, routing.routed + static_cast<int>(routing.unjoined.size()));
}

// The records' reasons left as the routers gave them, each claim said to be untested and why.
void leaveUntested(AIPcbRouter::Result& routing, const char* why) {
    bool changed = false;
    for (Unjoined& u : routing.unjoined)
        if (claimsOf(u).any()) {
            u.detail += std::string("; not measured again on the delivered board (") + why + ")";
            changed = true;
        }
    if (changed) {
        for (std::size_t i = 0; i < routing.unjoined.size() && i < routing.unrouted.size(); ++i)
            routing.unrouted[i] = unroutedLine(routing.unjoined[i]);
        restateUnrouted(routing);
    }
    countRecords(routing);
}

} // namespace

void writeOpenRecords(Run& r) {
    Proposal& p = r.proposal;
    if ((p.stagesRun & kStageRoute) == 0) return;
    if (r.stopped) return countRecords(p.routing);
    if (!r.before("the records' reasons tested on the delivered board"))
        return leaveUntested(p.routing, "the time limit ran out");
    sayInTheWay(r);
    if (!canCount(r)) return countRecords(p.routing);
    Pass s(r);
    s.edged = AIPcbMetrics::withBoardEdge(r.definition, p.board);
    // The count within the run's deadline; the tests of the claims within their share after it.
    AIPcbRouter::Options o = countOptions(r.options.router, nullptr);
    o.deadline = o.deadline.sooner(r.deadline);
    const AIRoute::OpenCount count = r.engines.routing.count(p.board, r.definition, r.rules, o);
    s.budget = passBudget(r);
    AIPcbRouter::Result& routing = p.routing;
    if (count.failed) {
        countFailed(routing, count);
        return leaveUntested(routing, "the count failed");
    }
    indexPads(s);
    std::set<std::string> nets;
    for (const AIRoute::OpenEnd& e : count.ends) nets.insert(e.net);
    s.groups = padGroups(p.board, r.rules, nets);
    std::vector<char> fresh;
    std::vector<Unjoined> records = settle(s, routing.unjoined, count.ends, fresh);
    for (std::size_t k = 0; k < records.size(); ++k) test(s, records[k], fresh[k] != 0);
    // The joined count kept unless the board joins more than it says; ends the routers never
    // counted are connections too.
    const int open = static_cast<int>(records.size());
    if (routing.routed + open >= routing.connections)
        routing.connections = routing.routed + open;
    else
        routing.routed = routing.connections - open;
    std::vector<AIPcbRouter::Result::Line> lines;
    for (const Unjoined& u : records) lines.push_back(unroutedLine(u));
    const bool changed = lines != routing.unrouted;
    routing.unjoined = std::move(records);
    routing.unrouted = std::move(lines);
    if (changed) restateUnrouted(routing);
}

} // namespace AIPcbLayout::detail
