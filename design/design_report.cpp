/*
 * Condenses a Design into texts and numbers for the agent. fingerprint gives a short summary of
 * counts, blocks, rails and findings; reportContext starts with that summary and adds the block
 * list, findings, reasons and nets while they fit a size budget. toolRoundBudget turns the size of
 * the design into a number of rounds, and bootstrapNotes writes one memory note for each sheet
 * that has a display name. All of them only read the Design, and list limits keep the output short
 * on large projects.
 */
#include "design/design_report.h"

#include "design/design_texts.h"
#include "design/design_texts_detail.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace AIGraph {

namespace {

using detail::sheetDisplayName;

// Components and top-level sheets carry -1 when they have no sheet or parent, so an index must
// pass this test before it is used on `sheets`.
bool validSheet(const Design& d, int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < d.sheets.size();
}

bool titleDiffers(const Sheet& s) { return !s.title.empty() && s.title != s.name; }

// Nets (or rails only) by pin count, most first; equal counts by name, descending.
std::vector<const Net*> busiest(const Design& d, bool railsOnly) {
    // The pointers lead into d.nets and hold only while that map is unchanged. The name as second
    // sort key makes the order, and so the text, the same from run to run.
    std::vector<const Net*> out;
    for (const auto& [name, n] : d.nets)
        if (!railsOnly || isRail(n.kind)) out.push_back(&n);
    std::sort(out.begin(), out.end(), [](const Net* a, const Net* b) {
        if (a->pins.size() != b->pins.size()) return a->pins.size() > b->pins.size();
        return a->name > b->name;
    });
    return out;
}

std::string netCounts(const std::vector<const Net*>& nets, size_t most) {
    std::string out;
    for (size_t i = 0; i < nets.size() && i < most; ++i)
        out += " " + nets[i]->name + "(" + std::to_string(nets[i]->pins.size()) + ")";
    return out;
}

} // namespace

std::string fingerprint(const Design& d) {
    std::string t = "DESIGN " + d.name + "\n";
    t += "sheets=" + std::to_string(d.sheets.size()) + " components=" + std::to_string(d.components.size()) +
         " nets=" + std::to_string(d.nets.size()) + " footprints=" + std::to_string(d.footprints.size()) + "\n";

    // A single sheet offers no choice of block, so the line is left out. Components without a
    // valid sheet are missing from the counts, which can therefore add up to less than the
    // component total.
    if (d.sheets.size() >= 2) {
        std::vector<int> perSheet(d.sheets.size(), 0);
        for (const Component& c : d.components)
            if (validSheet(d, c.sheet)) ++perSheet[static_cast<size_t>(c.sheet)];
        t += "blocks (each is a get_focus selector):";
        for (size_t i = 0; i < d.sheets.size() && i < 14; ++i) {
            const Sheet& s = d.sheets[i];
            t += " " + sheetDisplayName(s);
            if (titleDiffers(s)) t += "=\"" + s.title + "\"";
            t += "(" + std::to_string(perSheet[i]) + ")";
        }
        // With 17 sheets the loop prints 14 and this adds "+3 more".
        if (d.sheets.size() > 14) t += " ... +" + std::to_string(d.sheets.size() - 14) + " more";
        t += "\n";
    }

    if (!d.blocks.empty()) {
        t += "circuits (recognised and checked as blocks):";
        for (size_t i = 0; i < d.blocks.size() && i < 8; ++i) {
            const BlockMatch& b = d.blocks[i];
            t += " " + b.archetype + "@" + b.anchor;
            // The arrow needs both nets; a block with only one of them known shows just archetype
            // and anchor.
            if (b.has("in") && b.has("out")) t += "(" + b.port("in") + "->" + b.port("out") + ")";
        }
        if (d.blocks.size() > 8) t += " ... +" + std::to_string(d.blocks.size() - 8) + " more";
        t += "\n";
    }

    size_t placed = 0;
    for (const Sheet& s : d.sheets)
        if (s.parent >= 0) ++placed;
    if (placed > 0)
        t += "hierarchy: " + std::to_string(placed) + " of " + std::to_string(d.sheets.size()) +
             " sheets sit under another — call list_blocks for the tree\n";

    if (!d.libraries.empty()) {
        size_t fp = 0;
        for (const Library& l : d.libraries)
            if (l.footprintLibrary) ++fp;
        t += "libraries: " + std::to_string(d.libraries.size()) + " declared by the project (" +
             std::to_string(d.libraries.size() - fp) + " symbol, " + std::to_string(fp) + " footprint)\n";
    }

    t += "rails:" + netCounts(busiest(d, true), 8) + "\n";
    t += "top_nets:" + netCounts(busiest(d, false), 10) + "\n";

    // Groups by the first character alone, so T1 and TP3 both count under T. The unsigned key
    // keeps the map's order the same whether or not plain char is signed.
    std::map<unsigned char, int> letters;
    for (const Component& c : d.components)
        if (!c.ref.empty()) ++letters[static_cast<unsigned char>(c.ref[0])];
    t += "parts:";
    for (const auto& [letter, count] : letters)
        t += " " + std::string(1, static_cast<char>(letter)) + "=" + std::to_string(count);
    t += "\n";

    if (!d.findings.empty()) {
        size_t errors = 0, warnings = 0, contract = 0, block = 0;
        std::map<std::string, int> codes;
        for (const Finding& f : d.findings) {
            if (f.severity == "error") ++errors;
            else if (f.severity == "warning") ++warnings;
            if (f.source == "contract") ++contract;
            else if (f.source == "block") ++block;
            ++codes[f.code];
        }
        // What is neither error nor warning is counted as info: 10 findings with 2 errors and 3
        // warnings leave 5. The three numbers therefore add up to the total even if a severity has
        // an unexpected text.
        const size_t others = d.findings.size() - errors - warnings;
        t += "findings: " + std::to_string(d.findings.size()) + " total — " + std::to_string(errors) + " error, " +
             std::to_string(warnings) + " warning, " + std::to_string(others) +
             " info. Call get_findings for the rows; run_erc and run_drc are different checkers and do not produce "
             "these.\n";
        t += "finding_codes:";
        for (const auto& [code, count] : codes) t += " " + code + "=" + std::to_string(count);
        t += "\n";
        if (contract > 0 || block > 0) {
            t += "evidence: " + std::to_string(d.findings.size()) + " findings — ";
            if (contract > 0) t += std::to_string(contract) + " from component contracts";
            if (contract > 0 && block > 0) t += ", ";
            if (block > 0) t += std::to_string(block) + " from circuit blocks";
            t += ", the rest structural\n";
        }
    }
    return t;
}

// The budget is in bytes and is compared with the size of the whole text so far. The fingerprint
// and the block list go in first and use up part of it; the rows after them are tested one by one.
std::string reportContext(const Design& d, size_t budget) {
    std::string t = fingerprint(d);
    t += "\n" + blockList(d, 2500);

    t += "\nFINDINGS\n";
    // Findings stop at three quarters of the budget, which keeps room for the reasons and nets
    // below. With 8000 bytes, no finding row may take the text past 6000.
    const size_t findingLimit = budget * 3 / 4;
    for (size_t i = 0; i < d.findings.size(); ++i) {
        const Finding& f = d.findings[i];
        std::string row = "  [" + f.severity + "] " + f.code + " " + f.subject + ": " + f.message + "\n";
        if (t.size() + row.size() > findingLimit) {
            t += "  ... " + std::to_string(d.findings.size() - i) + " more findings\n";
            break;
        }
        t += row;
    }

    std::map<std::string, std::string> whys;
    // emplace keeps the first reason seen for a code, so a code with many findings is explained
    // once.
    for (const Finding& f : d.findings)
        if (!f.why.empty()) whys.emplace(f.code, f.why);
    if (!whys.empty()) {
        t += "\nWHY THESE MATTER (one line per code)\n";
        for (const auto& [code, why] : whys) {
            std::string line = "  " + code + ": " + why + "\n";
            // A line that does not fit is skipped without ending the loop, so a shorter reason for
            // a later code may still get in.
            if (t.size() + line.size() <= budget) t += line;
        }
    }

    t += "\nNETS (name | kind | pins | routed)\n";
    std::vector<const Net*> nets;
    for (const auto& [name, n] : d.nets) nets.push_back(&n);
    // The stable sort keeps the map's key order among nets with equal pin counts, so ties run the
    // opposite way from busiest().
    std::stable_sort(nets.begin(), nets.end(),
                     [](const Net* a, const Net* b) { return a->pins.size() > b->pins.size(); });
    // Without footprints there is no board to judge routing by, so the column shows "-" instead of
    // a misleading "no".
    const bool hasPcb = !d.footprints.empty();
    for (const Net* n : nets) {
        std::string row = "  " + n->name + " | " + netKindName(n->kind) + " | " + std::to_string(n->pins.size()) +
                          " | " + (!hasPcb ? "-" : n->pcb.routed ? "yes" : "no") + "\n";
        if (t.size() + row.size() > budget) {
            t += "  ... more nets omitted\n";
            break;
        }
        t += row;
    }
    return t;
}

// Starts at 5 and adds rounds for size. Three sheets, 200 components and 300 nets give 5 + 1 + 1 +
// 1 = 8; one sheet with 40 components and 100 nets gives 6. The steps can add up to at most 8, or
// 9 with the extra round, which is also the cap, so a new step has no effect at the top unless the
// cap is raised too.
int toolRoundBudget(const Design& d, bool extraRound) {
    int rounds = 5;
    if (d.sheets.size() > 1) ++rounds;
    const size_t comps = d.components.size(), nets = d.nets.size();
    if (comps <= 60) {
        if (nets > 80) ++rounds;
        if (nets > 180) ++rounds;
    } else {
        ++rounds;
        if (comps > 150 || nets > 180) ++rounds;
    }
    if (extraRound) ++rounds;
    return std::min(rounds, extraRound ? 9 : 8);
}

std::vector<AIMemory::MemoryFact> bootstrapNotes(const Design& d) {
    std::vector<AIMemory::MemoryFact> notes;
    if (d.sheets.empty()) return notes;
    struct Gather {
        int components = 0;
        std::set<std::string> rails;
        std::set<std::string> entries;
    };
    // One entry per sheet at the same index as d.sheets, filled in a single pass over the
    // components; the loop below relies on that match.
    std::vector<Gather> g(d.sheets.size());
    for (const Component& c : d.components) {
        if (!validSheet(d, c.sheet)) continue;
        Gather& s = g[static_cast<size_t>(c.sheet)];
        ++s.components;
        for (const Pin& p : c.pins) {
            const Net* n = p.net.empty() ? nullptr : d.findNet(p.net);
            // A pin counts only if its net exists in the design and is a rail. The set drops
            // repeats, so a rail used by many parts is listed once.
            if (n && isRail(n->kind)) s.rails.insert(p.net);
        }
        // Takes the first eight distinct entries in component order whose reference starts with U
        // or J. The set then sorts them as text, so U10 comes before U2.
        if (s.entries.size() < 8 && !c.ref.empty() && (c.ref[0] == 'U' || c.ref[0] == 'J'))
            s.entries.insert(c.value.empty() ? c.ref : c.ref + " (" + c.value + ")");
    }
    for (size_t i = 0; i < d.sheets.size(); ++i) {
        const Sheet& s = d.sheets[i];
        const std::string shown = sheetDisplayName(s);
        // The display name is the subject of the note, so a sheet without one gets no note.
        if (shown.empty()) continue;
        std::string text = "Block `" + shown + "`";
        if (titleDiffers(s)) text += " (drawn as \"" + s.title + "\")";
        // The root test comes first, so a root sheet is described as such even if it has a parent
        // index. A sheet that is neither root nor under a valid parent gets no position at all.
        if (s.isRoot) text += " is the root sheet of " + d.name;
        else if (validSheet(d, s.parent)) text += " sits under `" + d.sheets[static_cast<size_t>(s.parent)].name + "`";
        text += ". " + std::to_string(g[i].components) + " component(s)";
        if (!g[i].entries.empty()) {
            text += ", including";
            bool first = true;
            for (const std::string& e : g[i].entries) {
                text += (first ? " " : ", ") + e;
                first = false;
            }
        }
        if (!g[i].rails.empty()) text += ". Rails:" + detail::cappedList({g[i].rails.begin(), g[i].rails.end()}, 8);
        text += ".";
        AIMemory::MemoryFact fact;
        fact.kind = "entity_note";
        fact.subject = shown;
        fact.text = text;
        notes.push_back(std::move(fact));
    }
    return notes;
}

} // namespace AIGraph
