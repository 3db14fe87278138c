// The JSON form of an evidence step.
#include "agent/evidence.h"

#include <nlohmann/json.hpp>

namespace AIEvidence {

namespace {

// Typed readers: a missing key gives the empty value, a present key of another type stops
// the read (false).
bool readText(const Json& obj, const char* key, std::string& out) {
    const auto it = obj.find(key);
    // A missing key leaves out untouched, which is why a chart without "type" keeps the "bar"
    // default of its Item.
    if (it == obj.end()) return true;
    if (!it->is_string()) return false;
    out = it->get_ref<const std::string&>();
    return true;
}

// A wrong element stops the loop with the earlier ones already stored, so after false the vector
// holds a partial list that callers must discard.
bool readTexts(const Json& obj, const char* key, std::vector<std::string>& out) {
    const auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_array()) return false;
    out.reserve(it->size());
    for (const Json& v : *it) {
        if (!v.is_string()) return false;
        out.push_back(v.get_ref<const std::string&>());
    }
    return true;
}

bool readNumbers(const Json& obj, const char* key, std::vector<double>& out) {
    const auto it = obj.find(key);
    if (it == obj.end()) return true;
    if (!it->is_array()) return false;
    out.reserve(it->size());
    for (const Json& v : *it) {
        // Integers pass and are converted to double. A null is refused, and that is what the
        // library writes for a non-finite number.
        if (!v.is_number()) return false;
        out.push_back(v.get<double>());
    }
    return true;
}

// The elements of an array, the values of an object, none for null; any other value is an
// element that is not an object.
template <class F> bool forEachElement(const Json& value, F&& f) {
    if (value.is_null()) return true;
    if (!value.is_array() && !value.is_object()) return false;
    // Iterating a JSON object visits its values, so arrays and objects share this loop. It ends at
    // the first element that is not an object or that f refuses.
    for (const Json& e : value)
        if (!e.is_object() || !f(e)) return false;
    return true;
}

bool readRows(const Json& obj, std::vector<std::vector<std::string>>& rows) {
    const auto it = obj.find("rows");
    if (it == obj.end()) return true;
    if (!it->is_array()) return false;
    rows.reserve(it->size());
    for (const Json& row : *it) {
        if (!row.is_array()) return false;
        // The reference stays valid only until the next emplace_back on rows, so it is fetched
        // anew for each row.
        std::vector<std::string>& cells = rows.emplace_back();
        cells.reserve(row.size());
        for (const Json& c : row) {
            if (!c.is_string()) return false;
            cells.push_back(c.get_ref<const std::string&>());
        }
    }
    return true;
}

// The lengths of labels, x and y are not compared here; chartItem in the parser is what fills them
// in step.
bool readSeries(const Json& e, Series& s) {
    return readText(e, "name", s.name) && readTexts(e, "labels", s.labels) && readNumbers(e, "x", s.x) &&
           readNumbers(e, "y", s.y);
}

bool readItem(const Json& e, Item& item) {
    // The kind is read first because it selects which other keys are looked at; keys belonging to
    // another kind are ignored.
    if (!readText(e, "kind", item.kind) || !readText(e, "title", item.title)) return false;
    const std::string& k = item.kind;
    if (k == "image") return readText(e, "image", item.image) && readText(e, "caption", item.caption);
    if (k == "table") return readTexts(e, "columns", item.columns) && readRows(e, item.rows);
    if (k == "chart") {
        if (!readText(e, "type", item.type) || !readText(e, "x_label", item.xLabel) ||
            !readText(e, "y_label", item.yLabel) || !readText(e, "unit", item.unit))
            return false;
        const auto lim = e.find("limit");
        // A limit that is not a number, null included, counts as no limit instead of failing the
        // read, and its label is then skipped. For a metric the same key holds text and goes to
        // metricLimit.
        if (lim != e.end() && lim->is_number()) {
            item.hasLimit = true;
            item.limit = lim->get<double>();
            if (!readText(e, "limit_label", item.limitLabel)) return false;
        }
        const auto series = e.find("series");
        if (series == e.end()) return true;
        // The series is added before it is read, so a refused one stays in the item; fromJson
        // drops that whole item.
        return forEachElement(*series, [&](const Json& s) { return readSeries(s, item.series.emplace_back()); });
    }
    if (k == "formula")
        return readText(e, "tex", item.tex) && readText(e, "result", item.result) && readText(e, "note", item.note);
    if (k == "metric")
        return readText(e, "name", item.name) && readText(e, "before", item.before) &&
               readText(e, "after", item.after) && readText(e, "unit", item.unit) &&
               readText(e, "limit", item.metricLimit) && readText(e, "status", item.status);
    // An unknown kind is accepted with just its kind and title.
    return true;
}

// The counterpart of readItem: the key names and the choice by kind must stay the same in both, or
// a step will not survive the round trip.
Json itemJson(const Item& item) {
    Json o = Json::object();
    o["kind"] = item.kind;
    o["title"] = item.title;
    const std::string& k = item.kind;
    if (k == "image") {
        o["image"] = item.image;
        o["caption"] = item.caption;
    } else if (k == "table") {
        o["columns"] = item.columns;
        o["rows"] = item.rows;
    } else if (k == "chart") {
        o["type"] = item.type;
        o["x_label"] = item.xLabel;
        o["y_label"] = item.yLabel;
        o["unit"] = item.unit;
        // Both limit keys are left out without a limit, so reading back gives hasLimit false
        // again.
        if (item.hasLimit) {
            o["limit"] = item.limit;
            o["limit_label"] = item.limitLabel;
        }
        Json series = Json::array();
        for (const Series& s : item.series)
            series.push_back(Json{{"name", s.name}, {"labels", s.labels}, {"x", s.x}, {"y", s.y}});
        o["series"] = std::move(series);
    } else if (k == "formula") {
        o["tex"] = item.tex;
        o["result"] = item.result;
        o["note"] = item.note;
    } else if (k == "metric") {
        o["name"] = item.name;
        o["before"] = item.before;
        o["after"] = item.after;
        o["unit"] = item.unit;
        o["limit"] = item.metricLimit;
        o["status"] = item.status;
    }
    return o;
}

} // namespace

Json toJson(const Step& step) {
    Json items = Json::array();
    for (const Item& item : step.items) items.push_back(itemJson(item));
    Json o = Json::object();
    o["title"] = step.title;
    o["why"] = step.why;
    o["verdict"] = step.verdict;
    o["items"] = std::move(items);
    return o;
}

// On false the step may be partly filled, so callers must go by the result. A step read in full
// but with an empty title also gives false.
bool fromJson(const Json& value, Step& step) {
    step = Step{};
    // Library exceptions and failed allocations inside the read become a plain false, which keeps
    // the promise not to throw.
    try {
        if (!value.is_object()) return false;
        if (!readText(value, "title", step.title) || !readText(value, "why", step.why) ||
            !readText(value, "verdict", step.verdict))
            return false;
        const auto items = value.find("items");
        if (items != value.end() &&
            !forEachElement(*items, [&](const Json& e) {
                // Built apart and moved in only after a full read, so step.items never holds a
                // half-read item.
                Item item;
                if (!readItem(e, item)) return false;
                step.items.push_back(std::move(item));
                return true;
            }))
            return false;
        return !step.title.empty();
    } catch (...) {
        return false;
    }
}

} // namespace AIEvidence
