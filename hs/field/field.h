#pragma once
// The two-dimensional quasi-static field solver: a line's cross-section as rectangles of
// copper and dielectric in a grounded box, solved for the potential on graded meshes, with
// capacitances from the stored energy extrapolated to a fine mesh. Pure: no threads, no
// state; a caller may stop a solve through its own atomic flag.

#include "hs/line_model.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace HS::Field {

// One rectangle of dielectric; where rectangles overlap the later one counts.
struct Dielectric {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // m
    double er = 1;
    std::string name;  // for people; the solver never reads it
};

// One copper rectangle at a fixed potential.
struct Conductor {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // m
    int role = 0;  // 0 ground, 1 first signal, 2 second signal of a pair
};

// A cross-section: x across the board (signals centred on 0), y up from the lower plane. The
// box walls are ground; space no dielectric covers is vacuum.
struct Problem {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the box, m
    std::vector<Dielectric> dielectrics;
    std::vector<Conductor> conductors;  // a node inside several takes the first one's potential
    int signals = 1;                    // 1 a single line, 2 a pair
    double minFeature = 0;              // smallest dimension, m; sets the finest cells
};

struct Options {
    int meshes = 3;              // mesh levels; below 1 counts as 1
    double tolerance = 1e-10;    // relative residual of the iterative solve
    int maxIterations = 20000;   // per excitation
    const std::atomic<bool>* cancel = nullptr;  // caller-owned; true stops the solve
    bool companion = true;       // a pair also solves its single line for z0 and eps_eff
    // Work of one call, mesh nodes x PCG iterations summed over every excitation (a pair's
    // companion included); a solve that would need more is refused. 0 or less: no budget.
    std::int64_t workBudget = 200000000;
};

// One solved mesh level.
struct Level {
    int nodes = 0;
    int iterations = 0;    // summed over the level's excitations
    double impedance = 0;  // ohm, single-line or differential, before extrapolation
};

struct Solution {
    bool ok = false;
    std::string error;
    LineResult result;
    double c11 = 0, c12 = 0;  // F/m, Maxwell form (c12 negative)
    double l11 = 0, l12 = 0;  // H/m
    std::vector<Level> levels;
    std::int64_t work = 0;  // mesh nodes x iterations spent, failed excitations included
    double seconds = 0;
    std::vector<double> xs, ys;    // mesh lines of the finest level, m
    std::vector<float> potential;  // first excitation on the finest mesh, x fastest
    Problem problem;
};

// The rectangle model of a line; takes the LineSpec as given (solve validates it first).
Problem crossSection(const LineSpec& spec);

// The single line a coupled spec's z0 and eps_eff belong to: a stripline for the stripline
// family, an embedded microstrip for a covered pair, else a microstrip.
LineSpec singleLine(const LineSpec& spec);

// Validates and solves one line.
Solution solve(const LineSpec& spec, const Options& options);
// Solves any rectangular cross-section.
Solution solve(const Problem& problem, const Options& options);

} // namespace HS::Field
