/*
 * Helpers for reading JSON members leniently and for shaping values on the way out. The keyed
 * getters give the fallback for a non-object, a missing key or a wrong type, so a caller cannot
 * tell these cases apart; wrongMember() is the strict counterpart that names a mistyped member.
 */
#include "hs/json/json.h"
#include "hs/json/json_detail.h"

#include <climits>
#include <cmath>

namespace HS::Json {

// With the replace handler, invalid UTF-8 in a string becomes the replacement character instead of
// making dump() throw. A negative indent gives a single line.
std::string dump(const json& value, int indent) {
    return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

double getNum(const json& value, const char* key, double fallback) {
    if (!value.is_object()) return fallback;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return fallback;
    return it->get<double>();
}

// The member is in millimetres and the result in metres: 0.2 gives 0.0002. The fallback is
// returned unscaled, so it must already be in metres.
double getMm(const json& value, const char* key, double fallback) {
    if (!value.is_object()) return fallback;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return fallback;
    return it->get<double>() * 0.001;
}

// Picoseconds in, seconds out: 50 gives 5e-11. The fallback is in seconds.
double getPs(const json& value, const char* key, double fallback) {
    if (!value.is_object()) return fallback;
    const auto it = value.find(key);
    if (it == value.end() || !it->is_number()) return fallback;
    return it->get<double>() * 1e-12;
}

namespace detail {

// Converts and rounds in one go: scaled(0.00012345, 1e6, 1000) rounds 123.45 to 123 and returns
// 0.123.
double scaled(double x, double scale, double div) { return std::round(x * scale) / div; }

double decimals(double x, int d) {
    const double f = std::pow(10.0, d);
    return std::round(x * f) / f;
}

// Empty means no complaint. Missing keys pass, but a key present as null is reported. The first
// fault in the order of `keys` wins, not the order in the document.
std::string wrongMember(const json& in, std::initializer_list<std::pair<const char*, Kind>> keys) {
    if (!in.is_object()) return {};
    for (const auto& [key, kind] : keys) {
        const auto it = in.find(key);
        if (it == in.end()) continue;
        if (kind == Kind::Text && !it->is_string()) return std::string(key) + " must be a text";
        if (kind == Kind::Flag && !it->is_boolean()) return std::string(key) + " must be true or false";
        if (kind == Kind::Number && !it->is_number()) return std::string(key) + " must be a number";
    }
    return {};
}

std::string text(const json& in, const char* key, const std::string& fallback) {
    if (!in.is_object()) return fallback;
    const auto it = in.find(key);
    return it != in.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag(const json& in, const char* key, bool fallback) {
    if (!in.is_object()) return fallback;
    const auto it = in.find(key);
    return it != in.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

int wholeOf(const json& number, int fallback) {
    if (number.is_number_unsigned()) {
        const auto u = number.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(u);
    }
    if (number.is_number_integer()) {
        const auto v = number.get<std::int64_t>();
        return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    }
    const double d = number.get<double>();
    if (std::isnan(d)) return fallback;
    // The limits are tested before the cast, since converting a double outside the int range is
    // undefined.
    if (d >= 2147483647.0) return INT_MAX;
    if (d <= -2147483648.0) return INT_MIN;
    return static_cast<int>(d);
}

int whole(const json& in, const char* key, int fallback) {
    if (!in.is_object()) return fallback;
    const auto it = in.find(key);
    return it != in.end() && it->is_number() ? wholeOf(*it, fallback) : fallback;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

json texts(const std::vector<std::string>& list) {
    json a = json::array();
    for (const auto& s : list) a.push_back(s);
    return a;
}

json diffJson(const ResultDiff& d) {
    return json{{"result", d.result},
                {"title", d.title},
                {"before", statusName(d.before)},
                {"after", statusName(d.after)},
                {"value_before", d.value_before},
                {"value_after", d.value_after}};
}

} // namespace detail
} // namespace HS::Json
