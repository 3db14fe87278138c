// The rules session: stated rule edits replayed on freshly proposed rules, and the note texts
// that carry them between conversations.

#include "layout/layout_tools.h"
#include "place/order/place_order.h"
#include "board/json_depth.h"

namespace AILayoutTool {

namespace {

using nlohmann::json;

// Invalid UTF-8 is replaced rather than thrown on. The output stays on one line, with line breaks
// inside strings escaped, so a stored "why" cannot form a second "\nedits: " marker for adopt to
// find.
std::string dumpCompact(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// `current` with the session's lock held by the caller.
AIPcbRules::Rules currentLocked(RulesSession& s, const AIPcbMetrics::Board& board,
                                const std::vector<AIPcbRules::NetClass>& classes,
                                const std::map<std::string, std::string>& classOf, std::vector<std::string>& notes,
                                bool classify, const std::optional<AIPcbRules::Fab>& fab) {
    AIPcbRules::Fab profile;
    // A caller's fab wins; otherwise the "standard" profile is the base.
    if (fab) profile = *fab;
    else AIPcbRules::findFab("standard", profile);
    const std::map<std::string, double> carried = AIPlaceOrder::carries(board, s.statedAmps);
    // Nets that carry the stated current lose their "IPC <net>" class before proposing: if VIN is
    // carried, the class "IPC VIN" is left out.
    std::set<std::string> dropped;
    for (const auto& [net, amps] : carried) dropped.insert("IPC " + net);
    std::vector<AIPcbRules::NetClass> keptClasses;
    for (const auto& c : classes)
        if (dropped.count(c.name) == 0) keptClasses.push_back(c);
    // Assignments to a dropped class go too, or they would name a class that is no longer in the
    // list.
    std::map<std::string, std::string> keptMap;
    for (const auto& [net, cls] : classOf)
        if (dropped.count(cls) == 0) keptMap.emplace(net, cls);
    AIPcbRules::Rules rules = AIPcbRules::propose(board, profile, keptClasses, keptMap, classify);
    // Set after propose, which returns a whole new Rules, and before the replay, so that a stated
    // set_stackup edit works on top of the board's own stackup.
    if (s.boardStackup.stated) rules.stack = s.boardStackup;
    rules.carried = carried;

    std::vector<AIPcbRules::Edit> stay;
    json stayStored = json::array();
    for (std::size_t i = 0; i < s.edits.size(); ++i) {
        AIPcbRules::Rules next;
        // Edits are applied one at a time, each on the result of those before it. Order therefore
        // matters, and a refusal costs only the edit refused.
        const std::string refusal = AIPcbRules::apply(rules, {s.edits[i]}, next, true);
        if (refusal.empty()) {
            rules = std::move(next);
            stay.push_back(s.edits[i]);
            // storedEdits runs parallel to edits by index, so both must lose the same entries.
            if (i < s.storedEdits.size()) stayStored.push_back(s.storedEdits[i]);
            continue;
        }
        // Cuts the refusal before ". Nothing"; when that is not found, npos keeps the whole text.
        const std::size_t cut = refusal.find(". Nothing");
        notes.push_back("an earlier " + s.edits[i].action + " no longer applies to this board (" +
                        refusal.substr(0, cut) + ") and was dropped");
    }
    // The drop is lasting: an edit refused for this board does not return when another board is
    // opened.
    s.edits = std::move(stay);
    s.storedEdits = std::move(stayStored);
    return rules;
}

} // namespace

// The reverse of readEdit: the keys must match the ones it reads, because adopt sends them back
// through parseRuleEdits. Values not stated are left out.
json storedForm(const AIPcbRules::Edit& e) {
    json o = json::object();
    o["action"] = e.action;
    const std::string& a = e.action;
    // A negative number stands for "not stated"; zero is a stated value and is written.
    auto atLeast0 = [&](const char* key, double v) {
        if (v >= 0) o[key] = v;
    };
    if (a == "set_fab") {
        o["name"] = e.name;
    } else if (a == "set_class") {
        o["name"] = e.netClass.name;
        o["track_mm"] = e.netClass.trackMm;
        o["clearance_mm"] = e.netClass.clearanceMm;
        o["via_mm"] = e.netClass.viaMm;
        o["drill_mm"] = e.netClass.drillMm;
    } else if (a == "assign") {
        o["net"] = e.net;
        o["class"] = e.name;
    } else if (a == "set_layer") {
        // Written as a number, which parseLayer accepts as readily as a name.
        o["layer"] = e.layer;
        o["role"] = e.role;
        o["nets"] = e.nets;
        o["pour"] = e.pour;
        o["direction"] = e.direction;
    } else if (a == "set_vias") {
        if (e.viaInPad != -1) o["via_in_pad"] = e.viaInPad == 1;
        atLeast0("fanout_max_mm", e.fanoutMaxMm);
        atLeast0("stitch_pitch_mm", e.stitchPitchMm);
        atLeast0("fence_pitch_mm", e.fencePitchMm);
    } else if (a == "set_grid") {
        o["grid_mm"] = e.gridMm;
    } else if (a == "set_stackup") {
        atLeast0("er", e.er);
        atLeast0("outer_to_plane_mm", e.outerToPlaneMm);
        atLeast0("plane_to_plane_mm", e.planeToPlaneMm);
        atLeast0("outer_oz", e.outerOz);
        atLeast0("inner_oz", e.innerOz);
        if (e.coated != -1) o["coated"] = e.coated == 1;
    } else if (a == "set_requirement") {
        o["net"] = e.net;
        atLeast0("current_a", e.currentA);
        atLeast0("rise_c", e.riseC);
        atLeast0("impedance_ohm", e.impedanceOhm);
        atLeast0("diff_impedance_ohm", e.diffImpedanceOhm);
        atLeast0("track_mm", e.trackMm);
        // Goes by the flag and not through atLeast0, which would lose a negative voltage.
        if (e.hasVoltage) o["voltage_v"] = e.voltageV;
        if (!e.pair.empty()) o["pair"] = e.pair;
    } else if (a == "set_ipc") {
        // Here 0 marks "not stated", for the class and for the two letters below.
        if (e.ipcClass != 0) o["class"] = e.ipcClass;
        if (e.level != 0) o["level"] = std::string(1, e.level);
        if (e.density != 0) o["density"] = std::string(1, e.density);
    }
    if (!e.why.empty()) o["why"] = e.why;
    return o;
}

// More than a getter: the replay may remove edits from the session and add a note for each one
// removed.
AIPcbRules::Rules RulesSession::current(const AIPcbMetrics::Board& board,
                                        const std::vector<AIPcbRules::NetClass>& classes,
                                        const std::map<std::string, std::string>& classOf,
                                        std::vector<std::string>& notes, bool classify,
                                        const std::optional<AIPcbRules::Fab>& fab) {
    std::lock_guard<std::mutex> guard(lock);
    return currentLocked(*this, board, classes, classOf, notes, classify, fab);
}

// Returns "" or the refusal. The new edits are taken all together or not at all.
std::string RulesSession::add(const AIPcbMetrics::Board& board, const std::vector<AIPcbRules::NetClass>& classes,
                              const std::map<std::string, std::string>& classOf,
                              const std::vector<AIPcbRules::Edit>& newEdits,
                              const std::optional<AIPcbRules::Fab>& fab) {
    // Checked and appended under one hold of the lock, so no other add or adopt slips between
    // the check and the append.
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> dropped;
    // Older edits are replayed first, so the new ones are judged against what still stands. Any
    // that no longer apply are removed even if the new edits are then refused.
    const AIPcbRules::Rules rules = currentLocked(*this, board, classes, classOf, dropped, true, fab);
    AIPcbRules::Rules next;
    // `next` serves only as a test; the rules themselves are rebuilt at each call of `current`.
    const std::string refusal = AIPcbRules::apply(rules, newEdits, next, true);
    if (!refusal.empty()) return refusal;
    for (const auto& e : newEdits) {
        edits.push_back(e);
        storedEdits.push_back(storedForm(e));
    }
    return "";
}

// Takes effect at the next replay, and only if its `stated` is set. clear does not reset it.
void RulesSession::setBoardStackup(const AIPcbRules::StackUp& stackup) {
    std::lock_guard<std::mutex> guard(lock);
    boardStackup = stackup;
}

void RulesSession::setStatedCurrent(double amps) {
    std::lock_guard<std::mutex> guard(lock);
    // Zero or less means no stated current.
    statedAmps = amps > 0 ? amps : 0;
}

double RulesSession::statedCurrent() {
    std::lock_guard<std::mutex> guard(lock);
    return statedAmps;
}

// Sums up the rules for a reader, then adds the edits in the form adopt reads back.
std::string RulesSession::decisionBody(const AIPcbRules::Rules& rules) {
    std::lock_guard<std::mutex> guard(lock);
    std::string body = "Board layout rules the person accepted with a layout:";
    const std::string sheet = AIPcbRules::describe(rules);
    std::size_t start = 0;
    while (start < sheet.size()) {
        std::size_t end = sheet.find('\n', start);
        // A last line without a newline ends at the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos) end = sheet.size();
        const std::string line = sheet.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        // Only these lines are kept, each cut before " — "; without that dash the whole line
        // stays.
        if (line.rfind("FAB", 0) == 0 || line.rfind("LAYER", 0) == 0 || line.rfind("VIAS", 0) == 0)
            body += "\n" + line.substr(0, line.find(" — "));
    }
    return body + "\nedits: " + dumpCompact(storedEdits);
}

// Ends with the same "\nedits: " line as decisionBody, so adopt can read either note.
std::string RulesSession::statedBody() {
    std::lock_guard<std::mutex> guard(lock);
    return "Board layout rules the captain stated:\nedits: " + dumpCompact(storedEdits);
}

// The bare array, without the lead that adopt searches for.
std::string RulesSession::editsJson() {
    std::lock_guard<std::mutex> guard(lock);
    return dumpCompact(storedEdits);
}

// Replaces the session's edits, without merging, and returns their count. On 0 nothing has
// changed.
int RulesSession::adopt(const std::string& note) {
    // The last marker is taken, since the edits close the note; the 8 below is the marker's length
    // with its newline.
    const std::size_t at = note.rfind("\nedits: ");
    if (at == std::string::npos) return 0;
    // Deeper text is not read: copying and dumping a value recurse once per level.
    const std::string_view text = std::string_view(note).substr(at + 8);
    if (AIJsonDepth::of(text) > AIJsonDepth::kLimit) return 0;
    // Parsed without exceptions: bad text comes back as discarded.
    json parsed = json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array() || parsed.empty()) return 0;
    std::string error;
    // Read before the lock is taken, so a note that fails leaves the session untouched.
    std::vector<AIPcbRules::Edit> read = parseRuleEdits(parsed, error);
    if (!error.empty()) return 0;
    std::lock_guard<std::mutex> guard(lock);
    edits = std::move(read);
    // The note's own objects are kept, one for each edit read, so the two lists match by index.
    storedEdits = std::move(parsed);
    return static_cast<int>(edits.size());
}

bool RulesSession::empty() {
    std::lock_guard<std::mutex> guard(lock);
    return edits.empty();
}

// Forgets the edits only; the board stackup and the stated current stay. An empty array, not null,
// keeps the dump at "[]".
void RulesSession::clear() {
    std::lock_guard<std::mutex> guard(lock);
    edits.clear();
    storedEdits = json::array();
}

// Built at the first call and shared by the whole process, which is why each method takes the
// lock.
RulesSession& rulesSession() {
    static RulesSession session;
    return session;
}

} // namespace AILayoutTool
