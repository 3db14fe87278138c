#pragma once
// The independent reference for the field solver: a cross-section drawn as a 24-bit bitmap
// of the solver's box (red +1 V, blue -1 V, green ground with a one-pixel wall frame, white
// air, every dielectric in its own colour) and solved by atlc. For tests and benchmarks.

#include "hs/field/field.h"
#include "support/child_process.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace BvTest::Atlc {

struct Answer {
    bool ok = false;
    std::string error;
    double zo = 0;     // single line, or one line of a pair
    double zodd = 0;
    double zeven = 0;
    double seconds = 0;
};

// The colour of the n-th dielectric permittivity: away from atlc's own named colours.
inline std::uint32_t dielectricColour(int n) { return 0x204060u + static_cast<std::uint32_t>(n) * 0x0a0a0au; }

inline std::string hex(std::uint32_t c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", c & 0xffffffu);
    return buf;
}

// Writes the bitmap of `p` at `pixel` metres a pixel; the -d arguments atlc needs go to `args`.
inline bool writeBitmap(const HS::Field::Problem& p, double pixel, const std::string& path,
                        std::vector<std::string>& args) {
    const int w = static_cast<int>(std::lround((p.x1 - p.x0) / pixel)) + 2;
    const int h = static_cast<int>(std::lround((p.y1 - p.y0) / pixel)) + 2;
    std::vector<std::uint32_t> img(static_cast<std::size_t>(w) * h, 0xffffffu);
    std::map<double, std::uint32_t> colours;
    for (const HS::Field::Dielectric& d : p.dielectrics)
        if (d.er != 1 && !colours.count(d.er))
            colours.emplace(d.er, dielectricColour(static_cast<int>(colours.size())));
    // Row 0 is the bottom (the bitmap is stored bottom-up); the frame is the grounded box.
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            std::uint32_t& px = img[static_cast<std::size_t>(j) * w + i];
            if (i == 0 || j == 0 || i == w - 1 || j == h - 1) {
                px = 0x00ff00u;
                continue;
            }
            const double x = p.x0 + (i - 0.5) * pixel, y = p.y0 + (j - 0.5) * pixel;
            for (const HS::Field::Dielectric& d : p.dielectrics)
                if (x >= d.x0 && x <= d.x1 && y >= d.y0 && y <= d.y1) px = d.er == 1 ? 0xffffffu : colours[d.er];
            for (const HS::Field::Conductor& c : p.conductors)
                if (x >= c.x0 && x <= c.x1 && y >= c.y0 && y <= c.y1) {
                    px = c.role == 1 ? 0xff0000u : c.role == 2 ? 0x0000ffu : 0x00ff00u;
                    break;
                }
        }
    const int rowBytes = (w * 3 + 3) & ~3;
    const std::uint32_t data = static_cast<std::uint32_t>(rowBytes) * h, size = 54 + data;
    std::vector<unsigned char> out(size, 0);
    const auto put = [&out](std::size_t at, std::uint32_t v, int bytes) {
        for (int b = 0; b < bytes; ++b) out[at + b] = static_cast<unsigned char>((v >> (8 * b)) & 0xff);
    };
    out[0] = 'B';
    out[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(w), 4);
    put(22, static_cast<std::uint32_t>(h), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, data, 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const std::uint32_t c = img[static_cast<std::size_t>(j) * w + i];
            const std::size_t at = 54 + static_cast<std::size_t>(j) * rowBytes + static_cast<std::size_t>(i) * 3;
            out[at] = static_cast<unsigned char>(c & 0xff);
            out[at + 1] = static_cast<unsigned char>((c >> 8) & 0xff);
            out[at + 2] = static_cast<unsigned char>((c >> 16) & 0xff);
        }
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    for (const auto& [er, c] : colours) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s=%.6g", hex(c).c_str(), er);
        args.push_back("-d");
        args.push_back(buf);
    }
    return static_cast<bool>(f);
}

// The same cross-section in a smaller grounded box, so that the reference solves in seconds.
inline HS::Field::Problem trimmed(HS::Field::Problem p, double margin) {
    double left = 0, right = 0, top = 0;
    for (const HS::Field::Conductor& c : p.conductors)
        if (c.role != 0) {
            left = std::min(left, c.x0);
            right = std::max(right, c.x1);
            top = std::max(top, c.y1);
        }
    const double x0 = left - margin, x1 = right + margin, y1 = std::min(p.y1, top + margin);
    for (HS::Field::Dielectric& d : p.dielectrics) {
        d.x0 = std::max(d.x0, x0), d.x1 = std::min(d.x1, x1), d.y1 = std::min(d.y1, y1);
    }
    for (HS::Field::Conductor& c : p.conductors) c.x0 = std::max(c.x0, x0), c.x1 = std::min(c.x1, x1);
    p.x0 = x0;
    p.x1 = x1;
    p.y1 = y1;
    return p;
}

// The number after `key` in atlc's output line; NaN when absent.
inline double field(const std::string& out, const std::string& key) {
    const std::size_t at = out.find(key);
    if (at == std::string::npos) return NAN;
    return std::strtod(out.c_str() + at + key.size(), nullptr);
}

// Solves `p` with atlc at `pixel` metres a pixel, in `folder`.
inline Answer solve(const HS::Field::Problem& p, double pixel, const std::string& folder) {
    Answer a;
    std::vector<std::string> dielectric;
    const std::string path = folder + "/section.bmp";
    if (!writeBitmap(p, pixel, path, dielectric)) {
        a.error = "cannot write " + path;
        return a;
    }
    std::vector<std::string> args{"/usr/bin/atlc", "-s", "-S"};
    args.insert(args.end(), dielectric.begin(), dielectric.end());
    args.push_back(path);
    Child child(args);
    if (!child.started()) {
        a.error = "atlc did not start: install the atlc package (scripts/deps.sh)";
        return a;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!child.finish(600000) || child.status() != 0) {
        a.error = "atlc failed: " + child.err() + child.out();
        return a;
    }
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string& out = child.out();
    a.zo = field(out, "Zo=");
    a.zodd = field(out, "Zodd=");
    a.zeven = field(out, "Zeven=");
    a.ok = std::isfinite(a.zo);
    if (!a.ok) a.error = "no Zo= in atlc's answer: " + out;
    return a;
}

} // namespace BvTest::Atlc
