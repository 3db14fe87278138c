// The current-carrying check: DC solves of each switch node's copper, one per switch.

#include "layout/carry.h"
#include "board/debug_switch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "board/geom.h"
#include "board/pcb_metrics.h"
#include "hs/dcir/dcir.h"
#include "layout/carry_detail.h"
#include "place/order/place_order.h"
#include "route/pour_model.h"
#include "rules/pcb_ipc.h"
#include "rules/pcb_rules.h"

namespace AIPcbCarry {

using detail::at;
using detail::layerName;
using detail::num;
namespace DcIr = HS::DcIr;

namespace {
// Judges whether the copper of the nets in rules.carried can take their current. For each net,
// judge finds a lead and its switches, gathers the net's pads, tracks, vias and pours into one
// solver problem, and solves it once per switch, with the switch as source and the lead as load.
// Via and track currents, density maps and path resistance are then held against limits, and a net
// passes only if all its switches do. Board geometry is in mm and the solver works in metres, so
// values are converted both ways. Atomics shared by the whole process total the solver time and
// number and budget the debug pictures.
std::atomic<long long> gSolverNanos{0};
}

namespace detail {

// A running total for the process; solveSwitch adds to it once a solve and its evaluation have
// succeeded.
double solverSeconds() { return static_cast<double>(gSolverNanos.load()) * 1e-9; }

// Solves the IPC-2221 relation, current = factor times rise^0.44 times area^0.725, for the area in
// square mils. With 10 A, 10 degrees and factor 0.048, 10 / (0.048 x 2.754) is about 75.6, and
// raising that to 1 / 0.725 gives about 390 square mils, or 0.25 mm2. The rise must be above zero,
// as it ends up in the divisor.
double ipcArea(double amps, double riseC, double factor) {
    return std::pow(amps / (factor * std::pow(riseC, 0.44)), 1 / 0.725);
}

// Finds the cell whose density, averaged over a square window reaching r cells each way, exceeds
// the limit by the largest factor. The averaging keeps one hot cell at a corner from deciding the
// result. The density map is in A/m2, while the limit and the returned density are in A/mm2. An
// empty grid, vectors that are too short or no excess return the default Neck, whose negative cell
// the caller reads as nothing found.
Neck worstNeck(int nx, int ny, const std::vector<unsigned char>& coverage, const std::vector<float>& density, int r,
               double limit, const std::function<bool(int, int)>& excluded) {
    Neck worst;
    if (nx <= 0 || ny <= 0) return worst;
    const std::size_t n = static_cast<std::size_t>(nx) * ny;
    if (coverage.size() < n || density.size() < n) return worst;
    // Summed-area tables of coverage x density and of coverage over the cells with a density.
    const std::size_t w = static_cast<std::size_t>(nx) + 1;
    // Both tables have an extra row and column of zeros, so windows touching row 0 or column 0
    // need no special case in box.
    std::vector<double> sumCD(w * (ny + 1), 0.0), sumC(w * (ny + 1), 0.0);
    for (int row = 0; row < ny; ++row) {
        double rowCD = 0, rowC = 0;
        for (int col = 0; col < nx; ++col) {
            const std::size_t i = static_cast<std::size_t>(row) * nx + col;
            // Cells without a finite density add to neither sum; a single NaN would otherwise
            // spread into every later entry of the table.
            if (std::isfinite(density[i])) {
                // Coverage is counted in sixteenths, so a value of 8 weighs the cell by 0.5.
                const double c = coverage[i] / 16.0;
                rowCD += c * density[i];
                rowC += c;
            }
            sumCD[(row + 1) * w + col + 1] = sumCD[row * w + col + 1] + rowCD;
            sumC[(row + 1) * w + col + 1] = sumC[row * w + col + 1] + rowC;
        }
    }
    auto box = [&](const std::vector<double>& s, int c0, int r0, int c1, int r1) {
        // Sums columns c0 to c1 and rows r0 to r1, ends included, from four entries: everything up
        // to the far corner, less the part before r0 and the part before c0, plus the corner that
        // was taken off twice. The cost per cell therefore does not grow with r.
        return s[(r1 + 1) * w + c1 + 1] - s[r0 * w + c1 + 1] - s[(r1 + 1) * w + c0] + s[r0 * w + c0];
    };
    double worstRatio = 0;
    for (int row = 0; row < ny; ++row)
        for (int col = 0; col < nx; ++col) {
            const std::size_t i = static_cast<std::size_t>(row) * nx + col;
            // A cell less than half covered cannot be the centre of a neck, but it still has its
            // weight in the windows of its neighbours.
            if (coverage[i] < 8 || !std::isfinite(density[i])) continue;
            const int c0 = std::max(0, col - r), c1 = std::min(nx - 1, col + r);
            const int r0 = std::max(0, row - r), r1 = std::min(ny - 1, row + r);
            const double c = box(sumC, c0, r0, c1, r1);
            // The mean is weighted by copper, so bare cells in the window do not dilute it. A full
            // cell at 300e6 A/m2 and a half cell at 150e6 give (300 + 75) / 1.5 = 250 A/mm2.
            const double mean = c > 0 ? box(sumCD, c0, r0, c1, r1) / c * 1e-6 : 0;
            // Written as a negation so that a NaN mean is skipped as well.
            if (!(mean > limit)) continue;
            const double ratio = mean / limit;
            // The exclusion test comes last because the caller's version loops over pads; it runs
            // only for cells that would become the new worst. On a tie the earlier cell stays.
            if (!(ratio > worstRatio) || excluded(col, row)) continue;
            worstRatio = ratio;
            worst.cell = static_cast<int>(i);
            worst.density = mean;
        }
    return worst;
}

} // namespace detail

// A requirement for the net overrides the node's current and the general temperature rise, each on
// its own and only where its value is above zero.
Load loadOf(const AIPcbRules::Rules& rules, const std::string& net, double nodeAmps) {
    Load load;
    load.amps = nodeAmps;
    double rise = rules.riseC;
    const auto req = rules.requirements.find(net);
    if (req != rules.requirements.end()) {
        if (req->second.currentA > 0) load.amps = req->second.currentA;
        if (req->second.riseC > 0) rise = req->second.riseC;
    }
    // A rise that is zero, negative or not finite is replaced by 10 and flagged, so the area
    // formula always gets a usable value.
    load.riseAssumed = !(rise > 0 && std::isfinite(rise));
    load.riseC = load.riseAssumed ? 10 : rise;
    return load;
}

// Keeps parts with only a small single pad on the net from being taken for a switch or lead. Two
// pads on the net are enough, or one of at least 2.0 mm2: a pad of 2 x 1 mm counts, one of 1.5 x
// 1.2 mm (1.8 mm2) does not.
bool onNode(const AIPcbMetrics::Part& part, const std::string& net) {
    int on = 0;
    bool large = false;
    for (const auto& pad : part.pads)
        if (pad.net == net) {
            ++on;
            large = large || pad.width * pad.height >= 2.0;
        }
    return on > 1 || (on == 1 && large);
}

namespace {

constexpr double kM = 0.001; // mm to m
// Pictures one process writes at most.
constexpr long long kPictureBudget = 256LL * 1024 * 1024;

std::atomic<int> gCalls{0};
std::atomic<long long> gPictureBytes{0};

// Lists each pad name once, in pad order, even when several pads of the part share a name.
std::vector<std::string> pinsOn(const AIPcbMetrics::Board& board, const std::string& ref, const std::string& net) {
    std::vector<std::string> out;
    for (const auto& part : board.parts) {
        if (part.ref != ref) continue;
        for (const auto& pad : part.pads)
            if (pad.net == net && std::find(out.begin(), out.end(), pad.name) == out.end()) out.push_back(pad.name);
    }
    return out;
}

DcIr::Pt m(double x, double y) { return {x * kM, y * kM}; }

// A ring centred on the origin, turned by (c, s) and moved to (x, y) mm.
std::vector<DcIr::Pt> placed(const std::vector<DcIr::Pt>& ring, double c, double s, double x, double y) {
    std::vector<DcIr::Pt> out;
    out.reserve(ring.size());
    // The ring is already in metres and only the offset is in mm, so only x and y are scaled. The
    // turn comes before the move; the other way round it would swing the ring about the board's
    // origin.
    for (const auto& p : ring) out.push_back({p.x * c - p.y * s + x * kM, p.x * s + p.y * c + y * kM});
    return out;
}

std::vector<DcIr::Pt> outlineOf(const AIGeom::Shape& s) {
    constexpr double tol = 2e-6;
    switch (s.kind) {
    // A tiny or zero radius is raised to 0.01 mm so that the outline still encloses an area.
    case AIGeom::Shape::Circle: return placed(DcIr::disc(std::max(s.radius, 0.01) * kM, tol), 1, 0, s.a.x, s.a.y);
    case AIGeom::Shape::Capsule: {
        const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y, len = std::hypot(dx, dy);
        // A capsule with coinciding ends has no direction; taking the x axis avoids dividing zero
        // by zero.
        const double c = len > 0 ? dx / len : 1, sn = len > 0 ? dy / len : 0;
        // The round ends add one radius each: ends 3 mm apart with radius 0.5 give a 4 x 1 mm
        // outline centred midway between them.
        return placed(DcIr::roundedRect((len + 2 * s.radius) * kM, 2 * s.radius * kM, s.radius * kM, tol), c, sn,
                      (s.a.x + s.b.x) / 2, (s.a.y + s.b.y) / 2);
    }
    case AIGeom::Shape::Rect:
        // The half sizes exclude the rounding radius, so it is added on each side: half sizes 0.4
        // and 0.2 with radius 0.1 give 1.0 x 0.6 mm.
        return placed(DcIr::roundedRect(2 * (s.half.x + s.radius) * kM, 2 * (s.half.y + s.radius) * kM, s.radius * kM, tol),
                      s.axis.x, s.axis.y, s.centre.x, s.centre.y);
    case AIGeom::Shape::Polygon: {
        std::vector<DcIr::Pt> out;
        for (const auto& p : s.points) out.push_back(m(p.x, p.y));
        return out;
    }
    default: return {};
    }
}

std::vector<DcIr::Pt> ringOf(const AIPcbMetrics::Ring& ring) {
    std::vector<DcIr::Pt> out;
    out.reserve(ring.size());
    for (const auto& p : ring) out.push_back(m(AIGeom::xOf(p), AIGeom::yOf(p)));
    return out;
}

// Callers drop a whole outline or track for one bad coordinate, which keeps NaN and infinity out
// of the solver's geometry.
bool finiteRing(const AIPcbMetrics::Ring& ring) {
    for (const auto& p : ring)
        if (!std::isfinite(AIGeom::xOf(p)) || !std::isfinite(AIGeom::yOf(p))) return false;
    return true;
}

// Keeps a slash in a net name from being read as a directory: "SW/A" becomes "SW_A".
std::string safeName(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (!AIText::isAlnum(c)) c = '_';
    return out;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the picture into a regular file, never through a link; false when it could not.
bool writePicture(const std::string& path, const std::string& bytes) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no reader. O_TRUNC is left out
    // because the file is emptied only after fstat has shown that it is a regular one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        // A write may take fewer bytes than offered, so the loop goes on from where the last one
        // stopped.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Per density map of one solve: a PPM picture and a line on standard error.
void debugPictures(const std::string& dir, const std::string& net, const std::string& sw, const DcIr::Problem& problem,
                   const DcIr::Solution& solution, const DcIr::Evaluation& ev, double outerLimit) {
    const auto& maps = DcIr::supplyMaps(solution);
    // Maps and densities are paired by index, so only the entries that both lists have are used.
    const std::size_t count = std::min(maps.size(), ev.cellDensity.size());
    if (count == 0) return;
    // The number keeps file names apart when the same net and switch are solved again in this
    // process.
    const int call = ++gCalls;
    const bool dirOk = isDirectory(dir);
    for (std::size_t k = 0; k < count; ++k) {
        const DcIr::Map& map = maps[k];
        const auto& dens = ev.cellDensity[k];
        // map.layer is an index into problem.layers; the file name carries the board's layer id
        // when the index is valid, else the index itself.
        const int id = map.layer >= 0 && static_cast<std::size_t>(map.layer) < problem.layers.size()
                           ? problem.layers[map.layer].id
                           : map.layer;
        const std::string path = dir + "/" + std::to_string(call) + "_" + safeName(net) + "_" + safeName(sw) + "_L" +
                                 std::to_string(id) + ".ppm";
        const std::size_t cells = static_cast<std::size_t>(std::max(map.nx, 0)) * std::max(map.ny, 0);
        double peak = 0;
        for (std::size_t i = 0; i < cells && i < dens.size(); ++i)
            if (std::isfinite(dens[i]) && dens[i] > peak) peak = dens[i];
        const std::string header = "P6 " + std::to_string(map.nx) + " " + std::to_string(map.ny) + " 255\n";
        const long long size = static_cast<long long>(header.size() + 3 * cells);
        // The size is reserved before writing, so concurrent calls cannot together write more than
        // the budget. A refused picture keeps its reservation, and without a directory nothing is
        // reserved.
        if (dirOk && gPictureBytes.fetch_add(size) + size <= kPictureBudget) {
            std::string bytes = header;
            bytes.reserve(header.size() + 3 * cells);
            for (std::size_t i = 0; i < cells; ++i) {
                unsigned char r = 20, g = 20, b = 24;
                // The colour scale ends at four times the outer limit, which is converted from
                // A/mm2 to A/m2. With a limit of 40 A/mm2, everything from 160 up gets the last
                // colour. Cells without a density keep the dark background.
                if (i < dens.size() && std::isfinite(dens[i]))
                    DcIr::ramp(std::min(dens[i] / (4 * outerLimit * 1e6), 1.0), r, g, b);
                bytes.push_back(static_cast<char>(r));
                bytes.push_back(static_cast<char>(g));
                bytes.push_back(static_cast<char>(b));
            }
            writePicture(path, bytes);
        }
        // This line is printed even when no picture was written, so the peak density is still
        // reported without a usable directory.
        const std::string line = "[carry] " + path + ": origin (" + num(map.x0 / kM, 2) + ", " + num(map.y0 / kM, 2) +
                                 ") mm, cell " + num(map.cell / kM, 3) + " mm, max " + num(peak / 1e6, 0) + " A/mm2\n";
        std::fputs(line.c_str(), stderr);
    }
}

struct NodeCopper {
    DcIr::NetCopper copper;
    // These point into the copper index, which must stay alive and unchanged while they are used;
    // in judge the index outlives each NodeCopper.
    std::vector<const AIGeom::Item*> endPads; // pad items of the lead and the switches
    int outerPourLayers = 0;
};

// Collects the copper of one net in the solver's form. The problem must already have its layers,
// since the first and last are read at once; judge ensures this by falling back to top and bottom.
NodeCopper gather(const AIGeom::Copper& index, const AIPcbMetrics::Board& board,
                  const AIBoardDefinition::Definition& definition, const AIPcbRules::Rules& rules,
                  const DcIr::Problem& problem, const std::string& net, const std::set<std::string>& ends) {
    NodeCopper out;
    out.copper.net = net;
    const auto& layers = problem.layers;
    const int firstId = layers.front().id, lastId = layers.back().id;

    // Pads, by owner text.
    struct Group {
        DcIr::Pad pad;
        int firstLayer = -1;
    };
    std::map<std::string, Group> groups;
    for (const auto& it : index.items) {
        if (it.kind != AIGeom::Item::Pad || !it.alive || it.net != net) continue;
        const int li = problem.layerOf(it.layer);
        if (li < 0) continue;
        // The index holds pad items per layer. Grouping them by owner turns a pad that spans
        // several layers into one solver pad with a list of layers, rather than separate pads with
        // no link between them.
        auto [g, fresh] = groups.try_emplace(it.owner);
        Group& grp = g->second;
        if (fresh) {
            const std::size_t dot = it.owner.find('.');
            grp.pad.ref = dot == std::string::npos ? it.owner : it.owner.substr(0, dot);
            // An owner such as "U1.3#2" gives ref U1 and pin 3. Without a "#" the computed length
            // is huge, and substr then stops at the end of the string.
            grp.pad.pin = dot == std::string::npos ? std::string() : it.owner.substr(dot + 1, it.owner.find('#', dot + 1) - dot - 1);
            const AIGeom::Bounds b = it.shape.bounds();
            grp.pad.at = m((b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2);
            grp.pad.bore_m = it.drill * kM;
            grp.firstLayer = it.layer;
            // This empty outline holds the front slot, which the first shape on this layer fills
            // below; the later pass reads front() without a check.
            grp.pad.outlines.push_back({});
        }
        if (std::find(grp.pad.layers.begin(), grp.pad.layers.end(), li) == grp.pad.layers.end()) grp.pad.layers.push_back(li);
        if (it.layer == grp.firstLayer) {
            auto ring = outlineOf(it.shape);
            auto& o = grp.pad.outlines.front();
            if (o.empty()) o = std::move(ring);
            else grp.pad.outlines.push_back(std::move(ring));
        }
        // Stored per layer item rather than per pad, because the neck search compares each item's
        // layer with that of the map.
        if (ends.count(grp.pad.ref)) out.endPads.push_back(&it);
    }
    for (auto& [owner, grp] : groups) {
        // The solver pairs outlines with layers: one outline, repeated for each layer.
        std::vector<std::vector<DcIr::Pt>> outlines;
        const auto shape = grp.pad.outlines.front();
        for (std::size_t i = 0; i < grp.pad.layers.size(); ++i) outlines.push_back(shape);
        grp.pad.outlines = std::move(outlines);
        out.copper.pads.push_back(std::move(grp.pad));
    }

    // Tracks.
    for (std::size_t i = 0; i < board.traces.size(); ++i) {
        const auto& t = board.traces[i];
        const int li = problem.layerOf(t.layer);
        if (t.net != net || t.points.size() < 2 || li < 0 || !finiteRing(t.points)) continue;
        DcIr::Track tr;
        tr.id = "t" + std::to_string(t.id >= 0 ? t.id : static_cast<int>(i));
        tr.layer = li;
        tr.points = ringOf(t.points);
        // A track without a positive width takes the track width of its net's class.
        tr.width_m = (t.width > 0 ? t.width : rules.classFor(net).trackMm) * kM;
        out.copper.tracks.push_back(std::move(tr));
    }
    // Vias.
    for (std::size_t i = 0; i < board.vias.size(); ++i) {
        const auto& v = board.vias[i];
        if (v.net != net || !(v.drill > 0) || !std::isfinite(v.x) || !std::isfinite(v.y)) continue;
        DcIr::Via via;
        via.id = "v" + std::to_string(v.id >= 0 ? v.id : static_cast<int>(i));
        via.at = m(v.x, v.y);
        via.drill_m = v.drill * kM;
        via.diameter_m = v.size * kM;
        // Sorting the two ends first makes the span run from the lower to the higher layer id. An
        // end on a layer the problem lacks is extended to the first or last layer.
        const int lo = problem.layerOf(std::min(v.fromLayer, v.toLayer));
        const int hi = problem.layerOf(std::max(v.fromLayer, v.toLayer));
        via.from = lo >= 0 ? lo : 0;
        via.to = hi >= 0 ? hi : static_cast<int>(layers.size()) - 1;
        out.copper.vias.push_back(via);
    }
    // Pours: drawn islands where the zone was filled, else the pour as the filler will pour it.
    std::set<int> zoneLayers, filledLayers;
    for (const auto& z : board.zones) {
        if (z.net != net || z.outline.size() < 3) continue;
        zoneLayers.insert(z.layer);
        if (!z.islands.empty()) filledLayers.insert(z.layer);
    }
    for (int L : zoneLayers) {
        const int li = problem.layerOf(L);
        if (li < 0) continue;
        // Outer layers with a zone of this net are counted here, 2 at most; judge later splits the
        // current over this number.
        if (L == firstId || L == lastId) ++out.outerPourLayers;
        // One filled zone settles the layer: drawn islands are used for it and the pour model is
        // not run.
        if (filledLayers.count(L)) {
            for (const auto& z : board.zones) {
                if (z.net != net || z.layer != L) continue;
                for (const auto& island : z.islands) {
                    if (!finiteRing(island.ring)) continue;
                    DcIr::Area a;
                    a.layer = li;
                    a.outline = ringOf(island.ring);
                    for (const auto& h : island.holes)
                        if (finiteRing(h)) a.holes.push_back(ringOf(h));
                    a.label = "pour " + net + " on " + layerName(L);
                    out.copper.areas.push_back(std::move(a));
                }
            }
            continue;
        }
        AIRoute::PourInput in;
        in.net = net;
        // Modelled one layer at a time, so that filled and unfilled layers of the same net can be
        // mixed.
        in.layers = {L};
        in.clearance = 0;
        in.edgeClearance = rules.fab.edgeMm;
        in.spokeWidth = 0.381;
        in.minArea = 2.0;
        const double own = rules.classFor(net).clearanceMm;
        // The gap to another net is the largest of both classes' clearances and the fabrication
        // spacing: 0.2, 0.3 and 0.15 mm give 0.3.
        in.clearanceTo = [&rules, own](const std::string& other) {
            return std::max({own, rules.classFor(other).clearanceMm, rules.fab.spaceMm});
        };
        in.viaRadius = rules.viaDiameterFor(net) / 2;
        in.wantIslands = true;
        const AIRoute::PourModel model = AIRoute::modelPour(index, board, definition, in);
        for (const auto& [layer, island] : model.islands) {
            const int pli = problem.layerOf(layer);
            if (pli < 0 || !finiteRing(island.ring)) continue;
            DcIr::Area a;
            a.layer = pli;
            a.outline = ringOf(island.ring);
            for (const auto& h : island.holes)
                if (finiteRing(h)) a.holes.push_back(ringOf(h));
            a.label = "pour " + net + " on " + layerName(layer) + " (as the filler will pour it)";
            out.copper.areas.push_back(std::move(a));
        }
    }
    // Drawn copper.
    for (const auto& s : board.copperShapes) {
        const int li = problem.layerOf(s.layer);
        if (s.net != net || !s.filled || s.ring.size() < 3 || li < 0 || !finiteRing(s.ring)) continue;
        DcIr::Area a;
        a.layer = li;
        a.outline = ringOf(s.ring);
        a.label = "drawn copper " + s.label;
        out.copper.areas.push_back(std::move(a));
    }
    return out;
}

// The high-side and low-side switches and the lead of the node: a half-bridge of the
// placement order when one names the net and a lead, else read from the pads.
void switchesAndLead(const AIPcbMetrics::Board& board, const std::string& net, std::vector<std::string>& switches,
                     std::string& lead) {
    for (const auto& hb : AIPlaceOrder::halfBridges(board)) {
        if (hb.node != net || hb.lead.empty()) continue;
        switches = {hb.high, hb.low};
        // A half-bridge with one side unnamed leaves a single switch; with both unnamed the list
        // is empty, and judge then records a note instead of solving.
        switches.erase(std::remove(switches.begin(), switches.end(), std::string()), switches.end());
        lead = hb.lead;
        return;
    }
    std::vector<const AIPcbMetrics::Part*> candidates;
    for (const auto& part : board.parts)
        if (onNode(part, net)) candidates.push_back(&part);
    const AIPcbMetrics::Part* leadPart = nullptr;
    // The first candidate with a single pad, or that is a connector, becomes the lead, so the
    // order of board.parts decides between several.
    for (const auto* p : candidates)
        if (p->pads.size() == 1 || AIPcbMetrics::isConnector(*p)) {
            leadPart = p;
            break;
        }
    if (leadPart) lead = leadPart->ref;
    // Every other candidate counts as a switch. If no lead was found, lead stays empty and judge
    // does not solve the net.
    for (const auto* p : candidates)
        if (p != leadPart) switches.push_back(p->ref);
}

// Averages the centres of the part's pads on this net, in metres. With no such pad it returns a
// default point and sets any to false, so the point must not be used then.
DcIr::Pt meanCentre(const DcIr::NetCopper& copper, const std::string& ref, bool& any) {
    double x = 0, y = 0;
    int n = 0;
    for (const auto& p : copper.pads)
        if (p.ref == ref) {
            x += p.at.x;
            y += p.at.y;
            ++n;
        }
    any = n > 0;
    return n ? DcIr::Pt{x / n, y / n} : DcIr::Pt{};
}

// Solves the node with one switch conducting and fills a State from the result. On a solver error
// problemText is set and the State holds only the switch's ref, so the caller must check
// problemText first.
State solveSwitch(const DcIr::Problem& frame, const NodeCopper& node, const AIPcbMetrics::Board& board,
                  const std::string& net, const std::string& sw, const std::string& lead,
                  const std::vector<std::string>& leadPins, double amps, int k, double areaOuter, double dOuter,
                  double dInner, const std::atomic<bool>* stop, std::string& problemText) {
    // Works on a copy, so the rail set up for this switch does not reach the solve of the next
    // one.
    DcIr::Problem p = frame;
    p.rail.name = net + "." + sw;
    p.rail.nets = {net};
    p.rail.budget_pct = 49;
    p.rail.budget_stated = true;
    DcIr::Source src;
    src.ref = sw;
    src.volts = 1.0;
    src.pins = pinsOn(board, sw, net);
    src.stated = true;
    src.basis = "the switch conducting";
    p.rail.sources = {src};
    DcIr::Load load;
    load.ref = lead;
    // The whole node current flows through this one switch; it is not divided over the pour
    // layers, as the copper itself settles how the current splits.
    load.amps = amps;
    load.pins = leadPins;
    load.model = DcIr::LoadModel::lumped;
    load.stated = true;
    load.basis = "the current stated for the node";
    p.rail.loads = {load};

    State st;
    st.switchRef = sw;
    const auto t0 = std::chrono::steady_clock::now();
    const DcIr::Solution solution = DcIr::solve(p, {}, stop);
    if (!solution.error.empty()) {
        // If the stop flag is set, the error is put down to the stop, whatever the solver's own
        // text says.
        problemText = stop && stop->load() ? "not judged: the run was stopped" : solution.error;
        return st;
    }
    const DcIr::Evaluation ev = DcIr::evaluate(solution, {}, true);
    gSolverNanos += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    if (!ev.loads.empty()) {
        // The rail has a single load, the lead, so entry 0 tells whether copper joins it to this
        // switch.
        st.joined = ev.loads[0].reached;
        st.ohms = st.joined && std::isfinite(ev.loads[0].pathOhms) ? ev.loads[0].pathOhms : 0;
    }
    st.watts = ev.power;
    double worstVia = 0, worstTrack = 0;
    for (const auto& v : ev.vias) {
        // Holes that belong to pads are left out of both via counts and the worst via.
        if (v.padHole) continue;
        if (v.amps >= 0.1) ++st.viasCarrying;
        // The small margin keeps rounding from turning a via exactly at its limit into one over
        // it.
        if (v.amps > v.allowedAmps + 1e-9) ++st.viasOver;
        // Vias are ranked by use of their allowance, not by amps: 1.5 A of 1 A ranks above 3 A of
        // 2.5 A. The worst one is recorded even when it is within its limit.
        const double ratio = v.allowedAmps > 0 ? v.amps / v.allowedAmps : 0;
        if (ratio > worstVia) {
            worstVia = ratio;
            st.worstVia = "via at " + at(v.at.x / kM, v.at.y / kM) + ", " + layerName(v.top) + "-" + layerName(v.bottom);
            st.worstViaAmps = v.amps;
            st.worstViaLimit = v.allowedAmps;
            st.worstViaX = v.at.x / kM;
            st.worstViaY = v.at.y / kM;
            st.worstViaLayer = v.top;
        }
    }
    for (const auto& t : ev.tracks) {
        if (t.amps > t.allowedAmps + 1e-9) ++st.tracksOver;
        const double ratio = t.allowedAmps > 0 ? t.amps / t.allowedAmps : 0;
        if (ratio > worstTrack) {
            worstTrack = ratio;
            st.worstTrack = "track " + t.id + " on " + layerName(t.layer) + " (" + num(t.width / kM, 2) + " mm)";
            st.worstTrackAmps = t.amps;
            st.worstTrackLimit = t.allowedAmps;
            st.worstTrackX = t.at.x / kM;
            st.worstTrackY = t.at.y / kM;
            st.worstTrackLayer = t.layer;
        }
    }

    const std::string dir = AIDebug::value("BV_CARRY_DEBUG");
    // Pictures are made only when the setting is an absolute path.
    if (!dir.empty() && dir[0] == '/') debugPictures(dir, net, sw, p, solution, ev, dOuter);

    // Necks.
    const auto& maps = DcIr::supplyMaps(solution);
    const std::size_t count = std::min(maps.size(), ev.cellDensity.size());
    double worstRatio = 0;
    const int last = static_cast<int>(p.layers.size()) - 1;
    for (std::size_t k2 = 0; k2 < count; ++k2) {
        const DcIr::Map& map = maps[k2];
        if (map.layer < 0 || map.layer > last || !(map.cell > 0)) continue;
        const int id = p.layers[map.layer].id;
        // A neck may reach four times the density derived for a conductor on that layer. Outer and
        // inner layers differ, so the limit is chosen per map.
        const double limit = 4 * (map.layer == 0 || map.layer == last ? dOuter : dInner);
        // The window reaches about 0.2 mm each way, whatever cell size the map has: cells of 0.1
        // mm give radius 2, a window of 5 x 5 cells. It is at least 1, so coarse maps are averaged
        // too.
        const int radius = std::max(1, static_cast<int>(std::round(0.2e-3 / map.cell)));
        auto centre = [&](int col, int row) {
            // Maps are in metres with their origin at a cell corner; adding half a cell gives the
            // centre, which is returned in mm for comparison with the board's shapes.
            return AIGeom::Vec{(map.x0 + (col + 0.5) * map.cell) / kM, (map.y0 + (row + 0.5) * map.cell) / kM};
        };
        auto excluded = [&](int col, int row) {
            const AIGeom::Vec c = centre(col, row);
            // Current crowds where it enters or leaves a pad, so cells close to an end pad on the
            // same layer are not reported as necks.
            for (const auto* it : node.endPads)
                if (it->layer == id && AIGeom::pointCore(it->shape, c) - it->shape.radius <= 1.0) return true;
            return false;
        };
        const detail::Neck neck = detail::worstNeck(map.nx, map.ny, map.coverage, ev.cellDensity[k2], radius, limit, excluded);
        // Layers are compared by density over limit, since raw densities on layers with different
        // limits do not compare.
        if (neck.cell < 0 || !(neck.density / limit > worstRatio)) continue;
        worstRatio = neck.density / limit;
        // Undoes row x nx + column: with nx 200, cell 1007 is column 7 of row 5.
        const AIGeom::Vec c = centre(neck.cell % map.nx, neck.cell / map.nx);
        st.neck = layerName(id) + " at " + at(c.x, c.y);
        st.neckDensity = neck.density;
        st.neckLimit = limit;
        st.neckX = c.x;
        st.neckY = c.y;
        st.neckLayer = id;
    }

    bool haveS = false, haveL = false;
    const DcIr::Pt a = meanCentre(node.copper, sw, haveS), b = meanCentre(node.copper, lead, haveL);
    // The straight distance between the pad centres of switch and lead, not the length of the
    // route. It is 0 if either has no pads.
    st.pathMm = haveS && haveL ? std::hypot(a.x - b.x, a.y - b.y) / kM : 0;
    // The reference is the resistance of a straight conductor of this length with the formula's
    // cross-section on each of the k layers, converted from square mils to m2. For 20 mm, 390
    // square mils, k 1 and a resistivity of 1.72e-8, it is about 1.4 milliohms. Lengths below 1 mm
    // count as 1 mm, so the reference never falls to zero.
    st.ipcOhms = DcIr::resistivity(25) * std::max(st.pathMm, 1.0) * kM / (k * areaOuter * 0.0254 * 0.0254 * 1e-6);
    // Every test must hold; an empty neck text means that no cell window exceeded its limit.
    st.carries = st.joined && st.viasOver == 0 && st.tracksOver == 0 && st.neck.empty() && st.ohms <= st.ipcOhms;
    return st;
}

} // namespace

// Returns one entry per carried net that is on the board and has a usable current; other nets are
// skipped without an entry. An entry with a note does not pass.
std::vector<Net> judge(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                       const AIPcbRules::Rules& rules, const std::atomic<bool>* stop) {
    std::vector<Net> out;
    if (rules.carried.empty()) return out;
    std::vector<int> ids = rules.copperLayers();
    if (ids.empty()) ids = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    AIGeom::Copper index(1.0);
    index.addBoard(board);

    const auto& stack = rules.stack;
    const double outerMm = AIPcbIpc::copperThicknessMm(stack.outerOz);
    const double innerMm = AIPcbIpc::copperThicknessMm(stack.innerOz);
    DcIr::Problem frame;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        DcIr::CopperLayer l;
        l.id = ids[i];
        l.name = layerName(ids[i]);
        l.thickness_m = (i == 0 || i + 1 == ids.size() ? outerMm : innerMm) * kM;
        // Spreads the layers evenly over 1.6 mm: four layers lie at 0, 0.53, 1.07 and 1.6. A
        // single layer is set to 0 to avoid dividing by zero.
        l.z_m = ids.size() < 2 ? 0 : i * 1.6 * kM / (ids.size() - 1);
        frame.layers.push_back(l);
    }
    frame.stackup_confirmed = stack.stated;
    frame.stackup_basis = stack.stated ? "stated"
                                       : "assumed: " + num(stack.outerOz, 1) + " oz outer, " + num(stack.innerOz, 1) +
                                             " oz inner";

    for (const auto& [net, nodeAmps] : rules.carried) {
        const Load load = loadOf(rules, net, nodeAmps);
        bool onBoard = false;
        for (const auto& part : board.parts)
            for (const auto& pad : part.pads) onBoard = onBoard || pad.net == net;
        if (!(load.amps > 0) || !std::isfinite(load.amps) || !onBoard) continue;
        const auto started = std::chrono::steady_clock::now();

        Net node;
        node.net = net;
        node.amps = load.amps;
        node.riseC = load.riseC;
        node.riseAssumed = load.riseAssumed;
        std::vector<std::string> switches;
        switchesAndLead(board, net, switches, node.lead);
        // Without both ends there is no path to solve, so the entry carries only the reason.
        if (node.lead.empty() || switches.empty()) {
            node.note = "no switch and lead found on " + net;
            out.push_back(std::move(node));
            continue;
        }
        node.outerCopperMm = outerMm;
        node.copperStated = stack.stated;
        if (stop && stop->load()) {
            node.note = "not judged: the run was stopped";
            node.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            out.push_back(std::move(node));
            continue;
        }

        std::set<std::string> ends(switches.begin(), switches.end());
        ends.insert(node.lead);
        // A fresh copy of the layer stack for each net, so copper and settings from one net do not
        // reach the next.
        DcIr::Problem problem = frame;
        problem.name = "carry " + net;
        const NodeCopper copper = gather(index, board, definition, rules, problem, net, ends);
        problem.nets = {copper.copper};

        // At least 1, so a node without outer pours has its whole current placed on one conductor
        // and the division below is defined.
        const int k = std::max(1, copper.outerPourLayers);
        // The area grows faster than the current, so sharing lowers the need: half the current
        // takes about 0.38 of the area, and two layers together about 0.77 of what one would need.
        const double share = load.amps / k;
        const double areaOuter = detail::ipcArea(share, load.riseC, 0.048);
        const double areaInner = detail::ipcArea(share, load.riseC, 0.024);
        // The factor 0.0254 squared turns square mils into mm2. A share of 10 A at 10 degrees
        // needs 0.25 mm2 outside, which makes about 40 A/mm2. The halved inner factor asks for 2.6
        // times the area and so gives a density 2.6 times lower.
        const double dOuter = share / (areaOuter * 0.0254 * 0.0254);
        const double dInner = share / (areaInner * 0.0254 * 0.0254);
        auto& s = problem.settings;
        s.superpose_ground = false;
        s.self_heating = false;
        s.auto_refine = 0;
        s.cell_m = 0.1 * kM;
        s.plating_m = 20e-6;
        s.plating_stated = true;
        s.temp_rise_c = load.riseC;
        // The solver takes densities in A/m2, while dOuter and dInner stay in A/mm2 for the neck
        // limits.
        s.density_outer_a_per_m2 = dOuter * 1e6;
        s.density_inner_a_per_m2 = dInner * 1e6;
        s.estimate_error = false;
        s.threads = 1;
        s.max_cells = 5e6;
        // Must match the temperature used for the reference resistance in solveSwitch, or the two
        // resistances would not be comparable.
        s.temperature_c = 25;
        s.tolerance = 1e-10;
        s.max_iterations = 30000;

        const std::vector<std::string> leadPins = pinsOn(board, node.lead, net);
        for (const auto& sw : switches) {
            // Checked before each solve; states already finished stay in the entry, but the note
            // keeps the net from passing.
            if (stop && stop->load()) {
                node.note = "not judged: the run was stopped";
                break;
            }
            std::string problemText;
            State st = solveSwitch(problem, copper, board, net, sw, node.lead, leadPins, load.amps, k, areaOuter, dOuter,
                                   dInner, stop, problemText);
            if (!problemText.empty()) {
                node.note = problemText;
                break;
            }
            node.states.push_back(std::move(st));
        }
        // The check for empty states is needed because all_of is true for an empty list. The note
        // check rejects a net whose solves were broken off after some switches had passed.
        node.carries = node.note.empty() && !node.states.empty() &&
                       std::all_of(node.states.begin(), node.states.end(), [](const State& st) { return st.carries; });
        node.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        out.push_back(std::move(node));
    }
    return out;
}

} // namespace AIPcbCarry
