// Slot registers of an accepted move into ALM registers at the same (x, y),
// kept only when that costs neither setup nor hold.
#include <vector>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_atom_util.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_init_state.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_util.h"
#include "irtm/vesk_vimo_scheduling.h"
#include "modify/vesk_vcm_status.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"

// Walks m_move_stack from its back, the top move, to its front, so registers of later moves come
// first. For each id in a move's m_created_atoms, it keeps the atom only when the netlist still
// returns one for the id, the atom is a register and util() classes it as in-routing. Ids with no
// atom are skipped.
std::vector<CDB_ATOM_NODE*> IRTM_ENGINE::new_slot_registers() const {
  std::vector<CDB_ATOM_NODE*> regs;
  for (auto move = m_move_stack.rbegin(); move != m_move_stack.rend(); ++move)
    for (const unsigned id : move->m_created_atoms)
      if (CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id))
        if (atom->is_ff() && util()->is_vimo(atom)) regs.push_back(atom);
  return regs;
}

bool IRTM_ENGINE::convert_one_to_alm(CDB_ATOM_NODE* reg) {
  const int power_up = m_initial_state->get_power_up(reg);
  if (power_up == IRTM_PU_HIGH) return false;
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  const VESK_LOCATION where = vesk_gid_to_location(*design->m_place_info, design->m_route_info, reg->get_location_index());
  std::vector<CDB_ATOM_ITERM*> loads;
  // The loads are copied out first because change_iterms_source rewires the very fanout this loop
  // would otherwise walk.
  for (CDB_ATOM_ITERM* load : reg->get_output_term_by_type(DB_REG_OUT)->fanout()) loads.push_back(load);
  // The duplicate's second argument is true only for a don't-care power-up.
  CDB_ATOM_OTERM* q = vesk_dup_ff_with_same_input(reg, power_up == IRTM_PU_DONT_CARE);
  CDB_ATOM_NODE* copy = q->get_my_node();
  m_amu->change_iterms_source(loads, q);
  const auto sites = m_amu->find_all_locations_at_xy(
      copy, {static_cast<unsigned>(where.x), static_cast<unsigned>(where.y)});
  if (sites.empty()) return false;
  // Only the first site returned is used.
  m_amu->set_gid(copy, sites.front().first, false);
  m_amu->delete_atom(reg);
  return true;
}

// Converts the registers, then implements the whole batch through the change manager and judges it
// once against the WNS cost read before any edit.
bool IRTM_ENGINE::convert_vimo_to_alm(const std::vector<CDB_ATOM_NODE*>& regs) {
  const int reference = util()->wns_cost();
  std::vector<unsigned> taken;
  const bool saved_flag = m_amu->m_vcm_disconnect_mode;
  m_amu->m_vcm_disconnect_mode = true;
  const auto done = [&](bool kept) {
    m_amu->m_vcm_disconnect_mode = saved_flag;
    return kept;
  };
  const VESK_DESIGN* design = VESK_DESIGN::Get();
  for (CDB_ATOM_NODE* reg : regs) {
    // A register is handled when it is in-routing marked, or when it is not movable. An unmarked,
    // movable register is skipped.
    if (!CUT_ATOM_UTIL::is_vimo_marked_reg(reg) && design->is_movable_register(reg)) continue;
    taken.push_back(reg->get_id());
    // The first failure ends the batch. Registers already converted are not put back here.
    if (!convert_one_to_alm(reg)) {
      irtm_print("    Failed to convert to VIMO %d %s\n", static_cast<int>(reg->get_id()),
                 util()->location_text(reg->get_location_index()).c_str());
      return done(false);
    }
  }
  // When every register was skipped, nothing is implemented and the result counts as kept.
  if (taken.empty()) return done(true);
  const VCM_RESULT result = m_amu->implement_vcm_changes(nullptr);
  if (result.status != VCM_STATUS_SUCCESS)
    irtm_print("    Failed to convert to ALM: %s", vesk_vcm_status_text(result.status));
  // This check comes before the status check, so the updatability is reset even when the implement
  // failed.
  if (sta_get_incremental_updatability() != SUPPORTED_MODIFICATIONS) {
    sta_reset_incremental_updatability();
    return done(false);
  }
  if (result.status != VCM_STATUS_SUCCESS) return done(false);
  const int cost = util()->wns_cost();
  // A cost below the reference counts as worse and an equal cost passes. For example, with a
  // reference of 100, a cost of 99 is rejected and a cost of 100 is kept.
  if (cost < reference) {
    irtm_print("    cost DEGRADED during VIMO conversion (%d/%d)", reference, cost);
    return done(false);
  }
  // Hold is judged only when the tracker returns changed flops. A worst hold slack of 0 still
  // passes.
  if (const VESK_FLOP_MAP* flops = m_tdb_api->get_changed_flops(false)) {
    const int hold = m_tdb_api->get_worst_hold_slack_of_flops(*flops, true, 0);
    if (hold < 0) {
      irtm_print("    Hold cost DEGRADED during VIMO conversion %d", hold);
      return done(false);
    }
  }
  // Bookkeeping runs only on success. Objects of deleted atoms and of converted registers are
  // dropped, and each new register gets an object.
  for (const unsigned id : result.deleted_atoms) forget_ff(id);
  for (const unsigned id : taken)
    if (!m_netlist->get_atom_by_id(id)) forget_ff(id);
  for (const unsigned id : result.created_atoms)
    if (CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id))
      if (atom->is_ff()) get_or_create_ff(atom);
  irtm_print("    Successfully converted %zu VIMO to ALM", regs.size());
  return done(true);
}
