#include "tdb/tdb_re_hop.h"

#include "msg/msg.h"

int TDB_RE_HOP_MANAGER::add_hop(int parent, unsigned gid) {
  MSG_ASSERT(parent == INVALID_ID || (parent >= 0 && parent < get_num_hops()), "TDB");
  m_hops.push_back({parent, gid});
  return get_num_hops() - 1;
}

int TDB_RE_HOP_MANAGER::get_re_hop_for_iterm(const CDB_ATOM_ITERM* iterm) const {
  auto it = m_iterm_hops.find(iterm);
  return it == m_iterm_hops.end() ? INVALID_ID : it->second;
}

int TDB_RE_HOP_MANAGER::get_parent(int hop) const {
  return hop >= 0 && hop < get_num_hops() ? m_hops[hop].parent : INVALID_ID;
}

unsigned TDB_RE_HOP_MANAGER::get_gid(int hop) const {
  MSG_ASSERT(hop >= 0 && hop < get_num_hops(), "TDB");
  return m_hops[hop].gid;
}

void TDB_RE_HOP_MANAGER::clear() {
  m_hops.clear();
  m_iterm_hops.clear();
}

const TDB_RE_HOP& TDB_RE_HOP_DELAYS::get_re_hop(int hop) const {
  static const TDB_RE_HOP k_unset;
  return hop >= 0 && hop < static_cast<int>(m_hops.size()) ? m_hops[hop] : k_unset;
}

void TDB_RE_HOP_DELAYS::set_re_hop(int hop, const TDB_RE_HOP& delays) {
  MSG_ASSERT(hop >= 0, "TDB");
  if (hop >= static_cast<int>(m_hops.size())) m_hops.resize(hop + 1);
  m_hops[hop] = delays;
}
