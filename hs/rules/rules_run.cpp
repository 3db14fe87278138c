/*
 * Runs the checks of a design and gathers their results into one record, and later marks such a
 * record stale. The run lists the assignments, prepares a shared context, and dispatches each
 * assignment either on the calling thread or on workers that take batches from an atomic counter.
 * Each assignment writes to its own slot, so results need no lock and come out in assignment order
 * whatever the thread count. The calling thread alone reports progress, and a cancel or a throwing
 * callback stops the run between assignments.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/protocols.h"
#include "hs/revision.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace HS::Rules {
namespace {

constexpr int kMaxThreads = 64;

bool cancelled(const Options& o) { return o.cancel && o.cancel->load(); }

// Where the shown text of the compliance results names the profile.
void titleCompliance(const Design& design, std::vector<CheckResult>& results) {
    for (CheckResult& r : results) {
        // What follows the 11-character prefix is the interface name: "compliance:usb" looks up
        // "usb". The title stays as it is when the interface or its profile is not found.
        if (r.family.compare(0, 11, "compliance:") != 0) continue;
        const Interface* iface = design.iface(r.family.substr(11));
        const Protocols::Profile* p = iface ? Protocols::profile(iface->profile) : nullptr;
        if (p) r.title += " (" + p->name + ")";
    }
}

// Whether any accepted assignment searches the board's copper.
bool needsCopper(const std::vector<Assignment>& work) {
    return std::any_of(work.begin(), work.end(), [](const Assignment& a) {
        return a.constraint.state != Constraint::State::Proposed &&
               (a.constraint.type == ConstraintType::Crosstalk || a.constraint.type == ConstraintType::Spacing);
    });
}

// Assignments a worker takes at once: enough that the hand-off is small beside the checks,
// few enough that a stretch of costly ones (the list runs type by type) spreads over all.
std::size_t batchOf(std::size_t total, int workers) {
    // For 8 workers, 1000 assignments give batches of 1, 6400 give 12, and 20000 would give 39 but
    // are held to 16.
    return std::clamp<std::size_t>(total / (static_cast<std::size_t>(workers) * 64), 1, 16);
}

// The run's progress callback. One that throws is not called again and stops the run as a
// cancel does; what it threw is kept.
struct Reporter {
    const Options& options;
    bool failed = false;
    std::string failure;

    void operator()(float fraction, const std::string& text) {
        if (!options.progress || failed) return;
        try {
            options.progress(fraction, text);
            // Success leaves here, so only the catch branches reach the line that sets `failed`.
            return;
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "an exception of unknown type";
        }
        failed = true;
    }
};

} // namespace

const char* solverId(Solver solver) {
    switch (solver) {
    case Solver::ClosedForm: return "closed_form";
    case Solver::Field: return "field";
    default: return "auto";
    }
}

// Matches the id exactly; false leaves `out` untouched.
bool solverFromId(const std::string& id, Solver& out) {
    if (id == "closed_form") out = Solver::ClosedForm;
    else if (id == "field") out = Solver::Field;
    else if (id == "auto") out = Solver::Auto;
    else return false;
    return true;
}

CheckRun run(const Design& design, const Options& options) {
    CheckRun out;
    out.designRevision = revisionOf(design);
    out.engineVersion = detail::kEngineVersion;
    out.timestamp = options.timestamp_ms != 0 ? options.timestamp_ms : nowMs();
    out.solver = solverId(options.solver);
    out.filtered = !options.only.empty();

    detail::Ctx ctx;
    ctx.design = &design;
    ctx.options = &options;
    ctx.revision = out.designRevision;
    ctx.timestamp_ms = out.timestamp;
    ctx.stackup_assumed = !design.stackup.stated;

    const std::vector<Assignment> work = assignments(design, options.only);
    const std::size_t total = work.size();
    Coupling::Index copper;
    std::unique_ptr<RiseMemo> rise;
    // The index and memo are locals that `ctx` points to. They must outlive the workers, which are
    // all joined before the run returns.
    if (needsCopper(work)) {
        copper = Coupling::indexOf(design);
        rise = std::make_unique<RiseMemo>(copper.ids.size());
        ctx.copper = &copper;
        ctx.rise = rise.get();
    }
    std::vector<detail::Results> lists(total);
    // One char per assignment, not `vector<bool>`: that packs flags into shared words, and workers
    // setting neighbouring flags would race.
    std::vector<char> finished(total, 0);

    const unsigned reported = std::thread::hardware_concurrency();
    // `hardware_concurrency` may return 0 when the count is unknown, which is taken as 1.
    const int hw = reported <= 1 ? 1 : static_cast<int>(std::min<unsigned>(reported, kMaxThreads));
    // An explicit thread count is capped at 64, an automatic one at 8. Neither exceeds the number
    // of assignments: 16 cores with 3 assignments start 3 threads.
    int n = options.threads >= 1 ? std::min(options.threads, kMaxThreads) : std::min(hw, 8);
    // At least 1, so that an empty run still has a valid thread count and divisor.
    const std::size_t count = total == 0 ? 1 : total;
    n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(n), count));

    std::atomic<std::uint64_t> next{0};
    std::atomic<std::uint64_t> done{0};
    std::atomic<bool> stop{false};
    Reporter report{options, false, {}};
    // The poll sleeps 20 ms between rounds, cut short when the last assignment is done.
    std::mutex pollMutex;
    std::condition_variable poll;
    // Taking the mutex before notifying keeps the signal from falling between the poll's check of
    // its condition and its sleep.
    auto wake = [&] {
        std::lock_guard<std::mutex> lock(pollMutex);
        poll.notify_all();
    };
    auto sequential = [&](std::size_t from) {
        for (std::size_t i = from; i < total; ++i) {
            if (cancelled(options)) return;
            if (options.progress)
                report(static_cast<float>(static_cast<double>(i) / static_cast<double>(count)),
                       work[i].constraint.describe() + " [" + work[i].object + "]");
            if (report.failed) return;
            detail::dispatch(ctx, work[i], lists[i]);
            finished[i] = 1;
        }
    };

    if (n <= 1) {
        sequential(0);
    } else {
        const std::uint64_t batch = batchOf(total, n);
        auto worker = [&] {
            // `fetch_add` hands each worker a range no other worker gets. The last range may be
            // short: with 6400 assignments in batches of 12 it starts at 6396 and holds 4.
            for (std::uint64_t k = next.fetch_add(batch); k < total; k = next.fetch_add(batch)) {
                const std::uint64_t end = std::min<std::uint64_t>(k + batch, total);
                for (std::uint64_t i = k; i < end; ++i) {
                    if (stop.load() || cancelled(options)) {
                        stop.store(true);
                        wake();
                        return;
                    }
                    detail::dispatch(ctx, work[i], lists[i]);
                    finished[i] = 1;
                }
                // `fetch_add` returns the old count, so the batch is added again to see the new
                // one; only the worker that completes the total wakes the poll.
                if (done.fetch_add(end - k) + (end - k) == total) wake();
            }
        };
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(n));
        for (int t = 0; t < n; ++t) {
            try {
                threads.emplace_back(worker);
            } catch (const std::system_error&) {
                break; // go on with the threads made
            }
        }
        // With no thread made, the calling thread does all the work; with only some made, they
        // share it through the same counter.
        if (threads.empty()) {
            sequential(0);
        } else {
            while (done.load() < total && !stop.load()) {
                if (cancelled(options)) stop.store(true);
                if (options.progress) {
                    // `next` runs past `total` because each worker's last request still adds a
                    // batch, so it is clamped before it indexes `work`. The text names the last
                    // assignment handed out, not one that has finished.
                    const std::uint64_t m = std::min<std::uint64_t>(total, next.load());
                    const std::string text = m == 0 ? std::string() : work[m - 1].constraint.describe();
                    report(static_cast<float>(static_cast<double>(done.load()) / static_cast<double>(count)), text);
                }
                if (report.failed) stop.store(true);
                std::unique_lock<std::mutex> lock(pollMutex);
                poll.wait_for(lock, std::chrono::milliseconds(20),
                              [&] { return done.load() >= total || stop.load(); });
            }
            // After a stop, workers still finish the check they are in; the slots may be read only
            // once all have joined.
            for (std::thread& t : threads) t.join();
        }
    }

    std::size_t size = 0;
    for (const detail::Results& l : lists) size += l.size();
    out.results.reserve(size);
    for (detail::Results& l : lists)
        for (CheckResult& r : l) out.results.push_back(std::move(r));
    // A cancelled or failed run keeps the results it has but is not complete; a run without
    // assignments is.
    out.complete = std::all_of(finished.begin(), finished.end(), [](char f) { return f != 0; });

    titleCompliance(design, out.results);
    // The stable sort keeps assignment order among results of equal rank.
    std::stable_sort(out.results.begin(), out.results.end(), [](const CheckResult& a, const CheckResult& b) {
        return statusRank(a.status) < statusRank(b.status);
    });
    // This call may throw inside the callback too, so the failure text is moved out only
    // afterwards. It does not change `complete`, which is already set.
    report(1.0f, "done");
    out.failure = std::move(report.failure);
    return out;
}

void markStale(CheckRun& run, const std::string& revision) {
    if (!run.staleFor(revision)) return;
    for (CheckResult& r : run.results) {
        if (r.status == Status::NotRun) continue;
        // The old status goes into the message before it is overwritten. A result already stale
        // gets no second prefix, so repeated marking does not stack them.
        if (r.status != Status::Stale) r.message = "[was " + statusName(r.status) + "] " + r.message;
        r.status = Status::Stale;
        r.nextAction = "The design changed since this was computed: re-run the checks.";
    }
}

} // namespace HS::Rules
