/*
 * Holds the dispatcher's entry point and the stages its recipes call between trick lists. run
 * chooses one recipe from the device family, the flow's strategy and the on/off keys read once at
 * construction. The stages wrap high-fanout splitting, duplicate rewiring, a late retiming pass
 * run under temporary key overrides, legality checks of the LABs, and two roll stages that each
 * build their own apply engine and roller on the stack.
 */
#include "apply/vesk_dispatch.h"

#include <memory>
#include <string>

#include "apply/vesk_apply.h"
#include "cfg/cfg.h"
#include "core/vesk_flow.h"
#include "core/vesk_ini_overrides.h"
#include "dev/dev_family.h"
#include "diag/vesk_dumps.h"
#include "diag/vesk_fmax.h"
#include "dup/vesk_hfs.h"
#include "ffv/ffv.h"
#include "h/vesk_design.h"
#include "qdup/vesk_dup_rewire.h"
#include "qdup/vesk_qdup.h"
#include "retime/vesk_rtm_verification.h"
#include "roll/vesk_roll_soln.h"
#include "util/vesk_message.h"

VESK_DISPATCH::VESK_DISPATCH(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN& domain)
    : VESK_ALGORITHM_BASE(flow, domain, "Flow Dispatch"),
      m_run_post_quench(cfg_is_on("vesk_run_post_quench", true)),
      m_run_post_route(cfg_is_on("vesk_run_post_route", true)),
      m_run_post_ble(cfg_is_on("vesk_run_post_ble", true)),
      m_run_pre_apl(cfg_is_on("vesk_run_pre_apl", true)),
      m_post_route_vimo(cfg_is_on("vesk_post_route_vimo", true)),
      m_post_route_early_vimo(cfg_is_on("vesk_post_route_early_vimo", true)) {}

bool VESK_DISPATCH::run() {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  const int family = design->get_family();
  // Other families get no recipe; run still returns true.
  if (family != DEV_FAMILY_BRENLOW20KT && family != DEV_FAMILY_MORROWDALE && family != DEV_FAMILY_VARNEL &&
      family != DEV_FAMILY_SOLBRIGHT)
    return true;
  const int strategy = m_flow->strategy();
  // Branches are tried in order and the first match wins: with vesk_run_pre_apl off a pre-APL
  // strategy falls through, and a design with m_recompile_place_fixup set takes the post-route
  // recipe before the strategy tests below.
  if (strategy == VESK_PRE_APL_BLE && m_run_pre_apl) {
    // The pre-APL recipe expects a single domain; an all-domains domain is reported as an internal
    // error.
    if (m_domain.is_all_domains()) MSG_INTERNAL_ERROR::report("m_domain.is_valid()", "VESK", __FILE__, __LINE__);
    run_interleave_flow();
  } else if (strategy == VESK_POST_APL_BLE && m_run_post_ble) {
    if (m_domain.is_all_domains()) run_apl_flow();
    else run_interleave_flow();
  } else if (design->m_recompile_place_fixup && m_run_post_route) {
    run_post_route_flow();
  } else if (strategy == VESK_POST_ROUTE) {
    if (m_post_route_vimo) run_post_route_vimo_flow();
  } else if (strategy == VESK_POST_ROUTE_EARLY) {
    if (!m_post_route_early_vimo) return true;
    std::string tricks = cfg_get_value("vesk_post_route_early_vimo_tricks");
    // The default list applies only when the key is empty.
    if (tricks.empty()) tricks = "incr_route; pr_mdup";
    run_tricks(tricks, 0, nullptr);
  } else if (strategy == VESK_POST_QUENCH && m_run_post_quench) {
    // The chip legality view and timing annotation are refreshed before the post-quench recipe
    // reads them.
    if (design->m_lab_mgr) design->update_lchip(VESK_POST_QUENCH);
    if (VESK_TDB_API* tdb = design->m_tdb_api.get()) vesk_full_update_with_annotation(tdb);
    run_post_quench_flow();
  }
  return true;
}

void VESK_DISPATCH::check_legality(int mode) {
  // Modes: 0 nothing, 1 check only, 2 dump the LABs then check, 3 check and report an internal
  // error when any LAB is illegal; without a LAB manager nothing is done.
  if (mode == 0) return;
  VESK_DESIGN* design = VESK_DESIGN::Get();
  if (!design->m_lab_mgr) return;
  if (mode == 2) vesk_dump_labs(true);
  const bool all_legal = design->check_all_labs_legal();
  if (mode == 3 && !all_legal) MSG_INTERNAL_ERROR::report("all_legal", "VESK", __FILE__, __LINE__);
}

// The high-fanout duplication stage: type 1 early, 2 late, as vesk_run_rdup
// selects (3 both). Early, the duplication pass in distance mode takes the
// place of the splitter when it is on.
void VESK_DISPATCH::run_rdup_stage(int type) {
  const int run = cfg_get_int_value("vesk_run_rdup", 0);
  // For example vesk_run_rdup 3 lets both the early and the late call through, 1 only the early
  // one.
  if (run != type && run != 3) return;
  if (type == 1 && vesk_run_early_qdup(m_flow)) return;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  if (type == 1 && cfg_is_on("vesk_early_rdup_use_hfs", true)) {
    vesk_print_fmax(tdb, "Before early rdup");
    VESK_HFS().split_high_fanout(true);
    vesk_print_fmax(tdb, "After early rdup");
  } else if (type == 2 && cfg_is_on("vesk_late_rdup_use_hfs", true)) {
    vesk_print_fmax(tdb, "Before late rdup");
    VESK_HFS().split_high_fanout(false);
    vesk_print_fmax(tdb, "After late rdup");
  }
}

void VESK_DISPATCH::run_dup_rewire() {
  VESK_DUP_REWIRE rewire(m_flow, TDC_INCR_WNS_DOMAIN());
  rewire.run_duplicate_rewiring();
}

bool VESK_DISPATCH::run_retime_stage(int crit_range) {
  // Below 1 the stage is off and returns false, so recipes do not rerun their lists after it.
  if (crit_range < 1) return false;
  const VESK_ALGORITHM_MAKER& maker = vesk_algorithm_makers()[static_cast<int>(VESK_ALGORITHM_KIND::RETIME)];
  if (!maker) return false;
  // The pass reads its crit and flop ranges under these values; both go back after it.
  VESK_INI_OVERRIDES overrides;
  overrides.push("vesk_rtm_crit_range", std::to_string(crit_range));
  overrides.push("vesk_retime_flop_range", std::to_string(cfg_get_int_value("vesk_retime_late_flop_range", 2)));
  // The pass is made while the overrides hold; with vesk_run_late_retime off it is discarded unrun
  // and the stage returns false.
  const std::unique_ptr<VESK_ALGORITHM_BASE> pass = maker(m_flow, TDC_INCR_WNS_DOMAIN{});
  if (!cfg_is_on("vesk_run_late_retime", false)) return false;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  vesk_print_fmax(tdb, "Before retime");
  {
    // The verifier, when enabled, lives only around pass->run and is gone before the closing fmax
    // print.
    std::unique_ptr<FITTER::FFV::FITTER_SUBSTAGE_VERIFIER> verifier;
    if (vesk_rtm_verification_enabled(false))
      verifier = vesk_make_substage_verifier("retime", m_flow->name(), m_flow->strategy() == VESK_POST_ROUTE ? 5 : 2);
    pass->run();
  }
  vesk_print_fmax(tdb, "After retime");
  // True only when the pass kept some of its moves; recipes rerun a trick list on true.
  return pass->success_rate() > 0.0f;
}

void VESK_DISPATCH::run_pre_roll() {
  VESK_ROLLER roller;
  VESK_APPLY engine;
  // apply_post_dfs does not refresh the map itself, unlike apply_tns.
  engine.refresh_wns_map();
  vesk_print_fmax(engine.m_tdb_api, "Before VESK_APPLY::apply_post_dfs");
  engine.apply_post_dfs(&roller);
  vesk_print_fmax(engine.m_tdb_api, "After VESK_APPLY::apply_post_dfs");
}

void VESK_DISPATCH::run_roll_tns(int crit_range, bool new_tns) {
  VESK_ROLLER roller;
  VESK_APPLY engine;
  // One TNS iteration with the roller as the only generator.
  engine.apply_tns_one(&roller, crit_range, 1, new_tns);
}
