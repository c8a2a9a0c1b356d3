// Hierarchy boundaries. A black box's input terminal stands for the output
// terminal of the input port inside its netlist, and the input terminal of an
// output port inside stands for the black box's output terminal. Boundaries
// are joined with CDB_ATOM_NETLIST::set_hier_equivalent.
#pragma once

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_oterm.h"

// The output terminal on the other side of a boundary input; null otherwise.
inline CDB_ATOM_OTERM* cdb_hier_get_equivalent_oterm(const CDB_ATOM_ITERM* iterm) {
  return iterm->get_hier_equivalent();
}

// The input terminal on the other side of a boundary output; null otherwise.
inline CDB_ATOM_ITERM* cdb_hier_get_equivalent_iterm(const CDB_ATOM_OTERM* oterm) {
  return oterm->get_hier_equivalent();
}

// The two boundary tests of a driver: a port atom of the design's own level
// (a port of its partition), and a port atom inside a black box's netlist
// or the black box itself. Logic that crosses either is not moved across it.
bool cdb_is_partition_boundary_atom(const CDB_ATOM_NODE* atom);
bool cdb_is_blackbox_boundary_atom(const CDB_ATOM_NODE* atom);
