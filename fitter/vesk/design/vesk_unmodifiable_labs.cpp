// LABs withdrawn from a fast recompile's routing preservation, and the LAB
// clean-up the dispatcher runs at the end of its stage.
#include <cmath>
#include <utility>
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cfg/cfg.h"
#include "dev/dygr_die_info.h"
#include "dev/dygr_place_info.h"
#include "h/vesk_design.h"
#include "lesto/lesto_recompile.h"
#include "place/lab_manager.h"
#include "place/place_db.h"

namespace {

bool has_lutram(const std::vector<CDB_ATOM_NODE*>& slots) {
  for (const CDB_ATOM_NODE* atom : slots)
    if (atom && atom->is_lutram()) return true;
  return false;
}

void veto(unsigned gid) { LESTO_RECOMPILE_OP::set_veto_routing_preservation(gid); }

// Puts each atom on its gid. Out first, so that an atom may take a gid
// another one leaves; PLACE_DB follows, so that the host's next commit finds
// each gid where it is.
void move_to_gids(const DYGR_PLACE_INFO& place, const std::vector<std::pair<CDB_ATOM_NODE*, unsigned>>& moves) {
  PLACE_DB* db = PLACE_DB::get();
  if (db)
    for (const auto& [atom, gid] : moves) db->place_atom(atom, CDB_ATOM_NO_LOCATION, -1, false);
  for (const auto& [atom, gid] : moves) {
    const int element = place.get_place_block(gid)->get_element_enum();
    if (db)
      db->place_atom(atom, gid, element, false);
    else
      atom->set_location(gid, element);
  }
}

}  // namespace

void VESK_DESIGN::invalidate_unmodifiable_labs() {
  FMAIN_LAB_MANAGER* labs = lab_view();
  if (m_post_route_full_reroute && cfg_is_on("vesk_invalidate_unmodifiable_labs", true)) {
    for (int lab = 0; lab < labs->num_labs(); ++lab) {
      const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
      if (labs->is_lab_modifiable(lab) && !has_lutram(slots)) continue;
      for (const CDB_ATOM_NODE* atom : slots)
        if (atom && atom->get_location_index() != CDB_ATOM_NO_LOCATION) veto(atom->get_location_index());
    }
  }
  // Atoms follow their LAB's position; the new locations are not recorded in
  // the change tree, the LAB position being the record.
  std::vector<std::pair<CDB_ATOM_NODE*, unsigned>> moves;
  for (int lab = 0; lab < labs->num_labs(); ++lab) {
    float fx = 0.0f, fy = 0.0f;
    if (!labs->is_lab_modifiable(lab) || !labs->get_lab_location(lab, fx, fy)) continue;
    const int x = static_cast<int>(fx + 0.5f);
    const int y = static_cast<int>(fy + 0.5f);
    const std::vector<CDB_ATOM_NODE*> slots = labs->lab_slots(lab);
    for (size_t slot = 0; slot < slots.size(); ++slot) {
      CDB_ATOM_NODE* atom = slots[slot];
      if (!atom || !(atom->is_lcell_comb() || atom->is_ff())) continue;
      const unsigned gid = m_place_info->get_lab_slot_gid(x, y, static_cast<int>(slot));
      if (gid == DEV_ILLEGAL_GLOBAL_ID) continue;  // the LAB sits off the LAB grid
      const unsigned old_gid = atom->get_location_index();
      if (gid != old_gid) {
        moves.emplace_back(atom, gid);
        veto(gid);
        if (old_gid != CDB_ATOM_NO_LOCATION) veto(old_gid);
      } else if (m_post_route_full_reroute) {
        veto(gid);
      }
    }
  }
  move_to_gids(*m_place_info, moves);
  reset_pulse_widths(false);
  infer_dedicated_disable();
  repair_sdata_dedicated_disable();
}

void VESK_DESIGN::veto_routing_preservation(const CDB_ATOM_NODE* node) {
  if (!m_recompile_place_fixup) return;
  for (const CDB_ATOM_ITERM* iterm : node->iterms()) {
    const CDB_ATOM_OTERM* source = iterm->get_source(CDB_TRAVERSE::FLATTEN);
    if (!source) continue;
    const CDB_ATOM_NODE* driver = source->get_my_node();
    if (!(driver->is_ff() || driver->is_lcell_comb())) continue;
    const int lab = m_lab_mgr ? m_lab_mgr->lab_of_atom(driver) : -1;
    if (lab != -1 && m_lab_mgr->is_lab_modifiable(lab)) veto_atom_routing_preservation(driver);
  }
}
