/*
 * Turns a template name and a set of numbers into a board outline with holes, cutouts and named
 * anchor points. A key is looked up in a fixed table, the matching shape function draws the board
 * in its own coordinates, and the result is turned by quarters and then shifted to the requested
 * origin. A finished board can afterwards be moved so that its holes fall on those of another.
 * Outline, holes and anchors have to move together, so these moves share one helper. Lengths are
 * in millimetres, and in the drawn shapes y grows downwards from the top edge.
 */
#include "board/board_templates.h"
#include "board/geom_basic.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>

namespace AIBoardTemplates {

using AIBoardDefinition::Pt;
using AIBoardDefinition::Ring;

namespace {


// Two decimals, trailing zeros and point dropped. A value rounding to zero from below keeps its "-0".
std::string mm(double v) { return AIText::trimmedStream(v, 2); }

// Drops a point that coincides with the last one, so arcs and lines that meet do not leave an edge
// of zero length. Only the last point is compared, not the first.
void lineTo(Ring& ring, double x, double y) {
    if (!ring.empty() && std::hypot(ring.back().x - x, ring.back().y - y) <= 1e-9) return;
    ring.push_back({x, y});
}

// Adds points from angle a0 to a1 in degrees, both ends included; a1 below a0 runs the arc the
// other way. With radius zero both points are the centre and lineTo keeps one, which gives a sharp
// corner.
void arc(Ring& ring, double cx, double cy, double r, double a0, double a1) {
    int n = 1;
    if (r > 0) {
        // The step keeps each chord within 0.01 mm of the true arc. For r = 3 it is about 0.163
        // rad, so a quarter turn of 1.571 rad needs 9.6, rounded up to 10 segments. The lower
        // bound keeps acos defined when r is under 0.005.
        double step = 2 * std::acos(std::max(1 - 0.01 / r, -1.0));
        double c = std::ceil(AIGeom::radians(std::fabs(a1 - a0)) / step);
        // The limits are applied while the count is still a double, so a very large radius cannot
        // overflow the conversion to int.
        c = std::min(c, 96.0);
        c = std::max(c, 4.0);
        n = static_cast<int>(c);
    }
    for (int i = 0; i <= n; ++i) {
        double a = AIGeom::radians(a0 + (a1 - a0) * i / n);
        lineTo(ring, cx + r * std::cos(a), cy + r * std::sin(a));
    }
}

// Draws a rectangle with one corner at (0, 0). A positive chamfer takes precedence and the radius
// is then ignored. Either is limited to half the shorter side, so that opposite corners cannot
// overlap.
Ring roundedRect(double w, double h, double r, double chamfer) {
    double e = std::min(w, h) / 2;
    if (chamfer > 0) {
        double c = std::min(e, chamfer);
        return {{c, 0}, {w - c, 0}, {w, c}, {w, h - c}, {w - c, h}, {c, h}, {0, h - c}, {0, c}};
    }
    // std::clamp needs its lower limit not to exceed the upper one, hence the inner maximum. A
    // negative radius becomes 0 and gives square corners.
    r = std::clamp(r, 0.0, std::max(e, 0.0));
    if (r == 0) return {{0, 0}, {w, 0}, {w, h}, {0, h}};
    Ring ring;
    // Only the corners are drawn; the straight sides are the joins between the end of one arc and
    // the start of the next.
    arc(ring, w - r, r, r, -90, 0);
    arc(ring, w - r, h - r, r, 0, 90);
    arc(ring, r, h - r, r, 90, 180);
    arc(ring, r, r, r, 180, 270);
    return ring;
}

// The caller's value wins over the template's default, and a name known to neither gives 0. The
// value is not checked here.
double param(const Template& t, const Params& params, const std::string& name) {
    auto it = params.find(name);
    if (it != params.end()) return it->second;
    for (const Param& p : t.params)
        if (p.name == name) return p.defaultValue;
    return 0;
}

// For the parameters that every template accepts, the origin and the rotation. They are not in the
// templates' own lists, and absent means 0.
double fromMap(const Params& params, const char* name) {
    auto it = params.find(name);
    return it == params.end() ? 0 : it->second;
}

// keepOut is the width of the ring around the drill, not a diameter: 2.75 + 2 x 1.725 gives the
// 6.2 mm land named in the HAT description.
AIBoardDefinition::MountHole hole(const char* id, double x, double y, double dia, double keepOut) {
    AIBoardDefinition::MountHole h;
    h.id = id;
    h.at = {x, y};
    h.diameterMm = dia;
    h.plated = false;
    h.keepOutMm = keepOut;
    return h;
}

// Draws a square board with four holes centred on it. It is the only shape here that can refuse,
// because its size is left to the caller.
bool fpv(const Template& t, const Params& params, double spacing, double defaultHole,
         AIBoardDefinition::Definition& def, std::vector<Anchor>& anchors, std::string& error) {
    double s = param(t, params, "size_mm");
    double holeMm = param(t, params, "hole_mm");
    // A zero or negative hole diameter falls back to the one for the pattern.
    double d = holeMm > 0 ? holeMm : defaultHole;
    // The extra 2 leaves at least 1 mm between a hole's edge and the board's edge on each side.
    // For the 30.5 pattern with 3.2 mm holes the least size is 35.7, so a 36 mm board passes.
    double least = d + spacing + 2;
    if (s < least) {
        error = "a " + mm(spacing) + " mm pattern with " + mm(d) + " mm holes needs a board at least " + mm(least) +
                " mm across (size_mm)";
        return false;
    }
    def.outline = roundedRect(s, s, param(t, params, "corner_radius_mm"), param(t, params, "chamfer_mm"));
    // On a 36 mm board with 30.5 spacing the holes sit at 2.75 and 33.25 along both axes.
    double a = s / 2 - spacing / 2, b = s / 2 + spacing / 2;
    def.mountHoles = {hole("MH1", a, a, d, 0), hole("MH2", b, a, d, 0), hole("MH3", a, b, d, 0),
                      hole("MH4", b, b, d, 0)};
    anchors = {{"stack centre", {s / 2, s / 2}, "the pattern is centred on the board"}};
    return true;
}

void hat(const Template& t, const Params& params, AIBoardDefinition::Definition& def, std::vector<Anchor>& anchors) {
    // Positions below are written from the edge at y = h, so the extra 0.5 mm falls on the header
    // side. The header's hole line is at y = 4.0 on the 56.5 board and 3.5 on the 56.0 one.
    double h = param(t, params, "smt_header") == 0 ? 56.0 : 56.5;
    Ring& o = def.outline;
    lineTo(o, 3, 0);
    arc(o, 62, 3, 3, -90, 0);
    arc(o, 62, h - 3, 3, 0, 90);
    arc(o, 3, h - 3, 3, 90, 180);
    if (param(t, params, "display_cutout") != 0) {
        // The cutout is part of the outline, so it must be drawn here, on the way along the left
        // edge between two corners. At h = 56.5 it runs from y 37 to 20 and reaches x 5, which
        // makes it 17 x 5. Its arcs go with falling angles because the path turns into the board.
        lineTo(o, 0, h - 19.5);
        arc(o, 4, h - 20.5, 1, 90, 0);
        arc(o, 4, h - 35.5, 1, 0, -90);
        lineTo(o, 0, h - 36.5);
    }
    arc(o, 3, 3, 3, 180, 270);
    def.mountHoles = {hole("MH1", 3.5, h - 52.5, 2.75, 1.725), hole("MH2", 61.5, h - 52.5, 2.75, 1.725),
                      hole("MH3", 3.5, h - 3.5, 2.75, 1.725), hole("MH4", 61.5, h - 3.5, 2.75, 1.725)};
    if (param(t, params, "camera_slot") != 0) {
        AIBoardDefinition::Cutout c;
        c.id = "camera_slot";
        // Two half circles of radius 1 form the slot, and the joins between them are its long
        // sides. The ends lie at h - 20 and h - 3, so it is 17 long and 2 wide.
        arc(c.ring, 45, h - 19, 1, 180, 360);
        arc(c.ring, 45, h - 4, 1, 0, 180);
        c.why = "camera flex slot (HAT drawing: 2 x 17, 45 from the left edge)";
        def.cutouts.push_back(std::move(c));
    }
    // Pin 1 follows from the header's centre: 9.5 pitches of 2.54 to the left, 32.5 - 24.13 =
    // 8.37, and half a pitch towards the board's middle.
    anchors = {
        {"GPIO 2x20 header, centre", {32.5, h - 52.5}, "on the top hole line, 29 mm right of the left holes (HAT drawing)"},
        {"GPIO header pin 1", {8.37, h - 52.5 + 1.27},
         "inner row, left end, seen from above (KiCad RaspberryPi-HAT template)"},
        {"Pi's PoE header (keep clear on a PoE Pi)", {61.5, h - 46.36},
         "42.86 above the bottom holes, 58 from the left hole (HAT drawing)"},
    };
}

// Uses the same scheme as `hat`, with heights taken from the edge at y = h. On the 30.5 board the
// hole lines are at 4 and 27, 23 apart.
void uhat(const Template& t, const Params& params, AIBoardDefinition::Definition& def, std::vector<Anchor>& anchors) {
    double h = param(t, params, "smt_header") == 0 ? 30.0 : 30.5;
    def.outline = roundedRect(65, h, 3, 0);
    def.mountHoles = {hole("MH1", 3.5, h - 26.5, 2.75, 1.725), hole("MH2", 61.5, h - 26.5, 2.75, 1.725),
                      hole("MH3", 3.5, h - 3.5, 2.75, 1.725), hole("MH4", 61.5, h - 3.5, 2.75, 1.725)};
    anchors = {
        {"GPIO 2x20 header, centre", {32.5, h - 26.5}, "on the top hole line (uHAT drawing)"},
        {"GPIO header pin 1", {8.37, h - 26.5 + 1.27},
         "inner row, left end, seen from above (KiCad RaspberryPi-uHAT template)"},
        {"Pi's PoE header (keep clear on a PoE Pi)", {61.5, h - 20.36}, "16.86 above the bottom holes (uHAT drawing)"},
    };
}

void uno(AIBoardDefinition::Definition& def, std::vector<Anchor>& anchors) {
    Ring& o = def.outline;
    // The corners use a radius of 0.762, and the bottom ones are centred at 52.578, which gives
    // the full height of 53.34.
    arc(o, 0.762, 0.762, 0.762, 180, 270);
    lineTo(o, 63.5, 0);
    // The right edge steps out from 66.04 to 68.58 and back through 45 degree slopes of 2.54, so
    // the board is widest only in the middle part.
    lineTo(o, 66.04, 2.54);
    lineTo(o, 66.04, 12.7);
    lineTo(o, 68.58, 15.24);
    lineTo(o, 68.58, 49.53);
    lineTo(o, 66.04, 52.07);
    lineTo(o, 66.04, 52.578);
    arc(o, 65.278, 52.578, 0.762, 0, 90);
    arc(o, 0.762, 52.578, 0.762, 90, 180);
    def.mountHoles = {hole("MH1", 15.24, 2.54, 3.2, 0), hole("MH2", 13.97, 50.8, 3.2, 0),
                      hole("MH3", 66.04, 17.78, 3.2, 0), hole("MH4", 66.04, 45.72, 3.2, 0)};
    // The first digital row ends at 18.796 + 9 x 2.54 = 41.656 and the next starts at 45.72. That
    // is 4.064 mm or 160 mil, so the two rows do not share one 2.54 grid.
    anchors = {
        {"digital header 1x10 (SCL..D8), pin 1", {18.796, 2.54}, "runs along +x at 2.54 pitch (KiCad Arduino_Uno template)"},
        {"digital header 1x8 (D7..D0), pin 1", {45.72, 2.54}, "160 mil after the 1x10 — the famous off-grid gap"},
        {"power header 1x8, pin 1", {27.94, 50.8}, "runs along +x"},
        {"analog header 1x6 (A0..A5), pin 1", {50.8, 50.8}, "runs along +x"},
    };
}

// Passes each stored position to `f` by reference, so that a turn or shift moves the whole board
// at once. A new field holding a position has to be added here, or it stays behind when the board
// moves. `withPins` adds openings and fixed parts, which the shapes above do not create but a
// caller's board may have.
template <class F>
void eachPoint(AIBoardDefinition::Definition& def, std::vector<Anchor>& anchors, bool withPins, F f) {
    for (Pt& p : def.outline) f(p);
    for (auto& c : def.cutouts)
        for (Pt& p : c.ring) f(p);
    for (auto& k : def.keepouts)
        for (Pt& p : k.ring) f(p);
    for (auto& h : def.mountHoles) f(h.at);
    for (auto& a : anchors) f(a.at);
    if (withPins) {
        for (auto& o : def.openings)
            for (Pt& p : o.ring) f(p);
        for (auto& part : def.fixedParts) f(part.at);
    }
}

// The parameter list shared by the three smaller patterns. size_mm is required, so build never
// falls back to its default of 0.
std::vector<Param> smallStackParams(const char* holeMeaning, const char* chamferMeaning) {
    return {{"size_mm", "board side, mm", 0, true},
            {"hole_mm", holeMeaning, 2.2, false},
            {"corner_radius_mm", "corner radius", 0, false},
            {"chamfer_mm", chamferMeaning, 0, false}};
}

} // namespace

// The table is built once, on the first call, and lives until the program ends, so pointers into
// it stay valid.
const std::vector<Template>& all() {
    static const std::vector<Template> table = [] {
        std::vector<Template> t;
        // The id and the aliases must be in lower case, because `find` lowers only the key it is
        // given. The id is also what `build` compares to choose the shape.
        t.push_back({"rpi-hat", "Raspberry Pi HAT", "Raspberry Pi",
                     "raspberrypi/hats hat-board-mechanical.pdf; KiCad RaspberryPi-HAT template",
                     "65 x 56.5 (56.0 with a through-hole GPIO header), R3, 4 x M2.5 holes drilled 2.75 on 58 x 49 with "
                     "a 6.2 mm isolated land; the GPIO header along the top edge. Fits Pi 1B+ to 5. The camera slot "
                     "and display cutout are the drawing's examples — on only when the product uses those cables.",
                     {"hat", "pi hat", "raspberry pi hat", "rpi hat", "hat+", "pi 4 hat", "pi 5 hat"},
                     {{"smt_header", "1 = SMT GPIO header (board 56.5 tall), 0 = through-hole (56.0)", 1, false},
                      {"camera_slot", "1 = the 2 x 17 camera flex slot", 0, false},
                      {"display_cutout", "1 = the 5 x 17 display flex cutout in the left edge", 0, false}}});
        t.push_back({"rpi-uhat", "Raspberry Pi micro-HAT (Zero size)", "Raspberry Pi",
                     "raspberrypi/hats uhat-board-mechanical.pdf; KiCad RaspberryPi-uHAT template",
                     "65 x 30.5 (30.0 with a through-hole header), R3, M2.5 holes drilled 2.75 on 58 x 23; the two by "
                     "the header are mandatory. Fits the Pi Zero line and sits on any 40-pin Pi.",
                     {"uhat", "micro hat", "phat", "zero hat", "pi zero hat", "bonnet"},
                     {{"smt_header", "1 = SMT GPIO header (30.5 tall), 0 = through-hole (30.0)", 1, false}}});
        t.push_back({"arduino-uno-shield", "Arduino UNO R3 shield", "Arduino",
                     "Arduino A000066 (UNO R3) datasheet 5.4; KiCad Arduino_Uno template",
                     "68.58 x 53.34 with the stepped right edge; 4 x Ø3.2 holes that are NOT a rectangle; headers on "
                     "the UNO R3 positions, the digital rows 160 mil apart. Fits UNO R3/R4, Leonardo and Nucleo-64 "
                     "Arduino headers.",
                     {"uno shield", "arduino shield", "shield", "uno", "arduino uno"},
                     {}});
        // The default of 3.2 here and the fallback diameter in `build` have to agree, as the
        // second applies when the caller gives zero or less.
        t.push_back({"fpv-30.5", "FPV stack 30.5 x 30.5 (M3)", "Drone flight stack",
                     "the 30.5 x 30.5 mm M3 mounting convention flight controllers and 4-in-1 ESCs are sold on",
                     "The pattern is fixed; the board around it is yours (36 x 36 is common). Holes default to M3 "
                     "clearance 3.2 — soft-mount grommets want larger holes (often 4 mm).",
                     {"30.5", "30x30", "30.5x30.5", "fc stack", "4in1 esc", "4 in 1 esc", "flight controller"},
                     {{"size_mm", "board side, mm", 0, true},
                      {"hole_mm", "hole diameter (M3 clearance 3.2; grommets larger)", 3.2, false},
                      {"corner_radius_mm", "corner radius", 0, false},
                      {"chamfer_mm", "corner chamfer (instead of a radius)", 0, false}}});
        t.push_back({"fpv-25.5", "FPV stack 25.5 x 25.5 (M2, whoop)", "Drone flight stack",
                     "the 25.5 x 25.5 mm M2 whoop AIO mounting convention",
                     "The board size is yours. Holes default to M2 clearance 2.2.",
                     {"25.5", "25.5x25.5", "whoop"},
                     smallStackParams("hole diameter (M2 clearance 2.2)", "corner chamfer")});
        t.push_back({"fpv-20", "FPV stack 20 x 20 (M2)", "Drone flight stack",
                     "the 20 x 20 mm M2 mounting convention of mini flight stacks",
                     "The board size is yours (25.5 to 27 is common). Holes default to M2 clearance 2.2 — grommets "
                     "want 3 mm.",
                     {"20x20", "20.0x20.0", "mini stack"},
                     smallStackParams("hole diameter (M2 clearance 2.2)", "corner chamfer")});
        t.push_back({"fpv-16", "FPV stack 16 x 16 (M2)", "Drone flight stack",
                     "the 16 x 16 mm mounting convention of micro flight stacks",
                     "The board size is yours. Holes default to M2 clearance 2.2.",
                     {"16x16", "micro stack"},
                     smallStackParams("hole diameter (M2 clearance 2.2)", "corner chamfer")});
        return t;
    }();
    return table;
}

// Tries all ids before any alias, so an alias can never hide another template's id. The result
// points into the static table and is null when nothing matches.
const Template* find(const std::string& key) {
    std::string k = AIText::lower(key);
    for (const Template& t : all())
        if (t.id == k) return &t;
    for (const Template& t : all())
        for (const std::string& a : t.aliases)
            if (a == k) return &t;
    return nullptr;
}

// Works on local copies and writes `definition` and `anchors` only at the end, so a refusal leaves
// them unchanged and sets only `error`.
bool build(const std::string& key, const Params& params, AIBoardDefinition::Definition& definition,
           std::vector<Anchor>& anchors, std::string& error) {
    const Template* t = find(key);
    if (!t) {
        error = "no template \"" + key + "\" — " + std::to_string(all().size()) + " exist";
        return false;
    }
    // Only presence is tested here. A size of 0 passes this loop and is refused by the minimum in
    // `fpv`.
    for (const Param& p : t->params)
        if (p.required && !params.count(p.name)) {
            error = t->name + " needs " + p.name + " (" + p.meaning + ") — the standard leaves it open";
            return false;
        }
    AIBoardDefinition::Definition def;
    std::vector<Anchor> marks;
    if (t->id == "rpi-hat") {
        hat(*t, params, def, marks);
    } else if (t->id == "rpi-uhat") {
        uhat(*t, params, def, marks);
    } else if (t->id == "arduino-uno-shield") {
        uno(def, marks);
    } else {
        // An id without its own branch above lands here and gets a spacing of 16, so a new kind of
        // board needs a branch as well as a table entry.
        double spacing = t->id == "fpv-30.5" ? 30.5 : t->id == "fpv-25.5" ? 25.5 : t->id == "fpv-20" ? 20 : 16;
        double hole = t->id == "fpv-30.5" ? 3.2 : 2.2;
        if (!fpv(*t, params, spacing, hole, def, marks, error)) return false;
    }

    double r = fromMap(params, "rotation_deg");
    // The nearest quarter is found first and the angle then compared with it: 450 is 5 quarters
    // and accepted, while 45 is 45 degrees from its nearest and refused. Infinity and NaN are
    // caught by the isfinite test.
    double quarters = std::round(r / 90);
    if (!std::isfinite(r) || std::fabs(r - 90 * quarters) > 1e-6) {
        error = "rotation_deg must be 0, 90, 180 or 270";
        return false;
    }
    // Reduce before converting, so a huge multiple of 90 cannot overflow the integer.
    int q = static_cast<int>(std::fmod(quarters, 4.0));
    // fmod keeps the sign, so -90 gives -1 here and becomes 3 quarter turns.
    if (q < 0) q += 4;
    // Each pass takes +x to +y by swapping coordinates, which adds no rounding error as sines and
    // cosines would.
    for (int i = 0; i < q; ++i)
        eachPoint(def, marks, false, [](Pt& p) { p = {-p.y, p.x}; });

    // Turning about (0, 0) moves the board into negative coordinates: a 36 mm square turned once
    // spans x from -36 to 0. The outline's smallest x and y give the shift, here 36, that puts its
    // corner at the requested origin. This has to follow the turn.
    double minX = 1e300, minY = 1e300;
    for (const Pt& p : def.outline) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    double dx = fromMap(params, "origin_x_mm") - minX, dy = fromMap(params, "origin_y_mm") - minY;
    eachPoint(def, marks, false, [&](Pt& p) { p = {p.x + dx, p.y + dy}; });

    // Fewer than three points enclose no area, so they do not count as an outline.
    def.hasOutline = def.outline.size() > 2;
    def.source = "template " + t->id;
    def.sourceUnit = "mm";
    definition = std::move(def);
    anchors = std::move(marks);
    return true;
}

// Tries the shift given by each pair of one own hole and one target hole, and keeps the one that
// brings the most holes together. The board is only shifted, never turned, and stays unchanged on
// a refusal.
bool alignToHoles(AIBoardDefinition::Definition& definition, std::vector<Anchor>& anchors,
                  const std::vector<AIBoardDefinition::MountHole>& targetHoles, int& matched, std::string& text) {
    matched = 0;
    if (definition.mountHoles.empty()) {
        text = "the board has no holes to align";
        return false;
    }
    if (targetHoles.empty()) {
        text = "there are no holes to align to";
        return false;
    }
    int best = 0;
    double bestDx = 0, bestDy = 0;
    for (const auto& h : definition.mountHoles)
        for (const auto& g : targetHoles) {
            double dx = g.at.x - h.at.x, dy = g.at.y - h.at.y;
            int score = 0;
            for (const auto& own : definition.mountHoles) {
                for (const auto& other : targetHoles)
                    if (std::hypot(own.at.x + dx - other.at.x, own.at.y + dy - other.at.y) <= 0.1) {
                        // Leaving the inner loop after a hit counts each own hole once, even if
                        // several target holes lie within reach.
                        ++score;
                        break;
                    }
            }
            // Equal scores go to the shorter move. A micro-HAT on a HAT, both at their default
            // heights, matches two holes when unmoved and two when moved by 26 in y; the zero
            // shift wins and keeps the headers together.
            if (score > best || (score == best && std::hypot(dx, dy) < std::hypot(bestDx, bestDy))) {
                best = score;
                bestDx = dx;
                bestDy = dy;
            }
        }
    // Set before the test below, so the caller gets the count on a refusal too.
    matched = best;
    // One match proves nothing, since each shift tried puts at least its own pair together. Two
    // are needed to show that the patterns agree.
    if (best < 2) {
        text = "no shift puts two of its holes on the target's (within 0.1 mm) — a different pattern, or it needs "
               "turning first";
        return false;
    }
    // Openings and fixed parts are included, because this definition comes from the caller and may
    // already hold some.
    eachPoint(definition, anchors, true, [&](Pt& p) { p = {p.x + bestDx, p.y + bestDy}; });
    text = std::to_string(best) + " of its " + std::to_string(definition.mountHoles.size()) +
           " holes on the target's, moved by (" + mm(bestDx) + ", " + mm(bestDy) + ") mm";
    return true;
}

std::string describe(const Template& t) {
    std::string s = t.id + " — " + t.name + ". " + t.description;
    if (!t.params.empty()) {
        s += " Params:";
        for (const Param& p : t.params) {
            s += " " + p.name;
            // A required parameter is marked as such and its default is not printed, as it is
            // never used.
            s += p.required ? std::string(" (required)") : "=" + mm(p.defaultValue);
            s += " [" + p.meaning + "];";
        }
    }
    s += " Source: " + t.source + ".";
    return s;
}

std::string describeAll() {
    std::string s = "BOARD TEMPLATES (every one also takes origin_x_mm, origin_y_mm, rotation_deg):\n";
    for (const Template& t : all()) s += "- " + describe(t) + "\n";
    s += "Not here because no drawing gives their hole positions: Feather, ESP32 DevKit, Pico carriers, Jetson "
         "carriers — describe those boards with edit_board_shape.\n";
    return s;
}

} // namespace AIBoardTemplates
