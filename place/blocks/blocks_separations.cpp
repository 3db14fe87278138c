// Flat distance rules for block placement, from the layout intent and the circuit reading.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "place/blocks/blocks.h"
#include "place/blocks/blocks_detail.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles.h"

namespace AIPlace {

namespace {

// Returns a reference to one of its arguments, so the strings passed must outlive the use of the
// result.
const std::string& reason(const std::string& why, const std::string& id) { return why.empty() ? id : why; }

} // namespace

// In each rule the first number is a least distance and the second a greatest one, in mm, with 0
// for the one not set. Entries that lack a name or a positive distance are dropped.
std::vector<Separation> separationsOf(const AIPcbIntent::Intent& intent) {
    std::vector<Separation> out;
    for (const AIPcbIntent::KeepApart& k : intent.apart)
        if (!k.a.empty() && !k.b.empty() && k.minMm > 0) out.push_back({k.a, k.b, k.minMm, 0, "", reason(k.why, k.id), ""});
    const auto& th = intent.thermals;
    for (std::size_t i = 0; i < th.size(); ++i)
        for (std::size_t j = i + 1; j < th.size(); ++j) {
            // Negative watts count as zero. Sources of 4 W and 5 W get 5 x sqrt(9) = 15 mm, and so
            // does 9 W beside 0 W; only a pair with no heat at all is passed over.
            const double w = std::max(th[i].watts, 0.0) + std::max(th[j].watts, 0.0);
            if (!(w > 0) || th[i].ref == th[j].ref) continue;
            out.push_back({th[i].ref, th[j].ref, 5 * std::sqrt(w), 0, "",
                           "two heat sources (" + detail::fixed(th[i].watts, 1) + " W, " + detail::fixed(th[j].watts, 1) +
                               " W) spread out: 5 mm x sqrt(W1 + W2), a rule of thumb",
                           ""});
        }
    for (const AIPcbIntent::KeepTogether& k : intent.together) {
        if (!(k.withinMm > 0)) continue;
        // A group becomes one rule for each pair of members: three members give three rules.
        for (std::size_t i = 0; i < k.members.size(); ++i)
            for (std::size_t j = i + 1; j < k.members.size(); ++j) {
                const std::string& a = k.members[i];
                const std::string& b = k.members[j];
                if (a.empty() || b.empty() || a == b) continue;
                out.push_back({a, b, 0, k.withinMm, "", reason(k.why, k.id), ""});
            }
    }
    // An edge rule has no second part; it asks for the part within 1 mm of the edge named, or of
    // any edge.
    for (const AIPcbIntent::EdgeAt& e : intent.edges)
        if (!e.ref.empty()) out.push_back({e.ref, "", 0, 1.0, e.edge.empty() ? "any" : e.edge, reason(e.why, e.id), ""});
    return out;
}

std::vector<Separation> circuitTiesOf(const AIPcbRoles::Analysis& analysis) {
    std::vector<Separation> out;
    for (const AIPcbRoles::Constraint& c : analysis.constraints) {
        const std::string label = c.text.empty() ? c.id : c.id + ": " + c.text;
        // The first net, if there is one, goes along with the tie. Constraints of kinds other than
        // these two are ignored.
        if (c.kind == "pads_close" && c.parts.size() == 2 && c.limitMm > 0)
            out.push_back({c.parts[0], c.parts[1], 0, c.limitMm, "", label, c.nets.empty() ? "" : c.nets.front()});
        else if (c.kind == "edge" && !c.parts.empty() && c.limitMm > 0)
            out.push_back({c.parts[0], "", 0, c.limitMm, "any", label, ""});
    }
    return out;
}

} // namespace AIPlace
