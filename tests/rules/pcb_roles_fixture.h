#pragma once
// Boards for the circuit reading tests: parts whose pads sit in a row, 1 mm apart.

#include <string>
#include <utility>
#include <vector>

#include "pcb_rules_fixture.h"
#include "rules/pcb_roles.h"

namespace RolesFixture {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

struct Builder {
    Board board;

    Builder& net(const std::string& name, const std::string& kind) {
        board.nets.push_back(RulesFixture::net(name, kind));
        return *this;
    }
    // A part with one 0.6 mm pad per net, pads "1", "2", ... in a row along x about (x, y).
    Part& add(const std::string& ref, const std::vector<std::string>& nets, double x = 0, double y = 0,
              const std::string& footprint = "", const std::string& value = "") {
        std::vector<AIPcbMetrics::Pad> pads;
        const double first = -0.5 * static_cast<double>(nets.size() - 1);
        for (std::size_t i = 0; i < nets.size(); ++i)
            pads.push_back(RulesFixture::pad(std::to_string(i + 1), nets[i], first + static_cast<double>(i), 0, 0.6, 0.6));
        Part p = RulesFixture::part(ref, x, y, std::move(pads));
        p.footprint = footprint;
        p.value = value;
        board.parts.push_back(std::move(p));
        return board.parts.back();
    }
};

// Three pads near the bottom of a courtyard x -5..5, y courtyardTop..5: the rest is antenna.
inline void antennaModule(Part& p, double courtyardTop) {
    const double at[3][2] = {{-4, 2}, {4, 2}, {0, 4}};
    for (std::size_t i = 0; i < p.pads.size() && i < 3; ++i) p.pads[i].dx = at[i][0], p.pads[i].dy = at[i][1];
    p.hasCourtyard = true;
    p.courtyardX1 = -5;
    p.courtyardY1 = courtyardTop;
    p.courtyardX2 = 5;
    p.courtyardY2 = 5;
}

inline std::vector<std::string> ids(const AIPcbRoles::Analysis& a) {
    std::vector<std::string> out;
    for (const auto& c : a.constraints) out.push_back(c.id);
    return out;
}

inline std::vector<std::string> blockIds(const AIPcbRoles::Analysis& a) {
    std::vector<std::string> out;
    for (const auto& b : a.blocks) out.push_back(b.id);
    return out;
}

inline std::vector<std::string> questionIds(const AIPcbRoles::Analysis& a) {
    std::vector<std::string> out;
    for (const auto& q : a.questions) out.push_back(q.id);
    return out;
}

inline const AIPcbRoles::Constraint* constraint(const AIPcbRoles::Analysis& a, const std::string& id) {
    for (const auto& c : a.constraints)
        if (c.id == id) return &c;
    return nullptr;
}

} // namespace RolesFixture
