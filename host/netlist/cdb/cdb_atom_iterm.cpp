/*
 * Behaviour of an input terminal: its port usages, its flag word, constant ties, and the walks to
 * its driver and along its net. A connection lives in the terminal's source, in that source's
 * doubly linked fanout list and, at a hierarchy boundary, in a pair of equivalent pointers. The
 * flattening walks jump through equivalents to the other level.
 */
#include "cdb/cdb_atom_iterm.h"

#include <algorithm>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_port_names.h"

CDB_ATOM_ITERM::CDB_ATOM_ITERM(int type, unsigned index)
    : m_type(static_cast<DB_INPUT_PORT_TYPE>(type)), m_index(static_cast<uint16_t>(index)), m_usages{m_type} {}

// Leaves the fanout list directly, with no connection-changed signal, and clears the partner's
// back pointer.
CDB_ATOM_ITERM::~CDB_ATOM_ITERM() {
  if (m_source) m_source->unlink_load(this);
  if (m_equivalent) m_equivalent->m_equivalent = nullptr;
  if (m_node) m_node->detach_input(this);
}

std::string CDB_ATOM_ITERM::get_wysiwyg_port_name() const { return cdb_input_port_name(m_type); }

bool CDB_ATOM_ITERM::is_used_as(int usage) const {
  return std::find(m_usages.begin(), m_usages.end(), usage) != m_usages.end();
}

void CDB_ATOM_ITERM::set_usage_as(int usage) {
  if (!is_used_as(usage)) m_usages.push_back(static_cast<DB_INPUT_PORT_TYPE>(usage));
}

CDB_ATOM_OTERM* CDB_ATOM_ITERM::get_source(int traversal) const {
  CDB_ATOM_OTERM* source = m_source;
  if (traversal == CDB_TRAVERSE::LOCAL) return source;
  // A boundary driver stands for the driver of its equivalent on the other level.
  while (source && source->m_equivalent) source = source->m_equivalent->m_source;
  return source;
}

bool CDB_ATOM_ITERM::is_connected(bool flatten) const {
  return get_source(flatten ? CDB_TRAVERSE::FLATTEN : CDB_TRAVERSE::LOCAL) != nullptr;
}

CDB_ATOM_ITERM* CDB_ATOM_ITERM::get_next_fanout(int traversal) const {
  if (traversal == CDB_TRAVERSE::LOCAL) return m_next_fanout;
  const CDB_ATOM_ITERM* at = this;
  // Example: at the last load on O's net, where O stands for black-box input I, the walk continues
  // with I's next fanout. A next load that is a boundary with loads beyond is replaced by the
  // first of them, repeatedly.
  for (;;) {
    if (CDB_ATOM_ITERM* next = at->m_next_fanout) {
      // Into boundaries whose other side has loads.
      while (next->m_equivalent && next->m_equivalent->m_first_fanout)
        next = next->m_equivalent->m_first_fanout;
      return next;
    }
    // This net is exhausted: when its driver stands for a boundary load, go on
    // after that load.
    if (!at->m_source || !at->m_source->m_equivalent) return nullptr;
    at = at->m_source->m_equivalent;
  }
}

void CDB_ATOM_ITERM::set_global(int global_type) {
  m_flags = (m_flags & ~FLAG_GLOBAL_TYPE_MASK) | (static_cast<uint32_t>(global_type) & FLAG_GLOBAL_TYPE_MASK);
}

CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM CDB_ATOM_ITERM::get_global_type() const {
  int value = static_cast<int>(m_flags & FLAG_GLOBAL_TYPE_MASK);
  // Sign-extends the five stored bits: set_global(-1) stores 0x1f, which reads back as 31 - 32 =
  // -1.
  if (value & 0x10) value -= 0x20;  // signed five bits
  return static_cast<CDB_ATOM_ITERM_GLOBAL_TYPE_ENUM>(value);
}

bool CDB_ATOM_ITERM::is_global() const {
  const int type = get_global_type();
  return type != CDB_ATOM_ITERM_GLOBAL_NONE && type != CDB_ATOM_ITERM_GLOBAL_LOCAL;
}

void CDB_ATOM_ITERM::set_inverted(bool inverted) {
  m_flags = inverted ? (m_flags | FLAG_INVERTED) : (m_flags & ~FLAG_INVERTED);
}

bool CDB_ATOM_ITERM::invert() {
  set_inverted(!is_inverted());
  return is_inverted();
}

void CDB_ATOM_ITERM::set_dedicated_path(bool on) {
  m_flags = on ? (m_flags | FLAG_DEDICATED_PATH) : (m_flags & ~FLAG_DEDICATED_PATH);
}

void CDB_ATOM_ITERM::tie_to_constant(bool vcc) {
  // A terminal on an atom goes through its netlist so the connection-changed signal fires; a loose
  // one only leaves the fanout list.
  if (m_source) {
    if (m_node)
      m_node->get_parent_netlist()->disconnect(this);
    else
      m_source->unlink_load(this);
  }
  m_constant = true;
  // GND is stored as an inverted constant, which is what is_logical_gnd reads back.
  set_inverted(!vcc);
}

bool cdb_is_connected(const CDB_ATOM_ITERM* iterm) { return iterm && iterm->is_connected(); }
