/*
 * Turns the draft's parts and nets into text an agent reads through two entry points. renderDraft
 * picks a section by name and falls back to the overview, while traceDraft resolves a selector to
 * a net or a part and hands it to the matching trace. Both take the lists from the caller and
 * change nothing, and part lines go through describePart, so a part reads the same in lists and
 * traces. Nets name their pins as "reference:pin" text, so parts and nets are tied together only
 * by comparing upper-cased references, not by pointers or indexes.
 */
#include "agent/draft_reports.h"

#include <cstddef>
#include <map>

#include "board/text.h"

namespace AIAgent {

namespace {

// These kinds are exempt from the land pattern checks below. The comparison is exact, so a kind
// spelled "power" is treated as an ordinary part.
bool symbolOnly(const DraftPart& part) { return part.kind == "Power" || part.kind == "NetLabel"; }

std::string num(std::size_t n) { return std::to_string(n); }

// The items joined by ", ", at most `cap` of them, then ", +N more".
std::string joinCapped(const std::vector<std::string>& items, std::size_t cap)
{
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < cap; ++i) {
        if (i) out += ", ";
        out += items[i];
    }
    // With 16 items and a cap of 14, the loop writes the first 14 and this adds ", +2 more".
    if (items.size() > cap) out += ", +" + num(items.size() - cap) + " more";
    return out;
}

// Passing the list's own size as the cap means the "+N more" tail never appears.
std::string joined(const std::vector<std::string>& items) { return joinCapped(items, items.size()); }

// The part reference of a pin reference: the text before the first colon.
std::string partOfPin(const std::string& pin) { return pin.substr(0, pin.find(':')); }

// describePart leaves its last line open, so the line break is added here. When the filter lets no
// part through, the result is empty, and renderDraft relies on that to choose its message.
std::string partLines(const std::vector<DraftPart>& parts, bool unbuildableOnly)
{
    std::string out;
    for (const DraftPart& p : parts)
        if (!unbuildableOnly || partNotBuildable(p)) out += "  - " + describePart(p) + "\n";
    return out;
}

std::string overview(const DesignDraft& draft, const std::vector<DraftPart>& parts,
                     const std::vector<DraftNet>& nets)
{
    std::string out = "DRAFT DESIGN (planned in this chat; not yet a project on disk)\n";
    // Captures the report by reference and skips empty values, so a draft without a name or
    // summary gets no bare label.
    const auto field = [&out](const char* label, const std::string& value) {
        if (!value.empty()) out += std::string(label) + value + "\n";
    };
    field("  name: ", draft.name());
    field("  the user asked for: ", draft.request());
    field("  summary: ", draft.summary());

    // Counts pin entries over the nets, so a pin listed in two nets counts twice.
    std::size_t pinRefs = 0;
    for (const DraftNet& n : nets) pinRefs += n.pins.size();
    out += "  parts: " + num(parts.size()) + "   nets: " + num(nets.size()) +
           "   pin references: " + num(pinRefs) + "\n";

    // The two counts never overlap: a part without a library symbol is counted as unmatched only,
    // even when its footprint is empty too.
    std::size_t unmatched = 0, noLand = 0;
    for (const DraftPart& p : parts) {
        if (!p.matched) ++unmatched;
        else if (p.footprint.empty() && !symbolOnly(p)) ++noLand;
    }
    out += "  parts with no library symbol: " + num(unmatched);
    if (unmatched > 0) out += "  <- these cannot be placed as things stand";
    out += "\n";
    if (noLand > 0) out += "  parts with a symbol but no land pattern: " + num(noLand) + "  <- nor can these\n";

    if (draft.checked()) {
        // Findings are fetched only once the checks have run; otherwise the report says so
        // plainly, so that an absence of findings is not taken for a pass.
        const std::vector<DraftFinding> findings = draft.findings();
        std::size_t critical = 0;
        for (const DraftFinding& f : findings)
            if (f.severity == "critical") ++critical;
        out += "  checks: " + num(findings.size()) + " finding(s)";
        if (critical > 0) out += ", " + num(critical) + " critical";
        out += "  (call check_draft for the detail)\n";
    } else {
        out += "  checks: NOT RUN — nothing about this draft has been verified\n";
    }

    if (!parts.empty()) {
        // The map puts the kinds in byte order, upper case before lower case, while references
        // within a kind keep the order of the parts list.
        std::map<std::string, std::vector<std::string>> byKind;
        for (const DraftPart& p : parts) byKind[p.kind.empty() ? "unclassified" : p.kind].push_back(p.reference);
        out += "\nWHAT IS IN IT\n";
        for (const auto& [kind, refs] : byKind)
            out += "  " + kind + " (" + num(refs.size()) + "): " + joinCapped(refs, 14) + "\n";
    }
    if (!nets.empty()) {
        std::vector<std::string> names;
        names.reserve(nets.size());
        for (const DraftNet& n : nets) names.push_back(n.name);
        out += "\nNETS  (call trace_draft for what any of them touches)\n  " + joinCapped(names, 24) + "\n";
    }
    return out;
}

// refsUpper must run parallel to parts: entry i is the upper-cased reference of parts[i], and the
// loop indexes both with the same i.
std::string traceNet(const DraftNet& net, const std::vector<DraftPart>& parts, const std::vector<std::string>& refsUpper)
{
    std::string out = "NET " + net.name + "  (" + num(net.pins.size()) + " pins)\n";
    if (!net.why.empty()) out += "  why: " + net.why + "\n";
    for (const std::string& pin : net.pins) {
        out += "  " + pin;
        // For "u1:3" this gives "U1". A pin without a colon is taken whole as the reference.
        const std::string ref = AIText::upper(partOfPin(pin));
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (refsUpper[i] != ref) continue;
            const DraftPart& p = parts[i];
            out += "   <- " + p.name;
            if (!p.role.empty()) out += " (" + p.role + ")";
            if (!p.matched) out += "  [NOT IN LIBRARY]";
            // With duplicate references the first part wins. A pin whose part is not in the list
            // is still printed, just without an arrow.
            break;
        }
        out += "\n";
    }
    return out;
}

// key must already be upper-cased, since only the pin side is folded here; traceDraft passes the
// folded selector.
std::string tracePart(const DraftPart& part, const std::vector<DraftNet>& nets, const std::string& key)
{
    std::string out = describePart(part) + "\n";
    if (!part.notes.empty()) out += "  notes: " + part.notes + "\n";
    // The net lines are gathered apart because the heading above them depends on whether any pin
    // was found.
    std::string netLines;
    std::size_t found = 0;
    for (const DraftNet& n : nets) {
        std::vector<std::string> pins;
        for (const std::string& pin : n.pins)
            if (AIText::upper(partOfPin(pin)) == key) pins.push_back(pin);
        if (pins.empty()) continue;
        found += pins.size();
        netLines += "  " + n.name + "  via " + joined(pins) + "\n";
    }
    if (found == 0) return out + "  This part appears in NO net — nothing in the draft connects to it.\n";
    out += "\nCONNECTED TO\n" + netLines;
    // A pin count below 1 gives no total to compare with, so the sentence is left out.
    if (part.pinCount >= 1)
        out += "  " + num(found) + " of its " + std::to_string(part.pinCount) + " pins are referenced by the netlist.\n";
    return out;
}

} // namespace

// A matched resistor with an empty footprint gives true; a "Power" part gives false whatever its
// other fields hold.
bool partNotBuildable(const DraftPart& part)
{
    return !symbolOnly(part) && (!part.matched || part.footprint.empty());
}

std::string describePart(const DraftPart& part)
{
    std::string out = part.reference + "  " + (part.name.empty() ? std::string("(unnamed)") : part.name);
    if (!part.value.empty()) out += " " + part.value;
    if (!part.kind.empty()) out += "  [" + part.kind + "]";
    if (part.pinCount > 0) out += "  pins " + std::to_string(part.pinCount);
    if (part.quantity > 1) out += "  x" + std::to_string(part.quantity);
    if (!part.detail.empty()) out += "  " + part.detail;
    out += "  |  ";
    if (part.matched) out += "in library: " + (part.librarySymbol.empty() ? std::string("yes") : part.librarySymbol);
    else out += "NOT IN LIBRARY";
    // Said only of matched parts, since an unmatched one already carries NOT IN LIBRARY.
    if (part.matched && part.footprint.empty() && !symbolOnly(part)) out += "  |  NO LAND PATTERN";
    if (part.origin == "user") {
        out += "  |  CHOSEN BY THE USER — do not change it without saying why";
    } else if (part.origin == "support_rule") {
        out += "  |  added automatically";
        if (!part.originReason.empty()) out += " (" + part.originReason + ")";
    }
    // Each continuation line starts with its own line break, which keeps the end of the text open
    // for callers to close.
    if (!part.role.empty()) out += "\n      role: " + part.role;
    if (!part.landPatternNote.empty()) out += "\n      land pattern: " + part.landPatternNote;
    if (!part.landAudit.empty()) out += "\n      land audit: " + part.landAudit;
    return out;
}

// Section names are compared exactly. Only the overview reads the draft object; the other sections
// work from the two lists alone.
std::string renderDraft(const DesignDraft& draft, const std::vector<DraftPart>& parts,
                        const std::vector<DraftNet>& nets, const std::string& section)
{
    if (section == "components")
        return parts.empty() ? "The draft has no components yet." : "BOM:\n" + partLines(parts, false);
    if (section == "unresolved") {
        const std::string lines = partLines(parts, true);
        return lines.empty() ? "Every part in the draft is bound to a library symbol and a land pattern."
                             : "Parts with no library symbol or no land pattern:\n" + lines;
    }
    if (section == "netlist") {
        if (nets.empty()) return "The draft has no netlist yet.";
        std::string out = num(nets.size()) + " net(s):\n";
        for (const DraftNet& n : nets) {
            out += "  " + n.name + "  (" + num(n.pins.size()) + " pins)\n    " + joined(n.pins) + "\n";
            if (!n.why.empty()) out += "    why: " + n.why + "\n";
        }
        return out;
    }
    return overview(draft, parts, nets);
}

std::string traceDraft(const std::vector<DraftPart>& parts, const std::vector<DraftNet>& nets,
                       const std::string& selector)
{
    const std::string key = AIText::upper(selector);
    // Folded once, in the order of parts, and used both by the part search below and by traceNet
    // to find the owner of each pin.
    std::vector<std::string> refsUpper;
    refsUpper.reserve(parts.size());
    for (const DraftPart& p : parts) refsUpper.push_back(AIText::upper(p.reference));

    // Nets are searched first, so a net named like a part hides that part from the trace. Among
    // equal names the first entry is used.
    for (const DraftNet& n : nets)
        if (AIText::upper(n.name) == key) return traceNet(n, parts, refsUpper);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (refsUpper[i] == key) return tracePart(parts[i], nets, key);
    return "Nothing called \"" + selector +
           "\" is in the draft — neither a designator in the BOM nor a net in the netlist.";
}

} // namespace AIAgent
