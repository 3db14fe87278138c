#pragma once
// Runs a program as a child with pipes on its standard streams, for tests and benchmarks
// that drive a real binary.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace BvTest {

// Environment changes: a value sets the variable, nullopt unsets it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

class Child {
public:
    // args[0] is the program's path; `workDir`, when given, is the child's working folder.
    Child(const std::vector<std::string>& args, const EnvChanges& env = {}, const std::string& workDir = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // Queues bytes for the child's standard input.
    void write(const std::string& bytes) { pending_ += bytes; }
    // Closes the child's standard input once the queued bytes have gone.
    void closeInput();

    // Moves bytes until `done` holds or `timeoutMs` passes; true when `done` held.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
    // Sends everything, closes the input, and waits for the child to end.
    bool finish(int timeoutMs = 30000);
    // Waits for the child to end without closing its input.
    bool waitExit(int timeoutMs);

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }
    bool exited() const { return exited_; }
    // The exit status, or -1 when the child was ended by a signal.
    int status() const { return status_; }

private:
    void sendSome();
    void drain(int& fd, std::string& into);
    void reap(int waitMs);

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromOut_ = -1;
    int fromErr_ = -1;
    std::string pending_;
    bool closeWhenSent_ = false;
    std::string out_;
    std::string err_;
    bool exited_ = false;
    int status_ = -1;
};

} // namespace BvTest
