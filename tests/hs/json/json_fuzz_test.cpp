// Seeded fuzzing of every HS JSON reader: random documents and mutations of written ones.
// Each read accepts or refuses with a text; nothing is thrown.
#include "hs/json/json.h"
#include "hs/stackup.h"

#include "support/random_json.h"
#include "support/rng.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

using HS::Json::json;
namespace J = HS::Json;

// Member names taken from the formats under test, so that a random object has a chance to get past
// a first missing-member check.
const char* const kKeys[] = {
    "layers", "kind", "name", "thickness_mm", "board_layer", "plane", "plane_net", "material", "er", "tan_d",
    "stated", "source", "id", "profile", "variant", "pairs", "nets", "roles", "net", "voltage_v", "ripple_pct",
    "transient_a", "dc_a", "band_hz", "type", "scope", "unit", "target", "min", "max", "tolerance_pct", "hard",
    "state", "precedence", "note", "basis", "applies_to", "freq_hz", "structure", "width_mm", "gap_mm", "h_mm",
    "h2_mm", "er2", "mask_mm", "mask_er", "v_high", "v_low", "rise_ps", "r_driver_ohm", "l_driver_nh", "z0_ohm",
    "td_ps", "c_load_pf", "termination", "r_series_ohm", "r_term_ohm", "r_term2_ohm", "v_tt", "c_term_pf",
    "stub_td_ps", "stub_at", "op", "layer", "field", "value", "value_mm", "value_ps", "text", "constraint",
    "interface", "rail", "add", "vias", "remove", "why", "x0_mm", "y0_mm", "x1_mm", "y1_mm", "x_mm", "y_mm",
    "from", "to", "drill_mm", "diameter_mm"};
// Besides ordinary words the list holds the empty text, a layer In99.Cu and two bytes that are not
// valid UTF-8. Because of those bytes documents are printed with J::dump, as the library's own
// dump() throws on them by default.
const char* const kTexts[] = {"", "copper", "mask", "F.Cu", "B.Cu", "In3.Cu", "In99.Cu", "z0", "spacing", "skew",
                              "xW", "ns", "mm", "mil", "board", "net:CLK", "pair:A / B", "stripline", "cpwg",
                              "series", "ac", "set_rail", "add_constraint", "set_interface", "set_track_width",
                              "tune_length", "accepted", "spec", "\xff\xfe", "usb2-hs"};

const BvTest::JsonWords kWords{kKeys, kTexts};

// Starting documents for the mutations. Some come from the writers; others are parsed from text,
// such as the rail and interface ops with their embedded records and an edit with add, vias,
// remove and why.
std::vector<json> seeds() {
    std::vector<json> out;
    for (const auto& p : HS::stackupPresets()) out.push_back(J::toJson(p.stackup));
    HS::LineSpec spec;
    spec.width = 0.0002;
    spec.h = 0.0001;
    out.push_back(J::toJson(spec));
    out.push_back(J::toJson(HS::Sim::PointToPoint{}));
    HS::Constraint c;
    c.unit = "ohm";
    c.target = 50;
    out.push_back(J::toJson(c));
    HS::PatchOp op = HS::PatchOp::make(HS::PatchOp::Kind::AddConstraint, "", 1, "", 1, "");
    op.constraint = c;
    out.push_back(J::toJson(op));
    out.push_back(json::parse(R"({"op": "set_rail", "rail": {"net": "V", "band_hz": [1, 2]}})"));
    out.push_back(json::parse(R"({"op": "set_interface", "interface": {"id": "u", "profile": "p", "pairs": ["a"], "roles": {"a": "tx"}}})"));
    out.push_back(json::parse(R"({"add": [{"net": "A", "layer": 1, "x0_mm": 0, "y0_mm": 0, "x1_mm": 1, "y1_mm": 1}],
        "vias": [{"x_mm": 1, "y_mm": 1, "from": "F.Cu", "to": 2}], "remove": ["T1"], "why": "w"})"));
    return out;
}

// Each document goes to all eight readers, so 3000 rounds make 24000 reads. A document shaped for
// one reader is foreign to others, which is why more refusals than accepted reads are expected.
TEST(HsJsonFuzz, EveryReaderAcceptsOrRefuses) {
    using Reader = std::function<bool(const json&, std::string*)>;
    // Each call reads into a fresh value. The op reader also writes, once before the read and once
    // after an accepted one, so the writer has to cope with a default op and with whatever the
    // reader let through.
    const Reader readers[] = {
        [](const json& j, std::string* e) { HS::Stackup v; return J::fromJson(j, v, e); },
        [](const json& j, std::string* e) { HS::Interface v; return J::fromJson(j, v, e); },
        [](const json& j, std::string* e) { HS::Rail v; return J::fromJson(j, v, e); },
        [](const json& j, std::string* e) { HS::Constraint v; return J::fromJson(j, v, e); },
        [](const json& j, std::string* e) { HS::LineSpec v; return J::fromJson(j, v, e); },
        [](const json& j, std::string* e) { HS::Sim::PointToPoint v; return J::fromJson(j, v, e); },
        [](const json& j, std::string* e) { HS::PatchOp v; J::toJson(v); return J::fromJson(j, v, e) && !J::toJson(v).empty(); },
        [](const json& j, std::string* e) { HS::Gate::Edit v; return J::fromJson(j, v, e); },
    };
    // The seed is fixed, so a failure comes back with the same document on the next run.
    BvTest::Rng rng(1801);
    const std::vector<json> base = seeds();
    int accepted = 0, refused = 0;
    for (int round = 0; round < 3000; ++round) {
        json doc;
        if (rng.chance(0.5)) {
            doc = base[rng.below(static_cast<int>(base.size()))];
            // One to three mutations, applied on top of one another to the copy in doc; base stays
            // as it was.
            for (int m = 1 + rng.below(3); m > 0; --m) BvTest::mutateJson(doc, rng, kWords);
        } else {
            doc = BvTest::randomJson(rng, 3, kWords);
        }
        for (const Reader& read : readers) {
            std::string error;
            // Catching here turns an exception into a failure that names the document, and the
            // loop goes on with the next reader.
            try {
                if (read(doc, &error)) {
                    ++accepted;
                } else {
                    ++refused;
                    EXPECT_FALSE(error.empty()) << J::dump(doc);
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what() << " on " << J::dump(doc);
            }
        }
    }
    // These floors keep the test from passing on nothing: if the generated documents nearly all
    // went one way, one counter would stay low.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 1000);
}

} // namespace
