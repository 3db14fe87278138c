// The fanout planner: its copper index, the recognition of ball-grid arrays and rows parts,
// the plane pins between rows, the site checks, the laying, findings, summary and report.

#include "route/fanout_detail.h"

#include "board/text.h"
#include "route/second_router.h"

#include <algorithm>
#include <cmath>

namespace AIFanout::detail {

using AIBoardDefinition::Severity;

namespace {

// Plans short stubs and vias that bring pins out of dense surface-mount parts. For each part, run
// drops the pads of unusual size, clusters the remaining pad positions into columns and rows, and
// hands the part to bga or rows according to the grid it finds. Candidate copper is tested with
// stubFits and viaFits against one copper index, and lay then records it both in the plan and in
// that index, so later pins and parts keep clear of it. The checks must therefore come before lay,
// and the order of parts and pins affects the result. At the end run turns the per-part counts
// into findings and a summary, which describe prints.
AIGeom::Vec turned(AIGeom::Vec v, double degrees) {
    const double t = AIGeom::radians(degrees), c = std::cos(t), s = std::sin(t);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Takes its own copy to sort and must not be given an empty list. With an even count it returns
// the upper of the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Expects ascending centres. With fewer than two it returns 1e300, so callers check the count
// first.
double leastGap(const std::vector<double>& centres) {
    double g = 1e300;
    for (size_t i = 1; i < centres.size(); ++i) g = std::min(g, centres[i] - centres[i - 1]);
    return g;
}

} // namespace

// Groups sorted values by the gap to their neighbour and returns the mean of each group in
// ascending order. The tolerance applies between neighbours, not to the whole group: with 0.03,
// the values 0, 0.02, 0.04 and 1 give 0.02 and 1, although 0 and 0.04 are further apart than the
// tolerance. An empty input gives an empty result.
std::vector<double> clusters(std::vector<double> values, double tolerance) {
    std::sort(values.begin(), values.end());
    std::vector<double> out;
    double sum = 0;
    int count = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && values[i] - values[i - 1] > tolerance) {
            out.push_back(sum / count);
            sum = 0;
            count = 0;
        }
        sum += values[i];
        ++count;
    }
    if (count > 0) out.push_back(sum / count);
    return out;
}

// Returns the least gap if the others are whole multiples of it, within 0.06 of a step, and 0 when
// there is no regular pitch. Missing columns are thus tolerated: 0, 0.8, 2.4 has steps of 1 and 2
// and gives 0.8, while 0, 0.8, 2.0 has a step of 1.5 and gives 0.
double pitchOf(const std::vector<double>& centres) {
    if (centres.size() < 2) return 0;
    const double g = leastGap(centres);
    if (g < 0.2) return 0;
    for (size_t i = 1; i < centres.size(); ++i) {
        const double q = (centres[i] - centres[i - 1]) / g;
        if (std::fabs(q - std::round(q)) > 0.06) return 0;
    }
    return g;
}

Fanout::Fanout(const AIPcbMetrics::Board& board_, const AIBoardDefinition::Definition& definition_,
               const AIPcbRules::Rules& rules_, const Options& options_)
    : board(board_), definition(definition_), rules(rules_), options(options_) {
    layers = rules.copperLayers();
    if (layers.empty()) layers = {AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer};
    copper.addBoard(board);
    copper.addOutline(definition, board, layers);
    // Counts pads per net over the whole board; needsEscape compares this with the count on one
    // part. Pads without a net are left out of both.
    for (const auto& part : board.parts)
        for (const auto& pad : part.pads)
            if (!pad.net.empty()) ++netPads[pad.net];
    // Index queries are widened by this value to collect candidates, which are then judged by the
    // clearance for the two nets concerned. A class with a larger clearance must raise it, or
    // neighbours would be missed.
    largestClearance = std::max(rules.fab.edgeMm, rules.fab.spaceMm);
    for (const auto& c : rules.classes) largestClearance = std::max(largestClearance, c.clearanceMm);
}

int Fanout::padLayer(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    return AIPcbMetrics::padOnLayer(part, pad, AIPcbMetrics::kTopLayer) ? AIPcbMetrics::kTopLayer
                                                                        : AIPcbMetrics::kBottomLayer;
}

AIGeom::Vec Fanout::centreOf(const AIPcbMetrics::Part& part, const AIPcbMetrics::Pad& pad) {
    const AIPcbMetrics::Point c = AIPcbMetrics::padCentre(part, pad);
    return {c.first, c.second};
}

// The class width is raised to the fab minimum and then capped by the pad's shorter side, so a
// stub is never wider than its pad: a 0.25 mm class on a 0.2 by 1.5 mm pad gives 0.2.
double Fanout::stubWidth(const AIPcbMetrics::Pad& pad) const {
    return std::min(std::min(pad.width, pad.height), std::max(rules.classFor(pad.net).trackMm, rules.fab.trackMm));
}

std::map<std::string, int> Fanout::ownPads(const AIPcbMetrics::Part& part) {
    std::map<std::string, int> out;
    for (const auto& pad : part.pads)
        if (!pad.net.empty()) ++out[pad.net];
    return out;
}

double Fanout::need(const std::string& a, const std::string& b) const { return AIRoute::clearanceBetween(rules, a, b); }

bool Fanout::planePin(const std::string& net) const {
    if (net.empty()) return false;
    const int L = rules.planeLayerFor(net);
    if (L < 0) return false;
    // A plane layer listing fewer than two nets counts as the net's own. On a layer shared by
    // several nets, only a zone of this net with a real outline proves there is copper to reach.
    for (const auto& layer : rules.layers)
        if (layer.id == L && layer.nets.size() < 2) return true;
    for (const auto& z : board.zones)
        if (z.net == net && z.layer == L && z.outline.size() >= 3) return true;
    return false;
}

bool Fanout::needsEscape(const std::string& net, const std::map<std::string, int>& partNetPads) const {
    if (net.empty()) return false;
    if (options.planePins && planePin(net)) return true;
    auto all = netPads.find(net);
    auto own = partNetPads.find(net);
    if (all == netPads.end() || own == partNetPads.end()) return false;
    // The net needs a way out only if it has pads elsewhere. With three pads on this part, a board
    // total of four gives true and a total of three gives false, since nothing outside has to be
    // reached.
    return own->second < all->second;
}

bool Fanout::stubFits(int layer, AIGeom::Vec a, AIGeom::Vec b, double halfWidth, const std::string& net) const {
    const AIGeom::Shape shape = AIGeom::capsule(a, b, halfWidth);
    std::vector<int> found;
    copper.query(layer, shape.bounds().inflated(largestClearance), found);
    for (int i : found) {
        const AIGeom::Item& item = copper.items[i];
        // Copper of the same net may touch the stub. An empty net matches nothing, so a pad
        // without a net is held clear of everything the query finds.
        if (!net.empty() && item.net == net) continue;
        if (AIRoute::tooClose(shape, item, need(net, item.net))) return false;
    }
    return true;
}

bool Fanout::viaFits(AIGeom::Vec centre, double radius, double drill, const std::string& net, bool inPad) const {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y)) return false;
    if (definition.hasOutline && definition.outline.size() >= 3 && !AIBoardDefinition::contains(definition, centre))
        return false;
    const AIGeom::Shape shape = AIGeom::circle(centre, radius);
    std::vector<int> found;
    // Hole spacing is a drilling rule, so it applies to holes of the same net too. For laid vias
    // one layer is enough, because lay enters them on every layer in the list.
    copper.query(layers.front(), shape.bounds().inflated(rules.fab.holeGapMm + 1), found);
    for (int i : found) {
        const AIGeom::Item& item = copper.items[i];
        if (!(item.drill > 0)) continue;
        if (AIRoute::holeGap(item, centre, drill) + AIRoute::kHoleTolerance < rules.fab.holeGapMm) return false;
    }
    for (int layer : layers) {
        copper.query(layer, shape.bounds().inflated(largestClearance), found);
        for (int i : found) {
            const AIGeom::Item& item = copper.items[i];
            if (!net.empty() && item.net == net) {
                // Own-net copper is no obstacle, with one exception: unless the via is meant to
                // sit in a pad, it must not touch an undrilled pad of its own net.
                if (inPad || item.kind != AIGeom::Item::Pad || item.drill > 0) continue;
                if (AIGeom::distance(shape, item.shape) <= 0) return false;
                continue;
            }
            if (AIRoute::tooClose(shape, item, need(net, item.net))) return false;
        }
    }
    // Its vias span the stack; a rule area that bars vias alone is no obstacle of the index.
    return !AIGeom::viaMeetsArea(board, centre, radius, AIPcbMetrics::kTopLayer, AIPcbMetrics::kBottomLayer);
}

// Records copper that has already been checked; it makes no test of its own. The via, if wanted,
// sits at the far end of the stub and is indexed once per copper layer, because it blocks them
// all.
void Fanout::lay(const std::string& net, int layer, AIGeom::Vec from, AIGeom::Vec to, double width, double viaRadius,
                 double drill, const std::string& pin, bool withVia) {
    if (withVia) {
        AIPcbMetrics::Board::Via via;
        via.x = to.x;
        via.y = to.y;
        via.net = net;
        via.size = 2 * viaRadius;
        via.drill = drill;
        via.fromLayer = AIPcbMetrics::kTopLayer;
        via.toLayer = AIPcbMetrics::kBottomLayer;
        via.viaText = "fanout";
        plan.vias.push_back(std::move(via));
        for (int l : layers) {
            AIGeom::Item item;
            item.kind = AIGeom::Item::Via;
            item.shape = AIGeom::circle(to, viaRadius);
            item.net = net;
            item.layer = l;
            item.drill = drill;
            item.owner = "fanout via " + pin;
            copper.add(std::move(item));
        }
    }
    // A via placed right on the starting point needs no stub, so a zero-length one is not
    // recorded.
    if (std::hypot(to.x - from.x, to.y - from.y) > 1e-6) {
        AIPcbMetrics::Board::Trace stub;
        stub.layer = layer;
        stub.net = net;
        stub.points = {{from.x, from.y}, {to.x, to.y}};
        stub.width = width;
        plan.stubs.push_back(std::move(stub));
        AIGeom::Item item;
        item.kind = AIGeom::Item::Track;
        item.shape = AIGeom::capsule(from, to, width / 2);
        item.net = net;
        item.layer = layer;
        item.owner = "fanout stub " + pin;
        copper.add(std::move(item));
    }
}

// Handles parts whose pads stand in a few long rows: plane pins are led inwards, into the space
// between the rows. Positions are taken in the part's own frame, and only the final direction is
// turned with the part.
void Fanout::rows(const AIPcbMetrics::Part& part, const std::vector<size_t>& typical, bool alongX, Part& record) {
    record.kind = Part::Kind::rows;
    auto alongOf = [&](const AIPcbMetrics::Pad& p) { return alongX ? p.dx : p.dy; };
    auto acrossOf = [&](const AIPcbMetrics::Pad& p) { return alongX ? p.dy : p.dx; };
    std::vector<double> along, across;
    for (size_t i : typical) {
        along.push_back(alongOf(part.pads[i]));
        across.push_back(acrossOf(part.pads[i]));
    }
    const std::vector<double> A = clusters(along, 0.03), C = clusters(across, 0.05);
    record.pitchMm = A.size() >= 2 ? leastGap(A) : 0;
    record.columns = static_cast<int>(A.size());
    record.rows = static_cast<int>(C.size());
    // The middle is the mean of the row centres rather than of the pads, so a row with more pads
    // does not pull it to its side.
    double mean = 0;
    for (double c : C) mean += c;
    mean /= std::max<size_t>(C.size(), 1);
    const std::map<std::string, int> own = ownPads(part);

    // Walking along the rows brings neighbouring pins of a net up close together in turn, which
    // helps a later one find a via that an earlier one laid.
    std::vector<size_t> order = typical;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return alongOf(part.pads[a]) < alongOf(part.pads[b]); });
    // Without plane pins only the geometry is recorded; signal pins get no stubs from this method.
    if (!options.planePins) return;
    int noRoom = 0;
    for (size_t index : order) {
        const AIPcbMetrics::Pad& pad = part.pads[index];
        if (!planePin(pad.net) || !needsEscape(pad.net, own)) continue;
        ++record.needing;
        // Pads at or beyond the middle head back and the others head forward, so both sides aim at
        // the gap between the rows.
        const double sign = acrossOf(pad) >= mean ? -1 : 1;
        const AIGeom::Vec u = turned(alongX ? AIGeom::Vec{0, sign} : AIGeom::Vec{sign, 0}, part.rotation);
        const AIGeom::Vec centre = centreOf(part, pad);
        const int layer = padLayer(part, pad);
        const double w = stubWidth(pad), r = rules.viaDiameterFor(pad.net) / 2, d = rules.viaDrillFor(pad.net);
        const double phi = AIGeom::radians(part.rotation + pad.rotation);
        const AIGeom::Vec a{std::cos(phi), std::sin(phi)}, b{-std::sin(phi), std::cos(phi)};
        // Half the pad's extent along u, whatever its rotation. A 1.5 by 0.3 mm pad gives 0.75
        // along its length and about 0.64 at 45 degrees.
        const double e = pad.width / 2 * std::fabs(u.x * a.x + u.y * a.y) + pad.height / 2 * std::fabs(u.x * b.x + u.y * b.y);
        const std::string pin = part.ref + "." + pad.name;

        bool done = false;
        // An existing via of the same net is tried before a new one is drilled. The list also
        // holds vias laid for parts handled earlier.
        const std::vector<AIPcbMetrics::Board::Via> laidVias = plan.vias;
        for (const auto& via : laidVias) {
            if (via.net != pad.net) continue;
            const AIGeom::Vec v{via.x, via.y};
            const AIGeom::Vec D{v.x - centre.x, v.y - centre.y};
            // The via must lie past the pad's edge on the inward side and within four pitches plus
            // e: with a pitch of 0.5 and e of 0.75, within 2.75 mm.
            if (std::hypot(D.x, D.y) > 4 * record.pitchMm + e || D.x * u.x + D.y * u.y <= e) continue;
            std::vector<std::vector<AIGeom::Vec>> paths;
            const double ax = std::fabs(D.x), ay = std::fabs(D.y);
            if (ax < 1e-6 || ay < 1e-6 || std::fabs(ax - ay) < 1e-6) {
                paths.push_back({centre, v});
            } else {
                // Any other offset is split into a diagonal and a straight piece, in both orders.
                // For an offset of (1, 0.4), m is 0.4 and the corner lies at (0.6, 0) or at (0.4,
                // 0.4).
                const double m = std::min(ax, ay), sx = D.x > 0 ? 1 : -1, sy = D.y > 0 ? 1 : -1;
                paths.push_back({centre, {v.x - sx * m, v.y - sy * m}, v});
                paths.push_back({centre, {centre.x + sx * m, centre.y + sy * m}, v});
            }
            for (const auto& path : paths) {
                bool fits = true;
                // The whole path is checked before any piece is laid, so a blocked second leg
                // leaves no loose stub behind.
                for (size_t k = 1; k < path.size() && fits; ++k) fits = stubFits(layer, path[k - 1], path[k], w / 2, pad.net);
                if (!fits) continue;
                for (size_t k = 1; k < path.size(); ++k) lay(pad.net, layer, path[k - 1], path[k], w, r, d, pin, false);
                done = true;
                break;
            }
            if (done) break;
        }
        if (!done) {
            const double gap = std::max(rules.classFor(pad.net).clearanceMm, rules.fab.spaceMm);
            for (int k = 0; k < 8 && !done; ++k) {
                // The first site leaves exactly the clearance between pad edge and via edge, and
                // seven more follow in steps of 0.25 mm. With e = 0.75, r = 0.3 and a gap of 0.2,
                // they run from 1.25 to 3 mm from the pad's centre.
                const double s = e + r + gap + 0.25 * k;
                const AIGeom::Vec site{centre.x + s * u.x, centre.y + s * u.y};
                if (!stubFits(layer, centre, site, w / 2, pad.net) || !viaFits(site, r, d, pad.net, false)) continue;
                lay(pad.net, layer, centre, site, w, r, d, pin, true);
                record.viaMm = std::max(record.viaMm, 2 * r);
                record.drillMm = std::max(record.drillMm, d);
                done = true;
            }
        }
        if (done) ++record.escaped;
        else ++noRoom;
    }
    // These pins go into the note and not into noWayOut, so run raises no finding for them.
    if (noRoom > 0)
        record.note = std::to_string(noRoom) +
                      " plane pin(s) found no room between the rows: left to the plane fanout (vias stage), never a via "
                      "outside the rows where the signals leave";
}

Plan Fanout::run() {
    for (const auto& part : board.parts) {
        // The test for an empty pad list still matters when minPads is zero or less, because
        // median needs at least one value.
        if (part.graphic || static_cast<int>(part.pads.size()) < options.minPads || part.pads.empty()) continue;
        std::vector<double> shortSides, longSides;
        for (const auto& pad : part.pads) {
            shortSides.push_back(std::min(pad.width, pad.height));
            longSides.push_back(std::max(pad.width, pad.height));
        }
        const double ms = median(shortSides), ml = median(longSides);
        // Keeps pads whose short and long sides both lie within a quarter of the medians, so one
        // large centre pad does not disturb the grid. Sorting the sides first makes pads turned by
        // 90 degrees compare equal.
        std::vector<size_t> typical;
        for (size_t i = 0; i < part.pads.size(); ++i)
            if (std::fabs(shortSides[i] - ms) <= 0.25 * ms + 1e-9 && std::fabs(longSides[i] - ml) <= 0.25 * ml + 1e-9)
                typical.push_back(i);
        if (static_cast<int>(typical.size()) < options.minPads) continue;
        std::vector<double> dxs, dys;
        bool throughHole = true;
        for (size_t i : typical) {
            dxs.push_back(part.pads[i].dx);
            dys.push_back(part.pads[i].dy);
            // Stays true only if every typical pad is through-hole; one surface pad is enough for
            // the part to be considered.
            throughHole = throughHole && part.pads[i].throughHole;
        }
        const std::vector<double> X = clusters(dxs, 0.03), Y = clusters(dys, 0.03);
        const double px = pitchOf(X), py = pitchOf(Y);
        if (X.size() >= 3 && Y.size() >= 3 && px > 0 && py > 0 && !throughHole && std::fabs(px - py) < 0.05) {
            // Counts the full grid between the outermost centres, empty positions included. Ten
            // columns and ten rows at 0.8 mm give 100 cells, so 30 pads pass and 29 do not; a part
            // that fails may still qualify as rows below.
            const double cells = (std::round((X.back() - X.front()) / px) + 1) * (std::round((Y.back() - Y.front()) / py) + 1);
            if (static_cast<double>(typical.size()) / cells >= 0.3) {
                Part record;
                record.ref = part.ref;
                bga(part, typical, record);
                plan.parts.push_back(std::move(record));
                continue;
            }
        }
        const std::vector<double>& longer = X.size() >= Y.size() ? X : Y;
        const std::vector<double>& shorter = X.size() >= Y.size() ? Y : X;
        if (longer.size() >= 8 && shorter.size() >= 2 && shorter.size() <= 4 && !throughHole && leastGap(longer) <= 1.0) {
            Part record;
            record.ref = part.ref;
            // The counts cannot be equal here, as one is at least 8 and the other at most 4, so
            // this strict test agrees with the choice of longer above.
            rows(part, typical, X.size() > Y.size(), record);
            plan.parts.push_back(std::move(record));
        }
    }

    int escaped = 0, needing = 0;
    for (const Part& p : plan.parts) {
        escaped += p.escaped;
        needing += p.needing;
        if (p.noWayOut.empty()) continue;
        std::string list;
        // Names at most eight pins; with eleven, the text ends in "+3 more".
        for (size_t k = 0; k < p.noWayOut.size() && k < 8; ++k) list += (k ? ", " : "") + p.noWayOut[k];
        if (p.noWayOut.size() > 8) list += " +" + std::to_string(p.noWayOut.size() - 8) + " more";
        AIBoardDefinition::Finding f;
        f.level = Severity::Warning;
        f.subject = "fanout:" + p.ref;
        f.code = "fanout: no way out";
        f.text = p.ref + ": " + std::to_string(p.noWayOut.size()) + " of " + std::to_string(p.needing) +
                 " pin(s) found no via site that clears: " + list;
        f.fix = p.note;
        plan.findings.push_back(std::move(f));
    }
    plan.summary = "Fanout: " + std::to_string(plan.parts.size()) + " array(s), " + std::to_string(escaped) + "/" +
                   std::to_string(needing) + " pin(s) given a way out (" + std::to_string(plan.vias.size()) + " via(s), " +
                   std::to_string(plan.stubs.size()) + " stub(s))";
    return plan;
}

} // namespace AIFanout::detail

namespace AIFanout {

Plan plan(const AIPcbMetrics::Board& board, const AIBoardDefinition::Definition& definition,
          const AIPcbRules::Rules& rules, const Options& options) {
    // Each call builds a new planner, because run leaves its plan and copper index filled and a
    // second run would add to them.
    detail::Fanout fanout(board, definition, rules, options);
    return fanout.run();
}

std::string describe(const Plan& plan, bool detail) {
    std::string out = plan.summary + "\n";
    for (const Part& p : plan.parts) {
        const bool bga = p.kind == Part::Kind::bga;
        out += "  " + p.ref + (bga ? " bga " : " rows ") + std::to_string(p.rows) + "x" + std::to_string(p.columns) +
               " at " + AIText::fixed(p.pitchMm, 2) + " mm";
        if (bga) out += ", " + std::to_string(p.surfaceRings) + " ring(s) leave on the surface";
        out += ": " + std::to_string(p.escaped) + "/" + std::to_string(p.needing) + " pin(s) out";
        // Via sizes are printed only when one was recorded; in rows, pins that merely joined an
        // existing via do not set them.
        if (p.viaMm > 0) {
            out += " through " + AIText::fixed(p.viaMm, 2) + "/" + AIText::fixed(p.drillMm, 2) + " mm vias";
            if (p.viaInPad) out += " (some in pads)";
        }
        out += "\n";
        if (detail)
            for (const std::string& e : p.noWayOut) out += "    NO WAY OUT " + e + "\n";
        if (!p.note.empty()) out += "    " + p.note + "\n";
    }
    return out;
}

} // namespace AIFanout
