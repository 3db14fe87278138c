/*
 * Holds the list of read-only tool names against the full tool catalogue and against what the
 * high-speed and power tool classes say of their own tools. The 96 listed names and the 26 writers
 * spelled out here together make up the catalogue, so a tool added to it fails a test until it is
 * placed on one side.
 */
#include "agent/high_speed_tools.h"
#include "agent/power_tools.h"
#include "agent/read_only_tools.h"
#include "agent/registry.h"
#include "tool_context_fakes.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace AgentTest;

TEST(ReadOnlyTools, NinetySixDistinctNamesInOrder)
{
    const std::vector<std::string> names = AIAgent::readOnlyToolNames();
    ASSERT_EQ(names.size(), 96u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 96u);
    EXPECT_EQ(names.front(), "get_focus");
    EXPECT_EQ(names.back(), "plan_board_split");
    // Indexes count from zero. They catch a changed order that the size and uniqueness checks
    // would let through.
    EXPECT_EQ(names[7], "checkpoint_board");
    EXPECT_EQ(names[15], "get_board");
    EXPECT_EQ(names[61], "get_design_summary");
    EXPECT_EQ(names[80], "get_findings");
    EXPECT_EQ(AIAgent::readOnlyToolNames(), names);
}

TEST(ReadOnlyTools, AllInTheCatalogueAndTheRestMayWrite)
{
    FullContext full;
    const std::vector<std::string> catalogue = namesOf(AIAgent::buildTools(full.ctx));
    const std::set<std::string> offered(catalogue.begin(), catalogue.end());
    const std::vector<std::string> list = AIAgent::readOnlyToolNames();
    const std::set<std::string> readOnly(list.begin(), list.end());
    for (const std::string& n : readOnly)
        EXPECT_TRUE(offered.count(n)) << n;

    // Whatever the catalogue offers beyond the list counts as a writer, including previews and
    // proposals such as preview_route_candidate.
    std::set<std::string> writers;
    for (const std::string& n : catalogue)
        if (!readOnly.count(n))
            writers.insert(n);
    const std::set<std::string> expected = {
        "add_vias",         "apply_approved_patch", "apply_board_split",     "apply_edit",
        "apply_layout",     "apply_placement",      "apply_topology",        "arrange_block",
        "close_open_connections", "edit_board_shape", "edit_board_stack",    "edit_zones",
        "high_speed",       "install_spice_model",  "power_apply_approved_fix", "power_setup_rail",
        "preview_layout_candidate", "preview_route_candidate", "propose_action", "propose_layout_intent",
        "repeat_channel",   "restore_board",        "rollback_revision",     "set_board_sides",
        "set_copper_layers", "set_layout_rules"};
    EXPECT_EQ(writers, expected);
}

TEST(ReadOnlyTools, AgreesWithTheSurfaces)
{
    const std::vector<std::string> list = AIAgent::readOnlyToolNames();
    const std::set<std::string> readOnly(list.begin(), list.end());
    // The equality works in both directions: a name the class calls read-only must be in the list,
    // and a name it does not must be absent from it.
    for (const std::string& n : AIHighSpeedTools::names())
        EXPECT_EQ(readOnly.count(n) == 1, AIHighSpeedTools::readOnly(n)) << n;
    for (const std::string& n : AIPowerTools::names())
        EXPECT_EQ(readOnly.count(n) == 1, AIPowerTools::readOnly(n)) << n;
}

}  // namespace
