// The setup chain of a critical move that lost on cost: its worst neighbour
// whose setup slack fell below the reference is tried next in the same
// transaction, a register in its worse direction or a pin rerouted faster.
#include <utility>

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "design/vesk_logical_port.h"
#include "irtm/vesk_irtm_engine.h"
#include "irtm/vesk_irtm_log.h"
#include "irtm/vesk_irtm_repairs.h"
#include "irtm/vesk_irtm_util.h"
#include "tdb/tdb_edge.h"
#include "tdb/tdb_netlist.h"
#include "tdb/tdb_node.h"

IRTM_SETUP_SCAN::IRTM_SETUP_SCAN(VESK_TDB_API* api, const IRTM_MOVE& move, int ref_min_slack,
                                 std::vector<CDB_ATOM_LOGICAL_PORT>& degraded)
    : m_api(api), m_forward(move.m_kind == IRTM_FORWARD), m_ref_min_slack(ref_min_slack), m_degraded(degraded) {}

// Unlike visit, which skips a node whose slack is not set, this check counts such a node as below
// the reference.
bool IRTM_SETUP_SCAN::below_reference(TDB_NODE* node) const {
  const int slack = m_api->get_node_worst_slack(node);
  return slack == IRTM_NOT_SET || slack < m_ref_min_slack;
}

void IRTM_SETUP_SCAN::scan(const std::vector<CDB_ATOM_NODE*>& registers) {
  // A forward move visits the destinations of each keeper's fanout edges. Any other move visits
  // the sources of its fanin edges, and the fanin argument depends on the keeper kind.
  irtm_for_each_keeper(m_api->m_tdb_netlist, registers, [this](TDB_NODE* keeper) {
    if (m_forward) {
      for (const TDB_EDGE* edge : keeper->fanout_edges()) visit(edge->get_dst_node());
    } else {
      for (const TDB_EDGE* edge : keeper->fanin_edges(irtm_is_keeper_kind(keeper) ? 1 : 3)) visit(edge->get_src_node());
    }
  });
}

void IRTM_SETUP_SCAN::visit(TDB_NODE* node) {
  if (!node) return;
  const int slack = m_api->get_node_worst_slack(node);
  // Only a neighbour whose slack is set and strictly below the reference is followed.
  if (slack == IRTM_NOT_SET || slack >= m_ref_min_slack) return;
  if (m_forward) {
    // A neighbour with an output terminal is recorded itself. Otherwise the scan goes one level
    // further and records each destination below the reference, as a null port when that
    // destination has no output terminal. The backward case mirrors this with input terminals.
    if (node->get_oterm()) {
      m_degraded.emplace_back(node->get_oterm());
      return;
    }
    for (const TDB_EDGE* edge : node->fanout_edges())
      if (TDB_NODE* dst = edge->get_dst_node(); below_reference(dst))
        m_degraded.push_back(dst->get_oterm() ? CDB_ATOM_LOGICAL_PORT(dst->get_oterm()) : CDB_ATOM_LOGICAL_PORT());
    return;
  }
  if (node->get_iterm()) {
    m_degraded.emplace_back(node->get_iterm());
    return;
  }
  for (const TDB_EDGE* edge : node->fanin_edges(irtm_is_keeper_kind(node) ? 2 : 3))
    if (TDB_NODE* src = edge->get_src_node(); below_reference(src))
      m_degraded.push_back(src->get_iterm() ? CDB_ATOM_LOGICAL_PORT(src->get_iterm()) : CDB_ATOM_LOGICAL_PORT());
}

bool IRTM_ENGINE::queue_setup_degraded(int, std::vector<IRTM_OBJ*>& list) {
  IRTM_DOMAIN& d = m_domain;
  // Chaining happens only in a critical transaction with no repair yet. Each call adds one entry
  // to the list: with m_setup_iterations 3 and a list of 3 entries, nothing more is queued.
  if (!d.m_critical || d.m_repair_count != 0 || static_cast<int>(list.size()) >= d.m_setup_iterations) return false;
  const IRTM_MOVE& move = top();
  const std::vector<CDB_ATOM_NODE*> registers = irtm_flop_atoms(
      move.m_kind == IRTM_FORWARD ? m_tdb_api->trace_affected_flops(false, true) : m_tdb_api->get_changed_flops(false));
  // try_critical_ff clears this list once per transaction, so neighbours found by earlier links of
  // the chain stay candidates.
  IRTM_SETUP_SCAN(m_tdb_api, move, d.m_ref_min_slack, d.m_setup_degraded).scan(registers);
  std::vector<CDB_ATOM_LOGICAL_PORT>& degraded = d.m_setup_degraded;
  std::vector<CDB_ATOM_LOGICAL_PORT> kept;
  for (const CDB_ATOM_LOGICAL_PORT& port : degraded) {
    const CDB_ATOM_NODE* atom = vesk_atom_of_logical_port(port);
    if (!atom) {
      irtm_print("    Setup degradation atom with atom-id %d missing", port.get_atom_id());
      continue;
    }
    // A register the rejected move made is no neighbour: moving it would move
    // the rejected move's own result.
    const IRTM_FF* ff = find_ff(atom);
    if (util()->get_port_slack(port) >= d.m_ref_min_slack || (ff && (ff->is_deleted() || ff->is_bypassed())) ||
        move.m_created_atoms.contains(atom->get_id()))
      continue;
    kept.push_back(port);
  }
  degraded = std::move(kept);
  // The most negative slack; ties keep the earlier entry.
  int best_slack = 0;
  size_t best = degraded.size();
  for (size_t i = 0; i < degraded.size(); ++i)
    if (const int slack = util()->get_port_slack(degraded[i]); slack < best_slack) {
      best_slack = slack;
      best = i;
    }
  if (best == degraded.size()) return false;
  const CDB_ATOM_LOGICAL_PORT port = degraded[best];
  CDB_ATOM_NODE* atom = vesk_atom_of_logical_port(port);
  IRTM_OBJ* obj = nullptr;
  int kind = IRTM_NONE;
  // A register is tried toward its worse side. Any other port is tried only by reroute, and only
  // when that setting is on, the port is an input and the pin has not been tried by reroute
  // before.
  if (IRTM_FF* ff = get_or_create_ff(atom)) {
    ff->update_slacks(true);
    d.m_touched_ffs.insert(atom->get_id());
    kind = ff->worse_side();
    obj = ff;
  } else {
    if (!m_settings.m_reroute_setup_fix || !vesk_is_input_port(port)) return false;
    IRTM_PIN* pin = get_or_create_pin(port);
    if (!pin || pin->was_tried(IRTM_REROUTE)) return false;
    kind = IRTM_REROUTE;
    obj = pin;
  }
  obj->m_kind = kind;
  obj->m_repair = false;
  // A reroute (kind 4) sets bit 16 of the scheduled mask; IRTM_NONE sets no bit.
  if (kind != IRTM_NONE) obj->m_scheduled_mask |= 1 << kind;
  list.push_back(obj);
  // The chosen neighbour leaves the candidates, so the next link cannot pick it again.
  degraded.erase(degraded.begin() + static_cast<std::ptrdiff_t>(best));
  irtm_print("    Added setup degrading ff to queue=%zu", list.size());
  return true;
}
