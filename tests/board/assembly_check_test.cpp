/*
 * Tests check(), which takes an assembly (member boards, a tower that stacks them, connections
 * between connectors) and the boards as read, looked up by member id, and returns a list of
 * findings. One large system is compared with a golden file and its order of steps is checked;
 * smaller assemblies then pin codes, texts and fixes word for word, so a new wording has to be
 * changed here too. The last test feeds in random, contradictory assemblies and asks just that
 * nothing is thrown.
 */
#include "board/assembly.h"

#include "assembly_test_util.h"
#include "board/assembly_detail.h"
#include "support/golden.h"
#include "support/rng.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

using namespace asmtest;
using AIBoardDefinition::Finding;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Puts level, code, subject, text and fix on one line per finding, so a change in any of them, or
// in their order, shows up in the comparisons.
std::string lines(const std::vector<Finding>& findings) {
    std::string out;
    for (const Finding& f : findings)
        out += std::to_string(static_cast<int>(f.level)) + " " + f.code + " | " + f.subject + " | " + f.text + " | " +
               f.fix + "\n";
    return out;
}

AIBoardDefinition::Definition rect(double w, double h) {
    AIBoardDefinition::Definition d;
    d.hasOutline = true;
    d.outline = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    d.thicknessMm = 1.6;
    return d;
}

// Six boards: B1 base, B2 cpu and B3 io stand in the tower; B4 sensor and B5 display are not
// designed here; B6 radio names B2's PCB again and was not read. Direct pairs, a cable, a
// wire, a crossed pin map, a connection to a board that is not there, and one that loops.
struct System {
    Assembly assembly;
    Boards boards;

    System() {
        Member b4 = member("B4", "sensor"), b5 = member("B5", "display");
        b4.what = "sensor module";
        b5.what = "display";
        assembly.project = "drone.prjxml";
        assembly.boards = {member("B1", "base", "base.pcbxml"), member("B2", "cpu", "cpu.pcbxml"),
                           member("B3", "io", "io.pcbxml"),     b4,
                           b5,                                  member("B6", "radio", "cpu.pcbxml"),
                           member("B5")};  // named twice
        assembly.tower.levels = {level("B1", 3), level("B2", 11), level("B3", 0)};

        const std::vector<std::string> stackNets{"GND", "3V3", "SDA", "SCL", "INT", "5V", "GND"};
        Connector b1j1 = connector("J1", stackNets, Gender::male);
        side(place(b1j1, {10, 10}), 0);
        Connector b1j2 = connector("J2", {"GND", "TX", "RX", "5V"});
        side(place(b1j2, {10, 40}), 0);
        Connector b1j3 = connector("J3", {"VBAT", "GND"});
        side(place(b1j3, {40, 40}), 0);
        // Placed, with no pin positions: only the connectors' own positions can be compared.
        Connector b1j4 = connector("J4", {"INT", "GND"});
        side(b1j4, 1).placed = true;
        b1j4.at = {50, 10};
        // RESET here and reset on B2 differ in case, and both boards list Net-(R1-Pad2). No
        // connector pin carries these names, so no connection joins them; they are input for the
        // search for shared names.
        boards["B1"] = board("B1", {b1j1, b1j2, b1j3, b1j4},
                             {"GND", "3V3", "SDA", "SCL", "INT", "5V", "TX", "RX", "VBAT", "RESET", "Net-(R1-Pad2)"},
                             {"3V3", "5V", "VBAT"});
        boards["B1"].definition = rect(60, 50);

        // B2 is drawn turned a quarter turn: its J1 runs down its own y axis.
        std::vector<std::string> cpuNets = stackNets;
        // X1 joins J1 to J1 pin for pin: the first pin ties GND to GND and this last one ties B1's
        // GND to AGND, so B2's two grounds become one net through B1.
        cpuNets.back() = "AGND";
        Connector b2j1 = connector("J1", cpuNets, Gender::female);
        side(place(b2j1, {0, 0}, {0, 2.54}), 1);
        Connector b2j2 = connector("J2", {"GND", "5V", "MOSI", "MISO", "SCK"}, Gender::male);
        side(place(b2j2, {20, 0}, {0, 2.54}), 0);
        boards["B2"] = board("B2", {b2j1, b2j2},
                             {"GND", "AGND", "3V3", "SDA", "SCL", "INT", "5V", "MOSI", "reset", "Net-(R1-Pad2)"},
                             {"3V3", "5V"});
        boards["B2"].definition = rect(50, 40);

        Connector b3j1 = connector("J1", {"GND", "5V", "MOSI", "MISO", "SCK"}, Gender::male);
        side(place(b3j1, {5, 5}, {0, 2.54}), 1);
        // RX and TX are swapped against B1:J2, so the pin-for-pin cable X3 takes TX to RX and RX
        // to TX.
        Connector b3j2 = connector("J2", {"GND", "RX", "TX", "5V"});
        side(place(b3j2, {30, 30}), 0);
        Connector b3j5 = connector("J5", {"INT", "GND"});
        // B1:J4 and this J5 are both on side 1, whereas the halves of X1 are on sides 0 and 1. X9,
        // which joins them, also runs past B2, the level between B1 and B3.
        side(b3j5, 1).placed = true;
        b3j5.at = {40, 10};
        boards["B3"] = board("B3", {b3j1, b3j2, connector("J3", {"A", "B"}), connector("J4", {"A", "B"}), b3j5},
                             {"GND", "5V", "MOSI", "MISO", "SCK", "RX", "TX"}, {"5V"});
        boards["B3"].definition = rect(50, 40);

        boards["B4"] = board("B4", {connector("J1", {"VBAT", "GND"})});
        boards["B4"].source = "declared in the assembly";
        boards["B5"] = board("B5", {connector("J1", {"SDA", "SCL"})});

        Interconnect x1 = link("X1", "B1:J1", "B2:J1");
        x1.matedHeight = 11.3;
        Interconnect x2 = link("X2", "B2:J2", "B3:J1");
        // Crosses pins 2 and 3: both connectors carry 5V on pin 2 and MOSI on pin 3, so this map
        // ties 5V to MOSI in both directions.
        x2.pinMap = {{"1", "1"}, {"2", "3"}, {"3", "2"}, {"4", "4"}, {"5", "5"}};
        Interconnect x3 = link("X3", "B1:J2", "B3:J2", Kind::cable);
        x3.length = 20;
        Interconnect x4 = link("X4", "B1:J3", "B4:J1", Kind::wire);
        x4.length = 150;
        // B5:J1 has two pins and B1:J1 has seven and is already an end of X1. Joined pin for pin,
        // SDA lands on GND and SCL on 3V3.
        Interconnect x5 = link("X5", "B5:J1", "B1:J1");
        Interconnect x6 = link("X6", "B6:J1", "B9:J1");
        Interconnect x7 = link("X7", "B3:J3", "B3:J4");
        // Carries the id X1 a second time and names a J2 that neither B5 nor B4 has.
        Interconnect x8 = link("X1", "B5:J2", "B4:J2", Kind::cable);
        Interconnect x9 = link("X9", "B1:J4", "B3:J5");
        assembly.connections = {x1, x2, x3, x4, x5, x6, x7, x8, x9};
    }
};

} // namespace

TEST(AssemblyCheck, SixBoardSystemInStepOrder) {
    System s;
    const std::vector<Finding> found = check(s.assembly, s.boards);
    // Pins the complete text. The loop below checks the order separately, so a golden file renewed
    // with its groups out of order still fails.
    BvTest::expectGolden("board/golden/assembly_check.txt", lines(found));

    // The step order of the code table.
    const std::vector<std::string> order = {
        "assembly: duplicate board",       "assembly: one board twice",
        "assembly: board not read",        "interconnect: duplicate id",
        "interconnect: no such board",     "interconnect: no such connector",
        "interconnect: connector used twice", "interconnect: loops back",
        "interconnect: pin counts differ", "interconnect: same gender",
        "interconnect: direct pair off the tower", "interconnect: mated height",
        "interconnect: direct pair skips a board", "interconnect: faces away",
        "interconnect: halves not aligned", "interconnect: cable too short",
        "interconnect: headers not aligned", "interconnect: no ground",
        "interconnect: short through the connections", "interconnect: grounds joined",
        "assembly: shared name not joined"};
    // Gives a code's place in the table, or -1 if it is not listed. Places 0 to 2 concern members,
    // 3 to 15 a single connection, 16 and up the assembly as a whole; a code inserted in the table
    // shifts these numbers, and the bounds used below must move with it.
    const auto rank = [&](std::string code) -> int {
        if (code == "interconnect: grounds joined") code = "interconnect: short through the connections";  // one step
        for (std::size_t i = 0; i < order.size(); ++i)
            if (order[i] == code) return static_cast<int>(i);
        return -1;
    };
    // Members come before connections, the frame and net findings after them, and the
    // tower's stack findings last.
    int last = -1;
    bool inConnections = false;
    for (const Finding& f : found) {
        const int r = rank(f.code);
        // 1000 lies above the places in the table, so once a stack finding has been seen, the
        // ASSERT_LT stops the test at a finding of another kind.
        if (f.code.starts_with("stack: ")) {
            last = 1000;
            continue;
        }
        ASSERT_LT(last, 1000) << f.code;
        if (r < 0) continue;  // pin-by-pin findings sit inside their connection
        // Connections are worked through one after another, so the places start again with each:
        // in EndsOfConnections a duplicate id follows a connector used twice. Order inside this
        // group is left to the golden file.
        if (r >= 3 && r <= 15) {
            inConnections = true;
            continue;
        }
        if (inConnections && r < 3) ADD_FAILURE() << f.code;
        if (r > 15) {
            EXPECT_GE(r, last) << f.code;
            last = r;
        }
    }
    EXPECT_EQ(found.back().code, "stack: boards touch");
}

TEST(AssemblyCheck, TextsDoNotFollowTheLocale) {
    System s;
    const std::string c = lines(check(s.assembly, s.boards));
    // Both kinds of locale are set: setlocale() governs C functions such as printf,
    // std::locale::global() the streams created afterwards. Formatting that followed either would
    // turn 11.3 into 11,3.
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // std::locale throws for a name the system does not have, hence the fallback to C.
    const std::locale was = std::locale::global(std::locale(comma ? "de_DE.UTF-8" : "C"));
    const std::string de = lines(check(s.assembly, s.boards));
    // Put back before the assertions, since both settings belong to the process and later tests
    // would inherit them.
    std::locale::global(was);
    std::setlocale(LC_ALL, "C");
    // Without the German locale the comparison would prove nothing, so its absence fails the test.
    EXPECT_TRUE(comma) << "scripts/deps.sh generates de_DE.UTF-8";
    EXPECT_EQ(de, c);
}

TEST(AssemblyCheck, Members) {
    Assembly as;
    as.project = "p.prjxml";
    Member b1 = member("B1", "", "main.pcbxml");
    Member b2 = member("B2", "", "main.pcbxml");
    // This is the assembly's own project, named outright. B1 leaves its project empty, which means
    // the same one, so both members are one PCB.
    b2.project = "p.prjxml";
    Member w1 = member("B4"), w2 = member("B5");
    // Two members may share a what: it describes a kind of board, not one PCB, so the pair gives
    // no finding.
    w1.what = w2.what = "Raspberry Pi";
    Member b3 = member("B3");
    as.boards = {b1, b2, member("B1"), b3, w1, w2};
    Boards boards;
    for (const char* id : {"B1", "B2", "B4", "B5"}) boards[id] = board(id, {});
    boards["B3"].id = "B3";
    boards["B3"].problem = "file not found";

    const auto found = check(as, boards);
    // Findings follow the order of as.boards, not that of the step table: B2 is second there, the
    // repeated B1 third and B3 fourth.
    EXPECT_THAT(codes(found), ElementsAre("assembly: one board twice", "assembly: duplicate board",
                                          "assembly: board not read"));
    EXPECT_EQ(found[0].subject, "B2");
    EXPECT_EQ(found[0].text, "B2 is main.pcbxml of p.prjxml, which another board of this assembly already is — one PCB "
                             "is one board");
    EXPECT_EQ(found[0].fix, "remove one of them");
    EXPECT_EQ(found[1].text, "two boards are called B1");
    EXPECT_EQ(found[2].text, "B3 could not be read (file not found) — nothing on it is checked");
    EXPECT_EQ(found[2].fix, "declare its connectors");

    // Without a reason, with no board at all, and with a label.
    boards["B3"].problem.clear();
    EXPECT_EQ(withCode(check(as, boards), "assembly: board not read")[0].text,
              "B3 could not be read — nothing on it is checked");
    boards.erase("B3");
    as.boards[3].label = "sensor";
    // Once a pcb is named, the advice changes from declaring the connectors to opening the
    // project.
    as.boards[3].pcb = "s.pcbxml";
    const auto f = withCode(check(as, boards), "assembly: board not read")[0];
    EXPECT_EQ(f.text, "B3 \"sensor\" could not be read — nothing on it is checked");
    EXPECT_EQ(f.fix, "open its project once, or give it a design");

    EXPECT_TRUE(check(Assembly{}, Boards{}).empty());
}

namespace {

// B1 and B2, read, each with a 40-pin J3, and the given connections.
std::vector<Finding> ends(std::vector<Interconnect> connections) {
    Assembly as;
    as.boards = {member("B1"), member("B2")};
    // Cables between unplaced connectors, every pin on ground: no geometry and no pin findings.
    for (Interconnect& x : connections) x.kind = Kind::cable;
    as.connections = std::move(connections);
    Boards boards;
    const std::vector<std::string> nets(40, "GND");
    boards["B1"] = board("B1", {connector("J3", nets), connector("J1", nets), connector("J2", nets)});
    boards["B2"] = board("B2", {connector("J3", nets), connector("J1", std::vector<std::string>(26, "GND"))});
    return check(as, boards);
}

// Links each pin number to itself, both bounds included: pins(1, 20) gives 20 links. If from is
// above to, the map is empty, which means pin for pin and not "no pins".
std::vector<PinLink> pins(int from, int to) {
    std::vector<PinLink> out;
    for (int k = from; k <= to; ++k) out.push_back({std::to_string(k), std::to_string(k)});
    return out;
}

} // namespace

TEST(AssemblyCheck, EndsOfConnections) {
    // A missing board at end a: end b is still tested and recorded as a use of its connector.
    auto found = ends({link("X1", "B1:J3", "B2:J3"), link("X2", "B9:J1", "B1:J3"), link("X2", "B1:J7", "B8:J1")});
    // The first X2 gives one finding per end: B9 is missing, and B1:J3 already belongs to X1. The
    // second X2 gives its duplicate id, then J7 at end a, then B8 at end b.
    EXPECT_THAT(codes(found),
                ElementsAre("interconnect: no such board", "interconnect: connector used twice",
                            "interconnect: duplicate id", "interconnect: no such connector",
                            "interconnect: no such board"));
    EXPECT_EQ(found[0].text, "X2 names board B9, which is not in the assembly");
    EXPECT_EQ(found[0].fix, "add the board, or remove X2");
    EXPECT_EQ(found[1].text,
              "B1:J3 is an end of both X1 and X2 — one connector takes one mating half (a part drawn as one over "
              "several headers mates in parts: list the pins of each connection)");
    EXPECT_EQ(found[1].fix, "move one connection to another connector");
    EXPECT_EQ(found[3].text, "X2 plugs into J7 of B1, and that board has no J7");
    EXPECT_EQ(found[3].fix, "name one of its connectors, or add J7 to that board");

    // Pin maps that share no pin on B1:J3, then one that shares pin 20; a third connection is
    // compared with both and gets one finding.
    Interconnect x1 = link("X1", "B1:J3", "B2:J3"), x2 = link("X2", "B2:J1", "B1:J3"), x3 = link("X3", "B1:J3", "B2:J3");
    x1.pinMap = pins(1, 20);
    // X2 has B1:J3 at end b, so the second pin of each link counts there: 1 to 20 and 21 to 40 do
    // not meet.
    x2.pinMap = pins(21, 40);
    EXPECT_TRUE(withCode(ends({x1, x2}), "interconnect: connector used twice").empty());
    x2.pinMap = pins(20, 40);
    // X3 has no pin map and so claims the whole of both its connectors. On B1:J3 it clashes with
    // X1 and X2 but is reported once, against X1; on B2:J3 it meets X1 alone.
    found = withCode(ends({x1, x2, x3}), "interconnect: connector used twice");
    ASSERT_EQ(found.size(), 3u);  // X2 on B1:J3, X3 on B1:J3 (once), X3 on B2:J3
    EXPECT_EQ(found[0].text, "pin 20 of B1:J3 is in both X1 and X2 — one pin takes one mating half");
    EXPECT_EQ(found[0].fix, "correct the pin map of X1 or X2");
    EXPECT_EQ(found[1].subject, "X3");
    EXPECT_EQ(found[1].text, "B1:J3 is an end of both X1 and X3 — one connector takes one mating half (a part drawn "
                             "as one over several headers mates in parts: list the pins of each connection)");
    EXPECT_EQ(found[2].text.substr(0, 28), "B2:J3 is an end of both X1 a");

    // Loops back and is still checked further; pin counts.
    found = ends({link("X4", "B1:J1", "B1:J2"), link("X5", "B1:J1", "B2:J1")});
    EXPECT_EQ(withCode(found, "interconnect: loops back")[0].text, "X4 joins B1 to itself");
    EXPECT_EQ(withCode(found, "interconnect: pin counts differ").size(), 1u);
    const Finding counts = withCode(found, "interconnect: pin counts differ")[0];
    EXPECT_EQ(counts.subject, "X5");
    EXPECT_EQ(counts.text, "B1:J1 has 40 pins and B2:J1 has 26 pins, joined pin for pin");
    EXPECT_EQ(counts.fix, "if the smaller sits on part of the larger (a 26-pin board on a 40-pin header), list the pins "
                          "of X5");
    // A pin map states which pins meet, so the differing sizes no longer matter.
    Interconnect mapped = link("X5", "B1:J1", "B2:J1");
    mapped.pinMap = pins(1, 26);
    EXPECT_TRUE(withCode(ends({mapped}), "interconnect: pin counts differ").empty());
}

TEST(AssemblyCheck, HeldTwiceHelpers) {
    Interconnect x1 = link("X1", "B1:J3", "B2:J3"), x2 = link("X2", "B2:J3", "B1:J3");
    x1.pinMap = {{"1", "7"}, {"2", "8"}};
    x2.pinMap = {{"9", "2"}, {"8", "1"}};
    // X1 takes pins 1 and 2 of B1:J3; X2 takes its b pins 2 and 1 there: 2 comes first.
    EXPECT_EQ(detail::pinHeldTwice(x1, x1.a, x2, x2.b), "2");
    // On B2:J3: X1's b pins 7, 8; X2's a pins 9, 8.
    EXPECT_EQ(detail::pinHeldTwice(x1, x1.b, x2, x2.a), "8");
    const End copy = x2.b;  // an end passed as a copy is matched by value
    EXPECT_EQ(detail::pinHeldTwice(x1, x1.a, x2, copy), "2");
    x2.pinMap = {{"9", "3"}};
    EXPECT_EQ(detail::pinHeldTwice(x1, x1.a, x2, x2.b), "");
    x2.pinMap.clear();
    // An empty map claims the whole connector, so no single pin can be named and "*" is returned;
    // the "" above means that no pin is shared.
    EXPECT_EQ(detail::pinHeldTwice(x1, x1.a, x2, x2.b), "*");
    // The result is the pcb alone, the project alone when there is no pcb, or "pcb of project"
    // when both are set.
    EXPECT_EQ(detail::designedAs(member("B1", "", "main.pcbxml")), "main.pcbxml");
    Member p = member("B2");
    p.project = "sensor.prjxml";
    EXPECT_EQ(detail::designedAs(p), "sensor.prjxml");
    p.pcb = "main.pcbxml";
    EXPECT_EQ(detail::designedAs(p), "main.pcbxml of sensor.prjxml");
}

TEST(AssemblyCheck, TowerStackFindingsComeLastWithoutBoardLint) {
    Assembly as;
    as.boards = {member("B1"), member("B2")};
    as.tower.levels = {level("B1", 3), level("B2", 0)};
    as.tower.levels[1].board = rect(10, 10);  // a board with no holes: its own lint is dropped
    const auto found = check(as, {{"B1", board("B1", {})}, {"B2", board("B2", {})}});
    // ElementsAre accepts no further entries, so a finding about the missing holes would fail the
    // test.
    EXPECT_THAT(codes(found), ElementsAre("stack: boards touch"));
}

TEST(AssemblyCheck, InconsistentAssembliesNeverThrow) {
    // The seed is fixed, so a failing round can be run again with the same input.
    BvTest::Rng rng(36);
    const char* ids[] = {"B1", "B2", "B3", "", "B1"};
    const char* refs[] = {"J1", "J2", "", "J1"};
    for (int round = 0; round < 200; ++round) {
        Assembly as;
        Boards boards;
        // The bound is drawn again on each pass. The first pass is certain, as 1 + below(5) is at
        // least 1, and five members are the maximum; the loops below without the 1 can leave their
        // lists empty.
        for (int m = 0; m < 1 + rng.below(5); ++m) {
            Member mem = member(ids[rng.below(5)], rng.chance(0.5) ? "x" : "", rng.chance(0.5) ? "p.pcbxml" : "");
            as.boards.push_back(mem);
            if (rng.chance(0.3)) as.tower.levels.push_back(level(mem.id, rng.uniform(-5, 20), rng.uniform(-1, 2)));
            if (rng.chance(0.8)) {
                std::vector<Connector> cs;
                for (int c = 0; c < rng.below(3); ++c) {
                    Connector k = connector(refs[rng.below(4)], std::vector<std::string>(rng.below(6), "GND"),
                                            static_cast<Gender>(rng.below(4)));
                    // About half the pins get SDA, a quarter 3V3 and a quarter no net. 3V3 is not
                    // in the net list passed to board() below, so a pin can name a net that list
                    // lacks.
                    for (Pin& p : k.pins) p.net = rng.chance(0.5) ? "SDA" : rng.chance(0.5) ? "3V3" : "";
                    if (rng.chance(0.7)) place(k, {rng.uniform(-50, 50), rng.uniform(-50, 50)}, {0, rng.uniform(-3, 3)});
                    side(k, rng.below(3) - 1);
                    cs.push_back(k);
                }
                Board b = board(mem.id, cs, {"SDA", "RESET", "GND"});
                b.read = rng.chance(0.8);
                if (rng.chance(0.4)) b.shapeSource.clear();
                // A later member with the same id replaces the earlier board, so several members
                // can share one entry.
                boards[mem.id] = b;
            }
        }
        for (int x = 0; x < rng.below(6); ++x) {
            // Three possible ids for up to five connections make duplicates common, and empty
            // names give ends such as "B1:" or ":".
            Interconnect k = link("X" + std::to_string(rng.below(3)),
                                  std::string(ids[rng.below(5)]) + ":" + refs[rng.below(4)],
                                  std::string(ids[rng.below(5)]) + ":" + refs[rng.below(4)],
                                  static_cast<Kind>(rng.below(4)));
            k.length = rng.uniform(-10, 100);
            k.matedHeight = rng.uniform(-1, 12);
            // Pin numbers run from 0 to 5 while a connector has at most five pins, so a map can
            // name pins that do not exist, or one pin twice.
            for (int p = 0; p < rng.below(4); ++p)
                k.pinMap.push_back({std::to_string(rng.below(6)), std::to_string(rng.below(6))});
            as.connections.push_back(k);
        }
        // The findings are ignored: random input has no expected text, so a normal return is
        // enough.
        EXPECT_NO_THROW(check(as, boards));
    }
}
