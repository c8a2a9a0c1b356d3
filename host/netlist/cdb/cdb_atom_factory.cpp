/*
 * Builds free-standing atoms with no netlist and no id, and answers port-inversion and polarity
 * questions by asking such a prototype, except that family 28 never inverts clear, synchronous
 * clear or enable.
 */
#include "cdb/cdb_atom_factory.h"

#include "cdb/cdb_atom_node.h"

// The family and both flags are ignored.
CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_node(int /*family*/, CDB_ATOM_BASIC_TYPE type, bool, bool) {
  return new CDB_ATOM_NODE(nullptr, CDB_ATOM_NO_ID, type, {});
}

bool CDB_ATOM_FACTORY::prototype_has_programmable_inversion(int family, const CDB_ATOM_NODE* prototype,
                                                            int input_type) {
  if (family == 28 && (input_type == DB_ACLR || input_type == DB_SCLR || input_type == DB_ENA)) return false;
  return prototype->has_programmable_inversion(input_type);
}

bool CDB_ATOM_FACTORY::prototype_input_polarity(int, const CDB_ATOM_NODE* prototype, int input_type) {
  return prototype->get_input_polarity(input_type);
}
