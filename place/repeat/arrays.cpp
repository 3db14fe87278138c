// Matrices from net names: parts between a numbered row net and a numbered column net of
// one base, with the two-pad parts (a diode beside a key switch) that carry a row or column
// for a member, become one array of the base.

#include "place/repeat/arrays.h"
#include "place/repeat/arrays_detail.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/net_utils.h"
#include "board/text.h"

namespace AIPcbArrays {

// Finds row and column matrices by net name and turns each into an array with members, pitches and
// an explanation. Nets are first grouped by the base that readKey splits off, and two-pad parts
// are indexed by net. For each base, parts then get a row and a column from their own pads or
// through a two-pad neighbour, and where a part and its neighbour claim one cell, one of them is
// dropped. What is left must be dense enough and hold one part per cell, or the base yields
// nothing.
bool detail::readKey(const std::string& name, std::string& base, Key& key) {
    const std::string u = AIText::upper(name);
    std::size_t i = u.size();
    while (i > 0 && AIText::isDigit(u[i - 1])) --i;
    // A name without trailing digits, or made of digits alone, is no key. Ruling out i == 0 also
    // keeps u[i - 1] below in range. A failed read leaves `base` and `key` untouched.
    if (i == u.size() || i == 0) return false;
    // Leading zeros are skipped so that they don't count towards the length limit, but the last
    // digit stays: "ROW000" reads as 0.
    std::size_t first = i;
    while (first + 1 < u.size() && u[first] == '0') ++first;
    // INT_MAX has ten digits, so longer numbers are turned away before parsing, and the check
    // after it catches ten-digit ones that are still too large.
    if (u.size() - first > 10) return false;
    long long number = 0;
    if (!AIText::parseInt(std::string_view(u).substr(first), number) || number > INT_MAX) return false;
    // One underscore before the digits is cut: "KEY_ROW_03" leaves the prefix "KEY_ROW", which
    // gives base "KEY_", a row key and number 3.
    const std::string prefix = u.substr(0, u[i - 1] == '_' ? i - 1 : i);
    auto endsWith = [&](const char* w, std::size_t n) { return prefix.size() >= n && prefix.compare(prefix.size() - n, n, w) == 0; };
    std::size_t word;
    if (endsWith("COLUMN", 6)) {
        key.column = true;
        word = 6;
    } else if (endsWith("ROW", 3)) {
        key.column = false;
        word = 3;
    } else if (endsWith("COL", 3)) {
        key.column = true;
        word = 3;
    } else {
        return false;
    }
    base = prefix.substr(0, prefix.size() - word);
    key.number = static_cast<int>(number);
    return true;
}

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using detail::Key;

// Supply nets join many unrelated parts, so following one to a companion would pair strangers. GND
// must match exactly, while the supply names match anywhere in the net and a "+" only at its
// start.
bool ignoredNet(const std::string& upperName) {
    return upperName == "GND" || upperName.find("VCC") != std::string::npos ||
           upperName.find("VDD") != std::string::npos || upperName.find("+3V3") != std::string::npos ||
           upperName.find("+5V") != std::string::npos || upperName.rfind("+", 0) == 0;
}

// `part` and `companion` are indexes into board.parts; `row` and `col` are the numbers in the net
// names, not grid positions. -1 means not found, or no companion used.
struct Record {
    int part = 0;
    int row = -1;
    int col = -1;
    int companion = -1;
};

double widthOf(const Part& p) { return p.maxX - p.minX; }
double heightOf(const Part& p) { return p.maxY - p.minY; }

// The sorted position of a number becomes its grid index, so gaps close up: rows 1, 2 and 5 take
// indexes 0, 1 and 2.
std::vector<int> distinctSorted(const std::vector<Record>& records, bool column) {
    std::set<int> s;
    for (const Record& r : records) s.insert(column ? r.col : r.row);
    return {s.begin(), s.end()};
}

// `v` must be in the sorted list; for a missing value this would return the position of the next
// larger one.
int indexIn(const std::vector<int>& list, int v) {
    return static_cast<int>(std::lower_bound(list.begin(), list.end(), v) - list.begin());
}

} // namespace

std::vector<Detected> detect(const Board& board, double spacingMm, bool sameSide) {
    // The inner key is the net as written, so pad nets can be looked up without changing case,
    // while "ROW1" and "row1" still share a base and a number.
    std::map<std::string, std::map<std::string, Key>> groups; // base -> net as written -> key
    for (const Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            std::string base;
            Key key;
            if (!pad.net.empty() && detail::readKey(pad.net, base, key)) groups[base].emplace(pad.net, key);
        }
    std::map<std::string, std::vector<int>> twoPad; // net -> two-pad parts on it, once per pad
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const Part& part = board.parts[i];
        if (part.pads.size() != 2) continue;
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (!pad.net.empty()) twoPad[pad.net].push_back(static_cast<int>(i));
    }

    std::vector<Detected> out;
    for (const auto& [base, nets] : groups) {
        std::set<int> rowNumbers, colNumbers;
        for (const auto& entry : nets) (entry.second.column ? colNumbers : rowNumbers).insert(entry.second.number);
        // One row with several columns goes on, as does the reverse; only a base with fewer than
        // two numbers in both directions stops here.
        if (rowNumbers.size() < 2 && colNumbers.size() < 2) continue;

        std::vector<Record> records;
        for (std::size_t i = 0; i < board.parts.size(); ++i) {
            const Part& part = board.parts[i];
            // A part with many pads, such as a controller wired to all the rows, belongs to no
            // single cell, so more than six pads rule it out.
            if (part.pads.size() < 2 || part.pads.size() > 6) continue;
            Record r{static_cast<int>(i), -1, -1, -1};
            std::vector<const std::string*> others;
            for (const AIPcbMetrics::Pad& pad : part.pads) {
                const auto it = nets.find(pad.net);
                if (it != nets.end()) {
                    (it->second.column ? r.col : r.row) = it->second.number;
                    continue;
                }
                if (pad.net.empty() || ignoredNet(AIText::upper(pad.net))) continue;
                others.push_back(&pad.net);
            }
            // A key switch with pads on COL2 and N1 has no row of its own. A diode on N1 and ROW0
            // supplies it, so the switch's record becomes row 0, column 2 with the diode as
            // companion.
            if ((r.row < 0 || r.col < 0) && !others.empty() && !twoPad.empty())
                for (const std::string* net : others) {
                    if (r.row >= 0 && r.col >= 0) break;
                    const auto listed = twoPad.find(*net);
                    if (listed == twoPad.end()) continue;
                    for (int j : listed->second) {
                        // A two-pad part is itself listed on its nets and must not become its own
                        // companion.
                        if (j == r.part) continue;
                        for (const AIPcbMetrics::Pad& pad : board.parts[static_cast<std::size_t>(j)].pads) {
                            const auto it = nets.find(pad.net);
                            if (it == nets.end()) continue;
                            int& slot = it->second.column ? r.col : r.row;
                            // A number from the part's own pads, or one found earlier, is never
                            // overwritten by a companion's.
                            if (slot < 0) slot = it->second.number;
                            r.companion = j;
                        }
                    }
                }
            if (r.row >= 0 && r.col >= 0) records.push_back(r);
        }

        // A member and its companion on one cell: the larger part stays the member.
        std::set<int> dropped;
        // When both parts have two pads, the search works in both directions: the switch gets its
        // row through the diode and the diode its column through the switch, so both claim the
        // same cell.
        std::map<std::pair<int, int>, std::vector<std::size_t>> byCell;
        for (std::size_t k = 0; k < records.size(); ++k) byCell[{records[k].row, records[k].col}].push_back(k);
        for (const auto& entry : byCell)
            for (std::size_t x = 0; x < entry.second.size(); ++x)
                for (std::size_t y = x + 1; y < entry.second.size(); ++y) {
                    const Record& a = records[entry.second[x]];
                    const Record& b = records[entry.second[y]];
                    // Only a part and its companion are thinned out here. Unrelated parts on one
                    // cell both stay and are caught as a clash below.
                    if (a.part == b.part || (b.part != a.companion && a.part != b.companion)) continue;
                    const Part& pa = board.parts[static_cast<std::size_t>(a.part)];
                    const Part& pb = board.parts[static_cast<std::size_t>(b.part)];
                    const double areaA = widthOf(pa) * heightOf(pa), areaB = widthOf(pb) * heightOf(pb);
                    // On equal areas the part later on the board goes, so the choice doesn't
                    // depend on the order of the pair.
                    if (areaA < areaB) dropped.insert(a.part);
                    else if (areaB < areaA) dropped.insert(b.part);
                    else dropped.insert(std::max(a.part, b.part));
                }
        // Erasing waits until all pairs are judged, because byCell holds positions in `records`
        // that would shift.
        records.erase(std::remove_if(records.begin(), records.end(),
                                     [&](const Record& r) { return dropped.count(r.part) > 0; }),
                      records.end());

        const std::vector<int> rows = distinctSorted(records, false), cols = distinctSorted(records, true);
        const std::size_t cells = rows.size() * cols.size();
        // At least four members and half the cells must be filled: a 3 x 4 grid has 12 cells, so 6
        // records pass and 5 do not.
        if (records.size() < 4 || 2 * records.size() < cells) continue;
        std::vector<std::string> members(cells);
        std::vector<bool> filled(cells, false);
        bool clash = false;
        for (const Record& r : records) {
            // Cells run row by row: with rows 1, 2, 5 and columns 0 to 3, row 5 and column 1 give
            // 2 * 4 + 1 = 9. Cells without a part keep an empty ref.
            const std::size_t cell =
                static_cast<std::size_t>(indexIn(rows, r.row)) * cols.size() + static_cast<std::size_t>(indexIn(cols, r.col));
            if (filled[cell]) clash = true;
            filled[cell] = true;
            members[cell] = board.parts[static_cast<std::size_t>(r.part)].ref;
        }
        // A cell can name only one ref, so two parts on it make the whole base ambiguous and no
        // array is reported.
        if (clash) continue;

        double w = 0, h = 0, companionSide = 0;
        std::vector<std::string> companions;
        for (const Record& r : records) {
            const Part& p = board.parts[static_cast<std::size_t>(r.part)];
            w = std::max(w, widthOf(p));
            h = std::max(h, heightOf(p));
            if (r.companion < 0) continue;
            const Part& c = board.parts[static_cast<std::size_t>(r.companion)];
            // Only the companion's shorter side counts, as if it lay along the member. Members 14
            // x 14 mm with 1 mm spacing and a 3.5 x 1.5 mm companion on the same side get pitches
            // of 15 and 15 + 1.5 + 1 = 17.5 mm.
            companionSide = std::max(companionSide, std::min(widthOf(c), heightOf(c)));
            // There is one entry for each member that needed a companion, so a part serving two
            // members is listed twice.
            companions.push_back(c.ref);
        }
        const double pitchX = w + spacingMm;
        double pitchY = h + spacingMm;
        if (companionSide > 0 && sameSide) pitchY += companionSide + spacingMm;

        std::string name = base;
        while (!name.empty() && name.back() == '_') name.pop_back();
        Detected d;
        AIPcbIntent::Array& a = d.array;
        a.id = "matrix " + (base.empty() ? std::string("?") : name);
        a.members = std::move(members);
        a.rows = static_cast<int>(rows.size());
        a.cols = static_cast<int>(cols.size());
        a.pitchXMm = pitchX;
        a.pitchYMm = pitchY;
        const std::string size = std::to_string(rows.size()) + " x " + std::to_string(cols.size());
        a.why = "the net names make it a " + size + " matrix (" + base + "ROW / " + base + "COL)";
        a.provenance.by = "rule";
        d.explanation = a.id + ": " + std::to_string(records.size()) + " part(s) in " + size + " at " +
                        AIText::general(pitchX) + " x " + AIText::general(pitchY) + " mm";
        if (!companions.empty())
            d.explanation += ", " + std::to_string(companions.size()) + " companion(s) carry a row or column";
        d.companions = std::move(companions);
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace AIPcbArrays
