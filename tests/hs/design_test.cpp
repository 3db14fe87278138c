/*
 * Checks the data records of a board design and the questions they answer: lengths, class rules,
 * lookups by name, ground and quiet nets, and interface membership. The design made by sample
 * holds duplicate and malformed entries, which the lookup and interface tests rely on. Lookups
 * return pointers into the design's own vectors, so those tests compare addresses, and a vector
 * must not grow while such a pointer is in use.
 */
#include "hs/design.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

HS::Segment seg(int layer, double length) {
    HS::Segment s;
    s.layer = layer;
    s.length = length;
    return s;
}

TEST(HsDesign, NetLengths) {
    HS::Net n;
    EXPECT_EQ(n.length(), 0);
    EXPECT_TRUE(n.lengthByLayer().empty());
    n.segments = {seg(0, 0.001), seg(31, 0.002), seg(0, 0.0005)};
    EXPECT_DOUBLE_EQ(n.length(), 0.0035);
    // The two layer 0 segments add up to one entry, 0.001 + 0.0005 = 0.0015.
    EXPECT_EQ(n.lengthByLayer(), (std::map<int, double>{{0, 0.0015}, {31, 0.002}}));
}

TEST(HsDesign, ClassRules) {
    HS::ClassRules c;
    c.width = 0.0002;
    c.gap = 0.00015;
    // A value of 0 or below for a layer counts as not stated, so layer 1 falls back to the class
    // width just like layer 5, which has no entry.
    c.perLayerWidth = {{1, 0}, {2, 0.0001}};
    c.perLayerGap = {{2, -1}, {3, 0.0003}};
    EXPECT_EQ(c.widthOn(1), 0.0002);
    EXPECT_EQ(c.widthOn(2), 0.0001);
    EXPECT_EQ(c.widthOn(5), 0.0002);
    EXPECT_EQ(c.gapOn(2), 0.00015);
    EXPECT_EQ(c.gapOn(3), 0.0003);

    c.clearance = 0.0001;
    c.tolerance = 10;
    c.lengthTolerance = 0.001;
    c.swing = 0.4;
    c.hard = true;
    EXPECT_FALSE(c.highSpeed());
    HS::ClassRules v = c;
    // Zero vias is a real limit, so 0 counts here as stated.
    v.maxVias = 0;
    EXPECT_TRUE(v.highSpeed());
    double HS::ClassRules::*targets[] = {&HS::ClassRules::z0,          &HS::ClassRules::zdiff,
                                         &HS::ClassRules::maxSkew,     &HS::ClassRules::maxSkewTime,
                                         &HS::ClassRules::targetLength, &HS::ClassRules::maxStub,
                                         &HS::ClassRules::minCoupling, &HS::ClassRules::rise,
                                         &HS::ClassRules::maxCrosstalk, &HS::ClassRules::frequency};
    for (auto member : targets) {
        // A fresh copy each time, so that one field alone decides the answer.
        HS::ClassRules t = c;
        t.*member = 1;
        EXPECT_TRUE(t.highSpeed());
        t.*member = -1;
        EXPECT_FALSE(t.highSpeed());
    }
}

HS::Design sample() {
    HS::Design d;
    HS::Net clk;
    clk.name = "CLK";
    d.nets = {clk};
    // Same name, different class: net() has to return the first match, whose className is empty.
    HS::Net dup = clk;
    dup.className = "second";
    d.nets.push_back(dup);
    d.classes.resize(1);
    d.classes[0].name = "USB";
    d.pairs = {{"USB_DP", "USB_DN", "USB"}, {"D_P", "D_N", ""}};
    d.groups.resize(1);
    d.groups[0].name = "BYTE0";
    HS::Interface usb;
    usb.id = "usb0";
    // The second id has no separator and the third has two: allNets skips the one and splits the
    // other at its first " / ", giving "A" and "B / C".
    usb.pairs = {"D_P / D_N", "NOSEP", "A / B / C"};
    usb.nets = {"CLK", "D_P"};
    usb.roles = {{"D_P", "tx"}};
    HS::Interface other;
    other.id = "other";
    other.nets = {"X"};
    d.interfaces = {usb, other};
    HS::Rail r;
    r.net = "MOTOR_PWR";
    d.rails = {r};
    HS::Part u;
    u.ref = "U1";
    d.parts = {u};
    return d;
}

TEST(HsDesign, Lookups) {
    HS::Design d = sample();
    ASSERT_NE(d.net("CLK"), nullptr);
    EXPECT_EQ(d.net("CLK")->className, "");
    EXPECT_EQ(d.net("clk"), nullptr);
    d.net("CLK")->pads = 4; // the mutable overload changes the design's own record
    EXPECT_EQ(d.nets[0].pads, 4);
    const HS::Design& cd = d;
    EXPECT_EQ(cd.cls("USB"), &d.classes[0]);
    EXPECT_EQ(cd.cls("usb"), nullptr);
    d.cls("USB")->z0 = 50;
    EXPECT_EQ(d.classes[0].z0, 50);
    // pairOf takes the name of either net, whereas pair wants the whole id with its order and
    // spacing exact.
    EXPECT_EQ(d.pairOf("USB_DP"), &d.pairs[0]);
    EXPECT_EQ(d.pairOf("USB_DN"), &d.pairs[0]);
    EXPECT_EQ(d.pairOf("USB"), nullptr);
    EXPECT_EQ(d.pair("USB_DP / USB_DN"), &d.pairs[0]);
    EXPECT_EQ(d.pair("USB_DN / USB_DP"), nullptr);
    EXPECT_EQ(d.pair("USB_DP / USB_DN "), nullptr);
    EXPECT_EQ(d.pair("D_P / D_N"), &d.pairs[1]);
    EXPECT_EQ(d.pairs[0].id(), "USB_DP / USB_DN");
    EXPECT_EQ(d.group("BYTE0"), &d.groups[0]);
    EXPECT_EQ(d.group("byte0"), nullptr);
    EXPECT_EQ(d.iface("usb0"), &d.interfaces[0]);
    EXPECT_EQ(d.iface("USB0"), nullptr);
    EXPECT_EQ(d.rail("MOTOR_PWR"), &d.rails[0]);
    EXPECT_EQ(d.part("U1"), &d.parts[0]);
    EXPECT_EQ(d.part("U2"), nullptr);
}

TEST(HsDesign, GroundAndQuiet) {
    HS::Design d;
    EXPECT_TRUE(d.isGround("AGND"));
    EXPECT_FALSE(d.isGround("SHIELD"));
    EXPECT_TRUE(d.isQuiet("3V3"));
    EXPECT_FALSE(d.isQuiet("MOTOR_PWR"));
    EXPECT_FALSE(d.isQuiet("SHIELD"));
    // Listing a net as ground makes it quiet too, whereas a rail becomes quiet without becoming
    // ground.
    d.grounds = {"SHIELD"};
    EXPECT_TRUE(d.isGround("SHIELD"));
    EXPECT_TRUE(d.isQuiet("SHIELD"));
    HS::Rail r;
    r.net = "MOTOR_PWR";
    d.rails = {r};
    EXPECT_TRUE(d.isQuiet("MOTOR_PWR"));
    EXPECT_FALSE(d.isGround("MOTOR_PWR"));
    EXPECT_FALSE(d.isQuiet("USB_DP"));
    EXPECT_FALSE(d.isQuiet("VCC_EN"));
}

TEST(HsDesign, InterfaceNets) {
    HS::Design d = sample();
    const HS::Interface& usb = d.interfaces[0];
    // Pairs come first, then single nets, and repeats stay: D_P appears as half of a pair and
    // again as a net.
    EXPECT_EQ(usb.allNets(), (std::vector<std::string>{"D_P", "D_N", "A", "B / C", "CLK", "D_P"}));
    EXPECT_EQ(usb.roleOf("D_P"), "tx");
    EXPECT_EQ(usb.roleOf("D_N"), "");
    EXPECT_EQ(d.interfacesOf("CLK"), (std::vector<const HS::Interface*>{&d.interfaces[0]}));
    EXPECT_EQ(d.interfacesOf("X"), (std::vector<const HS::Interface*>{&d.interfaces[1]}));
    EXPECT_TRUE(d.interfacesOf("NOSEP").empty());
}

TEST(HsDesign, LibraryMadeRail) {
    HS::Rail r;
    // Unstated figures are NaN, which equals nothing, itself included, so a plain comparison could
    // not detect them.
    EXPECT_TRUE(std::isnan(r.voltage) && std::isnan(r.ripple) && std::isnan(r.transient) && std::isnan(r.dc));
    EXPECT_EQ(r.bandLow, 100000);
    EXPECT_EQ(r.bandHigh, 100000000);
    EXPECT_FALSE(r.planesMeasured);
    // -1 stands for no layer, because 0 is a valid layer number.
    EXPECT_EQ(r.narrowestLayer, -1);
    HS::Rail::PlanePiece p;
    EXPECT_EQ(p.facingLayer, -1);
    EXPECT_EQ(p.er, 4.3);
    HS::Design d;
    EXPECT_EQ(d.roughness, 1e-6);
    EXPECT_FALSE(d.roughnessStated);
}

} // namespace
