/*
 * Draws random JSON values and swaps them into documents. randomJson calls itself with a depth one
 * lower, so nesting ends at depth 0; mutateJson walks down one random path, stops at a child with
 * chance 0.3 and puts a value of depth 2 there. Both tables in `words` need at least one entry, as
 * pick takes a remainder by the table's size.
 */
#include "support/random_json.h"

#include <cstdint>
#include <iterator>
#include <limits>

namespace BvTest {

namespace {

const char* pick(Rng& rng, std::span<const char* const> table) {
    return table[rng.below(static_cast<int>(table.size()))];
}

} // namespace

nlohmann::json randomJson(Rng& rng, int depth, const JsonWords& words) {
    // Cases 7 to 9 are the containers, so at depth 0 the draw ends at 6.
    switch (rng.below(depth > 0 ? 10 : 7)) {
    case 0: return nullptr;
    case 1: return rng.chance(0.5);
    case 2: return static_cast<std::int64_t>(rng.next()) >> rng.below(64);
    case 3: return rng.next() >> rng.below(64);
    case 4: {
        const double special[] = {0.0, -0.0, 1e300, -1e300, 2.0, 2.5, 31.0, 32.0, 1e-300, 4e9,
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
        return rng.chance(0.5) ? special[rng.below(12)] : rng.uniform(-2000, 2000);
    }
    case 5:
    case 6: return pick(rng, words.texts);
    case 7:
    case 8: {
        nlohmann::json o = nlohmann::json::object();
        const int n = rng.below(8);
        // A key drawn twice overwrites its earlier value, so the object may have fewer than n
        // members.
        for (int i = 0; i < n; ++i) o[pick(rng, words.keys)] = randomJson(rng, depth - 1, words);
        return o;
    }
    default: {
        nlohmann::json a = nlohmann::json::array();
        const int n = rng.below(5);
        for (int i = 0; i < n; ++i) a.push_back(randomJson(rng, depth - 1, words));
        return a;
    }
    }
}

void mutateJson(nlohmann::json& doc, Rng& rng, const JsonWords& words) {
    // Empty containers fall to the last branch and are replaced like scalars.
    if (doc.is_object() && !doc.empty()) {
        auto it = doc.begin();
        std::advance(it, rng.below(static_cast<int>(doc.size())));
        if (rng.chance(0.3)) *it = randomJson(rng, 2, words);
        else mutateJson(*it, rng, words);
    } else if (doc.is_array() && !doc.empty()) {
        nlohmann::json& e = doc[rng.below(static_cast<int>(doc.size()))];
        if (rng.chance(0.3)) e = randomJson(rng, 2, words);
        else mutateJson(e, rng, words);
    } else {
        doc = randomJson(rng, 2, words);
    }
}

} // namespace BvTest
