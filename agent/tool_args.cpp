/*
 * Checks a tool's JSON arguments against an expected kind or a schema and answers with a one-line
 * refusal text, where an empty string means nothing was found to refuse. The schema path is a
 * mutual recursion: propertiesRefusal pairs schema properties with the arguments present, and
 * valueRefusal tests one value and goes back down into objects and list items. The text built on
 * the way down becomes the place named in the refusal. Nothing is stored between calls, and the
 * first refusal ends the walk.
 */
#include "agent/tool_args.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace AIAgent {

namespace {

using nlohmann::json;

// Integer and floating JSON numbers both fit Number. Null fits no kind, so an explicit null is
// refused where an absent key passes.
bool fits(const json& value, ArgKind kind)
{
    switch (kind) {
    case ArgKind::Number: return value.is_number();
    case ArgKind::Text: return value.is_string();
    case ArgKind::Flag: return value.is_boolean();
    case ArgKind::List: return value.is_array();
    case ArgKind::Object: return value.is_object();
    }
    return false;
}

const char* noun(ArgKind kind)
{
    switch (kind) {
    case ArgKind::Number: return "a number";
    case ArgKind::Text: return "a text";
    case ArgKind::Flag: return "true or false";
    case ArgKind::List: return "a list";
    case ArgKind::Object: return "an object";
    }
    return "";
}

std::string refusal(const std::string& place, ArgKind kind)
{
    return "Refused: " + place + " must be " + noun(kind) + ".";
}

// The kind a schema's "type" names; none for a schema without one.
std::optional<ArgKind> kindOf(const json& schema)
{
    const auto type = schema.find("type");
    if (type == schema.end() || !type->is_string()) return std::nullopt;
    const std::string& t = type->get_ref<const std::string&>();
    if (t == "string") return ArgKind::Text;
    if (t == "number" || t == "integer") return ArgKind::Number;
    if (t == "boolean") return ArgKind::Flag;
    if (t == "array") return ArgKind::List;
    if (t == "object") return ArgKind::Object;
    // A type name outside this list counts as no kind, and valueRefusal then lets the value
    // through unchecked.
    return std::nullopt;
}

// An "integer" is read into an int: a number outside its range is refused before any cast.
// Fractions inside it are taken as they always were.
bool outsideInt(const json& schema, const json& value) {
    const auto type = schema.find("type");
    if (type == schema.end() || *type != "integer") return false;
    // Both int32 limits are exact in a double, so the comparison does not round: 2147483647 passes
    // and 2147483647.5 is refused.
    constexpr auto kLow = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto kHigh = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    const double v = value.get<double>();
    // Written as a negated range test so that a NaN, for which both comparisons are false, counts
    // as outside.
    return !(v >= kLow && v <= kHigh);
}

std::string intRangeRefusal(const std::string& place) {
    return "Refused: " + place + " must be a number from -2147483648 to 2147483647.";
}

// Declared early because valueRefusal and this function call each other. The nested call leaves
// `anyForm` empty, so exemptions hold for top-level arguments only.
std::string propertiesRefusal(const json& schema, const json& value, const std::string& prefix,
                              std::span<const std::string_view> anyForm = {});

// The value at `prefix` + `name`; the place's text is made only where it is needed.
std::string valueRefusal(const json& schema, const json& value, const std::string& prefix, const std::string& name)
{
    if (!schema.is_object()) return {};
    const std::optional<ArgKind> kind = kindOf(schema);
    if (!kind) return {};
    if (!fits(value, *kind)) return refusal(prefix + name, *kind);
    // The kind test above has to come first: outsideInt reads the value as a double, which throws
    // for a value that is not a number.
    if (*kind == ArgKind::Number && outsideInt(schema, value)) return intRangeRefusal(prefix + name);
    if (*kind == ArgKind::Object) return propertiesRefusal(schema, value, prefix + name + ".");
    if (*kind != ArgKind::List) return {};
    const auto items = schema.find("items");
    if (items == schema.end() || value.empty()) return {};
    const std::string place = prefix + name;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index is passed as the name and the list's place as the prefix. For item 2 of
        // "edits" they join to "edits[2]"; if that item is an object, its members get the prefix
        // "edits[2]." and a bad one reads "edits[2].kind".
        std::string r = valueRefusal(*items, value[i], place, "[" + std::to_string(i) + "]");
        if (!r.empty()) return r;
    }
    return {};
}

std::string propertiesRefusal(const json& schema, const json& value, const std::string& prefix,
                              std::span<const std::string_view> anyForm)
{
    const auto properties = schema.find("properties");
    if (properties == schema.end() || !properties->is_object()) return {};
    // Both objects keep their keys sorted: one walk over the two finds the members named.
    auto p = properties->begin();
    // `value` must be an object here, since key() throws on iterators of other types; both callers
    // test that first.
    auto v = value.begin();
    while (p != properties->end() && v != value.end()) {
        // The side with the smaller key moves on. With properties a, c and arguments b, c: a is
        // passed over as not given, b as not named, and c is checked.
        if (p.key() < v.key()) {
            ++p;
        } else if (v.key() < p.key()) {
            ++v;
        } else {
            if (std::find(anyForm.begin(), anyForm.end(), p.key()) == anyForm.end()) {
                std::string r = valueRefusal(p.value(), v.value(), prefix, p.key());
                if (!r.empty()) return r;
            }
            ++p;
            ++v;
        }
    }
    return {};
}

}  // namespace

std::string wrongType(const json& args, const std::string& key, ArgKind kind)
{
    if (!args.is_object()) return {};
    const auto it = args.find(key);
    // A missing key is no refusal, so a reader still has to handle absence itself.
    if (it == args.end() || fits(*it, kind)) return {};
    return refusal(key, kind);
}

std::string wrongTypes(const json& args, std::initializer_list<std::pair<const char*, ArgKind>> keys)
{
    for (const auto& [key, kind] : keys) {
        std::string r = wrongType(args, key, kind);
        if (!r.empty()) return r;
    }
    return {};
}

std::string schemaRefusal(const json& parameters, const json& args, std::span<const std::string_view> anyForm)
{
    if (!args.is_object() || !parameters.is_object()) return {};
    return propertiesRefusal(parameters, args, "", anyForm);
}

}  // namespace AIAgent
