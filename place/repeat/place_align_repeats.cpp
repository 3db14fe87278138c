// Repeated sets of alike parts, in daisy-chain or designator order, and the grid intents
// that lay sets of four or more with room for each member's own small parts.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/repeat/place_align.h"
#include "place/repeat/place_align_detail.h"
#include "place/placer.h"

namespace AIPlaceAlign {

// Lower is better. The logarithm makes a grid twice too wide cost the same as one twice too tall,
// and each empty cell adds 0.35. With square pitches, n = 8 and aspect 2, c = 4 gives 2 rows,
// ratio 2 and score 0, while c = 3 gives 3 rows, ratio 1 and one empty cell, so about 0.69 + 0.35.
// Needs c of at least 1 and a positive aspect.
double detail::columnScore(double pitchX, double pitchY, std::size_t n, std::size_t c, double aspect) {
    const std::size_t r = (n + c - 1) / c;
    const double across = pitchX * static_cast<double>(c), down = pitchY * static_cast<double>(r);
    // Without both pitches the grid has no shape of its own: it counts as square.
    double ratio = across > 0 && down > 0 ? across / down : 1;
    // An infinite pitch passes the test above, so the ratio is checked again before the logarithm.
    if (!std::isfinite(ratio)) ratio = 1;
    return std::fabs(std::log(ratio / aspect)) + 0.35 * static_cast<double>(c * r - n);
}

namespace {

using AIPcbMetrics::Part;

// A reference cut at its first digit run, so that the number can be compared by value and the text
// round it as text: "R007A" becomes "R", "7" and "A". Later digit runs stay in rest and compare as
// text.
struct DesignatorKey {
    std::string head;
    std::string digits; // without leading zeros; "-" when there is no digit run
    std::string rest;
};

DesignatorKey keyOf(const std::string& ref) {
    DesignatorKey k;
    std::size_t i = 0;
    while (i < ref.size() && !AIText::isDigit(ref[i])) ++i;
    k.head = ref.substr(0, i);
    if (i == ref.size()) {
        k.digits = "-";
        return k;
    }
    std::size_t j = i;
    while (j < ref.size() && AIText::isDigit(ref[j])) ++j;
    // Stops one digit short of the end of the run, so "000" keeps a single "0" and digits is not
    // left empty.
    std::size_t z = i;
    while (z + 1 < j && ref[z] == '0') ++z;
    k.digits = ref.substr(z, j - z);
    k.rest = ref.substr(j);
    return k;
}

// Digit runs compared by value, any number before none.
int compareNumbers(const std::string& a, const std::string& b) {
    if (a == b) return 0;
    // The "-" marker ranks below any number, so with equal heads "U" sorts ahead of "U1".
    if (a == "-") return -1;
    if (b == "-") return 1;
    // Without leading zeros the longer run is the larger number, and runs of equal length order as
    // text. No conversion to an integer takes place, so a very long run cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a < b ? -1 : 1;
}

std::string sideWord(const Part& p) { return p.layer == AIPcbMetrics::kBottomLayer ? "bottom" : "top"; }

} // namespace

// Head, then number, then rest, which puts "U2" before "U10". "R1" and "R01" rank as equal, so a
// caller that needs a fixed order for them must sort stably.
bool designatorLess(const std::string& a, const std::string& b) {
    const DesignatorKey ka = keyOf(a), kb = keyOf(b);
    if (ka.head != kb.head) return ka.head < kb.head;
    const int n = compareNumbers(ka.digits, kb.digits);
    if (n != 0) return n < 0;
    return ka.rest < kb.rest;
}

// The most frequent rotation, counted in tenths of a degree so that tiny differences fall
// together. The map runs upward and only a larger count replaces the best, so a tie goes to the
// smallest angle: 90, 90, 270, 270 gives 90. With no finite rotation the result is 0.
double commonTurn(const std::vector<const Part*>& parts) {
    std::map<long long, int> counts;
    for (const Part* p : parts) {
        double r = p->rotation;
        if (!std::isfinite(r)) continue;
        r = std::fmod(r, 360.0);
        // fmod keeps the sign, so -90 has to be lifted to 270 to count with it.
        if (r < 0) r += 360.0;
        if (r >= 360.0 - 1e-6) r = 0;
        long long key = std::llround(r * 10);
        if (key >= 3600) key = 0; // 359.96 turns to 0.0, not 360.0
        ++counts[key];
    }
    long long best = 0;
    int most = 0;
    for (const auto& [key, n] : counts)
        if (n > most) {
            best = key;
            most = n;
        }
    return static_cast<double>(best) / 10;
}

// Groups parts by footprint, value, pad count and side, then looks in each group for a daisy chain
// and falls back to designator order. An empty movable set means that no part is held back. Larger
// sets come first, and sets of equal size stay in key order because the sort is stable.
std::vector<Repeat> repeats(const AIPcbMetrics::Board& board, const std::set<std::string>& movable, unsigned minCount) {
    std::map<std::string, std::vector<const Part*>> groups;
    for (const Part& p : board.parts) {
        if (p.graphic || p.pads.size() < 3 || p.footprint.empty() || AIPcbMetrics::isConnector(p)) continue;
        if (!movable.empty() && !movable.count(p.ref)) continue;
        groups[p.footprint + "|" + p.value + "|" + std::to_string(p.pads.size()) + "|" + sideWord(p)].push_back(&p);
    }
    // Counted over the whole board, not just the group, so that the chain test below can tell a
    // private link from a widely shared net.
    std::map<std::string, std::size_t> padsOnNet;
    for (const Part& p : board.parts)
        for (const AIPcbMetrics::Pad& pad : p.pads)
            if (!pad.net.empty()) ++padsOnNet[pad.net];

    std::vector<Repeat> out;
    for (auto& [key, members] : groups) {
        if (members.size() < minCount || members.empty()) continue;
        std::stable_sort(members.begin(), members.end(),
                         [](const Part* a, const Part* b) { return designatorLess(a->ref, b->ref); });
        const std::size_t n = members.size();
        // Member indexes are kept in a set, so a member with several pads on one net counts once.
        std::map<std::string, std::set<std::size_t>> touching;
        for (std::size_t m = 0; m < n; ++m)
            for (const AIPcbMetrics::Pad& pad : members[m]->pads)
                if (!pad.net.empty()) touching[pad.net].insert(m);
        std::vector<std::set<std::size_t>> neighbours(n);
        std::set<std::pair<std::size_t, std::size_t>> pairs;
        for (const auto& [net, who] : touching) {
            // A chain link is a net that touches exactly two members and has at most four pads on
            // the board. A clock or supply that reaches the whole set therefore links nobody.
            if (who.size() != 2 || padsOnNet[net] > 4) continue;
            const std::size_t a = *who.begin(), b = *who.rbegin();
            neighbours[a].insert(b);
            neighbours[b].insert(a);
            pairs.insert({a, b});
        }
        // An open line of n members has n - 1 links and one or two neighbours for each member. A
        // closed ring has n links and fails here.
        bool chain = pairs.size() + 1 == n;
        for (const auto& nb : neighbours) chain = chain && !nb.empty() && nb.size() <= 2;
        std::vector<std::size_t> walk;
        if (chain) {
            std::size_t at = n;
            // Members are in designator order, so the walk starts at whichever open end comes
            // first in that order. The value n stands for "none" in at and next.
            for (std::size_t m = 0; m < n && at == n; ++m)
                if (neighbours[m].size() == 1) at = m;
            std::vector<bool> seen(n, false);
            while (at < n && !seen[at]) {
                seen[at] = true;
                walk.push_back(at);
                std::size_t next = n;
                for (std::size_t q : neighbours[at])
                    if (!seen[q] && (next == n || members[q]->ref > members[next]->ref)) next = q;
                at = next;
            }
            // The link count alone does not prove a single line: a pair beside a ring of three has
            // 1 + 3 = 4 links for 5 members and passes the tests above. The walk then reaches just
            // 2 of the 5, and the set falls back to designator order.
            chain = walk.size() == n;
        }
        Repeat r;
        r.key = key;
        r.order = chain ? "chain" : "designator";
        if (chain)
            for (std::size_t m : walk) r.refs.push_back(members[m]->ref);
        else
            for (const Part* p : members) r.refs.push_back(p->ref);
        const Part& first = *members.front();
        r.label = std::to_string(n) + " x " + (first.value.empty() ? first.footprint : first.value) + " (" +
                  first.footprint + ") on the " + sideWord(first) +
                  (chain ? ", a chain " + r.refs.front() + " -> " + r.refs.back()
                         : ", " + r.refs.front() + " ... " + r.refs.back());
        out.push_back(std::move(r));
    }
    std::stable_sort(out.begin(), out.end(), [](const Repeat& a, const Repeat& b) { return a.refs.size() > b.refs.size(); });
    return out;
}

// Turns each set of four or more into a grid. It assigns small parts to the members they serve,
// widens the pitch for the neediest member, picks the column count whose shape best fits the board
// outline, and fills the cells in the set's order.
std::vector<AIPcbIntent::Array> arraysFor(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                                          const std::set<std::string>& movable, double gapMm) {
    std::vector<AIPcbIntent::Array> out;
    const std::vector<AIPcbPlacer::Decoupling> pairs = AIPcbPlacer::decouplingPairs(board, rules, AIPcbIntent::Intent{});
    std::map<std::string, const Part*> byRef;
    // emplace keeps the first part when a reference occurs twice.
    for (const Part& p : board.parts) byRef.emplace(p.ref, &p);
    const double boardW = board.outlineMaxX - board.outlineMinX, boardH = board.outlineMaxY - board.outlineMinY;
    double aspect = boardH > 0 ? boardW / boardH : 1;
    // The negated test also catches NaN, which would spoil the scores of all column counts.
    if (!(aspect > 0) || !std::isfinite(aspect)) aspect = 1;

    for (const Repeat& set : repeats(board, movable, 4)) {
        std::vector<const Part*> members;
        std::map<std::string, std::size_t> memberIndex;
        for (const std::string& r : set.refs) {
            auto it = byRef.find(r);
            if (it == byRef.end()) continue;
            memberIndex.emplace(r, members.size());
            members.push_back(it->second);
        }
        if (members.size() < 4) continue;
        const Part& unit = *members.front();
        // The courtyard corners may come in either order, hence the absolute value; without a
        // courtyard the part's box is used.
        const double w0 = unit.hasCourtyard ? std::fabs(unit.courtyardX2 - unit.courtyardX1) : unit.maxX - unit.minX;
        const double h0 = unit.hasCourtyard ? std::fabs(unit.courtyardY2 - unit.courtyardY1) : unit.maxY - unit.minY;

        // Sets, so that a capacitor found both as a decoupling pair and by its signal net adds its
        // area once.
        std::vector<std::set<std::string>> own(members.size());
        for (const AIPcbPlacer::Decoupling& d : pairs) {
            auto it = memberIndex.find(d.served);
            if (it != memberIndex.end() && byRef.count(d.capacitor)) own[it->second].insert(d.capacitor);
        }
        for (const Part& p : board.parts) {
            if (p.graphic || memberIndex.count(p.ref) || p.pads.size() > 3) continue;
            std::set<std::size_t> touched;
            bool signal = false;
            for (const AIPcbMetrics::Pad& pad : p.pads) {
                if (pad.net.empty()) continue;
                const std::string& kind = board.netKind(pad.net);
                // Supply and ground nets tend to reach several members and say nothing about which
                // one a part belongs to.
                if (kind == "supply" || kind == "ground") continue;
                signal = true;
                for (std::size_t m = 0; m < members.size(); ++m)
                    for (const AIPcbMetrics::Pad& mp : members[m]->pads)
                        if (mp.net == pad.net) {
                            touched.insert(m);
                            break;
                        }
            }
            // A small part belongs to a member when its signal nets reach that member alone. A
            // resistor between two members belongs to neither and adds no room.
            if (signal && touched.size() == 1) own[*touched.begin()].insert(p.ref);
        }
        double most = 0;
        for (const auto& refs : own) {
            double sum = 0;
            for (const std::string& r : refs) {
                const Part& p = *byRef.at(r);
                sum += (p.maxX - p.minX) * (p.maxY - p.minY);
            }
            most = std::max(most, sum);
        }
        // Spreads the largest owned area as a band round the member's perimeter. For a 5 x 5 mm
        // member with 6 mm² of small parts the band is 6 / (2 * 10) = 0.3 mm, added to the gap on
        // each side. The size test keeps the division away from zero.
        const double margin = most == 0 || !(w0 + h0 > 0) ? gapMm : gapMm + most / (2 * (w0 + h0));

        AIPcbIntent::Array a;
        a.pitchXMm = w0 + 2 * margin;
        a.pitchYMm = h0 + 2 * margin;
        const std::size_t n = members.size();
        std::size_t cols = 1;
        double bestScore = 0;
        for (std::size_t c = 1; c <= n; ++c) {
            const double score = detail::columnScore(a.pitchXMm, a.pitchYMm, n, c, aspect);
            // Only a strictly better score replaces the best, so a tie keeps the smaller column
            // count.
            if (c == 1 || score < bestScore) {
                bestScore = score;
                cols = c;
            }
        }
        const std::size_t rows = (n + cols - 1) / cols;
        const bool chain = set.order == "chain";
        a.id = "alike:" + unit.ref;
        a.rows = static_cast<int>(rows);
        a.cols = static_cast<int>(cols);
        // The grid may have more cells than members; the cells left over keep an empty reference.
        a.members.assign(rows * cols, "");
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t row = j / cols;
            // Odd rows of a chain run backwards so that consecutive members stay adjacent. With 3
            // columns, member 2 sits in column 2 of row 0 and member 3 goes to 3 - 1 - 0 = 2 in
            // row 1, directly beside it across the rows.
            const std::size_t col = chain && row % 2 == 1 ? cols - 1 - j % cols : j % cols;
            a.members[row * cols + col] = members[j]->ref;
        }
        a.rotation = commonTurn(members);
        a.why = set.label + ", laid as a grid of " + std::to_string(rows) + " x " + std::to_string(cols) +
                (chain ? ", snaking in chain order" : "");
        a.provenance.by = "rule";
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace AIPlaceAlign
