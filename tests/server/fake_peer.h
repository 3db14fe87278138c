#pragma once
// A stand-in for Brevant's end of the socket: listens on the socket path inside a fresh
// runtime directory, serves one connection by a script and records what it received.

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace BvTest {

struct PeerScript {
    std::string greeting;        // sent as soon as the client connects
    int greetingDelayMs = 0;     // wait before the greeting
    std::string followUp;        // sent after the greeting, `followUpDelayMs` later
    int followUpDelayMs = 0;
    bool closeFirst = false;     // close right after the greeting
    bool echo = false;           // send back every byte received
    // Answer for each complete line received (without its newline); may be empty.
    std::function<std::string(const std::string&)> answer;
    std::string atEnd;           // sent once the client has shut its sending side
    int atEndDelayMs = 0;        // wait before that last answer
};

// A peer that greets with `text` (after `delayMs`) and then stays silent.
inline PeerScript greets(std::string text, int delayMs = 0) {
    PeerScript script;
    script.greeting = std::move(text);
    script.greetingDelayMs = delayMs;
    return script;
}

// A fresh private directory under the system's temporary folder; removed on destruction.
class PeerDir {
public:
    PeerDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bvtest.XXXXXX").string();
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~PeerDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PeerDir(const PeerDir&) = delete;
    PeerDir& operator=(const PeerDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Asks for a peer on a loopback TCP port in place of the Unix-domain socket.
struct LoopbackTcp {};

class FakePeer {
public:
    // Listens on 127.0.0.1 at a port the system picks (see port()).
    FakePeer(PeerScript script, LoopbackTcp) : script_(std::move(script)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        port_ = ntohs(address.sin_port);
        listening_ = true;
        thread_ = std::thread([this] { run(); });
    }

    // Listens on `socketPath`, or on <runtime>/brevant/mcp.sock in a fresh runtime directory.
    explicit FakePeer(PeerScript script, std::string socketPath = {})
        : script_(std::move(script)) {
        if (socketPath.empty()) {
            std::string dir = runtime_.path() + "/brevant";
            ::mkdir(dir.c_str(), 0700);
            socketPath = dir + "/mcp.sock";
        }
        path_ = socketPath;
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path_.data(), path_.size());
        ::unlink(path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0)
            return;
        listening_ = true;
        thread_ = std::thread([this] { run(); });
    }

    ~FakePeer() {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    bool listening() const { return listening_; }
    const std::string& runtimeDir() const { return runtime_.path(); }
    const std::string& socketPath() const { return path_; }
    int port() const { return port_; }

    // Waits until the session has ended (the peer closed its side); true when it did.
    bool waitDone(int timeoutMs = 10000) {
        std::unique_lock<std::mutex> hold(lock_);
        return ended_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
    }
    // Everything received so far.
    std::string received() {
        std::lock_guard<std::mutex> hold(lock_);
        return received_;
    }
    bool accepted() const { return accepted_; }
    // When the peer closed the connection; valid once waitDone() held.
    std::chrono::steady_clock::time_point endedAt() {
        std::lock_guard<std::mutex> hold(lock_);
        return endedAt_;
    }

private:
    void sendAll(int fd, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    void finish(int fd) {
        if (fd >= 0) ::close(fd);
        std::lock_guard<std::mutex> hold(lock_);
        endedAt_ = std::chrono::steady_clock::now();
        done_ = true;
        ended_.notify_all();
    }

    void run() {
        int fd = -1;
        while (!quit_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                fd = ::accept(listener_, nullptr, nullptr);
                if (fd >= 0) break;
            }
        }
        if (fd < 0) return finish(-1);
        accepted_ = true;
        if (script_.greetingDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(script_.greetingDelayMs));
        if (!script_.greeting.empty()) sendAll(fd, script_.greeting);
        if (!script_.followUp.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(script_.followUpDelayMs));
            sendAll(fd, script_.followUp);
        }
        if (script_.closeFirst) return finish(fd);
        std::string partial;
        char buffer[65536];
        while (!quit_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::string bytes(buffer, static_cast<std::size_t>(n));
            {
                std::lock_guard<std::mutex> hold(lock_);
                received_ += bytes;
            }
            if (script_.echo) sendAll(fd, bytes);
            if (script_.answer) {
                partial += bytes;
                std::size_t at;
                while ((at = partial.find('\n')) != std::string::npos) {
                    sendAll(fd, script_.answer(partial.substr(0, at)));
                    partial.erase(0, at + 1);
                }
            }
        }
        if (script_.atEndDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(script_.atEndDelayMs));
        if (!script_.atEnd.empty()) sendAll(fd, script_.atEnd);
        finish(fd);
    }

    PeerScript script_;
    PeerDir runtime_;
    std::string path_;
    int port_ = 0;
    int listener_ = -1;
    bool listening_ = false;
    std::atomic<bool> quit_{false};
    std::atomic<bool> accepted_{false};
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
    std::chrono::steady_clock::time_point endedAt_;
    std::string received_;
};

} // namespace BvTest
