#pragma once
// Builders of high-speed designs for the rule-engine tests and benchmarks, and of DC IR-drop
// problems for the solver's benchmarks. Lengths in metres.

#include "hs/dcir/dcir.h"
#include "hs/design.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BvTest {

// The six-layer preset (F.Cu, In1 GND, In2, In3 PWR, In4 GND, B.Cu), confirmed or not.
HS::Stackup hsSixLayer(bool stated = true);
// A design with that stack-up and nothing else.
HS::Design hsDesign(bool stated = true);
// A straight track with its length set from its ends.
HS::Segment hsSegment(const std::string& net, int layer, double x0, double y0, double x1, double y1, double width);
HS::ViaRef hsVia(const std::string& id, double x, double y, int spanFrom, int spanTo, int usedFrom, int usedTo);
// A net of the class with the segments given (their net names set to it).
HS::Net hsNet(const std::string& name, const std::string& className, std::vector<HS::Segment> segments = {});
// A net of one straight track of `length` along +x at height y.
HS::Net hsStraightNet(const std::string& name, const std::string& className, int layer, double length,
                      double width = 0.0002, double y = 0);
HS::ClassRules hsClass(const std::string& name);
// A constraint with its id made from the type and scope and the scope's default precedence.
HS::Constraint hsConstraint(HS::ConstraintType type, HS::ScopeKind kind, const std::string& scope,
                            const std::string& unit, double min, double max, bool hard = true);

// A generated six-layer board: about `nets` high-speed nets in classes, pairs, length groups
// and interfaces, with vias, plane measures, stitching vias, decoupling capacitors and rails.
// The same seed gives the same design.
HS::Design hsGeneratedBoard(int nets, std::uint64_t seed);
// A realistic six-layer board at `scale` 1: 1000 nets of which 250 are high-speed (60 pairs,
// classes HS, TUNED, DIFF and SLOW, length groups), about 25k segments and 1.5k vias, 400
// parts, 8 rails and 10 interfaces; each doubling of `scale` doubles every count and the area.
HS::Design hsRealisticBoard(int scale, std::uint64_t seed);

// The copper layers of a 1.6 mm four-layer board: F.Cu, In1.Cu, In2.Cu and B.Cu (ids 0, 1, 2
// and 31), 35 um outside and 17.5 um inside, evenly spaced through the board.
std::vector<HS::DcIr::CopperLayer> dcFourLayers();

} // namespace BvTest
