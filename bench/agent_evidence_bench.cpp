// An evidence step of 12 items (one picture, tables, charts, formulas and metrics) through
// parse, segment and split, against a plain JSON parse and dump of its argument text.
// Target: at most 3 times the plain JSON library.
//
//   bench_agent_evidence_bench [rounds]

#include "agent/evidence.h"
#include "agent/tool_images.h"
#include "support/rng.h"
#include "support/temp_dir.h"
#include "support/timing.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using AIEvidence::Json;

// Builds the 12 items: 1 image, 3 tables of 20 rows, 3 charts with 2 series of 50 points, 2
// formulas and 3 metrics. A change to these counts also needs the "12 items" in the printed line
// changed.
Json stepArguments(BvTest::Rng& rng) {
    Json items = Json::array();
    items.push_back({{"kind", "image"}, {"title", "placement"}, {"image", "last"}});
    for (int i = 0; i < 3; ++i) {
        Json rows = Json::array();
        // Four cells to match the four column names below. A braced list becomes a JSON object
        // only when each element is a pair starting with a string, so this one stays an array.
        for (int r = 0; r < 20; ++r)
            rows.push_back({"N" + std::to_string(r), rng.uniform(0, 50), rng.uniform(0, 5), "ok"});
        items.push_back({{"kind", "table"}, {"title", "nets " + std::to_string(i)}, {"columns", {"net", "length", "skew", "state"}}, {"rows", rows}});
    }
    for (int i = 0; i < 3; ++i) {
        Json series = Json::array();
        for (int s = 0; s < 2; ++s) {
            Json points = Json::array();
            for (int p = 0; p < 50; ++p) points.push_back({p * 0.1, rng.uniform(-20, 0)});
            series.push_back({{"name", "S" + std::to_string(s)}, {"points", points}});
        }
        items.push_back({{"kind", "chart"}, {"type", "line"}, {"x_label", "GHz"}, {"y_label", "dB"},
                         {"limit", -3.0}, {"limit_label", "budget"}, {"series", series}});
    }
    for (int i = 0; i < 2; ++i)
        items.push_back({{"kind", "formula"}, {"tex", "Z_0 = \\frac{87}{\\sqrt{\\varepsilon_r + 1.41}} \\ln\\frac{5.98h}{0.8w + t}"},
                         {"result", "49.8 ohm"}, {"note", "microstrip"}});
    for (int i = 0; i < 3; ++i)
        items.push_back({{"kind", "metric"}, {"name", "gap " + std::to_string(i)}, {"before", "0.10"}, {"after", "0.15"},
                         {"unit", "mm"}, {"limit", ">= 0.12"}, {"status", "pass"}});
    return {{"title", "Differential pairs checked"}, {"why", "The pairs must meet their skew budget before routing goes on."},
            {"verdict", "pass"}, {"evidence", items}};
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int kReps = 200;
    // HOME is pointed at the temporary directory before the first library call, so that code
    // looking it up during the run finds this one.
    BvTest::TempDir home;
    ::setenv("HOME", home.str().c_str(), 1);
    std::vector<AIToolImages::Image> shown;
    // Passing a block through detach is what puts a picture into the recent store; the image item
    // with "last" is parsed only after that. `shown` just receives the output.
    AIToolImages::detach(AIToolImages::attach("", {"top side", "image/png", std::string(4000, 'Q')}), shown);

    BvTest::Rng rng(12);
    const Json args = stepArguments(rng);
    // Made once outside the timing. The plain side parses this text, while the measured side
    // starts from the ready `args`.
    const std::string text = args.dump();

    // Both loops add their result sizes here and the sum is printed, which keeps the work from
    // being optimised away.
    std::size_t sink = 0;
    const double ours = BvTest::bestSeconds(rounds, [&] {
        for (int i = 0; i < kReps; ++i) {
            AIEvidence::Step step;
            std::string error;
            // A failed parse ends the program with status 1, so no time is printed for steps that
            // were cut short.
            if (!AIEvidence::parse(args, step, error)) {
                std::fprintf(stderr, "parse failed: %s\n", error.c_str());
                std::exit(1);
            }
            sink += AIEvidence::split(AIEvidence::segment(step)).size();
        }
    });
    const double plain = BvTest::bestSeconds(rounds, [&] {
        for (int i = 0; i < kReps; ++i) sink += Json::parse(text).dump().size();
    });
    std::printf("step: 12 items, %zu bytes of arguments (sink %zu)\n", text.size(), sink);
    // Each time covers kReps passes, so dividing by 200 and multiplying by 1e6 gives microseconds
    // per step: 0.01 s becomes 50 us. The ratio needs no scaling because both loops run the same
    // number of passes. The target is only printed; the exit status is 0 whatever the ratio.
    std::printf("parse + segment + split: %.1f us; JSON parse + dump: %.1f us; ratio %.2f (target <= 3)\n",
                ours / kReps * 1e6, plain / kReps * 1e6, ours / plain);
    return 0;
}
