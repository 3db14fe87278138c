#pragma once
// The program's start-up: options, the command line, and the choice between printing,
// relaying to Brevant and serving the protocol locally.

#include "server/platform/relay.h"

#include <iosfwd>

namespace BvMcp {

// The reasons local serving gives for offering no design tools.
extern const char* const kStandaloneReason;
extern const char* const kNotRunningReason;
extern const char* const kAnotherClientReason;

// The standard streams the program talks on.
struct Console {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Runs the program for its arguments on one platform layer and returns the exit status:
// 0, 1 when the trace file cannot be opened, 2 for an unknown argument. `endProcess` ends
// the process at once when Brevant closes the relay first.
int runEntry(int argc, const char* const* argv, const Platform& platform, Console console,
             void (*endProcess)(int status));

} // namespace BvMcp
