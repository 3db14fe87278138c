/*
 * Turns an assembly and the boards read for it into one plain-text report. describe() writes the
 * sections in a fixed order: title, boards, tower, connections, system nets and findings, leaving
 * out the tower and the net list when they are empty. Helpers return either a fragment of a line
 * or whole lines that end in a newline, so the sections are joined by plain appending. Members are
 * matched to their boards by id, and a member whose board is absent or unread still gets its line.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"

namespace AIAssembly {

using AIBoardDefinition::Severity;

namespace {

// Caps on list length; wherever one of them cuts a list, the number of entries left out is printed
// too.
constexpr std::size_t kConnectorsShown = 16;
constexpr std::size_t kPinRowsShown = 60;
constexpr std::size_t kSystemNetsShown = 60;
// From this many pin pairs on, pairs with no net on either side are only counted.
constexpr std::size_t kSparseFrom = 41;

const char* const kDash = " \xE2\x80\x94 ";
const char* const kEllipsis = "\xE2\x80\xA6";

// Either a project or a pcb is enough; with neither, boardLine falls back on the free text in
// `what`.
bool designedHere(const Member& m) { return !m.project.empty() || !m.pcb.empty(); }

std::string connectorText(const Connector& c) {
    std::string s = c.ref + " (" + std::to_string(c.pins.size()) + "p";
    if (c.gender != Gender::unknown) s += ", " + genderName(c.gender);
    if (!c.part.empty()) s += ", " + c.part;
    return s + ")";
}

std::string boardLine(const Member& m, const Boards& boards) {
    std::string s = "  " + detail::label(m) + kDash;
    if (designedHere(m))
        s += detail::designedAs(m);
    else
        s += "not designed here" + (m.what.empty() ? std::string() : ": " + m.what);
    // An id with no entry and an entry with `read` false both end as NOT READ, but only the second
    // can give a problem. Returning here keeps the connector list of an unread board out of the
    // report.
    const auto it = boards.find(m.id);
    if (it == boards.end() || !it->second.read) {
        s += "; NOT READ";
        if (it != boards.end() && !it->second.problem.empty()) s += " (" + it->second.problem + ")";
        return s + "\n";
    }
    const Board& b = it->second;
    s += "; read from " + b.source + "; connectors:";
    if (b.connectors.empty()) s += " none";
    for (std::size_t i = 0; i < b.connectors.size() && i < kConnectorsShown; ++i)
        s += (i ? ", " : " ") + connectorText(b.connectors[i]);
    if (b.connectors.size() > kConnectorsShown)
        s += std::string(", ") + kEllipsis + " " + std::to_string(b.connectors.size() - kConnectorsShown) + " more";
    return s + "\n";
}

// What one side of a pin pair carries: a pin that states what it takes and has no net says so.
std::string sideText(const Connector* c, bool found, const std::string& pinName, const std::string& net) {
    // The connector pointer may be null, so it is tested before the pin lookup. A net wins over
    // what the pin states it takes; with neither, the side shows "-".
    if (c && found && net.empty())
        if (const Pin* p = c->pin(pinName); p && p->takes != Takes::unstated) {
            const std::string what = p->takes == Takes::supply ? "supply" : "signal";
            return "(takes " + what + (p->function.empty() ? "" : ": " + p->function) + ")";
        }
    return net.empty() ? "-" : net;
}

std::string connectionText(const Interconnect& x, const Boards& boards) {
    std::string s = "  " + x.id + " " + kindName(x.kind) + (x.family.empty() ? "" : " " + x.family) + ": " +
                    x.a.text() + " <-> " + x.b.text();
    if (x.length > 0) s += ", " + mm(x.length, 1) + " mm";
    if (x.matedHeight > 0) s += ", mates at " + mm(x.matedHeight, 2) + " mm";
    // An empty pin map stands for straight pin-for-pin wiring, not for a connection without pins.
    s += x.pinMap.empty() ? ", pin for pin" : ", " + std::to_string(x.pinMap.size()) + " pin(s) mapped";
    s += "\n";

    const Connector* a = detail::connectorIn(boards, x.a);
    const Connector* b = detail::connectorIn(boards, x.b);
    const std::vector<Contact> pairs = contacts(x, a, b);
    // With 40 pairs each row is a candidate for listing, blank ones included; with 41 the pairs
    // without nets are moved to the count at the end.
    const bool sparse = pairs.size() >= kSparseFrom;
    std::size_t listed = 0, empty = 0;
    for (const Contact& c : pairs) {
        if (sparse && c.netA.empty() && c.netB.empty()) {
            ++empty;
            continue;
        }
        // Counting goes on past the cap because the total is needed below: 75 listable pairs give
        // 60 rows and "15 more". Pairs skipped as empty never reach this counter, so the two
        // closing lines do not overlap.
        if (++listed > kPinRowsShown) continue;
        s += "     " + c.pinA + " " + sideText(a, c.foundA, c.pinA, c.netA) + "  <->  " + c.pinB + " " +
             sideText(b, c.foundB, c.pinB, c.netB) + "\n";
    }
    if (listed > kPinRowsShown)
        s += std::string("     ") + kEllipsis + " " + std::to_string(listed - kPinRowsShown) + " more pin(s)\n";
    if (empty > 0) s += "     (" + std::to_string(empty) + " pin(s) with nothing on either side)\n";
    for (const Part& p : x.parts)
        s += "     part: " + std::to_string(p.count) + " x " + p.what + (p.note.empty() ? "" : " (" + p.note + ")") +
             "\n";
    return s;
}

} // namespace

std::string findingLine(const AIBoardDefinition::Finding& f) {
    // Any level other than Blocker and Warning is printed as a note.
    const char* word = f.level == Severity::Blocker ? "BLOCKER" : f.level == Severity::Warning ? "warning" : "note";
    return std::string("  [") + word + "] " + f.code + kDash + f.text + (f.fix.empty() ? "" : " FIX: " + f.fix) + "\n";
}

std::string describe(const Assembly& assembly, const Boards& boards) {
    std::string out = "ASSEMBLY";
    if (!assembly.name.empty()) out += " \"" + assembly.name + "\"";
    out += kDash + std::to_string(assembly.boards.size()) + " board(s), " +
           std::to_string(assembly.connections.size()) + " connection(s)\n";

    out += "BOARDS\n";
    for (const Member& m : assembly.boards) out += boardLine(m, boards);

    const AIBoardStack::Stack placed = tower(assembly, boards);
    // The heading depends on the levels, so an assembly that yields none shows no TOWER section at
    // all.
    if (!placed.levels.empty()) out += "TOWER\n" + AIBoardStack::describe(placed);

    out += "CONNECTIONS\n";
    if (assembly.connections.empty()) out += "  none yet\n";
    for (const Interconnect& x : assembly.connections) out += connectionText(x, boards);

    const std::vector<SystemNet> nets = systemNets(assembly, boards);
    if (!nets.empty()) {
        out += "SYSTEM NETS (" + std::to_string(nets.size()) + ", across boards)\n";
        for (std::size_t i = 0; i < nets.size() && i < kSystemNetsShown; ++i) {
            const SystemNet& n = nets[i];
            out += "  " + n.name + (n.namesAgree ? "" : " (NAMES DIFFER)") + (n.power ? " [power]" : "") + ":";
            // Each member is written as board.net, which shows the differing names when the net is
            // marked NAMES DIFFER.
            for (const auto& [board, net] : n.members) out += " " + board + "." + net;
            out += "\n";
        }
        if (nets.size() > kSystemNetsShown)
            out += std::string("  ") + kEllipsis + " " + std::to_string(nets.size() - kSystemNetsShown) + " more\n";
    }

    // Findings are printed without a cap and in the order check() returns them, unlike the lists
    // above.
    const std::vector<AIBoardDefinition::Finding> findings = check(assembly, boards);
    out += "FINDINGS";
    out += findings.empty() ? ": none\n" : "\n";
    for (const AIBoardDefinition::Finding& f : findings) out += findingLine(f);
    return out;
}

} // namespace AIAssembly
