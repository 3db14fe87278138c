#pragma once
// The grid router: joins the connections of a placed board on a grid of square cells, one
// plane of cells per signal layer, and returns the new copper with text and findings.
// Options, Result and Frame are shared by every router of the library.

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "rules/pcb_rules.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace AIPcbRouter {

struct WallRuns;

// The moment a run ends by, set from the limit its user gave: each loop whose length the board
// sets reads it (a search's expansions through `DeadlinePoll`, a set-up between its steps, a
// count net by net) and ends there, whatever share of the limit it was given. None, the
// default, never passes.
struct Deadline {
    using Clock = std::chrono::steady_clock;
    Clock::time_point at = Clock::time_point::max();

    // `seconds` from now; none when `seconds` is not a finite number.
    static Deadline in(double seconds);
    bool set() const { return at != Clock::time_point::max(); }
    // Reads the clock when set.
    bool passed() const { return set() && Clock::now() >= at; }
    // Seconds left, below 0 once passed; infinity when none. Reads the clock when set.
    double leftS() const;
    // The earlier of the two.
    Deadline sooner(const Deadline& other) const { return other.at < at ? other : *this; }
    // `seconds` earlier (none stays none).
    Deadline before(double seconds) const;
};

// The test of a deadline in a loop of many short turns: the clock is read once in so many
// turns, that stride doubled while reads come less than 0.1 ms apart and halved when more than
// 0.4 ms, so that however dear a turn is the clock is read every few hundred microseconds of
// work. One poll per loop of one thread; a deadline of none is never read.
class DeadlinePoll {
public:
    // Whether `deadline` has passed, read at this turn or at the last read.
    bool passed(const Deadline& deadline);

private:
    std::int64_t stride = 1;
    std::int64_t left = 0;
    Deadline::Clock::time_point lastRead{};
};

struct Options {
    std::vector<std::string> nets;      // empty routes every net that needs it
    std::vector<std::string> firstNets; // routed first, never ripped up for another net
    double gridMm = 0;                  // 0 or less: the rules' grid, then an automatic pitch
    int passes = 6;
    double viaCost = 10.0; // in grid steps
    std::map<std::string, double> netViaCost;
    double timeLimitS = 0; // 0 or less: automatic budget
    // The run's deadline: on the clock (no expansionLimit) every router, count and set-up ends at
    // it as at its own seconds, also where those would run past it; none by default.
    Deadline deadline;
    // Cells expanded over the whole run; above 0 the run ends on this count and never on the
    // clock, so that the same inputs give the same copper on every machine.
    std::int64_t expansionLimit = 0;
    bool routePlaneNets = false; // route plane nets like any other net and model no planes
    bool joinPours = true;       // grid router: join pour islands after routing
    bool usePours = true;        // second router: model planes and pours, leave pour nets to them
    bool narrowerProfiles = true;
    // Grid router: each walled line held to a run of its net alone by the second router (a few
    // nets a run); off for a run whose lines only its caller reads, which then say what the
    // grid measured.
    bool holdWalls = true;
    // Grid router: where set, those runs kept here and read again by the later runs that point
    // here while the zones and options they read stay the same; the caller keeps the board's
    // parts, the definition and the rules the same across those runs. None: each run makes its own.
    WallRuns* wallRuns = nullptr;
    std::string routeStyle = "manhattan"; // or "diagonal"; anything else is "manhattan"
    double turnCost = 1.5;
    bool hasRegion = false;
    double regionMinX = 0;
    double regionMinY = 0;
    double regionMaxX = 0;
    double regionMaxY = 0;
    std::string engine = "grid"; // read by the layout pipeline only
};

// Why a connection was left open. The layout pipeline records TakenBack for copper it took
// back after a breach; None is a record without a cause.
enum class Cause {
    None,
    Enclosed,
    Blocked,
    Walled,
    Congested,
    Search,
    Clearance,
    Time,
    Outside,
    Stopped,
    Existing,
    TakenBack
};

// "", "enclosed", "blocked", "walled", "congested", "search", "clearance", "time", "outside",
// "stopped", "existing", "breach taken back"; "?" for any other value.
const char* causeName(Cause cause);

// How the grid router's "walled" detail begins where only its own cells were measured closed:
// off the grid a way may still be found, so a repair may try it.
inline constexpr std::string_view kWalledOnTheGrid = "no way from it to the rest of the net was found on the grid";
// How the second router's "walled" detail begins where a search of it covered the whole board.
inline constexpr std::string_view kNoWayOnTheBoard = "no way from it to the rest of the net anywhere on the board";

struct Result {
    struct Unjoined {
        std::string net;
        std::string end; // "REF.PAD", "via (x, y)", "track", or empty for a whole net
        Cause cause = Cause::None;
        std::string detail; // a sentence, possibly empty
    };
    // One line of `unrouted`: the net it is of, beside its text, which begins with the net and ": ".
    struct Line {
        std::string net;
        std::string text;
        bool operator==(const Line&) const = default;
    };

    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
    int nets = 0;
    int connections = 0;
    int routed = 0;
    std::vector<Line> unrouted;
    std::vector<Unjoined> unjoined;
    double trackMm = 0;
    int passes = 0;
    double gridMm = 0;
    bool stopped = false;
    // Cells the run's searches expanded, those of the runs it made of single nets alone among them.
    std::int64_t expanded = 0;
    std::vector<AIBoardDefinition::Finding> findings;
    // The nets the "router: narrowed to leave a pin" finding names, sorted: each has a track in
    // `traces` laid narrower than its class.
    std::vector<std::string> narrowed;
    std::string summary;
};

// Runs of single nets alone by the second router on the board without tracks and vias, by
// net, shared by grid runs whose boards hold the same parts under one definition and rule set
// (the passes of one route stage), their tracks and vias apart: each held with the zones and
// options it read, and made again where a later run's differ.
struct WallRuns {
    struct Run {
        std::string read; // the zones and options the run read
        int connections = 0;
        std::vector<Result::Unjoined> open;
    };
    std::map<std::string, Run> byNet;
};

struct Frame {
    std::string stage; // "route", "negotiate", "finish", "done"
    double fraction = 0;
    int routed = 0;
    int total = 0;
    std::string net;
    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::vector<std::string> nets;
    std::string text;
};

// Called synchronously with each frame; false asks the run to stop at the next safe point.
using Progress = std::function<bool(const Frame&)>;

Result route(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const Options& options, const Progress& progress);

// The records of a route left open whose words blame laid tracks ("congested: a way exists on
// an empty board; tracks of A, B took it", or the second router's "tracks of A, B took the
// way", said again in its own words), said again from `board` as later passes left it:
// each names the nets whose copper laid by an engine (id below 0) comes within the clearance of
// the copper its net lays routed alone by the grid router on the board without tracks to join
// that end into the rest of the net (where that run joins it), else of the way the net's search
// takes alone from that end to the rest of it, else says the search gave up; their lines in
// `unrouted` written again.
// The count of records changed; none when the board cannot be set up.
int nameInTheWay(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                 const AIPcbRules::Rules& rules, const Options& options, std::vector<Result::Unjoined>& unjoined,
                 std::vector<Result::Line>& unrouted);

// What a router returns when its run ends in an error: no copper, the error in the summary and
// one finding.
Result failedRun(const std::string& what);

// `board` with the result's tracks and vias appended, in the result's order.
AIPcbMetrics::Board applyResult(const AIPcbMetrics::Board& board, const Result& result);

// The summary line, then at most 15 "  UNROUTED " lines and a count of the rest.
std::string describe(const Result& result);

} // namespace AIPcbRouter
