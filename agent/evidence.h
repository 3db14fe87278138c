// Evidence steps: the cards an agent reports while it works (title, why, verdict and up to
// twelve pictures, tables, charts, formulas and metrics), their JSON form, the segments that
// carry them inside chat messages and the process-wide sink that delivers them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/tool_images.h"

namespace AIEvidence {

using Json = nlohmann::json;

// One series of a chart: one entry a point in each vector.
struct Series {
    std::string name;
    std::vector<std::string> labels; // the x value of each point as text
    std::vector<double> x;
    std::vector<double> y;

    bool operator==(const Series&) const = default;
};

// One piece of evidence; the fields its kind does not use stay at their defaults.
struct Item {
    std::string kind;  // "image", "table", "chart", "formula" or "metric"
    std::string title;
    // image
    std::string image; // path of the kept picture
    std::string caption;
    // table
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // chart
    std::string type = "bar"; // "bar" or "line"
    std::string xLabel;
    std::string yLabel;
    std::string unit; // chart and metric
    std::vector<Series> series;
    bool hasLimit = false;
    double limit = 0.0; // meaningful only with hasLimit
    std::string limitLabel;
    // formula
    std::string tex;
    std::string result;
    std::string note;
    // metric
    std::string name;
    std::string before; // empty when the value did not change
    std::string after;
    std::string metricLimit;
    std::string status; // "pass", "fail", "warn", "info" or empty

    bool operator==(const Item&) const = default;
};

struct Step {
    std::string title;
    std::string why;
    std::string verdict; // "pass", "fail", "warn", "info" or empty
    std::vector<Item> items;

    bool operator==(const Step&) const = default;
};

// The JSON object of a step (keys in the library's sorted order).
Json toJson(const Step& step);
// Reads a step back; true when it was read and its title is not empty. Never throws.
bool fromJson(const Json& value, Step& step);

// Validates the arguments of "report_step" and builds the step, keeping each picture it
// cites. False with the message for the agent in `error`.
bool parse(const Json& args, Step& step, std::string& error);
// Keeps a picture in the evidence folder; its path, or empty when nothing could be decoded
// or the file could not be written.
std::string keepImage(const AIToolImages::Image& image);
// The evidence folder (".brevant/ai_evidence" under HOME, else USERPROFILE, else the working
// folder), created when missing.
std::string imageDir();

// One piece of a split message.
struct Part {
    bool isStep = false;
    std::string text; // of a text piece
    Step step;        // of a step piece
};

inline constexpr const char* kOpenMarker = "[[AI_STEP]]";
inline constexpr const char* kCloseMarker = "[[/AI_STEP]]";
inline constexpr const char* kEscapedCloseMarker = "[[\\/AI_STEP]]";

// "\n[[AI_STEP]]" + the step's compact JSON + "[[/AI_STEP]]\n"; invalid UTF-8 in the step's
// texts is written as U+FFFD.
std::string segment(const Step& step);
// The message cut into text pieces and steps, in order; blank text pieces are dropped.
std::vector<Part> split(const std::string& message);
// The message with each step written as plain lines.
std::string plainText(const std::string& message);

// Installs a sink for its lifetime (an empty one switches delivery off); scopes nest. The
// sink of the newest scope still alive is in force for every thread; a scope's end removes
// only its own sink, whatever the order scopes end in on different threads, and waits until
// calls of that sink running on other threads have returned.
struct SinkScope {
    explicit SinkScope(std::function<void(const std::string&)> sink);
    ~SinkScope();
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;

    std::uint64_t id = 0; // the scope's entry among the installed sinks
};

// Hands the step's segment to the sink in force (true), or keeps the step for `taken`
// (false) when no sink is installed or the sink failed. Never throws.
bool publish(const Step& step);
// The kept steps in publish order; none is kept afterwards.
std::vector<Step> taken();

} // namespace AIEvidence
