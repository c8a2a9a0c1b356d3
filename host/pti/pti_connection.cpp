/*
 * Estimates the slow-corner maximum delay of one connection. pti_describe_connection turns a
 * driver and a sink into two positions, a flag for both atoms sharing a location index, the sink's
 * dedicated-path flag and its rotated LUT data pin. pti_connection_max_delay then prices that
 * description from the family's table. Positions come first from an installed callback, then from
 * the atom's own placement; the test reset hook clears the callback.
 */
#include "pti/pti_connection.h"

#include "cdb/cdb_atom_node.h"
#include "host_test/host_test.h"
#include "pti/pti_delay_model.h"
#include "pti/pti_dem_misc.h"

namespace {
PTI_POSITION_CALLBACK g_position_callback = nullptr;
const host_test::RESET_HOOK g_reset([] { g_position_callback = nullptr; });
}  // namespace

void pti_set_position_callback(PTI_POSITION_CALLBACK callback) { g_position_callback = callback; }

bool pti_atom_position(const CDB_ATOM_NODE* atom, int& x, int& y) {
  if (!atom) return false;
  // A callback that returns false falls through to the atom's placement, so it can answer for only
  // some atoms.
  if (g_position_callback && g_position_callback(atom, x, y)) return true;
  return atom->get_eplace_location(x, y);
}

int pti_connection_max_delay(int family, const PTI_CONNECTION& c) {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(family);
  // A dedicated path ignores position and LUT pin; a shared location ignores position only.
  if (c.dedicated) return d.dedicated;
  const int entry = pti_lut_pin_entry_delay(c.lut_pin);
  if (c.same_lab) return d.intra_lab + entry;
  return pti_distance_delay(d, c.x1, c.y1, c.x2, c.y2) + entry;
}

PTI_CONNECTION pti_describe_connection(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
  PTI_CONNECTION c;
  const CDB_ATOM_NODE* from = driver ? driver->get_my_node() : nullptr;
  const CDB_ATOM_NODE* to = sink->get_my_node();
  // An unplaced driver sits at (0, 0); an unplaced sink then takes the driver's position, so its
  // distance is zero.
  if (!pti_atom_position(from, c.x1, c.y1)) c.x1 = c.y1 = 0;
  if (!pti_atom_position(to, c.x2, c.y2)) {
    c.x2 = c.x1;
    c.y2 = c.y1;
  }
  // Unplaced atoms share CDB_ATOM_NO_LOCATION, and this test keeps two of them from counting as
  // one location.
  c.same_lab = from && to && from->get_location_index() != CDB_ATOM_NO_LOCATION &&
               from->get_location_index() == to->get_location_index();
  c.dedicated = sink->uses_dedicated_path();
  if (to && to->is_lcell_comb()) {
    const int port = PTI_DEM_MISC::get_rotated_lut_input(sink, 0);
    if (port >= DB_DATAA && port <= DB_DATAF) c.lut_pin = port - DB_DATAA;
  }
  return c;
}
