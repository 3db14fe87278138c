#pragma once
// The route stage of a run and the routing the closing check asks of it: the engine chosen by
// the options, the oscillator lines laid before the fanout, and the stage's passes (pairs
// first, the chosen router, the hybrid engine's grid pass, repair, pairs after, the rail pours
// the routing tore and the count after them).

#include <set>
#include <string>

#include "layout/repair_detail.h"

namespace AIPcbLayout::detail {

struct Run;

// The routing engine of the options' text: "grid" the grid router, "v2" the second router,
// "hybrid" the second router and the grid router on what it left. Any other text is the grid.
enum class Engine { Grid, Second, Hybrid };
Engine engineOf(const std::string& text);

// The crystal nets (those asked, when nets are asked) routed first by the engine's router with
// vias made expensive on "no_via" nets, laid on the board and shown in a frame; an empty result
// without such nets.
AIPcbRouter::Result crystalLines(Run& run, Engine engine);
// The route stage with the engine: its passes in order, `crystal` counted into the routing.
void routeStage(Run& run, Engine engine, const AIPcbRouter::Result& crystal);
// The grid router on the nets within a short budget of its own; an empty result when the run
// stopped, routed nothing or has no grid router.
AIPcbRouter::Result routeAgain(Run& run, const std::set<std::string>& nets);

// Adds what a router laid to the run's routing: its copper (in front when `first`: laid before
// the run's router, whose connections did not count it, so its joined ones are counted in),
// length and findings. The records stay the run's.
void addLaid(AIPcbRouter::Result& routing, const AIPcbRouter::Result& laid, bool first);

} // namespace AIPcbLayout::detail
