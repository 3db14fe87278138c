#pragma once
// Disjoint sets over the indices 0..n-1 (union-find) that the engines share. Light on
// purpose: the standard library only. Plain integer work, so every machine keeps the same
// roots.
//
// Which root a set keeps depends only on the joins made and their order, never on the
// finds between them: join keeps the smaller root, so a set's root is its smallest index;
// joinInto keeps the root of its second argument's set. find walks without recursion and
// hangs every index it passes straight under the root.

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace AIGeom {

struct DisjointSets {
    // up[i] is the index i hangs under; a root hangs under itself.
    std::vector<int> up;

    // n sets, each index its own root.
    explicit DisjointSets(std::size_t n) : up(n) { std::iota(up.begin(), up.end(), 0); }

    // The root of a's set. a lies in 0..n-1.
    int find(int a) {
        int root = a;
        while (up[root] != root) root = up[root];
        while (up[a] != root) {
            const int next = up[a];
            up[a] = root;
            a = next;
        }
        return root;
    }
    // Joins the sets of a and b; the smaller of the two roots stays root.
    void join(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) up[std::max(a, b)] = std::min(a, b);
    }
    // Joins a's set into b's: b's root stays root.
    void joinInto(int a, int b) {
        a = find(a);
        b = find(b);
        if (a != b) up[a] = b;
    }
};

} // namespace AIGeom
