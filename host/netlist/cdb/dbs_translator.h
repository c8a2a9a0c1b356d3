// Debug names of the netlist's enumerations, for developer output.
#pragma once

#include "cdb/cdb_types.h"

class DBS_TRANSLATOR {
 public:
  // The atom kind's name ("LCELL_COMB", "FF", ...); "UNKNOWN" for a value
  // that names no kind.
  const char* get_debug_string_name(CDB_ATOM_BASIC_TYPE type) const;
};
