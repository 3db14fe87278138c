#pragma once
// Wall-clock timing of the benchmarks on the steady clock, in seconds.

#include <algorithm>
#include <chrono>
#include <vector>

namespace BvTest {

// The steady clock's reading; only differences of two readings mean anything.
inline double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Seconds since t0.
inline double secondsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The median of the values; 0 when there are none.
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size();
    return m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2;
}

// The least time of `rounds` runs of f.
template <class F> double bestSeconds(int rounds, F&& f) {
    double best = 1e300;
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, secondsSince(t0));
    }
    return best;
}

} // namespace BvTest
