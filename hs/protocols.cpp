#include "hs/protocols.h"

namespace HS::Protocols {

const char* scopeNote() {
    return "Layout requirements only: meeting them does not mean the product passes the interface's "
           "electrical compliance tests (eye, jitter, receiver tests), which need measurement on the "
           "built board.";
}

} // namespace HS::Protocols
