// LUT tests shared by retiming and LUT resynthesis, and the buffer removal
// of the retiming moves.
#pragma once

#include <vector>

class CDB_ATOM_NODE;

// A LUT with exactly one connected input, a data input A to F; its port type
// goes to `type` when given.
bool vesk_get_single_lut_input(const CDB_ATOM_NODE* node, unsigned* type);
// A single-input LUT that inverts its input's driver: in the active-low mask
// index, the bit of "that input low" set and bit 0 clear, the other way round
// for an input the LUT reads inverted.
bool vesk_is_inverter_lut(const CDB_ATOM_NODE* node);
// A single-input LUT that passes its input's driver on.
bool vesk_is_buffer_lut(const CDB_ATOM_NODE* node);
// The design lets retiming edit the atom, every check on.
bool vesk_rtm_may_modify(CDB_ATOM_NODE* atom);
// A LUT whose mask retiming may change: combinational, not arithmetic,
// editable.
bool vesk_rtm_is_modifiable_lut(CDB_ATOM_NODE* atom);
// Removes the unrouted single-input buffers among `luts` (in the given
// order): their loads go to the buffer's driver and the buffer goes. Reports
// "GobbleBuffers: Cleaned %d buffers." when any went; returns how many.
int vesk_rtm_remove_buffers(const std::vector<CDB_ATOM_NODE*>& luts);
