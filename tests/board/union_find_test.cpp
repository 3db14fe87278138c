#include "board/union_find.h"

#include <gtest/gtest.h>

#include <vector>

using AIGeom::DisjointSets;

namespace {

struct Op {
    bool into; // joinInto, else join
    int a, b;
};

// n sets, the joins made in order, and the root of each index after them.
struct Case {
    const char* name;
    int n;
    std::vector<Op> ops;
    std::vector<int> roots;
};

std::vector<int> roots(DisjointSets& sets) {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(sets.up.size()); ++i) out.push_back(sets.find(i));
    return out;
}

} // namespace

// The root each set keeps, with and without finds between the joins.
TEST(DisjointSets, RootKeptByEachJoin) {
    const Case cases[] = {
        {"no joins", 3, {}, {0, 1, 2}},
        {"join keeps the smaller root", 5, {{false, 3, 1}, {false, 4, 3}, {false, 0, 4}}, {0, 0, 2, 0, 0}},
        {"joinInto keeps the second's root", 5, {{true, 1, 3}, {true, 3, 4}, {true, 4, 2}}, {0, 2, 2, 2, 2}},
        {"joinInto within one set changes nothing", 3, {{true, 0, 1}, {true, 1, 0}}, {1, 1, 2}},
        {"joinInto onto a set's member keeps that set's root", 4, {{false, 2, 1}, {true, 0, 2}}, {1, 1, 1, 3}},
        {"join after joinInto keeps the smaller root", 4, {{true, 0, 3}, {false, 3, 2}}, {2, 1, 2, 2}},
    };
    for (const Case& c : cases)
        for (const bool findBetween : {false, true}) {
            DisjointSets sets(c.n);
            for (const Op& op : c.ops) {
                if (op.into)
                    sets.joinInto(op.a, op.b);
                else
                    sets.join(op.a, op.b);
                if (findBetween) roots(sets);
            }
            EXPECT_EQ(roots(sets), c.roots) << c.name << (findBetween ? ", finds between" : "");
        }
}

TEST(DisjointSets, WalksLongChainsWithoutRecursion) {
    const int n = 100000;
    DisjointSets sets(n);
    for (int k = 0; k + 1 < n; ++k) sets.joinInto(k, k + 1); // each root under the next: one chain
    EXPECT_EQ(sets.up[0], 1);
    EXPECT_EQ(sets.find(0), n - 1);
    EXPECT_EQ(sets.up[n / 2], n - 1); // compressed on the way
}
