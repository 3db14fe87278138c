/*
 * Runs one long job at a time on a worker thread and keeps its outcome for later polling. Starting
 * a job adds a running record, the thread runs the work without the lock, then stores the outcome
 * under the mutex and wakes the waiters. That mutex guards the records, the counter and the worker
 * handle, and only the newest record can be running.
 */
#include "server/jobs.h"
#include "server/jobs_detail.h"

#include <atomic>
#include <exception>
#include <utility>

namespace BvMcp {

namespace detail {
namespace {

std::thread startStdThread(std::function<void()> body) { return std::thread(std::move(body)); }

std::atomic<ThreadStarter>& threadStarter() {
    static std::atomic<ThreadStarter> starter{&startStdThread};
    return starter;
}

} // namespace

void setThreadStarter(ThreadStarter starter) {
    // A null starter restores the default, so the stored pointer can always be called.
    threadStarter().store(starter ? starter : &startStdThread);
}

} // namespace detail

namespace {

constexpr std::size_t kMaxRecords = 8;

double secondsSince(std::chrono::steady_clock::time_point started) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - started);
    return static_cast<double>(ns.count()) / 1e9;
}

Jobs::Outcome failure(std::string text) {
    Jobs::Outcome outcome;
    outcome.text = std::move(text);
    outcome.isError = true;
    return outcome;
}

} // namespace

Jobs::~Jobs() {
    try {
        join();
    } catch (...) {
        // Joining can only fail when the job itself destroys its Jobs; nothing is left to do.
    }
}

// The pointer leads into the deque, so it must not be used after the mutex is released: a later
// start may drop that record.
const Jobs::Record* Jobs::find(const std::string& id) const {
    if (records.empty()) return nullptr;
    if (id.empty()) return &records.back();
    for (const Record& r : records) {
        if (r.id == id) return &r;
    }
    return nullptr;
}

std::string Jobs::start(const std::string& name, std::function<Outcome()> work) {
    std::unique_lock<std::mutex> lock(mutex);
    if (!records.empty() && records.back().running) return {};
    // The last job has ended but its thread is not yet joined, and assigning over a joinable
    // std::thread would terminate the program. The join runs unlocked so that status calls are not
    // held up.
    if (worker.joinable()) {
        std::thread previous = std::move(worker);
        lock.unlock();
        previous.join();
        lock.lock();
        // Another caller may have started a job meanwhile.
        if (!records.empty() && records.back().running) return {};
    }

    Record record;
    // Numbers are not reused: the ninth start adds "j9" and drops "j1", after which status("j1")
    // reports not found.
    record.id = "j" + std::to_string(nextNumber++);
    record.name = name;
    record.started = std::chrono::steady_clock::now();
    record.running = true;
    const std::string id = record.id;
    records.push_back(std::move(record));
    while (records.size() > kMaxRecords) records.pop_front();

    // Captures the id instead of a record pointer, and looks the record up again once the work is
    // done.
    auto body = [this, id, work = std::move(work)]() {
        Outcome outcome;
        try {
            outcome = work();
        } catch (const std::exception& e) {
            outcome = failure(std::string("the tool failed: ") + e.what());
        } catch (...) {
            outcome = failure("the tool failed for an unknown reason.");
        }
        std::lock_guard<std::mutex> guard(mutex);
        for (Record& r : records) {
            if (r.id != id) continue;
            r.running = false;
            r.seconds = secondsSince(r.started);
            r.outcome = std::move(outcome);
            break;
        }
        finished.notify_all();
    };

    try {
        // The mutex is still held, so even a job that ends at once cannot publish before the
        // worker handle is stored. A starter must therefore not run the body on the calling
        // thread.
        worker = detail::threadStarter().load()(std::move(body));
    } catch (...) {
        // The job never ran: finish its record as a failure so that later starts are not
        // refused, then report the error.
        std::string why = "unknown error";
        try {
            throw;
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        Record& r = records.back();
        r.running = false;
        r.outcome = failure("the tool failed: no thread could be started (" + why + ")");
        finished.notify_all();
        lock.unlock();
        throw;
    }
    return id;
}

Jobs::Status Jobs::status(const std::string& id) const {
    std::lock_guard<std::mutex> guard(mutex);
    Status s;
    const Record* r = find(id);
    if (!r) return s;
    s.found = true;
    s.running = r->running;
    s.id = r->id;
    s.name = r->name;
    s.seconds = r->running ? secondsSince(r->started) : r->seconds;
    s.text = r->outcome.text;
    s.structured = r->outcome.structured;
    s.isError = r->outcome.isError;
    return s;
}

// With `ms` of 0 or less this is a plain poll. An empty id is resolved anew at each check, so the
// wait follows a newer job if one starts meanwhile.
bool Jobs::wait(const std::string& id, int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    auto ended = [&] {
        const Record* r = find(id);
        return !r || !r->running;
    };
    if (ms > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        finished.wait_until(lock, deadline, ended);
    }
    return ended();
}

bool Jobs::running() const {
    std::lock_guard<std::mutex> guard(mutex);
    return !records.empty() && records.back().running;
}

void Jobs::join() {
    std::thread t;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Taking the handle out lets the join run unlocked, which the job needs to record its
        // outcome; a second call finds no thread and returns.
        t = std::move(worker);
    }
    if (t.joinable()) t.join();
}

} // namespace BvMcp
