// Rule edits and the IPC class of a net worked out from its requirement.

#include <algorithm>
#include <cmath>

#include "board/geom_basic.h"
#include "board/text.h"
#include "rules/pcb_ipc.h"
#include "rules/pcb_rules.h"
#include "rules/pcb_rules_detail.h"

namespace AIPcbRules {

namespace {

// Checks rule edits, applies them to a copy of the rules, and turns a net's stated current,
// voltage or impedance into a net class of its own. An edit first goes to the problem check for
// its action, which answers "" when it is acceptable and a sentence otherwise; the apply step then
// writes it. For a requirement the check merges and derives on a scratch copy, and apply repeats
// both on the working copy. A stack-up edit derives the stored requirements again, because widths
// and gaps depend on copper and dielectric thickness.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

bool isAction(const std::string& action) {
    const auto& names = actions();
    return std::find(names.begin(), names.end(), action) != names.end();
}

// Written as a negated range test so that NaN, which fails both comparisons, counts as outside.
// Both bounds are themselves allowed.
bool outside(double v, double lo, double hi) { return !(v >= lo && v <= hi); }

std::string classProblem(const NetClass& c) {
    if (c.name.empty()) return "a class needs a name";
    // The form !(x > 0) refuses NaN as well as zero and negatives.
    if (!(c.trackMm > 0) || !(c.clearanceMm > 0))
        return "class " + quoted(c.name) + " needs a track width and a clearance above zero";
    if (!(c.drillMm > 0) || !(c.viaMm > 0))
        return "class " + quoted(c.name) + " needs a via diameter and drill above zero";
    // Equal sizes are refused too. A 0.60 mm via with a 0.30 mm drill leaves a 0.15 mm ring, while
    // 0.30 over 0.30 leaves none.
    if (!(c.viaMm > c.drillMm))
        return "class " + quoted(c.name) + ": a via " + AIText::fixedStream(c.viaMm, 2) + " mm across cannot have a " +
               AIText::fixedStream(c.drillMm, 2) + " mm drill — there would be no copper ring";
    return "";
}

std::string layerProblem(const Rules& rules, const Edit& e) {
    if (!rules.layer(e.layer)) return layerName(e.layer) + " is not a copper layer of this board";
    if (e.role != "signal" && e.role != "plane")
        return "a layer's role is " + quoted("signal") + " or " + quoted("plane") + ", not " + quoted(e.role);
    if (e.role == "plane" && e.nets.empty())
        return "a plane needs the net it carries (or the rails it is split between)";
    if (e.role == "signal" && !e.nets.empty())
        return "a signal layer carries no plane nets; name the fill as `pour` instead";
    if (!e.direction.empty() && e.direction != "h" && e.direction != "v")
        return "direction is " + quoted("h") + ", " + quoted("v") + " or empty";
    return "";
}

// Negative fields mean "not given" here. Zero passes the pitch tests, so a pitch can be set to 0,
// but a value between 0 and the minimum is refused.
std::string viasProblem(const Edit& e) {
    if (e.viaInPad >= 2) return "via_in_pad is 0 or 1";
    if (e.fanoutMaxMm > 10) return "a fanout stub over 10 mm is a trace, not a fanout";
    if (e.stitchPitchMm > 0 && e.stitchPitchMm < 1)
        return "stitching closer than 1 mm apart would crowd out everything else";
    if (e.fencePitchMm > 0 && e.fencePitchMm < 0.8)
        return "a via fence closer than 0.8 mm puts drill walls on top of each other";
    if (e.viaInPad < 0 && e.fanoutMaxMm < 0 && e.stitchPitchMm < 0 && e.fencePitchMm < 0)
        return "set_vias changes nothing: name via_in_pad, fanout_max_mm, stitch_pitch_mm or fence_pitch_mm";
    return "";
}

std::string gridProblem(const Edit& e) {
    // Exactly 0 is let through and stored by apply; a negative grid falls under the 0.05 test and
    // is refused.
    if (e.gridMm != 0 && e.gridMm < 0.05) return "a routing grid finer than 0.05 mm costs more than it resolves";
    if (e.gridMm > 1) return "a routing grid coarser than 1 mm cannot reach fine-pitch pads";
    return "";
}

// A negative number means the field is not part of the edit, so a range is tested only from zero
// up. An er of 0 is therefore a stated value and refused, while -1 leaves the stored one alone.
std::string stackupProblem(const Edit& e) {
    if (e.er >= 0 && outside(e.er, 1, 12)) return "er is between 1 and 12 (FR-4 is about 4.2-4.6)";
    if ((e.outerToPlaneMm >= 0 && outside(e.outerToPlaneMm, 0.03, 5)) ||
        (e.planeToPlaneMm >= 0 && outside(e.planeToPlaneMm, 0.03, 5)))
        return "a dielectric is between 0.03 and 5 mm thick";
    if ((e.outerOz >= 0 && outside(e.outerOz, 0.25, 6)) || (e.innerOz >= 0 && outside(e.innerOz, 0.25, 6)))
        return "copper is between 0.25 and 6 oz";
    return "";
}

std::string ipcProblem(const Edit& e) {
    // The cast folds two tests into one: -1 becomes a huge unsigned value and is refused together
    // with 4 and above. Zero passes because apply reads it as "leave the class as it is".
    if (static_cast<unsigned>(e.ipcClass) >= 4u) return "IPC-6012 class is 1, 2 or 3";
    if (e.level != 0 && std::string("ABCabc").find(e.level) == std::string::npos)
        return "IPC-2221B producibility level is A, B or C";
    if (e.density != 0 && std::string("MNLmnl").find(e.density) == std::string::npos)
        return "IPC-7351B density level is M, N or L";
    return "";
}

std::string requirementProblem(const Rules& rules, const Edit& e) {
    const std::string& x = e.net;
    if (x.empty()) return "set_requirement needs a net";
    // A net carried in copper area gets no derived track class, so it needs just a current or a
    // rise, and the trial derivation further down is skipped.
    if (rules.carried.count(x)) {
        if (e.currentA < 0 && e.riseC <= 0)
            return x + " is carried in copper area: state its current (current_a) or the rise allowed (rise_c)";
        if (e.currentA > 100) return "over 100 A is a busbar, not a track";
        if (e.riseC > 0 && outside(e.riseC, 5, 100)) return "a temperature rise between 5 and 100 C";
        return "";
    }
    auto earlier = rules.requirements.find(x);
    const bool statedCurrent = earlier != rules.requirements.end() && earlier->second.currentA > 0;
    if (e.trackMm >= 0 && e.currentA <= 0 && !statedCurrent)
        return "track_mm is the width for a stated current: give current_a with it";
    if (e.currentA < 0 && !e.hasVoltage && e.impedanceOhm < 0 && e.diffImpedanceOhm < 0)
        return "set_requirement needs a current, a voltage or an impedance — what the person stated";
    if (e.currentA > 100) return "over 100 A is a busbar, not a track";
    if (e.riseC > 0 && outside(e.riseC, 5, 100)) return "a temperature rise between 5 and 100 C";
    // Judged by magnitude, so -12000 V is refused like 12000 V; the negated comparison also
    // catches NaN.
    if (e.hasVoltage && !(std::fabs(e.voltageV) <= 10000)) return "over 10 kV is not a PCB clearance question";
    if (e.impedanceOhm > 0 && outside(e.impedanceOhm, 20, 150))
        return "a single-ended impedance between 20 and 150 ohm";
    if (e.diffImpedanceOhm > 0 && outside(e.diffImpedanceOhm, 50, 200))
        return "a differential impedance between 50 and 200 ohm";
    if (e.diffImpedanceOhm > 0 && e.pair.empty() && earlier == rules.requirements.end())
        return "a differential impedance needs the pair's other net (pair)";
    // Trial run on a copy: whether current, impedance and fab limits can be met together is known
    // only after deriving, and a refusal must leave the caller's rules untouched.
    Rules copy = rules;
    detail::mergeRequirement(copy, e);
    return detail::deriveIpcClass(copy, x);
}

// Replaces the whole class of that name, or appends it. Appending keeps the first class in place,
// which matters because deriveIpcClass falls back on it for an unassigned net. Moving the name
// from the derived to the stated set records that the class was now given explicitly.
void applyClass(Rules& r, const Edit& e) {
    bool found = false;
    for (NetClass& c : r.classes) {
        if (c.name == e.netClass.name) {
            c = e.netClass;
            found = true;
        }
    }
    if (!found) r.classes.push_back(e.netClass);
    r.derivedClasses.erase(e.netClass.name);
    r.statedClasses.insert(e.netClass.name);
}

// Overwrites the layer's settings instead of merging them: an omitted direction resets it to 0,
// and an omitted reason becomes "set by hand". A plane loses its pour and a signal layer loses its
// plane nets, so the two never stand side by side.
void applyLayer(Rules& r, const Edit& e) {
    const bool plane = e.role == "plane";
    for (Layer& l : r.layers) {
        if (l.id != e.layer) continue;
        l.role = plane ? 1 : 0;
        l.nets = plane ? e.nets : std::vector<std::string>{};
        l.pour = plane ? std::string() : e.pour;
        l.direction = e.direction.empty() ? 0 : e.direction[0];
        l.why = e.why.empty() ? "set by hand" : e.why;
    }
}

void applyStackup(Rules& r, const Edit& e) {
    if (e.er >= 0) r.stack.er = e.er;
    if (e.outerToPlaneMm >= 0) r.stack.outerToPlaneMm = e.outerToPlaneMm;
    if (e.planeToPlaneMm >= 0) r.stack.planeToPlaneMm = e.planeToPlaneMm;
    if (e.outerOz >= 0) r.stack.outerOz = e.outerOz;
    if (e.innerOz >= 0) r.stack.innerOz = e.innerOz;
    if (e.coated >= 0) r.stack.coated = e.coated == 1;
    r.stack.stated = true;
    // The names are collected first because deriving and keeping a problem both write into the
    // requirements. A problem does not refuse the stack-up edit; it lands in that net's basis.
    std::vector<std::string> nets;
    for (const auto& [net, req] : r.requirements) nets.push_back(net);
    for (const std::string& net : nets) detail::keepProblem(r, net, detail::deriveIpcClass(r, net));
}

} // namespace

// A new action has to be added here, in the message of editProblem, and in the branches of both
// editProblem and apply. If editProblem has no branch for it, it falls through to the requirement
// check.
const std::vector<std::string>& actions() {
    static const std::vector<std::string> kActions = {"set_fab",  "set_class",   "assign",
                                                      "set_layer", "set_vias",   "set_grid",
                                                      "set_stackup", "set_requirement", "set_ipc"};
    return kActions;
}

std::string editProblem(const Rules& rules, const Edit& e) {
    if (!isAction(e.action))
        return quoted(e.action) +
               " is not an action; use one of set_fab, set_class, assign, set_layer, set_vias, set_grid, "
               "set_stackup, set_requirement, set_ipc";
    if (e.action == "set_fab") {
        // A throwaway profile: here just the lookup's answer counts, and apply looks the name up
        // again to fill the real one.
        Fab found;
        if (!findFab(e.name, found))
            return "no fab profile is called " + quoted(e.name) + "; the profiles are standard, fine and coarse";
        return "";
    }
    if (e.action == "set_class") return classProblem(e.netClass);
    if (e.action == "assign") {
        if (e.net.empty()) return "assign needs the net";
        for (const NetClass& c : rules.classes)
            if (c.name == e.name) return "";
        return "there is no class " + quoted(e.name) + " to assign " + e.net + " to; add it with set_class first";
    }
    if (e.action == "set_layer") return layerProblem(rules, e);
    if (e.action == "set_vias") return viasProblem(e);
    if (e.action == "set_grid") return gridProblem(e);
    if (e.action == "set_stackup") return stackupProblem(e);
    if (e.action == "set_ipc") return ipcProblem(e);
    return requirementProblem(rules, e);
}

// All or nothing: edits run in order on a copy, and `out` is written after the last one succeeds,
// so a refusal leaves it unchanged. Each edit is checked against the result of those before it, so
// set_class followed by assign to that new class works in one batch. Without `validate`, a
// derivation problem is kept in the net's basis instead of refusing.
std::string apply(const Rules& rules, const std::vector<Edit>& edits, Rules& out, bool validate) {
    Rules work = rules;
    // Counted from 1, so the message for the second edit says "edit 2".
    int n = 0;
    for (const Edit& e : edits) {
        ++n;
        auto refuse = [&](const std::string& problem) {
            return "edit " + std::to_string(n) + " (" + e.action + "): " + problem + ". Nothing was changed.";
        };
        if (validate) {
            const std::string p = editProblem(work, e);
            if (!p.empty()) return refuse(p);
        }
        if (e.action == "set_fab") {
            findFab(e.name, work.fab);
        } else if (e.action == "set_class") {
            applyClass(work, e);
        } else if (e.action == "assign") {
            work.assignments[e.net] = e.name;
            // An explicit assignment ends the net's standing as a derived one.
            work.derivedNets.erase(e.net);
        } else if (e.action == "set_layer") {
            applyLayer(work, e);
        } else if (e.action == "set_vias") {
            if (e.viaInPad >= 0) work.viaInPad = e.viaInPad == 1;
            if (e.fanoutMaxMm >= 0) work.fanoutMaxMm = e.fanoutMaxMm;
            if (e.stitchPitchMm >= 0) work.stitchPitchMm = e.stitchPitchMm;
            if (e.fencePitchMm >= 0) work.fencePitchMm = e.fencePitchMm;
        } else if (e.action == "set_grid") {
            work.gridMm = e.gridMm;
        } else if (e.action == "set_stackup") {
            applyStackup(work, e);
        } else if (e.action == "set_requirement") {
            detail::mergeRequirement(work, e);
            if (!work.carried.count(e.net)) {
                // Derived again on the working rules, since the class made during the check went
                // away with its scratch copy.
                const std::string p = detail::deriveIpcClass(work, e.net);
                if (!p.empty() && validate) return refuse(p);
                detail::keepProblem(work, e.net, p);
            }
        } else if (e.action == "set_ipc") {
            if (e.ipcClass != 0) work.ipcClass = e.ipcClass;
            // The check accepts either case; storing upper case means 'b' and 'B' end up the same.
            if (e.level != 0) work.ipcLevel = AIText::upperAscii(e.level);
            if (e.density != 0) work.ipcDensity = AIText::upperAscii(e.density);
        }
    }
    out = std::move(work);
    return "";
}

namespace detail {

// Call it after deriveIpcClass, which clears the basis and would wipe a line added earlier.
void keepProblem(Rules& rules, const std::string& net, const std::string& problem) {
    if (problem.empty()) return;
    rules.requirements[net].basis.push_back("NOT MET: " + problem);
}

// Fields the edit leaves out keep their earlier values, so requirements build up over several
// edits. Voltage needs its own flag because a negative voltage is valid. A zero current, impedance
// or track width is stored and switches off the matching step of deriveIpcClass.
void mergeRequirement(Rules& rules, const Edit& e) {
    Requirement& req = rules.requirements[e.net];
    req.net = e.net;
    if (e.currentA >= 0) req.currentA = e.currentA;
    if (e.riseC > 0) req.riseC = e.riseC;
    if (e.hasVoltage) {
        req.hasVoltage = true;
        req.voltageV = e.voltageV;
    }
    if (e.impedanceOhm >= 0) req.impedanceOhm = e.impedanceOhm;
    if (e.trackMm >= 0) req.trackMm = e.trackMm;
    if (e.diffImpedanceOhm >= 0) req.diffImpedanceOhm = e.diffImpedanceOhm;
    if (!e.pair.empty()) req.pair = e.pair;
    if (!e.why.empty()) req.why = e.why;
}

std::string deriveIpcClass(Rules& rules, const std::string& net) {
    Requirement& req = rules.requirements[net];
    const std::string className = "IPC " + net;
    // The starting class is remembered once. After the first run the net is assigned to its own
    // IPC class, and starting from that would let the max() steps below only ever widen. With a
    // 0.25 mm base, a need of 1.2 mm later lowered to 0.5 mm gives 0.5 mm, not 1.2.
    if (req.className.empty()) {
        auto it = rules.assignments.find(net);
        if (it != rules.assignments.end() && it->second != className)
            req.className = it->second;
        else
            req.className = rules.classes.empty() ? std::string("Default") : rules.classes.front().name;
    }
    // Starts from default values, which stay in use if the remembered class name is no longer
    // among the classes.
    NetClass cls;
    for (const NetClass& c : rules.classes)
        if (c.name == req.className) cls = c;
    cls.name = className;
    req.basis.clear();

    // Inner copper counts only when some inner layer is routed; inner planes do not make the track
    // wider.
    bool innerSignal = false;
    for (const Layer& l : rules.layers)
        if (l.role == 0 && l.id != kFCu && l.id != kBCu) innerSignal = true;

    const StackUp& st = rules.stack;
    if (req.currentA > 0) {
        const AIPcbIpc::Result outer = AIPcbIpc::trackWidthForCurrent(req.currentA, req.riseC, st.outerOz, true);
        double w = outer.value;
        req.basis.push_back("track " + AIText::fixedStream(w, 3) + " mm on outer layers — " + outer.basis +
                            (outer.inRange ? std::string() : " (OUT OF RANGE: " + outer.notes + ")"));
        if (innerSignal) {
            const AIPcbIpc::Result inner =
                AIPcbIpc::trackWidthForCurrent(req.currentA, req.riseC, st.innerOz, false);
            // The net may run on either kind of layer, so the wider of the two widths is taken.
            w = std::max(w, inner.value);
            req.basis.push_back("track " + AIText::fixedStream(inner.value, 3) + " mm on inner layers — " + inner.basis);
        }
        if (!st.stated)
            req.basis.push_back("copper assumed " + AIText::fixedStream(st.outerOz, 1) + " oz outer / " + AIText::fixedStream(st.innerOz, 1) +
                                " oz inner: set_stackup if it is not");
        // A stated width replaces the computed one even when narrower: 0.8 stated against 1.2
        // computed gives 0.8, with a note in the basis.
        if (req.trackMm > 0) {
            req.basis.push_back("track " + AIText::fixedStream(req.trackMm, 3) +
                                " mm as the person stated it (IPC-2152 or their fab), instead of IPC-2221's " +
                                AIText::fixedStream(w, 3) + " mm" +
                                (req.trackMm + 1e-9 < w ? " — narrower than 2221's conservative figure" : ""));
            w = req.trackMm;
        }
        // The starting class acts as a floor, so a small current never narrows the net below it.
        cls.trackMm = std::max(cls.trackMm, w);
        const int vias = AIPcbIpc::viasForCurrent(req.currentA, cls.drillMm, 0.02, req.riseC);
        req.basis.push_back(std::to_string(vias) + " via(s) of " + AIText::fixedStream(cls.drillMm, 2) +
                            " mm drill at every layer change — " +
                            AIPcbIpc::viaCurrent(cls.drillMm, 0.02, req.riseC).basis);
    }
    if (req.hasVoltage) {
        const AIPcbIpc::Result c =
            AIPcbIpc::clearanceForVoltage(req.voltageV, st.coated ? AIPcbIpc::B4 : AIPcbIpc::B2);
        cls.clearanceMm = std::max(cls.clearanceMm, c.value);
        req.basis.push_back("clearance " + AIText::fixedStream(c.value, 3) + " mm to any other net — " + c.basis +
                            " (against ground; two rails further apart need more, and check_board measures it)");
    }
    if (req.impedanceOhm > 0 || req.diffImpedanceOhm > 0) {
        // Returning here, as at the other problems below, comes before the class is installed, so
        // classes and assignments stay as they were; the basis lines gathered so far remain.
        if (!st.stated || st.outerToPlaneMm <= 0)
            return "an impedance needs the stack-up (set_stackup: er and outer_to_plane_mm at least): the width is "
                   "computed from them, never guessed";
        AIPcbIpc::Line line;
        line.thickness = AIPcbIpc::copperThicknessMm(st.outerOz);
        line.height = st.outerToPlaneMm;
        line.er = st.er;
        if (req.impedanceOhm > 0) {
            const double z = req.impedanceOhm;
            const AIPcbIpc::Result r = AIPcbIpc::microstripWidthFor(z, line);
            // Impedance fixes an exact width while current sets a least one. If current needs 1.2
            // mm and the impedance 0.3 mm, no width serves both. Without a current the impedance
            // width simply replaces the class width, even if narrower.
            if (cls.trackMm > r.value + 1e-6 && req.currentA > 0)
                return "its current needs " + AIText::fixedStream(cls.trackMm, 3) + " mm but " + AIText::fixedStream(z, 0) + " ohm needs " +
                       AIText::fixedStream(r.value, 3) +
                       " mm on this stack-up: one of the two has to give (a thinner dielectric, or a different "
                       "current), and that is the person's choice";
            cls.trackMm = r.value;
            req.basis.push_back("track " + AIText::fixedStream(r.value, 3) + " mm for " + AIText::fixedStream(z, 0) + " ohm on outer layers — " +
                                r.basis + (r.inRange ? std::string() : " (OUT OF RANGE: " + r.notes + ")"));
        }
        if (req.diffImpedanceOhm > 0) {
            const double d = req.diffImpedanceOhm;
            // Must follow the single-ended step, which may just have set the width the gap is
            // solved for.
            line.width = cls.trackMm;
            const AIPcbIpc::Result g = AIPcbIpc::microstripGapFor(d, line);
            // This depends on the wording of the note; other out-of-range results are accepted and
            // their gap is used.
            if (!g.inRange && g.notes.find("no gap reaches") != std::string::npos)
                return "no gap gives " + AIText::fixedStream(d, 0) + " ohm differential at " + AIText::fixedStream(cls.trackMm, 3) +
                       " mm on this stack-up: state a single-ended target too, which sets the width";
            req.gapMm = g.value;
            req.basis.push_back("pair gap " + AIText::fixedStream(g.value, 3) + " mm for " + AIText::fixedStream(d, 0) + " ohm differential — " +
                                g.basis);
        }
    }
    // Tested last, on the final width. The slack keeps a width equal to the fab's minimum apart
    // from rounding from being refused.
    if (rules.fab.trackMm > cls.trackMm + AIGeom::kLimitSlackMm)
        return "it needs a " + AIText::fixedStream(cls.trackMm, 3) + " mm track, under the " + rules.fab.name + " fab's " +
               AIText::fixedStream(rules.fab.trackMm, 3) + " mm";

    bool installed = false;
    for (NetClass& c : rules.classes) {
        if (c.name == className) {
            c = cls;
            installed = true;
        }
    }
    if (!installed) rules.classes.push_back(cls);
    rules.assignments[net] = className;
    // Both nets of a pair share one class, so they get the same width and clearance.
    if (!req.pair.empty()) rules.assignments[req.pair] = className;
    return "";
}

} // namespace detail

} // namespace AIPcbRules
