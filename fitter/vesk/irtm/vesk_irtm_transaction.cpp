// One transaction of the in-routing retimer: the moves of a popped register,
// and of what repairs and batches append, share the change manager's
// checkpoints; they are committed together or undone back to the start.
#include <algorithm>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "diag/vesk_verilog.h"
#include "h/vesk_amu.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_util.h"
#include "sta/sta.h"
#include "timing/vesk_tdb_api.h"

IRTM_MOVE& IRTM_ENGINE::top() {
  VESK_ASSERT(!rtm_stack_empty());
  return m_move_stack.back();
}

bool IRTM_ENGINE::try_critical_ff(std::vector<IRTM_OBJ*>& list) {
  const std::vector<IRTM_OBJ*>* obj_vec = &list;
  VESK_ASSERT(obj_vec->size() == 1);
  m_move_stack.clear();
  const int slack = list.front()->worst_slack();
  IRTM_DOMAIN& d = m_domain;
  d.m_ref_cost = d.m_current_cost;
  d.m_ref_min_slack = slack;
  d.m_critical = slack == d.m_domain_wns;
  d.m_spread = static_cast<int>(std::clamp<long long>(
      std::max<long long>(d.m_spread, (long long)slack - d.m_start_slack), -0x7fffffffLL, 0x7fffffffLL));
  d.m_repair_count = 0;
  d.m_setup_degraded.clear();
  d.m_hold_failures.clear();
  ++(d.m_critical ? d.m_critical_count : d.m_non_critical_count);
  d.m_touched_ffs.clear();
  // What a failed transaction recorded is taken back before anything new.
  if (m_hints.is_active()) m_hints.rollback();
  VESK_ASSERT(!m_tdb_api->has_vcm_pending_changes());
  VESK_ASSERT(VESK_AMU::Get()->get_vcm_checkpoint() == 0);
  bool result = true;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    if (try_move(i, list)) continue;
    undo_moves(0);
    result = false;
    break;
  }
  if (result && !rtm_stack_empty()) {
    irtm_print("     Failed to accept results, inconsistent timing update");
    undo_moves(0);
    result = false;
  }
  if (!result) {
    int updated = 0;
    for (const unsigned id : d.m_touched_ffs)
      if (const CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id))
        if (IRTM_FF* ff = find_ff(atom)) updated += ff->update_slacks(true);
    if (updated > 0) irtm_print("    Re-updating %d updated FF slacks", updated);
  }
  if (!d.m_hold_failures.empty()) irtm_print("    hold fix FAILED");
  VESK_ASSERT(!m_tdb_api->has_vcm_pending_changes());
  m_amu->clear_vcm_checkpoints();
  return result;
}

bool IRTM_ENGINE::try_move(int index, std::vector<IRTM_OBJ*>& list) {
  IRTM_OBJ* obj = list[size_t(index)];
  VESK_ASSERT(!obj->is_deleted());
  obj->update_slacks(true);
  m_domain.log_move(obj);
  m_domain.reset_implement_args();
  if (obj->m_type == IRTM_OBJ::FF) m_domain.m_touched_ffs.insert(obj->get_atom()->get_id());
  if (const CDB_ATOM_NODE* atom = obj->get_atom(); atom && int(atom->get_id()) == m_settings.m_debug_atom_id)
    irtm_print("Found debug ID: %d", int(atom->get_id()));
  const bool planned = build_move(obj);
  IRTM_MOVE& move = top();
  const uint64_t checkpoint = move.m_checkpoint_id;
  const int kind = move.m_kind;
  if (!planned) {
    if (obj->is_hold_repair()) {
      if (checkpoint_changed()) undo_moves(checkpoint);
      obj->mark_tried(kind);
      return fix_hold(index, list);
    }
    // Every failed plan says why before its undo.
    if (move.has_failure())
      irtm_report_move_failure(move);
    else
      irtm_print("    Failed: no %s move planned", irtm_move_kind_name(kind));
    const bool batched = extend_batch(index, list);
    obj->mark_tried(kind);
    undo_moves(checkpoint);
    return batched;
  }
  bool done = implement_move(move) && check_power_up(move);
  if (done && m_tdb_api->has_vcm_pending_changes()) done = implement_move(move);
  if (!done) {
    if (obj->is_hold_repair()) {
      undo_moves(checkpoint);
      return fix_hold(index, list);
    }
    if (checkpoint_changed()) undo_moves(0);
    return false;
  }
  if (m_settings.m_dump_verilog) move.dump_verilog("improved");
  if (!evaluate_move()) {
    if (obj->is_hold_repair()) {
      undo_moves(checkpoint);
      return fix_hold(index, list);
    }
    // The rejected move waits on the stack while its setup neighbour is tried.
    return queue_setup_degraded(index, list);
  }
  bool result = true;
  if (!m_domain.m_hold_failures.empty()) {
    result = fix_hold(index, list);
    // The repair entries appended to the list are tried next; the moves wait.
    if (!m_domain.m_hold_failures.empty()) return result;
  }
  // Converted while the moves are still on the stack, so that a failed
  // conversion is undone and accounted for like any rejected move.
  if (m_settings.m_convert_to_alm && !convert_vimo_to_alm(new_slot_registers())) {
    undo_moves(0);
    return false;
  }
  commit_moves();
  return result;
}

int IRTM_ENGINE::undo_moves(uint64_t checkpoint) {
  if (!m_move_stack.empty()) {
    int count = 0;
    if (checkpoint == 0) {
      count = static_cast<int>(m_move_stack.size());
    } else {
      auto it = m_move_stack.rbegin();
      for (;; ++it) {
        if (it == m_move_stack.rend()) VESK_ASSERT(0);
        ++count;
        if (it->m_checkpoint_id == checkpoint) break;
      }
    }
    irtm_print("    UNDO retiming moves: %d", count);
  }
  int restored = 0;
  while (!m_move_stack.empty() && top().m_checkpoint_id >= checkpoint) restored += undo_one_move();
  m_domain.m_current_cost = util()->wns_cost();
  return restored;
}

bool IRTM_ENGINE::undo_one_move() {
  VESK_ASSERT(!rtm_stack_empty());
  IRTM_MOVE& move = top();
  // Nothing changed since the record was made.
  if (move.m_kind == IRTM_NONE ||
      (!m_tdb_api->has_vcm_pending_changes() && m_amu->get_vcm_checkpoint() == move.m_checkpoint_id)) {
    m_move_stack.pop_back();
    return false;
  }
  m_amu->restore_vcm_checkpoint(move.m_checkpoint_id);
  sta_reset_incremental_updatability();
  for (const unsigned id : move.m_created_atoms) {
    if (const CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id)) {
      VESK_ASSERT(!util()->is_vimo(atom));
      if (IRTM_FF* ff = find_ff(atom)) ff->update_slacks(true);
      m_domain.m_touched_ffs.insert(id);
    } else {
      // Inserted LUTs have no object to forget.
      forget_ff(id);
    }
  }
  for (const unsigned id : move.m_deleted_atoms) {
    CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
    if (!atom) continue;
    IRTM_FF* ff = find_ff(atom);
    if (util()->is_vimo(atom)) {
      VESK_ASSERT(!ff);
      ff = get_or_create_ff(atom);
    } else {
      VESK_ASSERT(ff && !ff->is_bypassed());
    }
    // The planner does not try this kind on it again in this run.
    ff->mark_tried(move.m_kind);
    ff->update_slacks(true);
    m_domain.m_touched_ffs.insert(id);
  }
  for (const CDB_ATOM_LOGICAL_PORT& port : move.m_changed_pins)
    if (IRTM_PIN* pin = get_or_create_pin(port)) pin->mark_tried(move.m_kind);
  if (move.m_verilog) move.m_verilog->remove_files();
  m_move_stack.pop_back();
  return true;
}
