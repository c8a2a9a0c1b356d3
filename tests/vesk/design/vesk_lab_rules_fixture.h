// Registers in one LAB on their own clocks, with the design context over
// them, for the per-LAB repairs.
//
//   clocks c[0..3]; input pads d (data) and s (sync data)
//   reg(slot, clock) puts a register fed by d into that slot of LAB 0
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cfg/cfg.h"
#include "cga/cga.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "fmain/fmain_vpr_facade.h"
#include "h/vesk_design.h"
#include "host_test/host_test.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

struct VESK_LAB_RULES_FIXTURE {
  VESK_LAB_RULES_FIXTURE() {
    for (int i = 0; i < 4; ++i) c[i] = b.clock(vesk_format("c%d", i), 2000);
    d = b.input("d");
    s = b.input("s");
  }
  ~VESK_LAB_RULES_FIXTURE() { vesk_delete_design(); }

  // clock -1: the clock input is left undriven.
  CDB_ATOM_NODE* reg(int slot, int clock, int width = 0) {
    CDB_ATOM_NODE* r = b.reg(vesk_format("r%d", slot), d, c[clock < 0 ? 0 : clock]);
    if (clock < 0) b.netlist().disconnect(r->get_input_term_by_type(DB_CLOCK));
    if (width) cga_current_interface()->set_enum_data(r, CGA_ENUM_DATA_CLOCK_DELAY, width);
    b.place(r, 1, 0, slot);
    return r;
  }
  void start(VESK_STRATEGY_TYPE strategy = VESK_POST_QUENCH) {
    design = b.make_current();
    lab_mgr = design->facade().get_lab_mgr();
    vesk_create_design(strategy, VESK_OPTIONS{});
  }
  VESK_DESIGN* vesk() const { return VESK_DESIGN::Get(); }
  static int width(const CDB_ATOM_NODE* r) {
    int w = -1;
    cga_current_interface()->get_enum_data(r, CGA_ENUM_DATA_CLOCK_DELAY, w);
    return w;
  }
  static bool pulse_enable(const CDB_ATOM_NODE* r) {
    return cut_cga_get_bool_data(r, CGA_BOOL_DATA_PULSE_ENABLE, true);
  }

  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;  // before the builder: it resets the devices too
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* c[4];
  CDB_ATOM_NODE* d;
  CDB_ATOM_NODE* s;
  HOST_DESIGN* design = nullptr;
  FMAIN_LAB_MANAGER* lab_mgr = nullptr;
};
