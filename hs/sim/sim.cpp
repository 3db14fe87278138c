/*
 * Maps the single-ended and differential termination kinds to ids and display names, and ids back
 * to kinds. Each reverse lookup tries every enumerator against the forward function, so the id
 * strings stand in one place. Display names have no way back.
 */
#include "hs/sim/sim.h"

namespace HS::Sim {

const char* terminationId(Termination kind) {
    switch (kind) {
    case Termination::Series: return "series";
    case Termination::Parallel: return "parallel";
    case Termination::ParallelVtt: return "parallel_vtt";
    case Termination::Thevenin: return "thevenin";
    case Termination::Ac: return "ac";
    default: return "none";
    }
}

const char* terminationName(Termination kind) {
    switch (kind) {
    case Termination::None: return "No termination";
    case Termination::Series: return "Series (source)";
    case Termination::Parallel: return "Parallel to GND";
    case Termination::ParallelVtt: return "Parallel to VTT";
    case Termination::Thevenin: return "Thevenin (split)";
    case Termination::Ac: return "AC (RC)";
    default: return "?";
    }
}

bool terminationFromId(const std::string& id, Termination& out) {
    // Stops at `Ac`, the last enumerator; a new kind must raise this bound or its id will not be
    // recognised.
    for (int v = 0; v <= 5; ++v) {
        const Termination t = static_cast<Termination>(v);
        if (id == terminationId(t)) {
            out = t;
            return true;
        }
    }
    return false;
}

const char* diffTerminationId(DiffTermination kind) {
    switch (kind) {
    case DiffTermination::Across: return "across";
    case DiffTermination::ToGround: return "to_ground";
    case DiffTermination::CenterTap: return "center_tap";
    default: return "none";
    }
}

// Unlike `terminationName`, a value out of range reads the same as no termination here, "None" and
// not "?".
const char* diffTerminationName(DiffTermination kind) {
    switch (kind) {
    case DiffTermination::Across: return "Across the pair";
    case DiffTermination::ToGround: return "Each leg to GND";
    case DiffTermination::CenterTap: return "Center-tapped (R/2 + R/2, C to GND)";
    default: return "None";
    }
}

bool diffTerminationFromId(const std::string& id, DiffTermination& out) {
    // Covers `None` to `CenterTap`; "none" matches at 0, and an unknown id leaves `out` untouched.
    for (int v = 0; v <= 3; ++v) {
        const DiffTermination t = static_cast<DiffTermination>(v);
        if (id == diffTerminationId(t)) {
            out = t;
            return true;
        }
    }
    return false;
}

} // namespace HS::Sim
