// Circuit classes of nets: HighSpeed, Analog, RF and Power read from net names and kinds.

#include <algorithm>
#include <array>
#include <cmath>

#include "board/pcb_metrics.h"
#include "board/text.h"
#include "rules/pcb_rules.h"

namespace AIPcbRules {

namespace {

using AIPcbMetrics::Board;
using AIPcbMetrics::Pad;
using AIPcbMetrics::Part;

// Ranges are tested by hand, so the result does not follow the locale, and a byte of 0x80 or above
// counts as a separator in hasWord.
bool asciiAlnum(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A hit counts only when neither neighbour is an ASCII letter or digit. An underscore is a
// boundary, so RF is a word in "RF_IN" but not in "PERF". The search resumes one character after a
// failed hit, so a later occurrence can still match.
bool hasWord(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at == 0 || !asciiAlnum(text[at - 1]);
        const size_t end = at + word.size();
        const bool after = end >= text.size() || !asciiAlnum(text[end]);
        if (before && after) return true;
    }
    return false;
}

// The run of ASCII letters a reference starts with, upper-cased.
std::string refLetters(const std::string& ref) {
    std::string s;
    for (char c : ref) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Stops at the first non-letter: "fb12" gives "FB", and a reference that starts with a
        // digit gives an empty string.
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) break;
        s += AIText::upperAscii(c);
    }
    return s;
}

// A two-pad part that carries a rail through it: fuse, ferrite, inductor or a diode that is no LED.
bool seriesPowerPart(const Part& p) {
    // carryRails reads pads[0] and pads[1] without a check of its own and relies on this one.
    if (p.pads.size() != 2) return false;
    const std::string letters = refLetters(p.ref);
    if (letters == "F" || letters == "FU" || letters == "FB" || letters == "L") return true;
    return letters == "D" && !contains(AIText::upper(p.value), "LED") && !contains(AIText::upper(p.footprint), "LED");
}

bool twoPadCapacitor(const Part& p) { return p.pads.size() == 2 && refLetters(p.ref) == "C"; }

// With eight names and keep at 6, the result is six names followed by " +2 more".
std::string listCut(const std::vector<std::string>& names, size_t keep) {
    std::string s;
    for (size_t i = 0; i < names.size() && i < keep; ++i) s += (i ? ", " : "") + names[i];
    if (names.size() > keep) s += " +" + std::to_string(names.size() - keep) + " more";
    return s;
}

struct Spec {
    const char* name;
    double trackMm, clearanceMm, viaMm, drillMm;
    const char* note;
};

enum Filed { kNone, kPower, kHighSpeed, kAnalog, kRf };

// Expects an upper-cased name. The order of the tests decides names that fit several: RF, then
// HighSpeed, then Analog, and Power last. "RF_CLK" is therefore RF, "ADC_CLK" is HighSpeed, and a
// ground net named "AGND" is Analog, not Power.
Filed fileByName(const std::string& u, bool rail) {
    // Names with these prefixes skip the word tests, so "NET-(U1-XTAL)" is not taken for a crystal
    // net because of the text inside it. It can still be Power when it is a rail.
    if (u.rfind("NET-(", 0) == 0 || u.rfind("UNCONNECTED-", 0) == 0) return rail ? kPower : kNone;
    // ANT must stand as a whole word, or a name such as "CONSTANT" would match.
    if (hasWord(u, "ANT") || contains(u, "RF_") || contains(u, "_RF") || hasWord(u, "RF") || contains(u, "LNA") ||
        contains(u, "RFIN") || contains(u, "RFOUT"))
        return kRf;
    // USB alone is not enough: "USB_DP" and "USB_P" match, while "USB_VBUS" falls through and
    // becomes Power if it is a rail.
    const bool usbData = contains(u, "USB") && (contains(u, "DP") || contains(u, "DM") || contains(u, "D+") ||
                                                contains(u, "D-") || contains(u, "DN") || hasWord(u, "P") ||
                                                hasWord(u, "N"));
    if (usbData || hasWord(u, "D+") || hasWord(u, "D-") || contains(u, "CLK") || hasWord(u, "SCK") ||
        contains(u, "_SCK"))
        return kHighSpeed;
    for (const char* w : {"OSC", "XTAL", "HDMI", "LVDS", "ETH", "DDR", "MIPI", "RMII", "SDIO"})
        if (contains(u, w)) return kHighSpeed;
    for (const char* w : {"ADC", "AIN", "VREF", "AGND", "AVDD", "SENSE", "NTC", "MIC", "AUDIO", "ANALOG"})
        if (contains(u, w)) return kAnalog;
    return rail ? kPower : kNone;
}

// The names must equal the list keys used in fileNets, because lists, specOf and tightest are
// joined through them. The row order is also the order in which assignClasses adds classes and
// notes.
const Spec kSpecs[4] = {
    {"HighSpeed", 0.2, 0.15, 0.6, 0.3,
     "USB data, clocks and crystal: routed first, short, over unbroken ground; D+/D- as a pair"},
    {"Analog", 0.25, 0.3, 0.6, 0.3, "ADC inputs, references and sense lines: wider clearance from switching copper"},
    {"RF", 0.35, 0.3, 0.6, 0.3,
     "antenna and RF paths: short, no vias, ground either side (width to 50 ohm needs the stack-up)"},
    {"Power", 0.4, 0.2, 0.8, 0.4, "supply and ground rails: wider track for current, larger vias"},
};

// The least room a track leaves at a pin of a circuit class, and the pins that leave it.
struct Room {
    double room = 0;
    std::string pins;
};

// One classification: the board's nets and rails, and the circuit class each net is filed under.
struct Filing {
    // Both references, and the Part pointers in partsOnNet, point at the caller's data, so the
    // board's parts must not be moved or resized while a Filing is in use.
    Rules& rules;
    const Board& board;
    std::set<std::string> netNames;
    std::map<std::string, std::vector<const Part*>> partsOnNet;
    std::set<std::string> rails;
    // Stays "Power" with powerFound false when no rail has an assignment yet.
    std::string powerClass = "Power";
    bool powerFound = false;
    std::map<std::string, std::vector<std::string>> lists;  // class name -> nets filed under it
    std::map<std::string, const Spec*> specOf;               // filed net -> its class's row
    std::map<std::string, Room> tightest;                    // class name -> its tightest pin

    Filing(Rules& r, const Board& b) : rules(r), board(b) {}
};

// The nets, the rails the board's net kinds name, and the parts on each net.
void tableNets(Filing& f) {
    for (const Board::Net& n : f.board.nets) {
        if (n.name.empty()) continue;
        f.netNames.insert(n.name);
        if (n.kind == "supply" || n.kind == "ground") f.rails.insert(n.name);
    }
    for (const Part& part : f.board.parts) {
        for (const Pad& pad : part.pads) {
            if (pad.net.empty()) continue;
            f.netNames.insert(pad.net);
            // A part with two pads on one net is listed twice. carryRails only asks whether some
            // entry fails its test, so repeats do not change its answer.
            f.partsOnNet[pad.net].push_back(&part);
        }
    }
}

// Rails carried through series parts onto nets only passives share.
void carryRails(Filing& f) {
    // Repeats until a pass adds nothing, since a rail may cross several series parts listed in any
    // order. If L1 comes before F1 but sits behind it, the first pass adds the net after F1 and
    // the second the net after L1. Rails only grow, so the loop ends.
    for (bool added = true; added;) {
        added = false;
        for (const Part& part : f.board.parts) {
            if (!seriesPowerPart(part)) continue;
            const std::string& a = part.pads[0].net;
            const std::string& b = part.pads[1].net;
            if (a.empty() || b.empty() || a == b) continue;
            // Pad order does not say which side is fed, so both directions are tried.
            for (int dir = 0; dir < 2; ++dir) {
                const std::string& from = dir == 0 ? a : b;
                const std::string& to = dir == 0 ? b : a;
                if (!f.rails.count(from) || f.rails.count(to)) continue;
                // One other part on the far net stops the carry. An inductor from a supply to a
                // regulator's switching pin thus does not turn that node into a rail.
                bool onlyPassives = true;
                for (const Part* p : f.partsOnNet[to])
                    if (!seriesPowerPart(*p) && !twoPadCapacitor(*p)) onlyPassives = false;
                if (!onlyPassives) continue;
                f.rails.insert(to);
                added = true;
            }
        }
    }
}

// The class the board already gives most of its rails.
void findPowerClass(Filing& f) {
    std::map<std::string, int> railCount;
    for (const auto& [net, cls] : f.rules.assignments)
        if (f.rails.count(net)) ++railCount[cls];
    int best = 0;
    for (const auto& [cls, count] : railCount) {
        // The strict comparison gives a tie to the class name that sorts first.
        if (count > best) {
            best = count;
            f.powerClass = cls;
            f.powerFound = true;
        }
    }
}

// Signals the board files under its supply class.
void noteStrays(Filing& f) {
    // Only a note is written here; the assignments stay as they are. It needs findPowerClass to
    // have run, since that sets the class name compared.
    std::vector<std::string> strays;
    for (const auto& [net, cls] : f.rules.assignments)
        if (cls == f.powerClass && !f.rails.count(net)) strays.push_back(net);
    if (!strays.empty())
        f.rules.circuits.push_back(std::to_string(strays.size()) + " net(s) the board puts in " + f.powerClass +
                                   " read as signals, not supplies (" + listCut(strays, 6) +
                                   "): nothing says who put them there; if it was not the person, set_layout_rules "
                                   "assign moves them — with the person's word");
}

// The unassigned nets filed by name (only rails, when the board states its classes), and the
// row of each filed net.
void fileNets(Filing& f, bool boardStatesClasses) {
    for (const std::string& net : f.netNames) {
        // An assignment already present wins over anything read from the name.
        if (f.rules.assignments.count(net)) continue;
        const bool rail = f.rails.count(net) > 0;
        if (boardStatesClasses) {
            // Without a supply class found among the assignments, rails stay unfiled too, rather
            // than bringing a new class onto a board that states its own.
            if (rail && f.powerFound) f.lists[f.powerClass].push_back(net);
            continue;
        }
        switch (fileByName(AIText::upper(net), rail)) {
        case kPower: f.lists[f.powerClass].push_back(net); break;
        case kHighSpeed: f.lists["HighSpeed"].push_back(net); break;
        case kAnalog: f.lists["Analog"].push_back(net); break;
        case kRf: f.lists["RF"].push_back(net); break;
        case kNone: break;
        }
    }
    // A supply class with a name outside kSpecs gets no row here, so its nets do not enter
    // tightest.
    for (const Spec& s : kSpecs) {
        auto it = f.lists.find(s.name);
        if (it == f.lists.end()) continue;
        for (const std::string& net : it->second) f.specOf[net] = &s;
    }
}

// The least room a track leaves between the pads of one part, for each class its nets are filed under.
void tightenAtPart(Filing& f, const Part& part) {
    // One box per pad, at the same index as the pad: low x, low y, high x, high y, as the gap
    // arithmetic below uses them.
    std::vector<std::array<double, 4>> boxes;
    boxes.reserve(part.pads.size());
    for (const Pad& p : part.pads) {
        std::array<double, 4> b{};
        AIPcbMetrics::padBox(part, p, b[0], b[1], b[2], b[3]);
        boxes.push_back(b);
    }
    const auto& specOf = f.specOf;
    for (size_t i = 0; i < part.pads.size(); ++i) {
        const Pad& pi = part.pads[i];
        // Each pair is visited in both orders, because the room depends on the track leaving pad
        // i.
        for (size_t j = 0; j < part.pads.size(); ++j) {
            if (i == j) continue;
            const Pad& pj = part.pads[j];
            if (pi.net == pj.net) continue;
            // Pads sharing a non-empty name are treated as one pin, even if their nets differ.
            if (!pi.name.empty() && pi.name == pj.name) continue;
            // Surface pads on opposite sides do not limit each other; a through-hole pad is
            // present on both.
            if (!(pi.throughHole || pj.throughHole || pi.otherSide == pj.otherSide)) continue;
            auto si = specOf.find(pi.net);
            auto sj = specOf.find(pj.net);
            if (si == specOf.end() && sj == specOf.end()) continue;
            const auto& bi = boxes[i];
            const auto& bj = boxes[j];
            // An axis on which the boxes overlap contributes zero. Offsets of 0.3 and 0.4 mm give
            // a gap of 0.5 mm.
            const double gx = std::max({bj[0] - bi[2], bi[0] - bj[2], 0.0});
            const double gy = std::max({bj[1] - bi[3], bi[1] - bj[3], 0.0});
            const double gap = std::sqrt(gx * gx + gy * gy);
            // Room is never less than the gap, and the widest clearance in kSpecs is 0.3 mm, so
            // such a pair cannot lower a class.
            if (gap > 1.0) continue;
            const double s = std::min(pi.width, pi.height);
            const double t = si != specOf.end() ? si->second->trackMm : f.rules.classFor(pi.net).trackMm;
            // A track narrower than the pad, centred on it, gains half the difference on each
            // side. A 0.2 mm gap, 0.5 mm pad and 0.25 mm track leave 0.325 mm. A track wider than
            // the pad is counted at pad width, leaving just the gap.
            const double room = gap + (s - std::min(s, t)) / 2;
            // The room counts against the classes of both nets, since either class's clearance
            // would apply between them.
            for (auto it : {si, sj}) {
                if (it == specOf.end()) continue;
                auto found = f.tightest.find(it->second->name);
                if (found != f.tightest.end() && !(room < found->second.room)) continue;
                f.tightest[it->second->name] = {room, part.ref + "." + pi.name + " beside " + part.ref + "." + pj.name};
            }
        }
    }
}

// A class the rules lack, its clearance cut to the tightest pin its nets reach.
void addClass(Filing& f, const Spec& s) {
    const Fab& fab = f.rules.fab;
    double clearance = s.clearanceMm;
    auto t = f.tightest.find(s.name);
    if (t != f.tightest.end() && t->second.room + 1e-9 < clearance) {
        // Rounds down to a thousandth so the clearance never exceeds the room: 0.1875 becomes
        // 0.187. The small addition keeps a value stored just under 0.15 from dropping to 0.149.
        // The fab's spacing remains the lower limit.
        clearance = std::max(std::floor(t->second.room * 1000 + 1e-6) / 1000, fab.spaceMm);
        f.rules.circuits.push_back(std::string(s.name) + " clearance " + AIText::fixedStream(clearance, 3) + " mm, not " +
                                   AIText::fixedStream(s.clearanceMm, 2) + ": the tightest pin its nets reach (" +
                                   t->second.pins + ") leaves " + AIText::fixedStream(t->second.room, 3) +
                                   " mm, and a wider class could not leave it");
    }
    NetClass c;
    c.name = s.name;
    c.trackMm = std::max(fab.trackMm, s.trackMm);
    c.clearanceMm = std::max(fab.spaceMm, clearance);
    c.drillMm = std::max(fab.drillMm, s.drillMm);
    // The drill is settled first because the via must hold it plus a ring on both sides. A 0.3 mm
    // drill with a 0.2 mm ring needs 0.7 mm, which replaces the row's 0.6.
    c.viaMm = std::max(s.viaMm, c.drillMm + 2 * fab.annularMm);
    f.rules.classes.push_back(c);
    f.rules.derivedClasses.insert(s.name);
}

// The circuit classes and their nets.
void assignClasses(Filing& f) {
    Rules& rules = f.rules;
    for (const Spec& s : kSpecs) {
        auto it = f.lists.find(s.name);
        if (it == f.lists.end()) continue;
        bool exists = false;
        for (const NetClass& c : rules.classes)
            if (c.name == s.name) exists = true;
        // A class the board already has under this name keeps its own sizes and only gains nets.
        if (!exists) addClass(f, s);
        for (const std::string& net : it->second) {
            rules.assignments[net] = s.name;
            rules.derivedNets.insert(net);
        }
        rules.circuits.push_back(std::string(s.name) + ": " + listCut(it->second, 6) + " — " + s.note);
    }
}

// Rails under the supply class the board already uses.
void assignOwnPowerClass(Filing& f) {
    const std::string& powerClass = f.powerClass;
    auto own = f.lists.find(powerClass);
    // The four kSpecs names were handled by assignClasses; going on would write a second note for
    // the same nets.
    if (own == f.lists.end() || powerClass == "Power" || powerClass == "RF" || powerClass == "Analog" ||
        powerClass == "HighSpeed")
        return;
    for (const std::string& net : own->second) {
        f.rules.assignments[net] = powerClass;
        f.rules.derivedNets.insert(net);
    }
    f.rules.circuits.push_back(powerClass + ": " + listCut(own->second, 6) +
                               " — the class this board already gives its supply nets");
}

} // namespace

// The order matters. tableNets supplies the rails and parts that carryRails extends, and the
// finished rails decide the supply class. fileNets must fill specOf before tightenAtPart looks
// nets up, and every part must be measured before assignClasses, whose addClass reads the tightest
// pin.
void classifyCircuits(Rules& rules, const Board& board, bool boardStatesClasses) {
    Filing f(rules, board);
    tableNets(f);
    carryRails(f);
    findPowerClass(f);
    noteStrays(f);
    fileNets(f, boardStatesClasses);
    for (const Part& part : board.parts) tightenAtPart(f, part);
    assignClasses(f);
    assignOwnPowerClass(f);
}

} // namespace AIPcbRules
