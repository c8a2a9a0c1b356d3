// Small placed designs for the router's tests, on a 7 x 4 grid of family 48
// (I/O at x = 0 and 6, LABs at 1, 2 and 4, RAM at 3, DSP at 5) with a
// chosen track count, and what the tests read of a routed design.
#pragma once

#include <gtest/gtest.h>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_route_info.h"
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
  CDB_ATOM_NODE* lut(DESIGN_BUILDER& b, const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers,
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

// LAB A at (1, 1) drives a register on the LEIM_VR slot of line 0 of LAB B
// at (2, 2) (x -> onslot); the register drives two LUTs of one ALE of B on
// one shared pin and a third LUT in another ALE. A register on the clear
// slot of B's ALE 3 (lab_slot) feeds the clear of a register there, an
// adder LUT's sum output feeds a LUT in A, and a second clock reaches B.
struct SLOT_DESIGN {
  CDB_ATOM_OTERM* clk = nullptr;
  CDB_ATOM_NODE *pad = nullptr, *x = nullptr, *onslot = nullptr, *y0 = nullptr, *y1 = nullptr, *y2 = nullptr;
  CDB_ATOM_NODE *lab_slot = nullptr, *cleared = nullptr, *adder = nullptr, *summed = nullptr, *other = nullptr;
  unsigned slot = 0;
};

inline SLOT_DESIGN build_slot_design(DESIGN_BUILDER& b) {
  SLOT_DESIGN s;
  auto lut = [&](const char* name, std::initializer_list<DESIGN_SOURCE> drivers, int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.lut(name, drivers, 0x6);
    b.place(atom, x, y, slot);
    return atom;
  };
  auto reg = [&](const char* name, CDB_ATOM_NODE* d, CDB_ATOM_OTERM* clk, int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.reg(name, d, clk);
    if (slot >= 0) b.place(atom, x, y, slot);
    return atom;
  };
  s.clk = b.clock("clk", 2000);
  b.place_pad(s.clk->get_my_node(), 0, 0, 0);
  s.pad = b.input("pad");
  b.place_pad(s.pad, 0, 1, 1);
  s.x = lut("x", {s.pad}, 1, 1, 0);
  s.onslot = reg("onslot", s.x, s.clk, 0, 0, -1);
  const DYGR_ROUTE_INFO& routes = *b.device()->get_die_info()->get_route_info();
  s.slot = DYGR_ROUTE_INFO::gid_of_index(size_t(routes.get_tile(2, 2)->first_line_register));
  s.onslot->set_location(s.slot, DEV_ELEMENT_LEIM_VR);
  s.onslot->set_eplace_location(2, 2);
  s.y0 = lut("y0", {s.onslot}, 2, 2, 6);
  s.y1 = lut("y1", {s.onslot}, 2, 2, 9);
  s.y2 = lut("y2", {s.onslot}, 2, 2, 18);
  CDB_ATOM_NODE* x2 = lut("x2", {s.pad}, 1, 1, 3);
  s.lab_slot = reg("lab_slot", x2, s.clk, 0, 0, -1);
  const DYGR_PLACE_INFO& place = *b.device()->get_die_info()->get_place_info();
  for (const DYGR_LAB_SUBLOCATION& sub : place.get_lab_sublocations())
    if (sub.type == DYGR_LAB_SLOT_VIMO_SCLR && sub.index == 3 && sub.half == 0)
      s.lab_slot->set_location(place.get_gid_at(DEV_ELEMENT_LAB_REG, 2, 2, sub.z), DEV_ELEMENT_LAB_REG);
  s.lab_slot->set_eplace_location(2, 2);
  s.cleared = reg("cleared", s.pad, s.clk, 2, 2, 19);
  b.netlist().connect(s.lab_slot->get_single_oterm(), s.cleared->create_input_term(DB_SCLR));
  s.adder = b.netlist().create_node(CDB_ATOM_LCELL_COMB, "adder");
  b.netlist().connect(s.pad->get_single_oterm(), s.adder->create_input_term(DB_DATAA));
  CDB_ATOM_OTERM* sum = s.adder->create_output_term(DB_SUM_OUT);
  b.place(s.adder, 1, 1, 6);
  s.summed = b.netlist().create_node(CDB_ATOM_LCELL_COMB, "summed");
  s.summed->create_output_term(DB_COMB_OUT);
  b.netlist().connect(sum, s.summed->create_input_term(DB_DATAA));
  b.place(s.summed, 1, 1, 12);
  CDB_ATOM_OTERM* clk_b = b.clock("clk_b", 3000);
  b.place_pad(clk_b->get_my_node(), 0, 0, 1);
  s.other = reg("other", s.y2, clk_b, 2, 2, 25);
  return s;
}
