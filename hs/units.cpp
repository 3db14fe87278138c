/*
 * Turns numbers into text and typed text into numbers, and maps check statuses to names, ids and
 * ranks. Printing goes through std::to_chars into a buffer the caller supplies, and a length of 0
 * means the conversion failed. Lengths, times and frequencies are read in two steps: splitNumber
 * cleans the text and separates value from suffix, then the parser picks a factor to SI units by
 * the suffix. parseCapacitance scans on its own, since digits may follow the prefix as in "4u7".
 * The parsers work on locals and assign the output last, so a rejected text leaves it unchanged.
 */
#include "hs/units.h"

#include "hs/units_detail.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace HS {
namespace detail {

// The upper bound keeps the buffer large enough: a double has at most 309 digits before the point,
// so sign, point and 1100 decimals come to 1411 characters, under kNumberRoom. Raising it means
// enlarging that constant too.
int capPrecision(int precision) {
    if (precision < 0) return 0;
    return precision > 1100 ? 1100 : precision;
}

std::size_t printFixed(char* buf, double x, int decimals) {
    // to_chars writes no terminating zero, so callers must use the returned length.
    auto r = std::to_chars(buf, buf + kNumberRoom, x, std::chars_format::fixed, capPrecision(decimals));
    return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}

std::size_t printGeneral(char* buf, double x, int precision) {
    int p = capPrecision(precision);
    // "%g" treats precision 0 as 1; a negative precision ends up there as well.
    if (p < 1) p = 1;
    auto r = std::to_chars(buf, buf + kNumberRoom, x, std::chars_format::general, p);
    return r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0;
}

std::size_t printInt(char* buf, std::int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room and the error code needs no check.
    auto r = std::to_chars(buf, buf + 24, v);
    return static_cast<std::size_t>(r.ptr - buf);
}

namespace {

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether an out-of-range decimal text [b, e) is too large (true) or too small (false):
// the decimal exponent of its first significant digit decides.
bool overflows(const char* b, const char* e) {
    // The number equals 0.ddd x 10^(lead + exponent): "123.4" has lead 3, "0.05" has lead -1 for
    // its one zero after the point. A positive sum therefore means too large: "1e400" gives 1 +
    // 400, "0.05e-400" gives -1 - 400.
    long long lead = 0; // position of the first significant digit relative to the point
    bool seenPoint = false, seenDigit = false;
    long long intDigits = 0, zerosAfterPoint = 0;
    const char* p = b;
    for (; p < e && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') { seenPoint = true; continue; }
        if (!seenDigit && *p == '0') {
            if (seenPoint) ++zerosAfterPoint;
            continue;
        }
        if (!seenDigit) {
            seenDigit = true;
            if (seenPoint) lead = -zerosAfterPoint;
        }
        if (!seenPoint) ++intDigits;
    }
    if (seenDigit && intDigits > 0) lead = intDigits;
    long long exp = 0;
    if (p < e && (*p == 'e' || *p == 'E')) {
        ++p;
        bool neg = false;
        if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
        // The value stops growing once it reaches 100000, so a long run of exponent digits cannot
        // overflow it.
        for (; p < e && isDigit(*p); ++p)
            if (exp < 100000) exp = exp * 10 + (*p - '0');
        if (neg) exp = -exp;
    }
    return lead + exp > 0;
}

} // namespace

bool readNumber(std::string_view s, double& out, std::size_t& used) {
    const char* b = s.data();
    const char* e = b + s.size();
    const char* p = b;
    bool negative = false;
    if (p < e && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Looking at the first character after the sign also stops a second sign, as in "+-5", which
    // from_chars would read. A lone point passes here and is turned down below as
    // invalid_argument.
    if (p == e || !(isDigit(*p) || *p == '.')) return false; // no number, or inf / nan
    double v = 0;
    const char* end = nullptr;
    // from_chars takes hexadecimal digits without their 0x, hence the start at p + 2. A
    // hexadecimal digit must follow, directly or after a point; otherwise the decimal branch reads
    // the 0 and leaves the x unread.
    if (e - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        ((e - p > 2 && isHexDigit(p[2])) || (e - p > 3 && p[2] == '.' && isHexDigit(p[3])))) {
        auto r = std::from_chars(p + 2, e, v, std::chars_format::hex);
        if (r.ec == std::errc::result_out_of_range) return false;
        if (r.ec != std::errc()) return false;
        end = r.ptr;
    } else {
        auto r = std::from_chars(p, e, v, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument) return false;
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars reports too large and too small with the same code, so the text itself
            // has to tell them apart.
            if (overflows(p, r.ptr)) return false;
            v = 0;
        }
        end = r.ptr;
    }
    if (!std::isfinite(v)) return false;
    out = negative ? -v : v;
    // Counted from b, so the sign and a 0x prefix are included and the caller can cut the suffix
    // at this offset.
    used = static_cast<std::size_t>(end - b);
    return true;
}

double fractionDigits(std::string_view s) {
    std::size_t count = 0;
    while (count < s.size() && isDigit(s[count])) ++count;
    // Up to 18 digits stay below 10^18 and fit in 64 bits: "05" gives whole 5 and scale 100, so
    // 0.05, and no digits give 0 / 1. Longer runs are read by from_chars as "0." plus the digits.
    if (count <= 18) {
        std::uint64_t whole = 0;
        double scale = 1;
        for (std::size_t k = 0; k < count; ++k) {
            whole = whole * 10 + static_cast<std::uint64_t>(s[k] - '0');
            scale *= 10;
        }
        return static_cast<double>(whole) / scale;
    }
    std::string text = "0.";
    text.append(s.substr(0, count));
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

} // namespace detail

namespace {

// A unit out of range falls to millimetres here, in unitName and in toUnit; the three must agree,
// or a printed number would carry the wrong unit.
double metresPer(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Mil: return 0.0000254;
    case LengthUnit::Um: return 0.000001;
    case LengthUnit::In: return 0.0254;
    default: return 0.001;
    }
}

// The printed number, cut to 63 characters like a 64-byte printf buffer.
std::string cut(const char* buf, std::size_t n) { return std::string(buf, n > 63 ? 63 : n); }

// Splits a typed value into its number and its lower-cased unit suffix.
bool splitNumber(const std::string& text, double& value, std::string& suffix) {
    // Whitespace goes wherever it stands, so "1 000" reads as 1000, while a comma becomes a point
    // and "1,000" reads as 1. In "1,234.5" the number ends before the second point and the suffix
    // ".5" matches no unit, so the callers reject it.
    std::string t;
    t.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') continue;
        t.push_back(c == ',' ? '.' : c);
    }
    if (t.empty()) return false;
    std::size_t used = 0;
    if (!detail::readNumber(t, value, used)) return false;
    // Folding is ASCII only, so the two UTF-8 bytes of the micro sign reach the suffix comparisons
    // unchanged.
    suffix = detail::lower(std::string_view(t).substr(used));
    return true;
}

} // namespace

std::string unitName(LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Mil: return "mil";
    case LengthUnit::Um: return "um";
    case LengthUnit::In: return "in";
    default: return "mm";
    }
}

// Micrometres and millimetres multiply by 1000000 and 1000, which a double holds exactly, unlike
// 0.000001 and 0.001.
double toUnit(double metres, LengthUnit unit) {
    switch (unit) {
    case LengthUnit::Mil: return metres / 0.0000254;
    case LengthUnit::Um: return metres * 1000000.0;
    case LengthUnit::In: return metres / 0.0254;
    default: return metres * 1000.0;
    }
}

double fromUnit(double value, LengthUnit unit) { return value * metresPer(unit); }

std::string fixed(double x, int decimals) {
    char buf[detail::kNumberRoom];
    return cut(buf, detail::printFixed(buf, x, decimals));
}

std::string metresText(double metres) { return fixed(metres * 1000, 3) + " mm"; }

std::string formatLength(double metres, LengthUnit unit, int decimals) {
    if (!std::isfinite(metres)) return "--";
    if (decimals < 0) {
        switch (unit) {
        case LengthUnit::Mm: decimals = 3; break;
        case LengthUnit::Um: decimals = 1; break;
        default: decimals = 2; break;
        }
    }
    return fixed(toUnit(metres, unit), decimals) + " " + unitName(unit);
}

std::string formatSI(double x, const std::string& unit, int digits) {
    if (!std::isfinite(x)) return "--";
    struct Prefix { double from; double divisor; const char* text; };
    // Rows run from large to small and the first bound reached wins. The bounds lie at about
    // 0.9995 of each prefix, where three significant digits round up to 1000: with digits 3, 999.6
    // Hz is scaled to 0.9996 and prints as "1 kHz" instead of "1e+03 Hz".
    static constexpr Prefix prefixes[] = {
        {999500000000.0, 1e12, "T"},
        {999500000.0, 1e9, "G"},
        {999500.0, 1e6, "M"},
        {999.5, 1e3, "k"},
        {0.9995, 1.0, ""},
        {0.0009995000000000002, 1e-3, "m"},
        {9.995e-7, 1e-6, "u"},
        {9.995000000000001e-10, 1e-9, "n"},
        {9.995000000000001e-13, 1e-12, "p"},
    };
    // Femto is the fallback for magnitudes below the last row.
    double divisor = 1e-15;
    const char* prefix = "f";
    double a = std::fabs(x);
    // Zero lies below all the bounds and would otherwise print with the femto prefix.
    if (x == 0) {
        divisor = 1.0;
        prefix = "";
    } else {
        for (const Prefix& p : prefixes) {
            if (a >= p.from) {
                divisor = p.divisor;
                prefix = p.text;
                break;
            }
        }
    }
    char buf[detail::kNumberRoom];
    std::string s = cut(buf, detail::printGeneral(buf, x / divisor, digits));
    s += ' ';
    s += prefix;
    s += unit;
    return s;
}

std::string formatTime(double seconds, int digits) { return formatSI(seconds, "s", digits); }

std::string formatFrequency(double hertz, int digits) { return formatSI(hertz, "Hz", digits); }

// The sign is not tested: "-2mm" yields -0.002.
bool parseLength(const std::string& text, LengthUnit defaultUnit, double& metres) {
    double v = 0;
    std::string suffix;
    if (!splitNumber(text, v, suffix)) return false;
    double per = 0;
    if (suffix.empty()) per = metresPer(defaultUnit);
    else if (suffix == "mm") per = 0.001;
    else if (suffix == "th" || suffix == "thou" || suffix == "mil" || suffix == "mils") per = 0.0000254;
    else if (suffix == "um" || suffix == "\xC2\xB5m" || suffix == "micron") per = 0.000001;
    else if (suffix == "in" || suffix == "inch" || suffix == "\"") per = 0.0254;
    else if (suffix == "cm") per = 0.01;
    else if (suffix == "m") per = 1.0;
    else if (suffix == "oz") per = 0.00003479;
    else return false;
    metres = v * per;
    return true;
}

bool parseTime(const std::string& text, double& seconds) {
    double v = 0;
    std::string suffix;
    if (!splitNumber(text, v, suffix)) return false;
    double per = 0;
    // An unknown suffix is an error and does not fall back to picoseconds, so "5 min" returns
    // false.
    if (suffix.empty() || suffix == "ps") per = 1e-12;
    else if (suffix == "fs") per = 1e-15;
    else if (suffix == "ns") per = 1e-9;
    else if (suffix == "us" || suffix == "\xC2\xB5s") per = 1e-6;
    else if (suffix == "ms") per = 0.001;
    else if (suffix == "s") per = 1.0;
    else return false;
    seconds = v * per;
    return true;
}

bool parseFrequency(const std::string& text, double& hertz) {
    double v = 0;
    std::string suffix;
    if (!splitNumber(text, v, suffix)) return false;
    double per = 0;
    if (suffix.empty() || suffix == "mhz") per = 1e6;
    else if (suffix == "hz") per = 1.0;
    else if (suffix == "khz") per = 1e3;
    else if (suffix == "ghz") per = 1e9;
    else return false;
    hertz = v * per;
    return true;
}

bool parseCapacitance(const std::string& text, double& farads) {
    std::string t;
    t.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // Both the micro sign (C2 B5) and the Greek letter mu (CE BC) become u, so the switch
        // below needs a single case. The extra ++i passes the second byte.
        if ((c == 0xC2 && next == 0xB5) || (c == 0xCE && next == 0xBC)) {
            t.push_back('u');
            ++i;
            continue;
        }
        t.push_back(detail::lowerAscii(text[i]));
    }
    if (t.empty()) return false;
    // t.size() doubles as the mark for no number found. A point starts the number only when a
    // digit follows, so the one in "C. 100n" is passed over.
    std::size_t start = t.size();
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (detail::isDigit(t[i]) || (t[i] == '.' && i + 1 < t.size() && detail::isDigit(t[i + 1]))) {
            start = i;
            break;
        }
    }
    if (start == t.size()) return false;
    std::size_t k = start;
    while (k < t.size() && (detail::isDigit(t[k]) || t[k] == '.')) ++k;
    double value = 0;
    {
        // The run up to its second point, as atof reads it.
        auto r = std::from_chars(t.data() + start, t.data() + k, value, std::chars_format::fixed);
        if (r.ec == std::errc::result_out_of_range) {
            if (detail::isDigit(t[start]) && t[start] != '0') return false; // too large
            value = 0;
        } else if (r.ec != std::errc()) {
            return false;
        }
    }
    while (k < t.size() && t[k] == ' ') ++k;
    // A number with nothing behind it is refused: there is no default unit here, so "100" returns
    // false.
    if (k >= t.size()) return false;
    char c = t[k];
    char after = k + 1 < t.size() ? t[k + 1] : '\0';
    double multiplier = 0;
    bool fractionAllowed = false; // "4u7": digits after the prefix are a fraction
    bool checkAfter = false;      // the prefix must not start a word ("1mH", "1ms")
    bool faradAfter = false;      // ... except the farad letter ("100nF")
    switch (c) {
    case 'm': multiplier = 1e-3; fractionAllowed = checkAfter = faradAfter = true; break;
    case 'n': multiplier = 1e-9; fractionAllowed = checkAfter = faradAfter = true; break;
    case 'p': multiplier = 1e-12; fractionAllowed = checkAfter = faradAfter = true; break;
    case 'u': multiplier = 1e-6; fractionAllowed = checkAfter = faradAfter = true; break;
    case 'f':
        // "ff" and "f" followed by digits are femtofarads; "f" alone is farads.
        if (after == 'f') {
            multiplier = 1e-15;
            // Moves to the second f so that `after` is the character behind the pair; "1ffx" is
            // then refused by the letter test below.
            ++k;
            after = k + 1 < t.size() ? t[k + 1] : '\0';
            checkAfter = true;
        } else if (detail::isDigit(after)) {
            multiplier = 1e-15;
            fractionAllowed = true;
        } else {
            // No check follows in this case, so "2farad" reads as 2 F.
            multiplier = 1.0;
        }
        break;
    default: return false;
    }
    // "4u7" arrives with value 4 and the digits "7" behind the prefix, so it becomes 4 + 0.7 and
    // then 4.7e-6. "1n05" gives 1.05e-9.
    if (fractionAllowed && detail::isDigit(after)) {
        value += detail::fractionDigits(std::string_view(t).substr(k + 1));
    } else if (checkAfter && detail::isLetter(after) && !(faradAfter && after == 'f')) {
        return false;
    }
    double v = value * multiplier;
    // The negated comparison also stops NaN, and a product that underflows to zero is refused the
    // same way.
    if (!(v > 0) || !std::isfinite(v)) return false;
    farads = v;
    return true;
}

std::string statusName(Status status) {
    switch (status) {
    case Status::Pass: return "PASS";
    case Status::Fail: return "FAIL";
    case Status::Warning: return "WARNING";
    case Status::Unknown: return "UNKNOWN";
    case Status::NotRun: return "NOT RUN";
    case Status::Stale: return "STALE";
    }
    // Reached only when the value was cast from a number outside the enumeration.
    return "?";
}

std::string statusId(Status status) {
    switch (status) {
    case Status::Pass: return "pass";
    case Status::Fail: return "fail";
    case Status::Warning: return "warning";
    case Status::Unknown: return "unknown";
    case Status::NotRun: return "not_run";
    case Status::Stale: return "stale";
    }
    return "?";
}

bool statusFromId(const std::string& text, Status& out) {
    // The bound must match the last Status value; a status added as 6 would never be read back.
    // The comparison is case-sensitive, so "Pass" matches neither form.
    for (int v = 0; v <= 5; ++v) {
        Status s = static_cast<Status>(v);
        if (text == statusId(s) || text == statusName(s)) {
            out = s;
            return true;
        }
    }
    return false;
}

// Lower is worse, so the smallest rank over several checks belongs to the worst verdict. The ranks
// do not follow the enum's own numbers.
int statusRank(Status status) {
    switch (status) {
    case Status::Pass: return 5;
    case Status::Fail: return 0;
    case Status::Warning: return 1;
    case Status::Unknown: return 2;
    case Status::NotRun: return 4;
    case Status::Stale: return 3;
    }
    return 6;
}

} // namespace HS
