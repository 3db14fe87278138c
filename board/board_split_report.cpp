/*
 * Turns a plan into the assembly model and into text, without changing the plan. plan() itself
 * calls assemblyOf() and boardsOf() to check its own result, so they run before the findings are
 * complete. What links connectors to nets is the pin text, such as "J1:4", that the planner wrote
 * into the board nets; boardsOf() and pinsOf() both look pins up by it.
 */
#include "board/board_split_plan.h"

#include "board/text.h"

#include <unordered_map>

namespace AIBoardSplitPlan {

AIAssembly::Assembly assemblyOf(const AIBoardStack::Stack& stack, const Plan& plan, const std::string& name) {
    AIAssembly::Assembly a;
    a.name = name;
    for (const AIBoardStack::Level& l : stack.levels) {
        AIAssembly::Member m;
        m.id = l.id;
        m.label = l.name.empty() ? l.id : l.name;
        a.boards.push_back(std::move(m));
    }
    // The clearing below acts on this copy, so the caller's stack keeps its assignments, mates and
    // PCB files.
    a.tower = stack;
    a.tower.assigned.clear();
    a.tower.mates.clear();
    for (AIBoardStack::Level& l : a.tower.levels) l.pcb.clear();
    a.connections = plan.connections;
    return a;
}

AIAssembly::Boards boardsOf(const Plan& plan) {
    AIAssembly::Boards out;
    for (const BoardShare& share : plan.boards) {
        AIAssembly::Board b;
        b.id = share.id;
        b.read = true;
        b.source = "the split";
        // Points at net names inside `plan`, which outlives the map, so the names are not copied
        // here.
        std::unordered_map<std::string, const std::string*> netOfPin;  // the last net wins
        for (const Net& net : share.nets)
            for (const std::string& pin : net.pins) netOfPin[pin] = &net.name;
        for (const NewPart& part : share.newParts) {
            AIAssembly::Connector c;
            c.ref = part.ref;
            c.part = part.value;
            c.gender = part.gender;
            // Pins are numbered from 1 to match the texts the planner recorded. A spare pin has no
            // entry in the map, so its net stays unset.
            for (std::int32_t k = 1; k <= part.pins; ++k) {
                AIAssembly::Pin p;
                p.name = std::to_string(k);
                if (const auto it = netOfPin.find(part.ref + ":" + p.name); it != netOfPin.end()) p.net = *it->second;
                c.pins.push_back(std::move(p));
            }
            b.connectors.push_back(std::move(c));
        }
        for (const Net& net : share.nets) {
            b.nets.push_back(net.name);
            if (net.power) b.powerNets.push_back(net.name);
        }
        out[share.id] = std::move(b);
    }
    return out;
}

namespace {

// The pins of a connector on one board, by number, with their nets; a later net replaces an
// earlier one on the same number.
std::map<long long, std::string> pinsOf(const BoardShare* share, const std::string& ref) {
    // Numeric keys put pin 10 after pin 9; as text it would sort before 2.
    std::map<long long, std::string> out;
    if (!share) return out;
    for (const Net& net : share->nets)
        for (const std::string& pin : net.pins) {
            // Compares the whole text before the colon, so "J1" does not pick up "J10:3".
            const std::size_t colon = pin.find(':');
            if (colon == std::string::npos || pin.compare(0, colon, ref) != 0) continue;
            long long number = 0;
            if (AIText::parseInt(std::string_view(pin).substr(colon + 1), number)) out[number] = net.name;
        }
    return out;
}

} // namespace

std::string describe(const AIBoardStack::Stack& stack, const Plan& plan) {
    std::string out = "SPLIT INTO " + std::to_string(plan.boards.size()) + " BOARD(S), bottom first\n";
    for (const BoardShare& share : plan.boards) {
        out += "  " + label(stack, share.id) + ": " + std::to_string(share.parts.size()) + " part(s) of the design";
        for (const NewPart& p : share.newParts) {
            out += "; + " + p.ref + " " + p.value + " [" + p.footprint + ", " + std::to_string(p.pins) + " pins";
            if (p.gender == AIAssembly::Gender::male || p.gender == AIAssembly::Gender::female)
                out += ", " + AIAssembly::genderName(p.gender);
            out += "] " + p.why;
        }
        out += "; " + std::to_string(share.nets.size()) + " net(s)\n";
    }
    out += "CONNECTIONS\n";
    if (plan.connections.empty()) out += "  none yet\n";
    for (const AIAssembly::Interconnect& x : plan.connections) {
        out += "  " + x.id + " " + AIAssembly::kindName(x.kind) + " " + x.family + ": " + x.a.text() + " <-> " +
               x.b.text() + (x.pinMap.empty() ? ", pin for pin" : ", reversed pin map");
        if (x.length > 0) out += ", " + mm(x.length) + " mm";
        if (x.matedHeight > 0) out += ", mates at " + mm(x.matedHeight) + " mm";
        out += "\n    ";
        // The pin table is read from end a, the lower board; for a reversed link the other end's
        // numbers follow from the pin map. If no share has that id, the null pointer gives an
        // empty table.
        const BoardShare* share = nullptr;
        for (const BoardShare& s : plan.boards)
            if (s.id == x.a.board) {
                share = &s;
                break;
            }
        // Spare pins were not recorded, so their numbers are missing from the line.
        for (const auto& [number, net] : pinsOf(share, x.a.connector)) out += std::to_string(number) + ":" + net + "  ";
        out += "\n";
    }
    out += "FINDINGS";
    out += plan.findings.empty() ? ": none\n" : "\n";
    for (const AIBoardDefinition::Finding& f : plan.findings) out += AIAssembly::findingLine(f);
    return out;
}

} // namespace AIBoardSplitPlan
