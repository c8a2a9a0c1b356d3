// The critical-path mode: per clock domain, the drivers around the nodes of
// the domain's minimum margin, generator passes while they keep succeeding
// and the WNS cost keeps improving.
#include <algorithm>

#include "apply/vesk_apply.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cfg/cfg.h"
#include "diag/vesk_fmax.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "skew/vesk_racad.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"
#include "util/vesk_profile.h"

namespace {

// Iterations of a domain without WNS gain, counted in total, that end it.
constexpr int MAX_NO_GAIN = 5;

}  // namespace

void VESK_APPLY::apply_crit_paths(std::vector<VESK_SOLN_GENERATOR*>& generators,
                                  const TDC_INCR_WNS_DOMAIN* domain) {
  refresh_wns_map();
  vesk_print_fmax(m_tdb_api, "Before VESK_APPLY::apply_crit_paths");
  // Under the host's global skew the dispatcher's mode decides, unless that
  // is the retiming utility's mode, which only the engine's own switch asks for.
  const bool global_skew = cfg_is_on("flow_call_global_skew_opt", false);
  if (global_skew && vesk_global_racad_mode != VESK_RACAD_RTM_UTILITY)
    vesk_apply_racad(static_cast<VESK_RACAD_MODE>(vesk_global_racad_mode), true);
  else if (m_use_racad)
    vesk_apply_racad(VESK_RACAD_RTM_UTILITY, false);
  // The skews moved every slack: the baseline is the skewed timing.
  if (vesk_racad_applied) refresh_wns_map();
  check_slack(true);
  apply_domains(generators, domain);
  if (m_use_racad || global_skew) vesk_remove_racad();
  vesk_print_fmax(m_tdb_api, "After VESK_APPLY::apply_crit_paths");
}

void VESK_APPLY::apply_crit_paths_one(VESK_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN* domain) {
  std::vector<VESK_SOLN_GENERATOR*> generators = {generator};
  apply_crit_paths(generators, domain);
}

void VESK_APPLY::apply_domains(std::vector<VESK_SOLN_GENERATOR*>& generators, const TDC_INCR_WNS_DOMAIN* domain) {
  VESK_PROFILE_SCOPE bin("vesk_apply_domains", "vesk_opto");
  if (domain) {
    apply_domain(generators, domain);
    return;
  }
  for (const TDC_INCR_WNS_DOMAIN& each : sta_get_wns_domains()) apply_domain(generators, &each);
}

bool VESK_APPLY::apply_domain(std::vector<VESK_SOLN_GENERATOR*>& generators, const TDC_INCR_WNS_DOMAIN* domain) {
  int no_gain = 0;
  bool any = false;
  bool iteration_succeeded = false;
  do {
    const int cost_before = vesk_get_wns_cost(m_wns_map);
    iteration_succeeded = false;
    for (VESK_SOLN_GENERATOR* generator : generators)
      iteration_succeeded = apply_generator_pass(generator, domain) || iteration_succeeded;
    any = any || iteration_succeeded;
    if (vesk_get_wns_cost(m_wns_map) <= cost_before) ++no_gain;
  } while (iteration_succeeded && no_gain < MAX_NO_GAIN);
  return any;
}

bool VESK_APPLY::apply_generator_pass(VESK_SOLN_GENERATOR* generator, const TDC_INCR_WNS_DOMAIN* domain) {
  VESK_MARKED_ATTR marked("marked", m_mod_util);
  m_marked = &marked;
  m_generator = generator;
  // A sweep goes on while one keeps a change. One that keeps a change without
  // beating the pass's best WNS cost marks its driver (judge_progress), so an
  // atom moved back and forth does not sweep for ever; more such sweeps than
  // the design had atoms would mean a pass feeding on its own copies.
  m_pass_best_cost = vesk_get_wns_cost(m_wns_map);
  const int max_idle_sweeps = m_design->m_atom_netlist->size(CDB_TRAVERSE::FLATTEN);
  int idle_sweeps = 0;
  bool any = false;
  for (int sweeps = 0;;) {
    const int best_before = *m_pass_best_cost;
    collect_critical_drivers(domain);
    if (vesk_max_driver_count > 0 && static_cast<int>(m_drivers.size()) > vesk_max_driver_count) {
      clear_drivers();
      break;
    }
    bool accepted = false;
    for (VESK_APPLY_DRIVER* driver : m_drivers) {
      generate_solns(driver);
      if (generator->m_not_bob) {
        if ((accepted = try_solns(false))) break;
      } else if (m_max_bob > 0 && static_cast<int>(m_solns.size()) > m_max_bob) {
        break;
      }
    }
    if (!generator->m_not_bob) {
      sort_pooled();
      accepted = try_solns(false);
    }
    clear_drivers();
    if (!accepted) break;
    any = true;
    if (generator->m_ma > 0 && ++sweeps >= generator->m_ma) break;
    if (*m_pass_best_cost == best_before && ++idle_sweeps >= max_idle_sweeps) break;
  }
  end_pass();
  return any;
}

void VESK_APPLY::collect_critical_drivers(const TDC_INCR_WNS_DOMAIN* domain) {
  VESK_MARKED_ATTR seen("seen", m_mod_util);
  VESK_WNS_MAP fresh;
  m_tdb_api->get_wns_map(fresh);
  for (TDB_NODE* node : sta_get_min_margin_nodes(m_tdb_api->m_tdb_netlist, fresh, domain))
    add_node_drivers(node, seen);
  std::stable_sort(m_drivers.begin(), m_drivers.end(), [](const VESK_APPLY_DRIVER* a, const VESK_APPLY_DRIVER* b) {
    if (a->index() != b->index()) return a->index() < b->index();
    return a->m_driver_oterm->get_my_node()->get_id() < b->m_driver_oterm->get_my_node()->get_id();
  });
}
