// Validation of a patch against the design it is written for.
#include "hs/patch/patch_detail.h"
#include "hs/patch/patches.h"

#include "hs/emc.h"
#include "hs/names.h"
#include "hs/protocols.h"
#include "hs/stackup.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace HS {

namespace detail {

// " CLK , , DQ 0 " gives "CLK" and "DQ 0": the blank item vanishes and the inner space stays.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::string item;
    // Trailing spaces can only be told from inner ones once the item ends, so they are trimmed
    // here and not while reading.
    const auto close = [&] {
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (!item.empty()) out.push_back(item);
        item.clear();
    };
    for (char c : text) {
        if (c == ',') {
            // A space is dropped only while the item is still empty, which removes leading spaces
            // and keeps inner ones.
            close();
        } else if (c != ' ' || !item.empty()) {
            item += c;
        }
    }
    // No comma follows the last item, so it has to be closed by hand.
    close();
    return out;
}

} // namespace detail

namespace {

using K = PatchOp::Kind;

bool finite(double v) { return std::isfinite(v); }

// Inclusive range of each class rule, SI units.
const std::map<std::string, std::pair<double, double>>& ruleRanges() {
    // Built once, on first use. The keys double as the list of known rules: judge reports a name
    // without an entry as unknown, so a new class rule needs its range here.
    static const std::map<std::string, std::pair<double, double>> table = {
        {"z0", {10, 200}},          {"zdiff", {20, 300}},        {"tolerance_pct", {1, 50}},
        {"max_skew", {0, 0.1}},     {"target_length", {0, 2}},   {"length_tolerance", {0, 0.1}},
        {"rise_time", {1e-12, 1e-6}}, {"max_vias", {-1, 100}},   {"max_stub", {0, 0.01}},
        {"min_coupling", {0, 100}}, {"hard", {0, 1}},            {"max_crosstalk", {0, 50}},
        {"frequency", {0, 1e11}},   {"swing", {0, 50}},          {"max_skew_time", {0, 1e-9}},
    };
    return table;
}

bool onBoard(const Design& d, const std::string& net) {
    return std::find(d.boardNets.begin(), d.boardNets.end(), net) != d.boardNets.end();
}

// Both ends are included. NaN and infinities are outside, so callers that test !within also reject
// a value that was left unset.
bool within(double v, double lo, double hi) { return finite(v) && v >= lo && v <= hi; }

// Works for any container whose items have an `id` string; the error messages use it to list the
// accepted names.
template <class Items>
std::string joined(const Items& items) {
    std::string s;
    for (const auto& i : items) {
        if (!s.empty()) s += ", ";
        s += i.id;
    }
    return s;
}

// A layer beyond the board's 32 copper layers names nothing; -1 stands for every layer.
void judgeLayer(const Design& d, int layer, std::vector<std::string>& out) {
    // The range is tested first, so the stack-up is asked only about real layer numbers. A layer
    // gets one message at most, and -1 passes both tests.
    if (!(layer >= -1 && layer <= kBottomLayer))
        out.push_back("layer " + std::to_string(layer) + " is not a board layer (0-31, -1 every layer)");
    else if (!(layer < 0 || d.stackup.indexOfCopper(layer) >= 0))
        out.push_back(boardLayerName(layer) + " is not in the stack-up");
}

// A wrong layer name does not end the checks, so a bad name and a bad value are reported together.
// Thickness is in metres: 35e-6 passes, while 35, meant as micrometres, fails.
void judgeStackupLayer(const Design& d, const PatchOp& o, std::vector<std::string>& out) {
    const std::string& F = o.field;
    const double v = o.value;
    const bool found = std::any_of(d.stackup.layers.begin(), d.stackup.layers.end(),
                                   [&](const StackLayer& l) { return l.name == o.target; });
    if (!found) out.push_back("no stack-up layer '" + o.target + "'");
    if (F == "thickness") {
        if (!within(v, 5e-6, 0.005)) out.push_back("thickness 5 um-5 mm");
    } else if (F == "er") {
        if (!within(v, 1, 15)) out.push_back("er 1-15");
    } else if (F == "tanD") {
        if (!within(v, 0, 0.1)) out.push_back("tanD 0-0.1");
    } else if (F != "plane") {
        // The field "plane" gets here without a message, whatever its value.
        out.push_back("unknown field '" + F + "'");
    }
}

// A bound that is not finite counts as absent, and one bound is enough for a window. ReturnPath
// and CriticalLength may have none.
void judgeConstraint(const Constraint& c, std::vector<std::string>& out) {
    const int type = static_cast<int>(c.type);
    if (c.id.empty()) out.push_back("the constraint has no id");
    // The cast lets a number outside the enumeration be caught. The test relies on Decoupling
    // being the last enumerator, so a type added after it would be refused until this line
    // follows.
    if (type < 0 || type > static_cast<int>(ConstraintType::Decoupling)) {
        out.push_back("unknown constraint type " + std::to_string(type));
    } else if (!finite(c.min) && !finite(c.max) && c.type != ConstraintType::ReturnPath &&
               c.type != ConstraintType::CriticalLength) {
        out.push_back("the constraint has no window");
    }
    // Needs both bounds; equal ones are accepted as a window of a single value.
    if (finite(c.min) && finite(c.max) && c.min > c.max) out.push_back("the window's min is above its max");
}

// Collects every problem of the interface instead of stopping at the first, so one validation can
// list a bad profile, absent nets and clashes with other interfaces.
void judgeInterface(const Design& d, const Interface& f, std::vector<std::string>& out) {
    if (f.id.empty()) out.push_back("the interface needs an id");
    if (const Protocols::Profile* p = Protocols::profile(f.profile)) {
        // An empty variant is accepted for every profile; a stated one must match a variant id of
        // this profile exactly.
        const bool known =
            f.variant.empty() || std::any_of(p->variants.begin(), p->variants.end(),
                                             [&](const Protocols::Variant& x) { return x.id == f.variant; });
        if (!known) out.push_back("profile " + p->id + " has no variant '" + f.variant + "'");
    } else {
        out.push_back("unknown profile '" + f.profile + "' (" + joined(Protocols::profiles()) + ")");
    }
    if (f.pairs.empty() && f.nets.empty()) out.push_back("the interface has no members");
    for (const std::string& pair : f.pairs)
        if (pair.find(" / ") == std::string::npos) out.push_back("pair '" + pair + "' is not 'P / N'");
    // With an empty board net list there is nothing to compare with, so the membership test is
    // skipped instead of rejecting every net. judgeRail does the same.
    if (!d.boardNets.empty())
        for (const std::string& net : f.allNets())
            if (!onBoard(d, net)) out.push_back("no net '" + net + "' on the board");
    for (const auto& [net, role] : f.roles)
        if (role != "tx" && role != "rx" && role != "clk" && role != "data")
            out.push_back("role of " + net + " must be tx, rx, clk or data");
    for (const Interface& other : d.interfaces) {
        // An interface with the same id is the one being set again, and its own members must not
        // count as already taken.
        if (other.id == f.id) continue;
        // Compares whole strings, pairs with pairs and nets with nets, and reports each shared
        // member with the id of the interface that holds it.
        const auto shared = [&](const std::vector<std::string>& mine, const std::vector<std::string>& theirs) {
            for (const std::string& m : mine)
                if (std::find(theirs.begin(), theirs.end(), m) != theirs.end())
                    out.push_back(m + " is already in " + other.id);
        };
        shared(f.pairs, other.pairs);
        shared(f.nets, other.nets);
    }
}

void judgeRail(const Design& d, const Rail& r, std::vector<std::string>& out) {
    if (r.net.empty())
        out.push_back("the rail needs a net");
    else if (!d.boardNets.empty() && !onBoard(d, r.net))
        out.push_back("no net '" + r.net + "' on the board");
    // Judged from the net's name alone, separately from whether the net is on the board.
    if (powerKindOf(r.net) == PowerKind::Ground) out.push_back(r.net + " is a ground, not a rail");
    // A value that is not finite means "not stated" and passes. A finite one must be above 0 and
    // at most `hi`: ripple NaN is accepted, ripple 0 and ripple 60 are not.
    const auto stated = [&](double x, double hi, const char* problem) {
        if (finite(x) && !(x > 0 && x <= hi)) out.push_back(problem);
    };
    stated(r.voltage, 1000, "voltage must be 0-1000 V");
    stated(r.ripple, 50, "ripple must be 0-50 %");
    stated(r.transient, 1000, "load step must be 0-1000 A");
    stated(r.dc, 1000, "current must be 0-1000 A");
    // Unlike the values above, the band may not be left open: both ends must be finite, the low
    // one positive and the high one strictly greater.
    if (!(finite(r.bandLow) && finite(r.bandHigh) && r.bandLow > 0 && r.bandHigh > r.bandLow))
        out.push_back("the band must be fLow < fHigh");
}

// The problems of one operation, without the prefix.
void judge(const Design& d, const PatchOp& o, std::vector<std::string>& out) {
    const std::string& T = o.target;
    const std::string& X = o.text;
    const std::string& F = o.field;
    const double v = o.value;
    // What target, text, field and value mean depends on the kind, so each case reads only the
    // members its operation uses. The cases add messages and do not stop at the first one.
    switch (o.op) {
    case K::SetClassWidth:
    case K::SetClassGap:
        if (!d.cls(T)) out.push_back("no net class '" + T + "'");
        judgeLayer(d, o.layer, out);
        // The value is in metres, so 2e-5 is 0.02 mm and 0.01 is 10 mm.
        if (!within(v, 2e-5, 0.01)) out.push_back("value must be 0.02-10 mm");
        break;
    case K::SetClassRule: {
        if (!d.cls(T)) out.push_back("no net class '" + T + "'");
        // The range comes from the entry found, so an unknown rule gets that message alone and its
        // value is not judged.
        const auto it = ruleRanges().find(F);
        if (it == ruleRanges().end())
            out.push_back("unknown rule '" + F + "'");
        else if (!within(v, it->second.first, it->second.second))
            out.push_back(F + " out of range");
        break;
    }
    case K::AssignNetClass:
        if (!d.net(T)) out.push_back("no high-speed net '" + T + "' in the model");
        if (!d.cls(X)) out.push_back("no net class '" + X + "'");
        break;
    case K::AddPair:
        // The names themselves are not looked up; the next line only refuses a net that already
        // belongs to a pair.
        if (T.empty() || X.empty() || T == X) out.push_back("a pair needs two different nets");
        if (d.pairOf(T) || d.pairOf(X)) out.push_back("a net is already in a pair");
        break;
    case K::AddGroup:
        if (T.empty()) out.push_back("the group needs a name");
        // Counted after splitList has dropped empty items, so "A, ," is one net and is refused.
        if (detail::splitList(X).size() < 2) out.push_back("a group needs two nets or more");
        // The field decides the unit: with "time" the value is in seconds and must be above 0,
        // otherwise it is in metres and 0 is allowed. 25e-12 with "time" is a tolerance of 25 ps.
        if (F == "time") {
            if (!(finite(v) && v > 0 && v <= 1e-9)) out.push_back("a time tolerance must be 0-1000 ps");
        } else if (!within(v, 0, 0.1)) {
            out.push_back("tolerance must be 0-100 mm");
        }
        break;
    case K::SetTrackWidth: {
        const Net* n = d.net(T);
        if (!n)
            out.push_back("no high-speed net '" + T + "'");
        else if (n->segments.empty())
            out.push_back(T + " has no routed copper");
        judgeLayer(d, o.layer, out);
        // A NaN minimum must be replaced before std::max, which would return the NaN, and then
        // every width would fail the comparison below. With a minimum of 1e-4 the limit is 0.1 mm;
        // with none it is 0.02 mm.
        const double least = std::max(std::isnan(d.minWidth) ? 0.0 : d.minWidth, 2e-5);
        if (!(finite(v) && v <= 0.01 && v >= least)) out.push_back("width below the fab minimum or above 10 mm");
        break;
    }
    case K::TuneLength:
        if (!d.net(T)) out.push_back("no high-speed net '" + T + "'");
        if (!within(v, 1e-6, 0.5)) out.push_back("length to add must be 0-500 mm");
        break;
    case K::SetStackupLayer: judgeStackupLayer(d, o, out); break;
    case K::AddConstraint: judgeConstraint(o.constraint, out); break;
    case K::SetConstraintState:
        if (X != "accepted" && X != "proposed" && X != "disabled")
            out.push_back("state must be accepted, proposed or disabled");
        break;
    case K::SetInterface: judgeInterface(d, o.interface, out); break;
    case K::RemoveInterface:
        if (!d.iface(T)) out.push_back("no interface '" + T + "'");
        break;
    case K::SetRail: judgeRail(d, o.rail, out); break;
    case K::SetEmcLimit:
        if (!Emc::limit(X)) out.push_back("unknown limit '" + X + "' (" + joined(Emc::limits()) + ")");
        // A margin that is not finite counts as not stated and passes; only a finite one has to
        // lie within 0-40 dB.
        if (finite(v) && !(v >= 0 && v <= 40)) out.push_back("margin must be 0-40 dB");
        break;
    case K::SetFabTolerance:
        if (F == "width_pct" || F == "height_pct" || F == "er_pct" || F == "thickness_pct") {
            if (!within(v, 0, 50)) out.push_back("a tolerance must be 0-50 %");
        } else if (F != "stated") {
            // The field "stated" passes with any value; the percentages are limited to 0-50.
            out.push_back("field must be width_pct, height_pct, er_pct, thickness_pct or stated");
        }
        break;
    }
}

} // namespace

// Each operation is judged against the design as given, not as earlier operations would leave it.
// Adding the same new pair twice therefore passes here both times.
std::vector<std::string> validatePatch(const Design& design, const Patch& patch) {
    if (patch.ops.empty()) return {"the patch has no operations"};
    std::vector<std::string> out;
    std::vector<std::string> found;
    for (std::size_t i = 0; i < patch.ops.size(); ++i) {
        const PatchOp& o = patch.ops[i];
        found.clear();
        judge(design, o, found);
        // Operations are numbered from 1 in messages, so the first one reads "op 1 (...): ".
        const std::string prefix = "op " + std::to_string(i + 1) + " (" + opKindId(o.op) + "): ";
        for (const std::string& f : found) out.push_back(prefix + f);
    }
    return out;
}

} // namespace HS
