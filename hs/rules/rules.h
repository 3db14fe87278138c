#pragma once
// The high-speed rule engine: the constraints in force for a design, which object each one
// judges, the check run over worker threads, the impedance of a cross-section through the
// process-wide field-solver cache, and the routed-copper measures the checks share.

#include "hs/checks.h"
#include "hs/coupling.h"
#include "hs/constraints.h"
#include "hs/design.h"
#include "hs/emc.h"
#include "hs/line_model.h"
#include "hs/pdn.h"
#include "hs/protocols.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HS::Rules {

// How the checks compute line impedance.
enum class Solver : int { ClosedForm = 0, Field = 1, Auto = 2 };

// "closed_form", "field", "auto"; "auto" for any other value.
const char* solverId(Solver solver);
// Exactly one of the three ids (case-sensitive); false leaves `out` untouched.
bool solverFromId(const std::string& id, Solver& out);

struct Options {
    Solver solver = Solver::ClosedForm;
    std::int64_t timestamp_ms = 0;          // 0: now
    const std::atomic<bool>* cancel = nullptr; // true stops taking new assignments
    // Called on the calling thread only: fraction done and what is being judged. One that throws
    // stops the run as a cancel does and is not called again; the run's `failure` says what it threw.
    std::function<void(float, const std::string&)> progress;
    std::vector<std::string> only; // when not empty, only objects touching these nets
    int threads = 0;               // 1 or more as asked (at most 64); 0 or less: min(hardware, 8)
};

// Judges every assignment of the design, worst result first. A cancelled run holds the
// results of the assignments that finished and has `complete` false.
CheckRun run(const Design& design, const Options& options);
// Marks a run of another revision stale, keeping what each result said before.
void markStale(CheckRun& run, const std::string& revision);

// Every constraint in force: class rules, length groups, board defaults, rails, interface
// requirements, then the explicit constraints (replacing an implicit one of the same id).
std::vector<Constraint> constraintsOf(const Design& design);
// The emission limit the design is screened against: its own, else "cispr32-b".
const Emc::Limit* emcLimitOf(const Design& design);
// Nets of a class with a high-speed target, pair halves and length-group members.
std::vector<const Net*> highSpeedNets(const Design& design);

// One constraint and one object it judges.
struct Assignment {
    Constraint constraint;
    std::string object;            // "net:", "pair:", "group:", "interface:", "lane:", "rail:" + name
    std::vector<std::string> nets; // the nets the object consists of
};

std::vector<const Net*> netsIn(const Design& design, const Scope& scope);
std::vector<const Pair*> pairsIn(const Design& design, const Scope& scope);
// One assignment per constraint and object; of one type and family the constraint of the
// highest precedence judges an object.
std::vector<Assignment> assignments(const Design& design, const std::vector<std::string>& only);

// Constraints of one type and family that tie on an object with different windows.
struct Conflict {
    std::string object;
    ConstraintType type = ConstraintType::Z0;
    std::vector<std::string> constraint_ids;
    std::string message;
};

std::vector<Conflict> conflicts(const Design& design);

// Line impedance by the chosen solver; `used` (when given) says whether the values are the
// field solver's. Field solves go through one process-wide cache shared by all threads.
LineResult impedance(const LineSpec& spec, Solver solver, bool* used = nullptr);
// The field result at the nearest point of a relative grid (steps 0.02 = 2 %; 0 or less
// leaves that dimension), scaled to `spec` by the closed form's change.
LineResult fieldNear(const LineSpec& spec, double widthStep, double gapStep);
// Solves the grid points of every spec into the cache on worker threads.
void warmFieldNear(const std::vector<LineSpec>& specs, double widthStep, double gapStep);

struct FieldStats {
    std::uint64_t solves = 0; // field solves started
    std::uint64_t hits = 0;   // answers from finished results
    std::uint64_t warmed = 0; // cross-sections queued by warm-up
};

FieldStats fieldStats();
// Forgets the finished results; solves in flight and the counters stay.
void clearImpedanceCache();

// How a pair is routed on one board layer.
struct PairGeometry {
    int layer = 0;
    double p_length = 0; // m
    double n_length = 0;
    double coupled = 0; // P length running beside N
    double gap = 0;     // mean edge gap over the coupled length
    double width = 0;   // mean P width over it
    double pitch = 0;   // mean centre distance over it
};

// One record per layer either net has copper on, ascending.
std::vector<PairGeometry> pairGeometry(const Net& p, const Net& n);
// Propagation delay (s) layer by layer; `notes` gets one text per layer that took eps_eff 4.0.
double delayOf(const Design& design, const Net& net, std::vector<std::string>* notes);
// The unused via barrel beyond the layers the net uses (m); 0 when it cannot be judged.
double stubOf(const Stackup& stackup, const ViaRef& via);
// A track's height above its reference plane (the nearer one for stripline); 0 without one.
double heightOf(const Stackup& stackup, int boardLayer);

// The loss tangent beside a copper layer at the frequency: the mean Df of the known laminates
// above and below it, else the stack-up's; `note` (when given) says where it came from.
double tanDAt(const Stackup& stackup, int boardLayer, double frequency, double stackTanD, std::string* note);

// The insertion loss of a net or pair ("P / N") at one frequency.
struct LossOf {
    struct Layer {
        int layer = 0;
        double length = 0;              // m; a pair's mean of its halves
        double db_per_m = 0;
        double conductor_db_per_m = 0;
        double dielectric_db_per_m = 0;
        double tan_d = 0;
        std::string tan_d_note;
    };
    bool known = false;
    std::string why; // empty when known
    double db = 0;
    std::vector<Layer> layers; // ascending board layer
    std::vector<std::string> notes;
};

LossOf insertionLossOf(const Design& design, const std::string& name, double frequency);

// A net or pair ("P / N") as a radiating loop; `why` says what is missing when not `ok`.
struct EmissionSource {
    bool ok = false;
    std::string why;
    Emc::Source source{0, 0, 50, 3.3, 0, 0.5, 0, 3.5, false};
    Protocols::Signal signal;
    bool swing_assumed = false;
    bool pair = false;
    bool located = false;
    double x = 0, y = 0;
    int layer = -1;
};

EmissionSource emissionSourceOf(const Design& design, const std::string& name);

// Capacitors with a pin on the net and a pin on a ground, in design order.
std::vector<const Part*> railCapacitorsOf(const Design& design, const std::string& net);
// The rail as lumped parts: a typical regulator, its capacitors and its plane capacitance.
Pdn::Network pdnNetworkOf(const Design& design, const Rail& rail);
// V x ripple (5 % when unset) / load step; 0 when the voltage or the step is not stated.
double targetImpedanceOf(const Rail& rail);

// The crosstalk one net picks up from its neighbours, with how its modes were solved.
struct CrosstalkOf : Coupling::Result {
    bool field_solved = false; // the modes came from the field solver
    bool out_of_range = false; // some run's mode impedance lies outside its closed form's range
};

// Crosstalk on the victim by the chosen solver; `auto` re-solves with the field solver when
// the closed-form worst lies within a factor of two of `limitPct` (percent of the swing).
CrosstalkOf crosstalkOf(const Design& design, const Net& victim, Solver solver, double limitPct);
// The aggressors' edge rates of one design by the copper index's net ids, found once each
// and shared by the threads of a run.
struct RiseMemo {
    explicit RiseMemo(std::size_t nets) : rise(nets), known(nets) {}
    std::vector<std::atomic<double>> rise;
    std::vector<std::atomic<bool>> known;
};

// The same with the design's copper from its index (`Coupling::indexOf(design)`), which many
// victims share, and the edge rates kept in `memo` (sized to the index's ids) when given.
CrosstalkOf crosstalkOf(const Design& design, const Coupling::Index& copper, const Net& victim, Solver solver,
                        double limitPct, RiseMemo* memo = nullptr);

} // namespace HS::Rules
