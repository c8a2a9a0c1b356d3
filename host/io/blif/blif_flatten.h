// Turns a read BLIF design into one flat, checked model: sub-circuit
// instances are expanded into the top model, and every net must have exactly
// one driver (an input port, a cover or a latch).
#pragma once

#include "blif/blif_model.h"

// Nets inside an instance are named "<model>_<n>/<net>", n numbering the
// instances of the whole design (a parent's in .subckt order when the parent
// is expanded, depth first), so names stay short however deep instances nest;
// nets bound to a port take the parent's name. Throws BLIF_ERROR.
BLIF_MODEL blif_flatten(const BLIF_DESIGN& design);
