#pragma once
// The seed-and-anneal planner: the working state of one placement run, its fit test, its
// cost model, the constructive seed with its phases, the annealing and the run that turns
// the working board into a result.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board/geom.h"
#include "place/placer.h"
#include "place/place_random.h"
#include "place/placer_detail.h"
#include "rules/pcb_intent.h"

namespace AIPcbPlacer::detail {

// The box of no pins: zero size at the origin, where the empty box would spread over the
// demand grids.
inline constexpr AIGeom::Bounds kZeroBox{0, 0, 0, 0};

// One member of an array that is on the board: its part, row and column.
struct ArrayCell {
    int part = 0;
    int row = 0;
    int col = 0;
};

// Free-space grid of one side: a summed-area table of blocked cells.
struct Room {
    double originX = 0, originY = 0;
    double cell = 0.25;
    int cols = 0, rows = 0;
    std::vector<int> table; // (cols + 1) x (rows + 1), row-major
    double minX = 0, minY = 0, maxX = 0, maxY = 0;

    bool empty() const { return cols < 1 || rows < 1; }
    // Blocked cells in columns c0..c1 and rows r0..r1 (inclusive, inside the grid).
    int blocked(int c0, int r0, int c1, int r1) const;
};

// Largest cell count of a room, a density grid or a routing-demand grid.
inline constexpr double kMaxRoomCells = 2000000;

Room buildRoom(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def, int layer,
               double edgeClearance, double gap);

struct EdgeRun {
    double ax = 0, ay = 0, bx = 0, by = 0;
    double ux = 0, uy = 0;
    double nx = 0, ny = 0;
    double length = 0;
    bool axisAligned = false;
};

// Straight runs of the outline, 2 mm or longer, with their outward normals.
std::vector<EdgeRun> edgeRunsOf(const AIBoardDefinition::Ring& outline);

struct Rudy {
    double originX = 0, originY = 0;
    double cell = 2.5;
    int cols = 0, rows = 0;
    std::vector<double> demand;
    double capacity = 1;
    double overflow = 0;
    void add(const AIGeom::Bounds& box, double weight);
};

struct Density {
    double originX = 0, originY = 0;
    double cell = 4;
    int cols = 0, rows = 0;
    std::vector<double> top, bottom, capacity;
    double overflow = 0;
    void add(int side, const AIGeom::Bounds& box, double weight);
};

// Buckets of the parts' boxes over the rooms, kept by the planner's pose changes. Parts
// standing wholly beyond the grid are listed apart; a box inside the rooms meets them only
// through a gap wider than `margin`.
struct PartGrid {
    struct Span {
        int c0 = -1, r0 = 0, c1 = -1, r1 = 0; // c0 -1: not listed; -2: outside
    };
    double originX = 0, originY = 0, cell = 1, margin = 10;
    int cols = 0, rows = 0;
    std::vector<std::vector<int>> cells;
    std::vector<int> outside;
    std::vector<Span> spans;
    std::vector<int> stamp;
    int mark = 0;

    bool empty() const { return cols < 1 || rows < 1; }
    void build(const AIPcbMetrics::Board& board, const Room& top, const Room& bottom);
    void update(int part, const AIPcbMetrics::Part& p);
    // Each part whose box may come within `gap` of the box, once; stops at the first for
    // which `f` is true and says so.
    template <class F> bool any(const AIGeom::Bounds& b, double gap, F&& f);

private:
    Span spanOf(double x0, double y0, double x1, double y1) const;
};

// Grid size for a w x h extent at cell c, grown by 1.5 until the cells are at most `limit`.
double cappedCell(double w, double h, double c, double limit);

// The edge word the intent states for the reference (the last statement counts); null when none.
const std::string* statedEdgeOf(const AIPcbIntent::Intent& intent, const std::string& ref);

// The angle reduced into [0, 360).
inline double modulo360(double a) {
    double r = std::fmod(a, 360.0);
    if (r < 0) r += 360.0;
    if (r >= 360.0) r = 0;
    return r;
}

inline double boxArea(const AIPcbMetrics::Part& p) {
    return std::max(p.maxX - p.minX, 0.0) * std::max(p.maxY - p.minY, 0.0);
}
inline bool emptyBox(const AIPcbMetrics::Part& p) { return !(p.maxX > p.minX) || !(p.maxY > p.minY); }

// Some lid opening of the case takes the part's box side for side.
bool underOpening(const AIBoardDefinition::Definition& def, const AIPcbMetrics::Part& part);

// Bounding box of the pins' pad centres; an empty box for no pins.
AIGeom::Bounds pinBox(const AIPcbMetrics::Board& board, const std::vector<PinRef>& pins);

// The reseat keeps a connector's move when the cost falls, or when its signal wire falls by
// a quarter for a cost rise under 1 %.
bool reseatAccepted(double cost, double cost0, double signal, double signal0);

// Weighted total of the six cost terms.
inline double totalOf(double wire, double overflow, double crowding, double decap, double intent, double strand) {
    return wire + 2 * overflow + 1.5 * crowding + decap + intent + strand;
}

class Planner {
public:
    Planner(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& def,
            const AIPcbIntent::Intent& intent, const AIPcbRules::Rules& rules, const std::vector<Group>& groups,
            const PlanOptions& options, const Progress& progress);

    Result run();
    void emit(const std::string& stage, const std::string& text, int done, int total);

    // Fit test and shadows.
    // Pose and side changes of the working board's parts; they keep the fit test's grid.
    void place(AIPcbMetrics::Part& part, double x, double y, double rotation);
    void flip(AIPcbMetrics::Part& part);
    bool fits(int part, int side, const AIGeom::Bounds& box, double gap,
              const std::vector<int>* ignore = nullptr) const;
    void computeShadows();
    bool shadowExempt(int part) const;

    // Cost.
    void initCost();
    double intentCost() const;
    double totalCost() const {
        return totalOf(wireTotal, rudy.overflow, density.overflow, decapTotal, intentTotal, strandTotal);
    }
    double wireToRoute() const;
    bool leftInputPlace(int part) const;

    // Seed and its phases.
    void seed();
    void chooseWhatToPlace(std::vector<int>& list);
    bool tallFor(int part, int side) const;
    bool connectorSeated(int part) const;
    void markEdgeBound();
    bool placeOnEdge(int part, const std::string& edge, double tx, double ty, double gap);
    bool placeNear(int part, double x, double y, double gap, int anchorPad, double rotation);
    std::pair<bool, std::string> placeMember(int part, const std::string& block);
    bool mayFlip() const { return options.sides == "split" || options.sides == "overflow"; }
    std::map<std::string, AIGeom::Vec> groupTargets(const std::vector<int>& list) const;
    std::vector<int> arrayMembers(const AIPcbIntent::Array& array) const;

    // Grids of the arrays; parts laid leave the work list, parts that gave way join it.
    void placeArrays(std::vector<int>& list);
    bool floorplanArrays(const AIPcbIntent::Array& a, const AIPcbIntent::Array& b, std::vector<int>& list);
    void layArray(const AIPcbIntent::Array& array, std::vector<int>& list);
    struct GridFootprint {
        double rotation = 0, px = 0, py = 0;
        bool turned = false;
        AIGeom::Bounds box; // every cell's box with cell (0, 0) at the origin
    };
    std::vector<ArrayCell> cellsOf(const AIPcbIntent::Array& array) const;
    GridFootprint footprintOf(const AIPcbIntent::Array& array, const std::vector<ArrayCell>& cells,
                              double rotation) const;
    // Turns cells over to `side` where they may stand there; the parts turned.
    std::vector<int> bringToSide(const std::vector<ArrayCell>& cells, int side);
    bool gridFits(const std::vector<ArrayCell>& cells, double x, double y, double px, double py, double rotation,
                  double gap) const;
    void layGrid(const AIPcbIntent::Array& array, const std::vector<ArrayCell>& cells, double x, double y, double px,
                 double py, double rotation, std::vector<int>& list);
    // Takes off every laid part that nothing holds, other than the cells; the parts lifted.
    std::vector<int> liftLoose(const std::vector<ArrayCell>& cells);
    // Lifted parts clashing with the laid ones join the list; the rest stand again. The count.
    int giveWay(const std::vector<int>& lifted, const std::vector<int>& laidParts, std::vector<int>& list);

    // Connectors to the edge nearest their signals; the count moved.
    int reseatConnectors();
    // A part the reseat may take off to make room at an edge.
    bool reseatMayLift(int part) const;
    // Puts the part back exactly as saved (side, pose, box), links following.
    void restorePart(int part, const AIPcbMetrics::Part& saved);
    // Lays a lifted part again: at its saved pose when that fits, else near its old box centre.
    bool putBack(int part, const AIPcbMetrics::Part& saved, double gap);

    // A companion's pad to bring within `limit` of the pad of the part it serves.
    struct Want {
        int companion = 0, companionPad = 0, served = 0, servedPad = 0;
        double limit = 0;
    };
    // Decoupling pairs, then rule and contract keep-togethers; nearest pad pairs first.
    std::vector<Want> companionWants() const;
    double padDistance(const Want& want) const;
    // The least pad distance over the wants of the same companion and served part.
    double wantDistance(const std::vector<Want>& wants, const Want& want) const;
    // Capacitors and companions pulled to their pins; the count moved.
    int tightenCompanions();

    // Annealing.
    void refine();
    int candidateCount(int movable) const;

    // The box of part i on the working board.
    AIGeom::Bounds boxOf(int i) const;
    AIGeom::Bounds boxAt(int i, double x, double y, double rotation) const;
    std::string groupName(int i) const;
    void park(int i, double& cursor);

    AIPcbMetrics::Board inputBoard;
    AIPcbMetrics::Board board;
    AIBoardDefinition::Definition definition;
    const AIPcbIntent::Intent& intent;
    const AIPcbRules::Rules& rules;
    PlanOptions options;
    const Progress& progress;
    Nets nets;
    std::vector<DecapPair> decaps;
    std::vector<std::vector<int>> pairsOfPart;
    std::vector<int> anchorOf;
    std::vector<char> ruleCompanion;
    bool heightLimited = false;
    std::vector<int> radioModules;
    Room topRoom;
    Room bottomRoom;
    std::vector<EdgeRun> edgeRuns;
    std::map<std::string, std::string> groupOf;
    std::map<std::string, int> groupOrder;
    std::vector<char> pinned, carrier, laid, throughPinned, gridMember;
    std::vector<AIPcbIntent::Array> arrays;
    std::set<std::string> keptGrids;
    std::vector<double> strandCost;
    double strandTotal = 0;
    std::vector<std::string> notes;
    std::set<std::string> detectedRefs;
    std::vector<AIGeom::Bounds> shadows;
    bool shadowsOn = false;
    std::vector<char> parked;
    std::vector<char> edgeCode;
    std::vector<char> kept, bottomByChoice, powerStage;
    std::vector<std::string> reasons;
    bool stopped = false;
    int placedFromScratch = 0;
    int tried = 0;
    int refused = 0;
    double fraction = 0;
    std::vector<double> netLengths;
    std::vector<AIGeom::Bounds> netBoxes;
    Rudy rudy;
    std::vector<std::pair<double, double>> lengthScratch;
    double wireTotal = 0;
    double decapTotal = 0;
    double intentTotal = 0;
    Density density;

    // Seed working state (one call of seed).
    std::set<int> remaining;
    int seedDone = 0;
    int seedTotal = 0;
    std::vector<int> unplaced;
    std::map<std::string, AIGeom::Vec> targets;
    std::map<std::string, int> indexOf;
    std::string badCoordinates; // reference of the first part with a non-finite coordinate
    AIGeom::Vec targetOf(int i) const;
    void record(int i, bool placed, const std::string& reason);
    void placeClusters();

    // Annealing state, kept so the tests can drive single candidates.
    struct Pose {
        int part = 0;
        double x = 0, y = 0, rotation = 0;
        double px = 0, py = 0, prot = 0;
    };
    std::vector<int> movable;
    std::vector<std::vector<int>> followers;
    std::vector<Pose> candidate;
    void buildMovable();
    bool propose(double radius, AIPlaceRandom::Engine& engine);
    bool candidateLegal() const;
    double applyCandidate();
    void undoCandidate();

private:
    // Passes of the constructor.
    void readGroups(const std::vector<Group>& groups);
    void markParts();
    void findArrays();
    void markPowerStage();
    void pinFixedParts();
    void pinHeldParts(const AIBoardDefinition::Definition& def);
    void readCompanions();
    void findAnchors();
    // Passes of the run.
    bool measureBefore(Result& res);
    void legalise();
    bool moveToLegal(int part, const std::string& problem);
    void measureAfter(Result& res);
    // The parked parts, and a move for each part that left its place on the input board, with
    // its canonical check.
    void addMoves(Result& res);
    std::string summaryOf(const Result& res) const;
    std::string parkedText() const;
    // Passes of the choice of what to place.
    bool drawnRound(size_t part) const;
    void sortOut(size_t part, std::vector<char>& toPlace);
    void keepOnCarriers(std::vector<char>& toPlace);
    void layWhatStays(std::vector<char>& toPlace);
    void keepStandingGrids(std::vector<char>& toPlace);
    void reviewConnectors(std::vector<char>& toPlace);
    void sendTallAcross(std::vector<char>& toPlace);
    // Passes of the seed.
    void seedEdges(const std::vector<int>& list);
    void seedArrays();
    void seedThroughHole();
    double seedScore(int part) const;
    void seedGroups();
    void seedLeftovers();
    bool packTight(int part);

    struct Saved {
        double wire = 0, decap = 0, intent = 0, overflow = 0, crowding = 0, strand = 0;
        std::vector<int> nets;
        std::vector<double> lengths;
        std::vector<AIGeom::Bounds> boxes;
        std::vector<char> hadBox;
        std::vector<int> pairs;
        struct Measure {
            int constraint = 0;
            bool broken = false;
            double cost = 0;
        };
        std::vector<Measure> constraints;
    } saved_;
    // The intent term constraint by constraint (cost 0 where one holds), kept by the
    // annealing; rebuilt after initCost.
    std::vector<AIPcbIntent::Constraint> constraints_;
    std::vector<std::vector<int>> constraintsOfPart_;
    std::vector<double> constraintCost_;
    std::vector<char> constraintBroken_;
    std::vector<int> constraintMark_;
    bool constraintsCurrent_ = false;
    void measureConstraints();
    double constraintCostOf(size_t c, bool& broken) const;
    double intentFromConstraints() const;
    std::vector<int> netMark_, pairMark_;
    int mark_ = 0;
    // Pad centres of every part, kept by the pose changes; rebuilt after initCost.
    std::vector<std::vector<AIPcbMetrics::Point>> centres_;
    std::vector<std::vector<int>> pairPads_; // per decoupling pair: the served part's pads on its net
    bool centresCurrent_ = false;
    void measureCentres();
    void centresOf(size_t part);
    double lengthOf(size_t net);
    AIGeom::Bounds pinBoxOf(size_t net) const;
    double pairDistanceOf(size_t pair) const;
    mutable PartGrid grid_;
    mutable bool gridBuilt_ = false;
    void touched(const AIPcbMetrics::Part& part);
    void movePart(int i, double x, double y, double rotation);
};

} // namespace AIPcbPlacer::detail
