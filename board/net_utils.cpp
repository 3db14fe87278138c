/*
 * Decides from the text of a net name whether the net is a ground, a supply rail or tool-named,
 * and reads the voltage the name states. isSupplyName works on two forms of the name side by side:
 * the leaf as written, which keeps separators, and the normalised form, which the lower-case word
 * lists need. It calls the ground and measurement tests before its own, and its refusals come
 * before its acceptances, so VCC_SDA is no supply.
 */
#include "board/net_utils.h"

#include "board/net_utils_detail.h"

namespace AINetUtils {

std::string normalizeName(const std::string& name) {
    std::string r;
    r.reserve(name.size());
    for (char c : name)
        if (AIText::isAlnum(c)) r.push_back(AIText::lowerAscii(c));
    return r;
}

std::string leafName(const std::string& name) {
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

bool namesRailMeasurementSignal(const std::string& s) {
    static const std::array<std::string, 8> suffixes{"sense", "detect", "monitor", "mon",
                                                     "good",  "ok",     "enable",  "en"};
    // The name must be longer than the suffix, so vbussense is caught while a net called just en
    // is not.
    for (const std::string& suf : suffixes)
        if (s.size() > suf.size() && detail::endsWith(s, suf)) return true;
    return false;
}

bool isGroundName(const std::string& name) {
    std::string n = normalizeName(name);
    if (n.empty()) return false;
    if (namesRailMeasurementSignal(n)) return false;
    if (detail::startsWith(n, "gnd")) return true;
    if (n == "0") return true;
    // Numbered grounds lose their trailing digits first: AGND2 becomes agnd. A name of digits
    // alone would leave nothing, so it is compared whole and matches no word.
    size_t end = n.size();
    while (end > 0 && AIText::isDigit(n[end - 1])) --end;
    std::string_view base = end == 0 ? std::string_view(n) : std::string_view(n).substr(0, end);
    return detail::oneOf(base, detail::kGroundWords);
}

bool isSupplyName(const std::string& name) {
    if (detail::startsWith(name, "unconnected-")) return false;
    std::string leaf = leafName(name);
    if (detail::startsWith(leaf, "Net-(")) return false;
    std::string n = normalizeName(leaf);
    if (n.empty()) return false;
    if (isGroundName(leaf)) return false;
    if (namesRailMeasurementSignal(n)) return false;

    // Switch nodes and control pins numbered or suffixed: SW1, LX_A, FB-2, EN3.
    for (std::string_view p : detail::kControlPrefixes) {
        size_t k = p.size();
        if (n.size() > k && detail::startsWith(n, p) &&
            (AIText::isDigit(n[k]) || (leaf.size() > k && (leaf[k] == '-' || leaf[k] == '_'))))
            return false;
    }

    // Signal tokens of the leaf.
    std::string token;
    // The index runs one past the end so that the last token is tested as well; VCC_SDA is refused
    // only on that extra step.
    for (size_t i = 0; i <= leaf.size(); ++i) {
        if (i < leaf.size() && AIText::isAlnum(leaf[i])) {
            token.push_back(AIText::lowerAscii(leaf[i]));
            continue;
        }
        if (!token.empty() && (detail::oneOf(token, detail::kSignalWords) || detail::gpioLike(token))) return false;
        token.clear();
    }

    if (detail::startsWithAny(n, detail::kMixedSupplyPrefixes)) return true;
    if (detail::startsWithAny(n, detail::kRailPrefixes) || detail::oneOf(n, detail::kRailNames)) return true;

    std::string low = AIText::lower(leaf);
    for (size_t i = 0; i < low.size(); ++i) {
        if (low[i] != 'v') continue;
        if ((i > 0 && AIText::isDigit(low[i - 1])) || (i + 1 < low.size() && AIText::isDigit(low[i + 1])))
            return true;
    }

    bool hasDigit = false;
    for (char c : n) hasDigit = hasDigit || AIText::isDigit(c);
    return hasDigit && n[0] == 'v' && !detail::startsWith(n, "vref");
}

bool isUnnamedNet(const std::string& name) {
    return detail::startsWithAny(leafName(name), detail::kGeneratedPrefixes);
}

std::optional<double> railVoltage(const std::string& name) {
    std::optional<double> candidate;
    size_t i = 0;
    while (i < name.size()) {
        auto inPiece = [&](size_t j) { return AIText::isAlnum(name[j]) || name[j] == '.'; };
        if (!inPiece(i)) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < name.size() && inPiece(i)) ++i;
        std::optional<double> v = detail::voltsInPiece(name.substr(start, i - start));
        if (!v) continue;
        // The sign is set before the comparison, so +5V/-5V states two different voltages and
        // gives no value.
        if (start > 0 && name[start - 1] == '-') v = -*v;
        if (!candidate)
            candidate = v;
        else if (*candidate != *v)
            return std::nullopt;
    }
    return candidate;
}

} // namespace AINetUtils
