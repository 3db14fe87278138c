/*
 * Checks how a board and its definition become items in the copper index. addBoard turns pads,
 * vias, drawn copper and traces into items on their layers, and addOutline adds edges, holes,
 * keepouts and rule areas as obstacles. Since items are appended in a fixed order, the tests
 * compare the whole list of kind, layer and owner, then look at single items by index. The last
 * test loads one board into an empty index and into one already holding an item, and expects equal
 * answers.
 */
#include "board/geom.h"

#include "board/board_definition.h"
#include "board/pcb_metrics.h"
#include "support/builders.h"
#include "support/rng.h"

#include <gtest/gtest.h>

using namespace AIGeom;
using BvTest::pad;

namespace {

// The part of an item that shows where it came from and where it landed. Comparing lists of these
// also checks the loading order.
struct Seen {
    int kind, layer;
    std::string owner;
    bool operator==(const Seen& o) const { return kind == o.kind && layer == o.layer && owner == o.owner; }
};

// GoogleTest uses this to print readable values when a comparison of lists fails.
std::ostream& operator<<(std::ostream& os, const Seen& s) { return os << s.kind << "/" << s.layer << "/" << s.owner; }

std::vector<Seen> seen(const Copper& c) {
    std::vector<Seen> out;
    for (const Item& it : c.items) out.push_back({it.kind, it.layer, it.owner});
    return out;
}

// Gives one entry per matching item in load order, so a layer appears twice if the owner has two
// items on it.
std::vector<int> layersOf(const Copper& c, const std::string& owner) {
    std::vector<int> out;
    for (const Item& it : c.items)
        if (it.owner == owner) out.push_back(it.layer);
    return out;
}

AIPcbMetrics::Part partAt(const std::string& ref, double x, double y) {
    AIPcbMetrics::Part p;
    p.ref = ref;
    p.x = x;
    p.y = y;
    p.minX = x - 2;
    p.minY = y - 2;
    p.maxX = x + 2;
    p.maxY = y + 2;
    return p;
}

} // namespace

TEST(GeomLoad, PadsOwnersKindsAndLayers) {
    AIPcbMetrics::Board b;
    b.copperLayers = 4;
    AIPcbMetrics::Part u = partAt("U1", 10, 10);
    // Pads sharing a number get #2, #3 and so on in load order. The count is kept per number, so
    // pad 2 in between does not restart that of pad 1.
    u.pads = {pad("1", "A", 0, 0, 1, 1), pad("1", "A", 1, 0, 1, 1), pad("2", "B", 2, 0, 1, 1), pad("1", "A", 3, 0, 1, 1)};
    AIPcbMetrics::Pad th = pad("3", "", 0, 2, 1.6, 1.6, "circle");
    // Without a net this pad becomes an obstacle instead of a pad, once on each of the board's
    // four layers.
    th.throughHole = true;
    th.drill = 0.8;
    u.pads.push_back(th);
    AIPcbMetrics::Part back = partAt("R1", 20, 10);
    back.layer = 31;
    back.pads = {pad("1", "C", 0, 0, 1, 1)};
    AIPcbMetrics::Part logo = partAt("G1", 300, 300);
    // A graphic's pads are not loaded, but its box still counts towards the size of the dense
    // area.
    logo.graphic = true;
    logo.pads = {pad("1", "", 0, 0, 1, 1)};
    b.parts = {u, back, logo};
    Copper c(0.5);
    c.addBoard(b);
    const std::vector<Seen> want = {
        {Item::Pad, 0, "U1.1"},      {Item::Pad, 0, "U1.1#2"},    {Item::Pad, 0, "U1.2"},      {Item::Pad, 0, "U1.1#3"},
        {Item::Obstacle, 0, "U1.3"}, {Item::Obstacle, 1, "U1.3"}, {Item::Obstacle, 2, "U1.3"}, {Item::Obstacle, 31, "U1.3"},
        {Item::Pad, 31, "R1.1"},
    };
    EXPECT_EQ(seen(c), want);
    EXPECT_EQ(c.items[4].drill, 0.8);
    EXPECT_EQ(c.items[0].drill, 0);
    EXPECT_EQ(c.items[0].net, "A");
    EXPECT_EQ(c.items[0].id, -1);
    EXPECT_FALSE(c.items[0].routed);
    // The graphic's box widened the dense area to hold it, plus 10 mm.
    EXPECT_EQ(c.areaX0, static_cast<int>(std::floor((8 - 10) / 0.5)));
    // The graphic's box ends at 302, so the last column is floor(312 / 0.5) = 624. The first one
    // comes from U1, whose box starts at 8.
    EXPECT_EQ(c.areaX0 + c.areaW - 1, static_cast<int>(std::floor((302 + 10) / 0.5)));
    // Slots follow the layer list 0, 1, 2, 31, so layer 31 takes slot 3 and layer 3, which this
    // board lacks, has none.
    EXPECT_EQ(c.areaSlot[2], 2);
    EXPECT_EQ(c.areaSlot[3], -1);
    EXPECT_EQ(c.areaSlot[31], 3);

    // With a net the through-hole pad is copper; a custom pad gives one item a ring.
    b.parts[0].pads[4].net = "GND";
    AIPcbMetrics::Pad custom = pad("9", "D", 0, 0, 1, 1, "custom");
    custom.polygons = {{{0, 0}, {1, 0}, {0, 1}}, {{0, 0}, {-1, 0}, {0, -1}}, {{2, 2}, {3, 2}, {2, 3}}};
    b.parts[1].pads = {custom};
    Copper d(0.5);
    d.addBoard(b);
    EXPECT_EQ(d.items[4].kind, Item::Pad);
    EXPECT_EQ(d.items[4].drill, 0.8);
    // Pieces of one custom pad share its owner name; only separate pads with the same number get a
    // suffix.
    EXPECT_EQ(layersOf(d, "R1.9"), (std::vector<int>{31, 31, 31}));
}

TEST(GeomLoad, LayerListsFromTheLayerCount) {
    // The last copper layer is always numbered 31 and the inner ones count up from 1, so 4 layers
    // give 0, 1, 2, 31. Counts below 2 are treated as 2.
    struct Case {
        int count;
        std::vector<int> layers;
    } cases[] = {{0, {0, 31}}, {1, {0, 31}}, {2, {0, 31}}, {4, {0, 1, 2, 31}}, {6, {0, 1, 2, 3, 4, 31}}};
    for (const Case& k : cases) {
        AIPcbMetrics::Board b;
        b.copperLayers = k.count;
        AIPcbMetrics::Part p = partAt("J1", 0, 0);
        AIPcbMetrics::Pad th = pad("1", "A", 0, 0, 1, 1);
        th.throughHole = true;
        p.pads = {th};
        b.parts = {p};
        Copper c(1);
        c.addBoard(b);
        EXPECT_EQ(layersOf(c, "J1.1"), k.layers) << k.count;
    }
    // A layer count past the numbering still loads each of the 32 layers once.
    AIPcbMetrics::Board b;
    b.copperLayers = 100;
    // A via with no layers set reaches through the whole board, which shows the full layer list.
    b.vias.push_back({});
    Copper c(1);
    c.addBoard(b);
    EXPECT_EQ(c.items.size(), 32u);
    EXPECT_EQ(c.items.back().layer, 31);
}

TEST(GeomLoad, ViasDrawnCopperAndTracks) {
    AIPcbMetrics::Board b;
    b.copperLayers = 4;
    AIPcbMetrics::Board::Via v;
    v.x = 1;
    v.y = 2;
    v.net = "A";
    // An id of 0 does not name the via, so its owner uses the place in the list, @0, while the
    // item still keeps id 0.
    v.id = 0;
    // Given from back to front; the span must come out the same as from 0 to 31.
    v.fromLayer = 31;
    v.toLayer = 0;
    AIPcbMetrics::Board::Via blind = v;
    blind.id = 12;
    blind.fromLayer = 0;
    blind.toLayer = 1;
    b.vias = {v, blind};
    // Three points left open make two segments, closed make three, and filled make a single
    // polygon. Half the width of 0.4 becomes the radius.
    AIPcbMetrics::Board::CopperShape open{0, "A", "", {{0, 0}, {5, 0}, {5, 5}}, false, false, 0.4};
    AIPcbMetrics::Board::CopperShape closed = open;
    closed.closed = true;
    closed.label = "logo";
    AIPcbMetrics::Board::CopperShape filled = open;
    filled.filled = true;
    AIPcbMetrics::Board::CopperShape offList = open;
    // Layer 7 is not among this board's layers, so the drawn shape is dropped, while the trace on
    // layer 7 below is still loaded.
    offList.layer = 7;
    b.copperShapes = {open, closed, filled, offList};
    // The second trace has a single point and so no segment, yet it keeps its place in the count:
    // the third one is named track @2.
    b.traces = {{7, "B", {{0, 0}, {1, 0}, {2, 1}}, 0.25, 5}, {0, "B", {{3, 3}}, 0.25, -1}, {1, "C", {{0, 0}, {0, 1}}, -1, 0}};
    Copper c(1);
    c.addBoard(b);
    const std::vector<Seen> want = {
        {Item::Via, 0, "via @0"},          {Item::Via, 1, "via @0"},          {Item::Via, 2, "via @0"},
        {Item::Via, 31, "via @0"},         {Item::Via, 0, "via 12"},          {Item::Via, 1, "via 12"},
        {Item::Drawn, 0, "drawn board @0"}, {Item::Drawn, 0, "drawn board @0"}, {Item::Drawn, 0, "drawn logo @1"},
        {Item::Drawn, 0, "drawn logo @1"}, {Item::Drawn, 0, "drawn logo @1"}, {Item::Drawn, 0, "drawn board @2"},
        {Item::Track, 7, "track 5"},       {Item::Track, 7, "track 5"},       {Item::Track, 1, "track @2"},
    };
    EXPECT_EQ(seen(c), want);
    EXPECT_EQ(c.items[0].shape.kind, Shape::Circle);
    // No size or drill was set on the via, so these are the values it gets without them.
    EXPECT_EQ(c.items[0].shape.radius, 0.3);
    EXPECT_EQ(c.items[0].drill, 0.3);
    EXPECT_EQ(c.items[0].id, 0);
    EXPECT_EQ(c.items[0].segment, -1);
    EXPECT_EQ(c.items[10].segment, 2); // the closing segment
    EXPECT_EQ(c.items[10].shape.b.x, 0);
    EXPECT_EQ(c.items[11].shape.kind, Shape::Polygon);
    EXPECT_EQ(c.items[11].shape.radius, 0.2);
    EXPECT_EQ(c.items[13].id, 5);
    EXPECT_EQ(c.items[13].segment, 1);
    EXPECT_EQ(c.items[13].shape.radius, 0.125);
    EXPECT_EQ(c.items[14].shape.radius, 0); // unknown width: the centre line
    // Even at radius 0 the centre line has a box, so queries can still find the track.
    EXPECT_FALSE(c.items[14].box.empty());
}

TEST(GeomLoad, OutlineObstacles) {
    AIBoardDefinition::Definition def;
    def.hasOutline = true;
    def.outline = {{0, 0}, {50, 0}, {50, 40}, {0, 40}};
    def.cutouts = {{"c1", {{10, 10}, {20, 10}, {20, 20}}, ""}};
    def.mountHoles = {{"h1", {5, 5}, 3.2, false, 1.5}};
    // An empty layer list means the layers passed to addOutline. k2 names layer 31 itself and is
    // loaded there even though only layer 0 is passed.
    AIBoardDefinition::Keepout top{"k1", {{30, 30}, {35, 30}, {35, 35}}, {}, true, false, 0, ""};
    AIBoardDefinition::Keepout back{"k2", {{30, 30}, {35, 30}, {35, 35}}, {31}, true, false, 0, ""};
    // Bars parts but not copper, so it adds no item. The next one does bar copper, but two points
    // enclose no area.
    AIBoardDefinition::Keepout parts{"k3", {{30, 30}, {35, 30}, {35, 35}}, {}, false, true, 0, ""};
    AIBoardDefinition::Keepout thin{"k4", {{30, 30}, {35, 30}}, {}, true, false, 0, ""};
    def.keepouts = {top, back, parts, thin};
    AIPcbMetrics::Board b;
    AIPcbMetrics::Board::Keepout area;
    // A rule area keeps its own layer 2, whatever layers are passed in.
    area.layer = 2;
    area.barsCopper = true;
    area.ring = {{1, 1}, {2, 1}, {2, 2}};
    AIPcbMetrics::Board::Keepout allowed = area;
    allowed.barsCopper = false;
    b.keepouts = {area, allowed};

    Copper c(0.5);
    c.addOutline(def, b, {0});
    // 4 outline edges, 3 cutout edges, 32 hole edges, keepout k1 on the list, k2 on 31, the rule area.
    ASSERT_EQ(c.items.size(), 4u + 3 + 32 + 1 + 1 + 1);
    for (int i = 0; i < 39; ++i) {
        EXPECT_EQ(c.items[i].owner, "board edge");
        EXPECT_EQ(c.items[i].net, kEdgeNet);
        EXPECT_EQ(c.items[i].kind, Item::Obstacle);
        EXPECT_EQ(c.items[i].shape.kind, Shape::Capsule);
        EXPECT_EQ(c.items[i].shape.radius, 0);
    }
    EXPECT_EQ(kEdgeNet, std::string(1, '\x01') + "edge");
    EXPECT_EQ(kKeepoutNet, std::string(1, '\x01') + "keepout");
    EXPECT_EQ(c.items[3].shape.b.y, 0); // the closing edge
    // Item 7 is the first hole edge, after 4 outline and 3 cutout edges. Its distance from the
    // centre is 3.2 / 2 + 1.5 = 3.1, so the edge itself needs no radius.
    EXPECT_NEAR(c.items[7].shape.a.x, 5 + 3.1, 1e-12); // the hole ring carries the keep-out
    EXPECT_EQ(c.items[39].owner, "keepout k1");
    EXPECT_EQ(c.items[39].layer, 0);
    EXPECT_EQ(c.items[39].net, kKeepoutNet);
    EXPECT_EQ(c.items[40].owner, "keepout k2");
    EXPECT_EQ(c.items[40].layer, 31);
    EXPECT_EQ(c.items[41].owner, "rule area");
    EXPECT_EQ(c.items[41].layer, 2);
    EXPECT_EQ(c.items[41].shape.kind, Shape::Polygon);

    // Every edge once per listed layer; no layers, no edges.
    Copper two(0.5);
    two.addOutline(def, b, {0, 31});
    EXPECT_EQ(layersOf(two, "board edge").size(), 2u * 39);
    // The second item is already on layer 31: each edge goes onto every listed layer before the
    // next edge follows.
    EXPECT_EQ(layersOf(two, "board edge")[1], 31);
    Copper none(0.5);
    none.addOutline(def, b, {});
    EXPECT_EQ(layersOf(none, "board edge").size(), 0u);
    // Without an outline only the rule areas come in.
    def.outline.pop_back();
    // Two corners are left, too few for an outline although hasOutline is still set. The cutout,
    // hole and keepouts then stay out as well.
    def.outline.pop_back();
    Copper bare(0.5);
    bare.addOutline(def, b, {0});
    EXPECT_EQ(seen(bare), (std::vector<Seen>{{Item::Obstacle, 2, "rule area"}}));
}

TEST(GeomLoad, LoadingIntoAFilledIndexAnswersTheSame) {
    BvTest::Rng rng(23);
    AIPcbMetrics::Board b;
    b.hasOutline = true;
    b.outlineMaxX = 60;
    b.outlineMaxY = 40;
    b.copperLayers = 4;
    for (int i = 0; i < 40; ++i) {
        AIPcbMetrics::Part p = partAt("U" + std::to_string(i), rng.uniform(0, 60), rng.uniform(0, 40));
        for (int k = 0; k < 4; ++k) p.pads.push_back(pad(std::to_string(k), "N" + std::to_string(rng.below(6)), k - 1.5, 0, 0.6, 1));
        b.parts.push_back(p);
    }
    for (int i = 0; i < 60; ++i)
        b.traces.push_back({rng.below(2) ? 0 : 31, "N" + std::to_string(rng.below(6)),
                            {{rng.uniform(0, 60), rng.uniform(0, 40)}, {rng.uniform(0, 60), rng.uniform(0, 40)}}, 0.2, i});
    Copper fresh(0.5), used(0.5);
    // Sits on layer 5, so the queries on layer 0 never return it; its only effects are the shifted
    // indices and the missing dense area.
    Item first;
    first.layer = 5;
    used.add(first); // an index that holds items reserves no dense area
    fresh.addBoard(b);
    used.addBoard(b);
    EXPECT_FALSE(fresh.area.empty());
    EXPECT_TRUE(used.area.empty());
    for (int q = 0; q < 100; ++q) {
        // Boxes may begin up to 5 mm before the outline, so some reach over its edge.
        const double x = rng.uniform(-5, 60), y = rng.uniform(-5, 40);
        const Bounds box{x, y, x + rng.uniform(0, 8), y + rng.uniform(0, 8)};
        std::vector<int> a, u;
        fresh.query(0, box, a);
        used.query(0, box, u);
        for (int& i : u) --i; // shifted by the one item added first
        // Compares order as well as content, so hashed cells have to be walked in the same order
        // as the dense area.
        EXPECT_EQ(a, u);
    }
}
