/*
 * Computes with a tower of boards stored as relative spacers and thicknesses; absolute heights are
 * summed afresh on each call, so no cached height can go stale when a level changes. A level is
 * handed out as a single board through view, and setView turns an edited copy back into spacers
 * and a ceiling. The lookups resolve ids, PCB paths and part references by linear search. Of the
 * functions that take a stack, only setView modifies it.
 */
#include "board/board_stack.h"

#include "board/board_stack_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>

namespace AIBoardStack {

namespace detail {

// The comparison is false for NaN and isfinite turns infinity away, so neither enters a height; a
// spacer of -2 counts as 0.
double counted(double v) { return v > 0 && std::isfinite(v) ? v : 0; }

std::string mm(double v) { return std::isfinite(v) ? AIText::trimmed(v, 2) : std::string("?"); }

} // namespace detail

using detail::counted;

namespace {

double gapOf(const Stack& s, std::size_t j) { return counted(s.levels[j].gapMm); }
double thicknessOf(const Stack& s, std::size_t j) { return counted(s.levels[j].board.thicknessMm); }

bool isTop(const Stack& s, std::size_t i) { return i + 1 == s.levels.size(); }

std::string fileName(const std::string& x) {
    const std::size_t p = x.find_last_of("/\\");
    return p == std::string::npos ? x : x.substr(p + 1);
}

// Only the last extension goes: "/p/main.v2.pcbxml" gives "main.v2", while ".pcbxml" gives an
// empty stem, which sameNonEmpty refuses to match.
std::string stem(const std::string& x) {
    std::string f = fileName(x);
    const std::size_t dot = f.rfind('.');
    return dot == std::string::npos ? f : f.substr(0, dot);
}

bool separator(char c) { return c == '/' || c == '\\'; }

// The path ends with the bound text, and the text starts the path, follows a separator or
// starts with one: "ain.pcbxml" does not stand for "/p/main.pcbxml".
bool endsAtSeparator(const std::string& path, const std::string& bound) {
    if (bound.size() > path.size() || path.compare(path.size() - bound.size(), bound.size(), bound) != 0)
        return false;
    const std::size_t at = path.size() - bound.size();
    // For "/p/main.pcbxml" and "main.pcbxml", at is 3 and path[2] is a separator, so they match.
    // Testing at == 0 first keeps path[at - 1] from indexing before the start.
    return at == 0 || separator(path[at - 1]) || separator(bound[0]);
}

bool sameNonEmpty(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

} // namespace

double bottomOf(const Stack& stack, std::size_t index) {
    const std::size_t n = stack.levels.size();
    if (n == 0) return 0;
    const std::size_t lastGap = std::min(index, n - 1);
    double z = 0;
    for (std::size_t j = 0; j <= lastGap; ++j) z += gapOf(stack, j);
    for (std::size_t j = 0; j < std::min(index, n); ++j) z += thicknessOf(stack, j);
    return z;
}

double topOf(const Stack& stack, std::size_t index) {
    if (index >= stack.levels.size()) return 0;
    return bottomOf(stack, index) + thicknessOf(stack, index);
}

double roomAbove(const Stack& stack, std::size_t index) {
    const std::size_t n = stack.levels.size();
    if (index + 1 < n) return gapOf(stack, index + 1);
    if (index >= n) return -1;
    if (!(stack.ceilingMm > 0)) return -1;
    return stack.ceilingMm - topOf(stack, index);
}

int indexOf(const Stack& stack, const std::string& id) {
    for (std::size_t i = 0; i < stack.levels.size(); ++i)
        if (stack.levels[i].id == id) return static_cast<int>(i);
    return -1;
}

int activeIndex(const Stack& stack) {
    if (stack.levels.empty()) return -1;
    const int i = indexOf(stack, stack.active);
    return i < 0 ? 0 : i;
}

std::string nextId(const Stack& stack) {
    for (std::size_t k = 1;; ++k) {
        std::string id = "L" + std::to_string(k);
        if (indexOf(stack, id) < 0) return id;
    }
}

AIBoardDefinition::Definition view(const Stack& stack, std::size_t index) {
    if (index >= stack.levels.size()) return {};
    AIBoardDefinition::Definition d = stack.levels[index].board;
    d.standoffMm = gapOf(stack, index);
    if (isTop(stack, index) && !(stack.ceilingMm > 0)) {
        d.interiorHeightMm = 0;
        return d;
    }
    // Interior height is measured from the foot of this level's spacer, not from the base: spacer
    // 5, board 1.6 and a next gap of 10 give 16.6. Room below 0, under a ceiling lower than the
    // tower, counts as 0.
    const double r = isTop(stack, index) ? stack.ceilingMm - topOf(stack, index) : gapOf(stack, index + 1);
    d.interiorHeightMm = std::max(std::max(r, 0.0) + gapOf(stack, index) + thicknessOf(stack, index), 0.0);
    return d;
}

AIBoardDefinition::Definition activeView(const Stack& stack) {
    if (stack.levels.empty()) return {};
    return view(stack, static_cast<std::size_t>(activeIndex(stack)));
}

void setView(Stack& stack, std::size_t index, const AIBoardDefinition::Definition& def) {
    if (index >= stack.levels.size()) return;
    const AIBoardDefinition::Definition old = view(stack, index);
    Level& level = stack.levels[index];
    level.board = def;
    level.board.standoffMm = 0;
    level.board.interiorHeightMm = 0;
    // Unchanged dimensions must leave the heights alone because view clamps: a tower 18.2 high
    // under a ceiling of 15 is viewed with no room, and writing that back would lift the ceiling
    // to 18.2.
    if (std::fabs(old.standoffMm - def.standoffMm) < 1e-9 &&
        std::fabs(old.interiorHeightMm - def.interiorHeightMm) < 1e-9 &&
        std::fabs(old.thicknessMm - def.thicknessMm) < 1e-9)
        return;
    // The spacer as the heights will count it, so the room above is measured from where the
    // board now stands.
    level.gapMm = counted(def.standoffMm);
    const bool top = isTop(stack, index);
    if (def.interiorHeightMm > 0) {
        // Inverts view: interior height 20 less spacer 5 and board 1.6 leaves 13.4 for the next
        // gap. On the top level it is added to topOf, which must already see the new spacer and
        // thickness, so those are written first.
        const double above = def.interiorHeightMm - level.gapMm - counted(def.thicknessMm);
        if (!top)
            stack.levels[index + 1].gapMm = std::max(above, 0.0);
        else
            stack.ceilingMm = topOf(stack, index) + above;
    } else if (top) {
        // No interior height on the top level means no ceiling; on a lower level the gap above
        // stays as it was.
        stack.ceilingMm = 0;
    }
}

Stack single(const AIBoardDefinition::Definition& def) {
    Stack s;
    if (!def.hasOutline && def.outline.empty() && !(def.thicknessMm > 0) && !(def.standoffMm > 0) &&
        !(def.interiorHeightMm > 0))
        return s;
    Level level;
    level.id = "L1";
    level.name = "board";
    level.gapMm = counted(def.standoffMm);
    level.board = def;
    level.board.standoffMm = 0;
    level.board.interiorHeightMm = 0;
    level.source = def.source;
    s.levels.push_back(std::move(level));
    // With a single level the foot of the spacer is the base, so the interior height serves as the
    // ceiling unchanged.
    s.ceilingMm = counted(def.interiorHeightMm);
    s.active = "L1";
    return s;
}

int levelForPcb(const Stack& stack, const std::string& pcbPath, std::string& reason) {
    reason.clear();
    const std::size_t n = stack.levels.size();
    if (n == 0) {
        reason = "the project has no board fit";
        return -1;
    }
    const std::string file = fileName(pcbPath), base = stem(pcbPath);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& bound = stack.levels[i].pcb;
        if (bound.empty()) continue;
        // The tests loosen from path tail to file name to stem, so a level bound to "main.brd"
        // still answers for "/p/main.pcbxml".
        if (endsAtSeparator(pcbPath, bound) || sameNonEmpty(fileName(bound), file) || sameNonEmpty(stem(bound), base))
            return static_cast<int>(i);
    }
    // A lone board stands for whatever file is asked about, even when it is bound to another name.
    if (n == 1) return 0;
    reason = "the project's board fit is a stack of " + std::to_string(n) + " boards and none is bound to " + file;
    return -1;
}

int levelOfPart(const Stack& stack, const std::string& ref, PlacedBy* how) {
    auto found = [how](int i, PlacedBy by) {
        if (how) *how = by;
        return i;
    };
    if (auto it = stack.assigned.find(ref); it != stack.assigned.end()) {
        const int i = indexOf(stack, it->second);
        // An assignment to a level id that the stack lacks falls through to the pins and mates.
        if (i >= 0) return found(i, PlacedBy::assigned);
    }
    for (std::size_t i = 0; i < stack.levels.size(); ++i)
        for (const auto& p : stack.levels[i].board.fixedParts)
            if (p.ref == ref) return found(static_cast<int>(i), PlacedBy::pinned);
    for (const Mate& m : stack.mates) {
        for (const std::string* half : {&m.lower, &m.upper}) {
            std::string levelId, part;
            if (!splitEnd(*half, levelId, part) || part != ref) continue;
            const int i = indexOf(stack, levelId);
            if (i >= 0) return found(i, PlacedBy::mate);
        }
    }
    if (stack.levels.size() == 1) return found(0, PlacedBy::onlyLevel);
    return found(-1, PlacedBy::none);
}

bool splitEnd(const std::string& half, std::string& levelId, std::string& ref) {
    const std::size_t colon = half.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == half.size()) return false;
    levelId = half.substr(0, colon);
    ref = half.substr(colon + 1);
    return true;
}

std::string label(const Level& level) {
    return level.name.empty() ? level.id : level.id + " " + AIText::quoted(level.name);
}

} // namespace AIBoardStack
