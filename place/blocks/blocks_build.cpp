// The block model: anchors and satellites, the satellites' anchors, roles and pins, the
// clusters, then blocks by sheet, their links and ties, and the folds of small blocks.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/geom_basic.h"
#include "board/text.h"
#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"
#include "place/pcb_explain.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_rules.h"

namespace AIPlace {

namespace detail {

double courtyardArea(const AIPcbMetrics::Part& part) {
    return AIGeom::ringArea(AIPcbMetrics::courtyard(part));
}

// Rounding -0.3 gives -0.0, which could print with a minus sign, so a zero result is replaced by
// plain 0.0 before formatting.
std::string rounded(double v) {
    const double r = std::round(v);
    return AIText::fixed(r == 0 ? 0.0 : r, 0);
}

std::string fixed(double v, int decimals) { return AIText::fixedStream(v, decimals); }

} // namespace detail

namespace {

using AIPcbMetrics::Part;

// Pad count above which a net says nothing about which parts belong together. A net of exactly 64
// pads still counts, one of 65 does not.
constexpr std::size_t kBigNet = 64;

// Filled by indexBoard for each named net. `pads` counts pads and `refs` counts parts, so a part
// with two pads on the net adds 2 to the first and one entry to the second.
struct NetInfo {
    std::size_t pads = 0;
    std::set<std::string> refs;
    std::vector<std::string> crystals; // parts of role word "crystal" on the net
    std::set<std::string> owned;       // satellites on the net that have an owner (chaining)
};

// Attachment state of one candidate. `owner` is an anchor; `lead` is another candidate, set by
// keepTogether when a group has no anchor. A follower may hold a lead and no owner until
// followOnce copies the lead's owner across.
struct Sat {
    std::string owner;
    std::string role;
    std::string pin;
    std::string lead;
    bool hasPin = false;
};

// Shared state of one build, filled stage by stage. It holds references to the board and rules,
// and `parts` points into `board.parts`, so the board must outlive it and its part list must not
// change meanwhile.
struct Work {
    const AIPcbMetrics::Board& board;
    const AIPcbRules::Rules& rules;
    const AIPcbIntent::Intent* intent;
    std::map<std::string, const Part*> parts;
    std::map<std::string, std::string> roleOf; // part -> its role word
    std::map<std::string, std::string> groupOf;
    std::map<std::string, NetInfo> nets;
    std::set<std::string> anchors;
    std::vector<std::string> candidates;
    std::set<std::string> candidateSet;
    std::map<std::string, Sat> sats;
    std::set<std::string> leaders;
    // Satellites handed to an anchor by score, which uses the number to break ties between equally
    // good anchors.
    std::map<std::string, int> counts;
    // Keep-apart pairs, stored in both orders so that one lookup of (satellite, anchor) finds a
    // rule whichever way round it was written.
    std::set<std::pair<std::string, std::string>> apart;
    bool noGroups = true;

    const std::string& kind(const std::string& net) const { return board.netKind(net); }
    const std::string& role(const std::string& ref) const { return roleOf.at(ref); }
    // Whether a net may decide ownership. Ground, nets above kBigNet and nets carried by copper
    // touch too many unrelated parts to show which anchor a satellite serves.
    bool qualifying(const std::string& net) const {
        if (net.empty() || kind(net) == "ground") return false;
        auto it = nets.find(net);
        if (it != nets.end() && it->second.pads > kBigNet) return false;
        return !AIPcbPlacer::carriedByCopper(rules, net);
    }
    const std::string* group(const std::string& ref) const {
        auto it = groupOf.find(ref);
        return it == groupOf.end() ? nullptr : &it->second;
    }
    // An entry in `sats` alone does not mean attached: score leaves a blank one when it finds no
    // anchor, and such a part must stay open to chainOnce.
    bool attached(const std::string& ref) const {
        auto it = sats.find(ref);
        return it != sats.end() && (!it->second.owner.empty() || !it->second.lead.empty());
    }
};

void indexBoard(Work& w, const std::vector<AIPcbPlacer::Group>& groups) {
    for (const Part& p : w.board.parts)
        if (!p.graphic) w.parts[p.ref] = &p;
    w.noGroups = groups.empty();
    // emplace keeps the first entry, so a part named by two groups belongs to the earlier one.
    for (const AIPcbPlacer::Group& g : groups)
        for (const std::string& r : g.refs) w.groupOf.emplace(r, g.name);
    for (const auto& [ref, part] : w.parts) {
        const std::string& word = w.roleOf[ref] = AIPcbExplain::role(*part);
        for (const AIPcbMetrics::Pad& pad : part->pads) {
            if (pad.net.empty()) continue;
            NetInfo& n = w.nets[pad.net];
            ++n.pads;
            n.refs.insert(ref);
            // The pads of one part are visited in a row, so comparing with the last entry is
            // enough to keep a crystal with two pads on the net from being listed twice.
            if (word == "crystal" && (n.crystals.empty() || n.crystals.back() != ref)) n.crystals.push_back(ref);
        }
    }
}

// Returns the first anchor pad that shares a net other than ground with the satellite, in the
// satellite's pad order. A shared ground pad is only remembered as a fallback, and the result is
// empty when they share no net.
std::string togetherPin(const Work& w, const Part& sat, const Part& anchor) {
    std::string groundPin;
    bool ground = false;
    for (const AIPcbMetrics::Pad& sp : sat.pads) {
        if (sp.net.empty()) continue;
        for (const AIPcbMetrics::Pad& ap : anchor.pads) {
            if (ap.net != sp.net) continue;
            if (w.kind(sp.net) != "ground") return ap.name;
            if (!ground) {
                ground = true;
                groundPin = ap.name;
            }
        }
    }
    return groundPin;
}

double boxArea(const Part& p) { return (p.maxX - p.minX) * (p.maxY - p.minY); }

// Attaches candidates by the intent's keep-together groups, which needs a non-null intent. With an
// anchor in the group the candidates become its satellites; without one they follow a lead chosen
// among themselves. Members not on the board are skipped, as are small fixed parts, which are
// neither anchors nor candidates.
void keepTogether(Work& w) {
    std::vector<const AIPcbIntent::KeepTogether*> order;
    for (const AIPcbIntent::KeepTogether& k : w.intent->together) order.push_back(&k);
    // The tightest distance goes first, because the first group to attach a part keeps it. A group
    // without a distance sorts as 1e9, after the real ones, and the stable sort keeps equal groups
    // in intent order.
    auto key = [](const AIPcbIntent::KeepTogether* k) { return k->withinMm <= 0 ? 1e9 : k->withinMm; };
    std::stable_sort(order.begin(), order.end(), [&](auto* a, auto* b) { return key(a) < key(b); });
    for (const AIPcbIntent::KeepTogether* k : order) {
        std::string anchor;
        std::size_t anchorPads = 0;
        std::vector<std::string> members;
        for (const std::string& m : k->members) {
            auto it = w.parts.find(m);
            if (it == w.parts.end()) continue;
            // The anchor with the most pads wins; the strict comparison leaves a tie with the
            // member named first and passes over an anchor without pads.
            if (w.anchors.count(m) && it->second->pads.size() > anchorPads) {
                anchor = m;
                anchorPads = it->second->pads.size();
            }
            if (w.candidateSet.count(m)) members.push_back(m);
        }
        if (!anchor.empty()) {
            for (const std::string& m : members) {
                if (w.attached(m)) continue;
                Sat& s = w.sats[m];
                s.owner = anchor;
                s.role = "loop";
                s.pin = togetherPin(w, *w.parts.at(m), *w.parts.at(anchor));
                s.hasPin = true;
            }
            continue;
        }
        if (members.size() < 2) continue;
        // The lead is the candidate with the largest bounding box, the first named on a tie. It
        // gets no entry here, so it can still find an owner through score or chainOnce and pass it
        // to its followers.
        std::string lead = members.front();
        for (const std::string& m : members)
            if (boxArea(*w.parts.at(m)) > boxArea(*w.parts.at(lead))) lead = m;
        for (const std::string& m : members) {
            // A part that already leads or follows never gets a lead: two groups naming the
            // same parts in turn would otherwise make each the other's lead.
            if (m == lead || w.attached(m) || w.leaders.count(m)) continue;
            Sat& s = w.sats[m];
            s.lead = lead;
            s.role = "loop";
            w.leaders.insert(lead);
        }
    }
}

// Picks the role word from the part's kind and its nets; the order of the tests matters. A
// capacitor is a "load" only with one pad on ground and another part's crystal on one of its nets,
// and a resistor is a "pull" as soon as one pad is on a supply. Whatever matches no test is
// "near".
std::string roleFor(const Work& w, const std::string& ref, const std::string& owner) {
    const Part& s = *w.parts.at(ref);
    const std::string& word = w.role(ref);
    bool onSupply = false, onGround = false, besideCrystal = false;
    for (const AIPcbMetrics::Pad& pad : s.pads) {
        if (pad.net.empty()) continue;
        const std::string& k = w.kind(pad.net);
        onSupply = onSupply || k == "supply";
        onGround = onGround || k == "ground";
        auto it = w.nets.find(pad.net);
        // Once a crystal has been found the remaining pads skip the search, since a later net
        // without one would reset the flag to false.
        if (it == w.nets.end() || besideCrystal) continue;
        const std::vector<std::string>& crystals = it->second.crystals;
        besideCrystal = std::any_of(crystals.begin(), crystals.end(), [&](const std::string& c) { return c != ref; });
    }
    auto ownerIt = w.parts.find(owner);
    const bool connectorAnchor = ownerIt != w.parts.end() && AIPcbMetrics::isConnector(*ownerIt->second);
    if (word == "crystal") return "crystal";
    if (word == "capacitor" && besideCrystal && onGround) return "load";
    if (word == "led") return "led";
    if (word == "diode" && connectorAnchor) return "esd";
    if (word == "inductor") return "power";
    if (word == "resistor") return onSupply ? "pull" : "series";
    return "near";
}

// Gives one unattached candidate its anchor, pin and role. A known decoupling pair settles all
// three at once; otherwise anchors are scored by the nets they share with the part. `turns` and
// the counts carry over between calls, so the result depends on the order in which candidates are
// passed.
void score(Work& w, const std::map<std::string, std::pair<std::string, std::string>>& decaps,
           std::map<std::pair<std::string, std::string>, std::size_t>& turns, const std::string& ref) {
    Sat& s = w.sats[ref];
    auto d = decaps.find(ref);
    if (d != decaps.end()) {
        s.owner = d->second.first;
        ++w.counts[s.owner];
        s.role = "decoupling";
        s.pin = d->second.second;
        s.hasPin = true;
        return;
    }
    const Part& part = *w.parts.at(ref);
    std::map<std::string, double> scores;
    std::map<std::string, std::string> notes;
    for (const AIPcbMetrics::Pad& pad : part.pads) {
        if (!w.qualifying(pad.net)) continue;
        std::vector<std::string> found;
        for (const std::string& r : w.nets.at(pad.net).refs)
            if (r != ref && w.anchors.count(r)) found.push_back(r);
        // Each pad shares its weight among the anchors on its net: a signal net with two anchors
        // gives 0.5 to each, one with four gives 0.25. A supply net counts a tenth of that, so a
        // signal connection normally outweighs it.
        const double weight =
            (w.kind(pad.net) == "supply" ? 0.1 : 1.0) / static_cast<double>(std::max<std::size_t>(found.size(), 1));
        for (const std::string& a : found) {
            scores[a] += weight;
            for (const AIPcbMetrics::Pad& ap : w.parts.at(a)->pads)
                if (ap.net == pad.net) {
                    // The first pad of the anchor on this net is noted. A later satellite pad that
                    // reaches the same anchor overwrites it, so the last shared net decides the
                    // pin.
                    notes[a] = ap.name;
                    break;
                }
        }
    }
    const std::string& word = w.role(ref);
    const std::string* myGroup = w.group(ref);
    std::string best;
    double bestValue = -1;
    for (const auto& [a, sc] : scores) {
        if (w.apart.count({ref, a})) continue;
        double value = sc;
        const std::string* g = w.group(a);
        // The bonuses tip near-equal scores. For a diode on one signal net with a connector and a
        // chip, both start at 0.5; the connector gains 0.5 and wins by 1.0 to 0.5, and roleFor
        // then calls the diode "esd". Parts of other kinds lean 0.1 away from connectors instead.
        if (myGroup && g && *myGroup == *g) value += 0.25;
        const bool connector = AIPcbMetrics::isConnector(*w.parts.at(a));
        if (word == "diode") value += connector ? 0.5 : 0.0;
        else if (!connector) value += 0.1;
        // Values within 1e-9 count as equal, so rounding in the sums cannot decide. A tie goes to
        // the anchor with fewer satellites so far, and if those are equal too, to the first in
        // reference order.
        if (value > bestValue + 1e-9) {
            best = a;
            bestValue = value;
        } else if (std::fabs(value - bestValue) <= 1e-9 && w.counts[a] < w.counts[best]) {
            best = a;
            bestValue = value;
        }
    }
    // No permitted anchor shares a qualifying net. The entry stays blank, which leaves the part to
    // chainOnce.
    if (best.empty()) return;
    s.owner = best;
    ++w.counts[best];
    s.pin = notes[best];
    s.hasPin = true;
    // A two-pad capacitor between supply and ground takes the anchor's pads on that supply in
    // turn, so that capacitors spread over the pins. With pads p and q, three such capacitors get
    // p, q, p.
    if (word == "capacitor" && part.pads.size() == 2) {
        const std::string& k0 = w.kind(part.pads[0].net);
        const std::string& k1 = w.kind(part.pads[1].net);
        std::string supply;
        if (!part.pads[0].net.empty() && !part.pads[1].net.empty()) {
            if (k0 == "ground" && k1 == "supply") supply = part.pads[1].net;
            if (k1 == "ground" && k0 == "supply") supply = part.pads[0].net;
        }
        if (!supply.empty()) {
            std::vector<std::string> pins;
            for (const AIPcbMetrics::Pad& ap : w.parts.at(best)->pads)
                if (ap.net == supply) pins.push_back(ap.name);
            if (!pins.empty()) {
                std::size_t& t = turns[{best, supply}];
                s.pin = pins[t % pins.size()];
                ++t;
            }
        }
    }
    s.role = roleFor(w, ref, best);
}

// Puts an owned satellite on its nets so that chainOnce can reach its neighbours. Call it only
// once the owner is set, because chainOnce copies that owner unchecked.
void markOwned(Work& w, const std::string& ref) {
    for (const AIPcbMetrics::Pad& pad : w.parts.at(ref)->pads)
        if (!pad.net.empty()) w.nets.at(pad.net).owned.insert(ref);
}

// One pass that gives unattached candidates the owner of a satellite they share a net with. Each
// attachment is marked at once, so later candidates in the same pass can build on it. Returns
// whether anything was attached; each true pass uses up at least one candidate, so the caller's
// loop ends.
bool chainOnce(Work& w) {
    bool any = false;
    for (const std::string& ref : w.candidates) {
        if (w.attached(ref)) continue;
        const Part& part = *w.parts.at(ref);
        for (const AIPcbMetrics::Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            // Supply nets are accepted here even when they are too big or carried by copper, as
            // this is a last resort before the part ends up loose. Ground never links.
            if (!w.qualifying(pad.net) && w.kind(pad.net) != "supply") continue;
            // The first owned satellite on the net in reference order; `ref` itself has none.
            const std::set<std::string>& owned = w.nets.at(pad.net).owned;
            if (owned.empty()) continue;
            const Sat qs = w.sats.at(*owned.begin());
            Sat& s = w.sats[ref];
            s.owner = qs.owner;
            // The part reaches the anchor through another satellite, so it serves no anchor pad of
            // its own.
            s.pin.clear();
            s.hasPin = false;
            const std::string& word = w.role(ref);
            if (word == "led") s.role = "led";
            else if (word == "capacitor" && qs.role == "crystal") s.role = "load";
            else s.role = "near";
            markOwned(w, ref);
            any = true;
            break;
        }
    }
    return any;
}

// Hands the owner of a lead to its followers. Where C follows B and B follows A, C may need a
// second pass, so the caller repeats until nothing changes. keepTogether allows no cycle of leads,
// and a follower whose lead stays without an owner is left loose.
bool followOnce(Work& w) {
    bool any = false;
    for (auto& [ref, s] : w.sats) {
        if (s.lead.empty() || !s.owner.empty()) continue;
        auto it = w.sats.find(s.lead);
        if (it == w.sats.end() || it->second.owner.empty()) continue;
        s.owner = it->second.owner;
        s.pin.clear();
        s.hasPin = false;
        any = true;
    }
    return any;
}

// ---- Blocks, links, ties and folds ----

void rebuildBlockOf(Model& m) {
    // Removing blocks shifts the indices behind them, so the map is derived afresh from the part
    // lists.
    m.blockOf.clear();
    for (unsigned b = 0; b < m.blocks.size(); ++b)
        for (const std::string& r : m.blocks[b].parts) m.blockOf[r] = b;
}

// The same exclusions as Work::qualifying, with the pad count already at hand.
bool linking(const Work& w, const std::string& net, const NetInfo& info) {
    return !net.empty() && w.kind(net) != "ground" && info.pads <= kBigNet && !AIPcbPlacer::carriedByCopper(w.rules, net);
}

// Groups clusters into blocks by sheet name, in the order the names first appear. A cluster takes
// the group of its anchor or, without an anchor, of its first satellite; build sorts loose parts
// by group, so that one speaks for the rest.
void makeBlocks(const Work& w, Model& m) {
    std::map<std::string, unsigned> byName;
    for (unsigned c = 0; c < m.clusters.size(); ++c) {
        Cluster& cl = m.clusters[c];
        // A fixed anchor without satellites has nothing to place, so its cluster joins no block
        // and keeps an empty sheet name.
        if (!cl.anchor.empty() && m.fixed.count(cl.anchor) && cl.satellites.empty()) continue;
        const std::string* g = cl.anchor.empty() ? (cl.satellites.empty() ? nullptr : w.group(cl.satellites.front()))
                                                 : w.group(cl.anchor);
        std::string sheet;
        if (g) sheet = *g;
        else if (w.noGroups) sheet = cl.anchor.empty() ? "loose" : cl.anchor;
        else sheet = "(no sheet)";
        cl.sheet = sheet;
        auto found = byName.find(sheet);
        if (found == byName.end()) {
            found = byName.emplace(sheet, static_cast<unsigned>(m.blocks.size())).first;
            m.blocks.push_back(Block{});
            m.blocks.back().name = sheet;
        }
        Block& b = m.blocks[found->second];
        b.clusters.push_back(c);
        std::vector<std::string> members;
        if (!cl.anchor.empty()) members.push_back(cl.anchor);
        members.insert(members.end(), cl.satellites.begin(), cl.satellites.end());
        for (const std::string& r : members) {
            const double area = detail::courtyardArea(*w.parts.at(r));
            // The cluster's area includes an anchor that stays, while the block's area below
            // counts only parts to place. A fixed 100 mm2 chip with 10 mm2 of satellites gives 110
            // for the cluster and 10 for the block.
            if (!cl.anchor.empty()) cl.area += area;
            if (m.fixed.count(r)) continue;
            b.parts.push_back(r);
            b.area += area;
            m.blockOf[r] = found->second;
            m.clusterOf[r] = c;
        }
    }
    m.blocks.erase(std::remove_if(m.blocks.begin(), m.blocks.end(), [](const Block& b) { return b.parts.empty(); }),
                   m.blocks.end());
    rebuildBlockOf(m);
}

// Adds heat-source pairs to the keep-apart pairs, in both orders because the loops visit i and j
// either way round. One source with power is enough: 0.5 W and 0 W form a pair, two at 0 W do not.
// Negative watts count as zero.
std::set<std::pair<std::string, std::string>> apartPairs(const Work& w) {
    std::set<std::pair<std::string, std::string>> pairs = w.apart;
    if (!w.intent) return pairs;
    const auto& th = w.intent->thermals;
    for (std::size_t i = 0; i < th.size(); ++i)
        for (std::size_t j = 0; j < th.size(); ++j) {
            if (i == j || th[i].ref == th[j].ref) continue;
            if (std::max(th[i].watts, 0.0) + std::max(th[j].watts, 0.0) > 0) pairs.insert({th[i].ref, th[j].ref});
        }
    return pairs;
}

// Links, ties and folds. Blocks keep their first index while they live, so the living blocks
// stay in model order; each fold re-weighs only the rows its nets touch, summing every link
// in net-name order as a full re-weighing would, and the model is compacted at the end.
struct LinkNet {
    std::vector<unsigned> blocks;                // distinct living blocks on the net, ascending
    std::vector<const std::string*> fixedParts;  // fixed parts on the net
};

// Working state of the folds. Rows stay symmetric and hold living blocks only, and net lists stay
// ascending so that sums run in name order. `foldable` holds the blocks whose choice currently
// folds, keyed by area, so an entry must be erased before its block's area changes.
struct Folds {
    Model& m;
    std::vector<LinkNet> nets;                   // linking nets in name order
    std::vector<std::vector<std::size_t>> netsOf; // block -> its linking nets, ascending
    std::vector<std::map<unsigned, double>> rows; // block -> other block -> link weight > 0
    std::vector<bool> alive;
    std::map<std::string, std::vector<std::string>> apart; // part -> parts kept apart from it
    std::set<std::pair<double, unsigned>> foldable;        // (area, block) of blocks that fold

    // Row `a` summed afresh, net by net in name order, and mirrored into its neighbours' rows.
    void weighRow(unsigned a) {
        std::map<unsigned, double> row;
        for (std::size_t k : netsOf[a]) {
            const std::vector<unsigned>& on = nets[k].blocks;
            if (on.size() < 2) continue;
            // A net spreads a weight of 1 over the other blocks on it: with two blocks the link
            // gains 1, with three each link gains 0.5. A net on a single block was skipped above,
            // which also avoids a division by zero.
            const double share = 1.0 / static_cast<double>(on.size() - 1);
            for (unsigned b : on)
                if (b != a) row[b] += share;
        }
        // Mirroring overwrites entries but removes none, so a block that disappears has to be
        // erased from its neighbours' rows separately, as fold does.
        for (const auto& [b, v] : row) rows[b][a] = v;
        rows[a] = std::move(row);
    }

    void tie(unsigned a) {
        std::map<std::string, double>& ties = m.blocks[a].ties;
        ties.clear();
        for (std::size_t k : netsOf[a])
            for (const std::string* f : nets[k].fixedParts) ties[*f] += 1;
    }

    // Outcome of choose: the heaviest neighbour, its link weight, and the sum of links and ties.
    // `into` means something only when a link was found.
    struct Choice {
        unsigned into = 0;
        double share = 0;
        double total = 0;
        bool folds = false;
    };

    // Decides whether block i folds into its heaviest neighbour, the lowest index on a tie; no
    // second choice is tried. The link needs at least 60% of all links and ties, so fixed parts
    // pull against a fold: links of 4 and 1 with a tie of 1 pass (4 against 3.6), but with ties of
    // 3 they fail (4 against 4.8). The block may have at most a quarter of the neighbour's area.
    Choice choose(unsigned i) const {
        Choice c;
        bool found = false;
        for (const auto& [j, v] : rows[i]) {
            c.total += v;
            if (v > 0 && (!found || v > c.share)) {
                found = true;
                c.into = j;
                c.share = v;
            }
        }
        if (!found) return c;
        for (const auto& [ref, v] : m.blocks[i].ties) c.total += v;
        if (c.share < 0.6 * c.total || m.blocks[i].area > 0.25 * m.blocks[c.into].area) return c;
        for (const std::string& p : m.blocks[i].parts) {
            auto it = apart.find(p);
            if (it == apart.end()) continue;
            for (const std::string& q : it->second) {
                // blockOf is updated by each fold, so this also catches parts that the target took
                // in earlier. Parts that stay have no entry and do not prevent a fold.
                auto b = m.blockOf.find(q);
                if (b != m.blockOf.end() && b->second == c.into) return c;
            }
        }
        c.folds = true;
        return c;
    }

    // Brings block i's entry in `foldable` up to date. The erase looks it up by the current area,
    // so it finds the old entry only if the area has not changed since it was inserted.
    void judge(unsigned i) {
        foldable.erase({m.blocks[i].area, i});
        if (alive[i] && choose(i).folds) foldable.insert({m.blocks[i].area, i});
    }

    // Merges block i into its choice and repairs only what that touches. The index i stays in
    // place, marked dead, so the other indices remain valid until weighAndFold compacts the model.
    void fold(unsigned i, const Choice& c) {
        const unsigned f = c.into;
        Block& from = m.blocks[i];
        Block& to = m.blocks[f];
        m.notes.push_back(from.name + " (" + std::to_string(from.parts.size()) + " part(s)) folded into " + to.name +
                          ": " + detail::rounded(c.share) + " of its " + detail::rounded(c.total) + " tie(s) go there");
        // Both entries are keyed by area and must go before `to.area` grows, or the old key could
        // no longer be found.
        foldable.erase({from.area, i});
        foldable.erase({to.area, f});
        for (unsigned cl : from.clusters) {
            to.clusters.push_back(cl);
            m.clusters[cl].sheet = to.name;
        }
        for (const std::string& r : from.parts) m.blockOf[r] = f;
        to.parts.insert(to.parts.end(), from.parts.begin(), from.parts.end());
        to.area += from.area;
        alive[i] = false;

        // Nets that held both blocks now count one block fewer: every row on them changes.
        std::vector<std::size_t> shrunk;
        for (std::size_t k : netsOf[i]) {
            std::vector<unsigned>& on = nets[k].blocks;
            on.erase(std::find(on.begin(), on.end(), i));
            // If f was already on the net, the net loses a block: on 2, 5 and 7, folding 5 into 2
            // raises the share from 0.5 to 1. If not, f takes the place of i in sorted order, the
            // count stays the same and the other blocks' weights hold.
            auto at = std::lower_bound(on.begin(), on.end(), f);
            if (at != on.end() && *at == f) shrunk.push_back(k);
            else on.insert(at, f);
        }
        std::vector<std::size_t> merged;
        std::set_union(netsOf[f].begin(), netsOf[f].end(), netsOf[i].begin(), netsOf[i].end(), std::back_inserter(merged));
        netsOf[f] = std::move(merged);
        netsOf[i].clear();
        // Neighbours must drop i here, since weighRow would leave the stale entry in their rows.
        for (const auto& [x, v] : rows[i]) rows[x].erase(i);
        rows[i].clear();
        from.ties.clear();

        weighRow(f);
        tie(f);
        std::set<unsigned> changed{f};
        for (std::size_t k : shrunk)
            for (unsigned a : nets[k].blocks)
                if (changed.insert(a).second) weighRow(a);
        // Neighbours of f are judged again even when their weights held, because f's larger area
        // and new parts can change whether they may fold into it.
        for (const auto& [x, v] : rows[f]) changed.insert(x);
        for (unsigned x : changed) judge(x);
    }
};

// Computes links and ties, folds small blocks until none qualifies, then compacts the model and
// writes the link matrix. It relies on blockOf matching the current blocks, as makeBlocks leaves
// it.
void weighAndFold(const Work& w, Model& m, const std::set<std::pair<std::string, std::string>>& apart) {
    const std::size_t n = m.blocks.size();
    Folds folds{m, {}, std::vector<std::vector<std::size_t>>(n), std::vector<std::map<unsigned, double>>(n),
                std::vector<bool>(n, true), {}, {}};
    for (const auto& [net, info] : w.nets) {
        if (!linking(w, net, info)) continue;
        LinkNet ln;
        for (const std::string& r : info.refs) {
            auto it = m.blockOf.find(r);
            if (it != m.blockOf.end()) ln.blocks.push_back(it->second);
            else if (m.fixed.count(r)) ln.fixedParts.push_back(&r);
        }
        std::sort(ln.blocks.begin(), ln.blocks.end());
        ln.blocks.erase(std::unique(ln.blocks.begin(), ln.blocks.end()), ln.blocks.end());
        if (ln.blocks.empty()) continue;
        // Nets are numbered in name order as they are stored, which makes each block's net list
        // ascending without a sort.
        for (unsigned b : ln.blocks) folds.netsOf[b].push_back(folds.nets.size());
        folds.nets.push_back(std::move(ln));
    }
    for (unsigned b = 0; b < n; ++b) {
        folds.weighRow(b);
        folds.tie(b);
    }
    for (const auto& [p, q] : apart) folds.apart[p].push_back(q);
    // Judging needs the rows and ties of each block and the apart lists, so it starts only when
    // these are complete.
    for (unsigned b = 0; b < n; ++b) folds.judge(b);
    // The smallest block folds first, the lower index on equal area. Each fold retires one block,
    // so the loop ends after at most n - 1 folds.
    while (!folds.foldable.empty()) {
        const unsigned i = folds.foldable.begin()->second;
        folds.fold(i, folds.choose(i));
    }

    std::vector<Block> kept;
    std::vector<unsigned> index(n, 0);
    for (unsigned b = 0; b < n; ++b)
        if (folds.alive[b]) {
            index[b] = static_cast<unsigned>(kept.size());
            kept.push_back(std::move(m.blocks[b]));
        }
    m.blocks = std::move(kept);
    m.links.assign(m.blocks.size(), std::vector<double>(m.blocks.size(), 0.0));
    for (unsigned b = 0; b < n; ++b)
        if (folds.alive[b])
            for (const auto& [x, v] : folds.rows[b]) m.links[index[b]][index[x]] = v;
    rebuildBlockOf(m);
}

} // namespace

bool isSatellite(const Part& part) {
    if (part.graphic) return false;
    if (part.pads.empty() || part.pads.size() > 4) return false;
    if (AIPcbMetrics::isConnector(part)) return false;
    const std::string word = AIPcbExplain::role(part);
    // A connector can be recognised by isConnector or by its role word; either one rules it out as
    // a satellite.
    return word != "mechanical" && word != "switch" && word != "connector";
}

// Runs the stages in a fixed order, and the first to attach a part keeps it: keep-together groups,
// then decoupling pairs and net scores, then chains through owned satellites, then followers of a
// lead. What is left goes into anchorless clusters by group. Only then are blocks formed and
// folded.
Model build(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
            const std::vector<AIPcbPlacer::Group>& groups, const std::set<std::string>& fixed,
            const AIPcbIntent::Intent* intent) {
    Model m;
    m.fixed = fixed;
    // Positional initialisation: the braces follow the order of Work's fields, so a field added or
    // moved there must be matched here.
    Work w{board, rules, intent, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, true};
    indexBoard(w, groups);

    for (const auto& [ref, part] : w.parts) {
        if (fixed.count(ref)) continue;
        if (isSatellite(*part)) {
            w.candidates.push_back(ref);
            w.candidateSet.insert(ref);
        } else {
            w.anchors.insert(ref);
        }
    }
    // Large fixed parts still act as anchors, so satellites can gather round them. A small fixed
    // part is neither anchor nor candidate and can appear only as a tie.
    for (const std::string& ref : fixed) {
        auto it = w.parts.find(ref);
        if (it != w.parts.end() && !isSatellite(*it->second)) w.anchors.insert(ref);
    }
    std::map<std::string, unsigned> clusterOfAnchor;
    for (const std::string& a : w.anchors) {
        clusterOfAnchor[a] = static_cast<unsigned>(m.clusters.size());
        m.clusters.push_back(Cluster{});
        m.clusters.back().anchor = a;
    }

    std::map<std::string, std::pair<std::string, std::string>> decaps;
    // An empty intent is passed, so the caller's intent does not reach this pairing. Pairs whose
    // capacitor stays or whose served part is no anchor are dropped, and the first pair listed for
    // a capacitor wins.
    for (const AIPcbPlacer::Decoupling& d : AIPcbPlacer::decouplingPairs(board, rules, AIPcbIntent::Intent{})) {
        if (fixed.count(d.capacitor) || !w.anchors.count(d.served)) continue;
        decaps.emplace(d.capacitor, std::make_pair(d.served, d.servedPad));
    }

    if (intent) {
        keepTogether(w);
        for (const AIPcbIntent::KeepApart& k : intent->apart) {
            w.apart.insert({k.a, k.b});
            w.apart.insert({k.b, k.a});
        }
    }
    for (const auto& [ref, s] : w.sats)
        if (!s.lead.empty()) ++w.counts[s.lead];

    std::map<std::pair<std::string, std::string>, std::size_t> turns;
    for (const std::string& ref : w.candidates)
        if (!w.attached(ref)) score(w, decaps, turns, ref);
    // Marking waits until scoring is done and covers only satellites with an owner, since a
    // chained part copies that owner.
    for (const auto& [ref, s] : w.sats)
        if (!s.owner.empty()) markOwned(w, ref);
    while (chainOnce(w)) {
    }
    while (followOnce(w)) {
    }

    // Group name to its anchorless cluster, with the empty name for parts in no group. These
    // clusters come after the anchored ones.
    std::map<std::string, unsigned> loose;
    for (const std::string& ref : w.candidates) {
        Sat& s = w.sats[ref];
        unsigned c = 0;
        if (!s.owner.empty()) {
            c = clusterOfAnchor.at(s.owner);
        } else {
            const std::string* g = w.group(ref);
            const std::string name = g ? *g : std::string();
            auto it = loose.find(name);
            if (it == loose.end()) {
                it = loose.emplace(name, static_cast<unsigned>(m.clusters.size())).first;
                m.clusters.push_back(Cluster{});
            }
            c = it->second;
            s.role = "near";
        }
        Cluster& cl = m.clusters[c];
        cl.satellites.push_back(ref);
        cl.roles[ref] = s.role.empty() ? "near" : s.role;
        cl.pins[ref] = s.pin;
        if (!s.lead.empty()) cl.leads[ref] = s.lead;
    }

    makeBlocks(w, m);
    weighAndFold(w, m, apartPairs(w));
    if (w.noGroups) m.notes.push_back("no schematic sheets: each anchor's cluster is its own block");
    return m;
}

} // namespace AIPlace
