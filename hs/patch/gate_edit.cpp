// The gate's judgement of a proposed copper edit: removals, the sanity and copper checks of
// every added track and via, the via count and length of every touched net, and the
// surroundings of the added nets when copper areas are given.

#include "hs/patch/gate.h"
#include "hs/patch/gate_detail.h"

#include "hs/coupling.h"
#include "hs/impedance.h"
#include "hs/units.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace HS::Gate {
namespace {

using detail::startsWith;

// Size of the per-layer arrays in Judge. copperLayer refuses any layer outside 0 to 31, which is
// what makes the unchecked indexing in copperOn valid.
constexpr int kLayers = 32;
// In metres, so 2 mm. The spacing intents' text promises the same 2 mm around a net's own pins, so
// the two must change together.
constexpr double kPinRadius = 0.002;

// Totals of one net once the edit is applied: what survives of the old copper plus what is added.
struct After {
    double length = 0;
    int vias = 0;
};

using Pins = std::vector<std::pair<double, double>>;

// Everything one judgement builds once and shares between its tracks.
struct Judge {
    // Held by reference, and the maps and lists below keep raw pointers into the design, the edit
    // and the intents, so all three must outlive the Judge and stay unmodified while it works.
    const Design& design;
    const Edit& edit;
    // Net names known from the board. An empty set means no list was given, and knownNet then
    // accepts any name.
    std::unordered_set<std::string> netSet;
    std::unordered_map<std::string, std::vector<const Intent*>> intentsByNet;
    // The spacing intent with the largest distance for each net, used when a new track comes close
    // to somebody else's copper.
    std::unordered_map<std::string, const Intent*> spacingByNet;
    // The largest distance of any spacing intent, zero when there is none. trackChecks uses it as
    // a coarse search margin before looking up the neighbour's own figure.
    double maxSpacing = 0;
    std::unordered_map<std::string, std::string> partnerOf;
    std::unordered_map<std::string, Pins> pinsByNet;
    std::set<std::string> removedNets;
    std::set<std::string> removedIds;
    // Marks the layers already collected. An empty list cannot serve as that mark, since a layer
    // may really have no copper.
    std::array<bool, kLayers> gathered{};
    std::array<std::vector<const Segment*>, kLayers> layerCopper;
    std::vector<Finding> out;

    Judge(const Design& d, const Edit& e) : design(d), edit(e) {}

    // Returns a reference, so a net without intents gets a shared static empty list rather than a
    // temporary.
    const std::vector<const Intent*>& intentsOf(const std::string& net) const {
        static const std::vector<const Intent*> kNone;
        auto it = intentsByNet.find(net);
        return it == intentsByNet.end() ? kNone : it->second;
    }

    const std::string* partner(const std::string& net) const {
        auto it = partnerOf.find(net);
        return it == partnerOf.end() ? nullptr : &it->second;
    }

    // True when the point lies strictly within 2 mm of any pin of the net. Tracks must converge on
    // their pads there, so both spacing tests let such points through.
    bool atPin(const std::string& net, double x, double y) const {
        auto it = pinsByNet.find(net);
        if (it == pinsByNet.end()) return false;
        for (const auto& [px, py] : it->second)
            if (std::hypot(px - x, py - y) < kPinRadius) return true;
        return false;
    }

    bool knownNet(const std::string& net) const {
        return design.net(net) || netSet.empty() || netSet.count(net) > 0;
    }

    // Collects a layer's copper on first use and caches it: surviving segments of the design,
    // surviving neighbours, then the added tracks. The removal sets must be complete before the
    // first call, and the layer must have passed copperLayer. The track being judged is in the
    // list too, so callers have to skip it.
    const std::vector<const Segment*>& copperOn(int layer) {
        std::vector<const Segment*>& list = layerCopper[static_cast<std::size_t>(layer)];
        if (gathered[static_cast<std::size_t>(layer)]) return list;
        gathered[static_cast<std::size_t>(layer)] = true;
        for (const Net& n : design.nets) {
            // Drops only the old copper of a removed net. Tracks the edit adds to that same net
            // still enter the list below, which is how a net is rerouted.
            if (removedNets.count(n.name)) continue;
            for (const Segment& s : n.segments)
                if (s.layer == layer && !s.excluded && !removedIds.count(s.id)) list.push_back(&s);
        }
        for (const Segment& s : design.neighbours)
            if (s.layer == layer && !removedIds.count(s.id) && !removedNets.count(s.net)) list.push_back(&s);
        for (const Segment& s : edit.add)
            if (s.layer == layer) list.push_back(&s);
        return list;
    }

    void add(int level, const std::string& id, std::string what, std::string fix, const std::string& rule) {
        Finding f;
        f.level = level;
        f.id = id;
        f.what = std::move(what);
        f.fix = std::move(fix);
        f.rule = rule;
        out.push_back(std::move(f));
    }
};

// A hard constraint gives level 2, the level also used for malformed edits and shorts; a soft one
// gives level 1.
int levelOf(const Intent& i) { return i.hard ? 2 : 1; }

// Cheap rejection before the exact edge gap. It compares the bounding boxes of the two
// centrelines, widened by half of each width plus the margin: two 0.2 mm tracks with a 0.3 mm
// margin are rejected once their boxes are more than 0.5 mm apart on either axis. A true result
// only means the exact gap is worth computing.
bool near(const Segment& s, const Segment& t, double margin) {
    const double m = (t.width + s.width) * 0.5 + margin;
    return !(std::min(s.x0, s.x1) > std::max(t.x0, t.x1) + m || std::max(s.x0, s.x1) < std::min(t.x0, t.x1) - m ||
             std::min(s.y0, s.y1) > std::max(t.y0, t.y1) + m || std::max(s.y0, s.y1) < std::min(t.y0, t.y1) - m);
}

bool copperLayer(const Stackup& stackup, int layer) {
    return layer >= 0 && layer < kLayers && stackup.indexOfCopper(layer) >= 0;
}

// An impedance window as the constraint writes it: "45.0-55.0", "<= 55.0", ">= 45.0".
std::string ohmWindow(double min, double max) {
    // A bound that is not finite counts as not stated, which is how one-sided windows arise.
    const bool lo = std::isfinite(min), hi = std::isfinite(max);
    if (lo && hi) return fixed(min, 1) + "-" + fixed(max, 1);
    if (hi) return "<= " + fixed(max, 1);
    if (lo) return ">= " + fixed(min, 1);
    return "any";
}

// Judges one track against an impedance intent in two stages: first whether the layer can reach
// the target at all, then the impedance of the actual width. A pair also needs the actual gap,
// measured to the partner's copper on the same layer. One track yields at most one finding per
// intent.
void impedanceCheck(Judge& j, const Segment& t, const Intent& in, const LayerView& view, const std::string& id) {
    const std::string L = boardLayerName(t.layer);
    const LayerGeometry* g = nullptr;
    for (const LayerGeometry& e : in.layers)
        if (e.layer == t.layer) g = &e;
    // Written as !(width > 0) so that a NaN width is refused along with zero. The intent's entry
    // for the layer holds the width solved earlier, or the reason in `cannot`.
    if (!view.supported || !g || !(g->width > 0)) {
        // The target, else a bound as the window writes it: never a NaN.
        std::string x = "its impedance";
        if (in.unit == "ohm") {
            if (std::isfinite(in.target)) x = fixed(in.target, 0) + " ohm";
            else if (std::isfinite(in.min)) x = fixed(in.min, 0) + " ohm";
            else if (std::isfinite(in.max)) x = "<= " + fixed(in.max, 0) + " ohm";
        }
        std::string y;
        if (!view.supported) y = ": no reference plane";
        else if (g) y = ": " + g->cannot;
        std::string layers;
        // Suggests just the layers where a width was solved; with none, the finding goes out
        // without a remedy.
        for (const LayerGeometry& e : in.layers) {
            if (!(e.width > 0)) continue;
            if (!layers.empty()) layers += ", ";
            layers += boardLayerName(e.layer);
        }
        j.add(levelOf(in), id, t.net + " on " + L + " cannot meet " + x + y,
              layers.empty() ? std::string() : "Route it on " + layers + ".", in.id);
        return;
    }
    // The small slack keeps a value that sits on a bound from failing through rounding. A NaN
    // result compares false on both sides and raises nothing.
    const auto outside = [&](double z) {
        return (std::isfinite(in.min) && z < in.min - 1e-12) || (std::isfinite(in.max) && z > in.max + 1e-12);
    };
    // Any object other than a pair is judged single-ended, from the track's width alone.
    if (!startsWith(in.object, "pair:")) {
        const double z = analyze(view.specFor(t.width)).z0.value;
        if (!outside(z)) return;
        j.add(levelOf(in), id,
              t.net + " " + metresText(t.width) + " wide on " + L + " is " + fixed(z, 1) + " ohm, outside " +
                  ohmWindow(in.min, in.max) + " ohm",
              "Make it " + metresText(g->width) + " wide on " + L + ".", in.id);
        return;
    }
    // Skips the five characters of "pair:". An object "pair:A / B" gives the halves "A" and "B",
    // and for a track of A the partner is B.
    const std::string halves = in.object.substr(5);
    const std::size_t cut = halves.find(" / ");
    const std::string first = halves.substr(0, cut);
    const std::string second = cut == std::string::npos ? std::string() : halves.substr(cut + 3);
    const std::string& partner = first != t.net ? first : second;
    // How far to look for the other half: four times the larger of the solved gap and the track's
    // width. With a 0.15 mm gap and a 0.2 mm track that is 0.8 mm; partner copper further away
    // does not count as coupled.
    const double margin = 4 * std::max(g->gap, t.width);
    bool found = false;
    // Until partner copper is found, the solved gap stands in, so a half routed before its partner
    // is judged by its width alone.
    double gap = g->gap;
    for (const Segment* s : j.copperOn(t.layer)) {
        if (s->net != partner || !near(*s, t, margin)) continue;
        const double e = Coupling::edgeGap(t, *s);
        if (e >= 0 && e < margin && (!found || e < gap)) {
            gap = e;
            found = true;
        }
    }
    const double zd = analyze(view.pairSpecFor(t.width, gap)).zdiff.value;
    if (!outside(zd)) return;
    j.add(levelOf(in), id,
          t.net + " " + metresText(t.width) + " wide" +
              (found ? " at " + metresText(gap) + " from " + partner : std::string()) + " on " + L + " gives " +
              fixed(zd, 1) + " ohm differential, outside " + ohmWindow(in.min, in.max) + " ohm",
          "Route the pair " + metresText(g->width) + " wide at a " + metresText(g->gap) + " gap on " + L + ".", in.id);
}

// Looks for the closest foreign copper on the track's layer and reports that one alone. The
// track's own net and its pair partner do not count, nor do approaches near the track's own pins.
void spacingCheck(Judge& j, const Segment& t, const Intent& in, const std::string& id) {
    const double d = in.distance;
    if (!(d > 0)) return;
    const std::string* partner = j.partner(t.net);
    double best = 1e30;
    const Segment* bestSeg = nullptr;
    for (const Segment* s : j.copperOn(t.layer)) {
        if (s == &t || s->net == t.net || (partner && s->net == *partner) || !near(*s, t, d)) continue;
        double x = 0, y = 0;
        const double e = Coupling::edgeGap(t, *s, &x, &y);
        // Testing the pin only for a closer candidate saves lookups. A segment excused at a pin
        // leaves `best` untouched, so a wider gap elsewhere can still be reported.
        if (e < best && !j.atPin(t.net, x, y)) {
            best = e;
            bestSeg = s;
        }
    }
    // The 1e-9 m slack lets a track at exactly the asked distance pass.
    if (!bestSeg || !(best < d - 1e-9)) return;
    j.add(levelOf(in), id,
          t.net + " runs " + metresText(std::max(best, 0.0)) + " from " + bestSeg->net + " on " +
              boardLayerName(t.layer) + "; " + metresText(d) + " is asked",
          "Keep " + metresText(d) + " from other signals there.", in.id);
}

// Runs the net's own intents, then looks at the same copper from the neighbours' side. The caller
// must already have checked the net, the layer and the width, because copperOn indexes by layer
// without a test.
void trackChecks(Judge& j, const Segment& t, const std::string& id) {
    const std::string L = boardLayerName(t.layer);
    const LayerView view = viewOf(j.design.stackup, t.layer);
    for (const Intent* in : j.intentsOf(t.net)) {
        switch (in->kind) {
        case IntentKind::Impedance: impedanceCheck(j, t, *in, view, id); break;
        case IntentKind::Spacing: spacingCheck(j, t, *in, id); break;
        // Plane-edge and return-via constraints are restated under this kind as well, so the rule
        // name is what picks out the continuous-plane rule.
        case IntentKind::Reference:
            if (!view.supported && startsWith(in->rule, "return_path"))
                j.add(levelOf(*in), id, t.net + " on " + L + " has no reference plane: " + view.why,
                      "Route it on a layer next to a plane.", in->id);
            break;
        case IntentKind::Width:
            for (const LayerGeometry& g : in->layers)
                if (g.layer == t.layer && g.width > t.width + 1e-9)
                    j.add(levelOf(*in), id,
                          t.net + " " + metresText(t.width) + " wide on " + L +
                              " is narrower than its current needs (" + metresText(g.width) + ")",
                          "Make it at least " + metresText(g.width) + " wide.", in->id);
            break;
        default: break;
        }
    }
    bool shorted = false;
    // Nets whose spacing has already been reported for this track, so a neighbour made of many
    // segments gives one finding.
    std::set<std::string> spaced;
    for (const Segment* s : j.copperOn(t.layer)) {
        // The margin is never negative, so overlapping copper passes this filter even when no
        // spacing intent exists.
        if (s == &t || s->net == t.net || !near(*s, t, j.maxSpacing)) continue;
        if (!shorted && Coupling::edgeGap(t, *s) < -1e-9) {
            shorted = true;
            j.add(2, id, t.net + " overlaps " + s->net + " on " + L + " (a short)", "Move it clear of " + s->net + ".",
                  "short");
        }
        if (spaced.count(s->net)) continue;
        const std::string* theirPartner = j.partner(s->net);
        // The halves of a pair are meant to run close, so the neighbour's spacing does not apply
        // to its own partner.
        if (theirPartner && *theirPartner == t.net) continue;
        auto o = j.spacingByNet.find(s->net);
        if (o == j.spacingByNet.end()) continue;
        const double D = o->second->distance;
        if (!near(*s, t, D)) continue;
        double x = 0, y = 0;
        // The neighbour goes first here, the reverse of spacingCheck, because the pins that excuse
        // closeness are those of the net that owns the rule.
        const double e = Coupling::edgeGap(*s, t, &x, &y);
        // Overlaps are left to the short test above. With 0.5 mm asked and 0.3 mm present, the
        // finding asks for a move of 0.2 mm.
        if (e < -1e-9 || e >= D - 1e-9 || j.atPin(s->net, x, y)) continue;
        j.add(levelOf(*o->second), id,
              t.net + " runs " + metresText(e) + " from " + s->net + " on " + L + "; " + s->net + " keeps " +
                  metresText(D),
              "Move it " + metresText(D - e) + " further from " + s->net + ".", o->second->id);
        // Recorded only after a finding, so a segment that passes does not hide a closer one of
        // the same net.
        spaced.insert(s->net);
    }
}

// Vias are refused on the same grounds as tracks, so that apply never drops one unseen.
void viaChecks(Judge& j) {
    int number = 0;
    for (const Edit::Via& v : j.edit.vias) {
        ++number;
        // The number is the via's place in the whole edit, counted from 1, not within its net: a
        // via of GND listed second is "via:GND#2" whatever the first belongs to.
        const std::string id = "via:" + v.net + "#" + std::to_string(number);
        // The tests form a chain, so a via gets one finding at most, for the first thing wrong
        // with it.
        if (v.net.empty()) {
            j.add(2, id, "A via with no net.", "Name its net.", "edit");
        } else if (!j.knownNet(v.net)) {
            j.add(2, id, "No net '" + v.net + "' on the board.", "", "edit");
        } else if (!copperLayer(j.design.stackup, v.from) || !copperLayer(j.design.stackup, v.to)) {
            // Names the start layer when that is the bad one, even if the end layer is bad too.
            const int bad = copperLayer(j.design.stackup, v.from) ? v.to : v.from;
            j.add(2, id, boardLayerName(bad) + " is not a copper layer of this board.", "", "edit");
        } else if (!(v.drill > 0) || !(v.diameter > 0)) {
            j.add(2, id, "A via of " + v.net + " with no drill or no diameter.", "Give its drill and diameter.",
                  "edit");
        }
    }
}

} // namespace

// Returns -1 for an empty list, so "no findings" stays distinct from any level used here.
int worstLevel(const std::vector<Finding>& findings) {
    int worst = -1;
    for (const Finding& f : findings) worst = std::max(worst, f.level);
    return worst;
}

// The nets an edit touches, sorted and without duplicates. Removed ids have to be searched for,
// since an id does not tell its net.
std::vector<std::string> netsOf(const Design& design, const Edit& edit) {
    std::set<std::string> names;
    for (const Segment& t : edit.add) names.insert(t.net);
    for (const Edit::Via& v : edit.vias) names.insert(v.net);
    for (const std::string& id : edit.remove) {
        if (startsWith(id, "net:")) {
            // A whole-net removal carries the name itself after the four characters of "net:", so
            // it counts whether or not the design holds that net.
            names.insert(id.substr(4));
            continue;
        }
        for (const Net& n : design.nets) {
            const bool seg = std::any_of(n.segments.begin(), n.segments.end(),
                                         [&](const Segment& s) { return s.id == id; });
            const bool via = std::any_of(n.vias.begin(), n.vias.end(), [&](const ViaRef& v) { return v.id == id; });
            if (seg || via) names.insert(n.name);
        }
    }
    // Tracks and vias without a net put an empty name in the set; they are reported one by one
    // elsewhere and have no totals to judge.
    names.erase(std::string());
    return {names.begin(), names.end()};
}

// Gathers findings in a fixed sequence: removals, added tracks, added vias, whole nets,
// surroundings. The indexes and removal sets must be filled first, since the track checks build
// their cached copper lists from them. A null `areas` skips the surroundings.
std::vector<Finding> editProblems(const Design& design, const Intents& intents, const Edit& edit,
                                  const std::vector<CopperArea>* areas) {
    Judge j(design, edit);
    // 1. Indexes.
    j.netSet.insert(design.boardNets.begin(), design.boardNets.end());
    for (const Intent& in : intents.intents) {
        for (const std::string& net : in.nets) {
            j.intentsByNet[net].push_back(&in);
            if (in.kind == IntentKind::Spacing && in.distance > 0) {
                auto it = j.spacingByNet.find(net);
                // Keeps the strictest intent; on equal distances the first one stays.
                if (it == j.spacingByNet.end() || in.distance > it->second->distance) j.spacingByNet[net] = &in;
            }
        }
        if (in.kind == IntentKind::Spacing && in.distance > 0) j.maxSpacing = std::max(j.maxSpacing, in.distance);
    }
    for (const Pair& p : design.pairs) {
        j.partnerOf[p.p] = p.n;
        j.partnerOf[p.n] = p.p;
    }
    for (const Part& part : design.parts)
        for (const PartPin& pin : part.pins) j.pinsByNet[pin.net].emplace_back(pin.x, pin.y);
    for (const std::string& id : edit.remove) {
        // An entry is either "net:" with a name, which clears the whole net, or the id of a single
        // track or via.
        if (startsWith(id, "net:")) j.removedNets.insert(id.substr(4));
        else j.removedIds.insert(id);
    }

    // 2. Removals.
    if (!j.removedIds.empty()) {
        std::unordered_set<std::string> copperIds;
        for (const Net& n : design.nets) {
            for (const Segment& s : n.segments) copperIds.insert(s.id);
            for (const ViaRef& v : n.vias) copperIds.insert(v.id);
        }
        for (const Segment& s : design.neighbours) copperIds.insert(s.id);
        for (const std::string& id : j.removedIds)
            if (!copperIds.count(id))
                j.add(2, "seg:" + id, "Nothing to remove: no copper '" + id + "' on the board.", "", "edit");
    }

    // 3. Copper after the edit.
    std::map<std::string, After> after;
    for (const Net& n : design.nets) {
        // The entry is created before the removal test, so a removed net starts from zero:
        // clearing it and adding 30 mm of track gives 30 mm.
        After& a = after[n.name];
        if (j.removedNets.count(n.name)) continue;
        for (const Segment& s : n.segments)
            if (!j.removedIds.count(s.id)) a.length += s.length;
        for (const ViaRef& v : n.vias)
            if (!j.removedIds.count(v.id)) ++a.vias;
    }
    for (const Segment& t : edit.add) after[t.net].length += detail::lengthOf(t);
    for (const Edit::Via& v : edit.vias) ++after[v.net].vias;

    // 4. Added tracks, then the sanity of added vias.
    int number = 0;
    for (const Segment& t : edit.add) {
        ++number;
        // A track without an id is named by its net and its place in the edit, such as "seg:CLK#3"
        // for the third track.
        const std::string id = "seg:" + (t.id.empty() ? t.net + "#" + std::to_string(number) : t.id);
        // The order matters: trackChecks runs only for a known net, a real copper layer and a
        // positive width, and a bad track gets one finding instead of several that follow from the
        // first.
        if (t.net.empty()) {
            j.add(2, id, "A track with no net.", "Name its net.", "edit");
        } else if (!j.knownNet(t.net)) {
            j.add(2, id, "No net '" + t.net + "' on the board.", "", "edit");
        } else if (!copperLayer(design.stackup, t.layer)) {
            j.add(2, id, boardLayerName(t.layer) + " is not a copper layer of this board.", "", "edit");
        } else if (!(t.width > 0)) {
            j.add(2, id, "A track of " + t.net + " with no width.", "", "edit");
        } else {
            trackChecks(j, t, id);
        }
    }
    viaChecks(j);

    // 5. Touched nets.
    for (const std::string& net : netsOf(design, edit)) {
        // A net touched only by vias or removals is judged here too; one the design does not hold
        // gets a zero entry.
        const After& a = after[net];
        for (const Intent* in : j.intentsOf(net)) {
            // The slack absorbs rounding in a limit stored as a floating-point number: with a
            // limit of 2, two vias pass and three are refused. Length limits below are judged on
            // the maximum alone, because an edit may leave a net partly routed.
            if (in->kind == IntentKind::Vias && std::isfinite(in->max) && in->max + 1e-9 < a.vias) {
                j.add(levelOf(*in), "net:" + net,
                      net + " would have " + std::to_string(a.vias) + " via(s); at most " + fixed(in->max, 0) +
                          " are allowed",
                      "Stay on one layer longer, or change layer once.", in->id);
            } else if (in->kind == IntentKind::Length && in->unit == "m" && std::isfinite(in->max) &&
                       a.length > in->max + 1e-9) {
                // Borrowed only for its window text, so the message words the limits as the
                // constraint does.
                Constraint window;
                window.min = in->min;
                window.max = in->max;
                window.unit = in->unit;
                j.add(levelOf(*in), "net:" + net,
                      net + " would be " + metresText(a.length) + " long; " + window.window() + " is asked",
                      "Take a shorter path.", in->id);
            }
        }
    }

    // 6. Surroundings.
    if (areas) {
        // A set, so several tracks of one net cost a single look at its surroundings. Unnamed and
        // unknown nets were refused above.
        std::set<std::string> nets;
        for (const Segment& t : edit.add)
            if (!t.net.empty() && j.knownNet(t.net)) nets.insert(t.net);
        for (const std::string& net : nets) {
            const auto& list = j.intentsOf(net);
            // Only reference and crosstalk intents depend on what lies around the net; without one
            // the costlier call is skipped.
            const bool wanted = std::any_of(list.begin(), list.end(), [](const Intent* in) {
                return in->kind == IntentKind::Reference || in->kind == IntentKind::Crosstalk;
            });
            if (!wanted) continue;
            Surroundings s = surroundings(design, intents, *areas, edit, net);
            for (Finding& f : s.findings) j.out.push_back(std::move(f));
        }
    }
    // A member of a local object is copied by a plain return, so the move is spelled out.
    return std::move(j.out);
}

} // namespace HS::Gate
