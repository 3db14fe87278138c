#pragma once
// Random draws of the placement searches. The engine is the 32-bit Mersenne twister, whose
// output sequence is fixed by its definition; the draws below are our own so that a seed
// gives the same placement with every standard library.

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

namespace AIPlaceRandom {

using Engine = std::mt19937;

inline Engine engine(std::uint32_t seed) { return Engine(seed); }

// u = (a + b * 2^32) * 2^-64 from two successive outputs a then b. The sum is rounded to a
// double, so u can come out as exactly 1.0: every caller that scales it guards that.
inline double uniform(Engine& e) {
    const double a = static_cast<double>(static_cast<std::uint32_t>(e()));
    const double b = static_cast<double>(static_cast<std::uint32_t>(e()));
    return (a + b * 4294967296.0) * 0x1p-64;
}

// trunc(u * n) mod n: an index in [0, n-1] (u = 1.0 wraps to 0); 0 when n is below 1.
inline int indexOf(double u, int n) {
    if (n < 1 || !(u >= 0.0)) return 0;
    const auto k = static_cast<long long>(u * n);
    return static_cast<int>(k % n);
}

inline int index(Engine& e, int n) { return indexOf(uniform(e), n); }

// Two values of N(0, sigma) from one pair of the polar method (a fresh pair per call).
inline std::pair<double, double> normalPair(Engine& e, double sigma) {
    double x = 0, y = 0, s = 0;
    do {
        x = 2.0 * uniform(e) - 1.0;
        y = 2.0 * uniform(e) - 1.0;
        s = x * x + y * y;
    } while (s >= 1.0 || s == 0.0);
    const double m = std::sqrt(-2.0 * std::log(s) / s);
    return {x * m * sigma, y * m * sigma};
}

// One value of N(0, sigma): the first of a fresh polar pair.
inline double normal(Engine& e, double sigma) { return normalPair(e, sigma).first; }

} // namespace AIPlaceRandom
