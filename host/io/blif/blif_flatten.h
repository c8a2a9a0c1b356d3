// Turns a read BLIF design into one flat, checked model: sub-circuit
// instances are expanded into the top model, and every net must have exactly
// one driver (an input port, a cover or a latch).
#pragma once

#include "blif/blif_model.h"

// Nets inside an instance are named "<model>_<k>/<net>" under their parent's
// prefix, k being the instance's position among the parent's .subckt lines;
// nets bound to a port take the parent's name. Throws BLIF_ERROR.
BLIF_MODEL blif_flatten(const BLIF_DESIGN& design);
