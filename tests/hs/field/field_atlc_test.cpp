/*
 * Solves the same trimmed cross-section with the field solver and with atlc and compares the
 * impedances. A LineSpec becomes a Problem, its box is cut to the case's margin, and both solvers
 * take that one box, so the walls belong to the problem and not to the error.
 */
#include "hs/field/field.h"

#include "tests/hs/field/atlc_reference.h"
#include "tests/hs/line_spec.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace HS;

namespace {

using BvTest::Lines::spec;

} // namespace

// atlc, an independent finite-difference solver, on the same boxes: a missing program fails.
TEST(FieldAtlc, AgreesWithinOnePercent) {
    struct Case {
        LineSpec spec;
        // At 2.5 um a pixel, 0.035 mm copper is 14 pixels thick and the 0.15 mm slot 60 pixels
        // wide.
        double pixel;   // m
        double margin;  // m, from the signal copper to the side walls and the lid
    };
    const Case cases[] = {
        {spec(Structure::Microstrip, 0.3, 0.035, 0.2), 2.5e-6, 0.6e-3},
        {spec(Structure::Stripline, 0.15, 0.035, 0.2, 0.2), 2.5e-6, 0.6e-3},
        {spec(Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2), 2.5e-6, 0.6e-3},
        {spec(Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15), 2.5e-6, 0.6e-3},
    };
    Field::Options o;
    for (const Case& c : cases) {
        SCOPED_TRACE(structureId(c.spec.structure));
        BvTest::TempDir dir;
        const Field::Problem box = BvTest::Atlc::trimmed(Field::crossSection(c.spec), c.margin);
        const BvTest::Atlc::Answer ref = BvTest::Atlc::solve(box, c.pixel, dir.str());
        // A fatal check: if atlc fails on one case, the cases after it do not run.
        ASSERT_TRUE(ref.ok) << ref.error;
        const Field::Solution ours = Field::solve(box, o);
        ASSERT_TRUE(ours.ok) << ours.error;
        // Two signal conductors give an odd and an even mode; one gives a single impedance.
        if (box.signals == 2) {
            EXPECT_NEAR(ours.result.zodd.value, ref.zodd, 0.01 * ref.zodd);
            EXPECT_NEAR(ours.result.zeven.value, ref.zeven, 0.01 * ref.zeven);
        } else {
            EXPECT_NEAR(ours.result.z0.value, ref.zo, 0.01 * ref.zo);
        }
        std::printf("%s ours %.4f/%.4f atlc %.4f/%.4f/%.4f in %.1f s\n", structureId(c.spec.structure),
                    ours.result.z0.value, ours.result.zodd.value, ref.zo, ref.zodd, ref.zeven, ref.seconds);
    }
}
