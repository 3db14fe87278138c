// The grid router's entry points, its run and its set-up: layers, routing box, pitch and
// net numbering.

#include "route/grid_router.h"
#include "route/grid_router_detail.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace AIPcbRouter {

using AIBoardDefinition::Severity;

// A negative number of seconds gives a moment already past; an infinite or NaN one gives the
// default deadline, with no moment filled in.
Deadline Deadline::in(double seconds) {
    Deadline d;
    if (!std::isfinite(seconds)) return d;
    // Held within a century each way, where the clock's count cannot overflow.
    const double held = std::clamp(seconds, -3.2e9, 3.2e9);
    d.at = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(held));
    return d;
}

// Goes below zero once the deadline is past, and is infinite when none is set, so callers can
// compare it without asking first.
double Deadline::leftS() const {
    if (!set()) return std::numeric_limits<double>::infinity();
    return std::chrono::duration<double>(at - Clock::now()).count();
}

// Moves the deadline earlier by the given seconds, to keep time in hand for later work. An unset
// deadline or a non-finite figure leaves it unchanged.
Deadline Deadline::before(double seconds) const {
    if (!set() || !std::isfinite(seconds)) return *this;
    Deadline d;
    d.at = at - std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(std::clamp(seconds, -3.2e9, 3.2e9)));
    return d;
}

// Meant for tight loops: the clock is read only once in stride calls, so a passed deadline may be
// noticed up to that many calls late.
bool DeadlinePoll::passed(const Deadline& deadline) {
    if (!deadline.set()) return false;
    if (--left > 0) return false;
    const Deadline::Clock::time_point now = Deadline::Clock::now();
    // The stride steers the time between clock reads towards 100 to 400 microseconds. If 64 calls
    // took 50 microseconds the next read comes after 128; if they took 500, after 32. It stays
    // between 1 and 1048576.
    const auto gap = now - lastRead;
    lastRead = now;
    if (gap < std::chrono::microseconds(100))
        stride = std::min<std::int64_t>(stride * 2, 1 << 20);
    else if (gap > std::chrono::microseconds(400))
        stride = std::max<std::int64_t>(stride / 2, 1);
    // Once passed, every later turn reads it again, and so finds it passed.
    left = now >= deadline.at ? 0 : stride;
    return now >= deadline.at;
}

namespace detail {

namespace {

// A double, because it is compared with a product of sides that could be too large for an int.
constexpr double kMaxCellsPerLayer = 2500000;

bool finite(double v) { return std::isfinite(v); }

} // namespace

bool finitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// A pad that is on both outer layers counts as top; whatever is not on top counts as bottom.
int padSide(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    return AIPcbMetrics::padOnLayer(part, pad, AIPcbMetrics::kTopLayer) ? AIPcbMetrics::kTopLayer
                                                                        : AIPcbMetrics::kBottomLayer;
}

// Casting a double outside the int range is undefined, so far values are held at a billion each
// way. The negated test also catches NaN, which becomes the lowest index.
int floorIndex(double v) {
    if (!(v > -1e9)) return -1000000000;
    if (v > 1e9) return 1000000000;
    return static_cast<int>(std::floor(v));
}

std::string profileText(double halfWidth, double clearance) {
    return AIText::fixed(2 * halfWidth, 2) + " mm track at " + AIText::fixed(clearance, 2) + " mm clearance";
}

// Turns exceptions into results: a spent set-up becomes a warning, and any other standard
// exception a blocker that carries its text. The run sees the definition with the board edge
// worked in, not the caller's own.
Result guardedRun(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                  const std::function<Result(const AIBoardDefinition::Definition&)>& run) {
    const AIBoardDefinition::Definition edged = AIPcbMetrics::withBoardEdge(definition, board);
    try {
        return run(edged);
    } catch (const SetUpSpent&) {
        return spentInSetUp();
    } catch (const std::exception& e) {
        return failedRun(e.what());
    }
}

// Leaves by exception so that set-up steps at any depth can give up without passing a flag back.
// Code that calls it has to run under guardedRun or catch SetUpSpent itself.
void setUpWithin(const Deadline& deadline) {
    if (deadline.passed()) throw SetUpSpent();
}

Result spentInSetUp() {
    Result out;
    out.summary = "Nothing routed: the time limit ran out while the board was set up for routing.";
    out.findings.push_back({Severity::Warning, "router",
                            out.summary + " Its connections were neither routed nor counted.",
                            "give the route stage a longer limit", "router: time limit spent in set-up"});
    return out;
}

Router::Router(const AIPcbMetrics::Board& board_, const AIBoardDefinition::Definition& definition_,
               const AIPcbRules::Rules& rules_, const Options& options_, const Progress& progress_)
    : board(board_), definition(definition_), rules(rules_), options(options_), progress(progress_) {}

// Points outside the box land in the nearest border cell, so the answer is a valid column once the
// grid is set up. With the origin at 10 and a 0.25 pitch, x = 10.6 gives 2.4 and so column 2.
int Router::colOf(double x) const { return std::clamp(floorIndex((x - originX) / pitch), 0, std::max(cols - 1, 0)); }

int Router::rowOf(double y) const { return std::clamp(floorIndex((y - originY) / pitch), 0, std::max(rows - 1, 0)); }

// Takes a cell number within one layer, counted row by row: with 100 columns, cell 205 is column
// 5, row 2, and its centre lies 5.5 and 2.5 pitches from the origin.
Point Router::cellCentre(int cell) const {
    const int col = cell % cols, row = cell / cols;
    return {originX + (col + 0.5) * pitch, originY + (row + 0.5) * pitch};
}

double Router::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool Router::timeUp() { return timeUpAfter(0); }

// Under a count budget the wall-clock deadline is left out, so set-up and the time checks here do
// not stop a counted run by the clock.
const Deadline& Router::clockDeadline() const {
    static const Deadline none;
    return options.expansionLimit > 0 ? none : options.deadline;
}

std::string Router::outOf() const { return options.expansionLimit > 0 ? "the count budget" : "the time limit"; }

// What is left of one and a half times the count budget: a limit of 1000 with 1200 cells expanded
// leaves 300. It is held at 0 or above, because -1 means that no count budget applies.
std::int64_t Router::wallRoom() const {
    if (options.expansionLimit <= 0) return -1;
    return std::max<std::int64_t>(options.expansionLimit + options.expansionLimit / 2 - expansions, 0);
}

// The unit follows the mode, cells under a count budget and seconds otherwise, so compare it only
// with figures taken in the same mode.
double Router::spent() const { return options.expansionLimit > 0 ? static_cast<double>(expansions) : elapsed(); }

// Pending is the number of cells that searches under way have expanded but not yet added to the
// total; it counts only under a count budget. The order of the checks matters: the hard deadline,
// then a reroute's share, then the extended limit, then the plain one.
bool Router::timeUpAfter(std::int64_t pending) {
    // A count budget replaces the clock: cells expanded over the run, searches under way included.
    const bool counted = options.expansionLimit > 0;
    // Past the run's deadline nothing goes on, however far the passes may run past their limit.
    if (clockDeadline().passed()) {
        timedOut = true;
        return true;
    }
    const double e = counted ? static_cast<double>(expansions + pending) : elapsed();
    const double limit = counted ? static_cast<double>(options.expansionLimit) : timeLimit;
    // A negative rerouteUntil means no share is set. The bound is compared again after
    // goOnPastShare, since that call may have moved it.
    if (rerouteUntil >= 0) {
        if (e > rerouteUntil) goOnPastShare(e);
        return e > rerouteUntil;
    }
    // Stands before the timedOut test so that a run already marked as timed out can still go on to
    // one and a half times its limit, for example 60 seconds for a limit of 40.
    if (extendedTime) return e > 1.5 * limit;
    if (timedOut) return true;
    // The mark stays set, so later calls outside a reroute or extended time answer true at once.
    if (e > limit) {
        timedOut = true;
        return true;
    }
    return false;
}

void Router::sendFrame(const std::string& stage, double fraction, const std::string& text, int net,
                       const std::vector<std::string>& names) {
    if (!progress) return;
    Frame frame;
    frame.stage = stage;
    frame.fraction = fraction;
    for (int n : order)
        if (routes[n].routed) frame.routed += routes[n].made;
    // The total also counts off-board pads and pour joins, not just the connections between pads.
    frame.total = connectionsNeeded + offBoardPads + pourJoinsNeeded;
    if (net >= 0) {
        frame.net = netNames[net];
        frame.traces = tracesOf(net);
        frame.vias = viasOf(net);
    }
    frame.nets = names;
    frame.text = text;
    // A false answer from the callback asks the run to stop. It only sets a flag here, which later
    // steps have to check.
    if (!progress(frame)) stopped = true;
}

// Drops any copper gathered so far, so that a blocker from set-up does not arrive together with
// tracks to lay.
void Router::failSetUp(const std::string& summary) {
    result.traces.clear();
    result.vias.clear();
    result.summary = summary;
    AIBoardDefinition::Finding f;
    f.level = Severity::Blocker;
    f.subject = "router";
    f.text = summary;
    f.code = "router: nothing to route on";
    result.findings.push_back(f);
}

// Every layer of the stack goes into the copper mask, but only those of role 0 get an index for
// routing. That index is the position in signalLayers and layerDirection, which must grow
// together.
bool Router::setUpLayers() {
    for (const AIPcbRules::Layer& layer : rules.layers) {
        // Masking the id with 31 keeps the shift within the 32 bits; ids that differ by 32 share a
        // bit.
        copperMask |= 1u << (layer.id & 31);
        if (layer.role != 0) continue;
        layerIndexOf.emplace(layer.id, static_cast<int>(signalLayers.size()));
        signalLayers.push_back(layer.id);
        layerDirection.push_back(layer.direction == 'h' || layer.direction == 'v' ? layer.direction : 0);
    }
    if (copperMask == 0) copperMask = (1u << AIPcbMetrics::kTopLayer) | (1u << AIPcbMetrics::kBottomLayer);
    layerCount = static_cast<int>(signalLayers.size());
    return layerCount > 0;
}

// False means there is no usable box, and the four values may then be half filled, so they must
// not be read.
bool Router::setUpBox(double& minX, double& minY, double& maxX, double& maxY) const {
    minX = board.outlineMinX;
    minY = board.outlineMinY;
    maxX = board.outlineMaxX;
    maxY = board.outlineMaxY;
    // A drawn outline of three or more points takes the place of the board's own extents, and the
    // box spans its corners.
    if (definition.hasOutline && definition.outline.size() >= 3) {
        minX = minY = std::numeric_limits<double>::infinity();
        maxX = maxY = -std::numeric_limits<double>::infinity();
        for (const AIBoardDefinition::Pt& p : definition.outline) {
            if (!finite(p.x) || !finite(p.y)) return false;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    } else if (!board.hasOutline) {
        return false;
    }
    if (!finite(minX) || !finite(minY) || !finite(maxX) || !finite(maxY)) return false;
    if (options.hasRegion) {
        if (!finite(options.regionMinX) || !finite(options.regionMinY) || !finite(options.regionMaxX) ||
            !finite(options.regionMaxY))
            return false;
        // The region can only shrink the box: a board from 0 to 100 with a region from 80 to 130
        // leaves 80 to 100. A region that misses the board leaves nothing and fails.
        minX = std::max(minX, options.regionMinX);
        minY = std::max(minY, options.regionMinY);
        maxX = std::min(maxX, options.regionMaxX);
        maxY = std::min(maxY, options.regionMaxY);
        if (!(maxX > minX) || !(maxY > minY)) return false;
    }
    return true;
}

double Router::automaticPitch() const {
    // The slack keeps a finest pitch such as 0.3 on its 0.15 step however the sum was formed.
    const double f = std::floor(rules.finestPitchMm() * 0.5 / 0.05 + 1e-9) * 0.05;
    // Looks for the closest pair of pads of different nets within one part. Without such a pair q
    // stays huge and the rule figure f decides.
    double q = 1e30;
    for (const AIPcbMetrics::Part& part : board.parts)
        for (std::size_t i = 0; i < part.pads.size(); ++i)
            for (std::size_t j = i + 1; j < part.pads.size(); ++j) {
                const AIPcbMetrics::Pad& a = part.pads[i];
                const AIPcbMetrics::Pad& b = part.pads[j];
                if (a.net == b.net) continue;
                const double d = std::hypot(a.dx - b.dx, a.dy - b.dy);
                if (d < q) q = d;
            }
    // Pads closer than 0.8 mm may ask for a quarter of their distance: 0.5 mm gives 0.125, which
    // wins over an f of 0.25. The result is held between 0.1 and 0.25, and the negated test sends
    // NaN to 0.1 too.
    double p = (q < 0.8 && q / 4 < f) ? q / 4 : f;
    if (!(p >= 0.1)) p = 0.1;
    if (p > 0.25) p = 0.25;
    return p;
}

// The run's option goes before the rules, and the rules before the automatic choice; zero,
// negative or non-finite figures count as not given.
void Router::setUpPitch(double minX, double minY, double maxX, double maxY) {
    if (options.gridMm > 0 && finite(options.gridMm))
        pitch = options.gridMm;
    else if (rules.gridMm > 0 && finite(rules.gridMm))
        pitch = rules.gridMm;
    else
        pitch = automaticPitch();
    // Even a requested pitch is coarsened while the layer would hold too many cells. A 200 by 200
    // mm box at 0.1 has 4 million cells, at 0.125 still 2.56 million, and at 0.15625 about 1.64
    // million, where it stops.
    const double w = maxX - minX, h = maxY - minY;
    // A box thinner than a cell still counts one cell across, so that no side outgrows the grid.
    while (std::max(w / pitch, 1.0) * std::max(h / pitch, 1.0) > kMaxCellsPerLayer) pitch *= 1.25;
    originX = minX;
    originY = minY;
    // Rounding up lets the last cell reach past the box edge rather than leave a strip uncovered.
    cols = std::max(1, static_cast<int>(std::ceil(w / pitch)));
    rows = std::max(1, static_cast<int>(std::ceil(h / pitch)));
    cellsPerLayer = static_cast<std::int64_t>(cols) * rows;
}

// Numbers are given from 0 in order of first sight, and netNames and netRules are both indexed by
// them, so the two must be extended together. An empty name has no net and gives -1.
int Router::netId(const std::string& name) {
    if (name.empty()) return -1;
    auto it = netIndex.find(name);
    if (it != netIndex.end()) return it->second;
    const int id = static_cast<int>(netNames.size());
    netIndex.emplace(name, id);
    netNames.push_back(name);
    const AIPcbRules::NetClass& cls = rules.classFor(name);
    NetRule rule;
    rule.halfWidth = std::max(cls.trackMm, rules.fab.trackMm) / 2; // never below what the fab makes
    rule.clearance = std::max(cls.clearanceMm, rules.fab.spaceMm); // nor nearer than the fab spaces copper
    rule.viaRadius = rules.viaDiameterFor(name) / 2;
    rule.viaDrill = rules.viaDrillFor(name);
    netRules.push_back(rule);
    return id;
}

// Traces and vias are numbered as well, so that copper whose net has no pad still has an id and a
// rule.
void Router::numberNets() {
    for (const AIPcbMetrics::Part& part : board.parts)
        for (const AIPcbMetrics::Pad& pad : part.pads) netId(pad.net);
    for (const AIPcbMetrics::Board::Trace& t : board.traces) netId(t.net);
    for (const AIPcbMetrics::Board::Via& v : board.vias) netId(v.net);
}

// The steps depend on each other: the pitch needs the box, and the largest width and clearance
// need the numbered nets. The deadline is tested between the long steps, where passing it throws
// instead of returning false.
bool Router::setUp() {
    result = Result();
    start = std::chrono::steady_clock::now();
    if (!setUpLayers()) {
        failSetUp("Nothing routed: the stack has no signal layer.");
        return false;
    }
    double minX, minY, maxX, maxY;
    if (!setUpBox(minX, minY, maxX, maxY)) {
        failSetUp("Nothing routed: the board has no outline.");
        return false;
    }
    setUpPitch(minX, minY, maxX, maxY);
    numberNets();
    const Deadline& deadline = clockDeadline();
    setUpWithin(deadline);
    sendFrame("route", 0,
              "preparing the routing grid: " + AIText::fixed(pitch, 2) + " mm, " + std::to_string(layerCount) +
                  " signal layer(s)");
    buildCopper();
    setUpWithin(deadline);
    const auto profileStart = std::chrono::steady_clock::now();
    // Both maxima are reset and gathered over all nets before buildProfiles and buildBuckets run.
    maxHalfWidth = 0;
    maxClearance = 0;
    for (const NetRule& r : netRules) {
        maxHalfWidth = std::max(maxHalfWidth, r.halfWidth);
        maxClearance = std::max(maxClearance, r.clearance);
    }
    buildProfiles();
    setUpWithin(deadline);
    buildBuckets();
    setUpWithin(deadline);
    profileSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - profileStart).count();
    return true;
}

// Set-up, routing and pour joins come first, then the closing steps on what was routed, with the
// findings written last. A run with no net to route leaves early, after recording off-board ends
// if there are any.
void Router::run() {
    if (!setUp()) return;
    collectNets();
    setUpWithin(clockDeadline());
    allocateRoutingState();
    // A pour may leave its net's pads apart where no other net needs a track: its joins are
    // then the only routing.
    if (!order.empty()) {
        negotiate();
        rescue();
    }
    if (options.joinPours && !stopped) result.connections += connectPours();
    if (order.empty() && !offBoardEnds.empty()) {
        offBoardRecords();
        writeFindings();
        return;
    }
    if (order.empty()) {
        result.summary = "Nothing needs a track: every net is carried by a plane or a pour, or already routed.";
        return;
    }
    narrowProfiles();
    exactCheck();
    measureWalls();
    output();
    cutCorners();
    nameInTheWay();
    writeFindings();
    result.expanded = expansions;
}

} // namespace detail

Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const Options& options, const Progress& progress) {
    // The router lives for this call only. Its result is a member, which a plain return would
    // copy, hence the explicit move.
    return detail::guardedRun(board, definition, [&](const AIBoardDefinition::Definition& edged) {
        detail::Router router(board, edged, rules, options, progress);
        router.run();
        return std::move(router.result);
    });
}

// There is no default case, so a compiler can warn when a new cause is left out; a value outside
// the list falls through to the question mark.
const char* causeName(Cause cause) {
    switch (cause) {
    case Cause::None: return "";
    case Cause::Enclosed: return "enclosed";
    case Cause::Blocked: return "blocked";
    case Cause::Walled: return "walled";
    case Cause::Congested: return "congested";
    case Cause::Search: return "search";
    case Cause::Clearance: return "clearance";
    case Cause::Time: return "time";
    case Cause::Outside: return "outside";
    case Cause::Stopped: return "stopped";
    case Cause::Existing: return "existing";
    case Cause::TakenBack: return "breach taken back";
    }
    return "?";
}

Result failedRun(const std::string& what) {
    Result failed;
    failed.summary = "Nothing routed: the run failed (" + what + ").";
    failed.findings.push_back(
        {Severity::Blocker, "router", failed.summary, "route a smaller region or fewer nets", "router: run failed"});
    return failed;
}

// Works on a copy and appends the new copper behind the existing traces and vias, so earlier
// indices keep their meaning.
AIPcbMetrics::Board applyResult(const AIPcbMetrics::Board& board, const Result& result) {
    AIPcbMetrics::Board out = board;
    out.traces.insert(out.traces.end(), result.traces.begin(), result.traces.end());
    out.vias.insert(out.vias.end(), result.vias.begin(), result.vias.end());
    return out;
}

std::string describe(const Result& result) {
    std::string out = result.summary + "\n";
    // Lists at most 15 connections: with 18 unrouted it prints 15 lines and then a count of 3
    // more.
    const std::size_t shown = std::min<std::size_t>(result.unrouted.size(), 15);
    for (std::size_t i = 0; i < shown; ++i) out += "  UNROUTED " + result.unrouted[i].text + "\n";
    if (result.unrouted.size() > 15)
        out += "  \u2026 and " + std::to_string(result.unrouted.size() - 15) + " more\n";
    return out;
}

} // namespace AIPcbRouter
