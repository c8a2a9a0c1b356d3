/*
 * Maps LAB slots to output indices and ALE pin numbers, and splits a channel's tracks into short
 * and long wires.
 */
#include "dev/dygr_route_layout.h"

#include "dev/dygr_lab_layout.h"

namespace {
// Each ALE has 2 LUT sites (two outputs each) and 4 register sites (one each).
constexpr int OUTPUTS_PER_ALE = 8;
}  // namespace

int dygr_lab_slot_outputs(int slot) { return slot % 3 == 0 ? 2 : 1; }

int dygr_lab_output_index(int slot, int k) {
  const int ale = slot / DYGR_FRAGS_PER_ALE, frag = slot % DYGR_FRAGS_PER_ALE;
  // Fragment 0 takes outputs 0 and 1, fragments 1 and 2 take 2 and 3, fragment 3 takes 4 and 5,
  // later ones start at 6; ale 1, fragment 4 gives 14 + k.
  const int before = frag == 0 ? 0 : frag < 3 ? 2 + (frag - 1) : frag == 3 ? 4 : 6 + (frag - 4);
  return ale * OUTPUTS_PER_ALE + before + k;
}

int dygr_lab_num_outputs() { return DYGR_ALES_PER_LAB * OUTPUTS_PER_ALE; }

int dygr_lab_pins_per_ale(DEV_FAMILY_ENUM family) {
  const DEV_FAMILY_INFO* info = dev_find_family(family);
  return (info ? info->ale_input_pins : 8) + 2 * DYGR_CONTROL_PINS_PER_HALF;
}

int dygr_lab_data_pin(DEV_FAMILY_ENUM family, int ale, int j) {
  return ale * dygr_lab_pins_per_ale(family) + j;
}

int dygr_lab_control_pin(DEV_FAMILY_ENUM family, int ale, int half, int j) {
  // The control halves end the ALE's block: with 16 pins per ALE, half 1 starts at pin 12.
  return (ale + 1) * dygr_lab_pins_per_ale(family) - (2 - half) * DYGR_CONTROL_PINS_PER_HALF + j;
}

DYGR_TRACK_SPLIT dygr_track_split(int tracks) {
  const int per_direction = tracks / 2;
  // For 64 tracks: 32 per direction, 4 long wires covering 16 tracks, 16 short wires.
  const int length4 = per_direction / (2 * DYGR_LONG_WIRE_SPAN);
  return {per_direction - DYGR_LONG_WIRE_SPAN * length4, length4};
}
