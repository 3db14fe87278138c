// A caller's "congested" records said again on the board as its passes left it: the nets whose
// laid copper lies along the copper the net lays routed alone to join the end into the rest of
// it, else along the way its search takes alone, measured as the grid router measures its own
// lines after its closing check.

#include "route/grid_router_detail.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

namespace AIPcbRouter {

namespace {

constexpr std::string_view kWayExists = "a way exists on an empty board; tracks of ", kTookIt = " took it";
// The second router's words: "tracks of A, B took the way".
constexpr std::string_view kTracksOf = "tracks of ", kTookTheWay = " took the way";

// Which router's words a congested record blaming laid tracks is in.
enum class Form { None, Grid, Second };

Form laidWayForm(const Result::Unjoined& u) {
    if (u.cause != Cause::Congested) return Form::None;
    if (u.detail.rfind(kWayExists, 0) == 0 && u.detail.ends_with(kTookIt)) return Form::Grid;
    if (u.detail.rfind(kTracksOf, 0) == 0 && u.detail.ends_with(kTookTheWay) &&
        u.detail.size() > kTracksOf.size() + kTookTheWay.size())
        return Form::Second;
    return Form::None;
}

// The nets a record's words name between "tracks of " and " took it" (" took the way").
std::vector<std::string> namedNets(const std::string& detail, Form form) {
    const std::size_t lead = form == Form::Grid ? kWayExists.size() : kTracksOf.size();
    const std::size_t tail = form == Form::Grid ? kTookIt.size() : kTookTheWay.size();
    const std::string list = detail.substr(lead, detail.size() - lead - tail);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(", ", start), list.size());
        out.push_back(list.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The words after which the grid router's lines name the nets whose copper came too near their
// ways, and the words the list ends before (or the end of the line).
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kListed = {{
    {"too near other copper, those of ", ";"},
    {"too near those of ", ";"},
    {"laid before it, of ", ";"},
    {"without the tracks laid before it; tracks of ", " took it"},
}};
constexpr std::string_view kWaysFound = detail::kHeldWaysNear, kArea = detail::kHeldArea,
                           kNoNetAndArea = "copper of no net and a keepout or rule area";

// A grid router line that names the nets whose copper came too near its ways, or whose ways met
// an area and no net: the miss it is, its words before and after the names apart, the names
// that are nets of the run in `named`, and the words it ends with once none is left; false for
// any other line.
bool listedLine(const Result::Unjoined& u, const std::map<std::string, int>& netIndex, detail::Route::Miss& miss) {
    miss = {u.end, u.cause, u.detail, {}};
    if (u.cause == Cause::Search)
        if (const std::size_t at = u.detail.find(kWaysFound); at != std::string::npos)
            for (const std::string_view words : {kArea, kNoNetAndArea})
                if (u.detail.compare(at + kWaysFound.size(), words.size(), words) == 0) {
                    miss.areaMet = true;
                    miss.ending = u.detail.substr(at + kWaysFound.size() + words.size());
                    return true;
                }
    for (const auto& [lead, end] : kListed) {
        const std::size_t at = u.detail.find(lead);
        if (at == std::string::npos) continue;
        const std::size_t from = at + lead.size();
        const std::size_t to = std::min(u.detail.find(end, from), u.detail.size());
        miss.lead = u.detail.substr(0, from);
        miss.tail = u.detail.substr(to);
        const std::string list = u.detail.substr(from, to - from);
        for (std::size_t start = 0; start < list.size();) {
            const std::size_t stop = std::min(list.find(", ", start), list.size());
            if (const auto n = netIndex.find(list.substr(start, stop - start)); n != netIndex.end())
                miss.named.push_back(n->second);
            start = stop + 2;
        }
        // What a held line says after the names besides its ending.
        miss.ending = end == ";" ? miss.tail : "";
        for (const std::string_view also : {detail::kHeldAndNoNet, detail::kHeldAndArea})
            if (miss.ending.rfind(also, 0) == 0) {
                miss.areaMet = miss.areaMet || also.ends_with(kArea);
                miss.ending.erase(0, also.size());
            }
        return !list.empty();
    }
    return false;
}

// The nets a congested miss names, in the second router's words: in name order.
std::string secondRouterWords(const detail::Route::Miss& miss, const std::vector<std::string>& netNames) {
    std::set<std::string> names;
    for (int b : miss.blockers) names.insert(netNames[b]);
    std::string out(kTracksOf);
    for (const std::string& name : names) out += (out.size() > kTracksOf.size() ? ", " : "") + name;
    return out + std::string(kTookTheWay);
}

} // namespace

namespace detail {

std::string missLine(const std::string& net, const std::string& end, Cause cause, const std::string& detail) {
    return net + ": " + end + " not joined (" + causeName(cause) + (detail.empty() ? "" : ": " + detail) + ")";
}

int Router::sayInTheWay(std::vector<Result::Unjoined>& unjoined, std::vector<Result::Line>& unrouted) {
    collectNets();
    // Each record a miss of its net, so that the way alone runs to the groups none names.
    for (const Result::Unjoined& u : unjoined) {
        const auto found = netIndex.find(u.net);
        if (found != netIndex.end()) routes[found->second].misses.push_back({u.end, u.cause, u.detail, {}});
    }
    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::set<int> withCopper;
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        if (t.id < 0) {
            traces.push_back(t);
            if (const auto n = netIndex.find(t.net); n != netIndex.end()) withCopper.insert(n->second);
        }
    for (const AIPcbMetrics::Board::Via& v : board.vias)
        if (v.id < 0) {
            vias.push_back(v);
            if (const auto n = netIndex.find(v.net); n != netIndex.end()) withCopper.insert(n->second);
        }
    std::vector<char> written(unrouted.size(), 0);
    int changed = 0;
    // The record and its line written with the new words.
    const auto write = [&](Result::Unjoined& u, Cause cause, const std::string& detail) {
        const std::string before = missLine(u.net, u.end, u.cause, u.detail);
        for (std::size_t j = 0; j < unrouted.size(); ++j) {
            if (written[j] || unrouted[j].net != u.net || unrouted[j].text != before) continue;
            written[j] = 1;
            unrouted[j].text = missLine(u.net, u.end, cause, detail);
            break;
        }
        u.cause = cause;
        u.detail = detail;
        ++changed;
    };
    // Of a run whose first router is the second router, the net routed alone by it too.
    const bool offGrid = options.engine != "grid";
    for (Result::Unjoined& u : unjoined) {
        const auto found = netIndex.find(u.net);
        if (found == netIndex.end()) continue;
        const int n = found->second;
        const Form form = laidWayForm(u);
        Route::Miss listed;
        if (form == Form::None && listedLine(u, netIndex, listed) && (!listed.named.empty() || offGrid)) {
            // A grid router line of the nets or an area in its way, measured as the router
            // measures its own after its closing check.
            const std::optional<Route::Miss> now = missAgain(n, listed, traces, vias, withCopper, offGrid);
            if (now && (now->cause != u.cause || now->detail != u.detail)) write(u, now->cause, now->detail);
            continue;
        }
        if (form == Form::None) continue;
        std::vector<int> counts(netNames.size(), 0);
        const auto count = [&](int other, bool) {
            if (other >= 0) ++counts[other];
        };
        // The copper the net lays routed alone to join the end into the rest of it, as the grid
        // router's own lines are measured; else the way its search takes alone to the rest. The
        // way alone past its budget: no net named.
        AloneRoute piece;
        const bool measured = aloneToEnd(n, u.end, piece);
        const AloneWay& alone = measured ? detail::kNotMeasured : wayAlone(n, u.end);
        const bool pastBudget = !measured && alone.way == kWayPastBudget;
        if (measured) {
            nearCopper(n, piece, traces, vias, [&](int other) { count(other, true); });
        } else if (alone.way == 1 && !alone.cells.empty()) {
            closingCopper(n, alone.cells, traces, vias, 0, count);
        } else if (!pastBudget) {
            // Neither measured: the named nets that still have laid copper.
            for (const std::string& name : namedNets(u.detail, form))
                if (const auto m = netIndex.find(name); m != netIndex.end() && withCopper.count(m->second) != 0)
                    counts[m->second] = 1;
        }
        const bool named = std::any_of(counts.begin(), counts.end(), [](int c) { return c > 0; });
        const Route::Miss now = named ? congestedMiss(u.end, counts) : Route::Miss{};
        const Cause cause = named ? now.cause : Cause::Search;
        const std::string detail = named && form == Form::Second ? secondRouterWords(now, netNames)
                                   : named                       ? now.detail
                                   : pastBudget                  ? wayPastBudgetText(alone)
                                                : "a way exists but the search gave up before finding it";
        if (cause != u.cause || detail != u.detail) write(u, cause, detail);
    }
    return changed;
}

} // namespace detail

int nameInTheWay(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const Options& options, std::vector<Result::Unjoined>& unjoined,
                 std::vector<Result::Line>& unrouted) {
    std::set<std::string> nets;
    for (const Result::Unjoined& u : unjoined) {
        // A line of an area alone is measured again only against the second router's run alone.
        detail::Route::Miss listed;
        const bool listedNow = listedLine(u, {}, listed) && (!listed.lead.empty() || options.engine != "grid");
        if (laidWayForm(u) != Form::None || listedNow) nets.insert(u.net);
    }
    if (nets.empty()) return 0;
    Options o = options;
    o.nets.assign(nets.begin(), nets.end());
    o.firstNets.clear();
    o.wallRuns = nullptr;
    int changed = 0;
    detail::guardedRun(board, definition, [&](const AIBoardDefinition::Definition& edged) {
        detail::Router router(board, edged, rules, o, {});
        if (router.setUp()) changed = router.sayInTheWay(unjoined, unrouted);
        return Result{};
    });
    return changed;
}

} // namespace AIPcbRouter
