// ImproveLoc: retiming's move of a critical new register to a better LAB
// before its move is legalised.
#include <algorithm>

#include "cdb/cdb_atom_node.h"
#include "dup/vesk_loc_eval.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "legal/vesk_blegal.h"
#include "modify/vesk_ctree.h"
#include "timing/vesk_tdb_api.h"
#include "util/vesk_message.h"

// Nothing is tried when the try limit is zero or negative. Candidates come from the location
// evaluator run on the register's output and are ordered by decreasing margin. Ties keep the
// evaluator's order, so margins 5, 5, 3 with orders 2, 1, 0 are tried as order 1, order 2, then
// the margin-3 candidate. Skipped candidates (the excluded LAB, or no LAB) do not use up a try.
bool VESK_BUMP_LEGALIZER::ImproveLoc(CDB_ATOM_NODE* reg, int skip_lab, const VESK_WNS_MAP* wns_map, int threshold) {
  if (m_rtm_max_improve_loc <= 0) return false;
  CDB_ATOM_OTERM* out = reg->get_output_term_by_type(DB_REG_OUT);
  if (!out) return false;
  VESK_LOC_EVAL eval(out, wns_map, true, false);
  eval.evaluate_locations(nullptr, nullptr, 0, nullptr);
  std::vector<VESK_LOC_EVAL_CANDIDATE> candidates = eval.m_best;
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const VESK_LOC_EVAL_CANDIDATE& a, const VESK_LOC_EVAL_CANDIDATE& b) {
                     return a.margin != b.margin ? a.margin > b.margin : a.order < b.order;
                   });
  VESK_AMU* amu = VESK_AMU::Get();
  VESK_TDB_API* api = VESK_DESIGN::Get()->m_tdb_api.get();
  VESK_CTREE* tree = amu->ctree();
  // Every trial move and the final restore roll back to this one marker. It is freed on both the
  // success and the failure path.
  VESK_CTREE_MARKER* marker = tree->get_marker();
  int tries = 0;
  for (const VESK_LOC_EVAL_CANDIDATE& candidate : candidates) {
    // Only LABs are tried: a bare position is no place for a slot.
    if (candidate.lab == skip_lab || candidate.lab < 0) continue;
    amu->move_to_lab(reg, candidate.lab, -1, -1);
    // Changes are committed before the margin is read, so that the timing database sees the trial
    // position.
    api->commit_changes();
    const int margin = api->get_atom_margin(reg, *wns_map);
    if (margin > threshold) {
      // The trial move is undone before repacking, so repack_atom starts from the register's
      // original placement. A failed repack leaves the tree at the marker for the next candidate.
      tree->goto_marker(marker);
      if (repack_atom(candidate.lab, reg, false)) {
        tree->free_marker(marker);
        vesk_print_message(2, "ImproveLoc succeeded: margin = %d", margin);
        return true;
      }
    }
    if (++tries >= m_rtm_max_improve_loc) break;
  }
  // Timing is committed after the rollback, so the reported margin is that of the original
  // position.
  tree->goto_marker(marker);
  tree->free_marker(marker);
  api->commit_changes();
  vesk_print_message(2, "ImproveLoc failed: margin = %d", api->get_atom_margin(reg, *wns_map));
  return false;
}
