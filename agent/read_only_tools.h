#pragma once

#include <string>
#include <vector>

namespace AIAgent {

// Names of the registry tools that only read. A new vector, same names, same order, every call.
std::vector<std::string> readOnlyToolNames();

}  // namespace AIAgent
