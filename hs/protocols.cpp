/*
 * Turns the layout requirements of an interface's profile into constraints, and scores a check run
 * against them. Both constraintsFor and summarize pick requirements with appliesToVariant and
 * build them with constraintOf. That sharing matters: summarize finds a requirement's results by
 * comparing their ruleId with the id constraintOf gives it, so an id built differently in one
 * place would leave rows without results. Roles given by the interface, or else guessed from
 * names, decide which rows count. signalOf stands apart and fills a net's edge, swing and
 * frequency from successively weaker sources.
 */
#include "hs/protocols.h"

#include "hs/units_detail.h"

#include <sstream>

namespace HS::Protocols {
namespace {

// An interface naming an unknown variant gets the profile's first one through variantOf. The
// result is empty only if no variant is found, and then requirements that list variants drop out
// while unrestricted ones stay.
std::string variantInForce(const Profile& p, const Interface& iface) {
    const Variant* v = variantOf(p, iface.variant);
    return v ? v->id : std::string();
}

bool contains(const std::string& lowered, const char* word) { return lowered.find(word) != std::string::npos; }

// The word stands alone: no letter right before or right after it. Both texts lower-cased.
bool hasToken(const std::string& lowered, const std::string& word) {
    // An empty word is found at every position, so without this guard it could count as a token.
    if (word.empty()) return false;
    // The search resumes one character on, because an early hit inside a longer word must not hide
    // a later one that stands alone.
    for (std::size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1)) {
        const bool before = at == 0 || !HS::detail::isLetter(lowered[at - 1]);
        const std::size_t end = at + word.size();
        const bool after = end >= lowered.size() || !HS::detail::isLetter(lowered[end]);
        if (before && after) return true;
    }
    return false;
}

bool anyOf(const std::string& lowered, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (contains(lowered, w)) return true;
    return false;
}

bool positive(double x) { return x > 0; } // NaN is not

} // namespace

bool appliesToVariant(const Requirement& requirement, const std::string& variant) {
    if (requirement.variants.empty()) return true;
    std::istringstream in(requirement.variants);
    std::string piece;
    // Pieces are compared whole and untrimmed, so the list must be written without spaces: "a, b"
    // yields " b", which does not match "b".
    while (std::getline(in, piece, ','))
        if (piece == variant) return true;
    return false;
}

Constraint constraintOf(const Interface& iface, const Profile& profile, const Requirement& requirement) {
    Constraint c;
    c.scope.kind = ScopeKind::Interface;
    c.scope.name = iface.id;
    c.id = makeConstraintId(requirement.type, c.scope);
    // The suffix keeps requirements of one type apart when they address different roles, for
    // instance one ending in "#tx" and another in "#clk". Two with the same type and applies_to
    // would share an id and therefore each other's results.
    if (!requirement.applies_to.empty()) c.id += "#" + requirement.applies_to;
    c.type = requirement.type;
    c.target = requirement.target;
    c.min = requirement.min;
    c.max = requirement.max;
    c.unit = requirement.unit;
    c.hard = requirement.hard;
    c.source = requirement.source;
    c.basis = requirement.basis;
    c.family = "compliance:" + iface.id;
    c.appliesTo = requirement.applies_to;
    c.state = Constraint::State::Accepted;
    c.precedence = defaultPrecedence(ScopeKind::Interface);
    c.note = profile.name;
    if (!requirement.note.empty()) c.note += ": " + requirement.note;
    c.freq = requirement.freq_hz;
    return c;
}

std::vector<Constraint> constraintsFor(const Design&, const Interface& iface) {
    std::vector<Constraint> out;
    const Profile* p = profile(iface.profile);
    if (!p) return out;
    const std::string variant = variantInForce(*p, iface);
    for (const Requirement& r : p->requirements)
        if (appliesToVariant(r, variant)) out.push_back(constraintOf(iface, *p, r));
    return out;
}

std::vector<Constraint> constraintsFor(const Design& design) {
    std::vector<Constraint> out;
    for (const Interface& iface : design.interfaces) {
        std::vector<Constraint> one = constraintsFor(design, iface);
        out.insert(out.end(), std::make_move_iterator(one.begin()), std::make_move_iterator(one.end()));
    }
    return out;
}

std::string guessRole(const std::string& name) {
    const std::string n = HS::detail::lower(name);
    // Clock words must be tried first: "tx_clk" also contains "tx_" and would otherwise be taken
    // for a transmit signal. The short "ck" needs the token test, since a plain search would find
    // it in "back".
    if (anyOf(n, {"txc", "rxc", "gtx_clk", "tx_clk", "rx_clk", "sck", "sclk", "dqs", "clk", "ck_t", "ck_c", "clock"}) ||
        hasToken(n, "ck"))
        return "clk";
    // A name that matches both directions ends up as "tx", because this test precedes the receive
    // one.
    if (anyOf(n, {"sstx", "pet", "_tx", "tx_", "txp", "txn", "tx0", "tx1", "tx2", "tx3", "hso"}) || hasToken(n, "tx"))
        return "tx";
    if (anyOf(n, {"ssrx", "per", "_rx", "rx_", "rxp", "rxn", "rx0", "rx1", "rx2", "rx3", "hsi"}) || hasToken(n, "rx"))
        return "rx";
    return "data";
}

Signal signalOf(const Design& design, const std::string& net) {
    Signal s;
    const Net* n = design.net(net);
    const ClassRules* c = n ? design.cls(n->className) : nullptr;
    if (c) {
        s.rise = c->rise;
        s.swing = c->swing;
        s.frequency = c->frequency;
        // The class is credited once it gives at least one usable value. The others stay not
        // positive and are filled below.
        if (positive(s.rise) || positive(s.swing) || positive(s.frequency)) s.source = "class '" + c->name + "'";
    }
    for (const Interface* iface : design.interfacesOf(net)) {
        const Profile* p = profile(iface->profile);
        if (!p) continue;
        // Writing the test as "not positive" also replaces NaN, which a comparison with "<= 0"
        // would let through. Values the class already gave are kept.
        if (!positive(s.rise)) s.rise = p->edge;
        if (!positive(s.swing)) s.swing = p->swing;
        // An alternating bit pattern repeats every two bits, so 5e9 bit/s gives 2.5e9 Hz.
        if (!positive(s.frequency)) s.frequency = p->bit_rate / 2;
        if (!s.source.empty()) s.source += ", ";
        s.source += "profile " + p->name;
        // Only the first interface with a known profile contributes, so values from different
        // profiles are never mixed.
        break;
    }
    // The board default covers the edge alone. Swing and frequency may still be unset on return,
    // so callers have to test them.
    if (!positive(s.rise) && positive(design.defaultRise)) {
        s.rise = design.defaultRise;
        if (!s.source.empty()) s.source += ", ";
        s.source += "board default edge";
    }
    return s;
}

Summary summarize(const Design&, const Interface& iface, const CheckRun& run) {
    Summary s;
    s.interface = &iface;
    s.profile = profile(iface.profile);
    if (!s.profile) {
        s.headline = "Unknown profile '" + iface.profile + "'";
        return s;
    }
    s.variant = variantOf(*s.profile, iface.variant);
    const std::string variant = s.variant ? s.variant->id : std::string();

    bool tx = false, rx = false, clk = false, notClk = false;
    // A role stated by the interface wins over the guess from the name. The flags accumulate over
    // all pairs and nets.
    auto note = [&](const std::string& item) {
        std::string role = iface.roleOf(item);
        if (role.empty()) role = guessRole(item);
        tx = tx || role == "tx";
        rx = rx || role == "rx";
        clk = clk || role == "clk";
        // Anything that is not a clock counts here, so "data" requirements also apply to an
        // interface that has only tx and rx items.
        notClk = notClk || role != "clk";
    };
    for (const std::string& p : iface.pairs) note(p);
    for (const std::string& n : iface.nets) note(n);

    int total = 0, met = 0;
    for (const Requirement& r : s.profile->requirements) {
        if (!appliesToVariant(r, variant)) continue;
        Row row;
        row.requirement = r;
        row.constraint = constraintOf(iface, *s.profile, r);
        const std::string& a = r.applies_to;
        // A requirement aimed at something the interface lacks keeps its row, but is left out of
        // the totals, the counts and the overall status.
        if ((a == "tx" && !tx) || (a == "rx" && !rx) || (a == "clk" && !clk) || (a == "data" && !notClk) ||
            (a == "pair" && iface.pairs.empty()) || (a == "single" && iface.nets.empty()))
            row.applicable = false;
        const CheckResult* worst = nullptr;
        for (const CheckResult& res : run.results) {
            if (res.ruleId != row.constraint.id) continue;
            // These point into run.results, so that vector must not be resized or destroyed while
            // the summary is in use.
            row.results.push_back(&res);
            // A lower rank is worse. On a tie the earlier result stays, and its text becomes the
            // row's value.
            if (!worst || statusRank(res.status) < statusRank(worst->status)) worst = &res;
        }
        // With no matching result the row keeps its default, NotRun.
        if (worst) {
            row.status = worst->status;
            row.value = worst->result;
        }
        if (row.applicable) {
            ++total;
            if (row.status == Status::Pass) ++met;
            ++s.counts[row.status];
        }
        s.rows.push_back(std::move(row));
    }
    // Uses count rather than operator[], which would insert zero entries into the map handed to
    // the caller.
    auto any = [&](Status st) { return s.counts.count(st) > 0; };
    // The first status present in this order decides. With nine passes and one stale row the
    // summary is Stale, while the headline still says "9 of 10". An interface without applicable
    // rows is NotRun, not Pass.
    if (any(Status::Fail)) s.overall = Status::Fail;
    else if (any(Status::Stale)) s.overall = Status::Stale;
    else if (any(Status::Warning)) s.overall = Status::Warning;
    else if (any(Status::Unknown)) s.overall = Status::Unknown;
    else if (any(Status::NotRun)) s.overall = Status::NotRun;
    else if (total == 0) s.overall = Status::NotRun;
    else s.overall = Status::Pass;
    s.headline = std::to_string(met) + " of " + std::to_string(total) + " layout requirements met";
    return s;
}

const char* scopeNote() {
    return "Layout requirements only: meeting them does not mean the product passes the interface's "
           "electrical compliance tests (eye, jitter, receiver tests), which need measurement on the "
           "built board.";
}

} // namespace HS::Protocols
