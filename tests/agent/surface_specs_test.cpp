/*
 * Pins down what the high-speed and power tool registries offer: the order of the specs with and
 * without a hook, which descriptions carry a fixed closing note, and which names each registry
 * accepts or reports as read-only. The spec lists come from static calls taking one flag, so no
 * tool is run here. Lists are flattened by namesOf and compared as whole vectors, which makes a
 * swapped, missing or extra tool fail.
 */
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "tool_context_fakes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace AgentTest;

// Matched character for character at the end of a description, including the leading space that
// separates it from the sentence before.
const std::string kEngineNote =
    " Results are computed by Brevant's engines with their method, assumptions and validity range: quote "
    "them, never improve on them, and never call something a PASS that the tool did not.";
const std::string kSolverNote =
    " Every number is computed by Brevant's DC solver on the board's real copper (pours as filled, tracks, "
    "vias, pads) with an uncertainty: quote them with their units, never improve on them, and never call a "
    "load PASS that the tool did not. A WARNING caused only by assumed inputs (copper thickness, a current "
    "nobody stated) is not a copper problem: say which input to confirm.";

// The size test must come first: with a 3-character s and a 5-character tail the subtraction would
// wrap around, and compare would throw out_of_range.
bool endsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(HighSpeedSpecs, OrderWithAndWithoutTheHook)
{
    const std::vector<std::string> calculators = {"estimate_crosstalk", "calculate_pdn",      "estimate_emission",
                                                  "calculate_impedance", "estimate_delay_skew", "run_simulation"};
    // Without the hook the six calculators remain, in the same relative order they have in the
    // full list.
    EXPECT_EQ(namesOf(AIHighSpeedTools::specs(false)), calculators);
    std::vector<std::string> all = {"get_design_summary", "get_stackup",        "get_net_topology",
                                    "get_constraints",    "run_hs_checks",      "propose_patch",
                                    "preview_patch",      "apply_approved_patch", "rollback_revision",
                                    "generate_report",    "check_interfaces",   "get_layout_intents",
                                    "check_layout_edit",  "get_power_rails"};
    // The 14 hook tools come first, so the calculators take positions 14 to 19.
    all.insert(all.end(), calculators.begin(), calculators.end());
    EXPECT_EQ(namesOf(AIHighSpeedTools::specs(true)), all);

    const auto& names = AIHighSpeedTools::names();
    // An ASSERT, because the indexing below needs the entries to exist.
    ASSERT_EQ(names.size(), 20u);
    // names() has its own order: get_power_rails is at 11 here but at 13 in specs(true), and
    // calculate_impedance is at 14 rather than 17.
    EXPECT_EQ(names[11], "get_power_rails");
    EXPECT_EQ(names[14], "calculate_impedance");
    EXPECT_NE(names, all);
}

TEST(HighSpeedSpecs, EngineNoteOnExactlyEight)
{
    const std::set<std::string> noted = {"run_hs_checks",      "check_interfaces", "get_power_rails",
                                         "estimate_crosstalk", "calculate_pdn",    "estimate_emission",
                                         "calculate_impedance", "estimate_delay_skew"};
    // Comparing two booleans checks both directions: a listed tool without the note fails, and so
    // does an unlisted tool with it.
    for (const auto& s : AIHighSpeedTools::specs(true))
        EXPECT_EQ(endsWith(s.description, kEngineNote), noted.count(s.name) == 1) << s.name;
    // Kept in a local because find returns a pointer into this vector.
    const auto specs = AIHighSpeedTools::specs(true);
    EXPECT_TRUE(endsWith(find(specs, "propose_patch")->description, "Lengths in mm, times in ps."));
    EXPECT_TRUE(endsWith(find(specs, "check_layout_edit")->description, "why}"));
    EXPECT_TRUE(endsWith(find(specs, "run_simulation")->description, "not an IBIS model: say so."));
}

TEST(HighSpeedSpecs, NamesAreMatchedExactly)
{
    struct Case {
        const char* name;
        bool handles, readOnly;
    };
    // A name the registry does not handle must also report readOnly as false, so unknown is never
    // taken for read-only. Case changes, surrounding spaces and the empty string all count as
    // unknown.
    const Case cases[] = {
        {"propose_patch", true, true},         {"rollback_revision", true, false},
        {"apply_approved_patch", true, false}, {"calculate_pdn", true, true},
        {"power_report", false, false},        {"Get_Stackup", false, false},
        {" get_stackup", false, false},        {"get_stackup ", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIHighSpeedTools::handles(c.name), c.handles) << c.name;
        EXPECT_EQ(AIHighSpeedTools::readOnly(c.name), c.readOnly) << c.name;
    }
}

TEST(PowerSpecs, OnlyWithTheHookAndInOrder)
{
    // Unlike the high-speed registry, nothing is left when the flag is false.
    EXPECT_TRUE(AIPowerTools::specs(false).empty());
    const auto specs = AIPowerTools::specs(true);
    EXPECT_EQ(namesOf(specs), AIPowerTools::names());
    ASSERT_EQ(specs.size(), 10u);
    for (const auto& s : specs)
        EXPECT_EQ(endsWith(s.description, kSolverNote), s.name == "power_run_ir_drop" || s.name == "power_get_results")
            << s.name;
}

TEST(PowerSpecs, NamesAreMatchedExactly)
{
    struct Case {
        const char* name;
        bool handles, readOnly;
    };
    // run_hs_checks belongs to the high-speed registry, and must be refused here just as
    // power_report is refused there.
    const Case cases[] = {
        {"power_show", true, true},         {"power_setup_rail", true, false},
        {"power_apply_approved_fix", true, false}, {"run_hs_checks", false, false},
        {"POWER_SHOW", false, false},       {"power_show ", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AIPowerTools::handles(c.name), c.handles) << c.name;
        EXPECT_EQ(AIPowerTools::readOnly(c.name), c.readOnly) << c.name;
    }
}

}  // namespace
