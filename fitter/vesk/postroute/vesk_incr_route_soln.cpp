/*
 * Computes delay budgets for the Incremental Route solution and applies it. The sink's budgets,
 * and those of the loads on its routed pin, come from one of two budget rules. The sink is then
 * queued for reroute, and the change is implemented and checked. queue_reroutes must finish,
 * having called begin_change, before implement_and_check runs. A failed budget computation returns
 * before begin_change, so nothing is queued.
 */
#include "postroute/vesk_incr_route_soln.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "postroute/vesk_incr_route_trick.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "tdb/tdb_types.h"
#include "timing/vesk_tdb_api.h"
#include "timing/vesk_tdb_budget.h"
#include "util/vesk_message.h"
#include "vcm/vcm_types.h"

namespace {
// The stress factor is a float setting applied in double precision; the
// product truncates toward zero.
int stressed(int delay) { return vesk_saturate_int(static_cast<int64_t>(delay * static_cast<double>(vesk_ir_stress_factor))); }
}  // namespace

// Only the first fan-in edge of the sink's timing node is read. For example, with max rise 400,
// max fall 420, min rise 300, min fall 310, hold slack 50 and factor 0.95: lower = 310 − 50 = 260,
// and upper = max(stressed(400), 260) = 379, since 0.95f lies just under 0.95 and the product
// truncates.
bool vesk_connection_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, int msg_level) {
  VESK_TDB_API* tdb = VESK_DESIGN::Get()->m_tdb_api.get();
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  // Without a timing node or a fan-in edge, the budget stays as passed in and the rule still
  // succeeds.
  if (!node || node->fanin_edges_empty()) return true;
  const TDB_EDGE* edge = *node->begin_fanin();
  if (!edge) return true;
  const TDB_4_DELAYS d = edge->get_4_delays();
  budget.upper = std::min(d.max_rise, d.max_fall);
  budget.lower = std::max(d.min_rise, d.min_fall);
  const int hold = sta_get_node_worst_hold_slack(node, true);
  // Only positive hold slack loosens the minimum; zero or negative slack keeps it.
  if (hold > 0) {
    if (vesk_debug_msg_enabled(msg_level)) vesk_print_message(msg_level, "Min delay changed from %d by %d", budget.lower, hold);
    budget.lower = vesk_saturate_int(int64_t{budget.lower} - hold);
  }
  // An unmeasured maximum keeps its marker instead of being scaled. A measured one, once stressed,
  // never drops below the minimum.
  if (budget.upper != TDB_NOTHING_MEASURED) budget.upper = std::max(stressed(budget.upper), budget.lower);
  return true;
}

// Reads the sink's margin against the WNS map, its worst setup slack and its worst hold slack,
// then prints them before deciding. Without a timing node the hold slack is TDB_NOTHING_MEASURED.
bool vesk_vimo_connection_budget_rule(CDB_ATOM_ITERM* iterm, ORVIK::DELAY_BUDGET& budget, const VESK_WNS_MAP& map) {
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_TDB_API* tdb = design->m_tdb_api.get();
  const int margin = tdb->get_iterm_margin(iterm, map);
  const int slack = tdb->get_iterm_worst_slack(iterm);
  TDB_NODE* node = tdb->get_iterm_node(iterm);
  const int hold = node ? sta_get_node_worst_hold_slack(node, false) : TDB_NOTHING_MEASURED;
  vesk_print_message(2, "Delay Budget: setup=%d (%d) hold=%d (%d) -- %s %s", slack, budget.upper, hold, budget.lower,
                     design->get_location_name(static_cast<int>(iterm->get_my_node()->get_location_index())).c_str(),
                     design->get_iterm_name(iterm).c_str());
  // At zero margin only a negative hold slack refuses the segment. For example, lower 200 with
  // hold 30 becomes 170. Here the stressed maximum is not clamped to the minimum.
  if (margin == 0) {
    if (hold < 0) return false;
    budget.upper = stressed(budget.upper);
    budget.lower = vesk_saturate_int(int64_t{budget.lower} - hold);
    return true;
  }
  // For example, upper 500 becomes 550. A negative margin, or one from 1 to 300, falls through to
  // refusal.
  if (margin > 300) {
    budget.upper = vesk_saturate_int(int64_t{budget.upper} + 50);
    return true;
  }
  return false;
}

// The request filled by queue_reroutes carries the budgets into implement_and_check. The && keeps
// implement_and_check from running when no budget was computed.
bool VESK_INCR_ROUTE_SOLN::implement() {
  VCM_IMPLEMENT_ARGS request;
  return queue_reroutes(request) && implement_and_check(nullptr, &request, nullptr, nullptr);
}

bool VESK_INCR_ROUTE_SOLN::queue_reroutes(VCM_IMPLEMENT_ARGS& request) {
  VESK_DESIGN* design = VESK_DESIGN::Get();
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API::VESK_BUDGET_CALLBACK rule;
  // Both lambdas capture this, so the rule reads the engine's WNS map or m_msg_level when the
  // budgets are computed.
  if (m_vimo)
    rule = [this](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& b) {
      return vesk_vimo_connection_budget_rule(t, b, m_engine->m_wns_map);
    };
  else
    rule = [this](CDB_ATOM_ITERM* t, ORVIK::DELAY_BUDGET& b) { return vesk_connection_budget_rule(t, b, m_msg_level); };
  // Budgets cover at most vesk_ir_max_fanout final sinks reached from m_iterm.
  if (!design->m_tdb_api->compute_delay_budgets(m_iterm, static_cast<unsigned>(vesk_ir_max_fanout), request.budgets,
                                                rule, true))
    return false;
  begin_change(nullptr, false);
  std::vector<CDB_ATOM_ITERM*> shared;
  if (m_shared_iterms) shared = design->get_shared_tlp_iterms(m_iterm);
  amu->reroute_iterm(m_iterm, 0, nullptr);
  // The loads on the pin take the critical load's budget: one pin, one window.
  const auto own = request.budgets.find(m_iterm);
  // Copied once so that every shared load gets the same list. Without an own budget, each shared
  // load keeps its computed entry, or an empty one made by operator[].
  const std::vector<ORVIK::DELAY_BUDGET> copy = own != request.budgets.end() ? own->second : std::vector<ORVIK::DELAY_BUDGET>{};
  const bool has_own = own != request.budgets.end();
  for (CDB_ATOM_ITERM* other : shared) {
    amu->reroute_iterm(other, 0, nullptr);
    std::vector<ORVIK::DELAY_BUDGET>& list = request.budgets[other];
    if (has_own) list = copy;
  }
  return true;
}
