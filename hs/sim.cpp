/*
 * Converts termination kinds to their text ids and back, with the reverse lookup built on the
 * forward one so that the two cannot disagree.
 */
#include "hs/sim.h"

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

bool terminationFromId(const std::string& id, Termination& out) {
    // The bound is the last enumerator, `Ac`; a kind added after it needs a higher one.
    for (int v = 0; v <= 5; ++v) {
        const Termination t = static_cast<Termination>(v);
        if (id == terminationId(t)) {
            out = t;
            return true;
        }
    }
    return false;
}

} // namespace HS::Sim
