/*
 * Pairs up the pins of a connection, reads meaning from net names, and merges the nets of separate
 * boards into system nets. contacts produces the pin pairs; systemNets runs it over every
 * connection, gives each board-and-net key an index, joins the keys that share a contact and then
 * groups them by set. sameName supplies the common spelling on which classify and the comparison
 * of names within a system net rest. railVolts reads a rail's voltage and takes no part in the
 * merging.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/bom_split.h"
#include "board/text.h"
#include "board/union_find.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace AIAssembly {

using detail::connectorIn;
using detail::powerOf;

namespace {

// Separates the board from the net in a system-net key.
constexpr char kKeySep = '\x1f';

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string afterLastSlash(const std::string& s) {
    const std::size_t p = s.rfind('/');
    return p == std::string::npos ? s : s.substr(p + 1);
}

// The first pin of each name, for the lookups of one connection.
std::unordered_map<std::string, const Pin*> pinIndex(const Connector* c) {
    // Holds pointers into the connector's pins, so it must not outlive them; a null connector
    // gives an empty index.
    std::unordered_map<std::string, const Pin*> index;
    if (c)
        for (const Pin& p : c->pins) index.emplace(p.name, &p);
    return index;
}

// The voltage one token of a rail name states.
bool tokenVolts(std::string_view t, double& volts) {
    double sign = 1;
    // Each minus flips the sign. The result is written to volts at the very end, so a refused
    // token leaves the caller's value alone.
    while (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        if (t[0] == '-') sign = -sign;
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    std::size_t i = (t.size() >= 2 && (t[0] == 'P' || t[0] == 'V') && digit(t[1])) ? 1 : 0;
    const std::size_t runStart = i;
    while (i < t.size() && (digit(t[i]) || t[i] == '.')) ++i;
    const std::string_view run = t.substr(runStart, i - runStart);
    if (run.empty() || i >= t.size() || t[i] != 'V') return false;
    // Digits after the V are the fraction: 3V3 is 3 + 0.3. A point and such digits together, as in
    // 3.3V5, are refused.
    const std::string_view frac = t.substr(i + 1);
    for (char c : frac)
        if (!digit(c)) return false;
    if (!frac.empty() && run.find('.') != std::string_view::npos) return false;
    double whole = 0;
    if (std::from_chars(run.data(), run.data() + run.size(), whole).ec != std::errc()) return false;
    double part = 0;
    if (!frac.empty()) {
        const std::string f = "0." + std::string(frac);
        std::from_chars(f.data(), f.data() + f.size(), part);
    }
    volts = sign * (whole + part);
    return true;
}

} // namespace

std::vector<Contact> contacts(const Interconnect& connection, const Connector* a, const Connector* b) {
    std::vector<Contact> out;
    if (!connection.pinMap.empty()) {
        for (const PinLink& link : connection.pinMap) out.push_back(Contact{link.a, link.b, "", "", false, false});
    } else {
        // Without a map, pins meet by name: a's names in order, then those b adds. A name present
        // on one side alone still gives a contact, with the other side's found flag false.
        std::unordered_set<std::string> taken;
        for (const Connector* c : {a, b})
            if (c)
                for (const Pin& p : c->pins)
                    if (taken.insert(p.name).second) out.push_back(Contact{p.name, p.name, "", "", false, false});
    }
    const auto pinsA = pinIndex(a), pinsB = pinIndex(b);
    for (Contact& c : out) {
        if (auto it = pinsA.find(c.pinA); it != pinsA.end()) {
            c.foundA = true;
            c.netA = it->second->net;
        }
        if (auto it = pinsB.find(c.pinB); it != pinsB.end()) {
            c.foundB = true;
            c.netB = it->second->net;
        }
    }
    return out;
}

std::string sameName(const std::string& net) {
    std::string n = AIText::upper(afterLastSlash(net));
    // A name of plus signs alone makes the search return npos; min clamps that to the length, so
    // the whole name is erased. A leading minus stays, which keeps +12V and -12V apart.
    n.erase(0, std::min(n.find_first_not_of('+'), n.size()));
    return n;
}

bool railVolts(const std::string& name, double& volts) {
    const std::string n = AIText::upper(afterLastSlash(name));
    std::size_t i = 0;
    while (i < n.size()) {
        const auto inToken = [&](char c) { return letter(c) || digit(c) || c == '+' || c == '-' || c == '.'; };
        while (i < n.size() && !inToken(n[i])) ++i;
        const std::size_t start = i;
        while (i < n.size() && inToken(n[i])) ++i;
        // The first token that states a voltage wins: VDD_3V3 passes over VDD and gives 3.3.
        if (i > start && tokenVolts(std::string_view(n).substr(start, i - start), volts)) return true;
    }
    return false;
}

NetRole classify(const std::string& net, const std::vector<std::string>& powerNets) {
    const std::string n = sameName(net);
    // Ground is tested first, so a ground net listed among powerNets is still ground.
    if (n.find("GND") != std::string::npos || n.starts_with("VSS") || n == "0V") return NetRole::ground;
    for (const std::string& p : powerNets)
        if (sameName(p) == n) return NetRole::supply;
    if (AIBoardSplit::looksLikePower(net)) return NetRole::supply;
    return NetRole::signal;
}

std::vector<SystemNet> systemNets(const Assembly& assembly, const Boards& boards) {
    // Keys in the order first met, and the pairs of keys a contact joins.
    std::vector<std::string> keys;
    std::unordered_map<std::string, int> indexOf;
    std::vector<std::pair<int, int>> joined;
    const auto enter = [&](const std::string& board, const std::string& net) {
        const auto [it, fresh] = indexOf.try_emplace(board + kKeySep + net, static_cast<int>(keys.size()));
        if (fresh) keys.push_back(it->first);
        return it->second;
    };
    for (const Interconnect& x : assembly.connections) {
        for (const Contact& c : contacts(x, connectorIn(boards, x.a), connectorIn(boards, x.b))) {
            // A net whose partner pin has none is entered too and, if nothing else joins it, ends
            // as a system net of its own.
            const int ka = c.netA.empty() ? -1 : enter(x.a.board, c.netA);
            const int kb = c.netB.empty() ? -1 : enter(x.b.board, c.netB);
            if (ka >= 0 && kb >= 0) joined.emplace_back(ka, kb);
        }
    }
    AIGeom::DisjointSets sets(keys.size());
    for (const auto& [a, b] : joined) sets.join(a, b);

    std::vector<SystemNet> nets;
    std::unordered_map<int, std::size_t> ofRoot;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string& key = keys[k];
        // The first key met of a set opens its net, so the result follows the order of keys and
        // not that of the roots.
        const auto [it, fresh] = ofRoot.try_emplace(sets.find(static_cast<int>(k)), nets.size());
        if (fresh) nets.emplace_back();
        // The first separator ends the board id, so a board id must not contain that byte.
        const std::size_t sep = key.find(kKeySep);
        nets[it->second].members.emplace_back(key.substr(0, sep), key.substr(sep + 1));
    }
    std::unordered_map<std::string, std::vector<std::string>> power;
    for (SystemNet& net : nets) {
        std::vector<std::string> kept;
        std::unordered_set<std::string> seen;
        for (const auto& [board, name] : net.members) {
            // One spelling is kept per sameName: SDA and sda leave one entry and namesAgree true,
            // while SDA and I2C_SDA leave two and the name "SDA / I2C_SDA".
            if (seen.insert(sameName(name)).second) kept.push_back(name);
            auto pit = power.find(board);
            if (pit == power.end()) pit = power.emplace(board, powerOf(boards, board)).first;
            if (classify(name, pit->second) != NetRole::signal) net.power = true;
        }
        net.namesAgree = kept.size() < 2;
        for (std::size_t k = 0; k < kept.size(); ++k) net.name += (k ? " / " : "") + kept[k];
    }
    return nets;
}

} // namespace AIAssembly
