// The independent routing check: copper items of the board and of the result, measured edge to
// edge with plain geometry.

#include "route_checker.h"

#include "board/geom_basic.h"
#include "board/text.h"

#include <clipper2/clipper.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>
#include <unordered_map>

namespace routecheck {

namespace {

using AIGeom::Vec;

struct Item {
    enum Kind { Disc, Segment, Poly };
    Kind kind = Disc;
    std::string net;
    std::uint32_t layers = 0; // bit (id & 31)
    Vec a, b;                 // disc centre, segment ends
    std::vector<Vec> ring;    // polygon corners
    double r = 0;             // disc radius, half the stroke, growth of a polygon
    bool fresh = false;       // from the result
    bool ownPads = false;     // a via that may stand in pads of its own net
    bool pad = false;
    int padId = -1;        // the pad or board via whose copper it is: its copper on all its layers is one piece
    bool holeOnly = false; // a pad's hole: an obstacle, no copper that joins
    double hole = 0;       // drill diameter at `holeAt`
    Vec holeAt;
    std::string what;
    bool pour = false;                  // a piece of a zone's fill: `ring` less `holes`
    std::vector<std::vector<Vec>> holes;
    std::set<std::string> ties; // a net tie's copper: the nets of its footprint's pads, which may touch it
};

double segSeg(Vec a, Vec b, Vec c, Vec d) { return AIGeom::segmentSegment(a.x, a.y, b.x, b.y, c.x, c.y, d.x, d.y); }

bool inRing(const std::vector<Vec>& ring, Vec p) { return AIGeom::insideEvenOdd(ring, p.x, p.y); }

// Least distance of the segment a-b to the polygon's area: 0 when an end lies inside.
double ringSeg(const std::vector<Vec>& ring, Vec a, Vec b) {
    if (inRing(ring, a) || inRing(ring, b)) return 0;
    double best = 1e300;
    for (std::size_t i = 0; i < ring.size(); ++i) best = std::min(best, segSeg(a, b, ring[i], ring[(i + 1) % ring.size()]));
    return best;
}

// Least distance of the segment a-b to the edges of the board's outline and cutouts: 0 where
// it meets or crosses one.
double edgeGap(const AIBoardDefinition::Definition& definition, Vec a, Vec b) {
    double best = 1e300;
    const auto along = [&](const std::vector<Vec>& ring) {
        for (std::size_t i = 0; ring.size() > 2 && i < ring.size(); ++i)
            best = std::min(best, segSeg(a, b, ring[i], ring[(i + 1) % ring.size()]));
    };
    along(definition.outline);
    for (const AIBoardDefinition::Cutout& c : definition.cutouts) along(c.ring);
    return best;
}

double ringRing(const std::vector<Vec>& p, const std::vector<Vec>& q) {
    if ((!q.empty() && inRing(p, q.front())) || (!p.empty() && inRing(q, p.front()))) return 0;
    double best = 1e300;
    for (std::size_t i = 0; i < p.size(); ++i) best = std::min(best, ringSeg(q, p[i], p[(i + 1) % p.size()]));
    return best;
}

// Edge-to-edge distance of two items, 0 or less when their copper meets.
double gap(const Item& x, const Item& y) {
    if (x.kind == Item::Poly && y.kind == Item::Poly) return ringRing(x.ring, y.ring) - x.r - y.r;
    if (x.kind == Item::Poly || y.kind == Item::Poly) {
        const Item& poly = x.kind == Item::Poly ? x : y;
        const Item& o = x.kind == Item::Poly ? y : x;
        return ringSeg(poly.ring, o.a, o.kind == Item::Disc ? o.a : o.b) - poly.r - o.r;
    }
    if (x.kind == Item::Disc && y.kind == Item::Disc) return std::hypot(x.a.x - y.a.x, x.a.y - y.a.y) - x.r - y.r;
    if (x.kind == Item::Disc || y.kind == Item::Disc) {
        const Item& d = x.kind == Item::Disc ? x : y;
        const Item& s = x.kind == Item::Disc ? y : x;
        return AIGeom::pointSegment(d.a, s.a, s.b) - d.r - s.r;
    }
    return segSeg(x.a, x.b, y.a, y.b) - x.r - y.r;
}

void bounds(const Item& it, double& x0, double& y0, double& x1, double& y1) {
    if (it.kind == Item::Poly) {
        x0 = y0 = 1e300;
        x1 = y1 = -1e300;
        for (const Vec& p : it.ring) {
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
        }
        x0 -= it.r;
        y0 -= it.r;
        x1 += it.r;
        y1 += it.r;
        return;
    }
    x0 = std::min(it.a.x, it.kind == Item::Disc ? it.a.x : it.b.x) - it.r;
    x1 = std::max(it.a.x, it.kind == Item::Disc ? it.a.x : it.b.x) + it.r;
    y0 = std::min(it.a.y, it.kind == Item::Disc ? it.a.y : it.b.y) - it.r;
    y1 = std::max(it.a.y, it.kind == Item::Disc ? it.a.y : it.b.y) + it.r;
}

// Items by 1 mm squares, for the neighbours of an item.
struct Grid {
    std::unordered_map<long long, std::vector<int>> cells;
    static long long key(int c, int r) { return (static_cast<long long>(c) << 32) ^ static_cast<unsigned>(r); }
    void add(const Item& it, int i) {
        double x0, y0, x1, y1;
        bounds(it, x0, y0, x1, y1);
        for (int r = static_cast<int>(std::floor(y0)); r <= static_cast<int>(std::floor(y1)); ++r)
            for (int c = static_cast<int>(std::floor(x0)); c <= static_cast<int>(std::floor(x1)); ++c)
                cells[key(c, r)].push_back(i);
    }
    std::vector<int> near(const Item& it, double reach) const {
        double x0, y0, x1, y1;
        bounds(it, x0, y0, x1, y1);
        std::vector<int> out;
        for (int r = static_cast<int>(std::floor(y0 - reach)); r <= static_cast<int>(std::floor(y1 + reach)); ++r)
            for (int c = static_cast<int>(std::floor(x0 - reach)); c <= static_cast<int>(std::floor(x1 + reach)); ++c) {
                auto f = cells.find(key(c, r));
                if (f != cells.end()) out.insert(out.end(), f->second.begin(), f->second.end());
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
};

struct Classes {
    std::vector<int> up;
    explicit Classes(std::size_t n) : up(n) { std::iota(up.begin(), up.end(), 0); }
    int find(int a) { return up[a] == a ? a : up[a] = find(up[a]); }
    void unite(int a, int b) { up[find(a)] = find(b); }
};

// A pad's copper on a layer: its form, size, corner ratio, custom rings (pad axes about the
// copper centre) and the offset of that centre from the pad's (pad axes).
struct PadForm {
    std::string shape;
    double w = 0, h = 0, roundness = 0;
    const std::vector<AIPcbMetrics::Ring>* polygons = nullptr;
    double dx = 0, dy = 0;
};

// The pad's form on copper layer `l`: the pad stack's entry of that layer (the last of the
// layer itself, else the last one of every inner layer for an inner layer), its form where it
// names one and the pad's form at its size otherwise; the pad's own without an entry.
PadForm padForm(const AIPcbMetrics::Pad& pad, int l) {
    const AIPcbMetrics::Pad::LayerSize* own = nullptr;
    const AIPcbMetrics::Pad::LayerSize* inner = nullptr;
    for (const AIPcbMetrics::Pad::LayerSize& ls : pad.layerSizes) {
        if (ls.layer == l) own = &ls;
        if (ls.layer == AIPcbMetrics::kInnerLayers && l >= 1 && l <= 30) inner = &ls;
    }
    const AIPcbMetrics::Pad::LayerSize* e = own ? own : inner;
    PadForm f{pad.shape, pad.width, pad.height, pad.roundness, &pad.polygons, 0, 0};
    if (!e) return f;
    f.w = e->width;
    f.h = e->height;
    f.dx = e->offsetX;
    f.dy = e->offsetY;
    if (!e->shape.empty()) {
        f.shape = e->shape;
        f.roundness = e->roundness;
        f.polygons = &e->polygons;
    }
    return f;
}

// The pad's copper of one form: a disc, an oval's stroke, a polygon grown by the corner radius
// of a rounded rectangle, or the rings of a custom pad.
void padShape(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, const PadForm& f, Item base,
              std::vector<Item>& items) {
    const AIPcbMetrics::Point pc = AIPcbMetrics::padCentre(part, pad);
    const double turn = AIGeom::radians(part.rotation + pad.rotation), co = std::cos(turn), si = std::sin(turn);
    const Vec c{pc.first + f.dx * co - f.dy * si, pc.second + f.dx * si + f.dy * co};
    const auto at = [&](double u, double v) { return Vec{c.x + u * co - v * si, c.y + u * si + v * co}; };
    const auto box = [&](double hx, double hy) {
        return std::vector<Vec>{at(-hx, -hy), at(hx, -hy), at(hx, hy), at(-hx, hy)};
    };
    const double w = f.w, h = f.h;
    if (f.shape == "custom" && !f.polygons->empty()) {
        for (const AIPcbMetrics::Ring& ring : *f.polygons) {
            Item it = base;
            it.kind = Item::Poly;
            for (const AIPcbMetrics::Point& q : ring) it.ring.push_back(at(q.first, q.second));
            items.push_back(std::move(it));
        }
        return;
    }
    Item it = base;
    if (f.shape == "circle" || (f.shape == "oval" && w == h)) {
        it.kind = Item::Disc; // a circle's width is its diameter, whatever its height
        it.a = c;
        it.r = w / 2;
    } else if (f.shape == "oval") {
        // A stroke along the long axis.
        const double half = std::fabs(w - h) / 2;
        it.kind = Item::Segment;
        it.a = w > h ? at(-half, 0) : at(0, -half);
        it.b = w > h ? at(half, 0) : at(0, half);
        it.r = std::min(w, h) / 2;
    } else {
        const double corner =
            f.shape == "roundrect" ? std::clamp(std::min(w, h) * f.roundness, 0.0, std::min(w, h) / 2) : 0;
        it.kind = Item::Poly;
        it.ring = box(w / 2 - corner, h / 2 - corner);
        it.r = corner;
    }
    items.push_back(std::move(it));
}

bool sameForm(const PadForm& a, const PadForm& b) {
    return a.shape == b.shape && a.w == b.w && a.h == b.h && a.roundness == b.roundness && a.polygons == b.polygons &&
           a.dx == b.dx && a.dy == b.dy;
}

// A pad's copper on each layer it is on, in the form of that layer, all of one pad (`padId`),
// and its hole as an obstacle on every layer. A hole without plating is a through-hole pad with
// no net, its copper at least as wide as the hole.
void addPad(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad, std::uint32_t allLayers, bool joins,
            std::vector<Item>& items) {
    const double holeW = pad.slotWidth > 0 ? pad.slotWidth : pad.drill;
    const double holeH = pad.slotHeight > 0 ? pad.slotHeight : pad.drill;
    const bool plain = pad.throughHole && pad.net.empty() && pad.drill > 0;
    AIPcbMetrics::Pad bare = pad;
    bare.shapeDx = bare.shapeDy = 0;
    const AIPcbMetrics::Point hc = AIPcbMetrics::padCentre(part, bare);
    Item base;
    base.net = pad.net;
    base.pad = joins;
    base.padId = static_cast<int>(items.size());
    base.what = part.ref + "." + pad.name;
    if (pad.drill > 0) {
        base.hole = pad.drill;
        base.holeAt = {hc.first, hc.second};
    }
    // A surface pad on the side it says, the far side for one marked so.
    const int side = pad.otherSide ? (part.layer == 31 ? 0 : 31) : part.layer;
    const std::uint32_t on = pad.throughHole ? allLayers : 1u << (side & 31);
    std::vector<std::pair<PadForm, std::uint32_t>> forms; // form, layers
    for (int l = 0; l < 32; ++l) {
        if (!(on & (1u << l))) continue;
        PadForm f = padForm(pad, l);
        if (plain) {
            f.w = std::max(f.w, holeW);
            f.h = std::max(f.h, holeH);
        }
        const auto same = std::find_if(forms.begin(), forms.end(), [&](const auto& e) { return sameForm(e.first, f); });
        if (same == forms.end())
            forms.push_back({f, 1u << l});
        else
            same->second |= 1u << l;
    }
    for (const auto& [form, layers] : forms) {
        base.layers = layers;
        padShape(part, pad, form, base, items);
    }
    if (!(pad.drill > 0)) return;
    Item hole;
    hole.net = pad.net;
    hole.layers = allLayers;
    hole.holeOnly = true;
    hole.what = "the hole of " + part.ref + "." + pad.name;
    const Vec c{hc.first, hc.second};
    const double turn = AIGeom::radians(part.rotation + pad.rotation);
    const double half = std::fabs(holeW - holeH) / 2;
    const Vec u = holeW > holeH ? Vec{std::cos(turn), std::sin(turn)} : Vec{-std::sin(turn), std::cos(turn)};
    hole.kind = half > 0 ? Item::Segment : Item::Disc;
    hole.a = {c.x - u.x * half, c.y - u.y * half};
    hole.b = {c.x + u.x * half, c.y + u.y * half};
    hole.r = std::min(holeW, holeH) / 2;
    items.push_back(std::move(hole));
}

// Copper drawn on a layer: a filled ring grown by half its stroke, or its strokes.
void addDrawn(const AIPcbMetrics::Board::CopperShape& s, std::vector<Item>& items) {
    if (s.ring.empty()) return;
    Item it;
    it.net = s.net;
    it.layers = 1u << (s.layer & 31);
    it.r = std::max(s.width / 2, 0.0);
    it.what = "a copper shape";
    if (s.filled) {
        it.kind = Item::Poly;
        for (const auto& p : s.ring) it.ring.push_back({p.first, p.second});
        items.push_back(std::move(it));
        return;
    }
    it.kind = Item::Segment;
    const std::size_t n = s.ring.size();
    for (std::size_t j = 1; j < n + (s.closed ? 1 : 0); ++j) {
        it.a = {s.ring[j - 1].first, s.ring[j - 1].second};
        it.b = {s.ring[j % n].first, s.ring[j % n].second};
        items.push_back(it);
    }
}

// ---- Copper a board file draws: its own reading of the text

// A list or an atom of the file.
struct Sexp {
    std::string word; // an atom, or a list's first word
    bool list = false;
    std::vector<Sexp> kids;

    const Sexp* get(const std::string& head) const {
        for (const Sexp& k : kids)
            if (k.list && k.word == head) return &k;
        return nullptr;
    }
    // The i-th atom after the head.
    std::string atom(std::size_t i) const {
        for (const Sexp& k : kids)
            if (!k.list && i-- == 0) return k.word;
        return {};
    }
    double num(std::size_t i) const {
        const std::string a = atom(i);
        char* end = nullptr;
        const double v = std::strtod(a.c_str(), &end);
        return std::isfinite(v) ? v : 0;
    }
    bool has(const std::string& w) const {
        for (const Sexp& k : kids)
            if (k.word == w && (!k.list || k.atom(0).empty() || k.atom(0) == "yes")) return true;
        return false;
    }
};

Sexp parseSexp(const std::string& s) {
    Sexp root;
    root.list = true;
    std::vector<Sexp*> open{&root};
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        const auto atomEnd = [&](std::size_t e) {
            while (e < s.size() && !std::isspace(static_cast<unsigned char>(s[e])) && s[e] != '(' && s[e] != ')') ++e;
            return e;
        };
        if (c == '(') {
            const std::size_t e = atomEnd(++i);
            Sexp n;
            n.list = true;
            n.word = s.substr(i, e - i);
            open.back()->kids.push_back(std::move(n));
            open.push_back(&open.back()->kids.back());
            i = e;
        } else if (c == ')') {
            if (open.size() > 1) open.pop_back();
            ++i;
        } else if (c == '"') {
            std::string t;
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    ++i;
                    t += s[i] == 'n' ? '\n' : s[i];
                } else {
                    t += s[i];
                }
            }
            ++i;
            open.back()->kids.push_back(Sexp{t, false, {}});
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else {
            const std::size_t e = atomEnd(i);
            open.back()->kids.push_back(Sexp{s.substr(i, e - i), false, {}});
            i = e;
        }
    }
    return root;
}

int copperLayer(const std::string& name) {
    if (name == "F.Cu") return 0;
    if (name == "B.Cu") return 31;
    if (name.size() > 5 && name.compare(0, 2, "In") == 0 && name.compare(name.size() - 3, 3, ".Cu") == 0) {
        const int k = std::atoi(name.c_str() + 2);
        if (k >= 1 && k <= 30) return k;
    }
    return -1;
}

// Where a point of an item lies on the board: a footprint's items turn by its angle.
struct Place {
    double x = 0, y = 0, deg = 0;
    Vec at(double u, double v) const {
        const double t = deg * AIGeom::kPi / 180, c = std::cos(t), s = std::sin(t);
        return {x + u * c + v * s, y - u * s + v * c};
    }
};

// The glyphs of a text stay inside this box: characters of at most 1.1 glyph widths, the
// strokes 0.3 heights past the caps, lines 1.65 heights apart, an italic's lean, the pen's
// half width around.
// A footprint's text may turn half about its anchor to stay upright: its box is symmetric.
void textCopper(const Sexp& it, const Place& place, bool footprint, int layer, std::vector<Item>& items) {
    const std::string text = it.atom(it.word == "gr_text" ? 0 : 1);
    const Sexp* effects = it.get("effects");
    if (text.empty() || it.has("hide") || (effects && effects->has("hide"))) return;
    const Sexp* font = effects ? effects->get("font") : nullptr;
    const Sexp* size = font ? font->get("size") : nullptr;
    const double h = size ? std::fabs(size->num(0)) : 1.524,
                 w = size && !size->atom(1).empty() ? std::fabs(size->num(1)) : h;
    const Sexp* thickness = font ? font->get("thickness") : nullptr;
    const double pen = thickness ? std::fabs(thickness->num(0)) : std::max(h, w) / 5;
    if (!(h > 0) || !(w > 0)) return;
    std::size_t lines = 1, chars = 0, longest = 0;
    for (const char ch : text) {
        if (ch == '\n') {
            ++lines;
            chars = 0;
        } else if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            longest = std::max(longest, ++chars);
        }
    }
    const double length = 1.1 * w * static_cast<double>(longest), block = 1.65 * h * static_cast<double>(lines - 1);
    const Sexp* justify = effects ? effects->get("justify") : nullptr;
    const bool left = justify && justify->has("left"), right = justify && justify->has("right");
    const bool top = justify && justify->has("top"), bottom = justify && justify->has("bottom");
    double u0 = left ? 0 : right ? -length : -length / 2;
    double u1 = u0 + length;
    if (justify && justify->has("mirror")) {
        const double m = u0;
        u0 = -u1;
        u1 = -m;
    }
    double v0 = top ? -0.3 * h : bottom ? -1.3 * h - block : -0.8 * h - block / 2;
    double v1 = v0 + 1.6 * h + block;
    if (font && font->has("italic")) {
        u0 -= 0.2 * (v1 - v0);
        u1 += 0.2 * (v1 - v0);
    }
    if (footprint) {
        u1 = std::max(u1, -u0);
        u0 = -u1;
        v1 = std::max(v1, -v0);
        v0 = -v1;
    }
    const Sexp* at = it.get("at");
    const Vec anchor = place.at(at ? at->num(0) : 0, at ? at->num(1) : 0);
    const Place turned{anchor.x, anchor.y, at ? at->num(2) : 0};
    Item t;
    t.kind = Item::Poly;
    t.layers = 1u << layer;
    t.r = pen / 2;
    t.ring = {turned.at(u0, v0), turned.at(u1, v0), turned.at(u1, v1), turned.at(u0, v1)};
    t.what = "the copper text \"" + text + "\"";
    items.push_back(std::move(t));
}

// Points of the arc about c of radius r from angle a over `sweep`, chords falling at most
// `sag` inside it.
std::vector<Vec> arcOf(Vec c, double r, double a, double sweep, double& sag) {
    const int n = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (AIGeom::kPi / 90))), 1, 720);
    sag = r * (1 - std::cos(std::fabs(sweep) / n / 2));
    std::vector<Vec> out;
    for (int k = 0; k <= n; ++k)
        out.push_back({c.x + r * std::cos(a + sweep * k / n), c.y + r * std::sin(a + sweep * k / n)});
    return out;
}

// A drawn line, arc, circle, rectangle or polygon: its strokes, and its area where filled.
void drawnCopper(const Sexp& it, const Place& place, int layer, std::vector<Item>& items) {
    const std::string kind = it.word.substr(3);
    const Sexp* stroke = it.get("stroke");
    const Sexp* width = (stroke ? stroke : &it)->get("width");
    const double half = width ? std::max(width->num(0), 0.0) / 2 : 0;
    const Sexp* fill = it.get("fill");
    const bool filled = fill ? fill->atom(0) == "solid" || fill->atom(0) == "yes" : kind == "poly";
    const auto point = [&](const char* head, Vec& p) {
        const Sexp* n = it.get(head);
        if (n) p = {n->num(0), n->num(1)};
        return n != nullptr;
    };
    std::vector<Vec> pts; // in the item's own axes
    bool closed = true;
    double sag = 0;
    Vec a, b, m;
    if (kind == "line" && point("start", a) && point("end", b)) {
        pts = {a, b};
        closed = false;
    } else if (kind == "rect" && point("start", a) && point("end", b)) {
        pts = {a, {b.x, a.y}, b, {a.x, b.y}};
    } else if (kind == "circle" && point("center", a) && point("end", b)) {
        pts = arcOf(a, std::hypot(b.x - a.x, b.y - a.y), 0, 2 * AIGeom::kPi, sag);
        pts.pop_back();
    } else if (kind == "arc" && point("start", a) && point("end", b)) {
        closed = false;
        if (point("mid", m)) {
            // The centre is equally far from the three points.
            const double d = 2 * (a.x * (m.y - b.y) + m.x * (b.y - a.y) + b.x * (a.y - m.y));
            if (std::fabs(d) < 1e-12) {
                pts = {a, m, b};
            } else {
                const double sa = a.x * a.x + a.y * a.y, sm = m.x * m.x + m.y * m.y, sb = b.x * b.x + b.y * b.y;
                const Vec c{(sa * (m.y - b.y) + sm * (b.y - a.y) + sb * (a.y - m.y)) / d,
                            (sa * (b.x - m.x) + sm * (a.x - b.x) + sb * (m.x - a.x)) / d};
                const double t0 = std::atan2(a.y - c.y, a.x - c.x), tm = std::atan2(m.y - c.y, m.x - c.x),
                             t1 = std::atan2(b.y - c.y, b.x - c.x);
                const auto ccw = [](double from, double to) {
                    return std::fmod(to - from + 4 * AIGeom::kPi, 2 * AIGeom::kPi);
                };
                const double sweep = ccw(t0, tm) <= ccw(t0, t1) ? ccw(t0, t1) : ccw(t0, t1) - 2 * AIGeom::kPi;
                pts = arcOf(c, std::hypot(a.x - c.x, a.y - c.y), t0, sweep, sag);
            }
        } else if (const Sexp* angle = it.get("angle")) {
            // The older form: the centre, the arc's first point and its sweep.
            pts = arcOf(a, std::hypot(b.x - a.x, b.y - a.y), std::atan2(b.y - a.y, b.x - a.x),
                        std::clamp(angle->num(0), -360.0, 360.0) * AIGeom::kPi / 180, sag);
        }
    } else if (kind == "poly") {
        if (const Sexp* list = it.get("pts"))
            for (const Sexp& xy : list->kids)
                if (xy.list && xy.word == "xy") pts.push_back({xy.num(0), xy.num(1)});
    }
    if (pts.size() < 2) return;
    for (Vec& p : pts) p = place.at(p.x, p.y);
    Item base;
    base.layers = 1u << layer;
    base.r = half + sag;
    base.what = "the drawn copper " + it.word;
    if (closed && filled && pts.size() >= 3) {
        base.kind = Item::Poly;
        base.ring = std::move(pts);
        items.push_back(std::move(base));
        return;
    }
    base.kind = Item::Segment;
    for (std::size_t i = 0; i + 1 < pts.size() + (closed ? 1 : 0); ++i) {
        base.a = pts[i];
        base.b = pts[(i + 1) % pts.size()];
        items.push_back(base);
    }
}

// The net an item's "(net ...)" names: its name, or its number in the file's net table.
std::string netOf(const Sexp& it, const std::map<std::string, std::string>& table) {
    const Sexp* net = it.get("net");
    if (!net) return {};
    const std::string first = net->atom(0);
    const std::size_t sign = !first.empty() && (first[0] == '-' || first[0] == '+') ? 1 : 0;
    const bool number = first.size() > sign && std::all_of(first.begin() + static_cast<std::ptrdiff_t>(sign),
                                                           first.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!number) return first;
    if (!net->atom(1).empty()) return net->atom(1);
    const auto named = table.find(first);
    return named == table.end() ? std::string() : named->second;
}

// Whether the footprint is a net tie: its keywords begin "net tie", or its pad groups name a pad.
bool netTie(const Sexp& footprint) {
    const Sexp* tags = footprint.get("tags");
    if (tags && tags->atom(0).compare(0, 7, "net tie") == 0) return true;
    const Sexp* groups = footprint.get("net_tie_pad_groups");
    if (!groups) return false;
    for (const Sexp& group : groups->kids)
        for (const char c : group.list ? std::string() : group.word)
            if (c != ',' && !std::isspace(static_cast<unsigned char>(c))) return true;
    return false;
}

// Texts and drawings on copper layers of the board's own file and of its footprints, of the
// net they name.
std::vector<Item> fileCopper(const std::string& file) {
    std::vector<Item> items;
    const Sexp root = parseSexp(file);
    const Sexp* pcb = root.get("kicad_pcb");
    if (!pcb) return items;
    std::map<std::string, std::string> table; // net number to name
    for (const Sexp& it : pcb->kids)
        if (it.list && it.word == "net") table[it.atom(0)] = it.atom(1);
    const auto read = [&](const Sexp& it, const Place& place, bool footprint) {
        const Sexp* layer = it.get("layer");
        const int l = layer ? copperLayer(layer->atom(0)) : -1;
        if (l < 0) return;
        const std::size_t first = items.size();
        if (it.word == "gr_text" || it.word == "fp_text" || it.word == "property")
            textCopper(it, place, footprint, l, items);
        else
            drawnCopper(it, place, l, items);
        const std::string net = netOf(it, table);
        for (std::size_t i = first; i < items.size(); ++i) items[i].net = net;
    };
    for (const Sexp& it : pcb->kids) {
        if (!it.list) continue;
        if (it.word.compare(0, 3, "gr_") == 0) read(it, {}, false);
        if (it.word != "footprint" && it.word != "module") continue;
        const Sexp* at = it.get("at");
        const Place place{at ? at->num(0) : 0, at ? at->num(1) : 0, at ? at->num(2) : 0};
        const std::size_t first = items.size();
        for (const Sexp& k : it.kids)
            if (k.list && (k.word.compare(0, 3, "fp_") == 0 || k.word == "property")) read(k, place, true);
        // A net tie's copper joins the nets of its pads: KiCad lets them short through it.
        if (!netTie(it)) continue;
        std::set<std::string> nets;
        for (const Sexp& k : it.kids)
            if (k.list && k.word == "pad" && k.get("net")) nets.insert(netOf(k, table));
        nets.erase("");
        for (std::size_t i = first; i < items.size(); ++i) items[i].ties = nets;
    }
    return items;
}

// ---- Zone fill

using Clipper2Lib::PathD;
using Clipper2Lib::PathsD;
constexpr int kDigits = 4;          // 0.1 um
constexpr double kArc = 0.002 * 1e4; // how far a round edge may fall inside its arc, in 0.1 um units
// Each cut rounds the corners it makes to the grid, up to half a diagonal step (0.71e-4 mm) off
// the true edges, and a fill is cut by a rule area and later measured against it: an overlap
// that shrinking by two steps (more than two roundings move an edge) leaves empty is the grid's,
// no copper. Its area cannot tell: a sliver along a long side outweighs a true corner.
constexpr double kGridError = 2e-4;
// The least width of a zone that states none, as a host fills it: necks narrower are not filled.
constexpr double kZoneMinWidth = 0.254;

PathD pathOf(const std::vector<Vec>& ring) {
    PathD path;
    for (const Vec& v : ring) path.push_back({v.x, v.y});
    if (Clipper2Lib::Area(path) < 0) std::reverse(path.begin(), path.end());
    return path;
}

std::vector<Vec> ringOf(const PathD& path) {
    std::vector<Vec> out;
    for (const auto& q : path) out.push_back({q.x, q.y});
    return out;
}

std::vector<Vec> vecs(const AIPcbMetrics::Ring& ring) {
    std::vector<Vec> out;
    for (const auto& q : ring) out.push_back({q.first, q.second});
    return out;
}

PathsD grow(const PathsD& paths, double by, Clipper2Lib::EndType end) {
    return Clipper2Lib::InflatePaths(paths, by, Clipper2Lib::JoinType::Round, end, 2.0, kDigits, kArc);
}

// The item's copper grown by `by`.
PathsD grownShape(const Item& it, double by) {
    if (it.kind == Item::Poly) return grow({pathOf(it.ring)}, it.r + by, Clipper2Lib::EndType::Polygon);
    const PathD line = it.kind == Item::Disc ? PathD{{it.a.x, it.a.y}} : PathD{{it.a.x, it.a.y}, {it.b.x, it.b.y}};
    return grow({line}, it.r + by, Clipper2Lib::EndType::Round);
}

PathsD roundPaths(Vec c, double r) { return grow({PathD{{c.x, c.y}}}, r, Clipper2Lib::EndType::Round); }

// The board inside its edge clearance: the outline less the cutouts, or the board's box.
PathsD boardArea(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition, double edge) {
    PathsD area;
    if (definition.hasOutline && definition.outline.size() > 2) {
        area = grow({pathOf(definition.outline)}, -edge, Clipper2Lib::EndType::Polygon);
        PathsD cuts;
        for (const AIBoardDefinition::Cutout& c : definition.cutouts)
            if (c.ring.size() > 2) {
                const PathsD g = grow({pathOf(c.ring)}, edge, Clipper2Lib::EndType::Polygon);
                cuts.insert(cuts.end(), g.begin(), g.end());
            }
        return cuts.empty() ? area : Clipper2Lib::Difference(area, cuts, Clipper2Lib::FillRule::NonZero, kDigits);
    }
    const double x0 = board.outlineMinX + edge, y0 = board.outlineMinY + edge;
    const double x1 = board.outlineMaxX - edge, y1 = board.outlineMaxY - edge;
    if (!(x1 > x0 && y1 > y0)) return {};
    return {PathD{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

void piecesOf(const Clipper2Lib::PolyPathD& node, const Item& base, std::vector<Item>& out) {
    for (const auto& child : node) {
        if (child->Polygon().size() < 3) continue;
        Item piece = base;
        piece.ring = ringOf(child->Polygon());
        for (const auto& hole : *child) {
            if (hole->Polygon().size() >= 3) piece.holes.push_back(ringOf(hole->Polygon()));
            piecesOf(*hole, base, out); // islands inside the hole
        }
        out.push_back(std::move(piece));
    }
}

// The pieces a zone fills: the islands it holds, else its outline on the board clear of every
// other net's copper, holes, mounting holes, keepouts and the zones of other nets on its layer
// that fill first (a priority not below its own), with necks narrower than its least width (the
// zone's own, else kZoneMinWidth) cut.
std::vector<Item> zoneFill(const AIPcbMetrics::Zone& zone, const std::vector<Item>& items,
                           const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
                           const AIPcbRules::Rules& rules) {
    Item base;
    base.kind = Item::Poly;
    base.pour = true;
    base.net = zone.net;
    base.layers = 1u << (zone.layer & 31);
    base.fresh = zone.id < 0;
    base.what = "the fill of a zone of " + zone.net;
    std::vector<Item> out;
    if (!zone.islands.empty()) {
        for (const AIPcbMetrics::Island& island : zone.islands) {
            if (island.ring.size() < 3) continue;
            Item piece = base;
            piece.ring = vecs(island.ring);
            for (const AIPcbMetrics::Ring& h : island.holes)
                if (h.size() >= 3) piece.holes.push_back(vecs(h));
            out.push_back(std::move(piece));
        }
        return out;
    }
    if (zone.outline.size() < 3 || zone.net.empty()) return out;
    const auto clearance = [&](const std::string& net) { return rules.classFor(net).clearanceMm; };
    const double own = std::max(zone.clearance, clearance(zone.net));

    PathsD obstacles;
    const auto add = [&](const PathsD& g) { obstacles.insert(obstacles.end(), g.begin(), g.end()); };
    for (const Item& it : items) {
        if (!(it.layers & base.layers) || it.net == zone.net) continue;
        add(grownShape(it, std::max(own, it.net.empty() ? 0.0 : clearance(it.net))));
    }
    for (const AIBoardDefinition::MountHole& h : definition.mountHoles)
        add(roundPaths(h.at, h.diameterMm / 2 + std::max(own, h.keepOutMm)));
    for (const AIBoardDefinition::Keepout& k : definition.keepouts) {
        if (!k.noCopper || k.ring.size() < 3) continue;
        if (!k.layers.empty() && std::find(k.layers.begin(), k.layers.end(), zone.layer) == k.layers.end()) continue;
        add({pathOf(k.ring)});
    }
    for (const AIPcbMetrics::Board::Keepout& area : board.keepouts)
        if (area.barsPours && area.layer == zone.layer && area.ring.size() >= 3) add({pathOf(vecs(area.ring))});
    for (const AIPcbMetrics::Zone& other : board.zones)
        if (other.layer == zone.layer && other.net != zone.net && other.outline.size() > 2 &&
            other.priority >= zone.priority) {
            add(grow({pathOf(vecs(other.outline))}, own, Clipper2Lib::EndType::Polygon));
        }

    PathsD fill = Clipper2Lib::Intersect({pathOf(vecs(zone.outline))}, boardArea(board, definition, rules.fab.edgeMm),
                                         Clipper2Lib::FillRule::NonZero, kDigits);
    fill = Clipper2Lib::Difference(fill, obstacles, Clipper2Lib::FillRule::NonZero, kDigits);
    // The neck cut shrinks and grows the fill again; its arcs, drawn by chords, grow back a
    // little past each corner of what was taken away, so it keeps only what was there before.
    const double neck = (zone.zoneSettingA > 0 ? zone.zoneSettingA : kZoneMinWidth) / 2;
    if (neck > 0)
        fill = Clipper2Lib::Intersect(
            grow(grow(fill, -neck, Clipper2Lib::EndType::Polygon), neck, Clipper2Lib::EndType::Polygon), fill,
            Clipper2Lib::FillRule::NonZero, kDigits);

    Clipper2Lib::ClipperD clipper(kDigits);
    clipper.AddSubject(fill);
    Clipper2Lib::PolyTreeD tree;
    clipper.Execute(Clipper2Lib::ClipType::Union, Clipper2Lib::FillRule::NonZero, tree);
    piecesOf(tree, base, out);
    return out;
}

bool inArea(const Item& pour, Vec p) {
    if (!inRing(pour.ring, p)) return false;
    for (const std::vector<Vec>& h : pour.holes)
        if (inRing(h, p)) return false;
    return true;
}

// The edges of an item's core (a disc's centre as an edge of no length).
std::vector<std::pair<Vec, Vec>> edgesOf(const Item& it) {
    std::vector<std::pair<Vec, Vec>> out;
    if (it.kind == Item::Disc) return {{it.a, it.a}};
    if (it.kind == Item::Segment) return {{it.a, it.b}};
    const auto ring = [&](const std::vector<Vec>& r) {
        for (std::size_t i = 0; i < r.size(); ++i) out.push_back({r[i], r[(i + 1) % r.size()]});
    };
    ring(it.ring);
    for (const std::vector<Vec>& h : it.holes) ring(h);
    return out;
}

// Whether the copper of `o` meets the area of the fill piece.
bool meetsFill(const Item& pour, const Item& o) {
    double px0, py0, px1, py1, ox0, oy0, ox1, oy1;
    bounds(pour, px0, py0, px1, py1);
    bounds(o, ox0, oy0, ox1, oy1);
    if (ox0 > px1 + 1e-9 || px0 > ox1 + 1e-9 || oy0 > py1 + 1e-9 || py0 > oy1 + 1e-9) return false;
    const std::vector<std::pair<Vec, Vec>> own = edgesOf(o);
    for (const auto& e : own)
        if (inArea(pour, e.first)) return true;
    if (o.kind == Item::Poly && !pour.ring.empty() && (o.pour ? inArea(o, pour.ring[0]) : inRing(o.ring, pour.ring[0])))
        return true;
    const std::vector<std::pair<Vec, Vec>> fill = edgesOf(pour);
    for (const auto& e : own)
        for (const auto& f : fill)
            if (segSeg(e.first, e.second, f.first, f.second) <= o.r + 1e-9) return true;
    return false;
}

// Whether two items of one net are joined, as KiCad joins copper: overlapping by more than half
// a nanometre (any overlap on a file's nanometre grid), or, both without a radius (sharp pad
// corners), their edges meeting; copper that only touches is apart.
bool touch(const Item& x, const Item& y) {
    if (x.pour) return meetsFill(x, y);
    if (y.pour) return meetsFill(y, x);
    const double g = gap(x, y);
    return g < -5e-7 || g + x.r + y.r <= 1e-12;
}

std::string pt(Vec p) { return "(" + AIText::fixed(p.x, 3) + ", " + AIText::fixed(p.y, 3) + ")"; }

bool finite(double v) { return std::isfinite(v); }

// ---- The steps of the check

// What every step reads: the board, its definition, rules and the settings, with the rules'
// copper layers as bits and the ids of the signal layers.
struct Scene {
    const AIPcbMetrics::Board& board;
    const AIBoardDefinition::Definition& definition;
    const AIPcbRules::Rules& rules;
    const Settings& settings;
    std::uint32_t allLayers = 0;
    std::set<int> signalIds;
};

Scene sceneOf(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
              const AIPcbRules::Rules& rules, const Settings& settings) {
    Scene s{board, definition, rules, settings, 0, {}};
    for (const AIPcbRules::Layer& l : rules.layers) {
        s.allLayers |= 1u << (l.id & 31);
        if (l.role == 0) s.signalIds.insert(l.id);
    }
    if (s.allLayers == 0) s.allLayers = 1u | (1u << 31);
    return s;
}

double clearanceOf(const Scene& s, const std::string& net) { return s.rules.classFor(net).clearanceMm; }

// The copper layers of the stack a via passes, from its first layer to its last in either
// order; those it names when the stack has none of them.
std::uint32_t viaLayers(const Scene& s, const AIPcbMetrics::Board::Via& v) {
    const int lo = std::clamp(std::min(v.fromLayer, v.toLayer), 0, 31);
    const int hi = std::clamp(std::max(v.fromLayer, v.toLayer), 0, 31);
    std::uint32_t span = 0;
    for (int l = lo; l <= hi; ++l) span |= 1u << l;
    return (span & s.allLayers) != 0 ? span & s.allLayers : span;
}

// A via of the board: a disc on each layer it passes of the diameter a pad stack gives that
// layer (the last entry of the layer itself, else the last one of every inner layer for an inner
// layer; its size without one), all of one via (`padId`), its hole with the first.
void addBoardVia(const Scene& s, const AIPcbMetrics::Board::Via& v, std::vector<Item>& items) {
    const std::uint32_t passes = viaLayers(s, v);
    std::vector<std::pair<double, std::uint32_t>> sizes; // diameter, layers
    for (int l = 0; l < 32; ++l) {
        if (!(passes & (1u << l))) continue;
        double own = -1, inner = -1;
        for (const AIPcbMetrics::Board::Via::LayerSize& ls : v.layerSizes) {
            if (ls.layer == l) own = ls.size;
            if (ls.layer == AIPcbMetrics::kInnerLayers && l >= 1 && l <= 30) inner = ls.size;
        }
        const double d = own >= 0 ? own : inner >= 0 ? inner : v.size;
        const auto same = std::find_if(sizes.begin(), sizes.end(), [&](const auto& e) { return e.first == d; });
        if (same == sizes.end())
            sizes.push_back({d, 1u << l});
        else
            same->second |= 1u << l;
    }
    Item it;
    it.kind = Item::Disc;
    it.net = v.net;
    it.a = {v.x, v.y};
    it.hole = v.drill;
    it.holeAt = it.a;
    it.padId = static_cast<int>(items.size());
    it.what = "a board via";
    for (const auto& [d, layers] : sizes) {
        it.layers = layers;
        it.r = d / 2;
        items.push_back(it);
        it.hole = 0;
    }
}

// The board's own copper: pads, tracks, drawn copper (and that of the board file), vias.
std::vector<Item> boardCopper(const Scene& s) {
    const AIPcbMetrics::Board& board = s.board;
    std::vector<Item> items;
    for (const AIPcbMetrics::Part& part : board.parts) {
        const bool off = board.hasOutline && (part.maxX < board.outlineMinX || part.minX > board.outlineMaxX ||
                                              part.maxY < board.outlineMinY || part.minY > board.outlineMaxY);
        for (const AIPcbMetrics::Pad& pad : part.pads) addPad(part, pad, s.allLayers, !off, items);
    }
    for (const AIPcbMetrics::Board::Trace& t : board.traces)
        for (std::size_t i = 0; i + 1 < t.points.size(); ++i) {
            Item it;
            it.kind = Item::Segment;
            it.net = t.net;
            it.layers = 1u << (t.layer & 31);
            it.a = {t.points[i].first, t.points[i].second};
            it.b = {t.points[i + 1].first, t.points[i + 1].second};
            it.r = t.width / 2;
            it.what = "a board track";
            items.push_back(it);
        }
    for (const AIPcbMetrics::Board::CopperShape& shape : board.copperShapes) addDrawn(shape, items);
    if (!s.settings.boardFile.empty()) {
        std::vector<Item> drawn = fileCopper(s.settings.boardFile);
        items.insert(items.end(), std::make_move_iterator(drawn.begin()), std::make_move_iterator(drawn.end()));
    }
    for (const AIPcbMetrics::Board::Via& v : board.vias) addBoardVia(s, v, items);
    return items;
}

// The result's tracks as new copper, each one's record faults said; their length.
double addResultTracks(const Scene& s, const AIPcbRouter::Result& result, std::vector<Item>& items, Report& report) {
    double length = 0;
    for (const AIPcbMetrics::Board::Trace& t : result.traces) {
        if (t.points.size() < 2) report.problems.push_back("a track of " + t.net + " has fewer than two points");
        if (!finite(t.width) || !(t.width > 0)) report.problems.push_back("a track of " + t.net + " has a bad width");
        if (t.net.empty()) report.problems.push_back("a track without a net");
        if (!s.signalIds.count(t.layer)) report.problems.push_back("a track of " + t.net + " off the signal layers");
        if (t.id != -1) report.problems.push_back("a track of " + t.net + " carries an id");
        for (std::size_t i = 0; i < t.points.size(); ++i) {
            const Vec p{t.points[i].first, t.points[i].second};
            if (!finite(p.x) || !finite(p.y)) report.problems.push_back("a track of " + t.net + " has a bad point");
            if (i + 1 == t.points.size()) break;
            Item it;
            it.kind = Item::Segment;
            it.net = t.net;
            it.layers = 1u << (t.layer & 31);
            it.a = p;
            it.b = {t.points[i + 1].first, t.points[i + 1].second};
            it.r = t.width / 2;
            it.fresh = true;
            it.what = "a track of " + t.net;
            length += std::hypot(it.b.x - it.a.x, it.b.y - it.a.y);
            items.push_back(it);
        }
    }
    return length;
}

// The result's vias as new copper, each one's record faults said.
void addResultVias(const Scene& s, const AIPcbRouter::Result& result, std::vector<Item>& items, Report& report) {
    const Settings& settings = s.settings;
    const int firstLayer = s.rules.layers.empty() ? 0 : s.rules.layers.front().id;
    const int lastLayer = s.rules.layers.empty() ? 31 : s.rules.layers.back().id;
    for (const AIPcbMetrics::Board::Via& v : result.vias) {
        if (!finite(v.x) || !finite(v.y)) report.problems.push_back("a via of " + v.net + " has a bad centre");
        if (!(v.drill > 0) || !(v.size > v.drill) || !finite(v.size))
            report.problems.push_back("a via of " + v.net + " has a bad size or drill");
        const bool tagged = settings.viaTags.empty() ? v.viaText == settings.viaTag
                                                     : std::find(settings.viaTags.begin(), settings.viaTags.end(),
                                                                 v.viaText) != settings.viaTags.end();
        if (!tagged) report.problems.push_back("a via of " + v.net + " is not marked as routed");
        if (v.id != -1) report.problems.push_back("a via of " + v.net + " carries an id");
        if (v.fromLayer != firstLayer || v.toLayer != lastLayer)
            report.problems.push_back("a via of " + v.net + " does not span the stack");
        if (v.net.empty()) report.problems.push_back("a via without a net");
        Item it;
        it.kind = Item::Disc;
        it.net = v.net;
        it.layers = viaLayers(s, v);
        it.a = {v.x, v.y};
        it.r = v.size / 2;
        it.hole = v.drill;
        it.holeAt = it.a;
        it.fresh = true;
        it.ownPads = settings.ownPadVias && (v.viaText == "thermal" || v.viaText == "current");
        it.what = "a via of " + v.net;
        items.push_back(it);
    }
}

// Each new item (from `first` on) against the copper near it: hole gaps, vias in pads, and the
// clearance to other nets' copper on its layers.
void checkClearances(const Scene& s, const std::vector<Item>& items, std::size_t first, Report& report) {
    const double tolerance = s.settings.copperTolerance;
    Grid grid;
    for (std::size_t i = 0; i < items.size(); ++i) grid.add(items[i], static_cast<int>(i));
    double widest = 0;
    for (const AIPcbRules::NetClass& c : s.rules.classes) widest = std::max(widest, c.clearanceMm);
    const double holeGap = s.rules.fab.holeGapMm;
    for (std::size_t i = first; i < items.size(); ++i) {
        const Item& x = items[i];
        const double own = clearanceOf(s, x.net);
        const std::vector<int> near = grid.near(x, std::max(widest, holeGap) + 1.0);
        for (int j : near) {
            const Item& y = items[j];
            if (static_cast<std::size_t>(j) == i) continue;
            if (x.kind == Item::Disc && x.hole > 0 && y.hole > 0) {
                const bool sameHole =
                    y.net == x.net && std::hypot(x.holeAt.x - y.holeAt.x, x.holeAt.y - y.holeAt.y) < 1e-6;
                const double g = std::hypot(x.holeAt.x - y.holeAt.x, x.holeAt.y - y.holeAt.y) - x.hole / 2 - y.hole / 2;
                if (!sameHole && g < holeGap - s.settings.holeTolerance)
                    report.breaches.push_back(x.what + " at " + pt(x.a) + ": hole " + AIText::fixed(g, 4) +
                                              " mm from the hole of " + y.what);
            }
            if (x.kind == Item::Disc && y.pad && !s.rules.viaInPad && !(x.ownPads && y.net == x.net) &&
                gap(x, y) < -tolerance)
                report.breaches.push_back(x.what + " at " + pt(x.a) + " in the pad " + y.what);
            if (!y.net.empty() && y.net == x.net) continue;
            if (y.ties.count(x.net) != 0 || !(x.layers & y.layers)) continue;
            // The full clearance, also where the track leaves a pad of its own that stands nearer.
            const double need = std::max(own, y.net.empty() ? own : clearanceOf(s, y.net));
            const double g = gap(x, y);
            if (g < need - tolerance)
                report.breaches.push_back(x.what + " at " + pt(x.a) + "-" + pt(x.b) + ": " + AIText::fixed(g, 4) +
                                          " mm from " + y.what + " (needs " + AIText::fixed(need, 3) + ")");
        }
    }
}

// A new item against the board's edge and cutouts: a track whole, a via (for the second
// router) by its centre.
void checkEdge(const Scene& s, const Item& x, Report& report) {
    const AIPcbMetrics::Board& board = s.board;
    const AIBoardDefinition::Definition& definition = s.definition;
    const double tolerance = s.settings.copperTolerance;
    const double edge = s.rules.fab.edgeMm;
    const bool outlined = definition.hasOutline && definition.outline.size() > 2;
    if (x.kind == Item::Segment) {
        bool bad = false;
        if (outlined) {
            // The segment whole: both ends on the board and its line clear of every edge of
            // the outline and the cutouts, so that it passes over no corner.
            bad = !AIBoardDefinition::contains(definition, x.a) || !AIBoardDefinition::contains(definition, x.b) ||
                  edgeGap(definition, x.a, x.b) < edge + x.r - tolerance;
        } else {
            for (const Vec& p : {x.a, x.b})
                bad = bad || p.x < board.outlineMinX || p.x > board.outlineMaxX || p.y < board.outlineMinY ||
                      p.y > board.outlineMaxY;
        }
        if (bad) report.breaches.push_back(x.what + " at " + pt(x.a) + "-" + pt(x.b) + " too near the board's edge");
    }
    if (s.settings.secondRouter && x.kind == Item::Disc) {
        bool bad;
        if (outlined) {
            bad = !AIBoardDefinition::contains(definition, x.a) ||
                  AIBoardDefinition::distanceToRing(definition.outline, x.a) < edge + x.r - tolerance;
            for (const AIBoardDefinition::Cutout& c : definition.cutouts)
                if (c.ring.size() > 2 && AIBoardDefinition::distanceToRing(c.ring, x.a) < edge + x.r - tolerance)
                    bad = true;
        } else {
            bad = x.a.x < board.outlineMinX || x.a.x > board.outlineMaxX || x.a.y < board.outlineMinY ||
                  x.a.y > board.outlineMaxY;
        }
        if (bad) report.breaches.push_back(x.what + " at " + pt(x.a) + " off the board or too near its edge");
    }
}

// A new item against the mounting holes, the definition's copper keepouts and the board's
// rule areas.
void checkAreas(const Scene& s, const Item& x, Report& report) {
    const double tolerance = s.settings.copperTolerance;
    const double own = clearanceOf(s, x.net);
    for (const AIBoardDefinition::MountHole& h : s.definition.mountHoles) {
        const double keep = h.diameterMm / 2 + std::max(own, h.keepOutMm);
        const double d =
            x.kind == Item::Disc ? std::hypot(x.a.x - h.at.x, x.a.y - h.at.y) : AIGeom::pointSegment(h.at, x.a, x.b);
        if (d - x.r < keep - tolerance) report.breaches.push_back(x.what + " too near the mounting hole " + h.id);
    }
    for (const AIBoardDefinition::Keepout& k : s.definition.keepouts) {
        if (!k.noCopper || k.ring.size() < 3) continue;
        if (x.kind == Item::Segment && !k.layers.empty()) {
            bool onLayer = false;
            for (int id : k.layers) onLayer = onLayer || (x.layers & (1u << (id & 31)));
            if (!onLayer) continue;
        }
        bool in = AIBoardDefinition::ringContainsPoint(k.ring, x.a) ||
                  (x.kind == Item::Segment && AIBoardDefinition::ringContainsPoint(k.ring, x.b));
        const std::size_t n = k.ring.size();
        for (std::size_t e = 0; e < n && !in; ++e) {
            const Vec u = k.ring[e], v = k.ring[(e + 1) % n];
            const double d = x.kind == Item::Disc ? AIGeom::pointSegment(x.a, u, v) : segSeg(x.a, x.b, u, v);
            in = d < x.r - tolerance;
        }
        if (in) report.breaches.push_back(x.what + " at " + pt(x.a) + " in the keepout " + k.id);
    }
    // The board's rule areas: a track on the layer of one that bars tracks, a via through
    // the layer of one that bars tracks or vias, whatever its net.
    for (std::size_t k = 0; k < s.board.keepouts.size(); ++k) {
        const AIPcbMetrics::Board::Keepout& area = s.board.keepouts[k];
        const bool bars = x.kind == Item::Disc ? area.barsCopper || area.barsVias : area.barsCopper;
        if (!bars || area.ring.size() < 3 || !(x.layers & (1u << (area.layer & 31)))) continue;
        const std::vector<Vec> ring = vecs(area.ring);
        const Vec b = x.kind == Item::Disc ? x.a : x.b;
        if (ringSeg(ring, x.a, b) < x.r - tolerance)
            report.breaches.push_back(x.what + " at " + pt(x.a) + " in rule area " + std::to_string(k) + " (layer " +
                                      std::to_string(area.layer) + ")");
    }
}

// The zones' fill by the check's own geometry, added to the items; new fill in a rule area
// that bars pours on its layer is a breach.
void addFills(const Scene& s, std::vector<Item>& items, Report& report) {
    std::vector<Item> fills;
    for (const AIPcbMetrics::Zone& z : s.board.zones) {
        std::vector<Item> pieces = zoneFill(z, items, s.board, s.definition, s.rules);
        for (const Item& piece : pieces) {
            if (!piece.fresh) continue;
            PathsD fill{pathOf(piece.ring)};
            for (const std::vector<Vec>& h : piece.holes) fill.push_back(pathOf(h));
            for (std::size_t k = 0; k < s.board.keepouts.size(); ++k) {
                const AIPcbMetrics::Board::Keepout& area = s.board.keepouts[k];
                if (!area.barsPours || area.layer != z.layer || area.ring.size() < 3) continue;
                const PathsD over =
                    Clipper2Lib::Intersect(fill, {pathOf(vecs(area.ring))}, Clipper2Lib::FillRule::EvenOdd, kDigits);
                if (grow(over, -kGridError, Clipper2Lib::EndType::Polygon).empty()) continue;
                report.breaches.push_back(piece.what + " fills " +
                                          AIText::fixed(std::fabs(Clipper2Lib::Area(over)), 4) + " mm2 of rule area " +
                                          std::to_string(k) + " (layer " + std::to_string(area.layer) + ")");
            }
        }
        fills.insert(fills.end(), std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    }
    items.insert(items.end(), std::make_move_iterator(fills.begin()), std::make_move_iterator(fills.end()));
}

// Per net, the pad classes with and without the new copper: the groups it joined, the ones
// still apart.
void countJoined(const std::vector<Item>& items, Report& report) {
    std::map<std::string, std::vector<int>> byNet;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].net.empty() && !items[i].holeOnly) byNet[items[i].net].push_back(static_cast<int>(i));
    for (const auto& entry : byNet) {
        const std::string& net = entry.first;
        const std::vector<int>& members = entry.second; // a reference, not a binding: the lambda captures it
        auto classesOf = [&](bool withFresh) {
            Classes cl(items.size());
            // A pad is one piece of copper whatever its sizes and layers.
            for (int m : members)
                if (items[m].padId >= 0) cl.unite(m, items[m].padId);
            for (std::size_t a = 0; a < members.size(); ++a)
                for (std::size_t b = a + 1; b < members.size(); ++b) {
                    const Item& x = items[members[a]];
                    const Item& y = items[members[b]];
                    if (!withFresh && (x.fresh || y.fresh)) continue;
                    if (!(x.layers & y.layers)) continue;
                    if (touch(x, y)) cl.unite(members[a], members[b]);
                }
            std::set<int> roots;
            for (int m : members)
                if (items[m].pad) roots.insert(cl.find(m));
            return static_cast<int>(roots.size());
        };
        bool any = false;
        for (int m : members) any = any || items[m].fresh;
        const int after = classesOf(true);
        if (after > 1) {
            report.open[net] = after - 1;
            report.openTotal += after - 1;
        }
        if (!any) continue;
        const int joined = classesOf(false) - after;
        report.joined[net] = joined;
        report.joinedTotal += joined;
    }
}

// Whether the point lies in the item's copper on a layer of `layers`.
bool holdsPoint(const Item& it, std::uint32_t layers, Vec p) {
    if (!(it.layers & layers) || it.holeOnly) return false;
    if (it.pour) return inArea(it, p);
    Item dot;
    dot.kind = Item::Disc;
    dot.a = p;
    return gap(it, dot) <= 1e-9;
}

// Each end of a new segment that lies in no other item of its net (not the segment before or
// after it on its track, nor any other copper) and in whose cap no other track of its net ends.
void findDangling(const std::vector<Item>& items, std::size_t first, Report& report) {
    Grid grid;
    for (std::size_t i = 0; i < items.size(); ++i) grid.add(items[i], static_cast<int>(i));
    for (std::size_t i = first; i < items.size(); ++i) {
        const Item& x = items[i];
        if (x.kind != Item::Segment || !x.fresh) continue;
        const std::vector<int> near = grid.near(x, 0.01);
        for (const Vec& end : {x.a, x.b}) {
            const bool held = std::any_of(near.begin(), near.end(), [&](int j) {
                const Item& y = items[j];
                if (static_cast<std::size_t>(j) == i || y.net != x.net || !(y.layers & x.layers)) return false;
                if (holdsPoint(y, x.layers, end)) return true;
                return y.kind == Item::Segment && (std::hypot(y.a.x - end.x, y.a.y - end.y) <= x.r + 1e-9 ||
                                                   std::hypot(y.b.x - end.x, y.b.y - end.y) <= x.r + 1e-9);
            });
            if (!held) report.dangling.push_back(x.what + " ends at " + pt(end) + " in no other copper of its net");
        }
    }
}

// The result's counts, lines and records of open connections, and its track length against
// `length`, the length of its tracks.
void checkAccounting(const Settings& settings, const AIPcbRouter::Result& result, double length, Report& report) {
    if (result.routed < 0 || result.routed > result.connections)
        report.problems.push_back("routed " + std::to_string(result.routed) + " of " +
                                  std::to_string(result.connections));
    for (const AIPcbRouter::Result::Line& line : result.unrouted)
        if (line.text.rfind(line.net + ": ", 0) != 0)
            report.problems.push_back("line \"" + line.text + "\" is not about " + line.net);
    if (settings.secondRouter) {
        // One line per recorded failure; a net left split without one has none.
        std::size_t lines = 0;
        for (const AIPcbRouter::Result::Unjoined& u : result.unjoined) {
            const std::string cause = AIPcbRouter::causeName(u.cause);
            if (!(u.end == "copper" && u.detail.empty() && (cause == "time" || cause == "search"))) ++lines;
        }
        if (result.unrouted.size() < lines || result.unrouted.size() > result.unjoined.size())
            report.problems.push_back("unrouted and unjoined differ");
        static const std::set<std::string> causes = {"enclosed", "blocked",   "walled", "congested",
                                                     "search",   "clearance", "time",   "outside"};
        for (const AIPcbRouter::Result::Unjoined& u : result.unjoined) {
            const std::string cause = AIPcbRouter::causeName(u.cause);
            if (!causes.count(cause)) report.problems.push_back("cause \"" + cause + "\"");
            if (u.end.empty()) report.problems.push_back("an open connection of " + u.net + " names no end");
        }
        for (const AIPcbRouter::Result::Line& line : result.unrouted)
            if (line.text.find(" not joined (") == std::string::npos)
                report.problems.push_back("line \"" + line.text + "\"");
    } else {
        if (result.unrouted.size() != result.unjoined.size()) report.problems.push_back("unrouted and unjoined differ");
        static const std::set<std::string> causes = {"congested", "search", "existing", "walled",
                                                     "enclosed",  "time",   "stopped",  "clearance"};
        for (std::size_t i = 0; i < result.unjoined.size(); ++i) {
            const AIPcbRouter::Result::Unjoined& u = result.unjoined[i];
            const std::string cause = AIPcbRouter::causeName(u.cause);
            if (!causes.count(cause)) report.problems.push_back("cause \"" + cause + "\"");
            if (u.end.empty() && cause != "clearance")
                report.problems.push_back("a line of " + u.net + " names no end");
            if (i < result.unrouted.size() && result.unrouted[i].net != u.net)
                report.problems.push_back("line " + std::to_string(i) + " is not about " + u.net);
        }
    }
    if (std::fabs(length - result.trackMm) > 1e-6 * std::max(1.0, length))
        report.problems.push_back("trackMm " + AIText::fixed(result.trackMm, 6) + " against " +
                                  AIText::fixed(length, 6));
}

} // namespace

std::string Report::text() const {
    std::string out;
    for (const std::string& b : breaches) out += "breach: " + b + "\n";
    for (const std::string& p : problems) out += "problem: " + p + "\n";
    return out;
}

Report check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const AIPcbRouter::Result& result, double tolerance) {
    Settings settings;
    settings.copperTolerance = settings.holeTolerance = tolerance;
    return check(board, definition, rules, result, settings);
}

Report check(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
             const AIPcbRules::Rules& rules, const AIPcbRouter::Result& result, const Settings& settings) {
    const Scene scene = sceneOf(board, definition, rules, settings);
    Report report;
    std::vector<Item> items = boardCopper(scene);
    const std::size_t boardItems = items.size();
    const double length = addResultTracks(scene, result, items, report);
    addResultVias(scene, result, items, report);
    checkClearances(scene, items, boardItems, report);
    for (std::size_t i = boardItems; i < items.size(); ++i) {
        checkEdge(scene, items[i], report);
        checkAreas(scene, items[i], report);
    }
    if (settings.pours) addFills(scene, items, report);
    findDangling(items, boardItems, report);
    countJoined(items, report);
    checkAccounting(settings, result, length, report);
    return report;
}

} // namespace routecheck
