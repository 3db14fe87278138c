// The Windows program with one change, for its tests under wine, which has no Unix-domain
// sockets: the relay's socket is a loopback TCP connection to the port named by
// BV_TEST_RELAY_PORT. The wait for the greeting, the peek, the reader thread, send,
// shutdown, closesocket and the start-up step are the Windows layer's own. Built only
// with the tests and never shipped.

#include "server/entry.h"
#include "server/platform/windows_socket.h"

#include <winsock2.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

bool openTcp(BvMcp::SocketHandle& out) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return false;
    out = static_cast<BvMcp::SocketHandle>(s);
    return true;
}

bool connectLoopback(BvMcp::SocketHandle socket, const std::string&) {
    const char* port = std::getenv("BV_TEST_RELAY_PORT");
    if (!port) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(static_cast<SOCKET>(socket), reinterpret_cast<const sockaddr*>(&address),
                   static_cast<int>(sizeof address)) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);
    static BvMcp::SocketOps ops = BvMcp::win::ops();
    ops.open = openTcp;
    ops.connect = connectLoopback;
    static BvMcp::Platform platform = BvMcp::win::platform();
    platform.ops = &ops;
    return BvMcp::runEntry(argc, argv, platform, {std::cin, std::cout, std::cerr}, [](int status) {
        std::cout.flush();
        std::_Exit(status);
    });
}
