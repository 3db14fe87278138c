/*
 * Runs checkPins over small hand-made connections between two boards and compares the findings it
 * adds, down to wording, order and severity. Rig holds the inputs and the results: its constructor
 * gives each board one J1 connector and joins them by X1, map() replaces pin-for-pin joining with
 * an explicit pin map, and run() fills the findings and the signal and ground flags. Boards and
 * map may be altered between runs, since a run looks the connectors up again. A few text helpers
 * are tested on their own first.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

using namespace AIAssembly;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace {

// Voltage limits and the optional flag keep Pin's own defaults; a test that needs them sets them
// on the result. An empty net stands for a pin that is not connected, and such a pin is then
// quoted by its function, as in "pin 1 (VIN)".
Pin pin(const std::string& name, const std::string& net, Takes takes = Takes::unstated, const std::string& function = "") {
    Pin p;
    p.name = name;
    p.net = net;
    p.takes = takes;
    p.function = function;
    return p;
}

// The reference is fixed to J1 because Rig parses its ends from "B1:J1" and "B2:J1"; under another
// name X1 would not point at this connector.
Connector conn(std::vector<Pin> pins) {
    Connector c;
    c.ref = "J1";
    c.pins = std::move(pins);
    return c;
}

// Two boards B1 and B2 joined by X1 from B1:J1 to B2:J1.
struct Rig {
    Assembly assembly;
    Boards boards;
    std::vector<Finding> findings;
    // Handed to checkPins together with findings. run() empties findings but does not reset these
    // two, so check them after the first run of a fresh rig.
    bool signal = false;
    bool ground = false;

    // powerA and powerB become the powerNets of B1 and B2, which is where the tests list their
    // rails, including names that state no voltage such as VCC. Only B1 gets a label, so a test
    // can tell whether a text quotes the label or just the id.
    Rig(Connector a, Connector b, std::vector<std::string> powerA = {}, std::vector<std::string> powerB = {}) {
        Member m1, m2;
        m1.id = "B1";
        m1.label = "flight controller";
        m2.id = "B2";
        assembly.boards = {m1, m2};
        Interconnect x;
        x.id = "X1";
        parseEnd("B1:J1", x.a);
        parseEnd("B2:J1", x.b);
        assembly.connections.push_back(x);
        // The connectors and power lists go in by pointer, so they are copied once, into the
        // board. The ids decay to const char*, which gives both tuples the one type that the
        // braced list needs.
        for (auto [id, c, power] : {std::tuple{"B1", &a, &powerA}, std::tuple{"B2", &b, &powerB}}) {
            Board& board = boards[id];
            board.id = id;
            board.read = true;
            board.connectors.push_back(*c);
            board.powerNets = *power;
        }
    }
    // The constructor adds exactly one connection, so front() is X1.
    Interconnect& link() { return assembly.connections.front(); }
    void map(std::vector<PinLink> pins) { link().pinMap = std::move(pins); }
    // Connectors are looked up on each call, so pins edited or a board erased after construction
    // take effect. The result refers to the findings member and is overwritten by the next run;
    // tests that go on to another rig copy it with plain auto instead.
    const std::vector<Finding>& run() {
        findings.clear();
        const Connector* a = detail::connectorIn(boards, link().a);
        const Connector* b = detail::connectorIn(boards, link().b);
        checkPins(assembly, boards, link(), a, b, findings, signal, ground);
        return findings;
    }
};

// Keeps order and duplicates, so comparing the result with a list also checks how many findings
// there are and how they are sorted.
std::vector<std::string> codes(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const Finding& f : fs) out.push_back(f.code);
    return out;
}

// The size test must come first: with a tail longer than s the unsigned subtraction would wrap and
// compare would throw.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TEST(AssemblyPins, Texts) {
    // Trailing zeros and a bare decimal point are dropped after rounding, so 3.30 gives "3.3" and
    // 5 gives "5". The sign outlives the rounding: -0.001 at two places becomes -0.00 and is
    // trimmed to "-0".
    EXPECT_EQ(mm(3.30, 2), "3.3");
    EXPECT_EQ(mm(5, 2), "5");
    EXPECT_EQ(mm(0.05, 2), "0.05");
    EXPECT_EQ(mm(2.54, 2), "2.54");
    EXPECT_EQ(mm(-0.001, 2), "-0");
    // The literal is split after \x93 because a hex escape takes in as many hex digits as follow;
    // unsplit, the 5 would become part of it. Equal ends collapse to one value, as the "5 V" case
    // shows.
    EXPECT_EQ(voltsText(4.5, 5.5), "4.5\xE2\x80\x93" "5.5 V");
    EXPECT_EQ(voltsText(3, 5), "3\xE2\x80\x93" "5 V");
    EXPECT_EQ(voltsText(5, 5), "5 V");
    EXPECT_EQ(nameList({}), "");
    EXPECT_EQ(nameList({"A"}), "A");
    EXPECT_EQ(nameList({"A", "B"}), "A and B");
    EXPECT_EQ(nameList({"A", "B", "C"}), "A, B and C");
    // The word is put in upper case and ends at a space or an underscore, so "gpio14_txd" gives
    // "GPIO14". Text that opens with a parenthesis has no leading word.
    EXPECT_EQ(detail::leadingWord("GPIO2 SDA1"), "GPIO2");
    EXPECT_EQ(detail::leadingWord("(5 V output)"), "");
    EXPECT_EQ(detail::leadingWord("gpio14_txd"), "GPIO14");
}

// One pin on each side, joined pin for pin: every net-to-net and input rule at its boundary.
TEST(AssemblyPins, PairRules) {
    struct Case {
        Pin a, b;
        std::vector<std::string> powerA, powerB;
        std::string code;  // empty: nothing reported
        int level;         // a Severity: 0 note, 1 warning, 2 blocker
        std::string tail;  // the text ends with it (empty: not checked)
        // Expected state of the rig's two flags after the run, checked for the quiet cases too.
        bool signal, ground;
    };
    const Takes sig = Takes::signal, sup = Takes::supply;
    // An input pin with no net of its own, so it is judged by what it takes. Limits of 0 and 0 act
    // as no stated range: 3V3 on such a pin is expected to raise nothing.
    auto supplyIn = [](double lo, double hi) {
        Pin p = pin("1", "", Takes::supply, "VIN");
        p.minVolts = lo;
        p.maxVolts = hi;
        return p;
    };
    // Rows near a limit fix the tolerance at 0.05 V. Between rails, 5 and 5.05 V count as one rail
    // under two names, while 5.06 V is two rails joined and a blocker. For an input of 4.5 to 5.5
    // V, 4.45 and 5.55 V pass while 4.4 and 5.6 V are out of range. A leading plus makes no
    // difference, so +3V3 against 3V3 is quiet, and UART_TX against UART_RX is quiet because
    // transmit is meant to meet receive.
    const std::vector<Case> cases = {
        {pin("1", "GND"), pin("1", "AGND"), {}, {}, "interconnect: grounds named differently", 0,
         " — two grounds under two names become one net", false, true},
        {pin("1", "+3V3"), pin("1", "3V3"), {"+3V3"}, {"3V3"}, "", 0, "", false, false},
        {pin("1", "3V3"), pin("1", "VDD_3.3V"), {"3V3"}, {"VDD_3.3V"}, "interconnect: rail named differently", 0,
         " — the same 3.3 V rail under two names", false, false},
        {pin("1", "3V3"), pin("1", "3.35V"), {"3V3"}, {"3.35V"}, "interconnect: rail named differently", 0, "",
         false, false},
        {pin("1", "5V"), pin("1", "5.05V"), {"5V"}, {"5.05V"}, "interconnect: rail named differently", 0, "", false,
         false},
        {pin("1", "5V"), pin("1", "5.06V"), {"5V"}, {"5.06V"}, "interconnect: two rails joined", 2, "", false, false},
        {pin("1", "5V"), pin("1", "3V3"), {"5V"}, {"3V3"}, "interconnect: two rails joined", 2,
         " — a 5 V rail meets a 3.3 V rail: shorted together the moment the boards are joined", false, false},
        {pin("1", "3V3"), pin("1", "VCC"), {"3V3"}, {"VCC"}, "interconnect: rail names differ", 1,
         " — a 3.3 V rail meets VCC, whose name states no voltage: one rail named twice, or two rails shorted", false,
         false},
        {pin("1", "VCC"), pin("1", "VDD"), {"VCC"}, {"VDD"}, "interconnect: rail names differ", 1,
         " — two supplies whose names state no voltage: one rail named twice, or two rails shorted", false, false},
        {pin("1", "UART_TX"), pin("1", "UART_RX"), {}, {}, "", 0, "", true, false},
        {pin("1", "GND"), pin("1", "SDA"), {}, {}, "interconnect: ground meets signal", 2,
         " — ground meets a signal (SDA): it is shorted to ground the moment the boards are joined", true, false},
        {pin("1", "3V3"), pin("1", "GND"), {"3V3"}, {}, "interconnect: ground meets supply", 2,
         " — ground meets a supply (3V3): it is shorted to ground the moment the boards are joined", false, false},
        {pin("1", "3V3"), pin("1", "SDA"), {"3V3"}, {}, "interconnect: supply meets signal", 2,
         " — a supply meets a signal", true, false},
        {pin("1", "SDA"), pin("1", "SCL"), {}, {}, "interconnect: one wire, two names", 1,
         " — one wire, two names: fine if they are one signal, a crossed pinout if not", true, false},
        {pin("1", "LED"), pin("1", "BUZZER"), {}, {}, "interconnect: one wire, two names", 1, "", true, false},
        {pin("1", "GPIO5"), pin("1", ""), {}, {}, "interconnect: pin not used", 0,
         "B1:J1 pin 1 offers GPIO5 and B2:J1 pin 1 does not use it", false, false},
        {pin("1", "GND"), pin("1", ""), {}, {}, "interconnect: pin not used", 0, "", false, false},
        {pin("1", "SDA"), pin("1", ""), {}, {}, "interconnect: open on one side", 1,
         "B1:J1 pin 1 carries SDA and B2:J1 pin 1 is not connected — on X1 that wire goes nowhere", false, false},
        {pin("1", "+3V3"), supplyIn(4.5, 5.5), {"+3V3"}, {}, "interconnect: supply out of range", 2,
         " — a 3.3 V rail on an input that takes 4.5\xE2\x80\x93" "5.5 V", false, false},
        {pin("1", "+5V"), supplyIn(4.5, 5.5), {"+5V"}, {}, "", 0, "", false, false},
        {pin("1", "5.55V"), supplyIn(4.5, 5.5), {"5.55V"}, {}, "", 0, "", false, false},
        {pin("1", "5.6V"), supplyIn(4.5, 5.5), {"5.6V"}, {}, "interconnect: supply out of range", 2, "", false,
         false},
        {pin("1", "4.45V"), supplyIn(4.5, 5.5), {"4.45V"}, {}, "", 0, "", false, false},
        {pin("1", "4.4V"), supplyIn(4.5, 5.5), {"4.4V"}, {}, "interconnect: supply out of range", 2, "", false,
         false},
        {pin("1", "VBUS"), supplyIn(4.5, 5.5), {"VBUS"}, {}, "interconnect: supply voltage not stated", 0,
         "B1:J1 pin 1 (VBUS) meets B2:J1 pin 1 (VIN), which takes 4.5\xE2\x80\x93" "5.5 V: the name VBUS states no "
         "voltage, so it is not checked",
         false, false},
        {pin("1", "3V3"), supplyIn(0, 0), {"3V3"}, {}, "", 0, "", false, false},
        {pin("1", "GND"), supplyIn(4.5, 5.5), {}, {}, "interconnect: ground meets supply", 2,
         ", which takes a supply — ground on a supply input", false, false},
        {pin("1", "SDA"), supplyIn(4.5, 5.5), {}, {}, "interconnect: supply meets signal", 2,
         ", which takes a supply — a signal on a supply input", true, false},
        {pin("1", "GND"), pin("1", "", sig), {}, {}, "interconnect: ground meets signal", 2,
         ", a signal pin — ground on it the moment the boards are joined", false, false},
        {pin("1", "3V3"), pin("1", "", sig), {"3V3"}, {}, "interconnect: supply meets signal", 2,
         ", a signal pin — a supply on it the moment the boards are joined", false, false},
        {pin("1", ""), supplyIn(4.5, 5.5), {}, {}, "interconnect: input not wired", 1,
         "B2:J1 pin 1 (VIN) takes a supply and B1:J1 pin 1 is not connected — on X1 nothing reaches it", false, false},
        {pin("1", "", sig), pin("1", "", sup), {}, {}, "", 0, "", false, false},
        {pin("1", "SCL"), pin("1", "", sig, "GPIO2 SDA1"), {}, {}, "interconnect: wrong function pin", 1,
         "B1:J1 pin 1 (SCL) meets B2:J1 pin 1 (GPIO2 SDA1) — SCL on a GPIO whose functions do not include it: fine if "
         "done in software, the wrong pin if it needs the hardware",
         true, false},
        {pin("1", "SCL"), pin("1", "", sig, "SDA"), {}, {}, "interconnect: wrong function pin", 1,
         " — SCL on a pin that is SDA: crossed, the bus will not work", true, false},
        {pin("1", "SDA"), pin("1", "", sig, "GPIO2 SDA1"), {}, {}, "", 0, "", true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ": " + c.a.net + " / " + c.b.net);
        // A spare rail on both sides keeps a side whose pin has no net from reading as blank.
        std::vector<std::string> pa = c.powerA, pb = c.powerB;
        // SPARE has to be listed as power on both boards: pin 9 then joins a rail to the same
        // rail, which adds no finding and sets neither flag.
        pa.push_back("SPARE");
        pb.push_back("SPARE");
        Rig rig(conn({c.a, pin("9", "SPARE")}), conn({c.b, pin("9", "SPARE")}), pa, pb);
        const auto& fs = rig.run();
        if (c.code.empty()) {
            EXPECT_TRUE(fs.empty()) << (fs.empty() ? "" : fs[0].code + ": " + fs[0].text);
        } else {
            // Must be an ASSERT, as fs[0] is read next. On failure it leaves the whole test, so
            // the later cases are not run.
            ASSERT_EQ(fs.size(), 1u);
            EXPECT_EQ(fs[0].code, c.code);
            EXPECT_EQ(fs[0].level, static_cast<Severity>(c.level));
            EXPECT_EQ(fs[0].subject, "X1");
            if (!c.tail.empty()) {
                EXPECT_TRUE(endsWith(fs[0].text, c.tail)) << fs[0].text;
            }
        }
        EXPECT_EQ(rig.signal, c.signal);
        EXPECT_EQ(rig.ground, c.ground);
    }
}

TEST(AssemblyPins, OptionalAndUnfoundPinsStayQuiet) {
    // B1 pin 1 is not connected, so nothing drives this input. While it is optional that is
    // accepted; the LED pair on pin 2 only keeps both connectors from counting as blank.
    Pin in = pin("1", "", Takes::signal, "EN");
    in.optional = true;
    Rig optional(conn({pin("1", ""), pin("2", "LED")}), conn({in, pin("2", "LED")}));
    EXPECT_TRUE(optional.run().empty());
    Pin required = in;
    required.optional = false;
    // Changes the pin inside the same rig, so the optional flag is the only difference between the
    // quiet run and the reported one.
    optional.boards["B2"].connectors[0].pins[0] = required;
    EXPECT_EQ(codes(optional.run()), std::vector<std::string>{"interconnect: input not wired"});

    // Pin for pin, the other connector lacks the name: nothing to judge.
    Rig unmatched(conn({pin("1", "GND"), pin("2", "SDA")}), conn({pin("1", "GND")}));
    // Without a map, pin 2 of B1 has no partner by name, and its SDA is not reported as open.
    EXPECT_TRUE(unmatched.run().empty());

    // With a pin map, a side whose connector is absent is judged against nothing.
    Rig absent(conn({pin("1", "SDA")}), conn({pin("1", "SDA")}));
    absent.map({{"1", "1"}});
    // Erased after construction, because the constructor fills in both boards. B1's SDA then leads
    // to nothing and is reported just like a wire to an unconnected pin.
    absent.boards.erase("B2");
    EXPECT_EQ(codes(absent.run()), std::vector<std::string>{"interconnect: open on one side"});
}

TEST(AssemblyPins, NameSaysAnotherPin) {
    std::vector<Pin> header;
    for (int k = 1; k <= 10; ++k) header.push_back(pin(std::to_string(k), "", Takes::signal, "GPIO" + std::to_string(k)));
    // Index 7 is pin 8 and index 9 is pin 10. B1's GPIO15 is mapped to pin 8, whose function
    // starts with GPIO14, while GPIO15 starts the function of pin 10, so the finding can name the
    // pin that was probably meant.
    header[7].function = "GPIO14 TXD0";
    header[9].function = "GPIO15 RXD0";
    Rig rig(conn({pin("1", "GPIO15")}), conn(header));
    // Mapping a single pair keeps the other nine header pins out of the result.
    rig.map({{"1", "8"}});
    const auto& fs = rig.run();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "interconnect: name says another pin");
    EXPECT_EQ(fs[0].text, "B1:J1 pin 1 (GPIO15) meets B2:J1 pin 8 (GPIO14 TXD0) — its name says GPIO15, which is pin "
                          "10: one wire crossed with another");
    EXPECT_EQ(fs[0].fix, "check the pin order of X1 against GPIO15");
}

TEST(AssemblyPins, FunctionRuleLooksForThePinThatOffersTheRole) {
    // B2's GPIO2 meets B1's SDA; B2 offers SDA1 on pin 2 of the same connector.
    Rig hit(conn({pin("1", "SDA")}), conn({pin("1", "GPIO2"), pin("2", "SDA1")}));
    // Only pin 1 is wired, yet the rule searches the whole connector: pin 2 is found although it
    // is not in the map, and SDA1 counts as SDA despite its digit.
    hit.map({{"1", "1"}});
    auto fs = hit.run();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "interconnect: wrong function pin");
    EXPECT_EQ(fs[0].text, "SDA (B1:J1 pin 1) lands on GPIO2 (B2:J1 pin 1), and B2 has its SDA on B2:J1 pin 2 (SDA1) — "
                          "the bus does not reach it unless GPIO2 can be SDA too");
    EXPECT_EQ(fs[0].fix, "wire SDA to B2:J1 pin 2 (SDA1), or check that GPIO2 is an SDA pin");

    // The other way round the label of B1 is quoted.
    Rig labelled(conn({pin("1", "GPIO2"), pin("2", "SDA1")}), conn({pin("1", "SDA")}));
    labelled.map({{"1", "1"}});
    fs = labelled.run();
    ASSERT_EQ(fs.size(), 1u);
    // Here the pin offering SDA is on B1, which has a label, so the text quotes it after the id.
    // In the case above B2 has none and stands alone.
    EXPECT_NE(fs[0].text.find("and B1 \"flight controller\" has its SDA on B1:J1 pin 2 (SDA1)"), std::string::npos)
        << fs[0].text;

    // Pin 2 is LED, so no pin of B2 offers SDA. With no better pin to point at, the finding drops
    // to a note with a milder fix.
    Rig none(conn({pin("1", "SDA")}), conn({pin("1", "GPIO2"), pin("2", "LED")}));
    none.map({{"1", "1"}});
    fs = none.run();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "interconnect: function not stated");
    EXPECT_EQ(fs[0].level, Severity::Note);
    EXPECT_EQ(fs[0].text, "SDA (B1:J1 pin 1) lands on GPIO2 (B2:J1 pin 1), whose name says nothing of SDA");
    EXPECT_EQ(fs[0].fix, "check that GPIO2 can be SDA");
}

TEST(AssemblyPins, BlankPinouts) {
    Rig one(conn({pin("1", ""), pin("2", "")}), conn({pin("1", "GND"), pin("2", "SDA")}));
    auto fs = one.run();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "interconnect: pinout unknown");
    EXPECT_EQ(fs[0].text, "B1:J1 states no net on any pin, so X1 is not checked pin by pin");
    // B2 does carry SDA, but with B1 blank the pins are not compared, so the flag stays false.
    EXPECT_FALSE(one.signal);

    // The missing-pin check still runs under a pin map.
    one.map({{"1", "1"}, {"7", "2"}});
    EXPECT_EQ(codes(one.run()), (std::vector<std::string>{"interconnect: pinout unknown", "interconnect: no such pin"}));

    Rig both(conn({pin("1", "")}), conn({pin("1", "")}));
    fs = both.run();
    ASSERT_EQ(fs.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test. Two blank
    // sides share one finding.
    EXPECT_EQ(fs[0].text.rfind("B1:J1 and B2:J1 states no net", 0), 0u);

    // No pins at all is not blank, and a pin map naming nothing there reports the missing pins.
    Rig empty(conn({}), conn({}));
    EXPECT_TRUE(empty.run().empty());
    // Each end of a mapped pair is looked up separately, so one pair with both pins missing gives
    // two findings.
    empty.map({{"3", "4"}});
    fs = empty.run();
    ASSERT_EQ(fs.size(), 2u);
    EXPECT_EQ(fs[0].text, "X1 maps pin 3 of B1:J1, which has no such pin");
    EXPECT_EQ(fs[1].text, "X1 maps pin 4 of B2:J1, which has no such pin");
}

TEST(AssemblyPins, ReversedOrder) {
    std::vector<Pin> header, socket;
    for (int k = 1; k <= 40; ++k) {
        // The number keeps each signal name unique and the letter varies the stem: k = 1 gives 'A'
        // + 1, hence IOB1. Pins 10, 20, 30 and 40 are GND.
        const std::string net = k % 10 == 0 ? "GND" : "IO" + std::string(1, char('A' + k % 26)) + std::to_string(k);
        header.push_back(pin(std::to_string(k), net));
    }
    // Socket pin 41 - k carries the net of header pin k: k = 40 puts GND on pin 1, and k = 1 puts
    // IOB1 on pin 40. The single finding stands in for all the per-pin mismatches.
    for (int k = 40; k >= 1; --k) socket.push_back(pin(std::to_string(41 - k), header[k - 1].net));
    Rig rig(conn(header), conn(socket));
    const auto& fs = rig.run();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "interconnect: pin order reversed");
    EXPECT_EQ(fs[0].level, Severity::Blocker);
    EXPECT_EQ(fs[0].text, "the pin order is reversed across X1: pin 1 of B1:J1 (IOB1) is what pin 40 of B2:J1 carries, "
                          "and so on down — joined pin for pin, IOB1 meets GND");
    // Both flags are expected even though no ground faces a ground pin for pin: they sit on 10,
    // 20, 30 and 40 of the header but on 1, 11, 21 and 31 of the socket.
    EXPECT_TRUE(rig.signal);
    EXPECT_TRUE(rig.ground);

    // With a pin map the test is not made.
    std::vector<PinLink> map;
    // This map joins the same pairs as pin-for-pin joining does, so the outcome changes only
    // because a map is present.
    for (int k = 1; k <= 40; ++k) map.push_back({std::to_string(k), std::to_string(k)});
    rig.map(map);
    const std::vector<std::string> mapped = codes(rig.run());
    EXPECT_EQ(std::count(mapped.begin(), mapped.end(), "interconnect: pin order reversed"), 0);

    // Three pins are never called reversed.
    Rig three(conn({pin("1", "A1"), pin("2", "B1"), pin("3", "C1")}),
              conn({pin("1", "C1"), pin("2", "B1"), pin("3", "A1")}));
    // Other findings are allowed here; only the reversed code is ruled out.
    for (const Finding& f : three.run()) EXPECT_NE(f.code, "interconnect: pin order reversed");
}

TEST(AssemblyPins, SwappedPairs) {
    auto row = [](std::vector<std::string> nets) {
        std::vector<Pin> pins;
        for (std::size_t k = 0; k < nets.size(); ++k) pins.push_back(pin(std::to_string(k + 1), nets[k]));
        return conn(pins);
    };
    // Pins 3 and 5 hold MISO and MOSI on one side and MOSI and MISO on the other. The two
    // mismatches are merged into one finding about the swap.
    Rig rig(row({"GND", "LED1", "MISO", "SCK", "MOSI", "CS0"}), row({"GND", "LED1", "MOSI", "SCK", "MISO", "CS0"}));
    const auto& fs = rig.run();
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].code, "interconnect: pins swapped");
    EXPECT_EQ(fs[0].text, "on X1, MISO and MOSI trade places: pin 3 of B1:J1 (MISO) meets MOSI on B2:J1, and pin 5 (MOSI) "
                          "meets MISO");
    EXPECT_EQ(fs[0].fix.rfind("swap pins 3 and 5 in one board's pinout", 0), 0u);

    // This pair trades places as well, but transmit meeting receive is the wanted crossing, so
    // nothing is reported while the signal flag is still set.
    Rig uart(row({"UART_TX", "UART_RX"}), row({"UART_RX", "UART_TX"}));
    EXPECT_TRUE(uart.run().empty());
    EXPECT_TRUE(uart.signal);
}

TEST(AssemblyPins, PendingFindingsAreSortedAndCapped) {
    std::vector<Pin> a, b;
    for (int k = 1; k <= 10; ++k) {
        a.push_back(pin(std::to_string(k), "LED" + std::to_string(k)));
        b.push_back(pin(std::to_string(k), "BUZZER" + std::to_string(k)));
    }
    for (int k = 11; k <= 12; ++k) {
        a.push_back(pin(std::to_string(k), "GND"));
        b.push_back(pin(std::to_string(k), "MOTOR" + std::to_string(k)));
    }
    Rig rig(conn(a), conn(b));
    const auto& fs = rig.run();
    // Twelve pins disagree: ten LED warnings and two ground blockers. Eight are kept, blockers
    // first, so pins 11 and 12 lead and LED1 to LED6 follow; LED7 to LED10 are the 4 counted in
    // the ninth, closing finding. Within one severity the pin order is kept.
    ASSERT_EQ(fs.size(), 9u);
    EXPECT_EQ(fs[0].code, "interconnect: ground meets signal");
    EXPECT_NE(fs[0].text.find("pin 11 of"), std::string::npos);
    EXPECT_NE(fs[1].text.find("pin 12 of"), std::string::npos);
    // The parentheses matter: a search for LED1 alone would also match LED10.
    EXPECT_NE(fs[2].text.find("(LED1)"), std::string::npos);
    EXPECT_NE(fs[7].text.find("(LED6)"), std::string::npos);
    EXPECT_EQ(fs[8].code, "interconnect: many pins disagree");
    EXPECT_EQ(fs[8].level, Severity::Warning);
    EXPECT_EQ(fs[8].text, "4 more pin(s) of X1 disagree the same way — likely one pinout mirrored or shifted");

    // The first rig holds its own copies, so shrinking the vectors affects only the next one.
    // Exactly eight warnings remain, which just fits the cap and needs no closing finding.
    a.resize(8);
    b.resize(8);
    Rig eight(conn(a), conn(b));
    EXPECT_EQ(eight.run().size(), 8u);
    for (const Finding& f : eight.findings) EXPECT_EQ(f.code, "interconnect: one wire, two names");
}

TEST(AssemblyPins, MissingPinsComeBeforeThePendingFindings) {
    Rig rig(conn({pin("1", "GND"), pin("2", "SDA")}), conn({pin("1", "GND"), pin("2", "SCL")}));
    // Pin 1 is left out of the map and so plays no part. The pair 9 to 8 is missing on both sides
    // and gives one finding per side, listed ahead of the SDA and SCL mismatch although it comes
    // later in the map.
    rig.map({{"2", "2"}, {"9", "8"}});
    const auto& fs = rig.run();
    ASSERT_EQ(fs.size(), 3u);
    EXPECT_EQ(fs[0].text, "X1 maps pin 9 of B1:J1, which has no such pin");
    EXPECT_EQ(fs[1].text, "X1 maps pin 8 of B2:J1, which has no such pin");
    EXPECT_EQ(fs[2].code, "interconnect: one wire, two names");
}
