// Block model end to end: a two-sheet board through the model, its floorplans and the
// placement order; a generated board whose small blocks fold in a cascade.

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "board/text.h"
#include "place/blocks/blocks.h"
#include "place/order/place_order.h"
#include "place/place_fixture.h"
#include "rules/pcb_rules.h"

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Part;

// A part of `nets.size()` pads in two rows under a w x h courtyard.
Part chip(const std::string& ref, double x, double y, double w, double h, const std::vector<std::string>& nets,
          const std::string& value = "") {
    Part p = BvTest::part(ref, x, y, -w / 2, -h / 2, w / 2, h / 2);
    p.value = value;
    const std::size_t half = (nets.size() + 1) / 2;
    for (std::size_t k = 0; k < nets.size(); ++k) {
        const double dx = -w / 2 + 0.5 + static_cast<double>(k % half) * (w - 1) / static_cast<double>(std::max<std::size_t>(half - 1, 1));
        p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], dx, k < half ? -h / 2 + 0.4 : h / 2 - 0.4, 0.4, 0.6));
    }
    return p;
}

Part passive(const std::string& ref, double x, double y, const std::string& a, const std::string& b,
             const std::string& value) {
    Part p = placefix::twoPad(ref, x, y, a, b);
    p.value = value;
    return p;
}

// Sheet "MCU": the controller with its decoupling, a crystal with its load capacitors and two
// LEDs; sheet "Power": the regulator with its capacitors. The connector J1 on the edge stays.
Board twoSheetBoard(std::vector<AIPcbPlacer::Group>& groups) {
    Board b;
    b.outlineMaxX = 60;
    b.outlineMaxY = 40;
    b.nets = {{"GND", "ground", "", 0, 0}, {"3V3", "supply", "", 0, 0}, {"VIN", "supply", "", 0, 0}};
    b.parts.push_back(chip("U1", 30, 20, 7, 7,
                           {"3V3", "GND", "XIN", "XOUT", "LED1", "LED2", "SWDIO", "SWCLK", "3V3", "GND", "NRST", "BOOT"},
                           "MCU"));
    b.parts.push_back(passive("C1", 25, 15, "3V3", "GND", "100n"));
    b.parts.push_back(passive("C2", 35, 15, "3V3", "GND", "100n"));
    b.parts.push_back(passive("C3", 25, 25, "3V3", "GND", "4u7"));
    b.parts.push_back(passive("Y1", 40, 28, "XIN", "XOUT", "8MHz"));
    b.parts.push_back(passive("C4", 38, 32, "XIN", "GND", "18p"));
    b.parts.push_back(passive("C5", 42, 32, "XOUT", "GND", "18p"));
    b.parts.push_back(passive("R1", 20, 30, "LED1", "LEDK1", "330"));
    b.parts.push_back(passive("R2", 20, 33, "LED2", "LEDK2", "330"));
    b.parts.push_back(passive("D1", 15, 30, "LEDK1", "GND", "green LED"));
    b.parts.push_back(passive("D2", 15, 33, "LEDK2", "GND", "red LED"));
    b.parts.push_back(passive("R3", 35, 25, "3V3", "NRST", "10k"));
    b.parts.push_back(chip("U2", 10, 10, 3, 3, {"VIN", "GND", "EN", "", "3V3"}, "LDO 3V3"));
    b.parts.push_back(passive("C6", 5, 15, "VIN", "GND", "10u"));
    b.parts.push_back(passive("C7", 15, 15, "3V3", "GND", "10u"));
    b.parts.push_back(passive("R4", 15, 5, "VIN", "EN", "100k"));
    b.parts.push_back(chip("J1", 3, 30, 2.5, 10, {"VIN", "GND", "SWDIO", "SWCLK"}, "Conn_01x04"));
    b.parts.back().footprint = "PinHeader_1x04";
    groups = {{"MCU", {"U1", "C1", "C2", "C3", "Y1", "C4", "C5", "R1", "R2", "D1", "D2", "R3"}, -1},
              {"Power", {"U2", "C6", "C7", "R4", "J1"}, -1}};
    return b;
}

TEST(BlocksFlow, TwoSheetBoardEndToEnd) {
    std::vector<AIPcbPlacer::Group> groups;
    const Board b = twoSheetBoard(groups);
    const AIPcbRules::Rules rules;
    const AIPlace::Model m = AIPlace::build(b, rules, groups, {"J1"}, nullptr);
    std::string text = AIPlace::describe(m);

    AIBoardDefinition::Definition def = placefix::outline(0, 0, 60, 40);
    const AIPlace::FloorplanOptions options;
    const std::vector<AIPlace::Floorplan> plans = AIPlace::floorplans(m, b, def, options);
    for (const AIPlace::Floorplan& f : plans) text += AIPlace::describe(f, m);

    const AIPlaceOrder::Order order = AIPlaceOrder::read(b);
    text += AIPlaceOrder::describe(order);
    for (const AIPcbPlacer::Group& g : AIPlaceOrder::regroup(groups, order)) {
        text += "GROUP " + g.name + " (order " + std::to_string(g.order) + "):";
        for (const std::string& r : g.refs) text += " " + r;
        text += "\n";
    }
    BvTest::expectGolden("place/data/blocks_flow.golden.txt", text);

    // The same inputs give the same text on every run.
    const std::vector<AIPlace::Floorplan> again = AIPlace::floorplans(AIPlace::build(b, rules, groups, {"J1"}, nullptr), b, def, options);
    ASSERT_EQ(again.size(), plans.size());
    for (std::size_t k = 0; k < plans.size(); ++k) EXPECT_EQ(AIPlace::describe(again[k], m), AIPlace::describe(plans[k], m));
}

// Forty chips without sheets: every fifth a large hub; each small chip has two or three nets
// to one hub and sometimes one to another chip, some nets run over three chips and some to
// fixed connectors, so small blocks fold into hubs one after another and change the shares.
Board foldingBoard() {
    BvTest::Rng rng(24);
    Board b;
    b.outlineMaxX = 200;
    b.outlineMaxY = 200;
    const int n = 40;
    std::vector<std::vector<std::string>> nets(n);
    auto join = [&](const std::string& net, std::initializer_list<int> chips) {
        for (int c : chips) nets[static_cast<std::size_t>(c)].push_back(net);
    };
    for (int i = 0; i < n; ++i) {
        if (i % 5 == 0) continue;
        const int hub = 5 * rng.below(n / 5);
        const int links = 2 + rng.below(2);
        for (int k = 0; k < links; ++k) join("H" + std::to_string(i) + "_" + std::to_string(k), {i, hub});
        if (rng.chance(0.5)) join("S" + std::to_string(i), {i, rng.below(n)});
        if (rng.chance(0.3)) join("T" + std::to_string(i), {i, hub, rng.below(n)});
        if (rng.chance(0.2)) {
            const std::string net = "J" + std::to_string(i);
            join(net, {i});
            b.parts.push_back(chip("J" + std::to_string(i), 1, 1, 2, 2, {net, "GND", "", "", ""}));
        }
    }
    for (int i = 0; i < n; ++i) {
        std::vector<std::string>& list = nets[static_cast<std::size_t>(i)];
        while (list.size() < 5) list.push_back("");
        const double w = i % 5 == 0 ? 12 + rng.unit() * 8 : 2 + rng.unit() * 4;
        b.parts.push_back(chip("U" + std::to_string(i + 1), 100, 100, w, w, list));
    }
    return b;
}

TEST(BlockModel, FoldCascade) {
    const Board b = foldingBoard();
    std::set<std::string> fixed;
    for (const Part& p : b.parts)
        if (p.ref[0] == 'J') fixed.insert(p.ref);
    const AIPlace::Model m = AIPlace::build(b, AIPcbRules::Rules{}, {}, fixed, nullptr);
    std::string text = AIPlace::describe(m);
    for (std::size_t i = 0; i < m.links.size(); ++i) {
        text += m.blocks[i].name + ":";
        for (std::size_t j = 0; j < m.links[i].size(); ++j)
            if (m.links[i][j] != 0) text += " " + m.blocks[j].name + "=" + AIText::shortest(m.links[i][j]);
        for (const auto& [ref, v] : m.blocks[i].ties) text += " " + ref + "#" + AIText::shortest(v);
        text += "\n";
    }
    for (const auto& [ref, block] : m.blockOf) text += ref + "@" + std::to_string(block) + " ";
    text += "\n";
    BvTest::expectGolden("place/data/blocks_folds.golden.txt", text);
}

} // namespace
