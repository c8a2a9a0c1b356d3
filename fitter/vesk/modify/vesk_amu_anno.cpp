// Annotation edits and the break-up of SLM pairs.
#include "timing/vesk_anno.h"
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "place/lab_manager.h"
#include "util/vesk_message.h"

// The record is logged even when deferred. A deferred call leaves the edges for a later
// annotation, such as the one in clear_deltas_and_roll.
void VESK_AMU::annotate_atom(CDB_ATOM_NODE* atom, bool inputs, bool outputs, bool deferred) {
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ANNO_RECORD(atom, inputs, outputs, deferred));
  if (!deferred) annotate_atom_edges(atom, inputs, outputs);
}

void VESK_AMU::annotate_atom_edges(CDB_ATOM_NODE* atom, bool inputs, bool outputs) {
  if (inputs) annotate_input_edges(atom, nullptr);
  if (outputs) annotate_output_edges(atom, nullptr);
}

void VESK_AMU::break_slm_pair(CDB_ATOM_NODE* atom, bool annotate_atom_itself, bool annotate_partner) {
  if (!m_lab_mgr || !m_lab_mgr->lut_is_slm(atom)) return;
  int ale = -1, frag = -1;
  const int lab = m_lab_mgr->lab_of_atom(atom, &ale, &frag);
  CDB_ATOM_NODE* atom2 = nullptr;
  // Only fragments 0 and 3 of a comb cell have a partner, at the mirrored fragment of the same
  // ALE. For example, ale 2 with 4 fragments per ALE gives slot 11 for frag 0 and slot 8 for frag
  // 3.
  if (atom->is_lcell_comb() && lab != -1 && ale != -1 && (frag == 0 || frag == 3))
    atom2 = m_lab_mgr->lab_slots(lab)[ale * m_lab_mgr->num_frags_per_ale() + 3 - frag];
  VESK_ASSERT(atom2 && m_lab_mgr->lut_is_slm(atom2));
  vesk_print_message(2, "%s", vesk_format("Break up SLM pair %d and %d", atom->get_id(), atom2->get_id()).c_str());
  // The deferred records are logged before the SLM data goes, and the edges are annotated only
  // after the deltas are cleared.
  if (annotate_atom_itself) annotate_atom(atom, true, false, true);
  if (annotate_partner) annotate_atom(atom2, true, false, true);
  delete_slm_data(atom);
  delete_slm_data(atom2);
  if (annotate_atom_itself) clear_deltas_and_roll(atom);
  if (annotate_partner) clear_deltas_and_roll(atom2);
}

void VESK_AMU::delete_slm_data(CDB_ATOM_NODE* atom) {
  if (!m_lab_mgr || !m_lab_mgr->lut_is_slm(atom)) return;
  std::vector<int> data;
  // The removed data is kept in the record so that the removal can be taken back.
  m_lab_mgr->remove_slm_data(atom, &data);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_DELETE_SLM_DATA_RECORD(atom, std::move(data)));
}

void VESK_AMU::clear_deltas_and_roll(CDB_ATOM_NODE* atom) {
  vesk_print_message(2, "%s", vesk_format("Clear deltas and roll %d", atom->get_id()).c_str());
  // Every input's delta goes to zero before the input edges are annotated again from scratch.
  for (CDB_ATOM_ITERM* iterm : atom->iterms()) set_anno_delta(iterm, 0, 0);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ANNO_RECORD(atom, true, false, false));
  annotate_input_edges(atom, nullptr);
}

void VESK_AMU::set_anno_delta(CDB_ATOM_ITERM* iterm, int d1, int d2) {
  TDB_NODE* node = m_tdb_api ? m_tdb_api->get_iterm_node(iterm) : nullptr;
  if (!node) return;
  if (is_tracking_enabled()) {
    const VESK_ANNO* anno = m_tdb_api->m_anno.get();
    // The old delta is read only when the current annotation is in use; otherwise zero delays are
    // recorded.
    const TDB_4_DELAYS old = anno && anno->use_curr_anno() ? anno->get_delta(node) : TDB_4_DELAYS{};
    add_change(new VESK_CTREE_SET_ANNO_DELTA_RECORD(node, old, d1, d2));
  }
  m_tdb_api->set_anno_delta(node, d1, d2);
}
