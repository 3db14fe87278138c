/*
 * Runs a program with its three standard streams on pipes and serves them all from one thread. The
 * constructor starts the process; pumpUntil then loops over poll, sendSome, drain and reap until a
 * condition holds or the time is up. A descriptor of -1 marks a closed stream and exited_ a
 * collected status; finish and waitExit want both outputs closed as well as the exit, so no late
 * output is lost.
 */
#include "support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace BvTest {

Child::Child(const std::vector<std::string>& args, const EnvChanges& env, const std::string& workDir) {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::size_t eq = entry.find('=');
        if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value) vars[name] = *value;
        else vars.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : vars) envText.push_back(name + "=" + value);
    // The pointers refer into args and envText, which must not change from here on. All of it is
    // built before the fork, because the child of a threaded process may make only
    // async-signal-safe calls until exec.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Close-on-exec, so that a child started later holds no end of this one's pipes (dup2
    // clears the flag on the child's own standard streams).
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) ::close(fd);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        // _exit skips the exit handlers and unflushed buffers that the fork copied from the
        // parent. From here, 126 means the folder could not be entered and 127 that the program
        // could not be started.
        if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    toChild_ = in[1];
    fromOut_ = out[0];
    fromErr_ = err[0];
    // A blocking write could wait on a full pipe while the child waits for its output to be read,
    // and neither would go on.
    for (int fd : {toChild_, fromOut_, fromErr_}) ::fcntl(fd, F_SETFL, O_NONBLOCK);
    // This holds for the whole process: otherwise writing to a child that has closed its input
    // would kill the tests; now sendSome sees EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

Child::~Child() {
    if (toChild_ >= 0) ::close(toChild_);
    if (pid_ > 0 && !exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    for (int fd : {fromOut_, fromErr_})
        if (fd >= 0) ::close(fd);
}

void Child::closeInput() {
    closeWhenSent_ = true;
    if (pending_.empty() && toChild_ >= 0) {
        ::close(toChild_);
        toChild_ = -1;
    }
}

bool Child::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        std::vector<pollfd> fds;
        // Asked for only with data waiting: an idle pipe stays writable, and poll would return at
        // once each time.
        if (toChild_ >= 0 && !pending_.empty()) fds.push_back({toChild_, POLLOUT, 0});
        if (fromOut_ >= 0) fds.push_back({fromOut_, POLLIN, 0});
        if (fromErr_ >= 0) fds.push_back({fromErr_, POLLIN, 0});
        if (fds.empty()) {
            reap(static_cast<int>(left.count()));
            return done();
        }
        // poll does not report the child's exit, so it wakes at least every 50 ms to let reap and
        // done look again.
        int waitMs = static_cast<int>(std::min<long long>(left.count(), 50));
        int ready = ::poll(fds.data(), fds.size(), waitMs);
        if (ready < 0 && errno != EINTR) return done();
        for (const pollfd& p : fds) {
            // Not only POLLIN counts: a hangup must reach drain too, which then reads the end of
            // the stream.
            if (!p.revents) continue;
            if (p.fd == toChild_) sendSome();
            else drain(p.fd == fromOut_ ? fromOut_ : fromErr_, p.fd == fromOut_ ? out_ : err_);
        }
        reap(0);
    }
}

bool Child::finish(int timeoutMs) {
    closeInput();
    return pumpUntil([this] { return exited_ && fromOut_ < 0 && fromErr_ < 0; }, timeoutMs);
}

bool Child::waitExit(int timeoutMs) {
    return pumpUntil([this] { return exited_ && fromOut_ < 0 && fromErr_ < 0; }, timeoutMs);
}

void Child::sendSome() {
    ssize_t n = ::write(toChild_, pending_.data(), pending_.size());
    if (n > 0) pending_.erase(0, static_cast<std::size_t>(n));
    // The child reads no more, so the rest is dropped; a full pipe gives EAGAIN instead and keeps
    // it for the next round.
    if (n < 0 && errno == EPIPE) pending_.clear();
    if (pending_.empty() && closeWhenSent_) {
        ::close(toChild_);
        toChild_ = -1;
    }
}

void Child::drain(int& fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

void Child::reap(int waitMs) {
    if (exited_ || pid_ <= 0) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            // A child ended by a signal gives -1.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) return;
        ::usleep(2000);
    }
}

} // namespace BvTest
