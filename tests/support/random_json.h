#pragma once
// Random JSON documents for the seeded fuzz tests: object keys and strings are drawn from the
// tables a test gives; numbers include the awkward ones (signed zero, huge, tiny, NaN, infinity).

#include "support/rng.h"

#include <nlohmann/json.hpp>

#include <span>

namespace BvTest {

struct JsonWords {
    std::span<const char* const> keys;
    std::span<const char* const> texts;
};

// A value of any type; arrays and objects only while `depth` is above 0.
nlohmann::json randomJson(Rng& rng, int depth, const JsonWords& words);
// Replaces one value somewhere in the document (the whole of a scalar) with a random one.
void mutateJson(nlohmann::json& doc, Rng& rng, const JsonWords& words);

} // namespace BvTest
