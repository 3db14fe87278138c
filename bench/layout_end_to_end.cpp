// The layout pipeline end to end: `AIPcbLayout::run` with every stage on the seeded S and M
// boards (once with the hybrid engine, once with the grid engine alone) and on the demo boards
// read from their files and stripped of copper (laid again where they stand).
//
//   bench_layout_end_to_end [S] [M] [demos] [routers] [folder=<demo folder>] [repair=<s>] [limit=<s>]
//                           [only=<name part>] [engine=<name>] [expansions=<n>] [rules=library|own]
//                           [stages=<list>] [records] [write=<folder>] [copper=kept|zones]
//
// No board word: S, M and demos. `repair` sets the repair passes' budget (the option reader's
// 120 s otherwise; the second pass gets half); `limit` the route stage's limit over all its
// passes (router time limit; automatic otherwise). `routers`: each router alone, at its
// automatic budget, on the stripped demo boards, joins counted by the independent check.
// `only` keeps the demo boards whose file name holds the text; `engine` the demo boards'
// router engine ("hybrid" otherwise); `expansions` a count budget for each router call
// (`route_expansions`: no pass reads the clock, so the copper is the same on every machine);
// `rules` the demo boards' rule set of the demo-board test instead of the proposed one, with the
// nets as read ("library": the library's defaults; "own": the classes, edge clearance and least
// sizes of the board's project file); `stages` the demo boards' stages ("planes,vias,route,stitch"
// otherwise);
// `records` every record of a board left open, whole (the first 12, cut short, otherwise);
// `write` writes each demo board's run into <folder>/<board>.kicad_pcb (the file with its tracks,
// vias and copper zones replaced by the run's, rule areas kept; zones unfilled, for the judge to
// fill) and the run's own counts into <folder>/<board>.json, for KiCad's own check to judge
// (bench/kicad_judge.py);
// `copper=kept` lays the demo boards with their own tracks, vias and zones kept, `copper=zones` with
// their zones alone (stripped of all otherwise). Each demo board's line is followed by the route
// stage's seconds and each step's by the frames (the crystal lines are the route frame before the
// vias, sent only where they laid copper; a step's seconds end at its frame).
//
// Demo boards take the rules proposed for the board, with the class clearance lowered to the
// one the person laid the board at where that is tighter (StickHub and kit-dev-coldfire, 0.15 mm),
// and the net kinds a host gives (a file names none), read from the net names.
//
// Per run: seconds per stage from the frames (each frame closes the work since the one before;
// the "done" frame closes the closing checks), the proposal's own place, route and total
// seconds, connections routed, unjoined connections by cause, breaches of the run's copper in
// the independent routing check, and the quality measures of the proposed board. Demo boards
// add their track length and via count against those of the board's own routing.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/text.h"
#include "layout/layout_tools.h"
#include "layout/pcb_layout.h"
#include "layout/routing_quality.h"
#include "layout/run_copper_check.h"
#include "place/kicad_board.h"
#include "route/diff_pairs.h"
#include "route/second_router.h"
#include "support/demo_rules.h"
#include "support/golden.h"
#include "support/layout_boards.h"
#include "support/placer_boards.h"
#include "support/timing.h"

#include "route/route_checker.cpp"

namespace {

using AIPcbMetrics::Board;

double repairBudgetS = -1; // below 0: as the option reader sets it
double routeLimitS = 0;     // 0: the routers' automatic budgets
double expansions = 0;      // 0: none
std::string onlyBoards;
std::string demoEngine = "hybrid";
std::string demoRules; // empty: the proposed rules
std::string demoStages = "planes,vias,route,stitch";
bool allRecords = false;
// The demo boards' own copper kept: "kept" all of it, "zones" their zones alone; empty: none.
std::string keepCopper;
std::filesystem::path writeFolder; // empty: no file written

AIPcbLayout::Options optionsFrom(const nlohmann::json& args) {
    std::string error;
    nlohmann::json asked = args;
    if (expansions > 0) asked["route_expansions"] = expansions;
    AIPcbLayout::Options o = AILayoutTool::parseLayoutOptions(asked, error);
    if (!error.empty()) std::fprintf(stderr, "options: %s\n", error.c_str());
    if (repairBudgetS >= 0) o.repairBudgetS = repairBudgetS;
    if (routeLimitS > 0) o.router.timeLimitS = routeLimitS;
    return o;
}

// Seconds by step, in the order the steps first report.
struct Steps {
    std::vector<std::string> order;
    std::map<std::string, double> seconds;
    void add(const std::string& step, double s) {
        if (!seconds.count(step)) order.push_back(step);
        seconds[step] += s;
    }
};

// The step a frame closes: the crystal lines are the route frame sent before the vias.
std::string stepOf(const AIPcbLayout::Frame& f) {
    if (f.stage == "done") return "closing";
    if (f.stage == "route" && f.fraction < 0.45) return "crystal";
    return f.stage;
}

struct Run {
    AIPcbLayout::Proposal proposal;
    Steps steps;
    double seconds = 0;
    int breaches = 0;
    int joined = 0; // pad groups the run's tracks, vias and zones join, by the independent check
    int open = 0;   // connections still open on the proposed board, by the same check
    std::string firstBreach;
    std::map<std::string, int> joinedByNet; // the same per net
    std::map<std::string, int> openByNet;
};

Run runOnce(const Board& board, const AIBoardDefinition::Definition& definition, const AIPcbIntent::Intent& intent,
            const AIPcbRules::Rules& rules, const AIPcbLayout::Options& options) {
    Run out;
    const double t0 = BvTest::nowSeconds();
    double last = t0;
    const AIPcbLayout::Progress progress = [&](const AIPcbLayout::Frame& f) {
        const double now = BvTest::nowSeconds();
        out.steps.add(stepOf(f), now - last);
        last = now;
        return true;
    };
    out.proposal = AIPcbLayout::run(board, definition, intent, rules, {}, options, progress);
    out.seconds = BvTest::nowSeconds() - t0;
    const routecheck::Report check =
        layoutfix::checkRunCopper(out.proposal, AIPcbMetrics::withBoardEdge(definition, board), rules);
    out.breaches = static_cast<int>(check.breaches.size());
    out.joined = check.joinedTotal;
    out.open = check.openTotal;
    if (!check.breaches.empty()) out.firstBreach = check.breaches.front();
    out.joinedByNet = check.joined;
    out.openByNet = check.open;
    return out;
}

std::string causes(const AIPcbRouter::Result& r) {
    std::map<std::string, int> by;
    for (const auto& u : r.unjoined) ++by[AIPcbRouter::causeName(u.cause)];
    std::string s;
    for (const auto& [cause, n] : by) s += (s.empty() ? "" : " ") + cause + "=" + std::to_string(n);
    return s.empty() ? "-" : s;
}

// Measured without the ratsnest links: those are the given board's, not what the run left open.
AIPcbQuality::Report quality(const Board& board, const AIPcbRules::Rules& rules) {
    AIPcbQuality::Options o;
    for (const auto& pair : AIPcbPairs::pairsFor(board, rules)) o.pairs.push_back({pair.p, pair.n, pair.width, pair.gap});
    Board copper = board;
    copper.links.clear();
    return AIPcbQuality::measure(copper, o);
}

double trackMm(const Board& b, bool runOnly) {
    double mm = 0;
    for (const auto& t : b.traces)
        if (!runOnly || t.id < 0)
            for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
                mm += std::hypot(t.points[i + 1].first - t.points[i].first, t.points[i + 1].second - t.points[i].second);
    return mm;
}

int viaCount(const Board& b, bool runOnly) {
    int n = 0;
    for (const auto& v : b.vias) n += !runOnly || v.id < 0 ? 1 : 0;
    return n;
}

// Each step's seconds, in the order the steps first reported.
void printSteps(const Steps& steps) {
    for (const auto& step : steps.order) std::printf(" %s %.2f s", step.c_str(), steps.seconds.at(step));
}

void printRun(const char* engine, const Run& r) {
    const AIPcbLayout::Proposal& p = r.proposal;
    std::printf("  %-7s ran %-32s total %7.2f s (run's own %.2f; place %.2f, route %.2f)\n", engine,
                AIPcbLayout::stageNames(p.stagesRun).c_str(), r.seconds, p.totalSeconds, p.placeSeconds,
                p.routeSeconds);
    std::printf("          steps:");
    printSteps(r.steps);
    std::printf("\n          routed %d/%d (%d by the check), open %d (%d by the check), unjoined by cause: %s; breaches "
                "of run copper: %d%s%s\n",
                p.routing.routed, p.routing.connections, r.joined, p.routing.connections - p.routing.routed, r.open,
                causes(p.routing).c_str(), r.breaches,
                r.firstBreach.empty() ? "" : ", first: ", r.firstBreach.c_str());
    if (p.notRouted || !p.refusals.empty())
        std::printf("          refused: %zu problem(s), first: %s\n", p.refusals.size(),
                    p.refusals.empty() ? "" : p.refusals.front().c_str());
}

void printQuality(const Board& board, const AIPcbRules::Rules& rules) {
    const AIPcbQuality::Report q = quality(board, rules);
    std::printf("          quality: %.0f mm of track in %d track(s), %d via(s), %d dangling end(s), detour median %.2f "
                "p90 %.2f, 0/45/90 share %.3f, pairs %d/%d routed, %d coupled, worst skew %.2f mm, %d zone(s) with %d "
                "island(s)\n",
                q.length, q.tracks, q.vias, q.dangling, q.detourMedian, q.detourP90, q.orthoFraction(), q.pairsRouted,
                q.pairs, q.pairsCoupled, q.worstSkew, q.zones, q.islands);
}

// Whether the run's copper joins every pad of `net` into one (no copper of the board's own).
bool joinedWhole(const Run& r, const std::string& net) {
    int pads = 0;
    for (const auto& part : r.proposal.board.parts)
        for (const auto& pad : part.pads) pads += pad.net == net ? 1 : 0;
    const auto it = r.joinedByNet.find(net);
    return pads > 0 && (it == r.joinedByNet.end() ? 0 : it->second) >= pads - 1;
}

// Each pair judged from the copper: both nets joined by the independent check, at least 80 %
// of the P half beside the N half, and the halves within the skew limit; then the pair
// passes' own lines. Returns the number of pairs routed as pairs.
int printPairs(const Run& r, const AIPcbRules::Rules& rules) {
    const AIPcbLayout::Proposal& p = r.proposal;
    const std::vector<AIPcbPairs::Pair> pairs = AIPcbPairs::pairsFor(p.board, rules);
    const AIPcbQuality::Report q = quality(p.board, rules);
    int asPairs = 0;
    for (std::size_t i = 0; i < pairs.size() && i < q.pairStats.size(); ++i) {
        const AIPcbPairs::Pair& pair = pairs[i];
        const AIPcbQuality::PairStat& s = q.pairStats[i];
        const bool joined = joinedWhole(r, pair.p) && joinedWhole(r, pair.n);
        const bool ok = joined && s.coupledFraction >= 0.8 && s.skew <= pair.skewLimit + 1e-6;
        asPairs += ok ? 1 : 0;
        std::printf("          pair %s / %s: %s, %.0f %% side by side, skew %.2f mm (limit %.2f): %s\n", pair.p.c_str(),
                    pair.n.c_str(), joined ? "joined" : "not joined", 100 * s.coupledFraction, s.skew, pair.skewLimit,
                    ok ? "routed as a pair" : "not as a pair");
    }
    for (const auto& line : p.pairs.laid) std::printf("            laid: %s\n", line.c_str());
    for (const auto& line : p.pairs.notLaid) std::printf("            not laid: %s\n", line.c_str());
    return asPairs;
}

bool seeded(const char* name, const BvTest::LayoutBoard& lb, double targetS, double placeTargetS,
            double closingTargetS) {
    std::printf("%s board: %zu parts, %d layers, %.0f x %.0f mm\n", name, lb.board.parts.size(), lb.board.copperLayers,
                lb.board.outlineMaxX - lb.board.outlineMinX, lb.board.outlineMaxY - lb.board.outlineMinY);
    const Run hybrid = runOnce(lb.board, lb.definition, lb.intent, lb.rules, optionsFrom({{"stages", "all"}}));
    printRun("hybrid", hybrid);
    printQuality(hybrid.proposal.board, lb.rules);
    const int hybridPairs = printPairs(hybrid, lb.rules);
    const Run grid =
        runOnce(lb.board, lb.definition, lb.intent, lb.rules, optionsFrom({{"stages", "all"}, {"engine", "grid"}}));
    printRun("grid", grid);
    printQuality(grid.proposal.board, lb.rules);
    printPairs(grid, lb.rules);

    const auto stepS = [](const Run& r, const char* step) {
        const auto it = r.steps.seconds.find(step);
        return it == r.steps.seconds.end() ? 0.0 : it->second;
    };
    bool ok = hybrid.seconds <= targetS;
    std::printf("  targets: total %.2f s <= %.0f s %s", hybrid.seconds, targetS, hybrid.seconds <= targetS ? "met" : "MISSED");
    if (placeTargetS > 0) {
        ok = ok && hybrid.proposal.placeSeconds <= placeTargetS;
        std::printf("; place %.2f s <= %.0f s %s", hybrid.proposal.placeSeconds, placeTargetS,
                    hybrid.proposal.placeSeconds <= placeTargetS ? "met" : "MISSED");
    }
    if (closingTargetS > 0) {
        const double closing = stepS(hybrid, "closing");
        ok = ok && closing <= closingTargetS;
        std::printf("; closing checks %.2f s <= %.0f s %s", closing, closingTargetS,
                    closing <= closingTargetS ? "met" : "MISSED");
    }
    const bool atLeast = hybrid.proposal.routing.routed >= grid.proposal.routing.routed;
    const bool clean = hybrid.breaches == 0 && grid.breaches == 0;
    std::printf("; hybrid routed %d >= grid %d %s; breaches 0 %s; a pair routed as a pair (hybrid: %d) %s\n\n",
                hybrid.proposal.routing.routed, grid.proposal.routing.routed, atLeast ? "met" : "MISSED",
                clean ? "met" : "MISSED", hybridPairs, hybridPairs > 0 ? "met" : "MISSED");
    return ok && atLeast && clean && hybridPairs > 0;
}

// A demo board as read, and stripped of its copper with the definition and proposed rules it is laid with.
struct DemoBoard {
    Board own;
    Board board;
    AIBoardDefinition::Definition definition;
    AIPcbRules::Rules rules;
};

// The clearance the person laid the board at, where it is tighter than the proposed class's.
double personsClearance(const std::string& file) {
    for (const char* name : {"StickHub", "kit-dev-coldfire"})
        if (file.find(name) != std::string::npos) return 0.15;
    return 0;
}

DemoBoard demoBoard(const std::filesystem::path& file) {
    DemoBoard d;
    d.own = AIChannelReuse::readKicadBoard(BvTest::readFile(file.string()));
    d.board = d.own;
    if (keepCopper != "kept") {
        d.board.traces.clear();
        d.board.vias.clear();
    }
    if (keepCopper.empty()) d.board.zones.clear();
    if (demoRules == "library" || demoRules == "own") {
        d.rules = demoRules == "own" ? BvTest::projectRules(file, d.board.copperLayers)
                                     : BvTest::layerRules(d.board.copperLayers);
        return d;
    }
    // A file names no net kinds; the host gives them, read from the names.
    BvTest::describeNetsByName(d.board);
    // No outline of its own: the run and the check take the board's edge.
    d.rules = AIPcbRules::propose(d.board, AIPcbRules::Fab{}, {}, {}, true);
    const double tighter = personsClearance(file.filename().string());
    if (tighter > 0) {
        if (d.rules.classes.empty()) d.rules.classes.push_back(AIPcbRules::NetClass{});
        for (auto& c : d.rules.classes) c.clearanceMm = std::min(c.clearanceMm, tighter);
    }
    return d;
}

std::vector<std::filesystem::path> chosenDemos(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& f : BvTest::demoBoards(folder))
        if (onlyBoards.empty() || f.filename().string().find(onlyBoards) != std::string::npos) files.push_back(f);
    return files;
}

// Each router alone at its automatic budget; joins counted by the independent check.
void routersAlone(const std::filesystem::path& folder) {
    const std::vector<std::filesystem::path> files = chosenDemos(folder);
    std::printf("demo boards in %s (%zu), stripped of copper, each router alone at its automatic budget "
                "(joins by the independent check of the new copper)\n",
                folder.string().c_str(), files.size());
    std::printf("%-38s %11s %8s %6s %11s %8s %6s %8s\n", "board", "grid", "s", "breach", "second", "s", "breach",
                "time x");
    for (const auto& f : files) {
        const DemoBoard d = demoBoard(f);
        // Every net as tracks by both: no plane and no pour is laid here, so the second router
        // may not leave the nets the proposed rules pour to those pours.
        AIPcbRouter::Options o;
        o.routePlaneNets = true;
        o.usePours = false;
        routecheck::Settings settings;
        settings.secondRouter = true;
        const auto one = [&](bool second, double& seconds, routecheck::Report& report) {
            const double t0 = BvTest::nowSeconds();
            const AIPcbRouter::Result r = second ? AIRoute::route(d.board, d.definition, d.rules, o, {})
                                                 : AIPcbRouter::route(d.board, d.definition, d.rules, o, {});
            seconds = BvTest::nowSeconds() - t0;
            report = routecheck::check(d.board, AIPcbMetrics::withBoardEdge(d.definition, d.board), d.rules, r,
                                       settings);
            return r;
        };
        double gs = 0, ss = 0;
        routecheck::Report gc, sc;
        const AIPcbRouter::Result g = one(false, gs, gc);
        const AIPcbRouter::Result s2 = one(true, ss, sc);
        const auto joined = [](const routecheck::Report& c, const AIPcbRouter::Result& r) {
            return std::to_string(c.joinedTotal) + "/" + std::to_string(r.connections);
        };
        std::printf("%-38s %11s %8.2f %6zu %11s %8.2f %6zu %8.2f\n", f.filename().string().c_str(),
                    joined(gc, g).c_str(), gs, gc.breaches.size(), joined(sc, s2).c_str(), ss, sc.breaches.size(),
                    ss / std::max(gs, 1e-9));
    }
    std::printf("\n");
}

// What a board left open: the causes, the route summary's pass sentences and the nets the
// independent check finds open.
void printOpen(const Run& r) {
    const AIPcbRouter::Result& route = r.proposal.routing;
    std::printf("    unjoined by cause: %s\n", causes(route).c_str());
    std::printf("    route: %s\n", route.summary.c_str());
    for (std::size_t i = 0; i < route.unjoined.size() && (allRecords || i < 12); ++i) {
        const auto& u = route.unjoined[i];
        std::printf("    %s %s (%s): %.*s\n", u.net.c_str(), u.end.c_str(), AIPcbRouter::causeName(u.cause),
                    allRecords ? static_cast<int>(u.detail.size()) : 110, u.detail.c_str());
    }
    std::printf("    open by the check (%d):", r.open);
    for (const auto& [net, n] : r.openByNet)
        if (n > 0) std::printf(" %s %d", net.c_str(), n);
    std::printf("\n");
}

// ---- The run written back into its board file ------------------------------------------

// The extent [begin, end) of each form at depth 1 of a KiCad file, with its head word.
struct Form {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string head;
};

std::vector<Form> topForms(const std::string& text) {
    std::vector<Form> forms;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '(') {
            if (++depth == 2) start = i;
        } else if (c == ')') {
            if (depth-- == 2) {
                Form f{start, i + 1, {}};
                std::size_t h = start + 1;
                while (h < text.size() && text[h] != ' ' && text[h] != '\n' && text[h] != '(' && text[h] != ')')
                    f.head += text[h++];
                forms.push_back(f);
            }
        }
    }
    return forms;
}

std::string layerName(int layer, int copperLayers) {
    (void)copperLayers;
    if (layer == AIPcbMetrics::kTopLayer) return "F.Cu";
    if (layer == AIPcbMetrics::kBottomLayer) return "B.Cu";
    return "In" + std::to_string(layer) + ".Cu";
}

std::string mm(double v) { return AIText::fixed(v, 6); }

void writeRun(const std::filesystem::path& source, const Board& run, const std::filesystem::path& target,
              const nlohmann::json& counts) {
    const std::string text = BvTest::readFile(source.string());
    const std::vector<Form> forms = topForms(text);
    std::map<std::string, int> netNumber;
    std::string out;
    std::size_t at = 0;
    std::size_t close = text.rfind(')');
    for (const Form& f : forms) {
        const std::string body = text.substr(f.begin, f.end - f.begin);
        if (f.head == "net") {
            const std::size_t q = body.find('"');
            std::string name;
            if (q != std::string::npos) {
                for (std::size_t i = q + 1; i < body.size() && body[i] != '"'; ++i) {
                    if (body[i] == '\\' && i + 1 < body.size()) ++i;
                    name += body[i];
                }
            } else {
                // (net 3 NAME)
                std::size_t s = body.find(' ', 5);
                if (s != std::string::npos) name = body.substr(s + 1, body.size() - s - 2);
            }
            netNumber[name] = std::atoi(body.c_str() + 5);
        }
        const bool copper = f.head == "segment" || f.head == "arc" || f.head == "via" ||
                            (f.head == "zone" && body.find("(keepout") == std::string::npos);
        if (!copper) continue;
        out += text.substr(at, f.begin - at);
        at = f.end;
    }
    out += text.substr(at, close - at);
    int unknown = 0;
    const auto net = [&](const std::string& name) {
        const auto it = netNumber.find(name);
        if (it == netNumber.end()) {
            ++unknown;
            return std::string("(net 0)");
        }
        return "(net " + std::to_string(it->second) + ")";
    };
    for (const auto& t : run.traces) {
        if (t.id >= 0) continue;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i)
            out += "  (segment (start " + mm(t.points[i].first) + " " + mm(t.points[i].second) + ") (end " +
                   mm(t.points[i + 1].first) + " " + mm(t.points[i + 1].second) + ") (width " + mm(t.width) +
                   ") (layer \"" + layerName(t.layer, run.copperLayers) + "\") " + net(t.net) + ")\n";
    }
    for (const auto& v : run.vias) {
        if (v.id >= 0) continue;
        out += "  (via (at " + mm(v.x) + " " + mm(v.y) + ") (size " + mm(v.size) + ") (drill " + mm(v.drill) +
               ") (layers \"" + layerName(v.fromLayer, run.copperLayers) + "\" \"" +
               layerName(v.toLayer, run.copperLayers) + "\") " + net(v.net) + ")\n";
    }
    for (const auto& z : run.zones) {
        if (z.outline.size() < 3) continue;
        std::string pts;
        for (const auto& p : z.outline) pts += " (xy " + mm(p.first) + " " + mm(p.second) + ")";
        out += "  (zone " + net(z.net) + " (net_name " + AIText::quoted(z.net) + ") (layer \"" +
               layerName(z.layer, run.copperLayers) + "\") (hatch edge 0.508) (priority " + std::to_string(z.priority) +
               ") (connect_pads (clearance " + mm(z.clearance) + ")) (min_thickness " +
               mm(z.zoneSettingA > 0 ? z.zoneSettingA : 0.254) + ") (fill (thermal_gap " + mm(z.clearance) +
               ") (thermal_bridge_width " + mm(z.zoneSettingB > 0 ? z.zoneSettingB : 0.5) + ")) (polygon (pts" + pts +
               ")))\n";
    }
    out += text.substr(close);
    std::filesystem::create_directories(target.parent_path());
    if (FILE* f = std::fopen(target.string().c_str(), "wb")) {
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
    }
    nlohmann::json c = counts;
    c["nets_not_in_file"] = unknown;
    std::filesystem::path side = target;
    side.replace_extension(".json");
    if (FILE* f = std::fopen(side.string().c_str(), "wb")) {
        const std::string j = c.dump(1);
        std::fwrite(j.data(), 1, j.size(), f);
        std::fclose(f);
    }
}

void demos(const std::filesystem::path& folder) {
    const std::vector<std::filesystem::path> files = chosenDemos(folder);
    std::printf("demo boards in %s (%zu), %s (stages %s; %s engine; "
                "%s rules): run copper against the board's own routing\n",
                folder.string().c_str(), files.size(),
                keepCopper == "kept"    ? "with their own copper kept"
                : keepCopper == "zones" ? "with their own zones kept, stripped of tracks and vias"
                                        : "stripped of copper and laid again where they stand",
                demoStages.c_str(), demoEngine.c_str(), demoRules.empty() ? "proposed" : demoRules.c_str());
    if (repairBudgetS >= 0) std::printf("repair budget %.0f s\n", repairBudgetS);
    if (routeLimitS > 0) std::printf("route limit %.0f s\n", routeLimitS);
    if (expansions > 0) std::printf("count budget %.0f cells a router call\n", expansions);
    std::printf("%-38s %5s %3s %9s %6s %9s %6s %7s %7s %11s %11s %8s %8s\n", "board", "parts", "lay", "own mm",
                "vias", "run mm", "vias", "len x", "via x", "routed", "by check", "breach", "s");
    for (const auto& f : files) {
        const DemoBoard d = demoBoard(f);
        const Board& own = d.own;
        const Board& board = d.board;
        const Run r =
            runOnce(board, d.definition, {}, d.rules, optionsFrom({{"stages", demoStages}, {"engine", demoEngine}}));
        const double ownMm = trackMm(own, false), runMm = trackMm(r.proposal.board, true);
        const int ownVias = viaCount(own, false), runVias = viaCount(r.proposal.board, true);
        const std::string routed =
            std::to_string(r.proposal.routing.routed) + "/" + std::to_string(r.proposal.routing.connections);
        const auto ratio = [](double run, double own) {
            char text[32] = "-";
            if (own > 0) std::snprintf(text, sizeof text, "%.3f", run / own);
            return std::string(text);
        };
        // The check's own count: pad groups the run's copper merged, of those it merged and left apart.
        const std::string joined = std::to_string(r.joined) + "/" + std::to_string(r.joined + r.open);
        std::printf("%-38s %5zu %3d %9.0f %6d %9.0f %6d %7s %7s %11s %11s %8d %8.2f\n", f.filename().string().c_str(),
                    board.parts.size(), board.copperLayers, ownMm, ownVias, runMm, runVias, ratio(runMm, ownMm).c_str(),
                    ratio(runVias, ownVias).c_str(), routed.c_str(), joined.c_str(), r.breaches, r.seconds);
        if (!r.firstBreach.empty()) std::printf("    first breach: %s\n", r.firstBreach.c_str());
        std::printf("    route stage %.2f s; by frames:", r.proposal.routeSeconds);
        printSteps(r.steps);
        std::printf("\n");
        if (!writeFolder.empty()) {
            nlohmann::json counts = {{"board", f.filename().string()},
                                     {"engine", demoEngine},
                                     {"routed", r.proposal.routing.routed},
                                     {"connections", r.proposal.routing.connections},
                                     {"records", r.proposal.routing.unjoined.size()},
                                     {"check_joined", r.joined},
                                     {"check_open", r.open},
                                     {"breaches", r.breaches},
                                     {"seconds", r.seconds},
                                     {"route_seconds", r.proposal.routeSeconds}};
            writeRun(f, r.proposal.board, writeFolder / (f.stem().string() + ".kicad_pcb"), counts);
        }
        if (r.open > 0 || r.proposal.routing.routed < r.proposal.routing.connections) printOpen(r);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool s = false, m = false, d = false, routers = false;
    std::filesystem::path folder = BvTest::kDemoBoardFolder;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "S") s = true;
        else if (a == "M") m = true;
        else if (a == "demos") d = true;
        else if (a.rfind("folder=", 0) == 0) folder = a.substr(7), d = true;
        else if (a == "routers") routers = true;
        else if (a.rfind("repair=", 0) == 0) repairBudgetS = std::max(0.0, std::atof(a.c_str() + 7));
        else if (a.rfind("limit=", 0) == 0) routeLimitS = std::max(0.0, std::atof(a.c_str() + 6));
        else if (a.rfind("only=", 0) == 0) onlyBoards = a.substr(5);
        else if (a.rfind("expansions=", 0) == 0)
            expansions = std::max(0.0, std::atof(a.c_str() + 11));
        else if (a.rfind("engine=", 0) == 0)
            demoEngine = a.substr(7);
        else if (a == "rules=library" || a == "rules=own")
            demoRules = a.substr(6);
        else if (a.rfind("stages=", 0) == 0)
            demoStages = a.substr(7);
        else if (a == "records")
            allRecords = true;
        else if (a.rfind("write=", 0) == 0)
            writeFolder = a.substr(6);
        else if (a == "copper=kept" || a == "copper=zones")
            keepCopper = a.substr(7);
        else {
            std::fprintf(stderr,
                         "usage: %s [S] [M] [demos] [routers] [folder=<demo folder>] [repair=<s>] [limit=<s>] "
                         "[only=<name part>] [engine=<name>] [expansions=<n>] [rules=library|own] [stages=<list>] "
                         "[records] [write=<folder>] [copper=kept|zones]\n",
                         argv[0]);
            return 2;
        }
    }
    if (!s && !m && !d && !routers) s = m = d = true;
    bool ok = true;
    if (s) ok = seeded("S", BvTest::layoutBoardS(), 15, 0, 0) && ok;
    if (m) ok = seeded("M", BvTest::layoutBoardM(), 120, 60, 10) && ok;
    if (d) demos(folder);
    if (routers) routersAlone(folder);
    std::printf("seeded targets: %s\n", ok ? "met" : "MISSED");
    return 0;
}
