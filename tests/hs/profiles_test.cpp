/*
 * Holds the profile table of HS::Protocols against a readable copy of its requirements, then tests
 * the functions built on that table. The copy is split line by line and compared in table order,
 * so a changed bound, text or order fails with its row number. Later tests follow the data onward:
 * profile and variant select requirements, constraintsFor turns these into constraints with ids,
 * and summarize joins check results to them by those ids. Role guessing and the choice of a net's
 * edge and swing are tested apart from that path.
 */
#include "hs/protocols.h"

#include "hs/checks.h"
#include "support/hs_builders.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <set>
#include <sstream>

namespace {

using HS::ConstraintType;
using HS::Protocols::Profile;
using HS::Protocols::Requirement;

// The 65 requirements as the profile table lists them: number, profile, type, target, min,
// max, unit, strength, basis, variants, applies_to, frequency, source, note ("-" unset).
const char* const kRequirements = R"TABLE(
1|usb2-hs|zdiff|90|76.5|103.5|ohm|hard|vendor|||0|Renesas R01AN5119 (RZ/A1 Guidelines for High-Speed USB2.0 Board Design): "a differential impedance of 90 ohm +-15 %"|90 ohm is USB's own impedance; some vendors ask +-10 % (TI TUSB4041).
2|usb2-hs|delay|-|-|1e-9|s|hard|spec|device||0|USB 2.0 maximum delay from the controller to the connector, as R01AN5119 Table 2.1 tabulates it: function controller 1 ns (100 mm at 100 ps/cm)|Measured as propagation delay, not length: a slower stack-up allows less.
3|usb2-hs|delay|-|-|3e-9|s|hard|spec|host||0|USB 2.0 maximum delay from the controller to the connector, as R01AN5119 Table 2.1 tabulates it: host controller 3 ns (300 mm at 100 ps/cm)|
4|usb2-hs|skew|-|-|0.0025|m|hard|vendor|||0|R01AN5119 Table 2.1: "Difference in D+, D- wiring length 2.5 mm or less"|
5|usb2-hs|return_path|-|-|0|m|hard|vendor|||0|R01AN5119: "The lower layer of the USB transmission lines must be a ground plane"|
6|usb2-hs|plane_edge|-|0.001|-|m|soft|vendor|||0|R01AN5119: "The ground plane must be at least 1 mm wider than the USB transmission lines"|
7|usb2-hs|vias|-|-|0|count|soft|vendor|||0|R01AN5119: "USB transmission lines should be allocated on the same layer without vias"|
8|usb2-hs|spacing|-|3|-|xS|soft|vendor|||0|R01AN5119: a ground guard "separated by 3 times (or more) the D+/D- wiring spacing"; other signals kept away|
9|usb3-ss|zdiff|90|81|99|ohm|hard|vendor|||0|TI SN65LVPE502A datasheet, layout guideline 6: "characteristic impedance of 90 ohm +-10 %" for the SuperSpeed pairs|
10|usb3-ss|skew|-|-|0.000127|m|hard|vendor|||0|TI SN65LVPE502A guideline 12: "less than 5-mils difference" within a pair|
11|usb3-ss|ac_coupling|-|7.5e-8|2e-7|F|hard|spec|usb3.0|tx|0|USB 3.0: every transmitter AC coupled, 75-200 nF (as Pericom AN310 and TI HD3SS3415 restate it)|On the transmit pair only; a second capacitor in series on the other side lowers the total below the minimum.
12|usb3-ss|ac_coupling|-|7.5e-8|2.65e-7|F|hard|spec|usb3.1|tx|0|USB 3.1: 75-265 nF for Gen 1 and Gen 2 (as TI SLAU823 restates it)|On the transmit pair only.
13|usb3-ss|return_path|-|-|0|m|soft|rule_of_thumb|||0|a continuous reference plane under every high-speed pair|
14|usb3-ss|insertion_loss|-|-|6.5|dB|soft|spec|usb3.0|pair|2.5e9|USB-IF, USB 3.1 Channel Loss Budgets (2015): Gen 1 is 20 dB at 2.5 GHz end to end; a Type-C host or device is allotted 6.5 dB|A host with a Standard-A receptacle is allotted 10 dB. Package, connector and AC capacitors share the budget with the traces.
15|usb3-ss|insertion_loss|-|-|8.5|dB|soft|spec|usb3.1|pair|5e9|USB-IF, USB 3.1 Channel Loss Budgets (2015): Gen 2 is 23 dB at 5 GHz, 6 dB for the cable, the rest split evenly: 8.5 dB for the host or the device|Judged at Gen 2's 5 GHz; a Gen 1 only port sees less loss at its 2.5 GHz.
16|pcie|zdiff|85|72.25|97.75|ohm|hard|vendor|||0|85 ohm is the PCI-SIG CEM target; platform guides give +-15 %|Some Gen 1/2 platforms use 100 ohm: follow your controller's guide if it differs.
17|pcie|ac_coupling|-|1.76e-7|2.65e-7|F|hard|spec|gen3|tx|0|PCIe Base specification 4.3.3.12.3 (as cited on TI E2E): Gen 3 C_TX 176-265 nF|220 nF satisfies every generation.
18|pcie|ac_coupling|-|7.5e-8|2.65e-7|F|hard|spec|gen12|tx|0|PCIe Base specification 4.3.3.12.3 (as cited on TI E2E): Gen 1/2 75-265 nF|
19|pcie|skew|-|-|0.000127|m|soft|rule_of_thumb|||0|+-5 mil within a pair: common in vendor guides, not a specification number|
20|pcie|return_path|-|-|0|m|soft|vendor|||0|Qualcomm PCIe layout guidelines: "each trace adjacent to a ground plane"|
21|pcie|insertion_loss|-|-|12.8|dB|soft|vendor|gen3|pair|4e9|Samtec, Successful PCIe Interconnect Guidelines (2021): PCIe 3.0 budgets 23.5 dB at 4 GHz end to end; the worked budget gives the main board 12.8 dB (plus 0.5 dB for vias and caps), an add-in card 6.5 dB|On an add-in card the budget is 6.5 dB. The base specification is not normative about loss: a channel simulation decides.
22|eth-mdi|zdiff|100|90|110|ohm|hard|vendor|||0|TI SNLA387 (Ethernet PHY PCB Design Layout Checklist): "100 Ohm differential with a +/- 10% control"|Match the cable's impedance (its datasheet), as SNLA387 notes.
23|eth-mdi|skew|-|-|0.000508|m|hard|vendor|1000base-t||0|TI SNLA387: within 20 mils for 1G|
24|eth-mdi|skew|-|-|0.00127|m|hard|vendor|100base-tx||0|TI SNLA387: within 50 mils for 100M or 10M|
25|eth-mdi|spacing|-|3|-|xW|soft|vendor|||0|TI SNLA387: ground on the same layer "at least 3*w from the MDI trace" (5*w preferred)|
26|hdmi-tmds|zdiff|100|90|110|ohm|hard|vendor|||0|Intel HDMI FPGA IP board design tips: 100 ohm +-10 % differential, matched to the connector and cable|
27|hdmi-tmds|vias|-|-|2|count|soft|vendor|||0|Intel HDMI board design tips: no more than two vias per trace|
28|hdmi-tmds|length_match|-|-|0.00127|m|soft|vendor|||0|ADI ADV3003 datasheet: match the four TMDS channels within 0.05 in on FR4|
29|hdmi-tmds|skew|-|-|0.000127|m|soft|rule_of_thumb|||0|equal lengths within a pair (ADI ADV3003); 5 mil is common practice, not a cited number|
30|hdmi-tmds|spacing|-|4|-|xS|soft|vendor|||0|ADI ADV3003: spacing between pairs four to ten times the spacing within a pair|
31|hdmi-tmds|return_path|-|-|0|m|hard|vendor|||0|Intel HDMI board design tips: do not route a pair over a gap in the plane beneath it|
32|mipi-dphy|zdiff|100|90|110|ohm|hard|vendor|||0|Intel Agilex 5 PCB guidelines (MIPI): 100 ohm differential; +-10 % per Cadence's MIPI PCB design guidelines|Some SoCs ask 90 ohm: follow your SoC's guide if it differs.
33|mipi-dphy|skew|-|-|0.000127|m|hard|vendor|||0|Cadence MIPI PCB design guidelines: within a pair <= 5 mil|
34|mipi-dphy|length_match|-|-|0.00127|m|hard|vendor|||0|Intel MIPI interface layout guidelines: data to clock "within +-50 mil"|Measured against the clock lane when one is marked clk.
35|mipi-dphy|spacing|-|5|-|xH|soft|vendor|||0|Intel MIPI layout guidelines: 5 x h between pairs (h = height to the reference)|
36|mipi-dphy|return_path|-|-|0|m|soft|vendor|||0|Intel MIPI layout guidelines: a solid reference, never a noisy power plane|
37|lvds|zdiff|100|90|110|ohm|hard|vendor|||0|TI SN65LVDS050 datasheet (layout): "The traces should be 100-ohm differential"; +-10 % is the usual fabrication tolerance|
38|lvds|spacing|-|3|-|xW|soft|vendor|||0|TI SN65LVDS050 datasheet: the 3-W rule between adjacent pairs and single-ended traces|
39|lvds|skew|-|-|0.000127|m|soft|rule_of_thumb|||0|equal electrical length within a pair (TI); 5 mil as NXP AN11088 asks for its bridge|
40|sata|zdiff|100|90|110|ohm|hard|vendor|||0|TI TDA2 datasheet (SATA layout): 100 ohm +-10 % differential|
41|sata|ac_coupling|-|3e-10|1.2e-8|F|hard|spec|||0|SATA: 12 nF maximum; TI TDA2 / DRA7 datasheets: 0.3 nF min, 10 nF typical, 12 nF max, on both transmit and receive pairs|
42|sata|skew|-|-|0.000127|m|soft|rule_of_thumb|||0|5 mil within a pair: common practice, not a cited number|
43|sata|return_path|-|-|0|m|soft|rule_of_thumb|||0|a continuous reference plane under every high-speed pair|
44|ddr|z0|40|36|44|ohm|hard|vendor|ddr4|single|0|Efinix PCB guidelines for DDR: DQ single-ended 40 ohm +-10 %|
45|ddr|zdiff|80|72|88|ohm|hard|vendor|ddr4|pair|0|Efinix PCB guidelines for DDR: DQS differential 80 ohm (+-10 %)|
46|ddr|skew|-|-|1e-12|s|hard|vendor|ddr4|pair|0|Intel Agilex 7 External Memory Interfaces user guide (DDR4 discrete): DQS to DQS# under 1 ps|
47|ddr|length_match|-|-|3.5e-12|s|hard|vendor|ddr4||0|Intel Agilex 7 External Memory Interfaces user guide (DDR4 discrete): DQ to DQS within a byte -3.5 ps to 3.5 ps|Measured against the strobe (DQS) in time: lanes on different layers differ in speed.
48|ddr|z0|50|47.5|52.5|ohm|hard|vendor|ddr3|single|0|TI SPRABI1D (KeyStone II DDR3 layout): point-to-point single-ended 50 ohm +-5 %|
49|ddr|zdiff|100|95|105|ohm|hard|vendor|ddr3|pair|0|TI SPRABI1D: DQS pairs 100 ohm differential +-5 %|
50|ddr|skew|-|-|2.54e-5|m|hard|vendor|ddr3|pair|0|TI SPRABI1D: the two halves of a DQS pair matched within +-1 mil|
51|ddr|length_match|-|-|0.000254|m|hard|vendor|ddr3||0|TI SPRABI1D: all nets of a data group matched within +-10 mil|Measured against the strobe (DQS).
52|ddr|vias|-|-|2|count|soft|vendor|ddr3||0|TI SPRABI1D: at most two vias per net of a byte lane (the same count on each)|
53|ddr|return_path|-|-|0|m|soft|rule_of_thumb|||0|a continuous reference plane under every byte lane|
54|rgmii|z0|50|45|55|ohm|hard|vendor||single|0|TI DP83867 datasheet (layout): RGMII routed at a controlled 50 ohm; +-10 % as fabricated|
55|rgmii|length_match|-|-|1.1e-11|s|hard|vendor||data|0|TI DP83867 datasheet: TXD[3:0] skew under 11 ps (about 60 mil on FR-4)|Data lines against each other; the clock-to-data delay is set by the PHY or MAC (RGMII-ID) or routed, per TI SNLA243.
56|rgmii|length|-|-|0.1524|m|soft|vendor|||0|TI DP83867 datasheet: under 2 in recommended, 6 in maximum|
57|qspi|z0|50|45|55|ohm|hard|vendor||single|0|Microchip QSPI design layout recommendations: controlled 50 ohm on clock and data|
58|qspi|length_match|-|-|5e-11|s|hard|vendor|||0|AMD UG863 (Versal PCB design guide, Quad SPI): IO[3:0] and CS# within 50 ps of the clock|Measured against the clock lane.
59|qspi|delay|-|-|5e-10|s|soft|vendor|||0|AMD UG863: keep the flash trace delay to about 0.5 ns|Read timing counts it twice (out and back).
60|qspi|spacing|-|3|-|xW|soft|vendor||clk|0|Microchip QSPI layout recommendations: the clock at least three trace widths from other signals|
61|qspi|spacing|-|2|-|xW|soft|vendor||data|0|Microchip QSPI layout recommendations: data at least two trace widths from other data|
62|sdmmc|z0|50|45|55|ohm|hard|vendor||single|0|eMMC vendor routing guideline ("Recommended PCB routing guidelines"): 50 ohm +-10 % for all signals|
63|sdmmc|length_match|-|-|0.00635|m|hard|vendor|||0|eMMC vendor routing guideline: CLK to DAT0-7 and to CMD within 250 mil|Measured against the clock lane.
64|sdmmc|spacing|-|2|-|xH|soft|vendor||clk|0|eMMC vendor routing guideline: CLK more than 2 H from other signals|
65|sdmmc|spacing|-|1.5|-|xH|soft|vendor||data|0|eMMC vendor routing guideline: DAT, CMD and RST_N more than 1.5 H from other signals|
)TABLE";

// Reads one numeric cell. The dash has to be caught first: from_chars cannot parse it and would
// leave v at 0, and 0 is a real limit here, such as the return_path maximum of 0 m. Other text
// that does not parse also comes back as 0. from_chars ignores the locale and yields the double
// nearest to the written decimal, which is what lets bounds outside the ohm rows be compared
// exactly.
double number(const std::string& text) {
    if (text == "-") return std::nan("");
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// Splits one row at the bars and keeps empty cells, so an empty variants cell still holds its
// column. A bar inside a quoted source or note would shift the columns after it; the caller's test
// for 14 fields catches that.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(line);
    while (std::getline(in, piece, '|')) out.push_back(piece);
    // getline gives no last piece when the line ends in a bar. Row 3 has no note and ends that
    // way: the loop finds 13 pieces, and this adds the empty 14th.
    if (!line.empty() && line.back() == '|') out.push_back("");
    return out;
}

// NaN compares unequal even to itself, so an unset bound is tested with isnan. Ohm bounds get a
// relative tolerance because the table computes its windows: for 103.5 it is about 1e-10 ohm, wide
// enough for rounding in the last digits and far too narrow to hide a wrong limit. Other units
// must match to the last bit.
void expectBound(double actual, double expected, bool ohm, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
    } else if (ohm) {
        EXPECT_NEAR(actual, expected, expected * 1e-12) << what;
    } else {
        EXPECT_EQ(actual, expected) << what;
    }
}

// Flattens the profiles into one list and walks it in step with the transcription. Sizes that
// later lines index by are checked with ASSERT, which ends the test; the field comparisons are
// EXPECTs, so one run reports the differing fields together.
TEST(HsProfiles, TableMatchesTheTranscription) {
    const std::vector<Profile>& table = HS::Protocols::profiles();
    // Two calls must give the same object. The pointers gathered in flat, and the Profile pointers
    // that the lookups hand out, rely on the table staying in one place.
    EXPECT_EQ(&table, &HS::Protocols::profiles());
    ASSERT_EQ(table.size(), 12u);
    const char* ids[] = {"usb2-hs", "usb3-ss", "pcie", "eth-mdi", "hdmi-tmds", "mipi-dphy",
                         "lvds",    "sata",    "ddr",  "rgmii",   "qspi",      "sdmmc"};
    std::vector<std::pair<const Profile*, const Requirement*>> flat;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table[i].id, ids[i]);
        for (const Requirement& r : table[i].requirements) flat.push_back({&table[i], &r});
    }
    ASSERT_EQ(flat.size(), 65u);

    std::istringstream in(kRequirements);
    std::string line;
    std::size_t row = 0;
    while (std::getline(in, line)) {
        // The raw string opens with a line break, so the first line read is empty.
        if (line.empty()) continue;
        const std::vector<std::string> f = fields(line);
        ASSERT_EQ(f.size(), 14u) << line;
        // Stops a transcription longer than the table before flat is read past its end; the row
        // count after the loop catches one that is shorter.
        ASSERT_LT(row, flat.size());
        const Profile& p = *flat[row].first;
        const Requirement& r = *flat[row].second;
        const std::string what = "row " + f[0];
        EXPECT_EQ(std::to_string(row + 1), f[0]);
        EXPECT_EQ(p.id, f[1]) << what;
        EXPECT_EQ(HS::constraintTypeId(r.type), f[2]) << what;
        const bool ohm = f[6] == "ohm";
        expectBound(r.target, number(f[3]), ohm, what + " target");
        expectBound(r.min, number(f[4]), ohm, what + " min");
        expectBound(r.max, number(f[5]), ohm, what + " max");
        EXPECT_EQ(r.unit, f[6]) << what;
        EXPECT_EQ(r.hard, f[7] == "hard") << what;
        EXPECT_EQ(HS::basisId(r.basis), f[8]) << what;
        EXPECT_EQ(r.variants, f[9]) << what;
        EXPECT_EQ(r.applies_to, f[10]) << what;
        // Insertion loss rows carry the frequency at which their limit is judged, 2.5e9 for
        // usb3.0. The other rows carry 0 rather than a dash, so no NaN case is needed.
        EXPECT_EQ(r.freq_hz, number(f[11])) << what;
        EXPECT_EQ(r.source, f[12]) << what;
        EXPECT_EQ(r.note, f[13]) << what;
        ++row;
    }
    EXPECT_EQ(row, 65u);

    // Impedance windows are the double products, not the rounded figures.
    const Requirement& usb2 = table[0].requirements[0];
    // The expected value repeats the arithmetic instead of the decimal. In binary 90 * 1.15 lands
    // just under 103.5, while the eth-mdi window of 100 ohm plus 10 % lands just over 110. Putting
    // the rounded figures in the table would still pass expectBound but fail here.
    EXPECT_EQ(usb2.max, 90 * (1 + 15.0 / 100));
    EXPECT_LT(usb2.max, 103.5);
    EXPECT_GT(table[3].requirements[0].max, 110.0);
    // These three maxima are held to 55.0 exactly, where expectBound would let a difference in the
    // last digits through.
    for (const char* id : {"rgmii", "qspi", "sdmmc"}) EXPECT_EQ(HS::Protocols::profile(id)->requirements[0].max, 55.0);
}

TEST(HsProfiles, HeadersVariantsAndLookups) {
    const Profile* usb2 = HS::Protocols::profile("usb2-hs");
    ASSERT_TRUE(usb2);
    // The lookup points into the shared table and makes no copy.
    EXPECT_EQ(usb2, &HS::Protocols::profiles().front());
    EXPECT_EQ(usb2->bit_rate, 480e6);
    EXPECT_EQ(usb2->edge, 500e-12);
    EXPECT_EQ(usb2->swing, 0.8);
    // Ids are matched with their case, and an id that is not found gives null, so a caller has to
    // test the pointer before reading a field.
    EXPECT_EQ(HS::Protocols::profile("USB2-HS"), nullptr);
    EXPECT_EQ(HS::Protocols::profile("ddr")->edge, 94e-12);
    EXPECT_EQ(HS::Protocols::profile("pcie")->edge, 37.5e-12);

    // Two protocol names lead to the one ddr profile, so the mapping goes from many names to one
    // id. A name without a profile gives null.
    EXPECT_EQ(HS::Protocols::profileForProtocol("DDR clock / strobe")->id, "ddr");
    EXPECT_EQ(HS::Protocols::profileForProtocol("DDR data")->id, "ddr");
    EXPECT_EQ(HS::Protocols::profileForProtocol("USB 3.x SuperSpeed")->id, "usb3-ss");
    EXPECT_EQ(HS::Protocols::profileForProtocol("Firewire"), nullptr);

    // An empty or unknown variant falls back to the first one listed, and case matters: "HOST" is
    // unknown and yields device, not host. The result is null when the profile has no variants at
    // all, as with hdmi-tmds.
    EXPECT_EQ(HS::Protocols::variantOf(*usb2, "")->id, "device");
    EXPECT_EQ(HS::Protocols::variantOf(*usb2, "HOST")->id, "device");
    EXPECT_EQ(HS::Protocols::variantOf(*usb2, "host")->id, "host");
    EXPECT_EQ(HS::Protocols::variantOf(*HS::Protocols::profile("hdmi-tmds"), "x"), nullptr);

    // A profile without variants must not tie a requirement to one, since no variant name could
    // then select that requirement.
    for (const char* id : {"hdmi-tmds", "mipi-dphy", "lvds", "sata", "rgmii", "qspi", "sdmmc"}) {
        const Profile* p = HS::Protocols::profile(id);
        EXPECT_TRUE(p->variants.empty()) << id;
        for (const Requirement& r : p->requirements) EXPECT_TRUE(r.variants.empty()) << id;
    }

    Requirement r;
    // A requirement whose variants text is empty holds for any variant, including the empty name.
    EXPECT_TRUE(HS::Protocols::appliesToVariant(r, ""));
    r.variants = "usb3.0";
    EXPECT_TRUE(HS::Protocols::appliesToVariant(r, "usb3.0"));
    EXPECT_FALSE(HS::Protocols::appliesToVariant(r, "usb3.1"));
    // The list is cut at the commas and not trimmed: "a, b" holds "a" and " b", so plain "b" finds
    // nothing. Variant lists in the table therefore have to be written without spaces.
    r.variants = "a, b";
    EXPECT_FALSE(HS::Protocols::appliesToVariant(r, "b"));
    EXPECT_TRUE(HS::Protocols::appliesToVariant(r, " b"));
    // The two commas in a row enclose an empty entry, which matches the empty variant name. The
    // comma at the end does not disturb the "b" before it.
    r.variants = "a,,b,";
    EXPECT_TRUE(HS::Protocols::appliesToVariant(r, ""));
    EXPECT_TRUE(HS::Protocols::appliesToVariant(r, "b"));
}

// Leaves nets, pairs and roles empty; tests that depend on members add them afterwards.
HS::Interface iface(const std::string& id, const std::string& profile, const std::string& variant) {
    HS::Interface i;
    i.id = id;
    i.profile = profile;
    i.variant = variant;
    return i;
}

TEST(HsProfiles, ConstraintsPerVariant) {
    struct Case {
        const char* profile;
        const char* variant;
        std::size_t count;
    };
    // The counts follow from the transcription: requirements without a variant plus those naming
    // the chosen one. ddr has ten rows, four for ddr4, five for ddr3 and one for both, giving 5
    // and 6. usb2-hs has eight, but its two delay rows exclude each other, giving 7. A row added
    // to the table has to be counted here too.
    const Case cases[] = {{"usb2-hs", "device", 7}, {"usb2-hs", "host", 7},   {"usb3-ss", "usb3.0", 5},
                          {"usb3-ss", "usb3.1", 5}, {"pcie", "gen3", 5},      {"pcie", "gen12", 4},
                          {"eth-mdi", "1000base-t", 3}, {"eth-mdi", "100base-tx", 3}, {"hdmi-tmds", "", 6},
                          {"mipi-dphy", "", 5},     {"lvds", "", 3},          {"sata", "", 4},
                          {"ddr", "ddr4", 5},       {"ddr", "ddr3", 6},       {"rgmii", "", 3},
                          {"qspi", "", 5},          {"sdmmc", "", 4}};
    const HS::Design d;
    for (const Case& c : cases) {
        const std::vector<HS::Constraint> cs = HS::Protocols::constraintsFor(d, iface("x", c.profile, c.variant));
        EXPECT_EQ(cs.size(), c.count) << c.profile << " " << c.variant;
        std::set<std::string> ids;
        for (const HS::Constraint& k : cs) ids.insert(k.id);
        // Results find their constraint by id, so two equal ids would share their results. qspi
        // has one spacing row for clk and one for data; type and interface alone would not tell
        // them apart, hence a suffix such as "#tx" below.
        EXPECT_EQ(ids.size(), cs.size()) << c.profile << ": ids are unique";
    }

    const std::vector<HS::Constraint> usb3 = HS::Protocols::constraintsFor(d, iface("usb0", "usb3-ss", "usb3.0"));
    // Without an applies_to value the id has no suffix, and without a note of its own the
    // constraint's note is just the profile's name. Index 2 shows the other form of both: suffix
    // "#tx", and name, colon, then the requirement's note.
    EXPECT_EQ(usb3[0].id, "zdiff@interface:usb0");
    EXPECT_EQ(usb3[0].note, "USB 3.x SuperSpeed");
    EXPECT_EQ(usb3[2].id, "ac_coupling@interface:usb0#tx");
    // The family names the interface and not the requirement, so constraints of one interface
    // share it.
    EXPECT_EQ(usb3[2].family, "compliance:usb0");
    EXPECT_EQ(usb3[2].precedence, 32);
    EXPECT_EQ(usb3[2].note, "USB 3.x SuperSpeed: On the transmit pair only; a second capacitor in series on the other "
                            "side lowers the total below the minimum.");
    EXPECT_EQ(usb3[2].scope.kind, HS::ScopeKind::Interface);
    EXPECT_EQ(usb3[2].appliesTo, "tx");
    EXPECT_EQ(usb3[4].freq, 2.5e9);

    // No variant: the first one, the 1 ns limit.
    const std::vector<HS::Constraint> usb2 = HS::Protocols::constraintsFor(d, iface("u", "usb2-hs", ""));
    EXPECT_EQ(usb2[1].type, ConstraintType::Delay);
    EXPECT_EQ(usb2[1].max, 1e-9);
    // An unknown profile gives an empty list and no failure.
    EXPECT_TRUE(HS::Protocols::constraintsFor(d, iface("u", "nope", "")).empty());

    // Interfaces are handled in design order and their constraints appended. lvds has three
    // requirements, so a fills indexes 0 to 2 and b starts at 3; the unknown profile of c adds
    // nothing, which leaves six.
    HS::Design two;
    two.interfaces = {iface("a", "lvds", ""), iface("b", "lvds", ""), iface("c", "unknown", "")};
    const std::vector<HS::Constraint> both = HS::Protocols::constraintsFor(two);
    ASSERT_EQ(both.size(), 6u);
    EXPECT_EQ(both[0].id, "zdiff@interface:a");
    EXPECT_EQ(both[3].id, "zdiff@interface:b");
    EXPECT_EQ(both[3].family, "compliance:b");
}

TEST(HsProfiles, GuessRole) {
    // The awkward names matter most. "block_en" contains "ck" and "mtxd" contains "txd", yet
    // neither is a match inside a longer word. "RGMII_TXC" is a clock although it starts like a
    // transmit name, and a DQS strobe counts as clk, the lane its data is matched against. The
    // last entry is a pair's name, with both nets in one text.
    const std::pair<const char*, const char*> cases[] = {
        {"CLK", "clk"},        {"sys_clock", "clk"},   {"ddr_ck_t", "clk"},   {"ddr_ck", "clk"},
        {"block_en", "data"},  {"usb_dp", "data"},     {"TX", "tx"},          {"eth_tx0", "tx"},
        {"uart_rxd", "rx"},    {"mtxd", "data"},       {"RGMII_TXC", "clk"},  {"DDR_DQS0_P", "clk"},
        {"PCIE_PET0_P", "tx"}, {"USB3_SSRX_N", "rx"},  {"QSPI_IO2", "data"},  {"ETH_TX0 / ETH_TX1", "tx"}};
    for (const auto& [name, role] : cases) EXPECT_EQ(HS::Protocols::guessRole(name), role) << name;
}

// Tests where a net's edge, swing and frequency come from: its class first, then the profile of an
// interface that holds the net, then the board default. The source text records which of them
// contributed.
TEST(HsProfiles, SignalOf) {
    HS::Design d;
    d.nets = {BvTest::hsNet("DP", "PLAIN"), BvTest::hsNet("LANE", "FAST"), BvTest::hsNet("LOOSE", "")};
    d.classes = {BvTest::hsClass("PLAIN"), BvTest::hsClass("FAST")};
    d.classes[1].rise = 50e-12;
    d.classes[1].swing = 0.5;
    HS::Interface usb = iface("u", "usb2-hs", "");
    usb.nets = {"DP"};
    HS::Interface pcie = iface("p", "pcie", "");
    pcie.nets = {"LANE"};
    // DP belongs to z as well as to u. z comes first but its profile is unknown, so the search has
    // to go on to the usb2-hs interface instead of stopping there.
    d.interfaces = {iface("z", "nope", ""), usb, pcie};
    d.interfaces[0].nets = {"DP"};

    HS::Protocols::Signal s = HS::Protocols::signalOf(d, "DP");
    // Class PLAIN sets neither rise nor swing, so both come from the profile. The frequency is
    // half the bit rate: 480e6 / 2 = 240e6.
    EXPECT_EQ(s.rise, 500e-12);
    EXPECT_EQ(s.swing, 0.8);
    EXPECT_EQ(s.frequency, 240e6);
    EXPECT_EQ(s.source, "profile USB 2.0 High-Speed");

    s = HS::Protocols::signalOf(d, "LANE");
    // The class edge of 50 ps replaces the 37.5 ps of the pcie profile. The class sets no
    // frequency, so that still comes from the profile, and the source names both.
    EXPECT_EQ(s.rise, 50e-12);
    EXPECT_EQ(s.swing, 0.5);
    EXPECT_EQ(s.frequency, 4e9);
    EXPECT_EQ(s.source, "class 'FAST', profile PCI Express");

    // LOOSE has no class and no interface, so the board default supplies the edge alone; swing and
    // frequency stay 0. A net name the design does not contain takes the same route and is not an
    // error.
    d.defaultRise = 100e-12;
    s = HS::Protocols::signalOf(d, "LOOSE");
    EXPECT_EQ(s.rise, 100e-12);
    EXPECT_EQ(s.swing, 0);
    EXPECT_EQ(s.frequency, 0);
    EXPECT_EQ(s.source, "board default edge");
    EXPECT_EQ(HS::Protocols::signalOf(d, "MISSING").source, "board default edge");
}

// ruleId carries the constraint's id and ties the result to a row of the summary. Two results for
// one rule get the same id here, and the summary still keeps both.
HS::CheckResult resultOf(const std::string& rule, HS::Status status, const std::string& text) {
    HS::CheckResult r;
    r.ruleId = rule;
    r.id = rule + "|x";
    r.status = status;
    r.result = text;
    return r;
}

TEST(HsProfiles, Summaries) {
    HS::Design d;
    HS::Interface usb3 = iface("usb0", "usb3-ss", "usb3.0");
    // One receive net and no pair: the interface has neither a tx member nor a pair, so two of its
    // five rows drop out and the headline counts three.
    usb3.nets = {"SSRX_N"};
    HS::CheckRun run;
    HS::Protocols::Summary s = HS::Protocols::summarize(d, usb3, run);
    ASSERT_EQ(s.rows.size(), 5u);
    EXPECT_FALSE(s.rows[2].applicable); // AC coupling on tx: no tx member
    EXPECT_FALSE(s.rows[4].applicable); // insertion loss on pairs: no pair
    EXPECT_EQ(s.headline, "0 of 3 layout requirements met");
    EXPECT_EQ(s.overall, HS::Status::NotRun);
    EXPECT_EQ(s.variant->id, "usb3.0");

    // hdmi has no nets or pairs at all, yet its six rows count, because none of them is limited to
    // a role or to pairs.
    HS::Interface hdmi = iface("h", "hdmi-tmds", "");
    s = HS::Protocols::summarize(d, hdmi, run);
    EXPECT_EQ(s.rows.size(), 6u);
    EXPECT_EQ(s.headline, "0 of 6 layout requirements met");
    EXPECT_EQ(s.variant, nullptr);

    HS::Interface usb2 = iface("u", "usb2-hs", "");
    usb2.pairs = {"DP / DN"};
    s = HS::Protocols::summarize(d, usb2, run);
    EXPECT_EQ(s.headline, "0 of 7 layout requirements met");

    // One pass and one stale for a constraint: the row is stale, and so is the verdict.
    run.results.push_back(resultOf("zdiff@interface:h", HS::Status::Pass, "100.0 ohm"));
    run.results.push_back(resultOf("zdiff@interface:h", HS::Status::Stale, "99.0 ohm"));
    run.results.push_back(resultOf("vias@interface:h", HS::Status::Warning, "3"));
    s = HS::Protocols::summarize(d, hdmi, run);
    EXPECT_EQ(s.rows[0].status, HS::Status::Stale);
    // The value shown comes from the result that decided the row's status, not from the first one
    // found.
    EXPECT_EQ(s.rows[0].value, "99.0 ohm");
    EXPECT_EQ(s.rows[0].results.size(), 2u);
    // One stale row outweighs the warning on vias and the four rows that have no result.
    EXPECT_EQ(s.overall, HS::Status::Stale);
    EXPECT_EQ(s.counts[HS::Status::Warning], 1);

    // All applicable rows passing: a pass, rows that do not apply do not stop it.
    HS::CheckRun passing;
    // Results are made for the two rows that do not apply as well. They must not raise the count,
    // so the headline reads 3 of 3 and not 5 of 5.
    for (const HS::Constraint& c : HS::Protocols::constraintsFor(d, usb3))
        passing.results.push_back(resultOf(c.id, HS::Status::Pass, "ok"));
    s = HS::Protocols::summarize(d, usb3, passing);
    EXPECT_EQ(s.overall, HS::Status::Pass);
    EXPECT_EQ(s.headline, "3 of 3 layout requirements met");

    // With an unknown profile the summary has no rows and a null profile, and the headline carries
    // the name. Callers have to test profile before they use it.
    s = HS::Protocols::summarize(d, iface("q", "mystery", ""), run);
    EXPECT_EQ(s.headline, "Unknown profile 'mystery'");
    EXPECT_TRUE(s.rows.empty());
    EXPECT_EQ(s.profile, nullptr);
}

} // namespace
