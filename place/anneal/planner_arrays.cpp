// Laying arrays as grids: two rule grids side by side along an edge, corner regions for the
// rest of the rule grids, then every array on its own by region, at its stated pitch or the
// least its parts allow, turned a quarter or with the parts in the way lifted.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "place/anneal/planner_detail.h"

namespace AIPcbPlacer::detail {

using AIGeom::Bounds;
using AIPcbIntent::Array;
using AIPcbMetrics::Part;

namespace {

// Places arrays of parts as regular grids, largest first. placeArrays tries the two largest rule
// grids without a region as a pair, gives the remaining ones a corner when several are left, and
// hands each array still unplaced to layArray. Both routes turn members into cells, clear their
// laid flags, search for an origin where gridFits accepts all cells, then commit with layGrid. The
// laid flags are shared state: liftLoose clears them for parts that may move, and giveWay or the
// failure path must settle them again. Parts left without a spot stay in, or return to, the work
// list.
std::string mm1(double v) { return AIText::fixed(v, 1); }

bool isRule(const Array& a) { return a.provenance.by == "rule"; }

// A half turn does not count as turned, because it leaves the column and row directions on the
// same axes: 180 against 0 gives a remainder of 0, while 270 against 0 gives 90. The one degree of
// slack absorbs small differences in stored rotations.
bool turnedFrom(double rotation, double base) { return std::abs(std::fmod(rotation - base, 180.0)) > 1; }

// The comparisons are strict, so boxes exactly g apart do not conflict: with g = 0.5, a box ending
// at x = 10 and one starting at 10.5 are accepted.
bool boxesConflict(const Bounds& a, const Bounds& b, double g) {
    return a.minX < b.maxX + g && b.minX < a.maxX + g && a.minY < b.maxY + g && b.minY < a.maxY + g;
}

void removeAll(std::vector<int>& list, int i) { list.erase(std::remove(list.begin(), list.end(), i), list.end()); }

// Keeps the work list free of duplicates when a part that gave way is already waiting in it.
void addOnce(std::vector<int>& list, int i) {
    if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
}

struct Candidate {
    double cost, x, y;
};

// Largest width and height of the cells' parts turned to `rotation`.
void largestExtent(const Planner& pl, const std::vector<ArrayCell>& cells, double rotation, double& w, double& h) {
    // With no cells both stay 0, so callers reject arrays of fewer than two cells before relying
    // on the result.
    w = h = 0;
    for (const ArrayCell& c : cells) {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The extents are taken about the part's origin, so the differences below give the size
        // after turning, whatever the part's present rotation.
        turnedExtent(pl.board.parts[static_cast<size_t>(c.part)], rotation, x0, y0, x1, y1);
        w = std::max(w, x1 - x0);
        h = std::max(h, y1 - y0);
    }
}

// A stated pitch raised to the part size, or the size and the gap when none is stated.
double pitchOf(double stated, double size, double gap) { return stated > 0 ? std::max(stated, size) : size + gap; }

} // namespace

// Maps members to cells in row-major order. The row and column come from the position k in the
// member list, so an empty or unknown member leaves a hole instead of shifting the later ones.
// With 3 columns, k = 4 gives row 1, column 1. Without a column count everything goes into one
// row.
std::vector<ArrayCell> Planner::cellsOf(const Array& array) const {
    std::vector<ArrayCell> out;
    for (size_t k = 0; k < array.members.size(); ++k) {
        if (array.members[k].empty()) continue;
        const auto it = indexOf.find(array.members[k]);
        if (it == indexOf.end()) continue;
        const int kk = static_cast<int>(k);
        out.push_back(array.cols > 0 ? ArrayCell{it->second, kk / array.cols, kk % array.cols} : ArrayCell{it->second, 0, kk});
    }
    return out;
}

// Flips the unpinned members that stand on the other side and returns just those, so that a caller
// whose search fails can flip them back.
std::vector<int> Planner::bringToSide(const std::vector<ArrayCell>& cells, int side) {
    std::vector<int> turned;
    for (const ArrayCell& c : cells) {
        Part& p = board.parts[static_cast<size_t>(c.part)];
        if (sideOf(p) == side || pinned[static_cast<size_t>(c.part)]) continue;
        // Going to the top is always allowed; going to the bottom needs an option that permits it
        // and a part with no reason to face up. A part that may not flip stays on its own side,
        // and gridFits later tests it there.
        const bool allowed = side == AIPcbMetrics::kTopLayer || (options.sides != "top" && mustFaceUp(p).empty());
        if (!allowed) continue;
        flip(p);
        turned.push_back(c.part);
    }
    return turned;
}

// Measures the grid with the first cell's origin at (0, 0). The box therefore tells how far the
// parts reach on either side of that origin, which floorplanArrays needs to line up outer edges.
Planner::GridFootprint Planner::footprintOf(const Array& array, const std::vector<ArrayCell>& cells,
                                            double rotation) const {
    GridFootprint f;
    f.rotation = rotation;
    f.turned = turnedFrom(rotation, array.rotation);
    double w = 0, h = 0;
    largestExtent(*this, cells, rotation, w, h);
    // After a quarter turn the stated pitches change axes: 10 x 5 mm becomes 5 mm between columns
    // and 10 mm between rows. The row and column numbers themselves stay as they are.
    f.px = pitchOf(f.turned ? array.pitchYMm : array.pitchXMm, w, options.gap_mm);
    f.py = pitchOf(f.turned ? array.pitchXMm : array.pitchYMm, h, options.gap_mm);
    // An inverted box, so the first cell's bounds replace all four limits.
    f.box = Bounds{1e300, 1e300, -1e300, -1e300};
    for (const ArrayCell& c : cells) {
        const Bounds b = boxAt(c.part, c.col * f.px, c.row * f.py, rotation);
        f.box.minX = std::min(f.box.minX, b.minX);
        f.box.minY = std::min(f.box.minY, b.minY);
        f.box.maxX = std::max(f.box.maxX, b.maxX);
        f.box.maxY = std::max(f.box.maxY, b.maxY);
    }
    return f;
}

// Here x and y are the origin of the cell at row 0, column 0, not a corner of the grid. Each cell
// is tested on the side its part is on now, so bringToSide has to run first. The cells are not
// compared with each other; their spacing rests on the pitch.
bool Planner::gridFits(const std::vector<ArrayCell>& cells, double x, double y, double px, double py, double rotation,
                       double gap) const {
    for (const ArrayCell& c : cells) {
        const int side = sideOf(board.parts[static_cast<size_t>(c.part)]);
        if (!fits(c.part, side, boxAt(c.part, x + c.col * px, y + c.row * py, rotation), gap)) return false;
    }
    return true;
}

// Commits a grid that gridFits has accepted; nothing is tested again here.
void Planner::layGrid(const Array& array, const std::vector<ArrayCell>& cells, double x, double y, double px,
                      double py, double rotation, std::vector<int>& list) {
    for (const ArrayCell& c : cells) {
        const size_t k = static_cast<size_t>(c.part);
        place(board.parts[k], x + c.col * px, y + c.row * py, rotation);
        // Marking the part as grid member and kept makes liftLoose pass over it, so a later array
        // cannot push this grid aside.
        laid[k] = gridMember[k] = kept[k] = 1;
        // Rows and columns are counted from 1 in the text: row 0, column 2 reads "row 1 column 3".
        reasons[k] = array.id + ", row " + std::to_string(c.row + 1) + " column " + std::to_string(c.col + 1);
        removeAll(list, c.part);
        ++placedFromScratch;
    }
}

// Clears the laid flag of movable parts but leaves their coordinates alone, so giveWay can still
// compare their old boxes with the new grid. The returned list holds only parts that were laid,
// which is why setting their flags back to 1 restores the former state exactly.
std::vector<int> Planner::liftLoose(const std::vector<ArrayCell>& cells) {
    std::vector<int> lifted;
    for (size_t i = 0; i < board.parts.size(); ++i) {
        if (!laid[i] || pinned[i] || gridMember[i] || kept[i]) continue;
        bool cell = false;
        for (const ArrayCell& c : cells) cell = cell || c.part == static_cast<int>(i);
        // The array's own members are left out because the caller saves and restores their flags
        // itself.
        if (cell) continue;
        laid[i] = 0;
        lifted.push_back(static_cast<int>(i));
    }
    return lifted;
}

// Settles each lifted part after a grid is laid: one that clashes goes into the work list and
// stays unlaid, the others are laid again where they stood. Returns the number that lost their
// place.
int Planner::giveWay(const std::vector<int>& lifted, const std::vector<int>& laidParts, std::vector<int>& list) {
    int gaveWay = 0;
    for (int l : lifted) {
        const size_t lk = static_cast<size_t>(l);
        const Bounds lb = boxOf(l);
        bool clash = false;
        for (int c : laidParts) {
            const size_t ck = static_cast<size_t>(c);
            const bool sameSide = sideOf(board.parts[lk]) == sideOf(board.parts[ck]);
            // Parts on opposite sides can share an area unless one of them has pins through the
            // board, since such pins take up room on both sides.
            if ((sameSide || throughPinned[lk] || throughPinned[ck]) && boxesConflict(lb, boxOf(c), options.gap_mm)) {
                clash = true;
                break;
            }
        }
        if (clash) {
            addOnce(list, l);
            ++gaveWay;
        } else {
            laid[lk] = 1;
        }
    }
    return gaveWay;
}

// Searches for a joint place for two grids and takes the first that fits, so the loop order is the
// order of preference: layout, rotations, which grid comes first, distance from the edge, then
// offset from the middle. On false, flags and sides are as they were found.
bool Planner::floorplanArrays(const Array& a, const Array& b, std::vector<int>& list) {
    const std::vector<ArrayCell> ca = cellsOf(a), cb = cellsOf(b);
    if (ca.size() < 2 || cb.size() < 2) return false;
    for (const auto* cells : {&ca, &cb})
        for (const ArrayCell& c : *cells)
            if (pinned[static_cast<size_t>(c.part)]) return false;
    // The first cell decides the side for the whole array. Two arrays that start on different
    // sides are not paired, as they would not share one room.
    const int side = sideOf(board.parts[static_cast<size_t>(ca[0].part)]);
    if (sideOf(board.parts[static_cast<size_t>(cb[0].part)]) != side) return false;

    std::vector<int> turned = bringToSide(ca, side);
    for (int t : bringToSide(cb, side)) turned.push_back(t);
    // Both arrays are passed together so that neither has its members lifted as loose parts.
    std::vector<ArrayCell> both = ca;
    both.insert(both.end(), cb.begin(), cb.end());
    const std::vector<int> lifted = liftLoose(both);
    // Flags are saved in the order ca, then cb; the failure path reads them back with one running
    // index and must walk the cells in the same order.
    std::vector<char> wasLaid;
    for (const auto* cells : {&ca, &cb})
        for (const ArrayCell& c : *cells) {
            wasLaid.push_back(laid[static_cast<size_t>(c.part)]);
            laid[static_cast<size_t>(c.part)] = 0;
        }
    const Room& room = side == AIPcbMetrics::kBottomLayer ? bottomRoom : topRoom;
    const double rw = room.maxX - room.minX, rh = room.maxY - room.minY;
    // The distance between the grids is at least 1.5 mm: a gap of 0.2 gives 1.5, a gap of 1 gives
    // 3.
    const double spacing = std::max(3 * options.gap_mm, 1.5);
    // Layouts along the longer side of the room come first, because the two lengths add up in that
    // direction.
    const std::vector<std::string> layouts = rw >= rh
                                                 ? std::vector<std::string>{"row-top", "row-bottom", "column-left", "column-right"}
                                                 : std::vector<std::string>{"column-left", "column-right", "row-top", "row-bottom"};
    // The stated rotations of both arrays are tried before turning one, and turning one before
    // turning both.
    const double rots[4][2] = {{a.rotation, b.rotation},
                               {a.rotation, modulo360(b.rotation + 90)},
                               {modulo360(a.rotation + 90), b.rotation},
                               {modulo360(a.rotation + 90), modulo360(b.rotation + 90)}};
    struct Grid {
        const Array* array;
        const std::vector<ArrayCell>* cells;
        GridFootprint f;
        double ox, oy;
    };
    bool found = false;
    std::string layoutFound;
    Grid first{}, second{};
    for (const std::string& layout : layouts) {
        const bool row = layout.rfind("row", 0) == 0;
        for (int rp = 0; rp < 4 && !found; ++rp)
            for (int order = 0; order < 2 && !found; ++order) {
                Grid g1{&a, &ca, footprintOf(a, ca, rots[rp][0]), 0, 0};
                Grid g2{&b, &cb, footprintOf(b, cb, rots[rp][1]), 0, 0};
                // Swapping puts b on the left or on top, which can help when the obstacles are not
                // symmetric.
                if (order == 1) std::swap(g1, g2);
                const double w1 = g1.f.box.maxX - g1.f.box.minX, h1 = g1.f.box.maxY - g1.f.box.minY;
                const double w2 = g2.f.box.maxX - g2.f.box.minX, h2 = g2.f.box.maxY - g2.f.box.minY;
                const double needW = row ? w1 + spacing + w2 : std::max(w1, w2);
                const double needH = row ? std::max(h1, h2) : h1 + spacing + h2;
                // Grids of 30 and 20 mm with 1.5 mm between them need 51.5 mm; in a room 60 mm
                // wide that leaves a slack of 8.5, while a room of 50 mm is skipped without any
                // search.
                if (needW > rw || needH > rh) continue;
                const double slack = row ? rw - needW : rh - needH;
                // Moves the pair inward from the edge in steps of 0.25 mm, from 0 up to 4 mm.
                for (int ei = 0; ei <= 16 && !found; ++ei) {
                    const double e = 0.25 * ei;
                    // Slides the pair away from the centred position in steps of 0.5 mm, up to
                    // half a millimetre past half the slack. With a slack of 10 the last offset is
                    // 5.5.
                    for (int ti = 0; 0.5 * ti <= slack / 2 + 0.5 && !found; ++ti) {
                        const double t = 0.5 * ti;
                        for (int sgn = 1; sgn >= -1 && !found; sgn -= 2) {
                            // An offset of 0 is the same place for both signs, so it is tried
                            // once.
                            if (sgn < 0 && ti == 0) continue;
                            double l1 = 0, t1 = 0, l2 = 0, t2 = 0;
                            if (layout == "row-top") {
                                l1 = room.minX + slack / 2 + sgn * t;
                                t1 = room.minY + e;
                                l2 = l1 + w1 + spacing;
                                t2 = room.minY + e;
                            } else if (layout == "row-bottom") {
                                l1 = room.minX + slack / 2 + sgn * t;
                                // Each grid subtracts its own height, so the lower edges line up
                                // even when the heights differ. The right-hand column does the
                                // same with the widths.
                                t1 = room.maxY - e - h1;
                                l2 = l1 + w1 + spacing;
                                t2 = room.maxY - e - h2;
                            } else if (layout == "column-left") {
                                l1 = room.minX + e;
                                t1 = room.minY + slack / 2 + sgn * t;
                                l2 = room.minX + e;
                                t2 = t1 + h1 + spacing;
                            } else {
                                l1 = room.maxX - e - w1;
                                t1 = room.minY + slack / 2 + sgn * t;
                                l2 = room.maxX - e - w2;
                                t2 = t1 + h1 + spacing;
                            }
                            // Converts the wanted box corner to the origin of the first cell: if
                            // the box reaches 2 mm left of that origin, minX is -2 and a left edge
                            // at 10 gives an origin of 12.
                            g1.ox = l1 - g1.f.box.minX;
                            g1.oy = t1 - g1.f.box.minY;
                            g2.ox = l2 - g2.f.box.minX;
                            g2.oy = t2 - g2.f.box.minY;
                            if (!gridFits(*g1.cells, g1.ox, g1.oy, g1.f.px, g1.f.py, g1.f.rotation, options.gap_mm) ||
                                !gridFits(*g2.cells, g2.ox, g2.oy, g2.f.px, g2.f.py, g2.f.rotation, options.gap_mm))
                                continue;
                            found = true;
                            first = g1;
                            second = g2;
                            layoutFound = layout;
                        }
                    }
                }
            }
        if (found) break;
    }
    if (!found) {
        // Undo everything the search changed: lifted parts count as laid again, members get their
        // saved flags, and flipped parts return to their side.
        for (int l : lifted) laid[static_cast<size_t>(l)] = 1;
        size_t k = 0;
        for (const auto* cells : {&ca, &cb})
            for (const ArrayCell& c : *cells) laid[static_cast<size_t>(c.part)] = wasLaid[k++];
        for (int t : turned) flip(board.parts[static_cast<size_t>(t)]);
        return false;
    }
    std::vector<int> laidParts;
    for (const Grid* g : {&first, &second}) {
        layGrid(*g->array, *g->cells, g->ox, g->oy, g->f.px, g->f.py, g->f.rotation, list);
        for (const ArrayCell& c : *g->cells) laidParts.push_back(c.part);
    }
    // Both grids have to be laid before this call, so that each lifted part is held against the
    // members of both.
    const int gaveWay = giveWay(lifted, laidParts, list);
    const auto turnedWord = [](const Grid& g) { return g.f.turned ? std::string(" (turned a quarter)") : std::string(); };
    std::string phrase;
    if (layoutFound == "row-top")
        phrase = std::string("in a row along the ") + "top" + " edge, " + "tops" + " aligned";
    else if (layoutFound == "row-bottom")
        phrase = std::string("in a row along the ") + "bottom" + " edge";
    else if (layoutFound == "column-left")
        phrase = std::string("in a column along the ") + "left" + " edge, " + "left sides" + " aligned";
    else
        phrase = std::string("in a column along the ") + "right" + " edge";
    std::string note = first.array->id + turnedWord(first) + " and " + second.array->id + turnedWord(second) +
                       " laid together " + phrase;
    if (gaveWay > 0) note += "; " + std::to_string(gaveWay) + " part(s) Update PCB had left there gave way";
    notes.push_back(note);
    for (const Grid* g : {&first, &second}) {
        const Array& arr = *g->array;
        notes.push_back(arr.id + ": " + std::to_string(g->cells->size()) + " part(s) laid as a " +
                        std::to_string(arr.rows) + " x " + std::to_string(arr.cols) + " grid at " + mm1(g->f.px) +
                        " x " + mm1(g->f.py) + " mm" + turnedWord(*g));
    }
    emit("seed", "grids laid together", 0, 0);
    return true;
}

// Lays one array, or leaves it with a note saying why not. The early returns come before any part
// is flipped or any flag is cleared, so they need no undoing.
void Planner::layArray(const Array& arr, std::vector<int>& list) {
    const std::vector<ArrayCell> cells = cellsOf(arr);
    if (cells.size() < 2) {
        notes.push_back(arr.id + ": fewer than two of its parts are on this board");
        return;
    }
    for (const ArrayCell& c : cells)
        if (pinned[static_cast<size_t>(c.part)]) {
            notes.push_back(arr.id + ": a member is pinned by the enclosure; the grid was not laid");
            return;
        }
    const int side = sideOf(board.parts[static_cast<size_t>(cells[0].part)]);
    const Room& room = side == AIPcbMetrics::kBottomLayer ? bottomRoom : topRoom;
    const std::vector<int> turned = bringToSide(cells, side);
    std::vector<char> wasLaid;
    for (const ArrayCell& c : cells) {
        wasLaid.push_back(laid[static_cast<size_t>(c.part)]);
        // Members stop counting as laid during the search, so that the array can be put over its
        // own former place.
        laid[static_cast<size_t>(c.part)] = 0;
    }
    std::vector<double> rotations{arr.rotation};
    // Only an array made by a rule may be turned a quarter; the others keep their stated rotation.
    if (isRule(arr)) rotations.push_back(modulo360(arr.rotation + 90));
    // Raised to at least 1 so that the spans (cols - 1) and (rows - 1) cannot go negative.
    const int rows = std::max(arr.rows, 1), cols = std::max(arr.cols, 1);

    // ready says the sweep has been worked out, any that the grid fits the room's extent at all.
    // They are separate so that a hopeless sweep is also worked out just once.
    struct Sweep {
        bool ready = false;
        bool any = false;
        double px = 0, py = 0;
        std::vector<Candidate> candidates;
    };
    // Candidates per mode and rotation, sorted once and reused by every pass and gap.
    std::vector<Sweep> sweeps(2 * rotations.size());
    const auto sweepOf = [&](int mode, size_t ri) -> Sweep& {
        // The slots run by mode, then by rotation: with two rotations, mode 1 and rotation 0 is
        // slot 2. The vector is never resized after this, so the returned reference stays valid.
        Sweep& s = sweeps[static_cast<size_t>(mode) * rotations.size() + ri];
        if (s.ready) return s;
        s.ready = true;
        const double r = rotations[ri];
        const bool quarter = turnedFrom(r, arr.rotation);
        double w = 0, h = 0;
        largestExtent(*this, cells, r, w, h);
        // Mode 0 uses the stated pitch, raised where the parts are larger; mode 1 drops it for the
        // largest part size plus the gap.
        if (mode == 0) {
            s.px = pitchOf(quarter ? arr.pitchYMm : arr.pitchXMm, w, options.gap_mm);
            s.py = pitchOf(quarter ? arr.pitchXMm : arr.pitchYMm, h, options.gap_mm);
        } else {
            s.px = w + options.gap_mm;
            s.py = h + options.gap_mm;
        }
        // Limits for the first cell, leaving space for the rest of the grid. In a room from 0 to
        // 100 with parts 10 wide and 3 columns at 12, x runs from 5 to 71; an upper limit below
        // the lower one means the grid is too large.
        const double xmin = room.minX + w / 2, xmax = room.maxX - w / 2 - (cols - 1) * s.px;
        const double ymin = room.minY + h / 2, ymax = room.maxY - h / 2 - (rows - 1) * s.py;
        if (xmax < xmin || ymax < ymin) return s;
        s.any = true;
        // The first cell's position when the whole grid is centred: in the same example 50 - 12 =
        // 38.
        const double cx = (room.minX + room.maxX) / 2 - (cols - 1) * s.px / 2;
        const double cy = (room.minY + room.maxY) / 2 - (rows - 1) * s.py / 2;
        // The region sets a target and which direction is dear to leave. For "top-left" a step of
        // 1 mm to the right costs 4 and 1 mm down costs 1, so the grid slides down the left side;
        // "left-top" does the reverse. An empty or unknown region aims at the centre with equal
        // weights.
        double ax = cx, ay = cy, wx = 1, wy = 1;
        const std::string& g = arr.region;
        if (g == "top") { ay = ymin; wy = 4; }
        else if (g == "bottom") { ay = ymax; wy = 4; }
        else if (g == "left") { ax = xmin; wx = 4; }
        else if (g == "right") { ax = xmax; wx = 4; }
        else if (g == "top-left") { ax = xmin; ay = ymin; wx = 4; }
        else if (g == "top-right") { ax = xmax; ay = ymin; wx = 4; }
        else if (g == "left-top") { ax = xmin; ay = ymin; wy = 4; }
        else if (g == "left-bottom") { ax = xmin; ay = ymax; wy = 4; }
        else if (g == "bottom-left") { ax = xmin; ay = ymax; wx = 4; }
        else if (g == "bottom-right") { ax = xmax; ay = ymax; wx = 4; }
        // Positions are computed from an integer step so rounding does not add up, and the small
        // tolerance keeps a last step that lands on the limit.
        for (int i = 0; xmin + 0.5 * i <= xmax + 1e-9; ++i)
            for (int j = 0; ymin + 0.5 * j <= ymax + 1e-9; ++j) {
                const double x = xmin + 0.5 * i, y = ymin + 0.5 * j;
                s.candidates.push_back({wx * std::abs(x - ax) + wy * std::abs(y - ay), x, y});
            }
        // Equal costs keep their generation order, so every platform tries them alike.
        std::stable_sort(s.candidates.begin(), s.candidates.end(),
                         [](const Candidate& p, const Candidate& q) { return p.cost < q.cost; });
        return s;
    };

    int laidMode = -1;
    // The stated pitch is tried with everything in place and then with loose parts lifted, before
    // the least pitch gets a turn.
    for (int mode = 0; mode < 2 && laidMode < 0; ++mode)
        for (int pass = 0; pass < 2 && laidMode < 0; ++pass) {
            std::vector<int> lifted;
            if (pass == 1) {
                lifted = liftLoose(cells);
                // With nothing to lift, a second pass would repeat the first.
                if (lifted.empty()) break;
            }
            for (size_t ri = 0; ri < rotations.size() && laidMode < 0; ++ri) {
                Sweep& s = sweepOf(mode, ri);
                if (!s.any) continue;
                const double r = rotations[ri];
                // The full gap is tried first, then none, and both for the stated rotation before
                // the turned one. Candidates are sorted by cost, so the first that fits is the
                // cheapest.
                for (double gap : {options.gap_mm, 0.0}) {
                    const Candidate* hit = nullptr;
                    for (const Candidate& c : s.candidates)
                        if (gridFits(cells, c.x, c.y, s.px, s.py, r, gap)) {
                            hit = &c;
                            break;
                        }
                    if (!hit) continue;
                    layGrid(arr, cells, hit->x, hit->y, s.px, s.py, r, list);
                    std::string note = arr.id + ": " + std::to_string(cells.size()) + " part(s) laid as a " +
                                       std::to_string(arr.rows) + " x " + std::to_string(arr.cols) + " grid at " +
                                       mm1(s.px) + " x " + mm1(s.py) + " mm";
                    if (turnedFrom(r, arr.rotation)) note += ", turned a quarter";
                    if (!arr.region.empty()) note += ", " + arr.region;
                    note += ", first cell at (" + mm1(hit->x) + ", " + mm1(hit->y) + ")";
                    notes.push_back(note);
                    emit("seed", arr.id + " laid as a grid", 0, 0);
                    laidMode = mode;
                    break;
                }
            }
            if (pass == 1) {
                if (laidMode >= 0) {
                    std::vector<int> laidParts;
                    for (const ArrayCell& c : cells) laidParts.push_back(c.part);
                    // giveWay measures with the full gap even when the grid was laid with none, so
                    // a part standing too close gives way as well.
                    const int gave = giveWay(lifted, laidParts, list);
                    if (gave > 0)
                        notes.push_back(arr.id + ": " + std::to_string(gave) +
                                        " part(s) stood where the grid goes; they gave way and were placed again");
                } else {
                    // The lifted parts must count as laid again before the next mode starts, as
                    // its first pass assumes nothing has been moved.
                    for (int l : lifted) laid[static_cast<size_t>(l)] = 1;
                }
            }
        }
    if (laidMode == 1)
        notes.push_back(arr.id + ": the stated pitch found no room; laid at the least pitch its parts' courtyards allow");
    if (laidMode >= 0) return;
    notes.push_back(arr.id + ": no place on the board takes the whole " + std::to_string(arr.rows) + " x " +
                    std::to_string(arr.cols) + " grid at " + mm1(arr.pitchXMm) + " x " + mm1(arr.pitchYMm) +
                    " mm (either way round) beside what is " + "already there; its parts were placed one by one");
    // A member that stood laid before (outside the work list) keeps standing; turned parts go back.
    for (size_t k = 0; k < cells.size(); ++k) laid[static_cast<size_t>(cells[k].part)] = wasLaid[k];
    for (int t : turned) flip(board.parts[static_cast<size_t>(t)]);
}

// Arrays are copied because regions are filled in below and the planner's own list should keep
// what was stated. Grids already kept are left out.
void Planner::placeArrays(std::vector<int>& list) {
    std::vector<Array> copies;
    for (const Array& a : arrays)
        if (!keptGrids.count(a.id)) copies.push_back(a);
    const auto key = [](const Array& a) {
        // Sorts by approximate area: 2 rows of 4 at 10 x 5 mm give 400. The lower limits stop a
        // missing pitch or count from making the product zero.
        return std::max(a.pitchXMm, 0.1) * std::max(a.cols, 1) * std::max(a.rows, 1) * std::max(a.pitchYMm, 0.1);
    };
    std::stable_sort(copies.begin(), copies.end(), [&](const Array& a, const Array& b) { return key(a) > key(b); });
    const auto openRule = [](const Array& a) { return isRule(a) && a.region.empty(); };

    std::vector<size_t> open;
    for (size_t k = 0; k < copies.size(); ++k)
        if (openRule(copies[k])) open.push_back(k);
    if (open.size() >= 2 && floorplanArrays(copies[open[0]], copies[open[1]], list)) {
        // The later index goes first; erasing the earlier one would shift it.
        copies.erase(copies.begin() + static_cast<long>(open[1]));
        copies.erase(copies.begin() + static_cast<long>(open[0]));
    }

    int openCount = 0;
    for (const Array& a : copies) openCount += openRule(a) ? 1 : 0;
    // A single remaining open grid keeps its empty region and aims for the centre. Several take
    // the two corner regions in turn, so a third gets the first corner again.
    if (openCount > 1) {
        const bool wide = topRoom.maxX - topRoom.minX >= topRoom.maxY - topRoom.minY;
        const char* names[2] = {wide ? "top-left" : "left-top", wide ? "top-right" : "left-bottom"};
        int k = 0;
        for (Array& a : copies)
            if (openRule(a)) a.region = names[k++ % 2];
    }

    for (const Array& a : copies) layArray(a, list);
}

} // namespace AIPcbPlacer::detail
