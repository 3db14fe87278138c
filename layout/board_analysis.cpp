// Board analysis. The crosstalk and return-path pair tests run over a grid of the track
// pieces: only pieces whose grown boxes meet are compared, in the order an all-pairs pass
// would compare them, so the sums come out the same to the last bit.

#include "layout/board_analysis.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "board/geom.h"
#include "board/text.h"

namespace AIPcbAnalysis {

using AIBoardDefinition::Severity;

namespace {

// Put in front of the code in finding, so "crosstalk" is reported as "analysis: crosstalk".
const std::string kCode = "analysis: ";

// A net without an assignment yields an empty class, which equals none of the class names compared
// below. Such a net is neither victim nor fast, and can be an aggressor by its name alone.
std::string classOf(const std::string& net, const AIPcbRules::Rules& rules) {
    const auto it = rules.assignments.find(net);
    return it == rules.assignments.end() ? std::string() : it->second;
}

bool finite(const AIGeom::Vec& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double length(const Seg& s) { return std::hypot(s.b.x - s.a.x, s.b.y - s.a.y); }

// The dead band of 1e-9 makes a point practically on a line count as 0, so rounding noise does not
// decide which side it lies on.
int sign(double v) { return v > 1e-9 ? 1 : (v < -1e-9 ? -1 : 0); }

// Cell size of the piece grid: about the mean piece extent, within 0.5 and 20 mm.
double cellFor(const std::vector<Seg>& segs, const std::vector<int>& which) {
    // The extent is the longer side of a piece's box. Pieces averaging 0.1 mm still get 0.5 mm
    // cells, and ones averaging 80 mm get 20 mm cells.
    double sum = 0;
    for (int i : which) {
        const Seg& s = segs[static_cast<std::size_t>(i)];
        sum += std::max(std::fabs(s.b.x - s.a.x), std::fabs(s.b.y - s.a.y));
    }
    const double mean = which.empty() ? 1 : sum / static_cast<double>(which.size());
    return std::clamp(mean, 0.5, 20.0);
}

// The id is the piece's index in segs, which leads from a query result back to its segment. The
// shape is grown by `grow` alone; a caller that needs the track width must include it there.
void addPiece(AIGeom::Copper& grid, const Seg& s, int index, double grow) {
    AIGeom::Item item;
    item.kind = AIGeom::Item::Track;
    item.shape = AIGeom::capsule(s.a, s.b, grow);
    item.layer = s.layer;
    item.id = index;
    grid.add(std::move(item));
}

// How far a piece's box is grown so that two pieces that can run side by side always have
// meeting boxes. A parallel piece whose start lies within 3 widths of the other's line and
// whose projection overlaps the other comes within 3 widths + 0.17 x its length of it.
double besideReach(const Seg& s) {
    const double w = std::max(s.width, 0.0);
    // testBeside lets the sine of the angle reach 0.17, so a piece drifts sideways by at most 0.17
    // of its length; 0.18 and the two small terms leave room for rounding. A 10 mm piece 0.2 mm
    // wide is grown by about 0.6 + 1.8 = 2.4 mm. Loosening the limits there without raising this
    // reach would lose pairs.
    return 3 * w + 0.18 * length(s) + 1e-6 + 1e-9 * (std::fabs(s.a.x) + std::fabs(s.a.y));
}

// Items past `most` are left out without a mark; the callers state the total ahead of the list.
std::string joined(const std::vector<std::string>& items, std::size_t most, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < most; ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

AIBoardDefinition::Finding finding(Severity level, std::string subject, std::string text, std::string fix,
                                   const char* code) {
    AIBoardDefinition::Finding f;
    f.level = level;
    f.subject = std::move(subject);
    f.text = std::move(text);
    f.fix = std::move(fix);
    f.code = kCode + code;
    return f;
}

void crosstalkFinding(const std::map<NetPair, Beside>& pairs, Report& report) {
    struct Entry {
        double length;
        std::string text;
    };
    std::vector<Entry> entries;
    for (const auto& [key, b] : pairs) {
        // Pairs totalling less than 3 mm stay out of the sum as well as the message. The negated
        // form drops a NaN length too.
        if (!(b.length >= 3.0)) continue;
        report.sideBySide += b.length;
        entries.push_back({b.length, key.first + " / " + key.second + ": " + AIText::fixedStream(b.length, 1) +
                                         " mm side by side at " + AIText::fixedStream(b.distance, 2) +
                                         " mm centre to centre"});
    }
    if (entries.empty()) return;
    // Longest first, so the four that get printed are the worst. The text breaks ties, because
    // std::sort promises no order among equal elements.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.length != b.length) return a.length > b.length;
        return a.text > b.text;
    });
    std::vector<std::string> texts;
    for (const Entry& e : entries) texts.push_back(e.text);
    report.findings.push_back(finding(
        Severity::Warning, "",
        std::to_string(entries.size()) +
            " aggressor/victim pair(s) run closer than 3 track widths (crosstalk, estimated): " +
            joined(texts, 4, "; "),
        "separate them to 3W, put ground between, or route the victim on the other layer; a critical_net or guard "
        "intent makes the router keep them apart",
        "crosstalk"));
}

void returnPathFinding(const std::map<std::string, int>& counts, Report& report) {
    std::vector<std::pair<int, std::string>> entries;
    // The total must be complete before the message is built, since the text prints
    // report.crossings.
    for (const auto& [net, n] : counts) {
        report.crossings += n;
        entries.push_back({n, net});
    }
    if (entries.empty()) return;
    // Most crossings first, since only five nets are printed; equal counts go in descending name
    // order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second > b.second;
    });
    std::vector<std::string> texts;
    for (const auto& [n, net] : entries) texts.push_back(net + " x" + std::to_string(n));
    report.findings.push_back(finding(
        Severity::Warning, "",
        "fast nets cross another net's track on the other layer " + std::to_string(report.crossings) +
            " time(s) — each crossing cuts the ground their return current runs in (estimated): " +
            joined(texts, 5, ", "),
        "route those nets first over unbroken ground, move the crossing tracks aside, or give the board an inner "
        "ground plane (4 layers)",
        "return path"));
}

// Pairs nets by name: the upper-cased name loses its two-character ending and the rest is the key.
// "USB_DP" and "usb_dm" both give "USB_" and fill its positive and negative half.
void skewFindings(const std::map<std::string, double>& lengths, Report& report) {
    struct Half {
        bool set = false;
        double length = 0;
        std::string net;
    };
    struct Ending {
        const char* text;
        bool positive;
    };
    static const Ending kEndings[] = {{"DP", true}, {"DM", false}, {"D+", true},
                                      {"D-", false}, {"_P", true},  {"_N", false}};
    std::map<std::string, std::pair<Half, Half>> bases;
    for (const auto& [net, len] : lengths) {
        const std::string up = AIText::upper(net);
        for (const Ending& e : kEndings) {
            const std::size_t n = std::char_traits<char>::length(e.text);
            // The name must be longer than the ending, so a net called just "DP" is no half and no
            // key is empty.
            if (up.size() <= n || up.compare(up.size() - n, n, e.text) != 0) continue;
            Half& h = e.positive ? bases[up.substr(0, up.size() - n)].first : bases[up.substr(0, up.size() - n)].second;
            h = {true, len, net};
            break;
        }
    }
    for (const auto& [base, halves] : bases) {
        const Half& p = halves.first;
        const Half& n = halves.second;
        // `lengths` holds only nets with track pieces, so a pair with one unrouted half is passed
        // over instead of showing its full length as skew.
        if (!p.set || !n.set) continue;
        const double skew = std::fabs(p.length - n.length);
        // Taken before the 2 mm threshold: 41.0 against 42.5 mm can raise maxSkew to 1.5 but gives
        // no finding, while 41.0 against 44.5 mm also gives a warning.
        report.maxSkew = std::max(report.maxSkew, skew);
        if (!(skew > 2.0)) continue;
        report.findings.push_back(
            finding(Severity::Warning, base,
                    "differential pair " + p.net + " / " + n.net + " differs by " + AIText::fixedStream(skew, 1) +
                        " mm (" + AIText::fixedStream(p.length, 1) + " vs " + AIText::fixedStream(n.length, 1) + " mm)",
                    "route the pair together; USB full speed tolerates a few mm, high speed "
                    "does not",
                    "pair skew"));
    }
}

void thermalFindings(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules,
                     const AIPcbIntent::Intent& intent, const std::vector<Seg>& segs, std::set<std::string>& named,
                     Report& report) {
    for (const AIPcbIntent::Thermal& t : intent.thermals) {
        // Entered before the checks, so regulatorNotes stays silent about this part even when the
        // intent is skipped below.
        named.insert(t.ref);
        const AIPcbMetrics::Part* part = nullptr;
        // The loop has no break, so with a repeated reference the last part wins.
        for (const AIPcbMetrics::Part& p : board.parts)
            if (p.ref == t.ref) part = &p;
        if (!part || !std::isfinite(t.watts)) continue;

        std::set<std::string> nets;
        double area = 0;
        for (const AIPcbMetrics::Pad& pad : part->pads) {
            if (std::isfinite(pad.width) && std::isfinite(pad.height)) area += pad.width * pad.height;
            // A pad without a net still adds its area above, but its empty name must stay out of
            // the set, where it would match tracks without a net or an empty pour name.
            if (!pad.net.empty()) nets.insert(pad.net);
        }
        const double cx = (part->minX + part->maxX) / 2, cy = (part->minY + part->maxY) / 2;
        for (const Seg& s : segs) {
            if (!nets.count(s.net)) continue;
            const double mx = (s.a.x + s.b.x) / 2, my = (s.a.y + s.b.y) / 2;
            // A piece counts whole or not at all, by its midpoint: one 30 mm long with its middle
            // 9 mm from the part's centre adds its full area, one with its middle at 11 mm adds
            // none.
            if (std::hypot(mx - cx, my - cy) < 10.0) area += length(s) * s.width;
        }
        bool poured = false;
        for (const AIPcbRules::Layer& layer : rules.layers) {
            if (nets.count(layer.pour)) poured = true;
            for (const std::string& n : layer.nets)
                if (nets.count(n)) poured = true;
        }
        // Added once, however many layers carry one of the part's nets.
        if (poured) area += 157.0796326794895;

        const std::string head = t.ref + " at " + AIText::fixedStream(t.watts, 2) + " W: ";
        // Must stay ahead of the division below, which would give an infinite theta for an area of
        // 0.
        if (!(area > 0)) {
            report.findings.push_back(finding(Severity::Note, t.ref, head + "no copper found for it", "", "thermal"));
            continue;
        }
        // Comes to 50000 / area: 500 mm2 gives 100 K/W, so 0.5 W means a rise of 50 and a warning,
        // and 1 W a rise of 100 and a blocker.
        const double theta = 1.0 / (area * 20 * 1e-6);
        const double rise = theta * t.watts;
        report.maxRise = std::max(report.maxRise, rise);
        const Severity level = rise > 60 ? Severity::Blocker : (rise > 40 ? Severity::Warning : Severity::Note);
        report.findings.push_back(finding(
            level, t.ref,
            head + "about " + AIText::fixedStream(rise, 0) + " C above ambient (" + AIText::fixedStream(area, 0) +
                " mm2 of copper within 10 mm, theta ~" + AIText::fixedStream(theta, 0) + " K/W, estimated)",
            rise > 40 ? "give it more copper: a pour on its tab/ground net on both layers, thermal vias under it, or "
                        "less power"
                      : "",
            "thermal"));
    }
}

void regulatorNotes(const AIPcbMetrics::Board& board, const std::set<std::string>& named, Report& report) {
    static const char* const kWords[] = {"1117", "LDO", "LM317", "78L", "7805", "7833"};
    for (const AIPcbMetrics::Part& p : board.parts) {
        // Needs the set filled by thermalFindings, or a part with a stated wattage would also be
        // told that none is stated.
        if (named.count(p.ref) || p.pads.size() < 3) continue;
        // Searched in upper case, so "ams1117-3.3" matches "1117". The space keeps a word from
        // matching across the join of value and footprint.
        const std::string text = AIText::upper(p.value + " " + p.footprint);
        bool linear = false;
        for (const char* w : kWords) linear = linear || text.find(w) != std::string::npos;
        if (!linear) continue;
        report.findings.push_back(
            finding(Severity::Note, p.ref,
                    p.ref + " (" + p.value +
                        ") is a linear regulator: it burns (Vin - Vout) x load current as heat, and no "
                        "power is stated",
                    "say the load current (or state a thermal intent in watts) and the heat check sizes its copper",
                    "thermal"));
    }
}

} // namespace

// The class decides first; failing that, one of the words anywhere in the name is enough, so
// "spi_cs" counts without an assignment.
bool isAggressor(const std::string& net, const AIPcbRules::Rules& rules) {
    const std::string cls = classOf(net, rules);
    if (cls == "HighSpeed" || cls == "RF") return true;
    const std::string up = AIText::upper(net);
    for (const char* w : {"CLK", "SCK", "SPI", "USB", "PWM"})
        if (up.find(w) != std::string::npos) return true;
    return false;
}

// HighSpeed and RF nets pass both here and in isAggressor, so two such nets are tested against
// each other.
bool isVictim(const std::string& net, const AIPcbRules::Rules& rules) {
    const std::string cls = classOf(net, rules);
    return cls == "Analog" || cls == "HighSpeed" || cls == "RF";
}

bool isFast(const std::string& net, const AIPcbRules::Rules& rules) {
    const std::string cls = classOf(net, rules);
    return cls == "RF" || cls == "HighSpeed";
}

// A trace of n points gives up to n - 1 pieces in board order. That order sets the indices by
// which besides sorts, and so the order of its sums.
std::vector<Seg> segments(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules) {
    std::vector<Seg> out;
    for (const AIPcbMetrics::Board::Trace& t : board.traces) {
        if (t.points.size() < 2) continue;
        // A width that is zero, negative or NaN falls back to the net class.
        const double width = t.width > 0 ? t.width : rules.classFor(t.net).trackMm;
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            Seg s;
            s.layer = t.layer;
            s.net = t.net;
            s.a = {AIGeom::xOf(t.points[i]), AIGeom::yOf(t.points[i])};
            s.b = {AIGeom::xOf(t.points[i + 1]), AIGeom::yOf(t.points[i + 1])};
            s.width = std::isfinite(width) ? width : 0;
            // A point that is not finite drops just the pieces touching it; the rest of the trace
            // stays.
            if (finite(s.a) && finite(s.b)) out.push_back(std::move(s));
        }
    }
    return out;
}

// Measures the overlap by projecting the second piece onto the first. With widths of 0.2,
// (0,0)-(10,0) and (4,0.5)-(14,0.5) give t1 = 4 and t2 = 14, an overlap of 10 - 4 = 6, and a
// distance of 0.5 under the limit of 0.6.
void testBeside(const Seg& first, const Seg& second, Beside& beside) {
    const double l1 = length(first), l2 = length(second);
    // A piece of no length has no direction, and the divisions below would yield NaN.
    if (l1 < 1e-6 || l2 < 1e-6) return;
    const double ux = (first.b.x - first.a.x) / l1, uy = (first.b.y - first.a.y) / l1;
    const double vx = (second.b.x - second.a.x) / l2, vy = (second.b.y - second.a.y) / l2;
    // The cross product of two unit vectors is the sine of their angle, so up to about 9.8 degrees
    // counts as parallel. The absolute value admits pieces running in opposite directions too.
    if (std::fabs(ux * vy - uy * vx) > 0.17) return;
    const double t1 = (second.a.x - first.a.x) * ux + (second.a.y - first.a.y) * uy;
    const double t2 = (second.b.x - first.a.x) * ux + (second.b.y - first.a.y) * uy;
    const double overlap = std::min(std::max(t1, t2), l1) - std::max(std::min(t1, t2), 0.0);
    if (!(overlap > 0)) return;
    // Measured from the second piece's start to the first's line, so swapping the arguments can
    // change the result when the pieces are not exactly parallel.
    const double d = std::fabs((second.a.x - first.a.x) * uy - (second.a.y - first.a.y) * ux);
    if (d >= 3 * std::max(first.width, second.width)) return;
    beside.length += overlap;
    // A negative distance stands for nothing recorded yet; besides relies on this to see whether a
    // probe matched.
    if (beside.distance < 0 || d < beside.distance) beside.distance = d;
}

// The ends of each piece must lie strictly on opposite sides of the other. A shared end or a
// collinear overlap makes a product 0 and does not count. Layers are not compared here; the caller
// picks pieces from different ones.
bool crosses(const Seg& s, const Seg& t) {
    const int o1 = sign(AIGeom::orientation(s.a, s.b, t.a)), o2 = sign(AIGeom::orientation(s.a, s.b, t.b));
    const int o3 = sign(AIGeom::orientation(t.a, t.b, s.a)), o4 = sign(AIGeom::orientation(t.a, t.b, s.b));
    return o1 * o2 == -1 && o3 * o4 == -1;
}

std::map<NetPair, Beside> besides(const std::vector<Seg>& segs, const AIPcbRules::Rules& rules) {
    std::map<NetPair, Beside> pairs;
    // Each piece's part in the test: 1 aggressor, 2 victim, 3 both.
    std::vector<int> part(segs.size(), 0), which;
    std::map<std::string, int> byNet;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        auto [it, fresh] = byNet.emplace(segs[i].net, 0);
        if (fresh) it->second = (isAggressor(segs[i].net, rules) ? 1 : 0) | (isVictim(segs[i].net, rules) ? 2 : 0);
        part[i] = it->second;
        if (part[i]) which.push_back(static_cast<int>(i));
    }
    if (which.empty()) return pairs;

    AIGeom::Copper grid(cellFor(segs, which));
    // Added in the order of `which`, so grid.items[k] belongs to which[k]; the query loop depends
    // on it.
    for (int i : which) addPiece(grid, segs[static_cast<std::size_t>(i)], i, besideReach(segs[static_cast<std::size_t>(i)]));
    std::vector<int> found, later;
    for (std::size_t k = 0; k < which.size(); ++k) {
        const int i = which[k];
        const Seg& s = segs[static_cast<std::size_t>(i)];
        grid.query(s.layer, grid.items[k].box, found);
        later.clear();
        for (int f : found) {
            const int j = grid.items[static_cast<std::size_t>(f)].id;
            // Takes a pair from its lower index only, and drops the piece itself.
            if (j <= i) continue;
            const Seg& t = segs[static_cast<std::size_t>(j)];
            const int a = part[static_cast<std::size_t>(i)], b = part[static_cast<std::size_t>(j)];
            // With the part values, 1 against 2 and 3 against 3 are tested, while 1 against 1 is
            // not.
            if (t.net == s.net || !(((a & 1) && (b & 2)) || ((a & 2) && (b & 1)))) continue;
            later.push_back(j);
        }
        // Floating-point sums depend on the order of adding; ascending indices restore the
        // all-pairs order whatever order the query returned.
        std::sort(later.begin(), later.end());
        for (int j : later) {
            const Seg& t = segs[static_cast<std::size_t>(j)];
            // The smaller name goes first, so both piece orders add to a single entry.
            const NetPair key = s.net < t.net ? NetPair{s.net, t.net} : NetPair{t.net, s.net};
            // A separate probe avoids creating an entry in `pairs` for nets whose boxes meet but
            // whose pieces fail the test.
            Beside probe;
            testBeside(s, t, probe);
            if (probe.distance < 0) continue;
            Beside& b = pairs[key];
            b.length += probe.length;
            if (b.distance < 0 || probe.distance < b.distance) b.distance = probe.distance;
        }
    }
    return pairs;
}

std::map<std::string, int> crossingCounts(const std::vector<Seg>& segs, const AIPcbRules::Rules& rules) {
    std::map<std::string, int> counts;
    // isFast goes by assigned classes alone, so without assignments there is nothing to count.
    if (rules.assignments.empty()) return counts;
    std::vector<int> all(segs.size());
    std::set<int> layers;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        all[i] = static_cast<int>(i);
        layers.insert(segs[i].layer);
    }
    if (layers.size() < 2) return counts;
    AIGeom::Copper grid(cellFor(segs, all));
    // All pieces go in by index, so grid.items[i] is segs[i]. Boxes of crossing pieces meet
    // anyway, so a tiny margin is enough.
    for (std::size_t i = 0; i < segs.size(); ++i) addPiece(grid, segs[i], static_cast<int>(i), 1e-6);
    std::map<std::string, bool> fast;
    std::vector<int> found;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        auto [it, fresh] = fast.emplace(s.net, false);
        if (fresh) it->second = isFast(s.net, rules);
        if (!it->second) continue;
        for (int layer : layers) {
            if (layer == s.layer) continue;
            grid.query(layer, grid.items[i].box, found);
            for (int f : found) {
                const Seg& t = segs[static_cast<std::size_t>(grid.items[static_cast<std::size_t>(f)].id)];
                // Credited to the fast net s. Where two fast nets cross, each meets the other in
                // its own turn, so the spot adds one to both. Entries appear on the first hit, so
                // returnPathFinding gets no zero counts.
                if (t.net != s.net && crosses(s, t)) ++counts[s.net];
            }
        }
    }
    return counts;
}

Report analyse(const AIPcbMetrics::Board& board, const AIPcbRules::Rules& rules, const AIPcbIntent::Intent& intent) {
    Report report;
    const std::vector<Seg> segs = segments(board, rules);
    std::map<std::string, double> lengths;
    // Adds up all pieces of a net, branches included; this is the length skewFindings compares.
    for (const Seg& s : segs) lengths[s.net] += length(s);

    crosstalkFinding(besides(segs, rules), report);
    returnPathFinding(crossingCounts(segs, rules), report);
    skewFindings(lengths, report);
    // Links the next two calls: thermalFindings fills the set and regulatorNotes reads it, so
    // their order must stay.
    std::set<std::string> named;
    thermalFindings(board, rules, intent, segs, named, report);
    regulatorNotes(board, named, report);
    return report;
}

} // namespace AIPcbAnalysis
