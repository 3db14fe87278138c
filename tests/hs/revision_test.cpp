/*
 * Pins down HS::revisionOf, which condenses a design into a short id, by comparing it with a
 * second implementation and with stored values. Gen makes seeded random designs with awkward
 * numbers and texts; Stream prints the fields that feedRevision hands it and hashes them, and the
 * two ids must agree. A filled sample design serves edits that must keep the id and edits that
 * must change it. The last test repeats the seeded designs on several threads and in a child
 * process, which runs another test from here and returns its ids through standard output.
 */
#include "hs/revision.h"
#include "hs_reference.h"
#include "support/child_process.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A second writing of the hashed stream: every field is printed with printf into one text,
// which is then hashed in one pass.
class Stream {
public:
    std::string bytes;
    // The closing 0xff byte marks where a field ends; without it "ab", "c" and "a", "bc" would
    // give the same bytes. It cannot occur in valid UTF-8 text.
    void text(const std::string& s) {
        bytes += s;
        bytes += '\xff';
    }
    void whole(long long v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%lld", v);
        text(buf);
    }
    // NaN and both infinities become -1, so the id cannot tell them apart. Six significant digits
    // hide small changes: 90.00001 prints as "90". Negative zero prints as "-0" and so differs
    // from 0. printf takes the decimal sign from the locale, which ties this method to the C
    // locale.
    void real(double v) {
        if (std::isnan(v) || std::isinf(v)) v = -1;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", v);
        text(buf);
    }
    std::string id() const {
        std::uint64_t h = HS::kRevisionStart;
        // The bytes are read as unsigned char: where char is signed, 0xff would widen to -1 and
        // flip the upper bits of h as well. The multiplication wraps at 64 bits, which unsigned
        // arithmetic defines.
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ULL;
        }
        char buf[32];
        // Keeps the low 48 bits, which are twelve hex digits, padded with zeros so that the id has
        // 14 characters for any hash.
        std::snprintf(buf, sizeof buf, "r-%012llx", static_cast<unsigned long long>(h & 0xffffffffffffULL));
        return buf;
    }
};

// feedRevision decides which fields enter the stream and in what order; Stream adds the printing
// and the hash.
std::string referenceRevision(const HS::Design& d) {
    Stream s;
    HsTest::feedRevision(d, s);
    return s.id();
}

// Designs from the seeded generator, with NaN, infinities, -0, tiny and huge numbers.
struct Gen {
    // One sequence feeds all draws, so adding, removing or moving a draw changes the values that
    // come after it.
    BvTest::Rng rng;
    explicit Gen(std::uint64_t seed) : rng(seed) {}
    std::uint64_t next() { return rng.next(); }
    int below(int n) { return rng.below(n); }
    // Half of the twelve cases are special values, the rest lie between -0.1 and 0.1. Shifting by
    // 11 leaves 53 bits, which a double holds exactly; scaled, they reach about 9e-285 or 9e25 and
    // make the exponent form of the printed number appear.
    double real() {
        switch (below(12)) {
        case 0: return kNaN;
        case 1: return below(2) ? kInf : -kInf;
        case 2: return -0.0;
        case 3: return 0;
        case 4: return static_cast<double>(next() >> 11) * 1e-300;
        case 5: return static_cast<double>(next() >> 11) * 1e10;
        default: return rng.uniform(-0.1, 0.1);
        }
    }
    std::string text() {
        // Includes the empty text, the terminator byte 0xff itself, a two-byte UTF-8 character,
        // and "a=b", which holds the sign that joins net and role. The bound 9 below is the length
        // of this list and has to change with it.
        static const char* words[] = {"", "GND", "USB_DP", "3V3", "a=b", "\xff", "x / y", "\xc2\xb5", "CLK"};
        return words[below(9)];
    }
    // Gives 0 to 3, so lists are also left empty.
    int count() { return below(4); }
};

HS::Design randomDesign(Gen& g) {
    HS::Design d;
    d.name = g.text();
    d.stackup.stated = g.below(2);
    for (int i = g.count(); i > 0; --i) {
        HS::StackLayer l;
        l.kind = static_cast<HS::StackLayer::Kind>(g.below(3));
        l.name = g.text();
        l.thickness = g.real();
        l.boardLayer = g.below(40) - 2;
        l.plane = g.below(2);
        l.er = g.real();
        l.tanD = g.real();
        d.stackup.layers.push_back(l);
    }
    for (int i = g.count(); i > 0; --i) {
        HS::ClassRules c;
        c.name = g.text();
        for (double* v : {&c.width, &c.gap, &c.clearance, &c.z0, &c.zdiff, &c.tolerance, &c.maxSkew, &c.maxSkewTime,
                          &c.targetLength, &c.lengthTolerance, &c.rise, &c.maxStub, &c.minCoupling, &c.maxCrosstalk,
                          &c.frequency, &c.swing})
            *v = g.real();
        c.maxVias = g.below(5) - 1;
        c.hard = g.below(2);
        // Since C++17 the right side of an assignment is evaluated first, so the width is drawn
        // before the layer. A layer drawn twice overwrites its entry, and the map may end up with
        // fewer entries than count() gave.
        for (int k = g.count(); k > 0; --k) c.perLayerWidth[g.below(32)] = g.real();
        for (int k = g.count(); k > 0; --k) c.perLayerGap[g.below(32)] = g.real();
        d.classes.push_back(c);
    }
    // Captures g by reference, so net segments and neighbours draw from the same sequence as the
    // rest; a copy would repeat the same numbers.
    auto segment = [&g]() {
        HS::Segment s;
        s.id = g.text();
        s.net = g.text();
        s.layer = g.below(33) - 1;
        for (double* v : {&s.x0, &s.y0, &s.x1, &s.y1, &s.width, &s.length}) *v = g.real();
        s.pad = g.below(2);
        s.excluded = g.below(2);
        return s;
    };
    for (int i = g.count(); i > 0; --i) {
        HS::Net n;
        n.name = g.text();
        n.className = g.text();
        for (int k = g.count(); k > 0; --k) n.segments.push_back(segment());
        for (int k = g.count(); k > 0; --k) {
            HS::ViaRef v;
            for (double* x : {&v.x, &v.y, &v.drill, &v.diameter}) *x = g.real();
            // Runs from -5 to 34 with the ends drawn apart, so negative layers and spans with from
            // above to occur too.
            for (int* l : {&v.spanFrom, &v.spanTo, &v.usedFrom, &v.usedTo}) *l = g.below(40) - 5;
            n.vias.push_back(v);
        }
        d.nets.push_back(n);
    }
    d.stamp = g.text();
    for (int i = g.count(); i > 0; --i) d.neighbours.push_back(segment());
    for (int i = g.count(); i > 0; --i) {
        HS::Part p;
        p.ref = g.text();
        p.value = g.text();
        p.footprint = g.text();
        p.x = g.real();
        p.y = g.real();
        // Braces evaluate their items from left to right, which fixes the order of the draws;
        // arguments of an ordinary function call have no such order.
        for (int k = g.count(); k > 0; --k) p.pins.push_back({g.text(), g.text(), g.real(), g.real()});
        d.parts.push_back(p);
    }
    for (int i = g.count(); i > 0; --i)
        d.stitchVias.push_back({g.text(), g.real(), g.real(), g.below(40) - 5, g.below(40) - 5});
    for (int i = g.count(); i > 0; --i) {
        HS::Interface f;
        f.id = g.text();
        f.profile = g.text();
        f.name = g.text();
        f.variant = g.text();
        for (int k = g.count(); k > 0; --k) f.pairs.push_back(g.text());
        for (int k = g.count(); k > 0; --k) f.nets.push_back(g.text());
        for (int k = g.count(); k > 0; --k) f.roles[g.text()] = g.text();
        d.interfaces.push_back(f);
    }
    for (int i = g.count(); i > 0; --i) {
        HS::Rail r;
        r.net = g.text();
        for (double* v : {&r.voltage, &r.ripple, &r.transient, &r.dc, &r.bandLow, &r.bandHigh}) *v = g.real();
        d.rails.push_back(r);
    }
    for (int i = g.count(); i > 0; --i) d.grounds.push_back(g.text());
    d.emcLimit = g.text();
    d.emcMargin = g.real();
    // The comparison yields a bool; inside braces the int from below() would be a narrowing
    // conversion, which does not compile.
    d.fabTolerance = {g.real(), g.real(), g.real(), g.real(), g.below(2) == 1};
    for (int i = g.count(); i > 0; --i) d.pairs.push_back({g.text(), g.text(), g.text()});
    for (int i = g.count(); i > 0; --i) {
        HS::Group gr;
        gr.name = g.text();
        gr.tolerance = g.real();
        gr.timeTolerance = g.real();
        for (int k = g.count(); k > 0; --k) gr.nets.push_back(g.text());
        d.groups.push_back(gr);
    }
    for (int i = g.count(); i > 0; --i) {
        // Type, scope, unit, source, basis and note keep their defaults here, as they do not enter
        // the id; the invariance test below covers them.
        HS::Constraint c;
        c.id = g.text();
        c.target = g.real();
        c.min = g.real();
        c.max = g.real();
        c.hard = g.below(2);
        c.state = static_cast<HS::Constraint::State>(g.below(3));
        c.precedence = g.below(100) - 50;
        c.family = g.text();
        c.appliesTo = g.text();
        c.freq = g.real();
        d.constraints.push_back(c);
    }
    d.defaultRise = g.real();
    d.roughness = g.real();
    d.roughnessStated = g.below(2);
    return d;
}

// A small design in which every hashed list has an entry.
HS::Design filled() {
    // One stored id belongs to this design, so a changed value here changes that id. The edits
    // further down index its lists directly, such as layers[3] and parts[0].pins[0], and need
    // those entries to exist.
    HS::Design d = HS::Design{};
    d.stackup = HS::typicalStackup(4, 0.0016);
    HS::ClassRules c;
    c.name = "USB";
    c.zdiff = 90;
    c.perLayerWidth = {{0, 0.0002}, {31, 0.00018}};
    d.classes = {c};
    HS::Net n;
    n.name = "USB_DP";
    n.className = "USB";
    HS::Segment s;
    s.id = "t1.1";
    s.layer = 0;
    s.x0 = 0.001;
    s.x1 = 0.0016;
    s.width = 0.0002;
    s.length = 0.0006;
    n.segments = {s};
    n.vias.resize(1);
    // The second net differs from the first in its name alone, so the test that swaps them depends
    // on names and order being hashed.
    HS::Net m = n;
    m.name = "USB_DN";
    d.nets = {n, m};
    d.neighbours = {s};
    d.pairs = {{"USB_DP", "USB_DN", "USB"}};
    HS::Constraint k;
    k.id = "zdiff@pair:USB_DP / USB_DN";
    k.target = 90;
    d.constraints = {k};
    HS::Interface f;
    f.id = "usb0";
    f.roles = {{"USB_DP", "tx"}};
    d.interfaces = {f};
    HS::Rail r;
    r.net = "3V3";
    d.rails = {r};
    d.parts.resize(1);
    d.parts[0].pins.resize(2);
    d.stitchVias.resize(1);
    d.groups.resize(1);
    return d;
}

TEST(HsRevision, FormatAndFrozenValues) {
    const std::regex form("^r-[0-9a-f]{12}$");
    HS::Design empty; // every list empty, every text empty
    // Set here so that the stored id does not depend on the default roughness of a Design.
    empty.roughness = 0;
    EXPECT_TRUE(std::regex_match(HS::revisionOf(empty), form));
    // Ids are stored with runs and patches: these values must never change.
    EXPECT_EQ(HS::revisionOf(empty), "r-4a5c271f41a9");
    EXPECT_EQ(HS::revisionOf(filled()), "r-3cab0c26b1d3");
    HS::Design one = empty;
    // One constraint with default values must already change the id: an entry counts even when
    // nothing in it is set.
    one.constraints.resize(1);
    EXPECT_NE(HS::revisionOf(one), HS::revisionOf(empty));
}

TEST(HsRevision, InvariancesAndSensitivities) {
    const HS::Design base = filled();
    const std::string id = HS::revisionOf(base);
    using Edit = std::function<void(HS::Design&)>;
    struct Case { const char* what; Edit edit; };
    // These edits touch fields that are left out of the hash, or change a hashed number without
    // changing its printed form. Setting min to -1 and max to infinity keeps the id because
    // filled() leaves both unset, and unset prints as -1 too.
    const Case same[] = {
        {"design name", [](HS::Design& d) { d.name = "other"; }},
        {"min width and clearance", [](HS::Design& d) { d.minWidth = 1; d.minClearance = 1; }},
        {"board nets", [](HS::Design& d) { d.boardNets = {"A"}; }},
        {"stack-up source", [](HS::Design& d) { d.stackup.source = "stated"; }},
        {"layer material and plane net", [](HS::Design& d) {
             d.stackup.layers[2].material = "x";
             d.stackup.layers[3].planeNet = "PWR"; }},
        {"net pads", [](HS::Design& d) { d.nets[0].pads = 9; }},
        {"measured fields", [](HS::Design& d) {
             HS::Net& n = d.nets[0];
             n.overNoPlaneMeasured = true; n.overNoPlane = 1; n.overNoPlaneX = 1; n.overNoPlaneLayer = 3;
             n.toPlaneEdgeMeasured = true; n.toPlaneEdge = 1; n.toPlaneEdgeY = 2; n.toPlaneEdgeLayer = 1; }},
        {"segment id, net, excluded and pad", [](HS::Design& d) {
             HS::Segment& s = d.nets[0].segments[0];
             s.id = "x"; s.net = "y"; s.excluded = true; s.pad = true; }},
        {"via id", [](HS::Design& d) { d.nets[0].vias[0].id = "v9"; }},
        {"neighbour id, length, excluded", [](HS::Design& d) {
             // The pad flag is missing from this edit on purpose of the rule it shows: a
             // neighbour's pad flag enters the id, as the second list tests, while that of a net's
             // own segment does not.
             d.neighbours[0].id = "n"; d.neighbours[0].length = 5; d.neighbours[0].excluded = true; }},
        {"pin place", [](HS::Design& d) { d.parts[0].pins[0].x = 1; d.parts[0].pins[0].y = 1; }},
        {"interface name", [](HS::Design& d) { d.interfaces[0].name = "USB port"; }},
        {"rail measured fields", [](HS::Design& d) {
             HS::Rail& r = d.rails[0];
             r.voltageFromName = true; r.planesMeasured = true; r.planes.resize(1);
             r.narrowestTrack = 1; r.narrowestLayer = 2; r.narrowestX = 3; }},
        {"constraint type, scope, unit, source, basis, note", [](HS::Design& d) {
             HS::Constraint& c = d.constraints[0];
             c.type = HS::ConstraintType::Skew; c.scope = {HS::ScopeKind::Net, "x"}; c.unit = "m";
             c.source = "s"; c.basis = HS::Basis::Physics; c.note = "n"; }},
        {"NaN as -1 or infinity", [](HS::Design& d) { d.constraints[0].min = -1; d.constraints[0].max = kInf; }},
        {"six digits", [](HS::Design& d) { d.constraints[0].target = 90.00001; }},
        {"a segment end moved within six digits", [](HS::Design& d) { d.nets[0].segments[0].x1 += 1e-10; }},
        {"per-layer widths entered in another order", [](HS::Design& d) {
             // std::map iterates by ascending key, so entries made in the order 31, 0 are hashed
             // as 0, 31.
             std::map<int, double> m;
             m[31] = 0.00018;
             m[0] = 0.0002;
             d.classes[0].perLayerWidth = m; }},
    };
    for (const Case& c : same) {
        // Starts from a fresh copy, so edits do not add up and a failure belongs to the one named.
        HS::Design d = base;
        c.edit(d);
        EXPECT_EQ(HS::revisionOf(d), id) << c.what;
    }
    // These edits must show in the id, so each has to move away from the value filled() holds.
    // Digits are significant digits, not decimals: moving y1 from 0 to 1e-9 changes "0" to
    // "1e-09", while adding 1e-10 to 0.0016 in the first list vanishes. List order counts as well,
    // for nets and for pairs.
    const Case differ[] = {
        {"stack-up stated", [](HS::Design& d) { d.stackup.stated = true; }},
        {"layer thickness", [](HS::Design& d) { d.stackup.layers[2].thickness *= 1.001; }},
        {"layer plane flag", [](HS::Design& d) { d.stackup.layers[3].plane = false; }},
        {"two nets swapped", [](HS::Design& d) { std::swap(d.nets[0], d.nets[1]); }},
        {"0 and -0", [](HS::Design& d) { d.nets[0].segments[0].y0 = -0.0; }},
        {"a segment end moved by 1e-9 from 0", [](HS::Design& d) { d.nets[0].segments[0].y1 = 1e-9; }},
        {"stamp", [](HS::Design& d) { d.stamp = "s"; }},
        {"neighbour turned pad", [](HS::Design& d) { d.neighbours[0].pad = true; }},
        {"pin net", [](HS::Design& d) { d.parts[0].pins[0].net = "GND"; }},
        {"stitch via span", [](HS::Design& d) { d.stitchVias[0].toLayer = 2; }},
        {"interface role", [](HS::Design& d) { d.interfaces[0].roles["USB_DP"] = "rx"; }},
        {"rail voltage", [](HS::Design& d) { d.rails[0].voltage = 3.3; }},
        {"grounds", [](HS::Design& d) { d.grounds = {"SHIELD"}; }},
        {"fab tolerance stated", [](HS::Design& d) { d.fabTolerance.stated = true; }},
        {"pair order", [](HS::Design& d) { d.pairs.push_back({"A", "B", ""}); std::swap(d.pairs[0], d.pairs[1]); }},
        {"group time tolerance", [](HS::Design& d) { d.groups[0].timeTolerance = 1e-12; }},
        {"constraint state", [](HS::Design& d) { d.constraints[0].state = HS::Constraint::State::Disabled; }},
        {"constraint precedence", [](HS::Design& d) { d.constraints[0].precedence = 40; }},
        {"roughness stated", [](HS::Design& d) { d.roughnessStated = true; }},
        {"max vias", [](HS::Design& d) { d.classes[0].maxVias = 2; }},
        {"skew time", [](HS::Design& d) { d.classes[0].maxSkewTime = 1e-12; }},
        {"via used span", [](HS::Design& d) { d.nets[0].vias[0].usedTo = 2; }},
    };
    for (const Case& c : differ) {
        HS::Design d = base;
        c.edit(d);
        EXPECT_NE(HS::revisionOf(d), id) << c.what;
    }
    // Swapping two different constraints changes the id.
    HS::Design d = base;
    d.constraints.push_back(d.constraints[0]);
    // The copy needs an id of its own; swapping two equal constraints would leave the stream as it
    // was.
    d.constraints[1].id = "other";
    const std::string before = HS::revisionOf(d);
    std::swap(d.constraints[0], d.constraints[1]);
    EXPECT_NE(HS::revisionOf(d), before);
}

TEST(HsRevision, RoleEntryIsOneText) {
    // An entry is fed as one text, net "=" role: "A" -> "=b" and "A=" -> "b" both read "A==b".
    HS::Design a = filled(), b = filled();
    // If net and role were fed as two texts, the terminator would fall after "A" in one design and
    // after "A=" in the other, and the ids would differ.
    a.interfaces[0].roles = {{"A", "=b"}};
    b.interfaces[0].roles = {{"A=", "b"}};
    EXPECT_EQ(HS::revisionOf(a), HS::revisionOf(b));
}

std::vector<HS::Design> seededDesigns() {
    // The fixed seed gives the same 300 designs on each call, also in the child process, so ids
    // can be compared by position. One Gen runs through them all; a new one per design with this
    // seed would repeat the first.
    Gen g(0x9e3779b97f4a7c15ULL);
    std::vector<HS::Design> designs;
    for (int i = 0; i < 300; ++i) designs.push_back(randomDesign(g));
    return designs;
}

// With BV_HS_PRINT_IDS set (by the process test below) it also prints the ids, in the locale
// of the environment.
TEST(HsRevision, SecondImplementationAgreesOnSeededDesigns) {
    const std::vector<HS::Design> designs = seededDesigns();
    std::vector<std::string> reference; // printf needs the C locale
    for (const HS::Design& d : designs) reference.push_back(referenceRevision(d));
    const bool print = std::getenv("BV_HS_PRINT_IDS") != nullptr;
    // Takes the locale from the environment, after the references were printed. From here on
    // revisionOf has to give the same digits whatever decimal sign the locale uses.
    if (print) std::setlocale(LC_ALL, "");
    for (std::size_t i = 0; i < designs.size(); ++i) {
        const std::string id = HS::revisionOf(designs[i]);
        ASSERT_EQ(id, reference[i]) << "design " << i;
        // The parent process searches its child's output for this "id r-" form, so the two have to
        // change together.
        if (print) std::printf("id %s\n", id.c_str());
    }
    // Back to the C locale before the next reference is printed.
    if (print) std::setlocale(LC_ALL, "C");
    EXPECT_EQ(HS::revisionOf(filled()), referenceRevision(filled()));
}

TEST(HsRevision, SameIdAcrossThreadsAndProcesses) {
    const std::vector<HS::Design> designs = seededDesigns();
    std::vector<std::string> expected;
    for (const HS::Design& d : designs) expected.push_back(HS::revisionOf(d));
    // One list per thread, created before the threads start, so they write without a lock. The
    // designs are shared and only read.
    std::vector<std::vector<std::string>> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] {
            // t is captured by value because the loop changes it while threads run. Three rounds
            // give 900 ids per list, and the modulo below maps entry 300 back to design 0.
            for (int round = 0; round < 3; ++round)
                for (const HS::Design& d : designs) got[t].push_back(HS::revisionOf(d));
        });
    for (std::thread& t : threads) t.join();
    for (const auto& list : got)
        for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], expected[i % expected.size()]);

    // A fresh process of this program, in a German locale, computes the same ids.
    BvTest::Child child({std::string(BV_BINARY_DIR) + "/bv_hs_tests",
                         "--gtest_filter=HsRevision.SecondImplementationAgreesOnSeededDesigns"},
                        {{"BV_HS_PRINT_IDS", "1"}, {"LC_ALL", "de_DE.UTF-8"}});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.finish(60000));
    // A status of 0 also covers the child's own comparison with its references.
    EXPECT_EQ(child.status(), 0) << child.err();
    std::vector<std::string> printed;
    std::size_t at = 0;
    while ((at = child.out().find("id r-", at)) != std::string::npos) {
        // Skips the three characters of "id " and takes the 14 of the id: "r-" and twelve digits.
        // Moving on by 3 puts the next search behind this match.
        printed.push_back(child.out().substr(at + 3, 14));
        at += 3;
    }
    // Compares number and order too, so an id missing from the output fails as well as a wrong
    // one.
    EXPECT_EQ(printed, expected);
}

} // namespace
