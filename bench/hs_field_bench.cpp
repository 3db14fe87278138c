// The field solver against atlc, an independent finite-difference solver, on the same
// grounded boxes (the line's cross-section with side walls and lid 0.6 mm from the signal
// copper): Z0 within 1 % and the time ratio, atlc at 2.5 um pixels, ours at 3 meshes
// (targets: ours at least 10 times faster, at most 0.3 s a line and 1 s a pair). Then the
// time of our solve for 1 to 4 meshes on the full box, and the crosstalk runs of a victim
// against 10,000 segments against a plain all-pairs scan.
//
//   bench_hs_field            all of it
//   bench_hs_field --no-atlc  without the reference

#include "hs/coupling.h"
#include "hs/field/field.h"
#include "tests/hs/field/atlc_reference.h"
#include "tests/hs/line_spec.h"
#include "support/rng.h"
#include "support/temp_dir.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using BvTest::Lines::spec;

HS::Segment seg(int id, const std::string& net, double x0, double y0, double x1, double y1) {
    HS::Segment s;
    s.id = "s" + std::to_string(id);
    s.net = net;
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    s.width = 0.15e-3;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    const bool atlc = !(argc > 1 && std::strcmp(argv[1], "--no-atlc") == 0);
    const HS::LineSpec cases[] = {spec(HS::Structure::Microstrip, 0.3, 0.035, 0.2),
                                  spec(HS::Structure::Stripline, 0.15, 0.035, 0.2, 0.2),
                                  spec(HS::Structure::CoupledMicrostrip, 0.2, 0.035, 0.2, 0, 0.2),
                                  spec(HS::Structure::Cpwg, 0.3, 0.035, 0.2, 0, 0.15)};
    HS::Field::Options o;
    if (atlc) {
        std::printf("%-20s %10s %10s %7s %9s %9s %7s\n", "cross-section", "ours ohm", "atlc ohm", "diff", "ours s",
                    "atlc s", "ratio");
        for (const HS::LineSpec& s : cases) {
            const HS::Field::Problem box = BvTest::Atlc::trimmed(HS::Field::crossSection(s), 0.6e-3);
            BvTest::TempDir dir;
            const BvTest::Atlc::Answer ref = BvTest::Atlc::solve(box, 2.5e-6, dir.str());
            const auto t = Clock::now();
            const HS::Field::Solution ours = HS::Field::solve(box, o);
            const double sec = since(t);
            if (!ref.ok || !ours.ok) {
                std::printf("%-20s failed: %s%s\n", HS::structureId(s.structure), ref.error.c_str(), ours.error.c_str());
                return 1;
            }
            const bool pair = box.signals == 2;
            const double z = pair ? ours.result.zodd.value : ours.result.z0.value, zr = pair ? ref.zodd : ref.zo;
            std::printf("%-20s %10.3f %10.3f %6.2f%% %9.3f %9.2f %6.0fx\n", HS::structureId(s.structure), z, zr,
                        100 * (z - zr) / zr, sec, ref.seconds, ref.seconds / sec);
        }
    }
    std::printf("\nfull box, seconds per solve by mesh count (companion included for the pair)\n");
    std::printf("%-20s %8s %8s %8s %8s\n", "cross-section", "1", "2", "3", "4");
    for (const HS::LineSpec& s : cases) {
        std::printf("%-20s", HS::structureId(s.structure));
        for (int m = 1; m <= 4; ++m) {
            o.meshes = m;
            const HS::Field::Solution sol = HS::Field::solve(s, o);
            std::printf(" %8.3f", sol.ok ? sol.seconds : -1.0);
        }
        std::printf("\n");
    }

    // A victim of 200 segments among 10,000 segments of 500 nets on a 100 mm board.
    BvTest::Rng rng(35);
    std::vector<HS::Segment> victim, others;
    for (int i = 0; i < 200; ++i) {
        const double x = rng.uniform(0, 0.1), y = rng.uniform(0, 0.1);
        victim.push_back(seg(i, "VICTIM", x, y, x + rng.uniform(0.5e-3, 5e-3), y));
    }
    for (int i = 0; i < 10000; ++i) {
        const double x = rng.uniform(0, 0.1), y = rng.uniform(0, 0.1);
        const bool across = rng.uniform(0, 1) < 0.5;
        const double len = rng.uniform(0.5e-3, 5e-3);
        others.push_back(seg(i, "N" + std::to_string(i % 500), x, y, across ? x : x + len, across ? y + len : y));
    }
    auto t = Clock::now();
    std::size_t found = 0;
    const int rounds = 20;
    for (int r = 0; r < rounds; ++r) found = HS::Coupling::runs(victim, others, nullptr, 15).size();
    const double indexed = since(t) / rounds;
    t = Clock::now();
    std::size_t plain = 0;
    for (const HS::Segment& p : victim)
        for (const HS::Segment& r : others) plain += HS::Coupling::runs({p}, {r}, nullptr, 15).size();
    const double naive = since(t);
    std::printf("\nruns of 200 victim segments against 10,000: %zu runs (plain scan %zu), %.3f ms against %.1f ms "
                "for the all-pairs scan: %.0fx\n",
                found, plain, indexed * 1e3, naive * 1e3, naive / indexed);
    return found == plain ? 0 : 1;
}
