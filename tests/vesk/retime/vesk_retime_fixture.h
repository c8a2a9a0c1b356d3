// A design built with the fixture builder, made current with its timing
// netlist, and the design and modification contexts of a call over it: what
// the retiming records, manager, transaction and step need.
//
//   RETIME_FIXTURE f;
//   CDB_ATOM_NODE* r = f.b.reg("r", f.b.input("a"), f.clk);
//   f.b.output("o", r);
//   f.start(VESK_PRE_APL_BLE);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cfg/cfg.h"
#include "design/host_design.h"
#include "design_builder.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "host_test/atom_netlist_digest.h"
#include "host_test/host_test.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "skew/vesk_skew_flags.h"
#include "skew/vesk_skew_state.h"
#include "tdc/tdc_accessories.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

struct RETIME_FIXTURE {
  // Process state of the host and of the retimer, cleared before the builder
  // makes its device.
  struct RESET {
    RESET() { clear(); }
    static void clear() {
      host_test::reset_process();
      VESK_RTM_FLOP_MGR::reset_wns_cache(false);
      s_skew_flop_mode = false;
      s_skew_log_active = false;
      s_skew_hold_tracking = false;
      vesk_rtm_pr_notice_pending = true;
      vesk_rtm_reset_cache_pending = true;
      vesk_get_rtm_log_channel().level = -1;
    }
  } reset;

  explicit RETIME_FIXTURE(DEV_FAMILY_ENUM family = DEV_FAMILY_MORROWDALE, int clock_period = 2000, int num_labs = 8)
      : b(family, num_labs) {
    clk = b.clock("clk", clock_period);
  }
  ~RETIME_FIXTURE() {
    stop();
    tdc_destroy_timing_netlist();
    RESET::clear();
  }

  // Hands the design to the host, times it and opens a call at `strategy`.
  // Pads are left untimed: the cases reason about register-to-register paths.
  void start(int strategy = VESK_PRE_APL_BLE, bool post_apl_ble_opts = false) {
    std::vector<CDB_ATOM_NODE*> pads;
    for (CDB_ATOM_NODE* atom : b.netlist().nodes())
      if (atom->is_io_pad()) pads.push_back(atom);
    design = b.make_current();
    for (CDB_ATOM_NODE* pad : pads) design->add_io_timing({pad, "", 0});
    tdc_create_timing_netlist(*design, 2);
    VESK_OPTIONS options;
    options.do_post_apl_ble_opts = post_apl_ble_opts;
    vesk_create_design(static_cast<VESK_STRATEGY_TYPE>(strategy), options);
    VESK_AMU::create_instance(true);
    api = VESK_DESIGN::Get()->m_tdb_api.get();
  }
  void stop() {
    VESK_AMU::destroy_instance();
    vesk_delete_design();
  }

  // The retime channel prints up to `level`, and the host accepts its lines.
  static void retime_messages(int level) {
    cfg_set_value("msg_debug_level.VESK::Retime", std::to_string(level));
    vesk_get_rtm_log_channel().level = level;
  }

  // "<prefix><i>"
  static std::string numbered(const char* prefix, int i) {
    std::string name(prefix);
    name += std::to_string(i);
    return name;
  }

  VESK_WNS_MAP wns() const {
    VESK_WNS_MAP map;
    api->get_wns_map(map);
    return map;
  }
  // A step over every domain as a run has it after its prologue: the move
  // records and a costed record of every register.
  std::unique_ptr<VESK_RETIME> costed_step() const {
    auto step = std::make_unique<VESK_RETIME>(nullptr, TDC_INCR_WNS_DOMAIN());
    api->get_wns_map(step->m_wns_map);
    step->begin_move_records();
    step->m_flop_mgr->collect_flops(100, 0x7fffffff, 0);
    step->m_flop_mgr->refresh_costs(step->m_wns_map, 0, true, true, 0);
    return step;
  }
  // A move across `lut` may be tried: its failure record starts clear.
  static void arm(VESK_RETIME& step, CDB_ATOM_NODE* lut, bool forward) {
    RTM_LUT_INFO info;
    info.m_forward = forward;
    (forward ? step.m_fwd_failure_info : step.m_bwd_failure_info)->set(lut, info);
  }
  // Loads sorted: an undone move puts a load back at the end of its driver's list.
  std::string digest() const { return host_test::with_sorted_loads(host_test::atom_netlist_digest(*design->netlist())); }
  CDB_ATOM_NETLIST& netlist() const { return *design->netlist(); }

  DESIGN_BUILDER b;
  CDB_ATOM_OTERM* clk = nullptr;
  HOST_DESIGN* design = nullptr;
  VESK_TDB_API* api = nullptr;
};

// A move over `subject` opened on a new step; closing it without keeping it
// undoes every edit made meanwhile.
struct RETIME_OPEN_MOVE {
  RETIME_OPEN_MOVE(CDB_ATOM_NODE* subject, bool forward) : step(nullptr, TDC_INCR_WNS_DOMAIN()) {
    VESK_DESIGN::Get()->m_tdb_api->get_wns_map(step.m_wns_map);
    step.begin_move_records();
    RTM_LUT_INFO info;
    info.m_forward = forward;
    (forward ? step.m_fwd_failure_info : step.m_bwd_failure_info)->set(subject, info);
    state = std::make_unique<VESK_RTM_MOVE>(&step, forward, subject, 0);
    state->begin(false, step.m_hint_mgr);
  }
  void close() { state.reset(); }

  VESK_RETIME step;
  std::unique_ptr<VESK_RTM_MOVE> state;
};
