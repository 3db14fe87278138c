// The solve driver: checks, cell choice, the supply and return networks with other rails
// superposed on the return, the grid error estimate, automatic refinement and self-heating.

#include "hs/dcir/dcir_detail.h"

#include "hs/units.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <map>
#include <set>

namespace HS::DcIr {

namespace {

// Ratio of cell sizes between neighbouring grids: a step of the square root of two in cell size
// doubles or halves the number of cells covering the same copper.
constexpr double kSqrt2 = 1.4142135623730951;

using Clock = std::chrono::steady_clock;

// Wall time in seconds; the steady clock keeps the result from jumping when the system time is
// adjusted during a solve.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A progress function that maps the inner fraction through `map`, clamps it and prefixes the text.
template <class Map>
Progress stage(const Progress& outer, Map map, std::string prefix = {}) {
    // An empty outer function yields an empty one, so the null test in report() still skips the
    // call after several nested stages.
    if (!outer) return {};
    // The outer function is captured by copy, so stages can be nested and passed down without
    // keeping the caller's object alive.
    return [outer, map, prefix](float x, const std::string& t) {
        // Written as f > 0 rather than as a clamp so that NaN also becomes 0.
        const double f = map(static_cast<double>(x));
        outer(static_cast<float>(f > 0 ? std::min(f, 1.0) : 0.0), prefix + t);
    };
}

// Every direct progress message of the driver passes through here; an unset function is ignored
// and a NaN fraction is sent as 0.
void report(const Progress& p, double f, const std::string& text) {
    if (p) p(static_cast<float>(f > 0 ? std::min(f, 1.0) : 0.0), text);
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(); }

// A rail without a net list is taken to be a single net with the rail's own name. solveAtGrid()
// and refined() write the same default into their copies of the problem.
std::vector<std::string> supplyNets(const Problem& p) {
    if (!p.rail.nets.empty()) return p.rail.nets;
    return {p.rail.name};
}

// Decides whether a return network is solved at all: a return net must be named and the problem
// must have an entry for it.
bool hasReturnCopper(const Problem& p) { return !p.rail.return_net.empty() && p.net(p.rail.return_net); }

// Area that the grid has to cover on both sides, in m2. Dividing it by the cell area gives the
// cell count used for choosing a cell, for the budget check and for the refinement limit.
double copperArea(const Problem& p) {
    double area = Detail::rasterArea(p, supplyNets(p));
    if (hasReturnCopper(p)) area += Detail::rasterArea(p, p.rail.returnNets());
    return area;
}

// The budget never falls below 10000 cells; zero, negative and NaN settings end up there too.
double cellBudget(double maxCells) { return maxCells > 10000 ? maxCells : 10000; }

// Cell edge in metres. A stated cell is returned unchanged, without limits; otherwise the copper
// area is spread over the budget and the result is held between 0.05 mm and 1 mm. For example,
// 0.01 m2 over 1000000 cells gives sqrt(1e-8) = 1e-4 m, a 0.1 mm grid.
double cellOf(const Problem& p) {
    if (p.settings.cell_m > 0) return p.settings.cell_m;
    const double cell = std::sqrt(copperArea(p) / cellBudget(p.settings.max_cells));
    return cell > 5e-5 ? std::min(cell, 1e-3) : 5e-5;
}

// One load of the return rail standing for another rail's load or source.
struct SideEntry {
    // Index into the problem's ground_shares; entries of the same share are balanced against each
    // other.
    std::size_t share = 0;
    // Current drawn by the other rail's load. It stays 0 for a source, whose part is worked out
    // once it is known which entries are reached.
    double amps = 0;
    bool source = false;
};

// What distinguishes one run of solveNetworkPass() from another. The pointers are borrowed, so the
// rail and the side entries must outlive the call.
struct NetworkPass {
    std::vector<std::string> nets;
    std::string label;
    bool returnPass = false;
    const Rail* rail = nullptr;
    // Number of leading loads that belong to the solved rail. With sides set, sides[k] describes
    // load ownLoads + k, so both lists must be filled in step.
    std::size_t ownLoads = static_cast<std::size_t>(-1);
    const std::vector<SideEntry>* sides = nullptr;  // superposed return only
};

// Builds, assembles and solves one network over the progress range a .. b.
bool solveNetworkPass(Solution& sol, Network& net, const NetworkPass& pass, double cell, double rho,
                      const Progress& progress, double a, double b, const std::atomic<bool>* cancel) {
    const Problem& P = *sol.problem;
    Detail::BuildInput in;
    in.problem = &P;
    in.nets = pass.nets;
    // The substitute rail of a superposed return already has the return parts and pins in its
    // ordinary fields, so it is built like a supply. The network is marked as a return side once
    // it is built.
    in.returnSide = pass.returnPass && !pass.sides;
    in.rail = pass.rail;
    in.ownLoads = pass.ownLoads;
    in.cell = cell;
    in.resistivity = rho;
    in.cancel = cancel;
    report(progress, a, "Meshing " + pass.label + " (" + fixed(cell * 1000, 3) + " mm grid)");
    std::string error;
    if (!Detail::build(in, net, sol.notes, error)) {
        sol.error = error;
        return false;
    }
    net.returnSide = pass.returnPass;

    // The other rails' loads and sources were added only to have their contacts located. They are
    // now folded into a single extra load, so superposing them costs one more solve however many
    // there are.
    if (pass.sides) {
        const std::vector<SideEntry>& sides = *pass.sides;
        const std::size_t own = pass.ownLoads;
        const std::size_t shares = P.ground_shares.size();
        std::vector<double> total(shares, 0.0);
        std::vector<int> sources(shares, 0);
        // A load index beyond what the network recorded counts as not reached.
        auto reachedAt = [&](std::size_t k) {
            const std::size_t idx = own + k;
            return idx < net.loadReached.size() && net.loadReached[idx];
        };
        // First pass: per share, add up the currents of the reached loads and count the reached
        // sources. Both totals are needed before any source can be given its part.
        for (std::size_t k = 0; k < sides.size(); ++k) {
            if (!reachedAt(k) || sides[k].share >= shares) continue;
            if (sides[k].source)
                ++sources[sides[k].share];
            else
                total[sides[k].share] += sides[k].amps;
        }
        std::vector<Contact> contacts;
        std::vector<double> values;
        std::set<std::string> rails;
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t s = sides[k].share;
            // A share takes part only when it has both a reached source and a reached current;
            // otherwise its current would enter this copper with no way out.
            if (!reachedAt(k) || s >= shares || sources[s] < 1 || !(total[s] > 0)) continue;
            // The sources of a share hand back its total in equal parts, so the injections cancel.
            // With reached loads of 2 A and 1 A and two reached sources, the loads count +2 and +1
            // and each source -1.5.
            const double injection = sides[k].source ? -total[s] / sources[s] : sides[k].amps;
            const std::size_t idx = own + k;
            for (std::size_t j = 0; j < net.loadContacts[idx].size(); ++j) {
                // The contact's weight is multiplied by the current, so the merged weights are in
                // amperes and the later response to "one unit" of this load is already the full
                // voltage shift. A contact without a weight contributes nothing.
                const double w = j < net.loadWeights[idx].size() ? net.loadWeights[idx][j] : 0.0;
                contacts.push_back(net.loadContacts[idx][j]);
                values.push_back(injection * w);
            }
            rails.insert(P.ground_shares[s].rail);
        }
        // Only shares with a reached source count towards the reported current; the others get a
        // note if they had any reached current.
        double superposed = 0;
        for (std::size_t s = 0; s < shares; ++s) {
            if (sources[s] > 0)
                superposed += total[s];
            else if (total[s] > 0)
                sol.notes.push_back(P.ground_shares[s].rail + ": its source's return does not reach this " +
                                    P.rail.return_net + " copper; its currents are left out of the ground");
        }
        // Drops the entries behind the rail's own loads, so later code indexing the network by
        // load sees just those.
        auto cut = [own](auto& v) {
            if (v.size() > own) v.resize(own);
        };
        cut(net.loadContacts);
        cut(net.loadWeights);
        cut(net.loadReached);
        cut(net.loadPinsWarned);
        // The merged load lands directly behind the own loads, at index ownLoads, where its
        // response is picked up after the solve. It has to be in place before the network is
        // assembled and solved.
        if (!contacts.empty()) {
            net.loadContacts.push_back(std::move(contacts));
            net.loadWeights.push_back(std::move(values));
            net.loadReached.push_back(1);
            sol.superposed_rails.assign(rails.begin(), rails.end());
            sol.superposed_amps = superposed;
        }
    }

    report(progress, a + 0.25 * (b - a), "Factorising " + pass.label + " (" + std::to_string(net.nodeCount) + " nodes)");
    Detail::System sys;
    if (!Detail::assemble(net, sys, error)) {
        sol.error = pass.label + ": " + error;
        return false;
    }
    // Records which solver the assembled system selected; an empty matrix means there was nothing
    // to solve for.
    net.method = sys.A.n == 0 ? Network::Method::none
                 : sys.useAmg  ? Network::Method::multigrid
                               : Network::Method::incompleteCholesky;
    const std::string label = pass.label;
    auto loadProgress = [&progress, a, b, label](int d, int m) {
        // Meshing and factorising take the first 35 % of the range and the loads share the rest.
        // In a range of 0 to 0.45, load 1 of 2 reports 0.45 x (0.35 + 0.325), about 0.30. The
        // max() avoids dividing by zero without loads.
        report(progress, a + (b - a) * (0.35 + 0.65 * d / std::max(m, 1)),
               "Solving " + label + ": load " + std::to_string(d) + " of " + std::to_string(m));
    };
    if (!Detail::solveNetwork(net, sys, P.settings, cancel, loadProgress, error)) {
        sol.error = pass.label + ": " + error;
        return false;
    }
    // The network is linear, so the other rails' effect can simply be added to the base voltages.
    // From here on the base of the return includes them, and the responses of the own loads stay
    // per ampere.
    if (pass.sides && net.unitResponse.size() > pass.ownLoads) {
        const std::vector<double>& extra = net.unitResponse[pass.ownLoads];
        if (!extra.empty()) {
            // Nodes that no source reaches keep their value, since a shift has no meaning there.
            for (std::size_t i = 0; i < net.volts.size() && i < extra.size(); ++i)
                if (i < net.reached.size() && net.reached[i]) net.volts[i] += extra[i];
        }
        auto cut = [own = pass.ownLoads](auto& v) {
            if (v.size() > own) v.resize(own);
        };
        // Removes the merged load again, so the responses, contacts, weights and reached flags all
        // have one entry per own load.
        cut(net.unitResponse);
        cut(net.loadContacts);
        cut(net.loadWeights);
        cut(net.loadReached);
    }
    return true;
}

Solution refined(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel);

// Solves one grid size: checks the input, solves the supply, then the return if there is one, and
// on request calls itself twice on other grids for the error estimate. Failure is reported through
// the solution's error text, with whatever was completed before it left in place.
Solution solveAtGrid(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel) {
    const Clock::time_point t0 = Clock::now();
    Solution sol;
    // The solution shares ownership of this copy, so it stays valid after the caller's problem is
    // changed or destroyed.
    auto copy = std::make_shared<Problem>(problem);
    if (copy->rail.nets.empty() && !copy->rail.name.empty()) copy->rail.nets = {copy->rail.name};
    sol.problem = copy;
    const Problem& P = *copy;
    const Rail& R = P.rail;

    if (P.layers.empty()) {
        sol.error = "the board has no copper layers";
        return sol;
    }
    if (R.nets.empty()) {
        sol.error = "the rail names no supply net";
        return sol;
    }
    if (R.sources.empty()) {
        sol.error = "the rail has no source: say which part (regulator, inductor, connector) feeds it";
        return sol;
    }
    for (const Source& s : R.sources) {
        if (!std::isfinite(s.volts)) {
            sol.error = "source " + s.ref + " has no voltage";
            return sol;
        }
    }
    // One net with copper is enough; the solve is refused only when none of the supply nets is in
    // the problem.
    if (std::none_of(R.nets.begin(), R.nets.end(), [&](const std::string& n) { return P.net(n) != nullptr; })) {
        sol.error = "no copper of " + R.name + " was read from the board";
        return sol;
    }

    const double rho = resistivity(P.settings.temperature_c);
    const bool withReturn = hasReturnCopper(P);
    if (!R.return_net.empty() && !withReturn)
        sol.notes.push_back("no copper of the return net " + R.return_net + " was read: the supply side only");
    const double cell = cellOf(P);
    sol.cell_m = cell;
    // A stated cell far below the budget would rasterise without bound.
    const double needed = copperArea(P) / (cell * cell);
    // The comparison is negated so that a NaN cell count is refused as well.
    if (!std::isfinite(cell) || !(needed <= 4 * cellBudget(P.settings.max_cells))) {
        sol.error = "a " + fixed(cell * 1000, 4) + " mm grid needs about " + fixed(needed / 1e6, 1) +
                    " million cells, more than 4 x the cell budget of " +
                    fixed(cellBudget(P.settings.max_cells) / 1e6, 2) + " million";
        return sol;
    }
    // Share of the progress range for the main solve; the two grids of the error estimate use the
    // remaining 55 %.
    const double s = P.settings.estimate_error ? 0.45 : 1.0;

    // The return rail that carries the other rails' currents.
    const bool superpose = withReturn && P.settings.superpose_ground && !P.ground_shares.empty();
    Rail returnRail;
    std::vector<SideEntry> sides;
    if (superpose) {
        returnRail.name = R.return_net;
        returnRail.nets = R.returnNets();
        returnRail.series = R.series;
        auto sourceOf = [](const Source& src) {
            Source out;
            out.ref = src.return_ref.empty() ? src.ref : src.return_ref;
            out.pins = src.return_pins;
            // The return pins of the source are the zero point from which ground voltages are
            // counted.
            out.volts = 0;
            return out;
        };
        for (const Source& src : R.sources) returnRail.sources.push_back(sourceOf(src));
        for (const Load& l : R.loads) {
            Load out;
            out.ref = l.ref;
            out.pins = l.return_pins;
            out.model = l.model;
            returnRail.loads.push_back(out);
        }
        for (std::size_t g = 0; g < P.ground_shares.size(); ++g) {
            const GroundShare& share = P.ground_shares[g];
            for (const Load& l : share.loads) {
                // Loads without a positive finite current are left out of both lists, which keeps
                // sides aligned with the loads behind the own ones.
                if (!(std::isfinite(l.amps) && l.amps > 0)) continue;
                Load out;
                out.ref = l.ref;
                out.pins = l.return_pins;
                returnRail.loads.push_back(out);
                sides.push_back({g, l.amps, false});
            }
            // Another rail's source becomes a load here, because it exchanges a known current with
            // the ground and must not fix its voltage.
            for (const Source& src : share.sources) {
                Load out;
                out.ref = src.return_ref.empty() ? src.ref : src.return_ref;
                out.pins = src.return_pins;
                returnRail.loads.push_back(out);
                sides.push_back({g, 0.0, true});
            }
        }
    }

    NetworkPass supplyPass;
    supplyPass.nets = R.nets;
    supplyPass.label = R.name;
    if (!solveNetworkPass(sol, *sol.supply, supplyPass, cell, rho, progress, 0, (withReturn ? 0.5 : 1) * s, cancel))
        return sol;
    if (withReturn) {
        NetworkPass returnPass;
        returnPass.nets = R.returnNets();
        returnPass.label = R.return_net;
        returnPass.returnPass = true;
        if (superpose) {
            returnPass.rail = &returnRail;
            // Must equal the number of own loads pushed above, since it marks where the side
            // entries begin.
            returnPass.ownLoads = R.loads.size();
            returnPass.sides = &sides;
        }
        if (!solveNetworkPass(sol, *sol.returns, returnPass, cell, rho, progress, 0.5 * s, s, cancel)) return sol;
        sol.return_solved = true;
    }

    // Repeats the solve on a grid coarser by the square root of two and on a shifted grid of the
    // same cell size. The differences in the results show how much they depend on the grid.
    if (P.settings.estimate_error) {
        for (int grid = 0; grid < 2; ++grid) {
            Problem q = P;
            // Stops the recursion at one level: the inner solves make no estimate of their own.
            q.settings.estimate_error = false;
            Progress inner;
            if (grid == 0) {
                q.settings.cell_m = cell * kSqrt2;
                q.settings.grid_shift = P.settings.grid_shift * 0.5;
                // The coarse grid has about half the cells of the shifted one and gets about half
                // its progress range.
                inner = stage(progress, [s](double x) { return s + (1 - s) * 0.33 * x; },
                              "Error estimate, coarse grid: ");
            } else {
                q.settings.cell_m = cell;
                q.settings.grid_shift = P.settings.grid_shift + 0.5;
                inner = stage(progress, [s](double x) { return s + (1 - s) * (0.33 + 0.67 * x); },
                              "Error estimate, shifted grid: ");
            }
            Solution e = solveAtGrid(q, inner, cancel);
            if (!e.error.empty()) {
                // Cancelling fails the whole solve, whereas another failure of an extra grid only
                // costs its part of the estimate and leaves the main result usable.
                if (cancelled(cancel)) {
                    sol.error = "cancelled";
                    return sol;
                }
                sol.notes.push_back("no grid error estimate: " + e.error);
                break;
            }
            sol.error_estimated = true;
            sol.coarse_cell_m = cell * kSqrt2;
            // Just the load-to-load transfer values are kept; the networks of the extra grid are
            // freed at the end of the iteration.
            sol.other_supply.push_back(Detail::transfer(*e.supply));
            // An empty entry is stored when the return was not solved, so the lists stay parallel
            // and one index refers to the same grid in all of them.
            sol.other_return.push_back(e.return_solved ? Detail::transfer(*e.returns)
                                                       : std::vector<std::vector<double>>());
            sol.other_return_base.push_back(e.return_solved ? Detail::baseAtLoads(*e.returns) : std::vector<double>());
            sol.other_weight.push_back(1);
        }
    }
    report(progress, 1, "Done");
    sol.seconds = since(t0);
    return sol;
}

// Solves at the starting cell and, while a load's margin is within the grid uncertainty, again
// with a cell smaller by the square root of two, up to auto_refine times. The finest level that
// succeeded is returned, with the earlier levels added to its error estimate.
Solution refined(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel) {
    const Clock::time_point t0 = Clock::now();
    Problem W = problem;
    // Without the error estimate no level can be refined.
    const int L = W.settings.estimate_error ? std::max(W.settings.auto_refine, 0) : 0;
    if (W.rail.nets.empty() && !W.rail.name.empty()) W.rail.nets = {W.rail.name};
    const double area = copperArea(W);
    // Taken from the caller's problem, because the working copy's max_cells is raised during
    // refinement and would otherwise loosen the limit at each level.
    const double budget = cellBudget(problem.settings.max_cells);

    // What a replaced level passes on to the finer ones: its results at the loads and its cell
    // size, without the large networks.
    struct Left {
        std::vector<std::vector<double>> supply;
        std::vector<std::vector<double>> returns;
        std::vector<double> returnBase;
        double cell = 0;
    };
    std::vector<Left> left;
    // Cell sizes of the levels that were replaced by a finer one; empty when the first grid was
    // good enough.
    std::vector<double> cells;
    std::string note;
    Solution last;  // the previous level, kept until a finer one succeeds
    bool haveLast = false;
    double lastEnd = 0;
    for (int i = 0;; ++i) {
        Progress inner;
        if (i == 0) {
            const double f = L > 0 ? 0.6 : 1.0;
            inner = stage(progress, [f](double x) { return x * f; });
            lastEnd = f;
        } else {
            const double lo = double(i) / (L + 1), hi = double(i + 1) / (L + 1);
            inner = stage(progress, [lo, hi](double x) { return lo + (hi - lo) * x; }, "Refined grid: ");
            lastEnd = hi;
        }
        Solution S = solveAtGrid(W, inner, cancel);
        // Cancellation is excluded so that it reaches the caller as an error and not as a coarser
        // result.
        if (!S.error.empty() && haveLast && S.error != "cancelled" && !cancelled(cancel)) {
            // A finer level that fails leaves the last good one standing.
            cells.pop_back();
            left.pop_back();
            last.notes.push_back("the grid decides the verdict of " + note + "; the finer " +
                                 fixed(S.cell_m * 1000, 3) + " mm grid failed: " + S.error);
            last.refined_cells = cells;
            last.refine_note = cells.empty() ? std::string() : "the grid decided the verdict of " + note;
            if (!cells.empty()) last.seconds = since(t0);
            report(progress, 1, "Done");
            return last;
        }
        if (S.error.empty() && S.error_estimated && !left.empty()) {
            for (const Left& l : left) {
                S.other_supply.push_back(l.supply);
                S.other_return.push_back(l.returns);
                S.other_return_base.push_back(l.returnBase);
                // The weight follows from the ratio of cell sizes: one level back r * r is 2 and
                // the weight 1, two levels back r is 2 and the weight 3. The floor of 1 also
                // absorbs rounding just below it.
                const double r = l.cell / S.cell_m;
                S.other_weight.push_back(std::max(r * r - 1, 1.0));
            }
        }
        bool stop = !S.error.empty() || i >= L || !S.error_estimated;
        std::string decided;
        if (!stop) {
            const Evaluation ev = evaluate(S, {}, false);
            for (const LoadResult& r : ev.loads) {
                const double u = r.uncertainty;
                // A load asks for refinement when its margin is less than twice its uncertainty in
                // either direction: 10 mV with 6 mV of uncertainty does, since 10 < 12, while 13
                // mV does not. A NaN margin fails the comparison and is skipped.
                if (!r.active || !(std::isfinite(u) && u > 0) || !(std::fabs(r.margin) < 2 * u)) continue;
                decided += (decided.empty() ? "" : ", ") + r.ref + " (margin " + formatSI(r.margin, "V", 3) +
                           " +/- " + formatSI(u, "V", 3) + ")";
            }
            stop = decided.empty();
        }
        if (!stop) {
            const double e = S.cell_m / kSqrt2;
            // The next level is tried only down to a 0.02 mm cell and within four times the
            // original budget, which is the factor solveAtGrid() allows.
            if (e >= 2e-5 && area / (e * e) <= 4 * budget) {
                cells.push_back(S.cell_m);
                // Keeps the loads that caused the first refinement; later levels do not replace
                // the text.
                if (note.empty()) note = decided;
                Left l;
                l.supply = Detail::transfer(*S.supply);
                if (S.return_solved) {
                    l.returns = Detail::transfer(*S.returns);
                    l.returnBase = Detail::baseAtLoads(*S.returns);
                }
                l.cell = S.cell_m;
                left.push_back(std::move(l));
                W.settings.cell_m = e;
                // Raises the working budget to the finer grid's cell count plus 5 %, so the check
                // in solveAtGrid() lets the stated cell through.
                W.settings.max_cells = std::max(cellBudget(W.settings.max_cells), 1.05 * area / (e * e));
                // Moved last, after the transfer values and the cell size have been read from S.
                last = std::move(S);
                haveLast = true;
                continue;
            }
            S.notes.push_back("the grid decides the verdict of " + decided +
                              "; no finer grid fits 4 x the cell budget");
        }
        S.refined_cells = cells;
        S.refine_note = cells.empty() ? std::string() : "the grid decided the verdict of " + note;
        // After refinement the time covers all levels; a single level keeps the time measured by
        // solveAtGrid().
        if (!cells.empty()) S.seconds = since(t0);
        if (S.error.empty() && lastEnd < 1) report(progress, 1, "Done");
        return S;
    }
}

// Finds the track temperature rises on a coarse grid first, then runs the full solve with them.
// Without self-heating or without any positive load current, the full solve runs directly with no
// rises.
Solution solveRail(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel) {
    const Rail& R = problem.rail;
    const bool anyCurrent =
        std::any_of(R.loads.begin(), R.loads.end(), [](const Load& l) { return std::isfinite(l.amps) && l.amps > 0; });
    if (!problem.settings.self_heating || !anyCurrent) {
        Problem W = problem;
        W.track_rise_c.clear();
        return refined(W, progress, cancel);
    }
    const Clock::time_point t0 = Clock::now();
    Problem W = problem;
    W.track_rise_c.clear();
    // Twice the cell edge means about a quarter of the cells, and the error estimate is off, so
    // the repeated heating passes stay cheap.
    W.settings.cell_m = 2 * cellOf(problem);
    W.settings.estimate_error = false;
    int passes = 0;
    double hottest = 0, change = 0;
    std::string hottestTrack;
    for (int p = 1;; ++p) {
        // Four passes fit into the first 15 % of the progress range; halfway through pass 2 this
        // gives 1.5 x 0.0375, about 0.056. Stopping early leaves a jump to 0.15.
        Solution S = solveAtGrid(W, stage(progress, [p](double x) { return (x + p - 1) * 0.15 * 0.25; },
                                      "Self-heating, pass " + std::to_string(p) + ": "),
                             cancel);
        if (!S.error.empty()) return S;
        const Problem& P = *S.problem;
        const std::size_t n = P.rail.loads.size();
        std::vector<double> amps(n, 0.0);
        std::vector<char> active(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const double a = P.rail.loads[i].amps;
            // A load heats the copper only when its supply path is complete and, if a return was
            // solved, its return path too.
            const bool reached = i < S.supply->loadReached.size() && S.supply->loadReached[i] &&
                                 (!S.return_solved || (i < S.returns->loadReached.size() && S.returns->loadReached[i]));
            if (reached && std::isfinite(a) && a > 0) {
                amps[i] = a;
                active[i] = 1;
            }
        }
        std::map<std::string, double> rises;
        // Reset in each pass, so the reported hottest track belongs to the last one.
        hottest = 0;
        hottestTrack.clear();
        for (const Network* net : {&*S.supply, &*S.returns}) {
            if (net == &*S.returns && !S.return_solved) continue;
            if (net->nodeCount <= 0) continue;
            const std::vector<double> V = Detail::voltages(*net, amps, active);
            std::vector<double> peak(net->tracks.size(), 0.0);
            // The range test comes first, so the reached flags are not read with an invalid node
            // number.
            auto live = [&](int k) { return k >= 0 && k < net->nodeCount && net->reached[k]; };
            for (const Element& e : net->elements) {
                if (e.kind != Element::Kind::track || !live(e.a) || !live(e.b) || e.index < 0 ||
                    static_cast<std::size_t>(e.index) >= peak.size())
                    continue;
                // A track may be split into several elements carrying different currents; the
                // largest magnitude sets the temperature of the whole track.
                peak[e.index] = std::max(peak[e.index], std::fabs(e.g * (V[e.a] - V[e.b])));
            }
            for (std::size_t t = 0; t < net->tracks.size(); ++t) {
                if (!(peak[t] > 0)) continue;
                const Network::TrackInfo& info = net->tracks[t];
                const double rise = ipc2221Rise(peak[t], info.width, Detail::layerThickness(P, info.layer),
                                                Detail::innerLayer(P, info.layer));
                // Rises below 0.05 C are dropped, and NaN with them. Such a track counts as 0 in
                // the comparison with the previous pass.
                if (!(rise >= 0.05)) continue;
                auto [it, fresh] = rises.emplace(info.id, rise);
                // The same track id can occur more than once; the hottest occurrence wins.
                if (!fresh) it->second = std::max(it->second, rise);
                if (rise > hottest) {
                    hottest = rise;
                    hottestTrack = info.id;
                }
            }
        }
        // Largest change of any track's rise since the previous pass, taken before the old values
        // are overwritten. In the first pass there are none, so it equals the hottest rise.
        change = 0;
        for (const auto& [id, v] : rises) {
            auto old = W.track_rise_c.find(id);
            change = std::max(change, std::fabs(v - (old == W.track_rise_c.end() ? 0.0 : old->second)));
        }
        // Tracks that had a rise before and have none now changed by their full old value.
        for (const auto& [id, v] : W.track_rise_c)
            if (!rises.count(id)) change = std::max(change, std::fabs(v));
        W.track_rise_c = std::move(rises);
        // Repeats until no track moves by 0.25 C or more, at most four times. Hottest rises of
        // 12.0, 12.9 and 13.0 C on one track change by 12.0, 0.9 and 0.1, so the third pass is the
        // last.
        if (change >= 0.25 && p < 4) continue;
        passes = std::min(p, 4);
        break;
    }
    // The coarse-pass settings are put back, including a cell of 0 for an automatic choice, while
    // the rises found stay in W for the full solve.
    W.settings.cell_m = problem.settings.cell_m;
    W.settings.estimate_error = problem.settings.estimate_error;
    W.settings.auto_refine = problem.settings.auto_refine;
    Solution S = refined(W, stage(progress, [](double x) { return 0.15 + 0.85 * x; }), cancel);
    if (S.error.empty()) {
        S.passes = passes;
        S.hottest_rise_c = hottest;
        S.hottest_track = hottestTrack;
        // Still this large after the loop means the pass limit ended it; the result stands, with a
        // note.
        if (change >= 0.25) {
            S.self_heating_settled = false;
            S.notes.push_back("self-heating did not settle (last change " + fixed(change, 2) + " C)");
        }
        S.seconds = since(t0);
    }
    return S;
}

// The caller's progress function as the solve calls it, from the caller's thread and from load
// workers: one that throws is not called again, and the solution's notes say what it threw.
class GuardedProgress {
public:
    // Without a caller's function the wrapper stays empty too, so the null tests further down
    // still skip the work.
    explicit GuardedProgress(const Progress& outer) {
        if (!outer) return;
        // The shared state is captured by value, so every copy of the wrapper made by nested
        // stages sees the same failure flag.
        wrapped = [outer, state = state](float fraction, const std::string& text) {
            {
                // The lock is released before the caller's function runs, so a slow one, or one
                // that calls back in, does not hold it.
                const std::lock_guard<std::mutex> lock(state->mutex);
                if (state->failed) return;
            }
            std::string what;
            try {
                outer(fraction, text);
                return;
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
                what = "an exception of unknown type";
            }
            const std::lock_guard<std::mutex> lock(state->mutex);
            // If another call failed in the meantime, its message is kept: the first recorded
            // failure is the one reported.
            if (state->failed) return;
            state->failed = true;
            state->what = what;
        };
    }
    const Progress& progress() const { return wrapped; }
    // To be called once the solve has finished, since a failure after this point would not appear
    // in the notes.
    Solution noted(Solution sol) const {
        const std::lock_guard<std::mutex> lock(state->mutex);
        if (state->failed)
            sol.notes.push_back("the progress function failed (" + state->what + ") and was not called again");
        return sol;
    }

private:
    struct State {
        std::mutex mutex;
        bool failed = false;
        std::string what;
    };
    // Held by pointer because a function object must be copyable and a mutex is not.
    std::shared_ptr<State> state = std::make_shared<State>();
    Progress wrapped;
};

} // namespace

// One grid as the settings state it, with the error estimate if requested but without refinement
// or self-heating passes.
Solution solveAt(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel) {
    const GuardedProgress guarded(progress);
    return guarded.noted(solveAtGrid(problem, guarded.progress(), cancel));
}

// The full sequence: self-heating passes when enabled, then the solve with automatic refinement.
Solution solve(const Problem& problem, const Progress& progress, const std::atomic<bool>* cancel) {
    const GuardedProgress guarded(progress);
    return guarded.noted(solveRail(problem, guarded.progress(), cancel));
}

} // namespace HS::DcIr
