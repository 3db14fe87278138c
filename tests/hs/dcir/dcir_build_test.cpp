#include "dcir_fixture.h"

#include <cmath>

using namespace HS::DcIr;
using namespace DcIrFixture;

namespace {

std::size_t cellAt(const Map& m, double x, double y) {
    int col, row;
    EXPECT_TRUE(m.at(x, y, col, row));
    return static_cast<std::size_t>(row) * m.nx + col;
}

// One net on a one-layer board with a source pad, ready for areas, loads and parts.
Problem plane(std::vector<Pt> outline) {
    Problem p = layers(1);
    NetCopper n;
    n.net = "VCC";
    n.areas.push_back(area(0, std::move(outline)));
    p.nets.push_back(n);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("U1", 3.3));
    return p;
}

int countKind(const Network& n, Element::Kind kind) {
    int c = 0;
    for (const Element& e : n.elements) c += e.kind == kind;
    return c;
}

} // namespace

TEST(DcIrBuild, SheetLinksFollowTheLanes) {
    Problem p = plane(rect(0, 0, 2 * mm, 1 * mm));
    p.nets[0].areas.push_back(area(0, rect(0, 2 * mm, 1.25 * mm, 3 * mm)));
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.net.maps.size(), 1u);
    const Map& m = b.net.maps[0];
    EXPECT_DOUBLE_EQ(m.sheet, 35e-6 / resistivity(25));
    // Two full cells: exactly one square.
    EXPECT_EQ(m.gRight[cellAt(m, 0.5 * mm, 0.5 * mm)], static_cast<float>(m.sheet));
    // A full cell beside one holding only its first sub-column: lanes of 4, 4 and 4.
    EXPECT_EQ(m.coverage[cellAt(m, 1.5 * mm, 2.5 * mm)], 4);
    EXPECT_EQ(m.gRight[cellAt(m, 0.5 * mm, 2.5 * mm)], static_cast<float>(m.sheet / 0.75));
    // The two strips do not touch: no link across the empty row between them.
    EXPECT_EQ(m.gDown[cellAt(m, 0.5 * mm, 0.5 * mm)], 0);
    EXPECT_EQ(b.net.elements.size(), 0u);
}

TEST(DcIrBuild, SplitCellGetsOneNodePerStrip) {
    // Cell (0..1 mm) holds two strips, at its first and its last sub-column; the right
    // neighbour is full and touches only the right strip.
    Problem p = plane(rect(0, 0, 0.25 * mm, 1 * mm));
    p.nets[0].areas.push_back(area(0, rect(0.75 * mm, 0, 2 * mm, 1 * mm)));
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok) << b.error;
    const Map& m = b.net.maps[0];
    const std::size_t split = cellAt(m, 0.5 * mm, 0.5 * mm);
    EXPECT_EQ(m.coverage[split], 8);
    // The first piece (the left strip) keeps the primary node and no link to the right.
    EXPECT_EQ(m.gRight[split], 0);
    ASSERT_EQ(countKind(b.net, Element::Kind::link), 1);
    const Element& e = b.net.elements[0];
    EXPECT_FLOAT_EQ(static_cast<float>(e.g), static_cast<float>(m.sheet / 0.75));
    EXPECT_EQ(e.b, m.node[split + 1]);
    EXPECT_NE(e.a, m.node[split]);
    EXPECT_NEAR(e.p0.x, 0.875 * mm, 1e-12);
    EXPECT_EQ(b.net.nodeCount, 3);
}

TEST(DcIrBuild, PadContactsTakeCellsCoveredFifteenOfSixteen) {
    // Cell 0..1 mm misses one sub-sample of the pad, cell 1..2 mm two.
    const std::vector<Pt> notched = {{0, 0},          {2 * mm, 0},      {2 * mm, 0.5 * mm}, {1.75 * mm, 0.5 * mm},
                                     {1.75 * mm, 1 * mm}, {1 * mm, 1 * mm}, {1 * mm, 0.75 * mm}, {0.75 * mm, 0.75 * mm},
                                     {0.75 * mm, 1 * mm}, {0, 1 * mm}};
    Problem p = plane(rect(-3 * mm, -3 * mm, 5 * mm, 4 * mm));
    p.nets[0].pads.push_back(pad("U1", "1", {0}, notched, {1 * mm, 0.5 * mm}));
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok) << b.error;
    const Map& m = b.net.maps[0];
    ASSERT_EQ(b.net.sourceContacts.size(), 1u);
    ASSERT_EQ(b.net.sourceContacts[0].size(), 1u);
    const int contact = b.net.sourceContacts[0][0].node;
    EXPECT_EQ(m.node[cellAt(m, 0.5 * mm, 0.5 * mm)], contact);
    EXPECT_NE(m.node[cellAt(m, 1.5 * mm, 0.5 * mm)], contact);
    EXPECT_EQ(b.net.fixedVolts[contact], 3.3);

    // No cell reaches 15: the best-covered (the first of equal counts) is the contact.
    Problem q = plane(rect(-3 * mm, -3 * mm, 5 * mm, 4 * mm));
    q.nets[0].pads.push_back(squarePad("U1", "1", {0}, 1 * mm, 0.5 * mm, 0.6 * mm));
    Built c = buildNets(q, {"VCC"}, 1 * mm);
    const Map& mq = c.net.maps[0];
    EXPECT_EQ(c.net.sourceContacts[0][0].node, mq.node[cellAt(mq, 0.5 * mm, 0.5 * mm)]);
    EXPECT_NE(c.net.sourceContacts[0][0].node, mq.node[cellAt(mq, 1.5 * mm, 0.5 * mm)]);
    EXPECT_TRUE(c.warnings.empty());
}

TEST(DcIrBuild, PadTooSmallAndMissingPinsWarn) {
    Problem p = plane(rect(0, 0, 4 * mm, 1 * mm));
    // A tiny pad off the copper: no cell of the pad has copper, its centre neither.
    p.nets[0].pads.push_back(squarePad("U1", "1", {0}, 3.5 * mm, 1.5 * mm, 0.05 * mm));
    Series s;
    s.ref = "R1";
    s.net_a = "VCC";
    s.pin_a = "1";
    s.net_b = "VCC";
    s.pin_b = "2";
    p.rail.series.push_back(s);
    Built b = buildNets(p, {"VCC", "VIN"}, 1 * mm);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.warnings, (std::vector<std::string>{
                              "U1.1 on F.Cu: the pad is smaller than the grid can see; it is not a contact on this layer",
                              "net VIN: no copper read from the board",
                              "source U1 has no pin on VCC that the board connects",
                              "R1: pins 1 (VCC) / 2 (VCC) not both found on the board; the part does not join the nets",
                          }));
    EXPECT_EQ(b.net.sourceContacts.size(), 1u);
    EXPECT_TRUE(b.net.sourceContacts[0].empty());
    ASSERT_EQ(b.net.seriesContacts.size(), 1u);
    EXPECT_TRUE(b.net.seriesContacts[0].empty());
    // Nothing is fixed, so nothing is reached and all copper is isolated.
    EXPECT_EQ(std::count(b.net.reached.begin(), b.net.reached.end(), 1), 0);
}

TEST(DcIrBuild, SpreadLoadDrawsByCoverage) {
    Problem p = plane(rect(-2 * mm, 0, 6 * mm, 1 * mm));
    p.nets[0].pads.push_back(squarePad("U1", "1", {0}, -1.5 * mm, 0.5 * mm, 1 * mm));
    p.nets[0].pads.push_back(pad("U2", "1", {0}, rect(0.5 * mm, 0, 2.5 * mm, 1 * mm), {1.5 * mm, 0.5 * mm}));
    p.rail.loads.push_back(load("U2", 1));
    Detail::BuildInput in;
    in.problem = &p;
    in.nets = {"VCC"};
    in.cell = 1 * mm;
    in.ownLoads = 0;
    Network n;
    std::vector<std::string> w;
    std::string e;
    ASSERT_TRUE(Detail::build(in, n, w, e)) << e;
    ASSERT_EQ(n.loadWeights.size(), 1u);
    ASSERT_EQ(n.loadWeights[0].size(), 3u);
    EXPECT_DOUBLE_EQ(n.loadWeights[0][0], 0.25);
    EXPECT_DOUBLE_EQ(n.loadWeights[0][1], 0.5);
    EXPECT_DOUBLE_EQ(n.loadWeights[0][2], 0.25);
    EXPECT_EQ(n.loadReached[0], 1);
    // The spread pad is plain copper: its cells keep their own nodes.
    EXPECT_NE(n.loadContacts[0][0].node, n.loadContacts[0][1].node);
}

TEST(DcIrBuild, LoadPinsAndPinResistance) {
    // Three pins of U2: 1 and 2 on the plane, 3 on an island.
    Problem p = plane(rect(0, 0, 6 * mm, 1 * mm));
    p.nets[0].areas.push_back(area(0, rect(0, 3 * mm, 1 * mm, 4 * mm)));
    p.nets[0].pads.push_back(squarePad("U1", "1", {0}, 0.5 * mm, 0.5 * mm, 1 * mm));
    p.nets[0].pads.push_back(squarePad("U2", "1", {0}, 4.5 * mm, 0.5 * mm, 1 * mm));
    p.nets[0].pads.push_back(squarePad("U2", "2", {0}, 5.5 * mm, 0.5 * mm, 1 * mm));
    p.nets[0].pads.push_back(squarePad("U2", "3", {0}, 0.5 * mm, 3.5 * mm, 1 * mm));
    p.rail.loads.push_back(load("U2", 1, {}, LoadModel::per_pin));
    Built perPin = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(perPin.ok);
    EXPECT_EQ(perPin.warnings,
              std::vector<std::string>{"U2: 1 of its 3 pins on VCC are not connected to the source"});
    EXPECT_EQ(perPin.net.loadContacts[0].size(), 2u);
    EXPECT_EQ(perPin.net.loadWeights[0], (std::vector<double>{0.5, 0.5}));

    // Lumped, the three pins of one net are one node, so the island is reached through it.
    p.rail.loads[0].model = LoadModel::lumped;
    Built lumped = buildNets(p, {"VCC"}, 1 * mm);
    EXPECT_TRUE(lumped.warnings.empty());
    EXPECT_EQ(lumped.net.loadContacts[0].size(), 3u);
    EXPECT_EQ(lumped.net.isolatedCount, 0);

    // Pin resistance: one package node for a lumped load, one per pin otherwise.
    p.rail.loads[0].pin_ohms = 0.01;
    Built pkg = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_EQ(pkg.net.loadContacts[0].size(), 1u);
    EXPECT_EQ(pkg.net.loadContacts[0][0].pin, "1,2,3");
    EXPECT_EQ(countKind(pkg.net, Element::Kind::pin), 3);
    p.rail.loads[0].model = LoadModel::per_pin;
    Built pkgPerPin = buildNets(p, {"VCC"}, 1 * mm);
    EXPECT_EQ(pkgPerPin.net.loadContacts[0].size(), 2u);  // the island pin is cut off
    EXPECT_EQ(countKind(pkgPerPin.net, Element::Kind::pin), 3);
}

TEST(DcIrBuild, SourcesFixTheirNodes) {
    Problem p = plane(rect(0, 0, 4 * mm, 1 * mm));
    p.nets[0].pads.push_back(squarePad("U1", "1", {0}, 0.5 * mm, 0.5 * mm, 1 * mm));
    p.nets[0].pads.push_back(squarePad("U3", "1", {0}, 3.5 * mm, 0.5 * mm, 1 * mm));
    p.rail.sources[0].volts = kUnset;  // an unstated voltage fixes 0 V
    p.rail.sources.push_back(source("U3", 5));
    p.rail.sources.push_back(source("U3", 12));  // the later source on a shared pad wins
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.net.fixedVolts[b.net.sourceContacts[0][0].node], 0);
    EXPECT_EQ(b.net.fixedVolts[b.net.sourceContacts[1][0].node], 12);
    // The return side fixes every source at 0 V and reads the return pins.
    p.rail.return_net = "VCC";
    p.rail.sources[2].return_pins = {"1"};
    Built r = buildNets(p, {"VCC"}, 1 * mm, true);
    ASSERT_EQ(r.net.sourceContacts[2].size(), 1u);
    EXPECT_EQ(r.net.fixedVolts[r.net.sourceContacts[2][0].node], 0);
}

TEST(DcIrBuild, IsolatedPiecesAreCountedAndCut) {
    Problem p = plane(rect(0, 0, 2 * mm, 2 * mm));
    p.nets[0].pads.push_back(squarePad("U1", "1", {0}, 1 * mm, 1 * mm, 2 * mm));
    for (int i = 0; i < 41; ++i) {
        const double x = 4 * mm * (i + 1);
        p.nets[0].areas.push_back(area(0, rect(x, 0, x + 2 * mm, 2 * mm)));  // exactly four cells
    }
    p.nets[0].areas.push_back(area(0, rect(0, 4 * mm, 1 * mm, 5 * mm)));  // one cell: too small
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.net.isolatedCount, 41);
    EXPECT_EQ(b.net.isolated.size(), 40u);
    EXPECT_NEAR(b.net.isolatedArea, 41 * 4e-6, 1e-15);
    EXPECT_EQ(b.net.isolated[0].net, "VCC");
    EXPECT_EQ(b.net.isolated[0].layer, 0);
    EXPECT_NEAR(b.net.isolated[0].max.x - b.net.isolated[0].min.x, 1 * mm, 1e-12);
}

TEST(DcIrBuild, TracksOnAndOffCopper) {
    Problem p = layers(2);
    NetCopper n;
    n.net = "VCC";
    n.areas.push_back(area(0, rect(0, 0, 10 * mm, 2 * mm)));
    Track on;
    on.id = "t1";
    on.layer = 0;
    on.points = {{1 * mm, 1 * mm}, {9 * mm, 1 * mm}};
    on.width_m = 0.2 * mm;
    n.tracks.push_back(on);
    Track leaves = on;
    leaves.id = "t2";
    leaves.points = {{5 * mm, 1 * mm}, {5 * mm, 1 * mm}, {5 * mm, 6 * mm}};
    n.tracks.push_back(leaves);
    Track alone = on;
    alone.id = "t3";
    alone.layer = 1;
    alone.points = {{0, 0}, {2.5 * mm, 0}};
    n.tracks.push_back(alone);
    p.nets.push_back(n);
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.net.tracks.size(), 3u);
    EXPECT_NEAR(b.net.tracks[1].length, 5 * mm, 1e-15);
    EXPECT_EQ(b.net.maps.size(), 1u);  // the track-only layer has no map
    std::vector<int> perTrack(3, 0);
    for (const Element& e : b.net.elements) {
        ASSERT_EQ(e.kind, Element::Kind::track);
        ++perTrack[e.index];
    }
    EXPECT_EQ(perTrack[0], 0);  // wholly on the pour
    EXPECT_EQ(perTrack[1], 5);  // only the steps that leave the copper
    EXPECT_EQ(perTrack[2], 3);  // a chain of free nodes, full steps
    for (const Element& e : b.net.elements) {
        if (e.index != 2) continue;
        EXPECT_NEAR(e.g, 0.2 * mm * 35e-6 / (resistivity(25) * (2.5 * mm / 3)), 1e-6);
    }
}

TEST(DcIrBuild, ViasJoinLayersAndSameDepthMerges) {
    Problem p = layers(2);
    NetCopper n;
    n.net = "VCC";
    n.areas.push_back(area(0, rect(0, 0, 4 * mm, 4 * mm)));
    n.areas.push_back(area(1, rect(0, 0, 4 * mm, 4 * mm)));
    for (int i = 0; i < 2; ++i) {
        Via v;
        v.id = "v" + std::to_string(i);
        v.at = {(1 + 2 * i) * mm + 0.5 * mm, 2.5 * mm};
        v.from = 0;
        v.to = 5;  // past the last layer: only valid layers are walked
        n.vias.push_back(v);
    }
    p.nets.push_back(n);
    Built b = buildNets(p, {"VCC"}, 1 * mm);
    ASSERT_TRUE(b.ok);
    ASSERT_EQ(countKind(b.net, Element::Kind::barrel), 2);
    ASSERT_EQ(b.net.vias.size(), 2u);
    EXPECT_EQ(b.net.vias[0].top, 0);
    EXPECT_EQ(b.net.vias[0].bottom, 31);
    EXPECT_NEAR(1 / b.net.elements[0].g, barrelResistance(0.3e-3, 25e-6, 1.6e-3, 25), 1e-15);

    // Layers left at one depth are joined without resistance, with one warning.
    p.layers[1].z_m = 0;
    Built flat = buildNets(p, {"VCC"}, 1 * mm);
    EXPECT_EQ(countKind(flat.net, Element::Kind::barrel), 0);
    EXPECT_EQ(flat.warnings,
              std::vector<std::string>{"layers F.Cu and B.Cu lie at the same depth: holes join them without resistance"});
    const Map& top = flat.net.maps[0];
    const Map& bottom = flat.net.maps[1];
    EXPECT_EQ(top.node[cellAt(top, 1.5 * mm, 2.5 * mm)], bottom.node[cellAt(bottom, 1.5 * mm, 2.5 * mm)]);
}

TEST(DcIrBuild, RefusedInputAndBudget) {
    Problem p = plane(rect(0, 0, 1 * mm, 1 * mm));
    p.nets[0].areas[0].outline[2].x = std::numeric_limits<double>::infinity();
    Built inf = buildNets(p, {"VCC"}, 1 * mm);
    EXPECT_FALSE(inf.ok);
    EXPECT_EQ(inf.error, "net VCC: copper at a coordinate that is not a finite number");

    std::atomic<bool> cancel{true};
    Problem q = plane(rect(0, 0, 1 * mm, 1 * mm));
    Detail::BuildInput in;
    in.problem = &q;
    in.nets = {"VCC"};
    in.cancel = &cancel;
    Network n;
    std::vector<std::string> w;
    std::string e;
    EXPECT_FALSE(Detail::build(in, n, w, e));
    EXPECT_EQ(e, "cancelled");

    // The cell has a floor of 1 um: a zero cell over 1 m asks for far too many cells.
    Problem big = plane(rect(0, 0, 1, 1));
    Built zero = buildNets(big, {"VCC"}, 0);
    EXPECT_FALSE(zero.ok);
    EXPECT_EQ(zero.error.rfind("the grid for VCC on F.Cu would have 100000", 0), 0u) << zero.error;
    EXPECT_NE(zero.error.find(" cells: choose a larger cell"), std::string::npos);

    // One cell over the budget fails before anything is allocated: 151 x 397351 cells.
    Problem over = plane(rect(0, 0, 0.5, 0.5));
    over.nets[0].areas.push_back(area(0, rect(148.5, 397348.5, 149, 397349)));
    Built o = buildNets(over, {"VCC"}, 1);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "the grid for VCC on F.Cu would have 60000001 cells: choose a larger cell");
}

TEST(DcIrBuild, MapOfExactlyTheBudgetPasses) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "two gigabytes of rasters are too large for a sanitiser's shadow memory";
#endif
    // 7500 x 8000 cells of 1 m with copper in two opposite corners.
    Problem p = plane(rect(0, 0, 0.5, 0.5));
    p.nets[0].areas.push_back(area(0, rect(7497.5, 7997.5, 7498, 7998)));
    Built b = buildNets(p, {"VCC"}, 1);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.net.maps.size(), 1u);
    EXPECT_EQ(static_cast<long long>(b.net.maps[0].nx) * b.net.maps[0].ny, 60000000LL);
    EXPECT_EQ(b.net.nodeCount, 2);
}

TEST(DcIrBuild, ThroughHolePinIsOneContact) {
    Problem p = layers(2);
    NetCopper n;
    n.net = "VCC";
    n.areas.push_back(area(0, rect(0, 0, 6 * mm, 6 * mm)));
    n.areas.push_back(area(1, rect(0, 0, 6 * mm, 6 * mm)));
    Pad th = squarePad("J1", "1", {0, 1}, 3 * mm, 3 * mm, 2 * mm);
    th.bore_m = 1 * mm;
    n.pads.push_back(th);
    p.nets.push_back(n);
    p.rail.name = "VCC";
    p.rail.sources.push_back(source("J1", 5, {"1"}));
    Built b = buildNets(p, {"VCC"}, 0.5 * mm);
    ASSERT_TRUE(b.ok) << b.error;
    ASSERT_EQ(b.net.sourceContacts[0].size(), 1u);
    EXPECT_EQ(b.net.sourceContacts[0][0].layer, 0);
    const int node = b.net.sourceContacts[0][0].node;
    EXPECT_EQ(b.net.maps[0].node[cellAt(b.net.maps[0], 3.25 * mm, 3.25 * mm)], node);
    EXPECT_EQ(b.net.maps[1].node[cellAt(b.net.maps[1], 2.75 * mm, 2.75 * mm)], node);
    ASSERT_EQ(b.net.vias.size(), 1u);
    EXPECT_TRUE(b.net.vias[0].padHole);
    EXPECT_EQ(b.net.vias[0].id, "J1.1");
    EXPECT_EQ(b.net.vias[0].bottom, 31);
}
