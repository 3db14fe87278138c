/*
 * Fills a design's findings by running structural passes over its pins, nets, pads, footprints and
 * copper, then the contract and block checks. The entry point that takes a store pins one contract
 * generation and hands it to the one that takes a set, which does the work. Inside, the passes
 * share one Structural object whose writer appends straight to the design's findings. Pin and pad
 * scans first gather rows and totals; the matching report step then decides between one finding
 * per row and a single summary. Sorting comes last and is stable, so the order of the passes
 * decides the order within a severity.
 */
#include "design/findings.h"

#include "board/net_utils.h"
#include "board/text.h"
#include "design/contract_findings.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

namespace AIGraph {

// Reduces the name to upper-case letters and digits, drops trailing digits, then compares it with
// the list; if that fails, one trailing channel letter from ABCUVW may be dropped too. "BST_A2"
// becomes BSTA, then BST, and matches. The listed names are tried first so that a name such as
// "VBS" matches whole. An empty name gives false.
bool floatingSupplyPin(const std::string& pinName) {
    std::string s;
    for (char ch : pinName)
        if (AIText::isAlnum(ch)) s.push_back(AIText::upperAscii(ch));
    while (!s.empty() && AIText::isDigit(s.back())) s.pop_back();
    static constexpr std::array<std::string_view, 12> kNames{"BST", "VBS", "BOOT", "VBOOT", "VB", "VS",
                                                             "HB",  "HS",  "SW",   "LX",    "PH", "PHASE"};
    auto listed = [](std::string_view t) { return std::find(kNames.begin(), kNames.end(), t) != kNames.end(); };
    if (listed(s)) return true;
    // The length test leaves at least two characters after the channel letter is removed, which is
    // as short as the listed names get.
    if (s.size() > 2 && std::string_view("ABCUVW").find(s.back()) != std::string_view::npos)
        return listed(std::string_view(s).substr(0, s.size() - 1));
    return false;
}

bool isExplicitNoConnect(const std::string& net) { return net.rfind("unconnected-", 0) == 0; }

// Severity and message are left out, so a finding whose wording or counts change between two runs
// still counts as the same one.
std::string identity(const Finding& finding) { return finding.code + '\x1f' + finding.subject; }

namespace {

// A prefix test, so "power_in" and "power_out" both pass.
bool isPowerPin(const Pin& p) { return p.type.rfind("power", 0) == 0; }

// Net entries read "ref:pin", so "U1:5" gives "U1". An entry without a colon comes back whole,
// because find then returns npos.
std::string refOfEntry(const std::string& entry) { return entry.substr(0, entry.find(':')); }

// "U1 (5), R2 (3)": the five highest counts.
std::string worst(const std::map<std::string, int>& counts) {
    std::vector<std::pair<std::string, int>> rows(counts.begin(), counts.end());
    // The rows start in ref order because they come from a map, and the stable sort keeps that
    // order among equal counts, so the text is the same from run to run.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string out;
    for (size_t i = 0; i < rows.size() && i < 5; ++i)
        out += (i ? ", " : "") + rows[i].first + " (" + std::to_string(rows[i].second) + ")";
    return out;
}

std::string q(const std::string& s) { return "\"" + s + "\""; }

// Appends through a reference to the design's own list, so findings land in the order the passes
// write them. Every row gets an empty fifth field and the tag "structural".
struct Writer {
    std::vector<Finding>& out;
    void operator()(const char* code, const char* severity, const std::string& subject, const std::string& message) {
        out.push_back({code, severity, subject, message, "", "structural"});
    }
};

// One structural pass over a design: where its findings go and its components by ref.
struct Structural {
    Design& d;
    Writer write;
    // Set by the caller: permits the bulk findings. When false, long lists are written out row by
    // row however long they are.
    bool summarize = false;
    std::unordered_map<std::string, size_t> compByRef;

    Structural(Design& design, bool summarizing) : d(design), write{design.findings}, summarize(summarizing) {}
};

using PinsOnNet = std::unordered_map<std::string, std::vector<std::pair<const Component*, const Pin*>>>;

// Power pins off the rails, floating pins; power pins by net for the short check.
struct PinScan {
    std::vector<std::pair<std::string, std::string>> floating;
    std::map<std::string, int> floatingPer;
    // Holds pointers into the design's components and their pins, so neither list may be changed
    // while the scan is in use.
    PinsOnNet powerOnNet;
    size_t totalPins = 0;
};

// Writes the off-rail warnings at once but only collects the floating pins, because the choice
// between rows and a summary in reportFloating needs the totals of the whole design.
PinScan scanPins(Structural& s) {
    PinScan scan;
    for (const Component& c : s.d.components) {
        scan.totalPins += c.pins.size();
        for (const Pin& p : c.pins) {
            if (p.net.empty()) {
                scan.floating.emplace_back(c.ref + ":" + p.number,
                                           p.name.empty() ? "pin is not connected to any net"
                                                          : "pin " + q(p.name) + " is not connected to any net");
                ++scan.floatingPer[c.ref];
                continue;
            }
            if (!isPowerPin(p)) continue;
            const bool bootstrap = floatingSupplyPin(p.name);
            // Unnamed pins are left out because checkRailShorts tells ground from supply by pin
            // name. Bootstrap and switch-node pins are left out of both checks: they ride on a
            // moving node and are not expected on a rail.
            if (!p.name.empty() && !bootstrap) scan.powerOnNet[p.net].emplace_back(&c, &p);
            if (bootstrap) continue;
            // A net that cannot be found is treated like one that is not a rail, so the pin is
            // still reported.
            const Net* net = s.d.findNet(p.net);
            if (!net || !isRail(net->kind))
                s.write("POWER_PIN_ON_SIGNAL", "warning", c.ref + ":" + p.number,
                        "power pin sits on " + q(p.net) + ", which is not a recognised rail");
        }
    }
    return scan;
}

// Rails shorted by a ground pin and a supply pin on one net.
void checkRailShorts(Structural& s, const PinsOnNet& powerOnNet) {
    // Walks the design's nets, not powerOnNet, whose hash order would make the order of findings
    // unspecified. A net gets at most one finding, naming the first ground pin and the first
    // supply pin in component order.
    for (const auto& [name, net] : s.d.nets) {
        if (isExplicitNoConnect(name)) continue;
        auto it = powerOnNet.find(name);
        if (it == powerOnNet.end()) continue;
        std::string ground, supply;
        for (const auto& [c, p] : it->second) {
            std::string u;
            for (char ch : p->name)
                if (AIText::isAlnum(ch)) u.push_back(AIText::upperAscii(ch));
            const std::string text = c->ref + ":" + p->number + " (" + p->name + ")";
            // Ground is tested before supply, so a name that would pass both tests counts as
            // ground. COM and names starting with VSS are added to what isGroundName accepts;
            // punctuation is already gone from u, so "VSS_A" is seen as VSSA. VREF is then kept
            // from counting as a supply.
            if (AINetUtils::isGroundName(p->name) || u == "COM" || u.rfind("VSS", 0) == 0) {
                if (ground.empty()) ground = text;
            } else if (AINetUtils::isSupplyName(p->name) && u != "VREF") {
                if (supply.empty()) supply = text;
            }
        }
        if (!ground.empty() && !supply.empty())
            s.write("RAIL_SHORT", "error", name,
                    "net " + q(name) + " joins ground pin " + ground + " and supply pin " + supply +
                        ": the supply is shorted to ground");
    }
}

void reportFloating(Structural& s, const PinScan& scan) {
    const size_t nFloat = scan.floating.size();
    const size_t totalPins = scan.totalPins;
    // Collapses above 25 pins or above two fifths of all pins, in whole numbers to avoid rounding.
    // With 20 pins, 9 floating give 45 > 40 and a summary, while 8 give 40 > 40, which is false,
    // so each is listed. The test on totalPins keeps a design without pins out of the ratio.
    if (s.summarize && (nFloat > 25 || (totalPins > 0 && 5 * nFloat > 2 * totalPins)))
        s.write("FLOATING_PINS_BULK", "warning", "board",
                std::to_string(nFloat) + " of " + std::to_string(totalPins) + " pins are unconnected, across " +
                    std::to_string(scan.floatingPer.size()) + " component(s). Worst: " + worst(scan.floatingPer) +
                    ". A whole part appearing here means it was never wired, not that its pins are individually "
                    "unused.");
    else
        for (const auto& [subject, message] : scan.floating) s.write("FLOATING_PIN", "warning", subject, message);
}

void checkSinglePinNets(Structural& s) {
    std::vector<const Net*> single;
    std::map<std::string, int> singlePer;
    int noConnects = 0;
    for (const auto& [name, net] : s.d.nets) {
        if (net.pins.size() != 1) continue;
        // Flagged nets have one pin on purpose, so they are counted for a single info line and
        // kept out of both the list and the per-part counts.
        if (isExplicitNoConnect(name)) {
            ++noConnects;
            continue;
        }
        // Keeps pointers to the design's nets, which stay valid because no pass here adds or
        // removes a net.
        single.push_back(&net);
        ++singlePer[refOfEntry(net.pins[0])];
    }
    if (noConnects > 0)
        s.write("EXPLICIT_NO_CONNECT", "info", "board",
                std::to_string(noConnects) +
                    " pin(s) carry a No-Connect flag from the schematic. They are excluded from the unconnected-pin "
                    "checks: the flag is the designer saying the pin is meant to be left open.");
    // Fifteen such nets are still listed one by one; the sixteenth turns the list into a summary,
    // if summaries are allowed.
    if (s.summarize && single.size() > 15)
        s.write("SINGLE_PIN_NETS_BULK", "warning", "board",
                std::to_string(single.size()) + " nets have only one pin, across " + std::to_string(singlePer.size()) +
                    " component(s). Worst: " + worst(singlePer) +
                    ". Unused pins are normal; a whole part appearing here usually means it was never wired.");
    else
        for (const Net* net : single) {
            // The pin shown is read back through the net's own name; if the lookup fails or finds
            // no pins, the message shows "?" instead.
            const Net* again = s.d.findNet(net->name);
            s.write("SINGLE_PIN_NET", "warning", net->name,
                    "net has only one pin (" + (again && !again->pins.empty() ? again->pins[0] : std::string("?")) + ")");
        }
}

// Pads against the schematic pins: netless pads whose pin has a net, pads with no pin at all.
struct PadScan {
    std::vector<std::pair<std::string, std::string>> netless;
    std::map<std::string, int> netlessPer;
    std::vector<std::pair<std::string, std::vector<std::string>>> noPin;
    size_t numbered = 0;
};

// Sorts each numbered pad without a net into one of three cases: its pin has a real net (netless),
// no pin carries its number (noPin), or its pin is itself open or flagged No-Connect, which is not
// reported. Footprints without a component add to the numbered total only, since there is no pin
// to compare with.
PadScan scanPads(const Structural& s) {
    PadScan scan;
    for (const Footprint& f : s.d.footprints) {
        auto ci = s.compByRef.find(f.ref);
        const Component* comp = ci == s.compByRef.end() ? nullptr : &s.d.components[ci->second];
        std::vector<std::string> missing;
        for (const Pad& pad : f.pads) {
            // Mechanical and unnumbered pads cannot be tied to a schematic pin, so they stay out
            // of the total as well.
            if (pad.number.empty() || pad.number == "~" || pad.number == "None") continue;
            // Counted before the net is looked at, because reportPads uses this as the denominator
            // for the share of netless pads.
            ++scan.numbered;
            if (!pad.net.empty() || !comp) continue;
            const Pin* pin = nullptr;
            for (const Pin& p : comp->pins)
                if (p.number == pad.number) {
                    pin = &p;
                    break;
                }
            if (!pin) {
                missing.push_back(pad.number);
            } else if (!pin->net.empty() && !isExplicitNoConnect(pin->net)) {
                // Stores the net that the schematic gives the pin, which the finding quotes as the
                // one the pad lacks.
                scan.netless.emplace_back(f.ref + ":" + pad.number, pin->net);
                ++scan.netlessPer[f.ref];
            }
        }
        if (!missing.empty()) scan.noPin.emplace_back(f.ref, std::move(missing));
    }
    return scan;
}

void reportPads(Structural& s, const PadScan& scan) {
    const size_t nNetless = scan.netless.size();
    const size_t numbered = scan.numbered;
    // Collapses above 20 pads or above three tenths of the numbered ones. With 4 netless pads, a
    // total of 13 gives 40 > 39 and a summary; a total of 14 gives 40 > 42, which is false, so the
    // pads are listed.
    if (s.summarize && (nNetless > 20 || (numbered >= 1 && 10 * nNetless > 3 * numbered)))
        s.write("NETLESS_PADS_BULK", "error", "board",
                std::to_string(nNetless) + " of " + std::to_string(numbered) +
                    " pads have no net although their schematic pin has one. Worst: " + worst(scan.netlessPer) +
                    ". Usually one cause: the schematic was never pushed to the PCB — Update PCB from Schematic "
                    "carries the nets across.");
    else
        for (const auto& [subject, net] : scan.netless)
            s.write("NETLESS_PAD", "error", subject,
                    "the schematic puts this pin on " + q(net) +
                        " but its pad has no net: the PCB is behind the schematic (Update PCB from Schematic), and a "
                        "trace landing on the pad is a clearance error");
    // Runs whether or not the netless pads were collapsed, with one finding per footprint. A
    // single pad is named in the subject, as in "J1:5"; several pads share the bare ref as subject
    // and are listed in the message.
    for (const auto& [ref, pads] : scan.noPin) {
        const bool one = pads.size() == 1;
        std::string list;
        for (size_t i = 0; i < pads.size(); ++i) list += (i ? ", " : "") + pads[i];
        s.write("NETLESS_PAD_NO_PIN", "warning", one ? ref + ":" + pads[0] : ref,
                std::string(one ? "pad " : "pads ") + list + " of " + ref + (one ? " has" : " have") +
                    " no pin in the symbol, so nothing can give " + (one ? "it" : "them") +
                    " a net. Fine if those contacts are meant to stay open (unused SuperSpeed pairs, shield tabs); "
                    "otherwise the symbol does not match its footprint");
    }
}

void checkSchematicAgainstPcb(Structural& s) {
    const Design& d = s.d;
    // With no components loaded, each footprint would look like an orphan. One load error stands
    // in for that flood, which is why this case is tested first.
    if (!d.footprints.empty() && d.components.empty()) {
        s.write("SCHEMATIC_NOT_READ", "error", "board",
                "The PCB has " + std::to_string(d.footprints.size()) +
                    " footprint(s) but no schematic component was loaded, so nothing can be compared against it. "
                    "This is a load failure, not a finding about the board — check that the project file lists its "
                    "schematic sheets and that they exist.");
    } else if (!d.footprints.empty()) {
        // Compares by ref in both directions: components missing from the PCB, unless marked
        // off-board, and footprints missing from the schematic. A design with neither footprints
        // nor components passes through all the branches without a finding.
        std::set<std::string> placed;
        for (const Footprint& f : d.footprints) placed.insert(f.ref);
        for (const Component& c : d.components)
            if (!c.offBoard && !placed.count(c.ref))
                s.write("NO_FOOTPRINT_ON_PCB", "warning", c.ref,
                        "component has footprint " + q(c.footprint) + " but is not placed on the PCB");
        for (const Footprint& f : d.footprints)
            if (!s.compByRef.count(f.ref))
                s.write("ORPHAN_FOOTPRINT", "warning", f.ref, "footprint on the PCB has no matching schematic component");
    } else if (!d.components.empty()) {
        s.write("PCB_EMPTY", "info", "board",
                "No footprints were found on the PCB — the layout has not been started, or the .pcbxml could not be "
                "read.");
    }
}

void checkRouting(Structural& s) {
    // Without footprints there is no layout to judge, and each multi-pin net would be reported as
    // unrouted.
    if (s.d.footprints.empty()) return;
    std::vector<const Net*> unrouted;
    size_t multi = 0;
    for (const auto& [name, net] : s.d.nets) {
        if (net.pins.size() <= 1) continue;
        ++multi;
        if (!net.pcb.routed) unrouted.push_back(&net);
    }
    // Above three quarters unrouted, one line replaces the list, whatever the summarize flag says.
    // For 9 nets, 7 unrouted give 28 > 27 and the single line; for 8 nets, 6 give 24 > 24, which
    // is false, so they are listed.
    if (multi > 0 && 4 * unrouted.size() > 3 * multi)
        s.write("BOARD_NOT_ROUTED", "info", "board",
                std::to_string(unrouted.size()) + " of " + std::to_string(multi) +
                    " multi-pin nets have no copper — the board is essentially unrouted.");
    else
        for (const Net* net : unrouted)
            s.write("NET_NOT_ROUTED", "info", net->name,
                    "net has " + std::to_string(net->pins.size()) + " pins but no trace, via or zone on the PCB");
}

void checkNeckedRails(Structural& s) {
    for (const auto& [name, net] : s.d.nets) {
        if (!isRail(net.kind)) continue;
        const float n = net.pcb.narrowestMils, w = net.pcb.widestMils, l = net.pcb.narrowLengthMils,
                    t = net.pcb.lengthMils;
        // Reports a rail whose widest copper is at least twice its narrowest, with the narrow part
        // at least a tenth of the length. Widths of 10 and 20 mils with 5 of 50 mils narrow just
        // qualify; 4 of 50 would not. Zero widths mean there is nothing to compare, and the
        // negated form also skips a value that is not a number.
        if (!(n > 0 && w > 0 && 2.0f * n <= w && 10.0f * l >= t)) continue;
        s.write("PCB_RAIL_NECKED", "warning", name,
                "rail " + name + " is routed at up to " + AIText::fixed(w, 1) + " mils but narrows to " +
                    AIText::fixed(n, 1) + " mils for " + AIText::fixed(l, 1) + " of its " + AIText::fixed(t, 1) +
                    " mils; that narrow copper alone is about " + AIText::fixed(net.pcb.narrowestMilliOhms(), 1) +
                    " mOhm in 1 oz copper (a sum over branches, not a path: the drop each load sees is the Power "
                    "Analyzer's DC IR-drop solve)");
    }
}

// Decoupling by names, for when no contracts say it.
void checkDecouplingByName(Structural& s) {
    std::set<std::string> decoupled;
    for (const Component& c : s.d.components) {
        if (c.ref.empty() || c.ref[0] != 'C' || c.pins.size() != 2) continue;
        const std::string& a = c.pins[0].net;
        const std::string& b = c.pins[1].net;
        if (a.empty() || b.empty()) continue;
        const bool ga = AINetUtils::isGroundName(a), gb = AINetUtils::isGroundName(b);
        // Exactly one side must be ground, and the other side is then the decoupled net. A
        // capacitor between two signals or two grounds proves nothing about a rail.
        if (ga != gb) decoupled.insert(ga ? b : a);
    }
    for (const Component& c : s.d.components) {
        // Parts with five pins or fewer are not asked for a capacitor. For the others the set
        // gives one finding per rail, however many power pins share it.
        if (c.pins.size() <= 5) continue;
        std::set<std::string> rails;
        for (const Pin& p : c.pins)
            if (isPowerPin(p) && !p.net.empty() && !AINetUtils::isGroundName(p.net)) rails.insert(p.net);
        for (const std::string& rail : rails)
            if (!decoupled.count(rail))
                s.write("NO_DECOUPLING", "info", c.ref,
                        "supply rail " + q(rail) + " has no decoupling capacitor anywhere in the design");
    }
}

void structural(Design& d, bool summarize, bool contractsLoaded) {
    Structural s(d, summarize);
    // Must be filled before the pad scan and the PCB comparison, which look parts up here. emplace
    // keeps the first of two components with the same ref. The stored positions hold only while
    // the component list is unchanged.
    for (size_t i = 0; i < d.components.size(); ++i) s.compByRef.emplace(d.components[i].ref, i);

    const PinScan pins = scanPins(s);
    checkRailShorts(s, pins.powerOnNet);
    reportFloating(s, pins);
    checkSinglePinNets(s);
    reportPads(s, scanPads(s));
    checkSchematicAgainstPcb(s);
    checkRouting(s);
    checkNeckedRails(s);
    // Guessing decoupling from names is a fallback, skipped as soon as the contract set reports
    // itself loaded.
    if (!contractsLoaded) checkDecouplingByName(s);
}

// Lower sorts first. A severity that is neither "error" nor "warning" ranks with "info".
int severityRank(const std::string& s) { return s == "error" ? 0 : s == "warning" ? 1 : 2; }

} // namespace

void computeFindings(Design& design, bool summarize, const ContractStore* store) {
    const ContractStore& s = store ? *store : *ContractStore::shared();
    // Held in a local until the run ends, so the structural, contract and block checks read the
    // same contracts even if the store moves on meanwhile.
    const ContractStore::Generation pinned = s.snapshot();
    computeFindings(design, summarize, *pinned);
}

void computeFindings(Design& design, bool summarize, const ContractSet& contracts) {
    // Cleared first, since the structural pass appends; without this a second run would double the
    // list.
    design.findings.clear();
    structural(design, summarize, contracts.loaded());
    checkContracts(design, contracts);
    checkBlocks(design, contracts);
    // Runs after the last check so that contract and block findings are ranked along with the
    // structural ones. Being stable, it leaves findings of equal severity in the order they were
    // written.
    std::stable_sort(design.findings.begin(), design.findings.end(),
                     [](const Finding& a, const Finding& b) { return severityRank(a.severity) < severityRank(b.severity); });
}

} // namespace AIGraph
