// Circuit reading passes of the signal blocks: crystals, RF feeds and antennas, cable
// entries, power leads, differential pairs, parallel buses, analog inputs and the
// separation of crystals from switching inductors.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "board/net_utils.h"
#include "board/text.h"
#include "rules/pcb_roles_detail.h"

namespace AIPcbRoles {

// The passes in detail walk the board's parts or its net index, recognise circuits by names, pad
// counts and shared nets, and turn them into blocks and rules in f.reading. They share the Frame:
// a net holds one entry in netRoles, so when two passes claim the same net the later one stands.
// Order matters, because analogInputs and crystalSeparation look up the switching_regulator blocks
// already read, and crystalSeparation the crystal blocks too; run earlier, they find none and
// silently add no distance rules. antennaZone stands apart from the Frame and works out, from one
// part's pads and courtyard, the area beside the pads.
const std::vector<BusFamily> kBuses{
    {"OCTOSPI", "Octo-SPI", 5}, {"OSPI", "Octo-SPI", 5}, {"QSPI", "Quad-SPI", 5},   {"QUADSPI", "Quad-SPI", 5},
    {"SDMMC", "SD/MMC", 10},    {"SDIO", "SD/MMC", 10},  {"RMII", "RMII", 10},      {"RGMII", "RGMII", 2.5},
    {"FMC", "FMC/SDRAM", 5},    {"DDR", "DDR", 1},       {"HYPERBUS", "HyperBus", 2.5}, {"HBUS", "HyperBus", 2.5},
};

// Finds the widest strip of the courtyard that holds no pads and returns it as four corners. The
// result is empty when the part has no courtyard, has no pads, or has no strip at least 3 wide, so
// callers must expect an empty zone.
std::vector<AIBoardDefinition::Pt> antennaZone(const AIPcbMetrics::Part& part) {
    std::vector<AIBoardDefinition::Pt> zone;
    if (!part.hasCourtyard || part.pads.empty()) return zone;
    double pminX = 1e30, pminY = 1e30, pmaxX = -1e30, pmaxY = -1e30;
    for (const auto& pad : part.pads) {
        // Decides whether a pad lies closer to a quarter turn than to its unturned position, in
        // which case width and height change places. A rotation of 90 gives 135 and swaps; 180
        // gives 225, which wraps to 45 and does not; 270 wraps to 135 and swaps. Angles between
        // the right angles are rounded to the nearer one, and exactly 45 does not swap.
        const double r = std::fmod(std::fabs(pad.rotation) + 45, 180);
        const double hx = (r > 90 ? pad.height : pad.width) / 2, hy = (r > 90 ? pad.width : pad.height) / 2;
        pminX = std::min(pminX, pad.dx - hx);
        pmaxX = std::max(pmaxX, pad.dx + hx);
        pminY = std::min(pminY, pad.dy - hy);
        pmaxY = std::max(pmaxY, pad.dy + hy);
    }
    double x1 = part.courtyardX1, y1 = part.courtyardY1, x2 = part.courtyardX2, y2 = part.courtyardY2;
    // The free depth on each side, from the pads' bounding box to the courtyard edge. The order
    // must match the case numbers of the switch below. The comparison is strict, so on a tie the
    // earlier side wins.
    const double margins[4] = {pminY - y1, y2 - pmaxY, pminX - x1, x2 - pmaxX}; // top, bottom, left, right
    int side = 0;
    for (int s = 1; s < 4; ++s)
        if (margins[s] > margins[side]) side = s;
    // Every part has some gap between pads and courtyard; below 3 it is taken as ordinary
    // clearance and not as an antenna area.
    if (margins[side] < 3) return zone;
    // Only the edge facing the pads moves, and it stops 0.5 short of them so that the pads' own
    // copper stays outside the zone. With a courtyard top at -12 and the topmost pad edge at -5,
    // the margin is 7 and the zone runs from -12 to -5.5.
    switch (side) {
    case 0: y2 = pminY - 0.5; break;
    case 1: y1 = pmaxY + 0.5; break;
    case 2: x2 = pminX - 0.5; break;
    default: x1 = pmaxX + 0.5; break;
    }
    // The corners are in the part's own coordinates. Passing each through padCentre as a pad of no
    // size places it on the board the same way as the part's real pads.
    AIPcbMetrics::Pad corner;
    corner.width = 0;
    corner.height = 0;
    // The corners go round the rectangle in turn, so that joining them in order gives an outline
    // which does not cross itself.
    const double cs[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
    for (const auto& c : cs) {
        corner.dx = c[0];
        corner.dy = c[1];
        const AIPcbMetrics::Point p = AIPcbMetrics::padCentre(part, corner);
        zone.push_back({p.first, p.second});
    }
    return zone;
}

namespace detail {

namespace {

const Words kCrystalWords{"CRYSTAL", "XTAL", "RESONATOR", "OSCILLATOR", "OSC", "XO", "TCXO", "VCXO", "OCXO"};
const Words kEthernetWords{"ETH", "TX", "RX", "MDI"};
const Words kEsdWords{"ESD", "TVS", "USBLC", "TPD", "PRTR", "SRV05", "IP42"};
const Words kOpampWords{"OPAMP", "OPA", "LM358", "LM324", "LM321", "TLV9", "MCP60", "AD86",
                        "AD82", "LMV3", "INA", "TL07", "TL08", "NE5532", "OP07"};
const Words kAnalogWords{"ADC", "AIN", "VREF", "SENSE", "ISENSE", "VSENSE", "MIC", "AUDIO",
                         "NTC", "THERM", "ANALOG", "AN0", "AN1", "AN2", "AN3"};

// Inductors of the switching regulators read so far; a block without one is passed over.
std::vector<std::string> switchInductors(const Frame& f) {
    std::vector<std::string> out;
    for (const Block& b : f.reading.blocks) {
        if (b.kind != "switching_regulator") continue;
        const auto it = b.roles.find("inductor");
        if (it != b.roles.end()) out.push_back(it->second);
    }
    return out;
}

// The footprint's library, its name or the value says crystal, resonator or oscillator: one of
// their words (AIText::nameWords) is a crystal word, its plural, or it and what follows a digit
// (XTAL16MHZ); never the start of another word (a display maker's CRYSTALFONTZ).
bool saysCrystal(const AIPcbMetrics::Part& x) {
    for (const std::string& w : AIText::nameWords(partText(x)))
        for (std::string_view c : kCrystalWords)
            if (w.compare(0, c.size(), c) == 0 &&
                (w.size() == c.size() || w.substr(c.size()) == "S" || AIText::isDigit(w[c.size()])))
                return true;
    return false;
}

// Whether the net is ground or a supply, by its kind or, on a board that gives no kinds, by its
// name.
bool groundOrSupply(const Frame& f, const std::string& n) {
    return f.isGround(n) || f.isSupply(n) || AINetUtils::isGroundName(n) || AINetUtils::isSupplyName(n);
}

// The nets of x that reach another part, but for ground and supply.
std::size_t netsToOthers(const Frame& f, const AIPcbMetrics::Part& x) {
    std::vector<std::string> nets;
    for (const auto& pad : x.pads) {
        const std::string& n = pad.net;
        if (n.empty() || groundOrSupply(f, n)) continue;
        // A net on several pads counts once, and a net that reaches no second part does not count,
        // so unused or merely looped-back pins do not make a part look like a connector.
        if (f.index.partsOn(n).size() > 1 && std::find(nets.begin(), nets.end(), n) == nets.end()) nets.push_back(n);
    }
    return nets.size();
}

// A crystal or oscillator: what its footprint or value says, else its reference letters where
// nothing says it is something else. XTAL names a crystal only. X and Y name connectors too: a
// part they alone name is none when its footprint is a connector's, or when more than two of its
// nets reach other parts (a crystal has two terminals, an oscillator its output or output pair;
// a dock's connector carries debug and USB data lines).
bool crystalPart(const Frame& f, const AIPcbMetrics::Part& x) {
    if (saysCrystal(x)) return true;
    const std::string letters = refLetters(x.ref);
    if (letters == "XTAL") return true;
    if (letters != "X" && letters != "Y") return false;
    // For example, X1 with SWDIO, SWCLK and NRST all running to other parts counts 3 and is no
    // crystal, while Y1 with two lines to a controller counts 2 and is one. The limit does not
    // apply to parts accepted above by their words or by XTAL.
    return !AIPcbMetrics::isConnector(x) && netsToOthers(f, x) <= 2;
}

} // namespace

// Makes one block for each crystal that shares a signal net with an IC. The nets and the IC are
// gathered first, over all pads, because the rules name both.
void crystals(Frame& f) {
    for (const AIPcbMetrics::Part& x : f.board.parts) {
        // Parts with one pad or more than six are ruled out before their names are read, so a
        // large module whose value mentions an oscillator does not become a crystal block.
        if (x.pads.size() < 2 || x.pads.size() > 6 || !crystalPart(f, x)) continue;
        std::vector<std::string> nets;
        int ic = -1;
        for (const auto& pad : x.pads) {
            // A crystal's case pads and an oscillator's power are no oscillator lines.
            if (pad.net.empty() || groundOrSupply(f, pad.net)) continue;
            if (std::find(nets.begin(), nets.end(), pad.net) == nets.end()) nets.push_back(pad.net);
            for (int i : f.index.partsOn(pad.net)) {
                const AIPcbMetrics::Part& p = f.part(i);
                // Of all ICs on any of the crystal's nets the one with the most pads is kept, the
                // first found on a tie. With an 8-pad buffer and a 48-pad controller on the lines,
                // the controller becomes the block's ic.
                if (isIc(p) && p.ref != x.ref && (ic < 0 || p.pads.size() > f.part(ic).pads.size())) ic = i;
            }
        }
        // Without a signal net or an IC there is nothing to measure a distance to, so the part
        // gets no block at all.
        if (nets.empty() || ic < 0) continue;
        const std::string u = f.part(ic).ref;
        Block b;
        b.id = "crystal:" + x.ref;
        b.kind = "crystal";
        b.domain = "clock";
        b.parts = {x.ref, u};
        b.roles["crystal"] = x.ref;
        b.roles["ic"] = u;
        b.nets = nets;
        b.summary = x.ref + " drives " + u + "'s oscillator pins";
        for (const std::string& n : nets) {
            f.reading.netRoles[n] = "crystal";
            // The capacitor's reference is part of the rule's id, so two load capacitors on one
            // net keep separate rules.
            for (int ci : f.groundCapsOn(n, -1)) {
                const std::string c = f.part(ci).ref;
                b.parts.push_back(c);
                f.add(b, ":load:" + c, "pads_close", {c, x.ref}, {n}, 2, 1,
                      "load capacitor " + c + " within 2 mm of " + x.ref,
                      "the load capacitance is part of the resonator; trace between them adds stray capacitance and "
                      "pulls the frequency");
            }
            f.add(b, ":short:" + n, "max_length", {}, {n}, 10, 2, n + " no longer than 10 mm",
                  "an oscillator trace is a high-impedance node; a long one picks up noise, loads the crystal and may "
                  "stop it");
            f.add(b, ":no-via:" + n, "no_via", {}, {n}, 0, 1, n + " on one layer, no vias",
                  "a via adds capacitance and a layer change breaks its guard ground");
        }
        // One distance rule for each line, since one pin can be near while the other is far. The
        // first has the suffix :near-ic and the second :near-ic:2; the numbering starts at 2
        // because the first carries no number.
        for (std::size_t i = 0; i < nets.size(); ++i)
            f.add(b, i == 0 ? std::string(":near-ic") : ":near-ic:" + std::to_string(i + 1), "pads_close", {x.ref, u},
                  {nets[i]}, 5, 2, x.ref + " within 5 mm of " + u + "'s oscillator pin on " + nets[i] + ", pad to pad",
                  "the crystal and its pins form one resonant circuit; distance is stray capacitance and noise pickup");
        f.reading.blocks.push_back(std::move(b));
    }
}

// A part may be an antenna, a radio module or both. When it is both, the module's wording is used
// for the summary and the edge rule, and it still gets the feed rules as well as the clear area.
void rfParts(Frame& f) {
    for (const AIPcbMetrics::Part& p : f.board.parts) {
        const bool ant = isAntenna(p), mod = isRadioModule(p);
        if (!ant && !mod) continue;
        Block b;
        b.id = "rf:" + p.ref;
        b.kind = "rf";
        b.domain = "rf";
        b.parts = {p.ref};
        b.summary = p.ref + (mod ? " is a radio module with its antenna on it" : " is an antenna or RF connector");
        if (mod)
            f.add(b, ":edge", "edge", {p.ref}, {}, 1, 2, p.ref + "'s antenna end at the board edge",
                  "copper or parts under or around a printed antenna detune it; the module's datasheet keep-out applies "
                  "on every layer");
        else
            f.add(b, ":edge", "edge", {p.ref}, {}, 1, 2, p.ref + " at the board edge",
                  "an antenna or RF connector reaches the outside; anywhere else its feed is longer and the board "
                  "shadows it");
        // Feed rules go only to parts recognised as antennas. The nets of a part that is only a
        // module are left alone, since its pads carry supply and data as well and must not all be
        // held to the top layer.
        if (ant) {
            for (const auto& pad : p.pads) {
                const std::string& n = pad.net;
                if (n.empty() || f.isGround(n)) continue;
                f.reading.netRoles[n] = "rf";
                b.nets.push_back(n);
                f.add(b, ":no-via:" + n, "no_via", {}, {n}, 0, 2, n + ": no vias on the RF feed",
                      "a via is a discontinuity a 2.4 GHz wave reflects from; the feed stays on the top layer over "
                      "unbroken ground");
                f.add(b, ":top:" + n, "top_layer", {}, {n}, 0, 2, n + " on F.Cu only",
                      "the feed's impedance is computed for the outer layer over the first ground plane");
                // The key is built from the net and not from the part, because the impedance
                // belongs to the feed: two antenna parts on one net raise the same question.
                f.askOnce("impedance:" + n,
                          "What impedance should " + n +
                              " have (usually 50 ohm), and what is the stack-up: dielectric thickness to the first "
                              "ground layer and its Er?",
                          "the feed's width is computed from these (IPC-2141A \u2014 record them with set_layout_rules "
                          "set_stackup, then set_requirement impedance_ohm); a width chosen without them is a guess at "
                          "the one dimension RF cannot forgive");
            }
        }
        if (mod) {
            f.add(b, ":antenna-clear", "antenna_clear", {p.ref}, {}, 0, 2,
                  p.ref + "'s antenna area clear of copper and parts, on every layer",
                  "a printed antenna is tuned for air and FR-4 beneath it; copper there \u2014 a pour, a track, a via, "
                  "another part \u2014 detunes it and the range can halve");
            f.askOnce("keepout:" + p.ref,
                      "Does " + p.ref + "'s datasheet keep-out (no copper, no parts, all layers) exist on the board as a "
                      "keepout?",
                      "without it the planes pour under the printed antenna and the range drops by half or more");
        }
        f.reading.blocks.push_back(std::move(b));
    }
}

// Antennas and RF connectors are passed over because rfParts already gives them an edge rule;
// taking them here too would put the same part into two blocks with different limits.
void cableEntries(Frame& f) {
    for (const AIPcbMetrics::Part& p : f.board.parts) {
        if (isAntenna(p) || !cableEntry(p)) continue;
        Block b;
        b.id = "io:" + p.ref;
        b.kind = "cable_entry";
        b.domain = "io";
        b.parts = {p.ref};
        b.summary = p.ref + " (" + p.footprint + ") is plugged from outside the board";
        f.add(b, ":edge", "edge", {p.ref}, {}, 2, 2, p.ref + " at the board edge, its mating face out",
              "a cable or a card has to reach it: inside the outline it cannot be plugged, and no enclosure can put "
              "an opening in front of it");
        f.reading.blocks.push_back(std::move(b));
    }
}

// Works in two stages: every solder pad on a net gets its own block and edge rule, and is filed
// under the source it is fed from. Neighbour rules come afterwards, when all the leads of a source
// are known.
void powerLeads(Frame& f) {
    std::map<std::string, std::vector<std::string>> groups;
    for (const AIPcbMetrics::Part& w : f.board.parts) {
        if (!solderWirePad(w)) continue;
        std::vector<std::string> nets;
        bool rail = false;
        for (const auto& pad : w.pads) {
            if (pad.net.empty()) continue;
            if (std::find(nets.begin(), nets.end(), pad.net) == nets.end()) nets.push_back(pad.net);
            // One supply or ground pad is enough to make the whole part a supply lead, whatever
            // its other pads carry.
            if (f.isSupply(pad.net) || f.isGround(pad.net)) rail = true;
        }
        if (nets.empty()) continue;
        std::string source;
        if (rail) {
            source = "supply";
        } else {
            // A lead off the rails belongs to the largest other part on its nets. If a motor lead
            // shares its net with a 2-pad capacitor and the 8-pad U3, its source is U3.
            int best = -1;
            for (const std::string& n : nets)
                for (int i : f.index.partsOn(n))
                    if (f.part(i).ref != w.ref && (best < 0 || f.part(i).pads.size() > f.part(best).pads.size()))
                        best = i;
            // Below six pads the largest neighbour is taken for a passive or a single transistor
            // and not for a driver. The source then stays empty, and the lead keeps its edge rule
            // but joins no group.
            if (best >= 0 && f.part(best).pads.size() >= 6) source = f.part(best).ref;
        }
        Block b;
        b.id = "lead:" + w.ref;
        b.kind = "power_lead";
        b.domain = "power";
        b.parts = {w.ref};
        b.nets = nets;
        const std::string netText =
            nets.size() >= 2 ? std::to_string(nets.size()) + " nets from " + nets.front() : nets.front();
        b.summary = w.ref + " (" + w.footprint + ") is a terminal a wire is soldered to, on " + netText;
        f.add(b, ":edge", "edge", {w.ref}, {}, 2, 2, w.ref + " at the board edge",
              "the wire soldered to it leaves the board: a pad inside the outline sends that wire back across "
              "everything in its way");
        f.reading.blocks.push_back(std::move(b));
        if (!source.empty()) groups[source].push_back(w.ref);
    }
    for (auto& [source, refs] : groups) {
        if (refs.size() < 2) continue;
        // Natural order puts W2 before W10, so that leads numbered in sequence are the ones paired
        // below.
        std::stable_sort(refs.begin(), refs.end(), AIText::naturalLess);
        const std::string label = source == "supply" ? std::string("the same supply") : source + "'s";
        // Rules chain neighbours only: W1, W2 and W10 give W1 with W2 and W2 with W10, but not W1
        // with W10, which would force a long row of pads into one cluster. The condition i + 1 <
        // size keeps the second index in range.
        for (std::size_t i = 0; i + 1 < refs.size(); ++i) {
            const std::string& a = refs[i];
            const std::string& b = refs[i + 1];
            f.addTo("lead:" + a + ":" + b, "power", "lead:" + b, "pads_close", {a, b}, {}, 6, 2,
                    a + " and " + b + " side by side",
                    "they are " + label +
                        " leads: wires that leave together belong together, and pads spread apart make them cross "
                        "the board to meet");
        }
    }
}

// Pairs nets by name alone: each name is split into a base and a polarity, and a base with both
// halves present becomes a pair. A half without its partner is dropped without a message.
void diffPairs(Frame& f) {
    std::map<std::string, std::pair<std::string, std::string>> table; // base -> (positive, negative)
    for (const auto& [net, pins] : f.index.pinsByNet) {
        (void)pins;
        // Only the last part of the net name is compared, and at least two characters are needed
        // because the one before the last is read as well.
        const std::string l = leaf(net);
        if (l.size() < 2) continue;
        const char c = l.back(), before = l[l.size() - 2];
        std::string base;
        bool positive = false;
        // Three spellings are understood: a closing + or -, a P or N after a separator, and DP, DM
        // or DN. USB_D+ and USB_DP both give the base USB_D, while TXP is not split, since a bare
        // P or N ends many ordinary names.
        if (c == '+' || c == '-') {
            base = l.substr(0, l.size() - 1);
            positive = c == '+';
        } else if ((c == 'P' || c == 'N') && l.size() >= 3 && (before == '_' || before == '-')) {
            base = l.substr(0, l.size() - 2);
            positive = c == 'P';
        } else if (before == 'D' && (c == 'M' || c == 'N' || c == 'P')) {
            base = l.substr(0, l.size() - 1);
            positive = c == 'P';
        } else {
            continue;
        }
        // Rail names can end in a sign too, so supplies and grounds are left out before they can
        // form a pair. The separators left on the base are then stripped, so that TX_+ and TX_N
        // meet under TX.
        if (f.isSupply(net) || f.isGround(net)) continue;
        while (!base.empty() && (base.back() == '-' || base.back() == '_')) base.pop_back();
        (positive ? table[base].first : table[base].second) = net;
    }
    for (const auto& [base, halves] : table) {
        const auto& [pos, neg] = halves;
        if (pos.empty() || neg.empty()) continue;
        // An empty base, or D alone, comes from nets named just D+ and D-, the usual USB data
        // lines.
        const bool usb = base.find("USB") != std::string::npos || base == "D" || base.empty();
        const bool eth = !usb && contains(base, kEthernetWords);
        Block b;
        b.id = "pair:" + (base.empty() ? std::string("D") : base);
        b.kind = usb ? "usb" : "diff_pair";
        b.domain = "highspeed";
        b.nets = {pos, neg};
        b.summary = pos + " and " + neg + " are the two halves of one differential signal";
        f.reading.netRoles[pos] = "diff_p";
        f.reading.netRoles[neg] = "diff_n";
        // USB is tested first, so USB_TX gets 2.5 mm although TX is among the Ethernet words. A
        // base of TX alone gets 1.25 mm, and CLK, which matches neither, gets the strictest limit,
        // 0.5 mm.
        const double skew = usb ? 2.5 : (eth ? 1.25 : 0.5);
        f.add(b, ":skew", "pair_skew", {}, {pos, neg}, skew, 1,
              "the two halves within " + mm(skew, 2) + " mm of each other's length",
              "a length difference turns the differential signal partly common-mode: it radiates and the receiver's "
              "margin shrinks");
        for (const std::string& n : {pos, neg})
            f.add(b, ":vias:" + n, "no_via", {}, {n}, 0, 1, n + ": no vias unless both halves change layer together",
                  "an unpaired via is an impedance step in one half only");
        // Looking along the positive half is enough, as a connector or a protector for the pair
        // sits on both. If several connectors are found, all are listed in parts but the last one
        // holds the role.
        for (int i : f.index.partsOn(pos)) {
            const AIPcbMetrics::Part& p = f.part(i);
            const std::string letters = refLetters(p.ref);
            if (AIPcbMetrics::isConnector(p)) {
                b.roles["connector"] = p.ref;
                b.parts.push_back(p.ref);
            } else if (p.pads.size() >= 3 && (letters == "U" || letters == "D") && contains(partText(p), kEsdWords)) {
                b.roles["esd"] = p.ref;
                b.parts.push_back(p.ref);
            }
        }
        // The distance is measured between the two parts, so the rule exists only when both roles
        // were filled.
        if (b.roles.count("connector") && b.roles.count("esd")) {
            const std::string esd = b.roles["esd"], conn = b.roles["connector"];
            f.add(b, ":esd", "pads_close", {esd, conn}, {pos}, 5, 1, esd + " within 5 mm of " + conn,
                  "ESD protection works only between the connector and everything else, before the surge has a long "
                  "trace to couple from");
        }
        f.askOnce("impedance:" + b.id,
                  "Should " + pos + "/" + neg + " be routed as a controlled-impedance pair (" +
                      (usb ? "90" : "100") + " ohm differential)? Then the stack-up is needed.",
                  "the pair's width and gap are computed from the stack-up (IPC-2141A: set_stackup, then "
                  "set_requirement diff_impedance_ohm with pair); without it they are routed as a tight pair, "
                  "length-matched, and the impedance is not claimed");
        f.reading.blocks.push_back(std::move(b));
    }
}

// Groups nets by the name before the last underscore, so SDIO_D0 and SDIO_CMD meet under SDIO,
// while SDMMC1 and SDMMC2 stay separate interfaces.
void buses(Frame& f) {
    std::map<std::string, std::vector<std::string>> groups;
    std::map<std::string, const BusFamily*> rowOf;
    for (const auto& [net, pins] : f.index.pinsByNet) {
        (void)pins;
        const std::string l = leaf(net);
        const std::size_t u = l.rfind('_');
        if (u == std::string::npos) continue;
        for (const BusFamily& row : kBuses) {
            const std::size_t p = l.find(row.prefix);
            // The prefix may stand anywhere in the name but must begin before the last underscore.
            // MY_SDIO is skipped: its prefix starts at 3 and the underscore is at 2, so the key
            // would be MY.
            if (p == std::string::npos || u <= p) continue;
            const std::string key = l.substr(0, u);
            groups[key].push_back(net);
            // No prefix contains an underscore, so the one found lies wholly inside the key, and
            // all nets of a key lead to the same row. The pointer stays good because kBuses is
            // constant.
            rowOf[key] = &row;
            break;
        }
    }
    for (const auto& [key, nets] : groups) {
        // Fewer than four nets are not treated as a parallel bus, and their roles stay as they
        // were.
        if (nets.size() < 4) continue;
        const BusFamily& row = *rowOf[key];
        for (const std::string& n : nets) f.reading.netRoles[n] = "bus";
        Block b;
        b.id = "bus:" + key;
        b.kind = "bus";
        b.domain = "highspeed";
        b.nets = nets;
        b.summary = std::to_string(nets.size()) + " nets of one " + row.family + " interface (" + key + ")";
        f.add(b, ":match", "length_match", {}, nets, row.matchMm, 1,
              std::string("the ") + row.family + " signals within " + mm(row.matchMm, 1) + " mm of each other's length",
              "the controller samples them on one clock edge; the spread eats the setup and hold margin");
        f.reading.blocks.push_back(std::move(b));
    }
}

// Gathers the whole board's amplifiers and analog nets into a single block, so the id analog needs
// no suffix. Either list may be empty, but not both.
void analogInputs(Frame& f) {
    std::vector<std::string> amps, nets;
    for (const AIPcbMetrics::Part& p : f.board.parts) {
        const std::string letters = refLetters(p.ref);
        if ((letters == "U" || letters == "IC") && wordStartsWith(partText(p), kOpampWords)) amps.push_back(p.ref);
    }
    for (const auto& [net, pins] : f.index.pinsByNet) {
        (void)pins;
        // The rfind call with position 0 tests only the start of the name. A net named
        // unconnected- can carry its pin's name, such as AIN2, and would otherwise be taken for a
        // real analog signal.
        if (f.isSupply(net) || f.isGround(net) || net.rfind("unconnected-", 0) == 0) continue;
        if (hasWord(net, kAnalogWords)) nets.push_back(net);
    }
    if (amps.empty() && nets.empty()) return;
    Block b;
    b.id = "analog";
    b.kind = "analog_input";
    b.domain = "analog";
    b.parts = amps;
    b.nets = nets;
    b.summary = std::to_string(amps.size()) + " amplifier(s) and " + std::to_string(nets.size()) +
                " net(s) named as analog signals";
    for (const std::string& n : nets) f.reading.netRoles[n] = "analog";
    // Every amplifier and every net is set against every inductor: two amplifiers, three nets and
    // one inductor give five rules. Parts are kept 10 mm away and traces 5 mm.
    for (const std::string& l : switchInductors(f)) {
        for (const std::string& a : amps)
            f.addTo("analog:" + a + ":from:" + l, "analog", "analog", "apart", {a, l}, {}, 10, 1, a + " at least 10 mm from " + l,
                   "an inductor's field and its switch node's edges couple into a high-impedance input; distance is "
                   "the cheapest filter");
        for (const std::string& n : nets)
            f.addTo("analog:" + n + ":from:" + l, "analog", "analog", "apart", {l}, {n}, 5, 1,
                   n + " copper at least 5 mm from " + l, "the same field, into the trace instead of the part");
    }
    f.reading.blocks.push_back(std::move(b));
}

// A pass of its own because it needs the results of two others: the crystal blocks and the
// regulators' inductors. If either is missing, no rule is added.
void crystalSeparation(Frame& f) {
    const std::vector<std::string> inductors = switchInductors(f);
    // Ids and references are copied out first, so the loop that adds rules holds no reference into
    // f.reading.blocks while f is being changed.
    std::vector<std::pair<std::string, std::string>> crystalsRead; // (block id, crystal)
    for (const Block& b : f.reading.blocks) {
        if (b.kind != "crystal") continue;
        const auto it = b.roles.find("crystal");
        if (it != b.roles.end()) crystalsRead.emplace_back(b.id, it->second);
    }
    // The rule's id starts with the crystal's block id and ends with the inductor, as in
    // crystal:Y1:from:L2, so each combination has its own.
    for (const auto& [id, x] : crystalsRead)
        for (const std::string& l : inductors)
            f.addTo(id + ":from:" + l, "clock", id, "apart", {x, l}, {}, 10, 1, x + " at least 10 mm from " + l + " (a rule of thumb)",
                   "the inductor's field and switch-node edges couple into the oscillator's high-impedance pins: they "
                   "pull the frequency or stop it");
}

} // namespace detail
} // namespace AIPcbRoles
