/*
 * Turns a finished PowerReport into plain text in four sections: rails, violations, unrated supply
 * pins and supply nets without a voltage. One running row count is carried through the sections,
 * so a long early section leaves fewer rows for later ones. Headings print even when the budget is
 * spent, and their totals come from the full lists, so a cut section still shows its real size.
 */
#include "design/power_analysis.h"

#include "board/text.h"

#include <algorithm>

namespace AIGraph {

std::string describePowerReport(const PowerReport& report, int maxRows) {
    static const std::string kCut = "  \xE2\x80\xA6\n";
    std::string out;
    int count = 0;

    out += "RAILS (" + std::to_string(report.rails.size()) + " with a known voltage)\n";
    for (const auto& [net, rail] : report.rails) {
        // The budget is tested per rail, not per conflict, so a printed rail keeps all its
        // conflict rows and count may end above maxRows.
        if (count >= maxRows) {
            out += kCut;
            break;
        }
        out += "  " + net + " = " + formatVolts(rail.vMin, rail.vMax) + "  [" + voltageSourceName(rail.source) + ": " +
               rail.basis + "]\n";
        ++count;
        for (const std::string& conflict : rail.conflicts) {
            out += "    CONFLICT: " + conflict + "\n";
            ++count;
        }
    }

    out += "\nVIOLATIONS (" + std::to_string(report.violations.size()) + ")\n";
    if (report.violations.empty()) {
        out += "  none among the rated pins\n";
    } else {
        // Raising the limit to count keeps the equality test below reachable after an overshoot.
        // With maxRows 3 and a second rail carrying two conflicts, count is 4 and limit is 4, so
        // the first violation gives way to the cut mark.
        const int limit = std::max(maxRows, count);
        for (const PowerViolation& v : report.violations) {
            if (count == limit) {
                out += kCut;
                break;
            }
            const PinRating& r = v.rating;
            out += "  " + r.severity + ": " + r.ref + "." + r.pin;
            if (!r.pinName.empty()) out += " (" + r.pinName + ")";
            out += " on " + r.net + " = " + formatVolts(v.rail.vMin, v.rail.vMax) + " — " +
                   (v.above ? (v.certain ? "above" : "may exceed") : "below") + " its " +
                   AIText::trimmed(v.above ? r.vMax : r.vMin, 2) + " V limit (" + r.label + "; rail " +
                   voltageSourceName(v.rail.source) + ")\n";
            ++count;
        }
    }

    out += "\nUNRATED SUPPLY PINS ON KNOWN RAILS (" + std::to_string(report.unrated.size()) +
           ") — not checked; research the part or state its rating\n";
    if (!report.unrated.empty()) {
        const int limit = std::max(maxRows, count);
        for (const UnratedPin& u : report.unrated) {
            if (count == limit) {
                out += kCut;
                break;
            }
            out += "  " + u.ref + "." + u.pin;
            if (!u.pinName.empty() && u.pinName != u.pin) out += " (" + u.pinName + ")";
            out += " on " + u.net + " = " + formatVolts(u.vMin, u.vMax) + " — " + u.part + " states no supply range\n";
            ++count;
        }
    }

    out += "\nSUPPLY NETS WITH NO KNOWN VOLTAGE (" + std::to_string(report.unknownSupplyNets.size()) +
           ") — state a rail fact if the requirement gives it\n";
    if (!report.unknownSupplyNets.empty()) {
        // Cannot go negative: an overspent budget gives 0, and a non-empty list then prints just
        // the cut mark.
        int left = std::max(maxRows, count) - count;
        for (const std::string& net : report.unknownSupplyNets) {
            if (left <= 0) {
                out += kCut;
                break;
            }
            out += "  " + net + "\n";
            --left;
        }
    }
    return out;
}

} // namespace AIGraph
