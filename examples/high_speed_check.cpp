// One impedance check of a 30 mm clock line on a stock four-layer stack-up, closed form.
#include <iostream>

#include "hs/rules/rules.h"
#include "hs/stackup.h"
#include "hs/units.h"

int main() {
    HS::Design design; // SI units: metres, ohms, seconds
    for (const HS::StackupPreset& preset : HS::stackupPresets())
        if (preset.id == "4l-1.6-7628") design.stackup = preset.stackup;
    design.stackup.stated = true; // confirmed by the person; else results only warn

    HS::ClassRules fast;
    fast.name = "HS50";
    fast.width = 0.00035;
    fast.z0 = 50;        // target impedance
    fast.tolerance = 10; // percent
    design.classes.push_back(fast);

    HS::Net clk;
    clk.name = "CLK";
    clk.className = "HS50";
    clk.pads = 2;
    HS::Segment piece; // 30 mm on the top layer (0)
    piece.net = "CLK";
    piece.x1 = piece.length = 0.03;
    piece.width = 0.00035;
    clk.segments.push_back(piece);
    design.nets.push_back(clk);

    const HS::CheckRun run = HS::Rules::run(design, HS::Rules::Options{}); // closed form
    for (const HS::CheckResult& r : run.results)
        if (r.type == HS::ConstraintType::Z0)
            std::cout << HS::statusName(r.status) << " " << r.title << ": " << r.result << "\n";
}
