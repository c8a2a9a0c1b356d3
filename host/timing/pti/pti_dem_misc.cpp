/*
 * Keeps one process-wide map from input terminal to saved LUT port type, emptied by the host test
 * reset hook. The largest port-type value means no rotation: lookups return it for a missing
 * entry, and saving it erases the entry. The observer is told only when an input's effective port
 * changes.
 */
#include "pti/pti_dem_misc.h"

#include <unordered_map>

#include "cdb/cdb_atom_node.h"
#include "host_test/host_test.h"

namespace {
std::unordered_map<const CDB_ATOM_ITERM*, DB_INPUT_PORT_TYPE> g_rotations;
PTI_DEM_MISC::OBSERVER g_observer = nullptr;
const host_test::RESET_HOOK g_reset([] { g_rotations.clear(); });

void changed(const CDB_ATOM_ITERM* iterm) {
  if (g_observer) g_observer(iterm);
}
}  // namespace

DB_INPUT_PORT_TYPE PTI_DEM_MISC::get_saved_pin_rotation(const CDB_ATOM_ITERM* iterm) {
  auto it = g_rotations.find(iterm);
  return it == g_rotations.end() ? dsym_get_max_enum<DB_INPUT_PORT_TYPE>() : it->second;
}

void PTI_DEM_MISC::save_pin_rotation(const CDB_ATOM_ITERM* iterm, DB_INPUT_PORT_TYPE port) {
  // Comparing effective ports means that re-saving the same rotation, or saving the iterm's own
  // port type over no entry, notifies no one.
  const DB_INPUT_PORT_TYPE before = get_rotated_lut_input(iterm, 0);
  if (port == dsym_get_max_enum<DB_INPUT_PORT_TYPE>())
    g_rotations.erase(iterm);
  else
    g_rotations[iterm] = port;
  if (get_rotated_lut_input(iterm, 0) != before) changed(iterm);
}

DB_INPUT_PORT_TYPE PTI_DEM_MISC::get_rotated_lut_input(const CDB_ATOM_ITERM* iterm, int) {
  const DB_INPUT_PORT_TYPE saved = get_saved_pin_rotation(iterm);
  return saved != dsym_get_max_enum<DB_INPUT_PORT_TYPE>() ? saved : iterm->get_port_type();
}

void PTI_DEM_MISC::delete_node_pin_rotation(const CDB_ATOM_NODE* atom) {
  // Only inputs that had a saved entry are reported.
  for (const CDB_ATOM_ITERM* iterm : atom->iterms())
    if (g_rotations.erase(iterm)) changed(iterm);
}

// Replaces any earlier observer; null silences notifications.
void PTI_DEM_MISC::set_rotation_observer(OBSERVER observer) { g_observer = observer; }
