#pragma once
// Internals of the second router, shared by its sources and its tests: the working object
// of one routing call with its copper index, layers, board extent and inside raster, the
// nets' copper, the exact clearance checks, the copper components of a net with its plane
// and pour models, and the connection search.
//
// Search grid: cell (layer index L, row y, column x) is numbered L * nx * ny + y * nx + x
// and stands for the point (originX + x * pitch, originY + y * pitch); a via column (y, x)
// is numbered y * nx + x. Scratch entries are valid while their stamp equals `generation`.

#include "board/geom.h"
#include "route/grid_router.h"
#include "route/pour_model.h"
#include "route/second_router.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace AIRoute::detail {

// Expansions after which a search stops on its limit.
inline constexpr std::int64_t kExpansionLimit = 4000000;
// The largest inside raster, in cells.
inline constexpr long long kMaxInsideCells = 16000000;

// The eight moves, 45 degrees apart; odd ones are diagonal.
inline constexpr int kDx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
inline constexpr int kDy[8] = {0, 1, 1, 1, 0, -1, -1, -1};
inline constexpr std::uint8_t kNoHeading = 255;

// One committed connection.
struct Laid {
    std::string net;
    std::vector<int> items;
    std::vector<size_t> trackIndices;
    std::vector<size_t> viaIndices;
    bool alive = true;
};

// A group of a net's copper already joined.
struct Component {
    std::vector<int> items;
    AIGeom::Bounds bounds;
    std::string label; // owner text of its first pad; "" without one
    int id = -1;       // its smallest copper item id
};

// One connection left open by the latest joining of its net.
struct Failure {
    std::string net;
    std::string end;   // the label of the component not joined, "copper" without one
    AIPcbRouter::Cause cause = AIPcbRouter::Cause::None;
    std::string detail;
};

struct Router {
    // How one connection ended.
    enum class Status : int {
        Found = 0,       // a way found and laid by the laying step
        NoStart = 1,     // no room to start in the component
        NoWay = 2,       // the search ended without reaching another component
        Limit = 3,       // the search's expansion limit
        FailedCheck = 4, // the way failed an exact check
        OutOfTime = 5,   // the run's budget spent
        NoOrigin = 6,    // nothing to route from
    };

    // The outcome of one connection.
    struct Attempt {
        Status status = Status::NoWay;
        std::set<std::string> conflicts;
        std::string message;
        // The end the outcome names where it is not the start's: the piece off the board that
        // is all the start had left to join.
        std::string end;
    };

    // The search of one connection.
    struct Search {
        std::string net;
        double halfWidth = 0;
        double viaRadius = 0;
        double viaDrill = 0;
        double viaCost = 0;
        double halfDiagonal = 0;
        bool mayCross = false;
        const PourModel* pour = nullptr;
        std::set<int> touchedPieces;
        double originX = 0;
        double originY = 0;
        double pitch = 0;
        int nx = 0;
        int ny = 0;
        int from = 0;
        std::vector<int> ownerOf;
        AIGeom::Bounds target;
        // The region the grid covers, and whether it covers the whole board.
        double regionW = 0;
        double regionH = 0;
        bool wholeBoard = false;
    };

    // The way a search found: its cells from the start to the last one (numbered as above),
    // whether it ends in a via into the pour, and the component it reaches (-1 for the pour).
    struct Way {
        std::vector<int> cells;
        bool intoPour = false;
        int owner = -1;
        double originX = 0;
        double originY = 0;
        double pitch = 0;
        int nx = 0;
        int ny = 0;
        double halfWidth = 0;
    };

    struct Node {
        float f = 0;
        int cell = 0;
    };

    // The other component nearest the start: its copper box, that box when it is a pad, and
    // whether there is any.
    struct Nearest {
        AIGeom::Bounds box;
        const AIGeom::Bounds* pad = nullptr;
        bool any = false;
    };

    // How a search of one grid ended: at `last` (-1 for none) in component `owner` or by a
    // via into the pour, or on the expansion limit or the budget.
    struct Ending {
        std::int64_t expanded = 0;
        int last = -1;
        int owner = -1;
        bool intoPour = false;
        bool limit = false;
        bool late = false;
        // Whether a cell on the grid's border was expanded: where none was, the flood was closed
        // in within the region, so the board beyond holds no way either.
        bool edge = false;
    };

    // A try's grid: laid out, not worth a grid, or the last try not worth making.
    enum class Fit { Grid, Skip, Stop };

    Router(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
           const AIPcbRules::Rules& rules, const AIPcbRouter::Options& options,
           const AIPcbRouter::Progress& progress);

    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    AIPcbRouter::Options options;
    AIPcbRouter::Progress progress; // a copy: a caller may pass a temporary
    AIPcbRouter::Result result;

    AIGeom::Copper copper{0.5};
    std::vector<int> routingLayers;
    std::vector<int> viaLayers;
    std::unordered_map<std::string, std::vector<int>> netItems;
    double reach = 0;
    double largestDrill = 0;
    AIGeom::Bounds extent;
    std::vector<std::uint8_t> insideMask; // 0 off the board, 1 on it, 2 near an edge
    double insideX0 = 0;
    double insideY0 = 0;
    double insideCell = 0.25;
    int insideNx = 0;
    int insideNy = 0;

    std::vector<AIPcbMetrics::Board::Trace> traces;
    std::vector<AIPcbMetrics::Board::Via> vias;
    std::vector<bool> traceAlive;
    std::vector<bool> viaAlive;
    std::vector<Laid> laid;
    std::map<std::string, int> ripups;
    std::map<std::string, double> needCache;

    // Search scratch: per cell, per cell judgement, per via column.
    int generation = 0;
    std::vector<int> searchStamp;
    std::vector<float> g;
    std::vector<int> parent;
    std::vector<std::uint8_t> heading;
    std::vector<int> cellStamp;
    std::vector<float> cellClear;
    std::vector<float> cellLaid;
    std::vector<int> cellOwner;
    std::vector<int> viaStamp;
    std::vector<std::uint8_t> viaVerdict;
    std::vector<Node> open;
    Way found;

    std::chrono::steady_clock::time_point started;
    double budget = 0;
    // On the clock, where the run ends: its budget from `started` or the options' deadline,
    // whichever comes first; none under a count budget.
    AIPcbRouter::Deadline end;
    // The searches' test of `end`.
    AIPcbRouter::DeadlinePoll searchPoll;
    // Whether the run is a count, which fails once a pour model finds the deadline passed.
    bool counting = false;
    // The pour nets whose last model the deadline left unmade: their open connections say so.
    std::set<std::string> unmodelled;
    std::int64_t cellsExpanded = 0;
    std::int64_t searchCount = 0;
    std::vector<std::string> narrowed;
    std::map<std::string, PourModel> pourModels;
    std::set<std::string> pouredNets;
    std::set<std::string> planeNets;
    bool debug = false;
    std::int64_t cellEvals = 0;
    std::int64_t cellItems = 0;
    std::int64_t viaEvals = 0;
    std::int64_t nodesPushed = 0;
    double cellSeconds = 0;
    double viaSeconds = 0;
    // Sentences on input passed over during set-up and modelling.
    std::vector<std::string> warnings;

    // Driver state.
    std::map<std::string, std::vector<Failure>> failures;
    std::vector<std::string> takenUp; // one entry per victim per rip-up
    std::vector<std::string> planePads;
    std::vector<std::string> routeList;
    std::vector<std::string> pourList;
    std::vector<std::string> wholeList;
    std::map<std::string, int> startCount; // components per net before routing
    int layDone = 0;
    int pourLeft = 0;
    std::chrono::steady_clock::time_point lastPoll;

    // ---- Set-up: layers, copper, extent and inside raster, net items, reach and drill.
    void setUp();
    // The budget of `seconds` from `started`, and `end` with it.
    void budgetFor(double seconds);
    // The deadline a set-up ends at (throwing SetUpSpent): the options' on the clock, else none.
    const AIPcbRouter::Deadline& setUpDeadline() const;

    // ---- Clearance rules and exact checks.
    double needBetween(const std::string& a, const std::string& b) const;
    bool insideBoard(AIGeom::Vec p) const;
    bool segmentClear(int layer, AIGeom::Vec a, AIGeom::Vec b, double halfWidth, const std::string& net,
                      std::set<std::string>* conflicts) const;
    bool viaClear(AIGeom::Vec p, double radius, double drill, const std::string& net,
                  std::set<std::string>* conflicts, bool skipRoutingLayers) const;

    // ---- Components, planes and pours.
    std::vector<Component> components(const std::string& net);
    std::vector<int> pourLayers(const std::string& net) const;
    // The planes of the rules' plane layers, merged per net; nothing when pours are off or
    // plane nets are routed.
    void modelPlanes();
    void modelPours(const std::vector<std::string>& nets);
    // The pours the rules give plane nets on signal layers (a ground poured outside over its
    // plane inside), modelled around the copper as it stands and merged into the nets' plane
    // models, so that what such a pour joins counts as joined. Once, after the last copper is
    // laid; only for the nets of the whole list still in two pieces or more.
    void modelPlanePours();
    // The model of the net's pours on its pour layers around the copper as it stands.
    PourModel pourOf(const std::string& net) const;
    // The model's masks, piece numbers raised past those `entry` holds, and joins appended.
    static void mergeInto(PourModel& entry, PourModel m);
    double maxViaRadius() const;

    // ---- Connection search.
    // Whether a search may start from the component: its box meets the board's extent.
    bool onBoard(const Component& c) const;
    Attempt connect(const std::string& net, std::vector<Component>& components, int from, double width, bool mayCross);
    // Its passes: the search of a start, the nearest other component (the targets' box grown
    // into `s`), the pour pieces the start touches, the point the grid lines run through, a
    // try's grid, fresh scratch, the start cells, the best-first expansion with its steps on
    // a layer and its vias (true when a via reaches the pour), and the way kept in `found`.
    Search searchFrom(const std::string& net, const std::vector<Component>& comps, int from, double width,
                      bool mayCross) const;
    Nearest nearestOther(Search& s, const std::vector<Component>& comps) const;
    void touchPieces(Search& s, const Component& start) const;
    AIGeom::Vec gridAnchor(const Component& start, const AIGeom::Bounds* nearestPad) const;
    Fit fitGrid(Search& s, int t, const std::vector<Component>& comps, const AIGeom::Bounds& nearest,
                AIGeom::Vec anchor) const;
    void freshScratch(const Search& s);
    int seedStarts(const Search& s, const Component& start);
    Ending expand(const Search& s);
    void stepFrom(const Search& s, int c, int L, int x, int y, float clr, float lm);
    bool viaFrom(const Search& s, int c, int L, int x, int y, float clr, float lm);
    void keepWay(const Search& s, const Ending& e);
    void queue(int cell, float f);
    // Cell n reached at `cost` from cell `from` heading `towards`, queued when it is better.
    void offer(const Search& s, int n, float cost, int from, std::uint8_t towards, int x, int y);
    void evalCell(const Search& s, int layerIndex, int x, int y, float& clearance, float& laidMargin, int& owner);
    int evalVia(const Search& s, int x, int y);
    bool reachesPour(const Search& s, AIGeom::Vec p) const;

    // ---- Driver.
    void unrecordedOpen(const std::string& net, bool late);
    // Set-up, planes, the nets listed and their pours modelled, then each net's components past
    // the largest holding a pad on the board (the largest holding one when none is): the open
    // ends of `openEnds`.
    std::vector<OpenEnd> countOpen();
    // A component's name in a count: its first pad's owner text, else "via (x, y)" at its first
    // via, or, at its first copper, "drawing (x, y)" where that is a copper drawing of the board
    // and "track (x, y)" where a track starts; one decimal each.
    std::string endName(const Component& c) const;
    // set-up, planes, the nets listed and counted, the first pass, the rip-up sweeps, the
    // blocked retry, the pour passes, the accounting, findings, summary and the last frame.
    void run();
    void listNets();
    void countConnections();
    // Lays each net in turn until the budget is spent or a frame asks to stop; with `retry`
    // a net left open is joined again with crossings allowed.
    void layEach(const std::vector<std::string>& nets, bool retry);
    void ripUpSweeps();
    // Takes up the nets in the way of `net` and lays them all again; false when none was in
    // the way.
    bool ripUpFor(const std::string& net);
    void blockedRetry();
    void pourPasses();
    // The pours as the copper leaves them, for the account, net by net until the deadline.
    void lastPours();
    void account();
    void writeFindings();
    std::string summaryLine();
    void finish();
    // The nets to route in their order: first nets, then the rest and the pour nets of the
    // rules, each by the half perimeter of its pad-centre box.
    std::vector<std::string> netsToRoute() const;
    void joinNet(const std::string& net, bool mayCross, std::set<std::string>* conflicts);
    bool layNet(const std::string& net);
    bool pollStop();
    bool timeUp() const { return spent(0); }
    // The run's budget spent with `pending` more cells expanded: the count budget when the
    // options give one, else the seconds.
    bool spent(std::int64_t pending) const;
    // Which budget ran out, and before what: "the count budget of N cells expanded ran out
    // before it was joined", or the seconds.
    std::string spentText(const std::string& before) const;
    double fraction() const;
    bool send(AIPcbRouter::Frame frame);
    // Takes up every live connection of the net.
    void takeUp(const std::string& net);

    // ---- Laying a found way (`found`): runs of points on one layer each, vias between them.
    using Run = std::pair<int, std::vector<AIGeom::Vec>>;
    Attempt lay(const Search& s, const std::vector<Component>& comps, Attempt out);
    // Long straight and 45-degree pieces that stay clear, looking 48 points ahead.
    void straighten(Run& run, double halfWidth, const std::string& net) const;
    void commit(const std::string& net, const std::vector<Run>& runs, const std::vector<AIGeom::Vec>& viaPoints,
                double width, const Search& s);
    double elapsed() const;
};

} // namespace AIRoute::detail
