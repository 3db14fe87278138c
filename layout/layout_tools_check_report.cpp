// Check reports: a count header, then one line a rule or the difference since the key's last report.

#include <algorithm>
#include <map>
#include <mutex>

#include "layout/layout_tools.h"

namespace AILayoutTool {

namespace {

using Grouping = std::map<std::string, std::vector<std::string>>;

// Turns a list of check lines into a short report and remembers it under a key, so that the next
// report for that key can show just what changed. Lines are grouped by rule, each rule taking its
// worst level, and the grouping is compared with the one stored last. One mutex covers both the
// comparison and the store, so reports from several threads cannot interleave.
struct Memory {
    std::mutex lock;
    std::map<std::string, Grouping> last;
};

Memory& memory() {
    static Memory m;
    return m;
}

const char* label(int worst) { return worst > 1 ? "BLOCKER" : worst == 1 ? "WARNING" : "NOTE"; }

} // namespace

std::string checkReport(const std::string& key, const std::vector<CheckLine>& lines, bool full) {
    Grouping now;
    std::map<std::string, int> worst;
    int blockers = 0, warnings = 0;
    for (const auto& l : lines) {
        now[l.rule].push_back(l.text);
        // emplace leaves an existing entry alone, so a rule starts at 0 once and then only rises:
        // levels 1, 2, 1 end as 2, a blocker.
        int& w = worst.emplace(l.rule, 0).first->second;
        w = std::max(w, l.level);
        if (l.level > 1) ++blockers;
        else if (l.level == 1) ++warnings;
    }
    // Built before the grouping is moved into memory, as its size would no longer be reliable
    // afterwards. Blockers and warnings count lines, not rules.
    const std::string header = "CHECK: " + std::to_string(blockers) + " blocker(s), " + std::to_string(warnings) +
                               " warning(s) across " + std::to_string(now.size()) + " rule(s).\n";
    std::string body;
    Memory& m = memory();
    std::lock_guard<std::mutex> guard(m.lock);
    const auto before = m.last.find(key);
    if (before != m.last.end() && !full) {
        const Grouping& was = before->second;
        std::vector<std::string> added, resolved, changed, same;
        for (const auto& [rule, texts] : now) {
            const auto it = was.find(rule);
            if (it == was.end())
                added.push_back(std::string(label(worst[rule])) + " [" + rule + "] x" + std::to_string(texts.size()) +
                                ": " + texts.front());
            else if (it->second.size() == texts.size())
                same.push_back(rule);
            else
                changed.push_back("[" + rule + "] " + std::to_string(it->second.size()) + " -> " +
                                  std::to_string(texts.size()));
        }
        for (const auto& [rule, texts] : was)
            if (now.count(rule) == 0) resolved.push_back("[" + rule + "] x" + std::to_string(texts.size()));
        body = "SINCE THE LAST CHECK:";
        if (added.empty() && resolved.empty() && changed.empty()) body += " nothing changed.\n";
        else body += "\n";
        for (const auto& e : added) body += "  NEW " + e + "\n";
        for (const auto& e : resolved) body += "  RESOLVED " + e + "\n";
        for (const auto& e : changed) body += "  CHANGED " + e + "\n";
        if (!same.empty()) {
            body += "  UNCHANGED:";
            // At most 12 unchanged rule names are listed.
            for (std::size_t i = 0; i < same.size() && i < 12; ++i) body += (i == 0 ? " " : ", ") + same[i];
            body += " — already reported; ask with detail \"full\" to see them again.\n";
        }
    } else {
        int further = 0;
        for (const auto& [rule, texts] : now) {
            body += std::string(label(worst[rule])) + " [" + rule + "] x" + std::to_string(texts.size()) + ": " +
                    texts.front() + "\n";
            if (!full) continue;
            // The limit of 60 is shared by all rules and leaves out each rule's first line, which
            // is printed above, so every rule still appears.
            for (std::size_t i = 1; i < texts.size() && further < 60; ++i, ++further) body += "    " + texts[i] + "\n";
        }
        if (!full && !now.empty()) body += "(One line per rule. Ask again with detail \"full\" for every line.)\n";
    }
    // Must come last: was refers to the very entry this overwrites. A full report is stored too
    // and becomes the base for the next comparison.
    m.last[key] = std::move(now);
    return header + body;
}

} // namespace AILayoutTool
