/*
 * Finds boards, connectors, pins and connections by exact name, turns enum values into words and
 * back, hands out free ids and builds a board from its declaration. The lookup methods share one
 * linear scan, and the id makers call them to test each candidate. The functions in detail give
 * the checks a connector, a board's power nets, or the key that tells one designed PCB from
 * another.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/bom_split.h"
#include "board/bought_boards.h"
#include "board/text.h"

namespace AIAssembly {

namespace {

// The result points into the vector, so it holds only until that vector changes. Of two items with
// the same name the earlier one hides the later.
template <class T, class Key>
const T* firstWith(const std::vector<T>& items, const std::string& want, Key key) {
    for (const T& item : items)
        if (item.*key == want) return &item;
    return nullptr;
}

// Counts from 1 on each call, so gaps are filled: with B1 and B3 taken the result is B2.
std::string nextFree(const char* prefix, auto taken) {
    for (unsigned long long k = 1;; ++k) {
        std::string id = prefix + std::to_string(k);
        if (!taken(id)) return id;
    }
}

} // namespace

const Pin* Connector::pin(const std::string& name) const { return firstWith(pins, name, &Pin::name); }
const Connector* Board::connector(const std::string& ref) const { return firstWith(connectors, ref, &Connector::ref); }
const Member* Assembly::board(const std::string& id) const { return firstWith(boards, id, &Member::id); }
const Interconnect* Assembly::connection(const std::string& id) const {
    return firstWith(connections, id, &Interconnect::id);
}

std::string End::text() const { return board + ":" + connector; }

std::string genderName(Gender g) {
    switch (g) {
        case Gender::male: return "male";
        case Gender::female: return "female";
        default: return "unknown";
    }
}

// The whole word must match, unlike in guessGender: "male header" is unknown here and male there.
Gender genderFromName(const std::string& text) {
    const std::string w = AIText::lower(text);
    if (w == "male") return Gender::male;
    if (w == "female") return Gender::female;
    return Gender::unknown;
}

std::string takesName(Takes t) {
    switch (t) {
        case Takes::signal: return "signal";
        case Takes::supply: return "supply";
        default: return "";
    }
}

Takes takesFromName(const std::string& text) {
    const std::string w = AIText::lower(text);
    if (w == "signal") return Takes::signal;
    if (w == "supply") return Takes::supply;
    return Takes::unstated;
}

std::string kindName(Kind k) {
    switch (k) {
        case Kind::direct: return "direct";
        case Kind::wire: return "wire";
        default: return "cable";
    }
}

// Several words fold into one kind, so "ribbon" read here comes back from kindName as "cable".
bool kindFromName(const std::string& text, Kind& kind) {
    static const std::pair<const char*, Kind> words[] = {
        {"direct", Kind::direct}, {"stacking", Kind::direct}, {"board-to-board", Kind::direct},
        {"b2b", Kind::direct},    {"cable", Kind::cable},     {"ffc", Kind::cable},
        {"fpc", Kind::cable},     {"ribbon", Kind::cable},    {"wire", Kind::wire},
        {"wires", Kind::wire}};
    const std::string w = AIText::lower(text);
    for (const auto& [word, k] : words)
        if (w == word) {
            kind = k;
            return true;
        }
    return false;
}

Gender guessGender(const std::string& text) {
    // "female" before "male", which it holds; "socket" before "header".
    static const std::pair<const char*, Gender> words[] = {
        {"female", Gender::female}, {"socket", Gender::female}, {"receptacle", Gender::female},
        {"male", Gender::male},     {"header", Gender::male},   {"plug", Gender::male}};
    const std::string w = AIText::lower(text);
    // Table order decides, not the place in the text: "header socket" is female, as "socket" is
    // tried first.
    for (const auto& [word, g] : words)
        if (w.find(word) != std::string::npos) return g;
    return Gender::unknown;
}

bool parseEnd(const std::string& text, End& end) {
    std::string board, connector;
    if (!AIBoardStack::splitEnd(text, board, connector)) return false;
    end.board = std::move(board);
    end.connector = std::move(connector);
    return true;
}

// A tower level whose member is gone still blocks its id; otherwise the new board would take over
// that level.
std::string nextBoardId(const Assembly& assembly) {
    return nextFree("B", [&](const std::string& id) {
        return assembly.board(id) != nullptr || AIBoardStack::indexOf(assembly.tower, id) >= 0;
    });
}

std::string nextConnectionId(const Assembly& assembly) {
    return nextFree("X", [&](const std::string& id) { return assembly.connection(id) != nullptr; });
}

Board declared(const Member& member) {
    Board b;
    b.id = member.id;
    b.read = true;
    b.source = "declared in the assembly";
    b.connectors = member.connectors;
    // A net is added once for each pin that carries it, so powerNets can hold repeats.
    for (const Connector& c : member.connectors)
        for (const Pin& p : c.pins)
            if (!p.net.empty() && AIBoardSplit::looksLikePower(p.net)) b.powerNets.push_back(p.net);

    const AIBoughtBoards::Template* row = AIBoughtBoards::find(member.bought);
    if (!row || !row->board.hasOutline) return b;
    bool took = false;
    for (Connector& mine : b.connectors)
        for (const Connector& theirs : row->connectors) {
            // Only a row connector with the same reference and known pin positions gives its
            // place; pins, nets and gender stay as declared.
            if (theirs.ref != mine.ref || !theirs.placed || theirs.pinAt.empty()) continue;
            mine.placed = true;
            mine.at = theirs.at;
            mine.rotation = theirs.rotation;
            mine.underside = theirs.underside;
            mine.sideKnown = theirs.sideKnown;
            mine.pinAt = theirs.pinAt;
            took = true;
        }
    // The outline is taken only along with at least one connector position, since both come from
    // the same row and share its coordinates. With no match the board keeps an empty definition
    // and shapeSource.
    if (took) {
        b.definition = row->board;
        b.shapeSource = "template " + row->id;
    }
    return b;
}

namespace detail {

// Null covers an unknown board, an unread one and a missing connector alike; otherwise the pointer
// lives as long as the entry in boards.
const Connector* connectorIn(const Boards& boards, const End& end) {
    const auto it = boards.find(end.board);
    if (it == boards.end() || !it->second.read) return nullptr;
    return it->second.connector(end.connector);
}

std::vector<std::string> powerOf(const Boards& boards, const std::string& id) {
    const auto it = boards.find(id);
    return it == boards.end() ? std::vector<std::string>{} : it->second.powerNets;
}

std::string boardKey(const Assembly& assembly, const std::string& project, const std::string& pcb) {
    return (project.empty() ? assembly.project : project) + "|" + pcb;
}

// The assembly's project stands in only when a pcb is named: "main.pcbxml" in "sys.prjxml" gives
// "sys.prjxml|main.pcbxml". A member with neither gives "|", so it is not taken for the assembly's
// own project.
std::string boardKey(const Assembly& assembly, const Member& member) {
    const std::string project = !member.project.empty() ? member.project
                                : !member.pcb.empty()   ? assembly.project
                                                        : std::string();
    return project + "|" + member.pcb;
}

} // namespace detail

} // namespace AIAssembly
