/*
 * Checks the messages HS::validate gives for unusable line cross-sections, and the mapping between
 * structure values and their id texts. Validation cases start from a usable spec, spoil a field or
 * two and are collected with a label; one loop at the end compares the messages, where an empty
 * text means the spec is accepted.
 */
#include "hs/line_model.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Lengths are in metres, so the width here is 0.2 mm. Fields not set keep the LineSpec defaults.
HS::LineSpec sane(HS::Structure s) {
    HS::LineSpec spec;
    spec.structure = s;
    spec.width = 0.0002;
    spec.h = 0.0001;
    spec.h2 = 0.0001;
    spec.gap = 0.0002;
    return spec;
}

TEST(HsLineModel, ValidateInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { const char* what; HS::LineSpec spec; const char* message; };
    std::vector<Case> cases;
    auto add = [&](const char* what, HS::LineSpec s, const char* m) { cases.push_back({what, s, m}); };
    add("usable microstrip", sane(HS::Structure::Microstrip), "");
    HS::LineSpec s = sane(HS::Structure::Microstrip);
    s.width = -1;
    // Two faults at once pin the order: the width message wins over the copper one.
    s.thickness = -1;
    add("width first", s, "track width must be positive");
    s = sane(HS::Structure::Microstrip);
    // NaN makes ordered comparisons false, so a check written as width <= 0 would let it through.
    s.width = nan;
    add("NaN width", s, "track width must be positive");
    s = sane(HS::Structure::Microstrip);
    s.thickness = -1e-6;
    add("negative copper", s, "copper thickness cannot be negative");
    s = sane(HS::Structure::Microstrip);
    s.h = 0;
    add("no height", s, "dielectric height must be positive");
    s = sane(HS::Structure::Microstrip);
    s.er = nan;
    add("NaN er", s, "dielectric constant must be at least 1");
    s = sane(HS::Structure::Microstrip);
    s.er2 = 0.5;
    add("er2 0.5", s, "upper dielectric constant must be at least 1");
    // s still holds the case above; 1 is the lowest value accepted.
    s.er2 = 1;
    add("er2 1", s, "");
    s.er2 = nan;
    add("er2 NaN", s, "upper dielectric constant must be at least 1");
    s = sane(HS::Structure::Stripline);
    s.h2 = 0;
    add("stripline without h2", s, "stripline needs a plane above (h2 > 0)");
    s = sane(HS::Structure::Microstrip);
    s.h2 = 0;
    add("microstrip without h2", s, "");
    s = sane(HS::Structure::EmbeddedMicrostrip);
    s.h2 = 0;
    add("embedded without cover", s, "embedded microstrip needs a cover thickness (h2 > 0)");
    s = sane(HS::Structure::Cpwg);
    s.gap = 0;
    add("cpwg without gap", s, "the gap must be positive");
    s = sane(HS::Structure::Stripline);
    s.gap = 0;
    add("stripline without gap", s, "");
    s = sane(HS::Structure::Microstrip);
    s.width = 0.2;
    s.h = 0.1;
    add("0.2 m and 0.1 m are not above a metre", s, "");
    s.width = 2;
    add("millimetres as metres", s, "dimensions look like millimetres given as metres");
    s = sane(HS::Structure::Microstrip);
    // A microstrip has no use for the gap, yet the size limit still applies to it.
    s.gap = 2;
    add("unused gap of 2 m", s, "dimensions look like millimetres given as metres");
    for (const Case& c : cases) EXPECT_EQ(HS::validate(c.spec), c.message) << c.what;
}

TEST(HsLineModel, StructureIds) {
    const char* ids[] = {"microstrip", "embedded_microstrip", "stripline", "coupled_microstrip",
                         "coupled_stripline", "cpwg"};
    // ids is indexed by the enum's numeric value, so reordering the structures breaks this test.
    for (int v = 0; v < 6; ++v) {
        EXPECT_STREQ(HS::structureId(static_cast<HS::Structure>(v)), ids[v]);
        HS::Structure out = HS::Structure::Microstrip;
        ASSERT_TRUE(HS::structureFromId(ids[v], out));
        EXPECT_EQ(static_cast<int>(out), v);
    }
    EXPECT_STREQ(HS::structureId(static_cast<HS::Structure>(6)), "?");
    // A refused id must leave out unchanged, and matching is exact: a capital or a leading space
    // is refused.
    HS::Structure out = HS::Structure::Stripline;
    EXPECT_FALSE(HS::structureFromId("Microstrip", out));
    EXPECT_FALSE(HS::structureFromId(" cpwg", out));
    EXPECT_EQ(out, HS::Structure::Stripline);
}

} // namespace
