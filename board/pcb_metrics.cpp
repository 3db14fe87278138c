#include "board/pcb_metrics.h"

namespace AIPcbMetrics {

const std::string& Board::netKind(const std::string& name) const {
    static const std::string kSignal = "signal";
    for (const Net& n : nets)
        if (n.name == name) return n.kind;
    return kSignal;
}

} // namespace AIPcbMetrics
