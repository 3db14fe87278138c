/*
 * Cross-board checks over an assembly whose connections have already been followed into system
 * nets and board pairs. Each check only reads what it is given and appends findings. The ground
 * and merged-net checks work straight from the pair flags and net members. The shared-name check
 * first builds an index of which boards a net reaches, then looks in each pair for names that
 * index does not explain.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/text.h"

#include <algorithm>
#include <unordered_set>

namespace AIAssembly::detail {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace {

// Net names a tool makes up, or that say nothing: never taken as a name two boards share.
bool anonymous(const std::string& net) {
    // Upper-casing first lets the prefixes below match in either case, so "net-(u1-3)" is caught
    // like "NET-(U1-3)".
    const std::string u = AIText::upper(net);
    if (u.empty() || u == "NC") return true;
    if (u.starts_with("NET-") || u.starts_with("N$") || u.starts_with("UNCONNECTED")) return true;
    // A name of digits alone, such as "12", is anonymous; "3V3" is not, because of its V.
    return std::all_of(u.begin(), u.end(), [](char c) { return AIText::isDigit(c); });
}

} // namespace

// The flags belong to the pair, not to one connection, so a ground on one cable between two boards
// also covers signals on another. A pair gives at most one finding.
void checkReturnGround(const Assembly& assembly, const BoardPairs& pairs, std::vector<Finding>& findings) {
    for (const auto& [pair, flags] : pairs) {
        const auto& [first, second] = pair;
        // A connection that loops back has no return path to speak of.
        if (first == second || !flags.signalCrosses || flags.groundCrosses) continue;
        findings.push_back(Finding{
            Severity::Warning, first + "+" + second,
            "signals cross between " + labelOf(assembly, first) + " and " + labelOf(assembly, second) +
                " and no ground crosses with them — each board finds its return path "
                "somewhere else",
            "give a connection between them a ground pin, beside the fastest signal", "interconnect: no ground"});
    }
}

void checkMergedNets(const Assembly& assembly, const Boards& placed, const std::vector<SystemNet>& nets,
                     std::vector<Finding>& findings) {
    // A net can hold several names of the same board. With members B1 GND, B1 AGND and B2 GND, B1
    // collects two names and is reported, while B2 has one and is skipped.
    for (const SystemNet& net : nets) {
        std::map<std::string, std::vector<std::string>> byBoard;
        for (const auto& [board, name] : net.members) byBoard[board].push_back(name);
        for (const auto& [board, names] : byBoard) {
            if (names.size() < 2) continue;
            std::string joined;
            for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? " and " : "") + names[i];
            const std::vector<std::string> power = powerOf(placed, board);
            // One name that is not ground is enough to turn the joined-grounds note into a
            // blocker, so GND with AGND is a note and GND with a signal net is a short.
            const bool allGround = std::all_of(names.begin(), names.end(), [&](const std::string& n) {
                return classify(n, power) == NetRole::ground;
            });
            const std::string on = "on " + labelOf(assembly, board) + ", " + joined;
            if (!allGround)
                findings.push_back(Finding{Severity::Blocker, board,
                                           on + " end up as one net through the connections — shorted together",
                                           "follow " + net.name + " through the pin maps; one of them is crossed",
                                           "interconnect: short through the connections"});
            else
                findings.push_back(Finding{Severity::Note, board, on + " become one ground through the connections",
                                           "if they are kept apart on purpose, they now also meet there",
                                           "interconnect: grounds joined"});
        }
    }
}

void checkSharedNames(const Assembly& assembly, const Boards& placed, const std::vector<SystemNet>& nets,
                      const BoardPairs& pairs, std::vector<Finding>& findings) {
    // (board, name as compared) -> the boards that net reaches through the connections.
    std::map<std::pair<std::string, std::string>, std::set<std::string>> reach;
    // Each member records the other boards on its net under its own board and compared name. A net
    // joining SDA on B1 to DATA on B2 adds B2 under B1's SDA and B1 under B2's DATA.
    for (const SystemNet& net : nets) {
        std::vector<std::string> names;
        names.reserve(net.members.size());
        for (const auto& member : net.members) names.push_back(sameName(member.second));
        for (std::size_t i = 0; i < net.members.size(); ++i)
            for (std::size_t j = 0; j < net.members.size(); ++j)
                if (net.members[i].first != net.members[j].first)
                    reach[{net.members[i].first, names[i]}].insert(net.members[j].first);
    }
    for (const auto& [pair, flags] : pairs) {
        const auto& [a, b] = pair;
        const auto ia = placed.find(a), ib = placed.find(b);
        // Both boards must have been read, since without their net lists a missing name proves
        // nothing. The end tests come before the iterators are dereferenced.
        if (a == b || ia == placed.end() || ib == placed.end() || !ia->second.read || !ib->second.read) continue;
        std::unordered_set<std::string> namesOfB;
        for (const std::string& n : ib->second.nets) namesOfB.insert(sameName(n));
        for (const std::string& n : ia->second.nets) {
            // Supplies and grounds often carry the same name on unrelated boards, so only signal
            // names are compared.
            if (anonymous(n) || classify(n, ia->second.powerNets) != NetRole::signal) continue;
            const std::string s = sameName(n);
            if (!namesOfB.count(s)) continue;
            // The index was filled with sameName keys, so the lookup must use the same form.
            // Reaching b is enough, whatever the net is called there.
            const auto r = reach.find({a, s});
            if (r != reach.end() && r->second.count(b)) continue;
            findings.push_back(Finding{Severity::Note, a + "+" + b,
                                       n + " is a net on " + labelOf(assembly, a) + " and on " + labelOf(assembly, b) +
                                           ", and no connection carries it between them — two separate nets, or a "
                                           "wire still to add",
                                       "", "assembly: shared name not joined"});
        }
    }
}

} // namespace AIAssembly::detail
