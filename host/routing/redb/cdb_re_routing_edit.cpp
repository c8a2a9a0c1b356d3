// Edits of a routed design's database and their exact counterparts.
#include <algorithm>

#include "msg/msg.h"
#include "redb/cdb_re_routing.h"

CDB_RE_ROUTING::LINK CDB_RE_ROUTING::unlink_record(int index) {
  // Only a childless record may be unlinked; move_record is the edit that carries a subtree.
  MSG_ASSERT(m_records.at(size_t(index)).first_child < 0, "CDB");
  return detach(index);
}

CDB_RE_ROUTING::LINK CDB_RE_ROUTING::move_record(int index, int parent) {
  MSG_ASSERT(is_element(index) && parent >= 0, "CDB");
  const LINK link = detach(index);
  // Relinking after the parent's current last child puts the record at the end of its children.
  relink_record(index, LINK{parent, m_last_child.at(size_t(parent)), nullptr});
  return link;
}

void CDB_RE_ROUTING::move_record_back(int index, const LINK& link) {
  // relink_record only inserts, so the record is first taken off its new parent.
  detach(index);
  relink_record(index, link);
}

CDB_RE_ROUTING::LINK CDB_RE_ROUTING::detach(int index) {
  RECORD& record = m_records.at(size_t(index));
  LINK link{record.parent, -1, nullptr};
  if (record.parent >= 0) {
    RECORD& parent = m_records[size_t(record.parent)];
    // Finds the sibling before the record; the assertion fires when the list ends without reaching
    // it.
    for (int child = parent.first_child; child != index; child = m_records[size_t(child)].next_sibling) {
      MSG_ASSERT(child >= 0, "CDB");
      link.prev = child;
    }
    (link.prev < 0 ? parent.first_child : m_records[size_t(link.prev)].next_sibling) = record.next_sibling;
    // Removing the last child moves the append point back to its predecessor, or to -1 when the
    // list becomes empty.
    if (m_last_child[size_t(record.parent)] == index) m_last_child[size_t(record.parent)] = link.prev;
  }
  if (record.id >= 0 && is_input_port(record.id)) {
    link.sink = static_cast<const CDB_ATOM_ITERM*>(m_terms[size_t(index)].term);
    auto it = m_sinks.find(link.sink);
    // The sink map entry is removed only when it names this record, while link.sink keeps the
    // iterm for relinking.
    if (it != m_sinks.end() && it->second == index) m_sinks.erase(it);
  }
  // first_child is left alone, so the subtree stays under the record.
  record.parent = -1;
  record.next_sibling = -1;
  return link;
}

void CDB_RE_ROUTING::relink_record(int index, const LINK& link) {
  RECORD& record = m_records.at(size_t(index));
  record.parent = link.parent;
  if (link.parent >= 0) {
    RECORD& parent = m_records[size_t(link.parent)];
    int& before = link.prev < 0 ? parent.first_child : m_records[size_t(link.prev)].next_sibling;
    record.next_sibling = before;
    before = index;
    // A record inserted with no successor becomes the parent's last child, so later appends by
    // add_record land after it.
    if (record.next_sibling < 0) m_last_child[size_t(link.parent)] = index;
  }
  if (link.sink) m_sinks[link.sink] = index;
}

void CDB_RE_ROUTING::drop_newest_record() {
  const int index = size() - 1;
  MSG_ASSERT(index >= 0, "CDB");
  // Copied before unlinking, so the old parent is still known and the copy outlives the pop at the
  // end.
  const RECORD record = m_records.back();
  if (record.parent >= 0) unlink_record(index);
  const TERM term = m_terms.back();
  // A leaf without a parent was never seen by detach, so its sink entry is also removed here.
  if (record.id >= 0 && is_input_port(record.id)) {
    auto it = m_sinks.find(static_cast<const CDB_ATOM_ITERM*>(term.term));
    if (it != m_sinks.end() && it->second == index) m_sinks.erase(it);
  } else if (record.id >= 0) {
    auto it = m_source_of.find({static_cast<const CDB_ATOM_OTERM*>(term.term), term.arith});
    if (it != m_source_of.end() && it->second == index) m_source_of.erase(it);
    // Only the newest source can be dropped this way: it must be the last entry in m_sources.
    MSG_ASSERT(!m_sources.empty() && m_sources.back() == index, "CDB");
    m_sources.pop_back();
  }
  if (is_alias(index)) clear_alias(index);
  m_records.pop_back();
  m_last_child.pop_back();
  m_terms.pop_back();
  m_alias_bits.pop_back();
}

void CDB_RE_ROUTING::clear_alias(int record) {
  m_records.at(size_t(record)).alias_offset = 0;
  m_alias_table.erase(record);
  m_alias_bits[size_t(record)] = false;
}

const CDB_ATOM_ITERM* CDB_RE_ROUTING::get_leaf_iterm(int index) const {
  const RECORD& record = get_record(index);
  return record.id >= 0 && is_input_port(record.id) ? static_cast<const CDB_ATOM_ITERM*>(m_terms[size_t(index)].term)
                                                    : nullptr;
}

const CDB_ATOM_OTERM* CDB_RE_ROUTING::get_entry_oterm(int index) const {
  const RECORD& record = get_record(index);
  return record.id >= 0 && !is_input_port(record.id) ? static_cast<const CDB_ATOM_OTERM*>(m_terms[size_t(index)].term)
                                                     : nullptr;
}

int CDB_RE_ROUTING::get_rowclock_setting(int rowclock) const {
  const auto it = m_rowclock_settings.find(rowclock);
  return it == m_rowclock_settings.end() ? 0 : it->second;
}

void CDB_RE_ROUTING::set_rowclock_setting(int rowclock, int setting) {
  // Zero is stored as absence, so get_rowclock_setting returns 0 for both.
  if (setting)
    m_rowclock_settings[rowclock] = setting;
  else
    m_rowclock_settings.erase(rowclock);
}
