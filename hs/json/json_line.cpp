// JSON of estimates, line cross-sections, line results, simulator nets, waveform metrics and
// interface compliance summaries.
#include "hs/json/json.h"
#include "hs/json/json_detail.h"

#include <cmath>

namespace HS::Json {

using namespace detail;

namespace {

// The number rounded, or null when the estimate is not ok.
json okOrNull(const Estimate& e, int d) { return e.ok() ? json(decimals(e.value, d)) : json(nullptr); }

// The scale covers both the unit prefix and the step from per metre to per millimetre: 6e-9 s/m
// times 1e9 is 6 ps/mm, and 3e-7 H/m times 1e6 is 0.3 nH/mm. Zero, negative and NaN input fail the
// comparison and give null.
json perMm(double perMetre, double scale) { return perMetre > 0 ? json(perMetre * scale) : json(nullptr); }

// A negative time gives null, while zero is a real result and is written as 0. NaN fails the first
// comparison, and infinity is caught by the second.
json time(double seconds) { return seconds >= 0 && std::isfinite(seconds) ? json(ps(seconds)) : json(nullptr); }

} // namespace

json toJson(const Estimate& e) {
    // The value goes out unrounded, unlike in compact(), and even when the estimate is not ok, so
    // a consumer has to look at "in_domain" and the notes as well.
    json o{{"value", e.value},
           {"unit", e.unit},
           {"method_id", e.method_id},
           {"method", e.method},
           {"formula", e.formula},
           {"assumptions", texts(e.assumptions)},
           {"domain", e.domain},
           {"in_domain", e.in_domain},
           {"uncertainty_pct", pct(e.uncertainty)}};
    if (!e.domain_note.empty()) o["domain_note"] = e.domain_note;
    return o;
}

json toJson(const LineSpec& s) {
    json o{{"structure", structureId(s.structure)},
           {"width_mm", mm(s.width)},
           {"thickness_mm", mm(s.thickness)},
           {"h_mm", mm(s.h)},
           {"er", decimals(s.er, 4)},
           {"tan_d", decimals(s.tan_d, 4)}};
    // Optional dimensions are written only when positive. Since fromJson keeps the target's own
    // value for a missing member, reading this back gives the same section only if the target
    // starts without a gap, second height or second permittivity.
    if (s.gap > 0) o["gap_mm"] = mm(s.gap);
    if (s.h2 > 0) o["h2_mm"] = mm(s.h2);
    if (s.er2 > 0) o["er2"] = decimals(s.er2, 4);
    // The mask's permittivity is tied to its thickness: without a mask neither member appears.
    if (s.mask > 0) {
        o["mask_mm"] = mm(s.mask);
        o["mask_er"] = decimals(s.mask_er, 4);
    }
    return o;
}

json toJson(const LineResult& r) {
    // Each estimate is nested in full with its method and assumptions; compact() gives the flat
    // form with rounded numbers.
    json o{{"z0", toJson(r.z0)},
           {"eps_eff", toJson(r.eps_eff)},
           {"delay_ps_per_mm", perMm(r.delay, 1e9)},
           {"l_nh_per_mm", perMm(r.inductance, 1e6)},
           {"c_pf_per_mm", perMm(r.capacitance, 1e9)}};
    // A usable differential impedance decides whether the pair members appear at all, so a single
    // line has none of them.
    if (r.zdiff.ok()) {
        o["zdiff"] = toJson(r.zdiff);
        o["zcomm"] = toJson(r.zcomm);
        o["zodd"] = toJson(r.zodd);
        o["zeven"] = toJson(r.zeven);
        o["eps_eff_odd"] = r.eps_eff_odd.value;
        o["eps_eff_even"] = r.eps_eff_even.value;
    }
    if (!r.notes.empty()) o["notes"] = texts(r.notes);
    return o;
}

json compact(const LineResult& r) {
    // The method, domain, uncertainty and assumptions all come from this one estimate, while each
    // impedance below is taken from its own. The uncertainty shown is therefore that of the
    // primary estimate, not of every number in the object.
    const Estimate& p = r.primary();
    // An estimate that is not ok is written as null, so the key is present either way.
    json o{{"z0_ohm", okOrNull(r.z0, 2)},
           {"eps_eff", okOrNull(r.eps_eff, 3)},
           {"delay_ps_per_mm", r.delay > 0 ? json(decimals(r.delay * 1e9, 3)) : json(nullptr)},
           {"method", p.method},
           {"method_id", p.method_id},
           {"in_domain", p.in_domain},
           {"domain", p.domain},
           {"uncertainty_pct", pct(p.uncertainty)},
           {"assumptions", texts(p.assumptions)}};
    // zdiff is known to be ok here and is rounded directly; the odd, even and common impedances
    // are tested one by one and can still be null.
    if (r.zdiff.ok()) {
        o["zdiff_ohm"] = decimals(r.zdiff.value, 2);
        o["zodd_ohm"] = okOrNull(r.zodd, 2);
        o["zeven_ohm"] = okOrNull(r.zeven, 2);
        o["zcomm_ohm"] = okOrNull(r.zcomm, 2);
        o["eps_eff_odd"] = decimals(r.eps_eff_odd.value, 3);
        o["eps_eff_even"] = decimals(r.eps_eff_even.value, 3);
    }
    if (!p.domain_note.empty()) o["domain_note"] = p.domain_note;
    if (!r.notes.empty()) o["notes"] = texts(r.notes);
    return o;
}

// Works as an overlay: each number falls back to what `out` already holds, so {"width_mm": 0.2}
// changes the width to 0.0002 m and leaves the rest.
bool fromJson(const json& in, LineSpec& out, std::string* error) {
    if (!in.is_object()) return fail(error, "expected an object");
    const auto st = in.find("structure");
    if (st != in.end()) {
        // Parsed into a copy, so an unknown name leaves the target's structure as it was.
        Structure s = out.structure;
        if (!st->is_string() || !structureFromId(st->get<std::string>(), s))
            return fail(error,
                        "structure must be one of microstrip, embedded_microstrip, stripline, coupled_microstrip, "
                        "coupled_stripline, cpwg");
        out.structure = s;
    }
    // The fallback is passed in metres because getMm scales only a value it finds in the JSON.
    out.width = getMm(in, "width_mm", out.width);
    out.thickness = getMm(in, "thickness_mm", out.thickness);
    out.gap = getMm(in, "gap_mm", out.gap);
    out.h = getMm(in, "h_mm", out.h);
    out.h2 = getMm(in, "h2_mm", out.h2);
    out.er = getNum(in, "er", out.er);
    out.er2 = getNum(in, "er2", out.er2);
    out.tan_d = getNum(in, "tan_d", out.tan_d);
    out.mask = getMm(in, "mask_mm", out.mask);
    out.mask_er = getNum(in, "mask_er", out.mask_er);
    // Runs last because the rules apply to the merged section, old values and new together, not to
    // the members of the input alone.
    const std::string problem = validate(out);
    if (!problem.empty()) return fail(error, problem);
    return true;
}

json toJson(const Sim::Metrics& m) {
    // A failed measurement gives only the flag; the remaining fields are not passed on as if they
    // were results.
    if (!m.ok) return json{{"ok", false}};
    // The percentages are held in percent already, so they are rounded with decimals() and not
    // multiplied by pct().
    return json{{"final_v", decimals(m.final_v, 4)},
                {"overshoot_pct", decimals(m.overshoot_pct, 1)},
                {"undershoot_pct", decimals(m.undershoot_pct, 1)},
                {"ringback_pct", decimals(m.ringback_pct, 1)},
                {"t50_ps", time(m.t50)},
                {"rise_10_90_ps", time(m.rise_10_90)},
                {"settle_ps", time(m.settle)},
                {"monotonic", m.monotonic}};
}

// Each field that fromJson reads is written, even when zero, so finite values fully overwrite
// whatever the target held before.
json toJson(const Sim::PointToPoint& n) {
    return json{{"v_high", n.v_high},
                {"v_low", n.v_low},
                {"rise_ps", ps(n.rise)},
                {"r_driver_ohm", n.r_driver},
                {"l_driver_nh", n.l_driver * 1e9},
                {"z0_ohm", n.z0},
                {"td_ps", ps(n.td)},
                {"c_load_pf", n.c_load * 1e12},
                {"termination", Sim::terminationId(n.termination)},
                {"r_series_ohm", n.r_series},
                {"r_term_ohm", n.r_term},
                {"r_term2_ohm", n.r_term2},
                {"v_tt", n.v_tt},
                {"c_term_pf", n.c_term * 1e12},
                {"stub_td_ps", ps(n.stub_td)},
                {"stub_at", n.stub_at}};
}

bool fromJson(const json& in, Sim::PointToPoint& out, std::string* error) {
    if (!in.is_object()) return fail(error, "expected an object");
    out.v_high = getNum(in, "v_high", out.v_high);
    out.v_low = getNum(in, "v_low", out.v_low);
    out.rise = getPs(in, "rise_ps", out.rise);
    out.r_driver = getNum(in, "r_driver_ohm", out.r_driver);
    // Dividing by the exact power of ten keeps a written value's text through a round trip.
    out.l_driver = getNum(in, "l_driver_nh", out.l_driver * 1e9) / 1e9;
    out.z0 = getNum(in, "z0_ohm", out.z0);
    out.td = getPs(in, "td_ps", out.td);
    // The fallback is first raised to picofarads because the division applies to found and
    // fallback values alike: 2 becomes 2e-12, and a missing member ends up back at the stored
    // value.
    out.c_load = getNum(in, "c_load_pf", out.c_load * 1e12) / 1e12;
    const auto term = in.find("termination");
    if (term != in.end()) {
        // A copy again, so a refused name keeps the old termination; the numbers read above stay
        // changed.
        Sim::Termination t = out.termination;
        if (!term->is_string() || !Sim::terminationFromId(term->get<std::string>(), t))
            return fail(error, "termination must be none, series, parallel, parallel_vtt, thevenin or ac");
        out.termination = t;
    }
    out.r_series = getNum(in, "r_series_ohm", out.r_series);
    out.r_term = getNum(in, "r_term_ohm", out.r_term);
    out.r_term2 = getNum(in, "r_term2_ohm", out.r_term2);
    out.v_tt = getNum(in, "v_tt", out.v_tt);
    out.c_term = getNum(in, "c_term_pf", out.c_term * 1e12) / 1e12;
    out.stub_td = getPs(in, "stub_td_ps", out.stub_td);
    out.stub_at = getNum(in, "stub_at", out.stub_at);
    // Written as a negated range so that NaN, which fails every comparison, is refused too. The
    // bounds are exclusive: a z0 of 0 or 1000 is refused, while a driver resistance of 0 is
    // accepted.
    if (!(out.z0 > 0 && out.z0 < 1000 && out.td > 0 && out.td < 1e-6 && out.rise > 0 && out.rise < 1e-6) ||
        out.r_driver < 0)
        return fail(error, "z0 0-1000 ohm, td 0-1 us, rise 0-1 us and a non-negative driver resistance are required");
    return true;
}

json toJson(const Protocols::Summary& s) {
    json rows = json::array();
    for (const Protocols::Row& r : s.rows) {
        json ids = json::array();
        // Rows refer to check results by id only, and null entries are skipped, so "result_ids"
        // can be shorter than the row's list or empty.
        for (const CheckResult* c : r.results)
            if (c) ids.push_back(c->id);
        // A row that does not apply shows "N/A" whatever its status field holds.
        json row{{"requirement", constraintTypeName(r.requirement.type) + " " + r.constraint.window()},
                 {"status", r.applicable ? statusName(r.status) : std::string("N/A")},
                 {"basis", basisName(r.requirement.basis)},
                 {"source", r.requirement.source},
                 {"result_ids", std::move(ids)}};
        if (!r.value.empty()) row["value"] = r.value;
        if (!r.requirement.applies_to.empty()) row["applies_to"] = r.requirement.applies_to;
        rows.push_back(std::move(row));
    }
    json o{{"overall", statusName(s.overall)},
           {"headline", s.headline},
           {"scope", Protocols::scopeNote()},
           {"rows", std::move(rows)}};
    // Interface, profile and variant are pointers that may be null; each one's members are then
    // left out.
    if (s.interface) o["interface"] = s.interface->id;
    if (s.profile) {
        o["profile"] = s.profile->id;
        o["name"] = s.profile->name;
        o["not_covered"] = texts(s.profile->not_covered);
    }
    if (s.variant) o["variant"] = s.variant->name;
    return o;
}

} // namespace HS::Json
