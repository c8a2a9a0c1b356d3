// A routed family-28 pipeline R1 -> LUTs -> R2 -> LUT -> R3 at 1000 ps whose
// R2 input path is the critical one, for the skew tests; the post-route call
// with or without the change manager.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "cfg/cfg.h"
#include "cga/cga.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "../irtm/vesk_irtm_fixture.h"

struct SKEW_FIXTURE : IRTM_FIXTURE {
  explicit SKEW_FIXTURE(std::vector<DEV_DEVICE_TRAIT_ENUM> traits = {})
      : IRTM_FIXTURE(DEV_FAMILY_MORROWDALE, 1000, std::move(traits)) {
    CDB_ATOM_NODE* pad = input("pad");
    r1 = reg("r1", pad, 1, 1, 1);
    CDB_ATOM_NODE* a1 = lut("a1", {r1}, 0x2, 2, 3, 0);
    CDB_ATOM_NODE* a2 = lut("a2", {a1}, 0x2, 4, 5, 0);
    CDB_ATOM_NODE* a3 = lut("a3", {a2}, 0x2, 6, 1, 0);
    r2 = reg("r2", a3, 6, 5, 1);
    CDB_ATOM_NODE* b1 = lut("b1", {r2}, 0x2, 6, 5, 3);
    r3 = reg("r3", b1, 6, 5, 2);
    output("out", r3);
  }
  // Two more registers of R2's LAB, in the other ALE's halves, each with
  // an output of its own.
  void add_lab_neighbours() {
    r4 = reg("r4", r3, 6, 5, 7);
    r5 = reg("r5", r3, 6, 5, 10);
    output("out4", r4);
    output("out5", r5);
  }
  static void set_setting(CDB_ATOM_NODE* reg, int setting) {
    cga_current_interface()->set_enum_data(reg, CGA_ENUM_DATA_CLOCK_DELAY, setting);
  }
  ~SKEW_FIXTURE() {
    VESK_SKEW_CORE::clear_static_caches();
    s_first_skew_step = true;
  }

  // The post-route call with or without the change manager.
  void start(bool vcm) {
    IRTM_FIXTURE::start(false);
    if (vcm) return;
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    cfg_set_value("vesk_use_vcm", "off");
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(false);
    amu = VESK_AMU::Get();
  }

  static int setting(const CDB_ATOM_NODE* reg) { return cga_get_clock_delay_index(reg); }
  static int worst_hold() {
    int worst = 0x7fffffff;
    for (TDB_NODE* node : tdc_get_accessories()->get_tdb_netlist()->get_valid_nodes())
      if (node->is_keeper()) worst = std::min(worst, sta_get_node_worst_hold_slack(node, true));
    return worst;
  }

  CDB_ATOM_NODE *r1 = nullptr, *r2 = nullptr, *r3 = nullptr, *r4 = nullptr, *r5 = nullptr;
};
