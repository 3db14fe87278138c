// The independent routing check of the router tests, built into this program too: the via
// plan's copper is held to it.
#include "route/route_checker.cpp"
