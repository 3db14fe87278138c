// The independent placement judge on a small board: each fault it must name, and a legal
// result it must pass.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/builders.h"
#include "support/placement_judge.h"

namespace {

AIPcbMetrics::Board judgeBoard() {
    AIPcbMetrics::Board b;
    b.edge = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
    b.parts = {BvTest::part("R1", 10, 10, -1, -1, 1, 1), BvTest::part("R2", 20, 10, -1, -1, 1, 1),
               BvTest::part("H1", 5, 25, -1.5, -1.5, 1.5, 1.5), BvTest::part("U1", 30, 20, -2, -2, 2, 2)};
    b.parts[2].footprint = "MountingHole_3.2mm_M3";
    b.parts[3].status |= AIPcbMetrics::kStatusLocked;
    return b;
}

AIPcbPlacer::Move to(const std::string& ref, double x, double y, double rotation = 0) {
    return {ref, x, y, rotation, "", -1};
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l + "\n";
    return s;
}

} // namespace

TEST(PlacementJudge, NamesEachFaultAndPassesALegalResult) {
    const AIPcbMetrics::Board board = judgeBoard();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<AIPcbPlacer::Move> moves;
        std::vector<std::string> parked;
        std::string faults;
    };
    const std::vector<Case> cases = {
        {"legal", {to("R1", 15, 20), to("R2", 25, 5, 90), to("H1", 5, 25), to("U1", 30, 20)}, {}, ""},
        {"overlap", {to("R1", 19, 10.5)}, {}, "R1 overlaps R2 by 150e-2 mm2\n"},
        {"off the board", {to("R2", 39.5, 10)}, {}, "R2 leaves the board by 100e-2 mm2\n"},
        {"twice", {to("R1", 15, 20), to("R1", 16, 20)}, {}, "R1 moved more than once\n"},
        {"no number", {to("R1", nan, 20)}, {}, "R1 moved to a pose that is no number\n"},
        {"hole", {to("H1", 5, 20)}, {}, "H1, a mounting hole, moved\n"},
        {"locked", {to("U1", 30, 20, 90)}, {}, "U1, a locked part, moved\n"},
        {"locked parked", {to("U1", 50, 40)}, {"U1"},
         "U1, a locked part, moved\nU1 parked though its courtyard fits at (2.75, 2.75) at 0\n"},
        {"parked with room", {to("R2", 20, 40)}, {"R2"}, "R2 parked though its courtyard fits at (1.75, 1.75) at 0\n"},
    };
    for (const Case& c : cases) {
        AIPcbPlacer::Result r;
        r.moves = c.moves;
        r.parked = c.parked;
        EXPECT_EQ(joined(BvTest::placementFaults(board, r)), c.faults) << c.what;
    }
}

// A part parked on a board left without room for its courtyard is no fault; with room at a
// quarter turn it is.
TEST(PlacementJudge, ParkedPartFaultOnlyWhereItsCourtyardFits) {
    AIPcbMetrics::Board b;
    b.edge = {{0, 0}, {12, 0}, {12, 6}, {0, 6}};
    b.parts = {BvTest::part("U1", 3, 3, -2.5, -2.5, 2.5, 2.5), BvTest::part("R1", 9, 3, -1, -2.5, 1, 2.5)};
    AIPcbPlacer::Result r;
    r.moves = {to("R1", 20, 20)};
    r.parked = {"R1"};
    // Standing, R1 is taller than the board within its edge margin; turned it fits.
    EXPECT_EQ(joined(BvTest::placementFaults(b, r)), "R1 parked though its courtyard fits at (8.25, 1.75) at 90\n");
    b.parts.push_back(BvTest::part("C1", 9.75, 3, -1.25, -2.5, 1.25, 2.5));
    EXPECT_EQ(joined(BvTest::placementFaults(b, r)), "");
}
