// Atoms outside any netlist, made only to be asked about their ports; the
// caller deletes them.
#pragma once

#include "cdb/cdb_types.h"

constexpr unsigned CDB_ATOM_NO_ID = 0xffffffffu;

class CDB_ATOM_FACTORY {
 public:
  // An atom of that kind with id CDB_ATOM_NO_ID and no terminals. The
  // stand-in's atoms answer alike on every family and for both flags.
  static CDB_ATOM_NODE* create_node(int family, CDB_ATOM_BASIC_TYPE type, bool, bool);
};
