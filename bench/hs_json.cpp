// The HS JSON format on a generated document: the summary of a 2,000-net design with every
// net's JSON and 1,000 constraints.
//  - write: summary, net and constraint writers, then dump, against a plain dump of the
//    same JSON value;
//  - read: parse and the constraint reader of each constraint, against a plain parse of the
//    same text.
// Target: each at most 3 times the plain JSON library.
//
//   bench_hs_json [rounds]

#include "hs/json/json.h"
#include "hs/stackup.h"
#include "support/rng.h"
#include "support/timing.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using HS::Json::json;
namespace J = HS::Json;

// Everything random is drawn from the caller's generator, so adding, dropping or moving a draw
// changes the rest of the document and makes its size and times hard to compare with earlier runs.
HS::Design makeDesign(BvTest::Rng& rng) {
    HS::Design d;
    d.name = "bench";
    d.stackup = HS::stackupPresets().at(1).stackup;
    const int layers[] = {0, 1, 2, 31};
    for (int i = 0; i < 2000; ++i) {
        HS::Net n;
        n.name = "N" + std::to_string(i);
        n.className = "C" + std::to_string(i % 8);
        n.pads = 2;
        // The five segments form one chain: x and y carry the end of one segment into the start of
        // the next, and nothing keeps them inside the starting area.
        double x = rng.uniform(0, 0.1), y = rng.uniform(0, 0.08);
        for (int s = 0; s < 5; ++s) {
            HS::Segment seg;
            seg.id = n.name + "-" + std::to_string(s);
            seg.net = n.name;
            seg.layer = layers[rng.below(4)];
            seg.x0 = x;
            seg.y0 = y;
            x += rng.uniform(-0.005, 0.005);
            y += rng.uniform(-0.005, 0.005);
            seg.x1 = x;
            seg.y1 = y;
            seg.width = 0.0001 + rng.uniform(0, 0.0002);
            seg.length = std::hypot(seg.x1 - seg.x0, seg.y1 - seg.y0);
            n.segments.push_back(seg);
        }
        d.nets.push_back(std::move(n));
    }
    const auto& types = HS::allConstraintTypes();
    for (int i = 0; i < 1000; ++i) {
        HS::Constraint c;
        // The index wraps round the type list, so the types take turns and constraint types.size()
        // has the type of constraint 0 again.
        c.type = types[i % types.size()];
        json in{{"type", HS::constraintTypeId(c.type)}, {"scope", "net:N" + std::to_string(i)},
                {"max", rng.uniform(1, 100)}, {"note", "generated"}};
        // The constraint is filled by the same reader that the read benchmark times, from an
        // object with scopes net:N0 to net:N999, the first half of the nets.
        J::fromJson(in, c, nullptr);
        d.constraints.push_back(c);
    }
    return d;
}

json write(const HS::Design& d) {
    json doc{{"summary", J::summary(d)}};
    json nets = json::array(), constraints = json::array();
    for (const HS::Net& n : d.nets) nets.push_back(J::toJson(n, false));
    for (const HS::Constraint& c : d.constraints) constraints.push_back(J::toJson(c));
    // Moving the arrays into the document avoids a deep copy, which would otherwise count in the
    // timed write.
    doc["nets"] = std::move(nets);
    doc["constraints"] = std::move(constraints);
    return doc;
}

double seconds(std::chrono::steady_clock::time_point a) { return BvTest::secondsSince(a); }

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    BvTest::Rng rng(2024);
    const HS::Design d = makeDesign(rng);
    const json value = write(d);
    // The value and its text are made once, outside the timers, so the plain measures cover only
    // the library's own dump and parse.
    const std::string textOnce = value.dump();
    // Index 0 is writing and index 1 reading. The huge start value lets the first round replace it
    // through std::min.
    double ours[2] = {1e9, 1e9}, plain[2] = {1e9, 1e9};
    // Summing sizes and successful reads gives the timed work a visible result, so the optimizer
    // cannot discard it.
    std::size_t sink = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t = std::chrono::steady_clock::now();
        // This measure includes building the JSON value from the design, while the plain one dumps
        // a value that already exists.
        sink += J::dump(write(d)).size();
        ours[0] = std::min(ours[0], seconds(t));

        t = std::chrono::steady_clock::now();
        sink += value.dump().size();
        plain[0] = std::min(plain[0], seconds(t));

        t = std::chrono::steady_clock::now();
        const json parsed = json::parse(textOnce);
        for (const json& c : parsed["constraints"]) {
            HS::Constraint back;
            sink += J::fromJson(c, back, nullptr) ? 1 : 0;
        }
        ours[1] = std::min(ours[1], seconds(t));

        t = std::chrono::steady_clock::now();
        sink += json::parse(textOnce).size();
        plain[1] = std::min(plain[1], seconds(t));
    }
    std::printf("document: %zu bytes, 2000 nets, 1000 constraints, best of %d rounds\n", textOnce.size(), rounds);
    std::printf("write + dump: %.2f ms, plain dump %.2f ms, ratio %.2f (target <= 3)\n", ours[0] * 1e3,
                plain[0] * 1e3, ours[0] / plain[0]);
    std::printf("parse + read: %.2f ms, plain parse %.2f ms, ratio %.2f (target <= 3)\n", ours[1] * 1e3,
                plain[1] * 1e3, ours[1] / plain[1]);
    // The ratios are only printed; a missed target does not change the exit code.
    return sink == 0 ? 1 : 0;
}
