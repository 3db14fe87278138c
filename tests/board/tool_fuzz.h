#pragma once
// Random JSON arguments for the tools' fuzz tests: atoms, arrays and objects of the tools'
// own keys, nested up to three deep, from the seeded generator.

#include "support/rng.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace toolfuzz {

struct Arguments {
    BvTest::Rng rng;
    std::vector<nlohmann::json> atoms;
    std::vector<std::string> keys;

    nlohmann::json next(int depth = 0) {
        const int pick = rng.below(depth > 2 ? 1 : 3);
        if (pick == 0) return atoms[static_cast<std::size_t>(rng.below(static_cast<int>(atoms.size())))];
        if (pick == 1) {
            nlohmann::json a = nlohmann::json::array();
            for (int i = rng.below(4); i > 0; --i) a.push_back(next(depth + 1));
            return a;
        }
        nlohmann::json o = nlohmann::json::object();
        for (int i = rng.below(5); i > 0; --i)
            o[keys[static_cast<std::size_t>(rng.below(static_cast<int>(keys.size())))]] = next(depth + 1);
        return o;
    }
};

} // namespace toolfuzz
