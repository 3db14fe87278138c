#pragma once
// The content revision id of a high-speed design: "r-" and twelve lowercase hexadecimal
// digits, the low 48 bits of a 64-bit FNV-1a hash (prime 0x100000001b3) of the hashed fields
// in a fixed order. The hash starts from 0x62762d68732d7231 (the ASCII bytes of "bv-hs-r1"),
// not from the published offset basis; the constant is frozen, since ids are stored with
// check runs and patches.
//
// Each field is its bytes and one 0xff byte: a text as stored; a whole number as plain
// decimal digits with a leading minus ("-1"); a flag as 0 or 1; a real in "%.6g" form of
// the C locale ("0.0016", "3.5e-05", "-0"), NaN and infinities fed as -1. Lists go in stored
// order, maps in ascending key order. The design's name, minWidth, minClearance, boardNets,
// the stack-up source, measured net fields and display names take no part.

#include "hs/design.h"

#include <cstdint>
#include <string>

namespace HS {

constexpr std::uint64_t kRevisionStart = 0x62762d68732d7231ULL;

// Equal content gives an equal id on every platform and in every locale.
std::string revisionOf(const Design& design);

} // namespace HS
