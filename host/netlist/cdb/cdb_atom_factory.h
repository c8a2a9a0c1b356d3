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
  // The family's register primitive: whether its clear (6), synchronous
  // clear (30) and enable (8) can be inverted in the register, and the
  // polarity each is read with (the atom's). Registers of family 28 invert
  // none of the three.
  static bool prototype_has_programmable_inversion(int family, const CDB_ATOM_NODE* prototype, int input_type);
  static bool prototype_input_polarity(int family, const CDB_ATOM_NODE* prototype, int input_type);
};
