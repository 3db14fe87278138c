/*
 * Holds a built-in table of interface profiles: for each bus, signal figures, layout limits, named
 * variants, the checks left out and the protocol names that lead to it. The requirements functions
 * make the limit rows through row and ohm, buildProfiles joins them with a header, and profiles
 * builds the table once, on first use. The lookups at the end hand out pointers into existing
 * objects and copy nothing. Limits are in base units (metres, seconds, farads, ohms), except
 * counts, decibels and ratios, which the row's unit text names. A variant named in a row must be
 * spelled like an id in the owning profile.
 */
#include "hs/protocols.h"

#include <cmath>
#include <limits>

namespace HS::Protocols {
namespace {

// NaN marks a target or limit that a row does not have, which leaves 0 free as a real limit, such
// as the maximum of 0 vias for USB 2.0. NaN is unequal even to itself, so a test with == cannot
// find it: use std::isnan, as ohm does. A plain comparison such as value > max is false against
// it.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();

// Builds one requirement from positional values. The target, min and max are neighbouring doubles,
// and variants and appliesTo neighbouring strings, so swapped arguments still compile and give a
// wrong row. Pass kUnset for an open side: a skew row has only a maximum, a spacing row only a
// minimum. Nothing here checks that min is below max or that the numbers fit the unit.
Requirement row(ConstraintType type, double target, double min, double max, const char* unit, bool hard, Basis basis,
                const char* variants, const char* appliesTo, double freq, const char* source, const char* note) {
    Requirement r;
    r.type = type;
    r.target = target;
    r.min = min;
    r.max = max;
    // The unit decides how the numbers are read, and one type can occur in several units: the DDR4
    // skew row is in s, the DDR3 one in m. Read a limit together with its unit, never by type
    // alone.
    r.unit = unit;
    r.basis = basis;
    r.source = source;
    r.note = note;
    r.hard = hard;
    r.applies_to = appliesTo;
    r.variants = variants;
    // Only the insertion-loss rows pass a frequency other than 0. Loss grows with frequency, so
    // their dB figure has a meaning only at the stated one.
    r.freq_hz = freq;
    return r;
}

// An impedance window of target +- pct percent; `max` when given replaces the upper product.
Requirement ohm(ConstraintType type, double target, double pct, double max, bool hard, Basis basis,
                const char* variants, const char* appliesTo, double freq, const char* source, const char* note) {
    // With 90 ohm, 15 % and max unset this gives 90 * 1.15 = 103.5. A given max wins even where it
    // disagrees with pct. The rows that pass 50, 10 and 55 get exactly 55, whereas 50 * 1.1 in
    // doubles lands just above it.
    const double upper = !std::isnan(max) ? max : target * (1 + pct / 100);
    // The lower bound follows pct whether or not max is given: 90 * 0.85 = 76.5 ohm. The tolerance
    // is in percent, not a fraction; 0.15 would shrink the window to 89.865..90.135 ohm.
    return row(type, target, target * (1 - pct / 100), upper, "ohm", hard, basis, variants, appliesTo, freq, source,
               note);
}

// Two delay rows share one type and differ by variant: at 100 ps/cm, 1 ns allows a device 10 cm
// and 3 ns allows a host 30 cm. Whoever applies the rows has to select by variant, or a host would
// be held to the device's limit as well. The maxima of 0 for return path and vias are real limits,
// not open sides.
std::vector<Requirement> requirementsUsb2Hs() {
    // The braces copy each row into the vector. That cost is paid once, because profiles keeps the
    // finished table.
    return {
        ohm(ConstraintType::Zdiff, 90, 15, kUnset, true, Basis::Vendor, "", "", 0,
            "Renesas R01AN5119 (RZ/A1 Guidelines for High-Speed USB2.0 Board Design): \"a differential impedance of 90 ohm +-15 %\"",
            "90 ohm is USB's own impedance; some vendors ask +-10 % (TI TUSB4041)."),
        row(ConstraintType::Delay, kUnset, kUnset, 1e-9, "s", true, Basis::Spec, "device", "", 0,
            "USB 2.0 maximum delay from the controller to the connector, as R01AN5119 Table 2.1 tabulates it: function controller 1 ns (100 mm at 100 ps/cm)",
            "Measured as propagation delay, not length: a slower stack-up allows less."),
        row(ConstraintType::Delay, kUnset, kUnset, 3e-9, "s", true, Basis::Spec, "host", "", 0,
            "USB 2.0 maximum delay from the controller to the connector, as R01AN5119 Table 2.1 tabulates it: host controller 3 ns (300 mm at 100 ps/cm)",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.0025, "m", true, Basis::Vendor, "", "", 0,
            "R01AN5119 Table 2.1: \"Difference in D+, D- wiring length 2.5 mm or less\"",
            ""),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", true, Basis::Vendor, "", "", 0,
            "R01AN5119: \"The lower layer of the USB transmission lines must be a ground plane\"",
            ""),
        row(ConstraintType::PlaneEdge, kUnset, 0.001, kUnset, "m", false, Basis::Vendor, "", "", 0,
            "R01AN5119: \"The ground plane must be at least 1 mm wider than the USB transmission lines\"",
            ""),
        row(ConstraintType::Vias, kUnset, kUnset, 0, "count", false, Basis::Vendor, "", "", 0,
            "R01AN5119: \"USB transmission lines should be allocated on the same layer without vias\"",
            ""),
        row(ConstraintType::Spacing, kUnset, 3, kUnset, "xS", false, Basis::Vendor, "", "", 0,
            "R01AN5119: a ground guard \"separated by 3 times (or more) the D+/D- wiring spacing\"; other signals kept away",
            ""),
    };
}

std::vector<Requirement> requirementsUsb3Ss() {
    return {
        ohm(ConstraintType::Zdiff, 90, 10, kUnset, true, Basis::Vendor, "", "", 0,
            "TI SN65LVPE502A datasheet, layout guideline 6: \"characteristic impedance of 90 ohm +-10 %\" for the SuperSpeed pairs",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000127, "m", true, Basis::Vendor, "", "", 0,
            "TI SN65LVPE502A guideline 12: \"less than 5-mils difference\" within a pair",
            ""),
        row(ConstraintType::AcCoupling, kUnset, 7.5e-8, 2e-7, "F", true, Basis::Spec, "usb3.0", "tx", 0,
            "USB 3.0: every transmitter AC coupled, 75-200 nF (as Pericom AN310 and TI HD3SS3415 restate it)",
            "On the transmit pair only; a second capacitor in series on the other side lowers the total below the minimum."),
        row(ConstraintType::AcCoupling, kUnset, 7.5e-8, 2.65e-7, "F", true, Basis::Spec, "usb3.1", "tx", 0,
            "USB 3.1: 75-265 nF for Gen 1 and Gen 2 (as TI SLAU823 restates it)",
            "On the transmit pair only."),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", false, Basis::RuleOfThumb, "", "", 0,
            "a continuous reference plane under every high-speed pair",
            ""),
        row(ConstraintType::InsertionLoss, kUnset, kUnset, 6.5, "dB", false, Basis::Spec, "usb3.0", "pair", 2.5e9,
            "USB-IF, USB 3.1 Channel Loss Budgets (2015): Gen 1 is 20 dB at 2.5 GHz end to end; a Type-C host or device is allotted 6.5 dB",
            "A host with a Standard-A receptacle is allotted 10 dB. Package, connector and AC capacitors share the budget with the traces."),
        row(ConstraintType::InsertionLoss, kUnset, kUnset, 8.5, "dB", false, Basis::Spec, "usb3.1", "pair", 5e9,
            "USB-IF, USB 3.1 Channel Loss Budgets (2015): Gen 2 is 23 dB at 5 GHz, 6 dB for the cable, the rest split evenly: 8.5 dB for the host or the device",
            "Judged at Gen 2's 5 GHz; a Gen 1 only port sees less loss at its 2.5 GHz."),
    };
}

// The impedance window works out to 72.25..97.75 ohm, so a 100 ohm pair falls outside it. For
// coupling, 100 nF passes gen12 but not gen3, whose minimum is 176 nF; a value inside the gen3
// window also passes gen12, as both end at 265 nF. The loss row is given for gen3 only, at 4 GHz,
// half of 8 GT/s, and carries the main-board figure; the add-in card's lower one appears in the
// texts alone.
std::vector<Requirement> requirementsPcie() {
    return {
        ohm(ConstraintType::Zdiff, 85, 15, kUnset, true, Basis::Vendor, "", "", 0,
            "85 ohm is the PCI-SIG CEM target; platform guides give +-15 %",
            "Some Gen 1/2 platforms use 100 ohm: follow your controller's guide if it differs."),
        row(ConstraintType::AcCoupling, kUnset, 1.76e-7, 2.65e-7, "F", true, Basis::Spec, "gen3", "tx", 0,
            "PCIe Base specification 4.3.3.12.3 (as cited on TI E2E): Gen 3 C_TX 176-265 nF",
            "220 nF satisfies every generation."),
        row(ConstraintType::AcCoupling, kUnset, 7.5e-8, 2.65e-7, "F", true, Basis::Spec, "gen12", "tx", 0,
            "PCIe Base specification 4.3.3.12.3 (as cited on TI E2E): Gen 1/2 75-265 nF",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000127, "m", false, Basis::RuleOfThumb, "", "", 0,
            "+-5 mil within a pair: common in vendor guides, not a specification number",
            ""),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", false, Basis::Vendor, "", "", 0,
            "Qualcomm PCIe layout guidelines: \"each trace adjacent to a ground plane\"",
            ""),
        row(ConstraintType::InsertionLoss, kUnset, kUnset, 12.8, "dB", false, Basis::Vendor, "gen3", "pair", 4e9,
            "Samtec, Successful PCIe Interconnect Guidelines (2021): PCIe 3.0 budgets 23.5 dB at 4 GHz end to end; the worked budget gives the main board 12.8 dB (plus 0.5 dB for vias and caps), an add-in card 6.5 dB",
            "On an add-in card the budget is 6.5 dB. The base specification is not normative about loss: a channel simulation decides."),
    };
}

// Skew depends on the variant: 0.000508 m is 20 mil and 0.00127 m is 50 mil. A pair whose halves
// differ by 30 mil (0.000762 m) passes 100base-tx and fails 1000base-t. The spacing minimum is a
// multiple of the trace width, so it has to be scaled by the actual width before it is compared
// with a distance.
std::vector<Requirement> requirementsEthMdi() {
    return {
        ohm(ConstraintType::Zdiff, 100, 10, kUnset, true, Basis::Vendor, "", "", 0,
            "TI SNLA387 (Ethernet PHY PCB Design Layout Checklist): \"100 Ohm differential with a +/- 10% control\"",
            "Match the cable's impedance (its datasheet), as SNLA387 notes."),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000508, "m", true, Basis::Vendor, "1000base-t", "", 0,
            "TI SNLA387: within 20 mils for 1G",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.00127, "m", true, Basis::Vendor, "100base-tx", "", 0,
            "TI SNLA387: within 50 mils for 100M or 10M",
            ""),
        row(ConstraintType::Spacing, kUnset, 3, kUnset, "xW", false, Basis::Vendor, "", "", 0,
            "TI SNLA387: ground on the same layer \"at least 3*w from the MDI trace\" (5*w preferred)",
            ""),
    };
}

// Two matching limits work at different levels: LengthMatch holds the channels to 50 mil of each
// other, Skew holds the two halves of one pair to 5 mil. Spacing is counted in multiples of the
// gap inside the pair, so with a 0.15 mm gap the minimum of 4 means 0.6 mm between pairs. There
// are no variant rows, in step with the profile, which lists no variants.
std::vector<Requirement> requirementsHdmiTmds() {
    return {
        ohm(ConstraintType::Zdiff, 100, 10, kUnset, true, Basis::Vendor, "", "", 0,
            "Intel HDMI FPGA IP board design tips: 100 ohm +-10 % differential, matched to the connector and cable",
            ""),
        row(ConstraintType::Vias, kUnset, kUnset, 2, "count", false, Basis::Vendor, "", "", 0,
            "Intel HDMI board design tips: no more than two vias per trace",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 0.00127, "m", false, Basis::Vendor, "", "", 0,
            "ADI ADV3003 datasheet: match the four TMDS channels within 0.05 in on FR4",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000127, "m", false, Basis::RuleOfThumb, "", "", 0,
            "equal lengths within a pair (ADI ADV3003); 5 mil is common practice, not a cited number",
            ""),
        row(ConstraintType::Spacing, kUnset, 4, kUnset, "xS", false, Basis::Vendor, "", "", 0,
            "ADI ADV3003: spacing between pairs four to ten times the spacing within a pair",
            ""),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", true, Basis::Vendor, "", "", 0,
            "Intel HDMI board design tips: do not route a pair over a gap in the plane beneath it",
            ""),
    };
}

// Both matching rows are in metres: 0.000127 m (5 mil) inside a pair and 0.00127 m (50 mil) from
// data to clock, ten times looser. The second is a deviation either way, so its maximum bounds the
// size of the difference. Spacing is in multiples of the height above the reference: at 0.1 mm
// height, 5 means 0.5 mm.
std::vector<Requirement> requirementsMipiDphy() {
    return {
        ohm(ConstraintType::Zdiff, 100, 10, kUnset, true, Basis::Vendor, "", "", 0,
            "Intel Agilex 5 PCB guidelines (MIPI): 100 ohm differential; +-10 % per Cadence's MIPI PCB design guidelines",
            "Some SoCs ask 90 ohm: follow your SoC's guide if it differs."),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000127, "m", true, Basis::Vendor, "", "", 0,
            "Cadence MIPI PCB design guidelines: within a pair <= 5 mil",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 0.00127, "m", true, Basis::Vendor, "", "", 0,
            "Intel MIPI interface layout guidelines: data to clock \"within +-50 mil\"",
            "Measured against the clock lane when one is marked clk."),
        row(ConstraintType::Spacing, kUnset, 5, kUnset, "xH", false, Basis::Vendor, "", "", 0,
            "Intel MIPI layout guidelines: 5 x h between pairs (h = height to the reference)",
            ""),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", false, Basis::Vendor, "", "", 0,
            "Intel MIPI layout guidelines: a solid reference, never a noisy power plane",
            ""),
    };
}

// Only the impedance row is hard. The skew row rests on a rule of thumb, and no row in these
// tables with that basis is marked hard; keep to that when adding one, so that a habit does not
// weigh as much as a cited limit.
std::vector<Requirement> requirementsLvds() {
    return {
        ohm(ConstraintType::Zdiff, 100, 10, kUnset, true, Basis::Vendor, "", "", 0,
            "TI SN65LVDS050 datasheet (layout): \"The traces should be 100-ohm differential\"; +-10 % is the usual fabrication tolerance",
            ""),
        row(ConstraintType::Spacing, kUnset, 3, kUnset, "xW", false, Basis::Vendor, "", "", 0,
            "TI SN65LVDS050 datasheet: the 3-W rule between adjacent pairs and single-ended traces",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000127, "m", false, Basis::RuleOfThumb, "", "", 0,
            "equal electrical length within a pair (TI); 5 mil as NXP AN11088 asks for its bridge",
            ""),
    };
}

// The coupling window is far below those of USB 3 and PCIe: 3e-10 to 1.2e-8 F is 0.3 to 12 nF, so
// 10 nF passes and the 100 nF that suits USB 3 is more than eight times too large. Its appliesTo
// differs from the "tx" of the USB 3 and PCIe rows because the source asks for capacitors on both
// transmit and receive pairs.
std::vector<Requirement> requirementsSata() {
    return {
        ohm(ConstraintType::Zdiff, 100, 10, kUnset, true, Basis::Vendor, "", "", 0,
            "TI TDA2 datasheet (SATA layout): 100 ohm +-10 % differential",
            ""),
        row(ConstraintType::AcCoupling, kUnset, 3e-10, 1.2e-8, "F", true, Basis::Spec, "", "", 0,
            "SATA: 12 nF maximum; TI TDA2 / DRA7 datasheets: 0.3 nF min, 10 nF typical, 12 nF max, on both transmit and receive pairs",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 0.000127, "m", false, Basis::RuleOfThumb, "", "", 0,
            "5 mil within a pair: common practice, not a cited number",
            ""),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", false, Basis::RuleOfThumb, "", "", 0,
            "a continuous reference plane under every high-speed pair",
            ""),
    };
}

// Nearly each type appears once per generation, and the generations do not share units: ddr4
// matches in seconds (1 ps, 3.5 ps), ddr3 in metres (1 mil, 10 mil). Impedance also splits by
// conductor, "single" for DQ and "pair" for DQS: 36..44 and 72..88 ohm for ddr4, 47.5..52.5 and
// 95..105 ohm for ddr3. Mixing variants leaves no single-ended value that fits, since 44 is below
// 47.5. The via limit is given for ddr3 only.
std::vector<Requirement> requirementsDdr() {
    return {
        ohm(ConstraintType::Z0, 40, 10, kUnset, true, Basis::Vendor, "ddr4", "single", 0,
            "Efinix PCB guidelines for DDR: DQ single-ended 40 ohm +-10 %",
            ""),
        ohm(ConstraintType::Zdiff, 80, 10, kUnset, true, Basis::Vendor, "ddr4", "pair", 0,
            "Efinix PCB guidelines for DDR: DQS differential 80 ohm (+-10 %)",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 1e-12, "s", true, Basis::Vendor, "ddr4", "pair", 0,
            "Intel Agilex 7 External Memory Interfaces user guide (DDR4 discrete): DQS to DQS# under 1 ps",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 3.5e-12, "s", true, Basis::Vendor, "ddr4", "", 0,
            "Intel Agilex 7 External Memory Interfaces user guide (DDR4 discrete): DQ to DQS within a byte -3.5 ps to 3.5 ps",
            "Measured against the strobe (DQS) in time: lanes on different layers differ in speed."),
        ohm(ConstraintType::Z0, 50, 5, kUnset, true, Basis::Vendor, "ddr3", "single", 0,
            "TI SPRABI1D (KeyStone II DDR3 layout): point-to-point single-ended 50 ohm +-5 %",
            ""),
        ohm(ConstraintType::Zdiff, 100, 5, kUnset, true, Basis::Vendor, "ddr3", "pair", 0,
            "TI SPRABI1D: DQS pairs 100 ohm differential +-5 %",
            ""),
        row(ConstraintType::Skew, kUnset, kUnset, 2.54e-5, "m", true, Basis::Vendor, "ddr3", "pair", 0,
            "TI SPRABI1D: the two halves of a DQS pair matched within +-1 mil",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 0.000254, "m", true, Basis::Vendor, "ddr3", "", 0,
            "TI SPRABI1D: all nets of a data group matched within +-10 mil",
            "Measured against the strobe (DQS)."),
        row(ConstraintType::Vias, kUnset, kUnset, 2, "count", false, Basis::Vendor, "ddr3", "", 0,
            "TI SPRABI1D: at most two vias per net of a byte lane (the same count on each)",
            ""),
        row(ConstraintType::ReturnPath, kUnset, kUnset, 0, "m", false, Basis::RuleOfThumb, "", "", 0,
            "a continuous reference plane under every byte lane",
            ""),
    };
}

// Matching is limited in time, 11 ps, and among the data lines only, because the clock is meant to
// be offset from them. Counting the clock in would report that intended delay as an error. The
// length row stores the 6 in maximum (0.1524 m); the shorter recommended length exists only in its
// source text.
std::vector<Requirement> requirementsRgmii() {
    return {
        ohm(ConstraintType::Z0, 50, 10, 55, true, Basis::Vendor, "", "single", 0,
            "TI DP83867 datasheet (layout): RGMII routed at a controlled 50 ohm; +-10 % as fabricated",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 1.1e-11, "s", true, Basis::Vendor, "", "data", 0,
            "TI DP83867 datasheet: TXD[3:0] skew under 11 ps (about 60 mil on FR-4)",
            "Data lines against each other; the clock-to-data delay is set by the PHY or MAC (RGMII-ID) or routed, per TI SNLA243."),
        row(ConstraintType::Length, kUnset, kUnset, 0.1524, "m", false, Basis::Vendor, "", "", 0,
            "TI DP83867 datasheet: under 2 in recommended, 6 in maximum",
            ""),
    };
}

// Here the clock is the reference for matching, unlike RGMII, and 5e-11 s is 50 ps. The 0.5 ns
// delay limit is one way: a read spends it twice, so 1 ns of a bit time of about 3.76 ns at 266
// Mb/s goes into the traces. The two spacing rows differ by appliesTo, 3 widths for "clk" and 2
// for "data", and must not be merged.
std::vector<Requirement> requirementsQspi() {
    return {
        ohm(ConstraintType::Z0, 50, 10, 55, true, Basis::Vendor, "", "single", 0,
            "Microchip QSPI design layout recommendations: controlled 50 ohm on clock and data",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 5e-11, "s", true, Basis::Vendor, "", "", 0,
            "AMD UG863 (Versal PCB design guide, Quad SPI): IO[3:0] and CS# within 50 ps of the clock",
            "Measured against the clock lane."),
        row(ConstraintType::Delay, kUnset, kUnset, 5e-10, "s", false, Basis::Vendor, "", "", 0,
            "AMD UG863: keep the flash trace delay to about 0.5 ns",
            "Read timing counts it twice (out and back)."),
        row(ConstraintType::Spacing, kUnset, 3, kUnset, "xW", false, Basis::Vendor, "", "clk", 0,
            "Microchip QSPI layout recommendations: the clock at least three trace widths from other signals",
            ""),
        row(ConstraintType::Spacing, kUnset, 2, kUnset, "xW", false, Basis::Vendor, "", "data", 0,
            "Microchip QSPI layout recommendations: data at least two trace widths from other data",
            ""),
    };
}

// Matching to the clock is in metres, 0.00635 m being 250 mil, so it takes no account of lanes
// running at different speeds on different layers. Spacing is in multiples of the height above the
// reference: at 0.2 mm height the clock needs 0.4 mm and data 0.3 mm.
std::vector<Requirement> requirementsSdmmc() {
    return {
        ohm(ConstraintType::Z0, 50, 10, 55, true, Basis::Vendor, "", "single", 0,
            "eMMC vendor routing guideline (\"Recommended PCB routing guidelines\"): 50 ohm +-10 % for all signals",
            ""),
        row(ConstraintType::LengthMatch, kUnset, kUnset, 0.00635, "m", true, Basis::Vendor, "", "", 0,
            "eMMC vendor routing guideline: CLK to DAT0-7 and to CMD within 250 mil",
            "Measured against the clock lane."),
        row(ConstraintType::Spacing, kUnset, 2, kUnset, "xH", false, Basis::Vendor, "", "clk", 0,
            "eMMC vendor routing guideline: CLK more than 2 H from other signals",
            ""),
        row(ConstraintType::Spacing, kUnset, 1.5, kUnset, "xH", false, Basis::Vendor, "", "data", 0,
            "eMMC vendor routing guideline: DAT, CMD and RST_N more than 1.5 H from other signals",
            ""),
    };
}

// Fills the scalar part of a profile: bitRate in bit/s, edge in seconds, swing in volts. The two
// notes tell where the edge and swing come from and whether they are assumed, so change a number
// and its note together. Variants, requirements, not_covered and protocols are left for the caller
// to set.
Profile header(const char* id, const char* name, const char* family, double bitRate, double edge, const char* edgeNote,
               double swing, const char* swingNote) {
    Profile p;
    p.id = id;
    p.name = name;
    p.family = family;
    p.bit_rate = bitRate;
    p.edge = edge;
    p.edge_note = edgeNote;
    p.swing = swing;
    p.swing_note = swingNote;
    return p;
}

// Appends the profiles one after another, reusing a single local p. The order decides which one
// wins in profile and profileForProtocol if an id or protocol name were ever listed twice, since
// both stop at the first match.
std::vector<Profile> buildProfiles() {
    std::vector<Profile> out;

    // The swing is measured peak to peak across the pair: +-400 mV makes 0.8 V. The LVDS and
    // Ethernet figures follow the same rule, 0.7 V from +-350 mV and 2 V from +-1 V.
    Profile p = header("usb2-hs", "USB 2.0 High-Speed", "USB", 480e6, 500e-12,
                       "USB 2.0 chapter 7: HS rise/fall time >= 500 ps (10-90 %), as datasheets restate it (e.g. FTDI "
                       "FT313H); the fastest allowed edge is used",
                       0.8, "+-400 mV nominal HS signalling (assumed)");
    // The first entry is the fallback that variantOf returns for an unknown id, so the order
    // matters. Here that is the device, with the tighter delay limit of 1 ns.
    p.variants = {{"device", "Device (function)", "1 ns from the chip to the connector"},
                  {"host", "Host", "3 ns from the chip to the connector"}};
    p.requirements = requirementsUsb2Hs();
    p.not_covered = {"the signal-quality eye at the connector (USB-IF compliance test)",
                     "receiver sensitivity, jitter, chirp and HS handshake timing", "the cable and the other end"};
    // These names are the keys profileForProtocol compares exactly, with case, spaces and slashes;
    // a changed letter makes the lookup return null.
    p.protocols = {"USB 2.0"};
    // The move leaves p with no dependable content. That is harmless because the next header call
    // assigns a whole new Profile before p is read again.
    out.push_back(std::move(p));

    // The edge is 0.3 / bit rate: 1 / 5e9 is 200 ps, and 30 % of it is 60 ps. The profiles whose
    // note names a 30 % share are derived this way, so a new bit rate there needs a new edge too.
    p = header("usb3-ss", "USB 3.x SuperSpeed", "USB", 5e9, 60e-12,
               "taken as 30 % of the 200 ps unit interval (no cited figure)", 1.0,
               "about 1 V differential peak to peak (assumed)");
    p.variants = {{"usb3.0", "USB 3.0 (5 Gb/s)", "AC coupling 75-200 nF"},
                  {"usb3.1", "USB 3.1 / 3.2 (Gen 1, Gen 2)", "AC coupling 75-265 nF"}};
    p.requirements = requirementsUsb3Ss();
    p.not_covered = {"transmitter and receiver eye and jitter (USB-IF compliance)",
                     "return loss; package, connector and AC-capacitor loss (they share the loss budget)",
                     "connector and cable"};
    p.protocols = {"USB 3.x SuperSpeed"};
    out.push_back(std::move(p));

    p = header("pcie", "PCI Express", "PCIe", 8e9, 37.5e-12,
               "taken as 30 % of the 125 ps Gen 3 unit interval (no cited figure)", 1.0,
               "about 1 V differential peak to peak (assumed)");
    // With gen3 first, an unknown generation is judged by the narrower coupling window, 176-265
    // nF.
    p.variants = {{"gen3", "Gen 3 / 4 (8 / 16 GT/s)", "AC coupling 176-265 nF"},
                  {"gen12", "Gen 1 / 2 (2.5 / 5 GT/s)", "AC coupling 75-265 nF"}};
    p.requirements = requirementsPcie();
    p.not_covered = {"transmitter and receiver eye, jitter and equalisation (PCI-SIG compliance)",
                     "return loss; package, connector, via and AC-capacitor loss", "reference clock jitter"};
    p.protocols = {"PCI Express"};
    out.push_back(std::move(p));

    p = header("eth-mdi", "Ethernet MDI (PHY to magnetics)", "Ethernet", 125e6, 3e-9,
               "100BASE-TX edges are 3-5 ns; the faster is used", 2.0, "+-1 V differential (assumed)");
    p.variants = {{"1000base-t", "1000BASE-T", "pairs within 20 mil"},
                  {"100base-tx", "10/100BASE-T(X)", "pairs within 50 mil"}};
    p.requirements = requirementsEthMdi();
    p.not_covered = {"IEEE 802.3 transmitter templates and return loss through the magnetics and connector",
                     "common-mode emission from the cable: the cable-side common-mode termination network and the "
                     "chassis isolation"};
    p.protocols = {"Ethernet MDI"};
    out.push_back(std::move(p));

    // This profile sets no variants. Since the assignment replaces all of p, the Ethernet variants
    // set above cannot carry over into it, and variantOf finds only what the type starts with.
    p = header("hdmi-tmds", "HDMI (TMDS)", "HDMI", 3.4e9, 88e-12,
               "taken as 30 % of the 294 ps unit interval at 3.4 Gb/s (no cited figure)", 1.0,
               "about 1 V differential peak to peak (assumed)");
    p.requirements = requirementsHdmiTmds();
    p.not_covered = {"the TMDS eye at the connector (HDMI compliance test)", "DDC, CEC, HPD and the +5 V pin",
                     "ESD protection capacitance"};
    p.protocols = {"HDMI / TMDS"};
    out.push_back(std::move(p));

    // The 0.4 V is twice the 200 mV amplitude, in keeping with the peak-to-peak swing of the other
    // differential profiles.
    p = header("mipi-dphy", "MIPI D-PHY (CSI-2 / DSI)", "MIPI", 2.5e9, 120e-12,
               "taken as 30 % of the 400 ps unit interval at 2.5 Gb/s (no cited figure)", 0.4,
               "about 200 mV differential amplitude in HS mode (assumed)");
    p.requirements = requirementsMipiDphy();
    p.not_covered = {"LP-mode signalling and HS/LP transitions", "D-PHY eye and deskew", "flex cable and connector"};
    p.protocols = {"MIPI CSI / DSI"};
    out.push_back(std::move(p));

    p = header("lvds", "LVDS (TIA/EIA-644)", "LVDS", 655e6, 300e-12,
               "LVDS drivers switch in about 0.3-1 ns; the faster is used (assumed)", 0.7,
               "+-350 mV differential (assumed)");
    p.requirements = requirementsLvds();
    p.not_covered = {"receiver thresholds and common-mode range", "the termination at the receiver",
                     "fail-safe biasing"};
    p.protocols = {"LVDS"};
    out.push_back(std::move(p));

    // The swing is the middle of the 400-600 mV range, and the edge is 30 % of 1 / 6e9 = 167 ps,
    // which is 50 ps.
    p = header("sata", "SATA", "SATA", 6e9, 50e-12,
               "taken as 30 % of the 167 ps unit interval at 6 Gb/s (no cited figure)", 0.5,
               "400-600 mV differential peak to peak (assumed)");
    p.requirements = requirementsSata();
    p.not_covered = {"OOB signalling and the SATA eye (SATA-IO interoperability tests)", "the connector"};
    p.protocols = {"SATA"};
    out.push_back(std::move(p));

    // The figures are those of DDR4-3200: 1 / 3.2e9 is 312.5 ps, 30 % of it 93.75 ps, rounded to
    // 94. They belong to the profile, not to a variant, so choosing ddr3 changes which rows fit
    // but not the bit rate, edge or swing.
    p = header("ddr", "DDR byte lane", "DDR", 3.2e9, 94e-12,
               "taken as 30 % of the 312 ps unit interval at DDR4-3200 (no cited figure)", 1.2,
               "VDDQ 1.2 V (DDR4), assumed");
    p.variants = {{"ddr4", "DDR4", "40 ohm DQ, 80 ohm DQS, matched in time"},
                  {"ddr3", "DDR3", "50 ohm DQ, 100 ohm DQS, matched in length"}};
    p.requirements = requirementsDdr();
    p.not_covered = {"address / command / control fly-by timing and write levelling",
                     "read and write eye margins (memory controller training)", "VTT and VREF"};
    // Two protocol names lead to this one profile, so data lanes and their strobes are found under
    // the same limits.
    p.protocols = {"DDR data", "DDR clock / strobe"};
    out.push_back(std::move(p));

    p = header("rgmii", "RGMII", "Ethernet", 250e6, 500e-12, "assumed (RGMII drivers switch in well under 1 ns)", 2.5,
               "2.5 V I/O, assumed");
    p.requirements = requirementsRgmii();
    p.not_covered = {"the clock-to-data delay (internal delay or routed, TI SNLA243)", "setup / hold at the receiver"};
    p.protocols = {"RGMII"};
    out.push_back(std::move(p));

    p = header("qspi", "Quad / Octal SPI", "SPI", 266e6, 1e-9, "assumed (typical flash I/O edges)", 3.3,
               "3.3 V I/O, assumed");
    p.requirements = requirementsQspi();
    p.not_covered = {"setup / hold at the flash and the controller (dummy cycles, sampling point)",
                     "series termination on long clock runs"};
    p.protocols = {"Quad / Octal SPI"};
    out.push_back(std::move(p));

    p = header("sdmmc", "SD / eMMC", "SD", 400e6, 500e-12, "assumed (HS200-class drivers)", 1.8,
               "1.8 V signalling (HS200 / UHS), assumed");
    p.requirements = requirementsSdmmc();
    p.not_covered = {"the card's or device's load capacitance and maximum length",
                     "HS200 / HS400 tuning (sampling point)"};
    p.protocols = {"SD / eMMC"};
    out.push_back(std::move(p));
    return out;
}

} // namespace

const std::vector<Profile>& profiles() {
    // A local static is built on the first call, and C++11 makes that safe when several threads
    // arrive together. The table is const and never grows afterwards, so pointers to its elements
    // stay valid until the program's statics are destroyed.
    static const std::vector<Profile> table = buildProfiles();
    return table;
}

// Finds a profile by its exact, case-sensitive id and returns null for an unknown one, so test the
// result before use. The pointer refers to the shared table and must not be deleted.
const Profile* profile(const std::string& id) {
    // The loop variable has to stay a reference: with a copy, &p would point to a local that is
    // gone after the return.
    for (const Profile& p : profiles())
        if (p.id == id) return &p;
    return nullptr;
}

// Maps a protocol name to the first profile that lists it, or null if none does. For example, "DDR
// clock / strobe" gives the profile with id "ddr".
const Profile* profileForProtocol(const std::string& protocol) {
    for (const Profile& p : profiles())
        for (const std::string& name : p.protocols)
            if (name == protocol) return &p;
    return nullptr;
}

// Picks the variant with this exact id, or the first one if none matches: "gen4" on the PCIe
// profile quietly gives gen3. A caller that must reject unknown ids has to compare the returned id
// itself. The pointer refers into the profile passed in, so that object has to outlive it; a
// temporary would leave it dangling.
const Variant* variantOf(const Profile& profile, const std::string& variant) {
    // This check has to come first, because front() on an empty vector is undefined behaviour.
    // Null therefore means that the profile has no variants, not that the id was unknown.
    if (profile.variants.empty()) return nullptr;
    for (const Variant& v : profile.variants)
        if (v.id == variant) return &v;
    return &profile.variants.front();
}

} // namespace HS::Protocols
