// The characterisation LUT of the resynthesis engine: a temporary copy of a
// fully used LUT whose data inputs are tied to its own output, only so that
// the timing netlist builds one cell arc per data input. It is made and
// removed outside the change tree, so no marker ever brings it back.
#pragma once

class CDB_ATOM_NODE;

// Direct mode with timing edits forwarded at once only.
CDB_ATOM_NODE* vesk_create_charz_lut(CDB_ATOM_NODE* model);
// Takes the self-connections away, then the timing cell and the atom.
void vesk_delete_charz_lut(CDB_ATOM_NODE* lut);
