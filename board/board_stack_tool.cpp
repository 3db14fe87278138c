// The stack tools' JSON readers, the findings and fit texts, and the read_mechanical report.

#include "board/board_stack_tool.h"

#include "board/board_sizing.h"
#include "board/board_templates.h"
#include "board/board_topology.h"
#include "board/text.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace AIBoardStackTool {

using AIBoardDefinition::Severity;
using nlohmann::json;

std::string text(const json& object, const std::string& key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

bool number(const json& object, const std::string& key, double& out) {
    if (!object.is_object()) return false;
    const auto it = object.find(key);
    if (it == object.end()) return false;
    // JSON booleans do not count as numbers in the library, so they need this branch before the
    // is_number test.
    if (it->is_boolean()) {
        out = it->get<bool>() ? 1.0 : 0.0;
        return true;
    }
    if (!it->is_number()) return false;
    out = it->get<double>();
    // A value that is not finite has already been written to out when false goes back, so callers
    // must go by the result and not by out.
    return std::isfinite(out);
}

std::string mm(double v) { return AIText::trimmed(v, 2); }

std::int32_t toInt32(double v, std::int32_t fallback) {
    if (std::isnan(v)) return fallback;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    // The range is tested before the cast because converting a double outside it is undefined
    // behaviour. 3.9 gives 3, -3.9 gives -3 and 5e9 gives 2147483647.
    if (v <= lo) return std::numeric_limits<std::int32_t>::min();
    if (v >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

// Each answer is a phrase starting with a verb, meant to follow the name of the path in the
// caller's sentence.
std::string pathProblem(const std::string& path) {
    if (path.empty()) return {};
    if (path.size() > kMaxPathBytes) return "is longer than " + std::to_string(kMaxPathBytes) + " bytes";
    for (const char c : path) {
        // Without the cast, bytes above 0x7f would be negative where char is signed and would be
        // taken for control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return "holds a control character";
    }
    if (path[0] == '/' || path[0] == '\\') return "is an absolute path";
    if (path.size() >= 2 && AIText::isLetter(path[0]) && path[1] == ':') return "names a drive";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        // Compares whole parts between slashes: "boards/../x" is refused, while "v1..2/x" is kept.
        if (path.compare(start, end - start, "..") == 0) return "climbs out of the project with \"..\"";
        start = end + 1;
    }
    return {};
}

std::string findingsText(const std::vector<AIBoardDefinition::Finding>& findings) {
    std::string out;
    int lines = 0;
    for (const auto& f : findings) {
        if (f.level == Severity::Note) continue;
        // Notes are skipped before this test and do not use up lines. The closing line appears
        // only when a thirteenth warning or blocker exists; exactly twelve end without it.
        if (lines == 12) {
            out += "  … and more\n";
            break;
        }
        out +=
            std::string("  ") + (f.level == Severity::Blocker ? "BLOCKER" : "warning") + " [" + f.code + "] " + f.text;
        if (!f.fix.empty()) out += " — fix: " + f.fix;
        out += "\n";
        ++lines;
    }
    return out;
}

namespace {

// Keeps the order of the parts, so an index into the result is also an index into the BOM.
std::vector<AIBoardFit::PartArea> claims(const std::vector<AIBoardSplit::Part>& parts) {
    std::vector<AIBoardFit::PartArea> out;
    out.reserve(parts.size());
    for (const auto& p : parts) out.push_back(p.claim);
    return out;
}

std::string fixedFirstLine(const Mechanical& m) {
    if (m.fixedFirst == "mechanics")
        return "FIXED FIRST: the mechanics — a case, a frame, a standard or a drawing gives the shape.\n";
    if (m.fixedFirst == "circuit")
        return "FIXED FIRST: nothing mechanical — the circuit decides; the board is sized from the BOM (BOARD SIZES "
               "below).\n";
    if (m.fixedFirst == "limits")
        return "FIXED FIRST: only limits — the board is at most " + AIText::general(m.limitWidthMm) + " x " +
               AIText::general(m.limitHeightMm) + " mm, sized from the BOM inside them.\n";
    // Reached for an empty or unknown value as well, so a misspelt setting reads as a question
    // still open.
    return "FIXED FIRST: not asked yet — what is fixed (the mechanics, nothing, or only limits) is the person's "
           "answer; ask it before choosing a shape.\n";
}

std::string boardSizes(const Mechanical& m, const Mechanical::Bom& bom) {
    AIBoardSizing::Request req;
    req.parts = claims(bom.parts);
    req.fit = bom.fitOptions;
    // The limits count only in this mode; otherwise the request keeps its own defaults, even if
    // limit values are set.
    if (m.fixedFirst == "limits") {
        req.limitWidthMm = m.limitWidthMm;
        req.limitHeightMm = m.limitHeightMm;
    }
    req.edgeClearanceMm = 1.0;
    req.edgeGapMm = 3.0;
    req.stepMm = 1.0;
    // No mounting holes are requested, so the proposals rest on the parts, the edge allowances and
    // the layer count.
    req.holes = 0;
    req.holeDiameterMm = 0;
    req.holeInsetMm = 0;
    req.copperLayers = m.copperLayers;
    return AIBoardSizing::describe(AIBoardSizing::propose(req));
}

} // namespace

std::string fitBySide(const AIBoardDefinition::Definition& definition, const Mechanical& mechanical) {
    // Calling an empty std::function throws, so a host that gives no BOM must be caught here.
    if (!mechanical.bom) return {};
    const Mechanical::Bom bom = mechanical.bom();
    if (bom.parts.empty()) return {};
    return AIBoardFit::sidesText(definition, claims(bom.parts), bom.fitOptions);
}

std::string readAll(const AIBoardStack::Stack& stack, const Mechanical& mechanical) {
    std::string out = fixedFirstLine(mechanical);
    if (mechanical.copperLayers > 0)
        out += "COPPER LAYERS: " + std::to_string(mechanical.copperLayers) + ", as the person chose.\n";
    else
        out += "COPPER LAYERS: not chosen yet — the person's call.\n";
    out += "BOARD STACK\n" + AIBoardStack::describe(stack);
    if (const std::string problems = findingsText(AIBoardStack::check(stack)); !problems.empty())
        out += "Problems now:\n" + problems;
    out += "\n";

    // Without a callback this is an empty BOM, and the topology, fit and split sections drop out
    // together. The same copy serves all of them except fitBySide, which asks the host again.
    const Mechanical::Bom bom = mechanical.bom ? mechanical.bom() : Mechanical::Bom{};
    const AIBoardDefinition::Definition active = AIBoardStack::activeView(stack);
    if (!bom.parts.empty()) {
        out += AIBoardTopology::describe(AIBoardTopology::gather(bom.parts, bom.nets, active, bom.fitOptions));
        if (!bom.blocksFrom.empty()) out += "(blocks from " + bom.blocksFrom + ")\n";
        out += "\n";
        out += fitBySide(active, mechanical) + "\n";
        // Sizes are proposed only while the active board has no usable outline, by the same test
        // of three points that the stack text uses for "no outline yet".
        if (!active.hasOutline || active.outline.size() < 3) out += boardSizes(mechanical, bom) + "\n";
        // Dividing the parts between boards needs at least two levels to choose from.
        if (stack.levels.size() >= 2) {
            const auto analysis = AIBoardSplit::analyse(stack, bom.parts, bom.nets, bom.fitOptions);
            out += AIBoardSplit::describe(stack, analysis, bom.parts);
            if (!bom.blocksFrom.empty()) out += "blocks come from " + bom.blocksFrom + "\n";
            if (const std::string split = findingsText(analysis.findings); !split.empty())
                out += "Split problems:\n" + split;
            out += "\n";
        }
    }

    // A missing callback and an empty summary lead to the same text, so the report always says
    // something about the model.
    const std::string model = mechanical.modelSummary ? mechanical.modelSummary() : std::string();
    if (!model.empty())
        out += model;
    else
        out += "3D MODEL: none attached. The Board Fit tab takes STEP, IGES, STL, 3MF, OBJ; a model attached there "
               "shows up here with every body in it.\n";
    out += "\n" + AIBoardTemplates::describeAll();
    return out;
}

} // namespace AIBoardStackTool
