// A hand-checked design for the apply engine: a three-LUT path with one
// critical sink, placed in LABs of the host device and timed by its analyser.
//
//   a, b, c: registers fed by pads       l1 = a & b     l2 = l1 ^ c     l3 = l2 | a
//   r3 <- l3 (the critical sink: r3's data input)      o <- r3
//
// With a second domain, clock clk2 of the same period: x -> l4 = !x -> y.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "modify/vesk_ctree.h"
#include "tdc/tdc_accessories.h"
#include "fmain/fmain_vpr_facade.h"
#include "place/lab_manager.h"
#include "pti/pti_dem_misc.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_design_digest.h"

struct VESK_APPLY_FIXTURE {
  explicit VESK_APPLY_FIXTURE(int period = 1000, int strategy = 8, bool second_domain = false,
                              DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE)
      : b(family) {
    clk = b.clock("clk", period);
    a = b.reg("a", b.input("pa"), clk);
    bb = b.reg("b", b.input("pb"), clk);
    c = b.reg("c", b.input("pc"), clk);
    l1 = b.lut("l1", {a, bb}, 0x1);
    l2 = b.lut("l2", {l1, c}, 0x6);
    l3 = b.lut("l3", {a, l2}, 0x7);
    r3 = b.reg("r3", l3, clk);
    o = b.output("o", r3);
    b.place(a, 1, 0, 1);
    b.place(bb, 1, 0, 2);
    b.place(c, 1, 0, 4);
    b.place(l1, 1, 0, 0);
    b.place(l2, 1, 0, 6);
    b.place(l3, 2, 1, 0);
    b.place(r3, 2, 1, 1);
    if (second_domain) {
      clk2 = b.clock("clk2", period);
      x = b.reg("x", b.input("px"), clk2);
      l4 = b.lut("l4", {x}, 0x1);
      y = b.reg("y", l4, clk2);
      b.output("oy", y);
      b.place(x, 1, 1, 1);
      b.place(l4, 1, 1, 0);
      b.place(y, 2, 0, 1);
    }
    design = b.make_current();
    tdc_create_timing_netlist(*design, 2);
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(true);
    amu = VESK_AMU::Get();
  }
  ~VESK_APPLY_FIXTURE() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
  }

  CDB_ATOM_ITERM* in(CDB_ATOM_NODE* atom, int type) const { return atom->get_input_term_by_type(type); }
  CDB_ATOM_OTERM* out(CDB_ATOM_NODE* atom) const { return atom->get_single_oterm(); }
  VESK_WNS_MAP wns() const {
    VESK_WNS_MAP map;
    api->get_wns_map(map);
    return map;
  }
  int cost() const { return vesk_get_wns_cost(wns()); }
  // Netlist, placement, LAB slots and the saved pin of every LUT input.
  std::string digest() const {
    std::string out = vesk_design_digest(*design->netlist(), *lab_mgr());
    for (const CDB_ATOM_NODE* atom : design->netlist()->nodes(CDB_TRAVERSE::FLATTEN))
      for (const CDB_ATOM_ITERM* iterm : atom->iterms())
        out += std::to_string(PTI_DEM_MISC::get_saved_pin_rotation(iterm)) + " ";
    return out;
  }
  FMAIN_LAB_MANAGER* lab_mgr() const { return design->facade().get_lab_mgr(); }

  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *a, *bb, *c, *l1, *l2, *l3, *r3, *o;
  CDB_ATOM_OTERM* clk2 = nullptr;
  CDB_ATOM_NODE *x = nullptr, *l4 = nullptr, *y = nullptr;
  HOST_DESIGN* design;
  VESK_TDB_API* api;
  VESK_AMU* amu;
};
