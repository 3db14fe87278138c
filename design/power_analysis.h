#pragma once
// Rail voltages read from stated facts, net names, regulator outputs and power paths, and
// the supply pins judged against the ranges their contracts give; with the report text.

#include "design/contracts.h"
#include "design/design_graph.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace AIGraph {

enum class VoltageSource : int32_t { Stated = 0, NetName = 1, RegulatorOutput = 2, PowerPath = 3 };

// "stated", "net name", "regulator output", "power path"; "?" for any other value.
const char* voltageSourceName(VoltageSource source);

struct RailVoltage {
    std::string net;
    double vMin = 0;
    double vMax = 0;
    double certainMax = 0;  // a voltage the rail certainly reaches; never above vMax
    VoltageSource source = VoltageSource::Stated;
    std::string basis;
    std::vector<std::string> conflicts;
};

struct PinRating {
    std::string ref;
    std::string pin;
    std::string pinName;
    std::string net;
    double vMin = 0;
    double vMax = 0;
    bool hasVMin = false;
    bool hasVMax = false;
    std::string label;
    std::string severity;
    std::string why;
};

struct PowerViolation {
    PinRating rating;
    RailVoltage rail;
    bool above = false;    // false: below the minimum
    bool certain = false;  // sure, not only possible
};

struct UnratedPin {
    std::string ref;
    std::string pin;
    std::string pinName;
    std::string net;
    std::string part;
    double vMin = 0;
    double vMax = 0;
};

struct PowerReport {
    std::map<std::string, RailVoltage> rails;
    std::vector<PinRating> ratings;
    std::vector<PowerViolation> violations;
    std::vector<UnratedPin> unrated;
    std::vector<std::string> unknownSupplyNets;

    const RailVoltage* rail(const std::string& net) const;
};

// With `onlyRef` set, ratings, violations and unrated pins cover that component alone;
// rails and unknown supply nets always cover the whole design. Pins one store generation.
PowerReport analysePower(const Design& design, const ContractStore& store, const std::string& onlyRef);
PowerReport analysePower(const Design& design, const ContractSet& contracts, const std::string& onlyRef);

// "3.3 V", or "3–3.6 V" for a range.
std::string formatVolts(double a, double b);

// The rails, violations, unrated pins and unknown supply nets within a row budget.
std::string describePowerReport(const PowerReport& report, int maxRows);

} // namespace AIGraph
