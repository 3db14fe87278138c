#pragma once
// Connecting to Brevant's socket and relaying standard input and output over it.
// The steps are the same on every platform; each platform layer supplies the socket calls.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

namespace BvMcp {

using SocketHandle = std::intptr_t;  // a file descriptor, or a Winsock socket

// The socket calls of one platform. Receive and send answer the byte count, 0 when the
// other side has closed, or a negative value on failure.
struct SocketOps {
    std::size_t maxPath;  // longest socket path the address holds
    // Refuses a socket directory that someone else could have planted; may be null.
    bool (*trustDirectory)(const std::string& socketPath);
    bool (*open)(SocketHandle& out);
    bool (*connect)(SocketHandle socket, const std::string& path);
    // Refuses a peer that runs as another user; may be null.
    bool (*trustPeer)(SocketHandle socket);
    // Waits up to `micros` for the socket to become readable: > 0 readable, 0 timed out,
    // < 0 failed.
    int (*waitReadable)(SocketHandle socket, long micros);
    long (*peek)(SocketHandle socket, char* buffer, std::size_t size);
    long (*receive)(SocketHandle socket, char* buffer, std::size_t size);
    long (*send)(SocketHandle socket, const char* data, std::size_t size);
    void (*shutdownSend)(SocketHandle socket);
    void (*close)(SocketHandle socket);
};

enum class ConnectOutcome { connected, notRunning, anotherClient };

struct Connection {
    ConnectOutcome outcome = ConnectOutcome::notRunning;
    SocketHandle socket = -1;  // open only when connected
};

// Connects to the socket at `path` and peeks at Brevant's greeting (up to 511 bytes
// that arrive within 300 ms) for "already connected". The peeked bytes stay in the
// socket.
Connection connectSocket(const SocketOps& ops, const std::string& path);

// Where the relay reads and writes, and how it ends the process when Brevant closes
// first while input is still open.
struct RelayIo {
    std::istream* in;
    std::ostream* out;
    void (*endProcess)(int status);
};

// Sends every input line (with its newline) to the socket and copies every byte from
// the socket to the output on a reader thread. At the end of input it shuts the sending
// side, waits for Brevant to close and closes the socket. Returns 0.
int pump(const SocketOps& ops, SocketHandle socket, RelayIo io);

// One platform as the entry point uses it.
struct Platform {
    std::string (*socketPath)();
    // The start-up step run once the command line has been read.
    void (*start)();
    const SocketOps* ops;
    // Creates the file, when missing, readable and writable by the user only.
    void (*createPrivateFile)(const std::string& path);
};

// The layer of the platform this program was built for.
const Platform& nativePlatform();

// Brevant's socket path on this platform, or "" when no directory is known. Creates the
// socket directory.
std::string socketPath();

} // namespace BvMcp
