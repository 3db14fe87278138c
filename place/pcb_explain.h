#pragma once
// The role word of a part, read from its reference, footprint name and value.

#include <string>

#include "board/pcb_metrics.h"

namespace AIPcbExplain {

// One of "connector", "mechanical", "switch", "led", "crystal", "ic", "resistor",
// "capacitor", "inductor", "diode", "fuse", "other".
std::string role(const AIPcbMetrics::Part& part);

// The text begins with the prefix and a decimal digit follows it.
bool startsWithRef(const std::string& text, const std::string& prefix);

} // namespace AIPcbExplain
