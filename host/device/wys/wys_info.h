// The device library's cell (WYSIWYG) primitives: for each cell type the pins
// of its primitive (the port map) and its name per family. The netlist
// writers form instances from these.
#pragma once

#include <string>

#include "cdb/cdb_types.h"

// One pin of a primitive.
struct CDB_WYSIWYG_PORT_MAP {
  static constexpr unsigned char FLAG_HAS_DEFAULT = 0x80;
  static constexpr unsigned char FLAG_NOT_WRITTEN = 0x40;  // an output the writers leave out

  int type;             // DB_INPUT_PORT_TYPE or DB_OUTPUT_PORT_TYPE
  int direction;        // 0 input, 1 output
  unsigned size;        // bits
  unsigned char flags;
  const char* default_value;  // one '0'/'1' per bit, highest bit first; "" without one

  std::string get_default_value() const { return default_value; }
  // The default of one bit (bit 0 is the last character).
  bool get_default_value(int bit) const;
};

class WYS_INFO {
 public:
  // The pins of the type's primitive in the given physical implementation
  // (1 is the only one); null and size 0 for an unknown type.
  static const CDB_WYSIWYG_PORT_MAP* get_port_map(CDB_WYSIWYG_TYPE type, int implementation);
  static int get_port_map_size(CDB_WYSIWYG_TYPE type, int implementation);
  // Bits of the primitive's pin of that direction (0 input, 1 output) and
  // port type; 0 when it has none.
  static unsigned get_port_size(CDB_WYSIWYG_TYPE type, int direction, int port);
  // The primitive's name on the family: "<family>_lcell_comb", "<family>_ff";
  // "" for an unknown type or family.
  static std::string get_wysiwyg_string_name(CDB_WYSIWYG_TYPE type, int family);
  // Unconnected inputs take the port map's defaults rather than the writers'
  // tie-offs.
  static bool has_explicit_default_values(CDB_WYSIWYG_TYPE type, int implementation);
};
