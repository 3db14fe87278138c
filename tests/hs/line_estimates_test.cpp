/*
 * Pins the numbers, message texts and edge-case results of the line estimates, laminate data,
 * lumped power-network model and radiated-emission screening. Quantities are passed in plain SI
 * units, and expected values come mostly from closed formulas, with tolerances sized to the digits
 * quoted. Some checks chain calls: a line spec goes through analyze() before its loss or crosstalk
 * is estimated, and a limit is looked up before a source is screened against it. Several tests
 * change one input object step by step, so the order of statements inside a test matters.
 * Assumption lists are checked by index and length, so adding or reordering a message breaks tests
 * even when the numbers hold.
 */
#include "hs/emc.h"
#include "hs/estimates.h"
#include "hs/impedance.h"
#include "hs/materials.h"
#include "hs/pdn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace HS;

namespace {

constexpr double kC0 = 299792458.0;
const double kInf = std::numeric_limits<double>::infinity();

// Sets only the width and height; everything else keeps the LineSpec defaults. The loss checks
// depend on that, since the loss tangent of 0.02 they expect is never set here.
LineSpec microstrip() {
    LineSpec s;
    s.width = 0.3e-3;
    s.h = 0.2e-3;
    return s;
}

} // namespace

TEST(LineEstimates, DelayReflectionBandwidth) {
    // A permittivity below 1, or NaN, is treated as 1, so the delay never drops below that of free
    // space.
    EXPECT_EQ(Est::tpd(0.5), 1 / kC0);
    EXPECT_EQ(Est::tpd(std::nan("")), 1 / kC0);
    EXPECT_NEAR(Est::tpd(4) * 1e-3, 6.671e-12, 5e-16);
    Estimate d = Est::delay(0.1, 4);
    EXPECT_NEAR(d.value, 667.1e-12, 0.05e-12);
    EXPECT_EQ(d.uncertainty, 0.02);
    EXPECT_EQ(d.unit, "s");
    Estimate s = Est::skew(0.1, 0.12, 4);
    // Skew is the delay of the length difference: 0.12 - 0.1 = 0.02 m. The subtraction rounds,
    // hence the comparison within a few ULPs instead of an exact one.
    EXPECT_DOUBLE_EQ(s.value, Est::delay(0.02, 4).value);
    EXPECT_EQ(s.method_id, "skew-length-difference");

    Est::Reflection r = Est::reflection(50, 50);
    EXPECT_EQ(r.gamma, 0);
    EXPECT_EQ(r.vswr, 1);
    EXPECT_EQ(r.return_loss_db, kInf);
    EXPECT_EQ(r.mismatch_loss_db, 0);
    // An open load has to give the limit values, not the NaN that inf / inf would produce.
    // Transmission is 1 + gamma, so it is 2 here and 0 for the short below.
    r = Est::reflection(50, kInf);
    EXPECT_EQ(r.gamma, 1);
    EXPECT_EQ(r.vswr, kInf);
    EXPECT_EQ(r.return_loss_db, 0);
    EXPECT_EQ(r.transmission, 2);
    r = Est::reflection(50, 0);
    EXPECT_EQ(r.gamma, -1);
    EXPECT_EQ(r.transmission, 0);
    // 25 / 125 gives gamma 0.2, so VSWR = 1.2 / 0.8 = 1.5, return loss = -20 log10(0.2) = 13.98 dB
    // and mismatch loss = -10 log10(1 - 0.04) = 0.177 dB.
    r = Est::reflection(50, 75);
    EXPECT_NEAR(r.gamma, 0.2, 1e-15);
    EXPECT_NEAR(r.vswr, 1.5, 1e-12);
    EXPECT_NEAR(r.return_loss_db, 13.98, 0.005);
    EXPECT_NEAR(r.mismatch_loss_db, 0.177, 0.0005);
    // A zero reference impedance is reported as a match, although the formula alone would give
    // gamma = 1. The formula text is still filled in.
    r = Est::reflection(0, 75);
    EXPECT_EQ(r.gamma, 0);
    EXPECT_EQ(r.vswr, 1);
    EXPECT_EQ(r.formula, "Gamma = (ZL - Z0) / (ZL + Z0)");

    // The two figures are 0.35 / tr and 0.5 / tr. A zero rise time yields no notes, so an empty
    // list marks input that could not be evaluated.
    Est::Bandwidth b = Est::bandwidth(1e-9);
    EXPECT_NEAR(b.bandwidth, 350e6, 1e-3);
    EXPECT_NEAR(b.knee, 500e6, 1e-3);
    EXPECT_EQ(b.notes.size(), 2u);
    EXPECT_TRUE(Est::bandwidth(0).notes.empty());

    // One sixth of the 1 ns edge divided by 6.671 ns/m gives 24.98 mm. The fraction appears in the
    // formula text rounded to three decimals.
    Estimate c = Est::criticalLength(1e-9, 4, 1.0 / 6);
    EXPECT_NEAR(c.value, 0.02498, 5e-6);
    EXPECT_EQ(c.formula, "Lcrit = tr * 0.167 / tpd");
    EXPECT_EQ(Est::wavelength(0, 4), 0);
    EXPECT_NEAR(Est::wavelength(1e9, 4), kC0 / 2e9, 1e-15);
}

TEST(LineEstimates, RoughnessLossStubAndCrosstalk) {
    EXPECT_EQ(Est::roughnessFactor(0, 1e-6), 1);
    EXPECT_EQ(Est::roughnessFactor(1e-6, 0), 1);
    // With roughness equal to skin depth the factor is 1 + (2 / pi) atan(1.4) = 1.6051. A zero in
    // either argument gives the neutral factor 1, which also avoids a division by zero.
    EXPECT_NEAR(Est::roughnessFactor(1e-6, 1e-6), 1.6051, 5e-5);

    const LineSpec ms = microstrip();
    const LineResult line = analyze(ms);
    // At zero frequency there is no loss and no assumption is listed, yet the uncertainty is still
    // set.
    Est::Loss l = Est::loss(ms, line, 0, 5.8e7, 0, false);
    EXPECT_EQ(l.total, 0);
    EXPECT_TRUE(l.assumptions.empty());
    EXPECT_EQ(l.uncertainty, 0.3);
    // At 1 MHz the skin depth is about 66 um, deeper than the copper is thick, which adds a
    // warning. The last argument adds the single-ended message at index 1 and so shifts the
    // messages after it.
    l = Est::loss(ms, line, 1e6, 5.8e7, 0, true);
    ASSERT_EQ(l.assumptions.size(), 5u);
    EXPECT_EQ(l.assumptions[1], "single-ended mode");
    EXPECT_NEAR(l.skin_depth, 66e-6, 0.5e-6);
    EXPECT_NE(l.assumptions[3].find("exceeds the copper"), std::string::npos);
    l = Est::loss(ms, line, 1e9, 5.8e7, 1.5e-6, false);
    EXPECT_EQ(l.assumptions[0].rfind("copper roughness Rq 1.50 um: conductor loss x ", 0), 0u);
    EXPECT_EQ(l.assumptions[2], "tanD 0.0200 and er at this frequency as given");
    EXPECT_GT(l.alpha_d, 0);
    EXPECT_DOUBLE_EQ(l.total, l.alpha_c + l.alpha_d);
    // A stripline fills its dielectric: q = 1.
    LineSpec st = ms;
    st.structure = Structure::Stripline;
    st.h2 = 0.2e-3;
    const LineResult sl = analyze(st);
    l = Est::loss(st, sl, 1e9, 5.8e7, 0, false);
    // Dielectric loss in nepers per metre is pi f sqrt(eps) tanD / c0; the factor 8.686 converts
    // it to dB.
    EXPECT_NEAR(l.alpha_d, 3.141592653589793 * 1e9 * std::sqrt(sl.eps_eff.value) * 0.02 / kC0 * 8.686, 1e-9);

    // c0 / (4 * 1 mm * 2) = 37.47 GHz, and the highest advisable knee is a quarter of that, 9.37
    // GHz.
    Est::StubResonance v = Est::viaStub(1e-3, 4);
    EXPECT_NEAR(v.resonance, 37.47e9, 0.005e9);
    EXPECT_NEAR(v.max_knee, 9.37e9, 0.005e9);
    v = Est::viaStub(0, 4);
    EXPECT_EQ(v.resonance, 0);
    EXPECT_TRUE(v.notes.empty());
    EXPECT_EQ(v.formula, "f = c0 / (4 L sqrt(er))");

    // An uncoupled line has no crosstalk to estimate, so the result comes back without
    // assumptions.
    EXPECT_TRUE(Est::crosstalk(line, 0.1, 1e-9).assumptions.empty());
    LineSpec pair = ms;
    pair.structure = Structure::CoupledMicrostrip;
    pair.width = 0.2e-3;
    pair.gap = 0.2e-3;
    const LineResult pr = analyze(pair);
    // A zero rise time makes the saturation length zero, so near-end crosstalk is already at its
    // saturated value, while far-end crosstalk is reported as 0 instead of dividing by the edge.
    // The huge length with a 1 ps edge below shows far-end crosstalk being held at 0.5.
    Est::Crosstalk x = Est::crosstalk(pr, 0.05, 0);
    EXPECT_EQ(x.saturation_length, 0);
    EXPECT_EQ(x.next, x.kb_saturated);
    EXPECT_EQ(x.fext, 0);
    EXPECT_EQ(Est::crosstalk(pr, 1e6, 1e-12).fext, 0.5);
    EXPECT_EQ(x.assumptions.size(), 4u);
}

TEST(Laminates, FindAndValues) {
    // Maps a failed lookup to "-", so a miss shows up as a readable mismatch instead of a null
    // dereference.
    const auto id = [](const std::string& name) {
        const Materials::Material* m = Materials::find(name);
        return m ? m->id : std::string("-");
    };
    EXPECT_EQ(id("FR-4"), "fr4-generic");
    EXPECT_EQ(id("fr4"), "fr4-generic");
    EXPECT_EQ(id("Fr 4"), "fr4-generic");
    EXPECT_EQ(id("FR408HR"), "isola-fr408hr");
    EXPECT_EQ(id("Megtron 6"), "panasonic-megtron6");
    EXPECT_EQ(id("RO4350B"), "rogers-ro4350b");
    // A maker's name alone resolves to one fixed entry even where the library holds several from
    // that maker, but a fragment such as "ro4" matches nothing.
    EXPECT_EQ(id("Rogers"), "rogers-ro4350b");
    EXPECT_EQ(id("Isola"), "isola-370hr");
    EXPECT_EQ(id("ro4"), "-");
    EXPECT_EQ(id(""), "-");
    EXPECT_EQ(id("iSoLa Fr408hR"), "isola-fr408hr");
    EXPECT_EQ(Materials::library().size(), 6u);

    const Materials::Material& fr4 = *Materials::find("fr4");
    Materials::Value v = Materials::at(fr4, 1e9);
    EXPECT_EQ(v.dk, 4.3);
    EXPECT_EQ(v.note, "data sheet at 1 GHz");
    // A frequency within 0.5 ppm of a data sheet point returns that point exactly, so rounding in
    // the caller does not switch to the model.
    EXPECT_EQ(Materials::at(fr4, 1.0000005e9).dk, 4.3);
    v = Materials::at(fr4, 1e10);
    EXPECT_NEAR(v.dk, 4.1735, 5e-5);
    EXPECT_NEAR(v.df, 0.019862, 5e-7);
    EXPECT_EQ(v.note, "Djordjevic-Sarkar wideband Debye model through Dk 4.30, Df 0.0200 at 1 GHz");

    const Materials::Material& hr = *Materials::find("isola-fr408hr");
    // In log frequency 3 GHz lies ln(1.5) / ln(2.5) = 0.44 of the way from 2 to 5 GHz; linear
    // interpolation would use 0.33.
    v = Materials::at(hr, 3e9);
    EXPECT_NEAR(v.dk, 3.6623, 5e-5);
    EXPECT_NEAR(v.df, 0.0094655, 5e-8);
    EXPECT_EQ(v.note, "data sheet 2 GHz / 5 GHz, interpolated in log frequency");
    v = Materials::at(hr, 1e9);
    EXPECT_NEAR(v.dk, 3.69, 1e-12);
    v = Materials::at(*Materials::find("panasonic-megtron6"), 5e8);
    EXPECT_NEAR(v.dk, 3.7133, 5e-5);
    EXPECT_NEAR(v.df, 0.0020022, 5e-8);

    const Materials::Material& ro = *Materials::find("rogers-ro4350b");
    // The Dk meant for impedance work is separate from the frequency-dependent one, so the two
    // must not be swapped.
    EXPECT_EQ(Materials::impedanceDk(ro), 3.66);
    EXPECT_NE(Materials::at(ro, 1e9).dk, 3.66);
    EXPECT_EQ(Materials::impedanceDk(*Materials::find("isola-370hr")), 4.04);
    const Materials::Material& c = *Materials::find("rogers-ro4003c");
    // The stack value is the loss tangent carried by the model from 2.5 GHz to 1 GHz, not the data
    // sheet figure itself.
    EXPECT_EQ(Materials::stackDf(c), Materials::djordjevicSarkar(3.55, 0.0021, 2.5e9, 1e9).df);
}

TEST(LumpedPdn, PartsAndSweep) {
    Pdn::Typical t = Pdn::typicalFor("0402", 100e-9);
    EXPECT_EQ(t.esl, 0.4e-9);
    EXPECT_NEAR(t.esr, 0.03, 1e-12);
    EXPECT_EQ(t.mounting, 0.5e-9);
    EXPECT_NE(t.note.find("(ESL 400 pH, ESR 30 mohm, mounting 500 pH)"), std::string::npos) << t.note;
    // ESR scales as 0.03 * (100 nF / C)^0.3. For 1 pF that would be about 0.95 ohm, so the 0.3 ohm
    // checked below is an upper cap; the 100 uF part gets 0.05 ohm instead of the scaled value.
    EXPECT_NEAR(Pdn::typicalFor("0603", 10e-6).esr, 0.03 * std::pow(0.01, 0.3), 1e-12);
    EXPECT_EQ(Pdn::typicalFor("0805", 100e-6).esr, 0.05);
    EXPECT_EQ(Pdn::typicalFor("0402", 1e-12).esr, 0.3);
    // Package names must match exactly: a trailing space or a "C" prefix falls back to the
    // unknown-package values, whose ESL also depends on the capacitance.
    EXPECT_EQ(Pdn::typicalFor("0402 ", 1e-7).esl, 1.2e-9);
    EXPECT_EQ(Pdn::typicalFor("C0402", 1e-7).esl, 1.2e-9);
    t = Pdn::typicalFor("", 47e-6);
    EXPECT_EQ(t.esl, 2e-9);
    EXPECT_NE(t.note.find("an unknown package"), std::string::npos);

    Pdn::Capacitor c = Pdn::capacitorOf("C1", 100e-9, "0402");
    // Resonance includes the mounting inductance: 0.4 + 0.5 = 0.9 nH with 100 nF gives 16.8 MHz.
    EXPECT_NEAR(c.srf(), 16.8e6, 0.05e6);
    const std::complex<double> one = Pdn::impedanceOf(c, 1e6);
    c.count = 0;
    // A count of 0 acts as one part, which avoids dividing by zero.
    EXPECT_EQ(Pdn::impedanceOf(c, 1e6), one);
    c.count = 4;
    EXPECT_EQ(Pdn::impedanceOf(c, 1e6), one / 4.0);

    Pdn::Network empty;
    empty.regulator = false;
    // With nothing connected the impedance is a large finite 1e9 ohm, so later arithmetic stays
    // finite.
    EXPECT_EQ(Pdn::impedance(empty, 1e6).real(), 1e9);
    Pdn::Network shorted;
    EXPECT_EQ(std::abs(Pdn::impedance(shorted, 1e6)), 0);

    EXPECT_TRUE(Pdn::sweep(10, 10, 40).empty());
    EXPECT_TRUE(Pdn::sweep(0, 10, 40).empty());
    EXPECT_EQ(Pdn::sweep(1000, 1001, 40).size(), 2u);
    // Seven decades at 40 points each, plus the end point, make 281.
    EXPECT_EQ(Pdn::sweep(1e3, 1e10, 40).size(), 281u);
    EXPECT_EQ(Pdn::sweep(1e-150, 1e150, 1 << 30).size(), 300001u);  // points per decade capped
    // The ratio of these ends, 1e600, does not fit in a double, so the sweep is refused.
    EXPECT_TRUE(Pdn::sweep(1e-300, 1e300, 40).empty());

    // 5 % of 1 V over a 2 A step is 25 mohm. Zero ripple gives 0, which analyze() takes as having
    // no target.
    EXPECT_NEAR(Pdn::targetImpedance(1.0, 5, 2), 0.025, 1e-15);
    EXPECT_EQ(Pdn::targetImpedance(1.0, 0, 2), 0);
    EXPECT_NEAR(Pdn::planeCapacitance(0.01, 0.1e-3, 4.3), 3.81e-9, 0.005e-9);

    const double i = Pdn::ipc2221Current(0.254e-3, 35e-6, 10, false);
    EXPECT_NEAR(i, 0.885, 0.0005);
    // The flag selects an inner layer, which carries half the current of an outer one. The width
    // function is the inverse, so it must return the 0.254 mm that went in.
    EXPECT_NEAR(Pdn::ipc2221Current(0.254e-3, 35e-6, 10, true), i / 2, 1e-12);
    EXPECT_NEAR(Pdn::ipc2221Width(i, 35e-6, 10, false), 0.254e-3, 1e-12);
    EXPECT_NEAR(Pdn::trackResistance(0.1, 0.254e-3, 35e-6, 20), 0.194, 0.0005);
    // Copper warmed by 25 degrees rises by 0.00393 per degree: 1 + 0.0983 = 1.098.
    EXPECT_NEAR(Pdn::trackResistance(0.1, 0.254e-3, 35e-6, 45) / Pdn::trackResistance(0.1, 0.254e-3, 35e-6, 20),
                1.098, 0.0005);
}

TEST(LumpedPdn, Analysis) {
    Pdn::Network net;
    net.regulator_r = 0.01;
    net.regulator_l = 10e-9;
    net.capacitors = {Pdn::capacitorOf("C1", 100e-9, "0402"), Pdn::capacitorOf("C2", 10e-6, "0805")};
    Pdn::Analysis a = Pdn::analyze(net, 0, 1e3, 1e9);
    EXPECT_GT(a.worst, 0);
    EXPECT_TRUE(a.over_target.empty());
    EXPECT_FALSE(a.anti_resonances.empty());
    EXPECT_EQ(a.frequencies.size(), 281u);
    EXPECT_EQ(a.assumptions.size(), 4u);
    EXPECT_EQ(a.assumptions[3], "regulator modelled as 10 mohm + 10 nH (typical, not this regulator)");
    a = Pdn::analyze(net, 0.05, 1e3, 1e9);
    ASSERT_FALSE(a.over_target.empty());
    EXPECT_EQ(a.over_target.back().second, 1e9);  // still above at the band's end
}

TEST(Emission, LimitsAndEstimates) {
    ASSERT_NE(Emc::limit("fcc-b"), nullptr);
    // Unlike laminate names, limit ids are case-sensitive and need the full text.
    EXPECT_EQ(Emc::limit("FCC-B"), nullptr);
    EXPECT_EQ(Emc::limit("fcc"), nullptr);
    const Emc::Limit& b = *Emc::limit("fcc-b");
    // A band edge belongs to the lower band: 88 MHz still has 40 dBuV/m. Outside 30 MHz to 1 GHz
    // the result is NaN, so callers must test for it before comparing.
    EXPECT_EQ(Emc::limitAt(b, 88e6), 40);
    EXPECT_NEAR(Emc::limitAt(b, 100e6), 43.52, 0.005);
    EXPECT_NEAR(Emc::limitAt(b, 1e9), 53.98, 0.005);
    EXPECT_TRUE(std::isnan(Emc::limitAt(b, 20e6)));
    EXPECT_TRUE(std::isnan(Emc::limitAt(b, 1.5e9)));
    for (const Emc::Limit& l : Emc::limits()) {
        EXPECT_EQ(Emc::fMin(l), 30e6);
        EXPECT_EQ(Emc::fMax(l), 1e9);
    }
    EXPECT_NEAR(Emc::toDbuv(100e-6), 40, 1e-12);
    // Zero has no logarithm, so a floor of -200 dB is returned instead of minus infinity.
    EXPECT_EQ(Emc::toDbuv(0), -200);
    EXPECT_NEAR(Emc::fromDbuv(40), 1e-4, 1e-18);
    EXPECT_NEAR(Emc::harmonic(1, 10e-9, 5e-9, 0, 1), 2 / 3.141592653589793, 1e-12);
    // Even harmonics vanish at 50 % duty, but sin(pi) is not exactly zero in floating point, hence
    // a bound and not equality.
    EXPECT_LT(Emc::harmonic(1, 10e-9, 5e-9, 0, 2), 1e-15);
    EXPECT_EQ(Emc::harmonic(1, 0, 5e-9, 0, 1), 0);
    EXPECT_EQ(Emc::harmonic(1, 10e-9, 5e-9, 0, 0), 0);
    const double e = Emc::differentialMode(100e6, 1e-4, 10e-3, 3);
    EXPECT_NEAR(e, 8.77e-5, 0.005e-5);
    EXPECT_NEAR(Emc::toDbuv(e), 38.86, 0.005);
    EXPECT_EQ(Emc::differentialMode(100e6, 1e-4, 10e-3, 0), 0);

    Emc::Source s;
    s.length = 0.05;
    s.height = 0.2e-3;
    s.impedance = 50;
    s.swing = 3.3;
    s.frequency = 25e6;
    s.duty = 0.5;
    s.edge = 1e-9;
    s.eps_eff = 3;
    Emc::Estimate est = Emc::estimate(s, b);
    ASSERT_FALSE(est.harmonics.empty());
    // The 25 MHz fundamental lies below the limit's range and the second harmonic vanishes at 50 %
    // duty, so the list starts at 75 MHz.
    EXPECT_EQ(est.harmonics.front().n, 3);
    EXPECT_DOUBLE_EQ(est.loop_area, s.length * s.height);
    EXPECT_LT(est.worst_margin_db, 1e9);
    EXPECT_EQ(est.assumptions.back(), "1 harmonic(s) outside the limit's range (30 MHz to 1 GHz) not screened");

    s.frequency = 10e3;
    est = Emc::estimate(s, b);
    EXPECT_TRUE(est.harmonics.empty());
    // 1e9 dB means that no harmonic was compared, not that the margin is large. At 10 kHz the 2000
    // harmonics considered reach only 20 MHz.
    EXPECT_EQ(est.worst_margin_db, 1e9);
    EXPECT_EQ(est.assumptions.back(),
              "2000 harmonic(s) outside the limit's range (30 MHz to 1 GHz) not screened: nothing was screened");

    s.frequency = 1e9;
    s.length = 1;
    s.edge = 0;
    s.stripline = true;
    s.eps_eff = 4;
    est = Emc::estimate(s, b);
    // The loop length is capped at half a wavelength: c0 / 2e9 = 0.15 m, so 0.075 m counts instead
    // of the full 1 m.
    EXPECT_NEAR(est.loop_area, s.height * kC0 / 2e9 * 0.5, 1e-15);
    EXPECT_EQ(est.assumptions[5], "stripline: fields are mostly held between the planes; real emission is lower");
    EXPECT_EQ(est.assumptions[6], "edge unknown: taken as 10 % of the period");
    s.frequency = 0;
    est = Emc::estimate(s, b);
    EXPECT_TRUE(est.harmonics.empty());
    EXPECT_EQ(est.loop_area, 0);
}
