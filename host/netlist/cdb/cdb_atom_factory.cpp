#include "cdb/cdb_atom_factory.h"

#include "cdb/cdb_atom_node.h"

CDB_ATOM_NODE* CDB_ATOM_FACTORY::create_node(int /*family*/, CDB_ATOM_BASIC_TYPE type, bool, bool) {
  return new CDB_ATOM_NODE(nullptr, CDB_ATOM_NO_ID, type, {});
}
