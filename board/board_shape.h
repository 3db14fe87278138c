#pragma once
// The board-shape tool: the JSON shape reader, the board-shape edit language, tabs grown
// out of the board's edge for pinned parts, and the tool run with its texts.

#include "board/board_definition.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <string>
#include <vector>

namespace AIPcbMetrics {
struct Part;
}

namespace AIBoardShapeTool {

using Ring = std::vector<AIBoardDefinition::Pt>;
// Looks a part up on the open board by reference; true when found and filled.
using FindPart = std::function<bool(const std::string&, AIPcbMetrics::Part&)>;
using ExtraText = std::function<std::string(const AIBoardDefinition::Definition&)>;

// ---- number and extent texts ----

// Fixed notation with `decimals` digits, trailing zeros and a trailing point dropped; "-0" is "0".
std::string mm(double v, int decimals);

struct Extent {
    double minX = 1e30;
    double minY = 1e30;
    double maxX = -1e30;
    double maxY = -1e30;

    void add(AIBoardDefinition::Pt p);
    static Extent of(const Ring& ring);
    std::string size() const;   // "{w} x {h} mm"
    std::string where() const;  // "({cx}, {cy})"
};

// Size text of a ring's box, or "no outline" for an empty ring.
std::string extentOf(const Ring& ring);
// The ring as a JSON array of [x, y] floating-point pairs.
nlohmann::json pointsJson(const Ring& ring);

// ---- shapes ----

// A finite JSON number.
bool number(const nlohmann::json& v, double& out);
// A JSON array of exactly two finite numbers.
bool point(const nlohmann::json& v, AIBoardDefinition::Pt& out);
// Reads one shape object into a closed ring. False with an empty error when the value
// holds no shape key; false with a text when the shape is malformed.
bool ring(const nlohmann::json& shape, Ring& out, std::string& error);
// A shape object that must give a ring of at least 3 points.
bool outlineFrom(const nlohmann::json& shape, Ring& out, std::string& error);
Ring chamferAll(const Ring& ring, double chamferMm);
// Deepest nesting of union pieces the reader follows.
constexpr int kMaxUnionDepth = 16;

// ---- edit language ----

bool parseEdits(const nlohmann::json& edits, std::vector<AIBoardDefinition::Edit>& out, std::string& error);

// ---- tabs ----

// Replaces every tab_out edit by ordinary edits (in place). True and no notes when there is
// nothing to expand; false with the reason (edits untouched) on failure.
bool expandTabs(nlohmann::json& edits, const AIBoardDefinition::Definition& current, const FindPart& findPart,
                std::string& notes, std::string& error);

// ---- the tool ----

// The "BOARD SHAPE" text of one definition.
std::string describe(const AIBoardDefinition::Definition& def);

// The edit_board_shape tool: reads args {edits, commit}, tries the edits on a copy of
// `current` and answers with text; on a committed call fills `updated` and sets `committed`.
std::string run(const nlohmann::json& args, const AIBoardDefinition::Definition& current,
                AIBoardDefinition::Definition& updated, bool& committed, const ExtraText& extraText,
                const FindPart& findPart);

// Nesting depth accepted when edits arrive as JSON text.
constexpr int kMaxJsonDepth = 64;

// Strict parse of edits sent as JSON text; false when it is not JSON or nests deeper than
// kMaxJsonDepth (then `tooDeep` is set).
bool parseJsonText(const std::string& text, nlohmann::json& out, bool& tooDeep);
// Whether a value nests containers deeper than `limit`, walked without recursion.
bool nestsDeeper(const nlohmann::json& value, int limit);

} // namespace AIBoardShapeTool
