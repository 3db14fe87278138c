#pragma once
// Runs one of the tree's check scripts on a folder, for the tests of the checks.

#include <string>

#include "support/child_process.h"

namespace BvTest {

struct ScriptRun {
    int status = -1;
    std::string out; // standard output, then standard error
};

// scripts/<script> of this tree, run with bash on `tree`, inside it, with `env`.
ScriptRun runCheckScript(const std::string& script, const std::string& tree, const EnvChanges& env = {});

} // namespace BvTest
