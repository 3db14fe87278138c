// Consistency checks of a layout intent: within itself, and against a board and its
// mechanical definition.

#include "rules/pcb_intent.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "board/pcb_metrics.h"
#include "board/text.h"

namespace AIPcbIntent {


using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using AIText::fixed;

namespace {

// Exact, case-sensitive match by linear scan, so "u1" does not match "U1".
bool holds(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Layer 0 needs one copper layer, 31 two, an inner layer L needs L + 2.
bool layerExists(int layer, int copperLayers) {
    if (layer == AIPcbMetrics::kTopLayer) return copperLayers >= 1;
    if (layer == AIPcbMetrics::kBottomLayer) return copperLayers >= 2;
    // The outermost two copper layers are taken by top and bottom, which leaves copperLayers - 2
    // inner ones: a 4-layer board has inner layers 1 and 2, but not 3. The 1 to 30 limits turn
    // away negative numbers and numbers above the bottom layer.
    return layer >= 1 && layer <= 30 && layer <= copperLayers - 2;
}

// The caller passes the winner's provenance, because the sentence explains why the winner outranks
// the loser. Swapping the arguments would advise dropping the stronger rule.
std::string drop(const std::string& loser, const std::string& winner, const Provenance& why) {
    return "drop " + AIText::quoted(loser) + ": " + AIText::quoted(winner) + " outranks it because " + why.describe();
}

} // namespace

// Looks at the intent alone, with no board needed. An id in passOver silences the findings filed
// under that id, and those are the keep-apart rule, the later layer hint and the thermal figure.
std::vector<Finding> check(const Intent& intent, const std::vector<std::string>& passOver) {
    std::vector<Finding> out;
    for (const KeepApart& p : intent.apart) {
        if (holds(passOver, p.id)) continue;
        // There is no early exit, so one keep-apart rule yields a separate finding for each group
        // it contradicts.
        for (const KeepTogether& r : intent.together) {
            // A conflict needs both parts in the same group and a strictly smaller limit: "within
            // 5" against "at least 5" can still be met at exactly 5 mm, while "within 3" against
            // "at least 5" cannot. A distance that is not a number compares false and gives no
            // finding.
            if (!holds(r.members, p.a) || !holds(r.members, p.b) || !(r.withinMm < p.minMm)) continue;
            // The higher authority wins and the suggested fix drops the other rule. A tie gets no
            // automatic advice, since nothing here could justify choosing.
            const int ap = p.provenance.authority(), ar = r.provenance.authority();
            std::string fix;
            if (ap > ar)
                fix = drop(r.id, p.id, p.provenance);
            else if (ar > ap)
                fix = drop(p.id, r.id, r.provenance);
            else
                fix = "neither outranks the other (" + r.provenance.describe() + " against " + p.provenance.describe() +
                      ") — a person has to choose";
            out.push_back({Severity::Blocker, p.id,
                           AIText::quoted(p.id) + " wants " + p.a + " and " + p.b + " at least " + fixed(p.minMm, 2) +
                               " mm apart while " + AIText::quoted(r.id) + " wants them within " +
                               fixed(r.withinMm, 2) + " mm — a placer given both will search forever",
                           fix, "intent: together vs apart"});
        }
    }
    std::map<std::string, std::pair<int, std::string>> layerOf; // net -> (layer, id)
    for (const LayerHint& h : intent.layerHints) {
        auto it = layerOf.find(h.net);
        // A hint that agrees replaces the stored id but not the layer, so a later conflict quotes
        // the latest agreeing hint. With A and B on layer 0 and then C on 31, C is reported
        // against B, and layer 0 stays the reference for what follows.
        if (it == layerOf.end() || it->second.first == h.layer) {
            layerOf[h.net] = {h.layer, h.id};
            continue;
        }
        // Tested only after the map has been updated, so a passed-over hint that comes first for
        // its net still sets the layer that later hints are compared with.
        if (holds(passOver, h.id)) continue;
        out.push_back({Severity::Blocker, h.id,
                       h.net + " is asked onto two different layers, by " + AIText::quoted(it->second.second) +
                           " and " + AIText::quoted(h.id),
                       "drop one", "intent: two layers for one net"});
    }
    for (const Thermal& t : intent.thermals) {
        // Exactly 25 W passes without a finding, and the negated comparison also skips a figure
        // that is not a number.
        if (holds(passOver, t.id) || !(t.watts > 25)) continue;
        out.push_back({Severity::Warning, t.id,
                       t.ref + " is stated at " + fixed(t.watts, 1) +
                           " W, which needs more than copper pour — check the figure, and plan for a heatsink or a "
                           "thermal pad",
                       "", "intent: large power"});
    }
    return out;
}

// Compares names, layers and distances with the real board. It takes no pass-over list, and it
// does not repeat the contradictions that check() looks for.
std::vector<Finding> checkAgainst(const Intent& intent, const AIPcbMetrics::Board& board,
                                  const AIBoardDefinition::Definition& def) {
    std::vector<Finding> out;

    std::set<std::string> refs;
    for (const AIPcbMetrics::Part& p : board.parts) refs.insert(p.ref);
    // Reports once per mention, not once per part: a missing part named by two constraints gives
    // two findings, each filed under its own constraint id. An empty reference is skipped, because
    // it names nothing to look up.
    auto part = [&](const std::string& id, const std::string& ref) {
        if (ref.empty() || refs.count(ref)) return;
        out.push_back({Severity::Blocker, id, AIText::quoted(id) + " names " + ref + ", which is not on this board",
                       "check the reference, or drop the constraint", "intent: unknown part"});
    };
    for (const KeepTogether& t : intent.together)
        for (const std::string& m : t.members) part(t.id, m);
    for (const KeepApart& p : intent.apart) {
        part(p.id, p.a);
        part(p.id, p.b);
    }
    for (const Thermal& t : intent.thermals) part(t.id, t.ref);
    for (const EdgeAt& e : intent.edges) part(e.id, e.ref);

    // A net counts as present if a link or a zone carries it, so a net that exists only as a
    // copper pour is still recognised. Unlike a missing part, an unknown net is a warning and not
    // a blocker.
    std::set<std::string> nets;
    for (const AIPcbMetrics::Link& l : board.links) nets.insert(l.net);
    for (const AIPcbMetrics::Zone& z : board.zones) nets.insert(z.net);
    auto net = [&](const std::string& id, const std::string& name) {
        if (name.empty() || nets.count(name)) return;
        out.push_back({Severity::Warning, id,
                       AIText::quoted(id) + " names net " + name + ", which this board does not have",
                       "check the net name", "intent: unknown net"});
    };
    for (const LayerHint& h : intent.layerHints) net(h.id, h.net);
    for (const ReturnPath& r : intent.returnPaths) net(r.id, r.net);
    for (const Guard& g : intent.guards) net(g.id, g.net);

    // A board that does not state its copper layers cannot say which layers it lacks.
    const int n = board.copperLayers;
    if (n > 0) {
        const std::string count = std::to_string(n);
        // On a two-layer board a hint for layer 2 is blocked, since 2 is above the zero inner
        // layers left, while a hint for the bottom layer passes.
        for (const LayerHint& h : intent.layerHints)
            if (!layerExists(h.layer, n))
                out.push_back({Severity::Blocker, h.id,
                               AIText::quoted(h.id) + " asks for layer " + std::to_string(h.layer) +
                                   ", but this board has " + count + " copper layer(s)",
                               "add layers to the stack, or pick one it has", "intent: no such layer"});
        for (const ReturnPath& r : intent.returnPaths)
            if (!layerExists(r.layer, n))
                out.push_back({Severity::Blocker, r.id,
                               AIText::quoted(r.id) + " wants a reference plane on layer " + std::to_string(r.layer) +
                                   ", which this " + count + "-layer board does not have",
                               "add layers to the stack", "intent: no such plane"});
    }

    // Fewer than three points enclose no area, so no size can be derived. Two points in a
    // rectangle cannot lie farther apart than its diagonal, which makes a larger separation
    // impossible: 30 x 40 mm gives 50 mm, so 60 is blocked and 50 is not.
    if (def.hasOutline && def.outline.size() >= 3) {
        const double diagonal = std::hypot(def.width(), def.height());
        for (const KeepApart& p : intent.apart)
            if (p.minMm > diagonal)
                out.push_back({Severity::Blocker, p.id,
                               AIText::quoted(p.id) + " wants " + fixed(p.minMm, 2) +
                                   " mm of separation on a board whose longest diagonal is " + fixed(diagonal, 2) +
                                   " mm",
                               "reduce the distance, or use a bigger board", "intent: wider than the board"});
    }

    // The pinned position is not compared with the wanted edge. The match on the reference alone
    // raises the warning, even for edge "any".
    for (const EdgeAt& e : intent.edges)
        for (const AIBoardDefinition::FixedPart& f : def.fixedParts)
            if (f.ref == e.ref)
                out.push_back({Severity::Warning, e.id,
                               e.ref + " is already pinned by the board definition (" + f.why + "), so " +
                                   AIText::quoted(e.id) + " cannot move it — drop it, or unpin the part",
                               "remove " + AIText::quoted(e.id), "intent: part already pinned"});
    return out;
}

} // namespace AIPcbIntent
