// Chat draft reports: part lines, the get_draft sections and the trace of a net or part.
#include "agent/draft_reports.h"
#include "design/design_graph.h"
#include "support/golden.h"

#include <gtest/gtest.h>

namespace {

using AIAgent::DraftFinding;
using AIAgent::DraftNet;
using AIAgent::DraftPart;

// A draft held in plain fields that a test fills directly. Rendering passes the draft's own parts
// and nets along with the draft itself, so all three arguments describe the same state.
struct Draft : AIAgent::DesignDraft {
    std::string name_, request_, summary_;
    std::vector<DraftPart> parts_;
    std::vector<DraftNet> nets_;
    bool checked_ = false;
    std::vector<DraftFinding> findings_;

    bool hasContent() const override { return !parts_.empty(); }
    std::string name() const override { return name_; }
    std::string summary() const override { return summary_; }
    std::string request() const override { return request_; }
    std::vector<DraftPart> parts() const override { return parts_; }
    std::vector<DraftNet> nets() const override { return nets_; }
    bool checked() const override { return checked_; }
    std::vector<DraftFinding> findings() const override { return findings_; }
    std::string powerCheck(const std::string&) const override { return {}; }
    std::vector<AIGraph::RailFact> railFacts() const override { return {}; }

    std::string render(const std::string& section) const
    {
        return AIAgent::renderDraft(*this, parts_, nets_, section);
    }
};

// Derives the name from the reference, so R1 is called "part R1" in the expected texts. Fields not
// set here keep their defaults.
DraftPart part(const char* ref, const char* kind, bool matched, const char* footprint)
{
    DraftPart p;
    p.reference = ref;
    p.name = std::string("part ") + ref;
    p.kind = kind;
    p.matched = matched;
    p.footprint = footprint;
    return p;
}

// A regulator, sixteen resistors, an unclassified part, an unmatched power symbol, a matched
// part without a land pattern and an unmatched connector; three nets.
Draft sampleDraft()
{
    Draft d;
    d.name_ = "sensor node";
    d.request_ = "a 5 V to 3.3 V sensor board";
    d.checked_ = true;
    DraftPart u1 = part("U1", "Regulator", true, "SOT-223");
    u1.name = "AMS1117-3.3";
    // Four pins, of which the nets below use three; the trace of U1 reports that difference.
    u1.pinCount = 4;
    u1.role = "3.3 V rail";
    d.parts_.push_back(u1);
    // Sixteen is two more than the overview lists by name, which brings out the "+2 more" ending.
    for (int i = 1; i <= 16; ++i) d.parts_.push_back(part(("R" + std::to_string(i)).c_str(), "Passive", true, "0603"));
    d.parts_.push_back(part("X1", "", true, "HC49"));
    // This symbol counts among the parts without a library symbol in the overview, yet the
    // unresolved section leaves it out.
    d.parts_.push_back(part("#PWR1", "Power", false, ""));
    d.parts_.push_back(part("D1", "Diode", true, ""));
    d.parts_.push_back(part("J1", "Connector", false, ""));
    // Q9 is not among the parts, so tracing GND has to print that pin without a part name.
    d.nets_ = {{"GND", {"U1:1", "R1:2", "J1:2", "Q9:1"}, "return"},
               {"+3V3", {"U1:2", "R1:1"}, ""},
               {"VIN", {"U1:3", "J1:1"}, "from the connector"}};
    // The two spellings of critical differ in case, and the overview counts one of them: the
    // comparison is case-sensitive.
    d.findings_ = {{"critical", "NO_GND", {}, "", ""}, {"Critical", "X", {}, "", ""}, {"warning", "Y", {}, "", ""}};
    return d;
}

TEST(DraftReports, PartLineTable)
{
    // Sets nearly every optional field to fix their order in the line. The empty name prints as
    // "(unnamed)", and the missing footprint alone makes this matched part unbuildable.
    DraftPart full = part("U7", "IC", true, "");
    full.name = "";
    full.value = "3V3";
    full.pinCount = 8;
    full.quantity = 2;
    full.detail = "SOIC";
    full.origin = "support_rule";
    full.originReason = "decoupling";
    full.role = "buffer";
    full.landPatternNote = "wide pads";
    full.landAudit = "ok";

    // A known symbol name replaces the plain "yes", and a quantity of 1 prints no count.
    DraftPart chosen = part("C1", "Passive", true, "0402");
    chosen.librarySymbol = "Device:C";
    chosen.origin = "user";
    chosen.quantity = 1;

    // With no reason given, the origin is printed without parentheses, and the empty kind prints
    // no brackets.
    DraftPart automatic = part("R2", "", false, "");
    automatic.origin = "support_rule";

    // The last three rows cover the excused kinds: "Power" needs no land pattern and "NetLabel" no
    // library symbol. The match is by exact case, so "power" is treated as an ordinary part and is
    // unbuildable without a footprint.
    const struct {
        DraftPart in;
        const char* line;
        bool unbuildable;
    } cases[] = {
        {full,
         "U7  (unnamed) 3V3  [IC]  pins 8  x2  SOIC  |  in library: yes  |  NO LAND PATTERN  |  added "
         "automatically (decoupling)\n      role: buffer\n      land pattern: wide pads\n      land audit: ok",
         true},
        {chosen, "C1  part C1  [Passive]  |  in library: Device:C  |  CHOSEN BY THE USER — do not change it "
                 "without saying why", false},
        {automatic, "R2  part R2  |  NOT IN LIBRARY  |  added automatically", true},
        {part("#PWR1", "Power", true, ""), "#PWR1  part #PWR1  [Power]  |  in library: yes", false},
        {part("L1", "NetLabel", false, ""), "L1  part L1  [NetLabel]  |  NOT IN LIBRARY", false},
        {part("P1", "power", true, ""), "P1  part P1  [power]  |  in library: yes  |  NO LAND PATTERN", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AIAgent::describePart(c.in), c.line) << c.in.reference;
        EXPECT_EQ(AIAgent::partNotBuildable(c.in), c.unbuildable) << c.in.reference;
    }
}

TEST(DraftReports, SectionsOfASampleDraft)
{
    const Draft d = sampleDraft();
    // Joins the four sections under headings, so that one golden file shows a change in any of
    // them.
    std::string all;
    for (const char* section : {"overview", "components", "unresolved", "netlist"})
        all += std::string("===== ") + section + "\n" + d.render(section) + "\n";
    BvTest::expectGolden("agent/golden/draft_reports.txt", all);

    const std::string overview = d.render("overview");
    // Fourteen names are printed and the rest counted: 16 - 14 = 2.
    EXPECT_NE(overview.find("  Passive (16): R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12, R13, R14, +2 more\n"),
              std::string::npos);
    EXPECT_NE(overview.find("  checks: 3 finding(s), 1 critical  (call check_draft"), std::string::npos);
    EXPECT_NE(overview.find("  parts with no library symbol: 2  <- these"), std::string::npos);  // J1 and #PWR1
    // A part with an empty kind is grouped as unclassified, directly after the regulators here.
    EXPECT_NE(overview.find("  Regulator (1): U1\n  unclassified (1): X1\n"), std::string::npos);
    EXPECT_EQ(d.render("unresolved").find("#PWR1"), std::string::npos);
    // Section names are matched by exact case. An unknown name such as "Netlist", or an empty one,
    // gives the overview.
    EXPECT_EQ(d.render("Netlist"), overview);
    EXPECT_EQ(d.render(""), overview);
}

TEST(DraftReports, EmptyDraftTexts)
{
    // Nothing is set, so checked_ is false and the overview must say that the checks have not run,
    // rather than report zero findings.
    const Draft d;
    EXPECT_EQ(d.render("components"), "The draft has no components yet.");
    EXPECT_EQ(d.render("netlist"), "The draft has no netlist yet.");
    EXPECT_EQ(d.render("unresolved"), "Every part in the draft is bound to a library symbol and a land pattern.");
    EXPECT_EQ(d.render("overview"),
              "DRAFT DESIGN (planned in this chat; not yet a project on disk)\n"
              "  parts: 0   nets: 0   pin references: 0\n"
              "  parts with no library symbol: 0\n"
              "  checks: NOT RUN — nothing about this draft has been verified\n");
}

TEST(DraftReports, TraceNetBeforePartAndPinsOfAPart)
{
    Draft d = sampleDraft();
    // A part with the same name as a net: looking up "gnd" must still find the net, which shows
    // that nets are searched first and that case is ignored.
    d.parts_.push_back(part("GND", "Test", true, "TP"));
    // An unknown pin count must drop both the "pins" field and the closing tally of referenced
    // pins.
    d.parts_[1].pinCount = 0;  // R1

    EXPECT_EQ(AIAgent::traceDraft(d.parts_, d.nets_, "gnd"),
              "NET GND  (4 pins)\n  why: return\n"
              "  U1:1   <- AMS1117-3.3 (3.3 V rail)\n"
              "  R1:2   <- part R1\n"
              "  J1:2   <- part J1  [NOT IN LIBRARY]\n"
              "  Q9:1\n");
    // Nets appear in the order of the net list, and three references against pinCount 4 give "3 of
    // its 4".
    EXPECT_EQ(AIAgent::traceDraft(d.parts_, d.nets_, "u1"),
              "U1  AMS1117-3.3  [Regulator]  pins 4  |  in library: yes\n      role: 3.3 V rail\n"
              "\nCONNECTED TO\n  GND  via U1:1\n  +3V3  via U1:2\n  VIN  via U1:3\n"
              "  3 of its 4 pins are referenced by the netlist.\n");
    EXPECT_EQ(AIAgent::traceDraft(d.parts_, d.nets_, "R1"),
              "R1  part R1  [Passive]  |  in library: yes\n\nCONNECTED TO\n  GND  via R1:2\n  +3V3  via R1:1\n");
    // A part without connections gets a sentence in place of the list, so it differs from an
    // unknown name, which is quoted back as typed.
    EXPECT_EQ(AIAgent::traceDraft(d.parts_, d.nets_, "x1"),
              "X1  part X1  |  in library: yes\n  This part appears in NO net — nothing in the draft connects to it.\n");
    EXPECT_EQ(AIAgent::traceDraft(d.parts_, d.nets_, "Nope"),
              "Nothing called \"Nope\" is in the draft — neither a designator in the BOM nor a net in the netlist.");
    EXPECT_EQ(AIAgent::traceDraft({}, {}, "U1"),
              "Nothing called \"U1\" is in the draft — neither a designator in the BOM nor a net in the netlist.");
}

} // namespace
