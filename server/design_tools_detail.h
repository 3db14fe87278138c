#pragma once
// Pieces of the design-tool calls shared between their source files.

#include "server/host.h"
#include "server/result.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace BvMcp::detail {

using json = nlohmann::json;
using ProgressFn = std::function<void(const std::string&)>;

// JSON without blanks, non-ASCII kept, invalid UTF-8 replaced.
std::string compact(const json& value);
Result failed(std::string text);
// A refusal that quotes the request (Result::quotesRequest).
Result failedQuoting(std::string text);
Result answered(std::string text);

// Argument readers that never fail on a mistyped member.
std::vector<std::string> stringsAt(const json& args, const char* key);
bool flagAt(const json& args, const char* key, bool fallback);
// `wait_s` as milliseconds: a JSON number cut to 0..50 s, then truncated; else `fallback`.
int waitSecondsMs(const json& args, int fallback);
// A path that names its place whole (relative ones would be read against the application's
// working folder).
bool isAbsolutePath(const std::string& path);

// Call classification of the road.
bool writesTheDesign(const std::string& name, const json& args);
bool movesTheProject(const std::string& name);
bool isLongTool(const std::string& name);
bool registryToolOnlyReads(const std::string& name);

// Registry tools.
std::string firstSentence(const std::string& text);
bool readsAsError(const std::string& text);
Result jobResult(const Jobs::Status& status);

// The agent and its waits.
bool waitWithProgress(Host& host, int waitMs, const ProgressFn& progress);
Result runHalvekJob(Host& host, const std::string& task, int waitMs, const ProgressFn& progress);

// Design state readers and the measured change.
std::map<std::string, json> rowsBy(const json& state, const char* list, const char* key);
std::string fieldOf(const json& row, const char* key);
std::set<std::string> pinsOf(const json& net);
std::string describeChange(const json& before, const json& after);

// Whether a host answer says it was done: its "ok" is true.
bool saysDone(const json& answer);
// What a host answer that is not done says: its "error" text, else the answer whole; an "ok"
// that is neither true nor false is named as no answer.
std::string failureText(const json& answer);
// The verdict of an authored design write.
Result authored(Host& host, const json& answer, int waitMs, const ProgressFn& progress,
                const json& asked);

// design_status.
// A count read from an answer text that does not fit an int: "many".
inline constexpr int kMany = std::numeric_limits<int>::max();
// The count of the first run of decimal digits that `lead` directly precedes and `trail`
// directly follows (with an empty `lead`, a whole run); -1 when there is none, kMany when it
// does not fit an int. One pass over the text.
int intAfter(const std::string& text, std::string_view lead, std::string_view trail);
// A count as answer text: its decimal digits, or "many" for kMany.
std::string countText(int n);
// A JSON number that is a whole number from `least` to kMany, else nothing.
std::optional<int> wholeNumber(const json& v, int least);
// A member of an object read as `wholeNumber`; an absent member (or a value that is no object)
// reads 0.
std::optional<int> intMember(const json& o, const char* key, int least = 0);
// A member of an object read as true or false into `out`; an absent member (or a value that is
// no object) leaves `out` as it is. False when the member has another type.
bool boolMember(const json& o, const char* key, bool& out);
Result designStatus(Host& host);

// Reply shaping of registry tool answers.
std::string forCaptain(const std::string& name, const json& args, const std::string& text);
std::string fullOr(const std::string& text, const json& args,
                   const std::function<std::string()>& summary);
std::string withinReplyLimit(const std::string& text, unsigned limit);
std::string linesNaming(const std::string& text, const json& edits, const char* whereAll);
// A host answer parsed as JSON without exceptions; a discarded value when it is not JSON or
// nests deeper than the server's request limit (64), so that nothing deeper is ever copied.
json parseWithinDepth(const std::string& text);
// The `results` array of a run_hs_checks answer (a header line, then a JSON object), or a
// discarded value when the answer has no such array.
json hsCheckResults(const std::string& text);

// Waits for a background job; replaceable so that tests need not wait for real.
using JobWait = bool (*)(Jobs& jobs, const std::string& id, int ms);
void setJobWait(JobWait wait);  // nullptr restores Jobs::wait
bool waitForJob(Jobs& jobs, const std::string& id, int ms);

} // namespace BvMcp::detail
