#pragma once
// The layout tools' readers and memories: layout options and rule edits from JSON, the rules
// session that remembers stated rules through a conversation, the slot that holds the proposal
// waiting to be applied, and check reports that show what changed since the last check.
// Readers are lenient: a key of the wrong JSON type counts as absent, unknown keys are ignored,
// and a refusal is one sentence in an error text that is empty on success. Nothing throws.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layout/pcb_layout.h"
#include "rules/pcb_rules.h"

namespace AILayoutTool {

// ---- Readers ------------------------------------------------------------------------

// The string at the key, else "".
std::string text(const nlohmann::json& object, const std::string& key);
// True with `out` set when the key holds a JSON number; `out` is left alone otherwise.
bool number(const nlohmann::json& object, const std::string& key, double& out);

// Layout options from a tool call's arguments; `error` is empty when they are accepted.
AIPcbLayout::Options parseLayoutOptions(const nlohmann::json& args, std::string& error);

// Rule edits from an array, one object or a JSON text of either; all or nothing.
std::vector<AIPcbRules::Edit> parseRuleEdits(const nlohmann::json& edits, std::string& error);
// A copper layer by name (F.Cu, top, f, In1.Cu, in2, B.Cu, bottom, b) or integer 0..31; -1 else.
int parseLayer(const nlohmann::json& value);

// ---- Rules session ------------------------------------------------------------------

// The conversation's stated layout rules. Every member function takes the lock.
struct RulesSession {
    std::mutex lock;
    double statedAmps = 0;
    AIPcbRules::StackUp boardStackup;
    std::vector<AIPcbRules::Edit> edits;
    nlohmann::json storedEdits = nlohmann::json::array();

    // Rules proposed for the board with the stated edits replayed; edits that no longer apply
    // are dropped with a note in `notes`.
    AIPcbRules::Rules current(const AIPcbMetrics::Board& board, const std::vector<AIPcbRules::NetClass>& classes,
                              const std::map<std::string, std::string>& classOf, std::vector<std::string>& notes,
                              bool classify, const std::optional<AIPcbRules::Fab>& fab = std::nullopt);
    // Appends the edits when all apply to the current rules; else the refusal, nothing changed.
    std::string add(const AIPcbMetrics::Board& board, const std::vector<AIPcbRules::NetClass>& classes,
                    const std::map<std::string, std::string>& classOf, const std::vector<AIPcbRules::Edit>& newEdits,
                    const std::optional<AIPcbRules::Fab>& fab = std::nullopt);
    void setBoardStackup(const AIPcbRules::StackUp& stackup);
    void setStatedCurrent(double amps);
    double statedCurrent();
    // "Board layout rules the person accepted with a layout:" with the FAB, LAYER and VIAS lines.
    std::string decisionBody(const AIPcbRules::Rules& rules);
    // "Board layout rules the captain stated:\nedits: " and the stored edits.
    std::string statedBody();
    std::string editsJson();
    // Takes the edits of a note; how many, 0 when the note was not used.
    int adopt(const std::string& note);
    bool empty();
    void clear();
};

RulesSession& rulesSession();

// The stored form of one edit (the keys its action states).
nlohmann::json storedForm(const AIPcbRules::Edit& edit);

// ---- Proposal slot ------------------------------------------------------------------

struct Held {
    std::string name;
    std::shared_ptr<AIPcbLayout::Proposal> proposal;
    AIPcbRules::Rules rules;
    std::uint32_t applied = 0;
};

struct ProposalSlot {
    std::mutex lock;
    Held held;

    void hold(const std::string& name, std::shared_ptr<AIPcbLayout::Proposal> proposal,
              const AIPcbRules::Rules& rules);
    Held get();
    void markApplied(std::uint32_t bits);
    void clear();
};

ProposalSlot& proposalSlot();

// ---- Check report -------------------------------------------------------------------

struct CheckLine {
    std::string rule;
    std::string text;
    int level = 0; // 1 warning, 2 or more blocker, else a note
};

// The count header and either one line a rule or, when the key was reported before and not
// `full`, the difference since that report. Remembers the report under the key.
std::string checkReport(const std::string& key, const std::vector<CheckLine>& lines, bool full);

} // namespace AILayoutTool
