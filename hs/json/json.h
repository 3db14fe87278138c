#pragma once
// The HS JSON format "brevant.hs/1": writers and readers of every high-speed value. Lengths
// are written in millimetres, times in picoseconds and fractions in percent, with the unit
// in the key ("width_mm"); the model keeps SI units. Objects keep their keys sorted; a
// number that is not finite is written as null.
//
// Readers return true when the input was accepted; on failure they return false and, when
// `error` is not null, store the reason there. Unless a reader says otherwise it changes the
// target as it goes, so a failure part-way leaves the fields already read changed. A member
// of another JSON type where text, a flag or a whole number is read fails the reader with
// "<key> must be a text" (true or false, a number) before it changes anything; a number
// member of another type counts as absent. No reader throws.

#include "hs/checks.h"
#include "hs/constraints.h"
#include "hs/design.h"
#include "hs/line_model.h"
#include "hs/patch/patch.h"
#include "hs/protocols.h"
#include "hs/sim/sim.h"
#include "hs/stackup.h"

#include <nlohmann/json.hpp>

#include <string>

namespace HS::Json {

using json = nlohmann::json;

inline constexpr const char* kSchema = "brevant.hs/1";

// The value as compact text (indent < 0) or indented, invalid UTF-8 replaced by U+FFFD.
std::string dump(const json& value, int indent = -1);

// Number readers: the number under `key` when `value` is an object holding a JSON number
// there, otherwise the fallback unchanged. getMm scales a found value from millimetres to
// metres, getPs from picoseconds to seconds.
double getNum(const json& value, const char* key, double fallback);
double getMm(const json& value, const char* key, double fallback);
double getPs(const json& value, const char* key, double fallback);

// Design model.
json toJson(const Stackup& stackup);
json toJson(const LayerView& view);
json toJson(const ClassRules& rules);
json toJson(const Net& net, bool withDetail);
json toJson(const Interface& iface);
json toJson(const Rail& rail);
json summary(const Design& design);
// Replaces the stack-up only when the input is accepted.
bool fromJson(const json& in, Stackup& out, std::string* error);
// Fills in place; the texts read before a refusal stay replaced.
bool fromJson(const json& in, Interface& out, std::string* error);
// Fills in place; the flag that the voltage came from the name, the plane pieces and the
// narrowest track are not touched.
bool fromJson(const json& in, Rail& out, std::string* error);

// Constraints and checks.
json toJson(const Constraint& constraint);
json toJson(const CheckResult& result);
json toJson(const CheckRun& run);
// A refusal leaves the type (then the scope, then the unit) already replaced.
bool fromJson(const json& in, Constraint& out, std::string* error);

// Line solvers.
json toJson(const Estimate& estimate);
json toJson(const LineSpec& spec);
json toJson(const LineResult& result);
json compact(const LineResult& result);
// A refused structure changes nothing; a refusal by the cross-section's check leaves the
// numbers read.
bool fromJson(const json& in, LineSpec& out, std::string* error);

// Simulator and interface compliance.
json toJson(const Sim::Metrics& metrics);
json toJson(const Sim::PointToPoint& net);
json toJson(const Protocols::Summary& summary);
// A refusal leaves the numbers read before it changed.
bool fromJson(const json& in, Sim::PointToPoint& out, std::string* error);

// Patches.
json toJson(const PatchOp& op);
json toJson(const Patch& patch);
// A refusal leaves the fields read before it replaced; the embedded constraint, interface
// and rail are read in place.
bool fromJson(const json& in, PatchOp& out, std::string* error);

// Edit gate.
json toJson(const Gate::Intent& intent);
json toJson(const Gate::Intents& intents);
json toJson(const Gate::Finding& finding);
json toJson(const Gate::Delta& delta);
// Appends to the edit's lists; a refusal keeps the tracks and vias appended before the
// failing element.
bool fromJson(const json& in, Gate::Edit& out, std::string* error);

} // namespace HS::Json
