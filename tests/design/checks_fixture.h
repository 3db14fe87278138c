#pragma once
// Small designs and contract files for the checker tests.

#include "design/contracts.h"
#include "design/design_graph.h"
#include "fixture.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace checks {

using namespace AIGraph;
using fixture::part;
using fixture::twoPin;

// A store loaded from one contract file text.
struct Store {
    fixture::TempDir dir;
    ContractStore store;
    explicit Store(const std::string& json) { store.load(dir.write("contracts.json", json)); }
};

// Nets from the components' pins; GND-like names become grounds, the listed ones supplies.
inline void nets(Design& d, std::initializer_list<const char*> supplies = {}) {
    fixture::buildNets(d);
    for (auto& [name, n] : d.nets) {
        if (name == "GND") n.kind = kNetGnd;
        for (const char* s : supplies)
            if (name == s) n.kind = kNetSupply;
    }
}

inline int count(const std::vector<Finding>& fs, const std::string& code) {
    return static_cast<int>(std::count_if(fs.begin(), fs.end(), [&](const Finding& f) { return f.code == code; }));
}

inline const Finding* first(const std::vector<Finding>& fs, const std::string& code) {
    for (const Finding& f : fs)
        if (f.code == code) return &f;
    return nullptr;
}

} // namespace checks
