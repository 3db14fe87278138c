#pragma once
// Where Brevant's socket lives and how its Unix-domain address is laid out, for each
// platform the program is built for. Pure functions, so every platform's rules can be
// checked on any machine; for server/platform/ and its tests.

#include <cstddef>
#include <string>
#include <vector>

#include "server/platform/socket_rules.h"

namespace BvMcp::detail {

enum class Os { mac, windows, gnuLinux };

// The platform this build runs on.
Os hostOs();

// The socket directory: "brevant" in the runtime directory, else ".brevant" in the home
// directory; empty when neither is known. An empty variable counts as unset. Windows falls
// back to LOCALAPPDATA and USERPROFILE.
std::string socketDirectory(Os os, const EnvLookup& env);

// Joins two path parts with the platform's separator, unless the left side already ends
// with one.
std::string joinPath(Os os, const std::string& left, const std::string& right);

// The longest socket path the address can hold (its path field less the closing zero).
std::size_t maxSocketPath(Os os);

// The bytes of the Unix-domain address for `path`, all zero but the family and the path;
// its size is the length handed to connect. Empty when the path does not fit.
std::vector<unsigned char> unixAddress(Os os, const std::string& path);

// The directory part of a socket path (everything before the last separator).
std::string parentPath(Os os, const std::string& path);

} // namespace BvMcp::detail
