/*
 * Works out how a tower of boards comes apart into separate boards joined by connectors. plan()
 * places the parts on levels, asks crossings() which level pairs share nets, and lets
 * Planner::join turn a crossing and its chosen link into two connectors, an interconnect and
 * recorded pins. Board nets come after the joins, because they merge the design's own pins with
 * the recorded ones, and the generated assembly is checked last. Problems become findings, so one
 * bad crossing does not stop the next. Stack levels, board shares and recorded pins share one
 * index and must keep the same order.
 */
#include "board/board_split_plan.h"

#include "board/text.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace AIBoardSplitPlan {

using AIAssembly::Interconnect;
using AIAssembly::Kind;
using AIBoardDefinition::Finding;
using AIBoardDefinition::Severity;

namespace {

// A mated height and a spacer may differ by this much; the slack lets a difference of exactly
// that much in decimal terms pass whatever the rounding.
constexpr double kMateTolerance = 0.2 + 1e-9;
constexpr std::size_t kListed = 12;

std::string refOf(const std::string& pin) { return pin.substr(0, pin.find(':')); }

std::string joined(const std::vector<std::string>& items, std::size_t most = std::string::npos) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < most; ++i) out += (i ? ", " : "") + items[i];
    return out;
}

bool isNc(const std::string& entry) { return AIText::upper(entry) == "NC"; }

// The level a part is on; a part merely on the only level of a one-board stack is on none,
// since nothing placed it.
int levelOf(const AIBoardStack::Stack& stack, const std::string& ref) {
    AIBoardStack::PlacedBy how = AIBoardStack::PlacedBy::none;
    const int i = AIBoardStack::levelOfPart(stack, ref, &how);
    return how == AIBoardStack::PlacedBy::onlyLevel ? -1 : i;
}

// Level index of every part reference; -1 for a part on none.
std::unordered_map<std::string, int> levelsOf(const AIBoardStack::Stack& stack, const std::vector<std::string>& parts) {
    std::unordered_map<std::string, int> out;
    for (const std::string& ref : parts) out.emplace(ref, levelOf(stack, ref));
    return out;
}

Finding finding(Severity level, std::string subject, std::string text, std::string fix, std::string code) {
    return Finding{level, std::move(subject), std::move(text), std::move(fix), std::move(code)};
}

// Hands out "J<m>" references no design part and no earlier connector has.
struct RefCounter {
    const std::unordered_set<std::string>& design;
    std::unordered_set<std::string> given;
    // Moves only forward, so a number once passed is not tried again. With J1 and J3 in the
    // design, the first two calls give J2 and J4.
    long long next = 1;

    std::string take() {
        for (;; ++next) {
            std::string ref = "J" + std::to_string(next);
            if (design.count(ref) || given.count(ref)) continue;
            ++next;
            given.insert(ref);
            return ref;
        }
    }
};

// Orders the pins in three passes: supply rails, then grounds, then nets not flagged as power,
// with netlist order kept inside a pass. SDA, GND and 3V3, the last two flagged power, come out as
// 3V3, GND, SDA.
std::vector<std::string> automaticPinout(const Crossing& c) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.nets.size(); ++i)
        if (c.power[i] && !isGround(c.nets[i])) out.push_back(c.nets[i]);
    for (std::size_t i = 0; i < c.nets.size(); ++i)
        if (isGround(c.nets[i])) out.push_back(c.nets[i]);
    for (std::size_t i = 0; i < c.nets.size(); ++i)
        if (!c.power[i]) out.push_back(c.nets[i]);
    return out;
}

// The "pinout does not match" text; empty when the stated pinout covers the crossing exactly.
std::string pinoutMismatch(const Crossing& c, const std::vector<std::string>& pinout, const std::string& pair) {
    // Sets make this a comparison of names and not of pin counts, so a net may sit on several
    // pins. An NC entry is not counted as extra.
    const std::set<std::string> crossing(c.nets.begin(), c.nets.end());
    const std::set<std::string> named(pinout.begin(), pinout.end());
    std::vector<std::string> extra, missing;
    for (const std::string& e : pinout)
        if (!isNc(e) && !crossing.count(e)) extra.push_back(e);
    for (const std::string& n : c.nets)
        if (!named.count(n)) missing.push_back(n);
    if (extra.empty() && missing.empty()) return {};
    std::string text = "the pinout stated for " + pair;
    if (!extra.empty()) text += " names nets that do not cross there (" + joined(extra) + ")";
    if (!extra.empty() && !missing.empty()) text += " and";
    if (!missing.empty()) text += " leaves out nets that do (" + joined(missing) + ")";
    return text;
}

std::string familyIds() {
    std::vector<std::string> ids;
    for (const Family& f : families()) ids.push_back(f.id);
    return joined(ids);
}

// Connector pins given to each board, by net name, in the order recorded.
using RecordedPins = std::vector<std::unordered_map<std::string, std::vector<std::string>>>;

// Carries the state shared by the joins of one plan. `used` runs parallel to `links`, and
// `recorded` has one map per stack level. The reference counter spans the crossings, so a
// connector name is not repeated on another board.
struct Planner {
    const AIBoardStack::Stack& stack;
    const std::vector<LinkChoice>& links;
    Plan& out;
    RefCounter refs;
    std::vector<bool> used;
    RecordedPins recorded;

    // Works out one crossing; on the first problem that stops it, a finding and no connection.
    void join(const Crossing& c) {
        const std::string subject = c.lower + "+" + c.upper;
        const std::string pair = label(stack, c.lower) + " and " + label(stack, c.upper);
        const LinkChoice* link = nullptr;
        // Searched from the back, so the later of two links for the same pair wins. The link is
        // marked used before it is checked; a link refused further down is therefore not reported
        // again as one that nothing crosses.
        for (std::size_t i = links.size(); i-- > 0;) {
            const LinkChoice& l = links[i];
            if ((l.lower == c.lower && l.upper == c.upper) || (l.lower == c.upper && l.upper == c.lower)) {
                link = &l;
                used[i] = true;
                break;
            }
        }
        if (!link) {
            out.findings.push_back(finding(Severity::Blocker, subject,
                                           std::to_string(c.nets.size()) + " net(s) cross between " + pair + " (" +
                                               joined(c.nets, kListed) + ") and no connection is chosen for them",
                                           "choose how the two boards are joined: kind and connector family",
                                           "split: no connection chosen"));
            return;
        }
        const Family* fam = family(link->family);
        if (!fam) {
            out.findings.push_back(finding(Severity::Blocker, subject,
                                           "no connector family \"" + link->family + "\" (for " + pair + ")",
                                           "one of: " + familyIds(), "split: unknown family"));
            return;
        }
        // A stated kind overrides the family's own, but one way is barred: a family that is not
        // direct cannot be made so. A direct family may still be joined by cable or wire.
        const Kind kind = link->kindStated ? link->kind : fam->kind;
        if (kind == Kind::direct && fam->kind != Kind::direct) {
            out.findings.push_back(finding(Severity::Blocker, subject,
                                           fam->name + " does not plug one board straight into another (" + pair + ")",
                                           "a direct pair uses pinheader-2.54; a " + fam->name + " needs a cable",
                                           "split: family cannot mate directly"));
            return;
        }
        // Levels 0 and 2 have one board between them. A cable can run past it but a plugged pair
        // cannot, so the test is for direct links alone.
        if (kind == Kind::direct && c.between >= 1) {
            out.findings.push_back(finding(Severity::Blocker, subject,
                                           pair + " are not neighbours \xE2\x80\x94 " + std::to_string(c.between) +
                                               " board(s) between \xE2\x80\x94 so they cannot plug straight together",
                                           "a cable, or move the parts onto neighbouring boards",
                                           "split: direct pair not neighbours"));
            return;
        }
        std::vector<std::string> pinout = link->pinout.empty() ? automaticPinout(c) : link->pinout;
        if (!link->pinout.empty()) {
            if (std::string text = pinoutMismatch(c, pinout, pair); !text.empty()) {
                out.findings.push_back(finding(Severity::Blocker, subject, std::move(text),
                                               "list every crossing net at least once; \"NC\" for a spare pin",
                                               "split: pinout does not match"));
                return;
            }
        }
        // The stated count must cover the pinout, spare pins included. With six pinout entries, a
        // count of 0 gives 6 pins, 8 gives 8, and 4 is refused.
        const auto needed = static_cast<std::int64_t>(pinout.size());
        const std::int64_t n = link->pins > 0 ? link->pins : needed;
        if (n < needed) {
            out.findings.push_back(finding(Severity::Blocker, subject,
                                           "a " + std::to_string(n) + "-pin connector for " + pair +
                                               ", and the pinout needs " + std::to_string(needed),
                                           "a larger connector, or fewer pins in the pinout",
                                           "split: connector too small"));
            return;
        }
        ConnectorPart lowerPart, upperPart;
        std::string error;
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(n, INT32_MAX));
        // The lower board asks for the non-female part in both cases; the upper one asks for the
        // socket only when the boards plug together. Both ends of a cable thus ask for the same
        // part.
        if (!connectorFor(*fam, count, false, lowerPart, error) ||
            !connectorFor(*fam, count, kind == Kind::direct, upperPart, error)) {
            out.findings.push_back(finding(Severity::Blocker, subject, error + " (for " + pair + ")",
                                           "a family that comes in that size, or split the nets over two connections",
                                           "split: no such size"));
            return;
        }
        while (pinout.size() < static_cast<std::size_t>(lowerPart.pins)) pinout.push_back("NC");
        // N is taken after the padding with NC, so it counts the contacts of the part as bought.
        // Reversal depends on that: if 5 pins were asked for and the part has 6, pin 1 meets pin
        // 6, not pin 5.
        const std::size_t N = pinout.size();

        Interconnect x;
        // Connections are appended only at the end of a join, so a crossing refused above leaves
        // no gap in the X numbers and uses up no J reference.
        x.id = "X" + std::to_string(out.connections.size() + 1);
        x.kind = kind;
        x.a = {c.lower, refs.take()};
        x.b = {c.upper, refs.take()};
        x.family = fam->name + (link->reversed ? ", reversing" : "");
        x.length = link->length;
        x.matedHeight = link->matedHeight;
        x.why = link->why;
        // An empty map means pin for pin, so it is filled only for a reversed link. With N of 4
        // the pairs are 1-4, 2-3, 3-2 and 4-1.
        if (link->reversed)
            for (std::size_t i = 1; i <= N; ++i) x.pinMap.push_back({std::to_string(i), std::to_string(N - i + 1)});
        if (kind == Kind::cable) {
            AIAssembly::Part cable;
            cable.what = fam->name + " " + std::to_string(N) + "-pin cable" +
                         (link->length > 0 ? ", " + mm(link->length) + " mm" : "");
            cable.count = 1;
            if (link->reversed) cable.note = "contacts on opposite sides (reverses)";
            x.parts.push_back(std::move(cable));
        }
        // A height of 0 means not stated and is not compared. Direct pairs have passed the
        // neighbour test, so the gap stored on the upper level is the one between these two
        // boards.
        if (kind == Kind::direct && link->matedHeight > 0) {
            const int u = AIBoardStack::indexOf(stack, c.upper);
            if (u >= 0) {
                const double gap = stack.levels[static_cast<std::size_t>(u)].gapMm;
                // Written as a negated <= so that a NaN gap also gives the finding. For a spacer
                // of 11 mm, 11.2 passes and 11.3 is refused. The join goes on after it, so the
                // connection still shows in the report beside the blocker.
                if (!(std::fabs(link->matedHeight - gap) <= kMateTolerance))
                    out.findings.push_back(finding(Severity::Blocker, x.id,
                                                   "the pair for " + pair + " mates at " + mm(link->matedHeight) +
                                                       " mm, and the spacer under " + label(stack, c.upper) + " is " +
                                                       mm(gap) + " mm",
                                                   "a pair of that height, or that spacer", "split: mated height"));
            }
        }
        const auto lowerIndex = static_cast<std::size_t>(AIBoardStack::indexOf(stack, c.lower));
        const auto upperIndex = static_cast<std::size_t>(AIBoardStack::indexOf(stack, c.upper));
        // The pinout counts pins on the lower board, even when the link names the pair the other
        // way round. In a reversed 6-pin link, entry 2 is recorded as pin 2 below and pin 5 above.
        // NC pins are left out and so belong to no net.
        for (std::size_t i = 1; i <= N; ++i) {
            const std::string& net = pinout[i - 1];
            if (isNc(net)) continue;
            const std::size_t j = link->reversed ? N - i + 1 : i;
            recorded[lowerIndex][net].push_back(x.a.connector + ":" + std::to_string(i));
            recorded[upperIndex][net].push_back(x.b.connector + ":" + std::to_string(j));
        }
        // Grounds and nets not flagged as power are skipped, and a rail listed twice gets no note.
        // This is advice on current and does not block the split.
        for (std::size_t i = 0; i < c.nets.size(); ++i) {
            if (!c.power[i] || isGround(c.nets[i])) continue;
            if (std::count(pinout.begin(), pinout.end(), c.nets[i]) == 1)
                out.findings.push_back(
                    finding(Severity::Note, x.id,
                            c.nets[i] + " crosses on ONE pin of " + x.id +
                                " \xE2\x80\x94 a rail's current must be within that contact's rating",
                            "give it more pins in the pinout if it carries real current", "split: rail on one pin"));
        }
        // Reads x.id when called, so both calls must come before x is moved into the plan.
        auto newPart = [&](const std::string& board, const std::string& ref, const ConnectorPart& part,
                           const std::string& other) {
            return NewPart{board,       ref, part.value, part.footprint, part.gender, part.pins,
                           "to " + label(stack, other) + " (" + x.id + ")"};
        };
        out.boards[lowerIndex].newParts.push_back(newPart(c.lower, x.a.connector, lowerPart, c.upper));
        out.boards[upperIndex].newParts.push_back(newPart(c.upper, x.b.connector, upperPart, c.lower));
        out.connections.push_back(std::move(x));
    }
};

} // namespace

std::string label(const AIBoardStack::Stack& stack, const std::string& id) {
    const int i = AIBoardStack::indexOf(stack, id);
    if (i < 0 || stack.levels[static_cast<std::size_t>(i)].name.empty()) return id;
    return id + " \"" + stack.levels[static_cast<std::size_t>(i)].name + "\"";
}

bool isGround(const std::string& net) {
    // GND matches anywhere in the name but VSS only at its start: "AGND" and "VSSA" count as
    // ground, "AVSS" does not.
    const std::string u = AIText::upper(net);
    return u.find("GND") != std::string::npos || u.rfind("VSS", 0) == 0;
}

std::string mm(double value) {
    // Infinity equals its own floor, so without the finite test it would be taken for a whole
    // number.
    const bool whole = std::isfinite(value) && value == std::floor(value);
    return AIText::fixed(value, whole ? 0 : 2);
}

std::vector<Crossing> crossings(const AIBoardStack::Stack& stack, const std::vector<std::string>& parts,
                                const std::vector<Net>& nets) {
    const std::unordered_map<std::string, int> levels = levelsOf(stack, parts);
    std::map<std::pair<int, int>, Crossing> byPair;
    for (const Net& net : nets) {
        std::set<int> on;
        for (const std::string& pin : net.pins) {
            // Pins of parts that are unknown or on no level add nothing, and the set holds a level
            // once however many of the net's pins are there.
            const auto it = levels.find(refOf(pin));
            if (it != levels.end() && it->second >= 0) on.insert(it->second);
        }
        // Besides dropping nets that stay on one board, this keeps std::next from stepping past
        // the end of an empty set.
        if (on.size() < 2) continue;
        // Pairs neighbouring entries of the sorted set, so a net hops from board to board. On
        // levels 0, 1 and 3 it crosses 0-1 and 1-3 but not 0-3, and the 1-3 pair has `between`
        // equal to 1.
        for (auto a = on.begin(), b = std::next(a); b != on.end(); ++a, ++b) {
            auto [it, made] = byPair.try_emplace({*a, *b});
            Crossing& c = it->second;
            if (made) {
                c.lower = stack.levels[static_cast<std::size_t>(*a)].id;
                c.upper = stack.levels[static_cast<std::size_t>(*b)].id;
                c.between = *b - *a - 1;
            }
            c.nets.push_back(net.name);
            c.power.push_back(net.power);
        }
    }
    std::vector<Crossing> out;
    out.reserve(byPair.size());
    for (auto& [pair, c] : byPair) out.push_back(std::move(c));
    return out;
}

Plan plan(const AIBoardStack::Stack& stack, const std::vector<std::string>& parts, const std::vector<Net>& nets,
          const std::vector<LinkChoice>& links) {
    Plan out;
    // One share per level in stack order, made first because the parts, joins and nets below
    // address boards by level index.
    for (const AIBoardStack::Level& l : stack.levels) out.boards.push_back(BoardShare{l.id, l.name, {}, {}, {}});

    std::vector<std::string> unplaced;
    for (const std::string& ref : parts) {
        const int i = levelOf(stack, ref);
        if (i >= 0)
            out.boards[static_cast<std::size_t>(i)].parts.push_back(ref);
        else
            unplaced.push_back(ref);
    }
    if (stack.levels.size() < 2)
        out.findings.push_back(
            finding(Severity::Blocker, "", "a split needs at least two boards in the stack", "", "split: one board"));
    if (!unplaced.empty())
        out.findings.push_back(
            finding(Severity::Blocker, "",
                    std::to_string(unplaced.size()) +
                        " part(s) are on no board, and a split cannot leave them behind: " + joined(unplaced, kListed),
                    "put them on a board (assign) first", "split: parts on no board"));

    out.crossings = crossings(stack, parts, nets);
    const std::unordered_set<std::string> design(parts.begin(), parts.end());
    Planner planner{stack, links, out, RefCounter{design, {}, 1}, std::vector<bool>(links.size(), false),
                    RecordedPins(stack.levels.size())};
    for (const Crossing& c : out.crossings) planner.join(c);

    for (std::size_t i = 0; i < links.size(); ++i) {
        if (planner.used[i]) continue;
        const LinkChoice& l = links[i];
        out.findings.push_back(finding(Severity::Warning, l.lower + "+" + l.upper,
                                       "a connection is chosen between " + label(stack, l.lower) + " and " +
                                           label(stack, l.upper) + ", and no net crosses there",
                                       "drop it, or check which board each part is on", "split: nothing crosses"));
    }

    const std::unordered_map<std::string, int> levels = levelsOf(stack, parts);
    // Gives a board its own netlist: the design pins that sit on it, then the connector pins
    // recorded for it. If U1:3 below and U5:2 above share SDA through J1:4 and J2:4, the lower
    // board gets U1:3 and J1:4.
    for (std::size_t b = 0; b < out.boards.size(); ++b) {
        for (const Net& net : nets) {
            Net mine{net.name, {}, net.power};
            for (const std::string& pin : net.pins) {
                const auto it = levels.find(refOf(pin));
                if (it != levels.end() && it->second == static_cast<int>(b)) mine.pins.push_back(pin);
            }
            if (const auto it = planner.recorded[b].find(net.name); it != planner.recorded[b].end())
                mine.pins.insert(mine.pins.end(), it->second.begin(), it->second.end());
            // A net with no pin here is left out, which also covers a board that a cable merely
            // runs past.
            if (!mine.pins.empty()) out.boards[b].nets.push_back(std::move(mine));
        }
    }

    if (!out.connections.empty()) {
        // Runs the ordinary assembly check on what was just generated, so trouble in the
        // connections shows before anything is written. It must follow the net loop, since
        // boardsOf() looks up connector pins in the board nets.
        const std::vector<Finding> cross = AIAssembly::check(assemblyOf(stack, out, ""), boardsOf(out));
        for (const Finding& f : cross) {
            if (f.level == Severity::Note || f.code.rfind("interconnect:", 0) != 0) continue;
            Finding carried = f;
            carried.text = "(the generated split) " + f.text;
            out.findings.push_back(std::move(carried));
        }
    }
    return out;
}

} // namespace AIBoardSplitPlan
