// The routing layout of a tile: how many outputs, input lines and pins each
// tile kind has and which pin serves what, and how the track count of a
// channel splits into wires. The graph builder and the router share it.
#pragma once

#include "dev/dev_family.h"

// Input lines of a LAB: as many distinct outside signals as the LAB
// legality rules let a LAB use.
constexpr int DYGR_LAB_LINES = 52;
// Pins per ALE half for its registers' control inputs (clear, enable, ...):
// equal signals share one.
constexpr int DYGR_CONTROL_PINS_PER_HALF = 4;
// Outputs, input lines and pins of a DSP or RAM block.
constexpr int DYGR_BLOCK_PORTS = 64;
constexpr int DYGR_IO_PADS_PER_TILE = 4;
constexpr int DYGR_WIRE_DIRECTIONS = 4;  // E, W, N, S
constexpr int DYGR_LONG_WIRE_SPAN = 4;

enum DYGR_DIRECTION : int { DYGR_EAST = 0, DYGR_WEST = 1, DYGR_NORTH = 2, DYGR_SOUTH = 3 };

// Outputs of a LAB slot onto the routing: a LUT site drives two (its
// combinational and its sum output), a register site one.
int dygr_lab_slot_outputs(int slot);
// The output index of the k-th output of LAB slot `slot`, in slot order.
int dygr_lab_output_index(int slot, int k);
int dygr_lab_num_outputs();

// Pins of one ALE: its data pins (the family's ALE input pins), then the
// control pins of half 0 and of half 1.
int dygr_lab_pins_per_ale(DEV_FAMILY_ENUM family);
int dygr_lab_data_pin(DEV_FAMILY_ENUM family, int ale, int j);
int dygr_lab_control_pin(DEV_FAMILY_ENUM family, int ale, int half, int j);

// Wires starting at a tile in each direction: `length1` of length 1 and
// `length4` of length 4 (three quarters of the tracks are on long wires), so
// a channel of `tracks` tracks carries tracks / 2 in each direction.
struct DYGR_TRACK_SPLIT {
  int length1, length4;
  int per_direction() const { return length1 + length4; }
};
DYGR_TRACK_SPLIT dygr_track_split(int tracks);
