// Evidence steps inside chat messages, their plain-text form and the process-wide sinks.
#include "agent/evidence.h"
#include "agent/evidence_detail.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace AIEvidence {

namespace detail {

// Turns evidence steps into marked blocks inside chat text and back, and routes a finished step to
// the sink in force. segment writes a step's JSON between two markers, split finds those blocks
// again, and plainText rewrites them as readable lines. publish hands the segment to the newest
// SinkScope's sink; when there is none, or the call throws, the step is kept until taken collects
// it. The scope list, the running counts, the id counter and the kept steps share one mutex, which
// is released before a sink is called, so a sink may itself publish or end a scope.
bool blank(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

} // namespace detail

namespace {

using Sink = std::function<void(const std::string&)>;

const std::size_t kOpenLen = std::strlen(kOpenMarker);
const std::size_t kCloseLen = std::strlen(kCloseMarker);

// Built on first use, so a scope created during the start-up of another source file still finds it
// ready.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

// Signalled whenever a call of a sink returns.
std::condition_variable& sinkReturned() {
    static std::condition_variable cv;
    return cv;
}

// One installed sink and the calls of it now running.
struct Installed {
    // Set from a counter that is incremented first, so the first scope gets 1 and 0 is given to
    // none.
    std::uint64_t id = 0;
    Sink sink;
    // Guarded by sinkMutex. The scope's destructor waits on it.
    int running = 0;
};

// The scopes alive, oldest first; the last one's sink is in force.
std::vector<std::shared_ptr<Installed>>& installed() {
    // Shared ownership keeps an entry alive for a call still running after its scope has left the
    // list.
    static std::vector<std::shared_ptr<Installed>> list;
    return list;
}

std::uint64_t& lastScopeId() {
    static std::uint64_t id = 0;
    return id;
}

// The sinks the calling thread is running now (a sink that ends its own scope must not wait
// for itself).
std::vector<const Installed*>& runningHere() {
    // Holds one entry per nested call, so a sink that publishes from inside itself appears here
    // twice.
    thread_local std::vector<const Installed*> here;
    return here;
}

// Marks one call of an installed sink as running until it returns or throws.
struct RunningCall {
    std::shared_ptr<Installed> entry;

    // `e->running` already counts this call.
    explicit RunningCall(std::shared_ptr<Installed> e) : entry(std::move(e)) {
        // When push_back throws, the object was never built and its destructor will not run, so
        // the count is given back here. Otherwise the scope's destructor would wait forever.
        try {
            runningHere().push_back(entry.get());
        } catch (...) {
            returned();
            throw;
        }
    }
    ~RunningCall() {
        std::vector<const Installed*>& here = runningHere();
        // Removes one occurrence only; outer calls of the same sink on this thread stay listed.
        here.erase(std::find(here.begin(), here.end(), entry.get()));
        returned();
    }
    void returned() {
        {
            std::lock_guard<std::mutex> lock(sinkMutex());
            --entry->running;
        }
        // Wakes all waiters because scopes ending on different threads share this condition
        // variable, each watching its own entry.
        sinkReturned().notify_all();
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;
};

std::vector<Step>& keptSteps() {
    static std::vector<Step> kept;
    return kept;
}

void addText(std::vector<Part>& parts, std::string text) {
    // Drops the line feeds that segment puts around a block, so two adjacent blocks yield no text
    // part between them.
    if (detail::blank(text)) return;
    Part p;
    p.text = std::move(text);
    parts.push_back(std::move(p));
}

} // namespace

std::string segment(const Step& step) {
    // The replace handler swaps invalid UTF-8 for a replacement character; the default handler
    // would throw.
    const std::string body = toJson(step).dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(body.size() + kOpenLen + kCloseLen + 8);
    out += '\n';
    out += kOpenMarker;
    std::size_t from = 0;
    // A close marker inside the JSON is written in its escaped form. split stops at the first
    // close marker it meets, so an unescaped one would cut the block short.
    for (std::size_t at; (at = body.find(kCloseMarker, from)) != std::string::npos; from = at + kCloseLen) {
        out.append(body, from, at - from);
        out += kEscapedCloseMarker;
    }
    out.append(body, from, std::string::npos);
    out += kCloseMarker;
    out += '\n';
    return out;
}

std::vector<Part> split(const std::string& message) {
    std::vector<Part> parts;
    std::size_t pos = 0;
    while (pos < message.size()) {
        const std::size_t open = message.find(kOpenMarker, pos);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : message.find(kCloseMarker, open + kOpenLen);
        // Without a complete block ahead, the whole rest stays text, an unclosed open marker
        // included.
        if (close == std::string::npos) {
            addText(parts, message.substr(pos));
            break;
        }
        if (open > pos) addText(parts, message.substr(pos, open - pos));
        const char* first = message.data() + open + kOpenLen;
        // The last argument turns exceptions off: bad JSON comes back as a discarded value.
        const Json value = Json::parse(first, message.data() + close, nullptr, false);
        Part step;
        if (!value.is_discarded() && fromJson(value, step.step)) {
            step.isStep = true;
            parts.push_back(std::move(step));
        } else {
            // A block that cannot be read as a step stays in the text with its markers, so none of
            // the message is lost.
            addText(parts, message.substr(open, close + kCloseLen - open));
        }
        pos = close + kCloseLen;
    }
    return parts;
}

std::string plainText(const std::string& message) {
    // Returns the message untouched; going through split would drop a message made only of white
    // space.
    if (message.find(kOpenMarker) == std::string::npos) return message;
    std::string out;
    for (const Part& part : split(message)) {
        if (!part.isStep) {
            out += part.text;
            continue;
        }
        const Step& s = part.step;
        out += "\n[step] " + s.title;
        if (!s.verdict.empty()) out += " \xE2\x80\x94 " + s.verdict;
        if (!s.why.empty()) out += ": " + s.why;
        out += '\n';
        for (const Item& item : s.items) {
            // Name "Ripple", before "40", after "25", unit "mV", limit "50" and status "ok" give "
            // - Ripple: 40 -> 25 mV (limit 50) ok". An item of a kind not tested in this chain
            // writes no line.
            if (item.kind == "metric") {
                out += "  - " + item.name + ": ";
                if (!item.before.empty()) out += item.before + " -> ";
                out += item.after;
                if (!item.unit.empty()) out += " " + item.unit;
                if (!item.metricLimit.empty()) out += " (limit " + item.metricLimit + ")";
                if (!item.status.empty()) out += " " + item.status;
                out += '\n';
            } else if (item.kind == "formula") {
                out += "  - " + item.tex;
                if (!item.result.empty()) out += " " + item.result;
                out += '\n';
            } else if (item.kind == "table") {
                out += "  - table";
                if (!item.title.empty()) out += " " + item.title;
                out += ": " + std::to_string(item.rows.size()) + " row(s)\n";
            } else if (item.kind == "chart") {
                out += "  - chart";
                if (!item.title.empty()) out += " " + item.title;
                out += '\n';
            } else if (item.kind == "image") {
                out += "  - picture: " + item.caption + "\n";
            }
        }
    }
    return out;
}

SinkScope::SinkScope(std::function<void(const std::string&)> sink) {
    auto entry = std::make_shared<Installed>();
    entry->sink = std::move(sink);
    std::lock_guard<std::mutex> lock(sinkMutex());
    id = entry->id = ++lastScopeId();
    installed().push_back(std::move(entry));
}

SinkScope::~SinkScope() {
    std::shared_ptr<Installed> mine;
    std::unique_lock<std::mutex> lock(sinkMutex());
    std::vector<std::shared_ptr<Installed>>& list = installed();
    const auto at = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e->id == id; });
    if (at == list.end()) return;
    // Keeps the entry alive through the wait. Declared before the lock, it is released after the
    // mutex is free.
    mine = std::move(*at);
    list.erase(at);
    const std::vector<const Installed*>& here = runningHere();
    const auto own = std::count(here.begin(), here.end(), mine.get());
    // The entry has left the list, so no new call can start. This thread's own calls cannot finish
    // while it waits: with 3 running and 1 of them its own, it waits until 1 is left.
    sinkReturned().wait(lock, [&] { return mine->running <= own; });
}

bool publish(const Step& step) {
    try {
        std::shared_ptr<Installed> entry;
        {
            std::lock_guard<std::mutex> lock(sinkMutex());
            if (!installed().empty() && installed().back()->sink) {
                entry = installed().back();
                // Counted under the same lock as the lookup, so a scope ending before the call
                // starts still waits for it.
                ++entry->running;
            }
        }
        if (entry) {
            try {
                const RunningCall call(entry);
                entry->sink(segment(step));
                return true;
            } catch (...) {
                // The card was not shown: the step goes to the run's report instead.
            }
        }
        std::lock_guard<std::mutex> lock(sinkMutex());
        keptSteps().push_back(step);
        return false;
    } catch (...) {
        return false;
    }
}

std::vector<Step> taken() {
    std::lock_guard<std::mutex> lock(sinkMutex());
    // Steps leave in the order they were kept, and a second call returns none until another is
    // kept.
    std::vector<Step> out = std::move(keptSteps());
    keptSteps().clear();
    return out;
}

} // namespace AIEvidence
