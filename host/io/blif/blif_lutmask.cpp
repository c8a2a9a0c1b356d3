#include "blif/blif_lutmask.h"

uint64_t blif_cover_lutmask(const BLIF_NAMES& names) {
  uint64_t covered = 0;
  for (const std::string& cube : names.cubes) {
    // Index bits that the cube constrains, and their required values: an
    // input that must be 0 has its (active-low) index bit set.
    unsigned care = 0, low = 0;
    for (size_t j = 0; j < cube.size(); ++j) {
      if (cube[j] == '-') continue;
      care |= 1u << j;
      if (cube[j] == '0') low |= 1u << j;
    }
    for (unsigned i = 0; i < 64; ++i)
      if (((i ^ low) & care) == 0) covered |= uint64_t{1} << i;
  }
  return names.on_set ? covered : ~covered;
}
