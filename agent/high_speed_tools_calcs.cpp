// The crosstalk, power-delivery and radiated-emission calculators.
#include "agent/high_speed_tools.h"
#include "agent/high_speed_tools_detail.h"

#include "hs/estimates.h"
#include "hs/impedance.h"
#include "hs/json/json.h"
#include "hs/pdn.h"
#include "hs/units.h"

#include <algorithm>
#include <vector>

namespace AIHighSpeedTools {

using namespace detail;

// Computes three estimates from JSON arguments: crosstalk on a coupled line, impedance of a power
// network and radiated harmonics against a limit. Each calculator checks argument types, fills in
// defaults, scales to SI units, checks ranges, runs the HS library and passes a headline with a
// JSON result to reply. A bad argument ends the call early with a refusal text. No state is kept
// between calls. emissionFrom only builds and checks the source; emissionJson does the estimate,
// so it can also serve a caller that has a source already.
std::string crosstalkFrom(const json& args)
{
    // A copy, because the defaults must be in the object before lineSpecOf reads it.
    json in = args;
    if (!in.contains("structure")) in["structure"] = "coupled_microstrip";
    if (!in.contains("thickness_mm")) in["thickness_mm"] = 0.035;
    HS::LineSpec spec;
    std::string error;
    if (!lineSpecOf(in, spec, error)) return "Refused: " + error + ".";
    // The estimate is built from the even and odd modes, which a single line does not have.
    if (!HS::isCoupled(spec.structure))
        return "Refused: crosstalk needs a coupled structure (coupled_microstrip or coupled_stripline).";

    if (std::string r = wrongTypes(in, {{"length_mm", Kind::Number}, {"rise_ps", Kind::Number},
                                        {"swing_v", Kind::Number}, {"solver", Kind::Text}});
        !r.empty())
        return r;
    const double lengthMm = number(in, "length_mm", 0);
    const double risePs = number(in, "rise_ps", 0);
    const double swing = number(in, "swing_v", 3.3);
    // A missing length reads as 0 and is refused here. The negated form also refuses NaN, which a
    // plain "too small or too large" test would let through.
    if (!(lengthMm > 0 && lengthMm <= 2000)) return "Refused: length_mm must be 0-2000.";
    // Zero stands for "no rise time given" and is allowed; any other value must lie in the range.
    if (risePs != 0 && !(risePs >= 1 && risePs <= 1e6)) return "Refused: rise_ps must be 1-1e6.";
    const bool hasRise = risePs != 0;

    // Any solver text other than "field" selects the closed form.
    const bool field = text(in, "solver", "closed_form") == "field";
    HS::LineResult line;
    if (field) {
        const HS::Field::Solution solution = HS::Field::solve(spec, fieldOptions());
        if (!solution.ok) return "Field solve NOT RUN: " + solution.error;
        line = solution.result;
    } else {
        line = HS::analyze(spec);
    }
    // Both modes must be valid before the crosstalk estimate and the uncertainty below use them.
    if (!line.zodd.ok() || !line.zeven.ok()) return "NOT RUN: the coupled line has no even/odd modes for this geometry.";

    // Millimetres become metres and picoseconds seconds: 100 mm is 0.1 m, 50 ps is 5e-11 s.
    const HS::Est::Crosstalk x = HS::Est::crosstalk(line, lengthMm * 1e-3, risePs * 1e-12);
    // Without a rise time the length factor min(1, L/(tr/2 tpd)) is unknown, so the saturated
    // value is reported as an upper bound. With kb 5 % and a factor of 0.4 NEXT is 2 %; without a
    // rise time it is 5 %.
    const double nextRatio = hasRise ? x.next : x.kb_saturated;
    json result;
    result["input"] = HS::Json::toJson(spec);
    result["kb_saturated_pct"] = rounded(x.kb_saturated * 100, 2);
    // Values that depend on the edge become null without one, so a reader cannot take them for
    // results.
    result["saturation_length_mm"] = hasRise ? json(rounded(x.saturation_length * 1e3, 3)) : json(nullptr);
    result["next_pct"] = rounded(nextRatio * 100, 2);
    result["next_is_upper_bound"] = !hasRise;
    result["fext_pct"] = hasRise ? json(rounded(x.fext * 100, 2)) : json(nullptr);
    // Uses the unrounded ratio: 3.3 V at 2 % gives 0.066 V.
    result["next_v"] = swing * nextRatio;
    // Half the larger of the two mode uncertainties, in percent: 0.04 and 0.06 give 3.
    result["uncertainty_pct_of_swing"] =
        rounded(std::max(line.zeven.uncertainty, line.zodd.uncertainty) * 100 / 2, 2);
    result["method"] = (field ? std::string("2D field solver") : line.zodd.method) +
                       " even/odd modes; NEXT = kb min(1, L/(tr/2 tpd)), FEXT = |td_even - td_odd|/(2 tr)";
    result["assumptions"] = x.assumptions;

    std::string head = "NEXT " + HS::fixed(rounded(nextRatio * 100, 2), 2) + " %";
    head += hasRise ? ", FEXT " + HS::fixed(x.fext * 100, 2) + " %" : std::string(" (upper bound: no rise time)");
    return reply(head, result);
}

// Builds a network of regulator, capacitors and plane pair, then sweeps it over a frequency band.
// A target exists only when step_a is positive; otherwise the worst impedance is reported alone.
std::string pdnFrom(const json& args)
{
    if (std::string r = wrongTypes(args, {{"volts", Kind::Number}, {"ripple_pct", Kind::Number},
                                          {"step_a", Kind::Number}});
        !r.empty())
        return r;
    const double volts = number(args, "volts", 0);
    const double ripple = number(args, "ripple_pct", 5);
    const double step = number(args, "step_a", 0);
    if (!(volts > 0 && volts <= 1000)) return "Refused: volts must be 0-1000.";
    if (!(ripple > 0 && ripple <= 50)) return "Refused: ripple_pct must be 0-50.";

    // Every network gets this same regulator, marked as typical; no argument changes it.
    HS::Pdn::Network network;
    network.regulator_r = 0.003;
    network.regulator_l = 20e-9;
    network.regulator_typical = true;
    network.regulator = true;
    std::size_t entries = 0;
    if (const auto caps = args.find("caps"); caps != args.end() && caps->is_array()) {
        if (caps->size() > 200) return "Refused: at most 200 capacitor entries.";
        for (const json& entry : *caps) {
            double farads = 0;
            // The object test comes first in the condition below, so the end iterator of a
            // non-object entry is never dereferenced.
            const auto value = entry.is_object() ? entry.find("value") : entry.end();
            if (!entry.is_object() || value == entry.end() || !value->is_string() ||
                !HS::parseCapacitance(value->get<std::string>(), farads))
                return "Refused: each cap needs a value like \"100nF\".";
            // Checked before package and count are read with their expected types.
            if (std::string r = wrongTypes(entry, {{"package", Kind::Text}, {"count", Kind::Number}}); !r.empty())
                return r;
            // Starts from the library's capacitor for this value and package; the esl_nh and
            // esr_mohm overrides below replace single fields of it.
            HS::Pdn::Capacitor cap = HS::Pdn::capacitorOf("", farads, text(entry, "package", ""));
            // Held as a number first: a huge count must not overflow the cast.
            cap.count = static_cast<int>(std::clamp(number(entry, "count", 1), 1.0, 1000.0));
            // A given number replaces the inductance and clears its typical mark: 0.5 nH is stored
            // as 5e-10. Zero is accepted.
            if (const auto esl = entry.find("esl_nh"); esl != entry.end() && esl->is_number()) {
                if (esl->get<double>() < 0) return "Refused: esl_nh cannot be negative.";
                cap.esl = esl->get<double>() * 1e-9;
                cap.esl_typical = false;
            }
            // Same rule for the resistance: 10 mohm is stored as 0.01.
            if (const auto esr = entry.find("esr_mohm"); esr != entry.end() && esr->is_number()) {
                if (esr->get<double>() < 0) return "Refused: esr_mohm cannot be negative.";
                cap.esr = esr->get<double>() * 1e-3;
                cap.esr_typical = false;
            }
            network.capacitors.push_back(std::move(cap));
            // Counts list entries, not parts: one entry with count 10 adds 1.
            ++entries;
        }
    }

    // Runs after the capacitor list, so a bad capacitor is reported before a wrongly typed plane
    // or band value.
    if (std::string r = wrongTypes(args, {{"plane_area_cm2", Kind::Number}, {"plane_spacing_mm", Kind::Number},
                                          {"er", Kind::Number}, {"f_low_hz", Kind::Number},
                                          {"f_high_hz", Kind::Number}});
        !r.empty())
        return r;
    const double er = number(args, "er", 4.3);
    if (!(er >= 1)) return "Refused: er must be at least 1.";
    // Areas go from cm² to m² and spacing from mm to m: 50 cm² is 0.005 m², 0.1 mm is 1e-4 m.
    // Without plane_area_cm2 the area is zero.
    network.plane_capacitance = HS::Pdn::planeCapacitance(number(args, "plane_area_cm2", 0) * 1e-4,
                                                          number(args, "plane_spacing_mm", 0.1) * 0.001, er);
    // The low end is settled first because the high end is clamped against it. Asking for 1e6 to
    // 1e5 Hz gives 1e6 to 1.01e6. Even at the 1e9 maximum the lower bound is 1.01e9, below 1e10,
    // so the second clamp's bounds stay in order.
    const double fLow = std::clamp(number(args, "f_low_hz", 1e5), 1e3, 1e9);
    const double fHigh = std::clamp(number(args, "f_high_hz", 1e8), 1.01 * fLow, 1e10);
    // Zero means no target and is reported as null below.
    const double target = step > 0 ? HS::Pdn::targetImpedance(volts, ripple, step) : 0;

    const HS::Pdn::Analysis a = HS::Pdn::analyze(network, target, fLow, fHigh);
    json spans = json::array();
    for (const auto& [from, to] : a.over_target) spans.push_back(json::array({from, to}));
    json result;
    result["target_ohm"] = target > 0 ? json(target) : json(nullptr);
    result["worst_ohm"] = a.worst;
    result["worst_hz"] = a.worst_frequency;
    result["over_target_hz"] = std::move(spans);
    result["anti_resonances_hz"] = a.anti_resonances;
    result["capacitors"] = entries;
    result["plane_capacitance_f"] = network.plane_capacitance;
    result["method"] = a.method;
    result["assumptions"] = a.assumptions;

    std::string head;
    // Tested first, so that a run without a target is never described as being under or above one.
    if (!(target > 0))
        head = "No target (no step_a): worst " + HS::formatSI(a.worst, "ohm", 3);
    else if (a.over_target.empty())
        head = "Under the " + HS::formatSI(target, "ohm", 3) + " target across the band";
    else
        head = "Above the " + HS::formatSI(target, "ohm", 3) + " target in " + std::to_string(a.over_target.size()) +
               " span(s)";
    return reply(head, result);
}

std::string emissionFrom(const json& args)
{
    if (std::string r = wrongTypes(args, {{"frequency_mhz", Kind::Number}, {"rise_ps", Kind::Number},
                                          {"swing_v", Kind::Number}, {"impedance_ohm", Kind::Number},
                                          {"length_mm", Kind::Number}, {"loop_height_mm", Kind::Number},
                                          {"duty", Kind::Number}});
        !r.empty())
        return r;
    // Fields are stored in SI units, so the range checks below compare metres and hertz, not the
    // argument units.
    HS::Emc::Source source;
    source.frequency = number(args, "frequency_mhz", 0) * 1e6;
    source.edge = number(args, "rise_ps", 0) * 1e-12;
    source.swing = number(args, "swing_v", 3.3);
    source.impedance = number(args, "impedance_ohm", 50);
    source.length = number(args, "length_mm", 0) * 0.001;
    source.height = number(args, "loop_height_mm", 0) * 0.001;
    source.duty = number(args, "duty", 0.5);
    // The effective permittivity and the non-stripline case are fixed here; no argument sets them.
    source.eps_eff = 3.5;
    source.stripline = false;
    if (!(source.frequency > 0 && source.frequency <= 1e10)) return "Refused: frequency_mhz must be 0-10000.";
    // 2.0 m and 0.05 m are the 2000 mm and 50 mm of the message. Either argument, when missing,
    // reads as 0 and is refused.
    if (!(source.length > 0 && source.length <= 2.0 && source.height > 0 && source.height <= 0.05))
        return "Refused: length_mm 0-2000 and loop_height_mm 0-50 are required.";
    if (!(source.impedance > 0 && source.swing > 0)) return "Refused: impedance_ohm and swing_v must be positive.";
    if (!(source.duty > 0 && source.duty <= 1)) return "Refused: duty must be 0-1.";
    // Zero passes, so a missing rise_ps reaches the estimate as an edge of 0.
    if (source.edge < 0) return "Refused: rise_ps cannot be negative.";

    if (std::string r = wrongType(args, "limit", Kind::Text); !r.empty()) return r;
    // A null pointer means the name is not known; without the argument cispr32-b is used.
    const HS::Emc::Limit* limit = HS::Emc::limit(text(args, "limit", "cispr32-b"));
    if (!limit) return "Refused: limit must be fcc-a, fcc-b, cispr32-a or cispr32-b.";
    return emissionJson(source, *limit, json::object());
}

// Adds its fields to the result it is given, so a caller can put fields of its own in first; those
// with the same key are overwritten.
std::string emissionJson(const HS::Emc::Source& source, const HS::Emc::Limit& limit, json result)
{
    const HS::Emc::Estimate e = HS::Emc::estimate(source, limit);
    // Must precede the headline, which names a worst harmonic.
    if (e.harmonics.empty()) return "NOT RUN: no harmonic inside " + limit.name + "'s range.";

    // Equal margins keep the harmonics' own order.
    std::vector<HS::Emc::Harmonic> worst = e.harmonics;
    // Smallest margin first, on a copy, so the estimate keeps its own order.
    std::stable_sort(worst.begin(), worst.end(),
                     [](const HS::Emc::Harmonic& a, const HS::Emc::Harmonic& b) { return a.margin_db < b.margin_db; });
    json rows = json::array();
    // At most eight rows: 20 harmonics give the eight tightest, three give all three.
    for (std::size_t i = 0; i < worst.size() && i < 8; ++i)
        rows.push_back({{"n", worst[i].n},
                        {"hz", worst[i].frequency},
                        {"dbuv_m", rounded(worst[i].dbuv_m, 1)},
                        {"limit_dbuv_m", rounded(worst[i].limit_dbuv_m, 1)},
                        {"margin_db", rounded(worst[i].margin_db, 1)}});
    result["limit"] = limit.name;
    result["limit_source"] = limit.source;
    result["worst_margin_db"] = rounded(e.worst_margin_db, 1);
    result["worst_hz"] = e.worst_frequency;
    result["worst_harmonics"] = std::move(rows);
    // Square metres to square millimetres: 5e-5 becomes 50.
    result["loop_mm2"] = rounded(e.loop_area * 1e6, 2);
    result["method"] = e.method;
    result["assumptions"] = e.assumptions;
    result["uncertainty_db"] = e.uncertainty_db;
    return reply("Screening estimate: " + HS::fixed(e.worst_margin_db, 1) + " dB margin at " +
                     HS::formatSI(e.worst_frequency, "Hz", 3) + " against " + limit.name + " (not a compliance verdict)",
                 result);
}

}  // namespace AIHighSpeedTools
