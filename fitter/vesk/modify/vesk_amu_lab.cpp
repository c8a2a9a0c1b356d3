// LAB membership, cluster coordinates and location gid.
#include "modify/vesk_ctree.h"
#include "modify/vesk_ctree_records.h"
#include "timing/vesk_tdb_api.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "lchip/lchip_vimo_manager.h"
#include "place/lab_manager.h"
#include "place/place_db.h"
#include "redb/cdb_re_routing_incremental_db.h"
#include "util/vesk_message.h"
#include "vcm/vcm.h"

void VESK_AMU::lab_position(const CDB_ATOM_NODE* atom, int& lab, int& ale, int& frag) const {
  lab = ale = frag = -1;
  if (m_lab_mgr) lab = m_lab_mgr->lab_of_atom(atom, &ale, &frag);
  if (lab == -1) ale = frag = -1;
}

void VESK_AMU::add_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag) {
  if (lab == -1) return;
  VESK_ASSERT(m_lab_mgr);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ADD_TO_LAB_RECORD(atom, lab, ale, frag));
  add_to_lab_impl(atom, lab, ale, frag);
}

// The LAB edits need the placer's LAB manager, which no stage after routing has.
void VESK_AMU::remove_from_lab(CDB_ATOM_NODE* atom) {
  VESK_ASSERT(m_lab_mgr);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_ADD_TO_LAB_RECORD(atom, -1, -1, -1));
  add_to_lab_impl(atom, -1, -1, -1);
}

void VESK_AMU::add_to_lab_impl(CDB_ATOM_NODE* atom, int lab, int ale, int frag) {
  const std::pair<int, int> old_ale = ale_refresh_before(atom);
  if (VESK_DESIGN::Get()->m_strategy == VESK_POST_QUENCH) m_lab_mgr->note_ale_change(lab, ale);
  if (lab == -1)
    m_lab_mgr->remove_atom_from_lab(atom);
  else
    m_lab_mgr->add_atom_to_lab(atom, lab, ale, frag);
  ale_refresh_after({lab, ale});
  ale_refresh_after(old_ale);
}

void VESK_AMU::set_location(CDB_ATOM_NODE* atom, int lab, float x, float y, bool annotate) {
  if (lab != -1) VESK_ASSERT(m_lab_mgr);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_SETLOC_RECORD(atom, lab, x, y, annotate));
  set_location_impl(atom, lab, -1, -1, x, y, annotate);
}

void VESK_AMU::set_location_impl(CDB_ATOM_NODE* atom, int lab, int ale, int frag, float x, float y,
                                 bool annotate) {
  if (lab != -1) add_to_lab_impl(atom, lab, ale, frag);
  atom->set_eplace_location(x, y);
  if (annotate) {
    annotate_input_edges(atom, nullptr);
    annotate_output_edges(atom, nullptr);
  }
}

void VESK_AMU::move_to_lab(CDB_ATOM_NODE* atom, int lab, int ale, int frag) {
  VESK_ASSERT(m_lab_mgr);
  float lab_x = 0, lab_y = 0;
  const bool ok = m_lab_mgr->get_lab_location(lab, lab_x, lab_y);
  VESK_ASSERT(ok);
  const int x = static_cast<int>(static_cast<double>(lab_x) + 0.5);
  const int y = static_cast<int>(static_cast<double>(lab_y) + 0.5);
  if (is_tracking_enabled()) add_change(new VESK_CTREE_MOVE_TO_LAB_RECORD(atom, x, y, lab, ale, frag));
  move_to_lab_impl(atom, x, y, lab, ale, frag);
}

void VESK_AMU::move_to_lab_impl(CDB_ATOM_NODE* atom, int x, int y, int lab, int ale, int frag) {
  const std::pair<int, int> old_ale = ale_refresh_before(atom);
  if (VESK_DESIGN::Get()->m_strategy == VESK_POST_QUENCH) m_lab_mgr->note_ale_change(lab, ale);
  m_lab_mgr->add_atom_to_lab(atom, lab, ale, frag);
  // Before BLE placement the coordinates are the placer's own.
  if (VESK_DESIGN::Get()->m_strategy != VESK_PRE_APL_BLE)
    atom->set_eplace_location(static_cast<float>(x), static_cast<float>(y));
  annotate_input_edges(atom, nullptr);
  annotate_output_edges(atom, nullptr);
  ale_refresh_after({lab, ale});
  ale_refresh_after(old_ale);
}

void VESK_AMU::set_gid(CDB_ATOM_NODE* atom, unsigned gid, bool in_routing) {
  if (m_vcm) {
    // The change manager handles in-routing registers itself.
    if (gid == atom->get_location_index()) return;
    const bool ok = m_vcm->set_location(atom, gid);
    VESK_ASSERT(ok);
    open_pending_window();
    VESK_DESIGN::Get()->note_placement_changed();
    return;
  }
  if (is_tracking_enabled()) add_change(new VESK_CTREE_GID_RECORD(atom, in_routing, gid));
  set_gid_impl(atom, gid, in_routing);
}

void VESK_AMU::set_gid_impl(CDB_ATOM_NODE* atom, unsigned gid, bool in_routing) {
  const unsigned old = atom->get_location_index();
  if (gid == old) return;
  // In-routing slots are kept by the timing interface's slot manager, which
  // exists only after routing without the change manager; elsewhere the flag
  // changes nothing. The flag marks a register moving into or out of a slot
  // (an undo sends it back with the same flag), so only the slot end of the
  // move concerns the manager.
  LCHIP_VIMO_MANAGER* vimo = in_routing && m_tdb_api ? m_tdb_api->m_vimo_manager.get() : nullptr;
  const CDB_ATOM_ITERM* clock = vimo ? atom->get_input_term_by_type(DB_CLOCK) : nullptr;
  CDB_ATOM_OTERM* clock_source = clock ? clock->get_source(CDB_TRAVERSE::FLATTEN) : nullptr;
  if (vimo && old != CDB_ATOM_NO_LOCATION && vimo->is_slot(old)) {
    vimo->unplace(old);
    if (CDB_RE_ROUTING_INCREMENTAL_DB* record = m_tdb_api->m_incr_routing_db.get()) {
      if (clock_source) record->mark_oterm_with_changing_routing(clock_source);
      record->mark_vimo_register_to_be_unplaced(atom);
    }
    vimo->incremental_unroute_vimo_clock(atom);
  }
  const bool placed = PLACE_DB::get()->place_atom(atom, gid, -1, true);
  VESK_ASSERT(placed);
  if (vimo && gid != CDB_ATOM_NO_LOCATION && vimo->is_slot(gid)) {
    const bool legal = vimo->place(gid, clock_source, clock && clock->is_inverted(), true);
    VESK_ASSERT(legal);
  }
  if (!m_tdb_api) return;
  // Both locations change, in every mode: the port-mapping update of the next
  // commit takes them.
  if (gid == CDB_ATOM_NO_LOCATION) {
    m_tdb_api->record_modified_atom(atom);
  } else {
    m_tdb_api->record_new_atom(atom);
    m_tdb_api->record_changed_location(gid);
  }
  if (old != CDB_ATOM_NO_LOCATION) m_tdb_api->record_changed_location(old);
}
