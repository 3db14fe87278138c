// Grid checks of a stated array: whether its members stand as a grid (also laid back and
// forth), and how much free room the grid needs against the board.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "place/placer.h"
#include "place/placer_detail.h"
#include "rules/pcb_intent.h"

namespace AIPcbPlacer {

namespace {

// Judges whether the parts of a stated array stand in straight rows and columns, and words the
// room such a grid takes up. standsAsGrid turns a member's place in the list into a row and a
// column, then has lines test rows and columns in both orientations. laidAsGrid retries with
// alternate rows reversed in a copy of the array. gridShortfall stands apart from these: it reads
// part boxes and pitches, not positions.
struct Member {
    int row = 0;
    int col = 0;
    double x = 0;
    double y = 0;
};

// Values of one line (a row or a column) spread by at most 0.5 mm, and the lines' means,
// taken in order, step by more than 0.5 mm, all the same way.
bool lines(const std::vector<Member>& members, bool byRow, bool alongX) {
    // The map keeps the lines in index order, so a mean is compared with that of the nearest lower
    // line that has members; an absent row is stepped over.
    std::map<int, std::vector<double>> groups;
    for (const Member& m : members) {
        // With rows along x, the members of a row share their y and those of a column their x;
        // with alongX false the two swap.
        const double v = byRow ? (alongX ? m.y : m.x) : (alongX ? m.x : m.y);
        groups[byRow ? m.row : m.col].push_back(v);
    }
    bool started = false;
    double previous = 0;
    int sign = 0;
    for (const auto& [line, values] : groups) {
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        if (*hi - *lo > 0.5) return false;
        double mean = 0;
        for (double v : values) mean += v;
        mean /= static_cast<double>(values.size());
        if (started) {
            const double step = mean - previous;
            // Written as a negation so that a NaN step fails too. Means of 0, 2 and 4 pass, as do
            // 4, 2 and 0, but 0, 2 and 1 fail on the change of sign. The steps need not be equal.
            if (!(std::fabs(step) > 0.5)) return false;
            const int s = step > 0 ? 1 : -1;
            if (sign != 0 && s != sign) return false;
            sign = s;
        }
        started = true;
        previous = mean;
    }
    return true;
}

const AIPcbMetrics::Part* firstPart(const AIPcbMetrics::Board& board, const std::string& ref) {
    for (const AIPcbMetrics::Part& p : board.parts)
        if (p.ref == ref) return &p;
    return nullptr;
}

} // namespace

bool standsAsGrid(const AIPcbMetrics::Board& board, const AIPcbIntent::Array& array) {
    if (array.cols <= 0) return false;
    std::vector<Member> members;
    int side = -1;
    for (std::size_t k = 0; k < array.members.size(); ++k) {
        const std::string& ref = array.members[k];
        // An empty name is a gap: it is skipped but still uses up its index, so later members keep
        // their cells. With 4 columns, index 6 is row 1, column 2 whatever comes before it.
        if (ref.empty()) continue;
        const AIPcbMetrics::Part* p = firstPart(board, ref);
        if (!p) continue;
        if (side < 0) side = detail::sideOf(*p);
        else if (detail::sideOf(*p) != side) return false;
        const int cols = array.cols;
        members.push_back({static_cast<int>(k) / cols, static_cast<int>(k) % cols, p->x, p->y});
    }
    if (members.size() < 2) return false;
    for (bool alongX : {true, false})
        if (lines(members, true, alongX) && lines(members, false, alongX)) return true;
    return false;
}

bool laidAsGrid(const AIPcbMetrics::Board& board, const AIPcbIntent::Array& array) {
    if (standsAsGrid(board, array)) return true;
    if (array.cols < 2) return false;
    AIPcbIntent::Array copy = array;
    std::vector<std::string>& m = copy.members;
    const std::size_t cols = static_cast<std::size_t>(array.cols);
    // With 3 columns this reverses indices 3 to 5 and 9 to 11, and leaves 0 to 2 and 6 to 8 as
    // they are.
    for (std::size_t start = cols; start < m.size(); start += 2 * cols) {
        std::size_t end = std::min(start + cols, m.size());
        // A last row only partly filled keeps its members in its first columns.
        if (end == m.size())
            while (end > start && m[end - 1].empty()) --end;
        std::reverse(m.begin() + static_cast<std::ptrdiff_t>(start), m.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return standsAsGrid(board, copy);
}

std::string gridShortfall(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
                          const AIPcbIntent::Array& array) {
    double w = 0, h = 0;
    for (const AIPcbMetrics::Part& p : board.parts)
        if (std::find(array.members.begin(), array.members.end(), p.ref) != array.members.end() && !p.ref.empty()) {
            w = std::max(w, p.maxX - p.minX);
            h = std::max(h, p.maxY - p.minY);
        }
    // w and h stay 0 when no member is found on the board, so an empty result means that nothing
    // could be measured, not that the grid fits.
    if (array.members.empty() || board.parts.empty() || !(w > 0) || !(h > 0) || array.rows < 1 || array.cols < 1)
        return {};
    const double px = w > array.pitchXMm ? w : array.pitchXMm;
    const double py = h > array.pitchYMm ? h : array.pitchYMm;
    // The last column and row add a part's size, not a pitch: 2 rows of 4 at a 10 mm pitch with 8
    // x 6 mm members need 3 x 10 + 8 = 38 by 10 + 6 = 16 mm.
    const double needW = (array.cols - 1) * px + w, needH = (array.rows - 1) * py + h;
    double bw = board.outlineMaxX - board.outlineMinX, bh = board.outlineMaxY - board.outlineMinY;
    if (def.hasOutline && def.outline.size() >= 3) {
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (const AIBoardDefinition::Pt& p : def.outline) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        bw = x1 - x0;
        bh = y1 - y0;
    }
    using AIText::fixed;
    return AIText::cut(std::to_string(array.rows) + " x " + std::to_string(array.cols) + " at " + fixed(px, 2) + " x " +
                           fixed(py, 2) + " mm (the members' courtyard is " + fixed(w, 2) + " x " + fixed(h, 2) +
                           " mm) needs " + fixed(needW, 1) + " x " + fixed(needH, 1) + " mm in one free piece \u2014 " +
                           fixed(needH, 1) + " x " + fixed(needW, 1) + " turned \u2014 on a " + fixed(bw, 1) + " x " +
                           fixed(bh, 1) +
                           " mm board, beside what the mechanics fix (a header's through-hole pins block both sides)",
                       399);
}

} // namespace AIPcbPlacer
