/*
 * Checks what meets on each wire of one connection and turns disagreements into findings.
 * checkPins gets the pin pairs from contacts and first looks at the connectors as a whole: no nets
 * at all, or a reversed order. It then marks pairs that trade places and sends the rest through
 * checkContact, which picks a rule by which side has a net and which merely states what it takes.
 * The rules fill a pending list that is sorted by level and capped at the end; findings on a whole
 * connector or a missing pin go straight to the output.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace AIAssembly {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using detail::PinContext;

namespace {

// Rails within this of each other state one voltage; the slack keeps 3.3 against 3.35 and
// 5.0 against 5.05 on the same side of the line despite the binary fractions.
constexpr double kRailSlack = 0.05 + 1e-9;

Finding finding(const Interconnect& connection, Severity level, std::string text, std::string fix, std::string code) {
    return Finding{level, connection.id, std::move(text), std::move(fix), std::move(code)};
}

std::string classText(NetRole role) {
    switch (role) {
    case NetRole::ground: return "ground";
    case NetRole::supply: return "a supply";
    case NetRole::signal: break;
    }
    return "a signal";
}

// The runs of letters and digits of the upper-cased text.
std::set<std::string> wordsOf(const std::string& text) {
    const std::string u = AIText::upper(text);
    std::set<std::string> words;
    std::size_t i = 0;
    while (i < u.size()) {
        while (i < u.size() && !AIText::isAlnum(u[i])) ++i;
        const std::size_t start = i;
        while (i < u.size() && AIText::isAlnum(u[i])) ++i;
        if (i > start) words.insert(u.substr(start, i - start));
    }
    return words;
}

// One side of a pin pair as the rules see it.
struct Side {
    // The pointers borrow from the PinContext and the Contact given to sideOf, so a Side must not
    // outlive either. connector and pin may be null; the rules dereference net, pinName and
    // endText without a test, because sideOf sets them in every case.
    const Connector* connector = nullptr;
    const Pin* pin = nullptr;  // null when the pin was not found
    const std::string* pinName = nullptr;
    const std::string* net = nullptr;
    const std::string* endText = nullptr;
    const End* end = nullptr;
    const std::vector<std::string>* supplies = nullptr;
    bool found = false;

    // A pin that declares what it takes but carries no net: an input waiting for whatever the
    // other side offers. Once it has a net, that net is judged instead.
    bool needsInput() const { return pin && pin->takes != Takes::unstated && net->empty(); }
    std::string text() const { return *endText + " pin " + *pinName; }
};

Side sideOf(const PinContext& c, const Contact& contact, bool a) {
    Side s;
    s.connector = a ? c.a : c.b;
    s.pinName = a ? &contact.pinA : &contact.pinB;
    s.net = a ? &contact.netA : &contact.netB;
    s.endText = a ? &c.endA : &c.endB;
    s.end = a ? &c.connection.a : &c.connection.b;
    s.supplies = a ? &c.suppliesA : &c.suppliesB;
    s.found = a ? contact.foundA : contact.foundB;
    // The pin is looked up when the contact found it, so it stays null for an absent connector or
    // a name the connector does not have.
    if (s.connector && s.found) s.pin = s.connector->pin(*s.pinName);
    return s;
}

const char* const kFixPinout = "fix the pinout of one side, or the pin map of ";

// n is the side with the net and e the one without; the caller puts them in that order.
void oneNetMissing(PinContext& c, const Side& n, const Side& e) {
    // With pins matched by name, a pin the other connector lacks is no wiring error. A pin map
    // names both pins on purpose, so there the check goes on.
    if (!e.found && c.connection.pinMap.empty()) return;
    if (n.pin && n.pin->optional) return;
    const std::string x = n.text(), y = e.text();
    const std::string& net = *n.net;
    // A spare supply, ground or bare designation such as GPIO4 is worth a Note. A named signal
    // such as SDA is expected to reach something, so it gets the Warning below.
    if (classify(net, *n.supplies) != NetRole::signal || detail::pinDesignation(net)) {
        c.pending.push_back(finding(c.connection, Severity::Note,
                                    x + " offers " + net + " and " + y + " does not use it", "",
                                    "interconnect: pin not used"));
        return;
    }
    c.pending.push_back(finding(
        c.connection, Severity::Warning,
        x + " carries " + net + " and " + y + " is not connected — on " + c.connection.id + " that wire goes nowhere",
        "connect " + y + " to its " + net + ", or free " + x, "interconnect: open on one side"));
}

// A named signal meets a bare pin designation: where does the designation's board offer the
// named signal's role?
void functionRule(PinContext& c, const Side& d, const Side& m) {
    // d is the side with the bare designation and m the one with the named signal.
    const std::string& dn = *d.net;
    const std::string& mn = *m.net;
    const std::set<std::string> roles = detail::rolesOf(mn);
    if (roles.empty()) return;
    // The set is sorted, so a name with several roles is judged by the alphabetically first one.
    const std::string& role = *roles.begin();
    std::string hit;
    // All connections between the two boards are searched, this one included, because the role may
    // come out on another connector. Both orientations are tried, since either board may be listed
    // as a.
    for (const Interconnect& x : c.assembly.connections) {
        for (int side = 0; side < 2 && hit.empty(); ++side) {
            const End& end = side == 0 ? x.a : x.b;
            const End& other = side == 0 ? x.b : x.a;
            if (end.board != d.end->board || other.board != m.end->board) continue;
            const Connector* conn = detail::connectorIn(c.boards, end);
            if (!conn) continue;
            for (const Pin& p : conn->pins) {
                if (p.net.empty() || !detail::rolesOf(p.net).count(role)) continue;
                if (classify(p.net, *d.supplies) != NetRole::signal) continue;
                hit = end.text() + " pin " + p.name + " (" + p.net + ")";
                break;
            }
        }
        if (!hit.empty()) break;
    }
    const std::string head = mn + " (" + m.text() + ") lands on " + dn + " (" + d.text() + ")";
    // Example: SDA lands on GPIO4. If that board carries SDA on some pin, the wire likely belongs
    // there and a Warning names the pin; if not, GPIO4 may still serve and a Note asks for a
    // check.
    if (!hit.empty()) {
        c.pending.push_back(finding(c.connection, Severity::Warning,
                                    head + ", and " + detail::labelOf(c.assembly, d.end->board) + " has its " + role +
                                        " on " + hit + " — the bus does not reach it unless " + dn + " can be " + role +
                                        " too",
                                    "wire " + mn + " to " + hit + ", or check that " + dn + " is an " + role + " pin",
                                    "interconnect: wrong function pin"));
        return;
    }
    c.pending.push_back(finding(c.connection, Severity::Note, head + ", whose name says nothing of " + role,
                                "check that " + dn + " can be " + role, "interconnect: function not stated"));
}

void bothNets(PinContext& c, const Side& a, const Side& b) {
    const NetRole ca = classify(*a.net, *a.supplies), cb = classify(*b.net, *b.supplies);
    // Set before the names are compared, because wires whose names agree cross just as much as
    // those that do not. One signal side is enough, but ground needs both.
    if (ca == NetRole::signal || cb == NetRole::signal) c.signalCrosses = true;
    if (ca == NetRole::ground && cb == NetRole::ground) c.groundCrosses = true;
    // Equal names end the check whatever the two classes are, so a net that one board lists as
    // power and the other does not is not reported here.
    if (sameName(*a.net) == sameName(*b.net) || detail::uartCrossed(*a.net, *b.net)) return;
    const std::string p = "pin " + *a.pinName + " of " + *a.endText + " (" + *a.net + ") meets pin " + *b.pinName +
                          " of " + *b.endText + " (" + *b.net + ")";
    const std::string& id = c.connection.id;
    if (ca == NetRole::signal && cb == NetRole::signal) {
        if (namesAgree(*a.net, *b.net)) return;
        const bool da = detail::pinDesignation(*a.net), db = detail::pinDesignation(*b.net);
        if (da != db) {
            if (da)
                functionRule(c, a, b);
            else
                functionRule(c, b, a);
            return;
        }
        c.pending.push_back(finding(c.connection, Severity::Warning,
                                    p + " — one wire, two names: fine if they are one signal, a crossed pinout if not",
                                    "give both sides one name, or correct the pin map of " + id,
                                    "interconnect: one wire, two names"));
        return;
    }
    if (ca == NetRole::ground && cb == NetRole::ground) {
        c.pending.push_back(finding(c.connection, Severity::Note, p + " — two grounds under two names become one net",
                                    "", "interconnect: grounds named differently"));
        return;
    }
    // Two grounds were handled above, so exactly one side is ground here and other is the class of
    // its partner.
    if (ca == NetRole::ground || cb == NetRole::ground) {
        const NetRole other = ca == NetRole::ground ? cb : ca;
        const std::string& otherNet = ca == NetRole::ground ? *b.net : *a.net;
        c.pending.push_back(finding(c.connection, Severity::Blocker,
                                    p + " — ground meets " + classText(other) + " (" + otherNet +
                                        "): it is shorted to ground the moment the boards are joined",
                                    kFixPinout + id,
                                    other == NetRole::supply ? "interconnect: ground meets supply"
                                                             : "interconnect: ground meets signal"));
        return;
    }
    if (ca == NetRole::supply && cb == NetRole::supply) {
        double va = 0, vb = 0;
        const bool sa = railVolts(*a.net, va), sb = railVolts(*b.net, vb);
        const char* const fixNames = "give them one name if they are one rail; if not, fix the pinout";
        if (sa && sb) {
            // Compared with the slack: 3.3 against 3.35 is one rail under two names, 3.3 against 5
            // is a short.
            if (std::fabs(va - vb) > kRailSlack)
                c.pending.push_back(finding(c.connection, Severity::Blocker,
                                            p + " — a " + mm(va, 2) + " V rail meets a " + mm(vb, 2) +
                                                " V rail: shorted together the moment the boards are joined",
                                            kFixPinout + id, "interconnect: two rails joined"));
            else
                c.pending.push_back(finding(c.connection, Severity::Note,
                                            p + " — the same " + mm(va, 2) + " V rail under two names", "",
                                            "interconnect: rail named differently"));
        } else if (sa || sb) {
            c.pending.push_back(
                finding(c.connection, Severity::Warning,
                        p + " — a " + mm(sa ? va : vb, 2) + " V rail meets " + (sa ? *b.net : *a.net) +
                            ", whose name states no voltage: one rail named twice, or two rails shorted",
                        fixNames, "interconnect: rail names differ"));
        } else {
            c.pending.push_back(
                finding(c.connection, Severity::Warning,
                        p + " — two supplies whose names state no voltage: one rail named twice, or two rails shorted",
                        fixNames, "interconnect: rail names differ"));
        }
        return;
    }
    c.pending.push_back(finding(c.connection, Severity::Blocker, p + " — a supply meets a signal", kFixPinout + id,
                                "interconnect: supply meets signal"));
}

// in states what it takes and has no net; o may have a net or not, but is not itself a waiting
// input. in.pin is dereferenced at once, which relies on needsInput having tested it for null.
void inputRule(PinContext& c, const Side& in, const Side& o) {
    const Pin& pin = *in.pin;
    const std::string& id = c.connection.id;
    const std::string head = in.text() + (pin.function.empty() ? "" : " (" + pin.function + ")");
    const std::string y = o.text();
    if (o.net->empty()) {
        // An optional input may stay open, and so may one whose counterpart does not exist when
        // pins are matched by name.
        if (pin.optional || (!o.found && c.connection.pinMap.empty())) return;
        c.pending.push_back(finding(c.connection, Severity::Warning,
                                    head + " takes " + (pin.takes == Takes::supply ? "a supply" : "a signal") +
                                        " and " + y + " is not connected — on " + id + " nothing reaches it",
                                    "wire " + y + " to what " + (pin.function.empty() ? "it" : pin.function) + " needs",
                                    "interconnect: input not wired"));
        return;
    }
    const std::string& net = *o.net;
    const NetRole k = classify(net, *o.supplies);
    if (k == NetRole::signal) c.signalCrosses = true;
    const std::string t = y + " (" + net + ") meets " + head;
    if (pin.takes == Takes::supply) {
        if (k == NetRole::supply) {
            // No positive upper limit is taken as no stated range, so any supply is accepted.
            if (!(pin.maxVolts > 0)) return;
            double v = 0;
            if (!railVolts(net, v)) {
                c.pending.push_back(finding(c.connection, Severity::Note,
                                            t + ", which takes " + voltsText(pin.minVolts, pin.maxVolts) +
                                                ": the name " + net + " states no voltage, so it is not checked",
                                            "", "interconnect: supply voltage not stated"));
                return;
            }
            // Both limits are widened by the slack: an input for 3 to 3.6 V accepts 3.65 V and
            // refuses 5 V.
            if (v < pin.minVolts - kRailSlack || v > pin.maxVolts + kRailSlack)
                c.pending.push_back(finding(
                    c.connection, Severity::Blocker,
                    t + " — a " + mm(v, 2) + " V rail on an input that takes " + voltsText(pin.minVolts, pin.maxVolts),
                    "give it a rail in its range, or a regulator between", "interconnect: supply out of range"));
            return;
        }
        const bool ground = k == NetRole::ground;
        c.pending.push_back(finding(
            c.connection, Severity::Blocker,
            t + ", which takes a supply — " + (ground ? "ground" : "a signal") + " on a supply input", kFixPinout + id,
            ground ? "interconnect: ground meets supply" : "interconnect: supply meets signal"));
        return;
    }
    if (k != NetRole::signal) {
        const bool ground = k == NetRole::ground;
        c.pending.push_back(finding(
            c.connection, Severity::Blocker,
            t + ", a signal pin — " + (ground ? "ground" : "a supply") + " on it the moment the boards are joined",
            kFixPinout + id, ground ? "interconnect: ground meets signal" : "interconnect: supply meets signal"));
        return;
    }
    const std::set<std::string> r1 = detail::rolesOf(net), r2 = detail::rolesOf(pin.function);
    // A mismatch needs roles on both sides. UART is one role for TX and RX, so TXD on a pin with
    // function RXD passes here.
    const bool shared = std::any_of(r1.begin(), r1.end(), [&](const std::string& r) { return r2.count(r) > 0; });
    if (!r1.empty() && !r2.empty() && !shared) {
        const std::string& role = *r1.begin();
        // The level is the same but the wording differs: SCL on a pin that is just SDA is called
        // crossed, while on GPIO2/SDA the role could still be done in software.
        if (AIText::upper(pin.function).find("GPIO") == std::string::npos)
            c.pending.push_back(
                finding(c.connection, Severity::Warning,
                        t + " — " + role + " on a pin that is " + *r2.begin() + ": crossed, the bus will not work",
                        "swap them on one side, or in the pin map of " + id, "interconnect: wrong function pin"));
        else
            c.pending.push_back(finding(c.connection, Severity::Warning,
                                        t + " — " + role +
                                            " on a GPIO whose functions do not include it: fine if done in software, "
                                            "the wrong pin if it needs the hardware",
                                        "move it to a " + role + " pin, or check it is done in software",
                                        "interconnect: wrong function pin"));
        return;
    }
    // Compares the net's words with the first word of each pin's function. A net MPU_INT on a pin
    // with function DRDY is reported when another pin's function starts with INT; on the INT pin
    // itself it is accepted.
    const std::set<std::string> words = wordsOf(net);
    const std::string w = detail::leadingWord(pin.function);
    if (!in.connector || w.empty() || words.count(w)) return;
    for (const Pin& q : in.connector->pins) {
        if (&q == &pin) continue;
        const std::string wq = detail::leadingWord(q.function);
        if (wq.empty() || wq == w || !words.count(wq)) continue;
        c.pending.push_back(
            finding(c.connection, Severity::Warning,
                    t + " — its name says " + wq + ", which is pin " + q.name + ": one wire crossed with another",
                    "check the pin order of " + id + " against " + wq, "interconnect: name says another pin"));
        return;
    }
}

// Present, with pins, none of which has a net or takes anything.
bool blank(const Connector* c) {
    // An absent connector or one without pins is not blank: blank means that pins are there and
    // say nothing.
    if (!c || c->pins.empty()) return false;
    return std::all_of(c->pins.begin(), c->pins.end(),
                       [](const Pin& p) { return p.net.empty() && p.takes == Takes::unstated; });
}

// Joined pin for pin, the nets meet in mirrored order.
bool reversedOrder(const Connector& a, const Connector& b) {
    const std::size_t n = b.pins.size();
    if (a.pins.size() < 4 || a.pins.size() != n) return false;
    int counted = 0, mirrored = 0, straight = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& net = a.pins[i].net;
        if (net.empty()) continue;
        // Index i of a is compared with its mirror n - 1 - i and with its straight partner i; on
        // 10 pins, index 0 goes with 9 and with 0.
        const std::string& m = b.pins[n - 1 - i].net;
        const std::string& s = b.pins[i].net;
        if (m.empty() && s.empty()) continue;
        ++counted;
        if (!m.empty() && sameName(m) == sameName(net)) ++mirrored;
        if (!s.empty() && sameName(s) == sameName(net)) ++straight;
    }
    // Needs at least three usable positions, three quarters of them mirrored and fewer than half
    // straight. With 8 counted that means 6 or more mirrored and 3 or fewer straight; the second
    // limit keeps a symmetrical pinout, which matches both ways, from being called reversed.
    return counted > 2 && 4 * mirrored >= 3 * counted && 2 * straight < counted;
}

} // namespace

namespace detail {

// Stops at the first byte that is not alphanumeric: "Int (open drain)" gives INT, and text that
// begins with a space or bracket gives an empty word, which inputRule treats as nothing to
// compare.
std::string leadingWord(const std::string& text) {
    std::string w;
    for (char ch : text) {
        if (!AIText::isAlnum(ch)) break;
        w += AIText::upperAscii(ch);
    }
    return w;
}

std::string label(const Member& member) {
    return member.label.empty() ? member.id : member.id + " \"" + member.label + "\"";
}

std::string labelOf(const Assembly& assembly, const std::string& id) {
    const Member* m = assembly.board(id);
    return m ? label(*m) : id;
}

void checkContact(PinContext& c, const Contact& contact) {
    const Side a = sideOf(c, contact, true), b = sideOf(c, contact, false);
    // needsInput implies an empty net, so it is tested before the empty-net cases; otherwise a
    // declared input facing a net would go to oneNetMissing and be reported as a wire that goes
    // nowhere.
    const bool ia = a.needsInput(), ib = b.needsInput();
    if (ia && ib) return;
    if (ia || ib) {
        inputRule(c, ia ? a : b, ia ? b : a);
        return;
    }
    const bool ea = contact.netA.empty(), eb = contact.netB.empty();
    if (ea && eb) return;
    if (ea || eb) {
        oneNetMissing(c, ea ? b : a, ea ? a : b);
        return;
    }
    bothNets(c, a, b);
}

} // namespace detail

std::string mm(double value, int decimals) { return AIText::trimmedStream(value, decimals); }

std::string voltsText(double lowest, double highest) {
    if (lowest == highest) return mm(lowest, 2) + " V";
    // The escaped bytes are an en dash in UTF-8. Keep them in a literal of their own: a hex digit
    // written after \x93 would be read as part of the escape.
    return mm(lowest, 2) + "\xE2\x80\x93" + mm(highest, 2) + " V";
}

std::string nameList(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The last name is joined with "and", the others with commas: A, B and C. An empty list
        // gives an empty string.
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return out;
}

void checkPins(const Assembly& assembly, const Boards& boards, const Interconnect& connection, const Connector* a,
               const Connector* b, std::vector<Finding>& findings, bool& signalCrosses, bool& groundCrosses) {
    std::vector<Finding> pending;
    // The values follow the order of PinContext's members. The rules report through it, so pin
    // findings gather in pending and can be sorted and capped together.
    detail::PinContext c{assembly,
                         boards,
                         connection,
                         a,
                         b,
                         connection.a.text(),
                         connection.b.text(),
                         detail::powerOf(boards, connection.a.board),
                         detail::powerOf(boards, connection.b.board),
                         pending,
                         signalCrosses,
                         groundCrosses};
    const std::string& id = connection.id;

    const bool blankA = blank(a), blankB = blank(b);
    // One silent side is enough to make the pinout unknown, since there is nothing to compare the
    // other with. The names in a pin map are still checked below.
    const bool unknown = blankA || blankB;
    if (unknown) {
        const std::string which = blankA && blankB ? c.endA + " and " + c.endB : blankA ? c.endA : c.endB;
        findings.push_back(finding(connection, Severity::Note,
                                   which + " states no net on any pin, so " + id + " is not checked pin by pin",
                                   "wire its pins in its design — or, for a board not designed here, declare them",
                                   "interconnect: pinout unknown"));
    }

    const std::vector<Contact> pairs = contacts(connection, a, b);

    // Tried before single pins, because a reversed connector would otherwise flood the list with
    // one finding per wire. An explicit map already says which pins meet, so it rules this check
    // out.
    if (connection.pinMap.empty() && a && b && !unknown && reversedOrder(*a, *b)) {
        const Pin& first = a->pins.front();
        findings.push_back(finding(connection, Severity::Blocker,
                                   "the pin order is reversed across " + id + ": pin " + first.name + " of " + c.endA +
                                       " (" + first.net + ") is what pin " + b->pins.back().name + " of " + c.endB +
                                       " carries, and so on down — joined pin for pin, " + first.net + " meets " +
                                       (b->pins.front().net.empty() ? std::string("nothing") : b->pins.front().net),
                                   "map " + id +
                                       " reversed (the connection's Reversed button), or turn one connector round; an "
                                       "FFC with contacts on the same side does not reverse",
                                   "interconnect: pin order reversed"));
        // This path returns before checkContact could set the flags, so both are set without
        // looking at the nets.
        signalCrosses = true;
        groundCrosses = true;
        return;
    }

    // Marks pairs reported as a swap, such as SDA meeting SCL on pin 3 and SCL meeting SDA on pin
    // 4, so that one finding covers both.
    std::vector<bool> swapped(pairs.size(), false);
    if (!unknown) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const Contact& p = pairs[i];
            if (swapped[i] || p.netA.empty() || p.netB.empty()) continue;
            const std::string na = sameName(p.netA), nb = sameName(p.netB);
            // TX meeting RX is the proper crossing and not a swap.
            if (na == nb || detail::uartCrossed(p.netA, p.netB)) continue;
            // A swap that involves a supply or ground is left to checkContact, which judges each
            // wire by what it shorts.
            if (classify(p.netA, c.suppliesA) != NetRole::signal || classify(p.netB, c.suppliesB) != NetRole::signal)
                continue;
            for (std::size_t j = i + 1; j < pairs.size(); ++j) {
                const Contact& q = pairs[j];
                if (swapped[j] || sameName(q.netA) != nb || sameName(q.netB) != na) continue;
                swapped[i] = swapped[j] = true;
                pending.push_back(finding(connection, Severity::Warning,
                                          "on " + id + ", " + p.netA + " and " + q.netA + " trade places: pin " +
                                              p.pinA + " of " + c.endA + " (" + p.netA + ") meets " + p.netB + " on " +
                                              c.endB + ", and pin " + q.pinA + " (" + q.netA + ") meets " + q.netB,
                                          "swap pins " + p.pinB + " and " + q.pinB +
                                              " in one board's pinout, in that board's project. A cable meant to cross "
                                              "them cannot be mapped from the System tab yet, so this stays until the "
                                              "pinouts agree",
                                          "interconnect: pins swapped"));
                break;
            }
        }
    }

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (swapped[i]) continue;
        const Contact& p = pairs[i];
        // A map can name pins that do not exist. Without one the names come from the connectors
        // themselves, so a pin missing on one side is no error here. A null connector is not
        // blamed on the map.
        if (!connection.pinMap.empty()) {
            if (a && !p.foundA)
                findings.push_back(finding(connection, Severity::Blocker,
                                           id + " maps pin " + p.pinA + " of " + c.endA + ", which has no such pin",
                                           "correct the pin map of " + id, "interconnect: no such pin"));
            if (b && !p.foundB)
                findings.push_back(finding(connection, Severity::Blocker,
                                           id + " maps pin " + p.pinB + " of " + c.endB + ", which has no such pin",
                                           "correct the pin map of " + id, "interconnect: no such pin"));
        }
        if (!unknown) detail::checkContact(c, p);
    }

    // Higher levels come first, so the cap cuts off the lowest. The sort is stable, so findings of
    // equal level keep their order, swaps ahead of those from the pin walk.
    std::stable_sort(pending.begin(), pending.end(),
                     [](const Finding& x, const Finding& y) { return x.level > y.level; });
    constexpr std::size_t kCap = 8;
    for (std::size_t i = 0; i < pending.size() && i < kCap; ++i) findings.push_back(pending[i]);
    // After the sort the first finding cut off has the highest level of the rest, so the summary
    // takes that level. With 11 pending, 8 are listed and the summary speaks of 3 more.
    if (pending.size() > kCap)
        findings.push_back(finding(connection, pending[kCap].level,
                                   std::to_string(pending.size() - kCap) + " more pin(s) of " + id +
                                       " disagree the same way — likely one pinout mirrored or shifted",
                                   "compare the two connectors' pinouts pin by pin",
                                   "interconnect: many pins disagree"));
}

} // namespace AIAssembly
