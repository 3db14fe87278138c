/*
 * Recognizes voltage regulator blocks in a design and reports wiring that contradicts them.
 * recognizeBlocks resolves components to contracts, keeps those whose archetype marks a regulator,
 * and records net names under port keys such as in, out, sw and fb. A port that cannot be settled
 * is left unset, so blockFindings asks has before it reads one. checkBlocks runs the two in that
 * order and writes both results into the design.
 */
#include "design/findings.h"

#include "board/net_utils.h"
#include "board/part_values.h"
#include "board/text.h"
#include "design/contract_query.h"
#include "design/power_analysis.h"

#include <algorithm>
#include <map>
#include <set>

namespace AIGraph {

namespace detail {

// Distinct non-empty nets of the component's pins that carry a contract role, in name order.
std::vector<std::string> netsForRole(const Component& component, const Contract& contract, const std::string& role) {
    // The pin number is the only link between the two sides: the contract maps it to a role, the
    // component maps it to a net.
    std::set<std::string> numbers, nets;
    for (const ContractPin& cp : contract.pins)
        if (cp.role == role) numbers.insert(cp.number);
    for (const Pin& p : component.pins)
        if (!p.net.empty() && numbers.count(p.number)) nets.insert(p.net);
    return {nets.begin(), nets.end()};
}

// Takes two-pin parts whose reference starts with R, in either pin order. The pointers refer into
// design.components, so they hold only while that vector is unchanged.
std::vector<const Component*> resistorsBetween(const Design& design, const std::string& a, const std::string& b) {
    std::vector<const Component*> out;
    for (const Component& c : design.components) {
        if (c.ref.empty() || (c.ref[0] != 'R' && c.ref[0] != 'r') || c.pins.size() != 2) continue;
        if ((c.pins[0].net == a && c.pins[1].net == b) || (c.pins[0].net == b && c.pins[1].net == a)) out.push_back(&c);
    }
    return out;
}

// Three decimals, trailing zeros and a bare point dropped.
std::string trimZeros(double x) { return AIText::trimmed(x, 3); }

} // namespace detail

namespace {

struct Anchor {
    const char* prefix;
    const char* archetype;
};
// Each prefix is compared with the start of the contract's archetype and the first hit wins, so a
// longer name such as ic.regulator.ldo.fixed still becomes power.ldo.
constexpr Anchor kAnchors[] = {{"ic.regulator.switching", "power.buck"},
                               {"ic.regulator.buck", "power.buck"},
                               {"ic.regulator.ldo", "power.ldo"}};

} // namespace

// Keeps one contract generation in a local for the whole call, so the set being read is the same
// from the first component to the last.
std::vector<BlockMatch> recognizeBlocks(const Design& design, const ContractStore& store) {
    const ContractStore::Generation pinned = store.snapshot();
    return recognizeBlocks(design, *pinned);
}

// Gives at most one block per component, anchored on that component. Contracts that are not loaded
// give an empty result rather than an error.
std::vector<BlockMatch> recognizeBlocks(const Design& design, const ContractSet& contracts) {
    using detail::netsForRole;
    std::vector<BlockMatch> blocks;
    if (!contracts.loaded()) return blocks;
    for (const Component& comp : design.components) {
        const ContractMatch m = contracts.resolve(contractQuery(comp));
        if (!m.contract) continue;
        const Contract& k = *m.contract;
        const char* archetype = nullptr;
        for (const Anchor& a : kAnchors)
            if (k.archetype.rfind(a.prefix, 0) == 0) {
                archetype = a.archetype;
                break;
            }
        if (!archetype) continue;
        BlockMatch b;
        b.archetype = archetype;
        b.anchor = comp.ref;
        // Zero is what makes blockFindings report this block's wiring faults as errors; another
        // value would lower them to warnings.
        b.heuristic = 0;
        b.parts.push_back(comp.ref);

        // Counts the power_in pins on each net, so that the net feeding most of them can be taken
        // as the input.
        std::map<std::string, int> inputs;
        for (const ContractPin& cp : k.pins) {
            if (cp.role != "power_in") continue;
            for (const Pin& p : comp.pins)
                if (p.number == cp.number) {
                    if (!p.net.empty()) ++inputs[p.net];
                    break;
                }
        }
        // Counts start at 1, so the first net always beats this 0. With A:1, B:1, C:2 the loop
        // picks A, marks a tie at B, then C takes over and clears the tie.
        int best = 0;
        std::string in;
        bool tie = false;
        for (const auto& [net, n] : inputs) {
            if (n > best) {
                best = n;
                in = net;
                tie = false;
            } else if (n == best) {
                tie = true;
            }
        }
        // A tie leaves the input unset, since picking either net would be a guess that the rail
        // order test would then rely on.
        if (!in.empty() && !tie) b.ports["in"] = in;
        // Several ground or feedback nets are possible here; the first in name order is taken.
        if (auto g = netsForRole(comp, k, "ground"); !g.empty()) b.ports["gnd"] = g[0];
        if (auto f = netsForRole(comp, k, "feedback"); !f.empty()) b.ports["fb"] = f[0];

        if (b.archetype == "power.buck") {
            const std::vector<std::string> sw = netsForRole(comp, k, "switch_node");
            if (sw.size() == 1) {
                b.ports["sw"] = sw[0];
                std::vector<const Component*> inductors;
                for (const Component& l : design.components) {
                    if (l.ref.empty() || (l.ref[0] != 'L' && l.ref[0] != 'l') || l.pins.size() != 2) continue;
                    // An inductor with both ends on one net leads nowhere. Dropping it here also
                    // guarantees that a kept inductor has one end off the switch net.
                    if (l.pins[0].net == l.pins[1].net) continue;
                    if (l.pins[0].net == sw[0] || l.pins[1].net == sw[0]) inductors.push_back(&l);
                }
                // The output is read from the far end of the inductor, which is unambiguous only
                // when there is a single one.
                if (inductors.size() == 1) {
                    const Component& l = *inductors[0];
                    // With pins on SW and +5V this yields +5V, whichever pin comes first.
                    const std::string& out = l.pins[0].net != sw[0] ? l.pins[0].net : l.pins[1].net;
                    if (!out.empty()) {
                        b.ports["out"] = out;
                        b.parts.push_back(l.ref);
                    }
                }
            }
        } else if (auto out = netsForRole(comp, k, "power_out"); out.size() == 1) {
            b.ports["out"] = out[0];
        }
        blocks.push_back(std::move(b));
    }
    // Orders by archetype, then by reference, so the result does not depend on component order
    // unless two blocks share both; those keep their design order.
    std::stable_sort(blocks.begin(), blocks.end(), [](const BlockMatch& a, const BlockMatch& b) {
        return a.archetype != b.archetype ? a.archetype < b.archetype : a.anchor < b.anchor;
    });
    return blocks;
}

// Works from the ports alone except for the divider test, which also searches the design for
// resistors.
std::vector<Finding> blockFindings(const Design& design, const std::vector<BlockMatch>& blocks) {
    using detail::trimZeros;
    std::vector<Finding> out;
    for (const BlockMatch& b : blocks) {
        const char* severity = b.heuristic == 0 ? "error" : "warning";
        auto write = [&](const char* code, const char* sev, const std::string& message, const std::string& why) {
            out.push_back({code, sev, b.anchor, message, why, "block"});
        };
        if (b.has("in") && b.has("out")) {
            const auto vin = AINetUtils::railVoltage(b.port("in"));
            const auto vout = AINetUtils::railVoltage(b.port("out"));
            // Written as a negated greater-than so that equal rails are reported too: 5 V in and 5
            // V out fails. Nets whose names give no voltage are not compared.
            if (vin && vout && !(*vin > *vout)) {
                const std::string kind = b.archetype == "power.buck" ? "step-down converter" : "regulator";
                write("BLOCK_RAIL_ORDER", severity,
                      b.anchor + " is fed from " + b.port("in") + " (" + trimZeros(*vin) + " V) and drives " +
                          b.port("out") + " (" + trimZeros(*vout) + " V)",
                      "a " + kind +
                          " produces a lower voltage than it is given; these two rails name voltages that go the wrong "
                          "way, so either the wiring or one of the rail names is wrong");
            }
        }
        if (b.archetype == "power.buck" && b.has("sw") && !b.has("out"))
            write("BLOCK_NO_INDUCTOR", severity, b.anchor + "'s switch node " + b.port("sw") + " does not reach an inductor",
                  "a step-down converter stores its energy in an inductor between the switch node and the output; "
                  "without one the switch node is the output and the part cannot regulate");
        if (b.has("fb") && b.has("out") && b.port("fb") == b.port("out"))
            write("BLOCK_FEEDBACK_TIED", severity, b.anchor + "'s feedback pin sits directly on " + b.port("out"),
                  "with no divider the part regulates the output to its internal reference — under a volt — rather "
                  "than to the rail this net is named after");
        if (b.has("fb") && b.has("out") && b.has("gnd") && b.port("fb") != b.port("out") && b.port("fb") != b.port("gnd")) {
            const auto top = detail::resistorsBetween(design, b.port("out"), b.port("fb"));
            const auto bottom = detail::resistorsBetween(design, b.port("fb"), b.port("gnd"));
            // The ratio is computed from one resistor on each side, so parallel or absent parts
            // end the test. The continue leaves the whole block, so a test added below this point
            // would be skipped as well.
            if (top.size() != 1 || bottom.size() != 1) continue;
            const auto rTop = AIPartValues::parseValue(top[0]->value);
            const auto rBot = AIPartValues::parseValue(bottom[0]->value);
            const auto vout = AINetUtils::railVoltage(b.port("out"));
            if (!rTop || !rBot || !vout || !(*vout > 0) || !(*rTop + *rBot > 0)) continue;
            // The voltage the divider puts on the feedback net when the output is at its named
            // value. For a 5 V rail with 30k over 10k it is 10k * 5 / 40k = 1.25 V, within range;
            // 100k over 10k gives about 0.45 V and is reported.
            const double vref = *rBot * *vout / (*rTop + *rBot);
            const double ratio = (*rTop + *rBot) / *rBot;
            if (vref < 0.5 || vref > 1.3)
                write("BLOCK_FEEDBACK_RATIO", "warning",
                      top[0]->ref + "/" + bottom[0]->ref + " divide " + b.port("out") + " by " + trimZeros(ratio) +
                          ", which for a " + trimZeros(*vout) + " V rail implies a " + trimZeros(vref) + " V reference",
                      "a switching regulator's feedback reference is between " + trimZeros(0.5) + " V and " +
                          trimZeros(1.3) +
                          " V; a ratio implying anything outside that means the divider or the rail's name is wrong. "
                          "This does not know THIS part's reference — no contract states one — so it only checks that "
                          "the ratio is possible");
        }
    }
    return out;
}

void checkBlocks(Design& design, const ContractStore& store) {
    const ContractStore::Generation pinned = store.snapshot();
    checkBlocks(design, *pinned);
}

// Blocks are replaced but findings are appended, so a second run on the same design adds its
// findings again.
void checkBlocks(Design& design, const ContractSet& contracts) {
    design.blocks = recognizeBlocks(design, contracts);
    for (Finding& f : blockFindings(design, design.blocks)) design.findings.push_back(std::move(f));
}

} // namespace AIGraph
