// LUT masks from BLIF covers, in the host's one mask convention: bit i of the
// 64-bit mask is the output for index i, and bit j of i set means input j is
// LOW. Inputs beyond the cover's own are don't-cares.
#pragma once

#include <cstdint>

#include "blif/blif_model.h"

uint64_t blif_cover_lutmask(const BLIF_NAMES& names);
