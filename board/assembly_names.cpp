/*
 * Decides from net names whether two of them can stand for one signal, and whether a net suits a
 * pin that declares what it takes. Names are split into tokens and mapped to roles such as SDA or
 * CS, while a separate test recognises bare pin designations like GPIO4 or PB12. namesAgree weighs
 * both results once equal names and crossed TX/RX have been accepted; takesNet combines the roles
 * with classify.
 */
#include "board/assembly.h"

#include "board/assembly_detail.h"
#include "board/text.h"

#include <algorithm>
#include <string_view>

namespace AIAssembly {

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Every byte a digit, "_" or ".".
bool numberish(std::string_view s) {
    // An empty view passes, so pinDesignation rules that out before each call.
    return std::all_of(s.begin(), s.end(), [](char c) { return digit(c) || c == '_' || c == '.'; });
}

// The word alone or followed by digits only.
bool wordWithDigits(std::string_view token, std::string_view word) {
    if (!token.starts_with(word)) return false;
    const std::string_view rest = token.substr(word.size());
    return std::all_of(rest.begin(), rest.end(), digit);
}

struct RoleRow {
    std::vector<std::string_view> words;
    const char* role;
};

// One upper-case token to its role, the first row that matches; null for none.
const char* roleOfToken(std::string_view token) {
    // The digits-only rule keeps SCLK out of the SCL row: the K left over is no digit, so the
    // token goes on to the SCK row.
    static const RoleRow rows[] = {
        {{"SDA"}, "SDA"},
        {{"SCL"}, "SCL"},
        {{"TX", "TXD", "RX", "RXD"}, "UART"},
        {{"MOSI", "COPI"}, "MOSI"},
        {{"MISO", "CIPO"}, "MISO"},
        {{"SCK", "SCLK"}, "SCK"},
        {{"CS"}, "CS"},
        {{"CE", "SS", "NSS"}, "CS"},
    };
    for (const RoleRow& row : rows)
        for (std::string_view w : row.words)
            if (wordWithDigits(token, w)) return row.role;
    if (token.find("PWM") != std::string_view::npos) return "PWM";
    for (std::string_view w : {"AIN", "ADC"})
        if (wordWithDigits(token, w)) return "ADC";
    for (std::string_view w : {"RST", "RESET", "NRST", "NRESET", "MCLR"})
        if (wordWithDigits(token, w)) return "RESET";
    return nullptr;
}

bool shareRole(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const std::string& r : a)
        if (b.count(r)) return true;
    return false;
}

} // namespace

namespace detail {

// Cuts the name at every byte that is not a letter or digit, so I2C1_SDA gives the tokens I2C1 and
// SDA and the set {SDA}.
std::set<std::string> rolesOf(const std::string& name) {
    const std::string u = AIText::upper(name);
    std::set<std::string> roles;
    std::size_t i = 0;
    while (i < u.size()) {
        while (i < u.size() && !(letter(u[i]) || digit(u[i]))) ++i;
        const std::size_t start = i;
        while (i < u.size() && (letter(u[i]) || digit(u[i]))) ++i;
        if (i > start)
            if (const char* role = roleOfToken(std::string_view(u).substr(start, i - start))) roles.insert(role);
    }
    return roles;
}

bool pinDesignation(const std::string& name) {
    // The bracketed part goes first, so a slash inside it cannot be taken for a path separator:
    // GPIO4 (A/B) becomes GPIO4.
    std::string t = AIText::upper(name.substr(0, name.find('(')));
    if (const std::size_t slash = t.rfind('/'); slash != std::string::npos) t.erase(0, slash + 1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '_')) t.pop_back();
    if (t.empty()) return false;
    if (numberish(t)) return true;
    const std::string_view v(t);
    for (std::string_view prefix : {"GPIO", "PIN", "IO", "A", "D", "P"})
        if (v.size() > prefix.size() && v.starts_with(prefix) && digit(v[prefix.size()]) &&
            numberish(v.substr(prefix.size())))
            return true;
    // Port letter and number, as in PA5 or PB_12; the prefix P above misses these because it wants
    // a digit right after it.
    return v.size() >= 3 && v[0] == 'P' && v[1] >= 'A' && v[1] <= 'K' && numberish(v.substr(2));
}

bool uartCrossed(const std::string& a, const std::string& b) {
    std::string na = sameName(a);
    const std::string nb = sameName(b);
    if (na.size() < 2 || (na.find("TX") == std::string::npos && na.find("RX") == std::string::npos)) return false;
    if (na == nb) return false;
    // Swaps the direction in a's name and compares: UART_TX becomes UART_RX and then equals b's
    // UART_RX.
    for (std::size_t i = 0; i + 1 < na.size(); ++i) {
        if (na[i] == 'T' && na[i + 1] == 'X')
            na[i] = 'R';
        else if (na[i] == 'R' && na[i + 1] == 'X')
            na[i] = 'T';
    }
    return na == nb;
}

} // namespace detail

using detail::pinDesignation;
using detail::rolesOf;

bool namesAgree(const std::string& a, const std::string& b) {
    if (sameName(a) == sameName(b)) return true;
    if (detail::uartCrossed(a, b)) return true;
    const bool da = pinDesignation(a), db = pinDesignation(b);
    const std::set<std::string> ra = rolesOf(a), rb = rolesOf(b);
    if (da != db) {
        // One side is a bare designation. A named side without a role has nothing to contradict,
        // and a UART name is accepted on any designation.
        const std::set<std::string>& named = da ? rb : ra;
        const std::set<std::string>& pin = da ? ra : rb;
        return named.empty() || shareRole(named, pin) || named.count("UART") > 0;
    }
    if (da) return false;
    // UART is left out because TX and RX share that role, so equal roles do not show the
    // direction.
    return !ra.empty() && ra == rb && !ra.count("UART");
}

bool takesNet(const Pin& pin, const std::string& net, const std::vector<std::string>& powerNets) {
    if (pin.takes != Takes::signal && pin.takes != Takes::supply) return false;
    if (net.empty()) return false;
    const NetRole r = classify(net, powerNets);
    if (pin.takes == Takes::supply) return r == NetRole::supply;
    if (r != NetRole::signal) return false;
    // A conflict needs a role on both sides: SDA is refused on a pin whose function is SCL, while
    // LED passes.
    const std::set<std::string> rn = rolesOf(net), rp = rolesOf(pin.function);
    return rn.empty() || rp.empty() || shareRole(rn, rp);
}

} // namespace AIAssembly
