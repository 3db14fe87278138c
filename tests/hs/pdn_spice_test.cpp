// The lumped power-delivery sweep against ngspice's small-signal analysis of the same network.

#include "hs/pdn.h"

#include "tests/hs/ngspice_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>
#include <sstream>

using namespace HS;

namespace {

std::string num(double x) {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s.precision(17);
    s << x;
    return s.str();
}

// The rail as a deck: a 1 A AC current into the rail node, so that |v(rail)| is |Z|; the
// regulator and each capacitor as series R-L(-C) branches to ground, n identical parts as one
// branch of R/n, L/n and n*C, the plane as a capacitor. `.ac dec 40` over [low, high].
std::string deckOf(const Pdn::Network& net, double low, double high, const std::string& file) {
    std::string d = "* lumped power-delivery network\nI1 0 rail AC 1\n";
    if (net.regulator) {
        d += "Rreg rail reg " + num(net.regulator_r) + "\n";
        d += "Lreg reg 0 " + num(net.regulator_l) + "\n";
    }
    int k = 0;
    for (const Pdn::Capacitor& c : net.capacitors) {
        if (!(c.capacitance > 0)) continue;
        const double n = c.count >= 2 ? c.count : 1;
        const std::string id = std::to_string(++k);
        d += "RC" + id + " rail c" + id + "a " + num(c.esr / n) + "\n";
        d += "LC" + id + " c" + id + "a c" + id + "b " + num((c.esl + c.mounting) / n) + "\n";
        d += "CC" + id + " c" + id + "b 0 " + num(c.capacitance * n) + "\n";
    }
    if (net.plane_capacitance > 0) d += "Cplane rail 0 " + num(net.plane_capacitance) + "\n";
    d += ".ac dec 40 " + num(low) + " " + num(high) + "\n";
    d += ".control\nrun\nlet zm = mag(v(rail))\nwrdata " + file + " zm\nquit\n.endc\n.end\n";
    return d;
}

// |Z| of ngspice read at f, interpolated on log-log axes between its points.
double theirsAt(const NgspiceReference::Waves& w, double f) {
    const auto& x = w.t;
    const auto& y = w.v[0];
    const auto it = std::lower_bound(x.begin(), x.end(), f * (1 - 1e-9));
    if (it == x.end()) return y.back();
    const std::size_t i = static_cast<std::size_t>(it - x.begin());
    if (i == 0 || std::fabs(x[i] - f) <= 1e-9 * f) return y[i];
    const double u = std::log(f / x[i - 1]) / std::log(x[i] / x[i - 1]);
    return std::exp(std::log(y[i - 1]) + u * std::log(y[i] / y[i - 1]));
}

TEST(PdnAgainstNgspice, SweepOfARailWithinHalfAPercent) {
    Pdn::Network net;
    net.regulator_r = 5e-3;
    net.regulator_l = 2e-9;
    net.capacitors.push_back(Pdn::capacitorOf("C1", 100e-6, ""));
    Pdn::Capacitor bulk = Pdn::capacitorOf("C2", 10e-6, "0805");
    bulk.count = 2;
    net.capacitors.push_back(bulk);
    Pdn::Capacitor decoupling = Pdn::capacitorOf("C3", 100e-9, "0402");
    decoupling.count = 4;
    net.capacitors.push_back(decoupling);
    Pdn::Capacitor small = Pdn::capacitorOf("C4", 1e-9, "0201");
    small.esr = 0.08;
    small.esr_typical = false;
    net.capacitors.push_back(small);
    net.capacitors.push_back(Pdn::capacitorOf("unfitted", 0, "0402"));  // skipped by both
    net.plane_capacitance = Pdn::planeCapacitance(0.01, 0.1e-3, 4.3);

    // The band 10 kHz to 100 MHz is swept a decade beyond each end, 40 points a decade.
    const Pdn::Analysis ours = Pdn::analyze(net, 0.02, 1e4, 1e8);
    ASSERT_EQ(ours.frequencies.size(), 241u);

    BvTest::TempDir folder;
    const std::string file = folder.file("z.txt");
    const NgspiceReference::Waves theirs =
        NgspiceReference::runDeck(folder, deckOf(net, ours.frequencies.front(), ours.frequencies.back(), file), 1, file);
    ASSERT_TRUE(theirs.ok) << theirs.error;
    ASSERT_EQ(theirs.t.size(), ours.frequencies.size());

    double worst = 0;
    double at = 0;
    for (std::size_t i = 0; i < ours.frequencies.size(); ++i) {
        const double f = ours.frequencies[i];
        EXPECT_NEAR(theirs.t[i], f, 1e-6 * f);
        const double d = std::fabs(ours.magnitudes[i] / theirsAt(theirs, f) - 1);
        if (d > worst) worst = d, at = f;
    }
    EXPECT_LE(worst, 0.005) << "at " << at << " Hz";
    // The curve has its dips and peaks: a weak match would not hold across them.
    EXPECT_FALSE(ours.anti_resonances.empty());
}

} // namespace
