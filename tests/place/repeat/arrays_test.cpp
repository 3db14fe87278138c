/*
 * Checks that matrices of parts are found from their net names alone: row and column names are
 * split into a base, a direction and a number, and parts are put into cells by those numbers.
 * Small boards are generated with LEDs that touch a row and a column directly, or with switches
 * that reach their row through a diode. The detected array is then checked for its member order,
 * its pitch and its companions. Further boards sit on the edge of a rule, such as too few filled
 * cells, two parts on one cell or a supply net in the path.
 */
#include "place/repeat/arrays.h"
#include "place/repeat/arrays_detail.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using AIPcbArrays::detect;
using placefix::twoPad;

// The word must be followed by a number, with or without an underscore, and nothing may come after
// it. The base is whatever stands before the word, in capitals whatever the input has, so led_row1
// and LED_ROW_01 belong to the same base and row. The value limits the number, not the count of
// digits: a long run of leading zeros is accepted.
TEST(Arrays, RowAndColumnNetNames) {
    struct Case {
        const char* name;
        bool is;
        const char* base;
        bool column;
        int number;
    };
    const Case cases[] = {
        {"ROW1", true, "", false, 1},          {"ROW_1", true, "", false, 1},
        {"LED_ROW_01", true, "LED_", false, 1}, {"led_row1", true, "LED_", false, 1},
        {"KEY_COLUMN5", true, "KEY_", true, 5}, {"XCOLUMN2", true, "X", true, 2},
        {"COL10", true, "", true, 10},          {"ROW", false, "", false, 0},
        {"ROWS1", false, "", false, 0},         {"ROW1A", false, "", false, 0},
        {"123", false, "", false, 0},           {"_1", false, "", false, 0},
        {"ROW2147483647", true, "", false, 2147483647},
        {"ROW2147483648", false, "", false, 0}, // beyond an int: no row net, no throw
        {"ROW000000000000000000000003", true, "", false, 3},
        {"ROW99999999999999999999999999", false, "", false, 0},
    };
    for (const Case& c : cases) {
        // The marker is no expected base, so a name with nothing before the word has to set the
        // base to empty and cannot just leave it alone.
        std::string base = "?";
        AIPcbArrays::detail::Key key;
        ASSERT_EQ(AIPcbArrays::detail::readKey(c.name, base, key), c.is) << c.name;
        if (!c.is) continue;
        EXPECT_EQ(base, c.base) << c.name;
        EXPECT_EQ(key.column, c.column) << c.name;
        EXPECT_EQ(key.number, c.number) << c.name;
    }
}

namespace {

// LEDs of 1.6 x 0.8 mm on the crossings of ROW1..4 and COL1..4, `count` of them row by row.
AIPcbMetrics::Board ledMatrix(int count, const std::string& prefix = "") {
    AIPcbMetrics::Board b;
    for (int k = 0; k < count; ++k) {
        // Numbers run along the rows: k = 5 gives row 2 and column 2, so D6 stands at (6, 6). A
        // count below 16 leaves the last rows short or missing.
        const int r = k / 4 + 1, c = k % 4 + 1;
        b.parts.push_back(twoPad(prefix + "D" + std::to_string(k + 1), c * 3.0, r * 3.0, prefix + "ROW" + std::to_string(r),
                                 prefix + "COL" + std::to_string(c)));
    }
    return b;
}

} // namespace

// The parts stand 3 mm apart, but the pitch comes from their size plus the gap of 1.0: 1.6 + 1.0 =
// 2.6 across and 0.8 + 1.0 = 1.8 down. A matrix without a base is shown with a question mark in
// its id.
TEST(Arrays, LedMatrix) {
    const std::vector<AIPcbArrays::Detected> found = detect(ledMatrix(16), 1.0, true);
    ASSERT_EQ(found.size(), 1u);
    const AIPcbIntent::Array& a = found[0].array;
    EXPECT_EQ(a.id, "matrix ?");
    EXPECT_EQ(a.rows, 4);
    EXPECT_EQ(a.cols, 4);
    ASSERT_EQ(a.members.size(), 16u);
    EXPECT_EQ(a.members[0], "D1");
    EXPECT_EQ(a.members[15], "D16");
    EXPECT_DOUBLE_EQ(a.pitchXMm, 2.6);
    EXPECT_DOUBLE_EQ(a.pitchYMm, 1.8);
    EXPECT_EQ(a.why, "the net names make it a 4 x 4 matrix (ROW / COL)");
    EXPECT_EQ(a.provenance.by, "rule");
    EXPECT_TRUE(found[0].companions.empty());
    EXPECT_EQ(found[0].explanation, "matrix ?: 16 part(s) in 4 x 4 at 2.6 x 1.8 mm");

    // Half the cells must be filled: seven LEDs over all rows and columns are too few.
    AIPcbMetrics::Board seven;
    const int cells[8][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {3, 2}, {4, 3}, {4, 4}};
    // All seven stand at (0, 0), since only the nets decide the cell. They touch every row and
    // every column, so the share of filled cells, 7 of 16, is what fails; D8 on row 4 and column 4
    // makes it 8 of 16 and the matrix is accepted.
    for (int k = 0; k < 7; ++k)
        seven.parts.push_back(twoPad("D" + std::to_string(k + 1), 0, 0, "ROW" + std::to_string(cells[k][0]),
                                     "COL" + std::to_string(cells[k][1])));
    EXPECT_TRUE(detect(seven, 1.0, true).empty());
    AIPcbMetrics::Board eight = seven;
    eight.parts.push_back(twoPad("D8", 0, 0, "ROW4", "COL4"));
    const std::vector<AIPcbArrays::Detected> sparse = detect(eight, 1.0, true);
    ASSERT_EQ(sparse.size(), 1u);
    // Empty cells stay in the list as empty names, so that an index still tells the cell. D6 is on
    // row 3 and column 2, which is index 2 * 4 + 1 = 9.
    EXPECT_EQ(std::count(sparse[0].array.members.begin(), sparse[0].array.members.end(), ""), 8);
    EXPECT_EQ(sparse[0].array.members[15], "D8");
    EXPECT_EQ(sparse[0].array.members[9], "D6");

    EXPECT_TRUE(detect(ledMatrix(3), 1.0, true).empty());
    AIPcbMetrics::Board twice = ledMatrix(16);
    // D6 already has this cell. The whole matrix is refused, instead of one of the two being
    // picked.
    twice.parts.push_back(twoPad("D99", 0, 0, "ROW2", "COL2")); // a second part on one cell
    EXPECT_TRUE(detect(twice, 1.0, true).empty());

    // Two bases give two arrays in byte order of the base.
    AIPcbMetrics::Board two = ledMatrix(16, "LED_");
    const AIPcbMetrics::Board keys = ledMatrix(16, "KEY_");
    // The KEY parts are added after the LED parts and still come first in the result, so the order
    // does not depend on the order of parts on the board. The id drops the base's trailing
    // underscore, while the explanation keeps it.
    two.parts.insert(two.parts.end(), keys.parts.begin(), keys.parts.end());
    const std::vector<AIPcbArrays::Detected> both = detect(two, 1.0, true);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].array.id, "matrix KEY");
    EXPECT_EQ(both[1].array.why, "the net names make it a 4 x 4 matrix (LED_ROW / LED_COL)");
}

namespace {

// Key switches of 6 x 6 mm on column nets, each with a diode of 3.8 x 1.6 mm from its own
// net to the row net; `privateNet` names the net between switch k and its diode.
AIPcbMetrics::Board keyMatrix(const std::function<std::string(int)>& privateNet) {
    AIPcbMetrics::Board b;
    for (int k = 0; k < 16; ++k) {
        // For k = 5 the path is COL2, SW6, K6, D6, ROW2. Neither part touches both a row and a
        // column, so the cell is only known by following the private net from the switch to its
        // diode.
        const std::string r = std::to_string(k / 4 + 1), c = std::to_string(k % 4 + 1), n = std::to_string(k + 1);
        b.parts.push_back(twoPad("SW" + n, 0, 0, "COL" + c, privateNet(k), 6, 6));
        b.parts.push_back(twoPad("D" + n, 0, 0, privateNet(k), "ROW" + r, 3.8, 1.6));
    }
    return b;
}

} // namespace

TEST(Arrays, KeyMatrixWithDiodes) {
    const AIPcbMetrics::Board b = keyMatrix([](int k) { return "K" + std::to_string(k + 1); });
    const std::vector<AIPcbArrays::Detected> found = detect(b, 1.0, true);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].array.members[5], "SW6");
    ASSERT_EQ(found[0].companions.size(), 16u);
    EXPECT_EQ(found[0].companions[0], "D1");
    EXPECT_DOUBLE_EQ(found[0].array.pitchXMm, 7);
    // The diode gets its own strip in each row: 6 + 1.0 for the switch, then 1.6 + 1.0 for the
    // diode, 9.6 in all. Its width of 3.8 is below the switch's 6, so the column pitch stays at 7.
    // With the last argument false no strip is added and the row pitch is 7 too.
    EXPECT_DOUBLE_EQ(found[0].array.pitchYMm, 7 + 1.6 + 1.0);
    EXPECT_EQ(found[0].explanation, "matrix ?: 16 part(s) in 4 x 4 at 7 x 9.6 mm, 16 companion(s) carry a row or column");
    EXPECT_DOUBLE_EQ(detect(b, 1.0, false)[0].array.pitchYMm, 7);

    // A rail between the first switch and its diode leads to no companion; other names do.
    for (const char* net : {"GND", "+5V", "VCC_IO", "+12V", "AGND", "3V3"}) {
        // Supply nets join many parts, so following one would pair a switch with a part that is
        // not its own. SW1 then has no row and its cell stays empty, while the other 15 still make
        // the matrix.
        const bool rail = std::string(net) != "AGND" && std::string(net) != "3V3";
        const AIPcbMetrics::Board one = keyMatrix([&](int k) { return k == 0 ? std::string(net) : "K" + std::to_string(k + 1); });
        const std::vector<AIPcbArrays::Detected> d = detect(one, 1.0, true);
        ASSERT_EQ(d.size(), 1u) << net;
        EXPECT_EQ(d[0].array.members[0], rail ? "" : "SW1") << net;
        EXPECT_EQ(d[0].companions.size(), rail ? 15u : 16u) << net;
    }
}
