// Shape of a LAB: 10 ALEs of 6 fragments. Fragments 0 and 3 hold LUTs, the
// two fragments after each LUT hold the registers of that half-ALE.
#pragma once

constexpr int LBLK_ALES_PER_LAB = 10;
constexpr int LBLK_FRAGS_PER_ALE = 6;
constexpr int LBLK_FRAGS_PER_HALF = LBLK_FRAGS_PER_ALE / 2;
constexpr int LBLK_SLOTS_PER_LAB = LBLK_ALES_PER_LAB * LBLK_FRAGS_PER_ALE;

constexpr int lblk_slot(int ale, int frag) { return ale * LBLK_FRAGS_PER_ALE + frag; }
constexpr int lblk_ale_of(int slot) { return slot / LBLK_FRAGS_PER_ALE; }
constexpr int lblk_frag_of(int slot) { return slot % LBLK_FRAGS_PER_ALE; }
constexpr bool lblk_is_lut_slot(int slot) { return slot % LBLK_FRAGS_PER_HALF == 0; }
// The LUT slot of the half-ALE that `slot` belongs to.
constexpr int lblk_half_lut_slot(int slot) { return slot - slot % LBLK_FRAGS_PER_HALF; }
