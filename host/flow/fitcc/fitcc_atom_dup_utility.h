// The fitter's duplication test: which atoms may be copied for an output.
#pragma once

#include "cdb/cdb_types.h"

class FITCC_ATOM_DUP_UTILITY {
 public:
  // A live, modifiable LUT or register with an output of that type.
  bool can_duplicate(const CDB_ATOM_NODE* atom, DB_OUTPUT_PORT_TYPE type) const;
};
