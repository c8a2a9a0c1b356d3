// What a logical port names, beside the design context's terminal look-ups.
#pragma once

#include "cdb/cdb_atom_logical_port.h"

class CDB_ATOM_NODE;

// A port that is not null and lies in the input-port namespace.
bool vesk_is_input_port(const CDB_ATOM_LOGICAL_PORT& port);
// The atom of the port's atom id; null for the null port or a deleted atom.
CDB_ATOM_NODE* vesk_atom_of_logical_port(const CDB_ATOM_LOGICAL_PORT& port);
