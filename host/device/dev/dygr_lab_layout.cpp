/*
 * Builds one LAB's slot table. It lists 60 ALE slots first. On Vimo families it adds clear and
 * enable slots, then one carry slot. Each z is the vector index at push time.
 */
#include "dev/dygr_lab_layout.h"

std::vector<DYGR_LAB_SUBLOCATION> dygr_lab_layout(DEV_FAMILY_ENUM family) {
  std::vector<DYGR_LAB_SUBLOCATION> layout;
  for (int ale = 0; ale < DYGR_ALES_PER_LAB; ++ale) {
    for (int frag = 0; frag < DYGR_FRAGS_PER_ALE; ++frag) {
      // ALE 2, fragment 4 gives z 16, a register site in half 1.
      const int type = frag % 3 == 0 ? DYGR_LAB_SLOT_LUT : DYGR_LAB_SLOT_FF;
      layout.push_back({type, frag < 3 ? 0 : 1, int(layout.size()), ale, frag, false,
                        DYGR_LAB_VIMO_NONE});
    }
  }
  const DEV_FAMILY_INFO* info = dev_find_family(family);
  // Unknown and non-Vimo families stop at 60 slots.
  if (!info || !info->has_vimo) return layout;

  // Family 48 ends with 60 + 10 × 2 × 2 + 1 = 101 slots, family 28 with 81.
  const int halves = family == DEV_FAMILY_VARNEL ? 2 : 1;
  for (int ale = 0; ale < DYGR_ALES_PER_LAB; ++ale) {
    for (int half = 0; half < halves; ++half) {
      layout.push_back({DYGR_LAB_SLOT_VIMO_SCLR, half, int(layout.size()), ale, -1, true,
                        DYGR_LAB_VIMO_SCLR});
      layout.push_back({DYGR_LAB_SLOT_VIMO_CEN, half, int(layout.size()), ale, -1, true,
                        DYGR_LAB_VIMO_CEN});
    }
  }
  layout.push_back({DYGR_LAB_SLOT_FIXED, 0, int(layout.size()), 0, -1, true, DYGR_LAB_VIMO_CARRY});
  return layout;
}
