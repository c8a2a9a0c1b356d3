// The host part of a connection descriptor: one load and what drives it. The
// module's own descriptor extends it. A load is named by `iterm`, or by
// (dst_atom, dst_port_type, dst_port_index) when the terminal may not exist
// yet; a driver by `oterm`, or by (src_atom, src_port_type, src_port_index).
#pragma once

#include <cstdint>

#include "cdb/cdb_types.h"

struct AMM_CONNECTION {
  CDB_ATOM_NODE* src_atom = nullptr;
  DB_OUTPUT_PORT_TYPE src_port_type = dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>();
  uint16_t src_port_index = 0;
  CDB_ATOM_OTERM* oterm = nullptr;
  int src_tag = -1;
  CDB_ATOM_NODE* dst_atom = nullptr;
  DB_INPUT_PORT_TYPE dst_port_type = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
  DB_INPUT_PORT_TYPE dst_port_type2 = dsym_get_max_enum<DB_INPUT_PORT_TYPE>();
  uint16_t dst_port_index = 0;
  CDB_ATOM_ITERM* iterm = nullptr;
  int reserved0 = 0;
  int reserved1 = -1;
  // Without a driver: tied to VCC, or to GND (a port without a driver).
  bool vcc = false;
  bool gnd = false;
  // The load's flags word; connecting applies its inversion bit.
  uint16_t flags = 0;
};
