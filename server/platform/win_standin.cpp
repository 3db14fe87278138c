/*
 * Passes Winsock-shaped calls on to the host's socket calls and turns their failures into
 * SOCKET_ERROR or INVALID_SOCKET. Start-up, socket, connect, shutdown, close and mode calls first
 * add a line to one shared log, so a call that then fails is logged too; select, recv and send add
 * none. A mutex guards the log, which tests read as a copy and can clear.
 */
#ifndef _WIN32

#include <cerrno>
#include <mutex>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "server/platform/win_standin.h"

namespace BvMcp::win {

namespace {

std::mutex logLock;
// Does not lock by itself: callers hold logLock for as long as they use the reference.
std::vector<std::string>& calls() {
    static std::vector<std::string> lines;
    return lines;
}

void note(const std::string& line) {
    std::lock_guard<std::mutex> hold(logLock);
    calls().push_back(line);
}

int fd(SOCKET s) { return static_cast<int>(s); }

static_assert(sizeof(SOCKADDR_UN) == 110, "the Windows Unix-domain address is 110 bytes");
// connect() reinterprets one address type as the other, which needs equal sizes.
static_assert(sizeof(SOCKADDR_UN) == sizeof(sockaddr_un), "same layout as the host's");

} // namespace

int WSAStartup(unsigned short version, WSADATA* data) {
    // MAKEWORD(2, 2) is 2 | (2 << 8) = 514, so that request is logged as "WSAStartup 514".
    note("WSAStartup " + std::to_string(version));
    if (data) *data = WSADATA{version, version};
    return 0;
}

SOCKET socket(int family, int type, int protocol) {
    note("socket");
    int s = ::socket(family, type, protocol);
    return s < 0 ? INVALID_SOCKET : static_cast<SOCKET>(s);
}

int connect(SOCKET s, const sockaddr* address, int length) {
    note("connect " + std::to_string(length));
    return ::connect(fd(s), reinterpret_cast<const ::sockaddr*>(address),
                     static_cast<socklen_t>(length)) == 0
               ? 0
               : SOCKET_ERROR;
}

int select(int, fd_set* readable, fd_set*, fd_set*, const timeval* wait) {
    // Handles exactly one socket, in the readable set; the other two sets are ignored.
    if (!readable || readable->fd_count != 1) return SOCKET_ERROR;
    pollfd p{fd(readable->fd_array[0]), POLLIN, 0};
    // poll counts in milliseconds: 0 s and 300000 microseconds give 300, and a remainder below one
    // millisecond is dropped. A null wait gives -1, which waits without limit.
    int ms = wait ? static_cast<int>(wait->tv_sec * 1000 + wait->tv_usec / 1000) : -1;
    int ready = ::poll(&p, 1, ms);
    // The set keeps only ready sockets, so a time-out or failure empties it.
    if (ready <= 0) readable->fd_count = 0;
    return ready < 0 ? SOCKET_ERROR : ready;
}

int recv(SOCKET s, char* buffer, int length, int flags) {
    // The peek flag is translated because the two sides may number it differently; other flags are
    // dropped.
    ssize_t n = ::recv(fd(s), buffer, static_cast<std::size_t>(length),
                       flags == MSG_PEEK ? MSG_PEEK : 0);
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int send(SOCKET s, const char* data, int length, int) {
    // Windows raises no signal on a broken connection.
    ssize_t n = ::send(fd(s), data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    return n < 0 ? SOCKET_ERROR : static_cast<int>(n);
}

int shutdown(SOCKET s, int how) {
    note("shutdown " + std::to_string(how));
    // Any value other than SD_SEND shuts both directions.
    return ::shutdown(fd(s), how == SD_SEND ? SHUT_WR : SHUT_RDWR) == 0 ? 0 : SOCKET_ERROR;
}

int closesocket(SOCKET s) {
    note("closesocket");
    return ::close(fd(s)) == 0 ? 0 : SOCKET_ERROR;
}

int _setmode(int descriptor, int mode) {
    note("_setmode " + std::to_string(descriptor) + " " + std::to_string(mode));
    return 0x4000;  // the text mode it was in
}

int _fileno(std::FILE* stream) { return ::fileno(stream); }

std::vector<std::string> standinLog() {
    std::lock_guard<std::mutex> hold(logLock);
    return calls();
}

void clearStandinLog() {
    std::lock_guard<std::mutex> hold(logLock);
    calls().clear();
}

} // namespace BvMcp::win

#endif
