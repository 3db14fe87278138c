// The shaping of registry tool answers before they become the reply.

#include "server/codec.h"
#include "server/design_tools_detail.h"

#include <nlohmann/json.hpp>

#include <set>

namespace BvMcp::detail {

// Shortens tool answers before they go out, with forCaptain() choosing the way by tool name. A
// check run shrinks to a summary built from the JSON after its first line, the two edit tools keep
// the lines that bear on the edits, and other answers lose their middle when too long. For the
// first two kinds, fullOr() gives the whole text when asked or when no summary comes back. JSON is
// measured for depth before parsing, and unreadable or too deep text becomes a discarded value
// instead of an exception.
json parseWithinDepth(const std::string& text) {
    if (rawDepth(text) > Limits{}.maxDepth) return json(json::value_t::discarded);
    return json::parse(text, nullptr, false);
}

// Expects one heading line, then a JSON object with an array under "results". Every shortfall
// gives a discarded value, which is not an array, so callers need only that one test.
json hsCheckResults(const std::string& text) {
    const std::size_t br = text.find('\n');
    if (br == std::string::npos) return json(json::value_t::discarded);
    json body = parseWithinDepth(text.substr(br + 1));
    if (!body.is_object()) return json(json::value_t::discarded);
    auto results = body.find("results");
    if (results == body.end() || !results->is_array()) return json(json::value_t::discarded);
    return std::move(*results);
}

namespace {

std::string checkSummary(const std::string& text) {
    const std::size_t br = text.find('\n');
    // Tested apart from the parse so that excessive depth gets its own message. Other unreadable
    // text leads to an empty summary, and fullOr() then returns the answer unchanged.
    if (br != std::string::npos && rawDepth(text.substr(br + 1)) > Limits{}.maxDepth)
        return text.substr(0, br + 1) + "The check results nest more than " + std::to_string(Limits{}.maxDepth) +
               " levels deep, so they were not read. Arguments {\"detail\":\"full\"} give the answer as it stands.\n";
    const json results = hsCheckResults(text);
    if (!results.is_array()) return {};
    // br is a real position by now: without a newline there would be no results array.
    std::string out = text.substr(0, br + 1);
    int passed = 0, unknown = 0;
    for (const json& r : results) {
        const std::string status = BvMcp::text(r, "status");
        // Only these two statuses are merely counted; any other gets a line of its own, even one
        // unknown here. Three PASS, one UNKNOWN and one FAIL give one FAIL line and then "3
        // passed, 1 unknown".
        if (status == "PASS") {
            ++passed;
        } else if (status == "UNKNOWN") {
            ++unknown;
        } else {
            out += status + " " + BvMcp::text(r, "title") + ": " + BvMcp::text(r, "message");
            const std::string next = BvMcp::text(r, "next_action");
            if (!next.empty()) out += " Next: " + next;
            out += "\n";
        }
    }
    out += std::to_string(passed) + " passed, " + std::to_string(unknown) +
           " unknown (nothing stated to judge them against; not a pass). Arguments {\"detail\":\"full\"} "
           "give every check's inputs and assumptions.\n";
    return out;
}

// Without edits the result is null, which linesNaming() takes as no names to look for.
json editsOf(const json& args) {
    if (args.is_object() && args.contains("edits")) return args["edits"];
    return nullptr;
}

} // namespace

std::string fullOr(const std::string& text, const json& args, const std::function<std::string()>& summary) {
    // The tool has run by now: a `detail` of another type reads as absent.
    if (BvMcp::text(args, "detail") == "full") return text;
    std::string s = summary();
    return s.empty() ? text : s;
}

std::string withinReplyLimit(const std::string& text, unsigned limit) {
    if (text.size() <= limit) return text;
    // An answer with this marker stays whole at any length, since a cut might fall inside it.
    if (text.find("[[bv-image") != std::string::npos) return text;
    // Both cuts move forward to just after a newline. With limit 100, 300 bytes of text and
    // newlines at 60 and 270, half is 50, the head ends at 61, the tail starts at 271 and 210
    // bytes are reported as left out. The limit decides whether to cut, not the exact length of
    // the result.
    const std::size_t half = limit / 2;
    std::size_t headEnd = text.find('\n', half);
    headEnd = headEnd == std::string::npos ? half : headEnd + 1;
    const std::size_t from = text.size() - half;
    std::size_t tailStart = text.find('\n', from);
    tailStart = tailStart == std::string::npos ? from : tailStart + 1;
    // A long line can push the head's end up to the tail's start: at limit 100 with 120 bytes and
    // a single newline at 110, both are 111 and nothing is left to drop.
    if (headEnd >= tailStart) return text;
    return text.substr(0, headEnd) + "\n[... " + std::to_string(tailStart - headEnd) +
           " bytes of per-run detail left out of this reply ...]\n\n" + text.substr(tailStart);
}

std::string linesNaming(const std::string& text, const json& edits, const char* whereAll) {
    std::set<std::string> names;
    if (edits.is_array())
        for (const json& e : edits) {
            if (!e.is_object()) continue;
            // An edit may name its target under any of these keys, and all string values found are
            // collected. They are matched below as substrings, so "VCC" also keeps a line about
            // "VCC_3V3".
            for (const char* key : {"net", "name", "class", "ref", "id"}) {
                auto it = e.find(key);
                if (it != e.end() && it->is_string()) names.insert(it->get<std::string>());
            }
        }
    static const char* const marks[] = {"BLOCKER", "WARNING", "REFUSED", "Refused", "error", "NOTE", "stack-up"};
    std::string kept;
    std::size_t left = 0, index = 0, at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // The first two lines stay whatever they say; later ones need a mark or a name.
        bool keep = index < 2;
        for (const char* m : marks) keep = keep || line.find(m) != std::string::npos;
        for (const std::string& n : names) keep = keep || line.find(n) != std::string::npos;
        ++index;
        if (keep) kept += line + "\n";
        else ++left;
    }
    // With nothing left out, the empty result makes fullOr() return the original text without a
    // closing note.
    if (left == 0) return {};
    return kept + "(" + std::to_string(left) + " unchanged line(s) left out; " + whereAll + ".)\n";
}

std::string forCaptain(const std::string& name, const json& args, const std::string& text) {
    if (name == "run_hs_checks") return fullOr(text, args, [&] { return checkSummary(text); });
    if (name == "set_layout_rules")
        return fullOr(text, args, [&] { return linesNaming(text, editsOf(args), "get_layout_rules shows them all"); });
    if (name == "edit_board_shape")
        return fullOr(text, args,
                      [&] { return linesNaming(text, editsOf(args), "read_mechanical shows the whole board"); });
    // Only tools not named above come under a size limit; a full answer from those three is not
    // cut here.
    return withinReplyLimit(text, name == "optimize_layout" ? 16384u : 49152u);
}

} // namespace BvMcp::detail
