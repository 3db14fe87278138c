/*
 * Turns a parts list, its nets and a board or stack into plain numbers and text for choosing
 * between one board and several. The design side collects areas, heights, blocks and the nets that
 * join blocks into an Evidence, which is then printed. The candidate side measures one stack at a
 * time into a Metrics, and a list of those is printed as a table followed by details. Fit, split
 * and stack rules come from the other board modules; this code selects, counts, sorts and words
 * their results. It keeps no state between calls, so the same input gives the same order and text.
 */
#include "board/board_topology.h"

#include "board/text.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace AIBoardTopology {

namespace {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

// Formats any number, not just lengths: areas and percentages pass through here too, so the caller
// appends the unit.
std::string mm(double v, int decimals) { return AIText::fixed(v, decimals); }

template <class N> std::string count(N n) { return std::to_string(n); }

// Fewer than three points enclose no area, so such an outline counts as none. sizeOf reads
// outline[0] and relies on this check having passed.
bool hasRing(const AIBoardDefinition::Definition& d) { return d.hasOutline && d.outline.size() >= 3; }

// "40.0 x 25.5 mm" of the outline's extent, or "no outline".
std::string sizeOf(const AIBoardDefinition::Definition& d) {
    if (!hasRing(d)) return "no outline";
    // Both corners start at the first point rather than at zero, so an outline lying wholly away
    // from the origin is still measured correctly. Corners at x 10 and x 50 give a width of 40.0,
    // not 50.0. The extent follows the axes, so a rotated board reports its bounding box.
    double x0 = d.outline[0].x, x1 = x0, y0 = d.outline[0].y, y1 = y0;
    for (const AIBoardDefinition::Pt& p : d.outline) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return mm(x1 - x0, 1) + " x " + mm(y1 - y0, 1) + " mm";
}

// The first `max` names, then ", … N more" for the rest.
std::string list(const std::vector<std::string>& names, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < max; ++i) out += (i ? ", " : "") + names[i];
    // Ten names with max 8 print eight names and then "2 more". The escaped bytes are the UTF-8
    // ellipsis.
    if (names.size() > max) out += ", \xE2\x80\xA6 " + count(names.size() - max) + " more";
    return out;
}

// Copies the claims in part order and stamps each with its part's ref, whatever ref the claim
// carried, so the fit check works with the names of the parts list.
std::vector<AIBoardFit::PartArea> claimsOf(const std::vector<AIBoardSplit::Part>& parts) {
    std::vector<AIBoardFit::PartArea> claims;
    claims.reserve(parts.size());
    for (const AIBoardSplit::Part& p : parts) {
        claims.push_back(p.claim);
        claims.back().ref = p.ref;
    }
    return claims;
}

// A name list that takes each name once, in the order first added.
struct NameList {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;

    void add(const std::string& n) {
        // insert reports true only for a name not seen before. The set answers the membership test
        // while the vector keeps the order, which the set alone would lose.
        if (seen.insert(n).second) names.push_back(n);
    }
};

// Finds, for each pair of blocks, the nets that touch both. A net touching blocks A, B and C is
// listed under A-B, A-C and B-C, because a cut between any of those pairs would have to carry it.
// A net that stays inside one block adds nothing.
std::vector<Tie> tiesOf(const std::vector<AIBoardSplit::Part>& parts, const std::vector<AIBoardSplit::Net>& nets) {
    std::unordered_map<std::string, std::string> blockOf;
    // If two parts share a ref, the later one decides its block.
    for (const AIBoardSplit::Part& p : parts) blockOf[p.ref] = p.block;
    std::map<std::pair<std::string, std::string>, std::pair<NameList, NameList>> byPair;
    for (const AIBoardSplit::Net& net : nets) {
        // Being a sorted set, it drops repeated blocks and makes the first of each pair sort
        // before the second, so A-B and B-A can't become two separate entries.
        std::set<std::string> blocks;
        for (const std::string& ref : net.refs)
            if (const auto it = blockOf.find(ref); it != blockOf.end() && !it->second.empty())
                blocks.insert(it->second);
        for (auto a = blocks.begin(); a != blocks.end(); ++a)
            for (auto b = std::next(a); b != blocks.end(); ++b) {
                // The first access creates the pair with two empty lists; first holds signal nets,
                // second holds power nets.
                auto& lists = byPair[{*a, *b}];
                (net.power ? lists.second : lists.first).add(net.name);
            }
    }
    std::vector<Tie> ties;
    for (auto& [pair, lists] : byPair)
        ties.push_back(Tie{pair.first, pair.second, std::move(lists.first.names), std::move(lists.second.names)});
    // Signals decide first and power nets only break ties. The map delivered the pairs in name
    // order, and the stable sort keeps that order for pairs equal on both counts.
    std::stable_sort(ties.begin(), ties.end(), [](const Tie& x, const Tie& y) {
        if (x.signals.size() != y.signals.size()) return x.signals.size() < y.signals.size();
        return x.power.size() < y.power.size();
    });
    return ties;
}

std::string shareLine(const BoardShare& s) {
    std::string line = "  " + s.level;
    if (!s.name.empty()) line += " \"" + s.name + "\"";
    line += " " + s.size + ": " + count(s.parts) + " part(s), " + AIBoardFit::verdictName(s.fit.verdict);
    const AIBoardFit::Report& f = s.fit;
    // Demand is printed only when there is usable area to compare it with. The ratio is a
    // fraction, so 0.6 prints as 60%.
    if (f.usableMm2 > 0)
        line += ", demand " + mm(f.needMm2, 0) + " of " + mm(f.usableMm2, 0) + " mm2 usable (" + mm(f.ratio * 100, 0) +
                "%)";
    if (f.partsUnknown > 0) line += ", " + count(f.partsUnknown) + " with no footprint area";
    // Heights are mentioned only when the case is known. Both notes can appear on one line, since
    // some parts may state a height while others don't.
    if (f.caseKnown) {
        if (f.heightsUnknown > 0)
            line += ", " + count(f.heightsUnknown) + " with no stated height against " + mm(f.roomMm, 1) +
                    " mm of room above";
        if (f.tallestMm > 0)
            line += ", tallest " + f.tallestRef + " " + mm(f.tallestMm, 1) + " mm of " + mm(f.roomMm, 1) + " mm room";
    }
    return line + "\n";
}

// The counts cover the full lists even where the names are cut off, at eight signals and six power
// nets. The notes about boards between and a declared connector appear only when they apply.
std::string pairLine(const PairCost& p) {
    std::string line = "  " + p.lower + " <-> " + p.upper + ": " + count(p.signals.size()) + " signal(s)";
    if (!p.signals.empty()) line += " (" + list(p.signals, 8) + ")";
    line += ", " + count(p.power.size()) + " power";
    if (!p.power.empty()) line += " (" + list(p.power, 6) + ")";
    line += "; at least " + count(p.pins) + " pins";
    if (p.between > 0) line += "; passes through " + count(p.between) + " board(s) between";
    if (p.declared) line += "; a connector pair is declared";
    return line + "\n";
}

} // namespace

Evidence gather(const std::vector<AIBoardSplit::Part>& parts, const std::vector<AIBoardSplit::Net>& nets,
                const AIBoardDefinition::Definition& board, const AIBoardFit::Options& fitOptions) {
    Evidence e;
    e.parts = parts.size();
    for (const AIBoardSplit::Part& p : parts) {
        // An unbound part adds to a count instead of adding zero area, so the courtyard total
        // stays a known minimum rather than looking complete.
        if (p.claim.footprintBound)
            e.courtyardMm2 += p.claim.areaMm2;
        else
            ++e.unbound;
        // The strict comparison keeps the first part when several share the greatest height.
        if (p.claim.heightMm > 0 && p.claim.heightMm > e.tallestMm) {
            e.tallestMm = p.claim.heightMm;
            e.tallestRef = p.ref;
        }
        // Written as a negation so that zero, negative and NaN heights all count as not stated.
        if (!(p.claim.heightMm > 0)) ++e.heightless;
        if (p.block.empty()) e.noBlock.push_back(p.ref);
    }
    // The group without a name is left out here because its parts were already listed in noBlock
    // above.
    for (const AIBoardSplit::Group& g : AIBoardSplit::groupsOf(parts))
        if (!g.name.empty()) e.blocks.push_back(Group{g.name, g.refs.size(), g.areaMm2, g.unmeasured});
    // Blocks of equal area are ordered by part count. A block whose parts are all unmeasured has
    // no known area to rank by, which is why the unmeasured count travels with it.
    std::stable_sort(e.blocks.begin(), e.blocks.end(), [](const Group& x, const Group& y) {
        if (x.areaMm2 != y.areaMm2) return x.areaMm2 > y.areaMm2;
        return x.parts > y.parts;
    });
    e.ties = tiesOf(parts, nets);
    // The whole parts list is assessed against this single board. Without a usable outline the fit
    // keeps its default values, and hasBoard tells describe not to print it.
    if (hasRing(board)) {
        e.hasBoard = true;
        e.boardSize = sizeOf(board);
        e.fit = AIBoardFit::assess(board, claimsOf(parts), fitOptions);
    }
    return e;
}

std::string describe(const Evidence& e) {
    std::string s = "DESIGN: " + count(e.parts) + " part(s), " + mm(e.courtyardMm2, 0) + " mm2 of courtyards known";
    if (e.unbound > 0) s += " (" + count(e.unbound) + " with no footprint bound — not counted, never zero)";
    s += "\n";
    s += e.tallestMm > 0 ? "  tallest stated: " + e.tallestRef + " " + mm(e.tallestMm, 1) + " mm"
                         : std::string("  no part height stated");
    // This follows on the same line after either wording above, so it starts with a separator and
    // the line break comes last.
    if (e.heightless > 0) s += "; " + count(e.heightless) + " part(s) have no height";
    s += "\n";
    if (e.hasBoard)
        s += "  ALL of it on the board this project has (" + e.boardSize + "): " + e.fit.summary() + "\n";
    else
        s += "  the project has no board outline yet\n";
    s += e.blocks.empty() ? "BLOCKS (largest first): none — the design has no blocks or sheets to split by\n"
                          : "BLOCKS (largest first)\n";
    for (const Group& g : e.blocks) {
        s += "  " + g.name + " — " + count(g.parts) + " part(s), " + mm(g.areaMm2, 0) + " mm2";
        if (g.unmeasured != 0) s += " (+" + count(g.unmeasured) + " unmeasured)";
        s += "\n";
    }
    if (!e.noBlock.empty()) s += "  in no block: " + list(e.noBlock, 10) + "\n";
    if (!e.ties.empty()) {
        s += "TIES BETWEEN BLOCKS — what a cut between the two would carry (fewest signals first)\n";
        for (const Tie& t : e.ties) {
            s += "  " + t.a + " <-> " + t.b + ": " + count(t.signals.size()) + " signal(s)";
            if (!t.signals.empty()) s += " (" + list(t.signals, 8) + ")";
            s += ", " + count(t.power.size()) + " power";
            if (!t.power.empty()) s += " (" + list(t.power, 6) + ")";
            s += "\n";
        }
    }
    return s;
}

// Measures one stack against the parts and nets. The why and notBuilt texts are not set here; the
// caller fills them in.
Metrics measure(const std::string& name, const AIBoardStack::Stack& stack, const std::vector<AIBoardSplit::Part>& parts,
                const std::vector<AIBoardSplit::Net>& nets, const AIBoardFit::Options& fitOptions) {
    Metrics m;
    m.name = name;
    m.built = !stack.levels.empty();
    m.boards = stack.levels.size();
    // An empty stack stops here with its counts at zero. The code below indexes the first level
    // and the last one, so it needs at least one.
    if (!m.built) return m;

    // With one board no net can cross, so the split analysis is skipped: every part is counted on
    // that board, and the crossing totals and parts on no board stay at zero.
    if (stack.levels.size() == 1) {
        const AIBoardStack::Level& l = stack.levels[0];
        m.shares.push_back(BoardShare{l.id, l.name, sizeOf(l.board), parts.size(),
                                      AIBoardFit::assess(AIBoardStack::view(stack, 0), claimsOf(parts), fitOptions)});
    } else {
        const AIBoardSplit::Analysis a = AIBoardSplit::analyse(stack, parts, nets, fitOptions);
        for (const AIBoardSplit::LevelLoad& load : a.loads)
            m.shares.push_back(BoardShare{load.id, load.name,
                                          sizeOf(stack.levels[static_cast<std::size_t>(load.index)].board),
                                          load.refs.size(), load.fit});
        for (const AIBoardSplit::Crossing& c : a.crossings) {
            // The pin count is one per net: three signals and two power nets give 5. Extra ground
            // or parallel power pins are not included, hence "at least".
            PairCost p{stack.levels[static_cast<std::size_t>(c.lower)].id,
                       stack.levels[static_cast<std::size_t>(c.upper)].id,
                       c.signals,
                       c.power,
                       c.between,
                       c.declared,
                       c.signals.size() + c.power.size()};
            // Totals are sums over pairs, so a net listed under two pairs counts twice. They must
            // be taken before p is moved into the list.
            m.signalsCrossing += p.signals.size();
            m.powerCrossing += p.power.size();
            m.pinsAtLeast += p.pins;
            m.pairs.push_back(std::move(p));
        }
        m.partsOnNoBoard = a.unplaced.size();
        for (const Finding& f : a.findings)
            if (f.level >= Severity::Warning) m.findings.push_back(f);
    }
    for (const BoardShare& s : m.shares) {
        // A board with another verdict is counted in none of these three totals.
        if (s.fit.verdict == AIBoardFit::WILL_NOT_FIT) ++m.willNotFit;
        if (s.fit.verdict == AIBoardFit::UNKNOWN) ++m.unknown;
        if (s.fit.verdict == AIBoardFit::TIGHT) ++m.tight;
    }
    // The top of the last level is the tower's height.
    m.towerMm = AIBoardStack::topOf(stack, stack.levels.size() - 1);
    m.ceilingMm = stack.ceilingMm;
    // A ceiling of zero means none was stated. The small tolerance keeps rounding from flagging an
    // exact fit: a ceiling of 20 with a tower of 20.0000000001 passes, while 20.1 is over.
    m.overCeiling = m.ceilingMm > 0 && m.towerMm > m.ceilingMm + 1e-9;
    // Codes starting with "check:" are dropped whatever their severity, so they reach neither the
    // list nor the blocker and warning counts.
    for (Finding& f : AIBoardStack::check(stack))
        if (f.level >= Severity::Warning && !f.code.starts_with("check:")) m.findings.push_back(std::move(f));
    // Counted after both sources have been added, so the totals match the findings that compare
    // prints.
    for (const Finding& f : m.findings) {
        if (f.level == Severity::Blocker) ++m.blockers;
        if (f.level == Severity::Warning) ++m.warnings;
    }
    return m;
}

// Prints in two passes, keeping the order given: first one table row per option, then the boards,
// pairs and findings of the built ones.
std::string compare(const std::vector<Metrics>& options) {
    std::string s = "OPTIONS, SIDE BY SIDE (the same measurements for each — no weighted score)\n"
                    "option | boards | boards that will not fit / unknown / tight | signals crossing | power crossing "
                    "| connector pins at least | tower mm (ceiling) | parts on no board | blockers / warnings\n";
    for (const Metrics& m : options) {
        // An option that failed to build keeps a row with its reason, so it doesn't silently
        // vanish from the comparison.
        if (!m.built) {
            s += m.name + " | NOT BUILT: " + m.notBuilt + "\n";
            continue;
        }
        std::string tower = mm(m.towerMm, 1);
        tower += m.ceilingMm > 0 ? " (" + mm(m.ceilingMm, 1) + (m.overCeiling ? ", OVER" : "") + ")"
                                 : std::string(" (no ceiling stated)");
        s += m.name + " | " + count(m.boards) + " | " + count(m.willNotFit) + " / " + count(m.unknown) + " / " +
             count(m.tight) + " | " + count(m.signalsCrossing) + " | " + count(m.powerCrossing) + " | " +
             count(m.pinsAtLeast) + " | " + tower + " | " + count(m.partsOnNoBoard) + " | " + count(m.blockers) +
             " / " + count(m.warnings) + "\n";
    }
    for (const Metrics& m : options) {
        if (!m.built) continue;
        s += "\n" + m.name + (m.why.empty() ? std::string() : " — " + m.why) + "\n";
        for (const BoardShare& b : m.shares) s += shareLine(b);
        for (const PairCost& p : m.pairs) s += pairLine(p);
        for (const Finding& f : m.findings)
            s += std::string("  ") + (f.level == Severity::Blocker ? "BLOCKER" : "warning") + " [" + f.code + "] " +
                 f.text + "\n";
    }
    return s;
}

} // namespace AIBoardTopology
