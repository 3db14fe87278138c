// The gate's surroundings of an added net, the edited copy of a design, the summary of the
// intents and the delta of a new check run.

#include "hs/patch/gate.h"
#include "hs/patch/gate_detail.h"

#include "hs/patch/patches.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>

namespace HS::Gate {

using detail::startsWith;

// Judges the new copper of one net. Plane gaps and plane edges are measured on the added tracks
// alone, so older copper is not blamed on the edit, whereas crosstalk is worked out on the whole
// net as it will be, since coupling builds up along its full length. The measurements are then
// compared with the net's intents to make the findings.
Surroundings surroundings(const Design& design, const Intents& intents, const std::vector<CopperArea>& areas,
                          const Edit& edit, const std::string& net) {
    Surroundings out;
    out.net = net;
    Net added;
    added.name = net;
    std::set<int> layers;
    for (const Segment& t : edit.add) {
        if (t.net != net) continue;
        Segment s = t;
        s.length = detail::lengthOf(t);
        // Gives unnamed tracks the ids edit1, edit2 and so on, by their position among this net's
        // added tracks.
        if (s.id.empty()) s.id = "edit" + std::to_string(added.segments.size() + 1);
        out.addedLength += s.length;
        layers.insert(s.layer);
        added.segments.push_back(std::move(s));
    }
    // Without new copper only the net name is filled in, and nothing is measured.
    if (added.segments.empty()) return out;

    std::set<std::string> references;
    for (int layer : layers) {
        const LayerView view = viewOf(design.stackup, layer);
        if (!view.supported) {
            // One layer without a usable reference clears the flag for the whole net, while the
            // planes of its other layers are still listed.
            out.referenced = false;
            continue;
        }
        if (!view.referenceBelow.empty()) references.insert(view.referenceBelow);
        if (!view.referenceAbove.empty()) references.insert(view.referenceAbove);
    }
    for (const std::string& r : references) out.references += (out.references.empty() ? "" : ", ") + r;

    // Without copper areas the measured flags stay false, and the plane findings below are skipped
    // instead of being judged on zeros.
    if (!areas.empty()) {
        const std::vector<int> copper = design.stackup.copperLayers();
        measureReturn(added, copper, areas);
        out.returnMeasured = added.overNoPlaneMeasured;
        out.overNoPlane = added.overNoPlane;
        out.farX = added.overNoPlaneX;
        out.farY = added.overNoPlaneY;
        measureEdge(added, copper, areas);
        out.edgeMeasured = added.toPlaneEdgeMeasured;
        out.edgeDistance = added.toPlaneEdge;
    }

    Net afterEdit;
    // A net the design does not have yet starts empty and consists of the added tracks only.
    if (const Net* existing = design.net(net)) afterEdit = *existing;
    afterEdit.name = net;
    const bool removedWhole = std::find(edit.remove.begin(), edit.remove.end(), "net:" + net) != edit.remove.end();
    if (removedWhole) afterEdit.segments.clear();
    // Entries in remove are either segment ids or "net:" plus a name; the latter was dealt with
    // just above.
    const std::set<std::string> removed(edit.remove.begin(), edit.remove.end());
    afterEdit.segments.erase(std::remove_if(afterEdit.segments.begin(), afterEdit.segments.end(),
                                            [&](const Segment& s) { return removed.count(s.id) > 0; }),
                             afterEdit.segments.end());
    afterEdit.segments.insert(afterEdit.segments.end(), added.segments.begin(), added.segments.end());

    const std::vector<const Intent*> mine = intents.forNet(net);
    // An intent without a finite maximum is held to 5 %.
    const auto limitOf = [](const Intent& in) { return std::isfinite(in.max) ? in.max : 5.0; };
    for (const Intent* in : mine) {
        if (in->kind == IntentKind::Reference && startsWith(in->rule, "plane_edge"))
            out.edgeAsked = std::max(out.edgeAsked, in->distance);
        // Keeps the tightest limit: 5 % and 3 % give 3 %. NaN means none seen so far and must be
        // tested first, because std::min does not order NaN.
        if (in->kind == IntentKind::Crosstalk)
            out.crosstalkLimit = std::isnan(out.crosstalkLimit) ? limitOf(*in) : std::min(out.crosstalkLimit, limitOf(*in));
    }

    const Rules::CrosstalkOf xt = Rules::crosstalkOf(design, afterEdit, Rules::Solver::ClosedForm,
                                                     std::isfinite(out.crosstalkLimit) ? out.crosstalkLimit : 5.0);
    if (!xt.aggressors.empty()) {
        out.aggressor = xt.aggressors.front().net;
        out.aggressorGap = xt.aggressors.front().min_gap;
        out.aggressorRun = xt.aggressors.front().coupled_length;
        // The larger of near-end and far-end coupling, as a percentage: 0.031 becomes 3.1 %.
        out.crosstalkPct = std::max(xt.next, xt.fext) * 100.0;
        out.upperBound = xt.next_upper_bound;
    }

    for (const Intent* in : mine) {
        Finding f;
        // A hard intent yields a blocker, which apply refuses in strict mode; a soft one yields a
        // warning.
        f.level = in->hard ? 2 : 1;
        f.id = "net:" + net;
        f.rule = in->id;
        if (in->kind == IntentKind::Reference) {
            // Stretches of up to 0.1 mm over no plane are ignored.
            if (startsWith(in->rule, "return_path") && out.returnMeasured && out.overNoPlane > 0.0001) {
                f.what = net + " runs " + metresText(out.overNoPlane) +
                         " over no plane (a gap, a slot or past the pour), ending near (" + fixed(out.farX * 1000, 2) +
                         ", " + fixed(out.farY * 1000, 2) + ") mm";
                f.fix = "Keep it over the plane: route around the gap, or close the gap under it.";
                out.findings.push_back(f);
            }
            // The nanometre of slack keeps a track exactly at the asked distance from being
            // reported through rounding.
            if (startsWith(in->rule, "plane_edge") && in->distance > 0 && out.edgeMeasured &&
                std::isfinite(out.edgeDistance) && out.edgeDistance < in->distance - 1e-9) {
                const double e = std::max(out.edgeDistance, 0.0);
                f.what = net + " runs " + metresText(e) + " from the edge of its plane; " + metresText(in->distance) +
                         " is asked";
                f.fix = "Move it " + metresText(in->distance - e) + " further in from the plane edge.";
                out.findings.push_back(f);
            }
        } else if (in->kind == IntentKind::Crosstalk && !out.aggressor.empty() && out.crosstalkPct > limitOf(*in)) {
            f.what = net + " picks up " + fixed(out.crosstalkPct, 1) + " % from " + out.aggressor + " (" +
                     metresText(out.aggressorRun) + " side by side at " + metresText(out.aggressorGap) + "); " +
                     fixed(limitOf(*in), 1) + " % is allowed";
            f.fix = "Move it further from " + out.aggressor + ", or shorten the run beside it.";
            out.findings.push_back(f);
        }
    }
    return out;
}

// Judges first, then edits a private copy and assigns it to out as the last step. A refusal or an
// exception before that leaves out as it was.
bool apply(const Design& design, const Intents& intents, const Edit& edit, Design& out, bool strict,
           std::vector<Finding>* findings) {
    // No copper areas are passed, so the findings about surroundings play no part in accepting an
    // edit here.
    std::vector<Finding> judged = editProblems(design, intents, edit, nullptr);
    const bool unusable = std::any_of(judged.begin(), judged.end(), [](const Finding& f) { return f.rule == "edit"; });
    const bool blocked = strict && worstLevel(judged) > 1;
    // Both flags must be worked out before this, as the move empties judged.
    if (findings) *findings = std::move(judged);
    if (unusable || blocked) return false;

    // Since out may be the design itself, the original has to stay whole until the end: netsOf
    // below still reads it.
    Design copy = design;
    std::set<std::string> removedNets, removedIds;
    for (const std::string& id : edit.remove) {
        if (startsWith(id, "net:")) removedNets.insert(id.substr(4));
        else removedIds.insert(id);
    }
    // Neighbour segments belong to no listed net, so they are matched by their own id or by the
    // net name they carry.
    const auto gone = [&](const Segment& s) { return removedIds.count(s.id) || removedNets.count(s.net); };
    for (Net& n : copy.nets) {
        const bool whole = removedNets.count(n.name) > 0;
        n.segments.erase(std::remove_if(n.segments.begin(), n.segments.end(),
                                        [&](const Segment& s) { return whole || gone(s); }),
                         n.segments.end());
        n.vias.erase(std::remove_if(n.vias.begin(), n.vias.end(),
                                    [&](const ViaRef& v) { return whole || removedIds.count(v.id); }),
                     n.vias.end());
    }
    copy.neighbours.erase(std::remove_if(copy.neighbours.begin(), copy.neighbours.end(), gone), copy.neighbours.end());

    // Indexes stay valid because copy.nets neither grows nor shrinks from here on. For a repeated
    // name emplace keeps the first net.
    std::unordered_map<std::string, std::size_t> netIndex;
    for (std::size_t i = 0; i < copy.nets.size(); ++i) netIndex.emplace(copy.nets[i].name, i);
    // Shared by tracks and vias, so numbers do not repeat within an edit: two unnamed tracks and
    // one via become gate1.0, gate2.0 and gatev3.
    int counter = 0;
    for (const Segment& t : edit.add) {
        Segment s = t;
        if (s.id.empty()) s.id = "gate" + std::to_string(++counter) + ".0";
        // The length is worked out from the track's geometry, so a length left unset or stale by
        // the caller does no harm.
        s.length = detail::lengthOf(t);
        auto it = netIndex.find(s.net);
        if (it != netIndex.end()) copy.nets[it->second].segments.push_back(std::move(s));
        else copy.neighbours.push_back(std::move(s));
    }
    for (const Edit::Via& v : edit.vias) {
        ViaRef via;
        via.id = "gatev" + std::to_string(++counter);
        via.x = v.x;
        via.y = v.y;
        // A new via counts as used over its full span.
        via.spanFrom = via.usedFrom = v.from;
        via.spanTo = via.usedTo = v.to;
        via.drill = v.drill;
        via.diameter = v.diameter;
        // Vias of ground nets and rails that are not in the net list are stored as stitching vias
        // instead.
        auto it = netIndex.find(v.net);
        if (it != netIndex.end()) copy.nets[it->second].vias.push_back(via);
        else if (copy.isGround(v.net) || copy.rail(v.net)) copy.stitchVias.push_back({v.net, v.x, v.y, v.from, v.to});
    }
    // Earlier plane measurements describe the copper before the edit. Clearing the flags marks
    // them as not measured, since there are no copper areas here to measure again.
    for (const std::string& name : netsOf(design, edit)) {
        auto it = netIndex.find(name);
        if (it == netIndex.end()) continue;
        copy.nets[it->second].overNoPlaneMeasured = false;
        copy.nets[it->second].toPlaneEdgeMeasured = false;
    }
    out = std::move(copy);
    return true;
}

// The heading counts all intents, even those not printed. As they are sorted by presentation rank,
// the cut drops the lowest ranked: 12 intents with max 10 end in "... 2 more".
std::string describe(const Intents& intents, std::size_t max) {
    std::string out = "High-speed intents (" + std::to_string(intents.intents.size()) + ", revision " +
                      intents.revision + "):\n";
    for (const std::string& note : intents.notes) out += "  note: " + note + "\n";
    std::size_t shown = 0;
    for (const Intent& in : intents.intents) {
        if (shown == max) {
            out += "  ... " + std::to_string(intents.intents.size() - max) + " more\n";
            break;
        }
        out += "  [" + std::to_string(in.order) + "] " + intentKindId(in.kind) + " " + in.text +
               (in.hard ? "" : " (soft)") + "\n";
        ++shown;
    }
    return out;
}

// Runs the checks, pairs each result with the previous one of the same id, and sorts the outcome
// into changed, new, still failing and cleared. Results that fail, warn or are unknown also become
// findings, with the suggested rule changes attached.
Delta check(const Design& design, const Rules::Options& options, const CheckRun* previous,
            const std::vector<std::string>& only) {
    Rules::Options opts = options;
    // A selection in the options wins; only is just the default.
    if (opts.only.empty()) opts.only = only;
    Delta d;
    d.run = Rules::run(design, opts);
    d.revision = d.run.designRevision;
    std::unordered_map<std::string, const CheckResult*> before;
    if (previous) {
        d.since = previous->designRevision;
        for (const CheckResult& r : previous->results) before[r.id] = &r;
    }
    // The closed form avoids solver refinement here, so the suggested widths are first estimates.
    const std::vector<Patch> fixes = suggestFixes(design, d.run, Rules::Solver::ClosedForm);
    const auto failing = [](Status s) { return s == Status::Fail || s == Status::Warning; };
    for (const CheckResult& r : d.run.results) {
        auto it = before.find(r.id);
        const CheckResult* p = it == before.end() ? nullptr : it->second;
        // A check not seen before counts as not run, so its failure is a new problem. Without a
        // previous run this holds for every failing check.
        const Status was = p ? p->status : Status::NotRun;
        if (p) {
            // A changed result text is reported even when the status stays the same, such as a
            // failing length that has moved closer.
            if (p->status != r.status || p->result != r.result)
                d.changed.push_back({r.id, r.title, was, r.status, p->result, r.result});
        } else {
            d.changed.push_back({r.id, r.title, Status::NotRun, r.status, "--", r.result});
        }
        int level = -1;
        if (failing(r.status)) {
            // The conditional picks which of the two counters is incremented.
            ++(failing(was) ? d.still_failing : d.new_problems);
            level = r.status == Status::Fail ? 2 : 1;
        } else if (r.status == Status::Pass && failing(was)) {
            // Only a pass clears a problem; a failing check that turns unknown is not counted as
            // cleared.
            ++d.cleared;
        } else if (r.status == Status::Unknown) {
            level = 0;
        }
        // Passing and other quiet results keep level -1 and yield no finding, though they may be
        // listed as changed.
        if (level < 0) continue;
        Finding f;
        f.level = level;
        f.id = r.objectIds.empty() ? r.id : r.objectIds.front();
        f.what = r.message;
        f.fix = r.nextAction;
        f.rule = r.ruleId;
        for (const Patch& patch : fixes) {
            // A patch belongs to a finding when they share an object id, whichever rule the patch
            // was made for.
            const bool concerns = std::any_of(patch.affected.begin(), patch.affected.end(), [&](const std::string& a) {
                return std::find(r.objectIds.begin(), r.objectIds.end(), a) != r.objectIds.end();
            });
            if (!concerns) continue;
            for (const PatchOp& op : patch.ops)
                if (!op.geometric()) f.patch_ops.push_back(op);
        }
        d.findings.push_back(std::move(f));
    }
    // The most severe come first; the stable sort keeps the order of the run within a level.
    std::stable_sort(d.findings.begin(), d.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.level > b.level; });
    return d;
}

} // namespace HS::Gate
