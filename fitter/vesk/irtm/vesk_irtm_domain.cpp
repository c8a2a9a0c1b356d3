/*
 * Sets up the in-routing retimer's per-domain record. Its limits come from configuration with
 * defaults, and domain_wns looks the domain up in a fresh WNS map from the timing interface.
 * start_pass resets the slacks, counters and log prefix for a pass, and reset_implement_args
 * empties the change manager request between implements.
 */
#include "irtm/vesk_irtm_domain.h"

#include "cfg/cfg.h"
#include "h/vesk_design.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

IRTM_DOMAIN::IRTM_DOMAIN()
    : m_max_non_crit_iterations(cfg_get_int_value("vesk_vimo_max_non_crit_iterations", 1)),
      m_crit_iterations(cfg_get_int_value("vesk_vimo_crit_iterations", 100)),
      m_setup_iterations(cfg_get_int_value("vesk_vimo_setup_iterations", 4)),
      m_hold_iterations(cfg_get_int_value("vesk_vimo_hold_iterations", 8)),
      m_max_batch_size(cfg_get_int_value("vesk_vimo_max_batch_size", 12)),
      m_crit_range(cfg_get_int_value("vesk_vimo_crit_range", 1)) {}

int IRTM_DOMAIN::domain_wns() const {
  if (!m_domain) return IRTM_NOT_SET;
  VESK_WNS_MAP map;
  VESK_DESIGN::Get()->m_tdb_api->get_wns_map(map);
  auto it = map.find(*m_domain);
  return it == map.end() ? IRTM_NOT_SET : it->second[1];
}

void IRTM_DOMAIN::start_pass(const TDC_INCR_WNS_DOMAIN* key, int pass, int cost, int worst_slack) {
  m_current_cost = cost;
  // All four slacks start at the slack of the queue's worst object, so the first comparisons of a
  // pass are against that value.
  m_move_min_slack = m_start_slack = m_domain_wns = m_prev_domain_wns = worst_slack;
  m_spread = m_repair_count = m_non_critical_count = m_critical_count = m_move_counter = m_accepted_count = 0;
  m_critical = true;
  m_domain = key;
  // The prefix holds elements 2 and 3 of the key plus the pass number. For example, key elements 3
  // and 7 on pass 0 give "[3 7][0]".
  m_log_prefix = vesk_format("[%d %d][%d]", (*key)[2], (*key)[3], pass);
}

void IRTM_DOMAIN::reset_implement_args() {
  m_implement_args.options[0] = m_implement_args.options[1] = false;
  m_implement_args.reserved.clear();
  m_implement_args.budgets.clear();
}
