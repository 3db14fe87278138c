// The ipc_calc tool: reads the arguments, picks one IPC calculation and writes its answer.
#include "agent/executor_detail.h"
#include "agent/high_speed_tools_detail.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "board/text.h"
#include "rules/pcb_ipc.h"

namespace AIAgent::detail {

namespace {

// Numbers and flags of another JSON type read as their defaults.
using AIHighSpeedTools::detail::flag;
using AIHighSpeedTools::detail::number;

// The basis is written every time, the notes only for an out-of-range result. No test for a finite
// value is made here: finiteAnswer does that before calling it, and the courtyard branch comes
// here directly.
std::string answer(const AIPcbIpc::Result& r, const char* unit, const char* label)
{
    std::string out = std::string(label) + ": " + AIText::fixed(r.value, 3) + " " + unit;
    out += "\nBASIS: " + r.basis;
    if (!r.inRange) out += "\nOUT OF RANGE: " + r.notes + " — an extrapolation, say so if you use it";
    return out;
}

// Keeps the argument's name beside its value so a refusal can quote it. The key is a bare pointer;
// callers here pass string literals, which outlive the object.
struct Input {
    const char* key;
    double value;
};

// The first input that is negative or not finite, refused by name; empty when all are sound.
std::string badInput(const std::vector<Input>& inputs)
{
    // isfinite is needed beside the sign test because NaN < 0 is false. Zero passes, and list
    // order decides which bad input gets named.
    for (const Input& in : inputs)
        if (!std::isfinite(in.value) || in.value < 0)
            return "REFUSED — " + std::string(in.key) + " must be a finite number, 0 or more (it is " +
                   AIText::shortest(in.value) + ").";
    return {};
}

// The answer, or a refusal naming the inputs when the formula gave no finite value.
std::string finiteAnswer(const AIPcbIpc::Result& r, const char* unit, const char* label,
                         const std::vector<Input>& inputs)
{
    if (std::isfinite(r.value)) return answer(r, unit, label);
    std::string names;
    for (const Input& in : inputs) names += (names.empty() ? "" : ", ") + std::string(in.key) + " " + AIText::shortest(in.value);
    return "REFUSED — the " + std::string(label) + " is not a finite number for these inputs (" + names +
           "); check them.";
}

// The VIAS line's current: six decimals cut to five characters, never cutting an integer digit.
std::string viaCurrentText(double current)
{
    const std::string text = AIText::fixed(current, 6);
    // Cuts without rounding: 0.9999 gives "0.999", 12.5 gives "12.50", and 123456.7, whose point
    // sits at index 6, gives "123456".
    return text.substr(0, std::max<std::size_t>(5, text.find('.')));
}

// The match is exact and case-sensitive; other text, the default "outer" included, falls through
// to B2.
AIPcbIpc::Exposure exposureOf(const std::string& text)
{
    if (text == "inner") return AIPcbIpc::B1;
    if (text == "coated") return AIPcbIpc::B4;
    return AIPcbIpc::B2;
}

char firstLetter(const std::string& text, char fallback) { return text.empty() ? fallback : text[0]; }

} // namespace

// Reads the shared arguments once, then the first branch matching "what" answers. Each branch
// lists only its own inputs for checking, so a negative drill_mm does not block a track_width
// answer.
std::string ipcCalc(const Json& args)
{
    const std::string what = args.value("what", std::string());
    const Input width{"width_mm", number(args, "width_mm", 0)};
    const Input height{"height_mm", number(args, "height_mm", 0)};
    const Input er{"er", number(args, "er", 4.3)};
    const Input oz{"copper_oz", number(args, "copper_oz", 1)};
    const Input rise{"rise_c", number(args, "rise_c", 10)};
    const Input drill{"drill_mm", number(args, "drill_mm", 0.3)};
    const bool stripline = flag(args, "stripline", false);
    const bool outer = flag(args, "outer", true);
    // Called only inside the calc lambdas, so the copper weight is turned into a thickness after
    // the checks have passed.
    const auto line = [&] {
        return AIPcbIpc::Line{width.value, AIPcbIpc::copperThicknessMm(oz.value), height.value, er.value};
    };
    // Checks the inputs, then computes.
    const auto run = [](const std::vector<Input>& inputs, const char* unit, const char* label, auto calc) {
        // The formula comes as a callable so that it runs only once badInput has returned empty; a
        // refused input never reaches it.
        const std::string bad = badInput(inputs);
        return bad.empty() ? finiteAnswer(calc(), unit, label, inputs) : bad;
    };
    const std::string noHeight =
        "Needs height_mm (and er): the dielectric to the reference plane — the stack-up's, asked of the "
        "person or their fab, never assumed.";

    if (what == "track_width") {
        const Input current{"current_a", number(args, "current_a", 0)};
        return run({current, rise, oz}, "mm", "least track width", [&] {
            return AIPcbIpc::trackWidthForCurrent(current.value, rise.value, oz.value, outer);
        });
    }
    if (what == "current")
        return run({width, rise, oz}, "A", "current it carries",
                   [&] { return AIPcbIpc::currentForTrack(width.value, rise.value, oz.value, outer); });
    if (what == "via") {
        const Input plating{"plating_mm", number(args, "plating_mm", 0.02)};
        std::vector<Input> inputs{drill, plating, rise};
        // A current given as a number also asks for the via count.
        const auto current = args.find("current_a");
        // Looked up with find instead of number, because a default could not tell an absent
        // current from a given 0.
        const bool hasCurrent = current != args.end() && current->is_number();
        const double amps = hasCurrent ? current->get<double>() : 0;
        // viaCurrent does not take the current; it is listed so that a negative or non-finite one
        // is refused before the count.
        if (hasCurrent) inputs.push_back({"current_a", amps});
        const std::string out = run(inputs, "A", "one via carries",
                                    [&] { return AIPcbIpc::viaCurrent(drill.value, plating.value, rise.value); });
        // Without a positive current there is nothing to count. Both kinds of refusal start with
        // "REFUSED", and rfind from position 0 tests just that prefix, so no via count is appended
        // to a refusal.
        if (!(amps > 0) || out.rfind("REFUSED", 0) == 0) return out;
        return out + "\nVIAS for " + viaCurrentText(amps) + " A: " +
               std::to_string(AIPcbIpc::viasForCurrent(amps, drill.value, plating.value, rise.value));
    }
    if (what == "clearance") {
        const Input voltage{"voltage_v", number(args, "voltage_v", 0)};
        const AIPcbIpc::Exposure exposure = exposureOf(args.value("exposure", std::string("outer")));
        return run({voltage}, "mm", "least clearance",
                   [&] { return AIPcbIpc::clearanceForVoltage(voltage.value, exposure); });
    }
    if (what == "impedance") {
        const Input gap{"gap_mm", number(args, "gap_mm", 0)};
        // Runs before the height test so that a negative height is refused by name, leaving
        // exactly 0 to mean that no height was given. run repeats the check harmlessly.
        if (const std::string bad = badInput({width, height, er, oz, gap}); !bad.empty()) return bad;
        if (!(height.value > 0)) return noHeight;
        // A gap of 0, the default, selects the single-track formulas below; a positive one selects
        // the pair.
        if (gap.value > 0)
            return run({width, height, er, oz, gap}, "ohm", "differential impedance", [&] {
                return stripline ? AIPcbIpc::striplineZdiff(line(), gap.value) : AIPcbIpc::microstripZdiff(line(), gap.value);
            });
        return run({width, height, er, oz}, "ohm", "impedance",
                   [&] { return stripline ? AIPcbIpc::striplineZ0(line()) : AIPcbIpc::microstripZ0(line()); });
    }
    if (what == "width_for") {
        const Input ohms{"ohms", number(args, "ohms", 50)};
        // width_mm is left out of the check, since the width is the answer being sought.
        if (const std::string bad = badInput({height, er, oz, ohms}); !bad.empty()) return bad;
        if (!(height.value > 0)) return noHeight;
        return run({height, er, oz, ohms}, "mm", "track width", [&] {
            return stripline ? AIPcbIpc::striplineWidthFor(ohms.value, line()) : AIPcbIpc::microstripWidthFor(ohms.value, line());
        });
    }
    if (what == "gap_for") {
        const Input ohms{"diff_ohms", number(args, "diff_ohms", 90)};
        if (const std::string bad = badInput({width, height, er, oz, ohms}); !bad.empty()) return bad;
        if (!(height.value > 0)) return noHeight;
        return run({width, height, er, oz, ohms}, "mm", "pair gap", [&] {
            return stripline ? AIPcbIpc::striplineGapFor(ohms.value, line()) : AIPcbIpc::microstripGapFor(ohms.value, line());
        });
    }
    if (what == "land") {
        const Input ipcClass{"class", number(args, "class", 2)};
        const char level = firstLetter(args.value("level", std::string("B")), 'B');
        return run({drill, ipcClass}, "mm", "land diameter by design", [&] {
            // Cut toward zero; beyond int it reads as the highest class anyway.
            const int cls = ipcClass.value >= INT_MAX ? INT_MAX : static_cast<int>(ipcClass.value);
            return AIPcbIpc::landForHole(drill.value, cls, level, outer);
        });
    }
    if (what == "courtyard") {
        const char density = firstLetter(args.value("density", std::string("N")), 'N');
        // No numeric input is involved, so this skips run and its checks.
        return answer(AIPcbIpc::courtyardExcess(density), "mm", "courtyard excess");
    }
    // Reached for an absent or unknown "what". The list is kept by hand and has to follow the
    // branches above.
    return "what is one of track_width, current, via, clearance, impedance, width_for, gap_for, land, courtyard";
}

} // namespace AIAgent::detail
