/*
 * Turns a part's contract, or the lack of one, into text for the agent, and does the same for the
 * findings on one component. Both describe functions go through describeContractImpl, which gets a
 * null design when only a part name is known; checkComponent takes its own path and needs a
 * component on the design. Each path takes one store snapshot, resolves the part against it and
 * returns early with contractRoutes when no contract applies, so the reader gets next steps
 * instead of an empty answer. The match kind and the contract's origin then decide which caveats
 * stand beside the requirements or findings.
 */
#include "design/contract_texts.h"
#include "design/contract_texts_detail.h"

#include "design/contract_findings.h"
#include "design/contract_query.h"

#include "board/text.h"

namespace AIGraph {

namespace detail {

// The text opens with a newline because callers append it straight to the sentence that says what
// is unknown. An empty name becomes "that part", so the sentence still reads, though the two
// `/contract` examples then carry those words too.
std::string contractRoutes(const std::string& name) {
    const std::string n = name.empty() ? "that part" : name;
    return "\nDO NOT STOP HERE. Say plainly that the tool cannot confirm the requirements, then give the user the ways "
           "forward and mark ONE as your recommendation, with the reason:\n  1. `/contract " +
           n +
           "` — Brevant reads the part's datasheet and works the requirements out, after which this tool has "
           "something to return. Add the PDF (`/contract " +
           n +
           " file.pdf`) if they have it. Suggest it; you cannot run it yourself.\n  2. lookup_datasheet on the part "
           "number, then reason from the datasheet in front of you — clearly marked as YOUR reading of it rather than "
           "something the tool confirmed.\n  3. get_contract on a comparable part in the same class that IS covered. "
           "What holds for the family is worth stating as a family property, never as this part's own "
           "specification.\n  4. Answer from engineering judgement, labelled as unverified, so the user can decide "
           "whether that is enough or whether route 1 is worth the minute it takes.\nThe user chooses. An honest 'the "
           "tool does not know, here is how to find out, and here is what I would expect' is worth far more than "
           "either a fabricated requirement or a bare refusal.";
}

} // namespace detail

namespace {

// The separator goes before each item but the first, so {"VIN", "EN"} gives "VIN, EN" and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// Puts id, kind, value, roles and pins on one line, with the reason and the source indented below.
// Empty parts are left out with their lead-in words, so a clause with only severity, id and kind
// is a single short line. The severity is printed as stored; no cap is applied here.
void writeClause(std::string& out, const ContractClause& c) {
    out += "  [" + c.severity + "] " + c.id + "  " + c.kind;
    if (!c.value.empty()) out += " " + c.value;
    if (!c.roles.empty()) out += "  on " + joined(c.roles);
    if (!c.pins.empty()) out += "  at " + joined(c.pins);
    out += "\n";
    if (!c.why.empty()) out += "      " + c.why + "\n";
    if (!c.citation.empty()) out += "      source: " + c.citation + "  (cite this when you rely on it)\n";
}

// Returns a string literal, so the pointer stays valid for the whole run, or null for a role not
// in the table. The comparison is exact and case-sensitive. The caller tests for null and then
// prints the role without a gloss, so a new role needs no entry here to be shown.
const char* roleGloss(const std::string& role) {
    static const std::pair<const char*, const char*> kGlosses[] = {
        {"power_in", "supply the part consumes"},
        {"power_out", "supply the part produces"},
        {"open_drain", "can only pull low; needs a pull-up"},
        {"switch_node", "switching node; keep it private"},
        {"boot_mode", "strapping pin, sampled at reset"},
        {"reset", "reset"},
        {"thermal_pad", "exposed pad, usually ground"},
        {"ground", "return for a supply"},
        {"analog_ref", "reference, not a rail"},
        {"xtal_in", "crystal"},
        {"xtal_out", "crystal"},
        {"feedback", "sets the output voltage"},
        {"enable", "enable"},
        {"bootstrap", "high-side gate-drive supply"},
    };
    for (const auto& [r, gloss] : kGlosses)
        if (role == r) return gloss;
    return nullptr;
}

// `design` may be null, which means a lookup by part name alone. Everything that depends on a
// component (the reference in the heading, the net of each pin) hangs on `comp`, which then stays
// null as well.
std::string describeContractImpl(const Design* design, const ContractStore& store, const std::string& text) {
    // This shared pointer keeps the contract set alive to the end of the call, even if another
    // thread reloads the store meanwhile. Asking the store again further down could mix two
    // generations in one answer.
    const ContractStore::Generation contracts = store.snapshot();
    if (!contracts->loaded())
        return "No component contracts are available on this machine, so nothing can be CONFIRMED about what a part "
               "requires. Do not guess the requirements and do not present them as checked.\nThe contracts are fetched "
               "alongside the online library index, so the usual cause is a machine that has not reached it yet rather "
               "than a part nothing is known about." +
               detail::contractRoutes(text);

    // The text is tried as a reference first, matched exactly and case-sensitively, and as a part
    // name only when no component has it. So "u4" does not find U4 and goes on to be resolved as a
    // part name.
    const Component* comp = design ? design->findComponent(text) : nullptr;
    std::string label = text, refText;
    ContractMatch match;
    if (comp) {
        label = comp->libId;
        refText = comp->ref;
        // The whole component goes into the query here, while the branch below has only a name and
        // passes an empty reference.
        match = contracts->resolve(contractQuery(*comp));
    } else {
        match = contracts->resolve(text, "");
    }
    if (!match.contract)
        return "No contract covers \"" + text +
               "\". Its electrical requirements are unknown TO THE TOOL — which bounds what you may state as checked, "
               "not what you may say at all. Never supply them from memory as though they were read." +
               detail::contractRoutes(text);

    const Contract& c = *match.contract;
    // With a component the heading starts with its reference, as in "U4  NAME  (id)"; without one
    // it starts at the contract's name.
    std::string out = (refText.empty() ? c.name : refText + "  " + c.name) + "  (" + c.id + ")\n";
    out += "class " + c.partClass + "  |  archetype " + c.archetype + "\n";
    switch (match.kind) {
    // The text names the part nobody wrote the contract for. That is the component's value when it
    // has one, else `label`, which holds the component's library id or, without a component, the
    // text the caller passed.
    case ContractMatch::OtherPackage:
        out += "matched: NOT this exact part. This is the contract for " + match.via +
               ", the same device in a different package, and the symbol's own pin names were checked against it "
               "before it was used. The requirements carry across packages, but nobody wrote this contract for " +
               (comp && !comp->value.empty() ? comp->value : label) +
               " — say which part the requirement is actually documented for, and treat anything it reports as worth "
               "checking rather than as a confirmed fault.\n";
        break;
    case ContractMatch::Own:
        out += "matched: this part's own contract\n";
        break;
    default:
        out += "matched: the generic contract for its class — only class-level requirements apply, nothing specific "
               "to this part\n";
        break;
    }
    // Origin and confirmation give three outcomes: local and confirmed, local and unverified, or
    // published, which prints no provenance line. The same two flags decide the reminder at the
    // end, so the warning at the top and the reminder go together.
    const bool local = c.origin == ContractOrigin::Local;
    const bool confirmed = !c.confirmedBy.empty();
    if (local && confirmed)
        out += "PROVENANCE: written locally and CONFIRMED by " + c.confirmedBy +
               ". A person has read these rules and put their name to them, so you may rely on them — but say they "
               "were confirmed by the user rather than published, so they know whose judgement is behind it.\n";
    else if (local)
        out += "PROVENANCE: UNVERIFIED. No published contract covers this part, so this one was generated locally" +
               (c.authoredBy.empty() ? std::string() : " (" + c.authoredBy + ")") +
               ". Treat every line below as a plausible reading of the part, not as established fact: say it is "
               "unverified whenever you rely on it, and never report a violation of it as a defect.\n";

    if (!c.pins.empty()) {
        out += "\nPINS THAT CARRY A ROLE (others are ordinary I/O)\n";
        for (const ContractPin& p : c.pins) {
            out += "  " + p.number + "  " + p.name + "  " + p.role;
            if (const char* gloss = roleGloss(p.role)) out += std::string(" (") + gloss + ")";
            if (!p.domain.empty()) out += "  domain " + p.domain;
            if (!p.pull.empty() && p.pull != "none") out += "  pull " + p.pull;
            if (comp) {
                // If the symbol has several pins with this number, the last one decides the net. A
                // number the symbol lacks and a pin with an empty net both print UNCONNECTED.
                const Pin* last = nullptr;
                for (const Pin& sp : comp->pins)
                    if (sp.number == p.number) last = &sp;
                out += "  -> " + (last && !last->net.empty() ? last->net : std::string("UNCONNECTED"));
            }
            out += "\n";
        }
    }
    // The heading is written only if at least one domain has a nominal voltage, since the loop
    // below skips domains without one and could otherwise leave a heading with nothing under it.
    bool anyNominal = false;
    for (const ContractDomain& d : c.domains) anyNominal = anyNominal || d.hasVNom;
    if (anyNominal) {
        out += "\nSUPPLY RANGES\n";
        for (const ContractDomain& d : c.domains)
            if (d.hasVNom)
                out += "  " + d.id + "  " + AIText::general(d.vMin) + " .. " + AIText::general(d.vNom) + " .. " +
                       AIText::general(d.vMax) + " V\n";
    }
    if (!c.companions.empty()) {
        out += "\nPARTS THAT MUST BE AROUND IT\n";
        for (const ContractClause& cl : c.companions) writeClause(out, cl);
    }
    if (!c.rules.empty()) {
        out += "\nHOW IT MAY BE WIRED\n";
        for (const ContractClause& cl : c.rules) writeClause(out, cl);
    }
    out += "\nSeverity is already capped by how well each clause is established; do not raise it.\n";
    if (local && !confirmed)
        out += "Reminder: this contract is unverified. Every clause above is capped at \"info\" and cannot refuse an "
               "edit. If the user wants it to count, they can read it and confirm it in the library pool settings.\n";
    return out;
}

} // namespace

std::string describeContract(const Design& design, const ContractStore& store, const std::string& selector) {
    return describeContractImpl(&design, store, selector);
}

std::string describeContractForPart(const ContractStore& store, const std::string& name) {
    return describeContractImpl(nullptr, store, name);
}

// Three early answers come in a fixed order: no contracts loaded, no such component, no contract
// for it. Each says that nothing was checked or found, so that the agent does not take a missing
// check for a pass. Unlike the describe functions, this one does not fall back to treating the
// text as a part name.
std::string checkComponent(const Design& design, const ContractStore& store, const std::string& reference) {
    const ContractStore::Generation contracts = store.snapshot();
    if (!contracts->loaded())
        return "No component contracts are available, so this part cannot be checked electrically. This is NOT a clean "
               "bill of health — nothing ran." +
               detail::contractRoutes(reference);
    const Component* comp = design.findComponent(reference);
    if (!comp)
        return "No component \"" + reference + "\" on the open board. Before concluding it does not exist, call search_design(\"" +
               reference +
               "\") — the usual cause is a designator remembered slightly wrong, and guessing a second one wastes a "
               "round. If the search is empty too, say the part is not on this board and ask which one was meant rather "
               "than answering about a different part.";
    const ContractMatch match = contracts->resolve(contractQuery(*comp));
    if (!match.contract)
        return reference + " (" + comp->libId +
               ") has no contract, so nothing was checked. THIS IS NOT A PASS, and it must not be reported as one. "
               "run_erc still covers the pin-level faults on this part; what is missing is only the part-specific "
               "requirements." +
               detail::contractRoutes(reference);

    // The note stays empty for the part's own contract. For a weaker match it tells the reader how
    // far the result reaches, and it is printed whether or not there are findings.
    std::string note;
    if (match.kind == ContractMatch::OtherPackage)
        note = "Checked against the contract for " + match.via +
               " — the same device in another package, corroborated against this symbol's pin names. Findings below "
               "are capped at warning for that reason: they are worth checking, not confirmed faults.\n";
    else if (match.kind != ContractMatch::Own)
        note = "Only class-level requirements were checked; this part's own contract is not in the library.\n";

    // Findings are worked out anew for this reference and not read from design.findings. Passing
    // the pinned set keeps the check on the same contracts that the match above came from.
    const std::vector<Finding> findings = contractFindings(design, *contracts, reference);
    std::string out = reference + "  " + match.contract->name + " — ";
    // With no findings the note follows the result; otherwise it stands before the count and the
    // rows, so the caveat is read before the findings it limits.
    if (findings.empty()) return out + "nothing to report against its contract.\n" + note;
    out += note + std::to_string(findings.size()) + " finding(s)\n";
    for (const Finding& f : findings) {
        out += "  [" + f.severity + "] " + f.code + "  " + f.subject + " — " + f.message + "\n";
        if (!f.why.empty()) out += "      " + f.why + "\n";
    }
    return out;
}

} // namespace AIGraph
