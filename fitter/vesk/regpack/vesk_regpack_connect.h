// Connections the register-packing edits copy and make before routing.
#pragma once

#include "h/vesk_amu.h"

// What drives `term` now (driver or constant, inversion) and the timing node
// that drives it, for a reconnect elsewhere.
VESK_CONNECTION vesk_regpack_saved_connection(const CDB_ATOM_ITERM* term);
// `source` to `sink`, carrying the timing node of the net `source` drives.
VESK_CONNECTION vesk_regpack_output_connection(CDB_ATOM_OTERM* source, CDB_ATOM_ITERM* sink);
// Names the load by atom, port type and index (the input may not exist yet).
void vesk_regpack_set_destination(VESK_CONNECTION& connection, CDB_ATOM_NODE* atom, int port, unsigned index);
// The register goes between `term` and its driver.
void vesk_regpack_reconnect_through_register(CDB_ATOM_ITERM* term, CDB_ATOM_NODE* reg);
// The register takes over the loads of `output`, which drives it.
void vesk_regpack_move_fanout_to_register(CDB_ATOM_OTERM* output, CDB_ATOM_NODE* reg);
