#include "server/platform/windows_socket.h"
#include "server/platform/socket_rules_detail.h"

#ifdef _WIN32
#include <winsock2.h>
#include <afunix.h>
#include <fcntl.h>
#include <io.h>
#else
#include "server/platform/win_standin.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace BvMcp::win {

namespace {

SOCKET handle(SocketHandle socket) { return static_cast<SOCKET>(socket); }

// Winsock takes lengths as int, so a larger request is cut to 2147483647 bytes; the relay's send
// loop then offers the rest.
int chunk(std::size_t size) {
    return size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
}

bool openSocket(SocketHandle& out) {
    SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
    // SOCKET is unsigned, so failure shows as this one value and never as a negative number.
    if (s == INVALID_SOCKET) return false;
    out = static_cast<SocketHandle>(s);
    return true;
}

bool connectSocket(SocketHandle socket, const std::string& path) {
    std::vector<unsigned char> bytes = detail::unixAddress(detail::Os::windows, path);
    SOCKADDR_UN address{};
    // Only the 110-byte Windows form passes; a path that does not fit comes back as an empty
    // vector.
    if (bytes.size() != sizeof address) return false;
    std::memcpy(&address, bytes.data(), sizeof address);
    return connect(handle(socket), reinterpret_cast<const sockaddr*>(&address),
                   static_cast<int>(sizeof address)) == 0;
}

int waitReadable(SocketHandle socket, long micros) {
    fd_set readable{};
    // The set is a count and an array of handles, so one socket takes the first slot whatever its
    // value. Winsock ignores select's first argument, hence the 0 below.
    readable.fd_count = 1;
    readable.fd_array[0] = handle(socket);
    timeval wait{};
    wait.tv_sec = micros / 1000000;
    wait.tv_usec = micros % 1000000;
    return select(0, &readable, nullptr, nullptr, &wait);
}

long peek(SocketHandle socket, char* buffer, std::size_t size) {
    return recv(handle(socket), buffer, chunk(size), MSG_PEEK);
}

long receive(SocketHandle socket, char* buffer, std::size_t size) {
    return recv(handle(socket), buffer, chunk(size), 0);
}

// Not called send, since a function of that name here would hide the Winsock one on Windows.
long sendBytes(SocketHandle socket, const char* data, std::size_t size) {
    return send(handle(socket), data, chunk(size), 0);
}

void shutdownSend(SocketHandle socket) { shutdown(handle(socket), SD_SEND); }

void closeSocket(SocketHandle socket) { closesocket(handle(socket)); }

const char* environment(const char* name) { return std::getenv(name); }

std::string nativeSocketPath() { return socketPath(environment); }

// A file under the user's profile is private by the profile's own access rules.
void createPrivateFile(const std::string&) {}

} // namespace

std::string socketPath(const EnvLookup& env) {
    std::string directory = detail::socketDirectory(detail::Os::windows, env);
    // The relay answers an empty path with notRunning, so no socket is opened.
    if (directory.empty()) return {};
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(directory), ignored);
    return detail::joinPath(detail::Os::windows, directory, "mcp.sock");
}

void start() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    // In text mode the C runtime writes each newline as carriage return plus newline and takes
    // Ctrl-Z in the input as its end, which would alter the relayed bytes.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
}

const SocketOps& ops() {
    // Positional, in the member order of SocketOps. The two null entries make the relay skip its
    // directory and peer checks.
    static const SocketOps table = {
        detail::maxSocketPath(detail::Os::windows),
        nullptr,
        openSocket,
        connectSocket,
        nullptr,
        waitReadable,
        peek,
        receive,
        sendBytes,
        shutdownSend,
        closeSocket,
    };
    return table;
}

const Platform& platform() {
    // The address stays valid because the table is a function-local static that lives until the
    // program ends.
    static const Platform layer = {nativeSocketPath, start, &ops(), createPrivateFile};
    return layer;
}

} // namespace BvMcp::win

#ifdef _WIN32
namespace BvMcp {

const Platform& nativePlatform() { return win::platform(); }

std::string socketPath() { return win::platform().socketPath(); }

} // namespace BvMcp
#endif
