/*
 * Gives a fixed printable name for each listed atom basic type, for debug output.
 */
#include "cdb/dbs_translator.h"

const char* DBS_TRANSLATOR::get_debug_string_name(CDB_ATOM_BASIC_TYPE type) const {
  switch (type) {
    case CDB_ATOM_FF:
      return "FF";
    case CDB_ATOM_LCELL_COMB:
      return "LCELL_COMB";
    case CDB_ATOM_LUTRAM:
      return "LUTRAM";
    case CDB_ATOM_RAM:
      return "RAM";
    case CDB_ATOM_MAC:
      return "MAC";
    case CDB_ATOM_FP_MAC:
      return "FP_MAC";
    case CDB_ATOM_IO_PAD:
      return "IO_PAD";
    case CDB_ATOM_PORT:
      return "PORT";
    case CDB_ATOM_CLKBUF:
      return "CLKBUF";
    case CDB_ATOM_HIER_NODE:
      return "HIER_NODE";
    case CDB_ATOM_BLACKBOX:
      return "BLACKBOX";
  }
  // Any value the switch does not list, including a number cast to the type from outside the
  // enumeration, falls through to "UNKNOWN".
  return "UNKNOWN";
}
