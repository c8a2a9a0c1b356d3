// Folding the inversion of a LUT input into the LUT's mask.
#pragma once

#include "cdb/cdb_types.h"

// `mask` holds the 64-bit mask of the LUT that `iterm` feeds; on success it
// becomes the mask of the same function with that input's signal inverted,
// and the caller stores it. An extended LUT (bit 44) keeps two 32-bit halves:
// the lower half reads inputs A-E, the upper half A, B, E, F, G, and H chooses
// the half. Inverting H swaps the halves; `restructure` is then set and the
// caller must swap the inputs of the halves (C, D with F, G) to match. False
// for inputs of other atoms and for inputs the mask does not cover.
bool cdb_atom_absorb_iterm_inv_vr(const CDB_ATOM_ITERM* iterm, bool* restructure, unsigned long long* mask);
// The same for the families whose extended LUTs stop at seven inputs.
bool cdb_atom_absorb_iterm_inv(const CDB_ATOM_ITERM* iterm, bool* restructure, unsigned long long* mask);
