/*
 * Repairs wire LUTs that feed periphery atoms when their output fails setup or hold. run collects
 * every periphery input whose local source is an unlocked, failing wire LUT. For a bounded number
 * of rounds it calls fix_chain on each and keeps those that still fail. fix_chain first reroutes
 * the wire LUT's input under budgets from budget_rule and vesk_wirelut_budget, once per wire LUT.
 * Failing that, it bypasses the wire LUT, tries one reroute of a second wire LUT behind it, and
 * undoes the bypass when any changed flop then has negative hold slack.
 */
#include "postroute/vesk_wirelut_removal.h"

#include <algorithm>
#include <cstdint>

#include "apply/vesk_apply_post_route.h"
#include "amm/amm_atom_mod_ops.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "cut/cut_atom_util.h"
#include "cut/cut_lcell_util.h"
#include "dev/dev_family.h"
#include "fitapi/fitapi_msgs.h"
#include "fitcc/fitcc_env.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "hdb/hdb_derived_option.h"
#include "msg/msg.h"
#include "sta/sta.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"
#include "vcm/vcm.h"
#include "vcm/vcm_types.h"

namespace {

constexpr int DEFAULT_GUARD = 100;
// The project's setup and hold guards of the wire-LUT budget.
constexpr int SETUP_GUARD_OPTION = 1213;
constexpr int HOLD_GUARD_OPTION = 1214;
// Rule reasons 2 and 3 of an ALM change do not lock a wire LUT.
constexpr uint64_t WIRELUT_TOLERATED_RULES = 12;

// The pass is on by default for only two device families; the config key can override this either
// way.
bool on_by_default() {
  const int family = VESK_DESIGN::Get()->get_family();
  return family == DEV_FAMILY_MORROWDALE || family == DEV_FAMILY_VARNEL;
}

// Default, then the project's assignment, then the key under its switch.
int settle_guard(int option, const char* set_key, const char* key) {
  // Later sources win: the config key, when its switch is on, overrides a project assignment,
  // which overrides the default of 100.
  int guard = DEFAULT_GUARD;
  if (const FITCC_ENV* env = VESK_DESIGN::Get()->m_fitcc_env)
    if (auto assigned = HDB_DERIVED_OPTION<4, 0>::get_single_option(
            const_cast<FITCC_ENV*>(env)->get_option_interface(), option, true))
      guard = assigned->get_value();
  if (cfg_is_on(set_key, false)) guard = cfg_get_int_value(key, DEFAULT_GUARD);
  return guard;
}

VESK_TDB_API* tdb() { return VESK_DESIGN::Get()->m_tdb_api.get(); }

// Returns the worst hold slack of a node, or TDB_NOTHING_MEASURED when the node is null.
int worst_hold_of(TDB_NODE* node) { return node ? sta_get_node_worst_hold_slack(node, true) : TDB_NOTHING_MEASURED; }

}  // namespace

// Both guards are settled once, at construction. m_msg_level is 2 when the debug switch is on and
// 3 otherwise.
VESK_WIRELUT_REMOVAL::VESK_WIRELUT_REMOVAL(VESK_FLOW* flow, const TDC_INCR_WNS_DOMAIN&)
    : VESK_ALGORITHM_BASE(flow, TDC_INCR_WNS_DOMAIN{}, "vesk_wirelut_removal"),
      m_netlist(VESK_DESIGN::Get()->m_atom_netlist),
      m_setup_guard(settle_guard(SETUP_GUARD_OPTION, "set_vesk_remove_wirelut_setup_guard",
                                 "vesk_remove_wirelut_setup_guard")),
      m_hold_guard(settle_guard(HOLD_GUARD_OPTION, "set_vesk_remove_wirelut_hold_guard",
                                "vesk_remove_wirelut_hold_guard")),
      m_msg_level(cfg_is_on("vesk_pr_wirelut_removal_debug_msg", false) ? 2 : 3) {
  if (vesk_debug_msg_enabled(m_msg_level)) {
    vesk_print_message(m_msg_level, "m_setup_guard : %d", m_setup_guard);
    vesk_print_message(m_msg_level, "m_hold_guard : %d", m_hold_guard);
  }
}

bool VESK_WIRELUT_REMOVAL::run() {
  // A disabled pass, or a missing change manager, returns true with nothing changed.
  if (!cfg_is_on("vesk_wirelut_removal", on_by_default())) return true;
  VESK_AMU* amu = VESK_AMU::Get();
  if (!amu || !amu->m_vcm) {
    FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_WIRELUT_REMOVAL_NOTHING_DONE("it needs the change manager (vesk_use_vcm)");
    return true;
  }
  VESK_PROFILE_SCOPE bin("Post Route Wirelut Removal", "VESK VESK_WIRELUT_REMOVAL");
  // The disconnect flag and flop tracking scopes stay in force for the whole pass.
  VESK_DISCONNECT_FLAG_SCOPE disconnect(true);
  const int rounds = cfg_get_int_value("vesk_max_remove_wirelut_iteration", 10);
  VESK_FLOP_TRACKING_SCOPE tracking(tdb());
  std::vector<CDB_ATOM_ITERM*> work;
  collect_candidates(work);
  const size_t found = work.size();
  bool fixed = false;
  // Each round retries only the inputs that still need a fix, up to
  // vesk_max_remove_wirelut_iteration rounds (default 10). A wire LUT already rerouted is not
  // rerouted again, so later rounds go to the bypass.
  for (int round = 0; round < rounds && !work.empty(); ++round) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL number of iterms to fix: %zu", work.size());
    std::vector<CDB_ATOM_ITERM*> next;
    for (CDB_ATOM_ITERM* input : work) {
      // needs_fix is asked again after each fix_chain, so only inputs still failing carry into the
      // next round.
      fixed |= fix_chain(input);
      if (needs_fix(input)) next.push_back(input);
    }
    work.swap(next);
  }
  // The summary reports how many inputs were found and how many still fail after the last round.
  FITAPI_MSGS_COMMON::FITAPI_FITTER_VESK_WIRELUT_REMOVAL_SUMMARY(static_cast<int>(found),
                                                                 static_cast<int>(work.size()));
  // Returns true if any fix_chain call succeeded in any round.
  return fixed;
}

void VESK_WIRELUT_REMOVAL::collect_candidates(std::vector<CDB_ATOM_ITERM*>& out) const {
  for (CDB_ATOM_NODE* atom : m_netlist->nodes(CDB_TRAVERSE::FLATTEN)) {
    // Only atoms that must sit in the periphery are considered, and every input of each is tested.
    if (!CUT_ATOM_UTIL::must_be_in_periphery(atom)) continue;
    for (CDB_ATOM_ITERM* iterm : atom->iterms())
      if (needs_fix(iterm)) out.push_back(iterm);
  }
}

bool VESK_WIRELUT_REMOVAL::needs_fix(CDB_ATOM_ITERM* periphery_input) const {
  if (!periphery_input) return false;
  CDB_ATOM_OTERM* source = periphery_input->get_source(CDB_TRAVERSE::LOCAL);
  if (!source) return false;
  CDB_ATOM_NODE* wirelut = source->get_my_node();
  // The source must be a wire LUT that an ALM change may touch, with the tolerated rule reasons
  // ignored.
  if (!CUT_LCELL_UTIL::atom_is_wire_lut(wirelut) || is_locked_wirelut(wirelut)) return false;
  VESK_TDB_API* api = tdb();
  // Negative hold slack or negative setup slack at the wire LUT's output marks the input.
  return worst_hold_of(api->m_tdb_netlist->get_tdb_node_from_oterm(source)) < 0 ||
         api->get_oterm_worst_slack(source) < 0;
}

bool VESK_WIRELUT_REMOVAL::locked_for_alm_change(CDB_ATOM_NODE* atom, bool tolerate_rules) const {
  VESK_MOD_CHECK request;
  request.op = AMM_OP_ALM_CHANGE;
  request.check_vimo = true;
  request.strict_timing_dont_touch = true;
  // When tolerating, the rule mask tells the check to ignore those reasons; null ignores none.
  request.ignored_drc_flags = tolerate_rules ? &WIRELUT_TOLERATED_RULES : nullptr;
  return VESK_DESIGN::Get()->cannot_modify_node(atom, request);
}

bool VESK_WIRELUT_REMOVAL::is_locked(CDB_ATOM_NODE* atom) const {
  // Only a wire LUT gets the tolerated rules; any other atom is checked strictly.
  return locked_for_alm_change(atom, CUT_LCELL_UTIL::atom_is_wire_lut(atom));
}

bool VESK_WIRELUT_REMOVAL::is_locked_wirelut(CDB_ATOM_NODE* atom) const { return locked_for_alm_change(atom, true); }

bool VESK_WIRELUT_REMOVAL::fix_chain(CDB_ATOM_ITERM* periphery_input) {
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* api = tdb();
  // Callers pass only inputs for which needs_fix held, so the local source should exist and be a
  // wire LUT; the checks below report otherwise.
  CDB_ATOM_NODE* wirelut = periphery_input->get_source(CDB_TRAVERSE::LOCAL)->get_my_node();
  if (!CUT_LCELL_UTIL::atom_is_wire_lut(wirelut))
    MSG_INTERNAL_ERROR::report("CUT_LCELL_UTIL::atom_is_wire_lut(wirelut)", "VESK", __FILE__, __LINE__);
  CDB_ATOM_ITERM* wirelut_iterm = CUT_LCELL_UTIL::get_wire_lut_iterm(wirelut);
  if (!wirelut_iterm) MSG_INTERNAL_ERROR::report("wirelut_iterm != nullptr", "VESK", __FILE__, __LINE__);
  CDB_ATOM_OTERM* driver = wirelut_iterm->get_source(CDB_TRAVERSE::LOCAL);
  // A missing or locked driver leaves nothing to reroute or bypass to, so nothing is changed.
  if (!driver || is_locked(driver->get_my_node())) return false;

  // This checkpoint lets a failed reroute be undone before the bypass is tried.
  const uint64_t before_reroute = amu->get_vcm_checkpoint();
  // A successful reroute returns at once and skips the flop hold check further down.
  if (reroute_with_budget(wirelut_iterm)) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL fix_chain reroute success ");
    return true;
  }
  amu->restore_vcm_checkpoint(before_reroute);
  const uint64_t before_bypass = amu->get_vcm_checkpoint();
  // The bypass connects the periphery input straight to driver. Its checkpoint is the one the hold
  // check below rolls back to.
  const bool bypassed = bypass_wirelut(driver, wirelut_iterm, periphery_input);
  if (!bypassed) {
    amu->restore_vcm_checkpoint(before_bypass);
  } else if (needs_fix(periphery_input)) {
    // The driver is itself a wire LUT that still fails: one reroute of its input.
    CDB_ATOM_NODE* second = driver->get_my_node();
    // After the bypass the periphery input's source is driver, so needs_fix now tests driver's
    // atom. That second wire LUT, if unlocked, gets one budgeted reroute, which is undone on its
    // own if it fails.
    if (!is_locked_wirelut(second)) {
      CDB_ATOM_ITERM* second_iterm = CUT_LCELL_UTIL::get_wire_lut_iterm(second);
      if (!second_iterm) MSG_INTERNAL_ERROR::report("src_wirelut_iterm != nullptr", "VESK", __FILE__, __LINE__);
      CDB_ATOM_OTERM* second_driver = second_iterm->get_source(CDB_TRAVERSE::LOCAL);
      if (second_driver && !is_locked(second_driver->get_my_node())) {
        const uint64_t before_second = amu->get_vcm_checkpoint();
        if (!reroute_with_budget(second_iterm)) amu->restore_vcm_checkpoint(before_second);
      }
    }
  }
  // If any changed flop has negative hold slack, everything is rolled back to before_bypass,
  // undoing the bypass and any second reroute, and false is returned.
  if (const VESK_FLOP_MAP* changed = sta_incr_get_changed_flops();
      changed && api->get_worst_hold_slack_of_flops(*changed, true, 0) < 0) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL has hold_violation \n");
    amu->restore_vcm_checkpoint(before_bypass);
    return false;
  }
  // Otherwise the result is whether the bypass was implemented.
  return bypassed;
}

bool VESK_WIRELUT_REMOVAL::reroute_with_budget(CDB_ATOM_ITERM* wirelut_input) {
  // Each wire LUT, keyed by atom id, gets at most one budgeted reroute per object; a repeat
  // returns false.
  if (!m_tried_wireluts.insert(wirelut_input->get_my_node()->get_id()).second) return false;
  VCM_IMPLEMENT_ARGS request;
  VESK_AMU* amu = VESK_AMU::Get();
  const auto rule = [this](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& b) { return budget_rule(t, b); };
  // Budgets cover up to 10 sinks, with budget_rule deciding each terminal's window.
  if (!tdb()->compute_delay_budgets(wirelut_input, 10, request.budgets, rule, true)) {
    if (vesk_debug_msg_enabled(m_msg_level))
      vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL cannot set budget! \n");
    return false;
  }
  // The reroute is queued, then implemented with the budgets; success means only that the
  // implementation status is VCM_STATUS_SUCCESS.
  amu->m_vcm->reroute(wirelut_input, false);
  amu->open_pending_window();
  return amu->implement_vcm_changes(&request).status == VCM_STATUS_SUCCESS;
}

bool VESK_WIRELUT_REMOVAL::budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget) const {
  VESK_TDB_API* api = tdb();
  const int slack = api->get_iterm_worst_slack(iterm);
  const int hold = worst_hold_of(api->get_iterm_node(iterm));
  // A terminal that meets both setup and hold gets false, and its budget is left alone.
  if (slack >= 0 && hold >= 0) return false;
  // routed starts unset. get_delay_info fills it only for one sink with one segment; otherwise
  // vesk_wirelut_budget returns it unchanged.
  ORVIK::DELAY_BUDGET routed{TDB_NOT_SET, TDB_NOT_SET};
  get_delay_info(iterm, routed.lower, routed.upper);
  budget = vesk_wirelut_budget(routed, slack, hold, m_setup_guard, m_hold_guard);
  if (vesk_debug_msg_enabled(m_msg_level))
    vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL set min_delay %d max_delay %d \n", budget.lower,
                       budget.upper);
  return true;
}

ORVIK::DELAY_BUDGET vesk_wirelut_budget(ORVIK::DELAY_BUDGET routed, int slack, int hold, int setup_guard,
                                        int hold_guard) {
  // An unset routed upper bound or unset slack leaves the routed window as the budget.
  if (routed.upper == TDB_NOT_SET || slack == TDB_NOT_SET) return routed;
  // A slack may be "no node" (0x7fffffff) beside a negative one: 64 bits, saturated.
  ORVIK::DELAY_BUDGET budget;
  // Example: routed (300, 500), slack -80, hold -20, both guards 100. Upper is 500 - 80 - 100 =
  // 320. Lower is 300 + 100 + 20 = 420, floored at 0.
  budget.upper = vesk_saturate_int(int64_t{routed.upper} + slack - setup_guard);
  budget.lower = std::max(0, vesk_saturate_int(int64_t{routed.lower} + hold_guard - hold));
  // An inverted window is reopened to 50 above lower, so the example above ends as (420, 470).
  if (budget.upper < budget.lower) budget.upper = vesk_saturate_int(int64_t{budget.lower} + 50);
  return budget;
}

void VESK_WIRELUT_REMOVAL::get_delay_info(CDB_ATOM_ITERM* iterm, int& min, int& max) const {
  VCM_BUDGET_TABLE table;
  VESK_AMU::Get()->m_vcm->get_current_delays_for_connection(iterm, table);
  // Only a connection to exactly one sink with exactly one segment is read; otherwise min and max
  // keep the caller's values.
  if (table.size() != 1) return;
  const auto& [sink, segments] = *table.begin();
  if (vesk_debug_msg_enabled(m_msg_level))
    vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL get_delay_info item:%s/%s[%d]",
                       sink->get_my_node()->get_name().c_str(), sink->get_wysiwyg_port_name().c_str(),
                       static_cast<int>(sink->get_port_index()));
  if (segments.size() != 1) return;
  min = segments.front().lower;
  max = segments.front().upper;
  if (vesk_debug_msg_enabled(m_msg_level)) vesk_print_message(m_msg_level, "VESK_WIRELUT_REMOVAL delay (%d, %d)", min, max);
}

bool VESK_WIRELUT_REMOVAL::bypass_wirelut(CDB_ATOM_OTERM* driver, CDB_ATOM_ITERM* wirelut_input,
                                          CDB_ATOM_ITERM* periphery_input) {
  CDB_ATOM_NODE* wirelut = wirelut_input->get_my_node();
  // Both checks assert the chain that fix_chain found: periphery input, fed by the wire LUT, fed
  // by driver.
  if (periphery_input->get_source(CDB_TRAVERSE::LOCAL)->get_my_node() != wirelut)
    MSG_INTERNAL_ERROR::report("periphery_iterm->get_source(CDB_TRAVERSE::LOCAL)->get_my_node() == wirelut", "VESK",
                               __FILE__, __LINE__);
  if (wirelut_input->get_source(CDB_TRAVERSE::LOCAL) != driver)
    MSG_INTERNAL_ERROR::report("wirelut_iterm->get_source(CDB_TRAVERSE::LOCAL) == driver_oterm", "VESK", __FILE__,
                               __LINE__);
  VESK_AMU* amu = VESK_AMU::Get();
  // The periphery input's connection is re-sourced from driver, which takes the wire LUT off its
  // path.
  VCM_CONNECTION connection = amu->diconnect_iterm_vcm(periphery_input);
  connection.set_source(driver);
  amu->connect_iterm_vcm(connection);
  // The wire LUT is deleted only when nothing else still reads it locally.
  if (!wirelut->has_fanout(CDB_TRAVERSE::LOCAL)) amu->delete_atom(wirelut);
  // The change is implemented without budgets, and the result is its implementation status.
  return amu->implement_vcm_changes(nullptr).status == VCM_STATUS_SUCCESS;
}
