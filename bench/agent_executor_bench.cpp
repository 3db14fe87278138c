// The executor on echoing hosts: every catalogue name called through the executor against the
// hook it reaches called directly with the same arguments. Names answered inside the library
// (engines, refusals) are timed alone.

#include "agent/executor.h"
#include "agent/registry.h"
#include "support/timing.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using AIAgent::Json;

// The echo every hook answers: its name and the arguments it was handed.
std::string echo(const char* hook, const Json& args) { return std::string(hook) + " " + args.dump(); }

// While `capture` is set, the hook reached last leaves a call of itself with the same arguments.
struct Capture {
    // main sets this for one untimed call per name and clears it before timing, so a timed hook
    // pays only for testing the flag and not for building a replay.
    bool on = false;
    // Stays empty when a call reaches no capturing hook; main uses that to choose between the two
    // result tables.
    std::function<std::string()> replay;
};

// The hook holds its own share of the Capture, which therefore lives as long as the hook does, but
// of the name it keeps only the bare pointer. The characters must outlive the hook and its replay;
// the callers here pass string literals.
AIAgent::JsonHook jsonHook(const std::shared_ptr<Capture>& c, const char* name)
{
    return [c, name](const Json& a) {
        // The arguments are copied into the replay because the reference a is only good during
        // this call, while main runs the replay later.
        if (c->on) c->replay = [name, a] { return echo(name, a); };
        return echo(name, a);
    };
}

// There are no arguments to show, so a null Json takes their place and the answer of getBoard
// reads "getBoard null".
AIAgent::TextHook textHook(const std::shared_ptr<Capture>& c, const char* name)
{
    return [c, name] {
        if (c->on) c->replay = [name] { return echo(name, Json()); };
        return echo(name, Json());
    };
}

// Folds the tool name and its arguments into one object: tool "x" with {"k":1} is echoed as
// {"x":{"k":1}} after the hook's name. The replay builds that object again on each call, which
// keeps its cost on both sides of the comparison.
AIAgent::NamedJsonHook namedHook(const std::shared_ptr<Capture>& c, const char* name)
{
    return [c, name](const std::string& tool, const Json& a) {
        if (c->on) c->replay = [name, tool, a] { return echo(name, Json{{tool, a}}); };
        return echo(name, Json{{tool, a}});
    };
}

// The text is wrapped as a JSON string, so dump prints it quoted and escaped.
std::function<std::string(const std::string&)> stringHook(const std::shared_ptr<Capture>& c, const char* name)
{
    return [c, name](const std::string& s) {
        if (c->on) c->replay = [name, s] { return echo(name, Json(s)); };
        return echo(name, Json(s));
    };
}

// Two plain strings in braces become a JSON array, not a key with its value, so "p" and "q" print
// as ["p","q"].
std::function<std::string(const std::string&, const std::string&)> pairHook(const std::shared_ptr<Capture>& c,
                                                                               const char* name)
{
    return [c, name](const std::string& a, const std::string& b) {
        if (c->on) c->replay = [name, a, b] { return echo(name, Json{a, b}); };
        return echo(name, Json{a, b});
    };
}

// Gives the simulation methods the same echo and capture as the function hooks, by sending each
// override through at().
struct Sim : AIAgent::SimulationInspector {
    std::shared_ptr<Capture> c;
    explicit Sim(std::shared_ptr<Capture> cap) : c(std::move(cap)) {}
    // Can be const and still record a replay, because constness covers the shared pointer and not
    // the Capture it points to.
    std::string at(const char* name, const Json& a) const
    {
        if (c->on) c->replay = [name, a] { return echo(name, a); };
        return echo(name, a);
    }
    std::string netlist() const override { return at("netlist", Json()); }
    std::string log() const override { return at("log", Json()); }
    std::string preflight() const override { return at("preflight", Json()); }
    std::string signals() const override { return at("signals", Json()); }
    std::string measure(const std::string& s, const std::string& w) const override { return at("measure", Json{s, w}); }
    std::string testbench() const override { return at("testbench", Json()); }
};

// All capturing hooks share the one Capture. Where a tool reaches several of them, the last
// overwrites the replay, and only that one is timed as the tool's hook.
AIAgent::ToolContext echoingContext(const std::shared_ptr<Capture>& c)
{
    AIAgent::ToolContext ctx;
    ctx.design = std::make_shared<const AIGraph::Design>();
    auto b = std::make_shared<AIAgent::BoardProbe>();
    // Answers without touching the Capture, so a call that merely asks this is not taken for one
    // that reached a hook. copperLayers below works the same way.
    b->pcbOpen = [] { return true; };
    b->getBoard = textHook(c, "getBoard");
    b->scoreBoard = textHook(c, "scoreBoard");
    b->proposeLayoutIntent = stringHook(c, "proposeLayoutIntent");
    b->applyPlacement = textHook(c, "applyPlacement");
    b->getLayoutRules = textHook(c, "getLayoutRules");
    // The listed members share the type JsonHook, so one loop can fill them through pointers to
    // members. The names are literals and outlive this temporary vector, which the hooks rely on.
    for (auto [member, name] : std::vector<std::pair<AIAgent::JsonHook AIAgent::BoardProbe::*, const char*>>{
             {&AIAgent::BoardProbe::proposePlacement, "proposePlacement"},
             {&AIAgent::BoardProbe::proposeFloorplans, "proposeFloorplans"},
             {&AIAgent::BoardProbe::editFloorplan, "editFloorplan"},
             {&AIAgent::BoardProbe::alignParts, "alignParts"},
             {&AIAgent::BoardProbe::compareSpots, "compareSpots"},
             {&AIAgent::BoardProbe::setLayoutRules, "setLayoutRules"},
             {&AIAgent::BoardProbe::editZones, "editZones"},
             {&AIAgent::BoardProbe::proposeLayout, "proposeLayout"},
             {&AIAgent::BoardProbe::evaluateLayouts, "evaluateLayouts"},
             {&AIAgent::BoardProbe::readLayout, "readLayout"},
             {&AIAgent::BoardProbe::viewPlacement, "viewPlacement"},
             {&AIAgent::BoardProbe::optimizeLayout, "optimizeLayout"},
             {&AIAgent::BoardProbe::applyLayout, "applyLayout"},
             {&AIAgent::BoardProbe::checkBoard, "checkBoard"},
             {&AIAgent::BoardProbe::planLayout, "planLayout"},
             {&AIAgent::BoardProbe::verifyLayout, "verifyLayout"},
             {&AIAgent::BoardProbe::checkpointBoard, "checkpointBoard"},
             {&AIAgent::BoardProbe::restoreBoard, "restoreBoard"},
             {&AIAgent::BoardProbe::closeOpenConnections, "closeOpenConnections"},
             {&AIAgent::BoardProbe::analyzeCurrent, "analyzeCurrent"},
             {&AIAgent::BoardProbe::analyzeThermal, "analyzeThermal"},
             {&AIAgent::BoardProbe::analyzeNoise, "analyzeNoise"},
             {&AIAgent::BoardProbe::checkManufacturing, "checkManufacturing"},
             {&AIAgent::BoardProbe::viewBoard, "viewBoard"},
             {&AIAgent::BoardProbe::repeatChannel, "repeatChannel"},
             {&AIAgent::BoardProbe::planHalfBridges, "planHalfBridges"},
             {&AIAgent::BoardProbe::planDecoupling, "planDecoupling"},
             {&AIAgent::BoardProbe::addVias, "addVias"},
             {&AIAgent::BoardProbe::researchLayout, "researchLayout"},
             {&AIAgent::BoardProbe::highSpeed, "highSpeed"},
         })
        (*b).*member = jsonHook(c, name);
    // This kind of hook is told which tool was called, so one hook can serve several names and its
    // echo still tells them apart.
    b->highSpeedTools = namedHook(c, "highSpeedTools");
    b->powerTools = namedHook(c, "powerTools");
    // The rules the person chose live in the project: two copper layers, no stored rules.
    b->copperLayers = [] { return 2; };
    ctx.board = b;

    auto sheet = std::make_shared<AIAgent::LayoutProbe>();
    sheet->getBlockLayout = stringHook(c, "getBlockLayout");
    sheet->viewSheet = jsonHook(c, "viewSheet");
    sheet->arrangeBlock = jsonHook(c, "arrangeBlock");
    sheet->scoreLayout = stringHook(c, "scoreLayout");
    sheet->previewLayoutCandidate = pairHook(c, "previewLayoutCandidate");
    sheet->previewRouteCandidate = pairHook(c, "previewRouteCandidate");
    ctx.sheetLayout = sheet;

    ctx.simulation = std::make_shared<Sim>(c);
    ctx.partCatalog = stringHook(c, "partCatalog");
    ctx.lcsc = stringHook(c, "lcsc");
    ctx.partDrafting = namedHook(c, "partDrafting");
    ctx.ercAction = namedHook(c, "ercAction");
    return ctx;
}

// Arguments a model would send: a few keys of each kind.
Json argumentsFor(const std::string& name)
{
    // Each entry is a two-element list starting with a string, which is what makes the library
    // build an object; an entry of another shape would turn the whole into an array. The three
    // names under "only" do become an array. The keys are the same for every tool, and only the
    // value of "tool" changes.
    return {{"selector", "U1"}, {"query", "buck 5V"}, {"edits", "keep U1 near J1"}, {"mpn", "TPS5430"},
            {"block", "power"}, {"placements", "U1 10 10"}, {"signal", "V(out)"}, {"window", "1u-2u"},
            {"tool", name},     {"only", {"U1", "U2", "C3"}}, {"commit", false}};
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, and max raises that and negative counts to 1, so
    // the divisions by calls below never divide by zero.
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const int rounds = 9;
    auto capture = std::make_shared<Capture>();
    const AIAgent::ToolContext ctx = echoingContext(capture);
    // Built once, outside the timing, from the same context that buildTools gets below.
    const AIAgent::Executor run = AIAgent::makeExecutor(ctx);

    struct Row {
        std::string name;
        // Seconds for one call, the smallest over the rounds.
        double executor = 0, hook = 0;
    };
    std::vector<Row> hooked, inside;
    for (const AIManager::ToolSpec& spec : AIAgent::buildTools(ctx)) {
        const Json args = argumentsFor(spec.name);
        capture->on = true;
        // Without this reset, a name that reaches no hook would keep the replay of the name before
        // it and land in the wrong table.
        capture->replay = nullptr;
        run(spec.name, args);
        capture->on = false;
        const std::function<std::string()> replay = capture->replay;
        // Adding up the answer sizes keeps the results in use, so the compiler cannot drop the
        // timed calls. A total of zero also shows that every answer was empty.
        std::size_t sink = 0;
        // 1e300 is above any real time, so the first round replaces it. Without a replay the hook
        // field keeps it, and the table of such names does not print that field.
        Row row{spec.name, 1e300, 1e300};
        // Rounds alternate the two, so a change in the machine's load reaches both alike.
        for (int r = 0; r < rounds; ++r) {
            row.executor = std::min(row.executor, BvTest::bestSeconds(1, [&] {
                                        for (int i = 0; i < calls; ++i) sink += run(spec.name, args).size();
                                    }) / calls);
            if (replay)
                row.hook = std::min(row.hook, BvTest::bestSeconds(1, [&] {
                                        for (int i = 0; i < calls; ++i) sink += replay().size();
                                    }) / calls);
        }
        (replay ? hooked : inside).push_back(row);
        if (sink == 0) std::printf("(no answer for %s)\n", spec.name.c_str());
    }

    // Largest ratio first, so hooked.front() is the name that belongs to the worst ratio in the
    // summary.
    std::sort(hooked.begin(), hooked.end(), [](const Row& a, const Row& b) { return a.executor / a.hook > b.executor / b.hook; });
    double worst = 0, sumExec = 0, sumHook = 0;
    for (const Row& r : hooked) {
        worst = std::max(worst, r.executor / r.hook);
        sumExec += r.executor;
        sumHook += r.hook;
    }
    std::printf("executor on echoing hooks against the hook called directly (%d calls, best of %d)\n", calls, rounds);
    std::printf("| names reaching a hook | mean executor call | mean hook call | mean ratio | worst ratio (target <= 3) |\n"
                "|---|---|---|---|---|\n");
    // The mean ratio divides the sums, so slow names weigh more than in a mean of ratios. With 300
    // against 100 ns and 200 against 200 ns it is 500 / 300 = 1.67, where the mean of the two
    // ratios would be 2.
    std::printf("| %zu | %.0f ns | %.0f ns | %.2f | %.2f (%s) |\n", hooked.size(), sumExec / hooked.size() * 1e9,
                sumHook / hooked.size() * 1e9, sumExec / sumHook, worst, hooked.empty() ? "-" : hooked.front().name.c_str());
    std::printf("\nper name, worst first\n| name | executor | hook | ratio |\n|---|---|---|---|\n");
    for (const Row& r : hooked)
        std::printf("| %s | %.0f ns | %.0f ns | %.2f |\n", r.name.c_str(), r.executor * 1e9, r.hook * 1e9,
                    r.executor / r.hook);
    std::printf("\nanswered inside the library (no hook to compare)\n| name | executor |\n|---|---|\n");
    for (const Row& r : inside) std::printf("| %s | %.0f ns |\n", r.name.c_str(), r.executor * 1e9);
    // The target is only printed: the exit code is 0 whatever the ratios are.
    return 0;
}
