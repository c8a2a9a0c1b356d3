// The electrical function of a LUT atom, as the device computes it, for the
// tests that compare functions rather than masks: index bit k of the mask is
// input k low; an extended LUT (bit 44) has two 32-bit halves, the lower
// reading A to E, the upper A, B, E, F, G (on its index bits 0, 1, 4, 2, 3),
// and H high selects the lower one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

class CDB_ATOM_NODE;
class CDB_ATOM_OTERM;

// Levels (true: high) on the data inputs A to H.
using VESK_LUT_LEVELS = std::array<bool, 8>;

bool vesk_lut_mask_output(uint64_t mask, bool extended, const VESK_LUT_LEVELS& levels);
// The atom's output for the levels at its pins.
bool vesk_lut_output(const CDB_ATOM_NODE* lut, const VESK_LUT_LEVELS& levels);
// The atom's output when each source output carries `signal(source)`: an
// inverted connection flips it, a constant input gives its level, an absent
// or unconnected input reads high.
bool vesk_lut_output_of_signals(const CDB_ATOM_NODE* lut, const std::function<bool(const CDB_ATOM_OTERM*)>& signal);
