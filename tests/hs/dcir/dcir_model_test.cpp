/*
 * Checks the data model and the closed-form helpers around the solver, without building or solving
 * a network. The first tests cover ownership and lookups: how a Solution copies its networks, how
 * a Problem finds layers and nets, and how a Rail derives its return nets and nominal voltage. The
 * rest compare copper formulas, pad polygons, the colour ramp and load model texts with values
 * worked out by hand, including the results for zero, out-of-range and unknown input.
 */
#include "hs/dcir/dcir.h"
#include "hs/dcir/dcir_network_detail.h"
#include "hs/pdn.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace HS::DcIr;

namespace {
const double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// A copied solution owns copies of its networks; a move hands them over.
TEST(DcIrModel, SolutionCopiesOwnTheirNetworks) {
    // A new Solution already has both networks, so they can be written to at once.
    Solution a;
    a.supply->volts = {1.0, 2.0};
    a.supply->maps.resize(1);
    a.returns->nodeCount = 3;
    Solution b = a;
    b.supply->volts[0] = 5;
    b.returns->nodeCount = 4;
    EXPECT_EQ(a.supply->volts, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(a.returns->nodeCount, 3);
    EXPECT_EQ(supplyMaps(b).size(), 1u);
    // Assignment has to copy deeply too: the later change of b to 6 must not reach a.
    a = b;
    EXPECT_EQ(a.supply->volts[0], 5);
    b.supply->volts[0] = 6;
    EXPECT_EQ(a.supply->volts[0], 5);
    Solution c = std::move(b);
    EXPECT_EQ(c.supply->volts[0], 6);
    EXPECT_EQ(c.returns->nodeCount, 4);
    // b has been moved from, and assigning to it must give it networks of its own again.
    b = c;
    EXPECT_EQ(b.supply->volts[0], 6);
}

TEST(DcIrModel, ProblemLookups) {
    Problem p;
    EXPECT_EQ(p.layerOf(0), -1);
    EXPECT_EQ(p.net("VCC"), nullptr);
    p.layers.resize(3);
    p.layers[0].id = 0;
    // Two layers share id 5 and the first one wins. The result is an index into layers, not an id.
    p.layers[1].id = 5;
    p.layers[2].id = 5;
    EXPECT_EQ(p.layerOf(5), 1);
    EXPECT_EQ(p.layerOf(31), -1);
    p.nets.resize(2);
    p.nets[0].net = "VCC";
    p.nets[1].net = "VCC";
    // The first of two equal names is returned, as a pointer into nets, so growing that vector
    // invalidates it.
    EXPECT_EQ(p.net("VCC"), &p.nets[0]);
    EXPECT_EQ(static_cast<const Problem&>(p).net("vcc"), nullptr);
    const Problem copy = p;
    EXPECT_EQ(copy.net("VCC")->net, "VCC");
}

TEST(DcIrModel, RailReturnsAndNominal) {
    Rail r;
    // Joined nets count only once a main return net is set.
    r.return_joined = {"AGND"};
    EXPECT_TRUE(r.returnNets().empty());
    EXPECT_FALSE(r.onReturn("AGND"));
    r.return_net = "GND";
    r.return_joined = {"", "AGND", "GND", "AGND", "PGND"};
    // The main net comes first, then the joined ones in their given order, with repeats dropped.
    EXPECT_EQ(r.returnNets(), (std::vector<std::string>{"GND", "AGND", "PGND"}));
    EXPECT_TRUE(r.onReturn("PGND"));
    EXPECT_FALSE(r.onReturn(""));

    EXPECT_TRUE(std::isnan(r.nominal()));
    r.sources.resize(3);
    r.sources[1].volts = 12;
    r.sources[2].volts = 5;
    // The first finite voltage is used, not the highest or an average; source 0 still has its
    // default and is passed over.
    EXPECT_EQ(r.nominal(), 12);
    r.sources[1].volts = INFINITY;
    EXPECT_EQ(r.nominal(), 5);
}

TEST(DcIrModel, CopperFormulas) {
    EXPECT_DOUBLE_EQ(resistivity(20), 1.724e-8);
    // Copper gains 0.393 % per degree from 20 C, so 100 degrees more gives a factor of 1 + 0.00393
    // * 100 = 1.393.
    EXPECT_DOUBLE_EQ(resistivity(120), 1.724e-8 * 1.393);
    EXPECT_LT(resistivity(-300), 0);  // no lower bound

    // The plating lies outside the finished hole: A = pi t (d + t).
    EXPECT_NEAR(barrelResistance(0.3e-3, 25e-6, 1.6e-3, 20), 1.0806e-3, 1e-7);
    // Only the size of the length matters, so a via may be given from either end.
    EXPECT_EQ(barrelResistance(0.3e-3, 25e-6, -1.6e-3, 20), barrelResistance(0.3e-3, 25e-6, 1.6e-3, 20));
    // A barrel without hole or plating gives 0, which here means no barrel and not a perfect
    // conductor.
    EXPECT_EQ(barrelResistance(0, 25e-6, 1.6e-3, 20), 0);
    EXPECT_EQ(barrelResistance(0.3e-3, 0, 1.6e-3, 20), 0);
    // The barrel's cross-section, pi * 25 * 325 square microns or about 39.6 square mils, goes
    // into the inner-layer formula: 0.024 * 10^0.44 * 39.6^0.725 = 0.951 A.
    EXPECT_NEAR(viaCapacity(0.3e-3, 25e-6, 10), 0.951, 5e-4);
    EXPECT_EQ(viaCapacity(0.3e-3, 25e-6, 0), 0);
    EXPECT_EQ(viaCapacity(0, 25e-6, 10), 0);

    EXPECT_EQ(HS::Pdn::ipc2221Current(1e-3, 35e-6, 0, false), 0);
    EXPECT_EQ(HS::Pdn::ipc2221Current(0, 35e-6, 10, false), 0);
    EXPECT_EQ(HS::Pdn::ipc2221Current(1e-3, 35e-6, kNaN, false), 0);
    const double outer = HS::Pdn::ipc2221Current(1e-3, 35e-6, 10, false);
    // The formula's constant is 0.048 for outer layers and 0.024 for inner ones, hence the factor
    // of two.
    EXPECT_NEAR(outer, 2.0 * HS::Pdn::ipc2221Current(1e-3, 35e-6, 10, true), 1e-12);
    // The rise inverts the current formula and is capped at 200 C.
    EXPECT_NEAR(ipc2221Rise(outer, 1e-3, 35e-6, false), 10, 1e-9);
    EXPECT_EQ(ipc2221Rise(0, 1e-3, 35e-6, false), 0);
    EXPECT_EQ(ipc2221Rise(1, 0, 35e-6, false), 0);
    EXPECT_EQ(ipc2221Rise(1000, 0.1e-3, 35e-6, true), 200);
}

TEST(DcIrModel, PadOutlines) {
    // The outline is centred on the origin, so 2 x 1 mm reaches 1 mm and 0.5 mm to either side.
    // Without a radius only the corners remain.
    const std::vector<Pt> square = roundedRect(2e-3, 1e-3, 0, 2e-6);
    ASSERT_EQ(square.size(), 4u);
    EXPECT_EQ(square[0].x, -1e-3);
    EXPECT_EQ(square[2].y, 0.5e-3);

    // A radius beyond the shorter half side makes a stadium.
    const std::vector<Pt> stadium = roundedRect(2e-3, 1e-3, 5e-3, 2e-6);
    // The radius is cut to 0.5 mm and the four corner arcs get equal numbers of points, none of
    // which may leave the pad's box.
    ASSERT_EQ(stadium.size() % 4, 0u);
    for (const Pt& p : stadium) {
        EXPECT_LE(std::fabs(p.x), 1e-3 + 1e-15);
        EXPECT_LE(std::fabs(p.y), 0.5e-3 + 1e-15);
    }
    EXPECT_NEAR(stadium.front().x, 1e-3, 1e-15);  // arc 0 starts on the right end's axis
    EXPECT_NEAR(stadium.front().y, 0, 1e-15);

    EXPECT_TRUE(disc(0, 1e-6).empty());
    // The point count follows from the tolerance but stays between 12 and 256.
    EXPECT_EQ(disc(1e-3, 1).size(), 12u);  // tolerance beyond the radius
    EXPECT_EQ(disc(1e-3, 1e-15).size(), 256u);
    const std::vector<Pt> d = disc(0.3e-3, 2e-6);
    EXPECT_GE(d.size(), 12u);
    EXPECT_LE(d.size(), 256u);
    // The polygon keeps the disc's area.
    double a = 0;
    // The shoelace sum gives twice the area, positive for counterclockwise order. Points placed
    // exactly on the circle would give too little, 4.5 % less with 12 of them, so they must lie
    // slightly outside it.
    for (std::size_t i = 0; i < d.size(); ++i) {
        const Pt& p = d[i];
        const Pt& q = d[(i + 1) % d.size()];
        a += p.x * q.y - q.x * p.y;
    }
    EXPECT_NEAR(a / 2, 3.14159265358979 * 0.09e-6, 1e-15);
}

TEST(DcIrModel, ColourRamp) {
    struct Case {
        double v;
        int r, g, b;
    };
    // Values outside 0 to 1 take the colour of the nearer end.
    const Case cases[] = {
        {-3, 0, 26, 242}, {0, 0, 26, 242}, {0.18, 0, 140, 255}, {0.8, 255, 179, 0}, {1, 235, 20, 13}, {7, 235, 20, 13},
    };
    for (const Case& c : cases) {
        std::uint8_t r = 1, g = 1, b = 1;
        ramp(c.v, r, g, b);
        EXPECT_EQ(int(r), c.r) << c.v;
        EXPECT_EQ(int(g), c.g) << c.v;
        EXPECT_EQ(int(b), c.b) << c.v;
    }
}

TEST(DcIrModel, LoadModelTexts) {
    EXPECT_EQ(loadModelId(LoadModel::per_pin), "per_pin");
    EXPECT_EQ(loadModelId(LoadModel::lumped), "lumped");
    // A value outside the enum falls back to lumped.
    EXPECT_EQ(loadModelId(static_cast<LoadModel>(7)), "lumped");
    struct Case {
        const char* text;
        bool ok;
        LoadModel model;
    };
    const Case cases[] = {
        {"lumped", true, LoadModel::lumped},   {"equipotential", true, LoadModel::lumped},
        {"per_pin", true, LoadModel::per_pin}, {"uniform", true, LoadModel::per_pin},
        {"Lumped", false, LoadModel::per_pin}, {"", false, LoadModel::per_pin},
    };
    for (const Case& c : cases) {
        LoadModel m = LoadModel::per_pin;
        // For accepted texts m starts as the other model, so a missing write shows. Refused texts
        // must leave m at per_pin.
        if (c.ok) m = c.model == LoadModel::lumped ? LoadModel::per_pin : LoadModel::lumped;
        EXPECT_EQ(loadModelFromId(c.text, m), c.ok) << c.text;
        EXPECT_EQ(m, c.model) << c.text;
    }
}
