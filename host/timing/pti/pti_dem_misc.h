// Saved LUT pin rotations: which LUT input pin a connection really arrives on.
#pragma once

#include "cdb/cdb_types.h"

class PTI_DEM_MISC {
 public:
  // The saved port type of `iterm`, or the largest input port type for none.
  static DB_INPUT_PORT_TYPE get_saved_pin_rotation(const CDB_ATOM_ITERM* iterm);
  static void save_pin_rotation(const CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port);
  // The saved rotation when there is one, else the iterm's own port type.
  static DB_INPUT_PORT_TYPE get_rotated_lut_input(const CDB_ATOM_ITERM* iterm, int family);
  // Forgets the rotations of the atom's inputs.
  static void delete_node_pin_rotation(const CDB_ATOM_NODE* atom);

  // Told of every input whose rotation changed, so that the timing netlist
  // can follow the new pin; one observer at a time, null for none.
  using OBSERVER = void (*)(const CDB_ATOM_ITERM* iterm);
  static void set_rotation_observer(OBSERVER observer);
};
