// What sits at each z of a LAB tile. ALE slots come first (z = ALE x 6 +
// fragment; fragments 0 and 3 are LUT sites, 1, 2, 4 and 5 register sites);
// the LAB-level in-routing register slots of the Vimo families follow.
#pragma once

#include <vector>

#include "dev/dev_family.h"

constexpr int DYGR_ALES_PER_LAB = 10;
constexpr int DYGR_FRAGS_PER_ALE = 6;
constexpr int DYGR_SLOTS_PER_LAB = DYGR_ALES_PER_LAB * DYGR_FRAGS_PER_ALE;

enum DYGR_LAB_SLOT_TYPE : int {
  DYGR_LAB_SLOT_FF = 0,
  DYGR_LAB_SLOT_LUT = 1,
  DYGR_LAB_SLOT_VIMO_SCLR = 2,  // serves synchronous clears (ports 30 and 6)
  DYGR_LAB_SLOT_VIMO_CEN = 3,   // serves clock enables (ports 8 and 42)
  DYGR_LAB_SLOT_FIXED = 4,      // carry-in register; never a move target
};

enum DYGR_LAB_VIMO_TYPE : int {
  DYGR_LAB_VIMO_NONE = -1,
  DYGR_LAB_VIMO_SCLR = 0,
  DYGR_LAB_VIMO_CEN = 1,
  DYGR_LAB_VIMO_CARRY = 2,
};

// Field order follows the LAB sub-location records built from it.
struct DYGR_LAB_SUBLOCATION {
  int type;      // DYGR_LAB_SLOT_TYPE
  int half;      // ALE half, 0 or 1
  int z;
  int index;     // ALE number
  int position;  // fragment within the ALE; -1 for LAB-level slots
  bool is_vimo;
  int vimo_type;  // DYGR_LAB_VIMO_TYPE
};

// The sub-locations of one LAB of `family`, in z order (z equals the position
// in the vector). On family 48 each ALE half has its own clear and enable
// slots; on family 28 both halves share them (listed under half 0).
std::vector<DYGR_LAB_SUBLOCATION> dygr_lab_layout(DEV_FAMILY_ENUM family);
