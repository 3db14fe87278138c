// The arguments of "report_step" made into a checked step, and the pictures it cites kept
// as files.
#include "agent/evidence.h"
#include "agent/evidence_detail.h"

#include "board/text.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace AIEvidence {

namespace fs = std::filesystem;

namespace detail {

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    // The XOR comes before the multiplication, which is what makes this the 1a variant. The cast
    // matters where char is signed: a byte of 0x80 or more would otherwise be sign-extended and
    // disturb the upper bits. Overflow wraps, as the hash intends.
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return h;
}

std::string decodeBase64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        // Each character adds six bits, and a byte leaves once eight are waiting. For "TWFu", T is
        // 19 and W is 22, so bits is 19 * 64 + 22 = 1238 with count 12; count drops to 4 and 1238
        // >> 4 = 77, the letter M. Bits already written move up and are masked off or shifted out.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return out;
}

std::string imageFileName(std::string_view bytes, std::string_view mime) {
    // A 64-bit value needs at most 16 hexadecimal digits. to_chars adds no terminator and no
    // leading zeros, so the string is built from the returned end and its length can vary.
    char hex[17];
    const auto res = std::to_chars(hex, hex + sizeof hex, fnv1a64(bytes), 16);
    return std::string(hex, res.ptr) + (mime == "image/jpeg" ? ".jpg" : ".png");
}

namespace {

// Compares size only, not content; the name already carries the hash. A file of another size, or
// any file system error, counts as not kept, and keepBytes then writes the picture again.
bool keptAlready(const fs::path& path, std::size_t size) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t n = fs::file_size(path, ec);
    return !ec && n == size;
}

// A name no other writer uses: the target's name, this thread and a process-wide count.
fs::path temporaryBeside(const fs::path& path) {
    // Shared by all threads, so within the process the count alone makes each name different.
    static std::atomic<unsigned long long> counter{0};
    // The longest tag with 64-bit values is 1 + 16 + 1 + 16 + 4 = 38 characters plus the
    // terminator, which fits in 40.
    char tag[40];
    const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::snprintf(tag, sizeof tag, ".%zx-%llx.tmp", thread, counter.fetch_add(1));
    fs::path tmp = path;
    // += appends to the file name without a separator, so the temporary file sits in the target's
    // folder and the rename stays within one directory.
    tmp += tag;
    return tmp;
}

} // namespace

// The final name appears only through the rename, so a reader of that path does not meet a
// half-written picture. The folder must already exist; imageDir tries to create it.
std::string keepBytes(const std::string& dir, const std::string& bytes, std::string_view mime) {
    if (bytes.empty()) return {};
    try {
        const fs::path path = fs::path(dir) / imageFileName(bytes, mime);
        if (keptAlready(path, bytes.size())) return path.string();
        const fs::path tmp = temporaryBeside(path);
        // "x": never write into a file another writer made.
        std::FILE* f = std::fopen(tmp.string().c_str(), "wbx");
        if (!f) return {};
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // Buffered data may reach the disk only at close, so a failed close counts as a failed
        // write. fclose runs even after a short write, so the handle is not leaked.
        const bool closed = std::fclose(f) == 0;
        std::error_code ec;
        if (written && closed) fs::rename(tmp, path, ec);
        if (!written || !closed || ec) {
            // Reuses ec, so the rename's outcome has to be tested before this call. The result of
            // the removal itself is ignored.
            fs::remove(tmp, ec);
            // Another writer may have kept the same picture meanwhile.
            return keptAlready(path, bytes.size()) ? path.string() : std::string();
        }
        return path.string();
    } catch (...) {
        return {};
    }
}

// A boolean true becomes "true" and the array [1, 2] becomes "[1,2]". The replace handler matters
// because dump would otherwise throw on invalid UTF-8.
std::string textOf(const Json& value) {
    if (value.is_null()) return {};
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_number()) return AIText::general(value.get<double>());
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace detail

namespace {

using detail::textOf;

// A missing key, a null and an empty string all come back as empty text, so the rules below treat
// them alike. A value that is not an object also gives empty text, which lets chartItem ask for a
// name before it has checked the series.
std::string str(const Json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return it == obj.end() ? std::string() : textOf(*it);
}

// The pointer refers into obj and is valid only while obj lives unchanged.
const Json* member(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Empty or one of the four words, case kept.
bool verdictWord(const std::string& text) {
    return text.empty() || text == "pass" || text == "fail" || text == "warn" || text == "info";
}

// N of "last" (1) or "last:N"; nullopt when the reference has no readable number.
std::optional<std::uint64_t> pictureNumber(const std::string& ref) {
    if (ref == "last") return 1;
    if (ref.rfind("last:", 0) != 0) return std::nullopt;
    std::size_t i = 5;
    while (i < ref.size() && (ref[i] == ' ' || (ref[i] >= '\t' && ref[i] <= '\r'))) ++i;
    // from_chars accepts neither leading spaces nor a plus sign, so both are skipped by hand:
    // "last: +3" gives 3.
    if (i < ref.size() && ref[i] == '+') ++i;
    std::uint64_t n = 0;
    const char* first = ref.data() + i;
    // Reading stops at the first non-digit, so "last:3abc" gives 3. "last:", "last:-1" and a
    // number too large for 64 bits all give nullopt.
    const auto res = std::from_chars(first, ref.data() + ref.size(), n, 10);
    if (res.ec != std::errc() || res.ptr == first) return std::nullopt;
    return n;
}

// Each rule answers its message, empty when the item passes.
std::string imageItem(const Json& e, Item& item, const std::vector<AIToolImages::Image>& pictures) {
    std::string ref = str(e, "image");
    if (ref.empty()) ref = "last";
    const std::optional<std::uint64_t> n = pictureNumber(ref);
    // N counts from 1, so zero has to be refused before the subtraction below, where it would wrap
    // round to a huge index.
    if (!n || *n == 0 || *n > pictures.size()) {
        if (pictures.empty())
            return "no picture to show: a tool that returns one (view_placement, propose_floorplans) has to have "
                   "been called this session";
        return "image is \"last\" or \"last:N\", N up to " + std::to_string(pictures.size());
    }
    const AIToolImages::Image& picture = pictures[*n - 1];
    // The file is written at this point, while the step is still being checked. If a later item
    // fails, the step is refused but this picture stays in the folder.
    item.image = keepImage(picture);
    item.caption = str(e, "caption");
    if (item.caption.empty()) item.caption = picture.caption;
    if (item.image.empty()) return "the picture could not be kept";
    return {};
}

// Cells and column names may be any JSON value, since textOf turns each into text.
std::string tableItem(const Json& e, Item& item) {
    const Json* columns = member(e, "columns");
    if (!columns || !columns->is_array() || columns->empty() || columns->size() > 12)
        return "a table has columns: 1 to 12 names";
    for (const Json& c : *columns) item.columns.push_back(textOf(c));
    const Json* rows = member(e, "rows");
    if (!rows || !rows->is_array() || rows->size() > 60) return "a table has rows: an array of at most 60 rows";
    for (const Json& row : *rows) {
        if (!row.is_array() || row.size() > item.columns.size())
            return "each row is an array no longer than the columns";
        std::vector<std::string>& cells = item.rows.emplace_back();
        cells.reserve(item.columns.size());
        for (const Json& c : row) cells.push_back(textOf(c));
        // Pads short rows so that every row has one cell per column: with 3 columns, a row of 2
        // gets an empty third cell. Longer rows were refused above.
        cells.resize(item.columns.size());
    }
    return {};
}

// The type test must come first, because get<double> throws on a value such as a string.
bool finiteNumber(const Json& v) { return v.is_number() && std::isfinite(v.get<double>()); }

// Converts each [x, y] pair into one entry in each of labels, x and y, so the three vectors of a
// series have equal length.
std::string chartItem(const Json& e, Item& item) {
    item.type = str(e, "type");
    if (item.type.empty()) item.type = "bar";
    if (item.type != "bar" && item.type != "line") return "a chart's type is bar or line";
    const bool line = item.type == "line";
    item.xLabel = str(e, "x_label");
    item.yLabel = str(e, "y_label");
    item.unit = str(e, "unit");
    // A non-finite limit would travel as null and draw nothing: no limit line, as for a
    // limit of another type.
    if (const Json* limit = member(e, "limit"); limit && finiteNumber(*limit)) {
        item.hasLimit = true;
        item.limit = limit->get<double>();
        item.limitLabel = str(e, "limit_label");
    }
    const Json* series = member(e, "series");
    if (!series || !series->is_array() || series->empty() || series->size() > 6)
        return "a chart has series: 1 to 6, each {name, points: [[x, y], ...]}";
    for (const Json& s : *series) {
        Series out;
        out.name = str(s, "name");
        // member expects an object, so any other element becomes a null pointer and gets the same
        // message as missing points.
        const Json* points = s.is_object() ? member(s, "points") : nullptr;
        if (!points || !points->is_array() || points->empty() || points->size() > 200)
            return "each series has points: 1 to 200 [x, y]";
        for (const Json& p : *points) {
            if (!p.is_array() || p.size() != 2 || !finiteNumber(p[1])) return "a point is [x, y], y a number";
            const Json& x = p[0];
            if (x.is_number()) {
                // A non-finite x would be written as null and could not be read back.
                if (!std::isfinite(x.get<double>())) return "a point's x is a finite number";
                out.x.push_back(x.get<double>());
            } else {
                if (line) return "a line chart's x is a number";
                // A text x takes its position in the series, counted from zero: if the third point
                // is ["C", 5], x is 2. This relies on the label being added only afterwards,
                // below.
                out.x.push_back(static_cast<double>(out.labels.size()));
            }
            out.labels.push_back(textOf(x));
            out.y.push_back(p[1].get<double>());
        }
        item.series.push_back(std::move(out));
    }
    return {};
}

std::string formulaItem(const Json& e, Item& item) {
    item.tex = str(e, "tex");
    item.result = str(e, "result");
    item.note = str(e, "note");
    // Only tex is required; result and note may stay empty.
    if (item.tex.empty() || item.tex.size() > 400) return "a formula has tex: 1 to 400 characters";
    return {};
}

std::string metricItem(const Json& e, Item& item) {
    item.name = str(e, "name");
    item.before = str(e, "before");
    item.after = str(e, "after");
    item.unit = str(e, "unit");
    item.metricLimit = str(e, "limit");
    item.status = str(e, "status");
    // One of the two values is enough, so a metric with only "before" passes.
    if (item.name.empty() || (item.before.empty() && item.after.empty()))
        return "a metric has a name and a value (after, and before if it changed)";
    if (!verdictWord(item.status)) return "a metric's status is pass, fail, warn or info";
    return {};
}

// Checks the plain fields first, so a bad title or verdict is refused before any picture is
// written to disk. The first problem ends the parse, and error is set only then.
bool parseSteps(const Json& args, Step& step, std::string& error) {
    if (!args.is_object()) {
        error = "report_step takes an object";
        return false;
    }
    step.title = str(args, "title");
    step.why = str(args, "why");
    step.verdict = str(args, "verdict");
    if (step.title.empty() || step.title.size() > 160) {
        error = "title is one line, 1 to 160 characters";
        return false;
    }
    if (step.why.size() > 3000) {
        error = "why is a few sentences (3000 characters at most): the evidence carries the detail";
        return false;
    }
    if (!verdictWord(step.verdict)) {
        error = "verdict is pass, fail, warn or info";
        return false;
    }
    const Json* evidence = member(args, "evidence");
    // Evidence is optional: a missing key or null gives a valid step without items.
    if (!evidence || evidence->is_null()) return true;
    if (!evidence->is_array() || evidence->size() > 12) {
        error = "evidence is an array of at most 12 items";
        return false;
    }
    // Fetched once for the whole step, so "last:N" is looked up in the same list for each item.
    const std::vector<AIToolImages::Image> pictures = AIToolImages::recent();
    std::size_t index = 0;
    for (const Json& e : *evidence) {
        // The index counts from zero, so a problem in the second item is reported as "evidence[1]:
        // ".
        const std::string prefix = "evidence[" + std::to_string(index++) + "]: ";
        if (!e.is_object()) {
            error = prefix + "an object";
            return false;
        }
        Item item;
        item.kind = str(e, "kind");
        item.title = str(e, "title");
        std::string problem;
        if (item.kind == "image") problem = imageItem(e, item, pictures);
        else if (item.kind == "table") problem = tableItem(e, item);
        else if (item.kind == "chart") problem = chartItem(e, item);
        else if (item.kind == "formula") problem = formulaItem(e, item);
        else if (item.kind == "metric") problem = metricItem(e, item);
        else problem = "kind is image, table, chart, formula or metric";
        // An empty message means the rule passed, and only then does the item join the step.
        if (!problem.empty()) {
            error = prefix + problem;
            return false;
        }
        step.items.push_back(std::move(item));
    }
    return true;
}

} // namespace

// Clears whatever the caller left in step, though after a failure it may hold the fields and items
// read so far. error is not cleared on success, so the result is what tells the two apart.
bool parse(const Json& args, Step& step, std::string& error) {
    step = Step{};
    return parseSteps(args, step, error);
}

std::string imageDir() {
    const auto var = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        // getenv returns null for an unset variable, which a std::string cannot be built from.
        // Unset and empty therefore look the same, and both move on to the next choice.
        return v ? std::string(v) : std::string();
    };
    std::string home = var("HOME");
    if (home.empty()) home = var("USERPROFILE");
    if (home.empty()) home = ".";
    try {
        const fs::path dir = fs::path(home) / ".brevant" / "ai_evidence";
        std::error_code ec;
        // A failure goes only to ec, and the path is returned regardless. If the folder could not
        // be created, opening the temporary file fails in keepBytes and the picture counts as not
        // kept.
        fs::create_directories(dir, ec);
        return dir.string();
    } catch (...) {
        return home + "/.brevant/ai_evidence";
    }
}

// The MIME type only picks the file extension; the decoded bytes are stored as they are, without
// checking that they form a picture.
std::string keepImage(const AIToolImages::Image& image) {
    const std::string bytes = detail::decodeBase64(image.data);
    if (bytes.empty()) return {};
    return detail::keepBytes(imageDir(), bytes, image.mime);
}

} // namespace AIEvidence
