// The judgement of a try: the accept rule, the legality step and the check
// that an undo restored the timing.
#include "apply/vesk_apply.h"
#include "h/vesk_atom_attr.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

bool VESK_APPLY::accept_test(VESK_APPLY_SOLN* soln, bool check_mi) {
  if (!m_dup_incremental) vesk_full_timing_update(m_tdb_api);
  refresh_wns_map();
  TDB_NODE* node = vesk_soln_target_node(soln);
  const int global_after = vesk_get_wns_cost(m_wns_map);
  const int local_after = node ? m_tdb_api->get_node_wns_cost(node) : 0;
  // The whole design's WNS cost may not fall.
  if (global_after < m_cost_before) return false;

  // Margins before and after are read against the same per-domain WNS.
  auto margin_now = [&] {
    m_tdb_api->assert_committed();
    return sta_get_min_margin(m_saved_wns_map, node, true);
  };
  const bool local_passes =
      (m_generator->accepts_local_tie() && local_after >= m_local_cost_before) ||
      local_after > m_local_cost_before || soln->area_cost() < 0 ||
      (m_generator->accepts_min_margin_gain() && node && margin_now() > m_margin_before);
  if (!local_passes) return false;
  if (!check_mi || m_generator->m_mi < 1 || !node) return true;
  const int gain = margin_now() - m_margin_before;
  if (gain >= m_generator->m_mi) return true;
  m_mi_shortfall = gain;
  return false;
}

bool VESK_APPLY::legalize_soln(VESK_APPLY_SOLN* soln) {
  const int target = soln->target_lab();
  const int source = soln->m_lab;
  if (source != -1 && source != target && !m_design->check_lab_legality(source, 0)) return false;
  for (int lab : soln->touched_labs())
    if (lab != target && lab != source && !m_design->check_lab_legality(lab, 0)) return false;
  if (target != -1) {
    VESK_BUMP_LEGALIZER legalizer(m_bump_blacklist.get());
    if (!legalizer.legalize_lab(target, 1, soln->m_iterm, &m_saved_wns_map, m_local_cost_before)) return false;
    // Kept all the same: the change itself passed, legalising cost timing.
    if (!accept_test(soln, false)) vesk_print_message(2, "** Timing worse after legalize");
  }
  return true;
}

void VESK_APPLY::undo_cost_check(VESK_APPLY_SOLN* soln) {
  bool ok = true;
  for (const auto& [domain, values] : m_wns_map) {
    const auto saved = m_undo_reference.find(domain);
    if (saved == m_undo_reference.end()) {
      vesk_print_message(2, "** Missing wns for domain %d-%d", domain[0], domain[1]);
      ok = false;
    } else if (saved->second[0] != values[0]) {
      vesk_print_message(2, "** Wns mismatch for domain %d-%d (%d != %d)", domain[0], domain[1],
                         saved->second[0], values[0]);
      ok = false;
    }
  }
  // A post-DFS try took no local baseline: there is nothing to compare.
  TDB_NODE* node = m_local_measured ? vesk_soln_target_node(soln) : nullptr;
  const int local = node ? m_tdb_api->get_node_wns_cost(node) : 0;
  if (m_local_measured && local != m_local_cost_before) {
    vesk_print_message(2, "** Local wns mismatch (%d != %d)", local, m_local_cost_before);
    ok = false;
  }
  if (node) {
    m_tdb_api->assert_committed();
    const int margin = sta_get_min_margin(m_wns_map, node, true);
    if (margin != m_margin_before) {
      vesk_print_message(2, "** Local margin mismatch (%d != %d)", margin, m_margin_before);
      ok = false;
    }
  }
  if (ok) return;
  vesk_print_message(2, "** Undo cost check failed");
  if (m_cfi_check == 2) VESK_ASSERT(ok);
}
