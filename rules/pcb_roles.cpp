// Circuit reading frame: the pins-by-net index, the shared helpers, the part classes, the
// pass order, the reading sheet and the intent the reading implies.

#include "rules/pcb_roles.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "board/text.h"
#include "rules/pcb_intent.h"
#include "rules/pcb_roles_detail.h"

namespace AIPcbRoles {
namespace detail {

namespace {

// Plain ASCII ranges: a byte of a multi-byte UTF-8 character is neither digit nor letter, so
// words() splits there.
bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A match refuses the part in solderWirePad before a pad is measured, since a large chip package
// can have pads big enough to pass the size test. As in the lists below, entries are upper case
// because contains() raises only the text.
const Words kPackageWords{"_2512", "_2010", "_1812", "_1210", "_1206", "_0805", "RESISTOR_SMD",
                          "CAPACITOR_SMD", "INDUCTOR_SMD", "DIODE_SMD", "PACKAGE_TO", "PACKAGE_SO",
                          "PACKAGE_DFN", "PACKAGE_QFN", "IND-SMD", "CAP-SMD", "RES-SMD", "DIO-SMD", "LED-SMD"};
// Looked up in the footprint alone. A match does not refuse the part; it only skips the wire-pad
// names, so the part has to qualify by pad size.
const Words kTestPointWords{"TESTPOINT", "TEST_POINT"};
const Words kWirePadWords{"SOLDERWIREPAD", "SOLDER_WIRE", "WIREPAD", "WIRE_PAD", "SOLDERPAD",
                          "SOLDER_PAD", "CONN_WIRE", "CONNECTOR_WIRE", "POWERPAD", "WIRE_TERMINAL"};
const Words kAntennaWords{"ANTENNA", "U.FL", "UFL", "IPEX", "SMA_", "SMA-", "MHF"};
const Words kRadioWords{"WROOM", "WROVER", "ESP-12", "ESP12", "ESP32-C", "ESP32-S", "NRF52",
                        "CC2640", "RAK", "BLE_MODULE", "WIFI_MODULE", "RN4871", "BM8"};
const Words kCableWords{"USB", "BARREL", "DC_JACK", "DCJACK", "DC-JACK", "POWER_JACK", "RJ45", "RJ11",
                        "RJ12", "8P8C", "HDMI", "DISPLAYPORT", "MICROSD", "MICRO_SD", "MICRO SD",
                        "SD_CARD", "SDCARD", "TF_CARD", "TFCARD", "SIM_CARD", "SIMCARD", "NANO_SIM",
                        "MICRO_SIM", "AUDIO_JACK", "AUDIOJACK", "PHONEJACK", "PHONE_JACK", "JACK_3.5",
                        "3.5MM", "PJ-3", "PJ3", "DSUB", "D-SUB", "DB9", "DE9", "BNC", "XLR", "SMA_", "SMA-"};

} // namespace

// Pins are stored as indices in part order, then pad order, which partsOn relies on. Pads without
// a net are left out, so looking up an empty net name finds nothing.
Index::Index(const AIPcbMetrics::Board& b) : board(b) {
    for (std::size_t i = 0; i < b.parts.size(); ++i) {
        const auto& pads = b.parts[i].pads;
        for (std::size_t k = 0; k < pads.size(); ++k)
            if (!pads[k].net.empty()) pinsByNet[pads[k].net].emplace_back(static_cast<int>(i), static_cast<int>(k));
    }
}

std::vector<int> Index::partsOn(const std::string& net) const {
    std::vector<int> out;
    const auto it = pinsByNet.find(net);
    if (it == pinsByNet.end()) return out;
    // Comparing with the last entry is enough because a part's pins are adjacent: pins (2,0),
    // (2,3), (5,1) give parts 2, 5.
    for (const auto& pin : it->second)
        if (out.empty() || out.back() != pin.first) out.push_back(pin.first); // pins come in part order
    return out;
}

// The first wording under an id stays; a later question with the same id is dropped, even if its
// text differs.
void Frame::askOnce(const std::string& id, const std::string& text, const std::string& reason) {
    for (const Question& q : reading.questions)
        if (q.id == id) return;
    reading.questions.push_back({id, text, reason});
}

std::vector<int> Frame::groundCapsOn(const std::string& net, int anchor) const {
    std::vector<int> out;
    for (int i : index.partsOn(net)) {
        const AIPcbMetrics::Part& p = part(i);
        if (!isCap(p)) continue;
        // An open second pad gives an empty name here, and such a capacitor does not count as
        // decoupling.
        const std::string& other = otherNet(p, net);
        if (!other.empty() && isGround(other)) out.push_back(i);
    }
    // A negative anchor leaves board order, enough for callers that only count. Otherwise callers
    // take front() as the nearest capacitor, measured between part positions, not pads.
    if (anchor >= 0) {
        const AIPcbMetrics::Part& a = part(anchor);
        auto dist = [&](int i) { return std::hypot(part(i).x - a.x, part(i).y - a.y); };
        std::stable_sort(out.begin(), out.end(), [&](int l, int r) { return dist(l) < dist(r); });
    }
    return out;
}

// Only the block's id and domain are read, so both must be set before the first rule; the block
// itself need not be in the reading yet. "switcher:U3" with ":diode" becomes "switcher:U3:diode".
void Frame::add(const Block& block, const std::string& suffix, const std::string& kind,
                std::vector<std::string> parts, std::vector<std::string> nets, double limitMm, int level,
                std::string text, std::string reason) {
    addTo(block.id + suffix, block.domain, block.id, kind, std::move(parts), std::move(nets), limitMm, level,
          std::move(text), std::move(reason));
}

// Unlike askOnce this appends without looking for an equal id, so keeping ids distinct is up to
// the callers.
void Frame::addTo(std::string id, const std::string& domain, const std::string& block, const std::string& kind,
                  std::vector<std::string> parts, std::vector<std::string> nets, double limitMm, int level,
                  std::string text, std::string reason) {
    Constraint c;
    c.id = std::move(id);
    c.domain = domain;
    c.block = block;
    c.kind = kind;
    c.parts = std::move(parts);
    c.nets = std::move(nets);
    c.limitMm = limitMm;
    c.level = level;
    c.text = std::move(text);
    c.reason = std::move(reason);
    reading.constraints.push_back(std::move(c));
}

// emplace leaves an existing entry alone, which is what keeps the first part of a repeated
// reference. The pointers lead into board.parts, so the board must outlive the finder and its
// parts must not be moved.
PartFinder::PartFinder(const AIPcbMetrics::Board& board) {
    for (const auto& p : board.parts) byRef.emplace(p.ref, &p);
}

const AIPcbMetrics::Part* PartFinder::find(const std::string& ref) const {
    const auto it = byRef.find(ref);
    return it == byRef.end() ? nullptr : it->second;
}

std::string refLetters(const std::string& ref) { return AIText::leadingLetters(ref); }

// Substring search without regard to word limits: "USB" is found in "MicroUSB_B". Use hasWord
// where a short entry could sit inside a longer word.
bool contains(const std::string& text, const Words& list) {
    const std::string up = AIText::upper(text);
    for (std::string_view w : list)
        if (up.find(w) != std::string::npos) return true;
    return false;
}

// Every character other than an ASCII letter or digit separates words, and none comes out empty:
// "+3.3V_en" gives "3", "3V", "EN".
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (letter(c) || digit(c)) {
            cur += AIText::upperAscii(c);
        } else if (!cur.empty()) {
            out.push_back(std::move(cur));
            // A moved-from string has no guaranteed content, so it is emptied before the next word
            // is built.
            cur.clear();
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Whole words only: "EN" matches "EN_5V" but not "SENSE".
bool hasWord(const std::string& text, const Words& list) {
    for (const std::string& w : words(text))
        for (std::string_view e : list)
            if (w == e) return true;
    return false;
}

bool wordStartsWith(const std::string& text, const Words& list) {
    // A word shorter than the entry cannot match: "TPS61" accepts "TPS61088" but not "TPS6". Words
    // hold only letters and digits, so an entry with any other character would never match.
    for (const std::string& w : words(text))
        for (std::string_view e : list)
            if (w.compare(0, e.size(), e) == 0) return true;
    return false;
}

// Hierarchical net names keep only their last segment: "/power/buck/en" gives "EN". A name without
// a slash is used whole.
std::string leaf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return AIText::upper(slash == std::string::npos ? name : name.substr(slash + 1));
}

// Reads the voltage a net name states. 0 stands for unknown: no number followed by V, or two
// numbers that disagree. VBUS counts as 5 V whatever else the name holds.
double railVolts(const std::string& name) {
    const std::string s = AIText::upper(name);
    if (s.find("VBUS") != std::string::npos) return 5;
    double answer = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A number is read only from its first digit; without this test "12V" would be read again
        // as 2 V and "3.3V" as 3 V, and both would look contradictory.
        if (!digit(s[i]) || (i > 0 && (digit(s[i - 1]) || s[i - 1] == '.'))) continue;
        std::size_t j = i;
        while (j < s.size() && (digit(s[j]) || s[j] == '.')) ++j;
        if (j >= s.size() || s[j] != 'V') continue;
        std::size_t k = j + 1;
        while (k < s.size() && digit(s[k])) ++k;
        std::string number = s.substr(i, j - i);
        const std::string fraction = s.substr(j + 1, k - j - 1);
        // Digits after the V are decimals when the number has no point yet: "3V3" becomes "3.3"
        // and "1V8" becomes "1.8".
        if (!fraction.empty() && number.find('.') == std::string::npos) number += "." + fraction;
        double v = 0;
        if (!AIText::parseDouble(number, v)) continue; // "1.2.3V" states nothing
        // "5V_TO_3V3" states both 5 and 3.3, so the answer is unknown; a repeated equal value is
        // accepted.
        if (answer > 0 && std::fabs(v - answer) > 1e-9) return 0;
        answer = v;
    }
    return answer;
}

std::string mm(double value, int decimals) { return AIText::fixed(value, decimals); }

std::string partText(const AIPcbMetrics::Part& p) { return p.footprint + " " + p.value; }

const std::string& otherNet(const AIPcbMetrics::Part& p, const std::string& net) {
    // The function returns a reference, so the empty answer needs storage that outlives the call.
    static const std::string none;
    if (p.pads.empty()) return none;
    // With both pads on the net the answer is the net itself, and with a single pad it is empty.
    // Callers handle both cases.
    if (p.pads[0].net == net) return p.pads.size() > 1 ? p.pads[1].net : none;
    return p.pads[0].net;
}

bool isIc(const AIPcbMetrics::Part& p) {
    // Three pads are the least a switching or regulating part needs; Q is accepted too, so a
    // transistor can be taken for the IC on a switch node.
    if (p.pads.size() < 3) return false;
    const std::string r = refLetters(p.ref);
    return r == "U" || r == "IC" || r == "Q" || r == "PS";
}

bool isDiode(const AIPcbMetrics::Part& p) {
    return p.pads.size() == 2 && refLetters(p.ref) == "D" && !contains(partText(p), {"LED"});
}

bool isCap(const AIPcbMetrics::Part& p) { return p.pads.size() == 2 && refLetters(p.ref) == "C"; }

bool isAntenna(const AIPcbMetrics::Part& p) {
    const std::string r = refLetters(p.ref);
    return r == "AE" || r == "ANT" || contains(partText(p), kAntennaWords);
}

bool isRadioModule(const AIPcbMetrics::Part& p) { return contains(partText(p), kRadioWords); }

bool cableEntry(const AIPcbMetrics::Part& p) {
    const std::string r = refLetters(p.ref);
    // The reference is checked first, so a USB interface chip under a U reference is not taken for
    // a socket.
    if (r != "J" && r != "P" && r != "X" && r != "CN" && r != "CON" && r != "USB") return false;
    return contains(partText(p), kCableWords);
}

} // namespace detail

using namespace detail;

bool solderWirePad(const AIPcbMetrics::Part& part) {
    if (part.pads.empty() || part.pads.size() > 6) return false;
    const std::string text = partText(part);
    if (contains(text, kPackageWords)) return false;
    // A wire-pad name settles it without size limits; the pads only need a real width and height.
    // The negated comparison also refuses NaN.
    if (!contains(part.footprint, kTestPointWords) && contains(text, kWirePadWords)) {
        for (const auto& pad : part.pads)
            if (!(std::min(pad.width, pad.height) > 0)) return false;
        return true;
    }
    for (const auto& pad : part.pads) {
        const double s = std::min(pad.width, pad.height), l = std::max(pad.width, pad.height);
        // Each pad must be at least 1.5 mm on its short side and 6 mm2 in area, with a drill of at
        // most a third of the short side. A 2 x 3 mm pad passes undrilled but fails with a 0.8 mm
        // hole, as 2 / 3 is 0.67.
        if (!(s > 0 && pad.drill <= s / 3 && s >= 1.5 && s * l >= 6)) return false;
    }
    return true;
}

bool radioModule(const AIPcbMetrics::Part& part) { return isRadioModule(part); }

// The temporary part has no pads, so only classes that read the reference and the text can be
// asked here. Order decides the wording: an SMA connector on a J reference fits both later tests
// and gets the RF reason.
std::string edgeReason(const std::string& ref, const std::string& footprint, const std::string& value) {
    AIPcbMetrics::Part p;
    p.ref = ref;
    p.footprint = footprint;
    p.value = value;
    if (isRadioModule(p)) return "its antenna is printed on it and has to reach the edge";
    if (isAntenna(p)) return "an antenna or RF connector reaches the outside";
    if (cableEntry(p)) return "a cable or card is plugged into it from outside";
    return "";
}

// The order is part of the result. switchers has to run before linearRegulators, which skips the
// ICs already claimed, and questions with a shared id keep the text of the pass that asked first.
Analysis analyse(const AIPcbMetrics::Board& board) {
    Frame f(board);
    switchers(f);
    linearRegulators(f);
    crystals(f);
    rfParts(f);
    cableEntries(f);
    powerLeads(f);
    diffPairs(f);
    buses(f);
    analogInputs(f);
    crystalSeparation(f);
    // A member of a local is not moved implicitly on return; without std::move the whole reading
    // would be copied.
    return std::move(f.reading);
}

std::string describe(const Analysis& reading) {
    std::string out = "CIRCUIT READING: " + std::to_string(reading.blocks.size()) + " block(s), " +
                      std::to_string(reading.constraints.size()) + " constraint(s), " +
                      std::to_string(reading.questions.size()) + " open question(s)\n";
    for (const Block& b : reading.blocks) {
        out += "  [" + b.domain + "] " + b.id + " (" + b.kind + ") \u2014 " + b.summary;
        if (!b.parts.empty()) {
            out += "; parts";
            // Long blocks are cut at ten references: 13 parts print ten and then " +3".
            for (std::size_t i = 0; i < b.parts.size() && i < 10; ++i) out += " " + b.parts[i];
            if (b.parts.size() > 10) out += " +" + std::to_string(b.parts.size() - 10);
        }
        out += "\n";
    }
    if (!reading.constraints.empty()) {
        out += "CONSTRAINTS (L2 = Brevant does not ship a layout that breaks it; L1 = it should hold)\n";
        for (const Constraint& c : reading.constraints)
            out += "  L" + std::to_string(c.level) + " " + c.id + ": " + c.text + " \u2014 " + c.reason + "\n";
    }
    if (!reading.questions.empty()) {
        out += "QUESTIONS (nothing below is assumed)\n";
        for (const Question& q : reading.questions) out += "  ? " + q.text + " \u2014 " + q.reason + "\n";
    }
    return out;
}

namespace {

// Ranks the two parts of a pair: a 2-pad capacitor scores 20, a 2-pad inductor 25, an 8-pad IC 85.
// The 5 decides only between equal pad counts, since one more pad is worth 10.
int togetherScore(const AIPcbMetrics::Part& p) {
    const std::string r = refLetters(p.ref);
    return 10 * static_cast<int>(p.pads.size()) + (r == "C" || r == "R" ? 0 : 5);
}

double halfLargerSide(const AIPcbMetrics::Part& p) { return std::max(p.maxX - p.minX, p.maxY - p.minY) / 2; }

// Fields shared by the edits that come from one constraint. The id keeps the constraint's own, as
// in "rule:switcher:U3:diode", so an edit can be traced back.
AIPcbIntent::Edit ruleEdit(const Constraint& c, const std::string& action) {
    AIPcbIntent::Edit e;
    e.action = action;
    e.id = "rule:" + c.id;
    e.why = c.text + " \u2014 " + c.reason;
    e.provenance.by = "rule";
    e.provenance.cites = "Brevant layout rule (" + c.domain + ")";
    e.provenance.vouched = false;
    return e;
}

} // namespace

std::vector<AIPcbIntent::Edit> toIntent(const Analysis& reading, const AIPcbMetrics::Board& board) {
    std::vector<AIPcbIntent::Edit> edits;
    // A set, so a net named by both a no_via and a max_length rule gives one edit, and the edits
    // come out in byte order.
    std::set<std::string> critical;
    const PartFinder parts(board);
    for (const Constraint& c : reading.constraints) {
        if (c.kind == "pads_close" && c.parts.size() == 2) {
            const AIPcbMetrics::Part* first = parts.find(c.parts[0]);
            const AIPcbMetrics::Part* second = parts.find(c.parts[1]);
            // A constraint naming a reference the board lacks gives no edit, because the distance
            // needs both outlines.
            if (first && second) {
                AIPcbIntent::Edit e = ruleEdit(c, "keep_together");
                e.members = c.parts;
                // The higher score goes first, so a capacitor is listed after its IC; a tie keeps
                // the constraint's order.
                if (togetherScore(*second) > togetherScore(*first)) std::swap(e.members[0], e.members[1]);
                // The pad-to-pad limit is widened by half the longer side of each part: 2 mm
                // between a 2 x 1.25 mm capacitor and a 5 x 4 mm IC gives 2 + 1 + 2.5 = 5.5 mm.
                e.withinMm = c.limitMm + halfLargerSide(*first) + halfLargerSide(*second);
                edits.push_back(std::move(e));
            }
        } else if (c.kind == "apart" && c.parts.size() == 2) {
            AIPcbIntent::Edit e = ruleEdit(c, "keep_apart");
            e.a = c.parts[0];
            e.b = c.parts[1];
            e.minMm = c.limitMm;
            edits.push_back(std::move(e));
        } else if (c.kind == "edge" && !c.parts.empty()) {
            AIPcbIntent::Edit e = ruleEdit(c, "edge_at");
            e.ref = c.parts[0];
            e.edge = "any";
            edits.push_back(std::move(e));
        }
        if ((c.kind == "max_length" || c.kind == "no_via" || c.kind == "pair_skew" || c.kind == "top_layer") &&
            c.level >= 1)
            critical.insert(c.nets.begin(), c.nets.end());
    }
    for (const std::string& net : critical) {
        AIPcbIntent::Edit e;
        e.action = "critical_net";
        e.net = net;
        edits.push_back(std::move(e));
    }
    return edits;
}

} // namespace AIPcbRoles
