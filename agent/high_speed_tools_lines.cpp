// The line impedance and delay calculators, and the helpers every calculator shares.
#include "agent/high_speed_tools.h"
#include "agent/high_speed_tools_detail.h"

#include "hs/estimates.h"
#include "hs/impedance.h"
#include "hs/json/json.h"
#include "hs/units.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace AIHighSpeedTools {

namespace detail {

// Computes a line's impedance and its delay from explicit values, and supplies the argument
// readers and answer form that the other calculators use. Both calculators take a JSON object,
// fill an HS::LineSpec through lineSpecOf() when geometry is given, let the HS engines compute,
// and hand a headline and a result object to reply(). A bad argument returns a "Refused:" text in
// place of an answer. Lengths arrive in mm and times in ps, while the engines work in metres and
// seconds.
std::string reply(const std::string& header, const json& result)
{
    // Strict handling makes dump() throw on text that is not valid UTF-8; a NaN or infinite number
    // is written as null.
    return header + "\n" + result.dump(1, ' ', false, json::error_handler_t::strict);
}

// A wrong type gives the fallback silently, so a caller that must refuse it has to run wrongType()
// first.
double number(const json& args, const char* key, double fallback)
{
    const auto it = args.find(key);
    return it != args.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text(const json& args, const char* key, const std::string& fallback)
{
    const auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const json& args, const char* key, bool fallback)
{
    const auto it = args.find(key);
    return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

double rounded(double x, int decimals)
{
    // For 33.26 and one decimal: 332.6 rounds to 333, giving 33.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

HS::Field::Options fieldOptions()
{
    HS::Field::Options o;
    o.meshes = 3;
    o.tolerance = 1e-10;
    o.maxIterations = 20000;
    o.cancel = nullptr;
    o.companion = true;
    return o;
}

bool lineSpecOf(const json& args, HS::LineSpec& spec, std::string& error)
{
    // The reset keeps values of an earlier use out of the new cross-section.
    spec = HS::LineSpec{};
    return HS::Json::fromJson(args, spec, &error);
}

}  // namespace detail

using namespace detail;

namespace {

// "%.1f" of an impedance; "--" when it is not a finite number, never "nan".
std::string ohmsText(double value)
{
    if (!std::isfinite(value)) return "--";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    return buf;
}

}  // namespace

std::string impedanceFrom(const json& args)
{
    json in = args;
    // Default copper thickness goes into the copy, so it also shows up in the echoed input.
    if (!in.contains("thickness_mm")) in["thickness_mm"] = 0.035;
    HS::LineSpec spec;
    std::string error;
    if (!lineSpecOf(in, spec, error))
        return "Refused: " + error + ". Give structure, width_mm, h_mm (and gap_mm for a pair, h2_mm for a stripline).";

    json result;
    // Echoed before any solving, so it keeps the width or gap the caller gave.
    result["input"] = HS::Json::toJson(spec);

    const auto target = in.find("target_ohms");
    if (target != in.end() && target->is_number()) {
        const double ohms = target->get<double>();
        // Both ends are excluded; the negated form also refuses NaN.
        if (!(ohms > 1 && ohms < 1000)) return "Refused: target_ohms must be 1-1000.";
        if (std::string r = wrongType(in, "solve", Kind::Text); !r.empty()) return r;
        const bool gap = text(in, "solve", "width") == "gap";
        const HS::Estimate solved = gap ? HS::solveGap(spec, ohms) : HS::solveWidth(spec, ohms);
        // The solved size replaces the given one, and the analysis below then describes the solved
        // line. On failure spec stays as given.
        if (solved.ok()) {
            (gap ? spec.gap : spec.width) = solved.value;
            // Metres to mm, rounded to the nanometre: 0.0001523456 m becomes 152346 nm, then
            // 0.152346 mm.
            result["solved"] = {{"ok", true},
                                {gap ? "gap_mm" : "width_mm", std::round(solved.value * 1e9) / 1e6}};
        } else {
            result["solved"] = {{"ok", false}, {"why", solved.domain_note}};
        }
    }

    const HS::LineResult line = HS::analyze(spec);
    result["closed_form"] = HS::Json::compact(line);

    if (std::string r = wrongType(in, "solver", Kind::Text); !r.empty()) return r;
    if (text(in, "solver", "closed_form") == "field") {
        const HS::Field::Solution field = HS::Field::solve(spec, fieldOptions());
        if (field.ok) {
            json f = HS::Json::compact(field.result);
            f["seconds"] = field.seconds;
            result["field_solver"] = std::move(f);
        } else {
            // A failed field solution is reported beside the closed form, which still stands.
            result["field_solver"] = {{"ok", false}, {"why", field.error}};
        }
    }

    // The headline quotes the closed form even when the field solver ran.
    const HS::Estimate& primary = line.primary();
    char head[200];
    std::snprintf(head, sizeof head, "%s: %s %s ohm (%s%s)", HS::structureName(spec.structure),
                  HS::isCoupled(spec.structure) ? "Zdiff" : "Z0", ohmsText(primary.value).c_str(),
                  primary.method_id.c_str(), primary.in_domain ? "" : ", OUTSIDE its range");
    return reply(head, result);
}

std::string delaySkewFrom(const json& args)
{
    if (std::string r = wrongType(args, "eps_eff", Kind::Number); !r.empty()) return r;
    double epsEff = number(args, "eps_eff", 0);
    std::string basis = "eps_eff given";
    // Zero stands for "not given", and any value below 1 is treated likewise. The structure is
    // tried next, then 3.3; basis records which one was used.
    if (!(epsEff >= 1)) {
        HS::LineSpec spec;
        std::string error;
        if (args.contains("structure") && lineSpecOf(args, spec, error)) {
            epsEff = HS::analyze(spec).eps_eff.value;
            basis = std::string("eps_eff of the ") + HS::structureName(spec.structure);
        } else {
            epsEff = 3.3;
            basis = "eps_eff 3.3 assumed (outer-layer FR-4); give eps_eff or a structure for this board's";
        }
    }
    const double tpd = HS::Est::tpd(epsEff);
    json result;
    result["eps_eff"] = epsEff;
    result["basis"] = basis;
    // Seconds per metre to ps/mm: 6e-9 s/m is 6 ps/mm, so 50 mm takes 300 ps.
    result["delay_ps_per_mm"] = tpd * 1e9;

    std::vector<double> lengths;  // mm, as given
    if (const auto list = args.find("lengths_mm"); list != args.end() && list->is_array())
        for (const json& v : *list)
            if (v.is_number()) lengths.push_back(v.get<double>());
    // Appended after the list, so one listed length plus length_mm also makes the two that skew
    // needs.
    if (const auto one = args.find("length_mm"); one != args.end() && one->is_number())
        lengths.push_back(one->get<double>());
    if (lengths.empty()) return "Refused: give length_mm or lengths_mm (or a board net).";

    json delays = json::array();
    for (double mm : lengths) delays.push_back({{"length_mm", mm}, {"delay_ps", tpd * (mm * 1e-3) * 1e12}});
    result["delays"] = std::move(delays);
    // Skew is defined for exactly two lengths: 50 and 45 mm at 6 ps/mm differ by 30 ps.
    if (lengths.size() == 2) {
        const double d = std::fabs(lengths[0] - lengths[1]);
        result["skew"] = {{"length_mm", d}, {"time_ps", tpd * (d * 1e-3) * 1e12}};
    }
    if (const auto rise = args.find("rise_ps"); rise != args.end() && rise->is_number()) {
        const HS::Estimate critical = HS::Est::criticalLength(rise->get<double>() * 1e-12, epsEff, 1.0 / 6.0);
        result["critical_length_mm"] = critical.value * 1e3;
        result["critical_length_note"] = critical.assumptions.empty() ? std::string() : critical.assumptions.front();
        json longer = json::array();
        // The critical length is in metres here, hence the conversion of mm before comparing.
        for (double mm : lengths) longer.push_back(mm * 1e-3 > critical.value);
        result["electrically_long"] = std::move(longer);
    }
    return reply("Delay at " + HS::fixed(tpd * 1e9, 2) + " ps/mm", result);
}

}  // namespace AIHighSpeedTools
