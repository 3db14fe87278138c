#pragma once
// The reader's internals moved to place/kicad/; this name stays for the fuzz harness kept
// outside the tree, which includes it.
#include "place/kicad/kicad_board_detail.h"
