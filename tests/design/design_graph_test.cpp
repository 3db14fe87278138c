#include "design/design_graph.h"

#include <gtest/gtest.h>

TEST(DesignGraph, Placeholder) { EXPECT_EQ(AIGraph::sheetKey("Power_Supply.sch"), "powersupply"); }
