// A small routed design with the modification context over it, as a
// post-route stage has it (change-manager mode unless `vesk_use_vcm` is off).
//
//   clk, in: pads     r0 (LAB 1,2) <- in      a (LAB 2,0) = f(r0, in)
//   c (LAB 4,3) = f(a, r0)    r1 (LAB 4,3) <- c, clear from in -> out pad
//   r2 (LAB 4,3) <- a, no loads: r1 keeps a clock load beside it when it moves
//   l0..l3 (LAB 2,2) = f(r0)
//
// On a 7 x 4 grid: I/O at x = 0 and 6, LABs at 1, 2 and 4.
#pragma once

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "dev/dev_description.h"
#include "dev/dev_device.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_lab_layout.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "host_test/routing_digest.h"
#include "place/place_db.h"
#include "pti/pti_delay_model.h"
#include "redb/cdb_re_routing.h"
#include "route/route_design.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vcm/vcm.h"
#include "vesk_routed_state.h"

struct VESK_VCM_FIXTURE_OPTIONS {
  DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE;
  int strategy = 32;
  bool use_vcm = true;
  bool use_dem = false;  // as the entry point asks at strategy 32
  bool routed = true;
  // Runs after routing, before the design context and the modification
  // context are made (configuration keys, a stale timing probe).
  std::function<void()> before_context = {};
  int clock_period = 2000;  // ps; a shorter one makes the design fail setup
  // Builds another design in place of the one below, on the same clock
  // (whose pad sits at (0, 0)); the default design's atoms are then null.
  std::function<void(DESIGN_BUILDER&, CDB_ATOM_OTERM* clk)> design = {};
  int tracks = 40;
};

struct VESK_VCM_FIXTURE {
  explicit VESK_VCM_FIXTURE(VESK_VCM_FIXTURE_OPTIONS options = {})
      : b(description(options.family, options.tracks)) {
    clk = b.clock("clk", options.clock_period);
    b.place_pad(clk->get_my_node(), 0, 0, 0);
    if (options.design)
      options.design(b, clk);
    else
      build_default_design();
    design = b.make_current();
    netlist = design->netlist();
    tdc_create_timing_netlist(*design);
    if (options.routed) {
      const ROUTE_REPORT report = route_design(*design);
      EXPECT_TRUE(report.routed) << report.error;
    }
    if (!options.use_vcm) cfg_set_value("vesk_use_vcm", "off");
    if (options.before_context) options.before_context();
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(options.strategy), VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(options.use_dem);
    amu = VESK_AMU::Get();
  }
  ~VESK_VCM_FIXTURE() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    host_test::reset_process();
  }
  VESK_VCM_FIXTURE(const VESK_VCM_FIXTURE&) = delete;
  VESK_VCM_FIXTURE& operator=(const VESK_VCM_FIXTURE&) = delete;

  static DEV_DEVICE_DESCRIPTION description(DEV_FAMILY_ENUM family, int tracks = 40) {
    DEV_DEVICE_DESCRIPTION d = dev_grid_description(family, 7, 4);
    d.tracks = tracks;
    return d;
  }

  // Everything a restore must give back.
  using STATE = VESK_ROUTED_STATE;
  STATE state() const { return STATE::of(*design); }
  void expect_state(const STATE& want) const { state().expect_equal(want); }

  // A free register (or LUT) site of the LAB at (x, y); DEV_ILLEGAL_GLOBAL_ID when none.
  unsigned free_site(int x, int y, int type = DYGR_LAB_SLOT_FF) const {
    const DYGR_PLACE_INFO& place = *design->device()->get_die_info()->get_place_info();
    for (int slot = 0; slot < DYGR_SLOTS_PER_LAB; ++slot) {
      const unsigned gid = place.get_lab_slot_gid(x, y, slot);
      const DYGR_LAB_SUBLOCATION* sub = place.get_lab_sublocation(gid);
      if (sub && sub->type == type && !PLACE_DB::get()->get_atom(gid)) return gid;
    }
    return DEV_ILLEGAL_GLOBAL_ID;
  }
  // Reroutes `sink` at least two hops slower than its route, so a faster one exists.
  void detour(CDB_ATOM_ITERM* sink) {
    VCM_BUDGET_TABLE now;
    amu->m_vcm->get_current_delays_for_connection(sink, now);
    VCM_IMPLEMENT_ARGS request;
    request.budgets[sink] = {
        {now[sink].back().lower + 2 * pti_family_delays(design->device()->get_family()).ic_per_hop, 1000000}};
    amu->reroute_iterm(sink, 0, nullptr);
    ASSERT_EQ(amu->implement_vcm_changes(&request).status, VCM_STATUS_SUCCESS);
    amu->clear_vcm_checkpoints();
  }
  int sink_index(const CDB_ATOM_ITERM* iterm) const { return design->routing()->get_sink_index(iterm); }
  static CDB_ATOM_ITERM* in_of(CDB_ATOM_NODE* atom, int type) { return atom->get_input_term_by_type(type); }
  static CDB_ATOM_ITERM* data(CDB_ATOM_NODE* atom, int j) { return in_of(atom, DB_DATAA + j); }
  static CDB_ATOM_OTERM* out_of(CDB_ATOM_NODE* atom) { return atom->get_single_oterm(); }

  struct RESET {
    RESET() { host_test::reset_process(); }
  } reset;  // before the builder: it resets the devices too
  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk;
  CDB_ATOM_NODE *in = nullptr, *r0 = nullptr, *a = nullptr, *c = nullptr, *r1 = nullptr, *r2 = nullptr,
                *out = nullptr;
  std::vector<CDB_ATOM_NODE*> loads;
  HOST_DESIGN* design;
  CDB_ATOM_NETLIST* netlist;
  VESK_TDB_API* api;
  VESK_AMU* amu;

 private:
  void build_default_design() {
    in = b.input("in");
    b.place_pad(in, 0, 2, 1);
    r0 = reg("r0", in, 1, 2, 1);
    a = lut("a", {r0, in}, 2, 0, 3);
    c = lut("c", {a, r0}, 4, 3, 6);
    r1 = b.reg("r1", c, {.clk = clk, .aclr = in});
    b.place(r1, 4, 3, 13);
    r2 = reg("r2", a, 4, 3, 19);
    out = b.output("out", r1);
    b.place_pad(out, 6, 1, 2);
    for (int k = 0; k < 4; ++k) loads.push_back(lut(fmt::format("l{}", k), {r0}, 2, 2, 6 * (k + 1)));
  }
  CDB_ATOM_NODE* lut(const std::string& name, std::initializer_list<DESIGN_SOURCE> drivers, int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.lut(name, drivers, 0x6);
    b.place(atom, x, y, slot);
    return atom;
  }
  CDB_ATOM_NODE* reg(const std::string& name, CDB_ATOM_NODE* d, int x, int y, int slot) {
    CDB_ATOM_NODE* atom = b.reg(name, d, clk);
    b.place(atom, x, y, slot);
    return atom;
  }
};
