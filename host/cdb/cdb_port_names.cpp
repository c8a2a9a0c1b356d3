/*
 * Names port types for printing: the eight LUT data inputs get letters A to H, and other types get
 * their number.
 */
#include "cdb/cdb_port_names.h"

#include "cdb/cdb_types.h"

std::string cdb_input_port_name(int type) {
  if (type >= DB_DATAA && type <= DB_DATAH) return std::string("DATA") + char('A' + type - DB_DATAA);
  return "IN_" + std::to_string(type);
}

std::string cdb_output_port_name(int type) { return "OUT_" + std::to_string(type); }
