/*
 * Runs the script under bash with its input closed and two minutes to end, recording a test
 * failure if it does not.
 */
#include "support/check_script.h"

#include <gtest/gtest.h>

namespace BvTest {

ScriptRun runCheckScript(const std::string& script, const std::string& tree, const EnvChanges& env) {
    Child c({"/bin/bash", std::string(BV_SOURCE_DIR) + "/scripts/" + script, tree}, env, tree);
    EXPECT_TRUE(c.started()) << script;
    EXPECT_TRUE(c.finish(120000)) << script;
    return {c.status(), c.out() + c.err()};
}

} // namespace BvTest
