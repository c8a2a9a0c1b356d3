// Small placed designs for the router's tests, on a 7 x 4 grid of family 48
// (I/O at x = 0 and 6, LABs at 1, 2 and 4, RAM at 3, DSP at 5) with a
// chosen track count, and what the tests read of a routed design.
#pragma once

#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "dev/dev_device.h"
#include "pti/pti_connection.h"
#include "pti/pti_delay_model.h"
#include "route/route_design.h"
#include "tdb/tdb_netlist.h"
#include "tdc/tdc_accessories.h"
#include "vesk_test_support.h"

inline DEV_DEVICE_DESCRIPTION route_fixture_description(int tracks = 40, DEV_FAMILY_ENUM family = DEV_FAMILY_VARNEL,
                                                        int ny = 4) {
  DEV_DEVICE_DESCRIPTION d = dev_grid_description(family, 7, ny);
  d.tracks = tracks;
  return d;
}

class RouteTest : public HOST_PROCESS_TEST {
 protected:
  // LUT `name` in LAB (x, y) at `slot`, input j fed by drivers[j].
  CDB_ATOM_NODE* lut(DESIGN_BUILDER& b, const std::string& name, std::initializer_list<CDB_ATOM_NODE*> drivers,
                     int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.lut(name, drivers, 0x6);
    b.place(atom, x, y, slot);
    return atom;
  }
  CDB_ATOM_NODE* reg(DESIGN_BUILDER& b, const std::string& name, CDB_ATOM_NODE* d, CDB_ATOM_OTERM* clk, int x,
                     int y, int slot) {
    CDB_ATOM_NODE* atom = b.reg(name, d, clk);
    b.place(atom, x, y, slot);
    return atom;
  }
  CDB_ATOM_OTERM* clock(DESIGN_BUILDER& b, const std::string& name, int x, int y, int z) {
    CDB_ATOM_OTERM* out = b.clock(name, 2000);
    b.place_pad(out->get_my_node(), x, y, z);
    return out;
  }

  static TDB_NETLIST* tdb() { return tdc_get_accessories()->get_tdb_netlist(); }
  // The slow corner's maximum delay on the connection into `iterm`.
  static int edge_delay(const CDB_ATOM_ITERM* iterm) {
    return tdb()->get_ic_edge_to_iterm(iterm)->get_4_delays(0).max_rise;
  }
  static int estimate(const CDB_ATOM_ITERM* iterm) {
    const DEV_DEVICE* device = HOST_DESIGN::current()->device();
    return pti_connection_max_delay(device->get_family(),
                                     pti_describe_connection(iterm->get_source(CDB_TRAVERSE::FLATTEN), iterm));
  }
  static const PTI_FAMILY_DELAYS& delays() { return pti_family_delays(HOST_DESIGN::current()->device()->get_family()); }
  static CDB_ATOM_ITERM* in(CDB_ATOM_NODE* atom, int j) {
    return atom->get_input_term_by_type(static_cast<DB_INPUT_PORT_TYPE>(DB_DATAA + j));
  }
};
