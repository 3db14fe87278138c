// The high-speed model on a generated four-layer design of 2,000 nets and 20,000 segments
// with ground and power planes of a few thousand edges each:
//  - revisionOf against a reference loop that prints the same fields with std::to_chars and
//    feeds plain FNV-1a (target: at most 1.5 times the reference);
//  - measureReturn of every net against a brute-force even-odd test of every sample over
//    every reference area, edge by edge (target: at least 10 times faster, same answers).
//
//   bench_hs_model [rounds]

#include "hs/copper_area.h"
#include "hs/revision.h"
#include "tests/hs/hs_reference.h"
#include "support/rng.h"
#include "support/timing.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Point = HS::CopperArea::Point;

using BvTest::Rng;

constexpr double kW = 0.1, kH = 0.08; // board, m
// Order matters here: bruteReturn takes the entries before and after a layer as its neighbours, so
// layer 2 sits between 1 and 31, and layer 0 has only layer 1.
const std::vector<int> kLayers = {0, 1, 2, 31};

// A plane inset from the board edge with a ragged outline of about `points` points, slots
// big enough for the edge grid and small anti-pads.
HS::CopperArea plane(Rng& rng, const std::string& net, int layer, int points, int slots, int antipads) {
    HS::CopperArea a;
    a.net = net;
    a.layer = layer;
    // Integer division makes the outline four times this long: 3000 points give 750 a side.
    const int side = points / 4;
    // The offset is applied towards the inside on all four sides, so the ragged edge never comes
    // nearer than 1 mm to the board edge.
    auto jag = [&] { return rng.uniform(0, 0.0015); };
    // The four loops walk round the board in one direction, and each stops a step short of the
    // corner where the next begins, so no corner is entered twice.
    for (int i = 0; i < side; ++i) a.outline.push_back({0.001 + (kW - 0.002) * i / side, 0.001 + jag()});
    for (int i = 0; i < side; ++i) a.outline.push_back({kW - 0.001 - jag(), 0.001 + (kH - 0.002) * i / side});
    for (int i = 0; i < side; ++i) a.outline.push_back({kW - 0.001 - (kW - 0.002) * i / side, kH - 0.001 - jag()});
    for (int i = 0; i < side; ++i) a.outline.push_back({0.001 + jag(), kH - 0.001 - (kH - 0.002) * i / side});
    for (int i = 0; i < slots; ++i) {
        const double x = rng.uniform(0.01, kW - 0.01), y = rng.uniform(0.01, kH - 0.01);
        // A slot is 6 by 2.5 mm. Its corner is at most 0.09 in x, so it ends by 0.096, inside the
        // deepest notch of the outline at 0.0975.
        a.holes.push_back({{x, y}, {x + 0.006, y}, {x + 0.006, y + 0.0025}, {x, y + 0.0025}});
    }
    for (int i = 0; i < antipads; ++i) {
        const double x = rng.uniform(0.005, kW - 0.005), y = rng.uniform(0.005, kH - 0.005), r = 0.0004;
        std::vector<Point> ring;
        // Steps of 0.785398 rad, an eighth of a turn, make the anti-pad an octagon of 0.4 mm
        // radius.
        for (int k = 0; k < 8; ++k) ring.push_back({x + r * std::cos(k * 0.785398), y + r * std::sin(k * 0.785398)});
        a.holes.push_back(ring);
    }
    a.finish();
    return a;
}

HS::Design makeDesign(Rng& rng) {
    HS::Design d;
    d.name = "bench";
    d.stackup = HS::typicalStackup(4, 0.0016);
    for (int c = 0; c < 8; ++c) {
        HS::ClassRules cls;
        cls.name = "C" + std::to_string(c);
        cls.width = 0.0002;
        cls.z0 = 50;
        cls.perLayerWidth = {{0, 0.00018}, {31, 0.00018}};
        d.classes.push_back(cls);
    }
    for (int n = 0; n < 2000; ++n) {
        HS::Net net;
        net.name = "N" + std::to_string(n);
        net.className = "C" + std::to_string(n % 8);
        double x = rng.uniform(0.005, kW - 0.005), y = rng.uniform(0.005, kH - 0.005);
        // In seven draws of ten the index is 0 or 3, giving layer 0 or 31; otherwise it is 1 or 2,
        // giving the inner layers. The whole net stays on that layer.
        int layer = kLayers[static_cast<std::size_t>(rng.below(10) < 7 ? rng.below(2) * 3 : 1 + rng.below(2))];
        for (int s = 0; s < 10; ++s) {
            HS::Segment seg;
            // Three segments share the part before the dot: net 5 gets t50.0, t50.1, t50.2, then
            // t51.0, up to t53.0. The factor 10 keeps the numbers of different nets apart, and
            // bruteReturn groups by this prefix.
            seg.id = "t" + std::to_string(n * 10 + s / 3) + "." + std::to_string(s % 3);
            seg.net = net.name;
            seg.layer = layer;
            const double len = rng.uniform(0.0005, 0.003), ang = rng.below(8) * 0.785398163;
            seg.x0 = x;
            seg.y0 = y;
            // Clamping at the board edge can shorten a segment, even to nothing, so the length
            // below is computed from the end points and not taken from len.
            x = std::clamp(x + len * std::cos(ang), 0.0, kW);
            y = std::clamp(y + len * std::sin(ang), 0.0, kH);
            seg.x1 = x;
            seg.y1 = y;
            seg.width = 0.0002;
            seg.length = std::hypot(seg.x1 - seg.x0, seg.y1 - seg.y0);
            net.segments.push_back(seg);
        }
        HS::ViaRef v;
        v.id = "v" + std::to_string(n);
        // After the loop x and y hold the end of the last segment, so the via sits there.
        v.x = x;
        v.y = y;
        v.drill = 0.0003;
        v.diameter = 0.0006;
        net.vias.push_back(v);
        d.nets.push_back(net);
    }
    for (int i = 0; i < 2000; ++i) {
        // The neighbour is a copy of a net's first segment in the same place, under another net
        // name; numbers 0, 3, 6 and so on are marked as pads.
        HS::Segment s = d.nets[static_cast<std::size_t>(i)].segments[0];
        s.net = "OTHER" + std::to_string(i);
        s.pad = i % 3 == 0;
        d.neighbours.push_back(s);
    }
    for (int p = 0; p < 200; ++p) {
        HS::Part part;
        part.ref = "C" + std::to_string(p);
        part.value = "100n";
        part.footprint = "C_0402_1005Metric";
        part.x = rng.uniform(0, kW);
        part.y = rng.uniform(0, kH);
        part.pins = {{"1", "GND", part.x, part.y}, {"2", "3V3", part.x + 0.001, part.y}};
        d.parts.push_back(part);
    }
    // Stepping by two puts a net in one pair only, N0 with N1, N2 with N3; the even net count
    // keeps n + 1 in range.
    for (int n = 0; n < 2000; n += 2) d.pairs.push_back({d.nets[n].name, d.nets[n + 1].name, "C0"});
    for (int c = 0; c < 200; ++c) {
        HS::Constraint k;
        k.type = HS::ConstraintType::Length;
        k.scope = {HS::ScopeKind::Net, d.nets[static_cast<std::size_t>(c)].name};
        // The id is made from type and scope, so both must be set first.
        k.id = HS::makeConstraintId(k.type, k.scope);
        k.max = 0.05;
        k.unit = "m";
        d.constraints.push_back(k);
    }
    HS::Rail r;
    r.net = "3V3";
    r.voltage = 3.3;
    d.rails = {r};
    return d;
}

// The reference hash: the same fields in the same order, each printed with std::to_chars
// into a buffer and fed byte by byte to plain FNV-1a.
struct RefFnv {
    std::uint64_t h = HS::kRevisionStart;
    void feed(const char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            // The cast matters where char is signed: a byte above 127 would otherwise be
            // sign-extended and flip the upper bits of the hash too.
            h ^= static_cast<unsigned char>(p[i]);
            h *= 0x100000001b3ULL;
        }
        // An extra 0xff closes the field, so "ab" then "c" hashes differently from "a" then "bc",
        // and an empty field still changes the state.
        h ^= 0xff;
        h *= 0x100000001b3ULL;
    }
    void text(const std::string& s) { feed(s.data(), s.size()); }
    void whole(long long v) {
        char b[24];
        feed(b, static_cast<std::size_t>(std::to_chars(b, b + 24, v).ptr - b));
    }
    void real(double v) {
        // Infinities and NaN all hash as -1, the same as a real -1.
        if (!std::isfinite(v)) v = -1;
        char b[32];
        // Six significant digits are kept, so 0.12345678 is fed as 0.123457, and values that
        // differ only beyond that hash alike.
        feed(b, static_cast<std::size_t>(std::to_chars(b, b + 32, v, std::chars_format::general, 6).ptr - b));
    }
};

std::string referenceRevision(const HS::Design& d) {
    RefFnv f;
    HsTest::feedRevision(d, f);
    char out[32];
    // The mask keeps the low 48 bits, which fill exactly twelve hex digits with leading zeros.
    std::snprintf(out, sizeof out, "r-%012llx", static_cast<unsigned long long>(f.h & 0xffffffffffffULL));
    return out;
}

// The return measure with every sample tested against every edge of each reference area.
void bruteReturn(HS::Net& net, const std::vector<HS::CopperArea>& areas) {
    // Only the total is reset. A fully covered net keeps its old position and layer, which still
    // compare equal because both copies in main start from the same nets.
    net.overNoPlane = 0;
    double longest = 0, run = 0;
    std::string previous;
    for (const HS::Segment& s : net.segments) {
        // The segment's layer must be in kLayers, as makeDesign ensures, because at + 1 below may
        // not step past the end.
        auto at = std::find(kLayers.begin(), kLayers.end(), s.layer);
        std::vector<const HS::CopperArea*> refs;
        for (const HS::CopperArea& a : areas) {
            const bool above = at != kLayers.begin() && a.layer == *(at - 1);
            const bool below = at + 1 != kLayers.end() && a.layer == *(at + 1);
            // Copper of the net itself does not count as its reference, even on an adjacent layer.
            if (a.net != net.name && (above || below)) refs.push_back(&a);
        }
        const std::string key = s.id.substr(0, s.id.find('.'));
        // A run carries on across segments with the same prefix, such as t50.0 to t50.2, and
        // starts again at t51.0.
        if (key != previous) run = 0;
        previous = key;
        const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, length = std::sqrt(dx * dx + dy * dy);
        // Samples are about 0.254 mm apart: a 3 mm segment gives 11.8, cut to 11. The minimum of
        // one keeps a zero-length segment from dividing by zero.
        const long long n = std::max(1LL, static_cast<long long>(length / 2.54e-4));
        for (long long k = 0; k < n; ++k) {
            // Samples lie in the middle of their equal parts, so the end points themselves are not
            // tested.
            const double t = (static_cast<double>(k) + 0.5) / static_cast<double>(n);
            const double px = s.x0 + t * dx, py = s.y0 + t * dy;
            bool covered = false;
            for (const HS::CopperArea* a : refs) covered = covered || HsTest::bruteContains(*a, px, py);
            if (covered) {
                run = 0;
                continue;
            }
            net.overNoPlane += length / static_cast<double>(n);
            run += length / static_cast<double>(n);
            // The strict comparison keeps the first of equally long runs, and the stored point is
            // the last sample of the longest run.
            if (run > longest) {
                longest = run;
                net.overNoPlaneX = px;
                net.overNoPlaneY = py;
                net.overNoPlaneLayer = s.layer;
            }
        }
    }
    net.overNoPlaneMeasured = true;
}

using BvTest::bestSeconds;

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    Rng rng(20240611);
    // The design is drawn before the planes from one generator, so a change in makeDesign moves
    // the planes too.
    const HS::Design design = makeDesign(rng);
    std::vector<HS::CopperArea> areas = {plane(rng, "GND", 1, 3000, 30, 200), plane(rng, "PWR", 2, 2400, 20, 150),
                                         plane(rng, "GND", 0, 1200, 0, 60), plane(rng, "GND", 31, 1200, 0, 60)};
    // A gap across the power plane, so some tracks run over no copper.
    areas[1].holes.push_back({{0.03, 0.0}, {0.036, 0.0}, {0.036, kH}, {0.03, kH}});
    // plane() had already called finish() before this gap was added, so it is called again for the
    // changed holes.
    areas[1].finish();
    std::size_t segments = 0, edges = 0;
    for (const auto& n : design.nets) segments += n.segments.size();
    for (const auto& a : areas) {
        edges += a.outline.size();
        for (const auto& h : a.holes) edges += h.size();
    }
    std::printf("design: %zu nets, %zu segments; %zu copper areas with %zu edges in all\n", design.nets.size(),
                segments, areas.size(), edges);

    std::string ours, ref;
    const double tOurs = bestSeconds(rounds, [&] { ours = HS::revisionOf(design); });
    const double tRef = bestSeconds(rounds, [&] { ref = referenceRevision(design); });
    std::printf("revisionOf            %8.3f ms  (%s)\n", tOurs * 1e3, ours.c_str());
    std::printf("reference to_chars   %8.3f ms  (%s)\n", tRef * 1e3, ref.c_str());
    std::printf("ratio revisionOf / reference: %.2f (target <= 1.5)%s\n", tOurs / tRef,
                ours == ref ? "" : "  IDS DIFFER");

    std::vector<HS::Net> fast = design.nets, brute = design.nets;
    const double tFast = bestSeconds(rounds, [&] {
        // The rounds measure the same nets again, so the comparison below relies on a call not
        // adding to the previous result.
        for (HS::Net& n : fast) HS::measureReturn(n, kLayers, areas);
    });
    const double tBrute = bestSeconds(1, [&] {
        for (HS::Net& n : brute) bruteReturn(n, areas);
    });
    std::size_t differ = 0, uncovered = 0;
    for (std::size_t i = 0; i < fast.size(); ++i) {
        const HS::Net &a = fast[i], &b = brute[i];
        // The values are compared exactly, without tolerance, so bruteReturn has to add the same
        // amounts in the same order; regrouping its sums could show up as rounding differences.
        if (a.overNoPlane != b.overNoPlane || a.overNoPlaneX != b.overNoPlaneX || a.overNoPlaneY != b.overNoPlaneY ||
            a.overNoPlaneLayer != b.overNoPlaneLayer)
            ++differ;
        if (a.overNoPlane > 0) ++uncovered;
    }
    std::printf("measureReturn, all nets %8.1f ms\n", tFast * 1e3);
    std::printf("brute force, all nets   %8.1f ms\n", tBrute * 1e3);
    std::printf("ratio brute / measureReturn: %.1f (target >= 10); %zu nets partly uncovered; %zu answers differ\n",
                tBrute / tFast, uncovered, differ);
    // Only differing answers or revision ids fail the run; missed speed targets are just printed.
    return differ == 0 && ours == ref ? 0 : 1;
}
