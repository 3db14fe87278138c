#pragma once
// The environment lookup through which the socket layers find where Brevant's socket lives.

#include <functional>

namespace BvMcp {

// Reads one environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

} // namespace BvMcp
