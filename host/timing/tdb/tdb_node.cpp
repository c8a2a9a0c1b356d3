#include "tdb/tdb_node.h"

#include "tdb/tdb_netlist.h"

namespace {
bool passes(const TDB_EDGE& edge, int filter) {
  if (filter == TDB_EDGE_FANIN_TYPE_ALL) return true;
  const bool clock = edge.is_clock_edge();
  return filter == TDB_EDGE_FANIN_TYPE_CLOCK ? clock : !clock;
}
}  // namespace

TDB_EDGE_ITERATOR::TDB_EDGE_ITERATOR(const TDB_NETLIST* netlist, const std::vector<int>* ids,
                                     size_t pos, int filter)
    : m_netlist(netlist), m_ids(ids), m_pos(pos), m_filter(filter) {
  skip();
}

TDB_EDGE* TDB_EDGE_ITERATOR::operator*() const { return m_netlist->get_edge((*m_ids)[m_pos]); }

TDB_EDGE_ITERATOR& TDB_EDGE_ITERATOR::operator++() {
  ++m_pos;
  skip();
  return *this;
}

void TDB_EDGE_ITERATOR::skip() {
  // Edge lists hold live edges only, so without a filter nothing is skipped.
  if (m_filter == TDB_EDGE_FANIN_TYPE_ALL) return;
  while (m_pos < m_ids->size()) {
    const TDB_EDGE* edge = m_netlist->get_edge((*m_ids)[m_pos]);
    if (edge && passes(*edge, m_filter)) return;
    ++m_pos;
  }
}

int TDB_EDGE_RANGE::size() const {
  int n = 0;
  for (auto it = m_begin; !(it == m_end); ++it) ++n;
  return n;
}

const std::string& TDB_NODE::get_string_name(int) const { return m_name; }

TDB_EDGE_RANGE TDB_NODE::fanin_edges(int filter) const {
  return {TDB_EDGE_ITERATOR(m_netlist, &m_fanin, 0, filter),
          TDB_EDGE_ITERATOR(m_netlist, &m_fanin, m_fanin.size(), filter)};
}
TDB_EDGE_ITERATOR TDB_NODE::begin_fanin(int filter) const { return fanin_edges(filter).begin(); }
TDB_EDGE_ITERATOR TDB_NODE::end_fanin() const {
  return TDB_EDGE_ITERATOR(m_netlist, &m_fanin, m_fanin.size(), TDB_EDGE_FANIN_TYPE_ALL);
}
bool TDB_NODE::fanin_edges_empty(int filter) const { return fanin_edges(filter).empty(); }
int TDB_NODE::fanin_edges_size(const TDB_NETLIST*, int filter) const {
  return fanin_edges(filter).size();
}

TDB_EDGE_RANGE TDB_NODE::fanout_edges() const {
  return {TDB_EDGE_ITERATOR(m_netlist, &m_fanout, 0, TDB_EDGE_FANIN_TYPE_ALL),
          TDB_EDGE_ITERATOR(m_netlist, &m_fanout, m_fanout.size(), TDB_EDGE_FANIN_TYPE_ALL)};
}
TDB_EDGE_ITERATOR TDB_NODE::begin_fanout() const { return fanout_edges().begin(); }
TDB_EDGE_ITERATOR TDB_NODE::end_fanout() const { return fanout_edges().end(); }

std::vector<TDB_EDGE*> TDB_NODE::clock_edges() const {
  std::vector<TDB_EDGE*> out;
  for (TDB_EDGE* e : fanin_edges(TDB_EDGE_FANIN_TYPE_CLOCK)) out.push_back(e);
  for (TDB_EDGE* e : fanout_edges())
    if (e->is_clock_edge()) out.push_back(e);
  return out;
}

TDB_EDGE* TDB_NODE::begin_clock_edges() const {
  const auto edges = clock_edges();
  return edges.empty() ? nullptr : edges.front();
}

CDB_ATOM_NODE* tdb_get_atom_from_node(const TDB_NODE* node) { return node ? node->get_atom() : nullptr; }
