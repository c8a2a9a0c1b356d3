#include "core/vesk_stage.h"

#include <string>

#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "core/vesk_ini_overrides.h"
#include "timing/vesk_tdb_api.h"
#include "dev/dev_family.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "skew/vesk_racad.h"
#include "skew/vesk_skew_core.h"
#include "skew/vesk_skew_state.h"
#include "sta/sta.h"
#include "tdc/tdc_incr.h"
#include "util/vesk_message.h"

namespace {

// The fmax of all loaded corners, when the timing interface's switches ask for it.
void print_stage_fmax(const std::string& title) {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  if (!tdb || !tdb->m_report_fmax_per_phase || tdb->m_no_show_fmax || !tdb->m_tdc_incr) return;
  tdb->m_tdc_incr->print_fmax_across_loaded_corners(title, false, false);
}

// The fmax with the clock-edge skews of a skew-based RACAD flow applied.
void report_racad_fmax() {
  vesk_apply_racad(VESK_RACAD_SKEW_BASED, true);
  print_stage_fmax("After Vesk Post-BLE/ROUTE RACAD");
  vesk_remove_racad();
}

// Re-runs of the post-route flow while the WNS cost keeps improving, with the
// iteration overrides in force.
bool run_post_route_iterations(VESK_FLOW& flow, VESK_WNS_COST_SOURCE& costs,
                               int start_cost, int max_iterations) {
  const int max_unchanged = cfg_get_int_value("vesk_post_route_max_unchg_iteration", 2);
  const std::string list = cfg_get_value("vesk_post_route_iter_ini_list");
  VESK_INI_OVERRIDES overrides = vesk_parse_ini_override_list(list);
  if (list.empty()) {
    overrides.push("vesk_pr_resyn", "off");
    overrides.push("vesk_lut_rot", "off");
    overrides.push("vesk_pr_reg_dup_to_vimo", "off");
    overrides.push("vesk_pr_reg_move_to_vimo", "off");
    // The user's disabled steps stay disabled; the skew steps join them.
    const std::string disabled = cfg_get_value("vesk_disable_algs_list");
    overrides.push("vesk_disable_algs_list",
                   disabled.empty() ? "vesk_useful_skew_opt" : disabled + ",vesk_useful_skew_opt");
  }
  int iteration = 1;
  int unchanged = 1;
  int previous = start_cost;
  for (;;) {
    const int cost = costs.wns_cost();
    vesk_print_message(2, "vesk_post_route_iteration[%d]: WNS_COST = %d", iteration, cost);
    if (cost > previous) {
      unchanged = 0;
    } else if (unchanged >= max_unchanged) {
      return true;
    } else {
      ++unchanged;
    }
    previous = cost;
    s_first_skew_step = true;
    // What the last round kept is final: the next round's passes (the
    // in-routing retimer) start on an empty change journal, whether or not a
    // skew step of the last round emptied it.
    if (VESK_AMU* amu = VESK_AMU::Get(); amu && amu->m_vcm) amu->clear_vcm_checkpoints();
    if (!flow.run()) return false;
    if (++iteration >= max_iterations) return true;
  }
}

}  // namespace

int vesk_stage_wns_cost() {
  VESK_WNS_MAP map;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  if (design && design->m_tdb_api)
    design->m_tdb_api->get_wns_map(map);  // commits pending changes first
  else if (sta_get_current_netlist())
    map = sta_get_wns_map();
  return vesk_get_wns_cost(map);
}

bool vesk_run_stage() {
  VESK_WNS_COST_SOURCE design_costs;
  return vesk_run_stage(design_costs);
}

bool vesk_run_stage(VESK_WNS_COST_SOURCE& costs) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  const bool dump_netlist = cfg_is_on("vesk_dump_netlist", false);
  const bool report_fmax = cfg_is_on("report_fmax_per_phase", false);
  const bool post_ble_racad_fmax = cfg_is_on("report_fmax_post_ble_racad_fmax", false);
  if (dump_netlist) design->dump_atom_netlist("Early_vesk.pre.atom");
  if (cfg_is_on("vesk_piecemeal_verification", false)) {
    cfg_set_value("vesk_irtm_dump_verilog", "on");
    cfg_set_value("vesk_rtm_dump_verilog", "on");
    cfg_set_value("vesk_soln_dump_verilog", "on");
  }
  const auto strategy = static_cast<VESK_STRATEGY_TYPE>(design->m_strategy);
  VESK_FLOW flow(strategy);
  const bool begin_report = report_fmax && strategy != VESK_SKEW_BASED_RACAD;
  if (begin_report) print_stage_fmax(flow.name() + " Begin");
  const int start_cost = costs.wns_cost();
  bool result = flow.run();
  const int max_iterations = cfg_get_int_value(
      "vesk_post_route_max_iteration", design->get_family() == DEV_FAMILY_MORROWDALE ? 2 : 1);
  if (strategy == VESK_POST_ROUTE && max_iterations > 1 &&
      !run_post_route_iterations(flow, costs, start_cost, max_iterations))
    result = false;
  if (begin_report) print_stage_fmax(flow.name() + " End");
  const bool post_route_racad_fmax = cfg_is_on("report_fmax_post_route_racad_fmax", false);
  if ((post_ble_racad_fmax && strategy == VESK_POST_APL_BLE) ||
      (strategy == VESK_POST_ROUTE && post_route_racad_fmax))
    report_racad_fmax();
  // What the design holds after the whole stage, also when only a trick of
  // a post-route re-run changed clock settings.
  if (design->get_family() == DEV_FAMILY_MORROWDALE) VESK_SKEW_CORE::dump_skew_values();
  if (dump_netlist) design->dump_atom_netlist("Early_vesk.post.atom");
  return result;
}
