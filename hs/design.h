#pragma once
// The high-speed and power-integrity view of one board. Plain values in SI units (metres,
// seconds, hertz, ohms, volts, amperes); records refer to one another by exact,
// case-sensitive names and the first record with a name wins. An unset real is NaN (targets
// may also use 0 or less), an unset count -1.

#include "hs/constraints.h"
#include "hs/line_model.h"
#include "hs/stackup.h"

#include <limits>
#include <map>
#include <string>
#include <vector>

namespace HS {

// One straight piece of routed copper: a track, or with `pad` a pad's copper.
struct Segment {
    std::string id;
    std::string net;
    int layer = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // centre line
    double width = 0;
    double length = 0;
    bool excluded = false; // left out of the copper measures and the patch clearance test
    bool pad = false;      // never a crosstalk aggressor
};

struct ViaRef {
    std::string id;
    double x = 0, y = 0;
    int spanFrom = kTopLayer, spanTo = kBottomLayer; // the drilled span
    int usedFrom = kTopLayer, usedTo = kBottomLayer; // what the net uses; the rest of the span is the stub
    double drill = 0;
    double diameter = 0;
};

struct Net {
    std::string name;
    std::string className;
    std::vector<Segment> segments; // routed when not empty
    std::vector<ViaRef> vias;
    int pads = 0;
    // Filled by measureReturn.
    bool overNoPlaneMeasured = false;
    double overNoPlane = 0; // routed length over no reference copper
    double overNoPlaneX = 0, overNoPlaneY = 0;
    int overNoPlaneLayer = -1;
    // Filled by measureEdge.
    bool toPlaneEdgeMeasured = false;
    double toPlaneEdge = std::numeric_limits<double>::quiet_NaN(); // +inf far, NaN none
    double toPlaneEdgeX = 0, toPlaneEdgeY = 0;
    int toPlaneEdgeLayer = -1;

    // Sum of the segment lengths; 0 when unrouted.
    double length() const;
    // Segment lengths per board layer, only layers that have segments.
    std::map<int, double> lengthByLayer() const;
};

// One net class with its targets; a target of 0 or less (maxVias: negative) is not set.
struct ClassRules {
    std::string name;
    double width = 0;
    std::map<int, double> perLayerWidth;
    std::map<int, double> perLayerGap;
    double gap = 0;
    double clearance = 0;
    double z0 = 0;
    double zdiff = 0;
    double tolerance = 0; // percent
    double maxSkew = 0;
    double maxSkewTime = 0;
    double targetLength = 0;
    double lengthTolerance = 0;
    double rise = 0;
    int maxVias = -1;
    double maxStub = 0;
    double minCoupling = 0;  // percent
    double maxCrosstalk = 0; // percent
    double frequency = 0;
    double swing = 0;
    bool hard = false;

    double widthOn(int layer) const;
    double gapOn(int layer) const;
    // Any signal-integrity target is set (width, gap, clearance, tolerances, swing and hard
    // do not count).
    bool highSpeed() const;
};

struct Pair {
    std::string p;
    std::string n;
    std::string className;

    // p + " / " + n
    std::string id() const;
};

// One length-matching group: a time window when timeTolerance > 0, else a length window.
struct Group {
    std::string name;
    std::vector<std::string> nets;
    double tolerance = 0;
    double timeTolerance = 0;
};

struct PartPin {
    std::string pin;
    std::string net;
    double x = 0, y = 0;
};

struct Part {
    std::string ref;
    std::string value;
    std::string footprint;
    double x = 0, y = 0;
    bool bottom = false; // placed on the bottom side
    std::vector<PartPin> pins;

    // Farads of the value; NaN when it is not a capacitance.
    double capacitance() const;
    // A two-pin capacitor: reference "C" or "C" + digit, value a capacitance.
    bool capacitor() const;
    // More than two pins, reference "U", "U" + digit, "IC" or "IC" + digit.
    bool ic() const;
    // The case size ("0402") in the footprint or value; empty when none.
    std::string package() const;
};

// A via of a plane net that can carry return current between layers.
struct StitchVia {
    std::string net;
    double x = 0, y = 0;
    int fromLayer = kTopLayer, toLayer = kBottomLayer;
};

// One instance of an interface profile.
struct Interface {
    std::string id;
    std::string profile; // "usb2-hs" ...
    std::string name;
    std::string variant;
    std::vector<std::string> pairs; // pair ids "P / N"
    std::vector<std::string> nets;
    std::map<std::string, std::string> roles;

    // The halves of every pair, then the single nets.
    std::vector<std::string> allNets() const;
    // Empty when the net has no role.
    std::string roleOf(const std::string& net) const;
};

struct Rail {
    // A piece of the rail's copper facing a ground plane on the next copper layer.
    struct PlanePiece {
        int layer = -1;
        int facingLayer = -1;
        std::string facing;
        double area = 0;    // m^2
        double spacing = 0; // dielectric between the two layers
        double er = 4.3;
    };

    std::string net;
    double voltage = std::numeric_limits<double>::quiet_NaN();
    bool voltageFromName = false;
    double ripple = std::numeric_limits<double>::quiet_NaN(); // percent of voltage
    double transient = std::numeric_limits<double>::quiet_NaN();
    double dc = std::numeric_limits<double>::quiet_NaN();
    double bandLow = 100000;
    double bandHigh = 100000000;
    bool planesMeasured = false; // planes and the narrowest-track fields hold values
    std::vector<PlanePiece> planes;
    double narrowestTrack = 0; // 0 or less: only pours
    int narrowestLayer = -1;
    double narrowestX = 0, narrowestY = 0;
};

struct Design {
    std::string name;
    Stackup stackup;
    std::vector<ClassRules> classes;
    std::vector<Net> nets;
    std::vector<Segment> neighbours; // other nets' copper around the modelled ones
    std::vector<Pair> pairs;
    std::vector<Group> groups;
    std::vector<Constraint> constraints;
    double defaultRise = 0; // 0 or less: none
    std::string stamp;      // the host's own text; only hashed
    double minWidth = 0;
    double minClearance = 0;
    std::vector<Part> parts;
    std::vector<StitchVia> stitchVias;
    std::vector<Interface> interfaces;
    std::vector<Rail> rails;
    std::vector<std::string> grounds; // ground nets beside those known by name
    std::string emcLimit;
    FabTolerance fabTolerance;
    double emcMargin = 0; // dB
    double roughness = 1e-6; // m RMS
    bool roughnessStated = false;
    std::vector<std::string> boardNets; // every net of the board; empty: unknown

    const Net* net(const std::string& name) const;
    Net* net(const std::string& name);
    const ClassRules* cls(const std::string& name) const;
    ClassRules* cls(const std::string& name);
    const Pair* pairOf(const std::string& net) const;
    const Pair* pair(const std::string& id) const;
    const Group* group(const std::string& name) const;
    const Interface* iface(const std::string& id) const;
    const Rail* rail(const std::string& net) const;
    const Part* part(const std::string& ref) const;
    bool isGround(const std::string& net) const;
    // Never a crosstalk aggressor: ground, a rail or a supply by name.
    bool isQuiet(const std::string& net) const;
    std::vector<const Interface*> interfacesOf(const std::string& net) const;
};

} // namespace HS
