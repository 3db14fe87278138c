// The layout plan: building and describing plans, and the process-wide current plan.

#include "layout/layout_plan.h"

#include "board/text.h"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace AILayoutPlan {

namespace {

// Keeps one current layout plan for the whole process and moves its steps as work is reported. A
// plan is put together by build as a plain value and becomes current through publish; from then on
// update, onTool and measured look steps up by id and change them in place, and describe turns a
// plan into text. The shared state sits behind one mutex, which the public functions take and the
// helpers above them expect to be held already. Until publish has run, or after clear, update
// answers with a refusal, and onTool and measured do nothing.
struct State {
    std::mutex mutex;
    // Starts at 1, so a plan that still shows number 0 has not been published.
    int nextNumber = 1;
    Plan plan;
    bool active = false;
    int runs = 0;  // successful layout runs since publish
    // Goes up with each publish, update, onTool, measured or clear that gets past its checks, so a
    // reader can compare two values to see whether the plan may have changed.
    int version = 0;
};

// A function-local static is built on first use, and the language makes that first use
// thread-safe, so the mutex exists before anyone can lock it.
State& state() {
    static State s;
    return s;
}

// Shows at most max items and counts the rest: 12 items with a max of 10 end in "+2 more" after
// the separator. Pass the list's own size to show it whole.
std::string join(const std::vector<std::string>& list, const std::string& separator, std::size_t max) {
    std::string out;
    const std::size_t n = std::min(max, list.size());
    for (std::size_t i = 0; i < n; ++i) out += (i ? separator : "") + list[i];
    if (list.size() > max) out += separator + "+" + std::to_string(list.size() - max) + " more";
    return out;
}

std::string firstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    // 217 bytes plus the three dots stay within the 220 limit.
    if (line.size() > 220) line = AIText::cut(line, 217) + "...";
    return line;
}

// Returns the text from the label, label included, up to but not including the next full stop or
// line break. An absent label gives an empty string, which layoutRun takes as the sign to fall
// back on other text.
std::string clause(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return {};
    const std::size_t end = text.find_first_of(".\n", at + label.size());
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string lineStarting(const std::string& text, const std::string& prefix) {
    std::size_t from = 0;
    // The bound includes the size itself: after a final line break, from equals the size, where
    // substr still gives an empty last line instead of throwing.
    while (from <= text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        if (line.compare(0, prefix.size(), prefix) == 0) return line;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return {};
}

// The pointer leads into plan.steps, so it holds only while that vector is not resized and, for
// the shared plan, while the mutex is held.
Step* find(Plan& plan, const std::string& id) {
    for (Step& s : plan.steps)
        if (s.id == id) return &s;
    return nullptr;
}

// An unknown id is ignored without a sign, so renaming a step in build without renaming it here
// and in the callers stops its updates silently. An empty note keeps the earlier one.
void set(Plan& plan, const std::string& id, const std::string& status, const std::string& note) {
    Step* s = find(plan, id);
    if (!s) return;
    s->status = status;
    if (!note.empty()) s->note = AIText::cut(note, kNoteBytes);
}

void addLog(Plan& plan, const std::string& entry) {
    // The entry is cut first, then the oldest entries go: the 31st entry pushes out the first.
    plan.log.push_back(AIText::cut(entry, kNoteBytes));
    while (plan.log.size() > kLogEntries) plan.log.erase(plan.log.begin());
}

// rfind with position 0 tests only the start of the text, so a result that mentions a refusal
// further on still counts as a success.
bool refused(const std::string& result) {
    return result.rfind("REFUSED", 0) == 0 || result.rfind("Refused", 0) == 0 || result.rfind("No PCB", 0) == 0;
}

// The "stages" argument as text: a list of texts joined with ","; "all" when missing or empty.
std::string stagesOf(const nlohmann::json& args) {
    if (!args.is_object()) return "all";
    const auto it = args.find("stages");
    if (it == args.end()) return "all";
    std::string stages;
    if (it->is_string()) {
        stages = it->get<std::string>();
    } else if (it->is_array()) {
        // Items that are not strings are skipped: ["place", 3, "route"] gives "place,route", and a
        // list with no strings ends up as "all".
        for (const nlohmann::json& s : *it)
            if (s.is_string()) stages += (stages.empty() ? "" : ",") + s.get<std::string>();
    }
    return stages.empty() ? "all" : stages;
}

bool has(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// Reads the answer of a layout tool and moves the steps it bears on. It is called with the mutex
// held by onTool and must not lock again, since std::mutex is not recursive.
void layoutRun(State& st, const nlohmann::json& args, const std::string& result) {
    Plan& plan = st.plan;
    // Tested before the refusals because refused does not recognise this opening; without the
    // early return the answer would be counted as a successful run.
    if (result.rfind("Nothing placed — mechanical first", 0) == 0) {
        set(plan, "mechanical", "waiting", "pin the parts the mechanics decide, then confirm with the person");
        return;
    }
    // A refused run waits on the place step and leaves the run count and the later steps alone.
    if (refused(result)) {
        set(plan, "place", "waiting", firstLine(result));
        return;
    }
    set(plan, "mechanical", "done", "");
    const std::string stages = stagesOf(args);
    const std::string placement = clause(result, "Placement:");
    const std::string routing = clause(result, "Routing:");
    // The old count is kept for the test and the new one is shown: on the second run before is 1
    // and the note starts "run 2:". The first run therefore never touches the fix step.
    const int before = st.runs++;
    if (before > 0)
        set(plan, "fix", "doing", "run " + std::to_string(st.runs) + ": " + (routing.empty() ? placement : routing));
    if (has(stages, "all") || has(stages, "place"))
        set(plan, "place", "done", placement.empty() ? firstLine(result) : placement);
    if (has(stages, "all") || has(stages, "route")) {
        // Skipped means build found no critical net, and that finding must survive a routing run.
        if (Step* s = find(plan, "route-critical"); s && s->status != "skipped") s->status = "done";
        set(plan, "route", "done", routing.empty() ? firstLine(result) : routing);
    }
    const std::string line = lineStarting(result, "CIRCUIT RULES:");
    // The space before the 0 matters: "10 fail" contains "0 fail" but not " 0 fail", so ten
    // failures are not read as none. The cut at 15 drops the 14-character label and the space
    // after it.
    if (!line.empty())
        set(plan, "verify", has(line, " 0 fail") ? "done" : "failed", line.substr(15) + " (on the proposal)");
}

// The values fill Step by position, and all five are strings, so reordering the fields of Step
// would swap texts without a compile error.
Step step(const char* id, const char* title, const std::string& why, const char* status = "todo",
          std::string note = {}) {
    return {id, title, why, status, std::move(note)};
}

// Adds exactly one place step, worded from the circuit's own order when there is one and otherwise
// from the kinds of block found.
void placeStep(const std::map<std::string, std::vector<std::string>>& refsByKind, const AIPlaceOrder::Order* order,
               Plan& plan) {
    // A null order, or one with no stages and fewer than two channels, falls through to the
    // wording by block kind.
    if (order && (!order->stages.empty() || order->channels.size() >= 2)) {
        // The map sorts by tier whatever order the stages came in. Stages B and C in tier 1 and A
        // in tier 2 read "B, C; then A", with at most four names shown for a tier.
        std::map<int, std::vector<std::string>> byRank;
        for (const AIPlaceOrder::Stage& s : order->stages) byRank[s.tier].push_back(s.name);
        std::vector<std::string> list;
        for (const auto& [rank, names] : byRank) list.push_back(join(names, ", ", 4));
        if (order->channels.size() >= 2)
            list.push_back(std::to_string(order->channels.size()) + " channels (" + order->channels.front().name +
                           " .. " + order->channels.back().name +
                           ") each one group, the best-laid repeated on the others");
        // Half-bridges go to the plan's reading, not into the step, and the lead and driver are
        // mentioned only when known.
        for (const AIPlaceOrder::HalfBridge& h : order->halfBridges) {
            std::string line = "[power] half-bridge " + h.node + " — " + h.high + " over " + h.low;
            if (!h.lead.empty()) line += " at " + h.lead;
            if (!h.driver.empty()) line += ", driven by " + h.driver;
            plan.reading.push_back(std::move(line));
        }
        plan.steps.push_back(step("place", "Place in the order the circuit sets",
                                  join(list, "; then ", 8) + "; then decoupling at its pins and the rest by its wire"));
        return;
    }
    // An array rather than a map, because its order is the order in which the groups are read out;
    // refsByKind would give them alphabetically.
    static const std::pair<const char*, const char*> kPhysics[] = {
        {"rf", "antenna/RF at the edge ("},
        {"usb", "USB connector at the edge ("},
        {"switching_regulator", "switching stages tight round their hot loops ("},
        {"crystal", "crystals at their chip's pins ("},
        {"linear_regulator", "LDO capacitors at their pins ("},
    };
    std::vector<std::string> groups;
    for (const auto& [kind, text] : kPhysics)
        if (const auto it = refsByKind.find(kind); it != refsByKind.end())
            groups.push_back(text + join(it->second, ", ", 6) + ")");
    if (refsByKind.count("analog_input")) groups.push_back("analog inputs away from the switchers");
    // With no group found the text falls back to a general rule, so the step still has a reason to
    // show.
    plan.steps.push_back(step("place", "Place: what the physics constrains first, then the rest",
                              groups.empty() ? "connectors to the edges, decoupling at its pins, the rest by its wire"
                                             : join(groups, "; ", 8) + "; then decoupling and the rest"));
}

} // namespace

// Steps are appended in working order, which is also the order describe prints. The number stays 0
// until publish.
Plan build(const AIPcbRoles::Analysis& analysis, const std::string& title, const AIPlaceOrder::Order* order) {
    Plan plan;
    plan.title = title;
    plan.questions = analysis.questions;
    std::map<std::string, std::vector<std::string>> refsByKind;
    for (const AIPcbRoles::Block& b : analysis.blocks) {
        plan.reading.push_back("[" + b.domain + "] " + b.id + " — " + b.summary);
        const std::size_t colon = b.id.find(':');
        // The part after the first colon is kept, so an id "usb:J1" is listed as "J1"; an id
        // without a colon is used whole.
        refsByKind[b.kind].push_back(colon == std::string::npos ? b.id : b.id.substr(colon + 1));
    }
    std::string readNote = "no power, RF, clock, high-speed or analog block found — a plain board";
    if (!analysis.blocks.empty()) {
        std::vector<std::string> counts;
        // The counts come out in alphabetical order of kind, for example "1 rf, 2 usb; 5
        // measurable rule(s)" for three blocks and five constraints.
        for (const auto& [kind, refs] : refsByKind) counts.push_back(std::to_string(refs.size()) + " " + kind);
        readNote = join(counts, ", ", 10) + "; " + std::to_string(analysis.constraints.size()) +
                   " measurable rule(s)";
    }
    // Starts as done, since the analysis handed in is the reading itself.
    plan.steps.push_back(step("read", "Read the circuit",
                              "what each part IS decides where it may go; nothing is placed before this", "done",
                              readNote));
    const std::string askWhy =
        "currents size copper, a stack-up sizes an impedance; a guess here reads like a fact later";
    // With no questions the step is skipped at once; otherwise it waits, and nothing but update
    // moves it on.
    if (analysis.questions.empty())
        plan.steps.push_back(step("ask", "Settle what the schematic does not say", askWhy, "skipped", "nothing to ask"));
    else
        plan.steps.push_back(step("ask", "Settle what the schematic does not say", askWhy, "waiting",
                                  std::to_string(analysis.questions.size()) + " question(s)"));
    plan.steps.push_back(step("stackup", "Choose the stack-up and the rules",
                              "the person's decision: copper layers, what each is for, the fab"));
    plan.steps.push_back(step("intent", "State what this board needs beyond its circuit",
                              "the circuit's own rules are already in; what the case, the user and the enclosure ask "
                              "is not"));
    plan.steps.push_back(step(
        "mechanical", "Mechanical first: pin what plugs in or screws down, then confirm",
        "mounting holes, headers that mate with a host or another board, connectors through the case, and the pads a "
        "power lead is soldered to (each motor's three side by side, the battery's two side by side, all of them at "
        "an edge): pinned from the drawing, the other board or the platform's drawing — pin 1 to pin 1 — and shown to "
        "the person before anything else is placed; asked only when no source says"));
    placeStep(refsByKind, order, plan);
    static const std::set<std::string> kCritical = {"switch_node", "crystal", "rf", "diff_p", "diff_n"};
    std::vector<std::string> critical;
    // The map runs from net to role, so the names collected are nets. Only the first six are
    // shown, followed by a count of the others.
    for (const auto& [net, role] : analysis.netRoles)
        if (kCritical.count(role)) critical.push_back(net);
    // The step is kept even when there is nothing to route, so the list of ids is the same for
    // every plan; layoutRun leaves a skipped one as it is.
    if (critical.empty())
        plan.steps.push_back(step("route-critical", "Route what is short-or-nothing first",
                                  "no net here whose length is its requirement", "skipped"));
    else
        plan.steps.push_back(step("route-critical", "Route what is short-or-nothing first",
                                  "switch nodes, oscillator traces, RF feeds, pairs: " + join(critical, ", ", 6)));
    plan.steps.push_back(step("route", "Planes, vias and every other net",
                              "the planes the stack-up names, fanout, then the remaining connections"));
    plan.steps.push_back(step("verify", "Measure everything",
                              "every circuit rule measured on the result, with DRC and DFM: a layout is done when it "
                              "measures right, not when it is joined"));
    plan.steps.push_back(step("fix", "Fix what failed, and measure again",
                              "each failure names its fix; a run that is not better is not kept"));
    plan.steps.push_back(step("apply", "Show it, and apply only what the person accepts",
                              "nothing on the board changes before that"));
    return plan;
}

int publish(Plan plan) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // The number is taken under the lock, so two threads publishing together get different
    // numbers. Any number already in the plan is overwritten.
    plan.number = st.nextNumber++;
    st.plan = std::move(plan);
    st.active = true;
    // Without this reset, the first layout run of the new plan would be taken for a repeat and set
    // its fix step to doing.
    st.runs = 0;
    ++st.version;
    return st.plan.number;
}

// Works on the value it is given and takes no lock, so pass it a snapshot rather than the shared
// plan.
std::string describe(const Plan& plan) {
    std::string out = "LAYOUT PLAN #" + std::to_string(plan.number);
    if (!plan.title.empty()) out += " — " + plan.title;
    out += "\nREADING\n";
    if (plan.reading.empty()) out += "  (no special block)\n";
    for (const std::string& line : plan.reading) out += "  " + line + "\n";
    out += "STEPS (move them with update_plan; tools move them too)\n";
    for (const Step& s : plan.steps) {
        out += "  [" + s.status + "] " + s.id + ": " + s.title + " — " + s.why;
        if (!s.note.empty()) out += " => " + s.note;
        out += "\n";
    }
    if (!plan.questions.empty()) {
        out += "QUESTIONS FOR THE PERSON (ask them; assume none)\n";
        for (const AIPcbRoles::Question& q : plan.questions) out += "  ? " + q.text + "\n";
    }
    // The line appears only once a measurement has counted at least one rule, so an unmeasured
    // plan does not show four zeros.
    if (plan.pass + plan.fail + plan.warnings + plan.notMeasurable > 0) {
        out += "CIRCUIT RULES";
        if (plan.beforeLayout) out += " BEFORE THE LAYOUT (what it has to change, not a verdict on one)";
        if (!plan.measuredOn.empty()) out += " on " + plan.measuredOn;
        out += ": " + std::to_string(plan.pass) + " pass, " + std::to_string(plan.fail) + " fail, " +
               std::to_string(plan.warnings) + " warning(s), " + std::to_string(plan.notMeasurable) +
               " not measurable\n";
    }
    return out;
}

// Checks the plan, then the status, then the step, and changes nothing if one of them fails. An
// empty status keeps the present one, which allows a call that only adds a note.
std::string update(const std::string& step, const std::string& status, const std::string& note) {
    static const std::set<std::string> kStatuses = {"todo", "doing", "done", "waiting", "failed", "skipped"};
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.active) return "There is no layout plan yet — call plan_layout first.";
    if (!status.empty() && !kStatuses.count(status)) return "status is one of todo, doing, done, waiting, failed, skipped";
    Step* s = find(st.plan, step);
    if (!s) {
        std::vector<std::string> ids;
        for (const Step& each : st.plan.steps) ids.push_back(each.id);
        // The list's own size as the limit shows every valid id, so the caller can correct the
        // call from this answer alone.
        return "No step \"" + step + "\". The steps are: " + join(ids, ", ", ids.size()) + ".";
    }
    if (!status.empty()) s->status = status;
    if (!note.empty()) {
        s->note = AIText::cut(note, kNoteBytes);
        addLog(st.plan, s->id + ": " + s->note);
    }
    ++st.version;
    return "Step " + s->id + " is " + s->status + ".";
}

// Maps a tool's name and its answer to a change of step. A tool named in no branch changes no step
// but still raises the version.
void onTool(const std::string& tool, const nlohmann::json& args, const std::string& result) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.active) return;
    Plan& plan = st.plan;
    const std::string outcome = refused(result) ? "failed" : "done";
    if (tool == "get_layout_rules") {
        if (Step* s = find(plan, "stackup"); s && s->status == "todo") s->status = "doing";
    } else if (tool == "set_copper_layers" || tool == "set_layout_rules") {
        set(plan, "stackup", outcome, firstLine(result));
    } else if (tool == "propose_layout_intent") {
        set(plan, "intent", outcome, firstLine(result));
    } else if (tool == "edit_board_shape") {
        // Only a result that mentions "pin" bears on this step. It goes to doing, not done; a
        // layout run that gets through marks it done.
        if (has(result, "pin")) set(plan, "mechanical", refused(result) ? "failed" : "doing", firstLine(result));
    } else if (tool == "propose_layout" || tool == "optimize_layout" || tool == "evaluate_layouts") {
        layoutRun(st, args, result);
    } else if (tool == "check_board") {
        // Fills the note only when it is empty, so an earlier measurement's summary is not
        // overwritten, and leaves the status alone. The log gets the line in either case.
        if (Step* s = find(plan, "verify"); s && s->note.empty()) s->note = firstLine(result);
        addLog(plan, "check_board: " + firstLine(result));
    } else if (tool == "apply_layout") {
        set(plan, "apply", outcome, firstLine(result));
    }
    ++st.version;
}

void measured(const AIPcbRoles::Analysis& analysis, const std::vector<AIPcbRoles::Measured>& results,
              const std::string& on, bool beforeLayout) {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    if (!st.active) return;
    Plan& plan = st.plan;
    std::map<std::string, int> levelOf;
    // Measured results carry an id but the severity comes from the constraint, so the levels are
    // indexed here first.
    for (const AIPcbRoles::Constraint& c : analysis.constraints) levelOf[c.id] = c.level;
    // Counts and failures are replaced, not added up; they describe the latest measurement alone.
    plan.pass = plan.fail = plan.warnings = plan.notMeasurable = 0;
    plan.failing.clear();
    for (const AIPcbRoles::Measured& m : results) {
        // Tested before pass, so a rule that could not be measured counts neither as passed nor as
        // failed.
        if (!m.measurable) {
            ++plan.notMeasurable;
        } else if (m.pass) {
            ++plan.pass;
        } else if (const auto it = levelOf.find(m.id); it != levelOf.end() && it->second >= 2) {
            ++plan.fail;
            plan.failing.push_back(m.text);
        } else {
            ++plan.warnings;
        }
    }
    const std::string line = std::to_string(plan.pass) + " pass, " + std::to_string(plan.fail) + " fail, " +
                             std::to_string(plan.warnings) + " warning(s) on " + on;
    plan.measuredOn = on;
    plan.beforeLayout = beforeLayout;
    // A measurement taken before the layout is only a baseline: it goes to the log and leaves the
    // verify and fix steps alone.
    if (beforeLayout) {
        addLog(plan, "before the layout: " + line);
    } else {
        set(plan, "verify", plan.fail == 0 ? "done" : "failed", line);
        // Failures reopen the fix step even if it was done, unless work on it is under way.
        // Without failures it keeps its status.
        if (plan.fail > 0)
            if (Step* s = find(plan, "fix"); s && s->status != "doing") s->status = "todo";
    }
    ++st.version;
}

bool active() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.active;
}

int version() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    return st.version;
}

Plan snapshot() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // The copy is made before the guard is released, so the caller can read it without the lock
    // while other threads change the plan.
    return st.plan;
}

void clear() {
    State& st = state();
    std::lock_guard<std::mutex> lock(st.mutex);
    // The next number is not reset, so numbers are not reused after a clear. The run count can
    // stay too, because publish zeroes it.
    st.active = false;
    st.plan = Plan{};
    ++st.version;
}

} // namespace AILayoutPlan
