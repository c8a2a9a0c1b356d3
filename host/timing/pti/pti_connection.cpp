/*
 * Estimates one connection's delay from atom positions and routing facts. pti_describe_connection
 * gathers positions, dedicated-path use, the LUT pin and clock-sink state, asking the installed
 * callbacks before the atoms' own data. pti_connection_max_delay turns that into ps with the
 * family's delays.
 */
#include "pti/pti_connection.h"

#include "cdb/cdb_atom_node.h"
#include "host_test/host_test.h"
#include "pti/pti_delay_model.h"
#include "pti/pti_dem_misc.h"

namespace {
PTI_POSITION_CALLBACK g_position_callback = nullptr;
PTI_DEDICATED_CALLBACK g_dedicated_callback = nullptr;
const host_test::RESET_HOOK g_reset_pti_connection([] {
  g_position_callback = nullptr;
  g_dedicated_callback = nullptr;
});

bool sink_dedicated(const CDB_ATOM_ITERM* sink) {
  bool dedicated = false;
  // A true return means the callback knows and has written `dedicated`. A false return, or no
  // callback, falls back to the sink's committed path.
  return g_dedicated_callback && g_dedicated_callback(sink, dedicated) ? dedicated : sink->uses_dedicated_path();
}
}  // namespace

void pti_set_position_callback(PTI_POSITION_CALLBACK callback) { g_position_callback = callback; }

void pti_set_dedicated_callback(PTI_DEDICATED_CALLBACK callback) { g_dedicated_callback = callback; }

bool pti_atom_position(const CDB_ATOM_NODE* atom, int& x, int& y) {
  if (!atom) return false;
  if (g_position_callback && g_position_callback(atom, x, y)) return true;
  return atom->get_eplace_location(x, y);
}

int pti_connection_max_delay(int family, const PTI_CONNECTION& c) {
  const PTI_FAMILY_DELAYS& d = pti_family_delays(family);
  // Clock sinks are checked first, so a clock connection stays 0 even when it is also dedicated.
  if (c.clock_sink) return 0;
  if (c.dedicated) return d.dedicated;
  const int entry = pti_lut_pin_entry_delay(c.lut_pin);
  if (c.same_lab) return d.intra_lab + entry;
  return pti_distance_delay(d, c.x1, c.y1, c.x2, c.y2) + entry;
}

PTI_CONNECTION pti_describe_connection(const CDB_ATOM_OTERM* driver, const CDB_ATOM_ITERM* sink) {
  PTI_CONNECTION c;
  const CDB_ATOM_NODE* from = driver ? driver->get_my_node() : nullptr;
  // A bitwise & is used so the sink's position is still looked up when the driver's lookup fails.
  const bool known = pti_atom_position(from, c.x1, c.y1) & pti_atom_position(sink->get_my_node(), c.x2, c.y2);
  c.same_lab = known && c.x1 == c.x2 && c.y1 == c.y2;
  c.dedicated = sink_dedicated(sink);
  c.lut_pin = pti_sink_lut_pin(sink);
  const int port = sink->get_port_type();
  c.clock_sink = port == DB_CLOCK || port == DB_CLK0 || port == DB_CLK1;
  return c;
}

int pti_lut_pin_of(const CDB_ATOM_ITERM* sink, int port) {
  const CDB_ATOM_NODE* atom = sink->get_my_node();
  // DB_DATAA gives 0. A port outside DB_DATAA..DB_DATAF, or an atom that is not a LUT, gives -1.
  if (!atom || !atom->is_lcell_comb() || port < DB_DATAA || port > DB_DATAF) return -1;
  return port - DB_DATAA;
}

int pti_sink_lut_pin(const CDB_ATOM_ITERM* sink) {
  return pti_lut_pin_of(sink, PTI_DEM_MISC::get_rotated_lut_input(sink, 0));
}
