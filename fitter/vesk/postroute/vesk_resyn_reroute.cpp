/*
 * Rewrites a critical driver-to-sink connection in one of three ways, tried by implement in order.
 * Dup copies the driver LUT into its partner location to feed the sink and reroutes the driver's
 * latest input. Move and Swap run only when Dup fails and m_dup_only is false. Dup checks fanout,
 * LUT support and a free partner before begin_change, finds the late input through get_late_iterm,
 * takes its budgets from vesk_dup_budget_rule and hands the change to implement_and_check. Both
 * budget rules widen or shift a terminal's delay window from its setup margin and hold slack.
 */
#include "postroute/vesk_resyn_reroute.h"

#include <algorithm>
#include <cstdint>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "h/vesk_incr_route.h"
#include "sta/sta.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

namespace {
// A late input's budgets cover at most this many final sinks.
constexpr unsigned LATE_SINK_LIMIT = 10;

// Returns the hold slack of a timing node, or TDB_NOTHING_MEASURED for a null node, so a missing
// node never reaches sta.
int hold_of(TDB_NODE* node) { return node ? sta_get_node_worst_hold_slack(node, false) : TDB_NOTHING_MEASURED; }
}  // namespace

bool vesk_dup_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, const VESK_WNS_MAP& map) {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  const int64_t margin = tdb->get_iterm_margin(iterm, map);
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  int64_t lower = budget.lower, upper = budget.upper;
  // Example: margin 300 with budget (200, 1000). Upper grows by (300 - 200) / 2 = 50 to 1050. With
  // no node, or hold slack above 50, lower drops to 150; a lower bound of 50 or less is kept.
  if (margin > 200) {
    upper += (margin - 200) / 2;
    if (!(node && hold_of(node) <= 50) && lower > 50) lower -= 50;
  } else if (margin == 0) {
    // At zero margin the whole window moves earlier by at most 50 and by no more than lower. Lower
    // 30 gives (0, upper - 30); lower 120 gives (70, upper - 50).
    const int64_t d = std::min<int64_t>(lower, 50);
    upper -= d;
    lower -= d;
  }
  // The arithmetic runs in int64_t and is clamped back into the int fields only here.
  budget = {vesk_saturate_int(lower), vesk_saturate_int(upper)};
  return true;
}

bool vesk_move_swap_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, const VESK_WNS_MAP& map,
                                const CDB_ATOM_NODE* driver, const CDB_ATOM_NODE* sink) {
  const CDB_ATOM_NODE* atom = iterm->get_my_node();
  // Terminals on the driver or sink atom keep their budget unchanged.
  if (atom == driver || atom == sink) return true;
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  const int64_t margin = tdb->get_iterm_margin(iterm, map);
  // A margin of 200 or less leaves the budget as it is, but the rule still returns true.
  if (margin <= 200) return true;
  int64_t lower = budget.lower, upper = budget.upper;
  upper += (margin - 200) / 2;
  const int64_t hold = hold_of(tdb->get_iterm_node(iterm));
  // Example: hold 150 lets lower fall by (150 - 50) / 2 = 50, floored at 0; margin 400 lets upper
  // rise by 100.
  if (hold > 50) lower = std::max<int64_t>(0, lower - (hold - 50) / 2);
  budget = {vesk_saturate_int(lower), vesk_saturate_int(upper)};
  return true;
}

bool VESK_RESYN_AND_REROUTE_SOLN::implement() {
  // A successful Dup ends the search. Move is tried before Swap, and Swap runs only if Move
  // returns false.
  if (dup_late_arrival()) return true;
  if (m_dup_only) return false;
  return move_late_arrival() || swap_late_arrival();
}

CDB_ATOM_ITERM* VESK_RESYN_AND_REROUTE_SOLN::get_late_iterm(const CDB_ATOM_NODE* atom) const {
  const VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  // Each input is compared against the atom's worst margin; the first sourced input that equals it
  // wins, so ties go to iteration order.
  const int worst = tdb->get_atom_margin(atom, m_engine->m_wns_map);
  for (CDB_ATOM_ITERM* iterm : atom->iterms())
    if (iterm->get_source() && tdb->get_iterm_margin(iterm, m_engine->m_wns_map) == worst) return iterm;
  return nullptr;
}

CDB_ATOM_NODE* VESK_RESYN_AND_REROUTE_SOLN::copy_driver_for_sink(unsigned partner, const char* what) {
  VESK_AMU* amu = VESK_AMU::Get();
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  amu->open_pending_window();
  CDB_ATOM_NODE* copy = amu->m_vcm->duplicate_atom(m_oterm->get_my_node(), nullptr, 1);
  VESK_ASSERT(copy != nullptr);
  amu->set_gid(copy, partner, false);
  // m_iterm's connection is taken off, given the copy's combinational output as source and put
  // back. This sink is then fed by the copy, while the original driver keeps its other fanouts.
  VCM_CONNECTION connection = amu->diconnect_iterm_vcm(m_iterm);
  connection.set_source(copy->get_output_term_by_type(DB_COMB_OUT));
  amu->connect_iterm_vcm(connection);
  if (vesk_debug_msg_enabled(m_msg_level))
    vesk_print_message(m_msg_level, "%s %s -- %d %s", what, design->get_node_hpath(copy).c_str(),
                       static_cast<int>(copy->get_id()), design->get_location_name(static_cast<int>(partner)).c_str());
  return copy;
}

bool VESK_RESYN_AND_REROUTE_SOLN::dup_late_arrival() {
  CDB_ATOM_NODE* driver = m_oterm->get_my_node();
  // With fewer than two flattened fanouts there is no other load to split the sink away from.
  if (m_oterm->count_flatten_fanouts() < 2) return false;
  VESK_TRUTH_TABLE table;
  vesk_lutmask_from_lut(driver, false, table);
  // A function needing more than five inputs is rejected before any change is begun.
  if (vesk_lutmask_support_size(table) > 5) return false;
  if (!vesk_lut_partner_location_free(driver)) return false;
  // The worst margin may not be an input's: then there is nothing to reroute.
  CDB_ATOM_ITERM* late = get_late_iterm(driver);
  if (!late) return false;
  VCM_IMPLEMENT_ARGS request;
  const VESK_WNS_MAP& map = m_engine->m_wns_map;
  // Budgets are computed from present timing, before begin_change, over up to LATE_SINK_LIMIT
  // sinks of the late input.
  VESK_DESIGN::Get()->m_tdb_api->compute_delay_budgets(
      late, LATE_SINK_LIMIT, request.budgets,
      [&map](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& b) { return vesk_dup_budget_rule(t, b, map); }, true);
  begin_change(nullptr, true);
  VESK_AMU* amu = VESK_AMU::Get();
  // The copy goes to the driver's partner location, which was checked free above.
  copy_driver_for_sink(amu->get_partner_gid(driver->get_location_index()), "Dup late arrival");
  // The driver's late input is queued for reroute with the budgets built above;
  // implement_and_check then routes and judges the whole change.
  amu->reroute_iterm(late, 2, &request.budgets);
  return implement_and_check(nullptr, &request, nullptr, nullptr);
}
