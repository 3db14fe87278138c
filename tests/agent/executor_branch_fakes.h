/*
 * Test doubles that stand in for the services an executor tool call reaches through its
 * ToolContext. The library, SPICE and layout fakes write each call they log into one CallLog owned
 * by the test, so a test can compare the answer it got, the arguments that arrived and the order
 * of calls. The draft and the library give back whatever the test put in their public fields; the
 * SPICE and layout fakes answer with the logged text itself. The fakes that log keep only a
 * reference to the CallLog, so it has to outlive them.
 */
#pragma once
// Echoing services and probes for the executor's shape, library, draft, SPICE and sheet-layout
// tools: every hook answers with its name and what it was given, and records the call.

#include "agent/tool_context.h"
#include "design/design_graph.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace AgentTest {

using AIAgent::Json;

// The calls of one test, in order, each written "hook(arguments)".
struct CallLog {
    std::vector<std::string> calls;
    // Returns the text it stored, so a hook can log and answer in one expression, and a test can
    // expect the same string in both places.
    std::string record(const std::string& call)
    {
        calls.push_back(call);
        return call;
    }
};

// Does no logging: the tests set the public fields, and change them between calls to move the
// draft from one state to another.
class ScriptedDraft : public AIAgent::DesignDraft {
public:
    // True by default, so a fresh draft counts as present even with an empty BOM; a test sets it
    // to false to get a draft object that holds nothing.
    bool content = true;
    bool wasChecked = false;
    std::vector<AIAgent::DraftPart> bom;
    std::vector<AIAgent::DraftNet> netlist;
    std::vector<AIAgent::DraftFinding> found;

    bool hasContent() const override { return content; }
    std::string name() const override { return "sensor node"; }
    std::string summary() const override { return {}; }
    std::string request() const override { return {}; }
    std::vector<AIAgent::DraftPart> parts() const override { return bom; }
    std::vector<AIAgent::DraftNet> nets() const override { return netlist; }
    bool checked() const override { return wasChecked; }
    std::vector<AIAgent::DraftFinding> findings() const override { return found; }
    std::string powerCheck(const std::string&) const override { return {}; }
    std::vector<AIGraph::RailFact> railFacts() const override { return {}; }
};

// An empty symbol makes an unmatched part, because matched is derived from it: draftPart("R1", "")
// gives matched false and the name "R1 part". Pass an empty footprint as well for a part with no
// land pattern.
inline AIAgent::DraftPart draftPart(const std::string& reference, const std::string& symbol,
                                    const std::string& footprint = "R_0603")
{
    AIAgent::DraftPart p;
    p.reference = reference;
    p.name = reference + " part";
    p.matched = !symbol.empty();
    p.librarySymbol = symbol;
    p.footprint = footprint;
    return p;
}

// A library whose every answer the test sets; searches are logged.
class ScriptedLibrary : public AIAgent::LibraryLookup {
public:
    explicit ScriptedLibrary(CallLog& log) : log_(log) {}
    bool isReady = true;
    AIAgent::LibraryMatch match;   // search and searchInClass
    AIAgent::LibraryMatch loaded;  // searchLoaded
    std::vector<std::pair<std::string, std::uint64_t>> classList;
    std::vector<std::string> patterns;
    AIAgent::SymbolPinout table;

    bool ready() const override { return isReady; }
    AIAgent::LibraryMatch search(const std::string& term) const override
    {
        log_.record("search(" + term + ")");
        return match;
    }
    // The comma is written even when the term is empty, so a search by class alone logs as
    // "searchInClass(,regulator)".
    AIAgent::LibraryMatch searchInClass(const std::string& term, const std::string& partClass) const override
    {
        log_.record("searchInClass(" + term + "," + partClass + ")");
        return match;
    }
    std::vector<std::pair<std::string, std::uint64_t>> classes() const override { return classList; }
    AIAgent::LibraryMatch searchLoaded(const std::string& term) const override
    {
        log_.record("searchLoaded(" + term + ")");
        return loaded;
    }
    std::vector<std::string> footprintsNamed(const std::string& term, int limit) const override
    {
        log_.record("footprintsNamed(" + term + "," + std::to_string(limit) + ")");
        return patterns;
    }
    // Gives the same table for whatever symbol is asked, so only the log shows which name the tool
    // resolved.
    AIAgent::SymbolPinout pinout(const std::string& symbol) const override
    {
        log_.record("pinout(" + symbol + ")");
        return table;
    }

private:
    // A reference member, which is what lets the const overrides above write to the log.
    CallLog& log_;
};

// Joins the arguments with "|" and keeps empty ones visible: a validation without arguments reads
// "validate(||0)".
class EchoSpice : public AIAgent::SpiceModelWorkflow {
public:
    explicit EchoSpice(CallLog& log) : log_(log) {}
    std::string inspectModel(const std::string& model) const override { return log_.record("inspect(" + model + ")"); }
    std::string validateModel(const std::string& model, const std::string& content, int pins) const override
    {
        return log_.record("validate(" + model + "|" + content + "|" + std::to_string(pins) + ")");
    }
    std::string draftModel(const std::string& model, const std::string& deviceClass) const override
    {
        return log_.record("draft(" + model + "|" + deviceClass + ")");
    }
    std::string installModel(const std::string& model, const std::string& content, int pins,
                             const std::string& source) override
    {
        return log_.record("install(" + model + "|" + content + "|" + std::to_string(pins) + "|" + source + ")");
    }

private:
    CallLog& log_;
};

// Each hook captures the log by reference and survives copying the probe. JSON arguments are
// written with dump(), so the logged text also shows how the tool normalised them.
inline AIAgent::LayoutProbe echoLayout(CallLog& log)
{
    AIAgent::LayoutProbe l;
    l.getBlockLayout = [&log](const std::string& b) { return log.record("getBlockLayout(" + b + ")"); };
    l.viewSheet = [&log](const Json& a) { return log.record("viewSheet(" + a.dump() + ")"); };
    l.arrangeBlock = [&log](const Json& a) { return log.record("arrangeBlock(" + a.dump() + ")"); };
    l.scoreLayout = [&log](const std::string& b) { return log.record("scoreLayout(" + b + ")"); };
    l.previewLayoutCandidate = [&log](const std::string& b, const std::string& p) {
        return log.record("previewLayoutCandidate(" + b + "|" + p + ")");
    };
    l.previewRouteCandidate = [&log](const std::string& b, const std::string& p) {
        return log.record("previewRouteCandidate(" + b + "|" + p + ")");
    };
    return l;
}

} // namespace AgentTest
