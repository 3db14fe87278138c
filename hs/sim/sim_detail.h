#pragma once
// Internals of the transient simulator shared by its sources and tests.

#include "hs/sim/sim.h"

#include <vector>

namespace HS::Sim::Detail {

// Dense LU factorisation with partial pivoting, row-major, in place.
struct Lu {
    int n = 0;
    std::vector<double> a;
    std::vector<int> pivot;

    // Factors the n x n matrix `m`; false when a pivot is below 1e-300.
    bool factor(std::vector<double> m, int size);
    // Solves in place.
    void solve(std::vector<double>& x) const;
};

// The automatic window of the network (s).
double autoStop(const Network& network);
// DC operating point with every source at v_initial (or v_pulsed when `high`): one voltage
// per node, ground included; false, `v` untouched, when the matrix is singular.
bool dcSolve(const Network& network, bool high, std::vector<double>& v);
// Power in the resistors named "Rterm..." in that DC state; 0 when it has none.
double terminationPower(const Network& network, bool high);

} // namespace HS::Sim::Detail
