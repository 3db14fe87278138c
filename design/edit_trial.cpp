/*
 * Reads proposed schematic edits from JSON, plays them on a copy of the design and reports which
 * findings they add or remove. The edits run in list order, each seeing the result of those before
 * it, so a part can be added and then connected in one list. The checker then runs on the original
 * and on the trial with the same contracts, and the two lists are compared by finding identity. An
 * edit that cannot be applied ends the trial with an error, and the caller's design stays as it
 * was.
 */
#include "design/edit_trial.h"

#include "design/findings.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace AIGraph {

// verifyEdits puts this text before the reason when an edit fails, as in "connect U3.14 to GND".
// An unknown kind is returned as given.
std::string EditOp::describe() const {
    if (kind == "add_component") return "add " + ref + " (" + libId + (value.empty() ? "" : ", " + value) + ")";
    if (kind == "remove_component") return "remove " + ref;
    if (kind == "connect") return "connect " + ref + "." + pin + " to " + net;
    if (kind == "disconnect") return "disconnect " + ref + "." + pin;
    if (kind == "set_value") return "set " + ref + " to " + value;
    return kind;
}

// A failed trial or a newly introduced error blocks. New warnings do not, and neither do errors
// that the design had before the edits.
bool EditResult::blocked() const {
    if (!ok) return true;
    for (const Finding& f : introduced)
        if (f.severity == "error") return true;
    return false;
}

// Makes the same two tests first as blocked(), so the text begins with REFUSED exactly when that
// answers true. Change both together.
std::string EditResult::verdict() const {
    if (!ok) return "REFUSED: " + error;
    for (const Finding& f : introduced)
        if (f.severity == "error") return "REFUSED: this change introduces a new error.";
    if (!introduced.empty()) return "ALLOWED WITH WARNINGS: nothing breaks, but it raises new warnings.";
    if (!resolved.empty()) return "ALLOWED: it resolves findings and introduces none.";
    return "ALLOWED, BUT IT FIXES NOTHING the checker can see.";
}

namespace {

const char* jsonTypeName(const nlohmann::json& v) {
    switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::string: return "a text";
    // Integer, unsigned and floating-point values are separate types in the library and share this
    // name.
    default: return "a number";
    }
}

} // namespace

// Takes a bare array or an object with an `edits` array. Failure sets `error` and returns an empty
// list; an empty array also returns an empty list but leaves `error` untouched, so the caller must
// look at both.
std::vector<EditOp> parseEdits(const nlohmann::json& input, std::string& error) {
    const nlohmann::json* list = &input;
    if (input.is_object()) {
        auto it = input.find("edits");
        if (it == input.end() || !it->is_array()) {
            error = "expected an `edits` array";
            return {};
        }
        list = &*it;
    }
    if (!list->is_array()) {
        error = "expected an array of edits";
        return {};
    }
    std::vector<EditOp> edits;
    size_t n = 0;
    for (const nlohmann::json& element : *list) {
        ++n;
        if (!element.is_object()) {
            error = "each edit must be an object";
            return {};
        }
        EditOp op;
        // Pairs each JSON key with the field it fills. Unknown keys are ignored, and a missing one
        // leaves its field empty for apply() to judge. The pointers aim into `op`, so they are
        // used before it is moved.
        const std::pair<const char*, std::string*> keys[] = {{"kind", &op.kind}, {"ref", &op.ref},
                                                             {"lib_id", &op.libId}, {"value", &op.value},
                                                             {"pin", &op.pin},   {"net", &op.net}};
        for (const auto& [key, field] : keys) {
            auto it = element.find(key);
            if (it == element.end()) continue;
            // Values are not converted: a pin given as the number 3 in the first edit yields "edit
            // 1: `pin` must be a text, not a number".
            if (!it->is_string()) {
                error = "edit " + std::to_string(n) + ": `" + key + "` must be a text, not " + jsonTypeName(*it);
                return {};
            }
            *field = it->get<std::string>();
        }
        if (op.kind.empty()) {
            error = "each edit needs a `kind`";
            return {};
        }
        edits.push_back(std::move(op));
    }
    return edits;
}

namespace detail {

// Removes REF:PIN from every net's pin list; answers the nets that this emptied.
std::set<std::string> detach(Design& design, const std::string& ref, const std::string& pinNumber) {
    const std::string key = ref + ":" + pinNumber;
    std::set<std::string> emptied;
    for (auto& [name, net] : design.nets) {
        // Comparing with the earlier size reports only nets that lost their last pin here. A net
        // that was already empty is not reported, so pruning leaves it in place.
        const size_t before = net.pins.size();
        std::erase(net.pins, key);
        if (net.pins.size() != before && net.pins.empty()) emptied.insert(name);
    }
    return emptied;
}

// Erases those of `candidates` whose pin list is empty.
void pruneEmptyNets(Design& design, const std::set<std::string>& candidates) {
    // Emptiness is tested again because a candidate may have been refilled. Reconnecting a pin to
    // a net it alone occupies empties that net and then puts the pin back, and the net must
    // survive.
    for (const std::string& name : candidates)
        if (auto it = design.nets.find(name); it != design.nets.end() && it->second.pins.empty()) design.nets.erase(it);
}

} // namespace detail

namespace {

// Points into the component vector, so adding or erasing components makes the result invalid.
Component* findComponent(Design& d, const std::string& ref) {
    for (Component& c : d.components)
        if (c.ref == ref) return &c;
    return nullptr;
}

Pin* findPin(Component& c, const std::string& pin) {
    Pin* found = nullptr;
    for (Pin& p : c.pins)
        if (p.number == pin || p.name == pin) found = &p;
    return found;
}

// Applies one edit; answers why it cannot, or "".
std::string apply(Design& d, const EditOp& e, const ContractSet& contracts) {
    using detail::detach;
    using detail::pruneEmptyNets;
    if (e.kind == "add_component") {
        if (e.ref.empty() || e.libId.empty()) return "add_component needs a ref and a lib_id";
        if (findComponent(d, e.ref)) return e.ref + " already exists";
        const ContractMatch m = contracts.resolve(e.libId, "");
        // The pins of a new part come from its contract, so a match of any other kind than Own is
        // refused.
        if (!m.contract || m.kind != ContractMatch::Own)
            return "no contract for " + e.libId + ", so its pins are unknown and it cannot be placed";
        if (m.contract->pins.empty()) return e.libId + " has no pins in its contract";
        Component c;
        c.ref = e.ref;
        c.libId = e.libId;
        c.value = e.value;
        c.sheet = 0;
        // The new pins start unconnected; later connect edits in the same list can wire them.
        for (const ContractPin& cp : m.contract->pins) c.pins.push_back({cp.number, cp.name, cp.role, ""});
        d.components.push_back(std::move(c));
        return "";
    }
    // Rejects unknown kinds before looking up the ref, so the message names the real problem and
    // the code below can treat whatever is not connect as disconnect.
    if (e.kind != "set_value" && e.kind != "connect" && e.kind != "disconnect" && e.kind != "remove_component")
        return "unknown edit: " + e.kind;
    Component* c = findComponent(d, e.ref);
    if (!c) return "no component " + e.ref;
    if (e.kind == "set_value") {
        c->value = e.value;
        return "";
    }
    if (e.kind == "remove_component") {
        std::set<std::string> emptied;
        // Gathers over all pins, since a net shared only by pins of this part becomes empty with
        // the last of them.
        for (const Pin& p : c->pins) emptied.merge(detach(d, c->ref, p.number));
        // Copied because erasing shifts the vector's elements, and `c` would then no longer stand
        // for this part.
        const std::string ref = c->ref;
        std::erase_if(d.components, [&](const Component& x) { return x.ref == ref; });
        pruneEmptyNets(d, emptied);
        return "";
    }
    Pin* pin = findPin(*c, e.pin);
    if (!pin) return e.ref + " has no pin " + e.pin;
    if (e.kind == "connect" && e.net.empty()) return "connect needs a net";
    // The pin leaves its old net before joining another, so it is listed on one net at a time.
    // Using its number keeps the REF:PIN key the same when the edit gave the pin's name.
    const std::set<std::string> emptied = detach(d, c->ref, pin->number);
    if (e.kind == "connect") {
        pin->net = e.net;
        // Creates the net if the name is new, which is why its name is set here.
        Net& net = d.nets[e.net];
        net.name = e.net;
        net.pins.push_back(c->ref + ":" + pin->number);
    } else {
        pin->net.clear();
    }
    pruneEmptyNets(d, emptied);
    return "";
}

} // namespace

EditResult verifyEdits(const Design& design, const std::vector<EditOp>& edits, const ContractStore& store) {
    // One snapshot is held for the whole call, so the edits and both checks read the same
    // contracts.
    const ContractStore::Generation pinned = store.snapshot();
    return verifyEdits(design, edits, *pinned);
}

EditResult verifyEdits(const Design& design, const std::vector<EditOp>& edits, const ContractSet& contracts) {
    EditResult result;
    if (edits.empty()) {
        result.error = "no edits to try";
        return result;
    }
    Design trial = design;
    for (const EditOp& e : edits) {
        const std::string problem = apply(trial, e, contracts);
        if (!problem.empty()) {
            result.error = e.describe() + " — " + problem;
            return result;
        }
    }
    // The original is checked afresh rather than trusting its stored findings, so both lists come
    // from the same settings and contracts.
    Design before = design;
    computeFindings(before, false, contracts);
    computeFindings(trial, false, contracts);
    result.ok = true;

    // A finding present on both sides lands in neither list. Only identities missing from the
    // other side count as introduced or resolved.
    std::unordered_set<std::string> beforeIds, trialIds;
    for (const Finding& f : before.findings) beforeIds.insert(identity(f));
    for (const Finding& f : trial.findings) trialIds.insert(identity(f));
    for (const Finding& f : trial.findings)
        if (!beforeIds.count(identity(f))) result.introduced.push_back(f);
    for (const Finding& f : before.findings)
        if (!trialIds.count(identity(f))) result.resolved.push_back(f);
    return result;
}

} // namespace AIGraph
