// The retiming step's move records and its watch over the netlist while a
// run lasts: registers and LUTs made or removed move the counters, removed
// registers expire in the manager.
#include "amm/amm_atom_mod_utility.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_notifier.h"
#include "h/vesk_amu.h"
#include "h/vesk_atom_attr.h"
#include "retime/vesk_retime.h"
#include "retime/vesk_retime_slots.h"
#include "retime/vesk_rtm_flop_mgr.h"
#include "util/vesk_message.h"

// Backward records and forward records are separate, so one LUT can hold a failure in each
// direction.
AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>* VESK_RETIME::failure_info(bool forward) const {
  return forward ? m_fwd_failure_info.get() : m_bwd_failure_info.get();
}

void VESK_RETIME::record_retimed_lut(CDB_ATOM_NODE* lut, bool forward) {
  // The status stores the direction. Success also clears any failure record for that direction.
  m_retimed_lut_status->set(lut, forward);
  failure_info(forward)->erase(lut);
}

void VESK_RETIME::mark_failed_move(CDB_ATOM_NODE* lut, bool forward) {
  AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>* records = failure_info(forward);
  RTM_LUT_INFO prev_info;
  const bool found = records->get(lut, prev_info);
  // Precondition: a record for the LUT already exists in that direction and isn't marked failed
  // yet.
  VESK_ASSERT(found && !prev_info.failed_move());
  prev_info.m_failed_move = true;
  records->set(lut, prev_info);
}

// Must run before record_retimed_lut or mark_failed_move, because the three attribute pointers
// stay null until then.
void VESK_RETIME::begin_move_records() {
  AMM_ATOM_MOD_UTILITY* owner = VESK_AMU::Get()->m_amm_util;
  m_retimed_lut_status = std::make_unique<AMM_ATOM_ATTR_SPARSE<bool>>("Retimed LUT Status", owner);
  m_fwd_failure_info = std::make_unique<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>>("Forward Retime Failure Info", owner);
  m_bwd_failure_info = std::make_unique<AMM_ATOM_ATTR_SPARSE<RTM_LUT_INFO>>("Backward Retime Failure Info", owner);
}

void VESK_RETIME::end_run() {
  // Watching stops before the flop manager ends tracking, so no created or deleted atom reaches it
  // afterwards.
  watch_netlist(false);
  m_flop_mgr->end_tracking();
  m_retimed_lut_status.reset();
  m_fwd_failure_info.reset();
  m_bwd_failure_info.reset();
  m_flop_term_cache.clear();
  m_flop_term_atoms.clear();
}

void VESK_RETIME::watch_netlist(bool on) {
  // Repeated calls with the same value do nothing.
  if (on == m_netlist_watched) return;
  if (on) {
    m_slots = std::make_unique<NOTIFIER_SLOTS>();
    CDB_ATOM_NOTIFIER& notifier = CDB_ATOM_NODE::get_notifier();
    // The lambdas capture this. Resetting m_slots destroys the scoped connections, which
    // disconnects them, so watching must stop before this object goes away.
    m_slots->m_created = notifier.m_atom_created.connect([this](const CDB_ATOM_NODE& atom) { on_atom_created(atom); });
    m_slots->m_deleted = notifier.m_atom_deleted.connect([this](const CDB_ATOM_NODE& atom) { on_atom_deleted(atom); });
  } else {
    // Destroying the slots disconnects both handlers.
    m_slots.reset();
  }
  m_netlist_watched = on;
}

void VESK_RETIME::on_atom_created(const CDB_ATOM_NODE& atom) {
  // The counters are net: deletions subtract. A run that removes more registers or LUTs than it
  // adds ends with a negative count.
  if (atom.is_ff()) {
    ++m_num_flops_added;
    // The notifier hands over a const reference, but the manager takes a mutable pointer.
    m_flop_mgr->add_new_register(const_cast<CDB_ATOM_NODE*>(&atom));
  } else if (atom.is_lcell_comb()) {
    ++m_num_luts_added;
  }
}

void VESK_RETIME::on_atom_deleted(const CDB_ATOM_NODE& atom) {
  if (atom.is_ff()) {
    m_flop_mgr->on_register_removed(&atom);
    --m_num_flops_added;
  } else if (atom.is_lcell_comb()) {
    --m_num_luts_added;
  }
  // Only atoms recorded in m_flop_term_atoms can appear in the term cache. Any other atom returns
  // without scanning it.
  if (!m_flop_term_atoms.count(&atom)) return;
  for (auto entry = m_flop_term_cache.begin(); entry != m_flop_term_cache.end();) {
    // An entry keyed by a term of the deleted atom is erased whole.
    if (entry->first->get_my_node() == &atom) {
      entry = m_flop_term_cache.erase(entry);
      continue;
    }
    // Inside other entries, pins on the deleted atom are set to null rather than removed, so the
    // vector sizes stay the same.
    for (CDB_ATOM_ITERM*& iterm : entry->second)
      if (iterm && iterm->get_my_node() == &atom) iterm = nullptr;
    ++entry;
  }
}
