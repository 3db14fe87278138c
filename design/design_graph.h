#pragma once
// The schematic design graph of one open project, as the host fills it: sheets,
// components with pins and fields, nets with their copper facts, footprints, libraries,
// stated rail voltages and the checkers' results (findings and recognised blocks).

#include "board/board_definition.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace AIGraph {

struct Sheet {
    std::string hostId;
    std::string name;
    std::string title;
    int32_t parent = -1;
    bool isRoot = false;
};

struct Pin {
    std::string number;
    std::string name;
    std::string type;
    std::string net;
};

struct Component {
    std::string ref;
    std::string value;
    std::string libId;
    std::string footprint;
    int32_t sheet = -1;
    bool excluded = false;
    bool offBoard = false;
    std::vector<Pin> pins;
    std::optional<int64_t> hostValue;
    std::map<std::string, std::string> fields;
};

// 0 signal, 1 gnd, 2 supply, 3 auto; any other value reads as signal.
using NetKind = int32_t;
constexpr NetKind kNetSignal = 0;
constexpr NetKind kNetGnd = 1;
constexpr NetKind kNetSupply = 2;
constexpr NetKind kNetAuto = 3;

// "signal", "gnd", "supply" or "auto".
const char* netKindName(NetKind kind);
// A rail is a ground or supply net.
bool isRail(NetKind kind);

// Copper facts of one net on the PCB; lengths and widths in mils.
struct NetPcb {
    int32_t segments = 0;
    float lengthMils = 0;
    int32_t vias = 0;
    bool hasZone = false;
    std::set<int32_t> hostIds;
    float narrowestMils = 0;
    float widestMils = 0;
    float narrowLengthMils = 0;
    float hostNumber = 0;
    bool routed = false;

    // Resistance of the whole routed length at the narrowest width, 1 oz copper.
    float resistanceMilliOhms() const;
    // Resistance of the copper routed at the narrowest width alone.
    float narrowestMilliOhms() const;
};

struct Net {
    std::string name;
    NetKind kind = kNetSignal;
    std::vector<std::string> pins;  // REF:PIN entries
    std::set<int32_t> hostIds;
    NetPcb pcb;
};

struct Pad {
    std::string number;
    std::string net;
    int64_t hostNumbers[3] = {0, 0, 0};
};

struct Footprint {
    std::string ref;
    std::string hostText;
    int32_t hostInt = 0;
    std::vector<Pad> pads;
};

struct Library {
    std::string name;
    std::string source;
    bool footprintLibrary = false;
};

// A rail voltage someone stated.
struct RailFact {
    std::string net;
    double vMin = 0;
    double vMax = 0;
    std::string quote;
    std::string source;
};

struct BoardPose {
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
};

struct Finding {
    std::string code;
    std::string severity;  // "error", "warning" or "info"
    std::string subject;
    std::string message;
    std::string why;
    std::string source;  // "structural", "contract" or "block"
};

// A recognised circuit block.
struct BlockMatch {
    std::string archetype;  // "power.buck", "power.ldo", ...
    std::string anchor;
    int32_t heuristic = 1;  // 0 when recognised from the anchor's contract
    std::map<std::string, std::string> ports;  // role -> net
    std::vector<std::string> parts;

    // The net at a port; a shared empty text when the role is absent.
    const std::string& port(const std::string& role) const;
    bool has(const std::string& role) const;
    // "warning" for a heuristic block, else null.
    const char* severityCeiling() const;
    // "step-down block (U4)".
    std::string label() const;
};

struct Design {
    std::string hostId;
    std::string name;
    std::vector<Sheet> sheets;
    std::vector<Component> components;
    std::map<std::string, Net> nets;
    std::vector<Footprint> footprints;
    std::vector<Finding> findings;
    std::vector<BlockMatch> blocks;
    std::vector<Library> libraries;
    std::vector<RailFact> railFacts;
    uint8_t hostByteA = 0;
    std::string hostTextA;
    std::string hostTextB;
    std::pair<int64_t, int64_t> hostPair{0, 0};
    std::map<std::string, BoardPose> boardPoses;
    uint16_t hostBytesB = 0;
    AIBoardDefinition::Definition board;
    uint8_t hostByteC = 0;
    std::string hostTextC;
    std::string hostTextD;

    // Exact, case-sensitive lookups; null when absent. First match in vector order.
    const Component* findComponent(const std::string& ref) const;
    const Net* findNet(const std::string& name) const;
    const Footprint* findFootprint(const std::string& ref) const;
    int findingCount(const std::string& code) const;
    // Index of the sheet the query names by sheet key, or -1; `fuzzy` allows a
    // substring pass after the exact one.
    int findSheet(const std::string& query, bool fuzzy) const;
};

// Comparison key of a sheet name: spaces, '-' and '_' dropped, ASCII lower-cased,
// cut at the last '.' unless that is the first character.
std::string sheetKey(const std::string& text);

} // namespace AIGraph
