#pragma once
// Debug switches of the high-speed library: environment variables, each read once, when first
// asked, and kept for the process (safe from any thread). Debug lines go to standard error
// only, never to standard output, which may be the protocol channel of the process.

#include <string>

namespace HS::Debug {

// True when the variable is set (to anything, also empty).
bool on(const char* name);
// Writes the text to standard error as it is.
void print(const std::string& text);
// Forgets what was read, so that the next ask reads the environment again: for a test that
// changes a switch.
void reread();

} // namespace HS::Debug
