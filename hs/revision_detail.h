#pragma once
// The FNV-1a feeder behind the revision id and the approval hash of a patch.

#include "hs/revision.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace HS::detail {

struct Fnv {
    std::uint64_t h = kRevisionStart;

    void byte(unsigned char b) { h = (h ^ b) * 0x100000001b3ULL; }
    void bytes(const char* p, std::size_t n) {
        std::uint64_t v = h;
        for (std::size_t i = 0; i < n; ++i) v = (v ^ static_cast<unsigned char>(p[i])) * 0x100000001b3ULL;
        h = v;
    }
    void end() { byte(0xff); }
    void text(const std::string& s) {
        bytes(s.data(), s.size());
        end();
    }
    void tag(const char* s) {
        bytes(s, std::char_traits<char>::length(s));
        end();
    }
    void whole(std::int64_t v) {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, v);
        bytes(buf, static_cast<std::size_t>(r.ptr - buf));
        end();
    }
    void flag(bool b) { whole(b ? 1 : 0); }
    // A real by its exact bits (every NaN alike).
    void bits(double x) {
        std::uint64_t b = 0;
        if (std::isnan(x)) x = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(&b, &x, sizeof b);
        for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>(b >> (8 * i)));
        end();
    }
    // A real in "%.6g" form; NaN and infinities as -1.
    void add(double x) {
        if (!std::isfinite(x)) x = -1;
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6);
        bytes(buf, static_cast<std::size_t>(r.ptr - buf));
        end();
    }
    // The prefix and the low `digits` hexadecimal digits of the hash, lowercase.
    std::string hex(const char* prefix, int digits) const {
        static const char kHex[] = "0123456789abcdef";
        std::string out(prefix);
        for (int i = digits - 1; i >= 0; --i) out += kHex[(h >> (4 * i)) & 0xf];
        return out;
    }
};

} // namespace HS::detail
