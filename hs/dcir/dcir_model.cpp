/*
 * Supplies the small building blocks around a DC voltage-drop solution: lookups in the problem and
 * its rails, copper formulas, polygon outlines, the heat-map colours and the load model's text
 * ids. The functions keep no shared state, so they can be called in any order. Barrel resistance
 * and via capacity both start from one copper-area helper, and both outline functions pick their
 * segment count through one clamp. Missing or unusable input mostly yields a neutral result (0,
 * -1, null, an empty list) that callers have to test for.
 */
#include "hs/dcir/dcir.h"

#include "hs/dcir/dcir_network_detail.h"

#include "hs/barrel.h"
#include "hs/pdn.h"
#include "hs/units.h"

#include <algorithm>
#include <cmath>

namespace HS::DcIr {

namespace {

// A count from a real bound, clamped to [lo, hi]; NaN gives lo.
int clampedCount(double n, int lo, int hi) {
    // The upper bound is tested before the cast, since converting an infinite or huge double to
    // int is undefined.
    if (n >= hi) return hi;
    if (n >= lo) return static_cast<int>(n);
    return lo;
}

// Copper of a barrel; 0 without a hole or plating.
double barrelCopper(double drill, double plating) {
    if (!(drill > 0) || !(plating > 0)) return 0;
    return platedBarrelArea(drill, plating);
}

} // namespace

OwnedNetwork::OwnedNetwork() : net_(std::make_unique<Network>()) {}
// Copies the whole network, so the two owners share nothing; a moved-from source holds null and
// its copy stays null.
OwnedNetwork::OwnedNetwork(const OwnedNetwork& other)
    : net_(other.net_ ? std::make_unique<Network>(*other.net_) : nullptr) {}
OwnedNetwork::OwnedNetwork(OwnedNetwork&& other) noexcept = default;
OwnedNetwork& OwnedNetwork::operator=(const OwnedNetwork& other) {
    if (this != &other) net_ = other.net_ ? std::make_unique<Network>(*other.net_) : nullptr;
    return *this;
}
OwnedNetwork& OwnedNetwork::operator=(OwnedNetwork&& other) noexcept = default;
// Defined where Network is complete, which unique_ptr needs to delete it.
OwnedNetwork::~OwnedNetwork() = default;

// Needs a supply network to be present; the reference points into it and lasts no longer than it
// does.
const std::vector<Map>& supplyMaps(const Solution& solution) { return solution.supply->maps; }

// The main return net comes first, then joined nets without blanks or repeats. With no main net
// the list is empty, even if joined nets are given.
std::vector<std::string> Rail::returnNets() const {
    std::vector<std::string> out;
    if (return_net.empty()) return out;
    out.push_back(return_net);
    for (const std::string& n : return_joined) {
        if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
        out.push_back(n);
    }
    return out;
}

bool Rail::onReturn(const std::string& net) const {
    const std::vector<std::string> nets = returnNets();
    return std::find(nets.begin(), nets.end(), net) != nets.end();
}

// Highest finite source voltage, or kUnset if there is none.
double Rail::nominal() const {
    double best = kUnset;
    for (const Source& s : sources) {
        if (!std::isfinite(s.volts)) continue;
        if (std::isnan(best) || s.volts > best) best = s.volts;
    }
    return best;
}

const NetCopper* Problem::net(const std::string& name) const {
    for (const NetCopper& n : nets)
        if (n.net == name) return &n;
    return nullptr;
}

NetCopper* Problem::net(const std::string& name) {
    for (NetCopper& n : nets)
        if (n.net == name) return &n;
    return nullptr;
}

// Turns a board layer id into its position in layers; -1 if unknown.
int Problem::layerOf(int id) const {
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id) return static_cast<int>(i);
    return -1;
}

bool Map::at(double x, double y, int& col, int& row) const {
    // Floor, not truncation: with x0 = 0 and cell = 0.5, x = -0.1 gives column -1, where a plain
    // cast would give 0 and count the point as inside.
    const double c = std::floor((x - x0) / cell);
    const double r = std::floor((y - y0) / cell);
    auto toInt = [](double v) { return v >= -2e9 && v <= 2e9 ? static_cast<int>(v) : -1; };
    col = toInt(c);
    row = toInt(r);
    // Tested on the doubles, so NaN is outside; col and row are written even then.
    return c >= 0 && c < nx && r >= 0 && r < ny;
}

// Linear in temperature about 20 °C: at 70 °C the factor is 1 + 50 * 0.00393 = 1.1965, giving
// about 2.063e-8 ohm metre.
double resistivity(double temperatureC) {
    return std::fma(temperatureC - 20.0, 0.00393, 1.0) * 1.724e-8;
}

// A result of 0 can mean that there is no copper, so check before dividing by it.
double barrelResistance(double drill, double plating, double length, double temperatureC) {
    const double area = barrelCopper(drill, plating);
    if (!(area > 0)) return 0;
    return std::fabs(length) * resistivity(temperatureC) / area;
}

double viaCapacity(double drill, double plating, double riseC) {
    const double area = barrelCopper(drill, plating);
    if (!(area > 0)) return 0;
    // The wall as a conductor as wide as its mid-wall circumference.
    return Pdn::ipc2221Current(area / plating, plating, riseC, true);
}

double ipc2221Rise(double current, double width, double thickness, bool internal) {
    if (!(current > 0)) return 0;
    const double area = (width / 2.54e-5) * (thickness / 2.54e-5);
    if (!(area > 0)) return 0;
    const double k = internal ? 0.024 : 0.048;
    // Solves I = k * rise^0.44 * area^0.725 for the rise, with area in square mils; the exponent
    // is 1 / 0.44. For 1 A in an outer track 10 mil wide and 35 um thick, the area is about 13.8
    // and the rise about 13 °C.
    const double rise = std::pow(current / (k * std::pow(area, 0.725)), 2.272727272727273);
    return std::min(rise, 200.0);
}

std::vector<Pt> roundedRect(double width, double height, double radius, double tolerance) {
    const double a = width / 2, b = height / 2;
    double r = std::min(radius, std::min(a, b));
    if (!(r > 0)) r = 0;
    if (r <= 1e-12) return {{-a, -b}, {a, -b}, {a, b}, {-a, b}};
    // Half the angle of a chord that strays from the arc by the tolerance. Radius 1 and tolerance
    // 0.01 give 0.1415, so a quarter turn takes 5.55, rounded up to 6 segments.
    const double phi = std::acos(std::max(1 - std::min(r, tolerance) / r, -1.0));
    const int n = clampedCount(std::ceil((kPi / 2) / std::max(2 * phi, 0.001)), 2, 64);
    const Pt centres[4] = {{a - r, b - r}, {r - a, b - r}, {r - a, r - b}, {a - r, r - b}};
    std::vector<Pt> out;
    out.reserve(4 * (n + 1));
    for (int k = 0; k < 4; ++k) {
        // Both ends of the arc are emitted, so the straight sides form between neighbouring
        // corners; where the radius is half a side, two successive points coincide.
        for (int i = 0; i <= n; ++i) {
            const double t = k * kPi / 2 + i * (kPi / 2) / n;
            out.push_back({centres[k].x + r * std::cos(t), centres[k].y + r * std::sin(t)});
        }
    }
    return out;
}

std::vector<Pt> disc(double radius, double tolerance) {
    if (!(radius > 0)) return {};
    const double phi = std::acos(std::max(1 - std::min(radius, tolerance) / radius, -1.0));
    const int n = clampedCount(std::ceil(2 * kPi / std::max(2 * phi, 0.001)), 12, 256);
    // Vertex radius enlarged so that the polygon has the disc's area.
    const double big = radius / std::sqrt(std::sin(2 * kPi / n) * n / (2 * kPi));
    std::vector<Pt> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = 2 * kPi * i / n;
        out.push_back({big * std::cos(t), big * std::sin(t)});
    }
    return out;
}

void ramp(double value, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    struct Key {
        double at, r, g, b;
    };
    static constexpr Key kKeys[7] = {
        {0, 0, 0.1, 0.95},    {0.18, 0, 0.55, 1},     {0.35, 0, 0.95, 0.95}, {0.5, 0.05, 0.85, 0.2},
        {0.65, 0.75, 0.95, 0.05}, {0.8, 1, 0.7, 0}, {1, 0.92, 0.08, 0.05},
    };
    const double v = value > 0 ? std::min(value, 1.0) : 0.0;  // NaN reads as 0
    // Stops at 5 so that i + 1 stays within the table. For 0.25 the keys are 0.18 and 0.35, f is
    // 0.41 and the colour is (0, 182, 250).
    int i = 0;
    while (i < 5 && v > kKeys[i + 1].at) ++i;
    const Key& lo = kKeys[i];
    const Key& hi = kKeys[i + 1];
    const double f = (v - lo.at) / std::max(hi.at - lo.at, 1e-9);
    auto channel = [f](double c0, double c1) {
        return static_cast<std::uint8_t>(std::round(255 * (c0 + (c1 - c0) * f)));
    };
    red = channel(lo.r, hi.r);
    green = channel(lo.g, hi.g);
    blue = channel(lo.b, hi.b);
}

std::string loadModelId(LoadModel model) {
    return model == LoadModel::per_pin ? "per_pin" : "lumped";
}

// Takes two spellings per model, though loadModelId writes only the first; unknown text leaves
// model untouched.
bool loadModelFromId(const std::string& text, LoadModel& model) {
    if (text == "lumped" || text == "equipotential") {
        model = LoadModel::lumped;
        return true;
    }
    if (text == "per_pin" || text == "uniform") {
        model = LoadModel::per_pin;
        return true;
    }
    return false;
}

} // namespace HS::DcIr
