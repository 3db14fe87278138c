// Which check judges an assignment: one entry per constraint type, in type order.

#include "hs/rules/rules_detail.h"

#include <exception>

namespace HS::Rules::detail {
namespace {

using Check = void (*)(const Ctx&, const Assignment&, Results&);
using NetCheck = void (*)(const Ctx&, const Constraint&, const Net&, Results&);

// The net of a "net:" object; null when the text has another prefix or the net is gone.
const Net* netOf(const Ctx& ctx, const std::string& object) {
    // A text shorter than the prefix compares unequal, so the substr calls after such a test start
    // within the string.
    if (object.compare(0, 4, "net:") != 0) return nullptr;
    return ctx.design->net(object.substr(4));
}

// The check is a template argument, so each instance is a plain function with the table's
// signature. An object that does not resolve to a net appends nothing.
template <NetCheck F>
void onNet(const Ctx& ctx, const Assignment& a, Results& out) {
    if (const Net* n = netOf(ctx, a.object)) F(ctx, a.constraint, *n, out);
}

// The rail of a "rail:" object; null when the text has another prefix or the rail is gone.
const Rail* railOf(const Ctx& ctx, const std::string& object) {
    if (object.compare(0, 5, "rail:") != 0) return nullptr;
    return ctx.design->rail(object.substr(5));
}

using RailCheck = void (*)(const Ctx&, const Constraint&, const Rail&, Results&);

// As onNet, for rails: an unresolved object leaves the results as they were.
template <RailCheck F>
void onRail(const Ctx& ctx, const Assignment& a, Results& out) {
    if (const Rail* r = railOf(ctx, a.object)) F(ctx, a.constraint, *r, out);
}

// A pair when the object names one, else a net.
void insertionLoss(const Ctx& ctx, const Assignment& a, Results& out) {
    if (a.object.compare(0, 5, "pair:") == 0) {
        // The check gets the pair's own id, not the text after the prefix, and tells a pair from a
        // net by that name alone.
        if (const Pair* p = ctx.design->pair(a.object.substr(5))) checkInsertionLoss(ctx, a.constraint, p->id(), out);
    } else if (const Net* n = netOf(ctx, a.object)) {
        checkInsertionLoss(ctx, a.constraint, n->name, out);
    }
}

// Pairs and nets have separate checks here, so the prefix picks the function as well as the
// lookup.
void emission(const Ctx& ctx, const Assignment& a, Results& out) {
    if (a.object.compare(0, 5, "pair:") == 0) {
        if (const Pair* p = ctx.design->pair(a.object.substr(5))) checkEmissionPair(ctx, a.constraint, *p, out);
    } else if (const Net* n = netOf(ctx, a.object)) {
        checkEmissionNet(ctx, a.constraint, *n, out);
    }
}

// A lane is not looked up in the design: its name comes from the object text and its nets from the
// assignment.
void acCoupling(const Ctx& ctx, const Assignment& a, Results& out) {
    if (a.object.compare(0, 5, "lane:") == 0) checkAcCoupling(ctx, a.constraint, a.object.substr(5), a.nets, out);
}

using PairCheck = void (*)(const Ctx&, const Constraint&, const Pair&, Results&);

// As onNet, for pairs; another prefix or an unknown pair is passed over without a result.
template <PairCheck F>
void onPair(const Ctx& ctx, const Assignment& a, Results& out) {
    if (a.object.compare(0, 5, "pair:") != 0) return;
    if (const Pair* p = ctx.design->pair(a.object.substr(5))) F(ctx, a.constraint, *p, out);
}

// A group or an interface, by the object's prefix.
void onMatch(const Ctx& ctx, const Assignment& a, Results& out) {
    if (a.object.compare(0, 6, "group:") == 0) {
        if (const Group* g = ctx.design->group(a.object.substr(6))) checkMatch(ctx, a.constraint, *g, out);
    } else if (a.object.compare(0, 10, "interface:") == 0) {
        if (const Interface* i = ctx.design->iface(a.object.substr(10))) checkInterfaceMatch(ctx, a.constraint, *i, out);
    }
}

// Indexed by the numeric value of the constraint type, so a new type needs its entry at the same
// position as in the enum.
constexpr Check kChecks[] = {
    onNet<checkZ0>,            // z0
    onPair<checkZdiff>,        // zdiff
    onPair<checkSkew>,         // skew
    onMatch,                   // length_match
    onNet<checkLength>,        // length
    onNet<checkVias>,          // vias
    onNet<checkStub>,          // stub
    onPair<checkCoupling>,     // coupling
    onNet<checkReturn>,        // return_path
    onNet<checkCritical>,      // critical_length
    onNet<checkDelay>,         // delay
    onNet<checkCrosstalk>,     // crosstalk
    onNet<checkSpacing>,       // spacing
    insertionLoss,             // insertion_loss
    onNet<checkPlaneEdge>,     // plane_edge
    onNet<checkReturnVia>,     // return_via
    emission,                  // emission
    acCoupling,                // ac_coupling
    onRail<checkPdn>,          // pdn_impedance
    onRail<checkCurrent>,      // current_capacity
    onRail<checkDecoupling>,   // decoupling
};
// This catches a missing or extra entry but not two swapped ones. The bound in dispatch repeats
// the 21 and has to change with it.
static_assert(sizeof(kChecks) / sizeof(kChecks[0]) == 21, "one check per constraint type");

} // namespace

// Settles proposed constraints and unknown types itself with one result each, then calls the table
// entry. When a check returns normally, whatever it appended stands, even if that is nothing.
void dispatch(const Ctx& ctx, const Assignment& a, Results& out) {
    const Constraint& c = a.constraint;
    if (c.state == Constraint::State::Proposed) {
        // The result is filed under the constraint's scope rather than the assignment's object,
        // and no check runs.
        CheckResult r = base(ctx, c, c.scope.id());
        r.title = c.describe();
        r.status = Status::NotRun;
        r.message = "Proposed (" + c.source + "), not accepted yet: it is not checked until someone accepts it.";
        r.nextAction = "Accept it on the Constraints tab if it is right.";
        out.push_back(std::move(r));
        return;
    }
    const int type = static_cast<int>(c.type);
    // The type indexes a plain array, so a value outside 0 to 20 must be turned away before the
    // lookup.
    if (type < 0 || type >= 21) {
        CheckResult r = base(ctx, c, a.object);
        r.title = c.describe();
        r.status = Status::Unknown;
        r.message = "No check judges constraint type " + std::to_string(type) + ".";
        out.push_back(std::move(r));
        return;
    }
    // Marks where this check's results begin, so a throw can undo them without touching those of
    // earlier assignments.
    const std::size_t before = out.size();
    std::string error;
    try {
        kChecks[type](ctx, a, out);
        return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown exception";
    }
    // A check may throw after appending; cutting back to the mark leaves the unknown result below
    // as the only one for this assignment.
    out.resize(before);
    CheckResult r = base(ctx, c, a.object);
    r.title = c.describe();
    r.status = Status::Unknown;
    r.message = "internal error in the " + constraintTypeId(c.type) + " check: " + error;
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail
