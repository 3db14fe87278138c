#include "place/order/place_order.h"

#include <gtest/gtest.h>

#include "place/place_fixture.h"

using namespace AIPlaceOrder;
using AIPcbMetrics::Part;

namespace {

// A part with one pad per net given, in order.
Part part(const std::string& ref, const std::vector<std::string>& nets, const std::string& footprint = "") {
    Part p = BvTest::part(ref, 0, 0, -1, -1, 1, 1);
    p.footprint = footprint;
    for (std::size_t k = 0; k < nets.size(); ++k) p.pads.push_back(BvTest::pad(std::to_string(k + 1), nets[k], 0, 0, 0.5, 0.5));
    return p;
}

// One half-bridge: Q(high) from VIN to node, Q(low) from node to GND, gates on their own nets.
void bridge(AIPcbMetrics::Board& b, const std::string& high, const std::string& low, const std::string& node) {
    b.parts.push_back(part(high, {"G" + high, "VIN", node}));
    b.parts.push_back(part(low, {"G" + low, node, "GND"}));
}

std::vector<std::string> refs(const std::vector<HalfBridge>& list, std::string HalfBridge::*field) {
    std::vector<std::string> out;
    for (const HalfBridge& h : list) out.push_back(h.*field);
    return out;
}

} // namespace

TEST(PlaceOrderNames, PrefixAndJoined) {
    EXPECT_EQ(prefix("q12"), "Q");
    EXPECT_EQ(prefix("IC3"), "IC");
    EXPECT_EQ(prefix("PAD7"), "PAD");
    EXPECT_EQ(prefix("3R"), "");
    EXPECT_EQ(prefix("\xC3\x9C" "1"), "");
    const std::vector<std::string> ten{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    EXPECT_EQ(joined(ten, 8), "a, b, c, d, e, f, g, h, +2 more");
    EXPECT_EQ(joined(ten, 10), "a, b, c, d, e, f, g, h, i, j");
    EXPECT_EQ(joined({"x", "y"}, 0), ", +2 more");
}

TEST(PlaceOrderBridges, SwitchesSidesAndNodes) {
    AIPcbMetrics::Board b;
    bridge(b, "Q1", "Q2", "SW10");
    bridge(b, "q3", "Q4", "SW2");
    b.parts.push_back(part("Q5", {"GX", "VIN", "SENSE", "SW2"})); // four nets: no switch
    b.parts.push_back(part("QA1", {"GA", "VIN", "SW2"}));          // prefix QA: no switch
    b.parts.push_back(part("L10", {"SW2", "OUT"}));
    b.parts.push_back(part("L2", {"SW2", "OUT2"}));
    b.parts.push_back(part("J1", {"SW10", "X"}));
    b.parts.push_back(part("L1", {"SW10", "Y"}));
    const std::vector<HalfBridge> found = halfBridges(b);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(refs(found, &HalfBridge::node), (std::vector<std::string>{"SW2", "SW10"}));
    EXPECT_EQ(found[0].high, "q3");
    EXPECT_EQ(found[0].low, "Q4");
    EXPECT_EQ(found[0].supply, "VIN");
    EXPECT_EQ(found[0].returnNet, "GND");
    EXPECT_EQ(found[0].highGate, "Gq3");
    EXPECT_EQ(found[0].lowGate, "GQ4");
    EXPECT_EQ(found[0].lead, "L2");
    EXPECT_EQ(found[1].lead, "J1");
    EXPECT_EQ(found[1].driver, "");

    // In parallel (two shared nets), or meeting only on a rail: no bridge.
    AIPcbMetrics::Board parallel;
    parallel.parts.push_back(part("Q1", {"G1", "VIN", "SW"}));
    parallel.parts.push_back(part("Q2", {"G2", "VIN", "SW"}));
    parallel.parts.push_back(part("Q3", {"G3", "VBUS", "A"}));
    parallel.parts.push_back(part("Q4", {"G4", "VBUS", "B"}));
    EXPECT_TRUE(halfBridges(parallel).empty());

    // Unconnected pads give no net; gate and power told apart by pad counts.
    AIPcbMetrics::Board counted;
    counted.parts.push_back(part("Q1", {"N", "N", "N", "P", "P", "P", "GATE", ""}));
    counted.parts.push_back(part("Q2", {"N", "GND", "G2"}));
    counted.parts.back().pads.push_back(counted.parts.back().pads[1]);
    const std::vector<HalfBridge> c = halfBridges(counted);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].high, "Q1");
    EXPECT_EQ(c[0].highGate, "GATE");
    EXPECT_EQ(c[0].supply, "P");
    EXPECT_EQ(c[0].returnNet, "GND");
    EXPECT_EQ(c[0].lead, "");
}

TEST(PlaceOrderBridges, SplitNeedsExactlyOneRail) {
    struct Case {
        std::vector<std::string> high;
        bool bridge;
    };
    // Beside the node and the low switch on GND: one pad per net, so a rail must tell power from gate.
    const Case cases[] = {
        {{"VIN", "GH", "SW"}, true},   // supply and an ordinary net
        {{"A", "B", "SW"}, false},     // two ordinary nets
        {{"VIN", "VBAT", "SW"}, false}, // two rails
    };
    for (const Case& k : cases) {
        AIPcbMetrics::Board b;
        b.parts.push_back(part("Q1", k.high));
        b.parts.push_back(part("Q2", {"GL", "SW", "GND"}));
        EXPECT_EQ(halfBridges(b).size(), k.bridge ? 1u : 0u) << k.high[0] << " " << k.high[1];
    }
    AIPcbMetrics::Board grounds;
    grounds.parts.push_back(part("Q1", {"G1", "PGND", "SW"}));
    grounds.parts.push_back(part("Q2", {"G2", "SW", "GND"}));
    EXPECT_TRUE(halfBridges(grounds).empty()); // both power nets are grounds and neither a supply
}

TEST(PlaceOrderBridges, DriverAndParallelLowSwitches) {
    AIPcbMetrics::Board b;
    bridge(b, "Q1", "Q2", "SW");
    b.parts.push_back(part("U2", {"GQ2"}));              // on the low gate
    b.parts.push_back(part("R5", {"GQ1", "DRV"}));      // gate resistor to the driver's output
    b.parts.push_back(part("U1", {"DRV", "X"}));
    EXPECT_EQ(halfBridges(b)[0].driver, "U1");
    b.parts.push_back(part("IC9", {"GQ1"}));             // straight on the high gate
    EXPECT_EQ(halfBridges(b)[0].driver, "IC9");
    AIPcbMetrics::Board low;
    bridge(low, "Q1", "Q2", "SW");
    low.parts.push_back(part("U2", {"GQ2"}));
    EXPECT_EQ(halfBridges(low)[0].driver, "U2");

    // One high switch over two low switches in parallel: two bridges on one node, in the
    // order they were found.
    AIPcbMetrics::Board three;
    bridge(three, "Q1", "Q2", "SW");
    three.parts.push_back(part("Q3", {"G3", "SW", "GND"}));
    const std::vector<HalfBridge> found = halfBridges(three);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].low, "Q2");
    EXPECT_EQ(found[1].low, "Q3");
}

namespace {

AIPcbMetrics::Board channelBoard() {
    AIPcbMetrics::Board b;
    for (const char* ch : {"1", "2", "3"}) {
        const std::string n = ch;
        b.parts.push_back(part("U" + n, {"CH" + n + "_IN", "CH" + n + "_OUT", "GND"}, "SOIC-8"));
        b.parts.back().value = "OPA1";
    }
    return b;
}

} // namespace

TEST(PlaceOrderChannels, NumberedNetNames) {
    const Channels c = channels(channelBoard());
    ASSERT_EQ(c.channels.size(), 3u);
    EXPECT_EQ(c.channels[0].name, "CH1");
    EXPECT_EQ(c.channels[2].id, "3");
    EXPECT_EQ(c.channels[1].parts, (std::vector<std::string>{"U2"}));
    EXPECT_EQ(c.source, "net names CH#_*: the number 1, 2, 3 in 6 net names");
    ASSERT_EQ(c.twins.size(), 3u);
    EXPECT_EQ(c.twins[0].at("U1"), "U1");
    EXPECT_EQ(c.twins[2].at("U1"), "U3");

    AIPcbMetrics::Board two;
    two.parts.push_back(part("U1", {"CH1_OUT"}));
    two.parts.push_back(part("U2", {"CH2_OUT"}));
    EXPECT_TRUE(channels(two).channels.empty()); // 2 nets for 2 numbers: too few
    AIPcbMetrics::Board leds;
    for (int i = 1; i <= 8; ++i) leds.parts.push_back(part("D" + std::to_string(i), {"LED" + std::to_string(i)}));
    EXPECT_TRUE(channels(leds).channels.empty());
    AIPcbMetrics::Board rails;
    for (int i = 1; i <= 3; ++i)
        rails.parts.push_back(part("U" + std::to_string(i), {"VCC" + std::to_string(i), "GND" + std::to_string(i),
                                                             "Net-(U" + std::to_string(i) + "-1)"}));
    EXPECT_TRUE(channels(rails).channels.empty());
    EXPECT_EQ(channels(AIPcbMetrics::Board{}).source, "");
}

TEST(PlaceOrderChannels, PartsTwinsAndOrder) {
    AIPcbMetrics::Board b = channelBoard();
    b.parts.push_back(part("R1", {"CH1_FB", "CH2_FB"}));                // two channels: none
    b.parts.push_back(part("C7", {"CH2_FB", "GND"}, "C_0402"));         // channel 2
    b.parts.push_back(part("C8", {"CH3_FB", "GND"}, "C_0402"));
    b.parts.push_back(part("U4", {"CH2_IN", "CH2_OUT", "GND"}, "SOIC-8")); // a second driver in channel 2
    b.parts.back().value = "OPA1";
    b.parts.push_back(part("U5", {"CH1_IN", "CH1_OUT", "GND"}, "SOIC-8"));
    b.parts.back().value = "OPA1";
    const Channels c = channels(b);
    ASSERT_EQ(c.channels.size(), 3u);
    EXPECT_EQ(c.channels[0].parts, (std::vector<std::string>{"U1", "U5"}));
    EXPECT_EQ(c.channels[1].parts, (std::vector<std::string>{"C7", "U2", "U4"}));
    EXPECT_EQ(c.twins[1].at("U1"), "U2");
    EXPECT_EQ(c.twins[1].at("U5"), "U4");
    EXPECT_EQ(c.twins[2].count("U1"), 0u); // channel 3 has one driver, channel 1 two
    EXPECT_EQ(c.twins[1].size(), 2u);      // C7 has no twin in channel 1

    // Channel numbers in natural order, leading zeros kept; a number without parts is left out
    // of the list but its nets still count.
    AIPcbMetrics::Board orphan;
    for (const std::string n : {"10", "2", "01"}) orphan.parts.push_back(part("U" + n, {"CH" + n + "_A", "CH" + n + "_B"}));
    orphan.parts.push_back(part("X1", {"CH7_A", "CH7_B", "CH10_A"})); // on two channels: none
    const Channels o = channels(orphan);
    ASSERT_EQ(o.channels.size(), 3u);
    EXPECT_EQ(o.channels[0].name, "CH01");
    EXPECT_EQ(o.channels[1].id, "2");
    EXPECT_EQ(o.channels[2].id, "10");
    EXPECT_EQ(o.source, "net names CH#_*: the number 01, 2, 10 in 8 net names");
}
