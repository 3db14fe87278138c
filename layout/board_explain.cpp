// The explanation report: board shape and edges, parts against their nearest edge, nets,
// connections still to make, blocks, and the orientation and order notes.

#include "layout/board_explain.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "board/pcb_metrics.h"
#include "board/text.h"

namespace AIPcbExplain {

namespace {

using AIGeom::Vec;

std::string mm(double v, int decimals) { return AIText::fixedStream(v, decimals); }

// Folds an angle into (-180, 180]. fmod keeps the sign of its first argument and leaves a value
// between -360 and 360, so one correction either way is enough: 270 becomes -90, and -180 becomes
// 180.
double wrap180(double a) {
    a = std::fmod(a, 360.0);
    if (a > 180) a -= 360;
    if (a <= -180) a += 360;
    return a + 0.0; // no negative zero in the texts
}

// Gives the signed deviation from the nearest multiple of 90, in (-45, 45]: 100 gives 10, 80 gives
// -10, and both 45 and -45 give 45. Quarter turns therefore compare as equal.
double wrap90(double a) {
    a = std::fmod(a, 90.0);
    if (a > 45) a -= 90;
    if (a <= -45) a += 90;
    return a + 0.0;
}

// Builds the key of Lookups::padByLabel. fillUnrouted looks up the router's end names in the same
// form, so the two must stay alike.
std::string label(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) { return part.ref + "." + pad.name; }

Vec centreOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    const auto c = AIPcbMetrics::padCentre(part, pad);
    return {AIGeom::xOf(c), AIGeom::yOf(c)};
}

// Steps 1 and 2: the shape's bounds, area and straight edges of 2 mm or more.
void shapeAndEdges(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition, Report& r) {
    Shape shape = boardShape(board, definition);
    r.minX = shape.minX;
    r.minY = shape.minY;
    r.maxX = shape.maxX;
    r.maxY = shape.maxY;
    r.areaMm2 = shape.areaMm2;
    // The local shape is not read again, so its edge list can be moved out instead of copied.
    r.edges = std::move(shape.edges);
}

double pointBox(Vec p, const PartInfo& b) {
    const double dx = std::max({b.boxMinX - p.x, 0.0, p.x - b.boxMaxX});
    const double dy = std::max({b.boxMinY - p.y, 0.0, p.y - b.boxMaxY});
    return std::hypot(dx, dy);
}

// The borders count as inside, so an edge that just touches the box has distance 0 in boxToEdge.
bool inBox(Vec p, const PartInfo& b) {
    return p.x >= b.boxMinX && p.x <= b.boxMaxX && p.y >= b.boxMinY && p.y <= b.boxMaxY;
}

// Distance from the part's box to the edge: its corners against the segment, and 17 points
// of the segment against the box.
double boxToEdge(const PartInfo& b, const Edge& e) {
    const Vec a{e.ax, e.ay}, z{e.bx, e.by};
    if (inBox(a, b) || inBox(z, b)) return 0;
    double best = 1e300;
    const Vec corners[4] = {{b.boxMinX, b.boxMinY}, {b.boxMaxX, b.boxMinY}, {b.boxMaxX, b.boxMaxY}, {b.boxMinX, b.boxMaxY}};
    for (const Vec& c : corners) best = std::min(best, AIGeom::pointSegment(c, a, z));
    // An edge can run through the box while both its ends and all four corners are away from each
    // other. These samples, both ends included, look for that case; a 32 mm edge is tested every 2
    // mm.
    for (int k = 0; k <= 16; ++k) {
        const Vec p{e.ax + k / 16.0 * (e.bx - e.ax), e.ay + k / 16.0 * (e.by - e.ay)};
        if (inBox(p, b)) return 0;
        best = std::min(best, pointBox(p, b));
    }
    return best;
}

// Holds indices into board.parts and each part's pads, so it is usable only while the board's
// lists stay unchanged. When a reference or label occurs twice, the two single-valued maps keep
// the last one, while padsOfNet keeps every pad.
struct Lookups {
    std::map<std::string, std::size_t> partByRef;
    std::map<std::string, std::pair<std::size_t, std::size_t>> padByLabel;
    std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> padsOfNet; // board order
};

void fillParts(const AIPcbMetrics::Board& board, Report& r, Lookups& look) {
    for (std::size_t pi = 0; pi < board.parts.size(); ++pi) {
        const AIPcbMetrics::Part& p = board.parts[pi];
        PartInfo info;
        info.ref = p.ref;
        info.value = p.value;
        info.footprint = p.footprint;
        info.block = p.block;
        info.role = role(p);
        info.side = p.layer;
        info.x = p.x;
        info.y = p.y;
        info.rotation = p.rotation;
        // The courtyard corners may be stored in either order, hence the absolute value; the box
        // is taken as already ordered.
        info.width = p.hasCourtyard ? std::fabs(p.courtyardX2 - p.courtyardX1) : p.maxX - p.minX;
        info.height = p.hasCourtyard ? std::fabs(p.courtyardY2 - p.courtyardY1) : p.maxY - p.minY;
        info.boxMinX = p.minX;
        info.boxMinY = p.minY;
        info.boxMaxX = p.maxX;
        info.boxMaxY = p.maxY;
        double best = 0;
        for (std::size_t e = 0; e < r.edges.size(); ++e) {
            const double d = boxToEdge(info, r.edges[e]);
            // The negative index lets the first edge in whatever its distance. The strict
            // comparison then keeps the earlier edge on a tie, for instance when a part touches
            // two edges at a corner.
            if (info.edge < 0 || d < best) {
                info.edge = static_cast<int>(e);
                best = d;
            }
        }
        if (info.edge >= 0) {
            info.edgeDistance = best;
            // A part at 100 degrees against an edge at 90 gives 10, while a part at 180 against
            // the same edge gives 0.
            info.edgeTurn = wrap90(p.rotation - r.edges[static_cast<std::size_t>(info.edge)].angle);
        }
        // The set both removes duplicates and yields the ascending order that PartInfo::nets
        // promises.
        std::set<std::string> nets;
        for (std::size_t qi = 0; qi < p.pads.size(); ++qi) {
            const AIPcbMetrics::Pad& pad = p.pads[qi];
            const Vec c = centreOf(p, pad);
            info.pads.push_back({pad.name, pad.net, c.x, c.y, pad.width, pad.height,
                                 wrap180(p.rotation + pad.rotation), pad.throughHole});
            if (!pad.net.empty()) nets.insert(pad.net);
            look.padByLabel[label(p, pad)] = {pi, qi};
            look.padsOfNet[pad.net].push_back({pi, qi});
        }
        info.nets.assign(nets.begin(), nets.end());
        look.partByRef[p.ref] = pi;
        r.parts.push_back(std::move(info));
    }
}

// Finds or creates the report's record of a net by name. It keeps references to the board and the
// report, so both must outlive it, and records should be added to r.nets only through at(), or
// byName loses step with it.
struct NetTable {
    const AIPcbMetrics::Board& board;
    const AIPcbRules::Rules* rules;
    Report& r;
    std::map<std::string, std::size_t> byName;
    std::map<std::string, std::string> kinds; // the first listed net of a name gives its kind

    NetTable(const AIPcbMetrics::Board& b, const AIPcbRules::Rules* rs, Report& report) : board(b), rules(rs), r(report) {
        for (const auto& n : b.nets) kinds.emplace(n.name, n.kind);
    }

    // The returned reference points into the r.nets vector. A later call that adds a net may
    // reallocate it, so use the reference before calling at() again with another name.
    NetInfo& at(const std::string& name) {
        const auto it = byName.find(name);
        if (it != byName.end()) return r.nets[it->second];
        NetInfo n;
        n.name = name;
        const auto kind = kinds.find(name);
        // A net met only on pads, traces, vias or connections is not in the board's net list and
        // counts as a signal.
        n.kind = kind == kinds.end() ? "signal" : kind->second;
        if (rules) {
            const AIPcbRules::NetClass& c = rules->classFor(name);
            n.netClass = c.name;
            n.trackMm = c.trackMm;
            n.clearanceMm = c.clearanceMm;
        }
        // The size before the push is the index the new record will get, so this line must come
        // first.
        byName[name] = r.nets.size();
        r.nets.push_back(std::move(n));
        return r.nets.back();
    }
};

// The order of the passes fixes the order of r.nets: the board's net list first, then nets met
// first on pads, traces and vias.
void fillNets(NetTable& table) {
    const AIPcbMetrics::Board& board = table.board;
    // Called only for its side effect: a listed net gets a record even if it has no pins or
    // copper.
    for (const auto& n : board.nets) table.at(n.name);
    for (const auto& p : board.parts)
        for (const auto& pad : p.pads)
            if (!pad.net.empty()) table.at(pad.net).pins.push_back(label(p, pad));
    for (const auto& t : board.traces) {
        if (t.net.empty()) continue;
        NetInfo& n = table.at(t.net);
        // Writing i + 1 < size rather than i < size - 1 keeps the unsigned arithmetic from
        // wrapping on a trace without points.
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            const double len = std::hypot(AIGeom::xOf(t.points[i + 1]) - AIGeom::xOf(t.points[i]),
                                          AIGeom::yOf(t.points[i + 1]) - AIGeom::yOf(t.points[i]));
            // One non-finite coordinate would turn the whole sum into NaN or infinity, so only the
            // affected piece is left out.
            if (std::isfinite(len)) n.length += len;
        }
        // Rounding to 0.001 mm before the search merges nearly equal widths: 0.2501 and 0.25 are
        // both listed as 0.25. A width that rounds to 0 is not listed.
        const double w = std::round(t.width * 1000) / 1000;
        if (w > 0 && std::isfinite(w) && std::find(n.widths.begin(), n.widths.end(), w) == n.widths.end())
            n.widths.push_back(w);
        if (std::find(n.layers.begin(), n.layers.end(), t.layer) == n.layers.end()) n.layers.push_back(t.layer);
    }
    for (const auto& v : board.vias)
        if (!v.net.empty()) table.at(v.net).vias += 1;
    for (NetInfo& n : table.r.nets) {
        std::sort(n.widths.begin(), n.widths.end());
        std::sort(n.layers.begin(), n.layers.end());
    }
}

// The pad of the net nearest to `at`, leaving out the part `skip`; the first in board order
// on a tie; false when there is none.
bool nearestPad(const AIPcbMetrics::Board& board, const Lookups& look, const std::string& net, Vec at,
                const std::string* skip, std::string& name, Vec& where) {
    const auto list = look.padsOfNet.find(net);
    if (list == look.padsOfNet.end()) return false;
    double best = 0;
    bool found = false;
    for (const auto& [pi, qi] : list->second) {
        const auto& p = board.parts[pi];
        // The comparison is by reference, so other parts carrying the same reference are left out
        // too.
        if (skip && p.ref == *skip) continue;
        const Vec c = centreOf(p, p.pads[qi]);
        const double d = std::hypot(c.x - at.x, c.y - at.y);
        if (!found || d < best) {
            best = d;
            found = true;
            name = label(p, p.pads[qi]);
            where = c;
        }
    }
    return found;
}

// A detail of the form "(x, y)", as the router gives for a clearance failure.
bool detailPoint(const std::string& detail, Vec& at) {
    if (detail.empty() || detail[0] != '(') return false;
    std::size_t i = 1;
    double v[2];
    for (int k = 0; k < 2; ++k) {
        while (i < detail.size() && (detail[i] == ' ' || detail[i] == '\t')) ++i;
        // The scan only marks which characters could belong to a number; parseDouble decides
        // whether they form one. "(12.5, 30)" yields 12.5 and 30.
        const std::size_t start = i;
        while (i < detail.size() && std::string_view("+-0123456789.eE").find(detail[i]) != std::string_view::npos) ++i;
        if (!AIText::parseDouble(std::string_view(detail).substr(start, i - start), v[k]) || !std::isfinite(v[k]))
            return false;
        if (k == 0) {
            // The comma must follow the first number directly. Nothing after the second number is
            // checked, not even the closing parenthesis.
            if (i >= detail.size() || detail[i] != ',') return false;
            ++i;
        }
    }
    // Written only once both numbers are good, so a failed call leaves the caller's point
    // untouched.
    at = {v[0], v[1]};
    return true;
}

// Takes the open connections from one of two sources. A router entry names a single end, so the
// other is chosen as the nearest pad of the net on another part. A ratsnest link brings both
// positions, and the pin labels are found from those; it has no cause.
void fillUnrouted(const AIPcbMetrics::Board& board, const std::vector<AIPcbRouter::Result::Unjoined>* unjoined,
                  const Lookups& look, NetTable& table) {
    Report& r = table.r;
    if (unjoined) {
        for (const auto& u : *unjoined) {
            Unrouted c;
            c.net = u.net;
            c.from = u.end;
            c.cause = AIPcbRouter::causeName(u.cause);
            c.detail = u.detail;
            // The reference is what stands before the first dot: "U1.3" gives "U1". Without a dot
            // the part counts as not found.
            const std::size_t dot = c.from.find('.');
            const auto part = dot == std::string::npos ? look.partByRef.end() : look.partByRef.find(c.from.substr(0, dot));
            const auto pad = look.padByLabel.find(c.from);
            if (part != look.partByRef.end() && pad != look.padByLabel.end()) {
                const auto& p = board.parts[pad->second.first];
                const Vec a = centreOf(p, p.pads[pad->second.second]);
                c.ax = a.x;
                c.ay = a.y;
                std::string to;
                Vec b;
                const std::string ref = board.parts[part->second].ref;
                // The end's own part is skipped, as otherwise the nearest pad would be the end
                // itself at distance 0. If no other part has the net, `to` stays empty and the
                // length 0.
                if (nearestPad(board, look, c.net, a, &ref, to, b)) {
                    c.to = to;
                    c.bx = b.x;
                    c.by = b.y;
                    c.length = std::hypot(b.x - a.x, b.y - a.y);
                }
            } else if (Vec at; c.cause == "clearance" && detailPoint(c.detail, at)) {
                // Both ends are put on the reported point, so the connection has no extent and its
                // length stays 0.
                c.ax = c.bx = at.x;
                c.ay = c.by = at.y;
            }
            r.unrouted.push_back(std::move(c));
        }
    } else {
        for (const auto& l : board.links) {
            Unrouted c;
            c.net = l.net;
            c.ax = l.x1;
            c.ay = l.y1;
            c.bx = l.x2;
            c.by = l.y2;
            c.length = std::hypot(l.x2 - l.x1, l.y2 - l.y1);
            Vec where;
            // No part is skipped here, because the link's end normally lies on the very pad being
            // looked for. Only the label is wanted; the position goes unused.
            nearestPad(board, look, l.net, {l.x1, l.y1}, nullptr, c.from, where);
            nearestPad(board, look, l.net, {l.x2, l.y2}, nullptr, c.to, where);
            r.unrouted.push_back(std::move(c));
        }
    }
    // Copies each finished connection to its net's record. at() may grow r.nets here, which does
    // not disturb the loop over r.unrouted.
    for (const Unrouted& c : r.unrouted) table.at(c.net).unrouted.push_back(c);
}

// Groups the parts by block name, in the order in which each block first appears among r.parts.
void fillBlocks(Report& r) {
    std::map<std::string, std::size_t> byName;
    for (const PartInfo& p : r.parts) {
        const std::string name = p.block.empty() ? "(ungrouped)" : p.block;
        // The offered index is the one a new block would get. If the name is already known,
        // emplace changes nothing and returns the existing index.
        auto [it, fresh] = byName.emplace(name, r.blocks.size());
        if (fresh) {
            Block b;
            b.name = name;
            r.blocks.push_back(b);
        }
        Block& b = r.blocks[it->second];
        b.refs.push_back(p.ref);
        // The bounds start inverted at 1e30 and -1e30, so the first part's box replaces them
        // without a special case.
        b.minX = std::min(b.minX, p.boxMinX);
        b.minY = std::min(b.minY, p.boxMinY);
        b.maxX = std::max(b.maxX, p.boxMaxX);
        b.maxY = std::max(b.maxY, p.boxMaxY);
        if (p.side == AIPcbMetrics::kBottomLayer) b.bottom += 1;
        else b.top += 1;
    }
}

// Writes notes of three kinds: parts off the axes of a square board, connectors far from or askew
// to their edge, and blocks whose like parts face different ways. It reads r.edges, r.parts and
// r.blocks, so it has to run after they are filled.
void fillNotes(Report& r) {
    bool square = true;
    // Each edge must lie within half a degree of an axis; 89.7 deviates by -0.3 and passes. A
    // report without edges counts as square.
    for (const Edge& e : r.edges) square = square && std::fabs(wrap90(e.angle)) < 0.5;
    for (const PartInfo& p : r.parts) {
        if (p.role == "mechanical") continue;
        if (square && std::fabs(wrap90(p.rotation)) > 0.5)
            r.notes.push_back(p.ref + " is turned " + mm(p.rotation, 1) + " deg — " +
                              mm(std::fabs(wrap90(p.rotation)), 1) +
                              " deg off the board's axes on a board whose edges all run square");
        if (p.role != "connector") continue;
        // Without edges the distance is -1 and the index -1, so neither note is written.
        if (p.edgeDistance > 3)
            r.notes.push_back(p.ref + " (connector) stands " + mm(p.edgeDistance, 1) +
                              " mm from the nearest edge — a plug has to reach it");
        else if (p.edge >= 0 && std::fabs(p.edgeTurn) > 0.5)
            r.notes.push_back(p.ref + " (connector) is against an edge but turned " + mm(p.edgeTurn, 1) +
                              " deg to it — square it to the edge it faces");
    }
    std::map<std::string, std::size_t> firstByRef;
    for (std::size_t i = 0; i < r.parts.size(); ++i) firstByRef.emplace(r.parts[i].ref, i);
    for (const Block& b : r.blocks) {
        // Counts per role and side, then per direction in whole degrees; `sizes` holds the total
        // of each group.
        std::map<std::string, std::map<long long, int>> groups;
        std::map<std::string, int> sizes;
        for (const std::string& ref : b.refs) {
            const auto it = firstByRef.find(ref);
            if (it == firstByRef.end()) continue;
            const PartInfo& p = r.parts[it->second];
            if (p.role == "mechanical" || p.role == "connector" || p.role == "ic" || p.role == "other") continue;
            // llround has no defined result for NaN or infinity, so such parts are left out of the
            // count.
            if (!std::isfinite(p.rotation)) continue;
            const std::string key = p.role + (p.side == AIPcbMetrics::kBottomLayer ? " (bottom)" : "");
            // For these three roles a half turn makes no difference, so 0 and 180 count as one
            // direction; other roles use the full turn.
            const double period = (p.role == "resistor" || p.role == "capacitor" || p.role == "inductor") ? 180 : 360;
            // Adding the period between the two fmod calls brings negative angles into range: -90
            // becomes 90 with a period of 180, and 270 with 360.
            const long long dir = std::llround(std::fmod(std::fmod(p.rotation, period) + period, period));
            groups[key][dir] += 1;
            sizes[key] += 1;
        }
        for (const auto& [key, dirs] : groups) {
            // Two parts facing differently are not worth a note; it takes at least three of a kind
            // in two or more directions.
            if (dirs.size() < 2 || sizes[key] <= 2) continue;
            std::string ways;
            for (const auto& [dir, count] : dirs) {
                if (!ways.empty()) ways += ", ";
                ways += std::to_string(dir) + " deg x" + std::to_string(count);
            }
            r.notes.push_back(b.name + ": " + std::to_string(sizes[key]) + " " + key + " part(s) face " +
                              std::to_string(dirs.size()) + " ways (" + ways +
                              ") — like parts of one block read best facing one way");
        }
    }
}

} // namespace

// The order of the steps matters: edges before parts, parts and lookups before the connections,
// blocks after parts, and the notes last. NetTable writes straight into r, so nothing needs
// copying back.
Report explain(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
               const AIPcbRules::Rules* rules, const std::vector<AIPcbRouter::Result::Unjoined>* unjoined) {
    Report r;
    r.copperLayers = board.copperLayers;
    shapeAndEdges(board, definition, r);
    Lookups look;
    fillParts(board, r, look);
    NetTable table(board, rules, r);
    fillNets(table);
    fillUnrouted(board, unjoined, look, table);
    fillBlocks(r);
    fillNotes(r);
    return r;
}

} // namespace AIPcbExplain
