#pragma once
// Builders of members, boards, connectors and connections for the assembly check tests.

#include "board/assembly.h"
#include "support/findings.h"

#include <string>
#include <vector>

namespace asmtest {

using namespace AIAssembly;

inline Member member(const std::string& id, const std::string& label = "", const std::string& pcb = "") {
    Member m;
    m.id = id;
    m.label = label;
    m.pcb = pcb;
    return m;
}

// A connector whose pins are named 1, 2, ... and carry the given nets ("" for none).
inline Connector connector(const std::string& ref, const std::vector<std::string>& nets,
                           Gender gender = Gender::unknown) {
    Connector c;
    c.ref = ref;
    c.gender = gender;
    for (std::size_t k = 0; k < nets.size(); ++k) {
        Pin p;
        p.name = std::to_string(k + 1);
        p.net = nets[k];
        c.pins.push_back(p);
    }
    return c;
}

// Places the connector: pin k at `first` + k * `step`; the connector at its first pin.
inline Connector& place(Connector& c, AIBoardDefinition::Pt first, AIBoardDefinition::Pt step = {2.54, 0}) {
    c.placed = true;
    c.at = first;
    for (std::size_t k = 0; k < c.pins.size(); ++k)
        c.pinAt[c.pins[k].name] = {first.x + step.x * static_cast<double>(k), first.y + step.y * static_cast<double>(k)};
    return c;
}

// Sets the face: 1 underside, 0 top, -1 not stated.
inline Connector& side(Connector& c, int face) {
    c.sideKnown = face >= 0;
    c.underside = face == 1;
    return c;
}

// A board that was read, in its own frame ("pcb <id>").
inline Board board(const std::string& id, std::vector<Connector> connectors, std::vector<std::string> nets = {},
                   std::vector<std::string> power = {}) {
    Board b;
    b.id = id;
    b.read = true;
    b.connectors = std::move(connectors);
    b.nets = std::move(nets);
    b.powerNets = std::move(power);
    b.shapeSource = "pcb " + id;
    return b;
}

inline Interconnect link(const std::string& id, const std::string& a, const std::string& b,
                         Kind kind = Kind::direct) {
    Interconnect x;
    x.id = id;
    x.kind = kind;
    parseEnd(a, x.a);
    parseEnd(b, x.b);
    return x;
}

inline AIBoardStack::Level level(const std::string& id, double gap, double thickness = 1.6) {
    AIBoardStack::Level l;
    l.id = id;
    l.gapMm = gap;
    l.board.thicknessMm = thickness;
    return l;
}

using BvTest::codes;
using BvTest::withCode;

} // namespace asmtest
