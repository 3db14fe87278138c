/*
 * Measures how the BOM sits on the stack as it stands, without changing the stack. analyse() looks
 * up a level for each part once, and the loads, fit checks and net crossings all build on that
 * answer. Findings are gathered along the way: contradictions in the stack first, then overfull
 * boards, crossings and leftovers. The `detail` helpers and groupsOf() also serve the proposal, so
 * both sides read areas and blocks the same way.
 */
#include "board/bom_split.h"

#include "board/bom_split_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace AIBoardSplit {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using AIBoardStack::label;

namespace detail {

std::string mm(double v) { return std::isfinite(v) ? AIText::fixedStream(v, 0) : std::string("?"); }

std::string list(const std::vector<std::string>& names, std::size_t max) {
    std::string s;
    // With 14 names and `max` 12, twelve are written and the tail reads "(2 more)"; when all of
    // them fit there is no tail.
    const std::size_t shown = std::min(max, names.size());
    for (std::size_t i = 0; i < shown; ++i) {
        if (i) s += ", ";
        s += names[i];
    }
    if (names.size() > shown) s += ", … (" + std::to_string(names.size() - shown) + " more)";
    return s;
}

// An unknown area counts as 0, so one claim without a usable number cannot turn a whole sum into
// NaN.
double knownArea(const AIBoardFit::PartArea& claim) {
    return claim.footprintBound && std::isfinite(claim.areaMm2) ? claim.areaMm2 : 0;
}

} // namespace detail

using detail::list;
using detail::mm;

namespace {

// Compared with a name that is already upper case and stripped of its leading marks, so entries
// must be upper case and start with a letter. Whatever follows the prefix is accepted.
const char* const kPowerPrefixes[] = {"VSS",  "VCC",  "VDD",   "VBUS", "VIN",  "VBAT", "VSYS",
                                      "VMOT", "VPP",  "VEE",   "AVDD", "DVDD", "IOVDD", "PVDD",
                                      "AVCC", "DVCC", "PWR_",  "VCORE", "V_"};

bool digit(char c) { return c >= '0' && c <= '9'; }

Finding finding(Severity level, std::string subject, std::string text, std::string fix, std::string code) {
    return Finding{level, std::move(subject), std::move(text), std::move(fix), std::move(code)};
}

std::string netCount(const Crossing& c) {
    const std::size_t all = c.signals.size() + c.power.size();
    return std::to_string(all) + " net(s) (" + std::to_string(c.power.size()) + " power, " +
           std::to_string(c.signals.size()) + " signal)";
}

} // namespace

// Leading marks are dropped first, then three tests run in turn: GND anywhere, a known prefix, and
// a voltage written as digits followed by V. "P3V3" skips its P, reads the 3 and stops on the V,
// so it is power; "V3" runs out of text after the digit, so it is not.
bool looksLikePower(const std::string& name) {
    std::string u = AIText::upper(name);
    std::size_t lead = 0;
    while (lead < u.size() && (u[lead] == '+' || u[lead] == '/' || u[lead] == '~' || u[lead] == '\\')) ++lead;
    // A view into `u`, which must outlive it. A name made only of marks leaves it empty and is
    // turned away before n[0] is read.
    const std::string_view n = std::string_view(u).substr(lead);
    if (n.empty()) return false;
    if (n.find("GND") != std::string_view::npos) return true;
    for (const char* p : kPowerPrefixes)
        if (n.starts_with(p)) return true;
    // The size test keeps n[1] in range, and i becomes 1 only when a digit stands there, so n[i]
    // below is in range too.
    std::size_t i = (n.size() >= 2 && (n[0] == 'P' || n[0] == 'V') && digit(n[1])) ? 1 : 0;
    if (!digit(n[i])) return false;
    while (i < n.size() && (digit(n[i]) || n[i] == '.')) ++i;
    return i < n.size() && n[i] == 'V';
}

// Without a ':' find() gives npos, which substr() takes as "up to the end".
std::string refOfPin(const std::string& pin) { return pin.substr(0, pin.find(':')); }

std::vector<Group> groupsOf(const std::vector<Part>& parts) {
    std::vector<Group> groups;
    // Holds indexes, not pointers, because `groups` may move its elements as it grows.
    std::unordered_map<std::string, std::size_t> at;
    for (const Part& p : parts) {
        if (p.block.empty()) continue;
        // groups.size() is the slot a new block is about to take; for a block already seen,
        // try_emplace ignores it and returns the stored slot.
        auto [it, fresh] = at.try_emplace(p.block, groups.size());
        if (fresh) groups.push_back(Group{p.block, {}, 0, 0});
        Group& g = groups[it->second];
        g.refs.push_back(p.ref);
        if (p.claim.footprintBound)
            g.areaMm2 += detail::knownArea(p.claim);
        else
            ++g.unmeasured;
    }
    return groups;
}

// The pointer leads into `loads`, so it holds only while this analysis exists and its loads are
// left as they are.
const LevelLoad* Analysis::level(const std::string& id) const {
    for (const LevelLoad& l : loads)
        if (l.id == id) return &l;
    return nullptr;
}

// Uses the same level lookup as analyse(), so the two agree on which part is where. The claim is
// copied and its `ref` overwritten, so the part's own reference replaces whatever the claim
// carried.
std::vector<AIBoardFit::PartArea> partsOn(const AIBoardStack::Stack& stack, std::size_t index,
                                          const std::vector<Part>& parts) {
    std::vector<AIBoardFit::PartArea> claims;
    for (const Part& p : parts) {
        if (AIBoardStack::levelOfPart(stack, p.ref) != static_cast<int>(index)) continue;
        claims.push_back(p.claim);
        claims.back().ref = p.ref;
    }
    return claims;
}

namespace {

// Looks for a part assigned to one level while another level's board pins it. An assignment to a
// level id the stack does not have is skipped, as there is no board to compare with. Each
// conflicting pin gives its own finding, so a part pinned on two other boards is reported twice.
void pinnedElsewhere(const AIBoardStack::Stack& s, std::vector<Finding>& out) {
    for (const auto& [ref, levelId] : s.assigned) {
        const int a = AIBoardStack::indexOf(s, levelId);
        if (a < 0) continue;
        for (std::size_t v = 0; v < s.levels.size(); ++v) {
            if (static_cast<int>(v) == a) continue;
            for (const auto& p : s.levels[v].board.fixedParts) {
                if (p.ref != ref) continue;
                out.push_back(finding(Severity::Blocker, ref,
                                      ref + " is put on " + label(s.levels[static_cast<std::size_t>(a)]) +
                                          " but pinned on " + label(s.levels[v]) + "'s board (" + p.why + ")",
                                      "put it on " + s.levels[v].id + ", or unpin it there",
                                      "split: pinned on another board"));
            }
        }
    }
}

// Each end of a mate is written level:reference, so it says where that connector sits. "L1:J3"
// with J3 assigned to L2 is a blocker; a J3 with no assignment contradicts nothing and passes. An
// end without a colon is skipped.
void halvesElsewhere(const AIBoardStack::Stack& s, std::vector<Finding>& out) {
    for (const auto& m : s.mates)
        for (const std::string* end : {&m.lower, &m.upper}) {
            const std::size_t colon = end->find(':');
            if (colon == std::string::npos) continue;
            const std::string levelId = end->substr(0, colon), ref = end->substr(colon + 1);
            const auto it = s.assigned.find(ref);
            if (it == s.assigned.end() || it->second == levelId) continue;
            out.push_back(finding(Severity::Blocker, ref,
                                  ref + " is one half of the connector pair " + m.lower + " / " + m.upper +
                                      ", which puts it on " + levelId + ", but it is put on " + it->second,
                                  "put " + ref + " on " + levelId + ", or re-declare the pair",
                                  "split: connector half elsewhere"));
        }
}

// Neighbouring levels joined by a mate give no finding, and without one they get a connector
// warning. A pair with boards in between is warned about whether or not a mate is declared,
// because the nets still have to get past the middle boards. Both level indexes must be valid;
// they are used unchecked.
void crossingFindings(const AIBoardStack::Stack& s, const Crossing& c, std::vector<Finding>& out) {
    const auto& lo = s.levels[static_cast<std::size_t>(c.lower)];
    const auto& up = s.levels[static_cast<std::size_t>(c.upper)];
    const std::size_t all = c.signals.size() + c.power.size();
    if (c.between == 0 && !c.declared)
        out.push_back(finding(Severity::Warning, up.id,
                              netCount(c) + " cross between " + label(lo) + " and " + label(up) +
                                  ", and no connector pair joins the two boards",
                              "declare the pair (mate) — a header or board-to-board connector with at least " +
                                  std::to_string(all) + " pins, more for the power nets' current",
                              "split: crossing with no connector"));
    else if (c.between > 0)
        out.push_back(finding(Severity::Warning, up.id,
                              netCount(c) + " join " + label(lo) + " and " + label(up) + " with " +
                                  std::to_string(c.between) +
                                  " board(s) in between that none of their parts is on — they must pass THROUGH "
                                  "those boards",
                              "a pass-through (stacking) header, a cutout, or move the parts onto neighbouring boards",
                              "split: crossing past a board"));
}

} // namespace

// The order of the steps matters: levels are looked up before the fits and crossings that read
// them, and mates are matched before crossings become findings, since those depend on `declared`.
// A stack with no levels returns an empty analysis, without even listing the parts as unplaced.
Analysis analyse(const AIBoardStack::Stack& stack, const std::vector<Part>& parts, const std::vector<Net>& nets,
                 const AIBoardFit::Options& fitOptions) {
    Analysis a;
    const std::size_t n = stack.levels.size();
    if (n == 0) return a;
    // One load a level in stack order, so the same index serves `loads`, `claims` and
    // stack.levels.
    for (std::size_t i = 0; i < n; ++i) {
        LevelLoad load;
        load.index = static_cast<int>(i);
        load.id = stack.levels[i].id;
        load.name = stack.levels[i].name;
        a.loads.push_back(std::move(load));
    }

    std::unordered_set<std::string> bom;
    std::unordered_map<std::string, int> levelOf;  // BOM references on a level
    // Kept by position in `parts`, so the claims pass below need not look the levels up again.
    std::vector<int> partLevel(parts.size(), -1);
    bom.reserve(parts.size());
    levelOf.reserve(parts.size());
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part& p = parts[k];
        bom.insert(p.ref);
        const int l = AIBoardStack::levelOfPart(stack, p.ref);
        partLevel[k] = l;
        if (l < 0) {
            a.unplaced.push_back(p.ref);
        } else {
            a.loads[static_cast<std::size_t>(l)].refs.push_back(p.ref);
            // Parts on no level stay out of this map, which is how the net pass below comes to
            // ignore them.
            levelOf.emplace(p.ref, l);
            a.started = true;
        }
    }
    // An assignment can outlast its part; such references only lead to a note at the end.
    for (const auto& entry : stack.assigned)
        if (!bom.count(entry.first)) a.stale.push_back(entry.first);

    pinnedElsewhere(stack, a.findings);
    halvesElsewhere(stack, a.findings);

    std::vector<std::vector<AIBoardFit::PartArea>> claims(n);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (partLevel[k] < 0) continue;
        auto& c = claims[static_cast<std::size_t>(partLevel[k])];
        c.push_back(parts[k].claim);
        c.back().ref = parts[k].ref;
    }
    for (std::size_t i = 0; i < n; ++i) {
        LevelLoad& load = a.loads[i];
        // Assessed even when the level carries no parts, so the report can still show the room of
        // an empty board.
        load.fit = AIBoardFit::assess(AIBoardStack::view(stack, i), claims[i], fitOptions);
        // A blocker needs parts, a verdict that they do not fit and a usable area above zero; the
        // negated comparison also turns away NaN.
        if (load.refs.empty() || load.fit.verdict != AIBoardFit::WILL_NOT_FIT || !(load.fit.usableMm2 > 0)) continue;
        a.findings.push_back(
            finding(Severity::Blocker, load.id,
                    label(stack.levels[i]) + " cannot hold its share: " + std::to_string(load.refs.size()) +
                        " part(s) need about " + mm(load.fit.needMm2) + " mm2 and it has " + mm(load.fit.usableMm2),
                    "move a block to another board, or make this one larger", "split: board over its room"));
    }

    // Keyed by the level pair, which gives `crossings` its lower-then-upper order.
    std::map<std::pair<int, int>, Crossing> crossings;
    std::vector<int> on;
    for (const Net& net : nets) {
        on.clear();
        for (const std::string& ref : net.refs)
            if (auto it = levelOf.find(ref); it != levelOf.end()) on.push_back(it->second);
        // Sorting first lets unique() drop every repeat, leaving the distinct levels the net
        // touches. Each is then linked to the next one up: a net on levels 0, 2 and 3 gives 0-2
        // with one board between and 2-3 with none, but no 0-3. A net on a single level adds
        // nothing.
        std::sort(on.begin(), on.end());
        on.erase(std::unique(on.begin(), on.end()), on.end());
        for (std::size_t k = 1; k < on.size(); ++k) {
            Crossing& c = crossings[{on[k - 1], on[k]}];
            c.lower = on[k - 1];
            c.upper = on[k];
            c.between = on[k] - on[k - 1] - 1;
            (net.power ? c.power : c.signals).push_back(net.name);
        }
    }
    // Marks only pairs that nets already join; a mate between other levels has no effect here. min
    // and max let a mate name its two ends in either order.
    for (const auto& m : stack.mates) {
        const std::size_t cl = m.lower.find(':'), cu = m.upper.find(':');
        if (cl == std::string::npos || cu == std::string::npos) continue;
        const int x = AIBoardStack::indexOf(stack, m.lower.substr(0, cl));
        const int y = AIBoardStack::indexOf(stack, m.upper.substr(0, cu));
        if (x < 0 || y < 0) continue;
        if (auto it = crossings.find({std::min(x, y), std::max(x, y)}); it != crossings.end()) it->second.declared = true;
    }
    for (auto& entry : crossings) {
        // The findings are written before the move below, which hands the net lists over to the
        // analysis.
        crossingFindings(stack, entry.second, a.findings);
        a.crossings.push_back(std::move(entry.second));
    }

    // Open parts are listed only once the split has begun. Before that, a stack of two or more
    // levels gets one short note instead of a warning naming parts.
    if (a.started && !a.unplaced.empty())
        a.findings.push_back(
            finding(Severity::Warning, "",
                    std::to_string(a.unplaced.size()) +
                        " part(s) are on no board yet, so no board counts them: " + list(a.unplaced, 12),
                    "put them on a board — whole blocks at a time", "split: parts on no board"));
    else if (!a.started && n >= 2 && !parts.empty())
        a.findings.push_back(finding(Severity::Note, "", "no part of the BOM is on any board of the stack yet", "",
                                     "split: not started"));
    if (!a.stale.empty())
        a.findings.push_back(finding(Severity::Note, "",
                                     std::to_string(a.stale.size()) +
                                         " part(s) put on a board are no longer in the BOM: " + list(a.stale, 12),
                                     "", "split: stale"));
    return a;
}

} // namespace AIBoardSplit
