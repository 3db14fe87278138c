// design_status: six registry checks in a fixed order and what remains of them.

#include "server/design_tools_detail.h"

#include "board/text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>

namespace BvMcp::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// Finds the first whole run of digits that stands directly between lead and trail. In "over 12
// links", lead "over " and trail " link" give 12; the trail need only match the start of what
// follows, so singular and plural both fit. Gives -1 when no run fits and kMany when the number is
// too large.
int intAfter(const std::string& text, std::string_view lead, std::string_view trail) {
    for (std::size_t at = 0; at < text.size();) {
        if (!isDigit(text[at])) {
            ++at;
            continue;
        }
        // The run is taken to its last digit and later skipped as a whole, so a match cannot begin
        // in the middle of a number: "112" is not read as 12.
        std::size_t end = at;
        while (end < text.size() && isDigit(text[end])) ++end;
        // The position is compared with the length of lead first, because the unsigned subtraction
        // would wrap near the start of the text.
        const bool led = at >= lead.size() && text.compare(at - lead.size(), lead.size(), lead) == 0;
        if (led && text.compare(end, trail.size(), trail) == 0) {
            int n = 0;
            for (std::size_t i = at; i < end; ++i) {
                const int d = text[i] - '0';
                // Tests before multiplying, so n cannot overflow. If kMany were 99, n = 9 and d =
                // 9 would pass, since (99 - 9) / 10 is 9, while n = 10 would stop here.
                if (n > (kMany - d) / 10) return kMany;
                n = n * 10 + d;
            }
            return n;
        }
        at = end;
    }
    return -1;
}

// kMany stands for "this many or more", so it is shown as a word and not as an exact count.
std::string countText(int n) { return n == kMany ? std::string("many") : std::to_string(n); }

// Accepts a number only if it is whole and lies between least and kMany. A float such as 3.0 gives
// 3, while 3.5, a string or null gives nothing.
std::optional<int> wholeNumber(const json& v, int least) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            // The upper bound is tested while the value is still unsigned. After that the cast to
            // a signed type cannot turn a huge value into a negative one.
            if (u > static_cast<std::uint64_t>(kMany) || static_cast<std::int64_t>(u) < least) return std::nullopt;
            return static_cast<int>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < least || i > kMany) return std::nullopt;
        return static_cast<int>(i);
    }
    if (!v.is_number_float()) return std::nullopt;
    const double d = v.get<double>();
    // The finite and range tests must come before the cast, because converting a double that does
    // not fit into an int is undefined.
    if (!std::isfinite(d) || d != std::trunc(d) || d < least || d > kMany) return std::nullopt;
    return static_cast<int>(d);
}

// An absent member counts as 0, while one that is present but unusable gives nullopt. The checks
// below rely on this to tell "none reported" from "could not be read".
std::optional<int> intMember(const json& o, const char* key, int least) {
    auto it = o.find(key);
    return it == o.end() ? std::optional<int>(0) : wholeNumber(*it, least);
}

// Leaves out untouched when the member is absent or has another type, so the value the caller sets
// beforehand is the default. Only the wrong type returns false.
bool boolMember(const json& o, const char* key, bool& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

namespace {

struct Status {
    std::vector<std::string> clear, todo, look;
    bool boardReadable = false;
    json structured = json::object();
};

// Recognises an unknown tool by the wording of the answer, so this phrase has to stay the same as
// the one used where that message is made.
bool unusable(const std::string& answer) {
    return answer.find("is not one of the design tools") != std::string::npos || readsAsError(answer);
}

std::string head(const std::string& s, std::size_t n) { return s.substr(0, n); }

// The structured part is taken after each call, even when the caller does not want it, so that it
// is not left for the next check to pick up.
std::string ask(Host& host, const char* tool, const json& args, json* structured = nullptr) {
    std::string answer = host.callTool(tool, args);
    json taken = host.takeStructured();
    if (structured) *structured = std::move(taken);
    return answer;
}

// Members of one kind into `out`; an absent member leaves `out` as it is. False when the member
// has another type (or is a number that is not finite).
bool numberMember(const json& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_number() || !std::isfinite(it->get<double>())) return false;
    out = it->get<double>();
    return true;
}

bool stringMember(const json& o, const char* key, std::string& out) {
    auto it = o.find(key);
    if (it == o.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Reads both counts out of the answer's text. Errors block the design, while warnings only become
// a note.
void erc(Host& host, Status& st) {
    const std::string answer = ask(host, "run_erc", {{"limit", 1}});
    if (unusable(answer)) {
        st.look.push_back("ERC did not run: " + head(answer, 120));
        return;
    }
    const int errors = intAfter(answer, "", " error");
    const int warnings = intAfter(answer, "", " warning");
    st.structured["erc"] = {{"errors", errors}, {"warnings", warnings}};
    // A count of -1 means the phrase was not found. It matches neither branch, so ERC is then
    // listed neither as clear nor as work to do.
    if (errors >= 1) st.todo.push_back(countText(errors) + " ERC error(s): run_erc");
    else if (errors == 0) st.clear.push_back("ERC");
    if (warnings >= 1) st.look.push_back(countText(warnings) + " ERC warning(s)");
}

// Sorts the findings by level: 2 and above blocks, 1 is a warning, and anything lower is ignored.
// An answer that is not a JSON array is shown as a note and leaves boardReadable false, which
// keeps the design from being called done.
void board(Host& host, Status& st) {
    const std::string answer = ask(host, "check_board", {{"format", "json"}});
    const json findings = parseWithinDepth(answer);
    if (!findings.is_array()) {
        st.look.push_back(head(answer, 120));
        return;
    }
    std::map<std::string, std::pair<int, std::string>> byRule;
    int blockers = 0, warnings = 0;
    for (const json& f : findings) {
        std::optional<int> level;
        std::string rule, what;
        // The lowest int is passed as the bound so that a negative level is still readable. A
        // finding without a level counts as level 0.
        if (f.is_object()) level = intMember(f, "level", std::numeric_limits<int>::min());
        // One unreadable finding drops the whole check before anything is recorded, since a
        // partial count could make a board with blockers look clear.
        if (!level || !stringMember(f, "rule", rule) || !stringMember(f, "what", what)) {
            st.look.push_back("a board finding could not be read, so the board is not judged: check_board");
            return;
        }
        if (*level >= 2) {
            // The first finding of a rule supplies the sample text, and later ones only raise the
            // count. Three findings of one rule give a single line that starts with "3 x".
            auto [it, fresh] = byRule.try_emplace(rule, 0, std::string());
            if (fresh) it->second.second = what;
            ++it->second.first;
            ++blockers;
        } else if (*level == 1) {
            ++warnings;
        }
    }
    json perRule = json::object();
    for (const auto& [rule, entry] : byRule) {
        perRule[rule] = entry.first;
        st.todo.push_back(std::to_string(entry.first) + " x " + rule + ": " + head(entry.second, 200));
    }
    st.structured["board"] = {{"blockers", blockers}, {"warnings", warnings}, {"blockers_by_rule", perRule}};
    if (blockers == 0) st.clear.push_back("board checks");
    if (warnings > 0) st.look.push_back(std::to_string(warnings) + " board warning(s): check_board");
    st.boardReadable = true;
}

// Takes the number of open links from the text of the score. If the phrase is missing, the check
// leaves without recording anything.
void routing(Host& host, Status& st) {
    const std::string answer = ask(host, "score_board", json::object());
    if (unusable(answer)) return;
    const int links = intAfter(answer, "over ", " link");
    if (links == -1) return;
    st.structured["routing"] = {{"open_connections", links}};
    // kMany is not 0 either, so a number too large to read still blocks, shown as "many".
    if (links != 0) st.todo.push_back(countText(links) + " open connection(s): close_open_connections");
    else st.clear.push_back("routing");
}

// Handles two forms of answer: a flat object of counts per verdict, or a list of results whose
// verdicts are counted here. Failures block, while warnings and unknowns become notes.
void signalIntegrity(Host& host, Status& st) {
    const std::string answer = ask(host, "run_hs_checks", json::object());
    if (unusable(answer)) return;
    json counts;
    // Cuts from the first opening to the first closing brace, which is enough for a flat object of
    // counts. An answer with nested objects is cut short here and goes on to the second form
    // below.
    const std::size_t open = answer.find('{');
    const std::size_t close = answer.find('}');
    if (open != std::string::npos && close != std::string::npos)
        counts = parseWithinDepth(close < open ? answer.substr(open) : answer.substr(open, close - open + 1));
    // At least one of the three verdict names must be present. Without this test an unrelated
    // object would read as zero failures.
    const bool counted = counts.is_object() &&
                         (counts.contains("FAIL") || counts.contains("WARNING") || counts.contains("UNKNOWN"));
    if (!counted) {
        // The usual answer is a header line and a JSON object of results: count their verdicts,
        // so that failing checks are never read as a clean design.
        const json results = hsCheckResults(answer);
        if (results.is_array()) {
            counts = json::object();
            for (const json& r : results) {
                const std::string status = r.is_object() && r.contains("status") && r["status"].is_string()
                                               ? r["status"].get<std::string>()
                                               : std::string();
                if (status.empty()) continue;
                // Results of PASS, FAIL and FAIL become {"FAIL": 2, "PASS": 1}. Results without a
                // status text are not counted.
                counts[status] = counts.value(status, 0) + 1;
            }
        }
    }
    if (!counts.is_object()) return;
    const std::optional<int> fail = intMember(counts, "FAIL");
    const std::optional<int> warning = intMember(counts, "WARNING");
    const std::optional<int> unknown = intMember(counts, "UNKNOWN");
    if (!fail || !warning || !unknown) {
        st.look.push_back("the signal integrity counts could not be read: run_hs_checks");
        return;
    }
    st.structured["signal_integrity"] = counts;
    if (*fail >= 1) st.todo.push_back(std::to_string(*fail) + " signal or power integrity failure(s): run_hs_checks");
    if (*warning >= 1) st.look.push_back(std::to_string(*warning) + " signal integrity warning(s)");
    if (*unknown >= 1)
        st.look.push_back(std::to_string(*unknown) + " check(s) UNKNOWN: nothing stated to judge them against");
}

// Takes its numbers from the structured part; the text only shows whether the tool ran. "to_ask"
// is recorded but does not block.
void manufacturing(Host& host, Status& st) {
    json structured;
    const std::string answer = ask(host, "check_manufacturing", json::object(), &structured);
    if (unusable(answer) || !structured.is_object()) return;
    const std::optional<int> fails = intMember(structured, "fails");
    const std::optional<int> toAsk = intMember(structured, "to_ask");
    if (!fails || !toAsk) {
        st.look.push_back("the manufacturing counts could not be read: check_manufacturing");
        return;
    }
    st.structured["manufacturing"] = {{"fails", *fails}, {"to_ask", *toAsk}};
    if (*fails < 1) st.clear.push_back("manufacturing");
    else st.todo.push_back(std::to_string(*fails) + " thing(s) a prototype service cannot build: check_manufacturing");
}

std::size_t countOf(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_array() ? it->size() : 0;
}

// The worst track over capacity as "; the worst a ... A", or "" when there is nothing to say;
// false when one of its members has an unexpected type.
bool worstTrack(const json& results, std::string& worst) {
    // Only the first entry is read, so calling it the worst rests on the order in which the tool
    // lists them. An absent or empty list is not an error and leaves the text empty.
    auto tracks = results.find("tracks_over_capacity");
    if (tracks == results.end() || !tracks->is_array() || tracks->empty() || !tracks->front().is_object())
        return true;
    const json& t = tracks->front();
    double width = 0, amps = 0, cap = 0;
    std::string layer = "?";
    // Absent members keep their defaults, 0 for the numbers and "?" for the layer. A member of the
    // wrong type makes power give up on the whole result.
    if (!numberMember(t, "width_mm", width) || !stringMember(t, "layer", layer) || !numberMember(t, "amps", amps) ||
        !numberMember(t, "ipc2221_capacity_a", cap))
        return false;
    worst = "; the worst a " + AIText::fixedStream(width, 2) + " mm track on " + layer + " at " +
            AIText::fixedStream(amps, 1) + " A of " + AIText::fixedStream(cap, 2) + " A";
    return true;
}

// Judges the rail that was last solved. Tracks or vias over capacity block the design; having no
// solved rail is only a note.
void power(Host& host, Status& st) {
    const std::string answer = ask(host, "power_get_results", json::object());
    const bool usable = !unusable(answer);
    json results;
    if (usable) {
        // Cuts to the last closing brace, because this object holds lists of further objects and
        // stopping at the first one would break it.
        const std::size_t open = answer.find('{');
        const std::size_t close = answer.rfind('}');
        if (open != std::string::npos && close != std::string::npos && open < close)
            results = parseWithinDepth(answer.substr(open, close - open + 1));
    }
    if (!results.is_object() || !results.contains("rail") || !results["rail"].is_string()) {
        if (usable)
            st.look.push_back("no supply rail solved: a battery or input path carries every stage's current "
                              "at once, and only power_setup_rail then power_run_ir_drop judge it");
        return;
    }
    const std::string rail = results["rail"].get<std::string>();
    const std::size_t tracks = countOf(results, "tracks_over_capacity");
    const std::size_t vias = countOf(results, "vias_over_capacity");
    const std::size_t hotspots = countOf(results, "hotspots");
    bool stale = false;
    double loss = 0.0;
    std::string worst;
    // All members are read before anything is recorded, so a broken result leaves one note and no
    // half-filled "power" entry.
    if (!boolMember(results, "stale", stale) || !numberMember(results, "loss_w", loss) || !worstTrack(results, worst)) {
        st.look.push_back("the power results of rail " + rail + " could not be read: power_get_results");
        return;
    }
    st.structured["power"] = {{"rail", rail}, {"tracks_over", tracks}, {"vias_over", vias},
                              {"hotspots", hotspots}, {"stale", stale}, {"loss_w", loss}};
    const std::string staleNote = stale ? " (from a run before the board last changed: run it again)" : "";
    // Overloads block even when the run is stale, with a hint to run it again. A stale run without
    // overloads is not listed as clear, because the board it passed on has changed since.
    if (tracks + vias >= 1) {
        st.todo.push_back("rail " + rail + ": " + std::to_string(tracks) + " track(s) and " +
                          std::to_string(vias) + " via(s) over their IPC-2221 capacity" + worst +
                          ": power_get_results" + staleNote);
    } else if (stale) {
        st.look.push_back("rail " + rail + " passed when it was last solved; the board has changed since: power_run_ir_drop");
    } else {
        st.clear.push_back("rail " + rail);
    }
    if (hotspots >= 1)
        st.look.push_back(std::to_string(hotspots) + " current-density hotspot(s) on rail " + rail + staleNote);
}

} // namespace

// Runs the six checks one after another on a shared Status and turns it into text and structured
// data. Each check only appends, so the order of these calls is also the order of the lines in the
// answer.
Result designStatus(Host& host) {
    Status st;
    erc(host, st);
    board(host, st);
    routing(host, st);
    signalIntegrity(host, st);
    manufacturing(host, st);
    power(host, st);

    const bool done = st.boardReadable && st.todo.empty();
    st.structured["done"] = done;
    st.structured["remaining"] = st.todo;
    st.structured["notes"] = st.look;

    std::string out = done ? "DONE: nothing is blocking this design.\n" : "NOT DONE.\n";
    if (!st.clear.empty()) {
        out += "Clear:";
        for (const std::string& c : st.clear) out += " " + c + ";";
        out += "\n";
    }
    if (!st.todo.empty()) {
        out += "Still to do:\n";
        for (const std::string& t : st.todo) out += "  " + t + "\n";
    }
    // Printed for a finished design too, since these notes do not block.
    if (!st.look.empty()) {
        out += "Worth a look:\n";
        for (const std::string& l : st.look) out += "  " + l + "\n";
    }
    if (done)
        out += "Done means the checks here pass. Thermal, noise and an independent review (read_guide "
               "review) are still yours to do, and the person checks the files before ordering.\n";
    return {out, false, st.structured};
}

} // namespace BvMcp::detail
