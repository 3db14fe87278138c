// KiCad board text into a board: an iterative S-expression parser into a compact tree,
// then the footprints with their pads (layers, holes, drill offsets, custom copper) and
// courtyards, the tracks and arcs, the vias, the copper that texts and drawings put on copper
// layers, the board edge with its cut-outs, the rule areas (and the clearances of pads without
// a net or alone on theirs, which are rule areas round them, and the convex hulls custom pads
// keep pours out of) and the copper layer count. Everything else in the
// file is passed over; what the board model cannot carry (zones and teardrops, and the
// clearances of a pad's or a footprint's own for pads on a net another item names, among it) is
// named in the problem text.

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "board/geom.h"
#include "board/geom_basic.h"
#include "board/text.h"
#include "place/kicad_board.h"
#include "place/kicad/kicad_board_detail.h"

namespace AIChannelReuse {

namespace {

using AIGeom::kPi;
constexpr double kTwoPi = 2 * kPi;
// The copper layers a board can have: F.Cu, 30 inner layers and B.Cu.
constexpr int kMaxCopperLayers = AIPcbMetrics::kBottomLayer + 1;

} // namespace

namespace detail {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool endsAtom(char c) { return isSpace(c) || c == '(' || c == ')'; }

SNode atomNode(std::size_t begin, std::size_t size) {
    SNode node;
    node.begin = static_cast<std::uint32_t>(begin);
    node.size = static_cast<std::uint32_t>(size);
    return node;
}

SNode listNode(std::size_t begin, std::size_t size, std::size_t first, std::size_t count) {
    SNode node = atomNode(begin, size);
    node.first = static_cast<std::uint32_t>(first);
    node.count = static_cast<std::uint32_t>(count);
    node.isList = true;
    return node;
}

void addProblem(std::string& problem, const std::string& text) {
    if (!problem.empty()) problem += "; ";
    problem += text;
}

} // namespace

std::string_view Tree::text(const SNode& node) const {
    return node.escaped ? std::string_view(unescaped).substr(node.begin, node.size) : source.substr(node.begin, node.size);
}

const SNode* Tree::named(const SNode& list, std::string_view head) const {
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const SNode& c = child(list, i);
        if (c.isList && text(c) == head) return &c;
    }
    return nullptr;
}

std::string_view Tree::value(const SNode& list, std::size_t i) const {
    if (i >= list.count) return {};
    const SNode& c = child(list, i);
    return c.isList ? std::string_view() : text(c);
}

Tree parse(std::string_view s) {
    Tree t;
    t.source = s;
    if (s.size() >= (std::size_t{1} << 31)) {
        t.problem = "the text is larger than 2 GiB";
        t.nodes.push_back(listNode(0, 0, 0, 0));
        return t;
    }
    struct Open {
        std::size_t start; // index in `pending` of the list's first child
        std::uint32_t begin;
        std::uint32_t size;
    };
    std::vector<SNode> pending; // children of the lists still open, in order
    std::vector<Open> open;
    std::size_t skipped = 0; // depth inside a list too deep to keep
    bool deep = false, stray = false;
    const std::size_t n = s.size();
    std::size_t i = 0;

    auto close = [&] {
        const Open o = open.back();
        open.pop_back();
        const SNode list = listNode(o.begin, o.size, t.nodes.size(), pending.size() - o.start);
        for (std::size_t k = o.start; k < pending.size(); ++k) t.nodes.push_back(pending[k]);
        pending.resize(o.start);
        pending.push_back(list);
    };

    while (i < n) {
        const char c = s[i];
        if (isSpace(c)) {
            ++i;
        } else if (c == '(') {
            ++i;
            while (i < n && isSpace(s[i])) ++i;
            const std::size_t head = i;
            while (i < n && !endsAtom(s[i])) ++i;
            if (skipped > 0 || open.size() >= kMaxDepth) {
                ++skipped;
                deep = true;
            } else {
                open.push_back({pending.size(), static_cast<std::uint32_t>(head), static_cast<std::uint32_t>(i - head)});
            }
        } else if (c == ')') {
            ++i;
            if (skipped > 0) {
                --skipped;
            } else if (open.empty()) {
                while (i < n && isSpace(s[i])) ++i;
                stray = i < n;
                break;
            } else {
                close();
            }
        } else if (c == '"') {
            const std::size_t begin = ++i;
            bool escaped = false;
            while (i < n && s[i] != '"') {
                if (s[i] == '\\') {
                    escaped = true;
                    i = std::min(i + 2, n);
                } else {
                    ++i;
                }
            }
            const std::size_t end = i;
            if (i < n) ++i;
            if (skipped > 0) continue;
            SNode atom = atomNode(begin, end - begin);
            if (escaped) {
                atom.begin = static_cast<std::uint32_t>(t.unescaped.size());
                atom.escaped = true;
                for (std::size_t k = begin; k < end; ++k) {
                    char ch = s[k];
                    if (ch == '\\') {
                        if (++k >= end) break;
                        ch = s[k] == 'n' ? '\n' : s[k]; // "\n" breaks a text's line
                    }
                    t.unescaped.push_back(ch);
                }
                atom.size = static_cast<std::uint32_t>(t.unescaped.size() - atom.begin);
            }
            pending.push_back(atom);
        } else {
            const std::size_t begin = i;
            while (i < n && !endsAtom(s[i])) ++i;
            if (skipped == 0) pending.push_back(atomNode(begin, i - begin));
        }
    }

    if (deep) addProblem(t.problem, "lists nested deeper than " + std::to_string(kMaxDepth) + " levels were skipped");
    if (!open.empty() || skipped > 0)
        addProblem(t.problem, "the text ends inside " + std::to_string(open.size() + skipped) + " open list(s)");
    if (stray)
        addProblem(t.problem, "a closing parenthesis with no list open ends the reading at byte " + std::to_string(i));
    while (!open.empty()) close();
    const SNode root = listNode(0, 0, t.nodes.size(), pending.size());
    for (const SNode& node : pending) t.nodes.push_back(node);
    t.root = static_cast<std::uint32_t>(t.nodes.size());
    t.nodes.push_back(root);
    return t;
}

namespace {

// The leading decimal number of a text; false, with v 0, when there is none or it is not finite.
bool leadingNumber(std::string_view t, double& v) {
    v = 0;
    std::size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    std::size_t begin = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && isDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    std::size_t end = i;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        std::size_t k = j;
        while (k < t.size() && isDigit(t[k])) ++k;
        if (k > j) end = k;
    }
    if (t[begin] == '+') ++begin;
    const auto r = std::from_chars(t.data() + begin, t.data() + end, v, std::chars_format::general);
    if (r.ec == std::errc() && std::isfinite(v)) return true;
    v = 0;
    return false;
}

} // namespace

double number(std::string_view t) {
    double v = 0;
    leadingNumber(t, v);
    return v;
}

bool xyOf(const Tree& t, const SNode& list, AIPcbMetrics::Point& p) {
    double x = 0, y = 0;
    const bool both = leadingNumber(t.value(list, 0), x) && leadingNumber(t.value(list, 1), y);
    if (both) p = {x, y};
    return both;
}

long long whole(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size() && isSpace(t[i])) ++i;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    long long v = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        const int d = t[i] - '0';
        if (negative) v = v < (LLONG_MIN + d) / 10 ? LLONG_MIN : v * 10 - d;
        else v = v > (LLONG_MAX - d) / 10 ? LLONG_MAX : v * 10 + d;
    }
    return v;
}

int layerOf(std::string_view name) {
    if (name == "F.Cu") return 0;
    if (name == "B.Cu") return AIPcbMetrics::kBottomLayer;
    if (name.size() <= 5 || name.substr(0, 2) != "In" || name.find(".Cu", 2) == std::string_view::npos) return -1;
    const long long inner = whole(name.substr(2));
    return inner >= 1 && inner <= 30 ? static_cast<int>(inner) : -1;
}

std::string netOf(const Tree& tree, const SNode* net, const std::map<long long, std::string>& table) {
    if (!net) return {};
    const std::string_view s = tree.value(*net, 0);
    std::size_t i = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    const bool integer = i < s.size() && std::all_of(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), isDigit);
    if (!integer) return std::string(s);
    const std::string_view name = tree.value(*net, 1);
    if (!name.empty()) return std::string(name);
    const auto it = table.find(whole(s));
    return it == table.end() ? std::string() : it->second;
}

} // namespace detail

namespace {

using detail::number;
using detail::SNode;
using detail::Tree;
using NetTable = std::map<long long, std::string>;
using AIPcbMetrics::Point;
using detail::Arc;
using detail::arcThrough;

// Degrees in [0, 360); within 1e-6 of 360 is 0.
double normalised(double deg) {
    double r = std::fmod(deg, 360.0);
    if (r < 0) r += 360;
    return r >= 360 - 1e-6 ? 0 : r;
}

// Points this close are one: the resolution of the files.
constexpr double kSameMm = 1e-6;
// A cut-out that leaves no more board than a band this wide along the shorter of the edge
// and its own outline takes nearly the whole board away: no track is that narrow.
constexpr double kLeftMm = 0.1;

// Cut-outs with which the board would have less than no area are not read (counted in
// `belowZero`): first those the overlap test left unchecked (`past`: read as drawn, they may
// lie over one another; no longer counted in `unchecked`), then, the rest still taking more
// than the edge (cut-outs within the band about it), all; the rest numbered again. Where none
// alone takes nearly the whole board away (`whole`), `allWhole` receives the count of those
// that together do.
void holdBoardArea(double edgeArea, double edgeLength, bool whole, std::vector<AIPcbMetrics::Cutout>& cutouts,
                   const std::vector<char>& past, int& belowZero, int& unchecked, int& allWhole) {
    auto rest = [&] {
        double left = edgeArea;
        for (const AIPcbMetrics::Cutout& c : cutouts) left -= AIGeom::ringArea(c.ring);
        return left;
    };
    if (rest() < 0) {
        const std::size_t drawn = cutouts.size();
        std::size_t k = 0;
        std::erase_if(cutouts, [&](const AIPcbMetrics::Cutout&) { return past[k++] != 0; });
        unchecked -= static_cast<int>(drawn - cutouts.size());
        if (rest() < 0) cutouts.clear();
        for (std::size_t i = 0; i < cutouts.size(); ++i) cutouts[i].name = "edge cut-out " + std::to_string(i + 1);
        belowZero += static_cast<int>(drawn - cutouts.size());
    }
    // Together, as none alone: a board of no area is never read in silence.
    if (whole || cutouts.empty()) return;
    double cutLength = 0;
    for (const AIPcbMetrics::Cutout& c : cutouts) cutLength += detail::ringLength(c.ring);
    if (rest() <= kLeftMm * std::min(edgeLength, cutLength)) allWhole = static_cast<int>(cutouts.size());
}

// Two chains of points are one when they hold the same points in turn, either way round,
// each within kSameMm of the other's.
bool near(const Point& a, const Point& b) {
    return std::fabs(a.first - b.first) <= kSameMm && std::fabs(a.second - b.second) <= kSameMm;
}
bool samePoints(const AIPcbMetrics::Ring& a, const AIPcbMetrics::Ring& b) {
    const std::size_t n = a.size();
    if (n == 0 || b.size() != n) return false;
    bool forward = true, backward = true;
    for (std::size_t k = 0; k < n && (forward || backward); ++k) {
        forward = forward && near(a[k], b[k]);
        backward = backward && near(a[k], b[n - 1 - k]);
    }
    return forward || backward;
}

// By chain, the earlier one it repeats (a piece of the edge drawn twice), or chains.size()
// for none. Only earlier chains of as many points whose boxes agree within kSameMm are
// compared, found by the point count and the box's corner in cells of kSameMm.
std::vector<std::size_t> repeats(const std::vector<const AIPcbMetrics::Ring*>& chains) {
    auto cell = [](double v) {
        const double c = std::floor(v / kSameMm);
        return std::isfinite(c) ? static_cast<long long>(std::clamp(c, -1e18, 1e18)) : 0;
    };
    using Key = std::tuple<std::size_t, long long, long long>; // points, corner cells
    std::vector<AIGeom::Bounds> boxes(chains.size());
    std::map<Key, std::vector<std::size_t>> kept;
    const std::size_t none = chains.size();
    std::vector<std::size_t> out(chains.size(), none);
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const AIPcbMetrics::Ring& chain = *chains[i];
        AIGeom::Bounds& box = boxes[i];
        for (const Point& q : chain) box.grow(q.first, q.second);
        const long long cx = cell(box.minX), cy = cell(box.minY);
        for (long long x = cx - 1; x <= cx + 1 && out[i] == none; ++x)
            for (long long y = cy - 1; y <= cy + 1 && out[i] == none; ++y) {
                const auto it = kept.find({chain.size(), x, y});
                if (it == kept.end()) continue;
                for (std::size_t j : it->second) {
                    const AIGeom::Bounds& other = boxes[j];
                    if (near({box.minX, box.minY}, {other.minX, other.minY}) &&
                        near({box.maxX, box.maxY}, {other.maxX, other.maxY}) && samePoints(chain, *chains[j])) {
                        out[i] = j;
                        break;
                    }
                }
            }
        if (out[i] == none) kept[{chain.size(), cx, cy}].push_back(i);
    }
    return out;
}

// The pads of one part by place, for the drawings of each copper layer: the pads on the layer
// stand in a tree of boxes, each node halving its pads across the wider side of their
// centres' box and knowing the box of their copper, the box of their centres and the one net
// they share, so that a drawing passes over distant branches and over those of a net it
// already meets alike, however the pads crowd. A layer's tree is built when a drawing on it
// first asks. Pads of no finite box or centre are tested by every drawing.
class PadPlaces {
public:
    explicit PadPlaces(const AIPcbMetrics::Part& p);
    // The one net of the pads the drawing meets on its layer (its points in their boxes, or,
    // when it is filled, their centres in its area); empty when they have none or several.
    std::string netOf(const AIPcbMetrics::Board::CopperShape& s);
    // After netOf gave no net for meeting pads of two nets: a pad of each (indices in the
    // part's pads); else false.
    bool clash(std::size_t& a, std::size_t& b) const {
        a = first_;
        b = clash_;
        return clash_ != kNone;
    }

private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1), kMixed = kNone - 1;
    static constexpr std::size_t kLeaf = 8;
    struct Place {
        double x0, y0, x1, y1;
        Point centre;
    };
    struct Node {
        AIGeom::Bounds box, centres;
        std::size_t first, count; // its pads: order[first .. first + count)
        std::size_t low, high;    // kNone for a leaf
        std::size_t net;          // the one net of its pads, kMixed for several or none
    };
    struct Layer {
        std::vector<std::size_t> order, loose; // the pads on the layer, placed ones by branch
        std::vector<Node> nodes;               // the root first; none when no placed pad is on it
    };
    const Layer& layer(int l);
    std::size_t build(Layer& l, std::size_t first, std::size_t count);
    bool spent(std::size_t net) const { return net != kMixed && netMet_[net] == round_; }
    // test(k) for each pad of the branches that `reaches` and whose net is not spent; false
    // once a test is.
    template <class Reaches, class Test> bool walk(const Layer& l, Reaches&& reaches, Test&& test) {
        if (l.nodes.empty()) return true;
        stack_.assign(1, 0);
        while (!stack_.empty()) {
            const Node& node = l.nodes[stack_.back()];
            stack_.pop_back();
            if (spent(node.net) || !reaches(node)) continue;
            if (node.low == kNone) {
                for (std::size_t i = node.first; i < node.first + node.count; ++i)
                    if (!test(l.order[i])) return false;
                continue;
            }
            stack_.push_back(node.high);
            stack_.push_back(node.low);
        }
        return true;
    }
    // False once the drawing's net is settled as none.
    bool meet(std::size_t k, std::string& net);
    bool meetPoint(const Layer& l, const Point& q, std::string& net);
    bool meetCentres(const Layer& l, const AIPcbMetrics::Board::CopperShape& s, std::string& net);

    const AIPcbMetrics::Part& part_;
    std::vector<Place> places_;
    std::vector<char> loose_;
    std::vector<std::size_t> netId_;    // each pad's net by number, kMixed for none
    std::vector<std::uint32_t> netMet_; // by net number: the round in which a pad of it was met
    std::uint32_t round_ = 0;
    std::size_t first_ = kNone, clash_ = kNone; // the first pad met, one of another net
    std::map<int, Layer> layers_;
    std::vector<std::size_t> stack_;
};

PadPlaces::PadPlaces(const AIPcbMetrics::Part& p) : part_(p), loose_(p.pads.size(), 0) {
    std::map<std::string, std::size_t> numbers;
    for (const AIPcbMetrics::Pad& pad : p.pads)
        netId_.push_back(pad.net.empty() ? kMixed : numbers.try_emplace(pad.net, numbers.size()).first->second);
    netMet_.assign(numbers.size(), 0);
    for (std::size_t k = 0; k < p.pads.size(); ++k) {
        Place at{};
        AIPcbMetrics::padBox(p, p.pads[k], at.x0, at.y0, at.x1, at.y1);
        at.centre = AIPcbMetrics::padCentre(p, p.pads[k]);
        places_.push_back(at);
        loose_[k] = !(std::isfinite(at.x0) && std::isfinite(at.y0) && std::isfinite(at.x1) && std::isfinite(at.y1) &&
                      std::isfinite(at.centre.first) && std::isfinite(at.centre.second));
    }
}

const PadPlaces::Layer& PadPlaces::layer(int l) {
    const auto [it, added] = layers_.try_emplace(l);
    Layer& out = it->second;
    if (!added) return out;
    for (std::size_t k = 0; k < part_.pads.size(); ++k)
        if (AIPcbMetrics::padOnLayer(part_, part_.pads[k], l)) (loose_[k] ? out.loose : out.order).push_back(k);
    if (!out.order.empty()) build(out, 0, out.order.size());
    return out;
}

// The node of order[first .. first + count) and the branches below it; its index.
std::size_t PadPlaces::build(Layer& l, std::size_t first, std::size_t count) {
    Node node{{}, {}, first, count, kNone, kNone, kNone};
    for (std::size_t i = first; i < first + count; ++i) {
        const std::size_t k = l.order[i];
        const Place& pl = places_[k];
        node.box.grow(pl.x0, pl.y0);
        node.box.grow(pl.x1, pl.y1);
        node.centres.grow(pl.centre.first, pl.centre.second);
        node.net = node.net == kNone ? netId_[k] : node.net == netId_[k] ? node.net : kMixed;
    }
    const std::size_t at = l.nodes.size();
    l.nodes.push_back(node);
    if (count <= kLeaf) return at;
    const bool acrossX = node.centres.maxX - node.centres.minX >= node.centres.maxY - node.centres.minY;
    const auto begin = l.order.begin() + static_cast<std::ptrdiff_t>(first);
    std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(count / 2), begin + static_cast<std::ptrdiff_t>(count),
                     [&](std::size_t a, std::size_t b) {
                         const Point &p = places_[a].centre, &q = places_[b].centre;
                         const double u = acrossX ? p.first : p.second, v = acrossX ? q.first : q.second;
                         return u < v || (u == v && a < b);
                     });
    const std::size_t low = build(l, first, count / 2);
    const std::size_t high = build(l, first + count / 2, count - count / 2);
    l.nodes[at].low = low;
    l.nodes[at].high = high;
    return at;
}

bool PadPlaces::meet(std::size_t k, std::string& net) {
    const AIPcbMetrics::Pad& pad = part_.pads[k];
    if (pad.net.empty()) return false;
    if (!net.empty() && net != pad.net) {
        clash_ = k;
        return false;
    }
    if (net.empty()) first_ = k;
    net = pad.net;
    netMet_[netId_[k]] = round_;
    return true;
}

bool PadPlaces::meetPoint(const Layer& l, const Point& q, std::string& net) {
    auto test = [&](std::size_t k) {
        const Place& pl = places_[k];
        return spent(netId_[k]) || !(q.first >= pl.x0 && q.first <= pl.x1 && q.second >= pl.y0 && q.second <= pl.y1) ||
               meet(k, net);
    };
    for (std::size_t k : l.loose)
        if (!test(k)) return false;
    if (!(std::isfinite(q.first) && std::isfinite(q.second))) {
        for (std::size_t k : l.order)
            if (!test(k)) return false;
        return true;
    }
    return walk(
        l,
        [&](const Node& node) {
            return q.first >= node.box.minX && q.first <= node.box.maxX && q.second >= node.box.minY &&
                   q.second <= node.box.maxY;
        },
        test);
}

// The pads on the layer whose centres lie in the filled drawing's area. A pad of a net already
// met adds nothing and is passed over, whole branches of it at once; the others are tested one
// by one until the plain tests have cost about what one batch against the drawing's edges
// would, the rest in that batch. A centre beyond the drawing's box, by more than the
// crossings' rounding, is outside its area; every pad is a candidate when a point of the
// drawing has no finite place.
bool PadPlaces::meetCentres(const Layer& l, const AIPcbMetrics::Board::CopperShape& s, std::string& net) {
    AIGeom::Bounds area;
    double scale = 0;
    bool finite = true;
    for (const Point& q : s.ring) {
        finite = finite && std::isfinite(q.first) && std::isfinite(q.second);
        area.grow(q.first, q.second);
        scale = std::max({scale, std::fabs(q.first), std::fabs(q.second)});
    }
    const double margin = (scale + 1) * 1e-9;
    const double x0 = area.minX - margin, x1 = area.maxX + margin, y0 = area.minY - margin, y1 = area.maxY + margin;
    std::vector<std::size_t> rest;
    std::size_t work = 0;
    auto test = [&](std::size_t k) { // false once the drawing's net is settled as none
        const Point& c = places_[k].centre;
        if (spent(netId_[k]) || (finite && !(c.first >= x0 && c.first <= x1 && c.second >= y0 && c.second <= y1)))
            return true;
        if (work > 65536) {
            rest.push_back(k);
            return true;
        }
        work += s.ring.size();
        return !AIGeom::insideEvenOdd(s.ring, c.first, c.second) || meet(k, net);
    };
    for (std::size_t k : l.loose)
        if (!test(k)) return false;
    if (!finite) {
        for (std::size_t k : l.order)
            if (!test(k)) return false;
    } else if (!s.ring.empty()) {
        auto reaches = [&](const Node& node) {
            const AIGeom::Bounds& c = node.centres;
            return !(c.minX > x1 || c.maxX < x0 || c.minY > y1 || c.maxY < y0);
        };
        if (!walk(l, reaches, test)) return false;
    }
    std::erase_if(rest, [&](std::size_t k) { return spent(netId_[k]); });
    if (rest.empty()) return true;
    std::vector<Point> centres;
    for (std::size_t k : rest) centres.push_back(places_[k].centre);
    std::vector<char> inside;
    detail::NearRing(s.ring, -1).holds(centres, inside);
    for (std::size_t i = 0; i < rest.size(); ++i)
        if (inside[i] && !meet(rest[i], net)) return false;
    return true;
}

std::string PadPlaces::netOf(const AIPcbMetrics::Board::CopperShape& s) {
    if (++round_ == 0) { // the rounds wrapped: no net is met in the new one
        std::fill(netMet_.begin(), netMet_.end(), 0);
        round_ = 1;
    }
    const Layer& l = layer(s.layer);
    first_ = clash_ = kNone;
    std::string net;
    if (s.filled && !meetCentres(l, s, net)) return {};
    for (const Point& q : s.ring)
        if (!meetPoint(l, q, net)) return {};
    return net;
}

struct Reader {
    const Tree& t;
    NetTable nets;
    int copperLayers = 0; // of the layer table; 0 when the file has none
    // Footprints without a reference are read as "~" and a number, counted up in file order
    // past the numbers the file's own references of that form hold, so that none can clash.
    std::vector<long long> takenNumbers; // ascending
    mutable long long firstUnnamed = 0, lastUnnamed = 0;
    mutable bool unnamedStepped = false; // a number was passed over

    double num(const SNode* list, std::size_t i, double otherwise = 0) const {
        return list && i < list->count ? number(t.value(*list, i)) : otherwise;
    }
    bool point(const SNode& item, std::string_view head, Point& p) const {
        const SNode* n = t.named(item, head);
        if (!n) return false;
        p = {num(n, 0), num(n, 1)};
        return true;
    }
    std::string net(const SNode& item) const { return detail::netOf(t, t.named(item, "net"), nets); }
    // A size, drill or width: a negative one is read at its magnitude, and `negative` says so.
    static double magnitude(double v, bool& negative) {
        negative = negative || v < 0;
        return std::fabs(v);
    }
    // The next made-up reference.
    std::string unnamedReference() const {
        long long n = lastUnnamed + 1;
        for (auto it = std::lower_bound(takenNumbers.begin(), takenNumbers.end(), n);
             it != takenNumbers.end() && *it <= n; ++it)
            if (*it == n) {
                ++n;
                unnamedStepped = true;
            }
        if (lost.unnamed++ == 0) firstUnnamed = n;
        lastUnnamed = n;
        return "~" + std::to_string(n);
    }
    // The clearance the item names of its own: x of "(clearance x)" when above 0, else 0.
    double ownClearance(const SNode& item) const {
        const SNode* c = t.named(item, "clearance");
        const double v = c ? num(c, 0) : 0;
        return v > 0 ? v : 0;
    }
    // A pad stack layer's own clearance (ownClearance of its list, 0 where it names none), by
    // the layer its entry stands for (Pad::LayerSize::layer), one a layer.
    struct LayerClearance {
        int layer = 0;
        double clearance = 0;
    };
    // What a pad asks of the copper beside it: a clearance of its own (ownClearance), on a layer
    // of its pad stack that names one that layer's own, and for a custom pad "(options (clearance
    // convexhull))", that pours keep out of its convex hull.
    struct Asks {
        double clearance = 0;
        std::vector<LayerClearance> layers;
        bool hull = false;
        // The clearance of its own on `layer`: the stack's entry there as AIPcbMetrics::layerEntry
        // picks a pad's (the layer's own, else Inner's), where it names one, else the pad's.
        double on(int layer) const {
            const LayerClearance* entry = nullptr;
            for (const LayerClearance& l : layers)
                if (l.layer == layer || (!entry && AIPcbMetrics::entryOnLayer(l.layer, layer))) entry = &l;
            return entry && entry->clearance > 0 ? entry->clearance : clearance;
        }
        // Whether it names a clearance of its own on some layer.
        bool any() const {
            return clearance > 0 ||
                   std::any_of(layers.begin(), layers.end(), [](const LayerClearance& l) { return l.clearance > 0; });
        }
    };
    Asks asks(const SNode& pc, const AIPcbMetrics::Pad& pad, std::vector<LayerClearance> layers) const {
        Asks out{ownClearance(pc), std::move(layers), false};
        const SNode* options = t.named(pc, "options");
        const SNode* clearance = options ? t.named(*options, "clearance") : nullptr;
        out.hull =
            pad.shape == "custom" && !pad.polygons.empty() && clearance && t.value(*clearance, 0) == "convexhull";
        return out;
    }
    // The copper layers of the board: F.Cu, its inner layers and B.Cu (two when the file has
    // no layer table).
    std::vector<int> boardLayers() const {
        std::vector<int> out{AIPcbMetrics::kTopLayer};
        for (int k = 1; k + 1 < copperLayers; ++k) out.push_back(k);
        out.push_back(AIPcbMetrics::kBottomLayer);
        return out;
    }
    // The copper layers a zone names by "layer" or "layers", in order: "*.Cu" the board's,
    // "F&B.Cu" its two sides.
    std::vector<int> zoneLayers(const SNode& item) const {
        std::vector<char> on(AIPcbMetrics::kBottomLayer + 1, 0);
        for (const SNode* list : {t.named(item, "layer"), t.named(item, "layers")})
            for (std::uint32_t i = 0; list && i < list->count; ++i) {
                const std::string_view name = t.value(*list, i);
                if (name == "*.Cu")
                    for (const int l : boardLayers()) on[l] = 1;
                else if (name == "F&B.Cu")
                    on[AIPcbMetrics::kTopLayer] = on[AIPcbMetrics::kBottomLayer] = 1;
                else if (const int l = detail::layerOf(name); l >= 0)
                    on[l] = 1;
            }
        std::vector<int> out;
        for (int l = 0; l <= AIPcbMetrics::kBottomLayer; ++l)
            if (on[l]) out.push_back(l);
        return out;
    }
    // A zone, counted as not read, or a rule area (a zone that keeps something out). A teardrop
    // (the later files' "(attr (teardrop (type padvia)))" or "trackend") is counted apart.
    void zone(const SNode& item, AIPcbMetrics::Board& board) const {
        const SNode* attr = t.named(item, "attr");
        if (const SNode* keepout = t.named(item, "keepout"))
            ruleArea(item, *keepout, board);
        else if (attr && t.named(*attr, "teardrop"))
            ++lost.teardrops;
        else
            ++lost.zones;
    }
    // One keepout for each copper layer of the rule area the board has (boardLayers; an inner
    // layer past the layer table's bars nothing on the board, as KiCad's check reads it) and
    // each piece of its area: its first polygon less the later ones, its holes (areaPieces). Its
    // points are the file's on the board, in a footprint too. What it bars is what its
    // "keepout" list does not allow; an entry left out is read as KiCad reads it (tracks and
    // vias barred, the rest allowed).
    void ruleArea(const SNode& item, const SNode& keepout, AIPcbMetrics::Board& board) const {
        AIPcbMetrics::Board::Keepout k;
        k.keepoutFlag = true;
        k.barsCopper = k.barsVias = true;
        for (std::uint32_t i = 0; i < keepout.count; ++i) {
            const SNode& c = t.child(keepout, i);
            if (!c.isList) continue;
            const std::string_view what = t.text(c);
            const bool bars = t.value(c, 0) == "not_allowed";
            if (what == "tracks")
                k.barsCopper = bars;
            else if (what == "vias")
                k.barsVias = bars;
            else if (what == "pads")
                k.barsPads = bars;
            else if (what == "copperpour")
                k.barsPours = bars;
            else if (what == "footprints")
                k.barsParts = bars;
        }
        // Arcs in the point lists take their chords from the rule areas' points.
        AIPcbMetrics::Ring outline;
        std::vector<AIPcbMetrics::Ring> holes;
        bool first = true, past = false;
        for (std::uint32_t i = 0; i < item.count && !past; ++i) {
            const SNode& c = t.child(item, i);
            const SNode* pts = c.isList && t.text(c) == "polygon" ? t.named(c, "pts") : nullptr;
            if (!pts) continue;
            AIPcbMetrics::Ring& ring = first ? outline : holes.emplace_back();
            first = false;
            const detail::PointList read = detail::pointsOf(t, *pts, ring, areaPoints);
            lost.unreadPoints += read.unread;
            lost.unreadArcs += read.unreadArcs;
            past = read.past;
        }
        if (past) {
            ++lost.areaPoints;
            return;
        }
        std::vector<int> layers = zoneLayers(item);
        if (copperLayers > 0) {
            const std::vector<int> has = boardLayers();
            std::erase_if(layers, [&](int l) { return std::find(has.begin(), has.end(), l) == has.end(); });
        }
        if (layers.empty() || outline.size() < 3) {
            ++lost.ruleAreas;
            return;
        }
        bool within = detail::withinBoard(outline);
        for (const AIPcbMetrics::Ring& hole : holes) within = within && detail::withinBoard(hole);
        if (!within) {
            ++lost.far;
            return;
        }
        std::vector<AIPcbMetrics::Ring> pieces;
        const detail::Pieces read = detail::areaPieces(outline, holes, shapeWorkLeft, pieces);
        if (read != detail::Pieces::Read) {
            ++(read == detail::Pieces::PastWork ? lost.areaWork : lost.areaStuck);
            pieces.assign(1, outline);
        }
        keep(k, layers, pieces, board);
    }
    // The keepout `k` on each layer over each piece, or past the points the rule areas may
    // still take none of it; whether it was kept.
    bool keep(AIPcbMetrics::Board::Keepout k, const std::vector<int>& layers,
              const std::vector<AIPcbMetrics::Ring>& pieces, AIPcbMetrics::Board& board) const {
        double points = 0;
        for (const AIPcbMetrics::Ring& piece : pieces) points += static_cast<double>(piece.size());
        points *= static_cast<double>(layers.size());
        if (points > areaPoints) {
            ++lost.areaPoints;
            return false;
        }
        areaPoints -= points;
        for (const int layer : layers)
            for (const AIPcbMetrics::Ring& piece : pieces) {
                k.layer = layer;
                k.ring = piece;
                board.keepouts.push_back(k);
            }
        return true;
    }
    // A number for each copper layer, by layer id.
    using ByLayer = std::array<double, AIPcbMetrics::kBottomLayer + 1>;
    // The rule area `k` of a pad: on each of its layers the pieces `piecesOf` makes of its copper
    // there and `by` of that layer (a layer whose `by` is below 0 passed over). At the first layer
    // whose pieces fail, how they failed, the layers before kept; at the points the rule areas
    // have left, the layers before kept and the rest not.
    using PadPieces = detail::Pieces (*)(const std::vector<AIGeom::Shape>&, double, double&,
                                         std::vector<AIPcbMetrics::Ring>&);
    detail::Pieces padArea(const AIPcbMetrics::Part& p, const AIPcbMetrics::Pad& pad,
                           const AIPcbMetrics::Board::Keepout& k, PadPieces piecesOf, const ByLayer& by,
                           AIPcbMetrics::Board& board) const {
        std::vector<AIPcbMetrics::Ring> pieces;
        for (const int layer : boardLayers()) {
            if (!AIPcbMetrics::padOnLayer(p, pad, layer) || by[layer] < 0) continue;
            const detail::Pieces read = piecesOf(AIGeom::padShapes(p, pad, layer), by[layer], shapeWorkLeft, pieces);
            if (read != detail::Pieces::Read) return read;
            if (!keep(k, {layer}, pieces, board)) break;
        }
        return detail::Pieces::Read;
    }
    // A custom pad whose clearance outline is its convex hull keeps pours out of the hull, as
    // KiCad fills its zones round such a pad (tracks and vias it keeps from the copper alone):
    // on each of its layers, the hull's pockets beside the copper, grown by `by` of the layer (a
    // clearance of its own the pad's copper is grown by there too, else 0), less the copper, a
    // rule area barring pours. Past the work the pad is kept clear of by its copper alone, and
    // named.
    void hullArea(const AIPcbMetrics::Part& p, const AIPcbMetrics::Pad& pad, const ByLayer& by,
                  AIPcbMetrics::Board& board) const {
        AIPcbMetrics::Board::Keepout k;
        k.keepoutFlag = k.barsPours = true;
        if (padArea(p, pad, k, detail::hullPockets, by, board) != detail::Pieces::Read) ++lost.hullUnread;
    }
    // A pad without a net that asks a clearance of its own is a rule area round it: its copper
    // on each of its layers grown by the clearance there (`clearance`, by layer; a layer of none,
    // 0, passed over), barring tracks, vias and pours. False, and named, where a clearance is past
    // what a board can hold (none is read).
    bool clearanceArea(const AIPcbMetrics::Part& p, const AIPcbMetrics::Pad& pad, ByLayer clearance,
                       AIPcbMetrics::Board& board) const {
        bool within = true;
        for (double& c : clearance) {
            within = within && detail::numbersWithinBoard({c});
            if (!(c > 0)) c = -1;
        }
        if (!within) {
            ++lost.farClearances;
            return false;
        }
        AIPcbMetrics::Board::Keepout k;
        k.keepoutFlag = k.barsCopper = k.barsVias = k.barsPours = true;
        const detail::Pieces read = padArea(p, pad, k, detail::grownPieces, clearance, board);
        if (read != detail::Pieces::Read)
            ++(read == detail::Pieces::PastWork ? lost.clearanceWork : lost.clearanceStuck);
        return true;
    }

    void track(const SNode& item, AIPcbMetrics::Board& board) const {
        Point start, end, mid;
        const SNode* layer = t.named(item, "layer");
        if (!point(item, "start", start) || !point(item, "end", end) || !layer) return;
        const int copper = detail::layerOf(t.value(*layer, 0));
        if (copper < 0) return;
        AIPcbMetrics::Board::Trace tr;
        tr.layer = copper;
        tr.net = net(item);
        bool negative = false;
        tr.width = magnitude(num(t.named(item, "width"), 0), negative);
        tr.points.push_back(start);
        if (point(item, "mid", mid)) {
            Arc a;
            if (arcThrough(start, mid, end, a)) {
                // The arc's extremes first, so that one far off costs no chords.
                Extent reach;
                reach.arc(a.cx, a.cy, a.r, a.a0, a.sweep);
                if (reach.far || !detail::numbersWithinBoard({tr.width})) {
                    ++lost.farTracks;
                    return;
                }
                const int steps = arcSteps(a);
                tr.points.reserve(static_cast<std::size_t>(steps) + 1); // exact: the points last the read
                for (int k = 1; k < steps; ++k) {
                    const double at = a.a0 + a.sweep * k / steps;
                    tr.points.emplace_back(a.cx + a.r * std::cos(at), a.cy + a.r * std::sin(at));
                }
            } else {
                tr.points.push_back(mid);
            }
        }
        tr.points.push_back(end);
        if (!detail::withinBoard(tr.points, tr.width)) {
            ++lost.farTracks;
            return;
        }
        lost.negative += negative;
        board.traces.push_back(std::move(tr));
    }

    // The chords of a track arc (within the board): each strays at most kChordMm from the arc
    // (detail::arcChords), their points charged to the arcs' budget (listArcs). Past it the arc
    // takes chords of 10 degrees where they are fewer, uncharged (at most 36, as the file's size
    // bounds), named with how far they fall inside the arc.
    int arcSteps(const Arc& a) const {
        const double fine = detail::arcChords(a.r, a.sweep);
        if (fine + 1 <= listArcs) {
            listArcs -= fine + 1;
            return static_cast<int>(fine);
        }
        const double coarse = std::max(2.0, std::ceil(std::fabs(a.sweep) / (kPi / 18)));
        if (fine <= coarse) return static_cast<int>(fine);
        ++lost.coarseArcs;
        lost.coarseSagitta = std::max(lost.coarseSagitta, a.r * (1 - std::cos(std::fabs(a.sweep) / coarse / 2)));
        return static_cast<int>(coarse);
    }

    void via(const SNode& item, AIPcbMetrics::Board& board) const {
        AIPcbMetrics::Board::Via v;
        Point at;
        if (point(item, "at", at)) {
            v.x = at.first;
            v.y = at.second;
        }
        bool negative = false;
        v.size = magnitude(num(t.named(item, "size"), 0, v.size), negative);
        v.drill = magnitude(num(t.named(item, "drill"), 0, v.drill), negative);
        if (const SNode* layers = t.named(item, "layers")) {
            v.fromLayer = std::max(detail::layerOf(t.value(*layers, 0)), 0);
            const int to = detail::layerOf(t.value(*layers, 1));
            v.toLayer = to >= 0 ? to : AIPcbMetrics::kBottomLayer;
        }
        v.net = net(item);
        // A pad stack's sizes by layer: "(padstack (mode ...) (layer "Inner" (size d)) (layer "B.Cu"
        // (size d)))", "Inner" every inner layer of the board.
        bool within = true;
        if (const SNode* ps = t.named(item, "padstack"))
            for (std::uint32_t i = 0; i < ps->count; ++i) {
                const SNode& l = t.child(*ps, i);
                const SNode* size = l.isList && t.text(l) == "layer" ? t.named(l, "size") : nullptr;
                if (!size) continue;
                const double d = magnitude(num(size, 0), negative);
                within = within && detail::numbersWithinBoard({d});
                const int layer = stackLayer(t.value(l, 0));
                if (layer != -2) putLayer(v.layerSizes, AIPcbMetrics::Board::Via::LayerSize{layer, d});
            }
        if (!within || !detail::numbersWithinBoard({v.x, v.y, v.size, v.drill})) {
            ++lost.farVias;
            return;
        }
        lost.negative += negative;
        board.vias.push_back(std::move(v));
    }

    // What the model cannot carry, counted over the whole board.
    struct Losses {
        int noCopper = 0;     // pads with no copper layer, not read
        int innerOnly = 0;    // single-sided pads on no outer layer, read on the part's side
        int holeNets = 0;     // non-plated holes with a net, read without it
        int shapes = 0;       // chamfered pads past the points left, read as their rounded rectangle
        int padHoles = 0;     // openings inside custom pads past the work left, read filled
        int padPoints = 0;    // custom pad primitives past the points the file's pads may take
        int padWork = 0;      // custom pad primitives past the work left (shapeWorkLeft)
        int courtyardOpen = 0; // parts whose courtyard drawing never closes: its box stands
        int otherCourtyard = 0; // parts with courtyard drawn on the other side too, not read
        int courtyardFilled = 0; // parts whose courtyard's openings are past the work left, read filled
        int edgeOpen = 0;     // edge chains that never close
        int edgeOutside = 0;  // closed edge shapes outside the board edge
        int edgeAcross = 0;   // closed edge shapes across the board edge, part inside, part out
        int edgeNotInside = 0; // closed edge shapes not inside the board edge, past the work to tell which
        int edgeWhole = 0;    // cut-outs that take nearly the whole board away
        int edgeAllWhole = 0; // cut-outs that together do, none alone: their count
        int edgeBelowZero = 0; // cut-outs that would leave the board less than no area, not read
        int unreadPoints = 0; // polygon point lists that hold no two numbers, left out
        int unreadArcs = 0;   // polygon arcs without a start, a mid and an end that read, left out
        int listPoints = 0;   // polygons on copper or courtyards past the points their arcs may take
        int edgePoints = 0;   // edge items past the points the edge drawings may take, not read
        int edgeNoArea = 0;   // edge rings of next to no area, not read
        int edgeUnchecked = 0; // edge rings or drawings past the check's budget, read as they came
        int bothSides = 0;    // surface pads on both outer layers of a board with inner layers
        int textVariables = 0; // copper texts naming a variable, read at their written length
        int pastTurn = 0;      // arcs swept past a full turn, read as one turn
        int layersPast = 0;    // copper layers of the layer table past kMaxCopperLayers
        int unnamed = 0;       // footprints without a reference, read under made-up ones
        int negative = 0;      // pads, tracks and vias of a negative size, drill or width: read at their magnitude
        int padClearance = 0;  // pads on a net another item names with a clearance of their own, read with
                               // the board's rules (pads without a net or alone on theirs join none)
        int partClearance = 0; // footprints with a clearance of their own that pads with a net take, likewise
        int clearanceWork = 0; // pads joining none past the work left (shapeWorkLeft), read likewise
        int hullUnread = 0;    // custom pads kept clear of by their convex hull past the work left, or whose
                               // hull's pockets do not come apart into pieces without holes: by their copper
        int zones = 0;         // zones, not read
        int teardrops = 0;     // teardrops (zones KiCad makes at pads and vias), not read
        int ruleAreas = 0;     // rule areas of no polygon or on no copper layer (of the board), not read
        int areaWork = 0;      // rule areas past the work left (shapeWorkLeft), read without their holes
        int areaStuck = 0;     // rule areas that do not come apart into pieces without holes, likewise
        int clearanceStuck = 0; // such pads whose grown copper does not, read with the board's clearance
        int areaPoints = 0;     // rule areas and pad clearance areas past the points left (areaPoints), not read
        int far = 0;           // drawings and texts past what a board can hold (detail::kBoardMm), not read
        int farParts = 0;      // footprints placed past it, not read with their pads
        int farPads = 0;       // pads placed or sized past it, not read
        int farTracks = 0;     // tracks and arcs past it, not read
        int coarseArcs = 0;    // track arcs past the points the arcs may take, in chords of 10 degrees
        double coarseSagitta = 0; // how far those chords fall inside their arcs, at most
        int coarseCurves = 0;     // curves past the points left, in detail::kCoarseCurveChords chords
        double coarseStray = 0;   // how far those chords may fall off their curves, at most
        int farVias = 0;       // vias placed or sized past it, not read
        int farClearances = 0; // clearances of such pads past it, not read
        int bigTies = 0;       // net-tie footprints of more pads than detail::kTiePads, read as others
        int tieWork = 0;       // net-tie footprints past the work left (shapeWorkLeft), read as others
    };
    mutable Losses lost;
    // What the edge read leaves out of the edge drawings; empty when it explains them all.
    mutable std::string edgeReading = {};
    // Places between which the edge drawings close two ways alike in length, read one way.
    mutable std::vector<std::pair<Point, Point>> edgeTies = {};
    mutable std::vector<std::string> ties = {}; // each net tie whose drawings were cut: its reference and nets
    // The points the custom pads may still take (detail::customPadPoints of the file).
    mutable double padPoints = detail::customPadPoints(t.source.size());
    mutable double edgePoints = detail::kEdgePoints; // what the edge drawings may still take
    // The points the arcs of tracks and of polygons on copper and in courtyards may still take
    // (detail::listArcPoints).
    mutable double listArcs = detail::listArcPoints(t.source.size());
    // The work the net ties, the custom pads and the rule areas may still take (detail::shapeWork
    // of the file).
    mutable double shapeWorkLeft = detail::shapeWork(t.source.size());
    // The points the rule areas, each piece on each layer, may still take (detail::ruleAreaPoints).
    mutable double areaPoints = detail::ruleAreaPoints(t.source.size());
    // Each footprint, not a net tie, whose drawings meet pads of two nets: its reference and
    // the pads; and the count of those drawings.
    mutable std::vector<std::string> joins = {};
    mutable int joinDrawings = 0;
    const SNode* pcbList = nullptr; // the file's kicad_pcb list, set by board()
    // By net name, the file's items that name it (aloneOnNet), counted when first asked.
    mutable std::map<std::string, int> netUses = {};
    mutable bool netsCounted = false;

    // The copper layers a pad names: bit 0 top, bit 31 bottom, bits 1..30 inner layers.
    static unsigned copperBits(const Tree& t, const SNode* layers) {
        unsigned bits = 0;
        if (!layers) return bits;
        for (std::uint32_t i = 0; i < layers->count; ++i) {
            const std::string_view name = t.value(*layers, i);
            if (name == "*.Cu") return ~0u;
            if (name == "F&B.Cu") bits |= 1u << AIPcbMetrics::kTopLayer | 1u << AIPcbMetrics::kBottomLayer;
            const int l = detail::layerOf(name);
            if (l >= 0) bits |= 1u << l;
        }
        return bits;
    }

    // The drill: round or oval, and the copper's offset from the hole.
    void drill(const SNode& pc, AIPcbMetrics::Pad& pad, bool& negative) const {
        const SNode* d = t.named(pc, "drill");
        if (!d) return;
        bool oval = false;
        std::vector<double> sizes;
        for (std::uint32_t i = 0; i < d->count; ++i) {
            const SNode& c = t.child(*d, i);
            if (c.isList) {
                if (t.text(c) == "offset") {
                    pad.shapeDx = num(&c, 0);
                    pad.shapeDy = num(&c, 1);
                }
            } else if (t.text(c) == "oval") {
                oval = true;
            } else {
                sizes.push_back(magnitude(number(t.text(c)), negative));
            }
        }
        if (sizes.empty()) return;
        if (oval) {
            pad.slotWidth = sizes[0];
            pad.slotHeight = sizes.size() > 1 ? sizes[1] : sizes[0];
            pad.drill = std::min(pad.slotWidth, pad.slotHeight);
        } else {
            pad.drill = sizes[0];
        }
    }

    // The pad's copper: shape, layers, holes. False when it has no copper at all.
    bool copper(const SNode& pc, const AIPcbMetrics::Part& p, AIPcbMetrics::Pad& pad, bool& negative) const {
        const std::string_view type = t.value(pc, 1), shape = t.value(pc, 2);
        pad.throughHole = type == "thru_hole" || type == "np_thru_hole";
        if (shape == "circle" || shape == "oval" || shape == "roundrect" || shape == "custom" || shape == "rect")
            pad.shape = std::string(shape);
        if (shape == "roundrect") pad.roundness = num(t.named(pc, "roundrect_rratio"), 0);
        drill(pc, pad, negative);
        if (type == "np_thru_hole") {
            // A hole through every layer, no copper: the copper model's obstacle without a net.
            if (!pad.net.empty()) ++lost.holeNets;
            pad.net.clear();
            pad.width = std::max(pad.width, pad.slotWidth > 0 ? pad.slotWidth : pad.drill);
            pad.height = std::max(pad.height, pad.slotHeight > 0 ? pad.slotHeight : pad.drill);
            return true;
        }
        if (pad.throughHole) return true;
        const SNode* layers = t.named(pc, "layers");
        if (!layers) return true; // the file does not say: the part's side
        const unsigned bits = copperBits(t, layers);
        const unsigned own = 1u << (p.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kBottomLayer
                                                                          : AIPcbMetrics::kTopLayer),
                       other = 1u << (p.layer == AIPcbMetrics::kBottomLayer ? AIPcbMetrics::kTopLayer
                                                                            : AIPcbMetrics::kBottomLayer);
        if (bits == 0) {
            ++lost.noCopper;
            return false;
        }
        if ((bits & own) && (bits & other)) {
            // Copper on both sides and no hole: the model's pad on every copper layer, which
            // on a board without inner layers is exactly its two sides.
            pad.throughHole = true;
            for (int k = 1; k + 1 < copperLayers; ++k)
                if (!(bits & 1u << k)) {
                    ++lost.bothSides;
                    break;
                }
            return true;
        }
        if (!(bits & own) && (bits & other)) pad.otherSide = true;
        else if (!(bits & (own | other))) ++lost.innerOnly;
        return true;
    }

    // The layer of the model a pad stack's layer name stands for: "Inner" every inner layer
    // (AIPcbMetrics::kInnerLayers), else the copper layer it names; -2 for none.
    static int stackLayer(std::string_view name) {
        const int layer = detail::layerOf(name);
        return name == "Inner" ? AIPcbMetrics::kInnerLayers : layer >= 0 ? layer : -2;
    }

    // An entry of a list by layer, in place of the layer's entry before (the last of a layer
    // counts), so that the list holds one a layer whatever the file repeats.
    template <class Entry> static void putLayer(std::vector<Entry>& list, Entry entry) {
        for (Entry& e : list)
            if (e.layer == entry.layer) {
                e = std::move(entry);
                return;
            }
        list.push_back(std::move(entry));
    }

    // Where a pad's form is read: a pad stack layer's own entry where it names one, else the pad's
    // (KiCad copies the front's form to every layer of the stack before it reads the layer).
    struct Form {
        const Tree& t;
        const SNode& pad;
        const SNode* layer = nullptr;
        const SNode* named(std::string_view head) const {
            const SNode* own = layer ? t.named(*layer, head) : nullptr;
            return own ? own : t.named(pad, head);
        }
        const SNode* own(std::string_view head) const { return layer ? t.named(*layer, head) : nullptr; }
        std::string_view shape() const {
            const SNode* s = own("shape");
            return s ? t.value(*s, 0) : t.value(pad, 2);
        }
    };

    // The copper a pad stack gives each layer, "(padstack (mode front_inner_back|custom) (layer
    // "Inner" (shape ..) (size w h) ...) (layer "B.Cu" ...))", as the pad's own form is read
    // (what a layer does not name, the pad's). Of a layer named more than once the last list
    // counts, and only it is read: the pad's own form is read again at most once a layer, however
    // many lists the file repeats. Each layer's own clearance goes to `clearances`. False when a
    // layer's size or lean is past what a board can hold (the pad is not read).
    bool stack(const SNode& pc, AIPcbMetrics::Pad& pad, bool& negative, std::vector<LayerClearance>& clearances) const {
        const SNode* ps = t.named(pc, "padstack");
        if (!ps) return true;
        std::array<const SNode*, kMaxCopperLayers + 1> last{}; // by layer + 1: Inner first
        for (std::uint32_t i = 0; i < ps->count; ++i) {
            const SNode& l = t.child(*ps, i);
            if (!l.isList || t.text(l) != "layer") continue;
            const int layer = stackLayer(t.value(l, 0));
            if (layer != -2) last[static_cast<std::size_t>(layer + 1)] = &l;
        }
        for (std::size_t k = 0; k < last.size(); ++k) {
            if (!last[k]) continue;
            const int layer = static_cast<int>(k) - 1;
            const Form form{t, pc, last[k]};
            AIPcbMetrics::Pad own;
            const SNode* size = form.named("size");
            own.width = magnitude(num(size, 0), negative);
            own.height = magnitude(num(size, 1), negative);
            const std::string_view shape = form.shape();
            if (shape == "circle" || shape == "oval" || shape == "roundrect" || shape == "custom" || shape == "rect")
                own.shape = std::string(shape);
            if (shape == "roundrect") own.roundness = num(form.named("roundrect_rratio"), 0);
            const Cornered shaped = cornered(form, own);
            if (shaped == Cornered::Far) return false;
            if (shaped == Cornered::No) customShape(form, own);
            AIPcbMetrics::Pad::LayerSize entry;
            entry.layer = layer;
            entry.width = own.width;
            entry.height = own.height;
            entry.shape = own.shape.empty() ? "rect" : own.shape;
            entry.roundness = own.roundness;
            entry.polygons = std::move(own.polygons);
            if (const SNode* offset = form.own("offset")) {
                entry.offsetX = num(offset, 0) - pad.shapeDx;
                entry.offsetY = num(offset, 1) - pad.shapeDy;
            }
            putLayer(pad.layerSizes, std::move(entry));
            clearances.push_back({layer, ownClearance(*last[k])});
        }
        return true;
    }

    // Trapezoids and chamfered rectangles as KiCad draws them, as the model's custom copper.
    // KiCad reads a pad of any form with a chamfer ratio above 0 or a chamfered corner as a
    // chamfered rectangle of its size (a custom pad's primitives left out): the cut its chamfer
    // ratio (0.2 unless given) of its shorter side, its other corners rounded by its corner
    // ratio (0.25 unless given), each ratio within [0, 0.5]. A stack layer is one where it names
    // such a ratio or corner, or names no shape and the pad is one. Far: a pad whose size, or a
    // trapezoid whose lean, is past what a board can hold (the pad is not read).
    enum class Cornered { No, Yes, Far };
    Cornered cornered(const Form& form, AIPcbMetrics::Pad& pad) const {
        if (t.value(form.pad, 1) == "np_thru_hole") return Cornered::No;
        auto ratio = [&](const SNode* n, double otherwise) {
            const double v = n ? num(n, 0) : otherwise;
            return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 0.5);
        };
        auto cornersOf = [&](const SNode* c) {
            unsigned corners = 0;
            for (std::uint32_t i = 0; c && i < c->count; ++i) {
                const std::string_view corner = t.value(*c, i);
                corners |= corner == "top_left"       ? detail::kTopLeft
                           : corner == "top_right"    ? detail::kTopRight
                           : corner == "bottom_left"  ? detail::kBottomLeft
                           : corner == "bottom_right" ? detail::kBottomRight
                                                      : 0u;
            }
            return corners;
        };
        const SNode* cut = form.named("chamfer_ratio");
        const unsigned corners = cornersOf(form.named("chamfer"));
        const bool chamfered = corners != 0 || ratio(cut, 0) > 0;
        const bool ownChamfer = cornersOf(form.own("chamfer")) != 0 || ratio(form.own("chamfer_ratio"), 0) > 0;
        if (chamfered && (!form.layer || ownChamfer || !form.own("shape"))) {
            if (!detail::numbersWithinBoard({pad.width, pad.height})) return Cornered::Far;
            const double side = std::min(pad.width, pad.height);
            AIPcbMetrics::Ring ring =
                detail::chamferedCopper(pad.width, pad.height, ratio(form.named("roundrect_rratio"), 0.25) * side,
                                        ratio(cut, 0.2) * side, corners);
            const double points = static_cast<double>(ring.size());
            pad.polygons.clear();
            if (points > padPoints || ring.size() < 3) {
                // Past the points left: its rounded rectangle, which holds it.
                if (ring.size() >= 3) ++lost.shapes;
                pad.shape = "roundrect";
                pad.roundness = ratio(form.named("roundrect_rratio"), 0.25);
                return Cornered::Yes;
            }
            padPoints -= points;
            pad.shape = "custom";
            pad.polygons.push_back(std::move(ring));
            return Cornered::Yes;
        }
        const SNode* delta = form.named("rect_delta");
        if (form.shape() != "trapezoid" || !delta) return Cornered::No;
        const double dx = num(delta, 0), dy = num(delta, 1);
        if (dx == 0 && dy == 0) return Cornered::No;
        if (!detail::numbersWithinBoard({pad.width, pad.height, dx, dy})) return Cornered::Far;
        pad.polygons = detail::trapezoidCopper(pad.width, pad.height, dx, dy);
        if (!pad.polygons.empty()) pad.shape = "custom";
        return Cornered::Yes;
    }

    void customShape(const Form& form, AIPcbMetrics::Pad& pad) const {
        const SNode* prims = form.named("primitives");
        if (pad.shape != "custom" || !prims) return;
        bool round = false;
        if (const SNode* options = form.named("options"))
            if (const SNode* anchor = t.named(*options, "anchor")) round = t.value(*anchor, 0) == "circle";
        // An anchor past what a board can hold is left out: the pad's copper is its primitives.
        if (!detail::numbersWithinBoard({pad.width, pad.height})) {
            ++lost.far;
            pad.width = pad.height = 0;
        }
        detail::CustomLosses custom;
        pad.polygons = detail::customCopper(t, *prims, pad.width, pad.height, round, padPoints, shapeWorkLeft, custom);
        lost.padHoles += custom.holes;
        lost.pastTurn += custom.pastTurn;
        lost.unreadPoints += custom.unread;
        lost.unreadArcs += custom.unreadArcs;
        lost.far += custom.far;
        lost.padPoints += custom.overPoints;
        lost.padWork += custom.overWork;
        coarseCurve(custom.coarseCurves, custom.coarseStray);
    }

    // "(footprint name locked ...)", or "(locked)" / "(locked yes)" in the newer files.
    bool locked(const SNode& item) const {
        for (std::uint32_t i = 1; i < item.count; ++i) {
            const SNode& c = t.child(item, i);
            if (!c.isList && t.text(c) == "locked") return true;
            if (c.isList && t.text(c) == "locked") return c.count == 0 || t.value(c, 0) != "no";
        }
        return false;
    }

    // Reference and value; true when the part has a reference.
    bool names(const SNode& item, AIPcbMetrics::Part& p) const {
        for (std::uint32_t i = 0; i < item.count; ++i) {
            const SNode& c = t.child(item, i);
            if (!c.isList) continue;
            const std::string_view head = t.text(c), kind = t.value(c, 0);
            if (head == "property") {
                if (kind == "Reference") p.ref = std::string(t.value(c, 1));
                else if (kind == "Value") p.value = std::string(t.value(c, 1));
            } else if (head == "fp_text") {
                if (kind == "reference" && p.ref.empty()) p.ref = std::string(t.value(c, 1));
                else if (kind == "value" && p.value.empty()) p.value = std::string(t.value(c, 1));
            }
        }
        return !p.ref.empty();
    }

    // The part's frame: the file turns footprint points by its angle a, the model by 360 - a.
    struct Frame {
        double x = 0, y = 0, s = 0, c = 1;
        Point board(double u, double v) const { return {x + u * c + v * s, y - u * s + v * c}; }
    };

    // The part's pads; `asked` receives what each one asks of the copper beside it (asks).
    void pads(const SNode& item, const Frame& f, AIPcbMetrics::Part& p, double a, std::vector<Asks>& asked) const {
        for (std::uint32_t i = 0; i < item.count; ++i) {
            const SNode& pc = t.child(item, i);
            if (!pc.isList || t.text(pc) != "pad") continue;
            AIPcbMetrics::Pad pad;
            pad.name = std::string(t.value(pc, 0));
            const SNode* pat = t.named(pc, "at");
            pad.dx = num(pat, 0);
            pad.dy = num(pat, 1);
            // The file turns a pad with its footprint; the board model keeps the turn relative
            // (the pad's own angle within a turn first, as the footprint's is, so that a huge
            // one neither overflows nor swallows the other in its rounding).
            const double own = num(pat, 2);
            pad.rotation = normalised(a - std::fmod(own, 360.0));
            const SNode* size = t.named(pc, "size");
            bool negative = false;
            pad.width = magnitude(num(size, 0), negative);
            pad.height = magnitude(num(size, 1), negative);
            pad.net = net(pc);
            const Losses before = lost;
            if (!copper(pc, p, pad, negative)) continue;
            const Form form{t, pc};
            const Cornered shaped = cornered(form, pad);
            if (shaped == Cornered::No) customShape(form, pad);
            std::vector<LayerClearance> layerClearances;
            if (shaped == Cornered::Far || !stack(pc, pad, negative, layerClearances)) {
                lost = before;
                ++lost.farPads;
                continue;
            }
            // The box of the pad's copper on every layer, a stack's own among it.
            const AIGeom::Bounds box = AIGeom::padExtent(p, pad);
            const Point c = f.board(pad.dx, pad.dy);
            const double half = std::max(pad.width, pad.height) / 2;
            if (!withinBoard(pad, {c, AIPcbMetrics::padCentre(p, pad)})) {
                lost = before; // a pad left out loses nothing else
                ++lost.farPads;
                continue;
            }
            lost.negative += negative;
            asked.push_back(asks(pc, pad, std::move(layerClearances)));
            p.minX = std::min({p.minX, c.first - half, box.minX});
            p.minY = std::min({p.minY, c.second - half, box.minY});
            p.maxX = std::max({p.maxX, c.first + half, box.maxX});
            p.maxY = std::max({p.maxY, c.second + half, box.maxY});
            p.pads.push_back(std::move(pad));
        }
    }

    // Whether the pad's offsets, sizes, drill and corner ratio, and its places on the board,
    // stay within what a board can hold.
    static bool withinBoard(const AIPcbMetrics::Pad& pad, const std::vector<Point>& onBoard) {
        bool within = detail::withinBoard(onBoard) &&
                      detail::numbersWithinBoard({pad.dx, pad.dy, pad.width, pad.height, pad.drill, pad.slotWidth,
                                                  pad.slotHeight, pad.shapeDx, pad.shapeDy, pad.roundness});
        for (const AIPcbMetrics::Pad::LayerSize& l : pad.layerSizes)
            within = within && detail::numbersWithinBoard({l.width, l.height, l.offsetX, l.offsetY});
        return within;
    }

    // Courtyard from the side's courtyard drawings, in part coordinates; edge drawings of the
    // footprint into `edges`, on the board.
    void drawings(const SNode& item, const Frame& f, AIPcbMetrics::Part& p, std::vector<detail::Stroke>& edges) const {
        const std::string_view own = p.layer == AIPcbMetrics::kBottomLayer ? "B.CrtYd" : "F.CrtYd",
                               other = p.layer == AIPcbMetrics::kBottomLayer ? "F.CrtYd" : "B.CrtYd";
        std::vector<detail::Stroke> court;
        bool otherSide = false;
        for (std::uint32_t i = 0; i < item.count; ++i) {
            const SNode& c = t.child(item, i);
            const SNode* layer = c.isList ? t.named(c, "layer") : nullptr;
            if (!layer) continue;
            const std::string_view name = t.value(*layer, 0);
            if (name != own && name != other && name != "Edge.Cuts") continue;
            if (name == "Edge.Cuts" && edgeSpent()) continue;
            detail::Stroke s;
            double edgeArcs = edgePoints; // taken from the edge's points as the drawing's (keepEdge)
            if (!detail::strokeOf(t, c, s, name == "Edge.Cuts" ? edgeArcs : listArcs)) {
                // A polygon of too few points read, or past the points left.
                if (name == other)
                    otherSide = otherSide || s.pastPoints;
                else
                    unreadLists(s, name == "Edge.Cuts");
                continue;
            }
            if (name == other) {
                otherSide = true;
                continue;
            }
            if (name == "Edge.Cuts")
                for (Point& q : s.points) q = f.board(q.first, q.second);
            if (!detail::withinBoard(s.points)) {
                ++lost.far;
                continue;
            }
            if (name == own) {
                lost.pastTurn += s.pastTurn;
                unreadLists(s);
                court.push_back(std::move(s));
            } else {
                keepEdge(std::move(s), edges);
            }
        }
        if (otherSide) ++lost.otherCourtyard;
        if (court.empty()) return;
        AIGeom::Bounds box;
        for (const detail::Stroke& s : court)
            for (const Point& q : s.points) box.grow(q.first, q.second);
        if (!(box.maxX > box.minX && box.maxY > box.minY)) return;
        p.hasCourtyard = true;
        p.courtyardX1 = box.minX;
        p.courtyardY1 = box.minY;
        p.courtyardX2 = box.maxX;
        p.courtyardY2 = box.maxY;
        for (double u : {box.minX, box.maxX})
            for (double v : {box.minY, box.maxY}) {
                const Point q = f.board(u, v);
                p.minX = std::min(p.minX, q.first);
                p.minY = std::min(p.minY, q.second);
                p.maxX = std::max(p.maxX, q.first);
                p.maxY = std::max(p.maxY, q.second);
            }
        int open = 0;
        std::vector<AIPcbMetrics::Ring> rings = detail::ringsOf(std::move(court), open);
        if (open > 0) {
            ++lost.courtyardOpen;
            return;
        }
        // One rectangle that is the box says no more than the box.
        if (rings.size() == 1 && rings[0].size() == 4 && isBox(rings[0], box)) return;
        // Rings inside others are openings of them, as KiCad reads a courtyard.
        std::vector<AIPcbMetrics::Ring> pieces;
        if (rings.size() > 1) {
            const detail::Pieces read = detail::nestedPieces(rings, shapeWorkLeft, pieces);
            if (read != detail::Pieces::Read) ++lost.courtyardFilled;
            if (!pieces.empty()) rings = std::move(pieces);
        }
        p.courtyardPolygons = std::move(rings);
    }

    static bool isBox(const AIPcbMetrics::Ring& ring, const AIGeom::Bounds& box) {
        return std::all_of(ring.begin(), ring.end(), [&](const Point& q) {
            return (q.first == box.minX || q.first == box.maxX) && (q.second == box.minY || q.second == box.maxY);
        });
    }

    // Copper a graphic item draws on a copper layer: a text as the box its glyphs stay in, a
    // drawing as a stroke of its width, filled where the file fills it. `f` places a
    // footprint's items (their points in its axes, their turn the file's own); `owner` begins
    // the shape's label.
    void drawnCopper(const SNode& item, const Frame* f, const std::string& owner, AIPcbMetrics::Board& board) const {
        const SNode* layer = t.named(item, "layer");
        const int copper = layer ? detail::layerOf(t.value(*layer, 0)) : -1;
        if (copper < 0) return;
        const std::string_view head = t.text(item);
        const auto place = [&](const Point& q) { return f ? f->board(q.first, q.second) : q; };
        AIPcbMetrics::Board::CopperShape s;
        s.layer = copper;
        s.net = net(item);
        if (head == "gr_text" || head == "fp_text" || head == "property") {
            detail::TextBox box;
            if (!detail::textBox(t, item, f != nullptr, box)) return;
            const SNode* at = t.named(item, "at");
            const Point anchor = place({num(at, 0), num(at, 1)});
            const double turn = std::fmod(num(at, 2), 360.0) * kPi / 180;
            const Frame text{anchor.first, anchor.second, std::sin(turn), std::cos(turn)};
            for (const Point& q : box.corners) s.ring.push_back(text.board(q.first, q.second));
            s.filled = s.closed = true;
            s.label = owner + "text \"" + std::string(t.value(item, head == "gr_text" ? 0 : 1)) + "\"";
            if (box.variable) ++lost.textVariables;
        } else {
            detail::Stroke st;
            if (head.size() > 9 && head.substr(head.size() - 9) == "_text_box") {
                if (!detail::textBoxRing(t, item, st, listArcs)) {
                    unreadLists(st);
                    return;
                }
            } else if (!detail::strokeOf(t, item, st, listArcs)) {
                unreadLists(st); // a polygon of too few points read, or past the points left
                return;
            }
            lost.pastTurn += st.pastTurn;
            unreadLists(st);
            for (const Point& q : st.points) s.ring.push_back(place(q));
            s.closed = st.closed && s.ring.size() >= 3;
            s.filled = s.closed && st.filled;
            // Chords lie inside their curve: the stroke grows by their reach on each side.
            const bool curved = st.arcEntries || head.find("_arc") != std::string_view::npos ||
                                head.find("_circle") != std::string_view::npos ||
                                head.find("_curve") != std::string_view::npos;
            s.width = std::max(st.width, 0.0) + (curved ? 2 * detail::kChordMm : 0);
            s.label = owner + std::string(head);
        }
        if (s.ring.empty()) return;
        if (!detail::withinBoard(s.ring, s.width)) {
            ++lost.far;
            return;
        }
        board.copperShapes.push_back(std::move(s));
    }

    // Whether the footprint is a net tie: its keywords begin "net tie", or its
    // "net_tie_pad_groups" names a pad.
    bool isNetTie(const SNode& item) const {
        const SNode* tags = t.named(item, "tags");
        if (tags && t.value(*tags, 0).substr(0, 7) == "net tie") return true;
        const SNode* groups = t.named(item, "net_tie_pad_groups");
        for (std::uint32_t i = 0; groups && i < groups->count; ++i)
            for (const char ch : t.value(*groups, i))
                if (ch != ',' && !detail::isSpace(ch)) return true;
        return false;
    }

    // A footprint's netless drawing that meets pads of its part of one net only (a pad's centre
    // in its area, a point of it in a pad's box, on the pad's layer) is copper of that net.
    // One that meets pads of two nets keeps none; in a footprint that is no net tie
    // (`named`), it is named with a pad of each net (the footprint's first such drawing).
    void padNets(const AIPcbMetrics::Part& p, std::vector<AIPcbMetrics::Board::CopperShape>& shapes, std::size_t first,
                 bool named) const {
        if (std::none_of(shapes.begin() + static_cast<std::ptrdiff_t>(first), shapes.end(),
                         [](const AIPcbMetrics::Board::CopperShape& s) { return s.net.empty(); }))
            return;
        PadPlaces places(p);
        bool said = false;
        for (std::size_t k = first; k < shapes.size(); ++k) {
            if (!shapes[k].net.empty()) continue;
            shapes[k].net = places.netOf(shapes[k]);
            std::size_t a = 0, b = 0;
            if (!named || !shapes[k].net.empty() || !places.clash(a, b)) continue;
            ++joinDrawings;
            if (said) continue;
            said = true;
            const AIPcbMetrics::Pad &x = p.pads[a], &y = p.pads[b];
            joins.push_back(p.ref + " (pad \"" + x.name + "\" " + x.net + ", pad \"" + y.name + "\" " + y.net + ")");
        }
    }

    // Whether the net is a pad's alone: of the file's items that name a net (the pads of every
    // footprint, tracks and arcs, vias, zones, teardrops and rule areas among them, and
    // drawings, the board's and the footprints'), one names it. Such a pad joins nothing, as a
    // pad without a net does (KiCad's later files give it a net of its own,
    // "unconnected-(FID1-Pad1)"); a track, via or zone of its net is copper it joins, so a pad
    // with any is not alone. Counted from the file as written (an item the reader leaves out, a
    // non-plated hole's net, counts too), in one pass when a pad with a net first asks a
    // clearance.
    bool aloneOnNet(const std::string& net) const {
        if (!netsCounted && pcbList) {
            netsCounted = true;
            const SNode& pcb = *pcbList;
            auto count = [&](const SNode& item) {
                if (const SNode* n = t.named(item, "net")) ++netUses[detail::netOf(t, n, nets)];
            };
            for (std::uint32_t i = 0; i < pcb.count; ++i) {
                const SNode& c = t.child(pcb, i);
                if (!c.isList) continue;
                const std::string_view head = t.text(c);
                if (head != "footprint" && head != "module") {
                    count(c);
                    continue;
                }
                for (std::uint32_t k = 0; k < c.count; ++k)
                    if (const SNode& d = t.child(c, k); d.isList) count(d);
            }
        }
        const auto it = netUses.find(net);
        return it != netUses.end() && it->second == 1;
    }

    // The clearances of the part's pads without a net or alone on theirs (aloneOnNet), on each
    // layer the pad's own there (Asks::on) or else the part's, as rule areas, and the convex hulls
    // of custom pads that ask pours to keep out of them; the clearances of the other pads with a
    // net are counted (`asked` by pad, as pads() gives it).
    void clearances(const AIPcbMetrics::Part& p, const std::vector<Asks>& asked, double partOwn,
                    AIPcbMetrics::Board& board) const {
        bool partTaken = false;
        for (std::size_t k = 0; k < p.pads.size(); ++k) {
            const AIPcbMetrics::Pad& pad = p.pads[k];
            ByLayer clearance{};
            double most = 0;
            if (asked[k].any() || partOwn > 0)
                for (const int layer : boardLayers()) {
                    const double own = asked[k].on(layer);
                    clearance[layer] = own > 0 ? own : partOwn;
                    most = std::max(most, clearance[layer]);
                }
            const bool joinsNone = pad.net.empty() || (most > 0 && aloneOnNet(pad.net));
            bool grown = false;
            if (most > 0) {
                if (joinsNone)
                    grown = clearanceArea(p, pad, clearance, board);
                else if (asked[k].any())
                    ++lost.padClearance;
                else
                    partTaken = true;
            }
            if (!grown) clearance.fill(0);
            if (asked[k].hull) hullArea(p, pad, clearance, board);
        }
        lost.partClearance += partTaken;
    }

    // Files an edge drawing, or past the points the edge drawings may take leaves it out, and
    // every edge item after it, undrawn (edgeSpent); whether it was filed.
    bool keepEdge(detail::Stroke&& s, std::vector<detail::Stroke>& edges) const {
        if (static_cast<double>(s.points.size()) > edgePoints) {
            ++lost.edgePoints;
            edgePoints = 0;
            return false;
        }
        edgePoints -= static_cast<double>(s.points.size());
        lost.pastTurn += s.pastTurn;
        lost.unreadPoints += s.unread;
        lost.unreadArcs += s.unreadArcs;
        coarseCurve(s.coarse, s.stray);
        edges.push_back(std::move(s));
        return true;
    }

    // Names what a drawing's point lists leave out; a polygon past the points its arcs may
    // take (an edge's past the edge's points: every edge item after it is left out too).
    void unreadLists(const detail::Stroke& s, bool edge = false) const {
        lost.unreadPoints += s.unread;
        lost.unreadArcs += s.unreadArcs;
        coarseCurve(s.coarse, s.stray);
        if (!s.pastPoints) return;
        if (!edge) {
            ++lost.listPoints;
            return;
        }
        ++lost.edgePoints;
        edgePoints = 0;
    }

    // A curve read in coarse chords past the points left, counted with how far they may stray.
    void coarseCurve(int curves, double stray) const {
        lost.coarseCurves += curves;
        if (curves > 0) lost.coarseStray = std::max(lost.coarseStray, stray);
    }

    // The edge drawings' points are spent: an edge item is left out, counted.
    bool edgeSpent() const {
        if (edgePoints >= 1) return false;
        ++lost.edgePoints;
        return true;
    }

    // A pad's copper on one layer as meets() measures it: its centre, its box as padNets reads
    // it, its shape, the shape's box grown by `r` and kSameMm, and a point of the shape.
    struct PadCopper {
        int layer = 0;
        Point centre;
        AIGeom::Bounds box, reach;
        AIGeom::Shape copper;
        AIGeom::Vec core;
    };

    // The pad's copper on the layer, made once for each layer a tie's drawings take; making it
    // walks the pad's points, a step of `work` each.
    static const PadCopper& padCopper(const AIPcbMetrics::Part& p, const AIPcbMetrics::Pad& pad, int layer,
                                      std::vector<PadCopper>& made, double& work) {
        for (const PadCopper& c : made)
            if (c.layer == layer) return c;
        PadCopper c;
        c.layer = layer;
        c.centre = AIPcbMetrics::padCentre(p, pad);
        AIPcbMetrics::padBox(p, pad, c.box.minX, c.box.minY, c.box.maxX, c.box.maxY);
        c.copper = AIGeom::padShape(p, pad, layer);
        c.reach = c.copper.bounds();
        c.core = c.copper.kind == AIGeom::Shape::Polygon
                     ? (c.copper.points.empty() ? AIGeom::Vec{} : c.copper.points[0])
                 : c.copper.kind == AIGeom::Shape::Rect ? c.copper.centre
                                                        : c.copper.a;
        double points = 1;
        for (const AIPcbMetrics::Ring& ring : pad.polygons) points += static_cast<double>(ring.size());
        work -= 3 * points;
        made.push_back(std::move(c));
        return made.back();
    }

    // Whether the drawing meets the pad on its layer: the pad's centre in its area or a point of
    // it in the pad's box, as padNets reads it, or their copper touching (a side of the drawing
    // whose box meets the copper's, measured against it, or the copper inside a filled drawing).
    // Each point and side met costs one of `work`, and a side measured the copper's points too.
    static bool meets(const AIPcbMetrics::Part& p, const AIPcbMetrics::Pad& pad,
                      const AIPcbMetrics::Board::CopperShape& s, std::vector<PadCopper>& made, double& work) {
        if (!AIPcbMetrics::padOnLayer(p, pad, s.layer)) return false;
        const std::size_t n = s.ring.size();
        work -= static_cast<double>(n) * (s.filled ? 3 : 2);
        const PadCopper& pc = padCopper(p, pad, s.layer, made, work);
        const Point c = pc.centre;
        if (s.filled && AIGeom::insideEvenOdd(s.ring, c.first, c.second)) return true;
        const AIGeom::Bounds& box = pc.box;
        if (std::any_of(s.ring.begin(), s.ring.end(), [&](const Point& q) {
                return q.first >= box.minX && q.first <= box.maxX && q.second >= box.minY && q.second <= box.maxY;
            }))
            return true;
        // No point of the drawing lies in the copper (nor its box): they touch where a side comes
        // near the copper, or where a filled drawing holds it.
        const AIGeom::Shape& copper = pc.copper;
        const double r = std::max(s.width / 2, 0.0);
        const AIGeom::Bounds reach = pc.reach.inflated(r + kSameMm);
        const double cost = 1 + static_cast<double>(copper.points.size());
        const AIGeom::Vec core = pc.core;
        if (s.filled && !reach.empty() && AIGeom::insideEvenOdd(s.ring, core.x, core.y)) return true;
        for (std::size_t j = 1; j < n + (s.closed ? 1 : 0) && work >= 0; ++j) {
            const Point &a = s.ring[j - 1], &b = s.ring[j % n];
            AIGeom::Bounds side;
            side.grow(a.first, a.second);
            side.grow(b.first, b.second);
            if (!side.overlaps(reach)) continue;
            work -= cost;
            if (AIGeom::distance(AIGeom::capsule({a.first, a.second}, {b.first, b.second}, r), copper) <= kSameMm)
                return true;
        }
        return false;
    }

    // A net tie joins nets by drawings that meet pads of each. Such a drawing, of no net of its
    // own, is cut between the pads it meets, each piece copper of its pad's net, so that it
    // stands in the way of the other nets only. Every other drawing stays as it was read.
    void tie(const AIPcbMetrics::Part& p, std::vector<AIPcbMetrics::Board::CopperShape>& shapes,
             std::size_t first) const {
        if (p.pads.size() > detail::kTiePads) {
            ++lost.bigTies;
            return;
        }
        std::set<std::string> joined;
        // The pieces of each drawing the tie cuts, by its index past `first`; the others stay.
        // Past the work left the tie is read as any other footprint.
        std::vector<std::vector<AIPcbMetrics::Board::CopperShape>> cut(shapes.size() - first);
        std::vector<std::vector<PadCopper>> copper(p.pads.size()); // by pad, on each layer met
        for (std::size_t k = first; k < shapes.size(); ++k) {
            const AIPcbMetrics::Board::CopperShape& s = shapes[k];
            if (!s.net.empty()) continue;
            std::vector<detail::TieSite> sites;
            std::set<std::string> nets;
            for (std::size_t i = 0; i < p.pads.size(); ++i) {
                const AIPcbMetrics::Pad& pad = p.pads[i];
                if (!meets(p, pad, s, copper[i], shapeWorkLeft)) continue;
                sites.push_back({AIPcbMetrics::padCentre(p, pad), std::min(pad.width, pad.height) / 2, pad.net});
                if (!pad.net.empty()) nets.insert(pad.net);
            }
            if (shapeWorkLeft < 0) {
                ++lost.tieWork;
                return;
            }
            if (nets.size() < 2) continue;
            if (!detail::tiePieces(s, sites, shapeWorkLeft, cut[k - first])) {
                ++lost.tieWork;
                return;
            }
            // A drawing of no area left in any cell (a filled one of no area) stays whole.
            if (!cut[k - first].empty()) joined.insert(nets.begin(), nets.end());
        }
        if (joined.empty()) return;
        std::vector<AIPcbMetrics::Board::CopperShape> read;
        for (std::size_t k = first; k < shapes.size(); ++k) {
            std::vector<AIPcbMetrics::Board::CopperShape>& pieces = cut[k - first];
            if (pieces.empty())
                read.push_back(std::move(shapes[k]));
            else
                read.insert(read.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
        }
        shapes.resize(first);
        shapes.insert(shapes.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
        std::string names;
        for (const std::string& net : joined) names += (names.empty() ? "" : ", ") + net;
        ties.push_back(p.ref + " (" + names + ")");
    }

    void part(const SNode& item, AIPcbMetrics::Board& board, std::vector<detail::Stroke>& edges) const {
        AIPcbMetrics::Part p;
        const SNode* at = t.named(item, "at");
        p.x = num(at, 0);
        p.y = num(at, 1);
        if (!detail::numbersWithinBoard({p.x, p.y})) {
            ++lost.farParts;
            return;
        }
        const double a = std::fmod(num(at, 2), 360.0); // within a turn, so that its radians stay finite
        p.rotation = normalised(360 - a);
        const SNode* layer = t.named(item, "layer");
        p.layer = layer && t.value(*layer, 0) == "B.Cu" ? AIPcbMetrics::kBottomLayer : AIPcbMetrics::kTopLayer;
        p.footprint = std::string(t.value(item, 0));
        p.courtyardCounts = true;
        if (locked(item)) p.status |= AIPcbMetrics::kStatusLocked;
        if (!names(item, p)) p.ref = unnamedReference();
        p.minX = p.maxX = p.x;
        p.minY = p.maxY = p.y;
        const Frame f{p.x, p.y, std::sin(a * kPi / 180), std::cos(a * kPi / 180)};
        std::vector<Asks> own;
        pads(item, f, p, a, own);
        const std::size_t areas = board.keepouts.size();
        clearances(p, own, ownClearance(item), board);
        drawings(item, f, p, edges);
        const std::size_t drawn = board.copperShapes.size();
        for (std::uint32_t i = 0; i < item.count; ++i) {
            const SNode& c = t.child(item, i);
            if (c.isList && (t.text(c).substr(0, 3) == "fp_" || t.text(c) == "property"))
                drawnCopper(c, &f, p.ref + " ", board);
            else if (c.isList && t.text(c) == "zone")
                zone(c, board);
        }
        p.id = static_cast<int>(board.parts.size());
        for (std::size_t k = areas; k < board.keepouts.size(); ++k) {
            board.keepouts[k].part = p.ref;
            board.keepouts[k].partId = p.id;
        }
        const bool netTie = isNetTie(item);
        if (netTie) tie(p, board.copperShapes, drawn);
        padNets(p, board.copperShapes, drawn, !netTie);
        board.parts.push_back(std::move(p));
    }

    // The box of the edge drawings.
    struct Extent : AIGeom::Bounds {
        bool far = false; // a point past what a board can hold came
        void add(double x, double y) {
            far = far || !detail::withinBoard({{x, y}});
            grow(x, y);
        }
        void add(const Point& p) { add(p.first, p.second); }
        // The arc about (cx, cy) of radius r from angle a0 over `sweep`: its ends and every
        // axis extreme it passes.
        void arc(double cx, double cy, double r, double a0, double sweep) {
            add(cx + r * std::cos(a0), cy + r * std::sin(a0));
            add(cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep));
            for (int q = 0; q < 4; ++q) {
                const double k = q * kPi / 2;
                double d = std::fmod(sweep >= 0 ? k - a0 : a0 - k, kTwoPi);
                if (d < 0) d += kTwoPi;
                if (d <= std::fabs(sweep)) add(cx + r * std::cos(k), cy + r * std::sin(k));
            }
        }
    };

    void edge(const SNode& item, Extent& e) const {
        const std::string_view head = t.text(item);
        Point start, end, mid, centre;
        const bool hasStart = point(item, "start", start), hasEnd = point(item, "end", end);
        const bool hasMid = point(item, "mid", mid), hasCentre = point(item, "center", centre);
        if (head == "gr_circle" && hasCentre && hasEnd) {
            const double r = std::hypot(end.first - centre.first, end.second - centre.second);
            e.add(centre.first - r, centre.second - r);
            e.add(centre.first + r, centre.second + r);
            return;
        }
        if (head == "gr_arc" && hasStart && hasEnd) {
            Arc a;
            if (hasMid) {
                if (arcThrough(start, mid, end, a)) {
                    e.arc(a.cx, a.cy, a.r, a.a0, a.sweep);
                    return;
                }
            } else if (const SNode* angle = t.named(item, "angle")) {
                // The older form: the centre, the arc's first point and its sweep in degrees,
                // one turn at most, as it is drawn.
                const double r = std::hypot(end.first - start.first, end.second - start.second);
                e.arc(start.first, start.second, r, std::atan2(end.second - start.second, end.first - start.first),
                      std::clamp(num(angle, 0), -360.0, 360.0) * kPi / 180);
                return;
            }
        }
        std::array<Point, 4> controls;
        int unread = 0;
        if (head == "gr_curve" && detail::curveControls(t, item, controls, unread)) {
            std::vector<Point> extremes; // the curve's, not its control points'
            detail::curveExtremes(controls, extremes);
            for (const Point& q : extremes) e.add(q);
            return;
        }
        if (hasStart) e.add(start);
        if (hasEnd) e.add(end);
        if (hasMid) e.add(mid);
        if (hasCentre) e.add(centre);
        if (const SNode* pts = t.named(item, "pts"))
            for (std::uint32_t i = 0; i < pts->count; ++i) {
                const SNode& entry = t.child(*pts, i);
                Point q;
                if (!entry.isList) continue;
                if (t.text(entry) == "xy" && detail::xyOf(t, entry, q)) e.add(q);
                if (t.text(entry) != "arc") continue;
                // A point list's arc: its points, and the extremes of the arc through them.
                Point at[3];
                int read = 0;
                for (const char* head : {"start", "mid", "end"}) {
                    const SNode* p = t.named(entry, head);
                    if (p && detail::xyOf(t, *p, at[read])) e.add(at[read++]);
                }
                Arc a;
                if (read == 3 && arcThrough(at[0], at[1], at[2], a)) e.arc(a.cx, a.cy, a.r, a.a0, a.sweep);
            }
    }

    // The board of the file's items, but for its edge: the edge drawings go to `edges`, for
    // outline(), which needs none of the tree.
    AIPcbMetrics::Board board(const SNode& pcb, std::vector<detail::Stroke>& edges) {
        pcbList = &pcb;
        for (std::uint32_t i = 0; i < pcb.count; ++i) {
            const SNode& c = t.child(pcb, i);
            if (!c.isList) continue;
            if (t.text(c) == "net")
                nets[detail::whole(t.value(c, 0))] = std::string(t.value(c, 1));
            else if (t.text(c) == "layers")
                for (std::uint32_t k = 0; k < c.count; ++k) {
                    const SNode& l = t.child(c, k);
                    const std::string_view v = l.isList ? t.value(l, 0) : std::string_view();
                    if (v.size() >= 4 && v.substr(v.size() - 3) == ".Cu") ++copperLayers;
                }
        }
        for (std::uint32_t i = 0; i < pcb.count; ++i) {
            const SNode& c = t.child(pcb, i);
            AIPcbMetrics::Part p;
            if (c.isList && (t.text(c) == "footprint" || t.text(c) == "module") && names(c, p) &&
                std::string_view(p.ref).substr(0, 1) == "~") {
                // "~" and a number as the count writes it: no sign, no leading zero.
                const std::string_view digits = std::string_view(p.ref).substr(1);
                if (!digits.empty() && digits.size() <= 18 && digits[0] != '0' &&
                    std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                    takenNumbers.push_back(detail::whole(digits));
            }
        }
        std::sort(takenNumbers.begin(), takenNumbers.end());
        if (copperLayers > kMaxCopperLayers) {
            lost.layersPast = copperLayers - kMaxCopperLayers;
            copperLayers = kMaxCopperLayers;
        }
        AIPcbMetrics::Board b;
        Extent e;
        // Room for the board's own edge drawings at once: a vector grown by doubling would
        // stand twice over beside the tree.
        std::size_t edgeItems = 0;
        for (std::uint32_t i = 0; i < pcb.count; ++i) {
            const SNode& c = t.child(pcb, i);
            const SNode* layer = c.isList ? t.named(c, "layer") : nullptr;
            edgeItems += layer && t.value(*layer, 0) == "Edge.Cuts";
        }
        edges.reserve(edgeItems);
        for (std::uint32_t i = 0; i < pcb.count; ++i) {
            const SNode& c = t.child(pcb, i);
            if (!c.isList) continue;
            const std::string_view head = t.text(c);
            if (head == "segment" || head == "arc") track(c, b);
            else if (head == "via") via(c, b);
            else if (head == "footprint" || head == "module") part(c, b, edges);
            else if (head == "zone")
                zone(c, b);
            else if (head.substr(0, 3) == "gr_")
                drawnCopper(c, nullptr, "", b);
            const SNode* layer = t.named(c, "layer");
            if (layer && t.value(*layer, 0) == "Edge.Cuts") {
                Extent own;
                edge(c, own);
                if (!own.far && edgeSpent()) continue;
                detail::Stroke s;
                double edgeArcs = edgePoints; // taken from the edge's points as the drawing's (keepEdge)
                const bool drawn = detail::strokeOf(t, c, s, edgeArcs);
                if (own.far || (drawn && !detail::withinBoard(s.points))) {
                    ++lost.far;
                    continue;
                }
                if (!drawn) unreadLists(s, true); // a polygon of too few points read, or past the points left
                if (drawn && !keepEdge(std::move(s), edges)) continue;
                if (!own.empty()) e.grow(own);
            }
        }
        // Footprints draw edges too; the chords of the board's own arcs lie within their extent.
        for (const detail::Stroke& st : edges)
            for (const Point& q : st.points) e.add(q);
        if (e.maxX > e.minX && e.maxY > e.minY) {
            b.hasOutline = true;
            b.outlineMinX = e.minX;
            b.outlineMinY = e.minY;
            b.outlineMaxX = e.maxX;
            b.outlineMaxY = e.maxY;
        }
        if (copperLayers > 0) b.copperLayers = copperLayers;
        return b;
    }

    // The closed shapes drawn as one item, found by their size and first point: a ring that is
    // one of them is read as drawn.
    struct DrawnShapes {
        const detail::EdgeDrawings& drawn;
        std::map<std::pair<std::size_t, Point>, std::vector<std::size_t>> byStart;
        explicit DrawnShapes(const detail::EdgeDrawings& d) : drawn(d) {
            for (std::size_t k = 0; k < drawn.points.size(); ++k)
                if (drawn.closed[k] && !drawn.points[k].empty())
                    byStart[{drawn.points[k].size(), drawn.points[k].front()}].push_back(k);
        }
        bool operator()(const AIPcbMetrics::Ring& ring) const {
            if (ring.empty()) return false;
            const auto it = byStart.find({ring.size(), ring.front()});
            return it != byStart.end() && std::any_of(it->second.begin(), it->second.end(),
                                                      [&](std::size_t k) { return drawn.points[k] == ring; });
        }
    };

    // What the edge's reading holds between its steps.
    struct EdgeRead {
        double budget = 0;      // the edge check's work (edgeCheckWork)
        double overlapWork = 0; // the cut-outs' overlap tests' (cutoutOverlapWork)
        int open = 0;           // chains that never close
        std::vector<AIPcbMetrics::Ring> rings, flat, twice; // read; of next to no area; repeats
        std::vector<double> areas;                          // by ring read
        std::size_t outer = 0;                              // the edge among them; rings.size() for none
        std::vector<char> inside, innerHeld, none;          // by ring: insideEdge's, noBoardTaken's
        double area = 0, edgeLength = 0;                    // the edge's
    };

    // The largest closed ring of the edge drawings is the board edge; rings inside it are
    // cut-outs. A piece or a ring drawn twice is read once, and a ring of next to no area
    // (drawn out and back) not at all. The reading is then held to the drawing.
    void outline(std::vector<detail::Stroke> edges, AIPcbMetrics::Board& b) const {
        detail::canonicalEdge(edges);
        dropRepeats(edges);
        detail::EdgeDrawings drawn;
        drawn.points.reserve(edges.size());
        drawn.closed.reserve(edges.size());
        for (const detail::Stroke& s : edges) {
            drawn.points.push_back(s.points);
            drawn.closed.push_back(s.closed);
        }
        const DrawnShapes asDrawn(drawn);
        EdgeRead r;
        r.budget = detail::edgeCheckWork(t.source.size());
        r.overlapWork = detail::cutoutOverlapWork(t.source.size());
        joinRings(std::move(edges), asDrawn, r);
        chooseEdge(r);
        noBoardTaken(r);
        std::vector<const AIPcbMetrics::Ring*> read, all;
        for (const std::vector<AIPcbMetrics::Ring>* set : {&r.rings, &r.flat, &r.twice})
            for (const AIPcbMetrics::Ring& ring : *set) {
                all.push_back(&ring);
                if (set != &r.twice) read.push_back(&ring);
            }
        const detail::EdgeStray stray = detail::edgeStray(drawn, read, all, r.open > 0, r.budget);
        lost.edgeUnchecked += stray.unchecked;
        const std::vector<char> cutPast = placeCutouts(r, b);
        holdBoardArea(r.area, r.edgeLength, lost.edgeWhole > 0, b.cutouts, cutPast, lost.edgeBelowZero,
                      lost.edgeUnchecked, lost.edgeAllWhole);
        if (r.outer < r.rings.size()) b.edge = std::move(r.rings[r.outer]);
        holdEdge(b, r.area, stray.length, drawn.points.size(), asDrawn, r.budget / 4);
    }

    // The edge's first step: the drawings joined into rings (edgeRings), those that repeat
    // another and those of next to no area set apart (a closed shape drawn as one item is read
    // as drawn; a ring joined from pieces needs more area than kJoinMm along its length, as one
    // that runs out along a drawing and back along its copy has none).
    void joinRings(std::vector<detail::Stroke> edges, const DrawnShapes& asDrawn, EdgeRead& r) const {
        std::vector<AIPcbMetrics::Ring> rings =
            detail::edgeRings(std::move(edges), r.budget, r.open, lost.edgeUnchecked, edgeTies);
        lost.edgeOpen += r.open;
        const std::vector<bool> repeated = detail::ringRepeats(rings, r.budget, lost.edgeUnchecked);
        for (std::size_t k = 0; k < rings.size(); ++k) {
            const double area = AIGeom::ringArea(rings[k]);
            if (repeated[k]) {
                r.twice.push_back(std::move(rings[k]));
            } else if (!(area > detail::kJoinMm * detail::ringLength(rings[k])) && !asDrawn(rings[k])) {
                r.flat.push_back(std::move(rings[k]));
            } else {
                r.areas.push_back(area);
                r.rings.push_back(std::move(rings[k]));
            }
        }
    }

    // The edge: the ring of most area (closed shapes drawn of no area at all make none), and
    // which of the others lie inside it.
    void chooseEdge(EdgeRead& r) const {
        std::vector<AIPcbMetrics::Ring>& rings = r.rings;
        r.outer = rings.size();
        for (std::size_t k = 0; k < rings.size(); ++k)
            if (r.areas[k] > 0 && (r.outer == rings.size() || r.areas[k] > r.areas[r.outer])) r.outer = k;
        if (r.outer == rings.size()) {
            for (AIPcbMetrics::Ring& ring : rings) r.flat.push_back(std::move(ring));
            rings.clear();
            r.areas.clear();
            r.outer = 0;
        }
        lost.edgeNoArea += static_cast<int>(r.flat.size());
        r.inside.assign(rings.size(), 0);
        r.innerHeld.assign(rings.size(), 1);
        if (r.outer < rings.size()) r.inside = insideEdge(rings, r.areas, r.outer, r.innerHeld);
        r.area = r.outer < rings.size() ? r.areas[r.outer] : 0;
        r.edgeLength = r.outer < rings.size() ? detail::ringLength(rings[r.outer]) : 0;
    }

    // A cut-out whose inner point lies outside the edge may take no board at all: the drawing
    // of a notch the edge is already read round.
    void noBoardTaken(EdgeRead& r) const {
        r.none.assign(r.rings.size(), 0);
        for (std::size_t k = 0; k < r.rings.size(); ++k) {
            if (k == r.outer || !r.inside[k] || r.innerHeld[k] ||
                !(r.areas[k] > detail::kJoinMm * detail::ringLength(r.rings[k])))
                continue;
            const double shared = detail::sharedArea(r.rings[k], r.rings[r.outer], r.overlapWork);
            r.none[k] = shared >= 0 && !(shared > detail::kJoinMm * detail::ringLength(r.rings[k]));
            if (shared < 0) ++lost.edgeUnchecked;
        }
    }

    // A shape not inside the edge is outside or across it by the board it shares with it.
    void nameNotInside(EdgeRead& r) const {
        AIGeom::Bounds edgeBox;
        if (r.outer < r.rings.size())
            for (const Point& q : r.rings[r.outer]) edgeBox.grow(q.first, q.second);
        for (std::size_t k = 0; k < r.rings.size(); ++k) {
            if (k == r.outer || r.inside[k]) continue;
            AIGeom::Bounds box;
            for (const Point& q : r.rings[k]) box.grow(q.first, q.second);
            const double shared =
                !box.overlaps(edgeBox) ? 0 : detail::sharedArea(r.rings[k], r.rings[r.outer], r.overlapWork);
            if (shared < 0)
                ++lost.edgeNotInside;
            else if (shared > detail::kJoinMm * detail::ringLength(r.rings[k]))
                ++lost.edgeAcross;
            else
                ++lost.edgeOutside;
        }
    }

    // The cut-outs into `b`: the rings inside the edge that take board, those that overlap one
    // another one hole; the rest named (nameNotInside). By cut-out, whether the overlap test's
    // budget passed it.
    std::vector<char> placeCutouts(EdgeRead& r, AIPcbMetrics::Board& b) const {
        std::vector<const AIPcbMetrics::Ring*> cuts;
        std::vector<std::size_t> cutOf(r.rings.size(), r.rings.size()); // by ring, its place in `cuts`
        for (std::size_t k = 0; k < r.rings.size(); ++k)
            if (k != r.outer && r.inside[k] && !r.none[k]) {
                cutOf[k] = cuts.size();
                cuts.push_back(&r.rings[k]);
            }
        std::vector<char> past, cutPast; // by cut, and by cut-out read: past the overlap test's budget
        const std::vector<detail::CutoutUnion> united =
            detail::overlappingCutouts(cuts, r.overlapWork, lost.edgeUnchecked, &past);
        std::vector<const detail::CutoutUnion*> unionOf(cuts.size(), nullptr);
        for (const detail::CutoutUnion& u : united)
            for (const std::size_t i : u.members) unionOf[i] = &u;
        nameNotInside(r); // after the union: the overlap tests' work spent in that order
        auto addCut = [&](AIPcbMetrics::Ring ring, double cutArea) {
            // The cut-out's length only when the edge's leaves it in doubt.
            const double rest = r.area - cutArea;
            if (rest <= kLeftMm * r.edgeLength &&
                rest <= kLeftMm * std::min(r.edgeLength, detail::ringLength(ring)))
                ++lost.edgeWhole;
            AIPcbMetrics::Cutout cut;
            cut.name = "edge cut-out " + std::to_string(b.cutouts.size() + 1);
            cut.ring = std::move(ring);
            b.cutouts.push_back(std::move(cut));
        };
        for (std::size_t k = 0; k < r.rings.size(); ++k) {
            if (cutOf[k] == r.rings.size()) continue;
            const detail::CutoutUnion* u = unionOf[cutOf[k]];
            if (!u) {
                addCut(std::move(r.rings[k]), r.areas[k]);
                cutPast.push_back(past[cutOf[k]]);
            } else if (u->members.front() == cutOf[k]) {
                for (const AIPcbMetrics::Ring& ring : u->rings) addCut(ring, AIGeom::ringArea(ring));
                cutPast.resize(b.cutouts.size(), 0);
            }
        }
        return cutPast;
    }

    // The reading held to the exact test (each ring joined from pieces simple, the cut-outs
    // inside the edge and apart; a closed shape drawn as one item, `asDrawn`, is read as drawn)
    // and to its drawing (`stray` mm of the `drawings` lying off it): where either fails, what
    // was drawn and what was read are named, the reading kept as it is.
    void holdEdge(const AIPcbMetrics::Board& b, double area, double stray, std::size_t drawings,
                  const DrawnShapes& asDrawn, double budget) const {
        std::vector<const AIPcbMetrics::Ring*> cuts;
        std::vector<char> joined{!asDrawn(b.edge)};
        for (const AIPcbMetrics::Cutout& c : b.cutouts) {
            cuts.push_back(&c.ring);
            joined.push_back(!asDrawn(c.ring));
        }
        const detail::EdgeHeld held =
            b.edge.empty() ? detail::EdgeHeld{} : detail::holdReading(b.edge, cuts, joined, budget);
        lost.edgeUnchecked += held.unchecked;
        if (!(stray > 0) && held.crossing == 0 && !held.across) return;
        std::string text = "board edge drawings " + std::string(stray > 0 ? "lie over one another and " : "") +
                           "were read as " +
                           (b.edge.empty() ? "no edge" : "an edge of " + AIText::trimmed(area, 2) + " sq mm") +
                           " with " + std::to_string(b.cutouts.size()) + " cut-out(s)";
        if (stray > 0) text += "; " + AIText::trimmed(stray, 2) + " mm of them lie off it";
        if (held.edge)
            text += "; that edge, joined from the " + std::to_string(drawings) +
                    " drawing(s), crosses itself or runs twice round part of the board (its fill " +
                    AIText::trimmed(held.fill, 2) + " sq mm) and is read as joined";
        if (held.crossing > (held.edge ? 1 : 0))
            text += "; " + std::to_string(held.crossing - (held.edge ? 1 : 0)) +
                    " cut-out(s) cross themselves or run twice round part of their area";
        if (held.across) text += "; cut-outs cross the edge or one another";
        edgeReading = text;
    }

    // A point inside the ring (by the even-odd rule): the middle of the widest span its sides
    // leave on the line through the middle of its box; the first point where there is none.
    static Point innerPoint(const AIPcbMetrics::Ring& ring) {
        if (ring.size() < 3) return ring.empty() ? Point{} : ring.front();
        double low = ring.front().second, high = low;
        for (const Point& q : ring) {
            low = std::min(low, q.second);
            high = std::max(high, q.second);
        }
        const double y = low + (high - low) / 2;
        std::vector<double> xs;
        for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
            const Point &a = ring[j], &b = ring[i];
            if ((a.second > y) != (b.second > y))
                xs.push_back(a.first + (y - a.second) * (b.first - a.first) / (b.second - a.second));
        }
        std::sort(xs.begin(), xs.end());
        Point at = ring.front();
        double widest = -1;
        for (std::size_t i = 1; i < xs.size(); i += 2)
            if (xs[i] - xs[i - 1] > widest) {
                widest = xs[i] - xs[i - 1];
                at = {xs[i - 1] + widest / 2, y};
            }
        return at;
    }

    // Open edge pieces drawn again point for point are read once, each that stays counting the
    // drawings it stands for.
    static void dropRepeats(std::vector<detail::Stroke>& edges) {
        std::vector<const AIPcbMetrics::Ring*> pieces;
        std::vector<std::size_t> strokeOf; // by piece, its stroke
        for (std::size_t k = 0; k < edges.size(); ++k)
            if (!edges[k].closed) {
                pieces.push_back(&edges[k].points);
                strokeOf.push_back(k);
            }
        const std::vector<std::size_t> copyOf = repeats(pieces);
        std::vector<bool> copy(pieces.size(), false);
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (copyOf[i] < pieces.size()) {
                copy[i] = true;
                edges[strokeOf[copyOf[i]]].drawn += edges[strokeOf[i]].drawn;
            }
        drop(edges, copy, [](const detail::Stroke& s) { return !s.closed; });
    }

    // Leaves out the items `gone` marks, in turn among those `in` takes.
    template <class Item, class In> static void drop(std::vector<Item>& items, const std::vector<bool>& gone, In in) {
        std::size_t kept = 0, at = 0;
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (in(items[k]) && gone[at++]) continue;
            if (kept != k) items[kept] = std::move(items[k]);
            ++kept;
        }
        items.resize(kept);
    }

    // Which rings lie inside the outer one, every point of them inside its edge or within
    // kCheckMm of it: a cut-out touching the edge, drawn twice as the edge is, touches it
    // whichever copies the repeat test keeps. A ring of nearly the edge's area, within
    // kCheckMm along the edge's length, is another drawing of the edge, no cut-out: it lies
    // inside only within 1e-4. The points go in batches of several times the edge's size.
    // `innerHeld` receives, for the other rings, whether a point inside each (innerPoint) lies
    // so too.
    static std::vector<char> insideEdge(const std::vector<AIPcbMetrics::Ring>& rings, const std::vector<double>& areas,
                                        std::size_t outer, std::vector<char>& innerHeld) {
        const double whole = areas[outer] - detail::kCheckMm * detail::ringLength(rings[outer]);
        std::vector<char> inside(rings.size(), 1), holds;
        for (const bool copies : {false, true}) {
            std::vector<std::size_t> which;
            for (std::size_t k = 0; k < rings.size(); ++k)
                if (k != outer && (areas[k] >= whole) == copies) which.push_back(k);
            if (which.empty()) continue;
            const detail::NearRing edge(rings[outer], copies ? 1e-4 : detail::kCheckMm * (1 + 1e-6));
            std::vector<Point> batch;
            std::vector<std::size_t> owner;
            const std::size_t size = std::max<std::size_t>(8 * edge.size(), 65536);
            // Owners past the rings' count are inner points.
            auto flush = [&] {
                edge.holds(batch, holds);
                for (std::size_t i = 0; i < batch.size(); ++i)
                    if (!holds[i])
                        (owner[i] < rings.size() ? inside[owner[i]] : innerHeld[owner[i] - rings.size()]) = 0;
                batch.clear();
                owner.clear();
            };
            auto add = [&](const Point& q, std::size_t of) {
                batch.push_back(q);
                owner.push_back(of);
                if (batch.size() >= size) flush();
            };
            for (const std::size_t k : which) {
                for (const Point& q : rings[k]) add(q, k);
                if (!copies) add(innerPoint(rings[k]), rings.size() + k);
            }
            flush();
        }
        return inside;
    }

    // What was not read, one clause a kind.
    void report(std::string& problem) const {
        auto say = [&](int n, const char* what) {
            if (n > 0) detail::addProblem(problem, std::to_string(n) + " " + what);
        };
        say(lost.noCopper, "pad(s) without a copper layer are not read");
        say(lost.innerOnly, "pad(s) only on inner layers are read on their part's side");
        say(lost.holeNets, "non-plated hole(s) are read without their net");
        say(lost.shapes,
            "chamfered pad(s) past the points the file's pads can take are read as their rounded rectangle");
        say(lost.padHoles, "opening(s) inside custom pads are read filled");
        say(lost.padPoints, "custom pad primitive(s) past the points a file's pads can take are not read");
        say(lost.padWork,
            "custom pad primitive(s) past the work the file's net ties and custom pads can take are not read");
        say(lost.courtyardOpen, "part(s) whose courtyard never closes are read with its box");
        say(lost.otherCourtyard, "part(s) with courtyard drawn on the other side lose that drawing");
        say(lost.courtyardFilled, "part(s) whose courtyard has openings past the work the file's shapes can take are "
                                  "read with them filled");
        say(lost.edgeOpen, "board edge drawing(s) never close and are not part of the edge");
        say(lost.edgeOutside, "closed board edge shape(s) outside the board edge are not read");
        say(lost.edgeAcross, "closed board edge shape(s) across the board edge are not read");
        say(lost.edgeNotInside, "closed board edge shape(s) not inside the board edge are not read");
        say(lost.edgeWhole, "board edge cut-out(s) take nearly the whole board away");
        say(lost.edgeAllWhole, "board edge cut-out(s) together take nearly the whole board away, or more");
        say(lost.edgeBelowZero, "board edge cut-out(s) are not read: with them the board would have less than no area");
        say(lost.edgePoints, "board edge item(s) past the points the board edge drawings can take are not read");
        say(lost.edgeNoArea, "board edge ring(s) of next to no area (drawn out and back) are not read");
        if (!edgeReading.empty()) detail::addProblem(problem, edgeReading);
        for (std::size_t k = 0; k < edgeTies.size() && k < 4; ++k) {
            auto at = [](const Point& p) {
                return "(" + AIText::trimmed(p.first, 2) + ", " + AIText::trimmed(p.second, 2) + ")";
            };
            detail::addProblem(problem, "board edge drawings between " + at(edgeTies[k].first) + " and " +
                                            at(edgeTies[k].second) +
                                            " join three ways, two alike in length, and the drawing does not tell "
                                            "which of the two closes the edge (a ring in another's corner read as "
                                            "their union or as their difference): the edge is ambiguous there and "
                                            "is read as one of them");
        }
        if (edgeTies.size() > 4)
            detail::addProblem(problem, std::to_string(edgeTies.size() - 4) +
                                            " more place(s) where the board edge is ambiguous likewise");
        say(lost.edgeUnchecked,
            "board edge ring(s) or drawing(s) past the budget of the edge check are read unchecked");
        say(lost.bothSides, "surface pad(s) on both outer layers are read on the inner layers too");
        say(lost.textVariables, "copper text(s) naming a variable are read at the length of their name");
        say(lost.pastTurn, "arc(s) swept past a full turn are read as one turn");
        say(lost.unreadPoints, "polygon point(s) that do not hold two numbers are left out");
        say(lost.unreadArcs, "polygon arc(s) without a start, a mid and an end of two numbers each are left out");
        say(lost.listPoints, "polygon(s) on copper or courtyards past the points the file's polygon arcs can take "
                             "are not read");
        if (!ties.empty()) {
            std::string names;
            for (const std::string& tie : ties) names += (names.empty() ? "" : ", ") + tie;
            detail::addProblem(problem, std::to_string(ties.size()) +
                                            " net tie(s) read with the copper that joins their pads cut between "
                                            "those pads, a piece of each pad's net: " +
                                            names);
        }
        say(lost.bigTies, ("net tie(s) of more than " + std::to_string(detail::kTiePads) +
                           " pads are read as other footprints: their copper that meets pads of two nets keeps no net")
                              .c_str());
        say(lost.tieWork, "net tie(s) past the work the file's net ties and custom pads can take are read as other "
                          "footprints: their copper that meets pads of two nets keeps no net");
        if (lost.unnamed > 0)
            detail::addProblem(problem, std::to_string(lost.unnamed) +
                                            " footprint(s) without a reference are read as \"~" +
                                            std::to_string(firstUnnamed) + "\"" +
                                            (lost.unnamed > 1 ? " to \"~" + std::to_string(lastUnnamed) + "\"" : "") +
                                            (unnamedStepped ? ", past the numbers of the file's own references" : ""));
        say(lost.negative, "pad(s), track(s) or via(s) of a negative size, drill or width are read at their magnitude");
        say(lost.padClearance, "pad(s) with a clearance of their own are read with the board's clearance");
        say(lost.partClearance, "footprint(s) with a clearance of their own are read with the board's clearance");
        say(lost.clearanceWork,
            "pad(s) without a net or alone on theirs past the work the file's net ties, custom pads and rule areas "
            "can take are read with the board's clearance, not their own");
        say(lost.hullUnread, "custom pad(s) whose clearance outline is their convex hull, past the work the file's "
                             "net ties, custom pads and rule areas can take (or whose hull does not come apart into "
                             "pieces without holes), keep pours clear of their copper alone");
        say(lost.zones, "zone(s) are not read");
        say(lost.teardrops, "teardrop(s) not read: copper of their track's net at pads and vias");
        say(lost.ruleAreas, "rule area(s) (keepouts) of no polygon or on no copper layer are not read");
        say(lost.areaWork,
            "rule area(s) past the work the file's net ties, custom pads and rule areas can take are read without "
            "their holes");
        say(lost.areaStuck, "rule area(s) whose holes do not come apart from them (holes of next to no width) are "
                            "read without their holes");
        say(lost.clearanceStuck,
            "pad(s) without a net or alone on theirs whose copper grown by their clearance does not come apart into "
            "pieces without holes are read with the board's clearance, not their own");
        say(lost.areaPoints, "rule area(s) or pad clearance(s) past the points the file's rule areas can take are not "
                             "read");
        if (!joins.empty()) {
            std::string names;
            for (const std::string& j : joins) names += (names.empty() ? "" : ", ") + j;
            detail::addProblem(problem, std::to_string(joinDrawings) +
                                            " copper drawing(s) of footprints that are no net tie meet pads of two "
                                            "nets and are read with no net: " +
                                            names);
        }
        const std::string past =
            " past the " + std::to_string(static_cast<int>(detail::kBoardMm)) + " mm a board can hold are not read";
        say(lost.farParts, ("footprint(s)" + past + ", nor their pads").c_str());
        say(lost.farPads, ("pad(s)" + past).c_str());
        say(lost.farTracks, ("track(s)" + past).c_str());
        if (lost.coarseArcs > 0)
            detail::addProblem(
                problem, std::to_string(lost.coarseArcs) +
                             " track arc(s) past the points the file's polygon and track arcs can take are read in "
                             "chords of 10 degrees, their centre lines up to " +
                             AIText::trimmed(lost.coarseSagitta, 3) + " mm inside the arcs");
        if (lost.coarseCurves > 0)
            detail::addProblem(problem, std::to_string(lost.coarseCurves) +
                                            " curve(s) past the points the file's drawings can take are read in " +
                                            std::to_string(detail::kCoarseCurveChords) + " chords, up to " +
                                            AIText::trimmed(lost.coarseStray, 3) + " mm off the curves");
        say(lost.farVias, ("via(s)" + past).c_str());
        say(lost.farClearances, ("clearance(s) of pads without a net or alone on theirs" + past).c_str());
        say(lost.far, ("drawing(s) or text(s)" + past).c_str());
        say(lost.layersPast, "copper layer(s) of the layer table past the 32 a board can have are not read");
    }
};

} // namespace

AIPcbMetrics::Board readKicadBoard(std::string_view text, std::string& problem) {
    problem.clear();
    try {
        Tree tree = detail::parse(text);
        problem = tree.problem;
        const SNode* pcb = tree.named(tree.nodes[tree.root], "kicad_pcb");
        if (!pcb) {
            detail::addProblem(problem, "no kicad_pcb list in the text");
            return {};
        }
        Reader reader{tree, {}, 0, {}, 0, 0, false, {}};
        std::vector<detail::Stroke> edges; // the board's and its footprints' edge drawings
        AIPcbMetrics::Board board = reader.board(*pcb, edges);
        // The edge's reading takes of the tree its text's size alone: an edge of many pieces
        // holds some ten nodes a piece, so they go before it.
        std::deque<SNode>().swap(tree.nodes);
        std::string().swap(tree.unescaped);
        reader.pcbList = nullptr;
        reader.outline(std::move(edges), board);
        reader.report(problem);
        return board;
    } catch (const std::bad_alloc&) {
        problem = "not enough memory to read the text";
        return {};
    }
}

AIPcbMetrics::Board readKicadBoard(std::string_view text) {
    std::string problem;
    return readKicadBoard(text, problem);
}

} // namespace AIChannelReuse
