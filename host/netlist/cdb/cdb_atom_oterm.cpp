/*
 * An output terminal heads a doubly linked list of its load input terminals, linked through their
 * m_prev_fanout and m_next_fanout. append_load, insert_load_before and unlink_load update the list
 * and m_fanout_count together. Local fanout counts read that counter; other traversals walk
 * CDB_ATOM_FANOUT_RANGE up to a limit. On destruction the terminal unlinks its loads, clears its
 * hierarchy partner's back-link and blanks its own slot in the owning atom.
 */
#include "cdb/cdb_atom_oterm.h"

#include <algorithm>
#include <climits>

#include "cdb/cdb_atom_netlist.h"
#include "cdb/cdb_port_names.h"
#include "cdb/cdb_ram_slice_info.h"

// A new terminal starts with its own port type as its one usage.
CDB_ATOM_OTERM::CDB_ATOM_OTERM(int type, unsigned index)
    : m_type(static_cast<DB_OUTPUT_PORT_TYPE>(type)), m_index(static_cast<uint16_t>(index)), m_usages{m_type} {}

// Each unlink clears the load's source, so the loads outlive this terminal with no driver.
CDB_ATOM_OTERM::~CDB_ATOM_OTERM() {
  while (m_first_fanout) unlink_load(m_first_fanout);
  if (m_equivalent) m_equivalent->m_equivalent = nullptr;
  // The slot is nulled, not erased, so the indices of the other output slots stay the same.
  if (m_node) std::replace(m_node->m_outputs.begin(), m_node->m_outputs.end(), this, (CDB_ATOM_OTERM*)nullptr);
}

std::string CDB_ATOM_OTERM::get_wysiwyg_port_name() const { return cdb_output_port_name(m_type); }

HDB_INSTANCE_NAME* CDB_ATOM_OTERM::get_instance_name() const {
  return m_node ? m_node->get_instance_name() : nullptr;
}

bool CDB_ATOM_OTERM::is_used_as(int usage) const {
  return std::find(m_usages.begin(), m_usages.end(), usage) != m_usages.end();
}

void CDB_ATOM_OTERM::set_usage_as(int usage) {
  if (!is_used_as(usage)) m_usages.push_back(static_cast<DB_OUTPUT_PORT_TYPE>(usage));
}

DB_OUTPUT_PORT_TYPE CDB_ATOM_OTERM::get_any_usage_as() const {
  return m_usages.empty() ? dsym_get_max_enum<DB_OUTPUT_PORT_TYPE>() : m_usages.front();
}

CDB_ATOM_FANOUT_RANGE CDB_ATOM_OTERM::fanout(int traversal) const {
  return CDB_ATOM_FANOUT_RANGE(this, traversal != CDB_TRAVERSE::LOCAL);
}

CDB_ATOM_ITERM* CDB_ATOM_OTERM::get_first_fanout(int traversal) const {
  const CDB_ATOM_FANOUT_RANGE range = fanout(traversal);
  return range.begin() == range.end() ? nullptr : *range.begin();
}

// stop_after bounds the walk. has_fanout_greater_than(2) asks with a limit of 3 and is true only
// when three loads are found.
int CDB_ATOM_OTERM::count_fanout(int traversal, int stop_after) const {
  if (traversal == CDB_TRAVERSE::LOCAL) return std::min(m_fanout_count, stop_after);
  int count = 0;
  for (auto it = fanout(traversal).begin(); it != CDB_ATOM_FANOUT_ITERATOR<0>() && count < stop_after; ++it)
    ++count;
  return count;
}

bool CDB_ATOM_OTERM::has_fanout(int traversal) const { return count_fanout(traversal, 1) > 0; }

bool CDB_ATOM_OTERM::has_fanout_greater_than(int count, int traversal) const {
  return count_fanout(traversal, count + 1) > count;
}

bool CDB_ATOM_OTERM::has_fanout_exactly(int count, int traversal) const {
  return count_fanout(traversal, count + 1) == count;
}

int CDB_ATOM_OTERM::get_number_of_local_fanouts(bool flatten) const {
  return count_fanout(flatten ? CDB_TRAVERSE::FLATTEN : CDB_TRAVERSE::LOCAL, INT_MAX);
}

// Sorting node pointers and running unique counts each atom once: loads on atoms A, A and B give
// 2.
int CDB_ATOM_OTERM::get_number_of_fanout_nodes(int traversal) const {
  std::vector<const CDB_ATOM_NODE*> nodes;
  for (const CDB_ATOM_ITERM* iterm : fanout(traversal)) nodes.push_back(iterm->get_my_node());
  std::sort(nodes.begin(), nodes.end());
  return static_cast<int>(std::unique(nodes.begin(), nodes.end()) - nodes.begin());
}

int CDB_ATOM_OTERM::count_flatten_fanouts() const { return count_fanout(CDB_TRAVERSE::FLATTEN, INT_MAX); }

// The tail pointer makes appending constant time. The iterm's old links are overwritten, so it
// must be unlinked from any earlier driver first.
void CDB_ATOM_OTERM::append_load(CDB_ATOM_ITERM* iterm) {
  iterm->m_source = this;
  iterm->m_prev_fanout = m_last_fanout;
  iterm->m_next_fanout = nullptr;
  (m_last_fanout ? m_last_fanout->m_next_fanout : m_first_fanout) = iterm;
  m_last_fanout = iterm;
  ++m_fanout_count;
}

// Sets both of the new load's links and fixes the head when `before` was first; m_last_fanout
// stays the same because `before` remains after it.
void CDB_ATOM_OTERM::insert_load_before(CDB_ATOM_ITERM* iterm, CDB_ATOM_ITERM* before) {
  if (!before) return append_load(iterm);
  iterm->m_source = this;
  iterm->m_next_fanout = before;
  iterm->m_prev_fanout = before->m_prev_fanout;
  (before->m_prev_fanout ? before->m_prev_fanout->m_next_fanout : m_first_fanout) = iterm;
  before->m_prev_fanout = iterm;
  ++m_fanout_count;
}

// At either end the head or tail pointer is updated instead of a neighbour; unlinking the only
// load empties both.
void CDB_ATOM_OTERM::unlink_load(CDB_ATOM_ITERM* iterm) {
  (iterm->m_prev_fanout ? iterm->m_prev_fanout->m_next_fanout : m_first_fanout) = iterm->m_next_fanout;
  (iterm->m_next_fanout ? iterm->m_next_fanout->m_prev_fanout : m_last_fanout) = iterm->m_prev_fanout;
  iterm->m_source = nullptr;
  iterm->m_prev_fanout = iterm->m_next_fanout = nullptr;
  --m_fanout_count;
}

// Copies the info into a new owned object, replacing any previous one.
void CDB_ATOM_OTERM::set_ram_slice_info(const CDB_RAM_SLICE_INFO& info) {
  m_slice_info = std::make_unique<CDB_RAM_SLICE_INFO>(info);
}
