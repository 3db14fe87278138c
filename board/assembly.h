#pragma once
// A system of boards — designed here, in other projects, or bought — their connectors, the
// tower they stand in and the connections between them; the words and lookups that name
// them, the contacts of a connection, the nets of the whole system and the rules by which
// net names of different boards agree. Plain values; ids, references and pin names compare
// byte for byte.

#include "board/board_definition.h"
#include "board/board_stack.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace AIAssembly {

enum class Gender : std::int32_t { unknown = 0, male = 1, female = 2 };
enum class Takes : std::int32_t { unstated = 0, signal = 1, supply = 2 };
enum class Kind : std::int32_t { direct = 0, cable = 1, wire = 2 };
// What a net is on its board.
enum class NetRole : std::int32_t { signal = 0, ground = 1, supply = 2 };

struct Pin {
    std::string name;
    std::string net;       // empty when the pin carries none
    std::string function;  // what the pin does, in words ("GPIO2 SDA1")
    Takes takes = Takes::unstated;
    double minVolts = 0;
    double maxVolts = 0;   // above 0: a supply range is stated
    bool optional = false; // may stay unconnected
};

struct Connector {
    std::string ref;
    std::string part;
    Gender gender = Gender::unknown;
    std::vector<Pin> pins;
    bool placed = false;   // at, rotation and pinAt are known
    AIBoardDefinition::Pt at;
    double rotation = 0;   // degrees
    bool underside = false;
    bool sideKnown = true; // `underside` states the face
    std::map<std::string, AIBoardDefinition::Pt> pinAt;

    // The first pin with that name, or null.
    const Pin* pin(const std::string& name) const;
};

// One board as declared in the assembly.
struct Member {
    std::string id;       // "B1", "B2", ...
    std::string label;
    std::string project;  // a .prjxml; empty: the assembly's own
    std::string what;     // what a board not designed here is
    std::vector<Connector> connectors;  // declared for a board not designed here
    std::string bought;   // a bought-board catalogue id
    std::string pcb;      // a .pcbxml
    std::string hostText; // kept for the host
};

// One board as the host read it.
struct Board {
    std::string id;
    bool read = false;
    std::string source;
    std::string problem;  // why it could not be read
    std::vector<Connector> connectors;
    std::vector<std::string> nets;
    std::vector<std::string> powerNets;
    AIBoardDefinition::Definition definition;
    std::string shapeSource;  // "template <id>" when a bought-board row gave the shape

    // The first connector with that reference, or null.
    const Connector* connector(const std::string& ref) const;
};

struct End {
    std::string board;      // member id
    std::string connector;  // connector reference on it

    // "B1:J3".
    std::string text() const;
};

struct PinLink {
    std::string a;  // pin on end a
    std::string b;  // pin on end b
};

// A loose part a connection needs.
struct Part {
    std::string what;
    std::int32_t count = 0;
    std::string note;
};

struct Interconnect {
    std::string id;  // "X1", "X2", ...
    Kind kind = Kind::direct;
    End a;
    End b;
    std::string family;
    std::vector<PinLink> pinMap;  // empty: joined pin for pin by name
    double length = 0;            // mm; 0 when not stated
    double matedHeight = 0;       // mm; 0 when not stated
    std::vector<Part> parts;
    std::string why;
};

struct Assembly {
    std::string name;
    std::string project;
    std::vector<Member> boards;
    AIBoardStack::Stack tower;  // level ids are member ids
    AIBoardStack::Mechanical mechanical;
    std::array<std::uint8_t, 20> hostValues{};  // kept for the host
    std::vector<Interconnect> connections;

    // The first member with that id, or null.
    const Member* board(const std::string& id) const;
    // The first connection with that id, or null.
    const Interconnect* connection(const std::string& id) const;
};

// One edit as the host built it.
struct Edit {
    std::string action;
    std::string id;
    std::string label;
    std::string project;
    std::string pcb;
    std::string what;
    std::vector<Connector> connectors;
    std::string bought;
    Interconnect connection;
    std::vector<PinLink> pins;
    double gap = -1;        // below 0: not stated
    std::int32_t at = -1;   // tower index; below 0: on top
    std::string text;
};

// One pin-to-pin contact of a connection.
struct Contact {
    std::string pinA;
    std::string pinB;
    std::string netA;  // empty when the pin or connector is missing
    std::string netB;
    bool foundA = false;
    bool foundB = false;
};

// A net of the whole system.
struct SystemNet {
    std::string name;  // the differing names, first-met spelling, joined by " / "
    std::vector<std::pair<std::string, std::string>> members;  // (board id, net name)
    bool power = false;
    bool namesAgree = true;
};

using Boards = std::map<std::string, Board>;

// ---- Words ----

std::string genderName(Gender g);
Gender genderFromName(const std::string& text);
std::string takesName(Takes t);
Takes takesFromName(const std::string& text);
std::string kindName(Kind k);
// False, and `kind` untouched, for a word that names no kind.
bool kindFromName(const std::string& text, Kind& kind);
// From the words of a part or footprint ("Pin Header 2x20" male, "USB-C receptacle" female).
Gender guessGender(const std::string& text);
// "B1:J3" split at its first colon; false (end untouched) when it is missing, first or last.
bool parseEnd(const std::string& text, End& end);

// ---- Ids ----

// The first "B<n>" that is neither a member nor a tower level.
std::string nextBoardId(const Assembly& assembly);
// The first "X<n>" that is no connection.
std::string nextConnectionId(const Assembly& assembly);

// A board not designed here, built from its declaration and its bought-board row.
Board declared(const Member& member);

// ---- Contacts, nets and names ----

// The pin pairs a connection joins, with their nets; either connector may be null.
std::vector<Contact> contacts(const Interconnect& connection, const Connector* a, const Connector* b);
// The name nets of different boards are compared by: after the last "/", upper case, no
// leading "+".
std::string sameName(const std::string& net);
// The voltage a rail's name states ("3V3" 3.3, "P1V8" 1.8, "-12V" -12); false, `volts`
// untouched, when it states none.
bool railVolts(const std::string& name, double& volts);
// Ground, supply or signal, given the names of its board's power nets.
NetRole classify(const std::string& net, const std::vector<std::string>& powerNets);
// The nets of the system, joined through every connection's contacts.
std::vector<SystemNet> systemNets(const Assembly& assembly, const Boards& boards);
// Whether two names of nets or pins that meet can be one signal.
bool namesAgree(const std::string& a, const std::string& b);
// Whether a pin that states what it takes takes the net.
bool takesNet(const Pin& pin, const std::string& net, const std::vector<std::string>& powerNets);

// ---- Pin-by-pin checks ----

// Checks one connection pin by pin and appends its findings (codes "interconnect: ...",
// subject the connection's id); either connector may be null. Sets the flags when a signal or
// a ground crosses the connection, never clears them.
void checkPins(const Assembly& assembly, const Boards& boards, const Interconnect& connection,
               const Connector* a, const Connector* b, std::vector<AIBoardDefinition::Finding>& findings,
               bool& signalCrosses, bool& groundCrosses);

// ---- Boards in one frame and the check ----

// The boards, each board that plugs straight into another turned and shifted so that the
// pins of the mating connectors lie over each other, seen from above; boards that share a
// frame text move together.
Boards inOneFrame(const Assembly& assembly, const Boards& boards);
// The stored tower, each level named after its member and holding its board in one frame.
AIBoardStack::Stack tower(const Assembly& assembly, const Boards& boards);
// The assembly linted against the boards read: members, ends and pins of every connection,
// geometry, nets across boards, then the tower's stack findings. Never throws.
std::vector<AIBoardDefinition::Finding> check(const Assembly& assembly, const Boards& boards);

// ---- Edits and report ----

// "add_board", "remove_board", "set_board", "connect", "disconnect", "set_pins", "place",
// "unplace".
const std::vector<std::string>& actions();
// Why the edit cannot apply to the assembly, for the agent; empty when it can.
std::string editProblem(const Assembly& assembly, const Edit& edit);
// Applies the edits in order to a copy, each judged against what the earlier ones left. Empty
// and `out` set on success (`out` may be `assembly` itself); otherwise "edit N (action):
// problem" for the first edit that cannot apply, and `out` untouched.
std::string apply(const Assembly& assembly, const std::vector<Edit>& edits, Assembly& out);
// The assembly as text: boards as read, tower, connections pin by pin, system nets, findings.
std::string describe(const Assembly& assembly, const Boards& boards);

// ---- Texts ----

// "  [BLOCKER] code — text FIX: fix\n"; the level word "warning" for 1, "note" below.
std::string findingLine(const AIBoardDefinition::Finding& finding);

// Fixed notation with `decimals` digits, trailing zeros and a bare point dropped: 3.30 -> "3.3",
// -0.001 -> "-0".
std::string mm(double value, int decimals);
// "4.5–5.5 V", or "5 V" when both ends are equal.
std::string voltsText(double lowest, double highest);
// "A", "A and B", "A, B and C"; empty for no names.
std::string nameList(const std::vector<std::string>& names);

} // namespace AIAssembly
