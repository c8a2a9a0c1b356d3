// Single-input LUT tests shared by retiming and LUT resynthesis.
#pragma once

class CDB_ATOM_NODE;

// A LUT with exactly one connected input, a data input A to F; its port type
// goes to `type` when given.
bool vesk_get_single_lut_input(const CDB_ATOM_NODE* node, unsigned* type);
// A single-input LUT that inverts its input: in the active-low mask index,
// the bit of "that input low" set and bit 0 clear.
bool vesk_is_inverter_lut(const CDB_ATOM_NODE* node);
