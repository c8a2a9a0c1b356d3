/*
 * Wraps a register (IRTM_FF) and a pin (IRTM_PIN) for the retimer. IRTM_FF binds to a netlist atom
 * and caches the worst slack of its data, enable, clear and Q terminals from the timing API. From
 * those cached slacks it derives which side is worse. It also decides whether two registers are
 * compatible by comparing their driven input kinds, clock and, optionally, their clear and enable
 * connections. IRTM_PIN resolves its logical port back to an atom and reads the port's slack.
 */
#include "irtm/vesk_irtm_obj.h"

#include "cdb/cdb_atom_iterm.h"
#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_atom_node.h"
#include "cdb/cdb_atom_oterm.h"
#include "cut/cut_atom_util.h"
#include "h/vesk_design.h"
#include "irtm/vesk_irtm_util.h"
#include "tdb/tdb_netlist.h"
#include "timing/vesk_tdb_api.h"

namespace {
VESK_TDB_API* tdb_api() { return VESK_DESIGN::Get()->m_tdb_api.get(); }

bool is_simple_port(int type) {
  // Clock, enable, data and clear are the only inputs that may be driven on a register with simple
  // inputs.
  return type == DB_CLOCK || type == DB_ENA || type == DB_DATA_IN || type == DB_SCLR;
}
}  // namespace

// --- IRTM_FF

void IRTM_FF::bind(CDB_ATOM_NODE* atom) {
  m_atom = atom;
  m_atom_id = atom->get_id();
  // All slacks start unset until update_slacks fills them.
  m_data_slack = m_q_slack = m_ena_slack = m_sclr_slack = IRTM_NOT_SET;
  m_deleted = false;
  m_last_move_kind = IRTM_NONE;
  m_kind = IRTM_NONE;
  m_repair = false;
}

void IRTM_FF::mark_deleted() {
  m_deleted = true;
  // The atom pointer is dropped, so later queries see no atom.
  m_atom = nullptr;
}

int IRTM_FF::get_input_slack() const {
  // Combines the data, enable and clear slacks pairwise through irtm_worse_of.
  return irtm_worse_of(irtm_worse_of(m_ena_slack, m_sclr_slack), m_data_slack);
}

bool IRTM_FF::is_bypassed() const { return m_atom && CUT_VIMO_UTIL::is_ff_bypassed(m_atom); }

int IRTM_FF::worse_side() const {
  const int input = get_input_slack();
  // When the input slack equals the Q slack, the result is 0.
  if (input == m_q_slack) return 0;
  // Returns backward when the input side is set and equals the worst slack, and forward otherwise.
  return input != IRTM_NOT_SET && input == worst_slack() ? IRTM_BACKWARD : IRTM_FORWARD;
}

bool IRTM_FF::update_slacks(bool force) {
  // A deleted register clears its slacks and reports no change.
  if (m_deleted) {
    m_data_slack = m_q_slack = m_ena_slack = m_sclr_slack = IRTM_NOT_SET;
    return false;
  }
  // Without force, the cached values stay and no change is reported.
  if (!force) return false;
  bool changed = false;
  // store sets changed only when a value actually differs, so the return value tells whether any
  // slack changed.
  auto store = [&changed](int& slot, int value) {
    if (slot == value) return;
    slot = value;
    changed = true;
  };
  VESK_TDB_API* api = tdb_api();
  // A terminal without loads or driver keeps its old value.
  if (const CDB_ATOM_OTERM* q = m_atom->get_output_term_by_type(DB_REG_OUT);
      q && q->has_fanout(CDB_TRAVERSE::FLATTEN))
    store(m_q_slack, api->m_tdb_netlist->get_tdb_node_from_oterm(q) ? api->get_oterm_worst_slack(q) : IRTM_NOT_SET);
  const std::pair<int, int*> inputs[] = {{DB_DATA_IN, &m_data_slack}, {DB_ENA, &m_ena_slack}, {DB_SCLR, &m_sclr_slack}};
  for (const auto& [type, slot] : inputs) {
    const CDB_ATOM_ITERM* iterm = m_atom->get_input_term_by_type(type);
    // Unconnected inputs keep their previous slack.
    if (!iterm || !iterm->get_source()) continue;
    store(*slot, api->get_iterm_node(iterm) ? api->get_iterm_worst_slack(iterm) : IRTM_NOT_SET);
  }
  return changed;
}

bool IRTM_FF::has_simple_inputs() const {
  if (!m_atom) return false;
  for (const CDB_ATOM_ITERM* iterm : m_atom->iterms())
    if (iterm->get_source() && !is_simple_port(iterm->get_port_type())) return false;
  return true;
}

bool IRTM_FF::has_lab_controls() const {
  for (const int type : {DB_ENA, DB_SCLR})
    if (const CDB_ATOM_ITERM* iterm = m_atom->get_input_term_by_type(type); iterm && iterm->get_source()) return true;
  return false;
}

CDB_ATOM_ITERM* IRTM_FF::get_data_iterm(bool even_unconnected) const {
  CDB_ATOM_ITERM* iterm = m_atom->get_input_term_by_type(DB_DATA_IN);
  // Unless even_unconnected is set, an unconnected data input counts as absent.
  return iterm && (even_unconnected || iterm->is_connected(false)) ? iterm : nullptr;
}

bool IRTM_FF::same_connection(const IRTM_FF* other, int port_type, int traversal) const {
  const CDB_ATOM_ITERM* mine = m_atom->get_input_term_by_type(port_type);
  const CDB_ATOM_ITERM* theirs = other->m_atom->get_input_term_by_type(port_type);
  // When both registers have the port, their inversion must match; when only one has it, that one
  // must be unconnected.
  if (mine && theirs) {
    if (mine->is_inverted() != theirs->is_inverted()) return false;
  } else if (const CDB_ATOM_ITERM* only = mine ? mine : theirs; only && only->is_connected(false)) {
    return false;
  }
  const CDB_ATOM_OTERM* a = mine ? mine->get_source(traversal) : nullptr;
  const CDB_ATOM_OTERM* b = theirs ? theirs->get_source(traversal) : nullptr;
  // Sources are compared through the given traversal, and two absent terms both yield null and so
  // match.
  return a == b;
}

bool IRTM_FF::is_compatible(const IRTM_FF* other, bool same_lab_controls, bool none_bypassed) const {
  if (!has_simple_inputs() || !other->has_simple_inputs()) return false;
  // The clock must always match; clear and enable are compared only when same_lab_controls is set,
  // and bypassed registers are refused only when none_bypassed is set.
  if (none_bypassed && (is_bypassed() || other->is_bypassed())) return false;
  if (same_lab_controls && (!same_connection(other, DB_SCLR, CDB_TRAVERSE::FLATTEN) ||
                            !same_connection(other, DB_ENA, CDB_TRAVERSE::FLATTEN)))
    return false;
  // Both data inputs must be connected, and only the other register is checked for being
  // retimable.
  return same_connection(other, DB_CLOCK, CDB_TRAVERSE::FLATTEN) && get_data_iterm(false) &&
         other->get_data_iterm(false) && util()->is_retimable_ff(other->m_atom, none_bypassed);
}

// --- IRTM_PIN

CDB_ATOM_NODE* IRTM_PIN::get_atom() const {
  // A null port has no atom.
  if (m_port.is_null()) return nullptr;
  return VESK_DESIGN::Get()->m_atom_netlist->get_atom_by_id(static_cast<unsigned>(m_port.get_atom_id()));
}

int IRTM_PIN::get_q_slack() const { return util()->get_port_slack(m_port); }
