#pragma once
// Meaning read from the names people gave nets: ground, supply or signal, and the voltage a
// name states. Hierarchical names are judged by their leaf, the text after the last "/".

#include <string>

namespace HS {

enum class PowerKind { Signal = 0, Ground = 1, Supply = 2 };

// Control words (EN, PG, SENSE, FB ...) make a net a signal even when it names a supply.
PowerKind powerKindOf(const std::string& net);
// Volts stated in the name ("3V3" 3.3, "1.8V", "+5V", "VDD_1V2"); NaN when none.
double voltageOfName(const std::string& net);

} // namespace HS
