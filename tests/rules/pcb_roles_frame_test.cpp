#include <gtest/gtest.h>

#include "rules/pcb_roles.h"
#include "rules/pcb_roles_detail.h"
#include "pcb_rules_fixture.h"

namespace {
using namespace AIPcbRoles;
TEST(RolesFrame, EmptyBoard) {
    AIPcbMetrics::Board b;
    EXPECT_EQ(describe(analyse(b)), "CIRCUIT READING: 0 block(s), 0 constraint(s), 0 open question(s)\n");
}
} // namespace
