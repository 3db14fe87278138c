// design_status: six registry checks in a fixed order and what remains of them.

#include "server/design_tools_detail.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <regex>

namespace BvMcp::detail {

int intAfter(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern, std::regex::ECMAScript);
    std::smatch m;
    if (!std::regex_search(text, m, re) || m.size() < 2) return -1;
    return std::stoi(m[1].str(), nullptr, 10);
}

namespace {

struct Status {
    std::vector<std::string> clear, todo, look;
    bool boardReadable = false;
    json structured = json::object();
};

bool unusable(const std::string& answer) {
    return answer.find("is not one of the design tools") != std::string::npos || readsAsError(answer);
}

std::string head(const std::string& s, std::size_t n) { return s.substr(0, n); }

std::string ask(Host& host, const char* tool, const json& args, json* structured = nullptr) {
    std::string answer = host.callTool(tool, args);
    json taken = host.takeStructured();
    if (structured) *structured = std::move(taken);
    return answer;
}

void erc(Host& host, Status& st) {
    const std::string answer = ask(host, "run_erc", {{"limit", 1}});
    if (unusable(answer)) {
        st.look.push_back("ERC did not run: " + head(answer, 120));
        return;
    }
    const int errors = intAfter(answer, "(\\d+) errors?");
    const int warnings = intAfter(answer, "(\\d+) warnings?");
    st.structured["erc"] = {{"errors", errors}, {"warnings", warnings}};
    if (errors >= 1) st.todo.push_back(std::to_string(errors) + " ERC error(s): run_erc");
    else if (errors == 0) st.clear.push_back("ERC");
    if (warnings >= 1) st.look.push_back(std::to_string(warnings) + " ERC warning(s)");
}

void board(Host& host, Status& st) {
    const std::string answer = ask(host, "check_board", {{"format", "json"}});
    const json findings = json::parse(answer, nullptr, false);
    if (!findings.is_array()) {
        st.look.push_back(head(answer, 120));
        return;
    }
    std::map<std::string, std::pair<int, std::string>> byRule;
    int blockers = 0, warnings = 0;
    for (const json& f : findings) {
        const int level = f.value("level", 0);
        if (level >= 2) {
            const std::string rule = f.value("rule", std::string());
            auto [it, fresh] = byRule.try_emplace(rule, 0, std::string());
            if (fresh) it->second.second = f.value("what", std::string());
            ++it->second.first;
            ++blockers;
        } else if (level == 1) {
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

void routing(Host& host, Status& st) {
    const std::string answer = ask(host, "score_board", json::object());
    if (unusable(answer)) return;
    const int links = intAfter(answer, "over (\\d+) link");
    if (links == -1) return;
    st.structured["routing"] = {{"open_connections", links}};
    if (links != 0) st.todo.push_back(std::to_string(links) + " open connection(s): close_open_connections");
    else st.clear.push_back("routing");
}

int intMember(const json& o, const char* key) { return o.contains(key) ? o[key].get<int>() : 0; }

void signalIntegrity(Host& host, Status& st) {
    const std::string answer = ask(host, "run_hs_checks", json::object());
    if (unusable(answer)) return;
    json counts;
    const std::size_t open = answer.find('{');
    const std::size_t close = answer.find('}');
    if (open != std::string::npos && close != std::string::npos) {
        const std::string piece = close < open ? answer.substr(open) : answer.substr(open, close - open + 1);
        counts = json::parse(piece, nullptr, false);
    }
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
                counts[status] = counts.value(status, 0) + 1;
            }
        }
    }
    if (!counts.is_object()) return;
    st.structured["signal_integrity"] = counts;
    const int fail = intMember(counts, "FAIL");
    const int warning = intMember(counts, "WARNING");
    const int unknown = intMember(counts, "UNKNOWN");
    if (fail >= 1) st.todo.push_back(std::to_string(fail) + " signal or power integrity failure(s): run_hs_checks");
    if (warning >= 1) st.look.push_back(std::to_string(warning) + " signal integrity warning(s)");
    if (unknown >= 1)
        st.look.push_back(std::to_string(unknown) + " check(s) UNKNOWN: nothing stated to judge them against");
}

void manufacturing(Host& host, Status& st) {
    json structured;
    const std::string answer = ask(host, "check_manufacturing", json::object(), &structured);
    if (unusable(answer) || !structured.is_object()) return;
    const int fails = intMember(structured, "fails");
    const int toAsk = intMember(structured, "to_ask");
    st.structured["manufacturing"] = {{"fails", fails}, {"to_ask", toAsk}};
    if (fails < 1) st.clear.push_back("manufacturing");
    else st.todo.push_back(std::to_string(fails) + " thing(s) a prototype service cannot build: check_manufacturing");
}

std::size_t countOf(const json& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_array() ? it->size() : 0;
}

void power(Host& host, Status& st) {
    const std::string answer = ask(host, "power_get_results", json::object());
    const bool usable = !unusable(answer);
    json results;
    if (usable) {
        const std::size_t open = answer.find('{');
        const std::size_t close = answer.rfind('}');
        if (open != std::string::npos && close != std::string::npos && open < close)
            results = json::parse(answer.substr(open, close - open + 1), nullptr, false);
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
    const bool stale = results.value("stale", false);
    const double loss = results.contains("loss_w") ? results["loss_w"].get<double>() : 0.0;
    st.structured["power"] = {{"rail", rail}, {"tracks_over", tracks}, {"vias_over", vias},
                              {"hotspots", hotspots}, {"stale", stale}, {"loss_w", loss}};
    const std::string staleNote = stale ? " (from a run before the board last changed: run it again)" : "";
    if (tracks + vias >= 1) {
        std::string worst;
        if (tracks >= 1 && results["tracks_over_capacity"][0].is_object()) {
            const json& t = results["tracks_over_capacity"][0];
            const double width = t.contains("width_mm") ? t["width_mm"].get<double>() : 0.0;
            const std::string layer = t.contains("layer") ? t["layer"].get<std::string>() : "?";
            const double amps = t.contains("amps") ? t["amps"].get<double>() : 0.0;
            const double cap = t.contains("ipc2221_capacity_a") ? t["ipc2221_capacity_a"].get<double>() : 0.0;
            char buf[160];
            std::snprintf(buf, sizeof buf, "; the worst a %.2f mm track on %s at %.1f A of %.2f A", width,
                          layer.c_str(), amps, cap);
            worst = buf;
        }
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
