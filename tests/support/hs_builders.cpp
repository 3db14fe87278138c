#include "support/hs_builders.h"

#include "support/rng.h"

#include "hs/stackup.h"

#include <cmath>
#include <limits>

namespace BvTest {

HS::Stackup hsSixLayer(bool stated) {
    HS::Stackup s;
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
    s.length = std::hypot(x1 - x0, y1 - y0);
    return s;
}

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
        n.segments.push_back(hsSegment(name, layer, x, y, x + len, y, 0.00012 + 0.00002 * rng.below(5)));
        x += len;
        if (p + 1 < pieces) {
            const int to = kLayers[rng.below(3)];
            if (to != layer) {
                const bool through = rng.chance(0.6);
                n.vias.push_back(hsVia(name + "-v" + std::to_string(p), x, y, through ? 0 : std::min(layer, to),
                                       through ? 31 : std::max(layer, to), std::min(layer, to), std::max(layer, to)));
                layer = to;
            }
        }
    }
    if (index % 3 != 0) {
        n.overNoPlaneMeasured = true;
        n.overNoPlane = rng.chance(0.2) ? rng.uniform(0.0002, 0.004) : 0;
        n.overNoPlaneX = n.segments.front().x0;
        n.overNoPlaneY = y;
        n.overNoPlaneLayer = n.segments.front().layer;
    }
    if (index % 4 != 0) {
        n.toPlaneEdgeMeasured = true;
        n.toPlaneEdge = rng.chance(0.3) ? rng.uniform(0.0001, 0.002) : std::numeric_limits<double>::infinity();
        n.toPlaneEdgeX = n.segments.front().x1;
        n.toPlaneEdgeY = y;
        n.toPlaneEdgeLayer = rng.chance(0.5) ? n.segments.front().layer : -1;
    }
    return n;
}

} // namespace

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
        HS::Net b = a;
        b.name = base + "_N";
        for (HS::Segment& s : b.segments) {
            s.net = b.name;
            s.y0 += 0.0003;
            s.y1 += 0.0003;
        }
        if (!b.segments.empty() && rng.chance(0.5)) {
            b.segments.back().x1 += rng.uniform(0, 0.0004);
            b.segments.back().length = std::hypot(b.segments.back().x1 - b.segments.back().x0, 0.0);
        }
        for (HS::ViaRef& v : b.vias) {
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
        if (i % 10 == 9) n.segments.clear(), n.vias.clear();
        d.nets.push_back(std::move(n));
    }
    // Length groups over the tuned nets, in eights.
    HS::Group g;
    for (const HS::Net& n : d.nets) {
        if (n.className != "TUNED") continue;
        g.nets.push_back(n.name);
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

} // namespace BvTest
