/*
 * Checks edits to a stack of boards and carries them out. apply works on a private copy: each edit
 * is judged by editProblem against the state the earlier edits left, then applyOne makes the
 * change. The caller's result is written only after the last edit, so one refused edit drops the
 * whole batch. Checking can be switched off, which is why the functions that change a level look
 * it up again and do nothing when it is gone.
 */
#include "board/board_stack.h"

#include "board/board_stack_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>

namespace AIBoardStack {

using detail::mm;

namespace {

// The longest PCB file text a level takes.
constexpr std::size_t kPcbMax = 255;

// A length the edit states: a finite number not below 0.
bool given(double v) { return std::isfinite(v) && v >= 0; }

// All three spellings mean no file when a level is added. In set_level they differ: an empty pcb
// leaves the binding alone, while "-" or "none" clears it.
bool noFile(const std::string& pcb) { return pcb.empty() || pcb == "-" || pcb == "none"; }

// Exactly 10 mm still passes. NaN and infinity are not reported here; given() turns them down
// later, so they leave the thickness as it was.
bool tooThick(double t) { return std::isfinite(t) && t > 10; }

std::string thicknessProblem(double t) { return "a " + mm(t) + " mm thick board is not a PCB — check the unit"; }

// A level's file must name a file inside the project: no absolute or drive path, no ".."
// part, no control bytes, not over-long.
bool safeRelative(const std::string& pcb) {
    if (pcb.size() > kPcbMax) return false;
    if (pcb[0] == '/' || pcb[0] == '\\') return false;
    const unsigned char c0 = static_cast<unsigned char>(pcb[0]);
    if (pcb.size() >= 2 && pcb[1] == ':' && ((c0 >= 'A' && c0 <= 'Z') || (c0 >= 'a' && c0 <= 'z'))) return false;
    for (char c : pcb) {
        // Where char is signed, bytes of UTF-8 letters are negative and would fall below 0x20; the
        // cast keeps such names allowed.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    std::size_t start = 0;
    // Goes through the parts between slashes of either kind and refuses only a part that is
    // exactly "..": "a/../b" fails, "a..b/c" passes. After the last part start becomes size + 1,
    // which ends the loop.
    while (start <= pcb.size()) {
        std::size_t end = pcb.find_first_of("/\\", start);
        if (end == std::string::npos) end = pcb.size();
        if (pcb.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// One board per PCB file; `except` is the level the edit is about.
std::string fileProblem(const Stack& s, const std::string& pcb, const std::string& except) {
    // Having no file is never a clash, so several levels may stay unbound.
    if (noFile(pcb)) return {};
    if (!safeRelative(pcb))
        return "pcb must name a file inside the project: a relative path without a \"..\" part or control "
               "characters, at most " +
               std::to_string(kPcbMax) + " characters long";
    for (const Level& l : s.levels)
        if (l.id != except && l.pcb == pcb) return AIText::quoted(pcb) + " is already " + label(l) + "'s PCB — one board per file";
    return {};
}

bool isAction(const std::string& a) {
    const auto& all = actions();
    return std::find(all.begin(), all.end(), a) != all.end();
}

// Actions whose id must be an existing level. assign also names a level, but partsProblem checks
// it because the parts come first there.
bool namesLevel(const std::string& a) {
    return a == "remove_level" || a == "set_level" || a == "move_level" || a == "set_active" || a == "set_board";
}

std::string levelEditProblem(const Stack& s, const Edit& e) {
    const int n = static_cast<int>(s.levels.size());
    if (e.id.empty()) return e.action + " needs the id of the level";
    // The lookup comes before the checks of the single actions, so a wrong id is reported ahead of
    // a wrong thickness or position.
    if (indexOf(s, e.id) < 0) return "there is no level " + AIText::quoted(e.id);
    if (e.action == "set_level") {
        if (tooThick(e.thicknessMm)) return thicknessProblem(e.thicknessMm);
        return fileProblem(s, e.pcb, e.id);
    }
    // Unlike add_level, a negative position does not mean the top here. With three boards only 0,
    // 1 and 2 are accepted.
    if (e.action == "move_level" && (e.position < 0 || e.position >= n))
        return "move_level needs to_index between 0 (bottom) and " + std::to_string(n - 1) + " (top)";
    if (e.action == "set_board" && !e.hasBoard) return "set_board carries no board";
    return {};
}

std::string addProblem(const Stack& s, const Edit& e) {
    const int n = static_cast<int>(s.levels.size());
    // An empty id is allowed, since addLevel then takes one from nextId.
    if (!e.id.empty() && indexOf(s, e.id) >= 0) return AIText::quoted(e.id) + " is already a level";
    if (!e.copyFrom.empty() && indexOf(s, e.copyFrom) < 0) return "there is no level " + AIText::quoted(e.copyFrom) + " to copy";
    // A position equal to n puts the board on top, as a negative one does. On a stack of three, 3
    // is accepted and 4 refused.
    if (e.position > n)
        return "position " + std::to_string(e.position) + " is past the top of a " + std::to_string(n) + "-board stack";
    // The spacer must be stated only when a board will lie below the new one; at position 0 or in
    // an empty stack there is none.
    if (e.position != 0 && n > 0 && !given(e.gapMm))
        return "say the spacer between the new board and the one below it (gap_mm) — a standoff length or a "
               "stacking header's mated height";
    if (tooThick(e.thicknessMm)) return thicknessProblem(e.thicknessMm);
    return fileProblem(s, e.pcb, "");
}

std::string partsProblem(const Stack& s, const Edit& e) {
    if (e.refs.empty()) return e.action + " needs the parts, by reference";
    // unassign needs nothing more than references: erasing one that was never assigned has no
    // effect.
    if (e.action != "assign") return {};
    if (indexOf(s, e.id) < 0)
        return e.id.empty() ? "assign needs the level to put them on" : "there is no level " + AIText::quoted(e.id);
    for (const std::string& ref : e.refs)
        for (const Level& l : s.levels) {
            // A pin on the target level agrees with the assignment; only a pin on another level
            // contradicts it.
            if (l.id == e.id) continue;
            for (const auto& p : l.board.fixedParts)
                if (p.ref == ref)
                    return ref + " is pinned on " + label(l) + "'s board (" + p.why +
                           ") — unpin it there first, or put it on " + l.id;
        }
    return {};
}

std::string mateProblem(const Stack& s, const Edit& e) {
    std::string lowerLevel, lowerRef, upperLevel, upperRef;
    if (!splitEnd(e.lower, lowerLevel, lowerRef) || !splitEnd(e.upper, upperLevel, upperRef))
        return "a mate names each half as level:reference, e.g. \"L1:J3\"";
    const int lo = indexOf(s, lowerLevel), up = indexOf(s, upperLevel);
    if (lo < 0) return "there is no level " + AIText::quoted(lowerLevel);
    if (up < 0) return "there is no level " + AIText::quoted(upperLevel);
    if (e.action == "mate") {
        // Equal indexes are refused too, so a mate cannot join two halves on the same level.
        if (lo >= up) return "the lower half must be on a lower level than the upper half";
        if (e.heightMm < 0) return "a mated height cannot be negative";
        return {};
    }
    // unmate needs both ends exactly as they were stored, lower first; the same pair the other way
    // round does not match.
    for (const Mate& m : s.mates)
        if (m.lower == e.lower && m.upper == e.upper) return {};
    return "no mate joins " + e.lower + " and " + e.upper;
}

void eraseMates(Stack& s, const std::string& lower, const std::string& upper) {
    std::erase_if(s.mates, [&](const Mate& m) { return m.lower == lower && m.upper == upper; });
}

void addLevel(Stack& s, const Edit& e) {
    const std::size_t n = s.levels.size();
    Level l;
    l.id = e.id.empty() ? nextId(s) : e.id;
    // n is the count before the insert, so the first unnamed board becomes "board 1". The name
    // follows that count, not the position the board goes to.
    l.name = e.name.empty() ? "board " + std::to_string(n + 1) : e.name;
    if (!noFile(e.pcb)) l.pcb = e.pcb;
    l.gapMm = given(e.gapMm) ? e.gapMm : 0;
    if (!e.copyFrom.empty()) {
        const int from = indexOf(s, e.copyFrom);
        if (from >= 0) {
            const Level& src = s.levels[static_cast<std::size_t>(from)];
            l.board = src.board;
            // The copy takes over the outline and holes but not the pinned parts. With those kept,
            // the same reference would be pinned on two levels, and partsProblem would then refuse
            // to assign it to either.
            l.board.fixedParts.clear();
            l.board.openings.clear();
            l.source = "the outline and holes of " + label(src);
        }
    }
    // A board given with the edit replaces whatever copyFrom brought, its source text included.
    if (e.hasBoard) {
        l.board = e.board;
        l.source = e.source;
        l.cutClearanceMm = e.cutClearanceMm;
        l.cutHoleMm = e.cutHoleMm;
    }
    // Inside a stack the distance to the board below is the level's gapMm, so the board's own
    // standoff and interior height are cleared. setBoard does the same.
    l.board.standoffMm = 0;
    l.board.interiorHeightMm = 0;
    // Set after the copy and the given board, so a thickness stated in the edit outranks both.
    if (given(e.thicknessMm)) l.board.thicknessMm = e.thicknessMm;
    const std::size_t at = e.position < 0 ? n : std::min(static_cast<std::size_t>(e.position), n);
    s.levels.insert(s.levels.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
    // The first board of a stack becomes active, and later ones leave a valid choice alone. The id
    // is read back from the stack because l has been moved from.
    if (indexOf(s, s.active) < 0) s.active = s.levels[at].id;
}

void removeLevel(Stack& s, const std::string& id) {
    const int i = indexOf(s, id);
    if (i < 0) return;
    s.levels.erase(s.levels.begin() + i);
    // The colon ends the id, so removing "L1" takes the mates of "L1:J3" but leaves those of
    // "L10:J3".
    const std::string prefix = id + ":";
    std::erase_if(s.mates, [&](const Mate& m) { return m.lower.starts_with(prefix) || m.upper.starts_with(prefix); });
    // When the active level goes, the bottom one takes over, or no level if the stack is now
    // empty. The parts put on the removed level become unassigned below.
    if (s.active == id) s.active = s.levels.empty() ? std::string() : s.levels.front().id;
    std::erase_if(s.assigned, [&](const auto& entry) { return entry.second == id; });
}

void setLevel(Stack& s, const Edit& e) {
    const int i = indexOf(s, e.id);
    if (i < 0) return;
    Level& l = s.levels[static_cast<std::size_t>(i)];
    if (!e.name.empty()) l.name = e.name;
    if (e.pcb == "-" || e.pcb == "none")
        l.pcb.clear();
    else if (!e.pcb.empty())
        l.pcb = e.pcb;
    if (given(e.gapMm)) l.gapMm = e.gapMm;
    if (given(e.thicknessMm)) l.board.thicknessMm = e.thicknessMm;
}

void moveLevel(Stack& s, const Edit& e) {
    const int i = indexOf(s, e.id);
    if (i < 0) return;
    // Taken before the erase, this equals the number of levels left after it, so the clamp can
    // reach the end of the list but not pass it.
    const int last = static_cast<int>(s.levels.size()) - 1;
    Level l = std::move(s.levels[static_cast<std::size_t>(i)]);
    s.levels.erase(s.levels.begin() + i);
    // The position counts in the list without the moved level: with A, B, C, moving A to 1 gives
    // B, A, C. Its gapMm travels with it.
    s.levels.insert(s.levels.begin() + std::clamp(e.position, 0, last), std::move(l));
}

void setBoard(Stack& s, const Edit& e) {
    const int i = indexOf(s, e.id);
    if (i < 0) return;
    Level& l = s.levels[static_cast<std::size_t>(i)];
    // Thickness has three sources: the one in the edit wins, then the new board's own if above 0,
    // then what the level had before. It must be saved here because the next line overwrites the
    // board.
    const double kept = l.board.thicknessMm;
    l.board = e.board;
    l.board.standoffMm = 0;
    l.board.interiorHeightMm = 0;
    if (!(l.board.thicknessMm > 0)) l.board.thicknessMm = kept;
    if (given(e.thicknessMm)) l.board.thicknessMm = e.thicknessMm;
    l.source = e.source;
    l.cutClearanceMm = e.cutClearanceMm;
    l.cutHoleMm = e.cutHoleMm;
}

void applyOne(Stack& s, const Edit& e) {
    const std::string& a = e.action;
    if (a == "add_level") {
        addLevel(s, e);
    } else if (a == "remove_level") {
        removeLevel(s, e.id);
    } else if (a == "set_level") {
        setLevel(s, e);
    } else if (a == "move_level") {
        moveLevel(s, e);
    } else if (a == "set_ceiling") {
        s.ceilingMm = given(e.ceilingMm) ? e.ceilingMm : 0;
    } else if (a == "set_active") {
        s.active = e.id;
    } else if (a == "mate") {
        // Erasing first keeps one mate per pair, so stating a mate again replaces its height and
        // reason.
        eraseMates(s, e.lower, e.upper);
        s.mates.push_back(Mate{e.lower, e.upper, given(e.heightMm) ? e.heightMm : 0, e.why});
    } else if (a == "unmate") {
        eraseMates(s, e.lower, e.upper);
    } else if (a == "assign") {
        // The map holds one level per reference, so assigning a part again moves it from its old
        // level.
        for (const std::string& ref : e.refs) s.assigned[ref] = e.id;
    } else if (a == "unassign") {
        for (const std::string& ref : e.refs) s.assigned.erase(ref);
    } else if (a == "set_board") {
        setBoard(s, e);
    }
}

} // namespace

const std::vector<std::string>& actions() {
    static const std::vector<std::string> all = {"add_level", "remove_level", "set_level", "move_level",
                                                 "set_ceiling", "set_active", "mate", "unmate",
                                                 "set_board", "assign", "unassign"};
    return all;
}

std::string editProblem(const Stack& stack, const Edit& edit) {
    const std::string& a = edit.action;
    if (!isAction(a)) return "unknown action " + AIText::quoted(a);
    if (a == "add_level") return addProblem(stack, edit);
    if (namesLevel(a)) return levelEditProblem(stack, edit);
    if (a == "set_ceiling")
        return given(edit.ceilingMm) ? std::string() : std::string("set_ceiling needs ceiling_mm (0 to clear it)");
    if (a == "assign" || a == "unassign") return partsProblem(stack, edit);
    // Only mate and unmate get this far. An action added to the list needs its own branch above,
    // and one in applyOne, which silently skips names it does not know.
    return mateProblem(stack, edit);
}

std::string apply(const Stack& stack, const std::vector<Edit>& edits, Stack& out, bool check) {
    // With this copy, out may be the same object as stack, and a refused edit leaves out as it
    // was.
    Stack copy = stack;
    for (std::size_t k = 0; k < edits.size(); ++k) {
        if (check) {
            // Judged against the copy, not the original, so a later edit may use a level that an
            // earlier one added.
            const std::string problem = editProblem(copy, edits[k]);
            if (!problem.empty())
                return "edit " + std::to_string(k + 1) + " (" + edits[k].action + "): " + problem;
        }
        applyOne(copy, edits[k]);
    }
    out = std::move(copy);
    return {};
}

} // namespace AIBoardStack
