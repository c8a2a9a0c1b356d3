// The routed slot design (an in-routing register on a LAB line feeding three
// LUTs, two of them on one pin) with the design and modification contexts of
// a post-route call over it, in change-manager mode.
#pragma once

#include "../../host/routing/route/route_fixture.h"
#include "cfg/cfg.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_strategy.h"
#include "sta/sta.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "vesk_timing_fixture.h"

class VESK_ROUTED_TEST : public RouteTest {
 protected:
  // The process was reset before the builder made its device.
  void SetUp() override {
    s = build_slot_design(b);
    extend();
    design = b.make_current();
    tdc_create_timing_netlist(*design);
    ASSERT_TRUE(route_design(*design).routed);
    cfg_set_value("vesk_use_vcm", "on");
    vesk_create_design(VESK_POST_ROUTE, VESK_OPTIONS{});
    api = VESK_DESIGN::Get()->m_tdb_api.get();
    VESK_AMU::create_instance(false);
    amu = VESK_AMU::Get();
  }
  void TearDown() override {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
    tdc_destroy_timing_netlist();
    RouteTest::TearDown();
  }

  // Adds to the design before it is routed.
  virtual void extend() {}

  static TDB_NODE* node_of(const CDB_ATOM_OTERM* oterm) { return tdb()->get_tdb_node_from_oterm(oterm); }
  static int hold_of(const CDB_ATOM_OTERM* oterm) { return sta_get_node_worst_hold_slack(node_of(oterm), true); }

  VESK_PROCESS_RESET m_reset;
  DESIGN_BUILDER b{route_fixture_description()};
  SLOT_DESIGN s;
  HOST_DESIGN* design = nullptr;
  VESK_TDB_API* api = nullptr;
  VESK_AMU* amu = nullptr;  // in change-manager mode
};
