#include "cga/cga_power_up.h"

#include "cdb/cdb_atom_node.h"
#include "cga/cga.h"

// Don't-care wins over the register's level. A missing datum reads as false, so such registers
// give "high" or "low".
const char* cga_power_up_name(const CDB_ATOM_NODE* reg) {
  if (cut_cga_get_bool_data(reg, CGA_BOOL_DATA_POWER_UP_DONT_CARE, false)) return "dont_care";
  return reg->get_power_up_high() ? "high" : "low";
}
