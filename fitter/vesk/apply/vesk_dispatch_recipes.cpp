// The dispatcher's recipes, one per kind of stage: which trick lists run at
// which crit ranges, and which stages come between them.
#include "apply/vesk_dispatch.h"
#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "dev/dev_family.h"
#include "diag/vesk_dumps.h"
#include "h/vesk_design.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

namespace {

// A recipe's three keys: the critical-path list, the TNS list and the TNS crit range, where -1
// means unset; flow numbers may fill or replace them.
struct KEYED_LISTS {
  std::string tricks;
  std::string tns_tricks;
  int crit_range;
};

}  // namespace

void VESK_DISPATCH::run_interleave_flow() {
  // After a retiming step on this domain that seldom succeeded, stop.
  for (int i = m_flow->current_index() - 1; i >= 0; --i) {
    if (m_flow->kind_at(i) != VESK_ALGORITHM_KIND::RETIME) continue;
    const VESK_ALGORITHM_BASE& previous = m_flow->algorithm(i);
    if (previous.domain() == m_domain && !(previous.success_rate() > m_flow->min_success_rate())) {
      vesk_print_message(1, "Interleave recipe skipped: the retiming step before it kept %g of its moves, "
                            "not above vesk_rtm_min_success_rate %g",
                         previous.success_rate(), m_flow->min_success_rate());
      return;
    }
    break;
  }
  const int flow = cfg_get_int_value("vesk_run_interleave_flow", 0);
  KEYED_LISTS lists{cfg_get_value("vesk_interleave_tricks"), cfg_get_value("vesk_interleave_tns_tricks"),
                    cfg_get_int_value("vesk_interleave_crit_range", -1)};
  // Flow 1 replaces only the critical-path list; flow 2 replaces both lists and sets crit range
  // 200 only when the key left it unset.
  if (flow == 1) lists.tricks = "resyn -bob -mi 100";
  if (flow == 2) {
    lists.tricks = "resyn -bob -mi 100";
    lists.tns_tricks = "resyn -mi 100";
    if (lists.crit_range == -1) lists.crit_range = 200;
  }
  // The critical-path list runs first; with a positive crit range the TNS list follows and then
  // the critical-path list again. An empty list does nothing.
  run_tricks(lists.tricks, 0, &m_domain);
  if (lists.crit_range > 0) {
    run_tricks(lists.tns_tricks, lists.crit_range, &m_domain);
    run_tricks(lists.tricks, 0, &m_domain);
  }
}

void VESK_DISPATCH::run_apl_flow() {
  const int post_apl = cfg_get_int_value("vesk_run_post_apl_flow", -1);
  // A set vesk_run_post_apl_flow overrides vesk_run_apl_flow.
  const int flow = post_apl != -1 ? post_apl : cfg_get_int_value("vesk_run_apl_flow", 0);
  KEYED_LISTS lists{cfg_get_value("vesk_apl_ble_tricks"), cfg_get_value("vesk_apl_ble_tns_tricks"),
                    cfg_get_int_value("vesk_apl_ble_crit_range", -1)};
  if (flow == 1) {
    lists.tricks = "resyn -bob -mi 100";
    lists.tns_tricks = "resyn -mi 100";
    if (lists.crit_range == -1) lists.crit_range = 200;
  }
  run_tricks(lists.tricks, 0, nullptr);
  // Early high-fanout duplication comes between the first critical-path list and the TNS list.
  run_rdup_stage(1);
  if (lists.crit_range > 0) {
    run_tricks(lists.tns_tricks, lists.crit_range, nullptr);
    run_tricks(lists.tricks, 0, nullptr);
  }
}

void VESK_DISPATCH::run_post_quench_flow() {
  const int pre_roll = cfg_get_int_value("vesk_dispatch_pre_roll", 0);
  const int check_legal = cfg_get_int_value("vesk_dispatch_check_legal", 0);
  const bool dup_rewire = cfg_is_on("vesk_post_quench_dup_rewire", false);
  KEYED_LISTS lists{cfg_get_value("vesk_post_quench_tricks"), cfg_get_value("vesk_post_quench_tns_tricks"),
                    cfg_get_int_value("vesk_post_quench_crit_range", -1)};
  int roll_crit_range = cfg_get_int_value("vesk_roll_crit_range", 0);
  const int retime_cr0 = cfg_get_int_value("vesk_post_quench_retime_cr0", 0);
  const int retime_cr1 = cfg_get_int_value("vesk_post_quench_retime_cr1", 400);
  int retime_cr3 = cfg_get_int_value("vesk_post_quench_retime_cr3", 0);
  const int post_quench_flow = cfg_get_int_value("vesk_run_post_quench_flow", -1);
  const int flow = post_quench_flow != -1 ? post_quench_flow : cfg_get_int_value("vesk_run_flow", 0);

  // Checked by mode before the recipe and again at its end.
  check_legality(check_legal);
  const bool late_retime = cfg_is_on("vesk_run_late_retime", false);
  // Flows 1 and 2 fix the critical-path list; flow 3 picks it by pre-roll and, with late retiming,
  // sets roll crit range 400 and the third retime at 200; flows 4 and 33 add a TNS list at crit
  // range 100, 33 also rolling at 400.
  switch (flow) {
    case 1: lists.tricks = "roll ; mdup ; resyn -bob -ma 4"; break;
    case 2: lists.tricks = "roll ; mdup -mi 30 ; bdup ; resyn -bob -ma 4"; break;
    case 3:
      lists.tricks = pre_roll ? "roll ; mdup -mi 30 ; resyn -bob -ma 4" : "mdup -mi 30 ; resyn -bob -ma 4";
      if (late_retime) {
        roll_crit_range = 400;
        retime_cr3 = 200;
      }
      break;
    case 4:
    case 33:
      lists.tricks = "roll ; mdup -mi 30 ; resyn -bob -ma 4";
      lists.tns_tricks = "roll ; move -mi 30";
      lists.crit_range = 100;
      if (flow == 33) roll_crit_range = 400;
      break;
    default: break;
  }

  if (pre_roll) run_pre_roll();
  if (dup_rewire) run_dup_rewire();
  run_rdup_stage(2);
  // The default 0 leaves this first retime stage off.
  run_retime_stage(retime_cr0);
  run_tricks(lists.tricks, 0, nullptr);
  bool retimed = run_retime_stage(retime_cr1);
  // Without late retiming the roll runs whenever its crit range is positive; with it the roll is
  // skipped and the list reruns only when the cr1 retime kept moves. Clearing `retimed` means that
  // under late retiming the third block below needs this block to have been skipped.
  if ((!late_retime || retimed) && roll_crit_range > 0) {
    if (!late_retime) run_roll_tns(roll_crit_range, cfg_is_on("vesk_post_quench_new_tns", true));
    run_tricks(lists.tricks, 0, nullptr);
    retimed = false;
  }
  if (lists.crit_range > 0) {
    run_tricks(lists.tns_tricks, lists.crit_range, nullptr);
    run_tricks(lists.tricks, 0, nullptr);
  }
  if ((!late_retime || retimed) && retime_cr3 > 0) {
    // The third retime runs only with a TNS crit range set; the list reruns either way.
    if (lists.crit_range > 0) run_retime_stage(retime_cr3);
    run_tricks(lists.tricks, 0, nullptr);
  }
  check_legality(check_legal);
}

void VESK_DISPATCH::run_post_route_flow() {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  // Flow 2 is the default.
  const int flow = cfg_get_int_value("vesk_run_post_route_flow", 2);
  KEYED_LISTS lists{cfg_get_value("vesk_post_route_tricks"), cfg_get_value("vesk_post_route_tns_tricks"),
                    cfg_get_int_value("vesk_post_route_crit_range", -1)};
  const int dump_labs = cfg_get_int_value("vesk_post_route_dump_labs", 0);
  const int retime_cr1 = cfg_get_int_value("vesk_post_route_retime_cr1", -1);
  // The LAB steps read the placer's LAB manager, or after routing the view
  // of the placed LABs; without either they are skipped, and say so.
  FMAIN_LAB_MANAGER* labs = design->lab_view();
  // Says whether LABs exist, logging the skipped step when they do not.
  auto lab_step = [&](const char* step) {
    if (!labs) vesk_print_message(2, "Post-route recipe: no LABs, %s skipped", step);
    return labs != nullptr;
  };
  if (dump_labs) vesk_dump_labs(true);
  if (cfg_is_on("vesk_post_route_use_lchip", true) && lab_step("chip-legality refresh")) labs->refresh_lchip();
  // The pre-merge defaults to on exactly when the design was fully rerouted.
  if (cfg_is_on("vesk_post_route_pre_merge", design->m_post_route_full_reroute) &&
      lab_step("router-duplicate merge"))
    design->merge_router_duplicated_registers();
  if (cfg_is_on("vesk_post_route_reset_local_clock_tbff", true) && lab_step("pulse-width reset"))
    design->reset_pulse_widths(true);
  const int family = design->get_family();
  if ((family == DEV_FAMILY_VARNEL || family == DEV_FAMILY_MORROWDALE) &&
      cfg_is_on("vesk_post_route_infer_clock_region_constraints", true) && lab_step("clock-region inference"))
    design->infer_clock_region_constraints();
  // Flows 1 and 2 replace the keyed list; flow 0 keeps it and skips the late high-fanout stage.
  if (flow == 1) lists.tricks = "mdup -mi 100";
  if (flow == 2) lists.tricks = "mdup -mi 100 ; resyn -bob";
  if (flow != 0 && cfg_is_on("vesk_post_route_run_rdup", true)) run_rdup_stage(2);
  run_tricks(lists.tricks, 0, nullptr);
  // The default -1 leaves this retime off; the list reruns only when the pass kept moves.
  if (run_retime_stage(retime_cr1)) run_tricks(lists.tricks, 0, nullptr);
  if (lists.crit_range > 0) {
    run_tricks(lists.tns_tricks, lists.crit_range, nullptr);
    run_tricks(lists.tricks, 0, nullptr);
  }
  if (dump_labs) vesk_dump_labs(true);
  // The tricks may have moved atoms: the view is read afresh.
  labs = design->lab_view();
  if (lab_step("LAB clean-up")) design->invalidate_unmodifiable_labs();
}

void VESK_DISPATCH::run_post_route_vimo_flow() {
  std::string tricks = cfg_get_value("vesk_post_route_vimo_tricks");
  // The default list is used only when the key is empty and the flow key is 1; otherwise an empty
  // list makes run_tricks return at once.
  if (tricks.empty() && cfg_get_int_value("vesk_run_post_route_vimo_flow", 0) == 1)
    tricks = "bypass_remove; incr_route; pr_mdup; skew_opt; dsp_unpack";
  // The global mode is set before the list runs and is left at 2 afterwards.
  vesk_global_racad_mode = 2;
  run_tricks(tricks, 0, nullptr);
}
