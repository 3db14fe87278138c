/*
 * Picks between closed-form and field-solved line impedances and shares the field solves across
 * threads. A request starts from the closed form; if a field result is wanted, it goes through a
 * process-wide cache keyed by the rounded cross-section, where one thread solves and others asking
 * for the same key wait. Nearby requests can be snapped to a coarse grid and scaled back by the
 * closed form, so many similar sections need few solves. A failed solve falls back to the closed
 * form with a note. One mutex guards the cache maps and is not held during a solve.
 */
#include "hs/rules/rules.h"
#include "hs/rules/rules_detail.h"

#include "hs/field/field.h"
#include "hs/impedance.h"
#include "hs/units.h"
#include "hs/units_detail.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <future>
#include <map>
#include <mutex>
#include <semaphore>
#include <system_error>
#include <thread>

namespace HS::Rules {
namespace {

unsigned hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    // The standard lets hardware_concurrency return 0 when unknown; at least one slot is needed or
    // no solve could start.
    return n < 2 ? 1 : n;
}

// The process-wide field-solver cache. Never destroyed, so a solve still running on some
// thread at exit finds it alive.
struct Cache {
    std::mutex mutex; // guards the two maps
    std::map<std::string, LineResult> results;
    // Shared futures, so that any number of threads can wait for the one solve of a key.
    std::map<std::string, std::shared_future<Field::Solution>> inFlight;
    std::counting_semaphore<> slots{static_cast<std::ptrdiff_t>(hardwareThreads())}; // concurrent solves
    std::atomic<std::uint64_t> solves{0};
    std::atomic<std::uint64_t> hits{0};
    std::atomic<std::uint64_t> warmed{0};
    std::atomic<detail::FieldSolveFn> solver{nullptr};
};

Cache& cache() {
    static Cache* c = new Cache();
    return *c;
}

constexpr std::size_t kMaxResults = 2048;

Field::Solution fieldSolve(const LineSpec& spec, const Field::Options& options) { return Field::solve(spec, options); }

// One solve, counted against the cap on concurrent solves; a throw becomes a failure.
Field::Solution solveOnce(const LineSpec& spec) {
    Field::Options options;
    options.meshes = 3;
    options.tolerance = 1e-10;
    options.maxIterations = 20000;
    options.cancel = nullptr;
    // Off for coupled sections, whose single-line figures completeByTwin fills in.
    options.companion = !isCoupled(spec.structure);
    Cache& c = cache();
    detail::FieldSolveFn fn = c.solver.load();
    if (!fn) fn = fieldSolve;
    c.slots.acquire();
    Field::Solution s;
    try {
        s = fn(spec, options);
    } catch (const std::exception& e) {
        s = Field::Solution();
        s.error = std::string("the field solve failed: ") + e.what();
    } catch (...) {
        s = Field::Solution();
        s.error = "the field solve failed: unknown exception";
    }
    // Every path out of the try reaches this release. The slot is given back before the twin is
    // solved, so a coupled solve does not hold one slot while waiting for another, which could
    // block when there is just one.
    c.slots.release();
    // Only the verdict and the line figures travel on.
    Field::Solution kept;
    kept.ok = s.ok;
    kept.error = std::move(s.error);
    if (kept.ok) kept.result = std::move(s.result);
    return kept;
}

// A coupled solve takes its single-line figures from its single-ended twin.
void completeByTwin(const LineSpec& spec, Field::Solution& s) {
    if (!s.ok || !isCoupled(spec.structure)) return;
    LineSpec twin = Field::singleLine(spec);
    // With the gap cleared, coupled sections that differ only in gap share one twin key and so one
    // solve.
    twin.gap = 0;
    LineResult t;
    std::string error;
    if (!detail::fieldExact(twin, t, &error)) {
        // A failed twin fails the whole solve, so no result with half its figures reaches the
        // cache.
        s.ok = false;
        s.error = error;
        return;
    }
    s.result.z0 = t.z0;
    s.result.eps_eff = t.eps_eff;
    s.result.delay = t.delay;
    s.result.inductance = t.inductance;
    s.result.capacitance = t.capacitance;
}

std::string failureNote(const std::string& error) { return "field solver failed (" + error + "): closed form used"; }

// Gives the estimates an index from 0 to 7, so that near can walk the same figure through several
// results in step. The caller keeps i in range.
Estimate* estimateAt(LineResult& r, int i) {
    Estimate* all[] = {&r.z0, &r.zdiff, &r.zcomm, &r.zodd, &r.zeven, &r.eps_eff, &r.eps_eff_odd, &r.eps_eff_even};
    return all[i];
}

double* figureAt(LineResult& r, int i) {
    double* all[] = {&r.delay, &r.delay_odd, &r.delay_even, &r.inductance, &r.capacitance};
    return all[i];
}

// Solves at the nearest grid point and carries the result to the asked section by the ratio of the
// two closed forms. On failure it returns the closed form with a note and sets ok to false.
LineResult near(const LineSpec& spec, double widthStep, double gapStep, bool* ok) {
    LineResult closed = analyze(spec);
    LineSpec at = spec;
    at.width = detail::snap(spec.width, widthStep);
    at.gap = detail::snap(spec.gap, gapStep);
    LineResult field;
    std::string error;
    if (!detail::fieldExact(at, field, &error)) {
        if (ok) *ok = false;
        closed.notes.push_back(failureNote(error));
        return closed;
    }
    if (ok) *ok = true;
    // Already on the grid: the field result needs no scaling and no added uncertainty.
    if (at.width == spec.width && at.gap == spec.gap) return field;
    LineResult closedNear = analyze(at);
    std::string note = "field solve at w " + fixed(at.width * 1000, 4) + " mm";
    if (spec.gap > 0) note += ", gap " + fixed(at.gap * 1000, 4) + " mm";
    note += " (the nearest point of a " + fixed(widthStep * 100, 0) + " % / " + fixed(gapStep * 100, 0) +
            " % grid), scaled to this cross-section by the closed form's change";
    LineResult out = field;
    for (int i = 0; i < 8; ++i) {
        Estimate& e = *estimateAt(out, i);
        if (!e.ok()) continue;
        const Estimate& c = *estimateAt(closed, i);
        const Estimate& cn = *estimateAt(closedNear, i);
        if (c.ok() && cn.ok() && cn.value > 0) {
            // With 48 ohm from the field at the grid point and closed forms of 51 here and 50
            // there, the result is 48 * 51 / 50 = 48.96 ohm.
            e.value = e.value * c.value / cn.value;
            e.uncertainty += 0.002;
            e.assumptions.push_back(note);
        } else {
            // Without a usable ratio the grid point's figure cannot be carried over, so the closed
            // form's estimate for this section takes its place.
            e = c;
        }
    }
    for (int i = 0; i < 5; ++i) {
        const double c = *figureAt(closed, i);
        const double cn = *figureAt(closedNear, i);
        if (c > 0 && cn > 0) *figureAt(out, i) = *figureAt(out, i) * c / cn;
    }
    out.notes.push_back(note);
    return out;
}

} // namespace

namespace detail {

namespace {

void appendNumber(std::string& key, double x) {
    char buf[HS::detail::kNumberRoom];
    // The separator keeps neighbouring numbers from running together into the same key.
    key += '|';
    key.append(buf, HS::detail::printGeneral(buf, x, 4));
}

// The number as four significant digits give it back.
double rounded(double x) {
    if (!std::isfinite(x)) return x;
    char buf[HS::detail::kNumberRoom];
    const std::size_t n = HS::detail::printGeneral(buf, x, 4);
    double out = x;
    std::size_t used = 0;
    if (!HS::detail::readNumber(std::string_view(buf, n), out, used)) return x;
    return out;
}

} // namespace

// Sections that agree to four significant digits share a key: widths of 0.123456 mm and 0.12348 mm
// both count as 123.5 um.
std::string keyOf(const LineSpec& s, int flag) {
    std::string key = std::to_string(flag) + "|" + std::to_string(static_cast<int>(s.structure));
    for (double x : {s.width * 1e6, s.thickness * 1e6, s.gap * 1e6, s.h * 1e6, s.h2 * 1e6, s.er, s.er2, s.tan_d,
                     s.mask * 1e6, s.mask_er})
        appendNumber(key, x);
    return key;
}

// Must round the same fields in the same units as keyOf, or the stored result would depend on
// which caller came first.
LineSpec specOfKey(const LineSpec& s) {
    LineSpec out = s;
    out.width = rounded(s.width * 1e6) / 1e6;
    out.thickness = rounded(s.thickness * 1e6) / 1e6;
    out.gap = rounded(s.gap * 1e6) / 1e6;
    out.h = rounded(s.h * 1e6) / 1e6;
    out.h2 = rounded(s.h2 * 1e6) / 1e6;
    out.er = rounded(s.er);
    out.er2 = rounded(s.er2);
    out.tan_d = rounded(s.tan_d);
    out.mask = rounded(s.mask * 1e6) / 1e6;
    out.mask_er = rounded(s.mask_er);
    return out;
}

double snap(double x, double step) {
    if (!(step > 0) || !(x > 0)) return x;
    const double l = std::log(1 + step);
    // Rounds on a logarithmic scale, so the spacing is relative: with step 0.1, x = 1.2 lies at
    // 1.91 steps and becomes 1.1 squared, 1.21.
    return std::exp(l * std::round(std::log(x) / l));
}

bool fieldExact(const LineSpec& in, LineResult& out, std::string* error) {
    const std::string key = keyOf(in, 1);
    Cache& c = cache();
    std::promise<Field::Solution> promise;
    std::shared_future<Field::Solution> pending;
    bool owner = false;
    {
        // Lookup and registration happen under one lock, so two threads cannot both become the
        // owner of a key.
        std::lock_guard<std::mutex> lock(c.mutex);
        auto found = c.results.find(key);
        if (found != c.results.end()) {
            c.hits.fetch_add(1);
            out = found->second;
            return true;
        }
        auto flying = c.inFlight.find(key);
        if (flying != c.inFlight.end()) {
            pending = flying->second;
        } else {
            pending = promise.get_future().share();
            c.inFlight.emplace(key, pending);
            owner = true;
        }
    }
    Field::Solution s;
    if (owner) {
        c.solves.fetch_add(1);
        try {
            // Solved on the numbers the key holds, so the stored value depends on the key alone.
            const LineSpec spec = specOfKey(in);
            s = solveOnce(spec);
            completeByTwin(spec, s);
        } catch (const std::exception& e) {
            // The exception becomes a failed solution so that the promise below is still fulfilled
            // for the waiting threads.
            s = Field::Solution();
            s.error = std::string("the field solve failed: ") + e.what();
        }
        promise.set_value(s);
        std::lock_guard<std::mutex> lock(c.mutex);
        // Removal and storing share one lock, so a newcomer finds either the pending solve or its
        // result. A failure is not stored, and a later request tries again.
        c.inFlight.erase(key);
        if (s.ok) {
            // Past the limit the whole cache is dropped rather than single entries; it costs
            // repeated solves, not wrong results.
            if (c.results.size() > kMaxResults) c.results.clear();
            c.results[key] = s.result;
        }
    } else {
        s = pending.get();
    }
    if (s.ok) {
        out = s.result;
        return true;
    }
    if (error) *error = s.error;
    return false;
}

std::size_t fieldCacheSize() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.results.size();
}

// Finished results stay in the cache, so a new solver only sees keys not yet held; clear the cache
// first to have it run for all.
FieldSolveFn setFieldSolver(FieldSolveFn fn) { return cache().solver.exchange(fn); }

} // namespace detail

LineResult fieldNear(const LineSpec& spec, double widthStep, double gapStep) {
    return near(spec, widthStep, gapStep, nullptr);
}

LineResult impedance(const LineSpec& spec, Solver solver, bool* used) {
    LineResult closed = analyze(spec);
    const Estimate& p = closed.primary();
    bool wanted = solver == Solver::Field;
    // Auto trusts the closed form inside its domain up to 3 % uncertainty; beyond either, it takes
    // the field route.
    if (solver == Solver::Auto) wanted = p.ok() && (!p.in_domain || p.uncertainty > 0.03);
    if (used) *used = wanted;
    if (!wanted || !p.ok()) return closed;
    if (solver == Solver::Auto) {
        bool ok = false;
        // Auto accepts a snapped and scaled solve on a 2 % / 4 % grid, while an explicit Field
        // request below is solved at its own dimensions.
        LineResult r = near(spec, 0.02, 0.04, &ok);
        if (!ok && used) *used = false;
        return r;
    }
    LineResult field;
    std::string error;
    if (detail::fieldExact(spec, field, &error)) return field;
    if (used) *used = false;
    closed.notes.push_back(failureNote(error));
    return closed;
}

void warmFieldNear(const std::vector<LineSpec>& specs, double widthStep, double gapStep) {
    std::vector<LineSpec> distinct;
    std::vector<std::string> keys;
    for (const LineSpec& s : specs) {
        LineSpec at = s;
        at.width = detail::snap(s.width, widthStep);
        at.gap = detail::snap(s.gap, gapStep);
        // The same snapping and key as fieldNear, so its later lookups with equal steps find these
        // results. Duplicates are dropped here, as a second worker would only wait.
        std::string key = detail::keyOf(at, 1);
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        keys.push_back(std::move(key));
        distinct.push_back(at);
    }
    if (distinct.empty()) return;
    cache().warmed.fetch_add(distinct.size());
    const std::size_t workers = std::min<std::size_t>({hardwareThreads(), 8, distinct.size()});
    std::atomic<std::size_t> next{0};
    // Workers draw the next index from a shared counter, so a slow solve does not hold up the rest
    // of the list.
    auto work = [&] {
        for (std::size_t i = next.fetch_add(1); i < distinct.size(); i = next.fetch_add(1)) {
            LineResult ignored;
            detail::fieldExact(distinct[i], ignored, nullptr);
        }
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works too. If the system refuses a thread,
    // those already started and the caller finish the list.
    for (std::size_t t = 1; t < workers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    // The threads use this function's locals by reference, so they must end before it returns.
    for (std::thread& t : threads) t.join();
}

// The counters are read one after another, so while solves are running they need not belong to the
// same moment.
FieldStats fieldStats() {
    Cache& c = cache();
    FieldStats s;
    s.solves = c.solves.load();
    s.hits = c.hits.load();
    s.warmed = c.warmed.load();
    return s;
}

// Drops finished results only: a solve in flight still stores its result afterwards, and the
// counters keep their values.
void clearImpedanceCache() {
    Cache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.results.clear();
}

} // namespace HS::Rules
