/*
 * Tests the assembly model in memory, from reading words and connection ends up to joining the
 * nets of several boards. Small builders make pins, connectors, boards and links, and the tests
 * pass these to the lookups, to the contact pairing of two connectors and to the system nets built
 * from those pairings. The name rules are tested on their own as tables of cases, since net roles,
 * rail voltages and name agreement depend on them. Tests share no objects; the one piece of
 * process-wide state touched is the C locale, which the last test sets and puts back.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace AIAssembly;

namespace {

Pin pin(const std::string& name, const std::string& net = "") {
    Pin p;
    p.name = name;
    p.net = net;
    return p;
}

// Pins are named from "1" upwards. With a prefix, each net is the prefix plus the pin number, so
// connector("J1", 4, "A") carries A1 to A4; without one the nets stay empty, which means
// unconnected in these tests.
Connector connector(const std::string& ref, int pins, const std::string& netPrefix = "") {
    Connector c;
    c.ref = ref;
    for (int k = 1; k <= pins; ++k)
        c.pins.push_back(pin(std::to_string(k), netPrefix.empty() ? "" : netPrefix + std::to_string(k)));
    return c;
}

// Sets `read`, because a board without it is treated as absent by the connector lookup and by the
// system nets. Tests that need an unread board clear the flag afterwards.
Board readBoard(const std::string& id, std::vector<Connector> connectors, std::vector<std::string> power = {}) {
    Board b;
    b.id = id;
    b.read = true;
    b.connectors = std::move(connectors);
    b.powerNets = std::move(power);
    return b;
}

// The results of parseEnd are dropped, so a malformed end would leave that side empty instead of
// failing here. Pass well-formed "board:connector" texts.
Interconnect link(const std::string& id, const std::string& a, const std::string& b) {
    Interconnect x;
    x.id = id;
    parseEnd(a, x.a);
    parseEnd(b, x.b);
    return x;
}

} // namespace

TEST(AssemblyWords, NamesAndReaders) {
    EXPECT_EQ(genderFromName("Female"), Gender::female);
    EXPECT_EQ(genderFromName("FEMALE"), Gender::female);
    EXPECT_EQ(genderFromName("male"), Gender::male);
    // Case is ignored but blanks are not trimmed, so a leading space makes the word unknown.
    EXPECT_EQ(genderFromName(" male"), Gender::unknown);
    EXPECT_EQ(genderFromName("unknown"), Gender::unknown);
    // Values outside the enum must still give a name. The fallbacks differ: "unknown" for a
    // gender, "cable" for a kind and an empty text for what a pin takes.
    EXPECT_EQ(genderName(static_cast<Gender>(7)), "unknown");
    EXPECT_EQ(genderName(Gender::female), "female");
    EXPECT_EQ(kindName(static_cast<Kind>(7)), "cable");
    EXPECT_EQ(kindName(Kind::wire), "wire");
    EXPECT_EQ(kindName(Kind::direct), "direct");
    EXPECT_EQ(takesName(Takes::unstated), "");
    EXPECT_EQ(takesName(static_cast<Takes>(9)), "");
    EXPECT_EQ(takesName(Takes::supply), "supply");
    EXPECT_EQ(takesFromName("Signal"), Takes::signal);
    EXPECT_EQ(takesFromName("power"), Takes::unstated);

    struct KindCase {
        const char* word;
        bool read;
        Kind kind;
    } kinds[] = {{"Board-to-Board", true, Kind::direct}, {"b2b", true, Kind::direct},
                 {"stacking", true, Kind::direct},       {"FFC", true, Kind::cable},
                 {"ribbon", true, Kind::cable},          {"Wires", true, Kind::wire},
                 {"harness", false, Kind::wire},         {"", false, Kind::wire}};
    for (const KindCase& c : kinds) {
        // Starts at wire so that a refused word can be seen to leave the output alone: "harness"
        // returns false and the kind is still wire.
        Kind k = Kind::wire;
        EXPECT_EQ(kindFromName(c.word, k), c.read) << c.word;
        EXPECT_EQ(k, c.kind) << c.word;
    }

    struct GuessCase {
        const char* words;
        Gender g;
    } guesses[] = {{"Pin Header 2x20", Gender::male}, {"Female header", Gender::female},
                   {"USB-C receptacle", Gender::female}, {"DC plug", Gender::male},
                   {"terminal block", Gender::unknown}, {"socket header", Gender::female}};
    // The order of the word tests matters. "Female header" contains both "male" and "header" and
    // must still be female, and in "socket header" the socket outweighs the header.
    for (const GuessCase& c : guesses) EXPECT_EQ(guessGender(c.words), c.g) << c.words;
}

TEST(AssemblyWords, Ends) {
    End e;
    ASSERT_TRUE(parseEnd("B1:J3", e));
    EXPECT_EQ(e.board, "B1");
    EXPECT_EQ(e.connector, "J3");
    // The split is at the first colon, so anything after it, including further colons, belongs to
    // the connector.
    ASSERT_TRUE(parseEnd("B1:J3:2", e));
    EXPECT_EQ(e.connector, "J3:2");
    // Blanks around the colon are kept in both parts, so such an end would not match a board
    // called "B1".
    ASSERT_TRUE(parseEnd("B1 : J3", e));
    EXPECT_EQ(e.board, "B1 ");
    EXPECT_EQ(e.connector, " J3");
    for (const char* bad : {":J3", "B1:", "B1", ""}) {
        // Filled beforehand to prove that a refused text leaves the end as it was. Both parts must
        // be non-empty for a text to be accepted.
        End keep{"x", "y"};
        EXPECT_FALSE(parseEnd(bad, keep)) << bad;
        EXPECT_EQ(keep.text(), "x:y");
    }
    // text() joins the parts without checking them, so it can produce a text that parseEnd
    // refuses.
    EXPECT_EQ((End{"B1", ""}).text(), "B1:");
}

TEST(AssemblyModel, LookupsAndIds) {
    Assembly a;
    EXPECT_EQ(nextBoardId(a), "B1");
    EXPECT_EQ(nextConnectionId(a), "X1");
    a.boards = {Member{"B1", "fc", "", "", {}, "", "", ""}, Member{"B3", "", "", "", {}, "", "", ""}};
    // The lowest free number is taken, not the highest plus one: with B1 and B3 present the next
    // is B2.
    EXPECT_EQ(nextBoardId(a), "B2");
    EXPECT_EQ(a.board("b1"), nullptr);
    ASSERT_NE(a.board("B3"), nullptr);
    // Lookups return pointers into the vector itself, so adding or erasing boards can leave an
    // earlier result dangling.
    EXPECT_EQ(a.board("B3"), &a.boards[1]);

    // Ids used by tower levels count as taken even when no member has them, otherwise a new board
    // could share an id with a level.
    Assembly towerOnly;
    towerOnly.tower.levels.push_back(AIBoardStack::Level{});
    towerOnly.tower.levels[0].id = "B1";
    EXPECT_EQ(nextBoardId(towerOnly), "B2");

    a.connections = {link("X1", "B1:J1", "B3:J1"), link("X2", "B1:J2", "B3:J2")};
    EXPECT_EQ(nextConnectionId(a), "X3");
    EXPECT_EQ(a.connection("X2"), &a.connections[1]);
    // Erasing X1 frees its number, so the next connection gets X1 again although X2 exists. An id
    // therefore does not identify a connection over time.
    a.connections.erase(a.connections.begin());
    EXPECT_EQ(nextConnectionId(a), "X1");
    EXPECT_EQ(a.connection("x2"), nullptr);

    // Two connectors with the same reference: the lookup gives the first. The same holds below for
    // two pins named "1".
    Board b = readBoard("B1", {connector("J1", 2), connector("J1", 3)});
    EXPECT_EQ(b.connector("J1"), &b.connectors[0]);
    EXPECT_EQ(b.connector("J9"), nullptr);
    Connector c = connector("J1", 2);
    c.pins.push_back(pin("1", "second"));
    EXPECT_EQ(c.pin("1"), &c.pins[0]);
    EXPECT_EQ(c.pin("3"), nullptr);

    EXPECT_TRUE(Connector{}.sideKnown);
    EXPECT_FALSE(Board{}.read);
    for (auto v : Assembly{}.hostValues) EXPECT_EQ(v, 0);
}

TEST(AssemblyModel, BoardKeys) {
    Assembly a;
    a.project = "main.prjxml";
    EXPECT_EQ(detail::boardKey(a, "", "fc.pcbxml"), "main.prjxml|fc.pcbxml");
    EXPECT_EQ(detail::boardKey(a, "other.prjxml", "fc.pcbxml"), "other.prjxml|fc.pcbxml");
    Member m;
    // The assembly's project is filled in only for a member that names a pcb. An empty member
    // gives "|", not "main.prjxml|", and one with just a project keeps that project before the
    // bar.
    EXPECT_EQ(detail::boardKey(a, m), "|");
    m.pcb = "fc.pcbxml";
    EXPECT_EQ(detail::boardKey(a, m), "main.prjxml|fc.pcbxml");
    m.project = "esc.prjxml";
    m.pcb.clear();
    EXPECT_EQ(detail::boardKey(a, m), "esc.prjxml|");
}

// Changes the copy at several depths, down to a pin's net, and checks that the source keeps its
// values. A member that shared its data through a pointer would break this.
TEST(AssemblyModel, CopiesAreDeep) {
    Assembly a;
    Member m;
    m.id = "B1";
    m.label = "fc";
    m.connectors = {connector("J1", 4, "N")};
    a.boards.push_back(m);
    a.tower.levels.push_back(AIBoardStack::Level{});
    a.tower.levels[0].id = "B1";
    a.mechanical.models.push_back({"case.step", "case", 5, "abc"});
    a.hostValues[3] = 7;
    Assembly b = a;
    b.boards[0].label = "changed";
    b.boards[0].connectors[0].pins[0].net = "X";
    b.tower.levels[0].name = "tower";
    b.mechanical.models.clear();
    EXPECT_EQ(a.boards[0].label, "fc");
    EXPECT_EQ(a.boards[0].connectors[0].pins[0].net, "N1");
    EXPECT_EQ(a.tower.levels[0].name, "");
    EXPECT_EQ(a.mechanical.models.size(), 1u);
    EXPECT_EQ(b.hostValues[3], 7);
}

TEST(AssemblyModel, DeclaredBoards) {
    Member m;
    m.id = "B2";
    m.what = "a sensor";
    Connector j = connector("J1", 3);
    j.pins[0].net = "+3V3";
    j.pins[1].net = "SDA";
    j.pins[2].net = "+3V3";
    m.connectors = {j};
    // A declared board counts as read although no pcb file is behind it, so it takes part in
    // contacts and nets like any other.
    Board plain = declared(m);
    EXPECT_EQ(plain.id, "B2");
    EXPECT_TRUE(plain.read);
    EXPECT_EQ(plain.source, "declared in the assembly");
    EXPECT_EQ(plain.problem, "");
    // One entry is made per supply pin and duplicates are kept: +3V3 sits on pins 1 and 3 and is
    // listed twice, while SDA is left out.
    EXPECT_EQ(plain.powerNets, (std::vector<std::string>{"+3V3", "+3V3"}));
    EXPECT_TRUE(plain.nets.empty());
    EXPECT_FALSE(plain.definition.hasOutline);
    EXPECT_EQ(plain.shapeSource, "");
    ASSERT_EQ(plain.connectors.size(), 1u);
    EXPECT_FALSE(plain.connectors[0].placed);

    m.bought = "servo";  // no outline in the catalogue
    m.connectors = {connector("J1", 3)};
    EXPECT_FALSE(declared(m).definition.hasOutline);
    m.bought = "rpi-40";  // an outline, but its header is not placed
    m.connectors = {connector("J8", 40)};
    EXPECT_FALSE(declared(m).definition.hasOutline);
    EXPECT_EQ(declared(m).shapeSource, "");
    m.bought = "nope";
    EXPECT_FALSE(declared(m).definition.hasOutline);

    m.bought = "beaglebone";
    // One connector that the template places is enough for its outline and holes to be taken. J9
    // is not placed by it, yet does not hold the shape back.
    m.connectors = {connector("P8", 46), connector("J9", 2)};
    const Board bb = declared(m);
    EXPECT_EQ(bb.shapeSource, "template beaglebone");
    EXPECT_TRUE(bb.definition.hasOutline);
    EXPECT_EQ(bb.definition.mountHoles.size(), 4u);
    const Connector& p8 = bb.connectors[0];
    EXPECT_TRUE(p8.placed);
    // Placing from the template gives a position but no face, so sideKnown turns false here. The
    // unplaced J9 keeps the default of true.
    EXPECT_FALSE(p8.sideKnown);
    EXPECT_DOUBLE_EQ(p8.at.x, 19.685);
    EXPECT_DOUBLE_EQ(p8.at.y, 4.445);
    EXPECT_EQ(p8.pinAt.size(), 46u);
    EXPECT_FALSE(bb.connectors[1].placed);
    EXPECT_TRUE(bb.connectors[1].sideKnown);
}

TEST(AssemblyNets, Contacts) {
    const Connector four = connector("J1", 4, "A"), six = connector("J2", 6, "B");
    const Interconnect x = link("X1", "B1:J1", "B2:J2");
    const auto c = contacts(x, &four, &six);
    // Without a pin map, pins pair by equal name over both connectors. Four pins against six give
    // six contacts, and pins 5 and 6 appear with foundA false and an empty net.
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0].pinA, "1");
    EXPECT_EQ(c[0].netA, "A1");
    EXPECT_EQ(c[0].netB, "B1");
    EXPECT_TRUE(c[3].foundA);
    EXPECT_EQ(c[4].pinA, "5");
    EXPECT_EQ(c[4].pinB, "5");
    EXPECT_FALSE(c[4].foundA);
    EXPECT_EQ(c[4].netA, "");
    EXPECT_TRUE(c[5].foundB);
    EXPECT_EQ(contacts(x, &six, &four).size(), 6u);

    Interconnect mapped = x;
    // A pin map replaces the pairing by name, so two entries give exactly two contacts. Pin 1
    // meets B6; pin 9 does not exist on the first connector, but its contact is kept with foundA
    // false.
    mapped.pinMap = {{"1", "6"}, {"9", "2"}};
    const auto m = contacts(mapped, &four, &six);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].netB, "B6");
    EXPECT_FALSE(m[1].foundA);
    EXPECT_EQ(m[1].netA, "");
    EXPECT_TRUE(m[1].foundB);

    // With both connectors absent there are no names to pair, so the result is empty. A pin map
    // still yields its pairs, with neither side found.
    EXPECT_TRUE(contacts(x, nullptr, nullptr).empty());
    const auto loose = contacts(mapped, nullptr, nullptr);
    ASSERT_EQ(loose.size(), 2u);
    EXPECT_FALSE(loose[0].foundA || loose[0].foundB);

    Boards boards;
    boards["B1"] = readBoard("B1", {four});
    boards["B2"] = readBoard("B2", {six});
    // The connector is still in the board's list, but an unread board must not offer it, so the
    // lookup below returns null.
    boards["B2"].read = false;
    EXPECT_EQ(detail::connectorIn(boards, x.a), &boards["B1"].connectors[0]);
    EXPECT_EQ(detail::connectorIn(boards, x.b), nullptr);
    EXPECT_EQ(detail::connectorIn(boards, End{"B7", "J1"}), nullptr);
    EXPECT_TRUE(detail::powerOf(boards, "B7").empty());
}

TEST(AssemblyNets, NamesRolesAndVolts) {
    struct SameCase {
        const char* in;
        const char* out;
    } same[] = {{"/Power/+3V3", "3V3"}, {"+3v3", "3V3"}, {"gnd", "GND"}, {"++12V", "12V"}, {"a/b/", ""}, {"+", ""}};
    // The comparable form drops the sheet path up to the last slash, then leading plus signs, and
    // is upper case. A name made of nothing else becomes empty.
    for (const SameCase& c : same) EXPECT_EQ(sameName(c.in), c.out) << c.in;

    struct VoltCase {
        const char* name;
        double volts;
    } volts[] = {{"3V3", 3.3}, {"+5V", 5},     {"-12V", -12},     {"1V8", 1.8},      {"0V9", 0.9},
                 {"12V0", 12}, {"3.3V", 3.3},  {"P1V8", 1.8},     {"VCC_3V3", 3.3},  {"/sheet/+1V2", 1.2},
                 {"3v3", 3.3}, {".5V", 0.5},   {"VDD_ADC_1V8", 1.8}, {"+-5V", -5}};
    for (const VoltCase& c : volts) {
        // A value that no row expects, so a success that forgets to write its result shows up. The
        // refusals below use it the other way round: the output must still be -99.
        double v = -99;
        EXPECT_TRUE(railVolts(c.name, v)) << c.name;
        EXPECT_DOUBLE_EQ(v, c.volts) << c.name;
    }
    // The voltage must end the name: "3V3A" has a letter after it. "3.3V3" gives the decimals
    // twice, and ".V" and "V" hold no digit.
    for (const char* none : {"GND", "VBAT", "3V3A", "3.3V3", "", ".V", "+", "V"}) {
        double v = -99;
        EXPECT_FALSE(railVolts(none, v)) << none;
        EXPECT_EQ(v, -99) << none;
    }

    struct RoleCase {
        const char* net;
        std::vector<std::string> power;
        NetRole role;
    } roles[] = {{"AGND", {}, NetRole::ground},   {"GND_ISO", {}, NetRole::ground}, {"VSSA", {}, NetRole::ground},
                 {"AVSS", {}, NetRole::signal},   {"AVSS", {"AVSS"}, NetRole::supply},
                 {"0V", {}, NetRole::ground},     {"+3V3", {"3V3"}, NetRole::supply},
                 {"MOTOR", {"/p/+MOTOR"}, NetRole::supply}, {"VBUS", {}, NetRole::supply},
                 {"SDA", {"VCC"}, NetRole::signal}};
    // The board's list of power nets is compared in the form without path and plus sign, so
    // "/p/+MOTOR" covers MOTOR. The list also decides for AVSS, which is a plain signal by its
    // name alone. "0V" is ground, not a supply.
    for (const RoleCase& c : roles) EXPECT_EQ(classify(c.net, c.power), c.role) << c.net;
}

TEST(AssemblyNets, SystemNets) {
    Connector j1 = connector("J1", 3), j2 = connector("J2", 3), j3 = connector("J3", 2), j4 = connector("J1", 2);
    j1.pins[0].net = "+3V3";
    j1.pins[1].net = "SDA";
    j1.pins[2].net = "VBUS";
    j2.pins[0].net = "3V3";
    j2.pins[1].net = "I2C_SDA";
    j2.pins[2].net = "VIN";
    j3.pins[0].net = "VIN";
    j3.pins[1].net = "LONELY";
    j4.pins[0].net = "VCC";
    Boards boards;
    boards["B1"] = readBoard("B1", {j1});
    boards["B2"] = readBoard("B2", {j2, j3});
    boards["B3"] = readBoard("B3", {j4});
    Assembly a;
    // X1 joins VBUS on B1 to VIN on B2. VIN also sits on B2's J3, which X2 joins to VCC on B3, so
    // the three become one net across two connections.
    a.connections = {link("X1", "B1:J1", "B2:J2"), link("X2", "B2:J3", "B3:J1")};
    const auto nets = systemNets(a, boards);
    ASSERT_EQ(nets.size(), 4u);
    EXPECT_EQ(nets[0].name, "+3V3");
    EXPECT_TRUE(nets[0].namesAgree);
    EXPECT_TRUE(nets[0].power);
    EXPECT_EQ(nets[0].members.size(), 2u);
    // Agreement here is stricter than in namesAgree(), which accepts a pair such as SDA and
    // I2C1_SDA. Differing names are joined with a slash in the order they are met.
    EXPECT_EQ(nets[1].name, "SDA / I2C_SDA");
    EXPECT_FALSE(nets[1].namesAgree);
    EXPECT_FALSE(nets[1].power);
    EXPECT_EQ(nets[2].name, "VBUS / VIN / VCC");
    ASSERT_EQ(nets[2].members.size(), 3u);
    EXPECT_EQ(nets[2].members[0], (std::pair<std::string, std::string>{"B1", "VBUS"}));
    EXPECT_EQ(nets[2].members[2], (std::pair<std::string, std::string>{"B3", "VCC"}));
    EXPECT_EQ(nets[3].name, "LONELY");  // its other side carries no net
    EXPECT_EQ(nets[3].members.size(), 1u);

    // A board that was not read offers nothing.
    boards["B3"].read = false;
    // VBUS and VIN stay joined through X1, so just VCC drops out.
    EXPECT_EQ(systemNets(a, boards)[2].members.size(), 2u);
}

TEST(AssemblyNames, PinDesignationsRolesAndCrossings) {
    // Accepted names say which pin it is, not what it does. Case, a sheet path and a remark in
    // brackets do not matter, but a number is needed: "PA5" passes and "PA" does not.
    for (const char* yes : {"GPIO17", "gpio17", "GPIO2 (SDA)", "/io/GPIO4", "PIN3", "IO12", "A0", "D13", "P0.15",
                            "P1_2", "PC13", "7", "D13_", "PA5", "PB12", "PK3"})
        EXPECT_TRUE(detail::pinDesignation(yes)) << yes;
    for (const char* no : {"GPIO_17", "PL5", "A", "AIN0", "SDA", "LED_R", "", "PIN 3", "P", "PA", "__"})
        EXPECT_FALSE(detail::pinDesignation(no)) << no;

    using Roles = std::set<std::string>;
    struct RoleCase {
        const char* name;
        Roles roles;
    } roles[] = {{"GPIO19 PCM_FS SPI1_MISO PWM1", {"MISO", "PWM"}},
                 {"UART5_RXD", {"UART"}},
                 {"I2C1_SDA", {"SDA"}},
                 {"GPIO17", {}},
                 {"LED", {}},
                 {"SPI0_CS0", {"CS"}},
                 {"SCLK", {"SCK"}},
                 {"TXEN", {}},
                 {"EHRPWM0A", {"PWM"}},
                 {"sdax", {}},
                 {"nRESET ain3 copi", {"ADC", "MOSI", "RESET"}},
                 {"SPI_NSS", {"CS"}}};
    // Roles come from whole words with their numbers set aside, so SPI1_MISO gives MISO while
    // "sdax" and "TXEN" give nothing. Synonyms fall together: SCLK is SCK, NSS is CS and copi is
    // MOSI.
    for (const RoleCase& c : roles) EXPECT_EQ(detail::rolesOf(c.name), c.roles) << c.name;

    // Two names cross when they are equal apart from TX against RX. MCU_TX and GPS_RX differ in
    // more than that, so they do not count as crossed.
    EXPECT_TRUE(detail::uartCrossed("UART1_TX", "UART1_RX"));
    EXPECT_TRUE(detail::uartCrossed("TXD", "rxd"));
    EXPECT_TRUE(detail::uartCrossed("TX0", "RX0"));
    EXPECT_FALSE(detail::uartCrossed("MCU_TX", "GPS_RX"));
    EXPECT_FALSE(detail::uartCrossed("TX", "TX"));
    EXPECT_FALSE(detail::uartCrossed("T", "R"));
}

TEST(AssemblyNames, NamesAgree) {
    struct Case {
        const char* a;
        const char* b;
        bool agree;
    } cases[] = {
        {"SDA", "I2C1_SDA", true},  {"SDA", "SCL", false},         {"/mcu/+3V3", "3v3", true},
        {"UART1_TX", "UART1_RX", true}, {"UART1_TX", "UART1_TX", true}, {"TX", "TXD", false},
        {"GPIO17", "SDA", false},   {"GPIO2 (SDA)", "SDA", true},  {"GPIO17", "LED", true},
        {"GPIO14", "UART0_TXD", true}, {"GPIO17", "GPIO18", false}, {"GPIO17", "gpio17", true},
        {"LED", "BUZZER", false},   {"SDA", "GPIO17", false},      {"UART0_TXD", "GPIO14", true},
    };
    // A pin designation agrees with a name that has no role, such as LED, but GPIO17 does not
    // agree with SDA unless it states that role itself, as "GPIO2 (SDA)" does. Two designations
    // must be the same pin. TX against TXD fails, being neither equal nor crossed.
    for (const Case& c : cases) EXPECT_EQ(namesAgree(c.a, c.b), c.agree) << c.a << " / " << c.b;
}

TEST(AssemblyNames, TakesNet) {
    Pin supply;
    supply.takes = Takes::supply;
    Pin signal;
    signal.takes = Takes::signal;
    // The function text limits the signals: I2C_SCL is refused because the pin offers SDA, while
    // BUTTON has no role and is accepted.
    signal.function = "GPIO4 I2C1_SDA";
    Pin unstated;
    EXPECT_FALSE(takesNet(supply, "GND", {}));
    EXPECT_TRUE(takesNet(supply, "+5V", {}));
    EXPECT_TRUE(takesNet(supply, "MOTOR", {"MOTOR"}));
    EXPECT_FALSE(takesNet(supply, "SDA", {}));
    EXPECT_FALSE(takesNet(signal, "I2C_SCL", {}));
    EXPECT_TRUE(takesNet(signal, "BUTTON", {}));
    EXPECT_TRUE(takesNet(signal, "SDA", {}));
    EXPECT_FALSE(takesNet(signal, "+3V3", {}));
    EXPECT_FALSE(takesNet(signal, "", {}));
    EXPECT_FALSE(takesNet(unstated, "SDA", {}));
    // Without a function text there is nothing to contradict, so the SCL net refused above is now
    // accepted.
    signal.function.clear();
    EXPECT_TRUE(takesNet(signal, "I2C_SCL", {}));
}

TEST(AssemblyNames, ReadingsDoNotFollowTheLocale) {
    // German uses a decimal comma, so a reader that follows the locale would stop at the point in
    // "3.3V". If the system lacks this locale the call changes nothing and the checks still hold.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    double v = 0;
    EXPECT_TRUE(railVolts("3.3V", v));
    EXPECT_DOUBLE_EQ(v, 3.3);
    EXPECT_TRUE(railVolts("1V8", v));
    EXPECT_DOUBLE_EQ(v, 1.8);
    EXPECT_EQ(sameName("/p/+vcc"), "VCC");
    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECT and not ASSERT so that a failure cannot skip this line.
    std::setlocale(LC_ALL, "C");
}
