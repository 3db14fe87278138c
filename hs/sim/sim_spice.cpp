// The SPICE deck of a simulated network: the same sources, elements, lines and window.

#include "hs/sim/sim.h"
#include "hs/sim/sim_detail.h"
#include "hs/units_detail.h"

#include <set>
#include <string>
#include <vector>

namespace HS::Sim {

namespace {

// A double as a default-formatted stream writes it ("%g", 6 digits), whatever the locale.
std::string num(double x) {
    char buf[HS::detail::kNumberRoom];
    return std::string(buf, HS::detail::printGeneral(buf, x, 6));
}

// Deck names of the nodes: "0" for ground, "n_" and the name with every byte that is not an
// ASCII letter or digit as "_"; a name taken by an earlier node gets "_2", "_3", ...
std::vector<std::string> deckNames(const Network& net) {
    std::vector<std::string> out(net.nodes.size());
    std::set<std::string> taken{"0"};
    for (std::size_t i = 0; i < net.nodes.size(); ++i) {
        if (i == 0) {
            out[i] = "0";
            continue;
        }
        // The prefix keeps a node's name from coinciding with the ground name.
        std::string s = "n_";
        for (char c : net.nodes[i]) s += HS::detail::isLetter(c) || HS::detail::isDigit(c) ? c : '_';
        std::string name = s;
        // Nodes a-b and a.b both become n_a_b, so the second one is written as n_a_b_2.
        for (int k = 2; taken.count(name); ++k) name = s + "_" + std::to_string(k);
        taken.insert(name);
        out[i] = name;
    }
    return out;
}

} // namespace

// Writes the deck without validating the network. The .tran line has no uic, so SPICE starts from
// its own DC operating point, as the built-in solver does.
std::string toSpice(const Network& net, const Options& options) {
    const std::vector<std::string> names = deckNames(net);
    auto node = [&](int i) -> std::string {
        if (i >= 0 && static_cast<std::size_t>(i) < names.size()) return names[i];
        // An index outside the network becomes a visible placeholder name instead of an
        // out-of-range read.
        return "n_invalid_" + std::to_string(i);
    };
    // SPICE takes the first line of a deck as its title, so it must precede the elements.
    std::string d = "* Brevant High-Speed transient (bv-hs 0.1.0)\n";
    int j = 0;
    for (const auto& s : net.sources) {
        ++j;
        const Source& w = s.source;
        const double tr = w.rise / 0.8, tf = (w.fall > 0 ? w.fall : w.rise) / 0.8;
        // PULSE needs a width and a period. A step gets a 1 s flat top, and a single pulse gets a
        // period twice as long as its whole shape plus a second, which puts the repeat far beyond
        // a window of nanoseconds.
        const double pw = w.width > 0 ? w.width : 1;
        const double per = w.period > 0 ? w.period : 2 * (tr + pw + tf + w.delay + 1);
        const std::string vs = "vs" + std::to_string(j);
        d += "V" + std::to_string(j) + " " + vs + " 0 PULSE(" + num(w.v_initial) + " " + num(w.v_pulsed) + " " +
             num(w.delay) + " " + num(tr) + " " + num(tf) + " " + num(pw) + " " + num(per) + ")\n";
        d += "RS" + std::to_string(j) + " " + vs + " " + node(s.node) + " " + num(s.r) + "\n";
    }
    auto two = [&](const char* kind, int i, int a, int b, double value) {
        d += kind + std::to_string(i) + " " + node(a) + " " + node(b) + " " + num(value) + "\n";
    };
    int i = 0;
    for (const auto& r : net.resistors) two("R", ++i, r.a, r.b, r.r);
    i = 0;
    for (const auto& c : net.capacitors) two("C", ++i, c.a, c.b, c.c);
    i = 0;
    for (const auto& l : net.inductors) two("L", ++i, l.a, l.b, l.l);
    i = 0;
    for (const auto& l : net.lines) {
        ++i;
        // Without coupled pairs a line is a T element; with them it is written as a CPL model of
        // one conductor.
        if (net.coupled_lines.empty()) {
            d += "T" + std::to_string(i) + " " + node(l.a) + " 0 " + node(l.b) + " 0 Z0=" + num(l.z0) +
                 " TD=" + num(l.td) + "\n";
        } else {
            const std::string model = "CPLS" + std::to_string(i);
            // Numbering from 101 keeps these apart from the coupled pairs, which count from P1.
            d += "P" + std::to_string(100 + i) + " " + node(l.a) + " 0 " + node(l.b) + " 0 " + model + "\n";
            // Total inductance and capacitance follow from impedance and delay: 50 ohm and 1 ns
            // give 50 nH and 20 pF.
            d += ".model " + model + " CPL length=1 R=1e-6 L=" + num(l.z0 * l.td) + " G=0 C=" + num(l.td / l.z0) +
                 "\n";
        }
    }
    i = 0;
    for (const auto& c : net.coupled_lines) {
        ++i;
        // Half the sum and half the difference of the mode values give the self and mutual terms.
        // For 60 and 40 ohm with 1 ns each, L11 is 50 nH, L12 is 10 nH, and C12 comes out
        // negative.
        const double L11 = (c.z_even * c.td_even + c.z_odd * c.td_odd) / 2;
        const double L12 = (c.z_even * c.td_even - c.z_odd * c.td_odd) / 2;
        const double C11 = (c.td_even / c.z_even + c.td_odd / c.z_odd) / 2;
        const double C12 = (c.td_even / c.z_even - c.td_odd / c.z_odd) / 2;
        const std::string model = "CPL" + std::to_string(i);
        d += "P" + std::to_string(i) + " " + node(c.a1) + " " + node(c.a2) + " 0 " + node(c.b1) + " " + node(c.b2) +
             " 0 " + model + "\n";
        d += ".model " + model + " CPL length=1 R=1e-6 0 1e-6 L=" + num(L11) + " " + num(L12) + " " + num(L11) +
             " G=0 0 0 C=" + num(C11) + " " + num(C12) + " " + num(C11) + "\n";
    }
    const double stop = options.stop > 0 ? options.stop : Detail::autoStop(net);
    d += ".tran " + num(stop / 4000) + " " + num(stop) + "\n";
    d += ".end\n";
    return d;
}

} // namespace HS::Sim
