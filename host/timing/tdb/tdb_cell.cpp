/*
 * Finds a cell's first existing buried node with a register role, in stored order.
 */
#include "tdb/tdb_cell.h"

#include "tdb/tdb_netlist.h"

int TDB_NETLIST_CELL::first_clocked_buried_id(const TDB_NETLIST& netlist) const {
  for (int id : m_buried) {
    const TDB_NODE* n = netlist.get_node(id);
    if (n && n->is_register_kind()) return id;
  }
  return -1;
}
