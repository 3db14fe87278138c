/*
 * Lints an assembly against the boards read and returns the findings in a fixed order. The boards
 * are first brought into one frame; then members are checked, then each connection's ends, pins
 * and geometry. While walking the connections, check records which ends are in use and what
 * crosses between each pair of boards. The checks for return ground and shared names need that
 * record complete, so they run after the loop. The tower's own findings come last.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

namespace AIAssembly {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace detail {

namespace {

// Whether the end is the connection's end a: by address first, since a connection that loops
// back may hold one connector at both ends, then by value for an end passed as a copy.
bool isEndA(const Interconnect& x, const End& e) {
    if (&e == &x.a) return true;
    if (&e == &x.b) return false;
    return e.board == x.a.board && e.connector == x.a.connector;
}

} // namespace

// Gives "main.pcbxml of arm.prjxml", or just the one that is set; empty for a board not designed
// here.
std::string designedAs(const Member& member) {
    if (!member.pcb.empty()) return member.project.empty() ? member.pcb : member.pcb + " of " + member.project;
    return member.project;
}

// Returns "*" when either connection has no pin map, because joining pin for pin claims the whole
// connector. Otherwise it returns the first pin of the second map that the first also uses on this
// connector, or an empty string when they share none. Maps using pins 1, 2 and 2, 3 give "2"; 1, 2
// and 3, 4 can share the connector.
std::string pinHeldTwice(const Interconnect& first, const End& firstEnd, const Interconnect& second,
                         const End& secondEnd) {
    if (first.pinMap.empty() || second.pinMap.empty()) return "*";
    const bool firstA = isEndA(first, firstEnd);
    const bool secondA = isEndA(second, secondEnd);
    std::unordered_set<std::string> taken;
    // Each link names a pin on both ends, so the side lying on the shared connector has to be
    // picked for each connection separately.
    for (const PinLink& l : first.pinMap) taken.insert(firstA ? l.a : l.b);
    for (const PinLink& l : second.pinMap) {
        const std::string& pin = secondA ? l.a : l.b;
        if (taken.count(pin)) return pin;
    }
    return "";
}

std::string heldTwiceText(const std::string& held, const End& end, const std::string& first,
                          const std::string& second) {
    if (held == "*")
        return end.text() + " is an end of both " + first + " and " + second +
               " — one connector takes one mating half (a part drawn as one over several headers mates in parts: "
               "list the pins of each connection)";
    return "pin " + held + " of " + end.text() + " is in both " + first + " and " + second +
           " — one pin takes one mating half";
}

} // namespace detail

namespace {

using detail::labelOf;

bool designedHere(const Member& m) { return !m.pcb.empty() || !m.project.empty(); }

// Both duplicate tests come before the test for an unread board, so a member that could not be
// read is still compared with the others.
void checkMembers(const Assembly& assembly, const Boards& placed, std::vector<Finding>& out) {
    std::unordered_set<std::string> ids, keys;
    for (const Member& m : assembly.boards) {
        if (!ids.insert(m.id).second)
            out.push_back(Finding{Severity::Blocker, m.id, "two boards are called " + m.id, "rename one",
                                  "assembly: duplicate board"});
        // Boards not designed here are left out: they all have the key "|", and two bought boards
        // would count as one PCB.
        if (designedHere(m) && !keys.insert(detail::boardKey(assembly, m)).second)
            out.push_back(Finding{Severity::Blocker, m.id,
                                  detail::label(m) + " is " + detail::designedAs(m) +
                                      ", which another board of this assembly already is — one PCB is one board",
                                  "remove one of them", "assembly: one board twice"});
        const auto it = placed.find(m.id);
        if (it != placed.end() && it->second.read) continue;
        const std::string why =
            it != placed.end() && !it->second.problem.empty() ? " (" + it->second.problem + ")" : std::string();
        out.push_back(Finding{Severity::Warning, m.id,
                              detail::label(m) + " could not be read" + why + " — nothing on it is checked",
                              designedHere(m) ? "open its project once, or give it a design" : "declare its connectors",
                              "assembly: board not read"});
    }
}

// One end recorded on a connector.
struct Use {
    // Both pointers lead into the assembly being checked. Copies would not do, as isEndA tells the
    // ends of a looping connection apart by address.
    const Interconnect* connection;
    const End* end;
};

// The end's board and connector exist, and no earlier connection holds the same half.
// False when the end names no member.
bool checkEnd(const Assembly& assembly, const Boards& placed, const Interconnect& x, const End& e,
              std::unordered_map<std::string, std::vector<Use>>& uses, std::vector<Finding>& out) {
    if (!assembly.board(e.board)) {
        out.push_back(Finding{Severity::Blocker, x.id,
                              x.id + " names board " + e.board + ", which is not in the assembly",
                              "add the board, or remove " + x.id, "interconnect: no such board"});
        return false;
    }
    // A board that was not read is passed over here, since checkMembers has already warned about
    // it. A missing connector does not make the result false; the end is still recorded and
    // compared.
    const auto it = placed.find(e.board);
    if (it != placed.end() && it->second.read && !it->second.connector(e.connector))
        out.push_back(Finding{Severity::Blocker, x.id,
                              x.id + " plugs into " + e.connector + " of " + labelOf(assembly, e.board) +
                                  ", and that board has no " + e.connector,
                              "name one of its connectors, or add " + e.connector + " to that board",
                              "interconnect: no such connector"});
    std::vector<Use>& recorded = uses[e.text()];
    // The list may already hold the other end of this same connection, when it loops back to one
    // connector.
    for (const Use& u : recorded) {
        const std::string held = detail::pinHeldTwice(*u.connection, *u.end, x, e);
        if (held.empty()) continue;
        out.push_back(Finding{Severity::Blocker, x.id, detail::heldTwiceText(held, e, u.connection->id, x.id),
                              held == "*" ? "move one connection to another connector"
                                          : "correct the pin map of " + u.connection->id + " or " + x.id,
                              "interconnect: connector used twice"});
        // One finding per end is enough, even if several earlier connections clash with it.
        break;
    }
    // Recorded only after the comparison, or the end would clash with itself.
    recorded.push_back(Use{&x, &e});
    return true;
}

} // namespace

std::vector<Finding> check(const Assembly& assembly, const Boards& boards) {
    std::vector<Finding> out;
    std::vector<Finding> frameFindings;
    std::set<std::string> judged;
    const Boards placed = detail::placeInOneFrame(assembly, boards, &frameFindings, &judged, nullptr);

    checkMembers(assembly, placed, out);
    // Takes the boards as passed in, not the placed copy, because tower brings them into one frame
    // itself.
    const AIBoardStack::Stack towerOf = tower(assembly, boards);

    std::unordered_set<std::string> ids;
    std::unordered_map<std::string, std::vector<Use>> uses;
    detail::BoardPairs pairs;
    for (const Interconnect& x : assembly.connections) {
        if (!ids.insert(x.id).second)
            out.push_back(Finding{Severity::Blocker, x.id, "two connections are called " + x.id, "rename one",
                                  "interconnect: duplicate id"});
        // End a is checked into a variable first so that end b is checked too, and a connection
        // with two unknown boards gets a finding for each. Either one unknown skips the rest.
        const bool aKnown = checkEnd(assembly, placed, x, x.a, uses, out);
        if (!checkEnd(assembly, placed, x, x.b, uses, out) || !aKnown) continue;

        if (x.a.board == x.b.board)
            out.push_back(Finding{Severity::Warning, x.id,
                                  x.id + " joins " + labelOf(assembly, x.a.board) + " to itself", "",
                                  "interconnect: loops back"});
        const Connector* ca = detail::connectorIn(placed, x.a);
        const Connector* cb = detail::connectorIn(placed, x.b);
        bool signal = false, ground = false;
        // Only a connection without a pin map is compared; a 26-pin board on a 40-pin header
        // passes once its pins are listed.
        if (ca && cb && x.pinMap.empty() && ca->pins.size() != cb->pins.size())
            out.push_back(Finding{Severity::Warning, x.id,
                                  x.a.text() + " has " + std::to_string(ca->pins.size()) + " pins and " + x.b.text() +
                                      " has " + std::to_string(cb->pins.size()) + " pins, joined pin for pin",
                                  "if the smaller sits on part of the larger (a 26-pin board on a 40-pin header), "
                                  "list the pins of " +
                                      x.id,
                                  "interconnect: pin counts differ"});
        // One known connector is enough to check its own pins; with neither there is nothing to
        // compare.
        if (ca || cb) checkPins(assembly, placed, x, ca, cb, out, signal, ground);

        // The ids are sorted, so a connection from B2 to B1 and one from B1 to B2 share an entry.
        // The flags add up over them: a signal on X1 and a ground on X2 leave both set for the
        // pair.
        detail::PairFlags& flags = pairs[std::minmax(x.a.board, x.b.board)];
        flags.signalCrosses = flags.signalCrosses || signal;
        flags.groundCrosses = flags.groundCrosses || ground;

        detail::checkGeometry({assembly, x, ca, cb, towerOf, placed, judged, out});
    }
    out.insert(out.end(), frameFindings.begin(), frameFindings.end());

    detail::checkReturnGround(assembly, pairs, out);
    const std::vector<SystemNet> nets = systemNets(assembly, placed);
    detail::checkMergedNets(assembly, placed, nets, out);
    detail::checkSharedNames(assembly, placed, nets, pairs, out);

    // Stack findings whose code starts with "check:" are dropped; the others are moved to the end
    // of the list.
    for (Finding& f : AIBoardStack::check(towerOf))
        if (!f.code.starts_with("check:")) out.push_back(std::move(f));
    return out;
}

} // namespace AIAssembly
