// Repeated channels read back from the numbers in net names: the numbering that most nets
// share, each part's one channel, and alike parts of different channels paired as twins.

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/net_utils.h"
#include "place/order/place_order.h"

namespace AIPlaceOrder {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;
using Numbers = std::set<std::string>;

struct Run {
    std::string pattern; // the leaf with the digit run replaced by "#"
    std::string number;  // the run's text
};

// Yields one entry per group of digits, each with just that group replaced: "CH1_OUT2" gives
// "CH#_OUT2" with "1" and "CH1_OUT#" with "2". The numbers stay text, so "01" and "1" differ.
std::vector<Run> runsOf(const std::string& leaf) {
    std::vector<Run> out;
    std::size_t i = 0;
    while (i < leaf.size()) {
        if (!AIText::isDigit(leaf[i])) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < leaf.size() && AIText::isDigit(leaf[j])) ++j;
        out.push_back({leaf.substr(0, i) + "#" + leaf.substr(j), leaf.substr(i, j - i)});
        i = j;
    }
    return out;
}

struct ChannelNet {
    std::string number;
    std::string pattern;
};

void sortNatural(std::vector<std::string>& refs) {
    std::stable_sort(refs.begin(), refs.end(),
                     [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
}

} // namespace

// Lists the first `most` names and counts the rest: five names with a limit of three end in ", +2
// more".
std::string joined(const std::vector<std::string>& names, std::size_t most) {
    std::string out;
    const std::size_t shown = std::min(most, names.size());
    for (std::size_t i = 0; i < shown; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > most) out += ", +" + std::to_string(names.size() - most) + " more";
    return out;
}

// Finds the numbering first, then gives nets, parts and twins to its channels. An empty result
// means that no numbering was strong enough or that fewer than two channels own a part.
Channels channels(const Board& board) {
    std::set<std::string> candidates;
    for (const Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads)
            if (!pad.net.empty() && !AINetUtils::isGroundName(pad.net) && !AINetUtils::isSupplyName(pad.net) &&
                !AINetUtils::isUnnamedNet(pad.net))
                candidates.insert(pad.net);

    std::map<std::string, std::vector<Run>> runs; // net -> its runs, left to right
    std::map<std::string, Numbers> numbersOf;     // pattern -> its numbers
    for (const std::string& net : candidates) {
        std::vector<Run>& list = runs[net];
        list = runsOf(AINetUtils::leafName(net));
        for (const Run& r : list) numbersOf[r.pattern].insert(r.number);
    }

    // Patterns with the same set of numbers vote together. If "CH#_A" and "CH#_B" both occur with
    // 1 and 2, the set {1, 2} collects four votes, one per net.
    std::map<Numbers, int> counts;
    for (const auto& [net, list] : runs)
        for (const Run& r : list) {
            const Numbers& set = numbersOf[r.pattern];
            // A pattern seen with a single number repeats nothing and gets no vote.
            if (set.size() >= 2) ++counts[set];
        }
    const Numbers* chosen = nullptr;
    int best = 0;
    // On equal votes the larger set wins, and on equal size the first in map order, so the choice
    // does not depend on the order of parts on the board.
    for (const auto& [set, count] : counts)
        if (!chosen || count > best || (count == best && set.size() > chosen->size())) {
            chosen = &set;
            best = count;
        }
    // Asks for at least two votes per number: a set of four numbers needs eight. This keeps a lone
    // numbered bus from passing as channels.
    if (!chosen || chosen->size() < 2 || best < 2 * static_cast<int>(chosen->size())) return {};

    std::map<std::string, ChannelNet> channelNets;
    std::map<std::string, int> prefixCounts;
    for (const auto& [net, list] : runs)
        for (const Run& r : list)
            if (numbersOf[r.pattern] == *chosen) {
                // The leftmost run that fits decides, and the break after it gives the net one
                // channel even when a second run would fit too.
                channelNets[net] = {r.number, r.pattern};
                // The text before the "#" is counted to name the channels: "CH#_OUT" votes for
                // "CH".
                ++prefixCounts[r.pattern.substr(0, r.pattern.find('#'))];
                break;
            }
    std::string channelPrefix;
    int prefixBest = -1;
    for (const auto& [p, count] : prefixCounts)
        if (count > prefixBest) {
            channelPrefix = p;
            prefixBest = count;
        }

    std::map<std::string, std::vector<const Part*>> partsOf; // channel number -> parts in board order
    for (const Part& part : board.parts) {
        std::set<std::string> numbers;
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            const auto it = channelNets.find(pad.net);
            if (it != channelNets.end()) numbers.insert(it->second.number);
        }
        // A part joins a channel only when all its channel nets carry the same number. One that
        // touches two channels, or none, stays out.
        if (numbers.size() == 1) partsOf[*numbers.begin()].push_back(&part);
    }
    std::vector<std::string> ids;
    for (const auto& entry : partsOf) ids.push_back(entry.first);
    sortNatural(ids);
    // Counted again here, since a number may have nets but no part that belongs to it alone.
    if (ids.size() < 2) return {};

    Channels out;
    std::vector<std::map<std::string, std::vector<std::string>>> groups; // per channel: signature -> refs
    for (const std::string& id : ids) {
        Channel ch{id, channelPrefix + id, {}};
        std::map<std::string, std::vector<std::string>> bySignature;
        for (const Part* part : partsOf[id]) {
            ch.parts.push_back(part->ref);
            std::vector<std::string> entries;
            for (const AIPcbMetrics::Pad& pad : part->pads) {
                const auto it = channelNets.find(pad.net);
                // Using the pattern instead of the net name makes the entry equal across channels:
                // pad 1 on "CH1_OUT" and on "CH2_OUT" both give "1:CH#_OUT".
                if (it != channelNets.end()) entries.push_back(pad.name + ":" + it->second.pattern);
            }
            // Sorted so that the order in which a part lists its pads does not change its
            // signature.
            std::sort(entries.begin(), entries.end());
            std::string signature = part->footprint + "|" + part->value;
            for (const std::string& e : entries) signature += "|" + e;
            bySignature[signature].push_back(part->ref);
        }
        sortNatural(ch.parts);
        for (auto& entry : bySignature) sortNatural(entry.second);
        out.channels.push_back(std::move(ch));
        groups.push_back(std::move(bySignature));
    }
    // Channel 0 is the reference for all maps, itself included, where each paired part is its own
    // twin. The maps stand in the same order as the channels, so one index serves both.
    for (const auto& mine : groups) {
        std::map<std::string, std::string> twins;
        for (const auto& [signature, firstRefs] : groups.front()) {
            const auto it = mine.find(signature);
            // Alike parts are paired by their place in natural order, which works only with equal
            // counts. Three of a kind against two leaves that whole group unpaired.
            if (it == mine.end() || it->second.size() != firstRefs.size()) continue;
            for (std::size_t k = 0; k < firstRefs.size(); ++k) twins[firstRefs[k]] = it->second[k];
        }
        out.twins.push_back(std::move(twins));
    }
    out.source = "net names " + channelPrefix + "#_*: the number " + joined(ids, 8) + " in " +
                 std::to_string(channelNets.size()) + " net names";
    return out;
}

} // namespace AIPlaceOrder
