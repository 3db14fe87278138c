// Skew of a pair, and length or delay matching of a group and of an interface's lanes.

#include "hs/rules/rules_detail.h"

#include "hs/protocols.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::Rules::detail {
namespace {

// A null pointer and a net without segments count the same, so the checks below can test a lookup
// result directly before reading its length.
bool routed(const Net* n) { return n && !n->segments.empty(); }

// Among the net's segments on the layer of its first one, the longest (the first of equal ones).
void locateOnFirstLayer(const Net& net, CheckResult& r) {
    // Without segments r keeps the location it already had. Past this line best ends up set,
    // because the front segment is on its own layer.
    if (net.segments.empty()) return;
    const int layer = net.segments.front().layer;
    const Segment* best = nullptr;
    for (const Segment& s : net.segments)
        if (s.layer == layer && (!best || s.length > best->length)) best = &s;
    r.located = true;
    r.x = (best->x0 + best->x1) / 2;
    r.y = (best->y0 + best->y1) / 2;
    r.layer = layer;
}

// One thing to match on an interface: a pair with the mean of its two halves, or a single net with
// its own figures. Lengths are in metres and delays in seconds.
struct Lane {
    std::string name;
    double length = 0;
    double delay = 0;
    bool clock = false;
};

} // namespace

// Compares the two halves in one quantity, chosen by the constraint's unit: "s" judges delay,
// anything else judges length. Both differences are computed either way, because the result text
// shows the judged one first and the other in brackets.
void checkSkew(const Ctx& ctx, const Constraint& c, const Pair& pair, Results& out) {
    const std::string id = pair.id();
    // The method text and id given here are those of the length comparison; the delay branch
    // further down overwrites them.
    CheckResult r = frame(ctx, c, "pair:" + id, id + " skew", "Routed length difference; time by each layer's eps_eff",
                          "length-difference");
    r.objectIds.push_back("net:" + pair.p);
    r.objectIds.push_back("net:" + pair.n);
    const Net* p = ctx.design->net(pair.p);
    const Net* n = ctx.design->net(pair.n);
    // Must come before the lengths are read: either pointer may be null, and an unrouted half
    // would show up as a skew as long as the whole other half.
    if (!routed(p) || !routed(n)) {
        r.status = Status::Unknown;
        r.message = "Both halves must be routed to compare them.";
        out.push_back(std::move(r));
        return;
    }
    const bool time = c.unit == "s";
    const double Lp = p->length(), Ln = n->length();
    // Both delayOf calls append to the same list, so what either half's delay had to assume ends
    // up in the result's assumptions.
    std::vector<std::string> notes;
    const double Dp = delayOf(*ctx.design, *p, &notes);
    const double Dn = delayOf(*ctx.design, *n, &notes);
    const double dL = std::fabs(Lp - Ln), dT = std::fabs(Dp - Dn);
    const std::string window = c.window();
    r.inputParameters = {{"budget", window},
                         {p->name, metresText(Lp) + ", " + formatTime(Dp, 3)},
                         {n->name, metresText(Ln) + ", " + formatTime(Dn, 3)}};
    for (std::string& note : notes) r.assumptions.push_back(std::move(note));
    // The half to lengthen: by time in delay mode (equal lengths on layers of different speed
    // still have a slower half), by length otherwise; equal ones name N.
    const bool pShorter = time ? Dp < Dn : Lp < Ln;
    const Net& shorter = pShorter ? *p : *n;
    if (time) {
        r.value = dT;
        r.result = timeDiff(dT) + " (" + metresText(dL) + ")";
        r.method = "Delay difference: each half's length per layer times that layer's tpd";
        r.methodId = "delay-difference";
    } else {
        r.value = dL;
        r.result = metresText(dL) + " (" + timeDiff(dT) + ")";
    }
    if (outside(c, r.value)) {
        r.status = violation(c);
        r.message = "The halves differ by " + r.result + "; the budget is " + window + ".";
        if (time) {
            // The time to add, as length at the shorter half's own speed.
            const double Ls = shorter.length(), Ds = pShorter ? Dp : Dn;
            // Delay missing, divided by the half's own delay per metre. With dT = 12 ps and a
            // shorter half of 50 mm taking 300 ps, this is 12 * 50 / 300 = 2 mm. A half with zero
            // delay has no usable speed, so the plain length difference stands in.
            const double add = Ds > 0 ? dT * Ls / Ds : dL;
            // Ds / Ls is seconds per metre, and 1e-3 turns it into seconds per millimetre: 300 ps
            // over 50 mm prints as 6 ps. The test on Ls keeps a zero length out of the division.
            r.nextAction = "Add " + timeDiff(dT) + " to " + shorter.name + " (about " + metresText(add) + " at its " +
                           formatTime(Ls > 0 ? Ds / Ls * 1e-3 : 0, 3) +
                           " per mm) near the end where the mismatch starts (Suggest fixes builds a tuning patch).";
        } else {
            r.nextAction = "Add " + metresText(dL) + " to " + shorter.name +
                           " near the end where the mismatch starts (Suggest fixes builds a tuning patch).";
        }
    } else {
        r.status = Status::Pass;
        r.message = "The halves differ by " + r.result + ", inside " + window + ".";
    }
    // Done for a pass as well as a violation, so the result points at the half that would be tuned
    // in both cases.
    locateOnFirstLayer(shorter, r);
    // A length verdict rests on the routed geometry alone, so only the delay verdict goes through
    // capAssumed.
    if (time) capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Judges the spread, largest minus smallest, over the nets of the group. As in checkSkew, the unit
// "s" selects delay and the other quantity is reported beside it.
void checkMatch(const Ctx& ctx, const Constraint& c, const Group& group, Results& out) {
    const bool time = c.unit == "s";
    CheckResult r = frame(ctx, c, "group:" + group.name,
                          "Group '" + group.name + "' " + (time ? "delay matching" : "length matching"),
                          time ? "Spread of delays (each net's length per layer times that layer's tpd)"
                               : "Spread of routed lengths",
                          time ? "delay-spread" : "length-spread");
    const std::string window = c.window();
    // An empty group has no minimum or maximum, so it leaves as Unknown before the sentinels below
    // could be subtracted from each other.
    if (group.nets.empty()) {
        r.inputParameters.push_back({"tolerance", window});
        r.status = Status::Unknown;
        r.message = "The group has no nets to match.";
        r.nextAction = "Add the nets that must arrive together to the group.";
        out.push_back(std::move(r));
        return;
    }
    std::vector<std::string> unrouted, notes;
    // The starting values lie far outside real lengths and delays, so the first routed net
    // replaces both ends of each range.
    double minQ = 1e300, maxQ = -1e300, minL = 1e300, maxL = -1e300, minD = 1e300, maxD = -1e300;
    const Net* shortest = nullptr;
    const Net* longest = nullptr;
    for (const std::string& name : group.nets) {
        r.objectIds.push_back("net:" + name);
        const Net* net = ctx.design->net(name);
        // The loop goes on after an unrouted net, so the message can name all of them and the
        // routed ones still get their input rows.
        if (!routed(net)) {
            unrouted.push_back(name);
            continue;
        }
        const double L = net->length(), D = delayOf(*ctx.design, *net, &notes);
        r.inputParameters.push_back({name, metresText(L) + ", " + formatTime(D, 3)});
        // q is the judged quantity, so shortest and longest mean least and most delay in time
        // mode. The comparisons are strict, which keeps the first net of equal ones.
        const double q = time ? D : L;
        if (q < minQ) {
            minQ = q;
            shortest = net;
        }
        if (q > maxQ) {
            maxQ = q;
            longest = net;
        }
        // Length and delay ranges are tracked separately from q, because the net with the least
        // delay need not be the one with the least length.
        minL = std::min(minL, L);
        maxL = std::max(maxL, L);
        minD = std::min(minD, D);
        maxD = std::max(maxD, D);
    }
    // Put in front afterwards, so that the tolerance heads the list before the per-net rows.
    r.inputParameters.insert(r.inputParameters.begin(), {"tolerance", window});
    // Nets on the same layers can raise the same note, so each text is added once.
    for (std::string& note : notes)
        if (std::find(r.assumptions.begin(), r.assumptions.end(), note) == r.assumptions.end())
            r.assumptions.push_back(std::move(note));
    // One unrouted net makes the whole group Unknown: a spread over the remaining nets could look
    // smaller than the final one and pass too early.
    if (!unrouted.empty()) {
        std::string names;
        for (const std::string& u : unrouted) names += (names.empty() ? "" : ", ") + u;
        r.status = Status::Unknown;
        r.message = "Not every net of the group is routed (" + names + ").";
        r.nextAction = "Route them, then re-run the checks.";
        out.push_back(std::move(r));
        return;
    }
    const double sT = maxD - minD, sL = maxL - minL;
    r.value = time ? sT : sL;
    r.result = time ? timeDiff(sT) + " (" + metresText(sL) + ")" : metresText(sL) + " (" + timeDiff(sT) + ")";
    // The group is non-empty and fully routed here. With a single net both names are the same and
    // the spread is 0.
    r.inputParameters.push_back({"shortest / longest", shortest->name + " / " + longest->name});
    if (outside(c, r.value)) {
        r.status = violation(c);
        r.message = "The group spreads " + r.result + "; the tolerance is " + window + ".";
        r.nextAction = "Tune the short nets up towards " + longest->name + "; Suggest fixes builds it.";
        locateFirstSegment(*shortest, r);
    } else {
        r.status = Status::Pass;
        r.message = "The group spreads " + r.result + ", inside " + window + ".";
    }
    // (maxD + minD) / (maxL + minL) is an average delay per metre, so the right side is 1.5 times
    // the delay the length spread explains, plus 1 ps of slack. Nets of 100 and 101 mm with 600
    // and 690 ps average 6.4 ps/mm, which explains about 9.6 ps; the real spread is 90 ps, so the
    // note is added. It leaves the status alone.
    if (!time && sL > 0 && maxD > minD && sT > 1.5 * sL * (maxD + minD) / std::max(maxL + minL, 1e-12) + 1e-12)
        r.assumptions.push_back("matched in length, but the nets run on layers of different speed: their delays spread " +
                                formatTime(sT, 3) + "; match in time (ps) if the interface budgets time");
    if (time) capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

// Builds one lane per covered pair or single net, then measures against the clock lane if there is
// one and otherwise takes the overall spread.
void checkInterfaceMatch(const Ctx& ctx, const Constraint& c, const Interface& iface, Results& out) {
    const bool time = c.unit == "s";
    CheckResult r = frame(ctx, c, "interface:" + iface.id, iface.name + " lane matching", "", "lane-length-spread");
    const Design& d = *ctx.design;
    // A role set on the interface wins over one guessed from the text.
    const auto isClock = [&](const std::string& text) {
        std::string role = iface.roleOf(text);
        if (role.empty()) role = Protocols::guessRole(text);
        return role == "clk";
    };
    std::vector<Lane> lanes;
    std::vector<std::string> unrouted;
    for (const std::string& text : iface.pairs) {
        // Pair members are stored as one text, "P / N". For "CK_P / CK_N" the separator is at 4,
        // so the halves are the first 4 characters and those from 4 + 3 = 7 on. Text without a
        // separator is skipped.
        const std::size_t at = text.find(" / ");
        if (at == std::string::npos || !covers(iface, c.appliesTo, text, true)) continue;
        const Net* p = d.net(text.substr(0, at));
        const Net* n = d.net(text.substr(at + 3));
        if (!routed(p) || !routed(n)) {
            unrouted.push_back(text);
            continue;
        }
        // The mean makes a pair comparable with a single net: halves of 40 and 42 mm count as a
        // lane of 41 mm. Skew inside the pair does not show here.
        lanes.push_back({text, (p->length() + n->length()) / 2,
                         (delayOf(d, *p, nullptr) + delayOf(d, *n, nullptr)) / 2, isClock(text)});
    }
    for (const std::string& name : iface.nets) {
        if (!covers(iface, c.appliesTo, name, false)) continue;
        const Net* net = d.net(name);
        if (!routed(net)) {
            unrouted.push_back(name);
            continue;
        }
        lanes.push_back({name, net->length(), delayOf(d, *net, nullptr), isClock(name)});
    }
    if (!unrouted.empty() || lanes.size() < 2) {
        r.status = Status::Unknown;
        r.message = !unrouted.empty() ? "Not every lane is routed yet." : "The interface has fewer than two lanes to match.";
        out.push_back(std::move(r));
        return;
    }
    const auto q = [&](const Lane& l) { return time ? l.delay : l.length; };
    // Taken only after lanes is complete, since growing the vector would invalidate the pointer.
    // If several lanes are clocks, the last one is the reference.
    const Lane* clock = nullptr;
    for (const Lane& l : lanes)
        if (l.clock) clock = &l;
    double t = 0;
    std::string worst;
    if (clock) {
        r.method = time ? "Each lane's delay against the clock lane's" : "Each lane's mean length against the clock lane";
        for (const Lane& l : lanes) {
            // The clock compares with itself as 0 and does no harm. With a clock of 50 mm and
            // lanes of 48 and 51 mm the result is 2 mm, whereas the spread without a clock would
            // be 3 mm.
            const double dq = std::fabs(q(l) - q(*clock));
            if (dq > t) {
                t = dq;
                worst = l.name;
            }
        }
    } else {
        r.method = time ? "Spread of the lanes' delays" : "Spread of the lanes' mean lengths";
        double lo = 1e30, hi = -1e30;
        for (const Lane& l : lanes) {
            lo = std::min(lo, q(l));
            if (q(l) > hi) {
                hi = q(l);
                // Without a clock the lane named as worst is the longest or slowest one, the upper
                // end of the spread.
                worst = l.name;
            }
        }
        t = hi - lo;
    }
    const std::string window = c.window();
    r.inputParameters.push_back({"tolerance", window});
    for (const Lane& l : lanes)
        r.inputParameters.push_back(
            {l.name + (l.clock ? " (clock)" : ""), metresText(l.length) + ", " + formatTime(l.delay, 3)});
    r.value = t;
    const std::string text = time ? timeDiff(t) : metresText(t);
    r.result = text + (clock ? " from the clock" : " spread");
    if (outside(c, t)) {
        r.status = violation(c);
        r.message = "The lanes of " + iface.name + " differ by " + text + " (worst " + worst + "); the tolerance is " +
                    window + ".";
        r.nextAction = std::string("Tune the short lanes towards the longest") + (clock ? " (or the clock)" : "") + ".";
    } else {
        r.status = Status::Pass;
        r.message = "The lanes of " + iface.name + " match within " + text + " (" + window + ").";
    }
    if (time) capAssumed(ctx, r, true);
    out.push_back(std::move(r));
}

} // namespace HS::Rules::detail
