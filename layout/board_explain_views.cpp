// Text views of an explanation report: the board summary, one part, one net, one block,
// the parts and copper within a circle, and the connections still to make by cause.

#include <cmath>
#include <map>

#include "board/pcb_metrics.h"
#include "board/text.h"
#include "layout/board_explain.h"

namespace AIPcbExplain {

namespace {

// Turns an explanation report into plain text for someone asking about one aspect of a board. At
// the end, describe picks a view by the query's kind, looks up the part, net or block it names,
// and cuts the finished view to the query's limit. The views share small line writers, so a part
// or pad is formatted alike wherever it is printed. Nothing is kept between calls: each view reads
// the report, and the area view also reads the board, and returns a new string.
std::string mm(double v, int decimals) { return AIText::fixedStream(v, decimals); }

std::string count(std::size_t n) { return std::to_string(n); }

// "F.Cu", "B.Cu", else "In" + n + ".Cu".
std::string layerName(int layer) {
    if (layer == AIPcbMetrics::kTopLayer) return "F.Cu";
    if (layer == AIPcbMetrics::kBottomLayer) return "B.Cu";
    return "In" + std::to_string(layer) + ".Cu";
}

std::string at(double x, double y) { return "(" + mm(x, 2) + ", " + mm(y, 2) + ")"; }

// A point exactly on the circle counts as inside: with the centre at (0, 0) and r 5, the point (3,
// 4) is listed.
bool within(double x, double y, const Query& q) { return std::hypot(x - q.x, y - q.y) <= q.r; }

// Gives connections without a cause one group name, so the summary's counts and the groups of the
// unrouted view agree.
std::string causeOf(const Unrouted& c) { return c.cause.empty() ? "unknown" : c.cause; }

std::string partLine(const PartInfo& p, const Report& report) {
    std::string s = p.ref + " " + p.role;
    if (!p.value.empty()) s += " " + p.value;
    // A side other than the bottom layer reads as top.
    s += " [" + p.footprint + "] " + (p.side == AIPcbMetrics::kBottomLayer ? "bottom" : "top") + " at " + at(p.x, p.y) + " rot " +
         mm(p.rotation, 1) + " size " + mm(p.width, 2) + "x" + mm(p.height, 2);
    if (!p.block.empty()) s += " block " + p.block;
    // A negative index or one past the list leaves the edge text out, which also keeps the lookups
    // into report.edges in range.
    if (p.edge >= 0 && static_cast<std::size_t>(p.edge) < report.edges.size())
        s += "; nearest edge #" + std::to_string(p.edge) + " (" +
             mm(report.edges[static_cast<std::size_t>(p.edge)].angle, 0) + " deg) " + mm(p.edgeDistance, 1) +
             " mm away, turned " + mm(p.edgeTurn, 1) + " deg to it";
    return s;
}

std::string padLine(const PadAt& pad) {
    return pad.name + " " + (pad.net.empty() ? "(no net)" : pad.net) + " at " + at(pad.x, pad.y) + " " +
           mm(pad.w, 2) + "x" + mm(pad.h, 2);
}

// " (cause: detail)", " (cause)" or nothing.
std::string causeNote(const Unrouted& c) {
    // Without a cause the detail is dropped too, even when it is set.
    if (c.cause.empty()) return "";
    return " (" + c.cause + (c.detail.empty() ? "" : ": " + c.detail) + ")";
}

// Compares upper-cased names, so a query for r12 finds R12. Returns the first match, or null when
// there is none. The pointer refers into the caller's list and holds only while that list is alive
// and unchanged.
template <class T, class Name> const T* find(const std::vector<T>& list, const std::string& wanted, Name name) {
    const std::string up = AIText::upper(wanted);
    for (const T& item : list)
        if (AIText::upper(name(item)) == up) return &item;
    return nullptr;
}

std::string partView(const Report& r, const PartInfo& p) {
    std::string s = partLine(p, r) + "\n";
    s += "box " + at(p.boxMinX, p.boxMinY) + " - " + at(p.boxMaxX, p.boxMaxY) + "\n";
    s += "pads:\n";
    for (const PadAt& pad : p.pads)
        s += "  " + padLine(pad) + " rot " + mm(pad.rotation, 1) + (pad.through ? " through" : "") + "\n";
    // The dot keeps part R1 from claiming the connections of R12: "R1." starts "R1.2" but not
    // "R12.2".
    const std::string prefix = p.ref + ".";
    for (const Unrouted& c : r.unrouted)
        if (c.from.compare(0, prefix.size(), prefix) == 0 || c.to.compare(0, prefix.size(), prefix) == 0)
            s += "  UNROUTED " + c.net + ": " + c.from + " -> " + c.to + causeNote(c) + "\n";
    return s;
}

std::string netView(const NetInfo& n) {
    std::string s = n.name + " (" + n.kind + ")";
    // Track width and clearance are printed as properties of the class, so a net without one shows
    // neither.
    if (!n.netClass.empty())
        s += " class " + n.netClass + ": track " + mm(n.trackMm, 2) + " mm, clearance " + mm(n.clearanceMm, 2) + " mm";
    s += "\nrouted " + mm(n.length, 1) + " mm on";
    for (int l : n.layers) s += " " + layerName(l);
    if (n.layers.empty()) s += " nothing";
    s += ", widths";
    for (double w : n.widths) s += " " + mm(w, 3);
    if (n.widths.empty()) s += " -";
    s += " mm, " + std::to_string(n.vias) + " via(s)\npads (" + count(n.pins.size()) + "):";
    // Breaks the line before every twelfth pin: pins 0 to 11 share the first line and pin 12
    // starts the second.
    for (std::size_t i = 0; i < n.pins.size(); ++i) s += (i % 12 == 0 ? "\n  " : " ") + n.pins[i];
    s += "\n";
    for (const Unrouted& c : n.unrouted)
        s += "UNROUTED " + c.from + " -> " + c.to + " " + mm(c.length, 1) + " mm" + causeNote(c) + "\n";
    return s;
}

std::string blockView(const Report& r, const Block& b) {
    std::string s = b.name + ": " + count(b.refs.size()) + " part(s), " + std::to_string(b.top) + " top / " +
                    std::to_string(b.bottom) + " bottom, box (" + mm(b.minX, 1) + ", " + mm(b.minY, 1) + ") - (" +
                    mm(b.maxX, 1) + ", " + mm(b.maxY, 1) + ")\n";
    // Lines follow the order of b.refs, and refs must match exactly here, case included. A ref
    // without a part in the report prints no line but still counts in the heading.
    for (const std::string& ref : b.refs)
        for (const PartInfo& p : r.parts)
            if (p.ref == ref) s += "  " + partLine(p, r) + "\n";
    return s;
}

std::string areaView(const Report& r, const AIPcbMetrics::Board& board, const Query& q) {
    std::string s = "within " + mm(q.r, 1) + " mm of (" + mm(q.x, 1) + ", " + mm(q.y, 1) + "):\n";
    for (const PartInfo& p : r.parts) {
        // A part belongs to the area if its position or one of its pads is inside, so a large part
        // centred outside can still appear. Only the pads inside are then listed under it.
        bool any = within(p.x, p.y, q);
        for (const PadAt& pad : p.pads) any = any || within(pad.x, pad.y, q);
        if (!any) continue;
        s += "  " + partLine(p, r) + "\n";
        for (const PadAt& pad : p.pads)
            if (within(pad.x, pad.y, q)) s += "    pad " + padLine(pad) + "\n";
    }
    for (const auto& t : board.traces) {
        bool any = false;
        for (const auto& pt : t.points) any = any || within(AIGeom::xOf(pt), AIGeom::yOf(pt), q);
        if (any)
            s += "  track " + t.net + " " + layerName(t.layer) + " " + mm(t.width, 3) + " mm, " +
                 count(t.points.size()) + " point(s)\n";
    }
    for (const auto& v : board.vias)
        if (within(v.x, v.y, q))
            s += "  via " + v.net + " at " + at(v.x, v.y) + " " + mm(v.size, 2) + "/" + mm(v.drill, 2) +
                 (v.viaText.empty() ? "" : " " + v.viaText) + "\n";
    // One end inside is enough, so connections that leave the circle are listed as well.
    for (const Unrouted& c : r.unrouted)
        if (within(c.ax, c.ay, q) || within(c.bx, c.by, q))
            s += "  UNROUTED " + c.net + ": " + c.from + " -> " + c.to + (c.cause.empty() ? "" : " (" + c.cause + ")") +
                 "\n";
    return s;
}

std::string unroutedView(const Report& r) {
    // The map orders the groups by cause name, while connections within a group keep the report's
    // order. The pointers refer into r.unrouted, which outlives this local map.
    std::map<std::string, std::vector<const Unrouted*>> groups;
    for (const Unrouted& c : r.unrouted) groups[causeOf(c)].push_back(&c);
    std::string s = count(r.unrouted.size()) + " connection(s) still to make\n";
    for (const auto& [cause, list] : groups) {
        s += cause + " (" + count(list.size()) + "):\n";
        for (const Unrouted* c : list)
            s += "  " + c->net + ": " + c->from + " -> " + c->to + " " + mm(c->length, 1) + " mm" +
                 (c->detail.empty() ? "" : " — " + c->detail) + "\n";
    }
    return s;
}

std::string summary(const Report& r) {
    std::string s;
    // Without a board shape the bounds hold their sentinels, which say nothing to a person.
    if (r.minX <= r.maxX)
        s = "BOARD " + mm(r.maxX - r.minX, 1) + " x " + mm(r.maxY - r.minY, 1) + " mm, " + mm(r.areaMm2, 0) + " mm2, ";
    else
        s = "BOARD no outline, ";
    s += std::to_string(r.copperLayers) + " copper layer(s)\n";
    s += "EDGES (" + count(r.edges.size()) + "):";
    // The printed index is the number partLine gives for a part's nearest edge. At most 12 edges
    // are shown; with 15, the line ends in "+3 more".
    for (std::size_t i = 0; i < r.edges.size() && i < 12; ++i)
        s += " #" + count(i) + " " + mm(r.edges[i].length, 1) + " mm @" + mm(r.edges[i].angle, 0);
    if (r.edges.size() > 12) s += " +" + count(r.edges.size() - 12) + " more";
    s += "\nBLOCKS:\n";
    for (const Block& b : r.blocks)
        s += "  " + b.name + ": " + count(b.refs.size()) + " part(s) (" + std::to_string(b.top) + " top, " +
             std::to_string(b.bottom) + " bottom) in (" + mm(b.minX, 1) + ", " + mm(b.minY, 1) + ") - (" +
             mm(b.maxX, 1) + ", " + mm(b.maxY, 1) + ")\n";
    std::map<std::string, std::size_t> roles;
    for (const PartInfo& p : r.parts) roles[p.role] += 1;
    s += "PARTS " + count(r.parts.size()) + ":";
    for (const auto& [role, n] : roles) s += " " + role + " " + count(n);
    std::size_t withCopper = 0;
    // Only a routed length above zero counts, so a net whose length is zero is left out here even
    // if it has vias.
    for (const NetInfo& n : r.nets) withCopper += n.length > 0 ? 1 : 0;
    s += "\nNETS " + count(r.nets.size()) + ", " + count(withCopper) + " with copper\n";
    std::map<std::string, std::size_t> causes;
    for (const Unrouted& c : r.unrouted) causes[causeOf(c)] += 1;
    s += "UNROUTED " + count(r.unrouted.size());
    for (const auto& [cause, n] : causes) s += " " + cause + " " + count(n);
    s += "\n";
    if (!r.notes.empty()) {
        s += "ORIENTATION AND ORDER (" + count(r.notes.size()) + "):\n";
        // The heading gives the full number of notes although the list stops at 20; with 26 notes
        // the last line says "+6 more".
        for (std::size_t i = 0; i < r.notes.size() && i < 20; ++i) s += "  " + r.notes[i] + "\n";
        if (r.notes.size() > 20) s += "  +" + count(r.notes.size() - 20) + " more\n";
    }
    return s;
}

} // namespace

// A kind that matches none of the names below, an empty one included, gives the summary. A failed
// lookup returns its message at once and so bypasses the length limit.
std::string describe(const Report& report, const AIPcbMetrics::Board& board, const Query& query) {
    std::string text;
    if (query.kind == "part") {
        const PartInfo* p = find(report.parts, query.ref, [](const PartInfo& x) { return x.ref; });
        if (!p) return "No part " + query.ref + " on the board.";
        text = partView(report, *p);
    } else if (query.kind == "net") {
        const NetInfo* n = find(report.nets, query.net, [](const NetInfo& x) { return x.name; });
        if (!n) return "No net " + query.net + " on the board.";
        text = netView(*n);
    } else if (query.kind == "block") {
        const Block* b = find(report.blocks, query.block, [](const Block& x) { return x.name; });
        if (!b) {
            // Names the existing blocks so that the caller can repeat the query with one of them.
            std::string s = "No block " + query.block + ". Blocks:";
            for (const Block& x : report.blocks) s += " " + x.name;
            return s;
        }
        text = blockView(report, *b);
    } else if (query.kind == "area") {
        text = areaView(report, board, query);
    } else if (query.kind == "unrouted") {
        text = unroutedView(report);
    } else {
        text = summary(report);
    }
    // The notice is appended after the cut, so the returned text can be longer than the limit by
    // the length of that notice.
    if (text.size() > query.limit)
        text = AIText::cut(text, query.limit) + "\n… (cut at " + std::to_string(query.limit) +
               " characters; ask a narrower view)\n";
    return text;
}

} // namespace AIPcbExplain
