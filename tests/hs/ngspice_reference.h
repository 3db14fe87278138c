#pragma once
// Runs an exported SPICE deck through ngspice (the independent reference of the transient
// simulator) and reads the probed node voltages back. For tests and benchmarks.

#include "hs/sim/sim.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace NgspiceReference {

inline const char* kProgram = "/usr/bin/ngspice";

struct Waves {
    bool ok = false;
    std::string error;
    std::vector<double> t;                // ngspice's own time points
    std::vector<std::vector<double>> v;   // one list per asked node, on those points
};

// The deck name of node `name` as the export writes it (no collisions in these networks).
inline std::string deckName(const std::string& name) {
    if (name == "0") return "0";
    std::string s = "n_";
    for (char c : name) s += std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 128 ? c : '_';
    return s;
}

// The exported deck with a control block before ".end" that runs it and, when `nodes` is not
// empty, writes their voltages to `file` (a batch run without any output runs nothing).
inline std::string withControl(const std::string& deck, const std::vector<std::string>& nodes, const std::string& file) {
    std::string d = deck;
    const std::size_t end = d.rfind(".end\n");
    if (end != std::string::npos) d.erase(end);
    d += ".control\nrun\n";
    if (!nodes.empty()) {
        d += "wrdata " + file;
        for (const std::string& n : nodes) d += " v(" + deckName(n) + ")";
        d += "\n";
    }
    d += "quit\n.endc\n.end\n";  // a batch run without output statements otherwise exits with 1
    return d;
}

// Runs `deck` (already holding its control block, or none) in `folder`; `file` is read back
// when `nodes` is not empty.
inline Waves runDeck(const BvTest::TempDir& folder, const std::string& deck, std::size_t nodes,
                     const std::string& file) {
    Waves w;
    const std::string path = folder.write("deck.cir", deck);
    BvTest::Child child({kProgram, "-b", path}, {}, folder.str());
    if (!child.started()) {
        w.error = "ngspice did not start: install the ngspice package (scripts/deps.sh)";
        return w;
    }
    if (!child.finish(120000) || child.status() != 0) {
        w.error = "ngspice failed: " + child.err() + child.out();
        return w;
    }
    if (nodes == 0) {
        w.ok = true;
        return w;
    }
    std::ifstream in(file);
    std::string line;
    w.v.assign(nodes, {});
    while (std::getline(in, line)) {
        std::istringstream ss(line);
        std::vector<double> cols;
        std::string tok;
        while (ss >> tok) cols.push_back(std::strtod(tok.c_str(), nullptr));
        if (cols.size() != 2 * nodes) continue;
        w.t.push_back(cols[0]);
        for (std::size_t k = 0; k < nodes; ++k) w.v[k].push_back(cols[2 * k + 1]);
    }
    w.ok = w.t.size() > 2;
    if (!w.ok) w.error = "no data from ngspice: " + child.err() + child.out();
    return w;
}

// Simulates the network in ngspice and returns the voltages of `nodes`.
inline Waves simulate(const HS::Sim::Network& net, const HS::Sim::Options& options,
                      const std::vector<std::string>& nodes) {
    BvTest::TempDir folder;
    const std::string file = folder.file("out.txt");
    return runDeck(folder, withControl(HS::Sim::toSpice(net, options), nodes, file), nodes.size(), file);
}

// `v` on the points `t`, read at `at` by linear interpolation (held at the ends).
inline double interpolate(const std::vector<double>& t, const std::vector<double>& v, double at) {
    if (t.empty()) return std::nan("");
    if (at <= t.front()) return v.front();
    if (at >= t.back()) return v.back();
    const std::size_t i = static_cast<std::size_t>(std::upper_bound(t.begin(), t.end(), at) - t.begin());
    const double t0 = t[i - 1], t1 = t[i];
    if (t1 <= t0) return v[i];
    return v[i - 1] + (v[i] - v[i - 1]) * (at - t0) / (t1 - t0);
}

// ngspice's wave resampled on our time points.
inline std::vector<double> onGrid(const Waves& w, std::size_t node, const std::vector<double>& grid) {
    std::vector<double> out;
    out.reserve(grid.size());
    for (double t : grid) out.push_back(interpolate(w.t, w.v[node], t));
    return out;
}

inline double maxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

} // namespace NgspiceReference
