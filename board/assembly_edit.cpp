/*
 * Checks and applies a list of edits to an assembly. Every edit passes through editProblem, which
 * returns a refusal text or an empty string, and only then through applyOne, which changes a
 * working copy without checking again. Each edit is therefore judged against the state left by the
 * ones before it, so a board added by one edit can be connected by the next. The caller's output
 * is written only when the whole list has passed.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/bought_boards.h"

#include <algorithm>
#include <set>

namespace AIAssembly {

using detail::boardKey;
using detail::designedAs;
using detail::heldTwiceText;
using detail::label;
using detail::pinHeldTwice;

namespace {

// Either field is enough. A member with neither is a described or bought board, which is exempt
// from the one-PCB-one-board rule.
bool designedHere(const Member& m) { return !m.project.empty() || !m.pcb.empty(); }

bool isAction(const std::string& action) {
    const auto& names = actions();
    return std::find(names.begin(), names.end(), action) != names.end();
}

std::string unknownAction(const std::string& action) {
    std::string names;
    for (const std::string& a : actions()) names += (names.empty() ? "" : ", ") + a;
    return "unknown action \"" + action + "\" (one of: " + names + ")";
}

// The first member designed here, other than `except`, whose key is `key`: its refusal.
std::string sameBoard(const Assembly& assembly, const std::string& key, const std::string* except) {
    // `except` is the board being edited by set_board; without it, a board would be refused for
    // matching its own key.
    for (const Member& m : assembly.boards) {
        if (!designedHere(m) || (except && m.id == *except)) continue;
        if (boardKey(assembly, m) == key) return designedAs(m) + " is already " + label(m) + " \xE2\x80\x94 one PCB is one board";
    }
    return {};
}

std::string addBoardProblem(const Assembly& assembly, const Edit& e) {
    if (!e.id.empty() && assembly.board(e.id)) return "there is already a board " + e.id;
    if (e.project.empty()) {
        // With no project named, the edit must at least give a PCB, a description or connectors;
        // an edit with none of them has nothing to stand for a board.
        if (e.pcb.empty() && e.what.empty() && e.connectors.empty())
            return "a board is a PCB of the project (pcb: its .pcbxml), a project (project: its .prjxml) or a board "
                   "not designed here (what: what it is, and the connectors it offers)";
        // Boards not designed here skip the duplicate check, so the same bought module can be
        // added several times.
        if (e.pcb.empty()) return {};
        // A PCB without a project takes the assembly's project in its key, so one of the two has
        // to exist.
        if (assembly.project.empty())
            return "\"" + e.pcb + "\" is a PCB of which project? This assembly belongs to none \xE2\x80\x94 name its project";
    }
    return sameBoard(assembly, boardKey(assembly, e.project, e.pcb), nullptr);
}

// Whether `end` of `connection` shares a mating half with an end of another connection.
std::string sharedHalf(const Assembly& assembly, const Interconnect& connection, const End& end,
                       const std::string& name, bool skipSameId) {
    // One connector may serve several connections as long as they use different pins. A conflict
    // needs the same board and connector text and a pin that both maps take, or a connection
    // joined pin for pin.
    for (const Interconnect& k : assembly.connections) {
        // set_pins tests a changed copy of a stored connection. Comparing it with its stored self
        // would report its own pins as held twice.
        if (skipSameId && k.id == connection.id) continue;
        for (const End* ke : {&k.a, &k.b}) {
            if (ke->text() != end.text()) continue;
            const std::string held = pinHeldTwice(k, *ke, connection, end);
            if (!held.empty()) return heldTwiceText(held, end, k.id, name);
        }
    }
    return {};
}

std::string connectProblem(const Assembly& assembly, const Edit& e) {
    const Interconnect& c = e.connection;
    if (!c.id.empty() && assembly.connection(c.id)) return "there is already a connection " + c.id;
    for (const End* end : {&c.a, &c.b}) {
        if (end->board.empty() || end->connector.empty())
            return "each end is a board and one of its connectors, e.g. \"B1:J3\"";
        if (!assembly.board(end->board)) return "there is no board " + end->board;
        // The new connection is not in the assembly yet, so nothing has to be skipped; its id may
        // be empty here because applyOne assigns one later.
        const std::string shared = sharedHalf(assembly, c, *end, c.id.empty() ? "this connection" : c.id, false);
        if (!shared.empty()) return shared;
    }
    if (c.a.text() == c.b.text()) return "a connection joins two different connectors";
    if (c.length < 0 || c.matedHeight < 0) return "a length or height cannot be negative";
    return {};
}

// Serves both disconnect and set_pins, which name an existing connection by id.
std::string pinsProblem(const Assembly& assembly, const Edit& e) {
    const Interconnect* x = assembly.connection(e.id);
    if (!x) return "there is no connection " + e.id;
    std::set<std::string> sideA, sideB;
    // Each side has its own set, so the map must be one to one but may cross. Pairs 1-2 and 2-1
    // pass; 1-2 and 1-3 are refused because pin 1 of the first end appears twice.
    for (const PinLink& l : e.pins) {
        if (l.a.empty() || l.b.empty()) return "each pin pair names a pin on both ends";
        if (!sideA.insert(l.a).second || !sideB.insert(l.b).second) return "a pin appears twice in the pin map";
    }
    // Removing a connection only frees pins, so the search for shared mating halves is needed for
    // set_pins alone.
    if (e.action == "disconnect") return {};
    Interconnect copy = *x;
    copy.pinMap = e.pins;
    for (const End* end : {&copy.a, &copy.b}) {
        const std::string shared = sharedHalf(assembly, copy, *end, copy.id, true);
        if (!shared.empty()) return shared;
    }
    return {};
}

// Covers the actions that name an existing member: remove_board, set_board, place and unplace.
std::string memberProblem(const Assembly& assembly, const Edit& e) {
    const Member* m = assembly.board(e.id);
    if (!m) return "there is no board " + e.id;
    if (e.action == "remove_board") {
        std::string ids;
        // Lists the connections that still end on the board. Refusing the removal keeps every
        // connection end pointing at a member that exists.
        for (const Interconnect& x : assembly.connections)
            if (x.a.board == m->id || x.b.board == m->id) ids += (ids.empty() ? "" : ", ") + x.id;
        if (!ids.empty()) return label(*m) + " is an end of " + ids + " \xE2\x80\x94 disconnect them first";
        return {};
    }
    if (e.action == "set_board") {
        if (e.project.empty() && e.pcb.empty()) return {};
        // An empty field means "keep the present value", the same rule applyOne follows, so the
        // key tested is the one the board will have after the edit.
        const std::string key = boardKey(assembly, e.project.empty() ? m->project : e.project,
                                         e.pcb.empty() ? m->pcb : e.pcb);
        return sameBoard(assembly, key, &e.id);
    }
    const bool inTower = AIBoardStack::indexOf(assembly.tower, m->id) >= 0;
    if (e.action == "place") {
        if (inTower) return label(*m) + " is already in the tower";
        // Written as a negated comparison so that NaN is refused along with negative values; a gap
        // of 0 passes.
        if (!(e.gap >= 0))
            return "state the spacer under " + label(*m) +
                   " (gap_mm) \xE2\x80\x94 it is the person's: a standoff length, a header's mated height";
        const std::size_t levels = assembly.tower.levels.size();
        // A position equal to the level count means on top. With two levels, 0, 1 and 2 are
        // accepted and 3 is refused; a negative position appends.
        if (e.at >= 0 && static_cast<std::size_t>(e.at) > levels)
            return "the tower has " + std::to_string(levels) + " board(s)";
        return {};
    }
    if (!inTower) return label(*m) + " is not in the tower";  // unplace
    return {};
}

template <class T, class Pred>
void eraseIf(std::vector<T>& items, Pred pred) {
    // remove_if keeps the remaining items in order, which the tower depends on because a level's
    // index is its position in the stack.
    items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
}

// Expects an edit that editProblem has just accepted for this same assembly; it reports no failure
// of its own.
void applyOne(Assembly& w, const Edit& e) {
    auto& levels = w.tower.levels;
    auto levelIs = [&](const AIBoardStack::Level& l) { return l.id == e.id; };
    if (e.action == "add_board") {
        Member m;
        // The id is generated from the working copy, so boards added earlier in the same list are
        // taken into account.
        m.id = e.id.empty() ? nextBoardId(w) : e.id;
        // The label falls back from the given label to the description, then the PCB, then the
        // project.
        m.label = !e.label.empty() ? e.label : !e.what.empty() ? e.what : !e.pcb.empty() ? e.pcb : e.project;
        m.project = e.project;
        m.pcb = e.pcb;
        m.what = e.what;
        m.connectors = e.connectors;
        m.bought = e.bought;
        w.boards.push_back(std::move(m));
    } else if (e.action == "remove_board") {
        eraseIf(w.boards, [&](const Member& m) { return m.id == e.id; });
        eraseIf(levels, levelIs);
        // The active id must not go on naming a board that has left the tower.
        if (w.tower.active == e.id) w.tower.active.clear();
    } else if (e.action == "set_board") {
        for (Member& m : w.boards) {
            if (m.id != e.id) continue;
            if (!e.label.empty()) m.label = e.label;
            if (!e.project.empty()) m.project = e.project;
            if (!e.pcb.empty()) m.pcb = e.pcb;
            if (!e.what.empty()) m.what = e.what;
            if (!e.connectors.empty()) m.connectors = e.connectors;
        }
        // A level holds its own copy of the name, so a new label has to be written there too.
        if (!e.label.empty())
            for (AIBoardStack::Level& l : levels)
                if (l.id == e.id) l.name = e.label;
    } else if (e.action == "connect") {
        Interconnect x = e.connection;
        if (x.id.empty()) x.id = nextConnectionId(w);
        if (x.why.empty()) x.why = e.text;
        w.connections.push_back(std::move(x));
    } else if (e.action == "disconnect") {
        eraseIf(w.connections, [&](const Interconnect& x) { return x.id == e.id; });
    } else if (e.action == "set_pins") {
        for (Interconnect& x : w.connections)
            if (x.id == e.id) x.pinMap = e.pins;
    } else if (e.action == "place") {
        // Dereferenced without a test because memberProblem has already refused an unknown id.
        const Member& m = *w.board(e.id);
        AIBoardStack::Level l;
        l.id = e.id;
        l.name = m.label;
        l.gapMm = e.gap;
        l.source = e.text;
        // Only a bought board with a known outline gets its shape here. The shape of a board
        // designed here is filled in from its read definition when tower() builds the stack.
        if (!designedHere(m))
            if (const AIBoughtBoards::Template* row = AIBoughtBoards::find(m.bought); row && row->board.hasOutline) {
                l.board = row->board;
                if (l.source.empty()) l.source = "the published size of " + row->what;
            }
        // Inserting shifts the later levels up: in a tower of three, position 1 puts the board
        // second and the old second becomes third.
        const std::size_t at = e.at < 0 ? levels.size() : std::min(static_cast<std::size_t>(e.at), levels.size());
        levels.insert(levels.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
        if (w.tower.active.empty()) w.tower.active = e.id;
    } else if (e.action == "unplace") {
        eraseIf(levels, levelIs);
        // If the active board is taken out, the first remaining level takes over, or none when the
        // tower is now empty.
        if (w.tower.active == e.id) w.tower.active = levels.empty() ? std::string() : levels.front().id;
    }
}

} // namespace

// The one list behind both the validity test and the error text. A new action also needs a check
// in editProblem and a branch in applyOne.
const std::vector<std::string>& actions() {
    static const std::vector<std::string> names = {"add_board", "remove_board", "set_board", "connect",
                                                   "disconnect", "set_pins",     "place",     "unplace"};
    return names;
}

// The last return takes whatever the earlier branches leave, so unknown actions have to be turned
// away first.
std::string editProblem(const Assembly& assembly, const Edit& edit) {
    if (!isAction(edit.action)) return unknownAction(edit.action);
    if (edit.action == "add_board") return addBoardProblem(assembly, edit);
    if (edit.action == "connect") return connectProblem(assembly, edit);
    if (edit.action == "disconnect" || edit.action == "set_pins") return pinsProblem(assembly, edit);
    return memberProblem(assembly, edit);
}

// All or nothing: on the first refusal `out` is left untouched and the text names the edit,
// counted from 1. `out` may be the same object as `assembly`, which is not read after the copy.
std::string apply(const Assembly& assembly, const std::vector<Edit>& edits, Assembly& out) {
    Assembly w = assembly;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const std::string problem = editProblem(w, edits[i]);
        if (!problem.empty()) return "edit " + std::to_string(i + 1) + " (" + edits[i].action + "): " + problem;
        applyOne(w, edits[i]);
    }
    out = std::move(w);
    return {};
}

} // namespace AIAssembly
