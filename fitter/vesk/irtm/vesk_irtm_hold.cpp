// Hold repair of a kept in-routing move: the worst violated pin is rerouted
// slower under a delay budget, delayed by a buffer LUT, or the register is
// moved further; the move waits on the stack until the violations are gone.
#include <cstdint>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_logical_port.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_repairs.h"
#include "irtm/vesk_irtm_util.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_budget.h"

// Returns the node's worst hold slack. When the slack is negative and launch is given, it walks
// back through the sources that share that exact slack until a register node is reached. Where no
// source matches, it takes the first register source seen instead. If neither exists, *launch ends
// as null. When the slack is non-negative, *launch is left untouched.
int irtm_hold_slack_and_launch(TDB_NODE* node, TDB_NODE** launch) {
  const int slack = sta_get_node_worst_hold_slack(node, true);
  if (slack >= 0 || !launch) return slack;
  *launch = nullptr;
  for (TDB_NODE* current = node; current;) {
    if (current->has_flag(tdb_node_flag::REGISTER_KIND)) {
      *launch = current;
      break;
    }
    // A register's node carries its own capture slack, not the launch's:
    // the path start is taken when no source shares the slack.
    TDB_NODE* next = nullptr;
    TDB_NODE* start = nullptr;
    for (const TDB_EDGE* edge : current->fanin_edges(irtm_is_keeper_kind(current) ? 2 : 3)) {
      TDB_NODE* source = edge->get_src_node();
      if (sta_get_node_worst_hold_slack(source, true) == slack) {
        next = source;
        break;
      }
      if (!start && source->has_flag(tdb_node_flag::REGISTER_KIND)) start = source;
    }
    current = next ? next : start;
  }
  return slack;
}

// A negative hold shifts both bounds up by the margin, but by no more than the violation. For
// example, hold -30 with margin 20 adds 20, and with margin 50 adds 30. A non-negative hold with
// zero margin lowers only the lower bound by 95% of the upper bound, so an upper of 1000 takes 950
// off. Any other case returns false and leaves the budget unchanged.
bool irtm_hold_budget_rule(int hold, int margin, ORVIK::DELAY_BUDGET& budget) {
  // A node without a hold value has nothing to repair.
  if (hold == IRTM_NOT_SET) return false;
  if (hold < 0) {
    // Never below 0: a pin worse than the captured WNS is not made faster here.
    const int64_t delta = std::max<int64_t>(0, std::min<int64_t>(margin, -int64_t{hold}));
    if (delta == 0) return false;
    budget.lower = vesk_saturate_int(budget.lower + delta);
    budget.upper = vesk_saturate_int(budget.upper + delta);
    irtm_print("    Delay Budget (hold): {%d, %d} +%d", budget.lower, budget.upper, static_cast<int>(delta));
    return true;
  }
  if (margin != 0) return false;
  const int64_t delta = static_cast<int64_t>(budget.upper * 0.95);
  budget.lower = vesk_saturate_int(budget.lower - delta);
  irtm_print("    Delay Budget (setup): {%d, %d} +%d", budget.lower, budget.upper, vesk_saturate_int(delta));
  return true;
}

bool irtm_hold_delay_budget(VESK_TDB_API* api, const VESK_WNS_MAP& map, CDB_ATOM_ITERM* iterm,
                            ORVIK::DELAY_BUDGET& budget) {
  // A pin with no timing node becomes IRTM_NOT_SET and gets no budget.
  TDB_NODE* node = api->get_iterm_node(iterm);
  const int hold = node ? sta_get_node_worst_hold_slack(node, true) : IRTM_NOT_SET;
  return irtm_hold_budget_rule(hold, api->get_iterm_margin(iterm, map), budget);
}

// Picks one repair for the worst hold violation of the kept move. It fails once m_hold_iterations
// repairs were made, on a null port, on a port without a timing node, and on an unset slack. Ports
// whose atom is gone, or whose slack is no longer negative, are dropped from the list. The repair
// choices are tried in this order: reroute the pin, add a wire LUT, move the launching register
// backward, or move the sink register forward.
bool IRTM_ENGINE::fix_hold(int, std::vector<IRTM_OBJ*>& list) {
  IRTM_DOMAIN* irtm_dom = &m_domain;
  VESK_ASSERT(irtm_dom->hold_failures()->size() > 0);
  if (m_domain.m_repair_count >= m_domain.m_hold_iterations) return false;
  std::vector<CDB_ATOM_LOGICAL_PORT>& failures = m_domain.m_hold_failures;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  int worst = 0;
  TDB_NODE* worst_node = nullptr;
  TDB_NODE* worst_launch = nullptr;
  for (size_t i = 0; i < failures.size();) {
    const CDB_ATOM_LOGICAL_PORT& port = failures[i];
    if (port.is_null()) return false;
    if (!vesk_atom_of_logical_port(port)) {
      failures.erase(failures.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const CDB_ATOM_ITERM* iterm = design->get_iterm_of_logical_port(port);
    TDB_NODE* node = iterm ? m_tdb_api->get_iterm_node(iterm) : nullptr;
    if (!node) return false;
    TDB_NODE* launch = nullptr;
    const int slack = irtm_hold_slack_and_launch(node, &launch);
    // worst starts at 0, so only negative slacks are picked.
    if (slack < worst) {
      worst = slack;
      worst_node = node;
      worst_launch = launch;
    } else if (slack == worst && worst_node && worst_node->get_iterm()) {
      // On a tie a pin of a bypassed register gives way.
      const IRTM_FF* ff = get_or_create_ff(worst_node->get_iterm()->get_my_node());
      if (ff && ff->is_bypassed()) {
        worst_node = node;
        worst_launch = launch;
      }
    }
    if (slack == IRTM_NOT_SET) return false;
    if (slack >= 0)
      failures.erase(failures.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  // No negative slack remains, so the list is cleared and the move may be committed.
  if (worst >= 0) {
    failures.clear();
    irtm_print("    hold fix PASSED");
    return true;
  }
  const CDB_ATOM_ITERM* iterm = worst_node->get_iterm();
  CDB_ATOM_NODE* sink_atom = iterm->get_my_node();
  IRTM_FF* sink = get_or_create_ff(sink_atom);
  IRTM_FF* launching = worst_launch && worst_launch->get_atom() ? get_or_create_ff(worst_launch->get_atom()) : nullptr;
  irtm_print("    hold_slack DEGRADED: %d  ( setup = %d  %s )", worst, m_tdb_api->get_node_worst_slack(worst_node),
             util()->location_text(static_cast<int>(sink_atom->get_location_index())).c_str());
  const CDB_ATOM_LOGICAL_PORT pin_port(iterm);
  IRTM_OBJ* repair = nullptr;
  auto request = [&](IRTM_OBJ* obj, int kind) {
    obj->m_kind = kind;
    obj->m_scheduled_mask |= 1 << kind;
    repair = obj;
  };
  const int top_kind = top().m_kind;
  // Reroute is chosen only if it is not already scheduled on this pin; the register moves must
  // match the kind of the top move.
  if (IRTM_PIN* pin = m_settings.m_fix_hold_reroute ? get_or_create_pin(pin_port) : nullptr;
      pin && !(pin->m_scheduled_mask & (1 << IRTM_REROUTE))) {
    request(pin, IRTM_REROUTE);
  } else if (IRTM_PIN* pin = m_settings.m_fix_hold_wirelut ? get_or_create_pin(pin_port) : nullptr;
             pin && !pin->was_tried(IRTM_WIRELUT)) {
    request(pin, IRTM_WIRELUT);
  } else if (top_kind == IRTM_BACKWARD && launching && launching != sink && !launching->was_tried(IRTM_BACKWARD)) {
    request(launching, IRTM_BACKWARD);
  } else if (top_kind == IRTM_FORWARD && sink && !sink->was_tried(IRTM_FORWARD)) {
    request(sink, IRTM_FORWARD);
  }
  if (!repair) {
    irtm_print("    hold_slack DEGRADATION cannot be fixed");
    return false;
  }
  // The chosen object is flagged as a repair and returned through list.
  repair->m_repair = true;
  list.push_back(repair);
  return true;
}
