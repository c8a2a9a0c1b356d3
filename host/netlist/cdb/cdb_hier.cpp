/*
 * A null atom is neither; a port atom is a partition boundary when its netlist has no owner,
 * otherwise a black-box boundary.
 */
#include "cdb/cdb_hier.h"

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"

bool cdb_is_partition_boundary_atom(const CDB_ATOM_NODE* atom) {
  return atom && atom->is_port() && !atom->get_parent_netlist()->get_owner();
}

bool cdb_is_blackbox_boundary_atom(const CDB_ATOM_NODE* atom) {
  return atom && (atom->is_blackbox() || (atom->is_port() && atom->get_parent_netlist()->get_owner()));
}
