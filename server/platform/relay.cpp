/*
 * Opens a connection through the platform's call table, then relays lines out and bytes back until
 * one side ends. connectSocket() leaves the socket open only when it answers connected, and pump()
 * then owns it and closes it before returning. During the relay the calling thread sends while a
 * reader thread receives, and two atomic flags tell each of them that the other is done.
 */
#include "server/platform/relay.h"

#include <atomic>
#include <cstring>
#include <istream>
#include <ostream>
#include <system_error>
#include <thread>

namespace BvMcp {

namespace {

constexpr long kGreetingWaitMicros = 300000;
constexpr std::size_t kGreetingBytes = 511;
constexpr std::size_t kReadChunk = 8192;

Connection refused(ConnectOutcome outcome) { return {outcome, -1}; }

void readerLoop(const SocketOps& ops, SocketHandle socket, RelayIo io,
                std::atomic<bool>& closed, std::atomic<bool>& stopping) {
    char buffer[kReadChunk];
    for (;;) {
        long n = ops.receive(socket, buffer, sizeof buffer);
        // An orderly close (0) and a failure (negative) end the relay alike.
        if (n <= 0) break;
        io.out->write(buffer, n);
        io.out->flush();
    }
    closed.store(true, std::memory_order_release);
    // Tells a close that follows pump()'s own shutdown from one that came first; only the second
    // ends the process.
    if (!stopping.load(std::memory_order_acquire)) {
        // The sending loop still waits for input, which cannot be interrupted.
        io.out->flush();
        io.endProcess(0);
    }
}

bool sendAll(const SocketOps& ops, SocketHandle socket, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // A send may take only part: if 4 of 10 bytes go out, the next round offers the remaining
        // 6.
        long n = ops.send(socket, data.data() + sent, data.size() - sent);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

Connection connectSocket(const SocketOps& ops, const std::string& path) {
    if (path.empty() || path.size() > ops.maxPath) return refused(ConnectOutcome::notRunning);
    if (ops.trustDirectory && !ops.trustDirectory(path))
        return refused(ConnectOutcome::notRunning);
    SocketHandle socket = -1;
    if (!ops.open(socket)) return refused(ConnectOutcome::notRunning);
    if (!ops.connect(socket, path) || (ops.trustPeer && !ops.trustPeer(socket))) {
        ops.close(socket);
        return refused(ConnectOutcome::notRunning);
    }
    // A silent or failed wait still counts as connected; only the phrase in the greeting turns the
    // connection down.
    if (ops.waitReadable(socket, kGreetingWaitMicros) > 0) {
        char greeting[kGreetingBytes + 1];
        long n = ops.peek(socket, greeting, kGreetingBytes);
        if (n > 0) {
            // The buffer is one byte larger than the peek limit, so the closing zero fits even
            // when n is 511.
            greeting[n] = '\0';
            if (std::strstr(greeting, "already connected")) {
                ops.close(socket);
                return refused(ConnectOutcome::anotherClient);
            }
        }
    }
    return {ConnectOutcome::connected, socket};
}

int pump(const SocketOps& ops, SocketHandle socket, RelayIo io) {
    std::atomic<bool> closed{false};
    std::atomic<bool> stopping{false};
    std::thread reader;
    try {
        reader = std::thread(readerLoop, std::cref(ops), socket, io, std::ref(closed),
                             std::ref(stopping));
    } catch (const std::system_error&) {
        // Without a reader nothing could reach the output: give the connection up.
        ops.close(socket);
        return 0;
    }
    std::string line;
    while (!closed.load(std::memory_order_acquire)) {
        if (!std::getline(*io.in, line)) break;
        line += '\n';
        if (!sendAll(ops, socket, line)) break;
    }
    // Must come before the shutdown: the other side may close in answer to it, and the reader
    // would then end the process.
    stopping.store(true, std::memory_order_release);
    ops.shutdownSend(socket);
    // The join lets the remaining replies reach the output. The socket and both flags must outlive
    // the reader, so closing and returning wait for it.
    reader.join();
    ops.close(socket);
    return 0;
}

} // namespace BvMcp
