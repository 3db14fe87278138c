// The driver of the second router: the nets and their order, joining each net's
// components, rip-up sweeps, the blocked retry, the pour passes, progress frames, the final
// accounting, the narrowing finding and the summary.

#include "route/second_router.h"
#include "route/second_router_detail.h"
#include "route/grid_router_detail.h"
#include "route/pour_model_detail.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace AIRoute::detail {

using AIBoardDefinition::Severity;
using AIPcbRouter::Cause;
using AIPcbRouter::causeName;

namespace {

// The automatic budget: seconds at least, more per connection, at most.
constexpr double kBudgetS = 60;
constexpr double kBudgetPerConnectionS = 0.5;
constexpr double kMostBudgetS = 900;
// Rip-up sweeps at most, and the rip-ups a net may suffer before it is left alone.
constexpr int kSweeps = 6;
constexpr int kMostRipUps = 2;
// Nets a finding names before it counts the rest.
constexpr size_t kNamesShown = 8;

bool holds(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// The cause of a connection left open.
Cause causeOf(const Router::Attempt& a, bool mayCross) {
    // Finding no way means different things depending on mayCross. If other nets' tracks were off
    // limits the cause is Blocked, which blockedRetry looks for; if even crossing them did not
    // help, it is Walled. A way that exists but runs through named nets is Congested.
    switch (a.status) {
    // Measured on the grid's cells: not a pad enclosed, which only an exact measure could say.
    case Router::Status::NoStart: return mayCross ? Cause::Walled : Cause::Blocked;
    case Router::Status::Limit: return Cause::Search;
    case Router::Status::FailedCheck: return Cause::Clearance;
    case Router::Status::OutOfTime: return Cause::Time;
    case Router::Status::NoOrigin: return Cause::Outside;
    default: return a.conflicts.empty() ? (mayCross ? Cause::Walled : Cause::Blocked) : Cause::Congested;
    }
}

} // namespace

// The order matters, as nets laid early find more free room: the nets the options put first, in
// their given order, then plain nets from small to large, then nets that have a pour on some
// layer.
std::vector<std::string> Router::netsToRoute() const {
    std::map<std::string, int> pads;
    std::map<std::string, AIGeom::Bounds> boxes;
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads) {
            if (pad.net.empty()) continue;
            ++pads[pad.net];
            const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
            boxes[pad.net].grow(c.first, c.second);
        }
    std::set<std::string> pourNets;
    for (const auto& layer : rules.layers)
        if (!layer.pour.empty()) pourNets.insert(layer.pour);

    std::vector<std::string> first, plain, poured;
    for (const auto& [net, count] : pads) {
        // A net with a single pad has nothing to join.
        if (count < 2) continue;
        if (!options.nets.empty() && !holds(options.nets, net)) continue;
        if (!options.routePlaneNets) {
            // A net with a plane layer is left out when the plane will carry it: either the layer
            // serves no second net, or a zone for this net is drawn on it with at least three
            // corners. A net sharing a split layer without such a zone is still routed.
            const int L = rules.planeLayerFor(net);
            if (L >= 0) {
                bool alone = false;
                for (const auto& layer : rules.layers)
                    if (layer.id == L && layer.nets.size() < 2) alone = true;
                if (alone) continue;
                bool drawn = false;
                for (const auto& z : board.zones)
                    if (z.net == net && z.layer == L && z.outline.size() >= 3) drawn = true;
                if (drawn) continue;
            }
        }
        if (holds(options.firstNets, net)) first.push_back(net);
        else if (pourNets.count(net)) poured.push_back(net);
        else plain.push_back(net);
    }
    // The key is width plus height of the box around the pad centres, so pads spread over 30 by 10
    // mm give 40. Equal keys fall back to the name, which keeps the order the same from run to
    // run.
    auto byHalfPerimeter = [&](std::vector<std::string>& list) {
        std::vector<std::pair<double, std::string>> keyed;
        for (const std::string& net : list) {
            const AIGeom::Bounds& b = boxes[net];
            keyed.emplace_back((b.maxX - b.minX) + (b.maxY - b.minY), net);
        }
        std::sort(keyed.begin(), keyed.end());
        list.clear();
        for (auto& k : keyed) list.push_back(std::move(k.second));
    };
    byHalfPerimeter(plain);
    byHalfPerimeter(poured);
    std::vector<std::string> order;
    // Walking the options' list keeps its order, while the two tests drop nets filtered out above
    // and names given twice.
    for (const std::string& net : options.firstNets)
        if (holds(first, net) && !holds(order, net)) order.push_back(net);
    order.insert(order.end(), plain.begin(), plain.end());
    order.insert(order.end(), poured.begin(), poured.end());
    return order;
}

// The first component is the base and the others are tried one at a time. After each success the
// components are built anew, because one join can merge several. The net's failures are cleared at
// the start, so afterwards they describe this call alone.
void Router::joinNet(const std::string& net, bool mayCross, std::set<std::string>* conflicts) {
    std::vector<Failure>& failed = failures[net];
    failed.clear();
    // Failed components are remembered by id and not by position, since positions shift when the
    // list is rebuilt.
    std::set<int> tried;
    // The class's width, raised to the fab's minimum if it is below that.
    const double width = std::max(rules.classFor(net).trackMm, rules.fab.trackMm);
    for (int round = 0; round < 4096; ++round) {
        std::vector<Component> comps = components(net);
        if (comps.size() < 2) break;
        int j = -1;
        for (size_t k = 1; k < comps.size(); ++k)
            if (!tried.count(comps[k].id)) {
                j = static_cast<int>(k);
                break;
            }
        if (j < 0) break;
        Attempt a = connect(net, comps, j, width, mayCross);
        // Narrowing is tried when the full width finds no start or no way at all. It is not tried
        // when conflicts are named, as then a way of full width exists once those nets move. The
        // second attempt replaces the first, so a failure recorded below describes the narrow one.
        if ((a.status == Status::NoStart || (a.status == Status::NoWay && a.conflicts.empty())) &&
            options.narrowerProfiles && rules.fab.trackMm < width - 1e-9) {
            a = connect(net, comps, j, rules.fab.trackMm, mayCross);
            if (a.status == Status::Found) narrowed.push_back(net);
        }
        // The component is not marked as tried here: it is now part of a larger piece, and the
        // next round looks at the new list.
        if (a.status == Status::Found) continue;
        if (conflicts) conflicts->insert(a.conflicts.begin(), a.conflicts.end());
        tried.insert(comps[j].id);
        Failure f;
        f.net = net;
        f.end = !a.end.empty() ? a.end : comps[j].label.empty() ? "copper" : comps[j].label;
        f.cause = causeOf(a, mayCross);
        // Named conflicts take the place of the attempt's own message. They come from a sorted
        // set, so the text does not depend on the order in which they were met.
        if (a.conflicts.empty()) {
            f.detail = a.message;
        } else {
            f.detail = "tracks of ";
            bool firstName = true;
            for (const std::string& n : a.conflicts) {
                if (!firstName) f.detail += ", ";
                f.detail += n;
                firstName = false;
            }
            f.detail += " took the way";
        }
        failed.push_back(std::move(f));
    }
}

// Laying fills the first 80 percent of the bar: 5 of 10 nets give 0.4. Pour nets can be laid
// twice, which would take the count past the list's size, hence the cap; an empty list divides by
// 1.
double Router::fraction() const {
    return std::min(static_cast<double>(layDone) / std::max<size_t>(wholeList.size(), 1), 1.0) * 0.8;
}

// Callers check first that a callback is set. Its false answer is a request to stop.
bool Router::send(AIPcbRouter::Frame frame) { return progress(frame); }

bool Router::layNet(const std::string& net) {
    // New tracks and vias are appended, so the sizes taken before the join mark where this net's
    // own begin, and the frame carries just those.
    const size_t t0 = traces.size(), v0 = vias.size();
    joinNet(net, false, nullptr);
    ++layDone;
    if (!progress) return true;
    AIPcbRouter::Frame frame;
    frame.stage = "route";
    frame.fraction = fraction();
    frame.net = net;
    frame.traces.assign(traces.begin() + static_cast<std::ptrdiff_t>(t0), traces.end());
    frame.vias.assign(vias.begin() + static_cast<std::ptrdiff_t>(v0), vias.end());
    return send(std::move(frame));
}

// Called between steps to learn whether the user wants to stop. Frames go out at most every 200
// ms, so it may be called often. Once stopped is set it stays set, and later calls return true
// without asking again.
bool Router::pollStop() {
    if (result.stopped) return true;
    if (!progress) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPoll < std::chrono::milliseconds(200)) return false;
    lastPoll = now;
    AIPcbRouter::Frame frame;
    frame.stage = "route";
    frame.fraction = fraction();
    if (!send(std::move(frame))) result.stopped = true;
    return result.stopped;
}

void Router::takeUp(const std::string& net) {
    for (Laid& record : laid) {
        if (!record.alive || record.net != net) continue;
        // The tracks and vias stay in their lists and are just marked dead. Erasing them would
        // shift the indices held by other records.
        record.alive = false;
        for (int i : record.items) copper.remove(i);
        for (size_t t : record.trackIndices) traceAlive[t] = false;
        for (size_t v : record.viaIndices) viaAlive[v] = false;
    }
    // Its narrow copper is gone; a join laid narrow again names it again.
    std::erase(narrowed, net);
    // Raised once per call, however many records the net had; ripUpFor reads it to leave often
    // moved nets alone.
    ++ripups[net];
}

// Records for the open connections of `net` no failure names: the net the time ran out on
// before its turn, or one left split by a later rip-up. One per component beyond the first.
void Router::unrecordedOpen(const std::string& net, bool late) {
    const std::vector<Component> comps = components(net);
    const std::vector<Failure>& failed = failures[net];
    std::set<std::string> named;
    for (const Failure& f : failed) named.insert(f.end);
    // Connections still open, less those already explained. Five components with two failures
    // leave two records to write.
    int open = static_cast<int>(comps.size()) - 1 - static_cast<int>(failed.size());
    for (std::size_t j = 1; j < comps.size() && open > 0; ++j) {
        const std::string end = comps[j].label.empty() ? "copper" : comps[j].label;
        // An end that a failure already names is skipped. The word "copper" can stand for several
        // ends, so it cannot be matched this way; the open count keeps the total right.
        if (end != "copper" && named.count(end) != 0) continue;
        // A pour that could not be modelled explains the open end even when time is not up now, so
        // it goes before the other reasons.
        const bool unmodelledPour = unmodelled.count(net) != 0;
        const Cause cause = late || unmodelledPour ? Cause::Time : Cause::Search;
        const std::string detail = unmodelledPour ? "the time limit ran out before its pour was modelled"
                                   : late         ? spentText("before it was joined")
                                                  : "";
        result.unjoined.push_back({net, end, cause, detail});
        result.unrouted.push_back(
            {net, net + ": " + end + " not joined (" + causeName(cause) + (detail.empty() ? "" : ": " + detail) + ")"});
        --open;
    }
}

std::vector<OpenEnd> Router::countOpen() {
    // Within the options' seconds and deadline on the clock, read between its steps and net by net.
    const double limitS = options.expansionLimit > 0 ? 0 : options.timeLimitS;
    const auto within = [&] {
        // Running out of time throws instead of returning what was counted so far, because a
        // partial list would look like a better board. openEnds turns the exception into a failed
        // count.
        if (limitS > 0 && elapsed() > limitS)
            throw std::runtime_error("the count ran past its " + AIText::fixed(limitS, 2) + " s");
        if (setUpDeadline().passed()) throw std::runtime_error("the count ran past the time limit");
    };
    counting = true;
    setUp();
    modelPlanes();
    // listNets sends nets named first to the track list. Clearing the names lets each net that can
    // use a pour be counted with it.
    options.firstNets.clear();
    listNets();
    for (const std::string& net : pourList) {
        // The pours are modelled one net at a time so that the clock is read between them.
        within();
        modelPours({net});
    }
    within();
    modelPlanePours();
    std::vector<OpenEnd> ends;
    for (const std::string& net : wholeList) {
        within();
        std::vector<Component> comps = components(net);
        // Counted against the largest piece holding a pad on the board, else the largest holding
        // one: a pad off it (a part parked beside the board) is an open end, not what the board's
        // pads lack, and copper joined to no pad is one, as a router joins it.
        const auto padded = [&](bool on) {
            return std::find_if(comps.begin(), comps.end(),
                                [&](const Component& c) { return !c.label.empty() && (!on || onBoard(c)); });
        };
        auto kept = padded(true);
        if (kept == comps.end()) kept = padded(false);
        // Moves the chosen piece to the front and keeps the order of the rest: with C chosen, A,
        // B, C becomes C, A, B. The loop below then names every piece except the first.
        if (kept != comps.end()) std::rotate(comps.begin(), kept, kept + 1);
        for (std::size_t j = 1; j < comps.size(); ++j) ends.push_back({net, endName(comps[j])});
    }
    return ends;
}

std::string Router::endName(const Component& c) const {
    if (!c.label.empty()) return c.label;
    // Its first via, else its first copper, where it stands (a track where it starts).
    int first = -1;
    for (const int id : c.items)
        if (copper.items[id].kind == AIGeom::Item::Via && (first < 0 || id < first)) first = id;
    // A component's id is itself an index into the copper items, so it serves as the fallback when
    // the piece has no via.
    const AIGeom::Item& item = copper.items[first >= 0 ? first : c.id];
    const AIGeom::Vec at = item.shape.kind == AIGeom::Shape::Capsule ? item.shape.a : anchorOf(item.shape);
    const char* kind = item.kind == AIGeom::Item::Via     ? "via"
                       : item.kind == AIGeom::Item::Drawn ? "drawing"
                                                          : "track";
    return std::string(kind) + " (" + AIText::fixed(at.x, 1) + ", " + AIText::fixed(at.y, 1) + ")";
}

void Router::listNets() {
    // Plane nets come first, and just those that some pad carries; the others have nothing to
    // bring to the plane.
    for (const std::string& net : planeNets) {
        if (!options.nets.empty() && !holds(options.nets, net)) continue;
        bool carried = false;
        for (const auto& part : board.parts)
            for (const auto& pad : part.pads) carried = carried || pad.net == net;
        if (carried) planePads.push_back(net);
    }

    routeList = planePads;
    for (const std::string& net : netsToRoute()) {
        // A plane net can turn up again in netsToRoute, and this test keeps it from being listed
        // twice.
        if (holds(routeList, net) || holds(pourList, net)) continue;
        const bool first = holds(options.firstNets, net);
        // A net that can use a pour waits for the pour passes, unless the options name it first;
        // then it is laid with tracks like the rest.
        if (!first && options.usePours && !pourLayers(net).empty()) pourList.push_back(net);
        else routeList.push_back(net);
    }
    // Both lists together are what gets counted, shown as progress and accounted for at the end.
    wholeList = routeList;
    wholeList.insert(wholeList.end(), pourList.begin(), pourList.end());
}

// Must run after listNets and before anything is laid, since these piece counts are the baseline
// for the result and for what the pours join.
void Router::countConnections() {
    int connections = 0;
    for (const std::string& net : wholeList) {
        const int n = static_cast<int>(components(net).size());
        startCount[net] = n;
        // A net in n pieces needs n - 1 joins; the max keeps a net without pieces from counting as
        // -1.
        connections += std::max(n, 1) - 1;
    }
    // A limit from the options is taken as given. Otherwise 200 connections get 60 + 0.5 * 200 =
    // 160 s, and from 1680 connections on the budget stays at 900 s.
    budgetFor(options.timeLimitS > 0
                  ? options.timeLimitS
                  : std::clamp(kBudgetS + kBudgetPerConnectionS * connections, kBudgetS, kMostBudgetS));
    result.nets = static_cast<int>(wholeList.size());
    result.connections = connections;
    result.gridMm = 0.05;
}

void Router::layEach(const std::vector<std::string>& nets, bool retry) {
    for (const std::string& net : nets) {
        if (timeUp()) break;
        if (!layNet(net)) {
            result.stopped = true;
            break;
        }
        // The retry takes up nothing and drops the gathered names. Its use is that a way may be
        // found after all, and that the failures then name the nets in the way instead of just
        // saying blocked.
        if (retry && !failures[net].empty() && !timeUp() && !pollStop()) {
            std::set<std::string> scratch;
            joinNet(net, true, &scratch);
        }
    }
}

// Clears a way for one net: a join with crossing allowed names the nets in the way, those are
// taken up, this net is laid, and then they are laid again. False means that no net could be taken
// up.
bool Router::ripUpFor(const std::string& net) {
    std::set<std::string> blockers;
    joinNet(net, true, &blockers);
    std::vector<std::string> victims;
    for (const std::string& v : blockers) {
        if (v == net) continue;
        auto it = ripups.find(v);
        // The count is compared before it is raised, so a net already taken up twice can go once
        // more and is then left where it lies.
        if (it == ripups.end() || it->second <= kMostRipUps) victims.push_back(v);
    }
    if (victims.empty()) return false;
    for (const std::string& v : victims) takeUp(v);
    // This net goes before the ones taken up; in the other order they could settle back into the
    // way just cleared.
    joinNet(net, false, nullptr);
    for (const std::string& v : victims) joinNet(v, false, nullptr);
    takenUp.insert(takenUp.end(), victims.begin(), victims.end());
    return true;
}

void Router::ripUpSweeps() {
    for (int sweep = 0; sweep < kSweeps; ++sweep) {
        if (result.stopped || timeUp()) break;
        // The list is fixed at the start of the sweep. A net that loses its way during the sweep
        // gets its turn in the next one.
        std::vector<std::string> retry;
        for (const std::string& net : routeList)
            if (!failures[net].empty()) retry.push_back(net);
        bool improved = false;
        for (const std::string& net : retry) {
            if (timeUp() || result.stopped) break;
            if (pollStop()) break;
            // Gain is measured by the net's own pieces before and after. A sweep in which no net
            // got fewer pieces ends the rip-ups, as another would likely trade the same tracks
            // again.
            const size_t before = components(net).size();
            if (ripUpFor(net)) improved = improved || components(net).size() < before;
        }
        if (!improved) break;
    }
}

void Router::blockedRetry() {
    for (const std::string& net : routeList) {
        if (timeUp() || pollStop()) break;
        bool blocked = false;
        // Blocked means that the last join was made without crossing. Joining again with crossing
        // allowed sharpens that into the nets in the way, or into walled in; no other net is
        // moved.
        for (const Failure& f : failures[net]) blocked = blocked || f.cause == Cause::Blocked;
        if (!blocked) continue;
        std::set<std::string> scratch;
        joinNet(net, true, &scratch);
    }
}

// Modelling and laying alternate because each changes the other: pours join pads and so save
// tracks, while new tracks cut into the pours. The model is therefore rebuilt before the second
// laying and once more at the end.
void Router::pourPasses() {
    if (pourList.empty()) return;
    // A model the deadline cuts short ends the passes: the last models say what was not modelled.
    const auto modelled = [this] {
        try {
            modelPours(pourList);
            return true;
        } catch (const std::runtime_error&) {
            return false;
        }
    };
    if (!result.stopped && !timeUp() && modelled()) {
        // Taken before any pour net is laid, so the drop in pieces is the pours' own work: 9
        // pieces at the start and 2 now means 7 connections left to the pours.
        for (const std::string& net : pourList) pourLeft += startCount[net] - static_cast<int>(components(net).size());
        layEach(pourList, false);
    }
    // The model is the last condition, so it is not built when the run has stopped or time is up.
    if (!result.stopped && !timeUp() && modelled()) layEach(pourList, true);
    lastPours();
}

// Each net is modelled by itself, so one that fails does not cost the others their model. A failed
// net loses its earlier model, which no longer matches the tracks, and is marked so that its open
// ends are put down to time.
void Router::lastPours() {
    for (const std::string& net : pourList) {
        try {
            modelPours({net});
            continue;
        } catch (const std::runtime_error&) {}
        pourModels.erase(net);
        pouredNets.erase(net);
        unmodelled.insert(net);
    }
}

void Router::account() {
    int open = 0;
    // Read once, so that all nets are judged by the same answer even if the limit passes during
    // the loop.
    const bool late = timeUp();
    for (const std::string& net : wholeList) {
        const int n = static_cast<int>(components(net).size());
        open += std::max(n, 1) - 1;
        // A net now in one piece may still hold failures from an earlier try, for example when a
        // pour joined it later; they are not reported.
        if (n < 2) continue;
        const std::vector<Failure>& failed = failures[net];
        for (const Failure& f : failed) {
            result.unjoined.push_back({f.net, f.end, f.cause, f.detail});
            result.unrouted.push_back({f.net, f.net + ": " + f.end + " not joined (" + causeName(f.cause) +
                                                  (f.detail.empty() ? "" : ": " + f.detail) + ")"});
        }
        unrecordedOpen(net, late);
    }
    // Everything that was needed at the start less what is still open: 40 connections with 3 open
    // give 37.
    result.routed = result.connections - open;

    for (size_t t = 0; t < traces.size(); ++t) {
        // Tracks that were taken up are still in the list, and are left out of both the length and
        // the result.
        if (!traceAlive[t]) continue;
        const auto& pts = traces[t].points;
        for (size_t k = 1; k < pts.size(); ++k)
            result.trackMm += std::hypot(pts[k].first - pts[k - 1].first, pts[k].second - pts[k - 1].second);
        result.traces.push_back(traces[t]);
    }
    for (size_t v = 0; v < vias.size(); ++v)
        if (viaAlive[v]) result.vias.push_back(vias[v]);
}

void Router::writeFindings() {
    if (!narrowed.empty()) {
        // A net is noted once per narrow join, so the names are sorted and repeats removed before
        // they are counted. With 11 nets the text names 8 and ends in "+3 more".
        std::vector<std::string> names = narrowed;
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::string list;
        for (size_t k = 0; k < names.size() && k < kNamesShown; ++k) list += (k ? ", " : "") + names[k];
        if (names.size() > kNamesShown) list += " +" + std::to_string(names.size() - kNamesShown) + " more";
        AIBoardDefinition::Finding f;
        f.level = Severity::Warning;
        f.subject = "router:narrowed";
        f.text = std::to_string(names.size()) + " net(s) left a pin at the fab's minimum " +
                 AIText::fixed(rules.fab.trackMm, 2) + " mm because their class's width could not: " + list;
        f.fix = "state the nets' current; if one needs its full width, widen it past the pins by hand";
        f.code = "router: narrowed to leave a pin";
        result.findings.push_back(std::move(f));
        result.narrowed = std::move(names);
    }
    std::set<std::string> said;
    for (const std::string& w : warnings) {
        // The same warning can be raised several times but makes one finding.
        if (!said.insert(w).second) continue;
        AIBoardDefinition::Finding f;
        f.level = Severity::Warning;
        f.subject = "router:input";
        f.text = w;
        f.fix = "correct the board's coordinates";
        f.code = "router: input passed over";
        result.findings.push_back(std::move(f));
    }
}

// Reads the counts that account has written, so it must come after it.
std::string Router::summaryLine() {
    std::string summary =
        "v2 router (geometry kernel): " + std::to_string(result.routed) + "/" + std::to_string(result.connections) +
        " connection(s), " + std::to_string(result.traces.size()) + " track(s), " + std::to_string(result.vias.size()) +
        " via(s), " + AIText::fixed(result.trackMm, 0) + " mm in " + AIText::fixed(elapsed(), 1) + " s; " +
        std::to_string(searchCount) + " search(es), " + std::to_string(cellsExpanded) + " cell(s) expanded";
    if (!takenUp.empty()) summary += "; " + std::to_string(takenUp.size()) + " net(s) taken up and laid again";
    for (const std::string& net : pouredNets) {
        const PourModel& m = pourModels[net];
        summary += "; pour " + net + ": " + std::to_string(m.pieces) + " piece(s), " + AIText::fixed(m.area, 0) + " mm2";
    }
    if (!planeNets.empty())
        summary += "; " + std::to_string(planeNets.size()) + " plane net(s): a pad the fanout left is routed to a via into its plane";
    if (pourLeft > 0)
        summary += "; " + std::to_string(pourLeft) + " connection(s) left to the pours (modelled — the board's own fill " +
                   "and ratsnest judge them)";
    return summary;
}

void Router::finish() {
    if (debug) {
        const std::string line = "[route v2] " + result.summary + "\n[route v2] cost: " + std::to_string(cellEvals) +
                                 " cells worked out (" + AIText::fixed(cellSeconds, 1) + " s, " +
                                 AIText::fixed(cellEvals > 0 ? static_cast<double>(cellItems) / cellEvals : 0.0, 1) +
                                 " items each), " + std::to_string(viaEvals) + " via sites asked (" +
                                 AIText::fixed(viaSeconds, 1) + " s), " + std::to_string(nodesPushed) +
                                 " nodes pushed\n";
        std::fputs(line.c_str(), stderr);
    }

    // The closing frame brings the bar to its end. The callback's answer is ignored, as there is
    // nothing left to stop.
    if (progress) {
        AIPcbRouter::Frame frame;
        frame.stage = "done";
        frame.fraction = 1.0;
        frame.routed = result.routed;
        frame.total = result.connections;
        frame.text = result.summary;
        send(std::move(frame));
    }
}

// The order carries the method: planes are modelled before nets are listed and counted, tracks go
// down before the pours that must fit around them, and the accounting waits until all copper is
// final. When time runs out or a stop is asked for, the laying steps end early, but the accounting
// still runs and reports what was reached.
void Router::run() {
    setUp();
    modelPlanes();
    listNets();
    countConnections();
    lastPoll = std::chrono::steady_clock::now();
    layEach(routeList, false);
    ripUpSweeps();
    blockedRetry();
    pourPasses();
    modelPlanePours();
    account();
    writeFindings();
    result.summary = summaryLine();
    result.passes = 1;
    result.expanded = cellsExpanded;
    finish();
}

} // namespace AIRoute::detail

namespace AIRoute {

AIPcbRouter::Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                          const AIPcbRules::Rules& rules, const AIPcbRouter::Options& options,
                          const AIPcbRouter::Progress& progress) {
    return AIPcbRouter::detail::guardedRun(board, definition, [&](const AIBoardDefinition::Definition& edged) {
        detail::Router router(board, edged, rules, options, progress);
        router.run();
        // The result is a member of a local object, so without the move it would be copied before
        // the router is destroyed.
        return std::move(router.result);
    });
}

// Counts open ends without laying anything and without progress frames. Exceptions end here: the
// caller gets failed with the reason, which keeps a count that broke off apart from a board with
// no open ends.
OpenCount openEnds(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                   const AIPcbRules::Rules& rules, const AIPcbRouter::Options& options) {
    try {
        const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(definition, board);
        detail::Router router(board, edged, rules, options, {});
        return router.countOpen();
    } catch (const std::exception& e) {
        OpenCount failed;
        failed.failed = true;
        failed.why = e.what();
        return failed;
    }
}

} // namespace AIRoute
