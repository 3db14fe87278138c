/*
 * Judges whether one connection between two boards can physically be made and appends what it
 * finds to the context's findings. checkGeometry looks up both boards' places in the tower and
 * hands them to direct for a plug-together pair, or to cable for any other kind. A direct pair is
 * tested for gender, spacer height, the side each half stands on and lastly the lateral alignment
 * of its pins, which needs both halves placed. A cable is tested against the straight-line
 * distance between its connectors. An index below zero means the board is not in the tower.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"

#include <cmath>

namespace AIAssembly::detail {

using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace {

// The face a connector stands on: unset when its side is not stated.
bool onTop(const Connector& c) { return c.sideKnown && !c.underside; }
bool onBottom(const Connector& c) { return c.sideKnown && c.underside; }

void add(const GeometryContext& g, std::string text, std::string fix, const char* code) {
    g.findings.push_back(Finding{Severity::Blocker, g.connection.id, std::move(text), std::move(fix), code});
}

// The halves of a direct pair lie over each other, seen from above.
void alignment(const GeometryContext& g, bool lowerIsA, const Connector& lower, const Connector& upper) {
    const Interconnect& x = g.connection;
    const End& lowerEnd = lowerIsA ? x.a : x.b;
    const End& upperEnd = lowerIsA ? x.b : x.a;
    const auto ia = g.placed.find(x.a.board), ib = g.placed.find(x.b.board);
    // With two different shape sources on record the positions are not compared; an empty source,
    // or a board absent from placed, does not stop the check.
    if (ia != g.placed.end() && ib != g.placed.end() && !ia->second.shapeSource.empty() &&
        !ib->second.shapeSource.empty() && ia->second.shapeSource != ib->second.shapeSource)
        return;
    if (g.judged.count(x.id)) return;

    // -1 marks that no pin pair has been measured, so a perfectly aligned pair at distance 0 still
    // counts as measured and does not fall back to the connector positions.
    double worst = -1;
    std::string lowerPin, upperPin;
    Pt lowerAt, upperAt;
    for (const Contact& k : contacts(x, g.a, g.b)) {
        const std::string& lp = lowerIsA ? k.pinA : k.pinB;
        const std::string& up = lowerIsA ? k.pinB : k.pinA;
        const auto pl = lower.pinAt.find(lp);
        const auto pu = upper.pinAt.find(up);
        if (pl == lower.pinAt.end() || pu == upper.pinAt.end()) continue;
        const double d = std::hypot(pl->second.x - pu->second.x, pl->second.y - pu->second.y);
        if (d > worst) {
            worst = d;
            lowerPin = lp;
            upperPin = up;
            lowerAt = pl->second;
            upperAt = pu->second;
        }
    }
    double w = 0;
    std::string pins, fix;
    if (worst >= 0) {
        w = worst;
        pins = "pin " + lowerPin + " of " + lowerEnd.text() + " and pin " + upperPin + " of " + upperEnd.text();
        // The worst pair's offset, lower minus upper, is the move that brings the upper pin over
        // the lower one: lower at (10, 5) and upper at (12, 5) give (-2, 0).
        fix = "move " + upperEnd.connector + " by (" + mm(lowerAt.x - upperAt.x, 2) + ", " +
              mm(lowerAt.y - upperAt.y, 2) + ") mm";
    } else {
        // No contact has a position on both halves, so the connectors' own positions stand in for
        // the pins.
        w = std::hypot(lower.at.x - upper.at.x, lower.at.y - upper.at.y);
        pins = lowerEnd.text() + " and " + upperEnd.text();
        fix = "move " + upperEnd.connector + " to (" + mm(lower.at.x, 2) + ", " + mm(lower.at.y, 2) + ")";
    }
    if (w > kMateTolerance)
        add(g, pins + " are " + mm(w, 2) + " mm apart seen from above — the pair cannot mate", fix,
            "interconnect: halves not aligned");
}

void direct(const GeometryContext& g, int ia, int ib) {
    const Interconnect& x = g.connection;
    // Testing one side for unknown is enough, since the equality then rules it out for the other.
    if (g.a && g.b && g.a->gender != Gender::unknown && g.b->gender == g.a->gender)
        add(g,
            "both halves of " + x.id + " (" + x.a.text() + ", " + x.b.text() + ") are " + genderName(g.a->gender) +
                " — they cannot plug into each other",
            g.a->gender == Gender::male ? "make one of them the mating socket" : "make one of them the mating header",
            "interconnect: same gender");
    // Height and facing need both places in the tower, so this returns before levels could be
    // indexed with a negative number. When both boards are missing, the text names board a.
    if (ia < 0 || ib < 0) {
        g.findings.push_back(Finding{Severity::Warning, x.id,
                                     x.id + " plugs " + labelOf(g.assembly, x.a.board) + " straight into " +
                                         labelOf(g.assembly, x.b.board) + ", but " +
                                         labelOf(g.assembly, ia < 0 ? x.a.board : x.b.board) +
                                         " is not in the tower — nothing says where it sits",
                                     "place both boards in the tower", "interconnect: direct pair off the tower"});
        return;
    }
    // Equal indices count a as the lower half; n is then 0, and neither the spacer nor the
    // skipped-board test runs.
    const bool lowerIsA = !(ib < ia);
    const End& lowerEnd = lowerIsA ? x.a : x.b;
    const End& upperEnd = lowerIsA ? x.b : x.a;
    const Connector* lower = lowerIsA ? g.a : g.b;
    const Connector* upper = lowerIsA ? g.b : g.a;
    const int lowerIndex = lowerIsA ? ia : ib, upperIndex = lowerIsA ? ib : ia;
    const int n = upperIndex - lowerIndex;
    if (n == 1) {
        const double gap = g.tower.levels[static_cast<std::size_t>(upperIndex)].gapMm;
        if (x.matedHeight > 0 && std::fabs(gap - x.matedHeight) > kMateTolerance)
            add(g,
                x.id + " mates at " + mm(x.matedHeight, 2) + " mm board to board, but the spacer under " +
                    labelOf(g.assembly, upperEnd.board) + " is " + mm(gap, 2) + " mm",
                "set that spacer to " + mm(x.matedHeight, 2) + " mm, or choose a pair of that mated height",
                "interconnect: mated height");
    } else if (n >= 2) {
        g.findings.push_back(Finding{Severity::Warning, x.id,
                                     x.id + " reaches past " + std::to_string(n - 1) + " board(s) between " +
                                         labelOf(g.assembly, lowerEnd.board) + " and " +
                                         labelOf(g.assembly, upperEnd.board) +
                                         ", which need a cutout or a pass-through header there",
                                     "", "interconnect: direct pair skips a board"});
    }
    if (lower && lower->placed && onBottom(*lower))
        add(g,
            lowerEnd.text() +
                " is on the underside of the lower board — it faces away from the board it should plug into",
            "put " + lowerEnd.connector + " on the top of its board", "interconnect: faces away");
    // The upper half's facing is tested even when the lower connector is missing, but alignment
    // needs both placed.
    if (!upper) return;
    if (upper->placed && onTop(*upper))
        add(g, upperEnd.text() + " is on the top of the upper board — it faces away from the board it should plug into",
            "put " + upperEnd.connector + " on the underside of its board", "interconnect: faces away");
    if (!lower || !lower->placed || !upper->placed) return;
    alignment(g, lowerIsA, *lower, *upper);
}

void cable(const GeometryContext& g, int ia, int ib) {
    const Interconnect& x = g.connection;
    if (!g.a || !(x.length > 0) || !g.b || !g.a->placed || !g.b->placed || ia < 0 || ib < 0) return;
    // A stated side allows one face, an unstated side both. The two flags cannot both be false, so
    // the search below finds at least one pair and replaces the 1e30 start value.
    const auto faces = [&](const Connector& c, int level, double out[2], bool can[2]) {
        out[0] = AIBoardStack::topOf(g.tower, static_cast<std::size_t>(level));
        out[1] = AIBoardStack::bottomOf(g.tower, static_cast<std::size_t>(level));
        can[0] = !onBottom(c);
        can[1] = !onTop(c);
    };
    double za[2], zb[2];
    bool canA[2], canB[2];
    faces(*g.a, ia, za, canA);
    faces(*g.b, ib, zb, canB);
    double dz = 1e30;
    for (int fa = 0; fa < 2; ++fa)
        for (int fb = 0; fb < 2; ++fb) {
            if (!canA[fa] || !canB[fb]) continue;
            const double d = zb[fb] - za[fa];
            // The closest allowed pair of faces wins, so an unstated side gives the shortest
            // possible distance and a cable is not called too short on a guess.
            if (std::fabs(d) < std::fabs(dz)) dz = d;
        }
    const double dx = g.a->at.x - g.b->at.x, dy = g.a->at.y - g.b->at.y;
    const double D = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The suggested length rounds the distance up to a multiple of 5 mm: 42.3 / 5 is 8.46, rounded
    // up to 9, which gives 45 mm.
    if (x.length < D)
        add(g,
            x.id + " is " + mm(x.length, 1) + " mm long and its two connectors are " + mm(D, 1) +
                " mm apart in a straight line",
            "a cable of at least " + mm(std::ceil(D / 5) * 5, 1) + " mm, or move a connector",
            "interconnect: cable too short");
}

} // namespace

void checkGeometry(const GeometryContext& g) {
    const int ia = AIBoardStack::indexOf(g.tower, g.connection.a.board);
    const int ib = AIBoardStack::indexOf(g.tower, g.connection.b.board);
    if (g.connection.kind == Kind::direct)
        direct(g, ia, ib);
    else
        cable(g, ia, ib);
}

} // namespace AIAssembly::detail
