// Turning a planned move into real netlist, placement and routing changes
// (the change manager's implement with incremental routing and timing),
// judging it on the design's WNS cost, and committing the moves of a
// transaction.
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "h/vesk_amu.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_util.h"
#include "modify/vesk_vcm_status.h"
#include "sta/sta.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"
#include "timing/vesk_tdb_api.h"


// Implements the VCM changes queued in m_domain.m_implement_args and folds the atoms they delete
// and create into the move. Success needs both a VCM success status and an STA whose incremental
// updatability is still SUPPORTED_MODIFICATIONS. The atom bookkeeping below runs even on failure,
// so the move always knows what changed in the netlist.
bool IRTM_ENGINE::implement_move(IRTM_MOVE& move) {
  const VCM_RESULT result = m_amu->implement_vcm_changes(&m_domain.m_implement_args);
  bool ok = result.status == VCM_STATUS_SUCCESS;
  if (!ok) irtm_print("VCM implement result: %s", vesk_vcm_status_text(result.status));
  // When any other updatability is left, it is reset here so later updates do not inherit it, and
  // the move is reported as failed.
  if (sta_get_incremental_updatability() != STA_INCREMENTAL_UPDATABILITY::SUPPORTED_MODIFICATIONS) {
    ok = false;
    sta_reset_incremental_updatability();
    irtm_print("DAT failed due to stale STA update");
  }
  int deleted = 0, created = 0;
  // The id is also erased from m_created_atoms, so an atom created by an earlier implement of this
  // move and deleted now is tracked only as deleted.
  for (const unsigned id : result.deleted_atoms) {
    deleted += forget_ff(id);
    move.m_deleted_atoms.insert(id);
    move.m_created_atoms.erase(id);
  }
  // Ids missing from the netlist stay recorded in the move but get no hint and no FF object;
  // created counts only atoms for which get_or_create_ff returns an object.
  for (const unsigned id : result.created_atoms) {
    move.m_created_atoms.insert(id);
    CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
    if (!atom) continue;
    if (m_hints.is_active()) m_hints.record_created_atom(atom);
    created += get_or_create_ff(atom) != nullptr;
  }
  // Slot tco is added for every created atom the move still holds, including atoms from earlier
  // implements, and only after a successful implement.
  if (ok)
    for (const unsigned id : move.m_created_atoms)
      if (CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id)) util()->add_slot_tco(atom);
  if (deleted || created) irtm_print("    VIMO reroute, Deleted: %d Created: %d", deleted, created);
  // Cleared on every path so the next move starts with empty arguments.
  m_domain.reset_implement_args();
  return ok;
}

// Updates timing incrementally and judges the top move against the reference cost and slack. A
// lower WNS cost rejects the move and a higher one accepts it. Equal cost rejects only when the
// move's lowest object slack falls below m_ref_min_slack. For example, with ref cost 100 and ref
// min slack -20, a move with cost 100 and min slack -30 is rejected. Hold failures are collected
// and logged but never affect acceptance.
bool IRTM_ENGINE::evaluate_move() {
  const IRTM_MOVE& move = top();
  IRTM_DOMAIN& d = m_domain;
  sta_increm_update_timing();
  // If no object is visited, m_move_min_slack stays IRTM_NOT_SET and is compared with that value
  // in the equal-cost case.
  d.m_current_cost = d.m_move_min_slack = IRTM_NOT_SET;
  d.m_current_cost = util()->wns_cost();
  const IRTM_OBJ* worst = nullptr;
  // The first visited object always becomes worst; afterwards only a strictly lower slack replaces
  // it, so on a tie the earlier object is kept. Each visited FF is also added to m_touched_ffs.
  auto visit = [&](IRTM_OBJ* obj) {
    obj->update_slacks(true);
    if (obj->m_type == IRTM_OBJ::FF) d.m_touched_ffs.insert(obj->get_atom()->get_id());
    const int slack = obj->worst_slack();
    if (worst && slack >= d.m_move_min_slack) return;
    worst = obj;
    d.m_move_min_slack = slack;
  };
  for (const unsigned id : move.m_created_atoms)
    if (const CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id))
      if (IRTM_FF* ff = find_ff(atom)) visit(ff);
  for (const CDB_ATOM_LOGICAL_PORT& port : move.m_changed_pins)
    if (IRTM_PIN* pin = get_or_create_pin(port)) visit(pin);
  const int hold = m_settings.m_hold_costing ? collect_hold_failures() : 0;
  const int bypassed = static_cast<int>(move.num_bypassed_ff());
  if (worst)
    irtm_print("    Update[%d]: input = %d  q = %d  WNS_COST = %d (bypased=%d hold=%d) -- %s", m_update_count,
               worst->get_input_slack(), worst->get_q_slack(), d.m_current_cost, bypassed, hold,
               util()->location_text(worst->get_atom()->get_location_index()).c_str());
  else
    irtm_print("    Update[%d]: WNS_COST = %d (bypased=%d hold=%d)", m_update_count, d.m_current_cost, bypassed, hold);
  bool accept = true;
  if (d.m_current_cost < d.m_ref_cost) {
    irtm_print("    cost DEGRADED (%d/%d)", d.m_ref_cost, d.m_current_cost);
    accept = false;
  } else if (d.m_current_cost > d.m_ref_cost) {
    irtm_print("    cost IMPROVED (%d/%d)", d.m_ref_cost, d.m_current_cost);
  } else if (d.m_move_min_slack < d.m_ref_min_slack) {
    irtm_print("    min_slack DEGRADED (%d/%d)", d.m_ref_min_slack, d.m_move_min_slack);
    accept = false;
  }
  // Counted for every evaluation, accepted or not, so log lines stay distinct.
  ++m_update_count;
  return accept;
}

// Appends to m_domain.m_hold_failures the pins with negative hold slack feeding the keepers of
// registers changed by the last incremental STA update. For a failing fanin source without a pin,
// it steps one level up to the sources that share its exact hold slack. When such a launch has no
// pin, a null port is pushed, and fix_hold gives up when it meets one. Returns only the number of
// entries appended by this call.
int IRTM_ENGINE::collect_hold_failures() {
  const std::vector<CDB_ATOM_NODE*> registers = irtm_flop_atoms(sta_incr_get_changed_flops());
  if (registers.empty()) return 0;
  std::vector<CDB_ATOM_LOGICAL_PORT>& failures = m_domain.m_hold_failures;
  const size_t before = failures.size();
  irtm_for_each_keeper(m_tdb_api->m_tdb_netlist, registers, [&](const TDB_NODE* keeper) {
    for (const TDB_EDGE* edge : keeper->fanin_edges(irtm_is_keeper_kind(keeper) ? 1 : 3)) {
      TDB_NODE* source = edge->get_src_node();
      const int hold = sta_get_node_worst_hold_slack(source, true);
      if (hold >= 0) continue;
      if (source->get_iterm()) {
        failures.emplace_back(source->get_iterm());
        continue;
      }
      for (const TDB_EDGE* up : source->fanin_edges(irtm_is_keeper_kind(source) ? 2 : 3)) {
        TDB_NODE* launch = up->get_src_node();
        if (sta_get_node_worst_hold_slack(launch, true) != hold) continue;
        failures.push_back(launch->get_iterm() ? CDB_ATOM_LOGICAL_PORT(launch->get_iterm()) : CDB_ATOM_LOGICAL_PORT());
      }
    }
  });
  return static_cast<int>(failures.size() - before);
}

// Commits every move on the stack. Hold failures must already be cleared, as the assert checks.
// The domain WNS is rolled into m_prev_domain_wns and recomputed, and hint records become
// permanent. Moves are then popped top first. Each VIMO FF the move created takes the move's kind
// and has that kind's tried bit cleared. FFs of deleted atoms go back to IRTM_NONE, and changed
// pins have the kind's tried bit cleared.
void IRTM_ENGINE::commit_moves() {
  IRTM_DOMAIN* irtm_dom = &m_domain;
  VESK_ASSERT(irtm_dom->hold_failures()->size() == 0);
  m_domain.m_prev_domain_wns = m_domain.m_domain_wns;
  m_domain.m_domain_wns = m_domain.domain_wns();
  ++m_domain.m_accepted_count;
  if (m_hints.is_active()) m_hints.commit();
  VESK_DESIGN* design = VESK_DESIGN::Get();
  while (!rtm_stack_empty()) {
    const IRTM_MOVE& move = top();
    // IRTM_NONE gives a zero bit, so the masks are left unchanged; a kind of 2 gives 4, clearing
    // bit 2.
    const int kind_bit = move.m_kind == IRTM_NONE ? 0 : 1 << move.m_kind;
    int ccycle_domain = -1;
    for (const unsigned id : move.m_created_atoms) {
      CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id);
      if (!atom) continue;
      if (util()->is_vimo(atom))
        if (IRTM_FF* ff = find_ff(atom)) {
          ff->m_last_move_kind = move.m_kind;
          ff->m_tried_mask &= ~kind_bit;
        }
      if (design->m_ccycle_report && move.m_kind == IRTM_FORWARD) {
        // The domain index comes from the first created atom and is reused for the move's other
        // atoms; each gets the move's m_max_ccycle plus one.
        if (ccycle_domain == -1) ccycle_domain = m_tdb_api->get_flop_domain_index(atom);
        design->update_ccycle_count(atom, ccycle_domain, move.m_max_ccycle + 1, false);
      }
    }
    for (const unsigned id : move.m_deleted_atoms)
      if (const CDB_ATOM_NODE* atom = m_netlist->get_atom_by_id(id))
        if (IRTM_FF* ff = find_ff(atom)) ff->m_last_move_kind = IRTM_NONE;
    for (const CDB_ATOM_LOGICAL_PORT& port : move.m_changed_pins)
      if (IRTM_PIN* pin = get_or_create_pin(port)) pin->m_tried_mask &= ~kind_bit;
    m_move_stack.pop_back();
  }
}

// An empty stack never counts as changed. Pending VCM changes always count as changed; otherwise
// the AMU's current checkpoint is compared with the one recorded on the top move.
bool IRTM_ENGINE::checkpoint_changed() {
  if (rtm_stack_empty()) return false;
  if (m_tdb_api->has_vcm_pending_changes()) return true;
  return m_amu->get_vcm_checkpoint() != top().m_checkpoint_id;
}
