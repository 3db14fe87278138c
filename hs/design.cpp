/*
 * Answers questions about a board design held in plain lists: finding an entry by name, adding up
 * routed length, resolving per-layer rules and telling which nets are quiet. Lookups scan a list
 * from the front and return a pointer to the first match, or null. The pointers lead into the
 * design's own lists, so they go stale when a list grows or is replaced. Pairs are named by their
 * two nets joined with " / ", a format that Pair::id, Design::pair and Interface::allNets must
 * keep in common.
 */
#include "hs/design.h"

#include "hs/names.h"

#include <algorithm>

namespace HS {
namespace {

template <class T, class Key>
T* firstWith(std::vector<T>& list, const std::string& value, Key key) {
    for (T& item : list)
        if (key(item) == value) return &item;
    return nullptr;
}

template <class T, class Key>
const T* firstWith(const std::vector<T>& list, const std::string& value, Key key) {
    for (const T& item : list)
        if (key(item) == value) return &item;
    return nullptr;
}

// A layer entry of zero or less counts as not given, so the class-wide value applies.
double positiveOr(const std::map<int, double>& perLayer, int layer, double fallback) {
    auto it = perLayer.find(layer);
    return it != perLayer.end() && it->second > 0 ? it->second : fallback;
}

} // namespace

double Net::length() const {
    double sum = 0;
    for (const Segment& s : segments) sum += s.length;
    return sum;
}

std::map<int, double> Net::lengthByLayer() const {
    std::map<int, double> out;
    for (const Segment& s : segments) out[s.layer] += s.length;
    return out;
}

double ClassRules::widthOn(int layer) const { return positiveOr(perLayerWidth, layer, width); }

double ClassRules::gapOn(int layer) const { return positiveOr(perLayerGap, layer, gap); }

// True as soon as one high-speed rule is set. The via limit is tested with >= 0 because zero vias
// is a real limit; for the others zero means no rule.
bool ClassRules::highSpeed() const {
    return z0 > 0 || zdiff > 0 || maxSkew > 0 || maxSkewTime > 0 || targetLength > 0 || maxVias >= 0 ||
           maxStub > 0 || minCoupling > 0 || rise > 0 || maxCrosstalk > 0 || frequency > 0;
}

std::string Pair::id() const { return p + " / " + n; }

std::vector<std::string> Interface::allNets() const {
    std::vector<std::string> out;
    for (const std::string& pairText : pairs) {
        const std::size_t at = pairText.find(" / ");
        // Text without the separator is no pair and is skipped. The 3 below is the separator's
        // length, so "A / B" gives "A" and "B".
        if (at == std::string::npos) continue;
        out.push_back(pairText.substr(0, at));
        out.push_back(pairText.substr(at + 3));
    }
    out.insert(out.end(), nets.begin(), nets.end());
    return out;
}

// A net without a role gives an empty string.
std::string Interface::roleOf(const std::string& net) const {
    auto it = roles.find(net);
    return it == roles.end() ? std::string() : it->second;
}

const Net* Design::net(const std::string& n) const {
    return firstWith(nets, n, [](const Net& x) -> const std::string& { return x.name; });
}

Net* Design::net(const std::string& n) {
    return firstWith(nets, n, [](const Net& x) -> const std::string& { return x.name; });
}

const ClassRules* Design::cls(const std::string& n) const {
    return firstWith(classes, n, [](const ClassRules& x) -> const std::string& { return x.name; });
}

ClassRules* Design::cls(const std::string& n) {
    return firstWith(classes, n, [](const ClassRules& x) -> const std::string& { return x.name; });
}

// Matches either net of a pair; a net listed in several pairs yields the first.
const Pair* Design::pairOf(const std::string& n) const {
    for (const Pair& p : pairs)
        if (p.p == n || p.n == n) return &p;
    return nullptr;
}

const Pair* Design::pair(const std::string& id) const {
    // Compared piecewise, so no id text is built per pair.
    for (const Pair& p : pairs) {
        // The length test comes first so that the later offsets stay inside the id. Nets "D_P" and
        // "D_N" need 3 + 3 + 3 = 9 characters.
        if (id.size() == p.p.size() + 3 + p.n.size() && id.compare(0, p.p.size(), p.p) == 0 &&
            id.compare(p.p.size(), 3, " / ") == 0 && id.compare(p.p.size() + 3, p.n.size(), p.n) == 0)
            return &p;
    }
    return nullptr;
}

const Group* Design::group(const std::string& n) const {
    return firstWith(groups, n, [](const Group& x) -> const std::string& { return x.name; });
}

const Interface* Design::iface(const std::string& id) const {
    return firstWith(interfaces, id, [](const Interface& x) -> const std::string& { return x.id; });
}

const Rail* Design::rail(const std::string& n) const {
    return firstWith(rails, n, [](const Rail& x) -> const std::string& { return x.net; });
}

const Part* Design::part(const std::string& ref) const {
    return firstWith(parts, ref, [](const Part& x) -> const std::string& { return x.ref; });
}

// The design's own ground list is asked first; the name decides only for nets not in it.
bool Design::isGround(const std::string& n) const {
    if (std::find(grounds.begin(), grounds.end(), n) != grounds.end()) return true;
    return powerKindOf(n) == PowerKind::Ground;
}

// Quiet nets are grounds, declared rails and nets whose name marks them as a supply. A rail counts
// whatever its name looks like.
bool Design::isQuiet(const std::string& n) const {
    if (std::find(grounds.begin(), grounds.end(), n) != grounds.end()) return true;
    const PowerKind kind = powerKindOf(n);
    if (kind == PowerKind::Ground) return true;
    if (rail(n)) return true;
    return kind == PowerKind::Supply;
}

// A net may belong to several interfaces, through a pair or the plain net list. The net lists are
// built anew on each call, so keep the result when asking repeatedly.
std::vector<const Interface*> Design::interfacesOf(const std::string& n) const {
    std::vector<const Interface*> out;
    for (const Interface& i : interfaces) {
        const std::vector<std::string> all = i.allNets();
        if (std::find(all.begin(), all.end(), n) != all.end()) out.push_back(&i);
    }
    return out;
}

} // namespace HS
