/*
 * Carries out the relay's socket steps with POSIX calls and gathers them in one constant table,
 * which platform() hands on together with the path lookup. The path comes first, since
 * socketPath() creates the directory that trustedDirectory() later examines. A descriptor is then
 * opened and connected, its peer's user is compared with this process's, and bytes pass through
 * send and receive until closeSocket(). Interrupted waits, transfers and file opens are repeated
 * here, so for those a negative result means some other failure.
 */
#ifndef _WIN32

#include "server/platform/posix_socket.h"
#include "server/platform/socket_rules_detail.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace BvMcp::posix {

namespace {

#ifdef MSG_NOSIGNAL
// With this flag a send on a broken connection fails with EPIPE instead of raising SIGPIPE, which
// by default ends the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

bool openSocket(SocketHandle& out) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
    // Without the send flag, SIGPIPE is turned off once for the whole socket instead.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    out = fd;
    return true;
}

bool connectSocket(SocketHandle socket, const std::string& path) {
    std::vector<unsigned char> bytes = detail::unixAddress(detail::hostOs(), path);
    sockaddr_un address{};
    // An empty vector means that the path does not fit. The exact size also matters to the memcpy
    // below, which reads a full sockaddr_un from these bytes.
    if (bytes.size() != sizeof address) return false;
    std::memcpy(&address, bytes.data(), sizeof address);
    int fd = static_cast<int>(socket);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    if (errno != EINTR) return false;
    // An interrupted connect goes on in the background: wait for its end.
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do ready = ::poll(&p, 1, -1);
    while (ready < 0 && errno == EINTR);
    // Writable only says that the attempt has ended; SO_ERROR says how, with 0 for an established
    // connection.
    int error = 0;
    socklen_t length = sizeof error;
    return ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
           error == 0;
}

int waitReadable(SocketHandle socket, long micros) {
    int fd = static_cast<int>(socket);
    // FD_SET on a descriptor of FD_SETSIZE or more would write outside the set, so such a socket
    // counts as a failed wait.
    if (fd >= FD_SETSIZE) return -1;
    // The deadline is fixed once so that signals cannot stretch the wait: interrupted 100000
    // microseconds into a wait of 300000, the next select gets about 200000.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            deadline - std::chrono::steady_clock::now());
        // A deadline already past becomes a zero wait, which still checks the socket once; select
        // rejects a negative time.
        if (left.count() < 0) left = std::chrono::microseconds(0);
        timeval wait{};
        wait.tv_sec = static_cast<decltype(wait.tv_sec)>(left.count() / 1000000);
        wait.tv_usec = static_cast<decltype(wait.tv_usec)>(left.count() % 1000000);
        // The set is rebuilt each round because select may have changed it.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        int ready = ::select(fd + 1, &readable, nullptr, nullptr, &wait);
        if (ready >= 0 || errno != EINTR) return ready;
    }
}

long receiveFlags(SocketHandle socket, char* buffer, std::size_t size, int flags) {
    for (;;) {
        ssize_t n = ::recv(static_cast<int>(socket), buffer, size, flags);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

long peek(SocketHandle socket, char* buffer, std::size_t size) {
    return receiveFlags(socket, buffer, size, MSG_PEEK);
}

void shutdownSend(SocketHandle socket) { ::shutdown(static_cast<int>(socket), SHUT_WR); }

void closeSocket(SocketHandle socket) { ::close(static_cast<int>(socket)); }

const char* environment(const char* name) { return std::getenv(name); }

std::string nativeSocketPath() { return socketPath(environment); }

void start() {}

} // namespace

long receive(SocketHandle socket, char* buffer, std::size_t size) {
    return receiveFlags(socket, buffer, size, 0);
}

long send(SocketHandle socket, const char* data, std::size_t size) {
    for (;;) {
        ssize_t n = ::send(static_cast<int>(socket), data, size, kSendFlags);
        if (n >= 0 || errno != EINTR) return static_cast<long>(n);
    }
}

bool trustedDirectory(const std::string& socketPath) {
    std::string directory = detail::parentPath(detail::hostOs(), socketPath);
    struct stat info {};
    // lstat looks at the link itself, so a symbolic link fails the S_ISDIR test even when it leads
    // to a directory.
    if (directory.empty() || ::lstat(directory.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

bool trustedPeer(SocketHandle socket) {
    int fd = static_cast<int>(socket);
#if defined(SO_PEERCRED)
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0) return false;
    return uid == ::geteuid();
#endif
}

std::string socketPath(const EnvLookup& env) {
    const detail::Os os = detail::hostOs();
    std::string directory = detail::socketDirectory(os, env);
    if (directory.empty()) return {};
    std::error_code ignored;
    // A failure is not reported here: the path is returned all the same, and trustedDirectory()
    // refuses a missing directory.
    std::filesystem::create_directories(directory, ignored);
    struct stat info {};
    // The mode is set on an existing directory too, and a new one may have got wider permissions
    // from the umask. chmod follows links, hence the lstat test first.
    if (::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        ::chmod(directory.c_str(), S_IRWXU);
    return detail::joinPath(os, directory, "mcp.sock");
}

void createPrivateFile(const std::string& path) {
    int fd;
    // Without O_TRUNC an existing file keeps its content, and the mode bits count only when the
    // file is created.
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) ::close(fd);
}

const SocketOps& ops() {
    // The entries are positional and must follow the member order of SocketOps. Some neighbours
    // share a signature, such as peek and receive, so swapping them would still compile.
    static const SocketOps table = {
        detail::maxSocketPath(detail::hostOs()),
        trustedDirectory,
        openSocket,
        connectSocket,
        trustedPeer,
        waitReadable,
        peek,
        receive,
        send,
        shutdownSend,
        closeSocket,
    };
    return table;
}

const Platform& platform() {
    static const Platform layer = {nativeSocketPath, start, &ops(), createPrivateFile};
    return layer;
}

} // namespace BvMcp::posix

namespace BvMcp {

const Platform& nativePlatform() { return posix::platform(); }

std::string socketPath() { return posix::platform().socketPath(); }

} // namespace BvMcp

#endif
