// The rule sheet: the rules as plain text for the agent and the person.

#include "rules/pcb_rules.h"

#include "board/text.h"

namespace AIPcbRules {

// Appends everything to one string in a fixed order: fab limits, IPC choices, stack-up,
// requirements, net classes, circuits, layers and via rules. Each entry ends in its own line feed,
// so an empty list leaves no trace in the sheet. Nothing is checked or corrected on the way; the
// sheet shows the rules as they stand.
std::string describe(const Rules& r) {
    std::string s;
    const Fab& f = r.fab;
    s += "FAB " + f.name + ": track >= " + AIText::fixedStream(f.trackMm, 3) + ", space >= " + AIText::fixedStream(f.spaceMm, 3) + ", drill >= " +
         AIText::fixedStream(f.drillMm, 2) + ", annular >= " + AIText::fixedStream(f.annularMm, 2) + ", hole gap >= " + AIText::fixedStream(f.holeGapMm, 2) +
         ", edge >= " + AIText::fixedStream(f.edgeMm, 2) + " mm\n";
    s += "IPC: IPC-6012 class " + std::to_string(r.ipcClass) + ", IPC-2221B producibility level ";
    s += r.ipcLevel;
    s += ", IPC-7351B density ";
    s += r.ipcDensity;
    s += "\n";
    const StackUp& st = r.stack;
    if (st.stated) {
        s += "STACK-UP (stated): er " + AIText::fixedStream(st.er, 2) + ", outer to plane " + AIText::fixedStream(st.outerToPlaneMm, 3) +
             " mm, plane to plane " + AIText::fixedStream(st.planeToPlaneMm, 3) + " mm, copper " + AIText::fixedStream(st.outerOz, 1) + " oz outer / " +
             AIText::fixedStream(st.innerOz, 1) + " oz inner" + (st.coated ? ", conformal coat" : "") + "\n";
    } else {
        // The copper weights in this sentence are fixed words, not read from the stack-up. They
        // have to be kept in step with whatever sizes a track for a current.
        s += "STACK-UP: not stated — no impedance can be computed; a current's width assumes 1 oz outer / 0.5 oz "
             "inner\n";
    }
    for (const auto& [net, q] : r.requirements) {
        s += "REQUIREMENT " + net + ":";
        // Zero or less means that no current was asked for, and the impedances below work the same
        // way. Voltage has its own flag instead, so a stated 0 V is still printed.
        if (q.currentA > 0) s += " " + AIText::fixedStream(q.currentA, 2) + " A (" + AIText::fixedStream(q.riseC, 0) + " C rise)";
        if (q.hasVoltage) s += " " + AIText::fixedStream(q.voltageV, 1) + " V";
        if (q.impedanceOhm > 0) s += " " + AIText::fixedStream(q.impedanceOhm, 0) + " ohm";
        if (q.diffImpedanceOhm > 0)
            s += " " + AIText::fixedStream(q.diffImpedanceOhm, 0) + " ohm diff with " + q.pair + ", gap " + AIText::fixedStream(q.gapMm, 3) + " mm";
        if (!q.why.empty()) s += " — " + q.why;
        s += "\n";
        for (const std::string& line : q.basis) s += "  " + line + "\n";
    }
    for (const NetClass& c : r.classes) {
        s += "CLASS " + c.name + ": track " + AIText::fixedStream(c.trackMm, 2) + ", clearance " + AIText::fixedStream(c.clearanceMm, 2) + ", via " +
             AIText::fixedStream(c.viaMm, 2) + "/" + AIText::fixedStream(c.drillMm, 2) + " mm";
        // Holds pointers to the names inside the assignments rather than copies. That works
        // because the loop binds each entry by reference; binding by value would leave the
        // pointers dangling.
        std::vector<const std::string*> nets;
        for (const auto& [net, cls] : r.assignments)
            if (cls == c.name) nets.push_back(&net);
        // At most eight names are written out. A class with 11 nets shows eight and then " +3
        // more".
        for (size_t i = 0; i < nets.size() && i < 8; ++i) s += (i == 0 ? " — " : ", ") + *nets[i];
        if (nets.size() > 8) s += " +" + std::to_string(nets.size() - 8) + " more";
        s += "\n";
    }
    for (const std::string& c : r.circuits) s += "CIRCUIT " + c + "\n";
    for (const Layer& l : r.layers) {
        s += "LAYER " + layerName(l.id) + ": ";
        // Role 1 is a plane, and any other value is printed as a signal layer.
        if (l.role == 1) {
            s += "plane ";
            for (size_t i = 0; i < l.nets.size(); ++i) s += (i ? " | " : "") + l.nets[i];
            if (l.nets.size() >= 2) s += " (split)";
        } else {
            s += "signal";
            // 0 stands for no direction, 'h' for horizontal, and any other value reads as
            // vertical.
            if (l.direction != 0) s += std::string(" (") + (l.direction == 'h' ? "horizontal" : "vertical") + ")";
            if (!l.pour.empty()) s += ", " + l.pour + " poured in the gaps";
        }
        if (!l.why.empty()) s += " — " + l.why;
        s += "\n";
    }
    // The std::string around the first literal is needed because two C string literals cannot be
    // joined with +. A pitch of zero or less means that the stitching or the fence is off.
    s += std::string("VIAS: ") + (r.viaInPad ? "allowed in pads" : "never in a pad (thermal arrays excepted)") +
         "; fanout stub <= " + AIText::fixedStream(r.fanoutMaxMm, 2) + " mm; " +
         (r.stitchPitchMm > 0 ? "stitching every " + AIText::fixedStream(r.stitchPitchMm, 1) + " mm" : std::string("no stitching")) +
         "; " +
         (r.fencePitchMm > 0 ? "edge fence every " + AIText::fixedStream(r.fencePitchMm, 1) + " mm" : std::string("no edge fence")) +
         "\n";
    return s;
}

} // namespace AIPcbRules
