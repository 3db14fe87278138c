#pragma once
// Background runner of long tools: one job at a time on its own thread, ids "j1", "j2",
// ..., and the outcomes of the eight most recent jobs.

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace BvMcp {

class Jobs {
public:
    struct Outcome {
        std::string text;
        nlohmann::json structured;
        bool isError = false;
    };

    struct Record {
        std::string id;
        std::string name;
        std::chrono::steady_clock::time_point started;
        double seconds = 0;  // run time, 0 until the job ends
        bool running = false;
        Outcome outcome;
    };

    // A snapshot of one job.
    struct Status {
        bool found = false;
        bool running = false;
        std::string id;
        std::string name;
        double seconds = 0;
        std::string text;
        nlohmann::json structured;
        bool isError = false;
    };

    Jobs() = default;
    Jobs(const Jobs&) = delete;
    Jobs& operator=(const Jobs&) = delete;
    // Waits for a running job to end (it does not cancel it), then frees the records.
    ~Jobs();

    // Starts `work` on a new thread and returns the job's id, or "" while the latest job
    // still runs. An exception of `work` becomes a failed outcome. When no thread can be
    // made, the job is recorded as failed and the error (std::system_error) is rethrown.
    std::string start(const std::string& name, std::function<Outcome()> work);
    // The state of one job; the empty id means the latest job.
    Status status(const std::string& id) const;
    // Waits up to `ms` milliseconds; true when the job has ended or no record has the id.
    bool wait(const std::string& id, int ms);
    // The latest job still runs.
    bool running() const;
    // Waits for the latest job's thread to end.
    void join();

private:
    const Record* find(const std::string& id) const;  // caller holds the mutex

    mutable std::mutex mutex;
    std::condition_variable finished;
    std::deque<Record> records;  // oldest first, at most eight
    std::thread worker;
    std::uint32_t nextNumber = 1;
};

} // namespace BvMcp
