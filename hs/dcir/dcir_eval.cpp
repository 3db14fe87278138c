// Judgement of a solved rail: load voltages, margins and verdicts, source currents, power and
// balance, notes, and in the full form element results, hot spots, drop shares and findings.

#include "hs/dcir/dcir_detail.h"

#include "hs/debug_switch.h"
#include "hs/units.h"
#include "hs/units_detail.h"

#include <algorithm>
#include <cmath>

namespace HS::DcIr {

namespace {

using Detail::layerName;

// NaN stands for "no value here". Comparisons with NaN are false, so the code below tests with
// isnan or isfinite, or writes conditions as !(x > 0) so that NaN takes the skipping branch.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string SI(double x, const char* unit, int digits) { return formatSI(x, unit, digits); }

// BV_PDN_UNC: trace each load's grid uncertainty on standard error.
bool uncertaintyTrace() { return HS::Debug::on("BV_PDN_UNC"); }

// An index past the end reads as false, so a load without an entry in a flag list counts as not
// reached, or not warned, instead of reading out of range.
bool flagAt(const std::vector<char>& v, std::size_t i) { return i < v.size() && v[i]; }

// A node that is negative or has no voltage gives NaN, which carries through the sums and
// differences made from it; callers filter it with isnan or isfinite.
double valueAt(const std::vector<double>& V, int node) {
    return node >= 0 && static_cast<std::size_t>(node) < V.size() ? V[node] : kNaN;
}

// Power of a network and the current each source exchanges with it.
void sourcesAndPower(const Network& net, const std::vector<double>& V, bool returnSide, double& power,
                     std::vector<SourceResult>& sources) {
    // Maps a node to the source whose contact it is, -1 for none. If two sources list the same
    // node, the later one keeps it.
    std::vector<int> sourceOf(static_cast<std::size_t>(std::max(net.nodeCount, 0)), -1);
    for (std::size_t s = 0; s < net.sourceContacts.size(); ++s)
        for (const Contact& c : net.sourceContacts[s])
            if (c.node >= 0 && static_cast<std::size_t>(c.node) < sourceOf.size()) sourceOf[c.node] = static_cast<int>(s);
    // A node with no entry in the reached list counts as unreached, and links touching an
    // unreached node add neither power nor current.
    auto live = [&](int n) { return n >= 0 && static_cast<std::size_t>(n) < net.reached.size() && net.reached[n]; };
    // Called for each link that forEachLink hands over, with its end nodes and conductance. It
    // adds to the caller's power and sources without clearing them, so both must start at zero.
    auto visit = [&](int a, int b, double g) {
        if (!live(a) || !live(b)) return;
        const double dv = valueAt(V, a) - valueAt(V, b);
        // Dissipation of a conductance is g times the voltage difference squared: 1000 S across 1
        // mV gives 1 mW.
        power += g * dv * dv;
        const int sa = sourceOf[a], sb = sourceOf[b];
        // A source's current is taken where copper leaves its contact, so just the links with
        // exactly one end on a source count here. The power above has already been added for the
        // others.
        if ((sa >= 0) == (sb >= 0)) return;
        const int s = sa >= 0 ? sa : sb;
        if (static_cast<std::size_t>(s) >= sources.size()) return;
        // g * dv flows from a to b, so the sign turns when the source is at b. With a at 1.0 V,
        // the source b at 1.2 V and g = 10 S, dv is -0.2 V and 2 A leaves the source.
        const double out = sa >= 0 ? g * dv : -g * dv;  // leaving the source node
        // On the return side current flows into the source's contact, so the outflow is negative;
        // subtracting it makes returnAmps positive in normal operation, like amps on the supply
        // side.
        if (returnSide)
            sources[s].returnAmps -= out;
        else
            sources[s].amps += out;
    };
    Detail::forEachLink(net, visit);
}

// The share of a network's dissipation a misplaced copper edge can move: the raster puts every
// edge on the nearest sub-sample line, up to an eighth of a cell off, and a boundary moved by
// dn changes the resistance by the field energy along it times dn. So: an eighth of the power
// in the cells along an edge (partly covered, beside a cell without copper, or beside a pad's
// contact, whose faces onto it count whole) over the whole power. Tracks and barrels are exact and count only below the line.
double edgeShare(const Network& net, const std::vector<double>& V, double power) {
    // The negated test also catches NaN, and keeps the division at the end away from zero.
    if (!(power > 0)) return 0;
    // Marks the contact nodes of sources and loads alike, because the copper around either kind of
    // pad has an edge whose place depends on the raster.
    std::vector<char> contact(static_cast<std::size_t>(std::max(net.nodeCount, 0)), 0);
    for (const auto* list : {&net.sourceContacts, &net.loadContacts})
        for (const std::vector<Contact>& cs : *list)
            for (const Contact& c : cs)
                if (c.node >= 0 && static_cast<std::size_t>(c.node) < contact.size()) contact[c.node] = 1;
    auto live = [&](int n) { return n >= 0 && static_cast<std::size_t>(n) < net.reached.size() && net.reached[n]; };
    auto isContact = [&](int n) { return n >= 0 && static_cast<std::size_t>(n) < contact.size() && contact[n]; };
    double edge = 0;
    for (const Map& m : net.maps) {
        const std::size_t cells = static_cast<std::size_t>(std::max(m.nx, 0)) * std::max(m.ny, 0);
        // The loops below index these three arrays without further checks, so a map with a short
        // one is left out. Coverage is tested per cell instead and may be absent.
        if (m.node.size() < cells || m.gRight.size() < cells || m.gDown.size() < cells) continue;
        // One flag per cell, 1 where the cell lies along an edge. All cells are marked before any
        // face is weighed, since a face needs the flags on both its sides.
        std::vector<char> along(cells, 0);
        for (int row = 0; row < m.ny; ++row)
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const int a = m.node[c];
                // Contact cells stay unmarked: the faces onto them are given their full weight in
                // the face step instead.
                if (!live(a) || isContact(a)) continue;
                // 16 is full coverage, all of the 4x4 sub-samples on copper; anything less means
                // that an edge cuts the cell.
                bool e = c < m.coverage.size() && m.coverage[c] < 16;
                // The inside test must come first. At the map's border the neighbour index lies in
                // another row or wraps round below zero, and the early return keeps it from being
                // used. The border itself counts as an edge.
                const auto beside = [&](bool inside, std::size_t o) {
                    if (!inside || !live(m.node[o])) return true;
                    return isContact(m.node[o]) && m.node[o] != a;
                };
                e = e || beside(col > 0, c - 1) || beside(col + 1 < m.nx, c + 1) || beside(row > 0, c - m.nx) ||
                    beside(row + 1 < m.ny, c + m.nx);
                along[c] = e;
            }
        // Adds the dissipation of one face between two cells, weighted by how much of it belongs
        // to an edge.
        const auto face = [&](std::size_t c, std::size_t o, double g) {
            const int a = m.node[c], b = m.node[o];
            // Two cells of the same node have no voltage between them, and a face with neither
            // cell along an edge does not move with the raster. A face between a contact and a
            // cell beside it passes, because that cell was marked above.
            if (!(g > 0) || !live(a) || !live(b) || a == b || (!along[c] && !along[o])) return;
            // The weight below is 1 if both cells are along an edge and 0.5 if one is, so half of
            // such a face's power is taken as the edge cell's.
            const double dv = valueAt(V, a) - valueAt(V, b);
            // A face onto a contact lies on the contact's edge whole.
            const double share = isContact(a) || isContact(b) ? 1.0 : 0.5 * (along[c] + along[o]);
            // One unusable voltage must not turn the whole sum into NaN, so that face is dropped.
            if (std::isfinite(dv)) edge += g * dv * dv * share;
        };
        // Looking right and down only visits each face between neighbouring cells once; looking in
        // all four directions would count it twice.
        for (int row = 0; row < m.ny; ++row)
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                if (col + 1 < m.nx) face(c, c + 1, m.gRight[c]);
                if (row + 1 < m.ny) face(c, c + m.nx, m.gDown[c]);
            }
    }
    // The ratio is capped at 1, so the result lies between 0 and 1/8. With 30 % of the power along
    // edges it is 0.3 / 8 = 0.0375, which on a 40 mV drop makes 1.5 mV.
    return std::min(edge / power, 1.0) / 8;
}

// Weighted unit response of load i at its own contacts.
double selfResponse(const Network& net, std::size_t i) {
    // A load without a stored response or without contacts gives 0.
    if (i >= net.unitResponse.size() || i >= net.loadContacts.size()) return 0;
    const std::vector<double>& u = net.unitResponse[i];
    double sum = 0;
    const std::vector<Contact>& C = net.loadContacts[i];
    for (std::size_t k = 0; k < C.size(); ++k) {
        // A contact with no weight counts as 0 and adds nothing to the sum.
        const double w = i < net.loadWeights.size() && k < net.loadWeights[i].size() ? net.loadWeights[i][k] : 0;
        // The sum is not divided by the total weight, so it is an average only as far as the
        // weights add up to 1.
        if (C[k].node >= 0 && static_cast<std::size_t>(C[k].node) < u.size()) sum += w * u[C[k].node];
    }
    return sum;
}

// The first index is the load that draws the current, the second the load whose voltage is read. A
// missing entry gives 0, so that pair adds nothing to a superposed sum.
double entry(const std::vector<std::vector<double>>& T, std::size_t j, std::size_t i) {
    return j < T.size() && i < T[j].size() ? T[j][i] : 0.0;
}

std::string general(double v, int digits) {
    char buf[HS::detail::kNumberRoom];
    return std::string(buf, HS::detail::printGeneral(buf, v, digits));
}

std::string methodText(const Solution& s) {
    bool ic = false, amg = false;
    for (const Network* n : {&*s.supply, &*s.returns}) {
        // An unsolved return network must not put its solver into the text.
        if (n == &*s.returns && !s.return_solved) continue;
        ic = ic || n->method == Network::Method::incompleteCholesky;
        amg = amg || n->method == Network::Method::multigrid;
    }
    // The supply and the return may have been solved by different methods, in which case both are
    // named. If neither flag is set the text falls to incomplete Cholesky.
    const char* pre = amg && ic ? "algebraic-multigrid and incomplete-Cholesky conjugate gradients"
                      : amg     ? "algebraic-multigrid conjugate gradients"
                                : "incomplete-Cholesky conjugate gradients";
    return "DC conduction (Laplace) on the rail's copper: per-layer grid of " + fixed(s.cell_m * 1000, 3) +
           " mm cells with 4x4 sub-sample coverage, tracks as 1-D resistors, via and plated-hole barrels between "
           "layers, pins as pad-wide contacts; " +
           pre + ", one unit response per load, superposed";
}

// Appends the notes in a fixed order; several depend on what the solution did, so their number
// varies between runs.
void addNotes(const Solution& s, std::vector<std::string>& notes) {
    const Problem& P = *s.problem;
    const Rail& R = P.rail;
    const Settings& S = P.settings;
    const double T = S.temperature_c;
    notes.push_back(std::string("copper ") + (P.stackup_confirmed ? "thickness from the confirmed stack-up"
                                                                  : "thickness ASSUMED (stack-up not confirmed: " +
                                                                        P.stackup_basis + ")"));
    notes.push_back("copper resistivity " + SI(resistivity(T), "ohm m", 4) + " at " + fixed(T, 0) +
                    " C (1.724e-8 at 20 C, +0.393 %/C)");
    // The list holds the earlier cell sizes and cell_m the final one: a single entry of 0.2 mm
    // with a final 0.1 mm reads "0.200 -> 0.100 mm".
    if (!s.refined_cells.empty()) {
        std::string t = "grid refined automatically ";
        for (double c : s.refined_cells) t += fixed(c * 1000, 3) + " -> ";
        notes.push_back(t + fixed(s.cell_m * 1000, 3) + " mm: " + s.refine_note);
    }
    // No pass can mean two things, and the note tells them apart: self-heating is wanted but no
    // load current is there to heat the tracks, or it is switched off.
    if (s.passes < 1) {
        notes.push_back(S.self_heating ? "self-heating: no load current known, the copper at " + fixed(T, 0) + " C"
                                       : "self-heating off: all copper at " + fixed(T, 0) + " C");
    } else {
        notes.push_back("self-heating: tracks at their own IPC-2221 rise for the loads' currents (" +
                        std::to_string(P.track_rise_c.size()) + " track(s), hottest " + s.hottest_track + " +" +
                        fixed(s.hottest_rise_c, 1) + " C), iterated " + std::to_string(s.passes) +
                        "x; planes and via barrels at the board's temperature; IPC-2221 is for long tracks and "
                        "over-states a short one between planes; a what-if far from those currents needs a new run");
    }
    notes.push_back("via plating " + fixed(S.plating_m * 1e6, 0) + " um" +
                    (S.plating_stated ? "" : " (assumed; IPC-6012 class 2 averages 20 um, class 3 25 um)"));
    if (s.return_solved) {
        // Three cases follow: other rails were superposed, there was nothing to superpose, or
        // there are shares but the setting leaves them out. The first is decided by what the
        // solution holds, not by the setting.
        if (!s.superposed_rails.empty()) {
            std::string rails;
            for (const std::string& r : s.superposed_rails) rails += (rails.empty() ? "" : ", ") + r;
            notes.push_back(R.return_net + " also carries " + rails + " (" + SI(s.superposed_amps, "A", 3) +
                            "), superposed: each brings its loads' currents in at their return pins and takes them "
                            "back at its own source's, at the currents set up for it (fixed while this rail's what-if "
                            "currents change); each load's return is measured from its own source's return pins");
        } else if (S.superpose_ground || P.ground_shares.empty()) {
            notes.push_back("no other rail on " + R.return_net +
                            " is set up with a current: the return carries this rail's current alone");
        } else {
            notes.push_back("this rail's return alone: the other rails on " + R.return_net +
                            " are NOT superposed (switched off in Setup)");
        }
    }
    notes.push_back("contacts: a pin holds one potential over its whole pad (the lead or ball is much thicker than the "
                    "copper)");
    // Why the plain difference will do for the coarser grid: with a second-order method the error
    // goes with the cell squared, so an error e here is 2e on a grid sqrt 2 coarser, and the two
    // results differ by e itself.
    if (s.error_estimated) {
        notes.push_back("grid uncertainty = the larger of the difference from a " + fixed(s.coarse_cell_m * 1000, 3) +
                        " mm grid (sqrt 2 coarser: second order, r^2 - 1 = 1) and the difference from the same " +
                        fixed(s.cell_m * 1000, 3) + " mm grid shifted by (1/2, 1/4) cell (an estimate, not a bound), "
                        "plus the copper edges' placement on the quarter-cell raster (up to 1/8 cell each, weighted by "
                        "the power dissipated along them)");
    }
}

// Fills just the three fields that findings have in common; located, limitStated and the texts are
// left to the caller.
Finding finding(std::string id, std::string title, Status status) {
    Finding f;
    f.id = std::move(id);
    f.title = std::move(title);
    f.status = status;
    return f;
}

// What the passes of one judgement share.
struct Judgement {
    // Members are initialised in the order they are declared, not in the order of this list: P
    // must stay declared before R, and R before nLoads. The problem, the supply and the returns
    // are dereferenced here, so evaluate() checks the problem first.
    Judgement(const Solution& s, bool wantFull, Evaluation& out)
        : solution(s), P(*s.problem), R(P.rail), sup(*s.supply), ret(*s.returns), withReturn(s.return_solved),
          full(wantFull), nLoads(R.loads.size()), ev(out) {}

    // The references below are borrowed, so a Judgement must not outlive the solution or the
    // evaluation it was made from.
    const Solution& solution;
    const Problem& P;
    const Rail& R;
    const Network& sup;
    const Network& ret;
    // Guards the use of ret and the return-side members: without a solved return, Vr, Tr, base and
    // the return groups stay empty.
    const bool withReturn;
    const bool full;
    const std::size_t nLoads;
    Evaluation& ev;
    // Set by currents() and read by most later passes, so that voltages, drawn current and
    // uncertainty are formed over the same set of loads.
    std::vector<char> active;
    std::vector<double> V;
    std::vector<double> Vr;
    // Transfer data for the uncertainty.
    std::vector<std::vector<double>> T;
    std::vector<std::vector<double>> Tr;
    // The return's voltage at each load before this rail's own currents are added; loadUncertainty
    // starts its sum from it.
    std::vector<double> base;
    // The pad indexes and groups are built in the full form only, where loadShares needs them.
    Detail::PadIndex supplyPads;
    Detail::PadIndex returnPads;
    Detail::Groups supplyGroups;
    Detail::Groups returnGroups;
    // Edge placement on the sub-grid, a share of each side's drop.
    double edgeSupply = 0;
    double edgeReturn = 0;
};

// Isolated copper of a network below this area (m2) goes without a finding.
constexpr double kIsolatedArea = 2.5e-7;
// Relative source-to-load current difference that says the solve did not converge.
constexpr double kImbalance = 1e-4;
// Drop shares kept per load.
constexpr std::size_t kShares = 12;

// The loads' currents (stated ones unless `amps` replaces them), which loads are live, and the
// node voltages they give.
void currents(Judgement& j, const std::vector<double>& amps) {
    Evaluation& ev = j.ev;
    // This pass comes first: loadAmps, active and the node voltages set here are the input of the
    // others.
    ev.loadAmps.resize(j.nLoads);
    j.active.assign(j.nLoads, 0);
    for (std::size_t i = 0; i < j.nLoads; ++i) {
        // A replacement counts per load, and just when it is finite. With amps = {2, NaN} on a
        // rail of three loads, the first takes 2 A and the other two keep their own current.
        ev.loadAmps[i] = i < amps.size() && std::isfinite(amps[i]) ? amps[i] : j.R.loads[i].amps;
        // A load at 0 A is active and gets a voltage; a negative or unknown current makes it
        // inactive, as does a missing connection on either solved side.
        j.active[i] = std::isfinite(ev.loadAmps[i]) && ev.loadAmps[i] >= 0 && flagAt(j.sup.loadReached, i) &&
                      (!j.withReturn || flagAt(j.ret.loadReached, i));
    }
    // Both sides get the same currents and the same active flags, so what the loads take from the
    // supply is what they put into the return.
    j.V = Detail::voltages(j.sup, ev.loadAmps, j.active);
    if (j.withReturn) j.Vr = Detail::voltages(j.ret, ev.loadAmps, j.active);
}

// Turns the node voltages into per-cell maps, so it has to run after currents(). The densities it
// stores are later searched by elementsAndHotspots().
void cellFields(Judgement& j) {
    Evaluation& ev = j.ev;
    const double rho = resistivity(j.P.settings.temperature_c);
    {
        Detail::Field f = Detail::fields(j.P, j.sup, j.V, rho);
        ev.cellVolts = std::move(f.volts);
        ev.cellDensity = std::move(f.density);
        ev.minVolts = f.minVolts;
        ev.maxVolts = f.maxVolts;
    }
    // The return keeps its own maps and its own range: its voltages lie near zero, and one common
    // range with the supply would flatten both.
    if (j.withReturn) {
        Detail::Field f = Detail::fields(j.P, j.ret, j.Vr, rho);
        ev.returnCellVolts = std::move(f.volts);
        ev.returnCellDensity = std::move(f.density);
        ev.returnMinVolts = f.minVolts;
        ev.returnMaxVolts = f.maxVolts;
    }
}

// Method and notes; the build's and the driver's own notes follow.
void methodAndNotes(Judgement& j) {
    Evaluation& ev = j.ev;
    ev.method = methodText(j.solution);
    addNotes(j.solution, ev.notes);
    for (std::size_t i = 0; i < j.nLoads; ++i) {
        // One such load is enough for the note, hence the break. Inactive loads are passed over
        // because their current enters no result.
        if (j.active[i] && !j.R.loads[i].stated) {
            ev.notes.push_back("some load currents are not stated by a person (see each load)");
            break;
        }
    }
    ev.notes.insert(ev.notes.end(), j.solution.notes.begin(), j.solution.notes.end());
}

void sourcesAndBalance(Judgement& j) {
    Evaluation& ev = j.ev;
    const Rail& R = j.R;
    // Set here for the later passes: the drop budget in judgeLoads() and the drops in
    // loadVoltages() both read ev.nominal.
    ev.nominal = R.nominal();
    // The list must have its full size before the currents are summed, because sourcesAndPower
    // skips any source index beyond it.
    ev.sources.resize(R.sources.size());
    for (std::size_t s = 0; s < R.sources.size(); ++s) {
        ev.sources[s].ref = R.sources[s].ref;
        ev.sources[s].volts = R.sources[s].volts;
    }
    // Both calls share one source list; the flag decides whether amps or returnAmps is filled, and
    // the powers are kept apart.
    sourcesAndPower(j.sup, j.V, false, ev.power, ev.sources);
    if (j.withReturn) sourcesAndPower(j.ret, j.Vr, true, ev.returnPower, ev.sources);
    double delivered = 0, drawn = 0;
    for (const SourceResult& s : ev.sources) delivered += s.amps;
    for (std::size_t i = 0; i < j.nLoads; ++i)
        if (j.active[i]) drawn += ev.loadAmps[i];
    // Relative to what the loads draw: 2 A drawn and 1.9999 A delivered gives 5e-5, below the
    // limit kImbalance. With nothing drawn the result is 0, which avoids a division by zero.
    ev.imbalance = drawn > 0 ? std::fabs(delivered - drawn) / drawn : 0;
}

// Transfer data, the copper groups the drop shares name, and the edges' share of the drop.
void loadInputs(Judgement& j) {
    // Runs after sourcesAndBalance(), because edgeShare() divides by the powers found there, and
    // before judgeLoads(), which uses everything prepared here.
    j.T = Detail::transfer(j.sup);
    if (j.withReturn) {
        j.Tr = Detail::transfer(j.ret);
        j.base = Detail::baseAtLoads(j.ret);
    }
    // The pad index must be built before the groups that take it as input.
    if (j.full) {
        j.supplyPads.build(j.P, j.R.nets);
        j.supplyGroups.build(j.P, j.sup, j.supplyPads, false);
        if (j.withReturn) {
            j.returnPads.build(j.P, j.R.returnNets());
            j.returnGroups.build(j.P, j.ret, j.returnPads, true);
        }
    }
    // Without an error estimate loadUncertainty() is not called, so the walk over all cells is
    // spared and the shares stay 0.
    const bool estimated = j.solution.error_estimated;
    j.edgeSupply = estimated ? edgeShare(j.sup, j.V, j.ev.power) : 0.0;
    j.edgeReturn = estimated && j.withReturn ? edgeShare(j.ret, j.Vr, j.ev.returnPower) : 0.0;
}

// The load's supply and return voltages at its contacts, its drop and margin.
void loadVoltages(const Judgement& j, std::size_t i, LoadResult& r) {
    const Network& sup = j.sup;
    const Network& ret = j.ret;
    // Takes the lowest voltage over the load's contacts, so the worst pin decides. Contacts
    // without a voltage are passed over, and the first usable one replaces a NaN.
    for (const Contact& c : i < sup.loadContacts.size() ? sup.loadContacts[i] : std::vector<Contact>()) {
        const double v = valueAt(j.V, c.node);
        if (!std::isnan(v) && (std::isnan(r.supplyVolts) || v < r.supplyVolts)) r.supplyVolts = v;
    }
    // With no solved return the load is measured against an ideal 0 V.
    r.returnVolts = 0;
    if (j.withReturn) {
        // On the return the highest voltage is the worst. It need not be at a pin near the worst
        // supply pin, so the load's voltage pairs the two extremes and errs on the low side.
        r.returnVolts = kNaN;
        int best = -1;
        for (const Contact& c : i < ret.loadContacts.size() ? ret.loadContacts[i] : std::vector<Contact>()) {
            const double v = valueAt(j.Vr, c.node);
            if (!std::isnan(v) && (std::isnan(r.returnVolts) || v > r.returnVolts)) {
                r.returnVolts = v;
                best = c.node;
            }
        }
        // Read at the node that gave the highest return voltage, so that this part and the total
        // belong to the same pin.
        if (!j.solution.superposed_rails.empty() && !ret.volts.empty() && best >= 0)
            r.otherReturnVolts = valueAt(ret.volts, best);
    }
    const double nominal = j.ev.nominal;
    // With 1.0 V nominal, 0.98 V at the supply pins and 0.01 V at the return pins, the load sees
    // 0.97 V: a drop of 30 mV or 3 %, of which 20 mV is supply and 10 mV return. Against a minimum
    // of 0.95 V the margin is 20 mV.
    r.volts = r.supplyVolts - r.returnVolts;
    r.drop = nominal - r.volts;
    r.supplyDrop = nominal - r.supplyVolts;
    r.returnRise = r.returnVolts;
    r.dropPct = nominal > 0 ? r.drop * 100 / nominal : kNaN;
    // r.minVolts must have been set by judgeLoads() before this call.
    r.margin = r.volts - r.minVolts;
}

// The grid uncertainty of the load's voltage: the largest difference from the other grids plus
// the copper edges' placement. `trace` writes each comparison on standard error.
void loadUncertainty(const Judgement& j, std::size_t i, bool trace, LoadResult& r) {
    const Solution& solution = j.solution;
    const Evaluation& ev = j.ev;
    // The sum is built from transfer data instead of the node voltages, so that the same quantity
    // can be formed on each grid and subtracted. The nominal voltage is left out, as it would
    // cancel.
    double fine = i < j.base.size() ? j.base[i] : 0.0;
    for (std::size_t k = 0; k < j.nLoads; ++k) {
        if (!j.active[k]) continue;
        // Same signs as in pathOhms: supply terms are subtracted and return terms added.
        fine -= ev.loadAmps[k] * entry(j.T, k, i);
        if (j.withReturn) fine += ev.loadAmps[k] * entry(j.Tr, k, i);
    }
    r.uncertainty = 0;
    bool compared = false;
    for (std::size_t g = 0; g < solution.other_supply.size(); ++g) {
        const auto& Ts = solution.other_supply[g];
        // A grid with no entry for this load is left out of the comparison.
        if (i >= Ts.size()) continue;
        double other = 0;
        // The other grid needs its own base for the return, matching j.base in the fine sum; a
        // missing one counts as 0.
        if (g < solution.other_return_base.size() && i < solution.other_return_base[g].size())
            other = solution.other_return_base[g][i];
        for (std::size_t k = 0; k < j.nLoads; ++k) {
            if (!j.active[k]) continue;
            other -= ev.loadAmps[k] * entry(Ts, k, i);
            if (j.withReturn && g < solution.other_return.size())
                other += ev.loadAmps[k] * entry(solution.other_return[g], k, i);
        }
        // The weight scales the grid's difference to an error: a weight of 2 halves it. A grid
        // without one is taken at its plain difference.
        const double w = g < solution.other_weight.size() ? solution.other_weight[g] : 1.0;
        const double d = std::fabs(fine - other) / w;
        // The largest difference counts, not the sum: 0.6 mV from one grid and 0.4 mV from another
        // gives 0.6 mV. A NaN would not be usable in the maximum and is skipped.
        if (!std::isnan(d)) r.uncertainty = std::max(r.uncertainty, d);
        compared = true;
        if (trace) {
            const std::string line = "      unc " + j.R.loads[i].ref + " grid " + std::to_string(g) + ": fine " +
                                     general(fine, 6) + " other " + general(other, 6) + " diff " +
                                     general(fine - other, 3) + "\n";
            HS::Debug::print(line);
        }
    }
    // Each side's edge share applies to that side's own drop: 0.02 of 20 mV plus 0.01 of 10 mV
    // makes 0.5 mV.
    const double edges = j.edgeSupply * std::fabs(r.supplyDrop) + j.edgeReturn * std::fabs(r.returnRise);
    // Added on top of the grid difference, and only if there was a grid to compare with; otherwise
    // the uncertainty stays 0.
    if (compared && std::isfinite(edges)) r.uncertainty += edges;
}

// What turns the load's pass into a warning: unstated inputs and the build's doubts; empty
// when nothing does.
std::string caveatsOf(const Judgement& j, std::size_t i, bool seriesUnstated) {
    // Collects two groups, the load's own unstated inputs in first and the doubts about the model
    // in third, and joins them into one phrase that verdictOf() puts after "but".
    const Load& L = j.R.loads[i];
    std::string first;
    const bool a = !L.stated;
    // A pin resistance that is not given at all is no caveat; one that has a value nobody stated
    // is.
    const bool b = std::isfinite(L.pin_ohms) && !L.pin_ohms_stated;
    if (a) first = "its current is not stated by a person";
    if (b) first += std::string(a ? " and " : "") + "its pin resistance is not stated by a person";
    std::string third = j.P.stackup_confirmed ? "" : "the stack-up's copper thickness is assumed";
    std::vector<std::string> doubts;
    if (seriesUnstated) doubts.push_back("a series part's resistance is not stated");
    if (!j.solution.self_heating_settled) doubts.push_back("the self-heating did not settle");
    if (flagAt(j.sup.loadPinsWarned, i) || (j.withReturn && flagAt(j.ret.loadPinsWarned, i)))
        doubts.push_back("not all its pins are contacts (see the notes)");
    for (const std::string& d : doubts) third += (third.empty() ? "" : " and ") + d;
    // The joining "and" is used just when both groups have text; otherwise the one that has any is
    // returned, or the empty string that lets a load pass.
    return !first.empty() && !third.empty() ? first + " and " + third : first.empty() ? third : first;
}

// The named copper taking the largest parts of the load's drop, largest first.
void loadShares(const Judgement& j, std::size_t i, LoadResult& r) {
    // The supply and return parts go into one list, so that copper on either side can come out as
    // the largest share.
    std::vector<Contribution> C = Detail::contributions(j.sup, j.supplyGroups, j.V, i);
    if (j.withReturn) {
        std::vector<Contribution> Cr = Detail::contributions(j.ret, j.returnGroups, j.Vr, i);
        C.insert(C.end(), std::make_move_iterator(Cr.begin()), std::make_move_iterator(Cr.end()));
    }
    // The total is taken before the list is cut, so a share stays a part of the whole drop and the
    // kept shares may add up to less than 1.
    double sum = 0;
    for (const Contribution& c : C) sum += c.volts;
    for (Contribution& c : C) c.share = sum != 0 ? c.volts / sum : 0;
    // The stable sort keeps supply parts ahead of return parts of equal size, so the order does
    // not change between runs. loadFindings() relies on the largest being first.
    std::stable_sort(C.begin(), C.end(),
                     [](const Contribution& x, const Contribution& y) { return x.volts > y.volts; });
    if (C.size() > kShares) C.resize(kShares);
    r.contributions = std::move(C);
}

void judgeLoads(Judgement& j) {
    Evaluation& ev = j.ev;
    const Rail& R = j.R;
    // The switch is read once, before the loop.
    const bool trace = uncertaintyTrace();
    const bool seriesUnstated = j.sup.seriesUnstated || (j.withReturn && j.ret.seriesUnstated);
    ev.loads.resize(j.nLoads);
    for (std::size_t i = 0; i < j.nLoads; ++i) {
        const Load& L = R.loads[i];
        LoadResult& r = ev.loads[i];
        r.ref = L.ref;
        r.amps = ev.loadAmps[i];
        r.active = j.active[i];
        r.reached = flagAt(j.sup.loadReached, i);
        // Without a solved return there is nothing to be cut off from, so this side counts as
        // reached.
        r.returnReached = !j.withReturn || flagAt(j.ret.loadReached, i);
        const bool budgetMin = !std::isfinite(L.min_volts);
        // A load without a minimum of its own gets one from the rail's drop budget: 3.3 V with a
        // budget of 3 % gives 3.201 V.
        r.minVolts = budgetMin ? ev.nominal * (1 - R.budget_pct / 100) : L.min_volts;
        if (r.reached && r.returnReached) {
            // A load's current pulls its supply voltage down and lifts its return, so the supply
            // response is negated and the return response added: -10 mohm and +4 mohm make a path
            // of 14 mohm. This needs no load current, so an inactive load gets it too.
            r.pathOhms = -selfResponse(j.sup, i);
            if (j.withReturn) r.pathOhms += selfResponse(j.ret, i);
        }
        if (r.active) loadVoltages(j, i, r);
        // Must follow loadVoltages(), since the edge part is taken from supplyDrop and returnRise.
        if (r.active && j.solution.error_estimated) loadUncertainty(j, i, trace, r);

        // Everything the verdict depends on is copied into this plain record, so verdictOf() needs
        // neither the solution nor the networks.
        Detail::VerdictBasis basis;
        basis.reached = r.reached;
        basis.returnReached = r.returnReached;
        basis.active = r.active;
        basis.volts = r.volts;
        basis.minVolts = r.minVolts;
        basis.margin = r.margin;
        basis.uncertainty = r.uncertainty;
        basis.pathOhms = r.pathOhms;
        basis.budgetMin = budgetMin;
        basis.budgetStated = R.budget_stated;
        basis.budgetPct = R.budget_pct;
        basis.minStated = L.min_stated;
        basis.caveats = caveatsOf(j, i, seriesUnstated);
        basis.rail = R.name;
        basis.returnNet = R.return_net;
        Detail::Verdict verdict = Detail::verdictOf(basis);
        r.status = verdict.status;
        r.verdict = std::move(verdict.text);

        // Shares of a drop that is zero or negative would say nothing, and a NaN drop fails the
        // test as well.
        if (j.full && r.active && r.drop > 0) loadShares(j, i, r);
    }
}

// Element results and hot spots.
void elementsAndHotspots(Judgement& j) {
    Evaluation& ev = j.ev;
    // Supply and return elements go into the same two lists, so the sorting waits until both are
    // in.
    Detail::elementResults(j.P, j.sup, j.V, ev.tracks, ev.vias);
    if (j.withReturn) Detail::elementResults(j.P, j.ret, j.Vr, ev.tracks, ev.vias);
    std::stable_sort(ev.tracks.begin(), ev.tracks.end(),
                     [](const TrackResult& x, const TrackResult& y) { return x.amps > y.amps; });
    std::stable_sort(ev.vias.begin(), ev.vias.end(),
                     [](const ViaResult& x, const ViaResult& y) { return x.amps > y.amps; });
    // Works on the densities from cellFields(). The same peakDensity is handed to both calls, so
    // it spans both networks.
    ev.hotspots = Detail::hotspots(j.P, j.sup, ev.cellDensity, ev.peakDensity);
    if (j.withReturn) {
        std::vector<Hotspot> h = Detail::hotspots(j.P, j.ret, ev.returnCellDensity, ev.peakDensity);
        ev.hotspots.insert(ev.hotspots.end(), h.begin(), h.end());
    }
}

void loadFindings(Judgement& j) {
    Evaluation& ev = j.ev;
    const Rail& R = j.R;
    for (std::size_t i = 0; i < j.nLoads; ++i) {
        const Load& L = R.loads[i];
        const LoadResult& r = ev.loads[i];
        // Each load gets a finding, also one that passes, and it carries the verdict's status over
        // unchanged.
        Finding f = finding("drop|" + r.ref, "Supply at " + r.ref, r.status);
        f.object = "load:" + r.ref;
        f.net = R.name;
        if (r.active) {
            f.result = SI(r.volts, "V", 4) + " (drop " + SI(r.drop, "V", 3) + ", " + fixed(r.dropPct, 2) + " %)";
            if (std::isfinite(r.uncertainty)) f.result += " +/- " + SI(r.uncertainty, "V", 3);
        } else if (std::isfinite(r.pathOhms)) {
            // An inactive load has no voltage to show, so its path resistance is given instead.
            f.result = "path " + SI(r.pathOhms, "ohm", 3);
        }
        f.limit = ">= " + SI(r.minVolts, "V", 4);
        f.message = r.ref + " " + r.verdict + ".";
        if (!r.contributions.empty() && r.drop > 0) {
            // The first entry is the largest, as loadShares() sorted them; the finding is placed
            // at that copper, where a fix gains most.
            const Contribution& c = r.contributions.front();
            f.message += " Largest share: " + c.label + ", " + SI(c.volts, "V", 3) + " (" + fixed(c.share * 100, 0) +
                         " %).";
            f.layer = c.layer;
            f.at = c.at;
            f.located = true;
        }
        // Follows the choice made in judgeLoads(): the load's own minimum if it has one, otherwise
        // the rail's budget.
        f.limitStated = std::isfinite(L.min_volts) ? L.min_stated : R.budget_stated;
        switch (r.status) {
        case Status::Unknown: f.nextAction = "State its current (datasheet maximum)."; break;
        case Status::Warning:
            // A negative margin that is just a warning means that the limit was stated by nobody,
            // so the first step is to set the real one.
            f.nextAction = r.margin < 0 ? "Set the load's real minimum voltage, or reduce the drop (Fixes)."
                                        : "State the load's current and confirm the stack-up to turn this into a pass.";
            break;
        case Status::Fail:
            // A failure is either a broken connection or a voltage below a stated minimum. The
            // reached flags tell which, as lower resistance does not help a load that is not
            // connected.
            f.nextAction = r.reached && r.returnReached
                               ? "Lower the path resistance where the drop is lost (Fixes), or move the source closer."
                               : "Connect it: route or pour the missing copper.";
            break;
        default: break;
        }
        ev.findings.push_back(std::move(f));
    }
}

// Tracks and via barrels carrying more than IPC-2221 allows.
void elementFindings(Judgement& j) {
    Evaluation& ev = j.ev;
    const Settings& S = j.P.settings;
    for (const TrackResult& t : ev.tracks) {
        // An allowed current of zero or NaN counts as no limit, and the element gets no finding.
        if (!(t.allowedAmps > 0 && t.amps > t.allowedAmps)) continue;
        Finding f = finding("track|" + t.id, "Track current " + t.id, Status::Warning);
        f.object = "track:" + t.id;
        f.net = t.net;
        f.layer = t.layer;
        f.at = t.at;
        f.located = true;
        f.limitStated = false;
        // Densities are held in A/m2 and shown in A/mm2, hence the 1e-6: 3.5e7 is shown as 35.0.
        f.result = SI(t.amps, "A", 3) + " (" + fixed(t.density * 1e-6, 1) + " A/mm2)";
        f.limit = "<= " + SI(t.allowedAmps, "A", 3) + " (IPC-2221, " + fixed(S.temp_rise_c, 0) + " C rise, " +
                  fixed(t.width * 1000, 2) + " mm on " + layerName(j.P, t.layer) + ")";
        f.message = "Track " + t.id + " carries " + SI(t.amps, "A", 3) + ", more than IPC-2221 allows for a " +
                    fixed(S.temp_rise_c, 0) + " C rise at its width.";
        f.nextAction = "Widen it (Fixes) or add a parallel pour.";
        ev.findings.push_back(std::move(f));
    }
    for (const ViaResult& v : ev.vias) {
        if (!(v.allowedAmps > 0 && v.amps > v.allowedAmps)) continue;
        Finding f = finding("via|" + v.id, (v.padHole ? "Plated hole current " : "Via current ") + v.id, Status::Warning);
        f.object = "via:" + v.id;
        f.net = v.net;
        // A barrel spans several layers; the finding is filed under its top one.
        f.layer = v.top;
        f.at = v.at;
        f.located = true;
        f.limitStated = false;
        f.result = SI(v.amps, "A", 3);
        f.limit = "<= " + SI(v.allowedAmps, "A", 3) + " (barrel as an IPC-2221 inner conductor, " +
                  fixed(S.temp_rise_c, 0) + " C)";
        f.message = (v.padHole ? "Plated hole " : "Via ") + v.id + " carries " + SI(v.amps, "A", 3) + ".";
        f.nextAction = "Add vias beside it (Fixes).";
        ev.findings.push_back(std::move(f));
    }
}

void hotspotFindings(Judgement& j) {
    Evaluation& ev = j.ev;
    for (const Hotspot& h : ev.hotspots) {
        // The id is made of the layer and the position in mm to one decimal, such as
        // "density|0|12.3,50.0", so it stays the same between runs as long as the spot moves by
        // less than the rounding.
        Finding f = finding("density|" + std::to_string(h.layer) + "|" + fixed(h.at.x * 1000, 1) + "," +
                                fixed(h.at.y * 1000, 1),
                            "Current density on " + layerName(j.P, h.layer), Status::Warning);
        f.object = "plane:" + h.net;
        f.net = h.net;
        f.layer = h.layer;
        f.at = h.at;
        f.located = true;
        f.limitStated = false;
        f.result = fixed(h.density * 1e-6, 1) + " A/mm2";
        f.limit = "<= " + fixed(h.limit * 1e-6, 0) + " A/mm2 (a rule of thumb you can change, not a standard)";
        f.message = h.net + " copper on " + layerName(j.P, h.layer) + " at " + Detail::atText(h.at) +
                    " is a current bottleneck.";
        f.nextAction = "Widen the neck, add copper in parallel or stitching vias.";
        ev.findings.push_back(std::move(f));
    }
}

// Copper no source reaches, and a current balance that says the solve did not converge.
void solveFindings(Judgement& j) {
    Evaluation& ev = j.ev;
    // The return is told apart by its address, and skipped if it was not solved.
    for (const Network* n : {&j.sup, &j.ret}) {
        if (n == &j.ret && !j.withReturn) continue;
        // Written negated so that a NaN area is skipped too. The limit of 2.5e-7 m2 is 0.25 mm2,
        // which keeps tiny slivers out of the list.
        if (!(n->isolatedArea >= kIsolatedArea)) continue;
        const std::string N = n->nets.empty() ? std::string() : n->nets.front();
        Finding f = finding("isolated|" + N, "Copper no source reaches", Status::Warning);
        f.object = "net:" + N;
        f.net = N;
        f.result = fixed(n->isolatedArea * 1e6, 1) + " mm2 in " + std::to_string(n->isolatedCount) + " piece(s)";
        f.message = "Some copper of " + N + " is connected to no source: it carries nothing (the map shows it grey).";
        f.nextAction = "Join it (a via, a track) or remove it.";
        f.limitStated = false;
        ev.findings.push_back(std::move(f));
    }
    // The limit of 1e-4 is 0.01 %, which is why the result is shown with four decimals.
    if (ev.imbalance > kImbalance) {
        Finding f = finding("solver|kcl", "Current balance", Status::Warning);
        f.result = fixed(ev.imbalance * 100, 4) + " %";
        f.message = "The sources deliver a different current from what the loads draw: the solve did not converge "
                    "fully.";
        f.nextAction = "Tighten the tolerance or refine the grid and run again.";
        ev.findings.push_back(std::move(f));
    }
}

void findings(Judgement& j) {
    loadFindings(j);
    elementFindings(j);
    hotspotFindings(j);
    solveFindings(j);
    // Sorted by ascending status rank. Being stable, the sort keeps loads before tracks, vias, hot
    // spots and solver findings of the same status, and elements by falling current.
    std::stable_sort(j.ev.findings.begin(), j.ev.findings.end(),
                     [](const Finding& x, const Finding& y) { return statusRank(x.status) < statusRank(y.status); });
}

} // namespace

// The order of the tests matters: connection comes before current, and current before margin,
// because a load that is cut off or has no current has no voltage to judge. The first test that
// holds decides.
Detail::Verdict Detail::verdictOf(const VerdictBasis& b) {
    Verdict v;
    if (!b.reached) {
        v.status = Status::Fail;
        v.text = "no copper path from the source on " + b.rail + " reaches its pins";
    } else if (!b.returnReached) {
        v.status = Status::Fail;
        v.text = "its return pins are not connected to the source's on " + b.returnNet;
    } else if (!b.active) {
        v.status = Status::Unknown;
        // The same number serves as ohms and as volts, since one ampere through 14 mohm costs 14
        // mV.
        v.text = "no current stated; the path resistance is " + SI(b.pathOhms, "ohm", 3) +
                 ", so each ampere it draws costs " + SI(b.pathOhms, "V", 3) + " (plus what the other loads add)";
    } else if (b.margin < 0) {
        // Only a limit that somebody stated can fail a load; missing a default budget or an
        // unconfirmed minimum gives a warning. Which flag counts depends on where the minimum came
        // from.
        const bool stated = b.budgetMin ? b.budgetStated : b.minStated;
        v.status = stated ? Status::Fail : Status::Warning;
        v.text = "sees " + SI(b.volts, "V", 4) + ", below its minimum " + SI(b.minVolts, "V", 4);
        if (b.budgetMin)
            v.text += " (the rail's " + fixed(b.budgetPct, 1) + " % drop budget" +
                      (b.budgetStated ? "" : ", a default nobody set") + ")";
        else if (!b.minStated)
            v.text += " (a minimum nobody confirmed)";
    } else if (std::isfinite(b.uncertainty) && b.margin < b.uncertainty) {
        // The minimum is met, but by less than the result may be off: a margin of 5 mV with an
        // uncertainty of 8 mV could be a miss on a finer grid.
        v.status = Status::Warning;
        v.text = "the margin " + SI(b.margin, "V", 3) + " is inside the grid's uncertainty " +
                 SI(b.uncertainty, "V", 3) + ": refine the grid";
    } else if (b.caveats.empty()) {
        // A pass needs all of it: connected, a known current, a margin at least as large as a
        // finite uncertainty, and no caveat.
        v.status = Status::Pass;
        v.text = "meets " + SI(b.minVolts, "V", 4) + " with " + SI(b.margin, "V", 3) + " to spare";
    } else {
        v.status = Status::Warning;
        v.text = "meets " + SI(b.minVolts, "V", 4) + " with " + SI(b.margin, "V", 3) + " to spare, but " + b.caveats;
    }
    return v;
}

Evaluation evaluate(const Solution& solution, const std::vector<double>& amps, bool full) {
    Evaluation ev;
    // Without a problem, or with a failed solve, the caller gets a default Evaluation, and the
    // networks are not touched.
    if (!solution.problem || !solution.error.empty()) return ev;
    Judgement j(solution, full, ev);
    // The passes hand data on through j and ev, so their order is fixed: voltages first, then
    // power, then the uncertainty inputs, then the verdicts, which the findings repeat.
    currents(j, amps);
    cellFields(j);
    methodAndNotes(j);
    sourcesAndBalance(j);
    loadInputs(j);
    judgeLoads(j);
    // The short form ends here, with voltages, verdicts and notes but without elements, hot spots,
    // shares or findings.
    if (!full) return ev;
    elementsAndHotspots(j);
    findings(j);
    return ev;
}

std::vector<std::vector<float>> contributionMap(const Solution& solution, const Evaluation& evaluation, int load,
                                                bool returnSide) {
    if (load < 0 || !solution.error.empty() || !solution.problem) return {};
    if (returnSide && !solution.return_solved) return {};
    const Network& net = returnSide ? *solution.returns : *solution.supply;
    const std::size_t k = static_cast<std::size_t>(load);
    // The map is built from this load's unit response, so without one there is nothing to show and
    // the result is empty.
    if (k >= net.unitResponse.size() || net.unitResponse[k].empty()) return {};
    const std::size_t nLoads = evaluation.loadAmps.size();
    std::vector<char> active(nLoads, 0);
    for (std::size_t i = 0; i < nLoads; ++i)
        active[i] = flagAt(solution.supply->loadReached, i) &&
                    (!solution.return_solved || flagAt(solution.returns->loadReached, i)) &&
                    std::isfinite(evaluation.loadAmps[i]);
    // The voltages are rebuilt from the currents stored in the evaluation, so the map matches
    // what-if currents as well as stated ones.
    const std::vector<double> V = Detail::voltages(net, evaluation.loadAmps, active);
    const std::vector<double>& s = net.unitResponse[k];
    auto live = [&](int n) { return n >= 0 && static_cast<std::size_t>(n) < net.reached.size() && net.reached[n]; };
    auto sv = [&](int n) { return static_cast<std::size_t>(n) < s.size() ? s[n] : 0.0; };
    std::vector<std::vector<float>> out(net.maps.size());
    for (std::size_t mi = 0; mi < net.maps.size(); ++mi) {
        const Map& m = net.maps[mi];
        std::vector<float>& a = out[mi];
        // NaN marks cells without live copper. Live cells are set to 0 next, so copper that adds
        // nothing can be told from no copper.
        a.assign(static_cast<std::size_t>(std::max(m.nx, 0)) * std::max(m.ny, 0),
                 std::numeric_limits<float>::quiet_NaN());
        // The parts are summed in double and turned into float at the end, so that many small ones
        // are not lost to rounding.
        std::vector<double> sum(a.size(), 0.0);
        for (std::size_t c = 0; c < a.size(); ++c)
            if (live(m.node[c])) a[c] = 0;
        for (int row = 0; row < m.ny; ++row) {
            for (int col = 0; col < m.nx; ++col) {
                const std::size_t c = static_cast<std::size_t>(row) * m.nx + col;
                const int u = m.node[c];
                if (!live(u)) continue;
                auto link = [&](std::size_t o, double g) {
                    const int v = m.node[o];
                    if (!(g > 0) || v == u || !live(v)) return;
                    // By reciprocity a link's part in the load's drop is its current times the
                    // difference of the unit response across it. With 1000 S, 1 mV and 2 mohm that
                    // is 1 A * 2 mohm = 2 mV, and each of the two cells gets half, 1 mV.
                    const double part = 0.5 * g * (valueAt(V, u) - valueAt(V, v)) * (sv(u) - sv(v));
                    sum[c] += part;
                    sum[o] += part;
                };
                // Links to the right and downward only, so each pair of neighbours is counted
                // once; link() credits both cells.
                if (col + 1 < m.nx) link(c + 1, m.gRight[c]);
                if (row + 1 < m.ny) link(c + m.nx, m.gDown[c]);
            }
        }
        // Cells still NaN have no live copper and keep their mark.
        for (std::size_t c = 0; c < a.size(); ++c)
            if (!std::isnan(a[c])) a[c] = static_cast<float>(sum[c]);
    }
    return out;
}

} // namespace HS::DcIr
