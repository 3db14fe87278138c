// Network construction: copper rasters with cell nodes and sheet links, track chains and
// their joins, pad contacts, hole barrels, series parts, sources, loads and finishing.

#include "hs/dcir/dcir_detail.h"

#include "hs/barrel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <unordered_map>
#include <utility>

namespace HS::DcIr::Detail {

namespace {

// Turns the copper of some nets into a resistor network. Each net and layer is rasterised with 4
// by 4 sub-cells a cell; connected copper in a cell becomes a node, neighbouring cells are linked
// by sheet conductance, and tracks add chains of resistors tied to the raster. Hole barrels,
// sources, loads and series parts follow once all layers exist, since they look up nodes made
// there. Until finish() nodes are raw numbers in a union-find, so a join is a merge; finish()
// renumbers them, and no merge may come after it.
struct Piece {
    std::uint16_t mask = 0;
    int node = -1;
};

// Eight is the most parts that sixteen sub-cells can fall into when parts connect by edges, as on
// a checkerboard, so the fixed array holds any split of a cell.
struct PieceSet {
    Piece p[8];
    int n = 0;
};

// A track point that found no raster copper under it. It stays connected to its own chain alone
// until joinFreeEnds() looks for partners.
struct FreeNode {
    int node = -1;
    Pt at;
    int track = -1;
    double width = 0;
    // True for the first and last point of the track; interior points do not search for a partner
    // but can be found as one.
    bool end = false;
};

// One cell under a pad of another rail's load. The weight is the number of its sub-cells the pad
// covers, 1 to 16, and is made relative to the load's total in finish().
struct SpreadCell {
    int node = -1;
    double weight = 0;
    Pt at;
    int layer = 0;
    std::string net;
};

// The node that stands for a pin. Every further cell and layer of the same pin is merged into it,
// so a pin has one record.
struct ContactRec {
    int node = -1;
    Pt at;
    // Index into the problem's layers, not a layer id; contactsOf() converts it.
    int layerIndex = 0;
    std::string net;
};

using PinKey = std::pair<std::string, std::string>;

// Names the link between two pieces by their cells and sub-cell masks, so linking the same cells a
// second time finds the earlier element and changes it instead of adding a parallel one.
struct SheetKey {
    std::size_t cellA, cellB;
    std::uint16_t maskA, maskB;
    bool operator<(const SheetKey& o) const {
        if (cellA != o.cellA) return cellA < o.cellA;
        if (cellB != o.cellB) return cellB < o.cellB;
        if (maskA != o.maskA) return maskA < o.maskA;
        return maskB < o.maskB;
    }
};

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Pins of a series part side: comma-separated, spaces dropped, empty items skipped.
std::vector<std::string> pinList(const std::string& text) {
    // The comma appended to the text flushes the last item: "1, 2,,A3" gives 1, 2 and A3.
    std::vector<std::string> out;
    std::string item;
    for (char c : text + ",") {
        if (c == ' ') continue;
        if (c != ',') {
            item += c;
            continue;
        }
        if (!item.empty()) out.push_back(item);
        item.clear();
    }
    return out;
}

bool finitePt(const Pt& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

bool finiteRing(const std::vector<Pt>& ring) {
    return std::all_of(ring.begin(), ring.end(), finitePt);
}

// Coordinates are later turned into grid indices, where NaN or infinity has no valid integer, so
// run() rejects such copper before anything is meshed. Track widths are not tested here;
// meshLayer() leaves out chains whose width is not finite and positive.
bool finiteCopper(const NetCopper& c) {
    for (const Area& a : c.areas) {
        if (!finiteRing(a.outline)) return false;
        for (const auto& h : a.holes)
            if (!finiteRing(h)) return false;
    }
    for (const Track& t : c.tracks)
        if (!finiteRing(t.points)) return false;
    for (const Pad& p : c.pads) {
        if (!finitePt(p.at)) return false;
        for (const auto& o : p.outlines)
            if (!finiteRing(o)) return false;
    }
    for (const Via& v : c.vias)
        if (!finitePt(v.at) || !std::isfinite(v.diameter_m)) return false;
    return true;
}

std::vector<Pt> moved(std::vector<Pt> ring, Pt by) {
    for (Pt& p : ring) {
        p.x += by.x;
        p.y += by.y;
    }
    return ring;
}

// Bit 4 * row + column stands for a sub-cell. Shifting this mask left by s selects sub-column s,
// and shifting kRow by 4 * s selects sub-row s: kRow << 8 is 0x0F00, sub-row 2.
constexpr std::uint16_t kColumn = 0x1111;  // sub-column 0
constexpr std::uint16_t kRow = 0x000F;     // sub-row 0

// Holds the state of a single build. The per-layer members are reset by meshLayer(); the raw
// nodes, contacts and spread cells gather over all nets and layers.
class Builder {
public:
    // The rail in the input replaces the problem's own when given. The problem pointer is followed
    // here, so build() tests it first; all referenced objects must outlive the builder.
    Builder(const BuildInput& in, Network& out, std::vector<std::string>& warnings, std::string& error)
        : in_(in), pb_(*in.problem), rail_(in.rail ? *in.rail : in.problem->rail), out_(out),
          warnings_(warnings), error_(error) {}

    bool run();

private:
    // Raw nodes
    int addNode(Pt at, int layer) {
        // The three vectors grow together, and a new node is its own parent, that is, a set of
        // one.
        rawAt_.push_back(at);
        rawLayer_.push_back(layer);
        parent_.push_back(static_cast<int>(parent_.size()));
        return static_cast<int>(parent_.size()) - 1;
    }
    int find(int a) {
        while (parent_[a] != a) {
            // Halves the path on the way up, which keeps later lookups short.
            parent_[a] = parent_[parent_[a]];
            a = parent_[a];
        }
        return a;
    }
    void merge(int a, int b) {
        // A negative number means no node, and such a merge does nothing, so callers may pass a
        // failed lookup.
        if (a < 0 || b < 0) return;
        a = find(a);
        b = find(b);
        if (a == b) return;
        // The smaller number becomes the root, so a merged set keeps the position and layer of its
        // earliest node whatever the order of the merges.
        if (a < b)
            parent_[b] = a;
        else
            parent_[a] = b;
    }

    bool meshLayer(const std::string& net, const NetCopper& copper, int L);
    PieceSet piecesOf(std::size_t cell) const;
    int nodeAtPoint(Pt p) const;
    // False without a raster, so tracks on such a layer treat all their points as off copper.
    bool rasterAt(Pt p) const { return map_ && raster_.at(p.x, p.y); }
    template <class PadTest>
    void linkCells(std::size_t a, std::size_t b, bool xLink, const PadTest* padTest);
    void paintWideTrack(const Track& t, const Bitmap& copy);
    bool meshTrack(const std::string& net, const Track& t, int L);
    void joinFreeEnds();
    void padsOfLayer(const std::string& net, const NetCopper& copper, int L);
    void vias(const std::string& net, const NetCopper& copper);
    void addBarrel(const std::string& net, Pt at, int from, int to, int viaIndex, const std::string& id,
                   double drill);
    std::vector<Contact> contactsOf(const std::string& ref, const std::vector<std::string>& pins) const;
    void sources();
    void loads();
    void series();
    void finish();

    const std::string& sideName() const { return in_.returnSide ? rail_.return_net : rail_.name; }
    const std::vector<std::string>& sidePins(const Source& s) const {
        return in_.returnSide ? s.return_pins : s.pins;
    }
    const std::vector<std::string>& sidePins(const Load& l) const { return in_.returnSide ? l.return_pins : l.pins; }
    // The return side may sit on another part; without a return_ref the source's own part serves
    // both sides.
    const std::string& sideRef(const Source& s) const {
        return in_.returnSide && !s.return_ref.empty() ? s.return_ref : s.ref;
    }
    int layerId(int index) const {
        if (pb_.layers.empty()) return 0;
        // Out-of-range indices are pulled to the nearest layer instead of failing.
        index = std::clamp(index, 0, static_cast<int>(pb_.layers.size()) - 1);
        return pb_.layers[index].id;
    }

    const BuildInput& in_;
    const Problem& pb_;
    const Rail& rail_;
    Network& out_;
    std::vector<std::string>& warnings_;
    std::string& error_;
    double cell_ = 1e-4;

    std::vector<Pt> rawAt_;
    std::vector<int> rawLayer_;
    std::vector<int> parent_;

    // State of the (net, layer) being meshed.
    Map* map_ = nullptr;
    // Position of the current map in the network. Link elements store this number rather than
    // map_, because that pointer is lost when the map list grows.
    int mapIndex_ = -1;
    int layer_ = 0;
    // Copper of the current layer at a quarter of the cell size, with the same origin as the map.
    Bitmap raster_;
    std::vector<std::uint16_t> masks_;
    // Holds the cells whose copper falls into two or more separate parts. A cell not listed has
    // one node for all its copper.
    std::unordered_map<std::size_t, std::vector<Piece>> pieces_;
    std::map<SheetKey, std::size_t> sheetEdges_;
    // Marks cells that belong to a contact pad, where meshTrack() does not add the way to the cell
    // centre.
    std::vector<std::uint8_t> padCells_;
    std::vector<FreeNode> freeNodes_;

    // Ordered by part and then pin, so all pins of a part are one contiguous range for
    // lower_bound().
    std::map<PinKey, ContactRec> contacts_;
    std::map<PinKey, std::vector<SpreadCell>> spread_;
    std::set<PinKey> smallPads_;                     // pads too small to be a contact
    std::vector<std::vector<Contact>> padContacts_;  // per load, own loads only
    std::vector<std::vector<double>> spreadWeights_;  // per load, spread loads only
    bool sameDepthWarned_ = false;
};

// Meshes every net on every layer, then adds what spans layers or needs the contacts, then
// renumbers. False comes with error_ set; copper that is absent or not connected gives a warning
// and the build goes on.
bool Builder::run() {
    out_ = Network{};
    out_.nets = in_.nets;
    out_.returnSide = in_.returnSide;
    if (!std::isfinite(in_.cell)) {
        error_ = "the cell size is not a finite number";
        return false;
    }
    // A zero, negative or tiny cell becomes 1e-6 m, which keeps later divisions by the cell
    // finite.
    cell_ = std::max(in_.cell, 1e-6);
    for (const std::string& net : in_.nets) {
        const NetCopper* copper = pb_.net(net);
        if (copper && !finiteCopper(*copper)) {
            error_ = "net " + net + ": copper at a coordinate that is not a finite number";
            return false;
        }
    }
    for (const std::string& net : in_.nets) {
        const NetCopper* copper = pb_.net(net);
        if (!copper) {
            warnings_.push_back("net " + net + ": no copper read from the board");
            continue;
        }
        for (int L = 0; L < static_cast<int>(pb_.layers.size()); ++L) {
            // Cancelling is noticed between layers, so one layer is finished before the build
            // stops.
            if (in_.cancel && in_.cancel->load()) {
                error_ = "cancelled";
                return false;
            }
            if (!meshLayer(net, *copper, L)) return false;
        }
    }
    // The layer state ends here. Barrels search the finished maps of all layers, which is why vias
    // wait for the loop above.
    map_ = nullptr;
    for (const std::string& net : in_.nets)
        if (const NetCopper* copper = pb_.net(net)) vias(net, *copper);
    sources();
    loads();
    series();
    finish();
    return true;
}

PieceSet Builder::piecesOf(std::size_t cell) const {
    PieceSet s;
    auto it = pieces_.find(cell);
    if (it != pieces_.end()) {
        for (const Piece& p : it->second) s.p[s.n++] = p;
    } else {
        // An unsplit cell acts as one piece, so linkCells() needs no separate case for it.
        s.p[0] = {masks_[cell], map_->node[cell]};
        s.n = 1;
    }
    return s;
}

// Finds the raw node of the copper at a point, or -1 off the grid or in a cell without copper. The
// point itself may lie on an empty sub-cell of a cell that has copper.
int Builder::nodeAtPoint(Pt p) const {
    if (!map_) return -1;
    int col, row;
    if (!map_->at(p.x, p.y, col, row)) return -1;
    const std::size_t cell = static_cast<std::size_t>(row) * map_->nx + col;
    auto it = pieces_.find(cell);
    if (it != pieces_.end()) {
        const double q = cell_ / 4;
        // In a split cell the sub-cell decides: with a 0.4 mm cell and a point 0.25 mm right of
        // and 0.15 mm along y from the cell corner, c is 2, r is 1 and bit 6 is tested. The clamp
        // catches rounding at the cell border.
        const int c = std::clamp(static_cast<int>(std::floor((p.x - (map_->x0 + col * cell_)) / q)), 0, 3);
        const int r = std::clamp(static_cast<int>(std::floor((p.y - (map_->y0 + row * cell_)) / q)), 0, 3);
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << (4 * r + c));
        for (const Piece& piece : it->second)
            if (piece.mask & bit) return piece.node;
    }
    // No piece covers that sub-cell, or the cell is whole: the cell's first node answers.
    return map_->node[cell];
}

// Mean of the covered sub-cell centres, measured from the cell corner. Mask 0x0003 in a 0.4 mm
// cell gives (0.1, 0.05) mm; an empty mask gives the middle of the cell.
Pt pieceCentre(std::uint16_t mask, double cell) {
    if (!mask) return {cell / 2, cell / 2};
    double sx = 0, sy = 0;
    int n = 0;
    for (int b = 0; b < 16; ++b) {
        if (!(mask & (1u << b))) continue;
        sx += (b % 4 + 0.5) * cell / 4;
        sy += (b / 4 + 0.5) * cell / 4;
        ++n;
    }
    return {sx / n, sy / n};
}

// Computes the conductance between the pieces of two neighbouring cells; b must be the right
// (xLink) or next-row neighbour of a. The way between the centres is cut into four lanes in
// series, a quarter cell long each. A lane with n covered sub-cells conducts n times the sheet
// value, so four full lanes give sheet / (4 * 1/4), one square. With a pad test, lanes inside the
// pad add no resistance.
template <class PadTest>
void Builder::linkCells(std::size_t a, std::size_t b, bool xLink, const PadTest* padTest) {
    Map& m = *map_;
    const PieceSet pa = piecesOf(a), pbs = piecesOf(b);
    const int colA = static_cast<int>(a % m.nx), rowA = static_cast<int>(a / m.nx);
    const int colB = static_cast<int>(b % m.nx), rowB = static_cast<int>(b / m.nx);
    // Lanes 0 and 1 lie in A (its sub-columns or sub-rows 2 and 3), lanes 2 and 3 in B (0 and 1).
    const std::uint16_t laneMask[4] = {
        static_cast<std::uint16_t>(xLink ? kColumn << 2 : kRow << 8),
        static_cast<std::uint16_t>(xLink ? kColumn << 3 : kRow << 12),
        static_cast<std::uint16_t>(xLink ? kColumn : kRow),
        static_cast<std::uint16_t>(xLink ? kColumn << 1 : kRow << 4),
    };
    bool inPad[4] = {false, false, false, false};
    if (padTest) {
        for (int k = 0; k < 4; ++k) {
            const int c = k < 2 ? colA : colB, r = k < 2 ? rowA : rowB;
            const int sub = k < 2 ? k + 2 : k - 2;
            int inside = 0;
            for (int i = 0; i < 4; ++i) {
                // These are sub-cell positions on the whole layer raster; the pad test shifts them
                // to its own smaller raster.
                const int sx = xLink ? 4 * c + sub : 4 * c + i;
                const int sy = xLink ? 4 * r + i : 4 * r + sub;
                inside += (*padTest)(sx, sy) ? 1 : 0;
            }
            // Half of a lane's four sub-cells is enough to count the lane as pad.
            inPad[k] = inside >= 2;
        }
    }
    for (int i = 0; i < pa.n; ++i) {
        for (int j = 0; j < pbs.n; ++j) {
            const std::uint16_t ma = pa.p[i].mask, mb = pbs.p[j].mask;
            const std::uint16_t facingA = xLink ? static_cast<std::uint16_t>(kColumn << 3)
                                                : static_cast<std::uint16_t>(kRow << 12);
            const std::uint16_t facingB = xLink ? kColumn : kRow;
            // Facing pairs share their row (x-link) or column (y-link) within the cell.
            const std::uint16_t shiftedA = xLink ? static_cast<std::uint16_t>((ma & facingA) >> 3)
                                                 : static_cast<std::uint16_t>((ma & facingA) >> 12);
            double v = 0;
            // Pieces conduct when a sub-cell of one touches a sub-cell of the other across the
            // shared border. Copper that meets at a corner stays apart.
            if (shiftedA & mb & facingB) {
                int n[4];
                for (int k = 0; k < 4; ++k) n[k] = __builtin_popcount((k < 2 ? ma : mb) & laneMask[k]);
                // The lanes run from K up to J, without outer lanes that hold no copper. If A has
                // copper in its last sub-column alone and B is full, lane 0 drops out: S = 3/4 and
                // the conductance is 1.33 times the sheet value.
                int K = -1, J = -1;
                if (n[0] > 0 || inPad[0])
                    K = 0;
                else if (n[1] > 0 || inPad[1])
                    K = 1;
                if (n[3] > 0 || inPad[3])
                    J = 4;
                else if (n[2] > 0 || inPad[2])
                    J = 3;
                if (K >= 0 && J >= 0) {
                    double S = 0;
                    bool open = false;
                    for (int k = K; k < J; ++k) {
                        if (inPad[k]) continue;
                        if (n[k] == 0) {
                            open = true;
                            break;
                        }
                        S += 1.0 / n[k];
                    }
                    // S is zero when all counted lanes lie in the pad. A value of 16 squares in
                    // parallel then serves as a strong but finite link.
                    if (!open) v = S > 0 ? m.sheet / S : 16 * m.sheet;
                }
            }
            const float vf = static_cast<float>(v);
            // The first pieces of both cells are the nodes stored in the map, so their link goes
            // into the map arrays; all other pairs need an element of their own. Writing here
            // replaces the value of an earlier call.
            if (i == 0 && j == 0) {
                (xLink ? m.gRight : m.gDown)[a] = vf;
                continue;
            }
            const SheetKey key{a, b, ma, mb};
            auto it = sheetEdges_.find(key);
            // padsOfLayer() links cells again with the pad test, and the new conductance replaces
            // the old one.
            if (it != sheetEdges_.end()) {
                out_.elements[it->second].g = vf;
            } else if (vf > 0) {
                Element e;
                e.kind = Element::Kind::link;
                e.a = pa.p[i].node;
                e.b = pbs.p[j].node;
                e.g = vf;
                e.index = mapIndex_;
                e.layer = layerId(layer_);
                const Pt ca = pieceCentre(ma, cell_), cb = pieceCentre(mb, cell_);
                e.p0 = {m.x0 + colA * cell_ + ca.x, m.y0 + rowA * cell_ + ca.y};
                e.p1 = {m.x0 + colB * cell_ + cb.x, m.y0 + rowB * cell_ + cb.y};
                sheetEdges_[key] = out_.elements.size();
                out_.elements.push_back(e);
            }
        }
    }
}

// Paints the parts of a wide track that run near the copper of `copy` into the raster.
void Builder::paintWideTrack(const Track& t, const Bitmap& copy) {
    // The aim is to let current spread sideways where a wide track meets an area or pad; far from
    // other copper the resistor chain of meshTrack() is enough and the raster stays empty.
    const double q = cell_ / 4;
    // Near means within half the track width plus one cell of a painted sub-cell.
    const double R = t.width_m / 2 + cell_;
    const int k = static_cast<int>(std::ceil(R / q));
    auto near = [&](Pt p) {
        const double fx = std::floor((p.x - copy.x0) / q), fy = std::floor((p.y - copy.y0) / q);
        // Checked before the conversion to long, which is undefined for values out of range; the
        // comparison is also false for NaN.
        if (!(std::fabs(fx) < 2e9 && std::fabs(fy) < 2e9)) return false;
        const long sx = static_cast<long>(fx), sy = static_cast<long>(fy);
        for (long dj = -k; dj <= k; ++dj) {
            const long y = sy + dj;
            if (y < 0 || y >= copy.height) continue;
            for (long di = -k; di <= k; ++di) {
                const long x = sx + di;
                if (x < 0 || x >= copy.width) continue;
                if (q * q * static_cast<double>(di * di + dj * dj) > R * R) continue;
                if (copy.bits[static_cast<std::size_t>(y) * copy.width + x]) return true;
            }
        }
        return false;
    };
    // The arc tolerance is 2 micrometres; moved() shifts one copy of this disc to each segment end
    // that is painted.
    const std::vector<Pt> cap = disc(t.width_m / 2, 2e-6);
    for (std::size_t s = 0; s + 1 < t.points.size(); ++s) {
        const Pt P0 = t.points[s], P1 = t.points[s + 1];
        const double dx = P1.x - P0.x, dy = P1.y - P0.y;
        const double len = std::hypot(dx, dy);
        // Samples lie at most half a cell apart, with one step at least so that a segment without
        // length is still looked at.
        const long n = std::max(1L, static_cast<long>(std::ceil(len / (cell_ / 2))));
        auto paintRun = [&](long a, long b) {
            // Each run reaches half a sample beyond its outer points, within the segment: for n =
            // 10, samples 3 to 5 paint from 0.25 to 0.55 of the length.
            const double t0 = std::max((a - 0.5) / n, 0.0), t1 = std::min((b + 0.5) / n, 1.0);
            const Pt A{P0.x + t0 * dx, P0.y + t0 * dy}, B{P0.x + t1 * dx, P0.y + t1 * dy};
            const double plen = std::hypot(B.x - A.x, B.y - A.y);
            if (plen > 0) {
                const double nx = -(B.y - A.y) / plen * t.width_m / 2, ny = (B.x - A.x) / plen * t.width_m / 2;
                const std::vector<Pt> rect = {{A.x + nx, A.y + ny}, {B.x + nx, B.y + ny}, {B.x - nx, B.y - ny},
                                              {A.x - nx, A.y - ny}};
                raster_.fill({&rect});
            }
            // The round end is painted where the run touches the segment's own end, which also
            // closes the corner to the next segment. A cut in mid-segment stays straight.
            if (t0 <= 0) {
                const std::vector<Pt> d = moved(cap, P0);
                raster_.fill({&d});
            }
            if (t1 >= 1) {
                const std::vector<Pt> d = moved(cap, P1);
                raster_.fill({&d});
            }
        };
        long runStart = -1;
        for (long i = 0; i <= n; ++i) {
            const Pt Pi{P0.x + (static_cast<double>(i) / n) * dx, P0.y + (static_cast<double>(i) / n) * dy};
            if (near(Pi)) {
                if (runStart < 0) runStart = i;
            } else if (runStart >= 0) {
                paintRun(runStart, i - 1);
                runStart = -1;
            }
        }
        // A run that lasts to the final sample has no far point after it to close it.
        if (runStart >= 0) paintRun(runStart, n);
    }
}

// Builds raster, map, nodes, links, pad contacts and track chains of one net on one layer, in that
// order, since each step looks up what the earlier ones made. True also when the layer has nothing
// of the net; false with error_ set when a grid or track is too large.
bool Builder::meshLayer(const std::string& net, const NetCopper& copper, int L) {
    map_ = nullptr;
    mapIndex_ = -1;
    layer_ = L;
    pieces_.clear();
    sheetEdges_.clear();
    freeNodes_.clear();
    padCells_.clear();

    // The layer range is inclusive and from and to may come in either order.
    auto viaSpans = [L](const Via& v) { return L >= std::min(v.from, v.to) && L <= std::max(v.from, v.to); };
    Pt lo, hi;
    if (copperBox(copper, L, lo, hi)) {
        const double minX = lo.x, minY = lo.y, maxX = hi.x, maxY = hi.y;
        const double cell = cell_;
        double s = pb_.settings.grid_shift;
        if (!std::isfinite(s)) s = 0;
        const double fx = s - std::floor(s), fy = s / 2 - std::floor(s / 2);
        // The origin sits on multiples of the cell plus the shift, so maps of different nets and
        // layers share their grid lines. It lies one to two cells below the copper: cell 1,
        // minimum 3.2 and shift 0.5 give 1.5. The y shift is half of the x shift.
        const double x0 = cell * (fx + std::floor(minX / cell - 1 - fx));
        const double y0 = cell * (fy + std::floor(minY / cell - 1 - fy));
        const double nxD = std::ceil((maxX - x0) / cell) + 1, nyD = std::ceil((maxY - y0) / cell) + 1;
        // The size is compared as a double first, written so that NaN fails too; the exact integer
        // product is formed after that test has passed.
        if (!(nxD * nyD <= static_cast<double>(kMaxMapCells)) ||
            static_cast<std::int64_t>(nxD) * static_cast<std::int64_t>(nyD) > kMaxMapCells) {
            std::string count;
            if (nxD < 4e9 && nyD < 4e9) {
                count = std::to_string(static_cast<std::uint64_t>(nxD) * static_cast<std::uint64_t>(nyD));
            } else {
                // A huge size does not fit an integer. The buffer takes any finite double, which
                // has at most 309 digits before the point.
                char buf[400];
                std::snprintf(buf, sizeof buf, "%.0f", nxD * nyD);
                count = buf;
            }
            const std::string& name = pb_.layers[L].name;
            error_ = "the grid for " + net + " on " + name + " would have " + count + " cells: choose a larger cell";
            return false;
        }
        const int nx = static_cast<int>(nxD), ny = static_cast<int>(nyD);
        const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);

        raster_.reset(4 * nx, 4 * ny, x0, y0, cell / 4);
        for (const Area& a : copper.areas) {
            if (a.layer != L) continue;
            // An outline and its holes go into one fill call, while pad outlines, via discs and
            // other areas get a call each.
            std::vector<const std::vector<Pt>*> rings{&a.outline};
            for (const auto& h : a.holes) rings.push_back(&h);
            raster_.fill(rings);
        }
        for (const Pad& pad : copper.pads) {
            if (std::find(pad.layers.begin(), pad.layers.end(), L) == pad.layers.end()) continue;
            for (const auto& o : pad.outlines) raster_.fill({&o});
        }
        for (const Via& v : copper.vias) {
            if (!viaSpans(v)) continue;
            const std::vector<Pt> d = moved(disc(v.diameter_m / 2, 2e-6), v.at);
            raster_.fill({&d});
        }
        // A track counts as wide from three cells on: with a 0.1 mm cell, 0.3 mm and more.
        bool anyWide = false;
        for (const Track& t : copper.tracks)
            anyWide |= t.layer == L && t.points.size() >= 2 && t.width_m >= 3 * cell;
        if (anyWide) {
            // Nearness is judged against the copper as it was before any track was painted, so the
            // result does not depend on the order of the tracks.
            const Bitmap copy = raster_;
            for (const Track& t : copper.tracks)
                if (t.layer == L && t.points.size() >= 2 && t.width_m >= 3 * cell) paintWideTrack(t, copy);
        }

        mapIndex_ = static_cast<int>(out_.maps.size());
        out_.maps.emplace_back();
        // Valid until the next map is appended; the following meshLayer() call sets it anew.
        map_ = &out_.maps.back();
        Map& m = *map_;
        m.net = net;
        m.layer = L;
        m.x0 = x0;
        m.y0 = y0;
        m.cell = cell;
        m.nx = nx;
        m.ny = ny;
        // Conductance of one square of the copper: 35 micrometres at 1.724e-8 ohm m give about
        // 2030 S.
        m.sheet = pb_.layers[L].thickness_m / in_.resistivity;
        m.coverage.assign(cells, 0);
        m.node.assign(cells, -1);
        m.gRight.assign(cells, 0.0f);
        m.gDown.assign(cells, 0.0f);
        masks_.assign(cells, 0);
        const std::size_t stride = static_cast<std::size_t>(4) * nx;
        for (int row = 0; row < ny; ++row) {
            for (int col = 0; col < nx; ++col) {
                std::uint16_t mask = 0;
                const std::uint8_t* base = raster_.bits.data() + static_cast<std::size_t>(4 * row) * stride + 4 * col;
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        if (base[r * stride + c]) mask |= static_cast<std::uint16_t>(1u << (4 * r + c));
                const std::size_t idx = static_cast<std::size_t>(row) * nx + col;
                masks_[idx] = mask;
                // Covered sub-cells, 0 to 16; finish() turns them into area.
                m.coverage[idx] = static_cast<std::uint8_t>(__builtin_popcount(mask));
            }
        }
        for (int row = 0; row < ny; ++row) {
            for (int col = 0; col < nx; ++col) {
                const std::size_t idx = static_cast<std::size_t>(row) * nx + col;
                const std::uint16_t mask = masks_[idx];
                if (!mask) continue;
                const Pt centre{x0 + (col + 0.5) * cell, y0 + (row + 0.5) * cell};
                // The cell's node sits at the cell centre and stands for its first piece; further
                // pieces get nodes at their own centres.
                m.node[idx] = addNode(centre, L);
                const std::vector<std::uint16_t>& comps = componentsOf(mask);
                if (comps.size() > 1) {
                    std::vector<Piece>& list = pieces_[idx];
                    list.push_back({comps[0], m.node[idx]});
                    for (std::size_t k = 1; k < comps.size(); ++k) {
                        const Pt pc = pieceCentre(comps[k], cell);
                        list.push_back({comps[k], addNode({x0 + col * cell + pc.x, y0 + row * cell + pc.y}, L)});
                    }
                }
            }
        }
        using NoPad = bool (*)(int, int);
        // Links wait until all nodes exist. Looking right and to the next row alone visits each
        // pair of neighbours once.
        for (int row = 0; row < ny; ++row) {
            for (int col = 0; col < nx; ++col) {
                const std::size_t idx = static_cast<std::size_t>(row) * nx + col;
                if (!masks_[idx]) continue;
                if (col + 1 < nx && masks_[idx + 1]) linkCells<NoPad>(idx, idx + 1, true, nullptr);
                if (row + 1 < ny && masks_[idx + nx]) linkCells<NoPad>(idx, idx + nx, false, nullptr);
            }
        }
        // Pads come after the links because they overwrite some of them, and before the tracks,
        // which read padCells_.
        padCells_.assign(cells, 0);
        padsOfLayer(net, copper, L);
    }

    for (const Track& t : copper.tracks) {
        if (t.layer != L || t.points.size() < 2 || !(t.width_m > 0) || !std::isfinite(t.width_m)) continue;
        if (!meshTrack(net, t, L)) return false;
    }
    joinFreeEnds();
    return true;
}

// Cuts a track into steps no longer than a cell and adds a resistor for each step the raster does
// not already carry. Points on raster copper use its node, others get a free node. False when a
// segment needs too many steps.
bool Builder::meshTrack(const std::string& net, const Track& t, int L) {
    const int trackIndex = static_cast<int>(out_.tracks.size());
    const double T = pb_.settings.temperature_c;
    double e = 1;
    // A warmer track resists more than the network's common resistivity says: at 20 degrees with a
    // rise of 50 the factor is 1 + 0.00393 * 50 = 1.1965.
    if (auto it = pb_.track_rise_c.find(t.id); it != pb_.track_rise_c.end())
        e = (1 + 0.00393 * (T + it->second - 20)) / (1 + 0.00393 * (T - 20));
    // Conductance times length: a 1 mm track of 35 micrometre copper at 1.724e-8 ohm m has 2.03 S
    // m, so 10 mm of it conduct 203 S.
    const double gl = t.width_m * pb_.layers[L].thickness_m / (e * in_.resistivity);

    struct End {
        int node = -1;
        bool attached = false;
        Pt at;
    };
    auto trackNode = [&](Pt p, bool isEnd) {
        End r;
        r.at = p;
        if (rasterAt(p)) {
            r.node = nodeAtPoint(p);
            r.attached = r.node >= 0;
        }
        if (!r.attached) {
            r.node = addNode(p, L);
            // Recorded for joinFreeEnds(), which runs once all tracks of the layer are in.
            freeNodes_.push_back({r.node, p, trackIndex, t.width_m, isEnd});
        }
        return r;
    };
    auto onCopper = [&](Pt p) { return rasterAt(p); };
    // Joins the raster nodes under the full width of the track to its end node, so the current
    // does not squeeze through one cell. Sample points lie across the track at most half a cell
    // apart: 0.45 mm on a 0.2 mm cell gives five, from -0.18 to 0.18 mm.
    auto tie = [&](const End& end, double nx, double ny) {
        const int q = std::max(1, static_cast<int>(std::min(std::ceil(t.width_m / (cell_ / 2)), 1e6)));
        for (int i = 0; i < q; ++i) {
            const double o = t.width_m * (i + 0.5) / q - t.width_m / 2;
            const Pt s{end.at.x + o * nx, end.at.y + o * ny};
            if (!onCopper(s)) continue;
            const int node = nodeAtPoint(s);
            if (node >= 0) merge(node, end.node);
        }
    };

    // The first and the last segment of positive length bound the chain: their outer
    // points are the track's ends.
    std::size_t firstSeg = t.points.size(), lastSeg = 0;
    for (std::size_t k = 0; k + 1 < t.points.size(); ++k) {
        const double len = std::hypot(t.points[k + 1].x - t.points[k].x, t.points[k + 1].y - t.points[k].y);
        if (len > 0) {
            firstSeg = std::min(firstSeg, k);
            lastSeg = k;
        }
    }
    double total = 0;
    End prev;
    bool started = false;
    for (std::size_t k = 0; k + 1 < t.points.size(); ++k) {
        const Pt P0 = t.points[k], P1 = t.points[k + 1];
        const double dx = P1.x - P0.x, dy = P1.y - P0.y;
        const double len = std::hypot(dx, dy);
        total += len;
        // Repeated points add no step; without this the direction below would divide by zero.
        if (!(len > 0)) continue;
        const double steps = std::max(1.0, std::ceil(len / cell_));
        if (steps > static_cast<double>(kMaxMapCells)) {
            error_ = "track " + t.id + " of " + net + " is too long for the grid: choose a larger cell";
            return false;
        }
        if (!started) {
            prev = trackNode(P0, k == firstSeg);
            started = true;
        }
        const int n = static_cast<int>(steps);
        const double h = len / n;
        for (int s = 1; s <= n; ++s) {
            const double f = static_cast<double>(s) / n;
            // The last step takes the given point itself, so rounding cannot move the joint
            // between two segments.
            const Pt Q = s == n ? P1 : Pt{P0.x + f * dx, P0.y + f * dy};
            const End cur = trackNode(Q, k == lastSeg && s == n);
            const Pt A = prev.at;
            // Eighths of the step that run off copper, sampled at their middles; without a raster
            // the whole step counts.
            int m = 8;
            if (map_) {
                m = 0;
                for (int j = 0; j < 8; ++j) {
                    const double u = (2 * j + 1) / 16.0;
                    if (!onCopper({A.x + u * (Q.x - A.x), A.y + u * (Q.y - A.y)})) ++m;
                }
            }
            // A step whose ends are one node, or that lies wholly on copper the raster models,
            // would add a second path beside the existing one.
            const bool skip = find(prev.node) == find(cur.node) || (prev.attached && cur.attached && m == 0);
            if (!skip) {
                const double sdx = (Q.x - A.x) / h, sdy = (Q.y - A.y) / h;
                if (map_) {
                    if (prev.attached) tie(prev, -sdy, sdx);
                    if (cur.attached) tie(cur, -sdy, sdx);
                }
                // Resistance counts for the part off copper: a 0.1 mm step with four bare samples
                // is 0.05 mm long.
                double length = h * m / 8;
                if (prev.attached != cur.attached) {
                    const End& att = prev.attached ? prev : cur;
                    const End& fr = prev.attached ? cur : prev;
                    int col, row;
                    // The raster node stands for the centre of its cell, so a step leaving copper
                    // is at least as long as the way from that centre, measured along the track.
                    // Pad cells are left out, as their cells are merged to one potential.
                    if (map_ && map_->at(att.at.x, att.at.y, col, row) &&
                        !padCells_[static_cast<std::size_t>(row) * map_->nx + col]) {
                        const Pt c{map_->x0 + (col + 0.5) * cell_, map_->y0 + (row + 0.5) * cell_};
                        const double ux = (fr.at.x - att.at.x) / h, uy = (fr.at.y - att.at.y) / h;
                        length = std::max(length, (fr.at.x - c.x) * ux + (fr.at.y - c.y) * uy);
                    }
                }
                Element el;
                el.kind = Element::Kind::track;
                el.a = prev.node;
                el.b = cur.node;
                // The lower bound keeps the conductance finite when all samples of the step fall
                // on copper.
                el.g = gl / std::max(length, h / 32);
                el.index = trackIndex;
                el.layer = layerId(L);
                el.p0 = A;
                el.p1 = Q;
                el.width = t.width_m;
                out_.elements.push_back(el);
            }
            prev = cur;
        }
    }
    // Stored even if no element was added, so that trackIndex stays the position in this list for
    // the next track too.
    Network::TrackInfo info;
    info.id = t.id;
    info.net = net;
    info.layer = layerId(L);
    info.width = t.width_m;
    info.length = total;
    out_.tracks.push_back(info);
    return true;
}

// Connects loose track ends, first to raster copper within reach and then to free points of other
// tracks. The list holds one net and one layer, so nothing is joined across nets.
void Builder::joinFreeEnds() {
    if (freeNodes_.empty()) return;
    if (map_) {
        const double q = cell_ / 4;
        for (const FreeNode& f : freeNodes_) {
            if (!f.end) continue;
            // The end reaches half its width plus one sub-cell; of the painted sub-cells in that
            // circle the one with the nearest centre is taken.
            const double R = f.width / 2 + cell_ / 4;
            const long k = static_cast<long>(std::min(std::ceil(R / q), 1e6));
            const double fx = std::floor((f.at.x - raster_.x0) / q), fy = std::floor((f.at.y - raster_.y0) / q);
            if (!(std::fabs(fx) < 2e9 && std::fabs(fy) < 2e9)) continue;
            const long sx = static_cast<long>(fx), sy = static_cast<long>(fy);
            double best = R;
            bool found = false;
            Pt bestAt;
            for (long y = std::max(0L, sy - k); y <= std::min<long>(raster_.height - 1, sy + k); ++y) {
                for (long x = std::max(0L, sx - k); x <= std::min<long>(raster_.width - 1, sx + k); ++x) {
                    if (!raster_.bits[static_cast<std::size_t>(y) * raster_.width + x]) continue;
                    const Pt c{raster_.x0 + (x + 0.5) * q, raster_.y0 + (y + 0.5) * q};
                    const double d = std::hypot(c.x - f.at.x, c.y - f.at.y);
                    // The second condition accepts a sub-cell exactly at the limit once, as best
                    // starts there.
                    if (d < best || (!found && d <= best)) {
                        best = d;
                        bestAt = c;
                        found = true;
                    }
                }
            }
            if (!found) continue;
            const int node = nodeAtPoint(bestAt);
            if (node >= 0) merge(node, f.node);
        }
    }
    const double D = std::max(cell_, 1e-6);
    auto cellOf = [D](double v) { return static_cast<std::int64_t>(std::floor(v / D)); };
    auto key = [](std::int64_t ix, std::int64_t iy) {
        // Different squares may share a key. That merely adds candidates, which the distance test
        // below sorts out.
        return static_cast<std::uint64_t>(ix * 73856093) ^ static_cast<std::uint64_t>(iy * 19349663);
    };
    std::unordered_map<std::uint64_t, std::vector<int>> grid;
    double wmax = 0;
    for (std::size_t i = 0; i < freeNodes_.size(); ++i) {
        grid[key(cellOf(freeNodes_[i].at.x), cellOf(freeNodes_[i].at.y))].push_back(static_cast<int>(i));
        wmax = std::max(wmax, freeNodes_[i].width);
    }
    // The widest track sets how many squares to search each way: 0.5 mm wide with a 0.2 mm cell
    // gives 0.45 / 0.2, rounded up to 3.
    const std::int64_t reach = static_cast<std::int64_t>(std::ceil((wmax / 2 + cell_) / D));
    for (const FreeNode& f : freeNodes_) {
        if (!f.end) continue;
        const std::int64_t cx = cellOf(f.at.x), cy = cellOf(f.at.y);
        // One node per other track, the nearest. Merging all points in reach would short several
        // steps of that track's chain. The partner may be an interior point, so T junctions
        // connect as well.
        std::map<int, std::pair<double, int>> nearest;  // track -> (distance, node)
        for (std::int64_t dy = -reach; dy <= reach; ++dy) {
            for (std::int64_t dx = -reach; dx <= reach; ++dx) {
                auto it = grid.find(key(cx + dx, cy + dy));
                if (it == grid.end()) continue;
                for (int c : it->second) {
                    const FreeNode& o = freeNodes_[c];
                    if (o.track == f.track) continue;
                    const double d = std::hypot(o.at.x - f.at.x, o.at.y - f.at.y);
                    if (d > std::max(f.width, o.width) / 2 + cell_ / 2) continue;
                    auto n = nearest.find(o.track);
                    if (n == nearest.end() || d < n->second.first) nearest[o.track] = {d, o.node};
                }
            }
        }
        for (const auto& [track, hit] : nearest) merge(f.node, hit.second);
    }
}

// Finds the pads that matter to the rail and gives each its nodes. Pads of sources, own loads and
// series parts become one potential; pads of other rails' loads keep their separate cells with
// weights. All others are passed over.
void Builder::padsOfLayer(const std::string& net, const NetCopper& copper, int L) {
    Map& m = *map_;
    const double cell = cell_;
    for (const Pad& pad : copper.pads) {
        if (std::find(pad.layers.begin(), pad.layers.end(), L) == pad.layers.end()) continue;
        bool source = false, load = false, ownLoad = false, part = false;
        for (const Source& s : rail_.sources) {
            const std::vector<std::string>& pins = sidePins(s);
            // An empty pin list stands for every pin of the part.
            source |= sideRef(s) == pad.ref && (pins.empty() || contains(pins, pad.pin));
        }
        for (std::size_t i = 0; i < rail_.loads.size(); ++i) {
            const Load& l = rail_.loads[i];
            const std::vector<std::string>& pins = sidePins(l);
            if (l.ref == pad.ref && (pins.empty() || contains(pins, pad.pin))) {
                load = true;
                // The first ownLoads entries are the solved rail's; the entries after them belong
                // to rails that share this copper.
                ownLoad |= i < in_.ownLoads;
            }
        }
        for (const Series& s : rail_.series) {
            // A series part matters when both of its nets are in this network.
            if (s.ref != pad.ref || !contains(in_.nets, s.net_a) || !contains(in_.nets, s.net_b)) continue;
            part |= (net == s.net_a && contains(pinList(s.pin_a), pad.pin)) ||
                    (net == s.net_b && contains(pinList(s.pin_b), pad.pin));
        }
        if (!source && !load && !part) continue;
        const bool spread = load && !ownLoad && !source;

        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (const auto& o : pad.outlines)
            for (const Pt& p : o) {
                minX = std::min(minX, p.x);
                minY = std::min(minY, p.y);
                maxX = std::max(maxX, p.x);
                maxY = std::max(maxY, p.y);
            }
        // A pad without outline points gets a box of 2 micrometres around its position, enough to
        // find its cell.
        if (minX > maxX) {
            minX = pad.at.x - 1e-6;
            maxX = pad.at.x + 1e-6;
            minY = pad.at.y - 1e-6;
            maxY = pad.at.y + 1e-6;
        }
        auto index = [](double v, int hi) {
            // Limits the value before it becomes an int, to -1 and one past the end; NaN becomes
            // 0. The max and min around the calls then cut the range to the grid.
            if (!(v >= 0)) return v < 0 ? -1 : 0;
            return v > hi ? hi + 1 : static_cast<int>(v);
        };
        const int c0 = std::max(index(std::floor((minX - m.x0) / cell), m.nx), 0);
        const int c1 = std::min(m.nx - 1, index(std::floor((maxX - m.x0) / cell), m.nx));
        const int r0 = std::max(index(std::floor((minY - m.y0) / cell), m.ny), 0);
        const int r1 = std::min(m.ny - 1, index(std::floor((maxY - m.y0) / cell), m.ny));
        Bitmap padRaster;
        std::vector<std::size_t> rangeCells;
        std::vector<int> counts;
        if (c0 <= c1 && r0 <= r1) {
            // This small raster lines up with the layer's sub-cells, so counts and tests refer to
            // the same squares.
            padRaster.reset(4 * (c1 - c0 + 1), 4 * (r1 - r0 + 1), m.x0 + c0 * cell, m.y0 + r0 * cell, cell / 4);
            for (const auto& o : pad.outlines) padRaster.fill({&o});
            for (int row = r0; row <= r1; ++row) {
                for (int col = c0; col <= c1; ++col) {
                    int count = 0;
                    for (int r = 0; r < 4; ++r)
                        for (int c = 0; c < 4; ++c)
                            count += padRaster.bits[static_cast<std::size_t>(4 * (row - r0) + r) * padRaster.width +
                                                    4 * (col - c0) + c];
                    rangeCells.push_back(static_cast<std::size_t>(row) * m.nx + col);
                    counts.push_back(count);
                }
            }
        }
        const PinKey key{pad.ref, pad.pin};
        if (spread) {
            // These cells are not merged: the load's current enters each in proportion to the
            // covered area, and the copper under the pad keeps its resistance.
            std::vector<SpreadCell>& list = spread_[key];
            for (std::size_t k = 0; k < rangeCells.size(); ++k) {
                const int node = m.node[rangeCells[k]];
                if (node >= 0 && counts[k] > 0) list.push_back({node, double(counts[k]), pad.at, layerId(L), net});
            }
            if (list.empty()) {
                const int node = nodeAtPoint(pad.at);
                if (node >= 0) list.push_back({node, 1.0, pad.at, layerId(L), net});
            }
            continue;
        }
        std::vector<int> nodes;
        std::vector<std::size_t> listed;
        int bestCount = 0;
        std::size_t best = 0;
        bool haveBest = false;
        for (std::size_t k = 0; k < rangeCells.size(); ++k) {
            const int node = m.node[rangeCells[k]];
            if (node < 0) continue;
            // Cells covered by 15 or 16 of 16 sub-cells become the contact, which allows for one
            // sub-cell lost at a rounded edge. If there is none, the best covered cell stands in.
            if (counts[k] >= 15) {
                nodes.push_back(node);
                listed.push_back(rangeCells[k]);
            }
            if (counts[k] > bestCount) {
                bestCount = counts[k];
                best = rangeCells[k];
                haveBest = true;
            }
        }
        if (nodes.empty() && haveBest) {
            nodes.push_back(m.node[best]);
            listed.push_back(best);
        }
        if (!listed.empty()) {
            // The links from the contact to the copper around it are computed again without the
            // part inside the pad, so the resistance starts at the pad's edge rather than at a
            // cell centre.
            for (std::size_t c : listed) padCells_[c] = 1;
            auto isListed = [&](std::size_t c) { return std::find(listed.begin(), listed.end(), c) != listed.end(); };
            auto insidePad = [&](int sx, int sy) {
                const int px = sx - 4 * c0, py = sy - 4 * r0;
                if (px < 0 || py < 0 || px >= padRaster.width || py >= padRaster.height) return false;
                return padRaster.bits[static_cast<std::size_t>(py) * padRaster.width + px] != 0;
            };
            for (std::size_t c : listed) {
                const int col = static_cast<int>(c % m.nx), row = static_cast<int>(c / m.nx);
                // Links between two listed cells need no update, because their nodes are merged
                // below.
                auto other = [&](std::size_t o) { return m.node[o] >= 0 && !isListed(o); };
                if (col + 1 < m.nx && other(c + 1)) linkCells(c, c + 1, true, &insidePad);
                // The left cell goes first, and likewise the lower row number: a link is stored
                // with that cell.
                if (col > 0 && other(c - 1)) linkCells(c - 1, c, true, &insidePad);
                if (row + 1 < m.ny && other(c + m.nx)) linkCells(c, c + m.nx, false, &insidePad);
                if (row > 0 && other(c - m.nx)) linkCells(c - m.nx, c, false, &insidePad);
            }
        }
        if (nodes.empty()) {
            const int node = nodeAtPoint(pad.at);
            if (node >= 0) nodes.push_back(node);
        }
        if (nodes.empty()) {
            warnings_.push_back(pad.ref + "." + pad.pin + " on " + pb_.layers[L].name +
                                ": the pad is smaller than the grid can see; it is not a contact on this layer");
            // Remembered so that finish() can mark the load as one whose pins were already
            // reported.
            smallPads_.insert(key);
            continue;
        }
        auto it = contacts_.find(key);
        // The first layer on which the pin is found makes the record; cells on later layers merge
        // into its node, so a pad on several layers has one potential.
        if (it == contacts_.end()) it = contacts_.emplace(key, ContactRec{nodes[0], pad.at, L, net}).first;
        for (int node : nodes) merge(node, it->second.node);
    }
}

// Records a ViaInfo and adds a barrel for each via, then does the same for drilled pads on two or
// more layers.
void Builder::vias(const std::string& net, const NetCopper& copper) {
    for (const Via& v : copper.vias) {
        const int lo = std::min(v.from, v.to), hi = std::max(v.from, v.to);
        Network::ViaInfo info;
        info.id = v.id;
        info.net = net;
        info.at = v.at;
        info.drill = v.drill_m;
        info.diameter = v.diameter_m;
        info.top = layerId(lo);
        info.bottom = layerId(hi);
        info.padHole = false;
        out_.vias.push_back(info);
        // The barrel elements carry the position of the record just appended.
        addBarrel(net, v.at, lo, hi, static_cast<int>(out_.vias.size()) - 1, v.id, v.drill_m);
    }
    for (const Pad& p : copper.pads) {
        if (!(p.bore_m > 0) || p.layers.size() < 2) continue;
        int lo = p.layers[0], hi = p.layers[0];
        for (int l : p.layers) {
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
        Network::ViaInfo info;
        // Part and pin make the name of a pad's hole, which is also the key under which its
        // temperature rise is looked up.
        info.id = p.ref + "." + p.pin;
        info.net = net;
        info.at = p.at;
        info.drill = p.bore_m;
        info.diameter = 0;
        info.top = layerId(lo);
        info.bottom = layerId(hi);
        info.padHole = true;
        out_.vias.push_back(info);
        addBarrel(net, p.at, lo, hi, static_cast<int>(out_.vias.size()) - 1, info.id, p.bore_m);
    }
}

// Walks the layers a hole passes and links the copper found at its position. Layers without copper
// there are skipped, and the next link covers their thickness: copper on layers 0 and 3 alone
// gives one link from 0 to 3.
void Builder::addBarrel(const std::string& net, Pt at, int from, int to, int viaIndex, const std::string& id,
                        double drill) {
    double rise = 0;
    if (auto it = pb_.track_rise_c.find(id); it != pb_.track_rise_c.end()) rise = it->second;
    // A barrel has its own temperature, so its resistivity is computed here and not taken from the
    // input.
    const double rho = resistivity(pb_.settings.temperature_c + rise);
    if (from > to || out_.maps.empty()) return;
    const double r = drill / 2;
    const double plating = pb_.settings.plating_m;
    // Without a drill or plating the area is 0 and no layers are linked, though the cells under
    // the hole are still merged on each layer.
    const double area = drill > 0 && plating > 0 ? platedBarrelArea(drill, plating) : 0;
    from = std::max(from, 0);
    to = std::min(to, static_cast<int>(pb_.layers.size()) - 1);
    int earlier = -1, earlierNode = -1;
    for (int i = from; i <= to; ++i) {
        const Map* m = nullptr;
        for (const Map& mp : out_.maps)
            if (mp.net == net && mp.layer == i) {
                m = &mp;
                break;
            }
        if (!m) continue;
        int col, row;
        if (!m->at(at.x, at.y, col, row)) continue;
        const int hole = m->node[static_cast<std::size_t>(row) * m->nx + col];
        if (hole < 0) continue;
        // Cells whose centre lies within the drill radius become one node, because the barrel
        // touches the copper all round the hole and not in the middle cell alone.
        if (r > 0) {
            const int k = static_cast<int>(std::min(std::ceil(r / m->cell), 1e6));
            for (int rr = std::max(0, row - k); rr <= std::min(m->ny - 1, row + k); ++rr) {
                for (int cc = std::max(0, col - k); cc <= std::min(m->nx - 1, col + k); ++cc) {
                    const int node = m->node[static_cast<std::size_t>(rr) * m->nx + cc];
                    if (node < 0) continue;
                    const double cx = m->x0 + (cc + 0.5) * m->cell, cy = m->y0 + (rr + 0.5) * m->cell;
                    if (std::hypot(cx - at.x, cy - at.y) <= r) merge(node, hole);
                }
            }
        }
        if (earlier >= 0) {
            const double length = std::fabs(pb_.layers[i].z_m - pb_.layers[earlier].z_m);
            if (area > 0 && length == 0) {
                // Layers at one depth: the barrel has no length to resist with.
                merge(earlierNode, hole);
                if (!sameDepthWarned_) {
                    sameDepthWarned_ = true;
                    warnings_.push_back("layers " + pb_.layers[earlier].name + " and " + pb_.layers[i].name +
                                        " lie at the same depth: holes join them without resistance");
                }
            } else if (area > 0) {
                // With 1.724e-8 ohm m, 1.6 mm and 0.0255 mm2 this is about 1.08 milliohm.
                const double R = rho * length / area;
                if (R > 0) {
                    Element e;
                    e.kind = Element::Kind::barrel;
                    e.a = earlierNode;
                    e.b = hole;
                    e.g = 1 / R;
                    e.index = viaIndex;
                    e.layer = pb_.layers[earlier].id;
                    e.p0 = e.p1 = at;
                    out_.elements.push_back(e);
                }
            }
        }
        // The next link starts at this layer, so the barrel is a chain from layer to layer that
        // current can leave at each one.
        earlier = i;
        earlierNode = hole;
    }
}

std::vector<Contact> Builder::contactsOf(const std::string& ref, const std::vector<std::string>& pins) const {
    std::vector<Contact> out;
    // An empty pin name sorts first, so the search starts at the part's first pin and stops at the
    // next part.
    for (auto it = contacts_.lower_bound({ref, std::string()}); it != contacts_.end() && it->first.first == ref;
         ++it) {
        if (!pins.empty() && !contains(pins, it->first.second)) continue;
        Contact c;
        c.ref = ref;
        c.pin = it->first.second;
        c.net = it->second.net;
        c.node = it->second.node;
        c.at = it->second.at;
        c.layer = layerId(it->second.layerIndex);
        out.push_back(c);
    }
    return out;
}

void Builder::sources() {
    for (const Source& s : rail_.sources) {
        std::vector<Contact> c = contactsOf(sideRef(s), sidePins(s));
        if (c.empty())
            warnings_.push_back("source " + s.ref + " has no pin on " + sideName() + " that the board connects");
        // An empty list is stored as well: finish() pairs these lists with the rail's sources by
        // position.
        out_.sourceContacts.push_back(std::move(c));
    }
}

// Gives each load its contact list. Loads of the solved rail may get package resistors or a common
// node; loads of other rails take contacts plus spread cells. Weights become final in finish(),
// when it is known which contacts are reached.
void Builder::loads() {
    padContacts_.assign(rail_.loads.size(), {});
    spreadWeights_.assign(rail_.loads.size(), {});
    for (std::size_t i = 0; i < rail_.loads.size(); ++i) {
        const Load& l = rail_.loads[i];
        std::vector<Contact> C = contactsOf(l.ref, sidePins(l));
        const bool lumped = l.model == LoadModel::lumped;
        if (i >= in_.ownLoads) {
            // A contact weighs as much as one fully covered cell; spread cells weigh their covered
            // share.
            std::vector<double> w(C.size(), 1.0);
            const std::vector<std::string>& pins = sidePins(l);
            for (auto it = spread_.lower_bound({l.ref, std::string()}); it != spread_.end() && it->first.first == l.ref;
                 ++it) {
                if (!pins.empty() && !contains(pins, it->first.second)) continue;
                for (const SpreadCell& sc : it->second) {
                    Contact c;
                    c.ref = it->first.first;
                    c.pin = it->first.second;
                    c.net = sc.net;
                    c.node = sc.node;
                    c.at = sc.at;
                    c.layer = sc.layer;
                    C.push_back(c);
                    w.push_back(sc.weight / 16);
                }
            }
            out_.loadContacts.push_back(std::move(C));
            out_.loadWeights.emplace_back();
            spreadWeights_[i] = std::move(w);
            continue;
        }
        // The pads are kept besides the contacts, since package nodes may replace them and
        // finish() counts connected pins.
        padContacts_[i] = C;
        std::vector<Contact> contacts;
        if (l.pin_ohms > 0 && std::isfinite(l.pin_ohms) && !C.empty()) {
            std::vector<std::vector<std::string>> pinNames;
            std::map<std::string, std::size_t> byNet;
            for (const Contact& k : C) {
                std::size_t idx;
                auto hit = byNet.find(k.net);
                // A lumped load has one package node a net, with all pins in parallel: four pins
                // of 4 milliohm act as 1. Other models get a package node for each pin.
                if (lumped && hit != byNet.end()) {
                    idx = hit->second;
                } else {
                    Contact pkg = k;
                    // k.node is still a raw number here, as rawLayer_ requires; after finish()
                    // this lookup would be wrong.
                    pkg.node = addNode(k.at, rawLayer_[k.node]);
                    idx = contacts.size();
                    contacts.push_back(pkg);
                    pinNames.emplace_back();
                    if (lumped) byNet[k.net] = idx;
                }
                pinNames[idx].push_back(k.pin);
                Element e;
                e.kind = Element::Kind::pin;
                e.a = k.node;
                e.b = contacts[idx].node;
                e.g = 1 / l.pin_ohms;
                e.index = static_cast<int>(i);
                e.layer = k.layer;
                e.p0 = e.p1 = k.at;
                out_.elements.push_back(e);
            }
            for (std::size_t k = 0; k < contacts.size(); ++k) {
                std::string joined;
                for (const std::string& p : pinNames[k]) joined += (joined.empty() ? "" : ",") + p;
                contacts[k].pin = joined;
            }
        } else {
            contacts = C;
            // Without pin resistance a lumped load is one potential on each net. Joining each
            // contact to the first of its net is enough to join them all.
            if (lumped) {
                for (std::size_t k = 1; k < contacts.size(); ++k)
                    for (std::size_t j = 0; j < k; ++j)
                        if (contacts[j].net == contacts[k].net) {
                            merge(contacts[k].node, contacts[j].node);
                            break;
                        }
            }
        }
        const std::size_t n = contacts.size();
        out_.loadContacts.push_back(std::move(contacts));
        out_.loadWeights.emplace_back(n, n ? 1.0 / n : 0.0);
    }
}

// Joins two nets of the network through each series part. One list is stored for every part, empty
// when a net is not in this network, so positions match the rail's series list.
void Builder::series() {
    for (std::size_t i = 0; i < rail_.series.size(); ++i) {
        const Series& s = rail_.series[i];
        std::vector<Contact> list;
        if (!contains(in_.nets, s.net_a) || !contains(in_.nets, s.net_b)) {
            out_.seriesContacts.push_back(list);
            continue;
        }
        for (int side = 0; side < 2; ++side) {
            const std::vector<std::string> pins = pinList(side == 0 ? s.pin_a : s.pin_b);
            if (pins.empty()) continue;
            const std::string& net = side == 0 ? s.net_a : s.net_b;
            bool first = true;
            for (const Contact& c : contactsOf(s.ref, pins)) {
                if (c.net != net) continue;
                if (first) {
                    list.push_back(c);
                    first = false;
                } else {
                    // Pins on one side are one potential; the first found represents the side.
                    merge(c.node, list.back().node);
                }
            }
        }
        // Two entries mean that both sides have a contact.
        if (list.size() == 2) {
            if (std::isfinite(s.ohms) && s.ohms > 0) {
                Element e;
                e.kind = Element::Kind::series;
                e.a = list[0].node;
                e.b = list[1].node;
                e.g = 1 / s.ohms;
                e.index = static_cast<int>(i);
                e.layer = -1;
                e.p0 = list[0].at;
                e.p1 = list[1].at;
                out_.elements.push_back(e);
            } else {
                // Zero or negative resistance joins the sides directly, as 1 / ohms would not be a
                // usable conductance. A value that is not finite does the same and is reported.
                merge(list[0].node, list[1].node);
                if (!std::isfinite(s.ohms)) {
                    warnings_.push_back(s.ref + ": resistance not stated, treated as 0 ohm (its own drop is not included)");
                    out_.seriesUnstated = true;
                }
            }
        } else {
            warnings_.push_back(s.ref + ": pins " + s.pin_a + " (" + s.net_a + ") / " + s.pin_b + " (" + s.net_b +
                                ") not both found on the board; the part does not join the nets");
        }
        out_.seriesContacts.push_back(std::move(list));
    }
}

// Replaces raw node numbers with final ones, fixes the source voltages, finds which nodes the
// sources reach and cuts the contact lists down to those.
void Builder::finish() {
    Network& n = out_;
    const std::size_t raw = parent_.size();
    std::vector<int> nodeOfRaw(raw, -1);
    for (std::size_t i = 0; i < raw; ++i) {
        const int r = find(static_cast<int>(i));
        // Roots have the smallest number of their set, so each is met before its members and final
        // numbers follow the order of creation.
        if (nodeOfRaw[r] < 0) {
            nodeOfRaw[r] = n.nodeCount++;
            n.nodeAt.push_back(rawAt_[r]);
            n.nodeLayer.push_back(layerId(rawLayer_[r]));
        }
        nodeOfRaw[i] = nodeOfRaw[r];
    }
    auto rewrite = [&](int& v) {
        if (v >= 0) v = nodeOfRaw[v];
    };
    for (Map& m : n.maps)
        for (int& v : m.node) rewrite(v);
    for (Element& e : n.elements) {
        rewrite(e.a);
        rewrite(e.b);
    }
    // padContacts_ is the builder's own but is compared with reached[] below, so it needs final
    // numbers too.
    for (auto* lists : {&n.sourceContacts, &n.loadContacts, &n.seriesContacts, &padContacts_})
        for (auto& list : *lists)
            for (Contact& c : list) rewrite(c.node);

    n.fixedVolts.assign(n.nodeCount, kUnset);
    for (std::size_t s = 0; s < rail_.sources.size() && s < n.sourceContacts.size(); ++s) {
        // The return network is solved relative to its source pins at 0 V. A source voltage that
        // is not finite also counts as 0.
        double V = in_.returnSide ? 0.0 : rail_.sources[s].volts;
        if (!std::isfinite(V)) V = 0;
        for (const Contact& c : n.sourceContacts[s])
            if (c.node >= 0) n.fixedVolts[c.node] = V;
    }

    // Adjacency over positive conductances.
    const std::size_t N = static_cast<std::size_t>(n.nodeCount);
    std::vector<std::pair<int, int>> links;
    forEachLink(n, [&](int a, int b, double) { links.push_back({a, b}); });
    // Neighbour lists in one array: count the links of each node, add up the counts to starting
    // places, then fill. Each link is entered from both ends.
    std::vector<std::size_t> start(N + 1, 0);
    for (const auto& [a, b] : links) {
        ++start[a + 1];
        ++start[b + 1];
    }
    for (std::size_t i = 0; i < N; ++i) start[i + 1] += start[i];
    std::vector<int> adj(start[N]);
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (const auto& [a, b] : links) {
            adj[fill[a]++] = b;
            adj[fill[b]++] = a;
        }
    }
    links.clear();
    links.shrink_to_fit();

    n.reached.assign(N, 0);
    std::vector<int> queue;
    for (std::size_t i = 0; i < N; ++i)
        if (std::isfinite(n.fixedVolts[i])) {
            n.reached[i] = 1;
            queue.push_back(static_cast<int>(i));
        }
    // The queue grows while it is read; the search starts from all source nodes at once, so one
    // source is enough to reach a node.
    for (std::size_t q = 0; q < queue.size(); ++q)
        for (std::size_t k = start[queue[q]]; k < start[queue[q] + 1]; ++k)
            if (!n.reached[adj[k]]) {
                n.reached[adj[k]] = 1;
                queue.push_back(adj[k]);
            }

    // Isolated copper: the connected groups of unreached nodes.
    std::vector<int> group(N, -1);
    std::vector<Network::Piece> groups;
    // Every unreached node gets a group by the same search. It cannot run into reached copper, as
    // the links go both ways.
    for (std::size_t i = 0; i < N; ++i) {
        if (n.reached[i] || group[i] >= 0) continue;
        const int g = static_cast<int>(groups.size());
        groups.emplace_back();
        queue.assign(1, static_cast<int>(i));
        group[i] = g;
        for (std::size_t q = 0; q < queue.size(); ++q)
            for (std::size_t k = start[queue[q]]; k < start[queue[q] + 1]; ++k)
                if (group[adj[k]] < 0) {
                    group[adj[k]] = g;
                    queue.push_back(adj[k]);
                }
    }
    for (const Map& m : n.maps) {
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const int u = m.node[c];
                if (u < 0 || n.reached[u]) continue;
                Network::Piece& p = groups[group[u]];
                // Covered share of the cell: 8 of 16 sub-cells in a 0.1 mm cell add 0.005 mm2.
                p.area += m.cell * m.cell * m.coverage[c] / 16;
                p.net = m.net;
                p.layer = layerId(m.layer);
                const double cx = m.x0 + (col + 0.5) * m.cell, cy = m.y0 + (row + 0.5) * m.cell;
                // The box spans cell centres, so it is half a cell smaller on each side than the
                // cells themselves.
                p.min = {std::min(p.min.x, cx), std::min(p.min.y, cy)};
                p.max = {std::max(p.max.x, cx), std::max(p.max.y, cy)};
            }
        }
    }
    for (Network::Piece& p : groups) {
        // Groups under four full cells are dropped, 0.04 mm2 with a 0.1 mm cell; so are groups
        // made of track or package nodes alone, whose area is 0.
        if (!(p.area >= 4 * cell_ * cell_)) continue;
        n.isolatedArea += p.area;
        ++n.isolatedCount;
        n.isolated.push_back(std::move(p));
    }
    std::stable_sort(n.isolated.begin(), n.isolated.end(),
                     [](const Network::Piece& a, const Network::Piece& b) { return a.area > b.area; });
    // The list keeps the 40 largest; isolatedArea and isolatedCount were summed before and still
    // cover the rest.
    if (n.isolated.size() > 40) n.isolated.resize(40);

    n.loadReached.assign(rail_.loads.size(), 0);
    n.loadPinsWarned.assign(rail_.loads.size(), 0);
    for (std::size_t i = 0; i < rail_.loads.size() && i < n.loadContacts.size(); ++i) {
        auto isReached = [&](const Contact& c) { return c.node >= 0 && n.reached[c.node]; };
        std::vector<Contact>& contacts = n.loadContacts[i];
        std::vector<Contact> kept;
        std::vector<double> weights;
        if (i < in_.ownLoads) {
            const std::vector<Contact>& P = padContacts_[i];
            const std::size_t k = static_cast<std::size_t>(std::count_if(P.begin(), P.end(), isReached));
            // The warning is for loads connected in part. With no pin reached at all, loadReached
            // stays 0 instead.
            if (k > 0 && k < P.size()) {
                warnings_.push_back(rail_.loads[i].ref + ": " + std::to_string(P.size() - k) + " of its " +
                                    std::to_string(P.size()) + " pins on " + sideName() +
                                    " are not connected to the source");
                n.loadPinsWarned[i] = 1;
            }
            const std::vector<std::string>& pins = sidePins(rail_.loads[i]);
            // Pads too small for the grid were reported while meshing, so the load is flagged here
            // without a second message.
            for (auto it = smallPads_.lower_bound({rail_.loads[i].ref, std::string()});
                 it != smallPads_.end() && it->first == rail_.loads[i].ref; ++it)
                if (pins.empty() || contains(pins, it->second)) n.loadPinsWarned[i] = 1;
            for (const Contact& c : contacts)
                if (isReached(c)) kept.push_back(c);
            // The current is shared again among the contacts left: with one of four lost, each of
            // the others takes 1/3.
            weights.assign(kept.size(), kept.empty() ? 0.0 : 1.0 / kept.size());
        } else {
            double sum = 0;
            for (std::size_t k = 0; k < contacts.size(); ++k) {
                if (!isReached(contacts[k])) continue;
                kept.push_back(contacts[k]);
                // The weights run parallel to the contact list as loads() built it, so both are
                // filtered together.
                weights.push_back(spreadWeights_[i][k]);
                sum += spreadWeights_[i][k];
            }
            // Scaled to a sum of 1: weights 1, 0.5 and 0.5 become 0.5, 0.25 and 0.25.
            for (double& w : weights) w = sum > 0 ? w / sum : 0.0;
        }
        n.loadReached[i] = kept.empty() ? 0 : 1;
        contacts = std::move(kept);
        n.loadWeights[i] = std::move(weights);
    }
}

} // namespace

// Entry point of the construction. On false the error text says why, and the network may be empty
// or half built, so it must not be used.
bool build(const BuildInput& input, Network& out, std::vector<std::string>& warnings, std::string& error) {
    if (!input.problem) {
        out = Network{};
        error = "no problem to build a network from";
        return false;
    }
    try {
        Builder b(input, out, warnings, error);
        // A fine grid can ask for more memory than there is. That failure becomes an error text
        // here, while other exceptions pass through to the caller.
        return b.run();
    } catch (const std::bad_alloc&) {
        error = "out of memory while building the network of " + (input.nets.empty() ? std::string("no net")
                                                                                       : input.nets.front());
        return false;
    }
}

} // namespace HS::DcIr::Detail
