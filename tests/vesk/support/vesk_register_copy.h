// A new register for the legaliser to place: a copy of `reg` with the same
// inputs, in LAB `lab` without a slot, at the LAB's location, timing committed.
#pragma once

class CDB_ATOM_NODE;

CDB_ATOM_NODE* vesk_add_register_copy(int lab, CDB_ATOM_NODE* reg);
