// Helpers the in-routing move planners share.
#pragma once

#include <list>
#include <vector>

class CDB_ATOM_NODE;

// The carry chain through an adder LUT, in carry order; false when a link of
// the chain has another load or is no adder LUT.
bool vesk_irtm_collect_carry_chain(CDB_ATOM_NODE* lut, std::list<CDB_ATOM_NODE*>& chain);
// Appends a location once: a register taken away twice would be bypassed twice.
void irtm_add_location(std::vector<unsigned>& list, unsigned gid);
