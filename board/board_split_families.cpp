/*
 * Holds the table of connector families that can join split boards, and turns a family with a pin
 * count into a concrete part. The table supplies pin ranges and notes; value, footprint, gender
 * and final pin count are built in a chain of branches keyed by the same ids. A new family
 * therefore needs both a table row and a branch.
 */
#include "board/board_split_plan.h"

#include <cstdio>

namespace AIBoardSplitPlan {

using AIAssembly::Gender;
using AIAssembly::Kind;

// The table is built on the first call and lives until the program ends, so references and
// pointers to its rows stay valid.
const std::vector<Family>& families() {
    static const std::vector<Family> table = {
        {"pinheader-2.54", "2.54 mm pin header + female header", Kind::direct, 2.54, 2, 80,
         "a stacking pair: male on the lower board's top, female on the upper board's underside; one row up to 40 "
         "pins, two rows beyond"},
        {"jst-sh", "JST-SH 1.0 mm", Kind::cable, 1.0, 2, 15,
         "SMxxB-SRSS-TB side-entry; small, the usual FPV ESC-to-FC harness"},
        {"jst-gh", "JST-GH 1.25 mm, locking", Kind::cable, 1.25, 2, 15, "SMxxB-GHS-TB; the latch holds under vibration"},
        {"jst-ph", "JST-PH 2.0 mm", Kind::cable, 2.0, 2, 16, "BxB-PH-K; small batteries, sensor leads"},
        {"jst-xh", "JST-XH 2.5 mm", Kind::cable, 2.5, 2, 16, "BxB-XH-A; crimpable by hand"},
        {"idc-2.54", "IDC box header 2.54 mm, ribbon cable", Kind::cable, 2.54, 6, 64,
         "two rows, even counts, keyed; a straight ribbon keeps pin n on pin n"},
        {"ffc-0.5", "FFC/FPC 0.5 mm (Hirose FH12)", Kind::cable, 0.5, 6, 40,
         "flat and thin; a cable with contacts on the SAME side keeps the order, one with contacts on OPPOSITE sides "
         "reverses it \xE2\x80\x94 state which"},
        {"wire-pads", "solder pads for loose wires", Kind::wire, 4.6, 1, 10,
         "battery leads, motor phases \xE2\x80\x94 no connector to buy"},
    };
    return table;
}

// Exact, case-sensitive lookup. The result points into the shared table, so callers must not free
// it, and it is null for an unknown id.
const Family* family(const std::string& id) {
    for (const Family& f : families())
        if (f.id == id) return &f;
    return nullptr;
}

std::string describeFamilies() {
    std::string out = "CONNECTOR FAMILIES (id \xE2\x80\x94 what, kind, pins):\n";
    for (const Family& f : families())
        out += "  " + f.id + " \xE2\x80\x94 " + f.name + "; " + AIAssembly::kindName(f.kind) + "; " +
               std::to_string(f.minPins) + "-" + std::to_string(f.maxPins) + " pins; " + f.note + "\n";
    return out;
}

// Pads to the two digits used in footprint names: 4 becomes "04" and 12 stays "12". Larger numbers
// are not cut, and the buffer holds any 32-bit value.
std::string two(std::int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(n));
    return buf;
}

// Returns false with a reason in error for a count outside the family's range, leaving part
// untouched, or for an id without a branch. The female flag matters for the pin header alone, the
// one family here with a mating half of its own.
bool connectorFor(const Family& family, std::int32_t n, bool female, ConnectorPart& part, std::string& error) {
    if (n < family.minPins || n > family.maxPins) {
        error = family.name + " comes in " + std::to_string(family.minPins) + " to " + std::to_string(family.maxPins) +
                " pins, not " + std::to_string(n);
        return false;
    }
    // Clears whatever the caller's part held, so fields a branch does not set, such as the gender
    // for flat cables and wire pads, keep their defaults.
    part = ConnectorPart{};
    part.pins = n;
    const std::string N = std::to_string(n);
    // Both forms are needed because names mix them: four pins of JST-PH give "B4B" for the part
    // but "1x04" for the row.
    const std::string NN = two(n);
    const std::string& id = family.id;
    if (id == "pinheader-2.54") {
        // One row holds up to 40 pins; beyond that an odd count is rounded up to fill two rows, so
        // 41 becomes 2x21.
        const std::string rows = n <= 40 ? "1x" + NN : "2x" + two((n + 1) / 2);
        part.value = (female ? "Female header " : "Pin header ") + rows + " 2.54 mm";
        part.footprint = (female ? "PinSocket_" : "PinHeader_") + rows + "_P2.54mm_Vertical";
        part.gender = female ? Gender::female : Gender::male;
        // Reports the pins the part really has, 42 when 41 were asked for, so the spare one is
        // counted.
        if (n > 40) part.pins = n + n % 2;
    } else if (id == "jst-sh") {
        part.value = "SM" + NN + "B-SRSS-TB";
        part.footprint = "JST_SH_SM" + NN + "B-SRSS-TB_1x" + NN + "-1MP_P1.00mm_Horizontal";
        part.gender = Gender::male;
    } else if (id == "jst-gh") {
        part.value = "SM" + NN + "B-GHS-TB";
        part.footprint = "JST_GH_SM" + NN + "B-GHS-TB_1x" + NN + "-1MP_P1.25mm_Horizontal";
        part.gender = Gender::male;
    } else if (id == "jst-ph") {
        part.value = "B" + N + "B-PH-K-S";
        part.footprint = "JST_PH_B" + N + "B-PH-K_1x" + NN + "_P2.00mm_Vertical";
        part.gender = Gender::male;
    } else if (id == "jst-xh") {
        part.value = "B" + N + "B-XH-A";
        part.footprint = "JST_XH_B" + N + "B-XH-A_1x" + NN + "_P2.50mm_Vertical";
        part.gender = Gender::male;
    } else if (id == "idc-2.54") {
        // Two rows need an even count: 7 pins give 2x04, and pins is raised to 8.
        const std::int32_t r = (n + 1) / 2;
        part.value = "IDC box header 2x" + two(r) + " 2.54 mm";
        part.footprint = "IDC-Header_2x" + two(r) + "_P2.54mm_Vertical";
        part.gender = Gender::male;
        part.pins = 2 * r;
    } else if (id == "ffc-0.5") {
        part.value = "FH12-" + N + "S-0.5SH";
        part.footprint = "Hirose_FH12-" + N + "S-0.5SH_1x" + NN + "-1MP_P0.50mm_Horizontal";
    } else if (id == "wire-pads") {
        part.value = "Wire pads 1x" + NN;
        // The one-pad footprint has no pitch in its name.
        part.footprint = n == 1 ? "SolderWire-0.5sqmm_1x01_D0.9mm_OD2.1mm"
                                : "SolderWire-0.5sqmm_1x" + NN + "_P4.6mm_D0.9mm_OD2.1mm";
    } else {
        // Reached when a family passes the range check but its id has no branch above; part has
        // then already been reset.
        error = "no part is known for family \"" + id + "\"";
        return false;
    }
    return true;
}

} // namespace AIBoardSplitPlan
