/*
 * Answers an executor's calls with plain text instead of doing board work: a typical hook turns
 * its call into a line, stores it in a shared Echo and returns it. EchoContext builds one Echo and
 * hands it to the board hooks, the host and the ERC action, so their lines land in one list in the
 * order they arrive. Check reports, simulation and draft answer from fixed words or settable
 * fields and add nothing to that list. Tests change those fields through shared pointers that the
 * tool context holds too. TempHome stands apart and only redirects environment variables.
 */
#pragma once
// Echoing hosts for the executor tests: every hook and service records its name with the
// arguments it was handed and answers that same line, so a test sees which hook a tool reached
// and with what. The high-speed and power hooks refuse to apply an unapproved patch or fix.

#include "support/temp_dir.h"
#include "tool_context_fakes.h"

#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace AgentTest {

// HOME and the library cache point into a fresh folder while it lives, so nothing of the
// machine's is read; the variables are put back afterwards.
struct TempHome {
    BvTest::TempDir dir;
    // The value each variable had before; nullopt means it was unset, which is kept apart from a
    // variable set to an empty text.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;

    // Changing the environment is not thread-safe against getenv, so build and destroy this while
    // no other thread reads the environment.
    TempHome()
    {
        for (const char* name : {"HOME", "BREVANT_LIBRARY_CACHE"}) {
            // The pointer from getenv may become invalid at the setenv below, so the old value is
            // copied into saved first.
            const char* was = std::getenv(name);
            saved.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name, dir.str().c_str(), 1);
        }
    }
    ~TempHome()
    {
        // A variable that was unset is removed again rather than left empty. This body runs before
        // dir is destroyed, so the variables stop naming the folder first.
        for (const auto& [name, value] : saved) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }
    // A copy would put the variables back when it died, ending the redirection while the first
    // object still lives.
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;
};

// What the echoing hooks were asked, and the project's memory behind remember and recall.
struct Echo {
    // Guards the four fields below whenever a method or hook touches them. Tests that set approved
    // or copperLayers directly bypass it, so they must do so before other threads use the hooks.
    std::mutex lock;
    std::vector<std::string> calls;
    std::map<std::string, std::string> memory;
    std::set<std::string> approved;  // patch and fix ids a person approved
    int copperLayers = 0;

    // Joins the hook and the compact JSON with one space: said("checkBoard", {"x":1}) records and
    // returns checkBoard {"x":1}. Tests compare this text whole, so changing the format changes
    // their expectations.
    std::string said(const std::string& hook, const Json& args)
    {
        return record(hook + " " + args.dump());
    }
    std::string said(const std::string& hook) { return record(hook); }
    // Takes the lock itself, and std::mutex is not recursive, so a caller must not already hold
    // it.
    std::string record(std::string line)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(line);
        return line;
    }
    // Hands over the recorded lines and leaves the list empty, so a second call returns only what
    // came in between.
    std::vector<std::string> taken()
    {
        std::lock_guard<std::mutex> hold(lock);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    void remember(const std::string& topic, const std::string& text)
    {
        std::lock_guard<std::mutex> hold(lock);
        memory[topic] = text;
    }
    // Looks up with find rather than indexing, so asking does not create a topic. An unknown topic
    // and one stored with an empty text give the same empty answer.
    std::string recall(const std::string& topic)
    {
        std::lock_guard<std::mutex> hold(lock);
        auto at = memory.find(topic);
        return at == memory.end() ? std::string() : at->second;
    }
    // The checks run in this order because a const Json must not be indexed by a key it lacks. A
    // missing id, or one that is a number, counts as not approved.
    bool isApproved(const Json& args)
    {
        std::lock_guard<std::mutex> hold(lock);
        return args.is_object() && args.contains("id") && args["id"].is_string() &&
               approved.count(args["id"].get<std::string>()) != 0;
    }
};

// Each hook that needs the Echo captures the shared pointer by value, so the hooks keep it alive
// after the caller's own pointer is gone.
inline AIAgent::BoardProbe echoBoard(const std::shared_ptr<Echo>& e)
{
    AIAgent::BoardProbe b;
    // Makes a hook that takes JSON. Only the pointer to the name is captured, so pass string
    // literals, which live for the whole run.
    auto json = [e](const char* hook) { return [e, hook](const Json& a) { return e->said(hook, a); }; };
    auto text = [e](const char* hook) { return [e, hook] { return e->said(hook); }; };
    b.pcbOpen = [] { return true; };
    b.hostOnlyA = text("hostOnlyA");
    b.getBoard = text("getBoard");
    b.scoreBoard = text("scoreBoard");
    b.hostOnlyB = text("hostOnlyB");
    // The edits are plain text joined to the name, so they appear without JSON quotes or escapes.
    b.proposeLayoutIntent = [e](const std::string& edits) { return e->said("proposeLayoutIntent " + edits); };
    b.proposePlacement = json("proposePlacement");
    b.proposeFloorplans = json("proposeFloorplans");
    b.editFloorplan = json("editFloorplan");
    b.applyPlacement = text("applyPlacement");
    b.alignParts = json("alignParts");
    b.compareSpots = json("compareSpots");
    b.getLayoutRules = text("getLayoutRules");
    b.setLayoutRules = json("setLayoutRules");
    b.editZones = json("editZones");
    b.proposeLayout = json("proposeLayout");
    b.evaluateLayouts = json("evaluateLayouts");
    b.readLayout = json("readLayout");
    b.viewPlacement = json("viewPlacement");
    b.optimizeLayout = json("optimizeLayout");
    b.applyLayout = json("applyLayout");
    b.checkBoard = json("checkBoard");
    b.runDrc = [e] { return std::vector<std::string>{e->said("runDrc")}; };
    b.planLayout = json("planLayout");
    b.verifyLayout = json("verifyLayout");
    b.checkpointBoard = json("checkpointBoard");
    b.restoreBoard = json("restoreBoard");
    b.closeOpenConnections = json("closeOpenConnections");
    b.analyzeCurrent = json("analyzeCurrent");
    b.analyzeThermal = json("analyzeThermal");
    b.analyzeNoise = json("analyzeNoise");
    b.checkManufacturing = json("checkManufacturing");
    b.viewBoard = json("viewBoard");
    b.repeatChannel = json("repeatChannel");
    b.planHalfBridges = json("planHalfBridges");
    b.planDecoupling = json("planDecoupling");
    b.addVias = json("addVias");
    b.researchLayout = json("researchLayout");
    b.highSpeed = json("highSpeed");
    // A refused call returns before said, so it leaves no line in calls. isApproved has released
    // the lock by the time said takes it.
    b.highSpeedTools = [e](const std::string& name, const Json& a) {
        if (name == "apply_approved_patch" && !e->isApproved(a))
            return std::string("REFUSED — that patch has not been approved by a person. Nothing was applied.");
        return e->said("highSpeedTools " + name, a);
    };
    // Consults the same approved set as the hook above, so one approved id opens both a patch and
    // a fix.
    b.powerTools = [e](const std::string& name, const Json& a) {
        if (name == "power_apply_approved_fix" && !e->isApproved(a))
            return std::string("REFUSED — that fix has not been approved by a person. Nothing was applied.");
        return e->said("powerTools " + name, a);
    };
    // Stores the text without recording a call, so counts taken from calls do not include remember
    // or recall.
    b.remember = [e](const std::string& topic, const std::string& text) { e->remember(topic, text); };
    b.recall = [e](const std::string& topic) { return e->recall(topic); };
    b.copperLayers = [e] {
        std::lock_guard<std::mutex> hold(e->lock);
        return e->copperLayers;
    };
    // Records the number only; the copperLayers hook goes on answering the field the test set.
    b.setCopperLayers = [e](int n) { e->said("setCopperLayers " + std::to_string(n)); };
    return b;
}

struct EchoChecks : AIAgent::CheckReports {
    std::vector<std::string> drc, erc;
    bool isStale = false;
    std::vector<std::string> drcLines() const override { return drc; }
    std::vector<std::string> ercLines() const override { return erc; }
    bool stale() const override { return isStale; }
    std::string staleSince() const override { return "moved R1"; }
};

// Answers are constants and do not pass through Echo. measure puts a bar between its two texts, so
// two empty ones give "measure |".
struct EchoSimulation : AIAgent::SimulationInspector {
    std::string netlist() const override { return "netlist"; }
    std::string log() const override { return "log"; }
    std::string preflight() const override { return "preflight"; }
    std::string signals() const override { return "signals"; }
    std::string measure(const std::string& s, const std::string& w) const override { return "measure " + s + "|" + w; }
    std::string testbench() const override { return "testbench"; }
};

// The host: one proposable action; offers succeed and are recorded.
struct EchoHost : AIAgent::ToolHost {
    std::shared_ptr<Echo> e;
    explicit EchoHost(std::shared_ptr<Echo> echo) : e(std::move(echo)) {}
    bool offerAction(const std::string& action, const std::string& reason) override
    {
        e->said("offerAction " + action + "|" + reason);
        return true;
    }
    std::vector<std::string> proposableActions() const override { return {"update_schematic_to_pcb"}; }
    bool offerEdits(const Json& edits, const std::string& verdict, const std::string& reason) override
    {
        e->said("offerEdits " + verdict + "|" + reason, edits);
        return true;
    }
};

// A draft with settable parts, rail facts and power check.
struct EchoDraft : AIAgent::DesignDraft {
    bool content = true;
    std::vector<AIAgent::DraftPart> bom;
    std::vector<AIGraph::RailFact> rails;
    std::string power;
    bool hasContent() const override { return content; }
    std::string name() const override { return "draft"; }
    std::string summary() const override { return {}; }
    std::string request() const override { return {}; }
    std::vector<AIAgent::DraftPart> parts() const override { return bom; }
    std::vector<AIAgent::DraftNet> nets() const override { return {}; }
    bool checked() const override { return false; }
    std::vector<AIAgent::DraftFinding> findings() const override { return {}; }
    // An empty power text stays empty whatever part is asked for; otherwise the refdes is
    // appended, so a test sees which part was asked about.
    std::string powerCheck(const std::string& refdes) const override { return power.empty() ? power : power + refdes; }
    std::vector<AIGraph::RailFact> railFacts() const override { return rails; }
};

// A context whose board hooks, host, reports, simulation and ERC action all echo.
struct EchoContext {
    // The context below holds these same objects, so a change made through them shows in later
    // calls of an executor already built from ctx.
    std::shared_ptr<Echo> echo = std::make_shared<Echo>();
    std::shared_ptr<EchoChecks> checks = std::make_shared<EchoChecks>();
    std::shared_ptr<EchoDraft> draft = std::make_shared<EchoDraft>();
    std::shared_ptr<AIGraph::Design> design = std::make_shared<AIGraph::Design>();
    AIAgent::ToolContext ctx;

    EchoContext()
    {
        ctx.design = design;
        ctx.host = std::make_shared<EchoHost>(echo);
        ctx.checks = checks;
        ctx.simulation = std::make_shared<EchoSimulation>();
        ctx.draft = draft;
        ctx.board = std::make_shared<AIAgent::BoardProbe>(echoBoard(echo));
        ctx.offerBoardJobs = true;
        // A lambda cannot capture a member by name alone and would hold this instead. The local
        // copy lets ctx be copied out and used after the EchoContext is destroyed.
        auto e = echo;
        ctx.ercAction = [e](const std::string& name, const Json& a) { return e->said("ercAction " + name, a); };
    }
    // Replace hooks through this before building the executor; ctx.board must still be set, as it
    // is dereferenced unchecked.
    AIAgent::BoardProbe& board() { return *ctx.board; }
};

}  // namespace AgentTest
