#pragma once
// Helpers shared by the gate's sources.

#include "hs/patch/patch.h"
#include "hs/stackup.h"

#include <string>
#include <vector>

namespace HS::Gate::detail {

// Copper layers of the stack-up that are not planes, top to bottom.
std::vector<int> routingLayers(const Stackup& stackup);
// "F.Cu 0.120 mm, In2.Cu 0.100 mm" (with " / gap ..." when asked); "no routing layer reaches it".
std::string layersText(const std::vector<LayerGeometry>& layers, bool withGap);
bool startsWith(const std::string& text, const char* prefix);
// A track's length, the distance between its ends when it has none.
double lengthOf(const Segment& track);

} // namespace HS::Gate::detail
