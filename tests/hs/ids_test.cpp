// Id texts of the solver, profile, patch and gate value types.
#include "hs/line_model.h"
#include "hs/patch/patch.h"
#include "hs/protocols.h"
#include "hs/sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

// The position in each list is the enumerator's number. Putting a new enumerator anywhere but at
// the end moves the ones after it and fails here until the list follows.
TEST(HsIds, TablesInEnumOrderAndOutOfRange) {
    const char* ops[] = {"set_class_width", "set_class_gap", "set_class_rule", "assign_net_class",
                         "add_pair", "add_group", "set_track_width", "tune_length", "set_stackup_layer",
                         "add_constraint", "set_constraint_state", "set_interface", "remove_interface",
                         "set_rail", "set_emc_limit", "set_fab_tolerance"};
    for (int v = 0; v < 16; ++v) {
        EXPECT_STREQ(HS::opKindId(static_cast<HS::PatchOp::Kind>(v)), ops[v]);
        HS::PatchOp::Kind k = HS::PatchOp::Kind::SetClassWidth;
        // The text must lead back to the same enumerator, so an id written out can be read in
        // again.
        ASSERT_TRUE(HS::opKindFromId(ops[v], k));
        EXPECT_EQ(static_cast<int>(k), v);
    }
    // One past the last entry and one before the first: both must give the placeholder and not
    // read outside the table.
    EXPECT_STREQ(HS::opKindId(static_cast<HS::PatchOp::Kind>(16)), "?");
    EXPECT_STREQ(HS::opKindId(static_cast<HS::PatchOp::Kind>(-1)), "?");
    // Ids match exactly, so upper case and a trailing space are both refused. A failed lookup
    // leaves the output as it was, which the preset TuneLength shows.
    HS::PatchOp::Kind k = HS::PatchOp::Kind::TuneLength;
    EXPECT_FALSE(HS::opKindFromId("SET_RAIL", k));
    EXPECT_FALSE(HS::opKindFromId("set_rail ", k));
    EXPECT_EQ(k, HS::PatchOp::Kind::TuneLength);

    const char* states[] = {"proposed", "previewed", "approved", "applied", "rejected", "rolled_back", "outdated"};
    for (int v = 0; v < 7; ++v) EXPECT_STREQ(HS::patchStateId(static_cast<HS::Patch::State>(v)), states[v]);
    EXPECT_STREQ(HS::patchStateId(static_cast<HS::Patch::State>(7)), "?");

    const char* intents[] = {"impedance", "coupled", "match", "length", "vias", "stub",
                             "spacing", "reference", "crosstalk", "placement", "width", "loss"};
    for (int v = 0; v < 12; ++v) EXPECT_STREQ(HS::Gate::intentKindId(static_cast<HS::Gate::IntentKind>(v)), intents[v]);
    EXPECT_STREQ(HS::Gate::intentKindId(static_cast<HS::Gate::IntentKind>(12)), "?");

    const char* terms[] = {"none", "series", "parallel", "parallel_vtt", "thevenin", "ac"};
    for (int v = 0; v < 6; ++v) {
        EXPECT_STREQ(HS::Sim::terminationId(static_cast<HS::Sim::Termination>(v)), terms[v]);
        HS::Sim::Termination t = HS::Sim::Termination::Ac;
        ASSERT_TRUE(HS::Sim::terminationFromId(terms[v], t));
        EXPECT_EQ(static_cast<int>(t), v);
    }
    // Terminations differ from the other tables: an out-of-range value reads as "none", not as
    // "?".
    EXPECT_STREQ(HS::Sim::terminationId(static_cast<HS::Sim::Termination>(9)), "none");
    HS::Sim::Termination t = HS::Sim::Termination::Thevenin;
    EXPECT_FALSE(HS::Sim::terminationFromId("Series", t));
    EXPECT_EQ(t, HS::Sim::Termination::Thevenin);
}

TEST(HsIds, EstimateOkAndPrimary) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    HS::Estimate e;
    // An estimate counts as ok when its value is finite and above zero; a value of 0 thus stands
    // for no answer.
    for (double v : {0.0, -1.0, nan, inf}) {
        e.value = v;
        EXPECT_FALSE(e.ok()) << v;
    }
    // The smallest positive double passes, so there is no hidden lower threshold.
    e.value = std::numeric_limits<double>::denorm_min();
    EXPECT_TRUE(e.ok());

    HS::LineResult r;
    r.z0.value = 50;
    // The addresses are compared, so primary() must return the member itself. It prefers the
    // differential estimate while that is ok and falls back to z0 when it is not, as the NaN below
    // shows.
    EXPECT_EQ(&r.primary(), &r.z0);
    r.zdiff.value = 100;
    EXPECT_EQ(&r.primary(), &r.zdiff);
    r.zdiff.value = nan;
    EXPECT_EQ(&r.primary(), &r.z0);
}

TEST(HsIds, DefaultsAndScopeNote) {
    const HS::PatchOp op = HS::PatchOp::make(HS::PatchOp::Kind::AddPair, "DP", -1, "", 1.5, "DN");
    EXPECT_EQ(op.op, HS::PatchOp::Kind::AddPair);
    EXPECT_EQ(op.text, "DN");
    // An unset rail voltage is NaN, so it differs from a stated 0 V; test it with isnan, since NaN
    // equals nothing.
    EXPECT_TRUE(std::isnan(op.rail.voltage));
    EXPECT_EQ(HS::Patch{}.state, HS::Patch::State::Proposed);
    const HS::Gate::Edit::Via via;
    EXPECT_EQ(via.to, 31);
    EXPECT_DOUBLE_EQ(via.drill, 0.0003);
    EXPECT_DOUBLE_EQ(via.diameter, 0.0006);
    const HS::Sim::Metrics m;
    EXPECT_FALSE(m.ok);
    // -1 marks a settling time that has not been found, as 0 would be a valid time.
    EXPECT_EQ(m.settle, -1);
    EXPECT_TRUE(m.monotonic);
    // The whole sentence is fixed, so any change of wording has to be made here too.
    EXPECT_EQ(std::string(HS::Protocols::scopeNote()),
              "Layout requirements only: meeting them does not mean the product passes the interface's electrical "
              "compliance tests (eye, jitter, receiver tests), which need measurement on the built board.");
}

} // namespace
