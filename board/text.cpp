/*
 * Turns numbers into text and back without regard to the locale, and folds, trims, splits, cuts
 * and orders text by ASCII rules. The number writers go through std::to_chars into a stack buffer
 * and give "0" if it reports an error; the trimmed forms strip the output of the fixed ones. The
 * parsers accept a text only as a whole and leave the result alone on failure. Nothing here keeps
 * state, so the functions can be called in any order.
 */
#include "board/text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace AIText {

std::string fixed(double v, int decimals) {
    if (decimals < 0) decimals = 0;
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    std::string s(buf, r.ptr);
    // Drops the sign when only zeros follow it: -0.001 at two decimals is "-0.00" and becomes
    // "0.00", while "-0.01" keeps its sign.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string fixedStream(double v, int decimals) {
    if (decimals < 0) decimals = 0;
    if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    return std::string(buf, r.ptr);
}

namespace {

std::string dropTrailingZeros(std::string s) {
    // The point test protects whole numbers: without it "100" would shrink to "1".
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

} // namespace

std::string trimmed(double v, int decimals) {
    std::string s = dropTrailingZeros(fixed(v, decimals));
    return s == "-0" ? "0" : s;
}

std::string trimmedStream(double v, int decimals) { return dropTrailingZeros(fixedStream(v, decimals)); }

std::string general(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string shortest(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

bool parseDouble(std::string_view s, double& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars takes no leading plus sign, so it is skipped here.
    if (*b == '+') ++b;
    if (b == e) return false;
    double v = 0;
    auto r = std::from_chars(b, e, v, std::chars_format::general);
    // Checking r.ptr against the end rejects a number with text after it, such as "12mm".
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

bool parseInt(std::string_view s, long long& out) {
    if (s.empty()) return false;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    if (b == e) return false;
    long long v = 0;
    auto r = std::from_chars(b, e, v);
    // A number too large for long long also fails here, as from_chars reports it in ec.
    if (r.ec != std::errc() || r.ptr != e) return false;
    out = v;
    return true;
}

char lowerAscii(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<char>(u - 'A' + 'a') : c;
}

char upperAscii(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') ? static_cast<char>(u - 'a' + 'A') : c;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string leadingLetters(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (!isLetter(c)) break;
        out.push_back(upperAscii(c));
    }
    return out;
}

std::vector<std::string> nameWords(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    char prev = 0;
    for (char c : s) {
        const bool split = !isAlnum(c) || (prev >= 'a' && prev <= 'z' && c >= 'A' && c <= 'Z');
        if (split && !cur.empty()) {
            out.push_back(std::move(cur));
            // A moved-from string has no defined content, so it is cleared before the next word.
            cur.clear();
        }
        if (isAlnum(c)) cur.push_back(upperAscii(c));
        // prev keeps the byte as written, before upper-casing, or the small-to-capital step could
        // not be seen.
        prev = c;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::string cut(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    // s[n] is the first byte left out: if it continues a sequence, n moves back to that sequence's
    // lead byte, which is dropped too. Cutting a two-byte letter at 1 gives an empty text.
    std::size_t n = maxBytes;
    // Step back over continuation bytes to the start of the sequence that would be split.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return std::string(s.substr(0, n));
}

namespace {

// Two digit runs by value: leading zeros dropped, then length, then digits.
int compareDigitRuns(std::string_view a, std::string_view b) {
    while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
    while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
    // With leading zeros gone, the longer run is the larger number, so runs of any length compare
    // without overflow: 10 beats 9 by length.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace

bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            const int c = compareDigitRuns(a.substr(i, ie - i), b.substr(j, je - j));
            if (c != 0) return c < 0;
            i = ie;
            j = je;
            continue;
        }
        // The cast gives one order even where plain char is unsigned: bytes above 127 sort before
        // ASCII.
        const auto ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[j]);
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // Reached when a text has run out. "R2" and "R02" both have nothing left, so neither is less
    // and a set sorted this way would hold only one of them.
    return a.size() - i < b.size() - j;
}

std::string quoted(std::string_view s) {
    std::string r;
    r.reserve(s.size() + 2);
    r += '"';
    r += s;
    r += '"';
    return r;
}

} // namespace AIText
