#pragma once
// The Windows socket layer: Winsock 2.2 with its Unix-domain sockets. Off Windows it is
// built over a stand-in of the few Winsock and C runtime calls it makes.

#include "server/platform/relay.h"
#include "server/platform/socket_rules.h"

#include <string>

namespace BvMcp::win {

const SocketOps& ops();
const Platform& platform();

// The socket path from the given environment (LOCALAPPDATA and USERPROFILE stand in for
// an unset or empty XDG_RUNTIME_DIR and HOME); creates the socket directory.
std::string socketPath(const EnvLookup& env);

// Starts Winsock 2.2, then switches standard output and then standard input to binary.
void start();

} // namespace BvMcp::win
