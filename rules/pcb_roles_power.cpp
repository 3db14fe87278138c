// Circuit reading passes of the power stages: switching regulators, read from their
// inductors, and linear regulators with their capacitors.

#include <algorithm>
#include <cstddef>

#include "board/text.h"
#include "rules/pcb_roles_detail.h"

namespace AIPcbRoles::detail {

namespace {

// Matched at the start of a word in the IC's footprint or value, so a family prefix covers its
// longer part numbers.
const Words kBoostWords{"BOOST", "TPS61", "TLV61", "MT3608", "SX1308", "XL6009", "LM2577",
                        "MP3426", "AP3012", "MAX1771", "SX1509", "FP6291", "LT1930", "MIC2876"};
// Control and sense pin names. buckRails passes over nets that carry one as a whole word, since a
// decoupled enable or soft-start net could otherwise be taken for the input rail.
const Words kPinWords{"EN", "FB", "SS", "PG", "PGOOD", "BST", "BOOT", "COMP",
                      "MODE", "VOS", "SYNC", "RT", "TR", "ILIM", "VSET", "NC"};
// Matched anywhere in the text, so "1117" covers every maker's prefix. The name alone is not
// enough: linearRegulators also wants two supply nets.
const Words kLdoWords{"LDO", "1117", "AP2112", "AP2114", "MCP1700", "MCP1702", "XC6206",
                      "XC6220", "TLV7", "LP298", "LM78", "78L", "7805", "7833",
                      "LD1117", "RT9013", "ME6211", "HT7333", "SPX3819", "NCP11"};

// The IC on the net with the most pads, the first on a tie; -1 when none.
int largestIc(const Frame& f, const std::string& net) {
    int best = -1;
    // best < 0 is tested first so that part(best) is never called with -1, and the strict
    // comparison keeps the earlier part on a tie.
    for (int i : f.index.partsOn(net))
        if (isIc(f.part(i)) && (best < 0 || f.part(i).pads.size() > f.part(best).pads.size())) best = i;
    return best;
}

// An empty name matches an unconnected pad, so a caller that means a real net must rule out empty
// first.
bool hasPadOn(const AIPcbMetrics::Part& p, const std::string& net) {
    for (const auto& pad : p.pads)
        if (pad.net == net) return true;
    return false;
}

// A diode on the switch node whose far side is not ground (open or a rail).
bool liftedDiode(const Frame& f, const AIPcbMetrics::Part& p, const std::string& sw) {
    if (!isDiode(p)) return false;
    // The direction tells the topologies apart: a step-down's catch diode returns to ground, while
    // a boost's leads on to the output.
    const std::string& other = otherNet(p, sw);
    return other.empty() || !f.isGround(other);
}

std::string ref(const Frame& f, int i) { return f.part(i).ref; }

// One switching stage as it is read: its IC and inductor, its nets and the block it becomes.
struct Switcher {
    Frame& f;
    // -1 means not found yet. ic() may be called only once findSwitchIc has returned true.
    int li = -1, ci = -1;
    std::string sw, far;                   // the switch node and the inductor's other end
    std::string u, l;                      // the IC's and the inductor's refs
    std::vector<int> onSw;                 // the parts on the switch node
    bool buckBoost = false, boost = false;
    // Empty means the circuit did not show it. Later steps test for that and leave out the rules
    // that would need the name.
    std::string in, out, diode, inCap, outCap, fb;
    // Filled step by step and moved into the reading at the very end; the rules take their ids
    // from it before then.
    Block b;

    Switcher(Frame& frame, int inductor) : f(frame), li(inductor) {}

    const AIPcbMetrics::Part& ind() const { return f.part(li); }
    const AIPcbMetrics::Part& ic() const { return f.part(ci); }
};

// The IC the inductor's switch end joins (the end that is not a supply); false when none.
bool findSwitchIc(Switcher& s) {
    Frame& f = s.f;
    const AIPcbMetrics::Part& ind = s.ind();
    // Both pads exist because switchers passes on only two-pad inductors.
    const std::string& n0 = ind.pads[0].net;
    const std::string& n1 = ind.pads[1].net;
    // An open end, a shorted inductor or an end on ground cannot be read as one of these stages,
    // so the inductor is left alone.
    if (n0.empty() || n1.empty() || n0 == n1 || f.isGround(n0) || f.isGround(n1)) return false;
    // The first pad's net is tried first and wins if it holds an IC; the second is tried only when
    // the first is a supply or has none. With L1 between SW and +3V3 only SW is searched,
    // whichever pad it is on.
    if (!f.isSupply(n0)) {
        s.ci = largestIc(f, n0);
        if (s.ci >= 0) s.sw = n0, s.far = n1;
    }
    if (s.ci < 0 && !f.isSupply(n1)) {
        s.ci = largestIc(f, n1);
        if (s.ci >= 0) s.sw = n1, s.far = n0;
    }
    if (s.ci < 0) return false;
    s.u = s.ic().ref;
    s.l = ind.ref;
    return true;
}

// The block's frame, and whether the stage is a buck-boost (both inductor ends on the IC) or a
// boost (a lifted diode on the switch node, or the IC's name says so).
void readTopology(Switcher& s) {
    Frame& f = s.f;
    Block& b = s.b;
    b.id = "switcher:" + s.u;
    b.kind = "switching_regulator";
    b.domain = "power";
    b.roles["ic"] = s.u;
    b.roles["inductor"] = s.l;
    b.roles["switch_node"] = s.sw;
    f.reading.netRoles[s.sw] = "switch_node";

    s.onSw = f.index.partsOn(s.sw);
    // The supply test keeps a step-down whose IC senses its output rail from being read as a
    // buck-boost: there the far end also reaches an IC pad, but it is a supply.
    s.buckBoost = !f.isSupply(s.far) && hasPadOn(s.ic(), s.far);
    if (s.buckBoost) {
        b.roles["switch_node_2"] = s.far;
        f.reading.netRoles[s.far] = "switch_node";
    } else {
        // Looked at only when the stage is no buck-boost, so the two flags are never both set.
        for (int i : s.onSw)
            if (liftedDiode(f, f.part(i), s.sw)) s.boost = true;
        // A synchronous boost has no diode on its switch node, so only its name can tell.
        if (wordStartsWith(partText(s.ic()), kBoostWords)) s.boost = true;
    }
}

// A boost's input is the inductor's far end; its output the lifted diode's far side, else the IC
// pad with the most ground capacitors.
void boostRails(Switcher& s) {
    Frame& f = s.f;
    s.in = s.far;
    // With several lifted diodes the last in board order decides. One with an open far side leaves
    // the output empty, and the capacitor count below takes over.
    for (int i : s.onSw)
        if (liftedDiode(f, f.part(i), s.sw)) s.out = otherNet(f.part(i), s.sw);
    if (!s.out.empty()) return;
    std::size_t best = 0;
    for (const auto& pad : s.ic().pads) {
        if (pad.net.empty() || pad.net == s.in || pad.net == s.sw || f.isGround(pad.net)) continue;
        // Only the number matters, so no anchor is given. Starting from 0 with a strict
        // comparison, a pad without ground capacitors is never chosen and the first of equal pads
        // stays.
        const std::size_t score = f.groundCapsOn(pad.net, -1).size();
        if (score > best) best = score, s.out = pad.net;
    }
}

// A step-down's input is the IC's supply pad, else its best-decoupled pad; its output the
// inductor's far end.
void buckRails(Switcher& s) {
    Frame& f = s.f;
    const AIPcbMetrics::Part& ic = s.ic();
    // The rail at the inductor's far end is the output, so a supply pad on it, often the sense
    // pin, is passed over here.
    for (const auto& pad : ic.pads)
        if (!pad.net.empty() && f.isSupply(pad.net) && pad.net != s.far) {
            s.in = pad.net;
            break;
        }
    if (s.in.empty()) {
        std::size_t best = 0;
        for (const auto& pad : ic.pads) {
            const std::string& n = pad.net;
            if (n.empty() || n == s.sw || n == s.far || f.isGround(n) || hasWord(leaf(n), kPinWords)) continue;
            const std::size_t caps = f.groundCapsOn(n, -1).size();
            // The part count alone would give a positive score, so a net without a ground
            // capacitor has to be dropped explicitly.
            if (caps == 0) continue;
            // Capacitors weigh four times as much as connected parts: a net with two ground
            // capacitors and three parts scores 11 and beats one with a single capacitor and six
            // parts, at 10.
            const std::size_t score = 4 * caps + f.index.partsOn(n).size();
            if (score > best) best = score, s.in = n;
        }
    }
    // Last resort: the IC's only supply pad shares the inductor's rail. That rail is taken as the
    // input so the remaining steps can run, and the designer is asked which reading is right.
    if (s.in.empty() && f.isSupply(s.far)) {
        for (const auto& pad : ic.pads)
            if (pad.net == s.far) {
                s.in = s.far;
                f.askOnce("topology:" + s.u,
                          s.u + "'s pin " + pad.name + " and " + s.l + "'s far end are both on " + s.far + ": is " +
                              s.u + " a boost from " + s.far + ", or is its pin map or netlist wrong?",
                          "a step-down converter with its input and its inductor on one rail does nothing; "
                          "which loop is the hot one depends on the answer");
                break;
            }
    }
    // In a buck-boost the far end is the second switch node, not an output. The output stays
    // empty, so no output capacitor or feedback divider is looked for.
    if (!s.buckBoost) s.out = s.far;
}

// Must follow the rail steps, whose results it records, and come before readSwitchParts, because
// it assigns the part and net lists that later steps append to.
void describe(Switcher& s) {
    Block& b = s.b;
    b.roles["topology"] = s.buckBoost ? "buck-boost" : (s.boost ? "boost" : "buck");
    if (!s.in.empty()) b.roles["input_rail"] = s.in;
    if (!s.out.empty()) b.roles["output_rail"] = s.out;
    b.parts = {s.u, s.l};
    b.nets = {s.sw};
    b.summary = s.l + " joins " + s.u + "'s switch pin (" + s.sw + ") to " + s.far;
}

// The diode on the switch node, bootstrap capacitors from it to the IC, and the input and
// output capacitors.
void readSwitchParts(Switcher& s) {
    Frame& f = s.f;
    Block& b = s.b;
    // Any diode on the node counts here, grounded or lifted, since it carries switch current in
    // either topology. The first in board order is taken.
    for (int i : s.onSw)
        if (isDiode(f.part(i))) {
            s.diode = ref(f, i);
            b.parts.push_back(s.diode);
            b.roles["diode"] = s.diode;
            break;
        }
    for (int i : s.onSw) {
        const AIPcbMetrics::Part& c = f.part(i);
        if (!isCap(c)) continue;
        const std::string& other = otherNet(c, s.sw);
        // A capacitor from the switch node to ground, as in a snubber, is not a bootstrap. Each
        // match joins the parts, while the role holds the last one.
        if ((other.empty() || !f.isGround(other)) && hasPadOn(s.ic(), other)) {
            b.parts.push_back(c.ref);
            b.roles["bootstrap"] = c.ref;
        }
    }
    if (!s.in.empty()) {
        // Nearest to the IC, whose supply pin the input loop runs through.
        const std::vector<int> caps = f.groundCapsOn(s.in, s.ci);
        if (!caps.empty()) s.inCap = ref(f, caps.front());
    }
    if (!s.out.empty()) {
        // The anchor is the part the capacitor will be held close to: the IC in a boost, the
        // inductor in a step-down. Both must agree with the pairs in addLoopRules.
        const std::vector<int> caps = f.groundCapsOn(s.out, s.boost ? s.ci : s.li);
        if (!caps.empty()) s.outCap = ref(f, caps.front());
    }
    if (!s.inCap.empty()) b.parts.push_back(s.inCap), b.roles["input_cap"] = s.inCap;
    if (!s.outCap.empty()) b.parts.push_back(s.outCap), b.roles["output_cap"] = s.outCap;
}

// The feedback net: an IC pad whose two or more resistors include one to the output.
void readFeedback(Switcher& s) {
    // With an empty output name, a resistor with an open end would compare equal below and pass
    // for the upper divider leg.
    if (s.out.empty()) return;
    Frame& f = s.f;
    for (const auto& pad : s.ic().pads) {
        const std::string& n = pad.net;
        if (n.empty() || f.isSupply(n) || f.isGround(n) || n == s.sw) continue;
        std::vector<std::string> divider;
        bool reachesOut = false;
        for (int i : f.index.partsOn(n)) {
            const AIPcbMetrics::Part& r = f.part(i);
            if (r.pads.size() != 2 || refLetters(r.ref) != "R") continue;
            divider.push_back(r.ref);
            if (otherNet(r, n) == s.out) reachesOut = true;
        }
        // R1 from +3V3 to FB and R2 from FB to ground qualify: two resistors, one reaching the
        // output. A lone pull-up from an enable pin to the output does not.
        if (divider.size() >= 2 && reachesOut) {
            s.fb = n;
            s.b.roles["feedback"] = s.fb;
            f.reading.netRoles[s.fb] = "feedback";
            // These are the only R references among the block's parts, and addFeedbackRules finds
            // the divider again by that letter.
            s.b.parts.insert(s.b.parts.end(), divider.begin(), divider.end());
            s.b.nets.push_back(s.fb);
            break;
        }
    }
}

// The rules of the hot loops and the switch node.
void addLoopRules(Switcher& s) {
    // The level follows the loop with the fast edges: a boost gets level 2 on its output capacitor
    // and 1 on its input, a step-down the reverse. The rules for the switch node itself apply to
    // every topology.
    Frame& f = s.f;
    Block& b = s.b;
    const std::string &u = s.u, &l = s.l, &sw = s.sw, &far = s.far, &in = s.in, &out = s.out;
    const std::string &inCap = s.inCap, &outCap = s.outCap;
    if (s.boost && !outCap.empty())
        f.add(b, ":output-loop", "pads_close", {outCap, u}, {out}, 2, 2,
              "output capacitor " + outCap + " within 2 mm of " + u + "'s " + out +
                  " pin, pad to pad, its ground return short",
              "in a boost the output capacitor closes the loop the switching edges run in");
    if (s.boost && !inCap.empty())
        f.add(b, ":input-cap", "pads_close", {inCap, l}, {in}, 3, 1,
              "input capacitor " + inCap + " within 3 mm of " + l,
              "a boost's input current is continuous; its capacitor filters the ripple at the inductor");
    // Also asked when no input rail was found; the text then says "rail" in place of a net name.
    if (inCap.empty())
        f.askOnce(b.id + ":no-input-cap",
                  u + " has no capacitor from its input " + (in.empty() ? std::string("rail") : in) +
                      " to ground on the netlist. Is one missing?",
                  "a switching stage without a local input capacitor cannot be laid out right however it is placed");
    // Not a boost includes the buck-boost, whose input capacitor is held to the same level 2
    // limit.
    if (!s.boost && !inCap.empty() && hasPadOn(s.ic(), in))
        f.add(b, ":input-loop", "pads_close", {inCap, u}, {in}, 2, 2,
              "input capacitor " + inCap + " within 2 mm of " + u + "'s " + in +
                  " pin, pad to pad, its ground return short",
              "the input capacitor closes the loop the switching edges run in; every millimetre of it is "
              "inductance that rings at each edge and radiates");
    f.add(b, ":switch-node", "pads_close", {l, u}, {sw}, 3, 2,
          "inductor " + l + " within 3 mm of " + u + "'s switch pin, pad to pad",
          "the switch node swings the full input voltage at every edge: its copper is an antenna, so it must be "
          "as small as the parts allow");
    // For no_via the limit is a count, so 0 allows none. This rule and the length rule below also
    // make the net a critical one in toIntent.
    f.add(b, ":switch-no-via", "no_via", {}, {sw}, 0, 1, sw + " stays on one layer: no vias",
          "a via on the switch node adds inductance and spreads the noisiest copper on the board to another layer");
    if (s.buckBoost)
        f.add(b, ":switch-no-via-2", "no_via", {}, {far}, 0, 1, far + " stays on one layer: no vias",
              "the second switch node, as the first");
    f.add(b, ":switch-short", "max_length", {}, {sw}, 10, 1, sw + " copper no longer than 10 mm in all",
          "the switch node's area, not its width, decides how much it radiates");
    if (!s.diode.empty())
        f.add(b, ":diode", "pads_close", {s.diode, u}, {sw}, 3, 2,
              "diode " + s.diode + " within 3 mm of " + u + "'s switch pin",
              "the diode carries the switch current the moment the switch opens: it is part of the hot loop");
    // In effect step-downs only, since a buck-boost has no output capacitor on record.
    if (!s.boost && !outCap.empty())
        f.add(b, ":output-cap", "pads_close", {outCap, l}, {out}, 3, 1,
              "output capacitor " + outCap + " within 3 mm of " + l,
              "the ripple current returns through it; far away, the output ripple and the ground bounce grow");
}

// The feedback divider apart from the inductor and near the IC; the buck-boost's second switch node.
void addFeedbackRules(Switcher& s) {
    Frame& f = s.f;
    Block& b = s.b;
    const std::string &u = s.u, &l = s.l;
    if (!s.fb.empty()) {
        // One part against one net rather than two parts: the distance is from the inductor to the
        // feedback net.
        f.add(b, ":feedback-apart", "apart", {l}, {s.fb}, 3, 1, "feedback divider at least 3 mm from " + l,
              "the feedback node is high impedance; the inductor's field and the switch node couple straight "
              "into it and the output wanders");
        const std::vector<std::string> parts = b.parts;
        // One rule per divider resistor, with its reference in the id to keep the ids apart, as in
        // "switcher:U1:feedback-near:R2".
        for (const std::string& r : parts)
            if (r != l && r != u && refLetters(r) == "R")
                f.add(b, ":feedback-near:" + r, "pads_close", {r, u}, {s.fb}, 5, 1,
                      "feedback resistor " + r + " within 5 mm of " + u,
                      "a long feedback trace picks up noise; the divider belongs at the pin, and the long run is "
                      "the output rail's");
    }
    // Stands outside the feedback test because a buck-boost never gets a feedback net here, yet
    // its second node needs the same limit as the first.
    if (s.buckBoost)
        f.add(b, ":switch-node-2", "pads_close", {l, u}, {s.far}, 3, 2,
              "inductor " + l + " within 3 mm of " + u + "'s second switch pin",
              "a buck-boost swings both ends of its inductor; each is a switch node");
}

void askCurrent(Switcher& s) {
    Frame& f = s.f;
    const std::string &u = s.u, &in = s.in, &far = s.far;
    const std::string currentReason =
        "it sizes the rail's copper width (IPC-2221B 6.2 \u2014 record the answer with set_layout_rules "
        "set_requirement current_a), how many vias each layer change needs, and whether " +
        s.l + " and " + u + " need a thermal pour; nothing is guessed";
    // Buck-boost and boost questions are keyed by the IC, a step-down's by its output rail, so two
    // converters feeding one rail ask for its current once.
    if (s.buckBoost)
        f.askOnce("current:" + u,
                  "What are " + u + "'s input and output currents at full load (and its peak inductor current)?",
                  currentReason);
    else if (s.boost)
        f.askOnce("current:" + u,
                  "What load current does " + u + "'s output deliver, and how much does " + in +
                      " supply at full load?",
                  currentReason);
    else
        f.askOnce("current:" + far,
                  "What current does " + far + " carry at full load" +
                      (!in.empty() && in != far ? " (and its input, " + in + ")?" : std::string("?")),
                  currentReason);
}

// Each step uses what the earlier ones stored: topology picks the rail step, rails lead to
// capacitors and feedback, and the rules come last because they name them all.
void readSwitcher(Frame& f, int li) {
    Switcher s(f, li);
    // Nothing has been written to the frame yet, so an inductor that is no switching stage leaves
    // no trace.
    if (!findSwitchIc(s)) return;
    readTopology(s);
    if (s.boost)
        boostRails(s);
    else
        buckRails(s);
    describe(s);
    readSwitchParts(s);
    readFeedback(s);
    // Keeps linearRegulators from reading the same IC again when its text also matches a regulator
    // name.
    f.claimed.insert(s.u);
    addLoopRules(s);
    addFeedbackRules(s);
    askCurrent(s);
    // Last, because the move empties the block that the rule steps still read.
    f.reading.blocks.push_back(std::move(s.b));
}

} // namespace

void switchers(Frame& f) {
    for (std::size_t i = 0; i < f.board.parts.size(); ++i) {
        const AIPcbMetrics::Part& p = f.board.parts[i];
        // Ferrite beads often carry an L reference but store no energy for a converter. The
        // two-pad test is what lets findSwitchIc index both pads.
        if (refLetters(p.ref) != "L" || p.pads.size() != 2 || contains(partText(p), {"FERRITE", "BEAD"})) continue;
        readSwitcher(f, static_cast<int>(i));
    }
}

// Reads a leading number and the one unit letter after it: "4.7uF" is 4.7e-6 and passes, "100nF"
// is 1e-7 and fails. Text that does not start with a number is false.
bool atLeastMicrofarad(const std::string& value) {
    std::size_t n = 0;
    while (n < value.size() && ((value[n] >= '0' && value[n] <= '9') || value[n] == '.')) ++n;
    double number = 0;
    if (n == 0 || !AIText::parseDouble(std::string_view(value).substr(0, n), number)) return false;
    // Stays 0 for a bare number or an unknown unit, which then fails the test instead of being
    // guessed.
    double mult = 0;
    if (n < value.size()) {
        const char c = value[n];
        if (c == 'p' || c == 'P') mult = 1e-12;
        else if (c == 'n' || c == 'N') mult = 1e-9;
        else if (c == 'u' || c == 'U') mult = 1e-6;
        else if (c == 'm') mult = 1e-3;
        else if (value.compare(n, 2, "\xC2\xB5") == 0) mult = 1e-6;
    }
    return number * mult >= 1e-6;
}

void linearRegulators(Frame& f) {
    for (std::size_t pi = 0; pi < f.board.parts.size(); ++pi) {
        const AIPcbMetrics::Part& p = f.board.parts[pi];
        // Switching ICs were claimed by the earlier pass. The pad limits leave out two-pad parts
        // and large chips whose text happens to contain a listed name.
        if (f.claimed.count(p.ref) || p.pads.size() < 3 || p.pads.size() > 8) continue;
        if (!contains(partText(p), kLdoWords)) continue;
        std::vector<std::string> nets;
        // Each supply net is listed once, though a regulator often has its output on both a pin
        // and a tab.
        for (const auto& pad : p.pads)
            if (!pad.net.empty() && f.isSupply(pad.net) && std::find(nets.begin(), nets.end(), pad.net) == nets.end())
                nets.push_back(pad.net);
        // A regulator needs an input and an output rail; with fewer than two recognised supplies
        // there is nothing to say about it.
        if (nets.size() < 2) continue;
        // Highest stated voltage first, so the input normally leads. Names without a voltage count
        // as 0 and go last, keeping pad order among themselves.
        std::stable_sort(nets.begin(), nets.end(),
                         [](const std::string& a, const std::string& b) { return railVolts(a) > railVolts(b); });
        // Claimed only when both voltages are known and differ: +5V and +3V3 do. VIN with +3V3
        // does not, as VIN reads as 0, and the question then says "sits between".
        const bool drops = railVolts(nets[0]) > railVolts(nets[1]) && railVolts(nets[1]) > 0;

        Block b;
        b.id = "ldo:" + p.ref;
        b.kind = "linear_regulator";
        b.domain = "power";
        b.parts = {p.ref};
        b.roles["ic"] = p.ref;
        b.nets = nets;
        b.summary = p.ref + " (" + p.value + ") between " + nets[0] + " and " + nets[1];
        for (const std::string& net : nets) {
            std::vector<int> caps = f.groundCapsOn(net, static_cast<int>(pi));
            if (caps.empty()) continue;
            // The list arrives nearest first and the partition keeps that order within each group,
            // so a 10 uF part at 4 mm is chosen over a 100 nF one at 1 mm. Without a large one the
            // nearest capacitor is used.
            std::stable_partition(caps.begin(), caps.end(),
                                  [&](int i) { return atLeastMicrofarad(f.part(i).value); });
            const std::string cap = f.part(caps.front()).ref;
            b.parts.push_back(cap);
            // The net name is part of the id because each rail of the regulator gets its own rule.
            f.add(b, ":cap:" + net, "pads_close", {cap, p.ref}, {net}, 3, 1,
                  cap + " within 3 mm of " + p.ref + "'s " + net + " pin",
                  "an LDO's stability depends on the capacitor at its pins, not at the end of a trace");
        }
        // Keyed by the regulator, not the rail, because the heat to be shed is that of this one
        // part.
        f.askOnce("ldo-power:" + p.ref,
                  "What current does " + p.ref + " supply? " +
                      (drops ? "It drops " + nets[0] + " to " + nets[1] + "."
                             : "It sits between " + nets[0] + " and " + nets[1] + "."),
                  "(Vin - Vout) x I is the heat " + p.ref +
                      " must shed; above a few hundred mW it needs copper under it, and that is decided by the answer");
        f.claimed.insert(p.ref);
        f.reading.blocks.push_back(std::move(b));
    }
}

} // namespace AIPcbRoles::detail
