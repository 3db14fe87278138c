// Decoupling pairs: each small capacitor between a supply and ground goes to the least
// served chip on its rail (its own sheet first) and to that chip's least served pin, unless
// a rule or a contract ties it to a named part.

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

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// Builds the capacitor-to-pin pairs in passes: ties from the intent, candidate capacitors, the
// chips on each supply net, then one greedy walk over the capacitors. Each pairing raises counters
// that later choices read, so the sorted order of the capacitors shapes the outcome. Pairs are
// held as indices into the board's parts and pads, which stay valid only while those lists keep
// their order. The public function turns them into names and adds the distance.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The footprint name is tried first and the reference is the fallback. There a C must stand alone
// or be followed by a non-letter, so C12 passes while CN1 and CON2 do not.
bool looksLikeCapacitor(const Part& part) {
    const std::string f = AIText::lower(part.footprint);
    if (f.rfind("c_", 0) == 0 || f.rfind("cp_", 0) == 0 || f.find("capacitor") != std::string::npos) return true;
    const std::string& r = part.ref;
    return !r.empty() && (r[0] == 'C' || r[0] == 'c') && (r.size() == 1 || !isLetter(r[1]));
}

// Bulk storage (4.7 uF or more by its value) is no decoupling; an unreadable value is no
// reason to exclude a part.
bool bulkByValue(const std::string& value) {
    const std::string v = AIText::lower(value);
    if (v.empty() || !(isDigit(v[0]) || v[0] == '.')) return false;
    std::size_t end = 0;
    while (end < v.size() && (isDigit(v[end]) || v[end] == '.')) ++end;
    double number = 0;
    if (!AIText::parseDouble(v.substr(0, end), number)) return false;
    double unit = 0;
    // The value is scaled to farads, a bare number being taken as farads already. 10uF gives 1e-5
    // and is bulk; 100nF gives 1e-7 and is not.
    if (end == v.size()) unit = 1;
    else if (v[end] == 'm') unit = 1e-3;
    else if (v[end] == 'u' || v.compare(end, 2, "\xC2\xB5") == 0) unit = 1e-6;
    else if (v[end] == 'n') unit = 1e-9;
    else if (v[end] == 'p') unit = 1e-12;
    else if (v[end] == 'f') unit = 1;
    else return false;
    return number * unit >= 4.7e-6;
}

// Entries are made only for nets with at least one pad on the part, so the pin list is never
// empty; the share division and front() in the pairing rely on that.
struct Served {
    int part = 0;
    std::vector<int> pins; // pads on the net, natural order of their names
};

} // namespace

namespace detail {

std::vector<DecapPair> findDecaps(const Board& board, const AIPcbIntent::Intent* intent) {
    auto firstPart = [&](const std::string& ref) -> int {
        for (std::size_t i = 0; i < board.parts.size(); ++i)
            if (board.parts[i].ref == ref) return static_cast<int>(i);
        return -1;
    };

    std::map<int, std::string> tie; // part -> the reference it is tied to
    if (intent)
        for (const AIPcbIntent::KeepTogether& k : intent->together) {
            // Only ties of 10 mm or less count, and the negated test also drops a distance that is
            // not a number. The first member is the anchor the others are tied to.
            if ((k.provenance.by != "rule" && k.provenance.by != "contract") || k.members.size() < 2 ||
                !(k.withinMm > 0) || k.withinMm > 10)
                continue;
            for (std::size_t m = 1; m < k.members.size(); ++m) {
                const int p = firstPart(k.members[m]);
                // emplace keeps the first tie found, so a later group naming the same part does
                // not change it.
                if (p >= 0 && board.parts[static_cast<std::size_t>(p)].pads.size() <= 3) tie.emplace(p, k.members[0]);
            }
        }

    std::vector<Cap> caps;
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const Part& part = board.parts[i];
        if (part.pads.size() != 2 || !looksLikeCapacitor(part) || bulkByValue(part.value)) continue;
        const std::string& k0 = board.netKind(part.pads[0].net);
        const std::string& k1 = board.netKind(part.pads[1].net);
        // Index of the supply pad, 0 or 1. It stays -1 unless one pad is on a supply and the other
        // on ground, which drops capacitors between two supplies.
        int supply = -1;
        if (k0 == "supply" && k1 == "ground") supply = 0;
        else if (k1 == "supply" && k0 == "ground") supply = 1;
        if (supply < 0) continue;
        caps.push_back({static_cast<int>(i), supply, part.pads[static_cast<std::size_t>(supply)].net});
    }
    std::stable_sort(caps.begin(), caps.end(), [&](const Cap& a, const Cap& b) {
        return naturalLess(board.parts[static_cast<std::size_t>(a.part)].ref,
                           board.parts[static_cast<std::size_t>(b.part)].ref);
    });

    std::map<std::string, std::vector<Served>> servedOn; // supply net -> its served parts
    for (std::size_t i = 0; i < board.parts.size(); ++i) {
        const Part& part = board.parts[i];
        if (part.pads.size() < 5 || AIPcbMetrics::isConnector(part) || AIPcbMetrics::isCarrier(part)) continue;
        std::map<std::string, std::vector<int>> pins;
        for (std::size_t k = 0; k < part.pads.size(); ++k)
            if (!part.pads[k].net.empty() && board.netKind(part.pads[k].net) == "supply")
                pins[part.pads[k].net].push_back(static_cast<int>(k));
        for (auto& [net, list] : pins) {
            std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
                return naturalLess(part.pads[static_cast<std::size_t>(a)].name,
                                   part.pads[static_cast<std::size_t>(b)].name);
            });
            servedOn[net].push_back({static_cast<int>(i), std::move(list)});
        }
    }

    std::map<std::pair<int, std::string>, int> perPart; // (part, net) -> capacitors paired
    std::map<std::pair<int, int>, int> perPin;           // (part, pad) -> capacitors paired
    std::vector<DecapPair> out;
    for (const Cap& cap : caps) {
        const auto on = servedOn.find(cap.net);
        if (on == servedOn.end()) continue;
        const std::vector<Served>& served = on->second;
        const Served* choice = nullptr;
        const auto tied = tie.find(cap.part);
        if (tied != tie.end()) {
            for (const Served& s : served)
                if (board.parts[static_cast<std::size_t>(s.part)].ref == tied->second) {
                    choice = &s;
                    break;
                }
            // A tied capacitor whose named part has no pins listed on this net stays unpaired; it
            // does not fall back to another chip.
            if (!choice) continue;
        } else {
            const std::string& group = board.parts[static_cast<std::size_t>(cap.part)].block;
            auto sharesGroup = [&](const Served& s) {
                return !group.empty() && board.parts[static_cast<std::size_t>(s.part)].block == group;
            };
            // Fraction of the part's pins on this net still without a capacitor: 4 pins and 1
            // capacitor leave 0.75. It goes below 0 once there are more capacitors than pins, so
            // crowded chips can still be ranked.
            auto shareLeft = [&](const Served& s) {
                const double pins = static_cast<double>(s.pins.size());
                return (pins - perPart[{s.part, cap.net}]) / pins;
            };
            for (const Served& s : served) {
                if (!choice) {
                    choice = &s;
                    continue;
                }
                const bool mine = sharesGroup(s), theirs = sharesGroup(*choice);
                // A chip of the capacitor's own group beats one outside it, whatever the shares;
                // the 1e-9 margin leaves equal shares with the earlier part. Without groups, and
                // with U1 (4 pins) listed before U2 (2 pins), three capacitors go to U1 (1.0
                // each), U2 (1.0 against 0.75), then U1 (0.75 against 0.5).
                if ((mine && !theirs) || (mine == theirs && shareLeft(s) > shareLeft(*choice) + 1e-9)) choice = &s;
            }
        }
        int pin = choice->pins.front();
        // Strictly fewer is required, so equal counts keep the pin that comes first by name.
        for (int p : choice->pins)
            if (perPin[{choice->part, p}] < perPin[{choice->part, pin}]) pin = p;
        ++perPart[{choice->part, cap.net}];
        ++perPin[{choice->part, pin}];
        out.push_back({cap.part, cap.pad, choice->part, pin, cap.net});
    }
    return out;
}

// Measures to the nearest pad of the served part on the pair's net, which need not be the paired
// pin. The paired pin is used only when no pad gave a distance and the start value of 1e30
// survives.
double pairDistance(const Board& board, const DecapPair& pair) {
    const Part& cap = board.parts[static_cast<std::size_t>(pair.capacitor)];
    const Part& served = board.parts[static_cast<std::size_t>(pair.served)];
    const AIPcbMetrics::Point from = AIPcbMetrics::padCentre(cap, cap.pads[static_cast<std::size_t>(pair.capacitorPad)]);
    double least = 1e30;
    for (const AIPcbMetrics::Pad& pad : served.pads) {
        if (pad.net != pair.net) continue;
        const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(served, pad);
        least = std::fmin(least, std::hypot(c.first - from.first, c.second - from.second));
    }
    if (least < 1e29) return least;
    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(served, served.pads[static_cast<std::size_t>(pair.servedPad)]);
    return std::hypot(c.first - from.first, c.second - from.second);
}

} // namespace detail

std::vector<Decoupling> decouplingPairs(const Board& board, const AIPcbRules::Rules&, const AIPcbIntent::Intent& intent) {
    std::vector<Decoupling> out;
    for (const detail::DecapPair& p : detail::findDecaps(board, &intent)) {
        const Part& cap = board.parts[static_cast<std::size_t>(p.capacitor)];
        const Part& served = board.parts[static_cast<std::size_t>(p.served)];
        out.push_back({cap.ref, cap.pads[static_cast<std::size_t>(p.capacitorPad)].name, served.ref,
                       served.pads[static_cast<std::size_t>(p.servedPad)].name, p.net, detail::pairDistance(board, p)});
    }
    return out;
}

} // namespace AIPcbPlacer
