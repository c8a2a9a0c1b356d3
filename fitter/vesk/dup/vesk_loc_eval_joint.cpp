// Joint moves of an atom and the partner that feeds it in the same ALE: the
// connection between them keeps its delay, and both must improve.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "dup/vesk_cluster_gen.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_design.h"
#include "util/vesk_message.h"

// Every edge on that terminal is marked, so a repeated terminal is fixed each time; fixed edges
// keep their recorded delay in the predictions.
void VESK_LOC_EVAL::mark_fixed(std::vector<VESK_LOC_EVAL_EDGE>& edges, const CDB_ATOM_ITERM* iterm) {
  for (VESK_LOC_EVAL_EDGE& edge : edges)
    if (edge.iterm == iterm) edge.fixed = true;
}

// Scores moving this register together with the LUT partner that drives ff_iterm; m_best is
// emptied first, so an unmodifiable partner leaves no candidates at all.
void VESK_LOC_EVAL::evaluate_ff_iterm(CDB_ATOM_OTERM* partner_oterm, CDB_ATOM_ITERM* ff_iterm,
                                      const std::set<int>* excluded_labs) {
  if (m_dup_only) return;
  VESK_ASSERT(ff_iterm->get_my_node() == m_atom);
  m_best.clear();
  if (!VESK_DESIGN::Get()->is_atom_modifiable(partner_oterm->get_my_node(), true, true, true)) return;
  VESK_LOC_EVAL partner(partner_oterm, m_wns_map, true, false);
  m_best_move_margin = m_worst_margin;
  // Both evaluators measure against this one's worst margin, so a cluster counts only when it
  // beats it on both sides.
  partner.m_worst_margin = partner.m_best_move_margin = partner.m_best_dup_margin = m_worst_margin;
  partner.m_log = m_log;
  m_move_only = true;
  // The shared connection is fixed on both sides, since it stays inside the ALE wherever the pair
  // goes.
  mark_fixed(m_fanin, ff_iterm);
  mark_fixed(partner.m_fanout, ff_iterm);
  evaluate_hull_clusters(partner, excluded_labs);
}

void VESK_LOC_EVAL::evaluate_hull_clusters(VESK_LOC_EVAL& partner, const std::set<int>* excluded_labs) {
  VESK_CLUSTER_GEN clusters(m_atom, partner.m_atom);
  while (const VESK_CLUSTER_CANDIDATE* cluster = clusters.next()) {
    if (excluded_labs && excluded_labs->count(cluster->lab)) continue;
    // Cluster centres are rounded to the nearest grid position, e.g. 3.5 becomes 4.
    const int x = static_cast<int>(cluster->x + 0.5f);
    const int y = static_cast<int>(cluster->y + 0.5f);
    int move = 0, dup = 0, partner_move = 0, partner_dup = 0;
    if (!predict(x, y, cluster->lab, -1, move, dup) ||
        !partner.predict(x, y, cluster->lab, -1, partner_move, partner_dup))
      continue;
    // The pair is only as good as its weaker half; e.g. 30 and 12 score 12.
    const int joint = std::min(move, partner_move);
    if (joint <= m_worst_margin) continue;
    if (joint > m_best_move_margin) {
      m_best_move_margin = partner.m_best_move_margin = joint;
      if (m_log) vesk_print_message(2, "NEW BEST MOVE [%d,%d] cl: %d  margin: %+d", x, y, cluster->lab, joint);
    }
    // Every cluster beating the worst margin is kept, not just each new best.
    m_best.push_back({0, cluster->lab, joint, x, y, static_cast<int32_t>(m_best.size())});
  }
}
