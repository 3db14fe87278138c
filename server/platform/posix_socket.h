#pragma once
// The POSIX socket layer (macOS, and Linux where the program is developed and tested).

#include "server/platform/relay.h"
#include "server/platform/socket_rules.h"

#include <string>

namespace BvMcp::posix {

const SocketOps& ops();
const Platform& platform();

// The socket path from the given environment; creates the socket directory with
// permissions 0700.
std::string socketPath(const EnvLookup& env);

// The socket's directory is a real directory (not a symbolic link) owned by this user.
bool trustedDirectory(const std::string& socketPath);
// The connected peer runs as this user.
bool trustedPeer(SocketHandle socket);

// Receive and send; an interrupted call is retried.
long receive(SocketHandle socket, char* buffer, std::size_t size);
long send(SocketHandle socket, const char* data, std::size_t size);

void createPrivateFile(const std::string& path);

} // namespace BvMcp::posix
