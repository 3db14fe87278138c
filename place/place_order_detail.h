#pragma once
// Placement order internals shared by its sources and tests.

#include <string>

namespace AIPlaceOrder::detail {

// A resistor's value text read as ohms: 0R005 is 0.005, 5m 0.005, 2k2 2000; -1 when the
// text holds no number.
double ohms(const std::string& valueText);

} // namespace AIPlaceOrder::detail
