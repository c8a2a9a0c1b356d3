// Comparing two WNS maps: what a pass checks after undoing a change.
#pragma once

#include "timing/vesk_timing_types.h"

// Same size and the same cost value in every domain of `a`. With `diff`, the
// walk goes on and adds up the differences (a's own value for a domain `b`
// lacks).
bool vesk_compare_wns_maps(const VESK_WNS_MAP& a, const VESK_WNS_MAP& b, int* diff);
