// tab_out: pinned parts moved out onto tabs grown from the board's edge, with the optional
// resize of the board's body. Rewrites the edits; applies nothing.

#include "board/board_shape.h"
#include "board/geom_basic.h"
#include "board/pcb_metrics.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>

namespace AIBoardShapeTool {

using AIBoardDefinition::Definition;
using AIBoardDefinition::FixedPart;
using AIBoardDefinition::Pt;
using nlohmann::json;

namespace {

// The reason text is the only mark that a pin stands on a tab: prepareBody and makeOut search a
// pin's why for kTabPhrase, and pinOuts appends kTabEnding. The ending must keep containing the
// phrase, and rewording either one leaves pins already stored with the old words unrecognised.
const std::string kTabPhrase = "on a tab out of the board's edge";
const std::string kTabEnding = "; on a tab out of the board's edge";
using AIGeom::Vec;

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// One part on its way out, measured in the frame of its nearest edge: along runs down the edge
// from origin, outward points off the board. edgeLength and pinAlong are measured from origin,
// while lo, hi, the copper pair and the part pair are offsets from the pin. That lets
// spreadAlongEdges slide a part by changing one number in pos.
struct Out {
    std::string ref;
    FixedPart pin;
    size_t edge = 0;
    Vec origin, along, outward;
    double lo = 0, hi = 0, inner = 0, outer = 0, edgeLength = 0, pinAlong = 0;
    double copperLo = 0, copperHi = 0, shift = 0, gapMm = 0, partLo = 0, partHi = 0;
};

// A rectangle in the same edge frame, but with lo and hi counted from the edge's origin, no longer
// from a pin. inner is negative, inside the board, and outer is the reach beyond the edge.
struct Tab {
    size_t edge = 0;
    Vec origin, along, outward;
    double lo = 0, hi = 0, inner = 0, outer = 0;
};

// Filled by prepareBody. While has is false the board keeps its present outline as the working
// ring and the other members stay empty. moves holds ready edits for pins that follow the body's
// edge.
struct Body {
    bool has = false;
    Ring ring;
    std::string size;
    std::set<std::string> onTab;
    std::vector<std::string> oldKeepouts;
    json moves = json::array();
    std::string notes;
};

// The type checks come before the read, so an entry that is no object or has a non-string action
// answers false and stays in the list as it was.
bool isTabOut(const json& e) {
    if (!e.is_object()) return false;
    auto it = e.find("action");
    return it != e.end() && it->is_string() && it->get<std::string>() == "tab_out";
}

std::string actionOf(const json& e) {
    if (!e.is_object()) return "";
    auto it = e.find("action");
    return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// checkKeys refuses a key that is not in this set, so a misspelt option stops the call and doesn't
// silently fall back to a default. A new option has to be added here and to the list in that error
// text.
const std::set<std::string>& tabKeys() {
    static const std::set<std::string> keys = {"action", "refs",    "inside_mm",      "margin_mm", "corner_radius_mm",
                                               "gap_mm", "body_mm", "body_radius_mm", "why"};
    return keys;
}

json jpoint(Vec p) { return json::array({p.x, p.y}); }

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// The ids a `remove` of `id` would take besides the pin it is meant for.
std::string sharedId(const Definition& d, const std::string& id) {
    // Only the first kind that matches is reported, in the order cutout, hole, keepout, opening;
    // an empty string means that the id belongs to none of them.
    for (const auto& c : d.cutouts)
        if (c.id == id) return "cutout";
    for (const auto& h : d.mountHoles)
        if (h.id == id) return "mounting hole";
    for (const auto& k : d.keepouts)
        if (k.id == id) return "keepout";
    for (const auto& o : d.openings)
        if (o.id == id) return "opening";
    return "";
}

// A pin is moved by writing a remove of its ref followed by a new pin_part. Since remove goes by
// id, a hole or cutout with the same id would go too, so the clash is refused before any edit is
// built.
bool guardRemove(const Definition& d, const std::string& ref, std::string& error) {
    std::string kind = sharedId(d, ref);
    if (kind.empty()) return true;
    error = "tab_out: " + ref + " is also the id of a " + kind +
            " of the board, and moving the pin would remove that " + kind + " with it; rename one of them first";
    return false;
}

// Points of the outline that belong to tabs of an earlier expansion.
std::vector<bool> tabPoints(const Definition& base) {
    // Runs parallel to base.outline, one flag per point, so the caller can skip tab points by
    // index.
    std::vector<bool> tab(base.outline.size(), false);
    for (size_t i = 0; i < base.outline.size(); ++i)
        for (const auto& k : base.keepouts) {
            // The prefix is the one addKeepouts gives its ids. Those keepouts are drawn smaller
            // than their tab, so a tab's own corners lie outside the ring; the 1 mm reach catches
            // them. With a 1 mm radius the inset is about 0.31 mm, which puts a square corner
            // about 0.44 mm away.
            if (!startsWith(k.id, "tab-") || k.ring.empty()) continue;
            if (AIBoardDefinition::ringContainsPoint(k.ring, base.outline[i]) ||
                AIBoardDefinition::distanceToRing(k.ring, base.outline[i]) < 1) {
                tab[i] = true;
                break;
            }
        }
    return tab;
}

// Reads the optional new body size and works out its ring, the pins that must follow its edges and
// the old tab keepouts to drop. Without a body_mm it returns true and leaves body.has false.
bool prepareBody(const json& edits, const Definition& base, const FindPart& findPart, Body& body,
                 std::string& error) {
    for (const json& e : edits) {
        if (!isTabOut(e) || !e.contains("body_mm")) continue;
        if (body.has) {
            error = "tab_out: body_mm once, in one tab_out";
            return false;
        }
        const std::string positive = "tab_out: body_mm must be positive and body_radius_mm a number of millimetres";
        const json& b = e["body_mm"];
        double w = 0, h = 0, one = 0;
        // A bare number gives a square, so 40 means 40 x 40. Zero or a negative number fails this
        // test and, not being an array, ends in the last error below.
        if (number(b, one) && one > 0) {
            w = h = one;
        } else if (b.is_array() && b.size() == 2 && number(b[0], w) && number(b[1], h)) {
            // Written as a negated comparison so that a NaN is refused as well.
            if (!(w > 0) || !(h > 0)) {
                error = positive;
                return false;
            }
        } else {
            error = "tab_out: body_mm is the body's size, a number (square) or [width, height] in millimetres";
            return false;
        }
        double r = 2;
        if (e.contains("body_radius_mm") && (!number(e["body_radius_mm"], r) || r < 0)) {
            error = positive;
            return false;
        }

        // The old body is measured without the points of earlier tabs. Otherwise a tab would
        // stretch the box, and parts at the real edge would no longer look close to it.
        std::vector<bool> tab = tabPoints(base);
        Extent old;
        for (size_t i = 0; i < base.outline.size(); ++i)
            if (!tab[i]) old.add(base.outline[i]);
        bool hasOld = old.maxX >= old.minX;
        double cx = 0, cy = 0;
        // The new body is centred on the mean of the mounting holes, so it grows evenly around
        // them; without holes the old box's middle serves. Holes at x 2 and 38 give 20, and a 50
        // mm width then runs from -5 to 45. With neither to go by, the centre stays at the origin.
        if (!base.mountHoles.empty()) {
            for (const auto& hole : base.mountHoles) {
                cx += hole.at.x;
                cy += hole.at.y;
            }
            cx /= base.mountHoles.size();
            cy /= base.mountHoles.size();
        } else if (hasOld) {
            cx = (old.minX + old.maxX) / 2;
            cy = (old.minY + old.maxY) / 2;
        }
        double left = cx - w / 2, top = cy - h / 2, right = cx + w / 2, bottom = cy + h / 2;
        std::string text;
        json shape = {{"rect_mm", {left, top, right, bottom}}, {"corner_radius_mm", r}};
        if (!ring(shape, body.ring, text)) {
            error = "tab_out: body_mm: " + text;
            return false;
        }
        body.has = true;
        body.size = mm(w, 2) + " x " + mm(h, 2) + " mm";

        // Parts already on tabs are remembered so that refsOf can send them out again from the new
        // edge. They and the refs named here are left out of the edge shift below, since tab_out
        // gives them their place.
        for (const auto& pin : base.fixedParts)
            if (pin.why.find(kTabPhrase) != std::string::npos) body.onTab.insert(pin.ref);
        std::set<std::string> keep = body.onTab;
        if (e.contains("refs") && e["refs"].is_array())
            for (const json& ref : e["refs"])
                if (ref.is_string()) keep.insert(ref.get<std::string>());

        for (const auto& pin : base.fixedParts) {
            if (keep.count(pin.ref)) continue;
            AIPcbMetrics::Part part;
            if (!findPart(pin.ref, part) || !(old.maxX > old.minX)) continue;
            double pw, ph;
            // The courtyard is measured unturned, so an odd number of quarter turns swaps width
            // and height: 90 and 270 degrees swap, 180 doesn't. The fallback box is used as it is.
            if (part.hasCourtyard) {
                pw = part.courtyardX2 - part.courtyardX1;
                ph = part.courtyardY2 - part.courtyardY1;
                // Quarter turns counted on the double, so no huge angle overflows an integer.
                if (std::fmod(std::fabs(std::round(pin.rotationDeg / 90)), 2.0) == 1.0) std::swap(pw, ph);
            } else {
                pw = part.maxX - part.minX;
                ph = part.maxY - part.minY;
            }
            double px = pin.at.x, py = pin.at.y;
            double dx = 0, dy = 0;
            // A part whose side lies within 1.5 mm of an old edge, or beyond it, takes that edge's
            // shift. With the old left at 0, a 4 mm wide part at x 3 has its side at 1, so a new
            // left of -5 moves it to -2. Left is tried before right and top before bottom; a part
            // near none of them stays put.
            if (px - pw / 2 - old.minX <= 1.5)
                dx = left - old.minX;
            else if (old.maxX - (px + pw / 2) <= 1.5)
                dx = right - old.maxX;
            if (py - ph / 2 - old.minY <= 1.5)
                dy = top - old.minY;
            else if (old.maxY - (py + ph / 2) <= 1.5)
                dy = bottom - old.maxY;
            // Shifts that would show as 0.00 in the notes are not worth a remove and a new pin.
            if (std::fabs(dx) < 0.005 && std::fabs(dy) < 0.005) continue;
            if (!guardRemove(base, pin.ref, error)) return false;
            std::string why = (pin.why.empty() ? std::string("pinned") : pin.why) +
                              "; at the body's edge, moved with it as it grew";
            // The remove has to come before the pin_part with the same ref, or it would take the
            // new pin away again.
            body.moves.push_back({{"action", "remove"}, {"id", pin.ref}});
            body.moves.push_back({{"action", "pin_part"},
                                  {"ref", pin.ref},
                                  {"at_mm", json::array({px + dx, py + dy})},
                                  {"rotation_deg", pin.rotationDeg},
                                  {"why", why}});
            body.notes += "  " + pin.ref + " moved with the body's edge to (" + mm(px + dx, 2) + ", " +
                          mm(py + dy, 2) + ")\n";
        }
        // The new tabs are numbered from 1 again, so the ids of the old keepouts would clash with
        // the new ones. rewritten puts their removal ahead of the new outline.
        for (const auto& k : base.keepouts)
            if (startsWith(k.id, "tab-")) body.oldKeepouts.push_back(k.id);
    }
    return true;
}

// The first three come from the call, with these defaults; clearance and inner are derived from
// them by settingsOf.
struct Settings {
    double inside = 1, margin = 0.3, gap = 2, clearance = 0, inner = 0;
};

// Finds the edge nearest the part's copper and works out how far the part must move through it and
// how large a tab it needs. Nothing is moved along the edge here; that waits until the parts
// sharing an edge are known together.
bool makeOut(const std::string& r, const Definition& base, const Ring& working, const Body& body,
             const FindPart& findPart, const Settings& set, double cut, Out& out, std::string& error) {
    const FixedPart* pin = nullptr;
    for (const auto& p : base.fixedParts)
        if (p.ref == r) {
            pin = &p;
            break;
        }
    const std::string name = r.empty() ? "a ref" : r;
    if (!pin) {
        error = "tab_out: " + name + " is not pinned — tab_out moves parts the board's shape pins (pin_part them first)";
        return false;
    }
    if (!pin->pads.empty()) {
        error = "tab_out: " + r + " is pinned by where its pads must land (it mates with another board); it cannot move";
        return false;
    }
    // A part already on a tab may go again only when the body is being replaced, because its old
    // tab disappears with the old outline. On an unchanged body it would be pushed out from its
    // own tab.
    if (pin->why.find(kTabPhrase) != std::string::npos && (!body.has || !body.onTab.count(r))) {
        error = "tab_out: " + r + " already stands on a tab (" + pin->why +
                "); to move it again, remove it and pin it where it should be";
        return false;
    }
    if (!guardRemove(base, r, error)) return false;

    AIPcbMetrics::Part part;
    if (!findPart(r, part) || part.pads.empty()) {
        error = "tab_out: " + r + " is not on the open board, so its size is not known";
        return false;
    }
    // The part is read where it lies on the open board, which need not be where it is pinned.
    // Position and box are shifted by the difference and the pinned rotation is taken over, so the
    // measuring below is done at the pin.
    double mx = pin->at.x - part.x, my = pin->at.y - part.y;
    part.x = pin->at.x;
    part.y = pin->at.y;
    part.minX += mx;
    part.maxX += mx;
    part.minY += my;
    part.maxY += my;
    part.rotation = pin->rotationDeg;

    // Each pad counts as its full rectangle, turned by the part's rotation plus its own. For a 2 x
    // 1 pad at 90 degrees the corner (1, 0.5) lands at (-0.5, 1) from the pad's centre.
    std::vector<Vec> copper;
    for (const auto& pad : part.pads) {
        AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
        double t = AIGeom::radians(part.rotation + pad.rotation);
        double ct = std::cos(t), st = std::sin(t);
        double hw = pad.width / 2, hh = pad.height / 2;
        const double local[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        for (const auto& l : local)
            copper.push_back({c.first + l[0] * ct - l[1] * st, c.second + l[0] * st + l[1] * ct});
    }
    std::vector<Vec> yard;
    for (const auto& p : AIPcbMetrics::courtyard(part)) yard.push_back({p.first, p.second});
    // The mean of the pad corners stands for the part when choosing an edge, so an anchor far from
    // the pads doesn't mislead. The division is sound because a part without pads was refused
    // above.
    Vec centre;
    for (const Vec& p : copper) centre = centre + p;
    centre = centre * (1.0 / copper.size());

    size_t n = working.size(), edge = 0;
    double best = 0;
    // The strict comparison gives a tie to the edge with the lower index. The modulo closes the
    // ring from the last point to the first.
    for (size_t k = 0; k < n; ++k) {
        double d = AIGeom::pointSegment(centre, working[k], working[(k + 1) % n]);
        if (k == 0 || d < best) {
            best = d;
            edge = k;
        }
    }
    Vec a = working[edge], b = working[(edge + 1) % n];
    double len = std::hypot(b.x - a.x, b.y - a.y);
    // The direction below divides by this length.
    if (len < 1e-9) {
        error = "tab_out: the outline has a zero-length edge beside " + r;
        return false;
    }
    Vec u{(b.x - a.x) / len, (b.y - a.y) / len};
    // A point 0.05 mm beside the edge's middle tells which side is the board. If it falls inside,
    // outward is the opposite normal, so the result doesn't depend on which way the outline is
    // wound.
    Pt probe{(a.x + b.x) / 2 + 0.05 * u.y, (a.y + b.y) / 2 - 0.05 * u.x};
    Vec nrm = AIBoardDefinition::ringContainsPoint(working, probe) ? Vec{-u.y, u.x} : Vec{u.y, -u.x};
    // s measures along the edge from its start and d across it, positive outside the board and
    // negative inside.
    auto s = [&](Vec p) { return dot({p.x - a.x, p.y - a.y}, u); };
    auto d = [&](Vec p) { return dot({p.x - a.x, p.y - a.y}, nrm); };

    double minD = 1e300, maxD = -1e300, lo = 1e300, hi = -1e300;
    double cLo = 1e300, cHi = -1e300;
    // lo and hi carry the clearance and size the tab, while cLo and cHi stay on the bare copper,
    // from which the gap between neighbours is measured.
    for (const Vec& p : copper) {
        minD = std::min(minD, d(p));
        maxD = std::max(maxD, d(p));
        lo = std::min(lo, s(p) - set.clearance);
        hi = std::max(hi, s(p) + set.clearance);
        cLo = std::min(cLo, s(p));
        cHi = std::max(cHi, s(p));
    }
    // Puts the innermost copper exactly inside_mm behind the edge. Copper that reaches 5 mm in,
    // with inside_mm 1, gives -1 + 5 = 4 mm outwards.
    double shift = -set.inside - minD;
    // With a new body the edge itself has moved, so a small or even inward shift is accepted as
    // long as some copper ends up beyond the edge. Without one, a shift under 0.05 mm means there
    // is nothing to move out.
    if (body.has) {
        if (maxD + shift <= 0.05) {
            error = "tab_out: " + r + " would stand wholly inside the new body's edge; it needs no tab";
            return false;
        }
    } else if (shift < 0.05) {
        error = "tab_out: " + r + "'s copper already reaches " + mm(std::max(-minD, 0.0), 2) +
                " mm inside the edge or less (inside_mm " + mm(set.inside, 2) + "); it does not move out";
        return false;
    }
    double outer = set.clearance + maxD + shift;
    double pLo = cLo, pHi = cHi;
    // The courtyard may need a larger tab than the pads do. Its corners get the extra cut on each
    // side, which is just enough to keep them within the tab once its corners are rounded.
    for (const Vec& q : yard) {
        lo = std::min(lo, s(q) - cut);
        hi = std::max(hi, s(q) + cut);
        outer = std::max(outer, cut + shift + d(q));
        pLo = std::min(pLo, s(q));
        pHi = std::max(pHi, s(q));
    }
    double pinAlong = s(pin->at);
    out.ref = r;
    out.pin = *pin;
    out.edge = edge;
    out.origin = a;
    out.along = u;
    out.outward = nrm;
    // From here the extents are stored relative to the pin, so they stay true when the pin slides
    // along the edge.
    out.lo = lo - pinAlong;
    out.hi = hi - pinAlong;
    out.inner = set.inner;
    out.outer = outer;
    out.edgeLength = len;
    out.pinAlong = pinAlong;
    out.copperLo = cLo - pinAlong;
    out.copperHi = cHi - pinAlong;
    out.shift = shift;
    out.gapMm = set.gap;
    out.partLo = pLo - pinAlong;
    out.partHi = pHi - pinAlong;
    return true;
}

json keepout(const std::string& id, Vec a, Vec u, Vec n, double from, double to, double inner, double outer,
             const char* side, const std::string& why) {
    // The inner side runs from to to and the outer side back again, which keeps the four points in
    // order round the rectangle; another order would cross its sides. Copper stays allowed, since
    // the pads' traces must pass through.
    json pts = json::array({jpoint(a + u * from + n * inner), jpoint(a + u * to + n * inner),
                            jpoint(a + u * to + n * outer), jpoint(a + u * from + n * outer)});
    return {{"action", "add_keepout"}, {"id", id},       {"points_mm", pts}, {"no_copper", false},
            {"no_parts", true},        {"why", why},     {"side", side}};
}

// The rounding of the tabs' corners and the sizes that follow from it.
struct Corners {
    double R = 0, cut = 0, merge = 0, inset = 0;
};

// One expansion: the edits as sent, the board they grow, and what each pass adds to it.
struct Expansion {
    // Only a reference to the caller's array, which rewritten still reads at the end, so the array
    // must not change while the passes run.
    const json& edits;
    const FindPart& findPart;
    Definition base;
    Body body;
    Ring working;
    Corners corners;
    std::vector<Out> outs;     // in edge order, then along the edge
    std::vector<double> pos;   // each out's place along its edge
    json tabList = json::array();
    std::vector<Tab> tabs, merged;
    std::string lines;
    json setOuter;
    Ring grown;
    json keepouts = json::array();

    Expansion(const json& e, const FindPart& find, Definition board)
        : edits(e), findPart(find), base(std::move(board)) {}
};

size_t firstTabOut(const json& edits) {
    for (size_t i = 0; i < edits.size(); ++i)
        if (isTabOut(edits[i])) return i;
    // Returning the size stands for "no tab_out", and expand then leaves the edits alone.
    return edits.size();
}

// The board as the edits before the first tab_out leave it (the current one if they do not apply).
Definition baseBefore(const json& edits, size_t first, const Definition& current) {
    // Lets a call pin a part and move it out in one go: for a pin_part followed by a tab_out, the
    // pin must already be in the base for makeOut to find it.
    if (first == 0) return current;
    json before = json::array();
    for (size_t i = 0; i < first; ++i) before.push_back(edits[i]);
    std::vector<AIBoardDefinition::Edit> list;
    std::string ignored;
    Definition applied;
    if (parseEdits(before, list, ignored) && AIBoardDefinition::apply(current, list, applied, true).empty())
        return applied;
    return current;
}

// The expansion writes its own set_outer, and a second one or a clear, before or after it, would
// replace the grown outline or pull away the one it was computed from.
bool checkCall(const json& edits, const Definition& base, const FindPart& findPart, std::string& error) {
    for (const json& e : edits) {
        std::string a = actionOf(e);
        if (a == "set_outer" || a == "clear") {
            error = "tab_out grows the outline the board has now: send it in a call of its own, not with " + a;
            return false;
        }
    }
    if (base.outline.size() < 3) {
        error = "tab_out: the board has no outline to grow tabs from";
        return false;
    }
    if (!findPart) {
        error = "tab_out: this host cannot read the parts' sizes (no open board)";
        return false;
    }
    return true;
}

// The tabs end up in one outline with one radius, so the largest asked for wins, and a tab_out
// that names none counts as 1 mm. Unreadable values are passed over here and reported by
// settingsOf. For R = 1, cut is 0.29, merge 2 and inset 0.31.
Corners cornersOf(const json& edits) {
    Corners c;
    for (const json& e : edits) {
        if (!isTabOut(e)) continue;
        double v = 1;
        if (!e.contains("corner_radius_mm") || number(e["corner_radius_mm"], v)) c.R = std::max(c.R, v);
    }
    // A point set in by this much from both sides of a square corner lies exactly on the arc of
    // radius R that rounds it.
    c.cut = c.R > 0 ? c.R - c.R / std::sqrt(2.0) : 0;
    c.merge = std::max(2 * c.R, 1.0);
    c.inset = c.R > 0 ? 0.02 + c.cut : 0.02;
    return c;
}

bool checkKeys(const json& e, std::string& error) {
    for (auto it = e.begin(); it != e.end(); ++it)
        if (!tabKeys().count(it.key())) {
            error = "tab_out does not read \"" + it.key() +
                    "\" (it reads refs, inside_mm, margin_mm, corner_radius_mm, gap_mm, body_mm, body_radius_mm, "
                    "why); nothing applied";
            return false;
        }
    return true;
}

// The refs one tab_out moves, each once: those it names, then those already on the body's tabs.
std::vector<std::string> refsOf(const json& e, const Body& body) {
    std::vector<std::string> refs;
    if (e.contains("refs") && e["refs"].is_array())
        for (const json& r : e["refs"]) {
            // An entry that is no string is kept as an empty ref, so makeOut gets to look it up
            // and it isn't dropped in silence.
            std::string ref = r.is_string() ? r.get<std::string>() : std::string();
            if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(ref);
        }
    if (body.has)
        for (const std::string& ref : body.onTab)
            if (std::find(refs.begin(), refs.end(), ref) == refs.end()) refs.push_back(ref);
    return refs;
}

// Reads one tab_out's numbers over the defaults. The local radius is only checked here; the value
// used is the shared R.
bool settingsOf(const json& e, double R, Settings& set, std::string& error) {
    double radius = 1;
    const std::pair<const char*, double*> nums[] = {
        {"inside_mm", &set.inside}, {"margin_mm", &set.margin}, {"corner_radius_mm", &radius}, {"gap_mm", &set.gap}};
    for (auto [key, field] : nums) {
        auto it = e.find(key);
        if (it != e.end() && (!number(*it, *field) || *field < 0)) {
            error = "tab_out: inside_mm, margin_mm, corner_radius_mm and gap_mm are numbers of millimetres, none "
                    "negative";
            return false;
        }
    }
    // At a rounded corner the edge comes closer to the copper than along the sides, so the sides
    // are moved out until the margin holds there too. With R = 1 and margin 0.3 this is 1 - 0.7 /
    // 1.414 = 0.505 mm. When R is no larger than the margin, the plain margin is enough.
    set.clearance = R <= set.margin ? set.margin : R - (R - set.margin) / std::sqrt(2.0);
    // The tab reaches back into the body by at least 1 mm so that the union overlaps and doesn't
    // merely touch. The defaults give -1.3; inside_mm 0.5 would give -0.8 and is held at -1.
    set.inner = set.margin + set.inside > 1 ? -(set.margin + set.inside) : -1;
    return true;
}

bool collectOuts(Expansion& x, std::string& error) {
    for (const json& e : x.edits) {
        if (!isTabOut(e)) continue;
        if (!checkKeys(e, error)) return false;
        std::vector<std::string> refs = refsOf(e, x.body);
        if (refs.empty()) {
            error = "tab_out needs refs: the pinned parts to move out, e.g. [\"PAD3\", \"PAD4\"]";
            return false;
        }
        Settings set;
        if (!settingsOf(e, x.corners.R, set, error)) return false;
        for (const std::string& r : refs) {
            Out o;
            if (!makeOut(r, x.base, x.working, x.body, x.findPart, set, x.corners.cut, o, error)) return false;
            x.outs.push_back(std::move(o));
        }
    }
    // The later passes compare each out only with its next neighbour, so they depend on this order
    // by edge and then by place along it.
    std::stable_sort(x.outs.begin(), x.outs.end(), [](const Out& a, const Out& b) {
        if (a.edge != b.edge) return a.edge < b.edge;
        return a.pinAlong < b.pinAlong;
    });
    return true;
}

// The outs of each edge spaced by their gaps, centred on where they were and kept on the edge.
bool spreadAlongEdges(Expansion& x, std::string& error) {
    const std::vector<Out>& outs = x.outs;
    std::vector<double>& pos = x.pos;
    pos.assign(outs.size(), 0.0);
    // Each round handles the run of outs that share an edge, from g up to end.
    for (size_t g = 0; g < outs.size();) {
        size_t end = g + 1;
        while (end < outs.size() && outs[end].edge == outs[g].edge) ++end;
        pos[g] = outs[g].pinAlong;
        for (size_t i = g + 1; i < end; ++i) {
            const Out& p = outs[i - 1];
            const Out& q = outs[i];
            // Neighbours keep their old distance unless the copper gap needs more. With copper 1
            // mm to either side of both pins and a gap of 2, they need 4 mm, so pins at 10 and 13
            // become 10 and 14.
            pos[i] = pos[i - 1] + std::max(q.pinAlong - p.pinAlong, p.copperHi - q.copperLo + std::max(p.gapMm, q.gapMm));
        }
        // Spreading went only one way, so the row is shifted back to its old middle: 10 and 14
        // become 9.5 and 13.5.
        double centre = 0.5 * (outs[g].pinAlong + outs[end - 1].pinAlong) - 0.5 * (pos[g] + pos[end - 1]);
        for (size_t i = g; i < end; ++i) pos[i] += centre;
        double from = pos[g] + outs[g].lo, to = pos[end - 1] + outs[end - 1].hi;
        if (to - from > outs[g].edgeLength) {
            error = "tab_out: " + std::to_string(end - g) + " pads out through one edge need " + mm(to - from, 2) +
                    " mm of it kept " + mm(outs[g].gapMm, 2) + " mm apart, and it has " + mm(outs[g].edgeLength, 2) +
                    " mm: pass a smaller gap_mm, or fewer refs";
            return false;
        }
        // Slides the whole row back onto the edge when it hangs over one end. As the row was just
        // found to fit, this can't push it off the other end. A row ending at 20.8 on a 20 mm edge
        // moves by -0.8.
        double move = from < 0 ? -from : (to > outs[g].edgeLength ? outs[g].edgeLength - to : 0);
        for (size_t i = g; i < end; ++i) pos[i] += move;
        g = end;
    }
    return true;
}

// Each out's new pin and its tab, and the line the notes tell of it.
void pinOuts(Expansion& x) {
    const std::vector<Out>& outs = x.outs;
    const std::vector<double>& pos = x.pos;
    for (size_t i = 0; i < outs.size(); ++i) {
        const Out& o = outs[i];
        double along = pos[i] - o.pinAlong;
        // The pin moves outwards by its shift and sideways by what the spreading added; its
        // rotation is kept.
        Vec at = o.pin.at + o.outward * o.shift + o.along * along;
        x.tabs.push_back({o.edge, o.origin, o.along, o.outward, pos[i] + o.lo, pos[i] + o.hi, o.inner, o.outer});
        std::string why = o.pin.why.empty() ? std::string("pinned") : o.pin.why;
        // An ending from an earlier move is cut off before the new one is added, so repeated moves
        // don't pile them up.
        size_t cutAt = why.find(kTabEnding);
        if (cutAt != std::string::npos) why.erase(cutAt);
        why += kTabEnding;
        x.tabList.push_back({{"action", "remove"}, {"id", o.ref}});
        x.tabList.push_back({{"action", "pin_part"},
                             {"ref", o.ref},
                             {"at_mm", jpoint(at)},
                             {"rotation_deg", o.pin.rotationDeg},
                             {"why", why}});
        x.lines += "  " + o.ref + " out " + mm(o.shift, 2) + " mm through the edge it was nearest";
        if (std::fabs(along) >= 0.005) x.lines += " and " + mm(std::fabs(along), 2) + " mm along it";
        x.lines += ", to (" + mm(at.x, 2) + ", " + mm(at.y, 2) + ")";
        // Reports the copper gap really reached, which is larger than gap_mm where the parts stood
        // further apart to begin with.
        if (i + 1 < outs.size() && outs[i + 1].edge == o.edge) {
            const Out& q = outs[i + 1];
            x.lines += "; " + mm((pos[i + 1] + q.copperLo) - (pos[i] + o.copperHi), 2) + " mm of copper to " + q.ref;
        }
        x.lines += "\n";
    }
}

// Tabs of one edge closer than the merge distance become one.
void mergeTabs(Expansion& x) {
    // Sorted afresh by lo, because the outs are ordered by their pins and a wide part can begin
    // before a neighbour whose pin comes first.
    std::vector<Tab> sorted = x.tabs;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Tab& a, const Tab& b) {
        if (a.edge != b.edge) return a.edge < b.edge;
        return a.lo < b.lo;
    });
    for (const Tab& t : sorted) {
        // A notch narrower than two corner radii has no room for the rounding on both its sides,
        // so the tabs are joined across it. With R = 1 a 1.5 mm notch is closed and one of 2 mm
        // stays. The joined tab takes the deepest inner and the furthest outer of its members.
        if (!x.merged.empty() && x.merged.back().edge == t.edge && t.lo - x.merged.back().hi < x.corners.merge) {
            Tab& m = x.merged.back();
            m.hi = std::max(m.hi, t.hi);
            m.inner = std::min(m.inner, t.inner);
            m.outer = std::max(m.outer, t.outer);
        } else {
            x.merged.push_back(t);
        }
    }
}

// The outline as the union of the working body and the tabs, wound as the body is.
bool growOutline(Expansion& x, std::string& error) {
    json pieces = json::array({{{"points_mm", pointsJson(x.working)}}});
    double workingSign = AIGeom::shoelaceSum(x.working);
    for (const Tab& t : x.merged) {
        std::vector<Vec> c = {t.origin + t.along * t.lo + t.outward * t.inner, t.origin + t.along * t.hi + t.outward * t.inner,
                              t.origin + t.along * t.hi + t.outward * t.outer, t.origin + t.along * t.lo + t.outward * t.outer};
        // Whether the corners run clockwise depends on the edge's direction and its outward side,
        // so each tab is turned to match the body's winding before the union.
        if ((AIGeom::shoelaceSum(c) > 0) != (workingSign > 0)) std::reverse(c.begin(), c.end());
        json pts = json::array();
        for (const Vec& p : c) pts.push_back(jpoint(p));
        pieces.push_back({{"points_mm", pts}});
    }
    x.setOuter = {{"action", "set_outer"}, {"union", pieces}};
    if (x.corners.R > 0) x.setOuter["corner_radius_mm"] = x.corners.R;
    std::string text;
    // The grown ring is computed from the very edit that will be sent, so a shape that can't be
    // built fails here and the notes can state the new size.
    if (!ring(x.setOuter, x.grown, text)) {
        error = "tab_out: " + text;
        return false;
    }
    return true;
}

// A keepout under each tab (bottom), and one between neighbouring parts sharing a tab (top).
void addKeepouts(Expansion& x) {
    const double inset = x.corners.inset;
    // Adds exactly one keepout for each merged tab, before the top ones; notesOf relies on that
    // when it splits the count. Sides and outer end are drawn in by the inset to stay clear of the
    // rounded outline, while the inner end keeps the tab's full depth.
    for (size_t k = 0; k < x.merged.size(); ++k) {
        const Tab& t = x.merged[k];
        x.keepouts.push_back(keepout("tab-" + std::to_string(k + 1) + "-under", t.origin, t.along, t.outward,
                                     t.lo + inset, t.hi - inset, t.inner, t.outer - inset, "bottom",
                                     "the other side of the wire pads on this tab: soldering a lead heats whatever "
                                     "stands there"));
    }
    const std::vector<Out>& outs = x.outs;
    const std::vector<double>& pos = x.pos;
    for (size_t i = 0; i + 1 < outs.size(); ++i) {
        const Out& p = outs[i];
        const Out& q = outs[i + 1];
        // Uses the same distance as mergeTabs, so only neighbours close enough to share a tab get
        // a strip between them.
        if (p.edge != q.edge || (pos[i + 1] + q.lo) - (pos[i] + p.hi) >= x.corners.merge) continue;
        // The strip runs between the two parts' own extents, 0.05 mm off each. Parts ending at 12
        // and starting at 13.5 give 12.05 to 13.45; a strip under 0.1 mm is left out.
        double from = pos[i] + p.partHi + 0.05, to = pos[i + 1] + q.partLo - 0.05;
        if (to - from < 0.1) continue;
        x.keepouts.push_back(keepout("tab-" + p.ref + "-" + q.ref, p.origin, p.along, p.outward, from, to, p.inner,
                                     std::max(p.outer, q.outer) - inset, "top",
                                     "between " + p.ref + " and " + q.ref +
                                         " on their tab: the iron's and the wire's room"));
    }
}

// The edits with the first tab_out replaced by what it expands to and the others dropped.
json rewritten(const Expansion& x) {
    json out = json::array();
    bool placed = false;
    for (const json& e : x.edits) {
        if (!isTabOut(e)) {
            out.push_back(e);
            continue;
        }
        // The first tab_out already carries the outs of all of them, so the later ones vanish.
        // Other edits keep their order around it.
        if (placed) continue;
        placed = true;
        // Old keepouts go first to free their ids, then comes the outline, then the pins and the
        // new keepouts that stand on it.
        for (const std::string& id : x.body.oldKeepouts) out.push_back({{"action", "remove"}, {"id", id}});
        out.push_back(x.setOuter);
        for (const json& t : x.tabList) out.push_back(t);
        for (const json& m : x.body.moves) out.push_back(m);
        for (const json& k : x.keepouts) out.push_back(k);
    }
    return out;
}

std::string notesOf(const Expansion& x) {
    size_t M = x.merged.size(), K = x.keepouts.size();
    std::string notes = "TABS: ";
    if (x.body.has) notes += "the body made " + x.body.size + "; ";
    notes += std::to_string(x.outs.size()) + " part(s) out of the edge on " + std::to_string(M) +
             " tab(s); the board grows from " + extentOf(x.base.outline) + " to " + extentOf(x.grown) +
             " (its size is the person's to accept)\n";
    notes += x.lines;
    notes += x.body.notes;
    // K - M can't go below zero, because addKeepouts has put in one keepout per tab before any
    // other. This must therefore run after that pass.
    notes += "  the tabs are kept for their pads: " + std::to_string(M) + " keepout(s) for parts under them (bottom), " +
             std::to_string(K - M) + " between them (top); copper may cross\n";
    return notes;
}

// Runs the passes in the order their data needs: the base and the body give the working ring, the
// corner sizes feed makeOut, and the spread positions feed the pins, tabs and keepouts. Edits that
// are no array, or hold no tab_out, come back untouched with true.
bool expand(json& edits, const Definition& current, const FindPart& findPart, std::string& notes,
            std::string& error) {
    if (!edits.is_array()) return true;
    size_t first = firstTabOut(edits);
    if (first == edits.size()) return true;

    Expansion x(edits, findPart, baseBefore(edits, first, current));
    if (!checkCall(edits, x.base, findPart, error)) return false;
    if (!prepareBody(edits, x.base, findPart, x.body, error)) return false;
    x.working = x.body.has ? x.body.ring : x.base.outline;
    x.corners = cornersOf(edits);
    if (!collectOuts(x, error) || !spreadAlongEdges(x, error)) return false;
    pinOuts(x);
    mergeTabs(x);
    if (!growOutline(x, error)) return false;
    addKeepouts(x);
    notes = notesOf(x);
    // Assigned last, and only once the full replacement has been built, so a failure in an earlier
    // pass leaves the caller's edits as they were.
    edits = rewritten(x);
    return true;
}

} // namespace

// The entry point to the expansion. Exceptions, such as those of the JSON library, become an error
// text, and the notes are emptied on failure so that no half-told result gets into a reply.
bool expandTabs(json& edits, const Definition& current, const FindPart& findPart, std::string& notes,
                std::string& error) {
    notes.clear();
    error.clear();
    try {
        if (expand(edits, current, findPart, notes, error)) return true;
    } catch (const std::exception& e) {
        error = std::string("tab_out could not be worked out: ") + e.what();
    }
    notes.clear();
    return false;
}

} // namespace AIBoardShapeTool
