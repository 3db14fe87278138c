/*
 * Finds the contract that describes a part. resolve goes from the strongest evidence to the
 * weakest: library id, part name, value, another package of the same part family, and last the
 * letters of the reference. The family step relies on the index that indexFamilies builds from the
 * stems familyBase cuts, and accepts a candidate only when pin names agree and the packages do not
 * contradict each other. The kind stored in the match tells callers how far to trust it.
 */
#include "design/contracts.h"
#include "design/part_identity_detail.h"

#include "board/text.h"

#include <array>
#include <string_view>

namespace AIGraph {

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Changes ASCII letters only, so the bytes of UTF-8 text pass through untouched and the result
// does not depend on the locale.
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Letters and digits only, upper-cased.
std::string reduced(const std::string& s) {
    std::string out;
    for (char c : s)
        if (isLetter(c) || AIText::isDigit(c)) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

// Order matters because packageKey takes the first token it finds: TSSOP stands before SSOP and
// SOP, both of which it contains.
constexpr std::array<std::string_view, 31> kFamilies{
    "TSSOP", "VSSOP", "QSOP", "SSOP", "MSOP", "TSOP", "SOIC", "SOP",  "LQFP", "TQFP",  "HTQFP",
    "QFP",   "QFN",   "DFN",  "WSON", "SON",  "PLCC", "BGA",  "LGA",  "CSP",  "SOT",   "SOD",
    "TO",    "DIP",   "SIP",  "SMA",  "SMB",  "SMC",  "DPAK", "AXIAL", "RADIAL"};

constexpr std::array<std::string_view, 12> kSizes{"01005", "0201", "0402", "0603", "0805", "1206",
                                                  "1210",  "1806", "1808", "2010", "2512", "2920"};

struct Scheme {
    std::string_view key;
    const char* scheme;
};

// Chip sizes and tokens such as SMA or AXIAL have no entry. numberingScheme answers null for them,
// and packageContradicts then refuses to call a conflict.
constexpr std::array<Scheme, 26> kSchemes{{
    {"DIP", "dual"},  {"SIP", "dual"},  {"SOIC", "dual"}, {"SOP", "dual"},   {"SSOP", "dual"},  {"TSSOP", "dual"},
    {"VSSOP", "dual"}, {"QSOP", "dual"}, {"MSOP", "dual"}, {"TSOP", "dual"},  {"SOT", "dual"},   {"SOD", "dual"},
    {"TO", "dual"},   {"DPAK", "dual"}, {"QFP", "quad"},  {"LQFP", "quad"},  {"TQFP", "quad"},  {"HTQFP", "quad"},
    {"QFN", "quad"},  {"DFN", "quad"},  {"WSON", "quad"}, {"SON", "quad"},   {"PLCC", "quad"},  {"BGA", "array"},
    {"LGA", "array"}, {"CSP", "array"},
}};

} // namespace

// "U12" gives "U". A reference without digits comes back whole, and one that starts with a digit
// gives an empty string.
std::string designatorPrefix(const std::string& reference) {
    size_t i = 0;
    while (i < reference.size() && !AIText::isDigit(reference[i])) ++i;
    return reference.substr(0, i);
}

namespace detail {

// Cuts after the last digit and treats the rest as an ordering suffix. "NE555P" splits into
// "NE555" and "P" and passes. The stem needs at least five characters and a letter, the suffix at
// most four letters; "LM358-ADJ" gives an empty string because of the hyphen. Short stems are
// refused since they would join unrelated parts.
std::string familyBase(const std::string& name) {
    const std::string u = upper(name);
    size_t d = std::string::npos;
    for (size_t i = 0; i < u.size(); ++i)
        if (AIText::isDigit(u[i])) d = i;
    if (d == std::string::npos) return "";
    const std::string head = u.substr(0, d + 1), tail = u.substr(d + 1);
    bool letter = false;
    for (char c : head) letter = letter || isLetter(c);
    bool tailOk = tail.size() <= 4;
    for (char c : tail) tailOk = tailOk && (isLetter(c) || AIText::isDigit(c));
    return head.size() >= 5 && letter && tailOk ? head : "";
}

std::string packageKey(const std::string& footprint) {
    if (footprint.empty()) return "";
    // The library name is dropped because it may hold family tokens of its own:
    // "Package_TO_SOT_SMD:TO-252-2" must give "TO", while the full text would hit "SOT" first.
    auto colon = footprint.find(':');
    const std::string s = upper(colon == std::string::npos ? footprint : footprint.substr(colon + 1));
    for (std::string_view f : kFamilies)
        if (s.find(f) != std::string::npos) return std::string(f);
    for (std::string_view z : kSizes)
        if (s.find(z) != std::string::npos) return std::string(z);
    return "";
}

const char* numberingScheme(const std::string& key) {
    for (const Scheme& s : kSchemes)
        if (s.key == key) return s.scheme;
    return nullptr;
}

// Answers true only on proof, so an unknown package, a contract without packages, an equal key or
// a missing scheme all give false. A QFN part against a SOIC contract is quad against dual, hence
// true; TSSOP against SOIC is dual on both sides, hence false. One compatible package in the
// contract is enough to clear the part.
bool packageContradicts(const Contract& contract, const std::string& footprint) {
    const std::string p = packageKey(footprint);
    if (p.empty()) return false;
    std::vector<std::string> keys;
    if (!contract.footprint.empty()) {
        std::string k = packageKey(contract.footprint);
        if (!k.empty()) keys.push_back(k);
    }
    for (const std::string& f : contract.fpFilters) {
        std::string k = packageKey(f);
        if (!k.empty()) keys.push_back(k);
    }
    if (keys.empty()) return false;
    for (const std::string& k : keys)
        if (k == p) return false;
    const char* sp = numberingScheme(p);
    if (!sp) return false;
    for (const std::string& k : keys) {
        const char* sk = numberingScheme(k);
        if (!sk || std::string_view(sk) == sp) return false;
    }
    return true;
}

} // namespace detail

// Indexes a stem only when its members share one non-empty archetype; otherwise the stem alone
// does not say what the part is. The groups hold pointers into the contracts map, so that map must
// not change during the call. Run this again whenever the contracts change, or resolve will use
// stale stems.
void ContractSet::indexFamilies() {
    families.clear();
    std::map<std::string, std::vector<const Contract*>> groups;
    for (const auto& [id, c] : contracts) {
        if (c.name.empty()) continue;
        std::string b = detail::familyBase(c.name);
        if (!b.empty()) groups[b].push_back(&c);
    }
    for (const auto& [base, members] : groups) {
        const std::string& archetype = members.front()->archetype;
        if (archetype.empty()) continue;
        bool same = true;
        for (const Contract* m : members) same = same && m->archetype == archetype;
        // Members come in id order, so the first is the smallest id.
        if (same) families[base] = members.front()->id;
    }
}

namespace {

// Keys of byName must be upper-case, because the text is upper-cased before the lookup. An id that
// no longer has a contract gives null.
const Contract* byNameLookup(const ContractSet& set, const std::string& text) {
    if (text.empty()) return nullptr;
    auto it = set.byName.find(upper(text));
    if (it == set.byName.end()) return nullptr;
    auto c = set.contracts.find(it->second);
    return c == set.contracts.end() ? nullptr : &c->second;
}

} // namespace

ContractMatch ContractSet::resolve(const ContractStore::PartQuery& q) const {
    ContractMatch m;
    // Ties the contract set's lifetime to the match, so the contract pointer stays valid after the
    // store moves on. If no shared_ptr owns the set, this is empty and the caller must keep the
    // set alive.
    m.generation = weak_from_this().lock();
    if (contracts.empty()) return m;
    auto own = [&](const Contract* c) {
        m.contract = c;
        m.kind = ContractMatch::Own;
        return m;
    };
    if (auto it = contracts.find(q.libId); it != contracts.end()) return own(&it->second);
    auto colon = q.libId.find(':');
    // Without its library prefix, "Amplifier:LM358DR" is looked up by name as "LM358DR". The
    // symbol name is tried before the value.
    const std::string key = colon == std::string::npos ? q.libId : q.libId.substr(colon + 1);
    if (const Contract* c = byNameLookup(*this, key)) return own(c);
    if (const Contract* c = byNameLookup(*this, q.value)) return own(c);

    if (!q.pins.empty()) {
        // Pins lacking a number or a name cannot be compared. If two share a number, the first
        // name is kept.
        std::map<std::string, std::string> symbolPins;
        for (const auto& [number, name] : q.pins)
            if (!number.empty() && !name.empty()) symbolPins.emplace(number, name);
        for (const std::string* t : {&key, &q.value}) {
            const std::string b = detail::familyBase(*t);
            if (b.empty()) continue;
            auto fam = families.find(b);
            if (fam == families.end()) continue;
            auto rep = contracts.find(fam->second);
            if (rep == contracts.end()) continue;
            const Contract& c = rep->second;
            // A representative with this very name is not another package of the part, so it is
            // not offered as one.
            if (upper(c.name) == upper(*t)) continue;
            int agreed = 0;
            bool rejected = false;
            for (const ContractPin& p : c.pins) {
                if (p.number.empty() || p.name.empty()) continue;
                auto sym = symbolPins.find(p.number);
                if (sym == symbolPins.end()) continue;
                const std::string a = reduced(p.name), s = reduced(sym->second);
                if (a.empty() || s.empty()) continue;
                // One differing name rejects the candidate, since the same number would then mean
                // another function. Names are compared without punctuation, so "IN_A" equals
                // "INA"; pins missing on one side are passed over.
                if (a != s) {
                    rejected = true;
                    break;
                }
                ++agreed;
            }
            // Two agreeing pins are the minimum, as a single match could be chance. via records
            // whose contract was borrowed.
            if (!rejected && agreed >= 2 && !detail::packageContradicts(c, q.footprint)) {
                m.contract = &c;
                m.kind = ContractMatch::OtherPackage;
                m.via = c.name;
                return m;
            }
        }
    }

    // Last resort: the reference letters give a contract for the kind of part, marked Class so
    // that callers can refuse it as evidence about this exact part.
    const std::string prefix = designatorPrefix(q.reference);
    if (!prefix.empty()) {
        auto it = byReference.find(prefix);
        if (it != byReference.end()) {
            auto c = contracts.find(it->second);
            if (c != contracts.end()) {
                m.contract = &c->second;
                m.kind = ContractMatch::Class;
            }
            return m;
        }
    }
    return m;
}

// With no value and no pins, the value lookup and the family step cannot match, leaving library
// id, symbol name and reference class.
ContractMatch ContractSet::resolve(const std::string& libId, const std::string& reference) const {
    ContractStore::PartQuery q;
    q.libId = libId;
    q.reference = reference;
    return resolve(q);
}

} // namespace AIGraph
