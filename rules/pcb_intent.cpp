// Layout intent model and its text sheet.

#include "rules/pcb_intent.h"

#include "board/text.h"

namespace AIPcbIntent {


// The first test that holds wins, so a higher number means stronger backing: a constraint that is
// both vouched for and cited ranks 3, not 2. A proposer other than "user" adds nothing to the
// rank, which stays at 1 without a vouch or a citation.
int Provenance::authority() const {
    if (by == "user") return 4;
    if (vouched) return 3;
    if (!cites.empty()) return 2;
    return 1;
}

// Tests in the same order as authority(), so the wording matches the rank; change both together.
// The last two texts both belong to rank 1 and differ only in whether a proposer is named.
std::string Provenance::describe() const {
    if (by == "user") return "you asked for it";
    if (vouched) return "a person vouched for it";
    if (!cites.empty()) return "it cites " + cites;
    if (!by.empty()) return "the " + by + " proposed it and nobody can check it";
    return "nobody can check it";
}

// Rests on size(), so a new kind of constraint left out of that sum would make describe() report
// that no intent was stated.
bool Intent::empty() const { return size() == 0; }

std::size_t Intent::size() const {
    // Each critical net counts as one, though the sheet puts them all on one line: two guards and
    // three critical nets give 5 constraints over three lines.
    return arrays.size() + together.size() + apart.size() + layerHints.size() + returnPaths.size() + guards.size() +
           thermals.size() + edges.size() + criticalNets.size();
}

namespace {

// Unlike Provenance::describe, a cited clause goes before a vouch.
std::string tag(const Provenance& p) {
    // Each result starts with a space because callers append it straight after the reason.
    if (p.by == "user") return " [you]";
    if (!p.cites.empty()) return " [" + p.cites + "]";
    if (p.vouched) return " [vouched]";
    return " [unchecked]";
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

// The first six filled cells, and ", …" when the grid lists more than six cells.
std::string arrayMembers(const std::vector<std::string>& members) {
    std::string out;
    int shown = 0;
    for (const std::string& m : members) {
        // Blank cells are passed over before the count, so they use up none of the six places.
        if (m.empty()) continue;
        if (shown == 6) break;
        if (shown > 0) out += ", ";
        out += m;
        ++shown;
    }
    // Tests the grid's length, blanks included: eight cells with four filled print four names and
    // then the mark.
    if (members.size() > 6) out += ", …";
    return out;
}

} // namespace

std::string describe(const Intent& intent) {
    // Returning here keeps the header below from ever announcing 0 constraints.
    if (intent.empty())
        return "No layout intent has been stated: nothing here says which parts belong together, which must stay "
               "apart, or which nets are sensitive. Every placement is then judged on wire length alone.";
    using AIText::fixed;
    std::string s = std::to_string(intent.size()) + " constraint(s):\n";
    for (const Array& a : intent.arrays) {
        s += "  ARRAY " + AIText::quoted(a.id) + " " + std::to_string(a.rows) + " x " + std::to_string(a.cols) + " at " +
             fixed(a.pitchXMm, 2) + " x " + fixed(a.pitchYMm, 2) + " mm";
        // The region is optional; without it the pitch runs straight into the colon.
        if (!a.region.empty()) s += ", " + a.region;
        s += ": " + arrayMembers(a.members) + " — " + a.why + tag(a.provenance) + "\n";
    }
    for (const KeepTogether& t : intent.together)
        s += "  TOGETHER " + AIText::quoted(t.id) + " within " + fixed(t.withinMm, 2) + " mm: " + joined(t.members) + " — " +
             t.why + tag(t.provenance) + "\n";
    for (const KeepApart& p : intent.apart)
        s += "  APART " + AIText::quoted(p.id) + " at least " + fixed(p.minMm, 2) + " mm: " + p.a + " from " + p.b + " — " +
             p.why + tag(p.provenance) + "\n";
    for (const LayerHint& h : intent.layerHints)
        s += "  LAYER " + AIText::quoted(h.id) + ": net " + h.net + " on layer " + std::to_string(h.layer) + " — " + h.why +
             tag(h.provenance) + "\n";
    for (const ReturnPath& r : intent.returnPaths)
        s += "  RETURN " + AIText::quoted(r.id) + ": net " + r.net + " needs an unbroken plane on layer " +
             std::to_string(r.layer) + " — " + r.why + tag(r.provenance) + "\n";
    for (const Guard& g : intent.guards)
        s += "  GUARD " + AIText::quoted(g.id) + ": net " + g.net + " — " + g.why + tag(g.provenance) + "\n";
    for (const Thermal& t : intent.thermals)
        s += "  THERMAL " + AIText::quoted(t.id) + ": " + t.ref + " at " + fixed(t.watts, 1) + " W — " + t.why +
             tag(t.provenance) + "\n";
    for (const EdgeAt& e : intent.edges)
        s += "  EDGE " + AIText::quoted(e.id) + ": " + e.ref + " at the " + e.edge + " edge — " + e.why + tag(e.provenance) +
             "\n";
    // These are bare net names with no id, reason or provenance, hence one shared line and no tag.
    if (!intent.criticalNets.empty()) s += "  CRITICAL nets: " + joined(intent.criticalNets) + "\n";
    return s;
}

} // namespace AIPcbIntent
