/*
 * Checks whether a set of parts can fit on a board, by area and by height, and words the result
 * for a person. In assess the measuring steps fill a shared Report and the judging steps read it
 * back, so each judge must run after its own measure, and the joint verdict comes last. The checks
 * can prove a misfit but not a fit, since shape and placement are not examined. sidesText and
 * byBlock run assess again and regroup the same parts by side and by block. courtyardClaim stands
 * apart and works on polygons, splitting courtyard area into what lies inside a box and what
 * reaches past it.
 */
#include "board/board_fit.h"
#include "board/board_fit_detail.h"
#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace AIBoardFit {

using AIBoardDefinition::Definition;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;
using detail::addFinding;
using detail::n0;
using detail::n1;

namespace {

std::string count(int v) { return std::to_string(v); }

// The one test for whether a part enters the area totals. A bound footprint with zero area counts
// as unknown, so it can't slip through as a part that takes no room.
bool counted(const PartArea& p) { return p.footprintBound && p.areaMm2 > 0; }

// Fewer than three points enclose no area, so such an outline is treated as if there were none.
bool hasOutline(const Definition& d) { return d.hasOutline && d.outline.size() >= 3; }

// Unlike verdictName, a value outside the four verdicts gives an empty string here, so the summary
// simply starts without a label.
const char* prefix(int v) {
    switch (v) {
        case FITS: return "FITS: ";
        case TIGHT: return "TIGHT: ";
        case UNKNOWN: return "UNKNOWN: ";
        case WILL_NOT_FIT: return "WILL NOT FIT: ";
        default: return "";
    }
}

// Sutherland-Hodgman step against n.P <= k.
AIBoardDefinition::Ring clip(const AIBoardDefinition::Ring& ring, double nx, double ny, double k) {
    // Keeps the part of the ring on the side where n.P is at most k. An empty ring gives an empty
    // result, and a concave one may come back with edges running along the clip line.
    AIBoardDefinition::Ring out;
    size_t m = ring.size();
    for (size_t i = 0; i < m; ++i) {
        const auto& p = ring[i];
        const auto& q = ring[(i + 1) % m];
        // f and g are the signed offsets of the edge's two ends from the line: negative is inside,
        // zero is on it.
        double f = nx * p.x + ny * p.y - k, g = nx * q.x + ny * q.y - k;
        if (f <= 0) out.push_back(p);
        // Strict signs on both ends mean a vertex lying exactly on the line is added once, by the
        // test above, and not again as a crossing.
        if ((f < 0 && g > 0) || (f > 0 && g < 0)) {
            // The fraction of the way from p to q where the offset reaches zero. With f = -1 and g
            // = 3, t = -1 / -4 = 0.25. The signs differ here, so f - g can't be zero.
            double t = f / (f - g);
            out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
        }
    }
    return out;
}

} // namespace

// refs may be a list cut short at the caller's limit while total is the full count. When total is
// larger, the ellipsis shows that names were left out: two refs with a total of 5 read "R1, R2,
// …".
std::string refList(const std::vector<std::string>& refs, int total) {
    std::string s;
    for (size_t i = 0; i < refs.size(); ++i) s += (i ? ", " : "") + refs[i];
    if (total > static_cast<int>(refs.size())) s += ", …";
    return s;
}

// Appends at the end, so findings stay in the order the judging steps run: area, keepouts, height,
// then the closing note.
void detail::addFinding(std::vector<Finding>& out, Severity level, const std::string& code, const std::string& text,
                        const std::string& fix, const std::string& subject) {
    Finding f;
    f.level = level;
    f.subject = subject;
    f.text = text;
    f.fix = fix;
    f.code = code;
    out.push_back(std::move(f));
}

std::string number(double v, int decimals) {
    // Positive infinity gets a fixed word; negative infinity and NaN go on to the ordinary
    // formatting.
    if (std::isinf(v) && v > 0) return "inf";
    return AIText::fixed(v, decimals);
}

std::string verdictName(int v) {
    switch (v) {
        case FITS: return "FITS";
        case TIGHT: return "TIGHT";
        case WILL_NOT_FIT: return "WILL NOT FIT";
        default: return "UNKNOWN";
    }
}

// Gives the factor that part area is multiplied by to allow for the room around parts. It falls as
// layers are added, and a count of zero or below gets the same 2.0 as a two-layer board.
double packingForLayers(int layers) {
    if (layers == 1) return 2.5;
    if (layers == 2 || layers == 3) return 2.0;
    if (layers == 4 || layers == 5) return 1.6;
    if (layers >= 6) return 1.4;
    return 2.0;
}

// Writes one line per part with a keepout and ends each with a newline. Both callers depend on
// that ending: assess cuts off the last character, and sidesText splits on it.
std::string keepoutText(const std::vector<PartArea>& parts) {
    std::string s;
    for (const PartArea& p : parts) {
        // Written as a negated comparison so that a NaN area is skipped along with zero and
        // negative ones.
        if (!(p.keepoutMm2 > 0)) continue;
        s += p.ref + " (" + p.footprint + "): its courtyard reaches past its body by " + n0(p.keepoutMm2) + " mm2 — " +
             (p.keepoutWhy.empty() ? std::string("a keepout drawn into the courtyard") : p.keepoutWhy) +
             ", not the part's body or pads. Not counted as room the part takes; it is room nothing else may take: "
             "no copper and no part in it. ";
        s += p.edgeReason.empty()
                 ? "Keep it clear on the board."
                 : "The part stands at the board's edge, so the keepout goes off the board past the edge (the antenna "
                   "overhanging, the usual way) or lies clear beside it if the antenna is flush — where it goes is the "
                   "person's call.";
        s += "\n";
    }
    return s;
}

namespace {

// The board's area, the parts' and what they need with their packing; the ratio of the two.
void measureArea(Report& r, const Definition& def, const std::vector<PartArea>& parts, const Options& options) {
    const size_t limit = options.listLimit;
    r.boardMm2 = def.area();
    for (const auto& k : def.keepouts)
        if (k.noParts) r.keepoutMm2 += AIBoardDefinition::ringArea(k.ring);
    // Room for parts on one side. Clamped at zero because the keepouts together can add up to more
    // than the board.
    double oneSide = std::max(r.boardMm2 - r.keepoutMm2, 0.0);
    // Keepouts are taken off every side counted: 1000 mm2 of board with 100 mm2 of keepout gives
    // 900 on one side and 1800 on two.
    r.usableMm2 = oneSide * (options.sides > 1 ? options.sides : 1);
    for (const PartArea& p : parts) {
        if (counted(p)) {
            ++r.partsKnown;
            r.partsMm2 += p.areaMm2;
        } else {
            ++r.partsUnknown;
            // Only the list of names stops at the limit; the count keeps going, and refList
            // compares the two.
            if (r.unknownRefs.size() < limit) r.unknownRefs.push_back(p.ref);
        }
    }
    // A factor below 1 would claim that parts need less than their own area, so it is raised to 1.
    const double pk = std::max(options.packing, 1.0);
    r.needMm2 = r.partsMm2 * pk;
    for (const PartArea& p : parts)
        if (counted(p) && !p.topReason.empty()) {
            ++r.topParts;
            r.topMm2 += p.areaMm2;
        }
    r.topNeedMm2 = pk * r.topMm2;
    r.topUsableMm2 = oneSide;

    // With no usable area the division is avoided: any need makes the ratio infinite, which
    // judgeArea reads as over the limit, and no need makes it 0.
    if (r.usableMm2 > 0)
        r.ratio = r.needMm2 / r.usableMm2;
    else
        r.ratio = r.needMm2 > 0 ? std::numeric_limits<double>::infinity() : 0;
    // On a two-sided board the total can fit while the parts bound to the top do not. Take 900 mm2
    // per side and a factor of 2: 600 mm2 of parts need 1200 of 1800, or 0.67, but if 500 mm2 of
    // them must be on top they need 1000 of 900, or 1.11. The worse ratio is kept, and topBound
    // records that the top side set it.
    if (options.sides > 1 && r.topNeedMm2 > 0 && r.boardMm2 - r.keepoutMm2 > 0) {
        double top = r.topNeedMm2 / r.topUsableMm2;
        if (top > r.ratio) {
            r.ratio = top;
            r.topBound = true;
        }
    }
}

void judgeArea(Report& r, const Options& options) {
    // Comes first because the later messages compare need with available area, which says little
    // when nothing is available. A board without usable area and without any counted need has
    // ratio 0 and passes this branch by.
    if (r.usableMm2 <= 0 && r.ratio > 1) {
        r.areaVerdict = WILL_NOT_FIT;
        addFinding(r.findings, Severity::Blocker, "fit: no usable area",
                   "the board's keepouts forbid parts on all of it (" + n0(r.keepoutMm2) + " mm2 of keepout on " +
                       n0(r.boardMm2) + " mm2 of board), so no part fits anywhere",
                   "check the keepouts — one of them is likely the whole board");
    } else if (r.ratio > 1 && r.topBound) {
        r.areaVerdict = WILL_NOT_FIT;
        addFinding(r.findings, Severity::Blocker, "fit: top side over the limit",
                   count(r.topParts) + " part(s) must be on the top side (keys, lights, ports) and need about " +
                       n0(r.topNeedMm2) + " mm2 of it; the top side offers " + n0(r.topUsableMm2) +
                       " mm2. The bottom side cannot take them",
                   "use a larger board, or decide which of them may go underneath");
    } else if (r.ratio > 1) {
        // Tested before the unknown parts are considered: the known parts already exceed the
        // board, and unbound ones can only add to that, so the verdict is certain.
        r.areaVerdict = WILL_NOT_FIT;
        std::string text = "this design needs about " + n0(r.needMm2) + " mm2 and the board offers " +
                           n0(r.usableMm2) + " mm2";
        if (r.partsUnknown >= 1)
            text += " — and " + count(r.partsUnknown) + " part(s) are not bound yet, which can only add to it";
        addFinding(r.findings, Severity::Blocker, "fit: over the limit", text,
                   "use a larger board, move parts to the second side, or drop something");
    } else if (r.partsUnknown >= 1) {
        // The known parts fit so far, but the total is incomplete, so neither FITS nor TIGHT can
        // be claimed.
        r.areaVerdict = UNKNOWN;
        addFinding(r.findings, Severity::Warning, "fit: unknown parts",
                   count(r.partsUnknown) + " part(s) have no footprint bound, so their area is unknown: " +
                       refList(r.unknownRefs, r.partsUnknown),
                   "bind their footprints, then ask again");
    } else if (r.ratio > options.tightRatio) {
        // Reached with a ratio above the tight threshold and up to 1 inclusive; need exactly equal
        // to the usable area is not treated as over.
        r.areaVerdict = TIGHT;
        addFinding(r.findings, Severity::Warning, "fit: tight",
                   "the board is about " + n0(r.ratio * 100) + "% committed before anything is placed",
                   "expect to spend time on placement, or grow the board");
    } else {
        r.areaVerdict = FITS;
    }
}

// The case's headroom less the margin, and the tallest part that must stand in it; returns the
// headroom before the margin.
double measureHeight(Report& r, const Definition& def, const std::vector<PartArea>& parts, const Options& options) {
    const size_t limit = options.listLimit;
    r.caseKnown = def.interiorHeightMm > 0;
    double room = def.topHeadroomMm();
    // With two sides the deeper of the two headrooms is taken, so a part is called too tall only
    // when it exceeds both.
    if (options.sides >= 2 && def.bottomHeadroomMm() > room) room = def.bottomHeadroomMm();
    // A negative margin is treated as zero so that it can't add headroom, and a margin larger than
    // the room leaves zero.
    r.roomMm = std::max(room - std::max(options.marginMm, 0.0), 0.0);

    for (const PartArea& p : parts) {
        // A part under an opening in the case is left out of the height counts altogether, so it
        // can neither become the tallest part nor make the height verdict unknown.
        if (!AIBoardDefinition::openingUnder(def, p.ref).empty()) {
            ++r.throughLid;
            if (r.throughLidRefs.size() < limit) r.throughLidRefs.push_back(p.ref);
        } else if (p.heightMm > 0) {
            ++r.heightsKnown;
            // The strict comparison keeps the first of several equally tall parts as the one named
            // in the messages.
            if (p.heightMm > r.tallestMm) {
                r.tallestMm = p.heightMm;
                r.tallestRef = p.ref;
            }
        } else {
            ++r.heightsUnknown;
            if (r.noHeightRefs.size() < limit) r.noHeightRefs.push_back(p.ref);
        }
    }
    // Zero here can also mean that there is no room at all, so judgeHeight has to test roomMm
    // before it trusts this ratio.
    r.heightRatio = r.roomMm > 0 ? r.tallestMm / r.roomMm : 0;
    return room;
}

// Follows the same order as judgeArea: a proven misfit outranks missing data, and missing data
// outranks tight or fits. room is the headroom before the margin and is used just for the message
// that shows how the margin consumed it.
void judgeHeight(Report& r, const Options& options, double room) {
    if (!r.caseKnown) {
        r.heightVerdict = UNKNOWN;
        if (r.heightsKnown > 0)
            addFinding(r.findings, Severity::Note, "fit: no case height",
                       "part heights are known (tallest: " + r.tallestRef + " at " + n1(r.tallestMm) +
                           " mm) but nothing states how deep the case is, so nothing was checked against a lid",
                       "set_heights on the board definition with the case's interior height");
    } else if (r.roomMm <= 0) {
        r.heightVerdict = WILL_NOT_FIT;
        addFinding(r.findings, Severity::Blocker, "fit: no headroom",
                   "the case leaves " + n1(room) + " mm above the board and " + n1(options.marginMm) +
                       " mm of that is assembly margin, so there is no room for any part at all",
                   "correct the case dimensions, or lower the margin if it is genuinely not needed");
    } else if (r.heightRatio > 1) {
        // One known part over the height settles the verdict, whatever the parts without heights
        // turn out to be.
        r.heightVerdict = WILL_NOT_FIT;
        std::string text =
            r.tallestRef + " stands " + n1(r.tallestMm) + " mm and there is " + n1(r.roomMm) + " mm to stand in";
        if (r.heightsUnknown >= 1)
            text += " — and " + count(r.heightsUnknown) + " part(s) have no height, which can only make it worse";
        addFinding(r.findings, Severity::Blocker, "fit: over the height", text,
                   "a shorter part in that package, lay it down, or a deeper case", r.tallestRef);
    } else if (r.heightsUnknown >= 1) {
        r.heightVerdict = UNKNOWN;
        addFinding(r.findings, Severity::Warning, "fit: unknown heights",
                   count(r.heightsUnknown) + " part(s) have no researched height, so nothing can say the lid closes: " +
                       refList(r.noHeightRefs, r.heightsUnknown),
                   "research their packages, then ask again");
    } else if (r.heightRatio > options.tightRatio) {
        // For example, 8.0 mm of headroom less a 0.5 mm margin leaves 7.5 mm; a 6.8 mm part uses
        // about 91% of it, which is tight if the threshold is 0.9.
        r.heightVerdict = TIGHT;
        addFinding(r.findings, Severity::Warning, "fit: tight on height",
                   r.tallestRef + " at " + n1(r.tallestMm) + " mm uses " + n0(r.heightRatio * 100) + "% of the " +
                       n1(r.roomMm) + " mm available",
                   "check it against the real enclosure before committing", r.tallestRef);
    } else {
        r.heightVerdict = FITS;
    }

    // Added whatever the verdict, so the reader knows which parts the height check passed over.
    if (r.throughLid >= 1)
        addFinding(
            r.findings, Severity::Note, "fit: through the lid",
            count(r.throughLid) +
                " part(s) are pinned under openings of the case and stand through the lid, so its height does not "
                "apply to them: " +
                refList(r.throughLidRefs, r.throughLid),
            "");
}

// The verdict of area and height together (area alone with no case), and what the check is.
void judgeAll(Report& r) {
    if (!r.caseKnown) {
        r.verdict = r.areaVerdict;
    } else {
        // Values outside 0 to 3 become UNKNOWN first, so that a stray number can't win or lose the
        // comparison below.
        auto norm = [](int v) { return v < 0 || v > 3 ? int(UNKNOWN) : v; };
        // The higher number wins, so the numeric order of the verdict constants decides which of
        // the two verdicts prevails. Renumbering them changes this result.
        r.verdict = std::max(norm(r.areaVerdict), norm(r.heightVerdict));
    }
    // The note on the limits of the check is left out when the verdict is UNKNOWN, since nothing
    // was proved either way.
    if (r.verdict != UNKNOWN)
        addFinding(r.findings, Severity::Note, "fit: what this check is",
                   r.caseKnown
                       ? "this compares AREA and HEIGHT. It can prove a design will not fit; it cannot prove one will "
                         "— shape, connector positions and keepouts decide the rest, and the tallest part still has "
                         "to be somewhere the case is deep enough"
                       : "this compares AREA only, because nothing states how deep the case is. It can prove a design "
                         "will not fit; it cannot prove one will — shape, connector positions and keepouts decide the "
                         "rest",
                   "");
}

} // namespace

// Without a usable outline the report returns with a single warning and nothing measured, so
// callers must cope with its fields at their initial values.
Report assess(const Definition& def, const std::vector<PartArea>& parts, const Options& options) {
    Report r;
    if (!hasOutline(def)) {
        addFinding(r.findings, Severity::Warning, "fit: no board",
                   "no board outline has been imported, so nothing says how much room this design has",
                   "import the enclosure drawing (SVG or DXF)");
        return r;
    }
    measureArea(r, def, parts, options);
    judgeArea(r, options);
    std::string keep = keepoutText(parts);
    // Drops the final newline; with several parts the inner newlines stay within the one finding.
    if (!keep.empty()) addFinding(r.findings, Severity::Note, "fit: keepouts", keep.substr(0, keep.size() - 1), "");
    const double room = measureHeight(r, def, parts, options);
    judgeHeight(r, options, room);
    judgeAll(r);
    return r;
}

std::string Report::summary() const {
    std::string s = prefix(verdict);
    const std::string pct = n0(ratio * 100);
    // The top-side wording applies only when that ratio led to a tight or failing verdict. With
    // parts still unknown, the text about missing footprints matters more and is reached further
    // down.
    if (topBound && (areaVerdict == TIGHT || areaVerdict == WILL_NOT_FIT)) {
        s += "the " + count(topParts) + " part(s) that must be on top need about " + n0(topNeedMm2) +
             " mm2 and the top side has " + n0(topUsableMm2) + " mm2 (" + pct + "%) — the bottom side does not help them.";
    } else if (areaVerdict == FITS) {
        s += count(partsKnown) + " part(s) need about " + n0(needMm2) + " mm2 of " + n0(usableMm2) +
             " mm2 available (" + pct + "%). Area is not the constraint — shape, connectors and keepouts still can be.";
    } else if (areaVerdict == TIGHT) {
        s += count(partsKnown) + " part(s) need about " + n0(needMm2) + " mm2 of " + n0(usableMm2) +
             " mm2 available (" + pct + "%). It can be done and it will be work.";
    } else if (areaVerdict == WILL_NOT_FIT) {
        s += count(partsKnown) + " part(s) need about " + n0(needMm2) + " mm2 of board and there is " +
             n0(usableMm2) + " mm2. No arrangement fixes a shortfall of area.";
    } else if (areaVerdict == UNKNOWN) {
        // judgeArea gives UNKNOWN only when at least one part is uncounted, so a count of zero
        // here points to a report that stopped at the missing outline.
        if (partsUnknown <= 0)
            s += "there is no board shape to measure against.";
        else
            s += count(partsUnknown) + " of " + count(partsKnown + partsUnknown) +
                 " part(s) have no footprint, so there is no honest area total. Bind them and ask again.";
    }
    if (caseKnown) {
        s += " Height: ";
        if (throughLid > 0) s += "(" + count(throughLid) + " part(s) stand through the lid's openings) ";
        switch (heightVerdict) {
            case FITS:
                s += "the tallest part (" + tallestRef + ", " + n1(tallestMm) + " mm) clears the " + n1(roomMm) +
                     " mm available — though it still has to sit where the case is that deep.";
                break;
            case TIGHT:
                s += tallestRef + " at " + n1(tallestMm) + " mm uses " + n0(heightRatio * 100) + "% of the " +
                     n1(roomMm) + " mm available.";
                break;
            case UNKNOWN:
                s += count(heightsUnknown) + " of " + count(heightsKnown + heightsUnknown) +
                     " part(s) have no researched height, so nothing says the lid closes.";
                break;
            case WILL_NOT_FIT:
                // With no room left, tallestRef may be empty, so this case gets a sentence that
                // names no part.
                if (roomMm <= 0)
                    s += "the case leaves no usable room above the board at all.";
                else
                    s += tallestRef + " stands " + n1(tallestMm) + " mm and there is " + n1(roomMm) +
                         " mm. No arrangement makes a part shorter.";
                break;
            default: break;
        }
    } else if (heightsKnown > 0 || heightsUnknown > 0) {
        s += " Height was not checked: nothing states how deep the case is.";
    }
    return s;
}

// Compares the same parts on one side and on both, whatever options.sides says, then gives the
// smallest board area that could do. The totals are summed here as well, so that last figure is
// available even without an outline.
std::string sidesText(const Definition& def, const std::vector<PartArea>& parts, const Options& options) {
    const double pk = std::max(options.packing, 1.0);
    int noArea = 0;
    double total = 0, topTotal = 0;
    // A vector of pairs keeps the reasons in the order they first appear among the parts, which a
    // map would lose.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const PartArea& p : parts) {
        if (!counted(p)) {
            ++noArea;
            continue;
        }
        total += p.areaMm2;
        if (p.topReason.empty()) continue;
        topTotal += p.areaMm2;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == p.topReason; });
        if (it == groups.end()) {
            groups.push_back({p.topReason, {}});
            // push_back may have moved the storage, so the iterator is taken afresh before it is
            // used.
            it = groups.end() - 1;
        }
        it->second.push_back(p.ref);
    }
    std::string s = "FIT BY SIDE (packing factor " + n1(pk) + ", " + std::to_string(parts.size()) + " part(s)";
    if (noArea > 0) s += ", " + count(noArea) + " with no area yet — they can only add";
    s += ")\n";
    if (hasOutline(def)) {
        // Works on copies so that only the side count differs between the two runs and the
        // caller's options stay as they were.
        Options one = options, two = options;
        one.sides = 1;
        two.sides = 2;
        Report a = assess(def, parts, one), b = assess(def, parts, two);
        s += "  this board, " + n0(a.topUsableMm2) + " mm2 usable per side:\n";
        s += "    top side only: " + verdictName(a.areaVerdict) + " — needs " + n0(a.needMm2) + " of " +
             n0(a.usableMm2) + " mm2 (" + n0(a.ratio * 100) + "%)\n";
        s += "    both sides:    " + verdictName(b.areaVerdict) + " — ";
        if (b.topBound)
            s += "the top side's own parts need " + n0(b.topNeedMm2) + " of " + n0(b.topUsableMm2) + " mm2 (" +
                 n0(b.ratio * 100) + "%); the bottom side does not help them\n";
        else
            s += "needs " + n0(b.needMm2) + " of " + n0(b.usableMm2) + " mm2 (" + n0(b.ratio * 100) +
                 "%), with the top side's own parts at " + n0(b.topNeedMm2) + " of " + n0(b.topUsableMm2) + "\n";
    } else {
        s += "  no board outline yet\n";
    }
    s += "  must be on the TOP side (defaults — the user may say otherwise): ";
    if (groups.empty()) {
        s += "none recognised\n";
    } else {
        size_t refs = 0;
        for (const auto& g : groups) refs += g.second.size();
        s += std::to_string(refs) + " part(s), " + n0(topTotal) + " mm2 of courtyard\n";
        for (const auto& g : groups) {
            s += "    " + std::to_string(g.second.size()) + " — " + g.first + ": ";
            // Shows at most six refs per reason, independent of listLimit; the count in front is
            // still the full one.
            for (size_t i = 0; i < g.second.size() && i < 6; ++i) s += (i ? ", " : "") + g.second[i];
            if (g.second.size() > 6) s += ", …";
            s += "\n";
        }
    }
    // Two sides can at best share the load evenly, but top-only parts can't be shared. With a
    // factor of 2, 600 mm2 in total and 400 of it top-only, one side needs 1200 mm2, and both
    // sides need the larger of 600 and 800, so 800 mm2 each.
    s += "  LEAST usable board area: top side only >= " + n0(pk * total) + " mm2; both sides >= " +
         n0(std::max(pk * total * 0.5, pk * topTotal)) +
         " mm2 (the larger of half of everything, and all of the top-only parts)\n";
    std::string keep = keepoutText(parts);
    if (!keep.empty()) {
        s += "  KEEPOUTS drawn into courtyards (not in the areas above):\n";
        size_t at = 0;
        // Relies on the text ending in a newline. Otherwise find would return npos, adding 1 would
        // wrap to 0, and the loop would start over without end.
        while (at < keep.size()) {
            size_t end = keep.find('\n', at);
            s += "    " + keep.substr(at, end - at) + "\n";
            at = end + 1;
        }
    }
    return s;
}

// Groups demand by block, largest first. Where there is usable area, the shares add up to total
// need over usable area, which equals the report's ratio unless the top side set it.
std::vector<BlockDemand> byBlock(const Definition& def, const std::vector<PartArea>& parts, const Options& options) {
    Report r = assess(def, parts, options);
    std::vector<BlockDemand> blocks;
    // Holds positions in blocks rather than pointers, because push_back can move the elements.
    std::map<std::string, size_t> index;
    for (const PartArea& p : parts) {
        auto it = index.find(p.block);
        if (it == index.end()) {
            // blocks.size() is read before the new entry is pushed, so it is the index that entry
            // is about to get.
            it = index.emplace(p.block, blocks.size()).first;
            blocks.push_back({});
            blocks.back().block = p.block;
        }
        BlockDemand& b = blocks[it->second];
        if (counted(p)) {
            ++b.parts;
            b.areaMm2 += p.areaMm2;
        } else {
            // A block made up only of unknown parts is still listed, with zero need, so it isn't
            // lost from the result.
            ++b.unknownParts;
        }
    }
    for (BlockDemand& b : blocks) {
        b.needMm2 = b.areaMm2 * std::max(options.packing, 1.0);
        b.share = r.usableMm2 > 0 ? b.needMm2 / r.usableMm2 : 0;
    }
    // The stable sort keeps blocks with equal need in the order they first appeared, so the output
    // is repeatable.
    std::stable_sort(blocks.begin(), blocks.end(),
                     [](const BlockDemand& a, const BlockDemand& b) { return a.needMm2 > b.needMm2; });
    return blocks;
}

// Finds how much courtyard area lies outside the box from (x0, y0) to (x1, y1). A ring 10 by 10
// against a box covering 10 by 6 of it has 100 in total and 60 inside, so it claims 40.
CourtyardClaim courtyardClaim(const std::vector<AIBoardDefinition::Ring>& rings, double x0, double y0, double x1,
                              double y1) {
    CourtyardClaim c;
    if (rings.empty()) return c;
    // A flat or reversed box can't be clipped against; all the area then counts as inside and the
    // claim comes out as 0.
    bool proper = x1 > x0 && y1 > y0;
    for (const auto& ring : rings) {
        double area = AIBoardDefinition::ringArea(ring);
        c.totalMm2 += area;
        if (!proper) {
            c.insideMm2 += area;
            continue;
        }
        // One clip for each side of the box. The lower bounds are written with negated normals
        // because clip only handles "at most": x >= x0 becomes -x <= -x0.
        auto in = clip(ring, 1, 0, x1);
        in = clip(in, -1, 0, -x0);
        in = clip(in, 0, 1, y1);
        in = clip(in, 0, -1, -y0);
        c.insideMm2 += AIBoardDefinition::ringArea(in);
    }
    // Rounding in the clipped points can make the inside area slightly larger than the total, so
    // the difference is held at zero.
    c.claimMm2 = std::max(c.totalMm2 - c.insideMm2, 0.0);
    return c;
}

} // namespace AIBoardFit
