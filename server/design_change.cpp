// The change of the design measured between two design states, and the verdict of an
// authored design write.

#include "server/design_tools_detail.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace BvMcp::detail {

// Indexes the rows of a list by one of their string members. A state of the wrong shape gives an
// empty map, and rows without a string key are skipped. The rows are copied, so the map does not
// depend on the state staying alive, and its sorted keys give the change report a stable order.
std::map<std::string, json> rowsBy(const json& state, const char* list, const char* key) {
    std::map<std::string, json> out;
    if (!state.is_object()) return out;
    auto rows = state.find(list);
    if (rows == state.end() || !rows->is_array()) return out;
    for (const json& row : *rows) {
        if (!row.is_object()) continue;
        auto k = row.find(key);
        if (k == row.end() || !k->is_string()) continue;
        // When two rows share a key, the later one replaces the earlier.
        out[k->get<std::string>()] = row;
    }
    return out;
}

// A value that is not a string comes back as the text compact makes of it. A missing member gives
// "", so describeChange sees no difference between a field that is absent and one that is an empty
// string.
std::string fieldOf(const json& row, const char* key) {
    if (!row.is_object()) return {};
    auto it = row.find(key);
    if (it == row.end()) return {};
    return it->is_string() ? it->get<std::string>() : compact(*it);
}

// A set is used so that neither the order of the pins nor a repeated pin counts as a change of the
// net.
std::set<std::string> pinsOf(const json& net) {
    std::set<std::string> out;
    if (!net.is_object()) return out;
    auto pins = net.find("pins");
    if (pins == net.end() || !pins->is_array()) return out;
    for (const json& p : *pins)
        if (p.is_string()) out.insert(p.get<std::string>());
    return out;
}

// Matches parts by id and nets by name, so a renamed net is reported as one net removed and
// another added. The lines are collected before any output is built, because the totals are
// printed above them.
std::string describeChange(const json& before, const json& after) {
    // Only these members of a part are compared. A change in any other member goes unreported
    // until its name is added here.
    static const char* const fields[] = {"name", "value", "package", "symbol", "quantity", "lcsc",
                                         "confirmed_by"};
    std::vector<std::string> lines;
    int partsAdded = 0, partsChanged = 0, partsRemoved = 0;
    int netsAdded = 0, netsChanged = 0, netsRemoved = 0;

    const auto b = rowsBy(before, "components", "id");
    const auto a = rowsBy(after, "components", "id");
    for (const auto& [id, row] : a) {
        auto old = b.find(id);
        if (old == b.end()) {
            lines.push_back("+ " + id + " " + fieldOf(row, "name") + " " + fieldOf(row, "value") + " " +
                            fieldOf(row, "package"));
            ++partsAdded;
            continue;
        }
        bool changed = false;
        // Each field that differs gets its own line, but the part is counted once. A part with a
        // new value and a new package gives two lines and raises partsChanged by 1.
        for (const char* f : fields) {
            const std::string was = fieldOf(old->second, f);
            const std::string now = fieldOf(row, f);
            if (was == now) continue;
            lines.push_back("~ " + id + " " + f + ": \"" + was + "\" -> \"" + now + "\"");
            changed = true;
        }
        if (changed) ++partsChanged;
    }
    // The loop above walks only the new state, so parts that exist only in the old one have to be
    // found in a second pass.
    for (const auto& [id, row] : b)
        if (!a.count(id)) {
            lines.push_back("- " + id + " " + fieldOf(row, "name"));
            ++partsRemoved;
        }

    const auto nb = rowsBy(before, "nets", "name");
    const auto na = rowsBy(after, "nets", "name");
    for (const auto& [name, row] : na) {
        const std::set<std::string> now = pinsOf(row);
        auto old = nb.find(name);
        if (old == nb.end()) {
            lines.push_back("+ net " + name + " (" + std::to_string(now.size()) + " pins)");
            ++netsAdded;
            continue;
        }
        const std::set<std::string> was = pinsOf(old->second);
        if (now == was) continue;
        // Lists the pins gained and then the pins lost. Going from {R1.1, U1.3} to {C2.1, R1.1} on
        // net OUT gives "~ net OUT: +C2.1 -U1.3".
        std::string line = "~ net " + name + ":";
        for (const std::string& p : now)
            if (!was.count(p)) line += " +" + p;
        for (const std::string& p : was)
            if (!now.count(p)) line += " -" + p;
        lines.push_back(line);
        ++netsChanged;
    }
    for (const auto& [name, row] : nb)
        if (!na.count(name)) {
            lines.push_back("- net " + name);
            ++netsRemoved;
        }

    std::string out = "\n--- Measured by Brevant, not Halvek's own account ---\n";
    if (lines.empty()) return out + "The parts and the nets are exactly as they were.\n";
    out += "Parts: " + std::to_string(partsAdded) + " added, " + std::to_string(partsChanged) +
           " changed, " + std::to_string(partsRemoved) + " removed. Nets: " + std::to_string(netsAdded) +
           " added, " + std::to_string(netsChanged) + " changed, " + std::to_string(netsRemoved) +
           " removed.\n";
    // Caps the listing only; the totals above still cover every change. With 75 lines, 60 are
    // printed, followed by "... and 15 more".
    constexpr std::size_t kShown = 60;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) out += lines[i] + "\n";
    if (lines.size() > kShown)
        out += "... and " + std::to_string(lines.size() - kShown) + " more; read_design has them all.\n";
    return out;
}

namespace {

// A flag of a component row, false when missing. A value of another type is no answer: it reads
// false, and `unread` names it.
bool flagOf(const json& row, const std::string& name, const char* key, json& unread) {
    bool flag = false;
    if (!boolMember(row, key, flag))
        unread.push_back(name + ": \"" + key + "\" is neither true nor false; read as false");
    return flag;
}

// Counts null, [] and {} as empty. An empty string, 0 or false is still a value, so authored would
// treat a "refused" member holding one of them as a refusal.
bool emptyValue(const json& v) { return v.is_null() || ((v.is_array() || v.is_object()) && v.empty()); }

// The verdict on the design as it stands after an accepted write.
json verdict(const json& answer, const json& design, const json& asked) {
    // Starts from the tool's own answer, so its members stay in the result unless a member set
    // below has the same name.
    json out = answer;
    // Compares the package each written row asked for with the one the design now holds. Rows that
    // asked for no package, and rows whose id is not in the design, are passed over because there
    // is nothing to compare.
    if (asked.is_array()) {
        const auto rows = rowsBy(design, "components", "id");
        json differs = json::array();
        for (const json& row : asked) {
            if (!row.is_object()) continue;
            const std::string want = fieldOf(row, "package");
            if (want.empty()) continue;
            const std::string id = fieldOf(row, "id");
            auto found = rows.find(id);
            if (found == rows.end()) continue;
            const std::string got = fieldOf(found->second, "package");
            if (got != want) differs.push_back({{"id", id}, {"asked", want}, {"bound", got}});
        }
        if (!differs.empty()) out["footprint_differs"] = differs;
    }

    int total = 0, bound = 0, passing = 0, confirmed = 0;
    json unconfirmed = json::array();
    json unread = json::array();
    json groups = json::array();
    // Maps a group key to a position in groups, so parts that fail in the same way share one
    // entry. Ten equal resistors with the same blocking reasons become one entry with ten ids. A
    // position is stored rather than a pointer because push_back may move the entries.
    std::map<std::string, std::size_t> groupAt;
    if (design.is_object() && design.contains("components") && design["components"].is_array()) {
        const json& rows = design["components"];
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const json& row = rows[i];
            // The position serves as the name in the "unread" notes when a row has no usable id.
            const std::string at = "components[" + std::to_string(i) + "]";
            if (!row.is_object()) {
                unread.push_back(at + " is not an object; skipped");
                continue;
            }
            const std::string id = fieldOf(row, "id");
            const std::string name = id.empty() ? at : id;
            // Virtual rows leave before the first counter, so they appear in none of the totals or
            // groups.
            if (flagOf(row, name, "virtual", unread)) continue;
            ++total;
            const bool passes = flagOf(row, name, "passes", unread);
            if (flagOf(row, name, "bound", unread)) ++bound;
            if (passes) ++passing;
            // The presence of the member is what counts here, not its value.
            const bool wasConfirmed = row.contains("confirmed_by");
            if (wasConfirmed) ++confirmed;
            // A passing row ends here, listed as unconfirmed if nobody confirmed it. Only failing
            // rows reach the grouping below.
            if (passes) {
                if (!wasConfirmed) unconfirmed.push_back(id);
                continue;
            }
            const json blocking = row.contains("blocking") ? row["blocking"] : json::array();
            const std::string key =
                fieldOf(row, "name") + "|" + fieldOf(row, "package") + "|" + compact(blocking);
            auto g = groupAt.find(key);
            if (g == groupAt.end()) {
                g = groupAt.emplace(key, groups.size()).first;
                groups.push_back({{"ids", json::array()},
                                  {"name", fieldOf(row, "name")},
                                  {"symbol", fieldOf(row, "symbol")},
                                  {"package", fieldOf(row, "package")},
                                  {"blocking", blocking}});
            }
            groups[g->second]["ids"].push_back(id);
        }
    }
    // The verdict is built only for an answer whose "ok" is true, and an "error" member left
    // beside it would contradict that.
    out.erase("error");
    out["parts"] = {{"total", total}, {"bound", bound}, {"passing", passing}, {"confirmed", confirmed}};
    if (!groups.empty()) {
        out["failing"] = groups;
        out["next"] =
            "A row with no symbol: install_part with its id. A generic R, C or L is made from "
            "Brevant's templates, a part number comes from the published library or LCSC. "
            "bind_part names one yourself.";
    }
    if (!unconfirmed.empty()) out["unconfirmed"] = unconfirmed;
    if (!unread.empty()) out["unread"] = unread;
    out["nets"] = design.is_object() && design.contains("nets") && design["nets"].is_array()
                      ? design["nets"].size()
                      : 0;
    if (design.is_object() && design.contains("issues") && design["issues"].is_array()) {
        const json& issues = design["issues"];
        json critical = json::array();
        for (const json& issue : issues) {
            // Stops after 30 critical issues to keep the answer short. The total below still
            // counts all issues, whatever their severity.
            if (critical.size() >= 30) break;
            if (fieldOf(issue, "severity") == "critical") critical.push_back(issue);
        }
        out["issues_total"] = issues.size();
        if (!critical.empty()) out["critical_issues"] = critical;
    }
    return out;
}

} // namespace

// Only an "ok" that is exactly true counts as done. A missing one leaves the flag false, and one
// of another type makes boolMember return false. An answer that is not an object has no member to
// find and so is not done either.
bool saysDone(const json& answer) {
    bool done = false;
    return boolMember(answer, "ok", done) && done;
}

// Picks the most telling text available: first a note that "ok" has the wrong type, then the
// tool's own "error" string, and otherwise the whole answer.
std::string failureText(const json& answer) {
    bool done = false;
    if (!boolMember(answer, "ok", done))
        return "the answer does not say whether it was done (its \"ok\" is neither true nor false): " + compact(answer);
    auto error = answer.find("error");
    if (error != answer.end() && error->is_string()) return error->get<std::string>();
    return compact(answer);
}

// Turns the answer of a design write into the result of the tool call. A write that was not done
// fails at once; after one that was done the function waits for the library if asked to, reads the
// design again and attaches the verdict.
Result authored(Host& host, const json& answer, int waitMs, const ProgressFn& progress,
                const json& asked) {
    if (!saysDone(answer)) {
        // A refusal is passed on whole, because its details would be lost if only the error text
        // were returned.
        if (answer.is_object() && answer.contains("refused") && !emptyValue(answer["refused"]))
            return failed(compact(answer));
        return failed(failureText(answer));
    }
    // The write has landed: whatever goes wrong from here on must not read as a failed write.
    try {
        // A waitMs below 1 skips the wait. When the wait ends without success the result is still
        // an answer, not a failure, since a caller told of a failure could write the same change
        // twice.
        if (waitMs >= 1 && !waitWithProgress(host, waitMs, progress))
            return answered("written, and the library is still being matched. Poll is_busy, then read_design.");
        // The design is read after the wait, so the verdict sees the bindings made in the
        // meantime.
        return answered(compact(verdict(answer, host.designState(false, {}), asked)));
    } catch (const std::exception& e) {
        return answered(std::string("written, but its verdict could not be read (") + e.what() +
                        "). read_design shows the design as it stands.");
    } catch (...) {
        return answered("written, but its verdict could not be read. read_design shows the design as it stands.");
    }
}

} // namespace BvMcp::detail
