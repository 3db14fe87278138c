/*
 * Pins the resistivity at 20 degrees to exactly 1.724e-8, without a margin.
 */
#include "hs/dcir.h"

#include <gtest/gtest.h>

using namespace HS::DcIr;

TEST(DcIrModel, Placeholder) { EXPECT_EQ(resistivity(20), 1.724e-8); }
