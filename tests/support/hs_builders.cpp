/*
 * Builds HS designs for tests, from single segments, vias and nets up to whole boards. The small
 * builders fill a struct from their arguments and fixed sizes, and the board generators are put
 * together from them: hsGeneratedBoard lays nets in rows through routed, hsRealisticBoard spreads
 * them over an area through walk. Each generator draws from one Rng in a fixed order, so a seed
 * gives the same board again, and an added or moved draw changes what follows it. Nets are made
 * first, because groups, interfaces and part pins refer to them.
 */
#include "support/hs_builders.h"

#include "support/rng.h"

#include "hs/stackup.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace BvTest {

namespace {
// Given as the max of a constraint that states just a minimum. It compares unequal even to itself,
// so test for it with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

HS::Stackup hsSixLayer(bool stated) {
    HS::Stackup s;
    // Picks the preset by its id; if none has it, the stackup stays default-constructed apart from
    // `stated`.
    for (const HS::StackupPreset& p : HS::stackupPresets())
        if (p.id == "6l-1.6") s = p.stackup;
    s.stated = stated;
    return s;
}

HS::Design hsDesign(bool stated) {
    HS::Design d;
    d.name = "test";
    d.stackup = hsSixLayer(stated);
    return d;
}

HS::Segment hsSegment(const std::string& net, int layer, double x0, double y0, double x1, double y1, double width) {
    HS::Segment s;
    s.net = net;
    s.layer = layer;
    s.x0 = x0;
    s.y0 = y0;
    s.x1 = x1;
    s.y1 = y1;
    s.width = width;
    // The length is stored, not derived on reading, so code that moves an end later must set it
    // again.
    s.length = std::hypot(x1 - x0, y1 - y0);
    return s;
}

// The span is how far the barrel reaches, the used range the layers the net joins through it.
// Spanning 0 to 31 but used from 0 to 2, it has an unused part beyond layer 2. Lengths are in
// metres, so the drill is 0.3 mm and the diameter 0.6 mm.
HS::ViaRef hsVia(const std::string& id, double x, double y, int spanFrom, int spanTo, int usedFrom, int usedTo) {
    HS::ViaRef v;
    v.id = id;
    v.x = x;
    v.y = y;
    v.spanFrom = spanFrom;
    v.spanTo = spanTo;
    v.usedFrom = usedFrom;
    v.usedTo = usedTo;
    v.drill = 0.0003;
    v.diameter = 0.0006;
    return v;
}

HS::Net hsNet(const std::string& name, const std::string& className, std::vector<HS::Segment> segments) {
    HS::Net n;
    n.name = name;
    n.className = className;
    // Overwrites whatever net the given segments named, so a net and its segments always agree.
    for (HS::Segment& s : segments) s.net = name;
    n.segments = std::move(segments);
    n.pads = 2;
    return n;
}

HS::Net hsStraightNet(const std::string& name, const std::string& className, int layer, double length, double width,
                      double y) {
    return hsNet(name, className, {hsSegment(name, layer, 0, y, length, y, width)});
}

HS::ClassRules hsClass(const std::string& name) {
    HS::ClassRules c;
    c.name = name;
    c.width = 0.0002;
    c.clearance = 0.0002;
    return c;
}

HS::Constraint hsConstraint(HS::ConstraintType type, HS::ScopeKind kind, const std::string& scope,
                            const std::string& unit, double min, double max, bool hard) {
    HS::Constraint c;
    c.type = type;
    c.scope.kind = kind;
    // A board scope has no name, so a `scope` passed with it is dropped. The scope must be
    // complete before the id is made from it on the next line.
    c.scope.name = kind == HS::ScopeKind::Board ? std::string() : scope;
    c.id = HS::makeConstraintId(type, c.scope);
    c.unit = unit;
    c.min = min;
    c.max = max;
    c.hard = hard;
    c.source = "test";
    c.precedence = HS::defaultPrecedence(kind);
    return c;
}

namespace {

// A routed net of a few straight pieces on signal layers, joined by vias where it changes layer.
HS::Net routed(Rng& rng, const std::string& name, const std::string& cls, double y, int index) {
    static const int kLayers[] = {0, 2, 31};
    HS::Net n = hsNet(name, cls);
    const int pieces = 1 + rng.below(3);
    double x = 0.002;
    int layer = kLayers[rng.below(3)];
    for (int p = 0; p < pieces; ++p) {
        const double len = rng.uniform(0.005, 0.06);
        // The width is one of five steps from 0.12 to 0.20 mm.
        n.segments.push_back(hsSegment(name, layer, x, y, x + len, y, 0.00012 + 0.00002 * rng.below(5)));
        x += len;
        if (p + 1 < pieces) {
            const int to = kLayers[rng.below(3)];
            // Drawing the same layer again gives no via, so a net of three pieces has two vias at
            // most.
            if (to != layer) {
                // A through via spans 0 to 31 whatever layers it joins; otherwise the span equals
                // the used range and nothing is left over. Both kinds are needed for the classes'
                // stub limits to have something to tell apart.
                const bool through = rng.chance(0.6);
                n.vias.push_back(hsVia(name + "-v" + std::to_string(p), x, y, through ? 0 : std::min(layer, to),
                                       through ? 31 : std::max(layer, to), std::min(layer, to), std::max(layer, to)));
                layer = to;
            }
        }
    }
    // Every third index stays unmeasured, so the board holds nets with and without this figure. Of
    // the measured ones about a fifth get a length above zero.
    if (index % 3 != 0) {
        n.overNoPlaneMeasured = true;
        n.overNoPlane = rng.chance(0.2) ? rng.uniform(0.0002, 0.004) : 0;
        n.overNoPlaneX = n.segments.front().x0;
        n.overNoPlaneY = y;
        n.overNoPlaneLayer = n.segments.front().layer;
    }
    // Every fourth index stays unmeasured. Infinity is used for a measured net with no plane edge
    // near it, which keeps it apart from a net that was not measured.
    if (index % 4 != 0) {
        n.toPlaneEdgeMeasured = true;
        n.toPlaneEdge = rng.chance(0.3) ? rng.uniform(0.0001, 0.002) : std::numeric_limits<double>::infinity();
        n.toPlaneEdgeX = n.segments.front().x1;
        n.toPlaneEdgeY = y;
        n.toPlaneEdgeLayer = rng.chance(0.5) ? n.segments.front().layer : -1;
    }
    return n;
}

// A net routed as a walk of straight pieces along x and y over the signal layers, joined by
// vias where it changes layer; the walk stays inside the board.
HS::Net walk(Rng& rng, const std::string& name, const std::string& cls, int pieces, double width, double w,
             double h, double& viaBudget) {
    static const int kLayers[] = {0, 2, 31};
    HS::Net n = hsNet(name, cls);
    double x = rng.uniform(0.002, w - 0.002), y = rng.uniform(0.002, h - 0.002);
    int layer = kLayers[rng.below(3)];
    for (int p = 0; p < pieces; ++p) {
        // The sign picks the direction, and the pieces alternate: even ones run along x, odd ones
        // along y.
        const double len = rng.uniform(0.001, 0.006) * (rng.chance(0.5) ? 1 : -1);
        double nx = x, ny = y;
        // Steps are cut at 1 mm from the board's edge, so a piece can be shorter than the length
        // drawn, down to zero when the walk is already at that margin.
        if (p % 2 == 0) nx = std::clamp(x + len, 0.001, w - 0.001);
        else ny = std::clamp(y + len, 0.001, h - 0.001);
        n.segments.push_back(hsSegment(name, layer, x, y, nx, ny, width));
        x = nx;
        y = ny;
        // The budget is shared by all walks of a board through the reference. Once it is below 1
        // the chance is no longer drawn and later nets stay on the layer they start on.
        if (p + 1 < pieces && viaBudget >= 1 && rng.chance(0.1)) {
            const int to = kLayers[rng.below(3)];
            if (to != layer) {
                n.vias.push_back(hsVia(name + "-v" + std::to_string(p), x, y, 0, 31, std::min(layer, to),
                                               std::max(layer, to)));
                viaBudget -= 1;
                layer = to;
            }
        }
    }
    return n;
}

} // namespace

// The pairs take two nets for each six asked for and single nets fill up the rest: 60 nets give 10
// pairs and 40 singles, named S20 to S59. Below six nets there are no pairs and no interface.
HS::Design hsGeneratedBoard(int nets, std::uint64_t seed) {
    Rng rng(seed);
    HS::Design d = hsDesign(true);
    d.name = "generated";
    d.defaultRise = 200e-12;

    HS::ClassRules hs = hsClass("HS");
    hs.z0 = 50;
    hs.tolerance = 10;
    hs.maxVias = 2;
    hs.maxStub = 0.0008;
    hs.rise = 150e-12;
    hs.hard = true;
    HS::ClassRules tuned = hsClass("TUNED");
    tuned.targetLength = 0.05;
    tuned.lengthTolerance = 0.002;
    // routed makes up to two vias, so a TUNED net can break this limit while an HS net, allowed
    // two, cannot.
    tuned.maxVias = 1;
    HS::ClassRules diff = hsClass("DIFF");
    diff.zdiff = 90;
    diff.tolerance = 10;
    diff.maxSkew = 0.00015;
    diff.maxStub = 0.0005;
    diff.hard = true;
    HS::ClassRules slow = hsClass("SLOW");
    d.classes = {hs, tuned, diff, slow};

    const char* classes[] = {"HS", "TUNED", "SLOW"};
    int made = 0;
    double y = 0.001;
    // Differential pairs, a third of the nets.
    const int pairs = nets / 6;
    for (int p = 0; p < pairs; ++p, made += 2) {
        const std::string base = "D" + std::to_string(p);
        HS::Net a = routed(rng, base + "_P", "DIFF", y, made);
        // The N half starts as a copy, so both halves have the same pieces and layer changes; only
        // then is it moved 0.3 mm in y.
        HS::Net b = a;
        b.name = base + "_N";
        for (HS::Segment& s : b.segments) {
            s.net = b.name;
            s.y0 += 0.0003;
            s.y1 += 0.0003;
        }
        if (!b.segments.empty() && rng.chance(0.5)) {
            // Half of the pairs get up to 0.4 mm more on the N half, which can fall on either side
            // of DIFF's 0.15 mm skew limit. The piece runs along x, so its new length is the x
            // difference alone.
            b.segments.back().x1 += rng.uniform(0, 0.0004);
            b.segments.back().length = std::hypot(b.segments.back().x1 - b.segments.back().x0, 0.0);
        }
        for (HS::ViaRef& v : b.vias) {
            // Keeps the part after the net's name: D0_P-v1 becomes D0_N-v1.
            v.id = b.name + v.id.substr(a.name.size());
            v.y += 0.0003;
        }
        d.nets.push_back(a);
        d.nets.push_back(b);
        d.pairs.push_back({a.name, b.name, "DIFF"});
        y += 0.0012;
    }
    // Single-ended nets in the other classes; every tenth one unrouted.
    for (int i = made; i < nets; ++i, y += 0.0006) {
        const std::string name = "S" + std::to_string(i);
        HS::Net n = routed(rng, name, classes[i % 3], y, i);
        // Emptied after routing, so its random draws still happen and the nets after it do not
        // depend on this rule. The pad count and the plane measurements stay.
        if (i % 10 == 9) n.segments.clear(), n.vias.clear();
        d.nets.push_back(std::move(n));
    }
    // Length groups over the tuned nets, in eights.
    HS::Group g;
    for (const HS::Net& n : d.nets) {
        if (n.className != "TUNED") continue;
        g.nets.push_back(n.name);
        // Only full groups are kept. With 60 nets there are 13 tuned ones, S22 to S58, so one
        // group is made and five nets stay out of any.
        if (g.nets.size() == 8) {
            g.name = "G" + std::to_string(d.groups.size());
            g.tolerance = 0.001;
            d.groups.push_back(g);
            g.nets.clear();
        }
    }
    // One USB interface over the first pair, with its delay and vias requirements.
    if (!d.pairs.empty()) {
        HS::Interface usb;
        usb.id = "usb0";
        usb.profile = "usb2-hs";
        usb.name = "USB";
        usb.variant = "device";
        usb.pairs = {d.pairs.front().id()};
        d.interfaces.push_back(usb);
    }
    // GND stitching beside some layer changes and decoupling capacitors between the planes.
    for (const HS::Net& n : d.nets)
        for (const HS::ViaRef& v : n.vias)
            if (rng.chance(0.5)) d.stitchVias.push_back({"GND", v.x + rng.uniform(0.0003, 0.002), v.y, 0, 31});
    for (int c = 0; c < 12; ++c) {
        HS::Part cap;
        cap.ref = "C" + std::to_string(c + 1);
        cap.value = "100n";
        cap.footprint = "C_0402";
        cap.x = 0.004 * c;
        // The capacitors stand 4 mm apart, and their first pin meets the rail below by the net
        // name +3V3, so the two must be changed together.
        cap.pins = {{"1", "+3V3", cap.x, 0}, {"2", "GND", cap.x + 0.001, 0}};
        d.parts.push_back(cap);
    }
    HS::Rail rail;
    rail.net = "+3V3";
    rail.voltage = 3.3;
    rail.transient = 1;
    d.rails.push_back(rail);
    d.grounds = {"GND"};
    return d;
}

// One unit of `scale` is 100 by 80 mm with 1000 nets: 120 in pairs, 130 fast singles and 750
// others. The height and the counts grow together, so a larger board is about as dense as a small
// one.
HS::Design hsRealisticBoard(int scale, std::uint64_t seed) {
    Rng rng(seed);
    HS::Design d = hsDesign(true);
    d.name = "board";
    d.defaultRise = 500e-12;
    const double w = 0.1, h = 0.08 * scale;

    HS::ClassRules hs = hsClass("HS");
    hs.z0 = 50;
    hs.tolerance = 10;
    hs.maxVias = 3;
    hs.maxStub = 0.001;
    hs.rise = 200e-12;
    hs.maxCrosstalk = 5;
    HS::ClassRules tuned = hsClass("TUNED");
    tuned.targetLength = 0.06;
    tuned.lengthTolerance = 0.005;
    tuned.rise = 300e-12;
    HS::ClassRules diff = hsClass("DIFF");
    diff.width = 0.0001;
    diff.gap = 0.00015;
    diff.zdiff = 90;
    diff.tolerance = 10;
    diff.maxSkew = 0.00015;
    diff.minCoupling = 80;
    diff.rise = 100e-12;
    diff.hard = true;
    HS::ClassRules slow = hsClass("SLOW");
    d.classes = {hs, tuned, diff, slow};
    d.constraints.push_back(hsConstraint(HS::ConstraintType::Spacing, HS::ScopeKind::Class, "HS", "xH", 3, kNaN));
    d.constraints.push_back(
        hsConstraint(HS::ConstraintType::Spacing, HS::ScopeKind::Class, "DIFF", "m", 0.0002, kNaN, false));

    // Charged by walk for each via it places; the vias copied to the N halves are not counted.
    double vias = 1500.0 * scale;
    // 60 pairs: the N half runs beside the P half at the class pitch.
    for (int p = 0; p < 60 * scale; ++p) {
        const std::string base = "D" + std::to_string(p);
        // The height is passed 1 mm short, so the P half stops 2 mm below the top and the N half,
        // moved by 0.25 mm, stays inside the board.
        HS::Net a = walk(rng, base + "_P", "DIFF", 25, 0.0001, w, h - 0.001, vias);
        HS::Net b = a;
        b.name = base + "_N";
        for (HS::Segment& s : b.segments) {
            s.net = b.name;
            // A piece is moved across its own direction, by 0.25 mm: the class width of 0.1 plus
            // its gap of 0.15. Both ends move alike, so the stored length still holds. The exact
            // comparison works because walk copies the coordinate it does not change.
            const bool alongX = s.y0 == s.y1;
            (alongX ? s.y0 : s.x0) += 0.00025;
            (alongX ? s.y1 : s.x1) += 0.00025;
        }
        for (HS::ViaRef& v : b.vias) v.id = b.name + v.id.substr(a.name.size());
        d.nets.push_back(a);
        d.nets.push_back(b);
        d.pairs.push_back({a.name, b.name, "DIFF"});
    }
    // 130 single-ended high-speed nets, then 750 slow ones.
    for (int i = 0; i < 130 * scale; ++i)
        d.nets.push_back(walk(rng, "S" + std::to_string(i), i % 2 ? "HS" : "TUNED", 25, 0.00015, w, h, vias));
    // A third of these nets are SLOW and the others have no class, which covers nets without class
    // rules.
    for (int i = 0; i < 750 * scale; ++i)
        d.nets.push_back(walk(rng, "L" + std::to_string(i), i % 3 ? "" : "SLOW", 25, 0.0002, w, h, vias));
    // Length groups over the tuned nets, in tens.
    HS::Group g;
    for (const HS::Net& n : d.nets) {
        if (n.className != "TUNED") continue;
        g.nets.push_back(n.name);
        // One unit has 65 tuned nets, so six groups are made and five nets are left ungrouped.
        if (g.nets.size() == 10) {
            g.name = "G" + std::to_string(d.groups.size());
            g.tolerance = 0.002;
            d.groups.push_back(g);
            g.nets.clear();
        }
    }
    // Ten interfaces per board unit over the first pairs and single nets.
    static const char* kProfiles[] = {"usb2-hs", "usb3-ss", "pcie", "eth-mdi", "hdmi-tmds",
                                      "lvds",    "sata",    "mipi-dphy", "qspi", "sdmmc"};
    int pair = 0, single = 0;
    for (int i = 0; i < 10 * scale; ++i) {
        HS::Interface f;
        f.id = "if" + std::to_string(i);
        f.profile = kProfiles[i % 10];
        f.name = std::string(kProfiles[i % 10]) + " " + std::to_string(i);
        // The first eight profiles take two pairs each and the last two take five single nets
        // each. A unit uses 16 of its 60 pairs and S0 to S9, so no pair or net is in two
        // interfaces.
        if (i % 10 < 8) {
            for (int k = 0; k < 2; ++k) f.pairs.push_back(d.pairs[pair++ % d.pairs.size()].id());
        } else {
            for (int k = 0; k < 5; ++k) f.nets.push_back("S" + std::to_string(single++));
        }
        d.interfaces.push_back(f);
    }
    // Eight rails per board unit, with their capacitors and the ICs they feed.
    d.grounds = {"GND"};
    std::vector<std::string> rails;
    for (int r = 0; r < 8 * scale; ++r) {
        HS::Rail rail;
        rail.net = "+V" + std::to_string(r);
        // The voltages run from 1.0 to 3.1 V in steps of 0.3 and repeat after eight rails; the
        // names do not repeat.
        rail.voltage = 1.0 + 0.3 * (r % 8);
        rail.transient = 0.5 + 0.1 * (r % 8);
        rail.ripple = 3;
        rail.planesMeasured = true;
        rail.narrowestTrack = 0.0004;
        rail.narrowestLayer = 0;
        rail.planes.push_back({3, 4, "GND", 0.002 * scale, 0.0003, 4.5});
        d.rails.push_back(rail);
        // Kept by name so that the IC and capacitor pins below can be dealt out over the rails in
        // turn.
        rails.push_back(rail.net);
    }
    // 400 parts per board unit: 16 ICs, 184 capacitors, 200 resistors; every net ends on pins.
    std::size_t next = 0;
    // Hands out the nets in list order, starting again at the end, and gives the start of the
    // net's first segment as the pin's place. The net must have a segment, which walk ensures
    // here. ICs take 640 nets in a unit and resistors 200.
    const auto netPin = [&](double& x, double& y) {
        const HS::Net& n = d.nets[next++ % d.nets.size()];
        const HS::Segment& s = n.segments.front();
        x = s.x0;
        y = s.y0;
        return n.name;
    };
    for (int i = 0; i < 400 * scale; ++i) {
        HS::Part p;
        if (i < 16 * scale) {
            p.ref = "U" + std::to_string(i + 1);
            p.value = "IC";
            p.footprint = "QFN-48";
            p.x = rng.uniform(0.01, w - 0.01);
            p.y = rng.uniform(0.01, h - 0.01);
            for (int k = 0; k < 40; ++k) {
                double x = 0, y = 0;
                const std::string net = netPin(x, y);
                p.pins.push_back({std::to_string(k + 1), net, x, y});
            }
            // The supply pins sit at the part itself, while the 40 signal pins lie wherever their
            // nets start.
            p.pins.push_back({"41", rails[i % rails.size()], p.x, p.y});
            p.pins.push_back({"42", "GND", p.x + 0.0005, p.y});
        } else if (i < 200 * scale) {
            p.ref = "C" + std::to_string(i + 1);
            p.value = i % 3 ? "100n" : "10u";
            p.footprint = i % 3 ? "C_0402" : "C_0805";
            p.x = rng.uniform(0.005, w - 0.005);
            p.y = rng.uniform(0.005, h - 0.005);
            p.pins = {{"1", rails[i % rails.size()], p.x, p.y}, {"2", "GND", p.x + 0.001, p.y}};
        } else {
            p.ref = "R" + std::to_string(i + 1);
            p.value = "33";
            p.footprint = "R_0402";
            double x = 0, y = 0;
            const std::string net = netPin(x, y);
            // The resistor is placed on the start of its net, so its first pin touches the track.
            p.x = x;
            p.y = y;
            p.pins = {{"1", net, x, y}, {"2", "", x + 0.001, y}};
        }
        d.parts.push_back(p);
    }
    return d;
}

std::vector<HS::DcIr::CopperLayer> dcFourLayers() {
    std::vector<HS::DcIr::CopperLayer> layers;
    const char* names[4] = {"F.Cu", "In1.Cu", "In2.Cu", "B.Cu"};
    for (int i = 0; i < 4; ++i) {
        HS::DcIr::CopperLayer l;
        // The bottom layer has id 31, not 3, so an id must not be used as an index into this list.
        l.id = i == 3 ? 31 : i;
        l.name = names[i];
        l.thickness_m = i == 0 || i == 3 ? 35e-6 : 17.5e-6;
        // The layers are spaced evenly over 1.6 mm: 0, 0.533, 1.067 and 1.6 mm. Outer copper is 35
        // µm thick, inner copper half that.
        l.z_m = 1.6e-3 * i / 3;
        layers.push_back(l);
    }
    return layers;
}

} // namespace BvTest
