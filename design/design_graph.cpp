/*
 * Holds the lookups and small derived values of the design graph: net kind names, trace
 * resistance, block ports, and searches for components, nets, footprints and sheets. The searches
 * return pointers or indexes into the Design's own containers, so a result is good only while
 * those containers stay unchanged. Absence is a normal result, given as null, -1 or an empty text.
 */
#include "design/design_graph.h"

namespace AIGraph {

const char* netKindName(NetKind kind) {
    switch (kind) {
    case kNetGnd: return "gnd";
    case kNetSupply: return "supply";
    case kNetAuto: return "auto";
    default: return "signal";
    }
}

bool isRail(NetKind kind) { return kind == kNetGnd || kind == kNetSupply; }

namespace {

constexpr float kCopperRhoOhmMil = 6.614e-4f;
constexpr float kOneOunceMils = 1.37f;

// Length times resistivity over the copper's cross-section, scaled to milliohms: 1000 mils at 10
// mils wide gives about 48.3. The negated tests also catch NaN, so unknown sizes yield 0 and there
// is no division by zero.
float milliOhms(float length, float width) {
    if (!(width > 0.0f)) return 0.0f;
    if (!(length > 0.0f)) return 0.0f;
    return (length * kCopperRhoOhmMil) / (width * kOneOunceMils) * 1000.0f;
}

} // namespace

float NetPcb::resistanceMilliOhms() const { return milliOhms(lengthMils, narrowestMils); }

float NetPcb::narrowestMilliOhms() const { return milliOhms(narrowLengthMils, narrowestMils); }

const std::string& BlockMatch::port(const std::string& role) const {
    static const std::string empty;
    auto it = ports.find(role);
    return it == ports.end() ? empty : it->second;
}

// A role that is present with an empty net name counts as absent.
bool BlockMatch::has(const std::string& role) const {
    auto it = ports.find(role);
    return it != ports.end() && !it->second.empty();
}

const char* BlockMatch::severityCeiling() const { return heuristic != 0 ? "warning" : nullptr; }

std::string BlockMatch::label() const {
    std::string shown = archetype;
    if (archetype == "power.buck") shown = "step-down block";
    else if (archetype == "power.ldo") shown = "linear regulator block";
    return shown + " (" + anchor + ")";
}

const Component* Design::findComponent(const std::string& ref) const {
    for (const Component& c : components)
        if (c.ref == ref) return &c;
    return nullptr;
}

const Net* Design::findNet(const std::string& name) const {
    auto it = nets.find(name);
    return it == nets.end() ? nullptr : &it->second;
}

const Footprint* Design::findFootprint(const std::string& ref) const {
    for (const Footprint& f : footprints)
        if (f.ref == ref) return &f;
    return nullptr;
}

int Design::findingCount(const std::string& code) const {
    int n = 0;
    for (const Finding& f : findings)
        if (f.code == code) ++n;
    return n;
}

// "Main Power.sch" and "main_power" both become "mainpower", so a file name matches a typed title.
std::string sheetKey(const std::string& text) {
    std::string key;
    key.reserve(text.size());
    for (char ch : text) {
        if (ch == ' ' || ch == '-' || ch == '_') continue;
        key.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    }
    auto dot = key.rfind('.');
    if (dot != std::string::npos && dot != 0) key.resize(dot);
    return key;
}

int Design::findSheet(const std::string& query, bool fuzzy) const {
    const std::string k = sheetKey(query);
    // An empty key is contained in any text, so without this exit the substring pass would pick
    // the first sheet.
    if (k.empty()) return -1;
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheetKey(sheets[i].name) == k || sheetKey(sheets[i].title) == k) return static_cast<int>(i);
    if (sheets.empty() || !fuzzy) return -1;
    // Runs only after the exact pass has seen all sheets, so an exact match late in the list beats
    // an earlier partial one.
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheetKey(sheets[i].name).find(k) != std::string::npos ||
            sheetKey(sheets[i].title).find(k) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

} // namespace AIGraph
