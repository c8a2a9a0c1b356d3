// Debug view of a LAB's slots, printed before a LAB is dumped.
#pragma once

#include <vector>

class CDB_ATOM_NODE;

// One debug line per slot: empty, or the atom with its kind, inputs and LUT mask.
void vesk_show_lab_slots(const std::vector<CDB_ATOM_NODE*>& slots);
