// Helpers the power-up rules of forward and backward moves share.
#pragma once

#include <cstdint>

#include "retime/vesk_retime.h"

class VESK_RTM_DEVICE;

// The output of a cell under constant inputs: low, high, or unknown when a
// carry or share value it needs is undetermined.
enum class VESK_RTM_POWER_UP { LOW, HIGH, UNKNOWN };

// Kind 1 plain LUT, 2 extended, 3 arithmetic, 4 shared arithmetic; `carry`
// and `share` are read and, for an arithmetic cell, replaced by its outputs.
// A driven record's state is its driver's value, which an input the cell
// reads inverted complements.
VESK_RTM_POWER_UP vesk_rtm_eval_power_up(const VESK_RTM_DEVICE& device, int kind, uint64_t mask,
                                         const VESK_BWD_INPUT* records, int* carry, int* share);
// The register powers up high: its value is not don't-care and high.
bool vesk_rtm_powers_up_high(const CDB_ATOM_NODE* reg);
// A carry or share output that drives nothing passes no value on (3).
void vesk_rtm_forget_unused_carry(const CDB_ATOM_NODE* cell, int* carry, int* share);
// The pin's atom inverts the pin itself (a register control input).
bool vesk_rtm_can_invert_pin(const CDB_ATOM_ITERM* iterm);
// Flips the pin's inversion, recorded for undo.
void vesk_rtm_invert_pin(CDB_ATOM_ITERM* iterm);
// The load LUT's mask takes the inversion of its input `sink`; an extended
// LUT that must trade inputs between its halves does so and joins the move's
// changed LUTs. False when the family's rule refuses the input.
bool vesk_rtm_absorb_into_load(const VESK_RTM_DEVICE& device, const CDB_ATOM_ITERM* sink, VESK_RTM_MOVE* state,
                               bool* restructured);
