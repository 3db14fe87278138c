/*
 * Pins down the closed-form line calculator: a LineSpec is validated, then analysed into estimates
 * that carry value, uncertainty, method and notes. The synthesis tests run this backwards,
 * searching for a width or gap that gives a wanted impedance, and the tolerance test repeats it at
 * the manufacturing corners. Dimensions are passed to spec in millimetres, while the LineSpec
 * fields, as in the direct assignments here, are in metres. Many expected values and texts are
 * exact, so a change of formula or wording shows up.
 */
#include "hs/impedance.h"

#include "tests/hs/line_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace HS;

namespace {

using BvTest::Lines::spec;

// Looks for a whole equal entry, not for part of one.
bool has(const std::vector<std::string>& list, const std::string& text) {
    for (const std::string& s : list)
        if (s == text) return true;
    return false;
}

} // namespace

TEST(LineModel, NamesAndValidation) {
    EXPECT_STREQ(structureName(Structure::Cpwg), "Grounded coplanar waveguide");
    // The six structures are numbered 0 to 5, so 6 is the first value out of range.
    EXPECT_STREQ(structureName(static_cast<Structure>(6)), "?");
    EXPECT_TRUE(isCoupled(Structure::CoupledStripline));
    EXPECT_FALSE(isCoupled(Structure::Cpwg));
    EXPECT_TRUE(isStriplineFamily(Structure::Stripline));
    EXPECT_FALSE(isStriplineFamily(Structure::EmbeddedMicrostrip));

    const LineSpec ok = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    EXPECT_EQ(validate(ok), "");
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        // A plain function pointer takes only lambdas without captures, so NaN and infinity come
        // in as arguments.
        void (*edit)(LineSpec&, double, double);
        std::string message;
    };
    const Case cases[] = {
        {[](LineSpec& s, double, double) { s.width = 2, s.h = 1.5; }, "dimensions look like millimetres given as metres"},
        {[](LineSpec& s, double, double) { s.gap = 2; }, "dimensions look like millimetres given as metres"},
        {[](LineSpec& s, double, double) { s.width = -1, s.thickness = -1; }, "track width must be positive"},
        {[](LineSpec& s, double n, double) { s.width = n; }, "track width must be positive"},
        {[](LineSpec& s, double, double) { s.er2 = 0.5; }, "upper dielectric constant must be at least 1"},
        {[](LineSpec& s, double, double) { s.structure = Structure::Stripline; }, "stripline needs a plane above (h2 > 0)"},
        {[](LineSpec& s, double, double) { s.structure = Structure::Cpwg; }, "the gap must be positive"},
        {[](LineSpec& s, double, double i) { s.thickness = i; }, "dimensions and dielectric constants must be finite numbers"},
        {[](LineSpec& s, double n, double) { s.h2 = n; }, "dimensions and dielectric constants must be finite numbers"},
        {[](LineSpec& s, double, double i) { s.er = i; }, "dimensions and dielectric constants must be finite numbers"},
        {[](LineSpec& s, double, double) { s.mask = -1e-5; }, "solder-mask thickness cannot be negative"},
        {[](LineSpec& s, double, double) { s.mask = 1e-5, s.mask_er = 0.5; }, "solder-mask dielectric constant must be at least 1"},
    };
    for (const Case& c : cases) {
        LineSpec s = ok;
        c.edit(s, nan, inf);
        EXPECT_EQ(validate(s), c.message);
        // analyze reports the same refusal in both the domain note and the notes, and leaves the
        // delay at 0 with no usable impedance.
        const LineResult r = analyze(s);
        EXPECT_FALSE(r.primary().ok());
        EXPECT_EQ(r.z0.domain_note, c.message);
        EXPECT_EQ(r.notes, std::vector<std::string>{c.message});
        EXPECT_EQ(r.delay, 0);
    }
    LineSpec s = ok;
    // 1 is the lowest upper dielectric constant accepted, the limit included.
    s.er2 = 1;
    EXPECT_EQ(validate(s), "");
    s.structure = Structure::Stripline;
    s.h2 = 0.2e-3;
    EXPECT_EQ(validate(s), "");
}

TEST(ClosedForm, WorkedValues) {
    LineResult r = analyze(spec(Structure::Microstrip, 0.3, 0.035, 0.2));
    EXPECT_NEAR(r.z0.value, 55.08, 0.005);
    EXPECT_NEAR(r.eps_eff.value, 3.066, 0.0005);
    EXPECT_TRUE(r.z0.in_domain);
    EXPECT_EQ(r.z0.method_id, "hammerstad-jensen-1980");
    EXPECT_EQ(r.z0.unit, "ohm");
    EXPECT_EQ(r.eps_eff.unit, "");
    EXPECT_EQ(&r.primary(), &r.z0);
    EXPECT_EQ(r.delay_odd, 0);
    // The delay is in seconds per metre: sqrt(3.066) / 299792458 is about 5.84e-9. Multiplied by
    // 55.08 ohm it gives about 322 nH per metre.
    EXPECT_NEAR(r.delay, std::sqrt(r.eps_eff.value) / 299792458.0, 1e-20);
    EXPECT_NEAR(r.inductance, r.delay * r.z0.value, 1e-18);

    // The same line without copper thickness reads about 3 ohm higher.
    r = analyze(spec(Structure::Microstrip, 0.3, 0, 0.2));
    EXPECT_NEAR(r.z0.value, 58.15, 0.005);
    EXPECT_NEAR(r.eps_eff.value, 3.198, 0.0005);

    r = analyze(spec(Structure::EmbeddedMicrostrip, 0.3, 0.035, 0.2, 0.1));
    EXPECT_NEAR(r.z0.value, 49.18, 0.005);
    EXPECT_NEAR(r.eps_eff.value, 3.846, 0.0005);
    // Dielectric now lies over the trace, so the assumption of air above it must be gone.
    EXPECT_FALSE(has(r.z0.assumptions, "air above the trace"));

    r = analyze(spec(Structure::Stripline, 0.15, 0.035, 0.2, 0.2));
    EXPECT_NEAR(r.z0.value, 48.74, 0.005);
    EXPECT_NEAR(r.eps_eff.value, 4.3, 1e-12);
    EXPECT_EQ(r.z0.assumptions.size(), 3u);

    LineSpec two = spec(Structure::Stripline, 0.15, 0.035, 0.2, 0.3);
    two.er2 = 3.8;
    r = analyze(two);
    EXPECT_NEAR(r.z0.value, 55.41, 0.005);
    // The average counts half of the copper with each layer: (4.3 * 0.2175 + 3.8 * 0.3175) / 0.535
    // = 4.003.
    EXPECT_NEAR(r.eps_eff.value, 4.003, 0.0005);
    EXPECT_TRUE(has(r.z0.assumptions, "two dielectrics (er 4.30 / 3.80) averaged by thickness: er 4.00"));
    EXPECT_TRUE(has(r.z0.assumptions, "offset (h 0.200 mm / h2 0.300 mm): parallel combination of two centred striplines"));
    EXPECT_NEAR(r.z0.uncertainty, 0.035, 1e-12);

    LineSpec cm = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2);
    // Copper over gap is 0.035 / 0.2 = 0.175, a tie when printed with two decimals. The last bits
    // of the thickness decide between 0.17 and 0.18, so the literal is set here for the text
    // checked below.
    cm.thickness = 35e-6;
    r = analyze(cm);
    EXPECT_NEAR(r.zeven.value, 76.17, 0.005);
    EXPECT_NEAR(r.zodd.value, 56.47, 0.005);
    // The differential impedance is twice the odd one, 2 * 56.47 = 112.94, and the common one half
    // of the even, 76.17 / 2 = 38.09.
    EXPECT_NEAR(r.zdiff.value, 112.94, 0.005);
    EXPECT_NEAR(r.zcomm.value, 38.09, 0.005);
    // The even mode keeps more of its field in the board than the odd mode does, hence its higher
    // effective constant.
    EXPECT_NEAR(r.eps_eff_even.value, 3.347, 0.0005);
    EXPECT_NEAR(r.eps_eff_odd.value, 2.860, 0.0005);
    EXPECT_NEAR(r.zdiff.uncertainty, 0.036, 1e-12);
    EXPECT_EQ(r.zdiff.method_id, "kirschning-jansen-1984");
    // A pair's result carries the single line as well, and that comes from the single-line method.
    EXPECT_EQ(r.z0.method_id, "hammerstad-jensen-1980");
    EXPECT_EQ(&r.primary(), &r.zdiff);
    EXPECT_GT(r.delay_odd, 0);
    bool copper = false;
    for (const std::string& a : r.zdiff.assumptions) copper |= a.rfind("copper 0.17 of the gap thick", 0) == 0;
    EXPECT_TRUE(copper);

    r = analyze(spec(Structure::CoupledStripline, 0.1, 0.035, 0.2, 0.2, 0.15));
    EXPECT_NEAR(r.zeven.value, 65.00, 0.005);
    EXPECT_NEAR(r.zodd.value, 48.24, 0.005);
    EXPECT_NEAR(r.zdiff.value, 96.49, 0.005);
    // With one material throughout, both modes see the same constant.
    EXPECT_NEAR(r.eps_eff_even.value, 4.3, 1e-12);
    EXPECT_NEAR(r.eps_eff_odd.value, 4.3, 1e-12);

    r = analyze(spec(Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15));
    EXPECT_NEAR(r.z0.value, 54.20, 0.005);
    EXPECT_NEAR(r.eps_eff.value, 3.013, 0.0005);
}

TEST(ClosedForm, DomainMaskAndCover) {
    LineSpec wide = spec(Structure::Microstrip, 20, 0.02, 0.1);
    LineResult r = analyze(wide);
    // Outside its domain the formula still gives a value; the flag and the note tell that it is
    // extrapolated.
    EXPECT_TRUE(r.z0.ok());
    EXPECT_FALSE(r.z0.in_domain);
    EXPECT_EQ(r.z0.domain_note, "w/h 200.00 outside 0.01-100");
    wide.er = 200;
    // Several domain faults are joined with a semicolon, in the order in which they are tested.
    EXPECT_EQ(analyze(wide).z0.domain_note, "w/h 200.00 outside 0.01-100; er outside 1-128");

    // The pair's notes hold the pair tests only.
    LineSpec pair = spec(Structure::CoupledMicrostrip, 0.015, 0.035, 0.2, 0, 0.2);
    r = analyze(pair);
    EXPECT_EQ(r.z0.domain_note, "");
    EXPECT_EQ(r.zdiff.domain_note, "w/h 0.07 outside 0.1-10");

    // h2 covers a pair but not a plain microstrip.
    LineSpec plain = spec(Structure::Microstrip, 0.3, 0.035, 0.2, 0.1);
    // The same 55.08 ohm as without h2.
    EXPECT_NEAR(analyze(plain).z0.value, 55.08, 0.005);
    LineSpec covered = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0.1, 0.2);
    r = analyze(covered);
    // Without the cover this pair gives 112.94 ohm.
    EXPECT_LT(r.zdiff.value, 112.9);
    EXPECT_NE(r.zdiff.method.find("exponential dielectric-cover factor"), std::string::npos);

    LineSpec masked = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    masked.mask = 0.02e-3;
    EXPECT_TRUE(has(analyze(masked).z0.assumptions,
                    "solder mask (0.020 mm) NOT modelled: it typically lowers Z0 by 1-3 ohm; the field solver includes it"));
    LineSpec cp = spec(Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15);
    cp.mask = 0.02e-3;
    EXPECT_TRUE(has(analyze(cp).z0.assumptions, "solder mask not modelled"));
    LineSpec st = spec(Structure::Stripline, 0.15, 0.035, 0.2, 0.2);
    st.mask = 0.02e-3;
    // Three assumptions, as for the stripline without mask: between planes there is none to
    // mention.
    EXPECT_EQ(analyze(st).z0.assumptions.size(), 3u);
}

TEST(ClosedForm, EllipticRatioAndExactStripline) {
    // At k = 1 / sqrt(2) the modulus equals its complement, so the two integrals are equal and
    // their ratio is 1.
    EXPECT_NEAR(ellipticRatio(1 / std::sqrt(2.0)), 1, 1e-14);
    // One of the integrals is infinite at either end of the range, yet the ratio has to stay
    // finite.
    EXPECT_TRUE(std::isfinite(ellipticRatio(0)));
    EXPECT_TRUE(std::isfinite(ellipticRatio(1)));
    // Swapping k for its complement sqrt(1 - k * k) inverts the ratio, so the product is 1.
    EXPECT_NEAR(ellipticRatio(0.3) * ellipticRatio(std::sqrt(1 - 0.09)), 1, 1e-12);
    // Zero thickness: the Cohn stripline is the exact one.
    EXPECT_NEAR(analyze(spec(Structure::Stripline, 0.2, 0, 0.2, 0.2)).z0.value, striplineZ0Exact(0.2e-3, 0.4e-3, 4.3),
                1e-9);
}

TEST(Synthesis, WidthAndGap) {
    LineSpec ms = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    Estimate w = solveWidth(ms, 50);
    // 0.359 mm: wider than the 0.3 mm track, which gives 55.08 ohm, as impedance falls with width.
    EXPECT_NEAR(w.value, 3.5901e-4, 5e-9);
    EXPECT_EQ(w.unit, "m");
    EXPECT_EQ(w.method_id, "hammerstad-jensen-1980");
    EXPECT_EQ(w.formula.rfind("width solved for 50.0 ohm by bisection on: Z0 = ", 0), 0u);
    EXPECT_NEAR(solveWidth(ms, 20).value, 1.3762e-3, 1e-7);

    // A target out of reach returns the value 0 and a note with the impedance at the limit, not
    // the nearest width.
    w = solveWidth(ms, 3);
    EXPECT_EQ(w.value, 0);
    EXPECT_FALSE(w.in_domain);
    EXPECT_EQ(w.domain_note, "even a 8.000 mm track gives 4.2 ohm: use a thinner dielectric");
    w = solveWidth(ms, 200);
    EXPECT_EQ(w.domain_note, "even the narrowest width (0.001 mm) gives only 184.8 ohm: use a thicker dielectric or a wider gap");

    LineSpec refused = ms;
    refused.h = 0;
    EXPECT_EQ(solveWidth(refused, 50).domain_note.rfind("even the narrowest width", 0), 0u);

    EXPECT_EQ(solveGap(ms, 100).domain_note, "only coupled structures and CPWG have a gap to solve");
    LineSpec pair = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2);
    Estimate g = solveGap(pair, 100);
    ASSERT_TRUE(g.ok());
    // Round trip: the solved gap is put back into the pair, and analyze must return the target.
    pair.gap = g.value;
    EXPECT_NEAR(analyze(pair).zdiff.value, 100, 1e-6);
    EXPECT_EQ(g.formula.rfind("gap solved for 100.0 ohm by bisection on: ", 0), 0u);
    // The differential impedance rises with the gap but levels off once the lines no longer
    // couple, so a wider gap cannot reach 400 ohm.
    g = solveGap(pair, 400);
    EXPECT_EQ(g.domain_note.rfind("no gap reaches 400.0 ohm at this width (the lines decouple at ", 0), 0u);
    EXPECT_NE(g.domain_note.find(" ohm): make the tracks narrower"), std::string::npos);
}

TEST(Synthesis, ToleranceRange) {
    // Percentages for width, dielectric height, er and copper thickness; the false marks them as
    // typical and not stated, which the note repeats.
    const FabTolerance tol{10, 10, 5, 10, false};
    const LineSpec ms = spec(Structure::Microstrip, 0.3, 0.035, 0.2);
    ToleranceRange r = toleranceRange(ms, tol, 0);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(r.low, 48.01, 0.005);
    EXPECT_NEAR(r.nominal, 55.08, 0.005);
    EXPECT_NEAR(r.high, 62.78, 0.005);
    EXPECT_EQ(r.note, "corners of width +-10 %, dielectric +-10 %, er +-5 %, copper +-10 % (typical, not stated)");

    // A nonzero third argument replaces the nominal value and scales the range with it: 48.01 * 52
    // / 55.08 is about 45.3 ohm.
    const ToleranceRange scaled = toleranceRange(ms, tol, 52);
    EXPECT_DOUBLE_EQ(scaled.nominal, 52);
    EXPECT_DOUBLE_EQ(scaled.low, r.low * 52 / r.nominal);

    const LineSpec all[] = {ms, spec(Structure::EmbeddedMicrostrip, 0.3, 0.035, 0.2, 0.1),
                            spec(Structure::Stripline, 0.15, 0.035, 0.2, 0.2),
                            spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2),
                            spec(Structure::CoupledStripline, 0.1, 0.035, 0.2, 0.2, 0.15),
                            spec(Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15)};
    for (const LineSpec& s : all) {
        r = toleranceRange(s, tol, 0);
        EXPECT_TRUE(r.valid && r.low < r.nominal && r.nominal < r.high) << structureId(s.structure);
    }
    LineSpec tight = spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.01);
    // A 0.2 mm track 10 % wider grows by 0.02 mm, more than the 0.01 mm gap, so the gap is held at
    // 0.1 um and does not go negative.
    EXPECT_DOUBLE_EQ(toleranceRange(tight, FabTolerance{10, 0, 0, 0, true}, 0).low_corner.gap, 1e-7);
    LineSpec bad = ms;
    // A nominal line that fails validation gives no range.
    bad.width = 0;
    EXPECT_FALSE(toleranceRange(bad, tol, 0).valid);
}
