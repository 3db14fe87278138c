/*
 * Sizes rectangular boards for a list of parts and puts the measured results into text. A request
 * is first normalised into a context, then the parts are tallied into area, edge and largest-part
 * needs, and a stepped search enlarges a rectangle until the fit assessment accepts it. Several
 * searches with different goals share that one loop and append to the same proposal, so the tally
 * has to come before them and the compact search before the rest, which compare against it. A size
 * typed by a person skips the search but is built and measured by the same helpers.
 */
#include "board/board_sizing.h"
#include "board/board_fit_detail.h"
#include "board/geom_basic.h"

#include <algorithm>
#include <cmath>

namespace AIBoardSizing {

using AIBoardDefinition::Definition;
using AIBoardDefinition::Severity;
using AIBoardFit::number;
using AIBoardFit::detail::addFinding;
using AIBoardFit::detail::n0;
using AIBoardFit::detail::n1;

namespace {

constexpr double kDefaultTightRatio = 0.8;

// The normalised request with the lengths derived from it. The search and the measuring take their
// limits and clearances from here, so they can count on a positive step and on the long limit
// coming first.
struct Ctx {
    Request req;  // limits ordered, holes cleared when incomplete, a usable tight ratio
    double step = 1;
    double clearance = 0;
    double holeReach = 0;
};

// Rounds a length up to a whole number of steps. The small subtraction absorbs floating point
// noise: with a step of 1, 50.0000000001 stays 50, while 50.2 becomes 51.
double up(const Ctx& c, double x) { return c.step * std::ceil(x / c.step - 1e-9); }

Ctx context(const Request& request) {
    Ctx c;
    c.req = request;
    // Boards are kept long side first, so limits typed as 80 x 100 must become 100 x 80 to be
    // compared. A single limit ends up as the long one, and the zero left in the short one means
    // no limit there.
    if (c.req.limitWidthMm < c.req.limitHeightMm) std::swap(c.req.limitWidthMm, c.req.limitHeightMm);
    // A ratio of zero or below (or not a number) would make every size fail; the fit's default stands in.
    if (!(c.req.fit.tightRatio > 0)) c.req.fit.tightRatio = kDefaultTightRatio;
    // The step is a divisor in up() and the increment of the search, so zero or a negative value
    // is replaced by 1.
    c.step = c.req.stepMm > 0 ? c.req.stepMm : 1;
    c.clearance = std::max(c.req.edgeClearanceMm, 0.0);
    bool holes = c.req.holes == 4 && c.req.holeInsetMm > 0 && c.req.holeDiameterMm > 0;
    // How far a corner hole reaches in along an edge, from the board's corner to the far rim of
    // the hole: a 3.2 mm hole inset by 4 mm takes 1.6 + 4 = 5.6 mm.
    c.holeReach = holes ? c.req.holeDiameterMm * 0.5 + c.req.holeInsetMm : 0;
    return c;
}

// Builds the board by applying an outline edit and up to four hole edits to an empty definition,
// so a size goes through the same checks as any other edit. On failure the reason is in problem
// and definition is left as it was.
bool rectangle(const Ctx& c, double w, double h, Definition& definition, std::string& problem) {
    std::vector<AIBoardDefinition::Edit> edits;
    AIBoardDefinition::Edit outer;
    outer.action = "set_outer";
    outer.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    edits.push_back(outer);
    const Request& r = c.req;
    // The full hole condition is tested again because sized() comes here without going through
    // checkHoles().
    if (r.holes == 4 && r.holeDiameterMm > 0 && r.holeInsetMm > 0) {
        double d = r.holeInsetMm;
        // One hole per corner, inset equally from both edges: on a 100 x 80 board with an inset of
        // 4 they sit at (4,4), (96,4), (96,76) and (4,76).
        const std::pair<const char*, AIBoardDefinition::Pt> holes[] = {
            {"h1", {d, d}}, {"h2", {w - d, d}}, {"h3", {w - d, h - d}}, {"h4", {d, h - d}}};
        for (const auto& [id, at] : holes) {
            AIBoardDefinition::Edit e;
            e.action = "add_mount_hole";
            e.id = id;
            e.at = at;
            e.diameterMm = r.holeDiameterMm;
            edits.push_back(e);
        }
    }
    Definition out;
    problem = AIBoardDefinition::apply(Definition(), edits, out, true);
    if (!problem.empty()) return false;
    out.source = "proposed from the BOM";
    out.sourceUnit = "mm";
    definition = std::move(out);
    return true;
}

// Fills in the figures an option is compared by. The option must already have its board and its
// sides, long one as width, and the proposal must already hold the tallied edge and largest-part
// needs.
void measure(Option& o, const Ctx& c, const Proposal& p) {
    double w = o.widthMm, h = o.heightMm, reach = c.clearance + c.holeReach;
    o.areaMm2 = o.board.area();
    o.aspect = h > 0 ? w / h : 0;
    // Both ends of a side are lost to the clearance and the corner hole. With a reach of 6.6 mm, a
    // 100 mm side leaves 100 - 13.2 = 86.8 mm for edge parts.
    double oneSide = w - 2 * reach;
    // Four sides with two ends each lose eight reaches: 100 x 80 gives 360 - 52.8 = 307.2 mm.
    // Small boards would go negative, hence the floor at zero.
    double around = std::max(2 * (w + h) - 8 * reach, 0.0);
    // A share of 0 can also mean that the side has no usable length at all; edgeOneSide tells the
    // two cases apart.
    o.edgeShare = oneSide > 0 ? p.edgeNeedMm / oneSide : 0;
    o.edgeOneSide = p.edgeNeedMm <= (oneSide > 0 ? oneSide : 0) + AIGeom::kLimitSlackMm;
    o.edgeAround = p.edgeNeedMm <= around + AIGeom::kLimitSlackMm;
    // Long side is compared with long side, with the clearance added at both ends: a 40 x 30 part
    // with 1 mm clearance needs at least 42 x 32.
    o.largestFits = p.largestLongMm + 2 * c.clearance <= w + AIGeom::kLimitSlackMm && p.largestShortMm + 2 * c.clearance <= h + AIGeom::kLimitSlackMm;
    o.within100 = h <= 100.000000001 && w <= 100.000000001;
    double longLimit = c.req.limitWidthMm, shortLimit = c.req.limitHeightMm;
    // A limit counts only when it is positive, and the two are tested apart, so a long limit alone
    // still rejects a board that is too long.
    if (longLimit > 0 && w > longLimit + AIGeom::kLimitSlackMm)
        o.withinLimits = false;
    else if (!(shortLimit > 0))
        o.withinLimits = true;
    else
        o.withinLimits = h <= shortLimit + AIGeom::kLimitSlackMm;
}

// Searches for a board committed to at most the share a, with long over short near b, or with one
// side started from a fixed length. It starts from the least area that could do and adds steps
// until assess() agrees. The caller's kind and why are kept; the other fields of option are
// written only on success, and problem only on failure.
bool grow(const Ctx& c, const Proposal& p, double a, double b, double fixedLong, double fixedShort, Option& option,
          std::string& problem) {
    const double e = c.step;
    // Neither side may start below the largest part plus its clearances, nor below one step, so
    // the divisions by a side further down never meet zero.
    double minLong = std::max(2 * c.clearance + p.largestLongMm, e);
    double minShort = std::max(2 * c.clearance + p.largestShortMm, e);
    // The least board area, from two bounds. Parts needing 4000 mm2 on two sides at a share of 0.8
    // take 4000 / 1.6 = 2500 mm2, but if 2200 mm2 of them must face up, the top alone asks for
    // 2200 / 0.8 = 2750, and that wins.
    double o = std::max(p.needMm2 / (std::max(c.req.fit.sides, 1) * a), p.topNeedMm2 / a);
    double L, S;
    if (fixedLong > 0) {
        L = up(c, std::max(fixedLong, minLong));
        // The short side is worked out from the long side after rounding, so the area gained by
        // rounding is not asked for twice: 2500 mm2 on a long side of 87 gives 28.7, rounded up to
        // 29.
        S = up(c, std::max(o / L, minShort));
    } else if (fixedShort > 0) {
        S = up(c, std::max(fixedShort, minShort));
        L = up(c, std::max(o / S, minLong));
    } else {
        // Solves short times long for the wanted aspect: 4800 mm2 at 4:3 gives the square root of
        // 3600, so 60 by 80.
        double s0 = std::sqrt(o / b), longSide;
        // When the largest part is longer than the aspect allows, the long side is set by the part
        // and the short side shrinks to keep the area: 2500 mm2 with a least length of 62 gives
        // 40.3, not 50.
        if (s0 * b < minLong) {
            longSide = minLong;
            s0 = o / minLong;
        } else {
            longSide = s0 * b;
        }
        L = up(c, longSide);
        S = up(c, std::max(s0, minShort));
    }
    std::string last;
    // The starting size is an estimate from areas alone; the assessment of the real board, holes
    // included, decides. The attempt count bounds the loop when no size is ever accepted.
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // The short side can overtake the long one as it grows, so the two are sorted again before
        // each board is built.
        double w = std::max(L, S), h = std::min(L, S);
        Definition board;
        std::string why;
        if (rectangle(c, w, h, board, why)) {
            AIBoardFit::Report fit = AIBoardFit::assess(board, c.req.parts, c.req.fit);
            // Both tests are needed: the share may be stricter than the fit's own limit, as for
            // the roomy board, and a verdict can refuse a board whatever its ratio. The tiny
            // margin lets a board exactly at the share pass.
            if (fit.areaVerdict != AIBoardFit::WILL_NOT_FIT && fit.ratio <= a + 1e-9) {
                option.widthMm = w;
                option.heightMm = h;
                option.board = std::move(board);
                option.fit = std::move(fit);
                measure(option, c, p);
                return true;
            }
        } else {
            // A rectangle that cannot be built does not end the search, since a larger one may
            // work. The latest reason is kept for the failure message.
            last = why;
        }
        if (fixedLong > 0) {
            // The fixed length is a minimum: the board widens first, and L follows once S has
            // passed it.
            L = w;
            S += e;
        } else if (fixedShort > 0) {
            L = w + e;
        } else {
            S += e;
            // Follows the aspect as the short side grows but never shortens the board: at 4:3 a
            // short side of 61 asks for 81.3, so 82.
            L = std::max(w, up(c, S * b));
        }
    }
    problem = "no rectangle up to " + n0(std::max(L, S)) + " x " + n0(std::min(L, S)) + " mm holds it";
    if (!last.empty()) problem += " (" + last + ")";
    return false;
}

bool sameSize(const Option& a, const Option& b) {
    return std::fabs(a.widthMm - b.widthMm) < 1e-6 && std::fabs(a.heightMm - b.heightMm) < 1e-6;
}

// The roomy option's share of the board committed, and its aspect (long over short).
constexpr double kRoomyShare = 0.6;
constexpr double kRoomyAspect = 4.0 / 3.0;

// Mounting holes asked for only in part are dropped, and said so.
void checkHoles(Request& r, Proposal& p) {
    // Zero holes means none were asked for and is no fault. Otherwise four is the one count that
    // rectangle() can place, and the negated comparisons also catch values that are not numbers.
    if (r.holes != 0 && (r.holes != 4 || !(r.holeDiameterMm > 0) || !(r.holeInsetMm > 0))) {
        addFinding(
            p.findings, Severity::Warning, "sizing: holes",
            "mounting holes were asked for without all of: four of them, a diameter and an inset — so the sizes below "
            "have none",
            "name the screw's hole and how far in from each edge");
        r.holes = 0;
    }
}

// The parts' areas with their packing, the tallest and the largest, and the edge they need.
void tallyParts(Proposal& p, const Request& r) {
    // A packing factor below 1 would claim that parts take less room than their own area, so it
    // counts as 1.
    const double pk = std::max(r.fit.packing, 1.0);
    for (const auto& part : r.parts) {
        // Edge parts are listed before the footprint test, so one without a footprint is still
        // named in the text.
        if (!part.edgeReason.empty()) p.edgeParts.push_back({part.ref, part.edgeReason, part.edgeMm});
        if (part.heightMm > p.tallestMm) {
            p.tallestMm = part.heightMm;
            p.tallestRef = part.ref;
        }
        if (!(part.heightMm > 0)) ++p.noHeight;
        if (part.footprintBound && part.areaMm2 > 0) {
            ++p.partsKnown;
            p.partsMm2 += part.areaMm2;
            if (!part.topReason.empty()) {
                ++p.topParts;
                // Also part of the total below. It is kept apart because a second board side does
                // not relieve it, and grow() uses it as a bound of its own.
                p.topNeedMm2 += part.areaMm2 * pk;
            }
            double lg = std::max(part.widthMm, part.lengthMm), sh = std::min(part.widthMm, part.lengthMm);
            // Both lengths come from one real part, not from the greatest of each. On equal long
            // sides the wider part wins: 40 x 30 replaces 40 x 20.
            if (lg > p.largestLongMm || (lg == p.largestLongMm && sh > p.largestShortMm)) {
                p.largestRef = part.ref;
                p.largestLongMm = lg;
                p.largestShortMm = sh;
            }
        } else {
            ++p.partsUnknown;
            // The list of names is capped while the count goes on, so refList() gets both.
            if (p.unknownRefs.size() < r.fit.listLimit) p.unknownRefs.push_back(part.ref);
        }
    }
    p.needMm2 = pk * p.partsMm2;
    p.floor = p.partsUnknown > 0;
    int measured = 0;
    for (const auto& e : p.edgeParts)
        if (e.lengthMm > 0) {
            p.edgeNeedMm += e.lengthMm;
            ++measured;
        }
    // Gaps lie between neighbours, one fewer than the measured parts: 10, 12 and 8 mm with gaps of
    // 3 need 30 + 6 = 36 mm. Parts without a length add neither length nor gap.
    if (measured > 1) p.edgeNeedMm += r.edgeGapMm * (measured - 1);
}

// The notes on what was measured; false when nothing was.
bool noteParts(Proposal& p, const Request& r) {
    if (p.partsKnown == 0) {
        addFinding(p.findings, Severity::Warning, "sizing: nothing measured",
                   "no part of the BOM has a footprint bound yet, so there is nothing to size a board from",
                   "bind the footprints, then ask again");
        return false;
    }
    std::string keep = AIBoardFit::keepoutText(r.parts);
    // Drops the text's last character; the empty check guarantees there is one to drop.
    if (!keep.empty()) addFinding(p.findings, Severity::Note, "sizing: keepouts", keep.substr(0, keep.size() - 1), "");
    if (p.floor)
        addFinding(p.findings, Severity::Warning, "sizing: unknown parts",
                   std::to_string(p.partsUnknown) +
                       " part(s) have no footprint bound, so every size here is a FLOOR: " +
                       AIBoardFit::refList(p.unknownRefs, p.partsUnknown),
                   "bind their footprints, then ask again");
    return true;
}

// With just one limit there is no rectangle to fill, so the fallback inside the limits and the
// envelope both ask for the pair.
bool withinBothLimits(const Ctx& c) { return c.req.limitWidthMm > 0 && c.req.limitHeightMm > 0; }

// The least square board at the fit's limit, or the least inside the limits when it is not;
// false when no board can be sized.
bool addCompact(const Ctx& c, Proposal& p, Option& compact) {
    const double tight = c.req.fit.tightRatio;
    const double longLimit = c.req.limitWidthMm, shortLimit = c.req.limitHeightMm;
    compact.kind = "compact";
    compact.why = "the least board that holds the parts at the fit's own limit (" + n0(tight * 100) +
                  " %), square: the shortest edge and the cheapest board, the most work to place";
    std::string problem;
    if (!grow(c, p, tight, 1, 0, 0, compact, problem)) {
        addFinding(p.findings, Severity::Blocker, "sizing: no size", "no board could be sized: " + problem, "");
        return false;
    }
    // The square may break the limits where a longer board would not. With limits of 100 x 40 and
    // 2500 mm2 needed, 50 x 50 is too wide, but a short side of 40 gives 63 x 40. If that search
    // fails too, the square stays, marked as outside, which is what sets off addEnvelope().
    if (withinBothLimits(c) && !compact.withinLimits) {
        Option within;
        within.kind = "compact";
        within.why = "the least board inside the " + n0(longLimit) + " x " + n0(shortLimit) +
                     " mm limits that holds the parts at the fit's own limit (" + n0(tight * 100) + " %)";
        std::string ignored;
        if (grow(c, p, tight, 1, 0, shortLimit, within, ignored) && within.withinLimits) compact = std::move(within);
    }
    // Copied, not moved, because run() still compares the later options with it.
    p.options.push_back(compact);
    return true;
}

// A board long enough for the edge parts side by side on one side, when the compact one is not.
void addEdgeRow(const Ctx& c, Proposal& p, const Option& compact) {
    if (!(p.edgeNeedMm > 0) || compact.edgeOneSide) return;
    Option row;
    row.kind = "edge_row";
    row.why = "long enough for every part that must stand at the edge (" + std::to_string(p.edgeParts.size()) +
              ") side by side on ONE side — one face of the case to cut";
    std::string ignored;
    // The fixed length adds back the reach that measure() takes off at both ends: 90 mm of edge
    // parts with a reach of 6.6 needs 103.2, so 104 mm at a step of 1. A failed search adds
    // nothing and reports nothing, since the compact board already stands.
    if (grow(c, p, c.req.fit.tightRatio, 1, 2 * (c.clearance + c.holeReach) + p.edgeNeedMm, 0, row, ignored) &&
        (std::fabs(row.widthMm - compact.widthMm) >= 1e-6 || std::fabs(row.heightMm - compact.heightMm) >= 1e-6))
        p.options.push_back(std::move(row));
}

// Compares itself with the options already collected, so it has to run after the compact and edge
// row boards to avoid offering one size twice. The limits are not applied here; measure() marks a
// board that exceeds them.
void addRoomy(const Ctx& c, Proposal& p) {
    Option roomy;
    roomy.kind = "roomy";
    roomy.why = "committed to " + n0(kRoomyShare * 100) +
                " %, 4:3: slack for routing on two layers or a part not chosen yet (the share is a judgement, like the "
                "packing factor)";
    std::string ignored;
    if (grow(c, p, kRoomyShare, kRoomyAspect, 0, 0, roomy, ignored) &&
        std::none_of(p.options.begin(), p.options.end(), [&](const Option& o) { return sameSize(o, roomy); }))
        p.options.push_back(std::move(roomy));
}

// The whole of the limits, measured, when the compact board does not fit inside them.
void addEnvelope(const Ctx& c, Proposal& p, const Option& compact) {
    const Request& r = c.req;
    const double longLimit = r.limitWidthMm, shortLimit = r.limitHeightMm;
    if (!withinBothLimits(c) || compact.withinLimits) return;
    Option env;
    env.kind = "envelope";
    env.widthMm = longLimit;
    env.heightMm = shortLimit;
    env.why = "the whole of the " + n0(longLimit) + " x " + n0(shortLimit) +
              " mm the limits allow — measured, to show how far it is from enough";
    Definition board;
    std::string why;
    if (!rectangle(c, longLimit, shortLimit, board, why)) return;
    env.board = std::move(board);
    // The size is given, so nothing grows: the assessment is kept even when it says the parts will
    // not fit.
    env.fit = AIBoardFit::assess(env.board, r.parts, r.fit);
    measure(env, c, p);
    p.options.push_back(env);
    std::string note;
    // A second assessment with both sides allowed serves the note alone; the option keeps the
    // figures for the sides that were asked for.
    if (p.sides <= 1) {
        AIBoardFit::Options both = r.fit;
        both.sides = 2;
        AIBoardFit::Report two = AIBoardFit::assess(env.board, r.parts, both);
        note = "; on both sides it would be " + n0(two.ratio * 100) + " % committed";
        if (two.topBound) note += " (the parts that must face up decide it)";
    }
    bool over = env.fit.areaVerdict == AIBoardFit::WILL_NOT_FIT;
    addFinding(p.findings, over ? Severity::Blocker : Severity::Warning, "sizing: over the limits",
               std::string(over ? "the parts do not fit the limits" : "the limits hold the parts only TIGHT") +
                   ": the least board at the fit's limit is " + sizeOf(compact) + ", the limits " + n0(longLimit) +
                   " x " + n0(shortLimit) + " mm would be " + n0(env.fit.ratio * 100) + " % committed on " +
                   std::to_string(p.sides) + " side(s)" + note,
               "use both sides, make it a tower of boards (/topology), or choose smaller parts");
    if (!env.largestFits)
        addFinding(p.findings, Severity::Blocker, "sizing: largest part",
                   p.largestRef + " alone is " + n1(p.largestLongMm) + " x " + n1(p.largestShortMm) +
                       " mm, larger than the limits allow",
                   "a smaller part, or a larger case", p.largestRef);
}

// Declared ahead because addByLayers() and run() call each other.
Proposal run(const Request& request, int depth);

// The compact size on two and on four layers, with their packing, when no layer count is given.
void addByLayers(const Request& asLeft, Proposal& p) {
    // The limits are cleared so that both layer counts are compared on free sizes, and each nested
    // run uses its own packing. The depth of 1 keeps it from comparing layers again. The first
    // option of a run is its compact board.
    for (int layers : {2, 4}) {
        Request nested = asLeft;
        nested.copperLayers = layers;
        nested.fit.packing = AIBoardFit::packingForLayers(layers);
        nested.limitWidthMm = nested.limitHeightMm = 0;
        Proposal q = run(nested, 1);
        if (!q.options.empty())
            p.byLayers.push_back({layers, nested.fit.packing, q.options.front().widthMm, q.options.front().heightMm});
    }
}

// Runs the steps in the order their data needs: tally, compact, then the options measured against
// the compact one. It returns early with findings but no options when nothing is measured or no
// size is found.
Proposal run(const Request& request, int depth) {
    Ctx c = context(request);
    // A reference into the context, so holes cleared by checkHoles() are also gone for the
    // searches that receive c.
    Request& r = c.req;
    Proposal p;
    p.sides = std::max(r.fit.sides, 1);
    p.copperLayers = r.copperLayers;
    checkHoles(r, p);
    const Request asLeft = r;
    tallyParts(p, r);
    if (!noteParts(p, r)) return p;

    Option compact;
    if (!addCompact(c, p, compact)) return p;
    addEdgeRow(c, p, compact);
    addRoomy(c, p);
    addEnvelope(c, p, compact);
    if (r.copperLayers < 1 && depth == 0) addByLayers(asLeft, p);
    return p;
}

const char* verdictWord(int v) {
    switch (v) {
        case AIBoardFit::FITS: return "FITS";
        case AIBoardFit::TIGHT: return "TIGHT";
        case AIBoardFit::UNKNOWN: return "UNKNOWN";
        case AIBoardFit::WILL_NOT_FIT: return "WILL NOT FIT";
        default: return "?";
    }
}

} // namespace

Proposal propose(const Request& request) { return run(request, 0); }

// Measures without searching, so a board that will not fit still succeeds and carries that
// verdict. The proposal should come from the same request, since the edge and largest-part needs
// are read from it. option changes only on success, and problem may be null.
bool sized(const Request& request, const Proposal& proposal, double a, double b, Option& option,
           std::string* problem) {
    Ctx c = context(request);
    Option o;
    o.kind = "custom";
    o.why = "the size you typed";
    o.widthMm = std::max(a, b);
    o.heightMm = std::min(a, b);
    std::string why;
    if (o.heightMm > 0) {
        Definition board;
        if (rectangle(c, o.widthMm, o.heightMm, board, why)) {
            o.board = std::move(board);
            o.fit = AIBoardFit::assess(o.board, c.req.parts, c.req.fit);
            measure(o, c, proposal);
            option = std::move(o);
            return true;
        }
    }
    // An empty reason means rectangle() was never tried because the smaller side was not above
    // zero.
    if (problem) *problem = why.empty() ? "both sides need a length" : why;
    return false;
}

std::string sizeOf(const Option& o) { return n0(o.widthMm) + " x " + n0(o.heightMm) + " mm"; }

// Writes the text from the proposal alone and measures nothing again, so it can be called on any
// proposal, even one without options.
std::string describe(const Proposal& p) {
    std::string s = "BOARD SIZES FROM THE BOM — proposed, not chosen: the person picks. Every number is measured "
                    "(AIBoardFit), none is a score.\n";
    s += "  from: " + std::to_string(p.partsKnown) + " part(s) measured";
    if (p.partsUnknown > 0) s += ", " + std::to_string(p.partsUnknown) + " with no footprint (every size is a FLOOR)";
    s += "; " + n0(p.partsMm2) + " mm2 of parts = " + n0(p.needMm2) + " mm2 with packing, on " +
         std::to_string(p.sides) + " side(s)";
    if (p.topParts > 0) s += "; " + std::to_string(p.topParts) + " must face up (" + n0(p.topNeedMm2) + " mm2 of the top)";
    if (p.copperLayers > 0) s += "; " + std::to_string(p.copperLayers) + " copper layer(s), as the person chose";
    s += "\n";
    if (!p.byLayers.empty()) {
        s += "  COPPER LAYERS not chosen — the person's call, it costs money:";
        for (size_t i = 0; i < p.byLayers.size(); ++i) {
            const ByLayers& row = p.byLayers[i];
            if (i) s += ";";
            s += " on " + std::to_string(row.layers) + " layers (packing " + n1(row.packing) +
                 ") the least board is " + n0(row.widthMm) + " x " + n0(row.heightMm) + " mm";
        }
        s += ". More layers cost more per board and buy room: inner planes carry ground and the supplies.\n";
    }
    if (!p.largestRef.empty())
        s += "  largest part: " + p.largestRef + " " + n1(p.largestLongMm) + " x " + n1(p.largestShortMm) + " mm\n";
    if (!p.edgeParts.empty()) {
        s += "  at the edge:";
        std::vector<std::string> reasons;
        // Collects the distinct reasons in order of first appearance, so parts sharing one are
        // listed together: J1 and J3 under one reason, then J2 under the next.
        for (const auto& e : p.edgeParts)
            if (std::find(reasons.begin(), reasons.end(), e.why) == reasons.end()) reasons.push_back(e.why);
        for (size_t g = 0; g < reasons.size(); ++g) {
            if (g) s += ";";
            bool first = true;
            for (const auto& e : p.edgeParts) {
                if (e.why != reasons[g]) continue;
                s += first ? " " : ", ";
                first = false;
                s += e.ref + " " + (e.lengthMm > 0 ? n1(e.lengthMm) + " mm" : std::string("(unmeasured)"));
            }
            s += " — " + reasons[g];
        }
        s += "; " + n1(p.edgeNeedMm) + " mm of edge side by side\n";
    }
    // The tallest part counts as the height a case must clear only when every part states one; a
    // single missing height could hide a taller part.
    if (p.tallestMm > 0 && p.noHeight == 0)
        s += "  tallest: " + p.tallestRef + " " + n1(p.tallestMm) + " mm — what a case has to clear above the board\n";
    else if (p.tallestMm > 0)
        s += "  tallest stated: " + p.tallestRef + " " + n1(p.tallestMm) + " mm; " + std::to_string(p.noHeight) +
             " part(s) state no height, so this is NOT what a case has to clear\n";
    else if (p.noHeight > 0)
        s += "  heights: none stated, so nothing here says what a case has to clear\n";
    for (const Option& o : p.options) {
        s += "  " + o.kind + ": " + sizeOf(o) + ", " + n0(o.areaMm2) + " mm2, " + verdictWord(o.fit.areaVerdict) + " " +
             n0(o.fit.ratio * 100) + " %, aspect " + number(o.aspect, 2);
        if (!p.edgeParts.empty()) {
            s += std::string(", edge parts on one side: ") + (o.edgeOneSide ? "yes" : "no") + " (" +
                 n0(o.edgeShare * 100) + " % of it)";
            if (!o.edgeAround) s += ", NOT even round the whole edge";
        }
        s += std::string(", largest part ") + (o.largestFits ? "fits" : "DOES NOT FIT") + ", within 100 x 100: " +
             (o.within100 ? "yes" : "no");
        if (!o.withinLimits) s += ", OUTSIDE the limits";
        s += "\n      " + o.why + "\n";
    }
    for (const auto& f : p.findings) {
        // Only blockers are called a problem; warnings and notes both print as "note".
        s += std::string("  ") + (f.level == Severity::Blocker ? "PROBLEM" : "note") + ": " + f.text;
        if (!f.fix.empty()) s += " — " + f.fix;
        s += "\n";
    }
    if (!p.options.empty())
        s += "  Plain rectangles: the corners, holes and where the connectors go are the person's to shape "
             "(edit_board_shape). A size the area allows can still fail on shape, connector positions and keepouts.\n";
    return s;
}

} // namespace AIBoardSizing
